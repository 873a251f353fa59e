#!/usr/bin/env python3
"""The Excel export of a whole journal beside the CSV export, through the
built programs' command line.

    bench/export_bench.py --kvelta K --dorvik D --make-journal M --work DIR [--rows N ...]

For each program and size, writes a generated journal (make_journal), then runs
`PROGRAM --folder DIR --csv FILE` and `PROGRAM --folder DIR --xlsx FILE` under
/usr/bin/time, and prints the median time and peak memory of each. Both
exports stream the grid row by row (the workbook in its writer's
constant-memory mode), so the workbook's peak may exceed the CSV's by a fixed
amount only: the target is at most 50 MB more at 1,000,000 rows. The machine
is shared: figures are noisy, hence the medians.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

DEFAULT_ROWS = [1_000_000]
REPEATS = 3
MAX_EXTRA_MB = 50


def timed(command, env):
    """Seconds and peak resident memory (MB) of one run of command."""
    with tempfile.NamedTemporaryFile(mode="r") as report:
        start = time.monotonic()
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command, env=env,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seconds = time.monotonic() - start
        kb = int(report.read().strip().splitlines()[-1])
    return seconds, kb * 1024 / 1e6


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kvelta", required=True)
    parser.add_argument("--dorvik", required=True)
    parser.add_argument("--make-journal", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--rows", type=int, nargs="*", default=DEFAULT_ROWS)
    parser.add_argument("--repeats", type=int, default=REPEATS)
    args = parser.parse_args()

    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env["QT_QPA_PLATFORM"] = "offscreen"
    print(f"{'program':<8} {'rows':>9} {'csv s':>7} {'csv MB':>7} {'xlsx s':>7} "
          f"{'xlsx MB':>8} {'xlsx - csv MB':>14} {'xlsx file MB':>13}")
    missed = []
    for name, program in (("kvelta", args.kvelta), ("dorvik", args.dorvik)):
        for rows in args.rows:
            folder = os.path.join(args.work, f"{name}-{rows}")
            subprocess.run([args.make_journal, name, str(rows), folder], check=True,
                           stdout=subprocess.DEVNULL)
            csv = os.path.join(folder, "out.csv")
            xlsx = os.path.join(folder, "out.xlsx")
            csv_runs = [timed([program, "--folder", folder, "--csv", csv], env)
                        for _ in range(args.repeats)]
            xlsx_runs = [timed([program, "--folder", folder, "--xlsx", xlsx], env)
                         for _ in range(args.repeats)]
            csv_s = statistics.median(r[0] for r in csv_runs)
            csv_mb = statistics.median(r[1] for r in csv_runs)
            xlsx_s = statistics.median(r[0] for r in xlsx_runs)
            xlsx_mb = statistics.median(r[1] for r in xlsx_runs)
            extra = xlsx_mb - csv_mb
            size = os.path.getsize(xlsx) / 1e6
            print(f"{name:<8} {rows:>9} {csv_s:>7.2f} {csv_mb:>7.0f} {xlsx_s:>7.2f} "
                  f"{xlsx_mb:>8.0f} {extra:>14.0f} {size:>13.1f}", flush=True)
            if extra > MAX_EXTRA_MB:
                missed.append(f"{name}: the workbook's peak is {extra:.0f} MB above the CSV's "
                              f"at {rows} rows")
    print()
    print("Targets missed: " + ("; ".join(missed) if missed else "none"))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())

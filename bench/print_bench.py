#!/usr/bin/env python3
"""The PDF of a whole journal through the built programs' command line.

    bench/print_bench.py --kvelta K --dorvik D --make-journal M --work DIR [--rows N ...]

For each program and size, writes a generated journal (make_journal), then runs
`PROGRAM --folder DIR --pdf FILE` and `PROGRAM --folder DIR --csv FILE` three
times each under /usr/bin/time, and prints the median time and peak memory of
both. The CSV export streams the grid to the file, so its peak is the program
holding the journal; the difference between the two peaks is what the printout
itself holds, which must not grow with the rows (the pages are drawn one at a
time). The machine is shared: figures are noisy, hence the medians.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

DEFAULT_ROWS = [10_000, 50_000, 100_000]
REPEATS = 3
# What the printout may hold beyond the grid at 100,000 rows, and how much
# more it may hold there than at the smallest size.
MAX_EXTRA_MB = 120
MAX_GROWTH_MB = 25


def timed(command, env):
    """Seconds and peak resident memory (MB) of one run of command."""
    with tempfile.NamedTemporaryFile(mode="r") as report:
        start = time.monotonic()
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command, env=env,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seconds = time.monotonic() - start
        kb = int(report.read().strip().splitlines()[-1])
    return seconds, kb * 1024 / 1e6


def pages_of(path):
    out = subprocess.run(["pdfinfo", path], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kvelta", required=True)
    parser.add_argument("--dorvik", required=True)
    parser.add_argument("--make-journal", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--rows", type=int, nargs="*", default=DEFAULT_ROWS)
    args = parser.parse_args()

    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env["QT_QPA_PLATFORM"] = "offscreen"
    print(f"{'program':<8} {'rows':>8} {'pages':>6} {'pdf s':>7} {'pdf MB':>7} "
          f"{'csv s':>7} {'csv MB':>7} {'pdf - csv MB':>13}")
    missed = []
    for name, program in (("kvelta", args.kvelta), ("dorvik", args.dorvik)):
        extras = {}
        for rows in args.rows:
            folder = os.path.join(args.work, f"{name}-{rows}")
            subprocess.run([args.make_journal, name, str(rows), folder], check=True,
                           stdout=subprocess.DEVNULL)
            pdf = os.path.join(folder, "out.pdf")
            csv = os.path.join(folder, "out.csv")
            pdf_runs = [timed([program, "--folder", folder, "--pdf", pdf], env)
                        for _ in range(REPEATS)]
            csv_runs = [timed([program, "--folder", folder, "--csv", csv], env)
                        for _ in range(REPEATS)]
            pdf_s = statistics.median(r[0] for r in pdf_runs)
            pdf_mb = statistics.median(r[1] for r in pdf_runs)
            csv_s = statistics.median(r[0] for r in csv_runs)
            csv_mb = statistics.median(r[1] for r in csv_runs)
            extras[rows] = pdf_mb - csv_mb
            print(f"{name:<8} {rows:>8} {pages_of(pdf):>6} {pdf_s:>7.2f} {pdf_mb:>7.0f} "
                  f"{csv_s:>7.2f} {csv_mb:>7.0f} {extras[rows]:>13.0f}", flush=True)
        largest, smallest = max(extras), min(extras)
        if extras[largest] > MAX_EXTRA_MB:
            missed.append(f"{name}: the printout holds {extras[largest]:.0f} MB at {largest} rows")
        if extras[largest] - extras[smallest] > MAX_GROWTH_MB:
            missed.append(f"{name}: the printout's memory grows by "
                          f"{extras[largest] - extras[smallest]:.0f} MB from {smallest} "
                          f"to {largest} rows")
    print()
    print("Targets missed: " + ("; ".join(missed) if missed else "none"))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())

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

import os
import sys

from command_line_runs import arguments, journals, median_export, offscreen_env

DEFAULT_ROWS = [1_000_000]
REPEATS = 3
MAX_EXTRA_MB = 50


def main():
    args = arguments(DEFAULT_ROWS, REPEATS)
    env = offscreen_env()
    print(f"{'program':<8} {'rows':>9} {'csv s':>7} {'csv MB':>7} {'xlsx s':>7} "
          f"{'xlsx MB':>8} {'xlsx - csv MB':>14} {'xlsx file MB':>13}")
    missed = []
    for name, program, folder, rows in journals(args):
        xlsx = os.path.join(folder, "out.xlsx")
        csv_s, csv_mb = median_export(program, folder, "--csv", os.path.join(folder, "out.csv"),
                                      args.repeats, env)
        xlsx_s, xlsx_mb = median_export(program, folder, "--xlsx", xlsx, args.repeats, env)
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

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

import os
import subprocess
import sys

from command_line_runs import arguments, journals, median_export, offscreen_env

DEFAULT_ROWS = [10_000, 50_000, 100_000]
REPEATS = 3
# What the printout may hold beyond the grid at 100,000 rows, and how much
# more it may hold there than at the smallest size.
MAX_EXTRA_MB = 120
MAX_GROWTH_MB = 25


def pages_of(path):
    out = subprocess.run(["pdfinfo", path], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def main():
    args = arguments(DEFAULT_ROWS, REPEATS)
    env = offscreen_env()
    print(f"{'program':<8} {'rows':>8} {'pages':>6} {'pdf s':>7} {'pdf MB':>7} "
          f"{'csv s':>7} {'csv MB':>7} {'pdf - csv MB':>13}")
    missed = []
    extras = {}
    for name, program, folder, rows in journals(args):
        pdf = os.path.join(folder, "out.pdf")
        pdf_s, pdf_mb = median_export(program, folder, "--pdf", pdf, args.repeats, env)
        csv_s, csv_mb = median_export(program, folder, "--csv", os.path.join(folder, "out.csv"),
                                      args.repeats, env)
        extras.setdefault(name, {})[rows] = pdf_mb - csv_mb
        print(f"{name:<8} {rows:>8} {pages_of(pdf):>6} {pdf_s:>7.2f} {pdf_mb:>7.0f} "
              f"{csv_s:>7.2f} {csv_mb:>7.0f} {pdf_mb - csv_mb:>13.0f}", flush=True)
    for name, by_rows in extras.items():
        largest, smallest = max(by_rows), min(by_rows)
        if by_rows[largest] > MAX_EXTRA_MB:
            missed.append(f"{name}: the printout holds {by_rows[largest]:.0f} MB at {largest} rows")
        if by_rows[largest] - by_rows[smallest] > MAX_GROWTH_MB:
            missed.append(f"{name}: the printout's memory grows by "
                          f"{by_rows[largest] - by_rows[smallest]:.0f} MB from {smallest} "
                          f"to {largest} rows")
    print()
    print("Targets missed: " + ("; ".join(missed) if missed else "none"))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())

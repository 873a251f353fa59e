#!/usr/bin/env python3
"""The built programs timed as a user meets them: each is started under a
private Xvfb display with no environment settings beyond the display, and
real clicks (XTEST) press "Открыть журнал" ("Текущий год" in dorvik) and then
"Сохранить изменения". The time runs from the first click to the journal
renamed into place; the program's peak memory is its VmHWM. The second click
is sent right after the first, so the program handles it as soon as the load
is done, as it would a quick user's.

The targets hold for kvelta's journal; dorvik's, with twice the columns, is
shown beside it.

In the same run: the floor (read the journal; write the same bytes to a new
file beside it, fsync, rename it over a second name) and the harness's own
time (the same clicks on a one-row journal), which is taken off every figure.
The program's own processor time (user and system) over the same span is
printed beside it: it tells the program's work from waits for the disk or
for a busy machine.

  window_bench.py --kvelta BIN --dorvik BIN --make-journal BIN --source DIR
                  --work DIR [--rows 100000 1000000] [--repeats 3]
                  [--programs kvelta dorvik]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "real_window"))
import window_driver as wd  # noqa: E402

PROGRAMS = {
    "kvelta": ("thisyear.csv", "Журнал учета ЭКЛЗ", "kvelta/kvelta_program.cpp"),
    "dorvik": ("dorvik.csv", "База договоров ЦТО ККМ", "dorvik/dorvik_program.cpp"),
}
FULL = 1_000_000
MAX_RATIO = 1.5
MAX_PEAK_MB = 220


def floor_seconds(journal, folder):
    """Reads journal, writes its bytes to a new file in folder, flushes it to
    disk and renames it over a second name."""
    fresh = os.path.join(folder, "floor.new")
    target = os.path.join(folder, "floor.csv")
    start = time.perf_counter()
    with open(journal, "rb", buffering=0) as f:
        data = f.read()
    fd = os.open(fresh, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        view = memoryview(data)
        while view:
            view = view[os.write(fd, view):]
        os.fsync(fd)
    finally:
        os.close(fd)
    os.rename(fresh, target)
    elapsed = time.perf_counter() - start
    os.remove(target)
    return elapsed


def line_count(path):
    with open(path, "rb") as f:
        return f.read().count(b"\n")


class Bench:
    def __init__(self, args, session):
        self.args = args
        self.session = session

    def journal(self, program, rows):
        """A generated journal of rows rows, kept between runs."""
        folder = os.path.join(self.args.work, f"{program}-{rows}")
        out = subprocess.run([self.args.make_journal, program, str(rows), folder],
                             capture_output=True, text=True, timeout=600)
        if out.returncode != 0:
            raise wd.DriverError(out.stderr)
        return out.stdout.strip()

    def run_once(self, program, journal):
        """Seconds from the first click to the saved journal, and VmHWM in kB."""
        data_file, caption, source = PROGRAMS[program]
        folder = os.path.join(self.args.work, "run")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        target = os.path.join(folder, data_file)
        shutil.copyfile(journal, target)
        binary = getattr(self.args, program)
        layout = wd.Layout(os.path.join(self.args.source, source))
        with wd.Program(self.session, binary, folder, layout, caption) as run:
            before = wd.file_identity(target)
            open_x, open_y = layout.centre("CmdZagruz")
            save_x, save_y = layout.centre("CmdSave")
            cpu = run.cpu_seconds()
            start = time.perf_counter()
            self.session.xdotool("mousemove", "--window", run.window, str(open_x), str(open_y),
                                 "click", "1", "mousemove", "--window", run.window,
                                 str(save_x), str(save_y), "click", "1")
            wd.wait_for_replacement(target, before, timeout=300)
            elapsed = time.perf_counter() - start
            cpu = run.cpu_seconds() - cpu
            peak = run.peak_memory_kb()
            if line_count(target) != line_count(journal):
                raise wd.DriverError(f"{program}: the saved journal lost rows")
            if run.quit() != 0:
                raise wd.DriverError(f"{program} did not end cleanly")
        return elapsed, peak, cpu

    def measure(self, program, rows, repeats=None):
        journal = self.journal(program, rows)
        runs = [self.run_once(program, journal) for _ in range(repeats or self.args.repeats)]
        floors = [floor_seconds(journal, os.path.dirname(journal))
                  for _ in range(self.args.repeats)]
        return {
            "seconds": statistics.median(r[0] for r in runs),
            "peak_kb": max(r[1] for r in runs),
            "cpu": statistics.median(r[2] for r in runs),
            "floor": statistics.median(floors),
            "bytes": os.path.getsize(journal),
        }


def main():
    parser = argparse.ArgumentParser()
    for name in ("kvelta", "dorvik", "make_journal", "source", "work"):
        parser.add_argument("--" + name.replace("_", "-"), required=True)
    parser.add_argument("--rows", type=int, nargs="+", default=[100_000, FULL])
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--programs", nargs="+", default=list(PROGRAMS), choices=list(PROGRAMS))
    args = parser.parse_args()
    missing = wd.missing_tools()
    if missing:
        print("real-window benchmark skipped: not installed: " + ", ".join(missing))
        return 1
    os.makedirs(args.work, exist_ok=True)

    results = []
    with wd.XSession() as session:
        bench = Bench(args, session)
        for program in args.programs:
            # on one row the harness varies more than the program: more runs
            harness = bench.measure(program, 1, max(args.repeats, 5))["seconds"]
            for rows in args.rows:
                print(f"Timing {program} through its window, {rows} rows ...", file=sys.stderr)
                results.append((program, rows, harness, bench.measure(program, rows)))

    sys.stderr.flush()
    print()
    print("Through the real window (Xvfb, XTEST clicks), median of "
          f"{args.repeats}; the harness's own time on a one-row journal taken off")
    header = (f"{'program':<8} {'rows':>9} {'MB file':>8} {'measured ms':>12} "
              f"{'click to saved ms':>18} {'floor ms':>9} {'x floor':>8} {'peak MB':>8} "
              f"{'CPU ms':>7}  verdict")
    print(header)
    print("-" * len(header))
    missed = []
    for program, rows, harness, r in results:
        seconds = r["seconds"] - harness
        ratio = seconds / r["floor"] if r["floor"] > 0 else float("inf")
        peak_mb = r["peak_kb"] * 1024 / 1e6
        verdict = ""
        if rows == FULL and program == "kvelta":
            fast = ratio <= MAX_RATIO
            small = peak_mb <= MAX_PEAK_MB
            verdict = (f"time {'ok' if fast else 'MISSED'} (<= {MAX_RATIO:g}x floor), "
                       f"memory {'ok' if small else 'MISSED'} (<= {MAX_PEAK_MB} MB)")
            if not fast:
                missed.append(f"{program} time at {rows} rows")
            if not small:
                missed.append(f"{program} memory at {rows} rows")
        print(f"{program:<8} {rows:>9} {r['bytes'] / 1e6:>8.1f} {r['seconds'] * 1e3:>12.0f} "
              f"{seconds * 1e3:>18.0f} {r['floor'] * 1e3:>9.0f} {ratio:>8.2f} {peak_mb:>8.0f} "
              f"{r['cpu'] * 1e3:>7.0f}  {verdict}")
    print()
    for program, harness in sorted({(p, h) for p, _, h, _ in results}):
        print(f"Harness time ({program}, one-row journal, taken off): {harness * 1e3:.0f} ms")
    print()
    print("Real-window targets missed: " + (", ".join(missed) if missed else "none"))
    return 0


if __name__ == "__main__":
    sys.exit(main())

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

With --actions, the actions a user takes between a load and a save are
timed instead: for each action (a click on a cell, F8 to the next due row, a
letter typed with the grid focused, removing a row, its undo and redo, a key
in the entry box, "Ввод", adding a row), the program's own processor time
from just before the action until it is idle again, at each size (1,000 and
1,000,000 rows unless --rows says otherwise), the ratio of the largest size
to the smallest, and a verdict: the largest size's figure must stay within
twice the smallest size's figure plus 5 ms. The first F8 after the load is
timed once on its own: whatever the program works out at the first F8 shows
there; the other figures are medians.

  window_bench.py --kvelta BIN --dorvik BIN --make-journal BIN --source DIR
                  --work DIR [--rows 100000 1000000] [--repeats 3]
                  [--programs kvelta dorvik] [--actions]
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


# ---- actions between a load and a save ---------------------------------------

ACTIONS = ("click on a cell", "first F8 after the load", "F8 to the next due row",
           "letter typed on the grid",
           "remove a row", "undo", "redo", "key in the box", "Ввод", "add a row")
ACTION_SLACK_MS = 5.0
# a minute after an edit the programs write a recovery copy of the whole
# journal in the background; a session here never waits for it
NO_RECOVERY_COPY = {"JOURNALS_RECOVERY_INTERVAL_MS": str(24 * 3600 * 1000)}


def thread_cpu(pid):
    """The process's processor time, seconds: utime + stime of /proc/PID/stat
    (which counts in clock ticks, ended threads included), and the same time
    summed over the live threads from their schedstat (nanoseconds) with the
    set of those threads, or None when schedstat is missing."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    fine, threads = 0, []
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    fine += int(f.read().split()[0])
                threads.append(tid)
            except (FileNotFoundError, ProcessLookupError):
                pass
    except FileNotFoundError:
        return ticks, None, ()
    return ticks, fine / 1e9, tuple(sorted(threads))


def wait_idle(pid, started, quiet=0.09, step=0.015, timeout=120.0, woken=False):
    """Waits until the program has worked since started (a thread_cpu
    reading; at once when woken) and then used less than 0.3 ms of processor time over quiet
    seconds; the reading then."""
    deadline = time.monotonic() + timeout
    # the events reach the program a moment after the tool sent them; an
    # action that never wakes it is at rest after a second
    woken_by = time.monotonic() + 1.0
    now = started
    while not woken:
        now = thread_cpu(pid)
        if now[0] > started[0] or (now[1] is not None and now[1] > started[1] + 1e-6):
            break
        if time.monotonic() > woken_by:
            break
        time.sleep(0.002)
    begun = now
    calm_since = time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(step)
        now = thread_cpu(pid)
        moved = (now[1] - begun[1]) if now[1] is not None else (now[0] - begun[0])
        if moved > 0.0003:
            begun = now
            calm_since = time.monotonic()
        elif time.monotonic() - calm_since >= quiet:
            return now
    raise wd.DriverError("the program did not come to rest")


def cpu_spent(before, after):
    """Seconds of processor time between two thread_cpu readings: the fine
    figure while the same threads lived, else the ticks."""
    if before[1] is not None and after[1] is not None and before[2] == after[2]:
        return after[1] - before[1]
    return after[0] - before[0]


class ActionBench:
    def __init__(self, bench):
        self.bench = bench
        self.session = bench.session

    def timed(self, run, action):
        """Processor time of action (a function), from rest to rest."""
        before = wait_idle(run.pid, thread_cpu(run.pid), quiet=0.12, woken=True)
        action()
        after = wait_idle(run.pid, before)
        return cpu_spent(before, after)

    def measure(self, program, rows, repeats):
        """The median processor time of each action, seconds."""
        journal = self.bench.journal(program, rows)
        data_file, caption, source = PROGRAMS[program]
        folder = os.path.join(self.bench.args.work, "actions")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        shutil.copyfile(journal, os.path.join(folder, data_file))
        layout = wd.Layout(os.path.join(self.bench.args.source, source))
        times = {a: [] for a in ACTIONS}
        run = wd.Program(self.session, getattr(self.bench.args, program), folder, layout, caption)
        try:
            run.start(timeout=30.0, extra_env=NO_RECOVERY_COPY)
            run.click("CmdZagruz")
            wait_idle(run.pid, thread_cpu(run.pid), quiet=0.3, timeout=300)
            s = self.session
            # once: what a first F8 may have to work out
            run.click_cell(2, 30)
            first = self.timed(run, lambda: s.key("F8"))
            times["first F8 after the load"] = [first] * repeats
            for i in range(repeats):
                row = 2 + i % 4
                times["click on a cell"].append(
                    self.timed(run, lambda: run.click_cell(row, 30 + 60 * (i % 3))))
                times["F8 to the next due row"].append(self.timed(run, lambda: s.key("F8")))
                run.click_cell(row, 30)
                times["letter typed on the grid"].append(self.timed(run, lambda: s.key("a")))
                s.key("Escape")
                run.click_cell(row, 30)
                times["remove a row"].append(self.timed(run, lambda: run.click("CmdDelS")))
                run.focus(run.window)
                times["undo"].append(self.timed(run, lambda: s.key("ctrl+z")))
                times["redo"].append(self.timed(run, lambda: s.key("ctrl+y")))
                run.click("TxtVvod")
                times["key in the box"].append(self.timed(run, lambda: s.key("b")))
                times["Ввод"].append(self.timed(run, lambda: run.click("CmdEdit")))
                times["add a row"].append(self.timed(run, lambda: run.click("CmdAddS")))
            if not run.alive():
                raise wd.DriverError(f"{program} ended during the actions")
        finally:
            run.end()
        return {a: statistics.median(t) for a, t in times.items()}


def run_actions(args):
    rows = sorted(args.rows)
    results = {}
    with wd.XSession() as session:
        bench = ActionBench(Bench(args, session))
        for program in args.programs:
            for n in rows:
                print(f"Timing actions in {program}, {n} rows ...", file=sys.stderr)
                results[(program, n)] = bench.measure(program, n, max(args.repeats, 5))
    small, large = rows[0], rows[-1]
    sys.stderr.flush()
    print()
    print("Actions through the real window (Xvfb, XTEST): the program's own processor time "
          f"per action, rest to rest, median of {max(args.repeats, 5)}")
    header = (f"{'program':<8} {'action':<26} {f'{small} rows ms':>14} {f'{large} rows ms':>16} "
              f"{'ratio':>7}  verdict (<= 2x + {ACTION_SLACK_MS:g} ms)")
    print(header)
    print("-" * len(header))
    missed = []
    for program in args.programs:
        for action in ACTIONS:
            a = results[(program, small)][action] * 1e3
            b = results[(program, large)][action] * 1e3
            limit = 2 * a + ACTION_SLACK_MS
            ok = b <= limit
            if not ok:
                missed.append(f"{program}: {action} ({b:.1f} ms > {limit:.1f} ms)")
            ratio = b / a if a > 0 else float("inf")
            print(f"{program:<8} {action:<26} {a:>14.1f} {b:>16.1f} {ratio:>7.1f}  "
                  f"{'ok' if ok else 'MISSED'} (limit {limit:.1f} ms)")
    print()
    print("Action targets missed: " + ("; ".join(missed) if missed else "none"))
    return 0


def main():
    parser = argparse.ArgumentParser()
    for name in ("kvelta", "dorvik", "make_journal", "source", "work"):
        parser.add_argument("--" + name.replace("_", "-"), required=True)
    parser.add_argument("--rows", type=int, nargs="+", default=[100_000, FULL])
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--programs", nargs="+", default=list(PROGRAMS), choices=list(PROGRAMS))
    parser.add_argument("--actions", action="store_true",
                        help="time the actions between a load and a save (1,000 and "
                             "1,000,000 rows unless --rows is given)")
    args = parser.parse_args()
    if args.actions and "--rows" not in sys.argv:
        args.rows = [1000, FULL]
    missing = wd.missing_tools()
    if missing:
        print("real-window benchmark skipped: not installed: " + ", ".join(missing))
        return 1
    os.makedirs(args.work, exist_ok=True)
    if args.actions:
        return run_actions(args)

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

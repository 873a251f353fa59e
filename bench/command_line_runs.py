"""What the command-line export benchmarks share: their arguments, the
programs run offscreen, and the median time and peak memory of an export."""

import argparse
import os
import statistics
import subprocess
import tempfile
import time


def arguments(default_rows, repeats):
    """The parsed arguments: the programs, make_journal, the work folder, the
    sizes and the number of runs of each export."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--kvelta", required=True)
    parser.add_argument("--dorvik", required=True)
    parser.add_argument("--make-journal", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--rows", type=int, nargs="*", default=default_rows)
    parser.add_argument("--repeats", type=int, default=repeats)
    return parser.parse_args()


def offscreen_env():
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env["QT_QPA_PLATFORM"] = "offscreen"
    return env


def journals(args):
    """(program name, program, folder, rows) for each program and size, the
    folder holding a generated journal of that many rows."""
    for name, program in (("kvelta", args.kvelta), ("dorvik", args.dorvik)):
        for rows in args.rows:
            folder = os.path.join(args.work, f"{name}-{rows}")
            subprocess.run([args.make_journal, name, str(rows), folder], check=True,
                           stdout=subprocess.DEVNULL)
            yield name, program, folder, rows


def timed(command, env):
    """Seconds and peak resident memory (MB) of one run of command."""
    with tempfile.NamedTemporaryFile(mode="r") as report:
        start = time.monotonic()
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command, env=env,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seconds = time.monotonic() - start
        kb = int(report.read().strip().splitlines()[-1])
    return seconds, kb * 1024 / 1e6


def median_export(program, folder, option, path, repeats, env):
    """The median seconds and peak MB of `program --folder folder option path`."""
    runs = [timed([program, "--folder", folder, option, path], env) for _ in range(repeats)]
    return statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs)

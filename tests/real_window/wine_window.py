#!/usr/bin/env python3
"""The Windows programs in their real windows under Wine, on a private X
display with Qt's windows platform: each program starts on a journal folder
given with --folder (a Windows path), loads the journal, saves it byte for
byte, and shows its due rows in their tints. A screenshot of each window is
left in the output folder.

  wine_window.py --bin WINDOWS_BIN --source DIR --out DIR [--wine WINE64]

WINEPREFIX comes from the environment. Exits with 77 (skipped) when the X
tools are not installed.
"""

import argparse
import datetime
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_driver as wd  # noqa: E402

# the tints of due rows (engine/grid/grid_colours.h)
OVERDUE_ROW = (255, 222, 222)
NEAR_ROW = (255, 242, 204)


def day(offset):
    return (datetime.date.today() + datetime.timedelta(days=offset)).strftime("%d.%m.%Y")


def kvelta_row(serial, activation_offset, model, owner):
    # the block date a load works out: the first of the month 426 days on
    activation = datetime.date.today() + datetime.timedelta(days=activation_offset)
    block = (activation + datetime.timedelta(days=426)).replace(day=1)
    return [serial, "R-" + serial[-3:], activation.strftime("%d.%m.%Y"),
            block.strftime("%d.%m.%Y"), model, "0451", owner]


def journal_bytes(rows):
    return b"".join(("".join(cell + ";" for cell in row) + "\r\n").encode("cp1251")
                    for row in rows)


def dorvik_row(number, end):
    row = [""] * 14
    row[0], row[1], row[11], row[12] = number, "ООО «Ромашка» " + number, day(-400), end
    return row


PROGRAMS = {
    # program: (caption, journal, rows, the tints its window must show)
    "kvelta": ("Журнал учета ЭКЛЗ", "thisyear.csv",
               [kvelta_row("0030001", -900, "Меркурий-115Ф", "ИП Ёлкин"),
                kvelta_row("0030002", -10, "Элвес-МФ", "")],
               [OVERDUE_ROW]),
    "dorvik": ("База договоров ЦТО ККМ", "dorvik.csv",
               [dorvik_row("17", day(-10)), dorvik_row("18", day(5)),
                dorvik_row("19", day(400))],
               [OVERDUE_ROW, NEAR_ROW]),
}


class WineProgram(wd.Program):
    """A Windows program run by Wine from its build folder, on the journal
    folder given to it."""

    def __init__(self, session, exe, folder, layout, caption, wine):
        self.session = session
        self.layout = layout
        self.caption = caption
        self.folder = folder
        self.binary = exe
        self.wine = wine
        self.proc = None
        self.window = None

    def start(self, timeout=60.0, extra_env=None):
        env = self.session.env()
        env["WINEPREFIX"] = os.environ["WINEPREFIX"]
        env["WINEDEBUG"] = "-all"
        windows_folder = subprocess.run([self.wine, "winepath", "-w", self.folder], env=env,
                                        capture_output=True, text=True).stdout.strip()
        self.proc = subprocess.Popen(
            [self.wine, self.binary, "-platform", "windows", "--folder", windows_folder],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.window = self.wait_for_window(self.caption, timeout)
        self.session.xdotool("mousemove", "--window", self.window, "1", "1")

    def windows_named(self, title):
        # Wine's windows do not carry the process id the Linux side knows
        out = self.session.xdotool("search", "--onlyvisible", "--name", "^" + title + "$",
                                   check=False)
        return [w for w in out.split() if self.session.window_name(w) == title]


def tints_shown(session, window, path):
    """Saves a screenshot of window to path and returns the colours of its
    pixels as a set."""
    session.run("import", "-window", window, path)
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True,
                         check=True).stdout
    return {tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--wine", default=shutil.which("wine64") or "/usr/lib/wine/wine64")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    missing = wd.missing_tools()
    if missing:
        print(f"wine_window: skipped, missing {', '.join(missing)}")
        return 77
    os.makedirs(args.out, exist_ok=True)
    failures = []
    with wd.XSession(timeout=30.0) as session:
        for name, (caption, journal, rows, tints) in PROGRAMS.items():
            with tempfile.TemporaryDirectory(prefix="wine-window-") as folder:
                path = os.path.join(folder, journal)
                data = journal_bytes(rows)
                with open(path, "wb") as f:
                    f.write(data)
                layout = wd.Layout(os.path.join(args.source, name, name + "_program.cpp"))
                program = WineProgram(session, os.path.join(args.bin, name + ".exe"), folder,
                                      layout, caption, args.wine)
                try:
                    program.start()
                    program.click("CmdZagruz")
                    before = wd.file_identity(path)
                    program.click("CmdSave")
                    wd.wait_for_replacement(path, before, timeout=30.0)
                    with open(path, "rb") as f:
                        if f.read() != data:
                            failures.append(f"{name}: the saved journal differs from the loaded one")
                    shot = os.path.join(args.out, name + "-wine.png")
                    colours = tints_shown(session, program.window, shot)
                    for tint in tints:
                        if tint not in colours:
                            failures.append(f"{name}: no row in the tint {tint} ({shot})")
                    print(f"wine_window: {name} loaded, saved byte for byte; screenshot {shot}")
                    if program.quit(timeout=30.0) != 0:
                        failures.append(f"{name}: did not end with 0 after Выход")
                except wd.DriverError as error:
                    failures.append(f"{name}: {error}")
                finally:
                    program.end()
    for failure in failures:
        print(f"wine_window: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Two desks on one shared folder: kvelta run twice, each as a desk of its own
(its own host name, user, home and mount of the share), driven through its
real windows under a private X display. The share's own folder, as the server
keeps it, is read to see what the desks wrote. Started by scripts/share-test,
which runs the server and mounts the share.

  test_share.py --kvelta BIN --source DIR --tmp DIR --server-folder DIR
                --desk1 MOUNT --desk2 MOUNT --smbd-pid PID --smbd-config FILE
                [unittest args]
"""

import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "real_window"))
import test_real_window as rw  # noqa: E402
import window_driver as wd  # noqa: E402

ARGS = None
SESSION = None
JOURNAL = "thisyear.csv"
READ_ONLY = " — только чтение"
# what a save, a lock or a folder probe may leave when a removal is refused
LEFTOVER = re.compile(
    r"(^\.journal-probe-|\.saving$|\.saved$|\.replaced$|\.lock$|\.lock\.who$|\.rmlock$)")


class Desk(wd.Program):
    """kvelta on one desk: its own host name (a UTS namespace of its own),
    user and home, the journals in its mount of the share (--folder)."""

    # a load from the share may hold the window for a few seconds while the
    # server waits on the other desk's client
    copy_timeout = 10.0

    def __init__(self, number):
        self.host = f"desk{number}"
        self.user = ("anna", "boris")[number - 1]
        self.share = getattr(ARGS, self.host)
        local = os.path.join(ARGS.tmp, self.host, "program")
        os.makedirs(local, exist_ok=True)
        layout = wd.Layout(os.path.join(ARGS.source, "kvelta/kvelta_program.cpp"))
        super().__init__(SESSION, ARGS.kvelta, local, layout, rw.KVELTA_CAPTION)

    def start(self, timeout=30.0, extra_env=None, home=None):
        env = self.session.env()
        # a home of its own for each run: what one case leaves in the user's
        # folders (a recovery copy of a desk ended midway) is no part of the
        # next, unless the case starts the desk again in the home it had
        self.home = home or tempfile.mkdtemp(prefix="home-", dir=os.path.join(ARGS.tmp, self.host))
        env.update(XDG_RUNTIME_DIR=self.runtime_dir(), USER=self.user, HOME=self.home)
        env.update(extra_env or {})
        # the shell names the desk and becomes the program: one process id
        command = ["unshare", "--uts", "sh", "-c", 'hostname "$0" && exec "$@"', self.host,
                   self.binary, "--folder", self.share]
        self.proc = subprocess.Popen(command, cwd="/", env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
        self.window = self.wait_for_window(self.caption, timeout)
        self.session.xdotool("mousemove", "--window", self.window, "1", "1")

    def click_at(self, x, y, button=1):
        # both desks' windows lie at one place of the screen: the one clicked
        # comes to the top first
        self.session.xdotool("windowraise", self.window)
        super().click_at(x, y, button)

    def edit(self, row, text):
        self.click_cell(row)
        self.type_into_entry(text)
        self.click("CmdEdit")

    def cell(self, row, attempts=3):
        """The text of the first cell of a row, as the entry box shows it.
        Now and then the copy's keys reach no line (the focus still moving
        between the desks' windows): the cell is clicked and copied again."""
        for attempt in range(attempts):
            self.click_cell(row)
            self.click("TxtVvod")
            self.focus(self.window)
            # the keys go where the focus is: wait until it is this desk's window
            try:
                wd.wait_until(lambda: self.session.focused_window() == str(self.window),
                              10, "the focus on this desk's window")
            except wd.DriverError:
                pass
            try:
                return self.copy_focused_line()
            except wd.DriverError:
                if attempt == attempts - 1:
                    raise
        return None

    def load(self, answer=None):
        """Presses "Загрузить"; answers the lock's question (the text) with
        answer's keys, when given."""
        self.click("CmdZagruz")
        return self.read_message_box("kvelta", key=answer) if answer else None


class Server:
    """The SMB server that scripts/share-test started, stopped and started
    again by a case; every server started here is written down for the
    script to stop by its process id."""

    pid = None

    @staticmethod
    def listening():
        try:
            socket.create_connection(("127.0.0.1", 445), timeout=1).close()
            return True
        except OSError:
            return False

    @classmethod
    def stop(cls):
        os.kill(cls.pid or int(ARGS.smbd_pid), signal.SIGTERM)
        wd.wait_until(lambda: not cls.listening(), 20, "the server to stop")

    @classmethod
    def start(cls):
        # in a session of its own, as the script starts it
        proc = subprocess.Popen(["setsid", "smbd", "--foreground", "--no-process-group",
                                 "--configfile=" + ARGS.smbd_config],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        cls.pid = proc.pid
        with open(os.path.join(os.path.dirname(ARGS.smbd_config), "restarted.pids"), "a") as f:
            f.write(f"{proc.pid}\n")
        wd.wait_until(cls.listening, 20, "the server to listen")


def server_path(*parts):
    return os.path.join(ARGS.server_folder, *parts)


def server_file(name):
    """The bytes of a file in the share's folder; empty while there is none."""
    try:
        return rw.read_file(server_path(name))
    except FileNotFoundError:
        return b""


def listing(folder):
    try:
        return os.listdir(folder)
    except OSError:
        return []


def server_journal():
    return server_file(JOURNAL)


def with_first_cells(cells):
    rows = [row[:] for row in rw.KVELTA_ROWS]
    for i, text in cells.items():
        rows[i][0] = text
    return rw.journal_bytes(rows)


class Share(unittest.TestCase):
    def setUp(self):
        for name in os.listdir(ARGS.server_folder):
            path = server_path(name)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        rw.write_file(server_path(JOURNAL), rw.journal_bytes(rw.KVELTA_ROWS))
        self.desks = []

    def tearDown(self):
        for desk in self.desks:
            desk.end()

    def desk(self, number, extra_env=None, home=None):
        desk = Desk(number)
        self.desks.append(desk)
        desk.start(extra_env=extra_env, home=home)
        return desk

    def shown(self):
        """Every desk's windows and the texts of its boxes, for a failure."""
        out = []
        for desk in self.desks:
            if not desk.alive():
                continue
            # where the program waits, should it wait on its share
            try:
                with open(f"/proc/{desk.pid}/wchan") as f:
                    out.append(f"{desk.host} waits in {f.read()!r}")
            except OSError:
                pass
            for window in desk.session.visible_windows(desk.pid):
                name = desk.session.window_name(window)
                text = ""
                if window != desk.window:
                    try:
                        desk.focus(window)
                        text = desk.copy_with("ctrl+c")
                    except wd.DriverError as error:
                        text = str(error)
                out.append(f"{desk.host}: {name!r} {text!r}")
        out.append(f"the folder: {sorted(os.listdir(ARGS.server_folder))}")
        return "; ".join(out)

    def wait_for_server_journal(self, expected, timeout=20.0):
        try:
            wd.wait_until(lambda: server_journal() == expected, timeout,
                          "the journal on the server to hold the save")
        except wd.DriverError:
            held = server_journal()
            self.fail(f"the journal on the server ({len(held)} bytes, {held[:80]!r}) is not the "
                      f"one saved ({len(expected)} bytes, {expected[:80]!r}); shown: {self.shown()}")

    def quit(self, desk):
        try:
            self.assertEqual(desk.quit(), 0)
        except wd.DriverError:
            self.fail(f"{desk.host} did not end; shown: {self.shown()}")

    def wait_for_title(self, desk, title):
        try:
            wd.wait_until(lambda: desk.window_title() == title, 10, title)
        except wd.DriverError:
            shown = [desk.session.window_name(w) for w in desk.session.visible_windows(desk.pid)]
            self.assertEqual(desk.window_title(), title, f"windows shown: {shown}")

    def assert_folder_clean(self):
        def leftovers():
            return [os.path.relpath(os.path.join(folder, name), ARGS.server_folder)
                    for folder, _, names in os.walk(ARGS.server_folder) for name in names
                    if LEFTOVER.search(name)]
        try:
            wd.wait_until(lambda: not leftovers(), 10, "a folder without leftovers")
        except wd.DriverError:
            self.fail(f"left in the shared folder: {leftovers()}")

    def test_second_desk_opens_read_only_while_the_first_holds_the_journal(self):
        first = self.desk(1)
        first.load()
        second = self.desk(2)
        question = second.load(answer="Return")
        self.assertIn("открыт на другом компьютере", question)
        self.assertIn("desk1", question)
        self.assertIn("anna", question)
        self.wait_for_title(second, rw.KVELTA_CAPTION + rw.CURRENT + READ_ONLY)
        second.edit(1, "ЧУЖОЕ")
        second.click("CmdSave")
        refused = second.read_message_box("kvelta")
        self.assertIn("только для чтения", refused)
        self.assertIn("desk1", refused)
        self.assertEqual(server_journal(), rw.journal_bytes(rw.KVELTA_ROWS))
        second.focus(second.window)
        SESSION.key("ctrl+z")
        self.wait_for_title(second, rw.KVELTA_CAPTION + rw.CURRENT + READ_ONLY)
        self.quit(second)
        self.quit(first)
        self.assertEqual(os.listdir(ARGS.server_folder), [JOURNAL])
        self.assert_folder_clean()

    def test_takeover_after_a_crash_keeps_the_saved_work(self):
        first = self.desk(1)
        first.load()
        first.edit(1, "РАБОТА1")
        first.click("CmdSave")
        saved = with_first_cells({0: "РАБОТА1"})
        self.wait_for_server_journal(saved)
        self.assertEqual(first.kill(signal.SIGKILL), -signal.SIGKILL)
        self.assertTrue(os.path.exists(server_path(JOURNAL + ".lock")))
        second = self.desk(2)
        question = second.load(answer=rw.OTHER_BUTTON)
        self.assertIn("desk1", question)
        confirm = second.read_message_box("kvelta", key=rw.OTHER_BUTTON)
        self.assertIn("Снять блокировку компьютера desk1?", confirm)
        # the lock is the second desk's: no message that it is still held
        try:
            wd.wait_until(lambda: b"desk2" in server_file(JOURNAL + ".lock"), 10,
                          "the second desk's lock")
        except wd.DriverError:
            self.fail(f"the second desk did not take the lock over; shown: {self.shown()}")
        self.wait_for_title(second, rw.KVELTA_CAPTION + rw.CURRENT)
        self.assertEqual(second.cell(1), "РАБОТА1")
        second.edit(2, "РАБОТА2")
        second.click("CmdSave")
        self.wait_for_server_journal(with_first_cells({0: "РАБОТА1", 1: "РАБОТА2"}))
        self.quit(second)
        self.assert_folder_clean()

    def test_both_desks_save_one_archive_in_turn(self):
        first = self.desk(1)
        first.load()
        second = self.desk(2)
        second.load(answer="Return")
        archive = os.path.join("Archive", "ОБЩИЙ.csv")

        def save_as(desk, cell, question=None):
            desk.edit(1, cell)
            desk.click("CmdSaveAs")
            desk.answer_input_box("Введите имя файла", "общий")
            return desk.read_message_box("kvelta", key=question) if question else None

        def wait_for_archive(cell):
            expected = with_first_cells({0: cell})
            try:
                wd.wait_until(lambda: server_file(archive) == expected, 20, archive)
            except wd.DriverError:
                self.fail(f"{archive} is not the one saved; shown: {self.shown()}")

        save_as(first, "ПЕРВОЕ")
        wait_for_archive("ПЕРВОЕ")
        save_as(second, "ВТОРОЕ МЕСТО")
        wait_for_archive("ВТОРОЕ МЕСТО")
        # the first desk saved that archive itself, and another changed it since
        question = save_as(first, "ПЕРВОЕ СНОВА", question="Return")
        self.assertIn("Файл ОБЩИЙ.csv изменён другой программой после загрузки", question)
        self.assertEqual(server_file(archive), with_first_cells({0: "ВТОРОЕ МЕСТО"}))
        first.click("CmdSaveAs")
        first.answer_input_box("Введите имя файла", "общий")
        question = first.read_message_box("kvelta", key=rw.OTHER_BUTTON)
        self.assertIn("изменён другой программой", question)
        wait_for_archive("ПЕРВОЕ СНОВА")
        self.quit(second)
        self.quit(first)
        self.assertEqual(server_journal(), rw.journal_bytes(rw.KVELTA_ROWS))
        self.assert_folder_clean()

    def test_a_save_while_the_server_stops(self):
        # large enough that the save is under way when the server stops
        rows = [rw.kvelta_row(f"{i:07d}", "15.03.2021", "Меркурий-115Ф", "ООО «Ромашка»")
                for i in range(100000)]
        old = rw.journal_bytes(rows)
        old_lines = old.split(b"\r\n")
        # typed with one keyboard map: a map switched while the window is
        # busy with a large journal reaches it late
        typed = "AFTER FAILURE"
        rw.write_file(server_path(JOURNAL), old)

        def holds_the_edit(data):
            # the old journal with the first cell of one row typed over
            lines = data.split(b"\r\n")
            if len(lines) != len(old_lines):
                return False
            changed = [i for i, (a, b) in enumerate(zip(lines, old_lines)) if a != b]
            return len(changed) == 1 and lines[changed[0]] == \
                typed.encode("cp1251") + old_lines[changed[0]][7:]

        desk = self.desk(1)
        desk.load()
        self.wait_for_title(desk, rw.KVELTA_CAPTION + rw.CURRENT)
        desk.edit(1, typed)
        desk.click("CmdSave")
        wd.wait_until(lambda: len(server_file(JOURNAL + ".saving")) > 0, 30,
                      "the save under way")
        Server.stop()
        failed = desk.read_message_box("kvelta")
        self.assertIn("Не удалось сохранить файл", failed)
        self.assertIn("Журнал на диске остался таким, каким был.", failed)
        held = server_journal()
        self.assertTrue(held == old or holds_the_edit(held), "neither the old journal nor the new")
        # nothing typed is lost: still unsaved in the window, and saved once
        # the server is back and the desk's client reaches it
        self.wait_for_title(desk, rw.KVELTA_CAPTION + rw.CURRENT + " *")
        Server.start()
        wd.wait_until(lambda: JOURNAL in listing(desk.share), 60, "the share back on the desk")
        desk.click("CmdSave")
        try:
            wd.wait_until(lambda: holds_the_edit(server_journal()), 60, "the save")
        except wd.DriverError:
            self.fail(f"the journal on the server is not the one saved; shown: {self.shown()}")
        self.quit(desk)
        self.assert_folder_clean()
        # the other desk's client too, before the next case uses it
        for mount in (ARGS.desk1, ARGS.desk2):
            wd.wait_until(lambda: JOURNAL in listing(mount), 60, f"the share back on {mount}")

    def test_the_recovery_copy_while_the_server_is_away(self):
        typed = "НЕ СОХРАНЕНО"
        # the copy a fraction of a second after the edit
        desk = self.desk(1, extra_env={"JOURNALS_RECOVERY_INTERVAL_MS": "300"})
        desk.load()
        self.wait_for_title(desk, rw.KVELTA_CAPTION + rw.CURRENT)
        Server.stop()
        desk.edit(1, typed)

        def local_copies():
            return [os.path.join(folder, name) for folder, _, names in os.walk(desk.home)
                    for name in names if name == "thisyear.recovery.csv"
                    and os.path.basename(os.path.dirname(folder)) == "Recovery"]

        # the shared folder's Backup cannot be had: the copy goes into the
        # user's data folder, under a name of that folder's
        try:
            wd.wait_until(lambda: any(typed.encode("cp1251") in rw.read_file(copy)
                                      for copy in local_copies()), 60,
                          "the recovery copy in the user's data folder")
        except wd.DriverError:
            self.fail(f"no recovery copy in the user's folder: "
                      f"{[os.path.join(f, n) for f, _, names in os.walk(desk.home) for n in names]}"
                      f"; shown: {self.shown()}")
        copy = local_copies()[0]
        self.assertIn("desk1", os.path.basename(os.path.dirname(copy)))
        # the desk goes down before the server is back
        self.assertEqual(desk.kill(signal.SIGKILL), -signal.SIGKILL)
        Server.start()
        wd.wait_until(lambda: JOURNAL in listing(desk.share), 60, "the share back on the desk")
        again = self.desk(1, home=desk.home)
        try:
            question = again.read_message_box("kvelta")
        except wd.DriverError:
            self.fail(f"the copy in the user's folder is not offered; shown: {self.shown()}")
        self.assertIn(f"Найдена несохранённая копия журнала {JOURNAL} от ", question)
        self.wait_for_title(again, rw.KVELTA_CAPTION + rw.CURRENT + " *")
        self.assertEqual(server_journal(), rw.journal_bytes(rw.KVELTA_ROWS))
        again.click("CmdSave")
        self.wait_for_server_journal(with_first_cells({0: typed}))
        # saved, the copy goes from the user's folder, and none was in Backup
        wd.wait_until(lambda: not os.path.exists(copy), 20, "the recovery copy to go")
        self.assertFalse(os.path.exists(server_path("Backup", "thisyear.recovery.csv")))
        self.quit(again)
        self.assert_folder_clean()
        for mount in (ARGS.desk1, ARGS.desk2):
            wd.wait_until(lambda: JOURNAL in listing(mount), 60, f"the share back on {mount}")

    def test_every_load_reads_a_whole_journal_while_the_other_desk_saves(self):
        first = self.desk(1)
        first.load()
        second = self.desk(2)
        second.load(answer="Return")
        before = rw.KVELTA_ROWS[0][0]
        slowest = (0.0, 0)
        refused = []
        for i in range(1, 51):
            text = f"{i:07d}"
            started = time.monotonic()
            try:
                first.edit(1, text)
                first.click("CmdSave")
                # loaded while the save may be under way: the old journal or the new one,
                # with no word of a failed read before the lock's question
                question = second.load(answer="Return")
                self.assertIn("открыт на другом компьютере", question, f"load {i}")
                loaded = (second.cell(1), second.cell(3))
                self.assertIn(loaded, ((before, rw.KVELTA_ROWS[2][0]),
                                       (text, rw.KVELTA_ROWS[2][0])), f"load {i}")
                # a save the client refused says so, keeps the journal whole
                # and the change in the window, and is made again
                while server_journal() != with_first_cells({0: text}):
                    box = [w for w in first.windows_named("kvelta")]
                    if box:
                        refused.append(first.read_message_box("kvelta"))
                        self.assertIn("Журнал на диске остался таким, каким был.", refused[-1])
                        self.assertIn(server_journal(), (with_first_cells({0: before}),))
                        first.click("CmdSave")
                    self.assertLess(time.monotonic() - started, 60, "the save")
                    time.sleep(0.01)
            except wd.DriverError as error:
                self.fail(f"round {i}: {error}; shown: {self.shown()}")
            slowest = max(slowest, (time.monotonic() - started, i))
            before = text
        print(f"the slowest of 50 rounds: {slowest[0]:.1f} s (round {slowest[1]}); "
              f"saves refused and made again: {len(refused)} {sorted(set(refused))}")
        self.quit(second)
        self.quit(first)
        self.assert_folder_clean()


def main():
    global ARGS, SESSION
    parser = argparse.ArgumentParser()
    for option in ("--kvelta", "--source", "--tmp", "--server-folder", "--desk1", "--desk2",
                   "--smbd-pid", "--smbd-config"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    missing = wd.missing_tools()
    if missing:
        print("not installed: " + ", ".join(missing) + " (scripts/install-deps)")
        return 1
    with wd.XSession() as session:
        SESSION = session
        program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The built programs driven from outside under a private X display: real
clicks at the controls' places, typing into the entry box and the input boxes
with a us,ru keyboard map, message boxes read and answered, and the bytes of
the journal files that the programs write.

  test_real_window.py --kvelta BIN --dorvik BIN --source DIR [unittest args]

Exits with 77 (skipped) when the X tools are not installed.
"""

import argparse
import datetime
import os
import stat
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_driver as wd  # noqa: E402

ARGS = None
SESSION = None

KVELTA_CAPTION = "Журнал учета ЭКЛЗ"
DORVIK_CAPTION = "База договоров ЦТО ККМ"


def block_date(activation):
    day = datetime.datetime.strptime(activation, "%d.%m.%Y").date()
    return (day + datetime.timedelta(days=426)).replace(day=1).strftime("%d.%m.%Y")


def kvelta_row(serial, activation, model, owner):
    return [serial, "R-" + serial[-3:], activation, block_date(activation), model, "0451",
            owner]


def journal_bytes(rows):
    return b"".join(("".join(cell + ";" for cell in row) + "\r\n").encode("cp1251")
                    for row in rows)


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


KVELTA_ROWS = [
    kvelta_row("0030001", "15.03.2021", "Меркурий-115Ф", "ООО «Ромашка», г. Тверь"),
    kvelta_row("0010002", "28.02.2020", "АМС-100К", "ИП Ёлкин Ъ. Э."),
    kvelta_row("0020003", "31.12.2019", "Элвес-МФ", ""),
]
DORVIK_ROWS = [
    ["17", "ЗАО «Север»", "г. Тверь, ул. Советская, 5", "6901234567", "Меркурий-115Ф", "0451",
     "", "", "примечание", "1200", "Петров", "01.01.2024", "31.12.2024",
     ""],
    ["18", "ИП Ёлкин", "", "690700112233", "АМС-100К", "0452", "А-1", "Б-2", "", "", "Иванов",
     "15.02.2024", "14.02.2025", "да"],
]


class ProgramCase(unittest.TestCase):
    """Each test runs a program from a folder of its own."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="real-window-")
        self.folder = self.tmp.name
        self.programs = []

    def tearDown(self):
        for program in self.programs:
            program.end()
        self.tmp.cleanup()

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def start(self, name):
        binary, caption, source = {
            "kvelta": (ARGS.kvelta, KVELTA_CAPTION, "kvelta/kvelta_program.cpp"),
            "dorvik": (ARGS.dorvik, DORVIK_CAPTION, "dorvik/dorvik_program.cpp"),
        }[name]
        layout = wd.Layout(os.path.join(ARGS.source, source))
        program = wd.Program(SESSION, binary, self.folder, layout, caption)
        self.programs.append(program)
        program.start()
        return program

    def click_and_wait_for_save(self, program, control, path):
        before = wd.file_identity(path)
        program.click(control)
        wd.wait_for_replacement(path, before)

    def open_and_save(self, program, journal):
        program.click("CmdZagruz")
        self.click_and_wait_for_save(program, "CmdSave", journal)

    def quit(self, program):
        self.assertEqual(program.quit(), 0)


class RoundTrip(ProgramCase):
    def test_load_and_save_keep_the_bytes(self):
        for name, journal, rows in (("kvelta", "thisyear.csv", KVELTA_ROWS),
                                    ("dorvik", "dorvik.csv", DORVIK_ROWS)):
            with self.subTest(program=name):
                data = journal_bytes(rows)
                write_file(self.path(journal), data)
                program = self.start(name)
                self.open_and_save(program, self.path(journal))
                self.assertEqual(read_file(self.path(journal)), data)
                self.quit(program)


class Entry(ProgramCase):
    def test_kvelta_enter_button_writes_the_cell(self):
        write_file(self.path("thisyear.csv"), journal_bytes(KVELTA_ROWS))
        program = self.start("kvelta")
        program.click("CmdZagruz")
        program.click_cell(2)
        program.type_into_entry("Новый № 42, ЁЖ")
        program.click("CmdEdit")
        self.click_and_wait_for_save(program, "CmdSave", self.path("thisyear.csv"))
        expected = [row[:] for row in KVELTA_ROWS]
        expected[1][0] = "Новый № 42, ЁЖ"
        self.assertEqual(read_file(self.path("thisyear.csv")), journal_bytes(expected))
        self.quit(program)

    def test_kvelta_key_presses_write_the_cell(self):
        write_file(self.path("thisyear.csv"), journal_bytes(KVELTA_ROWS))
        program = self.start("kvelta")
        program.click("CmdZagruz")
        program.click_cell(1)
        # ";" would end the cell in the file: the box refuses it
        program.type_into_entry("ключ;Key 7", expected="ключKey 7")
        SESSION.key("Return")
        self.click_and_wait_for_save(program, "CmdSave", self.path("thisyear.csv"))
        expected = [row[:] for row in KVELTA_ROWS]
        expected[0][0] = "ключKey 7"
        self.assertEqual(read_file(self.path("thisyear.csv")), journal_bytes(expected))
        self.quit(program)

    def test_dorvik_changes_a_cell_only_on_enter_button(self):
        data = journal_bytes(DORVIK_ROWS)
        write_file(self.path("dorvik.csv"), data)
        program = self.start("dorvik")
        program.click("CmdZagruz")
        program.click_cell(2)
        program.type_into_entry("Сидоров")
        SESSION.key("Return")
        self.click_and_wait_for_save(program, "CmdSave", self.path("dorvik.csv"))
        self.assertEqual(read_file(self.path("dorvik.csv")), data)
        # the save left the current cell on the last cell of the last row, and
        # the box shows that cell: "Ввод" writes it back as it was
        program.click("CmdEdit")
        self.click_and_wait_for_save(program, "CmdSave", self.path("dorvik.csv"))
        self.assertEqual(read_file(self.path("dorvik.csv")), data)
        self.quit(program)


class Archive(ProgramCase):
    def test_kvelta_save_as_with_a_cyrillic_name(self):
        data = journal_bytes(KVELTA_ROWS)
        write_file(self.path("thisyear.csv"), data)
        program = self.start("kvelta")
        program.click("CmdZagruz")
        # Escape is Cancel: nothing is written, no folder made
        program.click("CmdSaveAs")
        box = program.wait_for_window("Введите имя файла")
        program.focus(box)
        program.type_into_focused_line("ничего")
        SESSION.key("Escape")
        program.wait_window_gone(box)
        program.click("CmdSaveAs")
        program.answer_input_box("Введите имя файла", "архив 2009")
        saved = self.path("Archive", "АРХИВ 2009.csv")
        wd.wait_until(lambda: os.path.exists(saved), 10, saved)
        self.assertEqual(read_file(saved), data)
        self.assertEqual(os.listdir(self.path("Archive")), ["АРХИВ 2009.csv"])
        self.assertEqual(read_file(self.path("thisyear.csv")), data)
        self.quit(program)

    def test_load_archive_with_a_cyrillic_name(self):
        for name, journal, archive, rows, current in (
                ("kvelta", "thisyear.csv", "прошлый", KVELTA_ROWS[1:], KVELTA_ROWS[:1]),
                ("dorvik", "dorvik.csv", "старый год", DORVIK_ROWS[:1], DORVIK_ROWS[1:])):
            with self.subTest(program=name):
                archived = journal_bytes(rows)
                archive_path = self.path("Archive", archive.upper() + ".csv")
                write_file(archive_path, archived)
                write_file(self.path(journal), journal_bytes(current))
                program = self.start(name)
                program.click("CmdZArch")
                program.answer_input_box("Введите год", archive)
                # the save writes what the archive brought over the current journal
                self.click_and_wait_for_save(program, "CmdSave", self.path(journal))
                self.assertEqual(read_file(self.path(journal)), archived)
                self.assertEqual(read_file(archive_path), archived)
                self.quit(program)


class Sort(ProgramCase):
    def test_header_click_sorts_the_rows(self):
        write_file(self.path("thisyear.csv"), journal_bytes(KVELTA_ROWS))
        program = self.start("kvelta")
        program.click("CmdZagruz")
        program.click_cell(0)
        self.click_and_wait_for_save(program, "CmdSave", self.path("thisyear.csv"))
        expected = sorted(KVELTA_ROWS, key=lambda row: row[0])
        self.assertEqual(read_file(self.path("thisyear.csv")), journal_bytes(expected))
        self.quit(program)


class FailedSave(ProgramCase):
    def test_read_only_journal_is_kept_and_the_user_told(self):
        data = journal_bytes(KVELTA_ROWS)
        journal = self.path("thisyear.csv")
        write_file(journal, data)
        os.chmod(journal, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
        before = wd.file_identity(journal)
        program = self.start("kvelta")
        program.click("CmdZagruz")
        program.click_cell(1)
        program.type_into_entry("изменено")
        program.click("CmdEdit")
        program.click("CmdSave")
        text = program.read_message_box("kvelta")
        self.assertIn("Не удалось сохранить файл", text)
        self.assertIn("thisyear.csv", text)
        self.assertIn("только для чтения", text)
        self.assertIn("Журнал на диске остался таким, каким был.", text)
        self.assertEqual(wd.file_identity(journal), before)
        self.assertEqual(read_file(journal), data)
        # the change is still unsaved: Выход asks, and Escape stays
        self.assertEqual(program.window_title(), KVELTA_CAPTION + " *")
        program.click("CmdProd")
        question = program.read_message_box("kvelta", key="Escape")
        self.assertIn("Сохранить изменения в thisyear.csv?", question)
        self.assertTrue(program.alive())
        # undone, the grid is as loaded: Выход ends at once
        program.focus(program.window)
        SESSION.key("ctrl+z")
        wd.wait_until(lambda: program.window_title() == KVELTA_CAPTION, 10, "the caption without *")
        self.quit(program)


class Clipboard(ProgramCase):
    def test_block_copied_in_kvelta_pastes_into_dorvik(self):
        write_file(self.path("thisyear.csv"), journal_bytes(KVELTA_ROWS))
        kvelta = self.start("kvelta")
        kvelta.click("CmdZagruz")
        # a drag over rows 1-2 of the first two columns (column 0 is 100 pixels wide)
        x1, y1 = kvelta.grid_point(1, 10)
        x2, y2 = kvelta.grid_point(2, 110)
        SESSION.xdotool("mousemove", "--window", kvelta.window, str(x1), str(y1), "mousedown", "1",
                        "mousemove", "--window", kvelta.window, str(x2), str(y2), "mouseup", "1")
        kvelta.focus(kvelta.window)
        self.assertEqual(kvelta.copy_with("ctrl+c"), "0030001\tR-001\r\n0010002\tR-002\r\n")

        dorvik = self.start("dorvik")
        # column 1 of dorvik's grid (column 0 is 60 pixels wide), in its one data row
        dorvik.click_cell(1, 70)
        dorvik.focus(dorvik.window)
        SESSION.key("ctrl+v")
        self.click_and_wait_for_save(dorvik, "CmdSave", self.path("dorvik.csv"))
        expected = [["", "0030001", "R-001"] + [""] * 11, ["", "0010002", "R-002"] + [""] * 11]
        self.assertEqual(read_file(self.path("dorvik.csv")), journal_bytes(expected))
        self.quit(dorvik)
        self.quit(kvelta)


def main():
    global ARGS, SESSION
    parser = argparse.ArgumentParser()
    parser.add_argument("--kvelta", required=True)
    parser.add_argument("--dorvik", required=True)
    parser.add_argument("--source", required=True)
    ARGS, rest = parser.parse_known_args()
    missing = wd.missing_tools()
    if missing:
        print("skipped: not installed: " + ", ".join(missing) + " (scripts/install-deps)")
        return 77
    with wd.XSession() as session:
        SESSION = session
        program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

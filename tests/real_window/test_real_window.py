#!/usr/bin/env python3
"""The built programs driven from outside under a private X display: real
clicks at the controls' places, typing into the entry box and the input boxes
with a us,ru keyboard map, message boxes read and answered, and the bytes of
the journal files that the programs write.

  test_real_window.py --kvelta BIN --dorvik BIN --source DIR [--charts] [unittest args]

Exits with 77 (skipped) when the X tools are not installed.
"""

import argparse
import datetime
import os
import signal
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
CURRENT = " — текущий год"
# the question's first button when the default is its last ("Записать" of
# "Записать"/"Отмена"): the focus moves from the default to it
OTHER_BUTTON = ("Tab", "space")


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

    def start(self, name, extra_env=None, second=False):
        """Starts the program; second starts another copy of one already
        running from the folder."""
        binary, caption, source = {
            "kvelta": (ARGS.kvelta, KVELTA_CAPTION, "kvelta/kvelta_program.cpp"),
            "dorvik": (ARGS.dorvik, DORVIK_CAPTION, "dorvik/dorvik_program.cpp"),
        }[name]
        layout = wd.Layout(os.path.join(ARGS.source, source))
        if second:
            binary = self.path(os.path.basename(binary))
        program = wd.Program(SESSION, binary, self.folder, layout, caption)
        self.programs.append(program)
        program.start(extra_env=extra_env)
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
        wd.wait_until(lambda: os.path.exists(saved), wd.PATIENCE, saved)
        self.assertEqual(read_file(saved), data)
        # the archive's lock goes a moment after the archive is in place
        wd.wait_until(lambda: os.listdir(self.path("Archive")) == ["АРХИВ 2009.csv"], wd.PATIENCE,
                      "the archive alone in its folder")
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
                # the save writes what the archive brought over the current
                # journal once the user agrees
                before = wd.file_identity(self.path(journal))
                program.click("CmdSave")
                question = program.read_message_box(name, key=OTHER_BUTTON)
                self.assertIn("В таблице архив " + archive.upper(), question)
                wd.wait_for_replacement(self.path(journal), before)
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


SEARCH_PROMPT = ("Нажмите на любую ячейку в колонке поиска. Потом введите здесь слово. "
                 "Выделение всей колонки производит сортировку.")


class Keyboard(ProgramCase):
    def test_keys_move_the_cell_that_enter_writes(self):
        # the last column names its row, so the entry box tells which cell is current
        rows = [DORVIK_ROWS[i % 2][:13] + ["п%d" % (i + 1)] for i in range(80)]
        write_file(self.path("dorvik.csv"), journal_bytes(rows))
        program = self.start("dorvik")
        program.click("CmdZagruz")
        program.click_cell(2)
        program.focus(program.window)
        SESSION.key("Next", "End")
        program.click("TxtVvod")
        program.focus(program.window)
        shown = program.copy_focused_line()
        self.assertRegex(shown, r"^п\d+$")
        current = int(shown[1:])
        self.assertGreater(current, 10)
        program.type_into_focused_line("ПРОВЕРКА")
        program.click("CmdEdit")
        self.click_and_wait_for_save(program, "CmdSave", self.path("dorvik.csv"))
        expected = [row[:] for row in rows]
        expected[current - 1][13] = "ПРОВЕРКА"
        self.assertEqual(read_file(self.path("dorvik.csv")), journal_bytes(expected))
        self.quit(program)

    def test_letters_typed_on_the_grid_go_to_the_entry_box(self):
        write_file(self.path("thisyear.csv"), journal_bytes(KVELTA_ROWS))
        program = self.start("kvelta")
        program.click("CmdZagruz")
        program.click_cell(1)
        program.focus(program.window)
        # the last row's serial; "001" begins another row's serial, and the
        # keys go on into the box after the serial shown there
        SESSION.key("ctrl+End", "Home")
        SESSION.type_text("001")
        SESSION.key("Return")
        self.click_and_wait_for_save(program, "CmdSave", self.path("thisyear.csv"))
        expected = [row[:] for row in KVELTA_ROWS]
        expected[2][0] += "001"
        self.assertEqual(read_file(self.path("thisyear.csv")), journal_bytes(expected))
        self.quit(program)


class Search(ProgramCase):
    def test_the_row_found_is_the_row_removed(self):
        write_file(self.path("thisyear.csv"), journal_bytes(KVELTA_ROWS))
        program = self.start("kvelta")
        program.click("CmdZagruz")
        program.click_cell(1)
        program.click("CmdSearh")
        program.answer_input_box(SEARCH_PROMPT, "00100")
        program.click("CmdDelS")
        self.click_and_wait_for_save(program, "CmdSave", self.path("thisyear.csv"))
        self.assertEqual(read_file(self.path("thisyear.csv")),
                         journal_bytes([KVELTA_ROWS[0], KVELTA_ROWS[2]]))
        # a search that finds nothing says so
        program.click_cell(1)
        program.click("CmdSearh")
        program.answer_input_box(SEARCH_PROMPT, "999")
        text = program.read_message_box("kvelta")
        self.assertIn("Не найдено: «999» в начале ячеек колонки «Зав. № ЭКЛЗ».", text)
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
        self.assertEqual(program.window_title(), KVELTA_CAPTION + CURRENT + " *")
        program.click("CmdProd")
        question = program.read_message_box("kvelta", key="Escape")
        self.assertIn("Сохранить изменения в thisyear.csv?", question)
        self.assertTrue(program.alive())
        # undone, the grid is as loaded: Выход ends at once
        program.focus(program.window)
        SESSION.key("ctrl+z")
        wd.wait_until(lambda: program.window_title() == KVELTA_CAPTION + CURRENT, wd.PATIENCE,
                      "the caption without *")
        self.quit(program)


class Locks(ProgramCase):
    """The lock on this year's journal: taken over when the user says so, and
    never removed by a window that lost it."""

    def write_foreign_lock(self, journal, host):
        """The lock of a program on another computer, with its note."""
        write_file(journal + ".lock", b"4242\nkvelta\n" + host.encode() + b"\n")
        write_file(journal + ".lock.who", ("anna\n" + host + "\n2026-12-12T17:05:00\n").encode())

    def edit_first_cell(self, program, text):
        program.click_cell(1)
        program.type_into_entry(text)
        program.click("CmdEdit")
        wd.wait_until(lambda: program.window_title().endswith(" *"), wd.PATIENCE, "the edit")

    def test_a_lock_taken_over_opens_the_journal_for_writing(self):
        data = journal_bytes(KVELTA_ROWS)
        journal = self.path("thisyear.csv")
        write_file(journal, data)
        self.write_foreign_lock(journal, "buh-pc")
        program = self.start("kvelta")
        program.click("CmdZagruz")
        # «Снять блокировку», and once more
        for _ in range(2):
            self.assertIn("buh-pc", program.read_message_box("kvelta", key=OTHER_BUTTON))
        wd.wait_until(lambda: program.window_title() == KVELTA_CAPTION + CURRENT, wd.PATIENCE,
                      "the journal open for writing")
        self.edit_first_cell(program, "Несохранённое")
        # the edit is kept in the recovery copy, as for any journal the window holds
        self.assertEqual(program.kill(signal.SIGTERM), 0)
        self.assertIn("Несохранённое".encode("cp1251"),
                      read_file(self.path("Backup", "thisyear.recovery.csv")))
        self.assertEqual(read_file(journal), data)

    def test_a_window_that_takes_over_a_dead_holders_journal_offers_its_copy(self):
        data = journal_bytes(KVELTA_ROWS)
        journal = self.path("thisyear.csv")
        write_file(journal, data)
        first = self.start("kvelta", {"JOURNALS_RECOVERY_INTERVAL_MS": "300"})
        first.click("CmdZagruz")
        wd.wait_until(lambda: first.window_title() == KVELTA_CAPTION + CURRENT, wd.PATIENCE, "the load")
        self.edit_first_cell(first, "Первое окно")
        copy = self.path("Backup", "thisyear.recovery.csv")
        wd.wait_until(lambda: os.path.exists(copy) and "Первое окно".encode("cp1251")
                      in read_file(copy), wd.PATIENCE, "the first window's copy")
        second = self.start("kvelta", second=True)
        second.click("CmdZagruz")
        self.assertIn("уже открыт", second.read_message_box("kvelta"))
        self.assertEqual(first.kill(signal.SIGKILL), -signal.SIGKILL)
        # the second loads again: the lock is its own now, and the copy offered first
        second.click("CmdZagruz")
        question = second.read_message_box("kvelta")
        self.assertIn("Найдена несохранённая копия журнала thisyear.csv", question)
        wd.wait_until(lambda: second.window_title() == KVELTA_CAPTION + CURRENT + " *", wd.PATIENCE,
                      "the first window's changes in the grid")
        self.assertEqual(second.kill(signal.SIGTERM), 0)
        self.assertIn("Первое окно".encode("cp1251"), read_file(copy))
        self.assertEqual(read_file(journal), data)

    def test_a_window_that_lost_its_lock_keeps_the_new_holders_lock(self):
        data = journal_bytes(KVELTA_ROWS)
        journal = self.path("thisyear.csv")
        write_file(journal, data)
        program = self.start("kvelta")
        program.click("CmdZagruz")
        wd.wait_until(lambda: program.window_title() == KVELTA_CAPTION + CURRENT, wd.PATIENCE,
                      "the journal open for writing")
        self.edit_first_cell(program, "Правка")
        # a program on another computer takes the journal over
        os.remove(journal + ".lock")
        os.remove(journal + ".lock.who")
        self.write_foreign_lock(journal, "buh-pc")
        foreign = (read_file(journal + ".lock"), read_file(journal + ".lock.who"))
        program.click("CmdSave")
        told = program.read_message_box("kvelta", key="Escape")
        self.assertIn("buh-pc", told)
        self.assertIn("Изменения в журнал не записаны", told)
        wd.wait_until(lambda: program.window_title().endswith(" — только чтение *"), wd.PATIENCE,
                      "the journal read-only")
        self.assertEqual(program.kill(signal.SIGTERM), 0)
        self.assertEqual(read_file(journal), data)
        self.assertEqual((read_file(journal + ".lock"), read_file(journal + ".lock.who")), foreign)


class ArchiveInTheGrid(ProgramCase):
    def test_leaving_an_archive_never_writes_the_current_journal(self):
        current = journal_bytes(KVELTA_ROWS[:1])
        # the second row has no block date: a click's pass fills it
        archived_rows = [row[:] for row in KVELTA_ROWS[1:]]
        archived_rows[1][3] = ""
        archived = journal_bytes(archived_rows)
        write_file(self.path("thisyear.csv"), current)
        write_file(self.path("Archive", "2009.csv"), archived)
        program = self.start("kvelta")
        program.click("CmdZArch")
        program.answer_input_box("Введите год", "2009")
        program.click_cell(2)
        wd.wait_until(lambda: program.window_title() == KVELTA_CAPTION + " — архив 2009", wd.PATIENCE,
                      "the archive named in the caption")
        # nothing to save: Выход ends at once
        self.quit(program)
        self.assertEqual(read_file(self.path("thisyear.csv")), current)
        self.assertEqual(read_file(self.path("Archive", "2009.csv")), archived)

    def test_edited_archive_is_saved_into_itself(self):
        current = journal_bytes(DORVIK_ROWS[1:])
        write_file(self.path("dorvik.csv"), current)
        write_file(self.path("Archive", "2009.csv"), journal_bytes(DORVIK_ROWS[:1]))
        program = self.start("dorvik")
        program.click("CmdZArch")
        program.answer_input_box("Введите год", "2009")
        program.click_cell(1)
        program.type_into_entry("Архивная правка")
        program.click("CmdEdit")
        wd.wait_until(lambda: program.window_title() == DORVIK_CAPTION + " — архив 2009 *", wd.PATIENCE,
                      "the unsaved archive in the caption")
        archive = self.path("Archive", "2009.csv")
        before = wd.file_identity(archive)
        program.click("CmdProd")
        question = program.read_message_box("dorvik")
        self.assertEqual(question.split("\n")[-1], "Сохранить изменения в архиве 2009?")
        wd.wait_for_replacement(archive, before)
        self.assertEqual(program.proc.wait(wd.PATIENCE), 0)
        # the cell under the click depends on how far the grid scrolled; the
        # archive holds the edit in its one record
        saved = read_file(archive).decode("cp1251")
        self.assertIn("Архивная правка", saved)
        self.assertEqual(saved.count("\r\n"), 1)
        self.assertEqual(read_file(self.path("dorvik.csv")), current)

    def test_a_typo_in_the_archive_name_keeps_the_edits(self):
        write_file(self.path("dorvik.csv"), journal_bytes(DORVIK_ROWS))
        write_file(self.path("Archive", "2009.csv"), journal_bytes(DORVIK_ROWS[:1]))
        program = self.start("dorvik")
        program.click("CmdZagruz")
        program.click_cell(2)
        program.type_into_entry("Правка")
        program.click("CmdEdit")
        program.click("CmdZArch")
        program.answer_input_box("Введите год", "2099")
        # no question about the edits: the name found nothing
        self.assertIn("Не могу найти", program.read_message_box("dorvik"))
        self.assertEqual(program.window_title(), DORVIK_CAPTION + CURRENT + " *")
        self.click_and_wait_for_save(program, "CmdSave", self.path("dorvik.csv"))
        saved = read_file(self.path("dorvik.csv")).decode("cp1251")
        self.assertIn("Правка", saved)
        self.assertEqual(saved.count("\r\n"), len(DORVIK_ROWS))
        self.quit(program)


class RecoveryCopy(ProgramCase):
    """A program that ends without a save leaves its unsaved grid in the
    recovery copy, and the next start brings it back."""

    INTERVAL = {"JOURNALS_RECOVERY_INTERVAL_MS": "300"}

    def edit_and_end(self, sig, wait_for_copy):
        data = journal_bytes(KVELTA_ROWS)
        write_file(self.path("thisyear.csv"), data)
        # a copy within a fraction of a second, or none before the signal
        program = self.start("kvelta", self.INTERVAL if wait_for_copy else None)
        program.click("CmdZagruz")
        program.click_cell(1)
        program.type_into_entry("Несохранённое")
        program.click("CmdEdit")
        copy = self.path("Backup", "thisyear.recovery.csv")
        if wait_for_copy:
            wd.wait_until(lambda: os.path.exists(copy) and "Несохранённое".encode("cp1251")
                          in read_file(copy), wd.PATIENCE, "the recovery copy")
        else:
            wd.wait_until(lambda: program.window_title().endswith(" *"), wd.PATIENCE, "the edit")
            self.assertFalse(os.path.exists(copy))
        status = program.kill(sig)
        self.assertIn("Несохранённое".encode("cp1251"), read_file(copy))
        self.assertEqual(read_file(self.path("thisyear.csv")), data)
        self.assertTrue(os.path.exists(copy))
        return status, data

    def restart_and_restore(self, data):
        program = self.start("kvelta")
        question = program.read_message_box("kvelta")
        self.assertIn("Найдена несохранённая копия журнала thisyear.csv от ", question)
        wd.wait_until(lambda: program.window_title() == KVELTA_CAPTION + CURRENT + " *", wd.PATIENCE,
                      "the restored grid as unsaved changes")
        # nothing was written over the journal before the save
        self.assertEqual(read_file(self.path("thisyear.csv")), data)
        self.click_and_wait_for_save(program, "CmdSave", self.path("thisyear.csv"))
        expected = [row[:] for row in KVELTA_ROWS]
        expected[0][0] = "Несохранённое"
        self.assertEqual(read_file(self.path("thisyear.csv")), journal_bytes(expected))
        # the copy goes once the journal is written, right after its rename
        wd.wait_until(lambda: not os.path.exists(self.path("Backup", "thisyear.recovery.csv")),
                      wd.PATIENCE, "the recovery copy to go")
        self.quit(program)

    def test_sigterm_writes_the_copy_and_releases_the_lock(self):
        status, data = self.edit_and_end(signal.SIGTERM, wait_for_copy=False)
        self.assertEqual(status, 0)
        self.assertFalse(os.path.exists(self.path("thisyear.csv.lock")))
        self.restart_and_restore(data)

    def test_sigkill_leaves_the_last_copy(self):
        status, data = self.edit_and_end(signal.SIGKILL, wait_for_copy=True)
        self.assertEqual(status, -signal.SIGKILL)
        self.restart_and_restore(data)

    def leave_copies(self):
        """Copies of this year and of the 2009 archive, as a killed run leaves
        them; their paths and bytes."""
        data = journal_bytes(KVELTA_ROWS)
        write_file(self.path("thisyear.csv"), data)
        write_file(self.path("Archive", "2009.csv"), data)
        edited = [row[:] for row in KVELTA_ROWS]
        edited[0][0] = "Несохранённое"
        copies = {}
        for name in ("thisyear", "2009"):
            copy = self.path("Backup", name + ".recovery.csv")
            write_file(copy, journal_bytes(edited))
            copies[copy] = read_file(copy)
        # the journals saved an hour before the run that left the copies
        hour_ago = datetime.datetime.now().timestamp() - 3600
        for journal in (self.path("thisyear.csv"), self.path("Archive", "2009.csv")):
            os.utime(journal, (hour_ago, hour_ago))
        return copies

    def test_the_question_keeps_every_copy_unless_told_to_delete(self):
        for how in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, "Escape"):
            with self.subTest(how=how):
                copies = self.leave_copies()
                program = self.start("kvelta")
                box = program.wait_for_window("kvelta")
                if how == "Escape":
                    for _ in copies:
                        question = program.read_message_box("kvelta", "Escape")
                        self.assertIn("Найдена несохранённая копия журнала", question)
                    self.quit(program)
                else:
                    self.assertIn(box, program.session.visible_windows(program.pid))
                    self.assertEqual(program.kill(how), 0)
                for copy, data in copies.items():
                    self.assertEqual(read_file(copy), data, copy)
                self.assertFalse(os.path.exists(self.path("thisyear.csv.lock")))



class Search(ProgramCase):
    def test_find_in_an_archive_and_open_the_cell(self):
        write_file(self.path("thisyear.csv"), journal_bytes(KVELTA_ROWS))
        archived = [kvelta_row("0040004", "10.05.2009", "АМС-100К", "ООО «Заря»"),
                    kvelta_row("0050005", "11.06.2009", "Элвес-МФ", "ИП Фёдоров Ю. Я.")]
        write_file(self.path("Archive", "2009.csv"), journal_bytes(archived))
        write_file(self.path("Backup", "2009.csv"), journal_bytes(archived))
        program = self.start("kvelta")
        program.click("CmdZagruz")
        program.focus(program.window)
        SESSION.key("ctrl+f")
        search = program.wait_for_window("Найти во всех годах")
        program.focus(search)
        # «е» finds «ё», whatever the case
        program.type_into_focused_line("ФЕДОРОВ")
        SESSION.key("Return")
        # Down goes into the list once the result is there (the one result:
        # a further Down stays on it); Ctrl+C copies it
        line = "2009\t2\tВладелец\tИП Фёдоров Ю. Я.\n"
        copied = None
        for _ in range(3):
            SESSION.key("Down")
            copied = program.copy_with("ctrl+c")
            if copied == line:
                break
        self.assertEqual(copied, line)
        # Return loads the archive and makes the cell current: the entry box
        # shows it
        SESSION.key("Return")
        program.focus(program.window)
        program.click("TxtVvod")
        self.assertEqual(program.copy_focused_line(), "ИП Фёдоров Ю. Я.")
        # the search window stays; Escape closes it
        self.assertIn(search, SESSION.visible_windows(program.pid))
        program.focus(search)
        SESSION.key("Escape")
        program.wait_window_gone(search)
        self.assertEqual(read_file(self.path("thisyear.csv")), journal_bytes(KVELTA_ROWS))
        self.quit(program)


# the due tints of the summary's bars (engine/grid/grid_colours.h)
NEAR_BAR = (255, 214, 128)


def biggest_patch(pixels, colour):
    """The centre of the widest run of columns holding pixels of colour, or
    None: a bar rather than its small square in the legend."""
    width, height, rows = pixels
    counts = [0] * width
    for row in rows:
        for x, pixel in enumerate(row):
            if pixel == colour:
                counts[x] += 1
    best, run = None, None
    for x in range(width + 1):
        if x < width and counts[x] > 0:
            run = (run[0], x) if run else (x, x)
        elif run:
            if best is None or run[1] - run[0] > best[1] - best[0]:
                best = run
            run = None
    if best is None or best[1] - best[0] < 12:
        return None
    x = (best[0] + best[1]) // 2
    ys = [y for y in range(height) if rows[y][x] == colour]
    return x, (ys[0] + ys[-1]) // 2


class Summary(ProgramCase):
    def test_a_bar_lists_its_rows_and_one_opens(self):
        if not ARGS.charts:
            self.skipTest("built without the summary's charts")
        today = datetime.date.today()
        # the last day of this month: this month's bar, in the near tint
        month_end = (today.replace(day=28) + datetime.timedelta(days=4)).replace(day=1) - \
            datetime.timedelta(days=1)
        end = month_end.strftime("%d.%m.%Y")

        def contract(number, mechanic, start, finish, prolonged=""):
            return [number, "ООО " + number, "", "", "", "", "", "", "", "", mechanic, start,
                    finish, prolonged]

        rows = [contract("31", "Петров", "01.01.2020", end),
                contract("32", "Иванов", "01.01.2020", "01.01.2020"),
                contract("33", "Петров", "02.01.2020", "01.01.2020", end)]
        write_file(self.path("dorvik.csv"), journal_bytes(rows))
        program = self.start("dorvik")
        program.click("CmdZagruz")
        program.focus(program.window)
        SESSION.key("ctrl+g")
        summary = program.wait_for_window("Сводка — " + DORVIK_CAPTION)
        # the bar is drawn once the count has ended
        x, y = wd.wait_until(lambda: biggest_patch(SESSION.pixels(summary), NEAR_BAR), 15.0,
                             "this month's bar")
        SESSION.xdotool("mousemove", "--window", summary, str(x), str(y), "click", "1")
        search = program.wait_for_window("Найти во всех годах")
        program.focus(search)
        # exactly the two rows whose contracts end this month, at their dates
        listed = program.copy_with("ctrl+a", "ctrl+c")
        self.assertEqual(listed, f"текущий год (в окне)\t1\tОкончание дог.\t{end}\n"
                                 f"текущий год (в окне)\t3\tПролонгация\t{end}\n")
        # the first opens as a search result does: the entry box shows it
        SESSION.key("Home", "Return")
        program.focus(program.window)
        program.click("TxtVvod")
        self.assertEqual(program.copy_focused_line(), end)
        # Escape closes both windows, which stand over the main one
        for window in (search, summary):
            program.focus(window)
            SESSION.key("Escape")
            program.wait_window_gone(window)
        self.assertEqual(read_file(self.path("dorvik.csv")), journal_bytes(rows))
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

    def test_cyrillic_block_from_another_program_pastes_and_copies_back(self):
        # another program serves the clipboard as X11 text; the pasted block
        # becomes the selection, and copying it gives the same characters back
        block = "Ёлка\t«Север», №5\r\nъ\t€\r\n"
        SESSION.set_clipboard(block)
        dorvik = self.start("dorvik")
        dorvik.click_cell(1, 70)
        dorvik.focus(dorvik.window)
        SESSION.key("ctrl+v")
        # the paste done before the clipboard takes anything else
        wd.wait_until(lambda: dorvik.window_title().endswith(" *"), wd.PATIENCE, "the paste")
        self.assertEqual(dorvik.copy_with("ctrl+c"), block)
        self.click_and_wait_for_save(dorvik, "CmdSave", self.path("dorvik.csv"))
        expected = [["", "Ёлка", "«Север», №5"] + [""] * 11, ["", "ъ", "€"] + [""] * 11]
        self.assertEqual(read_file(self.path("dorvik.csv")), journal_bytes(expected))
        self.quit(dorvik)


def main():
    global ARGS, SESSION
    parser = argparse.ArgumentParser()
    parser.add_argument("--kvelta", required=True)
    parser.add_argument("--dorvik", required=True)
    parser.add_argument("--source", required=True)
    # the programs were built with the summary's charts
    parser.add_argument("--charts", action="store_true")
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

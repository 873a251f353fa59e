"""Drives the built programs from outside, as a user would: a private Xvfb
display, real X input through the XTEST extension (xdotool), the windows found
with xdotool and xwininfo. Nothing here reaches into a program.

Every wait is bounded and waits on a condition (a window shown, a file
renamed, a process ended); every process started here is ended by its own id.
"""

import os
import re
import select
import shutil
import signal
import struct
import subprocess
import time

TWIPS_PER_PIXEL = 15
# How long any wait here lasts before it fails, in seconds. Generous, since a
# loaded machine may take seconds to start a program or show a window; every
# wait ends as soon as its condition holds.
PATIENCE = 120.0
TOOLS = ("Xvfb", "xdotool", "xwininfo", "setxkbmap", "xclip")


class DriverError(RuntimeError):
    pass


def missing_tools():
    return [t for t in TOOLS if shutil.which(t) is None]


def wait_until(condition, timeout, what):
    """Polls condition until it returns a true value, which is returned;
    raises DriverError after timeout seconds."""
    deadline = time.monotonic() + timeout
    pause = 0.0005
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise DriverError(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(pause)
        pause = min(pause * 2, 0.01)


def twips_to_pixels(twips):
    # the programs' own rounding: half away from zero
    return (twips + TWIPS_PER_PIXEL // 2) // TWIPS_PER_PIXEL


def end_process(proc, timeout=PATIENCE):
    """Ends proc by its own id: asks first, then kills."""
    if proc.poll() is not None:
        return
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(timeout)


class Layout:
    """A window's control table, read from the program's source: name ->
    (left, top, width, height) in twips."""

    ROW = re.compile(
        r'\{"(\w+)",\s*K::\w+,\s*C::\w+,\s*"[^"]*",\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+),\s*\d+\}')

    def __init__(self, source_file):
        with open(source_file, encoding="utf-8") as f:
            text = f.read()
        self.controls = {m.group(1): tuple(int(m.group(i)) for i in range(2, 6))
                         for m in self.ROW.finditer(text)}
        if not self.controls:
            raise DriverError(f"no control table in {source_file}")

    def centre(self, name):
        left, top, width, height = self.controls[name]
        return (twips_to_pixels(left + width // 2), twips_to_pixels(top + height // 2))

    def corner(self, name):
        left, top, _, _ = self.controls[name]
        return (twips_to_pixels(left), twips_to_pixels(top))


def read_xwd(data):
    """Width, height and rows of (r, g, b) of an XWD image of 24 or 32 bits
    a pixel in the TrueColor visual Xvfb has."""
    header = struct.unpack(">25I", data[:100])
    (header_size, _, _, _, width, height, _, byte_order, _, _, _, bits_per_pixel,
     bytes_per_line, _, red_mask, green_mask, blue_mask, _, _, ncolors) = header[:20]
    if bits_per_pixel not in (24, 32):
        raise DriverError(f"xwd: {bits_per_pixel} bits a pixel")
    start = header_size + 12 * ncolors
    step = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"

    def channel(value, mask):
        shift = (mask & -mask).bit_length() - 1
        return (value & mask) >> shift

    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * step]
        row = []
        for x in range(width):
            value = int.from_bytes(line[x * step:(x + 1) * step], order)
            row.append((channel(value, red_mask), channel(value, green_mask),
                        channel(value, blue_mask)))
        rows.append(row)
    return width, height, rows


class XSession:
    """A private Xvfb display with a us,ru keyboard map."""

    def __init__(self, timeout=PATIENCE):
        self.timeout = timeout
        self.server = None
        self.display = None
        self.clipboard_servers = []

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.close()

    def start(self):
        read_end, write_end = os.pipe()
        try:
            # -displayfd picks a free display and writes its number once the
            # server accepts clients
            self.server = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            # the server writes the number and then a line end; closing the
            # pipe before the line end has been read would make it fail
            received = b""
            deadline = time.monotonic() + self.timeout
            while not received.endswith(b"\n"):
                left = deadline - time.monotonic()
                ready, _, _ = select.select([read_end], [], [], max(left, 0))
                chunk = os.read(read_end, 64) if ready else b""
                if not chunk:
                    break
                received += chunk
            number = received.decode().strip()
        finally:
            os.close(read_end)
        if not number.isdigit():
            self.close()
            raise DriverError("Xvfb did not start")
        self.display = ":" + number
        self.use_layout("us,ru")

    def close(self):
        for proc in self.clipboard_servers:
            end_process(proc)
        self.clipboard_servers = []
        if self.server is not None:
            end_process(self.server)
            self.server = None

    def env(self):
        return {"DISPLAY": self.display, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                "LANG": "C.UTF-8"}

    def run(self, *args, check=True):
        done = subprocess.run(list(args), env=self.env(), capture_output=True,
                              timeout=self.timeout)
        if check and done.returncode != 0:
            raise DriverError(f"{' '.join(args)}: {done.stderr.decode(errors='replace')}")
        return done.stdout.decode(errors="replace")

    def xdotool(self, *args, check=True):
        return self.run("xdotool", *args, check=check)

    def use_layout(self, layouts):
        # now and then the server refuses a new keyboard description ("Error
        # loading new keyboard description") while it is busy: asked again
        # until it takes it
        def taken():
            done = subprocess.run(["setxkbmap", "-layout", layouts], env=self.env(),
                                  capture_output=True, timeout=self.timeout)
            return done.returncode == 0
        wait_until(taken, PATIENCE, f"the keyboard layout {layouts}")
        self.layout = layouts

    def type_text(self, text):
        """Types text on the focused window. Cyrillic letters and "№" are
        typed with ru as the first layout, the rest with us: xdotool then finds
        every character in the first group and never has to remap a key."""
        for cyrillic, piece in re.findall(r"([\u0400-\u04FF№]+)|([^\u0400-\u04FF№]+)", text):
            chunk = cyrillic or piece
            wanted = "ru,us" if cyrillic else "us,ru"
            if self.layout != wanted:
                self.use_layout(wanted)
            self.xdotool("type", "--delay", "2", chunk)
        if self.layout != "us,ru":
            self.use_layout("us,ru")

    def key(self, *keys):
        self.xdotool("key", *keys)

    def window_name(self, window):
        return self.xdotool("getwindowname", window, check=False).rstrip("\n")

    def visible_windows(self, pid):
        out = self.xdotool("search", "--onlyvisible", "--pid", str(pid), check=False)
        return out.split()

    def focused_window(self):
        return self.xdotool("getwindowfocus", "-f", check=False).strip()

    def pixels(self, window):
        """The window's pixels as (width, height, rows of (r, g, b)), read with
        xwd."""
        done = subprocess.run(["xwd", "-silent", "-id", str(window)], env=self.env(),
                              capture_output=True, timeout=self.timeout)
        if done.returncode != 0:
            raise DriverError("xwd: " + done.stderr.decode(errors="replace"))
        return read_xwd(done.stdout)

    def clipboard(self):
        return self.run("xclip", "-o", "-selection", "clipboard", check=False)

    def set_clipboard(self, text):
        """Puts text on the clipboard; xclip keeps serving it until another
        program takes the clipboard."""
        proc = subprocess.Popen(["xclip", "-i", "-selection", "clipboard", "-quiet"],
                                env=self.env(), stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.clipboard_servers.append(proc)
        proc.stdin.write(text.encode())
        proc.stdin.close()
        wait_until(lambda: self.clipboard() == text, PATIENCE, "the clipboard to take the text")


class Program:
    """One run of a built program, from its own folder (the program keeps its
    journal beside itself)."""

    # how long a program may take to answer a copy: a while longer for one
    # whose files lie on a share
    copy_timeout = PATIENCE

    def __init__(self, session, binary, folder, layout, caption):
        self.session = session
        self.layout = layout
        self.caption = caption
        self.folder = folder
        self.binary = os.path.join(folder, os.path.basename(binary))
        if os.path.abspath(binary) != os.path.abspath(self.binary):
            shutil.copy2(binary, self.binary)
        self.proc = None
        self.window = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.end()

    @property
    def pid(self):
        return self.proc.pid

    def start(self, timeout=PATIENCE, extra_env=None):
        # nothing but what a desktop session gives every program, and what a
        # test asks for
        env = self.session.env()
        env["XDG_RUNTIME_DIR"] = self.runtime_dir()
        env.update(extra_env or {})
        self.proc = subprocess.Popen([self.binary], cwd="/", env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.window = self.wait_for_window(self.caption, timeout)
        # key presses go to the window under the pointer unless a window has
        # the input focus: keep the pointer on the journal window
        self.session.xdotool("mousemove", "--window", self.window, "1", "1")

    def runtime_dir(self):
        path = os.path.join(self.folder, ".runtime")
        os.makedirs(path, mode=0o700, exist_ok=True)
        return path

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def windows_named(self, title):
        return [w for w in self.session.visible_windows(self.pid)
                if self.session.window_name(w) == title]

    def wait_for_window(self, title, timeout=PATIENCE):
        """The id of a shown window of this program with that title."""

        def shown():
            if not self.alive():
                raise DriverError(f"{self.binary} ended ({self.proc.returncode}) "
                                  f"before showing {title!r}")
            found = [w for w in self.windows_named(title) if w != self.window]
            return found[0] if found else None

        return wait_until(shown, timeout, f"the window {title!r}")

    def wait_window_gone(self, window, timeout=PATIENCE):
        wait_until(lambda: window not in self.session.visible_windows(self.pid), timeout,
                   f"window {window} to close")

    def focus(self, window):
        self.session.xdotool("windowfocus", window)
        wait_until(lambda: self.session.focused_window() == window, PATIENCE,
                   f"the input focus on window {window}")

    def click_at(self, x, y, button=1):
        self.session.xdotool("mousemove", "--window", self.window, str(x), str(y),
                             "click", str(button))

    def click(self, control):
        self.click_at(*self.layout.centre(control))

    def grid_point(self, row, x):
        """A point x pixels right of the grid's left edge, in grid row row
        (0 is the header row)."""
        left, top = self.layout.corner("MSFGAZ")
        header = twips_to_pixels(300)
        data_row = twips_to_pixels(240)
        y = top + 1 + header // 2 if row == 0 else top + 1 + header + (row - 1) * data_row + \
            data_row // 2
        return (left + 1 + x, y)

    def click_cell(self, row, x=10):
        self.click_at(*self.grid_point(row, x))

    def type_into_focused_line(self, text, expected=None):
        """Empties the focused line edit and types text into it, until the
        line reads expected (text unless given). A key typed right after a
        change of keyboard map now and then reaches the program before it has
        taken the new map, the more often the busier the machine; the line's
        text, copied out, shows it."""
        expected = text if expected is None else expected
        seen = []

        def typed():
            self.session.key("ctrl+a", "BackSpace")
            self.session.type_text(text)
            seen.append(self.copy_focused_line())
            return seen[-1] == expected

        try:
            wait_until(typed, PATIENCE, f"the line to read {expected!r}")
        except DriverError:
            raise DriverError(f"typed {text!r}, the line reads {seen[-1]!r}")

    def copy_focused_line(self):
        return self.copy_with("ctrl+a", "ctrl+c")

    def copy_with(self, *keys):
        """Presses keys that copy a text and gives what they put on the
        clipboard."""
        marker = "nothing copied yet"
        self.session.set_clipboard(marker)
        self.session.key(*keys)
        copied = lambda: (lambda t: t if t != marker else None)(self.session.clipboard())
        return wait_until(copied, self.copy_timeout, "the copied text on the clipboard")

    def type_into_entry(self, text, expected=None):
        """Clicks into the entry box, empties it and types text."""
        self.click("TxtVvod")
        self.focus(self.window)
        self.type_into_focused_line(text, expected)

    def answer_input_box(self, title, text):
        box = self.wait_for_window(title)
        self.focus(box)
        self.type_into_focused_line(text)
        self.session.key("Return")
        self.wait_window_gone(box)

    def read_message_box(self, title, key="Return"):
        """Waits for a message box, copies its text, closes it with key
        (Return, or Escape for the last button of a question; a tuple for
        several keys in turn) and gives the text."""
        box = self.wait_for_window(title)
        self.focus(box)
        text = self.copy_with("ctrl+c")
        self.session.key(*(key if isinstance(key, tuple) else (key,)))
        self.wait_window_gone(box)
        return text

    def window_title(self):
        return self.session.window_name(self.window)

    def quit(self, timeout=PATIENCE):
        """Presses "Выход" and waits for the program to end; its exit code."""
        self.click("CmdProd")
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise DriverError(f"{self.binary} did not end after Выход")

    def kill(self, sig):
        """Sends sig to the program and waits for it to end; its exit status
        as subprocess gives it (minus the signal when the signal ended it)."""
        self.proc.send_signal(sig)
        return self.proc.wait(PATIENCE)

    def end(self):
        if self.proc is not None:
            end_process(self.proc)
            if self.proc.stderr:
                self.proc.stderr.close()

    def cpu_seconds(self):
        """User and system time the program has used so far."""
        with open(f"/proc/{self.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def peak_memory_kb(self):
        """VmHWM of the running program, kB."""
        with open(f"/proc/{self.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        raise DriverError("no VmHWM")


def file_identity(path):
    try:
        st = os.stat(path)
    except FileNotFoundError:
        return None
    return (st.st_ino, st.st_dev, st.st_mtime_ns, st.st_size)


def wait_for_replacement(path, before, timeout=PATIENCE):
    """Waits until the file at path is another than before (a save renames a
    new file over the journal)."""
    wait_until(lambda: (file_identity(path) or before) != before, timeout,
               f"{path} to be replaced")

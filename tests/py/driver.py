"""Python side of the window driver (tests/tools/driver): one driver.exe per
test, run in the test's Wine prefix, serving every window query of the test.

    with Driver(wine) as d:
        main = d.wait_window(MAIN_CLASS)
        d.command(main, ids.CMD_CONNECT)
        box = d.msgbox(timeout=20)
"""
import functools
import os
import queue
import re
import subprocess
import threading
import time
from urllib.parse import quote, unquote

import harness

DRIVER_EXE = os.path.join(harness.TESTBIN, "driver.exe")

IDOK, IDCANCEL, IDYES, IDNO = 1, 2, 6, 7
WM_COMMAND = 0x0111


class DriverError(Exception):
    pass


def enc(text):
    """A text as one blank-free token of the driver's protocol."""
    text = str(text)
    if text == "":
        return "%00"
    return quote(text, safe="", encoding="latin-1", errors="replace")


def dec(token):
    return unquote(token, encoding="latin-1").replace("\x00", "")


def _hwnd(value):
    return value if isinstance(value, str) else "0x%x" % value


class Window:
    """One top-level window as `list` reports it."""

    def __init__(self, field):
        h, cls, title, visible, pid = field.split(",")
        self.hwnd = int(h, 0)
        self.cls = dec(cls)
        self.title = dec(title)
        self.visible = visible == "1"
        self.pid = int(pid)

    def __repr__(self):
        return "<%#x %s %r%s>" % (self.hwnd, self.cls, self.title, "" if self.visible else " hidden")


class Child:
    def __init__(self, field):
        i, cls, text, visible, enabled = field.split(",")
        self.id = int(i)
        self.cls = dec(cls)
        self.text = dec(text)
        self.visible = visible == "1"
        self.enabled = enabled == "1"

    def __repr__(self):
        return "<%d %s %r>" % (self.id, self.cls, self.text)


class Driver:
    def __init__(self, wine, start_timeout=60):
        self.proc = subprocess.Popen(["wine", DRIVER_EXE], env=wine.env(),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self._lines = queue.Queue()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self._stderr = threading.Thread(target=self._drain, daemon=True)
        self._stderr.start()
        first = self._answer(start_timeout, "start")
        if first != "ok ready":
            raise DriverError("driver did not start: %r" % first)

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode("latin-1").rstrip("\r\n")
            if line.startswith("@@ "):
                self._lines.put(line[3:])
        self._lines.put(None)

    def _drain(self):
        for _ in self.proc.stderr:
            pass

    def _answer(self, timeout, what):
        try:
            line = self._lines.get(timeout=timeout)
        except queue.Empty:
            raise DriverError("no answer to %r within %ss" % (what, timeout))
        if line is None:
            raise DriverError("driver ended during %r" % what)
        return line

    def call(self, *words, timeout=None):
        """Sends one command; returns the answer's words after "ok", or None
        for "timeout". `timeout` bounds the wait for the answer (seconds)."""
        line = " ".join(str(w) for w in words)
        self.proc.stdin.write((line + "\n").encode("latin-1"))
        self.proc.stdin.flush()
        answer = self._answer(timeout if timeout is not None else 60, line)
        if answer == "timeout":
            return None
        if answer.startswith("err"):
            raise DriverError("%s: %s" % (line, answer))
        return answer.split(" ")[1:]

    def close(self):
        if self.proc.poll() is None:
            try:
                self.call("quit", timeout=10)
            except (DriverError, OSError):
                pass
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # ------------------------------------------------------------ windows
    def list(self):
        return [Window(f) for f in self.call("list")]

    def wait_window(self, cls="*", title="*", timeout=30, visible=False):
        """Handle of the first top-level window of another process with this
        class (exact, or "*") and title substring (or "*"); None on timeout."""
        r = self.call("wait-window", enc(cls), enc(title), int(timeout * 1000),
                      "1" if visible else "0", timeout=timeout + 30)
        return int(r[0], 0) if r is not None else None

    def find_dialog_with_control(self, control_id, timeout=30):
        r = self.call("find-dialog-with-control", control_id, int(timeout * 1000), timeout=timeout + 30)
        return int(r[0], 0) if r is not None else None

    def wait_gone(self, hwnd, timeout=30):
        return self.call("wait-gone", _hwnd(hwnd), int(timeout * 1000), timeout=timeout + 30) is not None

    def wait_visible(self, hwnd, visible=True, timeout=30):
        return self.call("wait-visible", _hwnd(hwnd), "1" if visible else "0", int(timeout * 1000),
                         timeout=timeout + 30) is not None

    def exists(self, hwnd):
        return self.call("exists", _hwnd(hwnd))[0] == "1"

    def owner(self, hwnd):
        return int(self.call("owner", _hwnd(hwnd))[0], 0)

    def children(self, hwnd):
        return [Child(f) for f in self.call("children", _hwnd(hwnd))]

    # ----------------------------------------------------------- controls
    def _target(self, hwnd, control_id):
        return [_hwnd(hwnd)] + ([] if control_id is None else [control_id])

    def text(self, hwnd, control_id=None):
        return dec(self.call("text", *self._target(hwnd, control_id))[0])

    def rect(self, hwnd, control_id=None):
        """(left, top, right, bottom) of the window in screen coordinates."""
        return tuple(int(v) for v in self.call("rect", *self._target(hwnd, control_id)))

    def control_class(self, hwnd, control_id=None):
        return dec(self.call("class", *self._target(hwnd, control_id))[0])

    def enabled(self, hwnd, control_id=None):
        return self.call("enabled", *self._target(hwnd, control_id))[0] == "1"

    def visible(self, hwnd, control_id=None):
        return self.call("visible", *self._target(hwnd, control_id))[0] == "1"

    def checked(self, hwnd, control_id):
        return int(self.call("checked", _hwnd(hwnd), control_id)[0])

    def set_check(self, hwnd, control_id, value):
        self.call("set-check", _hwnd(hwnd), control_id, int(value))

    def set_text(self, hwnd, control_id, text):
        self.call("set-text", _hwnd(hwnd), control_id, enc(text))

    def click(self, hwnd, control_id):
        """The button clicks itself (BM_CLICK): auto check boxes toggle."""
        self.call("click", _hwnd(hwnd), control_id)

    def notify(self, hwnd, control_id):
        """WM_COMMAND BN_CLICKED from the control to the dialog, posted."""
        self.call("notify", _hwnd(hwnd), control_id)

    def command(self, hwnd, command_id):
        """A menu command: WM_COMMAND with the bare id, posted."""
        self.call("command", _hwnd(hwnd), command_id)

    def sysclose(self, hwnd):
        self.call("sysclose", _hwnd(hwnd))

    def close_window(self, hwnd):
        self.call("close", _hwnd(hwnd))

    def key(self, hwnd, vk, alt=False):
        self.call("key", _hwnd(hwnd), vk, *(["alt"] if alt else []))

    def ctrl_key(self, hwnd, vk):
        """The key with Ctrl held, sent: handled when this returns."""
        self.call("ctrl-key", _hwnd(hwnd), vk)

    def combo_items(self, hwnd, control_id):
        r = self.call("combo-items", _hwnd(hwnd), control_id)
        return [dec(t) for t in r[1:1 + int(r[0])]]

    def combo_select(self, hwnd, control_id, index):
        return int(self.call("combo-select", _hwnd(hwnd), control_id, index)[0])

    def combo_selected(self, hwnd, control_id):
        return int(self.call("combo-selected", _hwnd(hwnd), control_id)[0])

    def post(self, hwnd, msg, wparam=0, lparam=0):
        self.call("post", _hwnd(hwnd), msg, wparam, lparam)

    def send(self, hwnd, msg, wparam=0, lparam=0):
        return int(self.call("send", _hwnd(hwnd), msg, wparam, lparam)[0])

    def clipboard(self):
        """The clipboard's text ("" when it holds none)."""
        token = self.call("clipboard")[0]
        return "" if token == "%00" else dec(token)

    def clipboard_empty(self):
        self.call("clipboard-empty")

    # ------------------------------------------------------- message boxes
    def msgbox(self, timeout=30):
        """(hwnd, caption, text) of a message box not answered yet, or None."""
        r = self.call("msgbox", int(timeout * 1000), timeout=timeout + 30)
        if r is None:
            return None
        return int(r[0], 0), dec(r[1]), dec(r[2])

    def msgbox_answer(self, hwnd, button="IDOK"):
        self.call("msgbox-answer", _hwnd(hwnd), button)

    # ------------------------------------------------------- common dialog
    def choose_file(self, path, timeout=30):
        """Answers the open-file dialog: puts `path` into its file name field
        and presses OK. Returns the dialog's handle, or None if none came."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            for w in self.list():
                if w.cls == "#32770" and w.visible:
                    ids = {c.id for c in self.children(w.hwnd)}
                    # The file name field: a combo box in the newer dialog, an edit field in the old.
                    names = system_ids()
                    field = next((names[n] for n in ("cmb13", "edt1") if names[n] in ids), None)
                    if field is not None:
                        self.set_text(w.hwnd, field, path)
                        self.notify(w.hwnd, IDOK)
                        return w.hwnd
            time.sleep(0.1)
        return None


def wait_exit(proc, timeout=60):
    """Exit code of a started program, or None if it is still running."""
    try:
        return proc.wait(timeout)
    except subprocess.TimeoutExpired:
        return None


# ------------------------------------------------------------ test helpers
_RC = os.path.join(harness.ROOT, "resources", "langftp.rc")
_IDS = os.path.join(harness.ROOT, "resources", "ids.h")
_STARTUP = os.path.join(harness.ROOT, "app", "startup.h")


class ResourceIds(dict):
    """The named identifiers of resources/ids.h, as attributes too:
    ids.CMD_EXIT is the number the program's menu uses, read from the one
    header rather than retyped."""

    def __getattr__(self, name):
        try:
            return self[name]
        except KeyError:
            raise AttributeError("%s is not defined in resources/ids.h" % name)


def read_ids(path=_IDS):
    """Every `#define NAME VALUE` of the header whose value is a number
    (decimal or 0x hex) or a string."""
    define = re.compile(r'^\s*#define\s+([A-Za-z_]\w*)\s+(0[xX][0-9A-Fa-f]+|\d+|"[^"]*")')
    out = ResourceIds()
    with open(path, encoding="latin-1") as f:
        for line in f:
            m = define.match(line)
            if m:
                value = m.group(2)
                out[m.group(1)] = value[1:-1] if value.startswith('"') else int(value, 0)
    return out


ids = read_ids()
# The main window's class, as start-up registers it.
MAIN_CLASS = read_ids(_STARTUP)["MAIN_WINDOW_CLASS"]


def header_constant(relative_path, name):
    """The number an enumerator `name = N` of a product header gives (for
    constants kept beside their code rather than in ids.h)."""
    with open(os.path.join(harness.ROOT, relative_path), encoding="latin-1") as f:
        m = re.search(r"\b%s\s*=\s*(\d+)" % re.escape(name), f.read())
    if not m:
        raise KeyError("%s in %s" % (name, relative_path))
    return int(m.group(1))


@functools.lru_cache(maxsize=1)
def system_ids():
    """The numeric #defines of the platform's own headers (windows.h and
    dlgs.h, the common dialogs' control ids), as the cross compiler sees them."""
    out = subprocess.run(["i686-w64-mingw32-gcc", "-E", "-dM", "-x", "c", "-"],
                         input="#include <windows.h>\n#include <dlgs.h>\n", text=True,
                         stdout=subprocess.PIPE, check=True).stdout
    define = re.compile(r"^#define\s+(\w+)\s+(0[xX][0-9A-Fa-f]+|\d+)\s*$")
    return {m.group(1): int(m.group(2), 0) for m in map(define.match, out.splitlines()) if m}


def catalogue(name):
    """Text of a message of the resource library, by its name in ids.h
    (e.g. "IDS_BAD_SWITCH"), as the resource script gives it."""
    with open(_RC, encoding="latin-1") as f:
        for line in f:
            m = re.match(r'\s*%s\s+"((?:[^"]|"")*)"' % re.escape(name), line)
            if m:
                return m.group(1).replace('""', '"')
    raise KeyError(name)


def write_settings(wine, host, user="tester", password="secret", **keys):
    """jobcomm.ini for the program: the server account plus any other keys
    (Log=1, Queue=0, ...)."""
    values = {"Host": host, "User": user, "Password": password}
    # Runs that are not about reconnecting fail at their first cut, as they
    # always did: their tests wait for that failure, not for three retries.
    values["FtpRetries"] = "0"
    values.update({k: str(v) for k, v in keys.items()})
    wine.write_ini("jobcomm.ini", "[VARNEL]\n" + "".join("%s=%s\n" % kv for kv in values.items()))


def read_log(program_dir):
    """The program's log file beside it ("" when absent)."""
    p = os.path.join(program_dir, "varnel.log")
    if not os.path.exists(p):
        return ""
    with open(p, encoding="latin-1") as f:
        return f.read()

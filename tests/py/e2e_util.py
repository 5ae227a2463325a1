"""Shared pieces of the end-to-end fault, bad-input and secrets tests: the
program folder, local files, and a failed batch run driven to its end."""
import os
import time

import harness
from driver import MAIN_CLASS, Driver, catalogue, ids, read_log, wait_exit

CMD_EXIT, CMD_RUN_AGAIN = ids.CMD_EXIT, ids.CMD_RUN_AGAIN
IDC_STATUS_LINE, IDC_PROGRESS_LINE, IDC_STATUS_THIRD = ids.IDC_STATUS_LINE, ids.IDC_PROGRESS_LINE, ids.IDC_STATUS_THIRD


def text_of(name, *args):
    """A catalogue text with its arguments put in (printf style)."""
    fmt = catalogue(name)
    return fmt % args if args else fmt


def prefix_of(name):
    """The fixed part of a catalogue format before its first argument."""
    return catalogue(name).split("%")[0]


class Outcome:
    """What a batch run left: boxes, status lines seen, exit code, log."""

    def __init__(self):
        self.boxes = []          # (caption, text) in the order they came
        self.status_lines = []   # status-window lines read while a box was up
        self.logs_at_boxes = []  # the log as it stood while each box was up
        self.box_times = []      # when each box was seen (time.time())
        self.exit_code = None
        self.log = ""
        self.main_shown = False

    def box_texts(self):
        return [t for _, t in self.boxes]


def run_batch(wine, exe, args, directory, timeout=180, expect_failure=True,
              dll_overrides=None, extra_env=None, watch=None):
    """Runs the program with a command line. A failed run shows error boxes
    and then its window: every box is answered (its text kept, and the status
    window's lines read while it is up), then the program is ended by Exit.
    `watch(d)` is called repeatedly while the run goes on (for reading
    windows). Returns an Outcome; never waits beyond `timeout`."""
    out = Outcome()
    deadline = time.time() + timeout
    with Driver(wine) as d:
        proc = wine.start(exe, args, dll_overrides=dll_overrides, extra_env=extra_env)
        main = None
        while time.time() < deadline:
            if proc.poll() is not None:
                break
            if watch:
                watch(d)
            box = d.msgbox(timeout=0.5)
            if box:
                hwnd, caption, text = box
                out.boxes.append((caption, text))
                out.box_times.append(time.time())
                out.logs_at_boxes.append(read_log(directory))
                status = d.find_dialog_with_control(IDC_STATUS_LINE, timeout=0)
                if status:
                    try:
                        out.status_lines.append(d.text(status, IDC_STATUS_LINE))
                    except Exception:
                        pass
                d.msgbox_answer(hwnd)
                continue
            if main is None:
                main = d.wait_window(MAIN_CLASS, timeout=0.2)
            if main and d.exists(main) and d.visible(main):
                # The window is shown after a failure: no box may follow.
                out.main_shown = True
                late = d.msgbox(timeout=1)
                if late:
                    out.boxes.append((late[1], late[2]))
                    d.msgbox_answer(late[0])
                    continue
                break
        if proc.poll() is None and out.main_shown:
            # A failed run waits for the user; Exit ends it with 0.
            assert wait_exit(proc, 1) is None, "a failed run must keep the program open"
            out.exit_code = None
            d.command(main, CMD_EXIT)
            code = wait_exit(proc, 60)
            assert code == 0, "Exit after a failed run: exit code %r" % code
            out.exit_code = "failed-run"
        elif proc.poll() is None:
            proc.kill()
            proc.wait()
            raise AssertionError("the run neither ended nor showed its window within %ss; boxes %r"
                                 % (timeout, out.boxes))
        else:
            out.exit_code = proc.returncode
    out.log = read_log(directory)
    return out


def assert_failed_cleanly(out, *expected):
    """A run that failed: the window was shown, it kept running until Exit,
    and the last box shows one of the expected texts (prefixes)."""
    assert out.exit_code == "failed-run", "the run ended with %r, boxes %r" % (out.exit_code, out.boxes)
    assert out.boxes, "no error box"
    last = out.boxes[-1][1]
    if expected:
        assert any(last.startswith(e) for e in expected), "last box %r, expected %r" % (last, expected)
    ok = catalogue("IDS_TRANSFER_OK")
    assert ok not in out.status_lines, "success shown on the status line: %r" % out.status_lines


def install(tmp_path, **kw):
    directory = str(tmp_path / "Program Files" / "Varnel FTP")
    exe = harness.install_program(directory, **kw)
    return exe, directory


def make_file(tmp_path, name, content=None, folder="out"):
    d = tmp_path / folder
    d.mkdir(exist_ok=True)
    p = d / name
    p.write_bytes(content if content is not None else (name * 700).encode())
    return str(p)


def final_stores(commands, whole_paths=False):
    """Base names of the STOR commands in `commands`, in their order, each
    under the name it ended with: a send goes up under a temporary name
    ("a.txt.part") and is renamed to its own (RNFR, RNTO) on the same
    session; one never renamed keeps its temporary name. With
    `whole_paths`, the arguments as the server logged them."""
    names = []
    pending = {}            # (session, temporary base name) -> index in names
    renaming = {}           # session -> base name of its last RNFR
    for c in commands:
        session, base = c.get("session"), os.path.basename(c["arg"])
        if c["cmd"] == "STOR":
            pending[(session, base)] = len(names)
            names.append(c["arg"] if whole_paths else base)
        elif c["cmd"] == "RNFR":
            renaming[session] = base
        elif c["cmd"] == "RNTO" and c.get("reply", "2").startswith("2"):
            index = pending.pop((session, renaming.pop(session, None)), None)
            if index is not None:
                names[index] = c["arg"] if whole_paths else base
    return names


def stored(ftp):
    """Base names of the STOR commands the server saw, as final_stores gives
    them. The job counter goes up under a name of its own
    ("latest.num.<job directory>") before it is renamed over "latest.num":
    that upload counts as "latest.num"."""
    names = final_stores(ftp.commands())
    return ["latest.num" if n.startswith("latest.num.") else n for n in names]


def count(ftp, cmd):
    return ftp.command_names().count(cmd)


def lock_left(ftp):
    return [p for p in ftp.tree() if p.rstrip("/").endswith("lock.lck")]

"""Batch and interactive runs of the whole program against a real FTP server."""
import os
import time

import pytest

import harness
from conftest import wait_until
from driver import MAIN_CLASS, Driver, catalogue, ids, read_log, wait_exit, write_settings
from e2e_util import final_stores

CMD_SEND_FILE, CMD_SEND_LIST, CMD_CONNECT, CMD_DISCONNECT = (
    ids.CMD_SEND_FILE, ids.CMD_SEND_LIST, ids.CMD_CONNECT, ids.CMD_DISCONNECT)
CMD_EXIT, CMD_RUN_AGAIN, CMD_CSD_FILE, CMD_CSD_LIST, CMD_VIEW_LOG = (
    ids.CMD_EXIT, ids.CMD_RUN_AGAIN, ids.CMD_CONNECT_SEND_FILE, ids.CMD_CONNECT_SEND_LIST, ids.CMD_VIEW_LOG)
IDC_STATUS_LINE = ids.IDC_STATUS_LINE


@pytest.fixture
def files(tmp_path):
    """Local files to send: name -> Unix path; written on demand."""
    folder = tmp_path / "out"
    folder.mkdir()

    def make(name, content=None):
        p = folder / name
        p.write_bytes(content if content is not None else (name * 700).encode())
        return str(p)
    return make


def count(ftp, cmd):
    return ftp.command_names().count(cmd)


def sessions(ftp):
    """Number of connections the server has seen."""
    return len({c["session"] for c in ftp.commands()})


def closings(directory):
    """Sessions the program closed, by its log (WinINet under Wine closes the
    connection without a QUIT)."""
    return read_log(directory).count(catalogue("IDS_CLOSING_FTP"))


def is_counter(name):
    """The job counter, or the temporary name it goes up under before the
    rename over it."""
    return name == "latest.num" or name.startswith("latest.num.")


def stored_names(ftp):
    return [n for n in final_stores(ftp.commands()) if not is_counter(n)]


def remote_files(ftp):
    return {os.path.basename(p): p for p in ftp.tree() if not p.endswith("/")}


def status_open(d):
    return d.find_dialog_with_control(IDC_STATUS_LINE, timeout=0) is not None


def wait_done(d, seen, n, timeout=60):
    """`seen()` has reached `n` and the operation around it is over."""
    assert wait_until(lambda: seen() >= n and not status_open(d), timeout), seen()


def main_window(d, timeout=60):
    hwnd = d.wait_window(MAIN_CLASS, timeout=timeout)
    assert hwnd, "no main window"
    return hwnd


def answer_box(d, timeout=60):
    box = d.msgbox(timeout=timeout)
    assert box, "no message box"
    d.msgbox_answer(box[0])
    return box


def test_list_file_sends_every_file_over_one_connection(wine, program, ftp, files, tmp_path):
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    names = ["one.txt", "two.txt", "three.txt"]
    paths = [files(n) for n in names]
    listing = tmp_path / "jobs.lst"
    listing.write_text("".join(harness.win_path(p) + "\r\n" for p in paths))
    # Slow uploads, so the hidden window can be watched during the run.
    ftp.set_faults({"delay": [{"cmd": "STOR", "seconds": 0.5}]})
    with Driver(wine) as d:
        proc = wine.start(exe, [harness.win_path(str(listing))])
        main = main_window(d)
        while proc.poll() is None:
            if d.exists(main):
                assert not d.visible(main), "the main window was shown during a batch run"
            time.sleep(0.1)
        assert wait_exit(proc, 60) == 1
    assert count(ftp, "USER") == 1 and sessions(ftp) == 1 and closings(directory) == 1
    got = remote_files(ftp)
    for name, path in zip(names, paths):
        assert name in got, ftp.tree()
        with open(ftp.path(got[name]), "rb") as f, open(path, "rb") as g:
            assert f.read() == g.read()
    log = read_log(directory)
    assert catalogue("IDS_COMMAND_RUN").replace("%s", "") in log


def test_send_and_receive_share_one_session(wine, program, ftp, files, tmp_path):
    exe, directory = program
    write_settings(wine, ftp.host, Queue=0, FtpLock=0, Log=1)
    sent = files("a.txt")
    with open(ftp.path("b.txt"), "wb") as f:
        f.write(b"remote content\r\n" * 200)
    received = tmp_path / "in" / "b.txt"
    received.parent.mkdir()
    with Driver(wine):
        proc = wine.start(exe, ["-S", "out\\a.txt", "-R", "in\\b.txt"], cwd=str(tmp_path))
        assert wait_exit(proc, 120) == 1
    assert count(ftp, "USER") == 1 and sessions(ftp) == 1 and closings(directory) == 1
    assert count(ftp, "STOR") == 1 and count(ftp, "RETR") == 1
    assert received.read_bytes() == b"remote content\r\n" * 200


def test_missing_second_word_moves_nothing_and_run_again_sends_the_whole_job(wine, program, ftp, files):
    """The second of three files is missing: it is found before the
    connection, so nothing is sent and no session opened; once it is there,
    running the command again sends all three over one session."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    first = files("first.txt")
    files("third.txt")
    folder = os.path.dirname(first)
    # Names relative to the working folder: the words of a command line are
    # kept to 255 characters in all.
    args = ["-S", "first.txt", "-S", "second.txt", "-S", "third.txt"]
    with Driver(wine) as d:
        proc = wine.start(exe, args, cwd=folder)
        answer_box(d)                      # the second file cannot be opened
        main = main_window(d)
        assert d.wait_visible(main, True, timeout=60), "the window is shown after the failure"
        assert wait_exit(proc, 1) is None, "the program waits for the user"
        assert ftp.commands() == [], "nothing reached the server"
        assert closings(directory) == 0, "no session was opened"
        assert not status_open(d), "status window left open"

        files("second.txt")                # the cause mended
        d.command(main, CMD_RUN_AGAIN)
        assert wait_exit(proc, 120) == 1
    assert stored_names(ftp) == ["first.txt", "second.txt", "third.txt"]
    assert count(ftp, "USER") == 1 and sessions(ftp) == 1 and closings(directory) == 1


def test_first_word_that_cannot_connect_sends_nothing(wine, program, ftp, files):
    exe, directory = program
    ftp.stop()                             # nothing answers at that address now
    write_settings(wine, ftp.host)
    with Driver(wine) as d:
        proc = wine.start(exe, ["-S", harness.win_path(files("a.txt"))])
        answer_box(d, timeout=120)
        main = main_window(d)
        assert d.wait_visible(main, True, timeout=60)
        assert wait_exit(proc, 1) is None
        d.command(main, CMD_EXIT)
        assert wait_exit(proc, 60) == 0
    assert ftp.commands() == []


def test_send_switch_as_last_word_fails_before_connecting(wine, program, ftp):
    exe, directory = program
    write_settings(wine, ftp.host)
    with Driver(wine) as d:
        proc = wine.start(exe, ["-S"])
        answer_box(d)
        main = main_window(d)
        assert d.wait_visible(main, True, timeout=60)
        assert count(ftp, "USER") == 0, "a -S with no file name connects nonetheless"
        assert stored_names(ftp) == []
        d.command(main, CMD_EXIT)
        assert wait_exit(proc, 60) == 0


def test_closing_is_refused_while_the_status_window_is_open(wine, program, ftp, files):
    exe, directory = program
    with open(os.path.join(directory, "varnel.log"), "w") as f:
        f.write("old\n")
    write_settings(wine, ftp.host)
    ftp.set_faults({"delay": [{"cmd": "STOR", "seconds": 3}]})
    with Driver(wine) as d:
        proc = wine.start(exe, ["-S", harness.win_path(files("big.txt", b"x" * 20000))])
        status = d.find_dialog_with_control(IDC_STATUS_LINE, timeout=60)
        assert status, "no status window"
        main = main_window(d)
        d.close_window(main)
        d.sysclose(main)
        d.key(main, 0x73, alt=True)        # Alt+F4
        d.command(main, CMD_EXIT)
        d.command(main, CMD_VIEW_LOG)
        # The posted requests are handled during the transfer; the run still
        # ends as a completed batch run.
        assert wait_exit(proc, 120) == 1
        assert not [w for w in d.list() if "varnel.log" in w.title], "the log viewer was started"
    assert stored_names(ftp) == ["big.txt"]


def test_interactive_commands(wine, program, ftp, files, tmp_path):
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    a, b, c = files("a.txt"), files("b.txt"), files("c.txt")
    listing = tmp_path / "list.lst"
    listing.write_text(harness.win_path(c) + "\r\n")
    with Driver(wine) as d:
        proc = wine.start(exe)
        main = main_window(d)
        assert d.wait_visible(main, True, timeout=60)

        closed = lambda: closings(directory)
        d.command(main, CMD_CONNECT)
        wait_done(d, lambda: count(ftp, "USER"), 1)
        d.command(main, CMD_SEND_FILE)
        assert d.choose_file(harness.win_path(a)), "no open-file dialog"
        wait_done(d, lambda: len(stored_names(ftp)), 1)
        assert closed() == 0, "the session stays open after a send"
        d.command(main, CMD_DISCONNECT)
        wait_done(d, closed, 1)
        assert stored_names(ftp) == ["a.txt"]
        assert count(ftp, "USER") == 1 and sessions(ftp) == 1

        d.command(main, CMD_CSD_FILE)
        assert d.choose_file(harness.win_path(b))
        wait_done(d, closed, 2)
        d.command(main, CMD_CSD_LIST)
        assert d.choose_file(harness.win_path(str(listing)))
        wait_done(d, closed, 3)
        assert stored_names(ftp) == ["a.txt", "b.txt", "c.txt"]
        assert count(ftp, "USER") == 3 and sessions(ftp) == 3

        d.command(main, CMD_EXIT)
        assert wait_exit(proc, 60) == 0


def test_config_switch_glued_to_a_word_sends_the_word_then_opens_the_settings(wine, program, ftp, files, tmp_path):
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    content = b"0123456789" * 6000
    files("listed.txt", content)
    (tmp_path / "out" / "jobs.lst").write_text("listed.txt\r\n")
    with Driver(wine) as d:
        proc = wine.start(exe, ["-Cjobs.lst"], cwd=str(tmp_path / "out"))
        dialog = d.find_dialog_with_control(ids.IDC_CFG_HOST, timeout=120)
        assert dialog, "no settings dialog after the run"
        assert stored_names(ftp) == ["listed.txt"], "the word behind -C is a list file of its own"
        # The dialog comes after the run, not in the middle of the upload.
        got = remote_files(ftp)
        with open(ftp.path(got["listed.txt"]), "rb") as f:
            assert f.read() == content
        assert closings(directory) == 1
        assert not d.visible(main_window(d)), "the window stays hidden"
        d.notify(dialog, 2)
        assert wait_exit(proc, 60) == 1

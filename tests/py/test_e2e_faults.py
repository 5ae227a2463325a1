"""Faults injected by the FTP server (or the network) during batch runs: each
ends with its documented message in a box, the window shown and the program
waiting, never a success exit, never a hang, and no lock directory left on a
server whose control connection survived. Over a slow line: Cancel, and what
a receive shows while it runs."""
import os
import re
import time

import pytest

import harness
from driver import IDCANCEL, DriverError, catalogue, ids, write_settings
from e2e_util import (MAIN_CLASS, assert_failed_cleanly, count, final_stores, lock_left, make_file,
                      prefix_of, run_batch, stored, text_of)


# ------------------------------------------------------------- connecting
@pytest.mark.parametrize("case", ["wrong_password", "no_server", "unresolved", "silent_login"])
def test_connect_failures_end_at_the_connect_box(wine, program, ftp, tmp_path, case):
    exe, directory = program
    host, password = ftp.host, "secret"
    if case == "wrong_password":
        password = "not-the-password"
    elif case == "no_server":
        ftp.stop()
    elif case == "silent_login":
        # The server says "331" to USER, then nothing more.
        ftp.set_faults({"silent": [{"cmd": "PASS"}]})
    else:
        host = "no-such-host.invalid"
    write_settings(wine, host, password=password, Log=1, Timeout=5)
    out = run_batch(wine, exe, ["-S", harness.win_path(make_file(tmp_path, "a.txt"))], directory)
    assert_failed_cleanly(out, prefix_of("IDS_CONNECT_FAILED"))
    assert len(out.boxes) == 1, out.boxes
    assert prefix_of("IDS_CONNECT_FAILED") in out.log
    if case == "silent_login":
        # Said as a timeout, not as the server's last, unrelated reply; then
        # what to check.
        assert out.boxes[0][1].startswith(text_of("IDS_CONNECT_FAILED",
                                                  text_of("IDS_TIMED_OUT", 5) + " (12002) ")), out.boxes
    if case == "wrong_password":
        assert count(ftp, "PASS") >= 1
        assert count(ftp, "STOR") == 0 and count(ftp, "MKD") == 0
    assert ftp.tree() == [], "nothing was created on the server"


# ------------------------------------------------- the remote directory
JOB_DIR = r"\d{8,10}\.[0-9a-f]{3}"


def job_dirs(ftp, cmd):
    import re
    return [c["arg"] for c in ftp.commands()
            if c["cmd"] == cmd and re.fullmatch(JOB_DIR, os.path.basename(c["arg"]))]


def test_refused_job_directory_takes_three_numbers_then_the_box(wine, program, ftp, tmp_path):
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    ftp.set_faults({"refuse": [{"cmd": "MKD", "pattern": ".*" + JOB_DIR, "reply": "550 Not today."}]})
    out = run_batch(wine, exe, ["-S", harness.win_path(make_file(tmp_path, "a.txt"))], directory)
    failed = text_of("IDS_DIR_CMD_FAILED", "MKDIR", "550 Not today.") + " " + catalogue("IDS_ADVICE_FOLDER_RIGHTS")
    assert_failed_cleanly(out, failed)
    assert out.box_texts() == [failed], "only the third failure has a box"
    tried = job_dirs(ftp, "MKD")
    assert len(tried) == 3, tried
    numbers = [int(os.path.basename(t).split(".")[0]) for t in tried]
    assert numbers == [1, 2, 3], "every attempt takes a new number: %r" % tried
    assert out.log.count(failed) == 3, out.log
    with open(ftp.path("latest.num")) as f:
        assert f.read() == "00000003"
    assert set(stored(ftp)) == {"latest.num"}, "nothing but the counter was stored"
    assert lock_left(ftp) == []


# One fault per row: the server's fault table, the batch words, the box
# expected (catalogue name and arguments) and what the server must hold.
TRANSFER_FAULTS = {
    "cwd_refused": ({"refuse": [{"cmd": "CWD", "pattern": ".*" + JOB_DIR, "reply": "550 No way in."}]},
                    "send", ("IDS_DIR_CMD_FAILED", "CD", "550 No way in.")),
    "stor_refused": ({"refuse": [{"cmd": "STOR", "arg": "a.txt", "reply": "553 Not allowed."}]},
                     "send", ("IDS_TRANSFER_FAILED", "553 Not allowed.")),
    "stor_disk_full": ({"refuse": [{"cmd": "STOR", "arg": "a.txt", "reply": "452 Disk full."}]},
                       "send", ("IDS_TRANSFER_FAILED", "452 Disk full.")),
    # The data connection breaks off with a 452: the client's write fails first.
    "disk_full_mid_stor": ({"cut_data": [{"cmd": "STOR", "arg": "a.txt", "after": 4096,
                                          "reply": "452 Disk full."}]},
                           "send", ("IDS_TRANSFER_FAILED",)),
    # Every byte taken, then 452 instead of 226 when the file is closed.
    "disk_full_at_close": ({"end_reply": [{"cmd": "STOR", "arg": "a.txt", "reply": "452 Disk full."}]},
                           "send", ("IDS_TRANSFER_FAILED", "452 Disk full.")),
    "data_cut_send": ({"cut_data": [{"cmd": "STOR", "arg": "a.txt", "after": 4096}]},
                      "send", ("IDS_TRANSFER_FAILED",)),
    # Every byte taken and 226, but the server then holds 480 bytes fewer:
    # its SIZE says so, and the send is no success.
    "held_short_after_226": ({"held_short": [{"cmd": "STOR", "arg": "a.txt", "bytes": 480}]},
                             "send", ("IDS_TRANSFER_FAILED",
                                      text_of("IDS_SIZE_STORED", "a.txt.part", "20000", "20480"))),
    "data_cut_receive": ({"cut_data": [{"cmd": "RETR", "arg": "r.bin", "after": 4096}]},
                         "receive", ("IDS_TRANSFER_FAILED",)),
}


@pytest.mark.parametrize("case", sorted(TRANSFER_FAULTS))
def test_transfer_fault_ends_at_its_box(wine, program, ftp, tmp_path, case):
    faults, direction, (message, *args) = TRANSFER_FAULTS[case]
    exe, directory = program
    content = bytes(range(256)) * 80                      # 20480 bytes, several blocks
    if direction == "send":
        write_settings(wine, ftp.host, Log=1, Debug=1)
        words = ["-S", harness.win_path(make_file(tmp_path, "a.txt", content))]
    else:
        # Without queue mode the file is received from the login directory.
        write_settings(wine, ftp.host, Log=1, Debug=1, Queue=0)
        with open(ftp.path("r.bin"), "wb") as f:
            f.write(content)
        (tmp_path / "in").mkdir()
        words = ["-R", harness.win_path(str(tmp_path / "in" / "r.bin"))]
    ftp.set_faults(faults)
    out = run_batch(wine, exe, words, directory)
    if args:
        expected = text_of(message, *args)
    else:
        expected = prefix_of(message)
    assert_failed_cleanly(out, expected)
    assert len(out.boxes) == 1, out.boxes
    assert expected in out.log
    assert lock_left(ftp) == [], "the lock directory was left behind"
    if direction == "send":
        assert stored(ftp).count("a.txt") + stored(ftp).count("a.txt.part") <= 1, "no retry"
        # Nothing of the failed send stays on the server, under either name.
        assert [p for p in ftp.tree() if "a.txt" in p] == [], ftp.tree()
    if case == "data_cut_receive":
        assert os.listdir(tmp_path / "in") == [], "no part of the file, no temporary file"


def test_control_connection_lost_between_two_files_of_a_list(wine, program, ftp, tmp_path):
    """The server hangs up right after the first file's lock is released: the
    second file fails with the transfer box and the third is not tried. The
    lock of the second send cannot be taken on the dead connection, and its
    loop stops at the first try that finds the connection gone."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    paths = [make_file(tmp_path, n) for n in ("one.txt", "two.txt", "three.txt")]
    listing = tmp_path / "jobs.lst"
    listing.write_text("".join(harness.win_path(p) + "\r\n" for p in paths))
    # Lock taken and released once for the counter, once for one.txt.
    ftp.set_faults({"hangup": [{"cmd": "RMD", "arg": "lock.lck", "nth": 2}]})
    started = time.time()
    out = run_batch(wine, exe, [harness.win_path(str(listing))], directory, timeout=240)
    assert time.time() - started < 25, "no lock waits on a dead connection"
    assert_failed_cleanly(out, prefix_of("IDS_TRANSFER_FAILED"))
    assert len(out.boxes) == 1, out.boxes
    assert stored(ftp) == ["latest.num", "one.txt"], ftp.commands()
    assert "HANGUP" in [c.get("reply") for c in ftp.commands()]
    assert not [c for c in ftp.commands() if c["session"] > 1], "no second connection"
    assert lock_left(ftp) == [], "the server removed the lock before hanging up"
    with open(ftp.path(os.path.dirname([c["arg"] for c in ftp.commands()
                                         if c["cmd"] == "STOR"][1]).lstrip("/"), "one.txt"), "rb") as f:
        assert f.read() == open(paths[0], "rb").read()


def test_slow_server_still_succeeds(wine, program, ftp, tmp_path):
    """Every command answered after 1 s: the run is slow but completes."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    content = b"slow\r\n" * 3000
    path = make_file(tmp_path, "slow.txt", content)
    ftp.set_faults({"delay": [{"cmd": "*", "seconds": 1}]})
    out = run_batch(wine, exe, ["-S", harness.win_path(path)], directory, timeout=240)
    assert out.exit_code == 1, (out.exit_code, out.boxes)
    assert out.boxes == []
    sent = [a for a in final_stores(ftp.commands(), whole_paths=True) if a.endswith("slow.txt")]
    assert len(sent) == 1
    with open(ftp.path(sent[0].lstrip("/")), "rb") as f:
        assert f.read() == content
    assert lock_left(ftp) == []


# ---------------------------------------------------------- the counter file
COUNTER_CASES = {
    # server's latest.num -> the job number taken
    "garbage": (b"garbage\r\n\x00\xff", 1),
    "negative": (b"-5", 0xFFFFFFFC),
    # 1000 bytes; only the first 127 count: 120 zeros and 0000042 give 42.
    "thousand_bytes": (b"0" * 120 + b"0000042" + b"9" * 873, 43),
    "blank_then_number": (b"  \t 41 trailing", 42),
}


@pytest.mark.parametrize("case", sorted(COUNTER_CASES))
def test_odd_counter_file(wine, program, ftp, tmp_path, case):
    content, number = COUNTER_CASES[case]
    exe, directory = program
    write_settings(wine, ftp.host)
    with open(ftp.path("latest.num"), "wb") as f:
        f.write(content)
    out = run_batch(wine, exe, ["-S", harness.win_path(make_file(tmp_path, "a.txt"))], directory)
    assert out.exit_code == 1, (out.exit_code, out.boxes)
    dirs = job_dirs(ftp, "MKD")
    assert len(dirs) == 1
    assert os.path.basename(dirs[0]).split(".")[0] == "%08lu" % number, dirs
    with open(ftp.path("latest.num"), "rb") as f:
        assert f.read() == b"%08lu" % number
    assert lock_left(ftp) == []


# ------------------------------------------------------ hostile servers
# Servers that neither refuse nor finish: silence, short data, lost replies.
# Each row: direction, the server's faults, and the description the box must
# give after "Transfer failed: " (catalogue name and arguments). No run may
# end as a success, and none may wait past its Timeout (5 s here) by much.
TIMEOUT = 5
ANNOUNCED = 300000
HOSTILE = {
    # The server process is killed in the middle of a receive.
    "killed_mid_receive": ("receive", {"die": [{"cmd": "RETR", "after": 4096}]},
                           ("IDS_CONNECTION_LOST",)),
    # 4096 of the announced bytes, then "226" as if all went well.
    "short_data_then_226": ("receive", {"cut_data": [{"cmd": "RETR", "after": 4096,
                                                      "reply": "226 Transfer complete."}]},
                            ("IDS_SIZE_MISMATCH", "r.bin", 4096, ANNOUNCED)),
    # The same without SIZE: the size comes from the 150 reply.
    "short_data_announced_in_150": ("receive", {
        "refuse": [{"cmd": "SIZE", "reply": "502 No SIZE here."}],
        "announce": [{"cmd": "RETR", "size": ANNOUNCED}],
        "cut_data": [{"cmd": "RETR", "after": 4096, "reply": "226 Transfer complete."}]},
        ("IDS_SIZE_MISMATCH", "r.bin", 4096, ANNOUNCED)),
    "short_data_then_hangup": ("receive", {"cut_data": [{"cmd": "RETR", "after": 4096,
                                                         "reply": "hangup"}]},
                               ("IDS_CONNECTION_LOST",)),
    "receive_answered_1xx": ("receive", {"end_reply": [{"cmd": "RETR", "reply": "125 More to come."}]},
                             ("IDS_NOT_CONFIRMED", "r.bin", "125 More to come.")),
    "stalled_receive": ("receive", {"stall_data": [{"cmd": "RETR", "after": 65536}]},
                        ("IDS_TIMED_OUT", TIMEOUT)),
    # Every byte of a send taken, then no final reply.
    "send_then_hangup": ("send", {"no_final_reply": [{"cmd": "STOR", "then": "hangup"}]},
                         ("IDS_CONNECTION_LOST",)),
    "send_then_silence": ("send", {"no_final_reply": [{"cmd": "STOR", "then": "silence"}]},
                          ("IDS_TIMED_OUT", TIMEOUT)),
    "send_answered_150": ("send", {"end_reply": [{"cmd": "STOR", "reply": "150 still working"}]},
                          ("IDS_NOT_CONFIRMED", None, "150 still working")),
    "send_answered_garbage": ("send", {"end_reply": [{"cmd": "STOR", "reply": "garbage %s %n"}]},
                              ("IDS_NOT_CONFIRMED", None, 'The server\'s reply could not be read. "garbage %s %n"')),
    # A refusal longer than any reply buffer of the program.
    "send_long_refusal": ("send", {"end_reply": [{"cmd": "STOR", "reply": "452 " + "q" * 3000}]},
                          None),
    "stalled_send": ("send", {"stall_data": [{"cmd": "STOR", "after": 65536}]},
                     ("IDS_TIMED_OUT", TIMEOUT)),
}


def _described(expected, name):
    """The box text a row expects, or the prefix of it for lost connections
    (their number depends on where the client noticed the loss)."""
    if expected is None:
        return prefix_of("IDS_TRANSFER_FAILED") + "452 qqqq", False
    key, *args = expected
    if key == "IDS_CONNECTION_LOST":
        return prefix_of("IDS_TRANSFER_FAILED") + name + ": " + text_of(key) + " (", False
    if key == "IDS_TIMED_OUT":
        return text_of("IDS_TRANSFER_FAILED", name + ": " + text_of(key, *args) + " (12002)"), True
    return text_of("IDS_TRANSFER_FAILED", text_of(key, *args)), True


@pytest.mark.parametrize("case", sorted(HOSTILE))
def test_hostile_server_fails_the_transfer_in_time(wine, program, ftp, tmp_path, case):
    direction, faults, expected = HOSTILE[case]
    exe, directory = program
    # Rows that do not wait for the timeout get a generous one: a busy
    # machine reading a long reply slowly is no stall.
    timing = expected and expected[0] == "IDS_TIMED_OUT"
    write_settings(wine, ftp.host, Log=1, Queue=0, Timeout=TIMEOUT if timing else 60)
    inbox = tmp_path / "in"
    inbox.mkdir()
    if direction == "send":
        # Big enough to fill every socket buffer when the server stops reading.
        content = bytes(range(256)) * (32768 if case == "stalled_send" else 80)
        words = ["-S", harness.win_path(make_file(tmp_path, "a.bin", content))]
        name = None
    else:
        with open(ftp.path("r.bin"), "wb") as f:
            f.write(os.urandom(ANNOUNCED))
        (inbox / "r.bin").write_bytes(b"the earlier file")
        words = ["-R", harness.win_path(str(inbox / "r.bin"))]
        name = "r.bin"
    ftp.set_faults(faults)
    started = time.time()
    out = run_batch(wine, exe, words, directory, timeout=120)
    took = time.time() - started
    if name is None:
        # The time-named remote name the send used.
        sent = [c["arg"] for c in ftp.commands() if c["cmd"] == "STOR"]
        assert len(sent) == 1, ftp.commands()
        name = os.path.basename(sent[0])
    text, whole = _described(expected, name)
    if expected and expected[0] == "IDS_NOT_CONFIRMED":
        text = text_of("IDS_TRANSFER_FAILED", text_of(expected[0], name, expected[2]))
    assert_failed_cleanly(out, text)
    if whole:
        assert out.boxes[-1][1] == text, out.boxes
    assert len(out.boxes) == 1, out.boxes
    assert text in out.log
    # Wine waits 30 s for a control reply of its own; the watchdog is quicker.
    assert took < 60, "the run took %.0f s" % took
    if direction == "receive":
        assert os.listdir(inbox) == ["r.bin"], "no temporary file left"
        assert (inbox / "r.bin").read_bytes() == b"the earlier file"


@pytest.mark.parametrize("kind", ["file", "list"])
def test_missing_local_file_leaves_the_server_untouched(wine, program, ftp, tmp_path, kind):
    """Queue mode: the local file (or list file) is opened before the
    connection, so a missing one takes no job number and leaves nothing on
    the server; the box names it and gives the system's words."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1, Queue=1, FtpLock=1)
    (tmp_path / "out").mkdir()
    missing = harness.win_path(str(tmp_path / "out" / ("gone.txt" if kind == "file" else "gone.lst")))
    if kind == "file":
        out = run_batch(wine, exe, ["-S", missing], directory)
        # "Cannot send PATH: the system's words (2); nothing was sent"
        prefix = prefix_of("IDS_LOCAL_CHECK_FAILED") + missing + ": "
        suffix = " (2)" + catalogue("IDS_LOCAL_CHECK_FAILED").split("%s", 1)[1]
    else:
        out = run_batch(wine, exe, [missing], directory)
        prefix = text_of("IDS_LIST_OPEN_REASON", missing) + ": "
        suffix = " (2)"
    assert_failed_cleanly(out, prefix)
    text = out.boxes[-1][1]
    assert text.endswith(suffix) and len(text) > len(prefix) + len(suffix), text
    assert "Error " not in text and "(error" not in text, text
    assert ftp.tree() == [], "no job directory, no counter"
    assert not {"MKD", "STOR", "RETR", "CWD"} & set(ftp.command_names()), ftp.commands()


def test_time_named_sends_of_one_second_keep_their_own_names(wine, program, ftp, tmp_path):
    """Three .txt files in one list without queue mode: each gets a time name
    of its own (the later ones wait for the next second), none overwrites
    another, and each send has its information line; the run succeeds."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1, Queue=0)
    contents = [("file %d\r\n" % i).encode() * (50 + i) for i in range(3)]
    paths = [make_file(tmp_path, "n%d.txt" % i, c) for i, c in enumerate(contents)]
    listing = tmp_path / "jobs.lst"
    listing.write_text("".join(harness.win_path(p) + "\r\n" for p in paths))
    out = run_batch(wine, exe, [harness.win_path(str(listing))], directory)
    assert out.exit_code == 1, (out.exit_code, out.boxes)
    names = stored(ftp)
    assert len(names) == 3 and len(set(names)) == 3, names
    held = sorted(open(ftp.path(n), "rb").read() for n in names)
    assert held == sorted(contents)
    for name, content in zip(names, contents):
        line = text_of("IDS_SENT_INFO", name, len(content), 0, 0).split(" in ")[0] + " in "
        assert line in out.log, (line, out.log)


def _paced_server(tmp_path, rate, window=0):
    import ftpserver
    from conftest import next_loopback_address
    return ftpserver.FtpServer(str(tmp_path / "ftproot"), next_loopback_address,
                               str(tmp_path / "ftpserver.log"), throttle=rate, window=window)


@pytest.fixture
def slow_ftp(tmp_path):
    """The test server with its data connections paced at 200 KB/s."""
    server = _paced_server(tmp_path, 200000)
    yield server
    server.stop()


@pytest.fixture
def line_ftp(tmp_path):
    """The test server on a line of 100 KB/s, the pace where a send used to
    end long before the server had the bytes, and then wait out a fixed
    reply wait of the platform."""
    server = _paced_server(tmp_path, 100000)
    yield server
    server.stop()


@pytest.fixture
def deep_ftp(tmp_path):
    """The test server on a line of 100 KB/s whose data sockets hold 256 KiB
    (the system doubles it), as a modem or router that queues that much: the
    server reads a reset only behind the queue, about five seconds later."""
    server = _paced_server(tmp_path, 100000, window=256 * 1024)
    yield server
    server.stop()


@pytest.mark.parametrize("direction", ["send", "receive"])
def test_big_file_over_a_slow_line_arrives_whole(wine, program, line_ftp, tmp_path, direction):
    """4 MB at 100 KB/s, far beyond every socket buffer on the way, with a
    Timeout shorter than the transfer: bytes keep moving, so the run
    succeeds, the file arrives whole, and only once."""
    exe, directory = program
    ftp = line_ftp
    write_settings(wine, ftp.host, Log=1, Queue=0, Timeout=10)
    content = os.urandom(4 * 1024 * 1024)
    inbox = tmp_path / "in"
    inbox.mkdir()
    if direction == "send":
        words = ["-S", harness.win_path(make_file(tmp_path, "big.bin", content))]
    else:
        with open(ftp.path("big.bin"), "wb") as f:
            f.write(content)
        words = ["-R", harness.win_path(str(inbox / "big.bin"))]
    out = run_batch(wine, exe, words, directory, timeout=240, expect_failure=False)
    assert out.exit_code == 1, (out.exit_code, out.boxes, out.log)
    assert out.boxes == []
    if direction == "send":
        sent = final_stores(ftp.commands())
        assert len(sent) == 1, ftp.commands()
        with open(ftp.path(sent[0]), "rb") as f:
            assert f.read() == content
    else:
        assert (inbox / "big.bin").read_bytes() == content


def _run_and_cancel(wine, exe, words, directory, ready, timeout, answered_within=None, again=False):
    """Runs the program and clicks Cancel in the status window once
    `ready(d, status)` holds; the status window answers right after the
    click, and the run ends as cancelled (box and log), nothing else; with
    `answered_within`, its box comes no later than that many seconds after
    the click. With `again`, Cancel is clicked once more when the status
    window says that the server's confirmation is awaited (out.again)."""
    clicked = []
    waiting = prefix_of("IDS_CANCEL_CONFIRM_WAIT")

    def watch(d):
        status = d.find_dialog_with_control(ids.IDC_PROGRESS_LINE, timeout=0)
        if not status:
            return
        if not clicked:
            if ready(d, status):
                d.click(status, IDCANCEL)
                clicked.append(time.time())
                try:
                    d.send(status, 0)    # WM_NULL: answered now, not after the transfer
                except DriverError:
                    # Only a Cancel already done with may have closed the window.
                    assert d.find_dialog_with_control(ids.IDC_PROGRESS_LINE, timeout=0) != status
            return
        if again and len(clicked) == 1:
            try:
                line = d.text(status, ids.IDC_STATUS_LINE)
            except Exception:
                return               # the window closed between the two questions
            if line.startswith(waiting):
                d.click(status, IDCANCEL)
                clicked.append(time.time())

    out = run_batch(wine, exe, words, directory, timeout=timeout, watch=watch)
    assert clicked, "the moment to cancel never came"
    assert_failed_cleanly(out)
    assert out.box_texts() == [catalogue("IDS_CANCELLED")], out.boxes
    assert catalogue("IDS_CANCELLED") in out.log
    if answered_within is not None:
        took = out.box_times[0] - clicked[0]
        assert took <= answered_within, "Cancel answered %.1f s after the click" % took
    if again:
        assert len(clicked) == 2, "the wait for the server's confirmation was never shown"
    return out


def _progress(d, status):
    try:
        return d.text(status, ids.IDC_PROGRESS_LINE)
    except Exception:
        return ""                   # the window closed between the two questions


def _cancel_a_big_transfer(wine, exe, directory, tmp_path, direction, put_remote, timeout):
    """Sends or receives a file of 20 MiB (minutes on a paced line, far
    beyond the socket buffers) and clicks Cancel once its progress line
    shows it moving; `put_remote(data)` puts the file to receive on the
    server. A receive finds an earlier local file of that name. Returns the
    run and the receive's folder."""
    size = 20 * 1024 * 1024
    inbox = tmp_path / "in"
    inbox.mkdir()
    if direction == "send":
        words = ["-S", harness.win_path(make_file(tmp_path, "big.bin", os.urandom(size)))]
        moving = prefix_of("IDS_SEND_PROGRESS")
    else:
        put_remote(os.urandom(size))
        (inbox / "big.bin").write_bytes(b"the earlier file")
        words = ["-R", harness.win_path(str(inbox / "big.bin"))]
        moving = prefix_of("IDS_RECV_PROGRESS")
    # The bound only guards against a hang: the transfer alone would take minutes.
    out = _run_and_cancel(wine, exe, words, directory,
                          lambda d, status: _progress(d, status).startswith(moving), timeout)
    return out, inbox


def _put_into(path):
    def put(data):
        with open(path, "wb") as f:
            f.write(data)
    return put


@pytest.mark.parametrize("direction", ["send", "receive"])
def test_cancel_on_a_slow_line_ends_the_transfer_as_cancelled(wine, program, slow_ftp, tmp_path,
                                                              direction):
    """Cancel in the status window while a big file moves over a slow line:
    the run reports Cancel (box and log), not a failure of its own and not a
    success; the file is not moved whole, and a receive leaves the earlier
    local file as it was, with no temporary file."""
    exe, directory = program
    ftp = slow_ftp
    write_settings(wine, ftp.host, Log=1, Queue=0)
    out, inbox = _cancel_a_big_transfer(wine, exe, directory, tmp_path, direction,
                                        _put_into(ftp.path("big.bin")), 90)
    assert prefix_of("IDS_TRANSFER_FAILED") not in out.log, out.log
    if direction == "send":
        assert count(ftp, "STOR") == 1, ftp.commands()
        # Neither a truncated file under its name nor the temporary one.
        assert ftp.tree() == [], ftp.commands()
    else:
        assert os.listdir(inbox) == ["big.bin"], "no temporary file left"
        assert (inbox / "big.bin").read_bytes() == b"the earlier file"


def test_cancel_near_the_end_of_a_slow_send_is_answered(wine, program, line_ftp, tmp_path):
    """Cancel when the bar is nearly full, where the window used to freeze
    while the socket's buffer drained: the status window still answers, and
    the run ends as cancelled, not as a success nor a failure of its own."""
    exe, directory = program
    ftp = line_ftp
    write_settings(wine, ftp.host, Log=1, Queue=0)
    size = 4 * 1024 * 1024
    words = ["-S", harness.win_path(make_file(tmp_path, "big.bin", os.urandom(size)))]
    pattern = re.escape(catalogue("IDS_SEND_PROGRESS")).replace("%lu", r"(\d+)").replace("%s", r"(\d+)").replace("%c", "%")

    def near_the_end(d, status):
        m = re.match(pattern, _progress(d, status))   # the rate and time left may follow
        return bool(m) and int(m.group(1)) >= size * 9 // 10

    _run_and_cancel(wine, exe, words, directory, near_the_end, 240)
    assert count(ftp, "STOR") == 1, ftp.commands()
    assert ftp.tree() == [], "no part of the file is left on the server"


def test_cancel_of_a_send_into_a_deep_queue_is_answered_at_once(wine, program, deep_ftp, tmp_path):
    """Cancel while a send's bytes wait in a deep queue before the server:
    the data connection is reset and the server told to abort, so the Cancel
    is answered (its box) without waiting the queue out; the temporary file
    is deleted and the send's lock removed on the same connection before the
    box, and the server holds nothing of the file."""
    exe, directory = program
    ftp = deep_ftp
    write_settings(wine, ftp.host, Log=1, Queue=0)
    size = 2 * 1024 * 1024
    words = ["-S", harness.win_path(make_file(tmp_path, "big.bin", os.urandom(size)))]

    def server_has_most(d, status):
        # Counted where the bytes arrived: the bar runs the queue ahead.
        return any(os.path.getsize(ftp.path(p)) >= size * 6 // 10 for p in ftp.tree() if not p.endswith("/"))

    # The queue alone holds about five seconds of the line; a Cancel that
    # waited for it would come after the bound.
    out = _run_and_cancel(wine, exe, words, directory, server_has_most, 120, answered_within=3)
    commands = ftp.commands()
    sent = [c["arg"] for c in commands if c["cmd"] == "STOR"]
    assert len(sent) == 1 and sent[0].endswith(".bin.part"), commands
    assert ftp.tree() == [], commands
    assert lock_left(ftp) == [], out.log
    assert prefix_of("IDS_LOCK_NOT_REMOVED") not in out.log, out.log
    # The order on the server: the abort, the temporary file's deletion,
    # then the lock's removal, before the box.
    aborts = [c["t"] for c in commands if c["cmd"] == "ABOR"]
    deletions = [c["t"] for c in commands if c["cmd"] == "DELE" and c["arg"] == sent[0]]
    removals = [c["t"] for c in commands if c["cmd"] == "RMD" and c["arg"].endswith("lock.lck")]
    assert len(aborts) == 1 and len(deletions) == 1 and len(removals) == 1, commands
    assert aborts[0] <= deletions[0] <= removals[0] <= out.box_times[0] + 1, (aborts, removals, out.box_times)


def test_after_a_cancel_into_a_deep_queue_the_session_sends_on(wine, program, deep_ftp, tmp_path):
    """From the menu, on one session: a send cancelled while its bytes wait
    in a deep queue is answered at once, and the session is not lost: the
    server confirmed the abort and the first send's lock was removed, and the
    next send goes through (no wait for a lock, no second login)."""
    from conftest import wait_until
    from driver import Driver, read_log, wait_exit
    exe, directory = program
    ftp = deep_ftp
    write_settings(wine, ftp.host, Log=1, Queue=0)
    size = 2 * 1024 * 1024
    big = make_file(tmp_path, "big.bin", os.urandom(size))
    small = make_file(tmp_path, "small.txt", b"the next job\r\n" * 100)
    with Driver(wine) as d:
        proc = wine.start(exe)
        main = d.wait_window(MAIN_CLASS, timeout=60)
        assert main and d.wait_visible(main, True, timeout=60)
        # Each command once the last has ended, as its menu item allows.
        d.command(main, ids.CMD_CONNECT)
        assert wait_until(lambda: prefix_of("IDS_CONNECTED") in read_log(directory), 60)
        d.command(main, ids.CMD_SEND_FILE)
        assert d.choose_file(harness.win_path(big)), "no open-file dialog"
        # Time-named on the server (Queue 0): told apart by their extensions.
        held = lambda: max([os.path.getsize(ftp.path(p)) for p in ftp.tree() if ".bin" in p] or [0])
        assert wait_until(lambda: held() >= size * 6 // 10, 120)
        status = d.find_dialog_with_control(ids.IDC_PROGRESS_LINE, timeout=10)
        assert status
        d.click(status, IDCANCEL)
        box = d.msgbox(timeout=30)
        assert box and box[2] == catalogue("IDS_CANCELLED"), box
        d.msgbox_answer(box[0])
        assert wait_until(lambda: d.find_dialog_with_control(ids.IDC_PROGRESS_LINE, timeout=0) is None, 30)
        d.command(main, ids.CMD_SEND_FILE)
        assert d.choose_file(harness.win_path(small)), "no open-file dialog"
        assert wait_until(lambda: count(ftp, "RMD") == 2 and
                          d.find_dialog_with_control(ids.IDC_PROGRESS_LINE, timeout=0) is None, 120)
        late = d.msgbox(timeout=1)
        assert late is None, late
        d.command(main, ids.CMD_DISCONNECT)
        assert wait_until(lambda: catalogue("IDS_CLOSING_FTP") in read_log(directory), 60)
        d.command(main, ids.CMD_EXIT)
        assert wait_exit(proc, 60) == 0
    log = read_log(directory)
    commands = ftp.commands()
    assert count(ftp, "USER") == 1, commands
    texts = [p for p in ftp.tree() if p.endswith(".txt")]
    assert len(texts) == 1, commands
    with open(ftp.path(texts[0]), "rb") as f:
        assert f.read() == b"the next job\r\n" * 100
    assert lock_left(ftp) == [], log
    for name in ("IDS_LOCK_NOT_REMOVED", "IDS_LOCK_NOT_TAKEN"):
        assert prefix_of(name) not in log, log
    assert prefix_of("IDS_CANCEL_CONFIRM_WAIT") in log, log
    files = ("STOR", "DELE", "RNFR", "RNTO")
    # A file by what follows its time name: "bin.part" for "101112.bin.part".
    order = [(c["cmd"], os.path.basename(c["arg"]).split(".", 1)[1] if c["cmd"] in files else os.path.basename(c["arg"]))
             for c in commands
             if c["cmd"] in ("MKD", "RMD", "ABOR") + files or (c["cmd"] == "DATA" and c["reply"].startswith("END"))]
    # The cancelled send ends with the abort and its temporary file deleted;
    # the next goes through whole and takes its name under the lock.
    assert order == [("MKD", "lock.lck"), ("STOR", "bin.part"), ("ABOR", ""), ("DELE", "bin.part"),
                     ("RMD", "lock.lck"),
                     ("MKD", "lock.lck"), ("STOR", "txt.part"), ("DATA", ""), ("RNFR", "txt.part"),
                     ("RNTO", "txt"), ("RMD", "lock.lck")], order
    assert [p for p in ftp.tree() if ".bin" in p] == [], "nothing left of the cancelled file"


@pytest.mark.parametrize("direction", ["send", "receive"])
def test_cancel_during_a_stall_ends_the_run_as_cancelled(wine, program, ftp, tmp_path, direction):
    """The data connection stops moving with both connections open and the
    Timeout far off: Cancel is answered at once, the server told to abort
    the transfer (it answers on the control connection); the run ends as
    cancelled, and a receive leaves the earlier file."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1, Queue=0, Timeout=600)
    inbox = tmp_path / "in"
    inbox.mkdir()
    if direction == "send":
        words = ["-S", harness.win_path(make_file(tmp_path, "a.bin", os.urandom(8 * 1024 * 1024)))]
        ftp.set_faults({"stall_data": [{"cmd": "STOR", "after": 65536}]})
    else:
        with open(ftp.path("r.bin"), "wb") as f:
            f.write(os.urandom(ANNOUNCED))
        (inbox / "r.bin").write_bytes(b"the earlier file")
        words = ["-R", harness.win_path(str(inbox / "r.bin"))]
        ftp.set_faults({"stall_data": [{"cmd": "RETR", "after": 65536}]})
    _run_and_cancel(wine, exe, words, directory,
                    lambda d, status: "STALLED" in [c.get("reply") for c in ftp.commands()], 150,
                    answered_within=5)
    assert "ABOR" in ftp.command_names()
    if direction == "receive":
        assert os.listdir(inbox) == ["r.bin"], "no temporary file left"
        assert (inbox / "r.bin").read_bytes() == b"the earlier file"


def test_cancel_during_the_final_reply_wait_ends_the_run_as_cancelled(wine, program, ftp, tmp_path):
    """Every byte of the send taken, the final reply never comes and the
    Timeout is far off: Cancel in that wait is answered at once (its box):
    the server is told to abort, and its answer lets the run remove the lock
    on the same connection."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1, Queue=0, Timeout=600)
    ftp.set_faults({"no_final_reply": [{"cmd": "STOR", "then": "silence"}]})
    words = ["-S", harness.win_path(make_file(tmp_path, "a.bin", b"x" * 50000))]
    out = _run_and_cancel(wine, exe, words, directory,
                          lambda d, status: "NO_FINAL_REPLY" in [c.get("reply") for c in ftp.commands()],
                          150, answered_within=5)
    assert "ABOR" in ftp.command_names()
    assert prefix_of("IDS_LOCK_NOT_REMOVED") not in out.log, out.log
    assert lock_left(ftp) == [], out.log


def test_a_second_cancel_gives_up_a_server_that_does_not_answer_the_abort(wine, program, ftp, tmp_path):
    """The final reply never comes and the server does not answer the abort
    either, the Timeout far off: the run says it waits for the server's
    confirmation, a second Cancel gives the session up, and the lock is said
    to be left, by the Cancel, not by a timeout."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1, Queue=0, Timeout=600)
    ftp.set_faults({"no_final_reply": [{"cmd": "STOR", "then": "silence"}],
                    "silent": [{"cmd": "ABOR"}]})
    words = ["-S", harness.win_path(make_file(tmp_path, "a.bin", b"x" * 50000))]
    out = _run_and_cancel(wine, exe, words, directory,
                          lambda d, status: "NO_FINAL_REPLY" in [c.get("reply") for c in ftp.commands()],
                          150, again=True)
    left = [line for line in out.log.splitlines() if prefix_of("IDS_LOCK_NOT_REMOVED") in line]
    assert len(left) == 1, out.log
    assert prefix_of("IDS_TIMED_OUT") not in left[0], out.log
    assert "RMD" not in ftp.command_names()


def test_an_abort_the_server_never_answers_ends_the_session_at_the_timeout(wine, program, slow_ftp, tmp_path):
    """Cancel while a locked send moves, on a server that says nothing more
    once the ABOR comes (neither the transfer's end nor the ABOR answered):
    the session ends the Timeout after the ABOR (by the server's clock, the
    box seen no sooner), the run as cancelled, and the log names the lock as
    left, which stays on the server; nothing more is sent on that session,
    no second login."""
    exe, directory = program
    ftp = slow_ftp
    seconds = 5
    write_settings(wine, ftp.host, Log=1, Queue=0, FtpLock=1, Timeout=seconds)
    ftp.set_faults({"silent": [{"cmd": "ABOR"}], "no_final_reply": [{"cmd": "STOR", "then": "silence"}]})
    words = ["-S", harness.win_path(make_file(tmp_path, "big.bin", os.urandom(20 * 1024 * 1024)))]
    moving = prefix_of("IDS_SEND_PROGRESS")
    out = _run_and_cancel(wine, exe, words, directory,
                          lambda d, status: _progress(d, status).startswith(moving), 150)
    commands = ftp.commands()
    aborts = [c for c in commands if c["cmd"] == "ABOR"]
    assert len(aborts) == 1 and aborts[0]["reply"] == "SILENT", commands
    # The server logs the ABOR a moment after the program sent it.
    waited = out.box_times[0] - aborts[0]["t"]
    assert seconds - 0.2 <= waited < 2 * seconds, "the box came %.2f s after the ABOR" % waited
    left = [line for line in out.log.splitlines() if prefix_of("IDS_LOCK_NOT_REMOVED") in line]
    assert len(left) == 1, out.log
    assert "lock.lck" in left[0], left
    assert lock_left(ftp) != [], "the lock was removed after all"
    assert [c["cmd"] for c in commands if c["t"] > aborts[0]["t"]] == ["DATA"], commands
    assert commands[-1]["reply"] == "NO_FINAL_REPLY", commands
    assert count(ftp, "USER") == 1, commands


def test_receive_on_a_slow_line_shows_its_total_and_ends_with_its_information_line(
        wine, program, slow_ftp, tmp_path):
    """The server gives the size: the progress line shows the bytes of the
    total and the share while the file comes in; the good receive ends with
    its information line (name and bytes) and the run succeeds."""
    exe, directory = program
    ftp = slow_ftp
    write_settings(wine, ftp.host, Log=1, Queue=0)
    size = 600000                 # three seconds at this pace: several progress lines
    content = os.urandom(size)
    with open(ftp.path("slow.bin"), "wb") as f:
        f.write(content)
    inbox = tmp_path / "in"
    inbox.mkdir()
    lines = set()

    def read_progress(d):
        status = d.find_dialog_with_control(ids.IDC_PROGRESS_LINE, timeout=0)
        if status:
            try:
                lines.add(d.text(status, ids.IDC_PROGRESS_LINE))
            except Exception:
                pass            # the window closed between the two questions

    out = run_batch(wine, exe, ["-R", harness.win_path(str(inbox / "slow.bin"))], directory,
                    expect_failure=False, watch=read_progress)
    assert out.exit_code == 1, (out.exit_code, out.boxes)
    assert (inbox / "slow.bin").read_bytes() == content
    shown = [l for l in lines if l.startswith(prefix_of("IDS_RECV_PROGRESS_OF"))]
    assert shown, lines
    pattern = re.escape(catalogue("IDS_RECV_PROGRESS_OF")).replace("%lu", r"(\d+)").replace("%s", r"(\d+)").replace("%c", "%")
    for line in shown:
        m = re.match(pattern, line)   # the rate and time left may follow
        assert m and int(m.group(2)) == size, line
        assert int(m.group(3)) == int(m.group(1)) * 100 // size, line
    done = text_of("IDS_RECEIVED_INFO", "slow.bin", size, 0, 0).split(" in ")[0] + " in "
    assert done in out.log, out.log


# A step of the job directory that stalls with both connections open: the
# counter's fetch whose data never moves, a silent rename or lock. Each ends
# with the timeout's words, and no later message quotes an earlier reply.
STEP_STALLS = {
    "counter_fetch_stalled": {"stall_data": [{"cmd": "RETR", "arg": "latest.num", "after": 0}]},
    "counter_put_stalled": {"stall_data": [{"cmd": "STOR", "arg": "latest.num", "after": 0}]},
    "counter_rename_silent": {"silent": [{"cmd": "RNFR"}]},
    "counter_rename_to_silent": {"silent": [{"cmd": "RNTO"}]},
    "lock_silent": {"silent": [{"cmd": "MKD", "arg": "lock.lck", "times": 1}]},
    "job_directory_silent": {"silent": [{"cmd": "MKD", "pattern": ".*" + JOB_DIR}]},
}


@pytest.mark.parametrize("case", sorted(STEP_STALLS))
def test_stalled_job_directory_step_ends_with_the_timeout(wine, program, ftp, tmp_path, case):
    exe, directory = program
    write_settings(wine, ftp.host, Log=1, Queue=1, FtpLock=1, Timeout=TIMEOUT)
    with open(ftp.path("latest.num"), "w") as f:
        f.write("00000041")
    ftp.set_faults(STEP_STALLS[case])
    out = run_batch(wine, exe, ["-S", harness.win_path(make_file(tmp_path, "a.txt"))], directory,
                    timeout=150)
    assert_failed_cleanly(out)
    timed_out = text_of("IDS_TIMED_OUT", TIMEOUT) + " (12002)"
    texts = out.box_texts()
    assert len(texts) == 1, texts
    assert texts[0].endswith(timed_out), texts
    # No error line of the run quotes a reply of the server.
    errors = [l for l in out.log.splitlines() if catalogue("IDS_ERROR_CAPTION") in l]
    assert errors, out.log
    assert not [l for l in errors if re.search(r": [1-5]\d\d ", l)], errors
    assert "a.txt" not in stored(ftp), "nothing sent on a connection that timed out"


def test_interface_answers_during_the_final_reply_wait(wine, program, ftp, tmp_path):
    """A send whose final reply never comes: while the program waits for it,
    the status window answers messages and the main window refuses to close;
    the wait ends with the timeout's words."""
    exe, directory = program
    wait = 8
    write_settings(wine, ftp.host, Log=1, Queue=0, Timeout=wait)
    ftp.set_faults({"no_final_reply": [{"cmd": "STOR", "then": "silence"}]})
    seen = {}

    def during_wait(d):
        if "answered" in seen:
            return
        if "NO_FINAL_REPLY" not in [c.get("reply") for c in ftp.commands()]:
            return
        status = d.find_dialog_with_control(ids.IDC_PROGRESS_LINE, timeout=0)
        main = d.wait_window(MAIN_CLASS, timeout=0)
        if not status or not main:
            return
        d.close_window(main)
        # A message sent to the status window is answered now, not after
        # the wait (the driver gives up on a window that does not answer).
        d.send(status, 0)            # WM_NULL
        d.text(status, ids.IDC_STATUS_LINE)
        seen["answered"] = True

    out = run_batch(wine, exe, ["-S", harness.win_path(make_file(tmp_path, "a.bin", b"x" * 50000))],
                    directory, timeout=150, watch=during_wait)
    assert seen.get("answered"), "the final-reply wait was never seen"
    # The close was refused: the run went on to its box and its window.
    sent = [c["arg"] for c in ftp.commands() if c["cmd"] == "STOR"]
    expected = text_of("IDS_TRANSFER_FAILED",
                       os.path.basename(sent[0]) + ": " + text_of("IDS_TIMED_OUT", wait) + " (12002)")
    assert_failed_cleanly(out, expected)
    assert out.box_texts() == [expected], out.boxes

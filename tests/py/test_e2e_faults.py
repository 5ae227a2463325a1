"""Faults injected by the FTP server (or the network) during batch runs: each
ends with its documented message in a box, the window shown and the program
waiting, never a success exit, never a hang, and no lock directory left on a
server whose control connection survived."""
import os

import pytest

import harness
from driver import write_settings
from e2e_util import (assert_failed_cleanly, count, install, lock_left, make_file, prefix_of,
                      run_batch, stored, text_of)


@pytest.fixture
def program(tmp_path):
    return install(tmp_path)


# ------------------------------------------------------------- connecting
@pytest.mark.parametrize("case", ["wrong_password", "no_server", "unresolved"])
def test_connect_failures_end_at_the_connect_box(wine, program, ftp, tmp_path, case):
    exe, directory = program
    host, password = ftp.host, "secret"
    if case == "wrong_password":
        password = "not-the-password"
    elif case == "no_server":
        ftp.stop()
    else:
        host = "no-such-host.invalid"
    write_settings(wine, host, password=password, Log=1)
    out = run_batch(wine, exe, ["-S", harness.win_path(make_file(tmp_path, "a.txt"))], directory)
    assert_failed_cleanly(out, prefix_of("IDS_CONNECT_FAILED"))
    assert len(out.boxes) == 1, out.boxes
    assert prefix_of("IDS_CONNECT_FAILED") in out.log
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
    failed = text_of("IDS_DIR_CMD_FAILED", "MKDIR", "550 Not today.")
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
        assert stored(ftp).count("a.txt") <= 1, "no retry"
    if case == "data_cut_receive":
        got = (tmp_path / "in" / "r.bin").read_bytes()
        assert len(got) < len(content) and content.startswith(got), "only bytes sent arrive"


def test_control_connection_lost_between_two_files_of_a_list(wine, program, ftp, tmp_path):
    """The server hangs up right after the first file's lock is released: the
    second file fails with the transfer box and the third is not tried. The
    lock of the second send cannot be taken on the dead connection; each of
    its ten tries fails at once and waits 3 s, so the run takes about 30 s."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    paths = [make_file(tmp_path, n) for n in ("one.txt", "two.txt", "three.txt")]
    listing = tmp_path / "jobs.lst"
    listing.write_text("".join(harness.win_path(p) + "\r\n" for p in paths))
    # Lock taken and released once for the counter, once for one.txt.
    ftp.set_faults({"hangup": [{"cmd": "RMD", "arg": "lock.lck", "nth": 2}]})
    out = run_batch(wine, exe, [harness.win_path(str(listing))], directory, timeout=240)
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
    sent = [c["arg"] for c in ftp.commands() if c["cmd"] == "STOR" and c["arg"].endswith("slow.txt")]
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

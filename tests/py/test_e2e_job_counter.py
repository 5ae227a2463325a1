"""The job counter and the lock directory under trouble, with the real
program: a server gone silent on the lock directory, Cancel during either
lock wait, a lock left by a session that timed out, an account that may not
create the lock, and two dozen instances on one PC sharing one local working
copy of the counter. No run ends with a false success or waits out every attempt
on a connection that is gone."""
import fcntl
import os
import re
import time

import pytest

import ftpserver
import harness
from batch import counter_text, finish, job_dirs, job_number, locks_left
from conftest import next_loopback_address
from driver import header_constant, read_log, write_settings
from e2e_util import (assert_failed_cleanly, install, make_file, prefix_of, run_batch, text_of,
                      IDC_STATUS_LINE)

IDCANCEL = 2


def lock_tries(ftp):
    """The MKD lock.lck commands the server has taken up."""
    return [c for c in ftp.commands()
            if c["cmd"] == "MKD" and c["arg"].endswith("lock.lck") and "reply" not in c]


def test_silence_on_the_lock_directory_ends_after_one_timeout(wine, program, ftp, tmp_path):
    """The server never answers "MKD lock.lck": the first call times out,
    and neither the lock loop nor the job-directory loop tries again on that
    connection. The failure is said as a timeout, not with the server's last
    reply (the one to PASS). The server takes one command of a connection at
    a time, so its command log cannot show the tries the client gave up: the
    run's length does."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1, Timeout=5)
    ftp.set_faults({"delay": [{"cmd": "MKD", "arg": "lock.lck", "seconds": 600}]})
    start = time.time()
    out = run_batch(wine, exe, ["-S", harness.win_path(make_file(tmp_path, "a.txt"))], directory,
                    timeout=300)
    took = time.time() - start
    assert_failed_cleanly(out, prefix_of("IDS_DIR_CMD_FAILED"))
    assert len(out.boxes) == 1, out.boxes
    text = out.boxes[0][1]
    assert not re.search(r"\b[1-5]\d\d\b", text), "a server reply quoted for a timeout: %r" % text
    assert text.endswith(")"), "the error's number in parentheses: %r" % text
    assert not [c for c in ftp.commands() if c["cmd"] in ("RETR", "STOR")]
    # Under Wine a silent FTP reply times out after about 30 s whatever the
    # setting says; ten lock tries and three job numbers would each wait
    # for it (more than 300 s). One timeout and the run is over.
    assert took < 90, "the run took %.0f s" % took


@pytest.mark.parametrize("wait", ["counter", "send"])
def test_cancel_during_a_lock_wait_ends_the_operation(wine, program, ftp, tmp_path, wait):
    """Another client holds lock.lck. The program waits for it (1 s apart
    for the counter, 3 s for a send) with its windows served: the status
    window answers, Cancel ends the wait at once and the run fails as
    cancelled, with nothing sent and the other client's lock left alone."""
    exe, directory = program
    os.mkdir(ftp.path("lock.lck"))
    queue = 1 if wait == "counter" else 0
    write_settings(wine, ftp.host, Log=1, Queue=queue, FtpLock=1)
    pressed = {}

    def press_cancel(d):
        if pressed or len(lock_tries(ftp)) < 2:
            return
        status = d.find_dialog_with_control(IDC_STATUS_LINE, timeout=0)
        if status:
            # Read while the program waits: it only answers when it serves
            # its windows.
            d.text(status, IDC_STATUS_LINE)
            d.click(status, IDCANCEL)
            pressed["at"] = time.time()
            pressed["tries"] = len(lock_tries(ftp))

    out = run_batch(wine, exe, ["-S", harness.win_path(make_file(tmp_path, "a.txt"))], directory,
                    watch=press_cancel, timeout=120)
    assert pressed, "Cancel was never pressed"
    assert_failed_cleanly(out, text_of("IDS_CANCELLED"))
    assert out.box_texts() == [text_of("IDS_CANCELLED")]
    assert len(lock_tries(ftp)) <= pressed["tries"] + 1, "the wait went on after Cancel"
    assert not [c for c in ftp.commands() if c["cmd"] == "STOR" and c["arg"].endswith("a.txt")]
    assert not [c for c in ftp.commands() if c["cmd"] == "RMD"], "the lock is the other client's"
    assert os.path.isdir(ftp.path("lock.lck"))
    assert job_dirs(ftp) == []


LOCK_CASES = {
    # name: (Queue, lock.lck there before the run, faults, lines the log holds)
    "job directory": (1, False, None, lambda dirs: [text_of("IDS_JOB_DIRECTORY", dirs[0])]),
    # Left over by a client that stopped half-way: the counter did not move
    # through three rounds of ten attempts, so this client clears it.
    "lock left over": (1, True, None, lambda dirs: [
        text_of("IDS_JOB_DIRECTORY", dirs[0]),
        text_of("IDS_LOCK_CLEARED", "lock.lck", 30)]),
    "lock not removed": (0, False, {"refuse": [{"cmd": "RMD", "arg": "lock.lck",
                                               "reply": "550 Not yours."}]},
                         lambda dirs: [text_of("IDS_LOCK_NOT_REMOVED", "lock.lck", "550 Not yours.")]),
}


@pytest.mark.parametrize("case", sorted(LOCK_CASES))
def test_job_directory_and_lock_lines_without_debug(wine, program, ftp, tmp_path, case):
    """With Debug off the transcript and log still name the job directory, a
    left-over lock that was cleared and a lock that could not be removed:
    each is an information line, and the run succeeds without a box."""
    exe, directory = program
    queue, held, faults, lines = LOCK_CASES[case]
    if held:
        os.mkdir(ftp.path("lock.lck"))
    if faults:
        ftp.set_faults(faults)
    write_settings(wine, ftp.host, Log=1, Debug=0, Queue=queue, FtpLock=1)
    out = run_batch(wine, exe, ["-S", harness.win_path(make_file(tmp_path, "a.txt"))], directory,
                    timeout=180, expect_failure=False)
    assert out.exit_code == 1, (out.exit_code, out.boxes, out.log[-2000:])
    assert out.boxes == []
    assert text_of("IDS_ERROR_CAPTION") + " " not in out.log, out.log[-2000:]
    for line in lines(job_dirs(ftp)):
        assert line in out.log, "%r not in the log:\n%s" % (line, out.log[-2000:])
    # Debug is off: its detail lines stay out.
    assert text_of("IDS_COUNTER_FETCHED", "latest.num") not in out.log
    if held:
        assert locks_left(ftp) == [], "a lock left behind is cleared by the next client"
        assert text_of("IDS_LOCK_NOT_TAKEN", "lock.lck", 10) not in out.log, "never going on without it"


# A counter put the server never keeps: the upload stored short each time
# (its SIZE says so, though the STOR was confirmed), or every store of the
# counter refused (the plain put after it as well).
COUNTER_NOT_KEPT = {
    "upload held short": {"refuse": [{"cmd": "SIZE", "arg": "latest.num.", "reply": "213 4"}]},
    "every store refused": {"refuse": [{"cmd": "STOR", "arg": "latest.num",
                                        "reply": "553 Could not create file."}]},
}


@pytest.mark.parametrize("case", sorted(COUNTER_NOT_KEPT))
def test_a_counter_that_was_not_stored_is_said_and_the_files_still_go(wine, program, ftp, tmp_path,
                                                                      case):
    """The counter is never set back (it stays 00000041), and the run says
    it did not advance: an error line naming latest.num and the number that
    may be handed out again. The job directory is this client's by its
    suffix, so the file still goes into it and the run exits with 1, without
    a box; nothing is left beside the counter."""
    exe, directory = program
    with open(ftp.path("latest.num"), "w") as f:
        f.write("00000041")
    ftp.set_faults(COUNTER_NOT_KEPT[case])
    write_settings(wine, ftp.host, Log=1, Debug=0, Queue=1, FtpLock=1)
    content = b"job data\r\n" * 100
    out = run_batch(wine, exe, ["-S", harness.win_path(make_file(tmp_path, "a.txt", content))],
                    directory, timeout=180, expect_failure=False)
    assert out.exit_code == 1, (out.exit_code, out.boxes, out.log[-2000:])
    assert out.boxes == []
    line = text_of("IDS_ERROR_CAPTION") + " " + text_of("IDS_COUNTER_NOT_STORED", "latest.num", 42)
    errors = [l for l in out.log.splitlines() if text_of("IDS_ERROR_CAPTION") + " " in l]
    assert len(errors) == 1 and errors[0].endswith(line), (line, out.log[-2000:])
    assert counter_text(ftp) == b"00000041"
    dirs = job_dirs(ftp)
    assert [job_number(d) for d in dirs] == [42], dirs
    with open(ftp.path(dirs[0], "a.txt"), "rb") as f:
        assert f.read() == content
    assert sorted(n for n in os.listdir(ftp.root) if os.path.isfile(ftp.path(n))) == ["latest.num"]
    assert locks_left(ftp) == []


def test_a_lock_left_by_a_session_that_timed_out_is_cleared_by_the_next_client(wine, program, ftp,
                                                                               tmp_path):
    """The counter's fetch stalls after this client took the lock: the
    session times out and can remove nothing, so lock.lck stays. The next
    client sees it stand with the counter unchanged, clears it as left over
    and takes the next number."""
    exe, directory = program
    with open(ftp.path("latest.num"), "w") as f:
        f.write("00000041")
    ftp.set_faults({"stall_data": [{"cmd": "RETR", "arg": "latest.num", "after": 0}]})
    write_settings(wine, ftp.host, Log=1, Queue=1, FtpLock=1, Timeout=5)
    out = run_batch(wine, exe, ["-S", harness.win_path(make_file(tmp_path, "a.txt"))], directory,
                    timeout=120)
    assert_failed_cleanly(out)
    assert locks_left(ftp) == ["lock.lck/"], "a dead session removes nothing"
    assert counter_text(ftp) == b"00000041"

    ftp.set_faults({})
    write_settings(wine, ftp.host, Log=1, Queue=1, FtpLock=1)
    out = run_batch(wine, exe, ["-S", harness.win_path(make_file(tmp_path, "b.txt"))], directory,
                    timeout=180, expect_failure=False)
    assert out.exit_code == 1, (out.exit_code, out.boxes, out.log[-2000:])
    assert text_of("IDS_LOCK_CLEARED", "lock.lck", 30) in out.log, out.log[-2000:]
    assert locks_left(ftp) == []
    assert counter_text(ftp) == b"00000042"
    assert [job_number(d) for d in job_dirs(ftp)] == [42]


def test_a_claim_left_by_a_clearer_whose_connection_dropped_is_removed_by_the_next(wine, program,
                                                                                   ftp, tmp_path):
    """A lock.lck left over; the client that clears it takes lock.clr, and
    the server hangs up right after: that client fails on the lost
    connection, holding lock.clr, and removes nothing. The next client finds
    both left: its claim is refused while the counter stands still, so after
    the claim's rounds it removes lock.clr, clears lock.lck and takes the
    next number; nothing is left behind."""
    exe, directory = program
    with open(ftp.path("latest.num"), "w") as f:
        f.write("00000041")
    os.mkdir(ftp.path("lock.lck"))
    ftp.set_faults({"hangup": [{"cmd": "MKD", "arg": "lock.clr", "nth": 1}]})
    write_settings(wine, ftp.host, Log=1, Queue=1, FtpLock=1)
    out = run_batch(wine, exe, ["-S", harness.win_path(make_file(tmp_path, "a.txt"))], directory,
                    timeout=180)
    assert_failed_cleanly(out, text_of("IDS_DIR_CMD_FAILED", "MKDIR", ""))
    assert "HANGUP" in [c.get("reply") for c in ftp.commands() if c["cmd"] == "MKD"]
    assert ftp.tree() == ["latest.num", "lock.clr/", "lock.lck/"]
    assert counter_text(ftp) == b"00000041"

    out = run_batch(wine, exe, ["-S", harness.win_path(make_file(tmp_path, "b.txt"))], directory,
                    timeout=240, expect_failure=False)
    assert out.exit_code == 1, (out.exit_code, out.boxes, out.log[-2000:])
    assert text_of("IDS_LOCK_CLEARED", "lock.lck", 30) in out.log, out.log[-2000:]
    claims = [c for c in ftp.commands() if c["cmd"] == "RMD" and c["arg"].endswith("lock.clr")]
    assert claims, "the left claim was removed by the next client"
    dirs = job_dirs(ftp)
    assert [job_number(d) for d in dirs] == [42], dirs
    assert ftp.tree() == sorted(["latest.num", dirs[0] + "/", dirs[0] + "/b.txt"])
    assert counter_text(ftp) == b"00000042"


@pytest.mark.parametrize("queue", [1, 0])
def test_read_only_account_fails_at_the_first_step_with_the_servers_words(wine, program, tmp_path,
                                                                        queue):
    """An account that may only read (pyftpdlib perm "elr"): the lock
    directory cannot be created, and none is there. The run fails there at
    once, with the server's own words, instead of waiting out the attempts
    for a lock that does not exist and then going on; nothing is fetched or
    sent, and no lock is removed. (Queue 1: the counter's lock; Queue 0: the
    send's.)"""
    exe, directory = program
    server = ftpserver.FtpServer(str(tmp_path / "ftproot"), next_loopback_address,
                                 str(tmp_path / "ftpserver.log"),
                                 users={"reader": {"password": "secret", "home": ".", "perm": "elr"}})
    try:
        write_settings(wine, server.host, user="reader", Log=1, Queue=queue, FtpLock=1)
        out = run_batch(wine, exe, ["-S", harness.win_path(make_file(tmp_path, "a.txt"))],
                        directory, timeout=120)
        cmds = server.commands()
    finally:
        server.stop()
    refused = text_of("IDS_LOCK_REFUSED", "lock.lck", "550 Not enough privileges.")
    if queue:
        assert_failed_cleanly(out, refused)
    else:
        assert_failed_cleanly(out, text_of("IDS_TRANSFER_FAILED", refused))
    assert len(out.boxes) == 1, out.boxes
    assert text_of("IDS_LOCK_NOT_TAKEN", "lock.lck", 10) not in out.log
    # pyftpdlib refuses MKD for want of rights before its command log sees
    # it; the client's looks for the lock after each refusal are logged.
    looks = [c for c in cmds if c["cmd"] == "CWD" and c["arg"].endswith("lock.lck")]
    assert len(looks) == header_constant("ftp/lock_protocol.h", "LOCK_REFUSAL_LOOKS"), cmds
    # From the first look to the last: round trips only, no wait of its own.
    # Had the client waited between its attempts, the looks would stand the
    # shorter (the counter's) wait apart at least once per gap; the bound is
    # that, not a speed, so a busy machine's slow round trips stay inside it.
    wait_s = header_constant("ftp/lock_protocol.h", "COUNTER_LOCK_WAIT_MS") / 1000.0
    assert looks[-1]["t"] - looks[0]["t"] < wait_s * (len(looks) - 1), looks
    assert not [c for c in cmds if c["cmd"] in ("RETR", "STOR", "RMD")], cmds


@pytest.fixture
def one_at_a_time():
    # The instances crowd the machine: one such test of this checkout at a
    # time, under the load tests' lock (the build folder's, not the machine's).
    with open(os.path.join(harness.BUILD, "load-tests.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


INSTANCES = 24


@pytest.mark.parametrize("lock", [1, 0])
def test_two_dozen_instances_on_one_pc(one_at_a_time, wine, ftp, tmp_path, lock):
    """24 instances in one prefix share one local working copy of the
    counter: each waits for the others on it, so none fails for it; every
    run completes and every file arrives in a job directory of its own.
    Under the lock the counter ends at the highest number handed out;
    without it (FtpLock 0) all of them meet on the working copy at once."""
    # A program folder each, so that only the working copy is shared.
    programs = [install(tmp_path / ("p%02d" % i)) for i in range(INSTANCES)]
    write_settings(wine, ftp.host, Log=1, Queue=1, FtpLock=lock)
    files = [make_file(tmp_path, "job%02d.txt" % i, ("instance %02d\r\n" % i * (50 + i)).encode())
             for i in range(INSTANCES)]
    procs = [wine.start(exe, ["-S", harness.win_path(p)], extra_env={"WINEDEBUG": "-all"})
             for (exe, _), p in zip(programs, files)]
    deadline = time.time() + 600
    codes = [finish(p, max(1, deadline - time.time())) for p in procs]
    logs = [read_log(directory) for _, directory in programs]
    assert codes == [1] * INSTANCES, "exit codes %r\n%s" % (codes, "\n".join(
        l[-1500:] for c, l in zip(codes, logs) if c != 1))
    error_head = text_of("IDS_ERROR_CAPTION") + " "
    # Two instances may meet on one job number where the lock does not keep
    # them apart: without FtpLock, or under it when an instance went on
    # without a lock or cleared one it took for left over (it says so). The
    # job-directory loop then says that creation failed and takes the next
    # name: the only error line allowed, and only then.
    unguarded = (text_of("IDS_LOCK_NOT_TAKEN", "lock.lck", 10), text_of("IDS_LOCK_CLEARED", "lock.lck", 30))
    went_on = sum(any(t in l for t in unguarded) for l in logs)
    mkdir_failed = error_head + text_of("IDS_DIR_CMD_FAILED", "MKDIR", "")
    for l in logs:
        assert "Sharing violation" not in l, l[-3000:]
        errors = [line for line in l.splitlines() if error_head in line]
        if lock and not went_on:
            assert errors == [], l[-3000:]
        else:
            assert all(mkdir_failed in line for line in errors), l[-3000:]

    dirs = job_dirs(ftp)
    assert len(dirs) == INSTANCES, dirs
    arrived = {}
    for d in dirs:
        names = os.listdir(ftp.path(d))
        assert len(names) == 1, (d, names)
        with open(ftp.path(d, names[0]), "rb") as f:
            arrived[names[0]] = f.read()
    for p in files:
        with open(p, "rb") as f:
            assert arrived.get(os.path.basename(p)) == f.read(), p
    assert locks_left(ftp) == []
    assert sorted(n for n in os.listdir(ftp.root) if os.path.isfile(ftp.path(n))) == ["latest.num"]

    numbers = sorted(job_number(d) for d in dirs)
    assert numbers[0] >= 1, numbers
    if lock and not went_on:
        assert int(counter_text(ftp)) == numbers[-1], (counter_text(ftp), numbers)

"""Transfers, job numbering and Cancel end to end, each scenario against four
real FTP servers: pyftpdlib, vsftpd, proftpd and pure-ftpd (the Cancel cases
with the server pacing its transfers, so that there is time to cancel).

Differences between the servers that the program meets (it handles each):
- vsftpd, proftpd and pure-ftpd run the session as a local Unix account, so
  files the test places on the server (a counter, a file to receive) are
  given to that account; otherwise a STOR over them fails, as it would for
  another user's file. proftpd refuses to overwrite any file unless
  AllowOverwrite is on (its configuration here turns it on, as a site
  whose clients replace the counter must).
- MKD of an existing directory: vsftpd "550 Create directory operation
  failed.", proftpd "550 lock.lck: File exists", pure-ftpd "550 Can't
  create directory: File exists", pyftpdlib "550 File exists."; the lock
  loop only looks at the failure.
- ASCII mode: vsftpd ignores it (ascii_upload_enable / ascii_download_enable
  are off by default) and moves the counter byte for byte; pyftpdlib and
  proftpd convert line ends; pure-ftpd converts blindly (a counter that
  ends in CR LF is read as ending in CR CR LF) and warns in its 226
  ("226-Warning: client is in ASCII mode"). The counter has no line end,
  so all give the same text, and one with a line end still reads as its
  number.
- proftpd refuses SIZE in ASCII mode ("550 SIZE not allowed in ASCII
  mode"); the program asks for sizes in binary mode.
- pure-ftpd's greeting and its 230 are replies of many lines ("220-...",
  "230-Your bandwidth usage is restricted" when paced).
- A transfer the client cuts off (Cancel): an upload whose data connection
  is reset is answered with 426 by vsftpd ("Failure reading network
  stream.") and proftpd ("Transfer aborted. Data connection closed"), with
  451 by pure-ftpd ("Transfer aborted"); pyftpdlib, and every server when
  the data connection was closed cleanly, answers 226, so the partial file
  looks complete. Every server keeps the partial upload. A cut download:
  426 from vsftpd, proftpd and pyftpdlib; pure-ftpd instead answers with a
  line of code 150 ("150 0.739 seconds (measured here), ..."), no 4xx or
  2xx, then takes the next command as usual.
- The user of vsftpd, proftpd and pure-ftpd is "varneltest", so rdocs mode
  works in rdocs/varneltest.
"""
import datetime
import os
import random

import pytest

import harness
from batch import (assert_batch_ok, content, counter_text, digest, job_dirs,
                   job_number, locks_left, run_batch, settings)
from conftest import wait_until
from driver import IDCANCEL, MAIN_CLASS, Driver, catalogue, ids, read_log, wait_exit
from e2e_util import assert_failed_cleanly, prefix_of, run_batch as run_watched, text_of
from vsftpd import PACE, paced_server, server  # noqa: F401  (fixtures)


@pytest.fixture
def local(tmp_path):
    """Local files: name -> Unix path, written with distinct binary content."""
    folder = tmp_path / "out"
    folder.mkdir()

    def make(name, data=None):
        p = folder / name
        p.write_bytes(data if data is not None else content(name))
        return str(p)
    return make


def only_job_dir(server, base=""):
    dirs = job_dirs(server, base)
    assert len(dirs) == 1, server.tree()
    return dirs[0]


def same_file(a, b):
    with open(a, "rb") as f, open(b, "rb") as g:
        return f.read() == g.read()


# ------------------------------------------------------------------ sending
def test_send_creates_job_one_and_the_counter(wine, program, server, local):
    """A command-line word holds no blank: the path has none."""
    exe, folder = program
    settings(wine, server)
    path = local("order_17.pdf")
    assert_batch_ok(run_batch(wine, exe, ["-S", harness.win_path(path)]), folder, server)
    job = only_job_dir(server)
    assert job_number(job) == 1
    assert job.startswith("00000001.")
    assert server.tree() == sorted(["latest.num", job + "/", job + "/order_17.pdf"])
    assert same_file(server.path(job, "order_17.pdf"), path)
    assert counter_text(server) == b"00000001"
    assert locks_left(server) == []


def test_list_file_sends_every_file_into_one_job_directory(wine, program, server, local, tmp_path):
    exe, folder = program
    settings(wine, server)
    names = ["a.txt", "b c.bin", "empty.dat", "d"]
    paths = [local(n, b"" if n == "empty.dat" else None) for n in names]
    listing = tmp_path / "jobs.lst"
    listing.write_bytes(b"".join(harness.win_path(p).encode() + b"\r\n" for p in paths) + b"\r\n   \r\n")
    assert_batch_ok(run_batch(wine, exe, [harness.win_path(str(listing))]), folder, server)
    job = only_job_dir(server)
    assert sorted(os.listdir(server.path(job))) == sorted(names)
    for n, p in zip(names, paths):
        assert same_file(server.path(job, n), p), n
    assert counter_text(server) == b"00000001"
    assert locks_left(server) == []


@pytest.mark.parametrize("before, number", [
    (b"00000041", 42),
    (b"00000041\r\n", 42),
    (b"0000000099", 100),
], ids=["plain", "line-end", "longer"])
def test_counter_on_the_server_is_continued(wine, program, server, local, before, number):
    exe, folder = program
    settings(wine, server)
    server.put_file("latest.num", before)
    assert_batch_ok(run_batch(wine, exe, ["-S", harness.win_path(local("x.txt"))]), folder, server)
    job = only_job_dir(server)
    assert job_number(job) == number and job.startswith("%08d." % number)
    assert counter_text(server) == b"%08d" % number
    assert locks_left(server) == []


def test_runs_one_after_another_number_on(wine, program, server, local):
    exe, folder = program
    settings(wine, server)
    for i in (1, 2, 3):
        assert_batch_ok(run_batch(wine, exe, ["-S", harness.win_path(local("r%d.txt" % i))]), folder, server)
        assert counter_text(server) == b"%08d" % i
    assert sorted(job_number(d) for d in job_dirs(server)) == [1, 2, 3], job_dirs(server)
    for d in job_dirs(server):
        assert os.listdir(server.path(d)) == ["r%d.txt" % job_number(d)]
    with open(os.path.join(wine.temp, "latest.num"), "rb") as f:
        assert f.read() == b"00000003"


def test_without_a_server_counter_the_local_copy_continues(wine, program, server, local):
    """A copy left by an earlier run on this machine continues from its
    number when the server has no counter (lost, or no read right)."""
    exe, folder = program
    settings(wine, server)
    with open(os.path.join(wine.temp, "latest.num"), "wb") as f:
        f.write(b"00000041")
    assert_batch_ok(run_batch(wine, exe, ["-S", harness.win_path(local("c.txt"))]), folder, server)
    assert [job_number(d) for d in job_dirs(server)] == [42], job_dirs(server)
    assert counter_text(server) == b"00000042"


def test_stale_lock_is_waited_for_then_cleared(wine, program, server, local):
    """A lock left by a client that died: three rounds of ten attempts while
    the counter stands still, then the run removes it and takes the lock
    itself."""
    exe, folder = program
    settings(wine, server)
    server.put_file("latest.num", b"00000007")
    server.make_dir("lock.lck")
    path = local("late.txt")
    assert_batch_ok(run_batch(wine, exe, ["-S", harness.win_path(path)]), folder, server)
    job = only_job_dir(server)
    assert job_number(job) == 8
    assert same_file(server.path(job, "late.txt"), path)
    assert counter_text(server) == b"00000008"
    assert locks_left(server) == []
    mkd_lock = [c for c in server.commands() if c["cmd"] in ("MKD", "XMKD") and c["arg"].endswith("lock.lck")]
    # Thirty refused attempts on the counter lock, the one that takes it
    # after clearing, one taken lock for the upload inside the job directory.
    assert len(mkd_lock) == 32, mkd_lock


def test_base_dir_is_entered_first(wine, program, server, local):
    exe, folder = program
    settings(wine, server, BaseDir="jobs/in")
    server.make_dir("jobs/in")
    server.put_file("latest.num", b"00000500")     # not the one in BaseDir
    path = local("b.txt")
    assert_batch_ok(run_batch(wine, exe, ["-S", harness.win_path(path)]), folder, server)
    job = only_job_dir(server, "jobs/in")
    assert job_number(job) == 1
    assert same_file(server.path("jobs/in", job, "b.txt"), path)
    assert counter_text(server, "jobs/in") == b"00000001"
    assert counter_text(server) == b"00000500"
    assert job_dirs(server) == []
    # pyftpdlib logs the resolved path ("/jobs/in"), vsftpd the argument.
    cwds = [c["arg"].strip("/") for c in server.commands() if c["cmd"] in ("CWD", "XCWD")]
    assert cwds and cwds[0] == "jobs/in", cwds


@pytest.mark.parametrize("user_dir_exists", [False, True], ids=["new-user-dir", "user-dir-there"])
def test_rdocs_mode_sends_into_the_user_directory(wine, program, server, local, user_dir_exists):
    exe, folder = program
    settings(wine, server)
    server.make_dir("rdocs/" + server.user if user_dir_exists else "rdocs")
    path = local("r.txt")
    assert_batch_ok(run_batch(wine, exe, ["-D", "-S", harness.win_path(path)]), folder, server)
    assert server.tree() == sorted(["rdocs/", "rdocs/%s/" % server.user, "rdocs/%s/r.txt" % server.user])
    assert same_file(server.path("rdocs", server.user, "r.txt"), path)


def _clock_names(start, end, ext):
    names = set()
    t = start.replace(microsecond=0)
    while t <= end:
        names.add(t.strftime("%H%M%S") + ext)
        t += datetime.timedelta(seconds=1)
    return names


@pytest.mark.parametrize("name, ext", [("report.txt", ".txt"), ("noext", "")])
def test_without_queue_the_remote_name_is_the_time_of_day(wine, program, server, local, name, ext):
    exe, folder = program
    settings(wine, server, Queue=0)
    path = local(name)
    start = datetime.datetime.now()
    rc = run_batch(wine, exe, ["-S", harness.win_path(path)])
    end = datetime.datetime.now()
    assert_batch_ok(rc, folder, server)
    got = server.tree()
    assert len(got) == 1 and got[0] in _clock_names(start, end, ext), got
    assert same_file(server.path(got[0]), path)
    assert counter_text(server) is None


# ------------------------------------------------- whole files, by rename
def _remote_files(server):
    return [p for p in server.tree() if not p.endswith("/")]


# Where a send goes and what the server holds there before it: the final
# name is new in a job directory, but may exist in the user's rdocs folder,
# where the send replaces it as a direct store did.
WHOLE_CASES = {
    "job-directory": (dict(), [], None),
    "rdocs-new-name": (dict(), ["-D"], None),
    "rdocs-over-an-old-file": (dict(), ["-D"], b"the file an earlier run sent"),
    "time-name": (dict(Queue=0), [], None),
    "temp-names-off": (dict(FtpTempNames=0), [], None),
}


@pytest.mark.parametrize("case", sorted(WHOLE_CASES))
def test_a_whole_file_takes_its_name_by_a_rename(wine, program, server, local, case):
    """The file goes up as "<name>.part" beside its final name and, once the
    server has it whole (and says so by SIZE), is renamed to it; a file of
    that name already in rdocs is replaced, whether the server renames over
    it or only after it was deleted. FtpTempNames 0 stores directly."""
    keys, switches, old = WHOLE_CASES[case]
    exe, folder = program
    settings(wine, server, **keys)
    path = local("order-1017.pdf")
    if "-D" in switches:
        server.make_dir("rdocs")
    if old is not None:
        server.put_file("rdocs/%s/order-1017.pdf" % server.user, old)
    assert_batch_ok(run_batch(wine, exe, switches + ["-S", harness.win_path(path)]), folder, server)
    files = [p for p in _remote_files(server) if p != "latest.num"]
    assert len(files) == 1, server.tree()
    if case == "time-name":
        assert files[0].endswith(".pdf") and "/" not in files[0], files
    else:
        assert files[0].endswith("/order-1017.pdf") or files[0] == "order-1017.pdf", files
    assert same_file(server.path(files[0]), path)
    commands = server.commands()
    stores = [os.path.basename(c["arg"]) for c in commands if c["cmd"] == "STOR"
              and not c["arg"].endswith(".lck") and "latest.num" not in c["arg"]]
    renames = [os.path.basename(c["arg"]) for c in commands if c["cmd"] in ("RNFR", "RNTO")
               and "latest.num" not in c["arg"]]
    final = os.path.basename(files[0])
    if case == "temp-names-off":
        assert stores == [final] and renames == [], commands
    else:
        assert stores == [final + ".part"], commands
        assert renames[-2:] == [final + ".part", final], commands


# ---------------------------------------------------------------- receiving
def test_receive_without_queue_from_the_login_directory(wine, program, server, tmp_path):
    exe, folder = program
    settings(wine, server, Queue=0)
    data = content("in.dat", 5000)
    server.put_file("in.dat", data)
    target = tmp_path / "in" / "in.dat"
    target.parent.mkdir()
    target.write_bytes(b"old and longer than nothing" * 1000)
    assert_batch_ok(run_batch(wine, exe, ["-R", harness.win_path(str(target))]), folder, server)
    assert target.read_bytes() == data
    assert server.tree() == ["in.dat"]


def test_five_megabytes_sent_and_received_back_intact(wine, program, server, local, tmp_path):
    """Queue mode: the receive of the same connection reads from the job
    directory that the send has just filled."""
    exe, folder = program
    settings(wine, server)
    rnd = random.Random(5)
    path = local("big.bin", rnd.randbytes(5 * 1024 * 1024 + 17))
    back = tmp_path / "back" / "big.bin"
    back.parent.mkdir()
    args = ["-S", harness.win_path(path), "-R", harness.win_path(str(back))]
    assert_batch_ok(run_batch(wine, exe, args, timeout=300), folder, server)
    job = only_job_dir(server)
    assert digest(server.path(job, "big.bin")) == digest(path)
    assert digest(str(back)) == digest(path)


@pytest.mark.parametrize("passive", [1, 0], ids=["passive", "active"])
def test_passive_setting_chooses_the_data_connection_mode(wine, program, server, local, passive):
    """Wine's WinINet takes INTERNET_FLAG_PASSIVE only from InternetConnectA,
    not from InternetOpenA: the connection must carry it too."""
    exe, folder = program
    settings(wine, server, FtpPassive=passive)
    assert_batch_ok(run_batch(wine, exe, ["-S", harness.win_path(local("m.txt"))]), folder, server)
    cmds = server.command_names()
    assert ("PASV" in cmds or "EPSV" in cmds) == bool(passive), cmds
    assert ("PORT" in cmds or "EPRT" in cmds) == (not passive), cmds


# ------------------------------------------------------------------- Cancel
def _progress(d, status):
    try:
        return d.text(status, ids.IDC_PROGRESS_LINE)
    except Exception:
        return ""                   # the window closed between the two questions


def _cancel_once_moving(moving):
    """A watch for run_watched that clicks Cancel in the status window once
    its progress line starts with `moving`; the click times are kept."""
    clicked = []

    def watch(d):
        if clicked:
            return
        status = d.find_dialog_with_control(ids.IDC_PROGRESS_LINE, timeout=0)
        if status and _progress(d, status).startswith(moving):
            d.click(status, IDCANCEL)
            clicked.append(True)
    return watch, clicked


def _assert_cancelled(out, clicked):
    assert clicked, "the moment to cancel never came"
    assert_failed_cleanly(out)
    assert out.box_texts() == [catalogue("IDS_CANCELLED")], out.boxes
    assert catalogue("IDS_CANCELLED") in out.log
    assert prefix_of("IDS_TRANSFER_FAILED") not in out.log, out.log[-3000:]


# Minutes at the server's pace: far beyond every socket buffer on the way.
BIG = 100 * PACE


def test_cancel_of_a_send_into_a_job_directory(wine, program, paced_server, local):
    """Cancel while a big file goes up into its job directory: the run ends
    as cancelled, not as a failure of its own; the job is numbered, the
    server holds nothing of the file (neither under its name nor the
    temporary one), and the send's lock is removed after the server's answer
    to the cut transfer."""
    exe, folder = program
    settings(wine, paced_server)
    path = local("big.bin", random.Random(7).randbytes(BIG))
    watch, clicked = _cancel_once_moving(prefix_of("IDS_SEND_PROGRESS"))
    # The bound only guards against a hang: the transfer alone takes minutes.
    out = run_watched(wine, exe, ["-S", harness.win_path(path)], folder, timeout=90, watch=watch)
    _assert_cancelled(out, clicked)
    job = only_job_dir(paced_server)
    assert job_number(job) == 1
    assert os.listdir(paced_server.path(job)) == [], paced_server.commands()
    assert prefix_of("IDS_TEMP_LEFT") not in out.log, out.log[-3000:]
    assert counter_text(paced_server) == b"00000001"
    assert locks_left(paced_server) == [], out.log[-3000:]
    assert prefix_of("IDS_LOCK_NOT_REMOVED") not in out.log, out.log[-3000:]


def test_cancel_of_a_receive_keeps_the_earlier_file(wine, program, paced_server, tmp_path):
    """Cancel while a big file comes down: the run ends as cancelled, the
    earlier local file is left as it was, with no temporary file beside it,
    and the server's file is untouched."""
    exe, folder = program
    settings(wine, paced_server, Queue=0)
    data = random.Random(8).randbytes(BIG)
    paced_server.put_file("big.bin", data)
    inbox = tmp_path / "in"
    inbox.mkdir()
    (inbox / "big.bin").write_bytes(b"the earlier file")
    watch, clicked = _cancel_once_moving(prefix_of("IDS_RECV_PROGRESS"))
    out = run_watched(wine, exe, ["-R", harness.win_path(str(inbox / "big.bin"))], folder,
                      timeout=90, watch=watch)
    _assert_cancelled(out, clicked)
    assert os.listdir(inbox) == ["big.bin"], "no temporary file left"
    assert (inbox / "big.bin").read_bytes() == b"the earlier file"
    assert paced_server.tree() == ["big.bin"]
    with open(paced_server.path("big.bin"), "rb") as f:
        assert f.read() == data


def test_after_a_cancelled_send_the_session_sends_on(wine, program, paced_server, local):
    """From the menu, on one connection: a send cancelled while it moves is
    answered with its box, whatever the server says to the cut transfer,
    and the next send goes through on the same connection into the same job
    directory, with no second login and no lock left."""
    exe, folder = program
    settings(wine, paced_server)
    big = local("big.bin", random.Random(9).randbytes(BIG))
    small = local("small.txt", b"the next file\r\n" * 100)
    with Driver(wine) as d:
        proc = wine.start(exe)
        main = d.wait_window(MAIN_CLASS, timeout=60)
        assert main and d.wait_visible(main, True, timeout=60)
        # Each command once the last has ended, as its menu item allows.
        d.command(main, ids.CMD_CONNECT)
        assert wait_until(lambda: prefix_of("IDS_CONNECTED") in read_log(folder), 60)
        d.command(main, ids.CMD_SEND_FILE)
        assert d.choose_file(harness.win_path(big)), "no open-file dialog"
        status = d.find_dialog_with_control(ids.IDC_PROGRESS_LINE, timeout=60)
        assert status
        assert wait_until(lambda: _progress(d, status).startswith(prefix_of("IDS_SEND_PROGRESS")), 60)
        d.click(status, IDCANCEL)
        box = d.msgbox(timeout=60)
        assert box and box[2] == catalogue("IDS_CANCELLED"), box
        d.msgbox_answer(box[0])
        assert wait_until(lambda: d.find_dialog_with_control(ids.IDC_PROGRESS_LINE, timeout=0) is None, 60)
        d.command(main, ids.CMD_SEND_FILE)
        assert d.choose_file(harness.win_path(small)), "no open-file dialog"
        sent = text_of("IDS_SENT_INFO", "small.txt", os.path.getsize(small), 0, 0).split(" in ")[0]
        assert wait_until(lambda: sent in read_log(folder) and
                          d.find_dialog_with_control(ids.IDC_PROGRESS_LINE, timeout=0) is None,
                          120), read_log(folder)[-3000:]
        late = d.msgbox(timeout=1)
        assert late is None, late
        d.command(main, ids.CMD_DISCONNECT)
        assert wait_until(lambda: catalogue("IDS_CLOSING_FTP") in read_log(folder), 60)
        d.command(main, ids.CMD_EXIT)
        assert wait_exit(proc, 60) == 0
    log = read_log(folder)
    assert paced_server.command_names().count("USER") == 1, paced_server.commands()
    job = only_job_dir(paced_server)
    # Nothing of the cancelled file, the next one whole under its name.
    assert os.listdir(paced_server.path(job)) == ["small.txt"]
    assert same_file(paced_server.path(job, "small.txt"), small)
    assert locks_left(paced_server) == [], log[-3000:]
    for name in ("IDS_LOCK_NOT_REMOVED", "IDS_LOCK_NOT_TAKEN", "IDS_TRANSFER_FAILED"):
        assert prefix_of(name) not in log, log[-3000:]

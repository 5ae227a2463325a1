"""Transfers and job numbering end to end, each scenario against two real FTP
servers: pyftpdlib and vsftpd.

Differences between the servers that the program meets (it handles each):
- vsftpd runs the session as a local Unix account, so files the test places
  on the server (a counter, a file to receive) are given to that account;
  otherwise its STOR over them fails, as it would for another user's file.
- vsftpd answers MKD of an existing directory with "550 Create directory
  operation failed." (pyftpdlib: "550 File exists."); the lock loop only
  looks at the failure.
- vsftpd ignores ASCII mode (ascii_upload_enable / ascii_download_enable are
  off by default) and moves the counter file byte for byte; pyftpdlib
  converts line ends. The counter has no line end, so both give the same
  text.
- vsftpd's user is "varneltest", so rdocs mode works in rdocs/varneltest.
"""
import datetime
import os
import random

import pytest

import harness
from batch import (assert_batch_ok, content, counter_text, digest, job_dirs,
                   job_number, locks_left, run_batch, settings)
from vsftpd import server, vsftpd_server  # noqa: F401  (fixtures)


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

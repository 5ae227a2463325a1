"""Many copies of the real program at once against one server, as clients on
several machines sharing only the server: each client has its own Wine
prefix (so its own local working copy of the counter), its own program
folder and its own files. What is checked is the outcome, not the speed:
every run completes, job numbers are handed out once each, the counter ends
at the number of clients, every file arrives intact, no lock is left.

The counter lock gives up after ten attempts a second apart: with 32 clients
starting together (and on a small machine already with 16) some clients use
all ten and go on without it, and may then repeat a number. The numbering is
checked exactly only when no client used all ten attempts; otherwise the run
is reported as a warning and the weaker rules are checked. Seen there: with
vsftpd, whose uploads and downloads take file locks (lock_upload_files), an
unlocked client reads a whole counter and at worst repeats a number; with
pyftpdlib, which truncates the counter as the upload starts, an unlocked read
can catch it empty and put the counter back to 00000001."""
import fcntl
import os
import subprocess
import time
import warnings

import pytest

import harness
from batch import (JOB_DIR, content, counter_text, digest, finish, install, job_dirs, job_number,
                   locks_left, read_log, settings)
from vsftpd import server, vsftpd_server  # noqa: F401  (fixtures)

# All clients of a test together: generous, for a small machine.
DEADLINE = 600


class Clients:
    """N clients, each in a prefix of its own, started together."""

    def __init__(self, tmp_path, server, n, **keys):
        self.server = server
        self.base = tmp_path
        self.items = []
        for i in range(n):
            wine = harness.WinePrefix(str(tmp_path / ("prefix%02d" % i)))
            settings(wine, server, **keys)
            exe, folder = install(tmp_path / ("client%02d" % i))
            out = tmp_path / ("files%02d" % i)
            out.mkdir()
            self.items.append({"wine": wine, "exe": exe, "folder": folder, "out": str(out)})

    def run(self, args_of):
        """Starts every client with args_of(i, item), then waits for all;
        returns the exit codes (None for a client still running at the
        deadline, which is then ended)."""
        procs = [c["wine"].start(c["exe"], args_of(i, c)) for i, c in enumerate(self.items)]
        deadline = time.time() + DEADLINE
        return [finish(p, max(1, deadline - time.time())) for p in procs]

    def close(self):
        # All wineservers are told to end first, then each is waited for.
        enders = [subprocess.Popen(["wineserver", "-k"], env=c["wine"].env(),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                  for c in self.items]
        for e in enders:
            e.wait(60)
        for c in self.items:
            c["wine"].close()

    def explain(self, codes):
        """The logs of the clients that did not complete."""
        out = []
        for i, (c, rc) in enumerate(zip(self.items, codes)):
            if rc != 1:
                out.append("client %d: exit code %r\n%s" % (i, rc, read_log(c["folder"])[-3000:]))
        return "\n".join(out)


@pytest.fixture
def clients(tmp_path):
    # One load test of this checkout at a time, whatever the number of test
    # workers: the clients of two tests would only crowd each other out of
    # the lock. The lock file is the build folder's, never the machine's.
    with open(os.path.join(harness.BUILD, "load-tests.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield from _clients(tmp_path)


def _clients(tmp_path):
    made = []

    def make(server, n, **keys):
        c = Clients(tmp_path, server, n, **keys)
        made.append(c)
        return c
    yield make
    for c in made:
        c.close()


def write(folder, name, data):
    p = os.path.join(folder, name)
    with open(p, "wb") as f:
        f.write(data)
    return p


def counter_lock_attempts(server):
    """Per session, the attempts to take the counter lock: the MKD of
    lock.lck before the session's first job directory."""
    attempts, done = {}, set()
    for c in server.commands():
        s = c["session"]
        if c["cmd"] not in ("MKD", "XMKD") or s in done:
            continue
        name = c["arg"].rstrip("/").rsplit("/", 1)[-1]
        if name == "lock.lck":
            attempts[s] = attempts.get(s, 0) + 1
        elif JOB_DIR.match(name):
            done.add(s)
    return attempts


def check_jobs(server, n, files_of_job):
    """n job directories, no lock left, each directory holding exactly the
    files of one client, intact; numbered 1..n with the counter at n when
    every client took the counter lock."""
    dirs = job_dirs(server)
    assert len(dirs) == n, dirs
    assert locks_left(server) == [], locks_left(server)
    # Which client wrote which directory is not known in advance: match by
    # content digests.
    expected = {}
    for i, files in enumerate(files_of_job):
        expected[frozenset((os.path.basename(p), digest(p)) for p in files)] = i
    seen = set()
    for d in dirs:
        got = frozenset((name, digest(server.path(d, name))) for name in os.listdir(server.path(d)))
        assert got in expected, "job directory %s holds files of no client intact: %s" % (d, sorted(got))
        assert expected[got] not in seen, "two job directories hold the files of one client"
        seen.add(expected[got])
    assert len(seen) == n

    numbers = sorted(job_number(d) for d in dirs)
    attempts = counter_lock_attempts(server)
    assert len(attempts) == n, attempts
    # A client that cannot take the lock within its ten attempts goes on
    # without it, and may then read the counter another client is writing:
    # only then may numbers repeat.
    starved = sorted(k for k in attempts.values() if k >= 10)
    if not starved:
        assert numbers == list(range(1, n + 1)), "job numbers handed out: %s\n%s" % (numbers, dirs)
        assert counter_text(server) == b"%08d" % n
    else:
        warnings.warn("%s: %d of %d clients used all ten lock attempts; numbers %s, counter %r"
                      % (server.kind, len(starved), n, numbers, counter_text(server)))
        assert 1 <= numbers[0] and numbers[-1] <= n, numbers
    return numbers


def test_sixteen_clients_each_send_one_file(clients, server):
    group = clients(server, 16, Queue=1, FtpLock=1)
    sent = [[write(c["out"], "job%02d.dat" % i, content("job%02d" % i, 20000 + 512 * i, i))]
            for i, c in enumerate(group.items)]
    codes = group.run(lambda i, c: ["-S", harness.win_path(sent[i][0])])
    assert codes == [1] * 16, group.explain(codes)
    check_jobs(server, 16, sent)


def test_thirty_two_clients_each_send_a_list_of_five(clients, server):
    group = clients(server, 32, Queue=1, FtpLock=1)
    sent, lists = [], []
    for i, c in enumerate(group.items):
        # The same five names for every client: only the job directory keeps
        # them apart.
        files = [write(c["out"], "part%d.bin" % k, content("c%02d-%d" % (i, k), 4000 + 911 * k, i))
                 for k in range(5)]
        sent.append(files)
        lists.append(write(c["out"], "send.lst", b"".join(
            harness.win_path(p).encode() + b"\r\n" for p in files)))
    codes = group.run(lambda i, c: [harness.win_path(lists[i])])
    assert codes == [1] * 32, group.explain(codes)
    check_jobs(server, 32, sent)


def test_thirty_two_clients_each_receive(clients, server):
    """Without queue mode a receive reads from the login directory: every
    client fetches one file shared by all and one of its own."""
    group = clients(server, 32, Queue=0, FtpLock=1)
    common = content("common", 150000)
    server.put_file("common.bin", common)
    own = {}
    for i in range(32):
        own[i] = content("own%02d" % i, 10000 + 333 * i, i)
        server.put_file("own%02d.bin" % i, own[i])
    before = server.tree()

    def args(i, c):
        return ["-R", harness.win_path(os.path.join(c["out"], "common.bin")),
                "-R", harness.win_path(os.path.join(c["out"], "own%02d.bin" % i))]
    codes = group.run(args)
    assert codes == [1] * 32, group.explain(codes)
    for i, c in enumerate(group.items):
        with open(os.path.join(c["out"], "common.bin"), "rb") as f:
            assert f.read() == common, "client %d: common.bin" % i
        with open(os.path.join(c["out"], "own%02d.bin" % i), "rb") as f:
            assert f.read() == own[i], "client %d: own file" % i
    assert server.tree() == before

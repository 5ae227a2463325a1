"""Many copies of the real program at once against one server, as clients on
several machines sharing only the server: each client has its own Wine
prefix (so its own local working copy of the counter), its own program
folder and its own files. What is checked is what the job directory design
guarantees, not the speed: every run completes, every client's files arrive
intact in exactly one job directory of their own, the job directory names
are distinct and no lock is left. When every client took the counter lock,
the counter is never set back below a number already handed out (watched
while the clients run), the numbers are exactly 1..n and the counter ends
at n.

A client never goes on without the counter lock: while others keep taking
it in turn (the counter moves) it keeps trying, and it clears a lock only
when the lock stayed through three rounds of ten attempts a second apart
while the counter did not move. A client whose log says it went on without a
lock, or cleared one, may have met another in the counter; then the
counter is not asserted; everything else is. bench/sim shows the same
protocol for up to 1,000 clients.

A client that shows a message box, or a server that dies, ends the test at
once with what was shown. The 32-client runs are in `make test-load`."""
import fcntl
import os
import re
import subprocess
import threading
import time

import pytest

import harness
from batch import (JOB_DIR, content, counter_text, digest, install, job_dirs, job_number,
                   locks_left, read_log, settings)
from driver import header_constant
from e2e_util import text_of
from vsftpd import server, vsftpd_server  # noqa: F401  (fixtures)

# All clients of a test together: generous, for a small machine.
DEADLINE = 600
# How often the running clients are asked for a message box.
BOX_CHECK_SECONDS = 2
# The program's tries at a lock directory before it goes on without it.
LOCK_ATTEMPTS = header_constant("ftp/lock_protocol.h", "LOCK_ATTEMPTS")
LOCK_STALE_ROUNDS = header_constant("ftp/lock_protocol.h", "LOCK_STALE_ROUNDS")


def server_alive(server):
    alive = getattr(server, "alive", None)
    return alive() if alive else server.proc.poll() is None


def _tail(path, size=3000):
    if not path or not os.path.exists(path):
        return ""
    with open(path, "rb") as f:
        f.seek(max(0, os.path.getsize(path) - size))
        return f.read().decode("latin-1")


class CounterWatch:
    """Reads the server's counter and job directories while the clients
    run: a counter lower than a job number handed out before is a counter
    set back. A job directory is created after its number was put as the
    counter, so every directory seen bounds the counter from then on."""

    def __init__(self, server, period=0.05):
        self.server = server
        self.period = period
        self.set_back = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _watch(self):
        handed_out = 0
        while not self._stop.is_set():
            try:
                counter = _whole_counter(self.server)
                numbers = [job_number(d) for d in job_dirs(self.server)]
            except OSError:  # a file replaced while read
                counter, numbers = None, []
            if counter is not None and counter < handed_out:
                self.set_back.append((counter, handed_out))
            handed_out = max([handed_out] + numbers)
            self._stop.wait(self.period)

    def stop(self):
        self._stop.set()
        self._thread.join(10)


def _whole_counter(server):
    """The counter when it holds a whole one, eight digits or more as
    clients write it; None when there is none yet or a write is under way."""
    m = re.match(rb"\s*(\d{8,})\s*$", counter_text(server) or b"")
    return int(m.group(1)) if m else None


class Clients:
    """N clients, each in a prefix of its own, started together."""

    def __init__(self, tmp_path, server, n, **keys):
        self.server = server
        self.base = tmp_path
        self.items = []
        self.watch = None
        for i in range(n):
            wine = harness.WinePrefix(str(tmp_path / ("prefix%02d" % i)))
            settings(wine, server, **keys)
            exe, folder = install(tmp_path / ("client%02d" % i))
            out = tmp_path / ("files%02d" % i)
            out.mkdir()
            self.items.append({"wine": wine, "exe": exe, "folder": folder, "out": str(out)})

    def run(self, args_of):
        """Starts every client with args_of(i, item) and waits until every
        one has ended with 1 (every transfer done). Fails at once when a
        client ends otherwise or shows a message box, when the server dies,
        or at the deadline."""
        self.watch = CounterWatch(self.server)
        procs = [c["wine"].start(c["exe"], args_of(i, c)) for i, c in enumerate(self.items)]
        deadline = time.time() + DEADLINE
        next_box_check = time.time() + BOX_CHECK_SECONDS
        try:
            while True:
                running = [i for i, p in enumerate(procs) if p.poll() is None]
                for i, p in enumerate(procs):
                    if p.returncode is not None and p.returncode != 1:
                        self._fail("client %d ended with exit code %r" % (i, p.returncode), i)
                if not running:
                    return
                if not server_alive(self.server):
                    self._fail("the %s server died while %d clients ran" % (self.server.kind, len(running)))
                if time.time() >= next_box_check:
                    for i in running:
                        box = self.items[i]["wine"].message_box()
                        if box:
                            self._fail("client %d shows a message box: %r: %r" % (i, box[0], box[1]), i)
                    next_box_check = time.time() + BOX_CHECK_SECONDS
                if time.time() > deadline:
                    self._fail("%d clients still running after %ss: %s" % (len(running), DEADLINE, running))
                time.sleep(0.2)
        finally:
            self.watch.stop()
            for p in procs:
                if p.poll() is None:
                    p.kill()
                p.wait()
                for stream in (p.stdout, p.stderr):
                    if stream:
                        stream.close()

    def _fail(self, what, client=None):
        detail = [what]
        if client is not None:
            detail.append("--- varnel.log of client %d:\n%s" % (client, read_log(self.items[client]["folder"])[-3000:]))
        detail.append("--- server log (%s):\n%s" % (self.server.kind, _tail(getattr(self.server, "log_path", None))))
        raise AssertionError("\n".join(detail))

    def close(self):
        # All wineservers are told to end first, then each is waited for.
        enders = [subprocess.Popen(["wineserver", "-k"], env=c["wine"].env(),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                  for c in self.items]
        for e in enders:
            e.wait(60)
        for c in self.items:
            c["wine"].close()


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


def check_jobs(group, n, files_of_job):
    """What the design guarantees after n clients each made one job: n job
    directories, each holding exactly the files of one client, intact; no
    lock left. When every client took the counter lock: the counter never
    set back below a number handed out while they ran, the numbers exactly
    1..n and the counter at n in the end."""
    server = group.server
    dirs = job_dirs(server)
    assert locks_left(server) == [], "lock left: %s" % locks_left(server)
    # Which client wrote which directory is not known in advance: match by
    # content digests.
    expected = {}
    for i, files in enumerate(files_of_job):
        expected[frozenset((os.path.basename(p), digest(p)) for p in files)] = i
    owner = {}
    for d in dirs:
        got = frozenset((name, digest(server.path(d, name))) for name in os.listdir(server.path(d)))
        assert got in expected, "job directory %s holds files of no client intact: %s" % (d, sorted(got))
        i = expected[got]
        assert i not in owner, "job directories %s and %s both hold the files of client %d" % (owner[i], d, i)
        owner[i] = d
    missing = sorted(set(range(n)) - set(owner))
    assert not missing, "clients whose files are in no job directory: %s; directories %s" % (missing, dirs)
    assert len(dirs) == n, dirs

    numbers = sorted(job_number(d) for d in dirs)
    attempts = counter_lock_attempts(server)
    assert len(attempts) == n, attempts
    # A client that goes on without a lock, or clears one it took for left
    # over, says so in its log.
    unguarded = (text_of("IDS_LOCK_NOT_TAKEN", "lock.lck", LOCK_ATTEMPTS),
                 text_of("IDS_LOCK_CLEARED", "lock.lck", LOCK_ATTEMPTS * LOCK_STALE_ROUNDS))
    if not any(t in read_log(c["folder"]) for c in group.items for t in unguarded):
        assert not group.watch.set_back, (
            "every client held the lock, yet the counter was set back "
            "(value, highest number handed out before): %s" % (group.watch.set_back[:10],))
        assert numbers == list(range(1, n + 1)), "every client held the lock, numbers %s" % numbers
        assert counter_text(server) == b"%08d" % n
    return numbers


def test_sixteen_clients_each_send_one_file(clients, server):
    group = clients(server, 16, Queue=1, FtpLock=1)
    sent = [[write(c["out"], "job%02d.dat" % i, content("job%02d" % i, 20000 + 512 * i, i))]
            for i, c in enumerate(group.items)]
    group.run(lambda i, c: ["-S", harness.win_path(sent[i][0])])
    check_jobs(group, 16, sent)


@pytest.mark.load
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
    group.run(lambda i, c: [harness.win_path(lists[i])])
    check_jobs(group, 32, sent)


@pytest.mark.load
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
    group.run(args)
    for i, c in enumerate(group.items):
        with open(os.path.join(c["out"], "common.bin"), "rb") as f:
            assert f.read() == common, "client %d: common.bin" % i
        with open(os.path.join(c["out"], "own%02d.bin" % i), "rb") as f:
            assert f.read() == own[i], "client %d: own file" % i
    assert server.tree() == before

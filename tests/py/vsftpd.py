"""A second real FTP server for the tests: vsftpd as a child process on its own
127.x.y.z address, port 21, with a generated configuration, a private login
and a per-test scratch root.

The FTP login exists only for the server: vsftpd runs in a mount namespace of
its own in which a one-service PAM folder from the build folder covers the
system's. That service knows one user name with a random password made per
server, in a user database file (pam_userdb) in the build folder; vsftpd
runs the session as the "ftp" account that its package installs for guest
logins. No account is made and nothing outside the build folder is written
or left behind, however the run ends. (Two things that do not work: private
passwd and shadow files bound over the system's, as the kernel drops such a
mount when an account tool replaces the file outside; and a PAM module that
runs a program, whose ending vsftpd takes for the end of its session.)

What every real server of the tests shares lives here too (ServerProcess:
an address of its own, a process group stopped by its PID, a root owned by
the session's account); proftpd.py and pureftpd.py build on it.

The fixtures at the end (`vsftpd_server`, `server` and `paced_server`, the
latter two parametrized over pyftpdlib, vsftpd, proftpd and pure-ftpd) are
imported by the test modules that use them: the `ftp` fixture they build on
lives in conftest.py.
Every server class answers the same small interface the scenarios need:
.host, .user, .password, .root, .path(), .tree(), .put_file(), .make_dir()
and .commands() (dicts with at least "session", "cmd" and "arg").
"""
import ctypes
import os
import pwd
import re
import secrets
import signal
import socket
import stat
import subprocess
import time

import pytest

import harness

VSFTPD = "/usr/sbin/vsftpd"
UNSHARE = "/usr/bin/unshare"
USER = "varneltest"
# The account vsftpd's package makes for anonymous and guest sessions; the
# other real servers run their sessions as this account too.
GUEST_ACCOUNT = "ftp"
PAM_SERVICE = "varnel-test-ftp"
# Where scripts/setup.sh unpacks the server packages that cannot be
# installed beside vsftpd.
UNPACKED = os.path.join(harness.BUILD, "servers", "root")


def guest_account():
    """(uid, gid) of the account the sessions run as, or None."""
    try:
        guest = pwd.getpwnam(GUEST_ACCOUNT)
    except KeyError:
        return None
    return guest.pw_uid, guest.pw_gid


def root_and_guest():
    """Whether a server can run here as the tests run them: root rights
    (port 21, a mount namespace) and the guest account."""
    return os.geteuid() == 0 and os.path.exists(UNSHARE) and guest_account() is not None


def available():
    return os.path.exists(VSFTPD) and root_and_guest()


def unpacked(relative):
    """Path of a file of the unpacked server packages, or None when
    scripts/setup.sh has not unpacked them."""
    path = os.path.join(UNPACKED, relative)
    if os.path.exists(os.path.join(UNPACKED, ".unpacked")) and os.path.exists(path):
        return path
    return None


def crypt_password(password):
    """A SHA-512 crypt(3) hash of password, as a passwd file holds it."""
    libcrypt = ctypes.CDLL("libcrypt.so.1")
    libcrypt.crypt.restype = ctypes.c_char_p
    libcrypt.crypt.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    salt = "$6$" + secrets.token_hex(8)
    hashed = libcrypt.crypt(password.encode(), salt.encode())
    if not hashed or not hashed.startswith(b"$6$"):
        raise RuntimeError("crypt(3) gave no SHA-512 hash")
    return hashed.decode()


class Login:
    """The server's one login: a PAM service folder and a user database
    under etc_dir."""

    def __init__(self, etc_dir):
        import dbm.ndbm  # Berkeley DB's, the format pam_userdb reads
        self.name = USER
        self.password = secrets.token_urlsafe(12)
        self.uid, self.gid = guest_account()
        self.pam_dir = os.path.join(etc_dir, "pam.d")
        os.makedirs(self.pam_dir, exist_ok=True)
        users = os.path.join(etc_dir, "logins")  # the module adds ".db"
        with dbm.ndbm.open(users, "n", 0o600) as db:
            db[self.name.encode()] = self.password.encode()
        with open(os.path.join(self.pam_dir, PAM_SERVICE), "w") as f:
            f.write("auth required pam_userdb.so db={0}\n"
                    "account required pam_userdb.so db={0}\n"
                    "session required pam_permit.so\n".format(users))

    def launcher(self, command):
        """command, run in a mount namespace of its own where this PAM
        folder covers the system's; the command keeps the launcher's PID."""
        return [UNSHARE, "--mount", "--propagation", "private", "/bin/sh", "-c",
                'mount --bind "$0" /etc/pam.d && exec "$@"', self.pam_dir] + command


def _end_with_parent():
    """In the server's process before it starts: it gets SIGTERM when the
    test process dies, so that a killed run leaves no server behind."""
    pr_set_pdeathsig = 1
    ctypes.CDLL(None, use_errno=True).prctl(pr_set_pdeathsig, signal.SIGTERM, 0, 0, 0)


def _reachable_root(work_dir):
    """work_dir/root, with the search bit for others on its parents in the
    build folder (pytest makes its folders 0700) so that the account can
    reach it. A parent outside the build folder is left as it is."""
    build = os.path.abspath(harness.BUILD)
    d = os.path.abspath(work_dir)
    while d != os.path.dirname(d):
        mode = os.stat(d).st_mode
        if not mode & stat.S_IXOTH:
            if not (d == build or d.startswith(build + os.sep)):
                raise RuntimeError("the server's account cannot reach %s: %s bars other users"
                                   % (work_dir, d))
            os.chmod(d, stat.S_IMODE(mode) | stat.S_IXOTH)
        d = os.path.dirname(d)
    root = os.path.join(work_dir, "root")
    os.makedirs(root, exist_ok=True)
    return root


class ServerProcess:
    """One real server process serving one scratch root, run as a child of
    the test on an address of its own, port 21. Its sessions run as the
    guest account, which owns the root; `rate` (bytes per second, 0 for
    none) paces every transfer. A subclass writes its configuration and
    gives the command line (launch()), and reads its command log
    (commands())."""

    kind = None

    def __init__(self, work_dir, address_source, rate=0):
        os.makedirs(work_dir, exist_ok=True)
        self.work_dir = work_dir
        self.root = _reachable_root(work_dir)
        self.uid, self.gid = guest_account()
        os.chmod(self.root, 0o755)
        os.chown(self.root, self.uid, self.gid)
        # The one login: a user database of the server's own under etc.
        self.user, self.password = USER, secrets.token_urlsafe(12)
        self.etc = os.path.join(work_dir, "etc")
        os.makedirs(self.etc, exist_ok=True)
        # Bytes per second every transfer is paced at; 0 for no pace.
        self.rate = rate
        self.output_path = os.path.join(work_dir, "%s.out" % self.kind)
        self._address_source = address_source
        self.host = None
        self.proc = None

    def launch(self):
        """The command line that serves self.host, its configuration written."""
        raise NotImplementedError

    def start(self):
        last = None
        for _ in range(20):
            self.host = self._address_source()
            if self._greets():
                continue  # someone else's server has this address
            command = self.launch()
            # A process group of its own: stop() ends the sessions with it.
            # The output goes to a file: nothing reads a pipe while it runs.
            with open(self.output_path, "wb") as out:
                self.proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out,
                                             stderr=subprocess.STDOUT, start_new_session=True,
                                             preexec_fn=_end_with_parent)
            deadline = time.time() + 20
            while time.time() < deadline:
                if not self.alive():
                    break
                if self._greets() and self.alive():
                    return
                time.sleep(0.05)
            last = self.output()[-2000:] if not self.alive() else "no greeting"
            self.stop()
        raise RuntimeError("%s did not start: %s" % (self.kind, last))

    def output(self):
        try:
            with open(self.output_path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def _greets(self):
        try:
            with socket.create_connection((self.host, 21), timeout=2) as s:
                s.settimeout(5)
                return s.recv(200).startswith(b"220")
        except OSError:
            return False

    def alive(self):
        """Whether the server still runs; unlike poll(), leaves a dead one
        unreaped, so that its process group stays this server's to end."""
        if self.proc is None or self.proc.returncode is not None:
            return False
        try:
            return os.waitid(os.P_PID, self.proc.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is None
        except ChildProcessError:
            return False

    def stop(self):
        """Ends the server and its sessions: the process group it leads. The
        group is signalled only while the leader is not reaped, so that its
        number cannot belong to anyone else yet."""
        if self.proc is None:
            return
        if self.proc.returncode is None:
            self._signal_group(signal.SIGTERM)
            deadline = time.time() + 10
            while self.alive() and time.time() < deadline:
                time.sleep(0.05)
            self._signal_group(signal.SIGKILL)
        self.proc.wait()

    def _signal_group(self, sig):
        try:
            os.killpg(self.proc.pid, sig)
        except OSError:
            pass

    def remove(self):
        self.stop()

    # ----------------------------------------------------------- contents
    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def tree(self):
        return _tree(self.root)

    def put_file(self, rel, data):
        """A file on the server as if an earlier client had stored it: owned
        by the account, so that the program may replace it."""
        p = self.path(rel)
        _mkparents(self, os.path.dirname(p))
        with open(p, "wb") as f:
            f.write(data)
        os.chown(p, self.uid, self.gid)
        return p

    def make_dir(self, rel):
        p = self.path(rel)
        _mkparents(self, p)
        return p

    def commands(self):
        raise NotImplementedError

    def command_names(self):
        return [c["cmd"] for c in self.commands()]


def log_lines(path):
    """The lines of a server's log, line ends dropped; none before it exists."""
    if not os.path.exists(path):
        return
    with open(path, errors="replace") as f:
        for line in f:
            yield line.rstrip("\r\n")


def command(session, text):
    """One entry of a command log: the command's name upper-cased, a
    password hidden."""
    cmd, _, arg = text.partition(" ")
    cmd = cmd.upper()
    return {"session": session, "cmd": cmd, "arg": "****" if cmd == "PASS" else arg}


_CONFIG = """\
listen=YES
listen_ipv6=NO
listen_address={host}
listen_port=21
background=NO
anonymous_enable=NO
local_enable=YES
guest_enable=YES
guest_username={guest}
virtual_use_local_privs=YES
write_enable=YES
local_umask=022
pasv_enable=YES
pasv_address={host}
port_enable=YES
connect_from_port_20=NO
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
secure_chroot_dir={empty}
chroot_local_user=YES
allow_writeable_chroot=YES
local_root={root}
pam_service_name={pam}
userlist_enable=NO
tcp_wrappers=NO
max_clients=500
max_per_ip=500
local_max_rate={rate}
xferlog_enable=YES
xferlog_std_format=NO
vsftpd_log_file={log}
log_ftp_protocol=YES
dirmessage_enable=NO
ftpd_banner=test server ready.
"""

# [pid 1234] [varneltest] FTP command: Client "127.1.2.3", "STOR a.txt"
_LINE = re.compile(r'\[pid (\d+)\] (?:\[[^\]]*\] )?FTP command: Client "[^"]*", "(.*)"$')


class VsftpdServer(ServerProcess):
    """vsftpd in the foreground, its PAM login in a mount namespace."""

    kind = "vsftpd"

    def __init__(self, work_dir, address_source, rate=0):
        if not available():
            raise RuntimeError("vsftpd or root rights missing")
        super().__init__(work_dir, address_source, rate)
        self.login = Login(self.etc)
        self.user, self.password = self.login.name, self.login.password
        self.empty = os.path.join(work_dir, "vsftpd-empty")
        os.makedirs(self.empty, exist_ok=True)
        os.chmod(self.empty, 0o755)
        self.log_path = os.path.join(work_dir, "vsftpd.log")
        self.config_path = os.path.join(work_dir, "vsftpd.conf")
        self.start()

    def launch(self):
        with open(self.config_path, "w") as f:
            f.write(_CONFIG.format(host=self.host, root=self.root, empty=self.empty,
                                   log=self.log_path, pam=PAM_SERVICE,
                                   guest=GUEST_ACCOUNT, rate=self.rate))
        os.chmod(self.config_path, 0o600)
        return self.login.launcher([VSFTPD, self.config_path])

    def commands(self):
        """Commands seen, in order: dicts with session (the pid of the
        session's process), cmd and arg."""
        matches = (_LINE.search(line) for line in log_lines(self.log_path))
        return [command(int(m.group(1)), m.group(2)) for m in matches if m]


def _mkparents(server, directory):
    """Creates directory and its missing parents under the root, owned by the
    server's account when it has one."""
    missing = []
    d = directory
    while not os.path.isdir(d):
        missing.append(d)
        d = os.path.dirname(d)
    for d in reversed(missing):
        os.mkdir(d)
        uid = getattr(server, "uid", None)
        if uid is not None:
            os.chown(d, uid, server.gid)


def _tree(root):
    out = []
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        for d in dirnames:
            out.append(os.path.normpath(os.path.join(rel, d)) + "/")
        for fn in filenames:
            out.append(os.path.normpath(os.path.join(rel, fn)))
    return sorted(out)


def adapt_pyftpdlib(server):
    """Gives the pyftpdlib fixture object the few extras of VsftpdServer."""
    server.kind = "pyftpdlib"
    server.user, server.password = "tester", "secret"

    def put_file(rel, data):
        p = server.path(rel)
        _mkparents(server, os.path.dirname(p))
        with open(p, "wb") as f:
            f.write(data)
        return p

    def make_dir(rel):
        p = server.path(rel)
        _mkparents(server, p)
        return p

    server.put_file, server.make_dir = put_file, make_dir
    return server


# ------------------------------------------------------------------ fixtures
SERVERS = ["pyftpdlib", "vsftpd", "proftpd", "pure-ftpd"]


def _real_server(kind, work_dir, rate):
    """A started server of that kind, or a skip saying what is missing."""
    from conftest import next_loopback_address
    if kind == "vsftpd":
        if not available():
            pytest.skip("vsftpd is not installed (scripts/setup.sh installs it)")
        return VsftpdServer(work_dir, next_loopback_address, rate=rate)
    if kind == "proftpd":
        import proftpd as module
    else:
        import pureftpd as module
    missing = module.missing()
    if missing:
        pytest.skip(missing)
    return module.Server(work_dir, next_loopback_address, rate=rate)


@pytest.fixture
def vsftpd_server(tmp_path):
    """vsftpd on its own loopback address, port 21."""
    if not available():
        pytest.skip("vsftpd is not installed (scripts/setup.sh installs it)")
    from conftest import next_loopback_address
    s = VsftpdServer(str(tmp_path / "vsftpd"), next_loopback_address)
    yield s
    s.remove()


@pytest.fixture(params=SERVERS)
def server(request, tmp_path):
    """Each scenario against every real server."""
    if request.param == "pyftpdlib":
        yield adapt_pyftpdlib(request.getfixturevalue("ftp"))
        return
    s = _real_server(request.param, str(tmp_path / request.param), 0)
    yield s
    s.remove()


# What paced_server moves per second: a big file takes minutes.
PACE = 200000


@pytest.fixture(params=SERVERS)
def paced_server(request, tmp_path):
    """Every real server with its transfers paced at PACE bytes per second
    (about: proftpd and pure-ftpd count in KiB)."""
    if request.param == "pyftpdlib":
        import ftpserver
        from conftest import next_loopback_address
        s = ftpserver.FtpServer(str(tmp_path / "ftproot"), next_loopback_address,
                                str(tmp_path / "ftpserver.log"), throttle=PACE)
        yield adapt_pyftpdlib(s)
        s.stop()
        return
    s = _real_server(request.param, str(tmp_path / request.param), PACE)
    yield s
    s.remove()

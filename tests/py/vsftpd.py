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

The fixtures at the end (`vsftpd_server` and `server`, the latter parametrized
over pyftpdlib and vsftpd) are imported by the test modules that use them:
the `ftp` fixture they build on lives in conftest.py.
Both server classes answer the same small interface the scenarios need:
.host, .user, .password, .root, .path(), .tree(), .put_file(), .make_dir()
and .commands() (dicts with at least "session", "cmd" and "arg").
"""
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
# The account vsftpd's package makes for anonymous and guest sessions.
GUEST_ACCOUNT = "ftp"
PAM_SERVICE = "varnel-test-ftp"

def available():
    if not (os.path.exists(VSFTPD) and os.path.exists(UNSHARE) and os.geteuid() == 0):
        return False
    try:
        pwd.getpwnam(GUEST_ACCOUNT)
    except KeyError:
        return False
    return True


class Login:
    """The server's one login: a PAM service folder and a user database
    under etc_dir."""

    def __init__(self, etc_dir):
        import dbm.ndbm  # Berkeley DB's, the format pam_userdb reads
        self.name = USER
        self.password = secrets.token_urlsafe(12)
        guest = pwd.getpwnam(GUEST_ACCOUNT)
        self.uid, self.gid = guest.pw_uid, guest.pw_gid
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
    import ctypes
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
                raise RuntimeError("vsftpd's account cannot reach %s: %s bars other users"
                                   % (work_dir, d))
            os.chmod(d, stat.S_IMODE(mode) | stat.S_IXOTH)
        d = os.path.dirname(d)
    root = os.path.join(work_dir, "root")
    os.makedirs(root, exist_ok=True)
    return root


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
xferlog_enable=YES
xferlog_std_format=NO
vsftpd_log_file={log}
log_ftp_protocol=YES
dirmessage_enable=NO
ftpd_banner=test server ready.
"""

# [pid 1234] [varneltest] FTP command: Client "127.1.2.3", "STOR a.txt"
_LINE = re.compile(r'\[pid (\d+)\] (?:\[[^\]]*\] )?FTP command: Client "[^"]*", "(.*)"$')


class VsftpdServer:
    """One vsftpd process serving one scratch root."""

    kind = "vsftpd"

    def __init__(self, work_dir, address_source):
        if not available():
            raise RuntimeError("vsftpd or root rights missing")
        os.makedirs(work_dir, exist_ok=True)
        self.work_dir = work_dir
        self.root = _reachable_root(work_dir)
        self.login = Login(os.path.join(work_dir, "etc"))
        self.uid, self.gid = self.login.uid, self.login.gid
        self.user, self.password = self.login.name, self.login.password
        os.chmod(self.root, 0o755)
        os.chown(self.root, self.uid, self.gid)
        self.empty = os.path.join(work_dir, "vsftpd-empty")
        os.makedirs(self.empty, exist_ok=True)
        os.chmod(self.empty, 0o755)
        self.log_path = os.path.join(work_dir, "vsftpd.log")
        self.config_path = os.path.join(work_dir, "vsftpd.conf")
        self._address_source = address_source
        self.host = None
        self.proc = None
        self.start()

    def start(self):
        last = None
        for _ in range(20):
            self.host = self._address_source()
            if self._greets():
                continue  # someone else's server has this address
            with open(self.config_path, "w") as f:
                f.write(_CONFIG.format(host=self.host, root=self.root, empty=self.empty,
                                       log=self.log_path, pam=PAM_SERVICE,
                                       guest=GUEST_ACCOUNT))
            os.chmod(self.config_path, 0o600)
            # A process group of its own: stop() ends the sessions with it.
            self.proc = subprocess.Popen(self.login.launcher([VSFTPD, self.config_path]),
                                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                         start_new_session=True, preexec_fn=_end_with_parent)
            deadline = time.time() + 20
            while time.time() < deadline:
                if not self.alive():
                    break
                if self._greets() and self.alive():
                    return
                time.sleep(0.05)
            last = self.proc.stdout.read() if not self.alive() else b"no greeting"
            self.stop()
        raise RuntimeError("vsftpd did not start: %r" % last)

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
        if self.proc.stdout:
            self.proc.stdout.close()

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
        """Commands seen, in order: dicts with session (the pid of the
        session's process), cmd and arg."""
        if not os.path.exists(self.log_path):
            return []
        out = []
        with open(self.log_path, errors="replace") as f:
            for line in f:
                m = _LINE.search(line.rstrip("\r\n"))
                if not m:
                    continue
                text = m.group(2)
                cmd, _, arg = text.partition(" ")
                out.append({"session": int(m.group(1)), "cmd": cmd.upper(),
                            "arg": "****" if cmd.upper() == "PASS" else arg})
        return out

    def command_names(self):
        return [c["cmd"] for c in self.commands()]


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
@pytest.fixture
def vsftpd_server(tmp_path):
    """vsftpd on its own loopback address, port 21."""
    if not available():
        pytest.skip("vsftpd is not installed (scripts/setup.sh installs it)")
    from conftest import next_loopback_address
    s = VsftpdServer(str(tmp_path / "vsftpd"), next_loopback_address)
    yield s
    s.remove()


@pytest.fixture(params=["pyftpdlib", "vsftpd"])
def server(request, tmp_path):
    """Each scenario against both real servers."""
    if request.param == "vsftpd":
        yield request.getfixturevalue("vsftpd_server")
    else:
        yield adapt_pyftpdlib(request.getfixturevalue("ftp"))

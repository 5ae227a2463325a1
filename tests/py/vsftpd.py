"""A second real FTP server for the tests: vsftpd as a child process on its own
127.x.y.z address, port 21, with a generated configuration, a local Unix
account and a per-test scratch root.

The fixtures at the end (`vsftpd_server` and `server`, the latter parametrized
over pyftpdlib and vsftpd) are imported by the test modules that use them:
    from vsftpd import server  # noqa: F401  (fixture)

Both server classes answer the same small interface the scenarios need:
.host, .user, .password, .root, .path(), .tree(), .put_file(), .make_dir()
and .commands() (dicts with at least "session", "cmd" and "arg").
"""
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time

import pytest

VSFTPD = "/usr/sbin/vsftpd"
USER = "varneltest"
PASSWORD = "Varnel-Test-7"
# A shell listed in /etc/shells: the PAM stack of the Debian package checks it.
SHELL = "/bin/sh"


def available():
    return os.path.exists(VSFTPD) and os.geteuid() == 0


def ensure_user():
    """Creates the local account once (idempotent); returns (uid, gid)."""
    import pwd
    try:
        p = pwd.getpwnam(USER)
    except KeyError:
        # vsftpd enters the home directory before local_root: one that exists.
        subprocess.run(["useradd", "-M", "-d", "/tmp", "-s", SHELL, USER],
                       check=False, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        p = pwd.getpwnam(USER)
    # The password is set every time: cheap, and mends an account left with
    # another one.
    subprocess.run(["chpasswd"], input=("%s:%s\n" % (USER, PASSWORD)).encode(), check=True)
    return p.pw_uid, p.pw_gid


_CONFIG = """\
listen=YES
listen_ipv6=NO
listen_address={host}
listen_port=21
background=NO
anonymous_enable=NO
local_enable=YES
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
pam_service_name=vsftpd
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
        self.uid, self.gid = ensure_user()
        self.user, self.password = USER, PASSWORD
        os.makedirs(work_dir, exist_ok=True)
        self.work_dir = work_dir
        # The account must reach the root: a pytest tmp dir sits below a
        # folder only root may enter, so the root lives in /tmp itself.
        self.root = tempfile.mkdtemp(prefix="varnel-vsftpd-")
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
            with open(self.config_path, "w") as f:
                f.write(_CONFIG.format(host=self.host, root=self.root, empty=self.empty,
                                       log=self.log_path))
            os.chmod(self.config_path, 0o600)
            self.proc = subprocess.Popen([VSFTPD, self.config_path], stdin=subprocess.DEVNULL,
                                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            deadline = time.time() + 20
            while time.time() < deadline:
                if self.proc.poll() is not None:
                    break
                if self._greets():
                    return
                time.sleep(0.05)
            last = self.proc.stdout.read() if self.proc.poll() is not None else b"no greeting"
            self.stop()
        raise RuntimeError("vsftpd did not start: %r" % last)

    def _greets(self):
        try:
            with socket.create_connection((self.host, 21), timeout=2) as s:
                s.settimeout(5)
                return s.recv(200).startswith(b"220")
        except OSError:
            return False

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc and self.proc.stdout:
            self.proc.stdout.close()

    def remove(self):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)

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

"""A fourth real FTP server for the tests: pure-ftpd as a child process on
its own 127.x.y.z address, port 21, in the foreground, with a per-test
scratch root.

Debian lets only one FTP server package be installed, so scripts/setup.sh
unpacks pure-ftpd's packages in the build folder; the binaries are run from
there. The login is a virtual user of a puredb of its own (made by the
package's pure-pw), mapped to the guest account that vsftpd's package makes;
no PAM, no system account.

pure-ftpd logs only through syslog, and keeps its per-client files in
/var/run/pure-ftpd. It runs in a mount namespace of its own: a small /dev
(the few devices it opens) whose /dev/log leads to a datagram socket in the
test's folder, read by a thread of the test into a file, and a /run of the
test's folder. Nothing outside the build folder is written. With -d -d it
logs every command and reply, with -1 the session's PID.
"""
import os
import re
import socket
import subprocess
import threading

from vsftpd import (GUEST_ACCOUNT, UNSHARE, ServerProcess, command, crypt_password,
                    log_lines, root_and_guest, unpacked)

PURE_FTPD = "usr/sbin/pure-ftpd"
PURE_PW = "usr/bin/pure-pw"


def missing():
    """Why the server cannot run here, or None."""
    if unpacked(PURE_FTPD) is None or unpacked(PURE_PW) is None:
        return "pure-ftpd is not unpacked (scripts/setup.sh unpacks it into the build folder)"
    if not root_and_guest():
        return "pure-ftpd needs root rights and the %r account (vsftpd's package makes it)" % GUEST_ACCOUNT
    return None


# Run by sh in the new mount namespace: $0 is the test's folder for the
# server, the rest its command line. The host's /dev stays reachable only
# long enough to bind the devices over.
_NAMESPACE = r'''
set -e
mount --rbind /dev "$0/host-dev"
mount -t tmpfs -o mode=755,size=64k varnel-test-dev /dev
for n in null zero full random urandom tty; do
  : > "/dev/$n"
  mount --bind "$0/host-dev/$n" "/dev/$n"
done
umount -l "$0/host-dev"
ln -s /proc/self/fd /dev/fd
ln -s "$0/log.sock" /dev/log
mount --bind "$0/run" /run
exec "$@"
'''

# pure-ftpd[1234]: (varneltest@127.0.0.1) [DEBUG] Command [mkd] [lock.lck]
_LINE = re.compile(r"pure-ftpd\[(\d+)\]: \([^)]*\) \[DEBUG\] (.*)$")
_COMMAND = re.compile(r"Command \[([^\]]*)\] \[(.*)\]$")
_FINAL_REPLY = re.compile(r"(\d{3}) ")


class SyslogReader:
    """A datagram socket at `path` that takes syslog messages and appends
    each as a line to `log_path`, in a thread, until close()."""

    def __init__(self, path, log_path):
        self.log_path = log_path
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        # A socket's path may hold 107 bytes; the test's folder is longer.
        folder = os.open(os.path.dirname(path), os.O_RDONLY | os.O_DIRECTORY)
        try:
            self.sock.bind("/proc/self/fd/%d/%s" % (folder, os.path.basename(path)))
        finally:
            os.close(folder)
        os.chmod(path, 0o666)
        self.sock.settimeout(0.2)
        self._stopping = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        with open(self.log_path, "ab", buffering=0) as f:
            while not self._stopping.is_set():
                try:
                    message = self.sock.recv(65536)
                except socket.timeout:
                    continue
                except OSError:
                    return
                f.write(message.rstrip(b"\r\n\0") + b"\n")

    def close(self):
        self._stopping.set()
        self._thread.join(5)
        self.sock.close()


class Server(ServerProcess):
    """pure-ftpd in the foreground in a mount namespace of its own, its
    syslog read by a thread of the test."""

    kind = "pure-ftpd"

    def __init__(self, work_dir, address_source, rate=0):
        super().__init__(work_dir, address_source, rate)
        self.binary = unpacked(PURE_FTPD)
        self.db = os.path.join(self.etc, "pureftpd.pdb")
        self._make_db(os.path.join(self.etc, "pureftpd.passwd"))
        for d in ("host-dev", "run"):
            os.makedirs(os.path.join(work_dir, d), exist_ok=True)
        self.log_path = os.path.join(work_dir, "pure-ftpd.log")
        self.syslog = SyslogReader(os.path.join(work_dir, "log.sock"), self.log_path)
        try:
            self.start()
        except BaseException:
            self.syslog.close()
            raise

    def _make_db(self, passwd):
        """The passwd file and its puredb. The hash is crypt(3)'s: pure-pw's
        own (argon2) takes seconds of CPU at every login."""
        # user:hash:uid:gid:gecos:home/./ (the chroot) and unused limits
        with open(passwd, "w") as f:
            f.write("%s:%s:%d:%d::%s/./::::::::::::\n"
                    % (self.user, crypt_password(self.password), self.uid, self.gid, self.root))
        os.chmod(passwd, 0o600)
        subprocess.run([unpacked(PURE_PW), "mkdb", self.db, "-f", passwd], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)

    def launch(self):
        command_line = [self.binary,
                        "--bind", "%s,21" % self.host,
                        "--login", "puredb:" + self.db,
                        "--noanonymous", "--dontresolve",
                        "--verboselog", "--verboselog", "--logpid",
                        "--maxclientsnumber", "500", "--maxclientsperip", "500",
                        "--umask", "022:022",
                        "--pidfile", os.path.join(self.work_dir, "pure-ftpd.pid")]
        if self.rate:
            kib = max(1, self.rate // 1024)   # counted in KiB per second
            command_line += ["--userbandwidth", "%d:%d" % (kib, kib)]
        return [UNSHARE, "--mount", "--propagation", "private", "/bin/sh", "-c", _NAMESPACE,
                self.work_dir] + command_line

    def remove(self):
        self.stop()
        self.syslog.close()

    def commands(self):
        """Commands seen, in order: dicts with session (the pid of the
        session's process), cmd, arg and the code of the last reply that
        followed the command."""
        out, last = [], {}
        for m in (_LINE.search(line) for line in log_lines(self.log_path)):
            if not m:
                continue
            session, text = int(m.group(1)), m.group(2)
            c = _COMMAND.match(text)
            if c:
                entry = command(session, ("%s %s" % (c.group(1), c.group(2))).rstrip())
                out.append(entry)
                last[session] = entry
                continue
            r = _FINAL_REPLY.match(text)
            if r and session in last:
                last[session]["code"] = r.group(1)
        return out

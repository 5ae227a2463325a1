"""A third real FTP server for the tests: proftpd as a child process on its
own 127.x.y.z address, port 21, in the foreground, with a generated
configuration and a per-test scratch root.

Debian lets only one FTP server package be installed, so scripts/setup.sh
unpacks proftpd's package in the build folder; the binary is run from there.
Everything the daemon writes (scoreboard, PID file, logs) is in the test's
folder. The login is a virtual user of its own passwd-format file
(AuthUserFile), mapped to the guest account that vsftpd's package makes;
no PAM, no system account.

The command log is an ExtendedLog: one line per command, when it is
answered, with the session's PID.
"""
import grp
import os
import re

from vsftpd import (GUEST_ACCOUNT, ServerProcess, command, crypt_password, log_lines,
                    root_and_guest, unpacked)

PROFTPD = "usr/sbin/proftpd"


def missing():
    """Why the server cannot run here, or None."""
    if unpacked(PROFTPD) is None:
        return "proftpd is not unpacked (scripts/setup.sh unpacks it into the build folder)"
    if not root_and_guest():
        return "proftpd needs root rights and the %r account (vsftpd's package makes it)" % GUEST_ACCOUNT
    return None


_CONFIG = """\
ServerType standalone
ServerName "test server"
ServerIdent on "test server ready."
DefaultAddress {host}
SocketBindTight on
Port 21
UseIPv6 off
User {guest}
Group {group}
Umask 022
AllowOverwrite on
DefaultRoot ~
RequireValidShell off
AuthOrder mod_auth_file.c
AuthUserFile {etc}/passwd
AuthGroupFile {etc}/group
AuthPAM off
UseReverseDNS off
WtmpLog off
DelayEngine off
MaxInstances 500
ScoreboardFile {work}/proftpd.scoreboard
PidFile {work}/proftpd.pid
SystemLog {work}/proftpd-system.log
TransferLog {work}/proftpd-xfer.log
LogFormat commands "%P %s %r"
ExtendedLog {log} ALL commands
{rate}
"""

# 1234 550 MKD lock.lck  (the code is "-" when no reply was sent)
_LINE = re.compile(r"^(\d+) (\S+) (.*)$")


class Server(ServerProcess):
    """proftpd in the foreground, its login and logs in the test's folder."""

    kind = "proftpd"

    def __init__(self, work_dir, address_source, rate=0):
        super().__init__(work_dir, address_source, rate)
        self.binary = unpacked(PROFTPD)
        # The daemon's group and the login's: the guest account's own.
        self.group = grp.getgrgid(self.gid).gr_name
        passwd = os.path.join(self.etc, "passwd")
        with open(passwd, "w") as f:
            f.write("%s:%s:%d:%d::%s:/bin/false\n"
                    % (self.user, crypt_password(self.password), self.uid, self.gid, self.root))
        os.chmod(passwd, 0o600)
        with open(os.path.join(self.etc, "group"), "w") as f:
            f.write("%s:x:%d:\n" % (self.group, self.gid))
        self.log_path = os.path.join(work_dir, "proftpd-commands.log")
        self.config_path = os.path.join(work_dir, "proftpd.conf")
        self.start()

    def launch(self):
        # TransferRate counts in KiB per second.
        rate = "TransferRate RETR,STOR,APPE %.2f" % (self.rate / 1024.0) if self.rate else ""
        with open(self.config_path, "w") as f:
            f.write(_CONFIG.format(host=self.host, guest=GUEST_ACCOUNT, group=self.group,
                                   etc=self.etc, work=self.work_dir, log=self.log_path,
                                   rate=rate))
        os.chmod(self.config_path, 0o600)
        return [self.binary, "--nodaemon", "--config", self.config_path]

    def commands(self):
        """Commands answered, in order: dicts with session (the pid of the
        session's process), cmd, arg and the reply's code."""
        out = []
        for m in (_LINE.match(line) for line in log_lines(self.log_path)):
            if m:
                out.append(dict(command(int(m.group(1)), m.group(3)), code=m.group(2)))
        return out

"""pyftpdlib's FTP over TLS handler (python3-openssl) as a test server,
with TLS required on the control and on every data connection.

Run as a script by TlsPyftpd below, one process per test:
  /usr/bin/python3 tlsftpd.py HOST ROOT CERT KEY USER PASSWORD LOG"""
import os
import socket
import subprocess
import sys
import time


def _serve(host, root, cert, key, user, password, log_path):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import TLS_FTPHandler
    from pyftpdlib.servers import FTPServer

    class Handler(TLS_FTPHandler):
        def process_command(self, cmd, *args, **kwargs):
            with open(log_path, "a") as f:
                f.write("%s\n" % cmd)
            return super().process_command(cmd, *args, **kwargs)

    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    Handler.authorizer = authorizer
    Handler.certfile = cert
    Handler.keyfile = key
    Handler.tls_control_required = True
    Handler.tls_data_required = True
    Handler.passive_ports = None
    server = FTPServer((host, 21), Handler)
    server.serve_forever()


class TlsPyftpd:
    """The server on `host` port 21 serving `root`; .commands() lists what
    it was asked, USER and PASS only when they came inside TLS."""

    def __init__(self, work_dir, host, cert):
        self.host, self.root = host, os.path.join(work_dir, "root")
        os.makedirs(self.root, exist_ok=True)
        self.user, self.password = "tester", "secret-over-tls"
        self.log_path = os.path.join(work_dir, "commands.log")
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.abspath(__file__), host, self.root,
                                      cert.cert_path, cert.key_path, self.user, self.password, self.log_path],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(work_dir, "tlsftpd.err"), "wb"))
        deadline = time.time() + 20
        while time.time() < deadline and self.proc.poll() is None:
            try:
                with socket.create_connection((host, 21), timeout=2) as s:
                    if s.recv(100).startswith(b"220"):
                        return
            except OSError:
                time.sleep(0.05)
        self.stop()
        raise RuntimeError("pyftpdlib with TLS did not start")

    def commands(self):
        try:
            with open(self.log_path) as f:
                return f.read().split()
        except OSError:
            return []

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


if __name__ == "__main__":
    _serve(*sys.argv[1:8])

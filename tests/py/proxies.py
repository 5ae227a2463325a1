"""HTTP CONNECT proxies for the tests, each on a loopback address of its own:
tinyproxy run in the foreground, and a small proxy that refuses every
request with a status line of the test's choosing."""
import os
import socket
import subprocess
import threading

import conftest
import ftpserver

TINYPROXY = "/usr/sbin/tinyproxy" if os.path.exists("/usr/sbin/tinyproxy") else "/usr/bin/tinyproxy"


def tinyproxy_available():
    return os.path.exists(TINYPROXY)


def _listening(host, port):
    try:
        with socket.create_connection((host, port), timeout=1):
            return True
    except OSError:
        return False


class Tinyproxy:
    """tinyproxy in the foreground on its own address and `port`, with its
    configuration and log in the test's folder; stopped by its PID."""

    def __init__(self, work_dir, allow_connect_ports=None, port=8080):
        os.makedirs(work_dir, exist_ok=True)
        self.log_path = os.path.join(work_dir, "tinyproxy.log")
        self.port = port
        self.proc = None
        last = ""
        for _ in range(20):
            self.host = conftest.next_loopback_address()
            conf = os.path.join(work_dir, "tinyproxy.conf")
            with open(conf, "w") as f:
                # BindSame: the tunnels leave from the proxy's own address,
                # so the FTP server sees the proxy as its peer.
                f.write("Port %d\nListen %s\nBindSame yes\nTimeout 60\nMaxClients 64\n"
                        "LogFile \"%s\"\nLogLevel Info\n" % (port, self.host, self.log_path))
                # Without ConnectPort lines every port may be tunnelled to:
                # passive data ports are high ones.
                for p in allow_connect_ports or ():
                    f.write("ConnectPort %d\n" % p)
            self.proc = subprocess.Popen([TINYPROXY, "-d", "-c", conf], stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if conftest.wait_until(lambda: self.proc.poll() is not None or _listening(self.host, port), 20, 0.05) \
                    and self.proc.poll() is None:
                return
            last = self.proc.stderr.read().decode(errors="replace") if self.proc.poll() is not None else ""
            self.stop()
        raise RuntimeError("tinyproxy did not start: %s" % last)

    def stop(self):
        ftpserver.stop_process(self.proc)

    def log(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def connects(self):
        """The targets ("host:port") of the CONNECT requests it was sent."""
        out = []
        for line in self.log().splitlines():
            marker = "): CONNECT "
            if "Request (file descriptor" in line and marker in line:
                out.append(line.split(marker, 1)[1].split(" ")[0])
        return out


class RefusingProxy:
    """Answers every request with `status` and closes; keeps each request's
    first line (self.requests) and counts connections."""

    def __init__(self, status="HTTP/1.1 403 Forbidden", port=8080):
        self.status = status
        self.port = port
        self.requests = []
        self.connections = 0
        self._lock = threading.Lock()
        last = None
        for _ in range(20):
            self.host = conftest.next_loopback_address()
            try:
                self._sock = socket.create_server((self.host, port))
                break
            except OSError as e:
                last = e
        else:
            raise RuntimeError("the refusing proxy could not listen: %s" % last)
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while True:
            try:
                conn, _ = self._sock.accept()
            except OSError:
                return
            with self._lock:
                self.connections += 1
            threading.Thread(target=self._answer, args=(conn,), daemon=True).start()

    def _answer(self, conn):
        with conn:
            conn.settimeout(30)
            data = b""
            try:
                while b"\r\n\r\n" not in data and len(data) < 8192:
                    piece = conn.recv(4096)
                    if not piece:
                        break
                    data += piece
                with self._lock:
                    self.requests.append(data.split(b"\r\n", 1)[0].decode("latin-1"))
                conn.sendall(self.status.encode("latin-1") + b"\r\nContent-Length: 0\r\n"
                             b"Connection: close\r\n\r\n")
            except OSError:
                pass

    def stop(self):
        self._sock.close()

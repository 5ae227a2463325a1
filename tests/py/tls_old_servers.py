"""Servers for the TLS cases the real servers of tlsservers.py do not give:
a small one in a thread of the test whose handshake is what the case needs
(only TLS 1.0 or 1.1 offered, or garbage or an alert where the ServerHello
should be), and vsftpd on a port of the test's choosing or with its ciphers
pinned. Each listens on a loopback address of its own; nothing outside the
test's folder is written."""
import socket
import ssl
import warnings

import tlsservers
import vsftpd


def old_protocol_context(cert, version):
    """A server context that speaks `version` (an ssl.TLSVersion) alone.
    The system's OpenSSL refuses TLS 1.0 and 1.1 at its default security
    level; this context alone has it lowered."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.set_ciphers("DEFAULT:@SECLEVEL=0")
    with warnings.catch_warnings():
        # The old versions are the point of this server.
        warnings.simplefilter("ignore", DeprecationWarning)
        context.minimum_version = version
        context.maximum_version = version
    context.load_cert_chain(cert.cert_path, cert.key_path)
    return context


def _record(raw):
    """One whole TLS record read from `raw` (b"" when the peer closed
    first), or as much of it as came before the peer closed."""
    data = b""
    while len(data) < 5 or len(data) < 5 + int.from_bytes(data[3:5], "big"):
        chunk = raw.recv(65536 if len(data) >= 5 else 5 - len(data))
        if not chunk:
            break
        data += chunk
    return data


class HandshakeServer(tlsservers.OneConnectionServer):
    """An FTP server for one connection on port `port` of `address` whose
    TLS handshake is the case's: `answer` is either an ssl.SSLContext (a
    real handshake with it) or bytes, sent in answer to the client's first
    record, after which the connection is only read until the client
    closes it. Explicit: greets and takes AUTH TLS in the clear first;
    else TLS from the first byte.

    What it saw: .clear (the lines that came in the clear), .hello (the
    client's first TLS record), .version (the protocol a handshake that
    succeeded settled on, else None), .after (the bytes that came in the
    clear after the handshake failed) and .commands (the lines that came
    inside TLS, were a handshake to succeed)."""

    def __init__(self, address, answer, explicit=True, port=21):
        self.host, self.port, self.answer, self.explicit = address, port, answer, explicit
        self.clear, self.commands = [], []
        self.hello, self.after, self.version = b"", b"", None
        self._listen(address, port)

    def clear_words(self):
        """Everything that crossed in the clear, as one text."""
        return "\n".join(self.clear) + "\n" + self.after.decode("latin-1")

    def _session(self, conn):
        if self.explicit and not self._greet_in_the_clear(conn):
            return
        self.hello = _record(conn)
        if not self.hello:
            return
        if isinstance(self.answer, ssl.SSLContext):
            self._handshake(conn)
        else:
            conn.sendall(self.answer)
            self._read_rest(conn)

    def _greet_in_the_clear(self, conn):
        conn.sendall(b"220 handshake test server ready\r\n")
        line = b""
        while True:
            chunk = conn.recv(1)
            if not chunk:
                return False
            line += chunk
            if not line.endswith(b"\n"):
                continue
            text = line.decode("latin-1").strip()
            self.clear.append(text)
            line = b""
            if text.upper().startswith("AUTH"):
                conn.sendall(b"234 Go ahead.\r\n")
                return True
            conn.sendall(b"530 Please log in over TLS first.\r\n")

    def _handshake(self, conn):
        # Through memory, so that the socket stays readable in the clear
        # when the handshake fails.
        incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        tls = self.answer.wrap_bio(incoming, outgoing, server_side=True)
        incoming.write(self.hello)
        while True:
            try:
                tls.do_handshake()
                break
            except ssl.SSLWantReadError:
                conn.sendall(outgoing.read())
                data = conn.recv(65536)
                if not data:
                    return
                incoming.write(data)
            except ssl.SSLError:
                conn.sendall(outgoing.read())     # the alert that says why
                self._read_rest(conn)
                return
        conn.sendall(outgoing.read())
        self.version = tls.version()
        self._inside_tls(conn, tls, incoming, outgoing)

    def _inside_tls(self, conn, tls, incoming, outgoing):
        """Were the old protocol taken, the login that followed is kept."""
        if not self.explicit:
            tls.write(b"220 handshake test server ready\r\n")
        buffered = b""
        while True:
            conn.sendall(outgoing.read())
            try:
                buffered += tls.read(65536)
            except ssl.SSLWantReadError:
                data = conn.recv(65536)
                if not data:
                    return
                incoming.write(data)
                continue
            except ssl.SSLError:
                return
            while b"\n" in buffered:
                line, buffered = buffered.split(b"\n", 1)
                text = line.decode("latin-1").strip()
                self.commands.append(text)
                verb = text.split(" ")[0].upper()
                tls.write({"USER": b"331 Password.\r\n", "PASS": b"230 Logged in.\r\n",
                           "QUIT": b"221 Bye.\r\n"}.get(verb, b"200 OK.\r\n"))

    def _read_rest(self, conn):
        conn.settimeout(30)
        while True:
            data = conn.recv(65536)
            if not data:
                return
            self.after += data


def _greets_on(host, port, implicit):
    """Whether an FTP server greets on (host, port), over TLS when implicit."""
    try:
        with socket.create_connection((host, port), timeout=2) as raw:
            raw.settimeout(5)
            if not implicit:
                return raw.recv(200).startswith(b"220")
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
            context.check_hostname = False
            context.verify_mode = ssl.CERT_NONE
            with context.wrap_socket(raw) as s:
                return s.recv(200).startswith(b"220")
    except (OSError, ssl.SSLError):
        return False


class VsftpdOnPort(vsftpd.VsftpdServer):
    """Plain vsftpd listening on `port` instead of 21."""

    def __init__(self, work_dir, address_source, port):
        self.port = port
        super().__init__(work_dir, address_source)

    def launch(self):
        command = super().launch()
        with open(self.config_path, "a") as f:
            f.write("listen_port=%d\n" % self.port)
        return command

    def _greets(self):
        return _greets_on(self.host, self.port, False)


class TunedVsftpdTls(tlsservers.VsftpdTls):
    """vsftpd with TLS (tlsservers.VsftpdTls) on `port` when given, and
    with the configuration lines of `extra` (say, ssl_ciphers) after the
    usual ones, which they override."""

    def __init__(self, work_dir, address_source, cert_for, port=None, extra="", **options):
        self.listen_on, self.extra = port, extra
        super().__init__(work_dir, address_source, cert_for, **options)

    def launch(self):
        command = super().launch()
        if self.listen_on:
            self.port = self.listen_on
        with open(self.config_path, "a") as f:
            if self.listen_on:
                f.write("listen_port=%d\n" % self.listen_on)
            f.write(self.extra)
        return command

    def _greets(self):
        return _greets_on(self.host, self.listen_on or self.port, self.implicit)



class PlainDataContext:
    """Stands for an ssl.SSLContext where a server's data connections
    should be wrapped in TLS, and leaves them plain: a server that ignores
    PROT P. The client's ClientHello is left unread."""

    class _Plain:
        def __init__(self, raw):
            self.raw = raw

        def __getattr__(self, name):
            return getattr(self.raw, name)

        def unwrap(self):
            return self.raw

    def wrap_socket(self, raw, server_side=True):
        return self._Plain(raw)

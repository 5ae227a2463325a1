"""FTP over TLS for the tests: certificates made by the test run (a test CA,
server certificates it signs, self-signed, expired and wrong-host ones), the
CA put into a test Wine prefix's Root store, and vsftpd with TLS on its own
loopback address (explicit on port 21, implicit on 990).

The certificates are made with the cryptography module (a dependency of
python3-openssl) in the test's own folder; nothing outside the build folder
is written, and the Root store written is the test prefix's alone."""
import datetime
import hashlib
import ipaddress
import os
import socket
import ssl
import subprocess

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

import vsftpd

DAY = datetime.timedelta(days=1)


def _key():
    return rsa.generate_private_key(public_exponent=65537, key_size=2048)


def _name(common):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common),
                      x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Varnel tests")])


class Cert:
    """A certificate and its key written as PEM files; .der, .fingerprint
    (upper-case hex pairs joined by colons, as the program shows it)."""

    def __init__(self, directory, stem, cert, key):
        os.makedirs(directory, exist_ok=True)
        self.cert, self.key = cert, key
        self.der = cert.public_bytes(serialization.Encoding.DER)
        digest = hashlib.sha256(self.der).hexdigest().upper()
        self.fingerprint = ":".join(digest[i:i + 2] for i in range(0, len(digest), 2))
        self.cert_path = os.path.join(directory, stem + ".crt")
        self.key_path = os.path.join(directory, stem + ".key")
        with open(self.cert_path, "wb") as f:
            f.write(cert.public_bytes(serialization.Encoding.PEM))
        with open(self.key_path, "wb") as f:
            f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.TraditionalOpenSSL,
                                      serialization.NoEncryption()))
        os.chmod(self.key_path, 0o600)


def make_ca(directory):
    key = _key()
    now = datetime.datetime.utcnow()
    cert = (x509.CertificateBuilder().subject_name(_name("Varnel test CA")).issuer_name(_name("Varnel test CA"))
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - DAY).not_valid_after(now + 30 * DAY)
            .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
            .add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True, crl_sign=True,
                                         content_commitment=False, key_encipherment=False,
                                         data_encipherment=False, key_agreement=False, encipher_only=False,
                                         decipher_only=False), critical=True)
            .sign(key, hashes.SHA256()))
    return Cert(directory, "ca", cert, key)


def make_server_cert(directory, stem, host, ca=None, expired=False):
    """A server certificate for `host` (its IP address name, and the text
    as a DNS name too when it is no address), signed by ca or self-signed;
    expired: its validity ended yesterday."""
    key = _key()
    now = datetime.datetime.utcnow()
    begin, end = (now - 30 * DAY, now - DAY) if expired else (now - DAY, now + 30 * DAY)
    try:
        names = [x509.IPAddress(ipaddress.ip_address(host))]
    except ValueError:
        names = [x509.DNSName(host)]
    subject = _name(host)
    builder = (x509.CertificateBuilder().subject_name(subject)
               .issuer_name(ca.cert.subject if ca else subject)
               .public_key(key.public_key()).serial_number(x509.random_serial_number())
               .not_valid_before(begin).not_valid_after(end)
               .add_extension(x509.SubjectAlternativeName(names), critical=False)
               .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
               .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True))
    cert = builder.sign(ca.key if ca else key, hashes.SHA256())
    return Cert(directory, stem, cert, key)


def trust_in_prefix(wine, ca):
    """Puts the CA into the prefix's LocalMachine Root store, as the system
    keeps it: a registry key named by the certificate's SHA-1 whose Blob is
    the serialized certificate property (id 32, then the DER)."""
    thumb = hashlib.sha1(ca.der).hexdigest().upper()
    blob = (32).to_bytes(4, "little") + (1).to_bytes(4, "little") + len(ca.der).to_bytes(4, "little") + ca.der
    key = r"HKLM\Software\Microsoft\SystemCertificates\Root\Certificates" + "\\" + thumb
    r = subprocess.run(["wine", "reg", "add", key, "/v", "Blob", "/t", "REG_BINARY", "/d", blob.hex(), "/f"],
                       env=wine.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    assert r.returncode == 0, r.stderr[-2000:]


_TLS_CONFIG = """\
ssl_enable=YES
rsa_cert_file={cert}
rsa_private_key_file={key}
allow_anon_ssl=NO
force_local_logins_ssl=YES
force_local_data_ssl=YES
ssl_tlsv1=YES
ssl_sslv2=NO
ssl_sslv3=NO
ssl_ciphers=HIGH
require_ssl_reuse={reuse}
strict_ssl_read_eof={strict}
strict_ssl_write_shutdown={strict}
debug_ssl=YES
implicit_ssl={implicit}
"""


class VsftpdTls(vsftpd.VsftpdServer):
    """vsftpd with TLS required for the login and every data connection.
    `cert_for(host)` gives the server's certificate once its address is
    known; implicit: TLS from the first byte on port 990; rate: bytes per
    second every transfer is paced at; strict: close_notify required both
    ways on data connections (clients that skip it get 426)."""

    def __init__(self, work_dir, address_source, cert_for, implicit=False, reuse=False, rate=0, strict=True):
        self.cert_for = cert_for
        self.strict = strict
        self.implicit = implicit
        self.reuse = reuse
        self.port = 990 if implicit else 21
        self.server_cert = None
        super().__init__(work_dir, address_source, rate=rate)

    def launch(self):
        command = super().launch()
        self.server_cert = self.cert_for(self.host)
        if ":" in self.host:
            # IPv6: vsftpd listens on one address of that family alone, and
            # a passive address would be taken for an IPv4 one.
            with open(self.config_path) as f:
                kept = [line for line in f if not line.startswith(("listen=", "listen_ipv6=", "listen_address=",
                                                                   "pasv_address="))]
            with open(self.config_path, "w") as f:
                f.writelines(kept)
                f.write("listen=NO\nlisten_ipv6=YES\nlisten_address6=%s\n" % self.host)
        with open(self.config_path, "a") as f:
            f.write(_TLS_CONFIG.format(cert=self.server_cert.cert_path, key=self.server_cert.key_path,
                                       reuse="YES" if self.reuse else "NO",
                                       strict="YES" if self.strict else "NO",
                                       implicit="YES" if self.implicit else "NO"))
            if self.implicit:
                f.write("listen_port=990\n")
        return command

    def _greets(self):
        if not self.implicit:
            return super()._greets()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        try:
            with socket.create_connection((self.host, 990), timeout=2) as raw:
                with context.wrap_socket(raw) as s:
                    s.settimeout(5)
                    return s.recv(200).startswith(b"220")
        except (OSError, ssl.SSLError):
            return False

    def log_text(self):
        return "\n".join(vsftpd.log_lines(self.log_path))


class OneConnectionServer:
    """A server in a thread of the test for one connection: the subclass's
    `_session(conn)` serves it, and a fault on the line ends it quietly
    (the test asserts what the client said and did)."""

    def _listen(self, address, port):
        import threading
        self.listener = socket.create_server((address, port))
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def stop(self):
        self.listener.close()
        self.thread.join(30)

    def _serve(self):
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return
        conn.settimeout(60)
        try:
            self._session(conn)
        except (OSError, ssl.SSLError):
            pass
        finally:
            conn.close()


class CuttingTlsServer(OneConnectionServer):
    """A small FTP over TLS server in a thread of the test, for what the
    real servers never do: a receive whose data connection ends without
    close_notify. It serves `name`, announcing all of `data` in its SIZE and
    150 replies (or, with announce False, refusing SIZE and naming no count),
    on data connections that show the control connection's certificate (or,
    with other_data_cert, another one), sends `sent` bytes of it, closes the data connection's
    socket without close_notify, and answers "226"; the job counter
    latest.num it serves whole. With reply_mid, it instead answers that
    reply on the control connection after the `sent` bytes, its data
    connection left open until the client closes it. With renegotiate, it
    asks for a renegotiation (a TLS 1.2 HelloRequest, through pyOpenSSL:
    the ssl module has no such call) after the `sent` bytes, sends the rest,
    and answers "226" once the client has closed the data connection;
    self.renegotiation then says what the client did. Explicit TLS on port
    21 of its own loopback address; the certificate is self-signed."""

    def __init__(self, work_dir, address, name, data, sent, announce=True, other_data_cert=False,
                 reply_mid=None, renegotiate=False):
        self.host = address
        self.files = {name: data, "latest.num": b"00000001"}
        self.name, self.sent, self.announce, self.reply_mid = name, sent, announce, reply_mid
        self.renegotiate = renegotiate
        self.renegotiation = None
        self.cert = make_server_cert(work_dir, "cutting", address)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.minimum_version = ssl.TLSVersion.TLSv1_2
        self.context.load_cert_chain(self.cert.cert_path, self.cert.key_path)
        # Data connections may show another certificate than the control's.
        self.data_context = self.context
        if other_data_cert:
            other = make_server_cert(work_dir, "other", address)
            self.data_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.data_context.load_cert_chain(other.cert_path, other.key_path)
        self.commands = []
        self._listen(address, 21)

    def _session(self, conn):
        out = conn
        out.sendall(b"220 cutting server ready\r\n")
        reader = out.makefile("rb")
        passive = None
        while True:
            line = reader.readline()
            if not line:
                return
            verb, _, arg = line.decode("latin-1").strip().partition(" ")
            verb = verb.upper()
            self.commands.append(verb)
            if verb == "AUTH":
                out.sendall(b"234 Go ahead.\r\n")
                out = self.context.wrap_socket(conn, server_side=True)
                reader = out.makefile("rb")
            elif verb in ("PBSZ", "PROT", "TYPE", "OPTS", "NOOP"):
                out.sendall(b"200 OK.\r\n")
            elif verb == "MKD":
                out.sendall(b'257 "%s" created.\r\n' % arg.encode("latin-1"))
            elif verb in ("CWD", "RMD", "DELE", "RNTO"):
                out.sendall(b"250 OK.\r\n")
            elif verb == "RNFR":
                out.sendall(b"350 Go on.\r\n")
            elif verb == "STOR" and passive is not None:
                # Taken and dropped: only the job counter is stored here.
                out.sendall(b"150 Ok to send data.\r\n")
                raw, _ = passive.accept()
                passive.close()
                passive = None
                data = self.data_context.wrap_socket(raw, server_side=True)
                while data.recv(65536):
                    pass
                data.close()
                out.sendall(b"226 Transfer complete.\r\n")
            elif verb == "USER":
                out.sendall(b"331 Password.\r\n")
            elif verb == "PASS":
                out.sendall(b"230 Logged in.\r\n")
            elif verb == "SIZE" and arg in self.files and (self.announce or arg != self.name):
                out.sendall(b"213 %d\r\n" % len(self.files[arg]))
            elif verb == "EPSV":
                passive = socket.create_server((self.host, 0))
                out.sendall(b"229 Entering Extended Passive Mode (|||%d|)\r\n" % passive.getsockname()[1])
            elif verb == "RETR" and passive is not None and arg in self.files:
                whole = self.files[arg]
                if self.announce or arg != self.name:
                    out.sendall(b"150 Opening BINARY mode data connection (%d bytes).\r\n" % len(whole))
                else:
                    out.sendall(b"150 Opening BINARY mode data connection.\r\n")
                raw, _ = passive.accept()
                passive.close()
                passive = None
                if arg == self.name and self.renegotiate:
                    self.renegotiation = self._renegotiate(raw, whole)
                    out.sendall(b"226 Transfer complete.\r\n")
                    continue
                try:
                    data = self.data_context.wrap_socket(raw, server_side=True)
                except (OSError, ssl.SSLError):
                    raw.close()
                    out.sendall(b"425 TLS failed on the data connection.\r\n")
                    continue
                if arg == self.name and self.reply_mid:
                    data.sendall(whole[:self.sent])
                    out.sendall(self.reply_mid.encode("latin-1") + b"\r\n")
                    data.settimeout(30)
                    try:
                        while data.recv(65536):
                            pass
                    except (OSError, ssl.SSLError):
                        pass
                    data.close()
                    continue
                if arg == self.name:
                    data.sendall(whole[:self.sent])
                    # Without close_notify: the TLS layer's close sends
                    # none, unwrap() would.
                    data.close()
                else:
                    data.sendall(whole)
                    try:
                        data.unwrap().close()
                    except (OSError, ssl.SSLError):
                        data.close()
                out.sendall(b"226 Transfer complete.\r\n")
            elif verb == "QUIT":
                out.sendall(b"221 Bye.\r\n")
                return
            else:
                out.sendall(b"502 Not here.\r\n")

    def _renegotiate(self, raw, whole):
        """Serves `whole` on the data connection `raw` with a HelloRequest
        after self.sent bytes; returns "refused" when the client ended the
        connection without answering it, "renegotiated" when it answered."""
        from OpenSSL import SSL
        context = SSL.Context(SSL.TLS_SERVER_METHOD)
        context.set_min_proto_version(SSL.TLS1_2_VERSION)
        context.set_max_proto_version(SSL.TLS1_2_VERSION)
        context.use_certificate_file(self.cert.cert_path)
        context.use_privatekey_file(self.cert.key_path)
        raw.settimeout(None)
        data = SSL.Connection(context, raw)
        data.set_accept_state()
        try:
            data.do_handshake()
            data.sendall(whole[:self.sent])
            data.renegotiate()
            # Sends the HelloRequest; the client's answer, if any, comes in
            # with the reads below.
            data.do_handshake()
            data.sendall(whole[self.sent:])
            while data.recv(65536):
                pass
        except (SSL.Error, OSError):
            pass
        finally:
            outcome = "refused" if data.renegotiate_pending() else "renegotiated"
            raw.close()
        return outcome


class CaptureRelay:
    """Forwards every connection made to its own loopback address and
    `port` to upstream (host, port), keeping every byte the client sent
    (.sent()), so that a test can look for what crossed in the clear."""

    def __init__(self, address, port, upstream):
        import threading
        self.host, self.port, self.upstream = address, port, upstream
        self.listener = socket.create_server((address, port))
        self._lock = threading.Lock()
        self._sent = bytearray()
        self._threads = []
        self._stopping = False
        self._accepting = threading.Thread(target=self._accept, daemon=True)
        self._accepting.start()

    def sent(self):
        with self._lock:
            return bytes(self._sent)

    def stop(self):
        self._stopping = True
        self.listener.close()
        self._accepting.join(10)
        for t in self._threads:
            t.join(10)

    def _accept(self):
        import threading
        while not self._stopping:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(self.upstream, timeout=30)
            for source, target, keep in ((client, server, True), (server, client, False)):
                t = threading.Thread(target=self._pump, args=(source, target, keep), daemon=True)
                t.start()
                self._threads.append(t)

    def _pump(self, source, target, keep):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                if keep:
                    with self._lock:
                        self._sent += data
                target.sendall(data)
        except OSError:
            pass
        finally:
            try:
                target.shutdown(socket.SHUT_WR)
            except OSError:
                pass

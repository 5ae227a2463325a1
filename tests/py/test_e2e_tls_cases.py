"""FTP over TLS end to end, the cases around the usual runs of
test_e2e_tls.py: Cancel of a send and a receive over TLS, a server that
offers only TLS 1.0 or 1.1, handshakes that fail, a data connection left
plain, a port other than the usual one, and what the Debug log says of
each connection's TLS."""
import os
import re
import ssl

import pytest

import harness
import tls_old_servers
import tlsservers
import vsftpd
from conftest import next_loopback_address, wait_until
from driver import write_settings
from e2e_util import lock_left, make_file, prefix_of, run_batch
from proxies import _listening
from test_e2e_faults import _progress, _run_and_cancel
from test_e2e_tls import GUARD, certs, commands_of, explain, server_factory, settings_for  # noqa: F401

pytestmark = pytest.mark.skipif(not vsftpd.available(), reason="vsftpd or root rights missing")


def _transfer_log(server, kind):
    """vsftpd's transfer lines of `kind` ("FAIL UPLOAD", "OK DOWNLOAD", ...)
    as (path, bytes moved)."""
    found = re.findall(r'%s: Client "[^"]*", "([^"]*)", (\d+) bytes' % kind, server.log_text())
    return [(path, int(n)) for path, n in found]


EARLIER = b"the earlier file"


def _big_transfer(tmp_path, server, direction, size):
    """The batch words of a send or a receive of a big.bin of `size` random
    bytes, and how the status line begins while it moves; the receive's
    target holds an EARLIER file."""
    if direction == "send":
        path = make_file(tmp_path, "big.bin", os.urandom(size))
        return ["-S", harness.win_path(path)], prefix_of("IDS_SEND_PROGRESS")
    server.put_file("jobs/big.bin", os.urandom(size))
    target = tmp_path / "in" / "big.bin"
    target.parent.mkdir()
    target.write_bytes(EARLIER)
    return ["-R", harness.win_path(str(target))], prefix_of("IDS_RECV_PROGRESS")


@pytest.mark.parametrize("direction", ["send", "receive"])
@pytest.mark.parametrize("tls,implicit", [(1, False), (2, True)], ids=["explicit", "implicit"])
def test_cancel_over_tls_ends_the_session_in_step(wine, program, server_factory, certs, tmp_path, tls, implicit,
                                                  direction):
    """Cancel while a big file moves over TLS on a line paced at 200 kB/s:
    the run ends as cancelled with the server's count of the file far from
    its end (the Cancel did not wait for the file), the lock taken for the
    send is removed and the session ends with QUIT. A cancelled send
    leaves nothing on the server; a cancelled receive leaves the earlier
    local file as it was, with no temporary file beside it."""
    server = server_factory(implicit=implicit, rate=200000)
    tlsservers.trust_in_prefix(wine, certs)
    # A Cancel that waited for the server's Timeout would run past the guard.
    settings_for(wine, server, tls, Queue=0, FtpLock=1, Debug=0, Timeout=600)
    exe, directory = program
    size = 20 * 1024 * 1024       # 100 s at the pace
    words, moving = _big_transfer(tmp_path, server, direction, size)
    out = _run_and_cancel(wine, exe, words, directory, lambda d, status: _progress(d, status).startswith(moving),
                          GUARD)
    assert prefix_of("IDS_TRANSFER_FAILED") not in out.log, out.log[-3000:]
    assert wait_until(lambda: commands_of(server)[-1:] == ["QUIT"], 30), explain(out, server)
    names = commands_of(server)
    assert "ABOR" in names, names
    locks = [c["arg"] for c in server.commands() if c["cmd"] in ("MKD", "RMD") and "lock.lck" in c["arg"]]
    # A send holds the lock while it moves; a receive takes none.
    assert len(locks) == (2 if direction == "send" else 0), server.commands()
    assert lock_left(server) == [] and prefix_of("IDS_LOCK_NOT_REMOVED") not in out.log, out.log[-3000:]
    failed = _transfer_log(server, "FAIL UPLOAD" if direction == "send" else "FAIL DOWNLOAD")
    assert len(failed) == 1, explain(out, server)
    assert failed[0][1] < size // 4, ("the server's count when the run ended", failed)
    if direction == "send":
        left = [p for p in server.tree() if p.endswith(".bin") or p.endswith(".part")]
        assert left == [], server.tree()
    else:
        inbox = tmp_path / "in"
        assert os.listdir(inbox) == ["big.bin"], "no temporary file left"
        assert (inbox / "big.bin").read_bytes() == EARLIER


def _run_against(wine, program, tmp_path, server, tls, **keys):
    """One -Q send to the handshake test server; the server stopped after."""
    try:
        keys.setdefault("Timeout", 30)
        write_settings(wine, server.host, FtpTls=tls, Log=1, Debug=1, FtpLock=0, **keys)
        exe, directory = program
        path = make_file(tmp_path, "a.txt", b"a" * 1000)
        out = run_batch(wine, exe, ["-Q", "-S", harness.win_path(path)], directory, timeout=GUARD)
    finally:
        server.stop()
    return out


def _tls_words(out, server):
    """What the run and the handshake test server saw, for a failure's message."""
    return "exit %r\n--- varnel.log:\n%s\n--- clear: %r\n--- in TLS: %r\n--- after: %r\n--- hello: %s" % (
        out.exit_code, out.log[-4000:], server.clear, server.commands, server.after, server.hello[:64].hex())


# The handshake's failure in the platform's words: the step, the code in
# hex and the text for it (Wine has no system text for these codes; the
# program's own names the code then).
HANDSHAKE_FAILED = re.compile(r"TLS handshake \(InitializeSecurityContext\) failed: 0x([0-9A-F]{8}) (\S[^\r\n]*)")
CHOSE_OLD = "the server chose %s, and this program speaks TLS 1.2 or later only"

VERSIONS = {
    # case: (the one version the server speaks, the words of its refusal or
    # None where the login goes on)
    "TLS 1.0": ("TLSv1", CHOSE_OLD % "TLS 1.0"),
    "TLS 1.1": ("TLSv1_1", CHOSE_OLD % "TLS 1.1"),
    "TLS 1.2": ("TLSv1_2", None),
}


@pytest.mark.parametrize("case", sorted(VERSIONS))
@pytest.mark.parametrize("tls", [1, 2], ids=["explicit", "implicit"])
def test_a_server_offering_only_an_old_tls_version_is_refused(wine, program, tmp_path, case, tls):
    """A server that speaks TLS 1.0 or 1.1 alone is refused in the
    handshake, in words that name the step, the platform's code and text
    and the version the server chose, and neither the user name nor the
    password goes out, in the clear or otherwise; the same server speaking
    TLS 1.2 gets the login (its certificate is trusted by the setting, so
    only the version stands in the way). Under Wine, Schannel offers TLS 1.2
    alone in its ClientHello (version 3.3, no other in its list) and answers
    the older ServerHello with SEC_E_INTERNAL_ERROR (0x80090304)."""
    version, refusal = VERSIONS[case]
    host = next_loopback_address()
    cert = tlsservers.make_server_cert(str(tmp_path / "certs"), "old", host)
    context = tls_old_servers.old_protocol_context(cert, getattr(ssl.TLSVersion, version))
    server = tls_old_servers.HandshakeServer(host, context, explicit=tls == 1, port=21 if tls == 1 else 990)
    out = _run_against(wine, program, tmp_path, server, tls, User="tester", Password="old-secret",
                       FtpCertificate=cert.fingerprint)
    said = _tls_words(out, server)
    # The ClientHello's own version: TLS 1.2 (3.3) at most.
    assert server.hello[:1] == b"\x16" and server.hello[9:11] == b"\x03\x03", said
    assert server.clear == (["AUTH TLS"] if tls == 1 else []), said
    if refusal is None:
        assert server.version == "TLSv1.2" and "USER tester" in server.commands, said
        return
    assert server.version is None, said
    assert out.exit_code == 0, said
    assert HANDSHAKE_FAILED.search(out.log) and refusal in out.log, said
    assert "tester" not in server.clear_words() and "old-secret" not in server.clear_words(), said
    assert server.commands == [] and "USER" not in out.log, said


ANSWERS = {
    # case: (what the server sends where its ServerHello should be, the
    # words of the failure beyond the step, code and text, if any)
    "a plain FTP greeting": (b"220 plain FTP server ready.\r\n", None),
    "a fatal alert": (bytes.fromhex("15030300020228"), "the TLS alert handshake_failure (40)"),
    "a ServerHello cut short": (bytes.fromhex("1603030008" "02000004" "deadbeef"), ""),
}
NOT_TLS = 'TLS handshake failed: the server did not answer in TLS, it sent "220 plain FTP server ready."'


@pytest.mark.parametrize("case", sorted(ANSWERS))
@pytest.mark.parametrize("tls", [1, 2], ids=["explicit", "implicit"])
def test_a_failed_handshake_names_its_step_code_and_text(wine, program, tmp_path, case, tls):
    """The server answers the ClientHello with something that is no
    ServerHello: the run fails at once with the step, the platform's code
    and its text, and what the server's alert said; a plain FTP server's
    greeting is quoted instead (no code: the program sees it is no TLS
    before the platform waits for the rest of a record that never ends).
    Nothing of the login goes out."""
    answer, words = ANSWERS[case]
    host = next_loopback_address()
    server = tls_old_servers.HandshakeServer(host, answer, explicit=tls == 1, port=21 if tls == 1 else 990)
    out = _run_against(wine, program, tmp_path, server, tls, User="tester", Password="hello-secret", Timeout=600)
    said = _tls_words(out, server)
    assert server.hello[:1] == b"\x16", said
    assert server.clear == (["AUTH TLS"] if tls == 1 else []), said
    assert out.exit_code == 0, said
    if words is None:
        assert NOT_TLS in out.log, said
    else:
        assert HANDSHAKE_FAILED.search(out.log) and words in out.log, said
    assert "tester" not in server.clear_words() and "hello-secret" not in server.clear_words(), said
    assert "USER" not in out.log, said


def _tuned_tls(tmp_path, certs, **options):
    """vsftpd with TLS (tls_old_servers.TunedVsftpdTls) and a certificate
    the test CA signs."""
    def cert_for(host):
        return tlsservers.make_server_cert(str(tmp_path / "certs"), "server", host, ca=certs)

    return tls_old_servers.TunedVsftpdTls(str(tmp_path / "vsftpd"), next_loopback_address, cert_for, **options)


@pytest.mark.parametrize("tls", [0, 2], ids=["plain", "implicit"])
def test_a_server_on_another_port_is_reached_by_ftpport(wine, program, certs, tmp_path, tls):
    """FtpPort names a port that is not the usual one (21, or 990 with
    FtpTls 2): the send goes there and is numbered into a job directory,
    whole; nothing listens on the usual port of that address."""
    port = 2121 if tls == 0 else 2990
    if tls:
        server = _tuned_tls(tmp_path, certs, port=port, implicit=True)
        tlsservers.trust_in_prefix(wine, certs)
    else:
        server = tls_old_servers.VsftpdOnPort(str(tmp_path / "vsftpd"), next_loopback_address, port)
    try:
        settings_for(wine, server, tls, FtpPort=str(port))
        exe, directory = program
        data = os.urandom(150000)
        path = make_file(tmp_path, "port.bin", data)
        out = run_batch(wine, exe, ["-Q", "-S", harness.win_path(path)], directory, timeout=GUARD)
        assert out.exit_code == 1, out.log[-4000:]
        jobs = [p for p in server.tree() if p.endswith("/port.bin")]
        assert len(jobs) == 1 and jobs[0].startswith("jobs/0000000"), server.tree()
        with open(server.path(jobs[0]), "rb") as f:
            assert f.read() == data
        assert not _listening(server.host, 990 if tls else 21)
        assert ("TLS 1.2" in out.log) == bool(tls), out.log[-3000:]
    finally:
        server.remove()


CIPHERS = {
    # vsftpd's ssl_ciphers: (its name in vsftpd's log, what the Debug line says)
    "ECDHE-RSA-AES128-GCM-SHA256": ("AES128-GCM", "cipher AES-128 (128 bits)"),
    "ECDHE-RSA-AES256-GCM-SHA384": ("AES256-GCM", "cipher AES-256 (256 bits)"),
}


@pytest.mark.parametrize("cipher", sorted(CIPHERS))
def test_debug_log_names_each_connections_protocol_and_cipher(wine, program, certs, tmp_path, cipher):
    """With Debug 1, each connection's line names the protocol version and
    the cipher the server settled on (pinned in its configuration), for the
    control connection and for every data connection."""
    logged, words = CIPHERS[cipher]
    server = _tuned_tls(tmp_path, certs, extra="ssl_ciphers=%s\n" % cipher)
    try:
        tlsservers.trust_in_prefix(wine, certs)
        settings_for(wine, server, 1)
        exe, directory = program
        path = make_file(tmp_path, "c.bin", os.urandom(50000))
        out = run_batch(wine, exe, ["-Q", "-S", harness.win_path(path)], directory, timeout=GUARD)
    finally:
        server.remove()
    assert out.exit_code == 1, explain(out, server)
    assert logged in server.log_text(), server.log_text()[-3000:]
    lines = re.findall(r"(TLS [^\r\n]*) \((control|data) connection\)", out.log)
    assert [w for _, w in lines].count("control") == 1 and "data" in [w for _, w in lines], out.log[-4000:]
    for description, _ in lines:
        assert description.startswith("TLS 1.2, " + words + ", "), lines
        assert "key exchange ECDHE" in description, lines


def test_a_data_connection_left_plain_is_refused(wine, program, tmp_path):
    """A server that takes PROT P and then sends a file's bytes in the clear
    on the data connection: the program sees at once that no TLS answers
    its ClientHello, fails the receive in words that say so, and keeps none
    of those bytes."""
    host = next_loopback_address()
    data = b"plain bytes of the file\r\n" * 4000
    server = tlsservers.CuttingTlsServer(str(tmp_path / "certs"), host, "plain.bin", data, len(data))
    server.data_context = tls_old_servers.PlainDataContext()
    try:
        # Queue 0: no job counter, whose failures have words of their own.
        write_settings(wine, host, FtpTls=1, FtpCertificate=server.cert.fingerprint, Queue=0, FtpLock=0, Log=1,
                       Debug=1, Timeout=600)
        exe, directory = program
        target = tmp_path / "back" / "plain.bin"
        target.parent.mkdir()
        out = run_batch(wine, exe, ["-Q", "-R", harness.win_path(str(target))], directory, timeout=GUARD)
    finally:
        server.stop()
    assert out.exit_code == 0, out.log[-3000:]
    assert "PROT" in server.commands and "RETR" in server.commands, server.commands
    assert "TLS handshake failed: the server did not answer in TLS, it sent" in out.log, out.log[-3000:]
    assert os.listdir(target.parent) == [], "nothing of the plain bytes is kept"

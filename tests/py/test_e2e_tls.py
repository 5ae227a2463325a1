"""FTP over TLS end to end, as users meet it: batch runs of varnel.exe under
Wine against vsftpd with TLS required for the login and every data
connection (close_notify checked both ways: strict_ssl_read_eof and
strict_ssl_write_shutdown), with the test CA in the prefix's Root store or a
certificate the store does not vouch for.

What cannot be shown here: Wine's Schannel never resumes a TLS session
(vsftpd's require_ssl_reuse=YES refuses every data connection from it, which
is the 522 case below) and offers no TLS 1.3."""
import fcntl
import os

import pytest

import harness
import tlsservers
import vsftpd
from conftest import next_loopback_address
from driver import IDCANCEL, MAIN_CLASS, Driver, catalogue, ids, read_log, wait_exit, write_settings
from e2e_util import make_file, run_batch, text_of
from proxies import Tinyproxy, tinyproxy_available
from conftest import wait_until
from test_e2e_engine import V6_LOCK, _v6_port_21_free
from test_e2e_faults import _cancel_a_big_transfer

GUARD = 180

pytestmark = pytest.mark.skipif(not vsftpd.available(), reason="vsftpd or root rights missing")


@pytest.fixture
def certs(tmp_path):
    """The test run's CA, in the folder of this test."""
    return tlsservers.make_ca(str(tmp_path / "certs"))


def tls_server(tmp_path, certs, kind="signed", implicit=False, reuse=False, rate=0, address=next_loopback_address):
    folder = str(tmp_path / "certs")

    def cert_for(host):
        if kind == "signed":
            return tlsservers.make_server_cert(folder, "server", host, ca=certs)
        if kind == "expired":
            return tlsservers.make_server_cert(folder, "server", host, ca=certs, expired=True)
        if kind == "wrong-host":
            return tlsservers.make_server_cert(folder, "server", "127.254.254.254", ca=certs)
        return tlsservers.make_server_cert(folder, "server", host)

    return tlsservers.VsftpdTls(str(tmp_path / "vsftpd"), address, cert_for,
                                implicit=implicit, reuse=reuse, rate=rate)


@pytest.fixture
def server_factory(tmp_path, certs):
    made = []

    def make(**kw):
        s = tls_server(tmp_path, certs, **kw)
        made.append(s)
        return s

    yield make
    for s in made:
        s.remove()


def settings_for(wine, server, tls, **keys):
    values = dict(FtpTls=tls, BaseDir="/jobs", Log=1, Debug=1)
    values.update(keys)
    write_settings(wine, server.host, user=server.user, password=server.password, **values)
    server.make_dir("jobs")


def list_then_receive(tmp_path, files, name):
    """Batch words that send `files` ({name: bytes}) as one list file, then
    receive `name` back into a folder of its own; (words, received path)."""
    paths = [make_file(tmp_path, n, d) for n, d in files.items()]
    listing = tmp_path / "jobs.lst"
    listing.write_text("".join(harness.win_path(p) + "\r\n" for p in paths))
    (tmp_path / "back").mkdir()
    back = tmp_path / "back" / name
    return [harness.win_path(str(listing)), "-R", harness.win_path(str(back))], back


def explain(out, server):
    return "exit %r, boxes %r\n--- varnel.log:\n%s\n--- vsftpd log:\n%s" % (
        out.exit_code, out.boxes, out.log[-5000:], server.log_text()[-5000:])


@pytest.mark.parametrize("tls,implicit", [(1, False), (2, True)], ids=["explicit", "implicit"])
def test_send_list_and_receive_over_tls(wine, program, server_factory, certs, tmp_path, tls, implicit):
    """A file and a list of two sent, numbered into job directories, and a
    receive back, with the CA trusted: every byte whole, the login and all
    data connections in TLS, and close_notify both ways (vsftpd refuses the
    transfer otherwise)."""
    server = server_factory(implicit=implicit)
    tlsservers.trust_in_prefix(wine, certs)
    settings_for(wine, server, tls)
    exe, directory = program
    # tls.bin is larger than a data connection's buffer: its reads end
    # within records, and the rest of one moves before the next read.
    files = {"tls.bin": os.urandom(5000000), "one.bin": os.urandom(70000), "two.txt": b"two\r\n" * 3000}
    paths = {n: make_file(tmp_path, n, d) for n, d in files.items()}
    listing = tmp_path / "jobs.lst"
    listing.write_text("".join(harness.win_path(paths[n]) + "\r\n" for n in ("one.bin", "two.txt")))
    back = tmp_path / "back"
    back.mkdir()
    words = ["-S", harness.win_path(paths["tls.bin"]), "-R", harness.win_path(str(back / "tls.bin")),
             harness.win_path(str(listing))]
    out = run_batch(wine, exe, words, directory, timeout=GUARD)
    assert out.exit_code == 1 and not out.boxes, explain(out, server)
    assert (back / "tls.bin").read_bytes() == files["tls.bin"]
    for name, data in files.items():
        jobs = [p for p in server.tree() if p.endswith("/" + name)]
        assert len(jobs) == 1 and jobs[0].startswith("jobs/0000000"), server.tree()
        with open(server.path(jobs[0]), "rb") as f:
            assert f.read() == data, name
    assert "TLS 1.2" in out.log and "(data connection)" in out.log, out.log[-3000:]
    assert "reused" in server.log_text(), "vsftpd's debug_ssl lines name each TLS connection"


def commands_of(server):
    return [c["cmd"] for c in server.commands()]


REFUSALS = {
    # case: (certificate kind, CA in the prefix's store, reason in the words)
    "self-signed": ("self-signed", False, "it is not issued by an authority this computer trusts"),
    "unknown CA": ("signed", False, "it is not issued by an authority this computer trusts"),
    "expired": ("expired", True, "it has expired or is not valid yet"),
    "wrong host": ("wrong-host", True, "it is made out for another host"),
}


@pytest.mark.parametrize("case", sorted(REFUSALS))
@pytest.mark.parametrize("unattended", [False, True], ids=["boxes", "-Q"])
def test_certificate_not_vouched_for_fails_before_user(wine, program, server_factory, certs, tmp_path, case,
                                                       unattended):
    """A certificate the store does not vouch for ends the run before USER:
    the words give the reason, the fingerprint and the setting that would
    trust it; nothing of the login crossed the line."""
    kind, trusted_ca, reason = REFUSALS[case]
    server = server_factory(kind=kind)
    if trusted_ca:
        tlsservers.trust_in_prefix(wine, certs)
    settings_for(wine, server, 1)
    exe, directory = program
    path = make_file(tmp_path, "a.txt", b"a" * 1000)
    words = ["-Q", "-S", harness.win_path(path)] if unattended else ["-S", harness.win_path(path)]
    out = run_batch(wine, exe, words, directory, timeout=GUARD)
    expected = "The server's certificate is not trusted: %s." % reason
    assert expected in out.log, explain(out, server)
    assert server.server_cert.fingerprint in out.log
    assert "FtpCertificate" in out.log
    if unattended:
        assert out.exit_code == 0 and not out.boxes, explain(out, server)
    else:
        assert out.exit_code == "failed-run" and any(expected in t for t in out.box_texts()), explain(out, server)
    names = commands_of(server)
    assert "USER" not in names and "PASS" not in names, names


def test_trusted_fingerprint_passes_and_a_changed_one_is_refused(wine, program, server_factory, tmp_path):
    """FtpCertificate holding the server's fingerprint (in any case, with or
    without colons) lets a self-signed server in; once the server's
    certificate changes, the run fails naming both fingerprints."""
    server = server_factory(kind="self-signed")
    exe, directory = program
    path = make_file(tmp_path, "a.txt", b"a" * 5000)
    typed = server.server_cert.fingerprint.replace(":", "").lower()
    settings_for(wine, server, 1, FtpCertificate=typed)
    out = run_batch(wine, exe, ["-Q", "-S", harness.win_path(path)], directory, timeout=GUARD)
    assert out.exit_code == 1, explain(out, server)
    assert [p for p in server.tree() if p.endswith("/a.txt")], server.tree()

    other = tlsservers.make_server_cert(str(tmp_path / "other"), "other", server.host)
    settings_for(wine, server, 1, FtpCertificate=other.fingerprint)
    out = run_batch(wine, exe, ["-Q", "-S", harness.win_path(path)], directory, timeout=GUARD)
    assert out.exit_code == 0, explain(out, server)
    assert "not the trusted one" in out.log, out.log[-3000:]
    assert server.server_cert.fingerprint in out.log and other.fingerprint in out.log, out.log[-3000:]


def test_plain_only_server_with_tls_required_fails_without_login(wine, program, ftp, tmp_path):
    """FtpTls 1 against a server without TLS: AUTH TLS is refused, the run
    fails quoting the reply and naming the setting, and neither USER nor
    PASS is sent."""
    exe, directory = program
    write_settings(wine, ftp.host, FtpTls=1, Log=1, Debug=1)
    path = make_file(tmp_path, "a.txt", b"a" * 1000)
    out = run_batch(wine, exe, ["-Q", "-S", harness.win_path(path)], directory, timeout=GUARD)
    assert out.exit_code == 0
    # The server does not log a command it does not know (AUTH): the
    # program's Debug log shows it went out and how it was answered.
    names = ftp.command_names()
    assert "USER" not in names and "PASS" not in names, names
    assert "AUTH TLS" in out.log, out.log[-3000:]
    assert "The server refused TLS, which FtpTls=1 asks for" in out.log and "500" in out.log, out.log[-3000:]


def test_server_requiring_session_reuse_is_explained(wine, program, server_factory, certs, tmp_path):
    """vsftpd with require_ssl_reuse=YES refuses every data connection that
    does not resume the control connection's TLS session; Wine's Schannel
    never resumes, so here the refusal is what shows, in words that say what
    the server wants."""
    server = server_factory(reuse=True)
    tlsservers.trust_in_prefix(wine, certs)
    settings_for(wine, server, 1)
    exe, directory = program
    path = make_file(tmp_path, "a.txt", b"a" * 1000)
    out = run_batch(wine, exe, ["-Q", "-S", harness.win_path(path)], directory, timeout=GUARD)
    assert out.exit_code == 0, explain(out, server)
    assert "The server requires TLS session resumption" in out.log, explain(out, server)
    assert "522" in out.log


def _receive_from_cutting_server(wine, program, tmp_path, name, data, sent, **server_options):
    """One -Q receive of NAME from the small TLS server that ends its data
    connections as told; the server trusted by its fingerprint. Returns
    the stopped server, the local target and the run's outcome."""
    server = tlsservers.CuttingTlsServer(str(tmp_path / "certs"), next_loopback_address(), name, data, sent,
                                         **server_options)
    try:
        write_settings(wine, server.host, FtpTls=1, FtpCertificate=server.cert.fingerprint, FtpLock=0, Log=1,
                       Debug=1)
        exe, directory = program
        target = tmp_path / "back" / name
        target.parent.mkdir()
        out = run_batch(wine, exe, ["-Q", "-R", harness.win_path(str(target))], directory, timeout=GUARD)
    finally:
        server.stop()
    return server, target, out


@pytest.mark.parametrize("announce,sent,complete", [(True, 200000, False), (True, 300000, True),
                                                    (False, 300000, False)],
                         ids=["short", "whole", "no count to measure by"])
def test_receive_ending_without_close_notify(wine, program, tmp_path, announce, sent, complete):
    """A data connection that ends without close_notify may have been cut
    by anyone on the way: short of the announced count it is never a
    success, even with the server's 226; with every announced byte it is;
    without any count to measure it by it is not."""
    data = os.urandom(300000)
    server, target, out = _receive_from_cutting_server(wine, program, tmp_path, "cut.bin", data, sent,
                                                       announce=announce)
    assert "RETR" in server.commands, (server.commands, out.log[-3000:])
    if complete:
        assert out.exit_code == 1, out.log[-3000:]
        assert target.read_bytes() == data
    else:
        assert out.exit_code == 0, out.log[-3000:]
        assert not target.exists() or target.read_bytes() != data[:sent], "a cut file is never kept as received"
        if not announce:
            assert "ended without TLS close_notify" in out.log, out.log[-3000:]


@pytest.mark.parametrize("direction", ["send", "receive"])
@pytest.mark.parametrize("tls,implicit", [(1, False), (2, True)], ids=["explicit", "implicit"])
def test_cancel_of_a_tls_transfer(wine, program, server_factory, certs, tmp_path, tls, implicit, direction):
    """Cancel in the status window while a big file moves over TLS on a
    paced line: the run ends as cancelled, a send leaves nothing on the
    server, and a receive leaves the earlier local file as it was, with no
    temporary file."""
    server = server_factory(implicit=implicit, rate=200000)
    tlsservers.trust_in_prefix(wine, certs)
    settings_for(wine, server, tls, Queue=0, Debug=0)
    exe, directory = program
    _, inbox = _cancel_a_big_transfer(wine, exe, directory, tmp_path, direction,
                                      lambda data: server.put_file("jobs/big.bin", data), 120)
    if direction == "send":
        # A cancelled send leaves nothing: neither its time name nor the
        # temporary name it went up under.
        left = [p for p in server.tree() if p.endswith(".bin") or p.endswith(".part")]
        assert left == [], server.tree()
    else:
        assert os.listdir(inbox) == ["big.bin"], "no temporary file left"
        assert (inbox / "big.bin").read_bytes() == b"the earlier file"


@pytest.mark.skipif(not tinyproxy_available(), reason="tinyproxy is not installed (scripts/setup.sh installs it)")
def test_tls_through_the_proxy_shows_nothing_of_the_login_or_the_files(wine, program, server_factory, certs,
                                                                      tmp_path):
    """A list of two files sent and one received back through the HTTP
    CONNECT proxy, over TLS; every byte the program sent passes a relay in
    front of the proxy, and neither the user name, the password nor a
    piece of a file is among them, while the AUTH TLS that starts it is."""
    server = server_factory()
    tlsservers.trust_in_prefix(wine, certs)
    proxy = Tinyproxy(str(tmp_path / "proxy"), port=3128)
    relay = tlsservers.CaptureRelay(next_loopback_address(), 3128, (proxy.host, 3128))
    try:
        settings_for(wine, server, 1, Proxy=1, ProxyHost=relay.host, ProxyPort="3128")
        exe, directory = program
        files = {"one.bin": os.urandom(400000), "two.txt": b"two plain words\r\n" * 5000}
        words, back = list_then_receive(tmp_path, files, "one.bin")
        out = run_batch(wine, exe, words, directory, timeout=GUARD)
        assert out.exit_code == 1 and not out.boxes, explain(out, server)
        assert "%s:21" % server.host in proxy.connects(), proxy.log()
    finally:
        relay.stop()
        proxy.stop()
    assert back.read_bytes() == files["one.bin"]
    captured = relay.sent()
    assert b"AUTH TLS" in captured and b"CONNECT " in captured
    for secret in (server.password.encode(), b"USER", server.user.encode(), b"two plain words",
                   files["one.bin"][1000:1064]):
        assert secret not in captured, secret


def test_ipv6_over_tls_uses_epsv(wine, program, server_factory, certs, tmp_path):
    """Host "::1" with vsftpd on [::1]: the certificate's IPv6 address name
    is matched by the program's own code, and every data connection is
    opened by EPSV over TLS."""
    with open(V6_LOCK, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not wait_until(_v6_port_21_free, 120, 0.5):
            pytest.skip("[::1] port 21 is held by something outside this run")
        server = server_factory(address=lambda: "::1")
        tlsservers.trust_in_prefix(wine, certs)
        settings_for(wine, server, 1)
        exe, directory = program
        data = os.urandom(200000)
        path = make_file(tmp_path, "v6.bin", data)
        out = run_batch(wine, exe, ["-Q", "-S", harness.win_path(path)], directory, timeout=GUARD)
        server.remove()
    assert out.exit_code == 1, explain(out, server)
    names = commands_of(server)
    assert "EPSV" in names and "PASV" not in names, names
    jobs = [p for p in server.tree() if p.endswith("/v6.bin")]
    assert len(jobs) == 1, server.tree()
    with open(server.path(jobs[0]), "rb") as f:
        assert f.read() == data


@pytest.mark.parametrize("answer", ["trust", "cancel"])
def test_menu_connect_asks_about_the_certificate(wine, program, server_factory, tmp_path, answer):
    """Connect in the menu to a server with a self-signed certificate: a
    dialog shows its subject, issuer, validity, fingerprint and why the
    system does not vouch for it. "Trust this certificate" logs in and
    keeps the fingerprint in FtpCertificate, so that the next connect asks
    no more; Cancel ends the connect before USER and keeps nothing."""
    server = server_factory(kind="self-signed")
    settings_for(wine, server, 1)
    exe, directory = program
    fingerprint = server.server_cert.fingerprint
    with Driver(wine) as d:
        proc = wine.start(exe)
        main = d.wait_window(MAIN_CLASS, timeout=60)
        assert main and d.wait_visible(main, True, timeout=60)
        d.command(main, ids.CMD_CONNECT)
        dialog = d.find_dialog_with_control(ids.IDC_CERT_TRUST, timeout=60)
        assert dialog, read_log(directory)[-3000:]
        assert d.text(dialog, ids.IDC_CERT_FINGERPRINT) == fingerprint
        assert "not issued by an authority" in d.text(dialog, ids.IDC_CERT_REASON)
        assert server.host in d.text(dialog, ids.IDC_CERT_SUBJECT)
        assert d.text(dialog, ids.IDC_CERT_SUBJECT) == d.text(dialog, ids.IDC_CERT_ISSUER), "self-signed"
        assert " UTC to " in d.text(dialog, ids.IDC_CERT_VALIDITY)
        d.click(dialog, ids.IDC_CERT_TRUST if answer == "trust" else IDCANCEL)
        if answer == "trust":
            # The whole line: "Connected to the server" comes before it.
            connected = text_of("IDS_CONNECTED", server.host, server.user)
            assert wait_until(lambda: connected in read_log(directory), 60), read_log(directory)[-3000:]
            d.command(main, ids.CMD_DISCONNECT)
            assert wait_until(lambda: catalogue("IDS_CLOSING_FTP") in read_log(directory), 60)
            # Asked no more: the fingerprint is the setting now.
            d.command(main, ids.CMD_CONNECT)
            assert wait_until(lambda: read_log(directory).count(connected) >= 2, 60)
            assert d.find_dialog_with_control(ids.IDC_CERT_TRUST, timeout=0) is None
        else:
            box = d.msgbox(timeout=60)
            assert box and "The server's certificate is not trusted" in box[2], box
            d.msgbox_answer(box[0])
        d.command(main, ids.CMD_EXIT)
        assert wait_exit(proc, 60) == 0
    ini = wine.read_ini("jobcomm.ini")
    names = commands_of(server)
    if answer == "trust":
        assert "FtpCertificate=%s" % fingerprint in ini, ini
        assert names.count("USER") == 2, names
    else:
        assert "FtpCertificate=\n" in ini or "FtpCertificate" not in ini, ini
        assert "USER" not in names, names


def test_server_words_during_a_tls_transfer_end_it(wine, program, tmp_path):
    """A failure reply on the control connection while the data connection
    stays open ends the receive with the server's words: the control
    connection is read through TLS, never as plain text."""
    data = os.urandom(300000)
    words = "426 Connection closed; transfer aborted."
    server, target, out = _receive_from_cutting_server(wine, program, tmp_path, "mid.bin", data, 100000,
                                                       reply_mid=words)
    assert out.exit_code == 0, out.log[-3000:]
    assert words in out.log, out.log[-3000:]
    assert "could not be read" not in out.log, out.log[-3000:]
    assert not target.exists(), "a cut receive leaves no file"


def test_renegotiation_asked_mid_transfer_fails_the_receive(wine, program, tmp_path):
    """A server that asks for a renegotiation in the middle of a receive (a
    HelloRequest on the data connection) gets none: the receive fails with
    words that say so, and no file is kept, even though the server then
    answers 226. Wine's Schannel cannot renegotiate at all (it reports
    SEC_I_RENEGOTIATE, and fails the connection if asked to go on), so this
    shows the refusal as the program's own; on Windows, where Schannel
    could answer, the same status is refused by the same code."""
    data = os.urandom(300000)
    server, target, out = _receive_from_cutting_server(wine, program, tmp_path, "renego.bin", data, 100000,
                                                       renegotiate=True)
    assert server.renegotiation == "refused", (server.renegotiation, out.log[-3000:])
    assert out.exit_code == 0, out.log[-3000:]
    assert "asked to renegotiate the connection, which this program refuses" in out.log, out.log[-3000:]
    assert not target.exists(), "a refused receive leaves no file"


def test_data_connection_with_another_certificate_is_refused(wine, program, tmp_path):
    """A data connection whose certificate is not the control connection's
    (someone else answered on the data port) ends the session, and the run
    fails, even though the setting trusts the control's certificate; the
    Debug log says why (the first such connection is the job counter's,
    whose failure has words of its own)."""
    data = os.urandom(100000)
    server, target, out = _receive_from_cutting_server(wine, program, tmp_path, "file.bin", data, len(data),
                                                       other_data_cert=True)
    assert out.exit_code == 0, out.log[-3000:]
    assert "The data connection's certificate is not the control connection's" in out.log, out.log[-3000:]
    assert not target.exists()
    assert "RETR" not in server.commands[server.commands.index("RETR") + 1:], server.commands


def test_pyftpdlib_with_tls_required_on_control_and_data(wine, program, certs, tmp_path):
    """pyftpdlib's TLS handler, which refuses a login or a data connection
    outside TLS: a list of two files sent into a job directory and one
    received back, whole."""
    import tlsftpd
    host = next_loopback_address()
    cert = tlsservers.make_server_cert(str(tmp_path / "certs"), "server", host, ca=certs)
    server = tlsftpd.TlsPyftpd(str(tmp_path / "pyftpd"), host, cert)
    try:
        tlsservers.trust_in_prefix(wine, certs)
        write_settings(wine, host, user=server.user, password=server.password, FtpTls=1, Log=1, Debug=1)
        exe, directory = program
        files = {"one.bin": os.urandom(300000), "two.txt": b"two\r\n" * 3000}
        words, back = list_then_receive(tmp_path, files, "one.bin")
        out = run_batch(wine, exe, words, directory, timeout=GUARD)
    finally:
        server.stop()
    assert out.exit_code == 1 and not out.boxes, (out.boxes, out.log[-4000:])
    assert back.read_bytes() == files["one.bin"]
    names = server.commands()
    assert names.index("AUTH") < names.index("USER"), names
    stored = [os.path.join(d, f) for d, _, fs in os.walk(server.root) for f in fs]
    for name, data in files.items():
        found = [p for p in stored if os.path.basename(p) == name]
        assert len(found) == 1 and open(found[0], "rb").read() == data, stored

"""FTP over TLS end to end, as users meet it: batch runs of varnel.exe under
Wine against vsftpd with TLS required for the login and every data
connection (close_notify checked both ways: strict_ssl_read_eof and
strict_ssl_write_shutdown), with the test CA in the prefix's Root store or a
certificate the store does not vouch for.

What cannot be shown here: Wine's Schannel never resumes a TLS session
(vsftpd's require_ssl_reuse=YES refuses every data connection from it, which
is the 522 case below) and offers no TLS 1.3."""
import os

import pytest

import harness
import tlsservers
import vsftpd
from conftest import next_loopback_address
from driver import write_settings
from e2e_util import make_file, run_batch

GUARD = 180

pytestmark = pytest.mark.skipif(not vsftpd.available(), reason="vsftpd or root rights missing")


@pytest.fixture
def certs(tmp_path):
    """The test run's CA, in the folder of this test."""
    return tlsservers.make_ca(str(tmp_path / "certs"))


def tls_server(tmp_path, certs, kind="signed", implicit=False, reuse=False):
    folder = str(tmp_path / "certs")

    def cert_for(host):
        if kind == "signed":
            return tlsservers.make_server_cert(folder, "server", host, ca=certs)
        if kind == "expired":
            return tlsservers.make_server_cert(folder, "server", host, ca=certs, expired=True)
        if kind == "wrong-host":
            return tlsservers.make_server_cert(folder, "server", "127.254.254.254", ca=certs)
        return tlsservers.make_server_cert(folder, "server", host)

    return tlsservers.VsftpdTls(str(tmp_path / "vsftpd"), next_loopback_address, cert_for,
                                implicit=implicit, reuse=reuse)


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
    write_settings(wine, server.host, user=server.user, password=server.password, FtpTls=tls,
                   BaseDir="/jobs", Log=1, Debug=1, **keys)
    server.make_dir("jobs")


def explain(out, server):
    return "exit %r, boxes %r\n--- varnel.log:\n%s\n--- vsftpd log:\n%s" % (
        out.exit_code, out.boxes, out.log[-5000:], server.log_text()[-5000:])


@pytest.mark.parametrize("tls,implicit", [(1, False), (2, True)], ids=["explicit", "implicit"])
def test_send_and_receive_over_tls(wine, program, server_factory, certs, tmp_path, tls, implicit):
    """A send numbered into a job directory and a receive back, with the
    CA trusted: every byte whole, the login and both data connections in
    TLS, and close_notify both ways (vsftpd refuses the transfer otherwise)."""
    server = server_factory(implicit=implicit)
    tlsservers.trust_in_prefix(wine, certs)
    settings_for(wine, server, tls)
    exe, directory = program
    data = os.urandom(300000)
    path = make_file(tmp_path, "tls.bin", data)
    back = tmp_path / "back"
    back.mkdir()
    out = run_batch(wine, exe, ["-S", harness.win_path(path), "-R", harness.win_path(str(back / "tls.bin"))],
                    directory, timeout=GUARD)
    assert out.exit_code == 1 and not out.boxes, explain(out, server)
    assert (back / "tls.bin").read_bytes() == data
    jobs = [p for p in server.tree() if p.endswith("/tls.bin")]
    assert len(jobs) == 1 and jobs[0].startswith("jobs/00000001."), server.tree()
    assert "TLS 1.2" in out.log, out.log[-3000:]

"""The FTP engine's TLS cases (tests/engine/engine_tls_win.cpp), built for
Windows only, run as engine_tests.exe under Wine (each in a prefix of its
own) against vsftpd with TLS required and a self-signed certificate whose
fingerprint the case is given."""
import os

import pytest

import conftest
import harness
import tlsservers
import vsftpd

ENGINE_WIN = os.path.join(harness.TESTBIN, "engine_tests.exe")
CASES = ["EngineTlsVsftpd.TrustedFingerprintMovesDataBothModes",
         "EngineTlsVsftpd.CertificateQuestionDecides",
         "EngineTlsVsftpd.PlainSessionIsRefusedByTheServerNotAsked"]


@pytest.mark.skipif(not vsftpd.available(), reason="vsftpd or root rights missing")
@pytest.mark.skipif(not os.path.exists(ENGINE_WIN), reason="the Windows build is missing")
@pytest.mark.parametrize("name", CASES)
def test_engine_tls(name, tmp_path, wine):
    folder = str(tmp_path / "certs")
    server = tlsservers.VsftpdTls(str(tmp_path / "vsftpd"), conftest.next_loopback_address,
                                  lambda host: tlsservers.make_server_cert(folder, "server", host))
    try:
        env = {"VARNEL_TMP": harness.win_path(str(tmp_path)), "VARNEL_FTP_HOST": server.host,
               "VARNEL_FTP_USER": server.user, "VARNEL_FTP_PASSWORD": server.password,
               "VARNEL_FTP_ROOT": harness.win_path(server.root),
               "VARNEL_TLS_FINGERPRINT": server.server_cert.fingerprint}
        r = wine.run(ENGINE_WIN, ["--gtest_filter=" + name], timeout=300, extra_env=env)
    finally:
        server.remove()
    out = r.stdout.decode(errors="replace") + r.stderr.decode(errors="replace")
    assert r.returncode == 0, out + "\n--- vsftpd:\n" + server.log_text()[-3000:]
    assert "[  PASSED  ] 1 test" in out, out

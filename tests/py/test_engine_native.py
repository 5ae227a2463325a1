"""The FTP engine's integration tests (tests/engine, built natively, plain
and with AddressSanitizer/UBSan) against real servers on loopback. Each case
runs in a process of its own with the servers its suite's name asks for:

- Engine*: pyftpdlib on 127.x.y.z port 21, with its fault table (the case
  writes it) and a second loopback address of its own (VARNEL_OTHER_HOST);
- EngineV6: pyftpdlib on [::1] on a free port;
- EngineVsftpd: vsftpd (needs root; skipped otherwise);
- EnginePureftpd: pure-ftpd (needs root and its unpacked package), its
  transfers paced at vsftpd.PACE bytes per second;
- EngineProxy: pyftpdlib behind tinyproxy on a loopback address of its own,
  port 8080 (the engine's default: the port setting is left empty);
- EngineProxyRefused: the same, with a tinyproxy that allows CONNECT to port
  443 only.
EngineLoad moves more than 4 GiB each way and runs with -m load.
The same cases run as engine_tests.exe under Wine (each in a prefix of its
own), where the socket layer is the Winsock one."""
import os
import socket
import subprocess

import pytest

import conftest
import ftpserver
import gtest_lists
import harness
import pureftpd
import vsftpd
from proxies import Tinyproxy, tinyproxy_available

ENGINE = os.path.join(harness.BUILD, "native", "engine_tests")
ENGINE_ASAN = os.path.join(harness.BUILD, "native-asan", "engine_tests")
ENGINE_WIN = os.path.join(harness.TESTBIN, "engine_tests.exe")


def _cases(binary):
    out = []
    for name in gtest_lists.native_tests(binary):
        marks = [pytest.mark.load] if name.startswith("EngineLoad.") else []
        out.append(pytest.param(name, marks=marks, id=name))
    return out


def _free_v6_port():
    with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
        s.bind(("::1", 0))
        return s.getsockname()[1]


def _native(binary):
    def launch(name, env, timeout):
        full = dict(os.environ)
        full.update(env)
        return subprocess.run([binary, "--gtest_filter=" + name], env=full, capture_output=True, timeout=timeout)
    return launch


def _run(launch, name, tmp_path, path=lambda p: p):
    """Starts the servers the case's suite asks for, runs the case with
    launch(name, env, timeout) and checks that it passed; `path` turns a
    local path into the one the test program opens."""
    if not tinyproxy_available() and name.startswith("EngineProxy"):
        pytest.skip("tinyproxy is not installed (scripts/setup.sh installs it)")
    env = {"VARNEL_TMP": path(str(tmp_path))}
    servers = []
    proxy = None
    try:
        if name.startswith("EngineVsftpd."):
            if not vsftpd.available():
                pytest.skip("vsftpd or root rights missing")
            server = vsftpd.VsftpdServer(str(tmp_path / "vsftpd"), conftest.next_loopback_address)
            servers.append(server)
            env.update({"VARNEL_FTP_USER": server.user, "VARNEL_FTP_PASSWORD": server.password})
        elif name.startswith("EnginePureftpd."):
            missing = pureftpd.missing()
            if missing:
                pytest.skip(missing)
            server = pureftpd.Server(str(tmp_path / "pure-ftpd"), conftest.next_loopback_address, rate=vsftpd.PACE)
            servers.append(server)
            env.update({"VARNEL_FTP_USER": server.user, "VARNEL_FTP_PASSWORD": server.password})
        else:
            v6 = name.startswith("EngineV6.")
            server = ftpserver.FtpServer(str(tmp_path / "ftproot"),
                                         (lambda: "::1") if v6 else conftest.next_loopback_address,
                                         str(tmp_path / "ftpserver.log"),
                                         port_source=_free_v6_port if v6 else None)
            servers.append(server)
            env.update({"VARNEL_FTP_LOG": path(server.log_path), "VARNEL_FTP_FAULTS": path(server.faults_path),
                        "VARNEL_FTP_PORT": str(server.port),
                        "VARNEL_OTHER_HOST": conftest.next_loopback_address()})
        env.update({"VARNEL_FTP_HOST": server.host, "VARNEL_FTP_ROOT": path(server.root)})
        if name.startswith("EngineProxy"):
            refused = name.startswith("EngineProxyRefused.")
            proxy = Tinyproxy(str(tmp_path / "proxy"), [443] if refused else None)
            env.update({"VARNEL_PROXY_HOST": proxy.host, "VARNEL_PROXY_PORT": ""})
        timeout = 1800 if name.startswith("EngineLoad.") else 300
        r = launch(name, env, timeout)
        out = r.stdout.decode(errors="replace") + r.stderr.decode(errors="replace")
        assert r.returncode == 0, out
        assert "[  PASSED  ] 1 test" in out, out
        if proxy and not name.startswith("EngineProxyRefused."):
            # The tunnels went through the proxy: the control connection and
            # each passive data connection.
            log = proxy.log()
            assert log.count("Request (file descriptor") >= 3, log
    finally:
        if proxy:
            proxy.stop()
        for s in servers:
            getattr(s, "remove", s.stop)()


@pytest.mark.parametrize("name", _cases(ENGINE))
def test_engine(name, tmp_path):
    _run(_native(ENGINE), name, tmp_path)


@pytest.mark.parametrize("name", _cases(ENGINE_ASAN))
def test_engine_sanitized(name, tmp_path):
    _run(_native(ENGINE_ASAN), name, tmp_path)


# The Windows program holds the same cases and those of its own below;
# listing them would need Wine.
WINDOWS_ONLY = ["EngineWin.WaitsServeTheWindowsAndSeeACancelFromThem"]


@pytest.mark.parametrize("name", _cases(ENGINE) + WINDOWS_ONLY if os.path.exists(ENGINE_WIN) else [])
def test_engine_windows(name, tmp_path, wine):
    def launch(case, env, timeout):
        return wine.run(ENGINE_WIN, ["--gtest_filter=" + case], timeout=timeout, extra_env=env)
    _run(launch, name, tmp_path, harness.win_path)

"""Runs every native unit test (plain and with AddressSanitizer/UBSan) and every
Windows-side in-process test (under Wine, each in its own prefix).

Each case runs in a process of its own, Windows-side ones in a Wine prefix
of their own, on purpose rather than for want of a reset:
- The Windows-side code keeps what the product keeps for one run: the error
  caption read once from the resource library, the dial-up functions bound
  once when the library loads (or found missing), the window classes, the
  shared run state and settings record, the simulated dial-up service's
  script and call count. The product starts afresh for every run; a case
  does too, instead of the code growing test-only resets that the product
  would never call.
- What a case changes outside its process stays in its own prefix: the two
  INI files in the Windows folder, the registry, the temporary folder.
- Start-up conditions differ per case: a case named NoRas* runs where the
  dial-up library cannot load, and an Ftp* case gets a server of its own
  whose address reaches it through the environment.
- Cases spread over the test workers, and a case that hangs (say on a box
  it did not expect) ends at its own timeout with its own output.
Starting a process per case costs under a second of Wine start-up, spread
over the workers."""
import json
import os
import subprocess

import pytest

import conftest
import ftpserver
import gtest_lists
import harness

NATIVE = os.path.join(harness.BUILD, "native", "native_tests")
NATIVE_ASAN = os.path.join(harness.BUILD, "native-asan", "native_tests")


def _check_gtest(result, name):
    out = result.stdout.decode(errors="replace") + result.stderr.decode(errors="replace")
    assert result.returncode == 0, out
    assert "[  PASSED  ] 1 test" in out, out


@pytest.mark.parametrize("name", gtest_lists.native_tests(NATIVE))
def test_native(name):
    _check_gtest(subprocess.run([NATIVE, "--gtest_filter=" + name], capture_output=True, timeout=120), name)


@pytest.mark.parametrize("name", gtest_lists.native_tests(NATIVE_ASAN))
def test_native_sanitized(name):
    _check_gtest(subprocess.run([NATIVE_ASAN, "--gtest_filter=" + name], capture_output=True, timeout=300), name)


@pytest.mark.parametrize("name", gtest_lists.win_tests())
def test_windows(name, wine, tmp_path):
    """Suites whose name starts with Ftp get a real FTP server of their own;
    its address, root, command log and faults file reach the test through the
    environment (VARNEL_FTP_HOST, _ROOT, _LOG, _FAULTS)."""
    env = {"VARNEL_TESTBIN": harness.win_path(harness.TESTBIN),
           "VARNEL_BIN": harness.win_path(harness.BIN),
           "VARNEL_TMP": harness.win_path(str(tmp_path))}
    server = None
    if name.startswith("Ftp"):
        server = ftpserver.FtpServer(str(tmp_path / "ftproot"), conftest.next_loopback_address,
                                     str(tmp_path / "ftpserver.log"))
        env.update({"VARNEL_FTP_HOST": server.host,
                    "VARNEL_FTP_ROOT": harness.win_path(server.root),
                    "VARNEL_FTP_LOG": harness.win_path(server.log_path),
                    "VARNEL_FTP_FAULTS": harness.win_path(server.faults_path)})
    # Suites named NoRas* run where the dial-up library cannot be loaded.
    overrides = "rasapi32=d" if name.startswith("NoRas") else None
    try:
        r = wine.run(gtest_lists.WIN_TESTS, ["--gtest_filter=" + name], timeout=300,
                     extra_env=env, dll_overrides=overrides)
        _check_gtest(r, name)
    finally:
        if server:
            server.stop()

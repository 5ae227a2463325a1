import itertools
import os
import socket
import sys
import time
import zlib

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
import ftpserver  # noqa: E402


@pytest.fixture
def wine(tmp_path):
    """A private Wine prefix for one test."""
    prefix = harness.WinePrefix(str(tmp_path / "prefix"))
    yield prefix
    prefix.close()


def _worker_number():
    w = os.environ.get("PYTEST_XDIST_WORKER", "gw0")
    try:
        return int(w[2:])
    except ValueError:
        return 0


# Test servers listen on 127.A.B.C: A belongs to one test run (several
# checkouts run their suites on one machine at once), B to one worker of it,
# C counts the worker's servers. Other users of loopback here: the demo
# (127.78.*), the screenshots (127.77.*) and the benchmarks (127.250.*,
# 127.251.*).
_SLOT_FIRST, _SLOTS = 220, 30
_SLOT_ENV = "VARNEL_NET_SLOT"
_claim = None


def _claim_slot():
    """A run holds its A by listening on 127.A.0.1 (never a test address)
    for as long as it lives: the kernel keeps two runs apart and frees the
    slot when the run ends, however it ends, with no file left anywhere.
    When every slot is taken, one is chosen from a hash of the build folder
    and the process (servers then retry on a busy address)."""
    global _claim
    for k in range(_SLOTS):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            s.bind(("127.%d.0.1" % (_SLOT_FIRST + k), 1))
            s.listen(1)
        except OSError:
            s.close()
            continue
        _claim = s
        return _SLOT_FIRST + k
    key = "%s:%d" % (harness.BUILD, os.getpid())
    return _SLOT_FIRST + zlib.crc32(key.encode()) % _SLOTS


def _slot():
    if _SLOT_ENV not in os.environ:
        os.environ[_SLOT_ENV] = str(_claim_slot())
    return int(os.environ[_SLOT_ENV])


def pytest_configure(config):
    # The controller claims; xdist workers inherit the slot through the
    # environment.
    _slot()
    config.addinivalue_line("markers", "load: many clients at once; run by make test-load, "
                                       "left out of make test")
    config.addinivalue_line("markers", "program(**options): how the program fixture installs")


_counter = itertools.count(1)


def next_loopback_address():
    """A 127.x.y.z address that no other test, of this run or of another
    checkout's run at the same time, uses."""
    n = next(_counter)
    return "127.%d.%d.%d" % (_slot(), 1 + _worker_number() % 250, 1 + n % 250)


@pytest.fixture
def ftp(tmp_path):
    """A real FTP server (pyftpdlib) on its own loopback address, port 21."""
    server = ftpserver.FtpServer(str(tmp_path / "ftproot"), next_loopback_address,
                                 str(tmp_path / "ftpserver.log"))
    yield server
    server.stop()


@pytest.fixture
def program(request, tmp_path):
    """varnel.exe and langftp.dll in a program folder with a blank in its
    name; (exe, folder). A module marked `pytest.mark.program(**options)`
    passes the options to harness.install_program (with_dialup_sim=True)."""
    marker = request.node.get_closest_marker("program")
    options = marker.kwargs if marker else {}
    directory = str(tmp_path / "Program Files" / "Varnel FTP")
    return harness.install_program(directory, **options), directory


def wait_until(condition, timeout=60, step=0.1):
    """True as soon as condition() holds, polled every `step` seconds; else
    what it gives once `timeout` seconds have passed."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()

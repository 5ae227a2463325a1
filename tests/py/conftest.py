import itertools
import os
import sys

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


_counter = itertools.count(1)


def next_loopback_address():
    """A 127.x.y.z address that no other test of this run uses."""
    n = next(_counter)
    return "127.%d.%d.%d" % (20 + _worker_number() % 200, (os.getpid() % 200) + 1, n % 250 + 1)


@pytest.fixture
def ftp(tmp_path):
    """A real FTP server (pyftpdlib) on its own loopback address, port 21."""
    server = ftpserver.FtpServer(str(tmp_path / "ftproot"), next_loopback_address,
                                 str(tmp_path / "ftpserver.log"))
    yield server
    server.stop()

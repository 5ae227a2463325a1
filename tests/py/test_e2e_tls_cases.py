"""FTP over TLS end to end, the cases around the usual runs of
test_e2e_tls.py: Cancel of a send and a receive over TLS, a server that
offers only TLS 1.0 or 1.1, handshakes that fail, a port other than the
usual one, and what the Debug log says of each connection's TLS."""
import os
import re

import pytest

import harness
import tls_old_servers
import tlsservers
import vsftpd
from conftest import next_loopback_address, wait_until
from driver import write_settings
from e2e_util import lock_left, make_file, prefix_of, run_batch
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
    assert 0 < failed[0][1] < size // 4, ("the server's count when the run ended", failed)
    if direction == "send":
        left = [p for p in server.tree() if p.endswith(".bin") or p.endswith(".part")]
        assert left == [], server.tree()
    else:
        inbox = tmp_path / "in"
        assert os.listdir(inbox) == ["big.bin"], "no temporary file left"
        assert (inbox / "big.bin").read_bytes() == EARLIER


"""The program's own FTP layer end to end, as users meet it: IPv6 and active
mode, a PASV reply that names another host, an HTTP CONNECT proxy, servers
that refuse in their own words or answer with garbage, stalls ended at the
Timeout, files over 4 GiB, names beyond ASCII on servers with and without
UTF8, the Debug log of commands and replies, and no copies of a received
file left behind.

Each run is a batch run of varnel.exe under Wine against pyftpdlib; the
server's files, commands and replies and the program's log and boxes are
what the cases look at. The bounds on the runs only guard against a hang."""
import contextlib
import fcntl
import os
import re
import shutil
import socket

import pytest

import ftpserver
import harness
from batch import digest, job_dirs
from conftest import next_loopback_address, wait_until
from driver import write_settings
from e2e_util import assert_failed_cleanly, final_stores, make_file, prefix_of, run_batch, stored, text_of
from proxies import RefusingProxy, Tinyproxy, tinyproxy_available

# Every run here ends well within this, unless it hangs.
GUARD = 180
GIB = 1 << 30
MIB = 1 << 20


def engine_text(name):
    """A text the FTP engine keeps as its last reply (ftp/ftp_errors.h)."""
    with open(os.path.join(harness.ROOT, "ftp", "ftp_errors.h"), encoding="latin-1") as f:
        m = re.search(r'#define\s+%s\s+"([^"]*)"' % re.escape(name), f.read())
    assert m, name
    return m.group(1)


def assert_ok(out, ftp):
    """A batch run that completed: exit code 1 and no box."""
    if out.exit_code == 1 and not out.boxes:
        return
    raise AssertionError("exit %r, boxes %r\n--- varnel.log:\n%s\n--- server commands:\n%s" % (
        out.exit_code, out.boxes, out.log[-4000:],
        "\n".join("%s %s %s %s" % (c["session"], c["cmd"], c["arg"], c.get("reply", ""))
                  for c in ftp.commands()[-60:])))


def job_file(ftp, name):
    """The server's path of `name` as the one send of the run stored it."""
    sent = [a for a in final_stores(ftp.commands(), whole_paths=True) if os.path.basename(a) == name]
    assert len(sent) == 1, ftp.commands()
    return ftp.path(sent[0].lstrip("/"))


def binary(name, size):
    return (bytes(range(256)) * (size // 256 + 1) + name.encode())[:size]


def send_and_back(tmp_path, name, data):
    """Batch words that send a file into a job directory and receive it
    back from there into another folder; (words, local file, received file)."""
    path = make_file(tmp_path, name, data)
    back = tmp_path / "back"
    back.mkdir()
    return ["-S", harness.win_path(path), "-R", harness.win_path(str(back / name))], path, str(back / name)


# ----------------------------------------------------------------- servers
V6_LOCK = os.path.join(harness.BUILD, "ipv6-port21.lock")


def _v6_port_21_free():
    s = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
    try:
        # As the server binds it: a connection of an earlier test still in
        # TIME_WAIT does not hold the port.
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("::1", 21))
        return True
    except OSError:
        return False
    finally:
        s.close()


@pytest.fixture
def ftp6(tmp_path):
    """pyftpdlib on [::1] port 21: the product has no port setting. The one
    address is the machine's: the cases of this build take turns on it by
    a lock in the build folder, and one of another checkout is waited for."""
    with open(V6_LOCK, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not wait_until(_v6_port_21_free, 120, 0.5):
            pytest.skip("[::1] port 21 is held by something outside this run")
        server = ftpserver.FtpServer(str(tmp_path / "ftproot"), lambda: "::1", str(tmp_path / "ftpserver.log"))
        try:
            yield server
        finally:
            server.stop()


@pytest.fixture(params=["ipv4", "ipv6"])
def any_ftp(request, tmp_path):
    """The test server on 127.x.y.z, or on [::1]."""
    if request.param == "ipv6":
        yield request.getfixturevalue("ftp6")
    else:
        yield request.getfixturevalue("ftp")


# -------------------------------------------------------------------- IPv6
def test_ipv6_send_numbers_the_job_over_epsv(wine, program, ftp6, tmp_path):
    """Host "::1": the job is numbered and the file sent whole; every data
    connection is opened by EPSV, never PASV (which has no IPv6 form)."""
    exe, directory = program
    write_settings(wine, "::1", Log=1)
    data = binary("v6.bin", 300000)
    path = make_file(tmp_path, "v6.bin", data)
    out = run_batch(wine, exe, ["-S", harness.win_path(path)], directory, timeout=GUARD)
    assert_ok(out, ftp6)
    names = ftp6.command_names()
    assert "EPSV" in names and "PASV" not in names, names
    jobs = [p for p in ftp6.tree() if p.endswith("/v6.bin")]
    assert len(jobs) == 1 and jobs[0].startswith("00000001."), ftp6.tree()
    with open(ftp6.path(jobs[0]), "rb") as f:
        assert f.read() == data
    with open(ftp6.path("latest.num"), "rb") as f:
        assert f.read() == b"00000001"


# ------------------------------------------------------------- active mode
def test_active_mode_sends_and_receives_whole(wine, program, any_ftp, tmp_path):
    """FtpPassive 0: the server connects back for each transfer, told where
    by EPRT (PORT too on IPv4), each naming the control connection's own
    address; no passive command is sent."""
    ftp = any_ftp
    exe, directory = program
    write_settings(wine, ftp.host, Log=1, FtpPassive=0)
    data = os.urandom(2 * MIB + 7)
    words, path, back = send_and_back(tmp_path, "act.bin", data)
    out = run_batch(wine, exe, words, directory, timeout=GUARD)
    assert_ok(out, ftp)
    names = ftp.command_names()
    ports = {"EPRT"} if ":" in ftp.host else {"EPRT", "PORT"}
    assert set(names) & ports, names
    assert not {"PASV", "EPSV"} & set(names), names
    if ":" in ftp.host:
        assert "PORT" not in names, names
    _assert_own_address_named(ftp)
    with open(job_file(ftp, "act.bin"), "rb") as f:
        assert f.read() == data
    with open(back, "rb") as f:
        assert f.read() == data


def _assert_own_address_named(ftp):
    """Each EPRT and PORT names where its command came from as the server
    saw it (the control connection's own address): on IPv4 127.0.0.1, not
    the server's own 127.x.y.z."""
    named = [c for c in ftp.commands() if c["cmd"] in ("EPRT", "PORT")]
    assert named, ftp.commands()
    for c in named:
        if c["cmd"] == "EPRT":
            assert c["arg"].split("|")[1:3] == ["2" if ":" in ftp.host else "1", c["peer"]], c
        else:
            assert ".".join(c["arg"].split(",")[:4]) == c["peer"], c
        if ":" not in ftp.host:
            assert c["peer"] != ftp.host, c


def test_active_mode_without_eprt_goes_on_by_port(wine, program, ftp, tmp_path):
    """IPv4, a server that does not know EPRT: PORT from then on, naming the
    control connection's own address, and the files move whole."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1, FtpPassive=0)
    ftp.set_faults({"refuse": [{"cmd": "EPRT", "reply": "500 Command EPRT not understood."}]})
    data = os.urandom(MIB + 3)
    words, path, back = send_and_back(tmp_path, "port.bin", data)
    out = run_batch(wine, exe, words, directory, timeout=GUARD)
    assert_ok(out, ftp)
    names = ftp.command_names()
    assert names.count("EPRT") == 1 and names.count("PORT") >= 2, names
    _assert_own_address_named(ftp)
    with open(job_file(ftp, "port.bin"), "rb") as f:
        assert f.read() == data
    with open(back, "rb") as f:
        assert f.read() == data


# ----------------------------------------------- a PASV reply elsewhere
def test_pasv_reply_naming_another_host_is_not_followed(wine, program, ftp, tmp_path):
    """EPSV refused, so PASV is used, and its reply names another address
    (where the server listens too, counting who comes): the data goes to
    the server's own address, both ways, and nothing connects elsewhere."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1, Queue=0)
    other = next_loopback_address()
    ftp.set_faults({"refuse": [{"cmd": "EPSV", "reply": "500 EPSV not understood."}],
                    "pasv_host": [{"cmd": "PASV", "host": other}]})
    data = os.urandom(MIB)
    with open(ftp.path("in.bin"), "wb") as f:
        f.write(data)
    (tmp_path / "in").mkdir()
    up = make_file(tmp_path, "up.bin", data[::-1])
    out = run_batch(wine, exe, ["-S", harness.win_path(up), "-R", harness.win_path(str(tmp_path / "in" / "in.bin"))],
                    directory, timeout=GUARD)
    commands = ftp.commands()
    assert [c for c in commands if c["cmd"] == "STRAY"] == [], "a data connection went to %s" % other
    assert_ok(out, ftp)
    assert "PASV" in ftp.command_names()
    assert (tmp_path / "in" / "in.bin").read_bytes() == data
    sent = [n for n in stored(ftp) if n.endswith(".bin")]
    assert len(sent) == 1, commands
    with open(ftp.path(sent[0]), "rb") as f:
        assert f.read() == data[::-1]


# ------------------------------------------------------------------- proxy
needs_tinyproxy = pytest.mark.skipif(not tinyproxy_available(),
                                     reason="tinyproxy is not installed (scripts/setup.sh installs it)")


@contextlib.contextmanager
def running(proxy):
    try:
        yield proxy
    finally:
        proxy.stop()


def _proxy_settings(wine, ftp, proxy, port, **keys):
    write_settings(wine, ftp.host, Log=1, Proxy=1, ProxyHost=proxy.host, ProxyPort=port, **keys)


def _assert_tunnelled(ftp, proxy):
    """Every connection the server saw came from the proxy's address, and
    the proxy was asked for the control port and for each data port."""
    sessions = ftp.sessions()
    assert sessions and {s["peer"] for s in sessions} == {proxy.host}, (sessions, proxy.host)
    assert {c["peer"] for c in ftp.commands()} == {proxy.host}
    targets = proxy.connects()
    assert "%s:21" % ftp.host in targets, proxy.log()
    transfers = [c for c in ftp.commands() if c["cmd"] in ("RETR", "STOR", "LIST", "NLST")]
    data = [t for t in targets if not t.endswith(":21")]
    assert len(data) >= len(transfers), (targets, transfers)
    return targets


@needs_tinyproxy
def test_proxy_carries_a_list_and_a_receive(wine, program, ftp, tmp_path):
    """Proxy 1 with a host and port: the control connection and every
    passive data connection are tunnels through it; a list of two files is
    sent into one job directory and one of them received back."""
    exe, directory = program
    with running(Tinyproxy(str(tmp_path / "proxy"), port=3128)) as proxy:
        _proxy_settings(wine, ftp, proxy, "3128")
        files = {"one.bin": os.urandom(400000), "two.txt": b"two\r\n" * 5000}
        paths = [make_file(tmp_path, n, d) for n, d in files.items()]
        listing = tmp_path / "jobs.lst"
        listing.write_text("".join(harness.win_path(p) + "\r\n" for p in paths))
        (tmp_path / "back").mkdir()
        back = tmp_path / "back" / "one.bin"
        out = run_batch(wine, exe, [harness.win_path(str(listing)), "-R", harness.win_path(str(back))],
                        directory, timeout=GUARD)
        assert_ok(out, ftp)
        assert text_of("IDS_USING_PROXY", "%s:3128" % proxy.host) in out.log
        _assert_tunnelled(ftp, proxy)
    for name, data in files.items():
        with open(job_file(ftp, name), "rb") as f:
            assert f.read() == data, name
    assert back.read_bytes() == files["one.bin"]


@needs_tinyproxy
def test_proxy_port_left_empty_is_8080(wine, program, ftp, tmp_path):
    exe, directory = program
    with running(Tinyproxy(str(tmp_path / "proxy"), port=8080)) as proxy:
        _proxy_settings(wine, ftp, proxy, "")
        data = os.urandom(100000)
        out = run_batch(wine, exe, ["-S", harness.win_path(make_file(tmp_path, "p.bin", data))], directory,
                        timeout=GUARD)
        assert_ok(out, ftp)
        _assert_tunnelled(ftp, proxy)
    with open(job_file(ftp, "p.bin"), "rb") as f:
        assert f.read() == data


# A proxy that will not tunnel to the server: tinyproxy allowing CONNECT to
# port 443 only, or one that refuses everything. Its status line as it says
# it; the message quotes it from the code on.
REFUSING = {
    "tinyproxy_connect_port": "HTTP/1.0 403 Access violation",
    "forbidden": "HTTP/1.1 403 Forbidden",
}


@pytest.mark.parametrize("case", sorted(REFUSING))
def test_proxy_refusing_the_tunnel_fails_the_connect_in_its_words(wine, program, ftp, tmp_path, case):
    exe, directory = program
    if case.startswith("tinyproxy"):
        if not tinyproxy_available():
            pytest.skip("tinyproxy is not installed (scripts/setup.sh installs it)")
        proxy = Tinyproxy(str(tmp_path / "proxy"), allow_connect_ports=[443])
    else:
        proxy = RefusingProxy(REFUSING[case])
    with running(proxy):
        _proxy_settings(wine, ftp, proxy, "8080")
        out = run_batch(wine, exe, ["-S", harness.win_path(make_file(tmp_path, "a.txt"))], directory,
                        timeout=GUARD)
    assert_failed_cleanly(out, prefix_of("IDS_CONNECT_FAILED"))
    text = out.boxes[-1][1]
    status = REFUSING[case].split(" ", 1)[1]
    assert "%s:8080" % proxy.host in text and status in text, text
    assert text in out.log
    assert ftp.sessions() == [], "the server was reached"


def test_active_mode_through_a_proxy_is_refused_before_anything_moves(wine, program, ftp, tmp_path):
    """A proxy carries only connections this side opens: with FtpPassive 0
    the run fails at once, asking for passive mode, without a connection to
    the proxy or to the server."""
    exe, directory = program
    with running(RefusingProxy("HTTP/1.1 200 Connection established")) as proxy:
        _proxy_settings(wine, ftp, proxy, "8080", FtpPassive=0)
        out = run_batch(wine, exe, ["-S", harness.win_path(make_file(tmp_path, "a.txt"))], directory,
                        timeout=GUARD)
    assert_failed_cleanly(out, prefix_of("IDS_CONNECT_FAILED"))
    assert "passive mode" in out.boxes[-1][1].lower(), out.boxes
    assert proxy.connections == 0, proxy.requests
    assert ftp.sessions() == [] and ftp.commands() == []


# ------------------------------------------------------ the server's words
SERVER_WORDS = {
    # The data connection is closed a little way into the send.
    "552_mid_send": ({"cut_data": [{"cmd": "STOR", "arg": "a.bin", "after": 65536,
                                    "reply": "552 Exceeded storage allocation."}]},
                     "IDS_TRANSFER_FAILED", "552 Exceeded storage allocation."),
    "421_greeting": ({"greeting": {"bytes": "421 Too busy, come back later.\r\n", "then": "hangup"}},
                     "IDS_CONNECT_FAILED", "421 Too busy, come back later."),
}


@pytest.mark.parametrize("case", sorted(SERVER_WORDS))
def test_refusal_is_quoted_in_the_servers_words(wine, program, ftp, tmp_path, case):
    faults, message, words = SERVER_WORDS[case]
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    ftp.set_faults(faults)
    path = make_file(tmp_path, "a.bin", os.urandom(4 * MIB))
    out = run_batch(wine, exe, ["-S", harness.win_path(path)], directory, timeout=GUARD)
    assert_failed_cleanly(out, prefix_of(message))
    assert len(out.boxes) == 1, out.boxes
    assert words in out.boxes[0][1], out.boxes
    assert out.boxes[0][1] in out.log
    assert [l for l in ftp.tree() if l.endswith("lock.lck/")] == []


# ---------------------------------------------------------- hostile replies
HOSTILE_TIMEOUT = 3
PROTOCOL = "FTP_TEXT_PROTOCOL"
# Each row: the server's faults, the command after which the session is
# gone, the box (catalogue name) and the words the log must hold.
HOSTILE_REPLIES = {
    "garbage_greeting": ({"greeting": {"bytes": "Hello, this is no FTP server.\r\n"}},
                         None, "IDS_CONNECT_FAILED", PROTOCOL),
    "garbage_reply_to_user": ({"raw": [{"cmd": "USER", "bytes": "<html>Not here</html>\r\n"}]},
                              "USER", "IDS_CONNECT_FAILED", PROTOCOL),
    "garbage_reply_to_stor": ({"raw": [{"cmd": "STOR", "arg": "a.bin", "bytes": "\x00\x01\x02 ??\r\n"}]},
                              "STOR", "IDS_TRANSFER_FAILED", PROTOCOL),
    "endless_reply": ({"raw": [{"cmd": "USER", "bytes": "331-and then some more\r\n", "forever": True}]},
                      "USER", "IDS_CONNECT_FAILED", PROTOCOL),
    "reply_without_line_end": ({"raw": [{"cmd": "USER", "bytes": "331 Password required for tester"}]},
                               "USER", "IDS_CONNECT_FAILED", "IDS_TIMED_OUT"),
}


@pytest.mark.parametrize("case", sorted(HOSTILE_REPLIES))
def test_hostile_reply_is_a_clear_error(wine, program, ftp, tmp_path, case):
    """Garbage where a reply belongs, a reply that never ends, one without
    its line end: the run fails with a box and says why in the log, within
    the Timeout; nothing more is moved on that session."""
    faults, last, message, words = HOSTILE_REPLIES[case]
    exe, directory = program
    write_settings(wine, ftp.host, Log=1, Timeout=HOSTILE_TIMEOUT)
    ftp.set_faults(faults)
    out = run_batch(wine, exe, ["-S", harness.win_path(make_file(tmp_path, "a.bin", os.urandom(100000)))],
                    directory, timeout=60)
    assert_failed_cleanly(out, prefix_of(message))
    assert len(out.boxes) == 1, out.boxes
    expected = engine_text(words) if words == PROTOCOL else text_of(words, HOSTILE_TIMEOUT)
    assert expected in out.boxes[0][1], out.boxes
    assert expected in out.log
    session = [c for c in ftp.commands() if c["session"] == 1]
    names = [c["cmd"] for c in session]
    if last is None:
        assert names == [], ftp.commands()
    else:
        assert last in names, names
        after = session[len(names) - names[::-1].index(last):]
        # One unreadable line after the login is passed over with a NOOP; the
        # session may then end in order (the send's temporary file deleted,
        # the lock, QUIT), but moves nothing more.
        tidy = [c["cmd"] for c in after if c["cmd"] in ("NOOP", "RMD", "QUIT") or
                (c["cmd"] in ("DELE", "SIZE") and c["arg"].endswith("a.bin.part"))]
        assert tidy == [c["cmd"] for c in after], "commands after the hostile reply: %r" % names
    assert [p for p in ftp.tree() if "a.bin" in os.path.basename(p)] == []


# ------------------------------------------------------------------ stalls
# The server marks a stall once its last bytes are out; a receive's program
# may have read them a moment before the mark was written.
STALL_MARK_EARLY = 0.2


@pytest.mark.parametrize("direction", ["send", "receive"])
@pytest.mark.parametrize("seconds", [2, 5, pytest.param(60, marks=pytest.mark.load)])
def test_stalled_transfer_ends_at_the_timeout(wine, program, ftp, tmp_path, seconds, direction):
    """The data connection stops moving with both connections open: the
    transfer fails with the timeout's words naming the Timeout's seconds,
    its ABOR sent the Timeout after the stall (by the server's clock); a
    receive leaves the earlier local file as it was."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1, Queue=0, Timeout=seconds)
    inbox = tmp_path / "in"
    inbox.mkdir()
    if direction == "send":
        # Far more than every socket buffer on the way holds.
        words = ["-S", harness.win_path(make_file(tmp_path, "a.bin", os.urandom(16 * MIB)))]
    else:
        with open(ftp.path("r.bin"), "wb") as f:
            f.write(os.urandom(4 * MIB))
        (inbox / "r.bin").write_bytes(b"the earlier file")
        words = ["-R", harness.win_path(str(inbox / "r.bin"))]
    ftp.set_faults({"stall_data": [{"cmd": "STOR" if direction == "send" else "RETR", "after": 65536}]})
    out = run_batch(wine, exe, words, directory, timeout=GUARD + 3 * seconds)
    assert_failed_cleanly(out, prefix_of("IDS_TRANSFER_FAILED"))
    assert len(out.boxes) == 1, out.boxes
    said = text_of("IDS_TIMED_OUT", seconds)
    assert said in out.boxes[0][1], out.boxes
    assert said in out.log
    commands = ftp.commands()
    stalled = [c["t"] for c in commands if c.get("reply") == "STALLED"]
    aborts = [c["t"] for c in commands if c["cmd"] == "ABOR"]
    assert len(stalled) == 1 and len(aborts) == 1, commands
    # At the Timeout, not at a fixed wait of its own (30 s) nor after two.
    quiet = aborts[0] - stalled[0]
    assert seconds - STALL_MARK_EARLY <= quiet < seconds * 1.5, "ABOR %.2f s after the stall" % quiet
    if direction == "receive":
        assert os.listdir(inbox) == ["r.bin"], "no temporary file left"
        assert (inbox / "r.bin").read_bytes() == b"the earlier file"


# -------------------------------------------------------- over 4 GiB
BIG = 4 * GIB + GIB // 2


def _sparse(path, size):
    """A sparse file of `size` bytes with marks at a few places, the 4 GiB
    boundary among them: a block lost, doubled or put in the wrong place
    moves a mark. Returns the marks, offset -> bytes."""
    marks = {}
    with open(path, "wb") as f:
        f.truncate(size)
        for offset in (0, 4 * GIB - 32, 4 * GIB, 4 * GIB + 12345, size - 32):
            if 0 <= offset <= size - 32:
                mark = ("mark@%d" % offset).encode().ljust(32, b"#")
                f.seek(offset)
                f.write(mark)
                marks[offset] = mark
    return marks


def _assert_marked(path, size, marks):
    assert os.path.getsize(path) == size
    with open(path, "rb") as f:
        for offset, mark in marks.items():
            f.seek(offset)
            assert f.read(len(mark)) == mark, "mark at %d" % offset


def _room_for(path, size):
    free = shutil.disk_usage(path).free
    if free < size + 2 * GIB:
        pytest.skip("%.1f GiB free on the test folder's disk; %.1f needed" % (free / GIB, (size + 2 * GIB) / GIB))


@pytest.mark.load
@pytest.mark.parametrize("direction", ["send", "receive"])
def test_file_over_4_gib_moves_whole_and_is_counted_right(wine, program, ftp, tmp_path, direction):
    """4.5 GiB each way: the file arrives with every byte where it belongs,
    and its information line counts all of them."""
    exe, directory = program
    # The server's root and the local folders are on the one disk.
    _room_for(str(tmp_path), BIG)
    write_settings(wine, ftp.host, Log=1, Queue=0, Timeout=60)
    inbox = tmp_path / "in"
    inbox.mkdir()
    try:
        if direction == "send":
            local = str(tmp_path / "out" / "big.bin")
            os.makedirs(os.path.dirname(local))
            marks = _sparse(local, BIG)
            words = ["-S", harness.win_path(local)]
        else:
            marks = _sparse(ftp.path("big.bin"), BIG)
            words = ["-R", harness.win_path(str(inbox / "big.bin"))]
        out = run_batch(wine, exe, words, directory, timeout=1800)
        assert_ok(out, ftp)
        if direction == "send":
            name = [n for n in stored(ftp) if n.endswith(".bin")]
            assert len(name) == 1, ftp.commands()
            _assert_marked(ftp.path(name[0]), BIG, marks)
            line = text_of("IDS_SENT_INFO", name[0], BIG, 0, 0)
        else:
            _assert_marked(str(inbox / "big.bin"), BIG, marks)
            line = text_of("IDS_RECEIVED_INFO", "big.bin", BIG, 0, 0)
        assert line.split(" in ")[0] + " in " in out.log, out.log[-3000:]
    finally:
        # Gigabytes of disk are not left for the end of the run.
        for root in (ftp.root, str(tmp_path / "out"), str(inbox)):
            shutil.rmtree(root, ignore_errors=True)


def test_receive_over_4_gib_cut_short_keeps_the_earlier_file(wine, program, ftp, tmp_path):
    """The server's file is 4 GiB and 100 MiB; the data connection ends
    after 100 MiB with a "226" as if all went well. Counted in 32 bits the
    two would agree: the run must fail, and the earlier local file stays."""
    exe, directory = program
    cut = 100 * MIB
    size = 4 * GIB + cut
    write_settings(wine, ftp.host, Log=1, Queue=0, Timeout=30)
    with open(ftp.path("r.bin"), "wb") as f:
        f.truncate(size)
    ftp.set_faults({"cut_data": [{"cmd": "RETR", "arg": "r.bin", "after": cut, "reply": "226 Transfer complete."}]})
    inbox = tmp_path / "in"
    inbox.mkdir()
    (inbox / "r.bin").write_bytes(b"the earlier file")
    out = run_batch(wine, exe, ["-R", harness.win_path(str(inbox / "r.bin"))], directory, timeout=GUARD)
    assert_failed_cleanly(out, prefix_of("IDS_TRANSFER_FAILED"))
    assert len(out.boxes) == 1, out.boxes
    # Both counts in full, as 64 bits hold them.
    said = text_of("IDS_TRANSFER_FAILED", text_of("IDS_SIZE_MISMATCH", "r.bin", str(cut), str(size)))
    assert out.boxes[0][1] == said, out.boxes
    assert os.listdir(inbox) == ["r.bin"], "no temporary file left"
    assert (inbox / "r.bin").read_bytes() == b"the earlier file"
    assert prefix_of("IDS_RECEIVED_INFO") not in out.log


# --------------------------------------------------------- names on the wire
NAME = "\u00dcbersicht.pdf"
# Each row: the server's faults, the name's bytes on the server's disk, and
# whether OPTS UTF8 ON is sent.
NAMES_ON_THE_WIRE = {
    # FEAT lists UTF8: the name goes as UTF-8.
    "utf8_server": ({}, NAME.encode("utf-8"), True),
    # No UTF8 in FEAT, and the server keeps the bytes that came: the name
    # goes as code page 1252's bytes, the program's own ("\xdc").
    "code_page_server": ({"feat_without": ["UTF8"], "raw_names": True}, NAME.encode("cp1252"), False),
}


@pytest.mark.parametrize("case", sorted(NAMES_ON_THE_WIRE))
def test_name_beyond_ascii_goes_as_the_server_reads_names(wine, program, ftp, tmp_path, case):
    """"Übersicht.pdf" is one byte of code page 1252 in the program; it is
    stored under the bytes the server's FEAT calls for, and the file comes
    back from there under its own name."""
    faults, held_name, opts = NAMES_ON_THE_WIRE[case]
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    ftp.set_faults(faults)
    data = os.urandom(200000)
    words, path, back = send_and_back(tmp_path, NAME, data)
    out = run_batch(wine, exe, words, directory, timeout=GUARD)
    assert_ok(out, ftp)
    options = [c["arg"].upper() for c in ftp.commands() if c["cmd"] == "OPTS"]
    assert options == (["UTF8 ON"] if opts else []), ftp.commands()
    jobs = job_dirs(ftp)
    assert len(jobs) == 1, ftp.tree()
    # Bytes, as the server's disk holds them.
    held = os.path.join(ftp.root.encode(), jobs[0].encode())
    assert os.listdir(held) == [held_name]
    with open(os.path.join(held, held_name), "rb") as f:
        assert f.read() == data
    assert os.listdir(os.path.dirname(back)) == [NAME]
    with open(back, "rb") as f:
        assert f.read() == data


# ----------------------------------------------------------------- Debug
def test_debug_log_has_every_command_and_reply_but_not_the_password(wine, program, tmp_path):
    """Debug 1: the log holds each command the server received, in order,
    and each reply it gave; the password shows only as "****"."""
    password = "Zq7-velvet-Onion"
    ftp = ftpserver.FtpServer(str(tmp_path / "ftproot"), next_loopback_address, str(tmp_path / "ftpserver.log"),
                              users={"tester": {"password": password, "home": ".", "perm": "elradfmwMT"}})
    try:
        exe, directory = program
        write_settings(wine, ftp.host, password=password, Log=1, Debug=1)
        out = run_batch(wine, exe, ["-S", harness.win_path(make_file(tmp_path, "d.txt", b"debug\r\n" * 300))],
                        directory, timeout=GUARD)
        assert_ok(out, ftp)
        commands, replies = ftp.commands(), ftp.replies()
    finally:
        ftp.stop()
    assert password not in out.log
    lines = out.log.splitlines()
    at = 0
    for c in commands:
        want = ["PASS ****"] if c["cmd"] == "PASS" else [c["cmd"], os.path.basename(c["arg"])]
        found = next((i for i in range(at, len(lines)) if all(w in lines[i] for w in want)), None)
        assert found is not None, "command %r not in the log after line %d:\n%s" % (c, at, "\n".join(lines[at:]))
        at = found + 1
    at = 0
    for r in replies:
        found = next((i for i in range(at, len(lines)) if r["reply"] in lines[i]), None)
        assert found is not None, "reply %r not in the log after line %d:\n%s" % (r, at, "\n".join(lines[at:]))
        at = found + 1


# ------------------------------------------------------------- no copies
def _prefix_files(wine):
    """(relative path, size) of every file in the prefix."""
    out = {}
    for dirpath, _, filenames in os.walk(wine.path):
        for n in filenames:
            p = os.path.join(dirpath, n)
            with contextlib.suppress(OSError):
                out[os.path.relpath(p, wine.path)] = os.path.getsize(p)
    return out


# Wine rewrites its registry files whenever it likes.
REGISTRY = {"system.reg", "user.reg", "userdef.reg"}


def test_receive_leaves_no_copy_behind(wine, program, ftp, tmp_path):
    """After a receive of 32 MiB nothing in the Wine prefix is new or has
    grown (no cache of the Internet layer, no temporary file), and the
    target folder holds the file alone."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1, Queue=0)
    data = os.urandom(32 * MIB)
    with open(ftp.path("large.bin"), "wb") as f:
        f.write(data)
    inbox = tmp_path / "in"
    inbox.mkdir()
    # The desktop and the driver are up before the first look.
    before = _prefix_files(wine)
    out = run_batch(wine, exe, ["-R", harness.win_path(str(inbox / "large.bin"))], directory, timeout=GUARD)
    assert_ok(out, ftp)
    after = _prefix_files(wine)
    changed = sorted(p for p, size in after.items()
                     if os.path.basename(p) not in REGISTRY and size > before.get(p, -1))
    assert changed == [], changed
    assert os.listdir(inbox) == ["large.bin"]
    assert digest(str(inbox / "large.bin")) == digest(ftp.path("large.bin"))

"""Nothing lost at the edges, with the real program against real servers:

- time names (Queue=0) of clients that send in the same second never
  collide: under the lock each client takes the next free name
  (140509-2.txt, ...), every file arrives, and each client's log names the
  name it used;
- a send's lock whose removal the server refuses, or answers with garbage,
  is the run's own: the later files of the list go on under it at once,
  and the lock left is named once in the log;
- list files saved in UTF-8 (with or without a byte order mark) name the
  right local files; a name the code page cannot hold fails the run before
  anything is sent.

Clients started together are held at the login's reply until one moment
(a pyftpdlib fault), so that they name their files in the same second."""
import ntpath
import os
import re
import time

import pytest

import harness
from batch import assert_batch_ok, locks_left, read_log, run_batch, settings
from driver import header_constant
from e2e_util import prefix_of, text_of
from e2e_util import run_batch as run_failing_batch
from test_e2e_load import clients  # noqa: F401  (fixture)
from vsftpd import adapt_pyftpdlib, server, vsftpd_server  # noqa: F401  (fixtures)

SENDING = re.compile(r"^\d\d/\d\d \d\d:\d\d:\d\d " + re.escape(prefix_of("IDS_SENDING")) +
                     r"(.+) as (\d{6}(?:-\d+)?\.\w+)$", re.M)
LOCK_ATTEMPTS = header_constant("ftp/lock_protocol.h", "LOCK_ATTEMPTS")
# Time after the last client's start that the logins are answered at: the
# start of a whole second, so that the next second is most of a second off.
HOLD_MARGIN = 0.05


def hold_logins(server, seconds_ahead):
    """pyftpdlib answers every login only at the start of a second some
    seconds from now; vsftpd has no faults, its clients meet by chance."""
    if getattr(server, "kind", "") != "pyftpdlib":
        return
    until = int(time.time()) + seconds_ahead + HOLD_MARGIN
    server.set_faults({"hold": [{"cmd": "PASS", "until": until}]})


def sent_as(folder):
    """(local path, remote name) of each send a client's log names."""
    return SENDING.findall(read_log(folder))


def check_time_named(server, group, files, before):
    """Every client's file is on the server under the name its own log
    names, no two clients named the same, nothing was written over."""
    names = []
    for i, c in enumerate(group.items):
        said = sent_as(c["folder"])[before[i]:]
        assert len(said) == 1, "client %d: %r" % (i, said)
        path, name = said[0]
        assert path == harness.win_path(files[i]), (i, path)
        names.append(name)
        with open(server.path(name), "rb") as f:
            assert f.read() == open(files[i], "rb").read(), "client %d: %s holds another file" % (i, name)
    assert len(set(names)) == len(names), "two clients named the same: %s" % sorted(names)
    unguarded = text_of("IDS_LOCK_NOT_TAKEN", "lock.lck", LOCK_ATTEMPTS)
    assert not [i for i, c in enumerate(group.items) if unguarded in read_log(c["folder"])], \
        "a client went on without the lock"
    assert locks_left(server) == []
    return names


def test_two_clients_of_one_second_keep_their_own_time_names(clients, ftp):  # noqa: F811
    """Again and again: two clients with the same extension, at the same
    second, under the lock: both files arrive, each under its own name."""
    server = adapt_pyftpdlib(ftp)
    group = clients(server, 2, Queue=0, FtpLock=1, Timeout=20)
    moved = []
    for rep in range(4):
        files = []
        for i, c in enumerate(group.items):
            path = os.path.join(c["out"], "r%d.txt" % rep)
            with open(path, "wb") as f:
                f.write(("round %d client %d\r\n" % (rep, i)).encode() * (40 + i))
            files.append(path)
        before = [len(sent_as(c["folder"])) for c in group.items]
        hold_logins(server, 4)
        group.run(lambda i, c: ["-S", harness.win_path(files[i])])
        moved.append(sorted(check_time_named(server, group, files, before)))
    # Every round's names are new: no round wrote over an earlier one.
    flat = [n for names in moved for n in names]
    assert len(set(flat)) == len(flat), moved


@pytest.mark.parametrize("n", [8, 16])
def test_many_clients_at_one_second_lose_no_file(clients, server, n):  # noqa: F811
    group = clients(server, n, Queue=0, FtpLock=1, Timeout=30)
    files = []
    for i, c in enumerate(group.items):
        path = os.path.join(c["out"], "scan%02d.pdf" % i)
        with open(path, "wb") as f:
            f.write(os.urandom(2000 + 97 * i))
        files.append(path)
    hold_logins(server, 6)
    group.run(lambda i, c: ["-S", harness.win_path(files[i])])
    names = check_time_named(server, group, files, [0] * n)
    stored = [p for p in server.tree() if p.endswith(".pdf")]
    assert sorted(stored) == sorted(names)


# A list of three files whose send lock the server will not let go.
REMOVAL_FAULTS = {
    "refused": ("550 Not yours.", "550 Not yours."),
    "garbage": ("what?", 'The server\'s reply could not be read. "what?"'),
}


@pytest.mark.parametrize("case", sorted(REMOVAL_FAULTS))
def test_a_list_goes_on_under_its_own_lock(wine, program, ftp, tmp_path, case):
    reply, words = REMOVAL_FAULTS[case]
    exe, directory = program
    settings(wine, adapt_pyftpdlib(ftp), Queue=1, FtpLock=1, Timeout=5)
    out = tmp_path / "out"
    out.mkdir()
    paths = []
    for i in range(3):
        p = out / ("page%d.bin" % i)
        p.write_bytes(bytes([i]) * (3000 + i))
        paths.append(str(p))
    listing = tmp_path / "pages.lst"
    listing.write_text("".join(harness.win_path(p) + "\r\n" for p in paths))
    # Only the send's lock, in the job directory: the counter's goes as usual.
    ftp.set_faults({"refuse": [{"cmd": "RMD", "pattern": r"/\d{8}\.[0-9a-f]{3}/lock\.lck", "reply": reply}]})
    rc = run_batch(wine, exe, [harness.win_path(str(listing))], timeout=120)
    assert_batch_ok(rc, directory, ftp)
    commands = ftp.commands()
    job_locks = [c for c in commands if c["cmd"] == "MKD" and re.fullmatch(r"/\d{8}\.[0-9a-f]{3}/lock\.lck", c["arg"])]
    assert len(job_locks) == 1, "the later files took no lock of their own: %r" % job_locks
    job = job_locks[0]["arg"].split("/")[1]
    for p in paths:
        with open(ftp.path(job, os.path.basename(p)), "rb") as f:
            assert f.read() == open(p, "rb").read()
    log = read_log(directory)
    left = [l for l in log.splitlines() if prefix_of("IDS_LOCK_NOT_REMOVED") in l]
    assert len(left) == 1 and left[0].endswith(text_of("IDS_LOCK_NOT_REMOVED", "lock.lck", words)), log
    assert text_of("IDS_LOCK_NOT_TAKEN", "lock.lck", LOCK_ATTEMPTS) not in log, log
    assert locks_left(ftp) == ["%s/lock.lck/" % job]


# ------------------------------------------------------------ list files
UEBER = "\u00dcbersicht.pdf"      # a letter of the code page (1252)
CJK = "\u62a5\u544a.pdf"          # none of it in that code page


def _list_run(tmp_path, wine, ftp, lines, bom):
    """A list file in UTF-8 naming `lines` (file names in out/), and the
    files themselves, each with content of its own."""
    out = tmp_path / "out"
    out.mkdir(exist_ok=True)
    contents = {}
    for name in lines:
        # The local file's name as the code page's letters: on the Unix side
        # Wine keeps it in UTF-8, as the name is.
        contents[name] = ("the file %s\r\n" % name).encode("utf-8") * 20
        (out / name).write_bytes(contents[name])
    text = "".join(harness.win_path(str(out / name)) + "\r\n" for name in lines)
    listing = tmp_path / "jobs.lst"
    listing.write_bytes((b"\xef\xbb\xbf" if bom else b"") + text.encode("utf-8"))
    return str(listing), contents


@pytest.mark.parametrize("bom", [True, False], ids=["bom", "nobom"])
def test_utf8_lists_send_the_files_they_name(wine, program, ftp, tmp_path, bom):
    exe, directory = program
    settings(wine, adapt_pyftpdlib(ftp), Queue=0, FtpLock=1)
    listing, contents = _list_run(tmp_path, wine, ftp, ["plain.txt", UEBER] if bom else [UEBER], bom)
    rc = run_batch(wine, exe, [harness.win_path(listing)], timeout=120)
    assert_batch_ok(rc, directory, ftp)
    # Time names on the server: the contents tell which files arrived.
    arrived = sorted(open(ftp.path(p), "rb").read() for p in ftp.tree() if not p.endswith("/"))
    assert arrived == sorted(contents.values())
    said = [ntpath.basename(path) for path, _ in sent_as(directory)]
    assert said == [n.encode("cp1252").decode("latin-1") for n in contents], said


def test_a_name_the_code_page_cannot_hold_fails_before_anything_moves(wine, program, ftp, tmp_path):
    exe, directory = program
    settings(wine, adapt_pyftpdlib(ftp), Queue=1, FtpLock=1)
    listing, _ = _list_run(tmp_path, wine, ftp, ["plain.txt", UEBER, CJK], True)
    out = run_failing_batch(wine, exe, [harness.win_path(listing)], directory)
    shown = harness.win_path(str(tmp_path / "out" / "??.pdf"))
    expected = text_of("IDS_LIST_NOT_IN_CODE_PAGE", harness.win_path(listing), 3, shown)
    assert out.exit_code == "failed-run", (out.exit_code, out.boxes)
    assert out.box_texts() == [expected]
    assert expected in out.log
    assert not {"MKD", "STOR", "CWD", "RETR"} & set(ftp.command_names()), ftp.commands()
    assert ftp.tree() == []

"""A job on the server is whole, or visibly not: every local file is checked
before anything moves; a send goes up under "<name>.part" and takes its name
only when whole; a cancelled or cut send leaves nothing; a server that will
not rename gets the file under its name directly, said so in the log; and a
run that leaves its job directory short says which files it holds."""
import os
import re

import pytest

import ftpserver
import harness
from batch import job_dirs
from conftest import next_loopback_address
from driver import IDCANCEL, catalogue, ids, write_settings
from e2e_util import assert_failed_cleanly, count, final_stores, lock_left, make_file, prefix_of, run_batch, text_of

COUNTER = b"00000010"


def files_on(ftp):
    """The files the server holds, the job counter aside."""
    return [p for p in ftp.tree() if not p.endswith("/") and p != "latest.num"]


def put(ftp, rel, data):
    os.makedirs(os.path.dirname(ftp.path(rel)), exist_ok=True)
    with open(ftp.path(rel), "wb") as f:
        f.write(data)


def counter(ftp):
    with open(ftp.path("latest.num"), "rb") as f:
        return f.read()


def job_lines(log):
    """The lines that say a job was left short, without their times."""
    marks = [prefix_of(n) for n in ("IDS_JOB_WHOLE", "IDS_JOB_MISSING")]
    marks.append(catalogue("IDS_JOB_INCOMPLETE").split("%s")[1].split("%")[0])   # " is incomplete: "
    assert marks[-1] == " is incomplete: "
    return [re.sub(r"^\S+ \S+ ", "", l) for l in log.splitlines() if any(m in l for m in marks)]


def incomplete(job, whole, names_whole, names_missing, total):
    return [text_of("IDS_JOB_INCOMPLETE", job, whole, total, catalogue("IDS_JOB_SEND_AGAIN")),
            text_of("IDS_JOB_WHOLE", job, names_whole or catalogue("IDS_JOB_NO_FILES")),
            text_of("IDS_JOB_MISSING", job, names_missing)]


# --------------------------------------------------- checked before it moves
def _missing_second(tmp_path, form):
    """The command-line words of a job whose second file cannot be sent, and
    the start of the box that must say so."""
    first = harness.win_path(make_file(tmp_path, "order-1017.txt"))
    third = harness.win_path(make_file(tmp_path, "third.txt"))
    missing = harness.win_path(str(tmp_path / "out" / "missing.pdf"))
    folder = harness.win_path(str(tmp_path / "out"))
    listing = tmp_path / "jobs.lst"
    list_path = harness.win_path(str(listing))
    if form == "command-line":
        return ["-S", first, "-S", missing, "-S", third], prefix_of("IDS_LOCAL_CHECK_FAILED") + missing + ": "
    if form == "folder-on-the-command-line":
        return ["-S", first, "-S", folder], text_of("IDS_LOCAL_IS_FOLDER", folder)
    bad = folder if form == "folder-in-a-list" else missing
    listing.write_text("%s\r\n%s\r\n%s\r\n" % (first, bad, third))
    if form == "folder-in-a-list":
        return [list_path], text_of("IDS_LIST_LINE_FOLDER", list_path, 2, folder)
    head = catalogue("IDS_LIST_LINE_FAILED").rsplit("%s", 1)[0] % (list_path, 2)
    return [list_path], head + missing + ": "


@pytest.mark.parametrize("form", ["command-line", "list-file", "folder-on-the-command-line", "folder-in-a-list"])
def test_a_file_that_cannot_be_sent_moves_nothing_and_takes_no_number(wine, program, ftp, tmp_path, form):
    """The second file is missing (or a folder): found before the
    connection, so the server sees nobody, the counter stays, no job
    directory is made and no number spent; one box names the file (and the
    list's line)."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    put(ftp, "latest.num", COUNTER)
    words, expected = _missing_second(tmp_path, form)
    out = run_batch(wine, exe, words, directory)
    assert_failed_cleanly(out, expected)
    assert len(out.boxes) == 1, out.boxes
    assert ftp.commands() == [], "nothing reached the server"
    assert ftp.tree() == ["latest.num"] and counter(ftp) == COUNTER
    assert prefix_of("IDS_CONNECTING") not in out.log and job_lines(out.log) == [], out.log


# ------------------------------------------------------- cancelled and cut
@pytest.fixture
def slow_ftp(tmp_path):
    """The test server with its data connections paced at 200 KB/s."""
    server = ftpserver.FtpServer(str(tmp_path / "ftproot"), next_loopback_address,
                                 str(tmp_path / "ftpserver.log"), throttle=200000)
    yield server
    server.stop()


SLOW_SIZE = 2 * 1024 * 1024


def _cancel_when_stalled(ftp):
    """A watch that clicks Cancel once the server has stopped taking data."""
    clicked = []

    def watch(d):
        if clicked or "STALLED" not in [c.get("reply") for c in ftp.commands()]:
            return
        status = d.find_dialog_with_control(ids.IDC_PROGRESS_LINE, timeout=0)
        if status:
            d.click(status, IDCANCEL)
            clicked.append(True)
    return watch, clicked


@pytest.mark.parametrize("share", [10, 50, 99])
def test_cancel_of_a_slow_send_leaves_no_file(wine, program, slow_ftp, tmp_path, share):
    """Cancel when the server holds this share of the file (it stops taking
    more there, so the moment is sure): the run ends as cancelled, its
    temporary file is deleted on the same connection, and the job directory
    holds nothing, neither under the file's name nor the temporary one."""
    exe, directory = program
    ftp = slow_ftp
    write_settings(wine, ftp.host, Log=1)
    path = make_file(tmp_path, "big.bin", os.urandom(SLOW_SIZE))
    ftp.set_faults({"stall_data": [{"cmd": "STOR", "after": SLOW_SIZE * share // 100}]})
    watch, clicked = _cancel_when_stalled(ftp)
    out = run_batch(wine, exe, ["-S", harness.win_path(path)], directory, timeout=120, watch=watch)
    assert clicked, "the server never stalled"
    assert_failed_cleanly(out)
    assert out.box_texts() == [catalogue("IDS_CANCELLED")], out.boxes
    [job] = job_dirs(ftp)
    assert files_on(ftp) == [], ftp.commands()
    assert [c["arg"] for c in ftp.commands() if c["cmd"] == "DELE"] == ["/%s/big.bin.part" % job]
    assert lock_left(ftp) == [] and prefix_of("IDS_TEMP_LEFT") not in out.log, out.log
    assert job_lines(out.log) == incomplete(job, 0, "", "big.bin", 1)


def test_cancel_with_temp_names_off_keeps_what_was_sent(wine, program, slow_ftp, tmp_path):
    """FtpTempNames 0: the send stores under the file's own name directly,
    so a Cancel leaves the bytes sent so far under it, as before."""
    exe, directory = program
    ftp = slow_ftp
    write_settings(wine, ftp.host, Log=1, FtpTempNames=0)
    path = make_file(tmp_path, "big.bin", os.urandom(SLOW_SIZE))
    ftp.set_faults({"stall_data": [{"cmd": "STOR", "after": SLOW_SIZE // 2}]})
    watch, clicked = _cancel_when_stalled(ftp)
    out = run_batch(wine, exe, ["-S", harness.win_path(path)], directory, timeout=120, watch=watch)
    assert clicked and out.box_texts() == [catalogue("IDS_CANCELLED")], out.boxes
    [job] = job_dirs(ftp)
    assert files_on(ftp) == [job + "/big.bin"], ftp.commands()
    assert 0 < os.path.getsize(ftp.path(job, "big.bin")) < SLOW_SIZE
    assert [c for c in ftp.commands() if c["cmd"] in ("RNFR", "RNTO", "DELE") and "latest.num" not in c["arg"]] == []


CONTENT = bytes(range(256)) * 80          # 20480 bytes, several blocks


@pytest.mark.parametrize("answer", ["426 Connection closed; transfer aborted.", "hangup"])
def test_a_send_cut_mid_file_leaves_no_file(wine, program, ftp, tmp_path, answer):
    """The data connection cut after 4096 bytes of the second file of a
    list: with the control connection still there, the temporary file is
    deleted; with the server gone too, the log names the temporary file
    left. Nothing is under the file's name, and the last lines say what the
    job holds."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    names = ["a.txt", "b.bin", "c.txt"]
    paths = [make_file(tmp_path, n, CONTENT) for n in names]
    listing = tmp_path / "jobs.lst"
    listing.write_text("".join(harness.win_path(p) + "\r\n" for p in paths))
    ftp.set_faults({"cut_data": [{"cmd": "STOR", "arg": "b.bin.part", "after": 4096, "reply": answer}]})
    out = run_batch(wine, exe, [harness.win_path(str(listing))], directory)
    assert_failed_cleanly(out, prefix_of("IDS_TRANSFER_FAILED"))
    [job] = job_dirs(ftp)
    deleted = [c["arg"] for c in ftp.commands() if c["cmd"] == "DELE"]
    if answer == "hangup":
        assert files_on(ftp) == [job + "/a.txt", job + "/b.bin.part"], ftp.tree()
        assert deleted == []
        assert text_of("IDS_TEMP_LEFT", "b.bin.part", "") in out.log, out.log
    else:
        assert files_on(ftp) == [job + "/a.txt"], ftp.tree()
        assert deleted == ["/%s/b.bin.part" % job]
        assert prefix_of("IDS_TEMP_LEFT") not in out.log
    with open(ftp.path(job, "a.txt"), "rb") as f:
        assert f.read() == CONTENT
    assert job_lines(out.log) == incomplete(job, 1, "a.txt", "b.bin, c.txt", 3)
    # They are the run's last lines but for its closing and summary.
    last = out.log.splitlines()[-6:]
    assert any(prefix_of("IDS_JOB_MISSING") in l for l in last), last


def test_a_failed_send_outside_a_job_directory_says_no_job_lines(wine, program, ftp, tmp_path):
    """rdocs mode: a send cut mid-file fails with its box and leaves no file,
    but there is no job directory to call incomplete."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    os.makedirs(ftp.path("rdocs"))
    ftp.set_faults({"cut_data": [{"cmd": "STOR", "arg": "r.bin.part", "after": 4096}]})
    out = run_batch(wine, exe, ["-D", "-S", harness.win_path(make_file(tmp_path, "r.bin", CONTENT))], directory)
    assert_failed_cleanly(out, prefix_of("IDS_TRANSFER_FAILED"))
    assert files_on(ftp) == [], ftp.tree()
    assert job_lines(out.log) == []


# -------------------------------------------------------- refused renames
def test_a_server_that_refuses_the_rename_gets_the_file_directly(wine, program, ftp, tmp_path):
    """RNFR refused: said in words, the temporary file deleted, the file
    stored under its own name directly (a line says so); the next file of
    the run goes there directly at once, without asking again."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    paths = [make_file(tmp_path, n, CONTENT + n.encode()) for n in ("a.txt", "b.txt")]
    listing = tmp_path / "jobs.lst"
    listing.write_text("".join(harness.win_path(p) + "\r\n" for p in paths))
    ftp.set_faults({"refuse": [{"cmd": "RNFR", "arg": ".part", "reply": "550 Renaming is not allowed here."}]})
    out = run_batch(wine, exe, [harness.win_path(str(listing))], directory, expect_failure=False)
    assert out.exit_code == 1, (out.exit_code, out.boxes, out.log[-3000:])
    [job] = job_dirs(ftp)
    assert files_on(ftp) == [job + "/a.txt", job + "/b.txt"], ftp.tree()
    for p in paths:
        with open(ftp.path(job, os.path.basename(p)), "rb") as f, open(p, "rb") as g:
            assert f.read() == g.read()
    assert text_of("IDS_RENAME_REFUSED", "a.txt.part", "a.txt", "550 Renaming is not allowed here.") in out.log
    assert out.log.count(prefix_of("IDS_RENAME_REFUSED")) == 1, out.log
    for n in ("a.txt", "b.txt"):
        assert text_of("IDS_STORED_DIRECT", n) in out.log, out.log
    stores = [os.path.basename(c["arg"]) for c in ftp.commands() if c["cmd"] == "STOR" and "latest" not in c["arg"]]
    assert stores == ["a.txt.part", "a.txt", "b.txt"], ftp.commands()
    assert count(ftp, "RNFR") == 2, "the counter's rename and one try for the first file"


def test_a_rename_refused_onto_an_old_file_deletes_the_old_one_first(wine, program, ftp, tmp_path):
    """rdocs, where a send replaces the file of the same name: a server that
    will not rename onto an existing name gets the old file deleted first,
    then the rename; the new file is whole under the name."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    put(ftp, "rdocs/tester/r.bin", b"the earlier run's file")
    ftp.set_faults({"refuse": [{"cmd": "RNTO", "arg": "r.bin", "reply": "553 File exists.", "times": 1}]})
    path = make_file(tmp_path, "r.bin", CONTENT)
    out = run_batch(wine, exe, ["-D", "-S", harness.win_path(path)], directory, expect_failure=False)
    assert out.exit_code == 1, (out.exit_code, out.boxes, out.log[-3000:])
    assert files_on(ftp) == ["rdocs/tester/r.bin"], ftp.tree()
    with open(ftp.path("rdocs", "tester", "r.bin"), "rb") as f:
        assert f.read() == CONTENT
    order = [(c["cmd"], os.path.basename(c["arg"])) for c in ftp.commands() if c["cmd"] in ("RNFR", "RNTO", "DELE")]
    assert order == [("RNFR", "r.bin.part"), ("RNTO", "r.bin"), ("DELE", "r.bin"),
                     ("RNFR", "r.bin.part"), ("RNTO", "r.bin")], order
    assert prefix_of("IDS_RENAME_REFUSED") not in out.log


def test_a_send_shows_its_temporary_name_to_the_other_end_until_whole(wine, program, ftp, tmp_path):
    """While the file goes up (the server slowed), the job directory holds
    only "<name>.part"; the final name appears by the rename."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    ftp.set_faults({"delay": [{"cmd": "RNFR", "arg": ".part", "seconds": 2}]})
    seen = []

    def watch(d):
        listing = files_on(ftp)
        if listing and listing not in seen:
            seen.append(listing)
    out = run_batch(wine, exe, ["-S", harness.win_path(make_file(tmp_path, "order-1017.pdf", CONTENT))],
                    directory, expect_failure=False, watch=watch)
    assert out.exit_code == 1, (out.exit_code, out.boxes)
    [job] = job_dirs(ftp)
    assert files_on(ftp) == [job + "/order-1017.pdf"]
    assert [job + "/order-1017.pdf.part"] in seen, seen
    assert final_stores(ftp.commands()) == ["latest.num", "order-1017.pdf"], ftp.commands()

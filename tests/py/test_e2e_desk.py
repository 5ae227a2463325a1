"""The program as a person uses it, end to end: a refused close says why, a
slow send shows its rate and time left, the title shows the connection,
failure boxes say what to check, each open-file dialog keeps its own file,
View log file with logging off, and the About box's version and date."""
import os
import re
import time

import pytest

import ftpserver
import harness
from conftest import next_loopback_address, wait_until
from driver import MAIN_CLASS, Driver, catalogue, ids, system_ids, wait_exit, write_settings
from e2e_util import install, make_file, run_batch, stored, text_of

IDC_STATUS_LINE, IDC_PROGRESS_LINE, IDC_STATUS_THIRD = (
    ids.IDC_STATUS_LINE, ids.IDC_PROGRESS_LINE, ids.IDC_STATUS_THIRD)

# Enough to take several seconds on the paced server: the rate needs one,
# the time left a few of a steady rate.
PACE = 200000
BIG = 12 * PACE


@pytest.fixture
def slow_ftp(tmp_path):
    server = ftpserver.FtpServer(str(tmp_path / "ftproot"), next_loopback_address,
                                 str(tmp_path / "ftpserver.log"), throttle=PACE)
    yield server
    server.stop()


def main_window(d):
    hwnd = d.wait_window(MAIN_CLASS, timeout=60)
    assert hwnd, "no main window"
    return hwnd


def status_window(d, timeout=60):
    return d.find_dialog_with_control(IDC_STATUS_LINE, timeout=timeout)


def progress_text(d):
    status = status_window(d, timeout=0)
    if not status:
        return None
    try:
        return d.text(status, IDC_PROGRESS_LINE)
    except Exception:
        return None     # it closed meanwhile


def has_rate(line):
    return bool(line) and re.search(r"\d+(\.\d)? [KMGT]?B/s", line) is not None


LEFT = re.compile(re.escape(catalogue("IDS_PROGRESS_LEFT")).replace("%s", r"(\d+ (?:h|min|s)(?: \d+ (?:min|s))?)"))


def test_a_slow_send_shows_rate_and_time_left_and_a_refused_close_says_why(wine, tmp_path, slow_ftp):
    exe, directory = install(tmp_path)
    write_settings(wine, slow_ftp.host, FtpPassive=1)
    big = make_file(tmp_path, "big.dat", os.urandom(BIG))
    with Driver(wine) as d:
        proc = wine.start(exe, ["-S", harness.win_path(big)])
        assert status_window(d), "no status window"
        main = main_window(d)

        # The words of the catalogue first, then the rate, then the time left.
        sent = catalogue("IDS_SEND_PROGRESS").split("%")[0]
        assert wait_until(lambda: has_rate(progress_text(d)), 60), progress_text(d)
        line = progress_text(d)
        assert line.startswith(sent), line
        assert wait_until(lambda: LEFT.search(progress_text(d) or ""), 60), progress_text(d)
        line = progress_text(d)
        assert line.startswith(sent) and has_rate(line), line
        # The line keeps within its buffer, the figures after its own words.
        assert len(line) <= 83, line
        rate = re.search(r"(\d+(?:\.\d)?) (K|M)B/s", line)
        assert rate, line
        shown = float(rate.group(1)) * (1024 if rate.group(2) == "K" else 1024 * 1024)
        assert PACE / 3 < shown < PACE * 3, line

        # Closing is refused while the send runs, and the status window says why.
        d.close_window(main)
        status = status_window(d, timeout=0)
        assert status, "the send ended before the close was tried"
        assert wait_until(lambda: d.text(status, IDC_STATUS_THIRD) == catalogue("IDS_CLOSE_WAITS"), 10), \
            d.text(status, IDC_STATUS_THIRD)
        assert d.exists(main)

        # At the end the figures go with the transfer they belonged to.
        assert wait_until(lambda: "big.dat" in stored(slow_ftp) and not has_rate(progress_text(d)), 120)
        assert wait_exit(proc, 120) == 1
    held = [p for p in slow_ftp.tree() if p.endswith("big.dat")]
    assert len(held) == 1 and os.path.getsize(slow_ftp.path(held[0])) == BIG, held


def test_the_title_shows_the_connection_while_it_is_open(wine, ftp, tmp_path):
    exe, directory = install(tmp_path)
    write_settings(wine, ftp.host)
    title = catalogue("IDS_TITLE")
    with Driver(wine) as d:
        proc = wine.start(exe)
        main = main_window(d)
        assert d.wait_visible(main, True, timeout=60)
        assert d.text(main) == title

        d.command(main, ids.CMD_CONNECT)
        # The dash as the code page has it: an em dash in 1252, else "-".
        connected = re.compile(re.escape(title) + r" (\x97|-) " + re.escape("tester@" + ftp.host) + "$")
        assert wait_until(lambda: connected.match(d.text(main)), 60), d.text(main)
        d.command(main, ids.CMD_DISCONNECT)
        assert wait_until(lambda: d.text(main) == title and not status_window(d, timeout=0), 60), d.text(main)

        # A session that could not open leaves the plain title.
        ftp.stop()
        d.command(main, ids.CMD_CONNECT)
        box = d.msgbox(timeout=60)
        assert box, "no box for the failed connect"
        d.msgbox_answer(box[0])
        assert wait_until(lambda: not status_window(d, timeout=0), 60)
        assert d.text(main) == title

        d.command(main, ids.CMD_EXIT)
        assert wait_exit(proc, 60) == 0


def _unknown_host(ftp):
    return "ftp.nowhere.invalid", {}


def _server_down(ftp):
    ftp.stop()
    return ftp.host, {}


def _wrong_password(ftp):
    return ftp.host, {"password": "not-the-password"}


@pytest.mark.parametrize("setup, advice", [
    (_unknown_host, "IDS_ADVICE_SERVER_NAME"),
    (_server_down, "IDS_ADVICE_SERVER_DOWN"),
    (_wrong_password, "IDS_ADVICE_LOGIN"),
], ids=["unknown host", "server down", "wrong password"])
def test_a_failed_connection_says_what_to_check(wine, ftp, tmp_path, setup, advice):
    exe, directory = install(tmp_path)
    host, account = setup(ftp)
    write_settings(wine, host, **account)
    job = make_file(tmp_path, "a.txt")
    out = run_batch(wine, exe, ["-S", harness.win_path(job)], directory)
    boxes = out.box_texts()
    assert len(boxes) == 1, boxes
    box = boxes[0]
    # The failure in its own words (and its code) first, then the advice.
    assert box.startswith(catalogue("IDS_CONNECT_FAILED").split("%")[0]), box
    expected = text_of(advice, host) if "%s" in catalogue(advice) else catalogue(advice)
    assert box.endswith(" " + expected), box
    if advice == "IDS_ADVICE_SERVER_NAME":
        assert "(12007)" in box and host in box, box
    if advice == "IDS_ADVICE_SERVER_DOWN":
        assert "(12029)" in box, box
    if advice == "IDS_ADVICE_LOGIN":
        assert "530" in box, box


def test_a_refused_folder_names_the_accounts_rights(wine, ftp, tmp_path):
    exe, directory = install(tmp_path)
    write_settings(wine, ftp.host, Queue=1)
    ftp.set_faults({"refuse": [{"cmd": "MKD", "reply": "550 Not enough privileges."}]})
    job = make_file(tmp_path, "a.txt")
    out = run_batch(wine, exe, ["-S", harness.win_path(job)], directory)
    boxes = out.box_texts()
    assert boxes, "no box"
    assert "550 Not enough privileges. " + catalogue("IDS_ADVICE_FOLDER_RIGHTS") in boxes[0], boxes


def open_dialog(d, timeout=30):
    """(hwnd, file name field) of the open-file dialog once it is up."""
    names = system_ids()
    deadline = time.time() + timeout
    while time.time() < deadline:
        for w in d.list():
            if w.cls == "#32770" and w.visible:
                found = {c.id for c in d.children(w.hwnd)}
                field = next((names[n] for n in ("cmb13", "edt1") if names[n] in found), None)
                if field is not None:
                    return w.hwnd, field
        time.sleep(0.1)
    return None, None


def test_each_open_dialog_keeps_its_own_file(wine, ftp, tmp_path):
    exe, directory = install(tmp_path)
    write_settings(wine, ftp.host)
    single = make_file(tmp_path, "order.txt")
    listed = make_file(tmp_path, "cover.txt", folder="listed")
    lists = tmp_path / "lists"
    lists.mkdir()
    listing = lists / "job1017.lst"
    listing.write_text(harness.win_path(listed) + "\r\n")
    filter_combo = system_ids()["cmb1"]
    with Driver(wine) as d:
        proc = wine.start(exe)
        main = main_window(d)
        assert d.wait_visible(main, True, timeout=60)
        d.command(main, ids.CMD_CONNECT)
        assert wait_until(lambda: "USER" in ftp.command_names() and not status_window(d, timeout=0), 60)

        d.command(main, ids.CMD_SEND_LIST)
        dialog, field = open_dialog(d)
        assert dialog, "no open-file dialog for the list"
        # The list dialog starts on the list files' filter.
        assert d.combo_selected(dialog, filter_combo) == 1
        d.set_text(dialog, field, harness.win_path(str(listing)))
        d.notify(dialog, 1)
        assert wait_until(lambda: "cover.txt" in stored(ftp) and not status_window(d, timeout=0), 60), \
            (stored(ftp), d.msgbox(timeout=0))

        # Send a file does not offer the list file just sent.
        d.command(main, ids.CMD_SEND_FILE)
        dialog, field = open_dialog(d)
        assert dialog, "no open-file dialog for the file"
        assert "job1017" not in d.text(dialog, field), d.text(dialog, field)
        assert d.combo_selected(dialog, filter_combo) == 0
        d.set_text(dialog, field, harness.win_path(single))
        d.notify(dialog, 1)
        assert wait_until(lambda: "order.txt" in stored(ftp) and not status_window(d, timeout=0), 60)

        # Each dialog comes back with its own last file.
        d.command(main, ids.CMD_SEND_LIST)
        dialog, field = open_dialog(d)
        assert "job1017.lst" in d.text(dialog, field), d.text(dialog, field)
        d.notify(dialog, 2)
        assert d.wait_gone(dialog, 30)
        d.command(main, ids.CMD_SEND_FILE)
        dialog, field = open_dialog(d)
        assert "order.txt" in d.text(dialog, field), d.text(dialog, field)
        d.notify(dialog, 2)
        assert d.wait_gone(dialog, 30)

        d.command(main, ids.CMD_EXIT)
        assert wait_exit(proc, 60) == 0
    assert [n for n in stored(ftp) if n != "latest.num"] == ["cover.txt", "order.txt"]


@pytest.mark.parametrize("log", [0, 1], ids=["logging off", "nothing logged yet"])
def test_view_log_without_a_log_file_says_why(wine, ftp, tmp_path, log):
    exe, directory = install(tmp_path)
    write_settings(wine, ftp.host, Log=log)
    path = harness.win_path(os.path.join(directory, "varnel.log"))
    expected = catalogue("IDS_LOG_OFF") if log == 0 else text_of("IDS_LOG_NONE_YET", path)
    with Driver(wine) as d:
        proc = wine.start(exe)
        main = main_window(d)
        assert d.wait_visible(main, True, timeout=60)
        d.command(main, ids.CMD_VIEW_LOG)
        box = d.msgbox(timeout=30)
        assert box, "no box"
        assert box[2] == expected, box
        d.msgbox_answer(box[0])
        assert not [w for w in d.list() if "varnel.log" in w.title.lower()], "an editor was started"
        assert not os.path.exists(os.path.join(directory, "varnel.log"))
        d.command(main, ids.CMD_EXIT)
        assert wait_exit(proc, 60) == 0


def _build_date():
    """The date the build wrote for the About box."""
    header = os.path.join(os.environ.get("VARNEL_BUILD", os.path.join(harness.ROOT, "build")),
                          "win", "generated", "build_date.h")
    with open(header) as f:
        text = f.read()
    day = re.search(r'VARNEL_BUILD_DATE "([^"]*)"', text).group(1)
    clock = re.search(r'VARNEL_BUILD_TIME "([^"]*)"', text).group(1)
    return day, clock


def test_the_about_box_shows_the_version_resource_and_the_build_date(wine, tmp_path):
    exe, directory = install(tmp_path)
    write_settings(wine, "127.0.0.1")
    day, clock = _build_date()
    assert re.match(r"[A-Z][a-z]{2} \d\d \d{4}$", day) and re.match(r"\d\d:\d\d:\d\d$", clock), (day, clock)
    with Driver(wine) as d:
        proc = wine.start(exe)
        main = main_window(d)
        assert d.wait_visible(main, True, timeout=60)
        d.post(main, 0x0111, ids.CMD_ABOUT)
        about = d.find_dialog_with_control(ids.IDC_ABOUT_VERSION, timeout=30)
        assert about, "no About box"
        # The version is the one of the program's version resource.
        with open(os.path.join(harness.ROOT, "resources", "varnel.rc")) as f:
            numbers = re.search(r"FILEVERSION\s+(\d+),(\d+),(\d+),(\d+)", f.read()).groups()
        version = "%s.%s" % numbers[:2]
        assert d.text(about, ids.IDC_ABOUT_VERSION) == text_of("IDS_ABOUT_VERSION", version)
        assert d.text(about, ids.IDC_ABOUT_PRODUCT) == "%s %s %s" % (catalogue("IDS_ABOUT_PRODUCT"), day, clock)
        d.notify(about, 1)
        assert d.wait_gone(about, 30)
        d.command(main, ids.CMD_EXIT)
        assert wait_exit(proc, 60) == 0

"""Reporting as the whole program does it: lines longer than a row or a
buffer reach the log whole, a log file that cannot be opened is reported
once, naming the file and the system's reason in words, and the status
window shows a progress bar."""
import os
import re

import harness
from driver import Driver, ids, wait_exit, write_settings
from e2e_util import install, make_file, prefix_of, run_batch, text_of


def test_long_lines_reach_the_log_whole(wine, ftp, tmp_path):
    exe, directory = install(tmp_path)
    write_settings(wine, ftp.host, Log=1, Queue=0)
    # A local path of 250 characters: the "Sending ... as ..." line is longer
    # than any row and longer than the old 255-character line buffer.
    name = "long-name.txt"
    room = 250 - len(harness.win_path(str(tmp_path / "out"))) - len(name) - 2
    assert room > 20, "the scratch folder's path is too long for this test"
    folder = "f" * (room // 2) + "/" + "g" * (room - room // 2 - 1)
    os.makedirs(tmp_path / "out" / folder)
    local = make_file(tmp_path, name, folder="out/" + folder)
    path = harness.win_path(local)
    assert len(path) == 250
    out = run_batch(wine, exe, ["-S", path], directory, expect_failure=False)
    assert out.exit_code == 1, "exit %r, boxes %r" % (out.exit_code, out.boxes)
    sending = prefix_of("IDS_SENDING") + path + " as "
    lines = out.log.splitlines()
    assert any(sending in line for line in lines), "the sending line is cut: %r" % lines
    # Every line keeps the date in front, or is a continuation under it.
    for line in lines:
        assert re.match(r"\d\d/\d\d \d\d:\d\d:\d\d |               ", line), line


def test_unopenable_log_is_reported_once_in_words(wine, ftp, tmp_path):
    exe, directory = install(tmp_path)
    write_settings(wine, ftp.host, Log=1, Queue=0)
    # A folder where the log file would be: no one can open it for appending.
    os.makedirs(os.path.join(directory, "varnel.log"))
    # (The log is read from another folder: this one holds none.)
    out = run_batch(wine, exe, ["-S", harness.win_path(make_file(tmp_path, "a.txt"))],
                    str(tmp_path / "out"), expect_failure=False)
    # The transfer itself goes through; the log failure is said once.
    assert out.exit_code == 1, "exit %r, boxes %r" % (out.exit_code, out.boxes)
    assert len(out.boxes) == 1, out.boxes
    # The box is titled with the error caption, which names the program.
    caption = text_of("IDS_ERROR_CAPTION")
    assert out.boxes[0][0] == caption and caption.startswith(text_of("IDS_TITLE").split()[0]), out.boxes
    text = out.boxes[0][1]
    head = "Cannot open the log file " + harness.win_path(os.path.join(directory, "varnel.log")) + ": "
    assert text.startswith(head), text
    reason = text[len(head):]
    # Words from the system, not a C library number.
    assert reason and not re.search(r"\d", reason), reason
    assert text_of("IDS_LOG_OPEN_FAIL", "varnel.log", 13) != text
    assert os.path.isdir(os.path.join(directory, "varnel.log"))


def test_status_window_has_a_progress_bar_under_the_progress_line(wine, ftp, tmp_path):
    exe, directory = install(tmp_path)
    write_settings(wine, ftp.host, Queue=0)
    # The reply to STOR comes late: time to look at the window.
    ftp.set_faults({"delay": [{"cmd": "STOR", "seconds": 3}]})
    with Driver(wine) as d:
        proc = wine.start(exe, ["-S", harness.win_path(make_file(tmp_path, "a.txt"))])
        status = d.find_dialog_with_control(ids.IDC_PROGRESS_BAR, timeout=60)
        assert status, "no status window with a progress bar"
        assert d.control_class(status, ids.IDC_PROGRESS_BAR).lower() == "msctls_progress32"
        assert d.visible(status, ids.IDC_PROGRESS_BAR)
        for control in (ids.IDC_STATUS_LINE, ids.IDC_PROGRESS_LINE, ids.IDC_STATUS_THIRD, 2):
            assert d.control_class(status, control), "control %d is missing" % control
        assert wait_exit(proc, 120) == 1

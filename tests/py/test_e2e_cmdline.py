"""The command line end to end: long lines held whole, the summary line, the
unattended switch, the usage box, a failed configuration run, and no run
started inside a running one."""
import os
import re
import time

import pytest

import harness
from driver import Driver, catalogue, ids, read_log, wait_exit, write_settings
from e2e_util import MAIN_CLASS, make_file, prefix_of, run_batch, stored, text_of

IDC_CFG_HOST = ids.IDC_CFG_HOST


def echo_of(log):
    """The command line as the run's echo lines give it, pieces joined."""
    first, more = prefix_of("IDS_COMMAND_RUN"), prefix_of("IDS_COMMAND_RUN_MORE")
    text = ""
    for line in log.splitlines():
        if more in line:
            text += line.split(more, 1)[1]
        elif first in line:
            text += line.split(first, 1)[1]
    return text


def sent(ftp):
    """Base names of the files sent, the job counter aside."""
    return [n for n in stored(ftp) if n != "latest.num" and not n.startswith("latest.num.")]


def summaries(log):
    """(files, bytes, exit code) of every summary line of the log, whether it
    counts one file or several."""
    def pattern(name):
        return re.escape(catalogue(name)).replace("%lu", r"(\d+)").replace("%s", r"(\d+)").replace("%d", r"(\d+)")
    found = re.finditer("|".join("(?:%s)" % pattern(n) for n in ("IDS_RUN_SUMMARY", "IDS_RUN_SUMMARY_ONE")), log)
    return [tuple(int(g) for g in m.groups() if g is not None) for m in found]


def summary_text(files, moved, code):
    return text_of("IDS_RUN_SUMMARY_ONE" if files == 1 else "IDS_RUN_SUMMARY", files, moved, code)


def test_eight_long_paths_are_all_sent_and_echoed_whole(wine, program, ftp, tmp_path):
    """Far more than 255 characters of words: every file is sent, the echo
    in the log is the whole line with the password masked, and the run ends
    with its summary line and exit code 1."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    args = ["-Psecret"]
    names = []
    for i in range(8):
        name = "file-%d-%s.txt" % (i, "n" * 50)
        path = make_file(tmp_path, name)
        args += ["-S", harness.win_path(path)]
        names.append(name)
    assert all(" " not in a for a in args)
    assert len(" ".join(args)) > 600
    proc = wine.start(exe, args)
    assert wait_exit(proc, 180) == 1
    assert sorted(sent(ftp)) == sorted(names)
    log = read_log(directory)
    assert echo_of(log) == " ".join(["-P*****"] + args[1:])
    assert "secret" not in log
    got = summaries(log)
    assert len(got) == 1 and got[0][2] == 1, got
    assert log.rstrip("\n").splitlines()[-1].endswith(summary_text(got[0][0], got[0][1], 1))


def test_run_again_during_a_transfer_starts_no_second_run(wine, program, ftp, tmp_path):
    """Run the command line again, chosen while the status window is open:
    no run inside the run, the transfer goes through once."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    ftp.set_faults({"delay": [{"cmd": "STOR", "seconds": 3}]})
    path = make_file(tmp_path, "big.txt", b"x" * 20000)
    with Driver(wine) as d:
        proc = wine.start(exe, ["-S", harness.win_path(path)])
        status = d.find_dialog_with_control(ids.IDC_STATUS_LINE, timeout=60)
        assert status, "no status window"
        main = d.wait_window(MAIN_CLASS, timeout=30)
        assert main
        d.command(main, ids.CMD_RUN_AGAIN)
        assert wait_exit(proc, 120) == 1
    assert sent(ftp) == ["big.txt"]
    log = read_log(directory)
    assert log.count(prefix_of("IDS_COMMAND_RUN")) == 1, log
    assert [s[2] for s in summaries(log)] == [1]


def test_failed_configuration_run_opens_the_settings_and_ends_with_0(wine, program, ftp, tmp_path):
    """-C with a word that fails: the failure is shown, the settings dialog
    still opens after the run, and closing it ends the program with 0."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    missing = harness.win_path(str(tmp_path / "out" / "missing.txt"))
    with Driver(wine) as d:
        proc = wine.start(exe, ["-C", "-S", missing])
        box = d.msgbox(timeout=120)
        assert box, "the failure is not reported"
        d.msgbox_answer(box[0])
        dialog = d.find_dialog_with_control(IDC_CFG_HOST, timeout=120)
        assert dialog, "no settings dialog after the failed run"
        assert wait_exit(proc, 1) is None
        d.notify(dialog, 1)   # OK
        assert wait_exit(proc, 60) == 0
    assert [s[2] for s in summaries(read_log(directory))] == [0]


@pytest.mark.parametrize("switch", ["-?", "/?"])
def test_usage_box_names_every_switch_and_the_exit_codes(wine, program, switch):
    """The usage box: every line of the catalogue, the switches and their
    meanings as a table (every meaning starts in one column), nothing run."""
    exe, directory = program
    write_settings(wine, "host.example.test")
    with Driver(wine) as d:
        proc = wine.start(exe, [switch, "-S", "never.txt"])
        box = d.find_dialog_with_control(ids.IDC_USAGE_TEXT, timeout=60)
        assert box, "no usage box"
        lines = d.text(box, ids.IDC_USAGE_TEXT).split("\r\n")
        expected = [catalogue(str(n)).replace("\\t", "\t")
                    for n in range(ids.IDS_USAGE_FIRST, ids.IDS_USAGE_LAST + 1)]
        assert len(lines) == len(expected), lines
        rows = [(line, want.split("\t")) for line, want in zip(lines, expected) if "\t" in want]
        column = max(len(first) for _, (first, _) in rows) + 2
        for line, (first, meaning) in rows:
            assert line == first.ljust(column) + meaning, (line, column)
        for line, want in zip(lines, expected):
            if "\t" not in want:
                assert line == want
        for word in ("-D", "-H", "-U", "-P", "-Q", "-?", "-M", "-S", "-R", "-C", "Exit code 1", "Exit code 0"):
            assert any(l.startswith(word) or (" " + word) in l for l in lines), word
        assert not d.wait_window(MAIN_CLASS, timeout=1), "the usage start runs nothing"
        d.notify(box, 1)   # OK
        assert wait_exit(proc, 60) == 0


def test_unattended_failed_run_ends_by_itself_with_0(wine, program, ftp, tmp_path):
    """-Q: no message box waits and the window stays hidden; the error is in
    the log, the run ends by itself with 0 and says so in its summary."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    good = harness.win_path(make_file(tmp_path, "good.txt"))
    missing = harness.win_path(str(tmp_path / "out" / "missing.txt"))
    with Driver(wine) as d:
        proc = wine.start(exe, ["-q", "-S", good, "-S", missing, "-S", good])
        # Whatever would wait for a person is noted (and answered, so that
        # the test itself never hangs).
        shown = []
        deadline = time.time() + 120
        while wait_exit(proc, 0.2) is None and time.time() < deadline:
            box = d.msgbox(timeout=0)
            if box:
                shown.append(box[2])
                d.msgbox_answer(box[0])
            main = d.wait_window(MAIN_CLASS, timeout=0)
            if main and d.exists(main) and d.visible(main):
                shown.append("the main window")
                d.command(main, ids.CMD_EXIT)
        assert wait_exit(proc, 60) == 0
    assert shown == [], shown
    assert sent(ftp) == [], "the missing file is found before anything is sent"
    log = read_log(directory)
    assert "missing.txt" in log
    assert [s[2] for s in summaries(log)] == [0]


def test_unattended_good_run_ends_with_1(wine, program, ftp, tmp_path):
    """A good run's summary counts the files and the bytes its transfers moved."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    a, b = make_file(tmp_path, "a.txt", b"a" * 3000), make_file(tmp_path, "b.txt", b"b" * 70001)
    proc = wine.start(exe, ["-Q", "-S", harness.win_path(a), "-S", harness.win_path(b)])
    assert wait_exit(proc, 120) == 1
    assert sent(ftp) == ["a.txt", "b.txt"]
    assert summaries(read_log(directory)) == [(2, 73001, 1)]


UNATTENDED_FAILURES = {
    # case: (words after -Q, built from the good file, its folder and an
    # empty list file; what the log says). A word the run cannot carry out,
    # wherever it stands, is found before the first connection: nothing moves.
    "unknown switch": (lambda good, folder, empty: ["-x", "word"],
                       lambda empty: text_of("IDS_BAD_SWITCH", "-x")),
    "unknown switch after a good send": (
        lambda good, folder, empty: ["-S", good, "-X", good],
        lambda empty: text_of("IDS_BAD_SWITCH", "-X")),
    "-S with no file name": (lambda good, folder, empty: ["-S", good, "-S"],
                             lambda empty: text_of("IDS_CMDLINE_NO_NAME", "-S", "-S")),
    "-R followed by a switch": (lambda good, folder, empty: ["-R", "-S", good],
                                lambda empty: text_of("IDS_CMDLINE_NO_NAME", "-R", "-R")),
    "value too long": (lambda good, folder, empty: ["-U" + "u" * 80, "-S", good],
                       lambda empty: text_of("IDS_CMDLINE_VALUE_CUT", "-U", 79)),
    "file name too long": (lambda good, folder, empty: ["-S", folder + "\\" + "f" * 600],
                           lambda empty: text_of("IDS_CMDLINE_NAME_CUT", 511)),
    "file name too long after a good send": (
        lambda good, folder, empty: ["-S", good, "-S", folder + "\\" + "f" * 600],
        lambda empty: text_of("IDS_CMDLINE_NAME_CUT", 511)),
    "no server set up": (lambda good, folder, empty: ["-H", "-S", good],
                         lambda empty: catalogue("IDS_NO_SERVER")),
    "empty list file": (lambda good, folder, empty: [empty],
                        lambda empty: text_of("IDS_LIST_EMPTY", empty)),
    "server down": (lambda good, folder, empty: ["-S", good], lambda empty: prefix_of("IDS_CONNECT_FAILED")),
    "login refused": (lambda good, folder, empty: ["-Pwrong", "-S", good],
                      lambda empty: prefix_of("IDS_CONNECT_FAILED")),
}


@pytest.mark.parametrize("case", sorted(UNATTENDED_FAILURES))
def test_unattended_run_reports_every_kind_of_failure_in_the_log_only(wine, program, ftp, tmp_path, case):
    """-Q with a failure of each kind, from the command line itself to the
    server: no box and no window, the error in the log, the summary line
    with 0, and the program ends by itself with 0."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    good = harness.win_path(make_file(tmp_path, "good.txt"))
    empty = harness.win_path(make_file(tmp_path, "empty.lst", b"\r\n   \r\n"))
    words, said = UNATTENDED_FAILURES[case]
    if case == "server down":
        ftp.stop()
    out = run_batch(wine, exe, ["-Q"] + words(good, harness.win_path(str(tmp_path / "out")), empty),
                    directory)
    assert out.exit_code == 0, (out.exit_code, out.boxes)
    assert out.boxes == [] and not out.main_shown, (out.boxes, out.main_shown)
    assert said(empty) in out.log, out.log
    assert [s[2] for s in summaries(out.log)] == [0]
    if case != "server down":
        assert sent(ftp) == []
    if case in REFUSED_BEFORE_CONNECTING:
        assert ftp.commands() == [], "the server was reached"


# The command line itself is wrong, or there is nobody to connect to: the
# run ends before it connects.
REFUSED_BEFORE_CONNECTING = {
    "unknown switch", "unknown switch after a good send", "-S with no file name",
    "-R followed by a switch", "value too long", "file name too long",
    "file name too long after a good send", "no server set up",
}

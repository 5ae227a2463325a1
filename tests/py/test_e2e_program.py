"""The whole program under Wine, driven from outside: batch runs of the
command line, the configuration run, and the interactive menu."""
import os
import re

import pytest

import harness
from driver import (IDCANCEL, IDOK, MAIN_CLASS, Driver, catalogue, ids, read_log, wait_exit,
                    write_settings)
from e2e_util import prefix_of, text_of

CMD_ABOUT, CMD_EXIT, CMD_SETTINGS, CMD_RUN_AGAIN, CMD_VIEW_LOG = (
    ids.CMD_ABOUT, ids.CMD_EXIT, ids.CMD_SETTINGS, ids.CMD_RUN_AGAIN, ids.CMD_VIEW_LOG)
IDC_CFG_HOST, IDC_CFG_USER, IDC_CFG_PASSWORD, IDC_ABOUT_VERSION = (
    ids.IDC_CFG_HOST, ids.IDC_CFG_USER, ids.IDC_CFG_PASSWORD, ids.IDC_ABOUT_VERSION)


def main_window(d, timeout=60):
    hwnd = d.wait_window(MAIN_CLASS, timeout=timeout)
    assert hwnd, "no main window"
    return hwnd


BAD_WORDS = {
    # case: (words, built from a file that exists; the box that names the word)
    "unknown switch": (lambda good: ["-x", "word"], lambda: text_of("IDS_BAD_SWITCH", "-x")),
    "unknown switch after a good send": (lambda good: ["-S", good, "-X", good],
                                         lambda: text_of("IDS_BAD_SWITCH", "-X")),
    "-S with no file name": (lambda good: ["-S", good, "-S"],
                             lambda: text_of("IDS_CMDLINE_NO_NAME", "-S", "-S")),
}


@pytest.mark.parametrize("case", sorted(BAD_WORDS))
def test_bad_word_anywhere_names_the_word_and_moves_nothing(wine, program, ftp, tmp_path, case):
    """A word the run cannot carry out, wherever it stands: its box names it
    (not the whole line), the log has the error line while the box still
    waits, the server sees nobody, and the summary comes once, when Exit
    decides the exit code."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    good = tmp_path / "cover.txt"
    good.write_bytes(b"cover")
    words, said = BAD_WORDS[case]
    with Driver(wine) as d:
        proc = wine.start(exe, words(harness.win_path(str(good))))
        box = d.msgbox(timeout=60)
        assert box, "no message box"
        hwnd, caption, text = box
        assert text == said()
        status = d.find_dialog_with_control(ids.IDC_STATUS_LINE, timeout=10)
        assert status, "no status window under the box"
        assert d.text(status, ids.IDC_STATUS_LINE) == caption, "stale status under the box"
        log = read_log(directory)
        assert log.rstrip("\n").splitlines()[-1].endswith(caption + " " + said()), log
        assert prefix_of("IDS_RUN_SUMMARY") not in log, "a summary before the exit code is known"
        d.msgbox_answer(hwnd)
        main = main_window(d)
        assert d.wait_visible(main, True, timeout=30), "the window is shown after the failure"
        assert wait_exit(proc, 1) is None, "the program waits for the user"
        assert ftp.commands() == [], "the server was reached"
        d.command(main, CMD_EXIT)
        assert wait_exit(proc, 60) == 0
    log = read_log(directory)
    assert log.count(prefix_of("IDS_RUN_SUMMARY")) == 1, log
    assert log.rstrip("\n").splitlines()[-1].endswith(text_of("IDS_RUN_SUMMARY", 0, "0", 0)), log


@pytest.mark.parametrize("button", [IDOK, IDCANCEL])
def test_configuration_run_ends_with_1_by_either_button(wine, program, button):
    exe, directory = program
    write_settings(wine, "old.example.test")
    before = wine.read_ini("jobcomm.ini")
    with Driver(wine) as d:
        proc = wine.start(exe, ["-C"])
        dialog = d.find_dialog_with_control(IDC_CFG_HOST, timeout=60)
        assert dialog, "no settings dialog"
        assert d.text(dialog, IDC_CFG_HOST) == "old.example.test"
        main = main_window(d)
        assert not d.visible(main), "the main window stays hidden"
        d.set_text(dialog, IDC_CFG_HOST, "new.example.test")
        d.notify(dialog, button)
        assert wait_exit(proc, 60) == 1
    ini = wine.read_ini("jobcomm.ini")
    if button == IDOK:
        assert "Host=new.example.test" in ini
        assert "FtpLock=1" in ini, "all keys are saved"
    else:
        assert ini == before, "Cancel saves nothing"


def test_password_given_with_P_is_shown_nowhere(wine, program, ftp):
    """The echo of the command line masks the -P value; neither the log nor
    the boxes carry it."""
    exe, directory = program
    write_settings(wine, ftp.host, password="wrong", Log=1, Debug=1)
    with Driver(wine) as d:
        proc = wine.start(exe, ["-PTopSecret42", "-x"])
        box = d.msgbox(timeout=60)
        assert box
        assert "TopSecret42" not in box[2]
        d.msgbox_answer(box[0])
        main = main_window(d)
        assert d.wait_visible(main, True, timeout=30)
        d.command(main, CMD_EXIT)
        assert wait_exit(proc, 60) == 0
    log = read_log(directory)
    echo = catalogue("IDS_COMMAND_RUN").replace("%s", "")
    lines = [l for l in log.splitlines() if echo in l]
    assert lines, log
    assert "-P" in lines[0]
    # The texts after the time stamps: a clock reading of 42 seconds is no leak.
    texts = "\n".join(re.sub(r"^\d\d/\d\d \d\d:\d\d:\d\d ", "", l) for l in log.splitlines())
    for secret_part in ("TopSecret42", "Secret", "42"):
        assert secret_part not in texts, log


def test_interactive_about_settings_and_exit(wine, program):
    exe, directory = program
    write_settings(wine, "host.example.test")
    with Driver(wine) as d:
        proc = wine.start(exe)
        main = main_window(d)
        assert d.wait_visible(main, True, timeout=30)

        d.command(main, CMD_ABOUT)
        about = d.find_dialog_with_control(IDC_ABOUT_VERSION, timeout=30)
        assert about, "no About box"
        assert d.owner(about) == main
        assert "4.25" in d.text(about, IDC_ABOUT_VERSION)
        d.notify(about, IDOK)
        assert d.wait_gone(about, timeout=30)

        d.command(main, CMD_SETTINGS)
        settings = d.find_dialog_with_control(IDC_CFG_HOST, timeout=30)
        assert settings, "no settings dialog"
        assert d.owner(settings) == main
        assert d.text(settings, IDC_CFG_HOST) == "host.example.test"
        assert d.text(settings, IDC_CFG_USER) == "tester"
        d.set_text(settings, IDC_CFG_USER, "someone")
        d.notify(settings, IDOK)
        assert d.wait_gone(settings, timeout=30)
        assert wait_exit(proc, 1) is None, "an interactive settings dialog does not end the program"

        d.command(main, CMD_EXIT)
        assert wait_exit(proc, 60) == 0
    assert "User=someone" in wine.read_ini("jobcomm.ini")


@pytest.mark.parametrize("how", ["close", "sysclose", "altf4"])
def test_closing_the_window_ends_with_0(wine, program, how):
    exe, directory = program
    write_settings(wine, "host.example.test")
    with Driver(wine) as d:
        proc = wine.start(exe)
        main = main_window(d)
        assert d.wait_visible(main, True, timeout=30)
        if how == "close":
            d.close_window(main)
        elif how == "sysclose":
            d.sysclose(main)
        else:
            d.key(main, 0x73, alt=True)   # VK_F4
        assert wait_exit(proc, 60) == 0


def test_view_log_opens_the_log_from_a_folder_with_blanks(wine, program):
    exe, directory = program
    with open(os.path.join(directory, "varnel.log"), "w") as f:
        f.write("12/24 10:00:00 earlier line\n")
    write_settings(wine, "host.example.test")
    with Driver(wine) as d:
        proc = wine.start(exe)
        main = main_window(d)
        d.command(main, CMD_VIEW_LOG)
        viewer = d.wait_window("*", "varnel.log", timeout=60)
        assert viewer, "no text viewer on the log file: %r" % d.list()
        assert not d.msgbox(timeout=1), "the viewer complained about the file"
        edits = [c for c in d.children(viewer) if c.cls.lower() == "edit"]
        assert edits and "earlier line" in edits[0].text, "the viewer shows another file"
        assert wait_exit(proc, 1) is None, "the program does not wait for the viewer"
        d.command(main, CMD_EXIT)
        assert wait_exit(proc, 60) == 0


@pytest.mark.parametrize("command", [ids.CMD_SEND_FILE, ids.CMD_SEND_LIST, ids.CMD_CONNECT_SEND_LIST])
def test_open_file_dialog_lists_all_files_first_without_a_read_only_box(wine, program, command):
    """The file to send: "All files (*.*)" is the first choice, list files are
    offered, and there is no "Open as read-only" check box. The choices are
    exactly the catalogue's pairs, each description with its own pattern."""
    exe, directory = program
    write_settings(wine, "host.example.test")
    chx1, cmb1, edt1, cmb13 = 0x410, 0x470, 0x480, 0x47C
    with Driver(wine) as d:
        proc = wine.start(exe)
        main = main_window(d)
        assert d.wait_visible(main, True, timeout=30)
        d.command(main, command)
        dialog = d.wait_window("#32770", timeout=60, visible=True)
        assert dialog, "no open-file dialog"
        controls = {c.id for c in d.children(dialog)}
        assert cmb13 in controls or edt1 in controls, "not the open-file dialog: %r" % controls
        types = d.combo_items(dialog, cmb1)
        assert types[0].startswith("All files (*.*)"), types
        assert any("*.lst;*.txt" in t for t in types), types
        assert types == catalogue("IDS_FILTER").split("|")[0:-1:2], types
        assert chx1 not in controls or not d.visible(dialog, chx1), "a read-only check box is offered"
        d.notify(dialog, IDCANCEL)
        assert d.wait_gone(dialog, timeout=30)
        d.command(main, CMD_EXIT)
        assert wait_exit(proc, 60) == 0


WM_KEYDOWN, WM_COMMAND = 0x0100, 0x0111


@pytest.mark.parametrize("how", ["menu", "ctrl+c"])
def test_copy_puts_the_window_lines_on_the_clipboard(wine, program, ftp, how):
    """Edit > Copy, or Ctrl+C in the window, after a failed run: the
    clipboard holds the window's lines as text, the echo and the error among
    them. A C without Ctrl copies nothing."""
    exe, directory = program
    write_settings(wine, ftp.host)
    with Driver(wine) as d:
        proc = wine.start(exe, ["-x", "word"])
        box = d.msgbox(timeout=60)
        assert box, "no message box"
        d.msgbox_answer(box[0])
        main = main_window(d)
        assert d.wait_visible(main, True, timeout=30)
        d.clipboard_empty()
        assert d.send(main, WM_KEYDOWN, ord("C"), 0) == 0
        assert d.clipboard() == "", "a C without Ctrl copied"
        # Both are sent, so that the copy is done when they return: polling the
        # clipboard meanwhile would hold it open just when the program copies.
        if how == "menu":
            assert d.send(main, WM_COMMAND, ids.CMD_COPY, 0) == 0
        else:
            d.ctrl_key(main, ord("C"))
        text = d.clipboard()
        assert text.endswith("\r\n"), repr(text)
        lines = text.split("\r\n")[:-1]
        for expected in (text_of("IDS_COMMAND_RUN", "-x word"), text_of("IDS_BAD_SWITCH", "-x"),
                         catalogue("IDS_BAD_SWITCH_FOLLOW")):
            assert any(l.endswith(expected) for l in lines), (expected, lines)
        d.command(main, CMD_EXIT)
        assert wait_exit(proc, 60) == 0

"""Start-up of the real program: the resource library, the dial-up library,
and the first start without a server."""
import pytest

import harness
from driver import MAIN_CLASS, Driver, catalogue, ids, wait_exit
from e2e_util import prefix_of

IDC_CFG_HOST, IDC_CFG_RAS = ids.IDC_CFG_HOST, ids.IDC_CFG_RAS
WM_COMMAND = 0x0111


def test_without_resource_library_only_the_fatal_box_shows_and_exit_code_is_0(wine, tmp_path):
    exe = harness.install_program(str(tmp_path / "prog"), with_langftp=False)
    with Driver(wine) as d:
        proc = wine.start(exe)
        box = d.msgbox(timeout=60)
        assert box is not None, "no message box"
        hwnd, caption, text = box
        assert caption == "Fatal Error!"
        assert text == "Unable to Load LANGFTP.DLL"
        assert not [w for w in d.list() if w.cls == MAIN_CLASS]
        d.msgbox_answer(hwnd)
        assert wait_exit(proc, 60) == 0


def test_without_resource_library_an_unattended_start_ends_with_0_and_no_box(wine, tmp_path):
    exe = harness.install_program(str(tmp_path / "prog"), with_langftp=False)
    # The fatal box would hold the program until answered: nobody answers here.
    proc = wine.start(exe, ["-Q", "-S", "a.txt"])
    assert wait_exit(proc, 60) == 0


@pytest.mark.parametrize("overrides, available", [(None, True), ("rasapi32=d", False)])
def test_dial_up_availability_follows_the_library(wine, tmp_path, overrides, available):
    """Seen through the settings dialog of a configuration run: its dial-up
    check box is enabled only when the dial-up library was bound."""
    exe = harness.install_program(str(tmp_path / "prog"))
    wine.write_ini("jobcomm.ini", "[VARNEL]\nRas=1\n")
    with Driver(wine) as d:
        proc = wine.start(exe, ["-C"], dll_overrides=overrides)
        dialog = d.find_dialog_with_control(IDC_CFG_HOST, timeout=60)
        assert dialog
        assert d.checked(dialog, IDC_CFG_RAS)
        assert d.enabled(dialog, IDC_CFG_RAS) == available
        main = [w for w in d.list() if w.cls == MAIN_CLASS]
        assert main and not main[0].visible
        d.click(dialog, 2)
        assert wait_exit(proc, 60) == 1


def test_first_start_says_how_to_set_up_the_server_and_connect_says_it_is_missing(wine, program):
    """No settings file yet: the window opens with the hint where the server
    is set up, and File > Connect says that no server is set up instead of
    trying to reach one with an empty name."""
    exe, directory = program
    with Driver(wine) as d:
        proc = wine.start(exe)
        main = d.wait_window(MAIN_CLASS, timeout=60, visible=True)
        assert main, "no main window"
        d.send(main, WM_COMMAND, ids.CMD_COPY, 0)
        assert d.clipboard().rstrip("\r\n").endswith(catalogue("IDS_FIRST_START")), d.clipboard()
        d.post(main, WM_COMMAND, ids.CMD_CONNECT, 0)
        box = d.msgbox(timeout=60)
        assert box, "no message box"
        assert box[2] == catalogue("IDS_NO_SERVER")
        d.msgbox_answer(box[0])
        d.send(main, WM_COMMAND, ids.CMD_COPY, 0)
        text = d.clipboard()
        assert prefix_of("IDS_CONNECTING_AS") not in text, text
        d.command(main, ids.CMD_EXIT)
        assert wait_exit(proc, 60) == 0

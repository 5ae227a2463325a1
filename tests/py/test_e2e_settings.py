"""The settings file as the whole program keeps it: values given for one run
stay out of it, and a save that fails is said so."""
import contextlib
import os
import re
import subprocess

import pytest

import harness
from driver import Driver, catalogue, ids, wait_exit, write_settings

IDOK = 1


def ini_keys(wine):
    text = wine.read_ini("jobcomm.ini") or ""
    return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)


def settings_dialog(d):
    dialog = d.find_dialog_with_control(ids.IDC_CFG_HOST, timeout=60)
    assert dialog, "no settings dialog"
    return dialog


@pytest.mark.parametrize("change_password", [False, True])
def test_run_only_switches_never_reach_the_file(wine, program, change_password):
    """-H, -U and -P hold for the run; OK saves only what the user changed in
    the dialog (the user guide promises it)."""
    exe, _ = program
    write_settings(wine, "stored.example.test", user="stored-user", password="stored-pw", Timeout=7)
    with Driver(wine) as d:
        proc = wine.start(exe, ["-Hrun.example.test", "-Urun-user", "-PTopSecret42", "-C"])
        dialog = settings_dialog(d)
        assert d.text(dialog, ids.IDC_CFG_HOST) == "run.example.test"
        d.set_text(dialog, ids.IDC_CFG_BASEDIR, "/typed")
        if change_password:
            d.set_text(dialog, ids.IDC_CFG_PASSWORD, "typed-pw")
        d.notify(dialog, IDOK)
        assert wait_exit(proc, 60) == 1
    keys = ini_keys(wine)
    assert keys["Host"] == "stored.example.test"
    assert keys["User"] == "stored-user"
    assert keys["BaseDir"] == "/typed"
    assert keys["Password"] == ("typed-pw" if change_password else "stored-pw")
    assert "TopSecret42" not in (wine.read_ini("jobcomm.ini") or "")
    assert keys["Timeout"] == "7", "Timeout is read only"


LOCKER = os.path.join(harness.TESTBIN, "locker.exe")


@contextlib.contextmanager
def folder_in_place(wine, path):
    os.makedirs(path)
    yield


@contextlib.contextmanager
def held_by_another_program(wine, path):
    # Wine run as root ignores missing write bits, so a file another program
    # holds open without sharing stands for one this user may not write.
    write_settings(wine, "stored.example.test", user="stored-user", password="stored-pw")
    locker = subprocess.Popen(["wine", LOCKER, harness.win_path(path)], env=wine.env(),
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
    try:
        assert locker.stdout.readline().strip() == b"locked"
        yield
    finally:
        locker.stdin.close()
        locker.wait(60)


@pytest.mark.parametrize("unwritable", [folder_in_place, held_by_another_program])
def test_failed_save_is_reported_with_file_and_reason(wine, program, unwritable):
    """A settings file that cannot be written: OK shows a box naming the file
    and the system's reason in words, the configuration run ends as a failed
    one, and a file that was there keeps what it held."""
    exe, _ = program
    path = os.path.join(wine.windows, "jobcomm.ini")
    with unwritable(wine, path), Driver(wine) as d:
        before = open(path, "rb").read() if os.path.isfile(path) else None
        proc = wine.start(exe, ["-C"])
        dialog = settings_dialog(d)
        d.set_text(dialog, ids.IDC_CFG_HOST, "new.example.test")
        d.notify(dialog, IDOK)
        box = d.msgbox(timeout=60)
        assert box, "the failed save is not reported"
        head = catalogue("IDS_SETTINGS_SAVE_FAIL").replace("%s", "C:\\windows\\jobcomm.ini", 1)
        head = head[:head.index("%s")]
        assert box[2].startswith(head), box[2]
        reason = box[2][len(head):]
        # Words from the system, on one line, not an error number.
        assert reason.strip() and "\n" not in reason, box[2]
        assert not re.search(r"\d", reason), box[2]
        d.msgbox_answer(box[0])
        assert wait_exit(proc, 60) == 0
    if before is not None:
        with open(path, "rb") as f:
            assert f.read() == before


def set_display_dpi(wine, dpi):
    for key in ("HKCU\\Control Panel\\Desktop",
                "HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts"):
        r = subprocess.run(["wine", "reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD",
                            "/d", str(dpi), "/f"], env=wine.env(), capture_output=True, timeout=120)
        assert r.returncode == 0, r.stderr


def settings_layout(wine, d, exe):
    """The settings dialog's rectangle and each control's, by id."""
    proc = wine.start(exe, ["-C"])
    dialog = settings_dialog(d)
    ids_seen = [c.id for c in d.children(dialog)]
    controls = {i: d.rect(dialog, i) for i in set(ids_seen)
                if ids_seen.count(i) == 1 and 0 < i < 0xFFFF}
    whole = d.rect(dialog)
    d.click(dialog, 2)
    assert wait_exit(proc, 60) == 1
    return whole, controls


def test_settings_dialog_grows_with_the_display_scale(wine, program):
    """The program says it is DPI-aware, so Windows does not stretch it: the
    dialog must grow with the scale itself, every control inside it."""
    exe, _ = program
    write_settings(wine, "stored.example.test")
    with Driver(wine) as d:
        set_display_dpi(wine, 96)
        small, _ = settings_layout(wine, d, exe)
        set_display_dpi(wine, 144)
        large, controls = settings_layout(wine, d, exe)
    for axis in (0, 1):
        ratio = (large[axis + 2] - large[axis]) / (small[axis + 2] - small[axis])
        assert 1.3 < ratio < 1.7, (small, large)
    assert controls, "no controls found"
    for control, r in controls.items():
        inside = large[0] <= r[0] <= r[2] <= large[2] and large[1] <= r[1] <= r[3] <= large[3]
        assert inside, "control %d %r lies outside the dialog %r" % (control, r, large)

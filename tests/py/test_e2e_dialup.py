"""Batch runs with dial-up configured, against the simulated dial-up service
(rasapi32.dll from the test tools, placed beside the program and preferred to
Wine's own): the line is dialled before the FTP login and hung up after, an
active line is used as it is, a failed dial leads to the redial countdown, and
the user's Cancel ends the connect."""
import os

import pytest

import harness
from driver import IDCANCEL, IDOK, Driver, DriverError, catalogue, ids, read_log, wait_exit, write_settings
from conftest import wait_until
from e2e_util import MAIN_CLASS, final_stores, run_batch, text_of

IDC_REDIAL_COUNTDOWN, IDC_REDIAL_ATTEMPTS = ids.IDC_REDIAL_COUNTDOWN, ids.IDC_REDIAL_ATTEMPTS
IDC_DIAL_STATE, IDC_STATUS_LINE = ids.IDC_DIAL_STATE, ids.IDC_STATUS_LINE
DIAL_PASSWORD = "Dial-Pw-7731"


# The program folder holds the dial-up simulator.
pytestmark = pytest.mark.program(with_dialup_sim=True)


class Sim:
    def __init__(self, tmp_path, script):
        self.script = str(tmp_path / "ras_script.txt")
        self.record = str(tmp_path / "ras_record.txt")
        with open(self.script, "w") as f:
            f.write(script)

    def env(self):
        return {"VARNEL_RAS_SCRIPT": harness.win_path(self.script),
                "VARNEL_RAS_RECORD": harness.win_path(self.record)}

    def lines(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record, errors="replace") as f:
            return [l.rstrip("\r\n") for l in f]

    def calls(self, prefix):
        return [l for l in self.lines() if l.startswith(prefix)]


def countdown_reaches(d, countdown, seconds, timeout=90):
    """Waits until the countdown shows `seconds`; False once it has closed first."""
    want = text_of("IDS_REDIAL_COUNTDOWN", seconds)

    def done():
        try:
            return not d.exists(countdown) or d.text(countdown, IDC_REDIAL_COUNTDOWN) == want
        except DriverError:     # closed between the two questions
            return True
    wait_until(done, timeout)
    return d.exists(countdown)


def dial_settings(wine, ftp, **keys):
    write_settings(wine, ftp.host, Log=1, Debug=1, Ras=1, RasConnection="Office",
                   RasUser="dialer", RasPassword=DIAL_PASSWORD, **keys)


def upload(tmp_path, name="a.txt"):
    p = tmp_path / name
    p.write_bytes(b"dial-up payload\r\n" * 50)
    return harness.win_path(str(p))


def stored(ftp):
    return final_stores(ftp.commands())


@pytest.mark.parametrize("auto_disconnect, switches", [
    (1, []),
    # Unattended: nobody to ask whether to hang up, so the line is not left
    # up (a Yes/No box here would hold the run until its timeout).
    (0, ["-Q"]),
], ids=["auto-disconnect", "unattended"])
def test_batch_run_dials_sends_and_hangs_up(wine, program, ftp, tmp_path, auto_disconnect,
                                            switches):
    exe, directory = program
    dial_settings(wine, ftp, AutoDisconnect=auto_disconnect)
    sim = Sim(tmp_path, "dial 0\ndial 5\ndial 0x2000\n")
    r = wine.run(exe, switches + ["-S", upload(tmp_path)], timeout=180,
                 dll_overrides="rasapi32=n", extra_env=sim.env())
    assert r.returncode == 1, read_log(directory)
    assert "a.txt" in stored(ftp)
    dials = sim.calls("RasDialA")
    assert len(dials) == 1, sim.lines()
    assert "entry=Office user=dialer password=given domain= " in dials[0]
    assert "dwSize=1052" in dials[0] and "notifierType=0" in dials[0]
    assert sim.calls("RasHangUpA") == ["RasHangUpA handle=0x1001 -> 0"]
    # The line came up before the login and went down after the transfer.
    log = read_log(directory)
    for state in ("IDS_DIAL_OPEN_PORT", "IDS_DIAL_AUTHENTICATE", "IDS_DIAL_CONNECTED"):
        assert catalogue(state) in log, log
    assert catalogue("IDS_DIALING").replace("%s", "Office") in log
    assert catalogue("IDS_HANGING_UP").replace("%s", "Office") in log
    # The dial-up password is never written anywhere.
    assert DIAL_PASSWORD not in log
    assert all(DIAL_PASSWORD not in l for l in sim.lines())


def test_active_line_is_used_without_dialling(wine, program, ftp, tmp_path):
    exe, directory = program
    dial_settings(wine, ftp, AutoDisconnect=1)
    sim = Sim(tmp_path, "active Office\ndial 0x2000\n")
    r = wine.run(exe, ["-S", upload(tmp_path)], timeout=180, dll_overrides="rasapi32=n",
                 extra_env=sim.env())
    assert r.returncode == 1, read_log(directory)
    assert "a.txt" in stored(ftp)
    assert sim.calls("RasDialA") == []
    assert sim.calls("RasHangUpA") == []   # not dialled here: not hung up here
    assert catalogue("IDS_ALREADY_CONNECTED").replace("%s", "Office") in read_log(directory)


def test_failed_dial_is_followed_by_the_countdown_and_a_redial(wine, program, ftp, tmp_path):
    exe, directory = program
    dial_settings(wine, ftp, AutoDisconnect=1)
    sim = Sim(tmp_path, "errortext 678 There is no answer.\ndialfail 678\nnext\n"
                        "dial 0\ndial 0x2000\n")
    with Driver(wine) as d:
        proc = wine.start(exe, ["-S", upload(tmp_path)], dll_overrides="rasapi32=n",
                          extra_env=sim.env())
        countdown = d.find_dialog_with_control(IDC_REDIAL_COUNTDOWN, timeout=90)
        assert countdown, "no redial countdown after the failed dial"
        assert d.text(countdown, IDC_REDIAL_ATTEMPTS) == \
            catalogue("IDS_REDIAL_ATTEMPTS").replace("%d", "1")
        d.click(countdown, IDOK)
        code = wait_exit(proc, 120)
    log = read_log(directory)
    assert code == 1, log
    assert "a.txt" in stored(ftp)
    assert "There is no answer." in log
    assert len(sim.calls("RasDialA")) == 2, sim.lines()
    assert sim.calls("RasHangUpA") == ["RasHangUpA handle=0x1002 -> 0"]


@pytest.mark.parametrize("where", ["dial dialog", "status window"])
def test_cancel_during_the_dial_ends_the_connect(wine, program, ftp, tmp_path, where):
    """The user's Cancel while the line is being dialled: the dial is hung up,
    no countdown and no further dial follow, and the run fails."""
    exe, directory = program
    dial_settings(wine, ftp, AutoDisconnect=1)
    # The first dial hangs after opening the port; a second would connect.
    sim = Sim(tmp_path, "dial 0\nnext\ndial 0x2000\n")
    seen = {"cancelled": False, "countdown": False}

    def watch(d):
        if d.find_dialog_with_control(IDC_REDIAL_COUNTDOWN, timeout=0):
            seen["countdown"] = True
        if seen["cancelled"]:
            return
        dial = d.find_dialog_with_control(IDC_DIAL_STATE, timeout=0)
        if dial and d.text(dial, IDC_DIAL_STATE) == catalogue("IDS_DIAL_OPEN_PORT"):
            target = dial if where == "dial dialog" else \
                d.find_dialog_with_control(IDC_STATUS_LINE, timeout=0)
            d.click(target, IDCANCEL)
            seen["cancelled"] = True

    out = run_batch(wine, exe, ["-S", upload(tmp_path)], directory, dll_overrides="rasapi32=n",
                    extra_env=sim.env(), watch=watch)
    assert seen["cancelled"], "the dial dialog never showed its first state"
    assert out.exit_code == "failed-run", (out.exit_code, out.boxes, out.log)
    assert not seen["countdown"]
    assert len(sim.calls("RasDialA")) == 1, sim.lines()
    assert sim.calls("RasHangUpA") == ["RasHangUpA handle=0x1001 -> 0"]
    assert catalogue("IDS_CANCELLED") in out.log
    assert stored(ftp) == [] and not any(c["cmd"] == "USER" for c in ftp.commands())


def test_cancel_in_the_status_window_ends_the_countdown_and_the_next_connect_counts(
        wine, program, ftp, tmp_path):
    """Cancel in the status window while the countdown is up gives up: no
    further dial, the run fails. The flag is not left behind: a later connect
    from the menu gets a countdown that runs, and its OK redials."""
    exe, directory = program
    dial_settings(wine, ftp, AutoDisconnect=1)
    sim = Sim(tmp_path, "dialfail 678\nnext\ndialfail 678\nnext\ndial 0\ndial 0x2000\n")
    with Driver(wine) as d:
        proc = wine.start(exe, ["-S", upload(tmp_path)], dll_overrides="rasapi32=n",
                          extra_env=sim.env())
        try:
            countdown = d.find_dialog_with_control(IDC_REDIAL_COUNTDOWN, timeout=90)
            assert countdown, "no redial countdown after the failed dial"
            status = d.find_dialog_with_control(IDC_STATUS_LINE, timeout=10)
            assert status and d.enabled(status, IDCANCEL)
            d.click(status, IDCANCEL)
            assert d.wait_gone(countdown, timeout=30), "the countdown stayed after Cancel"
            main = d.wait_window(MAIN_CLASS, timeout=30)
            assert main and d.wait_visible(main, timeout=60), "the failed run did not show its window"
            assert wait_exit(proc, 0) is None, "a failed run must keep the program open"
            assert len(sim.calls("RasDialA")) == 1, sim.lines()

            d.command(main, ids.CMD_CONNECT)
            countdown = d.find_dialog_with_control(IDC_REDIAL_COUNTDOWN, timeout=60)
            assert countdown, "no countdown after the second failed dial"
            # Counting as it should: three ticks on, and still up.
            assert countdown_reaches(d, countdown, 57), "the countdown did not keep counting"
            assert len(sim.calls("RasDialA")) == 2, sim.lines()
            d.click(countdown, IDOK)
            # The redial brings the line up and the menu's connect logs in.
            assert wait_until(lambda: any(c["cmd"] == "PASS" for c in ftp.commands())), sim.lines()
            assert wait_until(lambda: d.find_dialog_with_control(IDC_STATUS_LINE, timeout=0) is None), \
                "the status window stayed after the connect"
            d.command(main, ids.CMD_EXIT)
            code = wait_exit(proc, 60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    assert code == 0
    assert len(sim.calls("RasDialA")) == 3, sim.lines()
    assert sim.calls("RasHangUpA") == ["RasHangUpA handle=0x1003 -> 0"]

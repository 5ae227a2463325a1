"""The FTP password and the dial-up password never show: not in the log file,
not in a message box, not in the status window or the dial dialog while they
are open, whether the run succeeds or fails and wherever the password came
from (-P or jobcomm.ini). The transcript itself is checked in process
(tests/win/secrets_test.cpp)."""
import pytest

import harness
from driver import IDCANCEL, catalogue, ids, write_settings
from e2e_util import IDC_STATUS_LINE, install, make_file, run_batch, stored

FTP_PASSWORD = "Kx9-PassW0rd"
DIAL_PASSWORD = "Dq4-DialW0rd"
IDC_DIAL_STATE, IDC_REDIAL_COUNTDOWN = ids.IDC_DIAL_STATE, ids.IDC_REDIAL_COUNTDOWN


def pieces(secret, n=5):
    return {secret[i:i + n] for i in range(len(secret) - n + 1)}


def assert_hidden(secret, texts, where):
    for text in texts:
        for piece in pieces(secret):
            assert piece not in text, "%s holds %r: %r" % (where, piece, text[:300])


class Watcher:
    """Reads every child text of the status window and the dial dialogs
    while they are open; gives up at the redial countdown when told to.
    The texts can be read only while the program's thread serves messages
    (not inside a blocking FTP call): whatever could be read is kept."""

    def __init__(self, give_up=False):
        self.texts = []
        self.seen = set()
        self.give_up = give_up
        self.countdowns = 0

    def __call__(self, d):
        for control in (IDC_STATUS_LINE, IDC_DIAL_STATE):
            w = d.find_dialog_with_control(control, timeout=0)
            if w:
                self.seen.add(control)
                try:
                    self.texts.append(d.text(w))
                    self.texts.extend(c.text for c in d.children(w))
                except Exception:
                    pass          # closed while being read
        w = d.find_dialog_with_control(IDC_REDIAL_COUNTDOWN, timeout=0)
        if w and self.give_up:
            self.countdowns += 1
            d.click(w, IDCANCEL)


@pytest.fixture
def server(ftp):
    """The test server with an account whose password is distinctive."""
    ftp.stop()
    ftp.users = {"tester": {"password": FTP_PASSWORD, "home": "."}}
    ftp.start()
    return ftp


# how the password is given, whether it is right, the fault, success expected
CASES = {
    "switch_success": ("switch", True, {}, True),
    "ini_success": ("ini", True, {}, True),
    "switch_wrong_password": ("switch", False, {}, False),
    "ini_wrong_password": ("ini", False, {}, False),
    "switch_stor_refused": ("switch", True,
                            {"refuse": [{"cmd": "STOR", "arg": "a.txt", "reply": "553 No."}]}, False),
    "ini_cd_refused": ("ini", True, {"refuse": [{"cmd": "CWD", "reply": "550 No."}]}, False),
}


@pytest.mark.parametrize("case", sorted(CASES))
def test_ftp_password_is_shown_nowhere(wine, program, server, tmp_path, case):
    source, right, faults, succeeds = CASES[case]
    exe, directory = program
    password = FTP_PASSWORD if right else FTP_PASSWORD[::-1]
    # With -P the settings hold another password that the switch replaces.
    write_settings(wine, server.host, password=password if source == "ini" else "Ini-Other-Pw",
                   Log=1, Debug=1)
    args = (["-P" + password] if source == "switch" else []) + \
        ["-S", harness.win_path(make_file(tmp_path, "a.txt", b"x" * 5000))]
    # Slow commands keep the status window open long enough to be read.
    server.set_faults(dict(faults, delay=[{"cmd": "*", "seconds": 0.3}]))
    watch = Watcher()
    out = run_batch(wine, exe, args, directory, watch=watch)
    if succeeds:
        assert out.exit_code == 1, (out.exit_code, out.boxes)
        assert stored(server).count("a.txt") == 1
    else:
        assert out.exit_code == "failed-run", (out.exit_code, out.boxes)
        assert out.boxes
    assert out.log
    assert IDC_STATUS_LINE in watch.seen, "the status window was never seen"
    if not succeeds:
        assert out.status_lines, "the status line was not read while the box was up"
    if source == "switch":
        echo = catalogue("IDS_COMMAND_RUN").replace("%s", "")
        echoed = [l for l in out.log.splitlines() if echo in l]
        assert echoed and "-P***** -S" in echoed[0], out.log
    for secret in (password, "Ini-Other-Pw"):
        assert_hidden(secret, [out.log], "the log file")
        assert_hidden(secret, out.box_texts() + [c for c, _ in out.boxes], "a message box")
        assert_hidden(secret, out.status_lines + watch.texts, "the status window")


# ------------------------------------------------------------------ dial-up
class Sim:
    def __init__(self, tmp_path, script):
        self.script = tmp_path / "ras_script.txt"
        self.record = tmp_path / "ras_record.txt"
        self.script.write_text(script)

    def env(self):
        return {"VARNEL_RAS_SCRIPT": harness.win_path(str(self.script)),
                "VARNEL_RAS_RECORD": harness.win_path(str(self.record))}

    def text(self):
        return self.record.read_text(errors="replace") if self.record.exists() else ""


# script of the simulated service, whether the user gives up at the
# countdown, whether the run succeeds
DIAL_CASES = {
    # Slow dial states, so that the dial dialog can be read while it is up.
    "dialled_and_hung_up": ("dial 0 1500\ndial 5 1500\ndial 0x2000 1500\n", False, True),
    "dial_error_then_give_up": ("errortext 691 Access denied because the user name or password "
                                "is not valid.\ndial 0 1500\ndial 5 1500 691\n", True, False),
    "dial_cannot_start": ("dialfail 691\n", True, False),
}


@pytest.mark.parametrize("case", sorted(DIAL_CASES))
def test_dial_up_password_is_shown_nowhere(wine, tmp_path, ftp, case):
    script, give_up, succeeds = DIAL_CASES[case]
    exe, directory = install(tmp_path, with_dialup_sim=True)
    write_settings(wine, ftp.host, Log=1, Debug=1, Ras=1, RasConnection="Office",
                   RasUser="dialer", RasPassword=DIAL_PASSWORD, AutoDisconnect=1)
    sim = Sim(tmp_path, script)
    watch = Watcher(give_up=give_up)
    out = run_batch(wine, exe, ["-S", harness.win_path(make_file(tmp_path, "a.txt"))], directory,
                    dll_overrides="rasapi32=n", extra_env=sim.env(), watch=watch)
    assert "RasDialA" in sim.text(), "the simulated service was not used"
    assert "password=given" in sim.text(), "the dial-up password was not handed over"
    if succeeds:
        assert out.exit_code == 1, (out.exit_code, out.boxes, out.log)
        assert "RasHangUpA" in sim.text()
    else:
        assert out.exit_code == "failed-run", (out.exit_code, out.boxes)
        assert watch.countdowns >= 1, "no redial countdown"
        assert stored(ftp) == []
    assert out.log
    assert IDC_STATUS_LINE in watch.seen, "the status window was never seen"
    if case != "dial_cannot_start":
        # The dial dialog runs its own message loop: its texts can be read.
        assert IDC_DIAL_STATE in watch.seen, "the dial dialog was never seen"
        assert catalogue("IDS_DIAL_CAPTION") % "Office" in watch.texts, "the dial dialog was never read"
    assert_hidden(DIAL_PASSWORD, [out.log], "the log file")
    assert_hidden(DIAL_PASSWORD, out.box_texts(), "a message box")
    assert_hidden(DIAL_PASSWORD, out.status_lines + watch.texts, "the status or dial window")
    assert_hidden(DIAL_PASSWORD, [sim.text()], "the simulated service's record")

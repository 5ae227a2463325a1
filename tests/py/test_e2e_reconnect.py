"""Runs whose connection is cut, and reconnect: with FtpRetries the run waits
(5 s, 10 s, 20 s: the program's own waits, not shortened for the tests; the
cases run side by side in the test workers instead), connects again, goes
back into the same job directory and goes on from the cut file. The
hang-up sweep cuts the control connection at every command position of a
send, a list of three and a receive, and the data connection in the middle
of each file; every run must end with exit 1 and one job directory holding
every file byte for byte, the counter taken once. With FtpRetries 0 the
first cut fails the run, as without reconnecting."""
import os
import re

import pytest

import harness
from conftest import wait_until
from driver import catalogue, write_settings
from e2e_util import assert_failed_cleanly, lock_left, make_file, prefix_of, run_batch, text_of

JOB_DIR = re.compile(r"\d{8}\.[0-9a-f]{3}")
SIZE = 300 * 1024
# Longest a run with cuts may take: three waits (5 + 10 + 20 s) and its work.
RUN_TIMEOUT = 150


def content(seed, size=SIZE):
    """Bytes no two files share, so that a file sent in pieces shows any seam."""
    block = bytes((seed * 31 + i * 7) % 251 for i in range(4096))
    return (block * (size // len(block) + 1))[:size]


class Scenario:
    """The batch words of one kind of run and what the run must leave."""

    def __init__(self, name, tmp_path, ftp, wine, **settings):
        self.name = name
        self.ftp = ftp
        self.files = {}
        self.settings = dict(Log=1, Debug=1, Timeout=10, FtpLock=0)
        if name == "receive":
            self.settings["Queue"] = 0
            data = content(9)
            with open(ftp.path("r.bin"), "wb") as f:
                f.write(data)
            (tmp_path / "in").mkdir()
            self.local = tmp_path / "in" / "r.bin"
            # An earlier local file, replaced only by the whole one.
            self.local.write_bytes(b"old")
            self.files["r.bin"] = data
            self.words = ["-R", harness.win_path(str(self.local))]
        elif name == "send":
            self.files["a.bin"] = content(1)
            self.words = ["-S", harness.win_path(make_file(tmp_path, "a.bin", self.files["a.bin"]))]
        else:
            lines = []
            for i, base in enumerate(("l1.bin", "l2.bin", "l3.bin")):
                self.files[base] = content(i + 2, SIZE // 3)
                lines.append(harness.win_path(make_file(tmp_path, base, self.files[base])))
            listing = tmp_path / "out" / "job.lst"
            listing.write_text("\r\n".join(lines) + "\r\n")
            self.words = [harness.win_path(str(listing))]
        self.settings.update(settings)
        write_settings(wine, ftp.host, **self.settings)

    def assert_whole(self, out):
        """Exit 1 with no box on the way (a cut a retry follows shows none);
        the files whole, in one job directory (the receive: the local file),
        nothing left under a temporary name, no lock left; the counter
        advanced once, also for a cut while it was being taken, and it
        names the job directory's number."""
        assert out.exit_code == 1, "exit %r; boxes %r\n%s" % (out.exit_code, out.boxes, out.log[-3000:])
        assert out.boxes == [], out.boxes
        tree = self.ftp.tree()
        assert not [p for p in tree if p.endswith(".part")], tree
        assert lock_left(self.ftp) == [], tree
        if self.name == "receive":
            assert self.local.read_bytes() == self.files["r.bin"]
            assert [p.name for p in self.local.parent.iterdir()] == ["r.bin"], "no local part left"
            return
        jobs = sorted({p.split("/")[0] for p in tree if JOB_DIR.fullmatch(p.split("/")[0])})
        assert len(jobs) == 1, "one job directory: %r" % tree
        held = sorted(os.path.basename(p) for p in tree if p.startswith(jobs[0] + "/") and not p.endswith("/"))
        assert held == sorted(self.files), tree
        assert [p for p in tree if p.startswith("latest.num.")] == [], "no counter upload left: %r" % tree
        for base, data in self.files.items():
            with open(self.ftp.path(jobs[0], base), "rb") as f:
                assert f.read() == data, "%s is not byte for byte the local file" % base
        with open(self.ftp.path("latest.num")) as f:
            counter = f.read()
        assert counter == jobs[0].split(".")[0], "the counter names the job's number: %r %r" % (counter, jobs)
        assert counter == "00000001", "the counter is advanced once"

    def positions(self):
        """The commands of the server's log, in order (after a clean run)."""
        return [c["cmd"] for c in self.ftp.commands() if c["cmd"] not in ("DATA", "STRAY")]


def run(wine, program, scenario):
    exe, directory = program
    return run_batch(wine, exe, scenario.words, directory, timeout=RUN_TIMEOUT, expect_failure=False)


def retries(out):
    """The reconnection lines of the run's log."""
    return [line for line in out.log.splitlines() if prefix_of("IDS_RETRY_WAIT") in line]


# The number of commands of each kind of run, uncut: the sweep cuts at each
# position (a guard test below fails when a run's commands change).
POSITIONS = {"send": 23, "list": 33, "receive": 9}


@pytest.mark.parametrize("name", sorted(POSITIONS))
def test_uncut_runs_fit_the_sweep(wine, program, ftp, tmp_path, name):
    scenario = Scenario(name, tmp_path, ftp, wine)
    out = run(wine, program, scenario)
    scenario.assert_whole(out)
    assert retries(out) == []
    commands = scenario.positions()
    assert len(commands) == POSITIONS[name], "the sweep's positions are not the run's: %r" % commands


SWEEP = [(name, position) for name in sorted(POSITIONS) for position in range(1, POSITIONS[name] + 1)]


@pytest.mark.parametrize("name,position", SWEEP, ids=["%s-%d" % c for c in SWEEP])
def test_control_cut_at_every_position_keeps_the_job_whole(wine, program, ftp, tmp_path, name, position):
    scenario = Scenario(name, tmp_path, ftp, wine, FtpRetries=3)
    ftp.set_faults({"cut_at": [{"position": position}]})
    out = run(wine, program, scenario)
    cut = [c for c in ftp.commands() if c.get("reply") == "CUT"]
    scenario.assert_whole(out)
    assert len(cut) == 1, cut
    if cut[0]["cmd"] == "QUIT":
        # The goodbye of a finished run: nothing to go on with.
        assert retries(out) == []
        return
    assert len(retries(out)) == 1, retries(out)
    assert "(attempt 1 of 3)" in retries(out)[0]
    assert "reconnecting in 5 seconds" in retries(out)[0]


DATA_CUTS = {"send": ("STOR", 2), "receive": ("RETR", 1),
             "list-1": ("STOR", 2), "list-2": ("STOR", 3), "list-3": ("STOR", 4)}


@pytest.mark.parametrize("case", sorted(DATA_CUTS))
def test_data_cut_resumes_the_file(wine, program, ftp, tmp_path, case):
    """The data connection cut in the middle of a file: it goes on at the
    size the server holds (the counter is the first STOR of a queue run)."""
    cmd, nth = DATA_CUTS[case]
    scenario = Scenario(case.split("-")[0], tmp_path, ftp, wine, FtpRetries=3)
    ftp.set_faults({"cut_data_nth": [{"cmd": cmd, "nth": nth, "after": 70000, "reply": "hangup"}]})
    out = run(wine, program, scenario)
    scenario.assert_whole(out)
    assert len(retries(out)) == 1, retries(out)
    resumed = prefix_of("IDS_RESUME_SEND" if cmd == "STOR" else "IDS_RESUME_RECEIVE")
    assert resumed in out.log, out.log[-3000:]
    rests = [c for c in ftp.commands() if c["cmd"] == "REST"]
    assert len(rests) == 1 and int(rests[0]["arg"]) > 0, rests
    # The file's line counts the whole file, not the piece after the cut.
    moved = prefix_of("IDS_SENT_INFO" if cmd == "STOR" else "IDS_RECEIVED_INFO")
    for base, data in scenario.files.items():
        assert "%s%s: %d bytes in " % (moved, base, len(data)) in out.log, out.log[-3000:]


def test_cut_twice_in_one_file_and_once_in_the_next(wine, program, ftp, tmp_path):
    scenario = Scenario("list", tmp_path, ftp, wine, FtpRetries=3)
    ftp.set_faults({"cut_data_nth": [{"cmd": "STOR", "nth": 2, "after": 30000, "reply": "hangup"},
                                     {"cmd": "STOR", "nth": 3, "after": 30000, "reply": "hangup"},
                                     {"cmd": "STOR", "nth": 5, "after": 10000, "reply": "hangup"}]})
    out = run(wine, program, scenario)
    scenario.assert_whole(out)
    assert len(retries(out)) == 3, retries(out)


def test_cut_at_every_attempt_gives_up_naming_the_file(wine, program, ftp, tmp_path):
    """A server that closes every attempt before the file gets further: the
    attempts are used up. (A cut that lets the file grow gives the next cut
    the whole count again: that run ends whole.)"""
    scenario = Scenario("send", tmp_path, ftp, wine, FtpRetries=2)
    ftp.set_faults({"refuse": [{"cmd": "STOR", "arg": "a.bin", "reply": "421 Service not available."}]})
    exe, directory = program
    out = run_batch(wine, exe, scenario.words, directory, timeout=RUN_TIMEOUT)
    assert_failed_cleanly(out, prefix_of("IDS_TRANSFER_FAILED"))
    lines = retries(out)
    assert len(lines) == 2, lines
    assert "reconnecting in 5 seconds (attempt 1 of 2)" in lines[0]
    assert "reconnecting in 10 seconds (attempt 2 of 2)" in lines[1]
    assert prefix_of("IDS_RETRY_GAVE_UP") in out.log
    assert prefix_of("IDS_JOB_INCOMPLETE") in out.log


def test_without_retries_the_first_cut_fails_the_run(wine, program, ftp, tmp_path):
    scenario = Scenario("list", tmp_path, ftp, wine, FtpRetries=0)
    ftp.set_faults({"cut_data_nth": [{"cmd": "STOR", "nth": 3, "after": 30000, "reply": "hangup"}]})
    exe, directory = program
    out = run_batch(wine, exe, scenario.words, directory, timeout=RUN_TIMEOUT)
    assert_failed_cleanly(out, prefix_of("IDS_TRANSFER_FAILED"))
    assert retries(out) == []
    assert len({c["session"] for c in ftp.commands()}) == 1, "no second connection"
    assert prefix_of("IDS_JOB_INCOMPLETE") in out.log


def test_server_without_rest_gets_the_file_again_whole(wine, program, ftp, tmp_path):
    scenario = Scenario("send", tmp_path, ftp, wine, FtpRetries=3)
    ftp.set_faults({"feat_without": ["REST STREAM"],
                    "cut_data_nth": [{"cmd": "STOR", "nth": 2, "after": 70000, "reply": "hangup"}]})
    out = run(wine, program, scenario)
    scenario.assert_whole(out)
    assert text_of("IDS_RESUME_RESTART", "a.bin.part", catalogue("IDS_RESUME_NO_REST")) in out.log, out.log[-3000:]
    assert [c for c in ftp.commands() if c["cmd"] == "REST"] == []


def test_refused_rest_starts_the_file_over(wine, program, ftp, tmp_path):
    scenario = Scenario("send", tmp_path, ftp, wine, FtpRetries=3)
    ftp.set_faults({"refuse": [{"cmd": "REST", "reply": "554 Not here."}],
                    "cut_data_nth": [{"cmd": "STOR", "nth": 2, "after": 70000, "reply": "hangup"}]})
    out = run(wine, program, scenario)
    scenario.assert_whole(out)
    assert prefix_of("IDS_RESUME_RESTART") in out.log


def test_421_and_a_stall_are_cuts_too(wine, program, ftp, tmp_path):
    scenario = Scenario("list", tmp_path, ftp, wine, FtpRetries=3, Timeout=3)
    ftp.set_faults({"cut_at": [{"position": 20, "reply": "421 Closing down."}],
                    "stall_data": [{"cmd": "STOR", "arg": "l3.bin"}]})
    # The stall holds every send of l3.bin: it is lifted once the first
    # reconnection is under way.
    exe, directory = program

    def lift(_driver):
        if len(retries_in_log(directory)) >= 2:
            ftp.set_faults({})
    out = run_batch(wine, exe, scenario.words, directory, timeout=RUN_TIMEOUT, expect_failure=False,
                    watch=lift)
    scenario.assert_whole(out)
    assert len(retries(out)) >= 2, retries(out)


def retries_in_log(directory):
    from driver import read_log
    return [line for line in read_log(directory).splitlines() if prefix_of("IDS_RETRY_WAIT") in line]


def test_server_restarted_in_the_middle_of_a_list(wine, program, ftp, tmp_path):
    """The server process ends while the second file is on its way (held
    there by a stalled data connection) and starts again on its address."""
    scenario = Scenario("list", tmp_path, ftp, wine, FtpRetries=3)
    ftp.set_faults({"stall_data": [{"cmd": "STOR", "arg": "l2.bin", "after": 40000}]})
    exe, directory = program
    host = ftp.host
    restarted = []

    def restart(_driver):
        if restarted or not [c for c in ftp.commands() if c.get("reply") == "STALLED"]:
            return
        ftp.stop()
        ftp.set_faults({})
        ftp._address_source = lambda: host
        ftp.start()
        restarted.append(1)
    out = run_batch(wine, exe, scenario.words, directory, timeout=RUN_TIMEOUT, expect_failure=False,
                    watch=restart)
    assert restarted
    scenario.assert_whole(out)
    assert len(retries(out)) == 1, retries(out)


def test_cancel_in_the_wait_ends_the_run_at_once(wine, program, ftp, tmp_path):
    from driver import Driver, IDCANCEL, ids
    import time
    scenario = Scenario("send", tmp_path, ftp, wine, FtpRetries=3)
    ftp.set_faults({"cut_data_nth": [{"cmd": "STOR", "nth": 2, "after": 20000, "reply": "hangup"}]})
    exe, directory = program
    clicked = []

    def cancel(d):
        if clicked or not retries_in_log(directory):
            return
        status = d.find_dialog_with_control(ids.IDC_STATUS_LINE, timeout=0)
        if status:
            d.click(status, IDCANCEL)
            clicked.append(time.time())
    out = run_batch(wine, exe, scenario.words, directory, timeout=RUN_TIMEOUT, watch=cancel)
    assert clicked, "the wait was seen"
    assert_failed_cleanly(out, catalogue("IDS_CANCELLED"))
    assert out.box_times[-1] - clicked[0] < 4, "Cancel ends the 5 s wait at once"
    assert len({c["session"] for c in ftp.commands()}) == 1, "no new connection after the Cancel"


@pytest.mark.program(with_dialup_sim=True)
def test_dial_up_line_dropped_in_a_send_is_dialled_again(wine, program, ftp, tmp_path):
    """The line goes down in the middle of the send (the simulated service
    then lists no active connection): the reconnection dials it again."""
    scenario = Scenario("send", tmp_path, ftp, wine, FtpRetries=3, Ras=1, RasConnection="Office",
                        RasUser="dialer", RasPassword="dial-pw", AutoDisconnect=1)
    ftp.set_faults({"cut_data_nth": [{"cmd": "STOR", "nth": 2, "after": 70000, "reply": "hangup"}]})
    script, record = tmp_path / "ras_script.txt", tmp_path / "ras_record.txt"
    script.write_text("dial 0\ndial 5\ndial 0x2000\nnext\ndial 0\ndial 5\ndial 0x2000\n")
    env = {"VARNEL_RAS_SCRIPT": harness.win_path(str(script)), "VARNEL_RAS_RECORD": harness.win_path(str(record))}
    exe, directory = program
    out = run_batch(wine, exe, scenario.words, directory, timeout=RUN_TIMEOUT, expect_failure=False,
                    dll_overrides="rasapi32=n", extra_env=env)
    scenario.assert_whole(out)
    assert len(retries(out)) == 1, retries(out)
    calls = record.read_text(errors="replace").splitlines()
    assert len([c for c in calls if c.startswith("RasDialA")]) == 2, calls
    assert prefix_of("IDS_RESUME_SEND") in out.log


def test_locked_send_commands_fit_the_sweep(wine, program, ftp, tmp_path):
    scenario = Scenario("send", tmp_path, ftp, wine, FtpLock=1)
    out = run(wine, program, scenario)
    scenario.assert_whole(out)
    assert scenario.positions() == LOCKED_SEND, " ".join(scenario.positions())


LOCKED_SEND = ("USER PASS FEAT OPTS TYPE MKD SIZE TYPE EPSV RETR EPSV STOR TYPE SIZE RNFR RNTO TYPE EPSV RETR RMD "
               "MKD CWD MKD TYPE EPSV STOR SIZE RNFR RNTO RMD QUIT").split()
# From the counter's lock (MKD lock.lck, the 6th) on: a lock the cut left
# is found again as the run's own, the counter's and the send's.
LOCKED_CUTS = list(range(6, len(LOCKED_SEND) + 1))


@pytest.mark.parametrize("position", LOCKED_CUTS)
def test_locked_send_cut_keeps_its_lock_and_removes_it(wine, program, ftp, tmp_path, position):
    """With FtpLock: a lock the cut left on the server (the counter's, the
    send's) is this run's own after reconnecting, and is gone at the end;
    the file whole."""
    scenario = Scenario("send", tmp_path, ftp, wine, FtpRetries=3, FtpLock=1)
    ftp.set_faults({"cut_at": [{"position": position}]})
    out = run(wine, program, scenario)
    scenario.assert_whole(out)
    assert prefix_of("IDS_LOCK_NOT_REMOVED") not in out.log
    # Nobody else's lock to wait for: the one the cut left is the run's.
    for line in ("IDS_LOCK_NOT_TAKEN", "IDS_LOCK_CLEARED"):
        assert prefix_of(line) not in out.log, out.log[-3000:]
    cut = [c for c in ftp.commands() if c.get("reply") == "CUT"]
    assert len(cut) == 1 and (cut[0]["cmd"] == "QUIT" or len(retries(out)) == 1), (cut, retries(out))
    if 7 <= position <= 20:
        assert prefix_of("IDS_LOCK_OWN_AGAIN") in out.log, out.log[-3000:]


# Twice in one run, the second cut in the session the first one led to:
# the store of the second file and, in the new session, its store again or
# its rename; the job directory's creation and then its return.
TWICE = [(19, 33), (23, 34), (23, 37), (16, 24)]


@pytest.mark.parametrize("first,second", TWICE, ids=["%d-%d" % c for c in TWICE])
def test_control_cut_twice_keeps_the_job_whole(wine, program, ftp, tmp_path, first, second):
    scenario = Scenario("list", tmp_path, ftp, wine, FtpRetries=3)
    ftp.set_faults({"cut_at": [{"position": first}, {"position": second}]})
    out = run(wine, program, scenario)
    scenario.assert_whole(out)
    cut = [c for c in ftp.commands() if c.get("reply") == "CUT"]
    assert len(cut) == 2 and len(retries(out)) == 2, (cut, retries(out))


# The server did the command, and the cut took its reply: the counter's
# rename (the number landed), the locks' creations and removals, the job
# directory's creation. Positions of an uncut send (LOCKED_SEND above for
# FtpLock 1). A lock whose creation went unanswered may be the run's or
# another's: it is waited for until shown left over, then cleared (about
# half a minute), never removed on a guess.
LOST_REPLIES = [(0, 15, "IDS_COUNTER_KEPT"), (0, 16, None),
                (1, 6, "IDS_LOCK_CLEARED"), (1, 16, "IDS_COUNTER_KEPT"), (1, 20, None), (1, 21, None),
                (1, 23, "IDS_LOCK_CLEARED"), (1, 30, None)]


@pytest.mark.parametrize("lock,position,said", LOST_REPLIES, ids=["lock%d-%d" % c[:2] for c in LOST_REPLIES])
def test_reply_lost_in_the_cut_keeps_the_job_whole(wine, program, ftp, tmp_path, lock, position, said):
    scenario = Scenario("send", tmp_path, ftp, wine, FtpRetries=3, FtpLock=lock)
    ftp.set_faults({"lost_reply_at": [{"position": position}]})
    out = run(wine, program, scenario)
    lost = [c for c in ftp.commands() if c.get("reply") == "REPLY_LOST"]
    assert len(lost) == 1, lost
    scenario.assert_whole(out)
    assert len(retries(out)) == 1, retries(out)
    if said:
        assert prefix_of(said) in out.log, out.log[-3000:]


# From the menu, the job directory's creation cut (the first MKD of a
# queue run without the lock): a retry that follows shows no box; only the
# failure that ends the run does, once.
MENU_CUTS = {"retried": (3, [1], 0), "given-up": (1, [1, 2], 1)}


@pytest.mark.parametrize("case", sorted(MENU_CUTS))
def test_menu_send_cut_in_the_job_directory_shows_a_box_only_at_the_end(wine, program, ftp, tmp_path, case):
    from driver import Driver, ids, read_log, wait_exit
    from e2e_util import MAIN_CLASS
    attempts, drops, boxes_expected = MENU_CUTS[case]
    exe, directory = program
    write_settings(wine, ftp.host, Log=1, Debug=1, Timeout=10, FtpLock=0, FtpRetries=attempts)
    ftp.set_faults({"drop": [{"cmd": "MKD", "nth": n} for n in drops]})
    data = content(5)
    path = make_file(tmp_path, "m.bin", data)
    boxes = []
    with Driver(wine) as d:
        proc = wine.start(exe)
        main = d.wait_window(MAIN_CLASS, timeout=60)
        assert main and d.wait_visible(main, True, timeout=60)
        # Connect and send, one command of the menu.
        d.command(main, ids.CMD_CONNECT_SEND_FILE)
        assert d.choose_file(harness.win_path(path)), "no open-file dialog"
        ended = prefix_of("IDS_SENT_INFO") if not boxes_expected else prefix_of("IDS_RETRY_GAVE_UP")

        def settled():
            box = d.msgbox(timeout=0.2)
            if box:
                boxes.append(box[2])
                d.msgbox_answer(box[0])
            return (ended in read_log(directory) and len(boxes) >= boxes_expected and
                    d.find_dialog_with_control(ids.IDC_STATUS_LINE, timeout=0) is None)
        assert wait_until(settled, RUN_TIMEOUT), (boxes, read_log(directory)[-3000:])
        late = d.msgbox(timeout=1)
        assert late is None, late
        d.command(main, ids.CMD_EXIT)
        assert wait_exit(proc, 60) == 0
    assert len(retries_in_log(directory)) == 1, read_log(directory)[-3000:]
    assert len(boxes) == boxes_expected, boxes
    if boxes_expected:
        assert boxes[0].startswith(prefix_of("IDS_TRANSFER_FAILED")), boxes
        assert catalogue("IDS_CONNECTION_LOST") in boxes[0], "the box says why: %r" % boxes
        return
    jobs = sorted({p.split("/")[0] for p in ftp.tree() if JOB_DIR.fullmatch(p.split("/")[0])})
    assert len(jobs) == 1, ftp.tree()
    with open(ftp.path(jobs[0], "m.bin"), "rb") as f:
        assert f.read() == data



# A locked send cut twice while its counter is taken: at the upload of the
# new counter, then in the next session at that upload again or at its
# rename. Whether the second reconnection still finds the lock soon enough
# to be surely its own, or waits it out as anybody's, the number is kept.
TWICE_LOCKED = [(12, 24), (12, 28)]


@pytest.mark.parametrize("first,second", TWICE_LOCKED, ids=["%d-%d" % c for c in TWICE_LOCKED])
def test_locked_send_cut_twice_in_the_counter_keeps_the_number(wine, program, ftp, tmp_path, first, second):
    scenario = Scenario("send", tmp_path, ftp, wine, FtpRetries=3, FtpLock=1)
    ftp.set_faults({"cut_at": [{"position": first}, {"position": second}]})
    out = run(wine, program, scenario)
    scenario.assert_whole(out)
    cut = [c for c in ftp.commands() if c.get("reply") == "CUT"]
    assert [c["cmd"] for c in cut] == ["STOR", "STOR" if second == 24 else "RNTO"], cut
    assert len(retries(out)) == 2, retries(out)

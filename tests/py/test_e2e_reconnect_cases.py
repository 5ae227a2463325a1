"""Reconnect cases beside the hang-up sweep: what a run sends again after a
cut (only the cut file), a connection reset rather than closed, the receive
and resume branches that start a file over, what the run says of the file
when it gives up, and a Cancel in the middle of a wait."""
import collections
import os
import re
import time

import pytest

from driver import IDCANCEL, catalogue, ids, read_log
from e2e_util import assert_failed_cleanly, prefix_of, run_batch, text_of
from test_e2e_reconnect import JOB_DIR, RUN_TIMEOUT, Scenario, retries, run

# A log line: its date and time, then the text.
LOG_LINE = re.compile(r"^\S+ (\d\d):(\d\d):(\d\d) (.*)$")


def log_texts(log):
    """The texts of the log's lines, without their date and time."""
    return [m.group(4) for m in map(LOG_LINE.match, log.splitlines()) if m]


def stores(ftp):
    """How often the server was asked to store each name (its base name)."""
    return collections.Counter(os.path.basename(c["arg"]) for c in ftp.commands() if c["cmd"] == "STOR")


def job_directory(ftp):
    jobs = sorted({p.split("/")[0] for p in ftp.tree() if JOB_DIR.fullmatch(p.split("/")[0])})
    assert len(jobs) == 1, ftp.tree()
    return jobs[0]


def size_replies(ftp, session):
    return [r["reply"] for r in ftp.replies() if r["session"] == session and r["reply"].startswith("213 ")]


def run_whole(wine, program, scenario, faults):
    """A run with these faults that ends with the job whole."""
    scenario.ftp.set_faults(faults)
    out = run(wine, program, scenario)
    scenario.assert_whole(out)
    return out


def run_to_failure(wine, program, scenario, faults, last_box="IDS_TRANSFER_FAILED", watch=None):
    """A run with these faults that fails, its last box `last_box`."""
    scenario.ftp.set_faults(faults)
    exe, directory = program
    out = run_batch(wine, exe, scenario.words, directory, timeout=RUN_TIMEOUT, watch=watch)
    assert_failed_cleanly(out, prefix_of(last_box))
    return out


# The second file of a list cut in its middle (l2.bin.part is the third
# store: the counter goes first), by a close and by a reset of either
# connection or both; the reset of the control connection alone leaves the
# data connection to end with it.
CUTS_IN_THE_SECOND = {
    "data-and-control-closed": {"cut_data_nth": [{"cmd": "STOR", "nth": 3, "after": 50000, "reply": "hangup"}]},
    "data-closed": {"cut_data_nth": [{"cmd": "STOR", "nth": 3, "after": 50000}]},
    "data-reset": {"reset_data_nth": [{"cmd": "STOR", "nth": 3, "after": 50000, "what": "data"}]},
    "control-reset": {"reset_data_nth": [{"cmd": "STOR", "nth": 3, "after": 50000, "what": "control"}]},
    "both-reset": {"reset_data_nth": [{"cmd": "STOR", "nth": 3, "after": 50000, "what": "both"}]},
}


@pytest.mark.parametrize("cut", sorted(CUTS_IN_THE_SECOND))
def test_files_already_confirmed_are_not_sent_again(wine, program, ftp, tmp_path, cut):
    scenario = Scenario("list", tmp_path, ftp, wine, FtpRetries=3)
    out = run_whole(wine, program, scenario, CUTS_IN_THE_SECOND[cut])
    assert len(retries(out)) == 1, retries(out)
    held = stores(ftp)
    assert (held["l1.bin.part"], held["l2.bin.part"], held["l3.bin.part"]) == (1, 2, 1), held
    job = job_directory(ftp)
    assert text_of("IDS_RETRY_BACK_IN_JOB", job) in log_texts(out.log)
    # The cut file goes on at the size the server gave for it just before.
    rests = [c for c in ftp.commands() if c["cmd"] == "REST"]
    assert len(rests) == 1, rests
    offset = rests[0]["arg"]
    assert int(offset) > 0
    assert "213 %s" % offset in size_replies(ftp, rests[0]["session"])
    assert text_of("IDS_RESUME_SEND", "l2.bin.part", offset, str(len(scenario.files["l2.bin"]))) in log_texts(out.log)


def test_control_reset_between_commands_is_retried(wine, program, ftp, tmp_path):
    """A reset instead of the answer to the rename of the second file, whole
    on the server by then: it is renamed after reconnecting, and the others
    are not sent again."""
    scenario = Scenario("list", tmp_path, ftp, wine, FtpRetries=3)
    out = run_whole(wine, program, scenario, {"reset_nth": [{"cmd": "RNFR", "arg": "l2.bin.part", "nth": 1}]})
    assert [c["cmd"] for c in ftp.commands() if c.get("reply") == "RESET"] == ["RNFR"]
    assert len(retries(out)) == 1, retries(out)
    held = stores(ftp)
    assert (held["l1.bin.part"], held["l3.bin.part"]) == (1, 1), held


@pytest.mark.parametrize("what", ["data", "control"])
def test_receive_reset_in_the_middle_goes_on_where_it_was(wine, program, ftp, tmp_path, what):
    scenario = Scenario("receive", tmp_path, ftp, wine, FtpRetries=3)
    out = run_whole(wine, program, scenario,
                    {"reset_data_nth": [{"cmd": "RETR", "nth": 1, "after": 70000, "what": what}]})
    assert [c["reply"] for c in ftp.commands() if c["cmd"] == "DATA"] == ["RESET " + what]
    assert len(retries(out)) == 1, retries(out)
    rests = [c for c in ftp.commands() if c["cmd"] == "REST"]
    assert len(rests) == 1 and int(rests[0]["arg"]) > 0, rests
    size = str(len(scenario.files["r.bin"]))
    assert text_of("IDS_RESUME_RECEIVE", "r.bin", rests[0]["arg"], size) in log_texts(out.log), out.log[-3000:]


def test_receive_that_gives_up_keeps_the_earlier_file(wine, program, ftp, tmp_path):
    """Cut in the middle, then cut at the next RETR before a byte came: the
    attempt without progress was the last one."""
    scenario = Scenario("receive", tmp_path, ftp, wine, FtpRetries=1)
    out = run_to_failure(wine, program, scenario,
                         {"cut_data_nth": [{"cmd": "RETR", "nth": 1, "after": 70000, "reply": "hangup"}],
                          "drop": [{"cmd": "RETR", "nth": 2}]})
    assert len(retries(out)) == 1, retries(out)
    assert prefix_of("IDS_RETRY_GAVE_UP") in out.log
    assert [c["cmd"] for c in ftp.commands() if c.get("reply") == "DROPPED"] == ["RETR"]
    assert scenario.local.read_bytes() == b"old"
    assert [p.name for p in scenario.local.parent.iterdir()] == ["r.bin"], "no temporary file left"


def test_receive_whose_rest_is_refused_starts_over(wine, program, ftp, tmp_path):
    scenario = Scenario("receive", tmp_path, ftp, wine, FtpRetries=3)
    out = run_whole(wine, program, scenario,
                    {"refuse": [{"cmd": "REST", "reply": "554 Not here."}],
                     "cut_data_nth": [{"cmd": "RETR", "nth": 1, "after": 70000, "reply": "hangup"}]})
    refused = text_of("IDS_RESUME_REFUSED", "554 Not here.")
    assert text_of("IDS_RESUME_RESTART", "r.bin", refused) in log_texts(out.log), out.log[-3000:]
    assert [c["reply"] for c in ftp.commands() if c["cmd"] == "REST"] == ["554 Not here."]
    # The refused REST kept its RETR from going; the next RETR is from the start.
    assert [c["cmd"] for c in ftp.commands() if c["cmd"] == "RETR"] == ["RETR", "RETR"]


def test_server_holding_more_than_the_file_gets_it_from_the_start(wine, program, ftp, tmp_path):
    """After the cut the server says it holds more of the part than the
    whole file: the resume is no resume, the file goes again whole."""
    scenario = Scenario("send", tmp_path, ftp, wine, FtpRetries=3)
    total = len(scenario.files["a.bin"])
    more = {"cmd": "SIZE", "arg": "a.bin.part", "reply": "213 %d" % (total + 1000), "times": 1}
    out = run_whole(wine, program, scenario,
                    {"cut_data_nth": [{"cmd": "STOR", "nth": 2, "after": 70000, "reply": "hangup"}],
                     "refuse": [more]})
    larger = text_of("IDS_RESUME_LARGER", str(total + 1000), str(total))
    assert text_of("IDS_RESUME_RESTART", "a.bin.part", larger) in log_texts(out.log), out.log[-3000:]
    assert [c for c in ftp.commands() if c["cmd"] == "REST"] == []
    assert stores(ftp)["a.bin.part"] == 2


def gave_up(out):
    """The lines from the give-up on: they say what became of the file."""
    texts = log_texts(out.log)
    first = [i for i, t in enumerate(texts) if prefix_of("IDS_RETRY_GAVE_UP") in t]
    assert len(first) == 1, out.log[-3000:]
    return texts[first[0]:]


# A send given up on, and what the run then says of its file: the faults,
# the settings beside FtpRetries 1, the line's text and the name it says.
# The counter is the first store of a queue run, a.bin.part the second.
UP_AT_THE_END = {"cut_data_nth": [{"cmd": "STOR", "nth": 2, "after": 70000}],
                 "refuse_from": [{"cmd": "STOR", "nth": 3, "reply": "425 No data connection."}]}
GIVE_UPS = {
    # The line went down mid-file and then at each store: no attempt is left
    # to ask, so the line says what the server said at its last look, and
    # the part is left there.
    "line-down": ({"cut_data_nth": [{"cmd": "STOR", "nth": 2, "after": 70000, "reply": "hangup"}],
                   "drop": [{"cmd": "STOR", "nth": 3}, {"cmd": "STOR", "nth": 4}]},
                  {}, "IDS_RETRY_HELD_LAST", "a.bin.part"),
    # The data connection cut with the control connection up (426), then
    # every store refused for want of a data connection: the server is
    # asked at the end, and the part it held is removed.
    "connection-up": (UP_AT_THE_END, {}, "IDS_RETRY_HELD_REMOVED", "a.bin.part"),
    # The same, stored under the file's own name: that stays.
    "connection-up-own-name": (UP_AT_THE_END, {"FtpTempNames": 0}, "IDS_RETRY_HOLDS", "a.bin"),
}


@pytest.mark.parametrize("case", sorted(GIVE_UPS))
def test_send_given_up_says_what_the_server_holds_of_the_file(wine, program, ftp, tmp_path, case):
    faults, settings, said, name = GIVE_UPS[case]
    scenario = Scenario("send", tmp_path, ftp, wine, FtpRetries=1, **settings)
    total = str(len(scenario.files["a.bin"]))
    out = run_to_failure(wine, program, scenario, faults)
    # A cut with progress gives the next one its attempt again: two waits.
    assert len(retries(out)) == 2, retries(out)
    last_session = max(c["session"] for c in ftp.commands())
    answers = size_replies(ftp, last_session)
    held = answers[0].split()[1]
    assert int(held) > 0 and answers == ["213 " + held] * len(answers), answers
    lines = gave_up(out)
    assert text_of(said, held, total, name) in lines, lines
    job = job_directory(ftp) + "/"
    left = [p for p in ftp.tree() if p.startswith(job) and p != job]
    if said == "IDS_RETRY_HELD_REMOVED":
        assert left == [] and len(answers) == 2, (left, answers)
        assert [c["cmd"] for c in ftp.commands() if c["session"] == last_session][-2:] == ["DELE", "QUIT"]
    else:
        assert [os.path.getsize(ftp.path(p)) for p in left] == [int(held)], left
        assert os.path.basename(left[0]) == name
    if said == "IDS_RETRY_HELD_LAST":
        assert text_of("IDS_TEMP_LEFT", name, catalogue("IDS_CONNECTION_LOST")) in lines, lines


def test_send_given_up_before_the_server_was_asked_says_it_is_not_known(wine, program, ftp, tmp_path):
    """Cut mid-file, and the server turns the new connection away: nothing
    ever said what it holds of the part."""
    scenario = Scenario("send", tmp_path, ftp, wine, FtpRetries=1)
    out = run_to_failure(wine, program, scenario,
                         {"cut_data_nth": [{"cmd": "STOR", "nth": 2, "after": 70000, "reply": "hangup"}],
                          "greeting_from": {"session": 2, "bytes": "421 Too busy.\r\n", "then": "hangup"}})
    assert len(ftp.sessions()) == 2, ftp.sessions()
    assert [c for c in ftp.commands() if c["cmd"] == "SIZE" and "a.bin" in c["arg"]] == []
    lines = gave_up(out)
    assert text_of("IDS_RETRY_HOLDS_UNKNOWN", "a.bin.part", str(len(scenario.files["a.bin"]))) in lines, lines
    assert text_of("IDS_TEMP_LEFT", "a.bin.part", catalogue("IDS_CONNECTION_LOST")) in lines, lines


def test_send_given_up_before_any_store_says_nothing_was_stored(wine, program, ftp, tmp_path):
    scenario = Scenario("send", tmp_path, ftp, wine, FtpRetries=1)
    out = run_to_failure(wine, program, scenario,
                         {"refuse": [{"cmd": "STOR", "arg": "a.bin", "reply": "421 Service not available."}]})
    lines = gave_up(out)
    assert text_of("IDS_RETRY_NONE_STORED", "a.bin", str(len(scenario.files["a.bin"]))) in lines, lines


class CancelAtWait:
    """A watch for run_batch: Cancel in the status window as soon as the log
    shows the run's `nth` wait before a reconnection."""

    def __init__(self, directory, nth):
        self.directory, self.nth, self.clicked = directory, nth, None

    def __call__(self, d):
        waits = [t for t in log_texts(read_log(self.directory)) if prefix_of("IDS_RETRY_WAIT") in t]
        status = None if self.clicked or len(waits) < self.nth else d.find_dialog_with_control(
            ids.IDC_STATUS_LINE, timeout=0)
        if status:
            d.click(status, IDCANCEL)
            self.clicked = time.time()


def seconds_of_day(m):
    return int(m.group(1)) * 3600 + int(m.group(2)) * 60 + int(m.group(3))


def test_cancel_in_the_longer_wait_ends_it_before_its_end(wine, program, ftp, tmp_path):
    """Cancel as soon as the second wait (10 s) begins: the log's own clock
    shows the run cancelled long before the wait would have run out, and no
    connection follows."""
    scenario = Scenario("send", tmp_path, ftp, wine, FtpRetries=3)
    refusal = "421 Service not available."
    watch = CancelAtWait(program[1], 2)
    out = run_to_failure(wine, program, scenario, {"refuse": [{"cmd": "STOR", "arg": "a.bin", "reply": refusal}]},
                         "IDS_CANCELLED", watch)
    assert watch.clicked, "the second wait was seen"
    stamped = [m for m in map(LOG_LINE.match, out.log.splitlines()) if m]
    waits = [m for m in stamped if prefix_of("IDS_RETRY_WAIT") in m.group(4)]
    assert len(waits) == 2, [m.group(4) for m in waits]
    assert waits[1].group(4) == text_of("IDS_RETRY_WAIT", refusal, 10, 2, 3)
    cancelled = [m for m in stamped if m.group(4).endswith(catalogue("IDS_CANCELLED"))]
    assert cancelled, out.log[-2000:]
    # Whole seconds on both lines: 8 at most between them means at least a
    # second before the 10 s wait was over; a Cancel seen only at its end
    # would be 9 or more.
    apart = (seconds_of_day(cancelled[0]) - seconds_of_day(waits[1])) % 86400
    assert apart <= 8, (waits[1].group(0), cancelled[0].group(0))
    assert len({c["session"] for c in ftp.commands()}) == 2, "no new connection after the Cancel"

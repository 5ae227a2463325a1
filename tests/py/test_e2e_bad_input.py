"""Bad input end to end: over-long command lines and switch values, odd list
files, over-long and garbage settings, a locked local file, a receive into a
folder that does not exist. Each ends in a clear error box or the documented
behaviour, never a crash (exit code 5 or a hang)."""
import os
import random
import re
import subprocess

import pytest

import harness
from driver import catalogue, write_settings
from e2e_util import (assert_failed_cleanly, count, final_stores, make_file, prefix_of, run_batch,
                      stored, text_of)

# Wine builds the Windows command line from its arguments and refuses to
# start a program whose line would reach 32767 characters (the CreateProcess
# limit; "command line too long"). The longest line tested here is therefore
# 32765 characters, program path included: a 64 KiB line never reaches the
# program under Wine.
WINE_LONGEST_LINE = 32765


def windows_line_length(exe, args):
    """Length of the command line Wine builds: arguments with blanks quoted."""
    words = [harness.win_path(exe)] + list(args)
    return len(" ".join('"%s"' % w if (" " in w or "\t" in w or not w) else w for w in words))


def fill_to_longest(exe, args, filler):
    """args with the last one padded by `filler` to the longest line."""
    room = WINE_LONGEST_LINE - windows_line_length(exe, args)
    assert room > 0
    return args[:-1] + [args[-1] + filler * room]


def log_lines_bounded(log):
    """Every log line at most 1000 characters: "MM/DD HH:MM:SS " and the
    start of a report line, or a continuation line (15 blanks, then the next
    piece of a longer one), so that nothing of a long line is lost."""
    for line in log.splitlines():
        assert len(line) <= 1000, len(line)
        assert re.match(r"\d\d/\d\d \d\d:\d\d:\d\d |               ", line), line[:80]


# ------------------------------------------------------------ command line
def echo_of(log):
    """The command line as the run's echo lines give it, pieces joined."""
    first, more = prefix_of("IDS_COMMAND_RUN"), prefix_of("IDS_COMMAND_RUN_MORE")
    return "".join(l.split(more, 1)[1] if more in l else l.split(first, 1)[1]
                   for l in log.splitlines() if first in l or more in l)


def test_longest_command_line_with_a_bad_switch(wine, program, ftp):
    """The longest line Windows passes: held whole, so the bad switch at its
    end is met; the echo in the log is the whole line, password masked."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    args = fill_to_longest(exe, ["-P" + "p" * 159, "-U" + "u" * 79, "-xy"], "y")
    assert windows_line_length(exe, args) == WINE_LONGEST_LINE
    out = run_batch(wine, exe, args, directory)
    assert_failed_cleanly(out)
    command_string = args[-1]
    # The box shows as much of the words as one message holds.
    assert out.boxes[0][1] == text_of("IDS_BAD_SWITCH", command_string)[:1023]
    assert ftp.commands() == [], "nothing behind the bad switch is done"
    log_lines_bounded(out.log)
    assert echo_of(out.log) == " ".join(["-P*****"] + args[1:])
    assert "ppppp" not in out.log, "the password shows in the echo"


def test_longest_command_line_word_fails_before_anything_is_done(wine, program, ftp, tmp_path):
    """A -S word of some 32000 characters is held whole; as a file name it is
    longer than a path can be, so the run stops with its own message before
    it connects: a cut name would send another file."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    folder = harness.win_path(str(tmp_path / "out")) + "\\"
    args = fill_to_longest(exe, ["-S", folder + "f"], "f")
    out = run_batch(wine, exe, args, directory)
    assert_failed_cleanly(out, prefix_of("IDS_CMDLINE_NAME_CUT"))
    assert len(out.boxes) == 1
    assert ftp.commands() == []
    log_lines_bounded(out.log)


@pytest.mark.parametrize("switch", ["U", "P", "H"])
def test_switch_values_that_fit_their_fields_are_used_whole(wine, program, ftp, tmp_path, switch):
    """-U and -P values of exactly 79 and 159 characters log in; a -H of 79
    characters is taken whole (and names no host: the connect box)."""
    exe, directory = program
    long_user, long_password = "U" * 79, "P" * 159
    if switch == "U":
        ftp.stop()
        ftp.users = {long_user: {"password": "secret", "home": "."}}
        ftp.start()
        value = long_user
    elif switch == "P":
        ftp.stop()
        ftp.users = {"tester": {"password": long_password, "home": "."}}
        ftp.start()
        value = long_password
    else:
        value = "h" * 79
    write_settings(wine, ftp.host, password="secret", Log=1, Queue=0, FtpLock=0)
    path = make_file(tmp_path, "a.txt")
    out = run_batch(wine, exe, ["-" + switch + value, "-S", harness.win_path(path)], directory)
    if switch == "H":
        assert_failed_cleanly(out, prefix_of("IDS_CONNECT_FAILED"))
        assert ftp.commands() == []
    else:
        assert out.exit_code == 1, (out.exit_code, out.boxes)
        users = [c["arg"] for c in ftp.commands() if c["cmd"] == "USER"]
        assert users == [long_user if switch == "U" else "tester"]
        assert len(stored(ftp)) == 1
    log_lines_bounded(out.log)
    assert "P" * 20 not in out.log


@pytest.mark.parametrize("switch,longest", [("U", 79), ("P", 159), ("H", 79)])
def test_switch_values_beyond_their_fields_fail_the_run_visibly(wine, program, ftp, tmp_path,
                                                               switch, longest):
    """A value one character or more beyond its field is not used cut: the
    run does nothing, the box names the switch, and the exit code is 0."""
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    for value in ("v" * (longest + 1), "w" * 300):
        out = run_batch(wine, exe, ["-" + switch + value, "-S", harness.win_path(make_file(tmp_path, "a.txt"))],
                        directory)
        assert_failed_cleanly(out, text_of("IDS_CMDLINE_VALUE_CUT", "-" + switch, longest))
        assert len(out.boxes) == 1
        assert ftp.commands() == [], "the cut value reached the server"
        log_lines_bounded(out.log)
        if switch == "P":
            assert value[:20] not in out.log
def _list_cases(tmp_path, real):
    rnd = random.Random(1234)
    garbage = bytes(rnd.randrange(256) for _ in range(20000))
    return {
        # 100,000 lines, blank or of blanks and tabs, and one real file.
        "many_blank_lines": ((b"\r\n" * 50000) + (b" \t \r\n" * 49999) + real.encode() + b"\r\n",
                             True),
        # No line end after the last line: it is still sent.
        "no_final_line_end": (b"\r\n" + real.encode(), True),
        # Lines of 10,000 characters: 511-character pieces, each a path that
        # does not exist: the first one fails the run.
        "very_long_lines": ((b"C:\\" + b"z" * 9997 + b"\r\n") * 3 + real.encode() + b"\r\n", False),
        # Binary garbage, NULs and control characters included.
        "binary_garbage": (garbage + b"\r\n" + real.encode() + b"\r\n", False),
    }


@pytest.mark.parametrize("case", ["many_blank_lines", "no_final_line_end", "very_long_lines",
                                  "binary_garbage"])
def test_odd_list_files(wine, program, ftp, tmp_path, case):
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    content = b"real file content\r\n" * 100
    real = harness.win_path(make_file(tmp_path, "real.txt", content))
    data, succeeds = _list_cases(tmp_path, real)[case]
    listing = tmp_path / "jobs.lst"
    listing.write_bytes(data)
    out = run_batch(wine, exe, [harness.win_path(str(listing))], directory, timeout=300)
    if succeeds:
        assert out.exit_code == 1, (out.exit_code, out.boxes)
        assert out.boxes == []
        assert stored(ftp).count("real.txt") == 1
        sent = [a for a in final_stores(ftp.commands(), whole_paths=True) if a.endswith("real.txt")]
        with open(ftp.path(sent[0].lstrip("/")), "rb") as f:
            assert f.read() == content
    else:
        # The first line names no file that can be sent: found before the
        # connection, so nothing of the list is sent.
        head = catalogue("IDS_LIST_LINE_FAILED").rsplit("%s", 1)[0] % (harness.win_path(str(listing)), 1)
        assert_failed_cleanly(out, head)
        assert len(out.boxes) == 1, out.boxes
        assert ftp.commands() == [], "nothing of the list reached the server"
    log_lines_bounded(out.log)
    if case == "very_long_lines":
        sending = [l for l in out.log.splitlines() if prefix_of("IDS_SENDING") in l]
        assert len(sending) <= 1


# ---------------------------------------------------------------- settings
LONG = "s" * 10000


# Over-long texts per row: the keys set to LONG and the value of Host.
OVER_LONG = {
    "garbage_flags_only": ([], None),
    "unused_texts": (["RasConnection", "RasUser", "RasPassword", "ProxyHost", "ProxyPort"], None),
    "long_host": (["Host"], "h" * 10000),
    "long_basedir": (["BaseDir"], None),
}


@pytest.mark.parametrize("case", sorted(OVER_LONG))
def test_over_long_and_garbage_settings(wine, program, ftp, tmp_path, case):
    """Garbage flags read as 0; a text longer than its field is never used
    cut, even where this run would not need it: the run makes no connection
    and its box names the keys, never their values."""
    exe, directory = program
    long_keys, host = OVER_LONG[case]
    keys = dict(Queue="yes", FtpLock="on", Log="7x", Debug="garbage", Ras="no", Proxy="-",
                AutoDisconnect="%s%s%n", FtpPassive="1e9")
    keys.update({k: LONG for k in long_keys if k != "Host"})
    write_settings(wine, host or ftp.host, **keys)
    path = make_file(tmp_path, "a.txt")
    out = run_batch(wine, exe, ["-S", harness.win_path(path)], directory)
    log_lines_bounded(out.log)
    assert out.log, "Log=7x reads as on"
    if not long_keys:
        assert out.exit_code == 1, (out.exit_code, out.boxes)
        # Queue=yes and FtpLock=on read as 0: no job directory, no lock, and
        # the time-named file in the login directory.
        assert count(ftp, "MKD") == 0 and count(ftp, "RMD") == 0
        names = stored(ftp)
        assert len(names) == 1 and re.fullmatch(r"\d{6}\.txt", names[0]), names
        return
    assert_failed_cleanly(out, prefix_of("IDS_SETTINGS_TOO_LONG"))
    assert len(out.boxes) == 1, out.boxes
    text = out.boxes[0][1]
    assert text.endswith(": " + ", ".join(long_keys)), text
    assert "hhhh" not in text and "ssss" not in text and "ssss" not in out.log
    assert ftp.commands() == [], "no connection with a value left out"


# ------------------------------------------------------------- local files
LOCKER = os.path.join(harness.TESTBIN, "locker.exe")


def test_locked_local_file_fails_the_send(wine, program, ftp, tmp_path):
    exe, directory = program
    write_settings(wine, ftp.host, Log=1)
    path = make_file(tmp_path, "held.txt")
    locker = subprocess.Popen(["wine", LOCKER, harness.win_path(path)], env=wine.env(),
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
    try:
        assert locker.stdout.readline().strip() == b"locked"
        out = run_batch(wine, exe, ["-S", harness.win_path(path)], directory)
    finally:
        locker.stdin.close()
        locker.wait(60)
    # Found when the run checks its files, before the connection.
    assert_failed_cleanly(out, prefix_of("IDS_LOCAL_CHECK_FAILED") + harness.win_path(path) + ": ")
    assert len(out.boxes) == 1
    assert ftp.commands() == [], "nothing reached the server"
    assert ".lck" not in " ".join(ftp.tree())


def test_receive_into_a_missing_folder_creates_nothing(wine, program, ftp, tmp_path):
    exe, directory = program
    write_settings(wine, ftp.host, Log=1, Queue=0)
    with open(ftp.path("r.bin"), "wb") as f:
        f.write(b"remote" * 1000)
    missing = tmp_path / "no" / "such" / "folder"
    out = run_batch(wine, exe, ["-R", harness.win_path(str(missing / "r.bin"))], directory)
    assert_failed_cleanly(out, prefix_of("IDS_TRANSFER_FAILED"))
    assert len(out.boxes) == 1
    assert not (tmp_path / "no").exists(), "a folder was created"
    with open(ftp.path("r.bin"), "rb") as f:
        assert f.read() == b"remote" * 1000

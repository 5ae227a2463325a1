"""A real FTP server for the tests: pyftpdlib on 127.x.y.z port 21, with a
scratch root, users, a command log and injectable faults.

Run as a script (by FtpServer below) so that each test's server is its own
process:  /usr/bin/python3 ftpserver.py CONFIG.json

Faults live in a JSON file that the server re-reads whenever it changes, so a
test can break or mend the server while the client runs:
  {"refuse":  [{"cmd": "MKD", "arg": "lock.lck", "reply": "550 Busy.", "times": 2}],
   "delay":   [{"cmd": "*", "seconds": 1.5}],
   "cut_data":[{"cmd": "STOR", "after": 4096}],
   "drop":    [{"cmd": "STOR", "nth": 2}],
   "end_reply":[{"cmd": "STOR", "reply": "452 Disk full."}],
   "hangup":  [{"cmd": "RMD", "arg": "lock.lck", "nth": 1}]}
"arg" is matched as a substring, "pattern" (optional) as a regular expression
that must match the whole argument; "times" (default: always) counts matches;
"nth" counts that command in the whole server's life (1 = first).
"cut_data" takes an optional "reply" (default "426 ...; transfer aborted."),
the answer to the cut transfer, e.g. "452 Disk full." for a full disk, or
"hangup": no answer, the control connection is closed as well.
"end_reply" takes the whole transfer, then answers it with "reply" instead of
"226" (a server that finds its disk full when the file is closed).
"hangup" answers the command as usual, then closes the control connection;
its "nth" counts the commands that match the rule (cmd, arg, pattern).
   "hold":    [{"cmd": "PASS", "until": 1700000000.05}]
answers the command only once the clock (time.time()) reaches "until", so
that clients started together go on from one moment (the same second).
Hostile servers, for the failures that a refusal does not cover:
   "silent":  [{"cmd": "MKD", "arg": "lock.lck", "times": 1}]
never answers the command; the connection stays open (a server gone quiet).
   "stall_data": [{"cmd": "RETR", "after": 65536}]
moves "after" bytes over the data connection, then neither sends nor reads
again; both connections stay open (either direction: RETR or STOR). With
"reply" (and "seconds", default 0.5) the server says that reply on the
control connection so long after the stall, the data connection left open;
with "hangup": true it then closes the control connection.
   "late_accept": [{"cmd": "EPSV", "seconds": 0.5, "times": 1}]
the data connection of that EPSV or PASV is taken in only after so many
seconds (the client's connect is done; the server has not seen it yet), so
that a Cancel's ABOR comes before the server has its data connection.
   "abor_reply": [{"cmd": "ABOR", "reply": "150 0.739 seconds (measured here)"}]
ABOR ends the transfer without its own answer and is answered with that
one line alone, then commands are served as usual (pure-ftpd, at times,
after a cancelled download).
   "no_final_reply": [{"cmd": "STOR", "then": "hangup"}]
moves the whole file, then gives no final reply: "hangup" closes the control
connection, "silence" keeps it open and says nothing.
   "die": [{"cmd": "RETR", "after": 4096}]
the whole server process ends at once after that many bytes (a killed server).
   "announce": [{"cmd": "RETR", "size": 300000}]
names that size in the 150 reply, "(300000 bytes)", as many servers do.
"end_reply" takes any reply text: "150 still working", garbage, a reply of
1000 characters.
   "greeting": {"bytes": "421 Too busy.\r\n", "then": "hangup"}
sends these bytes instead of the 220 greeting ("then": "hangup" closes the
connection after them; by default it stays open and commands are served).
   "raw": [{"cmd": "PWD", "bytes": "257 no line end", "repeat": 1}]
answers the command with exactly these bytes, `repeat` times over, and
nothing else (a reply without its line end, or "211-x\r\n" many times for
a long reply); with "forever": true the bytes go on until the client
hangs up (a reply that never ends).
   "pasv_host": [{"cmd": "PASV", "host": "127.9.9.9"}]
names that host in the 227 reply, with the server's real port, and listens
there on that port, logging every connection as {"cmd": "STRAY"}. "refuse" answers with its reply whatever it says, so
{"cmd": "SIZE", "reply": "213 300000"} makes the server announce a size.
A throttle (bytes per second on every data connection) is given when the
server starts: FtpServer(..., throttle=200000); with it, window (bytes) is
what the paced line holds in flight, its data sockets' buffers: by default
one slice of the rate (at least MIN_WINDOW), for a line with a round trip
line_window(rate, round_trip_seconds). A paced server logs the end of each
data connection: {"cmd": "DATA", "reply": "END 226 ...", "bytes": N, "t": ...}.
Each command's entry holds the peer's address ("peer"). Beside the command
log, an event log holds each connection accepted and each reply line sent
by the server's own replies (FtpServer.sessions(), FtpServer.replies()).
Cuts for the reconnection tests, each used once:
   "cut_at": [{"position": 7}, {"position": 12, "reply": "421 Closing."}]
closes the control connection instead of answering the command at that
position of the server's whole life (1 = its first command, counted over
every session), after writing "reply" when one is given.
   "lost_reply_at": [{"position": 16}]
carries out the command at that position (counted as for "cut_at"), then
closes the control connection instead of sending its reply: the server did
it, the client cannot know. For commands answered at once (MKD, RMD, RNTO).
   "cut_data_nth": [{"cmd": "STOR", "nth": 1, "after": 4096}]
as "cut_data", for the nth transfer that matches only (nth counted over
the server's life), answered "426" as "cut_data" is.
   "cut_data_every": [{"cmd": "STOR", "bytes": 20000000, "below": 200000000}]
closes the data connection of each matching transfer, answered "426" as
"cut_data" is, once the file's stored size (where the transfer began, e.g.
at its REST offset, plus what it took in) reaches the next multiple of
"bytes" above where it began; marks at or past "below" (optional) are not
cut, so that a file of that size is never cut at its very end.
   "feat_without": ["REST STREAM"]
leaves these lines out of FEAT, and answers REST with 502 (a server that
cannot resume).
Resets (a RST, not an orderly close: the socket closed with a zero linger),
and refusals from a count on, for the reconnection tests:
   "reset_nth": [{"cmd": "RNFR", "nth": 3}]
resets the control connection instead of answering the nth command that
matches (nth counted over the server's life).
   "reset_data_nth": [{"cmd": "STOR", "nth": 3, "after": 50000, "what": "data"}]
after "after" bytes of the nth matching transfer, resets the data connection
and answers "reply" (default "426 Connection reset; transfer aborted.");
"what": "control" resets the control connection instead (the data connection
then ends with it), "both" resets both without a word.
   "refuse_from": [{"cmd": "STOR", "nth": 3, "reply": "425 No data connection."}]
answers every matching command from the nth on (counted over the server's
life) with "reply", as "refuse" does.
   "greeting_from": {"session": 2, "bytes": "421 Too busy.\r\n", "then": "hangup"}
as "greeting", for the connections from that one on (1 = the first): a
server that takes the first session and turns the later ones away.
   "raw_names": true
takes each name as the bytes that came and gives it back so in listings
(no UTF-8 decoding): the disk holds a code page's bytes as they were sent,
as on a server without UTF8 in FEAT (with "feat_without": ["UTF8"]).
   "held_short": [{"cmd": "STOR", "arg": "a.txt", "bytes": 480}]
takes the whole file and answers 226, then holds that many bytes fewer of
it (a server that loses the end of a file once it said all went well):
SIZE then answers what it holds.
A launcher (a command the
server's own command line is appended to, e.g. ["ip", "netns", "exec", NS])
runs the server elsewhere: in a network namespace at the far end of a
delayed link.
"""
import errno
import json
import os
import re
import socket
import stat as statmod
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"

# A paced data connection moves its bytes in slices of this many seconds.
SLICE_SECONDS = 0.05
# The least a paced data socket's buffers are given. The buffers are set
# after the connection is made, when the window scale is already agreed; on
# loopback one segment can carry 64 KB and its memory counts against the
# buffer, so with a few KB the kernel drops segments that do not fit and the
# sender resends them only after its 200 ms minimum timeout: a plain client's
# send then moved 0.4 of the rate. From about 16 KiB on it moves the rate.
MIN_WINDOW = 32 * 1024


def line_window(rate, round_trip):
    """Bytes a line of `rate` bytes per second and `round_trip` seconds holds
    in flight while the server paces it: a slice and a round trip of the
    rate. Smaller buffers hold a send below the rate whatever the client does."""
    return int(rate * (SLICE_SECONDS + round_trip))


def stop_process(proc):
    """Ends a child process that the test started, by its PID: politely
    first, then for sure."""
    if proc and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


# --------------------------------------------------------------- controller
class FtpServer:
    """Starts and stops one server process; reads its command log."""

    def __init__(self, root, address_source, log_path, users=None, start=True, throttle=0,
                 launcher=None, window=0, port_source=None):
        self.root = root
        os.makedirs(root, exist_ok=True)
        self.log_path = log_path
        self.faults_path = log_path + ".faults.json"
        self.events_path = log_path + ".events"
        self.config_path = log_path + ".config.json"
        self.users = users or {"tester": {"password": "secret", "home": ".", "perm": "elradfmwMT"}}
        self._address_source = address_source
        # Port 21 unless a source gives another (a server on [::1], which
        # every run on the machine shares, takes a free port of its own).
        self._port_source = port_source
        self.port = 21
        self.throttle = throttle
        self.window = window
        self.launcher = list(launcher or [])
        self.host = None
        self.proc = None
        self.set_faults({})
        if start:
            self.start()

    def start(self):
        last = None
        for _ in range(20):
            self.host = self._address_source()
            if self._port_source:
                self.port = self._port_source()
            with open(self.config_path, "w") as f:
                json.dump({"host": self.host, "port": self.port, "root": self.root, "users": self.users,
                           "log": self.log_path, "faults": self.faults_path, "events": self.events_path,
                           "throttle": self.throttle, "window": self.window}, f)
            self.proc = subprocess.Popen(self.launcher + [PYTHON, os.path.join(HERE, "ftpserver.py"),
                                                          self.config_path],
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            line = self.proc.stdout.readline().strip()
            if line == "READY":
                return
            last = line + self.proc.stderr.read()
            self.proc.wait()
        raise RuntimeError("FTP server did not start: %s" % last)

    def stop(self):
        stop_process(self.proc)

    def set_faults(self, faults):
        tmp = self.faults_path + ".tmp"
        with open(tmp, "w") as f:
            json.dump(faults, f)
        os.replace(tmp, self.faults_path)

    def commands(self):
        """Every command received so far: dicts with session, cmd, arg, reply."""
        if not os.path.exists(self.log_path):
            return []
        out = []
        with open(self.log_path) as f:
            for line in f:
                line = line.strip()
                if line:
                    out.append(json.loads(line))
        return out

    def command_names(self):
        return [c["cmd"] for c in self.commands()]

    def _events(self, kind):
        if not os.path.exists(self.events_path):
            return []
        with open(self.events_path) as f:
            return [e for e in map(json.loads, filter(None, (line.strip() for line in f))) if e["kind"] == kind]

    def sessions(self):
        """Every connection accepted on the control port: dicts with session
        and peer (the client's address as the server saw it)."""
        return self._events("connect")

    def replies(self):
        """Every reply the server gave as its own (not those a fault wrote
        in raw): dicts with session and reply (the text, without CRLF)."""
        return self._events("reply")

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def tree(self):
        """Relative paths of every file and directory under the root."""
        out = []
        for dirpath, dirnames, filenames in os.walk(self.root):
            rel = os.path.relpath(dirpath, self.root)
            for d in dirnames:
                out.append(os.path.normpath(os.path.join(rel, d)) + "/")
            for fn in filenames:
                out.append(os.path.normpath(os.path.join(rel, fn)))
        return sorted(out)


# ------------------------------------------------------------------- server
def _serve(config_path):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.filesystems import AbstractedFS
    from pyftpdlib.handlers import FTPHandler, DTPHandler, PassiveDTP, ThrottledDTPHandler
    from pyftpdlib.servers import ThreadedFTPServer

    with open(config_path) as f:
        cfg = json.load(f)
    lock = threading.Lock()
    state = {"faults": {}, "mtime": None, "counts": {}, "session": 0}

    def faults():
        try:
            m = os.stat(cfg["faults"]).st_mtime_ns
        except OSError:
            return state["faults"]
        if m != state["mtime"]:
            try:
                with open(cfg["faults"]) as f:
                    state["faults"] = json.load(f)
                state["mtime"] = m
            except (OSError, ValueError):
                pass
        return state["faults"]

    def matches(rule, cmd, arg):
        if rule.get("cmd", "*") not in ("*", cmd):
            return False
        if "pattern" in rule and not re.fullmatch(rule["pattern"], arg or ""):
            return False
        return rule.get("arg", "") in (arg or "")

    def take(rule):
        """Counts one use of a rule; False once its "times" are used up."""
        with lock:
            left = rule.get("times", -1)
            if left == 0:
                return False
            if left > 0:
                rule["times"] = left - 1
        return True

    def bump(key):
        """One more of what `key` counts over the server's life: the count."""
        with lock:
            n = state["counts"].get(key, 0) + 1
            state["counts"][key] = n
        return n

    def log(entry):
        with lock, open(cfg["log"], "a") as f:
            f.write(json.dumps(entry) + "\n")

    def event(entry):
        if cfg.get("events"):
            with lock, open(cfg["events"], "a") as f:
                f.write(json.dumps(entry) + "\n")

    class Endless:
        """A producer that never runs dry: the same bytes until the
        connection ends."""

        def __init__(self, data):
            self.data = data * max(1, 65536 // max(1, len(data)))

        def more(self):
            return self.data

    class SteadyDTP(ThrottledDTPHandler):
        # pyftpdlib's own pacing moves a whole second's bytes at once and then
        # leaves the connection alone for up to two seconds, unread: nothing
        # like a slow line, whose bytes flow evenly and whose far end sees a
        # reset at once. This one paces in small slices.
        slice_seconds = SLICE_SECONDS

        def __init__(self, sock, cmd_channel):
            super().__init__(sock, cmd_channel)
            piece = max(512, int(throttle * self.slice_seconds))
            self.ac_in_buffer_size = min(self.ac_in_buffer_size, piece)
            self.ac_out_buffer_size = min(self.ac_out_buffer_size, piece)
            # A line holds what it has in flight (a slice, or a slice and a
            # round trip on a delayed link), not the megabytes a loopback
            # socket would take in: bytes the client has written are then
            # bytes on their way at the line's pace.
            for option in (socket.SO_RCVBUF, socket.SO_SNDBUF):
                try:
                    sock.setsockopt(socket.SOL_SOCKET, option, max(MIN_WINDOW, piece, window))
                except OSError:
                    pass

        def _throttle_bandwidth(self, len_chunk, max_speed):
            self._datacount += len_chunk
            if self._datacount < max_speed * self.slice_seconds:
                return
            now = time.monotonic()
            # The time at which the bytes so far are due; no credit for idle time.
            self._timenext = max(self._timenext, now - self.slice_seconds)
            self._timenext += self._datacount / float(max_speed)
            self._datacount = 0
            wait = self._timenext - now
            if wait <= 0:
                return

            def resume():
                self.add_channel(events=self.ioloop.READ if self.receive else self.ioloop.WRITE)

            self.del_channel()
            self._cancel_throttler()
            self._throttler = self.ioloop.call_later(wait, resume, _errback=self.handle_error)

    throttle = int(cfg.get("throttle") or 0)
    window = int(cfg.get("window") or 0)
    if throttle:
        SteadyDTP.read_limit = SteadyDTP.write_limit = throttle
    BaseDTP = SteadyDTP if throttle else DTPHandler

    class CutDTP(BaseDTP):
        stalled = False

        def _rule(self, name):
            return getattr(self.cmd_channel, name, None)

        @property
        def cut_after(self):
            return self._rule("cut_after")

        @property
        def cut_reply(self):
            return self._rule("cut_reply") or "426 Connection closed; transfer aborted."

        def _stall(self):
            # Out of the I/O loop: nothing moves any more, nothing is closed.
            if not self.stalled:
                self.stalled = True
                log({"session": getattr(self.cmd_channel, "session_id", 0), "cmd": "DATA",
                     "arg": "", "reply": "STALLED", "t": time.time()})
                self.del_channel()
                then = self._rule("stall_then")
                if then and (then.get("reply") or then.get("hangup")):
                    channel = self.cmd_channel

                    def speak():
                        if channel.connected:
                            if then.get("reply"):
                                channel.respond(then["reply"])
                            if then.get("hangup"):
                                channel.close_when_done()
                    channel.ioloop.call_later(float(then.get("seconds", 0.5)), speak)

        def send(self, data):
            if self.stalled:
                return 0
            limit = None
            for after, act in ((self.cut_after, self._cut), (self._rule("stall_after"), self._stall),
                               (self._rule("die_after"), lambda: os._exit(3))):
                if after is None:
                    continue
                left = after - self.tot_bytes_sent
                if left <= 0:
                    act()
                    return 0
                limit = left if limit is None else min(limit, left)
            if limit is not None:
                data = data[:limit]
            return super().send(data)

        def handle_read(self):
            if self.stalled:
                return
            super().handle_read()
            if self.cut_after is not None and self.tot_bytes_received >= self.cut_after:
                self._cut()
            every = self._rule("cut_every")
            if every and not self._closed and self.file_obj is not None:
                stored = self.file_obj.tell()
                begun = stored - self.tot_bytes_received
                mark = (begun // every["bytes"] + 1) * every["bytes"]
                below = every.get("below")
                if stored >= mark and (below is None or mark < below):
                    self._cut()
            stall = self._rule("stall_after")
            if stall is not None and self.tot_bytes_received >= stall:
                self._stall()

        def _cut(self):
            # Closes the data connection mid-transfer and answers as a server
            # does when that happens; without a reply the client would wait.
            if self.cut_reply == "hangup":
                # Short data, then the server hangs up without a word.
                self._resp = ()
                channel = self.cmd_channel
                super().close()
                log({"session": getattr(channel, "session_id", 0), "cmd": "DATA",
                     "arg": "", "reply": "HANGUP", "t": time.time()})
                channel.close()
                return
            self._resp = (self.cut_reply, lambda *a, **k: None)
            self.close()

        def close(self):
            end = self._rule("end_reply")
            if end and self._resp and self._resp[0].startswith("226"):
                self._resp = (end, self._resp[1])
            then = self._rule("no_final_reply")
            if then and self._resp and self._resp[0].startswith("226"):
                self._resp = ()
                super().close()
                log({"session": getattr(self.cmd_channel, "session_id", 0), "cmd": "DATA",
                     "arg": "", "reply": "NO_FINAL_REPLY", "t": time.time()})
                if then == "hangup":
                    self.cmd_channel.close()
                return
            if throttle and not self._closed and self._resp:
                # On a paced line, when the server gave its final reply to a
                # transfer and what it had moved: a reset or a close is seen
                # only behind the bytes its socket still holds.
                log({"session": getattr(self.cmd_channel, "session_id", 0), "cmd": "DATA", "arg": "",
                     "reply": "END " + self._resp[0], "bytes": self.get_transmitted_bytes(),
                     "t": time.time()})
            super().close()

        # The base class binds handle_read_event to its own handle_read.
        handle_read_event = handle_read

        def use_sendfile(self):
            # sendfile() would bypass send() and with it the cut.
            if self.cut_after is not None or self._rule("stall_after") is not None \
                    or self._rule("die_after") is not None or self._rule("cut_every"):
                return False
            return super().use_sendfile()

    def reset_socket(sock):
        # A zero linger makes close() send a RST and drop what is unsent.
        try:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass

    class ResetDTP(CutDTP):
        """CutDTP, and the "reset_data_nth" rule: a reset after so many bytes."""

        def _reset_rule(self):
            return self._rule("reset_data")

        def _reset_now(self):
            rule = self._reset_rule()
            channel = self.cmd_channel
            channel.reset_data = None
            what = rule.get("what", "data")
            log({"session": getattr(channel, "session_id", 0), "cmd": "DATA", "arg": "",
                 "reply": "RESET " + what, "t": time.time()})
            if what == "data":
                reset_socket(self.socket)
                self._resp = (rule.get("reply", "426 Connection reset; transfer aborted."), lambda *a, **k: None)
                self.close()
                return
            self._resp = ()
            if what == "both":
                reset_socket(self.socket)
                CutDTP.close(self)
            reset_socket(channel.socket)
            channel.close()

        def send(self, data):
            rule = self._reset_rule()
            if rule is not None:
                left = int(rule.get("after", 0)) - self.tot_bytes_sent
                if left <= 0:
                    self._reset_now()
                    return 0
                data = data[:left]
            return super().send(data)

        def handle_read(self):
            super().handle_read()
            rule = self._reset_rule()
            if rule is not None and not self._closed and self.tot_bytes_received >= int(rule.get("after", 0)):
                self._reset_now()

        handle_read_event = handle_read

        def use_sendfile(self):
            return self._reset_rule() is None and super().use_sendfile()

    class LatePassiveDTP(PassiveDTP):
        """A passive listener that takes its connection only after the
        "late_accept" rule's seconds: the client's connect completes in the
        kernel while the server has not seen it yet."""

        def __init__(self, cmd_channel, extmode=False):
            super().__init__(cmd_channel, extmode)
            seconds = getattr(cmd_channel, "late_accept", None)
            if seconds:
                self.del_channel()
                self.call_later(float(seconds), self._accept_now)

        def _accept_now(self):
            if not self._closed:
                self.add_channel()

    class Handler(FTPHandler):
        dtp_handler = CutDTP
        passive_dtp = LatePassiveDTP

        def on_connect(self):
            with lock:
                state["session"] += 1
                self.session_id = state["session"]
            event({"kind": "connect", "session": self.session_id, "peer": self.remote_ip, "t": time.time()})

        def handle(self):
            greeting = faults().get("greeting")
            if not greeting:
                return FTPHandler.handle(self)
            self.on_connect()
            self.push(greeting.get("bytes", ""))
            if greeting.get("then") == "hangup":
                self.close_when_done()

        def ftp_ABOR(self, line):
            # pyftpdlib's ABOR, when the data connection is not taken in yet,
            # closes the listener but keeps the transfer queued for it; the
            # next data connection (a later RETR's) was then handed to the
            # aborted STOR, took in a file and sent nothing. Aborted is gone.
            if self.data_channel is None:
                for queued, file_at in ((self._out_dtp_queue, 2), (self._in_dtp_queue, 0)):
                    if queued is not None and queued[file_at] is not None:
                        queued[file_at].close()
                self._out_dtp_queue = self._in_dtp_queue = None
            if self.abor_reply:
                # The transfer ends without a word of its own; the ABOR's
                # one line is all the client gets.
                if self.data_channel is not None:
                    self.data_channel._resp = ()
                    self.data_channel.close()
                    self.data_channel = None
                self._shutdown_connecting_dtp()
                self.respond(self.abor_reply)
                return None
            return FTPHandler.ftp_ABOR(self, line)

        def decode(self, data):
            # The escapes carry each undecodable byte to the disk's name and
            # back into a listing unchanged.
            if faults().get("raw_names"):
                self.unicode_errors = "surrogateescape"
            return FTPHandler.decode(self, data)

        def on_file_received(self, file):
            # Called once the 226 is out, before the next command is read.
            cut = getattr(self, "held_short", None)
            if cut:
                self.held_short = None
                os.truncate(file, max(0, os.path.getsize(file) - cut))
                log({"session": getattr(self, "session_id", 0), "cmd": "DATA", "arg": self.fs.fs2ftp(file),
                     "reply": "HELD_SHORT", "t": time.time()})

        def ftp_FEAT(self, line):
            left_out = faults().get("feat_without")
            if not left_out:
                return FTPHandler.ftp_FEAT(self, line)

            def push(data):
                kept = [piece for piece in data.split("\r\n") if piece.strip() not in left_out]
                FTPHandler.push(self, "\r\n".join(kept))
            self.push = push
            try:
                return FTPHandler.ftp_FEAT(self, line)
            finally:
                del self.push

        def respond(self, resp, *args, **kwargs):
            if getattr(self, "lose_reply", False):
                self.lose_reply = False
                self.close()
                return
            size = getattr(self, "announce_size", None)
            if size is not None and resp[:4] in ("150 ", "125 "):
                resp = "150 Opening BINARY mode data connection (%d bytes)." % size
            other = getattr(self, "pasv_host", None)
            m = re.match(r"227 .*\((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)", resp) if other else None
            if m:
                port = int(m.group(5)) * 256 + int(m.group(6))
                _listen_stray(other, port, getattr(self, "session_id", 0))
                resp = "227 Entering passive mode (%s,%d,%d)." % (other.replace(".", ","), port >> 8,
                                                                   port & 0xFF)
            event({"kind": "reply", "session": getattr(self, "session_id", 0), "reply": resp, "t": time.time()})
            return FTPHandler.respond(self, resp, *args, **kwargs)

        def process_command(self, cmd, *args, **kwargs):
            arg = args[0] if args else ""
            if isinstance(arg, str) and os.path.isabs(arg) and arg.startswith(self.fs.root):
                arg = self.fs.fs2ftp(arg)
            shown = "****" if cmd == "PASS" else arg
            f = faults()
            with lock:
                n = state["counts"].get(cmd, 0) + 1
                state["counts"][cmd] = n
            entry = {"session": getattr(self, "session_id", 0), "cmd": cmd, "arg": shown,
                     "peer": self.remote_ip, "t": time.time()}
            position = bump("*position")
            for rule in f.get("cut_at", []):
                if int(rule.get("position", 0)) == position:
                    entry["reply"] = "CUT"
                    log(entry)
                    if rule.get("reply"):
                        self.push(rule["reply"] + "\r\n")
                        self.close_when_done()
                    else:
                        self.close()
                    return
            self.lose_reply = any(int(rule.get("position", 0)) == position for rule in f.get("lost_reply_at", []))
            if self.lose_reply:
                entry["reply"] = "REPLY_LOST"
            if cmd == "REST" and "REST STREAM" in f.get("feat_without", []):
                entry["reply"] = "502 Command not implemented."
                log(entry)
                self.respond(entry["reply"])
                return
            for rule in f.get("delay", []):
                if matches(rule, cmd, arg):
                    time.sleep(float(rule.get("seconds", 1)))
            for rule in f.get("hold", []):
                if matches(rule, cmd, arg):
                    time.sleep(max(0.0, float(rule.get("until", 0)) - time.time()))
            for rule in f.get("drop", []):
                if rule.get("cmd") == cmd and rule.get("nth", 1) == n:
                    entry["reply"] = "DROPPED"
                    log(entry)
                    self.close()
                    return
            for rule in f.get("silent", []):
                if matches(rule, cmd, arg) and take(rule):
                    entry["reply"] = "SILENT"
                    log(entry)
                    return
            for rule in f.get("refuse", []):
                if matches(rule, cmd, arg) and take(rule):
                    entry["reply"] = rule.get("reply", "550 Refused.")
                    log(entry)
                    self.respond(entry["reply"])
                    return
            for rule in f.get("raw", []):
                if matches(rule, cmd, arg) and take(rule):
                    entry["reply"] = "RAW"
                    log(entry)
                    if rule.get("forever"):
                        self.push_with_producer(Endless(rule.get("bytes", "x").encode("utf8")))
                    else:
                        self.push(rule.get("bytes", "") * int(rule.get("repeat", 1)))
                    return
            self.pasv_host = None
            for rule in f.get("pasv_host", []):
                if matches(rule, cmd, arg):
                    self.pasv_host = rule.get("host")
            cut, cut_reply = None, None
            for rule in f.get("cut_data", []):
                if matches(rule, cmd, arg):
                    cut = int(rule.get("after", 0))
                    cut_reply = rule.get("reply")
            for i, rule in enumerate(f.get("cut_data_nth", [])):
                if matches(rule, cmd, arg) and int(rule.get("nth", 1)) == bump(("cut_data_nth", i)):
                    cut = int(rule.get("after", 0))
                    cut_reply = rule.get("reply")
            self.cut_after = cut
            self.cut_reply = cut_reply
            self.cut_every = None
            for rule in f.get("cut_data_every", []):
                if matches(rule, cmd, arg) and int(rule.get("bytes", 0)) > 0:
                    self.cut_every = {"bytes": int(rule["bytes"]), "below": rule.get("below")}
            self.end_reply = None
            for rule in f.get("end_reply", []):
                if matches(rule, cmd, arg):
                    self.end_reply = rule.get("reply", "452 Disk full.")
            self.late_accept = self.abor_reply = None
            for key, field, default in (("late_accept", "seconds", 1.0),
                                        ("abor_reply", "reply", "150 0.739 seconds (measured here)")):
                for rule in f.get(key, []):
                    if matches(rule, cmd, arg) and take(rule):
                        setattr(self, key, rule.get(field, default))
            self.stall_after = self.die_after = self.no_final_reply = self.announce_size = None
            self.stall_then = None
            for rule in f.get("stall_data", []):
                if matches(rule, cmd, arg):
                    self.stall_then = rule
            for key, attr, field in (("stall_data", "stall_after", "after"), ("die", "die_after", "after"),
                                     ("no_final_reply", "no_final_reply", "then"),
                                     ("announce", "announce_size", "size")):
                for rule in f.get(key, []):
                    if matches(rule, cmd, arg):
                        value = rule.get(field, 0 if field != "then" else "hangup")
                        setattr(self, attr, value if field == "then" else int(value))
            self.held_short = None
            for rule in f.get("held_short", []):
                if matches(rule, cmd, arg) and take(rule):
                    self.held_short = int(rule.get("bytes", 1))
            self.reset_data = None
            for i, rule in enumerate(f.get("reset_data_nth", [])):
                if matches(rule, cmd, arg) and int(rule.get("nth", 1)) == bump(("reset_data_nth", i)):
                    self.reset_data = rule
            for i, rule in enumerate(f.get("reset_nth", [])):
                if matches(rule, cmd, arg) and int(rule.get("nth", 1)) == bump(("reset_nth", i)):
                    entry["reply"] = "RESET"
                    log(entry)
                    reset_socket(self.socket)
                    self.close()
                    return
            for i, rule in enumerate(f.get("refuse_from", [])):
                if matches(rule, cmd, arg) and bump(("refuse_from", i)) >= int(rule.get("nth", 1)):
                    entry["reply"] = rule.get("reply", "550 Refused.")
                    log(entry)
                    self.respond(entry["reply"])
                    return
            hangup = False
            for i, rule in enumerate(f.get("hangup", [])):
                if matches(rule, cmd, arg):
                    with lock:
                        key = ("hangup", i)
                        seen = state["counts"].get(key, 0) + 1
                        state["counts"][key] = seen
                    if rule.get("nth", 1) == seen:
                        hangup = True
            log(entry)
            FTPHandler.process_command(self, cmd, *args, **kwargs)
            if hangup:
                log({"session": entry["session"], "cmd": cmd, "arg": shown,
                     "reply": "HANGUP", "t": time.time()})
                self.close_when_done()

    plain_handle = Handler.handle

    def handle_with_late_greeting(self):
        later = faults().get("greeting_from")
        with lock:
            coming = state["session"] + 1
        if not later or coming < int(later.get("session", 2)):
            return plain_handle(self)
        self.on_connect()
        self.push(later.get("bytes", ""))
        if later.get("then") == "hangup":
            self.close_when_done()

    Handler.handle = handle_with_late_greeting

    strays = {}

    def _listen_stray(host, port, session):
        """A listener where a PASV reply sent the client: no client should
        come, and each one that does is logged."""
        if (host, port) in strays:
            return
        try:
            sock = socket.create_server((host, port))
        except OSError:
            return
        strays[(host, port)] = sock

        def serve():
            while True:
                try:
                    conn, _ = sock.accept()
                except OSError:
                    return
                log({"session": session, "cmd": "STRAY", "arg": "%s:%d" % (host, port), "t": time.time()})
                conn.close()

        threading.Thread(target=serve, daemon=True).start()

    class SessionFS(AbstractedFS):
        # pyftpdlib's CWD changes the process's current directory and back,
        # which the threads of the sessions share: two CWDs at once can leave
        # the process in a directory another session then removes (a client's
        # look into lock.lck), and from then on every CWD of every session
        # drops its connection. Each session's directory is its own here.
        def chdir(self, path):
            st = os.stat(path)
            if not statmod.S_ISDIR(st.st_mode):
                raise NotADirectoryError(errno.ENOTDIR, os.strerror(errno.ENOTDIR), path)
            if not os.access(path, os.X_OK):
                raise PermissionError(errno.EACCES, os.strerror(errno.EACCES), path)
            self.cwd = self.fs2ftp(path)

    auth = DummyAuthorizer()
    for name, u in cfg["users"].items():
        home = os.path.normpath(os.path.join(cfg["root"], u.get("home", ".")))
        os.makedirs(home, exist_ok=True)
        if name == "anonymous":
            auth.add_anonymous(home, perm=u.get("perm", "elr"))
        else:
            auth.add_user(name, u["password"], home, perm=u.get("perm", "elradfmwMT"))
    Handler.dtp_handler = ResetDTP
    Handler.authorizer = auth
    Handler.abstracted_fs = SessionFS
    Handler.banner = "test server ready."
    Handler.passive_ports = None
    Handler.permit_foreign_addresses = False

    import logging
    logging.basicConfig(level=logging.CRITICAL)
    try:
        server = ThreadedFTPServer((cfg["host"], int(cfg.get("port") or 21)), Handler)
    except OSError as e:
        print("BINDFAIL %s" % e, flush=True)
        return 1
    server.max_cons = 256
    print("READY", flush=True)
    server.serve_forever(handle_exit=True)
    return 0


if __name__ == "__main__":
    sys.exit(_serve(sys.argv[1]))

"""The whole program on slow lines: a bandwidth limit (the test server paces
every data connection) and a round-trip delay (bench/delay_line.sh: the
server in a network namespace behind a delaying VDE link). For each row of
sizes and rates, each direction:

  full     one whole run, to its end: success (exit code 1, every byte in
           place), the program's own transfer time (its "Sent"/"Received"
           line) against size / rate;
  cancel   a run whose status window's Cancel is clicked once 10, 50 and
           99 % of the file have crossed the line (the server's file of a
           send, the local file of a receive): the time from the click to
           the box saying the transfer was cancelled; and for a send, when
           the server saw the lock directory removed after the click (the
           program waits for the server's final reply behind the box) and
           whether it was left;
  plain    the line alone: a plain Python ftplib client moving up to ten
           seconds' worth of the rate the same way over the same line, once
           per rate and direction, against size / rate as well.

The server's data sockets hold what a line of the rate and round trip has in
flight (ftpserver.line_window), so that the line moves its rate.

The round trip is measured while the data moves: a connection attempt to a
closed port of the server's address, answered by its kernel's reset.

  /usr/bin/python3 bench/slow_line.py OUT.md

Environment (defaults in brackets): SLOW_ROWS [1:100 8:100 8:1000 32:1000]
(MB : KB/s, 10^6 and 10^3 bytes), SLOW_DIRS [send receive], SLOW_CANCEL
[10 50 99], SLOW_RTT_MS [50]; and on loopback, as a second table, for the
sends whose socket buffers take megabytes there: SLOW_LOOPBACK_ROWS [8:100],
SLOW_LOOPBACK_DIRS [send], SLOW_LOOPBACK_CANCEL [99] (SLOW_LOOPBACK_ROWS=""
leaves it out); over the delayed link, as a third table, a deep queue: the
server's data sockets given that many KiB (the system doubles it), as a line
whose modem or router holds that much, for SLOW_DEEP_ROWS [2:100:256
2:100:1024] (MB : KB/s : KiB), SLOW_DEEP_DIRS [send receive],
SLOW_DEEP_CANCEL [10 50 99] (SLOW_DEEP_ROWS="" leaves it out); SLOW_LINE_DIR (the link's folder, so that a
caller can take it down too), VARNEL_BUILD (the build folder). Without root
(or without tap devices) the server stays on loopback and only the rate is
limited; the section says so. Scratch stays in the build folder; the link
is taken down on every way out.
"""
import ftplib
import os
import random
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "py"))

import batch  # noqa: E402
import ftpserver  # noqa: E402
import harness  # noqa: E402
from driver import IDCANCEL, MAIN_CLASS, Driver, DriverError, catalogue, ids, read_log, write_settings  # noqa: E402

ROWS = [tuple(int(x) for x in r.split(":"))
        for r in os.environ.get("SLOW_ROWS", "1:100 8:100 8:1000 32:1000").split()]
DIRS = os.environ.get("SLOW_DIRS", "send receive").split()
CANCEL_AT = [int(p) for p in os.environ.get("SLOW_CANCEL", "10 50 99").split()]
LOOP_ROWS = [tuple(int(x) for x in r.split(":"))
             for r in os.environ.get("SLOW_LOOPBACK_ROWS", "8:100").split()]
LOOP_DIRS = os.environ.get("SLOW_LOOPBACK_DIRS", "send").split()
LOOP_CANCEL = [int(p) for p in os.environ.get("SLOW_LOOPBACK_CANCEL", "99").split()]
DEEP_ROWS = [tuple(int(x) for x in r.split(":"))
             for r in os.environ.get("SLOW_DEEP_ROWS", "2:100:256 2:100:1024").split()]
DEEP_DIRS = os.environ.get("SLOW_DEEP_DIRS", "send receive").split()
DEEP_CANCEL = [int(p) for p in os.environ.get("SLOW_DEEP_CANCEL", "10 50 99").split()]
RTT_MS = int(os.environ.get("SLOW_RTT_MS", "50"))
NAME = "big.bin"
CANCEL_GOAL_S = 1.0
TIME_GOAL = 1.1
FROZEN_GOAL_S = 1.0


def say(*args):
    print(*args, flush=True)


def progress_bytes(text):
    m = re.search(r"\d+", text or "")
    return int(m.group(0)) if m else None


def info_seconds(log, direction):
    """Seconds of the last "Sent"/"Received" information line in the log."""
    key = "IDS_SENT_INFO" if direction == "send" else "IDS_RECEIVED_INFO"
    head = re.escape(catalogue(key).split("%")[0])
    found = re.findall(head + r".*? (\d+) bytes in (\d+)\.(\d\d) seconds", log)
    if not found:
        return None, None
    size, s, hs = found[-1]
    return int(size), int(s) + int(hs) / 100.0


def largest(folder, suffix):
    """Size of the largest file named ...suffix under folder (0 for none)."""
    top = 0
    for dirpath, _, names in os.walk(folder):
        for n in names:
            if n.endswith(suffix):
                try:
                    top = max(top, os.path.getsize(os.path.join(dirpath, n)))
                except OSError:
                    pass
    return top


class Loopback:
    """The server on a loopback address: no delay, and loopback's socket
    buffers (which take megabytes of a slow send)."""
    ns = None
    reason = "loopback"
    round_trip = 0.0

    def address_source(self):
        rnd = random.Random()
        return lambda: "127.252.%d.%d" % (rnd.randint(1, 250), rnd.randint(1, 250))

    def launcher(self):
        return None


class Line(Loopback):
    """The delayed link, or loopback when it cannot be made here."""

    def __init__(self, work):
        self.dir = os.environ.get("SLOW_LINE_DIR") or os.path.join(work, "line")
        self.ns = None
        self.reason = ""
        r = subprocess.run(["bash", os.path.join(HERE, "delay_line.sh"), "up", self.dir,
                            str(RTT_MS // 2), "1"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True)
        if r.returncode == 0:
            env = {}
            with open(os.path.join(self.dir, "line.env")) as f:
                for row in f:
                    k, _, v = row.strip().partition("=")
                    env[k] = v
            self.ns, self.server_addr = env["NS"], env["SERVER_ADDR"]
            self.round_trip = 2 * int(env["ONE_WAY_MS"]) / 1000.0
        else:
            self.reason = (r.stderr.strip().splitlines() or ["rc %d" % r.returncode])[-1]
            say("no delayed link (%s): loopback, rate limit only" % self.reason)

    def address_source(self):
        if self.ns:
            return lambda: self.server_addr
        return Loopback.address_source(self)

    def launcher(self):
        return ["ip", "netns", "exec", self.ns] if self.ns else None

    def down(self):
        subprocess.run(["bash", os.path.join(HERE, "delay_line.sh"), "down", self.dir],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class RoundTrips(threading.Thread):
    """Samples the round trip to the server's address every half second."""

    def __init__(self, host):
        super().__init__(daemon=True)
        self.host, self.samples, self.stop = host, [], threading.Event()

    def run(self):
        while not self.stop.wait(0.5):
            s = socket.socket()
            s.settimeout(5)
            t0 = time.perf_counter()
            try:
                s.connect((self.host, 9))
            except ConnectionRefusedError:
                self.samples.append((time.perf_counter() - t0) * 1000)
            except OSError:
                pass
            finally:
                s.close()


class Bench:
    def __init__(self, work):
        self.work = work
        self.wine = harness.WinePrefix(os.path.join(work, "prefix"))
        self.program_dir = os.path.join(work, "program")
        self.exe = harness.install_program(self.program_dir)
        self.files = os.path.join(work, "files")
        os.makedirs(self.files)
        self.source = {}
        self.driver = Driver(self.wine)
        self.server = None
        self.plain_ratio = {}

    def close(self):
        self.driver.close()
        if self.server:
            self.server.stop()
        self.wine.close()

    def serve(self, rate, line, window=None):
        """The paced server; its data sockets hold `window` bytes (by default
        what the line has in flight)."""
        if self.server:
            self.server.stop()
        root = os.path.join(self.work, "root-%d" % rate)
        self.server = ftpserver.FtpServer(root, line.address_source(),
                                          os.path.join(self.work, "server-%d.log" % rate),
                                          throttle=rate, launcher=line.launcher(),
                                          window=window or ftpserver.line_window(rate, line.round_trip))
        write_settings(self.wine, self.server.host, Log=1, Queue=0)
        self.plain_ratio = {}

    def plain(self, direction, size, rate):
        """The line alone: a plain ftplib transfer of up to ten seconds of
        the rate, timed as the program's own line is (from the data
        connection's opening to the final reply); its time / (size / rate),
        once per server and direction."""
        if direction in self.plain_ratio:
            return self.plain_ratio[direction]
        size = min(size, 10 * rate)
        source, name = self.content(size), "plain.bin"
        user, entry = next(iter(self.server.users.items()))
        ftp = ftplib.FTP(self.server.host, timeout=60)
        try:
            ftp.login(user, entry["password"])
            ftp.set_pasv(True)
            ftp.voidcmd("TYPE I")
            if direction == "send":
                conn = ftp.transfercmd("STOR " + name)
                t0 = time.perf_counter()
                with open(source, "rb") as f:
                    for block in iter(lambda: f.read(65536), b""):
                        conn.sendall(block)
            else:
                shutil.copyfile(source, self.server.path(name))
                conn = ftp.transfercmd("RETR " + name)
                t0 = time.perf_counter()
                while conn.recv(65536):
                    pass
            conn.close()
            ftp.voidresp()
            seconds = time.perf_counter() - t0
            ftp.quit()
        finally:
            ftp.close()
            if os.path.exists(self.server.path(name)):
                os.remove(self.server.path(name))
        self.plain_ratio[direction] = seconds / (size / rate)
        return self.plain_ratio[direction]

    def content(self, size):
        if size not in self.source:
            path = os.path.join(self.work, "source-%d.bin" % size)
            rnd = random.Random(size)
            with open(path, "wb") as f:
                f.write(rnd.randbytes(size))
            self.source[size] = path
        return self.source[size]

    def server_bytes(self):
        return largest(self.server.root, ".bin")

    def moved(self, direction):
        """Bytes that have crossed the line: in the server's file for a send,
        in the local file (the program's temporary file beside it) for a
        receive."""
        return self.server_bytes() if direction == "send" else largest(self.files, "")

    def prepare(self, direction, size):
        """Clean server and local folders; the file where the run takes it."""
        for entry in os.listdir(self.server.root):
            p = os.path.join(self.server.root, entry)
            shutil.rmtree(p) if os.path.isdir(p) else os.remove(p)
        shutil.rmtree(self.files)
        os.makedirs(self.files)
        log = os.path.join(self.program_dir, "varnel.log")
        if os.path.exists(log):
            os.remove(log)
        local = os.path.join(self.files, NAME)
        if direction == "send":
            shutil.copyfile(self.content(size), local)
            return ["-S", harness.win_path(local)]
        shutil.copyfile(self.content(size), self.server.path(NAME))
        return ["-R", harness.win_path(local)]

    def finish(self, proc, box):
        """Answers an outcome box, closes the main window, waits for the exit."""
        d = self.driver
        if box:
            d.msgbox_answer(box[0])
        deadline = time.time() + 30
        while proc.poll() is None and time.time() < deadline:
            main = d.wait_window(MAIN_CLASS, timeout=1, visible=True)
            if main:
                d.command(main, ids.CMD_EXIT)
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    pass
            more = d.msgbox(timeout=0)
            if more:
                d.msgbox_answer(more[0])
        batch.finish(proc, 1)

    def full(self, direction, size, rate):
        words = self.prepare(direction, size)
        budget = 3 * size / rate + 90
        rtt = RoundTrips(self.server.host)
        rtt.start()
        t0 = time.time()
        proc = self.wine.start(self.exe, words, extra_env={"WINEDEBUG": "-all"})
        box, failed_at, server_had = None, None, None
        # The bar against the bytes that have crossed the line, and the
        # longest the status window left the driver's reads unanswered.
        status, ahead, frozen, answered = None, 0, 0.0, None
        while proc.poll() is None and time.time() - t0 < budget:
            box = self.driver.msgbox(timeout=0.25)
            if box:
                failed_at, server_had = time.time() - t0, self.server_bytes()
                break
            if status is None:
                status = self.driver.find_dialog_with_control(ids.IDC_PROGRESS_LINE, timeout=0)
                answered = time.time()
                continue
            if answered is None:
                continue
            try:
                shown = progress_bytes(self.driver.text(status, ids.IDC_PROGRESS_LINE))
            except DriverError:
                # Gone: the transfer is over; a freeze up to here counts.
                frozen = max(frozen, time.time() - answered)
                answered = None
                continue
            if shown is not None:
                frozen = max(frozen, time.time() - answered)
                answered = time.time()
                ahead = max(ahead, shown - self.moved(direction))
        wall = time.time() - t0
        rtt.stop.set()
        rtt.join()
        self.finish(proc, box)
        rc = proc.returncode
        log = read_log(self.program_dir)
        reported, own = info_seconds(log, direction)
        if direction == "send":
            held = self.server_bytes()
        else:
            p = os.path.join(self.files, NAME)
            held = os.path.getsize(p) if os.path.exists(p) else 0
        ok = rc == 1 and box is None and held == size and reported == size
        return {"ok": ok, "rc": rc, "own": own, "wall": wall, "box": box[2] if box else None,
                "failed_at": failed_at, "server_had": server_had, "held": held,
                "rtt": rtt.samples, "timed_out": wall >= budget, "ahead": ahead,
                "frozen": frozen}

    def cancel(self, direction, size, rate, percent):
        words = self.prepare(direction, size)
        d = self.driver
        proc = self.wine.start(self.exe, words, extra_env={"WINEDEBUG": "-all"})
        t0 = time.time()
        result = {"latency": None, "outcome": None}
        box = None
        try:
            status = d.find_dialog_with_control(ids.IDC_PROGRESS_LINE, timeout=60)
            if not status:
                result["outcome"] = "no status window"
                return result
            # The share is counted where the bytes have arrived: the server's
            # file for a send, the local file for a receive (the bar of a send
            # runs ahead of the line, and the bar is redrawn only now and then).
            target = size * percent // 100
            budget = 3 * size / rate + 90
            next_box_check = 0.0
            while True:
                now = time.time()
                if now - t0 >= budget:
                    result["outcome"] = "%d %% not moved within %.0f s" % (percent, budget)
                    return result
                if proc.poll() is not None:
                    result["outcome"] = "ended before %d %% had moved (exit %s)" % (percent, proc.returncode)
                    return result
                if now >= next_box_check:
                    box = d.msgbox(timeout=0)
                    if box:
                        result["outcome"] = "box before %d %% had moved: %s" % (percent, box[2])
                        return result
                    next_box_check = now + 0.25
                if self.moved(direction) >= target:
                    break
                time.sleep(0.02)
            clicked = result["clicked"] = time.time()
            try:
                d.click(status, IDCANCEL)
            except DriverError:
                # The transfer ended between the last look and the click.
                result["outcome"], result["latency"] = "ended", 0.0
                return result
            while time.time() - clicked < 120:
                box = d.msgbox(timeout=0.1)
                if box:
                    result["latency"] = time.time() - clicked
                    result["outcome"] = box[2]
                    return result
                if proc.poll() is not None:
                    # A run that ends without a box has finished its transfer.
                    result["latency"] = time.time() - clicked
                    result["outcome"] = "ended" if proc.returncode == 1 else "exit %s" % proc.returncode
                    return result
            result["outcome"] = "no outcome within 120 s of Cancel"
            return result
        finally:
            self.finish(proc, box)
            if "clicked" in result:
                result["server"] = self.server_after(result["clicked"])
                removed = [c["t"] - result["clicked"] for c in self.server.commands()
                           if c["cmd"] == "RMD" and c["arg"].endswith("lock.lck") and c["t"] >= result["clicked"]]
                result["lock_removed"] = removed[0] if removed else None
                result["lock_left"] = os.path.isdir(self.server.path("lock.lck"))

    def server_after(self, clicked):
        """What the server did after the click, seconds from it: the end of
        the data connection (its final reply) and the commands that followed."""
        seen = []
        for c in self.server.commands():
            if c.get("t", 0) < clicked:
                continue
            what = c["reply"] if c["cmd"] == "DATA" else c["cmd"]
            seen.append("%s %.2f" % (what.split(";")[0], c["t"] - clicked))
        return ", ".join(seen) or "nothing"


def fmt_s(x):
    return "%.2f" % x if x is not None else "-"


def run_rows(bench, line, rows, dirs, cancel_at, cancelled_text, where):
    """Each row is (MB, KB/s) or, for a deep queue, (MB, KB/s, KiB the
    server's data sockets hold)."""
    done = []
    for row in rows:
        mb, kbs = row[:2]
        queue = row[2] if len(row) > 2 else None
        size, rate = mb * 1000 * 1000, kbs * 1000
        bench.serve(rate, line, queue * 1024 if queue else None)
        label = "%d KiB queue" % queue if queue else where
        for direction in dirs:
            plain = bench.plain(direction, size, rate)
            say("slow (%s) %s at %d KB/s, plain ftplib: own / (size / rate) %.3f" % (label, direction, kbs, plain))
            full = bench.full(direction, size, rate)
            full["plain"] = plain
            say("slow (%s) %s %d MB at %d KB/s: %s own %s s wall %.1f s (size/rate %.0f s), bar ahead %.2f MB, "
                "window unanswered %.1f s%s"
                % (label, direction, mb, kbs, "ok" if full["ok"] else "FAILED", fmt_s(full["own"]), full["wall"],
                   size / rate, full["ahead"] / 1e6, full["frozen"], (": " + full["box"]) if full["box"] else ""))
            cancels = {}
            for p in cancel_at:
                cancels[p] = bench.cancel(direction, size, rate, p)
                say("  cancel at %d %%: %s s (%s); the server after the click: %s"
                    % (p, fmt_s(cancels[p]["latency"]), cancels[p]["outcome"], cancels[p].get("server", "-")))
            done.append((direction, mb, kbs, size, rate, full, cancels, queue))
    return done


def main():
    out_path = sys.argv[1] if len(sys.argv) > 1 else None
    # A stop by signal still takes the link down.
    signal.signal(signal.SIGTERM, lambda *a: sys.exit(143))
    signal.signal(signal.SIGHUP, lambda *a: sys.exit(129))
    if not os.path.exists(os.path.join(harness.TEMPLATE, ".ready")):
        subprocess.run(["bash", os.path.join(ROOT, "scripts", "wine_template.sh"), harness.TEMPLATE], check=True)
    scratch = os.path.join(harness.BUILD, "tmp")
    os.makedirs(scratch, exist_ok=True)
    work = tempfile.mkdtemp(prefix="slowline.", dir=scratch)
    line = Line(work)
    cancelled_text = catalogue("IDS_CANCELLED")
    rows, loop_rows, deep_rows = [], [], []
    bench = None
    try:
        bench = Bench(work)
        rows = run_rows(bench, line, ROWS, DIRS, CANCEL_AT, cancelled_text, "delayed" if line.ns else "loopback")
        if line.ns:
            loop_rows = run_rows(bench, Loopback(), LOOP_ROWS, LOOP_DIRS, LOOP_CANCEL, cancelled_text, "loopback")
        deep_rows = run_rows(bench, line, DEEP_ROWS, DEEP_DIRS, DEEP_CANCEL, cancelled_text, "deep queue")
    finally:
        if bench:
            bench.close()
        line.down()
        shutil.rmtree(work, ignore_errors=True)
    if out_path:
        write(out_path, rows, loop_rows, deep_rows, line, cancelled_text)


class Table:
    """One table of runs, its notes and its goal figures."""

    def __init__(self, rows, cancel_at, cancelled_text):
        self.lines, self.notes = [], []
        self.met, self.worst_ratio, self.worst_cancel, self.failures = True, 0.0, 0.0, 0
        self.worst_lock, self.locks_left = 0.0, 0
        self.worst_plain = 0.0
        self.worst_frozen = 0.0
        self.runs = len(rows) * (1 + len(cancel_at))
        head = ("| direction | size | rate | round trip ms | result | own s | size / rate s "
                "| own / (size / rate) | plain client / (size / rate) | bar ahead of the line, MB "
                "| window unanswered, s |")
        head += "".join(" Cancel at %d %% s |" % p for p in cancel_at)
        self.lines += [head, "|" + "---|" * (11 + len(cancel_at))]
        for row in rows:
            self.add(row, cancel_at, cancelled_text)

    def add(self, row, cancel_at, cancelled_text):
        direction, mb, kbs, size, rate, full, cancels, queue = row
        what = "%s %d MB at %d KB/s" % (direction, mb, kbs)
        if queue:
            what += ", %d KiB queue" % queue
        ideal = size / rate
        ratio = full["own"] / ideal if full["ok"] and full["own"] else None
        rtt = full["rtt"]
        rtt_text = "%.1f / %.1f" % (statistics.median(rtt), max(rtt)) if rtt else "-"
        if full["ok"]:
            result = "ok"
        elif full["box"]:
            result = "failed at %.0f s" % full["failed_at"]
            had = (", the server had %.1f MB" % (full["server_had"] / 1e6)) if direction == "send" else ""
            self.notes.append("%s: after %.0f s \"%s\"%s; at the end the %s held %.1f MB."
                              % (what, full["failed_at"], full["box"], had,
                                 "server" if direction == "send" else "local file", full["held"] / 1e6))
        elif full["timed_out"]:
            result = "no end within %.0f s" % full["wall"]
        else:
            result = "failed (exit %s)" % full["rc"]
            self.notes.append("%s: exit code %s, %.1f MB in place, no information line."
                              % (what, full["rc"], full["held"] / 1e6))
        self.met &= full["ok"] and ratio is not None and ratio <= TIME_GOAL
        self.failures += 0 if full["ok"] else 1
        self.worst_ratio = max(self.worst_ratio, ratio or 0.0)
        self.worst_frozen = max(self.worst_frozen, full["frozen"])
        self.worst_plain = max(self.worst_plain, full["plain"])
        cells = []
        for p in cancel_at:
            c = cancels[p]
            if c["outcome"] == cancelled_text:
                cell = "%.2f" % c["latency"]
                self.met &= c["latency"] <= CANCEL_GOAL_S
                self.worst_cancel = max(self.worst_cancel, c["latency"])
                if direction == "send":
                    if c.get("lock_removed") is not None:
                        cell += " (lock %.1f)" % c["lock_removed"]
                        self.worst_lock = max(self.worst_lock, c["lock_removed"])
                    if c.get("lock_left", True):
                        # The lock a cancelled send must remove stayed.
                        cell += " (lock left)"
                        self.met = False
                        self.locks_left += 1
                        self.notes.append("%s, Cancel at %d %%: the lock directory was left; after the click the "
                                          "server saw: %s." % (what, p, c["server"]))
                cells.append(cell)
            elif c["outcome"] == "ended":
                # The transfer finished instead: fine when that was within the
                # time a Cancel has; a Cancel left unanswered longer is not.
                cells.append("finished %.2f s later" % c["latency"])
                self.met &= c["latency"] <= CANCEL_GOAL_S
                self.worst_cancel = max(self.worst_cancel, c["latency"])
                if c["latency"] > CANCEL_GOAL_S:
                    self.failures += 1
                    self.notes.append("%s, Cancel at %d %%: not acted on; the transfer finished %.2f s after the "
                                      "click." % (what, p, c["latency"]))
            elif c["outcome"].startswith("ended before"):
                cells.append("finished first")
            else:
                cells.append("not cancelled")
                self.met = False
                self.failures += 1
                self.notes.append("%s, Cancel at %d %%: %s%s." % (
                    what, p, c["outcome"],
                    (" (%.2f s after the click)" % c["latency"]) if c["latency"] is not None else ""))
        self.lines.append("| %s | %d MB | %d KB/s | %s | %s | %s | %.0f | %s | %.3f | %.2f | %.1f |%s" % (
            direction + (", %d KiB queue" % queue if queue else ""), mb, kbs, rtt_text, result, fmt_s(full["own"]) if full["ok"] else "-", ideal,
            "%.3f" % ratio if ratio is not None else "-", full["plain"], full["ahead"] / 1e6, full["frozen"],
            "".join(" %s |" % c for c in cells)))

    def markdown(self):
        out = self.lines + ["", "Every goal of the table: **%s**." % ("met" if self.met else "missed"), ""]
        if self.notes:
            out += ["What the runs showed:", ""] + ["- " + n for n in self.notes] + [""]
        return out


def write(path, rows, loop_rows, deep_rows, line, cancelled_text):
    out = ["## Slow lines", ""]
    out.append("bench/slow_line.py: the whole program (`varnel.exe -S big.bin` and `-R big.bin`, Queue 0,")
    out.append("Log 1, passive, the default Timeout) against the test server pacing every data connection")
    if line.ns:
        out.append("at the row's rate, in a network namespace behind a delayed link (bench/delay_line.sh: two")
        out.append("taps, a VDE hub and a wirefilter holding frames %d ms each way, %d ms round trip)."
                   % (RTT_MS // 2, RTT_MS))
        out.append("The server's data sockets hold rate x (%d ms slice + round trip) in flight, as such a line"
                   % (ftpserver.SLICE_SECONDS * 1000))
        out.append("does (at least %d KiB)." % (ftpserver.MIN_WINDOW // 1024))
    else:
        out.append("at the row's rate, on loopback: **no delay** (%s)." % line.reason)
    out.append("Round trip: connection attempts to a closed port of the server's address while the data")
    out.append("moves (median / max). Own time: the program's \"Sent\"/\"Received\" line. Bar ahead: the most")
    out.append("the status window's progress line showed beyond the bytes that had crossed the line (the")
    out.append("server's file for a send, the local file for a receive), read every quarter second; window")
    out.append("unanswered: the longest time between two answers of the status window to those reads (a")
    out.append("window that answers at once shows about 0.3; goal at most %.0f). Cancel:" % FROZEN_GOAL_S)
    out.append("the status window's Cancel clicked once that share of the file has crossed the line; seconds")
    out.append("from the click to the box \"%s\"; for a send, \"(lock S)\": seconds from the click to the"
               % cancelled_text)
    out.append("server's removal of the send's lock directory (the program finishes behind the box, once the")
    out.append("server has confirmed the end), \"(lock left)\" when it stayed. Goals: success, own time at most")
    out.append("%.1f x size / rate, Cancel within %.0f s, no lock left. Plain client: the line alone, a plain"
               % (TIME_GOAL, CANCEL_GOAL_S))
    out.append("Python ftplib client moving up to ten seconds of the rate over the same line and server (once")
    out.append("per rate and direction), timed the same way.")
    out.append("")
    table = Table(rows, CANCEL_AT, cancelled_text)
    out += table.markdown()
    if loop_rows:
        out.append("The same server on loopback, no delay: there the program's own socket would take megabytes")
        out.append("of a send into its buffer (the server's hold a slice, at least %d KiB), so that, unbounded,"
                   % (ftpserver.MIN_WINDOW // 1024))
        out.append("the bar runs ahead of the line and the end of the send waits for them to drain")
        out.append("(a goal line of its own):")
        out.append("")
        loop_table = Table(loop_rows, LOOP_CANCEL, cancelled_text)
        out += loop_table.markdown()
    if deep_rows:
        out.append("A deep queue: the same server%s with data sockets of the row's size (the system doubles"
                   % (" behind the same link" if line.ns else ""))
        out.append("it), as a line whose modem or router holds that much: a send's bytes are taken in long before")
        out.append("they have crossed it, and a reset reaches the server's reading only behind them (a goal line")
        out.append("of its own):")
        out.append("")
        deep_table = Table(deep_rows, DEEP_CANCEL, cancelled_text)
        out += deep_table.markdown()
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")
    goals = [("Slow lines%s: every run a success, own time at most %.1f x size / rate, Cancel within %.0f s"
              % ("" if line.ns else " (no delay: %s)" % line.reason, TIME_GOAL, CANCEL_GOAL_S), table)]
    if loop_rows:
        goals.append(("The same on loopback (no delay, megabytes of socket buffers)", loop_table))
    if deep_rows:
        goals.append(("The same with a deep queue (%s KiB)" % " and ".join(str(r[2]) for r in DEEP_ROWS), deep_table))
    with open(path + ".goals", "w") as f:
        for text, t in goals:
            f.write("%s, no lock left|%d of %d runs failed or not cancelled; worst own / (size / rate) %.3f "
                    "(plain client over the same line: %.3f), slowest Cancel %.2f s; locks left %d (the "
                    "slowest removal %.1f s after the click)|%s\n"
                    % (text, t.failures, t.runs, t.worst_ratio, t.worst_plain, t.worst_cancel, t.locks_left,
                       t.worst_lock, "met" if t.met else "missed"))
            f.write("%s: the status window answers throughout (at most %.0f s unanswered)|longest %.1f s|%s\n"
                    % (text.split(":")[0], FROZEN_GOAL_S, t.worst_frozen,
                       "met" if t.worst_frozen <= FROZEN_GOAL_S else "missed"))


if __name__ == "__main__":
    main()

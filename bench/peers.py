"""The whole program side by side with curl and lftp, against one pyftpdlib
server on a loopback address, in one run:

  big    one large file up and down: varnel.exe -S / -R (its own "Sent" and
         "Received" times, and wall times) vs curl -T / curl -o; beside them
         the block-loop figures, when run_bench.sh hands them over
  list   a list of small files: one varnel.exe LIST run (FtpLock 0 and 1)
         vs lftp mput, one curl per file, and one curl with all files
  conc   many varnel.exe -S processes at once, queue mode, FtpLock 1
  mem    peak resident set of the program's Wine process for 1 MiB, MIB MiB
         and HUGE_MIB MiB sends and receives and for short and long lists

  /usr/bin/python3 bench/peers.py OUT.md [SPEED.txt]

Sizes and counts come from the environment (defaults in brackets): MIB [64],
BIG2_MIB [4 x MIB] (the second size of "big", for its marginal figure), BIG_ROUNDS [7]
(rounds of "big"), ROUNDS [3], LIST_FILES [200], LIST_KIB [10], CLIENTS [32], MEM_SHORT [10],
MEM_LONG [2000], HUGE_MIB [4608], SIDE_ROUNDS [9] (rounds of the list run against the raw
loop, side by side), PARTS [big list conc mem]. VARNEL_BUILD names the build
folder; BEFORE_BIN, a folder with another build's varnel.exe and langftp.dll,
adds that program to the list part's side-by-side rounds (before and after in
the same rounds). Prints "key value" figures, writes a Markdown section to OUT.md and
the goals' lines ("goal|figure|met or missed") to OUT.md.goals.
"""
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "py"))

import ftpserver  # noqa: E402
import harness  # noqa: E402
from driver import catalogue, read_log  # noqa: E402

MIB = int(os.environ.get("MIB", "64"))
BIG2_MIB = int(os.environ.get("BIG2_MIB", str(4 * MIB)))
BIG_ROUNDS = int(os.environ.get("BIG_ROUNDS", "7"))
BEFORE_BIN = os.environ.get("BEFORE_BIN", "")
ROUNDS = int(os.environ.get("ROUNDS", "3"))
LIST_FILES = int(os.environ.get("LIST_FILES", "200"))
LIST_KIB = int(os.environ.get("LIST_KIB", "10"))
CLIENTS = int(os.environ.get("CLIENTS", "32"))
MEM_SHORT = int(os.environ.get("MEM_SHORT", "10"))
MEM_LONG = int(os.environ.get("MEM_LONG", "2000"))
HUGE_MIB = int(os.environ.get("HUGE_MIB", "4608"))
SIDE_ROUNDS = int(os.environ.get("SIDE_ROUNDS", "9"))
PARTS = os.environ.get("PARTS", "big list conc mem").split()
USER, PASSWORD = "tester", "secret"
CURL = subprocess.run(["curl", "--version"], stdout=subprocess.PIPE, text=True).stdout.split()[1]


def say(*args):
    print(*args, flush=True)


class Program:
    """varnel.exe installed in a folder, run in one Wine prefix of its own."""

    def __init__(self, work, name, bin_dir=None):
        self.wine = harness.WinePrefix(os.path.join(work, "prefix-" + name))
        self.dir = os.path.join(work, "program-" + name)
        self.exe = harness.install_program(self.dir)
        if bin_dir:
            # Another build's program (BEFORE_BIN), in the same prefix layout.
            for f in ("varnel.exe", "langftp.dll"):
                shutil.copy2(os.path.join(bin_dir, f), self.dir)

    def clear_log(self):
        log = os.path.join(self.dir, "varnel.log")
        if os.path.exists(log):
            os.remove(log)

    def settings(self, host, **keys):
        values = {"Host": host, "User": USER, "Password": PASSWORD}
        values.update({k: str(v) for k, v in keys.items()})
        self.wine.write_ini("jobcomm.ini", "[VARNEL]\n" + "".join("%s=%s\n" % kv for kv in values.items()))

    def start(self, args):
        return subprocess.Popen(["wine", self.exe] + list(args), env=self.wine.env(),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def run(self, args, timeout=900):
        """(exit code, wall seconds, peak KiB): the peak is the Wine process's
        VmHWM, polled while it runs. Not wait4's ru_maxrss: that keeps the
        high-water mark of the forked bench process from before the exec."""
        t0 = time.perf_counter()
        proc = self.start(args)
        hwm = [0]
        done = threading.Event()

        def poll():
            path = "/proc/%d/status" % proc.pid
            while not done.is_set():
                try:
                    with open(path) as f:
                        fields = dict(line.split(":", 1) for line in f if ":" in line)
                    # Until the exec the child is a copy of this process.
                    if not fields["Name"].strip().startswith("python") and "VmHWM" in fields:
                        hwm[0] = max(hwm[0], int(fields["VmHWM"].split()[0]))
                except (OSError, KeyError, ValueError):
                    pass
                done.wait(0.02)
        watcher = threading.Thread(target=poll, daemon=True)
        watcher.start()
        deadline = time.time() + timeout
        rc = None
        while True:
            pid, status = os.waitpid(proc.pid, os.WNOHANG)
            if pid:
                rc = os.waitstatus_to_exitcode(status)
                proc.returncode = rc
                break
            if time.time() > deadline:
                proc.kill()
                break
            time.sleep(0.005)
        wall = time.perf_counter() - t0
        done.set()
        watcher.join()
        return rc, wall, hwm[0]

    def close(self):
        self.wine.close()


def check(rc, what):
    if rc != 1:
        raise SystemExit("%s: varnel.exe exit code %r (1 expected)" % (what, rc))


def timed(cmd, cwd=None):
    t0 = time.perf_counter()
    r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=900)
    wall = time.perf_counter() - t0
    if r.returncode != 0:
        raise SystemExit("%s failed (%d): %s" % (cmd[0], r.returncode, r.stderr.decode(errors="replace")[-500:]))
    return wall


def commands_since(server, mark):
    return server.commands()[mark:]


def make_file(path, size, seed):
    rnd = random.Random(seed)
    with open(path, "wb") as f:
        left = size
        chunk = rnd.randbytes(1 << 20)
        while left > 0:
            f.write(chunk[:min(left, len(chunk))])
            left -= len(chunk)


def best(xs):
    return min(xs)


# ------------------------------------------------------------ big transfer
INFO = re.compile(r" (\d+) bytes in (\d+)\.(\d\d) seconds")


def own_seconds(prog, key, size):
    """The transfer time of the program's last "Sent"/"Received" line."""
    head = catalogue(key).split("%")[0]
    found = [m for line in read_log(prog.dir).splitlines() if line.find(head) >= 0
             for m in [INFO.search(line)] if m]
    if not found or int(found[-1].group(1)) != size:
        raise SystemExit("no information line for %d bytes in the log" % size)
    return int(found[-1].group(2)) + int(found[-1].group(3)) / 100.0


def curl_timed(cmd):
    """(wall seconds, curl's transfer seconds: from its pre-transfer mark,
    after the login, to the end, as the program's own line counts)."""
    t0 = time.perf_counter()
    r = subprocess.run(cmd + ["-w", "%{time_pretransfer} %{time_total}"], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=900)
    wall = time.perf_counter() - t0
    if r.returncode != 0:
        raise SystemExit("curl failed (%d): %s" % (r.returncode, r.stderr.decode(errors="replace")[-500:]))
    pre, total = (float(x) for x in r.stdout.decode().split()[-2:])
    return wall, total - pre


def part_big(work, server, out, raw, goals):
    """Each round sends and receives a MIB file and a BIG2_MIB file with both
    tools. The program's own time (its "Sent"/"Received" line, in hundredths
    of a second) is a coarse clock at MIB: a hundredth is a quarter of the
    figure on loopback. The goal's figure is the marginal one: the own time
    of the larger size less that of the smaller in the same round, for both
    tools, which a hundredth moves far less and where each transfer's fixed
    steps cancel out."""
    host = server.host
    sizes = (MIB, BIG2_MIB)
    local = os.path.join(work, "files")
    os.makedirs(local, exist_ok=True)
    down = os.path.join(local, "down")
    os.makedirs(down, exist_ok=True)
    src = {}
    for i, mib in enumerate(sizes):
        src[mib] = os.path.join(local, "big%d.bin" % mib)
        make_file(src[mib], mib << 20, 1 + i)
        shutil.copyfile(src[mib], server.path("big%d.bin" % mib))
    # The program, and another build's (BEFORE_BIN) in the same rounds: its
    # figures are keyed "b" + the program's.
    progs = [("", Program(work, "big"))]
    if BEFORE_BIN:
        progs.append(("b", Program(work, "bigbefore", BEFORE_BIN)))
    url = "ftp://%s:%s@%s/" % (USER, PASSWORD, host)
    kinds = tuple(tag + k for tag, _ in progs for k in ("prog_up", "prog_down", "own_up", "own_down")) + (
        "curl_up", "curl_down", "curlx_up", "curlx_down")
    t = {(k, mib): [] for k in kinds for mib in sizes}
    try:
        # One start in each fresh prefix first: its first start is slower.
        warm = os.path.join(local, "warm.bin")
        make_file(warm, 1024, 3)
        for _, prog in progs:
            prog.settings(host, Queue=0, FtpPassive=0)
            prog.run(["-S", harness.win_path(warm)], timeout=60)
        for r in range(BIG_ROUNDS):
            # The two sizes in turn, the first alternating, so that a load
            # change falls on both.
            for mib in (sizes if r % 2 == 0 else sizes[::-1]):
                size = mib << 20
                name = "big%d.bin" % mib
                for tag, prog in (progs if r % 2 == 0 else progs[::-1]):
                    # Queue 1 with the lock, as installed; active mode like the raw loop.
                    prog.settings(host, Queue=1, FtpLock=1, FtpPassive=0, Log=1)
                    prog.clear_log()
                    rc, wall, _ = prog.run(["-S", harness.win_path(src[mib])])
                    check(rc, "send %d MiB" % mib)
                    t[tag + "prog_up", mib].append(wall)
                    t[tag + "own_up", mib].append(own_seconds(prog, "IDS_SENT_INFO", size))
                    prog.settings(host, Queue=0, FtpPassive=0, Log=1)
                    prog.clear_log()
                    got = os.path.join(down, name)
                    rc, wall, _ = prog.run(["-R", harness.win_path(got)])
                    check(rc, "receive %d MiB" % mib)
                    if os.path.getsize(got) != size:
                        raise SystemExit("receive: wrong size")
                    t[tag + "prog_down", mib].append(wall)
                    t[tag + "own_down", mib].append(own_seconds(prog, "IDS_RECEIVED_INFO", size))
                for d, cmd in (("up", ["curl", "-sS", "-P", "-", "-T", src[mib], url + "curl_up.bin"]),
                               ("down", ["curl", "-sS", "-P", "-", "-o", os.path.join(down, "curl.bin"),
                                         url + name])):
                    wall, own = curl_timed(cmd)
                    t["curl_" + d, mib].append(wall)
                    t["curlx_" + d, mib].append(own)
                say("round %d %d MiB " % (r + 1, mib) + " ".join("%s %.3f" % (k, t[k, mib][-1]) for k in kinds)
                    + " (s)")
    finally:
        for _, prog in progs:
            prog.close()
    mb = {mib: (mib << 20) / 1e6 for mib in sizes}
    small, large = sizes
    rate = {k: mb[small] / best(t[k, small]) for k in kinds}
    median_rate = {k: mb[small] / statistics.median(t[k, small]) for k in kinds}
    # Marginal seconds per round: the large size's wall less the small one's.
    marg = {k: [b - a for a, b in zip(t[k, small], t[k, large])] for k in kinds}
    marg_rate = {k: (mb[large] - mb[small]) / statistics.median(v) for k, v in marg.items()}
    for k in kinds:
        say("%s_mbs %.2f median %.2f marginal %.2f" % (k, rate[k], median_rate[k], marg_rate[k]))
    rows = [("upload", "up"), ("download", "down")]
    if BEFORE_BIN:
        rows += [("upload, before", "up", "b"), ("download, before", "down", "b")]
    out.append("## Whole program against curl: %d MiB" % MIB)
    out.append("")
    out.append("`varnel.exe -S big.bin` (Queue 1, FtpLock 1) and `varnel.exe -R big.bin` (Queue 0), Log 1, each a")
    out.append("whole run; its own transfer time is the one its \"Sent\"/\"Received\" line gives (from the")
    out.append("data connection's opening to the final reply, in hundredths of a second). curl %s `curl -T` /" % CURL)
    out.append("`curl -o` against the same server; its transfer time is %{time_total} less %{time_pretransfer}")
    out.append("(the same span, after the login). Active mode for all; MB/s = 10^6 bytes per second; %d rounds,"
               % BIG_ROUNDS)
    out.append("every round running each tool once for %d MiB and once for %d MiB. Marginal: the time for" % sizes)
    out.append("%d MiB less the time for %d MiB in the same round, median of the rounds: what the extra bytes"
               % (large, small))
    out.append("cost, with each transfer's fixed steps out of it; with the own times a hundredth is about a")
    out.append("fourteenth of the difference, where it is a quarter of the 64 MiB figure. The wall time's")
    out.append("marginal is the whole process's, whose start (Wine's) varies by a tenth of a second from run")
    out.append("to run. Wall: the whole process, Wine's start included.")
    out.append("")
    large_median = {k: mb[large] / statistics.median(t[k, large]) for k in kinds}
    cols = ("| direction | own, marginal %d to %d MiB: varnel.exe MB/s | curl MB/s | varnel.exe / curl | "
            "own at %d MiB, median: varnel.exe / curl | own at %d MiB, median: varnel.exe / curl | "
            "own at %d MiB, best round: varnel.exe / curl | wall, marginal: varnel.exe / curl | "
            "varnel.exe wall MB/s | curl wall MB/s |" % (small, large, large, small, small))
    if raw:
        cols += " raw loop 1 KiB MB/s | raw loop best MB/s | client loop MB/s |"
    out.append(cols)
    out.append("|" + "---|" * (cols.count("|") - 1))
    worst = None
    worst_median = None
    for row_keys in rows:
        label, d = row_keys[:2]
        tag = row_keys[2] if len(row_keys) > 2 else ""
        ratio = marg_rate[tag + "own_" + d] / marg_rate["curlx_" + d]
        large_ratio = large_median[tag + "own_" + d] / large_median["curlx_" + d]
        median_ratio = median_rate[tag + "own_" + d] / median_rate["curlx_" + d]
        best_ratio = rate[tag + "own_" + d] / rate["curlx_" + d]
        wall_ratio = marg_rate[tag + "prog_" + d] / marg_rate["curl_" + d]
        if not tag:
            worst = ratio if worst is None else min(worst, ratio)
            worst_median = median_ratio if worst_median is None else min(worst_median, median_ratio)
        row = "| %s | %.1f | %.1f | %.3f | %.3f | %.3f | %.3f | %.3f | %.1f | %.1f |" % (
            label, marg_rate[tag + "own_" + d], marg_rate["curlx_" + d], ratio, large_ratio, median_ratio,
            best_ratio, wall_ratio, rate[tag + "prog_" + d], rate["curl_" + d])
        if raw:
            row += " %.1f | %.1f | %.1f |" % (raw["raw_" + d], raw["raw_%s_best" % d], raw["client_" + d])
        out.append(row)
        say("%sratio_own_marginal_curl_%s %.3f own_%d_median %.3f own_%d_median %.3f own_best %.3f "
            "wall_marginal %.3f" % (tag, d, ratio, large, large_ratio, small, median_ratio, best_ratio, wall_ratio))
    if raw:
        out.append("")
        out.append("The loop columns are the block-loop benchmark's figures above, from the same run.")
    out.append("")
    out.append("Rounds (seconds: varnel.exe wall and own time up and down, the same for the build before where")
    out.append("given (b...), curl wall and own time up and down):")
    out.append("")
    out.append("```")
    for r in range(BIG_ROUNDS):
        for mib in sizes:
            out.append("round %d %4d MiB  " % (r + 1, mib) + "  ".join(
                "%s %.3f" % (k, t[k, mib][r]) for k in kinds))
    out.append("```")
    out.append("")
    goals.append("Whole program %d MiB up and down against curl (at least 0.9 both ways)|%.3f (worst direction, "
                 "own time's marginal from %d to %d MiB; own time at %d MiB, median of %d rounds: %.3f)|%s"
                 % (MIB, worst, small, large, small, BIG_ROUNDS, worst_median, "met" if worst >= 0.9 else "missed"))
    return {}


# --------------------------------------------------------------- file list
def part_list(work, server, out, goals):
    host = server.host
    local = os.path.join(work, "list")
    os.makedirs(local, exist_ok=True)
    names = []
    for i in range(LIST_FILES):
        n = "f%04d.dat" % i
        make_file(os.path.join(local, n), LIST_KIB * 1024, 100 + i)
        names.append(n)
    lst = os.path.join(work, "send.lst")
    with open(lst, "w", newline="\r\n") as f:
        for n in names:
            f.write(harness.win_path(os.path.join(local, n)) + "\n")
    one = os.path.join(work, "one.lst")
    with open(one, "w", newline="\r\n") as f:
        f.write(harness.win_path(os.path.join(local, names[0])) + "\n")

    prog = Program(work, "list")
    before = Program(work, "before", BEFORE_BIN) if BEFORE_BIN else None
    results = {}   # name -> (best wall, commands in the best round's server log)

    def record(key, wall, cmds):
        if key not in results or wall < results[key][0]:
            results[key] = (wall, cmds)

    def measure(key, fn):
        mark = len(server.commands())
        wall = fn()
        record(key, wall, commands_since(server, mark))
        return wall

    def prog_list(path, lock, program=prog):
        def fn():
            program.settings(host, Queue=1, FtpLock=lock)
            rc, wall, _ = program.run([harness.win_path(path)])
            check(rc, "list run")
            return wall
        return fn

    def lftp(files, sub):
        script = ("set ftp:ssl-allow no; set ftp:passive-mode on; set cmd:fail-exit yes; "
                  "mkdir -f %s; cd %s; mput %s; quit" % (sub, sub, " ".join(files)))
        return lambda: timed(["lftp", "-u", "%s,%s" % (USER, PASSWORD), "-e", script, host], cwd=local)

    def curl_each(sub):
        def fn():
            t0 = time.perf_counter()
            for n in names:
                timed(["curl", "-sS", "--ftp-create-dirs", "-T", n,
                       "ftp://%s:%s@%s/%s/" % (USER, PASSWORD, host, sub)], cwd=local)
            return time.perf_counter() - t0
        return fn

    def curl_one(sub):
        return lambda: timed(["curl", "-sS", "--ftp-create-dirs", "-T", "{%s}" % ",".join(names),
                              "ftp://%s:%s@%s/%s/" % (USER, PASSWORD, host, sub)], cwd=local)

    probe = build_probe(work)
    probe_runs = []

    def run_probe():
        t0 = time.perf_counter()
        r = subprocess.run(["wine", probe, host, USER, PASSWORD, harness.win_path(os.path.join(local, names[0])),
                            str(LIST_FILES), "1"], env=prog.wine.env(), stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=900)
        wall = time.perf_counter() - t0
        if r.returncode != 0:
            raise SystemExit("perfile_probe failed: %s" % r.stderr.decode(errors="replace")[-500:])
        vals = dict(line.split() for line in r.stdout.decode().splitlines() if len(line.split()) == 2)
        vals = {k: float(v) for k, v in vals.items()}
        vals["wall_s"] = wall
        probe_runs.append(vals)

    def probe_whole(count):
        """Wall seconds of a whole probe process uploading `count` files once
        (Wine start, login, uploads, exit), as the list run is timed."""
        def fn():
            t0 = time.perf_counter()
            r = subprocess.run(["wine", probe, host, USER, PASSWORD,
                                harness.win_path(os.path.join(local, names[0])), str(count), "1", "1"],
                               env=prog.wine.env(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               timeout=900)
            wall = time.perf_counter() - t0
            if r.returncode != 0:
                raise SystemExit("perfile_probe failed: %s" % r.stderr.decode(errors="replace")[-500:])
            return wall
        return fn

    side = {"varnel": ([], []), "raw": ([], [])}   # (walls of LIST_FILES, walls of 1)
    if before:
        side["before"] = ([], [])
    round_lines = []
    try:
        prog.run([harness.win_path(one)], timeout=60)   # first start in the prefix
        if before:
            before.run([harness.win_path(one)], timeout=60)
        for r in range(ROUNDS):
            # FtpLock 0's runs are the side-by-side rounds' below.
            measure("varnel_lock1", prog_list(lst, 1))
            measure("lftp", lftp(names, "lftp%d" % r))
            measure("lftp_1file", lftp(names[:1], "lftp1_%d" % r))
            measure("curl_one_process", curl_one("curlone%d" % r))
            measure("curl_per_file", curl_each("curleach%d" % r))
            run_probe()
            say("round %d " % (r + 1) + " ".join("%s %.2f" % (k, v[0]) for k, v in results.items()))
        # The list run and the raw loop side by side: both whole processes,
        # back to back in each round, the first of the pair alternating, so
        # that a load change on the machine falls on both.
        pair = [("varnel", lambda: measure("varnel_lock0", prog_list(lst, 0)),
                 lambda: measure("varnel_lock0_1file", prog_list(one, 0))),
                ("raw", probe_whole(LIST_FILES), probe_whole(1))]
        if before:
            pair.insert(1, ("before", lambda: measure("before_lock0", prog_list(lst, 0, before)),
                            lambda: measure("before_lock0_1file", prog_list(one, 0, before))))
        for r in range(SIDE_ROUNDS):
            walls = {}
            for name, many, single in (pair if r % 2 == 0 else pair[::-1]):
                walls[name] = (many(), single())
                side[name][0].append(walls[name][0])
                side[name][1].append(walls[name][1])
            margin = {k: (v[0] - v[1]) * 1000 / (LIST_FILES - 1) for k, v in walls.items()}
            round_lines.append("round %d  list run marginal %.2f  raw loop marginal %.2f  ratio %.3f"
                               % (r + 1, margin["varnel"], margin["raw"], margin["varnel"] / margin["raw"])
                               + ("  before marginal %.2f  after / before %.3f"
                                  % (margin["before"], margin["varnel"] / margin["before"]) if before else ""))
            say("side " + round_lines[-1])
    finally:
        prog.close()
        if before:
            before.close()

    per = {k: v[0] / (1 if k.endswith("1file") else LIST_FILES) for k, v in results.items()}
    cmds = {k: len(v[1]) / (1 if k.endswith("1file") else LIST_FILES) for k, v in results.items()}
    marg = {}
    for k in ("varnel_lock0", "lftp") + (("before_lock0",) if before else ()):
        marg[k] = (results[k][0] - results[k + "_1file"][0]) / (LIST_FILES - 1)
    ratio = per["varnel_lock0"] / per["lftp"]
    for k in per:
        say("%s_ms_per_file %.2f" % (k, per[k] * 1000))
    say("ratio_varnel_lock0_lftp %.2f (target <= 3: %s)" % (ratio, "met" if ratio <= 3 else "missed"))
    say("ratio_varnel_lock1_lftp %.2f" % (per["varnel_lock1"] / per["lftp"]))

    def cmd_mix(key):
        counts = {}
        for c in results[key][1]:
            counts[c["cmd"]] = counts.get(c["cmd"], 0) + 1
        return ", ".join("%s %d" % kv for kv in sorted(counts.items(), key=lambda kv: -kv[1]))

    label = {
        "varnel_lock0": "varnel.exe LIST, FtpLock 0",
        "varnel_lock1": "varnel.exe LIST, FtpLock 1",
        "lftp": "lftp 4.9 `mput` (one process)",
        "curl_one_process": "curl, all files in one process (`-T {a,b,...}`)",
        "curl_per_file": "curl, one process per file",
        "before_lock0": "varnel.exe LIST, FtpLock 0, before (BEFORE_BIN)",
    }
    out.append("## A list of %d files of %d KiB" % (LIST_FILES, LIST_KIB))
    out.append("")
    out.append("One `varnel.exe LISTFILE` run (Queue 1, passive, Log 0) against lftp and curl on the same")
    out.append("server, each into a directory of its own; per-file cost = wall time of the whole run / %d"
               % LIST_FILES)
    out.append("(start, login and job directory included), best of %d rounds (FtpLock 0: of the %d rounds"
               % (ROUNDS, SIDE_ROUNDS))
    out.append("side by side with the raw loop below). Server commands per file")
    out.append("are counted from the server's command log of the best round.")
    out.append("")
    out.append("| tool | wall s | ms per file | / lftp | server commands per file |")
    out.append("|---|---|---|---|---|")
    for k in ("varnel_lock0",) + (("before_lock0",) if before else ()) + ("varnel_lock1", "lftp",
                                                                         "curl_one_process", "curl_per_file"):
        out.append("| %s | %.2f | %.2f | %.2f | %.1f |" % (label[k], results[k][0], per[k] * 1000,
                                                          per[k] / per["lftp"], cmds[k]))
    out.append("")
    out.append("Target: varnel.exe with FtpLock 0 at most 3 times lftp's per-file cost: **%.2f, %s** "
               "(marginal per file: %.2f times lftp's)."
               % (ratio, "met" if ratio <= 3 else "missed", marg["varnel_lock0"] / marg["lftp"]))
    out.append("")
    out.append("Where the time goes (one-file runs give the fixed cost; marginal = (T%d - T1) / %d):"
               % (LIST_FILES, LIST_FILES - 1))
    out.append("")
    out.append("| tool | one-file run s | marginal ms per file | commands of the %d-file run |" % LIST_FILES)
    out.append("|---|---|---|---|")
    for k in ("varnel_lock0",) + (("before_lock0",) if before else ()) + ("lftp",):
        out.append("| %s | %.2f | %.2f | %s |" % (label[k], results[k + "_1file"][0], marg[k] * 1000, cmd_mix(k)))
    out.append("| %s | | | %s |" % (label["varnel_lock1"], cmd_mix("varnel_lock1")))
    out.append("")
    pb = min(probe_runs, key=lambda v: v["open_write_close_ms_per_file"])
    start_s = pb["wall_s"] - (pb["login_ms"] + LIST_FILES * (pb["open_write_close_ms_per_file"]
                                                              + pb["ftpputfile_ms_per_file"])) / 1000.0
    say("probe_open_write_close_ms %.2f probe_ftpputfile_ms %.2f probe_login_ms %.1f wine_start_exit_s %.2f"
        % (pb["open_write_close_ms_per_file"], pb["ftpputfile_ms_per_file"], pb["login_ms"], start_s))
    out.append("The same uploads without the program (bench/perfile_probe.cpp, best of %d): one WinINet login,"
               % ROUNDS)
    out.append("then per file FtpOpenFileA + InternetWriteFile of 1024-byte blocks + InternetCloseHandle,")
    out.append("passive, in the same Wine prefix:")
    out.append("")
    out.append("| raw WinINet under Wine | ms |")
    out.append("|---|---|")
    out.append("| per file, open + 1 KiB writes + close | %.2f |" % pb["open_write_close_ms_per_file"])
    out.append("| per file, FtpPutFileA | %.2f |" % pb["ftpputfile_ms_per_file"])
    out.append("| login (InternetOpen + InternetConnect) | %.1f |" % pb["login_ms"])
    out.append("| probe process wall time less login and uploads (Wine start and exit, wineserver start included when none was running) | %.0f |" % (start_s * 1000))
    out.append("| varnel.exe marginal per file, FtpLock 0 (from the table above) | %.2f |" % (marg["varnel_lock0"] * 1000))
    out.append("")
    # Side by side: best wall of each run over the rounds, marginal as above.
    side_marg = {k: (min(v[0]) - min(v[1])) * 1000 / (LIST_FILES - 1) for k, v in side.items()}
    per_file_ratio = side_marg["varnel"] / side_marg["raw"]
    round_ratios = sorted(float(re.search(r" ratio (\S+)", line).group(1)) for line in round_lines)
    out.append("The list run and the raw loop side by side, %d rounds: in each round `varnel.exe LISTFILE`"
               % SIDE_ROUNDS)
    out.append("(FtpLock 0) for %d files and for 1, and the probe as a whole process (PASSES 1: login, the"
               % LIST_FILES)
    out.append("open-write-close uploads, exit) for %d and for 1, back to back, the first of the pair"
               % LIST_FILES)
    out.append("alternating. Marginal per file = (best wall of %d - best wall of 1) / %d, as above."
               % (LIST_FILES, LIST_FILES - 1))
    out.append("")
    out.append("| whole process | %d files s | 1 file s | marginal ms per file |" % LIST_FILES)
    out.append("|---|---|---|---|")
    out.append("| varnel.exe LIST, FtpLock 0 | %.2f | %.2f | %.2f |"
               % (min(side["varnel"][0]), min(side["varnel"][1]), side_marg["varnel"]))
    if before:
        out.append("| varnel.exe LIST, FtpLock 0, before | %.2f | %.2f | %.2f |"
                   % (min(side["before"][0]), min(side["before"][1]), side_marg["before"]))
    out.append("| raw WinINet loop (perfile_probe) | %.2f | %.2f | %.2f |"
               % (min(side["raw"][0]), min(side["raw"][1]), side_marg["raw"]))
    out.append("| list run / raw loop | | | %.3f |" % per_file_ratio)
    out.append("")
    out.append("The raw loop is a reference only (it is WinINet's, not the program's): list run / raw loop "
               "%.3f (median of the rounds' own ratios %.3f)." % (per_file_ratio, statistics.median(round_ratios)))
    if before:
        after_before = [float(re.search(r"after / before (\S+)", line).group(1)) for line in round_lines]
        out.append("")
        out.append("The list run against the build before (BEFORE_BIN), marginal per file in the same rounds: "
                   "%.3f by the best walls, median of the rounds' own ratios %.3f, %d of %d rounds below 1."
                   % (side_marg["varnel"] / side_marg["before"], statistics.median(after_before),
                      sum(1 for v in after_before if v < 1), len(after_before)))
    out.append("")
    out.append("Each round on its own (ms per file):")
    out.append("")
    out.append("```")
    for line in round_lines:
        out.append(line)
    out.append("```")
    out.append("")
    goals.append("List of %d files: per-file cost against lftp's on the same server (at most 3)|%.2f (%.2f "
                 "against %.2f ms per file; marginal %.2f against %.2f)|%s"
                 % (LIST_FILES, ratio, per["varnel_lock0"] * 1000, per["lftp"] * 1000, marg["varnel_lock0"] * 1000,
                    marg["lftp"] * 1000, "met" if ratio <= 3 else "missed"))
    say("ratio_marginal_raw %.3f median_round_ratio %.3f" % (per_file_ratio, statistics.median(round_ratios)))
    say("varnel_fixed_s %.2f lftp_fixed_s %.2f varnel_marginal_ms %.2f lftp_marginal_ms %.2f"
        % (results["varnel_lock0_1file"][0], results["lftp_1file"][0], marg["varnel_lock0"] * 1000,
           marg["lftp"] * 1000))
    return {}


def build_probe(work):
    exe = os.path.join(work, "perfile_probe.exe")
    subprocess.run(["i686-w64-mingw32-g++", "-O2", "-static", "-o", exe,
                    os.path.join(HERE, "perfile_probe.cpp"), "-lwininet"], check=True)
    return exe


# ------------------------------------------------------ concurrent clients
def part_conc(work, server, out):
    host = server.host
    local = os.path.join(work, "conc")
    os.makedirs(local, exist_ok=True)
    progs, files = [], []
    try:
        exe = harness.install_program(os.path.join(work, "program-conc"))
        for i in range(CLIENTS):
            w = harness.WinePrefix(os.path.join(work, "prefix-conc%02d" % i))
            p = Program.__new__(Program)
            p.wine, p.exe = w, exe
            p.settings(host, Queue=1, FtpLock=1)
            progs.append(p)
            f = os.path.join(local, "job%02d.dat" % i)
            make_file(f, 10 * 1024, 500 + i)
            files.append(harness.win_path(f))
        # Alone first, one after another: each prefix's first start, and the
        # latency of a client with no one else on the server.
        alone = []
        for p, f in zip(progs, files):
            rc, wall, _ = p.run(["-S", f], timeout=120)
            check(rc, "single client")
            alone.append(wall)
        alone_warm = []
        for p, f in list(zip(progs, files))[:5]:
            rc, wall, _ = p.run(["-S", f], timeout=120)
            check(rc, "single client")
            alone_warm.append(wall)
        mark = len(server.commands())
        lat = [None] * CLIENTS
        codes = [None] * CLIENTS
        t0 = time.perf_counter()
        procs = [(i, time.perf_counter(), p.start(["-S", f])) for i, (p, f) in enumerate(zip(progs, files))]

        def wait(i, started, proc):
            try:
                codes[i] = proc.wait(600)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            lat[i] = time.perf_counter() - started
        threads = [threading.Thread(target=wait, args=x) for x in procs]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        wall = time.perf_counter() - t0
        if codes != [1] * CLIENTS:
            raise SystemExit("concurrent clients: exit codes %s" % codes)
        cmds = commands_since(server, mark)
        mkd_lock = sum(1 for c in cmds if c["cmd"] in ("MKD", "XMKD") and c["arg"].rstrip("/").endswith("lock.lck"))
    finally:
        for p in progs:
            p.close()
    med = statistics.median(lat)
    say("conc_wall_s %.2f latency_min %.2f median %.2f max %.2f alone_median %.2f alone_warm_median %.2f"
        % (wall, min(lat), med, max(lat), statistics.median(alone), statistics.median(alone_warm)))
    out.append("## %d clients at once" % CLIENTS)
    out.append("")
    out.append("%d `varnel.exe -S job.dat` processes (10 KiB each) started together against one server, each"
               % CLIENTS)
    out.append("in a Wine prefix of its own (a machine of its own, as far as the counter goes), Queue 1,")
    out.append("FtpLock 1, passive. Latency = start of the process to its exit; every client warmed up")
    out.append("first by one send alone.")
    out.append("")
    out.append("| | seconds |")
    out.append("|---|---|")
    out.append("| wall time, first start to last exit | %.2f |" % wall)
    out.append("| per-client latency min | %.2f |" % min(lat))
    out.append("| per-client latency median | %.2f |" % med)
    out.append("| per-client latency max | %.2f |" % max(lat))
    out.append("| one client alone, first start in its prefix (median of %d) | %.2f |" % (CLIENTS, statistics.median(alone)))
    out.append("| one client alone, warm prefix (median of %d) | %.2f |" % (len(alone_warm), statistics.median(alone_warm)))
    out.append("")
    out.append("Attempts to create lock.lck during the concurrent run: %d for %d clients (each client"
               % (mkd_lock, CLIENTS))
    out.append("takes it twice when uncontended: once for the job counter, once around its send;")
    out.append("every failed counter attempt costs a 1000 ms wait).")
    out.append("")
    return {}


# ------------------------------------------------------------------ memory
def part_mem(work, server, out, goals):
    host = server.host
    local = os.path.join(work, "mem")
    down = os.path.join(local, "down")
    os.makedirs(down, exist_ok=True)
    tiny = os.path.join(local, "tiny.dat")
    with open(tiny, "wb") as f:
        f.write(b"x" * 100)
    # The huge file is sparse here; the server's copy and the received one
    # are real, so both need room on the disk (with a GiB to spare).
    huge = HUGE_MIB << 20
    free = shutil.disk_usage(local).free
    sizes = sorted({1, MIB})
    short_disk = None
    if free >= 2 * huge + (1 << 30):
        sizes = sorted(set(sizes) | {HUGE_MIB})
    else:
        short_disk = "%.1f GiB free, %.1f GiB needed" % (free / 2.0 ** 30, (2 * huge + (1 << 30)) / 2.0 ** 30)
    say("mem: disk %.1f GiB free%s" % (free / 2.0 ** 30, ", huge file left out: " + short_disk if short_disk else ""))
    prog = Program(work, "mem")
    res = {}
    files = {}   # MiB -> (peak KiB of the send, of the receive, send s, receive s)
    try:
        prog.settings(host, Queue=1, FtpLock=0)
        prog.run(["-S", harness.win_path(tiny)], timeout=60)   # first start in the prefix
        for mib in sizes:
            name = "m%d.bin" % mib
            src = os.path.join(local, name)
            if mib == HUGE_MIB:
                with open(src, "wb") as f:
                    f.truncate(mib << 20)
            else:
                make_file(src, mib << 20, 7)
            # Queue 0: the send lands in the server's folder under a time
            # name; renamed there to the name -R asks for.
            prog.settings(host, Queue=0, FtpLock=0, FtpPassive=0)
            before = set(os.listdir(server.path(".")))
            rc, up_s, up_kib = prog.run(["-S", harness.win_path(src)], timeout=3600)
            check(rc, "send %d MiB" % mib)
            sent = [n for n in set(os.listdir(server.path("."))) - before
                    if os.path.getsize(server.path(n)) == mib << 20]
            if len(sent) != 1:
                raise SystemExit("send %d MiB: no file of that size on the server" % mib)
            os.rename(server.path(sent[0]), server.path(name))
            os.remove(src)
            got = os.path.join(down, name)
            rc, down_s, down_kib = prog.run(["-R", harness.win_path(got)], timeout=3600)
            check(rc, "receive %d MiB" % mib)
            if os.path.getsize(got) != mib << 20:
                raise SystemExit("receive %d MiB: wrong size" % mib)
            os.remove(got)
            os.remove(server.path(name))
            files[mib] = (up_kib, down_kib, up_s, down_s)
            say("peak_send_%d_mib_kib %d (%.1f s) peak_receive_%d_mib_kib %d (%.1f s)"
                % (mib, up_kib, up_s, mib, down_kib, down_s))
        prog.settings(host, Queue=1, FtpLock=0)
        for n in (MEM_SHORT, MEM_LONG):
            lst = os.path.join(local, "l%d.lst" % n)
            with open(lst, "w", newline="\r\n") as f:
                for _ in range(n):
                    f.write(harness.win_path(tiny) + "\n")
            rc, wall, kib = prog.run([harness.win_path(lst)], timeout=1800)
            check(rc, "list of %d" % n)
            res[n] = (kib, wall)
            say("peak_list_%d_kib %d (%.1f s)" % (n, kib, wall))
    finally:
        prog.close()

    def size_label(mib):
        return "%g GiB" % (mib / 1024.0) if mib >= 1024 else "%d MiB" % mib
    out.append("## Peak memory of the whole program")
    out.append("")
    out.append("Peak resident set of the Wine process running varnel.exe (/proc/PID/status VmHWM, polled")
    out.append("every 20 ms; Wine's own runtime and mapped DLLs included, so it is larger than the Windows")
    out.append("working set above). One `-S` and one `-R` of")
    out.append("each file (Queue 0, FtpLock 0, active), each a whole run; the %s file is sparse on the"
               % size_label(HUGE_MIB))
    out.append("local side, the server's copy and the received file are real (disk free at the start:")
    out.append("%.1f GiB). Lists name the same 100-byte file N times (Queue 1, FtpLock 0)." % (free / 2.0 ** 30))
    out.append("")
    out.append("| run | peak KiB |")
    out.append("|---|---|")
    for mib, (up_kib, down_kib, up_s, down_s) in files.items():
        out.append("| `-S` %s file (%.1f s) | %d |" % (size_label(mib), up_s, up_kib))
        out.append("| `-R` %s file (%.1f s) | %d |" % (size_label(mib), down_s, down_kib))
    if short_disk:
        out.append("| %s file | not run: %s |" % (size_label(HUGE_MIB), short_disk))
    for n, (kib, wall) in res.items():
        out.append("| list of %d files (%.1f s) | %d |" % (n, wall, kib))
    out.append("")
    top = max(files)
    ratios = [files[top][i] / float(files[1][i]) for i in (0, 1)]
    worst = max(ratios)
    figure = "%.3f (send %d / %d KiB, receive %d / %d KiB)" % (worst, files[top][0], files[1][0],
                                                             files[top][1], files[1][1])
    if short_disk:
        figure += "; %s not run: %s" % (size_label(HUGE_MIB), short_disk)
    goals.append("Whole program's peak memory, %s against 1 MiB, send and receive (flat: at most 1.10)|%s|%s"
                 % (size_label(top), figure, "met" if worst <= 1.10 and not short_disk else "missed"))
    vals = [kib for kib, _ in res.values()]
    if len(vals) == 2:
        say("ratio_peak_long_short %.3f" % (vals[1] / vals[0]))
    return {}


def main():
    out_path = sys.argv[1]
    raw = {}
    if len(sys.argv) > 2 and os.path.exists(sys.argv[2]):
        with open(sys.argv[2]) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2:
                    try:
                        raw[parts[0]] = float(parts[1])
                    except ValueError:
                        pass
    if not os.path.exists(os.path.join(harness.TEMPLATE, ".ready")):
        subprocess.run(["bash", os.path.join(ROOT, "scripts", "wine_template.sh"), harness.TEMPLATE], check=True)
    # Scratch stays in the build folder.
    scratch = os.path.join(harness.BUILD, "tmp")
    os.makedirs(scratch, exist_ok=True)
    work = tempfile.mkdtemp(prefix="peers.", dir=scratch)
    # lftp and curl keep logs and settings under the home folder (lftp's
    # transfer log); the peers get one of their own in the scratch folder.
    home = os.path.join(work, "home")
    os.makedirs(home)
    os.environ["HOME"] = home
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
        os.environ[name] = os.path.join(home, name.lower())
    rnd = random.Random(os.getpid() ^ int(time.time()))
    server = ftpserver.FtpServer(os.path.join(work, "root"),
                                 lambda: "127.251.%d.%d" % (rnd.randint(1, 250), rnd.randint(1, 250)),
                                 os.path.join(work, "server.log"))
    out = []
    goals = []
    try:
        say("server %s" % server.host)
        if "big" in PARTS:
            part_big(work, server, out, raw if "raw_up" in raw else None, goals)
        if "list" in PARTS:
            part_list(work, server, out, goals)
        if "conc" in PARTS:
            part_conc(work, server, out)
        if "mem" in PARTS:
            part_mem(work, server, out, goals)
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)
    with open(out_path, "w") as f:
        f.write("\n".join(out) + "\n")
    with open(out_path + ".goals", "w") as f:
        f.write("".join(g + "\n" for g in goals))


if __name__ == "__main__":
    main()

"""A long send over a line that keeps dropping: varnel.exe -S of one big file
(Queue 1, FtpRetries 3, Log 1) to the test server paced at the rate, behind
the slow-line bench's delayed link (bench/delay_line.sh), its data connection
cut each time the server's stored file crosses the next mark (every
RECONNECT_EVERY_MB; never at the file's very end). Then the same send uncut,
for the time against. For each run:

  result     exit code 1 and the job's stored file byte for byte the source;
  cuts       the transfers the server ended with 426;
  again      bytes the server took in over every data connection of the file
             minus the file's size, per cut (the server's own count);
  wall       the program's wall time, start to exit;
  waits      the seconds the program's "reconnecting in N seconds" lines
             name, summed, and their share of the wall time; beside them
             the gaps the server saw from each cut to the next login.

  /usr/bin/python3 bench/reconnect_bench.py [OUT.md]

Environment (defaults in brackets): RECONNECT_MB [200], RECONNECT_KBS
[1000] (10^6 and 10^3 bytes), RECONNECT_EVERY_MB [20], SLOW_RTT_MS [50],
VARNEL_BUILD (the build folder). Without root the server stays on loopback
and only the rate is limited; the results say so. Scratch stays in the build
folder; the link is taken down on every way out.
"""
import datetime
import filecmp
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "py"))
sys.path.insert(0, HERE)

import ftpserver  # noqa: E402
import harness  # noqa: E402
from driver import catalogue, write_settings  # noqa: E402
from e2e_util import run_batch  # noqa: E402
from slow_line import RTT_MS, Line, info_seconds  # noqa: E402

MB = int(os.environ.get("RECONNECT_MB", "200"))
KBS = int(os.environ.get("RECONNECT_KBS", "1000"))
EVERY_MB = int(os.environ.get("RECONNECT_EVERY_MB", "20"))
SIZE, RATE, EVERY = MB * 10 ** 6, KBS * 10 ** 3, EVERY_MB * 10 ** 6
NAME = "big.bin"
BLOCK = 1 << 20  # the program's transfer block
TRANSFERS = ("STOR", "APPE", "RETR", "LIST", "NLST", "MLSD")


def say(*args):
    print(*args, flush=True)


def make_source(path):
    with open(path, "wb") as f:
        left = SIZE
        while left:
            n = min(left, 1 << 22)
            f.write(os.urandom(n))
            left -= n


def stored_file(root):
    """The job's file on the server (its final name), or None."""
    for dirpath, _, names in os.walk(root):
        if NAME in names:
            return os.path.join(dirpath, NAME)
    return None


def server_counts(server):
    """From the server's command log: the bytes taken in over the file's data
    connections, the cuts (transfers ended 426), the REST offsets, and the
    seconds from each cut to the next login."""
    last = {}
    received, cuts, rests, cut_times, logins = 0, 0, [], [], []
    for c in server.commands():
        s = c["session"]
        if c["cmd"] in TRANSFERS:
            last[s] = (c["cmd"], c.get("arg", ""))
        elif c["cmd"] == "REST":
            rests.append(int(c.get("arg") or 0))
        elif c["cmd"] == "PASS":
            logins.append(c["t"])
        elif c["cmd"] == "DATA" and "bytes" in c:
            cmd, arg = last.get(s, ("", ""))
            if cmd == "STOR" and NAME in arg:
                received += c["bytes"]
                if c["reply"].startswith("END 426"):
                    cuts += 1
                    cut_times.append(c["t"])
    gaps = []
    for t in cut_times:
        later = [x for x in logins if x > t]
        if later:
            gaps.append(min(later) - t)
    return received, cuts, rests, gaps


def one_run(work, wine, exe, program_dir, line, source, cut):
    label = "cut" if cut else "uncut"
    root = os.path.join(work, "root-" + label)
    server = ftpserver.FtpServer(root, line.address_source(), os.path.join(work, "server-%s.log" % label),
                                 throttle=RATE, launcher=line.launcher(),
                                 window=ftpserver.line_window(RATE, line.round_trip))
    try:
        if cut:
            server.set_faults({"cut_data_every": [{"cmd": "STOR", "bytes": EVERY, "below": SIZE}]})
        write_settings(wine, server.host, Queue=1, FtpRetries=3, Log=1)
        log = os.path.join(program_dir, "varnel.log")
        if os.path.exists(log):
            os.remove(log)
        files = os.path.join(work, "files-" + label)
        os.makedirs(files)
        local = os.path.join(files, NAME)
        os.link(source, local)
        t0 = time.time()
        out = run_batch(wine, exe, ["-S", harness.win_path(local)], program_dir,
                        timeout=int(3 * SIZE / RATE) + 600)
        wall = time.time() - t0
        there = stored_file(root)
        whole = bool(there) and os.path.getsize(there) == SIZE and filecmp.cmp(there, source, shallow=False)
        received, cuts, rests, gaps = server_counts(server)
        waits = [int(m) for m in re.findall(re.escape(catalogue("IDS_RETRY_WAIT").split("%d")[0].split("%s")[-1])
                                            + r"(\d+)", out.log)]
        said, own = info_seconds(out.log, "send")
        r = {"label": label, "rc": out.exit_code, "whole": whole, "boxes": out.box_texts(), "wall": wall,
             "own": own, "said": said, "received": received, "cuts": cuts, "rests": rests, "gaps": gaps, "waits": waits,
             "log_tail": out.log[-3000:]}
        say("%s: exit %r, whole %s, wall %.1f s, own %s s, received %d (file %d), cuts %d, waits %r, gaps %s, "
            "REST %r%s" % (label, r["rc"], whole, wall, own, received, SIZE, cuts, waits,
                           ["%.1f" % g for g in gaps], rests, (", boxes %r" % r["boxes"]) if r["boxes"] else ""))
        return r
    finally:
        server.stop()


def git(*args):
    return subprocess.run(["git", "-C", ROOT] + list(args), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True).stdout.strip()


def write(path, runs, line, load, started, commit):
    cut, uncut = runs.get("cut"), runs.get("uncut")
    out = ["# Reconnect bench", ""]
    out.append("Command: `/usr/bin/python3 bench/reconnect_bench.py %s`" % os.path.relpath(path, ROOT))
    out.append("Date: %s UTC; commit %s; load average at the start %s." % (started, commit, load))
    out.append("")
    where = ("behind the delayed link (bench/delay_line.sh, %d ms round trip)" % RTT_MS if line.ns
             else "on loopback: **no delay** (%s)" % line.reason)
    out.append("`varnel.exe -S %s` of %d MB (10^6 bytes, random), Queue 1, FtpRetries 3, Log 1, to the test"
               % (NAME, MB))
    out.append("server paced at %d KB/s %s; the cut run has the server close the data" % (KBS, where))
    out.append("connection (426) each time its stored file crosses the next %d MB mark (the fault" % EVERY_MB)
    out.append("`cut_data_every` of tests/py/ftpserver.py), never at the file's end.")
    out.append("")
    out.append("| run | completes (exit 1, file equal) | cuts | bytes sent again per cut | wall s | own \"Sent\" s "
               "| waits named s (share of wall) | cut to next login s |")
    out.append("|---|---|---|---|---|---|---|---|")
    for r in (cut, uncut):
        if not r:
            continue
        again = (r["received"] - SIZE) / r["cuts"] if r["cuts"] else None
        again_text = ("%d (%.3f block)" % (again, again / BLOCK)) if again is not None else "-"
        waits = sum(r["waits"])
        gaps = ", ".join("%.1f" % g for g in r["gaps"]) or "-"
        out.append("| %s | %s (exit %s, %s) | %d | %s | %.1f | %s | %d (%.0f %%) | %s |" % (
            r["label"], "yes" if r["rc"] == 1 and r["whole"] else "**no**", r["rc"],
            "equal" if r["whole"] else "not equal", r["cuts"], again_text, r["wall"],
            "%.2f" % r["own"] if r["own"] is not None else "-", waits, 100.0 * waits / r["wall"], gaps))
    out.append("")
    out.append("Bytes sent again: what the server took in over every data connection of the file, minus the")
    out.append("file's size, per cut; the goal is at most one block (%d bytes)." % BLOCK)
    out.append("")
    out.append("What the figures say:")
    out.append("")
    for note in notes(cut, uncut):
        out.append("- " + note)
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def notes(cut, uncut):
    found = []
    if cut:
        ok = cut["rc"] == 1 and cut["whole"]
        found.append("The cut send %s: exit %s, the stored file %s; %d cuts, %d REST offsets %s." % (
            "completes" if ok else "does **not** complete", cut["rc"], "equal" if cut["whole"] else "not equal",
            cut["cuts"], len(cut["rests"]), cut["rests"]))
        if cut["cuts"]:
            again = (cut["received"] - SIZE) / cut["cuts"]
            found.append("Sent again per cut: %d bytes, %s one block (%.3f of %d)." % (
                again, "within" if again <= BLOCK else "**beyond**", again / BLOCK, BLOCK))
        if cut["waits"]:
            found.append("Waits named in the log: %s s (%d s in all, %.0f %% of the wall time); %s." % (
                ", ".join(map(str, cut["waits"])), sum(cut["waits"]), 100.0 * sum(cut["waits"]) / cut["wall"],
                "every cut waited 5 s (the attempt count reset by each attempt that got the file further)"
                if set(cut["waits"]) == {5} else "**not every wait is 5 s**"))
        if cut["own"] is not None and uncut and uncut["own"]:
            found.append("The program's own \"Sent\" line: %s bytes in %.2f s cut, %.2f s uncut." % (
                cut["said"], cut["own"], uncut["own"]))
        if cut["boxes"]:
            found.append("Boxes shown: %r." % cut["boxes"])
    if cut and uncut:
        extra = cut["wall"] - uncut["wall"]
        found.append("Cut against uncut: %.1f s against %.1f s, %.1f s more, of which %d s the waits: %.1f s "
                     "per cut beyond its wait (reconnecting, logging in, back into the job directory, SIZE, "
                     "REST)." % (cut["wall"], uncut["wall"], extra, sum(cut["waits"]),
                                 (extra - sum(cut["waits"])) / max(1, cut["cuts"])))
    if uncut:
        found.append("The uncut send: exit %s, the stored file %s, %.1f s (size / rate %.0f s)." % (
            uncut["rc"], "equal" if uncut["whole"] else "not equal", uncut["wall"], SIZE / RATE))
    return found


def main():
    out_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "RESULTS-RECONNECT.md")
    # A stop by signal still takes the link down.
    for sig, code in ((signal.SIGTERM, 143), (signal.SIGHUP, 129)):
        signal.signal(sig, lambda *a, code=code: sys.exit(code))
    if not os.path.exists(os.path.join(harness.TEMPLATE, ".ready")):
        subprocess.run(["bash", os.path.join(ROOT, "scripts", "wine_template.sh"), harness.TEMPLATE], check=True)
    scratch = os.path.join(harness.BUILD, "tmp")
    os.makedirs(scratch, exist_ok=True)
    work = tempfile.mkdtemp(prefix="reconnect.", dir=scratch)
    started = datetime.datetime.utcnow().strftime("%Y-%m-%d %H:%M")
    # The checkout as the runs found it; the report itself is left out.
    changed = [r for r in git("status", "--porcelain").splitlines() if not r.endswith(os.path.basename(out_path))]
    commit = git("rev-parse", "--short", "HEAD") + (" (with changes)" if changed else "")
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    line = Line(work)
    runs = {}
    wine = None
    try:
        wine = harness.WinePrefix(os.path.join(work, "prefix"))
        program_dir = os.path.join(work, "program")
        exe = harness.install_program(program_dir)
        source = os.path.join(work, "source.bin")
        make_source(source)
        for cut in (True, False):
            r = one_run(work, wine, exe, program_dir, line, source, cut)
            runs[r["label"]] = r
            # Written after each run: a stop during the second keeps the first.
            write(out_path, runs, line, load, started, commit)
    finally:
        if wine:
            wine.close()
        line.down()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

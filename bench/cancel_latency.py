"""Cancel latency on a slow line: the real program sends and receives a big
file through the test server throttled to 200 KB/s; once the progress line
moves, the status window's Cancel is clicked, and the time until the box
with the outcome ("Cancelled by the user") appears is measured. The line's
rate is checked from the receive's progress line. Prints one line per
direction and round, e.g.
    cancel send 0.72 s
and, given OUT.md, writes a section for bench/RESULTS.md there.
Usage: /usr/bin/python3 bench/cancel_latency.py [ROUNDS [OUT.md]]
(VARNEL_BUILD=<build folder>, default build). Its scratch stays in the
build folder."""
import os
import random
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "py"))

import harness  # noqa: E402
from driver import IDCANCEL, Driver, catalogue, ids, wait_exit, write_settings  # noqa: E402
import ftpserver  # noqa: E402

RATE = 200000                 # bytes per second on the data connection
SIZE = 20 * 1024 * 1024       # far from done when Cancel is clicked
INTO_TRANSFER = 1.0           # seconds of moving data before the click


def address():
    # Benchmarks keep to 127.250-252.*; the tests use 127.220-249.*.
    return "127.252.%d.%d" % (random.randrange(1, 250), random.randrange(1, 250))


def progress_bytes(text):
    m = re.search(r"\d+", text or "")
    return int(m.group(0)) if m else 0


def one(work, direction):
    """(seconds from the click on Cancel to the outcome's box, bytes per
    second seen on the progress line before the click)."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    server = ftpserver.FtpServer(os.path.join(work, "root"), address,
                                 os.path.join(work, "server.log"), throttle=RATE)
    wine = harness.WinePrefix(os.path.join(work, "prefix"))
    try:
        exe = harness.install_program(os.path.join(work, "program"))
        files = os.path.join(work, "files")
        os.makedirs(files)
        write_settings(wine, server.host, Queue=0)
        if direction == "send":
            path = os.path.join(files, "big.bin")
            with open(path, "wb") as f:
                f.write(os.urandom(SIZE))
            words = ["-S", harness.win_path(path)]
            moving = catalogue("IDS_SEND_PROGRESS").split("%")[0]
        else:
            with open(server.path("big.bin"), "wb") as f:
                f.write(os.urandom(SIZE))
            words = ["-R", harness.win_path(os.path.join(files, "big.bin"))]
            moving = catalogue("IDS_RECV_PROGRESS").split("%")[0]
        with Driver(wine) as d:
            proc = wine.start(exe, words)
            status = d.find_dialog_with_control(ids.IDC_PROGRESS_LINE, timeout=60)
            if not status:
                raise RuntimeError("no status window (%s)" % direction)
            deadline = time.time() + 60
            line = ""
            while time.time() < deadline and not line.startswith(moving):
                time.sleep(0.05)
                line = d.text(status, ids.IDC_PROGRESS_LINE)
            first, started = progress_bytes(line), time.time()
            time.sleep(INTO_TRANSFER)
            rate = (progress_bytes(d.text(status, ids.IDC_PROGRESS_LINE)) - first) / (
                time.time() - started)
            clicked = time.time()
            d.click(status, IDCANCEL)
            box = d.msgbox(timeout=120)
            latency = time.time() - clicked
            if box:
                d.msgbox_answer(box[0])
            main = d.wait_window("varnelWClass", timeout=30, visible=True)
            if main:
                d.command(main, ids.CMD_EXIT)
            if wait_exit(proc, 30) is None:
                proc.kill()
                proc.wait()
        if not box:
            raise RuntimeError("no outcome within 120 s after Cancel (%s)" % direction)
        if box[2] != catalogue("IDS_CANCELLED"):
            raise RuntimeError("outcome after Cancel (%s): %r" % (direction, box[2]))
        return latency, rate
    finally:
        server.stop()
        wine.close()


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    out = sys.argv[2] if len(sys.argv) > 2 else None
    os.makedirs(harness.BUILD, exist_ok=True)
    subprocess.run(["flock", os.path.join(harness.ROOT, "build", ".wine-template.lock"), "bash",
                    os.path.join(harness.ROOT, "scripts", "wine_template.sh"),
                    os.path.join(harness.ROOT, "build", "wine-template")], check=True,
                   stdout=subprocess.DEVNULL)
    work = os.path.join(harness.BUILD, "bench-cancel")
    results = {}
    for direction in ("send", "receive"):
        for _ in range(rounds):
            latency, rate = one(work, direction)
            results.setdefault(direction, []).append((latency, rate))
            print("cancel %s %.2f s (progress line moving at %.0f KB/s)"
                  % (direction, latency, rate / 1000), flush=True)
    shutil.rmtree(work, ignore_errors=True)
    if out:
        with open(out, "w") as f:
            f.write("# Cancel latency on a slow line\n\n")
            f.write("bench/cancel_latency.py, %d rounds: the whole program sends or receives a\n"
                    "20 MiB file through the test server paced at %d KB/s; Cancel is clicked a\n"
                    "second into the data, and the time to the box saying \"%s\" is taken.\n"
                    "Target: about 2 s.\n\n" % (rounds, RATE // 1000, catalogue("IDS_CANCELLED")))
            f.write("| direction | worst s | best s | rounds s |\n|---|---|---|---|\n")
            for direction, rows in results.items():
                times = [r[0] for r in rows]
                f.write("| %s | %.2f | %.2f | %s |\n" % (direction, max(times), min(times),
                                                       " ".join("%.2f" % t for t in times)))
            receive = [r[1] for r in results.get("receive", [])]
            if receive:
                f.write("\nThe receive's progress line moved at %.0f KB/s before the click (the\n"
                        "send's runs ahead of the line by what the socket buffers take in: the\n"
                        "bytes that a Cancel drops).\n" % (sum(receive) / len(receive) / 1000))


if __name__ == "__main__":
    main()

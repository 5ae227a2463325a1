"""Builds bench/loop_probe.cpp and runs it against the test server on a
loopback address, in a Wine prefix of its own, beside one round of the
client's loops (varnel_bench.exe at 1 MiB raw blocks), so that the two
share the machine's state. Prints "key value" lines.

  /usr/bin/python3 bench/loop_probe.py [MIB [ROUNDS]]   (VARNEL_BUILD=<build folder>)
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "py"))

import ftpserver  # noqa: E402
import harness  # noqa: E402


def main():
    mib = sys.argv[1] if len(sys.argv) > 1 else "64"
    rounds = sys.argv[2] if len(sys.argv) > 2 else "3"
    scratch = os.path.join(harness.BUILD, "tmp")
    os.makedirs(scratch, exist_ok=True)
    work = tempfile.mkdtemp(prefix="loopprobe.", dir=scratch)
    exe = os.path.join(work, "loop_probe.exe")
    subprocess.run(["i686-w64-mingw32-g++", "-O2", "-static", "-o", exe, os.path.join(HERE, "loop_probe.cpp"),
                    "-lwininet"], check=True)
    rnd = random.Random()
    server = ftpserver.FtpServer(os.path.join(work, "root"),
                                 lambda: "127.250.%d.%d" % (rnd.randint(1, 250), rnd.randint(1, 250)),
                                 os.path.join(work, "server.log"))
    wine = harness.WinePrefix(os.path.join(work, "prefix"))
    try:
        files = os.path.join(work, "files")
        os.makedirs(files)
        for cmd in ([os.path.join(harness.TESTBIN, "varnel_bench.exe"), "speed", server.host,
                     harness.win_path(files), mib, rounds, "1024"],
                    [exe, server.host, harness.win_path(files), mib, rounds]):
            r = subprocess.run(["wine"] + cmd, env=wine.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, timeout=900)
            if r.returncode != 0:
                raise SystemExit("%s failed: %s" % (os.path.basename(cmd[0]), r.stderr[-500:]))
            print(r.stdout.replace("\r", ""), end="", flush=True)
    finally:
        wine.close()
        server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

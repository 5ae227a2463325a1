"""FTP over TLS against plain FTP and against curl and lftp, on one vsftpd
with TLS on a loopback address of its own (and one without, for the plain
figures), in one run:

  big    64 MiB up and down: varnel.exe with FtpTls 1 and 0 (its own "Sent"
         and "Received" times) vs the bare Schannel loop and curl
         --ssl-reqd -T / -o
  list   a list of LIST_FILES small files: one varnel.exe list run over TLS
         (FtpLock 0) vs lftp mput with ftp:ssl-force

  sudo /usr/bin/python3 bench/tls_bench.py OUT.md

Needs root (vsftpd on port 21 in a mount namespace, as the tests run it).
The server does not insist on close_notify (strict_ssl_read_eof=NO): lftp
sends none after an upload, and vsftpd would refuse each of its files.
Sizes come from the environment: MIB [64], ROUNDS [3], LIST_FILES [200],
LIST_KIB [10], PARTS [big list]; BEFORE_BUILD names the build folder of an
earlier commit to run beside this one. Beside them, bench/tls_loop.cpp: a
bare Winsock + Schannel loop, the platform's ceiling here. Writes a Markdown section to OUT.md."""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "py"))
sys.path.insert(0, HERE)

import harness  # noqa: E402
import peers  # noqa: E402
import tlsservers  # noqa: E402
import vsftpd  # noqa: E402

MIB = int(os.environ.get("MIB", "64"))
ROUNDS = int(os.environ.get("ROUNDS", "3"))
LIST_FILES = int(os.environ.get("LIST_FILES", "200"))
LIST_KIB = int(os.environ.get("LIST_KIB", "10"))
# vsftpd -v writes to its standard input: the package's version instead.
VSFTPD_VERSION = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "vsftpd"], stdout=subprocess.PIPE,
                                text=True).stdout.strip()
PARTS = os.environ.get("PARTS", "big list").split()
# A build folder of an earlier commit, run beside this one in every round.
BEFORE_BUILD = os.environ.get("BEFORE_BUILD", "")
ADDRESSES = iter("127.252.0.%d" % n for n in range(1, 250))


def settings(prog, server, **keys):
    values = {"Host": server.host, "User": server.user, "Password": server.password}
    values.update({k: str(v) for k, v in keys.items()})
    prog.wine.write_ini("jobcomm.ini", "[VARNEL]\n" + "".join("%s=%s\n" % kv for kv in values.items()))


def curl(server, ca, args):
    url = "ftp://%s:%s@%s/" % (server.user, server.password, server.host)
    return peers.curl_timed(["curl", "-sS", "--ssl-reqd", "--cacert", ca.cert_path] + args(url))


def build_loop(work):
    exe = os.path.join(work, "tls_loop.exe")
    subprocess.run(["i686-w64-mingw32-g++", "-O2", "-static", "-o", exe, os.path.join(HERE, "tls_loop.cpp"),
                    "-lsecur32", "-lws2_32"], check=True)
    return exe


def raw_loop(exe, prog, server, verb, name):
    """Seconds of the bare Schannel loop's transfer (its own clock)."""
    r = subprocess.run(["wine", exe, server.host, server.user, server.password, verb, name, str(MIB)],
                       env=prog.wine.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=900)
    if r.returncode != 0:
        raise SystemExit("tls_loop failed: %s" % r.stderr.decode(errors="replace")[-500:])
    vals = dict(line.split() for line in r.stdout.decode().splitlines() if len(line.split()) == 2)
    return float(vals["seconds"])


def programs(work, name):
    """This build's program, and BEFORE_BUILD's beside it when given."""
    progs = [("after", peers.Program(work, name))]
    if BEFORE_BUILD:
        before = peers.Program(work, name + "-before")
        for f in ("varnel.exe", "langftp.dll"):
            shutil.copy2(os.path.join(BEFORE_BUILD, "bin", f), before.dir)
        progs.append(("before", before))
    return progs


def part_big(work, tls, plain, ca, out):
    size = MIB << 20
    mb = size / 1e6
    src = os.path.join(work, "big.bin")
    peers.make_file(src, size, 1)
    down = os.path.join(work, "down")
    os.makedirs(down, exist_ok=True)
    loop = build_loop(work)
    progs = programs(work, "big")
    times = {}
    try:
        for _, prog in progs:
            tlsservers.trust_in_prefix(prog.wine, ca)
        tls.put_file("big.bin", open(src, "rb").read())
        plain.put_file("big.bin", open(src, "rb").read())
        # Every contender once a round, so that they share the machine's
        # state of the moment.
        for _ in range(ROUNDS):
            runs = [(label, prog, tls, 1) for label, prog in progs] + [("plain", progs[0][1], plain, 0)]
            for label, prog, server, mode in runs:
                settings(prog, server, FtpTls=mode, Queue=0, Log=1)
                prog.clear_log()
                rc, _, _ = prog.run(["-S", harness.win_path(src)])
                peers.check(rc, "send (%s)" % label)
                times.setdefault(label + "_up", []).append(peers.own_seconds(prog, "IDS_SENT_INFO", size))
                prog.clear_log()
                rc, _, _ = prog.run(["-R", harness.win_path(os.path.join(down, "big.bin"))])
                peers.check(rc, "receive (%s)" % label)
                times.setdefault(label + "_down", []).append(peers.own_seconds(prog, "IDS_RECEIVED_INFO", size))
            times.setdefault("raw_up", []).append(raw_loop(loop, progs[0][1], tls, "send", "raw_up.bin"))
            times.setdefault("raw_down", []).append(raw_loop(loop, progs[0][1], tls, "receive", "big.bin"))
            _, own = curl(tls, ca, lambda url: ["-T", src, url + "curl_up.bin"])
            times.setdefault("curl_up", []).append(own)
            _, own = curl(tls, ca, lambda url: ["-o", os.path.join(down, "curl.bin"), url + "big.bin"])
            times.setdefault("curl_down", []).append(own)
    finally:
        for _, prog in progs:
            prog.close()
    rate = {k: mb / min(v) for k, v in times.items()}
    labels = [label for label, _ in progs]
    out.append("## %d MiB over TLS: varnel.exe against the bare Schannel loop and curl --ssl-reqd" % MIB)
    out.append("")
    out.append("Best of %d rounds, MB/s, each program's own transfer time (varnel.exe: its \"Sent\" and" % ROUNDS)
    out.append("\"Received\" lines; curl: pre-transfer mark to the end; the loop: data handshake done to the")
    out.append("last byte); vsftpd %s, TLS 1.2. Every contender ran once in each round." % VSFTPD_VERSION)
    out.append("")
    head = ["direction", "Schannel loop"] + ["varnel.exe TLS (%s)" % l for l in labels] + \
        ["varnel.exe plain", "curl TLS", "loop / curl"] + ["%s / curl" % l for l in labels]
    out.append("| " + " | ".join(head) + " |")
    out.append("|" + "---|" * len(head))
    for label, d in (("send", "up"), ("receive", "down")):
        cells = [label, "%.1f" % rate["raw_" + d]] + ["%.1f" % rate[l + "_" + d] for l in labels] + \
            ["%.1f" % rate["plain_" + d], "%.1f" % rate["curl_" + d], "%.2f" % (rate["raw_" + d] / rate["curl_" + d])] + \
            ["%.2f" % (rate[l + "_" + d] / rate["curl_" + d]) for l in labels]
        out.append("| " + " | ".join(cells) + " |")
    out.append("")
    return rate


def part_list(work, tls, ca, out):
    local = os.path.join(work, "list")
    os.makedirs(local, exist_ok=True)
    names = []
    for i in range(LIST_FILES):
        n = "f%03d.txt" % i
        peers.make_file(os.path.join(local, n), LIST_KIB * 1024, 100 + i)
        names.append(n)
    listing = os.path.join(work, "files.lst")
    with open(listing, "w") as f:
        f.write("".join(harness.win_path(os.path.join(local, n)) + "\r\n" for n in names))
    one = os.path.join(work, "one.lst")
    with open(one, "w") as f:
        f.write(harness.win_path(os.path.join(local, names[0])) + "\r\n")
    progs = programs(work, "list")
    walls = {"lftp": [], "lftp1": []}
    try:
        for _, prog in progs:
            tlsservers.trust_in_prefix(prog.wine, ca)
        for r in range(ROUNDS):
            for label, prog in progs:
                settings(prog, tls, FtpTls=1, Queue=1, FtpLock=0)
                for key, lst in ((label, listing), (label + "1", one)):
                    rc, wall, _ = prog.run([harness.win_path(lst)])
                    peers.check(rc, "list run over TLS (%s)" % label)
                    walls.setdefault(key, []).append(wall)
            for key, files in (("lftp", names), ("lftp1", names[:1])):
                sub = "%s-%d" % (key, r)
                script = ("set ftp:ssl-force true; set ftp:ssl-protect-data true; set ssl:ca-file %s; "
                          "set ftp:passive-mode on; set cmd:fail-exit yes; mkdir -f %s; cd %s; mput %s; quit"
                          % (ca.cert_path, sub, sub, " ".join(files)))
                walls[key].append(peers.timed(["lftp", "-u", "%s,%s" % (tls.user, tls.password), "-e", script,
                                               tls.host], cwd=local))
    finally:
        for _, prog in progs:
            prog.close()
    best = {k: min(v) for k, v in walls.items()}
    per = {k: best[k] / LIST_FILES * 1000 for k in best if not k.endswith("1")}
    # What one more file costs: the run of all files less the run of one,
    # which takes the process start and the login away.
    extra = {k: (best[k] - best[k + "1"]) / (LIST_FILES - 1) * 1000 for k in per}
    out.append("## %d files of %d KiB over TLS: varnel.exe list run against lftp" % (LIST_FILES, LIST_KIB))
    out.append("")
    out.append("Best of %d rounds, ms per file: the whole run's wall time over the count (a Wine start" % ROUNDS)
    out.append("included for varnel.exe), and one more file's cost (the run of %d files less the run of" % LIST_FILES)
    out.append("one, over %d); lftp with ftp:ssl-force and ftp:ssl-protect-data (every data connection" % (LIST_FILES - 1))
    out.append("in TLS).")
    out.append("")
    out.append("| client | whole run ms/file | / lftp | one more file, ms | / lftp |")
    out.append("|---|---|---|---|---|")
    for label, _ in progs + [("lftp", None)]:
        name = "lftp" if label == "lftp" else "varnel.exe (%s)" % label
        out.append("| %s | %.2f | %.2f | %.2f | %.2f |" % (name, per[label], per[label] / per["lftp"], extra[label],
                                                          extra[label] / extra["lftp"]))
    out.append("")
    return per


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    if not vsftpd.available():
        raise SystemExit("vsftpd and root rights are needed")
    work = tempfile.mkdtemp(prefix="tls-bench-", dir=harness.BUILD)
    servers = []
    try:
        ca = tlsservers.make_ca(os.path.join(work, "certs"))
        tls = tlsservers.VsftpdTls(os.path.join(work, "vsftpd-tls"), lambda: next(ADDRESSES),
                                   lambda host: tlsservers.make_server_cert(os.path.join(work, "certs"), "server",
                                                                            host, ca=ca),
                                   strict=False)
        servers.append(tls)
        plain = vsftpd.VsftpdServer(os.path.join(work, "vsftpd-plain"), lambda: next(ADDRESSES))
        servers.append(plain)
        out = ["# FTP over TLS: bench results", "",
               "One run of bench/tls_bench.py on this machine (Wine's Schannel, which is GnuTLS inside).", ""]
        loads = ["%.1f" % os.getloadavg()[0]]
        if "big" in PARTS:
            part_big(work, tls, plain, ca, out)
            loads.append("%.1f" % os.getloadavg()[0])
        if "list" in PARTS:
            part_list(work, tls, ca, out)
            loads.append("%.1f" % os.getloadavg()[0])
        out.append("Load average (1 minute) at the start and after each part: %s, on %d cores." % (
            ", ".join(loads), os.cpu_count()))
        out.append("")
        with open(sys.argv[1], "w") as f:
            f.write("\n".join(out))
        print("\n".join(out))
    finally:
        for s in servers:
            s.remove()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

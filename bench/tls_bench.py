"""FTP over TLS against plain FTP and against curl and lftp, on one vsftpd
with TLS on a loopback address of its own (and one without, for the plain
figures), in one run:

  big    64 MiB up and down: varnel.exe with FtpTls 1 and 0 (its own "Sent"
         and "Received" times) vs curl --ssl-reqd -T / -o
  list   a list of LIST_FILES small files: one varnel.exe list run over TLS
         (FtpLock 0) vs lftp mput with ftp:ssl-force

  sudo /usr/bin/python3 bench/tls_bench.py OUT.md

Needs root (vsftpd on port 21 in a mount namespace, as the tests run it).
The server does not insist on close_notify (strict_ssl_read_eof=NO): lftp
sends none after an upload, and vsftpd would refuse each of its files.
Sizes come from the environment: MIB [64], ROUNDS [3], LIST_FILES [200],
LIST_KIB [10]. Writes a Markdown section to OUT.md."""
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
ADDRESSES = iter("127.252.0.%d" % n for n in range(1, 250))


def settings(prog, server, **keys):
    values = {"Host": server.host, "User": server.user, "Password": server.password}
    values.update({k: str(v) for k, v in keys.items()})
    prog.wine.write_ini("jobcomm.ini", "[VARNEL]\n" + "".join("%s=%s\n" % kv for kv in values.items()))


def curl(server, ca, args):
    url = "ftp://%s:%s@%s/" % (server.user, server.password, server.host)
    return peers.curl_timed(["curl", "-sS", "--ssl-reqd", "--cacert", ca.cert_path] + args(url))


def part_big(work, tls, plain, ca, out):
    size = MIB << 20
    mb = size / 1e6
    src = os.path.join(work, "big.bin")
    peers.make_file(src, size, 1)
    down = os.path.join(work, "down")
    os.makedirs(down, exist_ok=True)
    prog = peers.Program(work, "big")
    times = {}
    try:
        tlsservers.trust_in_prefix(prog.wine, ca)
        for name, server, mode in (("tls", tls, 1), ("plain", plain, 0)):
            server.put_file("big.bin", open(src, "rb").read())
            for _ in range(ROUNDS):
                settings(prog, server, FtpTls=mode, Queue=0, Log=1)
                prog.clear_log()
                rc, _, _ = prog.run(["-S", harness.win_path(src)])
                peers.check(rc, "send over %s" % name)
                times.setdefault(name + "_up", []).append(peers.own_seconds(prog, "IDS_SENT_INFO", size))
                prog.clear_log()
                rc, _, _ = prog.run(["-R", harness.win_path(os.path.join(down, "big.bin"))])
                peers.check(rc, "receive over %s" % name)
                times.setdefault(name + "_down", []).append(peers.own_seconds(prog, "IDS_RECEIVED_INFO", size))
        for _ in range(ROUNDS):
            _, own = curl(tls, ca, lambda url: ["-T", src, url + "curl_up.bin"])
            times.setdefault("curl_up", []).append(own)
            _, own = curl(tls, ca, lambda url: ["-o", os.path.join(down, "curl.bin"), url + "big.bin"])
            times.setdefault("curl_down", []).append(own)
    finally:
        prog.close()
    rate = {k: mb / min(v) for k, v in times.items()}
    out.append("## %d MiB over TLS: varnel.exe against plain FTP and curl --ssl-reqd" % MIB)
    out.append("")
    out.append("Best of %d rounds, MB/s, each program's own transfer time (varnel.exe: its \"Sent\" and" % ROUNDS)
    out.append("\"Received\" lines; curl: pre-transfer mark to the end); vsftpd %s, TLS 1.2." % VSFTPD_VERSION)
    out.append("")
    out.append("| direction | varnel.exe TLS | varnel.exe plain | curl TLS | TLS / plain | varnel.exe / curl |")
    out.append("|---|---|---|---|---|---|")
    for label, d in (("send", "up"), ("receive", "down")):
        out.append("| %s | %.1f | %.1f | %.1f | %.2f | %.2f |" % (
            label, rate["tls_" + d], rate["plain_" + d], rate["curl_" + d], rate["tls_" + d] / rate["plain_" + d],
            rate["tls_" + d] / rate["curl_" + d]))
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
    prog = peers.Program(work, "list")
    walls = {"varnel": [], "lftp": []}
    try:
        tlsservers.trust_in_prefix(prog.wine, ca)
        for r in range(ROUNDS):
            settings(prog, tls, FtpTls=1, Queue=1, FtpLock=0)
            rc, wall, _ = prog.run([harness.win_path(listing)])
            peers.check(rc, "list run over TLS")
            walls["varnel"].append(wall)
            sub = "lftp%d" % r
            script = ("set ftp:ssl-force true; set ftp:ssl-protect-data true; set ssl:ca-file %s; "
                      "set ftp:passive-mode on; set cmd:fail-exit yes; mkdir -f %s; cd %s; mput %s; quit"
                      % (ca.cert_path, sub, sub, " ".join(names)))
            walls["lftp"].append(peers.timed(["lftp", "-u", "%s,%s" % (tls.user, tls.password), "-e", script,
                                              tls.host], cwd=local))
    finally:
        prog.close()
    per = {k: min(v) / LIST_FILES * 1000 for k, v in walls.items()}
    out.append("## %d files of %d KiB over TLS: varnel.exe list run against lftp" % (LIST_FILES, LIST_KIB))
    out.append("")
    out.append("Best of %d rounds, wall time per file (ms), a Wine start included for varnel.exe;" % ROUNDS)
    out.append("lftp with ftp:ssl-force and ftp:ssl-protect-data (every data connection in TLS).")
    out.append("")
    out.append("| varnel.exe ms/file | lftp ms/file | varnel.exe / lftp |")
    out.append("|---|---|---|")
    out.append("| %.2f | %.2f | %.2f |" % (per["varnel"], per["lftp"], per["varnel"] / per["lftp"]))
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
        part_big(work, tls, plain, ca, out)
        part_list(work, tls, ca, out)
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

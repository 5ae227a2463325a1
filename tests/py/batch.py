"""Helpers for unattended runs of the program against a real server: program
folders, batch runs with their diagnostics, and reading the server's job
directories."""
import hashlib
import os
import re
import subprocess

import harness
from driver import read_log, write_settings

JOB_DIR = re.compile(r"^(\d{8,})\.([0-9a-f]{3})$")


def install(base, name="Varnel FTP"):
    """varnel.exe and langftp.dll in a program folder of their own (with a
    blank in its path); returns (exe, folder)."""
    directory = os.path.join(str(base), "Program Files", name)
    return harness.install_program(directory), directory


def settings(wine, server, **keys):
    """jobcomm.ini for an account on `server`, logging on, plus `keys`."""
    keys.setdefault("Log", 1)
    write_settings(wine, server.host, user=server.user, password=server.password, **keys)


def finish(proc, timeout):
    """Exit code of a started program, or None (it is then killed) when it has
    not ended within `timeout` seconds."""
    try:
        return proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return None
    finally:
        for stream in (proc.stdout, proc.stderr):
            if stream:
                stream.close()


def run_batch(wine, exe, args, timeout=180):
    """Runs the program with a command line to its end; the exit code, or None
    when it waited for the user (a failed batch run) past `timeout`."""
    proc = wine.start(exe, list(args), extra_env={"WINEDEBUG": "-all"})
    return finish(proc, timeout)


def assert_batch_ok(rc, program_dir, server=None):
    """A completed batch run exits with 1; otherwise the program's own log
    and the server's commands tell why."""
    if rc == 1:
        return
    detail = "exit code %r\n--- varnel.log:\n%s" % (rc, read_log(program_dir)[-4000:])
    if server is not None:
        detail += "\n--- server commands:\n%s" % "\n".join(
            "%s %s %s" % (c["session"], c["cmd"], c["arg"]) for c in server.commands()[-60:])
    raise AssertionError(detail)


def job_dirs(server, base=""):
    """Names of the job directories directly in `base` on the server."""
    d = server.path(base) if base else server.root
    return sorted(n for n in os.listdir(d) if JOB_DIR.match(n) and os.path.isdir(os.path.join(d, n)))


def job_number(name):
    return int(JOB_DIR.match(name).group(1))


def counter_text(server, base=""):
    p = os.path.join(server.path(base) if base else server.root, "latest.num")
    if not os.path.exists(p):
        return None
    with open(p, "rb") as f:
        return f.read()


def locks_left(server):
    return [p for p in server.tree() if os.path.basename(p.rstrip("/")) == "lock.lck"]


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def content(name, size=None, seed=0):
    """Distinct, binary file content: every byte value, CR and LF included,
    so that a text-mode transfer would show."""
    if size is None:
        size = 3000 + 37 * (seed % 50)
    h = hashlib.sha256(("%s/%d" % (name, seed)).encode()).digest()
    unit = h + bytes(range(256)) + b"\r\n\n\r\x00" + name.encode()
    return (unit * (size // len(unit) + 1))[:size]

"""Test harness: Wine prefixes cloned from a template, running Windows programs
in them, and paths of the build."""
import os
import re
import select
import shutil
import subprocess
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("VARNEL_BUILD") or os.path.join(ROOT, "build")
BIN = os.path.join(BUILD, "bin")
TESTBIN = os.path.join(BUILD, "testbin")
# One template serves every build folder.
TEMPLATE = os.path.join(ROOT, "build", "wine-template")
# The temporary folder of the programs the tests start (scripts/tmpdir.sh
# names the same one). Wine's server keeps a folder with its socket under
# $TMPDIR and leaves it there: never the machine's temporary folder.
TMPDIR = os.path.join(BUILD, "tmp", "tmpdir")

# Large, read-only DLL trees are shared by hard links; everything Wine may
# rewrite (registry, ini files, users) is copied.
_HARDLINK_DIRS = {"system32", "syswow64", "winsxs"}
_SKIP = {"wineserver", ".ready"}


def _link_tree(src, dst):
    os.makedirs(dst, exist_ok=True)
    for entry in os.scandir(src):
        target = os.path.join(dst, entry.name)
        if entry.is_symlink():
            os.symlink(os.readlink(entry.path), target)
        elif entry.is_dir():
            _link_tree(entry.path, target)
        else:
            os.link(entry.path, target)


def _clone(src, dst, depth=0):
    os.makedirs(dst, exist_ok=True)
    for entry in os.scandir(src):
        if depth == 0 and entry.name in _SKIP:
            continue
        target = os.path.join(dst, entry.name)
        if entry.is_symlink():
            os.symlink(os.readlink(entry.path), target)
        elif entry.is_dir():
            if entry.name in _HARDLINK_DIRS and src.endswith("windows"):
                _link_tree(entry.path, target)
            else:
                _clone(entry.path, target, depth + 1)
        else:
            shutil.copy2(entry.path, target)


def win_path(unix_path):
    """The Z: drive path Wine gives a Unix path."""
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


class WinePrefix:
    """One private Wine prefix with its own wineserver."""

    def __init__(self, directory):
        if not os.path.exists(os.path.join(TEMPLATE, ".ready")):
            raise RuntimeError("Wine template missing: run scripts/wine_template.sh")
        self.path = os.path.abspath(directory)
        _clone(TEMPLATE, self.path)
        self.windows = os.path.join(self.path, "drive_c", "windows")
        self.temp = os.path.join(self.path, "drive_c", "users", "root", "Temp")
        os.makedirs(self.temp, exist_ok=True)
        self._keeper = None
        self._keeper_input = b""
        self._start_keeper()

    def _start_keeper(self, timeout=180):
        """Brings the prefix's desktop process up before the test starts its
        programs, and keeps it up: on a loaded machine a program that has to
        start the desktop itself can time out waiting for it, and then its
        windows cannot be created. The keeper is the window driver, so it
        also answers the odd question about the prefix's windows (ask)."""
        driver = os.path.join(TESTBIN, "driver.exe")
        if not os.path.exists(driver):
            return
        self._keeper = subprocess.Popen(["wine", driver], env=self.env(), stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        ready = self._keeper_line(timeout)
        answer = self.ask("desktop", timeout) if ready == "ok ready" else ready
        if answer != "ok":
            raise RuntimeError("the prefix's desktop did not come up: %r" % ((ready, answer),))

    def _keeper_line(self, timeout):
        """The keeper's next answer line (without "@@ "), or None."""
        deadline = time.time() + timeout
        while True:
            while b"\n" in self._keeper_input:
                line, self._keeper_input = self._keeper_input.split(b"\n", 1)
                line = line.rstrip(b"\r").decode("latin-1")
                if line.startswith("@@ "):
                    return line[3:]
            left = deadline - time.time()
            if left <= 0:
                return None
            ready, _, _ = select.select([self._keeper.stdout], [], [], min(left, 1))
            if ready:
                chunk = os.read(self._keeper.stdout.fileno(), 4096)
                if not chunk:
                    return None
                self._keeper_input += chunk

    def ask(self, command, timeout=60):
        """One command of the window driver's protocol (tests/tools/driver)
        to the keeper; its answer line, or None when none came in time."""
        if self._keeper is None:
            raise RuntimeError("no window driver in this prefix (build the test tools)")
        self._keeper.stdin.write(command.encode("latin-1") + b"\n")
        self._keeper.stdin.flush()
        return self._keeper_line(timeout)

    def message_box(self):
        """(caption, text) of a message box up in this prefix now, or None."""
        from urllib.parse import unquote
        answer = self.ask("msgbox 0")
        if answer is None or not answer.startswith("ok "):
            return None
        _, caption, text = answer[3:].split(" ")
        return tuple(unquote(t, encoding="latin-1").replace("\x00", "") for t in (caption, text))

    def env(self, dll_overrides=None, extra=None):
        env = dict(os.environ)
        env["WINEPREFIX"] = self.path
        # Every Wine process of a prefix must see the same one, or it starts
        # a second server on the prefix.
        os.makedirs(TMPDIR, exist_ok=True)
        env["TMPDIR"] = TMPDIR
        env["WINEDEBUG"] = "-all"
        env["WINEARCH"] = "win32"
        # No menu entries: Wine's menu builder writes into the home folder.
        overrides = ["mscoree=", "mshtml=", "winemenubuilder.exe=d"]
        if dll_overrides:
            overrides.append(dll_overrides)
        env["WINEDLLOVERRIDES"] = ";".join(overrides)
        env.pop("DISPLAY", None)
        if extra:
            env.update(extra)
        return env

    def write_ini(self, name, text):
        """Writes an INI file where the profile functions look for a bare name."""
        with open(os.path.join(self.windows, name), "w", newline="\r\n") as f:
            f.write(text)

    def read_ini(self, name):
        p = os.path.join(self.windows, name)
        if not os.path.exists(p):
            return None
        with open(p, "r", errors="replace") as f:
            return f.read()

    def run(self, exe, args=(), timeout=120, dll_overrides=None, cwd=None, extra_env=None):
        """Runs a Windows program to its end; returns CompletedProcess."""
        cmd = ["wine", exe] + list(args)
        return subprocess.run(cmd, env=self.env(dll_overrides, extra_env), cwd=cwd,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout)

    def start(self, exe, args=(), dll_overrides=None, cwd=None, extra_env=None):
        """Starts a Windows program and returns the Popen."""
        cmd = ["wine", exe] + list(args)
        return subprocess.Popen(cmd, env=self.env(dll_overrides, extra_env), cwd=cwd,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def close(self):
        """Ends the prefix's programs and server and removes it; again is
        nothing."""
        if not os.path.isdir(self.path):
            return
        if self._keeper:
            try:
                self._keeper.stdin.close()
                self._keeper.wait(10)
            except (OSError, subprocess.TimeoutExpired):
                self._keeper.kill()
                self._keeper.wait()
        subprocess.run(["wineserver", "-k"], env=self.env(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 30
        while time.time() < deadline:
            r = subprocess.run(["wineserver", "-w"], env=self.env(), timeout=30,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if r.returncode == 0:
                break
        folder = self.server_folder()
        if folder:
            # The random-named folder is this prefix's alone.
            shutil.rmtree(os.path.dirname(folder), ignore_errors=True)
        shutil.rmtree(self.path, ignore_errors=True)

    def server_folder(self, tmpdir=TMPDIR):
        """The folder that Wine's server of this prefix keeps under tmpdir,
        or None before a server has started. Wine makes a folder of a random
        name for the prefix, writes that name into the prefix ("wineserver",
        which a clone leaves out), and names the server's folder in it by the
        prefix's device and inode. A folder left by an earlier prefix that
        had the same inode is never taken for this one's."""
        try:
            with open(os.path.join(self.path, "wineserver")) as f:
                name = f.read().strip()
            st = os.stat(self.path)
        except OSError:
            return None
        if not re.fullmatch(r"wine-\w+", name):
            return None
        return os.path.join(tmpdir, name, "server-%x-%x" % (st.st_dev, st.st_ino))


def install_program(directory, with_dialup_sim=False, with_langftp=True):
    """Copies varnel.exe (and langftp.dll, and for dial-up tests the simulated
    rasapi32.dll) into a private program directory; returns the exe path."""
    os.makedirs(directory, exist_ok=True)
    shutil.copy2(os.path.join(BIN, "varnel.exe"), directory)
    if with_langftp:
        shutil.copy2(os.path.join(BIN, "langftp.dll"), directory)
    if with_dialup_sim:
        shutil.copy2(os.path.join(TESTBIN, "rasapi32.dll"), directory)
    return os.path.join(directory, "varnel.exe")

"""Screenshots of the real program for the user guide, taken under Xvfb:
    /usr/bin/python3 scripts/screenshots.py [OUTDIR]      (default docs/images)

Each picture gets a fresh Wine prefix cloned from a template that draws on
the screen (no null graphics driver) and runs every program in the virtual
desktop "varnel", so Wine draws captions and frames. The program talks to a
real FTP server (the test server, tests/py/ftpserver.py) on a loopback
address; the dial-up pictures use the simulated dial-up service of the tests.
The window driver of the tests reaches each state; a small helper
(scripts/winrect.c) gives the window's rectangle for the crop.
"""
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "py"))
import harness  # noqa: E402
import ftpserver  # noqa: E402
from driver import Driver, ids  # noqa: E402

GUI_TEMPLATE = os.path.join(ROOT, "build", "wine-template-gui")
WIDTH, HEIGHT = 1024, 768
OVERRIDES = "winemenubuilder.exe=d"

IDOK, IDCANCEL = 1, 2


def log(text):
    print("screenshots: " + text, flush=True)


# ------------------------------------------------------------------ display
class Display:
    """A private Xvfb server, on a display number it picks itself."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                      "%dx%dx24" % (WIDTH, HEIGHT), "-nolisten", "tcp"],
                                     pass_fds=(write_end,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.time() + 30
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], 1)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
            if time.time() > deadline or self.proc.poll() is not None:
                break
        os.close(read_end)
        if not number.strip().isdigit():
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.name = ":%d" % int(number)

    def grab(self, path):
        subprocess.run(["import", "-display", self.name, "-window", "root", path], check=True)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(10)


# ------------------------------------------------------------------- prefix
def wine_env(prefix, display, extra=None):
    env = dict(os.environ)
    env.update({"WINEPREFIX": prefix, "WINEDEBUG": "-all", "WINEARCH": "win32",
                "WINEDLLOVERRIDES": "mscoree=;mshtml=;" + OVERRIDES, "DISPLAY": display})
    if extra:
        env.update(extra)
    return env


def make_template(display):
    if os.path.exists(os.path.join(GUI_TEMPLATE, ".ready")):
        return
    log("building the screen prefix template " + GUI_TEMPLATE)
    shutil.rmtree(GUI_TEMPLATE, ignore_errors=True)
    env = wine_env(GUI_TEMPLATE, display)
    subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for args in (["HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug", "/v", "Debugger", "/d", ""],
                 ["HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug", "/v", "Auto", "/d", "1"],
                 # Every program of the prefix (the driver too) joins one virtual desktop.
                 ["HKCU\\Software\\Wine\\Explorer", "/v", "Desktop", "/d", "varnel"],
                 ["HKCU\\Software\\Wine\\Explorer\\Desktops", "/v", "varnel", "/d", "%dx%d" % (WIDTH, HEIGHT)]):
        subprocess.run(["wine", "reg", "add"] + args + ["/f"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=env)
    # Wine links the user's Desktop, Documents and the like to the home
    # folder: folders of the prefix's own instead, so that nothing a picture
    # shows or saves leaves the checkout.
    users = os.path.join(GUI_TEMPLATE, "drive_c", "users")
    for user in os.listdir(users) if os.path.isdir(users) else []:
        for name in os.listdir(os.path.join(users, user)):
            path = os.path.join(users, user, name)
            if os.path.islink(path):
                os.unlink(path)
                os.mkdir(path)
    # The caption buttons are drawn with Marlett; without it in the prefix's
    # font folder they come out as letters.
    fonts = os.path.join(GUI_TEMPLATE, "drive_c", "windows", "Fonts")
    for name in ("marlett.ttf",):
        src = os.path.join("/usr/share/wine/fonts", name)
        if os.path.exists(src) and not os.path.exists(os.path.join(fonts, name)):
            shutil.copy2(src, fonts)
    open(os.path.join(GUI_TEMPLATE, ".ready"), "w").close()


class ScreenPrefix(harness.WinePrefix):
    """A clone of the screen template, with the display in its environment."""

    def __init__(self, directory, display):
        self.path = os.path.abspath(directory)
        harness._clone(GUI_TEMPLATE, self.path)
        self.windows = os.path.join(self.path, "drive_c", "windows")
        self.temp = os.path.join(self.path, "drive_c", "users", "root", "Temp")
        os.makedirs(self.temp, exist_ok=True)
        self.display = display
        # Every program here joins the virtual desktop, which the first one
        # starts: no desktop keeper as in the test prefixes.
        self._keeper = None

    def env(self, dll_overrides=None, extra=None):
        overrides = "mscoree=;mshtml=;" + OVERRIDES + (";" + dll_overrides if dll_overrides else "")
        env = wine_env(self.path, self.display.name, extra)
        env["WINEDLLOVERRIDES"] = overrides
        return env

    def jobs_folder(self):
        """C:\\Jobs inside the prefix: short, stable paths for the pictures."""
        folder = os.path.join(self.path, "drive_c", "Jobs")
        os.makedirs(folder, exist_ok=True)
        return folder

    def start_on_desktop(self, exe, args=(), dll_overrides=None, extra_env=None):
        cmd = ["wine", "explorer", "/desktop=varnel,%dx%d" % (WIDTH, HEIGHT), exe] + list(args)
        return subprocess.Popen(cmd, env=self.env(dll_overrides, extra_env),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# -------------------------------------------------------------------- shots
class Shooter:
    def __init__(self, outdir, work):
        self.outdir = outdir
        self.work = work
        self.display = Display()
        make_template(self.display.name)
        self.winrect = os.path.join(work, "winrect.exe")
        subprocess.run(["i686-w64-mingw32-gcc", "-O2", "-o", self.winrect,
                        os.path.join(ROOT, "scripts", "winrect.c")], check=True)
        self.count = 0

    def close(self):
        self.display.stop()

    def rect(self, wine, hwnd):
        r = subprocess.run(["wine", self.winrect, "0x%x" % hwnd], env=wine.env(),
                           stdout=subprocess.PIPE, text=True, timeout=60)
        left, top, right, bottom = (int(v) for v in r.stdout.split())
        return left, top, right, bottom

    def crop(self, wine, hwnd, name, margin=0):
        """Waits until the window's picture stops changing, then keeps it."""
        left, top, right, bottom = self.rect(wine, hwnd)
        left, top = max(0, left - margin), max(0, top - margin)
        right, bottom = min(WIDTH, right + margin), min(HEIGHT, bottom + margin)
        geometry = "%dx%d+%d+%d" % (right - left, bottom - top, left, top)
        out = os.path.join(self.outdir, name)
        previous = None
        deadline = time.time() + 15
        while True:
            full = os.path.join(self.work, "full.png")
            self.display.grab(full)
            subprocess.run(["convert", full, "-crop", geometry, "+repage", "-strip", out], check=True)
            with open(out, "rb") as f:
                data = f.read()
            if data == previous or time.time() > deadline:
                break
            previous = data
            time.sleep(0.4)
        log("%s (%s)" % (name, geometry))

    def session(self, name):
        """A fresh prefix, program folder and FTP server for one picture."""
        self.count += 1
        base = os.path.join(self.work, "%02d-%s" % (self.count, name))
        os.makedirs(base)
        wine = ScreenPrefix(os.path.join(base, "prefix"), self.display)
        return base, wine


def settings(wine, **keys):
    wine.write_ini("jobcomm.ini", "[VARNEL]\n" + "".join("%s=%s\n" % kv for kv in keys.items()))
    wine.write_ini("job.ini", "[Info]\nUserName=Ann Baker\nCompany=Harbour Print Works\n")


def wait_text(d, hwnd, control, predicate, timeout=60):
    deadline = time.time() + timeout
    while time.time() < deadline:
        text = d.text(hwnd, control)
        if predicate(text):
            return text
        time.sleep(0.1)
    raise RuntimeError("control %d never showed the awaited text" % control)


def loopback(n):
    return lambda: "127.77.%d.%d" % (os.getpid() % 200 + 1, n)


def server(base, n, faults=None, throttle=0):
    srv = ftpserver.FtpServer(os.path.join(base, "ftproot"), loopback(n),
                              os.path.join(base, "ftpd.log"),
                              users={"jobs": {"password": "jobs-pass", "home": "."}}, throttle=throttle)
    if faults:
        srv.set_faults(faults)
    return srv


def finish(wine, *procs):
    for p in procs:
        if p.poll() is None:
            p.kill()
    wine.close()


def shot_main(sh):
    """A batch run that sends one file, then fails on a missing list file:
    the error box, then the main window with the transcript."""
    base, wine = sh.session("main")
    srv = server(base, 1)
    proc = None
    try:
        prog = os.path.join(base, "Varnel")
        exe = harness.install_program(prog)
        job = os.path.join(wine.jobs_folder(), "order-1017.txt")
        with open(job, "w") as f:
            f.write("Order 1017: 500 leaflets, A5, two colours\n" * 40)
        settings(wine, Host=srv.host, User="jobs", Password="jobs-pass", Log=1)
        with Driver(wine) as d:
            proc = wine.start_on_desktop(exe, ["-S", "C:\\Jobs\\order-1017.txt", "C:\\Jobs\\job1018.lst"])
            box = d.msgbox(timeout=90)
            if box is None:
                raise RuntimeError("no error box")
            sh.crop(wine, box[0], "error-box.png")
            d.msgbox_answer(box[0])
            main = d.wait_window("varnelWClass", timeout=60, visible=True)
            sh.crop(wine, main, "main-window.png")
            d.command(main, ids.CMD_EXIT)
    finally:
        srv.stop()
        finish(wine, *([proc] if proc else []))


def shot_status(sh):
    """The status window while a large file goes to the server."""
    base, wine = sh.session("status")
    # A line of 4 MB/s: the send lasts long enough for its time left to show.
    srv = server(base, 2, throttle=4 * 1024 * 1024)
    proc = None
    try:
        prog = os.path.join(base, "Varnel")
        exe = harness.install_program(prog)
        big = os.path.join(wine.jobs_folder(), "artwork-1017.tif")
        with open(big, "wb") as f:
            f.truncate(400 * 1024 * 1024)
        settings(wine, Host=srv.host, User="jobs", Password="jobs-pass")
        with Driver(wine) as d:
            proc = wine.start_on_desktop(exe, ["-S", "C:\\Jobs\\artwork-1017.tif"])
            status = d.find_dialog_with_control(ids.IDC_PROGRESS_LINE, timeout=90)

            def far_enough(text):
                return (text.startswith("Sent") and "(0%)" not in text and "(1%)" not in text
                        and text.endswith(" left"))
            wait_text(d, status, ids.IDC_PROGRESS_LINE, far_enough, timeout=120)
            sh.crop(wine, status, "status-window.png")
    finally:
        srv.stop()
        finish(wine, *([proc] if proc else []))


def shot_settings(sh):
    """The settings dialog of a configuration run (-C), with dial-up entries."""
    base, wine = sh.session("settings")
    proc = None
    try:
        prog = os.path.join(base, "Varnel")
        exe = harness.install_program(prog, with_dialup_sim=True)
        script = os.path.join(base, "ras.txt")
        with open(script, "w") as f:
            f.write("entry Office\nentry Print shop\n")
        settings(wine, Host="ftp.harbourprint.example", User="jobs", Password="not-a-real-pw",
                 BaseDir="incoming", Ras=1, RasConnection="Office", RasUser="dialer",
                 RasPassword="not-a-real-pw", Log=1, Queue=1, FtpPassive=1)
        with Driver(wine) as d:
            proc = wine.start_on_desktop(exe, ["-C"], dll_overrides="rasapi32=n",
                                         extra_env={"VARNEL_RAS_SCRIPT": harness.win_path(script)})
            dialog = d.find_dialog_with_control(ids.IDC_CFG_HOST, timeout=90)
            sh.crop(wine, dialog, "settings-dialog.png")
            d.click(dialog, IDCANCEL)
    finally:
        finish(wine, *([proc] if proc else []))


def shot_small_dialog(sh, name, args, command, control, image):
    """A small dialog of the program, opened by its command line or by a menu
    command of the main window, taken once `control` shows its text."""
    base, wine = sh.session(name)
    proc = None
    try:
        exe = harness.install_program(os.path.join(base, "Varnel"))
        settings(wine)
        with Driver(wine) as d:
            proc = wine.start_on_desktop(exe, args)
            if command:
                main = d.wait_window("varnelWClass", timeout=90, visible=True)
                d.command(main, command)
            dialog = d.find_dialog_with_control(control, timeout=90)
            wait_text(d, dialog, control, lambda t: t != "")
            sh.crop(wine, dialog, image)
            d.click(dialog, IDOK)
    finally:
        finish(wine, *([proc] if proc else []))


def shot_about(sh):
    shot_small_dialog(sh, "about", [], ids.CMD_ABOUT, ids.IDC_ABOUT_VERSION, "about-box.png")


def shot_usage(sh):
    """The box of -?: the switches and their meanings as a table."""
    shot_small_dialog(sh, "usage", ["-?"], None, ids.IDC_USAGE_TEXT, "usage-box.png")


def shot_dialup(sh):
    """A slow dial that fails: the dial dialog, then the redial countdown."""
    base, wine = sh.session("dialup")
    srv = server(base, 3)
    proc = None
    try:
        prog = os.path.join(base, "Varnel")
        exe = harness.install_program(prog, with_dialup_sim=True)
        script = os.path.join(base, "ras.txt")
        with open(script, "w") as f:
            f.write("entry Office\nerrortext 678 There is no answer.\n"
                    "dial 0 300\ndial 1 300\ndial 2 300\ndial 2 20000 678\n")
        job = os.path.join(base, "order-1017.txt")
        with open(job, "w") as f:
            f.write("Order 1017\n")
        settings(wine, Host=srv.host, User="jobs", Password="jobs-pass", Ras=1,
                 RasConnection="Office", RasUser="dialer", RasPassword="not-a-real-pw")
        with Driver(wine) as d:
            proc = wine.start_on_desktop(exe, ["-S", harness.win_path(job)], dll_overrides="rasapi32=n",
                                         extra_env={"VARNEL_RAS_SCRIPT": harness.win_path(script)})
            dial = d.find_dialog_with_control(ids.IDC_DIAL_STATE, timeout=90)
            wait_text(d, dial, ids.IDC_DIAL_STATE, lambda t: t.startswith("Connecting the device"))
            sh.crop(wine, dial, "dial-dialog.png")
            # The failure may be shown in a box before the countdown opens.
            deadline = time.time() + 60
            countdown = None
            while time.time() < deadline and countdown is None:
                box = d.msgbox(timeout=0.5)
                if box is not None:
                    sh.crop(wine, box[0], "dial-error-box.png")
                    d.msgbox_answer(box[0])
                countdown = d.find_dialog_with_control(ids.IDC_REDIAL_COUNTDOWN, timeout=0.5)
            if countdown is None:
                raise RuntimeError("no redial countdown")
            wait_text(d, countdown, ids.IDC_REDIAL_COUNTDOWN, lambda t: t != "")
            sh.crop(wine, countdown, "redial-countdown.png")
            d.click(countdown, IDCANCEL)
    finally:
        srv.stop()
        finish(wine, *([proc] if proc else []))


SHOTS = {"main": shot_main, "status": shot_status, "settings": shot_settings,
         "about": shot_about, "usage": shot_usage, "dialup": shot_dialup}


def main(argv):
    outdir = os.path.abspath(argv[1]) if len(argv) > 1 else os.path.join(ROOT, "docs", "images")
    only = argv[2:] or list(SHOTS)
    os.makedirs(outdir, exist_ok=True)
    # Scratch in the build folder, like everything the tests write.
    scratch = os.path.join(harness.BUILD, "tmp")
    os.makedirs(scratch, exist_ok=True)
    work = tempfile.mkdtemp(prefix="shots.", dir=scratch)
    sh = Shooter(outdir, work)
    try:
        for name in only:
            log("taking " + name)
            SHOTS[name](sh)
    finally:
        sh.close()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

"""The Windows distribution: the NSIS installer built by scripts/dist.sh,
installed silently into a fresh prefix, the installed program run against a
real FTP server, then the uninstaller.

Wine keeps no file rights (its icacls does nothing and says it succeeded), so
what the rights on the settings file and the log end up as cannot be seen
here: the tests put a recording stand-in in place of icacls and check which
commands the installer gave."""
import os
import re
import shutil
import subprocess

import pytest

import harness
from conftest import wait_until

# Shortcuts would otherwise make Wine write desktop entries into the home folder.
NO_MENUBUILDER = "winemenubuilder.exe=d"
UNINST_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnel"
INSTALLED = {"varnel.exe", "langftp.dll", "README.txt", "LICENSE.txt", "USER_GUIDE.html",
             "images", "uninstall.exe"}
PACKED = {"varnel.exe", "langftp.dll", "README.txt", "LICENSE.txt", "USER_GUIDE.html"}
USERS_MODIFY = "/grant *S-1-5-32-545:(M)"
RIGHTS_OVERRIDES = NO_MENUBUILDER + ";icacls.exe=n"


def _version():
    with open(os.path.join(harness.ROOT, "resources", "varnel.rc")) as f:
        m = re.search(r'VALUE "ProductVersion",\s*"([0-9.]+)"', f.read())
    return m.group(1)


@pytest.fixture(scope="module")
def installer(tmp_path_factory):
    """The setup program, freshly built from this build's program."""
    for tool in ("makensis", "zip"):
        if shutil.which(tool) is None:
            pytest.skip("%s is not installed (Debian package %s): no installer can be built"
                        % (tool, "nsis" if tool == "makensis" else tool))
    out = tmp_path_factory.mktemp("dist")
    env = dict(os.environ, VARNEL_BUILD=harness.BUILD)
    r = subprocess.run(["bash", os.path.join(harness.ROOT, "scripts", "dist.sh"), str(out)],
                       env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       timeout=300)
    assert r.returncode == 0, r.stdout
    setup = out / ("varnel-%s-setup.exe" % _version())
    assert setup.is_file(), r.stdout
    return str(setup)


def _record_rights_commands(wine, tmp_path):
    """Puts the recording stand-in where the installer calls icacls; returns
    the record file and the environment the installer needs for it. The
    prefix's system folder is linked to the template: the link is removed,
    never written through. Wine runs its own icacls unless told to take the
    file (RIGHTS_OVERRIDES)."""
    icacls = os.path.join(wine.windows, "system32", "icacls.exe")
    os.remove(icacls)
    shutil.copy(os.path.join(harness.TESTBIN, "icacls_record.exe"), icacls)
    record = tmp_path / "icacls.txt"
    return record, {"VARNEL_ICACLS_RECORD": harness.win_path(str(record))}


def _rights_commands(record):
    if not record.exists():
        return []
    return [l for l in record.read_text(errors="replace").splitlines() if l.strip()]


def _grants_users_modify_on(command, path):
    """One icacls call that gives Users modify rights on exactly `path`."""
    return ('"%s"' % path).lower() in command.lower() and command.rstrip().endswith(USERS_MODIFY)


def _reg_query(wine, key):
    return subprocess.run(["wine", "reg", "query", key], env=wine.env(NO_MENUBUILDER),
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)


def test_zip_holds_the_program_and_its_papers_but_no_test_tools(installer):
    import zipfile
    zpath = os.path.join(os.path.dirname(installer), "varnel-%s.zip" % _version())
    with zipfile.ZipFile(zpath) as z:
        names = {n.split("/", 1)[1] for n in z.namelist() if not n.endswith("/")}
        top = {n.split("/", 1)[0] for n in z.namelist()}
    assert top == {"varnel-%s" % _version()}
    assert PACKED <= names
    assert not any(n.endswith(".md") for n in names), "the papers are for users: text and HTML"
    assert not any("rasapi32" in n.lower() or n.lower().endswith("driver.exe") for n in names)
    with open(os.path.join(harness.BIN, "varnel.exe"), "rb") as f:
        built = f.read()
    with zipfile.ZipFile(zpath) as z:
        assert z.read("varnel-%s/varnel.exe" % _version()) == built
        readme = z.read("varnel-%s/README.txt" % _version()).decode()
        guide = z.read("varnel-%s/USER_GUIDE.html" % _version()).decode()
    # The README for users: where the files live, the exit codes and the two
    # rights commands for an installation from the zip.
    for needed in ("jobcomm.ini", "varnel.log", "Exit codes", "USER_GUIDE.html"):
        assert needed in readme, needed
    grants = [l for l in readme.splitlines() if l.startswith("icacls ") and USERS_MODIFY in l]
    assert len(grants) == 2 and "jobcomm.ini" in grants[0] and "varnel.log" in grants[1], grants
    assert "\r\n" in readme
    # The guide as HTML: every picture it shows is packed, every link within
    # the page has its target.
    assert guide.lstrip().lower().startswith("<!doctype html>")
    assert "<table>" in guide and "```" not in guide
    pictures = set(re.findall(r'<img[^>]* src="([^"]+)"', guide))
    assert pictures and all(p in names for p in pictures), sorted(pictures - names)
    targets = set(re.findall(r' id="([^"]+)"', guide))
    links = set(re.findall(r' href="#([^"]+)"', guide))
    assert links and links <= targets, sorted(links - targets)


def test_silent_install_run_and_uninstall_keep_only_settings_and_log(wine, ftp, installer, tmp_path):
    # Settings kept from an earlier installation stay as they are.
    earlier = "[VARNEL]\nHost=%s\nUser=tester\nPassword=secret\nLog=1\n" % ftp.host
    wine.write_ini("jobcomm.ini", earlier)
    record, env = _record_rights_commands(wine, tmp_path)
    # Install silently.
    r = wine.run(installer, ["/S"], timeout=300, dll_overrides=RIGHTS_OVERRIDES, extra_env=env)
    assert r.returncode == 0, r.stderr[-2000:]
    instdir = os.path.join(wine.path, "drive_c", "Program Files", "Varnel")
    assert wait_until(lambda: os.path.isfile(os.path.join(instdir, "uninstall.exe")), 60)
    files = set(os.listdir(instdir))
    assert INSTALLED | {"varnel.log"} == files, files
    assert wine.read_ini("jobcomm.ini") == earlier
    # Users may write the settings file and the log, and nothing else.
    commands = _rights_commands(record)
    assert len(commands) == 2, commands
    assert _grants_users_modify_on(commands[0], r"C:\windows\jobcomm.ini"), commands
    assert _grants_users_modify_on(commands[1], r"C:\Program Files\Varnel\varnel.log"), commands
    assert not any("rasapi32" in f.lower() for f in files)
    with open(os.path.join(harness.BIN, "varnel.exe"), "rb") as a, \
            open(os.path.join(instdir, "varnel.exe"), "rb") as b:
        assert a.read() == b.read()

    menu = os.path.join(wine.path, "drive_c", "ProgramData", "Microsoft", "Windows",
                        "Start Menu", "Programs", "Varnel")
    for name, target in (("Varnel FTP.lnk", "varnel.exe"), ("User guide.lnk", "user_guide.html")):
        link = os.path.join(menu, name)
        assert os.path.isfile(link), os.listdir(menu) if os.path.isdir(menu) else menu
        with open(link, "rb") as f:
            blob = f.read().lower()
        assert target.encode() in blob or target.encode("utf-16-le") in blob, name

    reg = _reg_query(wine, UNINST_KEY)
    assert reg.returncode == 0, reg.stdout
    assert b"UninstallString" in reg.stdout and b"uninstall.exe" in reg.stdout
    assert b"Varnel FTP" in reg.stdout

    # The installed program sends one file, unattended.
    payload = tmp_path / "order-77.txt"
    payload.write_bytes(b"order 77\r\n" * 300)
    exe = os.path.join(instdir, "varnel.exe")
    r = wine.run(exe, ["-S", harness.win_path(str(payload))], timeout=180,
                 dll_overrides=NO_MENUBUILDER)
    assert r.returncode == 1, "exit code %s" % r.returncode
    jobs = [p for p in ftp.tree() if re.fullmatch(r"00000001\.[0-9a-f]{3}/", p)]
    assert len(jobs) == 1, ftp.tree()
    sent = ftp.path(jobs[0].rstrip("/"), "order-77.txt")
    with open(sent, "rb") as f:
        assert f.read() == payload.read_bytes()
    log = os.path.join(instdir, "varnel.log")
    assert os.path.getsize(log) > 0, "the run wrote into the log the installer made"

    # Uninstall silently. The uninstaller copies itself to the temporary
    # folder and runs from there, so the removal ends after this call returns.
    r = wine.run(os.path.join(instdir, "uninstall.exe"), ["/S"], timeout=300,
                 dll_overrides=NO_MENUBUILDER)
    assert r.returncode == 0
    assert wait_until(lambda: not os.path.exists(os.path.join(instdir, "uninstall.exe"))
                       and not os.path.exists(menu), 180), os.listdir(instdir)
    assert set(os.listdir(instdir)) == {"varnel.log"}
    assert os.path.isfile(os.path.join(wine.windows, "jobcomm.ini"))
    assert "Host=%s" % ftp.host in wine.read_ini("jobcomm.ini")
    assert _reg_query(wine, UNINST_KEY).returncode != 0


def test_install_creates_missing_settings_and_log_and_uninstall_keeps_them(wine, installer, tmp_path):
    """Without an earlier installation both files are made (empty), so that
    the rights can be given on them; the uninstaller leaves both."""
    assert wine.read_ini("jobcomm.ini") is None
    record, env = _record_rights_commands(wine, tmp_path)
    r = wine.run(installer, ["/S"], timeout=300, dll_overrides=RIGHTS_OVERRIDES, extra_env=env)
    assert r.returncode == 0
    instdir = os.path.join(wine.path, "drive_c", "Program Files", "Varnel")
    assert wait_until(lambda: os.path.isfile(os.path.join(instdir, "uninstall.exe")), 60)
    assert wine.read_ini("jobcomm.ini") == ""
    assert os.path.getsize(os.path.join(instdir, "varnel.log")) == 0
    assert len(_rights_commands(record)) == 2, _rights_commands(record)
    r = wine.run(os.path.join(instdir, "uninstall.exe"), ["/S"], timeout=300,
                 dll_overrides=NO_MENUBUILDER)
    assert r.returncode == 0
    assert wait_until(lambda: not os.path.exists(os.path.join(instdir, "uninstall.exe")), 180), \
        os.listdir(instdir)
    assert set(os.listdir(instdir)) == {"varnel.log"}
    assert wine.read_ini("jobcomm.ini") == ""

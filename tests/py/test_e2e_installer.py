"""The Windows distribution: the NSIS installer built by scripts/dist.sh,
installed silently into a fresh prefix, the installed program run against a
real FTP server, then the uninstaller."""
import os
import re
import shutil
import subprocess
import time

import pytest

import harness

# Shortcuts would otherwise make Wine write desktop entries into the home folder.
NO_MENUBUILDER = "winemenubuilder.exe=d"
UNINST_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnel"
INSTALLED = {"varnel.exe", "langftp.dll", "README.md", "LICENSE.txt", "USER_GUIDE.md",
             "uninstall.exe"}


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


def _reg_query(wine, key):
    return subprocess.run(["wine", "reg", "query", key], env=wine.env(NO_MENUBUILDER),
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)


def _wait_until(condition, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return condition()


def test_zip_holds_the_program_and_its_papers_but_no_test_tools(installer):
    import zipfile
    zpath = os.path.join(os.path.dirname(installer), "varnel-%s.zip" % _version())
    with zipfile.ZipFile(zpath) as z:
        names = {n.split("/", 1)[1] for n in z.namelist() if not n.endswith("/")}
        top = {n.split("/", 1)[0] for n in z.namelist()}
    assert top == {"varnel-%s" % _version()}
    assert {"varnel.exe", "langftp.dll", "README.md", "LICENSE.txt", "USER_GUIDE.md"} <= names
    assert not any("rasapi32" in n.lower() or n.lower().endswith("driver.exe") for n in names)
    with open(os.path.join(harness.BIN, "varnel.exe"), "rb") as f:
        built = f.read()
    with zipfile.ZipFile(zpath) as z:
        assert z.read("varnel-%s/varnel.exe" % _version()) == built


def test_silent_install_run_and_uninstall_keep_only_settings_and_log(wine, ftp, installer, tmp_path):
    # Install silently.
    r = wine.run(installer, ["/S"], timeout=300, dll_overrides=NO_MENUBUILDER)
    assert r.returncode == 0, r.stderr[-2000:]
    instdir = os.path.join(wine.path, "drive_c", "Program Files", "Varnel")
    assert _wait_until(lambda: os.path.isfile(os.path.join(instdir, "uninstall.exe")), 60)
    files = set(os.listdir(instdir))
    assert INSTALLED <= files, files
    assert not any("rasapi32" in f.lower() for f in files)
    with open(os.path.join(harness.BIN, "varnel.exe"), "rb") as a, \
            open(os.path.join(instdir, "varnel.exe"), "rb") as b:
        assert a.read() == b.read()

    menu = os.path.join(wine.path, "drive_c", "ProgramData", "Microsoft", "Windows",
                        "Start Menu", "Programs", "Varnel")
    link = os.path.join(menu, "Varnel FTP.lnk")
    assert os.path.isfile(link), os.listdir(os.path.dirname(menu)) if os.path.isdir(os.path.dirname(menu)) else menu
    with open(link, "rb") as f:
        blob = f.read()
    assert b"varnel.exe" in blob.lower() or "varnel.exe".encode("utf-16-le") in blob.lower()

    reg = _reg_query(wine, UNINST_KEY)
    assert reg.returncode == 0, reg.stdout
    assert b"UninstallString" in reg.stdout and b"uninstall.exe" in reg.stdout
    assert b"Varnel FTP" in reg.stdout

    # The installed program sends one file, unattended.
    wine.write_ini("jobcomm.ini", "[VARNEL]\nHost=%s\nUser=tester\nPassword=secret\nLog=1\n" % ftp.host)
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
    assert os.path.isfile(log)

    # Uninstall silently. The uninstaller copies itself to the temporary
    # folder and runs from there, so the removal ends after this call returns.
    r = wine.run(os.path.join(instdir, "uninstall.exe"), ["/S"], timeout=300,
                 dll_overrides=NO_MENUBUILDER)
    assert r.returncode == 0
    assert _wait_until(lambda: not os.path.exists(os.path.join(instdir, "uninstall.exe"))
                       and not os.path.exists(menu), 180), os.listdir(instdir)
    assert set(os.listdir(instdir)) == {"varnel.log"}
    assert os.path.isfile(os.path.join(wine.windows, "jobcomm.ini"))
    assert "Host=%s" % ftp.host in wine.read_ini("jobcomm.ini")
    assert _reg_query(wine, UNINST_KEY).returncode != 0


def test_uninstall_removes_the_folder_when_no_log_was_written(wine, installer):
    r = wine.run(installer, ["/S"], timeout=300, dll_overrides=NO_MENUBUILDER)
    assert r.returncode == 0
    instdir = os.path.join(wine.path, "drive_c", "Program Files", "Varnel")
    assert _wait_until(lambda: os.path.isfile(os.path.join(instdir, "uninstall.exe")), 60)
    r = wine.run(os.path.join(instdir, "uninstall.exe"), ["/S"], timeout=300,
                 dll_overrides=NO_MENUBUILDER)
    assert r.returncode == 0
    assert _wait_until(lambda: not os.path.exists(instdir), 180), os.listdir(instdir)

"""The test tools themselves, where a fault of theirs would pass for a fault
of the program or would reach beyond the checkout: the window driver reading
another process's controls; the Wine prefixes' temporary, home and user
folders; the test FTP server's sessions."""
import os

import harness
from driver import Driver, ids

IDCANCEL = 2


def test_driver_reads_every_combo_item_whole_from_another_process(wine, tmp_path):
    """The dial-up entries of the settings dialog, listed by the simulated
    dial-up service: each item whole (not its first character), and the
    driver still answering afterwards."""
    exe = harness.install_program(str(tmp_path / "program"), with_dialup_sim=True)
    script = tmp_path / "ras.txt"
    entries = ["Office", "Print shop", "A longer entry name, with blanks"]
    script.write_text("".join("entry %s\n" % e for e in entries))
    wine.write_ini("jobcomm.ini", "[VARNEL]\nRas=1\nRasConnection=Office\n")
    with Driver(wine) as d:
        proc = wine.start(exe, ["-C"], dll_overrides="rasapi32=n",
                          extra_env={"VARNEL_RAS_SCRIPT": harness.win_path(str(script))})
        try:
            dialog = d.find_dialog_with_control(ids.IDC_CFG_RASCONN, timeout=90)
            assert dialog, "no settings dialog"
            assert d.combo_items(dialog, ids.IDC_CFG_RASCONN) == entries
            assert d.combo_items(dialog, ids.IDC_CFG_RASCONN) == entries
            # Screen rectangles: the combo box lies inside its dialog.
            left, top, right, bottom = d.rect(dialog)
            c_left, c_top, c_right, c_bottom = d.rect(dialog, ids.IDC_CFG_RASCONN)
            assert left <= c_left < c_right <= right and top <= c_top < c_bottom <= bottom
            d.click(dialog, IDCANCEL)
            assert proc.wait(60) is not None
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()


def test_a_prefix_keeps_its_wine_server_folder_in_the_build_folder(wine):
    """Wine's server keeps a folder under $TMPDIR and leaves it when it ends:
    the prefix's is in the build folder, not the machine's temporary folder,
    and closing the prefix removes it."""
    r = wine.run("cmd", ["/c", "echo", "up"], timeout=120)
    assert r.returncode == 0, r.stderr
    folder = wine.server_folder()
    assert folder and os.path.isdir(folder), folder
    assert not os.path.exists(os.path.dirname(wine.server_folder("/tmp")))
    wine.close()
    assert not os.path.exists(os.path.dirname(folder))


def test_a_prefix_writes_nothing_into_the_home_folder(tmp_path, monkeypatch):
    """Wine's menu builder makes menu folders and entries in the home folder
    when a prefix's desktop starts; the tests' prefixes have it off."""
    home = tmp_path / "home"
    home.mkdir()
    monkeypatch.setenv("HOME", str(home))
    wine = harness.WinePrefix(str(tmp_path / "prefix"))
    try:
        r = wine.run("cmd", ["/c", "echo", "up"], timeout=120)
        assert r.returncode == 0, r.stderr
    finally:
        wine.close()
    assert sorted(p.name for p in home.iterdir()) == []


def test_the_user_folders_of_a_prefix_stay_inside_it(wine):
    """Wine links Desktop, Documents and the like to the home folder; the
    tests' prefixes have folders of their own there, also after a program
    ran."""
    r = wine.run("cmd", ["/c", "echo", "up"], timeout=120)
    assert r.returncode == 0, r.stderr
    users = os.path.join(wine.path, "drive_c", "users")
    outside = [os.path.join(d, f) for d in os.listdir(users) for f in os.listdir(os.path.join(users, d))
               if not os.path.realpath(os.path.join(users, d, f)).startswith(wine.path + os.sep)]
    assert outside == []


def test_the_test_servers_sessions_keep_their_own_directory(ftp):
    """pyftpdlib changes the process's directory for a CWD, and its threads
    share it: CWDs of several sessions into a directory that another session
    keeps creating and removing once left the process in a removed
    directory, and every CWD after that dropped its connection."""
    import ftplib
    import threading
    import time

    def login():
        f = ftplib.FTP(ftp.host, timeout=10)
        f.login("tester", "secret")
        return f

    stop = time.time() + 3
    errors = []

    def look():
        f = login()
        try:
            while time.time() < stop:
                try:
                    f.cwd("/lock.lck")
                    assert f.pwd() == "/lock.lck"
                except ftplib.error_perm:
                    pass
                f.cwd("/")
                assert f.pwd() == "/"
            f.quit()
        except Exception as e:  # noqa: BLE001 (reported below)
            errors.append(repr(e))

    def hold():
        f = login()
        while time.time() < stop:
            try:
                f.mkd("lock.lck")
                f.rmd("lock.lck")
            except ftplib.error_perm:
                pass
        f.quit()

    threads = [threading.Thread(target=look) for _ in range(6)] + [threading.Thread(target=hold)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(30)
    assert not errors, errors

"""The suite's own failure: a test program that is missing, cannot be listed
or lists nothing fails the run with a line naming it, instead of leaving its
tests out of a run that passes. Stand-in programs and lists in tmp_path; the
real build's files are never touched."""
import os
import subprocess

import pytest

import gtest_lists
import harness

LISTING = "Running main() from gtest_main.cc\nSuite.\n  First\n  Second  # GetParam() = 1\nOther.\n  Third\n"


def _program(path, script="exit 0\n"):
    """A stand-in test program: a shell script."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + script)
    os.chmod(path, 0o755)
    return path


def _file(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    return path


def test_listed_cases_are_read_by_suite_and_name(tmp_path):
    lister = _program(str(tmp_path / "native_tests"), "cat <<'EOF'\n%sEOF\n" % LISTING)
    want = ["Suite.First", "Suite.Second", "Other.Third"]
    assert gtest_lists.native_tests(lister) == want
    exe = _file(str(tmp_path / "win_tests.exe"), "")
    assert gtest_lists.win_tests(exe, _file(str(tmp_path / "win_tests.list"), LISTING)) == want


@pytest.mark.parametrize("script, words", [
    (None, "is missing"),
    ("echo 'cannot start' >&2\nexit 3\n", "exited 3: cannot start"),
    ("exit 0\n", "lists no test"),
    ("echo 'Running main() from gtest_main.cc'\n", "lists no test"),
])
def test_native_program_that_gives_no_cases_is_an_error(tmp_path, script, words):
    path = str(tmp_path / "native" / "native_tests")
    if script is not None:
        _program(path, script)
    with pytest.raises(gtest_lists.ListError) as e:
        gtest_lists.native_tests(path)
    assert path in str(e.value)
    assert words in str(e.value)


@pytest.mark.parametrize("program, listing, named, words", [
    (False, LISTING, "exe", "is missing"),
    (True, None, "list", "cannot be read"),
    (True, "", "list", "holds no test"),
    (True, "Running main() from gtest_main.cc\n\n", "list", "holds no test"),
    (True, "dir", "list", "cannot be read"),
])
def test_windows_list_that_gives_no_cases_is_an_error(tmp_path, program, listing, named, words):
    exe = str(tmp_path / "testbin" / "win_tests.exe")
    list_path = str(tmp_path / "testbin" / "win_tests.list")
    if program:
        _file(exe, "")
    if listing == "dir":
        os.makedirs(list_path)
    elif listing is not None:
        _file(list_path, listing)
    with pytest.raises(gtest_lists.ListError) as e:
        gtest_lists.win_tests(exe, list_path)
    assert (exe if named == "exe" else list_path) in str(e.value)
    assert words in str(e.value)


def _run_tests(build):
    """scripts/run_tests.sh on a build folder of stand-ins. Each case fails
    before pytest starts; a filter that selects nothing keeps a run that
    went on anyway short (and failing)."""
    env = dict(os.environ, VARNEL_BUILD=build)
    r = subprocess.run(["bash", os.path.join(harness.ROOT, "scripts", "run_tests.sh"),
                        "-k", "no_test_is_named_like_this"],
                       env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       errors="replace", timeout=300)
    return r.returncode, r.stdout


@pytest.mark.parametrize("built, win_program, words", [
    ([], None, "test program {build}/native/native_tests is missing"),
    (["native", "native-asan"], None, "test program {build}/testbin/win_tests.exe is missing"),
    # Not a program Wine can start: its failure and its own words.
    (["native", "native-asan"], "not a program\n",
     "Wine could not list the Windows-side tests of {build}/testbin/win_tests.exe"),
    # A program that lists nothing (Wine starts a Unix program as it is).
    (["native", "native-asan"], "#!/bin/sh\nexit 0\n", "win_tests.list holds no test"),
])
def test_run_fails_naming_the_missing_part(tmp_path, built, win_program, words):
    build = str(tmp_path / "build")
    for folder in built:
        _program(os.path.join(build, folder, "native_tests"), "echo 'Suite.'; echo '  Case'\n")
    if win_program is not None:
        exe = _file(os.path.join(build, "testbin", "win_tests.exe"), win_program)
        os.chmod(exe, 0o755)
    rc, out = _run_tests(build)
    assert rc != 0, out
    failed = [line for line in out.splitlines() if line.startswith("run_tests: FAILED: ")]
    assert len(failed) == 1, out
    assert words.format(build=build) in failed[0], out
    # Nothing of pytest ran.
    assert "passed" not in out and "no tests ran" not in out, out
    if "Wine could not" in words:
        assert any(line.startswith("  ") and line.strip() for line in out.splitlines()), out

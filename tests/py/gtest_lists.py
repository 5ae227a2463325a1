"""Names of the GoogleTest cases of the native and Windows-side test programs.

A program that is missing, whose listing fails or that lists no case is an
error here, never an empty list: a suite that collected nothing of one of
its test programs would pass without those tests.

Run as a script (by scripts/run_tests.sh) it checks the Windows-side list
just written:  gtest_lists.py WIN_TESTS.EXE LIST_FILE"""
import os
import subprocess
import sys

import harness


class ListError(RuntimeError):
    """A test program or its list that cannot give the cases to run."""


def parse_list(text):
    names, suite = [], None
    for line in text.splitlines():
        if not line.strip() or line.startswith("Running main()"):
            continue
        if not line.startswith(" "):
            suite = line.split("#")[0].strip()
        elif suite is not None:
            names.append(suite + line.split("#")[0].strip())
    return names


def _tail(text, lines=5):
    return " | ".join(text.strip().splitlines()[-lines:])


def native_tests(binary):
    if not os.path.isfile(binary):
        raise ListError("native test program %s is missing (make build-native)" % binary)
    r = subprocess.run([binary, "--gtest_list_tests"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True, errors="replace", timeout=120)
    if r.returncode != 0:
        raise ListError("%s --gtest_list_tests exited %d: %s" % (binary, r.returncode, _tail(r.stderr)))
    names = parse_list(r.stdout)
    if not names:
        raise ListError("native test program %s lists no test" % binary)
    return names


WIN_TESTS = os.path.join(harness.TESTBIN, "win_tests.exe")
# Written by scripts/run_tests.sh, so that the parallel workers need not
# start Wine to collect the cases.
WIN_LIST = os.path.join(harness.TESTBIN, "win_tests.list")


def win_tests(binary=WIN_TESTS, list_path=WIN_LIST):
    if not os.path.isfile(binary):
        raise ListError("Windows-side test program %s is missing (make build-win)" % binary)
    try:
        with open(list_path, errors="replace") as f:
            text = f.read()
    except OSError as e:
        raise ListError("Windows-side test list %s cannot be read (%s); scripts/run_tests.sh writes it"
                        % (list_path, e.strerror or e))
    names = parse_list(text)
    if not names:
        raise ListError("Windows-side test list %s holds no test (listed by %s)" % (list_path, binary))
    return names


if __name__ == "__main__":
    try:
        win_tests(sys.argv[1], sys.argv[2])
    except ListError as e:
        print("run_tests: FAILED: %s" % e)
        sys.exit(1)

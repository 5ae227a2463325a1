"""Names of the GoogleTest cases of the native and Windows-side test programs."""
import os
import subprocess

import harness


def parse_list(text):
    names, suite = [], None
    for line in text.splitlines():
        if not line.strip() or line.startswith("Running main()"):
            continue
        if not line.startswith(" "):
            suite = line.split("#")[0].strip()
        else:
            names.append(suite + line.split("#")[0].strip())
    return names


def native_tests(binary):
    if not os.path.exists(binary):
        return []
    out = subprocess.run([binary, "--gtest_list_tests"], stdout=subprocess.PIPE, text=True).stdout
    return parse_list(out)


WIN_TESTS = os.path.join(harness.TESTBIN, "win_tests.exe")
WIN_LIST = os.path.join(harness.TESTBIN, "win_tests.list")


def win_tests():
    if not os.path.exists(WIN_LIST):
        return []
    with open(WIN_LIST, errors="replace") as f:
        return parse_list(f.read())

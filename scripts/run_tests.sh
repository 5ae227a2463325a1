#!/usr/bin/env bash
# Runs the tests: native unit tests (plain and sanitized), Windows-side
# in-process tests and end-to-end tests under Wine, in parallel; one summary.
# Arguments go to pytest (-k EXPR, -m load, ...).
# Everything a run writes stays in the build folder: several checkouts on one
# machine run their suites at once.
set -uo pipefail
cd "$(dirname "$0")/.."
export VARNEL_BUILD=${VARNEL_BUILD:-$PWD/build}
mkdir -p build "$VARNEL_BUILD/tmp"
. scripts/tmpdir.sh

# Every test program must be there: a suite without one of them would pass
# without its tests.
native="$VARNEL_BUILD/native/native_tests"
native_asan="$VARNEL_BUILD/native-asan/native_tests"
win_tests="$VARNEL_BUILD/testbin/win_tests.exe"
for program in "$native" "$native_asan" "$win_tests"; do
  if [ ! -f "$program" ]; then
    echo "run_tests: FAILED: test program $program is missing (make build)"
    exit 1
  fi
done

# A lock: two runs of this checkout may build the template at once.
flock build/.wine-template.lock bash scripts/wine_template.sh build/wine-template

# Each run has a scratch folder of its own, kept after a failure for a look
# and removed after a pass; those of runs no longer alive are removed here.
for old in "$VARNEL_BUILD"/tmp/run.*; do
  [ -d "$old" ] || continue
  pid=${old##*.}
  if ! kill -0 "$pid" 2>/dev/null; then rm -rf "$old"; fi
done
run="$VARNEL_BUILD/tmp/run.$$"
mkdir -p "$run"

# The Windows-side test list is read once here, so that the parallel workers
# need not start Wine to collect it. Wine's chatter goes to files of the run,
# shown only when the listing fails (Wine says why it could not start a
# program on its standard output).
list="$VARNEL_BUILD/testbin/win_tests.list"
bash scripts/with_prefix.sh "$run/list-prefix" wine "$win_tests" --gtest_list_tests \
  > "$run/win_tests.list" 2> "$run/win_tests.list.err"
list_rc=$?
rm -rf "$run/list-prefix"
if [ "$list_rc" -ne 0 ]; then
  rm -f "$list"
  echo "run_tests: FAILED: Wine could not list the Windows-side tests of $win_tests (exit $list_rc); its last words:"
  cat "$run/win_tests.list" "$run/win_tests.list.err" | tr -d '\r' | grep -v '^[[:space:]]*$' |
    tail -n 15 | sed 's/^/  /'
  echo "run_tests: files of this run kept in $run"
  exit 1
fi
if ! /usr/bin/python3 tests/py/gtest_lists.py "$win_tests" "$run/win_tests.list"; then
  rm -f "$list"
  echo "run_tests: files of this run kept in $run"
  exit 1
fi
# Replaced whole: another run of this checkout may be reading it.
cp "$run/win_tests.list" "$list.$$" && mv -f "$list.$$" "$list"

# Most Wine tests wait on timers, servers and lock directories rather than
# the CPU, so run more of them than there are cores.
workers=$(( $(nproc) * 2 ))
if [ "$workers" -lt 12 ]; then workers=12; fi
workers=${TEST_WORKERS:-$workers}
# The 32-client load tests are left out unless asked for (-m load, as
# make test-load does: a later -m wins).
/usr/bin/python3 -m pytest tests/py -q -n "$workers" -p no:cacheprovider --basetemp="$run/pytest" \
  -m "not load" "$@"
rc=$?
if [ "$rc" -eq 5 ]; then
  echo "run_tests: FAILED: pytest selected no test (exit 5): a -k or -m that matches nothing selects none"
fi
if [ "$rc" -eq 0 ]; then
  rm -rf "$run"
else
  echo "run_tests: files of this run kept in $run"
fi
exit $rc

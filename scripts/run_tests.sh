#!/usr/bin/env bash
# Runs every test: native unit tests (plain and sanitized), Windows-side
# in-process tests and end-to-end tests under Wine, in parallel; one summary.
set -uo pipefail
cd "$(dirname "$0")/.."
export VARNEL_BUILD=${VARNEL_BUILD:-$PWD/build}
mkdir -p build
# A lock: several checkouts' test runs may build the template at once.
flock build/.wine-template.lock bash scripts/wine_template.sh build/wine-template

# The Windows-side test list is read once here, so that the parallel workers
# need not start Wine to collect it.
tmp=$(mktemp -d)
bash scripts/with_prefix.sh "$tmp/prefix" wine "$VARNEL_BUILD/testbin/win_tests.exe" --gtest_list_tests \
  > "$VARNEL_BUILD/testbin/win_tests.list" 2>/dev/null
rm -rf "$tmp"

# Most Wine tests wait on timers, servers and lock directories rather than
# the CPU, so run more of them than there are cores.
workers=${TEST_WORKERS:-$(( $(nproc) * 2 ))}
if [ "$workers" -lt 12 ]; then workers=12; fi
/usr/bin/python3 -m pytest tests/py -q -n "$workers" -p no:cacheprovider "$@"
rc=$?
exit $rc

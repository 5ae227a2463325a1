#!/usr/bin/env bash
# Runs a command in a fresh clone of the Wine template: with_prefix.sh DIR CMD...
set -euo pipefail
dir=$1; shift
. scripts/tmpdir.sh
/usr/bin/python3 - "$dir" <<'PY'
import sys
sys.path.insert(0, "tests/py")
import harness
harness.WinePrefix(sys.argv[1])
PY
export WINEPREFIX=$(cd "$dir" && pwd) WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY
set +e
"$@"
rc=$?
wineserver -k >/dev/null 2>&1
wineserver -w >/dev/null 2>&1
remove_wine_server_folder "$WINEPREFIX"
exit $rc

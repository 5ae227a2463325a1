#!/usr/bin/env bash
# The main job, end to end: a built-in FTP server on a loopback address of its
# own, port 21, the program run unattended under Wine on the sample job files,
# then what it did.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/demo_prefix.sh

winpath() { echo "Z:$(readlink -f "$1" | sed 's#/#\\#g')"; }

# The built-in FTP server, stopped whatever happens below.
trap 'kill ${FTPD:-} 2>/dev/null || true; WINEPREFIX=$PREFIX wineserver -k 2>/dev/null || true' EXIT
start_demo_server "$DEMO/ftpd.log"

# The calling program's side: settings, user information, the list file.
printf '[VARNEL]\r\nHost=%s\r\nUser=demo\r\nPassword=demo\r\nLog=1\r\nDebug=1\r\nQueue=1\r\nFtpLock=1\r\nFtpPassive=1\r\n' "$DEMO_HOST" > "$WIN/jobcomm.ini"
printf '[Info]\r\nUserName=Demo User\r\nCompany=Harbour Print Works\r\n' > "$WIN/job.ini"
LIST=$DEMO/job1017.lst
{ printf '%s\r\n' "$(winpath demo/jobfiles/cover.txt)"; printf '%s\r\n' "$(winpath demo/jobfiles/artwork.dat)"; } > "$LIST"
rm -f "$PROG/varnel.log"

ARGS=(-S "$(winpath demo/jobfiles/order-1017.txt)" "$(winpath "$LIST")")
echo "== varnel.exe ${ARGS[*]}"
set +e
WINEPREFIX=$PREFIX WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" DISPLAY= \
  timeout 300 wine "$PROG/varnel.exe" "${ARGS[@]}"
rc=$?
set -e
echo "== exit code: $rc (1 means every transfer succeeded)"
echo "== varnel.log"
tr -d '\r' < "$PROG/varnel.log" 2>/dev/null || echo "(no log)"
echo "== server tree"
(cd "$FTPROOT" && find . -mindepth 1 | sort | sed 's#^\./##')
if [ -f "$FTPROOT/latest.num" ]; then echo "== latest.num: $(cat "$FTPROOT/latest.num")"; fi

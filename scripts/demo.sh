#!/usr/bin/env bash
# The main job, end to end: a built-in FTP server on 127.0.0.1:21, the program
# run unattended under Wine on the sample job files, then what it did.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/demo_prefix.sh

winpath() { echo "Z:$(readlink -f "$1" | sed 's#/#\\#g')"; }

# The calling program's side: settings, user information, the list file.
printf '[VARNEL]\r\nHost=127.0.0.1\r\nUser=demo\r\nPassword=demo\r\nLog=1\r\nDebug=1\r\nQueue=1\r\nFtpLock=1\r\nFtpPassive=1\r\n' > "$WIN/jobcomm.ini"
printf '[Info]\r\nUserName=Demo User\r\nCompany=Harbour Print Works\r\n' > "$WIN/job.ini"
LIST=$DEMO/job1017.lst
{ printf '%s\r\n' "$(winpath demo/jobfiles/cover.txt)"; printf '%s\r\n' "$(winpath demo/jobfiles/artwork.dat)"; } > "$LIST"
rm -f "$PROG/varnel.log"

# The built-in FTP server, stopped whatever happens below.
/usr/bin/python3 scripts/demo_ftpd.py "$FTPROOT" "$DEMO/ftpd.log" &
FTPD=$!
trap 'kill $FTPD 2>/dev/null || true; WINEPREFIX=$PREFIX wineserver -k 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  if grep -q READY "$DEMO/ftpd.log" 2>/dev/null; then break; fi
  sleep 0.1
done

ARGS=(-S "$(winpath demo/jobfiles/order-1017.txt)" "$(winpath "$LIST")")
echo "== varnel.exe ${ARGS[*]}"
set +e
WINEPREFIX=$PREFIX WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY= \
  timeout 300 wine "$PROG/varnel.exe" "${ARGS[@]}"
rc=$?
set -e
echo "== exit code: $rc (1 means every transfer succeeded)"
echo "== varnel.log"
tr -d '\r' < "$PROG/varnel.log" 2>/dev/null || echo "(no log)"
echo "== server tree"
(cd "$FTPROOT" && find . -mindepth 1 | sort | sed 's#^\./##')
if [ -f "$FTPROOT/latest.num" ]; then echo "== latest.num: $(cat "$FTPROOT/latest.num")"; fi

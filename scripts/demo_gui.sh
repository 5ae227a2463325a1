#!/usr/bin/env bash
# The program in a window, against the demo's built-in FTP server on a
# loopback address of its own (account demo/demo), for trying the menu. Uses
# $DISPLAY, or a private Xvfb when there is none (then: how to look at it).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/demo_prefix.sh

printf '[Info]\r\nUserName=Demo User\r\nCompany=Harbour Print Works\r\n' > "$WIN/job.ini"
# Caption buttons are drawn with Marlett.
cp -n /usr/share/wine/fonts/marlett.ttf "$WIN/Fonts/" 2>/dev/null || true
mkdir -p "$PREFIX/drive_c/Jobs"
cp demo/jobfiles/* "$PREFIX/drive_c/Jobs/"

export WINEPREFIX=$PREFIX WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

XVFB=""
FTPD=""
cleanup() {
  trap - EXIT
  [ -n "$FTPD" ] && kill "$FTPD" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  # The demo prefix is headless for `make demo`: give it back its null driver.
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
  [ -n "$XVFB" ] && kill $XVFB 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -z "${DISPLAY:-}" ]; then
  # Xvfb picks a free display number itself and writes it out when ready.
  rm -f "$DEMO/xvfb.display"
  Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$DEMO/xvfb.display" >/dev/null 2>&1 &
  XVFB=$!
  for _ in $(seq 300); do [ -s "$DEMO/xvfb.display" ] && break; sleep 0.1; done
  n=$(head -n1 "$DEMO/xvfb.display" 2>/dev/null || true)
  [ -n "$n" ] || { echo "demo-gui: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$n
fi

start_demo_server "$DEMO/ftpd-gui.log"
printf '[VARNEL]\r\nHost=%s\r\nUser=demo\r\nPassword=demo\r\nLog=1\r\nQueue=1\r\nFtpLock=1\r\nFtpPassive=1\r\n' "$DEMO_HOST" > "$WIN/jobcomm.ini"

# This run draws on the display.
wineserver -k 2>/dev/null || true
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null 2>&1

echo "== Varnel FTP on display $DISPLAY, server $DEMO_HOST (demo/demo), job files in C:\\Jobs"
echo "   Try File > Connect, File > Send a file... (C:\\Jobs\\order-1017.txt), Options > Settings..."
if [ -n "$XVFB" ]; then
  echo "   No display was set: the window is on a private Xvfb ($DISPLAY). To look at it:"
  echo "     DISPLAY=$DISPLAY import -window root varnel-demo.png"
  echo "   (or view it with a VNC server such as x11vnc -display $DISPLAY)."
fi
echo "   Close the window (File > Exit) or press Ctrl+C to end."
set +e
wine explorer /desktop=varnel,1024x768 "$PROG/varnel.exe"
wineserver -w
echo "== server tree"
(cd "$FTPROOT" && find . -mindepth 1 | sort | sed 's#^\./##')

#!/usr/bin/env bash
# Builds the Wine prefix template that every test clones: 32-bit, null
# graphics driver (headless), and no debugger on a crash.
set -euo pipefail
TEMPLATE=${1:-build/wine-template}
if [ -f "$TEMPLATE/.ready" ]; then exit 0; fi
. scripts/tmpdir.sh
rm -rf "$TEMPLATE"
mkdir -p "$(dirname "$TEMPLATE")"
export WINEPREFIX="$(cd "$(dirname "$TEMPLATE")" && pwd)/$(basename "$TEMPLATE")"
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f >/dev/null 2>&1
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /d 1 /f >/dev/null 2>&1
wineserver -w
remove_wine_server_folder "$WINEPREFIX"
touch "$TEMPLATE/.ready"

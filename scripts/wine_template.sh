#!/usr/bin/env bash
# Builds the Wine prefix template that every test clones: 32-bit, null
# graphics driver (headless), no debugger on a crash, and the user's folders
# inside the prefix.
set -euo pipefail
TEMPLATE=${1:-build/wine-template}
# Raised when the template's making changes, so that older ones are remade.
LAYOUT=2
if [ "$(cat "$TEMPLATE/.ready" 2>/dev/null)" = "$LAYOUT" ]; then exit 0; fi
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
# Wine links the user's Desktop, Documents and the like to the home folder:
# folders of the prefix's own instead, so that a program saving or listing
# there stays in the checkout.
for link in "$WINEPREFIX"/drive_c/users/*/*; do
  if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
done
echo "$LAYOUT" > "$TEMPLATE/.ready"

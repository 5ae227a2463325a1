#!/usr/bin/env bash
# Takes the user guide's screenshots of the real program under a private Xvfb:
#   scripts/screenshots.sh [OUTDIR] [main|status|settings|about|dialup ...]
# Default OUTDIR: docs/images. Needs the build ($VARNEL_BUILD, default build/)
# with its test tools (the window driver and the simulated dial-up service).
set -euo pipefail
cd "$(dirname "$0")/.."
export VARNEL_BUILD=${VARNEL_BUILD:-$PWD/build}
for f in bin/varnel.exe bin/langftp.dll testbin/driver.exe testbin/rasapi32.dll; do
  [ -f "$VARNEL_BUILD/$f" ] || { echo "screenshots: $VARNEL_BUILD/$f missing; build first" >&2; exit 1; }
done
mkdir -p build
. scripts/tmpdir.sh
# The test template is what the prefixes' layout comes from; the screen
# template beside it is made by the Python side.
flock build/.wine-template.lock bash scripts/wine_template.sh build/wine-template
exec flock build/.wine-template-gui.lock /usr/bin/python3 scripts/screenshots.py "$@"

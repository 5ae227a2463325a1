#!/usr/bin/env bash
# Builds the Windows distribution from a finished build:
#   scripts/dist.sh [OUTDIR]        (default: dist/)
# The program is taken from $VARNEL_BUILD/bin (default: build/bin).
# OUTDIR receives varnel-VERSION.zip and varnel-VERSION-setup.exe (NSIS).
# The simulated dial-up service of the tests is never packed.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${VARNEL_BUILD:-$ROOT/build}
BIN=$BUILD/bin
OUT=${1:-$ROOT/dist}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)

VERSION=$(sed -n 's/.*VALUE "ProductVersion", *"\([0-9.]*\)".*/\1/p' resources/varnel.rc | head -n1)
[ -n "$VERSION" ] || { echo "dist: no version in resources/varnel.rc" >&2; exit 1; }
for f in "$BIN/varnel.exe" "$BIN/langftp.dll"; do
  [ -f "$f" ] || { echo "dist: $f missing; build first (make build-win)" >&2; exit 1; }
done
command -v makensis >/dev/null || { echo "dist: makensis missing (apt-get install nsis)" >&2; exit 1; }
command -v zip >/dev/null || { echo "dist: zip missing (apt-get install zip)" >&2; exit 1; }

NAME=varnel-$VERSION
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
STAGE=$WORK/$NAME
mkdir -p "$STAGE/images"

cp "$BIN/varnel.exe" "$BIN/langftp.dll" "$STAGE/"
# Text files in Windows line ends, so that every editor there shows them.
crlf() { sed 's/\r$//; s/$/\r/' "$1" > "$2"; }
crlf README.md "$STAGE/README.md"
crlf LICENSE "$STAGE/LICENSE.txt"
crlf docs/USER_GUIDE.md "$STAGE/USER_GUIDE.md"
cp docs/images/*.png "$STAGE/images/" 2>/dev/null || true
cp resources/varnel.ico "$WORK/varnel.ico"

# Zip: one folder with the program and its papers.
rm -f "$OUT/$NAME.zip"
(cd "$WORK" && zip -q -X -r "$OUT/$NAME.zip" "$NAME")

# Installer.
cp "$WORK/varnel.ico" "$STAGE/varnel.ico"
makensis -V2 -DVERSION="$VERSION" -DSTAGE="$STAGE" -DOUTFILE="$OUT/$NAME-setup.exe" \
  installer/varnel.nsi
rm -f "$STAGE/varnel.ico"

echo "dist: $OUT/$NAME.zip"
echo "dist: $OUT/$NAME-setup.exe"

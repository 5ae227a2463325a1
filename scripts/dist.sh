#!/usr/bin/env bash
# Builds the Windows distribution from a finished build:
#   scripts/dist.sh [OUTDIR]        (default: dist/)
# The program is taken from $VARNEL_BUILD/bin (default: build/bin).
# OUTDIR receives varnel-VERSION.zip and varnel-VERSION-setup.exe (NSIS),
# both with the program, a README for users, the licence and the user guide
# as HTML with its screenshots (from docs/USER_GUIDE.md, by python3-markdown).
# The simulated dial-up service of the tests is never packed.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${VARNEL_BUILD:-$ROOT/build}
BIN=$BUILD/bin
OUT=${1:-$ROOT/dist}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
# Staging goes to the build folder's temporary folder, like every script's.
. scripts/tmpdir.sh

VERSION=$(sed -n 's/.*VALUE "ProductVersion", *"\([0-9.]*\)".*/\1/p' resources/varnel.rc | head -n1)
[ -n "$VERSION" ] || { echo "dist: no version in resources/varnel.rc" >&2; exit 1; }
for f in "$BIN/varnel.exe" "$BIN/langftp.dll"; do
  [ -f "$f" ] || { echo "dist: $f missing; build first (make build-win)" >&2; exit 1; }
done
command -v makensis >/dev/null || { echo "dist: makensis missing (apt-get install nsis)" >&2; exit 1; }
command -v zip >/dev/null || { echo "dist: zip missing (apt-get install zip)" >&2; exit 1; }
/usr/bin/python3 -c 'import markdown' 2>/dev/null ||
  { echo "dist: Python's markdown missing (apt-get install python3-markdown)" >&2; exit 1; }

NAME=varnel-$VERSION
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
STAGE=$WORK/$NAME
mkdir -p "$STAGE/images"

cp "$BIN/varnel.exe" "$BIN/langftp.dll" "$STAGE/"
# Text files in Windows line ends, so that every editor there shows them.
# The README is the one for users, not the developers' one of the checkout.
crlf() { sed 's/\r$//; s/$/\r/' "$1" > "$2"; }
crlf docs/README-USERS.md "$STAGE/README.txt"
crlf LICENSE "$STAGE/LICENSE.txt"
cp docs/images/*.png "$STAGE/images/"

# The user guide as one HTML page beside its screenshots; the headings get
# the same anchors as the guide's own links use.
/usr/bin/python3 - docs/USER_GUIDE.md "$STAGE/USER_GUIDE.html" <<'PY'
import html
import sys

import markdown

source, target = sys.argv[1], sys.argv[2]
with open(source, encoding="utf-8") as f:
    text = f.read()
body = markdown.markdown(text, extensions=["tables", "fenced_code", "toc"], output_format="html")
title = text.splitlines()[0].lstrip("# ").strip()
page = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>%s</title>
<style>
body { font-family: Segoe UI, Tahoma, sans-serif; max-width: 52em; margin: 1em auto; padding: 0 1em; line-height: 1.45; }
table { border-collapse: collapse; margin: 0.5em 0; }
th, td { border: 1px solid #bbb; padding: 0.25em 0.5em; text-align: left; vertical-align: top; }
pre { background: #f4f4f4; padding: 0.5em; overflow-x: auto; }
code { font-family: Consolas, monospace; }
img { max-width: 100%%; border: 1px solid #ddd; }
blockquote { border-left: 3px solid #ccc; margin-left: 0; padding-left: 1em; }
</style>
</head>
<body>
%s
</body>
</html>
""" % (html.escape(title), body)
with open(target, "w", encoding="utf-8", newline="\r\n") as f:
    f.write(page)
PY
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

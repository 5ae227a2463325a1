# Sourced by the demo scripts: the demo's folders, its own Wine prefix (cloned
# once from the template) and the freshly built program copied into it.
ROOT=$PWD
DEMO=$ROOT/build/demo
PREFIX=$DEMO/prefix
FTPROOT=$DEMO/ftproot
PROG=$DEMO/program
WIN=$PREFIX/drive_c/windows
mkdir -p "$DEMO" "$FTPROOT" "$PROG"

flock build/.wine-template.lock bash scripts/wine_template.sh build/wine-template
if [ ! -f "$PREFIX/.cloned" ]; then
  rm -rf "$PREFIX"
  /usr/bin/python3 -c "import sys; sys.path.insert(0,'tests/py'); import harness; harness.WinePrefix('$PREFIX')"
  touch "$PREFIX/.cloned"
fi
BIN=${VARNEL_BUILD:-$ROOT/build}/bin
cp "$BIN/varnel.exe" "$BIN/langftp.dll" "$PROG/"

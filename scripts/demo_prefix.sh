# Sourced by the demo scripts: the demo's folders, its own Wine prefix (cloned
# once from the template) and the freshly built program copied into it.
ROOT=$PWD
DEMO=$ROOT/build/demo
PREFIX=$DEMO/prefix
FTPROOT=$DEMO/ftproot
PROG=$DEMO/program
WIN=$PREFIX/drive_c/windows
mkdir -p "$DEMO" "$FTPROOT" "$PROG"
. scripts/tmpdir.sh

flock build/.wine-template.lock bash scripts/wine_template.sh build/wine-template
if [ ! -f "$PREFIX/.cloned" ]; then
  rm -rf "$PREFIX"
  /usr/bin/python3 -c "import sys; sys.path.insert(0,'tests/py'); import harness; harness.WinePrefix('$PREFIX')"
  touch "$PREFIX/.cloned"
fi
BIN=${VARNEL_BUILD:-$ROOT/build}/bin
cp "$BIN/varnel.exe" "$BIN/langftp.dll" "$PROG/"

# start_demo_server LOG: starts the demo's FTP server (scripts/demo_ftpd.py)
# and checks that it came up on an address of its own: its log names the
# address and a token, and the server answering there greets with that
# token. Sets FTPD (its PID) and DEMO_HOST; stops the demo when it failed.
start_demo_server() {
  local log=$1 line token greeting
  rm -f "$log"
  /usr/bin/python3 scripts/demo_ftpd.py "$FTPROOT" "$log" &
  FTPD=$!
  DEMO_HOST=""
  for _ in $(seq 200); do
    line=$(grep -m1 -o 'READY [0-9.]* [0-9a-f]*' "$log" 2>/dev/null || true)
    if [ -n "$line" ] || ! kill -0 "$FTPD" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ -n "$line" ]; then
    DEMO_HOST=$(echo "$line" | cut -d' ' -f2)
    token=$(echo "$line" | cut -d' ' -f3)
    greeting=$(timeout 10 bash -c 'exec 3<>/dev/tcp/$0/21 && IFS= read -r -t 5 l <&3 && printf "%s" "${l%$'"'"'\r'"'"'}"' "$DEMO_HOST" 2>/dev/null || true)
    if [[ "$greeting" == "220 demo server $token ready."* ]]; then
      echo "== demo FTP server on $DEMO_HOST:21 (its own address; account demo/demo)"
      return 0
    fi
    echo "demo: the server answering on $DEMO_HOST:21 is not the demo's own (greeting: ${greeting:-none})" >&2
  else
    echo "demo: the demo's FTP server did not come up on an address of its own; its log:" >&2
    cat "$log" >&2 2>/dev/null || true
  fi
  kill "$FTPD" 2>/dev/null || true
  exit 1
}

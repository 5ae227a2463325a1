#!/usr/bin/env bash
# Transfer benchmark: 64 MiB up and down through the client's block loops and
# through a raw WinINet loop, against a local FTP server; peak memory of the
# client for 1 MiB and 64 MiB; then the whole program against curl and lftp
# (bench/peers.py: big file, list of small files, concurrent clients, peak
# memory); the cancel latency on a slow line (bench/cancel_latency.py).
# Writes bench/RESULTS.md.
#   bash bench/run_bench.sh            (BUILD=<folder>, MIB=64, ROUNDS=3, PEERS=1, CANCEL=1,
#                                       and peers.py's LIST_FILES, CLIENTS, MEM_LONG, PARTS...)
# The whole run takes about a quarter of an hour, four minutes of it the
# 10,000-file list; MEM_LONG=1000 ROUNDS=1 makes it a few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
BUILD=$(cd "$BUILD" && pwd)
# Every program started here (Wine's server, the compilers) gets the build
# folder's temporary folder, never the machine's.
export VARNEL_BUILD="$BUILD"
. scripts/tmpdir.sh
MIB=${MIB:-64}
ROUNDS=${ROUNDS:-3}
EXE="$BUILD/testbin/varnel_bench.exe"
[ -f "$EXE" ] || { echo "missing $EXE: build first (make build BUILD=...)" >&2; exit 1; }

mkdir -p build
flock build/.wine-template.lock bash scripts/wine_template.sh build/wine-template

# Scratch stays in the build folder.
mkdir -p "$BUILD/tmp"
work=$(mktemp -d "$BUILD/tmp/bench.XXXXXX")
server_pid=
cleanup() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# The test server on an address of its own (every 127.x is loopback), port 21.
mkdir -p "$work/root" "$work/files"
host=
for attempt in 1 2 3 4 5 6 7 8 9 10; do
    host="127.250.$(( (RANDOM % 250) + 1 )).$(( (RANDOM % 250) + 1 ))"
    cat > "$work/server.json" <<EOF
{"host": "$host", "root": "$work/root", "log": "$work/server.log", "faults": "$work/faults.json",
 "users": {"tester": {"password": "secret", "home": ".", "perm": "elradfmwMT"}}}
EOF
    echo '{}' > "$work/faults.json"
    coproc SERVER { exec /usr/bin/python3 tests/py/ftpserver.py "$work/server.json"; }
    server_pid=$SERVER_PID
    read -r line <&"${SERVER[0]}" || line=
    [ "$line" = READY ] && break
    wait "$server_pid" 2>/dev/null || true
    server_pid=
done
[ -n "$server_pid" ] || { echo "FTP server did not start" >&2; exit 1; }

winwork="Z:$(echo "$work/files" | tr / '\\')"
run() { bash scripts/with_prefix.sh "$work/prefix" "$@"; }

echo "server $host, $MIB MiB, $ROUNDS rounds"
speed=$(run wine "$EXE" speed "$host" "$winwork" "$MIB" "$ROUNDS" | tr -d '\r')
echo "$speed"
rm -rf "$work/prefix"
mem1=$(run wine "$EXE" memory "$host" "$winwork" 1 | tr -d '\r')
rm -rf "$work/prefix"
memN=$(run wine "$EXE" memory "$host" "$winwork" "$MIB" | tr -d '\r')
echo "memory 1 MiB: $(echo "$mem1" | awk '$1=="peak_kib"{print $2}') KiB, $MIB MiB: $(echo "$memN" | awk '$1=="peak_kib"{print $2}') KiB"

# The whole program side by side with curl and lftp (bench/peers.py), in the
# same run; it repeats the raw and client loops round by round next to the
# whole program and curl, so their ratios share rounds. PEERS=0 skips it.
PEERS=${PEERS:-1}
if [ "$PEERS" != 0 ]; then
    echo "peers: whole program vs curl and lftp (PARTS=${PARTS:-big list conc mem})"
    VARNEL_BUILD="$BUILD" MIB=$MIB ROUNDS=$ROUNDS /usr/bin/python3 bench/peers.py "$work/peers.md"
fi

# Cancel latency on a 200 KB/s line (bench/cancel_latency.py). CANCEL=0 skips it.
if [ "${CANCEL:-1}" != 0 ]; then
    VARNEL_BUILD="$BUILD" /usr/bin/python3 bench/cancel_latency.py "$ROUNDS" "$work/cancel.md"
fi

val() { echo "$1" | awk -v k="$2" '$1==k{print $2}'; }
{
    echo "# Transfer benchmark"
    echo
    echo "Command: \`make bench BUILD=$(basename "$BUILD")\` (bench/run_bench.sh, MIB=$MIB, ROUNDS=$ROUNDS)."
    echo "Run: $(date -u '+%Y-%m-%d %H:%M UTC'), $(wine --version), pyftpdlib on $host port 21 (loopback),"
    echo "one Wine prefix cloned from the template, 1024-byte blocks, active mode, best of $ROUNDS rounds."
    echo
    echo "The raw loop is ReadFile/InternetWriteFile (upload) or InternetReadFile/WriteFile"
    echo "(download) of 1024 bytes with one PeekMessageA per block; the client is"
    echo "PutWithProgress/GetWithProgress with its progress refresh, cancel test and"
    echo "PumpMessages after every block. Both use the same connection and files."
    echo
    echo "| direction | raw loop MB/s | client MB/s | client / raw |"
    echo "|---|---|---|---|"
    echo "| upload $MIB MiB | $(val "$speed" raw_up) | $(val "$speed" client_up) | $(val "$speed" ratio_up) |"
    echo "| download $MIB MiB | $(val "$speed" raw_down) | $(val "$speed" client_down) | $(val "$speed" ratio_down) |"
    echo
    echo "Rounds:"
    echo
    echo '```'
    echo "$speed" | grep '^round'
    echo '```'
    echo
    echo "Peak working set of the client process (GetProcessMemoryInfo, PeakWorkingSetSize;"
    echo "one upload and one download of the file, Wine's own runtime included):"
    echo
    echo "| file | peak KiB |"
    echo "|---|---|"
    echo "| 1 MiB | $(val "$mem1" peak_kib) |"
    echo "| $MIB MiB | $(val "$memN" peak_kib) |"
} > bench/RESULTS.md.new
if [ -f bench/NOTES.md ]; then { echo; cat bench/NOTES.md; } >> bench/RESULTS.md.new; fi
if [ "$PEERS" != 0 ] && [ -s "$work/peers.md" ]; then
    {
        echo
        echo "# Side by side with curl and lftp"
        echo
        echo "Same command, same run (bench/peers.py, LIST_FILES=${LIST_FILES:-200}, LIST_KIB=${LIST_KIB:-10},"
        echo "CLIENTS=${CLIENTS:-32}, MEM_SHORT=${MEM_SHORT:-10}, MEM_LONG=${MEM_LONG:-10000}); its own pyftpdlib server on"
        echo "another loopback address, $(curl --version | head -1 | cut -d' ' -f1-2), $(lftp --version | head -1 | tr -d '|' | tr -s ' ' | cut -d' ' -f1,3)."
        echo
        cat "$work/peers.md"
        if [ -f bench/PEERS_NOTES.md ]; then cat bench/PEERS_NOTES.md; fi
    } >> bench/RESULTS.md.new
fi
if [ -s "$work/cancel.md" ]; then { echo; cat "$work/cancel.md"; } >> bench/RESULTS.md.new; fi
mv bench/RESULTS.md.new bench/RESULTS.md
echo "written bench/RESULTS.md"

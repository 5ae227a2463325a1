#!/usr/bin/env bash
# The data-path benchmark, every figure from one run, written to
# bench/RESULTS.md with the goals at the top:
#   loops   the client's block loops against a raw WinINet loop at 1, 16, 64,
#           256 and 1024 KiB blocks, MIB MiB up and down (varnel_bench.exe),
#           and the client's working set for 1 MiB and MIB MiB;
#   peers   the whole program against curl (its own "Sent"/"Received" time),
#           a list of small files against lftp, curl and the raw loop,
#           concurrent clients, peak memory (bench/peers.py);
#   slow    slow lines: rate limit plus round-trip delay, success, time and
#           Cancel latency (bench/slow_line.py, bench/delay_line.sh);
#   sim     bench/sim/run_sim.sh, when it exists.
# (Apart from these: bench/reconnect_bench.py, a long send cut every 20 MB.)
#   bash bench/run_bench.sh   (BUILD=<folder>, MIB=64, ROUNDS=3, BLOCKS=1,16,64,256,1024,
#                              LOOP_ROUNDS=11 (the loops' rounds; their blocks
#                              under 64 KiB run in the first ROUNDS only),
#                              LOOPS=1 PEERS=1 SLOW=1 SIM=1 to leave parts out with 0,
#                              OUT=bench/RESULTS.md for the report, e.g. elsewhere
#                              for a run of some parts only,
#                              and peers.py's and slow_line.py's own settings)
# A whole run takes about half an hour on a quiet machine, half of it the
# slow lines (their transfers take size / rate, and every row runs four
# times: whole, and cancelled at 10, 50 and 99 %).
#   bash bench/run_bench.sh notes   puts the current bench/NOTES.md and
#                              bench/BEFORE.md under the figures of the
#                              last run in OUT, measuring nothing
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=${OUT:-bench/RESULTS.md}

# The report is the run's figures, then the notes and the before figures.
append_notes() {
    if [ -f bench/NOTES.md ]; then cat bench/NOTES.md; echo; fi
    if [ -f bench/BEFORE.md ]; then cat bench/BEFORE.md; fi
}
if [ "${1:-}" = notes ]; then
    head=$(head -1 bench/NOTES.md)
    n=$(grep -n -x -F -m1 -- "$head" "$OUT" | cut -d: -f1)
    [ -n "$n" ] || { echo "$OUT has no notes to replace" >&2; exit 1; }
    { head -n $(( n - 1 )) "$OUT"; append_notes; } > "$OUT.new"
    mv "$OUT.new" "$OUT"
    echo "notes of $OUT replaced"
    exit 0
fi
BUILD=${BUILD:-build}
BUILD=$(cd "$BUILD" && pwd)
# Every program started here (Wine's server, the compilers) gets the build
# folder's temporary folder, never the machine's.
export VARNEL_BUILD="$BUILD"
. scripts/tmpdir.sh
# The commit measured: the tree may move on while the bench runs.
commit=$(git rev-parse --short HEAD)
started=$(date -u '+%Y-%m-%d %H:%M')
MIB=${MIB:-64}
ROUNDS=${ROUNDS:-3}
LOOP_ROUNDS=${LOOP_ROUNDS:-11}
[ "$LOOP_ROUNDS" -ge "$ROUNDS" ] || LOOP_ROUNDS=$ROUNDS
BLOCKS=${BLOCKS:-1,16,64,256,1024}
EXE="$BUILD/testbin/varnel_bench.exe"
[ -f "$EXE" ] || { echo "missing $EXE: build first (make build BUILD=...)" >&2; exit 1; }

mkdir -p build
flock build/.wine-template.lock bash scripts/wine_template.sh build/wine-template

# Scratch stays in the build folder.
mkdir -p "$BUILD/tmp"
work=$(mktemp -d "$BUILD/tmp/bench.XXXXXX")
server_pid=
sampler_pid=
cleanup() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
    if [ -n "$sampler_pid" ]; then kill "$sampler_pid" 2>/dev/null || true; wait "$sampler_pid" 2>/dev/null || true; fi
    # The slow line's link, should its script have been stopped before it could.
    bash bench/delay_line.sh down "$work/line" || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
: > "$work/goals.txt"
: > "$work/parts.txt"
# What each part took, and the machine's load at every part's start and end
# and every half minute: the figures of a busy machine are read as such.
part_start=
load_sample() { echo "load $(cut -d' ' -f1 /proc/loadavg)" >> "$work/parts.txt"; }
begin_part() { part_start=$SECONDS; load_sample; }
end_part() { echo "part $1 $(( SECONDS - part_start ))" >> "$work/parts.txt"; load_sample; }
( while sleep 30; do load_sample; done ) &
sampler_pid=$!

# The simulator's own report, first, when it is there.
if [ "${SIM:-1}" != 0 ] && [ -f bench/sim/run_sim.sh ]; then
    echo "simulator: bench/sim/run_sim.sh"
    begin_part
    bash bench/sim/run_sim.sh "$work/sim.md" || echo "bench/sim/run_sim.sh failed" >&2
    end_part simulator
fi

val() { awk -v k="$2" '$1==k{print $2}' "$1"; }
verdict() { awk -v x="$1" -v op="$2" -v g="$3" 'BEGIN{ok = op == ">=" ? x >= g : x <= g; print ok ? "met" : "missed"}'; }

if [ "${LOOPS:-1}" != 0 ]; then
    begin_part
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

    echo "loops: server $host, $MIB MiB, $LOOP_ROUNDS rounds ($ROUNDS for blocks under 64 KiB), raw blocks $BLOCKS KiB"
    run wine "$EXE" speed "$host" "$winwork" "$MIB" "$LOOP_ROUNDS" "$BLOCKS" "$ROUNDS" | tr -d '\r' > "$work/speed.txt"
    cat "$work/speed.txt"
    rm -rf "$work/prefix"
    run wine "$EXE" memory "$host" "$winwork" 1 | tr -d '\r' > "$work/mem1.txt"
    rm -rf "$work/prefix"
    run wine "$EXE" memory "$host" "$winwork" "$MIB" | tr -d '\r' > "$work/memN.txt"
    rm -rf "$work/prefix"
    kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; server_pid=
    m1=$(val "$work/mem1.txt" peak_kib); mN=$(val "$work/memN.txt" peak_kib)
    echo "memory 1 MiB: $m1 KiB, $MIB MiB: $mN KiB"

    {
        echo "## The client's block loops against the raw WinINet loop"
        echo
        echo "varnel_bench.exe: $MIB MiB up and down on one connection to pyftpdlib on $host port 21"
        echo "(loopback), active mode, best and median of $(val "$work/speed.txt" rounds) rounds (blocks under 64 KiB: the first"
        echo "$(val "$work/speed.txt" small_rounds); odd rounds run the client first), after one untimed upload and download; every"
        echo "timed transfer writes a new file. The raw loop is ReadFile/InternetWriteFile (upload) or"
        echo "InternetReadFile/WriteFile (download) with one PeekMessageA per block, at each block size; the"
        echo "client is PutWithProgress/GetWithProgress with its own block size, progress, cancel test and"
        echo "message pump. MB/s = 10^6 bytes per second."
        echo
        echo "| loop | upload MB/s, best | median | download MB/s, best | median |"
        echo "|---|---|---|---|---|"
        for k in ${BLOCKS//,/ }; do
            echo "| raw, $k KiB blocks | $(val "$work/speed.txt" "raw_up_$k") | $(val "$work/speed.txt" "raw_up_${k}_median") | $(val "$work/speed.txt" "raw_down_$k") | $(val "$work/speed.txt" "raw_down_${k}_median") |"
        done
        echo "| **client** | **$(val "$work/speed.txt" client_up)** | $(val "$work/speed.txt" client_up_median) | **$(val "$work/speed.txt" client_down)** | $(val "$work/speed.txt" client_down_median) |"
        echo "| client / raw at 1 KiB | $(val "$work/speed.txt" ratio_up) | | $(val "$work/speed.txt" ratio_down) | |"
        echo "| client / raw at its best size ($(val "$work/speed.txt" best_up_kib) KiB up, $(val "$work/speed.txt" best_down_kib) KiB down); median: of the rounds' own ratios | $(val "$work/speed.txt" ratio_up_best) | $(val "$work/speed.txt" ratio_up_median) | $(val "$work/speed.txt" ratio_down_best) | $(val "$work/speed.txt" ratio_down_median) |"
        echo
        echo "Rounds:"
        echo
        echo '```'
        grep '^round ' "$work/speed.txt"
        echo '```'
        echo
        echo "Peak working set of the client process (GetProcessMemoryInfo, PeakWorkingSetSize; one"
        echo "upload and one download of the file through the client's loops, Wine's runtime included):"
        echo
        echo "| file | peak KiB |"
        echo "|---|---|"
        echo "| 1 MiB | $m1 |"
        echo "| $MIB MiB | $mN |"
        echo
    } > "$work/loops.md"
    for d in up down; do
        r=$(val "$work/speed.txt" "ratio_${d}_best")
        echo "Client's ${d}load loop against the raw loop at its best block size (at least 0.9)|$r (median of rounds $(val "$work/speed.txt" "ratio_${d}_median"); 1 KiB: $(val "$work/speed.txt" "ratio_$d"))|$(verdict "$r" ">=" 0.9)" >> "$work/goals.txt"
    done
    flat=$(awk -v a="$mN" -v b="$m1" 'BEGIN{printf "%.3f", a / b}')
    echo "Client loops' working set, $MIB MiB against 1 MiB (flat: at most 1.10)|$flat ($mN / $m1 KiB)|$(verdict "$flat" "<=" 1.10)" >> "$work/goals.txt"
    end_part loops
fi

# The whole program against curl and lftp; the loop figures above go along.
if [ "${PEERS:-1}" != 0 ]; then
    echo "peers: whole program vs curl and lftp (PARTS=${PARTS:-big list conc mem})"
    begin_part
    MIB=$MIB ROUNDS=$ROUNDS /usr/bin/python3 bench/peers.py "$work/peers.md" "$work/speed.txt"
    cat "$work/peers.md.goals" >> "$work/goals.txt"
    end_part peers
fi

# Slow lines: rate limit and delay; the link's folder is known here too, so
# that it comes down even if the script is stopped.
if [ "${SLOW:-1}" != 0 ]; then
    echo "slow lines (SLOW_ROWS=${SLOW_ROWS:-1:100 8:100 8:1000 32:1000})"
    begin_part
    SLOW_LINE_DIR="$work/line" /usr/bin/python3 bench/slow_line.py "$work/slow.md"
    cat "$work/slow.md.goals" >> "$work/goals.txt"
    end_part "slow lines"
fi

{
    echo "# Data-path benchmark"
    echo
    echo "Command: \`make bench BUILD=$(basename "$BUILD")\` (bench/run_bench.sh, MIB=$MIB, ROUNDS=$ROUNDS, LOOP_ROUNDS=$LOOP_ROUNDS)."
    echo "Run: $started to $(date -u '+%H:%M UTC') ($(awk '$1=="part"{n=$NF; $1=""; $NF=""; sub(/^ +/, ""); sub(/ +$/, ""); printf "%s%s %s", sep, $0, n < 60 ? "under 1 min" : sprintf("%.0f min", n / 60); sep=", "}' "$work/parts.txt")),"
    cores=$(nproc)
    echo "load average (1 min, every half minute) $(sort -n -k2 "$work/parts.txt" | awk -v cores="$cores" '$1=="load"{v[++n]=$2+0} END{if(!n){print "not sampled"; exit} printf "median %.1f, highest %.1f", v[int((n+1)/2)], v[n]; if(v[n] > 2*cores) printf " (a heavily loaded machine: other work ran beside the bench)"}') on $cores cores,"
    echo "commit $commit, $(wine --version),"
    echo "$(curl --version | head -1 | cut -d' ' -f1-2), $(lftp --version | head -1 | tr -d '|' | tr -s ' ' | cut -d' ' -f1,3); every figure below is from this one run."
    echo
    echo "## Goals"
    echo
    echo "| goal | figure | |"
    echo "|---|---|---|"
    awk -F'|' '{printf "| %s | %s | **%s** |\n", $1, $2, $3}' "$work/goals.txt"
    echo
    for part in loops peers slow sim; do
        if [ -s "$work/$part.md" ]; then cat "$work/$part.md"; echo; fi
    done
    append_notes
} > "$work/RESULTS.md"
mv "$work/RESULTS.md" "$OUT"
echo "written $OUT"

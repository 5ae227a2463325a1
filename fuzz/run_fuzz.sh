#!/bin/bash
# Builds the fuzz targets with clang's libFuzzer, ASan and UBSan straight from
# the portable sources, then runs each one for a bounded time.
#   FUZZ_SECONDS   seconds per target (default 30; 0 only replays the corpus)
#   FUZZ_TARGETS   targets to run (default: all)
#   FUZZ_JOBS      parallel fuzzing workers per target (default 1)
#   BUILD          build directory root (default build); output in $BUILD/fuzz
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
OUT=${VARNEL_BUILD:-$ROOT/${BUILD:-build}}/fuzz
SECONDS_EACH=${FUZZ_SECONDS:-30}
JOBS=${FUZZ_JOBS:-1}
CXX=${FUZZ_CXX:-clang++}
ALL="cmdline transcript report_lines list_line counter error_text ftp_reply ftp_parsers proxy_answer"
TARGETS=${FUZZ_TARGETS:-$ALL}

if ! command -v "$CXX" >/dev/null; then
    echo "fuzz: $CXX not found (apt-get install clang)" >&2
    exit 2
fi

sources_of() {
    case "$1" in
        cmdline)      echo app/cmdline.cpp ;;
        transcript)   echo transcript/screen.cpp ;;
        report_lines) echo transcript/report_lines.cpp ;;
        list_line)    echo ftp/transfer_rules.cpp ;;
        counter)      echo ftp/job_number.cpp ftp/proxy.cpp ;;
        error_text)   echo ftp/inet_text.cpp ;;
        ftp_reply)    echo ftp/ftp_reply.cpp ;;
        ftp_parsers)  echo ftp/ftp_proto.cpp ftp/ftp_reply.cpp ;;
        proxy_answer) echo ftp/ftp_proto.cpp ftp/ftp_reply.cpp ;;
        *) return 1 ;;
    esac
}

max_len_of() {
    case "$1" in
        counter)      echo 200 ;;
        error_text)   echo 1300 ;;
        cmdline)      echo 1100 ;;
        list_line)    echo 2100 ;;
        ftp_parsers)  echo 1200 ;;
        ftp_reply)    echo 8192 ;;
        proxy_answer) echo 20000 ;;
        *)            echo 4096 ;;
    esac
}

FLAGS="-std=c++17 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=all -I$ROOT -I$ROOT/fuzz -Wall -Wextra"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

mkdir -p "$OUT"
failed=""
for t in $TARGETS; do
    src=$(sources_of "$t") || { echo "fuzz: unknown target $t" >&2; failed="$failed $t"; continue; }
    bin="$OUT/${t}_fuzz"
    echo "== $t: build"
    # shellcheck disable=SC2086
    if ! $CXX $FLAGS "fuzz/${t}_fuzz.cpp" $src -o "$bin"; then
        failed="$failed $t(build)"
        continue
    fi
    seeds="fuzz/corpus/$t"
    work="$OUT/corpus/$t"
    artifacts="$OUT/artifacts/$t/"
    mkdir -p "$seeds" "$work" "$artifacts"
    parallel=""
    [ "$JOBS" -gt 1 ] && parallel="-fork=$JOBS"
    echo "== $t: ${SECONDS_EACH}s"
    # New inputs go to the work corpus under the build tree; the seeds
    # (and kept regression inputs) in fuzz/corpus are only read.
    limit="-max_total_time=$SECONDS_EACH"
    [ "$SECONDS_EACH" -le 0 ] && limit="-runs=0"
    "$bin" "$work" "$seeds" $limit -max_len="$(max_len_of "$t")" \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 $parallel \
        -artifact_prefix="$artifacts" >"$OUT/$t.log" 2>&1
    rc=$?
    grep -E "DONE|^stat::number_of_executed_units|^stat::peak_rss_mb" "$OUT/$t.log" | tr '\n' ' '
    echo
    if [ $rc -ne 0 ]; then
        echo "!! $t: failed (exit $rc); log $OUT/$t.log, inputs in $artifacts"
        grep -E "ERROR|SUMMARY|check failed|runtime error" "$OUT/$t.log" | head -5
        failed="$failed $t"
    fi
done

if [ -n "$failed" ]; then
    echo "fuzz: FAILED:$failed"
    exit 1
fi
echo "fuzz: all targets clean ($SECONDS_EACH s each)"

#!/usr/bin/env bash
# The job counter and lock directory simulation: builds bench/sim with the
# program's own lock machine (ftp/lock_protocol.cpp) and writes its section,
# Markdown with an SVG plot (bench/sim/RESULTS.svg).
#   bash bench/sim/run_sim.sh OUT.md
# About a second of simulation; it writes only OUT, the plot and the
# simulator's build in the build folder.
set -euo pipefail
out=${1:?usage: run_sim.sh OUT.md}
out="$(cd "$(dirname "$out")" && pwd)/$(basename "$out")"
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
mkdir -p "$BUILD/sim"
exe="$BUILD/sim/run_sim"
g++ -std=c++17 -O2 -Wall -Wextra -Werror -I. bench/sim/run_sim.cpp bench/sim/lock_sim.cpp \
    ftp/lock_protocol.cpp ftp/job_number.cpp -o "$exe"
# The plot stays in the checkout, beside bench/sim/RESULTS.md, whatever OUT
# is; OUT links it as bench/RESULTS.md (which takes this section in) sees it,
# or from beside it when OUT is bench/sim/RESULTS.md.
plot=bench/sim/RESULTS.svg
case "$(dirname "$out")" in
    "$(pwd)/bench/sim") link=RESULTS.svg ;;
    *) link=sim/RESULTS.svg ;;
esac
"$exe" "$out" "$plot" "$link"
echo "wrote $out and $plot"

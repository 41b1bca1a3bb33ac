#!/usr/bin/env bash
# Host instructions per chip core cycle of the core model running a
# program (core_loop_bench: the ALU loop, and the load/store loop uncached
# and over a cacheable section). Two callgrind runs of each benchmark, one
# and five passes of 10,000 cycles; their difference divided by 40,000 is
# the figure. (The chip workloads of bench/chip/percycle.sh leave the core
# unclocked.)
#   bench/core/percycle.sh [build folder]
set -euo pipefail
command -v valgrind >/dev/null || { echo "percycle.sh needs valgrind (apt-get install valgrind)" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
bench="$build/bench/core_loop_bench"
[ -x "$bench" ] || { echo "no $bench (ninja -C $build core_loop_bench)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
instructions() {  # total instructions of the benchmark $1 run $2 times
    valgrind --tool=callgrind --callgrind-out-file="$work/cg" "$bench" \
        --benchmark_filter="^$1\$" --benchmark_min_time=0.000001 \
        --benchmark_repetitions="$2" >/dev/null 2>"$work/vg"
    sed -n 's/^summary: //p;s/^totals: //p' "$work/cg" | head -1
}
for b in BM_CoreLoop BM_CoreLoadStoreLoop/0 BM_CoreLoadStoreLoop/1; do
    one=$(instructions "$b" 1)
    five=$(instructions "$b" 5)
    echo "$b: $(( (five - one) / 40000 )) per core cycle"
done

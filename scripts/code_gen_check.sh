#!/usr/bin/env bash
# The kit checked against itself: for each seed the random test generator
# writes a test of microengine 0, our assembler and linker build it, and
# chipsim runs it with the per-cycle compares (examples/code_gen/run_test.cmd).
# With "amba" the test also has the core's bus-master stream, run beside the
# engine (examples/code_gen/run_amba_test.cmd).
# A seed fails on any error or miscompare, when a thread does not end in
# its passed loop, or when the bus master leaves requests or compares
# behind; the command that reproduces it is printed.
#     scripts/code_gen_check.sh BUILD_DIR [FIRST_SEED [COUNT [amba]]]
set -uo pipefail
build=$(cd "${1:?build folder}" && pwd)
first=${2:-1}
count=${3:-30}
streams=${4:-}
mode=1
template=run_test.cmd
if [ "$streams" = amba ]; then
    mode=0x11
    template=run_amba_test.cmd
fi
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for ((seed = first; seed < first + count; ++seed)); do
    dir="$work/$seed"
    mkdir -p "$dir"
    cd "$dir"
    # The SDRAM the test assumes is the 16 MB run_test.cmd gives the chip.
    printf 'code_gen(%d, %s, "", "cg", -1, 16);\nexit\n' "$seed" "$mode" > gen.cmd
    ok=1
    if ! "$build/chip/chipsim" -i gen.cmd </dev/null > gen.log 2>&1 || [ ! -f cg_0.uc ]; then
        ok=0; why="generation failed"
    elif ! "$build/assembler/mcasm" -m "$root/assembler/data/uword.def" -o cg_0.list cg_0.uc > asm.log 2>&1; then
        ok=0; why="the assembler refused the source"
    elif ! "$build/linker/mclink" -u 0 -o cg_0.uof cg_0.list > link.log 2>&1; then
        ok=0; why="the linker refused the listing"
    elif ! "$build/chip/chipsim" -i "$root/examples/code_gen/$template" </dev/null > run.log 2>&1 ||
         ! grep -q '^errors = 0$' run.log; then
        ok=0; why="the run reported errors"
    elif [ "$streams" = amba ] && ! grep -q '^amba compares left = 0, requests left = 0$' run.log; then
        ok=0; why="the bus master left $(sed -n 's/^amba //p' run.log)"
    else
        # Every thread ends in its passed loop: the loop's four uwords.
        read -r -a pcs < <(sed -n 's/^thread pcs = //p' run.log)
        for t in 0 1 2 3; do
            loop=$(awk -v l="thread_${t}_passed_loop#:" '$0 == l { f = 1; next }
                f && match($0, /^uword_[0-9]+#/) { print substr($0, 7, RLENGTH - 7); exit }' cg_0.uc)
            pc=${pcs[$t]:--1}
            if [ -z "$loop" ] || [ "$pc" -lt "$loop" ] || [ "$pc" -gt $((loop + 4)) ]; then
                ok=0; why="thread $t stopped at $pc, not in its passed loop at $loop"
            fi
        done
    fi
    if [ "$ok" = 0 ]; then
        failed=$((failed + 1))
        echo "seed $seed: $why"
        grep -m 12 -E 'ERROR|MISCOMPARE|Miscompare|error' run.log asm.log gen.log 2>/dev/null | sed 's/^/    /'
        echo "    reproduce: scripts/code_gen_check.sh $1 $seed 1 $streams"
    fi
done
echo "code_gen self-check: $count seeds from $first, $failed failed"
[ "$failed" = 0 ]

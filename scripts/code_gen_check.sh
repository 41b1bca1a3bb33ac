#!/usr/bin/env bash
# The kit checked against itself: for each seed the random test generator
# writes a test of microengine 0 (or of all six engines), our assembler and
# linker build it, and chipsim runs it with the per-cycle compares
# (examples/code_gen/run_test.cmd, run_test_6.cmd). With "amba" the test of
# microengine 0 also has the core's bus-master stream, run beside the engine
# (examples/code_gen/run_amba_test.cmd). With "pci" the bus master's stream
# has PCI references and the PCI masters run a stream of their own
# (examples/code_gen/run_pci_test.cmd). With "bm" the test is the bus
# master's stream alone (examples/code_gen/run_bm_test.cmd). A seed fails
# on any error or miscompare, when a thread does not end in its passed
# loop, or when the bus master leaves requests or compares behind; its
# first message and the command that reproduces it are printed.
#     scripts/code_gen_check.sh BUILD_DIR [FIRST_SEED [COUNT [ENGINES [CHAR_FILE]]]]
# ENGINES is 1 (default), 6, amba, pci or bm; CHAR_FILE a characteristic file for the run.
set -uo pipefail
build=$(cd "${1:?build folder}" && pwd)
first=${2:-1}
count=${3:-30}
engines=${4:-1}
chars=${5:-}
root=$(cd "$(dirname "$0")/.." && pwd)
mode=$engines
case "$engines" in
1) run_cmd="$root/examples/code_gen/run_test.cmd" ;;
6) run_cmd="$root/examples/code_gen/run_test_6.cmd" ;;
amba) run_cmd="$root/examples/code_gen/run_amba_test.cmd"; mode=0x11; engines=1 ;;
pci) run_cmd="$root/examples/code_gen/run_pci_test.cmd"; mode=0x1111; engines=1 ;;
bm) run_cmd="$root/examples/code_gen/run_bm_test.cmd"; mode=0x10; engines=0 ;;
*) echo "engines must be 1, 6, amba, pci or bm" >&2; exit 2 ;;
esac
if [ -n "$chars" ]; then
    chars=$(cd "$(dirname "$chars")" && pwd)/$(basename "$chars")
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for ((seed = first; seed < first + count; ++seed)); do
    dir="$work/$seed"
    mkdir -p "$dir"
    cd "$dir"
    # The SDRAM the test assumes is the 16 MB the run gives the chip.
    # The PCI streams are written for the transactor's one master.
    [ "$mode" = 0x1111 ] && echo 'pcit_init(1);' > gen.cmd || : > gen.cmd
    printf 'code_gen(%d, %s, "%s", "cg", -1, 16);\nexit\n' "$seed" "$mode" "$chars" >> gen.cmd
    ok=1
    why=""
    first_file=cg_0.uc
    [ "$engines" = 0 ] && first_file=cg_amba.meta
    if ! "$build/chip/chipsim" -i gen.cmd </dev/null > gen.log 2>&1 || [ ! -f "$first_file" ]; then
        ok=0; why="generation failed"
    fi
    link_args=()
    for ((e = 0; ok && e < engines; ++e)); do
        if ! "$build/assembler/mcasm" -m "$root/assembler/data/uword.def" -o "cg_$e.list" "cg_$e.uc" \
                > "asm_$e.log" 2>&1; then
            ok=0; why="the assembler refused cg_$e.uc"
        fi
        link_args+=(-u "$e" "cg_$e.list")
    done
    uof=cg_0.uof
    [ "$engines" = 1 ] || uof=cg.uof
    if [ "$ok" = 1 ] && [ "$engines" != 0 ] && ! "$build/linker/mclink" -o "$uof" "${link_args[@]}" > link.log 2>&1; then
        ok=0; why="the linker refused the listings"
    fi
    if [ "$ok" = 1 ]; then
        if ! "$build/chip/chipsim" -i "$run_cmd" </dev/null > run.log 2>&1 || ! grep -q '^errors = 0$' run.log; then
            ok=0; why="the run reported errors"
        elif [ "$mode" != 1 ] && [ "$mode" != 6 ] && ! grep -q '^amba compares left = 0, requests left = 0$' run.log; then
            ok=0; why="the bus master left $(sed -n 's/^amba //p' run.log)"
        fi
    fi
    if [ "$ok" = 1 ]; then
        # Every thread ends in its passed loop: the loop's four uwords.
        for ((e = 0; e < engines; ++e)); do
            if [ "$engines" = 1 ]; then
                read -r -a pcs < <(sed -n 's/^thread pcs = //p' run.log)
            else
                read -r -a pcs < <(sed -n "s/^engine $e pcs = //p" run.log)
            fi
            for t in 0 1 2 3; do
                loop=$(awk -v l="thread_${t}_passed_loop#:" '$0 == l { f = 1; next }
                    f && match($0, /^uword_[0-9]+#/) { print substr($0, 7, RLENGTH - 7); exit }' "cg_$e.uc")
                pc=${pcs[$t]:--1}
                if [ -z "$loop" ] || [ "$pc" -lt "$loop" ] || [ "$pc" -gt $((loop + 4)) ]; then
                    ok=0; why="engine $e thread $t stopped at $pc, not in its passed loop at $loop"
                fi
            done
        done
    fi
    if [ "$ok" = 0 ]; then
        failed=$((failed + 1))
        echo "seed $seed: $why"
        # The first message: the line after the first error or miscompare
        # banner (and its note) in the steps' logs in their order, or else
        # their first error line that is not a banner.
        logs=()
        for log in gen.log asm_*.log link.log run.log; do [ -f "$log" ] && logs+=("$log"); done
        message=$(awk 'FNR == 1 { f = 0 }
            /^\*\*\*\*\* %(E-ERROR|MISCOMPARE)/ { f = 1; next }
            f && /^---------- \(NOTE/ { next }
            f { print; exit }' "${logs[@]}" 2>/dev/null)
        [ -n "$message" ] || message=$(grep -h -i -E 'error|miscompare' "${logs[@]}" 2>/dev/null |
            grep -v -E '^(\*\*\*\*\* %|---------- \(NOTE)' | head -1)
        [ -n "$message" ] && echo "    first message: $message"
        echo "    reproduce: scripts/code_gen_check.sh $1 $seed 1 ${4:-1} ${5:-}"
    fi
done
echo "code_gen self-check: $count seeds from $first (${4:-1}${chars:+, $chars}), $failed failed"
[ "$failed" = 0 ]

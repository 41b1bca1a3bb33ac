#!/usr/bin/env bash
# Host instructions per core cycle of the whole chip as a user runs it,
# through chipsim (chip, mem_init, init, then the workload's commands and
# go). Two callgrind runs, "go SHORT" and "go LONG" (20000 and 60000 by
# default, SHORT=2000 LONG=6000 for a quick look); their difference divided
# by LONG - SHORT is the figure. Also prints the cost of start-up to the
# prompt after "init".
#   bench/chip/percycle.sh [build folder] [workload] [pci]
# The build folder defaults to build. The workload:
#   loop  (the default) six microengines, four contexts each, running
#         loop.uc (ALU work only);
#   refs  the same running refs.uc (SRAM, SDRAM and scratchpad writes);
#   sram  the same running sram.uc (SRAM writes and reads, each waited for);
#   mem   the same running mem.uc (SRAM, scratchpad and SDRAM writes and
#         reads, each waited for, counted by every thread);
#   idle  the chip just after init, nothing loaded, nothing started;
#   core  the core processor running an ALU loop out of the boot flash
#         with its instruction cache on (past the first fills), the
#         microengines switched off (core_words below).
# pci: off (the default), idle (the PCI unit enabled and the chip let out
# of reset by a write of 0 to the reset register, nothing else to do),
# regs (the same with the AMBA transactor reading one of the unit's
# registers again and again) or dma (the same with DMA channel A fetching
# an endless ring of empty descriptors from SDRAM, one after another). In
# the PCI modes the microengines are started only after the reset register
# let them go, and core is not offered (the transactor takes the core's
# place on the bus).
# After each run the script checks that the workload ran: every engine's
# contexts enabled and the loop register of each of its four contexts
# moved between the two runs (the core's loop count for core), and
# nothing at all printed while the chip ran (no error, warning or other
# message); a figure of a workload that did not run is printed but the
# script fails.
# CACHE=1 runs callgrind's cache simulation as well and prints the
# instruction-cache misses (I1) per core cycle, the difference of the two
# runs as for the instructions.
set -euo pipefail
command -v valgrind >/dev/null || { echo "percycle.sh needs valgrind (apt-get install valgrind)" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
workload=${2:-loop}
pci=${3:-off}
short=${SHORT:-20000}
long=${LONG:-60000}
case "$pci" in off|idle|regs|dma) ;; *) echo "pci mode must be off, idle, regs or dma" >&2; exit 1;; esac
case "$workload" in
idle|core) ;;
*) [ -f "$here/$workload.uc" ] || { echo "no workload $here/$workload.uc" >&2; exit 1; } ;;
esac
[ "$workload" = core ] && [ "$pci" != off ] && { echo "the core workload runs without the PCI unit" >&2; exit 1; }
[ "$long" -gt "$short" ] || { echo "LONG must be more than SHORT" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
engines=
case "$workload" in
idle|core) ;;
*)
    engines=yes
    cp "$here/$workload.uc" "$work/"
    "$build/assembler/mcasm" -m "$root/assembler/data/uword.def" -o "$workload.list" "$workload.uc" >/dev/null
    "$build/linker/mclink" -u 012345 -o "$workload.uof" "$workload.list" >/dev/null
    ;;
esac

setup() {
    printf 'chip\nmem_init sram 4k\nmem_init sdram 1M\ninit\n'
}
# The core's program, from its reset address in the boot flash (one cache
# line, the last word a nop the line fill reads):
#   mrc p15, 0, r1, c1, c0, 0 ; orr r1, r1, #0x1000 ; mcr p15, 0, r1, c1, c0, 0
#   mov r0, #0 ; loop: add r0, r0, #1 ; add r2, r2, r0 ; b loop ; mov r0, r0
core_words="0xEE111F10 0xE3811A01 0xEE011F10 0xE3A00000 0xE2800001 0xE0822000 0xEAFFFFFC 0xE1A00000"
start_core() {
    local a=0
    for w in $core_words; do echo "dep/s flash[$a] = $w"; a=$((a + 1)); done
    # The core masters the bus in the transactor's place; a reset pulse
    # lets the memory controllers' bus slaves take its accesses.
    echo "dep/s art.amba_dira_enable = 0"
    echo "dep/s art.kbox_enable = 1"
    for f in 0 1 2 3 4 5; do echo "dep/s f$f.art.enable = 0"; done
    echo "dep/s k.c_reset = 1"
    echo "go 6"
    echo "dep/s k.c_reset = 0"
    echo "go 2000"
}
start_engines() {
    echo "load_uof_file $workload.uof"
    for f in 0 1 2 3 4 5; do
        echo "dep/s f$f.art.enable = 1"
        # A reset by the PCI unit's reset register left the contexts off.
        echo "dep/s f$f.ctl.ctx_enables_csr = 15"
        for p in 0 1 2 3; do echo "dep/s f$f.ctl.p${p}_abort = 1"; done
        for c in 1 2 3; do echo "dep/s f$f.ctl.thread_trigger_mask_$c = 1"; done
        # After that reset every context waits in the arbiter: context 0
        # too wakes on the voluntary swap's signal.
        [ "$pci" != off ] && echo "dep/s f$f.ctl.thread_trigger_mask_0 = 1"
    done
    return 0
}
# What shows that the workload ran: each engine's context enables and the
# loop register of each of its contexts (A bank register 0, a; in sram.uc
# 1, v; in mem.uc 2, the count of references completed), the core's r0.
# Context c's register r is A bank register 16 c + r.
loop_reg=0
[ "$workload" = sram ] && loop_reg=1
[ "$workload" = mem ] && loop_reg=2
report() {
    if [ -n "$engines" ]; then
        for f in 0 1 2 3 4 5; do
            echo "examine f$f.ctl.ctx_enables_csr"
            for c in 0 1 2 3; do echo "examine f$f.dp.gpr_a[$((16 * c + loop_reg))]"; done
        done
    fi
    [ "$workload" = core ] && echo "examine c.r[0]"
    return 0
}
run_cmd() {
    setup
    echo "dep/s sim.error_handle_mode = 0"
    if [ "$pci" != off ]; then
        echo "dep/s PCI_CFN = 3"
        echo "dep/s k.B_RESET_L = 1"
        echo "dep/s pci.art.enable = 1"
        # The reset register lets every unit go.
        echo 'go 400'
        echo 'amba_add_req("", 1, 0x4200007C, 4, 1, 0, 0);'
        echo 'go 100'
    fi
    [ -n "$engines" ] && start_engines
    [ "$workload" = core ] && start_core
    if [ "$pci" = dma ]; then
        # A descriptor at 0x100 of zero bytes without chain end whose next
        # descriptor is itself.
        echo 'dep/s sdram[0x20] = 0'
        echo 'dep/s sdram[0x21]<63:32> = 0x100'
        echo 'amba_add_req("", 1, 0x4200008C, 4, 1, 0, 0x100);'
        echo 'amba_add_req("", 1, 0x42000090, 4, 1, 0, 0x8D);'
    fi
    if [ "$pci" = regs ]; then  # enough reads to last the longer run
        for i in $(seq $((long / 15 + 100))); do echo 'amba_add_req("", 0, 0x42000008, 4, 1, 0);'; done
    fi
    # What the run prints between these two marks is what the chip said
    # while it ran.
    echo 'printf("%s\n", "percycle: go");'
    echo "go $1"
    echo 'printf("%s\n", "percycle: stopped");'
    report
    echo "exit"
}
cache_sim=()
[ -n "${CACHE:-}" ] && cache_sim=(--cache-sim=yes)
instructions() {  # total instructions of one chipsim run of the command file $1
    valgrind --tool=callgrind "${cache_sim[@]}" --callgrind-out-file="$work/cg.$2" \
        "$build/chip/chipsim" -i "$1" </dev/null >"$work/out.$2" 2>"$work/vg.$2"
    sed -n 's/^summary: //p;s/^totals: //p' "$work/cg.$2" | head -1 | cut -d' ' -f1
}
# The instruction-cache misses (I1mr) of a run with the cache simulation.
i1_misses() {
    awk '/^events:/ { for (i = 2; i <= NF; ++i) if ($i == "I1mr") col = i - 1 }
         /^(summary|totals):/ && col { print $(col + 1); exit }' "$work/cg.$1"
}
# The value examine printed for a name in a run's output.
shown() {
    grep -F "$2<" "$work/out.$1" | tail -1 | sed -n 's/^[^(]*(\([0-9]*\)).*/\1/p'
}
run_cmd "$short" >short.cmd
run_cmd "$long" >long.cmd
{ setup; echo exit; } >start.cmd
a=$(instructions short.cmd short)
b=$(instructions long.cmd long)
s=$(instructions start.cmd start)
ran=yes
if [ -n "$engines" ]; then
    for f in 0 1 2 3 4 5; do
        e=$(shown long "f$f.ctl.ctx_enables_csr")
        for c in 0 1 2 3; do
            reg="f$f.dp.gpr_a[$((16 * c + loop_reg))]"
            r1=$(shown short "$reg")
            r2=$(shown long "$reg")
            if [ -z "$e" ] || [ $((e)) -eq 0 ] || [ -z "$r2" ] || [ "$r1" = "$r2" ]; then
                echo "engine $f context $c did not run (contexts enabled: ${e:-?}, $reg ${r1:-?} then ${r2:-?})" >&2
                ran=no
            fi
        done
    done
fi
if [ "$workload" = core ]; then
    r1=$(shown short "c.r[0]")
    r2=$(shown long "c.r[0]")
    if [ -z "$r2" ] || [ "$r1" = "$r2" ]; then
        echo "the core did not run (r0 ${r1:-?} then ${r2:-?})" >&2
        ran=no
    fi
fi
errors=$(grep -c '%E-ERROR' "$work/out.long" || true)
if [ "$errors" -ne 0 ]; then
    echo "the run reported $errors errors:" >&2
    grep -A1 '%E-ERROR' "$work/out.long" | head -4 >&2
    ran=no
fi
for run in short long; do
    said=$(sed -n '/^percycle: go$/,/^percycle: stopped$/p' "$work/out.$run" | sed '1d;$d' | grep -cv '^$' || true)
    if ! grep -q '^percycle: stopped$' "$work/out.$run"; then
        echo "the $run run did not come back from go" >&2
        ran=no
    elif [ "$said" -ne 0 ]; then
        echo "the $run run printed $said lines while the chip ran:" >&2
        sed -n '/^percycle: go$/,/^percycle: stopped$/p' "$work/out.$run" | sed '1d;$d' | grep -v '^$' | head -4 >&2
        ran=no
    fi
done
echo "go $short: $a instructions"
echo "go $long: $b instructions"
echo "per core cycle: $(( (b - a) / (long - short) ))"
if [ -n "${CACHE:-}" ]; then
    ma=$(i1_misses short)
    mb=$(i1_misses long)
    echo "instruction-cache (I1) misses per core cycle: $(( (mb - ma) / (long - short) ))"
fi
echo "start-up to the prompt after init: $s instructions"
if [ -n "${KEEP_PROFILE:-}" ]; then
    cp "$work/cg.short" "$work/cg.long" "$KEEP_PROFILE"/
    echo "profiles kept in $KEEP_PROFILE"
fi
[ "$ran" = yes ] || { echo "the workload did not run: the figure is not the workload's" >&2; exit 1; }

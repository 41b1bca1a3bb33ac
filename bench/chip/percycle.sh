#!/usr/bin/env bash
# Host instructions per core cycle of the whole chip as a user runs it:
# six microengines, four contexts each, running a workload through chipsim
# (init, load_uof_file, go). Two callgrind runs, "go 20000" and "go 60000";
# their difference divided by 40,000 is the figure. Also prints the cost of
# start-up to the prompt after "init".
#   bench/chip/percycle.sh [build folder] [workload] [pci]
# The build folder defaults to build; the workload to loop (loop.uc, ALU
# work only); refs (refs.uc) issues SRAM, SDRAM and scratchpad references;
# sram (sram.uc) writes and reads SRAM, waiting for each reference.
# pci: off (the default), idle (the PCI unit enabled, out of reset, nothing
# to do), regs (the same with the AMBA transactor reading one of its
# registers again and again) or dma (the same with SDRAM let out of reset
# and DMA channel A fetching an endless ring of empty descriptors from
# SDRAM, one after another).
# Errors do not stop the run (sim.error_handle_mode 0): the refs workload
# writes transfer registers it never set, which the microengines report.
set -euo pipefail
command -v valgrind >/dev/null || { echo "percycle.sh needs valgrind (apt-get install valgrind)" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
workload=${2:-loop}
pci=${3:-off}
case "$pci" in off|idle|regs|dma) ;; *) echo "pci mode must be off, idle, regs or dma" >&2; exit 1;; esac
[ -f "$here/$workload.uc" ] || { echo "no workload $here/$workload.uc" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/$workload.uc" "$work/"
cd "$work"
"$build/assembler/mcasm" -m "$root/assembler/data/uword.def" -o "$workload.list" "$workload.uc" >/dev/null
"$build/linker/mclink" -u 012345 -o "$workload.uof" "$workload.list" >/dev/null

setup() {
    printf 'chip\nmem_init sram 4k\nmem_init sdram 1M\ninit\n'
}
run_cmd() {
    setup
    echo "dep/s sim.error_handle_mode = 0"
    echo "load_uof_file $workload.uof"
    for f in 0 1 2 3 4 5; do
        echo "dep/s f$f.art.enable = 1"
        for p in 0 1 2 3; do echo "dep/s f$f.ctl.p${p}_abort = 1"; done
        for c in 1 2 3; do echo "dep/s f$f.ctl.thread_trigger_mask_$c = 1"; done
    done
    if [ "$pci" != off ]; then
        echo "dep/s PCI_CFN = 3"
        echo "dep/s k.B_RESET_L = 1"
        echo "dep/s pci.art.enable = 1"
    fi
    if [ "$pci" = dma ]; then
        # A descriptor at 0x100 of zero bytes without chain end whose next
        # descriptor is itself; the reset register lets SDRAM go.
        echo 'dep/s sdram[0x20] = 0'
        echo 'dep/s sdram[0x21]<63:32> = 0x100'
        echo 'go 400'
        echo 'amba_add_req("", 1, 0x4200007C, 4, 1, 0, 0x3F);'
        echo 'go 100'
        echo 'amba_add_req("", 1, 0x4200008C, 4, 1, 0, 0x100);'
        echo 'amba_add_req("", 1, 0x42000090, 4, 1, 0, 0x8D);'
    fi
    if [ "$pci" = regs ]; then  # enough reads to last the longer run
        for i in $(seq 4000); do echo 'amba_add_req("", 0, 0x42000008, 4, 1, 0);'; done
    fi
    echo "go $1"
    echo "exit"
}
instructions() {  # total instructions of one chipsim run of the command file $1
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.$2" \
        "$build/chip/chipsim" -i "$1" </dev/null >/dev/null 2>"$work/vg.$2"
    sed -n 's/^summary: //p;s/^totals: //p' "$work/cg.$2" | head -1
}
run_cmd 20000 >short.cmd
run_cmd 60000 >long.cmd
{ setup; echo exit; } >start.cmd
a=$(instructions short.cmd short)
b=$(instructions long.cmd long)
s=$(instructions start.cmd start)
echo "go 20000: $a instructions"
echo "go 60000: $b instructions"
echo "per core cycle: $(( (b - a) / 40000 ))"
echo "start-up to the prompt after init: $s instructions"
if [ -n "${KEEP_PROFILE:-}" ]; then
    cp "$work/cg.short" "$work/cg.long" "$KEEP_PROFILE"/
    echo "profiles kept in $KEEP_PROFILE"
fi

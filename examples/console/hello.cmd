// hello.cmd: a first run of the simulator console.
// Run it with the kit's programs on the PATH (. scripts/env.sh):
//     $ chipsim -i $KIT/examples/console/hello.cmd | tail -14
//     cur_time = 60
//     cur_time = 108
//     Current default clock domain for "go" command:  PCI
//     cur_time = 132
//
//     go |/clk_domain| |/silent| |fbox_name/thread_num| |count|
//
//     Runs count cycles (default 1) of the clock domain (/fbox, /fbus or
//     /pci; default:  see go_clk_domain); a count of -1 runs until something
//     stops the simulation.  With fbox_name/thread_num, runs until that
//     thread has executed count microinstructions.  /silent suppresses the
//     per-cycle debug displays.
chip
mem_init sram 4k
mem_init sdram 1M
init
go 10
sim 0
#define BURST 4
go /fbus BURST
sim 0
#ifdef __transactor
go_clk_domain pci
go 2
sim 0
#endif
help go
exit

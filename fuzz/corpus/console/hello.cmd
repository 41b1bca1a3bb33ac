// hello.cmd: a first run of the simulator console.
// Run it with:  build/chip/chipsim -i examples/console/hello.cmd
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

// sram.cmd: loads sram.uof (assembled from sram.uc and linked onto
// microengine 0) into the simulated chip, runs it, and prints the SRAM word,
// the GPR that holds the word read back, and the error count.
// Run it from the folder that holds sram.uof (scripts/example.sh does):
//     chipsim -i examples/e2e/sram.cmd
chip
mem_init sram 4k
mem_init sdram 1M
init
load_uof_file sram.uof

dep/s f1.art.enable = 0
dep/s f2.art.enable = 0
dep/s f3.art.enable = 0
dep/s f4.art.enable = 0
dep/s f5.art.enable = 0

go 300

printf("sram[0x40] = 0x%X  f0 gpr_b[0] = 0x%X  errors = %d\n", sram[0x40], f0.dp.gpr_b[0], sim.error_count);
exit

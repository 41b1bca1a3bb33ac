// sram.cmd: loads sram.uof (assembled from sram.uc and linked onto
// microengine 0) into the simulated chip, runs it, and prints the SRAM word,
// the GPR that holds the word read back, and the error count.
// Run it from the folder that holds sram.uof (scripts/example.sh does),
// with the kit's programs on the PATH (. scripts/env.sh):
//     $ cp $KIT/examples/e2e/sram.uc .
//     $ mcasm -o sram.list sram.uc | tail -1
//     Ucode output written to:  "sram.list"
//     $ mclink -u 0 -o sram.uof sram.list | grep Errors
//     File: sram.list , Lines: ... , Image Name: sram, Errors: 0
//     $ chipsim -i $KIT/examples/e2e/sram.cmd | tail -2
//     sram[0x40] = 0x1234  f0 gpr_b[0] = 0x1234  errors = 0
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

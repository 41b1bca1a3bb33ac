// run.cmd: loads sdram.uof (assembled from sdram.uc and linked onto
// microengine 0), runs it and shows what the SDRAM and the read transfer
// registers hold. Run it from the folder that holds sdram.uof
// (scripts/example.sh does):
//     chipsim -i examples/sdram/run.cmd
chip
mem_init sram 4k
mem_init sdram 1M
init
load_uof_file sdram.uof

dep/s f0.art.enable = 1
dep/s f0.ctl.p0_abort = 1
dep/s f0.ctl.p1_abort = 1
dep/s f0.ctl.p2_abort = 1
dep/s f0.ctl.p3_abort = 1
dep/s f1.art.enable = 0
dep/s f2.art.enable = 0
dep/s f3.art.enable = 0
dep/s f4.art.enable = 0
dep/s f5.art.enable = 0

go 1000

printf("done = %d, errors = %d\n", f0.dp.gpr_a[2], sim.error_count);
printf("read transfer registers:  %x %x %x %x\n", f0.dp.sdram_read_xfer[0], f0.dp.sdram_read_xfer[1], f0.dp.sdram_read_xfer[2], f0.dp.sdram_read_xfer[3]);
exam sdram[0x100]
exam sdram[0x108]
exam sdram[0x109]
exam sdram[0x110]
exit

// run.cmd: loads sdram.uof (assembled from sdram.uc and linked onto
// microengine 0), runs it and shows what the SDRAM and the read transfer
// registers hold. Run it from the folder that holds sdram.uof
// (scripts/example.sh does), with the kit's programs on the PATH
// (. scripts/env.sh):
//     $ cp $KIT/examples/sdram/sdram.uc .
//     $ mcasm -o sdram.list sdram.uc | tail -1
//     Ucode output written to:  "sdram.list"
//     $ mclink -u 0 -o sdram.uof sdram.list | grep Errors
//     File: sdram.list , Lines: ... , Image Name: sdram, Errors: 0
//     $ chipsim -i $KIT/examples/sdram/run.cmd | tail -8
//     done = 1, errors = 0
//
//     read transfer registers:  3333 4444 7777 8888
//
//     memory:sdram[256]<63:0>:  00002222 0000AAAA
//     memory:sdram[264]<63:0>:  00004444 00003333
//     memory:sdram[265]<63:0>:  00006666 00005555
//     memory:sdram[272]<63:0>:  00008888 00007777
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

// run.cmd: loads threads.uof (assembled from threads.uc and linked onto
// microengines 0 and 1) into the simulated chip, starts all four contexts of
// both microengines, runs, and prints what every context computed.
// Run it from the folder that holds threads.uof (scripts/example.sh does),
// with the kit's programs on the PATH (. scripts/env.sh):
//     $ cp $KIT/examples/e2e/threads.uc .
//     $ mcasm -o threads.list threads.uc | tail -1
//     Ucode output written to:  "threads.list"
//     $ mclink -u 01 -o threads.uof threads.list
//
//     File: threads.list , Lines: 97 , Image Name: threads, Errors: 0
//
//     $ chipsim -i $KIT/examples/e2e/run.cmd | tail -10
//     microengine 0 context 0:  sum = 10  fib = 3
//     microengine 0 context 1:  sum = 15  fib = 5
//     microengine 0 context 2:  sum = 21  fib = 8
//     microengine 0 context 3:  sum = 28  fib = 13
//
//     microengine 1 context 0:  sum = 36  fib = 21
//     microengine 1 context 1:  sum = 45  fib = 34
//     microengine 1 context 2:  sum = 55  fib = 55
//     microengine 1 context 3:  sum = 66  fib = 89
chip
mem_init sram 4k
mem_init sdram 1M
init
load_uof_file threads.uof

// Microengines with microcode: flush the pipeline and make contexts 1 to 3
// ready (after reset only context 0 runs); the others stay off.
dep/s f0.art.enable = 1
dep/s f0.ctl.p0_abort = 1
dep/s f0.ctl.p1_abort = 1
dep/s f0.ctl.p2_abort = 1
dep/s f0.ctl.p3_abort = 1
dep/s f0.ctl.thread_trigger_mask_1 = 1
dep/s f0.ctl.thread_trigger_mask_2 = 1
dep/s f0.ctl.thread_trigger_mask_3 = 1
dep/s f1.art.enable = 1
dep/s f1.ctl.p0_abort = 1
dep/s f1.ctl.p1_abort = 1
dep/s f1.ctl.p2_abort = 1
dep/s f1.ctl.p3_abort = 1
dep/s f1.ctl.thread_trigger_mask_1 = 1
dep/s f1.ctl.thread_trigger_mask_2 = 1
dep/s f1.ctl.thread_trigger_mask_3 = 1
dep/s f2.art.enable = 0
dep/s f3.art.enable = 0
dep/s f4.art.enable = 0
dep/s f5.art.enable = 0

// The slowest context (n = 11, sharing its microengine with three others)
// is done after about 500 cycles.
go 3000

// Context c keeps sum in A-bank register 0 and fib in B-bank register 0 of
// its own sixteen: absolute registers 16 * c.
printf("microengine 0 context 0:  sum = %d  fib = %d\nmicroengine 0 context 1:  sum = %d  fib = %d\nmicroengine 0 context 2:  sum = %d  fib = %d\nmicroengine 0 context 3:  sum = %d  fib = %d\n", f0.dp.gpr_a[0], f0.dp.gpr_b[0], f0.dp.gpr_a[16], f0.dp.gpr_b[16], f0.dp.gpr_a[32], f0.dp.gpr_b[32], f0.dp.gpr_a[48], f0.dp.gpr_b[48]);
printf("microengine 1 context 0:  sum = %d  fib = %d\nmicroengine 1 context 1:  sum = %d  fib = %d\nmicroengine 1 context 2:  sum = %d  fib = %d\nmicroengine 1 context 3:  sum = %d  fib = %d\n", f1.dp.gpr_a[0], f1.dp.gpr_b[0], f1.dp.gpr_a[16], f1.dp.gpr_b[16], f1.dp.gpr_a[32], f1.dp.gpr_b[32], f1.dp.gpr_a[48], f1.dp.gpr_b[48]);
exit

// run_test.cmd: runs a generated random test of microengine 0 with the
// per-cycle compares, then checks memories and journals at the end.
// Run it from the folder that holds cg_0.uof (the linked cg_0.uc) and
// cg_0.meta, with the kit's programs on the PATH (. scripts/env.sh);
// scripts/code_gen_check.sh does it for a range of seeds, and
// docs/testgen.md tells more:
//     $ echo 'code_gen(7, 1, "", "cg", -1, 16);' | chipsim >/dev/null
//     $ mcasm -o cg_0.list cg_0.uc >/dev/null 2>&1
//     $ mclink -u 0 -o cg_0.uof cg_0.list >/dev/null
//     $ chipsim -i $KIT/examples/code_gen/run_test.cmd </dev/null | grep '^errors'
//     errors = 0
chip
mem_init sram 8M
mem_init sdram 16M
mem_init flash 8M
mem_init mac 2M
init
load_test_config cg_0.meta
load_uof_file cg_0.uof
load_meta f0.art.ustore_meta cg_0.meta

// The contexts start as the development environment's start-up does: the
// engine enabled, its pipeline aborted, threads 1 to 3 triggered.
dep/s f0.art.enable = 1
dep/s f0.ctl.p0_abort = 1
dep/s f0.ctl.p1_abort = 1
dep/s f0.ctl.p2_abort = 1
dep/s f0.ctl.p3_abort = 1
dep/s f0.ctl.thread_trigger_mask_1 = 1
dep/s f0.ctl.thread_trigger_mask_2 = 1
dep/s f0.ctl.thread_trigger_mask_3 = 1
dep/s f1.art.enable = 0
dep/s f2.art.enable = 0
dep/s f3.art.enable = 0
dep/s f4.art.enable = 0
dep/s f5.art.enable = 0

// Long enough for every thread to reach its passed loop.
go 20000
post_test_cmp
printf("thread pcs = %d %d %d %d\n", f0.ctl.pc_ctx_0, f0.ctl.pc_ctx_1, f0.ctl.pc_ctx_2, f0.ctl.pc_ctx_3);
printf("errors = %d\n", sim.error_count);
exit

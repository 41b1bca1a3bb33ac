// run_test_6.cmd: runs a generated random test of all six microengines
// with the per-cycle compares, then checks memories and journals at the end.
// Run it from the folder that holds cg.uof (cg_0.uc .. cg_5.uc linked, each
// to its engine) and cg_0.meta .. cg_5.meta, with the kit's programs on the
// PATH (. scripts/env.sh); scripts/code_gen_check.sh does it for a range
// of seeds:
//     $ echo 'code_gen(7, 6, "", "cg", -1, 16);' | chipsim >/dev/null
//     $ for e in 0 1 2 3 4 5; do mcasm -o cg_$e.list cg_$e.uc >/dev/null 2>&1; done
//     $ mclink -o cg.uof -u 0 cg_0.list -u 1 cg_1.list -u 2 cg_2.list -u 3 cg_3.list -u 4 cg_4.list -u 5 cg_5.list >/dev/null
//     $ chipsim -i $KIT/examples/code_gen/run_test_6.cmd </dev/null | grep '^errors'
//     errors = 0
chip
mem_init sram 8M
mem_init sdram 16M
mem_init flash 8M
mem_init mac 2M
init
load_test_config cg_0.meta
load_uof_file cg.uof
load_meta f0.art.ustore_meta cg_0.meta
load_meta f1.art.ustore_meta cg_1.meta
load_meta f2.art.ustore_meta cg_2.meta
load_meta f3.art.ustore_meta cg_3.meta
load_meta f4.art.ustore_meta cg_4.meta
load_meta f5.art.ustore_meta cg_5.meta

// The contexts of every engine start as the development environment's
// start-up does: the engine enabled, its pipeline aborted, threads 1 to 3
// triggered.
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
dep/s f2.art.enable = 1
dep/s f2.ctl.p0_abort = 1
dep/s f2.ctl.p1_abort = 1
dep/s f2.ctl.p2_abort = 1
dep/s f2.ctl.p3_abort = 1
dep/s f2.ctl.thread_trigger_mask_1 = 1
dep/s f2.ctl.thread_trigger_mask_2 = 1
dep/s f2.ctl.thread_trigger_mask_3 = 1
dep/s f3.art.enable = 1
dep/s f3.ctl.p0_abort = 1
dep/s f3.ctl.p1_abort = 1
dep/s f3.ctl.p2_abort = 1
dep/s f3.ctl.p3_abort = 1
dep/s f3.ctl.thread_trigger_mask_1 = 1
dep/s f3.ctl.thread_trigger_mask_2 = 1
dep/s f3.ctl.thread_trigger_mask_3 = 1
dep/s f4.art.enable = 1
dep/s f4.ctl.p0_abort = 1
dep/s f4.ctl.p1_abort = 1
dep/s f4.ctl.p2_abort = 1
dep/s f4.ctl.p3_abort = 1
dep/s f4.ctl.thread_trigger_mask_1 = 1
dep/s f4.ctl.thread_trigger_mask_2 = 1
dep/s f4.ctl.thread_trigger_mask_3 = 1
dep/s f5.art.enable = 1
dep/s f5.ctl.p0_abort = 1
dep/s f5.ctl.p1_abort = 1
dep/s f5.ctl.p2_abort = 1
dep/s f5.ctl.p3_abort = 1
dep/s f5.ctl.thread_trigger_mask_1 = 1
dep/s f5.ctl.thread_trigger_mask_2 = 1
dep/s f5.ctl.thread_trigger_mask_3 = 1

// The engines share the memories: long enough for every thread of every
// engine to reach its passed loop.
go 60000
post_test_cmp
printf("engine 0 pcs = %d %d %d %d\n", f0.ctl.pc_ctx_0, f0.ctl.pc_ctx_1, f0.ctl.pc_ctx_2, f0.ctl.pc_ctx_3);
printf("engine 1 pcs = %d %d %d %d\n", f1.ctl.pc_ctx_0, f1.ctl.pc_ctx_1, f1.ctl.pc_ctx_2, f1.ctl.pc_ctx_3);
printf("engine 2 pcs = %d %d %d %d\n", f2.ctl.pc_ctx_0, f2.ctl.pc_ctx_1, f2.ctl.pc_ctx_2, f2.ctl.pc_ctx_3);
printf("engine 3 pcs = %d %d %d %d\n", f3.ctl.pc_ctx_0, f3.ctl.pc_ctx_1, f3.ctl.pc_ctx_2, f3.ctl.pc_ctx_3);
printf("engine 4 pcs = %d %d %d %d\n", f4.ctl.pc_ctx_0, f4.ctl.pc_ctx_1, f4.ctl.pc_ctx_2, f4.ctl.pc_ctx_3);
printf("engine 5 pcs = %d %d %d %d\n", f5.ctl.pc_ctx_0, f5.ctl.pc_ctx_1, f5.ctl.pc_ctx_2, f5.ctl.pc_ctx_3);
printf("errors = %d\n", sim.error_count);
exit

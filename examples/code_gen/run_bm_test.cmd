// run_bm_test.cmd: runs a generated random test of the core's bus-master
// stream alone, then checks memories and journals at the end. Run it from
// the folder that holds cg_amba.meta, with the kit's programs on the PATH
// (. scripts/env.sh); scripts/code_gen_check.sh does it for a range of
// seeds:
//     $ echo 'code_gen(7, 0x10, "", "cg", -1, 16);' | chipsim >/dev/null
//     $ chipsim -i $KIT/examples/code_gen/run_bm_test.cmd </dev/null | grep -E '^(errors|amba)'
//     amba compares left = 0, requests left = 0
//     errors = 0
chip
mem_init sram 8M
mem_init sdram 16M
mem_init flash 8M
mem_init mac 2M
init
// The bus master's memory ports take requests once they have seen the
// chip's reset; no engine runs.
dep/s f0.art.enable = 0
dep/s f1.art.enable = 0
dep/s f2.art.enable = 0
dep/s f3.art.enable = 0
dep/s f4.art.enable = 0
dep/s f5.art.enable = 0
dep/s k.c_reset = 1
go 6
dep/s k.c_reset = 0
go 20
load_test_config cg_amba.meta
load_amba_meta_data art.amba_meta cg_amba.meta

go 20000
post_test_cmp
printf("amba compares left = %d, requests left = %d\n", art.outstanding_amba_compares, ax.num_inp_q_entries);
printf("errors = %d\n", sim.error_count);
exit

// run_pci_test.cmd: runs a generated random test of microengine 0 beside
// the core's bus-master stream with PCI references and the PCI masters'
// stream, with the per-cycle compares, then checks memories and journals
// at the end. Run it from the folder that holds cg_0.uof (the linked
// cg_0.uc), cg_0.meta, cg_amba.meta and cg_pcit.bin, with the kit's
// programs on the PATH (. scripts/env.sh); scripts/code_gen_check.sh does
// it for a range of seeds:
//     $ printf 'pcit_init(1);\ncode_gen(7, 0x1111, "", "cg", -1, 16);\n' | chipsim >/dev/null
//     $ mcasm -o cg_0.list cg_0.uc >/dev/null 2>&1
//     $ mclink -u 0 -o cg_0.uof cg_0.list >/dev/null
//     $ chipsim -i $KIT/examples/code_gen/run_pci_test.cmd </dev/null | grep -E '^(errors|amba)'
//     amba compares left = 0, requests left = 0
//     errors = 0
chip
mem_init sram 8M
mem_init sdram 16M
mem_init flash 8M
mem_init mac 2M
init
// One PCI master and the slaves the test addresses; the chip is the
// bus's central function and arbiter, and leaves reset with the board.
pcit_init(1);
dep/s PCI_CFN = 3
dep/s pci.art.enable = 1
dep/s pcit.enable = 1
dep/s f0.art.enable = 0
go 6
dep/s k.B_RESET_L = 1
go 400
int r;
// The units leave their resets.
r = amba_add_req("", 1, 0x4200007C, 4, 1, 0, 0);
// The core's I/O window reaches the slaves at 0x08000000 (the upper I/O
// address bits); its memory window does by its own address bits.
r = amba_add_req("", 1, 0x42000140, 4, 1, 0, 0x08000000);
// The configuration the development environment's start-up writes: a
// 16 MB SDRAM window at 0x10000000, the register windows at 0x02000000
// (memory) and 0x03000000 (I/O), where the PCI masters look for them;
// I/O and memory space and bus mastering on.
r = amba_add_req("", 1, 0x42000100, 4, 1, 0, 0xFC0000);
r = amba_add_req("", 1, 0x420000F8, 4, 1, 0, 0);
r = amba_add_req("", 1, 0x4200013C, 4, 1, 0, 0x201);
r = amba_add_req("", 1, 0x42000014, 4, 1, 0, 0x03000001);
r = amba_add_req("", 1, 0x42000010, 4, 1, 0, 0x02000000);
r = amba_add_req("", 1, 0x42000018, 4, 1, 0, 0x10000008);
r = amba_add_req("", 1, 0x42000004, 2, 1, 0, 0x7);
go 200
load_test_config cg_0.meta
load_uof_file cg_0.uof
load_meta f0.art.ustore_meta cg_0.meta
load_amba_meta_data art.amba_meta cg_amba.meta
load_pcit_data cg_pcit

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
printf("amba compares left = %d, requests left = %d\n", art.outstanding_amba_compares, ax.num_inp_q_entries);
printf("errors = %d\n", sim.error_count);
exit

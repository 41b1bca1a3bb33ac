// lookup.cmd: the route lookup of the forwarding program (route_lookup.uc,
// run over a list by receive1.uc) on a few routes. It runs alike on
// chipsim_route, chipsim_lite and chipsim_ext. Assemble and link it in a
// folder of your own first (the image takes its name, receive1, from the
// file), with the kit's programs on the PATH (. scripts/env.sh):
//     $ cp $KIT/examples/forward/*.uc .
//     $ mcasm -o receive1.list receive1.uc | tail -1
//     warning: Register, "$$r1" was defined but never used.
//     warning: Register, "$$r2" was defined but never used.
//     warning: Register, "$$r3" was defined but never used.
//     Ucode output written to:  "receive1.list"
//     $ mclink -u 0 -o lookup.uof receive1.list | tail -1
//     ...
//     $ chipsim_route -i $KIT/examples/forward/lookup.cmd | tail -2
//     ports 3 5 6 7 -1
//
//     $ chipsim_lite -i $KIT/examples/forward/lookup.cmd | tail -2
//     ports 3 5 6 7 -1
//
//     $ chipsim_ext -i $KIT/examples/forward/lookup.cmd | tail -2
//     ports 3 5 6 7 -1
//
chip
mem_init sram 4M
mem_init sdram 16M
init
// The chip through reset (its memories serve the bus only after one), and
// the microengines' resets on the reset register.
dep/s k.c_reset = 1
go 6
dep/s k.c_reset = 0
go 20
dep/s art.trickbox_enable = 1
dep/s art.resets_connected_to_reset_csr = 1
rt_init();
rt_add("10.0.0.0", "255.0.0.0", 3);
rt_add("10.1.2.0", "255.255.255.0", 5);
rt_add("10.1.2.4", "255.255.255.252", 6);
rt_add("172.16.0.0", "255.240.0.0", 7);
rt_load_ucfile("lookup.uof");

// Five destinations for the microcode: 10.9.9.9, 10.1.2.99, 10.1.2.5,
// 172.20.1.1 and 11.0.0.1.
sram[0xFFF] = 5;
sram[0x1000] = 0x0a090909;
sram[0x1001] = 0x0a010263;
sram[0x1002] = 0x0a010205;
sram[0x1003] = 0xac140101;
sram[0x1004] = 0x0b000001;

dep/s f0.art.enable = 1
dep/s f0.ctl.p0_abort = 1
dep/s f1.art.enable = 0
dep/s f2.art.enable = 0
dep/s f3.art.enable = 0
dep/s f4.art.enable = 0
dep/s f5.art.enable = 0
// The loader left every context disabled: context 0 of microengine 0
// starts last of all, once its input and the flushed pipeline stand (the
// context enables of its CTX_ENABLES register).
dep/s f0.ctl.ctx_enables_csr = 1
go 5000
printf("ports %d %d %d %d %d\n", sram[0x2000], sram[0x2001], sram[0x2002], sram[0x2003], sram[0x2004]);
exit

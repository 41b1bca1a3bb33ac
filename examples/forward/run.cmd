// run.cmd: the forwarding program (receive0.uc) on three packets and three
// routes. FDrive sends each packet twice from MAC 0 port 0; FMon writes
// what leaves on ports 3, 5 and 7 to port3.txt, port5.txt and port7.txt
// (two packets each, 10.9.9.9 on port 3, 10.1.2.3 on port 5, 172.16.0.1 on
// port 7), as pk_write wrote them to sent.txt. It runs alike on
// chipsim_route, chipsim_lite and chipsim_ext. Assemble and link it in a
// folder of your own first (the image takes its name, receive0, from the
// file), with the kit's programs on the PATH (. scripts/env.sh):
//     $ cp $KIT/examples/forward/*.uc .
//     $ mcasm -o receive0.list receive0.uc | tail -1
//     warning: Register, "$$r3" was defined but never used.
//     Ucode output written to:  "receive0.list"
//     $ mclink -u 0 -o forward.uof receive0.list | tail -1
//     ...
//     $ chipsim_route -i $KIT/examples/forward/run.cmd | tail -2
//     packets taken 6, errors 0
//
//     $ head -4 port5.txt
//     0x02020202	0x02020202
//     0x02020202	0x05dd4500
//     0x002e0000	0x00000406
//     0xaac70000	0x00000a01
//     $ chipsim_lite -i $KIT/examples/forward/run.cmd | tail -2
//     packets taken 6, errors 0
//
//     $ chipsim_ext -i $KIT/examples/forward/run.cmd | tail -2
//     packets taken 6, errors 0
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
rt_add("172.16.0.0", "255.240.0.0", 7);
rt_load_ucfile("forward.uof");

// The packets go into the pool before fb_init, which points the ports at
// the pool's first packet.
int sent;
sent = pk_fopen("sent.txt", "w");
pk_create(64);
pk_set_field(15, 0x0a090909);
pkpool_add();
pk_write(sent);
pk_create(64);
pk_set_field(15, 0x0a010203);
pkpool_add();
pk_write(sent);
pk_create(64);
pk_set_field(15, 0xac100001);
pkpool_add();
pk_write(sent);
pk_fclose(sent);

fb_init(64, 1);
rport_on(0, 0);
tport_on(0, 3);
tport_on(0, 5);
tport_on(0, 7);
tport_fopen("port3.txt", 0, 3);
tport_fopen("port5.txt", 0, 5);
tport_fopen("port7.txt", 0, 7);

// Six packets for the program, which runs on context 0 of microengine 0.
fbi.scratch_pad[0x3FE] = 6;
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
go 20000
fm_fclose();
printf("packets taken %d, errors %d\n", fbi.scratch_pad[0x3FF], sim.error_count);
exit

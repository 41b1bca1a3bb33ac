// run.cmd: the service-library test driver (svlibTest) against the memory
// and hash services of svlib.uc, which every context of microengine 0
// serves through its SRAM mailboxes. Assemble and link it first:
//     mcasm -m assembler/data/uword.def -o svlib.list examples/svlib/svlib.uc
//     mclink -u 0 -o svlib.uof svlib.list
//     chipsim_ext -i examples/svlib/run.cmd
// Test 35 runs nine cases at once, each on a host thread of its own; each
// prints its header and a "SUCCESSSUCCESS: " line (the hash cases also the
// hash, which depends on which of the multipliers' loads came first).
chip
mem_init sram 4M
mem_init sdram 16M
init
// The chip through reset: its memories serve the bus only after one.
dep/s k.c_reset = 1
go 6
dep/s k.c_reset = 0
go 20
// The microengines' resets follow the reset register (the trick box
// decodes its writes): the harness stops them through it.
dep/s art.trickbox_enable = 1
dep/s art.resets_connected_to_reset_csr = 1
// The AMBA I/O link, then the message driver with the threads' mailboxes.
systemInit_Thread(3);
svlibTest("svlib.uof", 35);
// Whatever is still on its way.
go 20000
exit

// run.cmd: the service-library test driver (svlibTest) against the memory
// and hash services of svlib.uc, which every context of microengine 0
// serves through its SRAM mailboxes. Test 35 runs nine cases at once, each
// on a host thread of its own; each prints its header and a
// "SUCCESSSUCCESS: " line (the hash cases also the hash, which depends on
// which of the multipliers' loads came first), in the order the threads
// happen to end. It runs on chipsim_ext and chipsim_lite. Assemble and
// link it in a folder of your own first, with the kit's programs on the
// PATH (. scripts/env.sh):
//     $ cp $KIT/examples/svlib/svlib.uc .
//     $ mcasm -o svlib.list svlib.uc | tail -1
//     Ucode output written to:  "svlib.list"
//     $ mclink -u 0 -o svlib.uof svlib.list | grep Errors
//     File: svlib.list , Lines: ... , Image Name: svlib, Errors: 0
//     $ chipsim_ext -i $KIT/examples/svlib/run.cmd | grep -c SUCCESSSUCCESS
//     9
//     $ chipsim_lite -i $KIT/examples/svlib/run.cmd | grep -c SUCCESSSUCCESS
//     9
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

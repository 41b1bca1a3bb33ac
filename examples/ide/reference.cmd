// The console program's own run of twoengines.fdp's microcode, for
// comparison with the development environment's batch run: the chip and
// its memories as the project configures them, both engines' microcode,
// all four contexts of each started, a breakpoint on done# of microengine
// 0 and the same examination of the stop into reference.log.
chip/fbus=chip0/rdybus=chip0 chip0
mem_init chip0.sdram 32m
mem_init chip0.sram 2048k
mem_init chip0.flash 2048k
init
set_clk_freq 166 66 83
load_uc chip0.f0.ctl.ustore "engine0.list" *
load_uc chip0.f1.ctl.ustore "engine1.list" *
load_uof_file "chip0.uof" chip0
dep/s chip0.f0.art.enable = 1
dep/s chip0.f0.ctl.p0_abort = 1
dep/s chip0.f0.ctl.p1_abort = 1
dep/s chip0.f0.ctl.p2_abort = 1
dep/s chip0.f0.ctl.p3_abort = 1
dep/s chip0.f0.ctl.thread_trigger_mask_1 = 1
dep/s chip0.f0.ctl.thread_trigger_mask_2 = 1
dep/s chip0.f0.ctl.thread_trigger_mask_3 = 1
dep/s chip0.f1.art.enable = 1
dep/s chip0.f1.ctl.p0_abort = 1
dep/s chip0.f1.ctl.p1_abort = 1
dep/s chip0.f1.ctl.p2_abort = 1
dep/s chip0.f1.ctl.p3_abort = 1
dep/s chip0.f1.ctl.thread_trigger_mask_1 = 1
dep/s chip0.f1.ctl.thread_trigger_mask_2 = 1
dep/s chip0.f1.ctl.thread_trigger_mask_3 = 1
ubreak chip0.f0.ctl.ustore done#=0xf
go -1
log "reference.log" responses
examine sim.time
examine chip0.f0.reg.sum_0
examine chip0.f0.reg.k_0
examine chip0.f1.reg.v_0
examine chip0.f1.reg.n_0
close "reference.log"
exit

// The raising of a data abort and the load of the fault status and fault
// address registers, in the data memory box's phases.
#pragma once

struct Core_model;

// The gated clocks of the two registers' load, as the core clock changes
// level.
void mbox_fault_latch(Core_model& m);
// The registers take their inputs at the rising edge whose gated clock is
// 1: call before the address latch takes a new address.
void mbox_fault_rise(Core_model& m);
// load_flt_reg, the registers' inputs and, while phiA is 0, m_data_abort:
// every evaluation, after the fault status.
void mbox_fault_eval(Core_model& m);

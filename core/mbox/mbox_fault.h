// The raising of a data abort and the load of the fault status and fault
// address registers, in the data memory box's phases.
#pragma once

struct Core_model;

// load_flt_reg, the registers' inputs and, while phiA is 0, m_data_abort:
// every evaluation, after the fault status.
void mbox_fault_eval(Core_model& m);

// The data side's coprocessor-15 registers and the byte-lane latches, as
// the box evaluates them phase by phase: the read and write decode of the
// latched request, the registers as latches taking their inputs at the
// edges of their gated clocks, and the lanes of a load or store taken with
// its address.
#pragma once

#include <cstdint>

struct Core_model;
struct Core_signals;

// Inputs of the latches that are plain signal words (the control, table
// base, fault status and address registers carry their own input words),
// written in a level evaluation and taken at the next edge of their clock.
struct Mbox_cp15_latches {
    uint32_t pid_in = 0;
    uint32_t dsa_in = 0, dsd_in = 0, dsdm_in = 0, dsc_in = 0;
    uint32_t db_in[4] = {};  // register 14's selects: address, data, mask, control
    uint32_t endian_in[2] = {};
    uint32_t dc_in[2] = {};
};

// The gated clocks of the register writes for the new level of the core
// clock (from the write decode of the last evaluation).
void mbox_cp15_latch(Core_model& m);
// The rising edge: the registers of phase A, register 14's selects and the
// lanes take their inputs.
void mbox_cp15_rise(Core_model& m);
// Every evaluation after the request intake: the read decode and its data,
// the control register's input, the falling edge's writes, the write
// decode, the control bits and the access trace; in the low half the
// inputs of the phase-A latches.
void mbox_cp15_eval(Core_model& m);
// The read decode and cfg_load_data for the latched request.
void mbox_cp15_read_decode(Core_signals& c);
// The control bits from the control and table base registers.
void mbox_cp15_control_bits(Core_signals& c);

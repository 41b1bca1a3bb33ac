// The evaluation routines of the core's boxes, as the dispatchers call
// them: <box>_latch when the box's clock changed (gated clocks), then the
// rising-edge, high-level, falling-edge and low-level evaluations.
#pragma once

struct Core_model;

// The clock box: the clocks come from the chip's clock generator, so its
// cycle does nothing.
void clk_cycle(Core_model& m);
const char* clk_version();

// The ASB arbiter.
void arb_latch(Core_model& m);
void arb_rise(Core_model& m);
void arb_high(Core_model& m);
void arb_fall(Core_model& m);
void arb_low(Core_model& m);
const char* arb_version();

// The bus interface.
void biu_latch(Core_model& m);
void biu_rise(Core_model& m);
void biu_high(Core_model& m);
void biu_fall(Core_model& m);
void biu_low(Core_model& m);
const char* biu_version();

// The address decode of the core's bus: one device-select bit per region.
unsigned biu_device_select(unsigned address);

// ---- the core-clock boxes ----

#include <cstdint>

struct Core_signals;

// The issue box: register file, decoder, issue and program counter.
unsigned ibox_rf_index(unsigned n, unsigned mode_code);
uint32_t ibox_rf_read(const Core_model& m, unsigned n, unsigned mode_code, int psr_form);
uint32_t ibox_rf_written(const Core_model& m, unsigned n, unsigned mode_code);
void rfWrite(Core_model& m, unsigned n, unsigned mode_code, uint32_t value);
// The load/store multiple sequencer's bit counts; in their own namespace,
// as the assembler has a lowest_set_bit of its own.
namespace ibox {
int count_set_bits(uint32_t x);
int lowest_set_bit(uint32_t x);
}  // namespace ibox
void ibox_decode(Core_model& m);
void ibox_read_ports(Core_model& m);
void ibox_set_pc(Core_signals& c, uint32_t next);
void ibox_reset(Core_model& m);
// The instruction issuing from decode at this edge: a memory or
// coprocessor-15 instruction hands the data side its plan of accesses.
void ibox_issue(Core_model& m);
void ibox_memory(Core_model& m, uint32_t address);
// The pipeline's evaluations (ibox_pipe.cpp).
void ibox_latch(Core_model& m);
void ibox_rise(Core_model& m);
void ibox_high(Core_model& m);
void ibox_fall(Core_model& m);
void ibox_low(Core_model& m);
const char* ibox_version();

// The execute box: the gated clocks at a change of the core clock, the
// rising edge's latches, the high half (load/store attributes for the
// falling edge), the falling edge's latches, the low half (the inputs of
// the rising edge's latches); each recomputes the network.
uint32_t ebox_add_carry(uint32_t a, uint32_t b, uint32_t c);
uint32_t ebox_add_overflow(uint32_t a, uint32_t b, uint32_t c);
uint32_t ebox_funnel_shift(uint32_t h, uint32_t l, uint32_t n);
void ebox_latch(Core_model& m);
void ebox_rise(Core_model& m);
void ebox_high(Core_model& m);
void ebox_fall(Core_model& m);
void ebox_low(Core_model& m);
const char* ebox_version();

// The instruction fetch box.
void ybox_latch(Core_model& m);
void ybox_rise(Core_model& m);
void ybox_high(Core_model& m);
void ybox_fall(Core_model& m);
void ybox_low(Core_model& m);
const char* ybox_version();
// Translation: reset, the control register's decode, the look-up (1 on a
// hit, with the physical address), the domain and permission check of the hitting
// entry (1 on a fault), and the first- and second-level descriptor decodes
// (0 entry written, 1 coarse table to read, -1 translation fault).
void itb_reset(Core_model& m);
// A coprocessor-15 write's receive path: the command latches' and register
// copies' inputs (low evaluation), the gated clocks (at the clock's change),
// the latches and copies (rising edge) and the invalidation and domain
// fields (each phase-A evaluation).
void ybox_cp15_inputs(Core_model& m);
void ybox_cp15_latch(Core_model& m);
void ybox_cp15_rise(Core_model& m);
void ybox_cp15_phase_a(Core_model& m);
void itb_decode_control(Core_model& m);
int itb_lookup(Core_model& m, uint32_t va, uint32_t* pa);
int itb_check(Core_model& m, uint32_t va);
int itb_level1(Core_model& m, uint32_t va, uint32_t d);
int itb_level2(Core_model& m, uint32_t va, uint32_t d);

// The multiplier.
struct Mul_result {
    uint32_t low, high;
};
Mul_result mul_mac64(uint32_t rs, uint32_t rm, uint32_t acc_hi, uint32_t acc_lo, int is_signed);
// Cycles a multiply takes for the factor rs: 1, 2 or 3.
uint32_t mul_length(uint32_t rs);
void mul_latch(Core_model& m);
void mul_rise(Core_model& m);
void mul_low(Core_model& m);
const char* mul_version();

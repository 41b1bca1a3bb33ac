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

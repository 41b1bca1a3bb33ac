// The Corvex core's clock-phase dispatchers, as the chip's clock generator
// steps them. The core's units are not modelled yet: the dispatchers do
// nothing, the core's outputs keep their reset values and the chip runs
// with its AMBA bus-master transactor in the core's place.
#pragma once

#include <cstdint>

// Edge group.
void core_model_clock_change();
void core_model_bclk_rise();
void core_model_bclk_fall();
void core_model_clk_rise();
void core_model_clk_fall();

// Level group.
void core_model_bclk_high();
void core_model_bclk_low();
void core_model_clk_high();
void core_model_clk_low();

// The core's clock-switch enable output (no registered name).
uint32_t core_model_clk_switch_enable();

// The core's current program counter.
extern uint32_t core_pc;

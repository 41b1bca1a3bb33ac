#include "core/core_model.h"

uint32_t core_pc = 0;

void core_model_clock_change() {}
void core_model_bclk_rise() {}
void core_model_bclk_fall() {}
void core_model_clk_rise() {}
void core_model_clk_fall() {}
void core_model_bclk_high() {}
void core_model_bclk_low() {}
void core_model_clk_high() {}
void core_model_clk_low() {}

uint32_t core_model_clk_switch_enable()
{
    return 0;
}

#include "chip/clock/clock_gen.h"

#include <string>

#include "core/core_model.h"

Core_dispatchers core_model_dispatchers()
{
    return Core_dispatchers{
        {core_model_clock_change, core_model_bclk_rise, core_model_bclk_fall, core_model_clk_rise,
         core_model_clk_fall},
        {core_model_bclk_high, core_model_bclk_low, core_model_clk_high, core_model_clk_low},
        core_model_clk_switch_enable,
        core_model_edge_phase,
        core_model_level_phase};
}

Core_dispatchers core_dispatchers = core_model_dispatchers();

void create_clock_gen(Clock_gen& k, const char* chip_prefix, const Clock_gen_wires& wires)
{
    k.wires = wires;
    const std::string p = std::string(chip_prefix ? chip_prefix : "") + "k.";
#define CLOCK_GEN_REGISTER(name) k.states.emplace_back(new State((p + #name).c_str(), SIGNAL, 1, &k.name));
    CLOCK_GEN_LIST(CLOCK_GEN_REGISTER)
#undef CLOCK_GEN_REGISTER
}

namespace {

// Derived clocks, after every change of rclk2 or cclk.
inline __attribute__((always_inline)) void k_update_clocks(Clock_gen& k)
{
    const uint32_t old_iclk = k.iclk;
    const uint32_t old_dclk3 = k.dclk3;
    if (!k.rclk2)
        k.buf_wait = k.k_buf_wait;
    k.iclk = k.rclk2 && !k.buf_wait;
    k.dclk3 = k.c_reset ? k.iclk : ((k.cce && k.cclk) || (k.iclk && k.rce));
    if (!old_iclk && k.iclk)
        k.toggled_iclk ^= 1;
    if (!old_dclk3 && k.dclk3)
        k.toggled_dclk3 ^= 1;
}

// Hands the clocks to the core model and steps it through the edge phase.
// What the core drives back to the generator is taken only after the
// level phase, which always follows and overwrites it: nothing reads the
// generator's copies between the two.
inline __attribute__((always_inline)) void k_edge(Clock_gen& k, Core_model& core)
{
    Core_signals& c = core.c;
    c.old_rclkA = k.last_rclk2;
    c.old_phiA = k.last_dclk3;
    c.rclkA = k.rclk2;
    c.phiA = k.dclk3;
    c.k_rclk2_h = k.rclk2;
    c.core_rst_l = !k.c_reset;
    c.k_irq_sync_h = k.irq;
    c.k_fiq_sync_h = k.fiq;
    c.j__test_mode_h = 0;
    c.deskew_clk = !k.cclk;
    if (k.rclk2 && !k.last_rclk2)
        k.B_D_oe = !c.b__asb_next_read_in_progress;

    const Core_dispatchers& d = core_dispatchers;
    if (d.edge_step) {
        d.edge_step(core);
    } else {
        for (void (*step)(Core_model&) : d.edge)
            step(core);
    }
    k.last_rclk2 = k.rclk2;
    k.last_dclk3 = k.dclk3;
}

// The level phase of the same half: the clocks are those the edge phase
// handed over and no box writes them, so only their last values, now the
// same as the clocks, are handed anew. Then the core's outputs that steer
// the clocks come back.
inline __attribute__((always_inline)) void k_level(Clock_gen& k, Core_model& core)
{
    Core_signals& c = core.c;
    c.old_rclkA = k.last_rclk2;
    c.old_phiA = k.last_dclk3;

    const Core_dispatchers& d = core_dispatchers;
    if (c.phiA == c.old_phiA && c.rclkA == c.old_rclkA && d.level_step) {
        d.level_step(core);
    } else if (c.phiA == c.old_phiA && c.rclkA == c.old_rclkA) {
        // Two or three passes: a third only while the bus clock holds.
        for (int pass = 1;; ++pass) {
            for (void (*step)(Core_model&) : d.level)
                step(core);
            const int limit = c.rclkA == c.old_rclkA ? 3 : 2;
            if (pass >= limit)
                break;
        }
    }

    k.y_cache_en = c.y_cache_en;
    k.y_switch_to_bus_clock = c.y_switch_to_bus_clock_h;
    k.c_swt_ena = d.clk_switch_enable(core);
    k.k_buf_wait = !c.nWAIT;
}

}  // namespace

void clock_gen_first_half(Clock_gen& k)
{
    Core_model& core = *k.wires.core;
    k.irq = *k.wires.irq;
    k.fiq = *k.wires.fiq;
    // rising phase
    k.cclk = 1;
    const uint32_t rclk2_was = k.rclk2;
    k.rclk2 ^= 1;
    k.toggled_cclk ^= 1;
    if (!rclk2_was)
        k.toggled_rclk2 ^= 1;
    k_update_clocks(k);
    k_edge(k, core);
    // level phase
    k_level(k, core);
    k_update_clocks(k);
    core_clock_enable_terms(k.swt_en, k.y_switch_to_bus_clock, k.iclk, k.c_reset, k.cset, k.cclr, k.rset,
                            k.rclr);
}

void clock_gen_second_half(Clock_gen& k)
{
    const Clock_gen_wires& w = k.wires;
    Core_model& core = *w.core;
    // bus inputs to the core
    core.c.B_WAIT = *w.bus_wait[0] || *w.bus_wait[1] || *w.bus_wait[2] || *w.bus_wait[3];
    if (*w.b_d_drive)
        core.c.B_D = *w.b_d;
    // falling phase
    k.cclk = 0;
    k.swt_en = k.y_cache_en && k.c_swt_ena;
    core_clock_enables_take(k.cce, k.rce, k.cset, k.cclr, k.rset, k.rclr);
    k_update_clocks(k);
    k_edge(k, core);
    // level phase
    k_level(k, core);
    k_update_clocks(k);
    // bus output of the core
    if (k.B_D_oe)
        *w.b_d = core.c.B_D;
}

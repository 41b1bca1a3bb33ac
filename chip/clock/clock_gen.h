// The clock generator "k" of a chip: derives the core's clocks from the
// chip's core cycle (a rising and a level phase in each half), hands them
// to the core model's signals, steps the core model's dispatchers and takes
// back the outputs that steer the clocks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kernel/state/state.h"

struct Core_model;

// What the generator reads and drives of its neighbours, bound once when
// the chip is built, grouped by the unit that drives each; in brackets
// when the generator reads it.
struct Clock_gen_wires {
    // The core it clocks: it hands the core its clocks and steps the
    // core's boxes through the edge and level phases of each half [both
    // halves], and writes the core's bus inputs [second half]. The
    // generator is the core's clock, so it holds the whole model, which
    // the core's dispatchers take.
    Core_model* core = nullptr;
    // Driven by the peripherals: their interrupt lines to the core [first
    // half].
    const uint32_t* irq = nullptr;
    const uint32_t* fiq = nullptr;
    // Driven by the bus slaves (the peripherals, the core bus interface,
    // the SDRAM and SRAM controllers' AMBA sides): their wait outputs
    // [second half].
    static constexpr int BUS_WAITS = 4;
    const uint32_t* bus_wait[BUS_WAITS] = {};
    // The chip's data bus between the core and the slaves, driven by the
    // slave whose drive flag is set [second half]; the core's output goes
    // back onto it [second half].
    const uint32_t* b_d_drive = nullptr;
    uint32_t* b_d = nullptr;
};

// Signals, 1 bit each, in registration order.
// clang-format off
#define CLOCK_GEN_LIST(X)    \
    X(c_reset)               \
    X(k_buf_wait)            \
    X(y_switch_to_bus_clock) \
    X(c_swt_ena)             \
    X(y_cache_en)            \
    X(cclk)                  \
    X(rclk2)                 \
    X(iclk)                  \
    X(dclk3)                 \
    X(last_rclk2)            \
    X(last_dclk3)            \
    X(toggled_dclk3)         \
    X(toggled_iclk)          \
    X(toggled_rclk2)         \
    X(toggled_cclk)          \
    X(buf_wait)              \
    X(cce)                   \
    X(rce)                   \
    X(cset)                  \
    X(cclr)                  \
    X(rset)                  \
    X(rclr)                  \
    X(swt_en)                \
    X(irq)                   \
    X(fiq)                   \
    X(B_D_oe)                \
    X(B_RESET_L)
// clang-format on

struct Clock_gen {
#define CLOCK_GEN_FIELD(name) uint32_t name = 0;
    CLOCK_GEN_LIST(CLOCK_GEN_FIELD)
#undef CLOCK_GEN_FIELD
    std::vector<std::unique_ptr<State>> states;
    Clock_gen_wires wires;
};

// What the neighbours read and drive of the generator without a line,
// by name: the core's reset (which the PCI unit drives in its place while
// it runs) and the board's reset input.
inline uint32_t* clock_gen_core_reset(Clock_gen& k)
{
    return &k.c_reset;
}
inline const uint32_t* clock_gen_board_reset_l(const Clock_gen& k)
{
    return &k.B_RESET_L;
}

// The core model's clock-phase dispatchers as the generator calls them:
// the core model's own (core/core_model.h) unless a test puts others in.
struct Core_dispatchers {
    // clock_change, bclk_rise, bclk_fall, clk_rise, clk_fall
    void (*edge[5])(Core_model&);
    // bclk_high, bclk_low, clk_high, clk_low
    void (*level[4])(Core_model&);
    // The core's clock-switch enable output.
    uint32_t (*clk_switch_enable)(const Core_model&);
    // When set, the whole edge step, or the whole level step with its
    // passes, in one call that does what the calls above would do; the
    // core model's own are, a test's stand-ins need not be.
    void (*edge_step)(Core_model&) = nullptr;
    void (*level_step)(Core_model&) = nullptr;
};
extern Core_dispatchers core_dispatchers;
// The core model's own dispatchers.
Core_dispatchers core_model_dispatchers();

// Registers the states under the chip prefix and "k." and binds the
// wires. Its reset is the reset of all states.
void create_clock_gen(Clock_gen& k, const char* chip_prefix, const Clock_gen_wires& wires);

// The two halves of the chip's core cycle.
void clock_gen_first_half(Clock_gen& k);
void clock_gen_second_half(Clock_gen& k);

// The Corvex core model: one record of signals per chip, the registration
// of those signals as states, and the nine phase dispatchers through which
// the chip's clock generator steps the boxes.
//
// The chip's clock generator writes the core's clock and reset inputs
// into the record and then makes an edge step (the five edge dispatchers,
// in the order declared below) or a level step (three passes of the four
// level dispatchers). Each dispatcher tests its own condition, so calling
// all of them at every step is always right.
//
// The boxes meet only through the record, in one fixed order: issue,
// execute, fetch, data memory, multiplier, write buffer, SB read buffer on
// the core clock; write buffer, SB read buffer, bus interface, arbiter on
// the bus clock. The bus interface, the arbiter and the clock box are
// modelled; the other boxes join in their places as they are written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/core_signals.h"
#include "core/dside.h"
#include "core/ibox_retire.h"
#include "kernel/lw_array.h"
#include "kernel/state.h"

// Replays the steps of a core held in reset once its storage repeats with
// the bus clock, instead of running the boxes (core_model.cpp).
struct Core_reset_replay {
    enum Mode { OFF, RECORD, REPLAY };
    struct Step {
        int kind = 0;  // 0 edge step, 1 level step
        uint64_t epoch = 0;
        static constexpr int input_count = 14;
        uint32_t inputs[input_count] = {};  // the outside-written words at its start
        std::vector<std::pair<uint32_t, uint32_t>> diff;  // word offset, value after
    };
    static constexpr int period = 8;  // steps per bus clock period: two chip cycles
    Mode mode = OFF;
    bool skipping = false;    // the current step was replayed
    bool recording = false;   // the current step is being recorded
    int level_pass = 0;       // passes of the current level step begun
    int64_t step_index = 0;   // steps recorded since recording began
    int replay_pos = 0;
    int idle_steps = 0;       // steps left before recording is tried again
    std::vector<Core_signals> snapshots;  // period + 1 step starts
    Step steps[period];
    uint64_t replayed = 0;    // steps replayed, for tests and statistics
};

// The inputs of the fetch box's latches that are plain words: computed in
// the level evaluations, taken at the next edge.
struct Ybox_inputs {
    uint32_t ireset = 0, iidle_state = 0, ilevel1_fetch = 0, ilevel2_fetch = 0,
             imiss_state = 0, edge_ilevel1 = 0, edge_ilevel2 = 0, edge_imiss = 0,
             j_ild_req = 0, j_ild_req_in = 0, j_bus_access = 0, j_bus_access_pipe = 0,
             icache_instruction = 0, ibeat_cntr = 0, ilevel1_des_addr = 0, ilevel2_des_addr = 0;
    uint32_t j_ivalid_B = 0, j_iabort_B = 0, j_ild_size_temp = 0, ilevel1_fetch_B = 0,
             ilevel2_fetch_B = 0, ibank_piped = 0, j_fill_piped = 0;
    // Coprocessor-15 command latches and register copies.
    uint32_t icrn_B = 0, j_wr_pid = 0, j_db_isac = 0, itb_flush_all_B = 0,
             write_cfg_data_pipe = 0, itable_ctl = 0, itable_base = 0, idom_data = 0, j_pid = 0,
             j_isac = 0;
};

// The fetch box's storage. The instruction cache: 16 banks of 32 lines of 8 words, tags
// (address bits 31:9, valid in bit 0) and each bank's next line to fill.
struct Core_icache {
    uint32_t data[4096] = {};
    uint32_t tag[512] = {};
    Ybox_inputs in;
    // What the last settling pass of the current level read at its start
    // (settle_words words, ybox.cpp).
    static constexpr int settle_words = 38;
    uint32_t settle_start[settle_words] = {};
    uint64_t settle_epoch = 0;
    uint32_t settle_valid = 0;
    // The instruction translation buffer: 32 entries of virtual, physical
    // and protection words; and the access field of each domain.
    uint32_t itb[96] = {};
};

struct Core_model {
    Core_signals c;
    Core_icache icache;
    // The data side's storage and the plan under way.
    Core_dside dside;
    // The monitor's address-trace table: the data side reports loads and
    // stores of these word addresses; none while null.
    const uint32_t* address_traces = nullptr;
    const int* address_trace_count = nullptr;
    // When set, the issue and fetch boxes stay idle, so the bus-side boxes
    // can be driven and watched alone.
    bool issue_off = false;
    // The instruction in decode has not issued yet (its results are
    // computed once, at the edge it issues), and whether it issues at the
    // next rising edge.
    uint32_t i_issue_pending = 0;
    uint32_t i_issue_now = 0;
    // A sequence's later cycles, as their entries enter the execute
    // stage: a store multiple's next transfer reads its register (the
    // instruction's address for the PC's +12), a load/store multiple's base
    // write-back goes in with its last entry, a long multiply's second
    // cycle reads RdHi and writes the result.
    uint32_t i_lsm_store = 0, i_lsm_next = 0, i_lsm_address = 0;
    uint32_t i_lsm_wb = 0, i_lsm_wb_reg = 0, i_lsm_wb_value = 0;
    uint32_t i_mull_pending = 0, i_mull_now = 0;
    // The writes of an instruction issued behind an outstanding access.
    Ibox_retire_record retire;
    // What the issue box's last low evaluation of this phase read from the
    // other boxes; a pass that finds the same recomputes nothing.
    static constexpr int ibox_low_inputs = 16;
    uint32_t ibox_low_seen[ibox_low_inputs] = {};
    uint64_t ibox_low_epoch = 0;
    uint32_t ibox_low_valid = 0;
    // Consistency reports printed; shown by the monitor.
    uint32_t bugchk_count = 0;
    // The monitor's trace word of the memory-side boxes.
    uint32_t a_trace = 0;
    // The issue box's copy of its clock-switch enable for the clock
    // generator; no state.
    uint32_t i_clk_swt_ena_ext = 0;
    // Bus clock cycles since the core's reset was last released.
    uint32_t cycles_out_of_reset = 0;
    // Called with the name of each dispatcher and box step that runs; off
    // (null) in normal use.
    void (*step_log)(const char* step) = nullptr;
    Core_reset_replay replay;
    // The registered states and word arrays of this core.
    std::vector<std::unique_ptr<State>> states;
    std::vector<std::unique_ptr<Lw_array>> arrays;
};

// Registers every core signal under chip_prefix ("" for the unnamed chip,
// else "<chip>.") followed by "c.", in byte order of the names, through
// the three routines below. Each signal's word is set to 0; word arrays
// keep their words. A state that cannot be allocated is reported and
// skipped. 1 when every registration was made, else 0.
int register_core_signals(Core_model& m, const char* chip_prefix);
int register_core_signals_1(Core_model& m, const std::string& prefix);
int register_core_signals_2(Core_model& m, const std::string& prefix);
int register_core_signals_3(Core_model& m, const std::string& prefix);

// Edge group.
void core_model_clock_change(Core_model& m);
void core_model_bclk_rise(Core_model& m);
void core_model_bclk_fall(Core_model& m);
void core_model_clk_rise(Core_model& m);
void core_model_clk_fall(Core_model& m);

// Level group.
void core_model_bclk_high(Core_model& m);
void core_model_bclk_low(Core_model& m);
void core_model_clk_high(Core_model& m);
void core_model_clk_low(Core_model& m);

// One step of each group in the clock generator's order, for the drivers
// that step the core without it; level steps settle in three passes.
inline void core_model_edge_step(Core_model& m)
{
    core_model_clock_change(m);
    core_model_bclk_rise(m);
    core_model_bclk_fall(m);
    core_model_clk_rise(m);
    core_model_clk_fall(m);
}
inline void core_model_level_step(Core_model& m)
{
    for (int pass = 0; pass < 3; ++pass) {
        core_model_bclk_high(m);
        core_model_bclk_low(m);
        core_model_clk_high(m);
        core_model_clk_low(m);
    }
}

// The issue box's clock-switch enable, which the clock generator reads
// back after each step.
inline uint32_t core_model_clk_switch_enable(const Core_model& m)
{
    return m.i_clk_swt_ena_ext;
}

// The enables of the core's two clocks, as the chip's clock generator
// keeps them: the core on its own clock (cce) or on the bus clock (rce).
// The terms are formed after the first half of a core cycle: to the
// core's own clock while switching is allowed and the core does not ask
// for the bus clock; back to the bus clock (while the gated bus clock is
// low) when it does, and in reset.
inline void core_clock_enable_terms(uint32_t switch_enabled, uint32_t to_bus, uint32_t iclk,
                                    uint32_t reset, uint32_t& cset, uint32_t& cclr,
                                    uint32_t& rset, uint32_t& rclr)
{
    cset = rclr = switch_enabled && !to_bus && !iclk;
    cclr = to_bus || reset;
    rset = reset || (to_bus && !iclk);
}

// The terms taken at the falling phase of the core cycle.
inline void core_clock_enables_take(uint32_t& cce, uint32_t& rce, uint32_t cset, uint32_t cclr,
                                    uint32_t rset, uint32_t rclr)
{
    if (cclr)
        cce = 0;
    else if (cset)
        cce = 1;
    if (rset)
        rce = 1;
    else if (rclr)
        rce = 0;
}

// A box's report of an impossible internal value. Silent while the core is
// in reset and during its first ten cycles; never an error.
void core_model_bugchk(Core_model& m, const char* text);

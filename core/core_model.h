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

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/core_signals.h"
#include "core/dside.h"
#include "kernel/state/lw_array.h"
#include "kernel/state/state.h"

// Replays the steps of a core held in reset once its storage repeats with
// the bus clock, instead of running the boxes (core_model.cpp).
struct Core_reset_replay {
    enum Mode { OFF, RECORD, REPLAY };
    struct Step {
        int kind = 0;  // 0 edge step, 1 level step
        uint64_t epoch = 0;
        static constexpr int input_count = 14;
        uint32_t inputs[input_count] = {};                // the outside-written words at its start
        std::vector<std::pair<uint32_t, uint32_t>> diff;  // word offset, value after
    };
    static constexpr int period = 8;  // steps per bus clock period: two chip cycles
    Mode mode = OFF;
    bool skipping = false;   // the current step was replayed
    bool recording = false;  // the current step is being recorded
    int level_pass = 0;      // passes of the current level step begun
    int64_t step_index = 0;  // steps recorded since recording began
    int replay_pos = 0;
    int idle_steps = 0;                   // steps left before recording is tried again
    std::vector<Core_signals> snapshots;  // period + 1 step starts
    Step steps[period];
    uint64_t replayed = 0;  // steps replayed, for tests and statistics
};

// The inputs of the fetch box's latches that are plain words: computed in
// the level evaluations, taken at the next edge.
struct Ybox_inputs {
    uint32_t ireset = 0, iidle_state = 0, ilevel1_fetch = 0, ilevel2_fetch = 0, imiss_state = 0,
             edge_ilevel1 = 0, edge_ilevel2 = 0, edge_imiss = 0, j_ild_req = 0, j_ild_req_in = 0,
             j_bus_access = 0, j_bus_access_pipe = 0, icache_instruction = 0, ibeat_cntr = 0,
             ilevel1_des_addr = 0, ilevel2_des_addr = 0;
    uint32_t j_ivalid_B = 0, j_iabort_B = 0, j_ild_size_temp = 0, ilevel1_fetch_B = 0, ilevel2_fetch_B = 0,
             ibank_piped = 0, j_fill_piped = 0;
    // Coprocessor-15 command latches and register copies.
    uint32_t icrn_B = 0, j_wr_pid = 0, j_db_isac = 0, itb_flush_all_B = 0, write_cfg_data_pipe = 0,
             itable_ctl = 0, itable_base = 0, idom_data = 0, j_pid = 0, j_isac = 0;
};

// The inputs of the execute box's latches that are plain words: those of
// the phase-A latches formed in the low evaluation and taken at the next
// rising edge, those of the load/store phase-B latches formed in the high
// evaluation and taken at the falling edge.
struct Ebox_inputs {
    // Operands, shifter and ALU controls (taken as the execute stage
    // advances; the N operand under its own clock; the shift type at every
    // rising edge).
    uint32_t rm = 0, rn = 0, rs = 0, rm_mul_raw = 0, rn_mul_raw = 0, alu_c_in = 0;
    uint32_t shift_type = 0, shift_cnt = 0, zero_shift_out = 0, shift_out_gets_rm = 0;
    uint32_t sel_low_c = 0, sel_high_c = 0, sel_old_c = 0, sel_rm_0_c = 0, sel_rm_31_c = 0;
    uint32_t do_rrx = 0, pass_cpsr = 0, pass_spsr = 0, mrs = 0, not_rn = 0, not_rm = 0;
    uint32_t alu_ctl = 0;
    // Status: the flags, the mode byte, the saved-status write value.
    uint32_t cc[4] = {}, cpsr_mode = 0, spsr_wr_bus = 0;
    // The load/store decode (taken as the execute stage advances) and
    // address (at every rising edge).
    uint32_t ls_byte = 0, ls_half = 0, ls_read = 0, ls_write = 0, ls_sext = 0, ls_pre_idx = 0;
    uint32_t doing_lsm = 0, ls_access_mode = 0, ls_26_bit = 0, lsm = 0, lsm_first = 0;
    uint32_t lsm_last = 0, byte_delayed_temp = 0, hword_delayed_temp = 0, ls_addr = 0;
    // The phase-B latches the data side reads.
    struct Phase_b {
        uint32_t read = 0, write = 0, byte = 0, hword = 0, sign_ext = 0, access_mode = 0;
        uint32_t bit26 = 0, lsm = 0, lsm_first = 0, lsm_last = 0, st_data = 0;
        uint32_t byte_delayed = 0, hword_delayed = 0;
    } b;
};

// The inputs of the multiplier's latches, formed in the low evaluation:
// the kind, the factors and the accumulate word its gated clocks take.
struct Mul_inputs {
    uint32_t accum = 0, sign = 0, is_long = 0, rm = 0, rs = 0, rn = 0;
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
    // The instruction in decode has not issued yet (a memory instruction
    // hands the data side its plan of accesses at the edge it issues at),
    // and whether it issues at the next rising edge.
    uint32_t i_issue_pending = 0;
    uint32_t i_issue_now = 0;
    // What the decode at the last rising edge read of the execute box's
    // latches, which the execute box takes at that edge after it.
    uint32_t ibox_decode_seen[3] = {};
    // The execute box's and the multiplier's latch inputs.
    Ebox_inputs ebox_in;
    Mul_inputs mul_in;
    // What the execute box's last level evaluation of this phase read of
    // the data side and the multiplier; a pass that finds the same, after
    // the issue box found its own inputs the same, recomputes nothing. And
    // the deposit count its shifter and ALU were last evaluated at (they
    // read only the box's own latches and status).
    static constexpr int ebox_level_inputs = 6;
    uint32_t ebox_level_seen[ebox_level_inputs] = {};
    uint64_t ebox_level_epoch = 0;
    uint32_t ebox_level_valid = 0;
    uint64_t ebox_datapath_epoch = ~uint64_t{0};
    // One of the saved status registers' write clocks is 1.
    uint32_t ebox_spsr_clock = 0;
    // The issue box's last level evaluation was skipped (it found what
    // the one before it had found).
    uint32_t ibox_level_skipped = 0;
    // What the issue box's last level evaluation of this phase (high or
    // low) read from the other boxes; a pass that finds the same
    // recomputes nothing.
    static constexpr int ibox_low_inputs = 17;
    uint32_t ibox_low_seen[ibox_low_inputs] = {};
    uint64_t ibox_low_epoch = 0;
    uint32_t ibox_low_valid = 0;
    // What the bus side's (bus interface and arbiter) last level
    // evaluation of this level step read of the words that can change
    // between its passes; a pass that finds the same recomputes nothing
    // (core_model.cpp).
    static constexpr int bus_level_inputs = 31;
    uint32_t bus_level_seen[bus_level_inputs] = {};
    uint32_t bus_level_valid = 0;
    uint64_t bus_level_skipped = 0;  // passes left out, for tests
    // The record above is of an evaluation that the last pass of a level
    // step found standing, and what the chip drove into the bus side then
    // (and the count of writes by name): the next level step, after an edge
    // that left the bus clock alone, begins with that record when these are
    // the same (core_model.cpp).
    static constexpr int bus_carry_inputs = 10;
    uint32_t bus_carry_seen[bus_carry_inputs] = {};
    uint64_t bus_carry_epoch = 0;
    uint32_t bus_carry_reset = 0;  // the core's reset as that evaluation formed it
    uint32_t bus_carry = 0;
    uint32_t bus_level_left_out = 0;  // the pass before this one was left out
    // What the data side's (data memory box, write buffer, SB read buffer)
    // last level evaluation of this level step read of the words that can
    // change between its passes, and the data side's own record from the
    // write buffer on but for the plans, which change only at edges
    // (core_model.cpp); a pass that finds the same recomputes nothing.
    static constexpr int dside_level_inputs = 136;
    static constexpr std::size_t dside_level_buffers =
        offsetof(Core_dside, staged) - offsetof(Core_dside, wb);
    static constexpr std::size_t dside_level_control = sizeof(Core_dside) - offsetof(Core_dside, plan_count);
    uint32_t dside_level_seen[dside_level_inputs] = {};
    unsigned char dside_level_own[dside_level_buffers + dside_level_control] = {};
    int dside_level_staged = 0;
    uint32_t dside_level_bugchks = 0;  // the reports printed before that evaluation
    uint32_t dside_level_valid = 0;
    uint32_t dside_level_left_out = 0;  // the pass before this one was left out
    uint64_t dside_level_epoch = 0;     // the state writes by name as the last step began
    uint64_t dside_level_skipped = 0;   // passes left out, for tests
    // For tests: when set, a data-side pass that would be left out is
    // evaluated all the same, and one that changed a word of the core's
    // record or the data side's is counted in it.
    struct Dside_level_check {
        Core_signals c;
        Core_dside dside;
        uint64_t evaluated = 0;
        uint64_t changed = 0;
    };
    std::unique_ptr<Dside_level_check> dside_level_check;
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
    // The issue box's decode cache (ibox_decode.cpp): the words a decode
    // wrote for an instruction word and all else it read, direct-mapped,
    // so that the loop's few words are decoded once. Bit i of the valid
    // mask marks entry i; reset and restore clear it.
    static constexpr int ibox_decode_entries = 16;
    static constexpr int ibox_decode_outputs = 157;  // and the immediate, kept apart
    struct Ibox_decode_entry {
        uint32_t key[3];
        uint32_t keeps_immediate;  // the decode left i_immediate_mux as it was
        uint32_t immediate;
        uint32_t out[ibox_decode_outputs];
    };
    Ibox_decode_entry ibox_decode_cache[ibox_decode_entries] = {};
    uint32_t ibox_decode_valid = 0;
};

// The core's storage that no named signal holds (the caches, translation
// buffers, write and read buffers, the data side's plans, the latches'
// inputs and the boxes' own arrays) as a save file keeps it
// (core_save.cpp). 1 when written or read; a damaged record is reported
// and leaves the core as it was.
int core_model_save(const Core_model& m, FILE* f);
int core_model_restore(Core_model& m, FILE* f);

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

// One step of each group as the chip's clock generator makes it, in one
// call: the five edge dispatchers; or the level dispatchers in two passes,
// and a third while the bus clock holds.
void core_model_edge_phase(Core_model& m);
void core_model_level_phase(Core_model& m);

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
inline void core_clock_enable_terms(uint32_t switch_enabled, uint32_t to_bus, uint32_t iclk, uint32_t reset,
                                    uint32_t& cset, uint32_t& cclr, uint32_t& rset, uint32_t& rclr)
{
    cset = rclr = switch_enabled && !to_bus && !iclk;
    cclr = to_bus || reset;
    rset = reset || (to_bus && !iclk);
}

// The terms taken at the falling phase of the core cycle.
inline void core_clock_enables_take(uint32_t& cce, uint32_t& rce, uint32_t cset, uint32_t cclr, uint32_t rset,
                                    uint32_t rclr)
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

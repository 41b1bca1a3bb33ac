#include "core/core_model.h"

#include <array>
#include <cstring>
#include <new>
#include <utility>

#include "core/core_boxes.h"
#include "kernel/messages.h"
#include "kernel/sim/rest_image.h"
#include "kernel/sim/shortcuts.h"
#include "kernel/state/lw_array.h"
#include "kernel/state/state.h"

// ---- registration ----

namespace {

// One registration; 0 when the state could not be allocated.
int register_entry(Core_model& m, const std::string& prefix, const Core_signal_entry& e)
{
    const std::string name = prefix + e.name;
    uint32_t* word = core_signal_word(m.c, e.offset);
    try {
        if (e.count < 0) {
            m.states.emplace_back(new State(name.c_str(), SIGNAL, e.width, word));
        } else {
            std::unique_ptr<Lw_array> a(new Lw_array);
            if (a->import(name.c_str(), e.width, e.count, word))
                m.arrays.push_back(std::move(a));
        }
    } catch (const std::bad_alloc&) {
        // A signal without a name would silently miss from examine, save
        // and restore: say so.
        sim_error("Out of memory registering core signal \"%s\".\n", name.c_str());
        return 0;
    }
    return 1;
}

int register_range(Core_model& m, const std::string& prefix, int first, int count)
{
    int ok = 1;
    for (int i = first; i < first + count; ++i)
        ok &= register_entry(m, prefix, core_signal_entries[i]);
    return ok;
}

}  // namespace

int register_core_signals_1(Core_model& m, const std::string& prefix)
{
    return register_range(m, prefix, 0, core_signals_routine_1);
}

int register_core_signals_2(Core_model& m, const std::string& prefix)
{
    return register_range(m, prefix, core_signals_routine_1, core_signals_routine_2);
}

int register_core_signals_3(Core_model& m, const std::string& prefix)
{
    return register_range(m, prefix, core_signals_routine_1 + core_signals_routine_2, core_signals_routine_3);
}

int register_core_signals(Core_model& m, const char* chip_prefix)
{
    const std::string prefix = std::string(chip_prefix ? chip_prefix : "") + "c.";
    m.states.reserve(m.states.size() + core_signal_entry_count);
    int ok = register_core_signals_1(m, prefix);
    ok &= register_core_signals_2(m, prefix);
    ok &= register_core_signals_3(m, prefix);
    return ok;
}

// ---- reports and traces ----

void core_model_bugchk(Core_model& m, const char* text)
{
    const Core_signals& c = m.c;
    if (c.c_reset)
        return;
    // Only the monitor advances c.cycle; in the chip simulator the core's
    // own count of bus cycles out of reset opens the report.
    if (c.cycle <= 10 && m.cycles_out_of_reset <= 10)
        return;
    const uint32_t at = c.cycle ? c.cycle : m.cycles_out_of_reset;
    sim_print_ok("\nBUGCHK - %s\nAt %d pc=%08x cce=%d rce=%d\n\n", text, static_cast<int>(at), c.i_pc.q,
                 static_cast<int>(c.k_cce_h), static_cast<int>(c.k_rce_h));
    ++m.bugchk_count;
}

namespace {

constexpr uint32_t bus_trace_bit = 1u << 25;

void bus_trace(const Core_signals& c)
{
    sim_print_ok("ASB B_BCLK=%d A=%08x D=%08x TRAN=%x WR=%x SZ=%x BS=%d ERR=%d LOCK=%d WAIT=%d "
                 "cycle=%d  ",
                 static_cast<int>(c.rclkA), c.B_A, c.B_D, c.B_TRAN, c.B_WRITE, c.B_SIZE,
                 static_cast<int>(c.B_BS), static_cast<int>(c.B_ERROR), static_cast<int>(c.B_LOCK),
                 static_cast<int>(c.B_WAIT), static_cast<int>(c.cycle));
    sim_print_ok("APB A=%04x D=%08x WR=%d STB=%d\n", c.P_A, c.P_D, static_cast<int>(c.P_WRITE),
                 static_cast<int>(c.P_STB));
}

inline void log_step(const Core_model& m, const char* step)
{
    if (m.step_log)
        m.step_log(step);
}

// ---- the reset fast path ----
//
// While the core is held in reset its boxes force every state machine,
// request and counter idle, so after a bus clock or two the record repeats
// with the bus clock: the step that starts from the same words writes the
// same words. Once a whole period of steps has been recorded and the
// record at the start of a step equals the one a period earlier, each
// step is replayed from its record (the words it changed) instead of
// running the boxes. A replay is taken only when everything it depends on
// is as recorded: the kind of step, the words the chip writes between
// steps, and no write of any state by name (deposit, restore, reset) since
// the record; anything else drops back to running the boxes. Trace words
// that are set keep the boxes running, so every trace line still prints.

constexpr int recording_limit = 4 * Core_reset_replay::period;  // steps tried
constexpr int recording_pause = 1024;                           // steps run before trying again

// The words the chip writes into the record between steps.
#define INPUT_WORD(n) static_cast<uint32_t>(offsetof(Core_signals, n) / sizeof(uint32_t))
constexpr uint32_t input_offsets[] = {
    INPUT_WORD(old_rclkA),      INPUT_WORD(old_phiA),   INPUT_WORD(rclkA),        INPUT_WORD(phiA),
    INPUT_WORD(k_rclk2_h),      INPUT_WORD(core_rst_l), INPUT_WORD(k_irq_sync_h), INPUT_WORD(k_fiq_sync_h),
    INPUT_WORD(j__test_mode_h), INPUT_WORD(deskew_clk), INPUT_WORD(B_WAIT),       INPUT_WORD(B_D),
    INPUT_WORD(B_ERROR),        INPUT_WORD(c_reset)};
#undef INPUT_WORD
constexpr int input_count = Core_reset_replay::Step::input_count;
static_assert(sizeof input_offsets / sizeof input_offsets[0] == input_count);

bool traces_on(const Core_model& m)
{
    const Core_signals& c = m.c;
    return c.x_trace || c.k_trace || c.e_trace || c.i_trace || m.a_trace || m.step_log;
}

// Checked at every replayed step: one pass without branches.
template <std::size_t... I>
bool inputs_equal(Core_signals& c, const uint32_t* in, std::index_sequence<I...>)
{
    return ((*core_signal_word(c, input_offsets[I]) ^ in[I]) | ...) == 0;
}

bool inputs_match(Core_model& m, const Core_reset_replay::Step& s)
{
    return inputs_equal(m.c, s.inputs, std::make_index_sequence<input_count>());
}

void start_recording(Core_reset_replay& r)
{
    r.mode = Core_reset_replay::RECORD;
    r.step_index = 0;
    if (r.snapshots.empty())
        r.snapshots.resize(Core_reset_replay::period + 1);
}

// At the start of a step: true when the step was replayed and its
// dispatchers are to do nothing.
bool step_begin_replay(Core_model& m, int kind)
{
    Core_reset_replay& r = m.replay;
    r.skipping = false;
    if (r.recording) {
        // The last step was cut short: its record does not chain on.
        r.recording = false;
        r.step_index = 0;
    }
    if (!core_reset_replay) {  // the shortcut is off: every step runs the boxes
        r.mode = Core_reset_replay::OFF;
        return false;
    }
    if (r.mode == Core_reset_replay::OFF) {
        if (!m.c.c_reset)
            return false;
        start_recording(r);
    }
    if (!m.c.c_reset) {
        r.mode = Core_reset_replay::OFF;
        return false;
    }
    const uint64_t epoch = state_write_epoch();
    if (r.mode == Core_reset_replay::REPLAY) {
        const Core_reset_replay::Step& s = r.steps[r.replay_pos];
        if (s.kind == kind && s.epoch == epoch && inputs_match(m, s)) {
            for (const auto& [offset, value] : s.diff)
                *core_signal_word(m.c, offset) = value;
            r.replay_pos = (r.replay_pos + 1) % Core_reset_replay::period;
            ++r.replayed;
            r.skipping = true;
            return true;
        }
        start_recording(r);
    }
    if (r.idle_steps > 0) {
        --r.idle_steps;
        return false;
    }
    if (traces_on(m)) {
        r.step_index = 0;
        return false;
    }
    const int period = Core_reset_replay::period;
    const auto slot = [](int64_t i) { return static_cast<std::size_t>(i % (period + 1)); };
    const int64_t n = r.step_index;
    Core_signals& now = r.snapshots[slot(n)];
    now = m.c;
    if (n >= period) {
        const Core_reset_replay::Step& first = r.steps[n % period];
        bool steady = first.kind == kind;
        for (int i = 0; steady && i < period; ++i)
            steady = r.steps[i].epoch == epoch;
        if (steady && std::memcmp(&now, &r.snapshots[slot(n - period)], sizeof now) == 0) {
            // The record repeats: replay this step and every one after it.
            r.mode = Core_reset_replay::REPLAY;
            r.replay_pos = static_cast<int>(n % period);
            return step_begin_replay(m, kind);
        }
        if (n >= recording_limit) {
            r.idle_steps = recording_pause;
            r.step_index = 0;
            return false;
        }
    }
    Core_reset_replay::Step& s = r.steps[n % period];
    s.kind = kind;
    s.epoch = epoch;
    for (int i = 0; i < input_count; ++i)
        s.inputs[i] = *core_signal_word(m.c, input_offsets[i]);
    r.recording = true;
    return false;
}

// The same; a core out of reset, neither replaying nor recording, is
// answered here, without the call.
inline bool step_begin(Core_model& m, int kind)
{
    Core_reset_replay& r = m.replay;
    if (r.mode == Core_reset_replay::OFF && !r.recording && !m.c.c_reset) {
        r.skipping = false;
        return false;
    }
    return step_begin_replay(m, kind);
}

void step_end(Core_model& m)
{
    Core_reset_replay& r = m.replay;
    if (r.skipping) {
        r.skipping = false;
        return;
    }
    if (!r.recording)
        return;
    r.recording = false;
    const int period = Core_reset_replay::period;
    const int64_t n = r.step_index;
    const auto* before =
        reinterpret_cast<const uint32_t*>(&r.snapshots[static_cast<std::size_t>(n % (period + 1))]);
    const auto* after = reinterpret_cast<const uint32_t*>(&m.c);
    Core_reset_replay::Step& s = r.steps[n % period];
    s.diff.clear();
    constexpr std::size_t words = sizeof(Core_signals) / sizeof(uint32_t);
    rest_differences(before, after, words, words,
                     [&](std::size_t i) { s.diff.emplace_back(static_cast<uint32_t>(i), after[i]); });
    ++r.step_index;
}

// ---- the bus side's repeated level passes ----
//
// A level step evaluates the bus interface and the arbiter in each of its
// passes, for the sake of the core-clock boxes whose outputs they read.
// Within one level step most of what they read stands: their latches and
// gated clocks change only at edges, and the chip's clock, reset, wait and
// error inputs only between steps. The words that can change between the
// passes are listed below: what the other boxes drive to the bus side, and
// the bus words the two write themselves and read back (the held address
// and data, the arbiter's ends of transfers). A pass that finds every one
// of them as the pass before it did would compute what that pass computed;
// no other box writes what the two write, so their outputs stand, and the
// pass is left out. The record is begun anew in each level step's first
// pass, and nothing is left out while the step log watches.

#define BUS_WORD(n) static_cast<uint32_t>(offsetof(Core_signals, n) / sizeof(uint32_t))
constexpr uint32_t bus_level_offsets[] = {
    // what the fetch side, the data side, the write buffer and the SB read
    // buffer drive
    BUS_WORD(j_ild_size), BUS_WORD(j_ild_addr), BUS_WORD(j_ild_req), BUS_WORD(m_dld_size),
    BUS_WORD(m_dld_addr), BUS_WORD(m_dld_byte), BUS_WORD(m_dld_hword), BUS_WORD(m_lock), BUS_WORD(m_dld_req),
    BUS_WORD(wb_bm0), BUS_WORD(wb_bm1), BUS_WORD(wb_bm2), BUS_WORD(wb_bm3), BUS_WORD(wb_dst_addr),
    BUS_WORD(wb_seq), BUS_WORD(wb_data_out), BUS_WORD(wb_dst_no_buf), BUS_WORD(wb_dst_pri),
    BUS_WORD(wb_dst_req), BUS_WORD(sbq_dl_out), BUS_WORD(sb_pa), BUS_WORD(sb_biu_request),
    BUS_WORD(big_endian),
    // the words the two write and read back
    BUS_WORD(B_A), BUS_WORD(B_BS), BUS_WORD(B_LOCK), BUS_WORD(B_SIZE), BUS_WORD(B_TRAN), BUS_WORD(B_WRITE),
    BUS_WORD(B_D), BUS_WORD(core_rst_l_deskewed)};
#undef BUS_WORD
static_assert(sizeof bus_level_offsets / sizeof bus_level_offsets[0] == Core_model::bus_level_inputs);

// The first words, those the other boxes drive; the rest only the two
// write.
constexpr std::size_t bus_level_driven = 23;
static_assert(bus_level_offsets[bus_level_driven] == offsetof(Core_signals, B_A) / sizeof(uint32_t));

// The words from first on as kept: a chain of compares that stops at the
// first word that differs, the offsets constants. In a quiet pass every
// word is the same, so nothing is stored. Inlined, with the check below,
// into the level step: they run at every pass.
template <std::size_t first, std::size_t... I>
__attribute__((optimize("no-tree-slp-vectorize"), always_inline)) inline bool
bus_level_same(Core_signals& c, const uint32_t* seen, std::index_sequence<I...>)
{
    return ((*core_signal_word(c, bus_level_offsets[first + I]) == seen[first + I]) && ...);
}

template <std::size_t... I>
__attribute__((optimize("no-tree-slp-vectorize"))) void bus_level_keep(Core_signals& c, uint32_t* seen,
                                                                       std::index_sequence<I...>)
{
    ((seen[I] = *core_signal_word(c, bus_level_offsets[I])), ...);
}

// What else the bus side's level evaluation reads that is neither one of
// the words above nor a latch or gated clock of its own (which change only
// at edges of the bus clock): the clocks and chip inputs, which the chip
// writes between steps; and the requests of the test interface and the
// DMA masters, which only a deposit writes. The reset it forms, which the
// chip writes too, is kept apart, as the evaluation left it. The deskew
// clock, which turns with every half of the
// chip's cycle, is not among them: it only lets the reset pin through to
// its deskewed copy, which changes nothing while the two are the same.
#define CARRY_WORD(n) static_cast<uint32_t>(offsetof(Core_signals, n) / sizeof(uint32_t))
constexpr uint32_t bus_carry_offsets[] = {
    CARRY_WORD(rclkA),      CARRY_WORD(old_rclkA), CARRY_WORD(core_rst_l), CARRY_WORD(j__test_mode_h),
    CARRY_WORD(B_WAIT),     CARRY_WORD(B_ERROR),   CARRY_WORD(l_tst_treq), CARRY_WORD(l_pm_mslprq),
    CARRY_WORD(b_dma0_req), CARRY_WORD(b_dma1_req)};
#undef CARRY_WORD
static_assert(sizeof bus_carry_offsets / sizeof bus_carry_offsets[0] == Core_model::bus_carry_inputs);

// True when this pass of the bus side can be left out; the words it read
// are kept for the next pass (unless they are those kept already). After a
// pass left out, the words only the two write are as that pass found them:
// the words the other boxes drive are what remain to compare. A pass
// left out at the end of a level step shows that the evaluation kept is
// one whose outputs stand: it read what it wrote. Its record then goes on
// to the next level step (bus_level_begin).
inline __attribute__((always_inline)) bool bus_level_unchanged(Core_model& m, int pass)
{
    if (!core_bus_level_skip || m.step_log) {
        m.bus_level_valid = 0;
        m.bus_carry = 0;
        return false;
    }
    constexpr std::size_t driven = bus_level_driven, own = Core_model::bus_level_inputs - bus_level_driven;
    if (m.bus_level_valid && bus_level_same<0>(m.c, m.bus_level_seen, std::make_index_sequence<driven>()) &&
        (m.bus_level_left_out ||
         bus_level_same<driven>(m.c, m.bus_level_seen, std::make_index_sequence<own>()))) {
        ++m.bus_level_skipped;
        m.bus_level_left_out = 1;
        if (pass == 3 && core_bus_level_carry) {
            m.bus_carry_reset = m.c.c_reset;
            m.bus_carry = 1;
        }
        return true;
    }
    bus_level_keep(m.c, m.bus_level_seen, std::make_index_sequence<Core_model::bus_level_inputs>());
    m.bus_level_valid = 1;
    m.bus_level_left_out = 0;
    m.bus_carry = 0;
    return false;
}

// At the first pass of a level step: the record of the passes begins
// anew, unless the step before ended on an evaluation that stands, no edge
// of the bus clock came between (the bus side's latches and gated clocks
// are as that evaluation read them), and nothing it reads beyond the
// record's words moved: then a first pass that finds the record's words
// the same computes what that evaluation computed, and is left out too.
// The chip's inputs stand through a level step: they are kept here.
void bus_level_begin(Core_model& m)
{
    // The words only the two write may have been written between the steps
    // (the chip drives the data bus): they are compared again.
    m.bus_level_left_out = 0;
    constexpr auto words = std::make_index_sequence<Core_model::bus_carry_inputs>();
    const uint64_t epoch = state_write_epoch();
    if (m.bus_carry && core_bus_level_carry && m.c.core_rst_l_deskewed == m.c.core_rst_l &&
        m.c.c_reset == m.bus_carry_reset && m.bus_carry_epoch == epoch &&
        signal_words_same<bus_carry_offsets>(m.c, m.bus_carry_seen, words))
        return;
    signal_words_keep<bus_carry_offsets>(m.c, m.bus_carry_seen, words);
    m.bus_carry_epoch = epoch;
    m.bus_level_valid = 0;
    m.bus_carry = 0;
}

// ---- the data side's repeated level passes ----
//
// A level step evaluates the data side (the data memory box with its write
// buffer and SB read buffer) in each of its passes, as it does the bus
// side. What the data side reads can change between two passes of one
// level step only through these words:
// - what the other boxes drive to it in their level passes: the execute
//   box's access, the issue box's cache, buffer and translation requests,
//   the multiplier's result, the bus interface's and the buffers' bus-side
//   words;
// - its own words that an earlier part of an evaluation reads and a later
//   part writes (the handshakes, the look-up results, the next-state
//   terms), so that the pass after one that changed them sees them anew;
// - the monitor's counts that an evaluation adds to;
// - its own record from the write buffer on (the buffers' entries, the
//   control state, the latch inputs and what the write buffer saw last),
//   compared whole, but for the staged plans and the plan under way,
//   which the issue box and the box itself write only at rising edges.
// Everything else it reads is a latch, a gated clock or a chip input,
// which change only at edges or between steps. A pass that finds every
// word and its record as the pass before it found them computes what that
// pass computed, and no other box writes what it writes, so the pass is
// left out. It is not left out while a trace or the step log watches (a
// pass prints its lines), nor after a pass that printed a report. The
// record is begun anew at every edge; a level step after an edge step that
// moved no clock goes on with the last one's (dside_level_step).
// After a pass left out, its own words and its record are compared no
// more, but for the SB's words, which the SB's bus side writes in its level
// passes: nothing but its evaluation writes the rest that it reads.
// The core's tests evaluate every pass left out once more and see that it
// changes no word (Core_model::dside_level_check).

struct Dside_span {
    uint32_t offset, words;
};
#define DSIDE_SPAN(n)                                                                                        \
    Dside_span                                                                                               \
    {                                                                                                        \
        offsetof(Core_signals, n) / sizeof(uint32_t), sizeof(Core_signals::n) / sizeof(uint32_t)             \
    }
// What the other boxes drive in their level passes. Their latches are not
// among these: a latch's output takes its input only at an edge (the bus
// interface's and the arbiter's at the bus clock's, which begin the record
// anew).
constexpr Dside_span dside_level_outside_spans[] = {
    DSIDE_SPAN(B_A),
    DSIDE_SPAN(CONFIG),
    DSIDE_SPAN(b_addr_dld_rd),
    DSIDE_SPAN(b_dabort),
    DSIDE_SPAN(b_inc_tag_ptr_out),
    DSIDE_SPAN(b_mux_wb_high),
    DSIDE_SPAN(b_rd_wb_high),
    DSIDE_SPAN(c_reset),
    DSIDE_SPAN(e_ls_26_bit),
    DSIDE_SPAN(e_ls_access_mode),
    DSIDE_SPAN(e_ls_addr),
    DSIDE_SPAN(e_ls_addr_munged),
    DSIDE_SPAN(e_ls_byte),
    DSIDE_SPAN(e_ls_byte_hold),
    DSIDE_SPAN(e_ls_hword),
    DSIDE_SPAN(e_ls_hword_hold),
    DSIDE_SPAN(e_ls_lsm),
    DSIDE_SPAN(e_ls_lsm_first),
    DSIDE_SPAN(e_ls_read),
    DSIDE_SPAN(e_ls_sign_ext),
    DSIDE_SPAN(e_ls_st_data),
    DSIDE_SPAN(e_ls_write),
    DSIDE_SPAN(e_mul_data),
    DSIDE_SPAN(e_mul_mux_sel),
    DSIDE_SPAN(e_new_ls_addr),
    DSIDE_SPAN(i_db_dsa),
    DSIDE_SPAN(i_db_dsc),
    DSIDE_SPAN(i_db_dsd),
    DSIDE_SPAN(i_db_dsdm),
    DSIDE_SPAN(i_dc_copyback_ent),
    DSIDE_SPAN(i_dc_copyback_ent_flush),
    DSIDE_SPAN(i_dc_drain_wb),
    DSIDE_SPAN(i_dc_flush_all),
    DSIDE_SPAN(i_dc_flush_ent),
    DSIDE_SPAN(i_dtb_flush_all),
    DSIDE_SPAN(i_dtb_flush_ent),
    DSIDE_SPAN(i_ls_req_swp),
    DSIDE_SPAN(i_qual_buf_ld_do_mcr),
    DSIDE_SPAN(i_sb_bn),
    DSIDE_SPAN(i_sb_dl),
    DSIDE_SPAN(i_sb_inv_all),
    DSIDE_SPAN(i_sb_inv_ent),
    DSIDE_SPAN(i_sb_load),
    DSIDE_SPAN(j_bus_access),
    DSIDE_SPAN(nWAIT),
    DSIDE_SPAN(phiB),
    DSIDE_SPAN(post_mux_data),
    DSIDE_SPAN(rclkA_W),
    DSIDE_SPAN(rclkA_data_write_enable),
    DSIDE_SPAN(rclkA_nW),
    DSIDE_SPAN(rclkA_nW_b_dr_data_clk),
    DSIDE_SPAN(rclkB_W),
    DSIDE_SPAN(rclkB_W_sb_dvalid),
    DSIDE_SPAN(rclkB_data_read_enable),
    DSIDE_SPAN(rclkB_nW),
    DSIDE_SPAN(rclkB_nW_b_rd_data_clk),
    DSIDE_SPAN(sb_abort_flg),
    DSIDE_SPAN(sb_new_abort_in),
    DSIDE_SPAN(wb_dst_req),
};
// The data side's own words: those read before a later part of the
// evaluation writes them, and the monitor's counts.
constexpr Dside_span dside_level_own_spans[] = {
    DSIDE_SPAN(cfg_load_data),
    DSIDE_SPAN(d_align_flt),
    DSIDE_SPAN(d_bufferable),
    DSIDE_SPAN(d_cacheable),
    DSIDE_SPAN(d_dtb_flush_all),
    DSIDE_SPAN(d_fill),
    DSIDE_SPAN(d_mmu_ok),
    DSIDE_SPAN(d_real_b_bit),
    DSIDE_SPAN(d_vector_flt),
    DSIDE_SPAN(dcache_entry_hit),
    DSIDE_SPAN(dcache_fill_tag),
    DSIDE_SPAN(dcache_hit),
    DSIDE_SPAN(dcache_hit_early),
    DSIDE_SPAN(dcache_mini_lru),
    DSIDE_SPAN(dcache_word_addr),
    DSIDE_SPAN(didle_state),
    DSIDE_SPAN(dlpage),
    DSIDE_SPAN(dpage),
    DSIDE_SPAN(dpage_base),
    DSIDE_SPAN(dsection),
    DSIDE_SPAN(dspage),
    DSIDE_SPAN(dtb_write_piped),
    DSIDE_SPAN(dummy_cache_instruction),
    DSIDE_SPAN(ext_abort),
    DSIDE_SPAN(latch_d_mmu_ok),
    DSIDE_SPAN(m_bus_access_latch),
    DSIDE_SPAN(m_busy),
    DSIDE_SPAN(m_data_abort),
    DSIDE_SPAN(m_dld_req),
    DSIDE_SPAN(m_dvalid),
    DSIDE_SPAN(m_flush_dcache),
    DSIDE_SPAN(m_flush_dentry),
    DSIDE_SPAN(m_last),
    DSIDE_SPAN(m_ld_cast_cwfill_bus_temp),
    DSIDE_SPAN(m_load_data),
    DSIDE_SPAN(m_new_dtlb_fill_entry),
    DSIDE_SPAN(m_op_done),
    DSIDE_SPAN(m_op_done_dc),
    DSIDE_SPAN(m_op_done_dcb),
    DSIDE_SPAN(m_push_tag),
    DSIDE_SPAN(m_read),
    DSIDE_SPAN(m_read_lock),
    DSIDE_SPAN(m_tr_castout_sb0),
    DSIDE_SPAN(m_tr_castout_sb1),
    DSIDE_SPAN(m_va_ld_merge_hit),
    DSIDE_SPAN(m_wr_valid),
    DSIDE_SPAN(old_dirty_bits),
    DSIDE_SPAN(sb_hit),
    DSIDE_SPAN(sb_new_abort0),
    DSIDE_SPAN(sb_new_abort1),
    DSIDE_SPAN(sb_new_abort2),
    DSIDE_SPAN(sb_new_abort3),
    DSIDE_SPAN(sb_new_done0),
    DSIDE_SPAN(sb_new_done1),
    DSIDE_SPAN(sb_new_done2),
    DSIDE_SPAN(sb_new_done3),
    DSIDE_SPAN(sb_new_req0),
    DSIDE_SPAN(sb_new_req1),
    DSIDE_SPAN(sb_new_req2),
    DSIDE_SPAN(sb_new_req3),
    DSIDE_SPAN(sb_stall),
    DSIDE_SPAN(set_didle_state),
    DSIDE_SPAN(set_dlevel1_fetch),
    DSIDE_SPAN(set_dlevel2_fetch),
    DSIDE_SPAN(set_dmiss_state),
    DSIDE_SPAN(st_cast_fill_bus),
    DSIDE_SPAN(va_ld_merge_hit),
    DSIDE_SPAN(va_st_merge_hit),
    DSIDE_SPAN(wb_mon_push_merge_flush),
    DSIDE_SPAN(wb_mon_push_both_co),
};
#undef DSIDE_SPAN

constexpr std::size_t dside_span_words(const auto& spans)
{
    std::size_t n = 0;
    for (const Dside_span& s : spans)
        n += s.words;
    return n;
}
constexpr std::size_t dside_level_outside_words = dside_span_words(dside_level_outside_spans);
constexpr std::size_t dside_level_word_count =
    dside_level_outside_words + dside_span_words(dside_level_own_spans);
static_assert(dside_level_word_count == Core_model::dside_level_inputs);
// The plans left out of the record lie between its two stretches.
static_assert(offsetof(Core_dside, staged) + sizeof(Core_dside::staged) ==
              offsetof(Core_dside, staged_count));
static_assert(offsetof(Core_dside, plan) + sizeof(Core_dside::plan) == offsetof(Core_dside, plan_count));

constexpr auto dside_level_offsets = [] {
    std::array<uint32_t, dside_level_word_count> a{};
    std::size_t k = 0;
    for (const Dside_span& s : dside_level_outside_spans)
        for (uint32_t i = 0; i < s.words; ++i)
            a[k++] = s.offset + i;
    for (const Dside_span& s : dside_level_own_spans)
        for (uint32_t i = 0; i < s.words; ++i)
            a[k++] = s.offset + i;
    return a;
}();

// The record's words taken two at a time where two neighbours of the list
// are neighbours in the signals too: one 64-bit load and compare (or copy)
// stands for two, and the bits compared are the same.
struct Dside_piece {
    uint32_t offset, seen;
    bool pair;
};

constexpr std::size_t dside_piece_count(std::size_t first, std::size_t count)
{
    std::size_t n = 0;
    for (std::size_t k = first; k < first + count; ++n)
        k += k + 1 < first + count && dside_level_offsets[k + 1] == dside_level_offsets[k] + 1 ? 2 : 1;
    return n;
}

template <std::size_t first, std::size_t count>
constexpr auto dside_pieces = [] {
    std::array<Dside_piece, dside_piece_count(first, count)> a{};
    std::size_t n = 0;
    for (std::size_t k = first; k < first + count; ++n) {
        const bool pair = k + 1 < first + count && dside_level_offsets[k + 1] == dside_level_offsets[k] + 1;
        a[n] = Dside_piece{dside_level_offsets[k], static_cast<uint32_t>(k), pair};
        k += pair ? 2 : 1;
    }
    return a;
}();

template <Dside_piece p>
inline bool dside_piece_same(const Core_signals& c, const uint32_t* seen)
{
    const auto* w = reinterpret_cast<const unsigned char*>(&c) + p.offset * sizeof(uint32_t);
    if constexpr (p.pair) {
        uint64_t now, then;
        std::memcpy(&now, w, sizeof now);
        std::memcpy(&then, seen + p.seen, sizeof then);
        return now == then;
    } else {
        uint32_t now;
        std::memcpy(&now, w, sizeof now);
        return now == seen[p.seen];
    }
}

template <Dside_piece p>
inline void dside_piece_keep(const Core_signals& c, uint32_t* seen)
{
    const auto* w = reinterpret_cast<const unsigned char*>(&c) + p.offset * sizeof(uint32_t);
    std::memcpy(seen + p.seen, w, p.pair ? sizeof(uint64_t) : sizeof(uint32_t));
}

// The count words from first on as kept: a chain of compares that stops at
// the first piece that differs, the offsets constants.
template <std::size_t first, std::size_t count, std::size_t... I>
__attribute__((optimize("no-tree-slp-vectorize"))) bool
dside_level_same(const Core_signals& c, const uint32_t* seen, std::index_sequence<I...>)
{
    constexpr auto& p = dside_pieces<first, count>;
    return (dside_piece_same<p[I]>(c, seen) && ...);
}

template <std::size_t first, std::size_t count>
bool dside_level_same(const Core_signals& c, const uint32_t* seen)
{
    return dside_level_same<first, count>(c, seen, std::make_index_sequence<dside_pieces<first, count>.size()>());
}

template <std::size_t... I>
__attribute__((optimize("no-tree-slp-vectorize"))) void dside_level_keep(const Core_signals& c, uint32_t* seen,
                                                                         std::index_sequence<I...>)
{
    constexpr auto& p = dside_pieces<0, dside_level_word_count>;
    (dside_piece_keep<p[I]>(c, seen), ...);
}

// True when this level pass of the data side can be left out; what it
// reads is kept for the next pass.
bool dside_level_unchanged(Core_model& m)
{
    if (!core_dside_level_skip || traces_on(m) || (m.address_trace_count && *m.address_trace_count)) {
        m.dside_level_valid = 0;
        return false;
    }
    constexpr std::size_t outside = dside_level_outside_words;
    constexpr auto pieces = std::make_index_sequence<dside_pieces<0, dside_level_word_count>.size()>();
    constexpr std::size_t buffers = Core_model::dside_level_buffers,
                          control = Core_model::dside_level_control;
    const auto* d = reinterpret_cast<const unsigned char*>(&m.dside);
    const unsigned char* own_buffers = d + offsetof(Core_dside, wb);
    const unsigned char* own_control = d + offsetof(Core_dside, plan_count);
    // The unbuffered-push flag (m_push_no_c_buf_temp and its latch input)
    // is the one word of the record that a high evaluation both reads and
    // writes and that changes in the core's plain run: it is set or cleared
    // from words the record holds, and no other part of the evaluation reads
    // it. Its equation, (flag || set) && !clear, gives the same flag when
    // evaluated again on its own result, so a pass that finds only the flag
    // moved since the evaluation before it would compute it unchanged: the
    // flag's latch input is not compared (the flag itself is no word of the
    // record).
    constexpr std::size_t push_flag = buffers + offsetof(Core_dside, path) +
                                      offsetof(Mbox_path_latches, push_no_c_buf_in) -
                                      offsetof(Core_dside, plan_count);
    std::memcpy(m.dside_level_own + push_flag, &m.dside.path.push_no_c_buf_in, sizeof(uint32_t));
    // After a pass left out, the data side's own words and its record are
    // as that pass found them, for only the data side writes them, but for
    // what the write buffer's and the SB's bus side write in their level
    // passes: the write-data latch's input, the SB's bus-side latch inputs
    // (which the evaluation does not read) and the SB's words (which it
    // does). The words the other boxes drive and the SB's words are what
    // remain to compare; the SB's only when its bus side took a beat's
    // word in its low pass since (rclkB_W_sb_dvalid, set or cleared in
    // that pass, which runs once a pass and only while the bus clock is
    // low).
    constexpr std::size_t sb_words = offsetof(Core_dside, sb_data) - offsetof(Core_dside, wb);
    static_assert(offsetof(Core_dside, sb_data) + sizeof(Core_dside::sb_data) <= offsetof(Core_dside, staged));
    if (m.dside_level_valid && m.bugchk_count == m.dside_level_bugchks &&
        m.dside.staged_count == m.dside_level_staged &&
        dside_level_same<0, outside>(m.c, m.dside_level_seen) &&
        (m.dside_level_left_out
             ? !m.c.rclkB_W_sb_dvalid ||
                   std::memcmp(own_buffers + sb_words, m.dside_level_own + sb_words, sizeof m.dside.sb_data) == 0
             : dside_level_same<outside, dside_level_word_count - outside>(m.c, m.dside_level_seen) &&
                   std::memcmp(own_buffers, m.dside_level_own, buffers) == 0 &&
                   std::memcmp(own_control, m.dside_level_own + buffers, control) == 0)) {
        m.dside_level_left_out = 1;
        return true;
    }
    dside_level_keep(m.c, m.dside_level_seen, pieces);
    std::memcpy(m.dside_level_own, own_buffers, buffers);
    std::memcpy(m.dside_level_own + buffers, own_control, control);
    m.dside_level_staged = m.dside.staged_count;
    m.dside_level_bugchks = m.bugchk_count;
    m.dside_level_valid = 1;
    m.dside_level_left_out = 0;
    return false;
}

// A step begins: the data side's record of its level passes carries over
// from the last level step only across an edge step that moved neither
// clock. Such a step runs no box: no latch or gated clock took a new value,
// and of the words the chip writes between steps the data side reads only
// the clocks and reset, so the next level step's first pass finds what the
// last pass found unless a word of the record moved. Reset (and its
// replayed steps) and any write of a state by name since the last step
// begin the record anew.
void dside_level_step(Core_model& m)
{
    const Core_signals& c = m.c;
    const uint64_t epoch = state_write_epoch();
    if (c.phiA != c.old_phiA || c.rclkA != c.old_rclkA || c.c_reset || m.replay.mode != Core_reset_replay::OFF ||
        epoch != m.dside_level_epoch)
        m.dside_level_valid = 0;
    m.dside_level_epoch = epoch;
}

// The data side's level evaluation, or the pass left out.
void dside_level(Core_model& m)
{
    if (!dside_level_unchanged(m)) {
        mbox_settle(m);
        return;
    }
    ++m.dside_level_skipped;
    if (Core_model::Dside_level_check* k = m.dside_level_check.get()) {
        k->c = m.c;
        k->dside = m.dside;
        const uint32_t reports = m.bugchk_count;
        mbox_settle(m);
        ++k->evaluated;
        if (std::memcmp(&k->c, &m.c, sizeof m.c) != 0 ||
            std::memcmp(&k->dside, &m.dside, sizeof m.dside) != 0 || m.bugchk_count != reports)
            ++k->changed;
    }
}
}  // namespace

// ---- the dispatchers ----
//
// Each dispatcher's work is an inline step here, so that the whole edge
// step and the whole level step can run as one call from the clock
// generator, with no call between its dispatchers.

namespace {

inline __attribute__((always_inline)) void clock_change_step(Core_model& m)
{
    m.replay.level_pass = 0;
    dside_level_step(m);
    Core_signals& c = m.c;
    // An edge of the bus clock takes the bus side's latches: its record
    // of the level passes ends.
    if (c.rclkA != c.old_rclkA) {
        m.bus_level_valid = 0;
        m.bus_carry = 0;
    }
    if (step_begin(m, 0)) {
        m.bus_level_valid = 0;
        m.bus_carry = 0;
        return;
    }
    if (c.phiA != c.old_phiA) {
        // issue, execute, fetch, data memory, multiplier, write buffer and
        // SB read buffer recompute their phiA gated clocks here.
        log_step(m, "phiA latch");
        if (!m.issue_off) {
            ibox_latch(m);
            ebox_latch(m);
            ybox_latch(m);
            mbox_latch(m);
            mul_latch(m);
        }
    }
    if (c.rclkA != c.old_rclkA) {
        // the write buffer's and the SB's bus sides come first here.
        if (!m.issue_off)
            wbox_bus_latch(m);
        log_step(m, "biu_latch");
        biu_latch(m);
        log_step(m, "arb_latch");
        arb_latch(m);
    }
}

inline __attribute__((always_inline)) void bclk_rise_step(Core_model& m)
{
    Core_signals& c = m.c;
    if (m.replay.skipping || !(c.old_rclkA == 0 && c.rclkA == 1))
        return;
    c.rclkA_rising_phase = 1;
    if (!m.issue_off) {
        wbox_bus_rise(m);
        sbox_bus_rise(m);
    }
    log_step(m, "biu_rise");
    biu_rise(m);
    log_step(m, "arb_rise");
    arb_rise(m);
    c.rclkA_rising_phase = 0;
    m.cycles_out_of_reset = c.c_reset ? 0 : m.cycles_out_of_reset + 1;
    if (c.x_trace & bus_trace_bit)
        bus_trace(c);
}

inline __attribute__((always_inline)) void bclk_fall_step(Core_model& m)
{
    Core_signals& c = m.c;
    if (m.replay.skipping || !(c.old_rclkA == 1 && c.rclkA == 0))
        return;
    c.rclkA_falling_phase = 1;
    if (!m.issue_off) {
        wbox_bus_fall(m);
        sbox_bus_fall(m);
    }
    log_step(m, "biu_fall");
    biu_fall(m);
    log_step(m, "arb_fall");
    arb_fall(m);
    c.rclkA_falling_phase = 0;
    if (c.x_trace & bus_trace_bit)
        bus_trace(c);
}

inline __attribute__((always_inline)) void clk_rise_step(Core_model& m)
{
    Core_signals& c = m.c;
    if (m.replay.skipping || !(c.old_phiA == 0 && c.phiA == 1))
        return;
    c.phiA_rising_phase = 1;
    log_step(m, "phiA rise");
    if (!m.issue_off) {
        ibox_rise(m);
        ebox_rise(m);
        ybox_rise(m);
        mbox_rise(m);
        mbox_settle(m);
        mul_rise(m);
    }
    c.phiA_rising_phase = 0;
}

inline __attribute__((always_inline)) void clk_fall_step(Core_model& m)
{
    Core_signals& c = m.c;
    if (!m.replay.skipping && c.old_phiA == 1 && c.phiA == 0) {
        c.phiA_falling_phase = 1;
        log_step(m, "phiA fall");
        if (!m.issue_off) {
            ibox_fall(m);
            ebox_fall(m);
            ybox_fall(m);
            mbox_settle(m);
        }
        c.phiA_falling_phase = 0;
    }
    step_end(m);
}

inline __attribute__((always_inline)) void bclk_high_step(Core_model& m)
{
    Core_reset_replay& r = m.replay;
    if (r.level_pass == 0) {
        // A new level step: the bus side's record of the passes begins, or
        // goes on.
        bus_level_begin(m);
        dside_level_step(m);
        r.level_pass = 1;
        if (step_begin(m, 1)) {
            m.bus_level_valid = 0;
            m.bus_carry = 0;
            return;
        }
    }
    if (r.skipping || m.c.rclkA != 1)
        return;
    if (!m.issue_off) {
        wbox_bus_high(m);
        sbox_bus_high(m);
    }
    if (bus_level_unchanged(m, m.replay.level_pass))
        return;
    log_step(m, "biu_high");
    biu_high(m);
    log_step(m, "arb_high");
    arb_high(m);
}

inline __attribute__((always_inline)) void bclk_low_step(Core_model& m)
{
    if (m.replay.skipping || m.c.rclkA != 0)
        return;
    if (!m.issue_off) {
        wbox_bus_low(m);
        sbox_bus_low(m);
    }
    if (bus_level_unchanged(m, m.replay.level_pass))
        return;
    log_step(m, "biu_low");
    biu_low(m);
    log_step(m, "arb_low");
    arb_low(m);
}

inline __attribute__((always_inline)) void clk_high_step(Core_model& m)
{
    if (m.replay.skipping || m.c.phiA != 1)
        return;
    log_step(m, "phiA high");
    if (!m.issue_off) {
        ibox_high(m);
        ebox_high(m);
        ybox_high(m);
        dside_level(m);
    }
}

inline __attribute__((always_inline)) void clk_low_step(Core_model& m)
{
    Core_reset_replay& r = m.replay;
    if (!r.skipping && m.c.phiA == 0) {
        log_step(m, "phiA low");
        if (!m.issue_off) {
            ibox_low(m);
            ebox_low(m);
            ybox_low(m);
            dside_level(m);
            mul_low(m);
        }
    }
    // The third pass ends the level step.
    if (r.level_pass >= 3) {
        r.level_pass = 0;
        step_end(m);
    } else if (r.level_pass > 0) {
        ++r.level_pass;
    }
}

}  // namespace

void core_model_clock_change(Core_model& m)
{
    clock_change_step(m);
}
void core_model_bclk_rise(Core_model& m)
{
    bclk_rise_step(m);
}
void core_model_bclk_fall(Core_model& m)
{
    bclk_fall_step(m);
}
void core_model_clk_rise(Core_model& m)
{
    clk_rise_step(m);
}
void core_model_clk_fall(Core_model& m)
{
    clk_fall_step(m);
}
void core_model_bclk_high(Core_model& m)
{
    bclk_high_step(m);
}
void core_model_bclk_low(Core_model& m)
{
    bclk_low_step(m);
}
void core_model_clk_high(Core_model& m)
{
    clk_high_step(m);
}
void core_model_clk_low(Core_model& m)
{
    clk_low_step(m);
}

void core_model_edge_phase(Core_model& m)
{
    clock_change_step(m);
    bclk_rise_step(m);
    bclk_fall_step(m);
    clk_rise_step(m);
    clk_fall_step(m);
}

void core_model_level_phase(Core_model& m)
{
    for (int pass = 1;; ++pass) {
        bclk_high_step(m);
        bclk_low_step(m);
        clk_high_step(m);
        clk_low_step(m);
        const int limit = m.c.rclkA == m.c.old_rclkA ? 3 : 2;
        if (pass >= limit)
            break;
    }
}

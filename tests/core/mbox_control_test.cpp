// The data memory box's control terms on hand-set signals: which state
// each situation leads to next, what the issue side sees as busy and
// done, and when the box claims the bus.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/core_model.h"
#include "core/dside.h"
#include "core/mbox/mbox_control.h"

namespace {

using Field = uint32_t Core_signals::*;

// One hand-set signal: a pointer to member and the value to store through it. A table row can thus
// name any uint32_t member of Core_signals without a setter, but a member of another type does not
// convert to Field and will not compile.
struct Setting {
    Field field;
    uint32_t value;
};

// Builds the signals for one table row. The caller owns the result, so each row works on its own
// object and leaves nothing behind for the next one.
std::unique_ptr<Core_signals> signals(const std::vector<Setting>& set)
{
    // make_unique value-initialises the object, so a row lists just the signals that matter to it
    // and the others keep their initial value.
    auto c = std::make_unique<Core_signals>();
    // The settings are applied in list order, so when a field appears twice the later value
    // stands. The helper that extends a base list relies on this to override the base's values.
    for (const Setting& s : set)
        (*c).*s.field = s.value;
    return c;
}

// The next states as a bit set, in the order of the state trace.
constexpr uint32_t MISS = 1, IDLE = 2, FULL = 4, WB_STALL = 8, LOOKUP = 16, LEVEL1 = 32, LEVEL2 = 64,
                   SLIP = 128, BUBBLE = 256, SB_STALL = 512;

// Evaluates the next-state terms and packs the ten flags into one word, so that a single
// comparison covers them all: a state that is wrongly set fails a row just as a missing one does.
// A result of 0 means that no next state is set, not even idle, and several rows expect exactly
// that.
uint32_t next_states(const Core_signals& c)
{
    const Mbox_next_states n = mbox_control_next_states(c);
    // Any nonzero flag counts as its bit. For example, dlevel1 alone gives 32, and dmiss together
    // with castout_hit_bubble would give 1 + 256 = 257, which matches no single-state row.
    return (n.dmiss ? MISS : 0) | (n.didle ? IDLE : 0) | (n.dfull ? FULL : 0) |
           (n.d_wb_stall ? WB_STALL : 0) | (n.dlookup ? LOOKUP : 0) | (n.dlevel1 ? LEVEL1 : 0) |
           (n.dlevel2 ? LEVEL2 : 0) | (n.sign_ext_slip ? SLIP : 0) | (n.castout_hit_bubble ? BUBBLE : 0) |
           (n.sb_stall ? SB_STALL : 0);
}

using C = Core_signals;

// A request just taken in the idle state, translated and allowed.
const std::vector<Setting> idle_load = {
    {&C::didle_state, 1}, {&C::d_ls_req, 1},    {&C::dread, 1},        {&C::d_mmu_hit, 1},
    {&C::d_mmu_ok, 1},    {&C::d_cacheable, 1}, {&C::d_bufferable, 1}, {&C::wb_three_entries_empty, 1},
    {&C::wb_empty, 1}};
// The same situation as the load above with dwrite in place of dread. The base also sets wb_empty
// and wb_three_entries_empty; a row that adds wb_full does not clear them, so the terms see
// exactly the combination listed.
const std::vector<Setting> idle_store = {
    {&C::didle_state, 1}, {&C::d_ls_req, 1},    {&C::dwrite, 1},       {&C::d_mmu_hit, 1},
    {&C::d_mmu_ok, 1},    {&C::d_cacheable, 1}, {&C::d_bufferable, 1}, {&C::wb_three_entries_empty, 1},
    {&C::wb_empty, 1}};

// Extends a base situation with a row's own settings. The base is taken by value, so the shared
// idle_load and idle_store lists stay as they are for the other rows.
std::vector<Setting> with(std::vector<Setting> base, const std::vector<Setting>& more)
{
    // The additions must go behind the base, because the last setting of a field wins. idle_load
    // sets d_mmu_hit to 1 and the translation miss row appends d_mmu_hit 0, so the signals end up
    // with 0; inserted in front, the row's value would be overwritten by the base's.
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// One row of the next-state table. m_busy is an input to these terms and is not worked out here,
// so a row that describes a busy cycle has to set it itself; left out, it reads as not busy.
struct Step_case {
    const char* what;
    std::vector<Setting> set;
    uint32_t next;  // the next states, with m_busy as the case sets it
};

// Each row is evaluated alone from fresh signals. Rows whose names read like a sequence, such as a
// store stalling, waiting and then being done, carry no state from one to the next: each sets the
// state it starts in.
TEST(MboxControl, NextStateOfEachSituation)
{
    // Several rows come in pairs that differ in the one signal that decides. A cached fill with
    // dcache_cntr 6 stays in MISS, while 7 with its word valid returns to IDLE; an uncached read
    // ends on its first valid word with the counter still 0. A misaligned access with m_busy set
    // gives 0, and adding m_data_abort turns that into IDLE. The last row bounds that rule: with
    // the counter at 2, the abort leaves the fill in MISS and does not set IDLE.
    const std::vector<Step_case> cases = {
        {"nothing requested", {{&C::didle_state, 1}}, IDLE},
        {"a load that hits stays idle", with(idle_load, {{&C::dcache_hit, 1}}), IDLE},
        {"a read buffer hit too", with(idle_load, {{&C::sb_hit, 1}}), IDLE},
        {"a sign-extending hit takes the slip",
         with(idle_load, {{&C::dcache_hit, 1}, {&C::d_ls_sign_ext, 1}, {&C::m_busy, 1}}), SLIP},
        {"a clean victim's miss fills at once", with(idle_load, {{&C::m_busy, 1}}), MISS},
        {"an uncached miss reads one word",
         with(idle_load,
              {{&C::d_cacheable, 0}, {&C::m_dirty, 1}, {&C::m_busy, 1}, {&C::wb_three_entries_empty, 0}}),
         MISS},
        {"a dirty victim with three free entries fills and casts out",
         with(idle_load, {{&C::m_dirty, 1}, {&C::m_busy, 1}}), MISS},
        {"a dirty victim with fewer free entries waits for room first",
         with(idle_load, {{&C::m_dirty, 1}, {&C::m_busy, 1}, {&C::wb_three_entries_empty, 0}}), FULL},
        {"still too few: waits on",
         {{&C::dfull_state, 1},
          {&C::dread, 1},
          {&C::d_ls_req, 1},
          {&C::m_dirty, 1},
          {&C::d_cacheable, 1},
          {&C::m_busy, 1}},
         FULL},
        {"room made: the miss follows",
         {{&C::dfull_state, 1},
          {&C::dread, 1},
          {&C::d_ls_req, 1},
          {&C::m_dirty, 1},
          {&C::d_cacheable, 1},
          {&C::wb_three_entries_empty, 1},
          {&C::m_busy, 1}},
         MISS},
        {"a translation miss walks",
         with(idle_load, {{&C::d_mmu_hit, 0}, {&C::d_mmu_ok, 0}, {&C::m_busy, 1}}), LEVEL1},
        {"a misaligned access does not walk",
         with(idle_load, {{&C::d_mmu_hit, 0}, {&C::d_mmu_ok, 0}, {&C::d_align_flt, 1}, {&C::m_busy, 1}}), 0},
        {"a vector access does not walk",
         with(idle_load, {{&C::d_mmu_hit, 0}, {&C::d_mmu_ok, 0}, {&C::d_vector_flt, 1}, {&C::m_busy, 1}}), 0},
        {"a read buffer load walks too", {{&C::didle_state, 1}, {&C::d_sb_load, 1}, {&C::m_busy, 1}}, LEVEL1},
        {"the first level waits for its word", {{&C::dlevel1_fetch, 1}, {&C::m_busy, 1}}, LEVEL1},
        {"a section descriptor: looked up again",
         {{&C::dlevel1_fetch, 1}, {&C::m_b_dvalid, 1}, {&C::dsection, 1}, {&C::m_busy, 1}},
         LOOKUP},
        {"a page table descriptor: the second level",
         {{&C::dlevel1_fetch, 1}, {&C::m_b_dvalid, 1}, {&C::dpage, 1}, {&C::m_busy, 1}},
         LEVEL2},
        {"an aborted descriptor ends the walk",
         {{&C::dlevel1_fetch, 1},
          {&C::m_b_dvalid, 1},
          {&C::m_b_dabort, 1},
          {&C::dpage, 1},
          {&C::dsection, 1},
          {&C::m_busy, 1}},
         0},
        {"a small page: looked up again",
         {{&C::dlevel2_fetch, 1}, {&C::m_b_dvalid, 1}, {&C::dspage, 1}, {&C::m_busy, 1}},
         LOOKUP},
        {"a large page: looked up again",
         {{&C::dlevel2_fetch, 1}, {&C::m_b_dvalid, 1}, {&C::dlpage, 1}, {&C::m_busy, 1}},
         LOOKUP},
        {"a fault descriptor at the second level",
         {{&C::dlevel2_fetch, 1}, {&C::m_b_dvalid, 1}, {&C::m_busy, 1}},
         0},
        {"the look-up after the walk misses the cache",
         {{&C::dlookup_state, 1},
          {&C::d_ls_req, 1},
          {&C::dread, 1},
          {&C::d_mmu_hit, 1},
          {&C::d_mmu_ok, 1},
          {&C::m_busy, 1}},
         MISS},
        {"a fill goes on before its last word",
         {{&C::dmiss_state, 1},
          {&C::dread, 1},
          {&C::d_cacheable, 1},
          {&C::m_b_dvalid, 1},
          {&C::dcache_cntr, 6},
          {&C::m_busy, 1}},
         MISS},
        {"a fill's last word ends it",
         {{&C::dmiss_state, 1},
          {&C::dread, 1},
          {&C::d_cacheable, 1},
          {&C::m_b_dvalid, 1},
          {&C::dcache_cntr, 7}},
         IDLE},
        {"an uncached read's one word ends it",
         {{&C::dmiss_state, 1}, {&C::dread, 1}, {&C::m_b_dvalid, 1}},
         IDLE},
        {"a store into the buffer stays idle", idle_store, IDLE},
        {"a store hit stays idle", with(idle_store, {{&C::dcache_hit, 1}, {&C::wb_full, 1}}), IDLE},
        {"a store with the buffer full waits", with(idle_store, {{&C::wb_full, 1}, {&C::m_busy, 1}}), FULL},
        // (Busy for the cycle with the buffer full, but in no waiting state.)
        {"a store merging into the open block does not wait",
         with(idle_store, {{&C::wb_full, 1}, {&C::va_st_merge_hit, 1}, {&C::m_busy, 1}}), 0},
        {"an unbuffered store stalls for the bus", with(idle_store, {{&C::d_bufferable, 0}, {&C::m_busy, 1}}),
         WB_STALL},
        {"until the bus has written it",
         {{&C::d_wb_stall, 1}, {&C::d_ls_req, 1}, {&C::dwrite, 1}, {&C::m_busy, 1}},
         WB_STALL},
        {"done", {{&C::d_wb_stall, 1}, {&C::d_ls_req, 1}, {&C::dwrite, 1}, {&C::m_b_store_done, 1}}, IDLE},
        {"a drain with entries left stalls",
         {{&C::didle_state, 1}, {&C::d_cfg_req, 1}, {&C::d_dc_drain_wb, 1}, {&C::m_busy, 1}},
         WB_STALL},
        {"a drain of an empty buffer does not",
         {{&C::didle_state, 1}, {&C::d_cfg_req, 1}, {&C::d_dc_drain_wb, 1}, {&C::wb_empty, 1}},
         IDLE},
        {"a copy back of a clean line takes the bubble",
         {{&C::didle_state, 1},
          {&C::d_cfg_req, 1},
          {&C::castout_hit_instruction, 1},
          {&C::dcache_hit, 1},
          {&C::m_busy, 1}},
         BUBBLE},
        {"a copy back of a dirty line casts out",
         {{&C::didle_state, 1},
          {&C::d_cfg_req, 1},
          {&C::castout_hit_instruction, 1},
          {&C::dcache_hit, 1},
          {&C::m_dirty, 1},
          {&C::wb_three_entries_empty, 1},
          {&C::m_busy, 1}},
         WB_STALL},
        {"or waits for room",
         {{&C::didle_state, 1},
          {&C::d_cfg_req, 1},
          {&C::castout_hit_instruction, 1},
          {&C::dcache_hit, 1},
          {&C::m_dirty, 1},
          {&C::m_busy, 1}},
         FULL},
        {"the castout's last step",
         {{&C::d_wb_stall, 1}, {&C::m_castout_hit, 1}, {&C::dcache_cntr, 3}},
         IDLE},
        {"a fill under way in the read buffer stalls",
         with(idle_load, {{&C::sb_hit, 1}, {&C::sb_stall, 1}, {&C::m_busy, 1}}), SB_STALL},
        {"and goes on while it is filled",
         {{&C::sb_stall_state, 1}, {&C::sb_stall, 1}, {&C::m_busy, 1}},
         SB_STALL},
        {"a denied access stalls on nothing", with(idle_load, {{&C::d_mmu_ok, 0}, {&C::sb_stall, 1}}), IDLE},
        // An abort ends the access however busy the terms read.
        {"a misaligned access aborts to idle",
         with(idle_load, {{&C::d_mmu_hit, 0},
                          {&C::d_mmu_ok, 0},
                          {&C::d_align_flt, 1},
                          {&C::m_busy, 1},
                          {&C::m_data_abort, 1}}),
         IDLE},
        {"a denied unbuffered store aborts to idle",
         with(idle_store, {{&C::d_bufferable, 0}, {&C::d_mmu_ok, 0}, {&C::m_busy, 1}, {&C::m_data_abort, 1}}),
         IDLE},
        {"a fault descriptor aborts to idle",
         {{&C::dlevel1_fetch, 1}, {&C::m_b_dvalid, 1}, {&C::m_busy, 1}, {&C::m_data_abort, 1}},
         IDLE},
        {"an aborted second-level descriptor too",
         {{&C::dlevel2_fetch, 1},
          {&C::m_b_dvalid, 1},
          {&C::m_b_dabort, 1},
          {&C::m_busy, 1},
          {&C::m_data_abort, 1}},
         IDLE},
        {"a fill whose waited-for word aborted runs on to its last word",
         {{&C::dmiss_state, 1},
          {&C::dread, 1},
          {&C::d_cacheable, 1},
          {&C::m_b_dvalid, 1},
          {&C::m_b_dabort, 1},
          {&C::dcache_cntr, 2},
          {&C::m_busy, 1},
          {&C::m_data_abort, 1}},
         MISS},
    };
    for (const Step_case& k : cases) {
        const auto c = signals(k.set);
        // The row's name is streamed into the message because the packed numbers alone would not
        // tell which situation failed. EXPECT lets the remaining rows run after a failure.
        EXPECT_EQ(next_states(*c), k.next) << k.what;
    }
}

// One row of the handshake table. Here busy is a result, so the rows leave m_busy out of their
// settings.
struct Handshake_case {
    const char* what;
    std::vector<Setting> set;
    // busy, load data valid, store done, operation done as the issue side
    // reads them (the hit flavour when the look-up hit).
    uint32_t busy, dvalid, st_done, op_done;
};

// Checks the handshakes of each row, then the variant of busy and operation done that belongs to
// the row's look-up result, and finally that the next idle state agrees with the busy just
// computed.
TEST(MboxControl, HandshakesOfEachSituation)
{
    // The four results are independent, and none can be derived from another. The streamed word of
    // a fill gives busy 1 with load data valid and operation done both 1, and a merging store with
    // the buffer full is busy and done at once. In the other direction, an aborted word and a
    // castout's last step are neither busy nor done.
    const std::vector<Handshake_case> cases = {
        {"idle with nothing", {{&C::didle_state, 1}}, 0, 0, 0, 0},
        {"a load hit", with(idle_load, {{&C::dcache_hit, 1}}), 0, 1, 0, 1},
        {"a read buffer hit", with(idle_load, {{&C::sb_hit, 1}}), 0, 1, 0, 1},
        {"a read buffer hit still filling", with(idle_load, {{&C::sb_hit, 1}, {&C::sb_stall, 1}}), 1, 0, 0,
         0},
        {"a sign-extending hit is busy for its slip",
         with(idle_load, {{&C::dcache_hit, 1}, {&C::d_ls_sign_ext, 1}}), 1, 0, 0, 0},
        {"the slip gives the data", {{&C::sign_ext_slip, 1}, {&C::dread, 1}}, 0, 1, 0, 1},
        {"a load miss", idle_load, 1, 0, 0, 0},
        {"a translation miss", with(idle_load, {{&C::d_mmu_hit, 0}}), 1, 0, 0, 0},
        {"a walk", {{&C::dlevel2_fetch, 1}, {&C::dread, 1}}, 1, 0, 0, 0},
        {"a fill before the awaited word",
         {{&C::dmiss_state, 1},
          {&C::dread, 1},
          {&C::d_cacheable, 1},
          {&C::m_b_dvalid, 1},
          {&C::dcache_cntr, 2}},
         1,
         0,
         0,
         0},
        {"the awaited word streams to the load while the fill goes on",
         {{&C::dmiss_state, 1},
          {&C::dread, 1},
          {&C::d_cacheable, 1},
          {&C::m_b_dvalid, 1},
          {&C::dstream, 1},
          {&C::dcache_cntr, 3}},
         1,
         1,
         0,
         1},
        {"an aborted word is not data",
         {{&C::dmiss_state, 1}, {&C::dread, 1}, {&C::m_b_dvalid, 1}, {&C::m_b_dabort, 1}, {&C::dstream, 1}},
         0,
         0,
         0,
         0},
        {"a store into the buffer", idle_store, 0, 0, 1, 1},
        {"a store hit", with(idle_store, {{&C::dcache_hit, 1}}), 0, 0, 1, 1},
        {"a store with the buffer full", with(idle_store, {{&C::wb_full, 1}}), 1, 0, 0, 0},
        {"a merging store with the buffer full",
         with(idle_store, {{&C::wb_full, 1}, {&C::va_st_merge_hit, 1}}), 1, 0, 1, 1},
        {"a waiting store while the buffer is still full",
         {{&C::dfull_state, 1}, {&C::dwrite, 1}, {&C::d_ls_req, 1}, {&C::d_bufferable, 1}, {&C::wb_full, 1}},
         1,
         0,
         0,
         0},
        {"room made for a waiting store",
         {{&C::dfull_state, 1}, {&C::dwrite, 1}, {&C::d_ls_req, 1}, {&C::d_bufferable, 1}},
         0,
         0,
         1,
         1},
        {"an unbuffered store", with(idle_store, {{&C::d_bufferable, 0}}), 1, 0, 0, 0},
        {"an unbuffered store waiting for the bus",
         {{&C::d_wb_stall, 1}, {&C::d_ls_req, 1}, {&C::dwrite, 1}},
         1,
         0,
         0,
         0},
        {"an unbuffered store written",
         {{&C::d_wb_stall, 1}, {&C::d_ls_req, 1}, {&C::dwrite, 1}, {&C::m_b_store_done, 1}},
         0,
         0,
         1,
         1},
        {"a register read", {{&C::didle_state, 1}, {&C::d_cfg_req, 1}, {&C::d_rd_cfg, 1}}, 0, 1, 0, 1},
        {"a register write", {{&C::didle_state, 1}, {&C::d_cfg_req, 1}, {&C::d_wr_cfg, 1}}, 0, 0, 1, 1},
        {"a drain with entries left",
         {{&C::didle_state, 1}, {&C::d_cfg_req, 1}, {&C::d_wr_cfg, 1}, {&C::d_dc_drain_wb, 1}},
         1,
         0,
         1,
         1},
        {"a read buffer load waits for the entry's fill",
         {{&C::didle_state, 1},
          {&C::d_cfg_req, 1},
          {&C::d_wr_cfg, 1},
          {&C::d_sb_load, 1},
          {&C::d_mmu_hit, 1},
          {&C::sb_stall, 1}},
         1,
         0,
         1,
         0},
        {"a read buffer load done",
         {{&C::didle_state, 1},
          {&C::d_cfg_req, 1},
          {&C::d_wr_cfg, 1},
          {&C::d_sb_load, 1},
          {&C::d_mmu_hit, 1}},
         0,
         0,
         1,
         1},
        {"a copy back in its castout",
         {{&C::d_wb_stall, 1}, {&C::castout_hit_instruction, 1}, {&C::dcache_cntr, 1}},
         1,
         0,
         0,
         0},
        {"the castout's last step",
         {{&C::d_wb_stall, 1}, {&C::castout_hit_instruction, 1}, {&C::dcache_cntr, 3}},
         0,
         0,
         0,
         0},
    };
    for (const Handshake_case& k : cases) {
        const auto c = signals(k.set);
        const Mbox_handshakes h = mbox_control_handshakes(*c);
        // A hit in either the data cache or the read buffer selects the dc variants; otherwise the
        // dcb ones are read. A read buffer hit that is still filling counts as a hit, so there
        // busy_dc has to be 1.
        const uint32_t hit = c->dcache_hit || c->sb_hit;
        EXPECT_EQ(h.busy, k.busy) << k.what;
        // Just the variant selected by the hit is compared. The other one may differ from the
        // row's value, as nothing here constrains it: for a load hit busy_dc must be 0 and
        // busy_dcb is not looked at.
        EXPECT_EQ(hit ? h.busy_dc : h.busy_dcb, k.busy) << k.what << ": the flavour read";
        EXPECT_EQ(h.dvalid, k.dvalid) << k.what;
        EXPECT_EQ(h.st_done, k.st_done) << k.what;
        EXPECT_EQ(h.op_done, k.op_done) << k.what;
        EXPECT_EQ(hit ? h.op_done_dc : h.op_done_dcb, k.op_done) << k.what << ": the flavour read";
        // The idle state follows busy.
        auto n = signals(k.set);
        // The next-state terms take m_busy as an input and the row left it unset, so the computed
        // value has to be put in before they are evaluated. A second set of signals keeps the one
        // used for the handshakes unchanged.
        n->m_busy = h.busy;
        // A load miss computes busy 1, so didle must be 0; a castout's last step computes 0, so
        // didle must be 1. The streamed word shows that done is not enough: its operation is done,
        // but busy is 1 and the box must not go idle.
        EXPECT_EQ(mbox_control_next_states(*n).didle, !h.busy) << k.what;
    }
}

// Compares two separate terms for each row: whether the box's state claims the bus, and whether
// that claim is about to end.
TEST(MboxControl, BusOwnershipTerms)
{
    struct Case {
        const char* what;
        std::vector<Setting> set;
        // owned is compared with the set term and given_up with the kill term. They are not
        // opposites: a fill with its counter at 6 has both at 1, so code that uses them must not
        // take the second as the inverse of the first.
        uint32_t owned, given_up;
    };
    // What ends a claim depends on the kind of read. For a cached fill it is the counter, 0 at a
    // count of 5 and 1 at 6, and a grant alone changes nothing; for an uncached read it is the
    // grant. For waiting stores d_bufferable decides: with it set the box claims no bus in
    // dfull_state, without it the box does.
    const std::vector<Case> cases = {
        {"idle", {{&C::didle_state, 1}}, 0, 0},
        {"a walk", {{&C::dlevel1_fetch, 1}}, 1, 0},
        {"a fill", {{&C::dmiss_state, 1}, {&C::dread, 1}, {&C::d_cacheable, 1}, {&C::dcache_cntr, 5}}, 1, 0},
        {"a fill at its counter's sixth word",
         {{&C::dmiss_state, 1}, {&C::dread, 1}, {&C::d_cacheable, 1}, {&C::dcache_cntr, 6}},
         1,
         1},
        {"an uncached read before its grant", {{&C::dmiss_state, 1}, {&C::dread, 1}}, 1, 0},
        {"an uncached read granted",
         {{&C::dmiss_state, 1}, {&C::dread, 1}, {&C::m_biu_arb_granted, 1}},
         1,
         1},
        {"a cached read granted goes on",
         {{&C::dmiss_state, 1}, {&C::dread, 1}, {&C::d_cacheable, 1}, {&C::m_biu_arb_granted, 1}},
         1,
         0},
        {"the slip", {{&C::sign_ext_slip, 1}}, 0, 0},
        {"a buffered store waiting for room",
         {{&C::dfull_state, 1}, {&C::dwrite, 1}, {&C::d_bufferable, 1}},
         0,
         0},
        {"an unbuffered store waiting for room", {{&C::dfull_state, 1}, {&C::dwrite, 1}}, 1, 0},
        {"an unbuffered store on the bus", {{&C::d_wb_stall, 1}, {&C::dwrite, 1}}, 1, 0},
        {"a coprocessor operation on the write buffer", {{&C::d_wb_stall, 1}, {&C::d_cfg_req, 1}}, 0, 0},
    };
    for (const Case& k : cases) {
        const auto c = signals(k.set);
        EXPECT_EQ(mbox_control_bus_access_set(*c), k.owned) << k.what;
        EXPECT_EQ(mbox_control_bus_access_kill1(*c), k.given_up) << k.what;
    }
}

// A load or store presented with both size bits is reported as the idle
// state's edge captures it, and its attributes are latched as they came;
// nothing is captured, or reported, at an edge without the idle state.
TEST(MboxControl, ByteAndHalfwordTogetherAreReportedAtCapture)
{
    // The three inputs of a capture, the two size bits and whether the idle state's clock runs,
    // with the number of reports expected from it.
    struct Case {
        uint32_t byte, hword, idle;
        uint32_t reports;
    };
    // The first and last rows present the same pair of size bits and differ only in idle, which
    // shows that the report belongs to the capture and not to the bits being presented.
    const Case cases[] = {
        {1, 1, 1, 1}, {1, 0, 1, 0}, {0, 1, 1, 0}, {0, 0, 1, 0}, {1, 1, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("byte " + std::to_string(k.byte) + " halfword " + std::to_string(k.hword) + " idle " +
                     std::to_string(k.idle));
        // A new model for each row, since bugchk_count accumulates and the latches hold their
        // values: a report or a captured bit from an earlier row would otherwise spoil the next
        // one's expectations.
        auto m = std::make_unique<Core_model>();
        Core_signals& c = m->c;
        c.cycle = 20;  // past the first cycles, whose reports are ignored
        m->dside.presented.ls = 1;
        c.e_ls_read = 1;
        c.e_ls_byte = k.byte;
        c.e_ls_hword = k.hword;
        // Any nonzero address serves to tell a capture from none, because d_hold is expected to
        // read 0 when the idle clock does not run.
        c.e_new_ls_addr = 0x1232;
        // This is the input from which the latch step forms the idle state's clock for the coming
        // edge, so it must be set before the edge is evaluated.
        c.set_didle_state = k.idle;
        c.phiA = 1;
        c.phiA_rising_phase = 1;
        // The order matters: the latch step settles the gated clocks for the high level, and the
        // rise step then takes the request latches by those clocks. The other way round, the rise
        // would see the clocks as they were before this edge.
        mbox_latch(*m);
        mbox_rise(*m);
        EXPECT_EQ(m->bugchk_count, k.reports);
        // Without the idle clock the latches keep the zeros they started with. With it they take
        // both bits unchanged, so a faulty pair is reported but not corrected to one size.
        EXPECT_EQ(c.d_ls_byte, k.idle ? k.byte : 0u);
        EXPECT_EQ(c.d_ls_hword, k.idle ? k.hword : 0u);
        EXPECT_EQ(c.d_hold, k.idle ? 0x1232u : 0u) << "the address with the request";
    }
}

// In reset the idle state's clock runs, but the request latches' inputs
// exclude reset: a load presented then is not captured, the box stays
// idle and is not busy.
TEST(MboxControl, NothingIsCapturedInReset)
{
    // The pass out of reset is the control: it proves that this set-up does capture a load, so the
    // zeros expected in reset come from reset and not from a request that was never properly
    // presented.
    for (const uint32_t reset : {0u, 1u}) {
        SCOPED_TRACE(reset ? "in reset" : "out of reset");
        auto m = std::make_unique<Core_model>();
        Core_signals& c = m->c;
        Core_dside& d = m->dside;
        // The access is given as a plan entry here, not through the presented fields as in the
        // test above, so that the low half's evaluation forms the request itself and reset can act
        // on it there.
        d.plan[0].kind = Dside_access::LOAD;
        // The count has to cover the entry just filled in; at 0 the plan would hold no access to
        // present.
        d.plan_count = 1;
        // The execute box's attributes and address of the load in execute.
        c.e_ls_read = 1;
        c.e_new_ls_addr = 0x1000;
        d.busy = 1;
        c.c_reset = reset;
        c.set_didle_state = 1;
        // The low half forms the request latches' inputs from the access
        // presented, then the rising edge takes them.
        c.phiA = 0;
        // This must run with phiA low and before the edge. Skipping it would leave the request
        // latches' inputs unformed, and the pass out of reset would then capture nothing either.
        mbox_settle(*m);
        c.phiA = 1;
        c.phiA_rising_phase = 1;
        mbox_latch(*m);
        // Expected in both passes. The clock running in reset too means that the missing request
        // below can only come from the latches' inputs.
        EXPECT_EQ(c.phiA_didle_state, 1u);
        mbox_rise(*m);
        // The request and its read attribute are checked separately, because each is a latch of
        // its own and reset has to keep both from being set.
        EXPECT_EQ(c.d_ls_req_r, reset ? 0u : 1u);
        EXPECT_EQ(c.dread_r, reset ? 0u : 1u);
        EXPECT_EQ(c.didle_state, 1u);
        if (reset) {
            // Checked only in reset, where no request was taken and nothing can keep the box busy.
            // In the other pass a load has just been captured, and the test makes no claim about
            // busy there.
            EXPECT_EQ(c.m_busy, 0u);
        }
    }
}

}  // namespace

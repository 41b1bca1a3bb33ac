// The SB read buffer's core side edge by edge: the command latches taken
// as the data side enters its idle state, the tags, the request, done and
// abort of each entry, the fill queue, the look-up's stall and word, and
// the command traces.
#include <gtest/gtest.h>

#include <string>

#include "tests/core/sb_rig.h"

namespace {

using core_test::Sb_rig;

uint32_t length_mask(uint32_t dl)
{
    return dl == 0 ? 0 : dl == 1 ? 0xC : 0x1C;
}

// Loads all four entries with one word each and ends their fills in turn.
void fill_all(Sb_rig& r)
{
    for (uint32_t k = 0; k < 4; ++k)
        r.ops.push_back({Sb_rig::LOAD_ENT, k, 0, 0x2000 + 0x40 * k});
    r.low();
    r.settle();
    for (uint32_t k = 0; k < 4; ++k) {
        r.fill_ends.insert(r.cycle + 1);
        for (int i = 0; i < 4; ++i)
            r.step();
    }
    for (uint32_t k = 0; k < 4; ++k)
        ASSERT_EQ(r.done(k), 1u) << "entry " << k;
}

TEST(SboxCore, CommandLatchesAndEntryBitsAtEachEdge)
{
    const struct {
        const char* what;
        Sb_rig::Kind kind;
        uint32_t bn, dl, addr;
        int core_per_bus;
    } cases[] = {
        {"load entry 0, one word, equal clocks", Sb_rig::LOAD_ENT, 0, 0, 0x1235, 1},
        {"load entry 1, four words, fast core", Sb_rig::LOAD_ENT, 1, 1, 0x1234, 2},
        {"load entry 2, eight words, equal clocks", Sb_rig::LOAD_ENT, 2, 2, 0x1234, 1},
        {"load entry 3, length code 3, fast core", Sb_rig::LOAD_ENT, 3, 3, 0x123C, 2},
        {"load entry 1, four words, equal clocks", Sb_rig::LOAD_ENT, 1, 1, 0xFFFFFFF8, 1},
        {"invalidate entry 2, equal clocks", Sb_rig::INV_ENT, 2, 0, 0, 1},
        {"invalidate entry 1, fast core", Sb_rig::INV_ENT, 1, 3, 0, 2},
        {"invalidate all, equal clocks", Sb_rig::INV_ALL, 0, 0, 0, 1},
        {"invalidate all, fast core", Sb_rig::INV_ALL, 3, 2, 0, 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Sb_rig r;
        r.core_per_bus = k.core_per_bus;
        Core_signals& c = r.c;
        if (k.kind != Sb_rig::LOAD_ENT)
            fill_all(r);
        const uint32_t queued = c.sb_queue_ptr_in;
        r.ops.push_back({k.kind, k.bn, k.dl, k.addr});
        r.low();
        // The low half formed the inputs; the latches wait for the edge.
        EXPECT_EQ(c.sb_raw_mcr, 1u);
        EXPECT_EQ(c.sb_ld_ent, 0u);
        EXPECT_EQ(c.sb_inv_all, 0u);
        EXPECT_EQ(r.inv(k.bn), 0u);

        r.rise();  // the data side enters its idle state: the command is taken
        if (k.kind == Sb_rig::LOAD_ENT) {
            const uint32_t mask = length_mask(k.dl);
            EXPECT_EQ(c.sb_ld_ent, 1u);
            EXPECT_EQ(c.sb_bn, k.bn);
            EXPECT_EQ(c.sb_dl, k.dl);
            EXPECT_EQ(c.sb_addr, k.addr & ~3u);
            EXPECT_EQ(c.sb_addr_mask, mask);
            EXPECT_EQ(r.tag(k.bn), k.addr & ~3u & ~mask);
            EXPECT_EQ(r.msk(k.bn), ~mask);
            EXPECT_EQ(r.req(k.bn), 0u) << "requested once translated";
            EXPECT_EQ(c.sb_queue_ptr_in, 0u);
            EXPECT_EQ(c.sb_stall, 0u);
            r.fall();
            EXPECT_EQ(c.sb_req_all, 0u);
            r.low();
            r.rise();  // translated: requested and queued
            EXPECT_EQ(c.sb_ld_ent, 0u);
            EXPECT_EQ(r.req(k.bn), 1u);
            EXPECT_EQ(r.done(k.bn), 0u);
            EXPECT_EQ(c.sb_queue_ptr_in, 1u);
            EXPECT_EQ(c.sb_queue_bn[0], k.bn);
            EXPECT_EQ(c.sb_queue_dl[0], k.dl);
            EXPECT_EQ(r.pa(k.bn), (k.addr + r.pa_offset) & ~mask & ~3u);
            EXPECT_EQ(c.sb_fill_bn, k.bn);
            EXPECT_EQ(c.sb_pa, r.pa(k.bn));
            EXPECT_EQ(c.sbq_dl_out, k.dl);
            r.fall();
            EXPECT_EQ(c.sb_req_all, 1u) << "out to the bus side";
            r.low();
            // The end of the fill reaches the entry two core edges after
            // the bus edge that raised it.
            const int end = r.cycle + 1;
            r.fill_ends.insert(end);
            r.step();
            r.step();
            EXPECT_EQ(r.done(k.bn), 0u);
            EXPECT_EQ(r.req(k.bn), 1u);
            r.rise();
            EXPECT_EQ(r.cycle, end + 2);
            EXPECT_EQ(r.done(k.bn), 1u);
            EXPECT_EQ(r.req(k.bn), 0u);
            EXPECT_EQ(c.sb_queue_ptr_out, 1u);
            r.fall();
            r.low();
            r.step();
            EXPECT_EQ(c.sb_queue_ptr_out, 1u) << "the head moves once a fill";
            continue;
        }
        const bool all = k.kind == Sb_rig::INV_ALL;
        EXPECT_EQ(c.sb_inv_all, all ? 1u : 0u);
        for (uint32_t e = 0; e < 4; ++e) {
            EXPECT_EQ(r.inv(e), all || e == k.bn ? 1u : 0u) << "entry " << e;
            EXPECT_EQ(r.done(e), 1u) << "cleared at the next edge";
        }
        EXPECT_EQ(c.sb_ld_ent, 0u);
        EXPECT_EQ(c.sb_stall, 0u);
        r.fall();
        r.low();
        r.rise();
        for (uint32_t e = 0; e < 4; ++e) {
            EXPECT_EQ(r.done(e), all || e == k.bn ? 0u : 1u) << "entry " << e;
            EXPECT_EQ(r.inv(e), 0u);
        }
        EXPECT_EQ(c.sb_queue_ptr_in, queued) << "nothing queued";
    }
}

// A load that hits an entry whose fill is under way stalls, with no word,
// until the entry's done latch is set; then it gets the word (and the
// fill's bus error).
TEST(SboxCore, LoadHittingAnEntryUnderFillStallsUntilItsWordArrives)
{
    const struct {
        const char* what;
        int core_per_bus;
        bool error;
    } cases[] = {
        {"equal clocks", 1, false},
        {"fast core", 2, false},
        {"a bus error", 1, true},
        {"a bus error, fast core", 2, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Sb_rig r;
        r.core_per_bus = k.core_per_bus;
        Core_signals& c = r.c;
        r.ops.push_back({Sb_rig::LOAD_ENT, 1, 2, 0x4400});
        r.ops.push_back({Sb_rig::LOAD, 0, 0, 0x4414});
        r.low();
        c.sb_data_to_core = 0xBAD;
        while (r.taken < 2)
            r.step();
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(c.sb_hit_1, 1u);
            EXPECT_EQ(c.sb_raw_acc_stall, 1u);
            EXPECT_EQ(c.sb_stall, 1u);
            EXPECT_EQ(c.set_didle_state, 0u) << "the data side stays stalled";
            EXPECT_EQ(c.sb_data_to_core, 0xBADu) << "no word before the fill's end";
            r.step();
        }
        r.m.dside.sb_data[1][5] = 0x5B005;
        r.fill_ends.insert(r.cycle + 1);
        if (k.error)
            r.fill_errors.insert(r.cycle + 1);
        r.step();
        r.step();
        EXPECT_EQ(c.sb_stall, 1u);
        EXPECT_EQ(c.sb_data_to_core, 0xBADu);
        r.rise();  // the entry's done latch is set at this edge
        EXPECT_EQ(c.sb_done1, 1u);
        EXPECT_EQ(c.sb_stall, 0u);
        EXPECT_EQ(c.sb_hit, 1u) << "in the stall state";
        EXPECT_EQ(c.sb_data_to_core, 0x5B005u);
        EXPECT_EQ(c.sb_abort, k.error ? 1u : 0u);
    }
}

// A load-entry command on an entry whose fill is outstanding stalls until
// that fill ends, and is queued behind it; one that overlaps another entry
// still being filled waits too, and then takes that entry's words.
TEST(SboxCore, LoadEntryOverAnOutstandingFillStalls)
{
    for (int ratio : {1, 2}) {
        SCOPED_TRACE(ratio == 1 ? "equal clocks" : "fast core");
        Sb_rig r;
        r.core_per_bus = ratio;
        Core_signals& c = r.c;
        r.ops.push_back({Sb_rig::LOAD_ENT, 2, 0, 0x3000});
        r.ops.push_back({Sb_rig::LOAD_ENT, 2, 1, 0x5004});
        r.low();
        while (r.taken < 2)
            r.step();
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(c.sb_stall, 1u);
            EXPECT_EQ(c.sb_ld_ent, 1u);
            EXPECT_EQ(c.sb_req2, 1u);
            EXPECT_EQ(c.sb_queue_ptr_in, 1u) << "queued once";
            r.step();
        }
        EXPECT_EQ(c.sb_pa, 0x3000 + r.pa_offset) << "the first fill's address to the bus";
        r.fill_ends.insert(r.cycle + 1);
        r.step();
        r.step();
        r.rise();  // the first fill's end
        EXPECT_EQ(c.sb_req2, 0u);
        EXPECT_EQ(c.sb_stall, 0u);
        r.fall();
        r.low();
        r.rise();  // the command goes on
        EXPECT_EQ(c.sb_req2, 1u);
        EXPECT_EQ(c.sb_done2, 0u) << "the entry's old words are gone";
        EXPECT_EQ(c.sb_queue_ptr_in, 2u);
        EXPECT_EQ(c.sb_queue_bn[1], 2u);
        EXPECT_EQ(c.sb_queue_dl[1], 1u);
        EXPECT_EQ(c.sb_fill_bn, 2u);
        EXPECT_EQ(c.sb_pa, (0x5004 + r.pa_offset) & ~0xFu);

        // Entry 0 (eight words from 0x6000) still being filled; entry 3
        // loaded at a word inside it.
        Sb_rig o;
        o.core_per_bus = ratio;
        o.ops.push_back({Sb_rig::LOAD_ENT, 0, 2, 0x6000});
        o.ops.push_back({Sb_rig::LOAD_ENT, 3, 0, 0x6008});
        o.low();
        while (o.taken < 2)
            o.step();
        EXPECT_EQ(o.c.sb_hit_0, 1u);
        EXPECT_EQ(o.c.sb_stall, 1u);
        EXPECT_EQ(o.c.sb_req3, 0u);
        o.fill_ends.insert(o.cycle + 1);
        o.step();
        o.step();
        o.rise();
        EXPECT_EQ(o.c.sb_done0, 1u);
        o.fall();
        o.low();
        o.rise();
        EXPECT_EQ(o.c.sb_done0, 0u) << "two entries never cover one word";
        EXPECT_EQ(o.c.sb_req3, 1u);
    }
}

// An invalidate of an entry still being filled, or an invalidate-all
// while any fill is outstanding, stalls until the fill's end and then
// clears the words that fill brought; an invalidate of another entry goes
// at once.
TEST(SboxCore, InvalidateWhileAFillIsOutstanding)
{
    const struct {
        const char* what;
        Sb_rig::Kind kind;
        uint32_t bn;
        bool stalls;
    } cases[] = {
        {"invalidate the entry being filled", Sb_rig::INV_ENT, 2, true},
        {"invalidate another entry", Sb_rig::INV_ENT, 1, false},
        {"invalidate all", Sb_rig::INV_ALL, 0, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Sb_rig r;
        Core_signals& c = r.c;
        fill_all(r);
        r.ops.push_back({Sb_rig::LOAD_ENT, 2, 0, 0x3000});
        r.ops.push_back({k.kind, k.bn, 0, 0});
        r.low();
        const int before = r.taken;
        while (r.taken < before + 2)
            r.step();
        r.step();
        ASSERT_EQ(c.sb_req2, 1u);
        EXPECT_EQ(c.sb_stall, k.stalls ? 1u : 0u);
        EXPECT_EQ(r.done(1), k.stalls ? 1u : 0u);
        r.end_fill();
        r.settle();
        EXPECT_EQ(c.sb_req2, 0u);
        EXPECT_EQ(c.sb_stall, 0u);
        for (uint32_t e = 0; e < 4; ++e) {
            const bool gone = k.kind == Sb_rig::INV_ALL || e == k.bn;
            EXPECT_EQ(r.done(e), gone ? 0u : 1u) << "entry " << e;
        }
    }
}

// Four fills outstanding at once go to the bus in the order they were
// loaded, each with its own length and address; a fifth goes into the
// first slot again.
TEST(SboxCore, FourOutstandingFillsInTheirQueueOrder)
{
    const uint32_t order[4] = {2, 0, 3, 1};
    for (int ratio : {1, 2}) {
        SCOPED_TRACE(ratio == 1 ? "equal clocks" : "fast core");
        Sb_rig r;
        r.core_per_bus = ratio;
        Core_signals& c = r.c;
        for (uint32_t i = 0; i < 4; ++i)
            r.ops.push_back({Sb_rig::LOAD_ENT, order[i], i, 0x7000 + 0x100 * i});
        r.low();
        r.settle();
        EXPECT_EQ(c.sb_queue_ptr_in, 0u) << "four steps round";
        for (uint32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE("fill " + std::to_string(i));
            EXPECT_EQ(c.sb_queue_bn[i], order[i]);
            EXPECT_EQ(c.sb_queue_dl[i], i);
            EXPECT_EQ(r.req(order[i]), 1u);
        }
        for (uint32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE("fill " + std::to_string(i));
            EXPECT_EQ(c.sb_fill_bn, order[i]);
            EXPECT_EQ(c.sbq_dl_out, i);
            EXPECT_EQ(c.sb_pa, (0x7000 + 0x100 * i + r.pa_offset) & ~length_mask(i));
            r.fill_ends.insert(r.cycle + 1);
            for (int s = 0; s < 4; ++s)
                r.step();
            EXPECT_EQ(r.done(order[i]), 1u);
            for (uint32_t j = i + 1; j < 4; ++j)
                EXPECT_EQ(r.done(order[j]), 0u) << "a later fill is not done";
        }
        EXPECT_EQ(c.sb_req_all, 0u);
        r.ops.push_back({Sb_rig::LOAD_ENT, 3, 1, 0x9010});
        r.low();
        r.settle();
        EXPECT_EQ(c.sb_queue_bn[0], 3u);
        EXPECT_EQ(c.sb_queue_ptr_in, 1u);
        EXPECT_EQ(c.sb_fill_bn, 3u);
        EXPECT_EQ(c.sb_pa, 0x9010 + r.pa_offset);
    }
}

// With bit 25 of a_trace, each core-side evaluation prints the commands
// whose latches are set: the four evaluations of a command taken at once,
// every evaluation of an invalidate-all held while a fill is outstanding;
// no invalidate line in reset.
TEST(SboxCore, CommandTracesInEachEvaluationTheirLatchesAreSet)
{
    Sb_rig r;
    Core_signals& c = r.c;
    r.m.a_trace = 1u << 25;
    testing::internal::CaptureStdout();
    r.ops.push_back({Sb_rig::LOAD_ENT, 3, 1, 0x8000});
    r.low();
    r.step();
    const int taken_at = r.cycle;
    r.step();
    std::string out = testing::internal::GetCapturedStdout();
    std::string want;
    for (int i = 0; i < 4; ++i)
        want += "SB load ent at cycle " + std::to_string(taken_at) + " bn=3 dl=1\n";
    EXPECT_EQ(out, want);

    // Invalidate all with entry 3's fill outstanding: held three cycles,
    // then the fill ends and it goes on.
    testing::internal::CaptureStdout();
    r.ops.push_back({Sb_rig::INV_ALL, 0, 0, 0});
    r.low();
    r.step();
    const int inv_at = r.cycle;
    EXPECT_EQ(c.sb_stall, 1u);
    r.step();
    const int end = r.cycle + 1;
    r.fill_ends.insert(end);
    r.settle();
    out = testing::internal::GetCapturedStdout();
    // The latches stand until the edge after the fill's end reached the
    // entry (two edges after the bus edge that ended it).
    std::string inv;
    for (int cy = inv_at; cy <= end + 2; ++cy)
        for (int e = 0; e < 4; ++e) {
            for (int k = 0; k < 4; ++k)
                inv += "SB inv ent " + std::to_string(k) + " at cycle " + std::to_string(cy) + "\n";
            inv += "SB inv all at cycle " + std::to_string(cy) + "\n";
        }
    EXPECT_EQ(out, inv);

    // In reset the invalidate latches print nothing.
    r.ops.push_back({Sb_rig::INV_ENT, 2, 0, 0});
    r.low();
    testing::internal::CaptureStdout();
    r.rise();
    const std::string line = "SB inv ent 2 at cycle " + std::to_string(r.cycle) + "\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line + line) << "the rise and the high half";
    ASSERT_EQ(c.sb_inv_ent_2, 1u);
    c.c_reset = 1;
    testing::internal::CaptureStdout();
    sbox_eval(r.m);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace

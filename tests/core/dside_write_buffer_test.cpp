// The core's data side run from reset on small programs: the write
// buffer's merges, drains, statistics, traces, status and reports.
#include <gtest/gtest.h>

#include "tests/core/dside_rig.h"

namespace {

using namespace dside_test;

// ---- the write buffer ----

const std::string write_buffer_program = dside_program("write_buffer.s");

TEST(Dside, WriteBufferMergesDrainsInOrderAndHoldsLoads)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    Outcome out = run_program(write_buffer_program, [](core_test::Core_rig& rig) {
        const uint32_t cb[16] = {3};
        map_first_megabyte(rig, Map::SECTION, cb);
        rig.memory[0x4008] = 0x200000 | 0xC00 | 0x4 | 2;  // bufferable only
        rig.memory[0x400C] = 0x300000 | 0xC00 | 2;        // neither
        rig.memory[0x200000] = 0x12345678;
        setup_translation(rig, 0x0D);
    });
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.r.r[7], 0x55u) << "the load saw the buffered store";
    EXPECT_EQ(out.r.r[8], 1u);
    std::string writes;
    for (const Beat& b : out.beats)
        if (b.write) {
            char t[48];
            std::snprintf(t, sizeof t, "%s%x%s/%u", writes.empty() ? "" : " ", b.address,
                          b.tran == 2 ? "n" : "", b.size);
            writes += t;
        }
    // In program order; the store multiple's four words in one burst.
    EXPECT_EQ(writes, "3000n/2 3004/2 3008/2 300c/2 3040n/2 3084n/2 200001n/0 300000n/2");
    // The load's line fill starts after the store to it was written.
    const std::string all = beats_in(out.beats, 0x3040, 0x3060);
    EXPECT_EQ(all.substr(0, 7), "3040nw ");
    EXPECT_NE(all.find("3040n 3044"), std::string::npos);
}

// The statistics the monitor prints, counted over the write-buffer
// program: one allocation per block (the store multiple's four words merge
// into one), one unbuffered store whose completion is seen once, and the
// pushes by their number of words.
TEST(Dside, WriteBufferStatistics)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    Outcome out = run_program(write_buffer_program, [](core_test::Core_rig& rig) {
        const uint32_t cb[16] = {3};
        map_first_megabyte(rig, Map::SECTION, cb);
        rig.memory[0x4008] = 0x200000 | 0xC00 | 0x4 | 2;
        rig.memory[0x400C] = 0x300000 | 0xC00 | 2;
        setup_translation(rig, 0x0D);
    });
    ASSERT_TRUE(out.ok) << out.error;
    const Core_signals& c = *out.c;
    EXPECT_EQ(c.wb_mon_allocate, 5u);
    EXPECT_EQ(c.wb_mon_buf, 4u);
    EXPECT_EQ(c.wb_mon_unbuf, 1u);
    EXPECT_EQ(c.wb_mon_merge, 3u);
    EXPECT_EQ(c.wb_mon_edge_store_done, 1u);
    EXPECT_GE(c.wb_mon_flush, 1u) << "the unbuffered store flushes the buffer";
    EXPECT_EQ(c.wb_mon_push_dirty[0], 4u) << "four single-word entries";
    EXPECT_EQ(c.wb_mon_push_dirty[3], 1u) << "the store multiple's block";
    EXPECT_EQ(c.wb_mon_swap, 0u);
    EXPECT_EQ(c.wb_mon_co_sb0 + c.wb_mon_co_sb1, 0u);
}

// With bit 1 of k_trace each retired entry is reported by the bus side;
// with the core clock at twice the bus clock a rising core edge falls in
// the bus clock's low half, where the retired entry still counts as valid
// on the core side, and that is reported for the same entry.
TEST(Dside, WriteBufferValidBitTraces)
{
    // The byte store drains while the core runs on from its caches.
    std::string retire_on_own_clock = write_buffer_program;
    const std::string byte_store = "strb r5, [r0, #1]             @ bufferable, not cacheable\n";
    const size_t at_byte_store = retire_on_own_clock.find(byte_store);
    ASSERT_NE(at_byte_store, std::string::npos);
    std::string nops;
    for (int i = 0; i < 8; ++i)
        nops += "\tmov r9, r9\n";
    retire_on_own_clock.insert(at_byte_store + byte_store.size(), nops);
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    static std::string printed;
    Schedule schedule;
    schedule.callbacks.output_message = [](const char* text) { printed += text; };
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "core clock twice the bus clock" : "core clock follows the bus clock");
        printed.clear();
        Outcome out = run_program(retire_on_own_clock, [fast](core_test::Core_rig& rig) {
            const uint32_t cb[16] = {3};
            map_first_megabyte(rig, Map::SECTION, cb);
            rig.memory[0x4008] = 0x200000 | 0xC00 | 0x4 | 2;
            rig.memory[0x400C] = 0x300000 | 0xC00 | 2;
            // With the instruction cache on, fetches leave the core on its
            // own clock while the buffer drains.
            setup_translation(rig, 0x0D, true);
            rig.fast_core = fast;
            rig.c.k_trace = 2;
        });
        ASSERT_TRUE(out.ok) << out.error;
        std::vector<int> cleared, held;
        int held_lines = 0;
        size_t at = 0;
        while (at < printed.size()) {
            const size_t end = printed.find('\n', at);
            const std::string line = printed.substr(at, end - at + 1);
            at = end == std::string::npos ? printed.size() : end + 1;
            int tag = -1, cycle = -1;
            char nl = 0;
            if (std::sscanf(line.c_str(), "clearing valid bit in wb tag %d at cycle %d%c", &tag, &cycle,
                            &nl) == 3 &&
                nl == '\n') {
                cleared.push_back(tag);
            } else if (line.rfind("holding sync", 0) == 0) {
                ++held_lines;
                // No space before the cycle number.
                ASSERT_EQ(std::sscanf(line.c_str(),
                                      "holding sync of clearing valid bit in wb tag %d at cycle%d%c", &tag,
                                      &cycle, &nl),
                          3)
                    << line;
                EXPECT_EQ(line.find("cycle "), std::string::npos) << line;
                EXPECT_EQ(nl, '\n');
                held.push_back(tag);
            }
        }
        // Entries drain in order: at least the store multiple's block, the
        // two single stores and the byte store before the program's end.
        ASSERT_GE(cleared.size(), 5u) << printed;
        for (size_t i = 0; i < cleared.size(); ++i)
            EXPECT_EQ(cleared[i], static_cast<int>(i));
        if (fast) {
            // The core is back on the bus clock while its own reads and
            // unbuffered stores are out; a retirement while it runs on its
            // own clock is held once, in order.
            EXPECT_FALSE(held.empty()) << printed;
            for (size_t i = 0; i < held.size(); ++i) {
                EXPECT_NE(std::find(cleared.begin(), cleared.end(), held[i]), cleared.end());
                if (i > 0) {
                    EXPECT_GT(held[i], held[i - 1]) << "held once, in order";
                }
            }
        } else {
            EXPECT_EQ(held_lines, 0) << "no rising core edge in the bus clock's low half";
        }
    }
}

// A ninth store into a full buffer must wait: no valid entry is
// overwritten and nothing is reported as pushed on top of valid data.
TEST(Dside, FullWriteBufferHoldsTheNinthPush)
{
    Core_model m;
    m.cycles_out_of_reset = 100;  // consistency reports are on
    wbox_reset(m);
    for (uint32_t k = 0; k < 9; ++k)
        ASSERT_EQ(wbox_store(m, 0x1000 + 16 * k, 0x1000 + 16 * k, 4, 0xD0 + k, 1, 0), 1) << k;
    // Eight entries and the latch are full.
    wbox_status(m);
    EXPECT_EQ(m.c.wb_full, 1u);
    EXPECT_EQ(wbox_free_entries(m), 0);
    EXPECT_EQ(wbox_push(m), 0) << "no room";
    EXPECT_EQ(wbox_store(m, 0x2000, 0x2000, 4, 0xEE, 1, 0), 0) << "the tenth store waits";
    for (uint32_t k = 0; k < 8; ++k) {
        const Core_dside::Wb_entry& e = m.dside.wb[k];
        EXPECT_EQ(e.flags & 1, 1u) << k;
        EXPECT_EQ(e.address, 0x1000 + 16 * k) << k;
        EXPECT_EQ(e.data[0], 0xD0 + k) << k;
    }
    EXPECT_EQ(m.c.wb_merge_tag[1], 0x1080u) << "the ninth store is still in the latch";
    EXPECT_EQ(m.dside.merge_data[0], 0xD8u);
    EXPECT_EQ(m.bugchk_count, 0u);
    // Once the oldest entry drains, the latch goes in.
    m.dside.wb[0].flags &= ~1u;
    EXPECT_EQ(wbox_push(m), 1);
    EXPECT_EQ(m.dside.wb[0].address, 0x1080u);
}

// Stores merged into one block OR their word codes: a byte (3) over a word
// (1) leaves a byte, so the word's burst takes the narrower size; the
// word's data is the last store's.
TEST(Dside, MergedStoresOrTheirWordCodes)
{
    constexpr uint32_t A = 0xB1B1B1B1u, B = 0xA0A0A0A0u, none = 0;
    const struct {
        const char* what;
        uint32_t first_size, first_address, second_size, second_address;
        uint32_t codes[4];
        uint32_t data[4];  // of the words with a code
    } cases[] = {
        {"a byte over a word", 4, 0x1004, 1, 0x1005, {0, 3, 0, 0}, {none, B, none, none}},
        {"a word over a halfword", 2, 0x1008, 4, 0x1008, {0, 0, 3, 0}, {none, none, B, none}},
        {"a word over a word", 4, 0x100C, 4, 0x100C, {0, 0, 0, 1}, {none, none, none, B}},
        {"two words", 4, 0x1000, 4, 0x100C, {1, 0, 0, 1}, {A, none, none, B}},
        {"a halfword and a byte", 2, 0x1000, 1, 0x1006, {2, 3, 0, 0}, {A, B, none, none}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Core_model m;
        m.cycles_out_of_reset = 100;
        wbox_reset(m);
        ASSERT_EQ(wbox_store(m, k.first_address, k.first_address, k.first_size, A, 1, 0), 1);
        ASSERT_EQ(wbox_store(m, k.second_address, k.second_address, k.second_size, B, 1, 1), 1);
        EXPECT_EQ(m.c.m_tr_merge, 1u) << "merged, not a new block";
        ASSERT_EQ(wbox_push(m), 1);
        const Core_dside::Wb_entry& e = m.dside.wb[0];
        for (int w = 0; w < 4; ++w) {
            EXPECT_EQ(e.code[w], k.codes[w]) << "word " << w;
            if (k.codes[w]) {
                EXPECT_EQ(e.data[w], k.data[w]) << "word " << w;
            }
        }
        EXPECT_EQ(e.address & ~0xFu, 0x1000u);
        EXPECT_EQ(m.c.num_words_dirty,
                  (k.codes[0] != 0) + (k.codes[1] != 0) + (k.codes[2] != 0) + (k.codes[3] != 0));
        EXPECT_EQ(m.bugchk_count, 0u);
    }
}

// Stores to twenty blocks from a loop in the instruction cache over a slow
// bus: the buffer fills, later stores wait for room, and each store is
// taken into the buffer once, at the edge after the box accepts it, and
// written once, in program order.
TEST(Dside, StoresThatWaitForRoomAreTakenOnce)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const std::string program = dside_program("stores_waiting_for_room.s");
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "core clock twice the bus clock" : "core clock follows the bus clock");
        Outcome out = run_program(program, [fast](core_test::Core_rig& rig) {
            const uint32_t cb[16] = {3};
            map_first_megabyte(rig, Map::SECTION, cb);
            rig.memory[0x4008] = 0x200000 | 0xC00 | 0x4 | 2;  // bufferable only
            setup_translation(rig, 0x0D, true);
            rig.fast_core = fast;
            rig.waits_per_beat = 6;
        });
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[8], 1u);
        EXPECT_EQ(out.r.r[9], 20u);
        std::string writes, want;
        for (const Beat& b : out.beats)
            if (b.write && b.address >= 0x200000 && b.address < 0x200200)
                writes += std::to_string((b.address - 0x200000) / 16) + "=" + std::to_string(b.data) + " ";
        for (int k = 0; k < 20; ++k)
            want += std::to_string(k) + "=" + std::to_string(k + 1) + " ";
        EXPECT_EQ(writes, want);
        EXPECT_EQ(out.c->wb_mon_allocate, 20u);
        // Waits hold the core with the bus unless it runs on its own clock.
        if (fast) {
            EXPECT_GT(out.c->wb_mon_wb_full, 0u) << "the buffer was full: stores waited";
        }
    }
}

// A swap, then at once a byte store to another block of the data area,
// the last access before the epilogue (or followed by a drain). The swap's
// write leaves its block's address in the merge latch; the store opens the
// latch for its own block. Seen as the core's loads see memory, at every
// edge and where the run stops, each word of the area is its old value
// until its write and its new one after, never another; drained, memory
// holds both writes.
TEST(Dside, AStoreRightAfterASwapIsSeenInItsOwnBlockAtEveryEdge)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const std::string program = dside_program("store_after_swap.s");
    constexpr int words = 16;
    const struct Case {
        const char* what;
        uint32_t cb;  // the data area's C and B bits
    } cases[] = {
        {"cacheable and bufferable", 3},
        {"bufferable only", 1},
        {"neither: the store waits for the bus", 0},
    };
    for (const Case& k : cases)
        for (const bool drain : {false, true})
            for (const bool fast : {false, true}) {
                SCOPED_TRACE(std::string(k.what) + (drain ? ", drained" : "") +
                             (fast ? ", core clock twice the bus" : ""));
                const std::string source =
                    substitute(program, {{"DRAIN", drain ? "mcr p15, 0, r0, c7, c10, 4" : ""}});
                auto old_words = std::make_shared<std::vector<uint32_t>>();
                auto new_words = std::make_shared<std::vector<uint32_t>>();
                auto written = std::make_shared<std::vector<bool>>(words, false);
                auto stray = std::make_shared<std::string>();
                uint32_t data = 0, reports = 0;
                Outcome out = run_program(
                    source,
                    [&](core_test::Core_rig& rig) {
                        const uint32_t cb[16] = {k.cb};
                        map_first_megabyte(rig, Map::SECTION, cb);
                        setup_translation(rig, 0x0D);
                        rig.fast_core = fast;
                        auto was_high = std::make_shared<uint32_t>(0);
                        auto edges = std::make_shared<int>(0);
                        rig.after_half = [=, &data](core_test::Core_rig& r) {
                            const bool edge = r.c.phiA != *was_high;
                            *was_high = r.c.phiA;
                            if (!edge || !stray->empty())
                                return;
                            ++*edges;
                            // A write beat under way is in neither the buffer nor
                            // memory for the rig's edge.
                            if (r.pending.valid && r.pending.beat.write)
                                return;
                            if (!data) {
                                // The area's address and words as the image loaded
                                // them.
                                data = r.memory.count(load_address + 8) ? r.memory[load_address + 8] : 0;
                                for (int i = 0; data && i < words; ++i) {
                                    const uint32_t w = r.memory[data + 4 * static_cast<uint32_t>(i)];
                                    old_words->push_back(w);
                                    new_words->push_back(w);
                                }
                                if (!data)
                                    return;
                                (*new_words)[0] = ((*new_words)[0] & ~0xFFu) | 0x78;
                                (*new_words)[9] = ((*new_words)[9] & ~0xFF00u) | 0x8F00;
                            }
                            for (int i = 0; i < words; ++i) {
                                const uint32_t a = data + 4 * static_cast<uint32_t>(i);
                                const uint32_t w = dside_coherent_word(r.m, a, r.memory[a]);
                                const size_t n = static_cast<size_t>(i);
                                if (w == (*new_words)[n] && w != (*old_words)[n])
                                    (*written)[n] = true;
                                else if (w != ((*written)[n] ? (*new_words)[n] : (*old_words)[n])) {
                                    char t[120];
                                    std::snprintf(t, sizeof t, "word %d reads %08x at edge %d (%s)", i, w,
                                                  *edges, r.c.phiA ? "rising" : "falling");
                                    *stray = t;
                                }
                            }
                        };
                    },
                    [&](core_test::Core_rig& rig) { reports = rig.m.bugchk_count; });
                ASSERT_TRUE(out.ok) << out.error;
                EXPECT_EQ(reports, 0u);
                ASSERT_NE(data, 0u);
                EXPECT_EQ(*stray, "");
                EXPECT_EQ(out.r.r[3], 0xa0u) << "the swap's byte";
                for (int i = 0; i < words; ++i)
                    EXPECT_EQ(out.r.data[static_cast<size_t>(i)], (*new_words)[static_cast<size_t>(i)])
                        << "word " << i << " where the run stops";
                if (drain || k.cb == 0) {
                    EXPECT_EQ(out.memory[data], (*new_words)[0]);
                    EXPECT_EQ(out.memory[data + 36], (*new_words)[9]);
                }
            }
}

// The buffer's status as the data side reads it, over the states that
// matter: entries fill from wb_ptr_in and drain in order, so the valid
// ones are a run ending just before it.
TEST(Dside, WriteBufferStatusSignals)
{
    struct Case {
        const char* what;
        uint32_t valid_mask, ptr_in, merge_valid, castout_d1;
        uint32_t ar_full, full, ar_empty, empty, three_empty, merge_ok;
    } const cases[] = {
        {"empty", 0x00, 3, 0, 0, 0, 0, 1, 1, 1, 0},
        {"only the merge latch", 0x00, 3, 1, 0, 0, 0, 1, 0, 1, 1},
        {"two entries", 0x06, 3, 0, 0, 0, 0, 0, 0, 1, 0},
        {"five entries: three free", 0x1F, 5, 0, 0, 0, 0, 0, 0, 1, 0},
        {"six entries, wrapped: two free", 0xF3, 2, 0, 0, 0, 0, 0, 0, 0, 0},
        {"eight entries", 0xFF, 5, 0, 0, 1, 0, 0, 0, 0, 0},
        {"eight entries and the latch: full", 0xFF, 5, 1, 0, 1, 1, 0, 0, 0, 1},
        {"a castout's latch does not merge", 0x00, 0, 1, 1, 0, 0, 1, 0, 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Core_model m;
        wbox_reset(m);
        for (uint32_t e = 0; e < 8; ++e)
            m.dside.wb[e].flags = (k.valid_mask >> e) & 1;
        m.c.wb_ptr_in = k.ptr_in;
        m.c.wb_merge_tag[0] = k.merge_valid;
        // The core side sees the valid bits from its next rising edge.
        wbox_status(m);
        wbox_rise(m);
        m.c.wb_castout_state_d1 = k.castout_d1;
        wbox_status(m);
        EXPECT_EQ(m.c.wb_ar_full, k.ar_full);
        EXPECT_EQ(m.c.wb_full, k.full);
        EXPECT_EQ(m.c.wb_ar_empty, k.ar_empty);
        EXPECT_EQ(m.c.wb_empty, k.empty);
        EXPECT_EQ(m.c.wb_three_entries_empty, k.three_empty);
        EXPECT_EQ(m.c.wb_va_merge_valid, k.merge_ok);
    }
}

// Each consistency report of the write buffer fires when its condition
// holds, and the same situation without it stays quiet.
TEST(Dside, WriteBufferReportsFireOnlyOnTheirCondition)
{
    struct Case {
        const char* text;
        bool fires;
        std::function<void(Core_model&)> run;
    };
    // A load of line 0x5000 whose physical address the data side holds.
    auto load = [](Core_model& m) {
        m.cycles_out_of_reset = 100;
        wbox_reset(m);
        m.c.dread = 1;
        m.c.d_mmu_ok = m.c.latch_d_mmu_ok = 1;
        m.c.d_hold = m.c.d_pa_pipe = 0x5004;
    };
    auto buffered = [](Core_model& m, uint32_t address) {
        ASSERT_EQ(wbox_store(m, address, address, 4, 0xAB, 1, 0), 1);
        ASSERT_EQ(wbox_push(m), 1);
    };
    // One core cycle of a castout with no access in the data side: its
    // commands are the buffer's own castout terms, taken by their clocks
    // at the rising edge, the latch's tag at the falling edge.
    auto castout_cycle = [](Core_model& m) {
        Core_signals& c = m.c;
        c.m_alloc_cast_merge = c.wb_co_data_tick;
        c.m_alloc_cast = c.wb_co_tag_tick;
        c.m_push_data = c.wb_push_data_other;
        c.m_push_tag = c.wb_push_tag_other;
        wbox_capture(m);
        c.phiA = 1;
        wbox_latch(m);
        wbox_rise(m);
        c.m_tr_castout_sb0 = c.m_tr_castout_sb1 = 0;
        wbox_settle(m);
        c.phiA = 0;
        wbox_latch(m);
        wbox_fall(m);
        wbox_settle(m);
    };
    const char* const zero = "WBOX - pushing merge latch data with zero words dirty";
    const char* const on_top = "WBOX - pushing merge latch on top of valid data";
    const char* const rises = "WBOX - asserting wb_dst_pri with m_dld_req already set";
    const char* const falls = "WBOX - deasserting wb_dst_pri during rclkA_nW and m_dld_req";
    const char* const merge = "WBOX - deasserting wb_dst_pri because of m_va_ld_merge_hit";
    const char* const mmu =
        "Deasserting d_mmu_ok before (or at the same time as) wb_hit deasserts while m_dld_req is on";
    const Case cases[] = {
        {zero, true,
         [](Core_model& m) {
             m.cycles_out_of_reset = 100;
             wbox_reset(m);
             m.c.wb_merge_tag[0] = 1;
             for (uint32_t& code : m.dside.merge_code)
                 code = 0;
             wbox_push(m);
         }},
        {zero, false,
         [&](Core_model& m) {
             load(m);
             buffered(m, 0x7000);
         }},
        // Only a deposit can validate the entry a castout's last push goes to.
        {on_top, true,
         [&](Core_model& m) {
             load(m);
             m.c.m_tr_castout_sb1 = 1;
             wbox_settle(m);
             for (int k = 0; k < 6; ++k) {
                 if (k == 5)
                     m.dside.wb[m.c.wb_ptr_in & 7].flags |= 1;
                 castout_cycle(m);
             }
         }},
        {on_top, false,
         [&](Core_model& m) {
             load(m);
             m.c.m_tr_castout_sb1 = 1;
             wbox_settle(m);
             for (int k = 0; k < 6; ++k)
                 castout_cycle(m);
             EXPECT_EQ(m.dside.wb[0].flags & 1, 1u) << "the castout's entry";
         }},
        {rises, true,
         [&](Core_model& m) {
             load(m);
             m.c.m_dld_req = 1;
             wbox_settle(m);
             buffered(m, 0x5010);
             wbox_settle(m);
         }},
        {rises, false,
         [&](Core_model& m) {
             load(m);
             wbox_settle(m);
             buffered(m, 0x5010);
             m.c.m_dld_req = 1;  // raised at the same edge
             wbox_settle(m);
         }},
        {falls, true,
         [&](Core_model& m) {
             load(m);
             buffered(m, 0x5010);
             m.c.m_dld_req = 1;
             wbox_settle(m);
             m.dside.wb[0].flags &= ~1u;
             m.c.rclkA_nW = 1;
             wbox_settle(m);
         }},
        {falls, false,
         [&](Core_model& m) {
             load(m);
             buffered(m, 0x5010);
             m.c.m_dld_req = 1;
             wbox_settle(m);
             m.dside.wb[0].flags &= ~1u;
             m.c.rclkA_nW = 0;  // the bus is waiting
             wbox_settle(m);
         }},
        {falls, false,
         [&](Core_model& m) {
             load(m);
             buffered(m, 0x5010);
             wbox_settle(m);  // no fill asked for
             m.dside.wb[0].flags &= ~1u;
             m.c.rclkA_nW = 1;
             wbox_settle(m);
             EXPECT_EQ(m.c.wb_dst_pri, 0u);
         }},
        {merge, true,
         [&](Core_model& m) {
             load(m);
             ASSERT_EQ(wbox_store(m, 0x5008, 0x5008, 4, 0xAB, 1, 0), 1);
             wbox_settle(m);
             EXPECT_EQ(m.c.wb_dst_pri, 1u) << "the load's line is in the merge latch";
             m.c.d_hold = m.c.d_pa_pipe = 0x6000;  // the hit ends without a push
             wbox_settle(m);
         }},
        {merge, false,
         [&](Core_model& m) {
             load(m);
             ASSERT_EQ(wbox_store(m, 0x5008, 0x5008, 4, 0xAB, 1, 0), 1);
             wbox_settle(m);
             ASSERT_EQ(wbox_push(m), 1);  // the latch goes to an entry: still a hit
             wbox_settle(m);
             EXPECT_EQ(m.c.wb_dst_pri, 1u);
         }},
        {merge, false,
         [&](Core_model& m) {
             load(m);
             m.c.d_pa_pipe = 0x6000;  // the entry's line is not the one translated
             ASSERT_EQ(wbox_store(m, 0x5008, 0x5008, 4, 0xAB, 1, 0), 1);
             wbox_settle(m);
             m.c.m_push_tag = 1;  // the hit ends with the latch's push
             ASSERT_EQ(wbox_push(m), 1);
             wbox_settle(m);
             EXPECT_EQ(m.c.wb_dst_pri, 0u);
         }},
        {mmu, true,
         [&](Core_model& m) {
             load(m);
             buffered(m, 0x5010);
             m.c.m_dld_req = 1;
             wbox_settle(m);
             wbox_rise(m);
             m.c.d_mmu_ok = 0;
             wbox_settle(m);
         }},
        {mmu, false,
         [&](Core_model& m) {
             load(m);
             m.c.m_dld_req = 1;
             wbox_settle(m);
             wbox_rise(m);  // no buffer hit at this edge
             m.c.d_mmu_ok = 0;
             wbox_settle(m);
         }},
        {mmu, false,
         [&](Core_model& m) {
             load(m);
             buffered(m, 0x5010);
             wbox_settle(m);  // no fill asked for
             wbox_rise(m);
             m.c.d_mmu_ok = 0;
             wbox_settle(m);
         }},
        {mmu, false,
         [&](Core_model& m) {
             load(m);
             buffered(m, 0x5010);
             m.c.m_dld_req = 1;
             wbox_settle(m);
             wbox_rise(m);
             m.c.d_mmu_ok = m.c.latch_d_mmu_ok = 0;  // the verdict of the low half
             wbox_settle(m);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.text) + (k.fires ? ": fires" : ": quiet"));
        Core_model m;
        testing::internal::CaptureStdout();
        k.run(m);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find(std::string("BUGCHK - ") + k.text + "\n") != std::string::npos, k.fires) << out;
        EXPECT_EQ(m.bugchk_count, k.fires ? 1u : 0u) << out;
    }
}

}  // namespace

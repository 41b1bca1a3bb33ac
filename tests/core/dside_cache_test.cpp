// The core's data side run from reset on small programs: the data cache
// as the bus sees it (fills, hits, copy backs, castouts of dirty victims,
// invalidations, the mini cache's choice and the castouts' bank).
#include <gtest/gtest.h>

#include "tests/core/dside_rig.h"

namespace {

using namespace dside_test;

// ---- the data cache ----

const std::string cache_program = dside_program("cache.s");

TEST(Dside, CacheFillHitCopyBackAndCastout)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    Outcome out = run_program(cache_program, cache_setup, {}, {});
    ASSERT_TRUE(out.ok) << out.error;
    const auto& r = out.r.r;
    EXPECT_EQ(r[1], 0xA000u);
    EXPECT_EQ(r[2], 0xA001u) << "a hit";
    EXPECT_EQ(r[4], 0x77u) << "the store went into the line";
    EXPECT_EQ(r[5], 0xA000u);
    EXPECT_EQ(r[6], 0xB000u);
    // The line is read from its first word, eight beats per fill; the copy
    // back writes only the dirty half, after which the invalidated line is
    // read again.
    EXPECT_EQ(beats_in(out.beats, 0x2000, 0x2020), "2000n 2004 2008 200c 2010 2014 2018 201c "
                                                   "2000nw 2004w 2008w 200cw "
                                                   "2000n 2004 2008 200c 2010 2014 2018 201c");
    // The dirty mini line goes out as one eight-beat burst over two entries.
    EXPECT_EQ(beats_in(out.beats, 0x102000, 0x102020),
              "102000n 102004 102008 10200c 102010 102014 102018 10201c "
              "102000nw 102004w 102008w 10200cw 102010w 102014w 102018w 10201cw");
    size_t castout = 0;
    for (; castout < out.beats.size(); ++castout)
        if (out.beats[castout].address == 0x102000 && out.beats[castout].write)
            break;
    ASSERT_LT(castout, out.beats.size());
    EXPECT_EQ(out.beats[castout].bs, 7u) << "seven beats follow the first";
    EXPECT_EQ(out.beats[castout].data, 0x77u);
    EXPECT_EQ(out.beats[castout + 1].data, 0xB001u);
    EXPECT_EQ(out.beats[castout + 4].data, 0x77u);
    // The two other mini lines are held; the main line of 0x2000 is valid
    // and clean.
    const Core_dside& d = *out.d;
    int mini_valid = 0;
    for (int line = 32; line < 34; ++line)
        mini_valid += d.dcache_tags[0][line] & 1;
    EXPECT_EQ(mini_valid, 2);
    uint32_t main_tag = 0;
    for (int line = 0; line < 32; ++line)
        if ((d.dcache_tags[0][line] & ~7u) == 0x2000)
            main_tag = d.dcache_tags[0][line];
    EXPECT_EQ(main_tag & 7, 1u) << "valid, both halves clean";
}

// The castout of the dirty mini line (both halves dirty) when 0x102200
// replaces it, cycle by cycle from the cycle it is handed over (0): the
// cache side puts words 2s and 2s+1 and physical address bits (31 - 6s)
// to (26 - 6s) on its buses in the low halves of cycles 1 to 4 (s = 0 to
// 3; the high halves carry 0); the write buffer takes each step at the
// next rising edge, pushes the first half at step 2 without its valid bit
// and makes both entries valid together with the push of the second half,
// in cycle 6.
TEST(Dside, DirtyVictimCastoutInFourTwoWordSteps)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    struct Seen {
        uint32_t rr, even, odd, pa, state, valid;
    };
    std::vector<Seen> seen;
    bool started = false;
    auto valid_for = [](const core_test::Core_rig& rig) {
        uint32_t n = 0;
        for (const auto& e : rig.m.dside.wb)
            n += (e.flags & 1) && (e.address >> 5) == (0x102000u >> 5);
        return n;
    };
    Outcome out = run_program(cache_program, cache_setup, [&](core_test::Core_rig& rig) {
        const Core_signals& c = rig.c;
        // The castout buses carry a step in the low half of its cycle.
        if (rig.rclk)
            return;
        if (!started && (c.m_tr_castout_sb0 || c.m_tr_castout_sb1) && (c.d_hold & ~0x1Fu) == 0x102200)
            started = true;
        if (started && seen.size() < 8)
            seen.push_back({c.m_castout_rr, c.m_ld_cast_cwfill_bus, c.st_cast_fill_bus, c.m_pa_bus,
                            c.wb_castout_state, valid_for(rig)});
    });
    ASSERT_TRUE(out.ok) << out.error;
    ASSERT_EQ(seen.size(), 8u) << "the castout of 0x102000 never started";
    // Words 0 and 4 hold the stored 0x77; the line is at physical 0x102000.
    const Seen want[8] = {
        {0, 0, 0, 0, 0, 0},
        {1, 0x77, 0xB001, 0x00, 1, 0},    // bits 31:26
        {1, 0xB002, 0xB003, 0x01, 1, 0},  // bits 25:20
        {1, 0x77, 0xB005, 0x00, 1, 0},    // bits 19:14
        {1, 0xB006, 0xB007, 0x20, 1, 0},  // bits 13:8
        {0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 2},  // both halves valid at once
        {0, 0, 0, 0, 0, 2},
    };
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE("cycle " + std::to_string(k));
        EXPECT_EQ(seen[k].rr, want[k].rr);
        EXPECT_EQ(seen[k].state, want[k].state);
        EXPECT_EQ(seen[k].valid, want[k].valid);
        if (want[k].rr) {
            EXPECT_EQ(seen[k].even, want[k].even);
            EXPECT_EQ(seen[k].odd, want[k].odd);
            EXPECT_EQ(seen[k].pa, want[k].pa);
        }
    }
    EXPECT_EQ(out.c->wb_mon_co_block, 1u);
    EXPECT_GE(out.c->wb_mon_co_sb0, 2u) << "the copy back's half and the whole line";
}

// A read miss whose victim is dirty needs three free write-buffer entries
// for the castout: with the buffer held full by slow writes, the load
// waits in the full state and goes to the miss state once they are free.
const std::string full_victim_program = dside_program("full_victim.s");

TEST(Dside, ReadMissOnADirtyVictimWaitsForThreeFreeEntries)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    struct Seen {
        uint32_t full, miss, three_free;
    };
    std::vector<Seen> seen;  // core cycles with the load of 0x102200 latched
    Outcome out = run_program(
        full_victim_program,
        [](core_test::Core_rig& rig) {
            cache_setup(rig);
            // The instructions come from the instruction cache, so the
            // stores follow each other while the writes wait.
            setup_translation(rig, 0x0D, true);
            // Section 2 bufferable, not cacheable; its writes are slow.
            rig.memory[0x4008] = 0x200000 | 0xC00 | 0x4 | 2;
            rig.waits_for = [](const Beat& b, int, int) { return b.write ? 40 : 0; };
            // The core runs on its own clock while the bus waits.
            rig.fast_core = true;
        },
        [&](core_test::Core_rig& rig) {
            const Core_signals& c = rig.c;
            if (c.d_hold != 0x102200 || !c.dread)
                return;
            seen.push_back({c.dfull_state, c.dmiss_state, c.wb_three_entries_empty});
        });
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.r.r[8], 0xD0102200u) << "the load's word";
    // The states the load went through, repeats merged (the core's clock
    // stands while it waits for the bus, so a state repeats).
    std::string path;
    for (const Seen& x : seen) {
        const char st = x.full ? 'F' : x.miss ? 'M' : '-';
        if (path.empty() || path.back() != st)
            path += st;
    }
    if (!path.empty() && path[0] == '-')
        path.erase(0, 1);
    EXPECT_EQ(path.substr(0, 2), "FM") << "straight from the full state to the miss: " << path;
    size_t entered = seen.size(), left = seen.size();
    for (size_t i = 0; i + 1 < seen.size(); ++i) {
        if (seen[i].full && entered == seen.size())
            entered = i;
        if (seen[i].full && seen[i + 1].miss && left == seen.size())
            left = i;
    }
    ASSERT_LT(entered, seen.size());
    ASSERT_LT(left, seen.size());
    EXPECT_EQ(seen[entered].three_free, 0u) << "entered with fewer than three free entries";
    EXPECT_EQ(seen[left].three_free, 1u) << "left once three were free";
    // The dirty victim was handed to the write buffer, behind the writes
    // before it.
    bool castout = beats_in(out.beats, 0x102000, 0x102004) == "102000n 102000nw";
    for (const auto& e : out.d->wb)
        castout = castout || ((e.flags & 1) && e.address == 0x102000);
    EXPECT_TRUE(castout);
}

// An unbuffered store and a drain end as the box sees them end: the
// store's completion from the bus (half a cycle after the bus interface)
// and the drain's empty write buffer end the write-buffer stall in that
// low half, so the box is idle at the next rising edge.
const std::string stall_end_program = dside_program("stall_end.s");

TEST(Dside, UnbufferedStoreAndDrainEndWhereTheBoxSeesThem)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    struct Sample {
        uint32_t phi, stall, idle, store_done, write, drain, empty;
    };
    // On the bus clock a sample is a half cycle and the unbuffered store
    // is seen; with the core on its own clock (the drain does not take the
    // bus) a sample is a whole cycle and the writes wait, so the drain
    // finds entries to write.
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "the core on its own clock" : "the core on the bus clock");
        std::vector<Sample> s;
        Outcome out = run_program(
            stall_end_program,
            [fast](core_test::Core_rig& rig) {
                // The first megabyte cacheable and bufferable: the code
                // comes from the instruction cache, the stores miss the
                // data cache and go to the write buffer.
                const uint32_t cb[16] = {3};
                map_first_megabyte(rig, Map::SECTION, cb);
                rig.memory[0x4008] = 0x200000 | 0xC00 | 2;  // neither
                setup_translation(rig, 0x0D, true);
                rig.fast_core = fast;
                rig.waits_for = [fast](const Beat& b, int, int) { return b.write ? (fast ? 20 : 2) : 0; };
            },
            [&s](core_test::Core_rig& rig) {
                const Core_signals& c = rig.c;
                s.push_back({c.phiA, c.d_wb_stall, c.didle_state, c.m_b_store_done, c.dwrite, c.d_dc_drain_wb,
                             c.wb_empty});
            });
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[4], 0x55u);
        EXPECT_EQ(out.memory[0x3060], 0x55u) << "drained";
        int ends = 0;
        for (size_t i = 0; i + 1 < s.size(); ++i) {
            const Sample& low = s[i];
            const Sample& next = s[i + 1];
            // A low half followed by a rising edge.
            if (low.phi || !(fast || next.phi) || !low.stall)
                continue;
            const bool store_ends = !fast && low.write && low.store_done;
            const bool drain_ends = low.drain && low.empty;
            const bool waits = (low.drain && !low.empty) || (!fast && low.write && !low.store_done);
            if (store_ends || drain_ends) {
                ++ends;
                EXPECT_EQ(next.stall, 0u) << "the stall ends at the rising edge after " << i;
                EXPECT_EQ(next.idle, 1u) << "idle at the rising edge after " << i;
            } else if (waits) {
                EXPECT_EQ(next.stall, 1u) << "the stall goes on at " << i;
            }
        }
        EXPECT_EQ(ends, fast ? 1 : 2) << (fast ? "the drain" : "the unbuffered store and the drain");
    }
}

// A copy back of a line with only its upper half dirty sends only words
// 4 to 7, as one entry at the line's address plus 16.
TEST(Dside, CopyBackOfTheUpperHalfSendsOnlyIt)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const std::string program = dside_program("copy_back_upper_half.s");
    Outcome out = run_program(program, cache_setup);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.r.r[4], 0x55u);
    EXPECT_EQ(beats_in(out.beats, 0x2000, 0x2020),
              "2000n 2004 2008 200c 2010 2014 2018 201c 2010nw 2014w 2018w 201cw");
    for (const Beat& b : out.beats) {
        if (b.write && b.address == 0x2014) {
            EXPECT_EQ(b.data, 0x55u);
        }
    }
    EXPECT_EQ(out.c->wb_mon_co_sb1, 1u);
    EXPECT_EQ(out.c->wb_mon_co_sb0, 0u);
    uint32_t tag = 0;
    for (int line = 0; line < 32; ++line)
        if ((out.d->dcache_tags[0][line] & ~7u) == 0x2000)
            tag = out.d->dcache_tags[0][line];
    EXPECT_EQ(tag & 7, 1u) << "valid and clean after the copy back";
}

// A copy back of a clean line writes nothing and takes one bubble cycle;
// with invalidate the line's valid bit goes in that bubble, so a later
// load reads memory again and sees a word that changed behind the cache,
// where without it the load hits the line.
TEST(Dside, CopyBackOfACleanLineWithAndWithoutInvalidate)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const std::string program = dside_program("copy_back_clean_line.s");
    struct Case {
        const char* what;
        const char* operation;
        const char* reload;
        uint32_t valid_after, r2;
        const char* beats;
    } const cases[] = {
        {"copy back: stays valid", "c10, 1", "nop", 1, 0, "2000n 2004 2008 200c 2010 2014 2018 201c"},
        {"copy back and invalidate: valid bit cleared", "c14, 1", "nop", 0, 0,
         "2000n 2004 2008 200c 2010 2014 2018 201c"},
        {"copy back, then a load hits the line", "c10, 1", "ldr r2, [r0]", 1, 0xA000,
         "2000n 2004 2008 200c 2010 2014 2018 201c"},
        {"copy back and invalidate, then a load reads memory", "c14, 1", "ldr r2, [r0]", 1, 0x5EED,
         "2000n 2004 2008 200c 2010 2014 2018 201c 2000n 2004 2008 200c 2010 2014 2018 201c"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string source = substitute(program, {{"OPERATION", k.operation}, {"RELOAD", k.reload}});
        Outcome out = run_program(source, cache_setup, [](core_test::Core_rig& rig) {
            // Memory changes behind the cache once the first fill is in.
            if (beats_in(rig.beats, 0x2000, 0x2020).size() >= 8 * 5)
                rig.memory[0x2000] = 0x5EED;
        });
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[1], 0xA000u);
        EXPECT_EQ(out.r.r[3], 1u) << "the program ran to its end";
        EXPECT_EQ(out.r.r[2], k.r2);
        EXPECT_EQ(beats_in(out.beats, 0x2000, 0x2020), k.beats) << "a clean line writes nothing";
        uint32_t valid = 0;
        for (int line = 0; line < 32; ++line)
            if ((out.d->dcache_tags[0][line] & ~7u) == 0x2000)
                valid |= out.d->dcache_tags[0][line] & 1;
        EXPECT_EQ(valid, k.valid_after);
    }
}

// A read miss on a dirty mini line casts out its dirty halves while the
// fill is requested, at both clocks, and with the write buffer held nearly
// full by slow writes, from the full state once three entries are free.
// Waiting there, the control's dirty bits read both halves (it cannot
// tell), so the whole line goes out. The write buffer takes each half's
// words at the line's physical address; the victim slot ends valid and
// clean with the new line, and no consistency report is made.
const std::string victim_program = dside_program("victim.s");

TEST(Dside, DirtyVictimHalvesCastOut)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const char* const fill_entries =
        "stmia r1!, {r2-r5, r9-r12}\n\tstmia r1!, {r2-r5, r9-r12}\n\tstmia r1!, {r2-r5, r9-r12}";
    const std::string first = "102000nw 102004w 102008w 10200cw";
    const std::string second = "102010nw 102014w 102018w 10201cw";
    // A whole line is one burst over two entries.
    const std::string whole = first + " 102010w 102014w 102018w 10201cw";
    const struct Case {
        const char* what;
        const char* stores;
        bool full;
        std::string castout;
        uint32_t sb0, sb1;
    } cases[] = {
        {"first half dirty", "str r3, [r0]", false, first, 1, 0},
        {"second half dirty", "str r3, [r0, #20]", false, second, 0, 1},
        {"both halves dirty", "str r3, [r0]\n\tstr r3, [r0, #20]", false, whole, 1, 1},
        {"first half dirty, buffer nearly full", "str r3, [r0]", true, whole, 1, 1},
        {"both halves dirty, buffer nearly full", "str r3, [r0]\n\tstr r3, [r0, #20]", true, whole, 1, 1},
    };
    for (const Case& k : cases) {
        for (const bool fast : {false, true}) {
            SCOPED_TRACE(std::string(k.what) + (fast ? ", core clock twice the bus" : ""));
            const std::string source =
                substitute(victim_program, {{"STORES", k.stores}, {"FILL", k.full ? fill_entries : "nop"}});
            uint32_t reports = 0, full_seen = 0;
            Outcome out = run_program(
                source,
                [&](core_test::Core_rig& rig) {
                    cache_setup(rig);
                    rig.fast_core = fast;
                    if (!k.full)
                        return;
                    // Section 2 bufferable, not cacheable; its writes are slow.
                    rig.memory[0x4008] = 0x200000 | 0xC00 | 0x4 | 2;
                    rig.waits_for = [](const Beat& b, int, int) { return b.write ? 40 : 0; };
                },
                [&](core_test::Core_rig& rig) {
                    reports = rig.m.bugchk_count;
                    full_seen |= rig.c.dfull_state && rig.c.d_hold == 0x102200;
                });
            ASSERT_TRUE(out.ok) << out.error;
            EXPECT_EQ(out.r.r[9], 1u) << "the program ran to its end";
            EXPECT_EQ(out.r.r[8], 0xD0102200u) << "the load's word";
            EXPECT_EQ(full_seen, k.full ? 1u : 0u) << "waited in the full state";
            EXPECT_EQ(reports, 0u);
            std::string writes;
            for (const Beat& b : out.beats) {
                if (!b.write || b.address < 0x102000 || b.address >= 0x102020)
                    continue;
                const uint32_t w = (b.address >> 2) & 7;
                const bool stored =
                    (w == 0 && std::strstr(k.stores, "[r0]")) || (w == 5 && std::strstr(k.stores, "#20"));
                EXPECT_EQ(b.data, stored ? 0x77u : 0xB000u + w) << std::hex << b.address;
                writes += (writes.empty() ? "" : " ") + beats_in({b}, 0, ~0u);
            }
            EXPECT_EQ(writes, k.castout);
            EXPECT_EQ(out.c->wb_mon_co_sb0, k.sb0);
            EXPECT_EQ(out.c->wb_mon_co_sb1, k.sb1);
            uint32_t old_line = 0, new_line = 0;
            for (int line = 32; line < 34; ++line) {
                const uint32_t tag = out.d->dcache_tags[0][line];
                if ((tag & ~7u) == 0x102000)
                    old_line |= tag & 7;
                if ((tag & ~7u) == 0x102200)
                    new_line = tag & 7;
            }
            EXPECT_EQ(old_line, 0u) << "the victim is gone";
            EXPECT_EQ(new_line, 1u) << "the new line valid and clean";
        }
    }
}

// A miss's victim keeps its line until the edges that replace it: a dirty
// victim stays valid until the falling edge of its castout's fourth step
// (its dirty bits go at the rising edge after), a clean one until the
// falling edge of the fill's eighth word, which writes the new tag; a fill
// whose word aborts leaves the line invalid there instead. A load of the
// victim's old line, presented while the fill runs, is taken only once
// the box is idle again, misses, and reads the line (with what the castout
// wrote) from memory.
const std::string victim_edges_program = dside_program("victim_edges.s");

TEST(Dside, TheVictimsValidBitGoesAtTheEdgesThatReplaceIt)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    // Main lines in bank 0 of section 0: the 33rd line replaces the first.
    // Mini lines in section 1: the third replaces the first.
    const struct Cache {
        const char* what;
        uint32_t victim, others, step;
        bool mini;
    } caches[] = {{"main line", 0x40000, 31, 0x100, false}, {"mini line", 0x102000, 1, 0x100, true}};
    const struct Case {
        const char* what;
        const char* stores;
        bool abort;
        uint32_t dirty;  // the victim's dirty bits
    } cases[] = {
        {"clean", "nop", false, 0},
        {"first half dirty", "str r3, [r0]", false, 4},
        {"second half dirty", "str r3, [r0, #20]", false, 2},
        {"both halves dirty", "str r3, [r0]\n\tstr r3, [r0, #20]", false, 6},
        {"clean, a fill word aborts", "nop", true, 0},
    };
    for (const Cache& cache : caches)
        for (const Case& k : cases)
            for (const bool fast : {false, true}) {
                SCOPED_TRACE(std::string(cache.what) + ", " + k.what +
                             (fast ? ", core clock twice the bus" : ""));
                const uint32_t line = cache.victim, miss = line + (cache.others + 1) * cache.step;
                char v[16], vl[16], o[16], st[16];
                std::snprintf(v, sizeof v, "%#x", line & 0xFFF00000u);
                std::snprintf(vl, sizeof vl, "%#x", line & 0xFFFFFu);
                std::snprintf(o, sizeof o, "%u", cache.others);
                std::snprintf(st, sizeof st, "%#x", cache.step);
                const std::string source = substitute(victim_edges_program, {{"VICTIM_HIGH", v},
                                                                             {"VICTIM_LOW", vl},
                                                                             {"OTHERS", o},
                                                                             {"STEP", st},
                                                                             {"STORES", k.stores}});
                // The victim's tag at every half from the miss's capture until the
                // load behind it is captured, with the castout steps and fill words
                // seen by then.
                struct Seen {
                    uint32_t tag, steps, words;
                    bool rising;
                    uint32_t pa;  // the line's physical address bits 31:8
                };
                auto seen = std::make_shared<std::vector<Seen>>();
                auto slot = std::make_shared<int>(-1);
                auto presented_in_fill = std::make_shared<bool>(false);
                auto coherent_ok = std::make_shared<bool>(true);
                const uint32_t memory_word = cache.mini ? 0xB005u : 0xD0000000u | (line + 20);
                auto old_word = std::make_shared<uint32_t>(k.dirty & 2 ? 0x77u : memory_word);
                uint32_t reports = 0;
                Outcome out = run_program(
                    source,
                    [&](core_test::Core_rig& rig) {
                        cache_setup(rig);
                        rig.fast_core = fast;
                        auto was_high = std::make_shared<uint32_t>(0);
                        auto steps = std::make_shared<uint32_t>(0), words = std::make_shared<uint32_t>(0);
                        auto on = std::make_shared<bool>(false);
                        rig.after_half = [=](core_test::Core_rig& r) {
                            const Core_signals& c = r.c;
                            const bool rising = c.phiA && !*was_high, falling = !c.phiA && *was_high;
                            *was_high = c.phiA;
                            if (!rising && !falling)
                                return;
                            const uint32_t bank = (line >> 5) & 7;
                            if (*slot < 0) {
                                for (int k2 = 0; k2 < 34; ++k2)
                                    if ((r.m.dside.dcache_tags[bank][k2] & ~7u) == line)
                                        *slot = k2;
                            }
                            if (c.m_load && c.d_hold == miss)
                                *on = true;
                            if (c.m_load && c.d_hold == line + 20)
                                *on = false;
                            if (!*on || *slot < 0)
                                return;
                            *steps += rising && c.m_castout_rr;
                            *words += falling && c.m_b_dvalid && c.m_fill;
                            *presented_in_fill |=
                                c.dmiss_state && r.m.dside.presented.ls && c.e_new_ls_addr == line + 20;
                            seen->push_back({r.m.dside.dcache_tags[bank][*slot], *steps, *words, rising,
                                             r.m.dside.dcache_pa[bank][*slot]});
                            // The words of the victim's old line as a debugger reads
                            // memory stay its own while the fill overwrites them.
                            const auto at = r.memory.find(line + 20);
                            const uint32_t word = dside_coherent_word(
                                r.m, line + 20,
                                at == r.memory.end() ? 0xD0000000u | (line + 20) : at->second);
                            *coherent_ok &= word == *old_word;
                        };
                    },
                    [&](core_test::Core_rig& rig) {
                        reports = rig.m.bugchk_count;
                        if (k.abort)
                            rig.error = rig.pending.valid && (rig.pending.beat.address & ~3u) == miss + 16;
                    });
                ASSERT_TRUE(out.ok) << out.error;
                EXPECT_EQ(out.r.r[9], 1u) << "the program ran to its end";
                EXPECT_EQ(reports, 0u);
                ASSERT_GE(*slot, 0) << "the victim's line was filled";
                EXPECT_EQ(*slot >= 32, cache.mini);
                ASSERT_FALSE(seen->empty());
                // The tag's values in order, each with the half it first stood in.
                std::vector<Seen> changes;
                for (const Seen& s : *seen)
                    if (changes.empty() || changes.back().tag != s.tag)
                        changes.push_back(s);
                const uint32_t old_tag = line | 1 | k.dirty;
                const uint32_t new_tag = miss | 1;
                ASSERT_EQ(changes.front().tag, old_tag) << "valid as the miss is taken";
                std::vector<uint32_t> tags;
                for (const Seen& s : changes)
                    tags.push_back(s.tag);
                if (k.dirty) {
                    const std::vector<uint32_t> want = {old_tag, line | k.dirty, line, new_tag};
                    ASSERT_EQ(tags, want);
                    EXPECT_FALSE(changes[1].rising) << "invalid at a falling edge";
                    EXPECT_EQ(changes[1].steps, 4u) << "of the castout's fourth step";
                    EXPECT_EQ(changes[1].words, 0u) << "before any fill word";
                    EXPECT_TRUE(changes[2].rising) << "clean at the rising edge after";
                    EXPECT_EQ(changes[2].steps, 4u);
                } else {
                    const std::vector<uint32_t> want = {old_tag, k.abort ? line : new_tag};
                    ASSERT_EQ(tags, want);
                }
                // The replacement comes with the last fill word.
                EXPECT_FALSE(changes.back().rising);
                EXPECT_EQ(changes.back().words, 8u);
                for (size_t i = 0; i + 1 < changes.size(); ++i)
                    EXPECT_LT(changes[i].words, 8u);
                // Each fill word writes its strip of the new line's physical
                // address (three bits, from the top) beside it; none from the
                // aborted fifth word on.
                for (const Seen& s : *seen) {
                    const uint32_t strips = std::min(s.words, k.abort ? 4u : 8u);
                    const uint32_t top = strips ? (~0u << (24 - 3 * strips)) & 0xFFFFFFu : 0;
                    const uint32_t pa = ((miss >> 8) & top) | ((line >> 8) & ~top & 0xFFFFFFu);
                    ASSERT_EQ(s.pa, pa) << "after " << s.words << " fill words";
                }
                EXPECT_TRUE(*presented_in_fill) << "the load behind stood in execute during the fill";
                // The load behind missed: the victim's line was read again.
                int reads = 0;
                for (const Beat& b : out.beats)
                    reads += !b.write && b.address == line && b.tran == 2;
                EXPECT_EQ(reads, 2) << "the old line read again";
                EXPECT_EQ(out.r.r[5], *old_word) << "the load's word";
                EXPECT_TRUE(*coherent_ok) << "memory's view of the old line";
                EXPECT_EQ(out.r.r[8], 0xD0000000u | miss) << "the miss's word";
            }
}

// Invalidating a line or the whole cache: the look-up at the rising edge
// the operation is taken at leaves the tags as they were, the falling edge
// clears the valid bits (the line hit, or every line), the rising edge
// after the dirty bits. A dirty word is dropped, not written back: the
// load straight after misses and reads memory's.
const std::string invalidate_program = dside_program("invalidate.s");

TEST(Dside, InvalidationsClearValidAndDirtyBitsAtTheirEdges)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const struct Case {
        const char* what;
        const char* operation;
        const char* address;
        bool entry;
        std::vector<uint32_t> bank0, bank1;  // the lines' tags: taken, falling edge, rising edge
        uint32_t r4;
    } cases[] = {
        {"invalidate the line",
         "c6, 1",
         "0x2000",
         true,
         {0x2005, 0x2004, 0x2000},
         {0x2001, 0x2001, 0x2001},
         0xA001},
        {"invalidate a line not cached",
         "c6, 1",
         "0x2400",
         true,
         {0x2005, 0x2005, 0x2005},
         {0x2001, 0x2001, 0x2001},
         0x77},
        {"invalidate the whole cache",
         "c6, 0",
         "0x2000",
         false,
         {0x2005, 0x2004, 0x2000},
         {0x2001, 0x2000, 0x2000},
         0xA001},
        {"invalidate both caches",
         "c7, 0",
         "0x2400",
         false,
         {0x2005, 0x2004, 0x2000},
         {0x2001, 0x2000, 0x2000},
         0xA001},
    };
    for (const Case& k : cases)
        for (const bool fast : {false, true}) {
            SCOPED_TRACE(std::string(k.what) + (fast ? ", core clock twice the bus" : ""));
            const std::string source =
                substitute(invalidate_program, {{"OPERATION", k.operation}, {"ADDRESS", k.address}});
            auto bank0 = std::make_shared<std::vector<uint32_t>>();
            auto bank1 = std::make_shared<std::vector<uint32_t>>();
            uint32_t reports = 0;
            Outcome out = run_program(
                source,
                [&](core_test::Core_rig& rig) {
                    cache_setup(rig);
                    rig.fast_core = fast;
                    auto was_high = std::make_shared<uint32_t>(0);
                    auto edges = std::make_shared<int>(-1);
                    rig.after_half = [=](core_test::Core_rig& r) {
                        const Core_signals& c = r.c;
                        const bool edge = c.phiA != *was_high;
                        *was_high = c.phiA;
                        const uint32_t taken = k.entry ? c.d_dc_flush_ent : c.d_dc_flush_all;
                        if (!edge || (*edges < 0 && !(c.phiA && taken)) || *edges >= 2)
                            return;
                        ++*edges;
                        // The main line each bank filled first.
                        bank0->push_back(r.m.dside.dcache_tags[0][0]);
                        bank1->push_back(r.m.dside.dcache_tags[1][0]);
                    };
                },
                [&](core_test::Core_rig& rig) { reports = rig.m.bugchk_count; });
            ASSERT_TRUE(out.ok) << out.error;
            EXPECT_EQ(out.r.r[9], 1u) << "the program ran to its end";
            EXPECT_EQ(reports, 0u);
            EXPECT_EQ(*bank0, k.bank0);
            EXPECT_EQ(*bank1, k.bank1);
            EXPECT_EQ(out.r.r[4], k.r4) << "the load's word";
        }
}

// A mini line hit (a load or a store) at the rising edge right after a
// fill's last word leaves the bank's choice naming the line just filled,
// so the next mini miss replaces the line hit and the line filled stays;
// hit later, the line hit is the one kept and the line filled goes.
const std::string mini_choice_program = dside_program("mini_choice.s");

TEST(Dside, AMiniLineHitRightAfterAFillKeepsTheFillsChoice)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const struct Case {
        const char* what;
        const char* wait;
        bool right_after;
        int y_reads, z_reads;
        const char* hit;
    } cases[] = {
        {"hit at the edge after the fill's last word", "", true, 1, 1, "ldr r4, [r0, #0x104]"},
        {"hit later", ".rept 40\n\tnop\n\t.endr", false, 1, 2, "ldr r4, [r0, #0x104]"},
        {"store hit at the edge after the fill's last word", "", true, 1, 1, "str r0, [r0, #0x104]"},
        {"store hit later", ".rept 40\n\tnop\n\t.endr", false, 1, 2, "str r0, [r0, #0x104]"},
    };
    for (const Case& k : cases)
        for (const bool fast : {false, true})
            for (const int waits : {0, 3}) {
                SCOPED_TRACE(std::string(k.what) + (fast ? ", core clock twice the bus" : "") +
                             (waits ? ", wait cycles on each read beat" : ""));
                const std::string source =
                    substitute(mini_choice_program, {{"WAIT", k.wait}, {"HIT", k.hit}});
                const bool store = k.hit[0] == 's';
                auto right_after = std::make_shared<int>(-1);
                uint32_t reports = 0;
                Outcome out = run_program(
                    source,
                    [&](core_test::Core_rig& rig) {
                        cache_setup(rig);
                        rig.fast_core = fast;
                        rig.waits_for = [waits](const Beat& b, int, int) { return b.write ? 0 : waits; };
                        auto was_high = std::make_shared<uint32_t>(0);
                        auto last_word = std::make_shared<bool>(false);
                        rig.after_half = [=](core_test::Core_rig& r) {
                            const Core_signals& c = r.c;
                            const bool rising = c.phiA && !*was_high, falling = !c.phiA && *was_high;
                            *was_high = c.phiA;
                            if (falling)
                                *last_word = c.m_fill && c.m_b_dvalid && (c.dcache_cntr & 7) == 7 &&
                                             c.d_hold == 0x102200;
                            else if (rising && (c.m_load || c.m_store) && c.d_hold == 0x102104 &&
                                     *right_after < 0)
                                *right_after = *last_word;
                        };
                    },
                    [&](core_test::Core_rig& rig) { reports = rig.m.bugchk_count; });
                ASSERT_TRUE(out.ok) << out.error;
                EXPECT_EQ(out.r.r[9], 1u) << "the program ran to its end";
                EXPECT_EQ(reports, 0u);
                EXPECT_EQ(*right_after, k.right_after ? 1 : 0) << "Y taken at the edge after the fill";
                int y = 0, z = 0;
                for (const Beat& b : out.beats) {
                    y += !b.write && b.address == 0x102100 && b.tran == 2;
                    z += !b.write && b.address == 0x102200 && b.tran == 2;
                }
                EXPECT_EQ(y, k.y_reads) << "Y's line read";
                EXPECT_EQ(z, k.z_reads) << "Z's line read";
                const auto& r = out.r.r;
                if (!store) {
                    EXPECT_EQ(r[4], 0xD0102104u);
                }
                EXPECT_EQ(r[7], 0xD0102208u);
            }
}

// A dirty main line is the victim when its bank's fill pointer comes round
// to it again: 32 more lines of the bank fill the other main lines and the
// 33rd replaces it. Its dirty half goes to the write buffer at its
// physical address, and the pointer names the next line.
TEST(Dside, DirtyMainLineVictimWhenThePointerComesRound)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const std::string program = dside_program("dirty_main_victim.s");
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "core clock twice the bus" : "core on the bus clock");
        uint32_t reports = 0, castout_for = 0;
        Outcome out = run_program(
            program,
            [&](core_test::Core_rig& rig) {
                cache_setup(rig);
                for (uint32_t i = 0; i < 8; ++i)
                    rig.memory[0x40000 + 4 * i] = 0xC000 + i;
                rig.fast_core = fast;
            },
            [&](core_test::Core_rig& rig) {
                reports = rig.m.bugchk_count;
                const Core_signals& c = rig.c;
                if (!castout_for && (c.m_tr_castout_sb0 || c.m_tr_castout_sb1))
                    castout_for = c.d_hold;
            });
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[9], 1u) << "the program ran to its end";
        EXPECT_EQ(reports, 0u);
        EXPECT_EQ(castout_for, 0x42000u) << "handed over with the miss that replaces it";
        EXPECT_EQ(beats_in(out.beats, 0x40000, 0x40020), "40000n 40004 40008 4000c 40010 40014 40018 4001c "
                                                         "40010nw 40014w 40018w 4001cw");
        EXPECT_EQ(out.memory[0x40018], 0x77u);
        EXPECT_EQ(out.memory[0x40014], 0xC005u);
        uint32_t old_line = 0, new_line = 0;
        for (int line = 0; line < 32; ++line) {
            const uint32_t tag = out.d->dcache_tags[0][line];
            if ((tag & ~7u) == 0x40000)
                old_line |= tag & 7;
            if ((tag & ~7u) == 0x42000)
                new_line = tag & 7;
        }
        EXPECT_EQ(old_line, 0u) << "the victim is gone";
        EXPECT_EQ(new_line, 1u) << "the 33rd line valid and clean";
    }
}

// Copy back and copy back and invalidate by address: a dirty line's
// halves go to the write buffer in four steps and the line ends clean
// (invalid with invalidate); a clean line and a miss write nothing, and
// only invalidate changes a clean line. With the buffer nearly full the copy back waits in the
// full state; its look-up there still tells the dirty halves. A load
// straight after finds the arrays to itself.
const std::string copy_back_program = dside_program("copy_back.s");

TEST(Dside, CopyBackByAddress)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const char* const fill_entries =
        "stmia r1!, {r2-r5, r9-r12}\n\tstmia r1!, {r2-r5, r9-r12}\n\tstmia r1!, {r2-r5, r9-r12}";
    const std::string fill = "2000n 2004 2008 200c 2010 2014 2018 201c";
    const std::string first = "2000nw 2004w 2008w 200cw";
    const std::string second = "2010nw 2014w 2018w 201cw";
    const std::string whole = first + " 2010w 2014w 2018w 201cw";
    const struct Case {
        const char* what;
        const char* operation;
        const char* stores;
        const char* address;
        bool full;
        std::string beats;
        uint32_t tag_after;  // the line's valid and dirty bits
    } cases[] = {
        {"copy back, first half dirty", "c10, 1", "str r3, [r0, #4]", "0x2004", false, fill + " " + first, 1},
        {"copy back, both halves dirty", "c10, 1", "str r3, [r0, #4]\n\tstr r3, [r0, #20]", "0x2018", false,
         fill + " " + whole, 1},
        {"copy back and invalidate, second half dirty", "c14, 1", "str r3, [r0, #20]", "0x2000", false,
         fill + " " + second, 0},
        {"copy back, clean line", "c10, 1", "nop", "0x2000", false, fill, 1},
        {"copy back and invalidate, clean line", "c14, 1", "nop", "0x2000", false, fill, 0},
        {"copy back and invalidate, a miss", "c14, 1", "str r3, [r0, #4]", "0x2400", false, fill, 1 | 4},
        {"copy back, buffer nearly full", "c10, 1", "str r3, [r0, #4]", "0x2000", true, fill + " " + first,
         1},
    };
    for (const Case& k : cases) {
        for (const bool fast : {false, true}) {
            SCOPED_TRACE(std::string(k.what) + (fast ? ", core clock twice the bus" : ""));
            const std::string source = substitute(copy_back_program, {{"STORES", k.stores},
                                                                      {"FILL", k.full ? fill_entries : "nop"},
                                                                      {"ADDRESS", k.address},
                                                                      {"OPERATION", k.operation}});
            uint32_t reports = 0, full_seen = 0;
            Outcome out = run_program(
                source,
                [&](core_test::Core_rig& rig) {
                    cache_setup(rig);
                    rig.fast_core = fast;
                    if (!k.full)
                        return;
                    rig.memory[0x4008] = 0x200000 | 0xC00 | 0x4 | 2;
                    rig.waits_for = [](const Beat& b, int, int) { return b.write ? 40 : 0; };
                },
                [&](core_test::Core_rig& rig) {
                    reports = rig.m.bugchk_count;
                    full_seen |= rig.c.dfull_state && rig.c.castout_hit_instruction;
                });
            ASSERT_TRUE(out.ok) << out.error;
            EXPECT_EQ(out.r.r[9], 1u) << "the program ran to its end";
            EXPECT_EQ(out.r.r[4], 0x5A5Au);
            EXPECT_EQ(full_seen, k.full ? 1u : 0u) << "waited in the full state";
            EXPECT_EQ(reports, 0u);
            EXPECT_EQ(beats_in(out.beats, 0x2000, 0x2020), k.beats);
            for (const Beat& b : out.beats) {
                if (!b.write || b.address < 0x2000 || b.address >= 0x2020)
                    continue;
                const uint32_t w = (b.address >> 2) & 7;
                const bool stored =
                    (w == 1 && std::strstr(k.stores, "#4]")) || (w == 5 && std::strstr(k.stores, "#20]"));
                EXPECT_EQ(b.data, stored ? 0x77u : 0xA000u + w) << std::hex << b.address;
            }
            uint32_t tag = 0;
            for (int line = 0; line < 32; ++line)
                if ((out.d->dcache_tags[0][line] & ~7u) == 0x2000)
                    tag = out.d->dcache_tags[0][line] & 7;
            EXPECT_EQ(tag, k.tag_after);
        }
    }
}

// A castout carries its line's bank in address bits 7:5 from the bank of
// the address the box holds: a copy back of a whole line and a miss's
// dirty victim (its first half only), in bank 5, at both clocks.
const std::string bank_castout_program = dside_program("bank_castout.s");

TEST(Dside, CastoutsCarryTheBankOfTheHeldAddress)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "core clock twice the bus" : "core on the bus clock");
        Outcome out = run_program(bank_castout_program, [&](core_test::Core_rig& rig) {
            cache_setup(rig);
            rig.fast_core = fast;
        });
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(beats_in(out.beats, 0x2000, 0x2100), "20a0n 20a4 20a8 20ac 20b0 20b4 20b8 20bc "
                                                       "20a0nw 20a4w 20a8w 20acw 20b0w 20b4w 20b8w 20bcw");
        EXPECT_EQ(beats_in(out.beats, 0x102000, 0x102100),
                  "1020a0n 1020a4 1020a8 1020ac 1020b0 1020b4 1020b8 1020bc "
                  "1020a0nw 1020a4w 1020a8w 1020acw");
        for (const Beat& b : out.beats)
            if (b.write && (b.address == 0x20A0 || b.address == 0x20B4 || b.address == 0x1020A4)) {
                EXPECT_EQ(b.data, 0x55u) << std::hex << b.address;
            }
        EXPECT_EQ(out.c->w_dbank, 5u);
    }
}

}  // namespace

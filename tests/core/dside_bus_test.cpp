// The core's data side run from reset on small programs: every bus
// reader under wait cycles, and bus ownership around the data side's
// reads.
#include <gtest/gtest.h>

#include "tests/core/dside_rig.h"

namespace {

using namespace dside_test;

// ---- bus reads and writes under wait cycles ----

// Every reader of bus data once: a data-cache line fill, an uncached load,
// an SB fill, stores drained by the write buffer (a block of four words and
// the castout of a dirty line), and, with the instruction cache switched
// on, the fills of the program's own lines.
const std::string waits_program = dside_program("waits.s");

TEST(Dside, BusReadersAndTheWriteBufferUnderWaitCycles)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    enum Where { NONE, FIRST, MIDDLE, LAST, EVERY };
    const struct {
        const char* what;
        Where where;
        int waits;
    } cases[] = {
        {"no waits", NONE, 0},
        {"1 wait on the first beat", FIRST, 1},
        {"2 waits on the first beat", FIRST, 2},
        {"1 wait on a middle beat", MIDDLE, 1},
        {"2 waits on a middle beat", MIDDLE, 2},
        {"1 wait on the last beat", LAST, 1},
        {"2 waits on the last beat", LAST, 2},
        {"2 waits on every beat", EVERY, 2},
    };
    for (const bool fast : {false, true})
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(k.what) + (fast ? ", core at twice the bus clock" : ""));
            int waited_beats = 0;
            Outcome out = run_program(waits_program, [&](core_test::Core_rig& rig) {
                waits_setup(rig);
                rig.fast_core = fast;
                rig.waits_for = [&](const Beat&, int index, int count) {
                    const bool on = k.where == EVERY || (k.where == FIRST && index == 0) ||
                                    (k.where == MIDDLE && index == count / 2) ||
                                    (k.where == LAST && index == count - 1);
                    waited_beats += on && k.waits > 0;
                    return on ? k.waits : 0;
                };
            });
            ASSERT_TRUE(out.ok) << out.error;
            EXPECT_EQ(waited_beats > 0, k.waits > 0);
            const auto& r = out.r.r;
            EXPECT_EQ(r[1], 0xC0DE0002u) << "data-cache fill";
            EXPECT_EQ(r[2], 0x0C0C0C0Cu) << "uncached load";
            EXPECT_EQ(r[3], 0x5B000005u) << "SB fill";
            // The line as filled, with the two stores, in the cache and, after
            // the castout, in memory.
            const Core_dside& d = *out.d;
            const uint32_t* line = nullptr;
            for (int e = 0; e < 34; ++e)
                if ((d.dcache_tags[0][e] & 1) && d.dcache_pa[0][e] == 0x3000 >> 8)
                    line = d.dcache_data[0][e];
            ASSERT_NE(line, nullptr) << "the line of 0x3000 is not in the cache";
            std::map<uint32_t, uint32_t>& memory = out.memory;
            const Core_icache& icache = *out.icache;
            for (uint32_t i = 0; i < 8; ++i) {
                const uint32_t want = i == 0 ? 0x51515151u : i == 7 ? 0x54545454u : 0xC0DE0000 + i;
                EXPECT_EQ(line[i], want) << "cache word " << i;
                EXPECT_EQ(memory[0x3000 + 4 * i], want) << "castout word " << i;
                EXPECT_EQ(d.sb_data[1][i], 0x5B000000 + i) << "SB word " << i;
            }
            for (uint32_t i = 0; i < 4; ++i)
                EXPECT_EQ(memory[0x300000 + 4 * i], 0x51515151u + 0x01010101u * i) << "drained word " << i;
            // Every valid instruction-cache line holds memory's words.
            int lines = 0;
            for (uint32_t bank = 0; bank < 16; ++bank)
                for (uint32_t e = 0; e < 32; ++e) {
                    const uint32_t tag = icache.tag[bank * 32 + e];
                    if (!(tag & 1))
                        continue;
                    ++lines;
                    const uint32_t base = (tag & ~0x1FFu) | bank << 5;
                    for (uint32_t w = 0; w < 8; ++w)
                        EXPECT_EQ(icache.data[bank * 256 + e * 8 + w], memory[base + 4 * w])
                            << std::hex << "instruction word at 0x" << base + 4 * w;
                }
            EXPECT_GE(lines, 3) << "the program's lines were fetched";
        }
}

// ---- bus ownership around the data side's reads ----

// A table walk (the literal's section), a line fill, a second walk and an
// uncached read.
const std::string ownership_program = dside_program("ownership.s");

// The data box owns the bus (and so keeps the core on the bus clock) from
// the first cycle of a walk or miss; it asks the bus interface for the read
// only once it owns the bus, three cycles after it leaves idle. A fill
// gives ownership up in the cycle whose counter reads 6, before its last
// word, and an uncached read in the cycle after its grant, so the clock can
// switch back in time; the words still to come are taken all the same.
TEST(Dside, BusOwnershipAroundTheDataSideReads)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    struct Sample {
        // to_bus: the ownership latch's input, which takes the core to the
        // bus clock.
        uint32_t rclk, own_clock, to_bus, access, latch, req, granted, cntr;
        uint32_t reading;  // the miss or a walk level's state latch
        uint32_t idle;
        int state, line, beat;
        uint32_t size;       // the request's size output: 1 for a line
        uint32_t phiA;       // the core clock's level as the sample ends
        uint32_t fetch_bus;  // the instruction side asks for the bus clock
    };
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "core clock twice the bus clock" : "core clock follows the bus clock");
        std::vector<Sample> s;
        Outcome out = run_program(
            ownership_program,
            [fast](core_test::Core_rig& rig) {
                const uint32_t cb[16] = {3};
                map_first_megabyte(rig, Map::SECTION, cb);
                rig.memory[0x4008] = 0x200000 | 0xC00 | 2;
                for (uint32_t i = 0; i < 8; ++i)
                    rig.memory[0x3000 + 4 * i] = 0xF111000 + i;
                rig.memory[0x200100] = 0x0C0C0C0C;
                // Fetches from the instruction cache leave the bus to the
                // data side.
                setup_translation(rig, 0x0D, true);
                rig.fast_core = fast;
            },
            [&s](core_test::Core_rig& rig) {
                const Core_signals& c = rig.c;
                const Core_dside& d = rig.m.dside;
                s.push_back({rig.rclk, rig.cce, d.bus_access_in, c.m_bus_access, c.m_bus_access_latch,
                             c.m_dld_req, c.m_biu_arb_granted, c.dcache_cntr,
                             c.dmiss_state || c.dlevel1_fetch || c.dlevel2_fetch, c.didle_state, d.state,
                             static_cast<int>(d.path.line_read), static_cast<int>(d.beat), c.m_dld_size,
                             c.phiA, c.j_bus_access});
            });
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[1], 0xF111002u);
        EXPECT_EQ(out.r.r[2], 0x0C0C0C0Cu);

        // The reads: runs of samples in a walk or miss state.
        struct Run {
            size_t from, to;
            int state, line;
        };
        std::vector<Run> runs;
        for (size_t i = 0; i < s.size(); ++i) {
            const bool reading = s[i].state == Core_dside::WALK || s[i].state == Core_dside::MISS;
            if (!reading)
                continue;
            if (runs.empty() || runs.back().to != i || runs.back().state != s[i].state)
                runs.push_back({i, i, s[i].state, s[i].line});
            runs.back().to = i + 1;
        }
        int walks = 0, fills = 0, uncached = 0;
        for (const Run& r : runs) {
            if (r.state == Core_dside::WALK)
                ++walks;
            else if (r.line)
                ++fills;
            else
                ++uncached;
            // The request stands only while the box owns the bus.
            size_t req_at = 0;
            for (size_t i = r.from; i < r.to; ++i) {
                EXPECT_FALSE(s[i].req && !s[i].latch) << "request without ownership at " << i;
                if (s[i].req && !req_at)
                    req_at = i;
            }
            ASSERT_NE(req_at, 0u) << "no request in the run at " << r.from;
            // The size output follows the read within its first cycle, long
            // before the request: a line for a fill, one word otherwise.
            for (size_t i = req_at; i < r.to; ++i)
                EXPECT_EQ(s[i].size, r.state == Core_dside::MISS && r.line ? 1u : 0u) << "size at " << i;
            // The state latch follows the engine's decision at the next
            // rising edge; ownership is asked for in the low half of the
            // state's first cycle, and not before. With the core on the bus
            // clock a sample is half a core cycle, the first of the state
            // ending before the low half (a fast core may be on the bus
            // clock still, from the read before).
            size_t latched_at = r.from;
            while (latched_at < s.size() && !s[latched_at].reading)
                ++latched_at;
            ASSERT_LT(latched_at, s.size()) << "no state latch for the run at " << r.from;
            const size_t half = s[latched_at].phiA ? 1 : 0;
            EXPECT_TRUE(half || fast) << "a whole core cycle a sample only on a fast core";
            const size_t first_low = latched_at + half;
            EXPECT_EQ(s[first_low].to_bus, 1u) << "owned from the state's first cycle";
            const Sample& before = s[first_low - (half ? 2 : 1)];
            if (before.idle) {
                EXPECT_EQ(before.to_bus, 0u) << "not while idle, before the state";
            }
            if (!fast) {
                // The request rises three core cycles (six samples) after
                // the box leaves idle: the state's edge, its pipe, the
                // request latch.
                EXPECT_EQ(req_at - r.from, 6u);
            }
            if (r.state != Core_dside::MISS)
                continue;
            // Where ownership is given up.
            size_t given_up = 0;
            // (An uncached read's word may come in the very cycle it is
            // given up.)
            for (size_t i = first_low; i <= r.to && i < s.size() && !given_up; ++i)
                if (!s[i].to_bus)
                    given_up = i;
            ASSERT_NE(given_up, 0u) << "ownership kept to the end of the read at " << r.from;
            if (r.line) {
                EXPECT_LT(given_up, r.to) << "before its last word";
                EXPECT_EQ(s[given_up].cntr, 6u);
                EXPECT_GE(s[given_up].beat, 6);
                if (fast) {
                    // The last word comes with the core on its own clock,
                    // unless the instruction side, fetching for what
                    // issued behind the load, keeps it on the bus clock.
                    EXPECT_TRUE(s[r.to - 1].own_clock || s[r.to - 1].fetch_bus);
                }
            } else {
                EXPECT_TRUE(s[given_up - 1].granted || s[given_up].granted);
                EXPECT_FALSE(s[given_up - 1].granted && s[given_up - 2].granted)
                    << "in the first low half after the grant";
            }
        }
        EXPECT_GE(walks, 2);
        EXPECT_GE(fills, 2) << "the literals' line and the line of 0x3000";
        EXPECT_EQ(uncached, 1);
    }
}

}  // namespace

// The core's data side run from reset on small programs: the SB read
// buffer's fills, hits, stalls, tags and masks, at both clock ratios.
#include <gtest/gtest.h>

#include "tests/core/dside_rig.h"

namespace {

using namespace dside_test;

// ---- the SB read buffer ----

const std::string sb_program = dside_program("sb.s");

TEST(Dside, ReadBufferFillsHitsStallsAndNeverAnswersTwice)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    Outcome out = run_program(sb_program);
    ASSERT_TRUE(out.ok) << out.error;
    const auto& r = out.r.r;
    EXPECT_EQ(r[1], 0xD0004414u);
    EXPECT_EQ(r[2], 0xD000441Cu);
    EXPECT_EQ(r[3], 0xD000443Cu);
    EXPECT_EQ(r[4], 0xD0004414u);
    EXPECT_EQ(r[5], 0xD0004400u);
    EXPECT_EQ(r[6], 0x44u) << "byte 1 of 0xD0004414";
    EXPECT_EQ(r[7], 0xD0004418u);
    EXPECT_EQ(beats_in(out.beats, 0x4400, 0x4440), "4400n 4404 4408 440c 4410 4414 4418 441c "
                                                   "4430n 4434 4438 443c "
                                                   "4414n "
                                                   "4400n 4404 4408 440c 4410 4414 4418 441c "
                                                   "4414n "
                                                   "4418n");
}

// The same program with the core clock at twice the bus clock: the fills'
// ends cross into the faster clock, the loads still get their words, and
// no entry is fetched twice while the end of its fill crosses.
TEST(Dside, ReadBufferWithTheCoreClockAtTwiceTheBusClock)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    Outcome out = run_program(sb_program, [](core_test::Core_rig& rig) { rig.fast_core = true; });
    ASSERT_TRUE(out.ok) << out.error;
    const auto& r = out.r.r;
    EXPECT_EQ(r[1], 0xD0004414u);
    EXPECT_EQ(r[2], 0xD000441Cu);
    EXPECT_EQ(r[3], 0xD000443Cu);
    EXPECT_EQ(r[4], 0xD0004414u);
    EXPECT_EQ(r[5], 0xD0004400u);
    EXPECT_EQ(r[6], 0x44u);
    EXPECT_EQ(r[7], 0xD0004418u);
    EXPECT_EQ(beats_in(out.beats, 0x4400, 0x4440), "4400n 4404 4408 440c 4410 4414 4418 441c "
                                                   "4430n 4434 4438 443c "
                                                   "4414n "
                                                   "4400n 4404 4408 440c 4410 4414 4418 441c "
                                                   "4414n "
                                                   "4418n");
}

// The program's read-buffer commands as the buffer's traces show them:
// each command's latches with the entry and length its MCR named, in
// program order, and an invalidate-all taking every entry.
TEST(Dside, ReadBufferCommandTracesFollowTheProgram)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    testing::internal::CaptureStdout();
    // The cycle count as the monitor keeps it.
    uint32_t cycles = 0;
    Outcome out = run_program(
        sb_program, [](core_test::Core_rig& rig) { rig.m.a_trace = 1u << 25; },
        [&cycles](core_test::Core_rig& rig) { rig.m.c.cycle = ++cycles; });
    const std::string text = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(out.ok) << out.error;
    // Each cycle's lines, their cycle number dropped, once each; a
    // command standing several cycles is one entry.
    std::vector<std::string> commands;
    std::map<int, std::string> by_cycle;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        const size_t c = line.find(" at cycle ");
        if (line.rfind("SB ", 0) != 0 || c == std::string::npos)
            continue;
        const int cycle = std::atoi(line.c_str() + c + 10);
        const size_t tail = line.find(' ', c + 10);
        const std::string kind = line.substr(0, c) + (tail == std::string::npos ? "" : line.substr(tail));
        std::string& g = by_cycle[cycle];
        if (g.find(kind + ";") == std::string::npos)
            g += kind + ";";
    }
    for (const auto& [cycle, g] : by_cycle)
        if (commands.empty() || commands.back() != g)
            commands.push_back(g);
    const std::vector<std::string> want = {
        "SB load ent bn=1 dl=2;",
        "SB load ent bn=2 dl=1;",
        "SB inv ent 0;SB inv ent 1;SB inv ent 2;SB inv ent 3;SB inv all;",
        "SB load ent bn=1 dl=2;",
        "SB load ent bn=0 dl=0;",
    };
    EXPECT_EQ(commands, want) << text.substr(0, 2000);
}

TEST(Dside, ReadBufferTagsAndMasks)
{
    const struct {
        const char* what;
        uint32_t dl, load_at, look_at;
        int hit;  // 1 hit, 0 miss
        uint32_t word;
    } cases[] = {
        {"four words at 0x1234: tag 0x1230, word 7", 1, 0x1234, 0x123C, 1, 7},
        {"four words: bits 31:4 compared", 1, 0x1234, 0x1240, 0, 0},
        {"four words: the line's first half is not in it", 1, 0x1234, 0x1228, 0, 0},
        {"one word hit by a byte load", 0, 0x1234, 0x1235, 1, 5},
        {"one word: the next word misses", 0, 0x1234, 0x1238, 0, 0},
        {"eight words at 0x1234: the line from 0x1220", 2, 0x1234, 0x1220, 1, 0},
        {"eight words: the line before misses", 2, 0x1234, 0x121C, 0, 0},
        {"length code 3 is eight words", 3, 0x1234, 0x123C, 1, 7},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        core_test::Sb_rig r;
        r.ops.push_back({core_test::Sb_rig::LOAD_ENT, 1, k.dl, k.load_at});
        r.ops.push_back({core_test::Sb_rig::LOAD, 0, 0, k.look_at});
        r.low();
        for (uint32_t w = 0; w < 8; ++w)
            r.m.dside.sb_data[1][w] = w;
        r.m.c.sb_data_to_core = 99;
        while (r.taken < 2)
            r.step();
        EXPECT_EQ(r.m.c.sb_stall, k.hit ? 1u : 0u) << "stalls while filling";
        EXPECT_EQ(r.m.c.sb_hit, k.hit ? 1u : 0u);
        r.end_fill();
        r.settle();
        EXPECT_EQ(r.m.c.sb_done1, 1u);
        EXPECT_EQ(r.m.c.sb_stall, 0u);
        EXPECT_EQ(r.m.c.sb_data_to_core, k.hit ? k.word : 99u);
    }
}

TEST(Dside, TwoReadBufferEntriesForOneAddressAreReportedAndBypassed)
{
    core_test::Sb_rig r;
    Core_model& m = r.m;
    using core_test::Sb_rig;
    // A load-entry command takes the words of an entry it overlaps.
    r.ops.push_back({Sb_rig::LOAD_ENT, 0, 2, 0x1000});
    r.low();
    r.settle();
    r.end_fill();
    ASSERT_EQ(m.c.sb_done0, 1u);
    r.ops.push_back({Sb_rig::LOAD_ENT, 1, 0, 0x1010});
    r.low();
    r.settle();
    EXPECT_EQ(m.c.sb_done0, 0u);
    r.end_fill();
    ASSERT_EQ(m.c.sb_done1, 1u);
    // Only a deposit can make two entries cover one address.
    m.c.sb_done0 = 1;
    m.dside.sb_data[0][4] = 0x01D;
    m.dside.sb_data[1][4] = 0x2E3;
    m.c.sb_data_to_core = 0;
    r.ops.push_back({Sb_rig::LOAD, 0, 0, 0x1010});
    r.low();
    testing::internal::CaptureStdout();
    r.step();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.c.sb_hit_0 && m.c.sb_hit_1, 1u) << "both entries hit";
    EXPECT_EQ(m.bugchk_count, 1u) << out;
    EXPECT_NE(out.find("BUGCHK - SB - more than one entry hit by a load"), std::string::npos) << out;
    EXPECT_EQ(m.c.sb_hit, 0u) << "a miss: the load reads memory";
    EXPECT_EQ(m.c.sb_stall, 0u);
    EXPECT_EQ(m.c.sb_data_to_core, 0u);
}

// The end of an SB fill crosses from the bus clock into the core clock:
// the bus side raises sb_rclkA_last for one bus cycle at the rising bus
// edge where the SB's bus machine goes idle after its last address, two
// falling core edges carry it over, and the entry's words become valid
// (done, request cleared, bus error recorded) at the second rising core
// edge after that bus edge, whether the core clock follows the bus clock
// or runs two periods per bus period. A second queued fill is requested
// only three bus clocks after the first grant ends, and crosses too.
TEST(Dside, ReadBufferFillEndCrossesIntoTheCoreClock)
{
    struct Fill {
        uint32_t bn, error;
    };
    struct Case {
        const char* what;
        bool fast_core;
        std::vector<Fill> fills;
    } const cases[] = {
        {"core clock follows the bus clock", false, {{1, 0}}},
        {"core clock twice the bus clock", true, {{1, 0}}},
        {"a bus error crosses with its fill", true, {{2, 1}}},
        {"two queued fills, equal clocks", false, {{0, 0}, {3, 1}}},
        {"two queued fills, fast core", true, {{0, 1}, {3, 0}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The fills loaded and queued by their commands, untranslated.
        core_test::Sb_rig r;
        r.pa_offset = 0;
        Core_model& m = r.m;
        Core_signals& c = m.c;
        for (size_t f = 0; f < k.fills.size(); ++f)
            r.ops.push_back(
                {core_test::Sb_rig::LOAD_ENT, k.fills[f].bn, 0, static_cast<uint32_t>(0x4400 + 0x44 * f)});
        r.low();
        r.settle();
        ASSERT_EQ(c.sb_queue_ptr_in, k.fills.size());
        int core_rises = 0;
        std::vector<int> pulse_rise, done_rise, grant_bus;  // when each event came
        std::vector<uint32_t> granted_pa;
        auto done = [&](uint32_t bn) {
            const uint32_t v[4] = {c.sb_done0, c.sb_done1, c.sb_done2, c.sb_done3};
            return v[bn];
        };
        // The core's edges and its low half, in which the entries' inputs
        // are formed.
        auto core_fall = [&] {
            c.phiA = 0;
            sbox_latch(m);
            sbox_fall(m);
            sbox_eval(m);
            sbox_eval(m);
            sbox_low(m);
        };
        auto core_rise = [&] {
            ++core_rises;
            c.phiA = 1;
            sbox_latch(m);
            sbox_rise(m);
            for (size_t f = 0; f < k.fills.size(); ++f)
                if (done_rise.size() == f && done(k.fills[f].bn))
                    done_rise.push_back(core_rises);
        };
        // A one-beat SB burst as the bus interface runs it: granted, an
        // address cycle (the machine leaves idle and goes back at its end),
        // then the data cycle.
        enum { IDLE, ADDRESS, DATA } bus_state = IDLE;
        size_t beat = 0;
        c.b_s_sbsm_idle.q = 1;
        for (int bus = 0; bus < 40; ++bus) {
            // Rising bus edge, with the core's rising edge.
            c.rclkA = 1;
            c.rclkA_W = 1;
            c.rclkB_W = 0;
            const uint32_t pulse_before = c.sb_rclkA_last;
            bus_state = bus_state == ADDRESS ? DATA : c.b_sb_gnt.q && bus_state == IDLE ? ADDRESS : IDLE;
            c.b_s_sbsm_idle.q = bus_state != ADDRESS;
            c.b_s_sbsm_nseq.q = bus_state == ADDRESS;
            c.b_sbvalid.q = bus_state == DATA;
            sbox_bus_rise(m);
            // Granted at once, the grant held over the burst.
            if (bus_state == IDLE && c.sb_biu_request) {
                c.b_sb_gnt.q = 1;
                grant_bus.push_back(bus);
                granted_pa.push_back(c.sb_pa);
            } else if (bus_state != ADDRESS) {
                c.b_sb_gnt.q = 0;
            }
            c.B_A = bus_state == ADDRESS ? c.sb_pa : 0;
            c.b_s_set_sbsm_idle = bus_state != IDLE || !c.b_sb_gnt.q;
            c.B_ERROR = bus_state == DATA ? k.fills[beat].error : 0;
            core_rise();
            if (c.sb_rclkA_last && !pulse_before)
                pulse_rise.push_back(core_rises);
            sbox_bus_high(m);
            if (k.fast_core)
                core_fall();  // the core falls in the bus clock's high half
            // Falling bus edge, with the core's falling edge (or, with the
            // fast core, its rising edge); then the low half, in which a
            // beat's word is taken.
            c.rclkA = 0;
            c.rclkA_W = 0;
            c.rclkB_W = 1;
            sbox_bus_fall(m);
            if (k.fast_core)
                core_rise();
            else
                core_fall();
            c.sdar_data_h.q = 0xD00 + static_cast<uint32_t>(beat);
            c.b_lat_WAIT.q = 0;
            sbox_bus_low(m);
            if (k.fast_core)
                core_fall();  // and in its low half
            if (bus_state == DATA)
                ++beat;
        }
        ASSERT_EQ(grant_bus.size(), k.fills.size()) << "each fill is requested once";
        ASSERT_EQ(pulse_rise.size(), k.fills.size());
        ASSERT_EQ(done_rise.size(), k.fills.size());
        for (size_t f = 0; f < k.fills.size(); ++f) {
            SCOPED_TRACE("fill " + std::to_string(f));
            EXPECT_EQ(granted_pa[f], 0x4400 + 0x44 * f) << "the queue's order";
            if (f > 0) {
                // Granted at bus cycle g, the grant ends at g+2, and three
                // more cycles pass before the request rises again.
                EXPECT_GE(grant_bus[f], grant_bus[f - 1] + 6);
            }
            EXPECT_EQ(done_rise[f], pulse_rise[f] + 2);
            const uint32_t bn = k.fills[f].bn;
            const uint32_t req[4] = {c.sb_req0, c.sb_req1, c.sb_req2, c.sb_req3};
            const uint32_t abort[4] = {c.sb_abort0, c.sb_abort1, c.sb_abort2, c.sb_abort3};
            EXPECT_EQ(req[bn], 0u);
            EXPECT_EQ(abort[bn], k.fills[f].error);
            // The beat's address names its word of the line.
            EXPECT_EQ(m.dside.sb_data[bn][((0x4400 + 0x44 * f) >> 2) & 7], 0xD00 + f) << "its word";
        }
        EXPECT_EQ(c.sb_biu_request, 0u) << "nothing left to fill";
    }
}

}  // namespace

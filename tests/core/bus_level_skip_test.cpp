// The bus side's and the data side's level passes that find what the pass
// before them found are left out (core_bus_level_skip,
// core_dside_level_skip): programs that keep the bus and the data side
// busy (fetches, line fills and castouts, buffered and unbuffered stores,
// the read buffer, waits, the other byte order; the core on the bus clock
// and at twice it) end with the same record, registers, bus beats and
// memory with each skip on and off, and the skip is taken. Every data-side
// pass left out is also evaluated once more to see that it changes
// nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/names.h"
#include "kernel/sim/schedule.h"
#include "kernel/sim/shortcuts.h"
#include "kernel/state/state.h"
#include "tests/core/dside_rig.h"

namespace {

using core_test::differing_words;
using namespace dside_test;

// Every beat in full: address, size, write, data, select, transfer, burst.
std::string beat_list(const std::vector<Beat>& beats)
{
    std::string s;
    char t[96];
    for (const Beat& b : beats) {
        std::snprintf(t, sizeof t, "%x/%u/%u/%x/%x/%u/%u ", b.address, b.size, b.write, b.data, b.dsel,
                      b.tran, b.bs);
        s += t;
    }
    return s;
}

struct Skip_run {
    Outcome out;
    uint64_t skipped = 0;
    uint64_t checked = 0;  // data-side passes left out and evaluated again
    uint64_t changed = 0;  // of those, the ones that changed a word
};

using Prepare = std::function<void(core_test::Core_rig&)>;

// The program with the shortcut on or off; with the data side's check set
// when the data side's skip is the one under test.
Skip_run run_with(const std::string& program, const Prepare& prepare, bool& shortcut, bool skip)
{
    Skip_run run;
    const bool was = shortcut;
    shortcut = skip;
    const bool dside = &shortcut == &core_dside_level_skip;
    const auto set_up = [&](core_test::Core_rig& rig) {
        if (prepare)
            prepare(rig);
        if (dside)
            rig.m.dside_level_check = std::make_unique<Core_model::Dside_level_check>();
    };
    run.out = run_program(program, set_up, [&run, dside](core_test::Core_rig& rig) {
        run.skipped = dside ? rig.m.dside_level_skipped : rig.m.bus_level_skipped;
        if (rig.m.dside_level_check) {
            run.checked = rig.m.dside_level_check->evaluated;
            run.changed = rig.m.dside_level_check->changed;
        }
    });
    shortcut = was;
    return run;
}

// Sections 0 to 3: cacheable and bufferable, bufferable only, neither.
void write_buffer_setup(core_test::Core_rig& rig)
{
    const uint32_t cb[16] = {3};
    map_first_megabyte(rig, Map::SECTION, cb);
    rig.memory[0x4008] = 0x200000 | 0xC00 | 0x4 | 2;
    rig.memory[0x400C] = 0x300000 | 0xC00 | 2;
    rig.memory[0x200000] = 0x12345678;
    setup_translation(rig, 0x0D);
}

// waits.s with two waits on every other beat.
void waits_on(core_test::Core_rig& rig, bool fast)
{
    waits_setup(rig);
    rig.fast_core = fast;
    rig.waits_for = [](const Beat&, int index, int) { return index % 2 ? 0 : 2; };
}

struct Skip_case {
    const char* what;
    const char* program;
    Prepare prepare;
};

const std::vector<Skip_case>& skip_cases()
{
    static const std::vector<Skip_case> cases = {
        {"buffered and unbuffered stores", "write_buffer.s", write_buffer_setup},
        {"read buffer", "sb.s", {}},
        {"read buffer, core at twice the bus clock", "sb.s",
         [](core_test::Core_rig& r) { r.fast_core = true; }},
        {"waits", "waits.s", [](core_test::Core_rig& r) { waits_on(r, false); }},
        {"waits, core at twice the bus clock", "waits.s", [](core_test::Core_rig& r) { waits_on(r, true); }},
        {"cache fills and castouts", "cache.s", cache_setup},
        {"the other byte order", "big_endian.s",
         [](core_test::Core_rig& r) { r.memory[0x1000] = 0x44A32281; }},
    };
    return cases;
}

void expect_alike_on_and_off(bool& shortcut)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    for (const Skip_case& k : skip_cases()) {
        SCOPED_TRACE(k.what);
        const std::string program = dside_program(k.program);
        const Skip_run on = run_with(program, k.prepare, shortcut, true);
        const Skip_run off = run_with(program, k.prepare, shortcut, false);
        ASSERT_TRUE(on.out.ok) << on.out.error;
        ASSERT_TRUE(off.out.ok) << off.out.error;
        EXPECT_EQ(differing_words(*on.out.c, *off.out.c), "");
        EXPECT_EQ(on.out.r.r, off.out.r.r);
        EXPECT_EQ(on.out.r.flags, off.out.r.flags);
        EXPECT_EQ(on.out.r.data, off.out.r.data);
        EXPECT_EQ(beat_list(on.out.beats), beat_list(off.out.beats));
        EXPECT_EQ(on.out.memory, off.out.memory);
        EXPECT_GT(on.skipped, 0u);
        EXPECT_EQ(off.skipped, 0u);
        if (&shortcut == &core_dside_level_skip) {
            EXPECT_EQ(on.checked, on.skipped);
        }
        EXPECT_EQ(on.changed, 0u);
    }
}

TEST(BusLevelSkip, ProgramsRunAlikeWithTheSkipOnAndOff)
{
    expect_alike_on_and_off(core_bus_level_skip);
}

// The programs again with the bus side's record carried from one level
// step to the next across a core-clock edge (core_bus_level_carry) and
// without: alike, and more passes left out with it.
TEST(BusLevelSkip, ProgramsRunAlikeWithTheRecordCarriedAndNot)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    for (const Skip_case& k : skip_cases()) {
        SCOPED_TRACE(k.what);
        const std::string program = dside_program(k.program);
        const Skip_run on = run_with(program, k.prepare, core_bus_level_carry, true);
        const Skip_run off = run_with(program, k.prepare, core_bus_level_carry, false);
        ASSERT_TRUE(on.out.ok) << on.out.error;
        ASSERT_TRUE(off.out.ok) << off.out.error;
        EXPECT_EQ(differing_words(*on.out.c, *off.out.c), "");
        EXPECT_EQ(on.out.r.r, off.out.r.r);
        EXPECT_EQ(beat_list(on.out.beats), beat_list(off.out.beats));
        EXPECT_EQ(on.out.memory, off.out.memory);
        EXPECT_GT(on.skipped, off.skipped);
    }
}

// Between the two halves of a chip cycle no edge of the bus clock comes,
// so a resting bus side's record goes on into the second half's level
// step. A word the bus side reads outside that record, changed there (by
// the chip, a master outside the core or a test), must end the carry: the
// bus side alone, resting, has one changed after the first half of a
// cycle, and every half's record is the same with the carry on and off.
struct Carry_case {
    const char* what;
    std::function<void(core_test::Core_rig&)> change;
};

std::vector<Core_signals> halves(bool carry, const Carry_case& k, uint64_t& skipped)
{
    const bool was = core_bus_level_carry;
    core_bus_level_carry = carry;
    core_test::Core_rig rig;
    rig.slave_on = true;
    rig.run_out_of_reset();
    rig.cycles(8);
    std::vector<Core_signals> out;
    int half = 0;
    rig.after_half = [&](core_test::Core_rig& r) {
        if (half++ == 9)
            k.change(r);
        out.push_back(r.c);
    };
    rig.cycles(12);
    skipped = rig.m.bus_level_skipped;
    core_bus_level_carry = was;
    return out;
}

TEST(BusLevelSkip, AChangeBetweenTheHalvesEndsTheCarry)
{
    const Carry_case cases[] = {
        {"a test interface request", [](core_test::Core_rig& r) { r.c.l_tst_treq = 1; }},
        {"a DMA request", [](core_test::Core_rig& r) { r.c.b_dma1_req = 1; }},
        {"a wait", [](core_test::Core_rig& r) { r.c.B_WAIT = 1; }},
        {"the reset pin", [](core_test::Core_rig& r) { r.reset_pin = 1; }},
        {"a data read request",
         [](core_test::Core_rig& r) {
             r.c.m_dld_addr = 0x2008;
             r.c.m_dld_req = 1;
         }},
    };
    for (const Carry_case& k : cases) {
        SCOPED_TRACE(k.what);
        uint64_t on_skipped = 0, off_skipped = 0;
        const std::vector<Core_signals> on = halves(true, k, on_skipped);
        const std::vector<Core_signals> off = halves(false, k, off_skipped);
        ASSERT_EQ(on.size(), off.size());
        for (std::size_t i = 0; i < on.size(); ++i)
            EXPECT_EQ(differing_words(on[i], off[i]), "") << "half " << i;
        // The halves before the change were carried.
        EXPECT_GT(on_skipped, off_skipped);
        // The change reached the bus side.
        EXPECT_NE(differing_words(on[8], on.back()), "");
    }
}

TEST(DsideLevelSkip, ProgramsRunAlikeWithTheSkipOnAndOff)
{
    expect_alike_on_and_off(core_dside_level_skip);
}

// A level step after an edge step that moved no clock goes on with the
// record of the level step before it; a state written by name between the
// two must still be seen. The request latch's address, written between the
// halves of a cycle, is a latch the record does not hold: it moves the
// write buffer's merge compare, which only a pass evaluated in the second
// half recomputes. The record of every half is the same with the skip on
// and off, and no pass left out would have changed a word.
TEST(DsideLevelSkip, AStateWrittenByNameBetweenStepsIsSeenByTheNextLevelStep)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    auto schedule = std::make_unique<Schedule>();
    schedule->error_handle_mode = 0;
    const std::string program = dside_program("write_buffer.s");
    struct Run {
        Skip_run skip;
        std::vector<uint64_t> halves;  // a hash of the record after each half
        int written = 0;
    };
    const auto run = [&](bool skip) {
        Run r;
        const Prepare prepare = [&r](core_test::Core_rig& rig) {
            write_buffer_setup(rig);
            ASSERT_EQ(register_core_signals(rig.m, "carry"), 1);
            State* hold = dynamic_cast<State*>(find_name("carryc.d_hold"));
            ASSERT_NE(hold, nullptr);
            auto half = std::make_shared<int>(0);
            auto own = rig.after_half;
            rig.after_half = [own, half, hold, &r](core_test::Core_rig& g) {
                if (own)
                    own(g);
                uint64_t h = 1469598103934665603ull;
                for (const unsigned char* b = reinterpret_cast<const unsigned char*>(&g.c);
                     b != reinterpret_cast<const unsigned char*>(&g.c + 1); ++b)
                    h = (h ^ *b) * 1099511628211ull;
                r.halves.push_back(h);
                // After the first half of every seventh cycle out of reset.
                if (!g.c.c_reset && g.c.rclkA && ++*half % 7 == 0) {
                    ASSERT_EQ(hold->write_int(static_cast<int32_t>(g.c.d_hold ^ 0x10)), 1);
                    ++r.written;
                }
            };
        };
        r.skip = run_with(program, prepare, core_dside_level_skip, skip);
        return r;
    };
    const Run on = run(true);
    const Run off = run(false);
    ASSERT_TRUE(on.skip.out.ok) << on.skip.out.error;
    ASSERT_TRUE(off.skip.out.ok) << off.skip.out.error;
    EXPECT_GT(on.written, 10);
    EXPECT_GT(on.skip.skipped, 0u);
    EXPECT_EQ(on.skip.changed, 0u);
    EXPECT_EQ(on.halves.size(), off.halves.size());
    EXPECT_TRUE(on.halves == off.halves);
    EXPECT_EQ(differing_words(*on.skip.out.c, *off.skip.out.c), "");
}

}  // namespace

// The bus side's level passes that find what the pass before them found
// are left out (core_bus_level_skip): programs that keep the bus busy
// (fetches, line fills and castouts, buffered and unbuffered stores, the
// read buffer, waits, the other byte order; the core on the bus clock and
// at twice it) end with the same record, registers, bus beats and memory
// with the skip on and off, and the skip is taken.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "kernel/sim/shortcuts.h"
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
};

using Prepare = std::function<void(core_test::Core_rig&)>;

Skip_run run_with(const std::string& program, const Prepare& prepare, bool skip)
{
    Skip_run run;
    const bool was = core_bus_level_skip;
    core_bus_level_skip = skip;
    run.out = run_program(program, prepare,
                          [&run](core_test::Core_rig& rig) { run.skipped = rig.m.bus_level_skipped; });
    core_bus_level_skip = was;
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

TEST(BusLevelSkip, ProgramsRunAlikeWithTheSkipOnAndOff)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const struct {
        const char* what;
        const char* program;
        Prepare prepare;
    } cases[] = {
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
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string program = dside_program(k.program);
        const Skip_run on = run_with(program, k.prepare, true);
        const Skip_run off = run_with(program, k.prepare, false);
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
    }
}

}  // namespace

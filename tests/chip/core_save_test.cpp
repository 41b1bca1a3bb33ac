// The core's storage that is no named signal goes with a save: a restore
// into an instruction-cache line fill finds the cache as it was at the
// save, not the line the later run completed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "chip_model_fixture.h"
#include "kernel/sim/save_restore.h"

namespace {

using chip_test::Chip_model_test;
using chip_test::output;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

class Core_save_test : public Chip_model_test {
protected:
    void SetUp() override
    {
        Chip_model_test::SetUp();
        file_ = testing::TempDir() + "core_save_test.sav";
    }
    void TearDown() override
    {
        std::remove(file_.c_str());
        Chip_model_test::TearDown();
    }
    // The core out of reset running words from the boot flash with the
    // engines off, as the chip starts it.
    static void start_program(const std::vector<uint32_t>& words)
    {
        init_one_chip();
        run("dep/s sim.error_handle_mode = 0");
        for (size_t a = 0; a < words.size(); ++a) {
            char line[64];
            std::snprintf(line, sizeof line, "dep/s flash[%zu] = 0x%08X", a, words[a]);
            run(line);
        }
        run("dep/s art.amba_dira_enable = 0");
        run("dep/s art.kbox_enable = 1");
        for (int f = 0; f < 6; ++f)
            run(("dep/s f" + std::to_string(f) + ".art.enable = 0").c_str());
        run("dep/s k.c_reset = 1");
        run("go 6");
        run("dep/s k.c_reset = 0");
    }
    std::string file_;
};

// The instruction cache on, then a loop whose last word ends the first
// line: the fetch runs ahead into the second line and fills it. The save
// falls before that fill ends, the run goes on past it, and the restore
// comes back into the fill.
TEST_F(Core_save_test, RestoreIntoALineFillFindsTheCacheAsSaved)
{
    const uint32_t nop = 0xE1A00000;
    start_program({0xEE111F10, 0xE3811A01, 0xEE011F10,  // mrc; orr r1, #0x1000; mcr: icache on
                   0xE3A00000,                          // mov r0, #0
                   0xE2800001, 0xE0822000, 0xE2833001,  // loop: add r0, #1; add r2, r0; add r3, #1
                   0xEAFFFFFB,                          // b loop
                   nop, nop, nop, nop, nop, nop, nop, nop});
    run("go 500");
    const Core_model& core = chip_list()->core;
    const std::vector<uint32_t> tags(core.icache.tag, core.icache.tag + 512);
    const std::vector<uint32_t> lines(core.icache.data, core.icache.data + 4096);
    ASSERT_EQ(save_all_state(file_.c_str()), 1);
    run("go 200");
    // The run went on into the second line: the cache changed.
    ASSERT_NE(std::vector<uint32_t>(core.icache.tag, core.icache.tag + 512), tags);
    ASSERT_EQ(restore_all_state(file_.c_str()), 1);
    EXPECT_EQ(std::vector<uint32_t>(core.icache.tag, core.icache.tag + 512), tags);
    EXPECT_EQ(std::vector<uint32_t>(core.icache.data, core.icache.data + 4096), lines);
    run("go 200");
    EXPECT_EQ(core.bugchk_count, 0u);
    EXPECT_EQ(output().find("BUGCHK"), std::string::npos) << output();
    EXPECT_GT(value("c.r", 3), 0u);  // the loop ran after the restore
}

// A record whose fetch-box bank does not name one of the sixteen banks
// (it indexes their fill pointers) is refused, and the core is left as it
// was.
TEST_F(Core_save_test, BankOutOfRangeIsRefused)
{
    start_program({0xEAFFFFFE});  // b .
    run("go 50");
    Core_model& core = chip_list()->core;
    core.icache.in.ibank_piped = 0x1234567;
    ASSERT_EQ(save_all_state(file_.c_str()), 1);
    core.icache.in.ibank_piped = 3;
    core.icache.tag[0] = 0x601;
    EXPECT_EQ(restore_all_state(file_.c_str()), 0);
    EXPECT_NE(output().find("core instruction cache bank out of range"), std::string::npos) << output();
    EXPECT_EQ(core.icache.in.ibank_piped, 3u);
    EXPECT_EQ(core.icache.tag[0], 0x601u);
}

}  // namespace

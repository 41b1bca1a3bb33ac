// The core's storage that is no named signal goes with a save: a restore
// into an instruction-cache line fill finds the cache as it was at the
// save, not the line the later run completed, and a restored run goes on
// as the run that was never interrupted.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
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
    // The program of the line-fill test: the icache on, then a loop whose
    // last word ends the first line, summing the counts in r2.
    static void start_loop()
    {
        const uint32_t nop = 0xE1A00000;
        start_program({0xEE111F10, 0xE3811A01, 0xEE011F10,  // mrc; orr r1, #0x1000; mcr: icache on
                       0xE3A00000,                          // mov r0, #0
                       0xE2800001, 0xE0822000, 0xE2833001,  // loop: add r0, #1; add r2, r0; add r3, #1
                       0xEAFFFFFB,                          // b loop
                       nop, nop, nop, nop, nop, nop, nop, nop});
    }
    static std::vector<uint32_t> registers()
    {
        std::vector<uint32_t> r;
        for (int i = 0; i < 4; ++i)
            r.push_back(value("c.r", i));
        return r;
    }
    static std::string contents(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string file_;
};

// The instruction cache on, then a loop whose last word ends the first
// line: the fetch runs ahead into the second line and fills it. The save
// falls before that fill ends, the run goes on past it, and the restore
// comes back into the fill.
TEST_F(Core_save_test, RestoreIntoALineFillFindsTheCacheAsSaved)
{
    start_loop();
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

// Saved at 500, run on, restored and run as far again: the registers and
// a save taken then are those of the run never interrupted. Without the
// latches' inputs, the data side and the other boxes' latch inputs in the
// save, the restored run took the later run's inputs at its first edges.
TEST_F(Core_save_test, RestoredRunGoesOnAsThePlainRun)
{
    struct Case {
        int later;  // cycles run past the save before the restore
        int after;  // cycles run after the restore
    };
    start_loop();
    run("go 500");
    const std::string start = file_ + ".start";
    ASSERT_EQ(save_all_state(start.c_str()), 1);
    for (const Case& k : {Case{1500, 1500}, Case{200, 200}, Case{37, 200}}) {
        SCOPED_TRACE("later " + std::to_string(k.later) + ", after " + std::to_string(k.after));
        const std::string plain = file_ + ".plain";
        ASSERT_EQ(restore_all_state(start.c_str()), 1);
        ASSERT_EQ(save_all_state(file_.c_str()), 1);
        run(("go " + std::to_string(k.after)).c_str());
        const std::vector<uint32_t> want = registers();
        ASSERT_EQ(save_all_state(plain.c_str()), 1);
        run(("go " + std::to_string(k.later)).c_str());
        ASSERT_EQ(restore_all_state(file_.c_str()), 1);
        run(("go " + std::to_string(k.after)).c_str());
        EXPECT_EQ(registers(), want);
        const std::string restored = file_ + ".restored";
        ASSERT_EQ(save_all_state(restored.c_str()), 1);
        const std::string a = contents(plain), b = contents(restored);
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == b) << "the saves differ in size " << a.size() << " / " << b.size();
        std::remove(plain.c_str());
        std::remove(restored.c_str());
    }
    std::remove(start.c_str());
}

// A record whose words that index arrays or select a control arm are out
// of range is refused with what is wrong, and the core is left as it was.
TEST_F(Core_save_test, DamagedCoreRecordIsRefused)
{
    struct Case {
        const char* message;
        std::function<uint32_t&(Core_model&)> word;  // a word the damage reaches
        std::function<void(Core_model&)> damage;
    };
    const Case cases[] = {
        {"core data side staged plan out of range",
         [](Core_model& m) -> uint32_t& { return m.dside.insn_address; },
         [](Core_model& m) { m.dside.staged_count = 3; }},
        {"core data side staged plan out of range",
         [](Core_model& m) -> uint32_t& { return m.dside.insn_address; },
         [](Core_model& m) { m.dside.staged[1].count = dside_plan_max + 1; }},
        {"core data side plan out of range", [](Core_model& m) -> uint32_t& { return m.dside.insn_address; },
         [](Core_model& m) { m.dside.plan_pos = m.dside.plan_count + 1; }},
        {"core data side plan out of range", [](Core_model& m) -> uint32_t& { return m.dside.insn_address; },
         [](Core_model& m) { m.dside.plan[5].size = 3; }},
        {"core data cache fill line out of range",
         [](Core_model& m) -> uint32_t& { return m.dside.slip_value; },
         [](Core_model& m) { m.dside.fill_line = dcache_no_line; }},
        {"core data cache fill line out of range",
         [](Core_model& m) -> uint32_t& { return m.dside.slip_value; },
         [](Core_model& m) { m.dside.fill_bank = 8; }},
        {"core write buffer entry out of range", [](Core_model& m) -> uint32_t& { return m.dside.co_pa; },
         [](Core_model& m) { m.dside.wb_co_first = 8; }},
        {"core data side state out of range", [](Core_model& m) -> uint32_t& { return m.dside.co_pa; },
         [](Core_model& m) { m.dside.state = Core_dside::CASTOUT + 1; }},
        {"core shift count out of range", [](Core_model& m) -> uint32_t& { return m.ebox_in.rm; },
         [](Core_model& m) { m.ebox_in.shift_cnt = 32; }},
        {"core signal dcache_fill_ptr out of range",
         [](Core_model& m) -> uint32_t& { return m.c.dcache_fill_ptr[0]; },
         [](Core_model& m) { m.c.dcache_fill_ptr[3] = 32; }},
        {"core signal b_lat_WAIT out of range", [](Core_model& m) -> uint32_t& { return m.c.b_lat_WAIT.d; },
         [](Core_model& m) { m.c.b_lat_WAIT.d = 2; }},
    };
    start_program({0xEAFFFFFE});  // b .
    run("go 50");
    Core_model& core = chip_list()->core;
    const auto signals = std::make_unique<Core_signals>(core.c);
    const auto dside = std::make_unique<Core_dside>(core.dside);
    const Ebox_inputs ebox_in = core.ebox_in;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.message);
        output().clear();
        k.damage(core);
        ASSERT_EQ(save_all_state(file_.c_str()), 1);
        core.c = *signals;
        core.dside = *dside;
        core.ebox_in = ebox_in;
        const uint32_t before = k.word(core) ^= 0x5A;
        EXPECT_EQ(restore_all_state(file_.c_str()), 0);
        EXPECT_NE(output().find(k.message), std::string::npos) << output();
        EXPECT_EQ(k.word(core), before);
        k.word(core) ^= 0x5A;
    }
}

}  // namespace

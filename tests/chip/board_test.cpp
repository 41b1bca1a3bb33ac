// The board's buses and the transactor's pin state, the chip control and
// core bus interface resets, the reset wiring of a chip without its PCI
// unit model, the delay-line helpers, and an end-to-end chipsim run.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "chip/base/board.h"
#include "chip_model_fixture.h"

namespace {

using chip_test::Chip_model_test;
using chip_test::output;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

TEST_F(Chip_model_test, BoardPciBusesIdleValues)
{
    init_one_chip();
    Board* b = board();
    ASSERT_NE(b, nullptr);
    sched->go(2, CLK_CORE);  // one PCI tick: every board bus evaluated undriven
    const struct {
        const char* name;
        uint32_t value;
    } expected[] = {
        {"PCI__CBE", 4},  {"PCI__FRAME", 1},  {"PCI__IRDY", 1}, {"PCI__TRDY", 1},
        {"PCI__STOP", 1}, {"PCI__DEVSEL", 1}, {"PCI__PAR", 1},  {"PCI__PERR", 1},
        {"PCI__SERR", 1}, {"PCI__REQ0", 1},   {"PCI__REQ1", 1}, {"PCI__IRQ", 1},
        {"PCI__AD", 0},   {"PCI__GNT0", 0},   {"PCI__GNT1", 0}, {"PCI__RST", 0},
    };
    for (const auto& e : expected) {
        State* s = state(e.name);
        ASSERT_NE(s, nullptr) << e.name;
        EXPECT_EQ(s->type(), BUS) << e.name;
        EXPECT_EQ(value(e.name), e.value) << e.name;
    }
    EXPECT_EQ(state("PCI__AD")->width(), 32);
    EXPECT_EQ(state("PCI__CBE")->width(), 4);
}

// The transactor's configuration-cycle enable is the first chip's line,
// which the board reaches through the source the chip's top level gives
// it: none while there is no chip, the first of two chips after.
TEST_F(Chip_model_test, BoardTakesTheFirstChipsConfigurationEnable)
{
    EXPECT_EQ(board_pci_cfn(), nullptr);
    run("chip a");
    run("chip b");
    ASSERT_NE(find_chip("a"), nullptr);
    EXPECT_EQ(board_pci_cfn(), &find_chip("a")->lines.PCI_CFN);
}

TEST_F(Chip_model_test, BoardStatesAndTransactorPins)
{
    sched->pcit_master_debug = 3;
    sched->pcit_slave_debug = 2;
    init_one_chip();
    for (const char* name : {"fdat_lo", "rdyctl_4_l", "txasis"})
        EXPECT_EQ(state(name)->type(), BUS) << name;
    EXPECT_EQ(state("fdat_cp")->type(), WIDE_SIGNAL);
    EXPECT_EQ(state("fdat_cp")->width(), 64);
    EXPECT_EQ(state("rdyctl_l_cp")->width(), 5);
    EXPECT_EQ(state("pcit.PCI_CFN")->width(), 2);
    EXPECT_EQ(value("pcit.enable"), 0u);
    EXPECT_EQ(value("pcit.saved_master_debug"), 3u);
    EXPECT_EQ(value("pcit.saved_slave_debug"), 2u);
    // The transactor's pins, with IRQ before RST.
    Board* b = board();
    EXPECT_STREQ(b->pcit.clients[14].bus_name(), "PCI__IRQ");
    EXPECT_STREQ(b->pcit.clients[15].bus_name(), "PCI__RST");
    EXPECT_EQ(state("pcit.PCI__IRQ_client_chip")->type(), BUS_CLIENT);
    EXPECT_EQ(state("pcit.PCI__RST_OE")->width(), 32);
    EXPECT_EQ(pcit_pin_bus(14), PCI_IRQ);
    sched->pcit_master_debug = 0;
    sched->pcit_slave_debug = 0;
}

struct Wiring_case {
    uint32_t reg;
    uint32_t f0, f1, fbi, dc, sc, core;
};

class Reset_wiring : public Chip_model_test, public testing::WithParamInterface<Wiring_case> {};

// With the reset lines connected to the reset register, each bit reaches
// its unit from the next cycle on.
TEST_P(Reset_wiring, FollowsTheResetRegister)
{
    init_one_chip();
    set("art.resets_connected_to_reset_csr", 1);
    set("p.tl5400_reset_reg", static_cast<int32_t>(GetParam().reg));
    cycles(2);
    const Wiring_case& w = GetParam();
    EXPECT_EQ(value("f0.unique_input.reset"), w.f0);
    EXPECT_EQ(value("f1.unique_input.reset"), w.f1);
    EXPECT_EQ(value("fbi.fbi_reset"), w.fbi);
    EXPECT_EQ(value("dc.reset"), w.dc);
    EXPECT_EQ(value("sc.reset"), w.sc);
    EXPECT_EQ(value("k.c_reset"), w.core);
    EXPECT_EQ(errors(), 0) << output();
}

INSTANTIATE_TEST_SUITE_P(Board, Reset_wiring,
                         testing::Values(Wiring_case{0x00000001, 1, 0, 0, 0, 0, 0},
                                         Wiring_case{0x80000000, 0, 0, 0, 0, 0, 1},
                                         Wiring_case{0x20050002, 0, 1, 1, 1, 1, 0},
                                         Wiring_case{0, 0, 0, 0, 0, 0, 0}));

TEST_F(Chip_model_test, ResetRegisterTakesEffectNextCycle)
{
    init_one_chip();
    set("art.resets_connected_to_reset_csr", 1);
    cycles(1);
    set("p.tl5400_reset_reg", 1);
    cycles(1);  // the wiring writes the value the line delivers next cycle
    EXPECT_EQ(value("f0.unique_input.reset"), 0u);
    cycles(1);
    EXPECT_EQ(value("f0.unique_input.reset"), 1u);
    set("p.tl5400_reset_reg", 0);
    cycles(2);
    EXPECT_EQ(value("f0.unique_input.reset"), 0u);
}

TEST_F(Chip_model_test, CoreResetHoldsTheMemoryControllers)
{
    init_one_chip();
    chip_list()->core.c.c_reset = 0;
    set("k.c_reset", 1);
    cycles(1);
    EXPECT_EQ(chip_list()->core.c.c_reset, 1u);
    EXPECT_EQ(value("sc.reset"), 1u);
    EXPECT_EQ(value("dc.reset"), 1u);
    EXPECT_EQ(value("fbi.fbi_reset"), 0u);
    cycles(3);
    EXPECT_EQ(value("sc.reset"), 1u);
    set("k.c_reset", 0);
    cycles(1);
    EXPECT_EQ(chip_list()->core.c.c_reset, 0u);
    EXPECT_EQ(value("dc.reset"), 0u);
    EXPECT_EQ(errors(), 0) << output();
}

TEST_F(Chip_model_test, FakeResetDrivesTheMicroengines)
{
    init_one_chip();
    set("art.fake_reset", 1);
    cycles(2);
    for (const char* f : {"f0.unique_input.reset", "f5.unique_input.reset"})
        EXPECT_EQ(value(f), 1u) << f;
    EXPECT_EQ(errors(), 0) << output();
}

TEST_F(Chip_model_test, ControlsAndCoreBusInterfaceReset)
{
    init_one_chip();
    cycles(3);
    set("art.enable", 0);
    set("art.kbox_enable", 1);
    set("art.zeros", 5);
    set("p.art.enable", 1);
    Chip* c = chip_list();
    c->reset();
    EXPECT_EQ(value("art.enable"), 1u);
    EXPECT_EQ(value("art.kbox_enable"), 0u);
    EXPECT_EQ(value("art.zeros"), 0u);
    EXPECT_EQ(value("p.art.enable"), 0u);
    Delay* d = c->p.pci_sdone_fbox.get();
    for (int i = 0; i < d->stage_count; ++i)
        EXPECT_EQ(d->stages[i], 7u);
    EXPECT_TRUE(c->art.amba_xactor_rd_data->element_valid(15));
}

// The helpers on a two-cycle line: a next-stage write appears one cycle
// later, a default drive never replaces a value driven in the same cycle.
TEST(Delay_helpers, NextStageAndDefaultDrives)
{
    Delay d(nullptr, 8, 2, Delay::CLK_FBOX, Delay::MODE_UNCHECKED);
    Delay::delay_list_fbox_clk = nullptr;
    delay_reset_fill(&d, 7);
    EXPECT_EQ(d.output(), 7u);
    delay_write_next_stage(&d, 9);
    d.drive(1);
    delay_drive_default_unless_driven(&d, 2);
    d.propagate();
    EXPECT_EQ(d.output(), 9u);
    delay_drive_default_unless_driven(&d, 3);
    d.propagate();
    EXPECT_EQ(d.output(), 1u);
    d.propagate();
    EXPECT_EQ(d.output(), 3u);
}

// Runs chipsim on a command file of the test data; the status and the
// output.
int run_chipsim(const char* script_name, std::string* out)
{
    const std::string program = KIT_BINARY_DIR "/chip/chipsim";
    const std::string script = std::string(KIT_TEST_DATA "/chipmodel/") + script_name;
    const std::string out_name = testing::TempDir() + "chipmodel_run_" + std::to_string(getpid());
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        std::FILE* o = std::freopen(out_name.c_str(), "w", stdout);
        if (!o || !std::freopen("/dev/null", "r", stdin))
            _exit(125);
        dup2(fileno(stdout), 2);
        execl(program.c_str(), program.c_str(), "-d", "-i", script.c_str(), nullptr);
        _exit(126);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    std::ifstream f(out_name);
    std::stringstream text;
    text << f.rdbuf();
    *out = text.str();
    std::remove(out_name.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The simulator program as a user runs it: a chip, its memories, init and
// a hundred core cycles without a report.
TEST(Chipsim, InitAndRun)
{
    std::string out;
    EXPECT_EQ(run_chipsim("run100.ind", &out), 0) << out;
    for (const char* line : {"QNV7700 chip, \"c0\", was instantiated.\n",
                             "FLASH memory for chip \"c0\" was not defined prior to initializing\n"
                             "chip simulation; 2M flash instantiated by default.\n",
                             "Simulation initialized.\n\nCurrent Simulation Configuration:  1 "
                             "TL-5400 chip\n",
                             "fbox:100>"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
}

// The same run, then a few states examined: the cycle count, the chip's
// enable, and idle transfer and completion lines.
TEST(Chipsim, ExamineAfterRun)
{
    std::string out;
    const int status = run_chipsim("examine100.ind", &out);
    EXPECT_EQ(status, 0) << out;
    const struct {
        const char* name;
        uint32_t value;
    } expected[] = {
        {"sim.core_clk_cycle", 100},   {"c0.art.enable", 1},    {"c0.sbus_push_id", 15},
        {"c0.dc.sdram_sdone_fbox", 7}, {"c0.fbi.odd_cycle", 1},
    };
    for (const auto& e : expected) {
        size_t at = out.find(e.name, out.find("Simulation initialized"));
        ASSERT_NE(at, std::string::npos) << e.name << "\n" << out;
        const std::string line = out.substr(at, out.find('\n', at) - at);
        char dec[16], hex[16];
        std::snprintf(dec, sizeof dec, "%u", e.value);
        std::snprintf(hex, sizeof hex, "%X", e.value);
        EXPECT_TRUE(line.find(dec, std::strlen(e.name)) != std::string::npos ||
                    line.find(hex, std::strlen(e.name)) != std::string::npos)
            << line;
    }
}

}  // namespace

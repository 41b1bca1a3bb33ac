// Building chips with "init": the order of checks and their messages, the
// default flash, the reset fill mode, the units' states after reset, the
// ZE Rav ownership, the param.* parameters, the bandwidth statistics and
// the memories of mem_init.
#include <gtest/gtest.h>

#include "chip/base/sim_params.h"
#include "chip/chip.h"
#include "chip/chip_model.h"
#include "chip_model_fixture.h"
#include "kernel/state/bus.h"
#include "kernel/state/memory.h"
#include "kernel/state/statistics.h"

namespace {

using chip_test::Chip_model_test;
using chip_test::output;

// Static initialisation registers the environment before main runs, so googletest calls
// DIRA_initialize once ahead of the first test and the fixture's SetUp finds a sched. Googletest
// owns the object and deletes it; env must not be deleted here.
testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

// One run of the console up to and including "init". The name becomes the test's suffix, so it has
// to be unique and made of letters and digits.
struct Init_case {
    const char* name;
    // Commands to run before "init"; the test body issues "init" itself, so it does not belong in
    // this list.
    std::vector<const char*> lines;
    const char* message;  // expected in the output
    // Decides two checks: the scheduler's flag, and the error count, which is 0 when true and
    // exactly 1 when false.
    bool initialized;
};

class Init_scenarios : public Chip_model_test, public testing::WithParamInterface<Init_case> {};

TEST_P(Init_scenarios, ChecksInOrder)
{
    const Init_case& c = GetParam();
    for (const char* line : c.lines)
        run(line);
    // The outcome is judged by text, flag and error count together, because the fixture's error
    // mode lets the run go on after a failed check instead of ending the program.
    run("init");
    EXPECT_TRUE(said(c.message)) << output();
    EXPECT_EQ(sched->model_initialized, c.initialized);
    // Exactly one error shows that init stops at the first check that fails. The NoChip case, for
    // instance, must not go on to complain about memories as well.
    EXPECT_EQ(errors(), c.initialized ? 0 : 1) << output();
}

// The lambda at the end names the instances after the case, giving
// Init/Init_scenarios.ChecksInOrder/NoSram rather than a bare index.
INSTANTIATE_TEST_SUITE_P(
    Init, Init_scenarios,
    testing::Values(
        Init_case{"NoChip", {}, "No chip models instantiated.\n", false},
        Init_case{"NoSram",
                  {"chip a", "mem_init a.sdram 1M"},
                  "SRAM memory for chip \"a\" was not defined prior to initializing chip "
                  "simulation.\n",
                  false},
        // The SDRAM check comes only after the SRAM check passed.
        Init_case{"NoSdram",
                  {"chip a", "mem_init a.sram 4k"},
                  "SDRAM memory for chip \"a\" was not defined prior to initializing chip "
                  "simulation.\n",
                  false},
        Init_case{"SecondChipWithoutSram",
                  {"chip a", "mem_init a.sram 4k", "mem_init a.sdram 1M", "chip b", "mem_init b.sdram 1M"},
                  "SRAM memory for chip \"b\"",
                  false},
        Init_case{"Complete",
                  {"chip", "mem_init sram 4k", "mem_init sdram 1M"},
                  "Simulation initialized.\n\nCurrent Simulation Configuration:  1 TL-5400 chip\n",
                  true}),
    [](const testing::TestParamInfo<Init_case>& i) { return i.param.name; });

TEST_F(Chip_model_test, MissingFlashGetsTwoMegabytes)
{
    init_one_chip("a");
    EXPECT_TRUE(said("FLASH memory for chip \"a\" was not defined prior to initializing\nchip "
                     "simulation; 2M flash instantiated by default.\n"));
    Chip* a = find_chip("a");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->flash_mem, nullptr);
    // size() counts 32-bit elements, not bytes: 2M is 2097152 bytes, and divided by 4 that is
    // 0x80000.
    EXPECT_EQ(a->flash_mem->size(), 0x80000);
    ASSERT_NE(state("a.flash"), nullptr);
    EXPECT_EQ(state("a.flash")->width(), 32);
}

TEST_F(Chip_model_test, DefinedFlashIsKept)
{
    run("chip");
    run("mem_init sram 4k");
    run("mem_init sdram 1M");
    run("mem_init flash 1M");
    run("init");
    // The default flash always announces itself with this text, as the test above checks, so its
    // absence shows that no default was made. The size below confirms it: 1M bytes / 4 = 0x40000
    // elements, half of what the default would give.
    EXPECT_FALSE(said("FLASH memory"));
    EXPECT_EQ(chip_list()->flash_mem->size(), 0x40000);
}

TEST_F(Chip_model_test, SecondInitOnlyWarns)
{
    init_one_chip();
    // Clearing here leaves only the second init's text, which the next check compares as a whole;
    // any additional line would fail it.
    output().clear();
    run("init");
    EXPECT_EQ(output(), "***** %W-WARNING:  Model environment already initialized.\n");
    EXPECT_EQ(errors(), 0);
}

TEST_F(Chip_model_test, FailedInitCanBeRepeated)
{
    // Chip a has both memories and chip b has none, so the first init gets past a and fails at b.
    // The second init then meets one chip that is already built and one that is not, and both must
    // end up enabled.
    run("chip a");
    run("mem_init a.sram 4k");
    run("mem_init a.sdram 1M");
    run("chip b");
    run("init");  // stops at b: a is built, b is not
    // Has to stop the test: had the first init succeeded, the second would only warn and the
    // checks below would prove nothing about repeating it.
    ASSERT_FALSE(sched->model_initialized);
    run("mem_init b.sram 4k");
    run("mem_init b.sdram 1M");
    output().clear();
    run("init");
    EXPECT_TRUE(sched->model_initialized) << output();
    EXPECT_EQ(value("a.art.enable"), 1u);
    EXPECT_EQ(value("b.art.enable"), 1u);
}

// An init command with its switches, and the value it must leave in sched->signal_init_mode.
struct Fill_case {
    const char* line;
    int mode;
};

class Fill_modes : public Chip_model_test, public testing::WithParamInterface<Fill_case> {};

TEST_P(Fill_modes, SwitchesSetTheResetFill)
{
    run("chip");
    run("mem_init sram 4k");
    run("mem_init sdram 1M");
    // The parameter is the init command itself, so the memories have to be defined first;
    // otherwise init would fail before the fill mode meant anything.
    run(GetParam().line);
    EXPECT_TRUE(sched->model_initialized);
    EXPECT_EQ(sched->signal_init_mode, GetParam().mode);
}

// No switch gives 0, the v switch 1 and the ones switch 2. Short forms such as "one" are accepted,
// and with both switches given, as in "init/v/ones", the result is 2.
INSTANTIATE_TEST_SUITE_P(Init, Fill_modes,
                         testing::Values(Fill_case{"init", 0}, Fill_case{"init/v", 1},
                                         Fill_case{"init/V_MODEL_POLLUTE", 1}, Fill_case{"init/one", 2},
                                         Fill_case{"init/v/ones", 2}));

// Values after "init": the chip controls' defaults and the idle values of
// the lines through which the units meet (7 and 15 mean nobody).
TEST_F(Chip_model_test, StatesAfterInit)
{
    init_one_chip("c1");
    ASSERT_TRUE(sched->model_initialized);
    const struct {
        const char* name;
        uint32_t value;
    } expected[] = {
        {"c1.art.enable", 1},
        {"c1.art.amba_dira_enable", 1},
        {"c1.art.zbox_enable", 1},
        {"c1.art.kbox_enable", 0},
        {"c1.art.trickbox_enable", 0},
        {"c1.art.pci_enable", 0},
        {"c1.art.fbox_odd_cycle", 1},
        {"c1.art.thread_start_cycle", 0xFFFFFFFF},
        {"c1.art.ones", 0xFFFFFFFF},
        {"c1.art.zeros", 0},
        {"c1.p.art.enable", 0},
        {"c1.p.pci_sdone_fbox", 7},
        {"c1.pci.art.enable", 0},
        {"c1.fbi.art.enable", 1},
        {"c1.fbi.art.release_version", 2},
        {"c1.fbi.odd_cycle", 1},
        {"c1.fbi.fbi_sdone_fbox", 7},
        {"c1.fbi.ithread_sdone_fbox", 7},
        {"c1.fbi.signal_rec_ctl_fbox", 7},
        {"c1.fbi.fint_to_core_fiq", 0},
        {"c1.sc.art.enable", 1},
        {"c1.sc.art.sram_hi_lo_en_addr_bit", 18},
        {"c1.sc.art.flow_thru", 1},
        {"c1.sc.sram_sdone_fbox", 7},
        {"c1.sc.slow_en_l", 1},
        {"c1.sc.lo_en_l", 1},
        {"c1.sc.hi_en_l", 1},
        {"c1.dc.art.enable", 1},
        {"c1.dc.odd_cycle", 1},
        {"c1.dc.sdram_type", 7},
        {"c1.dc.sdram_sdone_fbox", 7},
        {"c1.dc.T_rmax_param", 10000},
        {"c1.dc.row_width", 12},
        {"c1.dc.col_width", 9},
        {"c1.dc.max_burst_size", 8},
        {"c1.dc.T_rmin_param", 5},
        {"c1.sbus_push_id", 15},
        {"c1.sbus_pull_id", 15},
        {"c1.sdram_push_id", 7},
        {"c1.sdram_pull_id", 7},
        {"c1.k.c_reset", 0},
        {"c1.z._W_fiq_to_core", 0},
        {"c1.f0.ctl.ctx_enables_csr", 15},
        {"c1.f5.art.enable", 1},
    };
    // The checks do not stop the loop, so one run lists all the wrong values. A name that is not
    // registered reads as 0 but still fails inside value(), so entries expecting 0 cannot pass by
    // accident.
    for (const auto& e : expected)
        EXPECT_EQ(value(e.name), e.value) << e.name;
    EXPECT_EQ(errors(), 0) << output();
}

TEST_F(Chip_model_test, UnitsRegisterTheirKinds)
{
    init_one_chip();
    const struct {
        const char* name;
        STATE_TYPE kind;
        // 0 means that the width is not checked, as for the bus client and the statistic in the
        // table.
        int width;
    } expected[] = {
        {"sbus_pull_data", DELAY_ELEMENT, 32},
        {"sbus_push_data_copy", SIGNAL, 32},
        {"sdram_pull_id", DELAY_ELEMENT, 3},
        {"flash_mac_data", BUS, 32},
        {"flash_mac_chip_client", BUS_CLIENT, 0},
        {"cmd_bus", WIDE_SIGNAL, 100},
        {"cmd_type", SIGNAL, 3},
        {"gpio", SIGNAL, 4},
        {"art.amba_xactor_rd_data", ARRAY, 32},
        {"art.B_D", SIGNAL, 32},
        {"art.fake_reset", MODEL_ARTIFACT, 32},
        {"p.tl5400_reset_reg", REGISTER, 32},
        {"p.c__cmd_addr_h", DELAY_ELEMENT, 26},
        {"pci.PFIQ", DELAY_ELEMENT, 1},
        {"k.dclk3", SIGNAL, 1},
        {"trick.b_add", REGISTER, 30},
        {"z._R_TFifo", WIDE_SIGNAL, 64},
        {"c.D_SEL", SIGNAL, 32},
        {"c.B_SIZE", SIGNAL, 2},
        {"stat.cmd_bus_bandwidth", STATISTIC, 0},
        {"fbi.scratch_pad", ARRAY, 32},
        {"sc.sram_data_bus", WIDE_SIGNAL, 32},
        {"dc.order_queue", FIFO, 100},
    };
    for (const auto& e : expected) {
        State* s = state(e.name);
        ASSERT_NE(s, nullptr) << e.name;
        EXPECT_EQ(s->type(), e.kind) << e.name;
        if (e.width) {
            EXPECT_EQ(s->width(), e.width) << e.name;
        }
    }
    // The core model's signals are shared: no second registration.
    run("chip x");  // refused after init, nothing registered
    int n = 0;
    // Starts at the entry found and stops at the first different name, so the count relies on
    // entries of equal name standing next to each other in the list.
    for (Name* p = find_name("c.D_SEL"); p && std::string(p->name()) == "c.D_SEL"; p = p->next())
        ++n;
    EXPECT_EQ(n, 1);
}

TEST_F(Chip_model_test, TwoChipsEachTheirOwnCoreSignals)
{
    run("chip a");
    run("mem_init a.sram 4k");
    run("mem_init a.sdram 1M");
    run("chip b");
    run("mem_init b.sram 4k");
    run("mem_init b.sdram 1M");
    run("init");
    EXPECT_TRUE(said("Current Simulation Configuration:  2 TL-5400 chips\n"));
    // One core per chip, under the chip's prefix, each name once.
    int plain = 0, a = 0, b = 0;
    // Goes through the whole name list and compares full names, so "a.c.B_A" does not count as
    // "c.B_A". Each comparison adds 0 or 1 to its counter.
    for (Name* p = name_list(); p; p = p->next()) {
        const std::string n = p->name();
        plain += n == "c.B_A";
        a += n == "a.c.B_A";
        b += n == "b.c.B_A";
    }
    EXPECT_EQ(plain, 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    // Different names alone would not prove separate cores; the two signals must also have
    // separate storage, or one chip would overwrite the other's.
    EXPECT_NE(state("a.c.B_A")->word_ptr(), state("b.c.B_A")->word_ptr());
}

TEST_F(Chip_model_test, ZeRavOwnership)
{
    // Both chips name a as the owner. Chip a thereby names itself and creates the buses under its
    // own prefix; b creates none and attaches its clients to a's.
    run("chip /fbus=a a");
    run("mem_init a.sram 4k");
    run("mem_init a.sdram 1M");
    run("chip /fbus=a b");
    run("mem_init b.sram 4k");
    run("mem_init b.sdram 1M");
    run("init");
    ASSERT_TRUE(sched->model_initialized) << output();
    Chip* a = find_chip("a");
    Chip* b = find_chip("b");
    EXPECT_TRUE(a->own_fbus);
    EXPECT_FALSE(b->own_fbus);
    EXPECT_EQ(b->fbus_owner, a);
    ASSERT_NE(state("a.fdat_lo"), nullptr);
    EXPECT_EQ(state("a.fdat_lo")->type(), BUS);
    EXPECT_EQ(state("b.fdat_lo"), nullptr);
    // The owner also has the receive fail line of a bus switch's master link.
    ASSERT_NE(state("a.xsw.rxfail"), nullptr);
    EXPECT_EQ(state("a.xsw.rxfail")->type(), BUS);
    EXPECT_EQ(state("a.xsw.rxfail")->width(), 1);
    EXPECT_EQ(state("b.xsw.rxfail"), nullptr);
    // The client belongs to b but its bus carries a's prefix: this is the link that joins the two
    // chips.
    EXPECT_STREQ(b->zerav_clients[ZC_FDAT_LO]->bus_name(), "a.fdat_lo");
    EXPECT_STREQ(a->zerav_clients[ZC_FDAT_LO]->bus_name(), "a.fdat_lo");
    // No ready-bus partner: the board's shared ready bus.
    EXPECT_STREQ(b->zerav_clients[ZC_RDYBUS]->bus_name(), "rdybus");
    EXPECT_FALSE(a->own_rdybus);
}

TEST_F(Chip_model_test, UnnamedChipUsesTheBoardBuses)
{
    init_one_chip();
    Chip* c = chip_list();
    for (int i = 0; i < ZC_COUNT; ++i) {
        ASSERT_NE(c->zerav_clients[i], nullptr);
        // Fatal checks, because bus_name() is called on some of these clients after the loop.
        ASSERT_NE(c->zerav_clients[i]->bus(), nullptr) << i;
    }
    EXPECT_STREQ(c->zerav_clients[ZC_TXASIS]->bus_name(), "txasis");
    EXPECT_STREQ(c->zerav_clients[ZC_RDYCTL_4]->bus_name(), "rdyctl_4_l");
}

TEST_F(Chip_model_test, ParametersAndSimReset)
{
    // No chip exists yet at this point: the parameters are registered with the simulator rather
    // than by a chip, so they can be set before init reads them.
    EXPECT_EQ(value("param.sdram_priority_queue_size"), 16u);
    EXPECT_EQ(value("param.major_stepping"), 1u);
    EXPECT_EQ(value("param.sram_read_lock_queue_size"), 24u);
    EXPECT_EQ(value("param.sram_disable_read_queue"), 0u);
    EXPECT_EQ(state("param.sram_disable_read_queue")->width(), 1);
    set("param.fbi_hash_queue_size", 4);
    init_one_chip();
    set("param.sdram_priority_queue_size", 3);
    set("param.major_stepping", 4);
    set("param.sdram_disable_even_odd_queues", 1);
    // sim_reset brings back defaults, not the values in force at init: the hash queue size was set
    // to 4 before init and still returns to 8. The stepping is the exception and stays at 4, so
    // the test puts it back to 1 by hand.
    run("sim_reset");
    EXPECT_EQ(value("param.sdram_priority_queue_size"), 16u);
    EXPECT_EQ(value("param.fbi_hash_queue_size"), 8u);
    EXPECT_EQ(value("param.major_stepping"), 4u);
    set("param.major_stepping", 1);
}

TEST_F(Chip_model_test, QueueDepthsReadAtInit)
{
    set("param.sdram_order_queue_size", 5);
    init_one_chip();
    set("param.sdram_order_queue_size", 16);
    // The parameter is already back at 16 when the queue is measured, so a size of 5 shows that
    // the depth was taken during init and that later writes do not resize the queue. The priority
    // queue, left alone, has its default of 16.
    EXPECT_EQ(chip_list()->dc.order_queue->size(), 5);
    EXPECT_EQ(chip_list()->dc.priority_queue->size(), 16);
}

TEST_F(Chip_model_test, BandwidthStatistics)
{
    init_one_chip("c1");
    Chip* c = find_chip("c1");
    const Bandwidth_stats& s = c->stat;
    // The blank before the closing quote is part of the title, and the comparison is exact.
    EXPECT_STREQ(s.cmd_bus_bandwidth->title(), "Reference Packet Bandwidth Distribution for chip \"c1\" ");
    EXPECT_STREQ(s.thread_start_spacing->title(), "Thread start time spacing for chip \"c1\" ");
    EXPECT_STREQ(s.cmd_bus_bandwidth->units(), "fbox cycles");
    EXPECT_EQ(s.sbus_push_bandwidth->bucket_count(), 32);
    EXPECT_EQ(s.thread_start_spacing->bucket_count(), 200);
    EXPECT_EQ(s.thread_start_spacing->bucket_width(), 20);
    const struct {
        const Statistic* stat;
        int bucket;
        const char* name;
    } names[] = {
        {s.cmd_bus_bandwidth.get(), 5, ""},
        {s.cmd_bus_bandwidth.get(), 7, "Scratch-Pad refs:"},
        {s.sbus_push_bandwidth.get(), 6, "SRAM -> FBI data:"},
        {s.sbus_push_bandwidth.get(), 13, "SRAM -> Fbox 5 CSR data:"},
        {s.sbus_push_bandwidth.get(), 14, ""},
        {s.sbus_push_bandwidth.get(), 31, "FBI -> no xfer:"},
        {s.sbus_pull_bandwidth.get(), 16, "FBI <- Fbox 0 data:"},
        {s.sbus_pull_bandwidth.get(), 23, ""},
        {s.sdram_push_data_bandwidth.get(), 6, "SDRAM -> T-fifo data:"},
        {s.sdram_pull_data_bandwidth.get(), 6, "SDRAM <- R-fifo data:"},
        {s.sdram_pull_data_bandwidth.get(), 7, "SDRAM <- no xfer:"},
    };
    for (const auto& n : names)
        EXPECT_STREQ(n.stat->bucket_name(n.bucket), n.name) << n.bucket;
}

// A mem_init command and the memory it must create. The words field counts elements of the given
// width in bits, not bytes.
struct Mem_case {
    const char* line;
    const char* state;
    int words;
    int width;
};

class Mem_init : public Chip_model_test, public testing::WithParamInterface<Mem_case> {};

TEST_P(Mem_init, Sizes)
{
    run("chip c");
    run(GetParam().line);
    // There is no init in this test: mem_init registers the memory at once, so it can be looked up
    // straight away.
    State* s = state(GetParam().state);
    ASSERT_NE(s, nullptr) << output();
    EXPECT_EQ(s->array_size(), GetParam().words);
    EXPECT_EQ(s->width(), GetParam().width);
    EXPECT_EQ(errors(), 0) << output();
}

// Elements are bytes divided by the element size: 1M of 64-bit SDRAM is 1048576 / 8 = 131072, 4k
// of SRAM is 4096 / 4 = 1024, and a plain 64 is 64 / 4 = 16. The suffix may be in either case, and
// KB means the same as k.
INSTANTIATE_TEST_SUITE_P(Chip, Mem_init,
                         testing::Values(Mem_case{"mem_init c.sdram 1M", "c.sdram", 131072, 64},
                                         Mem_case{"mem_init c.sram 4k", "c.sram", 1024, 32},
                                         Mem_case{"mem_init c.sram 4KB", "c.sram", 1024, 32},
                                         Mem_case{"mem_init c.flash 2m", "c.flash", 0x80000, 32},
                                         Mem_case{"mem_init /tag c.mac 64", "c.mac", 16, 32}));

TEST_F(Chip_model_test, MemInitRefusals)
{
    run("chip c");
    run("mem_init c.sram 4k");
    run("mem_init c.sram 8k");
    EXPECT_TRUE(said("Specified sram memory already initialized.\n"));
    // Still the 1024 elements of the first 4k command; the refused 8k would have given 2048.
    EXPECT_EQ(state("c.sram")->array_size(), 1024);
    run("mem_init d.sram 4k");
    EXPECT_TRUE(said("Invalid chip name specified:  \"d\"\n"));
    // About 10^14 bytes, far more than a 32-bit size can hold. The command must be refused and
    // leave no memory behind.
    run("mem_init c.sdram 99999999m");
    EXPECT_TRUE(said("Invalid sdram memory size specified.\n"));
    EXPECT_EQ(state("c.sdram"), nullptr);
    // One error for each refusal so far: the repeated SRAM, the unknown chip and the impossible
    // size.
    EXPECT_EQ(errors(), 3);
    // The refused size does not block a valid one later, and init needs this SDRAM to succeed.
    run("mem_init c.sdram 1M");
    run("init");
    output().clear();
    // The mac memory has not been defined before, so the refusal can only come from the model
    // being initialised, not from a duplicate.
    run("mem_init c.mac 1M");
    EXPECT_TRUE(said("Cannot instantiate memory after model is initialized.\n"));
    EXPECT_EQ(errors(), 1);
    EXPECT_EQ(state("c.mac"), nullptr);
}

// With a chip standing, reading an unwritten SDRAM quadword (a prefetch
// that runs past the data a test wrote) warns and goes on; 32-bit
// memories still report the read as an error.
TEST_F(Chip_model_test, UnwrittenSdramReadOnlyWarns)
{
    init_one_chip();
    Chip* c = chip_list();
    ASSERT_NE(c, nullptr);
    output().clear();
    // Starts at 0, so the 1 expected after the SDRAM read must come from the call. The SRAM read
    // then has to turn that 1 back into 0.
    int status = 0;
    c->sdram_mem->read(0x123, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(errors(), 0) << output();
    EXPECT_TRUE(said("Read of array, \"sdram\" at address:  00000123 returns uninitialized data.\n"))
        << output();
    // Drops the SDRAM warning so that the error count below belongs to the SRAM read alone.
    output().clear();
    c->sram_mem->read_lw(0x45, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(errors(), 1) << output();
}

TEST_F(Chip_model_test, ChipAfterInitIsRefused)
{
    init_one_chip();
    run("chip late");
    EXPECT_TRUE(said("A chip cannot be instantiated after the simulation has been initialized.\n"));
    EXPECT_EQ(find_chip("late"), nullptr);
}

}  // namespace

namespace {

// debug shows the display of every unit whose art.enable and art.debug
// are set, and only theirs; the FBI's comes with the fbus display.
TEST_F(Chip_model_test, DebugShowsTheDisplaysOfTheUnitsAskedFor)
{
    init_one_chip();
    // Init leaves the microengines enabled. Switching them off keeps them out of the debug
    // command, which then has only the three units below to show.
    for (const char* line : {"dep/s f0.art.enable = 0", "dep/s f1.art.enable = 0", "dep/s f2.art.enable = 0",
                             "dep/s f3.art.enable = 0", "dep/s f4.art.enable = 0", "dep/s f5.art.enable = 0"})
        run(line);
    struct Case {
        const char* unit;
        const char* banner;
    };
    // The FBI appears twice because it has two banners. Asking for fbi must show both, while
    // asking for sc or dc must show one banner and no other.
    const Case units[] = {
        {"sc", "SRAM CONTROLLER DEBUG"},
        {"dc", "SDRAM CONTROLLER DEBUG"},
        {"fbi", "FBI DEBUG"},
        {"fbi", "FBUS DEBUG"},
    };
    for (const Case& asked : units) {
        // Sets all three units on every pass: all enabled, with debug at 2 for the one asked and 0
        // for the rest. That also clears the setting left by the pass before.
        for (const char* u : {"sc", "dc", "fbi"}) {
            run((std::string("dep/s ") + u + ".art.enable = 1").c_str());
            run((std::string("dep/s ") + u + ".art.debug = " + (u == std::string(asked.unit) ? "2" : "0"))
                    .c_str());
        }
        output().clear();
        run("debug");
        // Checks both directions: a banner must appear if its unit was asked for and must be
        // missing if not. Wrapping one side in std::string compares the text of the names rather
        // than their pointers.
        for (const Case& shown : units)
            EXPECT_EQ(output().find(shown.banner) != std::string::npos, std::string(shown.unit) == asked.unit)
                << asked.unit << " asked, " << shown.banner << "\n"
                << output();
    }
    // A unit that is not simulated shows nothing.
    run("dep/s sc.art.debug = 2");
    // Debug stays at 2 here, so a missing banner can only be due to the enable.
    run("dep/s sc.art.enable = 0");
    output().clear();
    run("debug");
    EXPECT_EQ(output().find("SRAM CONTROLLER DEBUG"), std::string::npos);
}

}  // namespace

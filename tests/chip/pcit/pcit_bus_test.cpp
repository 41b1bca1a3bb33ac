// The transactor's buses: the update cycle, parity, names, the message
// formatter, bus-number checks and the coupling to a host's pins.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "pcit_fixture.h"

namespace {

using pcit_test::halts;
using pcit_test::messages;
using pcit_test::Pcit_test;

TEST_F(Pcit_test, InitialisationDefaults)
{
    EXPECT_EQ(init_text, "Master=2 Slave=2\n");
    const Pcit_bus& b = bus();
    EXPECT_EQ(b.pins.FRAME, 1u);
    EXPECT_EQ(b.pins.REQ, 0x7FFu);
    EXPECT_EQ(b.pins.GNT, 0x7FFu);
    EXPECT_EQ(b.pins.AD_lo, 0u);
    EXPECT_EQ(b.dev[0].cfg.int_vector, 0x12345678u);
    for (int d = 0; d < 3; ++d) {
        EXPECT_EQ(b.dev[d].cfg.priority, d + 1);
        EXPECT_EQ(b.dev[d].cfg.idsel_lo, 11);
        EXPECT_EQ(b.dev[d].cfg.idsel_hi, 30);
        EXPECT_EQ(b.dev[d].cfg.bit64_master, d != 0);
        EXPECT_EQ(b.dev[d].cfg.tor_lo, 15u);
    }
    EXPECT_EQ(b.timeout_limit, 1400);
    EXPECT_EQ(b.discard_limit, 10);
    EXPECT_EQ(b.read_compare, 1);
    EXPECT_EQ(b.dev[1].m.max_retry, 10);
}

// A bus record is made without a zero fill first: every member must have
// its initialiser, so a record built on dirty memory equals a value-
// initialised one, and a new bus equals a value-initialised one set up.
TEST_F(Pcit_test, NewRecordNeedsNoZeroFill)
{
    auto clear = std::make_unique<Pcit_bus>();
    static_assert(alignof(Pcit_bus) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    std::unique_ptr<unsigned char[]> raw(new unsigned char[sizeof(Pcit_bus)]);
    std::memset(raw.get(), 0xA5, sizeof(Pcit_bus));
    Pcit_bus* dirty = new (raw.get()) Pcit_bus;
    EXPECT_TRUE(pcit_image(*dirty) == pcit_image(*clear));
    EXPECT_TRUE(dirty->pins == clear->pins);
    EXPECT_TRUE(dirty->s == clear->s);
    EXPECT_TRUE(dirty->arb == clear->arb);
    EXPECT_FALSE(dirty->rest.armed || dirty->rest.high_skipped || dirty->rest.drive_known ||
                 dirty->rest.last_fast);
    EXPECT_EQ(dirty->rest.ops, 0u);
    EXPECT_EQ(std::memcmp(dirty->rest.in, clear->rest.in, sizeof clear->rest.in), 0);
    EXPECT_EQ(std::memcmp(dirty->rest.oe, clear->rest.oe, sizeof clear->rest.oe), 0);
    EXPECT_EQ(std::memcmp(dirty->rest.out, clear->rest.out, sizeof clear->rest.out), 0);
    EXPECT_EQ(std::memcmp(dirty->rest.cfn, clear->rest.cfn, sizeof clear->rest.cfn), 0);
    dirty->~Pcit_bus();

    testing::internal::CaptureStdout();
    Pcit_Init(*clear);
    testing::internal::GetCapturedStdout();
    messages().clear();
    EXPECT_TRUE(pcit_image(bus()) == pcit_image(*clear));
}

// Which clock levels run which half of the update.
TEST_F(Pcit_test, PhaseUpdateTable)
{
    struct Step {
        uint32_t clk;
        bool samples;        // the pins are taken in
        uint32_t cycles;     // PCI cycle count after the update
        uint16_t high_done;  // clock-high-done flag after it
    };
    // Starting from initialisation (high done, cycle 0).
    const Step steps[] = {
        {1, false, 0, 1},  // high again without a low phase: nothing
        {0, true, 0, 0},   // low: samples
        {0, false, 0, 0},  // low after low: nothing
        {1, false, 1, 1},  // high: one PCI cycle
        {1, false, 1, 1},  // high after high: nothing
        {0, true, 1, 0},  {1, false, 2, 1},
    };
    Pcit_bus& b = bus();
    uint32_t calls = b.update_calls;
    int n = 0;
    for (const Step& s : steps) {
        b.pins.CLK = s.clk;
        b.pins.AD_lo = 0x100u + static_cast<uint32_t>(n);
        b.s.AD_lo = 0;
        Pcit_Update(b);
        EXPECT_EQ(b.update_calls, ++calls);
        EXPECT_EQ(b.cycle_count, s.cycles) << "step " << n;
        EXPECT_EQ(b.clk_high_done, s.high_done) << "step " << n;
        EXPECT_EQ(b.s.AD_lo, s.samples ? 0x100u + static_cast<uint32_t>(n) : 0u) << "step " << n;
        ++n;
    }
}

// A double step: one coupling call runs high, low, high.
TEST_F(Pcit_test, DoubleStepRunsThreeUpdates)
{
    Pcit_host_pins h;
    h.clk = 0;
    Pcit_MUpdateFromRecord(h);  // a low phase first
    Pcit_bus& b = bus();
    const uint32_t calls = b.update_calls;
    const uint32_t cycles = b.cycle_count;
    b.double_step = 1;
    h.clk = 1;
    Pcit_MUpdateFromRecord(h);
    EXPECT_EQ(b.update_calls, calls + 3);
    EXPECT_EQ(b.cycle_count, cycles + 2);  // two high phases ran
    EXPECT_EQ(b.double_step, 0);
    EXPECT_EQ(b.pins.CLK, 1u);
}

// Even parity of AD and C/BE# against a count made here bit by bit.
TEST(PcitParity, MatchesBitCount)
{
    const uint32_t data[] = {0,           1,           0x80000000u, 0xFFFFFFFFu,
                             0x12345678u, 0xDEADBEEFu, 0x0F0F0F0Fu, 0xAAAAAAABu};
    for (uint32_t d : data)
        for (uint32_t be = 0; be < 16; ++be) {
            int ones = 0;
            for (int i = 0; i < 32; ++i)
                ones += (d >> i) & 1;
            for (int i = 0; i < 4; ++i)
                ones += (be >> i) & 1;
            EXPECT_EQ(Pcit_Parity(d, be), static_cast<uint32_t>(ones % 2)) << std::hex << d << " " << be;
        }
    EXPECT_EQ(Pcit_Parity(0, 0x10), 0u);  // only four byte enables count
}

TEST(PcitNames, CommandNames)
{
    EXPECT_STREQ(Pcit_CommandName(0), "INTACK-0");
    EXPECT_STREQ(Pcit_CommandName(6), "MEMRD-6");
    EXPECT_STREQ(Pcit_CommandName(13), "DAC-D");
    EXPECT_STREQ(Pcit_CommandName(15), "MEMWRI-F");
    EXPECT_STREQ(Pcit_CommandName(16), "Bad PCI Command!!!");
    EXPECT_STREQ(Pcit_CommandName(-1), "Bad PCI Command!!!");
    EXPECT_STREQ(PcitM_StateName(8), "M_WAIT");
    EXPECT_STREQ(PcitS_StateName(8), "Bad Slave State!!!");
    EXPECT_STREQ(PcitS_BehaviorName(7), "ABSB_TrdySlip");
    EXPECT_STREQ(PcitS_BehaviorName(11), "Bad Spec Beh Code!!!");
}

// The transactor's own formatter: a conversion without a value is kept as
// written instead of reading a value that is not there.
TEST(PcitFormat, Conversions)
{
    struct Case {
        const char* format;
        std::vector<Pcit_arg> args;
        const char* out;
    };
    const Case cases[] = {
        {"%08X", {0x1Fu}, "0000001F"},
        {"%x", {}, "%x"},
        {"%h", {}, "%h"},
        {"a %h b", {7}, "a %h b"},
        {"%hx", {}, "%hx"},
        {"%hx|%x", {0xABu}, "ab|%x"},
        {"%s = %d", {"PCIT", -3}, "PCIT = -3"},
        {"%d%%", {5}, "5%"},
        {"%01X-%01X", {0xAu, 0x5u}, "A-5"},
        {"%08X", {-1}, "FFFFFFFF"},
        {"%c%c", {'E'}, "E%c"},
        {"100%", {}, "100%"},
    };
    for (const Case& c : cases) {
        std::string got;
        switch (c.args.size()) {
        case 0: got = pcit_format(c.format, {}); break;
        case 1: got = pcit_format(c.format, {c.args[0]}); break;
        default: got = pcit_format(c.format, {c.args[0], c.args[1]}); break;
        }
        EXPECT_EQ(got, c.out) << c.format;
    }
}

TEST_F(Pcit_test, PendingCountOfABusNeverInitialised)
{
    EXPECT_EQ(Pcit_PendingCount(3), 0);
    EXPECT_EQ(Pcit_PendingCount(-1), 0);
    plain_devices();
    command(1, 0x2000, 7, {1});
    command(2, 0x1000, 7, {1});
    EXPECT_EQ(Pcit_PendingCount(0), 2);
}

// Every multi-bus operation refuses a bus that is out of range or not
// initialised, and leaves the others alone.
TEST_F(Pcit_test, BusNumbersAreChecked)
{
    uint32_t v = 0xAAAA;
    for (int bad : {-1, 4, 99, 2}) {
        messages().clear();
        Pcit_MCommand(bad, 1, 0, 0x2000, 7, 0, 0, 1, 0);
        Pcit_MSetData(bad, 1, 1, 5);
        Pcit_MValidate(bad, 1);
        Pcit_MSlaveRead(bad, 1, 6, 0, 0x10, &v);
        Pcit_MUpdate(bad);
        EXPECT_EQ(Pcit_MSave(bad), 1);
        EXPECT_EQ(Pcit_test::errors(), 6) << bad;
        EXPECT_TRUE(Pcit_test::said(bad == 2 ? "is not initialized! Ignoring..."
                                             : "is out of range (0..3)! Ignoring..."));
        EXPECT_TRUE(Pcit_test::said("Pcit_MCommand: arg BusNumber"));
        EXPECT_EQ(v, 0u);
    }
    EXPECT_EQ(Pcit_PendingCount(0), 0);
    EXPECT_EQ(bus().dev[1].m.last_index, 0);
    Pcit_MInitBus(7);
    EXPECT_TRUE(said("Pcit_MInitBus: arg BusNumber"));
}

// Buses are independent records, each with its own generator.
TEST_F(Pcit_test, BusesAreIndependent)
{
    testing::internal::CaptureStdout();
    Pcit_MInitBus(1);
    testing::internal::GetCapturedStdout();
    plain_devices();
    command(1, 0x2000, 7, {1});
    EXPECT_EQ(Pcit_PendingCount(0), 1);
    EXPECT_EQ(Pcit_PendingCount(1), 0);
    EXPECT_EQ(pcit_bus(1)->number, 1);
    EXPECT_EQ(pcit_bus(1)->rnd.seed_offset, 1);

    // Seeding a bus's generator changes neither the other bus's nor the
    // process's.
    std::srand(1234);
    const int expected_c = std::rand();
    std::srand(1234);
    Pcit_bus& b0 = bus();
    Pcit_bus& b1 = *pcit_bus(1);
    pcit_srand(b0, 42);
    pcit_srand(b1, 42);
    const int a = pcit_rand(b0);
    pcit_srand(b0, 7);
    pcit_rand(b0);
    EXPECT_EQ(pcit_rand(b1), a);
    EXPECT_EQ(std::rand(), expected_c);
}

// Enables of the host pins: one hex digit per driver, device 0 as F.
TEST_F(Pcit_test, EnableDigitStrings)
{
    struct Case {
        const char* what;
        void (*set)(Pcit_bus&);
        Pcit_host_pin pin;
        uint32_t oe;
    };
    const Case cases[] = {
        {"nobody", [](Pcit_bus&) {}, PCIT_PIN_AD, 0x0},
        {"master 1", [](Pcit_bus& b) { b.dev[1].m.en_AD_lo = 1; }, PCIT_PIN_AD, 0x1},
        {"master and slave of device 1", [](Pcit_bus& b) { b.dev[1].m.en_AD_lo = b.dev[1].s.en_AD_lo = 1; },
         PCIT_PIN_AD, 0x11},
        {"master 1, slave 2", [](Pcit_bus& b) { b.dev[1].m.en_AD_lo = b.dev[2].s.en_AD_lo = 1; }, PCIT_PIN_AD,
         0x12},
        {"device 0's slave", [](Pcit_bus& b) { b.dev[0].s.en_TRDY = 1; }, PCIT_PIN_TRDY, 0xF},
        {"device 0 and 2 on DEVSEL", [](Pcit_bus& b) { b.dev[0].s.en_DEVSEL = b.dev[2].s.en_DEVSEL = 1; },
         PCIT_PIN_DEVSEL, 0xF2},
        {"PAR from master 2 and slave 1", [](Pcit_bus& b) { b.dev[2].m.en_PAR = b.dev[1].s.en_PAR = 1; },
         PCIT_PIN_PAR, 0x12},
        {"CBE", [](Pcit_bus& b) { b.dev[2].m.en_CBE_lo = 1; }, PCIT_PIN_CBE, 0x2},
        {"FRAME", [](Pcit_bus& b) { b.dev[1].m.en_FRAME = 1; }, PCIT_PIN_FRAME, 0x1},
        {"IRDY", [](Pcit_bus& b) { b.dev[2].m.en_IRDY = 1; }, PCIT_PIN_IRDY, 0x2},
        {"STOP", [](Pcit_bus& b) { b.dev[1].s.en_STOP = 1; }, PCIT_PIN_STOP, 0x1},
        {"PERR", [](Pcit_bus& b) { b.dev[0].s.en_PERR = b.dev[1].m.en_PERR = 1; }, PCIT_PIN_PERR, 0xF1},
    };
    for (const Case& c : cases) {
        Pcit_bus& b = bus();
        for (Pcit_device& d : b.dev) {
            d.m = Pcit_master{};
            d.s = Pcit_slave{};
        }
        c.set(b);
        Pcit_host_pins h;
        h.cfn = 2;
        Pcit_MDriveToRecord(h);
        EXPECT_EQ(h.oe[c.pin], c.oe) << c.what;
        EXPECT_EQ(h.oe[PCIT_PIN_SERR], 0u) << c.what;
    }
}

// PCI_CFN bit 1: a chip is the central function, so the transactor
// drives its request lines and never the grants or the reset.
TEST_F(Pcit_test, CentralFunctionDriveRules)
{
    Pcit_bus& b = bus();
    b.pins.REQ = 0x7F9;  // both masters requesting
    for (uint32_t cfn = 0; cfn < 4; ++cfn) {
        Pcit_host_pins h;
        h.cfn = cfn;
        h.oe[PCIT_PIN_IRQ] = 0x5;  // the host's own
        Pcit_MDriveToRecord(h);
        const uint32_t central = (cfn >> 1) & 1;
        EXPECT_EQ(h.oe[PCIT_PIN_REQ0], central) << cfn;
        EXPECT_EQ(h.oe[PCIT_PIN_REQ1], central) << cfn;
        EXPECT_EQ(h.oe[PCIT_PIN_GNT0], central ^ 1) << cfn;
        EXPECT_EQ(h.oe[PCIT_PIN_GNT1], central ^ 1) << cfn;
        EXPECT_EQ(h.oe[PCIT_PIN_RST], central ^ 1) << cfn;
        EXPECT_EQ(h.oe[PCIT_PIN_IRQ], 0x5u) << cfn;
        EXPECT_EQ(h.out[PCIT_PIN_REQ0], 0u);
        EXPECT_EQ(h.out[PCIT_PIN_REQ1], 0u);
        EXPECT_EQ(h.out[PCIT_PIN_GNT0], 0u);
        EXPECT_EQ(h.out[PCIT_PIN_RST], 0u);
    }
    b.pins.REQ = 0x7FF;
    Pcit_host_pins h;
    h.cfn = 2;
    Pcit_MDriveToRecord(h);
    EXPECT_EQ(h.out[PCIT_PIN_REQ0], 1u);
    EXPECT_EQ(h.out[PCIT_PIN_REQ1], 1u);
}

// The coupling takes the pins in, the grant word from the board's grant
// lines, and merges the masters' requests back.
TEST_F(Pcit_test, CouplingTakesPinsAndMergesRequests)
{
    Pcit_host_pins h;
    h.in[PCIT_PIN_AD] = 0xCAFE0000;
    h.in[PCIT_PIN_CBE] = 7;
    h.in[PCIT_PIN_FRAME] = 1;
    h.in[PCIT_PIN_IRDY] = 1;
    h.in[PCIT_PIN_GNT0] = 0;
    h.in[PCIT_PIN_GNT1] = 1;
    h.in[PCIT_PIN_REQ0] = 1;
    h.cfn = 2;  // a chip arbitrates: the masters take the board's grants
    h.clk = 0;
    Pcit_bus& b = bus();
    b.dev[2].m.REQ = 0;
    Pcit_MUpdateFromRecord(h);
    EXPECT_EQ(b.pins.GNT, 0b101u);  // bit 1 GNT0, bit 2 GNT1, bit 0 set
    EXPECT_EQ(b.s.AD_lo, 0xCAFE0000u);
    EXPECT_EQ(b.s.CBE & 0xF, 7u);
    EXPECT_EQ(b.pins.REQ, 0b011u);  // master 2 requests on bit 2
    h.clk = 1;
    Pcit_MUpdateFromRecord(h);
    // The masters ran with the board's grants of the last phase.
    EXPECT_EQ(b.dev[1].m.GNT, 0u);
    EXPECT_EQ(b.dev[2].m.GNT, 1u);

    // Without a chip arbitrating, the transactor's own arbiter grants its
    // masters (the grant lines it drives itself grant everybody).
    h.cfn = 0;
    b.arb.gnt[1] = 1;
    b.arb.gnt[2] = 0;
    h.clk = 0;
    Pcit_MUpdateFromRecord(h);
    h.clk = 1;
    Pcit_MUpdateFromRecord(h);
    EXPECT_EQ(b.dev[2].m.GNT, 0u);
    EXPECT_EQ(b.dev[1].m.GNT, 1u);
}

// Two masters with work through the coupling: one at a time.
TEST_F(Pcit_test, CouplingArbitratesBetweenTheMasters)
{
    plain_devices();
    command(1, 0x2000, 7, {1, 2, 3});
    command(2, 0x2010, 7, {4, 5, 6});
    Pcit_host_pins h;
    for (uint32_t& v : h.in)
        v = 1;
    h.in[PCIT_PIN_AD] = 0;
    h.in[PCIT_PIN_GNT0] = h.in[PCIT_PIN_GNT1] = 0;
    for (int cycle = 0; cycle < 100; ++cycle) {
        h.clk = 1;
        Pcit_MUpdateFromRecord(h);
        Pcit_MDriveToRecord(h);
        EXPECT_LT(h.oe[PCIT_PIN_FRAME], 0x10u) << "two masters drive FRAME at " << cycle;
        for (int n = 0; n < PCIT_PIN_COUNT; ++n)
            if (n != PCIT_PIN_GNT0 && n != PCIT_PIN_GNT1 && n != PCIT_PIN_RST)
                h.in[n] = h.oe[n] ? h.out[n] : (n == PCIT_PIN_AD ? 0 : 1);
        h.clk = 0;
        Pcit_MUpdateFromRecord(h);
    }
    EXPECT_EQ(Pcit_PendingCount(0), 0);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(slave_word(2, 0x2000 + 4 * i), i + 1) << i;
        EXPECT_EQ(slave_word(2, 0x2010 + 4 * i), i + 4) << i;
    }
    EXPECT_EQ(errors(), 0) << all_text();
}

// Errors counted by the bus reach the host once, with the done flag.
TEST_F(Pcit_test, ErrorCountAndDoneReachTheHost)
{
    Pcit_bus& b = bus();
    b.pins.error_count = 3;
    Pcit_host_pins h;
    h.error_count = 10;
    Pcit_MDriveToRecord(h);
    EXPECT_EQ(h.error_count, 13u);
    EXPECT_EQ(b.pins.error_count, 0u);
    EXPECT_EQ(h.done, 1u);
    plain_devices();
    command(1, 0x2000, 7, {1});
    Pcit_MDriveToRecord(h);
    EXPECT_EQ(h.done, 0u);
    EXPECT_EQ(h.error_count, 13u);
}

// The coupling skips the high phase of a bus at rest, and whole clocks
// that repeat one at rest; the result must be the full update's, byte for
// byte and pin for pin, through idle stretches, transactions, the
// arbiter's hold limits, a command queued while at rest and board lines
// that change under a bus at rest.
TEST_F(Pcit_test, RestSkipIsExact)
{
    struct Run {
        std::vector<std::vector<uint8_t>> images;
        std::vector<uint32_t> driven;
    };
    auto run = [](bool skip) {
        Pcit_SetMsgCallback(pcit_test::record);
        testing::internal::CaptureStdout();
        Pcit_MInitBus(0);
        testing::internal::GetCapturedStdout();
        Pcit_test::plain_devices();
        Pcit_MSetSeed(0, 5);
        Pcit_test::command(1, 0x2000, 7, {1, 2, 3}, 0, 300);
        Pcit_test::command(2, 0x1000, 7, {4}, 0, 700);
        Pcit_test::command(1, 0x2000, 6, {1, 2, 3}, 0, 40);
        pcit_rest_skip = skip;
        Run out;
        Pcit_host_pins h;
        // The board's lines as nobody but the transactor drives them.
        for (uint32_t& v : h.in)
            v = 1;
        h.in[PCIT_PIN_AD] = 0;
        h.in[PCIT_PIN_GNT0] = h.in[PCIT_PIN_GNT1] = 0;
        for (int cycle = 0; cycle < 3000; ++cycle) {
            if (cycle == 2000)
                Pcit_test::command(2, 0x1000, 6, {4}, 0, 0);
            // Device 0 asks for the bus for a while, then a system error.
            h.in[PCIT_PIN_REQ0] = cycle >= 2500 && cycle < 2520 ? 0 : 1;
            h.in[PCIT_PIN_SERR] = cycle == 2700 ? 0 : 1;
            h.clk = 1;
            Pcit_MUpdateFromRecord(h);
            Pcit_MDriveToRecord(h);
            for (int n = 0; n < PCIT_PIN_COUNT; ++n) {
                out.driven.push_back(h.oe[n]);
                out.driven.push_back(h.oe[n] ? h.out[n] : 0);
                if (h.oe[n] && n != PCIT_PIN_GNT0 && n != PCIT_PIN_GNT1 && n != PCIT_PIN_RST)
                    h.in[n] = h.out[n];
                else if (n == PCIT_PIN_FRAME || n == PCIT_PIN_IRDY || n == PCIT_PIN_TRDY ||
                         n == PCIT_PIN_STOP || n == PCIT_PIN_DEVSEL)
                    h.in[n] = 1;
            }
            out.driven.push_back(h.done);
            out.driven.push_back(h.error_count);
            h.clk = 0;
            Pcit_MUpdateFromRecord(h);
            if (cycle % 97 == 0)
                out.images.push_back(pcit_image(*pcit_bus(0)));
        }
        out.images.push_back(pcit_image(*pcit_bus(0)));
        pcit_rest_skip = true;
        return out;
    };
    const uint64_t skips = pcit_rest_skips;
    const uint64_t clocks = pcit_rest_clocks;
    const Run with_skip = run(true);
    EXPECT_EQ(Pcit_PendingCount(0), 0);
    EXPECT_GT(pcit_rest_skips - skips, 2000u);    // most cycles were at rest
    EXPECT_GT(pcit_rest_clocks - clocks, 1500u);  // most of them repeated whole
    const Run full = run(false);
    ASSERT_EQ(with_skip.images.size(), full.images.size());
    for (size_t i = 0; i < full.images.size(); ++i)
        EXPECT_TRUE(with_skip.images[i] == full.images[i]) << "image " << i;
    ASSERT_EQ(with_skip.driven.size(), full.driven.size());
    for (size_t i = 0; i < full.driven.size(); ++i)
        ASSERT_EQ(with_skip.driven[i], full.driven[i]) << "cycle " << i / (2 * PCIT_PIN_COUNT + 2);
    EXPECT_EQ(Pcit_PendingCount(0), 0);
}

}  // namespace

// The PCI unit on the board's bus, driven by the transactor: configuration
// cycles and their retry before initialisation, which cycles the unit
// claims, parity (PAR, PERR#, SERR# and the status bits) and the bus
// arbiter of a central function.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pci_fixture.h"
#include "tests/chip/chip_model_fixture.h"

namespace {

using chip_test::output;
using chip_test::req;
using chip_test::Request;
using pci_test::CSR;
using pci_test::Pci_test;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

constexpr uint32_t CFG = 0x80000000;  // IDSEL is AD 31

class Pci_bus_test : public Pci_test {
protected:
    // Queues one single-dword command on a transactor master.
    static void command(int m, uint32_t addr, int cmd, uint32_t data = 0)
    {
        Pcit_MCommand(0, m, 0, addr, cmd, 0, 0, 1, 0);
        Pcit_MSetData(0, m, 1, data);
        Pcit_MValidate(0, m);
    }
    uint32_t status() { return pci_access(1, true) >> 16; }
    static uint32_t slave_word(int slave, uint32_t addr)
    {
        uint32_t v = 0;
        Pcit_MSlaveRead(0, slave, 6, 0, addr, &v);
        return v;
    }
};

TEST_F(Pci_bus_test, ConfigurationReadIsRetriedUntilInitialisationCompletes)
{
    boot();
    start_bus(false);
    Pcit_MEnableReadCompare(0);  // the transactor checks the value it gets
    command(1, CFG, 10, 0x7700FEED);
    int retries = 0, data = 0;
    for (int i = 0; i < 200; ++i) {
        cycles(2);
        const Bus* p = board()->pci;
        if (p[PCI_STOP].value == 0 && p[PCI_DEVSEL].value == 0)
            ++retries;
        data += p[PCI_TRDY].value == 0;
    }
    EXPECT_GT(retries, 5);
    EXPECT_EQ(data, 0);
    EXPECT_TRUE(Pcit_PendingCount(0) > 0 || pcit_bus(0)->dev[1].m.state != M_IDLE);  // still retried
    amba_write(CSR + 0x13C, {1});
    bus_settle();
    EXPECT_EQ(pcit_bus(0)->dev[1].m.read_lo, 0x7700FEEDu);
    EXPECT_EQ(value("pcit.error_count"), 0u) << output();
}

// Cycles the unit must leave alone end in a master abort at the
// transactor, which it is told to expect.
TEST_F(Pci_bus_test, UnclaimedCyclesEndInMasterAbort)
{
    boot();
    pci_access(4, false, 0x40000000);  // register window at 0x40000000
    pci_access(5, false, 0x0000E000);  // I/O window at 0xE000
    pci_access(1, false, 0x2);         // memory space only
    struct Case {
        const char* what;
        uint32_t addr;
        int cmd;
    };
    const Case cases[] = {
        {"type 1 configuration read", CFG | 1, 10}, {"configuration read without IDSEL", 0x00000000, 10},
        {"I/O read with I/O space off", 0xE000, 2}, {"memory read outside every window", 0x50000000, 6},
        {"special cycle", 0x40000000, 1},
    };
    for (const Case& c : cases) {
        Pcit_MExpectMasterAbort(0, 1);
        command(1, c.addr, c.cmd);
        bool claimed = false;
        for (int i = 0; i < 100 && !claimed; ++i) {
            cycles(2);
            claimed = s().C__TARGET_EN_H && s().PSM_DEVSELOUT_E1;
        }
        bus_settle();
        EXPECT_FALSE(claimed) << c.what;
        EXPECT_EQ(value("pcit.error_count"), 0u) << c.what << output();
    }
}

// A data parity error on a write raises the detected-parity status and,
// with parity error response on, PERR#; an address parity error raises
// SERR# only with SERR# and parity response enabled on a chip that does
// not drive PCI RST#.
struct Parity_case {
    uint32_t cfn;
    uint32_t command;  // command register
    bool address;      // inject into the address phase, else the data
    bool perr, serr;
};

class Pci_parity_test : public Pci_bus_test, public testing::WithParamInterface<Parity_case> {};

TEST_P(Pci_parity_test, ErrorsRaisePerrSerrAndStatus)
{
    const Parity_case& k = GetParam();
    boot(k.cfn);
    pci_access(1, false, k.command);
    EXPECT_EQ(status() & 0xC000, 0u);
    Pcit_MCommand(0, 1, 0, CFG | (15 << 2), 11, 0, 0, 1, 0);
    Pcit_MSetData(0, 1, 1, 0x0B);
    if (k.address)
        Pcit_MAdrsParityError(0, 1, 0);  // the low address dword
    else
        Pcit_MMasterDataParityError(0, 1, 1);
    Pcit_MValidate(0, 1);
    bool perr = false, serr = false;
    for (int i = 0; i < 200; ++i) {
        cycles(2);
        perr = perr || board()->pci[PCI_PERR].value == 0;
        serr = serr || board()->pci[PCI_SERR].value == 0;
    }
    EXPECT_EQ(perr, k.perr);
    EXPECT_EQ(serr, k.serr);
    const uint32_t st = status();
    EXPECT_EQ((st >> 15) & 1, 1u);                // detected parity error
    EXPECT_EQ((st >> 14) & 1, k.serr ? 1u : 0u);  // signalled system error
    // Writing ones clears them.
    pci_access(1, false, (st << 16) | k.command);
    EXPECT_EQ(status() & 0xC000, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Pci_parity_test,
                         testing::Values(Parity_case{3, 0x040, false, true, false},
                                         Parity_case{3, 0x000, false, false, false},
                                         Parity_case{2, 0x140, true, false, true},
                                         Parity_case{2, 0x040, true, false, false},
                                         Parity_case{3, 0x140, true, false, false}));

// As the central function the unit grants the transactor's two masters
// in turn, never both at once, with a cycle without grant between owners.
TEST_F(Pci_bus_test, CentralFunctionArbitratesRoundRobin)
{
    boot(2);
    start_bus();
    EXPECT_EQ(value("pcit.PCI__GNT0_OE"), 0u);
    EXPECT_EQ(s().C__GNT_EN_H, 1u);
    for (int n = 0; n < 6; ++n) {
        Pcit_MCommand(0, 1, 0, 0x08001000 + 4 * n, 7, 0, 0, 2, 0);
        Pcit_MSetData(0, 1, 1, 0x100 + n);
        Pcit_MSetData(0, 1, 2, 0x200 + n);
        Pcit_MValidate(0, 1);
        Pcit_MCommand(0, 2, 0, 0x08000000 + 4 * n, 7, 0, 0, 2, 0);
        Pcit_MSetData(0, 2, 1, 0x300 + n);
        Pcit_MSetData(0, 2, 2, 0x400 + n);
        Pcit_MValidate(0, 2);
    }
    std::vector<int> owners;  // 0 none, 1 GNT0#, 2 GNT1#
    bool both = false, gap_missing = false;
    int last = 0;
    for (int i = 0; i < 600; ++i) {
        cycles(2);
        const uint32_t g0 = board()->pci[PCI_GNT0].value, g1 = board()->pci[PCI_GNT1].value;
        both = both || (g0 == 0 && g1 == 0);
        const int now = g0 == 0 ? 1 : g1 == 0 ? 2 : 0;
        if (now && last && now != last)
            gap_missing = true;  // straight from one owner to the other
        if (now && (owners.empty() || owners.back() != now))
            owners.push_back(now);
        last = now;
    }
    bus_settle();
    EXPECT_FALSE(both);
    EXPECT_FALSE(gap_missing);
    ASSERT_GE(owners.size(), 4u);
    for (size_t i = 1; i < owners.size(); ++i)
        EXPECT_NE(owners[i], owners[i - 1]) << i;
    // Everything arrived in the transactor's slaves.
    EXPECT_EQ(slave_word(2, 0x08001000 + 4 * 5), 0x105u);
    EXPECT_EQ(slave_word(2, 0x08001004 + 4 * 5), 0x205u);
    EXPECT_EQ(slave_word(1, 0x08000000 + 4 * 5), 0x305u);
    EXPECT_EQ(value("pcit.error_count"), 0u) << output();
}

// A core write into PCI memory space runs on the bus as the chip's own
// master transaction (requested, granted by its own arbiter, addressed,
// its data taken by the transactor's slave), and the chip's target leaves
// it alone even where it hits the chip's own windows.
TEST_F(Pci_bus_test, CoreWriteRunsAsTheChipsMasterTransaction)
{
    boot();
    pci_access(1, false, 0x6);  // memory space and bus mastering
    Pcit_MSetSlaveAddress(0, 1, 0, 0x1000, 0, 0x1FFF);
    Request r = req(1, 0x60001000, 4, 1, 0, {0xCAFE0001});
    ASSERT_EQ(amba_add_req(chip_->ax, 1, r.data(), 0), 1);
    bool address = false, data = false, claimed_own = false;
    for (int i = 0; i < 300 && !data; ++i) {
        cycles(2);
        const Bus* p = board()->pci;
        if (p[PCI_FRAME].value == 0 && s().pcore__p__PSM_FRAMEOUT_PR && p[PCI_AD].value == 0x1000 &&
            p[PCI_CBE].value == 7)
            address = true;
        if (address && p[PCI_IRDY].value == 0 && p[PCI_TRDY].value == 0 && p[PCI_AD].value == 0xCAFE0001)
            data = true;
        claimed_own = claimed_own || s().C__TARGET_EN_H;
    }
    EXPECT_TRUE(address);
    EXPECT_TRUE(data);
    EXPECT_FALSE(claimed_own);
    bus_settle();
    EXPECT_FALSE(said("contention")) << output();
    EXPECT_EQ(errors(), 0) << output();
}

// The engine's combinational half skips its runs while nothing it reads
// moved: a session with bus traffic gives the same block, counters and
// output as the same session with every run made (a hook disables the
// skips).
void no_op(Pci_core&, bool&) {}

TEST_F(Pci_bus_test, SkippedEngineRunsChangeNothing)
{
    struct Result {
        Pci_sigs sigs;
        uint32_t calls, evals;
        std::string out;
    };
    auto session = [this]() {
        boot();
        start_bus(false);
        command(1, CFG, 10, 0x7700FEED);  // retried until initialisation completes
        cycles(60);
        amba_write(CSR + 0x13C, {1});
        bus_settle();
        pci_access(1, false, 0x146);
        pci_access(4, false, 0x40000000);
        EXPECT_EQ(pci_access(4, true), 0x40000000u);
        pci_access(13, true, 0, 0xf, false);
        cycles(100);
        return Result{s(), chip_->pci.num_calls, chip_->pci.num_logic_evals, output()};
    };
    const Result fast = session();
    TearDown();
    SetUp();
    pci_test_comb_hook = no_op;
    const Result full = session();
    EXPECT_EQ(fast.calls, full.calls);
    EXPECT_EQ(fast.evals, full.evals);
    EXPECT_EQ(fast.out, full.out);
    EXPECT_EQ(std::memcmp(&fast.sigs, &full.sigs, sizeof(Pci_sigs)), 0);
    EXPECT_EQ(s().pcore__p__p_cfg__CR_COMMAND_R & 0x146, 0x146u);  // the session ran
}

}  // namespace

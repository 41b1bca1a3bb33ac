// The targets: sparse memories, byte enables, configuration decoding,
// wait states, sequence and address behaviours, and the compare lists.
#include <gtest/gtest.h>

#include "pcit_fixture.h"

namespace {

using pcit_test::messages;
using pcit_test::Pcit_test;

// Clocks from the first clock with FRAME driven to the first with DEVSEL
// driven, for one transaction of master 1.
int devsel_clocks(int cmd)
{
    Pcit_test::command(1, 0x2000, cmd, {0x2000});
    int frame_at = -1;
    for (int n = 0; n < 40; ++n) {
        Pcit_test::clocks(1);
        const Pcit_pins& p = Pcit_test::bus().pins;
        if (frame_at < 0 && p.FRAME == 0)
            frame_at = n;
        if (frame_at >= 0 && p.DEVSEL == 0) {
            Pcit_test::run_to_end();
            return n - frame_at;
        }
    }
    return -1;
}

TEST_F(Pcit_test, SparseMemoryReadsAndWrites)
{
    struct Case {
        int command;
        uint32_t address;
        uint32_t value, mask, reads;
    };
    const Case cases[] = {
        {6, 0x100, 0x12345678, 0x0, 0x12345678},
        {6, 0x104, 0x12345678, 0xF, 0},
        {6, 0x108, 0x12345678, 0x3, 0x12340000},
        {6, 0x10F, 0xAABBCCDD, 0x0, 0xAABBCCDD},  // bits 1..0 of the address ignored
        {2, 0x100, 0x0BADF00D, 0x0, 0x0BADF00D},  // I/O space apart from memory
        {10, 0x200, 0x11, 0x0, 0x11},             // configuration type 0
        {11, 0x201, 0x22, 0x0, 0x22},             // type 1: address bit 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(slave_word(2, c.address, c.command), c.address & ~3u);  // unwritten
        Pcit_MSlaveWrite(0, 2, c.command, 0, c.address, c.value, c.mask);
        EXPECT_EQ(slave_word(2, c.address, c.command), c.reads) << std::hex << c.address;
    }
    EXPECT_EQ(slave_word(2, 0x100, 6), 0x12345678u);
    EXPECT_EQ(slave_word(2, 0x200, 10), 0x11u);
    EXPECT_EQ(slave_word(2, 0x200, 11), 0x11u);  // type 0 again
    EXPECT_EQ(slave_word(2, 0x200 | 1, 10), 0x22u);
    EXPECT_EQ(slave_word(1, 0x100, 6), 0x100u);        // the other slave's memory
    EXPECT_EQ(slave_word(2, 0x100, 12), 0x12345678u);  // every memory command
    uint32_t v = 7;
    Pcit_MSlaveRead(0, 2, 4, 0, 0x100, &v);
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(said("arg Command = 00000004 selects no address space! Ignoring...", 0));
    Pcit_MSlaveRead(0, 3, 6, 0, 0x100, &v);
    EXPECT_TRUE(said("arg SlaveId = 00000003 is illegal! Aborting...", 0));
}

// A write with only bytes 0 and 1 enabled to an unwritten word keeps the
// address in the other bytes.
TEST_F(Pcit_test, ByteEnablesMergeIntoTheWord)
{
    plain_devices();
    Pcit_MCommand(0, 1, 0, 0x2040, 7, 0, 0, 2, 0);
    Pcit_MSetData(0, 1, 1, 0xAABBCCDD);
    Pcit_MSetByteEnables(0, 1, 1, 0xC);
    Pcit_MSetData(0, 1, 2, 0x11223344);
    Pcit_MSetByteEnables(0, 1, 2, 0x6);
    Pcit_MValidate(0, 1);
    ASSERT_GT(run_to_end(), 0);
    EXPECT_EQ(slave_word(2, 0x2040), 0x0000CCDDu | (0x2040u & 0xFFFF0000u));
    EXPECT_EQ(slave_word(2, 0x2044), 0x11002044u | 0x44u);
}

TEST_F(Pcit_test, CompareLists)
{
    plain_devices();
    command(1, 0x2000, 7, {1, 2, 3});
    command(1, 0x2004, 7, {9});  // 0x2004 written twice
    ASSERT_GT(run_to_end(), 0);
    Pcit_MSlaveWrite(0, 2, 2, 0, 0x2100, 5, 0);  // I/O space has a list of its own
    messages().clear();
    Pcit_MCompareSlaveData(0, 2, 6, 0, 0x2000, 1, 0);
    EXPECT_TRUE(said(" ... PCIT Slave, addr space  = 00002000 { 00000006 }", 2));
    EXPECT_TRUE(said(" ... Addr_lo   { Data }  = 00002000 { 00000001 }  CHECK-OK", 2));
    Pcit_MCompareSlaveData(0, 2, 6, 0, 0x2004, 0xFF000009, 0x8);  // byte 3 skipped
    EXPECT_EQ(errors(), 0);
    Pcit_MCompareSlaveData(0, 2, 6, 0, 0x2008, 4, 0);
    EXPECT_TRUE(said("     Bus#: 0  PCIT:: PCIT Slave Data Compare Mismatch for Slave   00000002   "
                     "addr space   00000006   \n",
                     0));
    EXPECT_TRUE(said("Expected Data      ...   = 00000004", 0));
    EXPECT_TRUE(said("Actual   Data  was ...   = 00000003", 0));
    messages().clear();
    Pcit_MCheckSlaveDataCompared(0, 2, 6);
    EXPECT_EQ(count("PCIT Slave Data Was not Compared Slave "), 0);  // all three compared
    Pcit_MCheckSlaveDataCompared(0, 2, 2);
    EXPECT_EQ(count("PCIT Slave Data Was not Compared Slave "), 1);
    EXPECT_TRUE(said("                         = 00002100", 0));
    messages().clear();
    Pcit_MCheckSlaveDataCompared(0, 2, 2);  // the list was emptied
    EXPECT_EQ(errors(), 0);

    // An address written twice is listed once.
    command(1, 0x2000, 7, {1});
    command(1, 0x2000, 7, {2});
    ASSERT_GT(run_to_end(), 0);
    messages().clear();
    Pcit_MCheckSlaveDataCompared(0, 2, 6);
    EXPECT_EQ(count("PCIT Slave Data Was not Compared Slave "), 1);
}

// Configuration cycles go to device 0 through its IDSEL range.
TEST_F(Pcit_test, ConfigurationDecoding)
{
    plain_devices();
    struct Case {
        uint32_t address;
        int command;
        const char* message;
        int level;
        bool claimed;
    };
    const Case cases[] = {
        {0x00010000, 11, "Config Transaction Parameters Follow...", 2, true},
        {0x00030000, 10, "Type 0 Config:  Multiple devices  selected within (AD<31:11>) ", 0, false},
        {0x00000400, 10, "Type 0 Config:  No devices selected  (AD<31:11>)", 2, false},
        {0x00010001, 10, "Type 1 Config disabled: Command not accepted by slave ", 2, false},
    };
    for (const Case& c : cases) {
        messages().clear();
        command(1, c.address, c.command, {0x5A5A});
        ASSERT_GT(run_to_end(), 0);
        EXPECT_TRUE(said(c.message, c.level)) << std::hex << c.address << "\n" << all_text();
        EXPECT_EQ(said("Target did not respond within 5 Cycles"), !c.claimed) << std::hex << c.address;
    }
    EXPECT_EQ(slave_word(0, 0x00010000, 10), 0x5A5Au);
    EXPECT_TRUE(said("    ... Reg Number = 00000000"));

    Pcit_MEnableType1Config(0);
    messages().clear();
    command(1, 0x00000101, 11, {1});  // bus 0: a type 0 cycle would do
    ASSERT_GT(run_to_end(), 0);
    EXPECT_TRUE(said("Type 1 Config: Addressed to bus 0. Should use Type 0 config instead. ", 0));
    messages().clear();
    command(1, 0x00020105, 11, {0x77});
    ASSERT_GT(run_to_end(), 0);
    EXPECT_FALSE(said("Target did not respond"));
    EXPECT_EQ(slave_word(0, 0x00020105, 11), 0x77u);
    EXPECT_TRUE(said("    ... Bus Number = 00000002"));
    EXPECT_TRUE(said("    ... Fnc Number = 00000001"));

    // A narrower IDSEL range leaves bit 16 out.
    Pcit_MSetIdSelRange(0, 15, 11);
    messages().clear();
    command(1, 0x00010000, 10, {0});
    ASSERT_GT(run_to_end(), 0);
    EXPECT_TRUE(said("Type 0 Config:  No devices selected"));
}

TEST_F(Pcit_test, IdSelRangeArguments)
{
    Pcit_bus& b = bus();
    Pcit_MSetIdSelRange(0, 10, 20);
    EXPECT_TRUE(said("PcitI_SetIdSelRange: Low Range value is greater than High Range value", 0));
    EXPECT_EQ(b.dev[0].cfg.idsel_lo, 11);
    EXPECT_EQ(b.dev[0].cfg.idsel_hi, 31);
    const int64_t one[] = {25};
    PcitI_SetIdSelRange(b, 1, one);
    EXPECT_TRUE(said("PcitI_SetIdSelRange: Missing Range parameter args Ignoring Request...", 0));
    EXPECT_EQ(b.dev[0].cfg.idsel_hi, 25);
    Pcit_MSetIdSelRange(0, 30, 12);
    EXPECT_TRUE(said("IdSel range set between Address pins;  {Hi}  low    = 0000001E { 0000000C } "
                     "Using this range now...",
                     2));
}

TEST_F(Pcit_test, DeviceSelectTiming)
{
    plain_devices();
    const int write0 = devsel_clocks(7);
    EXPECT_EQ(devsel_clocks(6), write0 + 1);  // a read waits a clock even with delay 0
    Pcit_MSetDevSelDelay(0, 2, 2);
    EXPECT_EQ(devsel_clocks(7), write0 + 2);
    Pcit_MSetDevSelDelay(0, 2, 7);
    EXPECT_TRUE(said("MAX Delay 4 cycles; Changing Delay = 00000007 to 3...", 2));
    EXPECT_EQ(bus().dev[2].cfg.devsel_delay, 3u);
    EXPECT_EQ(devsel_clocks(7), write0 + 3);
    // SlaveMode: DEVSEL at once, reads too, and no wait states.
    bus().dev[2].cfg.slave_mode = 1;
    Pcit_MSetSlipCount(0, 2, 1, 5);
    EXPECT_EQ(devsel_clocks(6), write0);
    EXPECT_EQ(devsel_clocks(7), write0);
}

// Clocks in which master 1's transaction waits for the target (IRDY
// asserted, TRDY not) until the bus is idle again.
int target_waits()
{
    int waits = 0;
    for (int n = 0; n < 200; ++n) {
        Pcit_test::clocks(1);
        const Pcit_pins& p = Pcit_test::bus().pins;
        waits += p.IRDY == 0 && p.TRDY == 1;
        if (Pcit_PendingCount(0) == 0 && p.FRAME == 1 && p.IRDY == 1 &&
            Pcit_test::bus().dev[1].m.state == M_IDLE)
            return waits;
    }
    return -1;
}

// TRDY slip of a phase adds that many wait clocks.
TEST_F(Pcit_test, SlipCountAddsWaitStates)
{
    plain_devices();
    command(1, 0x2000, 7, {1, 2, 3});
    EXPECT_EQ(target_waits(), 0);
    Pcit_MSetSlipCount(0, 2, 2, 3);
    EXPECT_EQ(bus().dev[2].cfg.behavior[0], (2u << 24) | (3u << 16));
    command(1, 0x2000, 7, {4, 5, 6});
    EXPECT_EQ(target_waits(), 3);
    EXPECT_EQ(slave_word(2, 0x2008), 6u);
    command(1, 0x2000, 6, {4, 5, 6});
    EXPECT_EQ(target_waits(), 4);  // and a read waits a clock for DEVSEL
    EXPECT_EQ(bus().pins.error_count, 0u);
}

TEST_F(Pcit_test, BehaviourTableIsFull)
{
    for (int phase = 1; phase <= 40; ++phase)
        ASSERT_NE(FindSlaveBehavior(bus(), 2, phase), nullptr);
    EXPECT_EQ(FindSlaveBehavior(bus(), 2, 41), nullptr);
    EXPECT_TRUE(said("FindSlaveBehavior: ConfigSpace exhausted for T# {P#} = 00000002 { 00000029 } "
                     "Can't allocate...",
                     0));
    EXPECT_NE(FindSlaveBehavior(bus(), 2, 17), nullptr);  // present ones are found
    Pcit_MSetSlipCount(0, 2, 50, 1);
    EXPECT_TRUE(said("PcitI_SetSlipCount: Unable to set SlipCount {P#} = 00000001 { 00000032 }", 0));
    // Entries stay sorted by phase.
    const Pcit_config& c = bus().dev[2].cfg;
    for (int i = 1; i < c.behavior_count; ++i)
        EXPECT_LT(c.behavior[i - 1] >> 24, c.behavior[i] >> 24);
}

// A sequence behaviour applies to as many transactions as its count, then
// the next entry takes over, round and round.
TEST_F(Pcit_test, SequenceBehaviours)
{
    plain_devices();
    Pcit_MSetSpecialBehavior(0, 2, 1, 2, 3);  // retry three transactions
    command(1, 0x2000, 7, {0x51});
    ASSERT_GT(run_to_end(), 0);
    EXPECT_EQ(count("Will later retry current-phase"), 3);
    EXPECT_EQ(slave_word(2, 0x2000), 0x51u);

    messages().clear();
    Pcit_MSetSpecialBehavior(0, 2, 1, 2, 2);  // retry two
    Pcit_MSetSpecialBehavior(0, 2, 1, 1, 1);  // then one target abort
    command(1, 0x2010, 7, {0x52});
    command(1, 0x2014, 7, {0x53});
    ASSERT_GT(run_to_end(), 0);
    // Two retries and an abort for each command: the queue comes round.
    EXPECT_EQ(count("Will later retry current-phase"), 2 + 2);
    EXPECT_EQ(count("Target Abort Address Lo {Hi}"), 2);
    EXPECT_EQ(slave_word(2, 0x2010), 0x2010u);
    EXPECT_EQ(slave_word(2, 0x2014), 0x2014u);
    // Phase 0 adds nothing.
    Pcit_MSetSpecialBehavior(0, 2, 0, 2, 2);
    EXPECT_EQ(bus().dev[2].seq.size(), 2u);
}

// Address behaviours act once at their address.
TEST_F(Pcit_test, AddressBehaviours)
{
    plain_devices();
    Pcit_MAddSlaveBehavior(0, 2, 0, 0x2004, ABSB_TrdySlip, 5);
    EXPECT_TRUE(said("PCIT Bus 0 Slave 2   Load ABSB_TrdySlip for Addr 0X 00000000-00002004 ", 2));
    command(1, 0x2000, 7, {1, 2, 3});
    ASSERT_GT(run_to_end(), 0);
    EXPECT_EQ(count("Doing write Trdy wait"), 5);
    EXPECT_TRUE(said("Found 5 copies of ABSB_TrdySlip for Addr 0X 00000000-00002004"));
    EXPECT_EQ(slave_word(2, 0x2008), 3u);
    messages().clear();
    command(1, 0x2000, 7, {1, 2, 3});
    ASSERT_GT(run_to_end(), 0);
    EXPECT_EQ(count("Trdy wait"), 0);  // used up

    messages().clear();
    Pcit_MAddSlaveBehavior(0, 2, 0, 0x2004, ABSB_TrdySlip, 2);
    command(1, 0x2000, 6, {1, 2, 3});
    ASSERT_GT(run_to_end(), 0);
    EXPECT_EQ(count("Doing read Trdy wait"), 2);
    EXPECT_EQ(bus().pins.error_count, 0u);

    // A target abort at the second word: the first is written.
    messages().clear();
    Pcit_MAddSlaveBehaviorOnce(0, 2, 0, 0x2104, ABSB_TargetAbort);
    command(1, 0x2100, 7, {7, 8, 9});
    ASSERT_GT(run_to_end(), 0);
    EXPECT_TRUE(said("Target Abort Address Lo {Hi}"));
    EXPECT_EQ(slave_word(2, 0x2100), 7u);
    EXPECT_EQ(slave_word(2, 0x2108), 0x2108u);

    // A master abort: the slave drops the transaction.
    messages().clear();
    Pcit_MAddSlaveBehaviorOnce(0, 2, 0, 0x2200, ABSB_MasterAbor);
    command(1, 0x2200, 7, {1});
    ASSERT_GT(run_to_end(), 0);
    EXPECT_TRUE(said("Target did not respond within 5 Cycles", 0));
    EXPECT_EQ(slave_word(2, 0x2200), 0x2200u);

    // A disconnect without data at the third word: the rest runs again.
    messages().clear();
    Pcit_MAddSlaveBehaviorOnce(0, 2, 0, 0x2308, ABSB_DisconNoData);
    command(1, 0x2300, 7, {1, 2, 3, 4});
    ASSERT_GT(run_to_end(), 0);
    EXPECT_TRUE(said("Starting Retry for M#"));
    EXPECT_EQ(slave_word(2, 0x230C), 4u);
    EXPECT_EQ(slave_word(2, 0x2308), 3u);

    // Cleared behaviours do nothing; a kind out of range is refused.
    Pcit_MAddSlaveBehavior(0, 2, 0, 0x2400, ABSB_TrdySlip, 3);
    Pcit_MClearSlaveBehaviors(0, 2);
    EXPECT_TRUE(said("PCIT Bus 0 Slave 2   Clear all Address Based Special Behaviors for this slave. "));
    messages().clear();
    command(1, 0x2400, 7, {1});
    ASSERT_GT(run_to_end(), 0);
    EXPECT_EQ(count("Trdy wait"), 0);
    Pcit_MAddSlaveBehavior(0, 2, 0, 0x2400, 11, 1);
    EXPECT_TRUE(said("arg Behavior = 0000000B is illegal! Ignoring...", 0));
    EXPECT_TRUE(bus().dev[2].addr_behaviors.empty());
}

// Clocks of master 1's transaction in which the target drove TRDY# or
// STOP# before it ever drove DEVSEL#; -1 when it never ended.
int answers_before_devsel(int cmd, uint32_t address)
{
    // A read finds the slave's untouched word, its own address.
    Pcit_test::command(1, address, cmd, {cmd == 6 ? address : 0x5Au});
    int early = 0;
    bool claimed = false;
    for (int n = 0; n < 200; ++n) {
        Pcit_test::clocks(1);
        const Pcit_pins& p = Pcit_test::bus().pins;
        if (p.FRAME == 1 && p.IRDY == 1)
            claimed = false;
        claimed = claimed || p.DEVSEL == 0;
        early += !claimed && (p.TRDY == 0 || p.STOP == 0);
        if (Pcit_PendingCount(0) == 0 && p.FRAME == 1 && p.IRDY == 1 &&
            Pcit_test::bus().dev[1].m.state == M_IDLE)
            return early;
    }
    return -1;
}

// A behaviour that ends a data phase waits for the target to have claimed
// the transaction: a read's DEVSEL# comes a clock late, and a stop before
// it reads as a target abort to the master.
TEST_F(Pcit_test, AddressBehavioursWaitForDevsel)
{
    plain_devices();
    struct Case {
        int cmd;
        int kind;
        int slip;
    };
    const Case cases[] = {
        {6, ABSB_DisconNoData, 0},   {6, ABSB_DisconNoData, 1}, {6, ABSB_DisconNoData, 2},
        {6, ABSB_DisconWithData, 1}, {6, ABSB_TargetAbort, 1},  {7, ABSB_DisconNoData, 1},
        {7, ABSB_TargetAbort, 1},
    };
    uint32_t address = 0x2500;
    for (const Case& c : cases) {
        if (c.slip > 0)
            Pcit_MAddSlaveBehavior(0, 2, 0, address, ABSB_TrdySlip, c.slip);
        Pcit_MAddSlaveBehaviorOnce(0, 2, 0, address, c.kind);
        EXPECT_EQ(answers_before_devsel(c.cmd, address), 0)
            << "command " << c.cmd << ", behaviour " << c.kind << ", slip " << c.slip;
        address += 0x10;
    }
    EXPECT_EQ(bus().pins.error_count, 0u) << all_text();
}

TEST_F(Pcit_test, TargetAbortWindow)
{
    plain_devices();
    Pcit_MSetTargetAbortWindow(0, 2, 0, 0x2800, 0, 0x3800);
    EXPECT_TRUE(said("The Specified range is outside of slave  = 00000002  Address range.  "
                     "Ignoring...",
                     0));
    EXPECT_EQ(bus().dev[2].cfg.ta_enable, 0);
    Pcit_MSetTargetAbortWindow(0, 2, 0, 0x2800, 0, 0x28FF);
    EXPECT_TRUE(said("Setting Target Abort region Bottom limit addr Low    {T#} = 00002800 { 00000002 }"));
    messages().clear();
    command(1, 0x2800, 7, {1});
    command(1, 0x2700, 7, {2});
    ASSERT_GT(run_to_end(), 0);
    EXPECT_TRUE(said("Access to Device target abort window  T# = 00000002 Aborting transaction..."));
    EXPECT_TRUE(said("Target Abort Address Lo {Hi} = 00002800"));
    EXPECT_EQ(slave_word(2, 0x2800), 0x2800u);
    EXPECT_EQ(slave_word(2, 0x2700), 2u);
}

TEST_F(Pcit_test, InterruptAcknowledge)
{
    plain_devices();
    command(1, 0x0, 0, {0x12345678});
    ASSERT_GT(run_to_end(), 0);
    EXPECT_FALSE(said("Target did not respond"));
    EXPECT_EQ(bus().pins.error_count, 0u);
    EXPECT_EQ(bus().dev[1].m.read_lo, 0x12345678u);
    // Filtered: device 0 ignores acknowledges at that address.
    Pcit_MSetIntAckFilter(0, 0, 0x40);
    command(1, 0x44, 0, {0});
    ASSERT_GT(run_to_end(), 0);
    EXPECT_TRUE(said("Target did not respond"));
}

TEST_F(Pcit_test, DumpConfig)
{
    Pcit_MDumpConfig(0, 2);
    EXPECT_TRUE(said("PCIT Bus 0 !!!!!!!!!!! CONFIGuration Information DEVICE# = 00000002 !!!!!!!!!\n"));
    EXPECT_TRUE(said("PCIT Bus 0 Bit64Device Master        : \"YES\"  \n"));
    EXPECT_TRUE(said("PCIT Bus 0 SlaveLoAddrTOR      : = 0000000F \n"));
    Pcit_MDumpConfig(0, 5);
    EXPECT_TRUE(said("arg DevId = 00000005 is illegal! Aborting...", 0));
    PcitI_DumpConfig(bus(), 0, 1);
    EXPECT_TRUE(said("PcitI_DumpConfig: Insufficient arguments Need DevId...", 0));
}

}  // namespace

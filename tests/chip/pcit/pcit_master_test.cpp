// Master 1 against slave 2 on a stand-alone bus: bursts, 64-bit transfers,
// retries and discards, semaphores, padding, aborts, parity, and every
// error that once ended the process, now a halt.
#include <gtest/gtest.h>

#include "pcit_fixture.h"

namespace {

using pcit_test::halts;
using pcit_test::messages;
using pcit_test::Pcit_test;

const std::vector<uint32_t> words = {0x11111111, 0x22222222, 0x33333333, 0x44444444};

std::vector<uint32_t> memory(int slave, uint32_t base, int n)
{
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i)
        out.push_back(Pcit_test::slave_word(slave, base + 4u * static_cast<uint32_t>(i)));
    return out;
}

TEST_F(Pcit_test, BurstWriteThenReadWithCompare)
{
    plain_devices();
    command(1, 0x2000, 7, words);
    command(1, 0x2000, 6, words);
    ASSERT_GT(run_to_end(), 0);
    EXPECT_EQ(memory(2, 0x2000, 5),
              (std::vector<uint32_t>{0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x2010}));
    EXPECT_EQ(count("PcitS_WriteSH: Current P#"), 4);
    EXPECT_EQ(errors(), 0) << all_text();
    EXPECT_EQ(bus().pins.error_count, 0u);
    EXPECT_FALSE(said("Parity Error"));
    EXPECT_EQ(slave_word(1, 0x2000), 0x2000u);  // the other slave untouched
    EXPECT_EQ(Pcit_PendingCount(0), 0);
}

// Read data differing from the command's words is reported, except in
// bytes the master did not enable.
TEST_F(Pcit_test, ReadCompare)
{
    plain_devices();
    Pcit_MSlaveWrite(0, 2, 6, 0, 0x2000, 0xAABBCCDD, 0);
    Pcit_MSlaveWrite(0, 2, 6, 0, 0x2004, 0x55667788, 0);
    Pcit_MCommand(0, 1, 0, 0x2000, 6, 0, 0, 2, 0);
    Pcit_MSetData(0, 1, 1, 0xAABBCC00);  // differs in byte 0, which is off
    Pcit_MSetByteEnables(0, 1, 1, 0x1);
    Pcit_MSetData(0, 1, 2, 0x55667799);  // differs in an enabled byte
    Pcit_MValidate(0, 1);
    testing::internal::CaptureStdout();
    ASSERT_GT(run_to_end(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(bus().pins.error_count, 1u);
    EXPECT_NE(out.find("%E- PCIT Read Data Mismatch for Master 1 Expected 0X55667799 But Found "
                       "0X55667788 At Address  0X0 0X2004 Byte_enable 60 Phase 2 \n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Phase 1"), std::string::npos);

    // With the compare off nothing is counted.
    Pcit_MDisableReadCompare(0);
    command(1, 0x2000, 6, {0, 0});
    ASSERT_GT(run_to_end(), 0);
    EXPECT_EQ(bus().pins.error_count, 1u);
}

// 64-bit master and slave: REQ64 answered by ACK64, two words a phase.
TEST_F(Pcit_test, SixtyFourBitTransfers)
{
    Pcit_MSetSlaveAddress(0, 2, 0, 0x2000, 0, 0x2FFF);
    command(1, 0x2000, 7, words);
    command(1, 0x2000, 6, words);
    ASSERT_GT(run_to_end(), 0);
    EXPECT_EQ(memory(2, 0x2000, 4), words);
    // Phases 1 and 3: the address moved by 8 and the phase by 2.
    EXPECT_TRUE(said("PcitS_WriteSH: Current P# {CBE} = 00000001 { 00000000 }"));
    EXPECT_TRUE(said("PcitS_WriteSH: Current P# {CBE} = 00000003 { 00000000 }"));
    EXPECT_EQ(count("PcitS_WriteSH"), 2);
    EXPECT_EQ(errors(), 0) << all_text();
    EXPECT_EQ(bus().pins.error_count, 0u);
    EXPECT_FALSE(said("Parity Error"));
}

// A memory command of a 64-bit master at an address with bit 2 set gets a
// leading filler phase, then a trailing one to make the count even.
TEST_F(Pcit_test, SixtyFourBitPadding)
{
    Pcit_MSetSlaveAddress(0, 2, 0, 0x2000, 0, 0x2FFF);
    Pcit_MCommand(0, 1, 0, 0x2004, 7, 0, 0, 2, 0);
    Pcit_MSetData(0, 1, 1, 0xAAAA0001);
    Pcit_MSetData(0, 1, 2, 0xAAAA0002);
    Pcit_MSetIrdyDelay(0, 1, 2, 1);
    Pcit_MValidate(0, 1);
    const Pcit_command& c = bus().dev[1].queue[1];
    EXPECT_EQ(c.burst, 4);
    EXPECT_EQ(c.addr_lo, 0x2000u);
    EXPECT_EQ(c.data[1], 0xDEADBEEFu);
    EXPECT_EQ(c.byte_enables[1], 15u);
    EXPECT_EQ(c.data[2], 0xAAAA0001u);
    EXPECT_EQ(c.data[3], 0xAAAA0002u);
    EXPECT_EQ(c.irdy_delay[3], 1);
    EXPECT_EQ(c.data[4], 0xDEADBEEFu);
    EXPECT_EQ(c.byte_enables[4], 15u);
    EXPECT_TRUE(said("PcitI_Validate: Quadword-UnAligned address! adding a NOP leading Data-Phase..."));
    EXPECT_TRUE(said("PcitI_Validate: Odd number of Data-Phases! adding a NOP trailing Data-Phase..."));
    ASSERT_GT(run_to_end(), 0);
    EXPECT_EQ(memory(2, 0x2000, 4), (std::vector<uint32_t>{0x2000, 0xAAAA0001, 0xAAAA0002, 0x200C}));

    // 140 phases leave no room for the leading phase: refused, nothing kept.
    messages().clear();
    Pcit_MCommand(0, 1, 0, 0x2004, 7, 0, 0, 140, 0);
    Pcit_MValidate(0, 1);
    EXPECT_TRUE(said("140 Data-Phases leave no room to pad! Ignoring Command...", 0));
    EXPECT_EQ(Pcit_PendingCount(0), 0);
    command(1, 0x2008, 7, {5, 6});  // the bus takes commands again
    EXPECT_EQ(Pcit_PendingCount(0), 1);
}

// Retried every time: the master retries up to its maximum, then discards
// the transaction and goes on with the next.
TEST_F(Pcit_test, RetryToDiscard)
{
    plain_devices();
    Pcit_MSetMaxRetry(0, 1, 2);
    Pcit_MSetSpecialBehavior(0, 2, 1, 2, 3);  // retry the next three transactions
    command(1, 0x2000, 7, {0xA1});
    command(1, 0x2004, 7, {0xA2});
    ASSERT_GT(run_to_end(), 0);
    EXPECT_EQ(count("Will later retry current-phase {#Retries} "), 2);
    EXPECT_TRUE(said("RETRY-LIMIT EXCEEDED by M# {Limit}  = 00000001 { 00000002 }", 0));
    EXPECT_TRUE(said("M# = 00000001 Discarding transaction...\n", 0));
    EXPECT_TRUE(said("    ... PCI Cycle Count", 0));
    EXPECT_EQ(slave_word(2, 0x2000), 0x2000u);  // never written
    EXPECT_EQ(slave_word(2, 0x2004), 0xA2u);    // the next command ran
    EXPECT_EQ(bus().discarded, 1);
    EXPECT_TRUE(halts().empty());
}

// A burst retried while FRAME# is still asserted makes the master wait
// before it tries again; once its turnaround clock is over it must float
// IRDY#, or it fights the next owner of the bus.
TEST_F(Pcit_test, MasterWaitingAfterARetryFloatsIrdy)
{
    plain_devices();
    Pcit_MSetSpecialBehavior(0, 2, 1, 2, 1);  // retry the next transaction
    command(1, 0x2000, 7, words);
    const Pcit_master& M = bus().dev[1].m;
    int waited = 0, driven = 0;
    for (int n = 0; n < 400 && Pcit_PendingCount(0) != 0; ++n) {
        const bool waiting = M.state == M_WAIT;
        clocks(1);
        if (waiting) {
            ++waited;
            driven += M.en_IRDY != 0;
        }
    }
    ASSERT_GT(waited, 0) << "the retry never made the master wait";
    EXPECT_EQ(driven, 0) << "clocks of the wait with IRDY# still driven";
    ASSERT_GT(run_to_end(), 0);
    EXPECT_EQ(memory(2, 0x2000, 4), words);
    EXPECT_EQ(errors(), 0);
}

TEST_F(Pcit_test, DiscardAsInformation)
{
    plain_devices();
    Pcit_MSetMaxRetry(0, 1, 0);
    Pcit_MSetMarkDiscAsErr(0, 0);
    Pcit_MSetSpecialBehavior(0, 2, 1, 2, 1);
    command(1, 0x2000, 7, {0xA1});
    ASSERT_GT(run_to_end(), 0);
    EXPECT_TRUE(said("RETRY-LIMIT EXCEEDED by M# {Limit}", 2));
    EXPECT_TRUE(said("    ... PCI-C#", 2));
    EXPECT_EQ(errors(), 0);
    EXPECT_EQ(bus().discarded, 1);
    Pcit_MSetMarkDiscAsErr(0, 2);
    EXPECT_TRUE(said("Pcit_MSetMarkDiscAsErr: Bad argument Flag = 00000002 !! Ignoring Command...", 0));
    EXPECT_EQ(bus().mark_discard_as_error, 0);
}

// A disconnect with data: the rest of the burst runs as a new transaction.
TEST_F(Pcit_test, DisconnectWithData)
{
    plain_devices();
    Pcit_MSetSpecialBehavior(0, 2, 2, 3, 1);
    command(1, 0x2000, 7, words);
    command(1, 0x2000, 6, words);
    ASSERT_GT(run_to_end(), 0);
    EXPECT_EQ(memory(2, 0x2000, 4), words);
    EXPECT_TRUE(said("Starting Retry for M#"));
    EXPECT_EQ(errors(), 0);
    EXPECT_EQ(bus().pins.error_count, 0u);
}

// Read IRDY wait states in later phases hold IRDY off until they run out,
// so no data passes the master by.
TEST_F(Pcit_test, ReadWaitStatesInLaterPhases)
{
    plain_devices();
    for (int i = 0; i < 4; ++i)
        Pcit_MSlaveWrite(0, 2, 6, 0, 0x2000 + 4u * static_cast<uint32_t>(i), words[i], 0);
    Pcit_MCommand(0, 1, 0, 0x2000, 6, 0, 0, 4, 0);
    for (int i = 1; i <= 4; ++i)
        Pcit_MSetData(0, 1, i, words[i - 1]);
    Pcit_MSetIrdyDelay(0, 1, 2, 3);
    Pcit_MSetIrdyDelay(0, 1, 4, 1);
    Pcit_MValidate(0, 1);
    testing::internal::CaptureStdout();
    ASSERT_GT(run_to_end(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(bus().pins.error_count, 0u) << out;
    EXPECT_EQ(bus().dev[1].m.read_lo, 0x44444444u);
}

// A read burst's final transfer is its last data phase: FRAME# is already
// up when it completes, whatever the IRDY waits before it. A master that
// drops FRAME# and IRDY# together after it leaves the target (and the
// bus) in a transaction that never ended.
TEST_F(Pcit_test, ReadBurstEndsWithALastDataPhase)
{
    const std::vector<std::vector<int>> cases = {
        {0, 0, 0, 0}, {0, 2, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 3}, {0, 0}};
    for (const std::vector<int>& delays : cases) {
        SCOPED_TRACE(testing::PrintToString(delays));
        SetUp();
        plain_devices();
        const int n = static_cast<int>(delays.size());
        for (int i = 0; i < n; ++i)
            Pcit_MSlaveWrite(0, 2, 6, 0, 0x2000 + 4u * static_cast<uint32_t>(i), words[i], 0);
        Pcit_MCommand(0, 1, 0, 0x2000, 6, 0, 0, n, 0);
        for (int i = 1; i <= n; ++i) {
            Pcit_MSetData(0, 1, i, words[i - 1]);
            Pcit_MSetIrdyDelay(0, 1, i, delays[i - 1]);
        }
        Pcit_MValidate(0, 1);
        std::vector<uint32_t> frame_at_transfer;
        for (int c = 0; c < 200 && frame_at_transfer.size() < static_cast<size_t>(n) + 1; ++c) {
            clocks(1);
            const Pcit_sample& s = bus().s;
            if (s.IRDY == 0 && s.TRDY == 0 && s.DEVSEL == 0)
                frame_at_transfer.push_back(s.FRAME);
            if (!frame_at_transfer.empty() && s.FRAME == 1 && s.IRDY == 1)
                break;
        }
        std::vector<uint32_t> want(static_cast<size_t>(n), 0);
        want.back() = 1;
        EXPECT_EQ(frame_at_transfer, want);
        EXPECT_EQ(bus().pins.error_count, 0u);
        EXPECT_EQ(bus().dev[1].m.read_lo, words[static_cast<size_t>(n) - 1]);
    }
}

TEST_F(Pcit_test, WriteWaitStates)
{
    plain_devices();
    Pcit_MCommand(0, 1, 0, 0x2000, 7, 0, 0, 4, 0);
    for (int i = 1; i <= 4; ++i) {
        Pcit_MSetData(0, 1, i, words[i - 1]);
        Pcit_MSetIrdyDelay(0, 1, i, i);
    }
    Pcit_MValidate(0, 1);
    ASSERT_GT(run_to_end(), 0);
    EXPECT_EQ(memory(2, 0x2000, 4), words);
}

// A semaphore read polls until it reads 0, then the queue moves on.
TEST_F(Pcit_test, Semaphore)
{
    plain_devices();
    Pcit_MSlaveWrite(0, 2, 6, 0, 0x2000, 5, 0);
    Pcit_MCommand(0, 1, 0, 0x2000, 16, 0, 0, 0, 0);
    Pcit_MValidate(0, 1);
    command(1, 0x2004, 7, {7});
    clocks(60);
    EXPECT_EQ(Pcit_PendingCount(0), 2);
    EXPECT_GT(count("Command \"MEMRD-6\""), 3);
    EXPECT_EQ(slave_word(2, 0x2004), 0x2004u);
    Pcit_MSlaveWrite(0, 2, 6, 0, 0x2000, 0, 0);
    ASSERT_GT(run_to_end(), 0);
    EXPECT_EQ(slave_word(2, 0x2004), 7u);
    EXPECT_EQ(bus().pins.error_count, 0u);  // semaphore reads are not compared
}

TEST_F(Pcit_test, FullQueue)
{
    plain_devices();
    for (int i = 1; i <= 149; ++i)
        command(1, 0x2000, 7, {static_cast<uint32_t>(i)});
    EXPECT_EQ(Pcit_PendingCount(0), 149);
    EXPECT_EQ(errors(), 0);
    Pcit_MCommand(0, 1, 0, 0x2000, 7, 0, 0, 1, 0);
    EXPECT_TRUE(said("CommandQ of master = 00000001 is full! Ignoring Command...", 0));
    EXPECT_EQ(Pcit_PendingCount(0), 149);
    EXPECT_EQ(bus().command_pending, 0);
    ASSERT_GT(run_to_end(20000), 0);
    EXPECT_EQ(slave_word(2, 0x2000), 149u);
}

// The last command of the queue runs with access mode 0 (it holds no bus).
TEST_F(Pcit_test, LastCommandRunsWithAccessModeZero)
{
    plain_devices();
    command(1, 0x2000, 7, {1}, 1);
    command(1, 0x2004, 7, {2}, 1);
    ASSERT_GT(run_to_end(), 0);
    EXPECT_EQ(bus().dev[1].queue[2].access, 0u);
    EXPECT_EQ(bus().dev[1].queue[1].access, 1u);
    EXPECT_EQ(memory(2, 0x2000, 2), (std::vector<uint32_t>{1, 2}));
}

TEST_F(Pcit_test, LockedWriteTakesAndReleasesTheLock)
{
    plain_devices();
    Pcit_MCommand(0, 1, 0, 0x2000, 7, 2, 0, 2, 0);
    Pcit_MSetData(0, 1, 1, 9);
    Pcit_MSetData(0, 1, 2, 10);
    Pcit_MValidate(0, 1);
    EXPECT_EQ(bus().dev[1].queue[1].access, 2u);
    bool held = false;
    for (int i = 0; i < 40 && !held; ++i) {
        clocks(1);
        held = bus().pins.LOCK == 0 && bus().dev[1].m.en_LOCK;
    }
    EXPECT_TRUE(held);
    ASSERT_GT(run_to_end(), 0);
    clocks(2);
    EXPECT_EQ(bus().pins.LOCK, 1u);
    EXPECT_EQ(bus().dev[1].m.own_lock, 0);
    EXPECT_EQ(memory(2, 0x2000, 2), (std::vector<uint32_t>{9, 10}));
}

// Nobody claims: after five clocks the master aborts.
TEST_F(Pcit_test, MasterAbort)
{
    plain_devices();
    command(1, 0x9000, 7, {1});
    ASSERT_GT(run_to_end(), 0);
    EXPECT_TRUE(said("Target did not respond within 5 Cycles; Address Lo {Hi} = 00009000 { 00000000 } "
                     "Aborting Transaction...",
                     0));
    messages().clear();
    Pcit_MCommand(0, 1, 0, 0x9000, 7, 0, 0, 1, 0);
    Pcit_MSetMasterAbortOk(0, 1);
    Pcit_MValidate(0, 1);
    ASSERT_GT(run_to_end(), 0);
    EXPECT_TRUE(said("Ignoring Master Abort...", 2));
    EXPECT_EQ(errors(), 0);
    // Data 0xDEADDEAD marks a master abort as expected too.
    Pcit_MCommand(0, 1, 0, 0x9000, 7, 0, 0, 1, 0);
    Pcit_MSetData(0, 1, 1, 0xDEADDEAD);
    Pcit_MValidate(0, 1);
    EXPECT_EQ(bus().dev[1].queue[bus().dev[1].m.last_index].master_abort_ok, 1);
    // A special cycle is taken by no target, and device 0 keeps its message.
    messages().clear();
    command(1, 0, 1, {0xC0FFEE});
    ASSERT_GT(run_to_end(), 0);
    EXPECT_EQ(errors(), 0);
    EXPECT_EQ(bus().dev[0].cfg.int_vector, 0xC0FFEEu);
}

TEST_F(Pcit_test, ExpectedMasterAbortThatDoesNotCome)
{
    plain_devices();
    Pcit_MCommand(0, 1, 0, 0x2000, 7, 0, 0, 1, 0);
    Pcit_MExpectMasterAbort(0, 1);
    Pcit_MValidate(0, 1);
    ASSERT_GT(run_to_end(), 0);
    EXPECT_TRUE(said("Target responded when master abort was expected; Address Lo {Hi} = 00002000 { "
                     "00000000 }  Continuing transaction...",
                     0));
    EXPECT_EQ(slave_word(2, 0x2000), 0xDEADBEEFu);
}

// Parity errors injected on either side are seen by the other.
TEST_F(Pcit_test, ParityInjection)
{
    plain_devices();
    command(1, 0x2000, 7, {1, 2, 3});
    Pcit_MMasterDataParityError(0, 1, 2);
    ASSERT_GT(run_to_end(), 0);
    EXPECT_EQ(count("Data-Parity Error in C#"), 1);
    EXPECT_TRUE(said("        ...CheckDataLo = 00000002"));

    messages().clear();
    Pcit_MCommand(0, 1, 0, 0x2000, 7, 0, 0, 1, 0);
    Pcit_MAdrsParityError(0, 1, 0);
    Pcit_MValidate(0, 1);
    ASSERT_GT(run_to_end(), 0);
    EXPECT_TRUE(said("System Error in C#"));  // device 0 checks every address

    messages().clear();
    Pcit_MSlaveDataParityError(0, 2, 2);
    EXPECT_EQ(bus().dev[2].cfg.behavior[0], (2u << 24) | 0x100u);
    command(1, 0x2000, 6, {1, 2, 3});
    ASSERT_GT(run_to_end(), 0);
    EXPECT_EQ(count("Data-Parity Error in C#"), 1);

    // Without parity on the master nothing is checked.
    messages().clear();
    Pcit_MUnSetMasterParity(0, 1);
    command(1, 0x2000, 6, {1, 2, 3});
    ASSERT_GT(run_to_end(), 0);
    EXPECT_FALSE(said("Parity Error"));
}

// Errors that once ended the process: the message, then a halt; the host
// goes on. Faults of the model also stop the bus.
TEST_F(Pcit_test, FormerFatalExitsHalt)
{
    struct Case {
        const char* what;
        void (*provoke)(Pcit_bus&);
        const char* message;
        int code;
        bool stops_bus;
    };
    const Case cases[] = {
        {"second command before validating the first",
         [](Pcit_bus&) {
             Pcit_MCommand(0, 1, 0, 0x2000, 7, 0, 0, 1, 0);
             Pcit_MCommand(0, 1, 0, 0x2004, 7, 0, 0, 1, 0);
         },
         "PcitI_Command: Previous Command not validated reference follows...", 1, false},
        {"master data parity error without arguments",
         [](Pcit_bus& b) { PcitI_MasterDataParityError(b, 0, nullptr); },
         "PcitI_MasterDataParityError: Insufficient arguments Exiting...", 2, false},
        {"slave data parity error without arguments",
         [](Pcit_bus& b) { PcitI_SlaveDataParityError(b, 0, nullptr); },
         "PcitI_SlaveDataParityError: Insufficient arguments Exiting...", 2, false},
        {"64-bit slave data parity error without arguments",
         [](Pcit_bus& b) { PcitI_SlaveData64ParityError(b, 0, nullptr); },
         "PcitI_SlaveData64ParityError: Insufficient arguments Exiting...", 2, false},
        {"negative IRDY delay in a write",
         [](Pcit_bus&) {
             Pcit_test::plain_devices();
             Pcit_MCommand(0, 1, 0, 0x2000, 7, 0, 0, 3, 0);
             Pcit_MSetIrdyDelay(0, 1, 2, -2);
             Pcit_MValidate(0, 1);
             Pcit_test::run_to_end(100);
         },
         "PcitM_DataSH: Bad IRDY-Delay in new data-phase during WRITE transaction", 2, true},
        {"negative IRDY delay in a read",
         [](Pcit_bus&) {
             Pcit_test::plain_devices();
             Pcit_MCommand(0, 1, 0, 0x2000, 6, 0, 0, 3, 0);
             Pcit_MSetIrdyDelay(0, 1, 2, -2);
             Pcit_MValidate(0, 1);
             Pcit_test::run_to_end(100);
         },
         "PcitM_ReadSH: Bad IRDY-Delay in new data-phase during READ transaction", 3, true},
        {"master in a bad state",
         [](Pcit_bus& b) {
             b.dev[1].m.state = 42;
             Pcit_test::clocks(2);
         },
         "PcitM_Main: Master in bad State = 0000002A Exiting...", 1, true},
        {"slave in a bad state",
         [](Pcit_bus& b) {
             b.dev[2].s.state = 9;
             // In a transaction (so the state stays), the high phase next.
             b.s.FRAME = 0;
             b.clk_high_done = 0;
             b.pins.CLK = 0;
             Pcit_MUpdate(0);
         },
         "Slave in bad State = 00000009 Exiting...", -1, true},
        {"a reserved command in the termination state",
         [](Pcit_bus& b) {
             Pcit_master& M = b.dev[1].m;
             Pcit_command& c = b.dev[1].queue[0];
             c = Pcit_command{};
             c.valid = 1;
             c.command = 4;
             c.burst = 2;
             M.state = M_TERMINATION;
             M.phase = 1;
             M.stop_seen = 1;
             b.bus_owner = 1;
             b.pins.FRAME = b.pins.DEVSEL = b.pins.TRDY = b.pins.IRDY = 0;
             b.pins.STOP = 0;
             b.pins.CLK = 1;  // the next step is a low phase that samples
             Pcit_test::clocks(1);
         },
         "PcitM_TerminationSH: Software Bug BAD cycle in TERMINATION state", 5, true},
        {"too many discarded transactions",
         [](Pcit_bus&) {
             Pcit_test::plain_devices();
             Pcit_MSetMaxRetry(0, 1, 0);
             Pcit_MSetDiscardLimit(0, 1);
             Pcit_MSetSpecialBehavior(0, 2, 1, 2, 50);
             for (int i = 0; i < 3; ++i)
                 Pcit_test::command(1, 0x2000, 7, {1});
             Pcit_test::run_to_end(200);
         },
         "PcitM_TerminationSH: process hung! discarded too many transactions", 7, true},
    };
    for (const Case& c : cases) {
        SetUp();
        c.provoke(bus());
        ASSERT_EQ(halts().size(), 1u) << c.what;
        EXPECT_EQ(halts()[0].code, c.code) << c.what;
        EXPECT_TRUE(said(c.message, 0)) << c.what << "\n" << all_text();
        EXPECT_EQ(Pcit_Stopped(0), c.stops_bus ? c.code : 0) << c.what;
        if (c.stops_bus) {
            // A stopped bus runs no more and drives nothing.
            const std::vector<uint8_t> before = pcit_image(bus());
            clocks(3);
            EXPECT_TRUE(pcit_image(bus()) == before) << c.what;
            EXPECT_EQ(halts().size(), 1u) << c.what;
            Pcit_host_pins h;
            Pcit_MDriveToRecord(h);
            for (uint32_t oe : h.oe)
                EXPECT_EQ(oe, 0u) << c.what;
        }
    }
    // The reference lines of the command that was not validated.
    SetUp();
    Pcit_MCommand(0, 1, 0, 0x2000, 7, 0, 0, 1, 0);
    Pcit_MCommand(0, 1, 0, 0x2004, 6, 0, 0, 1, 0);
    EXPECT_TRUE(said("    ... LoAddress = 00002000", 2));
    EXPECT_TRUE(said("    ... HiAddress = 00000000", 2));
    EXPECT_TRUE(said("    ... Command = 00000007", 2));
    EXPECT_TRUE(said("PcitI_Command: Bailing out Exiting...", 0));
    EXPECT_EQ(bus().dev[1].m.last_index, 1);  // the second was not queued
    // Initialising the bus again brings it back.
    Pcit_MInitBus(0);
    EXPECT_EQ(Pcit_Stopped(0), 0);
}

TEST_F(Pcit_test, CommandArgumentChecks)
{
    Pcit_bus& b = bus();
    const int64_t full[] = {1, 0, 0x2000, 7, 0, 1, 0};
    struct Case {
        int count;
        const char* message;
    };
    const Case cases[] = {
        {0, "PcitI_Command: Missing DeviceId arg Ignoring Command..."},
        {1, "PcitI_Command: Missing Address arg Ignoring Command..."},
        {3, "PcitI_Command: Missing PCI-Command arg Ignoring Command..."},
        {4, "PcitI_Command: Missing AccessMode arg Ignoring Command..."},
        {5, "PcitI_Command: Missing BurstCount arg Ignoring Command..."},
        {6, "PcitI_Command: Missing DelayTimer arg Ignoring Command..."},
    };
    for (const Case& c : cases) {
        messages().clear();
        PcitI_Command(b, c.count, full);
        EXPECT_TRUE(said(c.message, 0)) << c.count;
        EXPECT_EQ(b.dev[1].m.last_index, 0);
        EXPECT_EQ(b.command_pending, 0);
    }
    const int64_t locked[] = {1, 0, 0x2000, 7, 2};
    PcitI_Command(b, 5, locked);
    EXPECT_TRUE(said("PcitI_Command: Missing LockContinue arg", 0));
    const int64_t bad_device[] = {3, 0, 0x2000, 7, 0, 1, 0};
    PcitI_Command(b, 7, bad_device);
    EXPECT_TRUE(said("arg DeviceId = 00000003 is too big! Ignoring Command...", 0));
    for (int64_t burst : {0, 141, -5}) {
        const int64_t v[] = {1, 0, 0x2000, 7, 0, burst, 0};
        PcitI_Command(b, 7, v);
        EXPECT_TRUE(said("PcitI_Command: arg BurstCount", 0)) << burst;
        EXPECT_EQ(b.dev[1].m.last_index, 0);
    }
    // A semaphore with a value missing is still queued.
    messages().clear();
    const int64_t sem[] = {1, 0, 0x2000, 16};
    PcitI_Command(b, 4, sem);
    EXPECT_TRUE(said("PcitI_Command: Missing PCI-Command arg", 0));
    EXPECT_EQ(b.dev[1].m.last_index, 1);
    EXPECT_EQ(b.dev[1].queue[1].semaphore, 1);
    EXPECT_EQ(b.dev[1].queue[1].command, 6u);
    EXPECT_EQ(b.dev[1].queue[1].burst, 1);
}

// Per-phase setters: phase 0 sets all 141 entries and ends the list.
TEST_F(Pcit_test, PhaseSetters)
{
    Pcit_bus& b = bus();
    Pcit_MCommand(0, 1, 0, 0x2000, 7, 0, 0, 3, 0);
    const int64_t v[] = {1, 2, 0x22, 0, 0x77, 3, 0x33};
    PcitI_SetData(b, 7, v);
    const Pcit_command& c = b.dev[1].queue[1];
    for (int p = 0; p < PCIT_PHASES; ++p)
        EXPECT_EQ(c.data[p], p == 2 ? 0x77u : 0x77u) << p;
    const int64_t w[] = {1, 140, 5, 141, 6, 1, 7};
    PcitI_SetByteEnables(b, 7, w);
    EXPECT_EQ(c.byte_enables[140], 5u);
    EXPECT_EQ(c.byte_enables[1], 0u);  // after the bad index nothing more
    EXPECT_TRUE(said("arg index = 0000008D is too big! Aborting...", 0));
    Pcit_MSetIrdyDelay(0, 2, 1, 4);  // master 2 has no command
    EXPECT_TRUE(said("has no command queued! Ignoring...", 0));
    Pcit_MSetCmdDelay(0, 3, 1);
    EXPECT_TRUE(said("mastId:  = 00000003  is out of range! Aborting...", 0));
}

}  // namespace

namespace {

// The debug dumps: every conversion of their formats gets its value.
TEST_F(Pcit_test, DebugDumps)
{
    plain_devices();
    Pcit_MSetMasterDebugLevel(0, 2);
    Pcit_MSetSlaveDebugLevel(0, 2);
    EXPECT_TRUE(said("New iMasterDebugLevel = 00000002 ..."));
    Pcit_MSetSpecialBehavior(0, 2, 1, 2, 1);
    Pcit_MAddSlaveBehavior(0, 2, 0, 0x2004, ABSB_TrdySlip, 1);
    testing::internal::CaptureStdout();
    command(1, 0x2000, 7, {1, 2});
    run_to_end();
    Pcit_PrintBus(0, "Title");
    const std::string out = testing::internal::GetCapturedStdout();
    for (const char* text :
         {"\n   PCI BUS: 0       Before PCIT Update \n", "   Call#", "Between Master and Slave PCIT Updates",
          "   MASTER:  1  M_IDLE==>M_ADRS DPh ", "   ENABLES: ", "   COMMAND: VALID",
          "            CurTranIdx 1 NxtTranIdx 1 LastTran 1 WrIdx 1  \n", "   SLAVE:   2  MEMWR-7",
          "   SPL BEH: type ", "   SPLBEHQ: type 2 persist 1 phase 1 \n", "   ABSB Q : \n",
          "            Addr 0X 00000000-00002004 ABSB_TrdySlip-1 \n", "PCI BUS: 0       Title \n"})
        EXPECT_NE(out.find(text), std::string::npos) << text;
    for (const char* left : {"%s", "%d", "%X", "%x", "%0"})
        EXPECT_EQ(out.find(left), std::string::npos) << left;
    Pcit_MSetDebugLevel(0, 5);
    EXPECT_TRUE(said("New DebugLevel = 00000007 ..."));
    EXPECT_EQ(bus().debug_mask, 7);
}

}  // namespace

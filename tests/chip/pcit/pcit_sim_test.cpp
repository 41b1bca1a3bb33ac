// The transactor inside the simulator: the script built-ins, the
// load_pcit_data command, the coupling to the board's PCI pins through the
// PCI clock event, and a halt that stops a run and leaves chipsim going.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "chip/pcit/pcit.h"
#include "chip/pcit/pcit_bus.h"
#include "tests/chip/chip_model_fixture.h"

namespace {

using chip_test::Chip_model_test;
using chip_test::output;

// These tests drive the transactor from the simulator's side: script commands queue requests,
// cycles() advances the board, and results are read from signals, from printed output or directly
// from bus 0. Pcit_sim_test brings up one chip and then calls pcit_init(2), so each test starts
// with two masters, and requests wait until pcit.enable is set. Pcit_load_test adds a binary
// stream file, built by stream() and handed to load_pcit_data, and inspects the queues without
// running them. The environment here is registered during static initialisation, before any test
// runs.
testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

class Pcit_sim_test : public Chip_model_test {
protected:
    void SetUp() override
    {
        Chip_model_test::SetUp();
        // Start-up text is captured and dropped, and output() is emptied last, so a test's said()
        // checks see only what the test itself caused.
        testing::internal::CaptureStdout();
        init_one_chip();
        run("pcit_init(2);");
        testing::internal::GetCapturedStdout();
        output().clear();
    }
    // The value of a script expression, printed and read back.
    static uint32_t eval(const std::string& expr)
    {
        output().clear();
        run(("printf(\"<%x>\", " + expr + ");").c_str());
        const size_t at = output().find('<');
        return at == std::string::npos
                   ? 0xFFFFFFFFu
                   : static_cast<uint32_t>(std::stoul(output().substr(at + 1), nullptr, 16));
    }
    static const Pcit_bus& bus0() { return *pcit_bus(0); }
};

// The set-up of pcit_init: windows from 0x08000000, 32-bit devices, 300
// retries, one discard, IDSEL 30..11.
TEST_F(Pcit_sim_test, InitSetsUpBusZero)
{
    const Pcit_bus& b = bus0();
    EXPECT_EQ(b.dev[1].cfg.bor_lo, 0x08000000u);
    EXPECT_EQ(b.dev[1].cfg.tor_lo, 0x08000FFFu);
    EXPECT_EQ(b.dev[2].cfg.bor_lo, 0x08001000u);
    EXPECT_EQ(b.dev[2].cfg.tor_lo, 0x08003FFFu);
    for (int d = 1; d <= 2; ++d) {
        EXPECT_EQ(b.dev[d].cfg.bit64_master, 0);
        EXPECT_EQ(b.dev[d].cfg.bit64_slave, 0);
        EXPECT_EQ(b.dev[d].m.max_retry, 300);
    }
    EXPECT_EQ(b.discard_limit, 1);
    EXPECT_EQ(b.mark_discard_as_error, 1);
    EXPECT_EQ(b.dev[0].cfg.idsel_hi, 30);
    EXPECT_EQ(b.dev[0].cfg.idsel_lo, 11);
    // Repeating the call with the same number of masters succeeds; a different number returns 0
    // and prints the message checked below.
    EXPECT_EQ(eval("pcit_init(2)"), 1u);
    EXPECT_EQ(eval("pcit_init(1)"), 0u);
    EXPECT_TRUE(said("PCIT re-initialization attempted with different number of masters than "
                     "previously init'd; this won't work with PCIT.\n"));
}

TEST_F(Pcit_sim_test, SlaveReadWriteAndWindowBuiltins)
{
    EXPECT_EQ(eval("pcit_slave_write(2, 0, 0x08001010, 0x55AA)"), 0x55AAu);
    EXPECT_EQ(eval("pcit_slave_read(2, 0, 0x08001010)"), 0x55AAu);
    EXPECT_EQ(eval("pcit_slave_read(2, 1, 0x08001010)"), 0x08001010u);  // I/O space apart
    // A word never written reads as its own address, which shows that the write to slave 2 did not
    // reach slave 1.
    EXPECT_EQ(eval("pcit_slave_read(1, 0, 0x08001010)"), 0x08001010u);
    uint32_t w = 0;
    // The same word read through the C interface with command 6, a memory read, shows that script
    // and C calls share one memory.
    Pcit_MSlaveRead(0, 2, 6, 0, 0x08001010, &w);
    EXPECT_EQ(w, 0x55AAu);
    run("pcit_set_slave_addr(1, 0x1000, 0x100);");
    EXPECT_EQ(bus0().dev[1].cfg.bor_lo, 0x1000u);
    // The window's top is inclusive: 0x1000 + 0x100 - 1 = 0x10FF.
    EXPECT_EQ(bus0().dev[1].cfg.tor_lo, 0x10FFu);
    output().clear();
    run("pcit_slave_read(3, 0, 0);");
    EXPECT_TRUE(said("Slave number must be between 1 and 2: 3.\n"));
}

// pcit_add_req queues a command that runs over the board's PCI buses once
// the transactor is enabled.
TEST_F(Pcit_sim_test, RequestsRunOverTheBoardBuses)
{
    run("pcit_add_req(1, 7, 0x08001000, 0, 3, 0, 0xA0, 0xA1, 0xA2);");
    // This reads back what the request before it wrote, with the same three words as expected
    // data; a failed write would raise error_count.
    run("pcit_add_req(1, 6, 0x08001000, 0, 3, 0, 0xA0, 0xA1, 0xA2);");
    // Byte enables are active low, so 0xC enables bytes 0 and 1 only. The upper half keeps the
    // untouched word's address, giving 0x08005678.
    run("pcit_add_req(2, 3, 0x08000040, 0xC, 1, 0, 0x12345678);");
    EXPECT_EQ(Pcit_PendingCount(0), 3);
    cycles(20);
    EXPECT_EQ(Pcit_PendingCount(0), 3);  // not enabled: nothing runs
    EXPECT_EQ(sched->pcit_outstanding_master_ops, 0u);
    set("pcit.enable", 1);
    bool drove_ad = false;
    // Steps two cycles at a time until the transactor drives the AD lines, so that the outstanding
    // count is sampled while requests are still running. The bound keeps a dead bus from looping
    // forever.
    for (int i = 0; i < 200 && !drove_ad; ++i) {
        cycles(2);
        drove_ad = value("pcit.PCI__AD_OE") == 1;
    }
    EXPECT_TRUE(drove_ad);
    EXPECT_GT(sched->pcit_outstanding_master_ops, 0u);
    cycles(400);
    EXPECT_EQ(Pcit_PendingCount(0), 0);
    EXPECT_EQ(sched->pcit_outstanding_master_ops, 0u);
    EXPECT_EQ(value("pcit.PcitDone"), 1u);
    EXPECT_EQ(value("pcit.error_count"), 0u) << output();
    // The third word of the burst lies 8 bytes above its start and holds 0xA2.
    EXPECT_EQ(eval("pcit_slave_read(2, 0, 0x08001008)"), 0xA2u);
    // An I/O write with bytes 0 and 1 enabled, to slave 1.
    EXPECT_EQ(eval("pcit_slave_read(1, 1, 0x08000040)"), 0x08005678u);
    EXPECT_EQ(errors(), 0) << output();
    // The grant and reset lines are the transactor's while no chip is the
    // central function.
    EXPECT_EQ(value("pcit.PCI__GNT0_OE"), 1u);
    EXPECT_EQ(value("pcit.PCI__REQ0_OE"), 0u);
    set("PCI_CFN", 2);
    // The changed pin needs some cycles before the transactor's output enables follow it.
    cycles(4);
    EXPECT_EQ(value("pcit.PCI_CFN"), 2u);
    EXPECT_EQ(value("pcit.PCI__GNT0_OE"), 0u);
    EXPECT_EQ(value("pcit.PCI__REQ0_OE"), 1u);
    EXPECT_EQ(value("pcit.PCI__RST_OE"), 0u);
}

// A read that does not match counts on the board's error count and is
// reported through the simulator.
TEST_F(Pcit_sim_test, ReadMismatchReachesTheSimulator)
{
    run("pcit_slave_write(2, 0, 0x08001000, 5);");
    // The slave holds 5 and the request expects 6, which forces exactly one mismatch.
    run("pcit_add_req(1, 6, 0x08001000, 0, 1, 0, 6);");
    set("pcit.enable", 1);
    cycles(200);
    EXPECT_EQ(value("pcit.error_count"), 1u);
    EXPECT_TRUE(said("%E- PCIT Read Data Mismatch for Master 1 Expected 0X6 But Found 0X5")) << output();
    sched->pcit_read_mismatch_as_warning = 1;
    run("pcit_add_req(1, 6, 0x08001000, 0, 1, 0, 7);");
    // Cleared after queueing and before the run, so a WARNING found below comes from this read and
    // not from earlier text.
    output().clear();
    cycles(200);
    EXPECT_TRUE(said("WARNING")) << output();
    // Turning the report into a warning does not stop the mismatch from counting.
    EXPECT_EQ(value("pcit.error_count"), 2u);
    sched->pcit_read_mismatch_as_warning = 0;
}

// A hung master halts the run; chipsim goes on.
TEST_F(Pcit_sim_test, HungMasterHaltsTheRun)
{
    sched->error_handle_mode = 0;  // errors alone would not stop it
    // With no retries allowed, a command that the target answers with a retry is discarded.
    // pcit_init sets the discard limit to 1, so the three commands below are enough to pass it.
    Pcit_MSetMaxRetry(0, 1, 0);
    // A count of 100 keeps slave 2 asking for retries far longer than the test needs.
    Pcit_MSetSpecialBehavior(0, 2, 1, 2, 100);
    for (int i = 0; i < 3; ++i)
        run("pcit_add_req(1, 7, 0x08001000, 0, 1, 0, 1);");
    set("pcit.enable", 1);
    const uint64_t start = sched->time();
    cycles(2000);
    EXPECT_EQ(sched->halt, HALT_RUN_ERROR);
    // A cycle takes 6 time units, so less than 12000 elapsed means that the run ended before its
    // 2000 cycles were up.
    EXPECT_LT(sched->time() - start, 2000u * 6);
    EXPECT_TRUE(said("PCIT:  file=pcit/pcit_master2;  line=")) << output();
    EXPECT_TRUE(said("PcitM_TerminationSH: process hung! discarded too many transactions"));
    EXPECT_EQ(Pcit_Stopped(0), 7);
    // The simulator runs on; the transactor stays stopped.
    sched->halt = 0;
    // Both stop flags are cleared before stepping again; 10 full cycles then advance time by 60
    // units.
    sched->stop_request = 0;
    const uint64_t t = sched->time();
    cycles(10);
    EXPECT_EQ(sched->time() - t, 60u);
    // Two of the three commands are still queued, and the extra cycles did not move them: the
    // transactor stays stopped although the simulator runs.
    EXPECT_EQ(Pcit_PendingCount(0), 2);
    // A reset brings the bus back.
    run("sim_reset");
    EXPECT_EQ(Pcit_Stopped(0), 0);
    EXPECT_EQ(Pcit_PendingCount(0), 0);
}

// ---- load_pcit_data ----

struct Op {
    uint32_t code;
    // Counted in 32-bit words from the base of the operation's address space: 0x10 in memory
    // becomes 0x10000000 + 0x40.
    uint32_t word_address;
    uint32_t delay;
    // Arrives as the command's delay_timer, except for the first operation of a block, which gets
    // 150 instead.
    uint32_t last;
    std::vector<uint32_t> data;
    std::vector<uint8_t> irdy;
    // A set bit enables its byte, the reverse of the bus's active-low enables: mask 0x3 is queued
    // as 0xC.
    std::vector<uint8_t> masks;  // empty: no byte enables
};

// Writes the word lowest byte first, whatever the host's byte order.
void put(std::vector<uint8_t>& f, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        f.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

// Builds a file with one block: six header words (24 bytes), then the operations. Each has five
// words, its data, one IRDY delay byte per data word, and optionally one mask byte per word. The
// area is built first because the header holds its size.
std::vector<uint8_t> stream(uint32_t master, const std::vector<Op>& ops)
{
    std::vector<uint8_t> area;
    for (const Op& op : ops) {
        // The top bit of the code tells the loader that mask bytes follow the delays.
        put(area, op.code | (op.masks.empty() ? 0u : 0x80000000u));
        put(area, op.word_address);
        put(area, static_cast<uint32_t>(op.data.size()));
        put(area, op.delay);
        put(area, op.last);
        for (uint32_t d : op.data)
            put(area, d);
        const size_t start = area.size();
        area.insert(area.end(), op.irdy.begin(), op.irdy.end());
        area.insert(area.end(), op.masks.begin(), op.masks.end());
        const size_t e = op.data.size();
        // Both forms pad to a multiple of 4. One word without masks is 5 bytes, rounded to 8;
        // three words with masks are 18, and 18 % 4 adds 2 to make 20. Since 6 * e is even, the
        // remainder is 0 or 2, and adding it always lands on a multiple of 4.
        const size_t body = op.masks.empty() ? (5 * e + 3) / 4 * 4 : 6 * e + (6 * e) % 4;
        // start lies after the data, so the 4 * e data bytes are taken off the body size.
        area.resize(start + body - 4 * e, 0);
    }
    std::vector<uint8_t> f;
    put(f, 0);
    put(f, 1);
    put(f, master);
    put(f, 0);
    put(f, static_cast<uint32_t>(ops.size()));
    put(f, static_cast<uint32_t>(area.size()));
    f.insert(f.end(), area.begin(), area.end());
    return f;
}

class Pcit_load_test : public Pcit_sim_test {
protected:
    void SetUp() override
    {
        Pcit_sim_test::SetUp();
        // The process id keeps test processes running at the same time from sharing a file.
        name = testing::TempDir() + "pcit_load_" + std::to_string(getpid());
    }
    void TearDown() override
    {
        std::remove((name + ".bin").c_str());
        Pcit_sim_test::TearDown();
    }
    void load(const std::vector<uint8_t>& bytes)
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the command reads it.
        std::ofstream(name + ".bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        output().clear();
        run(("load_pcit_data " + name + ".dat").c_str());  // the extension is replaced
    }
    std::string name;
};

TEST_F(Pcit_load_test, QueuesTheChipConfigurationAndTheStream)
{
    load(stream(2, {{3, 0x10, 5, 99, {0xD0, 0xD1, 0xD2}, {0, 2, 1}, {0xF, 0x3, 0x8}},
                    {1, 0x20, 0, 44, {0x77}, {4}, {}},
                    {8, 0x30, 1, 45, {1, 2}, {0, 0}, {}}}));
    EXPECT_TRUE(said("PCIT configuring dram memory base address as:  10000000\n")) << output();
    EXPECT_TRUE(said("PCIT configuring I/O base address as:  03000000\n"));
    EXPECT_TRUE(said("PCIT configuring I2O mem base address as:  02000000\n"));
    EXPECT_TRUE(said("PCIT load:  master #2 loaded with 3 ops\n"));
    EXPECT_EQ(errors(), 0) << output();
    const Pcit_bus& b = bus0();
    // Master 1: the four configuration writes.
    ASSERT_EQ(b.dev[1].m.last_index, 4);
    // In queue order: the three base addresses announced in the messages above, then register 4
    // last.
    const uint32_t cfg_addr[] = {0x80000018, 0x80000014, 0x80000010, 0x80000004};
    const uint32_t cfg_data[] = {0x10000000, 0x03000000, 0x02000000, 0x17};
    for (int i = 0; i < 4; ++i) {
        // Queue entries count from 1, and so do the data, delay and byte-enable arrays inside a
        // command.
        const Pcit_command& c = b.dev[1].queue[i + 1];
        EXPECT_EQ(c.command, 11u);
        EXPECT_EQ(c.addr_lo, cfg_addr[i]);
        EXPECT_EQ(c.data[1], cfg_data[i]);
        EXPECT_EQ(c.burst, 1);
        EXPECT_EQ(c.valid, 1);
    }
    // Master 2: the stream.
    ASSERT_EQ(b.dev[2].m.last_index, 3);
    const Pcit_command& w = b.dev[2].queue[1];
    EXPECT_EQ(w.command, 7u);
    EXPECT_EQ(w.addr_lo, 0x10000000u + 4 * 0x10);
    EXPECT_EQ(w.burst, 3);
    EXPECT_EQ(w.delay_timer, 150);  // the block's first operation
    EXPECT_EQ(w.grant_delay, 5);
    EXPECT_EQ(w.data[2], 0xD1u);
    EXPECT_EQ(w.irdy_delay[2], 2);
    EXPECT_EQ(w.byte_enables[1], 0x0u);
    EXPECT_EQ(w.byte_enables[2], 0xCu);
    EXPECT_EQ(w.byte_enables[3], 0x7u);
    const Pcit_command& io = b.dev[2].queue[2];
    EXPECT_EQ(io.command, 3u);
    EXPECT_EQ(io.addr_lo, 0x03000000u + 4 * 0x20);
    EXPECT_EQ(io.delay_timer, 44);
    EXPECT_EQ(io.irdy_delay[1], 4);
    EXPECT_EQ(b.dev[2].queue[3].command, 15u);
    EXPECT_EQ(b.dev[2].queue[3].delay_timer, 45);
    // Only the stream's three operations count as outstanding, not the four configuration writes
    // on master 1.
    EXPECT_EQ(sched->pcit_outstanding_master_ops, 3u);
}

// Damaged streams: a clear error, and nothing is queued, not even the
// chip's configuration writes.
TEST_F(Pcit_load_test, DamagedStreams)
{
    std::vector<uint8_t> good = stream(1, {{2, 1, 0, 0, {5}, {0}, {}}, {2, 2, 0, 0, {6}, {0}, {}}});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<uint8_t> cut = good;
    // The header still promises a 56-byte area, but only 53 bytes are left.
    cut.resize(good.size() - 3);
    std::vector<uint8_t> big_area = good;
    // Byte 20 is the low byte of the sixth header word, the area size: 56 becomes 255.
    big_area[20] = 0xFF;
    std::vector<uint8_t> no_phases = stream(1, {{2, 1, 0, 0, {5}, {0}, {}}, {2, 2, 0, 0, {}, {}, {}}});
    std::vector<uint8_t> many_phases = good;
    // 24 header bytes, then 28 for the first operation (20 of fields, 4 of data, 1 delay, 3 of
    // padding), then 8 to reach the third field.
    many_phases[24 + 28 + 8] = 200;  // second operation's phase count
    std::vector<uint8_t> bad_master = good;
    bad_master[8] = 3;
    std::vector<uint8_t> bad_code = stream(1, {{9, 1, 0, 0, {5}, {0}, {}}, {2, 2, 0, 0, {6}, {0}, {}}});
    const Case cases[] = {
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 6), "the header is cut short"},
        {"area past the end", big_area, "an operation area runs past the end"},
        {"operation cut", cut, "an operation area runs past the end"},
        {"no data phases", no_phases, "an operation's data-phase count is not 1..140"},
        {"too many data phases", many_phases, "an operation's data-phase count is not 1..140"},
        {"master 3", bad_master, "a master number is not 1 or 2"},
        {"operation code 9", bad_code, "Unexpected pci command.\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        // Starts each case with empty queues, so that last_index 0 speaks for this load alone.
        Pcit_MInitBus(0);
        testing::internal::GetCapturedStdout();
        load(c.bytes);
        EXPECT_TRUE(said(c.message)) << c.what << "\n" << output();
        EXPECT_EQ(errors(), 1) << c.what;
        EXPECT_EQ(bus0().dev[1].m.last_index, 0) << c.what;
        EXPECT_TRUE(said("nothing was loaded")) << c.what;
        EXPECT_EQ(bus0().command_pending, 0) << c.what;
    }
    output().clear();
    run(("load_pcit_data " + name + "_missing").c_str());
    // The message repeats the name as it was typed, not the one with the replaced extension.
    EXPECT_TRUE(said("File, \"" + name + "_missing\", could not be opened.\n")) << output();
}

// A stream whose commands do not fit their masters' queues (149 commands
// in a bus's life, the chip's four configuration writes first on master 1)
// is refused whole: the transactor would have ignored what came past the
// end, and half the stream would have run.
TEST_F(Pcit_load_test, StreamsPastTheQueuesAreRefusedWhole)
{
    const Op one{2, 1, 0, 0, {5}, {0}, {}};
    struct Case {
        const char* what;
        uint32_t master;
        size_t ops;
        bool taken;
        int queued_before;  // commands master 2 has had since the bus began
    };
    // Master 1 has room for 149 - 4 = 145 stream operations. Master 2 carries no configuration
    // writes and takes 149, or 100 once 49 have been queued.
    const Case cases[] = {
        {"145 on master 1", 1, 145, true, 0},
        {"146 on master 1", 1, 146, false, 0},
        {"149 on master 2", 2, 149, true, 0},
        {"150 on master 2", 2, 150, false, 0},
        {"the rest of master 2's queue", 2, 100, true, 49},
        {"past the rest of master 2's queue", 2, 101, false, 49},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        // The limit covers a bus's whole life, so every case needs a newly initialised bus;
        // pcit_init then has to set it up again.
        Pcit_MInitBus(0);
        run("pcit_init(2);");
        testing::internal::GetCapturedStdout();
        for (int i = 0; i < c.queued_before; ++i) {
            Pcit_MCommand(0, 2, 0, 0x08001000, 7, 0, 0, 1, 0);
            Pcit_MValidate(0, 2);
        }
        load(stream(c.master, std::vector<Op>(c.ops, one)));
        EXPECT_EQ(errors(), c.taken ? 0 : 1) << c.what << "\n" << output();
        EXPECT_EQ(said("nothing was loaded"), !c.taken) << c.what;
        // The count spans both masters, and nothing runs because pcit.enable is not set. For the
        // fifth case that is 100 + 4 + 49 = 153; a refused stream leaves just the commands queued
        // earlier.
        EXPECT_EQ(Pcit_PendingCount(0), c.taken ? int(c.ops) + 4 + c.queued_before : c.queued_before)
            << c.what;
    }
}

}  // namespace

// The core's bus reaching the PCI unit: bursts into the unit's registers,
// writes into PCI memory space taken by the transactor's slave, and reads
// of PCI space answered by that slave.
#include <gtest/gtest.h>

#include <string>
#include <utility>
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

std::vector<uint32_t> pattern(uint32_t n, uint32_t seed)
{
    std::vector<uint32_t> w;
    for (uint32_t i = 0; i < n; ++i)
        w.push_back(seed * 0x01010101u + i * 0x11110000u + i);
    return w;
}

constexpr uint32_t PCI_MEM = 0x60000000;  // the core's window onto PCI memory space

class Pci_core_access_test : public Pci_test {
protected:
    // The unit as a bus master, the transactor's slave 1 answering
    // 0x1000-0x1FFF.
    void start_master()
    {
        boot();
        pci_access(1, false, 0x6);  // memory space and bus mastering
        Pcit_MSetSlaveAddress(0, 1, 0, 0x1000, 0, 0x1FFF);
    }
    static uint32_t slave_word(uint32_t addr)
    {
        uint32_t v = 0;
        Pcit_MSlaveRead(0, 1, 6, 0, addr, &v);
        return v;
    }
    // The chip's master transactions on the PCI bus: the address and
    // command of each address phase, the data of each completed data phase.
    struct Traffic {
        std::vector<std::pair<uint32_t, uint32_t>> addresses;
        std::vector<uint32_t> data;
    };
    void note(Traffic& t)
    {
        const Bus* p = board()->pci;
        if (p[PCI_FRAME].value == 0 && s().pcore__p__PSM_FRAMEOUT_PR && !frame_was_low_)
            t.addresses.emplace_back(p[PCI_AD].value, p[PCI_CBE].value);
        frame_was_low_ = p[PCI_FRAME].value == 0;
        if (p[PCI_IRDY].value == 0 && p[PCI_TRDY].value == 0)
            t.data.push_back(p[PCI_AD].value);
    }
    Traffic run_bus(int limit = 600)
    {
        Traffic t;
        for (int i = 0; i < limit; ++i) {
            cycles(2);  // one PCI clock
            note(t);
        }
        return t;
    }
    // A read of n words from the core's bus: the words as they come back,
    // and the PCI traffic meanwhile.
    std::vector<uint32_t> core_read(uint32_t addr, uint32_t n, Traffic* t = nullptr)
    {
        Request r = req(0, addr, 4, n);
        EXPECT_EQ(amba_add_req(chip_->ax, 1, r.data(), 0), 1);
        std::vector<uint32_t> got;
        Traffic local;
        for (int i = 0; i < 2000 && got.size() < n; ++i) {
            for (int k = 0; k < 2; ++k) {
                cycles(1);
                uint32_t w = 0;
                if (amba_get_read_data(chip_->ax, &w))
                    got.push_back(w);
            }
            note(t ? *t : local);
        }
        wait_idle();
        return got;
    }
    bool frame_was_low_ = false;
};

// A burst written to the unit's registers leaves each register as the same
// words written one at a time do.
TEST_F(Pci_core_access_test, BurstToRegistersEqualsSingleWrites)
{
    for (uint32_t n : {2u, 4u, 8u}) {
        SCOPED_TRACE(n);
        const std::vector<uint32_t> words = pattern(n, 0x5A);
        boot();
        for (uint32_t i = 0; i < n; ++i)
            amba_write(CSR + 0x50 + 4 * i, {words[i]});
        std::vector<uint32_t> single;
        for (uint32_t i = 0; i < n; ++i)
            single.push_back(amba_read(CSR + 0x50 + 4 * i));
        TearDown();
        SetUp();
        boot();
        amba_write(CSR + 0x50, words);
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_EQ(amba_read(CSR + 0x50 + 4 * i), single[i]) << "word " << i;
        EXPECT_EQ(core_read(CSR + 0x50, n), single);  // and read back as a burst
        EXPECT_EQ(s().pcore__cfg__CR_MAILBOX_0_R, words[0]);
        EXPECT_EQ(s().pcore__cfg__CR_MAILBOX_1_R, words[1]);
        if (n >= 4) {
            EXPECT_EQ(s().pcore__cfg__CR_MAILBOX_3_R, words[3]);
        }
        EXPECT_EQ(errors(), 0) << output();
        TearDown();
        SetUp();
    }
}

// A core write into PCI memory space of one to eight words runs on the bus
// as the chip's own burst: the transactor's slave takes each word in order
// with its own data, and its slave-data compare finds every word.
TEST_F(Pci_core_access_test, WritesToPciMemoryReachTheTransactorsSlave)
{
    for (uint32_t n : {1u, 2u, 4u, 8u}) {
        SCOPED_TRACE(n);
        start_master();
        const std::vector<uint32_t> words = pattern(n, 0xC0 + n);
        Request r = req(1, PCI_MEM + 0x1000, 4, n, 0, words);
        ASSERT_EQ(amba_add_req(chip_->ax, 1, r.data(), 0), 1);
        const Traffic t = run_bus();
        ASSERT_EQ(t.addresses.size(), 1u);  // merged into one burst
        EXPECT_EQ(t.addresses[0], std::make_pair(0x1000u, 7u));
        EXPECT_EQ(t.data, words);
        bus_settle();
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(slave_word(0x1000 + 4 * i), words[i]) << "word " << i;
            Pcit_MCompareSlaveData(0, 1, 7, 0, 0x1000 + 4 * i, words[i], 0);
        }
        Pcit_MCheckSlaveDataCompared(0, 1, 7);  // every word written was compared
        cycles(4);
        EXPECT_EQ(value("pcit.error_count"), 0u) << output();
        const uint32_t past = 0x1000 + 4 * n;
        EXPECT_EQ(slave_word(past), past);  // the slave's default stays past the burst
        EXPECT_EQ(errors(), 0) << output();
        TearDown();
        SetUp();
    }
}

// The same from the console's script language: the request the user
// queues with amba_add_req lands in the transactor's slave, word by word.
TEST_F(Pci_core_access_test, ScriptedAmbaWriteIsComparedByTheSlave)
{
    start_master();
    run("int r; r = amba_add_req(\"\", 1, 0x60001040, 4, 2, 0, 0x0BADCAFE, 0x600DF00D);");
    EXPECT_EQ(value("r"), 1u) << output();
    run_bus(200);
    bus_settle();
    Pcit_MCompareSlaveData(0, 1, 7, 0, 0x1040, 0x0BADCAFE, 0);
    Pcit_MCompareSlaveData(0, 1, 7, 0, 0x1044, 0x600DF00D, 0);
    Pcit_MCheckSlaveDataCompared(0, 1, 7);
    EXPECT_EQ(errors(), 0) << output();
}

// A compare against the wrong data is reported by the transactor: the
// check above sees the written words, not the slave's default.
TEST_F(Pci_core_access_test, SlaveCompareReportsAMismatch)
{
    start_master();
    amba_write(PCI_MEM + 0x1000, {0x12345678});
    run_bus(200);
    bus_settle();
    EXPECT_EQ(errors(), 0) << output();
    Pcit_MCompareSlaveData(0, 1, 7, 0, 0x1000, 0x12345679, 0);
    EXPECT_NE(output().find("PCIT Slave Data Compare Mismatch"), std::string::npos) << output();
    EXPECT_NE(output().find("Actual   Data  was ...   = 12345678"), std::string::npos) << output();
    EXPECT_GT(errors(), 0);
}

// A core read of PCI memory space goes out through the outbound queue as
// the chip's master read; the transactor's slave answers and the words come
// back to the core in order.
TEST_F(Pci_core_access_test, ReadsOfPciMemoryReturnTheSlavesWords)
{
    for (uint32_t n : {1u, 2u, 4u, 8u}) {
        SCOPED_TRACE(n);
        start_master();
        const std::vector<uint32_t> words = pattern(8, 0x30 + n);
        for (uint32_t i = 0; i < 8; ++i)
            Pcit_MSlaveWrite(0, 1, 7, 0, 0x1800 + 4 * i, words[i], 0);
        Traffic t;
        const std::vector<uint32_t> got = core_read(PCI_MEM + 0x1800, n, &t);
        EXPECT_EQ(got, std::vector<uint32_t>(words.begin(), words.begin() + n));
        // One single-word memory read per word, each word fetched once.
        const Traffic after = run_bus(100);
        EXPECT_TRUE(after.addresses.empty());
        ASSERT_EQ(t.addresses.size(), n);
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_EQ(t.addresses[i], std::make_pair(0x1800 + 4 * i, 6u)) << "read " << i;
        EXPECT_EQ(s().pci_asb__p_asb_ctrl__reads_pending, 0u);
        bus_settle();
        EXPECT_EQ(value("pcit.error_count"), 0u) << output();
        EXPECT_EQ(errors(), 0) << output();
        TearDown();
        SetUp();
    }
}

// The core's I/O and configuration windows: each access goes out as one
// transaction with the region's command and PCI address. A read returns
// what the answering slave holds there; a write lands in the slave's
// space of that kind and its data compare finds it. Slave 1 answers I/O in
// its window, device 0 every configuration cycle (type 0 by the one IDSEL
// line of the device number, type 1 once enabled, for a bus other than 0).
TEST_F(Pci_core_access_test, IoAndConfigurationAccessesReachTheTransactor)
{
    const struct {
        const char* what;
        uint32_t core, pci, slave, read_cmd, write_cmd;
    } cases[] = {
        {"I/O", 0x54001200, 0x1200, 1, 2, 3},
        {"type 0 configuration, device 3", 0x53C00000 | 3u << 11 | 0x10, 1u << 14 | 0x10, 0, 10, 11},
        {"type 0 configuration, raw address", 0x53000000 | 1u << 16 | 0x24, 1u << 16 | 0x24, 0, 10, 11},
        {"type 1 configuration, bus 2", 0x52000000 | 2u << 16 | 5u << 11 | 0x08, 2u << 16 | 5u << 11 | 0x09,
         0, 10, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start_master();
        Pcit_MEnableType1Config(0);
        const uint32_t preset = 0xC0F60000u | (c.pci & 0xFFFF);
        Pcit_MSlaveWrite(0, c.slave, c.write_cmd, 0, c.pci, preset, 0);
        Traffic t;
        EXPECT_EQ(core_read(c.core, 1, &t), std::vector<uint32_t>{preset}) << output();
        ASSERT_EQ(t.addresses.size(), 1u);
        EXPECT_EQ(t.addresses[0], std::make_pair(c.pci, c.read_cmd));

        const uint32_t word = 0x5EED0000u | (c.pci & 0xFFFF);
        Request r = req(1, c.core, 4, 1, 0, {word});
        ASSERT_EQ(amba_add_req(chip_->ax, 1, r.data(), 0), 1);
        t = run_bus(300);
        ASSERT_EQ(t.addresses.size(), 1u);
        EXPECT_EQ(t.addresses[0], std::make_pair(c.pci, c.write_cmd));
        EXPECT_EQ(t.data, std::vector<uint32_t>{word});
        bus_settle();
        uint32_t v = 0;
        Pcit_MSlaveRead(0, c.slave, c.read_cmd, 0, c.pci, &v);
        EXPECT_EQ(v, word);
        Pcit_MCompareSlaveData(0, c.slave, c.write_cmd, 0, c.pci, word, 0);
        Pcit_MCheckSlaveDataCompared(0, c.slave, c.write_cmd);
        cycles(4);
        EXPECT_EQ(value("pcit.error_count"), 0u) << output();
        EXPECT_EQ(errors(), 0) << output();
        TearDown();
        SetUp();
    }
}

// An I/O byte write names its byte in the address's low bits: the slave
// takes that lane only and keeps the rest of its word.
TEST_F(Pci_core_access_test, IoByteWriteAddressesItsByte)
{
    start_master();
    Request r = req(1, 0x54001341, 1, 1, 0, {0xABABABAB});
    ASSERT_EQ(amba_add_req(chip_->ax, 1, r.data(), 0), 1);
    const Traffic t = run_bus(300);
    ASSERT_EQ(t.addresses.size(), 1u);
    EXPECT_EQ(t.addresses[0], std::make_pair(0x1341u, 3u));
    bus_settle();
    uint32_t v = 0;
    Pcit_MSlaveRead(0, 1, 2, 0, 0x1340, &v);
    EXPECT_EQ(v, 0x0000AB40u);  // an unwritten word reads as its address
    EXPECT_EQ(value("pcit.error_count"), 0u) << output();
    EXPECT_EQ(errors(), 0) << output();
}

// A slave that stops the chip's transaction once: a disconnect without data
// is a retry, so the read or write runs again and completes; a disconnect
// with data completes the word it took.
TEST_F(Pci_core_access_test, StoppedTransactionsAreRunAgain)
{
    const struct {
        const char* what;
        int kind;  // the slave's behaviour for the first address phase
    } cases[] = {{"disconnect without data", 2}, {"disconnect with data", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start_master();
        Pcit_MSlaveWrite(0, 1, 7, 0, 0x1200, 0xFACE0001u, 0);
        Pcit_MAddSlaveBehaviorOnce(0, 1, 0, 0x1200, c.kind);
        EXPECT_EQ(core_read(PCI_MEM + 0x1200, 1), std::vector<uint32_t>{0xFACE0001u}) << output();
        Pcit_MAddSlaveBehaviorOnce(0, 1, 0, 0x1240, c.kind);
        amba_write(PCI_MEM + 0x1240, {0x0DDBA11u});
        run_bus(300);
        bus_settle();
        EXPECT_EQ(slave_word(0x1240), 0x0DDBA11u);
        EXPECT_EQ(errors(), 0) << output();
        TearDown();
        SetUp();
    }
}

// A read the slave target-aborts ends with all ones for the core, and the
// words after it are the slave's own, each in its place: the slave takes
// TRDY# away as it aborts, so the chip takes no data from the abort cycle.
TEST_F(Pci_core_access_test, TargetAbortedReadGivesAllOnesInItsPlace)
{
    start_master();
    for (uint32_t i = 0; i < 4; ++i)
        Pcit_MSlaveWrite(0, 1, 7, 0, 0x1200 + 4 * i, 0xFACE0000u + i, 0);
    Pcit_MAddSlaveBehaviorOnce(0, 1, 0, 0x1200, 1);
    Traffic t;
    const std::vector<uint32_t> want{0xFFFFFFFFu, 0xFACE0001u, 0xFACE0002u, 0xFACE0003u};
    EXPECT_EQ(core_read(PCI_MEM + 0x1200, 4, &t), want) << output();
    EXPECT_EQ(t.addresses.size(), 4u);
    EXPECT_EQ(s().pci_asb__p_asb_ctrl__reads_pending, 0u);
}

}  // namespace

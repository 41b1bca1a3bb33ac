// The PCI unit's DMA side: descriptor chains between SDRAM and the PCI
// side, the channel registers, the burst arithmetic, the SDRAM port
// through the SDRAM controller's PCI side, and microengine DMA requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "chip/amba/amba_xactor.h"
#include "chip/chip.h"
#include "chip/pci/pci_core.h"
#include "chip/pci/pci_eval.h"
#include "chip/pci/pci_model.h"
#include "kernel/state/state.h"
#include "pci_fixture.h"
#include "tests/chip/amba_request.h"
#include "tests/chip/assemble_words.h"
#include "tests/chip/chip_model_fixture.h"

namespace {

using chip_test::Chip_model_test;
using chip_test::output;
using chip_test::req;
using chip_test::Request;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

using pci_test::CSR;

class Dma : public pci_test::Pci_test {
protected:
    // Booted as the bus's central function; software lets the engines and
    // SDRAM go.
    void boot()
    {
        Pci_test::boot(3);
        amba_write(CSR + 0x7C, 0);
        cycles(20);
    }
    using Pci_test::amba_write;
    void amba_write(uint32_t addr, uint32_t data) { Pci_test::amba_write(addr, {data}); }
    uint32_t sdram_get(uint32_t byte_addr)
    {
        int st = 0;
        Data d = chip_->sdram_mem->read(static_cast<int>(byte_addr >> 3), &st, 1);
        return d.raw_words()[(byte_addr >> 2) & 1];
    }
    // The board's transactor on the bus, its master 1's slave taking the
    // unit's DMA writes at PCI 0x80000000-0x80000FFF; the unit masters.
    void pci_target()
    {
        testing::internal::CaptureStdout();
        run("pcit_init(2);");
        testing::internal::GetCapturedStdout();
        set("pcit.enable", 1);
        amba_write(CSR + 0x13C, 1);  // initialisation complete
        Pcit_MCommand(0, 1, 0, 0x80000000u | (1 << 2), 11, 0, 0, 1, 0);
        Pcit_MSetData(0, 1, 1, 0x6);  // memory space and bus mastering
        Pcit_MValidate(0, 1);
        for (int i = 0; i < 400 && Pcit_PendingCount(0); ++i)
            cycles(2);
        cycles(20);
        ASSERT_EQ(Pcit_PendingCount(0), 0);
        Pcit_MSetSlaveAddress(0, 1, 0, 0x80000000, 0, 0x80000FFF);
    }
    void bus_quiet()
    {
        for (int i = 0; i < 400 && !(board()->pci[PCI_FRAME].value == 1 && board()->pci[PCI_IRDY].value == 1);
             ++i)
            cycles(2);
        cycles(4);
    }
    uint8_t slave_byte(uint32_t addr)
    {
        uint32_t v = 0;
        Pcit_MSlaveRead(0, 1, 6, 0, addr & ~3u, &v);
        return static_cast<uint8_t>(v >> (8 * (addr & 3)));
    }
    void descriptor(uint32_t at, uint32_t count_word, uint32_t pci, uint32_t dram, uint32_t next)
    {
        sdram_put(at, count_word);
        sdram_put(at + 4, pci);
        sdram_put(at + 8, dram);
        sdram_put(at + 12, next);
    }

    // The PCI target memory the outbound entries write, by byte address.
    std::map<uint32_t, uint8_t> pci_mem;
    uint32_t burst_addr = 0, burst_left = 0, entries = 0, bursts = 0;
    bool prev_trans = false;

    // Follows the outbound entries one clock after each strobe: an address
    // entry (command 5) opens a burst of DMA_O_BL data entries whose
    // active-low byte enables say which bytes go to PCI.
    void watch_outbound();
    void run_channel_a(int limit);
};

void Dma::watch_outbound()
{
    if (prev_trans) {
        const uint32_t ad = s().DMA_O_AD, cbe = s().DMA_O_CMDBE & 0xf;
        if (cbe == 5 && burst_left == 0) {
            burst_addr = ad;
            burst_left = s().DMA_O_BL;
            ++bursts;
        } else if (burst_left) {
            for (int b = 0; b < 4; ++b)
                if (!((cbe >> b) & 1))
                    pci_mem[burst_addr + b] = static_cast<uint8_t>(ad >> (8 * b));
            burst_addr += 4;
            ++entries;
            --burst_left;
        }
    }
    prev_trans = s().DMA_OBQ_TRANS_E1R & 1;
}

void Dma::run_channel_a(int limit)
{
    for (int i = 0; i < limit && !s().dma__dmac0__DC_CHAN_DONE_R; ++i) {
        cycles(1);
        watch_outbound();
    }
}

// One SDRAM-to-PCI copy: where the bytes come from and go, how many, and
// the channel's SDRAM-to-PCI burst limit.
struct Copy_case {
    uint32_t dram, pci, count, rsize;
};

class Dma_chain : public Dma, public testing::WithParamInterface<Copy_case> {};

uint8_t pattern(uint32_t byte_addr)
{
    return static_cast<uint8_t>(byte_addr * 7 + (byte_addr >> 8) + 1);
}

TEST_P(Dma_chain, SdramToPciChainMovesTheBytesOfEveryAlignment)
{
    const Copy_case k = GetParam();
    boot();
    pci_target();
    for (uint32_t a = 0x4000; a < 0x6000; a += 4) {
        uint32_t v = 0;
        for (int b = 0; b < 4; ++b)
            v |= static_cast<uint32_t>(pattern(a + b)) << (8 * b);
        sdram_put(a, v);
    }
    // Two descriptors: the case, then eight bytes elsewhere ending the chain.
    descriptor(0x100, (1u << 30) | k.count, k.pci, k.dram, 0x200);
    descriptor(0x200, (1u << 31) | (1u << 30) | 8, k.pci + 0x800, 0x5800, 0);
    amba_write(CSR + 0x8C, 0x100);
    amba_write(CSR + 0x90, 0x1 | (1u << 2) | (1u << 3) | (1u << 7) | (k.rsize << 16));
    run_channel_a(20000);
    ASSERT_EQ(s().dma__dmac0__DC_CHAN_DONE_R, 1u) << "state " << s().dma__dmac0__DC_STATE_R;
    EXPECT_EQ(s().dma__DC0_CHAN_ERR_R, 0u);
    for (uint32_t i = 0; i < k.count; ++i) {
        auto it = pci_mem.find(k.pci + i);
        ASSERT_NE(it, pci_mem.end()) << "byte " << i << " not written";
        EXPECT_EQ(it->second, pattern(k.dram + i)) << "byte " << i;
    }
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(pci_mem[k.pci + 0x800 + i], pattern(0x5800 + i)) << "second descriptor, byte " << i;
    // The bytes went out on the bus into the transactor's slave.
    bus_quiet();
    for (uint32_t i = 0; i < k.count; ++i)
        EXPECT_EQ(slave_byte(k.pci + i), pattern(k.dram + i)) << "on the bus, byte " << i;
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(slave_byte(k.pci + 0x800 + i), pattern(0x5800 + i))
            << "on the bus, second descriptor, byte " << i;
    EXPECT_EQ(value("pcit.error_count"), 0u) << output();
    // Nothing outside the two ranges.
    EXPECT_EQ(pci_mem.size(), static_cast<size_t>(k.count + 8));
    // The channel's registers after the chain: counts spent, addresses
    // advanced by the last descriptor's bytes, both flags set.
    EXPECT_EQ(amba_read(CSR + 0x80), 0xC0000000u);
    EXPECT_EQ(amba_read(CSR + 0x84), k.pci + 0x808);
    EXPECT_EQ(amba_read(CSR + 0x88), 0x5808u);
    EXPECT_EQ(amba_read(CSR + 0x90) & 0x85, 0x84u);
}

// SDRAM offset d against PCI offset p, short and long counts, every burst
// limit; a PCI offset near the end of a burst block; reads that cross a
// 512-byte SDRAM page.
INSTANTIATE_TEST_SUITE_P(
    Alignments, Dma_chain,
    testing::Values(Copy_case{0x4000, 0x80000000, 16, 4}, Copy_case{0x4001, 0x80000000, 23, 4},
                    Copy_case{0x4000, 0x80000002, 3, 4}, Copy_case{0x4003, 0x80000001, 61, 2},
                    Copy_case{0x4002, 0x80000003, 130, 3}, Copy_case{0x4000, 0x8000003C, 20, 4},
                    Copy_case{0x4001, 0x80000002, 37, 0}, Copy_case{0x4002, 0x80000000, 45, 1},
                    Copy_case{0x41F0, 0x80000100, 64, 4}, Copy_case{0x41F5, 0x80000200, 99, 4},
                    Copy_case{0x4000, 0x80000000, 1, 4}, Copy_case{0x4003, 0x80000000, 1, 4}));

// The burst arithmetic on its own inputs: lengths, first-phase enables and
// rotations for the cases the alignment rules name.
TEST_F(Dma, BurstSizingAndFirstPhaseEnables)
{
    struct Row {
        uint32_t nwr, rsize, wsize, lpci, ldram, lcnt, uzero;
        uint32_t tpci, tbyte, add, d1_be, skpi_d2p, swiz_d2p;
    } rows[] = {
        // PCI offset 0x3C in a 16-longword block: one longword.
        {1, 4, 1, 0x3C, 0, 0x40, 0, 0, 0, 1, 0xF, 0, 0},
        // Count 3 at PCI offset 2: bytes 2 and 3 of one longword.
        {1, 4, 1, 0x02, 0, 3, 1, 15, 0, 1, 0xC, 0, 2},
        // Count 0 fits the burst: one longword is asked for.
        {1, 4, 1, 0x00, 0, 0, 1, 15, 0, 1, 0xF, 0, 0},
        // SDRAM offset 1, PCI 0: rotation 3, the first SDRAM longword held;
        // nine bytes go as two longwords now and one byte later.
        {1, 4, 1, 0x00, 1, 9, 1, 15, 2, 0, 0xF, 1, 3},
        // PCI-to-SDRAM limits: 8 and 16 longwords.
        {0, 0, 0, 0x00, 0, 0x40, 0, 7, 7, 1, 0xF, 0, 0},
        {0, 0, 1, 0x10, 0, 0x40, 0, 11, 11, 1, 0xF, 0, 0},
        // One-longword bursts, SDRAM offset 2 after PCI offset 1.
        {1, 0, 1, 0x05, 2, 0x40, 0, 0, 0, 1, 0xE, 1, 3},
    };
    boot();
    for (const Row& r : rows) {
        Pci_sigs& S = s();
        S.dma__DMI_DRAM_NWR = r.nwr;
        S.dma__DMI_PCI_MAX_RSIZE = r.rsize;
        S.dma__DMI_PCI_MAX_WSIZE = r.wsize;
        S.dma__LPCI_ADDR_OUT = r.lpci;
        S.dma__LDRAM_ADDR_OUT = r.ldram;
        S.dma__LBYTE_CNT_OUT = r.lcnt;
        S.dma__UBYTE_CNT_ZERO = r.uzero;
        Pci_ctx c{*chip_->pci.core, S, S, Pci_inputs{}};
        pci_dma_align_comb(c);
        const std::string row = "row lpci " + std::to_string(r.lpci) + " cnt " + std::to_string(r.lcnt);
        EXPECT_EQ(S.dma__DI_OBL_TPCI, r.tpci) << row;
        EXPECT_EQ(S.dma__DI_OBL_TBYTE, r.tbyte) << row;
        EXPECT_EQ(S.dma__DI_OBL_TBYTE_ADD, r.add) << row;
        EXPECT_EQ(S.dma__DMI_D1_BE_E1, r.d1_be) << row;
        const uint32_t dmp = S.dma__DI_D_MINUS_P;
        EXPECT_EQ(!((dmp >> 2) & 1) && (dmp & 3) != 0 ? 1u : 0u, r.skpi_d2p) << row;
        EXPECT_EQ(S.dma__DI_P_MINUS_D & 3, r.swiz_d2p) << row;
    }
}

// A channel that fetches one descriptor of zero bytes with chain end: the
// four longwords come from SDRAM through the controller's PCI side into
// the registers, and the channel finishes at once.
TEST_F(Dma, DescriptorWordsLoadTheRegisters)
{
    boot();
    descriptor(0x180, (1u << 31) | (1u << 30) | (5u << 24), 0x12345678, 0x80000ABC, 0x2A0);
    amba_write(CSR + 0x8C, 0x180);
    EXPECT_EQ(amba_read(CSR + 0x8C), 0x180u);
    amba_write(CSR + 0x90, 0x1 | (1u << 19));
    for (int i = 0; i < 300 && !s().dma__dmac0__DC_CHAN_DONE_R; ++i)
        cycles(1);
    EXPECT_EQ(amba_read(CSR + 0x80), 0xC5000000u);
    EXPECT_EQ(amba_read(CSR + 0x84), 0x12345678u);
    // The D4 bit of longword 2 was loaded, then cleared as the chain ended.
    EXPECT_EQ(amba_read(CSR + 0x88), 0x00000ABCu);
    // With the D4 bit set the pointer advanced by one descriptor instead
    // of loading longword 3.
    EXPECT_EQ(amba_read(CSR + 0x8C), 0x190u);
    // Enable cleared, descriptor done, channel done, source kept.
    EXPECT_EQ(amba_read(CSR + 0x90), 0x84u | (1u << 19));
    // Indices 5 to 7 read 0.
    EXPECT_EQ(amba_read(CSR + 0x94), 0u);
    EXPECT_EQ(amba_read(CSR + 0x98), 0u);
}

// Register writes while the channel runs: the byte count is locked, the
// D4 bit makes a pointer write advance by one descriptor, and a finishing
// channel clears its enable.
TEST_F(Dma, ByteCountLockedWhileTheChannelRuns)
{
    boot();
    pci_target();
    amba_write(CSR + 0x80, (1u << 31) | (1u << 30) | (63u << 24) | 64);
    amba_write(CSR + 0x84, 0x80000000);
    amba_write(CSR + 0x88, (1u << 31) | 0x4000);
    amba_write(CSR + 0x8C, 0x12340);  // ignored: advances instead
    EXPECT_EQ(amba_read(CSR + 0x8C), 0x10u);
    // Start from the registers with the longest delay between bursts.
    amba_write(CSR + 0x90, 0x1 | (1u << 4) | (3u << 8));
    cycles(10);
    EXPECT_EQ(s().dma__dmac0__DC_STATE_R, 4u);  // waiting out its delay
    amba_write(CSR + 0x80, 4);
    EXPECT_EQ(amba_read(CSR + 0x80) & 0xffffff, 64u);
}

// The SDRAM port fed the real way: the board's transactor writes and reads
// the unit's SDRAM window, the inbound queue turns each write into SDRAM
// requests, and the port carries them to the controller and the memory.
class Dma_port : public pci_test::Pci_test {
protected:
    static constexpr uint32_t WINDOW = 0x80000000;  // base address register 2
    void SetUp() override
    {
        Pci_test::SetUp();
        boot();
        start_bus();
        amba_write(pci_test::CSR + 0x7C, {0x3F});  // SDRAM goes; the engines stay in reset
        cycles(20);
        pci_access(1, false, 0x6);  // memory space and bus mastering
        pci_access(6, false, WINDOW);
    }
    // A memory write burst of the transactor's master 1 from SDRAM
    // longword lw on, one byte-enable mask (active high) for every phase.
    void pci_write(uint32_t lw, const std::vector<uint32_t>& data, uint32_t be = 0xf)
    {
        Pcit_MCommand(0, 1, 0, WINDOW + lw * 4, 7, 0, 0, static_cast<int>(data.size()), 0);
        for (size_t i = 0; i < data.size(); ++i) {
            Pcit_MSetData(0, 1, static_cast<int>(i + 1), data[i]);
            Pcit_MSetByteEnables(0, 1, static_cast<int>(i + 1), ~be & 0xf);
        }
        Pcit_MValidate(0, 1);
        bus_settle();
        cycles(200);  // the inbound queue drains into SDRAM
    }
    // A memory read burst the transactor compares with what it expects.
    void pci_read_compare(uint32_t lw, const std::vector<uint32_t>& want)
    {
        Pcit_MEnableReadCompare(0);
        Pcit_MCommand(0, 1, 0, WINDOW + lw * 4, 6, 0, 0, static_cast<int>(want.size()), 0);
        for (size_t i = 0; i < want.size(); ++i) {
            Pcit_MSetData(0, 1, static_cast<int>(i + 1), want[i]);
            Pcit_MSetByteEnables(0, 1, static_cast<int>(i + 1), 0);
        }
        Pcit_MValidate(0, 1);
        bus_settle();
        Pcit_MDisableReadCompare(0);
    }
    uint32_t sdram_get(uint32_t lw)
    {
        int st = 0;
        Data d = chip_->sdram_mem->read(static_cast<int>(lw >> 1), &st, 1);
        return d.raw_words()[lw & 1];
    }
    void sdram_put(uint32_t lw, uint32_t v)
    {
        int st = 0;
        Data d = chip_->sdram_mem->read(static_cast<int>(lw >> 1), &st, 1);
        d.raw_words()[lw & 1] = v;
        chip_->sdram_mem->write(static_cast<int>(lw >> 1), d);
    }
};

uint32_t lw_data(uint32_t lw)
{
    return 0xA5000000u | (lw * 0x1357u & 0xFFFFFF);
}

TEST_F(Dma_port, SdramPortWritesAndReadsTheMemory)
{
    std::vector<uint32_t> data;
    for (uint32_t lw = 0x500; lw < 0x508; ++lw)
        data.push_back(lw_data(lw));
    pci_write(0x500, data);
    for (uint32_t lw = 0x4FF; lw < 0x509; ++lw)
        EXPECT_EQ(sdram_get(lw), lw >= 0x500 && lw < 0x508 ? lw_data(lw) : 0u) << std::hex << lw;
    EXPECT_EQ(value("pcit.error_count"), 0u) << output();

    // Read five of them back from inside the burst, then a word put straight
    // into the memory: what comes back is read from SDRAM.
    pci_read_compare(0x502, {data.begin() + 2, data.begin() + 7});
    sdram_put(0x507, 0x600DF00D);
    pci_read_compare(0x507, {0x600DF00D});
    EXPECT_EQ(value("pcit.error_count"), 0u) << output();
    EXPECT_EQ(errors(), 0) << output();
}

// A memory read of the SDRAM window is a delayed read: the transactor's
// master is retried while the unit queues the request and fetches the
// word, and the repeated read is answered with it, once. The delayed-read
// controller goes pending, returns the data, invalidates and rests.
TEST_F(Dma_port, ReadIsRetriedQueuedAndAnsweredOnARepeat)
{
    for (uint32_t lw = 0x700; lw < 0x710; ++lw)  // the unit fetches the rest of the line too
        sdram_put(lw, lw_data(lw));
    sdram_put(0x700, 0x0DDBA11u);
    Pcit_MEnableReadCompare(0);
    Pcit_MCommand(0, 1, 0, WINDOW + 0x700 * 4, 6, 0, 0, 1, 0);
    Pcit_MSetData(0, 1, 1, 0x0DDBA11u);
    Pcit_MSetByteEnables(0, 1, 1, 0);
    Pcit_MValidate(0, 1);
    const Pcit_bus& b = *pcit_bus(0);
    int most_retries = 0, answers = 0, requests = 0;
    std::vector<uint32_t> states;  // the delayed-read controller's, as they change
    bool prev_trdy = false;
    for (int i = 0; i < 6000; ++i) {
        cycles(1);
        most_retries = std::max(most_retries, b.dev[1].m.retry_count);
        const bool trdy = board()->pci[PCI_TRDY].value == 0 && board()->pci[PCI_IRDY].value == 0;
        answers += trdy && !prev_trdy;
        prev_trdy = trdy;
        requests += s().pcore__p__PCS_LD_DLYRDADR & 1;
        const uint32_t st = s().pcore__p__pcs__drsm__PCS_RSTATE_PR;
        if (states.empty() || states.back() != st)
            states.push_back(st);
        if (Pcit_PendingCount(0) == 0 && b.dev[1].m.state == M_IDLE && st == 0 && states.size() > 1)
            break;
    }
    EXPECT_GE(most_retries, 2) << "the first read and at least one repeat were retried";
    EXPECT_EQ(answers, 1);
    EXPECT_GE(requests, 1);
    EXPECT_EQ(states, (std::vector<uint32_t>{0, 1, 2, 3, 0}));
    EXPECT_EQ(b.dev[1].m.read_lo, 0x0DDBA11u);
    EXPECT_EQ(value("pcit.error_count"), 0u) << output();
    EXPECT_EQ(errors(), 0) << output();
    Pcit_MDisableReadCompare(0);
}

// A master that gives up after its first retry never collects the word
// the unit fetched for it: the discard timer counts 32767 PCI clocks from
// the data's arrival, warns on every clock from 1000 on, drops the
// completion with its message and sets the core-side status bit; the next
// read is served again.
TEST_F(Dma_port, DiscardTimerDropsACompletionTheMasterNeverCollects)
{
    for (uint32_t lw = 0x710; lw < 0x730; ++lw)
        sdram_put(lw, lw_data(lw));
    Pcit_MSetMaxRetry(0, 1, 0);
    Pcit_MSetMarkDiscAsErr(0, 0);
    Pcit_MCommand(0, 1, 0, WINDOW + 0x710 * 4, 6, 0, 0, 1, 0);
    Pcit_MValidate(0, 1);
    testing::internal::CaptureStdout();  // the unit's and the transactor's messages
    bus_settle();
    const Pcit_bus& b = *pcit_bus(0);
    const bool discarded = b.discarded == 1;
    const bool pending = s().pcore__p__PCS_DLYCOMPPEND_PR == 1;
    uint32_t counting_from = 0, expired_at = 0;
    for (int i = 0; i < 200000 && !expired_at; ++i) {
        cycles(1);
        if (!counting_from && s().pcore__p__pcs__PCS_DISCCNT_PR == 1)
            counting_from = b.cycle_count;
        if (s().pcore__p__PCS_DISCTEXPIRED_PR)
            expired_at = b.cycle_count;
    }
    for (int i = 0; i < 40 && s().pcore__p__PCS_DLYCOMPPEND_PR; ++i)
        cycles(1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(discarded) << "the transactor gave the read up";
    ASSERT_TRUE(pending);
    ASSERT_NE(counting_from, 0u);
    ASSERT_NE(expired_at, 0u) << "the discard timer never expired";
    // Counted from 1 to 0x7fff, then the expiry registered one clock later.
    EXPECT_EQ(expired_at - counting_from, 32767u);
    EXPECT_EQ(s().pcore__p__PCS_DLYCOMPPEND_PR, 0u);
    EXPECT_EQ(s().pcore__p__pcs__drsm__PCS_RSTATE_PR, 0u);
    const std::string warning = "Long delayed completion latency on transaction, possible model hang.\n";
    size_t warnings = 0;
    for (size_t at = out.find(warning); at != std::string::npos; at = out.find(warning, at + 1))
        ++warnings;
    // One on every clock the counter stood at 1000 to 0x7fff, and while it
    // holds until the completion is dropped.
    EXPECT_GE(warnings, 32767u - 1000u + 1u);
    EXPECT_LE(warnings, 32767u - 1000u + 3u);
    const std::string expired =
        "Delayed completion discard timer has expired, discarding transaction, are you testing error logic?\n";
    const size_t at = out.find(expired);
    ASSERT_NE(at, std::string::npos) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    const size_t line = out.rfind('\n', at) + 1;
    EXPECT_EQ(out.substr(line, 7), "%W-pci|") << out.substr(line, at - line);
    // The expired flag stays up until the drop has cleared the pending
    // completion: said on each of those clocks, and the warnings stop.
    const size_t again = out.find(expired, at + 1);
    EXPECT_TRUE(again == std::string::npos || out.find(expired, again + 1) == std::string::npos);
    EXPECT_LT(out.rfind(warning), out.rfind(expired));
    cycles(20);
    EXPECT_EQ((amba_read(pci_test::CSR + 0x13C) >> 8) & 1, 1u) << "discard timer expired status";
    // The unit serves the next read.
    output().clear();
    Pcit_MSetMaxRetry(0, 1, 300);
    pci_read_compare(0x720, {lw_data(0x720)});
    EXPECT_EQ(b.dev[1].m.read_lo, lw_data(0x720));
    EXPECT_EQ(value("pcit.error_count"), 0u) << output();
}

// The controller's PCI side joins an even and the following odd longword
// into one quadword reference and keeps each longword's byte enables in
// its half; any other order or a lone longword goes alone.
TEST_F(Dma_port, SdramPortByteEnablesLandInTheirLongwords)
{
    struct Row {
        uint32_t lw, len, be;
    } rows[] = {
        {0x601, 1, 0x6},  // a lone odd longword: bytes 1 and 2
        {0x602, 2, 0xF},  // an even-odd pair: one quadword
        {0x605, 2, 0x9},  // odd then even: two references
        {0x608, 1, 0x1},  // a lone even longword, byte 0
        {0x60B, 3, 0xC},  // odd, then a pair
    };
    for (uint32_t lw = 0x600; lw < 0x610; ++lw)
        sdram_put(lw, 0x77777777);
    for (const Row& r : rows) {
        std::vector<uint32_t> data;
        for (uint32_t lw = r.lw; lw < r.lw + r.len; ++lw)
            data.push_back(lw_data(lw));
        pci_write(r.lw, data, r.be);
    }
    EXPECT_EQ(value("pcit.error_count"), 0u) << output();
    EXPECT_EQ(errors(), 0) << output();
    for (uint32_t lw = 0x600; lw < 0x610; ++lw) {
        uint32_t want = 0x77777777;
        for (const Row& r : rows)
            if (lw >= r.lw && lw < r.lw + r.len)
                for (int b = 0; b < 4; ++b)
                    if ((r.be >> b) & 1)
                        want = (want & ~(0xFFu << (8 * b))) | (lw_data(lw) & (0xFFu << (8 * b)));
        EXPECT_EQ(sdram_get(lw), want) << std::hex << lw;
    }
}

// The request FIFO and the transfer machine: a request waiting at the
// FIFO head in dual mode programs channel 1 with its descriptor pointer
// and then a control word that names the engine and context; a FIFO entry
// never written reads as all ones; the mode's clear bit empties the FIFO.
TEST_F(Dma, TransferMachineProgramsAChannelFromTheFifoHead)
{
    boot();
    EXPECT_EQ(s().tboxif__tboxfifo__dataout, 0xFFFFFFFFu);
    amba_write(CSR + 0x9C, 2);  // dual: both channels for the engines
    // Engine 5, context 2, signal when done, descriptor at 0x1230.
    const uint32_t request = (5u << 29) | 0x1230 | (2u << 2) | 1;
    Pci_core& core = *chip_->pci.core;
    *pci_array_word(core.tboxif__tboxfifo__ppreg2_pci__n_ppr_ram_data, 0) = request;
    *pci_array_word(core.tboxif__tboxfifo__ppreg2_pci__data_written, 0) = 1;
    s().tboxif__tboxfifo__fifo_ptr_gen__WR_PTR = 1;
    s().tboxif__tboxfifo__fifo_stat__f_empty = 0;
    note_state_write();  // as a deposit does
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    for (int i = 0; i < 40; ++i) {
        cycles(1);
        if (s().c_T__dma_sreg_write_r)
            writes.emplace_back(s().c_T__dma_raddr, s().c_T__csr_write_data);
    }
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], std::make_pair(3u, 0x1230u));
    EXPECT_EQ(writes[1], std::make_pair(4u, 0x05B00087u));
    EXPECT_EQ(s().tboxif__dtsm__CH1_status_sreg, (1u << 6) | (1u << 5) | (2u << 3) | 5u);
    EXPECT_EQ(s().tboxif__dtsm__tbox_using_CH1, 1u);
    EXPECT_EQ(s().dma__dmac0__DC_SOURCE_R, 0xB6u);  // {mode 2, 1, engine 5, context 2}
    // The mode field's clear bit (bit 2, written through bit 8) empties
    // the FIFO at the next edge.
    s().tboxif__tboxfifo__fifo_ptr_gen__WR_PTR = 3;
    s().tboxif__tboxfifo__fifo_stat__f_empty = 0;
    note_state_write();
    amba_write(CSR + 0x9C, 0x102);
    EXPECT_EQ(s().tboxif__tboxfifo__fifo_ptr_gen__WR_PTR, 0u);
    EXPECT_EQ(s().tboxif__tboxfifo__fifo_stat__f_empty, 1u);
}

// A microengine thread asks for a DMA transfer with pci_dma, assembled by
// the kit's assembler; the request goes through the FIFO to channel 2,
// which fetches its descriptor and finishes, and the thread wakes.
TEST_F(Dma, MicroengineRequestCompletesAndSignalsItsThread)
{
    std::string messages;
    auto words = chip_test::assemble(".areg a 0\n.areg b 1\n.areg c 2\n"
                                     "    br=ctx[0, go#]\n    ctx_arb[kill]\ngo#:\n"
                                     "    immed[c, 0]\n"
                                     "    immed[a, 0x30]\n"
                                     "    pci_dma[a, 0, order_queue], ctx_swap\n"
                                     "    immed[c, 1]\n"
                                     "    ctx_arb[kill]\n",
                                     &messages);
    ASSERT_FALSE(words.empty()) << messages;
    // A descriptor of zero bytes that ends the chain, at byte 0x300.
    descriptor(0x300, (1u << 31) | (1u << 30), 0x80000000, 0x1000, 0x450);
    boot();
    amba_write(CSR + 0x9C, 0);  // DMA mode normal: channel 2 for the engines
    for (auto& [a, w] : words)
        chip_->fboxes[0].ctl.ustore->Array::write_lw(static_cast<int>(a), w);
    for (int n = 1; n < 6; ++n)
        chip_->fboxes[n].art.enable = 0;
    // Engine 0 restarts on its new code through the reset register; the
    // reset leaves every context off and waiting, and the core would
    // start them.
    amba_write(CSR + 0x7C, 1);
    amba_write(CSR + 0x7C, 0);
    cycles(5);
    set("f0.ctl.ctx_enables_csr", 1);
    set("f0.ctl.pc_ctx_0", 0);
    set("f0.ctl.thread_trigger_mask_0", 1);
    for (int i = 0; i < 1500 && !s().dma__dmac1__DC_CHAN_DONE_R; ++i)
        cycles(1);
    cycles(40);
    EXPECT_EQ(value("f0.dp.gpr_a", 2), 1u) << "the thread did not wake\n" << output();
    // Channel 2 fetched the descriptor the request named (its next
    // pointer is loaded) under a control word whose source field names
    // engine 0, context 0, normal mode.
    EXPECT_EQ(s().dma__dmac1__DC_DESC_PTR_R, 0x45u);
    EXPECT_EQ(s().dma__dmac1__DC_SOURCE_R, 0x20u);
    EXPECT_EQ(s().dma__dmac1__DC_CHAN_DONE_R, 1u);
    EXPECT_EQ(s().tboxif__fifo_ovf_r, 0u);
}

// Exactness of the DMA group's idle shortcut: through a copy and the idle
// time around it, every run the shortcut leaves out is made all the same
// and must change nothing and print nothing.
TEST_F(Dma, IdleShortcutLeavesOutOnlyRunsThatChangeNothing)
{
    // The skip belongs to the full evaluation: change tracking leaves the
    // group's blocks out on its own.
    pci_change_tracking = false;
    struct Tracking_back {
        ~Tracking_back() { pci_change_tracking = true; }
    } back;
    pci_dma_skip_check = true;
    pci_dma_skips = pci_dma_skip_violations = 0;
    boot();
    pci_target();
    for (uint32_t a = 0x4000; a < 0x4100; a += 4)
        sdram_put(a, a * 0x01010101u);
    descriptor(0x100, (1u << 31) | (1u << 30) | 40, 0x80000001, 0x4002, 0);
    cycles(50);
    const uint64_t idle_skips = pci_dma_skips;
    amba_write(CSR + 0x8C, 0x100);
    amba_write(CSR + 0x90, 0x1 | (2u << 16));
    run_channel_a(3000);
    cycles(50);
    pci_dma_skip_check = false;
    EXPECT_EQ(s().dma__dmac0__DC_CHAN_DONE_R, 1u);
    EXPECT_EQ(pci_mem.size(), 40u);
    EXPECT_GT(idle_skips, 100u) << "the idle unit was not skipped";
    EXPECT_GT(pci_dma_skips, idle_skips);
    EXPECT_EQ(pci_dma_skip_violations, 0u);
}

}  // namespace

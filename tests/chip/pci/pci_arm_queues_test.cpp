// The PCI unit's ARM-side queue logic: the core's PCI-space accesses and
// the DMA controller's bursts into the outbound queue, and the inbound
// queue's entries routed to the core, to SDRAM and to the I2O lists. The
// queues themselves run with them; the neighbours (ASB bridge, SDRAM
// interface, DMA mover) are played by the tests at the boundary.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "chip/amba/amba_xactor.h"
#include "pci_queue_harness.h"
#include "tests/chip/amba_request.h"
#include "tests/chip/chip_model_fixture.h"

namespace {

using chip_test::contains;
using chip_test::Pci_queue_harness;

// Drives the PCI block's ARM-side queue logic clock by clock and compares its states, outputs and
// queue RAMs with expected values. The fixtures for the two directions set the signals a neighbour
// would drive, step the core or PCI clock, and read the results from the same signal struct. A
// lockstep fixture feeds random input to two blocks and requires them to stay identical. The last
// fixture builds a whole chip and starts from its bus instead. Inputs have to be set before the
// edge that samples them, and combinational outputs read after settling.
testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

// set_region() turns a value into the flags the queue logic reads. IAK raises none of the five
// specific flags but still counts as inside the queue's region; OUTSIDE clears that flag too.
enum Region { MEM, IO, CFG1, CFG0PC, CF0_ORIG, IAK, OUTSIDE };

// Addresses count words here and bytes in the queue, so the tests expect word << 2: 0x100 comes
// out as 0x400.
struct Access {
    uint32_t word;  // 27-bit word address from the bridge
    bool write;
    uint32_t be;  // active high
    uint32_t data;
    Region region;
};

// ---- ARM-side outbound queue ----

class Pci_afoq : public Pci_queue_harness {
protected:
    Pci_afoq() : Pci_queue_harness(IBQ | OBQ | PFDQ | AFOQ) {}
    void SetUp() override
    {
        Pci_queue_harness::SetUp();
        reset();
        ASSERT_EQ(s().pcore__afoq__osm__QSTATE_R, s()._pcore__afoq__osm___Q_AVAIL);
    }

    // The bridge's post buffer as the queue logic sees it: a word's address
    // loads as the buffer fills, its data one edge later, and the request
    // stays up while the buffer holds a write or waits for the go.
    // With drain, until the machine is back in Q_AVAIL with nothing left to
    // hand over; without, for max_cycles (a later call carries on).
    enum Pb { PB_IDLE, PB_FILL, PB_WAIT, PB_DAT };
    // Plays the bridge as a four-state machine: PB_FILL loads one access, PB_WAIT holds it until
    // the go is seen, and PB_DAT loads the next or goes idle. The next state is chosen before the
    // rising edge and the registered outputs are written after it. pb_, dir_ and cur_ are members,
    // so a call without drain may stop in the middle of an access and the next call resumes there.
    // The list index is local, so accesses not yet loaded when max_cycles runs out are not carried
    // over.
    void post(std::vector<Access> list, bool drain = true, int max_cycles = 400)
    {
        size_t i = 0;
        for (int n = 0; n < max_cycles; ++n) {
            const bool load = i < list.size();
            // Sampled ahead of the edge, as a register would see it; read after core_rise() it
            // would belong to the next cycle.
            const bool go = s().FOQ_ARM_GO_E1 & 1;
            Pb next = pb_;
            switch (pb_) {
            case PB_IDLE: next = load ? PB_FILL : PB_IDLE; break;
            case PB_FILL: next = go ? PB_DAT : PB_WAIT; break;
            case PB_WAIT: next = go ? PB_DAT : PB_WAIT; break;
            case PB_DAT: next = load ? PB_FILL : PB_IDLE; break;
            }
            // PB_FILL never follows itself, so this is true for one cycle per access and i
            // advances once for it.
            const bool ld_addr = next == PB_FILL;
            if (ld_addr) {
                cur_ = list[i++];
                s().c_af__obq_addr_r = cur_.word;
                s().c_af__obq_be_r = cur_.be;
                s().c_af__write_bh_r = cur_.write;
                // Remembered because the request line depends on it later: a read drops its
                // request in PB_DAT, while a write still holds it there.
                dir_ = cur_.write;
            }
            s().ARM_PB_LD_ADDR = ld_addr;
            core_rise();
            // What the bridge registers at this edge.
            s().AB_OBQ_REQ_R = !(next == PB_IDLE || (next == PB_DAT && !dir_));
            // Set after the edge, so the data strobe is sampled one edge later than the address
            // strobe. The data and the region flags are put in place together with it.
            s().ARM_PB_LD_DATA_R = ld_addr;
            s().ARM_PB_LD_ADDR = 0;
            if (ld_addr) {
                s().pci_asb__pci_dp__c_af__write_data = cur_.data;
                set_region(cur_.region);
            }
            pb_ = next;
            core_fall();
            // The list can be used up and the bridge idle while the queue logic still has a write
            // to hand over, so idle() has to agree as well.
            if (drain && pb_ == PB_IDLE && i == list.size() && idle())
                return;
        }
        if (drain)
            ADD_FAILURE() << "the accesses did not drain";
    }
    Pb pb_ = PB_IDLE;
    bool dir_ = false;
    Access cur_{};
    // Q_AVAIL alone does not mean finished: the machine can be back in that state with
    // A_OBQ_SET_OWN still up, as the thirty-two clock test checks.
    bool idle() const
    {
        const Pci_sigs& S = core_.s;
        return S.pcore__afoq__osm__QSTATE_R == S._pcore__afoq__osm___Q_AVAIL && !S.pcore__A_OBQ_WRITE_E1 &&
               !S.pcore__A_OBQ_SET_OWN;
    }
    void set_region(Region r)
    {
        s().c_af__PCI_MEM_REGION_R = r == MEM;
        s().c_af__PCI_IO_REGION_R = r == IO;
        s().c_af__PCI_CFG1_REGION_R = r == CFG1;
        s().c_af__PCI_CFG0PC_REGION_R = r == CFG0PC;
        s().c_af__PCI_CF0_ORIG_REG_R = r == CF0_ORIG;
        s().c_af__PCI_OBQ_REGION_R = r != OUTSIDE;
    }
    // The outbound queue's contents: each transaction's length and
    // all-bytes flag, and its words as {word, command or byte enables}.
    struct Trans {
        uint32_t bl, all;
        std::vector<std::pair<uint32_t, uint32_t>> words;
    };
    // Reads the RAMs from entry 0 up to the write pointers, ignoring the read side. Transactions
    // already taken by the PCI side are therefore still listed, and a test that posts several
    // times has to expect a growing count. This holds only while the write pointers have not
    // wrapped.
    std::vector<Trans> queued()
    {
        std::vector<Trans> out;
        uint32_t w = 0;
        const uint32_t nx = s().pcore__obq__X_AW_R, nw = s().pcore__obq__AD_AW_E1_R;
        for (uint32_t t = 0; t < nx; ++t) {
            const uint32_t x = *pci_array_word(core().pcore__obq__xq__RAM_DATA, t);
            EXPECT_EQ(x & 1, 1u);
            // Bit 0 was checked above, bits 5-1 are the length and bit 6 is the all-bytes flag.
            // For example 0x61 gives length 16 with the flag set.
            Trans tr{(x >> 1) & 31, (x >> 6) & 1, {}};
            // An address entry, then the words its length announces (a
            // read carries byte enables in its length and no data).
            const uint32_t* row = pci_array_row(core().pcore__obq__adq__RAM_DATA, 34, w++);
            tr.words.push_back({row[0], row[1]});
            const uint32_t cmd = row[1] & 15;
            // An odd command is a write here: 3, 7 and 11 bring data words, while 0, 2, 6, 10, 12
            // and 14 have only their address entry.
            const uint32_t data = (cmd & 1) ? tr.bl : 0;
            // The second limit keeps a transaction whose words are not all written from reading
            // past the write pointer.
            for (uint32_t k = 0; k < data && w < nw; ++k) {
                const uint32_t* d = pci_array_row(core().pcore__obq__adq__RAM_DATA, 34, w++);
                tr.words.push_back({d[0], d[1]});
            }
            out.push_back(tr);
        }
        EXPECT_EQ(w, nw) << "words left over";
        return out;
    }
    void prefetch_region(uint32_t len_code, uint32_t read_type)
    {
        s().pcore__CRB_PF_MEM_EN_R = 1;
        s().pcore__CRB_PF_MEM_BASE_ADDR_R = 0x123;
        s().pcore__CRB_PF_MEM_CMP_MASK_R = 0x00f;
        s().pcore__CRB_PF_MEM_PF_LEN_R = len_code;
        s().pcore__CRB_PF_MEM_READ_TYPE_R = read_type;
    }
};

// The seventeenth address, 0x100 + 16 = 0x110, follows on without a gap and lies in the same 4K
// block, so only the burst length can force the split. The first transaction has seventeen entries
// because its address takes one.
TEST_F(Pci_afoq, SeventeenAscendingWritesGiveABurstOfSixteenAndANewAddress)
{
    std::vector<Access> list;
    for (uint32_t i = 0; i < 17; ++i)
        list.push_back({0x100 + i, true, 0xf, 0xD000 + i, MEM});
    post(list, 400);
    const auto q = queued();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].bl, 16u);
    EXPECT_EQ(q[0].all, 1u);
    ASSERT_EQ(q[0].words.size(), 17u);
    EXPECT_EQ(q[0].words[0].first, 0x100u << 2);
    EXPECT_EQ(q[0].words[0].second, 7u) << "memory write";
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(q[0].words[1 + i].first, 0xD000 + i);
        EXPECT_EQ(q[0].words[1 + i].second, 0u) << "active-low byte enables, all bytes";
    }
    EXPECT_EQ(q[1].bl, 1u);
    EXPECT_EQ(q[1].words[0].first, 0x110u << 2);
    EXPECT_EQ(q[1].words[1].first, 0xD010u);
}

TEST_F(Pci_afoq, BurstsEndAtA4KBoundaryAndAtAGap)
{
    // Word addresses 0x3fe and 0x3ff are bytes 0xff8 and 0xffc. Word 0x400 is byte 0x1000, the
    // start of the next 4K block, so it needs a transaction of its own although it follows on;
    // 0x500 does not follow at all.
    post({{0x3fe, true, 0xf, 1, MEM},
          {0x3ff, true, 0x3, 2, MEM},
          {0x400, true, 0xf, 3, MEM},
          {0x500, true, 0xf, 4, MEM}});
    const auto q = queued();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].bl, 2u);
    EXPECT_EQ(q[0].all, 0u) << "one word wrote two bytes";
    // Entry 0 is the address, so entry 2 is the second write; its enables 0x3 are stored inverted
    // in four bits as 0xc.
    EXPECT_EQ(q[0].words[2].second, 0xcu);
    EXPECT_EQ(q[1].words[0].first, 0x400u << 2);
    EXPECT_EQ(q[1].bl, 1u);
    EXPECT_EQ(q[2].words[0].first, 0x500u << 2);
}

TEST_F(Pci_afoq, AWriteWaitsThirtyTwoClocksForAnotherBeforeHandingOver)
{
    // No drain here: it would run on past the waiting state that this test measures.
    post({{0x10, true, 0xf, 5, MEM}}, false, 3);
    int n = 0;
    while (s().pcore__afoq__osm__QSTATE_R != s()._pcore__afoq__osm___Q_MAVAIL && n < 10) {
        core_clock();
        ++n;
    }
    ASSERT_EQ(s().pcore__afoq__osm__QSTATE_R, s()._pcore__afoq__osm___Q_MAVAIL);
    int waited = 0;
    // Counting starts when Q_MAVAIL is first seen, so waited is the number of core clocks spent in
    // that state. The bound of 100 ends the loop if the machine never leaves it.
    while (s().pcore__afoq__osm__QSTATE_R == s()._pcore__afoq__osm___Q_MAVAIL && waited < 100) {
        core_clock();
        ++waited;
    }
    EXPECT_EQ(waited, 32);
    EXPECT_EQ(s().pcore__afoq__osm__QSTATE_R, s()._pcore__afoq__osm___Q_AVAIL);
    EXPECT_EQ(s().pcore__A_OBQ_SET_OWN, 1u);
}

TEST_F(Pci_afoq, ReadsCarryTheirLengthOrByteEnables)
{
    // Outside the prefetchable block: command 6, active-low byte enables
    // in the length field.
    post({{0x40, false, 0x6, 0, MEM}});
    auto q = queued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].words[0].second, 6u);
    // The enables 0x6 inverted in four bits are 0x9; this is not a count of words.
    EXPECT_EQ(q[0].bl, 0x9u);

    // Inside it (address bits 30-20 = 0x123 outside the mask), by code.
    struct Case {
        // Codes 0 to 4 give a length of 1 << code, so code 3 gives 8. Code 5 gives 0 without a
        // message, while 6 and 7 give 16 and 0 and must also print one.
        uint32_t code, bl;
        const char* message;
    } cases[] = {{0, 1, nullptr},
                 {1, 2, nullptr},
                 {2, 4, nullptr},
                 {3, 8, nullptr},
                 {4, 16, nullptr},
                 {5, 0, nullptr},
                 {6, 16, "%E-pci|1; Case Error: AFOQ_SNAP_PF_MEMPFLEN_R != 3'b100\n"},
                 {7, 0, "%E-pci|1; Case Error: AFOQ_SNAP_PF_MEMPFLEN_R != 3'b101\n"}};
    // The read above is already in the queue, so the first case has to bring the count to two.
    uint32_t t = 1;
    for (const Case& k : cases) {
        // The low bit of the code also serves as the read type, which covers both prefetching
        // commands: 12 for type 1 and 14 for type 0.
        prefetch_region(k.code, k.code & 1);
        // As a byte address 0x123 << 18 becomes 0x123 << 20, which puts the base value into bits
        // 30-20.
        const std::string out = printed([&] { post({{(0x123u << 18) | 0x7, false, 0xf, 0, MEM}}); });
        q = queued();
        ASSERT_EQ(q.size(), ++t);
        EXPECT_EQ(q.back().bl, k.bl) << k.code;
        EXPECT_EQ(q.back().words[0].second, (k.code & 1) ? 12u : 14u) << k.code;
        if (k.message)
            EXPECT_TRUE(contains(out, k.message)) << k.code;
        else
            EXPECT_EQ(out, "") << k.code;
    }
    // A write there is an ordinary memory write of its own length (the
    // read before it keeps reporting its length code until it is replaced).
    printed([&] { post({{(0x123u << 18) | 0x9, true, 0xf, 0xAB, MEM}}); });
    q = queued();
    EXPECT_EQ(q.back().words[0].second, 7u);
    EXPECT_EQ(q.back().bl, 1u);
}

TEST_F(Pci_afoq, AddressAndCommandByRegion)
{
    s().pcore__CRB_PCI_ADDR_EXT_IO_R = 0xBEEF;
    // The addresses expected for MEM and IAK begin with 0xA0000000, which is 5 << 29.
    s().pcore__CRB_PCI_ADDR_EXT_UAB_R = 0x5;  // bits 28-27 = 01, bit 30 = 1
    struct Case {
        Access a;
        // For I/O the two low address bits name the lowest enabled byte: enables 0x8 give 3 and
        // 0x6 give 1. CFG1 sets bit 0 instead. For CFG0PC the device number sits above bit 8 of
        // the word address and becomes a single select bit at 11 + device: device 5 sets bit 16,
        // while 21 would need bit 32, which a 32-bit address does not have.
        uint32_t addr, cmd;
    } cases[] = {
        {{0x0001234, true, 0xf, 0, MEM}, 0x80000000u | (1u << 29) | (0x1234u << 2), 7},
        {{0x0000102, false, 0x0, 0, IO}, 0xBEEF0000u | (0x102u << 2) | 2, 2},  // no lane: byte 2
        {{0x0000102, true, 0x8, 0, IO}, 0xBEEF0000u | (0x102u << 2) | 3, 3},
        {{0x0000102, true, 0x6, 0, IO}, 0xBEEF0000u | (0x102u << 2) | 1, 3},
        {{0x0123456, false, 0xf, 0, CFG1}, (0x123456u << 2) | 1, 10},
        {{0x0023456, true, 0xf, 0, CF0_ORIG}, 0x23456u << 2, 11},
        {{(5u << 9) | 0x1f, false, 0xf, 0, CFG0PC}, (1u << 16) | (0x1fu << 2), 10},
        {{(21u << 9) | 0x1f, true, 0xf, 0, CFG0PC}, 0x1fu << 2, 11},  // device 21: no select
        {{0x0000010, false, 0xf, 0, IAK}, 0x80000000u | (1u << 29) | (0x10u << 2), 0},
    };
    size_t t = 0;
    for (const Case& k : cases) {
        post({k.a});
        const auto q = queued();
        ASSERT_EQ(q.size(), ++t);
        EXPECT_EQ(q.back().words[0].first, k.addr) << t;
        EXPECT_EQ(q.back().words[0].second, k.cmd) << t;
    }
}

TEST_F(Pci_afoq, AccessOutsideTheQueueWaitsForItToDrain)
{
    post({{0x20, true, 0xf, 1, MEM}}, false, 3);
    // This cannot drain either, since the machine stays in Q_FLUSH until the PCI side has read the
    // write out. The call continues from the bridge state the first one left.
    post({{0x30, false, 0xf, 0, OUTSIDE}}, false, 40);
    // The write waits in the queue: nothing reads it, so the flush holds.
    EXPECT_EQ(s().pcore__afoq__osm__QSTATE_R, s()._pcore__afoq__osm___Q_FLUSH);
    EXPECT_EQ(s().pcore__afoq__AOQ_READ_FLUSH_R, 1u);
    // The PCI side takes the transaction's two words.
    run(3);
    s().pcore__PSM_OBQ_X_READ = 1;
    s().pcore__PSM_OBQ_AD_READ = 1;
    pci_clock();
    pci_clock();
    s().pcore__PSM_OBQ_X_READ = 0;
    s().pcore__PSM_OBQ_AD_READ = 0;
    int n = 0;
    while (!s().FOQ_QFLUSH_DONE_R && n++ < 40)
        core_clock();
    EXPECT_EQ(s().FOQ_QFLUSH_DONE_R, 1u);
    EXPECT_EQ(s().pcore__OBQ_EMPTY_R, 1u);
    EXPECT_EQ(s().pcore__afoq__osm__QSTATE_R, s()._pcore__afoq__osm___Q_AVAIL);
    // The bridge's read goes on elsewhere and drops its request.
    s().AB_OBQ_REQ_R = 0;
    core_clock();
    EXPECT_EQ(s().FOQ_QFLUSH_DONE_R, 0u) << "one clock";
    EXPECT_EQ(s().pcore__afoq__osm__QSTATE_R, s()._pcore__afoq__osm___Q_AVAIL);
    // The write that was read out still counts, because queued() ignores the read side; the point
    // is that the outside read added no transaction.
    EXPECT_EQ(queued().size(), 1u);
}

TEST_F(Pci_afoq, DmaSpaceIsHeldWhileAskedAndFourClocksAfter)
{
    // The burst below is accepted without a message only because this request has moved the
    // machine to QDMA_LOCK first.
    s().DMA_OBQ_REQ9_R = 1;
    core_clock();
    EXPECT_EQ(s().pcore__afoq__qdma__QDMA_STATE_R, s()._pcore__afoq__qdma___QDMA_LOCK);
    EXPECT_EQ(s().FOQ_DMA_HSPACE, 1u);
    // A DMA burst passes through while the space is held.
    const std::string quiet = printed([&] {
        // Each entry's fields follow its transfer flag by one clock.
        const uint32_t words[] = {0x80000100u, 0x11u, 0x22u};
        // Four turns for three entries: turn 0 raises only the flag, turns 1 and 2 give an entry's
        // fields together with the flag of the next, and turn 3 gives the last fields with the
        // flag down.
        for (int k = 0; k <= 3; ++k) {
            s().DMA_OBQ_TRANS_E1R = k < 3;
            if (k > 0) {
                const uint32_t w = words[k - 1];
                s().DMA_O_AD = w;
                // Command 7 belongs to the address entry; the data entries carry 0, which is all
                // bytes enabled, as the enables are active low.
                s().DMA_O_CMDBE = k == 1 ? 7 : 0;
                s().DMA_O_BL = 2;
                s().DMA_O_ALL_BYTES = 1;
            }
            core_clock();
        }
        s().DMA_OBQ_TRANS_E1R = 0;
        core_clock();
    });
    EXPECT_EQ(quiet, "");
    s().DMA_OBQ_REQ9_R = 0;
    core_clock();
    const uint32_t ends[] = {s()._pcore__afoq__qdma___QDMA_END1, s()._pcore__afoq__qdma___QDMA_END2,
                             s()._pcore__afoq__qdma___QDMA_END3, s()._pcore__afoq__qdma___QDMA_END4,
                             s()._pcore__afoq__qdma___QDMA_IDLE};
    // The clock before the loop has already moved the machine to END1. Checking comes before
    // stepping, so the list stands for four clocks from END1 to IDLE.
    for (uint32_t e : ends) {
        EXPECT_EQ(s().pcore__afoq__qdma__QDMA_STATE_R, e);
        core_clock();
    }
    run(1);
    const auto q = queued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].bl, 2u);
    EXPECT_EQ(q[0].all, 1u);
    ASSERT_EQ(q[0].words.size(), 3u);
    EXPECT_EQ(q[0].words[0].first, 0x80000100u);
    EXPECT_EQ(q[0].words[1].first, 0x11u);
    EXPECT_EQ(q[0].words[2].first, 0x22u);
    // Without the space held, a transfer is reported.
    const std::string out = printed([&] {
        // The machine is back in QDMA_IDLE by now, so this flag alone has to bring the report.
        s().DMA_OBQ_STRANS_E2R = 1;
        core_clock();
        s().DMA_OBQ_STRANS_E2R = 0;
    });
    EXPECT_TRUE(contains(out, "%E-pci|1; FOQ: Transaction active without space being locked\n"));
}

// ---- ARM-side inbound queue ----

class Pci_afiq : public Pci_queue_harness {
protected:
    Pci_afiq() : Pci_queue_harness(IBQ | OBQ | PFDQ | AFIQ) {}
    void SetUp() override
    {
        Pci_queue_harness::SetUp();
        reset();
        ASSERT_EQ(s().pcore__afiq__is__IQSTATE_R, s()._pcore__afiq__is___IQ_IDLE);
    }
    // A transaction into the inbound queue from the PCI side: its first
    // entry with a command, then data words.
    void inbound(uint32_t ad, uint32_t cmd, std::vector<uint32_t> data = {}, uint32_t bl = 1)
    {
        // Writes one entry per PCI clock and drops the write flag after it; left up, the flag
        // would still be set during the ownership clock that closes the transaction.
        auto word = [&](uint32_t w, uint32_t cbe, bool cont) {
            s().pcore__PSM_IBQ_WRITE_E1 = 1;
            s().pcore__PDA_IBQ_AD = w;
            s().pcore__PDA_IBQ_CMDBE = cbe;
            s().pcore__PSM_IBQ_BL = bl;
            s().pcore__PSM_IBQ_CONT_PR = cont;
            pci_clock();
            s().pcore__PSM_IBQ_WRITE_E1 = 0;
        };
        // bl is the caller's to get right, as it is not derived from data. An address entry is not
        // counted, so an address with two data words has bl 2; for DMA data the first entry is
        // itself a word, so one plus two gives 3.
        word(ad, cmd, false);
        for (uint32_t d : data)
            word(d, 0, false);
        s().pcore__PSM_IBQ_SET_OWN = 1;
        pci_clock();
        s().pcore__PSM_IBQ_SET_OWN = 0;
    }
    uint32_t state() { return s().pcore__afiq__is__IQSTATE_R; }
    // Looks before it steps, so it returns without a clock if the state is already there. A failed
    // ASSERT leaves only this helper, and the calling test goes on to its next line.
    void until(uint32_t st, int max = 20)
    {
        for (int i = 0; i < max && state() != st; ++i)
            core_clock();
        ASSERT_EQ(state(), st);
    }
};

TEST_F(Pci_afiq, DemandReadDataGoesToTheCore)
{
    inbound(0xCAFEF00D, 0x0);
    until(s()._pcore__afiq__is___IQ_ARM);
    EXPECT_EQ(s().FIQ_ARM_DDATA_AVAIL, 1u);
    EXPECT_EQ(s().FIQ_DATA_OUT, 0xCAFEF00Du);
    // The core takes it; with no read in flight the machine goes idle.
    s().AB_ARM_IBQ_DREAD = 1;
    // No clock edge lies between raising the core's read and the next check: A_X_READ must answer
    // in the same cycle, before the edge that takes the word.
    settle();
    EXPECT_EQ(s().pcore__A_X_READ, 1u);
    core_clock();
    s().AB_ARM_IBQ_DREAD = 0;
    run(1);
    EXPECT_EQ(s().pcore__IBQX_EMPTY_R, 1u);
    EXPECT_EQ(state(), s()._pcore__afiq__is___IQ_IDLE);
}

TEST_F(Pci_afiq, ArmStateWaitsWhileACoreReadIsInFlight)
{
    inbound(0x1, 0x0);
    until(s()._pcore__afiq__is___IQ_ARM);
    // Has to be up, and to have crossed to the core side, before the core takes the word.
    // Otherwise the machine would find the queue empty and go idle, as in the test above.
    s().pcore__PSM_APRIP_PR = 1;
    core_clock();
    core_clock();  // two core edges to cross
    s().AB_ARM_IBQ_DREAD = 1;
    core_clock();
    s().AB_ARM_IBQ_DREAD = 0;
    run(2);
    EXPECT_EQ(state(), s()._pcore__afiq__is___IQ_ARM) << "empty, but a read is on its way";
    s().pcore__PSM_APRIP_PR = 0;
    run(2);
    EXPECT_EQ(state(), s()._pcore__afiq__is___IQ_IDLE);
}

TEST_F(Pci_afiq, PciMemoryWriteBecomesAnSdramRequest)
{
    inbound(0x00345678, 0xB, {0x11111111, 0x22222222}, 2);
    until(s()._pcore__afiq__is___IQ_MEM);
    EXPECT_EQ(s().FIQ_MREQ, 1u);
    EXPECT_EQ(s().FIQ_MWRITE, 1u);
    // The SDRAM side counts words: 0x00345678 >> 2 is 0xD159E.
    EXPECT_EQ(s().FIQ_MADR_R, 0x00345678u >> 2);
    core_clock();
    EXPECT_EQ(state(), s()._pcore__afiq__is___IQ_MEM_XWAIT);
    // The SDRAM interface accepts the request, then takes the words.
    s().M_FIQ_A_ACK_R = 1;
    s().M_FIQ_X_ACK_R = 1;
    core_clock();
    s().M_FIQ_A_ACK_R = 0;
    s().M_FIQ_X_ACK_R = 0;
    EXPECT_EQ(state(), s()._pcore__afiq__is___IQ_MEMWR_DAT);
    settle();
    EXPECT_EQ(s().FIQ_DATA_OUT, 0x11111111u);
    s().M_FIQ_D_ACK_R = 1;
    core_clock();
    s().M_FIQ_D_ACK_R = 0;
    settle();
    EXPECT_EQ(s().FIQ_DATA_OUT, 0x22222222u);
    // The last word is acknowledged with DF instead of D, and the same clock takes the machine
    // back to IQ_IDLE.
    s().M_FIQ_DF_ACK_R = 1;
    core_clock();
    s().M_FIQ_DF_ACK_R = 0;
    EXPECT_EQ(state(), s()._pcore__afiq__is___IQ_IDLE);
}

TEST_F(Pci_afiq, DmaDataRealignedToByteOffsetOne)
{
    // DMA read data (command bits 3-2 = 1) for SDRAM byte address 0x1001,
    // first word's byte enables 1111, three words.
    s().DMA_IQ_DRAM_ADDR = 0x1001;
    s().DMA_IQ_D1_BE_R = 0xf;
    inbound(0x44332211, 0x4, {0x88776655, 0xCCBBAA99}, 3);
    until(s()._pcore__afiq__is___IQ_MEM);
    EXPECT_EQ(s().pcore__afiq__IQ_DMA_LOW_ADDR_R, 1u);
    EXPECT_EQ(s().FIQ_DMA_BL_R, 3u);
    settle();
    // The byte address 0x1001 splits into word 0x400 and the offset 1 that was checked in
    // IQ_DMA_LOW_ADDR_R.
    EXPECT_EQ(s().FIQ_MADR_R, 0x1001u >> 2);
    s().M_FIQ_A_ACK_R = 1;
    s().M_FIQ_X_ACK_R = 1;
    core_clock();
    s().M_FIQ_A_ACK_R = 0;
    s().M_FIQ_X_ACK_R = 0;
    // D1 writes the first word shifted up a byte, D2 and DX whole words,
    // DF the leftover byte.
    struct Step {
        uint32_t state, be;
        const char* ack;
    };
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    // The bound of six ends the loop if the machine never returns to IQ_IDLE; a correct run takes
    // three turns.
    for (int i = 0; i < 6 && state() != s()._pcore__afiq__is___IQ_IDLE; ++i) {
        settle();
        seen.push_back({s().FIQ_BYTE_EN, s().FIQ_DATA_OUT});
        // True for the last full write. Answering it with DFE instead of D leads to IQ_DMA_DF,
        // where the leftover byte is written.
        const bool last = seen.size() == 3;
        (last ? s().M_FIQ_DFE_ACK_R : s().M_FIQ_D_ACK_R) = 1;
        core_clock();
        s().M_FIQ_D_ACK_R = 0;
        s().M_FIQ_DFE_ACK_R = 0;
        if (state() == s()._pcore__afiq__is___IQ_DMA_DF) {
            settle();
            // Only byte 0 is enabled in this write, so the other three are masked off before the
            // comparison.
            seen.push_back({s().FIQ_BYTE_EN, s().FIQ_DATA_OUT & 0xff});
            s().M_FIQ_DF_ACK_R = 1;
            core_clock();
            s().M_FIQ_DF_ACK_R = 0;
        }
    }
    EXPECT_EQ(state(), s()._pcore__afiq__is___IQ_IDLE);
    // A write joins the top byte left over from one word to the lower three bytes of the next. The
    // 0x44 of the first word becomes the low byte of 0x77665544, 0x88 that of 0xBBAA9988, and 0xCC
    // remains for the final write with enable 0x1. Three words in therefore make four writes out.
    const std::vector<std::pair<uint32_t, uint32_t>> want = {
        {0xe, 0x33221100u & 0xffffff00u}, {0xf, 0x77665544u}, {0xf, 0xBBAA9988u}, {0x1, 0xCCu}};
    ASSERT_EQ(seen.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(seen[k].first, want[k].first) << k;
        // Byte 0 of the first write is not enabled, so its value is left out of the comparison.
        if (k == 0)
            EXPECT_EQ(seen[k].second & 0xffffff00u, want[k].second) << k;
        else
            EXPECT_EQ(seen[k].second, want[k].second) << k;
    }
}

TEST_F(Pci_afiq, SkippedSingleDmaWordGoesStraightToTheFinalState)
{
    s().DMA_IQ_DRAM_ADDR = 0x2002;
    s().DMA_IQ_D1_SKP_R = 1;
    inbound(0x1, 0x4, {}, 1);
    until(s()._pcore__afiq__is___IQ_MEM);
    s().M_FIQ_A_ACK_R = 1;
    s().M_FIQ_X_ACK_R = 1;
    core_clock();
    s().M_FIQ_A_ACK_R = 0;
    s().M_FIQ_X_ACK_R = 0;
    EXPECT_EQ(state(), s()._pcore__afiq__is___IQ_DMA_D1);
    settle();
    // No acknowledge input is raised in this state: the logic makes its own, and the next clock
    // must reach IQ_DMA_DF with those inputs still low.
    EXPECT_EQ(s().pcore__afiq__IS_FAKE_DF_ACK, 1u);
    const std::string out = printed([&] { core_clock(); });
    EXPECT_EQ(state(), s()._pcore__afiq__is___IQ_DMA_DF);
    EXPECT_EQ(out, "");
}

TEST_F(Pci_afiq, I2oReadOfAnEmptyListForcesAllOnes)
{
    s().pcore__C_I2O_IBF_EMPTY_R = 1;
    s().pcore__C_I2O_ADDR = 0x0ABCDE;
    inbound(0x40, 13);  // inbound port (bit 2 clear), read
    until(s()._pcore__afiq__is___IQ_MEM);
    EXPECT_EQ(s().pcore__FIQ_NFORCE_FF_DATA_R, 1u);
    EXPECT_EQ(s().pcore__A_I2O_SEL_R, 0u) << "inbound free list";
    EXPECT_EQ(s().FIQ_MADR_R, 0x40u >> 2) << "the queue's address for the first clock";
    // The two addresses have to be checked on separate clocks. The first is the queue's own,
    // shifted to 0x10; the second is the list pointer, passed on unshifted.
    core_clock();
    EXPECT_EQ(s().FIQ_MADR_R, 0x0ABCDEu) << "the list pointer from the second";
    EXPECT_EQ(s().pcore__A_I2O_INC_R, 1u);
    EXPECT_EQ(s().pcore__FIQ_NFORCE_FF_DATA_R, 0u);
}

TEST_F(Pci_afiq, SpeculativeDataInIdleIsReportedAndTreatedAsMemory)
{
    inbound(0x5, 0x2);
    std::string out;
    // Output is gathered on each clock because the message belongs to the decode in IQ_IDLE and
    // would be missed if only the clock after the change were captured.
    for (int i = 0; i < 10 && state() == s()._pcore__afiq__is___IQ_IDLE; ++i)
        out += printed([&] { core_clock(); });
    EXPECT_EQ(state(), s()._pcore__afiq__is___IQ_MEM);
    EXPECT_TRUE(contains(out, "%E-pci|1; AFIQ_IS: Speculative Read decode while in IDLE state\n")) << out;
}

// ---- skipping settled modules is exact ----

// Two blocks run the same random traffic through all five modules, one
// skipping the combinational runs that could change nothing, one running
// every module in every pass; after every edge both hold the same states,
// RAMs and vectors and have printed the same.
class Pci_queue_lockstep : public Pci_queue_harness {
protected:
    Pci_queue_lockstep() : Pci_queue_harness(IBQ | OBQ | PFDQ | AFOQ | AFIQ) {}
    void SetUp() override
    {
        Pci_queue_harness::SetUp();
        pci_core_register(twin_, "qh_twin");
        pci_core_reset(twin_);
        // This word is part of s, which both() compares byte for byte, so it has to match the
        // other block's as well as let the twin print.
        twin_.s._DISABLE_DISPLAY = 0;
        twin_.comb_skip = false;
    }
    // The same step on both blocks; what each printed.
    template <class F>
    void both(F f)
    {
        // f runs twice, once for each block, and reaches the block through cur_. It must therefore
        // use s() and the clock helpers, not core_ directly, and must not draw random numbers or
        // change anything that the second run would see.
        cur_ = &core_;
        const std::string a = printed(f);
        cur_ = &twin_;
        const std::string b = printed(f);
        // Restored ahead of the checks, because a failing ASSERT returns at once and would leave
        // the helpers pointing at the twin.
        cur_ = &core_;
        ASSERT_EQ(a, b) << "step " << step_;
        ASSERT_EQ(std::memcmp(&core_.s, &twin_.s, sizeof(Pci_sigs)), 0)
            << "step " << step_ << ": " << first_diff();
        // The RAMs and the vectors below are members of the block outside s, so the comparison
        // above does not reach them.
        auto same_array = [&](Lw_array Pci_core::*a, int words) {
            return std::memcmp((core_.*a).words(), (twin_.*a).words(), words * 4u) == 0;
        };
        ASSERT_TRUE(same_array(&Pci_core::pcore__ibq__xq__RAM_DATA, 16));
        ASSERT_TRUE(same_array(&Pci_core::pcore__ibq__adq__RAM_DATA, 2176));
        ASSERT_TRUE(same_array(&Pci_core::pcore__obq__xq__RAM_DATA, 16));
        ASSERT_TRUE(same_array(&Pci_core::pcore__obq__adq__RAM_DATA, 2176));
        ASSERT_TRUE(same_array(&Pci_core::pcore__pfdq__dq__RAM_DATA, 1024));
        for (auto v :
             {&Pci_core::pcore__ibq__IBQ_RDATA, &Pci_core::pcore__ibq__adq__P_OB__PRE_DATA_OUT,
              &Pci_core::pcore__obq__adq__P_OB__PRE_DATA_OUT, &Pci_core::pcore__pfdq__dq__P_IB__PRE_DATA_OUT,
              &Pci_core::pcore__afoq__ARM_PB_CSR_DATA_SNAP_R})
            ASSERT_EQ(std::memcmp((core_.*v)->raw_words(), (twin_.*v)->raw_words(), 8), 0)
                << "step " << step_;
        ++step_;
    }
    // Walks the table and the struct together. i counts only SIGNAL entries, as the other kinds
    // have no word in s; counting them too would attach the wrong name to the words that follow.
    // An empty result means no table signal differs.
    std::string first_diff()
    {
        // The block's words are the table's signals, in order.
        const auto* a = reinterpret_cast<const uint32_t*>(&core_.s);
        const auto* b = reinterpret_cast<const uint32_t*>(&twin_.s);
        size_t i = 0;
        for (const Pci_state_info& e : pci_state_table()) {
            if (e.kind != SIGNAL)
                continue;
            if (a[i] != b[i])
                return e.name;
            ++i;
        }
        return "";
    }
    Pci_core twin_;
    // Advances only after all comparisons have passed, so the number in a failure message is that
    // of the failing step, counted from 0.
    int step_ = 0;
};

TEST_F(Pci_queue_lockstep, RandomTrafficGivesTheSameStatesWithAndWithoutSkipping)
{
    uint32_t seed = 12345;
    auto rnd = [&](uint32_t n) {
        // The fixed seed makes a failing step repeatable. Results come from the upper half of the
        // word, because the low bits of such a generator repeat after few draws.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    // Mostly quiet inputs with bursts of activity, so that modules settle
    // and wake again.
    uint32_t Pci_sigs::*const ones[] = {&Pci_sigs::pcore__PSM_IBQ_WRITE_E1,
                                        &Pci_sigs::pcore__PSM_IBQ_SET_OWN,
                                        &Pci_sigs::pcore__PSM_IBQ_PARERR,
                                        &Pci_sigs::pcore__PSM_IBQ_CONT_PR,
                                        &Pci_sigs::pcore__PSM_OBQ_X_READ,
                                        &Pci_sigs::pcore__PSM_OBQ_AD_READ,
                                        &Pci_sigs::pcore__PSM_OBQ_ENADOUT_PR,
                                        &Pci_sigs::M_PCI_RD_DATA_AVAIL_E1R,
                                        &Pci_sigs::c_sdr__par_err_h,
                                        &Pci_sigs::pcore__PCS_PFDQ_READ,
                                        &Pci_sigs::pcore__PCS_PFDQ_INVAL_PR,
                                        &Pci_sigs::pcore__PCS_PFDQ_ENADOUT_PR,
                                        &Pci_sigs::ARM_PB_LD_ADDR,
                                        &Pci_sigs::ARM_PB_LD_DATA_R,
                                        &Pci_sigs::AB_OBQ_REQ_R,
                                        &Pci_sigs::c_af__write_bh_r,
                                        &Pci_sigs::c_af__PCI_MEM_REGION_R,
                                        &Pci_sigs::c_af__PCI_IO_REGION_R,
                                        &Pci_sigs::c_af__PCI_OBQ_REGION_R,
                                        &Pci_sigs::DMA_OBQ_REQ9_R,
                                        &Pci_sigs::DMA_OBQ_REQ17_R,
                                        &Pci_sigs::DMA_OBQ_TRANS_E1R,
                                        &Pci_sigs::M_FIQ_A_ACK_R,
                                        &Pci_sigs::M_FIQ_X_ACK_R,
                                        &Pci_sigs::M_FIQ_D_ACK_R,
                                        &Pci_sigs::M_FIQ_DF_ACK_R,
                                        &Pci_sigs::M_FIQ_DFE_ACK_R,
                                        &Pci_sigs::AB_ARM_IBQ_DREAD,
                                        &Pci_sigs::AB_ARM_IBQ_READ,
                                        &Pci_sigs::pcore__PSM_APRIP_PR,
                                        &Pci_sigs::pcore__C_I2O_IBF_EMPTY_R,
                                        &Pci_sigs::DMA_IQ_D1_SKP_R,
                                        &Pci_sigs::pcore__PDA_IBQ_PHIT_PR,
                                        &Pci_sigs::pcore__PSM_IBQ_ERR,
                                        &Pci_sigs::DMA_OBQ_STRANS_E2R,
                                        &Pci_sigs::pcore__C_I2O_OBP_EMPTY_R,
                                        &Pci_sigs::pcore__CRB_PF_MEM_EN_R,
                                        &Pci_sigs::pcore__CRB_PF_MEM_READ_TYPE_R,
                                        &Pci_sigs::c_af__PCI_CFG1_REGION_R,
                                        &Pci_sigs::DMA_O_ALL_BYTES};
    uint32_t Pci_sigs::*const words[] = {&Pci_sigs::pcore__PDA_IBQ_AD,
                                         &Pci_sigs::pcore__PDA_IBQ_CMDBE,
                                         &Pci_sigs::pcore__PSM_IBQ_BL,
                                         &Pci_sigs::c_sdr__write_data,
                                         &Pci_sigs::c_af__obq_addr_r,
                                         &Pci_sigs::c_af__obq_be_r,
                                         &Pci_sigs::pci_asb__pci_dp__c_af__write_data,
                                         &Pci_sigs::DMA_O_AD,
                                         &Pci_sigs::DMA_O_CMDBE,
                                         &Pci_sigs::DMA_O_BL,
                                         &Pci_sigs::DMA_IQ_DRAM_ADDR,
                                         &Pci_sigs::DMA_IQ_D1_BE_R,
                                         &Pci_sigs::pcore__C_I2O_ADDR,
                                         &Pci_sigs::pcore__CRB_PF_MEM_PF_LEN_R,
                                         &Pci_sigs::pcore__CRB_PF_MEM_CMP_MASK_R,
                                         &Pci_sigs::pcore__CRB_PF_MEM_BASE_ADDR_R,
                                         &Pci_sigs::pcore__CRB_PCI_ADDR_EXT_UAB_R,
                                         &Pci_sigs::pcore__CRB_PCI_ADDR_EXT_IO_R};
    // Paired with words by position, so the two lists must change together. The third mask, 31,
    // keeps PSM_IBQ_BL within five bits.
    const uint32_t masks[] = {0xffffffff, 15,         31,    0xffffffff, 0x7ffffff, 15,
                              0xffffffff, 0xffffffff, 15,    31,         0xfffffff, 15,
                              0x3ffffff,  7,          0x7ff, 0x7ff,      7,         0xffff};
    // Resetting through both() compares the reset as well and counts as the first step.
    both([&] {
        s().c__pcore_rst_r_l = 0;
        s().pcore__c__pcore_rst_p_l = 0;
        run(2);
        s().c__pcore_rst_r_l = 1;
        s().pcore__c__pcore_rst_p_l = 1;
        run(2);
    });
    size_t lone = 0;
    for (int i = 0; i < 6000; ++i) {
        // The first 200 of every 600 steps are busy: 0 to 199, then 600 to 799, with quiet steps
        // between.
        const bool busy = (i / 200) % 3 == 0;
        // Filled here, outside both(), so that the two blocks receive the same values.
        std::vector<std::pair<uint32_t Pci_sigs::*, uint32_t>> set;
        // Quiet stretches raise one input alone now and then, so that a
        // settled module sees a single change.
        if (i % 8 == 0)
            lone = rnd(sizeof ones / sizeof ones[0]);
        // In quiet stretches the chosen input is up for four steps and down for the next four. The
        // all-ones value matches no index, so then the whole list is written as 0.
        const size_t k_lone = !busy && i % 8 < 4 ? lone : ~size_t{0};
        for (size_t k = 0; k < sizeof ones / sizeof ones[0]; ++k)
            set.push_back({ones[k], (busy && rnd(4) == 0) || k == k_lone ? 1u : 0u});
        // Unlike the flags, a word that is not drawn keeps its last value. Multiplying by 0x10001
        // repeats the sixteen random bits in both halves, 0x1234 becoming 0x12341234, before the
        // mask cuts it to width.
        for (size_t k = 0; k < sizeof words / sizeof words[0]; ++k)
            if (busy && rnd(3) == 0)
                set.push_back({words[k], rnd(0x10000) * 0x10001u & masks[k]});
        // Now and then a reset of either domain.
        set.push_back({&Pci_sigs::c__pcore_rst_r_l, rnd(200) != 0});
        // Resets are active low: a draw of 0, about one step in 300, asserts this one for that
        // step.
        set.push_back({&Pci_sigs::pcore__c__pcore_rst_p_l, rnd(300) != 0});
        // Edges are drawn without regard to the previous one, so two rises may follow each other;
        // what matters is that both blocks get the same order.
        const int which = static_cast<int>(rnd(4));
        both([&] {
            for (auto& [f, v] : set)
                s().*f = v;
            switch (which) {
            case 0: pci_rise(); break;
            case 1: pci_fall(); break;
            case 2: core_rise(); break;
            default: core_fall(); break;
            }
        });
        // A failed ASSERT returns only from both(), so without this the loop would go on comparing
        // blocks that have already diverged.
        if (HasFatalFailure())
            return;
    }
    // The reset and the loop make 6001 steps when every comparison passed.
    EXPECT_GT(step_, 6000);
}

// ---- from the core's bus ----

namespace chip_amba {

using chip_test::Chip_model_test;
using chip_test::req;
using chip_test::Request;

class Pci_core_writes : public Chip_model_test {
protected:
    void SetUp() override
    {
        Chip_model_test::SetUp();
        init_one_chip();
        chip_ = find_chip("");
        ASSERT_NE(chip_, nullptr);
        set("PCI_CFN", 3);
        set("pci.art.enable", 1);
        cycles(5);
        set("k.B_RESET_L", 1);
        // c_reset may clear some cycles after B_RESET_L goes up, and the tests send requests only
        // once it has.
        for (int i = 0; i < 400 && chip_->k.c_reset; ++i)
            cycles(1);
        ASSERT_EQ(chip_->k.c_reset, 0u);
    }
    Pci_sigs& s() { return chip_->pci.core->s; }
    // Returns when the bus model has neither a waiting nor a current request. That ends the bus
    // side only; the queue logic may still hold the write, which is why until_handed_over()
    // follows.
    void write(uint32_t addr, std::vector<uint32_t> data)
    {
        Request r = req(1, addr, 4, static_cast<uint32_t>(data.size()), 0, data);
        ASSERT_EQ(amba_add_req(chip_->ax, 1, r.data(), 0), 1);
        for (int i = 0; i < 400 && (chip_->ax.queue.count() || chip_->ax.curr_valid); ++i)
            cycles(1);
        ASSERT_FALSE(chip_->ax.curr_valid);
    }
    // Until the queue logic has handed its last transaction over.
    void until_handed_over(uint32_t n)
    {
        // Waits for equality, so a pointer that has already gone past n also uses up the 400
        // cycles and fails.
        for (int i = 0; i < 400 && s().pcore__obq__X_AW_R != n; ++i)
            cycles(1);
        ASSERT_EQ(s().pcore__obq__X_AW_R, n);
    }
    uint32_t xq(int i) { return *pci_array_word(chip_->pci.core->pcore__obq__xq__RAM_DATA, i); }
    // In a row, [0] is the address or data word and [1] the command or the byte enables.
    const uint32_t* adq(int i) { return pci_array_row(chip_->pci.core->pcore__obq__adq__RAM_DATA, 34, i); }

    Chip* chip_ = nullptr;
};

TEST_F(Pci_core_writes, AWordWrittenToPciMemoryEntersTheOutboundQueue)
{
    write(0x60001000, {0xCAFE0001});
    until_handed_over(1);
    EXPECT_EQ(xq(0), (1u << 6) | (1u << 1) | 1u) << "all bytes, one word";
    // The leading 6 of the bus address does not appear on the PCI side: 0x60001000 becomes 0x1000.
    EXPECT_EQ(adq(0)[0], 0x1000u);
    EXPECT_EQ(adq(0)[1], 7u) << "memory write";
    EXPECT_EQ(adq(1)[0], 0xCAFE0001u);
    EXPECT_EQ(adq(1)[1], 0u) << "active-low byte enables";
    EXPECT_EQ(s().pcore__obq__AD_AW_E1_R, 2u);
    // Handed over once: the request dropped with the post buffer.
    cycles(200);
    EXPECT_EQ(s().pcore__obq__X_AW_R, 1u);
    EXPECT_EQ(s().pcore__obq__AD_AW_E1_R, 2u);
    EXPECT_EQ(errors(), 0);
}

}  // namespace chip_amba

}  // namespace

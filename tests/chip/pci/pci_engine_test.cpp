// The PCI protocol engine at its boundary: its modules alone (target,
// master, address/data path, delayed reads, arbiter) on a block of their
// own, clocked PCI cycle by PCI cycle, with the test playing the other
// agents on the bus and the queues around the engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "chip/pci/pci_core.h"
#include "chip/pci/pci_model.h"

namespace {

// What the other agents drive in a cycle (1 = high, as on the pins).
struct Bus {
    uint32_t frame = 1, irdy = 1, trdy = 1, stop = 1, devsel = 1, perr = 1, serr = 1;
    uint32_t ad = 0, cbe = 0xf, par = 0, gnt = 3, req = 3;
    bool drives_ad = false, drives_par = false;
};

class Engine {
public:
    Engine()
    {
        pci_core_reset(core_);
        in_.pci_frame = in_.pci_irdy = in_.pci_trdy = in_.pci_stop = in_.pci_devsel = 1;
        in_.pci_perr = in_.pci_serr = in_.pci_par = 1;
        in_.pci_gnt = in_.pci_req = 3;
        in_.pci_cbe = 0xf;
        settle();
        // A few clocks in reset, then out of it.
        for (int i = 0; i < 3; ++i)
            clock(Bus());
        core_.s.pcore__p__RSTP_L = 1;
        core_.s.pcore__p__parb__RSTP_L = 1;
        settle();
    }
    Pci_sigs& s() { return core_.s; }

    // One PCI clock: the rising edge takes the bus of the last cycle, then
    // the bus of this cycle (the test's agents together with what the
    // engine decided to drive last cycle) settles the engine.
    void clock(const Bus& other)
    {
        Pci_sigs& S = core_.s;
        const Bus chip = chip_drive();
        S.B__PCI_CLK_H_OUT = 1;
        Pci_ctx c{core_, S, S, in_};
        c.pending = pending_;
        pci_psm_tgt_clock(c);
        pci_psm_mas_clock(c);
        pci_pda_clock(c);
        pci_pcs_clock(c);
        pci_parb_clock(c);
        c.apply();
        S._last_B__PCI_CLK_H_OUT = 1;
        in_.pci_frame = other.frame & chip.frame;
        in_.pci_irdy = other.irdy & chip.irdy;
        in_.pci_trdy = other.trdy & chip.trdy;
        in_.pci_stop = other.stop & chip.stop;
        in_.pci_devsel = other.devsel & chip.devsel;
        in_.pci_perr = other.perr & chip.perr;
        in_.pci_serr = other.serr & chip.serr;
        in_.pci_gnt = other.gnt;
        in_.pci_req = other.req;
        in_.pci_ad = chip.drives_ad ? chip.ad : other.ad;
        in_.pci_cbe = chip.cbe != 0x10 ? chip.cbe : other.cbe;
        in_.pci_par = chip.drives_par ? chip.par : other.par;
        in_.pci_idsel = (in_.pci_ad >> 31) & 1;
        settle();
        S.B__PCI_CLK_H_OUT = 0;
        S._last_B__PCI_CLK_H_OUT = 0;
        ++cycle_;
    }
    void settle()
    {
        for (int i = 0; i < 100; ++i) {
            Pci_ctx c{core_, core_.s, core_.s, in_};
            // The requests and the master's grant, as the unit's input
            // section assembles them.
            Pci_sigs& S = core_.s;
            c.set(S.c__gnt_in_l_0, ((in_.pci_cfn >> 1) & 1 ? S.c__pciarb_gnt_out_0_l : in_.pci_gnt) & 1);
            c.set(S.c__pciarb_req_in_l, ((in_.pci_req & 3) << 1) | (S.c__req_out_l_0 & 1));
            pci_psm_decode_comb(c);
            pci_pda_decode_comb(c);
            pci_pcs_comb(c);
            pci_psm_tgt_comb(c);
            pci_psm_mas_comb(c);
            pci_pda_comb(c);
            pci_parb_comb(c);
            if (!c.changed)
                return;
        }
        ADD_FAILURE() << "the engine did not settle";
    }
    // What the engine drives in the coming cycle.
    Bus chip_drive()
    {
        const Pci_sigs& S = core_.s;
        Bus b;
        if (S.PSM_OETARGET_E1) {
            b.trdy = ~S.PSM_TRDYOUT_E1 & 1;
            b.stop = ~S.PSM_STOPOUT_E1 & 1;
            b.devsel = ~S.PSM_DEVSELOUT_E1 & 1;
        }
        if (S.PE_PSM_FRAME_E1)
            b.frame = ~S.PO_PSM_FRAME_E1 & 1;
        if (S.PE_PSM_IRDY_E1)
            b.irdy = ~S.PO_PSM_IRDY_E1 & 1;
        if (S.PSM_PERR_EN_H)
            b.perr = ~S.PSM_PERROUT_E1 & 1;
        if (S.PSM_OESERR_E1)
            b.serr = 0;
        b.drives_ad = S.PSM_OEADOUT_E1 & 1;
        b.ad = S.PDA_AD_OUT_E1;
        b.cbe = S.PE_PSM_CBE_E1 ? S.PDA_CBE_OUT_E1 & 0xf : 0x10;
        b.drives_par = S.PSM_OEADOUT_PR & 1;
        b.par = S.PDA_PAR_OUT & 1;
        return b;
    }
    const Pci_inputs& bus() const { return in_; }
    void set_cfn(uint32_t cfn)
    {
        in_.pci_cfn = cfn;
        settle();
    }
    int cycle() const { return cycle_; }

private:
    Pci_core core_;
    Pci_inputs in_;
    Pci_write pending_[PCI_MAX_PENDING];
    int cycle_ = 0;
};

// Output printed while f runs.
std::string printed(const std::function<void()>& f)
{
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// ---- arbiter ----

TEST(Pci_arbiter, RotatesParksAndLeavesAGapBetweenOwners)
{
    Engine e;
    e.set_cfn(2);
    Pci_sigs& s = e.s();
    auto owner = [&s]() {
        switch (s.c__pciarb_gnt_out_e1 & 7) {
        case 6: return 0;
        case 5: return 1;
        case 3: return 2;
        case 7: return -1;
        default: return -2;  // two grants at once
        }
    };
    // The chip's master requests through its own line: bus mastering on,
    // outbound work waiting, the inbound queue without room so it never
    // starts.
    s.pcore__p__CRB_BUS_MASTER_R = 1;
    s.pcore__OBQX_EMPTY_D0 = 0;
    Bus all;
    all.req = 0;  // REQ0# and REQ1# low
    std::vector<int> seq;
    for (int i = 0; i < 60; ++i) {
        e.clock(all);
        const int o = owner();
        ASSERT_NE(o, -2);
        if (o >= 0 && (seq.empty() || seq.back() != o))
            seq.push_back(o);
    }
    ASSERT_GE(seq.size(), 6u);
    // Owner 0 after reset; each next owner is the following requester.
    for (size_t i = 1; i < seq.size(); ++i)
        EXPECT_EQ(seq[i], (seq[i - 1] + 1) % 3) << i;
    // Nobody requests: the grant stays where it was.
    s.pcore__p__CRB_BUS_MASTER_R = 0;
    Bus none;
    for (int i = 0; i < 6; ++i)
        e.clock(none);
    const int parked = owner();
    for (int i = 0; i < 10; ++i)
        e.clock(none);
    EXPECT_EQ(owner(), parked);
    EXPECT_GE(parked, 0);
    // In reset every grant is removed.
    s.pcore__p__parb__RSTP_L = 0;
    e.clock(none);
    EXPECT_EQ(s.c__pciarb_gnt_out_e1, 7u);
}

TEST(Pci_arbiter, OwnerKeepsTheGrantWhileItsTransactionRuns)
{
    Engine e;
    e.set_cfn(2);
    Pci_sigs& s = e.s();
    Bus b;
    b.req = 2;  // REQ0# only
    for (int i = 0; i < 6 && s.c__pciarb_gnt_out_e1 != 5; ++i)
        e.clock(b);
    ASSERT_EQ(s.c__pciarb_gnt_out_e1, 5u);
    // Master 1 starts a long transaction at once; REQ1# now asks too.
    b.req = 0;
    b.frame = 0;
    b.req = 2;
    e.clock(b);  // FRAME# low on the grant
    b.req = 0;
    for (int i = 0; i < 10; ++i) {
        e.clock(b);
        EXPECT_EQ(s.c__pciarb_gnt_out_e1, 5u) << i;
        b.irdy = 0;
    }
    b.frame = b.irdy = 1;
    int changed_at = -1;
    for (int i = 0; i < 8 && changed_at < 0; ++i) {
        e.clock(b);
        if (s.c__pciarb_gnt_out_e1 != 5)
            changed_at = i;
    }
    ASSERT_GE(changed_at, 0);
    EXPECT_EQ(s.c__pciarb_gnt_out_e1, 7u);  // first the cycle without a grant
    e.clock(b);
    EXPECT_EQ(s.c__pciarb_gnt_out_e1, 3u);  // then REQ1#
}

// ---- master ----

class Master : public testing::Test {
protected:
    void SetUp() override
    {
        Pci_sigs& s = e.s();
        s.pcore__p__CRB_BUS_MASTER_R = 1;
        s.pcore__p__psm____IQ2_1 = 1;  // its synchronised copy
        s.pcore__IBQX_FULL_PR = 0;
        for (uint32_t* f :
             {&s.pcore__IBQAD_ONE_OR_MORE_PR, &s.pcore__IBQAD_FOUR_OR_MORE_PR, &s.pcore__IBQAD_SIX_OR_MORE_PR,
              &s.pcore__IBQX_FIVE_OR_MORE_PR, &s.pcore__IBQX_SEVEN_OR_MORE_PR})
            *f = 1;
        s.pcore__OBQX_EMPTY_D0 = s.pcore__OBQX_EMPTY_D1 = 1;
        e.settle();
    }
    // An outbound transaction at the queue's head.
    void queue(uint32_t addr, uint32_t code, uint32_t words)
    {
        Pci_sigs& s = e.s();
        s.pcore__OBQ_AD = addr;
        s.pcore__OBQ_CMDBE = code;
        s.pcore__OBQ_BL_PR = words;
        s.pcore__OBQX_EMPTY_D0 = s.pcore__OBQX_EMPTY_D1 = 0;
        e.settle();
    }
    Engine e;
};

TEST_F(Master, NoRequestWithBusMasteringOff)
{
    Pci_sigs& s = e.s();
    s.pcore__p__CRB_BUS_MASTER_R = 0;
    s.pcore__p__psm____IQ2_1 = 0;
    queue(0x1000, 7, 2);
    Bus b;
    b.gnt = 3;
    for (int i = 0; i < 20; ++i) {
        e.clock(b);
        EXPECT_EQ(s.PO_PSM_REQ_E1, 0u) << i;
        EXPECT_EQ(s.PE_PSM_FRAME_E1, 0u) << i;
    }
}

TEST_F(Master, WriteWithoutDevselEndsInMasterAbortAndIsDiscarded)
{
    Pci_sigs& s = e.s();
    queue(0x00001000, 7, 3);
    Bus b;
    b.gnt = 3;
    e.clock(b);
    EXPECT_EQ(s.PO_PSM_REQ_E1, 1u);
    b.gnt = 2;  // GNT0# to the chip
    bool addressed = false, aborted = false, discarded = false;
    for (int i = 0; i < 20; ++i) {
        e.clock(b);
        if (e.bus().pci_frame == 0 && !addressed) {
            addressed = true;
            EXPECT_EQ(e.bus().pci_ad, 0x1000u);
            EXPECT_EQ(e.bus().pci_cbe, 7u);  // memory write
        }
        aborted = aborted || s.pcore__p__P_SET_REC_MAS_ABORT_PR;
        if (s.pcore__p__psm__obqsm__PSM_O_STATE_PR == 6) {
            discarded = true;
            s.pcore__OBQX_EMPTY_D0 = s.pcore__OBQX_EMPTY_D1 = 1;
        }
    }
    EXPECT_TRUE(addressed);
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(discarded);
    EXPECT_EQ(s.pcore__p__psm__obqsm__PSM_O_STATE_PR, 0u);
    EXPECT_EQ(e.bus().pci_frame, 1u);
    EXPECT_EQ(e.bus().pci_irdy, 1u);
}

TEST_F(Master, ProcessorReadWithoutDevselReturnsAnErrorWord)
{
    Pci_sigs& s = e.s();
    queue(0x00002000, 0, 0xf);  // single-dword read, byte enables in the length
    Bus b;
    b.gnt = 2;
    int error_words = 0;
    bool written = false;
    for (int i = 0; i < 20; ++i) {
        e.clock(b);
        // The word the inbound queue takes a cycle after the write
        // request: all ones, code 0 (a read that received nothing).
        if (written) {
            EXPECT_EQ(s.pcore__PDA_IBQ_AD, 0xFFFFFFFFu);
            EXPECT_EQ(s.pcore__PDA_IBQ_CMDBE, 0u);
        }
        written = s.pcore__PSM_IBQ_WRITE_E1 && s.pcore__p__psm__PSM_MAS_ERR_WR_E1;
        if (written) {
            ++error_words;
            EXPECT_EQ(s.pcore__p__psm__PSM_SET_OWN_E1, 1u);
        }
        if (s.pcore__PSM_OBQ_X_READ)  // the queue gives up its only entry
            s.pcore__OBQX_EMPTY_D0 = s.pcore__OBQX_EMPTY_D1 = 1;
    }
    EXPECT_EQ(error_words, 1);
    EXPECT_EQ(s.pcore__p__psm__obqsm__PSM_O_STATE_PR, 0u);
}

TEST_F(Master, RetryBeforeDataRestartsAtTheSavedAddress)
{
    Pci_sigs& s = e.s();
    queue(0x00003000, 7, 2);
    Bus b;
    b.gnt = 2;
    int addresses = 0;
    bool stopped = false;
    for (int i = 0; i < 30; ++i) {
        // The target claims and retries the first attempt.
        const bool chip_in_data = e.bus().pci_irdy == 0;
        b.devsel = b.stop = (chip_in_data && !stopped) ? 0 : 1;
        b.trdy = (chip_in_data && stopped) ? 0 : 1;
        e.clock(b);
        if (s.pcore__p__psm__obqsm__PSM_O_STATE_PR == 2)
            stopped = true;
        if (s.pcore__p__pcs__PCS_MASNEWADR_MLT) {
            ++addresses;
            EXPECT_EQ(e.bus().pci_ad, 0x3000u) << addresses;
            EXPECT_EQ(e.bus().pci_cbe, 7u) << addresses;
            if (addresses == 2)  // nothing more queued
                s.pcore__OBQX_EMPTY_D0 = s.pcore__OBQX_EMPTY_D1 = 1;
        }
    }
    EXPECT_TRUE(stopped);
    EXPECT_EQ(addresses, 2);
}

// ---- target and delayed reads ----

class Target : public testing::Test {
protected:
    void SetUp() override
    {
        Pci_sigs& s = e.s();
        s.pcore__CSR_INIT_COMPLETE_R = 1;
        s.pcore__p__CRB_MEM_SPACE_R = 1;
        s.pcore__p__CR_DRAM_BASE_R = 0x2000;  // 0x80000000
        s.pcore__p__CR_DRAM_BASE_MASK_R = 0x3ff;
        s.pcore__p__CSR_DRAM_WINDOW_ENABLE = 1;
        for (uint32_t* f : {&s.pcore__IBQAD_SIXTEEN_ORMORE_PR, &s.pcore__IBQX_SEVEN_OR_MORE_PR,
                            &s.pcore__IBQX_FIVE_OR_MORE_PR, &s.pcore__IBQAD_FIVE_OR_MORE_PR})
            *f = 1;
        s.pcore__PFDQ_EMPTY_PR = s.pcore__PFDQ_EMPTY_E1 = 1;
        s.pcore__p__pcs__PCS_PFDQ_EMPTY_D1_PR = s.pcore__p__pcs__PCS_PFDQ_EMPTY_D2_PR = 1;
        for (int i = 0; i < 3; ++i)  // through the synchronisers
            e.clock(Bus());
    }
    // A single-dword memory read by another master; the data it got, or
    // -1 when it was retried (or nothing answered within the limit).
    int64_t read_once(uint32_t addr, int cmd = 6)
    {
        Bus b;
        b.frame = 0;
        b.ad = addr;
        b.cbe = static_cast<uint32_t>(cmd);
        e.clock(b);  // address phase
        b.frame = 1;
        b.irdy = 0;
        b.cbe = 0;
        for (int i = 0; i < 40; ++i) {
            e.clock(b);
            const Pci_inputs& p = e.bus();
            if (p.pci_trdy == 0) {
                const uint32_t got = p.pci_ad;
                Bus idle;
                e.clock(idle);
                e.clock(idle);
                return got;
            }
            if (p.pci_stop == 0 && p.pci_devsel == 0) {
                Bus idle;
                e.clock(idle);
                e.clock(idle);
                return -1;
            }
        }
        return -2;
    }
    // The prefetch data queue receives one word.
    void data_arrives(uint32_t word)
    {
        Pci_sigs& s = e.s();
        s.pcore__PFDQ_AD = word;
        s.pcore__PFDQ_EMPTY_PR = s.pcore__PFDQ_EMPTY_E1 = 0;
        s.pcore__PFDQ_ONELEFT_PR = s.pcore__PFDQ_ONELEFT_E1 = 1;
        s.c_sdr__pread_done_r ^= 1;  // the memory side has answered
        e.settle();
    }
    Engine e;
};

TEST_F(Target, DelayedReadIsRetriedQueuedAndAnsweredOnRepeat)
{
    Pci_sigs& s = e.s();
    // Dword 3 of a line: a one-dword delayed read.
    const uint32_t addr = 0x8001234C;
    std::vector<std::pair<uint32_t, uint32_t>> words;  // what the inbound queue is offered
    EXPECT_EQ(read_once(addr), -1);
    EXPECT_EQ(s.pcore__p__PCS_DLYCOMPPEND_PR, 1u);
    EXPECT_EQ(s.pcore__p__pda__PDA_DLY_ADR_PR, addr);
    EXPECT_EQ(s.pcore__p__PSM_ONE_DATA_DLYRD_PR, 1u);
    // Another address meanwhile is retried and changes nothing.
    EXPECT_EQ(read_once(0x80000000), -1);
    EXPECT_EQ(s.pcore__p__pda__PDA_DLY_ADR_PR, addr);
    // No data yet: the repeat is retried too.
    EXPECT_EQ(read_once(addr), -1);
    data_arrives(0xCAFEBABE);
    e.clock(Bus());
    e.clock(Bus());
    EXPECT_EQ(read_once(addr), 0xCAFEBABE);
    // The controller empties the queue and goes idle.
    s.pcore__PFDQ_EMPTY_PR = s.pcore__PFDQ_EMPTY_E1 = 1;
    s.pcore__PFDQ_ONELEFT_PR = s.pcore__PFDQ_ONELEFT_E1 = 0;
    for (int i = 0; i < 4; ++i)
        e.clock(Bus());
    EXPECT_EQ(s.pcore__p__pcs__drsm__PCS_RSTATE_PR, 0u);
    EXPECT_EQ(s.pcore__p__PCS_DLYCOMPPEND_PR, 0u);
}

TEST_F(Target, DelayedReadRequestWordGoesToTheInboundQueue)
{
    Pci_sigs& s = e.s();
    s.pcore__p__CR_DRAM_BASE_R = 0x8C000000 >> 18;
    s.pcore__p__CR_DRAM_BASE_MASK_R = 0x00f;  // a 4 MB window at 0x8C000000
    Bus b;
    b.frame = 0;
    b.ad = 0x8C256788;
    b.cbe = 6;
    e.clock(b);
    b.frame = 1;
    b.irdy = 0;
    b.cbe = 0;
    e.clock(b);  // decode cycle
    EXPECT_EQ(s.pcore__p__PCS_LD_DLYRDADR, 1u);
    EXPECT_EQ(s.pcore__PSM_IBQ_WRITE_E1, 1u);
    e.clock(b);
    // Taken by the queue now: a DRAM read address with only the window's
    // bits in 27-18, and its length (dword 2 of 4: two dwords).
    EXPECT_EQ(s.pcore__PDA_IBQ_CMDBE, 14u);
    EXPECT_EQ(s.pcore__PDA_IBQ_AD, 0x80256788u);
    EXPECT_EQ(s.pcore__PSM_IBQ_BL, 2u);
    EXPECT_EQ(s.pcore__p__psm__PSM_SET_OWN_PR, 1u);
}

TEST_F(Target, DiscardTimerDropsAnUncollectedCompletion)
{
    Pci_sigs& s = e.s();
    s._pcore__p__pcs___DISCD_WARN = 32760;
    EXPECT_EQ(read_once(0x8000000C), -1);
    data_arrives(1);
    int expired_at = -1, start = e.cycle();
    const std::string out = printed([&] {
        for (int i = 0; i < 33000 && expired_at < 0; ++i) {
            e.clock(Bus());
            if (s.pcore__p__PCS_DISCTEXPIRED_PR)
                expired_at = e.cycle() - start;
        }
        e.clock(Bus());
    });
    // The counter starts once the data waits and takes 32767 cycles.
    EXPECT_GE(expired_at, 32767);
    EXPECT_LE(expired_at, 32772);
    // A warning on every cycle from the warning threshold on.
    const size_t first = out.find("Long delayed completion latency on transaction, possible model hang.\n");
    EXPECT_GE(count(out, "Long delayed completion latency on transaction, possible model hang.\n"), 8);
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(count(out,
                    "%W-pci|1; Delayed completion discard timer has expired, discarding transaction, are you "
                    "testing error logic?\n"),
              1)
        << out.substr(0, 3000);
    EXPECT_EQ(s.pcore__P_SET_DISC_TIMR_EXP_PR, 1u);
    s.pcore__PFDQ_EMPTY_PR = s.pcore__PFDQ_EMPTY_E1 = 1;
    e.clock(Bus());
    e.clock(Bus());
    EXPECT_EQ(s.pcore__p__PCS_DLYCOMPPEND_PR, 0u);
}

TEST_F(Target, FastDiscardExpiresAtOnceWithAnInformationMessage)
{
    Pci_sigs& s = e.s();
    s._pcore__p__pcs___DISCD_HYPERFAST = 1;
    s._DISABLE_DISPLAY = 0;
    const std::string out = printed([&] {
        EXPECT_EQ(read_once(0x8000000C), -1);
        e.clock(Bus());
    });
    EXPECT_NE(out.find("%I-pci|1; Delayed completion discard timer has expired"), std::string::npos) << out;
    EXPECT_EQ(s.pcore__p__PCS_DLYCOMPPEND_PR, 0u);
}

TEST_F(Target, SlowDataPhaseTimesOutWithStop)
{
    Pci_sigs& s = e.s();
    // A register read whose data never comes back from the core side.
    s.pcore__p__CR_CSR_MEMORY_BASE_R = 0x00400000 >> 7;  // register window at 0x00400000
    Bus b;
    b.frame = 0;
    b.ad = 0x00400008;
    b.cbe = 6;
    int stop_at = -1, devsel_at = -1;
    const std::string out = printed([&] {
        e.clock(b);
        b.frame = 1;
        b.irdy = 0;
        b.cbe = 0;
        for (int i = 0; i < 30 && stop_at < 0; ++i) {
            e.clock(b);
            if (devsel_at < 0 && e.bus().pci_devsel == 0)
                devsel_at = i;
            if (e.bus().pci_stop == 0)
                stop_at = i;
        }
    });
    ASSERT_GE(devsel_at, 0);
    EXPECT_EQ(stop_at - devsel_at, 16);
    EXPECT_EQ(e.bus().pci_trdy, 1u);
    EXPECT_NE(out.find("%W-pci|1; \n pcs_tgt: TARGET DATA INVALIDATE - dataphase timed out"),
              std::string::npos);
    EXPECT_EQ(s.pcore__PSM_CSR_REQ_PR, 1u);  // still waiting for the register block
}

// The all-ones word a master or target abort leaves for the core is the
// master's read data; a target write claimed while that select is still on
// keeps its own address (it went to the top of SDRAM).
TEST_F(Target, WriteRightAfterAMasterAbortKeepsItsAddress)
{
    Pci_sigs& s = e.s();
    Bus b;
    b.frame = 0;
    b.ad = 0x80000040;
    b.cbe = 7;
    std::vector<uint32_t> words;
    bool wrote = false;
    for (int i = 0; i < 12 && words.size() < 2; ++i) {
        e.clock(b);
        s.pcore__p__psm__PSM_MAS_TABT_D2_PR = 1;  // the chip's own read just aborted
        e.settle();
        if (wrote)
            words.push_back(s.pcore__PDA_IBQ_AD);
        wrote = s.pcore__PSM_IBQ_WRITE_E1;
        b.frame = 1;
        b.irdy = 0;
        b.cbe = 0;
        b.ad = 0x12345678;
    }
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words[0], 0x80000040u);
}

TEST_F(Target, WriteBurstIsCutAtEightDwordBoundaries)
{
    Pci_sigs& s = e.s();
    Bus b;
    b.frame = 0;
    b.ad = 0x80000010;  // dword 4 of a 128-byte block
    b.cbe = 7;
    e.clock(b);
    b.irdy = 0;
    b.cbe = 0;
    std::vector<uint32_t> entries;  // burst length at each hand-over
    std::vector<uint32_t> cont;
    int data = 0;
    for (int i = 0; i < 40 && data < 20; ++i) {
        b.ad = 0x1000 + static_cast<uint32_t>(data);
        b.frame = data == 19 ? 1 : 0;
        e.clock(b);
        if (s.pcore__PSM_IBQ_SET_OWN) {
            entries.push_back(s.pcore__PSM_IBQ_BL);
            cont.push_back(s.pcore__PSM_IBQ_CONT_PR);
        }
        if (e.bus().pci_trdy == 0 && e.bus().pci_irdy == 0)
            ++data;
        ASSERT_EQ(e.bus().pci_stop, 1u) << i;
    }
    for (int i = 0; i < 3; ++i) {
        e.clock(Bus());
        if (s.pcore__PSM_IBQ_SET_OWN) {
            entries.push_back(s.pcore__PSM_IBQ_BL);
            cont.push_back(s.pcore__PSM_IBQ_CONT_PR);
        }
    }
    EXPECT_EQ(entries, (std::vector<uint32_t>{4, 8, 8}));
    EXPECT_EQ(cont, (std::vector<uint32_t>{0, 1, 1}));
}

}  // namespace

// The PCI unit's dual-clock queues: Gray counts and free-entry counts, and
// the inbound, outbound and prefetch data queues filled and drained across
// their two clocks, edge by edge, at their boundaries.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "chip/pci/pci_dcq.h"
#include "pci_queue_harness.h"
#include "tests/chip/chip_model_fixture.h"

namespace {

using chip_test::contains;
using chip_test::Pci_queue_harness;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

// ---- the common mechanism ----

TEST(Pci_dcq, GrayCountStepsOneBitAtATimeAndReadsBack)
{
    // The 5-bit reflected code as its counts run.
    const uint32_t want[] = {0, 1, 3, 2, 6, 7, 5, 4, 12, 13, 15, 14, 10, 11, 9, 8, 24};
    for (uint32_t b = 0; b < sizeof want / sizeof want[0]; ++b)
        EXPECT_EQ(pci_gray(b), want[b]) << b;
    uint32_t g = 0;
    for (uint32_t b = 0; b < 64; ++b) {
        EXPECT_EQ(pci_gray_bin(g), b);
        const uint32_t n = pci_gray_inc(g, 6);
        EXPECT_EQ(__builtin_popcount(n ^ g), 1) << "step " << b;
        g = n;
    }
    EXPECT_EQ(g, 0u) << "a 6-bit count wraps after 64 steps";
    EXPECT_EQ(pci_gray_inc(16, 5), 0u) << "the last 5-bit code (16) steps to 0";
}

TEST(Pci_dcq, FreeCountOfASixteenEntryQueue)
{
    struct Case {
        uint32_t w, r;  // binary write and read counts
        uint32_t full, num;
    } cases[] = {
        {0, 0, 0, 16},   // empty
        {5, 5, 0, 16},   // empty again after five in and out
        {16, 0, 1, 0},   // full: wraps differ, addresses equal
        {21, 5, 1, 0},   // full after wrapping
        {3, 0, 0, 13},   // three in use
        {18, 5, 0, 3},   // thirteen in use across the wrap
        {31, 16, 0, 1},  // fifteen in use, both past the wrap
        {1, 31, 0, 14},  // the reader wrapped, the writer too
    };
    for (const Case& k : cases) {
        const Pci_free_count f = pci_free_count(k.w, pci_gray(k.r), 4);
        EXPECT_EQ(f.b_ra, k.r) << k.w << "/" << k.r;
        EXPECT_EQ(f.full, k.full) << k.w << "/" << k.r;
        EXPECT_EQ(f.num, k.num) << k.w << "/" << k.r;
    }
}

// ---- inbound queue ----

class Pci_ibq : public Pci_queue_harness {
protected:
    void SetUp() override
    {
        Pci_queue_harness::SetUp();
        reset();
    }
    // One word into the address/data queue on the PCI clock; the
    // transaction entry's fields ride along.
    void write_word(uint32_t ad, uint32_t cmdbe, uint32_t bl = 1, bool cont = false)
    {
        s().pcore__PSM_IBQ_WRITE_E1 = 1;
        s().pcore__PDA_IBQ_AD = ad;
        s().pcore__PDA_IBQ_CMDBE = cmdbe;
        s().pcore__PSM_IBQ_BL = bl;
        s().pcore__PSM_IBQ_CONT_PR = cont;
        pci_clock();
        s().pcore__PSM_IBQ_WRITE_E1 = 0;
    }
    void hand_over(bool parerr = false)
    {
        s().pcore__PSM_IBQ_SET_OWN = 1;
        s().pcore__PSM_IBQ_PARERR = parerr;
        pci_clock();
        s().pcore__PSM_IBQ_SET_OWN = 0;
        s().pcore__PSM_IBQ_PARERR = 0;
    }
    void pop()
    {
        s().pcore__A_X_READ = 1;
        core_clock();
        s().pcore__A_X_READ = 0;
    }
    uint32_t read_word()
    {
        s().pcore__A_AD_DATA_READ = 1;
        core_clock();
        s().pcore__A_AD_DATA_READ = 0;
        return s().pcore__IBQ_AD_R;
    }
};

TEST_F(Pci_ibq, AfterResetEmptyWithEveryEntryFree)
{
    EXPECT_EQ(s().pcore__IBQX_EMPTY_R, 1u);
    EXPECT_EQ(s().pcore__IBQX_FULL_PR, 0u);
    EXPECT_EQ(s().pcore__ibq__xfull__NUM, 16u);
    EXPECT_EQ(s().pcore__ibq__adgcm__NUM, 64u);
    for (uint32_t f :
         {s().pcore__IBQX_FIVE_OR_MORE_PR, s().pcore__IBQX_SEVEN_OR_MORE_PR, s().pcore__IBQAD_ONE_OR_MORE_PR,
          s().pcore__IBQAD_FOUR_OR_MORE_PR, s().pcore__IBQAD_FIVE_OR_MORE_PR, s().pcore__IBQAD_SIX_OR_MORE_PR,
          s().pcore__IBQAD_SIXTEEN_ORMORE_PR})
        EXPECT_EQ(f, 1u);
}

TEST_F(Pci_ibq, TransactionCrossesToTheCoreAfterTwoCoreEdges)
{
    write_word(0x12345678, 0x7, 3);        // the address entry
    write_word(0xA0A0A0A0, 0x0, 3, true);  // two data words
    write_word(0xB1B1B1B1, 0x3, 3, true);
    s().pcore__PDA_IBQ_PHIT_PR = 1;
    hand_over(true);
    EXPECT_EQ(s().pcore__ibq__X_GW_PR, 1u);
    // Parity flag of slot 0, and the transaction entry as last written.
    EXPECT_EQ(s().pcore__ibq__PARQ & 1, 1u);
    EXPECT_EQ(*pci_array_word(core().pcore__ibq__xq__RAM_DATA, 0), (1u << 5) | 3u);

    core_clock();
    EXPECT_EQ(s().pcore__ibq__X_GW_CVR, 0u) << "one core edge: not yet";
    core_clock();
    EXPECT_EQ(s().pcore__ibq__X_GW_CVR, 1u) << "seen after the second core edge";
    EXPECT_EQ(s().pcore__IBQX_EMPTY_R, 1u);
    EXPECT_EQ(s().pcore__ibq__IBQX_OUTEN, 1u);
    core_clock();
    // The stage loads by itself, and the first word comes with it.
    EXPECT_EQ(s().pcore__IBQX_EMPTY_R, 0u);
    EXPECT_EQ(s().IBQX_BL_R, 3u);
    EXPECT_EQ(s().pcore__IBQX_CONT_R, 1u);
    EXPECT_EQ(s().pcore__IBQX_PARERR_R, 1u);
    EXPECT_EQ(s().pcore__IBQ_AD_R, 0x12345678u);
    EXPECT_EQ(s().pcore__IBQ_CMDBE_R, 0x7u);

    EXPECT_EQ(read_word(), 0xA0A0A0A0u);
    EXPECT_EQ(s().pcore__IBQ_CMDBE_R, 0x0u);
    EXPECT_EQ(read_word(), 0xB1B1B1B1u);
    EXPECT_EQ(s().pcore__IBQ_CMDBE_R, 0x3u);
    const std::string out = printed([&] { pop(); });
    EXPECT_EQ(s().pcore__IBQX_EMPTY_R, 1u) << "a pop with nothing behind empties the stage";
    EXPECT_EQ(out, "");
}

TEST_F(Pci_ibq, SeventeenTransactionsFillTheQueueAndAnotherIsReported)
{
    // The core side never pops: the first falls into the stage and its
    // slot counts free once the read count has crossed back.
    const std::string out = printed([&] {
        for (int t = 0; t < 17; ++t) {
            write_word(0x1000 + t, 6);
            hand_over();
            run(2);
        }
    });
    EXPECT_EQ(s().pcore__ibq__xfull__FULL, 1u);
    EXPECT_EQ(s().pcore__IBQX_FULL_PR, 1u);
    EXPECT_TRUE(contains(out, "%I-pci|1; IBQ: X-Queue Full\n"));
    EXPECT_TRUE(contains(out, "%I-pci|1; Detecting positive edge of IBQX_FULL_PR.\n"));
    EXPECT_TRUE(contains(out, "%I-pci|1; Writing to IBQX and making if full.\n"));
    EXPECT_FALSE(contains(out, "already full"));
    EXPECT_TRUE(contains(out, "%I-pci|1; Detecting negative edge of IBQX_FIVE_OR_MORE_PR.\n"));
    EXPECT_TRUE(contains(out, "%I-pci|1; Detecting negative edge of IBQX_SEVEN_OR_MORE_PR.\n"));
    EXPECT_EQ(s().IBQX_BL_R, 1u);
    EXPECT_EQ(s().pcore__IBQ_AD_R, 0x1000u) << "the first transaction stays in the stage";

    const std::string more = printed([&] {
        write_word(0x2000, 6, 5);
        hand_over();
        pci_clock();
    });
    EXPECT_TRUE(contains(more, "%E-pci|1; Writing to IBQX when it is already full.\n")) << more;
    // Its word overwrote the oldest waiting transaction's slot.
    EXPECT_EQ(*pci_array_word(core().pcore__ibq__xq__RAM_DATA, 1), 5u);
}

TEST_F(Pci_ibq, AddressDataFlagsCountFreeWords)
{
    // 59 words as the writer counts them: five free.
    for (int i = 0; i < 59; ++i)
        write_word(i, 0xf);
    pci_clock();
    EXPECT_EQ(s().pcore__ibq__adgcm__NUM, 5u);
    EXPECT_EQ(s().pcore__IBQAD_FIVE_OR_MORE_PR, 1u);
    EXPECT_EQ(s().pcore__IBQAD_SIX_OR_MORE_PR, 0u);
    EXPECT_EQ(s().pcore__IBQAD_SIXTEEN_ORMORE_PR, 0u);
    for (int i = 59; i < 64; ++i)
        write_word(i, 0xf);
    const std::string out = printed([&] {
        pci_clock();
        pci_clock();
    });
    EXPECT_EQ(s().pcore__ibq__adgcm__FULL, 1u);
    for (uint32_t f :
         {s().pcore__IBQAD_ONE_OR_MORE_PR, s().pcore__IBQAD_FOUR_OR_MORE_PR, s().pcore__IBQAD_FIVE_OR_MORE_PR,
          s().pcore__IBQAD_SIX_OR_MORE_PR, s().pcore__IBQAD_SIXTEEN_ORMORE_PR})
        EXPECT_EQ(f, 0u);
    EXPECT_TRUE(contains(out, "%I-pci|1; IBQ: Data Queue full\n"));
    const std::string more = printed([&] { write_word(64, 0xf); });
    EXPECT_TRUE(contains(more, "%E-pci|1; Writing to IBQ io__ad when its full.\n")) << more;
    // Indexes wrap: the 65th word went into entry 0.
    EXPECT_EQ(*pci_array_row(core().pcore__ibq__adq__RAM_DATA, 34, 0), 64u);
}

TEST_F(Pci_ibq, ReadingTheEntryBeingWrittenShowsTheCollisionPatterns)
{
    // Hold the write strobe on entry 0 and look at the read side before
    // the write count moves on.
    s().pcore__PSM_IBQ_WRITE_E1 = 1;
    pci_rise();
    EXPECT_EQ(s().pcore__ibq__IBQ_WRITE_PR, 1u);
    const uint32_t* pre = core().pcore__ibq__adq__P_OB__PRE_DATA_OUT->raw_words();
    EXPECT_EQ(pre[0], 0x8BADBAD1u);
    EXPECT_EQ(pre[1], 0xAu);
    EXPECT_EQ(s().pcore__ibq__xq__P_OR__PRE_DATA_OUT, 0xBAu);
}

TEST_F(Pci_ibq, PopOfAnEmptyStageIsReportedAndMovesNothing)
{
    const uint32_t before = s().pcore__ibq__X_GR_R;
    const std::string out = printed([&] { pop(); });
    EXPECT_EQ(out, "%E-pci|1; Reading from IBQ X when its empty.\n");
    EXPECT_EQ(s().pcore__ibq__X_GR_R, before);
    EXPECT_EQ(s().pcore__IBQX_EMPTY_R, 1u);
}

TEST_F(Pci_ibq, WordReadWhereTheWriterStandsIsReported)
{
    // The check compares the core side's read address with the PCI side's
    // write address as they stand: both 0 after reset.
    const std::string out = printed([&] { read_word(); });
    EXPECT_EQ(out, "%E-pci|1; Reading from IBQ io__ad when its empty.\n");
    // The read count moved on to 1; two words and an edge later the
    // writer's address has moved past it.
    write_word(7, 0xf);
    write_word(8, 0xf);
    pci_clock();
    EXPECT_EQ(s().pcore__ibq__AD_AW_PR, 2u);
    EXPECT_EQ(printed([&] { read_word(); }), "");
}

TEST_F(Pci_ibq, ParityFlagOfASlotLastsSixteenHandOvers)
{
    write_word(1, 6);
    hand_over(true);
    for (int t = 0; t < 15; ++t) {
        write_word(2, 6);
        hand_over();
        EXPECT_EQ(s().pcore__ibq__PARQ & 1, 1u) << t;
    }
    write_word(3, 6);
    hand_over(false);
    EXPECT_EQ(s().pcore__ibq__PARQ & 1, 0u) << "the seventeenth hand-over reuses slot 0";
}

TEST_F(Pci_ibq, CoreSideHeldInResetTwoEdgesAfterThePciSide)
{
    s().pcore__c__pcore_rst_p_l = 0;
    run(3);
    EXPECT_EQ(s().pcore__ibq__RSTF_L, 0u);
    s().pcore__c__pcore_rst_p_l = 1;
    core_clock();
    core_clock();
    EXPECT_EQ(s().pcore__ibq__RSTP_CVR_L, 1u);
    EXPECT_EQ(s().pcore__ibq__RSTF_L, 0u);
    core_clock();
    EXPECT_EQ(s().pcore__ibq__RSTF_L, 1u);
}

// ---- outbound queue ----

class Pci_obq : public Pci_queue_harness {
protected:
    void SetUp() override
    {
        Pci_queue_harness::SetUp();
        reset();
    }
    // A word of the current transaction on the core clock.
    void write_word(uint32_t ad, uint32_t cmdbe, uint32_t bl = 1, bool all = true)
    {
        s().pcore__A_OBQ_WRITE_E1 = 1;
        s().pcore__A_OBQ_AD = ad;
        s().pcore__A_OBQ_CMDBE = cmdbe;
        s().pcore__A_OBQ_BL = bl;
        s().pcore__A_OBQ_ALL_BYTES = all;
        core_clock();
        s().pcore__A_OBQ_WRITE_E1 = 0;
    }
    void hand_over()
    {
        s().pcore__A_OBQ_SET_OWN = 1;
        core_clock();
        s().pcore__A_OBQ_SET_OWN = 0;
        core_clock();  // the last word's falling edge has written it
    }
    // The head word as the master drives it, then a step to the next.
    uint32_t take_word()
    {
        s().pcore__PSM_OBQ_ENADOUT_PR = 1;
        settle();
        const uint32_t v = s().pcore__OBQ_AD;
        s().pcore__PSM_OBQ_ENADOUT_PR = 0;
        pci_cycle_with(s().pcore__PSM_OBQ_AD_READ);
        return v;
    }
};

TEST_F(Pci_obq, AfterResetEmptyWithAllSpaceFlags)
{
    EXPECT_EQ(s().pcore__OBQ_EMPTY_R, 1u);
    EXPECT_EQ(s().pcore__OBQ_6X3FREE_R, 1u);
    EXPECT_EQ(s().pcore__OBQ_15X4FREE_R, 1u);
    EXPECT_EQ(s().pcore__OBQ_23X4FREE_R, 1u);
    EXPECT_EQ(s().pcore__OBQX_EMPTY_D0, 1u);
    EXPECT_EQ(s().pcore__OBQX_EMPTY_D1, 1u);
    EXPECT_EQ(s().pcore__OBQ_AD, 0u);
}

TEST_F(Pci_obq, TransactionsCrossToThePciSideAndDrainInOrder)
{
    write_word(0x80001000, 7, 2);
    write_word(0x11111111, 0, 2);
    write_word(0x22222222, 0, 2);
    hand_over();
    write_word(0x80002000, 6, 1, false);
    hand_over();
    EXPECT_EQ(s().pcore__OBQ_EMPTY_R, 0u);
    // The write count crosses in two PCI edges; the head loads at the next.
    pci_clock();
    pci_clock();
    EXPECT_EQ(s().pcore__OBQX_EMPTY_D0, 0u);
    pci_clock();
    EXPECT_EQ(s().pcore__OBQ_BL_PR, 2u);
    EXPECT_EQ(s().pcore__OBQ_ALL_BYTES_PR, 1u);
    EXPECT_EQ(s().pcore__OBQ_AD, 0u) << "nothing driven without the enable";

    EXPECT_EQ(take_word(), 0x80001000u);
    EXPECT_EQ(take_word(), 0x11111111u);
    EXPECT_EQ(take_word(), 0x22222222u);
    // Pop the first: the head registers show the second.
    pci_cycle_with(s().pcore__PSM_OBQ_X_READ);
    EXPECT_EQ(s().pcore__OBQ_BL_PR, 1u);
    EXPECT_EQ(s().pcore__OBQ_ALL_BYTES_PR, 0u);
    s().pcore__PSM_OBQ_ENADOUT_PR = 1;
    settle();
    EXPECT_EQ(s().pcore__OBQ_CMDBE, 6u);
    EXPECT_EQ(take_word(), 0x80002000u);
    // Pop of the only one: empty after the stepping edge, the registered
    // flag one edge later.
    pci_rise();
    s().pcore__PSM_OBQ_X_READ = 1;
    settle();
    pci_fall();
    pci_rise();
    s().pcore__PSM_OBQ_X_READ = 0;
    settle();
    EXPECT_EQ(s().pcore__obq__OBQX_EMPTY_E1, 1u);
    EXPECT_EQ(s().pcore__obq__OBQX_EMPTY_PR, 0u);
    pci_fall();
    pci_rise();
    EXPECT_EQ(s().pcore__obq__OBQX_EMPTY_PR, 1u);
    pci_fall();
    // Every word read: empty on the core side once the read count crossed.
    run(2);
    EXPECT_EQ(s().pcore__OBQ_EMPTY_R, 1u);
}

TEST_F(Pci_obq, SpaceFlagsAtTheirThresholds)
{
    for (int i = 0; i < 58; ++i)
        write_word(i, 0);
    core_clock();
    EXPECT_EQ(s().pcore__obq__adgcm__NUM, 6u);
    EXPECT_EQ(s().pcore__OBQ_6X3FREE_R, 1u);
    EXPECT_EQ(s().pcore__OBQ_15X4FREE_R, 0u);
    write_word(58, 0);
    core_clock();
    EXPECT_EQ(s().pcore__OBQ_6X3FREE_R, 0u);
    const std::string out = printed([&] { write_word(59, 0); });
    EXPECT_EQ(out, "%I-pci|1; OBQ: Writting io__ad queue with < 6 entries left\n");
}

TEST_F(Pci_obq, ThirteenTransactionsLeaveThreeEntries)
{
    std::string out;
    for (int t = 0; t < 13; ++t) {
        write_word(t, 7);
        out += printed([&] { hand_over(); });
    }
    EXPECT_EQ(s().pcore__obq__RWA_XDIF, 3u);
    EXPECT_EQ(s().pcore__obq__X_3_OR_MORE, 1u);
    EXPECT_EQ(s().pcore__obq__X_4_OR_MORE, 0u);
    EXPECT_EQ(s().pcore__OBQ_6X3FREE_R, 1u);
    EXPECT_EQ(s().pcore__OBQ_15X4FREE_R, 0u);
    EXPECT_EQ(out, "");
    for (int t = 13; t < 16; ++t) {
        write_word(t, 7);
        out += printed([&] { hand_over(); });
    }
    EXPECT_EQ(s().pcore__obq__RA_XFULL, 1u);
    EXPECT_TRUE(contains(out, "%I-pci|1; OBQ: Writing OBQX with < 3 entries left\n"));
    EXPECT_TRUE(contains(printed([&] { core_clock(); }), "OBQX: OBQ X-Queue is full"));
}

TEST_F(Pci_obq, ReadOfTheEntryBeingWrittenGivesTheCollisionPattern)
{
    s().pcore__A_OBQ_WRITE_E1 = 1;
    core_rise();
    EXPECT_EQ(s().pcore__obq__A_OBQ_RAM_WRITE, 1u);
    EXPECT_EQ(s().pcore__obq__AD_AW_R, s().pcore__obq__AD_AR);
    EXPECT_EQ(core().pcore__obq__adq__P_OB__PRE_DATA_OUT->raw_words()[0], 0x8BADBAD1u);
    EXPECT_EQ(core().pcore__obq__adq__P_OB__PRE_DATA_OUT->raw_words()[1], 0xAu);
    EXPECT_EQ(s().pcore__obq__xq__P_OR__PRE_DATA_OUT, 0xBAu);
    pci_clock();
    EXPECT_EQ(s().pcore__obq__OBQ_BL, 29u);
    EXPECT_EQ(s().pcore__obq__OBQ_ALL_BYTES, 0u);
}

// ---- prefetch data queue ----

class Pci_pfdq : public Pci_queue_harness {
protected:
    void SetUp() override
    {
        Pci_queue_harness::SetUp();
        reset();
    }
    // One word from the SDRAM interface: announced in one core cycle (seen
    // at a rising edge), written in the next (which ends at the next rising
    // edge).
    void deliver(uint32_t data, uint32_t par_announce = 0, uint32_t par_write = 0)
    {
        s().M_PCI_RD_DATA_AVAIL_E1R = 1;
        s().c_sdr__par_err_h = par_announce;
        core_rise();
        s().M_PCI_RD_DATA_AVAIL_E1R = 0;
        s().c_sdr__write_data = data;
        s().c_sdr__par_err_h = par_write;
        core_fall();
        core_rise();
        s().c_sdr__par_err_h = 0;
        core_fall();
    }
    uint32_t ram(uint32_t entry) { return *pci_array_row(core().pcore__pfdq__dq__RAM_DATA, 32, entry); }
    uint32_t ram_err(uint32_t entry) { return pci_array_row(core().pcore__pfdq__dq__RAM_DATA, 32, entry)[1]; }
};

TEST_F(Pci_pfdq, WordsFillInGrayOrderAndTheFlagsCountThem)
{
    EXPECT_EQ(s().pcore__PFDQ_EMPTY_E1, 1u);
    EXPECT_EQ(s().pcore__PFDQ_ONELEFT_E1, 0u);
    EXPECT_EQ(s().pcore__PFDQ_TWOLEFT_E1, 0u);
    deliver(0xD0);
    pci_clock();
    pci_clock();
    EXPECT_EQ(s().pcore__PFDQ_EMPTY_E1, 0u);
    EXPECT_EQ(s().pcore__PFDQ_ONELEFT_E1, 1u);
    deliver(0xD1);
    pci_clock();
    pci_clock();
    EXPECT_EQ(s().pcore__PFDQ_ONELEFT_E1, 0u);
    EXPECT_EQ(s().pcore__PFDQ_TWOLEFT_E1, 1u);
    deliver(0xD2);
    deliver(0xD3);
    EXPECT_EQ(ram(0), 0xD0u);
    EXPECT_EQ(ram(1), 0xD1u);
    EXPECT_EQ(ram(3), 0xD2u) << "the third word lands in entry 3";
    EXPECT_EQ(ram(2), 0xD3u) << "the fourth in entry 2";

    // Drain: the head word shows while enabled; a read steps to the next.
    pci_clock();
    pci_clock();
    s().pcore__PCS_PFDQ_ENADOUT_PR = 1;
    std::vector<uint32_t> got;
    for (int i = 0; i < 4; ++i) {
        settle();
        got.push_back(s().pcore__PFDQ_AD);
        pci_cycle_with(s().pcore__PCS_PFDQ_READ);
    }
    EXPECT_EQ(got, (std::vector<uint32_t>{0xD0, 0xD1, 0xD2, 0xD3}));
    EXPECT_EQ(s().pcore__PFDQ_EMPTY_E1, 1u);
    s().pcore__PCS_PFDQ_ENADOUT_PR = 0;
    settle();
    EXPECT_EQ(s().pcore__PFDQ_AD, 0u);
}

TEST_F(Pci_pfdq, InvalidationWinsOverARead)
{
    deliver(1);
    deliver(2);
    deliver(3);
    pci_clock();
    pci_clock();
    EXPECT_EQ(s().pcore__PFDQ_EMPTY_E1, 0u);
    pci_rise();
    s().pcore__PCS_PFDQ_READ = 1;
    s().pcore__PCS_PFDQ_INVAL_PR = 1;
    settle();
    pci_fall();
    pci_rise();
    s().pcore__PCS_PFDQ_READ = 0;
    s().pcore__PCS_PFDQ_INVAL_PR = 0;
    settle();
    EXPECT_EQ(s().pcore__pfdq__PFDQ_GR_PR, s().pcore__pfdq__PFDQ_GW_SPR);
    EXPECT_EQ(s().pcore__pfdq__PFDQ_GR_PR, pci_gray(3));
    EXPECT_EQ(s().pcore__PFDQ_EMPTY_E1, 1u);
}

TEST_F(Pci_pfdq, ForcedWordReadsAllOnesOnce)
{
    s().pcore__FIQ_NFORCE_FF_DATA_R = 1;
    core_clock();
    s().pcore__FIQ_NFORCE_FF_DATA_R = 0;
    EXPECT_EQ(s().pcore__NFORCE_FF_R, 1u);
    deliver(0x12345678, 1, 1);
    EXPECT_EQ(s().pcore__NFORCE_FF_R, 0u) << "cleared once one word was written with it";
    EXPECT_EQ(s().pcore__D_SET_PFDQ_DRAM_PAR_ERR, 0u);
    deliver(0x9abcdef0);
    EXPECT_EQ(ram(0), 0xffffffffu);
    EXPECT_EQ(ram_err(0), 0u);
    EXPECT_EQ(ram(1), 0x9abcdef0u);
}

TEST_F(Pci_pfdq, ParityFlagFromTheAnnouncingCycleDisagreesWithTheRam)
{
    deliver(0x55, 1, 0);
    EXPECT_EQ(s().pcore__pfdq__PARERRQ & 1, 1u);
    EXPECT_EQ(ram_err(0), 0u);
    pci_clock();
    pci_clock();
    s().pcore__PCS_PFDQ_ENADOUT_PR = 1;
    settle();
    EXPECT_EQ(s().pcore__PFDQ_ERR, 1u);
    const std::string out = printed([&] { pci_clock(); });
    EXPECT_EQ(out,
              "%E-pci|1; PFDQ PARITY QUEUE ERROR - RAM and flopped queue read results do not match!!!.\n");
}

TEST_F(Pci_pfdq, WordWithAParityErrorRaisesTheStatusPulse)
{
    s().M_PCI_RD_DATA_AVAIL_E1R = 1;
    core_rise();
    s().M_PCI_RD_DATA_AVAIL_E1R = 0;
    s().c_sdr__par_err_h = 1;
    core_fall();
    EXPECT_EQ(ram_err(0), 1u);
    core_rise();
    s().c_sdr__par_err_h = 0;
    EXPECT_EQ(s().pcore__D_SET_PFDQ_DRAM_PAR_ERR, 1u);
    core_fall();
    core_clock();
    EXPECT_EQ(s().pcore__D_SET_PFDQ_DRAM_PAR_ERR, 0u) << "one cycle";
}

TEST_F(Pci_pfdq, ReadOfTheEntryBeingWrittenIsPatternedAndReported)
{
    // The write strobe is on for entry 0 while the reader's head is entry 0.
    s().M_PCI_RD_DATA_AVAIL_E1R = 1;
    core_rise();
    s().M_PCI_RD_DATA_AVAIL_E1R = 0;
    settle();
    EXPECT_EQ(s().pcore__pfdq__c_pf__P_IB_WRITE, 1u);
    const uint32_t* pre = core().pcore__pfdq__dq__P_IB__PRE_DATA_OUT->raw_words();
    EXPECT_EQ(pre[0], 0x8BADBAD1u);
    EXPECT_EQ(pre[1], 2u) << "bit 33 set, bit 32 clear";
    pci_clock();
    EXPECT_EQ(s().pcore__pfdq__RAM_AD, 0x8BADBAD1u);
    EXPECT_EQ(s().pcore__pfdq__RAM_ERR, 0u);
    EXPECT_EQ(s().pcore__pfdq__IB_OUT_UNUSED, 1u);
    s().pcore__PCS_PFDQ_ENADOUT_PR = 1;
    settle();
    const std::string out = printed([&] {
        core_fall();
        core_rise();
    });
    EXPECT_EQ(out, "%E-pci|1; PFDQ ENADOUT ERROR - RAM output is enabled when same entry being written to "
                   "(read ptr eqls write ptr)!!!.\n");
}

}  // namespace

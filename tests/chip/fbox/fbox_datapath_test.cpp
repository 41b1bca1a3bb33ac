// Microengine datapath: register addresses, ALU, shifter, byte merge,
// bypasses, write-back, bit search.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fbox_rig.h"

using namespace fbox_test;

namespace {

// Runs the words from address 0 (NOPs behind them) until the last has
// left the pipeline.
void run_words(Rig& rig, const std::vector<uint32_t>& words)
{
    for (int a = 0; a < 32; ++a)
        rig.load(a, NOP);
    rig.load(words);
    rig.start();
    rig.cycle(static_cast<int>(words.size()) + 6);
}

// Runs NOPs through every stage and stops inside the next cycle, so that
// words placed into a stage by hand act in it.
void stop_inside_nops(Rig& rig)
{
    for (int a = 0; a < 32; ++a)
        rig.load(a, NOP);
    rig.start();
    rig.cycle(6);
    rig.begin_cycle();
}

TEST(FboxDatapath, RegMapAddr)
{
    struct Case {
        uint32_t ctx, field;
        int type, bank;
        uint32_t addr;
    } cases[] = {
        // 8-bit context fields: bit 7 clear names the context itself.
        {3, 0x25, RMA_CTX8, BANK_A, 0x15},  // register 5 of context 1, bank A
        {2, 0x85, RMA_CTX8, BANK_A, 0x25},  // register 5 of the word's context
        {2, 0x85, RMA_CTX8, BANK_B, 0x65},
        {1, 0x9A, RMA_CTX8, BANK_A, 0xAA},  // SDRAM transfer register 2
        // 5-bit relative fields.
        {3, 0x07, RMA_REL5, BANK_A, 0x37},
        {3, 0x07, RMA_REL5, BANK_B, 0x77},
        {1, 0x13, RMA_REL5, BANK_B, 0x8B},  // SRAM transfer register 3
        {1, 0x1B, RMA_REL5, BANK_A, 0xAB},  // SDRAM transfer register 3
        // 6-bit relative fields.
        {0, 0x30, RMA_REL6, BANK_NONE, NO_REGISTER},
        {2, 0x15, RMA_REL6, BANK_NONE, 0x65},
        {2, 0x05, RMA_REL6, BANK_NONE, 0x25},
        {2, 0x2C, RMA_REL6, BANK_NONE, 0xB4},
        // 8-bit absolute fields.
        {3, 0x5F, RMA_ABS8, BANK_NONE, 0x5F},
        {3, 0x9A, RMA_ABS8, BANK_NONE, 0xAA},  // SDRAM transfer register 2, context 1
        {3, 0x92, RMA_ABS8, BANK_NONE, 0x8A},
        {3, 0xC5, RMA_ABS8, BANK_NONE, 0x35},
        {3, 0xF0, RMA_ABS8, BANK_NONE, NO_REGISTER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reg_map_addr(c.ctx, c.field, c.type, c.bank), c.addr)
            << std::hex << c.field << " type " << c.type;

    Rig rig;
    EXPECT_EQ(reg_map_addr(0, 0x10, 2, BANK_A), 0u);
    EXPECT_TRUE(rig.saw("Should not get here in reg_map_addr routine.\n"));
}

TEST(FboxDatapath, EveryAluOperationWithItsConditionCodes)
{
    std::ifstream in(std::string(KIT_TEST_DATA) + "/fbox/alu_ops.txt");
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream ls(line);
        uint32_t word, a, b, cin, result, z, n, c;
        if (!(ls >> std::hex >> word >> a >> b >> cin >> result >> z >> n >> c))
            continue;
        ++cases;
        Rig rig;
        rig.set_gpr_a(0, a);
        rig.set_gpr_b(0, b);
        rig.f.ctl.cc_carry = cin;
        run_words(rig, {word});
        const std::string what = line;
        EXPECT_EQ(rig.gpr_a(2), result) << what;
        EXPECT_EQ(rig.f.ctl.cc_zero, z) << what;
        EXPECT_EQ(rig.f.ctl.cc_neg, n) << what;
        EXPECT_EQ(rig.f.ctl.cc_carry, c) << what;
        EXPECT_EQ(rig.take(), "") << what;
    }
    EXPECT_EQ(cases, 20);
}

// Operation 7 is chosen in p2 by the negative code: add or pass B.
TEST(FboxDatapath, OperationSevenFollowsTheNegativeCode)
{
    for (uint32_t neg : {0u, 1u}) {
        Rig rig;
        rig.set_gpr_a(0, 10);
        rig.set_gpr_b(0, 3);
        rig.f.ctl.cc_neg = neg;
        run_words(rig, {alu_word(0x02, 0x00, 0x00, 7)});
        EXPECT_EQ(rig.gpr_a(2), neg ? 13u : 3u);
    }
}

TEST(FboxDatapath, InvalidOperationIsReportedAndLeavesTheResult)
{
    Rig rig;
    rig.set_gpr_a(0, 10);
    rig.set_gpr_b(0, 3);
    run_words(rig, {alu_word(0x02, 0x00, 0x00, 14), alu_word(0x03, 0x00, 0x00, 11)});
    EXPECT_TRUE(rig.saw("Invalid ALU operation selected\n"));
    // The second word writes back the result it found on the ALU.
    EXPECT_EQ(rig.gpr_a(3), 13u);
}

TEST(FboxDatapath, ConditionCodesLoadOnlyWhenEnabled)
{
    Rig rig;
    rig.set_gpr_a(0, 5);
    rig.set_gpr_b(0, 5);
    rig.f.ctl.cc_zero = 0;
    // cc_enables bit 1 clear: no load.
    for (int a = 0; a < 32; ++a)
        rig.load(a, NOP);
    rig.load(0, alu_word(0x02, 0x00, 0x00, 8));
    rig.start();
    rig.f.ctl.cc_enables_csr = 0;
    rig.cycle(8);
    EXPECT_EQ(rig.gpr_a(2), 0u);
    EXPECT_EQ(rig.f.ctl.cc_zero, 0u);
}

TEST(FboxDatapath, ShifterCases)
{
    std::ifstream in(std::string(KIT_TEST_DATA) + "/fbox/shifter.txt");
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream ls(line);
        uint32_t word, a, b, result;
        if (!(ls >> std::hex >> word >> a >> b >> result))
            continue;
        ++cases;
        Rig rig;
        rig.set_gpr_a(0, a);
        rig.set_gpr_b(0, b);
        run_words(rig, {word});
        EXPECT_EQ(rig.gpr_a(2), result) << line;
    }
    EXPECT_EQ(cases, 6);
}

// A shifting word with amount 0 and a shift control shifts by the low bits
// of the A operand of the word one stage ahead of it.
TEST(FboxDatapath, IndirectShiftAmountComesFromTheWordAhead)
{
    Rig rig;
    rig.set_gpr_a(1, 12);
    rig.set_gpr_b(0, 0xABCD0000);
    const uint32_t ahead = alu_word(0x05, 0x01, 0x00, 2);  // reads A = r1
    const uint32_t shift_right = 0x00400040;               // control 1, amount 0
    run_words(rig, {ahead, shift_right});
    EXPECT_EQ(rig.gpr_a(2), 0xABCD0000u >> 12);
}

// A word placed into a stage by hand (not the store's word at the stage's
// address) acts by its own fields: the indirect shift amount in p2, the
// latch claim of a reference in p1 and its context's register addresses.
TEST(FboxDatapath, WordsPlacedIntoAStageActByTheirOwnFields)
{
    struct Case {
        const char* what;
        int stage;  // 1 or 2
        uint32_t word, ctx;
        uint32_t a_field;  // the ALU word's A field (p1 cases; 0: not an ALU word)
    } cases[] = {
        {"indirect right shift in p2", 2, 0x00400040u, 0, 0},
        {"plain ALU word in p2, context 3", 2, alu_word(rel_a(2), 0x80, 0x80, 14), 3, 0},
        {"memory reference in p1", 1, 0xA0000008u, 0, 0},
        {"ALU word in p1, context 2", 1, alu_word(0x05, ctx_field(1), ctx_field(2), 14), 2, ctx_field(1)},
    };
    for (const Case& k : cases) {
        Rig rig;
        stop_inside_nops(rig);
        Fbox_ctl& c = rig.f.ctl;
        rig.f.dp.p3_a_in = 0x4C;  // shift amount 12 for an indirect shift
        if (k.stage == 2) {
            c.p2_uword = k.word;
            c.p2_ctx = k.ctx;
            c.p2_piped_abort = 0;
        } else {
            c.p1_uword = k.word;
            c.p1_ctx = k.ctx;
            c.p1_piped_abort = 0;
            rig.f.art.p1_no_thrd_active = 0;
        }
        rig.end_cycle();

        // What the word's own decoding says, through the store-independent
        // decoder.
        Fbox_decoded e;
        fbox_decode_word(k.word, e);
        if (k.stage == 2) {
            const bool shifting = e.kind == UC_ALU_SHIFT || e.kind == UC_LD_FIELD || e.kind == UC_FIND_BSET;
            const bool indirect = shifting && e.direct_shift_amt == 0 && e.shift_cntl != 0;
            EXPECT_EQ(c.p2_shift_amt, indirect ? 12u : e.direct_shift_amt) << k.what;
            EXPECT_EQ(c.p2_dest_op_addr, e.dest_base + k.ctx * e.dest_step) << k.what;
            EXPECT_EQ(c.p2_alu_op, e.alu_op == 7 ? (c.cc_neg ? 14u : 0u) : e.alu_op) << k.what;
        } else {
            const bool reference = e.kind == UC_MEM || e.kind == UC_CSR || e.kind == UC_FAST_WR ||
                                   e.kind == UC_RFIFO || e.kind == UC_TFIFO;
            EXPECT_EQ(c.p1_mem_uword, e.kind == UC_MEM ? 1u : 0u) << k.what;
            EXPECT_EQ(c.ref_latch_ping_set | c.ref_latch_pong_set, reference ? 1u : 0u) << k.what;
            if (k.a_field) {
                EXPECT_EQ(c.a_op_addr, reg_map_addr(k.ctx, k.a_field, RMA_CTX8, BANK_A)) << k.what;
            }
        }
    }
}

TEST(FboxDatapath, ImmediateByteMerge)
{
    Rig rig;
    rig.set_gpr_a(4, 0x11223344);
    // Byte merge (bit 19) at position 1: rotated right by 8 into byte 3.
    const uint32_t merge = immed_word(0x04, 0xAB) | (1u << 19) | (1u << 17);
    // A plain 16-bit immediate clears the rest of the register.
    const uint32_t load = immed_word(0x05, 0xBEEF);
    // Bit 6 inverts.
    const uint32_t invert = immed_word(0x06, 0x0000) | (1u << 6);
    run_words(rig, {merge, load, invert});
    EXPECT_EQ(rig.gpr_a(4), 0xAB223344u);
    EXPECT_EQ(rig.gpr_a(5), 0x0000BEEFu);
    EXPECT_EQ(rig.gpr_a(6), 0xFFFFFFFFu);
}

// The consumer of r2 directly behind the producer takes the ALU output;
// one word between, the write-back bus; two words between, the bank.
TEST(FboxDatapath, BypassAtDistanceZeroOneAndTwo)
{
    struct Case {
        int between;
        uint32_t mux1, mux2;
    } cases[] = {{0, 0, 2}, {1, 2, 0}, {2, 0, 0}};
    for (const Case& c : cases) {
        Rig rig;
        rig.set_gpr_a(0, 100);
        rig.set_gpr_b(0, 23);
        std::vector<uint32_t> words = {alu_word(0x02, 0x00, 0x00, 14)};  // r2 = 123
        for (int i = 0; i < c.between; ++i)
            words.push_back(NOP);
        const uint32_t consumer_addr = static_cast<uint32_t>(words.size());
        words.push_back(alu_word(0x03, 0x02, 0x00, 14));  // r3 = r2 + 23
        for (int a = 0; a < 32; ++a)
            rig.load(a, NOP);
        rig.load(words);
        rig.start();
        uint32_t mux1 = 99, mux2 = 99;
        for (int i = 0; i < 12; ++i) {
            rig.cycle();
            if (rig.f.art.p1_uaddr == consumer_addr && !rig.f.ctl.p1_abort) {
                mux1 = rig.f.ctl.p1_a_rd_mux1;
                mux2 = rig.f.ctl.p1_a_rd_mux2;
            }
        }
        EXPECT_EQ(mux1, c.mux1) << c.between;
        EXPECT_EQ(mux2, c.mux2) << c.between;
        EXPECT_EQ(rig.gpr_a(3), 146u) << c.between;
    }
}

// The operand paths of a shifter-class word in p1 against the destinations
// of the words in p2 (ALU bypass) and p3 (write bypass), placed by hand:
// each immediate form, aborted producers, a transfer register, the swap.
TEST(FboxDatapath, OperandPathsOfEachImmediateFormAgainstTheWordsAhead)
{
    // Shifter class, no shift: A field bits 16:12, B field 11:7 (5-bit
    // forms: 0x02 is A register 2, 0x03 B register 3 = 0x43, 0x10 SRAM
    // transfer register 0 = 0x80); bit 5 an immediate, bit 4 on B.
    auto shifter = [](uint32_t a, uint32_t b, uint32_t imm, uint32_t b_imm, bool swap) {
        return (swap ? 1u << 29 : 0) | (5u << 21) | (a << 12) | (b << 7) | (imm << 5) | (b_imm << 4) | 14;
    };
    const uint32_t writes_a2 = alu_word(rel_a(2), ctx_field(0), ctx_field(0), 14);
    const uint32_t writes_b3 = alu_word(rel_b(3), ctx_field(0), ctx_field(0), 14);
    const uint32_t writes_sram0 = alu_word(0x80, ctx_field(0), ctx_field(0), 14);
    struct Case {
        const char* what;
        uint32_t p1, p2, p2_abort, p3_dest, p3_abort;
        // write bypass, first multiplexer, ALU bypass, second multiplexer
        // before and after the swap: A then B.
        uint32_t wb[2], mux1[2], alu[2], pre[2], mux2[2];
    } cases[] = {
        {"registers; p3 writes A, p2 writes B",
         shifter(2, 3, 0, 0, false),
         writes_b3,
         0,
         2,
         0,
         {1, 0},
         {2, 0},
         {0, 1},
         {0, 2},
         {0, 2}},
        {"registers; both producers aborted",
         shifter(2, 3, 0, 0, false),
         writes_b3,
         1,
         2,
         1,
         {0, 0},
         {0, 0},
         {0, 0},
         {0, 0},
         {0, 0}},
        {"immediate on B; p3 writes B, p2 writes A",
         shifter(2, 3, 1, 1, false),
         writes_a2,
         0,
         0x43,
         0,
         {0, 1},
         {0, 1},
         {1, 0},
         {2, 0},
         {2, 0}},
        {"immediate on B; p2 writes B",
         shifter(2, 3, 1, 1, false),
         writes_b3,
         0,
         NO_DEST,
         0,
         {0, 0},
         {0, 1},
         {0, 0},
         {0, 0},
         {0, 0}},
        {"immediate on A; p3 and p2 write A",
         shifter(2, 3, 1, 0, false),
         writes_a2,
         0,
         2,
         0,
         {1, 0},
         {1, 0},
         {0, 0},
         {0, 0},
         {0, 0}},
        {"transfer register on A, written by p2",
         shifter(0x10, 3, 0, 0, false),
         writes_sram0,
         0,
         NO_DEST,
         0,
         {0, 0},
         {0, 0},
         {1, 0},
         {1, 0},
         {1, 0}},
        {"swapped; p2 writes B",
         shifter(2, 3, 0, 0, true),
         writes_b3,
         0,
         NO_DEST,
         0,
         {0, 0},
         {0, 0},
         {0, 1},
         {0, 2},
         {2, 3}},
    };
    for (const Case& k : cases) {
        Rig rig;
        stop_inside_nops(rig);
        Fbox_ctl& c = rig.f.ctl;
        c.p1_uword = k.p1;
        c.p1_ctx = 0;
        c.p1_piped_abort = 0;
        rig.f.art.p1_no_thrd_active = 0;
        c.p2_uword = k.p2;
        c.p2_ctx = 0;
        c.p2_piped_abort = k.p2_abort;
        c.p3_uword = NOP;
        c.p3_dest_op_addr = k.p3_dest;
        c.p3_piped_abort = k.p3_abort;
        rig.end_cycle();
        // The fields are read directly, not through their states: the
        // signals the half left to the engine's hook are written first.
        fbox_produce_signals(rig.f);
        const uint32_t got[5][2] = {{c.p1_a_write_bypass, c.p1_b_write_bypass},
                                    {c.p1_a_rd_mux1, c.p1_b_rd_mux1},
                                    {c.p1_a_alu_bypass, c.p1_b_alu_bypass},
                                    {c.p1_a_rd_mux2_preswap, c.p1_b_rd_mux2_preswap},
                                    {c.p1_a_rd_mux2, c.p1_b_rd_mux2}};
        const uint32_t* want[5] = {k.wb, k.mux1, k.alu, k.pre, k.mux2};
        const char* rows[5] = {"write bypass", "mux1", "ALU bypass", "mux2 before swap", "mux2"};
        for (int r = 0; r < 5; ++r)
            for (int side = 0; side < 2; ++side)
                EXPECT_EQ(got[r][side], want[r][side]) << k.what << ": " << rows[r] << (side ? " B" : " A");
    }
}

TEST(FboxDatapath, SwappedShifterWordTakesTheTransferRegisterAsA)
{
    Rig rig;
    rig.f.dp.sram_read_xfer->Array::write_lw(2, 0x5A5A0000);
    rig.set_gpr_a(1, 7);
    // Swap (bit 29), A = r1, B = SRAM transfer register 2, operation 0 with
    // no shift: the result is the (swapped) B, which is r1.
    const uint32_t word = 0x20000000u | (0x03u << 21) | (1u << 12) | (0x12u << 7) | 0;
    // Operation 2 (A AND B') shows A: the transfer register.
    const uint32_t and_word = 0x20000000u | (0x04u << 21) | (1u << 12) | (0x12u << 7) | 2;
    for (int a = 0; a < 32; ++a)
        rig.load(a, NOP);
    rig.load({word, and_word});
    rig.start();
    bool checked = false;
    for (int i = 0; i < 10; ++i) {
        rig.cycle();
        if (rig.f.art.p1_uaddr == 0 && !rig.f.ctl.p1_abort && !checked) {
            EXPECT_EQ(rig.f.ctl.p1_operand_swap, 1u);
            EXPECT_EQ(rig.f.ctl.p1_a_rd_mux2, 1u);
            EXPECT_EQ(rig.f.ctl.p1_b_rd_mux2, 3u);
            checked = true;
        }
    }
    EXPECT_TRUE(checked);
    EXPECT_EQ(rig.gpr_a(3), 7u);
    EXPECT_EQ(rig.gpr_a(4), 0u);  // 0x5A5A0000 AND 7
}

TEST(FboxDatapath, WriteBackReachesEachRegisterFile)
{
    Rig rig;
    rig.set_gpr_b(0, 0x42);
    // Absolute destinations: B bank r3 of context 2, SRAM and SDRAM write
    // transfer registers 1 and 2 of context 0; and no destination.
    run_words(rig, {alu_word(0x40 | 0x23, 0x00, 0x00, 0), alu_word(0x81, 0x00, 0x00, 0),
                    alu_word(0x8A, 0x00, 0x00, 0), alu_word(0xF0, 0x00, 0x00, 0)});
    EXPECT_EQ(rig.gpr_b(0x23), 0x42u);  // operation 0 passes B: GPR B r0
    int st = 0;
    EXPECT_EQ(rig.f.dp.sram_write_xfer->read_lw(1, &st), 0x42u);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(rig.f.dp.sdram_write_xfer->read_lw(2, &st), 0x42u);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(rig.take(), "");
}

TEST(FboxDatapath, FindFirstBitSetAndItsResultRegisters)
{
    Rig rig;
    rig.set_gpr_b(0, 0x00000010);
    rig.set_gpr_b(1, 0x00008000);
    // Find first bit set of GPR B r0, then of r1 (no destination, B passed).
    const uint32_t find_r0 = 0xA0000004u;
    const uint32_t find_r1 = 0xA0000004u | (1u << 7);
    for (int a = 0; a < 32; ++a)
        rig.load(a, NOP);
    rig.load({find_r0, find_r1});
    rig.start();
    uint32_t first_result = 0;
    for (int i = 0; i < 10; ++i) {
        rig.cycle();
        // The result is one of the signals the engine's hook writes.
        fbox_produce_signals(rig.f);
        if (rig.f.ctl.find_first_bit_result && !first_result)
            first_result = rig.f.ctl.find_first_bit_result;
    }
    EXPECT_EQ(first_result, 0x104u);
    // Each hit keeps the number of the 16-bit piece it was found in.
    EXPECT_EQ(rig.f.ctl.bset_result1, 0x104u);
    EXPECT_EQ(rig.f.ctl.bset_result2, 0x100u + 15 + 16);
    EXPECT_EQ(rig.f.ctl.find_bset_ctr, 2u);
}

// The decode-time signals of the word in p3: the write enable of its
// destination's file (none for an aborted word or an address past the
// files), and the bit-search flags, which only class 101 with 4 in bits
// 3:0 has.
TEST(FboxDatapath, StageP3DecodeOfWriteEnablesAndBitSearchFlags)
{
    struct Case {
        const char* what;
        uint32_t dest, abort;
        uint32_t a, b, sdram, sram;
    };
    const Case cases[] = {
        {"A bank", 0x05, 0, 1, 0, 0, 0},
        {"A bank, second half", 0x25, 0, 1, 0, 0, 0},
        {"B bank", 0x45, 0, 0, 1, 0, 0},
        {"B bank, second half", 0x7F, 0, 0, 1, 0, 0},
        {"SRAM transfer", 0x85, 0, 0, 0, 0, 1},
        {"SDRAM transfer", 0xA5, 0, 0, 0, 1, 0},
        {"no destination", NO_DEST, 0, 0, 0, 0, 0},
        {"no register", NO_REGISTER, 0, 0, 0, 0, 0},
        {"aborted", 0x05, 1, 0, 0, 0, 0},
        {"past the files", 0x105, 0, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        Rig rig;
        rig.start();
        Fbox_ctl& c = rig.f.ctl;
        c.p3_dest_op_addr = k.dest;
        c.p3_abort = k.abort;
        fbox_decode_p3_datapath(rig.f);
        EXPECT_EQ(c.p3_gpr_a_wr_en, k.a) << k.what;
        EXPECT_EQ(c.p3_gpr_b_wr_en, k.b) << k.what;
        EXPECT_EQ(c.p3_sram_write_xfer_wr_en, k.sram) << k.what;
        EXPECT_EQ(c.p3_sdram_write_xfer_wr_en, k.sdram) << k.what;
    }

    struct Word {
        const char* what;
        uint32_t word, first, clear;
    };
    const uint32_t bset = 0xA0000004u;
    const Word words[] = {
        {"search", bset, 1, 0},
        {"search and clear", bset | (1u << 26), 1, 1},
        {"first result", bset | (1u << 22), 0, 0},
        {"second result, clear", bset | (1u << 21) | (1u << 26), 0, 1},
        {"both results", bset | (3u << 21), 0, 0},
        {"memory word with the same bits", 0xA0000008u | (1u << 26), 0, 0},
        {"class 111 with 4 in bits 3:0", 0xE0000004u | (1u << 26), 0, 0},
        {"class 001 with 4 in bits 3:0", 0x20000004u, 0, 0},
    };
    for (const Word& k : words) {
        Rig rig;
        rig.start();
        Fbox_ctl& c = rig.f.ctl;
        c.p3_find_first_bit_set = 7;
        c.p3_bset_clr_result_regs = 7;
        c.p3_uword = k.word;
        fbox_decode_p3_datapath(rig.f);
        EXPECT_EQ(c.p3_find_first_bit_set, k.first) << k.what;
        EXPECT_EQ(c.p3_bset_clr_result_regs, k.clear) << k.what;
    }
}

TEST(FboxDatapath, AbortedWordChangesNeitherWriteBackNorConditionCodes)
{
    Rig rig;
    rig.set_gpr_a(0, 1);
    rig.set_gpr_b(0, 1);
    // An unconditional branch decided in p1 with no defer slot aborts the
    // word behind it (a compare that would set zero).
    const uint32_t branch = branch_word(12, 0, 0, 0, 4);
    const uint32_t compare = alu_word(0x02, 0x00, 0x00, 8);
    rig.set_gpr_a(2, 77);
    run_words(rig, {branch, compare});
    EXPECT_EQ(rig.gpr_a(2), 77u);
    EXPECT_EQ(rig.f.ctl.cc_zero, 0u);
    EXPECT_EQ(rig.f.ctl.cc_carry, 0u);
}

}  // namespace

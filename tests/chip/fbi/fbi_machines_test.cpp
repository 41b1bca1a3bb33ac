// The FBI's machines on a whole chip: microcode assembled by the kit's
// assembler uses the scratchpad (reads, writes, the atomic operations),
// the CSRs and fast writes, the hash unit, the FIFOs, and waits for the
// FBI's completion signals.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "chip/fbi/fbi.h"
#include "chip/refs/meta_tag.h"
#include "tests/chip/assemble_words.h"
#include "tests/chip/chip_model_fixture.h"

namespace {

using chip_test::assemble;
using chip_test::Chip_model_test;
using chip_test::output;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

// The registers the programs below name: write transfer registers $w0-$w3
// and read transfer registers $r0-$r3 of context 0.
const char* const regs = ".areg a 0\n.areg b 1\n"
                         ".$reg $w0 0\n.$reg $w1 1\n.$reg $w2 2\n.$reg $w3 3\n";

class Fbi_machines : public Chip_model_test {
protected:
    void TearDown() override
    {
        fbi_idle_skip = true;
        Chip_model_test::TearDown();
    }

    // A chip named s whose f0 runs the program (context 0); the other
    // microengines end at once (all run, so that the references' meta
    // tags are kept).
    void start(const std::string& body)
    {
        std::string messages;
        const auto words = assemble(std::string(regs) + body, &messages);
        ASSERT_FALSE(words.empty()) << messages;
        const auto idle = assemble("    ctx_arb[kill]\n", &messages);
        ASSERT_FALSE(idle.empty()) << messages;
        init_one_chip("s");
        chip = find_chip("s");
        ASSERT_NE(chip, nullptr);
        for (auto& [a, w] : words)
            chip->fboxes[0].ctl.ustore->Array::write_lw(static_cast<int>(a), w);
        for (int n = 1; n < 6; ++n)
            for (auto& [a, w] : idle)
                chip->fboxes[n].ctl.ustore->Array::write_lw(static_cast<int>(a), w);
        output().clear();
    }

    uint32_t scratch(int a)
    {
        int status = 0;
        return chip->fbi.scratch_pad->read_lw(a, &status, 1);
    }
    void set_scratch(int a, uint32_t v) { chip->fbi.scratch_pad->write_lw(a, v); }
    // Context 0's SRAM read transfer register n (where the FBI pushes).
    uint32_t read_xfer(int n)
    {
        int status = 0;
        return chip->fboxes[0].dp.sram_read_xfer->read_lw(n, &status, 1);
    }

    Chip* chip = nullptr;
};

// Writes, reads, bit writes, a test-and-set and an increment, each
// waiting for its completion signal; the program's last write marks that
// every signal came.
TEST_F(Fbi_machines, ScratchpadReadWriteAndAtomicOperations)
{
    start("    immed[a, 0x20]\n"
          "    immed[$w0, 0x11]\n    immed[$w1, 0x22]\n    immed[$w2, 0x333]\n"
          "    scratch[write, $w0, a, 0, 3], ctx_swap\n"
          "    scratch[read, $w0, a, 0, 3], ctx_swap\n"
          "    immed[$w0, 0xF0]\n"
          "    scratch[bit_wr, $w0, a, 0, set_bits], ctx_swap\n"
          "    immed[$w0, 0x302]\n"
          "    scratch[bit_wr, $w0, a, 2, clear_bits], ctx_swap\n"
          "    immed[$w0, 0x0C]\n"
          "    scratch[bit_wr, $w0, a, 4, test_and_set_bits], ctx_swap\n"
          "    scratch[incr, --, a, 5, 1], ctx_swap\n"
          "    scratch[incr, --, a, 6, 1], ctx_swap\n"
          "    immed[$w0, 0xD0E]\n"
          "    scratch[write, $w0, a, 9, 1], ctx_swap\n"
          "    ctx_arb[kill]\n");
    set_scratch(0x24, 0x31);
    set_scratch(0x25, 0xFFFFFFFFu);
    set_scratch(0x26, 41);
    cycles(600);
    EXPECT_EQ(errors(), 0) << output();
    // The read returned the words written (the first one was overwritten
    // by the test-and-set's return below).
    EXPECT_EQ(read_xfer(1), 0x22u);
    EXPECT_EQ(read_xfer(2), 0x333u);
    EXPECT_EQ(scratch(0x20), 0xF1u);  // set bits
    EXPECT_EQ(scratch(0x21), 0x22u);
    EXPECT_EQ(scratch(0x22), 0x031u);  // clear bits 0x302 of 0x333
    EXPECT_EQ(scratch(0x24), 0x3Du);   // test-and-set: 0x31 | 0x0C
    EXPECT_EQ(read_xfer(0), 0x31u);    // ... returned the old word
    EXPECT_EQ(scratch(0x25), 0u);      // all ones + 1
    EXPECT_EQ(scratch(0x26), 42u);
    EXPECT_EQ(scratch(0x29), 0xD0Eu);  // every signal came
    EXPECT_EQ(Meta_tag::live_count(), 0);
}

// The CSRs from microcode: a multiplier written and read back, the
// cycle counter's two words, a fast write of the thread-done bits and
// IREG, and a pull write that clears thread-done bits.
TEST_F(Fbi_machines, CsrReadsWritesAndFastWrites)
{
    start("    csr[write, $w0, hash_multiplier_64_lo], ctx_swap\n"
          "    csr[read, $w0, hash_multiplier_64_lo], ctx_swap\n"
          "    csr[read, $w2, cycle_cnt], ctx_swap\n"
          "    fast_wr[1, thread_done]\n"
          "    fast_wr[0x381, ireg]\n"
          "    csr[read, $w1, thread_done_reg0], ctx_swap\n"
          "    csr[write, $w1, thread_done_reg0], ctx_swap\n"
          "    ctx_arb[kill]\n");
    chip->fboxes[0].dp.sram_write_xfer->write_lw(0, 0xC0FFEE11u);
    chip->fboxes[0].dp.sram_write_xfer->write_lw(1, 0x00000001u);
    cycles(400);
    Fbi_unit& u = chip->fbi;
    EXPECT_EQ(u.hash_multiplier_64_lo, 0xC0FFEE11u);
    EXPECT_EQ(read_xfer(0), 0xC0FFEE11u);
    // The counter advances by 2 every second cycle: its low word is about
    // the cycle of the read; the high word is 0.
    EXPECT_GT(read_xfer(2), 20u);
    EXPECT_LT(read_xfer(2), 200u);
    EXPECT_EQ(read_xfer(2) % 2, 0u);
    EXPECT_EQ(read_xfer(3), 0u);
    EXPECT_EQ(read_xfer(1), 1u);     // thread done: f0 context 0, bit 0
    EXPECT_EQ(u.thread_done1, 0u);   // cleared by the pull write of 1
    EXPECT_EQ(u.ireg, 0x07000001u);  // bit 4f+c and bits 9:7 into 26:24
    EXPECT_EQ(errors(), 0) << output();
    // Every reference completed, the cycle-count read included.
    EXPECT_EQ(Meta_tag::live_count(), 0);
}

// The hash fixture: operand pairs and their hashes computed with pari-gp
// (data/fbi/hash_gp.gp).
struct Gp_row {
    int width;
    uint64_t d, m, h;
};

std::vector<Gp_row> gp_rows()
{
    std::vector<Gp_row> rows;
    std::ifstream in(std::string(KIT_TEST_DATA) + "/fbi/hash_gp.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        Gp_row r{};
        std::istringstream ls(line);
        ls >> std::dec >> r.width >> std::hex >> r.d >> r.m >> r.h;
        if (ls)
            rows.push_back(r);
    }
    return rows;
}

TEST(Fbi_hash, EveryFixtureRowAsTheUnitComputesIt)
{
    const std::vector<Gp_row> rows = gp_rows();
    ASSERT_GE(rows.size(), 50u);
    for (const Gp_row& r : rows) {
        const uint64_t got = fbi_hash_value(r.d, r.m, r.width == 64);
        const uint64_t mask = r.width == 64 ? ~0ull : (1ull << 48) - 1;
        EXPECT_EQ(got & mask, r.h) << std::hex << r.width << " " << r.d << " " << r.m;
    }
    // The unit's own examples: multiplier x.
    EXPECT_EQ(fbi_hash_value(1ull << 63, 2, true), 0x40000800020001ull);
    EXPECT_EQ(fbi_hash_value(1ull << 47, 2, false) & ((1ull << 48) - 1), 0x1002000401ull);
    // Multiplier 1 gives the value itself.
    EXPECT_EQ(fbi_hash_value(0x0123456789ABCDEFull, 1, true), 0x0123456789ABCDEFull);
    EXPECT_EQ(fbi_hash_value(0x89ABCDEF0123ull, 1, false) & ((1ull << 48) - 1), 0x89ABCDEF0123ull);
}

// Hash commands from microcode, hash1 of one operand pair and hash2 of
// two, through the real unit (results as the fixture has them) and the
// stand-in (operands back unchanged).
class Fbi_hash_run : public Fbi_machines, public testing::WithParamInterface<int> {};

TEST_P(Fbi_hash_run, OneAndTwoHashCommandsAgainstTheFixture)
{
    const bool fake = GetParam() != 0;
    const std::vector<Gp_row> all = gp_rows();
    ASSERT_GE(all.size(), 50u);
    // Three rows of each width.
    std::vector<Gp_row> w64, w48;
    for (const Gp_row& r : all)
        (r.width == 64 ? w64 : w48).push_back(r);
    start(".$reg $w4 4\n.$reg $w5 5\n"
          "    hash1_64[$w0], ctx_swap\n"
          "    hash2_48[$w2], ctx_swap\n"
          "    ctx_arb[kill]\n");
    Fbi_unit& u = chip->fbi;
    u.art.fake_hash = fake ? 1 : 0;
    // The multipliers of the rows (their CSR writes are checked above);
    // the second 48-bit row is hashed with the first one's multiplier, its
    // expected value from the unit's function, itself checked against the
    // fixture.
    const Gp_row a = w64[0], b = w48[0], c = w48[1];
    u.hash_multiplier_64_lo = static_cast<uint32_t>(a.m);
    u.hash_multiplier_64_hi = static_cast<uint32_t>(a.m >> 32);
    u.hash_multiplier_48_lo = static_cast<uint32_t>(b.m);
    u.hash_multiplier_48_hi = static_cast<uint32_t>(b.m >> 32);
    Array& w = *chip->fboxes[0].dp.sram_write_xfer;
    auto put = [&](int n, uint64_t v) {
        w.write_lw(n, static_cast<uint32_t>(v >> 32));
        w.write_lw(n + 1, static_cast<uint32_t>(v));
    };
    put(0, a.d);
    put(2, b.d);
    put(4, c.d);
    cycles(600);
    EXPECT_EQ(errors(), 0) << output();
    auto got = [&](int n) { return uint64_t{read_xfer(n)} << 32 | read_xfer(n + 1); };
    const uint64_t mask48 = (1ull << 48) - 1;
    if (fake) {
        // The operand comes back unchanged.
        EXPECT_EQ(got(0), a.d);
        EXPECT_EQ(got(2), b.d);
        EXPECT_EQ(got(4), c.d);
    } else {
        EXPECT_EQ(got(0), a.h);
        EXPECT_EQ(got(2) & mask48, b.h);
        EXPECT_EQ(got(4) & mask48, fbi_hash_value(c.d, b.m, false) & mask48);
    }
    EXPECT_EQ(Meta_tag::live_count(), 0);
}

INSTANTIATE_TEST_SUITE_P(RealAndFake, Fbi_hash_run, testing::Values(0, 1));

// A T-FIFO write of two entries pulls four transfer registers, low word
// first; an R-FIFO read returns each entry low word first.
TEST_F(Fbi_machines, TfifoWriteAndRfifoRead)
{
    start("    immed[a, 5]\n"
          "    t_fifo_wr[$w0, a, 0, 2], ctx_swap\n"
          "    immed[a, 3]\n"
          "    r_fifo_rd[$w0, a, 0, 2], ctx_swap\n"
          "    immed[a, 160]\n"
          "    t_fifo_wr[$w0, a, 0, 1], ctx_swap\n"
          "    ctx_arb[kill]\n");
    Array& w = *chip->fboxes[0].dp.sram_write_xfer;
    for (int n = 0; n < 4; ++n)
        w.write_lw(n, 0x1000u * (n + 1) + 7);
    cycles(500);
    const uint32_t* e5 = chip->fbi.tfifo->word_ptr(5);
    const uint32_t* e6 = chip->fbi.tfifo->word_ptr(6);
    EXPECT_EQ(e5[0], 0x1007u);
    EXPECT_EQ(e5[1], 0x2007u);
    EXPECT_EQ(e6[0], 0x3007u);
    EXPECT_EQ(e6[1], 0x4007u);
    // R-FIFO entries 3 and 4 as the reset leaves them.
    EXPECT_EQ(read_xfer(0), 0xDDEBDDEBu);
    EXPECT_EQ(read_xfer(1), 0xABCDABCDu);
    EXPECT_EQ(read_xfer(2), 0xAAAAAAAAu);
    EXPECT_EQ(read_xfer(3), 0x55555555u);
    EXPECT_TRUE(said("Microcode attempted write to invalid TFIFO Address 0xa0. Max address is "
                     "0x9f.\n"))
        << output();
    EXPECT_EQ(errors(), 0) << output();
}

}  // namespace

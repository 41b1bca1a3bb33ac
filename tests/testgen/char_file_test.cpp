// The characteristic file: its lines applied to a stream generator's
// records and to the PCI settings, and the damaged files it refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "../kernel/kinds_capture.h"
#include "testgen/cg_chip.h"
#include "testgen/keywords.h"
#include "testgen/rand.h"

namespace {

// Writes short characteristic texts to a temporary file, lets the chip read them and checks the
// resulting weights, ranges and reports. The target given to read_characteristics selects what is
// applied: a generator takes the uword entries and the hash constant, null takes the pcit_mast
// entries. SetUp builds the chip without a file and then puts a small known record into slot 0 of
// the first generator, which the tests reach through alu(). Lines take effect one by one, so a
// refused file keeps what the lines before the bad one have set.
class CharFile : public ::testing::Test {
protected:
    // The path must be empty while the chip is built, because its constructor reads the file as
    // well. The fixed seed makes weights drawn from a range repeatable.
    void SetUp() override
    {
        path_ = ::testing::TempDir() + "chars_" + std::to_string(counter_++) + ".chr";
        cg_rand().srand(5);
        cg_make_run_dists();
        cg_characteristic_file().clear();
        chip_ = std::make_unique<Cg_chip>("t", 1, 4, false, false, 0, false, 3);
        ASSERT_TRUE(chip_->complete);
        fb_ = chip_->fboxes[0];
        // A record such as the alu kind's: operands, ALU and shift.
        auto rec = std::make_unique<Uword_gen_chars>();
        rec->src_op = std::make_unique<Op_gen>(fb_, 0, 16);
        rec->shift_op = std::make_unique<Shift_op_gen>();
        rec->dist[Uword_gen_chars::ALU_OP] = std::make_unique<Distribution>(15, alu_op_names.data());
        rec->dist[Uword_gen_chars::CONTEXT_SWAP] = std::make_unique<Distribution>(6, ctx_swap_names.data());
        fb_->kind_chars[0] = std::move(rec);
        // Built without a name list, so its entries are addressed by number, as in
        // byte_mask_dist.15, the last of the sixteen.
        chip_->pcit_settings.byte_mask_dist = std::make_unique<Distribution>(16);
        chip_->pcit_settings.pci_cmd = std::make_unique<Distribution>(9, pci_cmd_names.data());
    }
    void TearDown() override
    {
        cg_characteristic_file().clear();
        std::remove(path_.c_str());
    }
    // Each call overwrites the file, and the temporary stream closes it before the chip opens it.
    // The result is 1 for an accepted file and 0 for a refused one.
    int read(const std::string& text, Cg_fbox* target)
    {
        std::ofstream(path_) << text;
        cg_characteristic_file() = path_;
        return chip_->read_characteristics(target);
    }
    Uword_gen_chars& alu() { return *fb_->kind_chars[0]; }

    // Outlives the single fixture objects, so each test in the run gets its own file name.
    static inline int counter_ = 0;
    std::string path_;
    std::unique_ptr<Cg_chip> chip_;
    Cg_fbox* fb_ = nullptr;
    Kinds_capture cap_;
};

TEST_F(CharFile, EmptyAndCommentsChangeNothing)
{
    EXPECT_EQ(read("", fb_), 1);
    EXPECT_EQ(read("; only a comment\n\n   ; another\n", fb_), 1);
    EXPECT_EQ(fb_->kind_dist->weight(0), 1);
    EXPECT_EQ(cap_.take(), "");
}

TEST_F(CharFile, StreamEntriesReachTheirDistributions)
{
    ASSERT_EQ(read("; more ALU work\n"
                   "alu.WEIGHT = 20\n"
                   "nop.WEIGHT = 5\n"
                   "alu.SRC_OP.OP_TYPE.IMMED_OP = 2:8\n"
                   "alu.SRC_OP.REG_BANK.SDRAM = 0\n"
                   "alu.SHFT_OP.SHFT_TYPE.LEFT_ROT = 7\n"
                   "alu.SHFT_OP.SHFT_AMT.31 = 9\n"
                   "alu.ALU_OP.+CARRY = 0\n"
                   "alu.ALU_OP.~AND = 3\n"
                   "alu.CONTEXT_SWAP.sig_done = 4\n"
                   "pcit_mast.num_pcit_masters = 2:5\n"
                   "HASH64_MULT_LO = 0x1\n",
                   fb_),
              1)
        << cap_.take();
    EXPECT_EQ(fb_->kind_dist->weight(0), 20);
    EXPECT_EQ(fb_->kind_dist->weight(keyword_index(uword_kind_names, "nop")), 5);
    // The line gives the range 2:8 and the weight is drawn from it, so only the bounds can be
    // checked, both of them included.
    int w = alu().src_op->op_type_dist->weight(IMMED_OP);
    EXPECT_TRUE(w >= 2 && w <= 8) << w;
    EXPECT_EQ(alu().src_op->reg_bank_dist->weight(SDRAM_XFER), 0);
    EXPECT_EQ(alu().shift_op->shift_type_dist->weight(LEFT_ROT), 7);
    EXPECT_EQ(alu().shift_op->shift_amount_dist->weight(31), 9);
    EXPECT_EQ(alu().dist[Uword_gen_chars::ALU_OP]->weight(14), 0);
    EXPECT_EQ(alu().dist[Uword_gen_chars::ALU_OP]->weight(12), 3);
    EXPECT_EQ(alu().dist[Uword_gen_chars::CONTEXT_SWAP]->weight(3), 4) << "the first sig_done";
    // The name list has sig_done at 3 and again at 4. The lookup takes the first match, so entry 4
    // keeps its initial weight of 1.
    EXPECT_EQ(alu().dist[Uword_gen_chars::CONTEXT_SWAP]->weight(4), 1);
    EXPECT_EQ(chip_->pcit_settings.num_masters.hi, 1) << "stream readings skip pcit_mast";
    // This entry has no kind in front and lands in the chip itself, not in the generator.
    // Hexadecimal values are accepted.
    EXPECT_EQ(chip_->hash64_lo, 1u);
}

TEST_F(CharFile, PciReadingTakesOnlyPcitEntries)
{
    ASSERT_EQ(read("alu.WEIGHT = 20\n"
                   "pcit_mast.num_pcit_masters = 2:5\n"
                   "pcit_mast.lw_xfer_size_range = 4\n"
                   "pcit_mast.byte_mask_dist.15 = 9\n"
                   "pcit_mast.pci_cmd.mem_write = 2\n",
                   nullptr),
              1)
        << cap_.take();
    // The alu line is well formed but belongs to the generator's reading, so this one passes over
    // it without failing.
    EXPECT_EQ(fb_->kind_dist->weight(0), 1);
    EXPECT_EQ(chip_->pcit_settings.num_masters.lo, 2);
    EXPECT_EQ(chip_->pcit_settings.num_masters.hi, 5);
    // A single number sets both ends of a range, so 4 means 4:4.
    EXPECT_EQ(chip_->pcit_settings.lw_xfer_size.lo, 4);
    EXPECT_EQ(chip_->pcit_settings.lw_xfer_size.hi, 4);
    EXPECT_EQ(chip_->pcit_settings.byte_mask_dist->weight(15), 9);
    EXPECT_EQ(chip_->pcit_settings.pci_cmd->weight(PCI_MEM_WRITE), 2);
}

TEST_F(CharFile, DefaultWeightIsOutOfBoundsButReadingGoesOn)
{
    // The name default gets through the parser, but its index lies outside the weights. That is
    // reported without ending the reading, and the alu line after it still applies.
    EXPECT_EQ(read("default.WEIGHT = 1\nalu.WEIGHT = 4\n", fb_), 1);
    EXPECT_TRUE(cap_.saw("index out of bounds in Distribution::assign_weight()\n"));
    EXPECT_EQ(fb_->kind_dist->weight(0), 4);
}

TEST_F(CharFile, DamagedFilesTable)
{
    struct Case {
        const char* text;
        const char* message;  // the report
        int line;             // 0: no line report
    };
    // Comment lines count towards the reported line number, hence 2 in the second row. Shift
    // amount 32 is refused there because the entries end at 31.
    const Case cases[] = {
        {"Alu.WEIGHT = 1\n", "\"Alu\" is an unexpected token in \"Alu.WEIGHT\".\n", 1},
        {"; c\nalu.SHFT_OP.SHFT_AMT.32 = 1\n",
         "Numeric token \"32\" is too large in \"alu.SHFT_OP.SHFT_AMT.32\".\n", 2},
        {"alu.SHFT_OP.SHFT_AMT.x = 1\n",
         "Expected a numeric token instead of \"x\" in \"alu.SHFT_OP.SHFT_AMT.x\".\n", 1},
        {"alu.SRC_OP = 3\n", "A token was expected after \"alu.SRC_OP\".\n", 1},
        {"alu.WEIGHT = 3\nthis is not a line\n", "was incompletely parsed.\n", 2},
        {"alu.HASH_TYPE.48 = 1\n", "The alu uword kind has no HASH_TYPE characteristics", 1},
        {"sram.ALU_OP.+ = 1\n", "The sram uword kind has no ALU_OP characteristics", 1},
        {"alu.WEIGHT.extra = 2\n", "\"extra\" is an unexpected token in \"alu.WEIGHT.extra\".\n", 1},
        {"alu.ALU_OP.OR.more = 2\n", "\"more\" is an unexpected token", 1},
        {"alu.WEIGHT = 0:-1\n", "lies outside 0..1000000", 1},
        {"alu.WEIGHT = 2000000\n", "lies outside 0..1000000", 1},
        {"pcit_mast.num_xfer_packets_range = 0:2000000\n", "lies outside", 0},
        {"pcit_mast.irdy_dly_range = 0:300\n", "too large for irdy_dly_range (at most 255)", 0},
        {"pcit_mast.nope = 1\n", "\"nope\" is an unexpected token", 0},
    };
    for (const auto& c : cases) {
        // The pcit_mast rows need a null target: with a generator those lines would be skipped,
        // and the expected failure would not occur.
        Cg_fbox* target = std::string(c.text).find("pcit_mast") == 0 ? nullptr : fb_;
        EXPECT_EQ(read(c.text, target), 0) << c.text;
        std::string out = cap_.take();
        EXPECT_NE(out.find(c.message), std::string::npos) << c.text << "\n" << out;
        if (c.line) {
            EXPECT_NE(out.find(sim_format("line %d)", c.line)), std::string::npos) << out;
        }
    }
}

TEST_F(CharFile, EarlierLinesKeepTheirEffect)
{
    // The second line names an unknown operand type and ends the reading. The first line's weight
    // of 7 stays, and the third is not reached, so OR, entry 7, still has weight 1 and not 9.
    EXPECT_EQ(read("alu.WEIGHT = 7\nalu.SRC_OP.OP_TYPE.NOPE = 1\nalu.ALU_OP.OR = 9\n", fb_), 0);
    EXPECT_EQ(fb_->kind_dist->weight(0), 7);
    EXPECT_EQ(alu().dist[Uword_gen_chars::ALU_OP]->weight(7), 1);
}

TEST_F(CharFile, SizeLimitAndMissingFile)
{
    // 100000 characters are refused and 99999 accepted, which pins the limit exactly. The text is
    // all blanks, so size alone decides.
    std::string big(100000, ' ');
    EXPECT_EQ(read(big, fb_), 0);
    EXPECT_TRUE(cap_.saw("Internal buffer too small for reading file:  "));
    std::string almost(99999, ' ');
    EXPECT_EQ(read(almost, fb_), 1) << cap_.take();
    cg_characteristic_file() = "/nonexistent/x.chr";
    EXPECT_EQ(chip_->read_characteristics(fb_), 0);
    EXPECT_TRUE(cap_.saw("Could not open generation characteristics file:  /nonexistent/x.chr\n"));
}

TEST_F(CharFile, EveryGeneratorDrawsItsOwnRange)
{
    // This file is in place before the chip is constructed, so each of the six generators draws
    // its own weight during construction. The wide range 1:1000 makes six equal draws very
    // unlikely, and the fixed seed keeps the outcome the same in each run.
    std::ofstream(path_) << "alu.WEIGHT = 1:1000\n";
    cg_characteristic_file() = path_;
    cg_rand().srand(3);
    cg_make_run_dists();
    Cg_chip c("u", 6, 4, false, false, 0, false, 3);
    ASSERT_TRUE(c.complete) << cap_.take();
    bool differ = false;
    for (int i = 1; i < 6; ++i)
        differ = differ || c.fboxes[i]->kind_dist->weight(0) != c.fboxes[0]->kind_dist->weight(0);
    EXPECT_TRUE(differ);
    std::ofstream(path_) << "bogus.WEIGHT = 1\n";
    cg_make_run_dists();
    // The constructor cannot return a failure, so a refused file shows only in complete, which has
    // to be checked before the chip is used.
    Cg_chip bad("u", 2, 4, false, false, 0, false, 3);
    EXPECT_FALSE(bad.complete) << "a failing reading stops the chip";
}

}  // namespace

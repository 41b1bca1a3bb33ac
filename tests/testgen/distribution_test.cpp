// Distribution weights, draws, limits and the characteristic-file entry.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../kernel/kinds_capture.h"
#include "kernel/parse/token_parser.h"
#include "testgen/cg_out.h"
#include "testgen/distribution.h"
#include "testgen/keywords.h"
#include "testgen/rand.h"

namespace {

// A phrase node "w0.w1.w2..." as the characteristic grammar gives it: one
// child per word, each spanning its word's text.
class Phrase {
public:
    // Joins the words with dots, then gives each word a node whose start and end point into that
    // joined text. For {"alu", "SRC_OP", "gpr_b"} the nodes start at offsets 0, 4 and 11. The
    // nodes borrow from this object, so it must outlive whatever uses node().
    explicit Phrase(std::vector<std::string> words)
    {
        text_ = "\0";  // the parser's texts follow a zero byte
        for (size_t i = 0; i < words.size(); ++i)
            text_ += (i ? "." : "") + words[i];
        // This loop has to follow the joining loop: appending to text_ may move its buffer, and
        // pointers taken earlier would dangle.
        size_t pos = 0;
        for (auto& w : words) {
            auto n = std::make_unique<Ast_node>();
            n->start = text_.c_str() + pos;
            n->end = n->start + w.size();
            // The extra 1 steps over the dot between two words.
            pos += w.size() + 1;
            // The raw pointer stays good when nodes_ grows, because only the unique_ptr moves and
            // not the node it owns.
            ptrs_.push_back(n.get());
            nodes_.push_back(std::move(n));
        }
        root_.start = text_.c_str();
        root_.end = text_.c_str() + text_.size();
        root_.child_count = static_cast<int>(ptrs_.size());
        // Taken after the last push_back, since growth of ptrs_ could move the array that the root
        // points at.
        root_.children = ptrs_.data();
    }
    Ast_node* node() { return &root_; }

private:
    std::string text_;
    std::vector<std::unique_ptr<Ast_node>> nodes_;
    std::vector<Ast_node*> ptrs_;
    Ast_node root_;
};

// The texts of the reports, without the error header lines.
std::string reports(const std::string& out)
{
    // Walks the captured output line by line and keeps the lines that do not start with one of the
    // two header prefixes, so a test can compare the report text exactly.
    std::string r;
    size_t p = 0;
    while (p < out.size()) {
        size_t e = out.find('\n', p);
        // Moves e past the newline, so the kept line includes it. A last line without a newline
        // runs to the end of the text.
        e = e == std::string::npos ? out.size() : e + 1;
        std::string line = out.substr(p, e - p);
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test.
        if (line.rfind("***** ", 0) != 0 && line.rfind("---------- ", 0) != 0)
            r += line;
        p = e;
    }
    return r;
}

// Adds the weights up one by one, as an independent check on what total_weight() reports.
int sum_weights(const Distribution& d)
{
    int s = 0;
    for (int i = 0; i < d.size(); ++i)
        s += d.weight(i);
    return s;
}

// With no weight given, each of the 4 indices weighs 1, so the total is 4. Drawing is then
// repeated after one index has been taken out.
TEST(Distribution, UniformDrawsAndExclusion)
{
    Kinds_capture cap;
    cg_rand().srand(7);
    Distribution d(4);
    EXPECT_EQ(d.total_weight(), 4);
    int seen[4] = {};
    for (int i = 0; i < 4000; ++i)
        ++seen[cg_rand().rand(&d)];
    // About 1000 hits per index are expected with a standard deviation near 27, so 800 leaves a
    // wide margin.
    for (int c : seen)
        EXPECT_GT(c, 800) << "each index near 1/4";
    // Excluding index 2 zeroes its weight, which lowers the total to 3 and makes the index
    // impossible to draw.
    ASSERT_EQ(d.exclude({2}), 1);
    EXPECT_EQ(d.total_weight(), 3);
    for (int i = 0; i < 2000; ++i)
        EXPECT_NE(cg_rand().rand(&d), 2);
    EXPECT_EQ(d.total_samples(), 0) << "a draw records nothing";
}

TEST(Distribution, DrawWalksRunningSumOfNonZeroWeights)
{
    // Weights {0, 2, 1}: t = 1 or 2 gives index 1, t = 3 gives index 2.
    Kinds_capture cap;
    // The third argument is the starting weight of each index; 0 lets the test set just the
    // weights it wants.
    Distribution d(3, nullptr, 0);
    d.assign_weight(1, 2);
    d.assign_weight(2, 1);
    int seen[3] = {};
    cg_rand().srand(3);
    for (int i = 0; i < 3000; ++i)
        ++seen[cg_rand().rand(&d)];
    EXPECT_EQ(seen[0], 0);
    // The expected shares are 2/3 and 1/3 of 3000 draws. The tolerance of 0.05 is more than five
    // standard deviations.
    EXPECT_NEAR(seen[1] / 3000.0, 2.0 / 3, 0.05);
    EXPECT_NEAR(seen[2] / 3000.0, 1.0 / 3, 0.05);

    // With a total of 0 there is no index to pick, so the draw reports this and gives -1. A null
    // distribution gives the same -1 with its own message.
    Distribution empty(3, nullptr, 0);
    EXPECT_EQ(cg_rand().rand(&empty), -1);
    EXPECT_TRUE(cap.saw("Rand::rand() called with total weight = 0\n"));
    EXPECT_EQ(cg_rand().rand(nullptr), -1);
    EXPECT_TRUE(cap.saw("Rand::rand() passed a NULL distribution.\n"));
}

// Covers a weight drawn from a range, a fixed weight, and the refusals of a negative weight and of
// an index outside the distribution.
TEST(Distribution, AssignWeightRangesAndRefusals)
{
    Kinds_capture cap;
    cg_rand().srand(11);
    Distribution d(2, nullptr, 0);
    // The two bounds may come in either order: 5 to 9 and 9 to 5 must give the same range.
    for (auto [a, b] : {std::pair{5, 9}, std::pair{9, 5}}) {
        for (int i = 0; i < 50; ++i) {
            d.assign_weight(0, a, b);
            EXPECT_GE(d.weight(0), 5);
            EXPECT_LE(d.weight(0), 9);
            // Index 0 is reassigned on each pass, so the total must drop the old weight before it
            // adds the new one.
            EXPECT_EQ(d.total_weight(), sum_weights(d));
        }
    }
    d.assign_weight(0, 7);
    EXPECT_EQ(d.weight(0), 7);
    // Empties the capture, so that the exact comparison below sees the next report alone.
    cap.take();
    d.assign_weight(1, -1);
    EXPECT_EQ(reports(cap.take()), "Negative weight specified in Distribution object.\n");
    EXPECT_EQ(d.weight(1), 0);
    // Index 2 is one past the end of a distribution of size 2. The refusal leaves the total at the
    // 7 held by index 0.
    d.assign_weight(2, 3);
    EXPECT_TRUE(cap.saw("index out of bounds in Distribution::assign_weight()\n"));
    EXPECT_EQ(d.total_weight(), 7);
    EXPECT_EQ(d.weight(-1), 0);
    EXPECT_TRUE(cap.saw("index out of bounds in Distribution::weight()\n"));
}

// The fourth constructor argument makes a value holder, which stores a negative number as its
// weight without a report.
TEST(Distribution, ValueHolderTakesNegativesAndCloneIsOrdinary)
{
    Kinds_capture cap;
    Distribution v(1, min_delay_name.data(), 0, true);
    v.assign_weight(0, -3);
    EXPECT_EQ(v.weight(0), -3);
    EXPECT_EQ(v.total_weight(), -3);
    EXPECT_EQ(cap.take(), "");
    // The clone keeps the weight of -3 but not the value-holder flag, so a later negative
    // assignment to it is reported.
    auto c = v.clone();
    EXPECT_FALSE(c->value_holder());
    EXPECT_EQ(c->weight(0), -3);
    c->assign_weight(0, -1);
    EXPECT_TRUE(cap.saw("Negative weight"));
}

// The two calls treat a bad index differently: limit_to() changes nothing, while exclude() keeps
// what it did before reaching the bad one.
TEST(Distribution, LimitToIsAllOrNothingExcludeIsInOrder)
{
    Kinds_capture cap;
    Distribution d(4, nullptr, 0);
    int w[4] = {1, 0, 1, 4};
    for (int i = 0; i < 4; ++i)
        d.assign_weight(i, w[i]);
    // Limiting zeroes indices 0 and 2. Index 1 is in the list but stays at 0, because limiting
    // does not raise a weight, so the 4 at index 3 is the whole total.
    EXPECT_EQ(d.limit_to({1, 3}), 1);
    EXPECT_EQ(d.weight(0) + d.weight(1) + d.weight(2), 0);
    EXPECT_EQ(d.weight(3), 4);
    EXPECT_EQ(d.total_weight(), 4);

    Distribution e(4);
    EXPECT_EQ(e.limit_to({1, 9}), 0);
    EXPECT_TRUE(cap.saw("Illegal input to Distribution::limit_to()\n"));
    EXPECT_EQ(e.total_weight(), 4) << "nothing changed";
    // An empty list is accepted and does not wipe the weights: index 1 still weighs 1 at the end
    // of the test.
    EXPECT_EQ(e.limit_to(std::vector<int>{}), 1);
    // Index 0 is excluded, 7 stops the call, and 1 is not reached.
    EXPECT_EQ(e.exclude({0, 7, 1}), 0);
    EXPECT_TRUE(cap.saw("Illegal input to Distribution::exclude()\n"));
    EXPECT_EQ(e.weight(0), 0) << "indices before the bad one are excluded";
    EXPECT_EQ(e.weight(1), 1);
}

// Samples are counted per index beside the weights. Removing one that does not exist, or using an
// index out of range, reports an error and leaves the total sample count alone.
TEST(Distribution, SamplesAndTheirRemoval)
{
    Kinds_capture cap;
    Distribution d(3, deferment_names.data());
    d.record_sample(1);
    d.record_sample(1);
    EXPECT_EQ(d.total_samples(), 2);
    d.remove_sample(1);
    EXPECT_EQ(d.samples(1), 1);
    cap.take();
    // No sample at 2: reported with a status dump; the total stays.
    d.remove_sample(2);
    std::string out = cap.take();
    EXPECT_NE(out.find("Distribution::remove_sample called when no sample existed:  weight = 2\n"),
              std::string::npos);
    EXPECT_NE(out.find("Distribution status dump:  size = 3; total weight = 3\n"
                       "\tprobability weights & samples:\n"
                       "\tdefer[0][ 0 ] = 1/0 (weight/generated samples)\n"
                       "\tdefer[1][ 1 ] = 1/1 (weight/generated samples)\n"),
              std::string::npos);
    EXPECT_EQ(d.total_samples(), 1);
    d.record_sample(3);
    EXPECT_TRUE(cap.saw("sample value out of bounds in Distribution::record_sample()\n"));
    d.remove_sample(-1);
    EXPECT_TRUE(cap.saw("sample value out of bounds in Distribution::remove_sample()\n"));
    EXPECT_EQ(d.total_samples(), 1);
}

// Assignment and copy_into() both carry weights over, but neither carries the source's samples.
TEST(Distribution, CopiesKeepTheirOwnSamples)
{
    Distribution a(3, nullptr, 2);
    a.record_sample(0);
    Distribution b(3, alu_op_names.data(), 1);
    b.record_sample(2);
    // b takes the weights of 2 and the null name table from a, and keeps its own single sample at
    // index 2.
    b = a;
    EXPECT_EQ(b.weight(1), 2);
    EXPECT_EQ(b.names(), nullptr);
    EXPECT_EQ(b.samples(2), 1) << "the target's samples stay";
    std::unique_ptr<Distribution> slot;
    // An empty slot gets a new distribution, and the returned pointer is the one the slot owns.
    Distribution* c = a.copy_into(slot);
    EXPECT_EQ(c, slot.get());
    EXPECT_EQ(c->total_weight(), 6);
    EXPECT_EQ(c->total_samples(), 0);
    Distribution other(2, nullptr, 5);
    // A filled slot takes on the source's shape as well: 2 indices at weight 5 make a total of 10.
    other.copy_into(slot);
    EXPECT_EQ(slot->size(), 2);
    EXPECT_EQ(slot->total_weight(), 10);
}

// One row of the word table: the dotted entry, the kind of distribution it addresses, and either
// the index that receives the weight or the exact report.
struct Entry_case {
    std::vector<std::string> words;
    bool named;
    // The two ends are equal in each row, so the resulting weight is known exactly.
    int w, w2;
    bool ok;
    int index;            // where the weight lands
    const char* message;  // the report, when refused
};

// Checks how a name or a number in the last word selects an index. Names must match the table in
// case, and with 4 indices the numbers stop at 3.
TEST(Distribution, ValidateWordTable)
{
    const Entry_case cases[] = {
        {{"alu", "SRC_OP", "REG_BANK", "GPR_B"}, true, 7, 7, true, 1, ""},
        {{"alu", "SRC_OP", "gpr_b"},
         true,
         7,
         7,
         false,
         -1,
         "\"gpr_b\" is an unexpected token in \"alu.SRC_OP.gpr_b\".\n"},
        {{"alu", "SRC_OP"}, true, 7, 7, false, -1, "A token was expected after \"alu.SRC_OP\".\n"},
        {{"alu", "SHFT_OP", "3"}, false, 9, 9, true, 3, ""},
        {{"alu", "SHFT_OP", "4"},
         false,
         9,
         9,
         false,
         -1,
         "Numeric token \"4\" is too large in \"alu.SHFT_OP.4\".\n"},
        {{"alu", "SHFT_OP", "x3"},
         false,
         9,
         9,
         false,
         -1,
         "Expected a numeric token instead of \"x3\" in \"alu.SHFT_OP.x3\".\n"},
    };
    for (const auto& c : cases) {
        Kinds_capture cap;
        Distribution d(4, c.named ? reg_bank_names.data() : nullptr, 0);
        // Named cases address word 3 (the operand entry's bank), numeric word 2.
        Phrase p(c.words);
        // For the two-word entry this is 2, one past its last word, which brings out the report
        // that a token was expected.
        int pos = c.named && c.words.size() > 3 ? 3 : 2;
        // The modulo keeps the label inside the vector: the two-word entry uses word 2 % 2 = 0,
        // the others word 2.
        EXPECT_EQ(d.validate_word(c.w, c.w2, p.node(), pos), c.ok ? 1 : 0) << c.words[2 % c.words.size()];
        if (c.ok) {
            EXPECT_EQ(d.weight(c.index), c.w);
            EXPECT_EQ(cap.take(), "");
        } else {
            EXPECT_EQ(d.total_weight(), 0);
            EXPECT_EQ(reports(cap.take()), c.message);
        }
    }
}

// Different ends, 10 and 20, make the weight a draw from that range, with both ends allowed.
TEST(Distribution, ValidateWordWithRangeDrawsOnce)
{
    Kinds_capture cap;
    cg_rand().srand(5);
    Distribution d(4, nullptr, 0);
    Phrase p({"alu", "SHFT_OP", "2"});
    ASSERT_EQ(d.validate_word(10, 20, p.node(), 2), 1);
    EXPECT_GE(d.weight(2), 10);
    EXPECT_LE(d.weight(2), 20);
}

// Prints the same distribution before and after a sample is recorded, because the observed column
// appears only once there are samples.
TEST(Distribution, PrintsWeightsAndObservedShares)
{
    Distribution d(2, endian_names.data(), 0);
    d.assign_weight(0, 3);
    d.assign_weight(1, 1);
    Cg_out out;
    out.file = std::tmpfile();
    out.indent = 1;
    d.print(out, "Endian:");
    d.record_sample(0);
    d.print(out, "Again:");
    // The stream was just written, and C requires a reposition before it is read.
    std::rewind(out.file);
    char buf[1024] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, out.file);
    std::fclose(out.file);
    EXPECT_EQ(std::string(buf, n),
              ";\tEndian:\n"
              ";\t\tbig_endian:         weight = 3 ( 75.0%)\n"
              ";\t\tlittle_endian:      weight = 1 ( 25.0%)\n"
              "\n"
              ";\tAgain:\n"
              ";\t\tbig_endian:         weight = 3 ( 75.0%);  observed samples =      1 (100.0%)\n"
              ";\t\tlittle_endian:      weight = 1 ( 25.0%);  observed samples =      0 (  0.0%)\n"
              "\n");
    // The entries are printed one level deeper than the title, so the indent must be put back for
    // the caller.
    EXPECT_EQ(out.indent, 1);
}

// Looks up entries by exact text and pins the table sizes, since code that indexes by position
// depends on the order. The last key sits at 27, one below the size of 28.
TEST(Keywords, LookupsAndSizes)
{
    EXPECT_EQ(keyword_index(ctx_swap_names, "sig_done"), 3);
    EXPECT_EQ(keyword_index(uword_kind_names, "default"), 25);
    EXPECT_EQ(keyword_index(ref_cmd_type_names, "write_io"), 21);
    EXPECT_EQ(keyword_index(alu_op_names, "+carry"), -1) << "exact, case-sensitive";
    EXPECT_EQ(uword_kind_names.size, 26);
    EXPECT_EQ(gen_char_key_names.size, 28);
    EXPECT_STREQ(gen_char_key_names[27], "SPEC_BEHAVIOR");
}

}  // namespace

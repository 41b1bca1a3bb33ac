// The fast write: ten bits into an FBI register, with no transfer register,
// no memory and no context swap.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cg_fbox_fixture.h"
#include "testgen/cg_chip.h"
#include "testgen/keywords.h"
#include "testgen/rand.h"
#include "testgen/uword/cg_uword.h"
#include "testgen/uword/uword_alu.h"
#include "testgen/uword/uword_chars.h"
#include "testgen/uword/uword_ref.h"

namespace {

using Chars = Uword_gen_chars;

// Sets up a stream in its body with a single nop, after which each fast write is inserted. Tests
// steer the generator through chars(), the same record it draws from.
class FastWr : public Cg_fbox_test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(make_chip(11, 2, 2));
        fb_->in_prologue = false;
        start_ = Cg_uword_nop::gen_uword(fb_, nullptr);
    }
    Chars& chars() { return *fb_->kind_chars[K_FAST_WR]; }

    Cg_uword* start_ = nullptr;
};

TEST_F(FastWr, NeverSwapsAndNamesItsRegister)
{
    // Listed in the order of the FAST_WR_ADDR choices and in the lower case the source uses, so
    // index a serves both the choice and the expected name.
    const char* lower[5] = {"thread_done", "thread_done_incr1", "thread_done_incr2", "xmit_validate",
                            "self_destruct"};
    for (int a = 0; a < 5; ++a) {
        chars().dist[Chars::FAST_WR_ADDR]->limit_to({a});
        chars().dist[Chars::FAST_WR_ADDR]->assign_weight(a, 1);
        Cg_uword* u = Cg_uword_fast_wr::gen_uword(fb_, start_);
        ASSERT_NE(u, nullptr) << cap_.take();
        auto* w = static_cast<Cg_uword_fast_wr*>(u);
        EXPECT_EQ(w->swap, CANT_SWAP);
        EXPECT_FALSE(w->swaps_context());
        EXPECT_EQ(w->deferment, 0);
        EXPECT_EQ(w->first_xfer, nullptr);
        EXPECT_EQ(w->mem_ref, nullptr) << "nothing predicted, nothing compared";
        // Ten bits hold at most 0x3FF, which is 1023 and fits the three hex digits printed below.
        EXPECT_LE(w->fast_wr_data, 1023u);
        const std::string src = source_of(w);
        char line[80];
        std::snprintf(line, sizeof line, "\tfast_wr[ 0x%03X, %s ]\n", w->fast_wr_data, lower[a]);
        EXPECT_TRUE(src.ends_with(line)) << src;
        EXPECT_EQ(src.find("swap"), std::string::npos) << src;
        // The count is exactly 1 because each round draws its own address once and deletes its
        // uword before the next.
        EXPECT_EQ(chars().dist[Chars::FAST_WR_ADDR]->samples(a), 1);
        delete u;
        EXPECT_EQ(chars().dist[Chars::FAST_WR_ADDR]->samples(a), 0) << "taken back with the uword";
        EXPECT_EQ(chars().dist[Chars::CONTEXT_SWAP]->samples(CANT_SWAP), 0);
    }
}

TEST_F(FastWr, RecordKeepsOnlyTheCannotSwapChoice)
{
    const Distribution& s = *chars().dist[Chars::CONTEXT_SWAP];
    // Weights that add up to that of one choice leave nothing for the others. The check after it
    // rules out a record in which all weights are 0.
    EXPECT_EQ(s.total_weight(), s.weight(CANT_SWAP));
    EXPECT_EQ(s.weight(CANT_SWAP), 1);
    EXPECT_EQ(chars().dist[Chars::DEFERMENT]->total_weight(), chars().dist[Chars::DEFERMENT]->weight(0));
    // Choices that do not apply to this kind have no distribution at all, so code that walks the
    // record has to allow for null entries.
    EXPECT_EQ(chars().dist[Chars::REF_QUEUE], nullptr);
    EXPECT_EQ(chars().src_op, nullptr);
}

}  // namespace

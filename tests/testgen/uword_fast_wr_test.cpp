// The fast write: ten bits into an FBI register, with no transfer register,
// no memory and no context swap.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "../kernel/kinds_capture.h"
#include "file_text.h"
#include "testgen/cg_chip.h"
#include "testgen/cg_uword.h"
#include "testgen/keywords.h"
#include "testgen/rand.h"
#include "testgen/uword_alu.h"
#include "testgen/uword_chars.h"
#include "testgen/uword_ref.h"

namespace {

using Chars = Uword_gen_chars;

class FastWr : public ::testing::Test {
protected:
    void SetUp() override
    {
        cg_rand().srand(11);
        cg_make_run_dists();
        cg_characteristic_file().clear();
        chip_ = std::make_unique<Cg_chip>("t", 1, 4, false, false, 0, false, 2);
        ASSERT_TRUE(chip_->complete) << cap_.take();
        fb_ = chip_->fboxes[0];
        fb_->cur_threads = Ctx(2);
        fb_->in_prologue = false;
        start_ = Cg_uword_nop::gen_uword(fb_, nullptr);
    }
    Chars& chars() { return *fb_->kind_chars[K_FAST_WR]; }
    std::string source_of(Cg_uword* u)
    {
        FILE* f = std::tmpfile();
        fb_->out.file = f;
        u->print_source();
        fb_->out.file = nullptr;
        std::string text = file_text(f);
        std::fclose(f);
        return text;
    }

    Kinds_capture cap_;
    std::unique_ptr<Cg_chip> chip_;
    Cg_fbox* fb_ = nullptr;
    Cg_uword* start_ = nullptr;
};

TEST_F(FastWr, NeverSwapsAndNamesItsRegister)
{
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
        EXPECT_LE(w->fast_wr_data, 1023u);
        const std::string src = source_of(w);
        char line[80];
        std::snprintf(line, sizeof line, "\tfast_wr[ 0x%03X, %s ]\n", w->fast_wr_data, lower[a]);
        EXPECT_TRUE(src.ends_with(line)) << src;
        EXPECT_EQ(src.find("swap"), std::string::npos) << src;
        EXPECT_EQ(chars().dist[Chars::FAST_WR_ADDR]->samples(a), 1);
        delete u;
        EXPECT_EQ(chars().dist[Chars::FAST_WR_ADDR]->samples(a), 0) << "taken back with the uword";
        EXPECT_EQ(chars().dist[Chars::CONTEXT_SWAP]->samples(CANT_SWAP), 0);
    }
}

TEST_F(FastWr, RecordKeepsOnlyTheCannotSwapChoice)
{
    const Distribution& s = *chars().dist[Chars::CONTEXT_SWAP];
    EXPECT_EQ(s.total_weight(), s.weight(CANT_SWAP));
    EXPECT_EQ(s.weight(CANT_SWAP), 1);
    EXPECT_EQ(chars().dist[Chars::DEFERMENT]->total_weight(), chars().dist[Chars::DEFERMENT]->weight(0));
    EXPECT_EQ(chars().dist[Chars::REF_QUEUE], nullptr);
    EXPECT_EQ(chars().src_op, nullptr);
}

} // namespace

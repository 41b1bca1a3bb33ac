// The branch on a signal that has not arrived: taken only on a signal the
// thread's references will not raise, otherwise a loop on itself that
// spins until the reference it waits for signals its completion.
#include <gtest/gtest.h>

#include <string>

#include "cg_fbox_fixture.h"
#include "testgen/cg_chip.h"
#include "testgen/uword/cg_uword.h"
#include "testgen/uword/uword_alu.h"
#include "testgen/uword/uword_branch.h"
#include "testgen/uword/uword_chars.h"
#include "testgen/uword/uword_ref.h"

namespace {

using Chars = Uword_gen_chars;

// Generates for thread 1 and narrows the random choices until a test can place one known reference
// and then ask for one branch outcome. A generator may still return null, either by chance or
// because the outcome is not allowed, so the helpers hand null on to the test.
class Brsig : public Cg_fbox_test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(make_chip(21, 2, 1));
        fb_->in_prologue = false;
        start_ = Cg_uword_nop::gen_uword(fb_, nullptr);
        // Plain reads that neither swap nor defer stay outstanding after they issue, which gives
        // the branch a signal that has not arrived yet.
        for (int k : {K_SRAM, K_SDRAM, K_SCRATCH}) {
            only(k, Chars::CONTEXT_SWAP, NO_SWAP);
            only(k, Chars::REF_CMD_TYPE, CMD_READ);
            only(k, Chars::DEFERMENT, 0);
        }
        only(K_SRAM, Chars::XFER_REG_CNT, 1);
        only(K_SCRATCH, Chars::XFER_REG_CNT, 1);
        only(K_SDRAM, Chars::XFER_REG_CNT, 2);
        fb_->kind_chars[K_SRAM]->dist[Chars::FLASH_ADDR_GEN]->assign_weight(0, 0);
        fb_->kind_chars[K_SRAM]->dist[Chars::MAC_ADDR_GEN]->assign_weight(0, 0);
    }
    // Setting the weight as well makes sure the remaining choice can be drawn, even if it had
    // weight 0 before.
    void only(int kind, Chars::Key k, int index)
    {
        Distribution& d = *fb_->kind_chars[kind]->dist[k];
        d.limit_to({index});
        d.assign_weight(index, 1);
    }
    // A read without a swap by thread t.
    Cg_uword_io_ref* read(int kind, int t, Cg_uword* after)
    {
        // The reference is generated as thread t. Afterwards the current thread goes back to 1,
        // not to its earlier value, so branches are always made for thread 1.
        fb_->cur_threads = Ctx(t);
        Cg_uword* u = nullptr;
        for (int i = 0; i < 40 && !u; ++i)
            u = kind == K_SRAM    ? Cg_uword_sram::gen_uword(fb_, after)
                : kind == K_SDRAM ? Cg_uword_sdram::gen_uword(fb_, after)
                                  : Cg_uword_scratch::gen_uword(fb_, after);
        fb_->cur_threads = Ctx(1);
        return static_cast<Cg_uword_io_ref*>(u);
    }
    Cg_uword_brsig* brsig(int decision, Cg_uword* after)
    {
        only(K_BR_SIG, Chars::BR_TAKEN, decision);
        Cg_uword* u = Cg_uword_brsig::gen_uword(fb_, after);
        if (!u)
            return nullptr;
        // The uword returned need not be the branch itself, so the search runs backwards to the
        // nearest one. An older branch left in the stream could be found instead, which is why
        // tests clear up between cases.
        for (Cg_uword* w = u; w; w = w->prev)
            if (w->kind == K_BR_SIG)
                return static_cast<Cg_uword_brsig*>(w);
        return nullptr;
    }
    void clear()
    {
        // Deletes newest first. The loop relies on each delete moving last_uword back, and it
        // keeps start_ as the anchor for the next case.
        while (fb_->last_uword != start_)
            delete fb_->last_uword;
    }

    Cg_uword* start_ = nullptr;
};

TEST_F(Brsig, NotTakenSpinsOnItselfUntilTheThreadsReferenceSignals)
{
    Cg_uword_io_ref* r = read(K_SRAM, 1, start_);
    ASSERT_NE(r, nullptr) << cap_.take();
    ASSERT_EQ(r->swap, NO_SWAP);
    Cg_uword_brsig* b = brsig(0, r);
    ASSERT_NE(b, nullptr) << cap_.take();
    EXPECT_EQ(b->signal_index, 0);
    EXPECT_EQ(b->signal, 0);
    EXPECT_TRUE(b->is_signal_wait());
    EXPECT_EQ(b->deferment, 0);
    // The branch aims at its own label and has no deferred uwords, so it repeats alone until the
    // signal arrives.
    EXPECT_EQ(b->target_label, b->own_label());
    EXPECT_EQ(r->swap, SIG_DONE) << "the read now signals its completion";
    EXPECT_TRUE(
        source_of(b).ends_with(sim_format("\tbr_!signal[ sram, %s ],\t defer[0]\n", b->own_label().c_str())))
        << source_of(b);
    delete b;
    EXPECT_EQ(r->swap, NO_SWAP) << "a discarded wait takes the conversion back";
    clear();
}

TEST_F(Brsig, TakenOnlyOnASignalNoReferenceOfTheThreadRaises)
{
    // Nothing pending: no signal to decide on.
    EXPECT_EQ(brsig(1, start_), nullptr);
    EXPECT_EQ(brsig(0, start_), nullptr);
    // Another thread's reference raises its own thread's signal only.
    Cg_uword_io_ref* other = read(K_SRAM, 2, start_);
    ASSERT_NE(other, nullptr) << cap_.take();
    EXPECT_EQ(brsig(0, other), nullptr) << "nothing of this thread to wait for";
    Cg_uword_brsig* b = brsig(1, other);
    ASSERT_NE(b, nullptr) << cap_.take();
    EXPECT_EQ(b->signal_index, 0);
    // The SRAM signal is tested, but the branch waits for no reference, so no awaited signal is
    // recorded.
    EXPECT_EQ(b->signal, NO_SIGNAL);
    EXPECT_FALSE(b->is_signal_wait());
    EXPECT_EQ(other->swap, NO_SWAP) << "a taken test converts nothing";
    EXPECT_NE(b->target_label, b->own_label());
    clear();
    // This thread's own reference on the signal: never taken.
    Cg_uword_io_ref* own = read(K_SRAM, 1, start_);
    ASSERT_NE(own, nullptr) << cap_.take();
    EXPECT_EQ(brsig(1, own), nullptr);
    clear();
}

TEST_F(Brsig, NoSpinWhileTheThreadHasAnSdramReferenceOutstanding)
{
    Cg_uword_io_ref* s = read(K_SDRAM, 1, start_);
    ASSERT_NE(s, nullptr) << cap_.take();
    // The SRAM read alone would allow a spin, as the first test shows. Only the older SDRAM read
    // rules it out here.
    Cg_uword_io_ref* r = read(K_SRAM, 1, s);
    ASSERT_NE(r, nullptr) << cap_.take();
    // One null could be an unlucky draw, so the refusal has to hold twenty times.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(brsig(0, r), nullptr);
    clear();
}

TEST_F(Brsig, SpinOnTheFbiSignalEndsItsTransmitInterlock)
{
    Cg_uword* n = Cg_uword_nop::gen_uword(fb_, start_);
    // The flag is set by hand on the uword before the read, and later uwords take it over from
    // their predecessor.
    n->fbi_tfifo_pending = true;
    Cg_uword_io_ref* r = read(K_SCRATCH, 1, n);
    ASSERT_NE(r, nullptr) << cap_.take();
    EXPECT_TRUE(r->fbi_tfifo_pending) << "inherited";
    Cg_uword_brsig* b = brsig(0, r);
    ASSERT_NE(b, nullptr) << cap_.take();
    // A scratch read completes on signal 2, and having waited for it the branch drops the pending
    // flag it would otherwise inherit.
    EXPECT_EQ(b->signal, 2);
    EXPECT_FALSE(b->fbi_tfifo_pending);
    clear();
}

}  // namespace

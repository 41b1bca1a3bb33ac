// The SRAM reference uwords: queue choice, the lock held by a read_lock
// and the unlock sequences that give it back.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "../kernel/kinds_capture.h"
#include "file_text.h"
#include "testgen/cg_chip.h"
#include "testgen/cg_memory.h"
#include "testgen/cg_uword.h"
#include "testgen/keywords.h"
#include "testgen/rand.h"
#include "testgen/registers.h"
#include "testgen/uword_alu.h"
#include "testgen/uword_chars.h"
#include "testgen/uword_ref.h"

namespace {

using Chars = Uword_gen_chars;

class SramRef : public ::testing::Test {
protected:
    void SetUp() override
    {
        cg_rand().srand(5);
        cg_make_run_dists();
        cg_characteristic_file().clear();
        chip_ = std::make_unique<Cg_chip>("t", 1, 4, false, false, 0, false, 2);
        ASSERT_TRUE(chip_->complete) << cap_.take();
        fb_ = chip_->fboxes[0];
        fb_->cur_threads = Ctx(1);
        fb_->in_prologue = false;
        start_ = Cg_uword_nop::gen_uword(fb_, nullptr);
    }
    Chars& chars() { return *fb_->kind_chars[K_SRAM]; }
    void only(Chars::Key k, int index)
    {
        chars().dist[k]->limit_to({index});
        chars().dist[k]->assign_weight(index, 1);
    }
    // A reference of the command, drawn until one fits (or none).
    Cg_uword_sram* sram(int command, Cg_uword* after)
    {
        only(Chars::REF_CMD_TYPE, command);
        for (int i = 0; i < 40; ++i)
            if (Cg_uword* u = Cg_uword_sram::gen_uword(fb_, after))
                return static_cast<Cg_uword_sram*>(u);
        return nullptr;
    }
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
    int held(Reg* first, int n, int t)
    {
        int k = 0;
        for (int i = 0; i < n && first; ++i, first = first->next)
            k += first->alloc_count[t];
        return k;
    }

    Kinds_capture cap_;
    std::unique_ptr<Cg_chip> chip_;
    Cg_fbox* fb_ = nullptr;
    Cg_uword* start_ = nullptr;
};

TEST_F(SramRef, OnlyReadsTakeTheReorderingQueue)
{
    only(Chars::REF_QUEUE, 1);  // optimize_mem
    only(Chars::CONTEXT_SWAP, CTX_SWAP);
    struct Case {
        int command;
        bool made;
    } cases[] = {{CMD_READ, true},       {CMD_WRITE, false},         {CMD_BIT_SET, false},
                 {CMD_BIT_CLR, false},   {CMD_TEST_AND_SET, false}, {CMD_TEST_AND_CLR, false}};
    for (const Case& c : cases) {
        Cg_uword_sram* u = sram(c.command, start_);
        EXPECT_EQ(u != nullptr, c.made) << ref_cmd_type_names[c.command];
        if (!u)
            continue;
        EXPECT_EQ(u->queue, 1);
        EXPECT_NE(source_of(u).find(", ctx_swap, optimize_mem, defer["), std::string::npos) << source_of(u);
        delete u;
    }
    EXPECT_EQ(chars().dist[Chars::REF_QUEUE]->samples(1), 0) << "discarded uwords take their samples back";
}

TEST_F(SramRef, NoSwapFollowerInheritsTheQueue)
{
    only(Chars::CONTEXT_SWAP, NO_SWAP);
    only(Chars::REF_QUEUE, 2);  // priority
    Cg_uword_sram* first = sram(CMD_WRITE, start_);
    ASSERT_NE(first, nullptr) << cap_.take();
    // A queue the follower could not draw: it takes the one before it.
    only(Chars::REF_QUEUE, 0);
    Cg_uword_sram* second = sram(CMD_READ, first);
    ASSERT_NE(second, nullptr) << cap_.take();
    EXPECT_EQ(second->queue, 2);
    const std::string src = source_of(second);
    EXPECT_TRUE(src.ends_with("], priority\n")) << "no swap, so no deferment: " << src;
}

TEST_F(SramRef, WriteThenDiscardRestoresTheWord)
{
    only(Chars::CONTEXT_SWAP, CTX_SWAP);
    only(Chars::XFER_REG_CNT, 1);
    Cg_memory* m = chip_->memory(Cg_chip::SRAM);
    Cg_uword_sram* w = sram(CMD_WRITE, start_);
    ASSERT_NE(w, nullptr) << cap_.take();
    ASSERT_NE(w->mem_ref, nullptr);
    const uint32_t a = w->mem_ref->address;
    EXPECT_EQ(a, w->alu_out) << "a longword memory: the address is the sum of the operands";
    uint32_t now = 0;
    ASSERT_TRUE(m->read(a, 15, &now));
    EXPECT_EQ(now, w->first_xfer->value_of(1));
    const uint32_t before = w->mem_ref->mem_before[0];
    delete w;
    ASSERT_TRUE(m->read(a, 15, &now));
    EXPECT_EQ(now, before);
    EXPECT_EQ(m->cell_at(a)->writes, 0);
    EXPECT_TRUE(fb_->pending_refs.empty());
}

TEST_F(SramRef, ReadLockIsHeldUntilItsUnlock)
{
    only(Chars::XFER_REG_CNT, 2);
    Cg_uword_sram* lock = sram(CMD_READ_LOCK, start_);
    ASSERT_NE(lock, nullptr) << cap_.take();
    EXPECT_EQ(lock->swap, CTX_SWAP) << "a lock always waits";
    EXPECT_EQ(fb_->outstanding_lock[1], lock);
    EXPECT_EQ(fb_->num_outstanding_locks, 1);
    Cg_uword* n1 = Cg_uword_nop::gen_uword(fb_, lock);
    Cg_uword* n2 = Cg_uword_nop::gen_uword(fb_, n1);
    EXPECT_EQ(held(lock->first_xfer, 2, 1), 2) << "the lock keeps its registers after completion";
    EXPECT_EQ(sram(CMD_READ_LOCK, n2), nullptr) << "one lock per thread";

    fb_->closing = true;
    auto* unlock = static_cast<Cg_uword_sram*>(gen_unlock_completion(fb_));
    ASSERT_NE(unlock, nullptr) << cap_.take();
    EXPECT_EQ(unlock->command, CMD_UNLOCK);
    EXPECT_EQ(unlock->swap, NO_SWAP);
    EXPECT_EQ(unlock->alu_out, lock->alu_out) << "the lock's address";
    EXPECT_EQ(fb_->outstanding_lock[1], nullptr);
    EXPECT_EQ(fb_->num_outstanding_locks, 0);
    EXPECT_EQ(held(lock->first_xfer, 2, 1), 0);
    const std::string src = source_of(unlock);
    EXPECT_NE(src.find("\tsram[ unlock, --, "), std::string::npos) << src;
    EXPECT_NE(src.find(", 1 ]\n"), std::string::npos) << src;

    delete unlock;
    EXPECT_EQ(fb_->outstanding_lock[1], lock) << "a discarded unlock leaves the lock outstanding";
    EXPECT_EQ(fb_->num_outstanding_locks, 1);
    EXPECT_EQ(held(lock->first_xfer, 2, 1), 2);
    fb_->closing = false;
}

TEST_F(SramRef, WriteUnlockIncrementsTheLockedWord)
{
    only(Chars::XFER_REG_CNT, 1);
    chars().dist[Chars::UNLK_COMPLETION]->assign_weight(0, 1);  // always
    Cg_uword_sram* lock = sram(CMD_READ_LOCK, start_);
    ASSERT_NE(lock, nullptr) << cap_.take();
    Cg_uword* n1 = Cg_uword_nop::gen_uword(fb_, lock);
    Cg_uword* n2 = Cg_uword_nop::gen_uword(fb_, n1);
    Cg_memory* m = chip_->memory(Cg_chip::SRAM);
    const uint32_t a = lock->mem_ref->address;
    uint32_t old = 0;
    ASSERT_TRUE(m->read(a, 15, &old));

    Cg_uword* last = try_unlock_completion(fb_);
    ASSERT_NE(last, nullptr) << cap_.take();
    auto* wu = static_cast<Cg_uword_sram*>(last);
    EXPECT_EQ(wu->command, CMD_WRITE_UNLOCK);
    EXPECT_EQ(wu->swap, CTX_SWAP);
    ASSERT_EQ(wu->prev->kind, K_ALU_SHF);
    EXPECT_EQ(wu->prev->op_dest->reg, wu->first_xfer) << "the increment fills the unlock's data";
    EXPECT_EQ(wu->prev->op_a->reg, lock->first_xfer) << "from the locked word";
    uint32_t now = 0;
    ASSERT_TRUE(m->read(a, 15, &now));
    EXPECT_EQ(now, old + 1);
    EXPECT_EQ(fb_->outstanding_lock[1], nullptr);

    delete wu;
    delete fb_->last_uword;  // the increment
    ASSERT_EQ(fb_->last_uword, n2);
    ASSERT_TRUE(m->read(a, 15, &now));
    EXPECT_EQ(now, old) << "undone with the uword";
    EXPECT_EQ(fb_->outstanding_lock[1], lock);
}

} // namespace

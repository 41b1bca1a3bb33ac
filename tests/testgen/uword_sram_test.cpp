// The SRAM reference uwords: queue choice, the lock held by a read_lock
// and the unlock sequences that give it back.
#include <gtest/gtest.h>

#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "cg_fbox_fixture.h"
#include "testgen/cg_chip.h"
#include "testgen/keywords.h"
#include "testgen/model/cg_memory.h"
#include "testgen/model/registers.h"
#include "testgen/rand.h"
#include "testgen/uword/cg_uword.h"
#include "testgen/uword/uword_alu.h"
#include "testgen/uword/uword_chars.h"
#include "testgen/uword/uword_ref.h"

namespace {

using Chars = Uword_gen_chars;

// Generates SRAM reference uwords and checks the state that outlives a single reference: the queue
// passed on to a follower, the thread's outstanding lock, a busy slow port and the push/pop list.
// Tests pin the K_SRAM distributions, draw with sram() behind an earlier uword and then look at
// the uword, the memory and the printed source. Most work on thread 1, while the list test moves
// to thread 0. Several discard uwords, newest first, and expect the lock, list, registers and
// memory words to return to what they were.
class SramRef : public Cg_fbox_test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(make_chip(5, 2, 1));
        fb_->in_prologue = false;
        start_ = Cg_uword_nop::gen_uword(fb_, nullptr);
        // The SRAM itself unless a test asks for the slow port.
        chars().dist[Chars::FLASH_ADDR_GEN]->assign_weight(0, 0);
        // Flash and MAC are drawn from separate distributions, so both need weight 0 to keep
        // references on the SRAM.
        chars().dist[Chars::MAC_ADDR_GEN]->assign_weight(0, 0);
    }
    Chars& chars() { return *fb_->kind_chars[K_SRAM]; }
    // A pin lasts until the next call for the same key, so what a reference gets depends on the
    // calls made before it is drawn.
    void only(Chars::Key k, int index)
    {
        chars().dist[k]->limit_to({index});
        chars().dist[k]->assign_weight(index, 1);
    }
    // A reference of the command, drawn until one fits (or none).
    Cg_uword_sram* sram(int command, Cg_uword* after)
    {
        only(Chars::REF_CMD_TYPE, command);
        // A test that expects null relies on all forty draws being refused, so it shows a rule at
        // work and not one unlucky draw.
        for (int i = 0; i < 40; ++i)
            if (Cg_uword* u = Cg_uword_sram::gen_uword(fb_, after))
                return static_cast<Cg_uword_sram*>(u);
        return nullptr;
    }
    // Adds up thread t's allocation counts over up to n linked registers. These are counts and not
    // flags, so a register allocated twice adds 2; a null first gives 0 and a short chain ends the
    // loop early.
    int held(Reg* first, int n, int t)
    {
        int k = 0;
        for (int i = 0; i < n && first; ++i, first = first->next)
            k += first->alloc_count[t];
        return k;
    }

    Cg_uword* start_ = nullptr;
};

TEST_F(SramRef, OnlyReadsTakeTheReorderingQueue)
{
    only(Chars::REF_QUEUE, 1);  // optimize_mem
    only(Chars::CONTEXT_SWAP, CTX_SWAP);
    struct Case {
        int command;
        bool made;
    } cases[] = {{CMD_READ, true},     {CMD_WRITE, false},        {CMD_BIT_SET, false},
                 {CMD_BIT_CLR, false}, {CMD_TEST_AND_SET, false}, {CMD_TEST_AND_CLR, false}};
    for (const Case& c : cases) {
        Cg_uword_sram* u = sram(c.command, start_);
        EXPECT_EQ(u != nullptr, c.made) << ref_cmd_type_names[c.command];
        // A refused command gave no uword, so there is nothing to inspect or delete.
        if (!u)
            continue;
        EXPECT_EQ(u->queue, 1);
        EXPECT_NE(source_of(u).find(", ctx_swap, optimize_mem, defer["), std::string::npos) << source_of(u);
        delete u;
    }
    // Checked after the loop has deleted the read, as a live uword would still count as a sample
    // of this queue.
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
    // Copied out now, because the record is reached through w and w is deleted next.
    const uint32_t before = w->mem_ref->mem_before[0];
    delete w;
    ASSERT_TRUE(m->read(a, 15, &now));
    EXPECT_EQ(now, before);
    // Writing the old value back would also satisfy the comparison above. A count of zero shows
    // that the write itself was withdrawn.
    EXPECT_EQ(m->cell_at(a)->writes, 0);
    // The discarded reference must not stay queued either, or the fbox would go on holding a
    // reference whose uword is gone.
    EXPECT_TRUE(fb_->pending_refs.empty());
}

TEST_F(SramRef, ReadLockIsHeldUntilItsUnlock)
{
    only(Chars::XFER_REG_CNT, 2);
    Cg_uword_sram* lock = sram(CMD_READ_LOCK, start_);
    ASSERT_NE(lock, nullptr) << cap_.take();
    EXPECT_EQ(lock->swap, CTX_SWAP) << "a lock always waits";
    // The slot index is the thread number. It holds the lock uword itself, which is where the
    // unlock's address is compared with later.
    EXPECT_EQ(fb_->outstanding_lock[1], lock);
    EXPECT_EQ(fb_->num_outstanding_locks, 1);
    Cg_uword* n1 = Cg_uword_nop::gen_uword(fb_, lock);
    Cg_uword* n2 = Cg_uword_nop::gen_uword(fb_, n1);
    EXPECT_EQ(held(lock->first_xfer, 2, 1), 2) << "the lock keeps its registers after completion";
    // The refusal comes from the filled slot of thread 1, and it has to hold for all the draws
    // that sram() tries.
    EXPECT_EQ(sram(CMD_READ_LOCK, n2), nullptr) << "one lock per thread";

    fb_->closing = true;
    // A plain unlock carries no data, hence the "--" in its source; it repeats the lock's address
    // and ends the hold. Three things have to change together: the thread's slot, the number of
    // outstanding locks and the allocation of the lock's two registers. Deleting the unlock must
    // bring all three back.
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
    // A write to the locked word in between: the unlock's data still
    // comes from what the lock read.
    m->write(1, a, old ^ 0x00FF0000u, 255);

    // Adds two uwords and returns the later one: an ALU uword that increments the locked word,
    // then the write_unlock that stores the result. The increment is therefore reached through
    // prev.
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
    // With old at 0x12345678 the write in between leaves 0x12CB5678, yet the unlock must store
    // 0x12345679. Incrementing the word as it now stands in memory would give 0x12CB5679 and fail
    // here.
    EXPECT_EQ(now, old + 1);
    ASSERT_EQ(wu->mem_ref->mem_after.size(), 1u) << "compared after the unlock";
    EXPECT_EQ(wu->mem_ref->mem_after[0], old + 1);
    EXPECT_EQ(fb_->outstanding_lock[1], nullptr);

    delete wu;
    // Deleting the write_unlock does not take the increment with it, so it goes separately, and
    // only after the uword that uses its result.
    delete fb_->last_uword;  // the increment
    ASSERT_EQ(fb_->last_uword, n2);
    ASSERT_TRUE(m->read(a, 15, &now));
    // The undo goes back one step, to the value written in between, and not to the word that the
    // lock read.
    EXPECT_EQ(now, old ^ 0x00FF0000u) << "undone with the uword";
    EXPECT_EQ(fb_->outstanding_lock[1], lock);
}

TEST_F(SramRef, SlowPortWriteWaitsForTheNextRead)
{
    only(Chars::CONTEXT_SWAP, CTX_SWAP);
    chars().dist[Chars::FLASH_ADDR_GEN]->assign_weight(0, 1);  // every reference goes to flash
    Cg_uword_sram* w = sram(CMD_WRITE, start_);
    ASSERT_NE(w, nullptr) << cap_.take();
    EXPECT_TRUE(w->flash_ref);
    EXPECT_EQ(w->ref_memory, chip_->memory(Cg_chip::FLASH));
    // The swap is pinned to CTX_SWAP above, so the rule for slow-port writes must win over the
    // draw.
    EXPECT_EQ(w->swap, NO_SWAP) << "a slow-port write never swaps";
    EXPECT_TRUE(w->slow_port_pending);
    EXPECT_EQ(sram(CMD_TEST_AND_SET, w), nullptr) << "no test-and-set while the slow port is busy";
    EXPECT_EQ(sram(CMD_READ_LOCK, w), nullptr) << "no lock while the slow port is busy";
    // With the draw pinned to no swap, the CTX_SWAP seen on the read can only come from the
    // pending slow port.
    only(Chars::CONTEXT_SWAP, NO_SWAP);
    Cg_uword_sram* r = sram(CMD_READ, w);
    ASSERT_NE(r, nullptr) << cap_.take();
    EXPECT_EQ(r->swap, CTX_SWAP) << "the read behind it waits";
    EXPECT_FALSE(r->slow_port_pending);
    EXPECT_NE(source_of(w).find("flash[ 0x"), std::string::npos) << source_of(w);
}

TEST_F(SramRef, SlowPortKeepsAReadRegisterForItsRead)
{
    only(Chars::CONTEXT_SWAP, CTX_SWAP);
    chars().dist[Chars::FLASH_ADDR_GEN]->assign_weight(0, 1);
    Cg_uword_sram* w = sram(CMD_WRITE, start_);
    ASSERT_NE(w, nullptr) << cap_.take();
    ASSERT_TRUE(w->slow_port_pending);
    // All but one of the thread's SRAM read registers are in use.
    Reg_bank& rd = fb_->regs.bank(Registers::SRAM_RD);
    // Records just the registers allocated here, so that the release at the end leaves alone those
    // that were already in use.
    std::vector<Reg*> taken;
    // Stops as soon as one register is left free for thread 1. Absolute registers and those the
    // thread already holds are passed over; the assertion after the loop confirms that exactly one
    // remains.
    for (int i = 0; i < rd.count_regs() && rd.free_of(false, 1) > 1; ++i)
        if (Reg* r = rd.reg(i); !r->absolute && !r->allocated_in(1)) {
            r->allocate(1, 1);
            taken.push_back(r);
        }
    ASSERT_EQ(rd.free_of(false, 1), 1);
    // A CSR read would take the last one and the slow port's read could
    // never follow.
    fb_->cur_threads = Ctx(1);
    // Refused although a register is free: while w has the slow port pending, the last one is
    // reserved for the read that ends the wait.
    EXPECT_EQ(Cg_uword_csr::gen_uword(fb_, w, CMD_CSR_RD, nullptr, 4, CTX_SWAP), nullptr);
    only(Chars::XFER_REG_CNT, 1);
    Cg_uword_sram* r = sram(CMD_READ, w);
    ASSERT_NE(r, nullptr) << "the read that ends the wait takes it: " << cap_.take();
    EXPECT_FALSE(r->slow_port_pending);
    delete r;
    // Each register was allocated once with +1, so a single -1 for the same thread balances it.
    for (Reg* x : taken)
        x->allocate(-1, 1);
}

TEST_F(SramRef, PushAndPopKeepTheEnginesList)
{
    only(Chars::CONTEXT_SWAP, CTX_SWAP);
    EXPECT_EQ(sram(CMD_PUSH, start_), nullptr) << "thread 1 has no list";
    // From here on the uwords belong to thread 0. The nop that follows gives the references a
    // predecessor generated for that thread.
    fb_->cur_threads = Ctx(0);
    Cg_uword* n0 = Cg_uword_nop::gen_uword(fb_, fb_->last_uword);
    EXPECT_EQ(sram(CMD_POP, n0), nullptr) << "nothing to pop yet";
    Cg_memory* m = chip_->memory(Cg_chip::SRAM);
    // A reference to the chip's own list, not a copy, so the checks below see each push, pop and
    // undo as it happens.
    std::list<uint32_t>& list = chip_->push_pop_lists[0];

    Cg_uword_sram* p1 = sram(CMD_PUSH, n0);
    ASSERT_NE(p1, nullptr) << cap_.take();
    EXPECT_EQ(p1->pushpop_queue, 0);
    ASSERT_NE(p1->lead_uword, nullptr) << "the address is loaded in front of it";
    EXPECT_EQ(p1->lead_uword->kind, K_IMMED);
    const uint32_t a1 = p1->alu_out;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front(), a1);
    // Starts at 1 so that the 0 expected below must have been read from memory.
    uint32_t w = 1;
    ASSERT_TRUE(m->read(a1, 15, &w));
    EXPECT_EQ(w, 0u) << "the first element links to nothing";
    EXPECT_NE(source_of(p1).find("\tsram[ push, --, 0x0, "), std::string::npos) << source_of(p1);

    Cg_uword* gap = Cg_uword_nop::gen_uword(fb_, Cg_uword_nop::gen_uword(fb_, p1));
    Cg_uword_sram* p2 = sram(CMD_PUSH, gap);
    ASSERT_NE(p2, nullptr) << cap_.take();
    const uint32_t a2 = p2->alu_out;
    ASSERT_TRUE(m->read(a2, 15, &w));
    // Memory now holds the chain a2 -> a1 -> 0, and the list should name the same elements with
    // the newest at the front.
    EXPECT_EQ(w, a1) << "the new head links to the old one";

    Cg_uword_sram* pop = sram(CMD_POP, Cg_uword_nop::gen_uword(fb_, Cg_uword_nop::gen_uword(fb_, p2)));
    ASSERT_NE(pop, nullptr) << cap_.take();
    EXPECT_EQ(pop->first_xfer->value_of(0), a2) << "the last pushed comes off first";
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front(), a1);
    EXPECT_TRUE(source_of(pop).find(", 0 ]") != std::string::npos) << source_of(pop);

    delete pop;
    ASSERT_EQ(list.size(), 2u) << "undone: the element is back";
    EXPECT_EQ(list.front(), a2);
    // The nops generated for the pop still stand behind the second push, so everything after gap
    // is removed in one go.
    destroy_uwords_after(fb_, gap);  // the second push and its address load
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(fb_->last_uword, gap);
    ASSERT_TRUE(m->read(a2, 15, &w));
    EXPECT_EQ(m->cell_at(a2)->writes, 0) << "the link word's write is undone";
}

TEST(SramRefLayout, NoSlowPortReferencesWithTheOsLayout)
{
    Kinds_capture cap;
    for (bool os : {false, true}) {
        cg_rand().srand(9);
        cg_make_run_dists();
        cg_characteristic_file().clear();
        Cg_chip chip("t", 1, 4, false, false, 0, os, 2);
        ASSERT_TRUE(chip.complete) << cap.take();
        Cg_fbox* f = chip.fboxes[0];
        f->cur_threads = Ctx(0);
        f->in_prologue = false;
        Chars& c = *f->kind_chars[K_SRAM];
        // Each reference is a swapping read, so the slow-port share counted below is not mixed
        // with the different rules for writes and locks.
        c.dist[Chars::REF_CMD_TYPE]->limit_to({CMD_READ});
        c.dist[Chars::CONTEXT_SWAP]->limit_to({CTX_SWAP});
        // Every draw starts behind this same uword, because each reference is deleted before the
        // next one is made.
        Cg_uword* start = Cg_uword_nop::gen_uword(f, nullptr);
        int slow = 0, made = 0;
        for (int i = 0; i < 200; ++i) {
            auto* u = static_cast<Cg_uword_sram*>(Cg_uword_sram::gen_uword(f, start));
            if (!u)
                continue;
            ++made;
            // The condition adds 0 or 1, so a reference is counted once whichever slow port it
            // uses.
            slow += u->flash_ref || u->mac_ref;
            delete u;
        }
        // Without enough references made, a slow count of zero would prove nothing for the
        // operating system layout.
        ASSERT_GT(made, 100);
        // With the operating system layout a single slow reference is a failure. Otherwise the
        // bound is loose on purpose: a quarter to each port puts the expected share well above the
        // fifth asked for, so 150 references need only 31 slow ones.
        if (os)
            EXPECT_EQ(slow, 0);
        else
            EXPECT_GT(slow, made / 5) << "one in four to flash, one in four to the MAC";
    }
}

}  // namespace

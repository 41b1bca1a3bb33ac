// The expected effect of a reference: apply and undo, completion at a
// waiting uword, trimming of rewritten words and the compare records.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../kernel/kinds_capture.h"
#include "file_text.h"
#include "testgen/cg_chip.h"
#include "testgen/model/cg_mem_ref.h"
#include "testgen/model/registers.h"
#include "testgen/rand.h"
#include "testgen/uword/cg_uword.h"
#include "testgen/uword/uword_alu.h"

namespace {

// Tests how a memory reference changes the expected state and how it is later compared.
// update_state() applies a reference to the model's memory and registers, and deleting the
// reference takes the change back. The list tests apply several references and then let
// trim_overlap() cut from an earlier record the words that a later one rewrote, without touching
// memory. The last test hands a reference to the engine's pending list and follows it through
// completion, reopening and the destruction of its uword. References to the same word must be
// deleted newest first.
class CgMemRef : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use the pointers
    // without checking them.
    void SetUp() override
    {
        cg_rand().srand(3);
        cg_make_run_dists();
        cg_characteristic_file().clear();
        chip_ = std::make_unique<Cg_chip>("t", 1, 4, false, false, 0, false, 2);
        ASSERT_TRUE(chip_->complete) << cap_.take();
        fb_ = chip_->fboxes[0];
        fb_->cur_threads = Ctx(0);
        sram_ = chip_->memory(Cg_chip::SRAM);
        base_ = sram_->exclusive[0][0]->base;
        u_ = Cg_uword_nop::gen_uword(fb_, nullptr);
    }
    // n SRAM write transfer registers of thread 0 holding 0x100 + i.
    Reg* xfers(int n)
    {
        Reg_bank& w = fb_->regs.bank(Registers::SRAM_WR);
        // The registers are consecutive from 0, and the first one stands for the whole run when it
        // is passed to a reference.
        for (int i = 0; i < n; ++i)
            w.reg(i)->write_value(0x100u + static_cast<uint32_t>(i), 0);
        return w.reg(0);
    }
    std::unique_ptr<Cg_mem_ref> ref(int command, int n, uint32_t offset, Reg* x)
    {
        // Building the reference changes nothing yet; memory and registers move only when
        // update_state() is called.
        return std::make_unique<Cg_mem_ref>(x, u_, 0, command, n, sram_, base_ + offset, 0);
    }
    uint32_t word(uint32_t offset)
    {
        uint32_t v = 0;
        sram_->read(base_ + offset, 15, &v);
        return v;
    }

    Kinds_capture cap_;
    std::unique_ptr<Cg_chip> chip_;
    Cg_fbox* fb_ = nullptr;
    Cg_memory* sram_ = nullptr;
    uint32_t base_ = 0;
    Cg_uword* u_ = nullptr;
};

TEST_F(CgMemRef, WriteAndItsUndo)
{
    // The initial words depend on the seed, so they are read beforehand and not written into the
    // test as constants.
    const uint32_t before[3] = {word(0), word(1), word(2)};
    auto w = ref(CMD_WRITE, 3, 0, xfers(3));
    ASSERT_EQ(w->update_state(), 1);
    EXPECT_EQ(word(1), 0x101u);
    EXPECT_EQ(sram_->cell_at(base_ + 1)->writes, 1);
    // The reference keeps its own copy of the words it left in memory, which the trimming tests
    // below rely on.
    EXPECT_EQ(w->mem_after, (std::vector<uint32_t>{0x100, 0x101, 0x102}));
    w.reset();  // deleting undoes
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(word(i), before[i]);
        // The undo has to restore the write count as well as the data, or the word would still
        // show up as written.
        EXPECT_EQ(sram_->cell_at(base_ + i)->writes, 0);
    }
}

TEST_F(CgMemRef, ReadBitAndTestOperations)
{
    sram_->write(0, base_, 0xF0F0F0F0, 255);
    Reg* x = xfers(1);
    x->write_value(0x0000FFFF, 0);
    // Saved because test-and-set also changes the read-side partner of the register, and the undo
    // must restore that too.
    const uint32_t partner_before = x->partner->value[0];
    auto set = ref(CMD_TEST_AND_SET, 1, 0, x);
    ASSERT_EQ(set->update_state(), 1);
    // 0xF0F0F0F0 or 0x0000FFFF gives 0xF0F0FFFF.
    EXPECT_EQ(word(0), 0xF0F0FFFFu);
    EXPECT_EQ(x->partner->value[0], 0xF0F0F0F0u) << "the read side gets the old word";
    auto clr = ref(CMD_BIT_CLR, 1, 0, x);
    ASSERT_EQ(clr->update_state(), 1);
    // Clears the bits set in the register: 0xF0F0FFFF without 0x0000FFFF leaves 0xF0F00000.
    EXPECT_EQ(word(0), 0xF0F00000u);
    // An increment takes no data from a transfer register, hence the null.
    auto inc = ref(CMD_INCR, 1, 0, nullptr);
    ASSERT_EQ(inc->update_state(), 1);
    EXPECT_EQ(word(0), 0xF0F00001u);
    Reg* r = fb_->regs.bank(Registers::SRAM_RD).reg(3);
    auto rd = std::make_unique<Cg_mem_ref>(r, u_, 0, CMD_READ, 1, sram_, base_, 0);
    ASSERT_EQ(rd->update_state(), 1);
    EXPECT_EQ(r->value[0], 0xF0F00001u);
    EXPECT_EQ(rd->reg_results[0], 0xF0F00001u);
    // Undone in reverse order, so that each undo meets the memory its own operation left behind.
    rd.reset();
    inc.reset();
    clr.reset();
    set.reset();
    EXPECT_EQ(word(0), 0xF0F0F0F0u);
    EXPECT_EQ(x->partner->value[0], partner_before);
    // Outside every region nothing is applied.
    auto out = std::make_unique<Cg_mem_ref>(x, u_, 0, CMD_WRITE, 1, sram_, 0x3FFFFFu, 0);
    // An address without a region makes update_state() return 0.
    EXPECT_EQ(out->update_state(), 0);
}

TEST_F(CgMemRef, LaterWriteTrimsTheEarlierRecord)
{
    Reg* x = xfers(8);
    Mem_ref_list list;
    list.push_back(ref(CMD_WRITE, 8, 0, x));
    // Words 3 to 5 are rewritten, in the middle of the first record's 0 to 7. Two pieces must
    // remain, words 0 to 2 and words 6 to 7, and with the later write they make three records.
    list.push_back(ref(CMD_WRITE, 3, 3, x));
    ASSERT_EQ(list.front()->update_state(), 1);
    ASSERT_EQ(list.back()->update_state(), 1);
    auto it = list.begin();
    ASSERT_TRUE(trim_overlap(list, it, *list.back()));
    ASSERT_EQ(list.size(), 3u);
    // Starts again from the beginning, because the trim replaces the record the earlier iterator
    // pointed to.
    auto p = list.begin();
    EXPECT_EQ((*p)->address, base_);
    EXPECT_EQ((*p)->count, 3);
    ++p;
    EXPECT_EQ((*p)->address, base_ + 6);
    EXPECT_EQ((*p)->count, 2);
    // The second piece takes its expected values along: words 6 and 7 came from registers holding
    // 0x106 and 0x107.
    EXPECT_EQ((*p)->mem_after, (std::vector<uint32_t>{0x106, 0x107}));
    EXPECT_EQ(word(7), 0x107u) << "trimming changes no memory";
}

TEST_F(CgMemRef, LaterWriteTrimsAReceiveFifoTransfer)
{
    // Words an SDRAM r_fifo_rd stored and a later write rewrote are compared
    // for the write only.
    Cg_memory* sdram = chip_->memory(Cg_chip::SDRAM);
    Cg_memory* fifo = chip_->memory(Cg_chip::R_FIFO);
    // Clearing the low bit gives an even address, the start of an SDRAM quadword.
    const uint32_t a = sdram->exclusive[0][0]->base & ~1u;
    auto rd = std::make_unique<Cg_mem_ref>(nullptr, u_, 1, CMD_R_FIFO_RD, 4, sdram, a, 0);
    // A FIFO transfer involves two memories, so the FIFO and its address have to be set before the
    // reference is applied.
    rd->second_memory = fifo;
    rd->fifo_address = fifo->exclusive[0][0]->base & ~1u;
    Reg_bank& w = fb_->regs.bank(Registers::SDRAM_WR);
    w.reg(0)->write_value(0x55u, 0);
    w.reg(1)->write_value(0x66u, 0);
    auto wr = std::make_unique<Cg_mem_ref>(w.reg(0), u_, 1, CMD_WRITE, 2, sdram, a, 0);
    Mem_ref_list list;
    list.push_back(std::move(rd));
    list.push_back(std::move(wr));
    ASSERT_EQ(list.front()->update_state(), 1) << cap_.take();
    ASSERT_EQ(list.back()->update_state(), 1) << cap_.take();
    auto it = list.begin();
    ASSERT_TRUE(trim_overlap(list, it, *list.back()));
    ASSERT_EQ(list.size(), 2u);
    const Cg_mem_ref& left = *list.front();
    EXPECT_EQ(left.command, CMD_R_FIFO_RD);
    // The write covers the first two of four longwords, so the record left starts two further on
    // and has two words.
    EXPECT_EQ(left.address, a + 2);
    EXPECT_EQ(left.count, 2);
    uint32_t v = 0;
    // The FIFO address must move by the same two words as the SDRAM address; otherwise this would
    // read words belonging to the part cut off.
    ASSERT_TRUE(fifo->read(static_cast<uint32_t>(left.fifo_address), 15, &v));
    EXPECT_EQ(left.mem_after[0], v) << "the piece keeps its own FIFO words";
}

TEST_F(CgMemRef, BitWriteOnTheFirstWordTrimsTheWrite)
{
    Reg* x = xfers(5);
    Mem_ref_list list;
    list.push_back(ref(CMD_WRITE, 5, 0, x));
    list.push_back(ref(CMD_INCR, 1, 5, nullptr));
    list.push_back(ref(CMD_BIT_CLR, 1, 0, x));
    for (auto& r : list)
        ASSERT_EQ(r->update_state(), 1);
    auto it = list.begin();
    // The increment hits word 5, just past the write's words 0 to 4, so nothing overlaps and the
    // record stays whole.
    EXPECT_FALSE(trim_overlap(list, it, **std::next(list.begin())));
    ASSERT_TRUE(trim_overlap(list, it, *list.back()));
    EXPECT_EQ((*it)->address, base_ + 1) << "the piece left is checked next";
    EXPECT_EQ((*it)->count, 4);
    // Only one piece is left when the cut is at the edge, so it takes the place of the old record
    // and the list doesn't grow.
    EXPECT_EQ(list.size(), 3u);
}

// A write rewritten by two later ones: the piece left after the first trim
// is trimmed by the second, so no word is compared for an overwritten value.
TEST_F(CgMemRef, EveryLaterWriteTrims)
{
    Reg* x = xfers(6);
    Mem_ref_list list;
    list.push_back(ref(CMD_WRITE, 6, 0, x));
    list.push_back(ref(CMD_INCR, 1, 5, nullptr));
    list.push_back(ref(CMD_BIT_CLR, 1, 0, x));
    for (auto& r : list)
        ASSERT_EQ(r->update_state(), 1);
    // After a trim the iterator stays where it is, so the piece left is compared with all later
    // records again. Here words 0 to 5 first lose word 5, then word 0.
    for (auto it = list.begin(); it != list.end();) {
        bool split = false;
        for (auto later = std::next(it); later != list.end() && !split; ++later)
            split = trim_overlap(list, it, **later);
        if (!split)
            ++it;
    }
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.front()->address, base_ + 1);
    EXPECT_EQ(list.front()->count, 4) << "words 1..4 only";
}

TEST_F(CgMemRef, CompareRecordsAndComments)
{
    auto w = ref(CMD_WRITE, 2, 4, xfers(2));
    ASSERT_EQ(w->update_state(), 1);
    std::vector<uint32_t> words;
    FILE* f = std::tmpfile();
    // The comments go to the engine's output file, so a scratch file stands there for the call and
    // is taken out before it is closed.
    fb_->out.file = f;
    EXPECT_EQ(w->meta_data(words, fb_), 5);
    fb_->out.file = nullptr;
    // Three leading words, then the data: a command word with the count 2 in its low bits, the
    // number of the issuing uword, the address and the two expected values.
    EXPECT_EQ(words, (std::vector<uint32_t>{0x80000002u, static_cast<uint32_t>(u_->number), base_ + 4, 0x100,
                                            0x101}));
    EXPECT_EQ(w->meta_words(), 5);
    const std::string text = file_text(f);
    std::fclose(f);
    // The comment gives each word its own address: base + 5 is the second word of the write at
    // offset 4.
    EXPECT_NE(text.find(sim_format("\t; compare:  sram[ 0x%X ] == 00000101\n", base_ + 5)), std::string::npos)
        << text;
}

TEST_F(CgMemRef, SwapCompletesAndDiscardReopens)
{
    // A minimal uword that only claims to swap, so completion can be tested without generating a
    // real arbitration.
    struct Swap : Cg_uword {
        using Cg_uword::Cg_uword;
        bool swaps_context() override { return true; }
    };
    Reg* x = xfers(2);
    // A reference built by hand doesn't reserve its registers, so the test does it; otherwise
    // completion would free what was never held.
    x->allocate(1, 0);
    x->next->allocate(1, 0);
    auto w = ref(CMD_WRITE, 2, 0, x);
    ASSERT_EQ(w->update_state(), 1);
    fb_->pending_refs.push_front(std::move(w));
    auto* s = new Swap(fb_, u_, K_CTX_ARB);
    s->signal = 0;
    // Making the uword after the swap is what completes the pending reference and moves it into
    // that uword's list.
    Cg_uword* after = Cg_uword_nop::gen_uword(fb_, s);
    ASSERT_EQ(after->completed_refs.size(), 1u);
    EXPECT_TRUE(fb_->pending_refs.empty());
    EXPECT_EQ(x->alloc_count[0], 0) << "completion frees the transfer registers";
    // Deleting the uword that completed the reference puts it back on the pending list, as if the
    // swap had not been passed yet.
    delete after;
    EXPECT_EQ(fb_->pending_refs.size(), 1u);
    EXPECT_EQ(x->alloc_count[0], 1) << "reopened, the reference holds them again";
    delete s;
    // A null position destroys the whole stream, including the uword that issued the write.
    destroy_uwords_after(fb_, nullptr);
    EXPECT_TRUE(fb_->pending_refs.empty()) << "the issuing uword takes its reference with it";
    EXPECT_EQ(sram_->cell_at(base_)->writes, 0) << "and the write is undone";
}

}  // namespace

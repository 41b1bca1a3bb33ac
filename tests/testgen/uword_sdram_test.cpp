// The SDRAM reference uwords: plain reads and writes, the read-modify-write
// under a byte mask, the queue choice and the override word of indirect
// references.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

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

// Generates SDRAM reference uwords and checks three views of each one: its own fields, the
// simulated memory and the printed source. The fixture tests pin choices in the K_SDRAM
// distributions, draw with sdram() until a uword fits, and compare its mem_ref record with what
// Cg_memory holds. Each new uword chains onto the one passed as after, and deleting it must undo
// its effect, so tests that chain several delete the newest first. The tests without the fixture
// check the override word and the byte mask draws directly, or build their own chips to compare
// the two layouts.
class SdramRef : public Cg_fbox_test {
protected:
    void SetUp() override
    {
        // A fatal failure inside make_chip would otherwise only leave that function; the wrapper
        // ends SetUp here too, before the lines below go through fb_.
        ASSERT_NO_FATAL_FAILURE(make_chip(7, 2, 1));
        fb_->in_prologue = false;
        // The anchor that references are generated behind; a test that has discarded everything
        // expects fb_->last_uword to be this uword again.
        start_ = Cg_uword_nop::gen_uword(fb_, nullptr);
        // Plain writes unless a test asks for the read-modify-write.
        chars().dist[Chars::SDRAM_RMW_PROB]->assign_weight(0, 0);
        // No deferred shadow for a following reference to fall in.
        only(Chars::DEFERMENT, 0);
    }
    Chars& chars() { return *fb_->kind_chars[K_SDRAM]; }
    // Pins the draw for k to one index. The weight is set after the limit because a test may pin
    // the same key twice with different indexes, so the weight left from before can't be relied
    // on.
    void only(Chars::Key k, int index)
    {
        chars().dist[k]->limit_to({index});
        chars().dist[k]->assign_weight(index, 1);
    }
    // The command stays pinned after the call. A draw that does not fit gives null and is simply
    // tried again; null from here means that forty draws in a row failed, so callers assert the
    // result before using it.
    Cg_uword_sdram* sdram(int command, Cg_uword* after)
    {
        only(Chars::REF_CMD_TYPE, command);
        for (int i = 0; i < 40; ++i)
            if (Cg_uword* u = Cg_uword_sdram::gen_uword(fb_, after))
                return static_cast<Cg_uword_sdram*>(u);
        return nullptr;
    }

    Cg_uword* start_ = nullptr;
};

TEST(IndOverlappingData, FieldsOfTheOverrideWord)
{
    // A -1 leaves a field out. The alignment sits from bit 12, the FIFO quadword from bit 4, the
    // count less one from bit 16 with bit 20 as its flag, and the mask from bit 7 with bit 15 as
    // its flag. Four quadwords at FIFO 0x10 give 3 << 16 | 1 << 20 | 0x10 << 4 = 0x130100; mask
    // 0x3C gives 0x8000 | 0x3C << 7 = 0x9E00.
    struct Case {
        int align, fifo, quadwords, mask;
        int64_t word;
    } cases[] = {
        {2, 0x10, -1, -1, 0x2100},  {0, 0x10, 4, -1, 0x130100},
        {0, -1, -1, 0x3C, 0x9E00},  {0, -1, -1, 0, 0x8000},  // a zero mask is still a mask
        {7, 0xFF, 1, -1, 0x107FF0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ind_overlapping_data(c.align, c.fifo, c.quadwords, c.mask), c.word)
            << c.align << " " << c.fifo << " " << c.quadwords << " " << c.mask;
}

TEST(IndOverlappingData, FifoAddressAndByteMaskConflict)
{
    Kinds_capture cap;
    // An eight-bit FIFO address covers bits 4 to 11 and the mask starts at bit 7, so one word
    // can't carry both. The -1 reports the refusal and is no override word.
    EXPECT_EQ(ind_overlapping_data(0, 0x10, -1, 0x0F), -1);
    EXPECT_TRUE(
        cap.take().ends_with("\nConflicting fields being set in Cg_uword_io_ref::ind_overlapping_data()\n"));
}

TEST(SdramByteMask, DrawsStayInTheirSets)
{
    cg_rand().srand(3);
    // One nibble of the mask: no byte, a single byte, the lower pair (3), the upper pair (12) or
    // all four. Patterns such as 5 or 6, which join bytes of different pairs, must not turn up.
    auto half_ok = [](int h) {
        return h == 0 || h == 1 || h == 2 || h == 4 || h == 8 || h == 3 || h == 12 || h == 15;
    };
    bool saw_low = false, saw_high = false;
    for (int i = 0; i < 2000; ++i) {
        const int m = bus_master_byte_mask();
        // Each nibble may be 0 or 15 on its own, but not both nibbles at once: a mask of 0 would
        // write nothing and 255 would mask nothing out.
        ASSERT_TRUE(m > 0 && m < 255) << m;
        ASSERT_TRUE(half_ok(m >> 4) && half_ok(m & 15)) << std::hex << m;
        const int e = microengine_byte_mask();
        ASSERT_TRUE(e >= 0 && e <= 254) << e;
        saw_low = saw_low || e == 0;
        saw_high = saw_high || e == 254;
    }
    EXPECT_TRUE(saw_low || saw_high) << "the microengine draw reaches the ends of its range";
}

TEST(PciByteMask, OneHalfFromItsSetInBothHalvesWiderOnesLikelier)
{
    cg_rand().srand(5);
    int seen[16] = {};
    for (int i = 0; i < 3000; ++i) {
        const int m = pci_byte_mask();
        ASSERT_EQ(m >> 4, m & 15) << std::hex << m;
        const int h = m & 15;
        // Unlike the bus master draw, 0 is not allowed here: both halves are equal, so an empty
        // half would make the whole mask empty.
        ASSERT_TRUE(h == 1 || h == 2 || h == 4 || h == 8 || h == 3 || h == 12 || h == 15) << h;
        ++seen[h];
    }
    // Weights 1, 1, 1, 1, 2, 2, 4 of twelve: about 250, 500 and 1000 each.
    for (int h : {1, 2, 4, 8})
        EXPECT_LT(seen[h], seen[3]) << h;
    // Only the order of the counts is checked, not their size, as the expected counts lie far
    // enough apart for the random spread of 3000 draws.
    EXPECT_LT(seen[3], seen[15]);
    EXPECT_LT(seen[12], seen[15]);
}

TEST_F(SdramRef, ReadFillsTheTransferRegistersFromQuadwords)
{
    only(Chars::CONTEXT_SWAP, CTX_SWAP);
    only(Chars::XFER_REG_CNT, 4);
    Cg_uword_sdram* r = sdram(CMD_READ, start_);
    ASSERT_NE(r, nullptr) << cap_.take();
    ASSERT_NE(r->mem_ref, nullptr);
    // The ALU output counts quadwords while the record counts longwords, so an output of 5 means
    // longword address 10.
    EXPECT_EQ(r->mem_ref->address, r->alu_out * 2) << "quadword address, first longword even";
    ASSERT_EQ(r->mem_ref->reg_results.size(), 4u);
    Cg_memory* m = chip_->memory(Cg_chip::SDRAM);
    // The registers are linked through next, and the walk keeps step with the longword addresses:
    // register i must hold the word at address + i.
    Reg* x = r->first_xfer;
    for (uint32_t i = 0; i < 4; ++i, x = x->next) {
        uint32_t v = 0;
        ASSERT_TRUE(m->read(r->mem_ref->address + i, 15, &v));
        EXPECT_EQ(r->mem_ref->reg_results[i], v);
        EXPECT_EQ(x->value[x->slot(1)], v) << "read into the thread's transfer register";
        EXPECT_EQ(x->bank->bank_type, 3) << "an SDRAM transfer register";
    }
    const std::string src = source_of(r);
    EXPECT_NE(src.find("\tsdram[ read, "), std::string::npos) << src;
    EXPECT_NE(src.find(", 2 ], ctx_swap"), std::string::npos) << "count in quadwords: " << src;
    char word[64];
    // Four longwords from quadword q fill q and q + 1. The last one, index 3, is the upper half of
    // q + 1, which is why the address is halved and then raised by one.
    std::snprintf(word, sizeof word, "sdram[ 0x%X.hi_half ] = %08X", r->mem_ref->address / 2 + 1,
                  r->mem_ref->reg_results[3]);
    EXPECT_NE(src.find(word), std::string::npos) << "words named by quadword and half: " << src;
    delete r;
}

TEST_F(SdramRef, OddLongwordCountPrintsAHalfQuadword)
{
    only(Chars::CONTEXT_SWAP, CTX_SWAP);
    only(Chars::XFER_REG_CNT, 3);
    Cg_uword_sdram* r = sdram(CMD_READ, start_);
    ASSERT_NE(r, nullptr) << cap_.take();
    // The count is pinned in longwords but printed in quadwords: 3 / 2 must come out as 1.5 and
    // not be rounded.
    EXPECT_NE(source_of(r).find(", 1.5 ]"), std::string::npos) << source_of(r);
    delete r;
}

TEST_F(SdramRef, ReadModifyWriteChangesOnlyTheMaskedBytes)
{
    // SetUp gave this entry weight 0 to keep writes plain; giving it weight again brings the
    // read-modify-write back.
    chars().dist[Chars::SDRAM_RMW_PROB]->assign_weight(0, 1);
    only(Chars::CONTEXT_SWAP, CTX_SWAP);
    Cg_uword_sdram* w = sdram(CMD_WRITE, start_);
    ASSERT_NE(w, nullptr) << cap_.take();
    EXPECT_TRUE(w->indirect_ref);
    // Two longwords are the one quadword that the eight mask bits cover, one bit for each byte.
    EXPECT_EQ(w->count, 2);
    EXPECT_NE(w->byte_mask, 255);
    // The mask comes from the immed just before the reference.
    ASSERT_NE(w->lead_uword, nullptr);
    ASSERT_EQ(w->prev, w->lead_uword);
    EXPECT_EQ(w->prev->kind, K_IMMED);
    EXPECT_EQ(w->prev->alu_out, 0x8000u | static_cast<uint32_t>(w->byte_mask) << 7);
    ASSERT_NE(w->prev->op_dest, nullptr);
    // The immed is there for its ALU output alone, which the reference picks up, so it must not
    // write a register.
    EXPECT_EQ(w->prev->op_dest->type, NO_DEST_OP);
    ASSERT_NE(w->mem_ref, nullptr);
    const Cg_mem_ref& r = *w->mem_ref;
    ASSERT_EQ(r.mem_after.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const int bytes = (w->byte_mask >> (4 * i)) & 15;  // the low longword takes the low nibble
        // Widens the four mask bits to a 32-bit mask. With byte_mask 0x3C the low longword gets
        // 0xC, so keep is 0xFFFF0000, and the high one gets 0x3, so keep is 0x0000FFFF; bytes
        // outside keep must still be those of mem_before.
        uint32_t keep = 0;
        for (int b = 0; b < 4; ++b)
            if (bytes & (1 << b))
                keep |= 0xFFu << (8 * b);
        const uint32_t want = (r.reg_written[i] & keep) | (r.mem_before[i] & ~keep);
        EXPECT_EQ(r.mem_after[i], want) << "longword " << i << " mask " << std::hex << w->byte_mask;
    }
    const std::string src = source_of(w);
    EXPECT_NE(src.find("\tsdram[ write, "), std::string::npos) << src;
    EXPECT_NE(src.find(", 1 ], ctx_swap, indirect_ref, defer["), std::string::npos) << src;
    // Discarding the write restores the words and removes its immed.
    const uint32_t a = r.address;
    // r refers to the record reached through w, so whatever is compared after the delete has to be
    // copied out first.
    const uint32_t before0 = r.mem_before[0], before1 = r.mem_before[1];
    delete w;
    Cg_memory* m = chip_->memory(Cg_chip::SDRAM);
    uint32_t v0 = 0, v1 = 0;
    ASSERT_TRUE(m->read(a, 15, &v0) && m->read(a + 1, 15, &v1));
    EXPECT_EQ(v0, before0);
    EXPECT_EQ(v1, before1);
    EXPECT_EQ(fb_->last_uword, start_);
}

TEST_F(SdramRef, ReceiveFifoWordsMoveIntoMemory)
{
    only(Chars::CONTEXT_SWAP, CTX_SWAP);
    only(Chars::FIFO_XFER_REG_CNT, 6);
    Cg_uword_sdram* u = sdram(CMD_R_FIFO_RD, start_);
    ASSERT_NE(u, nullptr) << cap_.take();
    EXPECT_TRUE(u->indirect_ref);
    EXPECT_EQ(u->first_xfer, nullptr) << "no transfer register";
    ASSERT_GE(u->fifo_address, 0);
    EXPECT_EQ(u->fifo_address % 2, 0) << "FIFO quadwords";
    // The override word with the FIFO quadword and the count is on the ALU
    // output of the uword just before.
    const uint32_t q = static_cast<uint32_t>(u->fifo_address / 2);
    ASSERT_NE(u->prev, nullptr);
    // The count field holds quadwords less one: six longwords are three quadwords, hence the 2
    // here and the 3 in the printed source.
    EXPECT_EQ(u->prev->alu_out, q << 4 | 2u << 16 | 1u << 20);
    ASSERT_NE(u->mem_ref, nullptr);
    const Cg_mem_ref& r = *u->mem_ref;
    ASSERT_EQ(r.mem_after.size(), 6u);
    Cg_memory* fifo = chip_->memory(Cg_chip::R_FIFO);
    Cg_memory* m = chip_->memory(Cg_chip::SDRAM);
    // The FIFO, the record and the memory must agree on every longword, which shows that the data
    // was really moved and not just noted down.
    for (uint32_t i = 0; i < 6; ++i) {
        uint32_t from = 0, now = 0;
        ASSERT_TRUE(fifo->read(static_cast<uint32_t>(u->fifo_address) + i, 15, &from));
        ASSERT_TRUE(m->read(r.address + i, 15, &now));
        EXPECT_EQ(r.mem_after[i], from);
        EXPECT_EQ(now, from);
    }
    const std::string src = source_of(u);
    EXPECT_NE(src.find("\tsdram[ r_fifo_rd, --, "), std::string::npos) << src;
    EXPECT_NE(src.find(", 3 ], ctx_swap, indirect_ref, defer[0]\n"), std::string::npos) << src;
    char fifo_word[64];
    std::snprintf(fifo_word, sizeof fifo_word, " r-fifo[ 0x%X.lo_half ] = %08X ", q, r.mem_after[0]);
    EXPECT_NE(src.find(fifo_word), std::string::npos) << src;
    const uint32_t a = r.address;
    // The sixth and last longword is the one looked at again, so an undo that stops short of the
    // full count is noticed.
    const uint32_t before = r.mem_before[5];
    delete u;
    uint32_t v = 0;
    ASSERT_TRUE(m->read(a + 5, 15, &v));
    EXPECT_EQ(v, before) << "a discarded transfer leaves memory as it was";
    EXPECT_EQ(fb_->last_uword, start_) << "its constant load goes with it";
}

TEST(SdramRecord, OperatingSystemLayoutLeavesTheReceiveFifoAlone)
{
    Kinds_capture cap;
    // Seed, run distributions and characteristic file are set up afresh on each pass, so the
    // layout flag is the only difference between the two chips.
    for (bool os : {false, true}) {
        cg_rand().srand(9);
        cg_make_run_dists();
        cg_characteristic_file().clear();
        Cg_chip chip("t", 1, 4, false, false, 32, os, 2);
        ASSERT_TRUE(chip.complete) << cap.take();
        Cg_fbox* f = chip.fboxes[0];
        const Distribution& cmd = *f->kind_chars[K_SDRAM]->dist[Chars::REF_CMD_TYPE];
        // Holds in both directions: the weight is zero with the operating system layout and must
        // be nonzero without it.
        EXPECT_EQ(cmd.weight(CMD_R_FIFO_RD) == 0, os);
        EXPECT_NE(cmd.weight(CMD_READ), 0);
        if (os) {
            EXPECT_EQ(f->kind_dist->weight(K_R_FIFO_RD), 0);
        }
    }
}

TEST_F(SdramRef, OptimizeMemOnlyBetweenTwoSwappingReferences)
{
    // The queue draw can only give optimize_mem; where it is excluded the
    // draw falls on nothing and the order queue is kept.
    only(Chars::XFER_REG_CNT, 2);
    struct Case {
        int first_swap;  // -1: no SDRAM reference before
        int swap;
        int queue;
    } cases[] = {
        {-1, CTX_SWAP, 0},
        {CTX_SWAP, NO_SWAP, 0},
        {CTX_SWAP, CTX_SWAP, 1},
    };
    for (const Case& c : cases) {
        Cg_uword* after = start_;
        Cg_uword_sdram* first = nullptr;
        // The pass before left the queue pinned to 1. The leading reference has to be drawn with
        // queue 0, so that only the follower is offered optimize_mem.
        only(Chars::REF_QUEUE, 0);
        if (c.first_swap >= 0) {
            only(Chars::CONTEXT_SWAP, c.first_swap);
            first = sdram(CMD_READ, start_);
            ASSERT_NE(first, nullptr) << cap_.take();
            after = first;
        }
        only(Chars::REF_QUEUE, 1);
        only(Chars::CONTEXT_SWAP, c.swap);
        Cg_uword_sdram* u = sdram(CMD_READ, after);
        ASSERT_NE(u, nullptr) << cap_.take();
        EXPECT_EQ(u->queue, c.queue) << c.first_swap << " " << c.swap;
        EXPECT_EQ(source_of(u).find("optimize_mem") != std::string::npos, c.queue == 1) << source_of(u);
        delete u;
        // In the case without a leading reference this pointer is null, and the delete does
        // nothing.
        delete first;
    }
}

TEST_F(SdramRef, NoSwapFollowerInheritsTheQueue)
{
    only(Chars::XFER_REG_CNT, 2);
    only(Chars::CONTEXT_SWAP, NO_SWAP);
    only(Chars::REF_QUEUE, 2);  // priority
    Cg_uword_sdram* first = sdram(CMD_WRITE, start_);
    ASSERT_NE(first, nullptr) << cap_.take();
    // The follower's own draw could now give only queue 0, so the 2 found below must come from the
    // reference before it.
    only(Chars::REF_QUEUE, 0);
    Cg_uword_sdram* second = sdram(CMD_READ, first);
    ASSERT_NE(second, nullptr) << cap_.take();
    EXPECT_EQ(second->queue, 2);
    EXPECT_TRUE(source_of(second).ends_with("], priority\n")) << source_of(second);
    delete second;
    delete first;
    // Has to come after both deletes, since the first write's draw of this queue counts as a
    // sample for as long as the uword exists.
    EXPECT_EQ(chars().dist[Chars::REF_QUEUE]->samples(2), 0) << "discarded uwords take their samples back";
}

}  // namespace

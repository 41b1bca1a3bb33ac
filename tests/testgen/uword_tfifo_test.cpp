// Transfers from the SDRAM into the transmit FIFO: the byte alignment, the
// residue a chain carries from one transfer to the next, the rules while a
// chain is open, and the interlock of a transfer that does not swap.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cg_fbox_fixture.h"
#include "testgen/cg_chip.h"
#include "testgen/keywords.h"
#include "testgen/model/cg_memory.h"
#include "testgen/uword/cg_uword.h"
#include "testgen/uword/uword_alu.h"
#include "testgen/uword/uword_branch.h"
#include "testgen/uword/uword_chars.h"
#include "testgen/uword/uword_ref.h"

namespace {

using Chars = Uword_gen_chars;

// The bytes of SDRAM longwords in the order the FIFO receives them: least
// significant byte first when little endian, most significant first when big.
std::vector<uint8_t> byte_stream(const std::vector<uint32_t>& words, bool little)
{
    std::vector<uint8_t> s;
    // For 0x11223344 this yields 44 33 22 11 when little endian and 11 22 33 44 when big.
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b)
            s.push_back(static_cast<uint8_t>(w >> (8 * (little ? b : 3 - b))));
    return s;
}

// Undoes byte_stream for four bytes that may start anywhere, so a longword can straddle two of the
// originals. Little endian, 0x11223344 and 0x55667788 give the stream 44 33 22 11 88 77 66 55, and
// a word taken at 3 is 0x66778811. Reading past the end throws, because at() checks the index.
uint32_t word_of(const std::vector<uint8_t>& s, size_t at, bool little)
{
    uint32_t w = 0;
    for (int b = 0; b < 4; ++b)
        w |= static_cast<uint32_t>(s.at(at + static_cast<size_t>(b))) << (8 * (little ? b : 3 - b));
    return w;
}

// Generates SDRAM-to-FIFO transfers behind a single nop and compares them with the chip's memory
// models. The distributions are pinned so that only the property under test varies. Deleting a
// uword undoes its effect, so the tests delete from the newest back and expect to end at start_
// again.
class TfifoRef : public Cg_fbox_test {
protected:
    void SetUp() override
    {
        // The macro is needed because a fatal failure inside make_chip returns only from
        // make_chip, and the lines below dereference what it sets up.
        ASSERT_NO_FATAL_FAILURE(make_chip(11, 2, 1));
        fb_->in_prologue = false;
        fb_->no_ctx_swaps = false;
        start_ = Cg_uword_nop::gen_uword(fb_, nullptr);
        only(Chars::DEFERMENT, 0);
        // Six longwords are three quadwords. An unaligned transfer moves them all, an aligned one
        // that opens its own stream moves only four, and the expected counts below rest on this.
        only(Chars::FIFO_XFER_REG_CNT, 6);
        only(Chars::REF_QUEUE, 0);
        // No transfer leaves a chain open unless a test raises this weight.
        chars().dist[Chars::SDRAM_CHAIN_PROB]->assign_weight(0, 0);
    }
    Chars& chars() { return *fb_->kind_chars[K_SDRAM]; }
    // Leaves the distribution a single outcome, so later draws of this characteristic are fixed.
    // The setting lasts until another call replaces it.
    void only(Chars::Key k, int index)
    {
        chars().dist[k]->limit_to({index});
        chars().dist[k]->assign_weight(index, 1);
    }
    // A transfer of the wanted alignment (any but 0 when aligned is set).
    Cg_uword_sdram* tfifo(Cg_uword* after, bool aligned)
    {
        // This stays in force after the call, so a test that wants another SDRAM command next has
        // to set the type again.
        only(Chars::REF_CMD_TYPE, CMD_T_FIFO_WR);
        // Generation is random and may also be refused, hence the retries. A null result means
        // that no try gave the wanted kind, which the interlock test expects as its answer.
        for (int i = 0; i < 200; ++i) {
            auto* u = static_cast<Cg_uword_sdram*>(Cg_uword_sdram::gen_uword(fb_, after));
            if (u && (u->tfifo_align != 0) == aligned)
                return u;
            // The unwanted transfer must go before the next try, so that each one is generated
            // behind the same uword. Deleting null does nothing.
            delete u;
        }
        return nullptr;
    }
    // Addresses count longwords, so consecutive words are one apart. The check is EXPECT because a
    // fatal assertion cannot be used in a function that returns a value.
    std::vector<uint32_t> sdram_words(uint32_t a, int n)
    {
        std::vector<uint32_t> v(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            EXPECT_TRUE(chip_->memory(Cg_chip::SDRAM)
                            ->read(a + static_cast<uint32_t>(i), 15, &v[static_cast<size_t>(i)]));
        return v;
    }
    // Reads the FIFO model as it stands now, so the same address gives different values before and
    // after a transfer is deleted.
    uint32_t fifo_word(uint32_t a)
    {
        uint32_t v = 0;
        EXPECT_TRUE(chip_->memory(Cg_chip::T_FIFO)->read(a, 15, &v));
        return v;
    }

    Cg_uword* start_ = nullptr;
};

TEST_F(TfifoRef, AlignedTransferMovesTheSdramBytesFromItsOffset)
{
    only(Chars::CONTEXT_SWAP, CTX_SWAP);
    // Both passes share one chip and one start_, which works because each pass deletes its
    // transfer at the end.
    for (int little : {0, 1}) {
        chip_->little_endian = little;
        Cg_uword_sdram* u = tfifo(start_, true);
        ASSERT_NE(u, nullptr) << cap_.take();
        const int k = u->tfifo_align;
        // Six longwords drawn: one quadword goes to the residue, two move.
        EXPECT_EQ(u->count, 4);
        // The alignment and the FIFO address do not fit the plain instruction form here. The uword
        // just before computes them as an override, and indirect_ref makes the transfer use it.
        EXPECT_TRUE(u->indirect_ref);
        ASSERT_NE(u->mem_ref, nullptr);
        const Cg_mem_ref& r = *u->mem_ref;
        EXPECT_FALSE(r.continues_chain);
        // fifo_address counts longwords while the override holds a quadword address, hence the
        // half.
        const uint32_t q = static_cast<uint32_t>(u->fifo_address / 2);
        ASSERT_NE(u->prev, nullptr);
        // Alignment 3 and quadword 5 give 0x3000 | 0x50 = 0x3050.
        EXPECT_EQ(u->prev->alu_out, static_cast<uint32_t>(k) << 12 | q << 4) << "the override word";
        ASSERT_FALSE(u->prev->comments.empty());
        EXPECT_EQ(u->prev->comments.front(),
                  sim_format(
                      "\t; Generate\tT-fifo write address:  0x%X;  xfer cnt:  4;  T-fifo byte alignment = %d "
                      "(%s endian)",
                      q, k, little ? "little" : "big"));
        // All six longwords are needed although four move, because the shifted bytes run on into
        // the next quadword. With alignment 3 the first FIFO longword is bytes 3 to 6 and the last
        // is bytes 15 to 18 of the 24.
        const std::vector<uint8_t> s = byte_stream(sdram_words(r.address, 6), little);
        ASSERT_EQ(r.mem_after.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            const uint32_t want = word_of(s, 4 * i + static_cast<size_t>(k), little);
            EXPECT_EQ(r.mem_after[i], want) << "longword " << i << " alignment " << k;
            EXPECT_EQ(fifo_word(static_cast<uint32_t>(u->fifo_address) + static_cast<uint32_t>(i)), want);
        }
        const std::string src = source_of(u);
        EXPECT_NE(src.find("\tsdram[ t_fifo_wr, --, "), std::string::npos) << src;
        // The instruction counts quadwords, so four longwords appear as 2.
        EXPECT_NE(src.find(", 2 ], ctx_swap, indirect_ref, defer[0]\n"), std::string::npos) << src;
        EXPECT_NE(src.find(sim_format("(with byte alignment = %d)", k)), std::string::npos) << src;
        EXPECT_NE(src.find(sim_format("\t; resulting residue data:  %08X %08X\n", r.align_carry[1],
                                      r.align_carry[0])),
                  std::string::npos)
            << src;
        // r and u cannot be used after the delete, so the address and the old FIFO contents are
        // copied out first.
        const uint32_t f0 = static_cast<uint32_t>(u->fifo_address);
        const std::vector<uint32_t> before = r.mem_before;
        delete u;
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(fifo_word(f0 + i), before[i]) << "a discarded transfer leaves the FIFO as it was";
        // Being back at start_ also shows that the uword computing the override went away with the
        // transfer.
        EXPECT_EQ(fb_->last_uword, start_);
    }
}

// With alignment 0 there is no residue to fill, so no quadword is held back. All six longwords
// arrive unchanged and the instruction shows 3 quadwords.
TEST_F(TfifoRef, UnalignedTransferCopiesItsQuadwords)
{
    only(Chars::CONTEXT_SWAP, CTX_SWAP);
    Cg_uword_sdram* u = tfifo(start_, false);
    ASSERT_NE(u, nullptr) << cap_.take();
    EXPECT_EQ(u->count, 6);
    const Cg_mem_ref& r = *u->mem_ref;
    EXPECT_EQ(r.mem_after, sdram_words(r.address, 6));
    EXPECT_NE(source_of(u).find(", 3 ], ctx_swap, indirect_ref, defer[0]\n"), std::string::npos)
        << source_of(u);
    delete u;
}

TEST_F(TfifoRef, ChainCarriesItsResidueAndAdmitsNothingElse)
{
    chip_->little_endian = 1;
    // The weight makes a chain possible but the loop does not rely on the first draw: a transfer
    // without chain_ref is deleted and another one tried.
    chars().dist[Chars::SDRAM_CHAIN_PROB]->assign_weight(0, 1);
    Cg_uword_sdram* first = nullptr;
    for (int i = 0; i < 50 && !first; ++i) {
        first = tfifo(start_, true);
        if (first && !first->chain_ref) {
            delete first;
            first = nullptr;
        }
    }
    ASSERT_NE(first, nullptr) << cap_.take();
    EXPECT_EQ(first->swap, NO_SWAP) << "a chained transfer does not swap";
    EXPECT_TRUE(first->tfifo_wr_pending);
    // open_sdram_chain returns the transfer whose chain is still open at the given uword, or null
    // once it is closed, as the check after the second transfer shows.
    EXPECT_EQ(open_sdram_chain(first, true), first);
    // With the weight back at zero the next transfer continues the chain without extending it
    // further, so it is also the one that closes it.
    chars().dist[Chars::SDRAM_CHAIN_PROB]->assign_weight(0, 0);

    // Nothing but the next SDRAM transfer while the chain is open.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Cg_uword_sram::gen_uword(fb_, first), nullptr);
    EXPECT_EQ(Cg_uword_ctx_arb::gen_uword(fb_, first, 1, 0), nullptr);

    // A read is requested on purpose: the open chain has to override the drawn command.
    only(Chars::REF_CMD_TYPE, CMD_READ);
    only(Chars::CONTEXT_SWAP, CTX_SWAP);
    Cg_uword_sdram* next = nullptr;
    for (int i = 0; i < 40 && !next; ++i)
        next = static_cast<Cg_uword_sdram*>(Cg_uword_sdram::gen_uword(fb_, first));
    ASSERT_NE(next, nullptr) << cap_.take();
    EXPECT_EQ(next->command, CMD_T_FIFO_WR) << "a read drawn inside a chain continues it";
    EXPECT_EQ(next->chain_prev, first);
    // The residue was cut at the first transfer's byte offset, so the alignment has to stay the
    // same along the chain.
    EXPECT_EQ(next->tfifo_align, first->tfifo_align);
    EXPECT_EQ(open_sdram_chain(next, true), nullptr);
    const Cg_mem_ref& a = *first->mem_ref;
    const Cg_mem_ref& b = *next->mem_ref;
    EXPECT_TRUE(b.continues_chain);
    // The stream goes on from the first transfer's last quadword, with no
    // quadword read only to fill the residue.
    std::vector<uint32_t> words =
        sdram_words(a.address + a.read_skip + static_cast<uint32_t>(a.count) - 2, 2);
    // The first transfer's last two longwords stand in front of the second one's own, so the
    // offset is applied to the residue first. If read_skip is 2 and count is 4, those two start at
    // address + 4. The extra quadword in front also keeps the last shifted longword within the
    // stream.
    const std::vector<uint32_t> own = sdram_words(b.address, b.count);
    words.insert(words.end(), own.begin(), own.end());
    const std::vector<uint8_t> s = byte_stream(words, true);
    ASSERT_EQ(b.mem_after.size(), static_cast<size_t>(b.count));
    for (size_t i = 0; i < b.mem_after.size(); ++i)
        EXPECT_EQ(b.mem_after[i], word_of(s, 4 * i + static_cast<size_t>(first->tfifo_align), true)) << i;
    // The continuation refers back to the first transfer through chain_prev, so it is deleted
    // first.
    delete next;
    delete first;
    EXPECT_EQ(fb_->last_uword, start_);
}

TEST_F(TfifoRef, WaitOnTheSdramSignalEndsTheInterlock)
{
    // Without a swap the thread runs on while the transfer is outstanding, which is what sets
    // tfifo_wr_pending.
    only(Chars::CONTEXT_SWAP, NO_SWAP);
    Cg_uword_sdram* u = tfifo(start_, false);
    ASSERT_NE(u, nullptr) << cap_.take();
    EXPECT_TRUE(u->tfifo_wr_pending);
    Cg_uword* n = Cg_uword_nop::gen_uword(fb_, u);
    EXPECT_TRUE(n->tfifo_wr_pending) << "later uwords inherit it";
    // Argument 2 waits for the FBI and argument 1, used below, for the SDRAM. Only the latter may
    // clear the flag.
    Cg_uword* w = Cg_uword_ctx_arb::gen_uword(fb_, n, 2, 0);
    ASSERT_NE(w, nullptr) << cap_.take();
    EXPECT_TRUE(w->tfifo_wr_pending) << "the FBI's signal leaves it";
    Cg_uword* v = Cg_uword_ctx_arb::gen_uword(fb_, w, 1, 0);
    ASSERT_NE(v, nullptr) << cap_.take();
    EXPECT_FALSE(v->tfifo_wr_pending);
    delete v;
    // Each uword carries its own copy of the flag, so removing the wait exposes the value still
    // held by the uword before it.
    EXPECT_TRUE(fb_->last_uword->tfifo_wr_pending) << "a discarded wait gives the interlock back";
    delete w;
    delete n;
    delete u;
}

class FbiFifoRef : public TfifoRef {
protected:
    // Does the same as only() for a given kind. Kinds have separate distributions, so pinning
    // CONTEXT_SWAP for the SDRAM leaves the FIFO kinds alone.
    void only_in(int kind, Chars::Key k, int index)
    {
        Distribution& d = *fb_->kind_chars[kind]->dist[k];
        d.limit_to({index});
        d.assign_weight(index, 1);
    }
    // The cast holds because K's own generator made the uword. Null after 40 tries means that
    // generation was refused each time, which a test below expects.
    template <class K>
    K* fbi(Cg_uword* after)
    {
        for (int i = 0; i < 40; ++i)
            if (Cg_uword* u = K::gen_uword(fb_, after))
                return static_cast<K*>(u);
        return nullptr;
    }
};

TEST_F(FbiFifoRef, TransmitWriteMovesTheTransferRegistersIntoTheFifo)
{
    for (int k : {K_R_FIFO_RD, K_T_FIFO_WR}) {
        only_in(k, Chars::CONTEXT_SWAP, CTX_SWAP);
        only_in(k, Chars::XFER_REG_CNT, 4);
        only_in(k, Chars::DEFERMENT, 0);
    }
    auto* w = fbi<Cg_uword_tfifo>(start_);
    ASSERT_NE(w, nullptr) << cap_.take();
    EXPECT_EQ(w->command, CMD_WRITE);
    ASSERT_NE(w->first_xfer, nullptr);
    ASSERT_NE(w->mem_ref, nullptr);
    const Cg_mem_ref& r = *w->mem_ref;
    EXPECT_EQ(r.memory, chip_->memory(Cg_chip::T_FIFO));
    EXPECT_EQ(r.address, w->alu_out * 2) << "the FIFO is addressed in quadwords";
    Reg* x = w->first_xfer;
    // The transfer registers are linked through next. The assertion stops the test before a chain
    // that is too short would be dereferenced.
    for (uint32_t i = 0; i < 4; ++i, x = x->next) {
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(fifo_word(r.address + i), x->value_of(1)) << i;
    }
    const std::string src = source_of(w);
    EXPECT_NE(src.find("\tt_fifo_wr[ $"), std::string::npos) << src;
    // Four registers make two quadwords, and unlike the SDRAM's transfer this write needs no
    // indirect_ref.
    EXPECT_NE(src.find(", 2 ], ctx_swap, defer[0]\n"), std::string::npos) << src;

    auto* rd = fbi<Cg_uword_rfifo>(w);
    ASSERT_NE(rd, nullptr) << cap_.take();
    EXPECT_EQ(rd->command, CMD_READ);
    const Cg_mem_ref& q = *rd->mem_ref;
    EXPECT_EQ(q.memory, chip_->memory(Cg_chip::R_FIFO));
    // A read leaves its results in reg_results for the registers, where the write above changed
    // the memory itself.
    ASSERT_EQ(q.reg_results.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t v = 0;
        ASSERT_TRUE(chip_->memory(Cg_chip::R_FIFO)->read(q.address + i, 15, &v));
        EXPECT_EQ(q.reg_results[i], v) << i;
    }
    EXPECT_NE(source_of(rd).find("\tr_fifo_rd[ $"), std::string::npos) << source_of(rd);
    const uint32_t a = r.address;
    const std::vector<uint32_t> before = r.mem_before;
    delete rd;
    delete w;
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(fifo_word(a + i), before[i]);
}

TEST_F(FbiFifoRef, TheTwoSidesOfTheTransmitFifoWaitForEachOther)
{
    // Both sides run without a swap, since a swap would wait for the transfer and leave nothing
    // pending to exclude the other side.
    only_in(K_T_FIFO_WR, Chars::CONTEXT_SWAP, NO_SWAP);
    only_in(K_T_FIFO_WR, Chars::XFER_REG_CNT, 2);
    only(Chars::CONTEXT_SWAP, NO_SWAP);
    // The SDRAM's transfer without a swap keeps the FBI's off the FIFO...
    Cg_uword_sdram* s = tfifo(start_, false);
    ASSERT_NE(s, nullptr) << cap_.take();
    EXPECT_EQ(fbi<Cg_uword_tfifo>(s), nullptr);
    Cg_uword* arb = Cg_uword_ctx_arb::gen_uword(fb_, s, 1, 0);
    ASSERT_NE(arb, nullptr) << cap_.take();
    Cg_uword* n = Cg_uword_nop::gen_uword(fb_, arb);
    n = Cg_uword_nop::gen_uword(fb_, n);
    // ... until the thread waited for the SDRAM; then the FBI's write
    // without a swap keeps the SDRAM's off in turn.
    auto* w = fbi<Cg_uword_tfifo>(n);
    ASSERT_NE(w, nullptr) << cap_.take();
    EXPECT_TRUE(w->fbi_tfifo_pending);
    // Both alignments are tried, because each call accepts only one kind and discards the other.
    EXPECT_EQ(tfifo(w, false), nullptr);
    EXPECT_EQ(tfifo(w, true), nullptr);
    // Deleting the newest uword moves last_uword back, so the loop also removes uwords that were
    // generated along with others and have no variable here.
    while (fb_->last_uword != start_)
        delete fb_->last_uword;
}

TEST_F(FbiFifoRef, ReferencesCompletedTogetherStayInIssueOrder)
{
    // An FBI write the thread spins on, then an SDRAM transfer that swaps:
    // the uword after the transfer completes the SDRAM's reference at once
    // and the FBI's, three uwords after the spin, second.
    only_in(K_T_FIFO_WR, Chars::CONTEXT_SWAP, NO_SWAP);
    only_in(K_T_FIFO_WR, Chars::XFER_REG_CNT, 2);
    auto* w = fbi<Cg_uword_tfifo>(start_);
    ASSERT_NE(w, nullptr) << cap_.take();
    // Fixing the draw at index 0 removes chance from the branch, so the distance to the completion
    // point is the same in every run.
    Distribution& taken = *fb_->kind_chars[K_BR_SIG]->dist[Chars::BR_TAKEN];
    taken.limit_to({0});
    taken.assign_weight(0, 1);
    Cg_uword* spin = Cg_uword_brsig::gen_uword(fb_, w, 2);
    ASSERT_NE(spin, nullptr) << cap_.take();
    only(Chars::CONTEXT_SWAP, CTX_SWAP);
    Cg_uword_sdram* s = tfifo(spin, false);
    ASSERT_NE(s, nullptr) << cap_.take();
    // Without deferred uwords the very next one is where the swap takes effect. Any other value
    // would move the completions away from n.
    ASSERT_EQ(s->deferment, 0);
    Cg_uword* n = Cg_uword_nop::gen_uword(fb_, s);
    ASSERT_EQ(n->completed_refs.size(), 2u);
    // The FBI write was issued first, so it must come first even though its completion is
    // processed second.
    EXPECT_EQ(n->completed_refs.front()->uword, w);
    EXPECT_EQ(n->completed_refs.back()->uword, s);
    while (fb_->last_uword != start_)
        delete fb_->last_uword;
}

}  // namespace

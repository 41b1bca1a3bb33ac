// The hash and CSR reference uwords and the prologue that loads the
// chip's hash multipliers.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

#include "cg_fbox_fixture.h"
#include "testgen/cg_chip.h"
#include "testgen/keywords.h"
#include "testgen/model/hash_predict.h"
#include "testgen/model/registers.h"
#include "testgen/rand.h"
#include "testgen/uword/cg_uword.h"
#include "testgen/uword/uword_alu.h"
#include "testgen/uword/uword_chars.h"
#include "testgen/uword/uword_ref.h"

namespace {

using Chars = Uword_gen_chars;

// Works in thread 2 with fixed multipliers, so that both the values read from the chip and the
// printed source can be compared with constants.
class HashCsr : public Cg_fbox_test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(make_chip(21, 2, 2));
        // Assigned after the chip is built, to replace whatever it holds. The 48-bit multiplier
        // has only 16 bits in its high word.
        chip_->hash48_hi = 0x5D95;
        chip_->hash48_lo = 0x9ACD730C;
        chip_->hash64_hi = 0x609C7F60;
        chip_->hash64_lo = 0x99D242DD;
        fb_->in_prologue = false;
        start_ = Cg_uword_nop::gen_uword(fb_, nullptr);
    }

    Cg_uword* start_ = nullptr;
};

TEST_F(HashCsr, RandomCsrUwordsReadAHashMultiplier)
{
    // Indexed by csr_type. Entries 4 to 7 are the low and high words of the 48-bit multiplier,
    // then those of the 64-bit one. The zeros are never reached, since the type is asserted to be
    // in 4..7 first.
    const uint32_t words[8] = {0, 0, 0, 0, 0x9ACD730C, 0x5D95, 0x99D242DD, 0x609C7F60};
    int made = 0;
    for (int i = 0; i < 60; ++i) {
        auto* u = static_cast<Cg_uword_csr*>(Cg_uword_csr::gen_uword(fb_, start_));
        if (!u)
            continue;
        ++made;
        EXPECT_EQ(u->command, CMD_CSR_RD);
        ASSERT_GE(u->csr_type, 4);
        ASSERT_LE(u->csr_type, 7);
        ASSERT_NE(u->mem_ref, nullptr);
        EXPECT_EQ(u->first_xfer->value_of(2), words[u->csr_type]);
        EXPECT_EQ(u->swap, NO_SWAP) << "the random body asks for no swap";
        const std::string src = source_of(u);
        const std::string name = csr_names[u->csr_type];
        std::string lower;
        // The source prints the name in lower case. The cast matters because tolower() is
        // undefined for negative char values.
        for (char c : name)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(src.find("\tcsr[ read, " + std::string(u->op_dest->print()) + ", " + lower + " ]\n"),
                  std::string::npos)
            << src;
        delete u;
    }
    // Null results are skipped above, so without this check a generator that always failed would
    // pass.
    EXPECT_GT(made, 20);
    EXPECT_EQ(fb_->kind_chars[K_CSR]->slot(Chars::CSR_TYPE)->total_samples(), 0)
        << "discarded uwords take their samples back";
}

TEST_F(HashCsr, HashPredictsEachPairThroughTheUnitsMultiply)
{
    Chars& c = *fb_->kind_chars[K_HASH];
    c.dist[Chars::CONTEXT_SWAP]->limit_to({CTX_SWAP});
    // Four registers make two pairs, so the test also covers a second pair with its own operands.
    c.dist[Chars::XFER_REG_CNT]->limit_to({4});
    c.dist[Chars::XFER_REG_CNT]->assign_weight(4, 1);
    for (int type : {0, 1}) {
        c.dist[Chars::HASH_TYPE]->limit_to({type});
        c.dist[Chars::HASH_TYPE]->assign_weight(type, 1);
        auto* u = static_cast<Cg_uword_hash*>(Cg_uword_hash::gen_uword(fb_, start_));
        ASSERT_NE(u, nullptr) << cap_.take();
        ASSERT_EQ(u->count, 4);
        const Cg_mem_ref& r = *u->mem_ref;
        // Each pair is multiplied on its own: registers k and k + 1 go in, and the two result
        // words come back in the same places. Type 1 selects the 64-bit multiplier, type 0 the
        // 48-bit one.
        for (int k = 0; k < 4; k += 2) {
            uint32_t o0 = 0, o1 = 0;
            hash_unit_multiply(&o0, &o1, r.reg_written[k], r.reg_written[k + 1],
                               type ? chip_->hash64_hi : chip_->hash48_hi,
                               type ? chip_->hash64_lo : chip_->hash48_lo, type);
            EXPECT_EQ(r.reg_results[k], o0);
            EXPECT_EQ(r.reg_results[k + 1], o1);
        }
        // The operands sit in the write-side register, while its partner on the read side receives
        // the result.
        Reg* x = u->first_xfer;
        EXPECT_EQ(x->partner->value_of(2), r.reg_results[0]) << "the result lands in the read side";
        const std::string src = source_of(u);
        EXPECT_NE(src.find(type ? "\t; 64-bit hash operation with multiplier:  609C7F60 99D242DD\n"
                                : "\t; 48-bit hash operation with multiplier:  5D95 9ACD730C\n"),
                  std::string::npos)
            << src;
        // The text stops at the open bracket because the deferment is drawn at random.
        EXPECT_NE(src.find(std::string("\thash2_") + (type ? "64" : "48") + "[ " +
                           std::string(u->op_dest->print()) + " ], ctx_swap, defer["),
                  std::string::npos)
            << src;
        // Copied before the delete, because r refers to the uword's own memory reference and must
        // not be used afterwards. The register x belongs to the model and outlives the uword.
        const uint32_t written = r.reg_written[0];
        delete u;
        EXPECT_EQ(x->value_of(2), written) << "the data registers are not touched";
    }
}

TEST_F(HashCsr, HashesWaitForTheBodyAndPrologueLoadsTheMultipliers)
{
    fb_->in_prologue = true;
    EXPECT_EQ(Cg_uword_hash::gen_uword(fb_, start_), nullptr) << "no hash before the multipliers are set";
    ASSERT_EQ(gen_hash_prologue(fb_), 1) << cap_.take();
    // The prologue writes the registers from type 7 down to 4, so the expected words start with
    // the high half of the 64-bit multiplier and end with the low half of the 48-bit one.
    const uint32_t expect[4] = {0x609C7F60, 0x99D242DD, 0x5D95, 0x9ACD730C};
    int k = 0;
    for (Cg_uword* u = start_; u; u = u->next) {
        if (u->kind != K_CSR)
            continue;
        auto* w = static_cast<Cg_uword_csr*>(u);
        // Stops the test before a fifth write could index past the end of expect.
        ASSERT_LT(k, 4);
        EXPECT_EQ(w->command, CMD_CSR_WR);
        EXPECT_EQ(w->csr_type, 7 - k);
        EXPECT_EQ(w->write_data, expect[k]);
        // Write k uses SRAM write register k, so the four values occupy registers 0 to 3 without
        // overlapping.
        EXPECT_EQ(w->first_xfer, fb_->regs.bank(Registers::SRAM_WR).reg(k));
        EXPECT_EQ(w->prev->kind, K_ALU) << "copied from the loaded register";
        ++k;
    }
    // The loop alone would also pass with too few writes, so the count is checked at the end.
    EXPECT_EQ(k, 4);
}

}  // namespace

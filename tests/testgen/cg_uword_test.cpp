// Generated uwords: operand draws, the predictions of the computing kinds,
// labels, the condition-code view, source lines, and the undo of a
// destroyed uword.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cg_fbox_fixture.h"
#include "testgen/cg_chip.h"
#include "testgen/keywords.h"
#include "testgen/model/registers.h"
#include "testgen/rand.h"
#include "testgen/uword/cg_uword.h"
#include "testgen/uword/op_gen.h"
#include "testgen/uword/uword_alu.h"
#include "testgen/uword/uword_chars.h"

namespace {

// Builds uwords on a generator and compares their predicted results, source text and side effects
// with hand-worked values. A uword is created behind a predecessor, given its operands and
// applied, either by a kind's gen_uword or step by step in the test. That updates the register
// model and state shared through the generator, such as the search results and the waiting label
// references. Deleting the uword has to take those effects back, and several tests depend on this
// to reuse a register. The helpers supply registers with a known value in context 0 and fresh
// operands for a uword to own.
class CgUword : public Cg_fbox_test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(make_chip(7, 3, 0)); }
    // Going through write_value marks the register as written first, so a prediction that keeps
    // part of the old value still counts as exact.
    Reg* gpr(int bank, int n, uint32_t v)
    {
        Reg* r = fb_->regs.bank(bank).reg(n);
        r->write_value(v, 0);
        return r;
    }
    // Every call makes a new operand because the uword takes ownership of it. The register stays
    // with the model, so several operands may refer to the same one.
    static std::unique_ptr<Op> reg(Reg* r) { return std::make_unique<Op>(Op::reg_op(r)); }
    static std::unique_ptr<Shift_op> shift(int type, uint32_t amount)
    {
        auto s = std::make_unique<Shift_op>();
        s->type = type;
        s->amount = amount;
        return s;
    }
};

TEST_F(CgUword, WorkedPredictions)
{
    Reg* old = gpr(Registers::GPR_A, 1, 0x11223344);
    const uint32_t b1 = 0xAB, w1 = 0x1234;
    // Passing 4 places 0xAB in the second lowest byte; the other three bytes come from the old
    // value, giving 0x1122AB44.
    Cg_uword* u = Cg_uword_immed::gen_uword(fb_, nullptr, 4, reg(old), &b1);
    ASSERT_NE(u, nullptr) << cap_.take();
    EXPECT_EQ(u->alu_out, 0x1122AB44u);
    EXPECT_TRUE(u->dest_valid) << "the register was written first: its old value is exact";
    delete u;
    // The first uword is gone, so this one starts from 0x11223344 again: the upper half is
    // replaced and the lower half is 0x3344, not 0xAB44.
    u = Cg_uword_immed::gen_uword(fb_, nullptr, 2, reg(old), &w1);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->alu_out, 0x12343344u);
    EXPECT_EQ(old->value[0], 0x12343344u);
    delete u;
    EXPECT_EQ(old->value[0], 0x11223344u) << "destroying the uword restores the register";
    // A register that only a discarded uword wrote is not written first:
    // a later first read still puts it in the initial state.
    Reg* fresh = fb_->regs.bank(Registers::GPR_A).reg(6);
    delete Cg_uword_immed::gen_uword(fb_, nullptr, 4, reg(fresh), &b1);
    EXPECT_EQ(fresh->first_access[0], 0);
    EXPECT_FALSE(fresh->accessed[0]);
    // value_of counts as a read. As the deleted uword left no mark behind, this read is recorded
    // as the first access.
    fresh->value_of(0);
    EXPECT_EQ(fresh->first_access[0], 1);

    // ld_field with mask 0101 over old 0x11223344 and B 0xAABBCCDD.
    Reg* b = gpr(Registers::GPR_B, 2, 0xAABBCCDD);
    // Mask 0101 takes bytes 2 and 0 of B, which are BB and DD. The other two stay 11 and 33 from
    // the old value, or become zero in the clearing form. The delete at the end of the first pass
    // puts 0x11223344 back for the second.
    for (bool clr : {false, true}) {
        auto* f = new Cg_uword_ld_field(fb_, nullptr);
        f->op_dest = reg(old);
        f->op_a = reg(old);
        f->op_b = reg(b);
        f->shift_op = shift(LEFT_SHF, 0);
        f->byte_mask = 5;
        f->w_clr = clr;
        // A uword built by hand needs its operands, shift and mask in place before apply, which
        // computes the prediction from them.
        f->apply();
        EXPECT_EQ(f->alu_out, clr ? 0x00BB00DDu : 0x11BB33DDu);
        EXPECT_NE(source_of(f).find(clr ? "\tld_field_w_clr[ a_1, 0101, b_2, <<0 ]\n"
                                        : "\tld_field[ a_1, 0101, b_2, <<0 ]\n"),
                  std::string::npos)
            << source_of(f);
        delete f;
    }

    Reg* a = gpr(Registers::GPR_A, 3, 0x000000AB);
    Reg* bb = gpr(Registers::GPR_B, 4, 0x12345678);
    Reg* d = fb_->regs.bank(Registers::GPR_A).reg(5);
    // The pair 000000AB 12345678 is shifted right by 8 as one 64-bit value and the low 32 bits are
    // kept: AB moves into the top byte and 78 drops out.
    u = Cg_uword_dbl_shf::gen_uword(fb_, nullptr, reg(d), reg(a), reg(bb), shift(RIGHT_SHF, 8));
    ASSERT_NE(u, nullptr) << cap_.take();
    EXPECT_EQ(u->alu_out, 0xAB123456u);
    EXPECT_EQ(u->a_value, 0x12345678u) << "the two values change places";
    EXPECT_EQ(source_of(u), "\t; AB123456 = 000000AB 12345678 >>8;  !=0:<0:no_carry\n"
                            "\tdbl_shf[ a_5, a_3, b_4, >>8 ]\n");
    delete u;
}

TEST_F(CgUword, LoadConstantForms)
{
    Reg* r = fb_->regs.bank(Registers::GPR_A).reg(0);
    // amount is the shift expected on the first uword; -1 marks the case where the form is checked
    // instead.
    struct Case {
        uint32_t value;
        int uwords;
        uint32_t first;
        int amount;
    };
    const Case cases[] = {
        {0x1234, 1, 0x1234, 0},
        {0x00123400, 1, 0x1234, 8},
        {0x12340000, 1, 0x1234, 16},
        {0x12345678, 2, 0x5678, -1},
    };
    for (const Case& c : cases) {
        // A value that is 16 bits wide after removing a shift of 0, 8 or 16 takes one uword:
        // 0x00123400 is 0x1234 << 8. 0x12345678 fits none of these, so a lead uword loads 0x5678
        // and the returned one completes it.
        Cg_uword* last = gen_load_constant(fb_, c.value, "base", r);
        ASSERT_NE(last, nullptr) << std::hex << c.value;
        EXPECT_EQ(fb_->uword_count, c.uwords);
        auto* first = static_cast<Cg_uword_immed*>(fb_->first_uword);
        EXPECT_EQ(first->immed_value, c.first);
        if (c.amount >= 0)
            EXPECT_EQ(first->shift_op->amount, static_cast<uint32_t>(c.amount));
        else
            EXPECT_EQ(first->form, 1);
        EXPECT_EQ(r->value[0], c.value);
        EXPECT_EQ(last->comments.back(), "\t; base");
        delete last;  // takes its lead uword with it
        EXPECT_EQ(fb_->uword_count, 0) << std::hex << c.value;
    }
    // With two uwords, the half loaded first has to wait in a register for the second, so without
    // a register the call reports the problem and returns null.
    EXPECT_EQ(gen_load_constant(fb_, 0x12345678, nullptr, nullptr), nullptr);
    EXPECT_TRUE(cap_.take().ends_with(
        "No dest reg specified when 2 immed uwords required to generate a constant.\n"));
}

TEST_F(CgUword, FindBsetResults)
{
    // Three searches finding bits 3, 0 and 7: the third finds both results full.
    const uint32_t values[] = {0x00010008, 0x1, 0x80};
    Cg_uword* prev = nullptr;
    // The two result slots belong to the generator and fill in stream order, so each search is
    // chained behind the one before. With both slots taken, the third search leaves them as they
    // are.
    for (uint32_t v : values) {
        Reg* r = gpr(Registers::GPR_A, 6, v);
        auto* u = new Cg_uword_find_bset(fb_, prev);
        u->op_b = std::make_unique<Op>(Op::reg_op(r));
        u->alu_op = 10;
        u->apply();
        prev = u;
    }
    EXPECT_EQ(fb_->find_bset_result1, 0x103u);
    EXPECT_EQ(fb_->find_bset_result2, 0x110u);
    EXPECT_EQ(source_of(fb_->first_uword).find("clr_results"), std::string::npos)
        << "the chain's first uword has no predecessor";
    EXPECT_EQ(source_of(prev), "\t; 00000080 = 00000080;  ??:??:??\n\tfind_bset[ a_6 ]\n");
    // Null as the starting point destroys the whole chain, and the result slots and the search
    // count must return to zero with it.
    destroy_uwords_after(fb_, nullptr);
    EXPECT_EQ(fb_->find_bset_result1, 0u);
    EXPECT_EQ(fb_->find_bset_count, 0);
}

TEST_F(CgUword, OperandDrawRules)
{
    Uword_gen_chars& alu = *fb_->kind_chars[K_ALU];
    // Collects the allocation count of each register in context 0, so that the end of the test can
    // show that draws give back what they take.
    auto allocs = [&] {
        std::vector<int> v;
        for (int b = 0; b < Registers::BANKS; ++b)
            for (int i = 0; i < fb_->regs.bank(b).count_regs(); ++i)
                v.push_back(fb_->regs.bank(b).reg(i)->alloc_count[0]);
        return v;
    };
    const std::vector<int> before = allocs();
    auto* u = new Cg_uword_alu(fb_, nullptr);
    // A free register, as every drawn operand is (base registers stay allocated).
    Reg* a0 = nullptr;
    for (int i = 0; !a0; ++i)
        if (!fb_->regs.bank(Registers::GPR_A).reg(i)->allocated_in(0))
            a0 = fb_->regs.bank(Registers::GPR_A).reg(i);
    Reg* s0 = fb_->regs.bank(Registers::SRAM_RD).reg(0);
    Op in_a = Op::reg_op(a0), in_sram = Op::reg_op(s0), imm = Op::immed_op(1);
    // Most GPRs hold the memories' base registers and a draw's scan does not
    // wrap, so some draws find nothing; those that do follow the rules.
    int drawn[3] = {};
    for (int i = 0; i < 300; ++i) {
        if (auto o = alu.src_op->gen_op(u, &in_a, nullptr)) {
            ++drawn[0];
            EXPECT_NE(o->reg->bank_type, GPR_A) << "not from the other operand's GPR bank";
        }
        if (auto o = alu.src_op->gen_op(u, &in_sram, nullptr)) {
            ++drawn[1];
            // The GPR banks are numbered below the transfer banks, so this bound admits GPRs only.
            EXPECT_LE(o->reg->bank_type, GPR_B) << "two transfer registers cannot pair";
        }
        if (auto o = alu.dest_op->gen_op(u, &in_a, nullptr)) {
            ++drawn[2];
            EXPECT_NE(o->type, ALU_BYPASS_OP);
            EXPECT_NE(o->type, WR_BYPASS_OP);
        }
    }
    // A floor on the successful draws keeps the rules above from passing merely because nothing
    // was drawn.
    for (int n : drawn)
        EXPECT_GT(n, 100);
    // The last argument is the width of the immediate: 16 keeps values within 0xFFFF, while the 0
    // used further down leaves nothing to draw from.
    Op_gen only_immed(fb_, 0, 16);
    only_immed.op_type_dist->limit_to({IMMED_OP});
    // The other operand is already an immediate and this generator may draw nothing else, so the
    // result is null. Without another operand the same generator succeeds.
    EXPECT_EQ(only_immed.gen_op(u, &imm, nullptr), nullptr);
    auto v = only_immed.gen_op(u, nullptr, nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_LE(v->immed, 0xFFFFu);
    Op_gen no_width(fb_, 0, 0);
    Op keep = Op::immed_op(0xDEADBEEF);
    // A refused width returns 0 and leaves the operand's earlier value in place.
    EXPECT_EQ(no_width.generate_immed_value(keep), 0);
    EXPECT_EQ(keep.immed, 0xDEADBEEFu);
    EXPECT_TRUE(
        cap_.take().ends_with("No valid immediate data width specified in Op_gen::generate_immed_value()\n"));
    delete u;
    EXPECT_EQ(allocs(), before) << "gen_op keeps no allocation";
}

TEST_F(CgUword, IndirectShiftTakesThePreviousAOperand)
{
    // 35 is beyond the largest shift, 31. The indirect shift uses only the low five bits, so the
    // effective amount is 35 - 32 = 3.
    Reg* a = gpr(Registers::GPR_A, 2, 35);
    Reg* b = gpr(Registers::GPR_B, 2, 1);
    Cg_uword* first = Cg_uword_alu::gen_uword(fb_, nullptr, reg(fb_->regs.bank(0).reg(4)), reg(a), reg(b), 0);
    ASSERT_NE(first, nullptr);
    Shift_op_gen g;
    g.shift_type_dist->limit_to({IND_RIGHT_SHF});
    auto* u = new Cg_uword_alu_shf(fb_, first);
    auto s = g.alloc_shift_op(u);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, IND_RIGHT_SHF);
    EXPECT_EQ(s->effective_amount(), 3u);
    // Newest first, because u was built with first as its predecessor.
    delete u;
    delete first;
    // Without a predecessor there is no A operand to supply an amount, and limit_to has already
    // excluded the direct types.
    u = new Cg_uword_alu_shf(fb_, nullptr);
    EXPECT_EQ(g.alloc_shift_op(u), nullptr) << "no ALU uword before: no direct type is left";
    delete u;
}

TEST_F(CgUword, FlagsThatIfsignAndCarryRead)
{
    // The first uword makes the sign negative, the second positive; +IFSIGN
    // right after the second still sees the first one's sign.
    Reg* big = gpr(Registers::GPR_A, 0, 0x80000000);
    Reg* one = gpr(Registers::GPR_B, 0, 1);
    Reg* d = fb_->regs.bank(Registers::GPR_A).reg(7);
    // With operation 10 the sign flag follows the second operand in these three uwords: 1 clears
    // it and 0x80000000 sets it.
    Cg_uword* neg = Cg_uword_alu::gen_uword(fb_, nullptr, reg(d), reg(big), reg(one), 10);
    ASSERT_NE(neg, nullptr);
    EXPECT_EQ(neg->neg, 0u);
    Cg_uword* u1 = Cg_uword_alu::gen_uword(fb_, neg, reg(d), reg(big), reg(big), 10);
    ASSERT_NE(u1, nullptr);
    EXPECT_EQ(u1->neg, 1u);
    Cg_uword* u2 = Cg_uword_alu::gen_uword(fb_, u1, reg(d), reg(one), reg(one), 10);
    EXPECT_EQ(u2->neg, 0u);
    Reg* e = fb_->regs.bank(Registers::GPR_A).reg(8);
    // u2, right ahead, has neg 0, but u1 before it has neg 1, and u1's flag is the one that
    // counts. The uword therefore adds: 0x80000000 + 1.
    Cg_uword* ifs = Cg_uword_alu::gen_uword(fb_, u2, reg(e), reg(big), reg(one), 9);
    ASSERT_NE(ifs, nullptr);
    EXPECT_EQ(ifs->alu_out, 0x80000001u) << "the sign before the uword right ahead was negative";
    // 0x80000000 added to itself wraps to 0 and sets the carry. Unlike the sign, the carry reaches
    // the very next uword, so that one computes 1 + 1 + 1 = 3.
    Cg_uword* carry_src = Cg_uword_alu::gen_uword(fb_, ifs, reg(e), reg(big), reg(big), 0);
    EXPECT_EQ(carry_src->carry, 1u);
    Cg_uword* add_c = Cg_uword_alu::gen_uword(fb_, carry_src, reg(e), reg(one), reg(one), 14);
    EXPECT_EQ(add_c->alu_out, 3u) << "+CARRY adds the carry of the uword right ahead";
    EXPECT_TRUE(add_c->alu_valid);
    EXPECT_EQ(cap_.take(), "");
}

TEST_F(CgUword, LabelsAndConditionText)
{
    // The last label of the given count is error# itself. Earlier ones are br_to_error#, with the
    // index inserted from 1 upwards.
    EXPECT_EQ(error_label(0, 2), "br_to_error#");
    EXPECT_EQ(error_label(1, 3), "br_to_error1#");
    EXPECT_EQ(error_label(2, 3), "error#");
    EXPECT_EQ(error_label(0, 1), "error#");
    EXPECT_EQ(uword_label(12), "uword_12#");

    Cg_uword* n = Cg_uword_nop::gen_uword(fb_, nullptr);
    EXPECT_EQ(n->cc_text(), "??:??:??");
    EXPECT_EQ(source_of(n), "\t; nop instruction; alu output = 00000000;  ??:??:??\n\tnop\n");
    // A branch to a label not generated yet resolves when its uword arrives.
    n->target_label = uword_label(2);
    // Parks the branch in label_refs until a uword with the wanted label arrives; here that is m,
    // the second in the stream. m then holds the reference in incoming_refs and must hand it back
    // when deleted, since the branch n is still alive.
    add_label_ref(fb_, n);
    Cg_uword* m = Cg_uword_nop::gen_uword(fb_, n);
    EXPECT_TRUE(fb_->label_refs.empty());
    ASSERT_EQ(m->incoming_refs.size(), 1u);
    EXPECT_EQ(m->incoming_refs.front().branch, n);
    delete m;
    EXPECT_EQ(fb_->label_refs.size(), 1u) << "the reference waits again";
    n->set_label("x#");
    // The second label replaces the first, and the change is reported.
    n->set_label("y#");
    EXPECT_EQ(n->label, "y#");
    EXPECT_TRUE(cap_.take().ends_with("Attempted setting alternate label when it was predefined.\n"));
}

TEST_F(CgUword, ConditionCodesDoNotCrossAContextSwap)
{
    // Differs from a plain uword only in swapping the context. Other contexts may use the ALU
    // during a swap, so flags set before it say nothing about the code after it.
    struct Swap : Cg_uword {
        using Cg_uword::Cg_uword;
        bool swaps_context() override { return true; }
    };
    Reg* a = gpr(Registers::GPR_A, 0, 0);
    Cg_uword* z = Cg_uword_alu::gen_uword(fb_, nullptr, reg(fb_->regs.bank(0).reg(1)), reg(a),
                                          reg(gpr(Registers::GPR_B, 0, 0)), 0);
    Cg_uword* after = Cg_uword_nop::gen_uword(fb_, z);
    // 0 + 0 is zero, not negative and produces no carry, and the uword right behind the addition
    // sees exactly that.
    EXPECT_EQ(after->cc_text(), "=0:>=0:no_carry");
    auto* s = new Swap(fb_, after, K_CTX_ARB);
    Cg_uword* beyond = Cg_uword_nop::gen_uword(fb_, s);
    EXPECT_EQ(beyond->cc_source(false), nullptr);
    EXPECT_EQ(beyond->cc_text(), "??:??:??");
    EXPECT_EQ(cap_.take(), "");
}

// Generating uwords and destroying them leaves the register model, the
// samples and the stream as they were.
TEST_F(CgUword, DestroyRestoresEveryModel)
{
    fb_->cur_threads = Ctx(1);
    struct Snapshot {
        std::vector<uint32_t> values;
        // Which registers the program read or wrote first: the meta file's
        // initial state comes from these marks.
        std::vector<int> allocs, samples, marks;
        bool operator==(const Snapshot&) const = default;
    };
    // A record may lack some of its distributions, so a null pointer simply adds nothing to the
    // list.
    auto samples_of = [](const Distribution* d, std::vector<int>& out) {
        if (!d)
            return;
        for (int i = 0; i < d->size(); ++i)
            out.push_back(d->samples(i));
        out.push_back(d->total_samples());
    };
    auto snap = [&] {
        Snapshot s;
        for (int b = 0; b < Registers::BANKS; ++b)
            for (int i = 0; i < fb_->regs.bank(b).count_regs(); ++i) {
                Reg* r = fb_->regs.bank(b).reg(i);
                for (int t = 0; t < 4; ++t) {
                    s.values.push_back(r->value[t]);
                    s.allocs.push_back(r->alloc_count[t]);
                    // Packs both marks into one number: first_access 1 with accessed set gives 3.
                    // accessed adds only 0 or 1, so different pairs cannot share a code.
                    s.marks.push_back(r->first_access[t] * 2 + r->accessed[t]);
                }
            }
        samples_of(fb_->kind_dist.get(), s.samples);
        for (auto& c : fb_->kind_chars) {
            if (!c)
                continue;
            for (auto& d : c->dist)
                samples_of(d.get(), s.samples);
            samples_of(c->immed_type.get(), s.samples);
            for (Op_gen* g : {c->src_op.get(), c->dest_op.get(), c->src_dest_op.get()})
                if (g) {
                    samples_of(g->op_type_dist.get(), s.samples);
                    samples_of(g->reg_bank_dist.get(), s.samples);
                    samples_of(g->reg_type_dist.get(), s.samples);
                }
            if (c->shift_op) {
                samples_of(c->shift_op->shift_type_dist.get(), s.samples);
                samples_of(c->shift_op->shift_amount_dist.get(), s.samples);
            }
        }
        return s;
    };
    // One snapshot serves all three seeds, since each pass must end in the state in which the
    // first one began.
    const Snapshot before = snap();
    for (uint32_t seed : {1u, 2u, 3u}) {
        cg_rand().srand(seed);
        Cg_uword* last = nullptr;
        for (int i = 0; i < 150; ++i) {
            Cg_uword* u = Cg_uword::gen_uword(fb_, last);
            ASSERT_NE(u, nullptr) << cap_.take();
            last = u;
        }
        // A lower bound rather than an exact count leaves room for calls that add more than one
        // uword.
        EXPECT_GE(fb_->uword_count, 150);
        // Generation must have changed something, or the equality after the destruction would
        // prove nothing.
        EXPECT_NE(snap(), before);
        destroy_uwords_after(fb_, nullptr);
        EXPECT_EQ(fb_->uword_count, 0);
        EXPECT_TRUE(snap() == before) << "seed " << seed;
        EXPECT_EQ(fb_->find_bset_result1, 0u);
    }
}

TEST_F(CgUword, OnlyUnexpectedKindGivesNone)
{
    // With the other kinds excluded and this one given weight 1, the draw can only land on a kind
    // that gen_uword does not build; it reports that and returns null.
    fb_->kind_dist->limit_to({K_LOAD_BSET_RESULT});
    fb_->kind_dist->assign_weight(K_LOAD_BSET_RESULT, 1);
    EXPECT_EQ(Cg_uword::gen_uword(fb_, nullptr), nullptr);
    EXPECT_TRUE(cap_.take().ends_with("Unexpected uword type in Cg_fbox::gen_code()\n"));
}

}  // namespace

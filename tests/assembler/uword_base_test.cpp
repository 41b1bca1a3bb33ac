// The base class's shared checks: qualifier lookup, register replacement,
// shadows and stop points, transfer directions and port pairing.
#include "uword_test_util.h"

namespace {

using uwt::Fixture;
// Adds no members to Fixture and gives these tests their own suite name. Each test feeds source
// text to parse or assemble, then inspects the resulting instructions or registers, or the
// messages reported. Instructions are reached through last, or through nth, which counts from 1.
class Uword_base : public Fixture {};

TEST_F(Uword_base, VerifyTokenFindsMarksAndRefusesExclusiveQualifiers)
{
    ASSERT_TRUE(parse("nop"));
    Uword* u = last();
    // Null alone does not mean failure: an absent qualifier gives null too, and qualifier_error is
    // what tells the two apart.
    EXPECT_EQ(u->verify_token("ctx_swap"), nullptr);
    EXPECT_FALSE(u->qualifier_error);

    ASSERT_TRUE(parse("sram[read, $x1, r1, 0, 1], sig_done"));
    Uword* s = last();
    Uword_token* found = s->verify_token("sig_done");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "sig_done");

    EXPECT_FALSE(parse("pci_dma[r1, r2, any_queue], ctx_swap, voluntary_swap"));
    EXPECT_EQ(
        first_message(),
        "\"ctx_swap\" qualifier is incompatible with \"voluntary_swap\" qualifier in pci_dma opcode.\n");
    // The refused line still leaves its instruction behind, so verify_token can be asked for the
    // pair directly. It words the conflict differently from the parse above, so the whole message
    // list is searched instead of its first entry.
    Uword* p = last();
    EXPECT_EQ(p->verify_token("ctx_swap", "voluntary_swap"), nullptr);
    EXPECT_TRUE(p->qualifier_error);
    EXPECT_TRUE(
        has_message("The following uword qualifiers are mutually exclusive:  ctx_swap voluntary_swap   \n"));
    EXPECT_EQ(p->verify_token(nullptr), nullptr);
    EXPECT_TRUE(has_message("No token name passed to Uword::verify_token as first argument\n"));
}

// A qualifier written more than once is reported once, and every copy of it
// counts as looked at.
TEST_F(Uword_base, VerifyTokenReportsARepeatedQualifierOnce)
{
    ASSERT_TRUE(parse("sram[read, $x1, r1, 0, 1], sig_done"));
    Uword* u = last();
    // Two copies join the one that was parsed, which makes three tokens of the same name.
    for (int i = 0; i < 2; ++i) {
        auto t = std::make_unique<Uword_token>();
        t->name = "sig_done";
        u->tokens.push_back(std::move(t));
    }
    // Whatever parsing counted is dropped here, so the 3 below comes from this call.
    u->consumed.clear();
    EXPECT_EQ(u->verify_token("sig_done"), nullptr);
    EXPECT_TRUE(u->qualifier_error);
    EXPECT_TRUE(has_message("Multiple \"sig_done\" qualifiers detected.\n"));
    EXPECT_EQ(u->consumed.size(), 3u);
    // Asked again, nothing is counted twice.
    u->verify_token("sig_done");
    EXPECT_EQ(u->consumed.size(), 3u);
}

TEST_F(Uword_base, ReplacingARegisterMovesItsUsesAndPairing)
{
    ASSERT_TRUE(parse("alu[r1, r2, +, r3]\n"));
    Uword* u = last();
    Register* r2 = find_register("r2");
    Register* r3 = find_register("r3");
    // A register only written so far.
    ASSERT_TRUE(parse("immed[r9, 1]\n"));
    Register* r9 = find_register("r9");
    // Taken before the replacement, so the check below measures the change and does not depend on
    // what the immed line counted.
    int r9_reads = r9->free_read_count;
    ASSERT_EQ(r2->free_read_count, 1);
    // The source r2 is replaced with 1 as the last argument, the destination r1 further down with
    // 0. The read moves with the operand: r2 drops from 1 to 0 and r9 gains one.
    u->replace_register(r2, r9, 1);
    EXPECT_EQ(u->operand_text(2), "r9");
    EXPECT_EQ(r2->free_read_count, 0);
    EXPECT_EQ(r9->free_read_count, r9_reads + 1);
    bool r2_paired = false, r9_paired = false;
    // r3 is the other source of the same alu, so its pairings must follow the change. An entry for
    // r2 may stay in the list as long as its count is 0.
    for (const auto& pairing : r3->pairings) {
        r2_paired = r2_paired || (pairing.partner == r2 && pairing.count > 0);
        r9_paired = r9_paired || pairing.partner == r9;
    }
    EXPECT_FALSE(r2_paired);
    EXPECT_TRUE(r9_paired);
    Register* r1 = find_register("r1");
    u->replace_register(r1, r9, 0);
    EXPECT_EQ(u->operand_text(1), "r9");
    EXPECT_EQ(u->dest_register(), r9);
    EXPECT_EQ(r1->write_count, 0);
}

TEST_F(Uword_base, DeferredSlotsAndDependentWordsAreNoStopPoints)
{
    ASSERT_TRUE(assemble("br_!signal[sram, l#], defer[2]\nalu[r1, r2, +, r3]\nalu[r4, r5, +, r6]\n"
                         "local_csr_rd[ctx_0_sts]\nalu[r7, 1, +, r8]\nl#: nop\n"))
        << first_message();
    // defer[2] on word 1 makes words 2 and 3 its slots, so word 3 names word 1 as owner and word
    // 4, one past the slots, has none.
    EXPECT_FALSE(nth(1)->is_stop_point());  // it has deferred slots
    EXPECT_FALSE(nth(2)->is_stop_point());
    EXPECT_FALSE(nth(3)->is_stop_point());
    EXPECT_FALSE(nth(4)->is_stop_point());  // the next word takes its value
    EXPECT_FALSE(nth(5)->is_stop_point());
    EXPECT_TRUE(nth(6)->is_stop_point());
    EXPECT_EQ(nth(3)->defer_shadow_owner(), nth(1));
    EXPECT_EQ(nth(4)->defer_shadow_owner(), nullptr);
}

TEST_F(Uword_base, AbortShadowOwnersAreFoundOneAfterTheOther)
{
    ASSERT_TRUE(parse("br_bset[r1, 1, l#]\nctx_arb[sram]\nbr[l#]\nl#: nop\n")) << first_message();
    Uword* br = nth(3);
    // Without an argument the search gives the nearest owner above; passing that owner back
    // continues upwards from it. Here word 3 yields word 2, then word 1, then null, which ends the
    // walk.
    EXPECT_EQ(br->abort_shadow_owner(), nth(2));
    EXPECT_EQ(br->abort_shadow_owner(nth(2)), nth(1));
    EXPECT_EQ(br->abort_shadow_owner(nth(1)), nullptr);
}

TEST_F(Uword_base, TwoTransferRegistersCannotShareThePorts)
{
    EXPECT_FALSE(parse("alu[r1, $x1, +, $x2]"));
    EXPECT_EQ(first_message(), "Two non-GPR operands simultaneously specified on A and B sources.\n");
    // Clears the first error, which first_message would otherwise return again for the next line.
    reset();
    EXPECT_FALSE(parse("alu[r1, r2, +, r2]"));
    EXPECT_EQ(first_message(), "Register, \"r2\", was simultaneously specified on both A and B ports.\n");
}

TEST_F(Uword_base, ADuplicateLabelIsRefusedOnItsSecondInstruction)
{
    parse("l#: nop\nl#: nop\n");
    EXPECT_EQ(first_message(), "Label, \"l#\", was instantiated more than once.\n");
    ASSERT_EQ(uwt::messages().size(), 1u);
    EXPECT_EQ(uwt::messages()[0].line, 2);
}

TEST_F(Uword_base, TheDeferCountNeedsOneNumber)
{
    struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"ctx_arb[sram], defer", "\"defer\" qualifier has no operands in ctx_arb opcode.\n"},
        {"ctx_arb[sram], defer[1, 2]", "\"defer\" qualifier has too many operands in ctx_arb opcode.\n"},
        {"ctx_arb[sram], defer[x]", "\"defer\" qualifier has a non-numeric operand in ctx_arb opcode.\n"},
        {"ctx_arb[sram], defer[-1]", "\"defer\" qualifier specifies a negative value in ctx_arb opcode.\n"},
    };
    // Each case starts from a reset so that first_message belongs to its own line, and the line is
    // streamed to name the case that failed.
    for (const auto& c : cases) {
        reset();
        EXPECT_FALSE(parse(c.line)) << c.line;
        EXPECT_EQ(first_message(), c.error) << c.line;
    }
}

}  // namespace

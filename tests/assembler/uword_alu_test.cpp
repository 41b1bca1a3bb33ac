// ALU, shift and load instructions: which source lines are accepted and
// the macro text each writes for the encoder, or the message a refused
// line draws.
#include "uword_test_util.h"

namespace {

using uwt::Fixture;
// For tests that do not fit the table because they look at several instructions, at the options or
// at the answers of the instruction objects.
class Alu_class : public Fixture {};

// A line after some set-up lines; accepted lines give the written text of
// the last instruction, refused ones their first error.
struct Case {
    // Parsed before the line and may be empty. It declares registers with a fixed bank or supplies
    // a preceding instruction: >>indirect, for example, is refused unless the word before it is an
    // alu whose left operand is a register.
    const char* setup;
    const char* line;
    bool accepted;
    // The exact text, not a part of it. In the alu, alu_shf and dbl_shf macros, _ri marks an
    // immediate on the right and _li one on the left. A final underscore says that the banks are
    // the other way round, as in alu_[a1, b1, -, a2], where the left operand is in bank B. An
    // omitted shift is written as 0, so alu with a constant becomes alu_shf_ri with one operand
    // more.
    const char* expected;
};

// GoogleTest uses this to name the failing row. It prints the source line alone, so rows that
// differ only in their set-up look the same.
std::ostream& operator<<(std::ostream& o, const Case& c)
{
    return o << c.line;
}

class Alu_lines : public Fixture, public ::testing::WithParamInterface<Case> {};

TEST_P(Alu_lines, AcceptedWithTheirMacroOrRefusedWithTheirMessage)
{
    const Case& c = GetParam();
    // A set-up that does not parse ends the test here, so its message cannot be taken for that of
    // the line under test.
    ASSERT_TRUE(parse(c.setup)) << first_message();
    // A line may be kept with an error reported (an unexpected qualifier).
    bool ok = parse(c.line) && count(MCASM_MSG_ERROR) == 0;
    // Only the first message is compared; later ones do not count. A refusal can hang on the value
    // as well as on its width: dbl_shf with -1 on the left takes >>5, because just the low five
    // bits of that operand reach the result, but not >>6, where the sixth bit is 1 in -1 and 0 in
    // 31.
    if (!c.accepted) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(first_message(), c.expected);
        return;
    }
    ASSERT_TRUE(ok) << first_message();
    EXPECT_EQ(count(MCASM_MSG_ERROR), 0) << first_message();
    // The written text can differ from the source in its numbers too. 0xFFFFFFFF is taken as a
    // 32-bit value and written as -1 with immed_neg. The lowest value accepted there is -65536,
    // whose complement, 65535, just fills 16 bits, while +65536 is refused.
    EXPECT_EQ(written(last()), c.expected);
}

// Each name says its bank and address, so a1 and b1 are different registers at the same address.
// Rows with these declarations force an operand into a given field; the undeclared r names in the
// other rows have no bank yet and get the plain form of the macro.
const char* const banks = ".areg a1 1\n.areg a2 2\n.breg b1 1\n.breg b2 2\n";

// A negative immediate is accepted when its low five bits give the same 32-bit result after the
// shift. For -2 with <<28 these bits are 30, and both 30 and -2 shifted by 28 leave 0xE0000000.
// For -1 with <<4 they are 31, which gives 0x1F0 instead of 0xFFFFFFF0, so the row expects a
// refusal. A rotation loses no bits, so -1 is refused there as well.
INSTANTIATE_TEST_SUITE_P(
    Table, Alu_lines,
    ::testing::Values(
        // alu and alu_shf: the form follows the operands.
        Case{"", "alu[r1, r2, +, r3]", true, "alu[r1, r2, +, r3]"},
        Case{"", "alu[r1, r2, +, 3]", true, "alu_shf_ri[r1, r2, +, 3, 0]"},
        Case{"", "alu_shf[r1, --, b, r2, <<3]", true, "alu_shf[r1, --, b, r2, <<3]"},
        Case{"", "alu_shf[r1, r2, b, r3]", true, "alu[r1, r2, b, r3]"},
        Case{"", "alu[r1, 4, and, r2]", true, "alu_shf_li[r1, 4, and, r2, 0]"},
        Case{banks, "alu[a1, b1, -, a2]", true, "alu_[a1, b1, -, a2]"},
        Case{banks, "alu[a1, a2, -, b1]", true, "alu[a1, a2, -, b1]"},
        Case{banks, "alu[a1, 3, +, a2]", true, "alu_shf_li_[a1, 3, +, a2, 0]"},
        Case{banks, "alu[a1, b2, +, 3]", true, "alu_shf_ri_[a1, b2, +, 3, 0]"},
        Case{banks, "alu[a1, --, b, a2]", true, "alu_[a1, --, b, a2]"},
        Case{"", "alu[r1, --, +, r2]", false,
             "Right-hand operand, \"--\", can only be used with ALU op, \"B\" in alu opcode.\n"},
        Case{"", "alu[r1, r2, +, 32]", false,
             "Immediate right-hand operand, 32, cannot fit in 5-bit field in alu opcode.\n"},
        Case{"", "alu[r1, 32, +, r2]", false,
             "Immediate left-hand operand, 32, cannot fit in 5-bit field in alu opcode.\n"},
        // A negative 5-bit immediate is its low five bits: right where the
        // shift pushes the upper bits out, refused where it would change the
        // value.
        Case{"", "alu_shf[r1, --, b, -1, <<31]", true, "alu_shf_ri[r1, --, b, 31, <<31]"},
        Case{"", "alu_shf[r1, r2, and, -2, <<28]", true, "alu_shf_ri[r1, r2, and, 30, <<28]"},
        Case{"", "alu_shf[r1, r2, and, -16, <<28]", true, "alu_shf_ri[r1, r2, and, 16, <<28]"},
        Case{
            "", "alu[r1, r2, +, -1]", false,
            "Immediate right-hand operand, -1, has no 5-bit encoding in alu opcode: its low five bits, 31, give "
            "another value.\n"},
        Case{
            "", "alu_shf[r1, r2, +, -1, <<4]", false,
            "Immediate right-hand operand, -1, has no 5-bit encoding in alu_shf opcode: its low five bits, 31, give "
            "another value.\n"},
        Case{
            "", "alu_shf[r1, r2, +, -1, >>rot1]", false,
            "Immediate right-hand operand, -1, has no 5-bit encoding in alu_shf opcode: its low five bits, 31, give "
            "another value.\n"},
        Case{
            "", "alu_shf[r1, -1, +, r2, <<31]", false,
            "Immediate left-hand operand, -1, has no 5-bit encoding in alu_shf opcode: its low five bits, 31, give "
            "another value.\n"},
        Case{"", "alu[r1, r2, +, -33]", false,
             "Immediate right-hand operand, -33, cannot fit in 5-bit field in alu opcode.\n"},
        Case{"", "alu[r1, 2, +, 3]", false, "Both left and right operands are constant values\n"},
        Case{"", "alu[r1, r2, plus, r3]", false,
             "Expecting a token specifier of one of the following types:  ALU_operation   for operand 3\n"},
        Case{
            "", "alu[@r1, r2, +, 3]", false,
            "An absolute register source or dest operand is incompatible with either a constant operand or shift "
            "specifier in alu opcode.\n"},
        Case{"", "alu[r1, r2, +, r3, <<1, 0]", false, "Too many operands supplied for alu opcode.\n"},
        Case{"", "alu_shf[r1, r2, +, r3, <<33]", false, "Invalid shift specifier: \"<<33\"\n"},
        Case{
            "", "alu_shf[r1, r2, +, r3, >>indirect]", false,
            "Previous uword must be an ALU or ALU_SHF opcode in order to specify an indirect shift on current "
            "uword.\n"},
        Case{"alu[r5, r6, +, r7]\n", "alu_shf[r1, r2, +, r3, >>indirect]", true,
             "alu_shf[r1, r2, +, r3, >>indirect]"},
        Case{
            "alu[r5, 1, +, r7]\n", "alu_shf[r1, r2, +, r3, <<indirect]", false,
            "Left operand of previous uword must be a register to specify indirect shift on current uword.\n"},
        Case{"alu[r5, r6, +, r7]\n", "alu_shf[r1, r2, +, r3, >>rotindirect]", false,
             "Indirect rotation not supported.\n"},
        // dbl_shf
        Case{"", "dbl_shf[r1, r2, r3, >>4]", true, "dbl_shf[r1, r2, r3, >>4]"},
        Case{banks, "dbl_shf[a1, b1, 7, >>4]", true, "dbl_shf_ri_[a1, b1, 7, >>4]"},
        Case{banks, "dbl_shf[b1, a1, 7, >>4]", true, "dbl_shf_ri[b1, a1, 7, >>4]"},
        Case{"", "dbl_shf[r1, r2, r3, <<4]", false, "Left shift is not supported by dbl_shf opcode.\n"},
        Case{"", "dbl_shf[r1, r2, r3, >>rot4]", false, "Rotation is not supported by dbl_shf opcode.\n"},
        Case{"", "dbl_shf[r1, r2, r3, >>0]", false,
             "Invalid shift amount specified for dbl_shf opcode; must be 0 < amt < 32.\n"},
        Case{"", "dbl_shf[r1, r2, r3, 4]", false, "Invalid shift control specifier for dbl_shf opcode.\n"},
        Case{"", "dbl_shf[r1, r2, r3]", false, "No shift specifier supplied for dbl_shf opcode.\n"},
        Case{"", "dbl_shf[r1, r2, 40, >>4]", false,
             "Immediate right-hand operand, 40, cannot fit in 5-bit field in dbl_shf opcode.\n"},
        Case{"alu[r5, r6, +, r7]\n", "dbl_shf[r1, r2, r3, >>indirect]", true,
             "dbl_shf[r1, r2, r3, >>indirect]"},
        Case{"", "dbl_shf[r1, -1, r2, >>5]", true, "dbl_shf_li[r1, 31, r2, >>5]"},
        Case{
            "", "dbl_shf[r1, -1, r2, >>6]", false,
            "Immediate left-hand operand, -1, has no 5-bit encoding in dbl_shf opcode: its low five bits, 31, give "
            "another value.\n"},
        Case{
            "", "dbl_shf[r1, r2, -1, >>4]", false,
            "Immediate right-hand operand, -1, has no 5-bit encoding in dbl_shf opcode: its low five bits, 31, give "
            "another value.\n"},
        // ld_field
        Case{"", "ld_field[r1, 0101, r2, <<8]", true, "ld_field_b[r1, 0101, r2, <<8]"},
        Case{"", "ld_field_w_clr[r1, 0011, r2], load_cc", true, "ld_field_w_clr_b[r1, 0011, r2, 0], load_cc"},
        Case{banks, "ld_field[b1, 1000, a1]", true, "ld_field_a[b1, 1000, a1, 0]"},
        Case{"", "ld_field[r1, 0000, r2]", false,
             "Invalid byte enable load specifier for ld_field opcode.\n"},
        Case{"", "ld_field[r1, 012, r2]", false, "Invalid byte enable load specifier for ld_field opcode.\n"},
        Case{
            "", "ld_field[r1, 0101, 3, <<8]", false,
            "Immediate data cannot be loaded by ld_field opcode; the right-hand operand must be a register.\n"},
        Case{"", "ld_field[r1, 0101, r2, <<8, 1]", false,
             "Too many operands supplied for ld_field opcode.\n"},
        // immed
        Case{"", "immed[r1, 0x1234]", true, "immed[r1, 0x1234]"},
        Case{"", "immed[r1, -1]", true, "immed_neg[r1, -1]"},
        Case{"", "immed[r1, 5, <<16]", true, "immed[r1, 5, <<16]"},
        Case{"", "immed_b2[r1, 255]", true, "immed_b2[r1, 255]"},
        Case{"", "immed_w1[r1, 0xFFFF]", true, "immed_w1[r1, 0xffff]"},
        Case{"", "immed_b2[r1, 256]", false,
             "Immediate byte operand, 256, cannot fit in 8-bit field in immed_b2 opcode.\n"},
        Case{"", "immed_b0[r1, -1]", false,
             "Immediate byte operand, -1, cannot be negative in immed_b0 opcode.\n"},
        Case{"", "immed_w0[r1, -2]", false,
             "Immediate word operand, -2, cannot be negative in immed_w0 opcode.\n"},
        Case{"", "immed_w0[r1, 0x10000]", false,
             "Immediate word operand, 0x10000, cannot fit in 16-bit field in immed_w0 opcode.\n"},
        Case{"", "immed[r1, 0x10000]", false,
             "Immediate operand, 0x10000, cannot fit in 16-bit field in immed opcode.\n"},
        Case{"", "immed[r1, -65536]", true, "immed_neg[r1, -65536]"},
        Case{"", "immed[r1, 0xFFFFFFFF]", true, "immed_neg[r1, -1]"},
        Case{"", "immed[r1, 0xFFFF8000]", true, "immed_neg[r1, -32768]"},
        // Numbers wider than 32 bits fit no field.
        Case{"", "immed[r1, 0x100000000]", false,
             "Immediate operand, 0x100000000, cannot fit in 16-bit field in immed opcode.\n"},
        Case{"", "immed[r1, -2147483649]", false,
             "Immediate operand, -2147483649, cannot fit in 16-bit field in immed opcode.\n"},
        Case{"", "immed_w0[r1, 0x1FFFFFFFF]", false,
             "Immediate word operand, 0x1ffffffff, cannot fit in 16-bit field in immed_w0 opcode.\n"},
        Case{"", "alu[r1, r2, +, 4294967297]", false,
             "Immediate right-hand operand, 4294967297, cannot fit in 5-bit field in alu opcode.\n"},
        Case{"", "alu_shf[r1, 0x100000001, +, r2]", false,
             "Immediate left-hand operand, 0x100000001, cannot fit in 5-bit field in alu_shf opcode.\n"},
        Case{"", "immed[r1, 5, <<4]", false, "Invalid shift amt for immed opcode.\n"},
        Case{"", "immed[r1, -2, <<8]", true, "immed_neg[r1, -2, <<8]"},
        Case{"", "immed[r1, -2, <<16]", true, "immed_neg[r1, -2, <<16]"},
        Case{"", "immed_b1[r1, 2, <<8]", false, "Too many operands supplied for immed_b1 opcode.\n"},
        Case{"", "immed[r1, r2]", false,
             "A recognized numeric specifier was not supplied for immediate data to immed opcode.\n"},
        Case{"", "immed_x[r1, 2]", false, "Unrecognized opcode, \"immed_x\".\n"},
        Case{"", "immed[r1]", false, "Insufficient or invalid operands supplied for immed opcode.\n"},
        // find_bset, load_bset_result, nop
        Case{"", "find_bset[r1], clr_results", true, "find_bset_a[r1, 0], clr_results"},
        Case{banks, "find_bset[a1, >>16]", true, "find_bset_b[a1, >>16]"},
        Case{banks, "find_bset_with_mask[a1, b1]", true, "find_bset_with_mask_a[a1, b1, 0]"},
        Case{banks, "find_bset_with_mask[7, b1]", true, "find_bset_with_mask_ai[7, b1, 0]"},
        Case{"", "find_bset[r1, <<8, 1]", false, "Too many operands supplied for find_bset opcode.\n"},
        Case{
            "", "find_bset_with_mask[-1, r1]", false,
            "Immediate left-hand operand, -1, has no 5-bit encoding in find_bset_with_mask opcode: its low five "
            "bits, 31, give another value.\n"},
        Case{"", "load_bset_result1[r1]", true, "load_bset_result1_a[r1]"},
        Case{banks, "load_bset_result2[a2], clr_results", true, "load_bset_result2_b[a2], clr_results"},
        Case{"", "load_bset_result1[r1, r2]", false,
             "Too many operands supplied for load_bset_result1 opcode.\n"},
        Case{"", "nop", true, "nop"},
        Case{"", "nop[r1]", false, "No operands are expected for nop opcode.\n"}));

TEST_F(Alu_class, AnUnknownQualifierIsReportedWithTheOpcode)
{
    // The parse succeeds although an error is reported, since the instruction is kept. This is why
    // the table test looks at the error count besides the result of parse().
    ASSERT_TRUE(parse("alu[r1, r2, +, r3], foo"));
    EXPECT_EQ(first_message(), "Unexpected token, \"foo\", associated with opcode:  \"alu\".\n");
}

TEST_F(Alu_class, TwoConstantsAreAcceptedFromCpuOne)
{
    // Set before parsing, because the check is made while the line is read. The table has a line
    // of the same shape with two constants that is refused under the fixture's default options.
    options_.cpu = 1;
    EXPECT_TRUE(parse("alu[r1, 2, +, 3]")) << first_message();
}

TEST_F(Alu_class, TheFormDecidesTheKindCountedInTheStatistics)
{
    // The kind follows the form written and not the opcode in the source: alu_shf without a shift
    // counts as an alu, and the two alu lines with a constant count as alu_shf. That gives one
    // UK_ALU and two UK_ALU_SHF.
    ASSERT_TRUE(parse("alu_shf[r1, r2, +, r3]\nalu[r1, r2, +, 3]\nalu[r1, r2, +, 3]\nimmed[r1, 1]\n"));
    EXPECT_EQ(uword_kind_count[UK_ALU], 1);
    EXPECT_EQ(uword_kind_count[UK_ALU_SHF], 2);
    EXPECT_EQ(uword_kind_count[UK_IMMED], 1);
    // nth() counts from 1. The object itself carries the changed kind, so code that switches on
    // kind sees the same answer as the statistics.
    EXPECT_EQ(nth(1)->kind, UK_ALU);
    EXPECT_EQ(nth(2)->kind, UK_ALU_SHF);
}

TEST_F(Alu_class, AnswersOfTheAluClasses)
{
    // The checks below address these lines by position, so nth(1) is the move and nth(8) the
    // find_bset. A new line belongs at the end, or every number after it has to change.
    ASSERT_TRUE(parse("alu[r1, --, b, r2]\n"
                      "ld_field_w_clr[r3, 0001, r4]\n"
                      "ld_field[r3, 0001, r4], load_cc\n"
                      "immed_b1[r5, 3]\n"
                      "immed[r6, 3]\n"
                      "alu[r7, r8, +carry, r9]\n"
                      "load_bset_result1[r1]\n"
                      "find_bset[r2]\n"));
    Register* dest = nullptr;
    Register* source = nullptr;
    // A move is an alu with operation b and no left operand; the destination is its first operand
    // and the source its last.
    ASSERT_TRUE(nth(1)->register_move(&dest, &source));
    EXPECT_EQ(dest->name, "r1");
    EXPECT_EQ(source->name, "r2");
    EXPECT_TRUE(nth(1)->sets_condition_codes());
    EXPECT_TRUE(nth(2)->is_ld_field_w_clr());
    EXPECT_TRUE(nth(2)->is_partial_load());
    // ld_field leaves the condition codes alone unless load_cc is given, as it is on the third
    // line. An alu sets them without any qualifier.
    EXPECT_FALSE(nth(2)->sets_condition_codes());
    EXPECT_TRUE(nth(3)->sets_condition_codes());
    EXPECT_FALSE(nth(3)->is_ld_field_w_clr());
    // immed_b1 writes one byte and the rest of the register keeps its value, so the old contents
    // still matter. A plain immed replaces the whole register and is no partial load.
    EXPECT_TRUE(nth(4)->is_partial_load());
    EXPECT_FALSE(nth(5)->is_partial_load());
    // +carry takes in the carry left by an earlier instruction, so the result depends on more than
    // the two operands; a plain b does not.
    EXPECT_TRUE(nth(6)->uses_carry());
    EXPECT_FALSE(nth(1)->uses_carry());
    EXPECT_EQ(nth(7)->protected_distance(), 3);
    EXPECT_TRUE(nth(8)->uses_local_unit());
    // The move of a register by "b" is only a move with both registers.
    ASSERT_TRUE(parse("alu[r1, r2, +, r3]\n"));
    // The new line is appended to the eight above, hence last(). Its operation is +, so it is
    // refused as a move even though both operands are registers.
    EXPECT_FALSE(last()->register_move(&dest, &source));
}

TEST_F(Alu_class, AnIndirectShiftTiesTheWordToItsPredecessor)
{
    // The shift amount of the second line comes from the left operand of the first, so nothing may
    // come between them. The third line depends on neither.
    ASSERT_TRUE(parse("alu[r5, r6, +, r7]\nalu_shf[r1, r2, +, r3, >>indirect]\nalu[r4, r2, +, r3]\n"));
    // Other flags may be set as well, so the result is masked before it is compared. The tie is
    // visible from both ends: the second word depends on the one before it, and the first knows
    // that the next depends on it.
    EXPECT_EQ(nth(2)->adjacency_flags(true) & ADJ_DEPENDS_ON_PREVIOUS, ADJ_DEPENDS_ON_PREVIOUS);
    EXPECT_EQ(nth(1)->adjacency_flags(false) & ADJ_NEXT_DEPENDS, ADJ_NEXT_DEPENDS);
    EXPECT_EQ(nth(3)->adjacency_flags(false), 0);
    // No stop is allowed after the first word, as that would part it from the shift that needs it;
    // the third word has no follower tied to it.
    EXPECT_FALSE(nth(1)->is_stop_point());
    EXPECT_TRUE(nth(3)->is_stop_point());
}

TEST_F(Alu_class, WritingTwiceWritesTheSameText)
{
    // This line is written with another opcode and an added shift of 0. If writing changed the
    // stored tokens, the second text would differ from the first.
    ASSERT_TRUE(parse(".areg a1 1\n.breg b1 1\nalu[a1, 3, +, a1]\n"));
    std::string once = written(last());
    EXPECT_EQ(written(last()), once);
}

}  // namespace

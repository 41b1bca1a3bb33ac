// Directive lines: the action of each class and its refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler/driver.h"
#include "assembler/frontend/directives.h"
#include "assembler/frontend/frontend.h"
#include "assembler/frontend/scopes.h"
#include "assembler/frontend/uword.h"

namespace {

// Filled by collect() and emptied in SetUp() only. A test that calls parse() twice therefore holds
// the messages of both runs and has to look at errors.back() for the latest one.
std::vector<std::string> errors;
std::vector<std::string> warnings;

// Keeps the text and drops file and line. A message that is neither an error nor a warning matches
// neither test and is not recorded.
void collect(const char*, int, MCASM_MSG_SEVERITY severity, const char* text)
{
    if (severity == MCASM_MSG_ERROR)
        errors.push_back(text);
    if (severity == MCASM_MSG_WARNING)
        warnings.push_back(text);
}

// Runs the front end inside the test process on a source string. The tests then read what it
// leaves in globals: the word list, registers, labels, scopes and segments. SetUp() puts the
// callback, options and grammar in place before parse(), and TearDown() takes the callback,
// options and per-file objects away again.
class Directives : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = mcasm_register_msg_callback(collect);
        errors.clear();
        warnings.clear();
        // The global points into this fixture, so a test may change options_ before it calls
        // parse(), and TearDown() has to clear the pointer before the fixture is destroyed.
        mcasm_options = &options_;
        // The grammar is global and TearDown() leaves it alone, so it is built only when no
        // earlier test has done so.
        if (!uword_grammar)
            init_uword_grammar();
    }
    void TearDown() override
    {
        free_file_objects();
        mcasm_options = nullptr;
        mcasm_register_msg_callback(previous_);
    }

    // Starts a new file each time, so registers placed by an earlier parse() do not collide with
    // the next source. The result is 1 for accepted source and 0 for refused source.
    int parse(const char* text)
    {
        begin_file(&options_);
        return parse_source_text(text);
    }

    // Resolves a bare token that has nothing but its name set, using the synonyms and imports left
    // by the last parse(). A name that has neither comes back as it was given.
    std::string resolve(const char* name)
    {
        Uword_token t;
        t.name = name;
        return t.resolve_name();
    }

    Mcasm_options options_;
    Mcasm_msg_callback previous_ = nullptr;
};

// One row of the table: a source that must be refused and the complete text of the last error,
// closing newline included.
struct Refusal {
    const char* source;
    const char* error;
};

class Directive_refusals : public Directives, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Directive_refusals, StopTheFrontEndWithTheError)
{
    EXPECT_EQ(parse(GetParam().source), 0);
    // Must be an ASSERT: back() on an empty vector is undefined.
    ASSERT_FALSE(errors.empty());
    // Only the last error is compared, so a row may produce others before it.
    EXPECT_EQ(errors.back(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Directive_refusals,
    ::testing::Values(
        Refusal{".alias a b\n.alias a c\n", "Operand synonym, \"a\", previously defined.\n"},
        Refusal{".operand_synonym 5 b\n",
                "Expecting a token specifier of one of the following types:  register   for operand 1\n"},
        Refusal{".operand_synonym a\n",
                "Insufficient or invalid operands supplied for .operand_synonym opcode.\n"},
        Refusal{".xfer_order $a $b $c\n.xfer_order_rd $b\n",
                "Register $b may only appear in one .xfer_order directive.\n"},
        Refusal{
            ".xfer_order $a $$b\n",
            "Registers, $a and $$b, do not address a common xfer reg space thus, cannot be sequentially allocated.\n"},
        Refusal{
            ".xfer_order $a @$b\n",
            "Registers, $a and @$b, are of different fundamental address types and cannot be sequentially "
            "allocated.\n"},
        Refusal{".subroutine\n.subroutine\n", ".subroutine directives can not nest.\n"},
        Refusal{".subroutine\n.local x\n.subroutine\n", ".subroutine directives can not nest.\n"},
        Refusal{".subroutine\n.endlocal\n", ".endlocal encountered within .subroutine block.\n"},
        Refusal{".endlocal\n", ".endlocal is not within .local directive.\n"},
        Refusal{".endsub\n", ".endsub is not within .subroutine directive.\n"},
        Refusal{".local x\n.endsub\n", ".endsub encountered within .local block.\n"},
        Refusal{".subroutine x\n", "No operands are expected for .subroutine opcode.\n"},
        Refusal{".local @x\n",
                "Expecting a token specifier of one of the following types:  context-relative register   for "
                "operand 1\n"},
        Refusal{".export_func twoway 0124 entry# 2 1\n", "CTX parameter contains invalid character '4'.\n"},
        Refusal{".export_func both 0 entry# 2 1\n", "Function type must be \"oneway\" or \"twoway\": both\n"},
        Refusal{".export_func oneway 0 entry# 4 1\n", "InArgLen parameter must be between 0..3: 4\n"},
        Refusal{".export_func oneway 0 entry# 0 7\n", "OutArgLen parameter must be between 0..3: 7\n"},
        Refusal{".export_func oneway 0 entry 0 0\n",
                "Expecting a token specifier of one of the following types:  label   for operand 3\n"},
        Refusal{".export_func oneway 0 e# 0 0\n.export_func oneway 1 e# 0 0\n",
                "Label e# used in more than one .export_func directives.\n"},
        Refusal{".func_table t#\n.export_func oneway 1 t# 0 0\n",
                "Label t# already used in func_table directive.\n"},
        Refusal{".func_table t#, u#\n.func_table u#\n", "Label u# already used in .func_table directive.\n"},
        Refusal{".export_func oneway 1 t# 0 0\n.func_table t#\n",
                "Label t# already used in export_func directive.\n"},
        Refusal{".operand_synonym a r1\n.import_var b, a, c\n", "import var, \"a\" previously defined.\n"},
        Refusal{".next_segment\n",
                "Segment number 1 exceeds the number of segments. The valid range is 0 through 0.\n"},
        Refusal{".segment 1 2\n", "The \".segment\" directive takes one operand.\n"},
        Refusal{".next_segment 1\n", "The \".next_segment\" directive takes no operands.\n"},
        Refusal{".areg r1 3\n.breg r1 4\n", "Register, r1, was defined both as an A and B reg.\n"},
        Refusal{".areg r1 3\n.areg r2 3\n", "Register, r2, cannot be allocated to address, 3, because it was "
                                            "previously defined.\n"},
        Refusal{".areg r1 16\n", "The address, 16, of register, r1, must be less than 16\n"},
        Refusal{".areg r1 -1\n", "Register, r1, cannot be assigned a negative address: -1\n"},
        Refusal{".areg $x 1\n", "Register, $x, is not a GPR and must be manually allocated to the A bank.\n"},
        Refusal{".$reg $$x 1\n",
                "Register, $$x, is not an SRAM reg and cannot be manually allocated as such.\n"},
        Refusal{".end_macro_ref x\n", "No operands are expected for .end_macro_ref opcode.\n"},
        Refusal{".line x \"a.uc\"\n",
                "Expecting a token specifier of one of the following types:  constant   for operand 1\n"},
        // An imported name is a number (0) to the register check.
        Refusal{".import_var foo\n.import_var foo\n", "import var, \"foo\" previously defined.\n"},
        Refusal{".import_var foo, bar, foo\n", "import var, \"foo\" previously defined.\n"},
        // Numbers wider than 32 bits are not taken as their low bits.
        Refusal{".areg a 4294967296\n",
                "Numeric operand, 4294967296, does not fit in 32 bits in .areg opcode.\n"},
        Refusal{".$reg $x 0x100000003\n",
                "Numeric operand, 0x100000003, does not fit in 32 bits in .$reg opcode.\n"},
        Refusal{".segment 4294967296\n",
                "Numeric operand, 4294967296, does not fit in 32 bits in .segment opcode.\n"},
        Refusal{".export_func oneway 0 e# 4294967297 0\n",
                "Numeric operand, 4294967297, does not fit in 32 bits in .export_func opcode.\n"},
        Refusal{".line 4294967296 \"a.uc\"\n",
                "Numeric operand, 4294967296, does not fit in 32 bits in .line opcode.\n"},
        Refusal{".operand_synonym big 0x100000000\n",
                "Numeric operand, 0x100000000, does not fit in 32 bits in .operand_synonym opcode.\n"}));

// The lookup goes from c to a and from a to b, and stops there because b has no synonym.
TEST_F(Directives, AliasChainsEndAtTheFirstNameThatIsNoSynonym)
{
    EXPECT_EQ(parse(".alias a b\n.operand_synonym c a\n"), 1);
    EXPECT_EQ(resolve("c"), "b");
    EXPECT_EQ(resolve("a"), "b");
    // The intermediate file only knows .operand_synonym.
    EXPECT_EQ(uword_list.head->next->opcode->name, ".operand_synonym");
}

// Each register is linked to the one named after it, in both directions: $a has $b above it, and
// $c has $b below it.
TEST_F(Directives, XferOrderChainsRegistersUpwards)
{
    EXPECT_EQ(parse(".xfer_order_wr $a $b $c\n"), 1);
    Register* a = find_register("$a");
    Register* b = find_register("$b");
    Register* c = find_register("$c");
    // Stops the test if a register was not recorded, since the lines below dereference all three.
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->above, b);
    EXPECT_EQ(b->above, c);
    EXPECT_EQ(c->below, b);
    EXPECT_EQ(a->xfer_order_kind, 2);
}

TEST_F(Directives, ManualPlacementSetsBankCountAndAddress)
{
    // The limit of 16 that refuses ".areg r1 16" does not hold for @r2, which is accepted at 40.
    EXPECT_EQ(parse(".areg r1 3\n.breg @r2 40\n.$$reg $$x 7\n"), 1);
    EXPECT_EQ(find_register("r1")->a_bank_count, 1);
    EXPECT_EQ(find_register("r1")->address, 3);
    EXPECT_EQ(find_register("@r2")->b_bank_count, 1);
    EXPECT_EQ(find_register("@r2")->address, 40);
    EXPECT_EQ(find_register("$$x")->address, 7);
    // The flags are kept per register type. Placing $$x sets REG_SDRAM, and since no register with
    // a single $ is placed, REG_SRAM must stay false.
    EXPECT_TRUE(manual_type[REG_GPR]);
    EXPECT_TRUE(manual_type[REG_SDRAM]);
    EXPECT_FALSE(manual_type[REG_SRAM]);
}

// The same source is refused in the table above. Only the option makes the difference, and it has
// to be set before parse() hands options_ to begin_file().
TEST_F(Directives, RelaxedCheckLetsTwoRegistersShareAnAddress)
{
    options_.relaxed_gpr_check = true;
    EXPECT_EQ(parse(".areg r1 3\n.areg r2 3\n"), 1);
    EXPECT_EQ(find_register("r2")->address, 3);
}

TEST_F(Directives, ExportAndTableRecordTheirLabels)
{
    // t1# and t2# are used here but defined nowhere, and the front end still accepts the source.
    EXPECT_EQ(parse(".export_func twoway 0123 entry# 2 1\n.func_table t1#, t2#\nentry#: nop\n"), 1);
    Uword_label* entry = find_label("entry#");
    ASSERT_NE(entry, nullptr);
    // Each digit of 0123 sets the bit of that number: 1 + 2 + 4 + 8 = 15, or 0xF.
    EXPECT_EQ(entry->export_mask, 0xF);
    EXPECT_EQ(entry->export_in, 2);
    EXPECT_EQ(entry->export_out, 1);
    EXPECT_EQ(entry->export_text, "twoway");
    EXPECT_NE(entry->defining, nullptr);
    // A label named in .func_table gets -1 in place of a mask of contexts.
    EXPECT_EQ(find_label("t2#")->export_mask, -1);
}

TEST_F(Directives, ImportsResolveToZero)
{
    EXPECT_EQ(parse(".import_var base\n"), 1);
    EXPECT_EQ(resolve("base"), "0");
    // The shift suffix is accepted and removed, and 0 shifted is still 0.
    EXPECT_EQ(resolve("base>>4"), "0");
    EXPECT_EQ(resolve("__chip_id"), "__chip_id") << "the implicit import belongs to the file's front end";
}

TEST_F(Directives, InvalidImportShiftLeavesTheNameUnresolved)
{
    EXPECT_EQ(parse(".import_var base\n"), 1);
    // The error comes from resolve(), not from parse(), which has already returned 1. The name
    // keeps its suffix.
    EXPECT_EQ(resolve("base>>32"), "base>>32");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "Invalid import shift specifier: 32\n");
}

TEST_F(Directives, SubroutineAndLocalOpenAndCloseScopes)
{
    // The .local block is left open on purpose: current_scope still points to it after the parse.
    EXPECT_EQ(parse(".subroutine\nnop\n.endsub\n.local x\nnop\n"), 1);
    ASSERT_TRUE(current_scope->is_local());
    EXPECT_EQ(current_scope->parent, root_scope);
    // A closed scope stays in its parent's list, so the subroutine is child 0 and the open local
    // scope child 1.
    ASSERT_EQ(root_scope->children.size(), 2u);
    EXPECT_TRUE(root_scope->children[0]->is_subroutine());
    EXPECT_NE(root_scope->children[0]->end, nullptr);
    EXPECT_EQ(uword_list.tail->scope, current_scope);
}

TEST_F(Directives, LocalHidingWarnsButGoesOn)
{
    // The outer .local x hides the global x and gives one warning. The nested one hides both the
    // outer local and the global and gives two, which makes three.
    EXPECT_EQ(parse(".areg x 1\n.local x\n.local x\n"), 1);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], "Local register \"x\" hides previous global definition.\n");
    EXPECT_EQ(warnings[1], "Local register \"x\" hides previous .local definition.\n");
    EXPECT_EQ(warnings[2], "Local register \"x\" hides previous global definition.\n");
}

TEST_F(Directives, LineMovesTheSourcePositionAndWritesNothing)
{
    // The line after .line counts as 20, so the second nop is at 20, the blank line at 21 and the
    // third nop at 22.
    EXPECT_EQ(parse("nop\n.line 20 \"a.uc\"\nnop\n\nnop\n"), 1);
    Uword* second = next_instruction(first_instruction());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->position().line, 20);
    EXPECT_STREQ(second->position().file, "a.uc");
    EXPECT_EQ(next_instruction(second)->position().line, 22);
    // The .line word is second in the list. A file position of 0 after emit() shows that it wrote
    // nothing.
    FILE* f = std::tmpfile();
    uword_list.head->next->emit(f, true);
    EXPECT_EQ(std::ftell(f), 0L);
    std::fclose(f);
}

TEST_F(Directives, SegmentsWithTheSpecialDefinition)
{
    options_.special_definition = true;
    // Without the special definition the same directive is refused, because the valid range is
    // then 0 through 0.
    EXPECT_EQ(parse("nop\n.next_segment\nnop\n"), 1);
    EXPECT_EQ(segments_in_use, 2);
    EXPECT_EQ(last_instruction()->segment, 1);
    // The first line moves to segment 1. The second names the segment that is already current,
    // which is no advance.
    EXPECT_EQ(parse(".segment 1\n.segment 1\n"), 0);
    EXPECT_EQ(errors.back(),
              "Currently, the \".segment\" directive only supports advancing to the next segment.\n");
}

TEST_F(Directives, MacroReferencesAddNotesToMessages)
{
    EXPECT_EQ(parse(".line 5 \"m.uc\"\n.macro_ref my_macro a b\n.areg r1 1\n.areg r2 1\n"), 0);
    // Guards the index below: size() is unsigned, and size() - 2 would wrap around with fewer than
    // two errors.
    ASSERT_GE(errors.size(), 2u);
    EXPECT_EQ(errors[errors.size() - 2],
              "Register, r2, cannot be allocated to address, 1, because it was previously "
              "defined.\n");
    EXPECT_EQ(errors.back(), "The previous error occurred while expanding macro.\n");
    // The reference is closed before the failing line, so no note follows the error. The extra
    // .end_macro_ref is accepted.
    EXPECT_EQ(parse(".macro_ref m\n.end_macro_ref\n.end_macro_ref\n.areg r1 1\n.areg r2 1\n"), 0);
    EXPECT_EQ(errors.back(),
              "Register, r2, cannot be allocated to address, 1, because it was previously defined.\n");
}

TEST_F(Directives, PlainDirectivesAreKeptForTheBackEnd)
{
    EXPECT_EQ(parse(".if (a > 1)\n.page seg p1\n.endif\n"), 1);
    ASSERT_EQ(uword_list.count, 3);
    // The whole condition is kept as one operand, spaces and parentheses included.
    EXPECT_EQ(uword_list.head->opcode->sub(1)->name, "(a > 1)");
    // Three words are in the list, but directives do not count as instructions.
    EXPECT_EQ(uword_instruction_count, 0);
    FILE* f = std::tmpfile();
    for (Uword* u = uword_list.head; u; u = u->next)
        u->emit(f, false);
    std::rewind(f);
    char buf[128] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    // The words must come out exactly as they were read, line by line.
    EXPECT_EQ(std::string(buf, n), ".if (a > 1)\n.page seg p1\n.endif\n");
}

TEST_F(Directives, FlatOperandsWrittenWithoutCommasStayApart)
{
    // The source has a comma and no space. The output must put a space between the operands, or
    // they would run together as "ab".
    EXPECT_EQ(parse(".operand_synonym a,b\n"), 1);
    FILE* f = std::tmpfile();
    uword_list.head->emit(f, false);
    std::rewind(f);
    char buf[64] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buf, n), ".operand_synonym a b\n");
}

}  // namespace

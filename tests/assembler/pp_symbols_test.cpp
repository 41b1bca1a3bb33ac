#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler/preprocessor/pp_symbols.h"
#include "pp_test_util.h"

namespace {

using pp_test::Capture;
using pp_test::preprocess_text;
using pp_test::Scratch_dir;

TEST(SymbolHash, SwapsOuterBytesAndClearsTopBit)
{
    // "ab": 'a' = 97, then 98 + 4 * 97 = 486 = 0x000001E6; the outer bytes
    // swap to 0xE6000100, bit 31 goes: 0x66000100.
    EXPECT_EQ(ucp_SymbolTable::hash("ab"), 0x66000100u);
    EXPECT_EQ(ucp_SymbolTable::hash(""), 0u);
    // Bytes above 127 count as negative.
    EXPECT_EQ(ucp_SymbolTable::hash("\xff"), (0xFFFFFFFFu & 0x00FFFF00u) | 0xFFu | 0x7F000000u);
}

TEST(SymbolTable, GrowsAtThresholdAndReusesDeletedSlots)
{
    ucp_tables_create();
    ucp_SymbolTable* g = ucp_global_table();
    EXPECT_EQ(g->slot_count(), 128u);
    for (int i = 0; i < 42; ++i)
        new ucp_Symbol("s" + std::to_string(i), "v", 1, UCP_GLOBAL);
    EXPECT_EQ(g->slot_count(), 128u);
    EXPECT_EQ(g->used(), 42u);
    new ucp_Symbol("s42", "v", 1, UCP_GLOBAL);
    EXPECT_EQ(g->slot_count(), 256u);
    EXPECT_EQ(g->threshold(), 85u);
    EXPECT_EQ(g->used(), 43u);
    for (int i = 0; i < 43; ++i)
        ASSERT_NE(ucp_lookup("S" + std::to_string(i), UCP_GLOBAL), nullptr) << i;

    delete ucp_lookup("s7", UCP_GLOBAL);
    EXPECT_EQ(ucp_lookup("s7", UCP_GLOBAL), nullptr);
    EXPECT_NE(ucp_lookup("s8", UCP_GLOBAL), nullptr);  // probing goes past the deleted slot
    EXPECT_EQ(g->used(), 43u);                         // deletion does not lower the count
    new ucp_Symbol("s7", "w", 1, UCP_GLOBAL);
    EXPECT_EQ(ucp_lookup("s7", UCP_GLOBAL)->value(), "w");
    ucp_tables_destroy();
}

TEST(SymbolTable, ScopeIsSearchedFirstAndOnlyTheInnermost)
{
    ucp_tables_create();
    new ucp_Symbol("p", "global", 6, UCP_GLOBAL);
    ucp_push_scope();
    new ucp_Symbol("p", "outer", 5, UCP_SCOPE);
    ucp_push_scope();
    new ucp_Symbol("q", "inner", 5, UCP_SCOPE);
    EXPECT_EQ(ucp_lookup("P", UCP_SCOPE | UCP_GLOBAL)->value(), "global");
    EXPECT_EQ(ucp_lookup("q", UCP_SCOPE | UCP_GLOBAL)->value(), "inner");
    EXPECT_EQ(ucp_lookup("q", UCP_GLOBAL), nullptr);
    ucp_pop_scope();
    EXPECT_EQ(ucp_lookup("p", UCP_SCOPE | UCP_GLOBAL)->value(), "outer");
    ucp_pop_scope();
    EXPECT_EQ(ucp_scope_depth(), 0);
    ucp_tables_destroy();
}

TEST(SymbolTable, NamesAreFoundWhateverTheirLengthAndFirstLetter)
{
    // The tables turn names away by length and first letter before they
    // hash them: every entered name must still be found, in either case,
    // and names that only share those bits must not be.
    ucp_tables_create();
    const std::string long63(63, 'k'), long64(64, 'k'), long100(100, 'k');
    const std::vector<std::string> entered = {"x", "Step", "$abc", "@r", "_under", long63, long100};
    for (const std::string& name : entered)
        new ucp_Symbol(name, "v", 1, UCP_GLOBAL);
    ucp_push_scope();
    new ucp_Symbol("param", "p", 1, UCP_SCOPE);
    struct Case {
        std::string name;
        bool found;
    };
    const Case cases[] = {
        {"x", true},     {"X", true},      {"STEP", true},    {"step", true},  {"$ABC", true},
        {"@R", true},    {"_UNDER", true}, {long63, true},    {long100, true}, {"PARAM", true},
        {"dabc", false}, {"y", false},     {"stepx", false},  {"ste", false},  {long64, false},
        {"Dabc", false}, {"", false},      {"params", false}, {"@s", false},   {"xx", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ucp_lookup(c.name, UCP_SCOPE | UCP_GLOBAL) != nullptr, c.found) << c.name;
    // The scope's own name is not in the global table.
    EXPECT_EQ(ucp_lookup("param", UCP_GLOBAL), nullptr);
    ucp_pop_scope();
    EXPECT_EQ(ucp_lookup("param", UCP_SCOPE | UCP_GLOBAL), nullptr);
    // A name entered after others of its length is found at once.
    new ucp_Symbol("y", "w", 1, UCP_GLOBAL);
    EXPECT_EQ(ucp_lookup("Y", UCP_GLOBAL)->value(), "w");
    ucp_tables_destroy();
}

TEST(DefineOption, Forms)
{
    Capture cap;
    ucp_tables_create();
    EXPECT_EQ(define_from_option("ONE"), 0);
    EXPECT_EQ(ucp_lookup("one", UCP_GLOBAL)->value(), "1");
    EXPECT_EQ(define_from_option("two=2=x"), 0);
    EXPECT_EQ(ucp_lookup("two", UCP_GLOBAL)->value(), "2=x");
    EXPECT_EQ(define_from_option("two=3"), 1);
    EXPECT_EQ(ucp_lookup("two", UCP_GLOBAL)->value(), "3");
    EXPECT_EQ(define_from_option("=3"), 2);
    ucp_tables_destroy();
    EXPECT_EQ(cap.text(), "-(0) 1: Symbol is redefined: \"two=3\".\\n\n"
                          "-(0) 2: Expecting Identifier: \"=3\".\\n\n");
}

TEST(Substitution, RescansAndDefined)
{
    Scratch_dir dir("subst");
    Capture cap;
    auto r = preprocess_text("#define A B\n"
                             "#define B 7\n"
                             "x A y\n"
                             "#define Up 1\n"
                             "#ifdef UP\n"
                             "is set\n"
                             "#endif\n"
                             "#if defined(up) && defined ( B ) && !defined(none)\n"
                             "yes\n"
                             "#endif\n"
                             "#if defined(up)&&defined(B)\n"
                             "joined\n"
                             "#endif\n"
                             "defined up\n"
                             "#define E\n"
                             "#ifdef E\n"
                             "empty [E]\n"
                             "#endif\n");
    EXPECT_EQ(r.severity, 0) << cap.text();
    EXPECT_EQ(
        r.text,
        ".line 1 \"main.uc\"\n\n\nx 7 y\n\n\nis set\n\n\nyes\n\n\njoined\n\ndefined 1\n\n\nempty []\n\n");
}

TEST(Substitution, StopsAfterFiftyRescans)
{
    Scratch_dir dir("rescan");
    Capture cap;
    auto r = preprocess_text("#define P Q\n#define Q P\nP\n");
    EXPECT_EQ(r.severity, 2);
    EXPECT_EQ(cap.text(), "main.uc(3) 2: Token expansion stopped after 50 iterations.\\n\n");
    EXPECT_EQ(r.text, ".line 1 \"main.uc\"\n\n\nQ\n");
}

TEST(Substitution, SelfDoublingDefinitionIsCutShort)
{
    Scratch_dir dir("double");
    Capture cap;
    auto r = preprocess_text("#define A A A\nA\n");
    EXPECT_EQ(r.severity, 2);
    ASSERT_EQ(cap.list().size(), 1u);
    EXPECT_EQ(cap.list()[0].text.rfind("Token expansion stopped after ", 0), 0u);
    EXPECT_LT(r.text.size(), 1u << 20);
}

// A line that one substitution takes past the length bound is reported
// though nothing on it is left to replace.
TEST(Substitution, ALinePastTheBoundIsReportedWithNothingLeftToReplace)
{
    Scratch_dir dir("bound");
    Capture cap;
    const std::string big((1u << 18) + 10, 'x');
    auto r = preprocess_text("#define BIG " + big + "\nBIG\n y BIG z\n");
    EXPECT_EQ(r.severity, 2);
    EXPECT_EQ(cap.text(), "main.uc(2) 2: Token expansion stopped after 1 iterations.\\n\n"
                          "main.uc(3) 2: Token expansion stopped after 1 iterations.\\n\n");
    EXPECT_EQ(pp_test::count_of(r.text, big), 2);
}

// However many times a definition names itself, the line is cut at its
// limit during the pass that outgrows it, not after that pass has
// multiplied it once more.
TEST(Substitution, SelfMultiplyingDefinitionsAreCutShortWithinAPass)
{
    Scratch_dir dir("multiply");
    for (int copies : {3, 16, 200}) {
        SCOPED_TRACE(copies);
        Capture cap;
        std::string body;
        for (int i = 0; i < copies; ++i)
            body += " X";
        auto r = preprocess_text("#define X" + body + "\nX\n");
        EXPECT_EQ(r.severity, 2);
        ASSERT_EQ(cap.list().size(), 1u);
        EXPECT_EQ(cap.list()[0].text.rfind("Token expansion stopped after ", 0), 0u);
        EXPECT_LT(r.text.size(), (1u << 18) + 4 * static_cast<size_t>(copies) + 64);
    }
}

TEST(Substitution, ScopeParameterOnlyInFirstPass)
{
    Scratch_dir dir("scope");
    Capture cap;
    // G names the parameter x; rescans see only the global table, so x is
    // not replaced by the argument.
    auto r = preprocess_text("#define G x\n#macro m[x]\nG x\n#endm\nm[arg]\n");
    EXPECT_EQ(r.severity, 0) << cap.text();
    EXPECT_NE(r.text.find("\nx arg\n"), std::string::npos) << r.text;
}

}  // namespace

// The colouring files: the two shipped files read, the spans they give a
// line of each language, and files that are refused with their line.
#include "gui/shell/editor/coloring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The path comes from the source folder fixed at build time, so the tests read the shipped files
// themselves, whatever the working folder is.
const std::string kData = std::string(KIT_SOURCE_DIR) + "/gui/shell/editor/data/";

// The line's spans as "text=Style" pieces.
std::vector<std::string> Spans(const CColoringRules& rules, const std::string& line, int& state)
{
    std::vector<std::string> out;
    // A span's style is an index into Styles(). Text without a style yields no span, so it is
    // simply absent from the result; the caller's state is passed on and updated by ColorLine.
    for (const CColorSpan& s : rules.ColorLine(line, state))
        out.push_back(line.substr(static_cast<size_t>(s.start), static_cast<size_t>(s.length)) + "=" +
                      rules.Styles()[static_cast<size_t>(s.style)].name);
    return out;
}

// One state variable runs through all these lines, as it would through a file: 0 outside a block
// comment, 1 inside. Each expected result therefore depends on the lines before it.
TEST(Coloring, MicrocodeFile)
{
    CColoringRules rules;
    std::string error;
    ASSERT_TRUE(rules.Load(kData + "UcSyntaxColoring.ini", error)) << error;
    EXPECT_EQ(rules.GetName(), "QNVcode");
    int state = 0;
    EXPECT_EQ(Spans(rules, "    ALU[sum, sum, +, k]   ; add", state),
              (std::vector<std::string>{"ALU=Instruction", "; add=Comment"}));
    EXPECT_EQ(Spans(rules, ".areg sum 0", state), (std::vector<std::string>{".areg=Directive", "0=Number"}));
    // The register names and the blanks between words get no span; only the listed words and the
    // numbers do.
    EXPECT_EQ(Spans(rules, "sram[read, $x, a, 0x10, 1], ctx_swap", state),
              (std::vector<std::string>{"sram=Instruction", "read=Token", "0x10=Number", "1=Number",
                                        "ctx_swap=Token"}));
    // The directive's span runs up to the comment, taking in the quoted name and the blank before
    // the slashes.
    EXPECT_EQ(Spans(rules, "#include \"x.h\" // why", state),
              (std::vector<std::string>{"#include \"x.h\" =Preprocessor", "// why=Comment"}));
    // A '#' further along the line starts no directive, and the label gets no span either where it
    // is defined or where it is used.
    EXPECT_EQ(Spans(rules, "loop#: br!=0[loop#]", state),
              (std::vector<std::string>{"br=Instruction", "0=Number"}));
    EXPECT_EQ(state, 0);
    // A block comment over lines keeps its state.
    EXPECT_EQ(Spans(rules, "nop /* begins", state),
              (std::vector<std::string>{"nop=Instruction", "/* begins=Comment"}));
    EXPECT_EQ(state, 1);
    EXPECT_EQ(Spans(rules, "still inside", state), (std::vector<std::string>{"still inside=Comment"}));
    // The comment's span ends with its end mark, and the rest of the same line is coloured by the
    // usual rules again.
    EXPECT_EQ(Spans(rules, "ends */ rtn", state),
              (std::vector<std::string>{"ends */=Comment", "rtn=Instruction"}));
    EXPECT_EQ(state, 0);
}

TEST(Coloring, CFile)
{
    CColoringRules rules;
    std::string error;
    ASSERT_TRUE(rules.Load(kData + "CSyntaxColoring.ini", error)) << error;
    EXPECT_EQ(rules.GetName(), "QNVSourceC");
    int state = 0;
    // The escaped quote inside the string does not end it, so the span reaches the last quote. A
    // character constant gets the same style as a string.
    EXPECT_EQ(Spans(rules, "static int x = 'a'; /* c */ char* s = \"q\\\"t\";", state),
              (std::vector<std::string>{"static=Keyword", "int=Type", "'a'=String", "/* c */=Comment",
                                        "char=Type", "\"q\\\"t\"=String"}));
    EXPECT_EQ(Spans(rules, "Return x1;", state), std::vector<std::string>{});  // case counts in C
}

TEST(Coloring, DamagedFilesAreRefusedWithTheirLine)
{
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"[Language]\nName = X\n[Nonsense]\n", "Syntax coloring file 'f', line 3: unknown section."},
        {"Name = X\n", "Syntax coloring file 'f', line 1: a line comes before the first section."},
        {"[Language]\nName = X\n[Styles]\nKeyword = blue\n",
         "Syntax coloring file 'f', line 4: a style is a colour #RRGGBB."},
        {"[Language]\nName = X\n[Words Keyword]\nif\n",
         "Syntax coloring file 'f', line 3: a word list names a style that [Styles] does not define."},
        {"[Language]\r\nName = X\r\n[Comments]\r\nBlock = /*\r\n",
         "Syntax coloring file 'f', line 4: a block comment is its start and its end."},
        {"[Styles]\nA = #000000\n", "Syntax coloring file 'f', line 0: [Language] gives no Name."},
        {"[Language\n", "Syntax coloring file 'f', line 1: a section line ends with ']'."},
        {"[Language]\nName = X\n[Styles]\nA = #000000 heavy\n",
         "Syntax coloring file 'f', line 4: a style's colour is followed only by bold or italic."},
    };
    for (const Case& c : cases) {
        CColoringRules rules;
        std::string error;
        EXPECT_FALSE(rules.Read(c.text, "f", error)) << c.text;
        EXPECT_EQ(error, c.message);
        // Nothing of a refused file is kept, not even a style read correctly before the fault, as
        // in the case without a Name. Lines can still be given to such rules and come back without
        // spans.
        EXPECT_TRUE(rules.Styles().empty());
        int state = 0;
        EXPECT_TRUE(rules.ColorLine("anything at all", state).empty());
    }
    CColoringRules rules;
    std::string error;
    // A file that cannot be opened has no line to point at, so its message has a different form
    // and tells what follows from it.
    EXPECT_FALSE(rules.Load("/nonexistent/x.ini", error));
    EXPECT_EQ(
        error,
        "Syntax coloring file '/nonexistent/x.ini' cannot be read; its files are shown without colors.");
}

}  // namespace

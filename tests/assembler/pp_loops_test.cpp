// Loop caps and loop failures; the ordinary shapes are in the golden trees.
#include <gtest/gtest.h>

#include <string>

#include "pp_test_util.h"

namespace {

using pp_test::Capture;
using pp_test::count_of;
using pp_test::preprocess_text;
using pp_test::Scratch_dir;

TEST(Loops, RepeatIsCappedAt2000)
{
    Scratch_dir dir("repeat_cap");
    Capture cap;
    auto r = preprocess_text("#repeat 2001\nbody\n#endloop\nafter\n");
    EXPECT_EQ(r.severity, 1);
    EXPECT_EQ(count_of(r.text, "body\n"), 2000);
    EXPECT_EQ(cap.text(), "main.uc(3) 1: Repeat Count greater than 2000, truncating loop.\\n\n");
    EXPECT_NE(r.text.find(".line 4 \"main.uc\"\nafter\n"), std::string::npos);
}

TEST(Loops, WhileIsCappedAt2000AndRereadsItsCondition)
{
    Scratch_dir dir("while_cap");
    Capture cap;
    auto r = preprocess_text(
        "#while 1\nforever\n#endloop\n#define_eval I 0\n#while I < 2000\n#define_eval I I + 1\n#endloop\nI\n");
    EXPECT_EQ(r.severity, 1);
    EXPECT_EQ(count_of(r.text, "forever\n"), 2000);
    // 2000 runs are allowed when the condition ends them itself.
    EXPECT_EQ(cap.text(), "main.uc(3) 1: While loop truncated at 2000 iterations.\\n\n");
    EXPECT_NE(r.text.find("\n2000\n"), std::string::npos);
}

// Each loop stops at 2000 runs, but nested loops multiply: the lines all
// loops generate together are bounded, so these end at once.
TEST(Loops, NestedLoopsStopAtTheBoundOfGeneratedLines)
{
    // Thirty nested loops of two runs would make 2 to the power of 30, over a thousand million
    // copies of the body, although each loop stays far below its own cap.
    std::string deep;
    for (int i = 0; i < 30; ++i)
        deep += "#repeat 2\n";
    deep += "nop\n";
    for (int i = 0; i < 30; ++i)
        deep += "#endloop\n";
    // The other two sources have no text in the inner loop, yet 2000 times 2000 runs must still
    // reach the bound. Loops without output therefore cannot escape it.
    const std::string sources[] = {
        deep,
        "#while 1\n#while 1\n#endloop\n#endloop\nafter\n",
        "#repeat 2000\n#repeat 2000\n#endloop\n#endloop\n",
    };
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        Scratch_dir dir("nested_bound");
        Capture cap;
        auto r = preprocess_text(source);
        EXPECT_EQ(r.severity, 4);
        // Reported once, however many enclosing loops are stopped by it.
        EXPECT_EQ(
            count_of(cap.text(), "Loop expansion stopped: the loops generated more than 200000 lines.\\n"), 1)
            << cap.text();
        // The margin of 100 leaves room for lines the loops did not generate.
        EXPECT_LE(count_of(r.text, "\n"), 200000 + 100);
    }
}

TEST(Loops, Failures)
{
    struct Case {
        const char* source;
        int severity;
        const char* messages;
    };
    const Case cases[] = {
        {"#while 1 +\nx\n#endloop\n", 2,
         "main.uc(1) 2: Invalid constant expression: Invalid expression\\n\n"},
        {"#endloop\n", 4,
         "main.uc(1) 2: #endloop found with no matching loop directive\\n\n"
         "-(0) 0: Fatal Error: Terminating Processing of this file\\n\n"},
        {"#repeat 2\nx\n", 4,
         "main.uc(3) 2: Missing #endloop, started at line: 1\\n\n"
         "-(0) 0: Fatal Error: Terminating Processing of this file\\n\n"},
        {"#if 1\n#repeat 1\n#endif\n#endloop\n", 4,
         "main.uc(3) 2: #endif found with no matching #if\\n\n"
         "-(0) 0: Fatal Error: Terminating Processing of this file\\n\n"
         "-(0) 0: Fatal Error: Terminating Processing of this file\\n\n"},
        {"#for\n#endloop\n", 4,
         "main.uc(1) 2: Incomplete list specification\n"
         "-(0) 0: Fatal Error: Terminating Processing of this file\\n\n"
         "main.uc(1) 2: Expecting identifier: \"\\n\".\\n\n"},
        {"#for v (a)\n#endloop\n", 4,
         "main.uc(1) 2: Expecting \"[\": \"(\".\\n\n"
         "-(0) 0: Fatal Error: Terminating Processing of this file\\n\n"},
        {"#for v [a, b ; open\n#endloop\n", 4,
         "main.uc(1) 2: Incomplete list specification\n"
         "-(0) 0: Fatal Error: Terminating Processing of this file\\n\n"},
        {"#repeat 3\n#error 3 \"stop\"\n#endloop\nnot_here\n", 4,
         "main.uc(2) 2: stop\\n\n"
         "-(0) 0: Fatal Error: Terminating Processing of this file\\n\n"
         "-(0) 0: Fatal Error: Terminating Processing of this file\\n\n"},
    };
    for (const Case& c : cases) {
        Scratch_dir dir("loop_fail");
        // Made anew for each case, so the messages compared belong to that source alone.
        Capture cap;
        auto r = preprocess_text(c.source);
        EXPECT_EQ(r.severity, c.severity) << c.source;
        EXPECT_EQ(cap.text(), c.messages) << c.source;
    }
}

TEST(Loops, ForItemsAreSubstitutedAtEachIteration)
{
    Scratch_dir dir("for_items");
    Capture cap;
    // There are four items, as the comma within [x, y] does not split. Items keep their leading
    // blanks, and the line end inside the list turns into one, so z has three. They are stored
    // unexpanded: the first A gives "one", but the last gives "two", because the body has
    // redefined A by then.
    auto r = preprocess_text("#define A one\n#for v [A, [x, y],\n  z, A]\n[v]\n#define A two\n#endloop\n");
    EXPECT_EQ(r.severity, 1) << cap.text();
    EXPECT_EQ(count_of(cap.text(), "main.uc(5) 1: Symbol is redefined: \"A\".\\n\n"), 4);
    EXPECT_NE(r.text.find("[one]\n"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("[ [x, y]]\n"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("[   z]\n"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("[ two]\n"), std::string::npos) << r.text;
}

}  // namespace

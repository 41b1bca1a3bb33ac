// The output pane's append rule: CR LF line ends, the line each write starts
// at, and a text limit that grows so that nothing is cut off.
#include "gui/shell/core/output_text.h"

#include <gtest/gtest.h>

namespace {

TEST(OutputText, LineEndsAndStartLines)
{
    struct Case {
        const char* in;
        const char* appended;
    } cases[] = {
        {"one\ntwo", "one\r\ntwo\r\n"},   {"done\r\n", "done\r\n"},
        {"\nafter", "\r\nafter\r\n"},     {"", "\r\n"},
        {"a\r\n\nb\n", "a\r\n\r\nb\r\n"},
    };
    for (const Case& c : cases) {
        COutputText out;
        EXPECT_EQ(out.Write(c.in), 0);
        EXPECT_EQ(out.GetText(), c.appended) << c.in;
        EXPECT_EQ(out.GetCharactersWritten(), std::string(c.appended).size());
    }
    COutputText out;
    EXPECT_EQ(out.Write("first\nsecond"), 0);
    EXPECT_EQ(out.Write("third"), 2);
    EXPECT_EQ(out.GetLine(1), "second");
    EXPECT_EQ(out.GetLine(2), "third");
    EXPECT_EQ(out.GetLine(9), "");
    out.Clear();
    EXPECT_EQ(out.Write("again"), 0);
    EXPECT_EQ(out.GetCharactersWritten(), 7u);
}

TEST(OutputText, LimitGrowsPastALongWrite)
{
    COutputText out;
    std::string big(COutputText::kInitialLimit + 500, 'x');
    out.Write("head");
    out.Write(big);
    EXPECT_EQ(out.GetLimit(), 6 + big.size() + 2 + 1000);
    EXPECT_EQ(out.GetLine(1), big);
}

}  // namespace

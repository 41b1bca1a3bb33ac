/*
 * Checks the text, severity and bookkeeping of the assembler's messages. Each test sets up a
 * Capture before sending anything, then compares what it recorded with the globals the calls also
 * change. Because the error count, warning list and macro context outlive a test, they are set or
 * cleared around the checks that depend on them.
 */
#include <gtest/gtest.h>

#include <string>

#include "assembler/common/messages.h"
#include "pp_test_util.h"

namespace {

using pp_test::Capture;

TEST(AssemblerMessages, SeveritiesPositionsAndMacroNotes)
{
    Capture cap;
    mcasm_error_count = 0;
    warning_list.clear();
    // Notes run from the back of this list to the front, so inner.uc(3) precedes outer.uc(7); only
    // the two _at calls draw them.
    mcasm_macro_context = {{7, "outer.uc"}, {3, "inner.uc"}};
    mcasm_error("plain error %d\n", 1);
    mcasm_warning("plain warning\n");
    mcasm_error_at({12, "f.uc"}, "at %s\n", "twelve");
    mcasm_warning_at({0, "f.uc"}, "no line\n");
    mcasm_print("printed %s\n", "text");
    mcasm_macro_context.clear();
    EXPECT_EQ(cap.text(), "-(0) 2: plain error 1\\n\n"
                          "-(0) 1: plain warning\\n\n"
                          "f.uc(12) 2: at twelve\\n\n"
                          "inner.uc(3) 2: The previous error occurred while expanding macro.\\n\n"
                          "outer.uc(7) 2: The previous error occurred while expanding macro.\\n\n"
                          "-(0) 1: no line\\n\n"
                          "inner.uc(3) 1: The previous warning occurred while expanding macro.\\n\n"
                          "outer.uc(7) 1: The previous warning occurred while expanding macro.\\n\n"
                          "-(0) 0: printed text\\n\n");
    EXPECT_EQ(mcasm_error_count, 1);  // only errors with a position count
    EXPECT_EQ(warning_list, "; WARNING:  plain warning\n; WARNING:  no line\n");
    EXPECT_STREQ(position_text({12, "f.uc"}), "f.uc(12)");
    EXPECT_STREQ(position_text({0, "f.uc"}), "");
    EXPECT_STREQ(percent_text(1, 4), "25.00");
    // A zero total gives dashes instead of a division.
    EXPECT_STREQ(percent_text(1, 0), "--");
}

TEST(AssemblerMessages, WarningListIsBoundedWithOneNotice)
{
    Capture cap;
    warning_list.clear();
    std::string w(100, 'w');
    w += "\n";
    for (int i = 0; i < 100; ++i)
        mcasm_warning("%s", w.c_str());
    EXPECT_LT(warning_list.size(), 5000u);
    EXPECT_GE(warning_list.size(), 4944u - 56u);
    EXPECT_GE(pp_test::count_of(warning_list, "Too many warnings: Warning list truncated.\n"), 1);
    // An entry takes 113 characters with its prefix and newline, so 43 take 4859; a 44th would
    // reach 4972, leaving no room below 5000 for the notice.
    EXPECT_EQ(pp_test::count_of(warning_list, std::string(100, 'w')), 43);
    // Once the list is full even short warnings are dropped.
    size_t full = warning_list.size();
    mcasm_warning("x\n");
    EXPECT_EQ(warning_list.size(), full);
    warning_list.clear();
}

TEST(AssemblerMessages, LongTextsReachTheCallbackWhole)
{
    Capture cap;
    std::string long_text(5000, 'z');
    mcasm_error("%s\n", long_text.c_str());
    ASSERT_EQ(cap.list().size(), 1u);
    // 5000 letters plus the newline.
    EXPECT_EQ(cap.list()[0].text.size(), 5001u);
}

}  // namespace

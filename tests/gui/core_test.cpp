// The shell's core: the one error reporter and its title, fatal-error
// texts with the system's explanation, the Build pane's text and tags, text
// lines of any length, and atomic writes.
#include "gui/shell/build/build_output.h"
#include "gui/shell/core/error.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/textfile.h"

#include "gui_test_support.h"

#include <cerrno>

namespace {

// Checks the core services by what they leave behind: reports caught by the fixture, the Build
// pane's text and tags, and files in a scratch directory. Core adds nothing to HostFixture but a
// name for the group. The pane test needs neither reports nor files and so runs without the
// fixture.
class Core : public HostFixture {};

TEST_F(Core, ReportsCarryTheProductTitle)
{
    ErrorReporter().ReportStringId(IDS_DONE);
    ErrorReporter().ReportFormatted(IDS_ERROR_READING_FILE, "/p/x.fdp");
    ASSERT_EQ(errors.reports.size(), 2u);
    EXPECT_EQ(errors.title, "QNV7700 Forgedesk - Error");
    EXPECT_EQ(errors.reports[1], "Error reading file '/p/x.fdp'.");
}

TEST_F(Core, FatalErrorsFollowedBySystemText)
{
    EXPECT_EQ(CFatalError(IDS_ERROR_OPENING_FILE, "/a/b", SystemError{ENOENT}).GetMessage(),
              "Error opening file '/a/b'. : No such file or directory");
    // With no name given the %s stays in the text as it is, and error number 0 adds nothing after
    // the separator.
    EXPECT_EQ(CFatalError(IDS_ERROR_CLOSING_FILE, SystemError{0}).GetMessage(),
              "Error closing file '%s'. : ");
    EXPECT_EQ(CFatalError(IDS_CANT_FIND_INCLUDE, "x.h", "a.uc").GetMessage(),
              "Can't find file 'x.h' (included in a.uc).");
    CFatalError copy = CFatalError("plain");
    EXPECT_EQ(copy.GetMessage(), "plain");
}

TEST(BuildOutput, LinesAndTags)
{
    CBuildOutput out;
    EXPECT_EQ(out.Write("Assembling for a.list..."), 0);
    // Tool text is dropped while verbose is off, so it takes up no line and does not shift the
    // numbers that follow.
    out.WriteToolText("quiet\n");
    out.WriteTag({"/p/a.uc", 42, "error : undefined symbol\n"});
    EXPECT_EQ(out.Write("\nBuild results: (1) errors, (0) warnings"), 2);
    out.verbose = true;
    out.WriteToolText("loud\n");
    EXPECT_EQ(
        out.GetText(),
        "Assembling for a.list...\n/p/a.uc(42): error : undefined symbol\n\nBuild results: (1) errors, (0) "
        "warnings\nloud\n");
    ASSERT_EQ(out.GetTags().size(), 1u);
    EXPECT_EQ(out.GetTags()[0].line, 1);
    out.Clear();
    EXPECT_EQ(out.Write("x"), 0);
    EXPECT_TRUE(out.GetTags().empty());
}

TEST_F(Core, LinesOfAnyLengthAndBothLineEnds)
{
    // The length is above 65535, so neither a small fixed buffer nor a 16-bit count could hold the
    // line.
    std::string long_line(70000, 'x');
    WriteFile(dir + "t.txt", "a\r\n" + long_line + "\nlast");
    CLineReader in;
    ASSERT_TRUE(in.Open(dir + "t.txt"));
    std::string line;
    ASSERT_EQ(in.Read(line), CLineReader::kLine);
    EXPECT_EQ(line, "a");
    ASSERT_EQ(in.Read(line), CLineReader::kLine);
    EXPECT_EQ(line.size(), 70000u);
    // A last line without a newline still counts as a line; the end is reported only by the read
    // after it.
    ASSERT_EQ(in.Read(line), CLineReader::kLine);
    EXPECT_EQ(line, "last");
    EXPECT_EQ(in.Read(line), CLineReader::kEnd);
}

TEST_F(Core, AtomicWriterReplacesOrLeavesTheFile)
{
    const std::string path = dir + "f.txt";
    WriteFile(path, "old\n");
    // The mode is set here so that the check after Commit can show that the replacement keeps the
    // old file's permissions.
    chmod(path.c_str(), 0640);
    {
        CAtomicWriter out;
        ASSERT_TRUE(out.Open(path));
        ASSERT_TRUE(out.WriteLine("half"));
    }  // dropped without commit
    EXPECT_EQ(ReadFile(path), "old\n");
    CAtomicWriter out;
    ASSERT_TRUE(out.Open(path));
    ASSERT_TRUE(out.WriteLine("new"));
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(ReadFile(path), "new\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Only f.txt may be left: neither the dropped writer nor the committed one leaves a second
    // file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()),
              1);
    CAtomicWriter nowhere;
    EXPECT_FALSE(nowhere.Open(dir + "missing/f.txt"));
}

}  // namespace

// The editors' rules: what a file opens as, the modified mark, the save
// name of a new document, how far a view scrolls to its caret, the word
// under the pointer and the manuals' folder.
#include "gui/shell/editor/editor_rules.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(DocumentTypes, ExtensionsChooseTheDocument)
{
    // The compiler flag matters only for .h files: it switches their kind between microcode and C
    // while the id stays 235. Extensions are compared exactly and with case, so ENGINE.UC opens as
    // text. A dot in a folder's name does not count, as /p.uc/readme shows, and whatever is not
    // recognised falls back to text, 209.
    struct Case {
        const char* path;
        bool compiler;
        DocKind kind;
        int id;
    } cases[] = {
        {"/p/engine0.uc", false, DocKind::kMicrocode, 208}, {"/p/x.c", false, DocKind::kCSource, 236},
        {"/p/x.h", false, DocKind::kMicrocode, 235},        {"/p/x.h", true, DocKind::kCSource, 235},
        {"/p/notes.txt", false, DocKind::kText, 209},       {"/p/start.ind", true, DocKind::kText, 213},
        {"/p/ENGINE.UC", false, DocKind::kText, 209},       {"/p/Makefile", false, DocKind::kText, 209},
        {"/p.uc/readme", false, DocKind::kText, 209},       {"/p/a.list", false, DocKind::kText, 209},
    };
    for (const Case& c : cases) {
        CDocType t = DocTypeForPath(c.path, c.compiler);
        EXPECT_EQ(t.kind, c.kind) << c.path;
        EXPECT_EQ(t.id, c.id) << c.path;
    }
    // In the order they are registered, which orders the Open filter too.
    std::vector<CDocType> types = DocumentTypes(false);
    std::vector<int> ids;
    for (const CDocType& t : types)
        ids.push_back(t.id);
    EXPECT_EQ(ids, (std::vector<int>{209, 208, 236, 235, 213}));
    EXPECT_EQ(types[1].doc_name, "Source");
    EXPECT_EQ(types[1].new_name, "Source File");
    EXPECT_EQ(types[4].new_name, "Script file");
    EXPECT_EQ(types[4].type_id, "QNVIND");
    EXPECT_EQ(types[4].type_name, "QNV7700 Script File");
    // Each type adds its label and its pattern, both followed by a bar. The entry for all files
    // belongs to no type; it is put at the end, and a second bar closes the list.
    EXPECT_EQ(OpenFilter(types),
              "Text Files (*.txt)|*.txt|Source Files (*.uc)|*.uc|C Source Files (*.c)|*.c|"
              "Source Header Files (*.h)|*.h|Script Files (*.ind)|*.ind|All Files (*.*)|*.*||");
}

// Only the last extension decides, so a.uc.bak is no microcode source.
TEST(DocumentTypes, SourceKindsByExactExtension)
{
    EXPECT_TRUE(IsMicrocodeSourcePath("/p/a.uc"));
    EXPECT_FALSE(IsMicrocodeSourcePath("/p/a.UC"));
    EXPECT_FALSE(IsMicrocodeSourcePath("/p/a.uc.bak"));
    EXPECT_TRUE(IsScriptFilePath("/p/a.ind"));
    EXPECT_TRUE(IsCSourceFilePath("/p/a.c"));
    EXPECT_FALSE(IsCSourceFilePath("/p/a.cpp"));
}

TEST(DocumentTitle, ModifiedMarkOnce)
{
    std::string t = TitleMark("/p/a.uc", true);
    EXPECT_EQ(t, "/p/a.uc *");
    // Marking a title that already has its mark leaves it alone, so the call can be repeated on
    // each change without stars piling up. Taking the mark off a title that has none is equally
    // harmless.
    EXPECT_EQ(TitleMark(t, true), "/p/a.uc *");
    EXPECT_EQ(TitleMark(t, false), "/p/a.uc");
    EXPECT_EQ(TitleMark("/p/a.uc", false), "/p/a.uc");
}

// The name is cut at the first blank or special character and the extension is added to what is
// left: "x%y;z" stops at the percent sign, not at the semicolon, and with an empty extension stays
// "x".
TEST(DocumentTitle, SaveNameOfANewTextDocument)
{
    EXPECT_EQ(SaveFileName("my notes", ".txt"), "my.txt");
    EXPECT_EQ(SaveFileName("Text1", ".txt"), "Text1.txt");
    EXPECT_EQ(SaveFileName("a#b", ".ind"), "a.ind");
    EXPECT_EQ(SaveFileName("x%y;z", ""), "x");
    EXPECT_EQ(SaveFileName("dir\\name", ".txt"), "dir.txt");
}

TEST(ScrollIntoView, AmountsOfLinesAndColumns)
{
    // A text area of 20 whole lines of 10 pixels and characters 7 wide.
    const int lh = 10, cw = 7, left = 0, top = 0, right = 700, bottom = 200;
    // Outside the area, the scroll is the whole lines or columns to the edge plus a margin: half
    // the visible lines (20 / 2 = 10) or a fixed 8 columns. So 5 widths past the right edge give 5
    // + 8 = 13. Negative amounts go up or left. The bottom edge itself already counts as outside:
    // its distance is 0 and the result is 10.
    struct Case {
        int x, y, lines, columns;
    } cases[] = {
        {10, 50, 0, 0},                // inside: no scroll
        {10, bottom + 2 * lh, 12, 0},  // two line heights below: 2 + 20 / 2
        {10, -3 * lh, -13, 0},         // three above: 3 + 10, upwards
        {left - 3 * cw, 50, 0, -11},   // three character widths to the left: 3 + 8
        {right + 5 * cw, 50, 0, 13},
        {right + 1, bottom, 10, 8},  // just outside both ways
    };
    for (const Case& c : cases) {
        CScrollAmounts a = ScrollAmounts(c.x, c.y, lh, cw, left, top, right, bottom);
        EXPECT_EQ(a.lines, c.lines) << c.x << "," << c.y;
        EXPECT_EQ(a.columns, c.columns) << c.x << "," << c.y;
    }
}

TEST(WordUnderPoint, ExtendsFromThePointedColumn)
{
    // Columns count from 0, so column 7 of "abc_x abc" lies in the second word. '$' and '@' belong
    // to a word, while a '#' right after it makes it a label, which is not reported. A blank under
    // the column or a column at the line's end finds nothing.
    struct Case {
        const char* line;
        int column;
        bool found;
        const char* word;
    } cases[] = {
        {"abc_x abc", 7, true, "abc"},  // the second word, not the first that contains it
        {"abc_x abc", 1, true, "abc_x"},
        {"    alu[sum, sum, +, k]", 5, true, "alu"},
        {"loop#:", 2, false, ""},  // a label
        {"br!=0[loop#]", 7, false, ""},
        {"a $x@y b", 3, true, "$x@y"},
        {"a b", 1, false, ""},
        {"ab", 2, false, ""},
        {"", 0, false, ""},
    };
    for (const Case& c : cases) {
        // The old text shows that a failed search also empties the result, so that a caller can't
        // go on with the word found before.
        std::string word = "stale";
        EXPECT_EQ(WordAt(c.line, c.column, word), c.found) << c.line << " @" << c.column;
        EXPECT_EQ(word, c.word) << c.line << " @" << c.column;
    }
}

// The last folder of the path is replaced by the documentation folder, and the trailing slash is
// kept. The root has no folder above it, so the call fails and clears the earlier result.
TEST(Manuals, DocumentationFolderBesideTheProgramFolder)
{
    std::string folder;
    EXPECT_TRUE(DocumentationFolder("/kit/bin/", folder));
    EXPECT_EQ(folder, "/kit/documentation/");
    EXPECT_TRUE(DocumentationFolder("/bin/", folder));
    EXPECT_EQ(folder, "/documentation/");
    EXPECT_FALSE(DocumentationFolder("/", folder));
    EXPECT_EQ(folder, "");
}

TEST(Manuals, BuiltWhereTheManualsViewLooks)
{
#ifndef KIT_MANUALS
    // Without KIT_MANUALS the test reports itself as skipped, so a build without the manuals does
    // not fail.
    GTEST_SKIP() << "the manuals are typeset only where Qt is installed";
#else
    std::string folder;
    ASSERT_TRUE(DocumentationFolder(std::string(KIT_BINARY_DIR) + "/gui/shell/frame/", folder));
    for (const char* name : {"QNV7700 Prog Ref Manual.pdf", "QNV7700 Dev Tool UG.pdf"}) {
        std::ifstream in(folder + name, std::ios::binary);
        ASSERT_TRUE(in) << folder + name;
        // One byte more than is read, all zero at first, so the four signature bytes form a
        // terminated string.
        char head[5] = {};
        in.read(head, 4);
        EXPECT_EQ(std::string(head), "%PDF") << name;
    }
#endif
}

}  // namespace

/*
 * Exercises helpers that open files through a search path, save and load strings, count
 * semaphores, edit text and join commands spanning lines. The file tests build a scratch tree and
 * recognise an opened file by its content and by the full name handed back. Helpers report trouble
 * on stdout, so calls that should complain run inside output_of and their text is compared. Most
 * other tests walk tables of separate cases, but the brace scan table passes its state from row to
 * row.
 */
#include "kernel/kutil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kernel/sim/schedule.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Googletest allows one stdout capture at a time, so the action must not start another.
// Expectations made inside the action still count for the running test.
std::string output_of(const std::function<void()>& action)
{
    CaptureStdout();
    action();
    return GetCapturedStdout();
}

// A scratch folder with files holding their own relative names, and a
// search path over some of its sub-folders.
class OpenFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/kutil_test_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        root_ = templ;
    }
    void TearDown() override
    {
        // The list nodes point at the strings in folders_, so the nodes are dropped before the
        // strings are freed.
        path_.clear();
        for (char* f : folders_)
            std::free(f);
        fs::remove_all(root_);
    }
    void make(const std::string& rel)
    {
        fs::path p = fs::path(root_) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << rel;
    }
    void search(const std::string& rel)
    {
        // folders_ owns the copied string and path_ borrows its pointer. Growth of the vector
        // moves pointers, not characters, so earlier nodes stay valid.
        folders_.push_back(strdup((root_ + "/" + rel).c_str()));
        path_.push_back(folders_.back());
    }
    // The content of an opened file: which file it was.
    static std::string content(FILE* f)
    {
        if (!f)
            return "<none>";
        char buf[512] = {};
        size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        return std::string(buf, n);
    }
    std::string at(const std::string& rel) const { return root_ + "/" + rel; }

    std::string root_;
    std::vector<char*> folders_;
    Node_list<char> path_;
};

TEST_F(OpenFile, NameWithFolderIsNotSearched)
{
    make("one/a/b.uc");
    search("one");
    EXPECT_EQ(content(open_file_in(&path_, "a/b.uc", "r")), "<none>");
    // A Windows-made name: '\' is a folder separator.
    std::string full;
    EXPECT_EQ(content(open_file_in(&path_, (root_ + "\\one\\a\\b.uc").c_str(), "r", &full)), "one/a/b.uc");
    EXPECT_EQ(full, at("one/a/b.uc"));
}

TEST_F(OpenFile, BareNameTriesEachFolderWithAndWithoutExtension)
{
    // f1 has no match, f2 has x with the extension and f3 has it bare. Getting f2/x.list shows
    // that both forms are tried in one folder before the search moves on.
    make("f1/other");
    make("f2/x.list");
    make("f3/x");
    search("f1");
    search("f2");
    search("f3");
    for (const char* ext : {"list", ".list"}) {
        std::string full = "stale";
        EXPECT_EQ(content(open_file_in(&path_, "x", "r", &full, ext, 0, 0)), "f2/x.list") << ext;
        EXPECT_EQ(full, at("f2/x.list"));
    }
    // Leading blanks of a searched name are skipped.
    EXPECT_EQ(content(open_file_in(&path_, "  x", "rt")), "f3/x");
    // A name that has an extension is not extended.
    make("f1/y.uc.list");
    EXPECT_EQ(content(open_file_in(&path_, "y.uc", "r", nullptr, "list")), "<none>");
}

TEST_F(OpenFile, ReplaceFlagSwapsTheExtension)
{
    // Replacement affects what follows the last dot of the file name itself: prog.x.uc becomes
    // prog.x.list, while the dot in dir.v2 is left alone.
    struct Case {
        const char* name;
        const char* made;
    } cases[] = {
        {"prog.uc", "prog.list"},
        {"prog", "prog.list"},
        {"dir.v2/prog", "dir.v2/prog.list"},
        {"dir.v2\\prog.x.uc", "dir.v2/prog.x.list"},
    };
    fs::create_directories(at("dir.v2"));
    for (const Case& c : cases) {
        std::string full;
        FILE* f = open_file((root_ + "/" + c.name).c_str(), "w", &full, ".list", 1, 1);
        ASSERT_NE(f, nullptr) << c.name;
        std::fclose(f);
        EXPECT_EQ(full, at(c.made)) << c.name;
        EXPECT_TRUE(fs::exists(at(c.made))) << c.name;
    }
    std::string out =
        output_of([&] { EXPECT_EQ(open_file(at("a.uc").c_str(), "w", nullptr, nullptr, 1, 1), nullptr); });
    EXPECT_THAT(out, HasSubstr("No def_ext_name specified in open_file when\n"
                               "one was required for file type replacement\n"));
}

TEST_F(OpenFile, OneReportAfterEveryFolderFailed)
{
    make("f2/found.ind");
    search("f1");
    search("f2");
    // Found in the second folder: no error for the first.
    std::string out = output_of([&] {
        EXPECT_EQ(content(open_file_in(&path_, "found", "r", nullptr, "ind", 0, 1)), "f2/found.ind");
    });
    EXPECT_EQ(out, "");

    // Both folders fail and the message names the last attempt. Equal results from find and rfind
    // prove it was printed once.
    out = output_of([&] { EXPECT_EQ(open_file_in(&path_, "missing", "r", nullptr, "ind", 0, 1), nullptr); });
    EXPECT_THAT(out,
                HasSubstr("File, \"" + at("f2/missing.ind") + "\", could not be opened for read access.\n"));
    EXPECT_EQ(out.find("could not be opened"), out.rfind("could not be opened"));

    out = output_of(
        [&] { EXPECT_EQ(open_file(at("no/such/dir/f").c_str(), "w", nullptr, nullptr, 0, 1), nullptr); });
    EXPECT_THAT(out, HasSubstr("could not be opened for write access.\n"));
    EXPECT_EQ(output_of([&] { open_file_in(&path_, "missing", "r"); }), "");
}

TEST_F(OpenFile, NoSearchPathOpensInTheCurrentFolderAndLongNamesWork)
{
    // Far beyond a 200-byte working buffer.
    std::string longname = "d" + std::string(150, 'x') + "/" + std::string(200, 'y') + ".txt";
    // The relative name has 151 + 1 + 204 = 356 characters, which still fits the 511 that content
    // can read back.
    make(longname);
    std::string full;
    EXPECT_EQ(content(open_file_in(nullptr, at(longname).c_str(), "r", &full)), longname);
    EXPECT_EQ(full, at(longname));
    EXPECT_EQ(open_file_in(nullptr, nullptr, "r"), nullptr);
}

TEST_F(OpenFile, TopObjectSearchPathIsUsed)
{
    make("lib/kutil_test_only.ind");
    std::string full;
    // This call is the control: without a top object the name is not found. The same call succeeds
    // once a Schedule has the folder, although no path is passed.
    EXPECT_EQ(open_file("kutil_test_only", "r", &full, ".ind"), nullptr);
    Schedule top;
    top.search_path_append(at("lib").c_str());
    EXPECT_EQ(content(open_file("kutil_test_only", "r", &full, ".ind")), "lib/kutil_test_only.ind");
    EXPECT_EQ(full, at("lib/kutil_test_only.ind"));
}

// ---- strings of save files ----

FILE* file_with(const std::vector<unsigned char>& bytes)
{
    FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

TEST(SaveStrings, LayoutAndRoundTrip)
{
    FILE* f = std::tmpfile();
    ASSERT_EQ(fwrite_str("abc", f), 1);
    ASSERT_EQ(fwrite_str(nullptr, f), 1);
    ASSERT_EQ(fwrite_str("", f), 1);
    ASSERT_EQ(fwrite_str("hello", f), 1);
    std::rewind(f);
    unsigned char head[11];
    ASSERT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
    // A string is saved as a four-byte length, low byte first, then its characters without a
    // terminator. A null pointer is saved as length -1, so the eleven bytes are 4 + 3 for abc and
    // 4 for null.
    const unsigned char expect[] = {3, 0, 0, 0, 'a', 'b', 'c', 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(head, expect, sizeof head), 0);

    std::rewind(f);
    char buf[8] = "junk";
    EXPECT_EQ(fread_str(buf, f, sizeof buf), 1);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(fread_str(buf, f, sizeof buf), 1);
    EXPECT_STREQ(buf, "");
    // Lengths 0 and 5 come next. The allocating reader turns length 0 into an allocated empty
    // string and, further down, length -1 into a null pointer, whereas the fixed buffer above gets
    // an empty string for -1.
    char* text = strdup("old");
    EXPECT_EQ(fread_str_alloc(&text, f), 1);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(fread_str_alloc(&text, f), 1);
    EXPECT_STREQ(text, "hello");
    std::free(text);
    std::fclose(f);

    f = file_with({0xFF, 0xFF, 0xFF, 0xFF});
    text = strdup("old");
    EXPECT_EQ(fread_str_alloc(&text, f), 1);
    EXPECT_EQ(text, nullptr);
    std::fclose(f);
}

TEST(SaveStrings, BufferSizeEdge)
{
    // Both records need four characters plus a terminator, so a buffer of 5 takes the first and a
    // buffer of 4 refuses the second.
    FILE* f = file_with({4, 0, 0, 0, 'a', 'b', 'c', 'd', 4, 0, 0, 0, 'w', 'x', 'y', 'z'});
    char buf[5];
    EXPECT_EQ(fread_str(buf, f, 5), 1);  // size - 1 characters fit
    EXPECT_STREQ(buf, "abcd");
    char small[4];
    EXPECT_THAT(output_of([&] { EXPECT_EQ(fread_str(small, f, 4), 0); }),
                HasSubstr("String read from binary file too large to fit space.\n"));
    std::fclose(f);
}

TEST(SaveStrings, CorruptInputIsReported)
{
    // The rows hold length -2, which is negative but not the null marker, length 5 with two
    // characters behind it, a length field cut after two bytes, and the largest positive length.
    struct Case {
        std::vector<unsigned char> bytes;
        const char* text;
    } cases[] = {
        {{0xFE, 0xFF, 0xFF, 0xFF}, "Binary file corruption detected while reading string.\n"},
        {{5, 0, 0, 0, 'a', 'b'}, "Binary file corruption detected while reading string.\n"},
        {{1, 0}, "Binary file corruption detected while reading string.\n"},
        // A huge length with nothing behind it: refused, no giant buffer.
        {{0xFF, 0xFF, 0xFF, 0x7F, 'a'}, "Binary file corruption detected while reading string.\n"},
    };
    for (const Case& c : cases) {
        FILE* f = file_with(c.bytes);
        char* text = strdup("old");
        EXPECT_THAT(output_of([&] { EXPECT_EQ(fread_str_alloc(&text, f), 0); }), HasSubstr(c.text));
        EXPECT_EQ(text, nullptr);
        // The first reader has consumed bytes, so the second must start over on the same input.
        std::rewind(f);
        char buf[16] = "junk";
        std::string out = output_of([&] { EXPECT_EQ(fread_str(buf, f, sizeof buf), 0); });
        EXPECT_FALSE(out.empty());
        EXPECT_STREQ(buf, "");
        std::fclose(f);
    }
    EXPECT_THAT(output_of([] { EXPECT_EQ(fread_str(nullptr, nullptr, 4), 0); }),
                HasSubstr("NULL string detected in fread_str.\n"));
    EXPECT_THAT(output_of([] { EXPECT_EQ(fread_str_alloc(nullptr, nullptr), 0); }),
                HasSubstr("NULL string detected in fread_str routine.\n"));
}

// ---- semaphores ----

TEST(Semaphores, CountsUpToTenAndTimesOut)
{
    EXPECT_EQ(create_semaphore(11), nullptr);
    EXPECT_EQ(create_semaphore(-1), nullptr);
    EXPECT_EQ(wait_semaphore(nullptr, 0), 1);
    EXPECT_FALSE(release_semaphore(nullptr));

    Semaphore_handle s = create_semaphore(1);
    ASSERT_NE(s, nullptr);
    // The first wait takes the count from 1 to 0; the second finds nothing and returns 2 for a
    // timeout. Ten releases then reach the limit of 10, so the eleventh is refused.
    EXPECT_EQ(wait_semaphore(s, 0), 0);
    EXPECT_EQ(wait_semaphore(s, 0), 2);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(release_semaphore(s)) << i;
    EXPECT_FALSE(release_semaphore(s));
    EXPECT_EQ(close_handle(s), 0);
}

TEST(Semaphores, ReleaseFromAnotherThreadWakesTheWaiter)
{
    Semaphore_handle s = create_semaphore(0);
    std::atomic<int> result{-1};
    // The cast gives the largest uint32_t as timeout. Either thread may go first: an early release
    // leaves a count of 1 for the wait to take.
    std::thread waiter([&] { result = wait_semaphore(s, static_cast<uint32_t>(-1)); });
    EXPECT_TRUE(release_semaphore(s));
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    close_handle(s);
}

// ---- text ----

TEST(TextUtil, LowerCase)
{
    char t[] = "MiXeD.Case_9";
    EXPECT_EQ(text_to_lower(t), t);
    EXPECT_STREQ(t, "mixed.case_9");

    char src[] = "ABC";
    char dest[8];
    EXPECT_EQ(text_lower_copy(dest, sizeof dest, src), dest);
    EXPECT_STREQ(dest, "abc");
    EXPECT_STREQ(src, "ABC");
    char tiny[3];
    text_lower_copy(tiny, sizeof tiny, src);
    EXPECT_STREQ(tiny, "ab");
    EXPECT_EQ(text_lower_copy(nullptr, 0, src), src);
    EXPECT_STREQ(src, "abc");
}

TEST(TextUtil, TrimChars)
{
    // Trimming works on the two ends, so the blank inside x y survives although the set contains a
    // blank.
    struct Case {
        const char* text;
        const char* set;
        const char* expected;
    } cases[] = {
        {"  abc  ", " ", "abc"}, {"\t\"x y\"\n", " \t\n\"", "x y"},
        {"abc", " ", "abc"},     {"    ", " ", ""},
        {"", " ", ""},           {"xxaxx", "x", "a"},
    };
    for (const Case& c : cases) {
        std::string src = c.text;
        char dest[16] = "junk";
        EXPECT_STREQ(trim_chars(dest, sizeof dest, src.data(), c.set), c.expected) << c.text;
        // The copying form must leave its source intact. This is checked before the null
        // destination form, which has no other buffer and may alter src.
        EXPECT_EQ(src, c.text);
        EXPECT_STREQ(trim_chars(nullptr, 0, src.data(), c.set), c.expected) << c.text;
    }
    char src[] = "  long text  ";
    char small[5];
    EXPECT_STREQ(trim_chars(small, sizeof small, src, " "), "long");
}

TEST(TextUtil, ValueFitsWidth)
{
    // Signed width 4 holds -8 to 7 and width 1 holds -1 and 0; unsigned width 4 holds 0 to 15.
    // Unsigned -1 counts as 32 one bits, so it fits width 32 but not width 4.
    struct Case {
        int width;
        int32_t value;
        int is_unsigned;
        bool fits;
    } cases[] = {
        {4, -8, 0, true},           {4, 8, 0, false},          {4, 7, 0, true},
        {4, -9, 0, false},          {4, 15, 1, true},          {4, 16, 1, false},
        {4, -1, 1, false},          {1, -1, 0, true},          {1, 1, 0, false},
        {31, -1073741824, 0, true}, {32, -1, 1, true},         {32, INT32_MIN, 0, true},
        {31, INT32_MIN, 0, false},  {31, 0x7FFFFFFF, 1, true}, {30, 0x7FFFFFFF, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(value_fits_width(c.width, c.value, c.is_unsigned), c.fits)
            << c.width << " " << c.value << " " << c.is_unsigned;
}

// ---- commands spanning several lines ----

TEST(MultiLine, BraceDepthScan)
{
    struct Step {
        const char* line;
        int result;
        int state;
        const char* after;  // the line after the scan
    } steps[] = {
        {"if (x) {", 1, 1, "if (x) {"},
        {"  y = 1; }", 0, 0, "  y = 1; }"},
        {"a = { {", 1, 2, "a = { {"},
        {"} /* { ", 1, ~1, "} /* { "},
        {"still } comment */ }", 0, 0, "still } comment */ }"},
        {"x // { not counted", 0, 0, "x // { not counted"},
        {"go 10 \\  ", 1, 0, "go 10    "},
        {"\\", 0, 0, "\\"},
        {"{ x \\", 1, 1, "{ x \\"},
        {"}", 0, 0, "}"},
    };
    // The state carries over, so the row order matters. It holds the brace depth, or its
    // complement inside an open comment: from depth 2, one brace closes and the commented one is
    // ignored, which leaves ~1 for the next row. Result 1 asks for another line. A trailing
    // backslash also asks for one and is blanked, yet it stays in the text when a brace is open,
    // and a lone backslash asks for nothing.
    int state = 0;
    for (const Step& s : steps) {
        std::string line = s.line;
        EXPECT_EQ(brace_depth_scan(line.data(), &state), s.result) << s.line;
        EXPECT_EQ(state, s.state) << s.line;
        EXPECT_EQ(line, s.after) << s.line;
    }
    state = 0;
    std::string bad = "} {";
    // Depth 0 has nothing to close. The state stays 0, so the opening brace that follows is not
    // counted.
    EXPECT_THAT(output_of([&] { EXPECT_EQ(brace_depth_scan(bad.data(), &state), 0); }),
                HasSubstr("Non-matched \"}\" encountered.\n"));
    EXPECT_EQ(state, 0);
}

TEST(MultiLine, AppendCommandLine)
{
    char* text = append_command_line(nullptr, "while (1) {");
    EXPECT_STREQ(text, "while (1) {");
    EXPECT_EQ(text[-1], '\0');  // a backward scan stops before the text
    text = append_command_line(text, "  x = x + 1;");
    text = append_command_line(text, "}");
    EXPECT_STREQ(text, "while (1) {\n  x = x + 1;\n}");
    EXPECT_EQ(text[-1], '\0');
    // A byte lies in front of the text, so this pointer is not the start of its allocation and
    // must go to free_command_text rather than free.
    free_command_text(text);
    free_command_text(nullptr);
}

}  // namespace

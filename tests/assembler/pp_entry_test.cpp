// The entry routine as the driver calls it: options, output modes, the
// .ucp file, the include search and sources written on Windows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pp_test_util.h"

namespace fs = std::filesystem;
using pp_test::Capture;
using pp_test::read_file;
using pp_test::Scratch_dir;
using pp_test::write_file;

namespace {

// Result of one call, copied so that the buffer the call hands out can be freed at once. The
// length is kept as reported, apart from the text, so that the two can be checked against each
// other.
struct Outcome {
    bool ok;
    std::string text;
    size_t length;
};

// Calls the entry routine as a driver would. The argv pointers point into the strings of args, so
// args must stay unchanged until the call returns.
Outcome run(const std::string& source, const std::vector<std::string>& args)
{
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    char* text = nullptr;
    // Starts at a value no test expects, so a call that fails to set the length shows up where 0
    // is expected.
    size_t length = 99;
    bool ok = mcasm_preprocess(source.c_str(), static_cast<int>(argv.size()), argv.data(), &text, &length);
    // Built from pointer and length, because the reported length counts a final NUL byte. That
    // byte stays in the string, which is why the expected texts append '\0'.
    Outcome r{ok, text ? std::string(text, length) : std::string(), length};
    // The caller owns the buffer. Modes that return no text leave the pointer null, and free
    // accepts that.
    std::free(text);
    return r;
}

// Keeps MCASM_INCLUDE out of the tests unless a test sets it.
class Entry : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The value is copied before unsetenv, which may invalidate the pointer getenv returned.
        // The comma keeps both assignments under the if.
        if (const char* v = std::getenv("MCASM_INCLUDE"))
            saved_ = v, had_ = true;
        unsetenv("MCASM_INCLUDE");
    }
    void TearDown() override
    {
        // The flag tells a variable that was set but empty from one that was not set; saved_ alone
        // is empty in both cases.
        if (had_)
            setenv("MCASM_INCLUDE", saved_.c_str(), 1);
        else
            unsetenv("MCASM_INCLUDE");
    }
    std::string saved_;
    bool had_ = false;
};

TEST_F(Entry, DefaultModeReturnsTextAndWritesUcpBesideSource)
{
    Scratch_dir dir("default");
    Capture cap;
    write_file("src/prog.uc", "#define X 3\nalu[X]");  // no final line end
    Outcome r = run("src/prog.uc", {"-DY=1"});
    ASSERT_TRUE(r.ok) << cap.text();
    std::string expected = ".line 1 \"src/prog.uc\"\n\nalu[3]\n";
    EXPECT_EQ(r.text, expected + '\0');
    EXPECT_EQ(r.length, expected.size() + 1);
    // The file gets the same text without the NUL byte that the returned buffer carries.
    EXPECT_EQ(read_file("src/prog.ucp"), expected);
    EXPECT_EQ(cap.text(), "");
}

TEST_F(Entry, EmptySourceGivesOnlyTheMarker)
{
    Scratch_dir dir("empty");
    write_file("e.uc", "");
    Outcome r = run("e.uc", {});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.text, std::string(".line 1 \"e.uc\"\n") + '\0');
}

TEST_F(Entry, UcpNameReplacesOnlyTheLastComponentsExtension)
{
    Scratch_dir dir("names");
    // The only dot is in the folder name. Cutting at the last dot of the whole path would yield
    // "dir.ucp" instead of a file inside the folder.
    write_file("dir.v2/noext", "a\n");
    ASSERT_TRUE(run("dir.v2/noext", {}).ok);
    EXPECT_TRUE(fs::exists("dir.v2/noext.ucp"));
    write_file("dir.v2/two.dots.uc", "a\n");
    ASSERT_TRUE(run("dir.v2/two.dots.uc", {}).ok);
    EXPECT_TRUE(fs::exists("dir.v2/two.dots.ucp"));
}

TEST_F(Entry, ModesAndOptionForms)
{
    Scratch_dir dir("modes");
    Capture cap;
    write_file("m.uc", "#ifdef A\na_set\n#endif\n#ifdef B\nB\n#endif\n#include \"i.uc\"\n");
    write_file("inc1/i.uc", "from_inc1\n");

    // -P writes the file only (with -o naming it, even one beginning '-').
    Outcome p = run("m.uc", {"-DA", "-D", "B=bee", "-I", "inc1", "-P", "-o", "-out.txt"});
    EXPECT_TRUE(p.ok) << cap.text();
    EXPECT_EQ(p.text, "");
    EXPECT_EQ(p.length, 0u);
    // Each directive leaves one empty line. B becomes "bee" from the option, and the included file
    // stands between its own marker and the one that returns to m.uc.
    EXPECT_EQ(read_file("-out.txt"),
              ".line 1 \"m.uc\"\n\na_set\n\n\nbee\n\n\n.line 1 \"inc1/i.uc\"\nfrom_inc1\n.line 8 \"m.uc\"\n");
    EXPECT_FALSE(fs::exists("m.ucp"));

    // -E reports the text as one plain message; the last mode option wins.
    pp_test::messages().clear();
    Outcome e = run("m.uc", {"-P", "-E", "-Iinc1"});
    EXPECT_TRUE(e.ok);
    // The list was cleared just before this run, so the single entry is the whole output, reported
    // with severity 0 and "-" in place of a file name.
    ASSERT_EQ(cap.list().size(), 1u);
    EXPECT_EQ(cap.list()[0].severity, 0);
    EXPECT_EQ(cap.list()[0].file, "-");
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(cap.list()[0].text.rfind(".line 1 \"m.uc\"\n", 0), 0u);
    EXPECT_FALSE(fs::exists("m.ucp"));

    // -N hands the file over unprocessed (line ends made Unix ones).
    write_file("raw.uc", "#define Q 1\r\nQ\r\n");
    // Text comes back although -P is given too, while -P alone returned none. There is no .line
    // marker, and both the #define and the Q under it stay as written.
    Outcome n = run("raw.uc", {"-P", "-N"});
    EXPECT_TRUE(n.ok);
    EXPECT_EQ(n.text, std::string("#define Q 1\nQ\n") + '\0');
}

TEST_F(Entry, PreprocessOnlyWritesFileEvenWithErrors)
{
    Scratch_dir dir("perr");
    Capture cap;
    write_file("bad.uc", "ok\n#error 2 \"broken\"\nstill\n");
    Outcome r = run("bad.uc", {"-P"});
    EXPECT_FALSE(r.ok);
    // The #error line leaves an empty line and processing goes on to "still", since severity 2
    // does not end the run.
    EXPECT_EQ(read_file("bad.ucp"), ".line 1 \"bad.uc\"\nok\n\nstill\n");
    // Captured messages read file(line) severity: text. The line end belonging to the message is
    // shown as a backslash and n, and a real one then separates the entries.
    EXPECT_EQ(cap.text(), "bad.uc(2) 2: broken\\n\n");
    // The default mode fails without writing.
    fs::remove("bad.ucp");
    // The file from the first run is removed beforehand, otherwise the check for its absence would
    // look at the wrong run.
    Outcome d = run("bad.uc", {});
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.text, "");
    EXPECT_FALSE(fs::exists("bad.ucp"));
}

TEST_F(Entry, FailuresAreReported)
{
    Scratch_dir dir("fail");
    Capture cap;
    write_file("f.uc", "x\n");
    struct Case {
        std::vector<std::string> args;
        std::string source;
        std::string messages;
    };
    const Case cases[] = {
        {{"x"}, "f.uc", "-(0) 2: Invalid flag: \"x\".\\n\n"},
        {{"-Q"}, "f.uc", "-(0) 2: Invalid flag: \"-Q\".\\n\n"},
        {{"-o"}, "f.uc", "-(0) 2: Invalid flag: \"-o\".\\n\n"},
        {{"-D"}, "f.uc", "-(0) 2: Invalid flag: \"-D\".\\n\n"},
        {{}, "none.uc", "-(0) 2: Can't open file for reading: \"none.uc\".\\n\n"},
        {{"-P", "-o", "no/such/dir/out.ucp"},
         "f.uc",
         "-(0) 2: Can't open file for writing: \"no/such/dir/out.ucp\".\\n\n"},
    };
    for (const Case& c : cases) {
        // One Capture serves the whole loop, so messages of the previous case must go before the
        // exact comparison.
        pp_test::messages().clear();
        Outcome r = run(c.source, c.args);
        EXPECT_FALSE(r.ok) << c.messages;
        EXPECT_EQ(cap.text(), c.messages);
    }
}

TEST_F(Entry, SourceFoundWithUcSuffixAndIncludePathOrder)
{
    Scratch_dir dir("search");
    Capture cap;
    write_file("prog.uc", "#include \"lib\"\n#include \"sub\\deep.uc\"\n");
    fs::create_directories("lib");  // a folder of the bare name is no file
    write_file("first/lib.uc", "first_lib\n");
    write_file("second/lib.uc", "second_lib\n");
    write_file("envdir/sub/deep.uc", "deep_from_env\n");
    // Both first and second hold lib.uc. The copy in first must win, which shows that -I folders
    // are searched before those of the variable; deep.uc exists only in envdir, the last folder.
    setenv("MCASM_INCLUDE", "second;envdir", 1);
    Outcome r = run("prog", {"-Ifirst"});
    ASSERT_TRUE(r.ok) << cap.text();
    EXPECT_NE(r.text.find(".line 1 \"first/lib.uc\"\nfirst_lib\n"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find(".line 1 \"envdir/sub/deep.uc\"\ndeep_from_env\n"), std::string::npos) << r.text;
    EXPECT_TRUE(fs::exists("prog.ucp"));

    // ':' separates folders too.
    setenv("MCASM_INCLUDE", "nowhere:second", 1);
    pp_test::messages().clear();
    // Without -Ifirst the lib now comes from second, past a folder that does not exist. -P is
    // needed here because the default mode writes no file once an error occurs.
    Outcome s = run("prog", {"-P"});
    EXPECT_FALSE(s.ok);  // sub/deep.uc is no longer found
    EXPECT_NE(read_file("prog.ucp").find("second_lib"), std::string::npos);
    // The source spells the name with a backslash, while the message shows it with the slash used
    // for the search.
    EXPECT_EQ(cap.text(), "prog.uc(2) 2: Can't open file for reading: \"sub/deep.uc\".\\n\n");
}

TEST_F(Entry, WindowsSourcesWorkUnchanged)
{
    Scratch_dir dir("crlf");
    Capture cap;
    write_file("w.uc", "#define A 1\r\n#include \"inc\\h.uc\"\r\n#if A\r\nalu[A]\r\n#endif\r\nend");
    // The lone carriage return at the end gives one empty line in the output, between "in_h" and
    // the marker that returns to w.uc.
    write_file("inc/h.uc", "in_h\r\n\r");
    Outcome r = run("w.uc", {});
    ASSERT_TRUE(r.ok) << cap.text();
    EXPECT_EQ(r.text,
              std::string(
                  ".line 1 \"w.uc\"\n\n\n.line 1 \"inc/h.uc\"\nin_h\n\n.line 3 \"w.uc\"\n\nalu[1]\n\nend\n") +
                  '\0');
}

TEST_F(Entry, IncludeNestingIsBounded)
{
    Scratch_dir dir("selfinc");
    Capture cap;
    write_file("self.uc", "line\n#include \"self.uc\"\n");
    Outcome r = run("self.uc", {});
    EXPECT_FALSE(r.ok);
    const auto& list = cap.list();
    // Exactly two messages: the many enclosing levels of self.uc stop without each adding a report
    // of its own.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].text, "#include nested deeper than 64 levels: \"self.uc\".\n");
    EXPECT_EQ(list[0].severity, 2);
    EXPECT_EQ(list[0].line, 2);
    EXPECT_EQ(list[1].text, "Fatal Error: Terminating Processing\n");
}

TEST_F(Entry, SelfExpandingMacroIsBounded)
{
    Scratch_dir dir("selfmac");
    Capture cap;
    write_file("r.uc", "#macro again[n]\nagain[n]\n#endm\nagain[1]\nafter\n");
    Outcome r = run("r.uc", {"-P"});
    EXPECT_FALSE(r.ok);
    std::string out = read_file("r.ucp");
    // The call in the file plus 64 nested ones make 65. The end markers match that number, so
    // levels that were cut off are still closed.
    EXPECT_EQ(pp_test::count_of(out, ".macro_ref again[1]"), 65);
    EXPECT_EQ(pp_test::count_of(out, ".end_macro_ref"), 65);
    EXPECT_EQ(out.find("after"), std::string::npos);  // every buffer stopped
    const auto& list = cap.list();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].text, "Macro expansion nested deeper than 64 levels: \"again\".\n");
    EXPECT_EQ(list.back().text, "Fatal Error: Terminating Processing\n");
}

TEST_F(Entry, RecursiveMacroWithExitExpandsEachLevel)
{
    Scratch_dir dir("recmac");
    Capture cap;
    // down is expanded with DEPTH 3, 2, 1 and 0. The fourth expansion fails the #if and so adds
    // neither a level nor a tail, which gives the counts of 3 below.
    write_file("c.uc", "#define_eval DEPTH 3\n"
                       "#macro down\n"
                       "#if DEPTH > 0\n"
                       "level DEPTH\n"
                       "#define_eval DEPTH DEPTH - 1\n"
                       "down\n"
                       "tail#:\n"
                       "#endif\n"
                       "#endm\n"
                       "down\n");
    Outcome r = run("c.uc", {});
    ASSERT_TRUE(r.ok) << cap.text();
    EXPECT_EQ(pp_test::count_of(r.text, "level "), 3);
    EXPECT_NE(r.text.find("level 3\n"), std::string::npos);
    EXPECT_NE(r.text.find("level 1\n"), std::string::npos);
    // Each expansion keeps its own label prefix.
    EXPECT_EQ(pp_test::count_of(r.text, "_tail#:"), 3);
}

TEST_F(Entry, MacroRedefinedInsideItsOwnBody)
{
    Scratch_dir dir("redef");
    Capture cap;
    write_file("d.uc", "#macro m\nfirst\n#define m 2\nsecond\n#endm\nm\nm\n");
    Outcome r = run("d.uc", {"-P"});
    EXPECT_FALSE(r.ok);  // redefining a macro as a symbol is an error
    std::string out = read_file("d.ucp");
    EXPECT_NE(out.find("first\n\nsecond\n.end_macro_ref\n.line 7 \"d.uc\"\n2\n"), std::string::npos) << out;
    EXPECT_EQ(
        cap.text(),
        "d.uc(3) 2: Macro redefined as symbol: \"m\".\\n\nd.uc(6) 2: The previous error occurred while expanding macro\\n\n");
}

}  // namespace

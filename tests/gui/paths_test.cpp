// Project file paths: the conversions between absolute and project-relative
// forms, over both the Windows form (checked against Python's ntpath) and
// the POSIX form the program uses, and the reading of Windows-written path
// texts.
#include "gui/shell/core/fdskfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// One row of the path tables. The tests read `expected` as the converted form of `path` against
// `base`, and the POSIX table also feeds it back in as input for the return trip.
struct Case {
    const char* path;
    const char* base;
    const char* expected;
};

// A bare name counts as lying in the base folder, so "main.uc" gains the prefix, while "sub\x.uc"
// has a separator but no dot prefix and passes through unchanged. Another drive has no relative
// form, so that path stays absolute. Folders match without regard to case, and the base may lack
// its last separator.
TEST(PathsWindowsForm, RelativeFormsOfTheEdgeCases)
{
    const Case cases[] = {
        {"main.uc", "C:\\proj\\", ".\\main.uc"},
        {"D:\\lib\\x.uc", "C:\\proj\\", "D:\\lib\\x.uc"},
        {"c:\\PROJ\\sub\\x.uc", "C:\\proj\\", ".\\sub\\x.uc"},
        {"C:\\proj\\x.uc", "C:\\proj\\", ".\\x.uc"},
        {"C:\\other\\x.uc", "C:\\proj\\", "..\\other\\x.uc"},
        {"C:\\x.uc", "C:\\proj\\", "..\\x.uc"},
        {"C:\\proj\\c\\x.uc", "C:\\proj\\a\\b\\", "..\\..\\c\\x.uc"},
        {"C:\\proj\\sub\\x.uc", "C:\\proj", ".\\sub\\x.uc"},
        {"C:\\other\\x.uc", "C:\\proj", "..\\other\\x.uc"},
        {"sub\\x.uc", "C:\\proj\\", "sub\\x.uc"},
        // A drive root as base still gives a form that converts back.
        {"C:\\a\\x.uc", "C:\\", ".\\a\\x.uc"},
        {"C:\\x.uc", "C:\\", ".\\x.uc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeRelativePath(c.path, c.base, kWindowsPaths), c.expected)
            << c.path << " from " << c.base;
}

// Only a dot followed by a separator is a prefix, so ".x" is an ordinary file name and is appended
// to the base. An empty path stays empty instead of turning into the base folder.
TEST(PathsWindowsForm, AbsoluteFormsOfTheEdgeCases)
{
    const Case cases[] = {
        {".\\sub\\x.uc", "C:\\proj\\", "C:\\proj\\sub\\x.uc"},
        {".x", "C:\\proj\\", "C:\\proj\\.x"},
        {"x.uc", "C:\\proj\\", "C:\\proj\\x.uc"},
        {"x.uc", "C:\\proj", "C:\\proj\\x.uc"},
        {"", "C:\\proj\\", ""},
        {"..\\..\\x.uc", "C:\\p\\q\\", "C:\\x.uc"},
        {"sub\\x.uc", "C:\\proj\\", "sub\\x.uc"},
        // Climbing stops at the drive root.
        {"..\\..\\..\\x.uc", "C:\\p\\", "C:\\x.uc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeAbsolutePath(c.path, c.base, kWindowsPaths), c.expected) << c.path << " on " << c.base;
}

TEST(PathsWindowsForm, OnlyBackslashPrefixesAreRelative)
{
    EXPECT_TRUE(IsRelativePath(".\\x.uc", kWindowsPaths));
    EXPECT_TRUE(IsRelativePath("..\\x.uc", kWindowsPaths));
    EXPECT_TRUE(IsRelativePath("x.uc", kWindowsPaths));
    EXPECT_FALSE(IsRelativePath("sub\\x.uc", kWindowsPaths));
    EXPECT_FALSE(IsRelativePath("./x.uc", kWindowsPaths));
    // A drive letter rules out a relative path even with no separator after it.
    EXPECT_FALSE(IsRelativePath("C:x.uc", kWindowsPaths));
}

// Runs Python's ntpath over the pairs and returns one line per pair: the
// relative form, and the absolute form of the join (normalised).
std::vector<std::pair<std::string, std::string>>
ntpath_oracle(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    const char* tmp = std::getenv("TEST_TMPDIR");
    std::string dir = tmp ? tmp : "/tmp";
    std::string input = dir + "/ntpath_in.txt", script = dir + "/ntpath.py";
    {
        // Both streams close at the end of this block, which flushes the files before Python opens
        // them.
        std::ofstream in(input);
        for (const auto& [path, base] : pairs)
            in << path << '\t' << base << '\n';
        std::ofstream py(script);
        // Tabs separate the fields in both directions, so no path may contain one. Joining the
        // relative form to the base again gives a second answer, for the conversion back to
        // absolute.
        py << "import ntpath, sys\n"
              "for line in open(sys.argv[1]):\n"
              "    path, base = line.rstrip('\\n').split('\\t')\n"
              "    rel = ntpath.relpath(path, base)\n"
              "    print(rel + '\\t' + ntpath.normpath(ntpath.join(base, rel)))\n";
    }
    std::vector<std::pair<std::string, std::string>> out;
    FILE* p = popen(("python3 " + script + " " + input).c_str(), "r");
    // An empty result is how failure reaches the caller, whose size check then stops the test. A
    // missing python3 ends the same way: the shell starts but prints no lines to the pipe.
    if (!p)
        return out;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, p)) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        size_t tab = line.find('\t');
        out.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    pclose(p);
    return out;
}

std::string lower(std::string s)
{
    // The cast matters because tolower is undefined for negative values other than EOF, which a
    // plain char can hold.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(PathsWindowsForm, AgreesWithPythonNtpathOnGeneratedPaths)
{
    // The fixed seed makes a failing pair come up again when the same build is rerun.
    std::mt19937 rng(7700);
    // Pairs such as "proj" and "Proj" differ only in case, so common folders must be found without
    // regard to it.
    const char* names[] = {"proj", "Proj", "src", "SRC", "a", "b", "lib", "inc"};
    auto folder = [&](int depth) {
        std::string s = "C:\\";
        for (int i = 0; i < depth; ++i)
            s += std::string(names[rng() % 8]) + "\\";
        return s;
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 0; i < 400; ++i) {
        // The base is one to four folders deep, while the path may lie directly in the drive root.
        // Removing the base's last separator therefore leaves at least "C:\a", never a bare "C:".
        std::string base = folder(1 + static_cast<int>(rng() % 4));
        std::string path = folder(static_cast<int>(rng() % 5)) + "f" + std::to_string(rng() % 5) + ".uc";
        if (rng() % 3 == 0)
            base.pop_back();  // bases without their last separator
        pairs.emplace_back(path, base);
    }
    auto oracle = ntpath_oracle(pairs);
    // The loop below indexes both lists together, so a short answer has to end the test here.
    ASSERT_EQ(oracle.size(), pairs.size()) << "python3 must be installed (scripts/deps.sh)";
    for (size_t i = 0; i < pairs.size(); ++i) {
        const auto& [path, base] = pairs[i];
        std::string ours = MakeRelativePath(path, base, kWindowsPaths);
        std::string expected = oracle[i].first;
        // ntpath gives "f1.uc" for a file in the base folder where the program writes ".\f1.uc".
        // Results that climb already start with ".." and need no prefix; no generated name starts
        // that way.
        if (expected.rfind("..", 0) != 0)
            expected = ".\\" + expected;
        EXPECT_EQ(ours, expected) << path << " from " << base;
        // Back to absolute: the same file, up to the case of the common part.
        EXPECT_EQ(lower(MakeAbsolutePath(ours, base, kWindowsPaths)), lower(oracle[i].second)) << path;
        // Generated paths hold no "." or ".." parts, so the round trip must give back the input
        // itself, not just ntpath's version of it.
        EXPECT_EQ(lower(MakeAbsolutePath(ours, base, kWindowsPaths)), lower(path)) << path;
    }
}

// Leaving out the last argument selects the POSIX form.
TEST(PathsPosixForm, ConversionsAndRoundTrips)
{
    const Case relative[] = {
        {"main.uc", "/proj/", "./main.uc"},
        {"/proj/x.uc", "/proj/", "./x.uc"},
        {"/proj/sub/x.uc", "/proj", "./sub/x.uc"},
        {"/other/x.uc", "/proj/", "../other/x.uc"},
        {"/x.uc", "/proj/", "../x.uc"},
        {"/proj/c/x.uc", "/proj/a/b/", "../../c/x.uc"},
        // Names are compared as the file system does: case counts.
        {"/PROJ/x.uc", "/proj/", "../PROJ/x.uc"},
        {"sub/x.uc", "/proj/", "sub/x.uc"},
        {"/a/x.uc", "/", "./a/x.uc"},
    };
    for (const Case& c : relative) {
        EXPECT_EQ(MakeRelativePath(c.path, c.base), c.expected) << c.path << " from " << c.base;
        // Only absolute inputs come back unchanged: "main.uc" becomes "./main.uc", which would
        // return as "/proj/main.uc".
        if (c.path[0] == '/') {
            EXPECT_EQ(MakeAbsolutePath(c.expected, c.base), c.path);
        }
    }
    EXPECT_EQ(MakeAbsolutePath("x.uc", "/proj"), "/proj/x.uc");
    // Two climbs from "/p/q/" use up both folders and end at the root.
    EXPECT_EQ(MakeAbsolutePath("../../x.uc", "/p/q/"), "/x.uc");
    EXPECT_EQ(MakeAbsolutePath("sub/x.uc", "/proj/"), "sub/x.uc");
    // The directory keeps its last slash, so a file name can be appended directly; a bare name
    // gives an empty text.
    EXPECT_EQ(GetPathDirectory("/proj/sub/x.uc"), "/proj/sub/");
    EXPECT_EQ(GetPathDirectory("x.uc"), "");
}

// Backslashes become slashes and a drive letter is dropped, whether or not a separator follows it:
// "C:\inc\x.h" keeps its leading slash, while "d:x.uc" becomes a bare name.
TEST(PathsPosixForm, TextsWrittenOnWindowsAreConverted)
{
    EXPECT_EQ(PathFromFile(".\\sub\\x.uc"), "./sub/x.uc");
    EXPECT_EQ(PathFromFile("..\\lib\\x.h"), "../lib/x.h");
    EXPECT_EQ(PathFromFile("C:\\inc\\x.h"), "/inc/x.h");
    EXPECT_EQ(PathFromFile("d:x.uc"), "x.uc");
    EXPECT_EQ(PathFromFile("./already/posix.uc"), "./already/posix.uc");
}

TEST(FdskFile, KeepsTheFormTheUserGave)
{
    // One object is reused throughout, so each call must replace both stored forms and the flag
    // left by the call before.
    CFdskFile f;
    f.SetPath("./sub/x.uc", "/proj/");
    EXPECT_TRUE(f.IsGivenAsRelative());
    EXPECT_EQ(f.GetAbsolutePath(), "/proj/sub/x.uc");
    EXPECT_EQ(f.GetPathAsGiven(), "./sub/x.uc");
    EXPECT_EQ(f.GetFileName(), "x.uc");
    EXPECT_EQ(f.GetFileTitle(), "x");
    EXPECT_EQ(f.GetDirectory(), "/proj/sub/");

    f.SetPath("/proj/y.uc", "/proj/");
    EXPECT_FALSE(f.IsGivenAsRelative());
    EXPECT_EQ(f.GetRelativePath(), "./y.uc");
    EXPECT_EQ(f.GetPathAsGiven(), "/proj/y.uc");

    // Not relative by its prefix: stored as given, both forms the same text.
    f.SetPath("sub/x.uc", "/proj/");
    EXPECT_FALSE(f.IsGivenAsRelative());
    EXPECT_EQ(f.GetAbsolutePath(), "sub/x.uc");
    EXPECT_EQ(f.GetRelativePath(), "sub/x.uc");

    // This call takes no base, and the "/proj/" of the earlier calls must not be applied: the
    // relative form is the same absolute text.
    f.SetAbsolutePath("/z.uc");
    EXPECT_EQ(f.GetRelativePath(), "/z.uc");
    EXPECT_FALSE(f.IsGivenAsRelative());
}

}  // namespace

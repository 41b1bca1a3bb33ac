/*
 * Checks the regex compiler and matcher from the outside, through tables of patterns with expected
 * end offsets or error texts, and through single tests on the node tree, the printed form, long
 * inputs and agreement with Python. Most tests go through compile(), which hands back an owned
 * node tree or null, and then match_end(), which turns a match into one number. Each test builds
 * its own expressions, so nothing is carried from one test to the next. A result of compile() must
 * be checked before its nodes are read.
 */
#include "kernel/parse/regex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Lets unique_ptr release a compiled expression through free_regex, so that an ASSERT_* which
// returns early from a test body still frees the nodes.
struct Regex_deleter {
    void operator()(Regex_node* n) const { free_regex(n); }
};
using Regex_ptr = std::unique_ptr<Regex_node, Regex_deleter>;

// Returns null when the compilation fails, with the reason in error if the caller gave a string.
// The pattern is passed as a C string, so a raw zero character would end it; the tests write \0 as
// an escape instead.
Regex_ptr compile(const std::string& pattern, std::string* error = nullptr)
{
    // compile_regex moves the pointer it is given, so it gets a local cursor. Text behind the
    // closing slash therefore goes unnoticed here; tests that care about the cursor call
    // compile_regex themselves.
    const char* p = pattern.c_str();
    return Regex_ptr(compile_regex(p, error));
}

// End offset of the anchored match of subject, -1 when it does not match.
long match_end(const Regex_node* re, const std::string& subject)
{
    const char* end = nullptr;
    // Without an explicit text end the subject stops at its terminating zero, so this helper
    // cannot serve subjects that hold a zero character.
    const char* start = match_regex(re, subject.c_str(), &end);
    if (!start)
        return -1;
    // A match is anchored, so it has to begin at the first character. The check is not fatal,
    // since this function must still return an offset.
    EXPECT_EQ(start, subject.c_str());
    return end - start;
}

// One row of the match table. The end is the offset just past the last matched character, so 0
// stands for an empty match and differs from -1: "/a*|b/" on "b" gives 0 because the first
// alternative already matches nothing. The pattern is kept as a bare pointer and needs static
// storage, which literals have.
struct Match_case {
    const char* pattern;
    std::string subject;
    long end;  // -1: no match
};

// Test names shown by CTest: no backslashes or control characters, which
// its test discovery does not take.
std::string display(const std::string& text)
{
    // An empty subject would otherwise leave nothing to see behind " on ".
    if (text.empty())
        return "(empty)";
    std::string out;
    // Reading the bytes as unsigned makes the range test independent of whether char is signed. A
    // backslash becomes '%' and other unprintable bytes '?', so the pattern /\n|\0/ shows as
    // /%n|%0/. Two cases may end up with the same text; gtest's own index keeps them apart.
    for (unsigned char ch : text)
        out += ch == '\\' ? '%' : ch < 32 || ch > 126 ? '?' : static_cast<char>(ch);
    return out;
}

// gtest finds this operator by argument lookup and uses it to print the parameter; without it the
// struct would be shown as raw bytes.
std::ostream& operator<<(std::ostream& os, const Match_case& c)
{
    return os << display(c.pattern) << " on " << display(c.subject);
}

class Regex_match : public ::testing::TestWithParam<Match_case> {};

TEST_P(Regex_match, AnchoredEnd)
{
    const Match_case& c = GetParam();
    std::string error;
    Regex_ptr re = compile(c.pattern, &error);
    // Fatal, because going on would only add a second failure to the compile error that is printed
    // here.
    ASSERT_TRUE(re) << error;
    EXPECT_EQ(match_end(re.get(), c.subject), c.end);
}

const char* const comment_pattern = R"(/(\s|\/\/.*|!\/.*|\/\*(\*\/){>+})*/)";

// Some rows need a trace. {i,#3} accepts three or more leading characters in either case:
// "GO_CLK_x" agrees for 7, while "go" has only 2 and fails. A lone {3} is a minimum, so "12345"
// gives 5, whereas {2,3} stops at 3 on "aaaa". In /(a|ab)c/ the group settles on "a" and "ab" is
// not tried again, so "abc" fails. /x{>+}y/ scans to the first x only, so "..x..xy" fails.
// {0,</;/} stops before the first ";", so "ab;cd;" gives 2.
INSTANTIATE_TEST_SUITE_P(
    Elements, Regex_match,
    ::testing::Values(
        // keywords, case and abbreviation
        Match_case{"/(help){i}/", "HELP", 4}, Match_case{"/(help){i}/", "help", 4},
        Match_case{"/(help){i}/", "helpx", 4}, Match_case{"/(help){i}/", "hel", -1},
        Match_case{"/(go_clk_domain){i,#3}/", "go_", 3}, Match_case{"/(go_clk_domain){i,#3}/", "go_c", 4},
        Match_case{"/(go_clk_domain){i,#3}/", "go_clk_domain", 13},
        Match_case{"/(go_clk_domain){i,#3}/", "GO_CLK_x", 7},
        Match_case{"/(go_clk_domain){i,#3}/", "go_x", 3}, Match_case{"/(go_clk_domain){i,#3}/", "go", -1},
        Match_case{"/(examine){i,#2}/", "EX", 2}, Match_case{"/(examine){i,#2}/", "e", -1},
        // end of line
        Match_case{"/\\n|\\0/", "\n", 1}, Match_case{"/\\n|\\0/", "", 0}, Match_case{"/\\n|\\0/", "x", -1},
        // numbers of the default tokens
        Match_case{"/(0(x{i}))?[0-9a-f]{1,i}/", "0XFF", 4}, Match_case{"/(0(x{i}))?[0-9a-f]{1,i}/", "A5", 2},
        Match_case{"/(0(x{i}))?[0-9a-f]{1,i}/", "0x", 1},
        Match_case{"/(+|-)?([0-9]+\\.?[0-9]*|\\.[0-9]+)(e{i}(+|-)?[0-9]{1,3})?/", "-1.5E+10x", 8},
        Match_case{"/(+|-)?([0-9]+\\.?[0-9]*|\\.[0-9]+)/", ".5", 2},
        Match_case{"/(+|-)?([0-9]+\\.?[0-9]*|\\.[0-9]+)/", "+.", -1},
        // counts
        Match_case{"/[0-9]{3}/", "12345", 5}, Match_case{"/[0-9]{3}/", "12", -1},
        Match_case{"/a{2,3}/", "a", -1}, Match_case{"/a{2,3}/", "aaaa", 3}, Match_case{"/a{2}ab/", "aab", -1},
        Match_case{"/a{2}ab/", "aaab", 4}, Match_case{"/a*b/", "aaab", 4}, Match_case{"/a*b/", "b", 1},
        Match_case{"/a+/", "", -1}, Match_case{"/a?b/", "b", 1}, Match_case{"/a{0}/", "aa", 2},
        Match_case{"/a{ 1 , 2 }/", "aaa", 2}, Match_case{"/a+a/", "aaa", 3},
        Match_case{"/[a-z]*[a-z][0-9]/", "ab1", 3},
        // empty occurrences satisfy a minimum in place
        Match_case{"/(a?){2}b/", "b", 1}, Match_case{"/(a?){2,3}b/", "ab", 2},
        // groups are atomic: only their repetition counts are backtracked
        Match_case{"/(a|ab)c/", "abc", -1}, Match_case{"/(a|ab)c/", "ac", 2},
        Match_case{"/(a*)a/", "aaa", -1}, Match_case{"/(ab|a)*abc/", "abababc", 7},
        Match_case{"/(ab)*abc/", "abababc", 7},
        // the rest of a sequence may begin with an optional element
        Match_case{"/b+(bc)?x/", "bbbcx", 5}, Match_case{"/[0-9]+x/", "123x", 4},
        // comments and blanks
        Match_case{comment_pattern, "/* x */ rest", 8}, Match_case{comment_pattern, "/* unclosed", 0},
        Match_case{comment_pattern, "  // hi\n\t!/ there", 17},
        Match_case{comment_pattern, "/* a */  /* b */x", 16}, Match_case{comment_pattern, "/**/x", 4},
        // sets
        Match_case{"/[]x]/", "]", 1}, Match_case{"/[]x]/", "x", 1}, Match_case{"/[]x]/", "y", -1},
        Match_case{"/[a-]/", "-", 1}, Match_case{"/[a-]/", "a", 1}, Match_case{"/[^a-c]/", "d", 1},
        Match_case{"/[^a-c]/", "b", -1}, Match_case{"/[^a]/", "\xE9", 1}, Match_case{"/[\xE9]/", "\xE9", -1},
        Match_case{"/[A-F]{i}/", "c", 1}, Match_case{"/[a-f]{i}/", "C", 1}, Match_case{"/[0-Z]{i}/", "q", 1},
        Match_case{"/[0-Z]{i}/", ":", 1}, Match_case{"/[A-z]{i}/", "_", 1}, Match_case{"/[A-z]{i}/", "@", -1},
        Match_case{"/[^A-Z]{i}/", "a", -1}, Match_case{"/[\\d]/", "d", 1},
        // ignore case at the letters' edges, with and without negation
        Match_case{"/[x-z]{i}/", "Z", 1}, Match_case{"/[x-z]{i}/", "[", -1}, Match_case{"/[x-z]{i}/", "X", 1},
        Match_case{"/[^x-z]{i}/", "Z", -1}, Match_case{"/[^x-z]{i}/", "[", 1},
        Match_case{"/[^x-z]{i}/", "@", 1}, Match_case{"/[^a-c]{i}/", "A", -1},
        Match_case{"/[^a-c]{i}/", "\xC1", 1}, Match_case{"/[b-d]{i}/", "`", -1},
        Match_case{"/[@-A]{i}/", "a", 1}, Match_case{"/[@-A]{i}/", "@", 1}, Match_case{"/[@-A]{i}/", "`", -1},
        // escapes
        Match_case{"/\\x41/", "A", 1}, Match_case{"/\\x4/", "x4", 2}, Match_case{"/\\101/", "A", 1},
        Match_case{"/\\d+/", "123x", 3}, Match_case{"/\\D/", "a", 1}, Match_case{"/\\w+/", "ab_9-", 4},
        Match_case{"/\\W/", "-", 1}, Match_case{"/\\s+/", " \t\r\n\fx", 5}, Match_case{"/\\S/", " ", -1},
        Match_case{"/\\//", "/", 1}, Match_case{"/\\./", "x", -1}, Match_case{"/\\t\\\\/", "\t\\", 2},
        Match_case{"/\\*/", "*", 1},
        // literal characters where an element is expected
        Match_case{"/*a/", "*a", 2}, Match_case{"/a**/", "aa*", 3}, Match_case{"/)/", ")", 1},
        Match_case{"/(/)/", "/", 1}, Match_case{"/{/", "{", 1}, Match_case{"/]/", "]", 1},
        // anchors
        Match_case{"/^a/", "a", 1}, Match_case{"/a$/", "a", 1}, Match_case{"/a$/", "ab", -1},
        Match_case{"/a^/", "a^", 2}, Match_case{"/$a/", "$a", 2}, Match_case{"/(a$)/", "a", 1},
        Match_case{"/^/", "", 0}, Match_case{"/./", "\n", -1},
        // alternatives and empty patterns
        Match_case{"/cat|dog|bird/", "bird", 4}, Match_case{"/cat|dog|bird/", "cow", -1},
        Match_case{"/(a|b)+/", "abba", 4}, Match_case{"//", "abc", 0}, Match_case{"/()x/", "x", 1},
        Match_case{"/a|/", "b", 0}, Match_case{"/a*|b/", "b", 0},
        // scanning
        Match_case{"/a(x){>}/", "abcx", 3}, Match_case{"/a(x){>+}/", "abcx", 4},
        Match_case{"/a(x){>+}/", "abc", -1}, Match_case{"/x{>+}y/", "..xy", 4},
        Match_case{"/x{>+}y/", "..x..xy", -1}, Match_case{"/(\\0){>}/", "abc", 3},
        // qualifying expressions
        Match_case{"/[a-z]{1,/abc$/}/", "abcd", 3}, Match_case{"/[a-z]{1,/abc$/}/", "abx", -1},
        Match_case{"/[a-z]{1,^/if$/}[^a-z]/", "ifx", -1}, Match_case{"/[a-z]{1,^/if$/}[^a-z]/", "iff;", 4},
        Match_case{"/[a-z]{1,^/if$/}[^a-z]/", "if;", -1}, Match_case{"/.{0,</;/}/", "ab;cd;", 2},
        Match_case{"/.{0,</;/}/", "abcd", 4}, Match_case{"/.{0,</;/,/ab$/}/", "ab;cd", 2},
        Match_case{"/a{1,/aa$/}b?/", "aaa", 2}));

TEST(Regex, CursorIsLeftAfterClosingSlash)
{
    // The slashes of the qualifying expression /b/ lie inside the braces and must not be taken for
    // the end of the outer pattern.
    std::string text = "/a{/b/,i}c/ rest";
    const char* p = text.c_str();
    Regex_ptr re(compile_regex(p));
    ASSERT_TRUE(re);
    EXPECT_STREQ(p, " rest");

    // The set is never closed, so the compilation fails after it has already read past the start;
    // the cursor must still point at the first slash.
    std::string bad = "/a[/ rest";
    p = bad.c_str();
    EXPECT_EQ(compile_regex(p), nullptr);
    EXPECT_EQ(p, bad.c_str()) << "a failed compilation leaves the cursor";
}

TEST(Regex, ExplicitTextEnd)
{
    Regex_ptr re = compile("/a+$/");
    ASSERT_TRUE(re);
    std::string s = "aaab";
    const char* end = nullptr;
    // With the end set after three characters, $ holds there although a 'b' follows in memory.
    // With the end at 4 that 'b' lies between the last 'a' and the end, so the next call finds no
    // match.
    EXPECT_EQ(match_regex(re.get(), s.data(), s.data() + 3, &end), s.data());
    EXPECT_EQ(end, s.data() + 3);
    EXPECT_EQ(match_regex(re.get(), s.data(), s.data() + 4, &end), nullptr);

    // A zero character inside the text is an ordinary character there.
    Regex_ptr zero = compile("/a\\0b/");
    // The length is given because the constructor from a plain literal would stop at the zero
    // character and leave only "a".
    std::string z("a\0b", 3);
    EXPECT_EQ(match_regex(zero.get(), z.data(), z.data() + 3, &end), z.data());
    EXPECT_EQ(end, z.data() + 3);
}

// A repetition marked possessive does not give characters back. That is sound only if what follows
// can never begin with something the repetition takes: after [0-9]+ no digit given back could
// match the x, whereas a+ must return one 'a' for /a+a/ to match.
TEST(Regex, PossessiveMarking)
{
    struct {
        const char* pattern;
        bool possessive;
    } cases[] = {
        {"/[0-9]+x/", true},     // digits can never begin the x
        {"/a+a/", false},        // overlapping
        {"/b+(bc)?x/", false},   // the optional group may begin with b
        {"/a{1,/a/}b/", false},  // qualified: its candidates must all stay
        {"/a{2}/", false},       // no next node
        {"/a{2,2}b/", false},    // fixed count
        {"/(ab)*c/", true},        {"/(ab)*a/", false},
        {"/a*(b){>}/", false},  // a scan may begin anywhere
        {"/a*[A-Z]{i}/", false},   {"/[b-z]*(a){i}/", true},
        {"/[A-Z]*(a){i}/", false},  // A may begin the rest
    };
    for (const auto& c : cases) {
        Regex_ptr re = compile(c.pattern);
        ASSERT_TRUE(re) << c.pattern;
        // Only the first node is examined, so each pattern in the table has to start with the
        // repeated element. Comparing with 0 turns the masked bit into a bool that can be compared
        // with the expected one.
        EXPECT_EQ((re->flags & REGEX_POSSESSIVE) != 0, c.possessive) << c.pattern;
    }
}

TEST(Regex, LiteralRunsAreMerged)
{
    Regex_ptr re = compile("/abc+de{i}f/");
    ASSERT_TRUE(re);
    // "ab", "c+", "d", "e"{i}, "f": runs break at qualifiers and case changes.
    ASSERT_EQ(re->kind, REGEX_LITERAL);
    // The text is built from pointer and length, so the test does not depend on a terminator
    // behind the literal. The c is missing here because + binds to the last character alone and
    // splits it from the run.
    EXPECT_EQ(std::string(re->literal, re->literal_length), "ab");
    ASSERT_TRUE(re->next);
    EXPECT_EQ(re->next->literal_length, 1);
    ASSERT_TRUE(re->next->next);
    EXPECT_EQ(std::string(re->next->next->literal, re->next->next->literal_length), "d");

    Regex_ptr kw = compile("/(examine){i,#2}/");
    ASSERT_TRUE(kw);
    // Checked first and fatally, since the lines below follow kw->group.
    ASSERT_EQ(kw->kind, REGEX_GROUP);
    EXPECT_EQ(kw->abbrev_min, REGEX_NO_ABBREV) << "the minimum moves to the literal";
    EXPECT_EQ(kw->group->abbrev_min, 2);
    EXPECT_EQ(std::string(kw->group->literal, kw->group->literal_length), "examine");
}

// The pattern is a std::string here because the longest ones are built at run time.
struct Error_case {
    std::string pattern;
    std::string message;
};

std::ostream& operator<<(std::ostream& os, const Error_case& c)
{
    // Keeps the very long patterns out of the test names: the one with 5000 parentheses shows its
    // first 20 characters and "(5002 characters)", counting both slashes.
    if (c.pattern.size() <= 40)
        return os << display(c.pattern);
    return os << display(c.pattern.substr(0, 20)) << "... (" << c.pattern.size() << " characters)";
}

class Regex_error : public ::testing::TestWithParam<Error_case> {};

TEST_P(Regex_error, ReportsTheText)
{
    const Error_case& c = GetParam();
    // Starts with old text so that the comparison also shows that the message replaces the string
    // and is not appended to it.
    std::string error = "stale";
    const char* p = c.pattern.c_str();
    EXPECT_EQ(compile_regex(p, &error), nullptr);
    EXPECT_EQ(error, c.message);
    // The cursor is set again so that this second call does not depend on what the first one did
    // to it.
    p = c.pattern.c_str();
    EXPECT_EQ(compile_regex(p, nullptr), nullptr) << "no error text wanted";
}

// Messages are compared whole, including the final newline and the prefix, which not all of them
// carry. Some patterns sit just past a limit: 300 is above the largest count of 255, {#3} asks for
// more than the 2 characters of "ab", and 256 characters are one more than a literal may have. In
// "/ab\" the backslash is the last character, so there is neither an escape nor a closing slash.
INSTANTIATE_TEST_SUITE_P(
    Texts, Regex_error,
    ::testing::Values(
        Error_case{"abc/", "ERROR:  regular expression must begin with a \"/\" character.\n"},
        Error_case{"", "ERROR:  regular expression must begin with a \"/\" character.\n"},
        Error_case{"/abc", "ERROR:  Regular expression not properly terminated.\n"},
        Error_case{"/(abc/", "ERROR:  Regular expression not properly terminated.\n"},
        Error_case{"/ab\\", "ERROR:  Regular expression not properly terminated.\n"},
        Error_case{"/|a/", "ERROR:  \"|\" character not preceded by reg expr.\n"},
        Error_case{"/a(|b)/", "ERROR:  \"|\" character not preceded by reg expr.\n"},
        Error_case{"/[z-a]/", "ERROR:  z > a in character range specifier in character set.\n"},
        Error_case{"/[abc/", "ERROR:  character set delimiter, \"]\", was not found.\n"},
        Error_case{"/a{3", "ERROR:  qualification specifier not terminated with \"}\".\n"},
        Error_case{"/a{3,0}/", "ERROR:  2nd number in \"{m,n}\" qualifier must be > 0\n"},
        Error_case{"/a{3,2}/", "ERROR:  2nd number in \"{m,n}\" qualifier must be >= 1st number\n"},
        Error_case{"/a{1,2,3}/",
                   "ERROR:  Too many numeric fields detected inside qualification specifier.\n"},
        Error_case{"/a{-1}/", "ERROR:  expected number in \"{n}\" qualifier\n"},
        Error_case{"/a{300}/", "ERROR:  number in \"{}\" qualifier must not exceed 255\n"},
        Error_case{"/a{#}/", "ERROR:  no number immediately follows \"#\" within \"{}\" qualifier.\n"},
        Error_case{"/a{>x}/", "ERROR:  Unexpected character after \">\" qualifier.\n"},
        Error_case{"/a{/(/}/",
                   "ERROR:  invalid syntax found when defining a qualifying regular expression.\n"},
        Error_case{"/a{^x}/", "ERROR:  unexpected character, \"^\", in \"{}\" qualifier.\n"},
        Error_case{"/a{q}/", "ERROR:  unexpected character, \"q\", in \"{}\" qualifier.\n"},
        Error_case{"/^*/", "ERROR:  qualifier not allowed after \"^\" anchor.\n"},
        Error_case{"/(ab|c){#1}/", "\"{#1}\" qualifier does not exclusively bound a literal string.\n"},
        Error_case{"/(a+b){#1}/", "\"{#1}\" qualifier does not exclusively bound a literal string.\n"},
        Error_case{"/(ab){#3}/",
                   "\"{#3}\" value is longer than the literal string, \"ab\" which it qualifies.\n"},
        Error_case{"/" + std::string(256, 'k') + "/", "Literal length too long.\n"},
        Error_case{"/" + std::string(200, '(') + std::string(200, ')') + "/",
                   "ERROR:  Regular expression nested too deeply.\n"},
        Error_case{"/" + std::string(5000, '(') + "/", "ERROR:  Regular expression nested too deeply.\n"}));

TEST(Regex, LongestLiteralAndDeepestNesting)
{
    // 255 is the longest literal accepted; the error table holds the refused 256. The subject is
    // one character longer, so an end of 255 shows that the whole literal and no more was
    // compared.
    Regex_ptr lit = compile("/" + std::string(255, 'k') + "/");
    ASSERT_TRUE(lit);
    EXPECT_EQ(match_end(lit.get(), std::string(256, 'k')), 255);

    // The + belongs to the outermost of the 90 groups, so each repetition goes down through all of
    // them for one 'a' and "aaa" gives 3. The error table shows 200 levels being refused.
    Regex_ptr nested = compile("/" + std::string(90, '(') + "a" + std::string(90, ')') + "+/");
    ASSERT_TRUE(nested);
    EXPECT_EQ(match_end(nested.get(), "aaa"), 3);
}

TEST(Regex, LongSequencesAreBoundedNotCrashed)
{
    // Every optional element is a node of its own, one matcher frame deep.
    std::string ok = "/";
    // The ? on each 'a' keeps the elements from being merged into one literal. All 1500 take a
    // character and the b adds one, hence 1501.
    for (int i = 0; i < 1500; ++i)
        ok += "a?";
    ok += "b/";
    Regex_ptr re = compile(ok);
    ASSERT_TRUE(re);
    EXPECT_EQ(match_end(re.get(), std::string(1500, 'a') + "b"), 1501);

    std::string too_long = "/";
    // 2100 elements are beyond what the compiler accepts, so the bound lies between the two
    // lengths tried here. Refusing at compile time is what keeps the matcher's depth limited.
    for (int i = 0; i < 2100; ++i)
        too_long += "a?";
    too_long += "/";
    std::string error;
    EXPECT_FALSE(compile(too_long, &error));
    EXPECT_EQ(error, "ERROR:  Regular expression too complex.\n");
}

TEST(Regex, DeepMatchRunsOnAThreadToo)
{
    std::string pattern = "/";
    for (int i = 0; i < 1500; ++i)
        pattern += "a?";
    pattern += "/";
    Regex_ptr re = compile(pattern);
    ASSERT_TRUE(re);
    // -2 is neither an offset nor the -1 of a failed match, so a thread that never stored its
    // result would show.
    long end = -2;
    // A thread's stack can be smaller than the main thread's, so the depth accepted by the
    // compiler has to fit there as well. The lambda works on the locals by reference; the join
    // keeps them alive long enough and makes the write to end visible before it is read.
    std::thread t([&] { end = match_end(re.get(), std::string(1500, 'a')); });
    t.join();
    EXPECT_EQ(end, 1500);
}

TEST(Regex, LongSubjectsDoNotRecurse)
{
    // Repetitions are iterative: a long text costs no stack.
    Regex_ptr re = compile(comment_pattern);
    ASSERT_TRUE(re);
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "/* c */ \t";
    // Each round adds 9 characters, so the match runs over 180000 of them and stops at the x,
    // which no alternative accepts.
    EXPECT_EQ(match_end(re.get(), text + "x"), static_cast<long>(text.size()));
}

TEST(Regex, PrintedFormCompilesToTheSameBehaviour)
{
    const char* patterns[] = {
        "/(help){i}/",
        "/(go_clk_domain){i,#3}/",
        "/\\n|\\0/",
        "/(0(x{i}))?[0-9a-f]{1,i}/",
        "/(\\s|\\/\\/.*|!\\/.*|\\/\\*(\\*\\/){>+})*/",
        "/[]x^-]{2,5}[^a]/",
        "/^a.b*c+d?$/",
        "/[a-z]{1,/abc$/,^/x/,</;/}/",
        "/a|b|/",
        "/\\x01\\t\\\\\\//",
    };
    // The printed form need not equal the source text, so the loop asks for a fixed point:
    // compiling the printed text and printing it again must change nothing.
    for (const char* pattern : patterns) {
        Regex_ptr re = compile(pattern);
        ASSERT_TRUE(re) << pattern;
        std::string printed = regex_to_text(re.get());
        Regex_ptr again = compile(printed);
        ASSERT_TRUE(again) << pattern << " printed as " << printed;
        EXPECT_EQ(regex_to_text(again.get()), printed) << pattern;
    }
    Regex_ptr kw = compile("/(examine){i,#2}/");
    // The compiler moves the minimum of 2 from the group to the literal inside it, yet it has to
    // be printed back as a qualifier of the group. "EXAM" then checks the recompiled form: case is
    // ignored and 4 characters satisfy the minimum.
    EXPECT_EQ(regex_to_text(kw.get()), "/(examine){i,#2}/");
    Regex_ptr again = compile(regex_to_text(kw.get()));
    EXPECT_EQ(match_end(again.get(), "EXAM"), 4);
}

TEST(Regex, PrintWritesToStandardOutput)
{
    Regex_ptr re = compile("/a[bc]*/");
    // The capture has to start before print_regex writes and lasts until GetCapturedStdout. The
    // expected text has no newline, so print_regex must not add one.
    testing::internal::CaptureStdout();
    print_regex(re.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "/a[bc]*/");
}

TEST(Regex, FormatError)
{
    std::string buf = "old";
    format_error(&buf, "%s %d", "x", 12);
    EXPECT_EQ(buf, "x 12");
    // A null buffer is allowed and the message is dropped, which is how callers say they want no
    // error text.
    format_error(nullptr, "%s", "dropped");
    // Long enough that a small fixed buffer would cut it; the result must hold all 5001
    // characters.
    std::string big(5000, 'y');
    format_error(&buf, "%s!", big.c_str());
    EXPECT_EQ(buf, big + "!");
}

TEST(Regex, NullArgumentsDoNotMatch)
{
    Regex_ptr re = compile("/a/");
    const char* end = nullptr;
    // A null expression and a null text each count as no match. The end pointer is optional, and
    // free_regex must accept null.
    EXPECT_EQ(match_regex(nullptr, "a", &end), nullptr);
    EXPECT_EQ(match_regex(re.get(), nullptr, &end), nullptr);
    EXPECT_NE(match_regex(re.get(), "a", nullptr), nullptr);
    free_regex(nullptr);
}

TEST(Charset, Operations)
{
    Charset a, b;
    charset_add(a, 'x');
    charset_add(b, 'y');
    // False only if a new Charset starts out empty, since one different character was added to
    // each.
    EXPECT_FALSE(charset_intersects(a, b));
    // The first argument receives the union: b becomes {x, y} and a stays {x}, so the two now
    // share x.
    charset_union(b, a);
    EXPECT_TRUE(charset_intersects(a, b));
    // Inversion covers the full byte range, so 255 is in the set afterwards, and so is 0, which
    // the clear below has to remove again.
    charset_invert(a);
    EXPECT_FALSE(a.has('x'));
    EXPECT_TRUE(a.has(255));
    charset_clear(a);
    EXPECT_FALSE(a.has(0));
}

// Random patterns of the subset Python's re shares with this dialect (with
// the kit's atomic groups as Python's atomic groups), checked against it.
TEST(Regex, AgreesWithPythonOnRandomPatterns)
{
    // sys.exit receives True, that is status 1, for versions before 3.11, the first whose re
    // module has atomic groups. A missing interpreter also gives a nonzero status, so both cases
    // skip the test.
    if (std::system("python3 -c 'import sys; sys.exit(sys.version_info < (3, 11))' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3 3.11 or newer is not available";
    // KIT_SOURCE_DIR has to be defined by the build as a string literal, since it is joined to its
    // neighbours at compile time.
    std::string cmd = "python3 " KIT_SOURCE_DIR "/tests/kernel/regex_differential.py 7 600";
    FILE* f = popen(cmd.c_str(), "r");
    ASSERT_TRUE(f);
    std::string out;
    char buf[4096];
    size_t n;
    // The output is read to its end before pclose, so the script is never left waiting on a full
    // pipe.
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    // A script that stops with an error fails the test here, before its partial output is used.
    ASSERT_EQ(pclose(f), 0);
    std::istringstream lines(out);
    std::string line;
    int checked = 0;
    while (std::getline(lines, line)) {
        // A line holds pattern, tab, subject, tab and expected end. Taking the first and the last
        // tab allows tabs inside the subject but not in the pattern. If both searches find the
        // same tab, a field is missing.
        size_t t1 = line.find('\t'), t2 = line.rfind('\t');
        ASSERT_NE(t1, std::string::npos);
        ASSERT_NE(t1, t2);
        std::string pattern = line.substr(0, t1);
        std::string subject = line.substr(t1 + 1, t2 - t1 - 1);
        long expected = std::stol(line.substr(t2 + 1));
        std::string error;
        Regex_ptr re = compile(pattern, &error);
        ASSERT_TRUE(re) << pattern << ": " << error;
        EXPECT_EQ(match_end(re.get(), subject), expected) << pattern << " on \"" << subject << "\"";
        ++checked;
    }
    // The loop would pass on empty output, so the number of cases is fixed too. It has to be
    // adapted when the script's arguments change.
    EXPECT_EQ(checked, 2400);
}

}  // namespace

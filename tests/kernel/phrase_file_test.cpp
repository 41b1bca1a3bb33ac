/*
 * Tests a parser whose grammar is a list of named phrases read from a text file. A test loads
 * definitions, parses a text by phrase name, and checks the returned count, the place where
 * parsing stopped, the result table and the printed messages. The phrase list and the result table
 * are shared state, so results must be read before the next parse, and a new read replaces the
 * list. The fixture loads a known good file before each test and frees the list after it. A
 * parameterised suite feeds in malformed files and expects the exact message while the earlier
 * phrases stay usable.
 */
#include "kernel/parse/phrase_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// KIT_TEST_DATA has to be defined by the build as a string naming the test data folder.
const std::string good_file = std::string(KIT_TEST_DATA) + "/phrase/good.phr";

std::string write_temp(const std::string& name, const std::string& content)
{
    // Binary mode keeps the line ends exactly as given, which the carriage return test depends on.
    std::string path = testing::TempDir() + "phrase_" + name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller opens the path. A file of the same name is overwritten.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

class Phrase_file : public ::testing::Test {
protected:
    // If the good file cannot be read, the ASSERT keeps the test body from running against an
    // empty list.
    void SetUp() override { ASSERT_EQ(read_phrase_defs(good_file.c_str()), 1); }
    // Frees whichever list is current, as some tests replace the one from SetUp().
    void TearDown() override { free_phrase_defs(); }

    // Parses quietly; returns the count and sets rest to the text left.
    int parse(const std::string& text, const char* names, std::string* rest = nullptr)
    {
        // Starts as null so that a parser that never sets it shows up as "<null>" in rest.
        const char* end = nullptr;
        int n = parse_fixed_phrase(text.c_str(), names, 0, &end);
        if (rest)
            *rest = end ? std::string(end) : std::string("<null>");
        return n;
    }
};

TEST_F(Phrase_file, EndOfLine)
{
    EXPECT_EQ(parse("", "eol_only"), 1);
    // The line end counts as a matched subphrase, hence 1; a failed parse returns 0.
    EXPECT_EQ(parse("\n", "eol_only"), 1);
    EXPECT_EQ(parse("x", "eol_only"), 0);
}

TEST_F(Phrase_file, CharacterCounts)
{
    std::string rest;
    // two_digits takes exactly two characters and leaves the third, while digits takes as many as
    // fit. Both fail rather than accept too few: "1x" has one digit and "x" has none.
    EXPECT_EQ(parse("123", "two_digits", &rest), 1);
    EXPECT_STREQ(phrase_result_text(0), "12");
    EXPECT_EQ(rest, "3");
    EXPECT_EQ(parse("123x", "digits", &rest), 1);
    EXPECT_STREQ(phrase_result_text(0), "123");
    EXPECT_EQ(rest, "x");
    EXPECT_EQ(parse("1x", "two_digits"), 0);
    EXPECT_EQ(parse("x", "digits"), 0);
}

// A count of 0 marks a text that must be refused, and the two values are then not looked at. For
// accepted texts both are checked, so an integer must leave the float at 0 and a real must leave
// the integer at 0.
struct Number_case {
    const char* phrase;
    const char* text;
    int count;
    int32_t ivalue;
    float fvalue;
};

TEST_F(Phrase_file, NumbersAndBounds)
{
    // small accepts 0 and 31 but neither -1 nor 32. hex needs the 0x prefix and takes up to 32
    // bits: 0xFFFFFFFF is stored as -1 in the signed result, while 0x100000000 needs a 33rd bit
    // and fails. A value too large to hold is refused, not wrapped.
    const Number_case cases[] = {
        {"small", "31", 2, 31, 0},       {"small", "0", 2, 0, 0},
        {"small", "32", 0, 0, 0},        {"small", "-1", 0, 0, 0},
        {"small", "+5", 2, 5, 0},        {"small", "+", 0, 0, 0},
        {"small", "x", 0, 0, 0},         {"small", "99999999999", 0, 0, 0},
        {"hex", "0x1F", 2, 31, 0},       {"hex", "0X1f\n", 2, 31, 0},
        {"hex", "1F", 0, 0, 0},          {"hex", "0x", 0, 0, 0},
        {"hex", "0xFFFFFFFF", 2, -1, 0}, {"hex", "0x100000000", 0, 0, 0},
        {"real", "2.5", 1, 0, 2.5f},     {"real", "-1.25", 1, 0, -1.25f},
        {"real", ".5", 1, 0, 0.5f},      {"real", "-1.5", 0, 0, 0},
        {"real", "3", 0, 0, 0},          {"real", ".", 0, 0, 0},
        {"real", "-", 0, 0, 0},
    };
    for (const Number_case& c : cases) {
        EXPECT_EQ(parse(c.text, c.phrase), c.count) << c.phrase << " " << c.text;
        if (c.count) {
            EXPECT_EQ(phrase_result_int(0), c.ivalue) << c.text;
            // Exact comparison works because 2.5, -1.25 and 0.5 have exact binary forms.
            EXPECT_EQ(phrase_result_float(0), c.fvalue) << c.text;
        }
    }
}

TEST_F(Phrase_file, NumbersStopAtTheirLineEnd)
{
    std::string rest;
    // The newline satisfies the end of line subphrase, so the count is 2, yet it is not consumed
    // and still heads the remaining text.
    EXPECT_EQ(parse("0x1F\nmore", "hex", &rest), 2);
    EXPECT_EQ(rest, "\nmore");
}

TEST_F(Phrase_file, OptionalLiteralKeepsThePosition)
{
    // An absent optional literal still takes its result position, so the count is 2 either way and
    // the x is found at index 1.
    EXPECT_EQ(parse("x", "optional"), 2);
    EXPECT_STREQ(phrase_result_text(0), "");
    EXPECT_STREQ(phrase_result_text(1), "x");
    EXPECT_EQ(parse("abcx", "optional"), 2);
    EXPECT_STREQ(phrase_result_text(0), "abc");
    // "ab" is only part of the optional "abc", so nothing is skipped. The x is then looked for at
    // the 'a' and not after the 'b'.
    EXPECT_EQ(parse("abx", "optional"), 0);
}

TEST_F(Phrase_file, QuotedOperands)
{
    std::string rest;
    // The quotes around hi are part of the matched text, so they appear in the result.
    EXPECT_EQ(parse("say \"hi\"zyx!", "quoted", &rest), 2);
    EXPECT_STREQ(phrase_result_text(0), "say \"hi\"");
    EXPECT_STREQ(phrase_result_text(1), "zyx") << "a missing closing quote takes the rest of the line";
    EXPECT_EQ(rest, "!");
}

TEST_F(Phrase_file, LaterDefinitionWins)
{
    EXPECT_EQ(parse("two", "dup"), 1);
    // The earlier definition is not a fallback: once a later one has the same name, its text no
    // longer parses.
    EXPECT_EQ(parse("one", "dup"), 0);
    EXPECT_EQ(find_fixed_phrase("empty_phrase_is_dropped"), nullptr);
}

TEST_F(Phrase_file, Alternatives)
{
    // Whichever alternative matches puts its result at position 0 and the count is the same, so a
    // caller has to tell from the result which one it was.
    EXPECT_EQ(parse("go", "word_or_num"), 2);
    EXPECT_STREQ(phrase_result_text(0), "go");
    EXPECT_EQ(parse("42", "word_or_num"), 2);
    EXPECT_EQ(phrase_result_int(0), 42);
    EXPECT_EQ(parse("b", "word_or_num"), 2);
    EXPECT_STREQ(phrase_result_text(0), "b");
    EXPECT_EQ(parse("z", "word_or_num"), 0);
}

TEST_F(Phrase_file, FieldLine)
{
    // A result's index is the place of its subphrase within the phrase, which is why the name, the
    // equals sign and the number are found at 0, 2 and 4 out of seven.
    EXPECT_EQ(parse("alu_op = 0x3A  ", "field"), 7);
    EXPECT_STREQ(phrase_result_text(0), "alu_op");
    EXPECT_STREQ(phrase_result_text(2), "=");
    EXPECT_EQ(phrase_result_int(4), 0x3A);
    EXPECT_EQ(parse("alu_op=0x0", "field"), 0) << "HNUM <> 0";
}

TEST_F(Phrase_file, SeveralNamesTryEachInTurn)
{
    std::string rest;
    // small fails at the x; hex then fills the table from position 0.
    EXPECT_EQ(parse("0x10", "small  hex", &rest), 2);
    EXPECT_EQ(phrase_result_int(0), 16);
    EXPECT_EQ(rest, "");
    // Naming a phrase twice is allowed; the parse fails when no name in the list fits.
    EXPECT_EQ(parse("zz", "small hex small"), 0);
}

TEST_F(Phrase_file, ReportsFailingSubphrases)
{
    // output is the exact text on stdout. For "40" the number is read but lies above the limit of
    // 31. For "1y" the remaining text is shown from where the failing subphrase began, so the 1
    // that did fit is still part of it.
    struct {
        const char* text;
        const char* names;
        const char* output;
    } cases[] = {
        {"x", "small", "\nPARSE ERROR:  Expected numeric field.\nERROR:  Expected numeric field...stop.\n"},
        {"+", "small",
         "\nERROR:  \"+\", or \"-\"  found without adjacent digit.\n        ==> Unsuccessful integer conversion ...stop.\n"},
        {"40", "small", "\nPARSE ERROR:  Parsed number is outside of specified range."},
        {"5x", "small", "\nPARSE ERROR:  End of line expected...remaining characters = \"x\"\n"},
        {"1F", "hex", "\nERROR:  Expected hex numeric field...stop.\n"},
        {"-", "real",
         "\nERROR:  \"+\", \"-\", or \".\" found without adjacent digit.\n        ==> Unsuccessful numeric conversion ...stop.\n"},
        {"y", "optional", "\nPARSE ERROR:  String, \"x\" not found."},
        {"1y", "two_digits",
         "\nPARSE ERROR:  Wrong or insufficient characters encountered.\n              Remaining unparsed string = \"1y\""},
        {"y", "digits",
         "\nPARSE ERROR:  No expected characters found.\n              Remaining unparsed string = \"y\""},
        {"z", "word_or_num", "\nPARSE ERROR:  No expected subphrase was found."},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(parse_fixed_phrase(c.text, c.names, 1), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.names << " " << c.text;
        // The same failing parse is run again with the flag at 0, to show that the messages depend
        // on it.
        testing::internal::CaptureStdout();
        EXPECT_EQ(parse_fixed_phrase(c.text, c.names, 0), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "quiet without the report flag";
    }
}

// A phrase reference parses exactly as its name does: count, end, every
// result position and every message.
TEST_F(Phrase_file, ReferenceParsesAsItsName)
{
    // Holds texts that parse and texts that fail, since the messages and the end position have to
    // agree in both cases.
    const struct {
        const char* text;
        const char* name;
    } cases[] = {
        {"", "eol_only"},
        {"x", "eol_only"},
        {"123x", "digits"},
        {"y", "digits"},
        {"1y", "two_digits"},
        {"31", "small"},
        {"40", "small"},
        {"+", "small"},
        {"0x1F", "hex"},
        {"1F", "hex"},
        {"-1.25", "real"},
        {"-", "real"},
        {"y", "optional"},
        {"go", "word_or_num"},
        {"42", "word_or_num"},
        {"z", "word_or_num"},
        {"two", "dup"},
        {"one", "dup"},
        {"alu_op = 0x3A  ", "field"},
        {"alu_op=0x0", "field"},
    };
    // Joins the whole table into one string, including positions beyond the returned count, so
    // leftovers of an earlier parse would show up as a difference.
    auto results = [] {
        std::string all;
        for (int i = 0; i < PHRASE_RESULT_COUNT; ++i)
            all += std::string(phrase_result_text(i)) + "|" + std::to_string(phrase_result_int(i)) + "|" +
                   std::to_string(phrase_result_float(i)) + ";";
        return all;
    };
    for (const auto& c : cases) {
        // One reference serves both passes, so it is also used again after its first parse.
        const Phrase_ref ref(c.name);
        for (int report : {0, 1}) {
            const char* by_name_end = nullptr;
            testing::internal::CaptureStdout();
            const int by_name = parse_fixed_phrase(c.text, c.name, report, &by_name_end);
            const std::string by_name_output = testing::internal::GetCapturedStdout();
            // Must be taken before the parse by reference, which writes to the same result table.
            const std::string by_name_results = results();
            const char* by_ref_end = nullptr;
            testing::internal::CaptureStdout();
            const int by_ref = parse_fixed_phrase(c.text, ref, report, &by_ref_end);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), by_name_output) << c.name << " " << c.text;
            EXPECT_EQ(by_ref, by_name) << c.name << " " << c.text;
            // Compares addresses and not characters: both parses were given c.text, so both must
            // stop at the same place in it.
            EXPECT_EQ(by_ref_end, by_name_end) << c.name << " " << c.text;
            EXPECT_EQ(results(), by_name_results) << c.name << " " << c.text;
        }
    }
}

// A reference looked up once follows the phrase list when it changes.
TEST_F(Phrase_file, ReferenceFollowsTheListItWasFoundIn)
{
    // Looked up in the list of the good file, then kept while that list is replaced and later
    // freed.
    const Phrase_ref ref("digits");
    EXPECT_EQ(parse_fixed_phrase("12a", ref, 0), 1);
    EXPECT_STREQ(phrase_result_text(0), "12");
    // The new file defines the same name for the letter a, so the two definitions cannot be
    // mistaken for each other: "12a" fits the first and "aa1" the second.
    const std::string other = write_temp("letters.phr", "digits\n CHAR 0 \"a\"\n");
    ASSERT_EQ(read_phrase_defs(other.c_str()), 1);
    EXPECT_EQ(parse_fixed_phrase("12a", ref, 0), 0) << "the new definition takes no digit";
    EXPECT_EQ(parse_fixed_phrase("aa1", ref, 0), 1);
    EXPECT_STREQ(phrase_result_text(0), "aa");
    // With no list left, the reference must not go on using the definition it found before. It
    // reports its name as not found, and does so even though the report flag is 0.
    free_phrase_defs();
    const char* end = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(parse_fixed_phrase("aa1", ref, 0, &end), 0);
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "\nERROR:  specified phrase name, \"digits\", in cmd_str in parse routine was not found...stop");
    // A reference to a name that is not one name says so as the name does.
    for (const char* names : {"", " small", "small hex"}) {
        // The list was freed above, so it is read again to give both parses the good phrases.
        ASSERT_EQ(read_phrase_defs(good_file.c_str()), 1);
        testing::internal::CaptureStdout();
        const int by_name = parse_fixed_phrase("0x10", names, 0);
        const std::string by_name_output = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        // With "small hex" the parse by name tries two phrases in turn, and the reference must do
        // the same: small stops at the x of "0x10", then hex takes it.
        EXPECT_EQ(parse_fixed_phrase("0x10", Phrase_ref(names), 0), by_name) << '"' << names << '"';
        EXPECT_EQ(testing::internal::GetCapturedStdout(), by_name_output) << '"' << names << '"';
    }
}

TEST_F(Phrase_file, BadRequestsFailWithoutEndingTheProgram)
{
    // These messages come out with the report flag at 0, because the request itself is wrong and
    // not the text. A null names pointer is reported like an empty one. In the last case small
    // alone would accept "1", yet one unknown name refuses the whole request.
    struct {
        const char* names;
        const char* output;
    } cases[] = {
        {"", "\nERROR:  invalid cmd_str parameter, \"\", in parse routine...stop."},
        {" small", "\nERROR:  invalid cmd_str parameter, \" small\", in parse routine...stop."},
        {nullptr, "\nERROR:  invalid cmd_str parameter, \"\", in parse routine...stop."},
        {"small nosuch",
         "\nERROR:  specified phrase name, \"nosuch\", in cmd_str in parse routine was not found...stop"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(parse_fixed_phrase("1", c.names, 0), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    }
    EXPECT_EQ(parse("1", "small"), 2) << "the parser goes on";
}

TEST_F(Phrase_file, LimitsOfTheResultTable)
{
    // A text longer than a result keeps its first characters.
    std::string rest;
    // Only the stored copy is cut to PHRASE_RESULT_TEXT_MAX. The parser still consumes all 5000
    // digits, which is why just the x is left.
    EXPECT_EQ(parse(std::string(5000, '7') + "x", "digits", &rest), 1);
    EXPECT_EQ(std::string(phrase_result_text(0)), std::string(PHRASE_RESULT_TEXT_MAX, '7'));
    EXPECT_EQ(rest, "x");

    // Positions past the table are matched but not stored.
    std::string many = "many\n";
    // Writes one LIT line for each letter from 'a' to 'y', giving more subphrases than the table
    // has positions.
    for (int i = 0; i < 25; ++i)
        many += " LIT \"" + std::string(1, static_cast<char>('a' + i)) + "\"\n";
    ASSERT_EQ(read_phrase_defs(write_temp("many", many).c_str()), 1);
    // The count covers all 25 matches, so it can be larger than the number of stored results.
    // Index 19 is the last one stored, and 'a' + 19 is 't'.
    EXPECT_EQ(parse("abcdefghijklmnopqrstuvwxy", "many"), 25);
    EXPECT_STREQ(phrase_result_text(19), "t");
    EXPECT_STREQ(phrase_result_text(20), "");
    // An index outside the table, negative or too large, gets an empty text or a zero instead of a
    // read out of bounds.
    EXPECT_STREQ(phrase_result_text(-1), "");
    EXPECT_EQ(phrase_result_int(99), 0);
}

TEST_F(Phrase_file, WindowsLineEnds)
{
    // The carriage return before each newline must not become part of the phrase name or of a
    // keyword; otherwise neither the lookup of "crlf" nor EOL would work.
    ASSERT_EQ(read_phrase_defs(write_temp("crlf", "crlf\r\n LIT \"a\"\r\n EOL\r\n").c_str()), 1);
    EXPECT_EQ(parse("a", "crlf"), 2);
    EXPECT_EQ(find_fixed_phrase("small"), nullptr) << "a new read replaces the list";
}

// One malformed phrase file and the report it must cause. name also goes into the temporary file's
// name, so it should be unique among the cases.
struct Bad_file {
    const char* name;
    std::string content;
    std::string message;  // the fixed text, before the line that says where
    // Counted from 1, with comment lines included.
    int line;
};

// Lets GoogleTest show a case by its name in failure output, where it would otherwise print the
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Bad_file& b)
{
    return os << b.name;
}

// Takes over SetUp() from Phrase_file, so the good phrases are already loaded when the malformed
// file is read.
class Phrase_file_error : public Phrase_file, public ::testing::WithParamInterface<Bad_file> {};

// A phrase file with an error is reported and refused; the program goes on
// with the phrases it had.
TEST_P(Phrase_file_error, IsReportedAndRefused)
{
    const Bad_file& b = GetParam();
    // The path is kept because the expected message quotes it.
    std::string path = write_temp(b.name, b.content);
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_phrase_defs(path.c_str()), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              b.message + "        (phrase file \"" + path + "\", line " + std::to_string(b.line) + ")\n");
    EXPECT_EQ(parse("31", "small"), 2) << "the phrases read before stay";
    EXPECT_EQ(find_fixed_phrase("p"), nullptr);
}

std::string nested_or(int depth)
{
    std::string s = "p\n";
    for (int i = 0; i < depth; ++i)
        s += std::string(i + 1, ' ') + "OR\n";
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, Phrase_file_error,
    ::testing::Values(
        Bad_file{"blank_col1", "! x\n EOL\n", "\nERROR:  expected non-whitespace char in col 1...stop\n", 2},
        Bad_file{"tab_col1", "p\n\tEOL\n", "\nERROR:  expected non-whitespace char in col 1...stop\n", 2},
        Bad_file{"bad_keyword", "p\n EOL\n BOGUS \"x\"\n",
                 "\nInvalid subphrase name, \"BOGUS\", detected...stop.\n", 3},
        Bad_file{"bad_operator", "p\n INUM ! 3\n",
                 "\nERROR:  Expected \"<\", \">\", or \"=\" in xNUM subphrase...stop\n", 2},
        Bad_file{"bad_second_operator", "p\n INUM >= 0 3\n",
                 "\nERROR:  Expected \"<\", \">\", or \"=\" in xNUM subphrase...stop\n", 2},
        Bad_file{"bound_not_number", "p\n INUM >= x\n", "\nERROR:  Expected numeric field...stop.\n", 2},
        Bad_file{
            "bound_sign_only", "p\n FNUM < -\n",
            "\nERROR:  \"+\", \"-\", or \".\" found without adjacent digit.\n        ==> Unsuccessful numeric conversion ...stop.\n",
            2},
        Bad_file{"char_no_count", "p\n CHAR \"abc\"\n",
                 "\nERROR:  Numeric field expected but not found...stop.\n", 2},
        Bad_file{"char_huge_count", "p\n CHAR 99999999999999 \"a\"\n",
                 "\nERROR:  Character count too large...stop.\n", 2},
        Bad_file{"lit_no_quote", "p\n LIT abc\n", "\nERROR:  Quoted text expected but not found...stop.\n",
                 2},
        Bad_file{"or_empty", "p\n OR\nq\n LIT \"a\"\n", "\nERROR:  No subphrases found in OR struct...stop\n",
                 3},
        Bad_file{"or_at_end", "p\n OR\n", "\nERROR:  No subphrases found in OR struct...stop\n", 2},
        Bad_file{"or_phrase_inside", "p\n OR\n  LIT \"a\"\n! c\nq\n",
                 "\nERROR:  found a phrase name in middle of OR struct...stop\n", 5},
        Bad_file{"or_unterminated", "p\n OR\n  LIT \"a\"\n",
                 "\nERROR:  ENDOR expected before the end of the file...stop\n", 3},
        Bad_file{"endor_alone", "p\n EOL\n ENDOR\n", "\nERROR:  ENDOR found outside an OR struct...stop\n",
                 3},
        Bad_file{"or_too_deep", nested_or(60), "\nERROR:  OR structs nested too deeply...stop\n", 52},
        Bad_file{"long_name", std::string(52, 'n') + "\n EOL\n",
                 "\nERROR:  phrase name, \"" + std::string(52, 'n') +
                     "\", is longer than 51 characters...stop\n",
                 1}));

// Uses no fixture, so there are no phrases loaded beforehand. Failing to open the file gives a
// message without the line number that errors inside a file carry.
TEST(Phrase_file_open, MissingFileFails)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_phrase_defs("/nonexistent/folder/cmc.def"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nERROR:  phrase file, \"/nonexistent/folder/cmc.def\", could not be opened...stop\n");
    // The output for a null path is captured to keep it out of the test log, but its wording is
    // not checked.
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_phrase_defs(nullptr), 0);
    testing::internal::GetCapturedStdout();
}

// The other side of the long_name case: a name of exactly PHRASE_NAME_MAX characters is accepted
// and can be found in full.
TEST(Phrase_file_open, LongestNameIsKept)
{
    std::string name(PHRASE_NAME_MAX, 'n');
    std::string path = write_temp("longest", name + "\n LIT \"a\"\n");
    ASSERT_EQ(read_phrase_defs(path.c_str()), 1);
    EXPECT_EQ(parse_fixed_phrase("a", name.c_str(), 0), 1);
    // There is no fixture here to free the list, so the test does it before the next one starts.
    free_phrase_defs();
}

}  // namespace

#include "assembler/backend/backend_phrases.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

std::string write_temp(const std::string& name, const std::string& content)
{
    std::string path = testing::TempDir() + "quick_phrase_" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// Phrases of every kind the quick way takes, and of the kinds it leaves
// to the parser.
// A phrase of more steps than the table has places.
std::string long_phrase()
{
    std::string text = "long\n";
    for (int i = 0; i < PHRASE_RESULT_COUNT + 2; ++i)
        text += i % 2 ? " LIT \"a\"\n" : " SKIP_CHAR 0 \"b\"\n";
    return text;
}

const char* const phrase_text = "word\n"
                                " CHAR 0 \"abc_\"\n"
                                " LIT \":\"\n"
                                "three\n"
                                " CHAR 3 \"abc\"\n"
                                " SKIP_CHAR 2 \"xy\"\n"
                                " LIT \"!\"\n"
                                "optional\n"
                                " SKIP_CHAR 0 \" \t\"\n"
                                " SKIP_LIT \"}=\"\n"
                                " CHAR 0 \"abcdefghijklmnopqrstuvwxyz\"\n"
                                " SKIP_CHAR 0 \" \t\"\n"
                                " EOL\n"
                                "empty_lit\n"
                                " LIT \"\"\n"
                                " SKIP_CHAR 0 \"a\"\n"
                                "number\n"
                                " CHAR 0 \"abc\"\n"
                                " INUM >= 0\n"
                                "either\n"
                                " OR\n"
                                " LIT \"x\"\n"
                                " CHAR 0 \"ab\"\n"
                                " ENDOR\n"
                                "endl\n"
                                " EOL\n"
                                "short\n"
                                " CHAR 0 \"abc\"\n";

struct Case {
    const char* phrase;
    int positions;
    std::string text;
};

// Every answer of the quick way (match, where it stopped, the results the
// caller reads) must be the parser's.
void expect_as_parser(const Case& c)
{
    Phrase_ref ref(c.phrase);
    Quick_phrase quick(ref, c.positions);
    SCOPED_TRACE(std::string(c.phrase) + " on \"" + c.text.substr(0, 40) + "\"");
    // The parser's table first holds a known text, so that a result the
    // phrase does not fill shows.
    ASSERT_GT(parse_fixed_phrase("abcabcabc:", "word", 0), 0);
    const char* parser_end = nullptr;
    const bool parser = backend_match(c.text.c_str(), ref, &parser_end);
    std::vector<std::string> expected;
    for (int i = 0; i < c.positions; ++i)
        expected.emplace_back(phrase_result_text(i));
    ASSERT_GT(parse_fixed_phrase("abcabcabc:", "word", 0), 0);
    const char* quick_end = nullptr;
    const bool matched = quick.match(c.text.c_str(), &quick_end);
    ASSERT_EQ(matched, parser);
    if (!matched)
        return;
    EXPECT_EQ(quick_end - c.text.c_str(), parser_end - c.text.c_str());
    for (int i = 0; i < c.positions; ++i)
        EXPECT_EQ(std::string(quick.result(i)), expected[static_cast<size_t>(i)]) << "position " << i;
    const char* some_end = nullptr;
    const char* parser_some_end = nullptr;
    EXPECT_EQ(quick.match_some(c.text.c_str(), &some_end),
              backend_match_some(c.text.c_str(), ref, &parser_some_end));
}

class Quick_phrase_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(read_phrase_defs(write_temp("set.phr", phrase_text + long_phrase()).c_str()), 1);
    }
    void TearDown() override { free_phrase_defs(); }
};

TEST_F(Quick_phrase_test, AnswersAsTheParserDoes)
{
    const std::string long_name(2000, 'a');
    const std::vector<Case> cases = {
        {"word", 2, "abc:rest"},
        {"word", 2, "abc rest"},       // no colon
        {"word", 2, ":"},              // no character of the set
        {"word", 2, ""},               // empty text
        {"word", 2, long_name + ":"},  // a result longer than the table keeps
        {"three", 3, "abcxy!"},
        {"three", 3, "abcx!"},                   // fewer than two of the skipped set: nothing taken
        {"three", 3, "abcabc!"},                 // exactly three taken, then no "!"
        {"three", 3, "ab!"},                     // too few
        {"three", 3, std::string("ab\0c!", 5)},  // a NUL is no member
        {"optional", 5, "  }=name  "},
        {"optional", 5, "name\n"},
        {"optional", 5, "\tname x"},  // not the end of the line
        {"optional", 5, "}"},
        {"optional", 5, "}=x"},  // starts with the skipped literal
        {"endl", 1, ""},
        {"endl", 1, "\n"},
        {"endl", 1, "x"},
        {"empty_lit", 2, "aab"},
        {"empty_lit", 2, "b"},  // takes nothing but matches
        {"number", 2, "ab12"},  // numbers: the parser's own way
        {"number", 2, "ab"},
        {"either", 1, "xab"},  // alternatives: the parser's own way
        {"either", 1, "ab"},
        {"short", 3, "abc"},      // reads results the phrase does not fill
        {"undefined", 1, "abc"},  // no such phrase
    };
    for (const Case& c : cases)
        expect_as_parser(c);
}

TEST_F(Quick_phrase_test, FollowsTheDefinitionsInForce)
{
    Phrase_ref ref("word");
    Quick_phrase quick(ref, 1);
    const char* end = nullptr;
    ASSERT_TRUE(quick.match("abc:", &end));
    EXPECT_EQ(std::string(quick.result(0)), "abc");
    // The same name now defined otherwise: the next match follows it.
    ASSERT_EQ(read_phrase_defs(write_temp("other.phr", "word\n CHAR 0 \"xyz\"\n LIT \";\"\n").c_str()), 1);
    EXPECT_FALSE(quick.match("abc:", &end));
    ASSERT_TRUE(quick.match("zy;", &end));
    EXPECT_EQ(std::string(quick.result(0)), "zy");
    free_phrase_defs();
    EXPECT_FALSE(quick.match("zy;", &end));
}

}  // namespace

/*
 * Cuts short texts into tokens with two lexers and checks kind, extent, line count and error
 * message. directive_lex returns strings and ";" comments as tokens and explains errors through a
 * message pointer; reference_lex tells apart labels, brackets and commas. A token points into the
 * input: start includes leading white space, text is where the token proper begins, and end is
 * where the next call must continue. The input must therefore outlive its tokens. The last test
 * covers the helpers that read a token's text, number or spelling.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler/preprocessor/pp_lexer.h"

namespace {

// Holds copies instead of pointers, so a result stays valid after the input string, often a
// temporary, is gone.
struct Lexed {
    ucp_TokenKind kind;
    std::string full;  // from the start, leading white space included
    std::string text;
    // Line ends passed over in reaching or reading the token, which a caller needs to keep its
    // line number right.
    int lines;
    std::string message;
};

// Lexes the whole text by starting each call at the end of the previous token. reference_lex
// reports no message, so that field stays empty for it.
std::vector<Lexed> lex_all(const std::string& s, bool reference)
{
    std::vector<Lexed> out;
    const char* p = s.data();
    const char* end = s.data() + s.size();
    // The bound ends the test if a lexer ever stops advancing.
    for (int guard = 0; guard < 100; ++guard) {
        const char* msg = nullptr;
        ucp_Token t = reference ? reference_lex(p, end) : directive_lex(p, end, &msg);
        out.push_back(
            {t.kind, std::string(t.start, t.end), std::string(t.text, t.end), t.lines, msg ? msg : ""});
        // Reaching the end of the range also stops the loop, so "a;c" gives two tokens and no
        // TK_EOF after them.
        if (t.kind == TK_EOF || t.end >= end)
            break;
        p = t.end;
    }
    return out;
}

TEST(DirectiveLexer, NameThenCommentKeepsLeadingBlanks)
{
    auto t = lex_all("  x  ; word\n", false);
    // The ";" comment stops before the line end, which remains a token of its own.
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].kind, TK_IDENT);
    EXPECT_EQ(t[0].full, "  x");
    EXPECT_EQ(t[1].kind, TK_COMMENT);
    EXPECT_EQ(t[1].full, "  ; word");
    EXPECT_EQ(t[1].text, "; word");
    EXPECT_EQ(t[2].kind, TK_EOL);
}

TEST(DirectiveLexer, CommentSpanningLinesCountsThemAndIsDropped)
{
    auto t = lex_all(" /* a\nb\nc */ name\n", false);
    EXPECT_EQ(t[0].kind, TK_IDENT);
    // The two line ends inside the dropped comment are counted on the name that follows it.
    EXPECT_EQ(t[0].lines, 2);
    EXPECT_EQ(t[0].full, " name");  // white space before the comment goes with it
}

TEST(DirectiveLexer, TokenShapes)
{
    struct Case {
        const char* input;
        std::vector<std::pair<ucp_TokenKind, const char*>> tokens;
    };
    // A number is not always one token: "0x1F+1" stays whole, but "0xAB" splits after the x and
    // "1ab" before the b. A "//" comment vanishes while a ";" comment is kept. A byte above 127
    // does not belong to a name and splits it.
    const Case cases[] = {
        {"0xAB\n", {{TK_OTHER, "0x"}, {TK_IDENT, "AB"}, {TK_EOL, "\n"}}},
        {"0x1F+1\n", {{TK_OTHER, "0x1F+1"}, {TK_EOL, "\n"}}},
        {"#define\n", {{TK_OTHER, "#"}, {TK_IDENT, "define"}, {TK_EOL, "\n"}}},
        {"\"a\\\"b\"\n", {{TK_STRING, "\"a\\\"b\""}, {TK_EOL, "\n"}}},
        {"a // note\n", {{TK_IDENT, "a"}, {TK_EOL, "\n"}}},
        {"a;c", {{TK_IDENT, "a"}, {TK_COMMENT, ";c"}}},
        {"x\xe9y\n", {{TK_IDENT, "x"}, {TK_OTHER, "\xe9"}, {TK_IDENT, "y"}, {TK_EOL, "\n"}}},
        {"1ab\n", {{TK_OTHER, "1a"}, {TK_IDENT, "b"}, {TK_EOL, "\n"}}},
        {"  ", {{TK_EOF, ""}}},
        {"a/b\n", {{TK_IDENT, "a"}, {TK_OTHER, "/"}, {TK_IDENT, "b"}, {TK_EOL, "\n"}}},
    };
    for (const Case& c : cases) {
        auto t = lex_all(c.input, false);
        // The sizes must agree before the loop indexes both lists, so a mismatch ends the test
        // here.
        ASSERT_EQ(t.size(), c.tokens.size()) << c.input;
        for (size_t i = 0; i < t.size(); ++i) {
            EXPECT_EQ(t[i].kind, c.tokens[i].first) << c.input << " token " << i;
            EXPECT_EQ(t[i].text, c.tokens[i].second) << c.input << " token " << i;
        }
    }
}

TEST(DirectiveLexer, Errors)
{
    // The error token ends before the line end, so an unclosed string costs only its own line and
    // lexing goes on with the TK_EOL.
    auto eol = lex_all("\"abc\nnext\n", false);
    EXPECT_EQ(eol[0].kind, TK_ERROR);
    EXPECT_EQ(eol[0].message, "EOL in string\n");
    EXPECT_EQ(eol[1].kind, TK_EOL);

    auto eof = lex_all("\"abc", false);
    EXPECT_EQ(eof[0].kind, TK_ERROR);
    EXPECT_EQ(eof[0].message, "EOF in string\n");

    auto comment = lex_all("a /* b\nc", false);
    EXPECT_EQ(comment[1].kind, TK_ERROR);
    EXPECT_EQ(comment[1].message, "EOF in C-style comment\n");
    // Line ends inside an unfinished comment count as well.
    EXPECT_EQ(comment[1].lines, 1);
}

TEST(ReferenceLexer, TokenShapes)
{
    struct Case {
        const char* input;
        std::vector<std::pair<ucp_TokenKind, const char*>> tokens;
    };
    // A quoted string is one TK_OTHER even across lines, so its commas and brackets cannot be
    // taken for argument separators. The colon alone tells a label definition from a reference.
    // Blanks at the end give an empty TK_OTHER, not TK_EOF, and a "//" comment must be closed by a
    // line end or it is an error.
    const Case cases[] = {
        {"lab#: br[lab#]\n",
         {{TK_LABEL_DEF, "lab#:"},
          {TK_IDENT, "br"},
          {TK_OPEN, "["},
          {TK_LABEL_REF, "lab#"},
          {TK_CLOSE, "]"},
          {TK_EOL, "\n"}}},
        {"a[1]\n", {{TK_IDENT, "a"}, {TK_OPEN, "["}, {TK_OTHER, "1"}, {TK_CLOSE, "]"}, {TK_EOL, "\n"}}},
        {"m(x, \"s,(\n)\")\n",
         {{TK_IDENT, "m"},
          {TK_OPEN, "("},
          {TK_IDENT, "x"},
          {TK_COMMA, ","},
          {TK_OTHER, "\"s,(\n)\""},
          {TK_CLOSE, ")"},
          {TK_EOL, "\n"}}},
        {"a+/b\n", {{TK_IDENT, "a"}, {TK_OTHER, "+/"}, {TK_IDENT, "b"}, {TK_EOL, "\n"}}},
        {"x#", {{TK_LABEL_REF, "x#"}}},
        {"", {{TK_EOF, ""}}},
        {"  ", {{TK_OTHER, ""}}},
        {"a /* b", {{TK_IDENT, "a"}, {TK_ERROR, ""}}},
        {"a // b", {{TK_IDENT, "a"}, {TK_ERROR, " b"}}},
    };
    for (const Case& c : cases) {
        auto t = lex_all(c.input, true);
        ASSERT_EQ(t.size(), c.tokens.size()) << c.input;
        for (size_t i = 0; i < t.size(); ++i) {
            EXPECT_EQ(t[i].kind, c.tokens[i].first) << c.input << " token " << i;
            // For an error token only the kind is compared; its text is left open.
            if (t[i].kind != TK_ERROR) {
                EXPECT_EQ(t[i].text, c.tokens[i].second) << c.input << " token " << i;
            }
        }
    }
    auto s = lex_all("\"a\nb\" x", true);
    EXPECT_EQ(s[0].lines, 1);  // the line end inside the string is counted
}

TEST(TokenText, CutsAndStrips)
{
    std::string long_name(600, 'a');
    ucp_Token t = directive_lex(long_name.data(), long_name.data() + long_name.size(), nullptr);
    // The text is cut to 511 characters, so two longer names that differ only after that point
    // read the same.
    EXPECT_EQ(token_text(t).size(), 511u);

    std::string quoted = "\"file.uc\"";
    ucp_Token q = directive_lex(quoted.data(), quoted.data() + quoted.size(), nullptr);
    // With true as second argument the surrounding quotes are removed.
    EXPECT_EQ(token_text(q, true), "file.uc");

    std::string num = " 1234 x";
    ucp_Token n = directive_lex(num.data(), num.data() + num.size(), nullptr);
    int32_t v = 0;
    // The number is read from the token proper, so the leading blank does not matter here. The
    // comparison from the start does include that blank, and "1234" alone fails.
    EXPECT_TRUE(token_number(n, &v));
    EXPECT_EQ(v, 1234);
    EXPECT_TRUE(token_equals_from_start(n, " 1234"));
    EXPECT_FALSE(token_equals_from_start(n, "1234"));

    std::string mixed = "12a";
    ucp_Token m = directive_lex(mixed.data(), mixed.data() + mixed.size(), nullptr);
    // A single character that is not a digit makes the whole token no number; the leading 12 is
    // not used.
    EXPECT_FALSE(token_number(m, &v));

    std::string upper = "DeFine";
    ucp_Token u = directive_lex(upper.data(), upper.data() + upper.size(), nullptr);
    // Case is ignored but the length must agree, so "defin" does not match as a prefix.
    EXPECT_TRUE(token_equals(u, "define"));
    EXPECT_FALSE(token_equals(u, "defin"));
}

}  // namespace

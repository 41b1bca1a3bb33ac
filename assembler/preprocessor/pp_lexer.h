// The preprocessor's two lexers. Both scan in place and allocate nothing;
// leading white space belongs to the token that follows it, so copying every
// token of a line gives the line back (without its C and "//" comments).
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Character classes shared with the expression tokenizer.
enum : uint8_t {
    UCP_CC_LETTER = 0x01,
    UCP_CC_DIGIT = 0x02,
    UCP_CC_BLANK = 0x04,      // space and tab only
    UCP_CC_NAME_MARK = 0x08,  // _ $ @
    UCP_CC_HEX = 0x10,
};

constexpr std::array<uint8_t, 256> ucp_make_char_classes()
{
    std::array<uint8_t, 256> t{};
    for (int c = 'a'; c <= 'z'; ++c)
        t[c] |= UCP_CC_LETTER;
    for (int c = 'A'; c <= 'Z'; ++c)
        t[c] |= UCP_CC_LETTER;
    for (int c = '0'; c <= '9'; ++c)
        t[c] |= UCP_CC_DIGIT | UCP_CC_HEX;
    for (int c = 'a'; c <= 'f'; ++c)
        t[c] |= UCP_CC_HEX;
    for (int c = 'A'; c <= 'F'; ++c)
        t[c] |= UCP_CC_HEX;
    t[' '] |= UCP_CC_BLANK;
    t['\t'] |= UCP_CC_BLANK;
    t['_'] |= UCP_CC_NAME_MARK;
    t['$'] |= UCP_CC_NAME_MARK;
    t['@'] |= UCP_CC_NAME_MARK;
    return t;
}

inline constexpr std::array<uint8_t, 256> ucp_char_class = ucp_make_char_classes();

inline bool ucp_is(char c, uint8_t cls)
{
    return (ucp_char_class[static_cast<unsigned char>(c)] & cls) != 0;
}
inline bool ucp_is_name_start(char c)
{
    return ucp_is(c, UCP_CC_LETTER | UCP_CC_NAME_MARK);
}
inline bool ucp_is_name_char(char c)
{
    return ucp_is(c, UCP_CC_LETTER | UCP_CC_DIGIT | UCP_CC_NAME_MARK);
}
inline bool ucp_is_blank(char c)
{
    return ucp_is(c, UCP_CC_BLANK);
}
inline bool ucp_is_digit(char c)
{
    return ucp_is(c, UCP_CC_DIGIT);
}
inline bool ucp_is_hex(char c)
{
    return ucp_is(c, UCP_CC_HEX);
}

enum ucp_TokenKind : uint8_t {
    TK_EOL,
    TK_STRING,
    TK_COMMENT,
    TK_IDENT,
    TK_OTHER,
    TK_EOF,
    TK_ERROR,
    // reference lexer only
    TK_LABEL_DEF,
    TK_LABEL_REF,
    TK_OPEN,
    TK_CLOSE,
    TK_COMMA,
};

struct ucp_Token {
    const char* start = nullptr;  // leading white space included
    const char* text = nullptr;   // the token's own text
    const char* end = nullptr;
    int lines = 0;  // line ends spanned, those of comments before it included
    ucp_TokenKind kind = TK_EOF;

    size_t length() const { return static_cast<size_t>(end - text); }
    size_t full_length() const { return static_cast<size_t>(end - start); }
};

// Splits source lines. message receives the text of a TK_ERROR.
ucp_Token directive_lex(const char* from, const char* limit, const char** message);
// Splits substituted lines: adds brackets, commas and local labels.
ucp_Token reference_lex(const char* from, const char* limit);

// The token's text (at most 511 characters), without its first and last
// character when strip_quotes is set.
std::string token_text(const ucp_Token& t, bool strip_quotes = false);
// True with the value when every character is a decimal digit.
bool token_number(const ucp_Token& t, int32_t* value);
// The lower-cased text equals pattern (lower case).
bool token_equals(const ucp_Token& t, const char* pattern);
// The same from the token's start, leading white space included.
bool token_equals_from_start(const ucp_Token& t, const char* pattern);

// ASCII lower case of one character.
inline char ucp_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

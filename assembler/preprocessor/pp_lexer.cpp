/*
 * Turns source text into tokens that are pointer ranges into the caller's buffer, so the buffer
 * must outlive them. No position is kept between calls: the text is walked by passing one token's
 * end as the next starting point, and adding up the lines fields gives the line count. Both lexers
 * first pass blanks and C comments through skip_space, then choose by the first character, and
 * whatever no branch claims becomes a TK_OTHER run of digits and punctuation. The token_ helpers
 * then compare, convert or copy these ranges.
 */
#include "assembler/preprocessor/pp_lexer.h"

#include <array>

namespace {

constexpr const std::array<uint8_t, 256>& classes = ucp_char_class;

// Ends a reference-lexer run of numbers or punctuation.
constexpr std::array<bool, 256> make_terminators()
{
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = (classes[c] & UCP_CC_BLANK) != 0;
    // Each character listed here, like the blanks, is consumed by reference_lex before it reaches
    // its final run. One added here without a branch there would give an empty token, and the scan
    // would stop advancing.
    for (char c : {'\n', ';', '"', '(', '[', ')', ']', ','})
        t[static_cast<unsigned char>(c)] = true;
    return t;
}

constexpr std::array<bool, 256> ref_terminators = make_terminators();

inline bool is_ref_terminator(char c)
{
    // Plain char may be signed, so without the cast a byte from 0x80 up would index before the
    // table.
    return ref_terminators[static_cast<unsigned char>(c)];
}

// Skips blanks and C comments. Returns false (p at the limit) when a
// comment is not closed; start moves past each comment.
bool skip_comments(const char*& p, const char* limit, const char*& start, int& lines)
{
    for (;;) {
        while (p < limit && ucp_is_blank(*p))
            ++p;
        // Distances, not p + 1: an empty text comes as two null pointers.
        if (limit - p > 1 && p[0] == '/' && p[1] == '*') {
            p += 2;
            for (;;) {
                if (p >= limit)
                    return false;
                if (p + 1 < limit && p[0] == '*' && p[1] == '/') {
                    p += 2;
                    break;
                }
                if (*p == '\n')
                    ++lines;
                ++p;
            }
            // Blanks before the comment are dropped with it; those after it are kept as the next
            // token's leading space.
            start = p;
            continue;
        }
        return true;
    }
}

// Blanks are what most tokens start with: passed here, and only a comment
// takes the general way.
inline bool skip_space(const char*& p, const char* limit, const char*& start, int& lines)
{
    while (p < limit && ucp_is_blank(*p))
        ++p;
    // The test must match the one in skip_comments, which handles the rest, including further
    // comments.
    if (limit - p > 1 && p[0] == '/' && p[1] == '*')
        return skip_comments(p, limit, start, lines);
    return true;
}

ucp_Token make(const char* start, const char* text, const char* end, int lines, ucp_TokenKind kind)
{
    ucp_Token t;
    t.start = start;
    t.text = text;
    t.end = end;
    t.lines = lines;
    t.kind = kind;
    return t;
}

const char* scan_name(const char* p, const char* limit)
{
    while (p < limit && ucp_is_name_char(*p))
        ++p;
    return p;
}

// Up to and including the closing quote; a backslash keeps a quote in the
// string. Returns the position of the closing quote, or null.
const char* find_closing_quote(const char* open, const char* limit, bool stop_at_eol, bool* hit_eol)
{
    for (const char* q = open + 1; q < limit; ++q) {
        if (*q == '\n' && stop_at_eol) {
            *hit_eol = true;
            // This non-null result is a newline, not a quote, so the caller has to check hit_eol
            // first. The flag is only ever set here, never cleared.
            return q;
        }
        if (*q == '"' && q[-1] != '\\')
            return q;
    }
    return nullptr;
}

}  // namespace

ucp_Token directive_lex(const char* p, const char* limit, const char** message)
{
    const char* start = p;
    int lines = 0;
    if (message)
        *message = nullptr;
    const char* comment_at = p;
    if (!skip_space(p, limit, start, lines)) {
        if (message)
            *message = "EOF in C-style comment\n";
        return make(start, comment_at, limit, lines, TK_ERROR);
    }
    if (p >= limit)
        return make(start, p, p, lines, TK_EOF);
    char c = *p;
    if (c == '\n')
        return make(start, p, p + 1, lines + 1, TK_EOL);
    if (c == ';') {
        const char* q = p;
        while (q < limit && *q != '\n')
            ++q;
        // The newline stays outside the token, so the next call returns it as TK_EOL.
        return make(start, p, q, lines, TK_COMMENT);
    }
    if (ucp_is_name_start(c))
        return make(start, p, scan_name(p, limit), lines, TK_IDENT);
    if (c == '"') {
        bool eol = false;
        const char* q = find_closing_quote(p, limit, true, &eol);
        if (!q) {
            if (message)
                *message = "EOF in string\n";
            return make(start, p, limit, lines, TK_ERROR);
        }
        if (eol) {
            if (message)
                *message = "EOL in string\n";
            // Ending at the newline lets the next call resume there and count the line.
            return make(start, p, q, lines, TK_ERROR);
        }
        return make(start, p, q + 1, lines, TK_STRING);
    }
    if (c == '/' && p + 1 < limit && p[1] == '/') {
        const char* q = p;
        while (q < limit && *q != '\n')
            ++q;
        if (q >= limit)
            return make(limit, limit, limit, lines, TK_EOF);
        // Start is the newline itself, which drops the comment and the blanks before it from
        // copied text.
        return make(q, q, q + 1, lines + 1, TK_EOL);
    }
    bool number = ucp_is_digit(c);
    const char* q = p;
    // A name character ends the run unless it directly follows a digit: "+x" stops before x, "2x"
    // stays whole, and "12ab" gives "12a", then "b". The first character is always taken, since
    // the branches above handle all that would stop it.
    while (q < limit) {
        char ch = *q;
        if (ch == '\n' || ucp_is_blank(ch) || ch == '"' || ch == ';')
            break;
        if (ch == '/' && q + 1 < limit && (q[1] == '/' || q[1] == '*'))
            break;
        if (number) {
            if (!ucp_is_digit(ch))
                number = false;
        } else if (ucp_is_digit(ch)) {
            number = true;
        } else if (ucp_is_name_start(ch)) {
            break;
        }
        ++q;
    }
    return make(start, p, q, lines, TK_OTHER);
}

ucp_Token reference_lex(const char* from, const char* limit)
{
    const char* p = from;
    const char* start = p;
    int lines = 0;
    if (!skip_space(p, limit, start, lines))
        return make(start, limit, limit, lines, TK_ERROR);
    // Trailing blanks come back once as TK_OTHER with empty text, so that they are still copied:
    // two blanks give full_length 2 and length 0. The next call starts at limit and returns
    // TK_EOF.
    if (p >= limit)
        return make(start, p, p, lines, p == from ? TK_EOF : TK_OTHER);
    char c = *p;
    switch (c) {
    case '\n': return make(start, p, p + 1, lines + 1, TK_EOL);
    case ';': {
        const char* q = p;
        while (q < limit && *q != '\n')
            ++q;
        return make(start, p, q, lines, TK_COMMENT);
    }
    case '(':
    case '[': return make(start, p, p + 1, lines, TK_OPEN);
    case ')':
    case ']': return make(start, p, p + 1, lines, TK_CLOSE);
    case ',': return make(start, p, p + 1, lines, TK_COMMA);
    case '"': {
        bool eol = false;
        const char* q = find_closing_quote(p, limit, false, &eol);
        int in_string = 0;
        // An unclosed string is no error here; it runs to limit and may span lines, which are
        // counted below.
        const char* end = q ? q + 1 : limit;
        for (const char* s = p; s < end; ++s)
            if (*s == '\n')
                ++in_string;
        return make(start, p, end, lines + in_string, TK_OTHER);
    }
    default: break;
    }
    if (ucp_is_name_start(c)) {
        const char* q = scan_name(p, limit);
        // The marks belong to the token: "loop#:" is one TK_LABEL_DEF and "loop#" one
        // TK_LABEL_REF.
        if (q < limit && *q == '#') {
            if (q + 1 < limit && q[1] == ':')
                return make(start, p, q + 2, lines, TK_LABEL_DEF);
            return make(start, p, q + 1, lines, TK_LABEL_REF);
        }
        return make(start, p, q, lines, TK_IDENT);
    }
    if (c == '/' && p + 1 < limit && p[1] == '/') {
        const char* q = p;
        while (q < limit && *q != '\n')
            ++q;
        // Unlike in directive_lex, a line comment that reaches limit without a newline is an
        // error.
        if (q >= limit)
            return make(start, p, limit, lines, TK_ERROR);
        return make(q, q, q + 1, lines + 1, TK_EOL);
    }
    bool number = ucp_is_digit(c);
    const char* q = p;
    // Same digit rule as in directive_lex, but brackets and commas also end the run and a slash
    // does not.
    while (q < limit) {
        char ch = *q;
        if (is_ref_terminator(ch))
            break;
        if (number) {
            if (!ucp_is_digit(ch))
                number = false;
        } else if (ucp_is_digit(ch)) {
            number = true;
        } else if (ucp_is_name_start(ch)) {
            break;
        }
        ++q;
    }
    return make(start, p, q, lines, TK_OTHER);
}

std::string token_text(const ucp_Token& t, bool strip_quotes)
{
    const char* b = t.text;
    const char* e = t.end;
    if (strip_quotes) {
        // A shorter text would make the end pass the beginning and the size wrap, so it yields an
        // empty string.
        if (e - b >= 2) {
            ++b;
            --e;
        } else {
            e = b;
        }
    }
    size_t n = static_cast<size_t>(e - b);
    // The cut comes after the quotes are removed, so 511 characters of content can remain.
    if (n > 511)
        n = 511;
    return std::string(b, n);
}

bool token_number(const ucp_Token& t, int32_t* value)
{
    if (t.text == t.end)
        return false;
    // Unsigned arithmetic makes overflow wrap modulo 2^32: "4294967295" gives -1 and "4294967296"
    // gives 0. On failure the caller's value is left untouched.
    uint32_t v = 0;
    for (const char* p = t.text; p < t.end; ++p) {
        if (!ucp_is_digit(*p))
            return false;
        v = v * 10u + static_cast<uint32_t>(*p - '0');
    }
    *value = static_cast<int32_t>(v);
    return true;
}

static bool range_equals(const char* b, const char* e, const char* pattern)
{
    // Only the token is lowered, so a pattern with a capital letter can never match. Testing for
    // the pattern's end first stops a longer token from reading past it.
    for (; b < e; ++b, ++pattern)
        if (*pattern == '\0' || ucp_lower(*b) != *pattern)
            return false;
    // Rejects a token that is only the beginning of the pattern, such as "if" against "ifdef".
    return *pattern == '\0';
}

bool token_equals(const ucp_Token& t, const char* pattern)
{
    return range_equals(t.text, t.end, pattern);
}

bool token_equals_from_start(const ucp_Token& t, const char* pattern)
{
    // A blank before the name makes this fail where token_equals succeeds.
    return range_equals(t.start, t.end, pattern);
}

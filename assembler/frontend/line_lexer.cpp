#include "assembler/frontend/line_lexer.h"

#include <cstddef>

namespace {

// Operand lists nested deeper than this are left to the grammar (which
// has its own limit and message).
constexpr int max_depth = 16;

// The line grammar's white space: blank, tab, line feed, form feed and
// carriage return (a vertical tab is none).
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Character classes, one byte each, made by the compiler: the name loops
// test every character of a line.
enum : unsigned char { WORD_CHAR = 1, NAME_CHAR = 2 };

struct Char_classes {
    unsigned char of[256] = {};
    constexpr Char_classes()
    {
        for (int c = 0; c < 256; ++c) {
            bool word =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
            if (word)
                of[c] = WORD_CHAR | NAME_CHAR;
        }
        // Characters of a name: word characters and - + $ < > ! = @ # ~.
        for (char c : {'-', '+', '$', '<', '>', '!', '=', '@', '#', '~'})
            of[static_cast<unsigned char>(c)] = NAME_CHAR;
    }
};

constexpr Char_classes char_classes;

inline bool is_word_char(char c)
{
    return char_classes.of[static_cast<unsigned char>(c)] & WORD_CHAR;
}

inline bool is_name_char(char c)
{
    return char_classes.of[static_cast<unsigned char>(c)] & NAME_CHAR;
}

// White space and whole comment lines (a comment that the text's end cuts
// off before its line end is no comment line).
const char* skip_comment_lines(const char* p)
{
    for (;;) {
        if (is_blank(*p)) {
            ++p;
        } else if (*p == ';') {
            const char* q = p + 1;
            while (*q && *q != '\n')
                ++q;
            if (*q != '\n')
                return p;
            p = q + 1;
        } else {
            return p;
        }
    }
}

// Blanks, a comment and one line end after a word.
const char* skip_word_end(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == ';')
        while (*p && *p != '\n')
            ++p;
    if (*p == '\n')
        ++p;
    return p;
}

const char* skip_blanks(const char* p)
{
    while (is_blank(*p))
        ++p;
    return p;
}

class Reader {
public:
    explicit Reader(Lexed_line& line) : line_(line) {}

    // A label "name:" or "name#:" at p; null when there is none.
    const char* label(const char* p)
    {
        const char* name = skip_comment_lines(p);
        const char* q = name;
        if (!is_word_char(*q))
            return nullptr;
        while (is_word_char(*q))
            ++q;
        if (*q == '#')
            ++q;
        if (*q != ':')
            return nullptr;
        Lexed_word w;
        w.is_label = true;
        w.leading_begin = p;
        w.leading_end = name;
        w.name_begin = name;
        w.name_end = q;
        w.trailing_begin = q + 1;
        w.trailing_end = skip_word_end(q + 1);
        line_.top.push_back(add(w));
        return w.trailing_end;
    }

    // A word with its optional operand list; sub words end with comment
    // lines, others with their line's comment. Null when the shape is not
    // the plain one.
    const char* word(const char* p, bool sub, int depth, int* index)
    {
        Lexed_word w;
        w.is_sub = sub;
        w.leading_begin = p;
        const char* name = skip_comment_lines(p);
        w.leading_end = name;
        if (!is_name_char(*name))
            return nullptr;
        const char* q = name;
        while (is_name_char(*q))
            ++q;
        w.name_begin = name;
        w.name_end = q;
        const char* open = skip_blanks(q);
        if (*open == '[') {
            if (depth >= max_depth)
                return nullptr;
            q = operand_list(open + 1, depth + 1, &w);
            if (!q)
                return nullptr;
            w.has_operand_list = true;
        }
        w.trailing_begin = q;
        w.trailing_end = sub ? skip_comment_lines(q) : skip_word_end(q);
        *index = add(w);
        return w.trailing_end;
    }

private:
    // The operands after "[" up to the "]"; they are noted as w's.
    const char* operand_list(const char* p, int depth, Lexed_word* w)
    {
        const size_t base = line_.pending.size();
        int index = 0;
        p = word(p, true, depth, &index);
        if (!p)
            return nullptr;
        line_.pending.push_back(index);
        for (;;) {
            const char* comma = skip_blanks(p);
            if (*comma != ',')
                break;
            p = word(comma + 1, true, depth, &index);
            if (!p)
                return nullptr;
            line_.pending.push_back(index);
        }
        if (*p != ']')
            return nullptr;
        w->first_operand = static_cast<int>(line_.operands.size());
        w->operand_count = static_cast<int>(line_.pending.size() - base);
        line_.operands.insert(line_.operands.end(), line_.pending.begin() + static_cast<long>(base),
                              line_.pending.end());
        line_.pending.resize(base);
        return p + 1;
    }

    int add(const Lexed_word& w)
    {
        line_.words.push_back(w);
        return static_cast<int>(line_.words.size()) - 1;
    }

    Lexed_line& line_;
};

}  // namespace

bool lex_instruction_line(const char* text, Lexed_line& line)
{
    line.clear();
    Reader reader(line);
    const char* p = text;
    while (const char* after = reader.label(p))
        p = after;
    // Then the opcode word and those that follow it after commas.
    for (;;) {
        int index = 0;
        p = reader.word(p, false, 0, &index);
        if (!p)
            return false;
        line.top.push_back(index);
        if (*p != ',')
            break;
        ++p;
    }
    line.end = p;
    return true;
}

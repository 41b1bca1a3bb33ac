// The kit's own regular expressions, as written between slashes in token
// descriptors: "/(examine){i,#2}/", "/(\s|\/\/.*|\/\*(\*\/){>+})*/".
//
// A pattern compiles into a tree of Regex_node and is matched anchored at
// one position of a text. Beyond literals, '.', sets, groups, alternatives,
// anchors and repeat counts, a brace qualifier after an element may hold:
//   m / m n     m or more / m to n repetitions (decimal, 0..255)
//   i           ignore case
//   #n          a literal (or a group holding just one) may be abbreviated
//               to any prefix of at least n characters
//   >+ / >      scan forward to the element (and consume it / stop before it)
//   /re/        what the element matched must also match re
//   ^/re/       ... must not match re
//   </re/       the element's match is cut where re is first found in it
// Groups are atomic: only repetition counts are backtracked.
//
// Compile errors are texts formatted into the caller's error text (dropped
// when none is given) with a null result. Matching never fails except by not
// matching. Matching uses a per-thread stack of positions and allocates only
// while that stack grows; compiled patterns may be shared read-only.
#pragma once

#include <cstdint>
#include <string>

enum Regex_kind : int {
    REGEX_LITERAL = 0,
    REGEX_ANY = 1,    // '.'
    REGEX_SET = 2,    // [...], \d, \w, \s and their negations
    REGEX_START = 3,  // '^'
    REGEX_END = 4,    // '$'
    REGEX_GROUP = 5,  // (...)
    REGEX_EMPTY = 6,  // a pattern or group with no elements
};

// Regex_node::flags
enum : uint8_t {
    REGEX_NEGATED = 1 << 0,  // negated set
    REGEX_IGNORE_CASE = 1 << 1,
    REGEX_QUAL_MATCH = 1 << 2,    // qualifying expression that must match
    REGEX_QUAL_NOMATCH = 1 << 3,  // ... that must not match
    REGEX_QUAL_CUT = 1 << 4,      // ... that cuts the match
    REGEX_POSSESSIVE = 1 << 5,    // set by the compile-time analysis
};

// Regex_node::scan_mode
enum : uint8_t {
    REGEX_SCAN_NONE = 0,
    REGEX_SCAN_CONSUME = 1,  // {>+}
    REGEX_SCAN_TO = 2,       // {>}
};

constexpr uint8_t REGEX_NO_ABBREV = 255;

// One range of a character set; ranges are kept merged.
struct Char_range {
    Char_range* link = nullptr;
    uint8_t low = 0;
    uint8_t high = 0;
};

// 256-bit character set used by the analysis and by set matching.
struct Charset {
    uint32_t bits[8] = {};
    bool has(unsigned char c) const { return (bits[c >> 5] >> (c & 31)) & 1u; }
};
void charset_clear(Charset& s);
void charset_add(Charset& s, unsigned char c);
void charset_invert(Charset& s);
void charset_union(Charset& s, const Charset& other);
bool charset_intersects(const Charset& a, const Charset& b);

struct Regex_node {
    int kind = REGEX_EMPTY;
    uint8_t flags = 0;
    uint8_t min = 1;  // repeat counts; max 0 = unbounded
    uint8_t max = 1;
    uint8_t scan_mode = REGEX_SCAN_NONE;
    uint8_t literal_length = 0;  // REGEX_LITERAL: 1..255
    uint8_t abbrev_min = REGEX_NO_ABBREV;
    Regex_node* alternative = nullptr;     // next branch (on a branch's first node)
    Regex_node* next = nullptr;            // next node of the sequence
    Regex_node* qualifiers = nullptr;      // first qualifying expression
    Regex_node* qualifier_link = nullptr;  // next qualifying expression of a chain
    char* literal = nullptr;               // REGEX_LITERAL: characters, not terminated
    Char_range* ranges = nullptr;          // REGEX_SET
    Regex_node* group = nullptr;           // REGEX_GROUP: first node of the contents
    Charset set;                           // REGEX_SET: input characters accepted (case and negation applied)

    Regex_node() = default;
    Regex_node(const Regex_node&) = delete;
    Regex_node& operator=(const Regex_node&) = delete;
    ~Regex_node();  // frees the node's own literal and ranges only
};

// Compiles the pattern at cursor, which must point at its opening '/'. On
// success returns the first node and leaves cursor after the closing '/'
// (and after the qualifier of the last element); on failure returns null
// with the message in *error (when error is not null).
Regex_node* compile_regex(const char*& cursor, std::string* error = nullptr);

// Matches pattern anchored at text (a zero-terminated string). Returns text
// and sets *end to the end of the match, or returns null when the pattern
// does not match there.
const char* match_regex(const Regex_node* pattern, const char* text, const char** end);

// The same on the characters [text, text_end): text_end is the end of the
// text for '$', '\0' and scanning.
const char* match_regex(const Regex_node* pattern, const char* text, const char* text_end, const char** end);

// Formats a message into *buffer (replacing its contents); dropped when
// buffer is null.
void format_error(std::string* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Frees a compiled pattern (null is ignored).
void free_regex(Regex_node* pattern);

// Writes the pattern between slashes on standard output.
void print_regex(const Regex_node* pattern);
// The same into a string (what print_regex writes).
std::string regex_to_text(const Regex_node* pattern);

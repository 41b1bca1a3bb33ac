/*
 * Compiles regular expressions written between slashes into trees of nodes, matches texts against
 * them by backtracking and turns the trees back into text. compile_regex parses the pattern first;
 * later passes merge literals, check the abbreviations and the depth, and work out character sets
 * and first characters, which the matcher relies on. Within a level, next links a sequence and
 * alternative links the first nodes of its branches. Matching goes from match_regex to
 * match_regex_node, which tries the branches, and to match_branch_node, which repeats one node and
 * then matches the rest of the sequence. Matching leaves the tree unchanged; its working stack
 * belongs to the thread. A compiled pattern is the caller's until free_regex.
 */
#include "kernel/parse/regex.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Bounds that keep compiling and matching off the end of the stack: nesting
// of groups and qualifying expressions, and the deepest chain of matcher
// frames a pattern can need (one per node along a sequence).
constexpr int max_nesting = 100;
constexpr int max_match_depth = 2000;

// Changes A to Z and nothing else, whatever the locale; bytes from 128 up pass unchanged.
inline unsigned char ascii_lower(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}
inline unsigned char ascii_upper(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? c - 32 : c;
}
inline bool is_upper(unsigned char c)
{
    return c >= 'A' && c <= 'Z';
}
inline bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}
inline bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
inline bool is_octal(char c)
{
    return c >= '0' && c <= '7';
}
inline int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// ---------------------------------------------------------------- compiling

struct Compiler {
    // May be null when the caller wants no message.
    std::string* error;
    // A failed compilation deletes its nodes from this list one by one, without having to walk a
    // tree that is only partly linked.
    std::vector<Regex_node*> made;  // every node of this compilation
    // These nodes are in made as well, so exactly one of the two lists may be deleted: made on
    // failure, dead on success.
    std::vector<Regex_node*> dead;  // nodes merged away by optimize_literals
    // Levels now open. Qualifying expressions are compiled with the same Compiler, so they count
    // towards the same limit as groups. A failure leaves the count raised, which is harmless as it
    // ends the whole compilation.
    int depth = 0;

    Regex_node* make(int kind)
    {
        auto* n = new Regex_node;
        n->kind = kind;
        made.push_back(n);
        return n;
    }
};

// Formats the compile error and gives the null result.
__attribute__((format(printf, 2, 3))) Regex_node* fail(Compiler& c, const char* format, ...)
{
    // The message is cut to fit buf. The null result lets parsing functions report and return in
    // one statement; those that return bool use format_error.
    if (c.error) {
        va_list ap;
        va_start(ap, format);
        char buf[512];
        std::vsnprintf(buf, sizeof buf, format, ap);
        va_end(ap);
        *c.error = buf;
    }
    return nullptr;
}

// Adds at the front and leaves order and overlaps to merge_ranges. fold_char_ranges depends on the
// front: ranges it adds while walking the list land behind it and are not visited again.
void add_range(Regex_node* n, unsigned char low, unsigned char high)
{
    auto* r = new Char_range;
    r->low = low;
    r->high = high;
    r->link = n->ranges;
    n->ranges = r;
}

// Sorts the set's ranges and joins those that overlap or touch. A set
// has a few ranges: they are sorted by insertion into a new list.
void merge_ranges(Regex_node* n)
{
    auto before = [](const Char_range* a, const Char_range* b) {
        return a->low != b->low ? a->low < b->low : a->high < b->high;
    };
    Char_range* sorted = nullptr;
    for (Char_range* r = n->ranges; r;) {
        Char_range* next = r->link;
        Char_range** at = &sorted;
        while (*at && !before(r, *at))
            at = &(*at)->link;
        r->link = *at;
        *at = r;
        r = next;
    }
    for (Char_range* r = sorted; r && r->link;) {
        Char_range* next = r->link;
        // The sum is made in int, so a high end of 255 gives 256 and does not wrap to 0. "a-f" and
        // "g-k" touch and become "a-k". r then stays where it is, since the wider range may reach
        // the one after as well; the larger high end is kept because r may already enclose next.
        if (next->low <= r->high + 1) {
            r->high = std::max(r->high, next->high);
            r->link = next->link;
            delete next;
        } else {
            r = next;
        }
    }
    n->ranges = sorted;
}

// A range with an upper-case end is moved to lower case, keeping what lay
// between the upper-case letters and the rest of the range.
void fold_char_ranges(Regex_node* n)
{
    for (Char_range* r = n->ranges; r; r = r->link) {
        bool lo = is_upper(r->low), hi = is_upper(r->high);
        if (lo && hi) {
            r->low = ascii_lower(r->low);
            r->high = ascii_lower(r->high);
        } else if (lo) {
            // 'X' to 'c' becomes 'x' to 'z' for its letters, plus '[' to 'c' for the rest. The old
            // end is saved first because r->high is about to change.
            unsigned char old_high = r->high;
            r->low = ascii_lower(r->low);
            r->high = 'z';
            add_range(n, 'Z' + 1, old_high);
        } else if (hi) {
            // The mirror case: '0' to 'C' becomes 'a' to 'c' plus '0' to '@'.
            unsigned char old_low = r->low;
            r->high = ascii_lower(r->high);
            r->low = 'a';
            add_range(n, old_low, 'A' - 1);
        }
    }
    merge_ranges(n);
}

// Literals are stored in lower case so that the matcher has to fold just the text. A group passes
// the flag on to every node of every branch, but qualifying expressions are not entered and keep
// their own case rule. It runs while parsing, before literals are merged and set bitmaps are
// built, as both look at the flag.
void regex_set_ignore_case(Regex_node* n)
{
    n->flags |= REGEX_IGNORE_CASE;
    if (n->kind == REGEX_LITERAL) {
        for (int i = 0; i < n->literal_length; ++i)
            n->literal[i] = static_cast<char>(ascii_lower(static_cast<unsigned char>(n->literal[i])));
    } else if (n->kind == REGEX_SET) {
        fold_char_ranges(n);
    } else if (n->kind == REGEX_GROUP) {
        for (Regex_node* b = n->group; b; b = b->alternative)
            for (Regex_node* m = b; m; m = m->next)
                regex_set_ignore_case(m);
    }
}

// One node for each character at first, so that a qualifier binds to the last character alone: in
// "ab*" just the b repeats. optimize_literals joins the plain ones later.
Regex_node* make_literal(Compiler& c, char ch)
{
    Regex_node* n = c.make(REGEX_LITERAL);
    n->literal = new char[1]{ch};
    n->literal_length = 1;
    return n;
}

Regex_node* make_class(Compiler& c, char which)
{
    Regex_node* n = c.make(REGEX_SET);
    switch (ascii_lower(static_cast<unsigned char>(which))) {
    case 'd': add_range(n, '0', '9'); break;
    case 'w':
        add_range(n, 'a', 'z');
        add_range(n, 'A', 'Z');
        add_range(n, '0', '9');
        add_range(n, '_', '_');
        break;
    default:  // 's'
        // The space, 9 to 10 and 12 to 13; the vertical tab, 11, is not among them.
        add_range(n, ' ', ' ');
        add_range(n, '\t', '\n');
        add_range(n, '\f', '\r');
        break;
    }
    // The upper-case letter is the complement. The ranges stay those of the lower-case class, and
    // finish_sets applies the negation.
    if (is_upper(static_cast<unsigned char>(which)))
        n->flags |= REGEX_NEGATED;
    merge_ranges(n);
    return n;
}

// p at the character after '\'.
Regex_node* expand_class_escape(Compiler& c, const char*& p)
{
    char ch = *p;
    switch (ch) {
    case '\0': return fail(c, "ERROR:  Regular expression not properly terminated.\n");
    case 'd':
    case 'w':
    case 's':
    case 'D':
    case 'W':
    case 'S': ++p; return make_class(c, ch);
    case 'b': ++p; return make_literal(c, '\b');
    case 'f': ++p; return make_literal(c, '\f');
    case 'n': ++p; return make_literal(c, '\n');
    case 'r': ++p; return make_literal(c, '\r');
    case 't': ++p; return make_literal(c, '\t');
    case 'x':
        // Takes exactly two hex digits: "\x41" gives 'A', and p moves over the x and both digits.
        // With fewer, the x stands for itself. The second test is not reached when the first meets
        // the terminator.
        if (hex_value(p[1]) >= 0 && hex_value(p[2]) >= 0) {
            char v = static_cast<char>(hex_value(p[1]) * 16 + hex_value(p[2]));
            p += 3;
            return make_literal(c, v);
        }
        ++p;
        return make_literal(c, 'x');
    default: break;
    }
    // Three octal digits make one character: "\101" is 64 + 0 + 1 = 65, 'A'. Values above 255 keep
    // their low eight bits, so "\777" gives 255.
    if (is_octal(p[0]) && is_octal(p[1]) && is_octal(p[2])) {
        int v = (p[0] - '0') * 64 + (p[1] - '0') * 8 + (p[2] - '0');
        p += 3;
        return make_literal(c, static_cast<char>(v & 0xFF));
    }
    // Any other character stands for itself, which is how "\/" gets a slash into a pattern without
    // ending it. "\0" gives a zero character, which the matcher accepts at the end of the text.
    ++p;
    return make_literal(c, ch == '0' ? '\0' : ch);
}

// p at the character after '['.
Regex_node* parse_char_set(Compiler& c, const char*& p)
{
    Regex_node* n = c.make(REGEX_SET);
    if (*p == '^') {
        n->flags |= REGEX_NEGATED;
        ++p;
    }
    // first lets a ']' directly after '[' or '[^' be a member; anywhere later it closes the set.
    for (bool first = true;; first = false) {
        unsigned char ch = static_cast<unsigned char>(*p);
        if (ch == '\0')
            return fail(c, "ERROR:  character set delimiter, \"]\", was not found.\n");
        if (ch == ']' && !first) {
            ++p;
            break;
        }
        // A '-' makes a range when a character other than ']' follows it. In "[a-]" the a is added
        // alone and the next round adds '-' as a member.
        if (p[1] == '-' && p[2] != ']' && p[2] != '\0') {
            unsigned char high = static_cast<unsigned char>(p[2]);
            if (ch > high)
                return fail(c, "ERROR:  %c > %c in character range specifier in character set.\n", ch, high);
            add_range(n, ch, high);
            p += 3;
        } else {
            add_range(n, ch, ch);
            ++p;
        }
    }
    merge_ranges(n);
    return n;
}

Regex_node* parse_regex_alternatives(Compiler& c, const char*& p, char terminator);
Regex_node* compile_pattern(Compiler& c, const char*& p);

// Reads a decimal number of at most 8 bits; p at its first digit.
bool read_count(Compiler& c, const char*& p, uint8_t& out)
{
    unsigned v = 0;
    while (is_digit(*p)) {
        v = v * 10 + static_cast<unsigned>(*p++ - '0');
        // Checked after each digit, so v stays small however many digits follow and is known to
        // fit the 8-bit result.
        if (v > 255) {
            format_error(c.error, "ERROR:  number in \"{}\" qualifier must not exceed 255\n");
            return false;
        }
    }
    out = static_cast<uint8_t>(v);
    return true;
}

// p at '{'.
bool parse_brace_qualifier(Compiler& c, const char*& p, Regex_node* n, bool& ignore_case)
{
    // Fields may come in any order, with blanks or commas between them. Ignore case is handed back
    // instead of being applied here, so that the caller applies it once the braces have been read
    // to their end.
    ++p;
    int numbers = 0;
    for (;;) {
        char ch = *p;
        if (ch == '\0') {
            format_error(c.error, "ERROR:  qualification specifier not terminated with \"}\".\n");
            return false;
        }
        if (ch == '}') {
            ++p;
            return true;
        }
        if (is_blank(ch) || ch == ',') {
            ++p;
            continue;
        }
        if (is_digit(ch)) {
            uint8_t v;
            if (!read_count(c, p, v))
                return false;
            ++numbers;
            // A maximum of 0 means no limit, so "{3}" asks for three or more and "{3,3}" for
            // exactly three. That is also why a second number of 0 is refused below: it would read
            // as no limit.
            if (numbers == 1) {
                n->min = v;
                n->max = 0;
            } else if (numbers == 2) {
                if (v == 0) {
                    format_error(c.error, "ERROR:  2nd number in \"{m,n}\" qualifier must be > 0\n");
                    return false;
                }
                if (v < n->min) {
                    format_error(c.error,
                                 "ERROR:  2nd number in \"{m,n}\" qualifier must be >= 1st number\n");
                    return false;
                }
                n->max = v;
            } else {
                format_error(c.error,
                             "ERROR:  Too many numeric fields detected inside qualification specifier.\n");
                return false;
            }
            continue;
        }
        switch (ch) {
        case 'i':
        case 'I':
            ignore_case = true;
            ++p;
            continue;
        case '#':
            ++p;
            if (!is_digit(*p)) {
                format_error(c.error,
                             "ERROR:  no number immediately follows \"#\" within \"{}\" qualifier.\n");
                return false;
            }
            if (!read_count(c, p, n->abbrev_min))
                return false;
            continue;
        case '>':
            // ">+" takes the text up to and including the element found, ">" alone the text before
            // it; match_branch_node makes the difference.
            if (p[1] == '+') {
                n->scan_mode = REGEX_SCAN_CONSUME;
                p += 2;
            } else if (p[1] == ',' || p[1] == '}' || is_blank(p[1])) {
                n->scan_mode = REGEX_SCAN_TO;
                ++p;
            } else {
                format_error(c.error, "ERROR:  Unexpected character after \">\" qualifier.\n");
                return false;
            }
            continue;
        case '+':
        case '-': format_error(c.error, "ERROR:  expected number in \"{n}\" qualifier\n"); return false;
        default: break;
        }
        // For the two-character forms p is moved onto the slash, where compile_pattern expects it
        // to stand.
        uint8_t kind = 0;
        if (ch == '/')
            kind = REGEX_QUAL_MATCH;
        else if (ch == '^' && p[1] == '/')
            kind = REGEX_QUAL_NOMATCH, ++p;
        else if (ch == '<' && p[1] == '/')
            kind = REGEX_QUAL_CUT, ++p;
        if (!kind) {
            format_error(c.error, "ERROR:  unexpected character, \"%c\", in \"{}\" qualifier.\n", ch);
            return false;
        }
        // A qualifying expression goes through all the passes here by itself, so the passes that
        // merge, check and build sets for the outer pattern do not enter qualifiers.
        Regex_node* q = compile_pattern(c, p);
        if (!q) {
            format_error(c.error,
                         "ERROR:  invalid syntax found when defining a qualifying regular expression.\n");
            return false;
        }
        q->flags |= kind;
        // Appended at the end to keep the written order, which counts at matching time: a cut
        // shortens the text that the qualifiers after it see.
        Regex_node** tail = &n->qualifiers;
        while (*tail)
            tail = &(*tail)->qualifier_link;
        *tail = q;
    }
}

// p right after the element n.
bool parse_regex_qualifier(Compiler& c, const char*& p, Regex_node* n)
{
    char ch = *p;
    // Without a qualifier the node keeps the counts it was made with. One qualifier is taken; the
    // parser reads whatever follows it as a new element.
    if (ch != '*' && ch != '+' && ch != '?' && ch != '{')
        return true;
    if (n->kind == REGEX_START) {
        format_error(c.error, "ERROR:  qualifier not allowed after \"^\" anchor.\n");
        return false;
    }
    if (ch == '*') {
        n->min = 0;
        n->max = 0;
        ++p;
    } else if (ch == '+') {
        n->max = 0;
        ++p;
    } else if (ch == '?') {
        n->min = 0;
        ++p;
    } else {
        bool ignore_case = false;
        if (!parse_brace_qualifier(c, p, n, ignore_case))
            return false;
        if (ignore_case)
            regex_set_ignore_case(n);
    }
    return true;
}

// One element at p (not '|' and not the terminator).
Regex_node* parse_element(Compiler& c, const char*& p, char terminator, const char* level_start)
{
    char ch = *p;
    // An anchor just at the very start of a pattern or group. Elsewhere, also after a '|', it is
    // an ordinary character.
    if (ch == '^' && p == level_start) {
        ++p;
        return c.make(REGEX_START);
    }
    // An anchor just before the terminator of its level, so in "a$b" it is an ordinary character.
    if (ch == '$' && p[1] == terminator) {
        ++p;
        return c.make(REGEX_END);
    }
    switch (ch) {
    case '(': {
        ++p;
        // Comes back with p after the closing parenthesis. The contents are not null on success,
        // even for "()", so n->group can be followed without a test.
        Regex_node* contents = parse_regex_alternatives(c, p, ')');
        if (!contents)
            return nullptr;
        Regex_node* n = c.make(REGEX_GROUP);
        n->group = contents;
        return n;
    }
    case '.': ++p; return c.make(REGEX_ANY);
    case '[': ++p; return parse_char_set(c, p);
    case '\\': ++p; return expand_class_escape(c, p);
    default: ++p; return make_literal(c, ch);
    }
}

Regex_node* parse_regex_alternatives(Compiler& c, const char*& p, char terminator)
{
    // Raised for each group and qualifying expression on the way down, which bounds the recursion
    // of the parser and of the passes that later walk the same tree.
    if (++c.depth > max_nesting)
        return fail(c, "ERROR:  Regular expression nested too deeply.\n");
    const char* level_start = p;
    Regex_node* first = nullptr;
    Regex_node* prev = nullptr;
    bool pending_alternative = false;
    for (;;) {
        char ch = *p;
        if (ch == '\0')
            return fail(c, "ERROR:  Regular expression not properly terminated.\n");
        if (ch == terminator) {
            ++p;
            break;
        }
        if (ch == '|') {
            if (!first)
                return fail(c, "ERROR:  \"|\" character not preceded by reg expr.\n");
            pending_alternative = true;
            ++p;
            continue;
        }
        Regex_node* n = parse_element(c, p, terminator, level_start);
        if (!n)
            return nullptr;
        // The first node after a '|' is hung on the last branch through alternative and not on
        // prev through next. "ab|cd" gives a with next b and alternative c, and c with next d;
        // first stays the a.
        if (pending_alternative) {
            Regex_node* b = first;
            while (b->alternative)
                b = b->alternative;
            b->alternative = n;
            pending_alternative = false;
        } else if (prev) {
            prev->next = n;
        } else {
            first = n;
        }
        prev = n;
        if (!parse_regex_qualifier(c, p, n))
            return nullptr;
    }
    // An empty level gets a node of its own, so null can mean failure to all callers.
    if (!first) {
        first = c.make(REGEX_EMPTY);
    } else if (pending_alternative) {
        // "a|" offers the empty text as its last branch.
        Regex_node* b = first;
        while (b->alternative)
            b = b->alternative;
        b->alternative = c.make(REGEX_EMPTY);
    }
    --c.depth;
    return first;
}

bool mergeable_literal(const Regex_node* n)
{
    // Anything that repeats, is qualified, scans or may be abbreviated must stay a node by itself,
    // since merging would spread that over its neighbours. Null is accepted, so the loop in
    // optimize_literals can run off the end of a sequence.
    return n && n->kind == REGEX_LITERAL && n->literal_length == 1 && n->min == 1 && n->max == 1 &&
           !n->qualifiers && n->scan_mode == REGEX_SCAN_NONE && n->abbrev_min == REGEX_NO_ABBREV &&
           // a zero character stands for the end of the text on its own
           n->literal[0] != '\0';
}

// Joins runs of plain characters: "abc" becomes one node with three characters, which is matched
// in one loop and needs one matcher frame where it would need three.
bool optimize_literals(Compiler& c, Regex_node* first)
{
    for (Regex_node* b = first; b; b = b->alternative) {
        for (Regex_node* n = b; n; n = n->next) {
            if (n->kind == REGEX_GROUP && !optimize_literals(c, n->group))
                return false;
            if (!mergeable_literal(n))
                continue;
            size_t len = 1;
            Regex_node* m = n->next;
            // Characters with different case rules are not joined, as the flag covers a whole
            // node.
            for (; mergeable_literal(m) && (m->flags & REGEX_IGNORE_CASE) == (n->flags & REGEX_IGNORE_CASE);
                 m = m->next) {
                if (m->alternative) {
                    format_error(c.error, "Should not get here in optimize_literals\n");
                    return false;
                }
                ++len;
            }
            if (len == 1)
                continue;
            // literal_length has 8 bits.
            if (len > 255) {
                format_error(c.error, "Literal length too long.\n");
                return false;
            }
            char* chars = new char[len];
            size_t i = 0;
            // The first node takes over all characters and keeps its place in the tree, with its
            // alternative link; the others are set aside. Deleting them here would make
            // compile_regex delete them a second time if a later check fails.
            for (Regex_node* k = n; k != m; k = k->next) {
                chars[i++] = k->literal[0];
                if (k != n)
                    c.dead.push_back(k);
            }
            delete[] n->literal;
            n->literal = chars;
            n->literal_length = static_cast<uint8_t>(len);
            n->next = m;
        }
    }
    return true;
}

// Moves the minimum of an abbreviation from the group onto the literal inside, the place where the
// matcher looks for it: "(word){#2}" leaves the 2 on the literal. It must run after
// optimize_literals, because until then the word is four nodes and would be refused.
bool check_literal_length_qualifier(Compiler& c, Regex_node* first)
{
    for (Regex_node* b = first; b; b = b->alternative) {
        for (Regex_node* n = b; n; n = n->next) {
            if (n->kind != REGEX_GROUP)
                continue;
            if (!check_literal_length_qualifier(c, n->group))
                return false;
            if (n->abbrev_min == REGEX_NO_ABBREV)
                continue;
            Regex_node* g = n->group;
            if (g->kind != REGEX_LITERAL || g->alternative || g->next) {
                format_error(c.error, "\"{#%d}\" qualifier does not exclusively bound a literal string.\n",
                             n->abbrev_min);
                return false;
            }
            if (g->literal_length < n->abbrev_min) {
                std::string text(g->literal, g->literal_length);
                format_error(
                    c.error,
                    "\"{#%d}\" value is longer than the literal string, \"%s\" which it qualifies.\n",
                    n->abbrev_min, text.c_str());
                return false;
            }
            g->abbrev_min = n->abbrev_min;
            n->abbrev_min = REGEX_NO_ABBREV;
        }
    }
    return true;
}

// Input characters a set accepts, with ignore case and negation applied.
void finish_sets(Regex_node* first)
{
    for (Regex_node* b = first; b; b = b->alternative) {
        for (Regex_node* n = b; n; n = n->next) {
            if (n->kind == REGEX_GROUP) {
                finish_sets(n->group);
            } else if (n->kind == REGEX_SET) {
                // A word at a time: the members below 128, upper-case
                // letters taking their lower-case letter's membership under
                // ignore case, then the negation over all 256 characters.
                Charset members;
                for (const Char_range* r = n->ranges; r; r = r->link)
                    for (unsigned ch = r->low; ch <= r->high && ch < 128; ++ch)
                        members.bits[ch >> 5] |= 1u << (ch & 31);
                // The matcher looks up the text character as it is, without folding, so the
                // upper-case letters need bits of their own.
                if (n->flags & REGEX_IGNORE_CASE) {
                    // 'A'..'Z' are bits 1..26 of word 2, 'a'..'z' of word 3.
                    constexpr uint32_t letters = 0x07FFFFFEu;
                    members.bits[2] = (members.bits[2] & ~letters) | (members.bits[3] & letters);
                }
                // Exclusive-or with all ones inverts a word, with 0 it leaves it. As the members
                // stop below 128, a negated set accepts all characters from 128 up.
                const uint32_t flip = (n->flags & REGEX_NEGATED) ? ~0u : 0u;
                for (int w = 0; w < 8; ++w)
                    n->set.bits[w] = members.bits[w] ^ flip;
            }
        }
    }
}

// Deepest chain of match_node frames the pattern can need.
int match_depth(const Regex_node* first)
{
    int deepest = 0;
    for (const Regex_node* b = first; b; b = b->alternative) {
        int i = 0;
        for (const Regex_node* n = b; n; n = n->next) {
            // The rest of a sequence is matched from inside the frame of the node before it, so
            // depth grows along the sequence; repetitions loop within one frame and add nothing.
            // In "/a(bc)d/" the group is second and its contents need 1 + 1 more, which gives 4,
            // while d at the third place needs 3.
            ++i;
            int extra = 0;
            if (n->kind == REGEX_GROUP)
                extra = match_depth(n->group) + 1;
            for (const Regex_node* q = n->qualifiers; q; q = q->qualifier_link)
                extra = std::max(extra, match_depth(q) + 1);
            deepest = std::max(deepest, i + extra);
        }
    }
    return deepest;
}

// ---- compile-time analysis: which repeated nodes need no backtrack stack

bool chain_first(const Regex_node* n, Charset& s);

// Characters that can begin a level (every branch); true when it may match
// the empty text.
bool level_first(const Regex_node* first, Charset& s)
{
    bool nullable = false;
    // Every branch is visited, even after one proved able to be empty, because the set must hold
    // the first characters of them all.
    for (const Regex_node* b = first; b; b = b->alternative)
        if (chain_first(b, s))
            nullable = true;
    return nullable;
}

// Characters that can begin one occurrence of the element; true when an
// occurrence may consume nothing.
bool element_first(const Regex_node* n, Charset& s)
{
    switch (n->kind) {
    case REGEX_LITERAL: {
        // With ignore case the literal is already in lower case, so the upper-case form is added
        // to cover both.
        unsigned char ch = static_cast<unsigned char>(n->literal[0]);
        charset_add(s, ch);
        if (n->flags & REGEX_IGNORE_CASE)
            charset_add(s, ascii_upper(ch));
        // The zero character matches at the end of the text without consuming it, and a minimum of
        // 0 accepts none of the word.
        return (n->literal_length == 1 && ch == '\0') || n->abbrev_min == 0;
    }
    case REGEX_ANY: {
        Charset all;
        charset_invert(all);
        // All characters but the newline, as in match_regex_element.
        all.bits['\n' >> 5] &= ~(1u << ('\n' & 31));
        charset_union(s, all);
        return false;
    }
    // Reads the finished bitmap, so finish_sets has to run before this.
    case REGEX_SET: charset_union(s, n->set); return false;
    case REGEX_GROUP: return level_first(n->group, s);
    case REGEX_START:
    case REGEX_END: return false;  // zero-width, and never true where a repetition could end
    default: {                     // empty: anything may follow
        Charset all;
        charset_invert(all);
        charset_union(s, all);
        return true;
    }
    }
}

bool chain_first(const Regex_node* n, Charset& s)
{
    // Collects first characters up to and including the first element that must consume something:
    // "a*b?c" gives a, b and c and returns false at the c.
    for (; n; n = n->next) {
        // A scanning element passes over any text before its match, so any character can begin it.
        if (n->scan_mode != REGEX_SCAN_NONE) {
            Charset all;
            charset_invert(all);
            charset_union(s, all);
            return true;
        }
        bool empty_ok = element_first(n, s);
        if (n->min == 0)
            continue;
        if (!empty_ok)
            return false;
        if (n->qualifiers) {
            // its empty match may be refused: assume anything can follow
            Charset all;
            charset_invert(all);
            charset_union(s, all);
            return true;
        }
    }
    return true;
}

// A repeated node may forget its intermediate repetitions when no
// repetition can begin where the rest of its sequence could: then the rest
// can only match after the latest repetition (or matches anywhere, and so
// there first).
void compute_first_sets(Regex_node* first)
{
    for (Regex_node* b = first; b; b = b->alternative) {
        for (Regex_node* n = b; n; n = n->next) {
            if (n->kind == REGEX_GROUP)
                compute_first_sets(n->group);
            // With a fixed count there is one candidate end and nothing to forget.
            bool varies = n->max == 0 || n->max != n->min;
            if (!varies || !n->next || n->qualifiers || n->scan_mode != REGEX_SCAN_NONE)
                continue;
            Charset own, rest;
            // For "[0-9]+[a-z]" the sets are disjoint, and on "123x" the letter can match after
            // the 3 alone, so the node is marked. For "a*ab" both hold a: on "aaab" the rest has
            // to start at the third a, so all the ends must be kept.
            element_first(n, own);
            chain_first(n->next, rest);
            if (!charset_intersects(own, rest))
                n->flags |= REGEX_POSSESSIVE;
        }
    }
}

Regex_node* compile_pattern(Compiler& c, const char*& cursor)
{
    const char* p = cursor;
    if (!p || *p != '/')
        return fail(c, "ERROR:  regular expression must begin with a \"/\" character.\n");
    ++p;
    // The order of the passes matters: the abbreviation check needs merged literals, the depth is
    // counted on the merged tree, and compute_first_sets reads the bitmaps finish_sets makes. The
    // cursor moves past the closing slash on success alone.
    Regex_node* first = parse_regex_alternatives(c, p, '/');
    if (!first || !optimize_literals(c, first) || !check_literal_length_qualifier(c, first))
        return nullptr;
    if (match_depth(first) > max_match_depth)
        return fail(c, "ERROR:  Regular expression too complex.\n");
    finish_sets(first);
    compute_first_sets(first);
    cursor = p;
    return first;
}

// ---------------------------------------------------------------- matching

struct Match_ctx {
    const char* start;  // where the whole match began ('^')
    const char* end;    // end of the text, or null for a zero-terminated one
    bool at_end(const char* p) const { return end ? p >= end : *p == '\0'; }
};

// Kept end positions of the repetitions being backtracked, all frames of
// one thread stacked together; each frame cuts it back to where it began.
thread_local std::vector<const char*> kept_ends;

const char* match_regex_node(const Regex_node* first, const char* q, const Match_ctx& m);

// Returns the end of the match or null. Just the text is folded, as an ignore-case literal is
// already in lower case.
const char* match_literal(const Regex_node* n, const char* p, const Match_ctx& m)
{
    const bool ic = n->flags & REGEX_IGNORE_CASE;
    int k = 0;
    for (; k < n->literal_length && !m.at_end(p + k); ++k) {
        unsigned char ch = static_cast<unsigned char>(p[k]);
        if (ic)
            ch = ascii_lower(ch);
        if (ch != static_cast<unsigned char>(n->literal[k]))
            break;
    }
    if (k == n->literal_length)
        return p + k;
    // An abbreviation takes as much of the word as agrees, if that is enough: with "(word){#2}",
    // "wo" and "wor" match whole, "wordy" matches four characters, and "wx" fails with one.
    if (n->abbrev_min != REGEX_NO_ABBREV && k >= n->abbrev_min)
        return p + k;
    return nullptr;
}

// Matches a single occurrence at p and returns its end or null; counts, scanning and qualifiers
// are left to match_branch_node.
const char* match_regex_element(const Regex_node* n, const char* p, const Match_ctx& m)
{
    switch (n->kind) {
    case REGEX_EMPTY: return p;
    case REGEX_GROUP: return match_regex_node(n->group, p, m);
    case REGEX_START: return p == m.start ? p : nullptr;
    case REGEX_END: return m.at_end(p) ? p : nullptr;
    default: break;
    }
    // Must come before the cases that read *p, because at the end of a bounded text p points
    // outside it. Two literals match here without consuming: the zero character and an
    // abbreviation with a minimum of 0.
    if (m.at_end(p)) {
        if (n->kind == REGEX_LITERAL &&
            ((n->literal_length == 1 && n->literal[0] == '\0') || n->abbrev_min == 0))
            return p;
        return nullptr;
    }
    switch (n->kind) {
    case REGEX_LITERAL: return match_literal(n, p, m);
    case REGEX_ANY: return *p != '\n' ? p + 1 : nullptr;
    case REGEX_SET: return n->set.has(static_cast<unsigned char>(*p)) ? p + 1 : nullptr;
    default: return nullptr;
    }
}

// Applies n's qualifying expressions to the candidate match [q, e); a cut
// moves e back.
bool check_regex_qualifiers(const Regex_node* n, const char* q, const char*& e)
{
    // The qualifiers see the candidate as a text of its own, so in them '^' means its start and
    // '$' its end.
    Match_ctx sub{q, e};
    for (const Regex_node* x = n->qualifiers; x; x = x->qualifier_link) {
        if (x->flags & REGEX_QUAL_MATCH) {
            // A match from the start is enough; it need not reach the end of the candidate unless
            // the expression itself asks for that with '$'.
            if (!match_regex_node(x, q, sub))
                return false;
        } else if (x->flags & REGEX_QUAL_NOMATCH) {
            if (match_regex_node(x, q, sub))
                return false;
        } else {
            // The first position where the expression matches becomes the new end. The end itself
            // is tried too, and if nothing matches the candidate stays as long as it was.
            for (const char* s = q; s <= sub.end; ++s) {
                if (match_regex_node(x, s, sub)) {
                    sub.end = s;
                    break;
                }
            }
        }
    }
    e = sub.end;
    return true;
}

// One branch node with its repetitions and the rest of its sequence.
const char* match_branch_node(const Regex_node* n, const char* q, const Match_ctx& m)
{
    std::vector<const char*>& ends = kept_ends;
    // Entries from base up belong to this frame. Deeper calls push above them and cut back before
    // they return, so entries are reached by index: a pointer into the vector would not survive
    // its growth.
    const size_t base = ends.size();
    // At least one, because the case of no occurrence at all is handled separately at the end.
    const unsigned need = n->min > 1 ? n->min : 1;
    const bool possessive = n->flags & REGEX_POSSESSIVE;
    // Nothing follows and nothing can refuse the latest end: it is the match.
    const bool latest_only = !n->next && !n->qualifiers;
    unsigned count = 0;
    const char* pos = q;
    while (n->max == 0 || count < n->max) {
        const char* e;
        if (n->scan_mode != REGEX_SCAN_NONE) {
            const char* s = pos;
            // Moves the start forward one character at a time until the element matches or fails
            // at the end of the text as well. The end is tried too, since '$' can match there.
            for (;;) {
                e = match_regex_element(n, s, m);
                if (e || m.at_end(s))
                    break;
                ++s;
            }
            if (!e)
                break;
            if (n->scan_mode == REGEX_SCAN_TO)
                e = s;
        } else {
            e = match_regex_element(n, pos, m);
            if (!e)
                break;
        }
        ++count;
        bool consumed = e != pos;
        // An occurrence that consumed nothing could be repeated in place up
        // to the minimum.
        if (!consumed && count < need)
            count = need;
        // Only ends after at least the minimum count are candidates; a
        // possessive node keeps the first of them and the latest.
        if (count >= need) {
            if ((possessive && ends.size() - base == 2) || (latest_only && ends.size() > base))
                ends.back() = e;
            else
                ends.push_back(e);
        }
        pos = e;
        if (!consumed)
            break;
    }
    const char* result = nullptr;
    // Goes from the longest candidate to the shortest, which makes repetition greedy. For "a*ab"
    // on "aaab" the ends are 1, 2 and 3; after 3 the rest meets b and fails, after 2 it matches
    // and the result is 4.
    for (size_t i = ends.size(); i-- > base && !result;) {
        const char* e = ends[i];
        // The test starts at q, so it covers all repetitions together and not each one. e is a
        // copy, which a cut may shorten before the rest is matched from there.
        if (n->qualifiers && !check_regex_qualifiers(n, q, e))
            continue;
        result = n->next ? match_regex_node(n->next, e, m) : e;
    }
    // Cuts the shared stack back whether or not a match was found; the frames above rely on
    // finding their own entries on top.
    ends.resize(base);
    // No occurrence comes last, after all longer candidates have failed. Qualifiers do not apply
    // to it.
    if (!result && n->min == 0)
        result = n->next ? match_regex_node(n->next, q, m) : q;
    return result;
}

const char* match_regex_node(const Regex_node* first, const char* q, const Match_ctx& m)
{
    if (!first)
        return q;
    // The first branch that matches wins, not the longest: "/a|ab/" on "ab" ends after the a. A
    // group returns this one end, and its other branches are not tried again if what follows the
    // group fails.
    for (const Regex_node* b = first; b; b = b->alternative)
        if (const char* r = match_branch_node(b, q, m))
            return r;
    return nullptr;
}

// ---------------------------------------------------------------- printing

void append_char(std::string& out, unsigned char ch, bool in_set)
{
    switch (ch) {
    case '\0': out += "\\0"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    // Written as two hex digits, the form expand_class_escape reads.
    if (ch < 32 || ch > 126) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", ch);
        out += buf;
        return;
    }
    // ch is not zero here, which matters because strchr would find the terminator of the list.
    if (!in_set && std::strchr("()[].\\|^$/*+?{", ch))
        out += '\\';
    out += static_cast<char>(ch);
}

void append_level(std::string& out, const Regex_node* first, bool inherited_ic);

void append_pattern(std::string& out, const Regex_node* first)
{
    out += '/';
    append_level(out, first, false);
    out += '/';
}

void append_set(std::string& out, const Regex_node* n)
{
    // Built from the ranges and not from n->set, since that already has case and negation applied,
    // and both are printed separately.
    Charset members;
    for (const Char_range* r = n->ranges; r; r = r->link)
        for (unsigned ch = r->low; ch <= r->high; ++ch)
            charset_add(members, static_cast<unsigned char>(ch));
    bool negated = n->flags & REGEX_NEGATED;
    bool close = members.has(']'), dash = members.has('-'), caret = members.has('^');
    // A lone '^' cannot be written in brackets, where it would be read as a negation, so it
    // becomes an escaped literal.
    if (!negated && caret && !close && !dash) {
        bool only = true;
        for (unsigned ch = 0; ch < 256 && only; ++ch)
            only = ch == '^' || !members.has(static_cast<unsigned char>(ch));
        if (only) {
            out += "\\^";
            return;
        }
    }
    // Sets have no escapes: ']' goes first, '-' last and '^' after the rest.
    std::string body;
    for (unsigned ch = 0; ch < 256;) {
        if (!members.has(static_cast<unsigned char>(ch)) || ch == ']' || ch == '-' || ch == '^') {
            ++ch;
            continue;
        }
        // Extends the run as far as members follow one another, stopping before the three
        // characters that need a special place. A run of three or more is written with a dash,
        // "a-c"; one of two as the plain pair, "ab".
        unsigned hi = ch;
        while (hi + 1 < 256 && members.has(static_cast<unsigned char>(hi + 1)) && hi + 1 != ']' &&
               hi + 1 != '-' && hi + 1 != '^')
            ++hi;
        body += static_cast<char>(ch);
        if (hi >= ch + 2)
            body += '-';
        if (hi > ch)
            body += static_cast<char>(hi);
        ch = hi + 1;
    }
    out += '[';
    if (negated)
        out += '^';
    // parse_char_set takes ']' as a member just in this first place.
    if (close)
        out += ']';
    out += body;
    if (caret)
        out += '^';
    if (dash)
        out += '-';
    out += ']';
}

// abbrev: the minimum to show (a group shows its literal's).
void append_qualifier(std::string& out, const Regex_node* n, bool inherited_ic, uint8_t abbrev)
{
    // When an enclosing group already shows the "i", it is not repeated here.
    bool ic = (n->flags & REGEX_IGNORE_CASE) && !inherited_ic;
    bool plain = !ic && abbrev == REGEX_NO_ABBREV && n->scan_mode == REGEX_SCAN_NONE && !n->qualifiers;
    if (plain) {
        if (n->min == 1 && n->max == 1)
            return;
        if (n->min == 0 && n->max == 0) {
            out += '*';
            return;
        }
        if (n->min == 1 && n->max == 0) {
            out += '+';
            return;
        }
        if (n->min == 0 && n->max == 1) {
            out += '?';
            return;
        }
    }
    std::vector<std::string> fields;
    // Mirrors parse_brace_qualifier: without a limit the minimum stands alone, so 3 with a maximum
    // of 0 prints as "{3}" and 2 with 5 as "{2,5}".
    if (!(n->min == 1 && n->max == 1))
        fields.push_back(n->max == 0 ? std::to_string(n->min)
                                     : std::to_string(n->min) + "," + std::to_string(n->max));
    if (ic)
        fields.push_back("i");
    if (abbrev != REGEX_NO_ABBREV)
        fields.push_back("#" + std::to_string(abbrev));
    if (n->scan_mode == REGEX_SCAN_CONSUME)
        fields.push_back(">+");
    else if (n->scan_mode == REGEX_SCAN_TO)
        fields.push_back(">");
    for (const Regex_node* q = n->qualifiers; q; q = q->qualifier_link) {
        std::string s = (q->flags & REGEX_QUAL_NOMATCH) ? "^" : (q->flags & REGEX_QUAL_CUT) ? "<" : "";
        append_pattern(s, q);
        fields.push_back(s);
    }
    out += '{';
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            out += ',';
        out += fields[i];
    }
    out += '}';
}

void append_level(std::string& out, const Regex_node* first, bool inherited_ic)
{
    for (const Regex_node* b = first; b; b = b->alternative) {
        if (b != first)
            out += '|';
        for (const Regex_node* n = b; n; n = n->next) {
            // regex_set_ignore_case marks everything inside a group, so passing the state down
            // keeps the "i" on the outermost element that has it.
            bool ic = inherited_ic || (n->flags & REGEX_IGNORE_CASE);
            switch (n->kind) {
            case REGEX_LITERAL:
                // An abbreviation or a qualifier binds to a whole literal
                // only through a group.
                if (n->literal_length > 1 &&
                    (n->abbrev_min != REGEX_NO_ABBREV || n->min != 1 || n->max != 1 || n->qualifiers ||
                     n->scan_mode != REGEX_SCAN_NONE || (ic && !inherited_ic))) {
                    out += '(';
                    for (int i = 0; i < n->literal_length; ++i)
                        append_char(out, static_cast<unsigned char>(n->literal[i]), false);
                    out += ')';
                } else {
                    for (int i = 0; i < n->literal_length; ++i)
                        append_char(out, static_cast<unsigned char>(n->literal[i]), false);
                }
                break;
            case REGEX_ANY: out += '.'; break;
            case REGEX_SET: append_set(out, n); break;
            case REGEX_START: out += '^'; break;
            case REGEX_END: out += '$'; break;
            case REGEX_GROUP: {
                // "(word){#n}": the minimum was moved onto the group's literal
                const Regex_node* g = n->group;
                if (g->kind == REGEX_LITERAL && !g->next && !g->alternative &&
                    g->abbrev_min != REGEX_NO_ABBREV && g->min == 1 && g->max == 1 && !g->qualifiers &&
                    g->scan_mode == REGEX_SCAN_NONE && (ic || !(g->flags & REGEX_IGNORE_CASE))) {
                    out += '(';
                    for (int i = 0; i < g->literal_length; ++i)
                        append_char(out, static_cast<unsigned char>(g->literal[i]), false);
                    out += ')';
                    append_qualifier(out, n, inherited_ic, g->abbrev_min);
                    continue;
                }
                out += '(';
                append_level(out, g, ic);
                out += ')';
                break;
            }
            // An empty node prints nothing, so "a|" comes out as "a|" again.
            default: break;
            }
            append_qualifier(out, n, inherited_ic, n->abbrev_min);
        }
    }
}

void free_level(Regex_node* first)
{
    // Sequences and branches are followed in loops and just groups and qualifiers recurse, so a
    // long pattern needs no deep stack. Each link is read before the node that holds it is
    // deleted.
    Regex_node* b = first;
    while (b) {
        Regex_node* next_branch = b->alternative;
        Regex_node* n = b;
        while (n) {
            Regex_node* next = n->next;
            free_level(n->group);
            Regex_node* q = n->qualifiers;
            while (q) {
                Regex_node* ql = q->qualifier_link;
                free_level(q);
                q = ql;
            }
            delete n;
            n = next;
        }
        b = next_branch;
    }
}

}  // namespace

// ---------------------------------------------------------------- public

Regex_node::~Regex_node()
{
    // Frees what the node alone owns and leaves the nodes it links to. compile_regex depends on
    // this when it deletes nodes one by one in the order they were made.
    delete[] literal;
    while (ranges) {
        Char_range* r = ranges;
        ranges = r->link;
        delete r;
    }
}

void charset_clear(Charset& s)
{
    std::memset(s.bits, 0, sizeof s.bits);
}
void charset_add(Charset& s, unsigned char c)
{
    s.bits[c >> 5] |= 1u << (c & 31);
}
void charset_invert(Charset& s)
{
    for (uint32_t& w : s.bits)
        w = ~w;
}
void charset_union(Charset& s, const Charset& other)
{
    for (int i = 0; i < 8; ++i)
        s.bits[i] |= other.bits[i];
}
bool charset_intersects(const Charset& a, const Charset& b)
{
    for (int i = 0; i < 8; ++i)
        if (a.bits[i] & b.bits[i])
            return true;
    return false;
}

// Formats twice, first to measure and then to write, so that a message of any length fits. The
// second pass needs its own copy of the arguments, as the first uses them up. A formatting failure
// leaves the buffer empty.
void format_error(std::string* buffer, const char* format, ...)
{
    if (!buffer)
        return;
    va_list ap;
    va_start(ap, format);
    va_list ap2;
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    if (n < 0) {
        buffer->clear();
        va_end(ap2);
        return;
    }
    // One character more than the message, for the terminator vsnprintf writes; the resize at the
    // end takes it off again.
    buffer->assign(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(buffer->data(), buffer->size(), format, ap2);
    va_end(ap2);
    buffer->resize(static_cast<size_t>(n));
}

Regex_node* compile_regex(const char*& cursor, std::string* error)
{
    Compiler c{error, {}, {}};
    // Room for an ordinary pattern's nodes at once, not grown step by step.
    c.made.reserve(64);
    const char* p = cursor;
    Regex_node* first = compile_pattern(c, p);
    if (!first) {
        // Covers every node made, linked or not, including those in c.dead, which must therefore
        // not be deleted here too.
        for (Regex_node* n : c.made)
            delete n;
        return nullptr;
    }
    // The merged nodes are no longer reachable from the tree, so free_regex would not find them.
    for (Regex_node* n : c.dead)
        delete n;
    cursor = p;
    return first;
}

// The match must begin at text itself; nothing is searched further on unless the pattern scans
// with ">". On success the start is returned and *end set, if asked for; on failure *end is left
// alone.
const char* match_regex(const Regex_node* pattern, const char* text, const char** end)
{
    if (!pattern || !text)
        return nullptr;
    Match_ctx m{text, nullptr};
    const char* e = match_regex_node(pattern, text, m);
    if (!e)
        return nullptr;
    if (end)
        *end = e;
    return text;
}

const char* match_regex(const Regex_node* pattern, const char* text, const char* text_end, const char** end)
{
    if (!pattern || !text || !text_end || text_end < text)
        return nullptr;
    // With an explicit end, a zero byte is a character like any other, and text_end equal to text
    // is a valid empty text.
    Match_ctx m{text, text_end};
    const char* e = match_regex_node(pattern, text, m);
    if (!e)
        return nullptr;
    if (end)
        *end = e;
    return text;
}

// Null is accepted and does nothing.
void free_regex(Regex_node* pattern)
{
    free_level(pattern);
}

std::string regex_to_text(const Regex_node* pattern)
{
    std::string out;
    if (pattern)
        append_pattern(out, pattern);
    return out;
}

void print_regex(const Regex_node* pattern)
{
    std::string s = regex_to_text(pattern);
    std::fwrite(s.data(), 1, s.size(), stdout);
}

/*
 * Loads named phrases from a phrase file and parses texts against them, keeping what the
 * subphrases matched in a table that the accessors read. A load builds a complete new list and
 * swaps it in once the whole file has been read without error. A parse request resolves its names
 * through an index, links the phrases found into a temporary chain and runs parse_or on one
 * subphrase after another until a phrase matches to its end. The list, the index, the chain links
 * inside the phrases and the result table are shared by all callers without a lock. A caller reads
 * its results before it starts another parse, which writes over them.
 */
#include "kernel/parse/phrase_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kernel/kutil.h"
#include "kernel/messages.h"
#include "platform/textio.h"

namespace {

// OR structs within OR structs, bounded to keep the reader off the end of
// the stack.
constexpr int max_or_nesting = 50;

// One result position. INUM and HNUM fill ivalue, FNUM fills fvalue, and all three also keep the
// matched text; a number field the subphrase does not use stays 0 from clear_result.
struct Phrase_result {
    char text[PHRASE_RESULT_TEXT_MAX + 1];
    float fvalue;
    int32_t ivalue;
};

// Owns its phrases, linked through list_link; whoever replaces or empties it must also set
// phrase_index_stale.
Fixed_phrase* phrase_list = nullptr;
// The phrases by name (the last defined of each), made again on the first
// look-up after the list changed: the assembler's back end looks up a few
// phrases by name for every word of a listing.
std::unordered_map<std::string_view, Fixed_phrase*> phrase_index;
// The index keys are views into the names held by the phrases, so they dangle once the list is
// freed. The flag makes the next look-up clear them before searching; it starts true so that the
// first look-up builds the index.
bool phrase_index_stale = true;
// A parse clears a position when it reaches it, not the table as a whole, so the positions that
// belong to a successful parse are those below the count it returned.
Phrase_result results[PHRASE_RESULT_COUNT];

inline bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}
inline bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}
// The value 0 to 15, or -1 for anything else. The zero terminator gives -1 too, so loops over hex
// digits stop at the end of the text.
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

// Recursion goes down into alternatives while the next links are followed in the loop, so the
// stack used depends on how deeply ORs nest and not on how long a phrase is. Null is an empty
// list.
void free_subphrases(Subphrase* s)
{
    while (s) {
        Subphrase* next = s->next;
        free_subphrases(s->alternatives);
        delete s;
        s = next;
    }
}

// Follows list_link, not chain: chain may still hold the links of an old parse request.
void free_list(Fixed_phrase* p)
{
    while (p) {
        Fixed_phrase* next = p->list_link;
        free_subphrases(p->first);
        delete p;
        p = next;
    }
}

// ---------------------------------------------------------------- numbers

enum Scan_status { SCAN_OK, SCAN_NOT_NUMERIC, SCAN_NO_DIGIT };

// Sign and digits; *end after them.
Scan_status scan_integer(const char* p, const char** end)
{
    const char* q = p;
    if (*q == '+' || *q == '-')
        ++q;
    // If q has not moved there was no sign, and the text is simply not a number; if it has, a sign
    // stands without a digit. On either failure *end is left as it was.
    if (!is_digit(*q))
        return q == p ? SCAN_NOT_NUMERIC : SCAN_NO_DIGIT;
    while (is_digit(*q))
        ++q;
    *end = q;
    return SCAN_OK;
}

// Sign, then digits with at most one point, at least one digit.
Scan_status scan_decimal(const char* p, const char** end)
{
    const char* q = p;
    if (*q == '+' || *q == '-')
        ++q;
    // A point may come before the first digit, so ".5", "-.5" and "5." all scan. "1.2.3" stops at
    // the second point and leaves ".3", while "." alone reaches the digit test below and fails.
    // Exponents are not taken.
    if (!is_digit(*q) && *q != '.')
        return q == p ? SCAN_NOT_NUMERIC : SCAN_NO_DIGIT;
    bool point = false, digit = false;
    for (;; ++q) {
        if (is_digit(*q))
            digit = true;
        else if (*q == '.' && !point)
            point = true;
        else
            break;
    }
    if (!digit)
        return SCAN_NO_DIGIT;
    *end = q;
    return SCAN_OK;
}

bool compare(float value, int op, float bound)
{
    // CMP_NONE, the operator of a bound that was not given, falls to the default and accepts any
    // value.
    switch (op) {
    case CMP_LE: return value <= bound;
    case CMP_NE: return value != bound;
    case CMP_GE: return value >= bound;
    case CMP_GT: return value > bound;
    case CMP_LT: return value < bound;
    case CMP_EQ: return value == bound;
    default: return true;
    }
}

// ---------------------------------------------------------------- reading

struct Reader {
    FILE* f;
    const char* file_name;
    std::string line;
    bool pending = false;  // line holds a line not yet taken
    int line_no = 0;

    // After push_back the line still held is handed out again, without reading and without
    // counting it twice, so line_no stays right for error reports.
    bool next()
    {
        if (pending) {
            pending = false;
            return true;
        }
        if (!platform::read_line(f, line))
            return false;
        ++line_no;
        return true;
    }
    // Holds back one line: it works because nothing overwrites line until the next real read.
    void push_back() { pending = true; }

    // Reports an error of the file: the fixed text, then where it is.
    void error(const char* text)
    {
        sim_print_strings(text);
        sim_print("        (phrase file \"%s\", line %d)\n", file_name, line_no);
    }
};

bool is_blank_line(const std::string& line)
{
    for (char c : line)
        if (!is_blank(c))
            return false;
    return true;
}

// The quoted operand from the first double quote; "" inside stands for ".
bool read_quoted(Reader& r, const char* p, std::string& out)
{
    p = std::strchr(p, '"');
    if (!p) {
        r.error("\nERROR:  Quoted text expected but not found...stop.\n");
        return false;
    }
    out.clear();
    // For "a""b" the loop meets the second quote, sees another behind it, steps onto that one and
    // appends it, giving a"b. A quote with anything else behind it ends the text, and so does the
    // end of the line.
    for (++p; *p; ++p) {
        if (*p == '"') {
            if (p[1] != '"')
                break;
            ++p;
        }
        out += *p;
    }
    return true;
}

bool read_operator(const char*& p, int& op)
{
    // The two-character operators stand first because the first match wins: with "<" ahead of
    // "<=", the "=" would be left over and the number after it refused.
    struct {
        const char* text;
        int op;
    } ops[] = {{"<=", CMP_LE}, {"<>", CMP_NE}, {">=", CMP_GE}, {"><", CMP_NE},
               {">", CMP_GT},  {"<", CMP_LT},  {"=", CMP_EQ}};
    for (const auto& o : ops) {
        size_t n = std::strlen(o.text);
        if (std::strncmp(p, o.text, n) == 0) {
            p += n;
            op = o.op;
            return true;
        }
    }
    return false;
}

// One bound of a numeric subphrase: an operator and a number.
bool read_bound(Reader& r, const char*& p, int& op, float& bound)
{
    if (!read_operator(p, op)) {
        r.error("\nERROR:  Expected \"<\", \">\", or \"=\" in xNUM subphrase...stop\n");
        return false;
    }
    while (is_blank(*p))
        ++p;
    const char* end = p;
    Scan_status s = scan_decimal(p, &end);
    if (s == SCAN_NOT_NUMERIC) {
        r.error("\nERROR:  Expected numeric field...stop.\n");
        return false;
    }
    if (s == SCAN_NO_DIGIT) {
        sim_print_strings("\nERROR:  \"+\", \"-\", or \".\" found without adjacent digit.");
        r.error("\n        ==> Unsuccessful numeric conversion ...stop.\n");
        return false;
    }
    // The number is copied out so that atof sees just the characters scanned. Given the whole line
    // it would also take an exponent, while p moves on by the scanned length alone.
    bound = static_cast<float>(std::atof(std::string(p, end).c_str()));
    p = end;
    return true;
}

// Declared here because an OR reads its alternatives through read_subphrase, which calls
// read_or_alternatives for an OR inside it.
Subphrase* read_subphrase(Reader& r, int or_depth);

// The alternatives of an OR, up to its ENDOR; r.line held the OR.
bool read_or_alternatives(Reader& r, Subphrase* s, int or_depth)
{
    // or_depth counts the ORs already open around this one: depths 0 to 49 pass, and one more
    // level fails the load.
    if (or_depth >= max_or_nesting) {
        r.error("\nERROR:  OR structs nested too deeply...stop\n");
        return false;
    }
    // Alternatives are linked into s as they are read, so when a later line fails the caller frees
    // them all by freeing s.
    Subphrase** tail = &s->alternatives;
    bool first = true;  // no alternative line seen yet
    for (;;) {
        if (!r.next()) {
            r.error(first ? "\nERROR:  No subphrases found in OR struct...stop\n"
                          : "\nERROR:  ENDOR expected before the end of the file...stop\n");
            return false;
        }
        if (r.line.empty() || r.line[0] == '!' || is_blank_line(r.line))
            continue;
        if (r.line[0] != ' ') {
            r.error(first ? "\nERROR:  No subphrases found in OR struct...stop\n"
                          : "\nERROR:  found a phrase name in middle of OR struct...stop\n");
            return false;
        }
        first = false;
        Subphrase* alt = read_subphrase(r, or_depth + 1);
        if (!alt)
            return false;
        // The ENDOR node is just a signal that the list is complete; it has no children and is
        // dropped here, so parse_or does not meet one.
        if (alt->kind == SUB_ENDOR) {
            delete alt;
            return true;
        }
        *tail = alt;
        tail = &alt->next;
    }
}

// One subphrase line (r.line); an OR reads the lines of its alternatives.
Subphrase* read_subphrase(Reader& r, int or_depth)
{
    // p points into r.line, which reading another line overwrites. The OR case reads further lines
    // and therefore must not use p afterwards; the other cases stay on this line.
    const char* p = r.line.c_str();
    while (is_blank(*p))
        ++p;
    const char* k = p;
    while (*p && !is_blank(*p))
        ++p;
    std::string keyword(k, p);

    static const struct {
        const char* name;
        int kind;
    } kinds[] = {{"EOL", SUB_EOL},
                 {"LIT", SUB_LIT},
                 {"SKIP_LIT", SUB_SKIP_LIT},
                 {"CHAR", SUB_CHAR},
                 {"SKIP_CHAR", SUB_SKIP_CHAR},
                 {"INUM", SUB_INUM},
                 {"HNUM", SUB_HNUM},
                 {"FNUM", SUB_FNUM},
                 {"OR", SUB_OR},
                 {"ENDOR", SUB_ENDOR}};
    // 0 is not a subphrase kind, so it marks a keyword the table lacks. The whole word must agree,
    // in upper case as listed.
    int kind = 0;
    for (const auto& e : kinds)
        if (keyword == e.name)
            kind = e.kind;
    if (!kind) {
        sim_print("\nInvalid subphrase name, \"%s\", detected...stop.\n", keyword.c_str());
        sim_print("        (phrase file \"%s\", line %d)\n", r.file_name, r.line_no);
        return nullptr;
    }
    if (kind == SUB_ENDOR && or_depth == 0) {
        r.error("\nERROR:  ENDOR found outside an OR struct...stop\n");
        return nullptr;
    }

    // From here s belongs to this function until it is returned. Cases report their errors and
    // clear ok, and the single exit below frees s with whatever alternatives it has gathered.
    auto* s = new Subphrase;
    s->kind = kind;
    bool ok = true;
    switch (kind) {
    case SUB_LIT:
    case SUB_SKIP_LIT: ok = read_quoted(r, p, s->text); break;
    case SUB_CHAR:
    case SUB_SKIP_CHAR: {
        while (is_blank(*p))
            ++p;
        if (!is_digit(*p)) {
            r.error("\nERROR:  Numeric field expected but not found...stop.\n");
            ok = false;
            break;
        }
        // The loop stops as soon as the count passes 1599, so it can reach 15999 at most and
        // cannot overflow however many digits follow. The limit is also what a result text holds,
        // so a counted match is kept whole.
        long count = 0;
        while (is_digit(*p) && count <= PHRASE_RESULT_TEXT_MAX)
            count = count * 10 + (*p++ - '0');
        if (count > PHRASE_RESULT_TEXT_MAX) {
            r.error("\nERROR:  Character count too large...stop.\n");
            ok = false;
            break;
        }
        s->count = static_cast<int>(count);
        ok = read_quoted(r, p, s->text);
        // Parses test each character against the set: as bits, at once.
        for (char c : s->text)
            s->members[static_cast<unsigned char>(c) >> 5] |= 1u << (static_cast<unsigned char>(c) & 31);
        break;
    }
    case SUB_INUM:
    case SUB_HNUM:
    case SUB_FNUM:
        while (is_blank(*p))
            ++p;
        // Both bounds are optional. "INUM >= 1 <= 10" sets both and a value must meet the two
        // together; with nothing after the keyword the operators stay CMP_NONE and any value
        // passes.
        if (*p) {
            ok = read_bound(r, p, s->op1, s->bound1);
            while (ok && is_blank(*p))
                ++p;
            if (ok && *p)
                ok = read_bound(r, p, s->op2, s->bound2);
        }
        break;
    case SUB_OR: ok = read_or_alternatives(r, s, or_depth); break;
    default: break;
    }
    if (!ok) {
        free_subphrases(s);
        return nullptr;
    }
    return s;
}

// Reads the whole file into a new list; null on an error (reported), with
// *ok false. An empty file gives an empty list.
Fixed_phrase* read_phrases(Reader& r, bool& ok)
{
    // Null is also the result for a file without phrases, so the caller must go by ok and not by
    // the pointer. Each error path frees the phrases read so far.
    Fixed_phrase* list = nullptr;
    ok = false;
    while (r.next()) {
        if (r.line.empty() || r.line[0] == '!' || is_blank_line(r.line))
            continue;
        if (is_blank(r.line[0])) {
            r.error("\nERROR:  expected non-whitespace char in col 1...stop\n");
            free_list(list);
            return nullptr;
        }
        size_t name_end = 0;
        while (name_end < r.line.size() && !is_blank(r.line[name_end]))
            ++name_end;
        // The name array has one byte more than this limit, for the terminator written below.
        if (name_end > PHRASE_NAME_MAX) {
            sim_print("\nERROR:  phrase name, \"%s\", is longer than %d characters...stop\n",
                      r.line.substr(0, name_end).c_str(), PHRASE_NAME_MAX);
            sim_print("        (phrase file \"%s\", line %d)\n", r.file_name, r.line_no);
            free_list(list);
            return nullptr;
        }
        auto* phrase = new Fixed_phrase;
        std::memcpy(phrase->name, r.line.data(), name_end);
        phrase->name[name_end] = '\0';
        Subphrase** tail = &phrase->first;
        while (r.next()) {
            if (r.line.empty() || r.line[0] == '!' || is_blank_line(r.line))
                continue;
            // A space alone marks a subphrase line. Any other line is handed back for the outer
            // loop to read as a name; one that starts with a tab is refused there.
            if (r.line[0] != ' ') {
                r.push_back();
                break;
            }
            Subphrase* s = read_subphrase(r, 0);
            if (!s) {
                free_subphrases(phrase->first);
                delete phrase;
                free_list(list);
                return nullptr;
            }
            *tail = s;
            tail = &s->next;
        }
        if (!phrase->first) {
            delete phrase;  // a phrase without subphrases is dropped
            continue;
        }
        // Linked in at the front, which is what lets a later definition of a name come before an
        // earlier one when the index is built.
        phrase->list_link = list;
        list = phrase;
    }
    ok = true;
    return list;
}

// ---------------------------------------------------------------- parsing

void store_text(int position, const char* text, size_t length)
{
    // Positions outside the table are ignored. A phrase with more than 20 subphrases can therefore
    // still match, but what it matched from position 20 on is not kept.
    if (position < 0 || position >= PHRASE_RESULT_COUNT)
        return;
    // Cuts just the stored copy; the caller still moves past the full match.
    if (length > PHRASE_RESULT_TEXT_MAX)
        length = PHRASE_RESULT_TEXT_MAX;
    std::memcpy(results[position].text, text, length);
    results[position].text[length] = '\0';
}

// Run on entry to each parse_or, so a subphrase that fails, or an optional one that matches
// nothing, leaves an empty text and zeros and not the values of an earlier parse.
void clear_result(int position)
{
    if (position < 0 || position >= PHRASE_RESULT_COUNT)
        return;
    results[position].text[0] = '\0';
    results[position].fvalue = 0;
    results[position].ivalue = 0;
}

void report_numeric_scan(Scan_status s, bool integer)
{
    if (s == SCAN_NOT_NUMERIC) {
        sim_print_strings("\nPARSE ERROR:  Expected numeric field.",
                          "\nERROR:  Expected numeric field...stop.\n");
    } else if (integer) {
        sim_print_strings("\nERROR:  \"+\", or \"-\"  found without adjacent digit.",
                          "\n        ==> Unsuccessful integer conversion ...stop.\n");
    } else {
        sim_print_strings("\nERROR:  \"+\", \"-\", or \".\" found without adjacent digit.",
                          "\n        ==> Unsuccessful numeric conversion ...stop.\n");
    }
}

// The value must satisfy both bounds. The comparison is made in float for all three kinds of
// number.
bool in_range(const Subphrase* s, float value, bool report)
{
    if (compare(value, s->op1, s->bound1) && compare(value, s->op2, s->bound2))
        return true;
    if (report)
        sim_print_strings("\nPARSE ERROR:  Parsed number is outside of specified range.");
    return false;
}

// The cursor and the results are written after scan and range check have both passed, so a failure
// leaves p where it was and the position as parse_or cleared it.
bool parse_number(const Subphrase* s, const char*& p, int position, bool report)
{
    // A number never runs past the end of its line.
    std::string line(p, std::strcspn(p, "\n"));
    const char* b = line.c_str();
    const char* end = b;
    if (s->kind == SUB_HNUM) {
        // The prefix and at least one digit are required, and no sign is taken. The tests run left
        // to right and stop at the terminator, so a short line is not read past its end.
        if (!(b[0] == '0' && (b[1] == 'x' || b[1] == 'X') && hex_value(b[2]) >= 0)) {
            if (report)
                sim_print_strings("\nERROR:  Expected hex numeric field...stop.\n");
            return false;
        }
        // 64 bits leave room for the one digit that takes the value past 32 bits before the check
        // sees it. Leading zeros do no harm, as the value is limited and not the number of digits.
        uint64_t v = 0;
        for (end = b + 2; hex_value(*end) >= 0; ++end) {
            v = v * 16 + static_cast<unsigned>(hex_value(*end));
            if (v > 0xFFFFFFFFu) {
                if (report)
                    sim_print_strings("\nPARSE ERROR:  Parsed number is outside of specified range.");
                return false;
            }
        }
        if (!in_range(s, static_cast<float>(v), report))
            return false;
        store_text(position, b, static_cast<size_t>(end - b));
        // The 32 bits are kept as they are: 0xFFFFFFFF is range-checked as 4294967295 but read
        // back as -1.
        if (position < PHRASE_RESULT_COUNT)
            results[position].ivalue = static_cast<int32_t>(static_cast<uint32_t>(v));
    } else if (s->kind == SUB_INUM) {
        Scan_status st = scan_integer(b, &end);
        if (st != SCAN_OK) {
            if (report)
                report_numeric_scan(st, true);
            return false;
        }
        const char* d = b + (*b == '+' || *b == '-');
        int64_t v = 0;
        for (; d < end; ++d) {
            v = v * 10 + (*d - '0');
            // Stops long before v could overflow. 2147483648 itself is let through because with a
            // minus sign it is the smallest valid value; without one the test after the loop
            // refuses it.
            if (v > 2147483648LL)
                break;
        }
        if (*b == '-')
            v = -v;
        if (v > INT32_MAX || v < INT32_MIN) {
            if (report)
                sim_print_strings("\nPARSE ERROR:  Parsed number is outside of specified range.");
            return false;
        }
        if (!in_range(s, static_cast<float>(v), report))
            return false;
        store_text(position, b, static_cast<size_t>(end - b));
        if (position < PHRASE_RESULT_COUNT)
            results[position].ivalue = static_cast<int32_t>(v);
    } else {
        Scan_status st = scan_decimal(b, &end);
        if (st != SCAN_OK) {
            if (report)
                report_numeric_scan(st, false);
            return false;
        }
        std::string digits(b, end);
        float v = static_cast<float>(std::atof(digits.c_str()));
        if (!in_range(s, v, report))
            return false;
        store_text(position, b, static_cast<size_t>(end - b));
        if (position < PHRASE_RESULT_COUNT)
            results[position].fvalue = v;
    }
    // end and b point into the copy, so it is their distance that moves the cursor in the caller's
    // text.
    p += end - b;
    return true;
}

// One subphrase at p, its result at position.
bool parse_or(const Subphrase* s, const char*& p, int position, bool report)
{
    // On success p stands after the match; on failure it has not moved, which is how
    // parse_fixed_phrase can report where parsing stopped.
    clear_result(position);
    switch (s->kind) {
    case SUB_EOL:
        // The newline is not consumed: p stays on it, and a subphrase after EOL starts there.
        if (*p == '\0' || *p == '\n')
            return true;
        if (report)
            sim_print("\nPARSE ERROR:  End of line expected...remaining characters = \"%s\"\n", p);
        return false;
    case SUB_LIT:
    case SUB_SKIP_LIT:
        if (std::strncmp(p, s->text.c_str(), s->text.size()) == 0) {
            store_text(position, s->text.data(), s->text.size());
            p += s->text.size();
            return true;
        }
        // A missing optional literal still counts as a match. It takes up its position with an
        // empty text, so later positions do not shift.
        if (s->kind == SUB_SKIP_LIT)
            return true;
        if (report)
            sim_print("\nPARSE ERROR:  String, \"%s\" not found.", s->text.c_str());
        return false;
    case SUB_CHAR:
    case SUB_SKIP_CHAR: {
        // The upper three bits of the character choose the word and the lower five the bit: 'a' is
        // 97, so word 3, bit 1. The terminator is refused first, which ends the loops below at the
        // end of the text.
        auto member = [s](char c) {
            const auto u = static_cast<unsigned char>(c);
            return c != '\0' && ((s->members[u >> 5] >> (u & 31)) & 1u);
        };
        size_t n = 0;
        if (s->count > 0) {
            while (n < static_cast<size_t>(s->count) && member(p[n]))
                ++n;
            // A counted set is all or nothing: with a count of 3 and the digits as set, "12a"
            // takes nothing, while "12345" takes "123" and leaves "45".
            if (n < static_cast<size_t>(s->count))
                n = 0;
        } else {
            while (member(p[n]))
                ++n;
        }
        if (n > 0) {
            store_text(position, p, n);
            p += n;
            return true;
        }
        if (s->kind == SUB_SKIP_CHAR)
            return true;
        if (report) {
            sim_print_strings(s->count > 0 ? "\nPARSE ERROR:  Wrong or insufficient characters encountered."
                                           : "\nPARSE ERROR:  No expected characters found.");
            sim_print("\n              Remaining unparsed string = \"%s\"", p);
        }
        return false;
    }
    case SUB_INUM:
    case SUB_HNUM:
    case SUB_FNUM: return parse_number(s, p, position, report);
    case SUB_OR:
        // The first alternative that matches is final, even if a later one would take more or the
        // next subphrase then fails, so the order in the phrase file matters. Tries run with
        // reporting off, as a failed one is no error by itself. The result goes to the position of
        // the OR, whichever alternative matched.
        for (const Subphrase* a = s->alternatives; a; a = a->next) {
            const char* q = p;
            if (parse_or(a, q, position, false)) {
                p = q;
                return true;
            }
        }
        if (report)
            sim_print_strings("\nPARSE ERROR:  No expected subphrase was found.");
        return false;
    default: sim_print_strings("\nPROGRAM ERROR in parse_or...stop"); return false;
    }
}

}  // namespace

int read_phrase_defs(const char* file_name)
{
    FILE* f = file_name ? open_file(file_name, "r") : nullptr;
    if (!f) {
        sim_print("\nERROR:  phrase file, \"%s\", could not be opened...stop\n", file_name ? file_name : "");
        return 0;
    }
    Reader r{f, file_name, {}, false, 0};
    bool ok = false;
    Fixed_phrase* list = read_phrases(r, ok);
    std::fclose(f);
    if (!ok)
        return 0;
    // Frees the phrases of the previous load, so pointers that find_fixed_phrase returned before
    // are invalid from here on.
    free_list(phrase_list);
    phrase_list = list;
    phrase_index_stale = true;
    return 1;
}

const Fixed_phrase* find_fixed_phrase(const char* name)
{
    if (!name)
        return nullptr;
    if (phrase_index_stale) {
        // emplace leaves a key that is already there alone, so older phrases of the same name do
        // not replace the newer one.
        phrase_index.clear();
        // Newest first: the first of a name is the one in force.
        for (Fixed_phrase* p = phrase_list; p; p = p->list_link)
            phrase_index.emplace(std::string_view(p->name), p);
        phrase_index_stale = false;
    }
    auto it = phrase_index.find(std::string_view(name));
    return it == phrase_index.end() ? nullptr : it->second;
}

// All names are resolved before any text is parsed, so one unknown name fails the request even
// when an earlier phrase would match, and *end_pos is then not written. A match returns at least
// 1, because phrases without subphrases are dropped on loading; 0 therefore means failure.
int parse_fixed_phrase(const char* text, const char* names, int report, const char** end_pos)
{
    if (!names || !*names || is_blank(*names)) {
        sim_print("\nERROR:  invalid cmd_str parameter, \"%s\", in parse routine...stop.",
                  names ? names : "");
        return 0;
    }
    if (!text)
        text = "";
    // The names are read from a copy: callers pass constant texts.
    Fixed_phrase* chain = nullptr;
    Fixed_phrase** tail = &chain;
    for (const char* p = names; *p;) {
        while (is_blank(*p))
            ++p;
        const char* n = p;
        while (*p && !is_blank(*p))
            ++p;
        if (p == n)
            break;
        std::string name(n, p);
        // The const is cast away because the request is linked through the phrases' own chain
        // fields, which saves an allocation but allows one request at a time.
        auto* phrase = const_cast<Fixed_phrase*>(find_fixed_phrase(name.c_str()));
        if (!phrase) {
            sim_print(
                "\nERROR:  specified phrase name, \"%s\", in cmd_str in parse routine was not found...stop",
                name.c_str());
            return 0;
        }
        // A phrase named twice is linked once. For "a a", tail already points at the chain field
        // of that phrase, so linking it again would make it its own successor and the loop below
        // would not end.
        bool listed = false;
        for (Fixed_phrase* c = chain; c; c = c->chain)
            listed = listed || c == phrase;
        if (listed)
            continue;
        // Clears the link an earlier request may have left here.
        phrase->chain = nullptr;
        *tail = phrase;
        tail = &phrase->chain;
    }
    const char* stopped = text;
    for (Fixed_phrase* phrase = chain; phrase; phrase = phrase->chain) {
        // Each phrase fills the table from position 0.
        const char* p = text;
        int position = 0;
        bool matched = true;
        for (const Subphrase* s = phrase->first; s; s = s->next) {
            if (!parse_or(s, p, position, report != 0)) {
                matched = false;
                break;
            }
            ++position;
        }
        // Overwritten for each phrase tried, so when none matches *end_pos tells where the last of
        // them stopped.
        stopped = p;
        if (matched) {
            if (end_pos)
                *end_pos = p;
            return position;
        }
    }
    if (end_pos)
        *end_pos = stopped;
    return 0;
}

// The pointer leads into the table itself: its text changes when a later parse reaches the same
// position.
const char* phrase_result_text(int position)
{
    if (position < 0 || position >= PHRASE_RESULT_COUNT)
        return "";
    return results[position].text;
}

float phrase_result_float(int position)
{
    if (position < 0 || position >= PHRASE_RESULT_COUNT)
        return 0;
    return results[position].fvalue;
}

int32_t phrase_result_int(int position)
{
    if (position < 0 || position >= PHRASE_RESULT_COUNT)
        return 0;
    return results[position].ivalue;
}

// Pointers to phrases are invalid afterwards, but the results of the latest parse can still be
// read, since the table holds copies.
void free_phrase_defs()
{
    free_list(phrase_list);
    phrase_list = nullptr;
    phrase_index_stale = true;
}

// Token grammars: the descriptor compiler, the backtracking matcher and the
// tree accessors.
#include "kernel/parse/token_parser.h"

#include "platform/stack.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <locale.h>

#include "kernel/parse/regex.h"
#include "platform/stack.h"

namespace {

// The grammar that was last activated. Defining, looking up by get_token and parsing switch it,
// and the destructor clears it when the grammar being destroyed is still the current one.
Token_parser* g_current = nullptr;
// Null means no tracing. parse reads it once into a local, so one parse keeps writing to the same
// file. The code does not close the file, which stays with whoever set it.
FILE* g_trace = nullptr;

// The default tokens, in definition order.
struct Default_token {
    const char* descriptor;
    int code;
};
// Positions matter here. Number_patterns compiles entries 2, 3 and 6 by index, so inserting or
// reordering rows needs the same change there. The delimiter comes first so that it is renamed
// before the other defaults enter the ordered name list.
const Default_token kDefaults[] = {
    {"_sys_default_delimiter( /\\s*/ )", TOKEN_CODE_DELIMITER},
    {"eol( /\\n|\\0/ )", TOKEN_CODE_EOL},
    {"inum( /(+|-)?[0-9]+/ )", TOKEN_CODE_INUM},
    {"hnum( /(0(x{i}))?[0-9a-f]{1,i}/ )", TOKEN_CODE_HNUM},
    {"xnum( /(0(x{i}))[0-9a-f]{1,i}/ )", TOKEN_CODE_XNUM},
    {"fnum( /(+|-)?([0-9]+\\.?[0-9]*|\\.[0-9]+)/ )", TOKEN_CODE_FNUM},
    {"enum( /(+|-)?([0-9]+\\.?[0-9]*|\\.[0-9]+)(e{i}(+|-)?[0-9]{1,3})?/ )", TOKEN_CODE_ENUM},
};

// Limit texts of the numeric accessors.
const char kIntMax[] = "2147483647";
// The magnitude of the smallest int without its sign, one more than kIntMax. ast_to_int strips the
// minus sign before it compares digits.
const char kIntMinDigits[] = "2147483648";
const char kUintMax[] = "4294967295";
// Counted after the "0x" prefix and leading zeros are gone: 8 digits of 4 bits fill a 32-bit value
// exactly.
const int kHexDigitsMax = 8;
const char kFloatExpPos[] = "128";
const char kFloatExpNeg[] = "125";
const char kDoubleExpPos[] = "1024";
const char kDoubleExpNeg[] = "1021";

// Unlike the ctype functions, these tests do not depend on the locale and accept negative char
// values, so bytes above 127 are simply not name characters.
bool is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Stops at the terminating '\0' as well, since that is not a space, so callers can test the result
// without a length check.
const char* skip_space(const char* p)
{
    while (is_space(*p))
        ++p;
    return p;
}

// Messages of a broken grammar found while matching go to standard output.
void parser_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void parser_message(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
    fflush(stdout);
}

// Items form a tree through their next, alternative and group links (a
// level that mixes sequence and alternatives is refused but may exist
// while it is being compiled), so free every link.
void free_phrase(Phrase_item* first)
{
    // An explicit stack replaces recursion, so a long chain of items cannot exhaust the call
    // stack. The items' tokens are left alone because they belong to the grammar's lists.
    std::vector<Phrase_item*> pending;
    if (first)
        pending.push_back(first);
    while (!pending.empty()) {
        Phrase_item* item = pending.back();
        pending.pop_back();
        for (Phrase_item* link : {item->next, item->alternative, item->group})
            if (link)
                pending.push_back(link);
        delete item;
    }
}

// Delimiters may precede the first item of a '=' token's phrase and each of
// its alternatives; a group passes the mark on to its own first items.
void mark_phrase_delimited(Phrase_item* first)
{
    for (Phrase_item* alt = first; alt; alt = alt->alternative) {
        if (alt->group)
            mark_phrase_delimited(alt->group);
        else
            alt->flags |= ITEM_DELIMITED;
    }
}

// ---- Match records -------------------------------------------------------

struct Token_match;

// One matched repetition of one phrase item. Records are chained from newest to oldest so that
// backtracking can undo the last one in constant time. A record owns its sub-match.
struct Inst_match {
    Inst_match* older = nullptr;
    Phrase_item* item = nullptr;
    Token_match* sub = nullptr;  // null for an empty repetition
    bool counted = false;        // becomes a child
    const char* start = nullptr;
    const char* end = nullptr;
};

// The match of one token. A phrase token holds at least one record here, while a pattern token has
// none and keeps its span in start and end. make_ast relies on that difference to recognise
// leaves.
struct Token_match {
    Token_def* token = nullptr;
    Inst_match* insts = nullptr;  // newest first
    int child_count = 0;
    const char* start = nullptr;  // pattern tokens: the matched span
    const char* end = nullptr;
    Token_match* free_link = nullptr;
};

// Records are recycled per thread so that a steady stream of parses does
// not go to the allocator for them.
struct Record_pool {
    Inst_match* free_insts = nullptr;
    Token_match* free_matches = nullptr;

    // Runs when its thread ends. Only records that were given back are on these lists, so a match
    // must be released by free_match before the thread goes away.
    ~Record_pool()
    {
        while (free_insts) {
            Inst_match* n = free_insts->older;
            delete free_insts;
            free_insts = n;
        }
        while (free_matches) {
            Token_match* n = free_matches->free_link;
            delete free_matches;
            free_matches = n;
        }
    }

    // A recycled record is reset to its defaults, since it still holds the values of its last use
    // and the link of the free list.
    Inst_match* new_inst()
    {
        if (!free_insts)
            return new Inst_match;
        Inst_match* r = free_insts;
        free_insts = r->older;
        *r = Inst_match();
        return r;
    }
    // The free list reuses the older field, so a caller walking a chain must read r->older before
    // it releases r.
    void release_inst(Inst_match* r)
    {
        r->older = free_insts;
        free_insts = r;
    }
    Token_match* new_match(Token_def* token)
    {
        Token_match* m;
        if (free_matches) {
            m = free_matches;
            free_matches = m->free_link;
            *m = Token_match();
        } else {
            m = new Token_match;
        }
        m->token = token;
        return m;
    }
    // Recycles the match record alone. Its instance records must already have been released, as
    // free_match does, or moved elsewhere, as flatten_group_matches does, otherwise they are lost.
    void release_match(Token_match* m)
    {
        m->free_link = free_matches;
        free_matches = m;
    }
};

thread_local Record_pool t_pool;

// Frees a match and everything below it. Sub-matches nest as deep as the
// parse did, which the depth limit bounds.
void free_match(Token_match* m)
{
    if (!m)
        return;
    for (Inst_match* r = m->insts; r;) {
        Inst_match* older = r->older;
        free_match(r->sub);
        t_pool.release_inst(r);
        r = older;
    }
    t_pool.release_match(m);
}

// Undoes the latest push_record, including its share of child_count, and frees the sub-match. Each
// backtracking step of search_token_inst depends on this being an exact reverse.
void pop_record(Token_match* m)
{
    Inst_match* r = m->insts;
    if (!r) {
        parser_message("PROGRAM ERROR:  in delete_last_inst_match\n");
        return;
    }
    m->insts = r->older;
    if (r->counted)
        --m->child_count;
    free_match(r->sub);
    t_pool.release_inst(r);
}

// Takes ownership of sub, which may be null for an item matched zero times. Start and end are the
// repetition's own span, after any delimiter skipped before it.
void push_record(Token_match* m, Phrase_item* item, Token_match* sub, bool counted, const char* start,
                 const char* end)
{
    Inst_match* r = t_pool.new_inst();
    r->older = m->insts;
    r->item = item;
    r->sub = sub;
    r->counted = counted;
    r->start = start;
    r->end = end;
    m->insts = r;
    if (counted)
        ++m->child_count;
}

// Replaces, depth first, every record of a group by the group's own records,
// so that groups make no tree nodes of their own.
void flatten_group_matches(Token_match* m)
{
    // Walks by the address of the link rather than by record, so that a group record can be
    // replaced in place, even when it is the newest and m->insts itself must change.
    Inst_match** link = &m->insts;
    while (*link) {
        Inst_match* r = *link;
        // Flattening the sub-match first means that its records no longer contain matched groups
        // when they are spliced in, so the walk can jump past them.
        if (r->sub)
            flatten_group_matches(r->sub);
        // Records of plain tokens stay, and so does a group matched zero times, which has no
        // sub-match to splice and later becomes an empty child.
        if (!r->item->group || !r->sub) {
            link = &r->older;
            continue;
        }
        Token_match* g = r->sub;
        if (!g->insts) {
            parser_message("PROGRAM ERROR:  in insert_token_inst_list\n");
            link = &r->older;
            continue;
        }
        // The group's own child goes and its children come in. With 2 children of which one is a
        // group holding 3, the count becomes 2 + 3 - 1 = 4. A dropped group was not counted, and
        // neither were its contents.
        m->child_count += g->child_count - (r->counted ? 1 : 0);
        Inst_match* oldest = g->insts;
        while (oldest->older)
            oldest = oldest->older;
        // Both chains run from newest to oldest, so the group's oldest record links to what
        // preceded the group, and the group's newest takes its place. Text order is preserved.
        oldest->older = r->older;
        *link = g->insts;
        link = &oldest->older;
        g->insts = nullptr;
        t_pool.release_match(g);
        t_pool.release_inst(r);
    }
}

// Builds the tree from a match whose groups were already flattened. The nodes hold pointers into
// the parsed text and none to the match records, so the records can be recycled afterwards while
// the text must outlive the tree.
Ast_node* make_ast(Token_match* m)
{
    Ast_node* node = new Ast_node;
    node->token = m->token;
    if (!m->insts) {  // a pattern's leaf match
        node->start = m->start;
        node->end = m->end;
        return node;
    }
    int counted = 0;
    Inst_match* oldest = m->insts;
    for (Inst_match* r = m->insts; r; r = r->older) {
        if (r->counted)
            ++counted;
        oldest = r;
    }
    // The span covers every record, dropped ones included, from the start of the oldest to the end
    // of the newest.
    node->start = oldest->start;
    node->end = m->insts->end;
    // The count kept by push, pop and flatten sizes nothing here, but it must agree with the
    // records. A difference means that one of them broke the bookkeeping, and the tree is refused.
    if (counted != m->child_count) {
        parser_message(" PROGRAM ERROR in make_ast routine.\n");
        delete node;
        return nullptr;
    }
    if (counted == 0)
        return node;
    // The parentheses zero the array. If a child fails below, free_ast can then run on the node
    // and skip the slots that hold null.
    node->children = new Ast_node*[counted]();
    node->child_count = counted;
    int i = counted;
    bool ok = true;
    for (Inst_match* r = m->insts; r; r = r->older) {
        if (!r->counted)
            continue;
        Ast_node* child;
        if (r->sub) {
            child = make_ast(r->sub);
            if (!child)
                ok = false;
        } else {
            // An item matched zero times still gets a child, with a zero-width span, the empty
            // mark and the item's token, so a caller can see that the optional part was absent.
            child = new Ast_node;
            child->start = child->end = r->start;
            child->empty = true;
            child->token = r->item->token;
        }
        // The records come newest first, so the array is filled from its end. With 3 children the
        // newest goes to index 2 and the oldest to index 0.
        node->children[--i] = child;
    }
    if (!ok) {
        free_ast(node);
        return nullptr;
    }
    return node;
}

// Writes the shortest form that stands for the counts. An unbounded maximum prints as 0, so "two
// or more" appears as {2,0}, which the descriptor compiler reads back with the same meaning.
void print_qualifier(FILE* f, const Phrase_item* item)
{
    const char* drop = item->kept() ? "" : "!";
    if (item->min == 1 && item->max == 1)
        fprintf(f, "%s ", drop);
    else if (item->min == 0 && item->max == 0)
        fprintf(f, "*%s ", drop);
    else if (item->min == 1 && item->max == 0)
        fprintf(f, "+%s ", drop);
    else if (item->min == 0 && item->max == 1)
        fprintf(f, "?%s ", drop);
    else
        fprintf(f, "{%d,%d}%s ", item->min, item->max, drop);
}

void print_phrase(FILE* f, const Phrase_item* first)
{
    for (const Phrase_item* seq = first; seq; seq = seq->next) {
        for (const Phrase_item* item = seq; item; item = item->alternative) {
            if (item != seq)
                fputs("| ", f);
            if (item->group) {
                fputs(item->delimited() ? "=( " : "( ", f);
                print_phrase(f, item->group);
                fputs(")", f);
            } else {
                if (item->delimited() || (item->token && item->token->delimited()))
                    fputc('=', f);
                fputs(item->token ? item->token->name.c_str() : "", f);
            }
            print_qualifier(f, item);
        }
    }
}

}  // namespace

// ---- Matching ------------------------------------------------------------

// One parse: the grammar, the nesting depth and whether it ran too deep.
class Token_matcher {
public:
    explicit Token_matcher(Token_parser& grammar) : grammar_(grammar) {}

    Token_match* search_token(Token_def* t, const char* p, const char** start, const char** end);
    bool too_deep() const { return too_deep_; }
    bool stack_low() const { return stack_low_; }

private:
    bool search_token_inst(Phrase_item* first, const char* p, Token_match* m, const char** start,
                           const char** end);
    const char* skip_delimiter(const char* p);

    Token_parser& grammar_;
    int depth_ = 0;
    // Once set it stays set for this matcher. search_token then refuses at once and
    // search_token_inst leaves its loops, so the whole parse unwinds instead of trying further
    // alternatives.
    bool too_deep_ = false;
    bool stack_low_ = false;
};

// Returns the position after the delimiter at p, or p itself when none matches. A missing
// delimiter is therefore not a failure. A token named default_delimiter replaces the built-in one
// as soon as it is in the grammar.
const char* Token_matcher::skip_delimiter(const char* p)
{
    Token_def* d = grammar_.delimiter_ ? grammar_.delimiter_ : grammar_.sys_delimiter_;
    if (!d)
        return p;
    // Nothing to skip unless the text can begin a delimiter here (its set
    // holds the first character of every non-empty match).
    if (grammar_.filter_ && grammar_.delimiter_filter_) {
        unsigned char c = static_cast<unsigned char>(*p);
        // This test may be used even when the delimiter can match empty, because an empty match
        // and no match both leave p where it is.
        if (!((d->first_chars[c >> 5] >> (c & 31)) & 1u))
            return p;
    }
    // The usual delimiter is one pattern: match it without match records.
    Phrase_item* item = d->phrase;
    if (d->defined() && item && !item->next && !item->alternative && !item->group && item->min == 1 &&
        item->max == 1 && !item->delimited() && item->token->pattern && !item->token->delimited()) {
        const char* e;
        return match_regex(item->token->pattern, p, &e) ? e : p;
    }
    const char *s, *e;
    Token_match* m = search_token(d, p, &s, &e);
    if (!m)
        return p;
    free_match(m);
    return e;
}

// Matches one token at p. On success the caller owns the returned match and start and end hold its
// span. On failure the result is null and nothing is left allocated. The match is final: a caller
// that cannot continue after it does not ask for another way to match the same token.
Token_match* Token_matcher::search_token(Token_def* t, const char* p, const char** start, const char** end)
{
    if (too_deep_)
        return nullptr;
    if (!t->defined()) {
        parser_message("ERROR:  \"%s\" token was not defined before being used.\n", t->name.c_str());
        return nullptr;
    }
    if (t->pattern) {
        const char* e;
        if (!match_regex(t->pattern, p, &e))
            return nullptr;
        Token_match* m = t_pool.new_match(t);
        m->start = p;
        m->end = e;
        *start = p;
        *end = e;
        return m;
    }
    // Nested searches move only forward in the text, so of all the open searches of this token the
    // innermost is the furthest. If any of them began at p, the last guard entry did, and one
    // comparison finds left recursion.
    if (!t->guard.empty() && t->guard.back() == p) {
        parser_message(" ERROR:  infinite recursion detected involving %s token.\n", t->name.c_str());
        return nullptr;
    }
    if (depth_ >= PARSE_DEPTH_MAX) {
        // Makes the entire parse fail rather than just this alternative, because a result found by
        // falling back to another branch would depend on the depth limit.
        too_deep_ = true;
        return nullptr;
    }
    // A parse started deep inside script recursion has less stack than
    // the depth limit assumes (asked every few levels: a level is small).
    if ((depth_ & 7) == 7 && platform::stack_low()) {
        // Both flags are set: too_deep_ unwinds the parse, and stack_low_ lets parse choose the
        // right message.
        too_deep_ = stack_low_ = true;
        return nullptr;
    }
    ++depth_;
    // The guard and the depth are restored right after the search, on success and failure alike.
    // Skipping that on some path would make later searches of the token at p look recursive.
    t->guard.push_back(p);
    Token_match* m = t_pool.new_match(t);
    const char *s = p, *e = p;
    bool ok = search_token_inst(t->phrase, p, m, &s, &e);
    t->guard.pop_back();
    --depth_;
    // A phrase without items succeeds with no record, and that counts as no match here. Hence a
    // phrase token's match has records, unlike a pattern's.
    if (!ok || !m->insts || too_deep_) {
        free_match(m);
        *end = p;
        return nullptr;
    }
    *start = s;
    *end = e;
    return m;
}

// Matches the rest of a phrase level from p and appends its records to m. Alternatives are tried
// in order and the first that fits wins. In a sequence the function calls itself for the next
// item, so a later failure can make an earlier item give back repetitions. When it returns false,
// m holds exactly the records it held before the call.
bool Token_matcher::search_token_inst(Phrase_item* first, const char* p, Token_match* m, const char** start,
                                      const char** end)
{
    // The end of the sequence: everything before it has matched, and the remaining span is empty.
    if (!first) {
        *start = *end = p;
        return true;
    }
    const char* skipped = nullptr;  // the delimiter skip at p, shared by all alternatives
    const bool filter = grammar_.filter_;
    for (Phrase_item* a = first; a; a = a->alternative) {
        if (too_deep_)
            return false;
        Token_def* tok = a->token;
        if (!tok) {
            parser_message("ERROR:  should not get here in search_token_inst!\n");
            continue;
        }
        const bool delimited = a->delimited() || tok->delimited();
        // A child appears only if the enclosing token, the item and the item's token are all kept.
        // An uncounted record is still pushed, since backtracking and the node's span need it.
        const bool counted = m->token->kept() && a->kept() && tok->kept();
        int reps = 0;
        const char* pos = p;
        const char* alt_start = p;
        // Greedy: takes as many repetitions as will match, with max 0 meaning no limit. Giving
        // some back is left to the code after the loop.
        while (a->max == 0 || reps < a->max) {
            const char* q;
            if (reps == 0) {
                if (delimited) {
                    if (!skipped)
                        skipped = skip_delimiter(p);
                    q = skipped;
                } else {
                    q = p;
                }
                // The reported start lies after the first delimiter, so leading blanks do not
                // belong to the item's span.
                alt_start = q;
            } else {
                q = delimited ? skip_delimiter(pos) : pos;
            }
            // Looks at the character after the delimiter skip, where the token itself must begin.
            // Only tokens that analyze marked are tested, as others could match empty or have a
            // message to print.
            if (filter && tok->prefilter) {
                unsigned char c = static_cast<unsigned char>(*q);
                if (!((tok->first_chars[c >> 5] >> (c & 31)) & 1u))
                    break;
            }
            const char *s, *e;
            Token_match* sub;
            // A pattern token is matched here without going through search_token, which saves a
            // call for the commonest leaves. It needs no guard or depth check because a pattern
            // does not nest tokens.
            if (tok->pattern) {
                if (!match_regex(tok->pattern, q, &e))
                    break;
                sub = t_pool.new_match(tok);
                sub->start = s = q;
                sub->end = e;
            } else {
                sub = search_token(tok, q, &s, &e);
                if (!sub)
                    break;
            }
            push_record(m, a, sub, counted, s, e);
            ++reps;
            // A repetition that did not advance would repeat identically for
            // ever: it counts once and ends the repetitions.
            bool advanced = e > pos;
            pos = e;
            if (!advanced)
                break;
        }
        if (too_deep_) {
            // Takes back this item's records before leaving, so that the callers also find the
            // match as they left it.
            while (reps-- > 0)
                pop_record(m);
            return false;
        }
        const char *rs, *re;
        if (reps == 0) {
            if (a->min != 0)
                continue;
            // The zero repetition is recorded as well, and the search goes on from alt_start. A
            // delimiter skipped before an absent optional item therefore stays skipped.
            push_record(m, a, nullptr, counted, alt_start, alt_start);
            if (search_token_inst(a->next, alt_start, m, &rs, &re)) {
                *start = alt_start;
                *end = re;
                return true;
            }
            pop_record(m);
            continue;
        }
        if (reps >= a->min) {
            // Repetitions are given back down to min but not below one. With min 2 and 4 matched,
            // the rest of the phrase is tried after 4, 3 and 2. An item with min 0 that matched at
            // least once is not retried as absent.
            const int least = a->min > 1 ? a->min : 1;
            for (;;) {
                if (search_token_inst(a->next, pos, m, &rs, &re)) {
                    *start = alt_start;
                    *end = re;
                    return true;
                }
                pop_record(m);
                --reps;
                if (reps < least || too_deep_)
                    break;
                // At least one repetition of this item remains here, so the newest record is its
                // last one, and its end is where the next item must start.
                pos = m->insts->end;
            }
        }
        // Removes what remains of this item before the next alternative is tried. After giving
        // back from 4 with min 2, that is one record.
        while (reps-- > 0)
            pop_record(m);
    }
    return false;
}

// ---- First characters ----------------------------------------------------
//
// Most attempts in a large grammar fail on the first character (32 operator
// alternatives, 65 command keywords). The analysis gives each token the set
// of characters a match can begin with, so that such attempts are skipped.
// It over-approximates: a token that can match empty, that can reach an
// undefined token or a left recursion at its start (whose messages must
// still be printed when a parse reaches them) is always tried.

namespace {

// The characters a match can begin with, and whether it can be empty. An empty match says nothing
// about the next character, so nullable tokens are not filtered by their set.
struct First {
    uint32_t bits[8] = {};
    bool nullable = false;

    // The upper bits of the character choose the word and the low five the bit: 'A' is 65, so word
    // 2 and bit 1.
    void add(unsigned char c) { bits[c >> 5] |= 1u << (c & 31); }
    void add_all()
    {
        for (uint32_t& b : bits)
            b = ~0u;
    }
    // Reports whether a bit was added, which is how the loop in analyze notices that nothing
    // changes any more.
    bool merge(const uint32_t* other)
    {
        bool changed = false;
        for (int i = 0; i < 8; ++i) {
            uint32_t b = bits[i] | other[i];
            changed |= b != bits[i];
            bits[i] = b;
        }
        return changed;
    }
};

// The answer when nothing is known: any character, and possibly empty. It can only cost speed, as
// such a token is always tried.
First universal()
{
    First f;
    f.add_all();
    f.nullable = true;
    return f;
}

First regex_level_first(const Regex_node* first);

First regex_element_first(const Regex_node* n)
{
    First f;
    // A scanning element searches forward for its match, so the text at its start may be anything.
    if (n->scan_mode != REGEX_SCAN_NONE)
        return universal();
    switch (n->kind) {
    case REGEX_LITERAL:
        // A literal that may be abbreviated to nothing is nullable but can still begin with its
        // first character, so the code goes on to add it. An empty literal has no character to
        // add.
        if (n->literal_length == 0 || n->abbrev_min == 0 || !n->literal) {
            f.nullable = true;
            if (!n->literal || n->literal_length == 0)
                break;
        }
        {
            unsigned char c = static_cast<unsigned char>(n->literal[0]);
            f.add(c);
            if (n->flags & REGEX_IGNORE_CASE) {
                if (c >= 'a' && c <= 'z')
                    f.add(static_cast<unsigned char>(c - 'a' + 'A'));
                if (c >= 'A' && c <= 'Z')
                    f.add(static_cast<unsigned char>(c - 'A' + 'a'));
            }
        }
        break;
    case REGEX_ANY:
        f.add_all();
        f.bits[0] &= ~(1u << '\n');
        f.bits[0] &= ~1u;  // fails at the end of the text
        break;
    case REGEX_SET:
        // Adding both cases of a letter can only widen the set. A set that is too wide merely lets
        // a useless attempt through, while one too narrow would reject a valid match.
        f.merge(n->set.bits);
        if (n->flags & REGEX_IGNORE_CASE)
            for (int c = 'a'; c <= 'z'; ++c)
                if (n->set.has(static_cast<unsigned char>(c)) ||
                    n->set.has(static_cast<unsigned char>(c - 'a' + 'A'))) {
                    f.add(static_cast<unsigned char>(c));
                    f.add(static_cast<unsigned char>(c - 'a' + 'A'));
                }
        f.bits[0] &= ~1u;
        break;
    case REGEX_START:
    // Matches without consuming anything, so the first character comes from the next element.
    case REGEX_EMPTY: f.nullable = true; break;
    // The end anchor consumes nothing either, but it holds only where the next character is the
    // terminator. That makes it a test for '\0' rather than a nullable element.
    case REGEX_END: f.add(0); break;
    case REGEX_GROUP: f = regex_level_first(n->group); break;
    default: return universal();
    }
    if (n->min == 0)
        f.nullable = true;
    // A cutting qualifier can take the match back to nothing.
    if (n->qualifiers)
        f.nullable = true;
    return f;
}

First regex_level_first(const Regex_node* first)
{
    First all;
    if (!first) {
        all.nullable = true;
        return all;
    }
    // In a branch, elements add their characters until one cannot be empty. For /(+|-)?[0-9]+/ the
    // optional group gives '+' and '-', the set adds the digits and stops the walk, so the result
    // is those 12 characters and not nullable.
    for (const Regex_node* branch = first; branch; branch = branch->alternative) {
        First b;
        b.nullable = true;
        for (const Regex_node* n = branch; n; n = n->next) {
            First e = regex_element_first(n);
            b.merge(e.bits);
            if (!e.nullable) {
                b.nullable = false;
                break;
            }
        }
        all.merge(b.bits);
        all.nullable |= b.nullable;
    }
    return all;
}

bool is_delimited(const Phrase_item* item)
{
    return item->delimited() || (item->token && item->token->delimited());
}

// The first characters of a phrase level with the tokens' current sets.
First phrase_first(const Phrase_item* first, const Token_def* delimiter)
{
    First acc;
    acc.nullable = true;
    for (const Phrase_item* seq = first; seq; seq = seq->next) {
        First pos;
        for (const Phrase_item* item = seq; item; item = item->alternative) {
            const Token_def* t = item->token;
            if (!t) {
                pos = universal();
                break;
            }
            pos.merge(t->first_chars);
            pos.nullable |= t->nullable || item->min == 0;
            // A delimited item may be preceded by a delimiter, so the phrase can begin with the
            // delimiter's characters too. They are added without making the position nullable,
            // because the item must still follow.
            if (is_delimited(item) && delimiter)
                pos.merge(delimiter->first_chars);
        }
        acc.merge(pos.bits);
        if (!pos.nullable) {
            acc.nullable = false;
            break;
        }
    }
    return acc;
}

// The tokens a phrase level may try at its own start position.
void left_tokens(const Phrase_item* first, const Token_def* delimiter, std::vector<Token_def*>& out)
{
    for (const Phrase_item* seq = first; seq; seq = seq->next) {
        bool nullable = false;
        for (const Phrase_item* item = seq; item; item = item->alternative) {
            if (!item->token)
                continue;
            out.push_back(item->token);
            if (is_delimited(item) && delimiter)
                out.push_back(const_cast<Token_def*>(delimiter));
            nullable |= item->token->nullable || item->min == 0;
        }
        if (!nullable)
            break;
    }
}

}  // namespace

// Recomputes the sets and marks for the whole grammar. It first settles the first characters and
// nullable marks, then finds the tokens that can reach a left cycle or an undefined token, and
// last decides which tokens may be filtered.
void Token_parser::analyze()
{
    stale_ = false;
    std::vector<Token_def*> tokens;
    for (Token_def* list : {named_, anonymous_})
        for (Token_def* t = list; t; t = t->next)
            tokens.push_back(t);
    std::vector<Token_def*> phrases;
    for (Token_def* t : tokens) {
        // A phrase token starts with an empty set, not null knowledge of any kind: the loop below
        // only adds. Patterns and undefined tokens get their final values right here.
        First f;
        if (!t->defined()) {
            f = universal();
        } else if (t->pattern) {
            f = regex_level_first(t->pattern);
        } else if (t->phrase) {
            phrases.push_back(t);
        } else {
            f = universal();
        }
        memcpy(t->first_chars, f.bits, sizeof f.bits);
        t->nullable = f.nullable;
        t->prefilter = false;
    }
    Token_def* delimiter = delimiter_ ? delimiter_ : sys_delimiter_;
    // The sets only grow, so this reaches the least fixed point.
    for (bool changed = true; changed;) {
        changed = false;
        for (Token_def* t : phrases) {
            // The pass may read sets that are still incomplete, which is why one change forces
            // another round. It ends because there are finitely many bits and marks and none is
            // ever removed.
            First f = phrase_first(t->phrase, delimiter);
            First cur;
            memcpy(cur.bits, t->first_chars, sizeof cur.bits);
            if (cur.merge(f.bits)) {
                memcpy(t->first_chars, cur.bits, sizeof cur.bits);
                changed = true;
            }
            if (f.nullable && !t->nullable) {
                t->nullable = true;
                changed = true;
            }
        }
    }
    // Left edges, then which tokens can reach a left cycle or an undefined
    // token at their start. Tokens are numbered so that the walks mark
    // visits in one stamped array and keep what they reached in one flat
    // list: a grammar of a few hundred tokens is analysed once per change,
    // and hashed sets per token cost more than the rest of the analysis.
    // Phrase i's left edges are edges[edge_at[i]] up to edges[edge_at[i + 1]].
    std::vector<Token_def*> edges;
    // One entry more than there are phrases, so that the last phrase's range also has an end.
    std::vector<size_t> edge_at(phrases.size() + 1, 0);
    for (size_t i = 0; i < phrases.size(); ++i) {
        edge_at[i] = edges.size();
        left_tokens(phrases[i]->phrase, delimiter, edges);
    }
    edge_at[phrases.size()] = edges.size();
    std::vector<Token_def*> nodes;
    nodes.reserve(tokens.size() + edges.size() + 1);
    nodes.assign(tokens.begin(), tokens.end());
    nodes.insert(nodes.end(), edges.begin(), edges.end());
    if (delimiter)
        nodes.push_back(delimiter);
    // Sorting by address gives each token a number that a binary search can find. std::less is
    // used because it orders unrelated pointers, which a plain comparison does not guarantee.
    std::sort(nodes.begin(), nodes.end(), std::less<Token_def*>());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    // Valid only for tokens that were put into nodes. For others it would return the place where
    // they would be inserted.
    auto number_of = [&](Token_def* t) {
        return static_cast<int>(std::lower_bound(nodes.begin(), nodes.end(), t, std::less<Token_def*>()) -
                                nodes.begin());
    };
    std::vector<int> edge_to(edges.size());
    for (size_t e = 0; e < edges.size(); ++e)
        edge_to[e] = number_of(edges[e]);
    const size_t n = nodes.size();
    std::vector<int> left_of(n, -1);  // the phrase index of a token, -1 for none
    for (size_t i = 0; i < phrases.size(); ++i)
        left_of[static_cast<size_t>(number_of(phrases[i]))] = static_cast<int>(i);
    std::vector<uint32_t> mark(n, 0);
    std::vector<char> in_cycle(n, 0);
    std::vector<int> reached;                        // every walk's reached tokens, one after another
    std::vector<std::pair<size_t, size_t>> span(n);  // a token's part of reached
    std::vector<int> pending;
    uint32_t stamp = 0;
    for (size_t i = 0; i < phrases.size(); ++i) {
        const int from = number_of(phrases[i]);
        // A new stamp makes all earlier marks out of date without clearing the array. It is raised
        // before the first walk because 0 is the initial value of the marks.
        ++stamp;
        const size_t begin = reached.size();
        pending.assign(edge_to.begin() + static_cast<std::ptrdiff_t>(edge_at[i]),
                       edge_to.begin() + static_cast<std::ptrdiff_t>(edge_at[i + 1]));
        while (!pending.empty()) {
            const int u = pending.back();
            pending.pop_back();
            if (mark[static_cast<size_t>(u)] == stamp)
                continue;
            mark[static_cast<size_t>(u)] = stamp;
            reached.push_back(u);
            // Patterns and undefined tokens have no phrase, so a walk records them but goes no
            // further.
            const int l = left_of[static_cast<size_t>(u)];
            if (l >= 0)
                pending.insert(pending.end(),
                               edge_to.begin() + static_cast<std::ptrdiff_t>(edge_at[static_cast<size_t>(l)]),
                               edge_to.begin() +
                                   static_cast<std::ptrdiff_t>(edge_at[static_cast<size_t>(l) + 1]));
        }
        span[static_cast<size_t>(from)] = {begin, reached.size()};
        // The walk starts from the token's edges and not from the token itself. It is marked only
        // if some path led back to it, which is left recursion, as in a token whose phrase begins
        // with itself.
        if (mark[static_cast<size_t>(from)] == stamp)
            in_cycle[static_cast<size_t>(from)] = 1;
    }
    // Needs all walks finished, since it also looks at the cycle marks of the tokens reached. A
    // token that merely leads into someone else's cycle must be tried too, or the recursion
    // message would not appear.
    auto poisoned = [&](Token_def* t) {
        const size_t i = static_cast<size_t>(number_of(t));
        if (in_cycle[i])
            return true;
        for (size_t r = span[i].first; r < span[i].second; ++r) {
            const size_t u = static_cast<size_t>(reached[r]);
            if (!nodes[u]->defined() || in_cycle[u])
                return true;
        }
        return false;
    };
    for (Token_def* t : tokens) {
        if (!t->defined() || t->nullable)
            continue;
        // A pattern refers to no tokens, so it needs no check for cycles or undefined tokens.
        t->prefilter = t->pattern || !poisoned(t);
    }
    // A nullable delimiter is accepted here, unlike above, because skipping an empty delimiter
    // changes nothing.
    delimiter_filter_ = delimiter && delimiter->defined() && (delimiter->pattern || !poisoned(delimiter));
}

// ---- Grammar -------------------------------------------------------------

Token_parser::~Token_parser()
{
    if (g_current == this)
        g_current = nullptr;
    for (Token_def* list : {named_, anonymous_}) {
        while (list) {
            Token_def* next = list->next;
            // A group token's phrase belongs to the group item that holds it.
            if (list->name != "()")
                free_phrase(list->phrase);
            // The compiled pattern belongs to its token, which took it over in parse_phrase.
            free_regex(list->pattern);
            delete list;
            list = next;
        }
    }
}

void Token_parser::activate()
{
    g_current = this;
}

Token_parser* Token_parser::current()
{
    return g_current;
}

// Pattern and group tokens go here. They are not looked up by name, so the same pattern written
// twice makes two tokens, and the list needs no order.
Token_def* Token_parser::new_anonymous(const char* name)
{
    stale_ = true;
    Token_def* t = new Token_def;
    t->name = name ? name : "";
    t->next = anonymous_;
    anonymous_ = t;
    return t;
}

// Finds the named token or creates it undefined. That is what lets a phrase refer to a token that
// is defined later. Both the linked list and the sorted array must be updated together, as the
// array supplies the place in the list.
Token_def* Token_parser::get_token(const char* name)
{
    activate();
    if (!name || name[0] == '/' || name[0] == '(')
        return new_anonymous(name);
    // The list is in strcmp order but for the hidden delimiter, whose
    // renamed text sorts before every name that begins above '#': for
    // such a name the first entry at or above it in the ordered array is
    // where a walk down the list stops. Others walk the list.
    auto at = std::lower_bound(sorted_.begin(), sorted_.end(), name, [](const Token_def* e, const char* n) {
        return strcmp(e->name.c_str(), n) < 0;
    });
    Token_def** link = &named_;
    if (static_cast<unsigned char>(name[0]) > '#') {
        if (at != sorted_.end() && strcmp((*at)->name.c_str(), name) == 0)
            return *at;
        // The link after the predecessor is where the new token belongs. Take a list with the
        // hidden delimiter followed by "eol": "enum" sorts first in the array, so the link starts
        // at the head, finds the hidden delimiter instead of "eol", and moves one further.
        if (at != sorted_.begin())
            link = &(*std::prev(at))->next;
        Token_def* stop = at != sorted_.end() ? *at : nullptr;
        if (*link != stop)  // the hidden delimiter lies between
            link = &(*link)->next;
    } else {
        while (*link) {
            int c = strcmp((*link)->name.c_str(), name);
            if (c == 0)
                return *link;
            if (c > 0)
                break;
            link = &(*link)->next;
        }
    }
    // Even an undefined token changes the analysis, because it has to be tried so that its message
    // can be printed.
    stale_ = true;
    Token_def* t = new Token_def;
    t->name = name;
    t->next = *link;
    *link = t;
    sorted_.insert(at, t);
    // Takes effect when the name is first mentioned, not when it is defined.
    if (t->name == "default_delimiter")
        delimiter_ = t;
    return t;
}

Token_def* Token_parser::find_token(const char* name) const
{
    if (!name)
        return nullptr;
    for (Token_def* t = named_; t; t = t->next) {
        int c = strcmp(t->name.c_str(), name);
        if (c == 0)
            return t;
        // The hidden delimiter may stand out of order after its renaming, so a larger name there
        // does not prove that the searched one is absent.
        if (c > 0 && t != sys_delimiter_)
            break;
    }
    return nullptr;
}

namespace {

// Compiles one level of a phrase, from after its '(' up to and including
// its ')' or the end of the text. Null after an error in *error.
class Phrase_compiler {
public:
    Phrase_compiler(Token_parser& grammar, std::string* error) : grammar_(grammar), error_(error) {}

    Phrase_item* parse_phrase(const char*& p, bool& ok);

private:
    bool read_count(const char*& p, uint8_t& value);
    Phrase_item* fail(Phrase_item* first, bool& ok)
    {
        free_phrase(first);
        ok = false;
        return nullptr;
    }

    Token_parser& grammar_;
    std::string* error_;
};

// Reads one decimal count from 0 to 255 and leaves p after its digits.
bool Phrase_compiler::read_count(const char*& p, uint8_t& value)
{
    if (!is_digit(*p)) {
        format_error(error_, "ERROR:  expected number in \"{n}\" qualifier\n");
        return false;
    }
    long n = 0;
    while (is_digit(*p)) {
        // Stops adding once the value is too large, so a long run of digits cannot overflow.
        // "2560" stays at 256, which is still refused below.
        if (n <= 255)
            n = n * 10 + (*p - '0');
        ++p;
    }
    if (n > 255) {
        format_error(error_, "ERROR:  number in \"{n}\" qualifier must not exceed 255\n");
        return false;
    }
    value = static_cast<uint8_t>(n);
    return true;
}

// Builds one level of items and calls itself for each parenthesis. A level is either a sequence
// linked by next or a list linked by alternative. On failure the items made so far are freed,
// while tokens already created stay with the grammar.
Phrase_item* Phrase_compiler::parse_phrase(const char*& p, bool& ok)
{
    Phrase_item* first = nullptr;
    Phrase_item* last = nullptr;
    bool alt_pending = false;
    bool has_sequence = false;
    bool has_alternative = false;
    ok = true;
    for (;;) {
        p = skip_space(p);
        if (*p == ')') {
            ++p;
            break;
        }
        if (*p == '\0')
            break;
        if (*p == '|') {
            if (alt_pending) {
                format_error(error_, "Improper placment of \"|\" OR symbols detected in token descriptor.\n");
                return fail(first, ok);
            }
            alt_pending = true;
            ++p;
            continue;
        }

        Phrase_item* item = new Phrase_item;
        if (*p == '=') {
            ++p;
            if (is_space(*p)) {
                delete item;
                format_error(error_, "\"=\" not prefixed to a phrase descriptor.\n");
                return fail(first, ok);
            }
            item->flags |= ITEM_DELIMITED;
        }
        if (*p == '/') {
            const char* begin = p;
            Regex_node* re = compile_regex(p, error_);
            if (!re) {
                delete item;
                return fail(first, ok);
            }
            // The limit is for the text between the slashes, so two characters are allowed for
            // them. A qualifier after the last element moves p as well and counts towards the
            // length.
            if (p - begin > TOKEN_PATTERN_MAX + 2) {
                free_regex(re);
                delete item;
                format_error(error_, "Pattern longer than %d characters in token descriptor.\n",
                             TOKEN_PATTERN_MAX);
                return fail(first, ok);
            }
            std::string text(begin, p);
            Token_def* t = grammar_.get_token(text.c_str());
            // From here on the token owns the compiled pattern. Later errors free only the items,
            // and the pattern goes when the grammar does.
            t->pattern = re;
            t->flags |= TOKEN_DEFINED;
            item->token = t;
        } else if (*p == '(') {
            ++p;
            bool sub_ok;
            Phrase_item* group = parse_phrase(p, sub_ok);
            if (!sub_ok) {
                delete item;
                return fail(first, ok);
            }
            item->group = group;
        } else {
            const char* begin = p;
            while (is_name_char(*p))
                ++p;
            if (p == begin) {
                delete item;
                format_error(error_, "Invalid token_name found in token descriptor.\n");
                return fail(first, ok);
            }
            if (p - begin > TOKEN_NAME_MAX) {
                delete item;
                format_error(error_, "Token name longer than %d characters in token descriptor.\n",
                             TOKEN_NAME_MAX);
                return fail(first, ok);
            }
            std::string name(begin, p);
            // The name may still be undefined. It is checked when a parse reaches it, so tokens
            // can refer to each other in any order.
            item->token = grammar_.get_token(name.c_str());
        }

        // Qualifier, then the drop mark.
        bool qual_ok = true;
        switch (*p) {
        case '*':
            item->min = 0;
            item->max = 0;
            ++p;
            break;
        case '+':
            item->max = 0;
            ++p;
            break;
        case '?':
            item->min = 0;
            ++p;
            break;
        case '{': {
            // One number means "at least", because n stays 0 and 0 as a maximum is unbounded: {2}
            // is two or more, {2,4} two to four, and {2,0} the same as {2}. {3,2} is refused.
            p = skip_space(p + 1);
            uint8_t m = 0, n = 0;
            qual_ok = read_count(p, m);
            if (qual_ok) {
                p = skip_space(p);
                if (*p == ',') {
                    p = skip_space(p + 1);
                    qual_ok = read_count(p, n);
                    if (qual_ok && n != 0 && n < m) {
                        format_error(error_,
                                     "ERROR:  2nd number in \"{m,n}\" qualifier must be >= 1st number\n");
                        qual_ok = false;
                    }
                    p = skip_space(p);
                }
            }
            if (qual_ok && *p != '}') {
                format_error(error_, "Expected \"}\" to complete phrase qualifier .\n");
                qual_ok = false;
            }
            if (qual_ok) {
                ++p;
                item->min = m;
                item->max = n;
            }
            break;
        }
        default: break;
        }
        if (!qual_ok) {
            // Freed as a phrase rather than deleted, because the item may already hold a group,
            // and it is not linked to first yet.
            free_phrase(item);
            return fail(first, ok);
        }
        if (*p == '!') {
            // A dropped item must still match, but it gets no node in the tree.
            item->flags &= static_cast<uint8_t>(~ITEM_KEEP);
            ++p;
        }

        if (alt_pending) {
            if (!first) {
                free_phrase(item);
                format_error(error_, "ERROR:  \"|\" character not preceded by phrase.\n");
                return fail(first, ok);
            }
            last->alternative = item;
            has_alternative = true;
            alt_pending = false;
        } else if (last) {
            last->next = item;
            has_sequence = true;
        } else {
            first = item;
        }
        last = item;
        // The item is already linked, so freeing first covers it. "a b | c" is refused here, while
        // "(a b) | c" passes because the sequence sits in its own level.
        if (has_sequence && has_alternative) {
            format_error(error_, "Incomplete use of \"|\" within a level of parenthesis.\n");
            return fail(first, ok);
        }
    }
    if (alt_pending) {
        format_error(error_, "No phrase follows an \"|\" specifier in a token descriptor.\n");
        return fail(first, ok);
    }
    if (!first) {
        format_error(error_, "No phrase contained within parenthesis of token descriptor.\n");
        return fail(first, ok);
    }
    return first;
}

}  // namespace

// Every group gets its "()" token, kept only when the group item and the
// token that records it are kept.
static void make_group_tokens(Token_parser& grammar, Phrase_item* first, bool owner_kept)
{
    for (Phrase_item* seq = first; seq; seq = seq->next) {
        for (Phrase_item* item = seq; item; item = item->alternative) {
            if (!item->group)
                continue;
            bool kept = owner_kept && item->kept();
            Token_def* t = grammar.get_token("()");
            t->flags = static_cast<uint8_t>((kept ? TOKEN_KEEP : 0) | TOKEN_DEFINED);
            t->phrase = item->group;
            item->token = t;
            make_group_tokens(grammar, item->group, kept);
        }
    }
}

// Defines one token from its descriptor, with the default tokens defined first if needed. Returns
// null with a message on error. A name that was only mentioned by earlier phrases may be defined
// here, but one already defined may not.
Token_def* Token_parser::define_token(const char* descriptor, int code, std::string* error)
{
    activate();
    if (!defaults_) {
        // Set before the defaults are defined, because defining them comes back into this function
        // and would otherwise start over without end.
        defaults_ = true;
        if (!define_defaults_now()) {
            format_error(error, "Error occurred defining default tokens.\n");
            return nullptr;
        }
    }
    const char* p = descriptor ? skip_space(descriptor) : "";
    bool delimited = false;
    if (*p == '=') {
        delimited = true;
        ++p;
    }
    const char* begin = p;
    while (is_name_char(*p))
        ++p;
    if (p == begin) {
        format_error(error, "Expected 1 or more alphanumeric of \"_\" characters to form token name.\n");
        return nullptr;
    }
    if (p - begin > TOKEN_NAME_MAX) {
        format_error(error, "Token name longer than %d characters.\n", TOKEN_NAME_MAX);
        return nullptr;
    }
    std::string name(begin, p);
    Token_def* t = get_token(name.c_str());
    if (t->defined()) {
        format_error(error, "Token, \"%s\" was previously defined.\n", name.c_str());
        return nullptr;
    }
    if (delimited)
        t->flags |= TOKEN_DELIMITED;
    t->code = code;
    p = skip_space(p);
    if (*p == '!') {
        t->flags &= static_cast<uint8_t>(~TOKEN_KEEP);
        ++p;
    }
    p = skip_space(p);
    if (*p != '(') {
        format_error(error, "Expected \"(\" when defining token, %s.\n", name.c_str());
        return nullptr;
    }
    ++p;
    bool ok;
    Phrase_compiler compiler(*this, error);
    Phrase_item* phrase = compiler.parse_phrase(p, ok);
    if (!ok)
        return nullptr;
    t->phrase = phrase;
    if (delimited)
        mark_phrase_delimited(phrase);
    // Needs the token's final keep flag, since a dropped token also drops the contents of its
    // groups.
    make_group_tokens(*this, phrase, t->kept());
    // Set last, so that a descriptor that fails on the way leaves the token undefined.
    t->flags |= TOKEN_DEFINED;
    stale_ = true;
    return t;
}

Token_def* Token_parser::define_defaults_now()
{
    Token_def* last = nullptr;
    for (const Default_token& d : kDefaults) {
        last = define_token(d.descriptor, d.code, nullptr);
        if (!last)
            return nullptr;
        // '#' is not a name character, so the new name cannot clash with a user's token. The list
        // keeps the token for lookup and release, but it must leave the sorted array, whose order
        // the renaming would break.
        if (d.code == TOKEN_CODE_DELIMITER) {
            // No descriptor can name the hidden delimiter; it keeps its place.
            last->name[0] = '#';
            sys_delimiter_ = last;
            sorted_.erase(std::find(sorted_.begin(), sorted_.end(), last));
        }
    }
    return last;
}

int Token_parser::define_default_tokens()
{
    activate();
    if (defaults_)
        return sys_delimiter_ ? 1 : 0;
    defaults_ = true;
    return define_defaults_now() ? 1 : 0;
}

// Returns a tree that the caller frees with free_ast, or null. The match begins at text and need
// not reach its end, and *end tells how far it went. An ordinary mismatch gives null without an
// error message.
Ast_node* Token_parser::parse(const char* text, Token_def* token, const char** end, std::string* error)
{
    activate();
    if (error)
        error->clear();
    // Set before any check, so a failed parse reports that nothing was consumed.
    if (end)
        *end = text;
    if (!text || !token) {
        format_error(error, "NULL arguments input on parse operation\n");
        return nullptr;
    }
    if (!token->defined()) {
        format_error(error, "Token \"%s\" is not defined...parse operaion aborted.\n", token->name.c_str());
        return nullptr;
    }
    FILE* trace = g_trace;
    if (trace) {
        fputs("===============================================\n", trace);
        print_token_def(trace, token);
        fprintf(trace, "str to parse:  \"%s\"\n", text);
    }
    // Definitions only mark the analysis as out of date. It is done here once, however many tokens
    // were added since the last parse.
    if (stale_)
        analyze();
    Token_matcher matcher(*this);
    const char *s, *e;
    Token_match* m = matcher.search_token(token, text, &s, &e);
    // Must be tested before too_deep, which is also set when the stack runs low.
    if (matcher.stack_low()) {
        free_match(m);
        if (error)
            format_error(error, "Input nested too deeply for the simulator's stack; parse abandoned.\n");
        else
            parser_message("Input nested too deeply for the simulator's stack; parse abandoned.\n");
        return nullptr;
    }
    if (matcher.too_deep()) {
        free_match(m);
        if (error)
            format_error(error, "Input nested more than %d levels deep; parse abandoned.\n", PARSE_DEPTH_MAX);
        else
            parser_message("Input nested more than %d levels deep; parse abandoned.\n", PARSE_DEPTH_MAX);
        return nullptr;
    }
    if (!m)
        return nullptr;
    // The order matters: make_ast expects groups to be gone, and the match can be freed only after
    // the tree has been built from it.
    flatten_group_matches(m);
    Ast_node* root = make_ast(m);
    free_match(m);
    if (!root)
        return nullptr;
    if (end)
        *end = e;
    if (trace) {
        print_ast(trace, root, 1);
        fflush(trace);
    }
    return root;
}

Ast_node* Token_parser::parse_name(const char* text, const char* name, const char** end, std::string* error)
{
    activate();
    Token_def* t = nullptr;
    if (name) {
        const char* p = skip_space(name);
        const char* begin = p;
        while (is_name_char(*p))
            ++p;
        std::string n(begin, p);
        // An unknown name creates an undefined token, which parse then reports by name. A null
        // name leaves t null and is reported as a missing argument.
        t = get_token(n.c_str());
    }
    return parse(text, t, end, error);
}

// ---- Trees ---------------------------------------------------------------

const char* ast_text(Ast_node* node)
{
    if (!node)
        return "";
    if (!node->text) {
        if (node->empty) {
            node->text.emplace();
        } else if (node->child_count > 0) {
            std::string t;
            for (int i = 0; i < node->child_count; ++i)
                t += ast_text(node->children[i]);
            node->text = std::move(t);
        } else {
            node->text.emplace(node->start, node->end);
        }
    }
    return node->text->c_str();
}

// Frees the nodes but not the text they point into. A stack of pending nodes avoids recursion on
// deep trees, and null children are allowed so that a partly built tree can be released.
void free_ast(Ast_node* node)
{
    if (!node)
        return;
    std::vector<Ast_node*> pending{node};
    while (!pending.empty()) {
        Ast_node* n = pending.back();
        pending.pop_back();
        for (int i = 0; i < n->child_count; ++i)
            if (n->children[i])
                pending.push_back(n->children[i]);
        delete[] n->children;
        delete n;
    }
}

void set_parse_trace_file(FILE* file)
{
    g_trace = file;
}

// Not a pure reader: asking for the text fills the cache of each printed node.
void print_ast(FILE* file, Ast_node* node, int depth)
{
    if (!file || !node)
        return;
    for (int i = 0; i < depth; ++i)
        fputc('\t', file);
    fprintf(file, "%s: \"%s\"\n", node->name(), ast_text(node));
    for (int i = 0; i < node->child_count; ++i)
        print_ast(file, node->children[i], depth + 1);
}

void print_token_def(FILE* file, const Token_def* token)
{
    if (!file || !token)
        return;
    if (token->delimited())
        fputc('=', file);
    fprintf(file, "Token def:  %s( ", token->name.c_str());
    print_phrase(file, token->phrase);
    fputs(")\n", file);
}

static Ast_node* copy_tree(const Ast_node* node)
{
    Ast_node* copy = new Ast_node;
    copy->start = node->start;
    copy->end = node->end;
    copy->text = node->text;
    copy->empty = node->empty;
    copy->token = node->token;
    if (node->child_count > 0) {
        copy->children = new Ast_node*[node->child_count]();
        copy->child_count = node->child_count;
        for (int i = 0; i < node->child_count; ++i)
            if (node->children[i])
                copy->children[i] = copy_tree(node->children[i]);
    }
    return copy;
}

// Moves spans from one text to another by keeping their offsets: a node that started 5 characters
// after old_base starts 5 after new_base. Cached texts are left as they are, so both texts must
// hold the same characters.
void rebase_ast(Ast_node* node, const char* old_base, const char* new_base)
{
    if (!node)
        return;
    node->start = new_base + (node->start - old_base);
    node->end = new_base + (node->end - old_base);
    for (int i = 0; i < node->child_count; ++i)
        rebase_ast(node->children[i], old_base, new_base);
}

// Copies the tree together with the part of the text under its root, so the copy no longer needs
// the original text. Its spans point into *text_copy, which the caller must keep as long as the
// tree.
Ast_node* copy_ast_with_text(Ast_node* node, std::unique_ptr<char[]>* text_copy)
{
    if (!node || !text_copy)
        return nullptr;
    size_t n = static_cast<size_t>(node->end - node->start);
    std::unique_ptr<char[]> text(new char[n + 1]);
    memcpy(text.get(), node->start, n);
    text[n] = '\0';
    Ast_node* copy = copy_tree(node);
    // node->start is the old base because the buffer begins with the root's first character.
    // Handing the buffer to the caller afterwards does not move the characters, so the new
    // pointers stay valid.
    rebase_ast(copy, node->start, text.get());
    *text_copy = std::move(text);
    return copy;
}

// ---- Numbers -------------------------------------------------------------

namespace {

// The default tokens' patterns, for texts that must be re-read as numbers.
struct Number_patterns {
    Regex_node* inum = nullptr;
    Regex_node* hnum = nullptr;
    Regex_node* enumber = nullptr;

    Number_patterns()
    {
        inum = compile(kDefaults[2].descriptor);
        hnum = compile(kDefaults[3].descriptor);
        enumber = compile(kDefaults[6].descriptor);
    }
    ~Number_patterns()
    {
        free_regex(inum);
        free_regex(hnum);
        free_regex(enumber);
    }
    static Regex_node* compile(const char* descriptor)
    {
        // Compilation starts at the first slash and ends after the closing one, so the name before
        // it and the parenthesis behind it are ignored.
        const char* p = strchr(descriptor, '/');
        return compile_regex(p, nullptr);
    }
};

const Number_patterns& number_patterns()
{
    // Built on the first call, which C++ makes happen once even with several threads, and only
    // read afterwards.
    static const Number_patterns patterns;
    return patterns;
}

bool has_span(const Ast_node* node)
{
    return node->end > node->start;
}

// The node's text when it is a number of the wanted kind: a token of one of
// the given kinds with a non-empty span, or a text that begins with a match
// of pattern. The conversions then read the number at its start, as the C
// library's scanners do.
const char* number_text(Ast_node* node, int code_a, int code_b, const Regex_node* pattern)
{
    if (!node)
        return nullptr;
    const char* t = ast_text(node);
    if ((node->code() == code_a || node->code() == code_b) && has_span(node))
        return t;
    const char* e;
    // An empty match is refused too, so a text is accepted only when some characters of it form a
    // number.
    if (!pattern || !match_regex(pattern, t, &e) || e == t)
        return nullptr;
    return t;
}

// Whether text is not above limit (both digit strings), comparing lengths
// first, then bytes.
bool within_limit(const char* text, const char* limit)
{
    size_t len = strlen(text), limit_len = strlen(limit);
    // Leading zeros must be gone, as a longer string counts as larger. "2147483648" has the same
    // length as "2147483647" but a larger last digit, so it is over the limit, while "999" is
    // under it by length alone.
    if (len != limit_len)
        return len < limit_len;
    return memcmp(text, limit, len) <= 0;
}

// Leading zeros carry no magnitude; one digit is kept.
const char* skip_leading_zeros(const char* p)
{
    // "007" becomes "7" and "000" becomes "0", so there is still a digit to convert.
    while (*p == '0' && is_digit(p[1]))
        ++p;
    return p;
}

uint64_t decimal_prefix(const char* p)
{
    uint64_t v = 0;
    // The digit cap only bounds the loop. Callers check the digits against a limit of 10 digits
    // first, so the sum stays well inside 64 bits.
    for (int n = 0; is_digit(*p) && n < 20; ++p, ++n)
        v = v * 10 + static_cast<unsigned>(*p - '0');
    return v;
}

// Whether the exponent of a decimal text lies within the type's limits.
bool exponent_within(const char* text, const char* pos_limit, const char* neg_limit)
{
    const char* p = strpbrk(text, "eE");
    if (!p)
        return true;
    ++p;
    const char* limit = pos_limit;
    if (*p == '-') {
        limit = neg_limit;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    // Zeros are skipped because the comparison goes by length: "1.5e-07" is checked as "7" against
    // the negative limit. An exponent of zero leaves an empty string, which is within any limit.
    while (*p == '0')
        ++p;
    return within_limit(p, limit);
}

// The decimal number at the start of text (sign, digits, point, exponent),
// so that the conversion reads nothing else (no hexadecimal floats).
std::string decimal_number(const char* t)
{
    const char* p = t;
    if (*p == '+' || *p == '-')
        ++p;
    while (is_digit(*p))
        ++p;
    if (*p == '.')
        ++p;
    while (is_digit(*p))
        ++p;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        // The exponent is taken only if a digit follows it. "1.5e+3x" gives "1.5e+3", while "2e"
        // gives "2".
        if (is_digit(*q)) {
            while (is_digit(*q))
                ++q;
            p = q;
        }
    }
    return std::string(t, p);
}

// Conversions must not depend on the locale the host set.
locale_t c_locale()
{
    // Created once and kept for the life of the process. It makes '.' the decimal point whatever
    // locale is active.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

// Returns 1 and sets *value, or returns 0 and leaves *value as it was. The other conversions below
// keep the same rule.
int ast_to_int(Ast_node* node, int* value)
{
    if (!node || !value)
        return 0;
    if (node->code() == TOKEN_CODE_XNUM && has_span(node))
        return ast_hex_to_int(node, value);
    const char* t = number_text(node, TOKEN_CODE_INUM, TOKEN_CODE_INUM, number_patterns().inum);
    if (!t)
        return 0;
    if (*t == '+')
        ++t;
    bool negative = *t == '-';
    if (negative)
        ++t;
    if (!is_digit(*t))
        return 0;
    t = skip_leading_zeros(t);
    // The negative range reaches one further, so "-2147483648" is accepted and "2147483648" is
    // not.
    if (!within_limit(t, negative ? kIntMinDigits : kIntMax))
        return 0;
    // The 64-bit type is needed for that lowest value, whose magnitude does not fit an int before
    // the sign is applied.
    int64_t v = static_cast<int64_t>(decimal_prefix(t));
    *value = static_cast<int>(negative ? -v : v);
    return 1;
}

int ast_to_unsigned(Ast_node* node, unsigned int* value)
{
    if (!node || !value)
        return 0;
    const char* t = number_text(node, TOKEN_CODE_INUM, TOKEN_CODE_INUM, number_patterns().inum);
    if (!t)
        return 0;
    bool negative = *t == '-';
    if (*t == '+' || *t == '-')
        ++t;
    if (!is_digit(*t))
        return 0;
    t = skip_leading_zeros(t);
    if (!within_limit(t, kUintMax))
        return 0;
    uint32_t v = static_cast<uint32_t>(decimal_prefix(t));
    // A minus sign wraps, as the C library's conversion does.
    *value = negative ? 0u - v : v;
    return 1;
}

int ast_hex_to_int(Ast_node* node, int* value)
{
    if (!node || !value)
        return 0;
    const char* t = number_text(node, TOKEN_CODE_HNUM, TOKEN_CODE_XNUM, number_patterns().hnum);
    if (!t || !*t)
        return 0;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    // The length test keeps a bare "0x" from being reduced to an empty string.
    if (strlen(t) > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t += 2;
    while (*t == '0' && hex(t[1]) >= 0)
        ++t;
    if (strlen(t) > static_cast<size_t>(kHexDigitsMax))
        return 0;
    if (hex(*t) < 0)
        return 0;
    uint32_t v = 0;
    // "0x00ff" arrives here as "ff": 15, then 15 * 16 + 15 = 255. Eight digits fill all 32 bits,
    // so "ffffffff" ends up as -1 in the int.
    for (; hex(*t) >= 0; ++t)
        v = (v << 4) | static_cast<uint32_t>(hex(*t));
    *value = static_cast<int>(v);
    return 1;
}

int ast_to_float(Ast_node* node, float* value)
{
    if (!node || !value)
        return 0;
    const char* t = number_text(node, TOKEN_CODE_FNUM, TOKEN_CODE_ENUM, number_patterns().enumber);
    // The exponent is checked on the text before converting, so a number far out of range is
    // refused rather than turned into zero or infinity.
    if (!t || !exponent_within(t, kFloatExpPos, kFloatExpNeg))
        return 0;
    std::string number = decimal_number(t);
    char* end;
    float v = strtof_l(number.c_str(), &end, c_locale());
    // An exponent within the limits can still overflow with a long mantissa.
    if (end == number.c_str() || std::isinf(v))
        return 0;
    *value = v;
    return 1;
}

// The same steps as ast_to_float with the wider exponent limits. The infinity check catches what
// the exponent check alone cannot, a mantissa with many digits before the point.
int ast_to_double(Ast_node* node, double* value)
{
    if (!node || !value)
        return 0;
    const char* t = number_text(node, TOKEN_CODE_FNUM, TOKEN_CODE_ENUM, number_patterns().enumber);
    if (!t || !exponent_within(t, kDoubleExpPos, kDoubleExpNeg))
        return 0;
    std::string number = decimal_number(t);
    char* end;
    double v = strtod_l(number.c_str(), &end, c_locale());
    if (end == number.c_str() || std::isinf(v))
        return 0;
    *value = v;
    return 1;
}

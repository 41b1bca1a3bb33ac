/*
 * Reads the listing part of the intermediate file into microwords, encodes them and writes the
 * listing file. backend_reset prepares the shared tables `listing` and `backend`. Then
 * listing_pass pulls tokens from the Tokenizer and records labels, pages and words with their
 * macro instances, but sets no bits yet. write_list_file places the relative segments, makes label
 * addresses absolute, encodes each word and only then prints, because operands may name labels
 * further down and the import lines depend on the encoding. The order must therefore be reset,
 * definition pass, listing pass, write.
 */
#include "assembler/backend/backend_list.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <span>
#include <string_view>

#include "assembler/backend/backend_phrases.h"
#include "assembler/common/messages.h"
#include "assembler/common/options.h"
#include "assembler/common/run_files.h"
#include "assembler/frontend/scopes.h"
#include "assembler/frontend/uword.h"
#include "kernel/kutil.h"
#include "kernel/parse/phrase_file.h"
#include "platform/output_file.h"

Listing_state listing;

namespace {

// Linear search by exact name, null when there is none. The pointer stays good while segments are
// added, because the list owns each segment through its own allocation.
Mstore_segment* find_segment(const std::string& name)
{
    for (auto& s : listing.segments)
        if (s->name == name)
            return s.get();
    return nullptr;
}

// A base of -1 means "not placed yet" and is settled by resolve_relative_segments. Duplicates are
// not looked for here, so callers reading names from the text try find_segment first.
Mstore_segment* add_segment(const std::string& name, int64_t base)
{
    auto seg = std::make_unique<Mstore_segment>();
    seg->name = name;
    seg->base = base;
    Mstore_segment* raw = seg.get();
    // Inserting at the front keeps the newest segment first, which is the order both of the
    // placement sweeps and of the statistics at the end of the listing.
    listing.segments.insert(listing.segments.begin(), std::move(seg));
    return raw;
}

Mstore_page* find_page(const std::string& name)
{
    for (auto& p : listing.pages)
        if (p->name == name)
            return p.get();
    return nullptr;
}

// The page is owned by listing.pages in definition order, while its segment holds a plain pointer,
// newest first. seg must not be null, and the caller has to rule out a page name already in use.
Mstore_page* add_page(Mstore_segment* seg, const std::string& name)
{
    auto page = std::make_unique<Mstore_page>();
    page->name = name;
    page->segment = seg;
    Mstore_page* raw = page.get();
    listing.pages.push_back(std::move(page));
    seg->pages.insert(seg->pages.begin(), raw);
    ++listing.page_count;
    return raw;
}

// ---- Tokenizer ---------------------------------------------------------------------------------

enum Token_kind {
    TOK_END,
    TOK_LABEL,
    TOK_MACRO,
    TOK_MACRO_OPS,
    TOK_OPERAND,
    TOK_LAST_OPERAND,
    TOK_FIELD,
    TOK_SUBSTITUTE,
};

// One token is reused for the whole pass, so a field of it means something only for the kinds that
// set it: field and value for TOK_FIELD, operand for the two operand kinds.
struct Token {
    Token_kind kind = TOK_END;
    std::string text;
    std::string field;  // field setting: the field and the value text
    std::string value;
    // An operand: its text, valid until the next token is read.
    std::string_view operand;
    // True when a comma follows, so the word in progress goes on. For TOK_MACRO_OPS it stays
    // false, because the comma can only come after the closing bracket: the last operand's token
    // carries it.
    bool more = false;
};

// Turns the listing part into tokens and handles segment, page, synonym and address lines by
// itself, changing `listing` directly. pos_ is one index into both raw_ (as written) and lower_
// (lower case), which have equal length: directives are matched in raw_, labels, macros, fields
// and operands in lower_.
class Tokenizer {
public:
    // Reads the first line of the listing part.
    void start()
    {
        // Lines are taken in lower case as the C library has it: looked up
        // once a pass, not called for every character.
        for (int c = 0; c < 256; ++c)
            lower_case_[c] = static_cast<char>(std::tolower(c));
        // Where the C library lowers only A to Z (the "C" locale and the
        // UTF-8 ones), eight characters are lowered at a time.
        ascii_only_ = true;
        for (int c = 0; c < 256; ++c)
            if (lower_case_[c] != static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c))
                ascii_only_ = false;
        // The definition pass leaves the file just after the microcode-listing line, so this is
        // where the listing's first line starts. If ftell fails the offset stays -1 and next_line
        // does not count it on.
        offset_ = std::ftell(backend.uci);
        at_end_ = !next_line(true);
    }

    int line_number() const { return backend.line_number; }

    // The next token into t, whose strings keep their room from token to
    // token: its texts are appended to them emptied, which costs less than
    // an assignment.
    void next(Token& t)
    {
        // field, value and operand keep what an earlier token left in them; only kind, text and
        // more are reset here. TOK_END is set first so that the return at the end of the file
        // needs nothing further.
        t.kind = TOK_END;
        t.text.clear();
        t.more = false;
        for (;;) {
            if (at_end_)
                return;
            skip_blanks();
            // The end of the line reads as '\0', the same as a NUL inside it, and both send the
            // loop to the next line. As in_brackets_ is not reset there, an operand list may run
            // over several lines, with comment lines between them.
            char c = pos_ < lower_.size() ? lower_[pos_] : '\0';
            // This is tested at each token and not just at the start of a line, so a ';' after the
            // last macro of a line drops the rest of that line as a comment.
            if (c == '\0' || c == '#' || c == '.' || c == ';') {
                if (c != '\0') {
                    const char* s = raw_.data() + pos_;
                    const char* end = nullptr;
                    // Most of these lines are comments, which each phrase
                    // turns away at its first character. The rare line that
                    // is one of them is matched again by the parser where
                    // its results are read from the parser's table.
                    if (seg_def_.match(s, &end)) {
                        // The declarations follow on the same line, so the parser goes on from
                        // where the quick match ended.
                        segment_declarations(end);
                    } else if (page_def_.match(s)) {
                        backend_match(s, backend_phrase::page_def);
                        page_declaration();
                    } else if (substitute_.match(s)) {
                        t.kind = TOK_SUBSTITUTE;
                        t.more = true;
                        // The line after the directive is the one line read with keep false, so
                        // its text does not enter listing.sources. The token is returned with that
                        // line already current.
                        at_end_ = !next_line(false);
                        return;
                    } else if (synonym_.match(s)) {
                        backend_match(s, backend_phrase::synonym);
                        std::string name = phrase_result_text(3);
                        std::string value = phrase_result_text(5);
                        // A value that is itself a synonym is replaced by what it stands for now.
                        // With b standing for c, a new synonym a for b is stored as a for c, so
                        // one lookup is enough when an operand is read.
                        auto it = listing.synonyms.find(value);
                        if (it != listing.synonyms.end())
                            value = it->second;
                        // A name defined twice is reported and keeps its first meaning; the pass
                        // goes on.
                        if (listing.synonyms.count(name))
                            backend_error_at(backend_position(),
                                             "Synonym name, \"%s\", previously defined.\n", name.c_str());
                        else
                            listing.synonyms[name] = value;
                    } else if (next_segment_.match(s)) {
                        // Moves to the next multiple of 1024 strictly above the address: 5 and
                        // 1023 both give 1024, while 1024 itself gives 2048.
                        listing.address = (listing.address + 1024) & ~1023;
                    } else if (segment_.match(s)) {
                        backend_match(s, backend_phrase::segment);
                        listing.address = phrase_result_int(2) * 1024;
                    }
                }
                at_end_ = !next_line(true);
                continue;
            }
            // From here on the text is matched in lower_, whose c_str() ends in a NUL, and the end
            // pointers handed to advance must point into that same string.
            const char* s = lower_.c_str() + pos_;
            const char* end = nullptr;
            // Labels are tried before fields and macros, but not between brackets, where the same
            // text has to be read as an operand.
            if (!in_brackets_ && label_.match_some(s, &end)) {
                t.kind = TOK_LABEL;
                t.text.append(label_.result(0));
                t.more = true;
                advance(end);
                return;
            }
            // The bracket yields no token of its own: the macro before it was already returned as
            // TOK_MACRO_OPS, and the loop goes straight on to the first operand.
            if (c == '[' && !in_brackets_) {
                in_brackets_ = true;
                ++pos_;
                continue;
            }
            if (in_brackets_) {
                // An operand left empty is kept as an empty text.
                bool empty = c == ',' || c == ']';
                // An empty operand consumes nothing here; the delimiter is dealt with below.
                // "[a,,b]" therefore gives "a", "" and "b", and "[]" gives one empty last operand
                // rather than none.
                if (empty || operand_.match_some(s, &end)) {
                    // Seen where it lies (in the line, or in the synonyms):
                    // the caller copies it once, into the word.
                    t.operand = {};
                    if (!empty) {
                        t.operand = operand_.result(1);
                        advance(end);
                    }
                    skip_blanks();
                    char d = pos_ < lower_.size() ? lower_[pos_] : '\0';
                    // After a hit the view points into the synonym's stored text instead of the
                    // line. The replacement is not looked up again, since chains were resolved
                    // when the synonym was defined.
                    if (!listing.synonyms.empty()) {
                        auto syn = listing.synonyms.find(std::string(t.operand));
                        if (syn != listing.synonyms.end())
                            t.operand = syn->second;
                    }
                    if (d == ']') {
                        ++pos_;
                        in_brackets_ = false;
                        skip_blanks();
                        // A comma after ']' means that another macro or field setting of the same
                        // word follows, perhaps on the next line.
                        if (pos_ < lower_.size() && lower_[pos_] == ',') {
                            ++pos_;
                            t.more = true;
                        }
                        t.kind = TOK_LAST_OPERAND;
                        return;
                    }
                    // Any other character is left where it is, so at the end of a line the operand
                    // is still returned and the list continues with the next line.
                    if (d == ',')
                        ++pos_;
                    t.kind = TOK_OPERAND;
                    return;
                }
                deadlock();
            }
            // A field setting followed by '[' is a macro whose name holds '='.
            if (field_.match_some(s, &end) && *skip(end) != '[') {
                t.kind = TOK_FIELD;
                t.field.clear();
                t.field.append(field_.result(1));
                t.value.clear();
                t.value.append(field_.result(3));
                t.text.reserve(t.field.size() + field_.result(2).size() + t.value.size());
                // Name, operator and value are joined again from the match results. listing_pass
                // uses this text as the key and the name of the one-setting macro it makes.
                t.text.append(t.field).append(field_.result(2)).append(t.value);
                advance(end);
                t.more = take_comma();
                return;
            }
            if (macro_.match_some(s, &end)) {
                t.text.append(macro_.result(1));
                advance(end);
                // With a comma the macro is complete and the word goes on. Without one, a '['
                // after blanks announces operands; it is left unread so that the next call opens
                // the list.
                if (take_comma()) {
                    t.kind = TOK_MACRO;
                    t.more = true;
                } else {
                    skip_blanks();
                    t.kind = pos_ < lower_.size() && lower_[pos_] == '[' ? TOK_MACRO_OPS : TOK_MACRO;
                }
                return;
            }
            // Nothing matched and nothing was consumed, so another round would see the same text
            // again. The call does not return.
            deadlock();
        }
    }

private:
    // The phrases tried on every line, with the result positions read.
    Quick_phrase label_{backend_phrase::label, 1};
    // The second argument is one more than the highest result index that next() reads: 2 for
    // operand_ with result(1), 4 for field_ with result(3). The phrases below that are given 0 are
    // only matched, and their results are not read through them.
    Quick_phrase operand_{backend_phrase::operand_inst, 2};
    Quick_phrase field_{backend_phrase::field_inst, 4};
    Quick_phrase macro_{backend_phrase::macro_inst, 2};
    Quick_phrase comma_{backend_phrase::comma, 0};
    Quick_phrase empty_line_{backend_phrase::empty_line, 0};
    Quick_phrase seg_def_{backend_phrase::seg_def, 0};
    Quick_phrase page_def_{backend_phrase::page_def, 0};
    Quick_phrase substitute_{backend_phrase::substitute, 0};
    Quick_phrase synonym_{backend_phrase::synonym, 0};
    Quick_phrase next_segment_{backend_phrase::next_segment, 0};
    Quick_phrase segment_{backend_phrase::segment, 0};
    // A view into line_buffer_, good until the next getline call, which may move or overwrite the
    // buffer.
    std::string_view raw_;  // the line, in line_buffer_
    std::string lower_;
    size_t pos_ = 0;
    // Kept across lines and calls. It decides whether text is read as operands or as labels,
    // fields and macros.
    bool in_brackets_ = false;
    bool at_end_ = false;
    // Where the next line starts: the file is read here alone, so its
    // offset is counted from the lines taken rather than asked for.
    long offset_ = -1;
    char lower_case_[256] = {};
    bool ascii_only_ = false;
    // getline allocates and regrows the text with malloc and realloc, hence free in the
    // destructor. Copying is ruled out because two owners would free the same text.
    struct Line_buffer {
        char* text = nullptr;
        size_t capacity = 0;
        Line_buffer() = default;
        Line_buffer(const Line_buffer&) = delete;
        Line_buffer& operator=(const Line_buffer&) = delete;
        ~Line_buffer() { std::free(text); }
    } line_buffer_;

    // Needs text that ends in a NUL, which stops the loop, and does not move pos_. next() uses it
    // to look past a field setting before deciding to take it.
    static const char* skip(const char* p)
    {
        while (*p == ' ' || *p == '\t')
            ++p;
        return p;
    }

    void skip_blanks()
    {
        while (pos_ < lower_.size() && (lower_[pos_] == ' ' || lower_[pos_] == '\t'))
            ++pos_;
    }

    // end must come from a match in lower_. A pointer into raw_ would give a meaningless position,
    // which is why the directive branches never call this.
    void advance(const char* end) { pos_ = static_cast<size_t>(end - lower_.c_str()); }

    // Consumes what the comma phrase matched, or leaves the position alone and returns false.
    bool take_comma()
    {
        const char* s = lower_.c_str() + pos_;
        const char* end = nullptr;
        if (comma_.match(s, &end)) {
            advance(end);
            return true;
        }
        return false;
    }

    // Makes the next line current, returning false at the end of the file. With keep set, a line
    // that is not empty is also added to listing.sources, from which the words' source runs are
    // cut. Error positions rely on line_offset and line_number being updated here together.
    bool next_line(bool keep)
    {
        // Set before the read, so it is the start of the line about to be taken, not its end.
        backend.line_offset = offset_;
        // A line at a time out of the file's buffer, with its line end.
        const ssize_t length = getline(&line_buffer_.text, &line_buffer_.capacity, backend.uci);
        if (length <= 0)
            return false;
        // Counts the full length with its line end. For "ab\r\n" the offset grows by 4 although
        // only "ab" is kept below.
        if (offset_ >= 0)
            offset_ += length;
        // The line is taken where it was read, without its line end, and
        // ended there with a NUL (a NUL inside stays part of it).
        char* text = line_buffer_.text;
        size_t size = static_cast<size_t>(length);
        if (text[size - 1] == '\n')
            --size;
        ++backend.line_number;
        if (size > 0 && text[size - 1] == '\r')
            --size;
        // On a last line without '\n' this writes over getline's own terminating NUL, so it stays
        // inside the buffer.
        text[size] = '\0';
        raw_ = std::string_view(text, size);
        if (keep && !empty_line_.match(raw_.data())) {
            // One text for all the words' lines: a word's lines are a run of it.
            listing.sources.append(raw_).push_back('\n');
        }
        // Resizing reuses the room of earlier lines and makes lower_ exactly as long as raw_, on
        // which the shared pos_ depends.
        lower_.resize(raw_.size());
        size_t i = 0;
        if (ascii_only_)
            for (; i + 8 <= raw_.size(); i += 8)
                lower_ascii_8(raw_.data() + i, lower_.data() + i);
        // Finishes the last up to seven characters, or the whole line when the locale lowers more
        // than A to Z. The cast to unsigned char keeps bytes from 0x80 up from becoming negative
        // indexes.
        for (; i < raw_.size(); ++i)
            lower_[i] = lower_case_[static_cast<unsigned char>(raw_[i])];
        pos_ = 0;
        return true;
    }

    // Eight characters lowered as lower_case_ does when it lowers only A
    // to Z: in each byte below 0x80, 0x20 is added where the byte lies in
    // 'A'..'Z', found without carries between bytes.
    static void lower_ascii_8(const char* from, char* to)
    {
        constexpr uint64_t ones = 0x0101010101010101u;
        uint64_t x = 0;
        std::memcpy(&x, from, 8);
        // Clearing the top bit leaves at most 0x7F per byte, and the largest sum below is 0x7F +
        // 0x3F = 0xBE, so nothing carries into the neighbouring byte.
        const uint64_t low7 = x & (0x7F * ones);
        const uint64_t above_z = low7 + (0x7F - 'Z') * ones;  // high bit set where > 'Z'
        const uint64_t from_a = low7 + (0x80 - 'A') * ones;   // high bit set where >= 'A'
        // For 'A' (0x41) from_a gives 0x80 and above_z gives 0x66, so the byte is marked. For '['
        // (0x5B) above_z gives 0x80 and it is left out. ~x leaves out bytes that had their top bit
        // set, such as 0xC1.
        const uint64_t upper = (from_a & ~above_z & ~x) & (0x80 * ones);
        // The mark 0x80 moved right by two is 0x20, the difference between upper and lower case,
        // and that bit is clear in A to Z. So 0x41 becomes 0x61.
        x |= upper >> 2;
        std::memcpy(to, &x, 8);
    }

    // Shows the rest of the line from the point where reading stopped, in its original case, and
    // ends the run.
    [[noreturn]] void deadlock()
    {
        backend_error_at(backend_position(), "PARSE ERROR:  deadlocked on line num:  %d: \"%s\"\n",
                         backend.line_number, raw_.data() + std::min(pos_, raw_.size()));
        mcasm_fatal(2);
    }

    // Reads a run of declarations from p, each either a name with a fixed base or a name placed
    // after one or more others. It stops at the first text that fits neither form. The result
    // texts are copied before the next match, which refills the parser's table.
    void segment_declarations(const char* p)
    {
        for (;;) {
            const char* end = nullptr;
            if (backend_match_some(p, backend_phrase::dcl_segment, &end)) {
                std::string name = phrase_result_text(1);
                int64_t base = phrase_result_int(3);
                // A segment may already exist because another was placed after it, or because it
                // was declared before. In both cases the new base replaces the old one and
                // pointers to the segment stay valid.
                Mstore_segment* seg = find_segment(name);
                if (seg)
                    seg->base = base;
                else
                    add_segment(name, base);
                p = end;
                continue;
            }
            if (backend_match_some(p, backend_phrase::dcl_first_relative_segment, &end)) {
                std::string name = phrase_result_text(1);
                std::string after = phrase_result_text(3);
                Mstore_segment* seg = find_segment(name);
                if (!seg)
                    seg = add_segment(name, -1);
                seg->base = -1;
                // A segment named here before its own declaration is created with base -1 and an
                // empty list. If no declaration follows, resolve_relative_segments recognises it
                // by exactly that state and reports it as undefined.
                auto place_after = [&](const std::string& other_name) {
                    Mstore_segment* other = find_segment(other_name);
                    if (!other)
                        other = add_segment(other_name, -1);
                    seg->placed_after.push_back(other);
                };
                place_after(after);
                p = end;
                while (backend_match_some(p, backend_phrase::dcl_relative_segment, &end)) {
                    place_after(phrase_result_text(1));
                    p = end;
                }
                continue;
            }
            break;
        }
    }

    // Uses the results of the page_def match that next() has just made, so no other match may come
    // between. Both errors end the run, as without a segment the page would have nothing to belong
    // to.
    void page_declaration()
    {
        std::string seg_name = phrase_result_text(2);
        std::string page_name = phrase_result_text(4);
        Mstore_segment* seg = find_segment(seg_name);
        if (!seg) {
            backend_error_at(backend_position(), "\"%s\" is not a defined segment.\n", seg_name.c_str());
            mcasm_fatal(2);
        }
        if (find_page(page_name)) {
            backend_error_at(backend_position(), "The page name, \"%s\", was previously defined.\n",
                             page_name.c_str());
            mcasm_fatal(2);
        }
        listing.current_page = add_page(seg, page_name);
        // Addresses are counted from 0 in each page; the segment's base is added when the listing
        // is written. Pages of one segment thus start at the same address.
        listing.address = 0;
    }
};

// The macros named in a listing, each name looked up once: a listing names
// the same few macros over and over, and no macro is defined while it is
// read, so a name found (or not found) once stays so for the pass.
class Macro_cache {
public:
    // A table with one entry per slot: a name that falls on a slot used by another simply replaces
    // it. For "a" the hash is 1 * 31 + 97 = 128, which is slot 0. A null result is remembered like
    // a found macro.
    Def_macro* find(const std::string& name)
    {
        size_t hash = name.size();
        for (char c : name)
            hash = hash * 31 + static_cast<unsigned char>(c);
        Entry& e = entries_[hash % entry_count];
        // used tells an untouched slot from one that holds an empty name.
        if (!e.used || e.name != name) {
            e.name = name;
            e.macro = find_definition_macro(name, false);
            e.used = true;
        }
        return e.macro;
    }

private:
    static constexpr size_t entry_count = 64;
    struct Entry {
        std::string name;
        Def_macro* macro = nullptr;
        bool used = false;
    };
    Entry entries_[entry_count];
};

// ---- Encoding ----------------------------------------------------------------------------------

// Each line of a word's source text with its line end, as far as a NUL in
// it: what printing the line as a C string shows.
template <typename F>
void for_each_source_line(std::string_view source, F&& f)
{
    size_t start = 0;
    while (start < source.size()) {
        size_t stop = source.find('\n', start);
        // The line end belongs to its line, and text without a final '\n' is still passed on. For
        // "ab", a NUL, "c" and '\n' the function gets length 2, with no line end, and the loop
        // goes on after the '\n'.
        stop = stop == std::string_view::npos ? source.size() : stop + 1;
        const char* line = source.data() + start;
        f(line, strnlen(line, stop - start));
        start = stop;
    }
}

// Gives the final address only once the segment has been placed; until then a relative segment's
// base is still -1.
int64_t absolute_address(const List_word* w)
{
    return w->address + (w->page ? w->page->segment->base : 0);
}

// Records that the word's bits of the field stand for an imported variable.
[[gnu::noinline]] void note_import_use(Def_field* field, Def_value* value, List_word* word)
{
    if (!word) {
        mcasm_error("Internal Error: uword NULL in update_word with import_syn\n");
        ++backend.error_count;
        return;
    }
    Import_use use;
    use.page = word->page ? word->page->name : "";
    use.address = static_cast<int>(absolute_address(word));
    // One slice is recorded per range. With msb 15 and width 8 the lsb is 8; with a value mask of
    // 0xFF00 the loop finds low = 8, so with no import shift bit 8 of the variable goes to bit 8
    // of the word.
    for (const Field_range& r : field->ranges) {
        Import_slice s;
        s.msb = r.msb;
        s.lsb = r.msb - r.width + 1;
        int low = 0;
        // The bound of 64 ends the search on an empty mask and avoids shifting by the full width,
        // which C++ leaves undefined.
        while (low < 64 && !(r.value_mask & (uint64_t{1} << low)))
            ++low;
        s.value_bit = low + value->import_shift;
        use.slices.push_back(s);
    }
    value->import->uses.push_back(use);
}

// What update_word does, inline: every setting and operand of every word
// comes here, and most fields have one or two ranges.
inline void apply_value(Def_field* field, Def_value* value, uint64_t* ones, uint64_t* zeros, List_word* word)
{
    // ones collects the bits that must be 1 and zeros those that must be 0. A bit in neither is
    // still open, and a bit in both is a conflict, so setting a field twice to the same value does
    // no harm. Value 5 in a three-bit range with shift 4 adds 0x50 to ones and 0x20 to zeros.
    uint64_t v = static_cast<uint64_t>(value->value);
    for (const Field_range& r : field->ranges) {
        uint64_t set = v & r.value_mask;
        uint64_t clear = ~v & r.value_mask;
        // The two directions are kept apart because C++ does not define a shift by a negative
        // count.
        if (r.shift >= 0) {
            *ones |= set << r.shift;
            *zeros |= clear << r.shift;
        } else {
            *ones |= set >> -r.shift;
            *zeros |= clear >> -r.shift;
        }
    }
    if (value->import)
        note_import_use(field, value, word);
}

// operands is empty when the macro was given no list (or is a sub macro).
void expand_macro(Def_macro* m, std::span<const std::string> operands, List_word* w, uint64_t* ones,
                  uint64_t* zeros, int depth)
{
    // The depth counts nested calls for sub-macros and included macros alike; beyond 64 the rest
    // of the chain adds no bits.
    if (depth > 64)
        return;  // pass 2 refuses include cycles; this only bounds sub-macro chains
    // Fixed settings, operands and included macros all add to the same two masks. The order does
    // not change the resulting bits, and contradictions show up only in encode_word. Errors here
    // are reported and the expansion goes on, so one run can show several.
    for (auto& st : m->settings)
        apply_value(st.first, st.second, ones, zeros, w);
    if (!operands.empty() && m->operands.empty())
        backend_error_at(w->pos,
                         "Macro operands found for macro, \"%s\"; this macro does not take any operands.\n",
                         m->name.c_str());
    for (const Macro_operand& slot : m->operands) {
        // Slots are numbered from 1 and operands from 0. Several slots may carry the same number,
        // and one operand then feeds each of them.
        size_t index = static_cast<size_t>(slot.number - 1);
        bool present = index < operands.size();
        if (!present) {
            // An operand missing from the end of the list sets nothing here, not even the field's
            // default; encode_word fills that in if the field is still untouched. This differs
            // from an operand present but empty, which takes the default below.
            if (!slot.may_omit)
                backend_error_at(w->pos, "Insufficient operands specified for macro, \"%s\".\n",
                                 m->name.c_str());
            continue;
        }
        const std::string& text = operands[index];
        if (slot.is_sub_macro) {
            // The operand's text names the macro, and the slot supplies the sub-name that selects
            // the variant. It is expanded without operands of its own.
            Def_macro* sub = find_definition_macro(text, false, slot.sub_name);
            if (!sub)
                backend_error_at(w->pos, "Macro operand, \"%s\" does not reference another defined macro.\n",
                                 text.c_str());
            else
                expand_macro(sub, {}, w, ones, zeros, depth + 1);
            continue;
        }
        Def_field* f = slot.field;
        if (!f)
            continue;
        Def_value* v = nullptr;
        bool bank_error = false;
        // Macros whose name starts with "br", other than "br" itself, take just a label in the
        // same 1024-word bank. Named values of the field are not tried for them.
        bool bank_form = f->address && m->name.compare(0, 2, "br") == 0 && m->name != "br";
        if (bank_form && !text.empty()) {
            List_label* label = find_list_label(text);
            if (label) {
                // Bit 10 tells the bank. For a word at 1100, label 1500 has the same bit and is
                // encoded as 1500 - 1024 = 476, while label 500 is refused.
                if (((label->address >> 10) & 1) != ((w->address >> 10) & 1)) {
                    backend_error_at(w->pos,
                                     "Label \"%s\" with address %d must reside within the same bank.\n",
                                     label->name.c_str(), static_cast<int>(label->address));
                    bank_error = true;
                } else {
                    // Made at the first use and kept with the label, so the label's address must
                    // be final before any word is encoded.
                    if (!label->bank_value) {
                        label->bank_value = std::make_unique<Def_value>();
                        label->bank_value->name = label->name;
                        label->bank_value->value = label->address & ~int64_t{1024};
                    }
                    v = label->bank_value.get();
                }
            }
        } else if (!text.empty()) {
            v = find_field_value(text, f, false, w->pos);
        }
        if (v) {
            apply_value(f, v, ones, zeros, w);
        } else if (bank_error) {
            // The bank error was already reported; without this branch the operand would also be
            // called an unrecognized value.
            continue;
        } else if (!text.empty() || !slot.may_omit) {
            backend_error_at(w->pos, "\"%s\" is not a recognized value for field, \"%s\" in macro, \"%s\".\n",
                             text.c_str(), f->name.c_str(), m->name.c_str());
        } else if (f->default_value) {
            apply_value(f, f->default_value, ones, zeros, w);
        }
    }
    // Included macros get no operand list, so an operand slot of theirs that may not be omitted is
    // reported as insufficient operands.
    for (Def_macro* inc : m->included)
        expand_macro(inc, {}, w, ones, zeros, depth + 1);
}

// ---- Writer helpers ----------------------------------------------------------------------------

bool resolve_relative_segments()
{
    for (;;) {
        bool any_relative = false;
        bool placed_any = false;
        bool stuck = false;
        for (auto& seg : listing.segments) {
            if (seg->base != -1)
                continue;
            any_relative = true;
            // Still unplaced and placed after nothing: the name was only mentioned as the
            // neighbour of another segment.
            if (seg->placed_after.empty()) {
                backend_error("Segment, \"%s\" was referenced without being defined.\n", seg->name.c_str());
                return false;
            }
            bool ready = true;
            int64_t highest = -1;
            for (Mstore_segment* other : seg->placed_after) {
                if (other->base == -1) {
                    ready = false;
                    break;
                }
                highest = std::max(highest, other->base + other->highest);
            }
            if (!ready) {
                stuck = true;
                continue;
            }
            // Takes the first even address above the highest one used: after 100 or 101 the
            // segment starts at 102.
            seg->base = (highest + 2) & ~int64_t{1};
            placed_any = true;
        }
        if (!any_relative)
            return true;
        // Waiting segments are no failure while others were placed in the same sweep, as these may
        // unblock them in the next. With no progress the segments wait for each other in a circle.
        if (stuck && !placed_any) {
            backend_error(
                "Unable to resolve relative segment placements...probably due to recursive relative seg placements.\n");
            return false;
        }
    }
}

// .%func_table and .%export_func lines for the labels that the source
// exported.
bool write_exports(FILE* f)
{
    bool ok = true;
    for (auto& entry : label_table) {
        Uword_label* label = entry.second.get();
        // This check comes before the export test, so it covers labels that are used but not
        // exported. Errors are counted and the loop goes on, so the remaining export lines are
        // still written.
        if (!label->defining && !label->alias) {
            if (label->export_pos.line > 0)
                mcasm_error_at(label->export_pos, "Label \"%s\" was referenced but not defined.\n",
                               label->name.c_str());
            else
                mcasm_error("Label \"%s\" was referenced but not defined.\n", label->name.c_str());
            ++backend.error_count;
            ok = false;
            continue;
        }
        if (label->export_mask == 0)
            continue;
        std::string page;
        int64_t address = 0;
        // write_list_file has added the segment bases by now, so the address printed is absolute.
        if (!label_address(label->name, &page, &address)) {
            mcasm_error("Internal Error: can't find label \"%s\" in cmc.\n", label->name.c_str());
            ++backend.error_count;
            ok = false;
            continue;
        }
        // Must be tested before the single bits, because -1 has them all set and would otherwise
        // pass as an export with the digits 0123.
        if (label->export_mask == -1) {
            std::fprintf(f, ".%%func_table %s %s %d\n", label->name.c_str(), page.c_str(),
                         static_cast<int>(address));
            continue;
        }
        std::string digits;
        // Each of the low four mask bits becomes its digit: a mask of 5 gives "02".
        for (int i = 0; i < 4; ++i)
            if (label->export_mask & (1 << i))
                digits.push_back(static_cast<char>('0' + i));
        std::fprintf(f, ".%%export_func %s %s %s %d %d %s %d\n", label->export_text.c_str(), digits.c_str(),
                     label->name.c_str(), label->export_in, label->export_out, page.c_str(),
                     static_cast<int>(address));
    }
    return ok;
}

}  // namespace

// ---- State -------------------------------------------------------------------------------------

void Listing_state::clear()
{
    words.clear();
    synonyms.clear();
    anonymous_macros.clear();
    pages.clear();
    segments.clear();
    current_page = nullptr;
    address = 0;
    page_count = 0;
    word_store.clear();
    instances.clear();
    operands.clear();
    sources.clear();
    pending_source = 0;
}

// Both tables are cleared before the common segment and page are added. That page must exist from
// the start: words ahead of the first page declaration belong to it, at base 0.
void backend_reset()
{
    listing.clear();
    backend.clear();
    backend.line_number = -1;
    Mstore_segment* seg = add_segment("common_code_seg", 0);
    listing.current_page = add_page(seg, "common_code");
    listing.address = 0;
}

// The address is relative to the page until write_list_file has added the bases, and absolute
// afterwards. Either output pointer may be null when the caller does not need it.
bool label_address(const std::string& name, std::string* page_name, int64_t* address)
{
    List_label* label = find_list_label(name);
    if (!label)
        return false;
    if (page_name)
        *page_name = label->page ? label->page->name : "";
    if (address)
        *address = label->address;
    return true;
}

const char* register_class_text(int64_t v)
{
    // Values from 0xC0 up also have bit 0x80 set, so they must be sorted out before the absolute
    // forms. Examples: 0xF0 gives no_destination, 0xE8 sdram_rel, 0xC0 gpr_a_rel, 0x88 sdram_abs
    // and 0x45 gpr_b_abs.
    if (v >= 0xC0) {
        if ((v & 0x30) == 0x30)
            return "no_destination";
        if (v & 0x20)
            return (v & 0x8) ? "sdram_rel" : "sram_rel";
        return (v & 0x10) ? "gpr_b_rel" : "gpr_a_rel";
    }
    if (v & 0x80)
        return (v & 0x8) ? "sdram_abs" : "sram_abs";
    return (v & 0x40) ? "gpr_b_abs" : "gpr_a_abs";
}

// The entry to apply_value from outside this file. word is used only when the value stands for an
// import; a null word is then reported as an internal error, though the bits are still set.
void update_word(Def_field* field, Def_value* value, uint64_t* ones, uint64_t* zeros, List_word* word)
{
    apply_value(field, value, ones, zeros, word);
}

namespace {

// The fields with a default value, in definition order.
std::vector<Def_field*> defaulted_fields()
{
    std::vector<Def_field*> fields;
    for (auto& f : backend.fields)
        if (f->default_value)
            fields.push_back(f.get());
    return fields;
}

// A word encoded with the fields that have a default value found once for
// all the words of a listing: encoding adds values to fields, never fields
// or defaults.
void encode_word(List_word* w, const std::vector<Def_field*>& defaulted)
{
    uint64_t ones = 0, zeros = 0;
    // A word's instances lie next to each other in listing.instances. They are found by index,
    // which stays right while that list grows during the listing pass.
    for (uint32_t i = 0; i < w->instance_count; ++i) {
        const Macro_instance& inst = listing.instances[w->first_instance + i];
        std::span<const std::string> operands;
        if (inst.has_operands)
            operands = std::span<const std::string>(inst.operands, inst.operand_count);
        expand_macro(inst.macro, operands, w, &ones, &zeros, 0);
    }
    ones &= backend.word_mask;
    zeros &= backend.word_mask;
    // A bit demanded both as 1 and as 0. The positions and the word's source lines are printed,
    // and encoding then goes on with the bit as 1, the counted error marking the run as failed.
    uint64_t conflict = ones & zeros;
    if (conflict) {
        backend_error_at(w->pos, "Bit conflicts detected at addr, %d, in the following bit positions",
                         w->address);
        for (int b = 0; b < 64; ++b)
            if (conflict & (uint64_t{1} << b))
                mcasm_error(" %d,", b);
        for_each_source_line(listing.source_of(w), [](const char* line, size_t length) {
            mcasm_error("%.*s", static_cast<int>(length), line);
        });
    }
    if (((ones | zeros) & backend.word_mask) != backend.word_mask) {
        // A default is used only when none of the field's bits is decided yet. The masks grow
        // within the loop, so of two overlapping fields with defaults the one defined first wins.
        for (Def_field* f : defaulted) {
            if (f->word_mask & (ones | zeros))
                continue;
            apply_value(f, f->default_value, &ones, &zeros, w);
        }
        ones &= backend.word_mask;
    }
    // Bits that are still open are written as 0, since only ones goes into the word.
    w->word = ones;
}

}  // namespace

// Collects the defaulted fields anew for each call. write_list_file encodes many words and
// therefore passes one list to the other overload.
void encode_word(List_word* w)
{
    encode_word(w, defaulted_fields());
}

// Builds the words from the tokens. A word begins with its first macro or field setting and ends
// with the first one not followed by a comma. Undefined macros, bad settings and misplaced
// substitutes stop the pass with false; duplicate labels and synonyms are only counted as errors.
bool listing_pass()
{
    Tokenizer tok;
    tok.start();
    listing.address = 0;
    List_word* w = nullptr;         // word in progress
    List_word* previous = nullptr;  // last completed word
    List_word* substitute_of = nullptr;
    bool ok = true;

    // Does nothing while a word is open, so each setting may call it. The line and position stored
    // are those where the word begins, and later encoding errors are reported there.
    auto new_word = [&]() {
        if (w)
            return;
        List_word* word = listing.word_store.add();
        word->page = listing.current_page;
        word->address = listing.address;
        word->first_instance = static_cast<uint32_t>(listing.instances.size());
        word->line = tok.line_number();
        word->pos = backend_position();
        w = word;
        // A substitute word hangs on the word it replaces and is not put in listing.words, so it
        // is neither counted nor given an address line of its own.
        if (substitute_of) {
            substitute_of->substitute = word;
        } else {
            listing.words.push_back(word);
        }
    };
    auto complete = [&]() {
        // The word gets the source text read since the previous word was completed, including
        // comments and labels ahead of it. When two words end on one line, the first takes the
        // text and the second gets an empty run.
        w->source_begin = listing.pending_source;
        w->source_size = listing.sources.size() - listing.pending_source;
        listing.pending_source = listing.sources.size();
        Mstore_page* page = w->page;
        if (page) {
            page->highest = std::max(page->highest, w->address);
            page->segment->highest = std::max(page->segment->highest, w->address);
        }
        ++listing.address;
        // After a substitute, previous stays on the replaced word, which is how a second
        // substitute for the same word is noticed.
        if (!substitute_of)
            previous = w;
        substitute_of = nullptr;
        w = nullptr;
    };

    Token t;
    // Operands are read into a token of their own so that t.text still holds the macro's name for
    // the error message.
    Token op;
    Macro_cache macros;
    for (;;) {
        tok.next(t);
        if (t.kind == TOK_END)
            break;
        switch (t.kind) {
        case TOK_LABEL: {
            // Kept as written, "#" included: the listing's label lines name
            // the label the way the source and the simulator's commands do.
            const std::string& name = t.text;
            auto it = backend.labels.find(name);
            if (it != backend.labels.end()) {
                // Repeating a label at the same address of the same page is accepted. A label met
                // while a word is open takes that word's address, as the address moves on only
                // when the word is completed.
                if (it->second->address != listing.address || it->second->page != listing.current_page)
                    backend_error_at(backend_position(),
                                     "The label, \"%s\" is instantiated twice at different addresses.\n",
                                     name.c_str());
            } else {
                auto label = std::make_unique<List_label>();
                label->name = name;
                label->address = listing.address;
                label->page = listing.current_page;
                backend.labels[name] = std::move(label);
            }
            break;
        }
        case TOK_MACRO:
        case TOK_MACRO_OPS: {
            new_word();
            Def_macro* m = macros.find(t.text);
            if (!m) {
                backend_error_at(backend_position(), "Undefined macro, \"%s\", at line %d.\n", t.text.c_str(),
                                 tok.line_number());
                ok = false;
                break;
            }
            Macro_instance inst;
            inst.macro = m;
            bool more = t.more;
            if (t.kind == TOK_MACRO_OPS) {
                inst.has_operands = true;
                listing.operands.begin_run();
                for (;;) {
                    tok.next(op);
                    // Reached when the text ends, or a substitute line comes, before the closing
                    // bracket.
                    if (op.kind != TOK_OPERAND && op.kind != TOK_LAST_OPERAND) {
                        backend_error_at(backend_position(),
                                         "PARSE ERROR:  deadlocked on line num:  %d: \"%s\"\n",
                                         tok.line_number(), t.text.c_str());
                        mcasm_fatal(2);
                    }
                    listing.operands.add(op.operand);
                    ++inst.operand_count;
                    if (op.kind == TOK_LAST_OPERAND) {
                        more = op.more;
                        break;
                    }
                }
                // Taken only after the last operand was added, so that it covers the finished run
                // of operand_count texts.
                inst.operands = listing.operands.run();
            }
            if (!ok)
                break;
            listing.instances.push_back(inst);
            ++w->instance_count;
            if (!more)
                complete();
            break;
        }
        case TOK_FIELD: {
            new_word();
            const std::string& field_name = t.field;
            const std::string& value_text = t.value;
            Def_field* f = find_field(field_name, false);
            if (!f) {
                backend_error_at(backend_position(), "\"%s\" is not a recognized field name.\n",
                                 field_name.c_str());
                ok = false;
                break;
            }
            Def_value* v = find_field_value(value_text, f, false, backend_position());
            if (!v) {
                backend_error_at(
                    backend_position(), "%d; \"%s\"; \"%s\" is not a valid value for field, \"%s\".\n",
                    tok.line_number(), value_text.c_str(), field_name.c_str(), field_name.c_str());
                ok = false;
                break;
            }
            // The same setting text in another word reuses its macro.
            auto& slot = listing.anonymous_macros[t.text];
            // The setting becomes a macro without operands, so that encoding has just one kind of
            // instance to deal with.
            if (!slot) {
                slot = std::make_unique<Def_macro>();
                slot->name = t.text;
                slot->settings.emplace_back(f, v);
            }
            Macro_instance inst;
            inst.macro = slot.get();
            listing.instances.push_back(inst);
            ++w->instance_count;
            if (!t.more)
                complete();
            break;
        }
        case TOK_SUBSTITUTE:
            if (w) {
                backend_error_at(backend_position(), "\"#substitute\" not found between uword boundaries\n");
                ok = false;
            } else if (!previous) {
                backend_error_at(backend_position(), "\"#substitute\" does not follow a valid uword.\n");
                ok = false;
            } else if (previous->substitute) {
                backend_error_at(backend_position(), "multiple \"#substitute\" associated to same uword.\n");
                ok = false;
            } else {
                // The substitute shares the address of the word it replaces; complete() then
                // counts the address up again. For a word at 7 the address goes from 8 back to 7
                // and returns to 8.
                --listing.address;
                substitute_of = previous;
                new_word();
            }
            break;
        default: {
            // An operand outside a macro's brackets.
            const std::string shown =
                t.kind == TOK_OPERAND || t.kind == TOK_LAST_OPERAND ? std::string(t.operand) : t.text;
            backend_error_at(backend_position(), "PARSE ERROR:  deadlocked on line num:  %d: \"%s\"\n",
                             tok.line_number(), shown.c_str());
            mcasm_fatal(2);
        }
        }
        if (!ok)
            break;
    }
    // A word still open at the end of the text is kept as it stands.
    if (ok && w)
        complete();
    // Closed on the failing path as well. The handle is cleared so that it cannot be used or
    // closed a second time.
    std::fclose(backend.uci);
    backend.uci = nullptr;
    return ok;
}

namespace {

// What "%d" prints.
void append_decimal(Text_sink& out, int value)
{
    // A 32-bit int needs at most 11 characters with its sign. to_chars adds no NUL, so the length
    // is taken from the end pointer.
    char digits[16];
    const auto done = std::to_chars(digits, digits + sizeof digits, value);
    out.put(std::string_view(digits, static_cast<size_t>(done.ptr - digits)));
}

// What "%0*llX" prints with the width given: the digits written from the
// right, as many as the value or the width needs.
void append_hex(Text_sink& out, uint64_t value, int width)
{
    int length = 1;
    // The bound of 16 digits is tested first, so a shift by 64 is never made. For 0x1A and width 4
    // the length goes from 2 to 4, "A" and "1" are written from the right, and two zeros give
    // "001A".
    while (length < 16 && (value >> (4 * length)) != 0)
        ++length;
    if (width > length)
        length = width;
    char* const start = out.extend(static_cast<size_t>(length));
    char* p = start + length;
    for (; value != 0; value >>= 4)
        *--p = "0123456789ABCDEF"[value & 15];
    // Also supplies the single digit for the value 0, for which the loop above writes nothing.
    while (p > start)
        *--p = '0';
}

}  // namespace

// Runs once per listing: it adds the segment bases to the label addresses in place, so a second
// call would add them again. Encoding errors do not stop the writing; they are counted in
// backend.error_count, and the result tells only whether the file was completed.
bool write_list_file(Mcasm_options* options, const char* source_file, const char* output_file)
{
    if (!resolve_relative_segments())
        return false;
    // Comes after the segments are placed and before any word is encoded, because address operands
    // and bank values are taken from these addresses.
    for (auto& entry : backend.labels) {
        List_label* label = entry.second.get();
        if (label->page)
            label->address += label->page->segment->base;
    }
    // Written aside and put in place only when whole: a listing that cannot
    // be written leaves the one that was there.
    const std::string name =
        output_file && *output_file ? std::string(output_file) : output_file_name(source_file, ".list", 1);
    if (mcasm_output_is_input(name))
        return false;
    platform::Output_file out;
    if (!out.open(name)) {
        backend_error("Could not open output file: %s\n", name.c_str());
        return false;
    }
    FILE* f = out.file();
    // The listing is whole, or the run fails and the old one stays.
    auto finish = [&]() {
        if (out.commit())
            return true;
        // errno is saved before the error is reported, since the calls made for reporting may
        // change it.
        const int error = errno;
        backend_error("Could not write output file: %s (%s)\n", name.c_str(), std::strerror(error));
        return false;
    };
    int word_count = 0;
    const std::vector<Def_field*> defaulted = defaulted_fields();
    // Words are encoded in a loop of their own ahead of the printing, because encoding collects
    // the import uses that are printed before the first word.
    for (auto& w : listing.words) {
        encode_word(w, defaulted);
        ++word_count;
        if (w->substitute)
            encode_word(w->substitute, defaulted);
    }
    // Rounds up to whole hex digits: a width of 32 gives 8 and a width of 33 gives 9.
    const int digits = (backend.word_width + 3) / 4;
    int revision_min = options ? options->revision_min : 0;
    int revision_max = options ? options->revision_max : 15;

    std::fprintf(f, "+version:  %s\n", backend.version.c_str());
    std::fprintf(f, "+switches:  ");
    for (const std::string& s : backend.switches)
        std::fprintf(f, "%s ", s.c_str());
    std::fprintf(f, "\n");
    std::fprintf(f, "+mcasm_version: %s\n", mcasm_version_text);
    std::fprintf(f, "+mcasm_date: %s %s\n", __DATE__, __TIME__);
    std::time_t now = std::time(nullptr);
    // ctime's text ends with its own newline, so the format has none.
    std::fprintf(f, "+current_date: %s", std::ctime(&now));
    std::fprintf(f, "\n.cpu_version 0xffffffff %d %d\n\n", revision_min, revision_max);
    // The label and word lines are most of the listing: formatted here, not
    // by the stream's format parser for each, and written a piece of about
    // 64 KiB at a time.
    Text_sink text;
    // Text collected in the sink has to be written out before anything goes to f by fprintf, or
    // the lines would change places.
    auto write_text = [&text, f]() {
        if (text.size() > 0)
            std::fwrite(text.data(), 1, text.size(), f);
        text.clear();
    };
    for (auto& entry : backend.labels) {
        text.put(':');
        text.put(std::string_view(entry.first.c_str()));
        text.put(' ');
        append_decimal(text, static_cast<int>(entry.second->address));
        text.put('\n');
    }
    write_text();
    if (Def_field* abs_dest = find_field("abs_dest", false)) {
        // Walks from the newest value to the oldest, leaving out values that stand for imports.
        // Each synonym of a register's name gets a line of its own with the same class and number.
        for (auto it = abs_dest->values.rbegin(); it != abs_dest->values.rend(); ++it) {
            Def_value* v = it->get();
            if (v->import)
                continue;
            const char* cls = register_class_text(v->value);
            std::fprintf(f, "*%s %s %02X\n", v->name.c_str(), cls, static_cast<unsigned>(v->value));
            for (auto& syn : listing.synonyms)
                if (syn.second == v->name)
                    std::fprintf(f, "*%s %s %02X\n", syn.first.c_str(), cls, static_cast<unsigned>(v->value));
        }
    }
    print_import_uses(f);
    if (!write_exports(f))
        mcasm_error("Not all exports successfully processed.\n");

    // Starts at -1 so that a gap before address 0 cannot arise but one before a first word at a
    // higher address is filled.
    int previous = -1;
    for (auto& w : listing.words) {
        int64_t base = w->page ? w->page->segment->base : 0;
        const char* page = w->page ? w->page->name.c_str() : "";
        if (options && options->fill_microstore) {
            if (previous + 1 < w->address)
                write_text();
            // With words at 0 and 3 this writes lines for 1 and 2. When a new page starts again at
            // 0, previous is not below the address and nothing is filled.
            for (int a = previous + 1; a < w->address; ++a) {
                std::fprintf(f, ".%d DE000000 %s\n", static_cast<int>(a + base), page);
                std::fprintf(f, "\tnop ; automatically padding empty region of microstore\n");
            }
        }
        previous = w->address;
        text.put('.');
        append_decimal(text, static_cast<int>(w->address + base));
        text.put(' ');
        append_hex(text, w->word, digits);
        text.put(' ');
        text.put(std::string_view(page));
        text.put('\n');
        if (w->substitute) {
            text.put(".substitute ");
            append_hex(text, w->substitute->word, digits);
            text.put('\n');
        }
        // The source lines bring their own line ends, so only the tab is added.
        for_each_source_line(listing.source_of(w), [&text](const char* line, size_t length) {
            text.put('\t');
            text.put(std::string_view(line, length));
        });
        if (text.size() >= 65536)
            write_text();
    }
    write_text();
    std::fprintf(f, "+ucode_end\n");

    std::fprintf(f, "\n\n\n SEGMENT ADDRESS RANGE STATISTICS\n\n");
    for (auto& seg : listing.segments) {
        std::fprintf(f, "Segment:  %s\taddress range:  %d-%d;  ", seg->name.c_str(),
                     static_cast<int>(seg->base), static_cast<int>(seg->base + seg->highest));
        if (!seg->placed_after.empty()) {
            std::fprintf(f, "placed after segments:  ");
            for (Mstore_segment* other : seg->placed_after)
                std::fprintf(f, "%s  ", other->name.c_str());
        }
        std::fprintf(f, "\n    includes pages:\n");
        for (Mstore_page* p : seg->pages)
            std::fprintf(f, "\t%s\n", p->name.c_str());
        std::fprintf(f, "\n");
    }
    std::fprintf(f, "\n\n PAGE ADDRESS RANGE STATISTICS\n\n");
    for (auto& seg : listing.segments) {
        for (Mstore_page* p : seg->pages) {
            // A page starts at its segment's base and ends at the highest address a word of it
            // uses.
            int64_t lo = seg->base, hi = seg->base + p->highest;
            std::fprintf(f, "Page:  %s\taddress range:  %d-%d\n", p->name.c_str(), static_cast<int>(lo),
                         static_cast<int>(hi));
            for (auto& other_seg : listing.segments) {
                // Pages of segments with the same base are not compared, which includes pages of
                // the same segment: these start at one address by design of the numbering.
                if (other_seg->base == seg->base)
                    continue;
                for (Mstore_page* q : other_seg->pages) {
                    int64_t olo = other_seg->base, ohi = other_seg->base + q->highest;
                    // Both ends are included: 0-100 and 50-80 overlap, as do 0-50 and 50-80. The
                    // outer loops reach both pages, so an overlap is printed once under each.
                    if (lo <= ohi && olo <= hi)
                        std::fprintf(f, "    *** page, %s, overlaps page, %s ***.\n", p->name.c_str(),
                                     q->name.c_str());
                }
            }
            // A store size of 0 (no ucode_size line) sets no limit.
            if (backend.ucode_size > 0 && hi >= backend.ucode_size) {
                std::fprintf(f, "******* ERROR:  Page, %s, exceeds the %d address limit! ********\n",
                             p->name.c_str(), static_cast<int>(backend.ucode_size - 1));
                backend_error("Page, %s, exceeds the %d address limit! ********\n", p->name.c_str(),
                              static_cast<int>(backend.ucode_size));
                // The listing stays, ending with the statistics so far: it
                // shows where the page overflows, and the linker and the
                // loader refuse its words beyond the store.
                finish();
                // The result is false although the file may have been put in place, so a caller
                // cannot take false to mean that no new listing exists.
                return false;
            }
        }
    }
    if (!finish())
        return false;
    mcasm_fprint(nullptr, "\nNumber of uwords compiled:  %d", word_count);
    mcasm_fprint(nullptr, "\nNumber of pages compiled:   %d\n", listing.page_count);
    mcasm_fprint(nullptr, "Ucode output written to:  \"%s\"\n", name.c_str());
    return true;
}

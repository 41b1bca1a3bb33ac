/*
 * Keeps the preprocessor's names in open-addressed hash tables, one global and a stack of scopes,
 * and replaces names by their values in text. A symbol enters itself in its table when constructed
 * and marks its slot deleted when destroyed, so creating or deleting the object is all a caller
 * does. Lookups pass a cheap length and first-letter filter before they lower-case and hash a
 * name. The substitution pass reads tokens from a buffer, looks each identifier up and tells its
 * caller whether anything changed. The tables must be created before symbols are defined, and a
 * scope's symbols must go while that scope is innermost.
 */
#include "assembler/preprocessor/pp_symbols.h"

#include <cstring>
#include <memory>

#include "assembler/preprocessor/pp_buffer.h"
#include "assembler/preprocessor/pp_report.h"

namespace {

// Any non-null address that is no symbol marks a deleted slot.
char deleted_slot_tag;
// Compared by address only and never dereferenced, so a walk over the slots has to test for it
// before it asks a slot's symbol for its name.
ucp_Symbol* const deleted_marker = reinterpret_cast<ucp_Symbol*>(&deleted_slot_tag);
constexpr uint32_t deleted_hash = 0x80000000u;

ucp_SymbolTable* global_table = nullptr;
std::vector<ucp_SymbolTable*> scopes;  // innermost last

// A lower-cased copy of a name, on the stack unless it is long.
class Lower_name {
public:
    // The view points into this object's own storage, so it must not outlive the object.
    explicit Lower_name(std::string_view name)
    {
        char* out = small_;
        if (name.size() > sizeof small_) {
            big_.resize(name.size());
            out = big_.data();
        }
        for (size_t i = 0; i < name.size(); ++i)
            out[i] = ucp_lower(name[i]);
        view_ = std::string_view(out, name.size());
    }
    std::string_view view() const { return view_; }

private:
    char small_[128];
    std::string big_;
    std::string_view view_;
};

}  // namespace

// ---- ucp_Symbol -------------------------------------------------------------

ucp_Symbol::ucp_Symbol(std::string_view name, const char* value, size_t value_length, int table)
    : name_(Lower_name(name).view()), table_(table)
{
    // A null value leaves has_value() false, while a non-null value of length 0 counts as a value
    // that is empty.
    if (value)
        set_value(value, value_length);
    ucp_SymbolTable* t = nullptr;
    if (table == UCP_GLOBAL)
        t = global_table;
    else if (table == UCP_SCOPE)
        t = ucp_scope_table();
    // entered_ stays false for an empty name or a duplicate, so the destructor of a refused symbol
    // leaves the table alone.
    if (t && !name_.empty())
        entered_ = t->insert(this);
}

ucp_Symbol::~ucp_Symbol()
{
    if (!entered_)
        return;
    // A scope symbol is looked for in the innermost scope, not in the one it was entered in, hence
    // the rule that it dies while its scope is on top.
    ucp_SymbolTable* t = table_ == UCP_GLOBAL ? global_table : ucp_scope_table();
    if (t)
        t->remove(this);
}

void ucp_Symbol::set_value(const char* text, size_t length)
{
    if (!text) {
        clear_value();
        return;
    }
    value_.assign(text, length);
    has_value_ = true;
}

// ---- ucp_SymbolTable --------------------------------------------------------

ucp_SymbolTable::ucp_SymbolTable(uint32_t slots, uint32_t threshold)
    : slots_(slots), mask_(slots - 1), threshold_(threshold)
{
}

ucp_SymbolTable::~ucp_SymbolTable()
{
    delete_all();
}

void ucp_SymbolTable::delete_all()
{
    // Each destructor calls back into remove(), which marks the slot without moving others, so
    // walking by index stays valid. A second run finds only markers and deletes nothing.
    for (size_t i = 0; i < slots_.size(); ++i) {
        ucp_Symbol* s = slots_[i].sym;
        if (s && s != deleted_marker)
            delete s;  // its destructor marks the slot
    }
}

// Each step multiplies by 4 modulo 2^32, so only the last 16 characters count. The lowest and
// highest bytes are then swapped and bit 31 cleared, which keeps real hashes apart from
// deleted_hash. "ab" gives 98 + 4 * 97 = 0x1E6, then 0x66000100, and home() puts it in slot 89 of
// 128.
uint32_t ucp_SymbolTable::hash(std::string_view lower_name)
{
    uint32_t h = 0;
    for (char c : lower_name)
        h = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c))) + 4u * h;
    uint32_t low = h & 0xFFu, high = h >> 24;
    h = (h & 0x00FFFF00u) | (low << 24) | high;
    return h & 0x7FFFFFFFu;
}

// Doubles the slots and re-enters the live symbols by their stored hashes. Deleted slots are
// dropped here, the one place where used_ can fall.
void ucp_SymbolTable::grow()
{
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.size() * 2, Slot{});
    mask_ = static_cast<uint32_t>(slots_.size() - 1);
    used_ = 0;
    for (const Slot& s : old) {
        if (!s.sym || s.sym == deleted_marker)
            continue;
        uint32_t i = home(s.hash);
        while (slots_[i].sym)
            i = (i + 1) & mask_;
        slots_[i] = s;
        ++used_;
    }
    threshold_ = static_cast<uint32_t>(slots_.size() / 3);
}

bool ucp_SymbolTable::insert(ucp_Symbol* sym)
{
    // Growing at a third full keeps empty slots in the table, and an empty slot is what ends the
    // probe loops here, in lookup() and in remove().
    if (used_ == threshold_)
        grow();
    uint32_t h = hash(sym->name());
    for (uint32_t i = home(h);; i = (i + 1) & mask_) {
        Slot& s = slots_[i];
        if (!s.sym) {
            s.hash = h;
            s.sym = sym;
            ++used_;
            note_entered(sym->name());
            return true;
        }
        // used_ stays as it is, since a deleted slot is still counted from its first use.
        if (s.sym == deleted_marker) {
            s.hash = h;
            s.sym = sym;
            note_entered(sym->name());
            return true;
        }
        if (s.hash == h && s.sym->name() == sym->name())
            return false;
    }
}

void ucp_SymbolTable::note_entered(std::string_view lower_name)
{
    if (lower_name.empty())
        return;
    lengths_ |= uint64_t{1} << (lower_name.size() < 63 ? lower_name.size() : 63);
    // Different letters can share a bit, 'a' (97) and '!' (33) both setting bit 33, so the filter
    // may let a foreign name through but does not turn away an entered one.
    firsts_ |= uint64_t{1} << (static_cast<unsigned char>(lower_name[0]) & 63u);
}

ucp_Symbol* ucp_SymbolTable::lookup(std::string_view lower_name) const
{
    if (!may_hold(lower_name))
        return nullptr;
    uint32_t h = hash(lower_name);
    for (uint32_t i = home(h);; i = (i + 1) & mask_) {
        const Slot& s = slots_[i];
        if (!s.sym)
            return nullptr;
        if (s.sym != deleted_marker && s.hash == h && s.sym->name() == lower_name)
            return s.sym;
    }
}

// Finds the slot by address, not by name. It is marked instead of emptied because lookup() stops
// at an empty slot and would lose the names that had probed past this one.
void ucp_SymbolTable::remove(const ucp_Symbol* sym)
{
    uint32_t h = hash(sym->name());
    for (uint32_t i = home(h);; i = (i + 1) & mask_) {
        Slot& s = slots_[i];
        if (!s.sym)
            return;
        if (s.sym == sym) {
            s.hash = deleted_hash;
            s.sym = deleted_marker;
            return;
        }
    }
}

// ---- Tables -----------------------------------------------------------------

void ucp_tables_create()
{
    ucp_tables_destroy();
    // The slot count must be a power of two, as the mask is the count less one. The threshold is a
    // third of it, as in grow().
    global_table = new ucp_SymbolTable(128, 42);
}

void ucp_tables_destroy()
{
    while (!scopes.empty())
        ucp_pop_scope();
    if (global_table) {
        // Must run while global_table is still set: the symbols' destructors reach their slots
        // through it, and the table's own destructor then finds only markers.
        global_table->delete_all();
        delete global_table;
        global_table = nullptr;
    }
}

ucp_SymbolTable* ucp_global_table()
{
    return global_table;
}
ucp_SymbolTable* ucp_scope_table()
{
    return scopes.empty() ? nullptr : scopes.back();
}
int ucp_scope_depth()
{
    return static_cast<int>(scopes.size());
}

ucp_Symbol* ucp_lookup(std::string_view name, int which)
{
    // The filter takes the name in its original case, because it lowers the first letter itself
    // and lower-casing keeps the length.
    const bool in_scope = (which & UCP_SCOPE) && !scopes.empty() && scopes.back()->may_hold(name);
    const bool in_global = (which & UCP_GLOBAL) && global_table && global_table->may_hold(name);
    if (!in_scope && !in_global)
        return nullptr;
    Lower_name lower(name);
    // Only the innermost scope is searched, so names of an enclosing expansion are not seen. A hit
    // here hides a global of the same name.
    if ((which & UCP_SCOPE) && !scopes.empty())
        if (ucp_Symbol* s = scopes.back()->lookup(lower.view()))
            return s;
    if ((which & UCP_GLOBAL) && global_table)
        return global_table->lookup(lower.view());
    return nullptr;
}

ucp_Symbol* ucp_lookup_symbol(std::string_view name)
{
    ucp_Symbol* s = ucp_lookup(name, UCP_GLOBAL);
    return s && s->kind() == UCP_KIND_SYMBOL ? s : nullptr;
}

void ucp_define_or_clear(std::string_view name, const char* value, size_t length)
{
    // An existing entry of any kind takes the value, a macro included, and a null value clears it.
    if (ucp_Symbol* s = ucp_lookup(name, UCP_GLOBAL)) {
        s->set_value(value, length);
        return;
    }
    // The constructor enters the object in the global table, which owns it from then on.
    new ucp_Symbol(name, value, length, UCP_GLOBAL);
}

void ucp_push_scope()
{
    scopes.push_back(new ucp_SymbolTable(32, 10));
}

void ucp_pop_scope()
{
    if (scopes.empty())
        return;
    ucp_SymbolTable* t = scopes.back();
    // The symbols find their table through the scope stack while they go.
    t->delete_all();
    scopes.pop_back();
    delete t;
}

int define_from_option(const char* text)
{
    const char* eq = std::strchr(text, '=');
    std::string_view name =
        eq ? std::string_view(text, static_cast<size_t>(eq - text)) : std::string_view(text);
    // Only the first '=' splits, so "A=B=C" gives A the value "B=C". "A" alone gets "1" and "A="
    // gets an empty value.
    const char* value = eq ? eq + 1 : "1";
    if (name.empty()) {
        ucp_report(UCP_ERROR, "Expecting Identifier: \"%s\".\n", text);
        return 2;
    }
    ucp_Symbol* s = ucp_lookup(name, UCP_GLOBAL);
    if (s && s->kind() == UCP_KIND_SYMBOL) {
        ucp_report(UCP_WARNING, "Symbol is redefined: \"%s\".\n", text);
        s->set_value(value, std::strlen(value));
        return 1;
    }
    if (s) {
        ucp_report(UCP_ERROR, "Can't redefine macro as a symbol: \"%s\".\n", text);
        return 2;
    }
    new ucp_Symbol(name, value, std::strlen(value), UCP_GLOBAL);
    return 0;
}

// ---- Substitution -----------------------------------------------------------

namespace {

void write_token(ucp_Buffer& out, const ucp_Token& t)
{
    out.append(t.start, t.full_length());
}

// Replaces only the token's own text and keeps what lies between start and text. A macro's name is
// copied unchanged and does not count as a substitution.
bool substitute_token(ucp_Buffer& out, const ucp_Token& t, int which)
{
    if (t.kind == TK_IDENT) {
        ucp_Symbol* s = ucp_lookup(std::string_view(t.text, t.length()), which);
        if (s && s->kind() == UCP_KIND_SYMBOL) {
            out.append(t.start, static_cast<size_t>(t.text - t.start));
            std::string_view v = s->value();
            out.append(v.data(), v.size());
            return true;
        }
    }
    write_token(out, t);
    return false;
}

}  // namespace

bool substitute_pass(ucp_Buffer& result, ucp_Buffer_abs& source, bool one_line, bool recognise_defined,
                     bool drop_comments, int which, ucp_Buffer_abs& report_to, int line_offset,
                     size_t stop_after)
{
    result.clear();
    bool substituted = false;
    // "defined ( name )", held token by token until it is complete.
    ucp_Token held[3];
    // The number held is also the state of the match: 1 after "defined", 2 after "(", 3 after the
    // name. Tokens let go are written as read, with no substitution.
    int held_count = 0;
    auto flush_held = [&] {
        for (int i = 0; i < held_count; ++i)
            write_token(result, held[i]);
        held_count = 0;
    };
    for (;;) {
        // The caller reports a line that grew too long; the rest of a
        // scratch text need not be expanded first.
        if (!one_line && result.size() > stop_after)
            return true;
        const char* message = nullptr;
        ucp_Token t = source.next_token(&message);
        // Written before the token is judged, so the line count survives even when a comment is
        // dropped below.
        result.append_newlines(t.lines);
        if (t.kind == TK_EOL) {
            flush_held();
            if (one_line)
                break;
            continue;
        }
        if (t.kind == TK_EOF) {
            flush_held();
            break;
        }
        if (t.kind == TK_ERROR) {
            report_at(report_to, line_offset, UCP_ERROR, "%s", message ? message : "");
            result.append_newlines(source.skip_line());
            return false;
        }
        if (t.kind == TK_COMMENT && drop_comments)
            continue;
        if (recognise_defined) {
            bool taken = false;
            switch (held_count) {
            case 0: taken = t.kind == TK_IDENT && token_equals(t, "defined"); break;
            case 1: taken = t.kind == TK_OTHER && token_equals(t, "("); break;
            case 2: taken = t.kind == TK_IDENT; break;
            default:
                // A ")" may run on into an operator, as in "defined(a)&&b".
                if (t.kind == TK_OTHER && t.length() >= 1 && t.text[0] == ')') {
                    ucp_Symbol* s =
                        ucp_lookup(std::string_view(held[2].text, held[2].length()), UCP_SCOPE | UCP_GLOBAL);
                    bool is_defined = s && s->kind() == UCP_KIND_SYMBOL;
                    // For "defined(a)&&b" with a defined, this writes " 1 " and the next line adds
                    // the "&&" left in the token. A macro's name yields 0.
                    result.append(is_defined ? " 1 " : " 0 ");
                    result.append(t.text + 1, t.length() - 1);
                    held_count = 0;
                    substituted = true;
                    continue;
                }
                break;
            }
            if (taken) {
                held[held_count++] = t;
                continue;
            }
            if (held_count > 0) {
                flush_held();
                // The token that broke the match may open a new one, as the second word of
                // "defined defined(a)" does.
                if (t.kind == TK_IDENT && token_equals(t, "defined")) {
                    held[held_count++] = t;
                    continue;
                }
            }
        }
        if (substitute_token(result, t, which))
            substituted = true;
    }
    return substituted;
}

// Names of the preprocessor: symbols, macros and #for variables in one
// global hash table, macro parameters in a scope table per expansion. Names
// are not case-sensitive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/preprocessor/pp_lexer.h"

class ucp_Buffer;
class ucp_Buffer_abs;

// Which tables: bits for ucp_lookup, single values for a symbol's home.
enum {
    UCP_NO_TABLE = 0,
    UCP_GLOBAL = 1,
    UCP_SCOPE = 2,
};

// Symbol kinds.
enum {
    UCP_KIND_SYMBOL = 0,
    UCP_KIND_MACRO = 1,
    UCP_KIND_LOOP = 2,
};

class ucp_Symbol {
public:
    // Enters the symbol in the named table (none for the loops). value may
    // be null (no value).
    ucp_Symbol(std::string_view name, const char* value, size_t value_length, int table);
    virtual ~ucp_Symbol();
    ucp_Symbol(const ucp_Symbol&) = delete;
    ucp_Symbol& operator=(const ucp_Symbol&) = delete;

    virtual int kind() const { return UCP_KIND_SYMBOL; }

    const std::string& name() const { return name_; }
    void set_value(const char* text, size_t length);
    void clear_value()
    {
        value_.clear();
        has_value_ = false;
    }
    // The empty text when there is none.
    std::string_view value() const { return value_; }
    bool has_value() const { return has_value_; }
    int table() const { return table_; }

private:
    std::string name_;  // lower case
    std::string value_;
    bool has_value_ = false;
    int table_;
    bool entered_ = false;
};

class ucp_SymbolTable {
public:
    ucp_SymbolTable(uint32_t slots, uint32_t threshold);
    ~ucp_SymbolTable();  // deletes every symbol still in it

    // False when the name is there already (the new one is not entered).
    bool insert(ucp_Symbol* s);
    ucp_Symbol* lookup(std::string_view lower_name) const;
    // False when no symbol of the name's length and first letter (either
    // case) was ever entered: most names of a line are no symbol, and this
    // spares them the lower-casing and hashing.
    bool may_hold(std::string_view name) const
    {
        if (name.empty())
            return true;
        const uint64_t length_bit = uint64_t{1} << (name.size() < 63 ? name.size() : 63);
        const uint64_t first_bit = uint64_t{1} << (static_cast<unsigned char>(ucp_lower(name[0])) & 63u);
        return (lengths_ & length_bit) != 0 && (firsts_ & first_bit) != 0;
    }
    void remove(const ucp_Symbol* s);
    void delete_all();

    uint32_t slot_count() const { return static_cast<uint32_t>(slots_.size()); }
    uint32_t used() const { return used_; }
    uint32_t threshold() const { return threshold_; }

    static uint32_t hash(std::string_view lower_name);

private:
    struct Slot {
        uint32_t hash = 0;
        ucp_Symbol* sym = nullptr;  // deleted_marker for a deleted slot
    };
    void grow();
    uint32_t home(uint32_t h) const { return (h % 60013u) & mask_; }

    void note_entered(std::string_view lower_name);

    std::vector<Slot> slots_;
    uint64_t lengths_ = 0;  // bits of the names' lengths (63: longer), never cleared
    uint64_t firsts_ = 0;   // bits of their first characters' low six bits
    uint32_t mask_;
    uint32_t used_ = 0;
    uint32_t threshold_;
};

// The global table and the scope stack exist while a preprocessor does.
void ucp_tables_create();
void ucp_tables_destroy();
ucp_SymbolTable* ucp_global_table();
ucp_SymbolTable* ucp_scope_table();  // innermost, or null
int ucp_scope_depth();

ucp_Symbol* ucp_lookup(std::string_view name, int which);
// The global symbol (kind 0) of that name, or null.
ucp_Symbol* ucp_lookup_symbol(std::string_view name);
void ucp_define_or_clear(std::string_view name, const char* value, size_t length);
void ucp_push_scope();
void ucp_pop_scope();

// -Dname[=value]: 0 defined, 1 redefined (warning), 2 refused (a macro).
int define_from_option(const char* text);

// One substitution pass of source from its cursor into result (emptied
// first). Errors are reported on report_to at its line plus line_offset.
// Whether anything was substituted. A pass over a whole scratch text (not
// one_line) stops once result holds more than stop_after bytes.
bool substitute_pass(ucp_Buffer& result, ucp_Buffer_abs& source, bool one_line, bool recognise_defined,
                     bool drop_comments, int which, ucp_Buffer_abs& report_to, int line_offset,
                     size_t stop_after = SIZE_MAX);

// The assembler back end's definition pass: the microword definition text at
// the head of the intermediate (.uci) file declares the word width, the
// fields (named bit ranges), their named values and the macros that the
// listing part invokes. Pass 1 reads fields, values and settings; pass 2 the
// macros. Every line is recognised with named phrases of the parse
// definition file (kernel/parse/phrase_file.h); nothing of the instruction set is
// known here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "assembler/common/messages.h"

struct Mcasm_options;
class Import;
struct Def_param;
struct Mstore_page;

// One bit range of a field. The value mask places the range inside the
// field's value, the word mask inside the microword.
struct Field_range {
    int msb = 0;
    int width = 0;
    uint64_t value_mask = 0;
    uint64_t word_mask = 0;
    int shift = 0;  // lsb minus the value mask's low bit; positive shifts left
};

struct Def_value {
    std::string name;
    int64_t value = 0;
    Def_param* param = nullptr;  // related parameter, if any
    Import* import = nullptr;    // stands for an imported variable
    int import_shift = 0;
};

enum Field_numeric_type : int {
    FIELD_NAMED_ONLY = 0,
    FIELD_SIGNED = 1,
    FIELD_UNSIGNED = 2,
    FIELD_UNSIGNED_OR_INV = 3,  // a negative number becomes its complement
};

struct Def_field {
    std::string name;
    std::vector<Field_range> ranges;                 // first range holds the value's top bits
    std::vector<std::unique_ptr<Def_value>> values;  // oldest first; lookups search newest first
    int numeric_type = FIELD_NAMED_ONLY;
    bool address = false;  // values are labels
    int total_width = 0;
    uint64_t value_mask = 0;
    uint64_t word_mask = 0;
    std::string default_name;
    Def_value* default_value = nullptr;

    Def_value* find_value(const std::string& value_name) const;
    Def_value* add_value(const std::string& value_name);

private:
    // The newest value of each name: a register field holds hundreds.
    std::unordered_map<std::string, Def_value*> newest_;
    // Most fields hold a handful of names, and the encoder asks for one
    // with every operand of every word: while a field holds few, they are
    // also kept in a short row where a name's length and first eight bytes
    // tell it apart before any compare of the text.
    struct Short_entry {
        uint64_t head = 0;  // the first eight bytes, zero after the end
        size_t size = 0;
        Def_value* value = nullptr;
    };
    static constexpr size_t short_limit = 16;
    std::vector<Short_entry> short_;
    bool short_complete_ = true;  // every name is in short_
};

struct Def_param {
    std::string name;
    std::string text;
    bool to_constant = false;
};

struct Def_macro;

struct Macro_operand {
    int number = 0;              // from 1
    Def_field* field = nullptr;  // none for a sub-macro operand
    std::string sub_name;        // sub-macro operand: the sub-name to expand with
    bool is_sub_macro = false;
    bool may_omit = false;
};

struct Def_macro {
    std::string name;
    std::string sub_name;
    std::vector<std::pair<Def_field*, Def_value*>> settings;
    std::vector<Macro_operand> operands;
    std::vector<Def_macro*> included;
    int declared_count = 0;
};

// A label that the listing places; address fields take its address.
struct List_label {
    std::string name;
    int64_t address = 0;  // page-relative until the listing is written, then absolute
    Mstore_page* page = nullptr;
    std::unique_ptr<Def_value> value;       // for address fields
    std::unique_ptr<Def_value> bank_value;  // the same with bit 10 cleared
};

// Process-wide tables of the back end; they belong to one source file.
struct Backend_tables {
    int word_width = 0;
    uint64_t word_mask = 0;
    std::vector<std::unique_ptr<Def_field>> fields;  // definition order
    std::map<std::string, Def_field*> field_index;
    std::map<std::string, std::unique_ptr<Def_param>> params;
    std::map<std::pair<std::string, std::string>, std::unique_ptr<Def_macro>> macros;
    // The same macros by name and sub-name joined with a NUL (which no
    // line's text holds): every word of the listing looks one up.
    std::unordered_map<std::string, Def_macro*> macro_index;
    std::vector<std::string> switches;
    std::string version;
    int64_t ucode_size = 0;
    Def_field* rd_addr_a = nullptr;
    Def_field* rd_addr_b = nullptr;
    std::map<std::string, std::unique_ptr<List_label>> labels;  // by name in byte order

    FILE* uci = nullptr;  // the intermediate file, open from pass 1 to the end of the listing pass
    std::string uci_name;
    int line_number = 0;    // lines of the intermediate file read so far
    long line_offset = -1;  // where the line read last starts in the intermediate file
    int error_count = 0;    // errors reported by the back end for this file

    void clear();
};

extern Backend_tables backend;

// Limits of the first line and the version line.
constexpr int BACKEND_MAX_SWITCHES = 30;
constexpr int BACKEND_SWITCH_NAME_MAX = 79;
constexpr int BACKEND_VERSION_MAX = 23;

// An error of the back end: reported through mcasm_error and counted, so
// that the file's result is a failure.
void backend_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same at a position: the source line of the intermediate file's line
// (line number, offset of its start) when the front end wrote it in this
// run, else that line of the intermediate file.
void backend_error_at(const Source_pos& pos, const char* format, ...) __attribute__((format(printf, 2, 3)));
Source_pos backend_position(int line, long offset);
// The position of the line read last.
Source_pos backend_position();

// Reads the parse definition file (first call of the process only, or when
// another file is named) and checks that it defines every phrase the back
// end asks for. false after a reported error.
bool backend_load_phrases(const char* parse_file);
// Forgets the loaded phrase file, so the next run reads it again.
void backend_forget_phrases();

// Passes 1 and 2 over the intermediate file of source_file (extension
// replaced by ".uci"). On success the file stays open after the
// microcode-listing line for the listing pass.
bool definition_pass(const char* source_file);

Def_field* find_field(const std::string& name, bool create);
// A label of the listing by name as written; failing that, by the name
// with its trailing "#" added or taken away.
List_label* find_list_label(const std::string& name);
// The value named by text in field (see the listing's label and import
// rules); null when there is none (reported where the rules say so).
Def_value* find_field_value(const std::string& text, Def_field* field, bool create, const Source_pos& pos);
Def_macro* find_definition_macro(const std::string& name, bool create, const std::string& sub_name = "");
bool check_fit(const Def_field* field, int64_t value, bool unsigned_check);
void set_value(Def_value* value, int64_t number, Def_field* field, bool unsigned_check,
               const Source_pos& pos);

// Macro names are compared with tabs as blanks and blank runs shrunk.
std::string normalize_macro_name(const std::string& name);

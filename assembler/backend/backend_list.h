// The assembler back end's listing pass: reads the microcode listing part of
// the intermediate file (macro invocations, field settings, labels,
// segment and page declarations, synonyms, substitute words), places every
// microword, encodes it from the definition tables and writes the .list
// file that the linker and the simulator's listing loader read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assembler/backend/backend_def.h"

struct Mcasm_options;
struct Mstore_segment;

struct Mstore_page {
    std::string name;
    Mstore_segment* segment = nullptr;
    int highest = -1;  // highest page-relative address used
};

struct Mstore_segment {
    std::string name;
    int64_t base = 0;                 // -1 while placed relative to others
    int highest = -1;                 // highest page-relative address of any of its pages
    std::vector<Mstore_page*> pages;  // newest first
    std::vector<Mstore_segment*> placed_after;
};

struct Macro_instance {
    Def_macro* macro = nullptr;
    std::vector<std::string> operands;
    bool has_operands = false;
};

struct List_word {
    Mstore_page* page = nullptr;
    int address = 0;  // page-relative
    std::vector<Macro_instance> instances;
    uint64_t word = 0;
    std::unique_ptr<List_word> substitute;
    std::string source;                     // its source lines, each with its line end
    int line = 0;                           // intermediate-file line at which the word started
    Source_pos pos;                         // the source line of that line (or the line itself)
};

struct Listing_state {
    std::vector<std::unique_ptr<Mstore_segment>> segments;  // newest first
    std::vector<std::unique_ptr<Mstore_page>> pages;
    std::map<std::string, std::string> synonyms;
    std::vector<std::unique_ptr<List_word>> words;
    std::map<std::string, std::unique_ptr<Def_macro>> anonymous_macros;
    Mstore_page* current_page = nullptr;
    int address = 0;
    int page_count = 0;
    std::string pending_source;  // the lines kept for the next word

    void clear();
};

extern Listing_state listing;

// Empties every table of the back end and starts the segment
// "common_code_seg" (base 0) with its page "common_code".
void backend_reset();

bool listing_pass();
bool write_list_file(Mcasm_options* options, const char* source_file, const char* output_file);

bool label_address(const std::string& name, std::string* page_name, int64_t* address);

// Sets the bits of value in field's ranges into ones, its zero bits into
// zeros; records a use when the value stands for an imported variable.
void update_word(Def_field* field, Def_value* value, uint64_t* ones, uint64_t* zeros, List_word* word);

// Encodes one word (macro expansion, conflicts, defaults); used by the
// writer and by tests.
void encode_word(List_word* word);

// The register class text of an ABS_DEST value.
const char* register_class_text(int64_t value);

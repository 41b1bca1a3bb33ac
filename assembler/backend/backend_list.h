// The assembler back end's listing pass: reads the microcode listing part of
// the intermediate file (macro invocations, field settings, labels,
// segment and page declarations, synonyms, substitute words), places every
// microword, encodes it from the definition tables and writes the .list
// file that the linker and the simulator's listing loader read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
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

// A macro named in a word, its operands (if it was given a list) a run of
// the listing's operand texts.
struct Macro_instance {
    Def_macro* macro = nullptr;
    const std::string* operands = nullptr;  // in Listing_state::operands
    uint32_t operand_count = 0;
    bool has_operands = false;
};

// The operand texts of a listing in blocks that never move, those of one
// instance a run within one block: a run that outgrows its block moves,
// before it is handed out, to the start of the next.
class Operand_store {
public:
    // The next instance's operands begin.
    void begin_run() { run_ = used_; }
    void add(std::string_view text)
    {
        if (used_ == size_)
            next_block();
        // Appended to the block's empty string: cheaper than an assignment,
        // which must allow for the text lying in the string itself.
        block_[used_++].append(text);
    }
    // The operands added since begin_run.
    const std::string* run() const { return block_ + run_; }
    void clear()
    {
        blocks_.clear();
        block_ = nullptr;
        size_ = used_ = run_ = 0;
    }

private:
    static constexpr size_t block_texts = 4096;
    void next_block()
    {
        const size_t run_length = used_ - run_;
        const size_t size = std::max(block_texts, 2 * run_length);
        auto block = std::make_unique<std::string[]>(size);
        for (size_t i = 0; i < run_length; ++i)
            block[i] = std::move(block_[run_ + i]);
        block_ = block.get();
        blocks_.push_back(std::move(block));
        size_ = size;
        used_ = run_length;
        run_ = 0;
    }
    std::vector<std::unique_ptr<std::string[]>> blocks_;
    std::string* block_ = nullptr;
    size_t size_ = 0;
    size_t used_ = 0;
    size_t run_ = 0;
};

// A placed word. Its instances, operands and source lines lie in the
// listing's shared tables, so that a word owns no memory of its own: a
// listing of many thousand words is made and freed without a heap call a
// word.
struct List_word {
    Mstore_page* page = nullptr;
    int address = 0;  // page-relative
    uint32_t first_instance = 0;  // in Listing_state::instances
    uint32_t instance_count = 0;
    uint64_t word = 0;
    List_word* substitute = nullptr;  // in the listing's word store
    size_t source_begin = 0;          // its source lines in Listing_state::sources,
    size_t source_size = 0;           // each with its line end
    int line = 0;                     // intermediate-file line at which the word started
    Source_pos pos;                   // the source line of that line (or the line itself)
};

// Words taken in blocks that never move, so that a word's address stays
// while more are added; freed a block at a time.
class List_word_store {
public:
    List_word* add()
    {
        if (used_ == block_words || blocks_.empty()) {
            blocks_.push_back(std::make_unique<List_word[]>(block_words));
            used_ = 0;
        }
        return &blocks_.back()[used_++];
    }
    void clear()
    {
        blocks_.clear();
        used_ = 0;
    }

private:
    static constexpr size_t block_words = 1024;
    std::vector<std::unique_ptr<List_word[]>> blocks_;
    size_t used_ = 0;
};

struct Listing_state {
    std::vector<std::unique_ptr<Mstore_segment>> segments;  // newest first
    std::vector<std::unique_ptr<Mstore_page>> pages;
    std::map<std::string, std::string> synonyms;
    std::vector<List_word*> words;  // in listing order, substitutes not among them
    List_word_store word_store;     // the words and their substitutes
    std::vector<Macro_instance> instances;
    Operand_store operands;
    std::string sources;            // every word's source lines, word after word
    std::map<std::string, std::unique_ptr<Def_macro>> anonymous_macros;
    Mstore_page* current_page = nullptr;
    int address = 0;
    int page_count = 0;
    size_t pending_source = 0;  // where in sources the lines kept for the next word begin

    // A word's source lines.
    std::string_view source_of(const List_word* w) const
    {
        return std::string_view(sources).substr(w->source_begin, w->source_size);
    }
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

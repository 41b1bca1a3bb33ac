// The assembler's front end: the line grammar, the tokens of a source line,
// the per-file lists, the parse of the preprocessed text into one Uword per
// line, and the intermediate (.uci) file that the back end reads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/common/messages.h"
#include "assembler/frontend/file_pool.h"

class Token_parser;
struct Ast_node;
struct Mcasm_options;
class Uword;
class Register;
class Uword_token;

// A line's tokens, or a token's operands; their room comes from the file's
// pool.
using Token_list = std::vector<std::unique_ptr<Uword_token>, File_allocator<std::unique_ptr<Uword_token>>>;

// Tags that the line grammar gives its tokens.
enum : int {
    UTAG_TOKEN = 1,
    UTAG_LABEL = 2,
    UTAG_QUOTED = 3,
    UTAG_CONST_EXPR = 4,
    UTAG_SUB_TOKEN = 5,
};

// Text gathered for the intermediate file (a word at a time) or the
// listing (a piece at a time): its pieces are a few bytes each, appended
// without a call.
class Text_sink {
public:
    Text_sink() = default;
    Text_sink(const Text_sink&) = delete;
    Text_sink& operator=(const Text_sink&) = delete;
    ~Text_sink() { std::free(data_); }

    void clear() { size_ = 0; }
    const char* data() const { return data_; }
    size_t size() const { return size_; }
    void put(char c)
    {
        if (size_ == capacity_)
            grow(1);
        data_[size_++] = c;
    }
    void put(std::string_view text)
    {
        if (text.empty())
            return;
        if (capacity_ - size_ < text.size())
            grow(text.size());
        std::memcpy(data_ + size_, text.data(), text.size());
        size_ += text.size();
    }
    // Room for n more bytes at the end, which the caller fills.
    char* extend(size_t n)
    {
        if (capacity_ - size_ < n)
            grow(n);
        char* at = data_ + size_;
        size_ += n;
        return at;
    }
    // The text up to its first NUL, as a C string would be written.
    void put_c_text(const std::string& text)
    {
        if (capacity_ - size_ < text.size())
            grow(text.size());
        char* to = data_ + size_;
        for (const char c : text) {
            if (c == '\0')
                break;
            *to++ = c;
        }
        size_ = static_cast<size_t>(to - data_);
    }

private:
    // Room for more bytes (at least twice as many as held).
    void grow(size_t more);

    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// One word of a source line.
class Uword_token {
public:
    Uword_token() = default;
    Uword_token(const Uword_token&) = delete;
    Uword_token& operator=(const Uword_token&) = delete;

    // Tokens come from the file's pool: a file makes several for each line
    // and frees them all at its end.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size) noexcept;

    std::string leading;   // white space and comment lines before the word
    std::string name;      // lower-cased unless quoted
    std::string trailing;  // blanks, comment and line end after the word
    bool is_label = false;
    bool is_quoted = false;
    bool is_address = false;              // written with the "&" operator
    // Cache of resolve_name when it differs from the name (most names
    // resolve to themselves: then only resolved_is_name_ is set).
    std::optional<std::string> resolved;
    std::optional<std::string> name_before_substitution;
    bool has_brackets = false;
    Token_list subs;
    Source_pos pos;

    // The name after synonym and import resolution (cached).
    const std::string& resolve_name()
    {
        return resolved_is_name_ ? name : resolved ? *resolved : resolve_name_first();
    }
    // 1 with *value when the resolved name is a number (or the address
    // operator was applied: 0). Once read, the answer is taken here without
    // a call: the checks ask it of every operand many times.
    bool numeric_value(int32_t* value)
    {
        if (is_address) {
            *value = 0;
            return true;
        }
        if (is_quoted)
            return false;
        // A kept answer belongs to a resolved name that is not empty.
        if ((resolved_is_name_ || resolved) && number_state_ != NUMBER_UNREAD) {
            if (number_state_ == NUMBER_NONE)
                return false;
            *value = number_value_;
            return true;
        }
        return numeric_value_first(value);
    }
    // A number that does not fit in 32 bits fits no mask.
    bool does_not_fit(uint32_t mask);
    // A number above 0xFFFFFFFF or below -0x80000000 (numeric_value gives
    // only its low 32 bits).
    bool beyond_32_bits()
    {
        if (is_address || is_quoted)
            return false;
        // Read inline once kept, as numeric_value is: the width check asks it
        // of every token of every word.
        if ((resolved_is_name_ || resolved) && number_state_ != NUMBER_UNREAD)
            return number_state_ == NUMBER_READ && number_beyond_;
        return beyond_32_bits_first();
    }
    // Read once and kept as long as the resolved name is: the checks of an
    // instruction ask it of the same operand several times.
    bool is_register_name()
    {
        if (is_quoted)
            return false;
        if (register_state_ == REGISTER_UNREAD)
            register_state_ = register_name_first() ? REGISTER_YES : REGISTER_NO;
        return register_state_ == REGISTER_YES;
    }
    bool is_transfer_register();
    bool is_sram_transfer_register();
    bool is_sdram_transfer_register();
    bool is_absolute();
    bool is_alu_operator();
    // Replaces the name by text and suffix (at most 79 characters).
    void set_name(const std::string& text, const char* suffix = nullptr);
    void prepend_leading(const std::string& text) { leading.insert(0, text); }
    void append_trailing(const std::string& text) { trailing += text; }
    void swap_names(Uword_token& other);

    // Sub-token n, counted from 1; null when absent.
    Uword_token* sub(int n) const
    {
        return n >= 1 && static_cast<size_t>(n) <= subs.size() ? subs[static_cast<size_t>(n) - 1].get()
                                                               : nullptr;
    }

    // The register that Register::get_Reg found for the token while the
    // registers of that generation live (null when none is kept); cleared
    // with the resolved name.
    Register* kept_register(uint32_t generation) const
    {
        return register_generation_ == generation ? register_ : nullptr;
    }
    void keep_register(Register* reg, uint32_t generation)
    {
        register_ = reg;
        register_generation_ = generation;
    }

    // Appends the word's text to out: flat (directives) drops the brackets
    // and commas of the sub-tokens; comma adds "," after it.
    void write(std::string& out, bool flat, bool comma);
    void write(Text_sink& out, bool flat, bool comma);

private:
    // numeric_value before its answer is kept.
    bool numeric_value_first(int32_t* value);
    // beyond_32_bits before its answer is kept.
    bool beyond_32_bits_first();
    // resolve_name before the name is cached.
    const std::string& resolve_name_first();
    // The name resolves to itself: kept without a copy.
    const std::string& resolve_to_name()
    {
        resolved.reset();
        resolved_is_name_ = true;
        return name;
    }
    // The name that the register-name tests look at.
    const std::string& tested_name();
    // Whether the resolved name (not empty) is a number, with its value;
    // read once and kept as long as the resolved name is.
    bool resolved_number(int32_t* value, bool* beyond);
    // is_register_name before its answer is kept.
    bool register_name_first();

    bool resolved_is_name_ = false;
    enum : uint8_t { NUMBER_UNREAD, NUMBER_NONE, NUMBER_READ };
    uint8_t number_state_ = NUMBER_UNREAD;
    bool number_beyond_ = false;
    int32_t number_value_ = 0;
    enum : uint8_t { REGISTER_UNREAD, REGISTER_NO, REGISTER_YES };
    uint8_t register_state_ = REGISTER_UNREAD;
    // Generations count from 1: 0 is none.
    uint32_t register_generation_ = 0;
    Register* register_ = nullptr;
};

// Doubly linked list of the file's objects, in source order.
struct Uword_list {
    Uword* head = nullptr;
    Uword* tail = nullptr;
    int count = 0;

    void append(Uword* u);
    void insert_after(Uword* where, Uword* u);
    void unlink(Uword* u);
    void free_all();
};

extern Uword_list uword_list;
extern Token_list pending_labels;

// The line grammar (null until init_uword_grammar).
extern Token_parser* uword_grammar;

// Counters of the file.
extern int uword_instruction_count;
constexpr int UWORD_KIND_COUNT = 29;
extern int uword_kind_count[UWORD_KIND_COUNT];
extern int directive_kind_count[UWORD_KIND_COUNT];
extern int segments_in_use;
extern int highest_segment_allowed;
extern int current_segment;

// Interned file name: one stored copy per name, so positions compare by
// pointer.
const char* intern_file_name(const std::string& name);

// Builds the line grammar and empty lists; a second call replaces them.
void init_uword_grammar();

// Resets every per-file list and counter and creates the root scope.
void begin_file(const Mcasm_options* options);

// Parses the preprocessed text line by line into uword_list, each object
// bound as it is made. 0 at the first line that fails (reported); on
// success *trailing_text (when given) receives what followed the last line.
// The text may hold NUL bytes: length (when given) says where it ends, and
// text that remains after a NUL is unexpected syntax.
int parse_source_text(const char* text, std::string* trailing_text = nullptr, size_t length = SIZE_MAX);

// The full name of the intermediate file of the current file ("" before
// it was opened).
const std::string& intermediate_file_name();
// Opens the intermediate file of source_file (its extension replaced by
// ".uci") and makes it the file that mcasm_print writes to; null, after an
// error, when it cannot be made or would be written over one of the run's
// inputs. It is written aside and put in place when closed.
FILE* open_intermediate_file(const char* source_file);
// Closes it and puts it in place, if open; false when writing it failed
// (the file that was there stays).
bool close_intermediate_file();
// Drops it, if open: a run that stopped half-way leaves the file that was
// there.
void discard_intermediate_file();

// Where each object's text lies in the intermediate file (from start up to
// end), noted by its writer, so that the back end can name the source line
// of a word or directive it refuses.
void note_listing_position(long start, long end, const Source_pos& pos);
// The position of the object whose text holds that offset of the
// intermediate file; no position (line 0) when none does.
Source_pos listing_source_position(long offset);

// Stages that keep pointers into the file's objects give their release
// here (once is enough); free_file_objects runs each before it frees them.
void on_file_release(void (*release)());

// One token per matched child of a generic_line node (labels first); the
// running position advances over the node's text.
struct Running_pos {
    const char* at = nullptr;  // text up to here is counted
    int line = 1;
    const char* file = "";
};
Token_list build_token_list(Ast_node* node, Uword_token** opcode, Running_pos& pos);

// One line at text read into its tokens (labels first) and the opcode
// among them; the running position advances over the words and *end
// receives where the line ends. The lexer reads plain instruction lines
// only (false for every other line: the grammar must read it); the grammar
// reads any line of the language (false when none begins at text; *error,
// when given, receives a fault of the grammar itself).
bool lexed_line_tokens(const char* text, Token_list* tokens, Uword_token** opcode, Running_pos& pos,
                       const char** end);
bool grammar_line_tokens(const char* text, Token_list* tokens, Uword_token** opcode, Running_pos& pos,
                         const char** end, std::string* error = nullptr);

// Creates the instruction object of an opcode's kind (as the front end
// classifies opcodes) and counts it in the statistics; the caller appends
// and binds it.
Uword* new_instruction(Token_list tokens, int kind);

// Creates the object the opcode names, appends it and binds it; 0 stops the
// front end.
int dispatch_uword(Token_list tokens, Uword_token* opcode, const Source_pos& pos);

// Frees every object of the current file.
void free_file_objects();

// Navigation over instructions (directives skipped).
Uword* first_instruction();
Uword* last_instruction();
Uword* next_instruction(const Uword* u);
Uword* previous_instruction(const Uword* u);
Uword* instruction_at_offset(const Uword* u, int offset);

int highest_set_bit(uint32_t value);
int lowest_set_bit(uint32_t value);

// The running source position; .line moves it.
extern Running_pos running_pos;

// The static instruction statistics, through mcasm_print.
void print_uword_statistics();
// Exposed latency cycles; *total receives the summed branch latency.
int count_latency_bubbles(int* total);

// Copies the definition text into f with the register value tables after
// each of the eight marker lines; false when a marker is missing.
bool write_definition_with_tables(FILE* f, const std::string& definition);

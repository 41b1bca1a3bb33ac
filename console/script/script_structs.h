// Struct types of the script language and their layout in simulated
// memory: scripts lay queues, rings and lists into SRAM (32-bit words) or
// SDRAM (64-bit words, two 32-bit halves each) before the microcode runs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "kernel/state/state.h"

struct Ast_node;
class Struct_def;

// Layouts: memories of 32-bit words pack members one after the other; in
// wider memories an aligned member starts at an even 32-bit offset.
enum Struct_layout : int { LAYOUT_64 = 0, LAYOUT_32 = 1 };

Struct_layout layout_of(const State* memory);

class Struct_member {
public:
    enum Base : int { BASE_STRUCT = 0, BASE_INT = 1, BASE_WORD = 2 };
    enum Flag : int { F_POINTER = 1, F_ALIGN = 2, F_CONST = 4 };
    enum Init : int { INIT_VALUE = 0, INIT_ARRAY = 1, INIT_LIST = 2 };

    Struct_member* link = nullptr;
    Struct_def* owner = nullptr;
    std::string name;
    int32_t size[2] = {0, 0};  // per layout, all elements, 32-bit words
    int32_t offset = 0;        // of the layout most recently computed
    int32_t offsets[2] = {0, 0};
    int base = BASE_INT;
    Struct_def* struct_type = nullptr;
    std::string struct_type_name;
    int flags = 0;
    int32_t length = 1;
    int init_kind = INIT_VALUE;
    int32_t init_value = 0;
    int32_t alloc_count = 0;
    std::string forward_name;
    bool has_forward = false;
    std::string backward_name;
    bool has_backward = false;

    bool is_pointer() const { return flags & F_POINTER; }
    // One element's size in a layout; 0 after a report.
    int element_size(Struct_layout l, int* ok);
    // The member's struct type, found again by name after a restore.
    Struct_def* type();

    int address(State* memory, int32_t struct_address, int element, int32_t* out_address, int* out_half);
    int init(Struct_layout l, State* memory, int32_t struct_address);
    int set_init_value(Struct_layout l, State* memory);
    void print_value(State* memory, int32_t struct_address, const std::string& prefix, int element);
};

class Struct_def : public State_object {
public:
    explicit Struct_def(const char* name);
    ~Struct_def() override;
    Struct_def(const Struct_def&) = delete;
    Struct_def& operator=(const Struct_def&) = delete;

    int add_member(const char* type_text, const char* name, int pointer, int align, int is_const, int length,
                   Ast_node* init);
    Struct_member* find_member(const char* name) const;
    int compute_size(Struct_layout l, int32_t* out);
    int size_in_memory_words(const State* memory, int32_t* out);
    int32_t allocate(State* memory, int32_t count);
    int init_members(Struct_layout l, State* memory, int32_t address);
    int find_link_members(const char* forward, Struct_member** fwd, const char* backward,
                          Struct_member** bwd);
    void print() const;
    void print_member(const Struct_member* m) const;
    void print_value(State* memory, int32_t address, const std::string& prefix);

    int save_state(FILE* f) const;
    // A new type named as the state, read from the record; null after a
    // report.
    static Struct_def* rest_state(FILE* f, State* state);

    const char* name() const { return name_.c_str(); }

    int32_t size[2] = {0, 0};
    int member_count = 0;
    Struct_member* members = nullptr;
    bool in_progress = false;
    Struct_def* scope_link = nullptr;
    std::string name_;
    bool defined = false;
    State* state = nullptr;  // the STRUCT state of a global type
};

// The type of a name in scope or globally; with create an undefined type
// is made when none exists.
Struct_def* find_struct(const char* name, int create);
Struct_def* reference_struct(const char* name);
// Defines a struct from a decl_struct node with a body; null on failure.
Struct_def* define_struct(Ast_node* decl_struct);

int32_t alloc_array(Struct_layout l, State* memory, int32_t count, Struct_def* type, int base);
int32_t alloc_list(Struct_layout l, State* memory, int32_t count, const char* forward, const char* backward,
                   Struct_def* type);

// Word access of a memory state for struct members: the 32-bit half (or
// whole 32-bit word) at an address. 0 when the word is not valid.
int struct_mem_read(State* memory, int32_t address, int half, uint32_t* out);
int struct_mem_write(State* memory, int32_t address, int half, uint32_t v);

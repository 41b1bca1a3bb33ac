// What the console a script runs in decides about the language. The
// language (its parser, statements, operators, functions, macros, command
// files and built-ins) is one; the simulator's console and the board's
// console inside the development environment run it over different
// objects. The simulator's console leaves every entry as it is; another
// console fills the table once, before its first line.
#pragma once

#include <cstdint>

#include "kernel/node_list.h"
#include "kernel/state/state.h"

// A state whose value lives outside the process (a register or a memory of
// a board): the language reads and writes it through this object. A scalar
// is registered as a UCODE_REGISTER state, which owns the object; an array
// as a LONGWORD_ARRAY state, which does not.
class External_value : public State_object {
public:
    // The state's kind code in its console (state_type gives it plus 1).
    virtual int kind_code() const = 0;
    // Entries of an array; 0 for a scalar.
    virtual int element_count() const = 0;
    // Index -1 is the scalar. 1 on success, 0 after a report.
    virtual int read_words(int index, uint32_t* words) = 0;
    virtual int write_words(int index, const uint32_t* words) = 0;

    // State_object
    int size() const override { return element_count(); }
    int read_value(uint32_t* words, bool* valid) override
    {
        *valid = true;
        return read_words(-1, words);
    }
    int write_value(int32_t value) override
    {
        uint32_t words[2] = {static_cast<uint32_t>(value), 0};
        return write_words(-1, words);
    }
    // The entry as last read, or null when it could not be read.
    uint32_t* element_words(int index) override
    {
        if (index < 0 || index >= element_count())
            return nullptr;
        read_[0] = read_[1] = 0;
        return read_words(index, read_) ? read_ : nullptr;
    }
    int write_element(int index, const uint32_t* words) override { return write_words(index, words); }

private:
    uint32_t read_[2] = {0, 0};
};

// The external object behind a state, or null.
inline External_value* external_value(const State* s)
{
    return s ? dynamic_cast<External_value*>(s->object()) : nullptr;
}

// The random numbers of rand, srand and seed.
class Script_random {
public:
    virtual ~Script_random() = default;
    virtual void srand(uint32_t seed) = 0;
    virtual uint32_t seed() const = 0;
    // rand with count bounds given (0 to 2), a and b read as 0 when absent.
    virtual int32_t draw(int count, int32_t a, int32_t b) = 0;
};

struct Script_dialect {
    // Struct types: struct declarations are refused when executed
    // ("Unsupported typedef declaration.") when off.
    bool structs = true;
    // An element of an arrayed state can be assigned (as a memory cell).
    // When off only variables and scalar states are assignable and an
    // element reports the operator as not supported for its array.
    bool assign_elements = true;
    // "+" and "-" keep an operand's pointer and scale it; when off they
    // work on ints only.
    bool pointer_arithmetic = true;
    // The built-in functions that exist, in the order tried; null for the
    // simulator's whole table.
    const char* const* builtins = nullptr;
    // The kind code state_type reports (the result is the code plus 1);
    // null: the state's simulator type.
    int (*state_kind)(const State* s) = nullptr;
    // Results of gui() and uninitialized(); null: the simulator's.
    int (*gui)() = nullptr;
    int (*uninitialized)() = nullptr;
    // The generator of rand, srand and seed; null: the simulator's.
    Script_random* random = nullptr;
    // The list the path command shows and sets; null: the simulator's
    // search path. Its elements are malloc'ed texts.
    Node_list<char>* path_list = nullptr;
    // The prompt a command log's echo line carries; null: the simulator's.
    const char* (*prompt)() = nullptr;
    // Unresolved names assigned to: "Variable, %s, is not assignable." in
    // place of the simulator's "not a recognized state variable".
    bool plain_unassignable_message = false;
};

Script_dialect& script_dialect();

// The front end's quick reading of an instruction line: labels, then the
// opcode and its further words ("alu[a, b, +, c], defer[1]"), each with its
// comments, in one pass over the text without building a tree. It reads
// only lines of that plain shape, and declines every other one (directives,
// constant expressions, the address operator, quoted text, anything the
// shape does not cover), which the line grammar then reads; where it reads
// a line, it finds the same words, texts and line end as the grammar.
#pragma once

#include <vector>

// One word of a lexed line; spans point into the text.
struct Lexed_word {
    const char* leading_begin = nullptr;  // comments and blanks before the name
    const char* leading_end = nullptr;
    const char* name_begin = nullptr;
    const char* name_end = nullptr;
    const char* trailing_begin = nullptr;  // comments and blanks after the word
    const char* trailing_end = nullptr;
    bool is_label = false;
    bool is_sub = false;    // an operand inside brackets
    int first_operand = 0;  // index into Lexed_line::operands
    int operand_count = 0;
    bool has_operand_list = false;  // "[...]" followed the name
};

struct Lexed_line {
    std::vector<Lexed_word> words;
    std::vector<int> top;       // the labels and opcode words, in line order
    std::vector<int> operands;  // each word's operands, side by side
    std::vector<int> pending;   // operands of the lists being read
    const char* end = nullptr;  // where the line ends (after its line end)

    void clear()
    {
        words.clear();
        top.clear();
        operands.clear();
        pending.clear();
        end = nullptr;
    }
};

// Reads the line at text into line (its buffers are reused): true when the
// line has the plain shape; false when the grammar must read it.
bool lex_instruction_line(const char* text, Lexed_line& line);

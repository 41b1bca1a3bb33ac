// One ARM (with the FPA coprocessor instructions) or Thumb instruction as
// one line of assembler text: the mnemonic padded to column 9, then the
// operands separated by commas without blanks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Symbolic operands. Kinds of the callback:
//   0 ARM B and BL                       value: byte offset, target: address
//   1 ARM load with PC base; Thumb branches, BL, PC-relative load and ADR
//   2 ARM store with PC base              value: offset, target: address
//   3, 4 load, store with an immediate pre-indexed offset and another base
//        (Thumb: SP-relative)             value: offset, target: base register
//   5, 6 ARM ADD, SUB of an immediate to PC: value the immediate, target
//        the instruction address + 8
//   7 SWI                                value: the comment field
// The callback appends to out at pos and returns the new length; returning
// pos unchanged means it wrote nothing and the number is written instead.
enum {
    DISASM_BRANCH = 0,
    DISASM_PC_LOAD = 1,
    DISASM_PC_STORE = 2,
    DISASM_BASE_LOAD = 3,
    DISASM_BASE_STORE = 4,
    DISASM_PC_ADD = 5,
    DISASM_PC_SUB = 6,
    DISASM_SWI = 7,
};
using Disasm_symbol_fn = size_t (*)(int kind, long value, unsigned long target, int size, void* user,
                                    std::string& out, size_t pos);

// Appends the text of one ARM instruction at address to out; returns 4.
// Branch targets are reduced to 26 bits.
int disassemble_arm(uint32_t insn, uint32_t address, std::string& out, void* user, Disasm_symbol_fn cb);
// As disassemble_arm; with addr32 nonzero branch targets keep all 32 bits.
int disassemble_arm_flagged(uint32_t insn, uint32_t address, std::string& out, void* user,
                            Disasm_symbol_fn cb, int addr32);
// Appends the text of one Thumb instruction; next is the following
// halfword (the second half of a BL pair). Returns 2, or 4 for BL.
int disassemble_thumb(uint32_t insn, uint32_t next, uint32_t address, std::string& out, void* user,
                      Disasm_symbol_fn cb);

// Process-wide names: 16 register names and 8 floating-point register
// names, or null for "r<n>" (r15 as "pc") and "f<n>". The tables must
// outlive their use.
void disassembler_set_names(const char* const* regs, const char* const* fpregs);
// Written before every hexadecimal number; "0x" by default. Null restores it.
void disassembler_set_hex_prefix(const char* prefix);

// The monitor's callback: writes nothing.
size_t monitor_symbol_callback(int kind, long value, unsigned long target, int size, void* user,
                               std::string& out, size_t pos);

// The ready-bus sequencer's instruction set: one byte per instruction,
// offered by category, each category's mnemonics in the order the
// programming dialog lists them; and the three program words that hold the
// twelve instructions (instruction 0 in the low byte of the first word).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct SeqInstruction {
    std::string mnemonic;
    int code;
};

// The categories in the dialog's radio order.
enum SeqCategory : int {
    kSeqNop,
    kSeqRxrdy,
    kSeqTxrdy,
    kSeqGet1,
    kSeqGet2,
    kSeqSend,
    kSeqAutopush,
    kSeqFlwctl
};
constexpr int kSeqCategories = 8;
constexpr int kSeqProgramLength = 12;

const char* SeqCategoryName(int category);
// The category's instructions in list order; empty for another number.
const std::vector<SeqInstruction>& SeqInstructions(int category);

// The mnemonic of a code: the tables are searched Nop, Rxrdy, Txrdy,
// Autopush, Flwctl, Get1, Get2, Send, and the first match names it (a Get2
// code reads as the Get1 mnemonic of the same code). False for a code no
// table holds; the text is then the code in hexadecimal.
bool DecodeSeqInstruction(int code, std::string& mnemonic);
std::string SeqMnemonic(int code);
// The code of a mnemonic of any category; false when there is none.
bool EncodeSeqInstruction(const std::string& mnemonic, int& code);

// Word k holds entries 4k to 4k+3, the first in its low byte; each entry
// counts as one byte. Fewer than twelve entries fill nothing: false.
bool PackSeqProgram(const std::vector<int>& codes, std::array<uint32_t, 3>& words);
std::vector<int> UnpackSeqProgram(const std::array<uint32_t, 3>& words);

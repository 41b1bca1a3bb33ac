// The ready-bus sequencer's instruction set and the packing of a program
// into its three words.
#include "gui/board/config/sequencer.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// A row is checked both ways: mnemonic must encode to code, and code must read back as decoded.
// The two texts differ just in the Get2 rows, whose codes read back as Get1.
struct CodeCase {
    const char* mnemonic;
    int code;
    const char* decoded;  // what the code reads as
};

TEST(Sequencer, EncodeAndDecodeAsTheTablesSay)
{
    // Instructions with a length or count hold it less one in the top three bits: NOP8 is 7 << 5 |
    // 0x1F = 0xFF, and Get1_3lw is 2 << 5 | 0x1E = 0x5E.
    const CodeCase cases[] = {
        {"NOP1", 0x1F, "NOP1"},
        {"NOP8", 0xFF, "NOP8"},
        {"Rxrdy MAC 0", 0xFB, "Rxrdy MAC 0"},
        {"Rxrdy MAC 0 to 6", 0x3B, "Rxrdy MAC 0 to 6"},
        {"Rxrdy MAC 4 to 6", 0x2B, "Rxrdy MAC 4 to 6"},
        {"Rxrdy MAC 6", 0x29, "Rxrdy MAC 6"},
        {"Txrdy MAC 0", 0xF7, "Txrdy MAC 0"},
        {"Txrdy MAC 3 to 6", 0x34, "Txrdy MAC 3 to 6"},
        {"Txrdy MAC 6", 0x25, "Txrdy MAC 6"},
        {"RxAutopush", 0x0C, "RxAutopush"},
        {"TxAutopush", 0x9C, "TxAutopush"},
        {"Flwctl", 0x00, "Flwctl"},
        {"Get1_1lw", 0x1E, "Get1_1lw"},
        {"Get1_3lw", 0x5E, "Get1_3lw"},
        // A Get2 instruction has the code of the Get1 of the same length.
        {"Get2_3lw", 0x5E, "Get1_3lw"},
        {"Get2_8lw", 0xFE, "Get1_8lw"},
        {"Send_1lw", 0x0D, "Send_1lw"},
        {"Send_8lw", 0xED, "Send_8lw"},
    };
    for (const CodeCase& c : cases) {
        int code = -1;
        ASSERT_TRUE(EncodeSeqInstruction(c.mnemonic, code)) << c.mnemonic;
        EXPECT_EQ(code, c.code) << c.mnemonic;
        std::string text;
        EXPECT_TRUE(DecodeSeqInstruction(c.code, text)) << c.mnemonic;
        EXPECT_EQ(text, c.decoded) << c.mnemonic;
    }
    int code = 0;
    EXPECT_FALSE(EncodeSeqInstruction("NOP9", code));
    // A byte no table holds keeps its code and shows it.
    std::string text;
    EXPECT_FALSE(DecodeSeqInstruction(0x01, text));
    EXPECT_EQ(text, "0x01");
}

TEST(Sequencer, CategoriesListTheirInstructionsInOrder)
{
    // 28 is the number of ranges within MAC 0 to 6: seven start at 0, six at 1, and so on down to
    // one at 6.
    const size_t sizes[kSeqCategories] = {8, 28, 28, 8, 8, 8, 2, 1};
    std::set<int> codes;
    for (int c = 0; c < kSeqCategories; ++c) {
        EXPECT_EQ(SeqInstructions(c).size(), sizes[c]) << SeqCategoryName(c);
        // Get2 repeats codes of Get1, so its inserts would fail as duplicates; the other
        // categories must not share a code.
        if (c == kSeqGet2)
            continue;
        for (const SeqInstruction& i : SeqInstructions(c))
            EXPECT_TRUE(codes.insert(i.code).second) << i.mnemonic;
    }
    const auto& rx = SeqInstructions(kSeqRxrdy);
    EXPECT_EQ(rx[0].mnemonic, "Rxrdy MAC 0");
    EXPECT_EQ(rx[1].mnemonic, "Rxrdy MAC 0 to 1");
    EXPECT_EQ(rx[6].mnemonic, "Rxrdy MAC 0 to 6");
    // The seven ranges from MAC 0 fill indexes 0 to 6, so the first one from MAC 1 is at 7.
    EXPECT_EQ(rx[7].mnemonic, "Rxrdy MAC 1");
    EXPECT_EQ(rx[27].mnemonic, "Rxrdy MAC 6");
    EXPECT_EQ(std::string(SeqCategoryName(kSeqFlwctl)), "Flwctl");
    EXPECT_TRUE(SeqInstructions(kSeqCategories).empty());
}

TEST(Sequencer, ProgramWordsHoldInstructionZeroInTheLowByte)
{
    std::vector<int> program(12, 0x1F);
    std::array<uint32_t, 3> words{};
    ASSERT_TRUE(PackSeqProgram(program, words));
    EXPECT_EQ(words, (std::array<uint32_t, 3>{0x1F1F1F1F, 0x1F1F1F1F, 0x1F1F1F1F}));
    program[0] = 0xFB;   // Rxrdy MAC 0
    program[5] = 0x5E;   // Get1_3lw
    program[11] = 0x9C;  // TxAutopush
    ASSERT_TRUE(PackSeqProgram(program, words));
    // Instruction n sits in word n / 4 at bit 8 * (n % 4): number 5 lands in bits 8 to 15 of word
    // 1, number 11 in the top byte of word 2.
    EXPECT_EQ(words, (std::array<uint32_t, 3>{0x1F1F1FFB, 0x1F1F5E1F, 0x9C1F1F1F}));
    EXPECT_EQ(UnpackSeqProgram(words), program);
    // Anything but twelve instructions packs nothing.
    program.pop_back();
    EXPECT_FALSE(PackSeqProgram(program, words));
    // The refused call leaves the words as the last good call filled them.
    EXPECT_EQ(words[2], 0x9C1F1F1Fu);
}

}  // namespace

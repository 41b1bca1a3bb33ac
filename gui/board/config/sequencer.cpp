/*
 * Translates ready-bus instructions between mnemonics, byte codes and packed program words. The
 * tables are generated on first use, and lookups in both directions reach them through
 * SeqInstructions. Mnemonics are unique but Get1 and Get2 share their codes, so encoding a Get2
 * mnemonic and decoding the result gives the Get1 name.
 */
#include "gui/board/config/sequencer.h"

#include "gui/shell/core/strings.h"

namespace {

// A ready-status read of MACs s to e: the low five bits name the first MAC,
// the top three bits 7 - e the last.
std::vector<SeqInstruction> ReadyTable(const char* kind, const int (&first)[7])
{
    std::vector<SeqInstruction> table;
    for (int s = 0; s <= 6; ++s)
        for (int e = s; e <= 6; ++e) {
            std::string text = Format("%s MAC %d", kind, s);
            if (e > s)
                text += Format(" to %d", e);
            // "Rxrdy MAC 0 to 2" is 0x1B with 7 - 2 = 5 in the top bits: 0x1B | 0xA0 = 0xBB.
            table.push_back({text, first[s] | ((7 - e) << 5)});
        }
    return table;
}

// n = 1..8 with the code base + 32 x (n - 1).
std::vector<SeqInstruction> CountTable(const char* format, int base)
{
    std::vector<SeqInstruction> table;
    // Get1_3lw is 0x1E + 64 = 0x5E. The largest step, 224, still fits in a byte with these bases.
    for (int n = 1; n <= 8; ++n)
        table.push_back({Format(format, n), base + 32 * (n - 1)});
    return table;
}

const std::array<std::vector<SeqInstruction>, kSeqCategories>& Tables()
{
    static const int rx_first[7] = {0x1B, 0x1A, 0x19, 0x18, 0x0B, 0x0A, 0x09};
    static const int tx_first[7] = {0x17, 0x16, 0x15, 0x14, 0x07, 0x06, 0x05};
    // The order must match SeqCategory, since the category number is the index into this array.
    static const std::array<std::vector<SeqInstruction>, kSeqCategories> tables = {
        CountTable("NOP%d", 0x1F),
        ReadyTable("Rxrdy", rx_first),
        ReadyTable("Txrdy", tx_first),
        CountTable("Get1_%dlw", 0x1E),
        CountTable("Get2_%dlw", 0x1E),
        CountTable("Send_%dlw", 0x0D),
        std::vector<SeqInstruction>{{"RxAutopush", 0x0C}, {"TxAutopush", 0x9C}},
        std::vector<SeqInstruction>{{"Flwctl", 0x00}},
    };
    return tables;
}

}  // namespace

const char* SeqCategoryName(int category)
{
    static const char* const names[kSeqCategories] = {"Nop",  "Rxrdy", "Txrdy",    "Get1",
                                                      "Get2", "Send",  "Autopush", "Flwctl"};
    return category >= 0 && category < kSeqCategories ? names[category] : "";
}

const std::vector<SeqInstruction>& SeqInstructions(int category)
{
    // A reference is returned, so the empty list has to outlive the call.
    static const std::vector<SeqInstruction> none;
    return category >= 0 && category < kSeqCategories ? Tables()[static_cast<size_t>(category)] : none;
}

bool DecodeSeqInstruction(int code, std::string& mnemonic)
{
    for (int category :
         {kSeqNop, kSeqRxrdy, kSeqTxrdy, kSeqAutopush, kSeqFlwctl, kSeqGet1, kSeqGet2, kSeqSend})
        for (const SeqInstruction& i : SeqInstructions(category))
            if (i.code == code) {
                mnemonic = i.mnemonic;
                return true;
            }
    mnemonic = Format("0x%.2x", code & 0xFF);
    return false;
}

std::string SeqMnemonic(int code)
{
    // The decoder fills the text in both cases, so its result can be ignored here.
    std::string text;
    DecodeSeqInstruction(code, text);
    return text;
}

bool EncodeSeqInstruction(const std::string& mnemonic, int& code)
{
    for (int category = 0; category < kSeqCategories; ++category)
        for (const SeqInstruction& i : SeqInstructions(category))
            if (i.mnemonic == mnemonic) {
                code = i.code;
                return true;
            }
    return false;
}

bool PackSeqProgram(const std::vector<int>& codes, std::array<uint32_t, 3>& words)
{
    // The count must be exactly twelve; otherwise words keeps its old content.
    if (codes.size() != kSeqProgramLength)
        return false;
    for (size_t k = 0; k < 3; ++k) {
        uint32_t word = 0;
        // The mask keeps a wide or negative code out of its neighbours' bytes. Codes 1, 2, 3, 4
        // pack to 0x04030201.
        for (size_t b = 0; b < 4; ++b)
            word |= (static_cast<uint32_t>(codes[4 * k + b]) & 0xFFu) << (8 * b);
        words[k] = word;
    }
    return true;
}

std::vector<int> UnpackSeqProgram(const std::array<uint32_t, 3>& words)
{
    // Twelve codes come back in program order, low byte first, the reverse of PackSeqProgram.
    std::vector<int> codes;
    for (uint32_t word : words)
        for (int b = 0; b < 4; ++b)
            codes.push_back(static_cast<int>((word >> (8 * b)) & 0xFFu));
    return codes;
}

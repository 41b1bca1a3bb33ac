// What a user types into the configuration dialogs' number fields, one
// text a line: each line read as a byte field of the boot-ROM and the
// slow-port dialogs, as the bounded decimal edits, and as an address. An
// accepted value never exceeds its field, a refusal names its message,
// and an address is its text's digits up to 32 bits. The input's bytes
// are also decoded as sequencer instructions and packed back.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "gui/board/config/field_rules.h"
#include "gui/board/config/sequencer.h"
#include "gui/shell/core/strings.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("board_fields");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    while (at <= input.size()) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos)
            end = input.size();
        const std::string line = input.substr(at, end - at);
        at = end + 1;
        for (bool boot_rom : {true, false}) {
            const FieldValue v = ParseField(line, 8, boot_rom);
            if (v.refusal && v.refusal != IDS_VALUE_TOO_LARGE && v.refusal != IDS_NEGATIVE_NOT_ALLOWED)
                fuzz::fail("field '%s' refused by %d", line.c_str(), v.refusal);
            if (!v.refusal && v.value > 255)
                fuzz::fail("field '%s' gave %u", line.c_str(), v.value);
            if (line.size() > 4 && !v.refusal)
                fuzz::fail("field '%s' is longer than any byte", line.c_str());
        }
        for (int max : {4095, 65535}) {
            int value = -1;
            if (ParseBoundedDecimal(line, max, value) && (value < 0 || value > max))
                fuzz::fail("bounded '%s' gave %d", line.c_str(), value);
        }
        const uint32_t address = ParseHexAddress(line);
        if (line.empty() && address != 0)
            fuzz::fail("an empty address gave %u", address);
    }
    std::vector<int> codes;
    for (size_t i = 0; i < size && codes.size() < 12; ++i) {
        int code = -1;
        std::string mnemonic;
        if (DecodeSeqInstruction(data[i], mnemonic) &&
            (!EncodeSeqInstruction(mnemonic, code) || code != data[i]))
            fuzz::fail("code 0x%02x reads as '%s', which encodes to 0x%02x", data[i], mnemonic.c_str(), code);
        codes.push_back(data[i]);
    }
    std::array<uint32_t, 3> words{};
    if (PackSeqProgram(codes, words) && UnpackSeqProgram(words) != codes)
        fuzz::fail("a program does not unpack");
    return 0;
}

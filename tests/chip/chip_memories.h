// The memories and control stores that the loader reaches, built directly
// under a chip's state names (no chip model needed): SRAM, SDRAM with its
// 64-bit elements, the scratchpad and the six control stores.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "kernel/state/memory.h"
#include "kernel/ucode/ucode.h"

class Chip_memories {
public:
    explicit Chip_memories(const std::string& chip = "")
    {
        std::string p = chip.empty() ? "" : chip + ".";
        sram = std::make_unique<Memory>(nullptr, (p + "sram").c_str(), 1 << 20, 32, 12, 0);
        sdram = std::make_unique<Memory>(nullptr, (p + "sdram").c_str(), 1 << 20, 64, 12, 0);
        scratch = std::make_unique<Memory>(nullptr, (p + "fbi.scratch_pad").c_str(), 4096, 32, 12, 0);
        for (int e = 0; e < 6; ++e)
            ustore[e] = std::make_unique<Ucode>((p + "f" + std::to_string(e) + ".ctl.ustore").c_str(), 2048,
                                                32, 1, nullptr);
    }

    // Element words of a memory (0 when never written).
    static uint32_t word(Memory& m, int index, int half = 0)
    {
        if (!m.valid_bit(index, 0, 0))
            return 0;
        return m.word_ptr(index)[half];
    }
    uint32_t ustore_word(int e, int address)
    {
        if (!ustore[e]->valid_bit(address, 0, 0))
            return 0xDEADDEAD;
        return ustore[e]->word_ptr(address)[0];
    }

    std::unique_ptr<Memory> sram, sdram, scratch;
    std::array<std::unique_ptr<Ucode>, 6> ustore;
};

// A microengine stand-in for the microstore tests: six register files and
// the register map of the real model for absolute and relative registers.
#pragma once

#include <memory>
#include <string>

#include "kernel/state/array.h"
#include "kernel/ucode/ucode_reg.h"

class Fake_engine : public Ucode_engine {
public:
    explicit Fake_engine(const std::string& prefix) : prefix_(prefix)
    {
        const char* names[8] = {"gpr_a",    "gpr_b",    nullptr,   nullptr,
                                "sdram_rd", "sdram_wr", "sram_rd", "sram_wr"};
        for (int t = 0; t < 8; ++t)
            if (names[t])
                files_[t] = std::make_unique<Array>((prefix + names[t]).c_str(), t < 2 ? 64 : 32, 32, ARRAY);
    }
    const char* state_prefix() const override { return prefix_.c_str(); }
    const char* chip_name() const override { return "chipA"; }
    int engine_number() const override { return 2; }
    Array* register_file(int t) const override { return t >= 0 && t < 8 ? files_[t].get() : nullptr; }
    // Relative registers: 16 per context above the absolute ones.
    int reg_map_addr(int operand, int, int context) const override
    {
        return context < 0 ? operand : (operand & 0xF) + 16 * context;
    }

private:
    std::string prefix_;
    std::unique_ptr<Array> files_[8];
};

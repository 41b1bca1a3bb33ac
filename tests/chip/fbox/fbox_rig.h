// Test rig for one microengine: a chip named "t1" whose microengine f0 is
// registered and reset on its own (no other unit exists, so every line of
// the units around it reads idle), a control store loaded with hand-encoded
// words, and the two halves called per cycle in the order of the chip's
// cycle driver. Console output is captured.
#pragma once

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "chip/base/sim_params.h"
#include "chip/chip.h"
#include "chip/chip_model.h"
#include "chip/fbox/fbox.h"
#include "kernel/names.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/delay.h"

namespace fbox_test {

inline std::string& captured()
{
    static std::string t;
    return t;
}

// ---- microword encoders (fields as the decode reads them) ----

// ALU: destination (8-bit absolute field), A and B (8-bit context fields).
inline uint32_t alu_word(uint32_t dest, uint32_t a, uint32_t b, uint32_t op, bool swap = false)
{
    return 0x80000000u | (dest << 21) | (swap ? 1u << 20 : 0) | (a << 12) | ((b & 0x1F) << 7) |
           ((b >> 5) << 4) | op;
}
// Immediate: a 16-bit value into a register (8-bit absolute field).
inline uint32_t immed_word(uint32_t dest, uint32_t value)
{
    return 0xC0000000u | (dest << 21) | ((value & 0x3FF) << 7) | ((value >> 10) & 0x3F);
}
// Branch: mask, decision stage, defer count, guess, target.
inline uint32_t branch_word(uint32_t mask, uint32_t stage, uint32_t defer, uint32_t guess, uint32_t target,
                            uint32_t ctx_mask = 0)
{
    return 0xE0000007u | (mask << 25) | (ctx_mask << 23) | (stage << 21) | ((target & 0x7FF) << 7) |
           (defer << 5) | (guess << 4);
}
// Extended branch (mask 15) on a condition type.
inline uint32_t ext_branch_word(uint32_t type, uint32_t stage, uint32_t defer, uint32_t guess,
                                uint32_t target)
{
    return (branch_word(15, stage, defer, guess, target) & ~(0xFu << 17)) | (type << 17);
}
// Context arbitration on wake-up events.
inline uint32_t ctx_arb_word(uint32_t events, uint32_t defer = 0)
{
    return 0xE0000004u | (((events >> 9) & 1) << 21) | (defer << 17) | ((events & 0x1FF) << 8);
}
// Computed jump: A-bank register plus an 11-bit immediate.
inline uint32_t jump_word(uint32_t reg8, uint32_t imm, uint32_t defer)
{
    return 0x40000000u | (reg8 << 21) | ((imm & 0x7FF) << 7) | (defer << 5);
}
constexpr uint32_t NOP = 0xE0000001u;

// Register-field helpers: relative register r of the word's context as an
// 8-bit absolute field (A bank, B bank), and the 8-bit context fields.
constexpr uint32_t rel_a(uint32_t r)
{
    return 0xC0 | r;
}
constexpr uint32_t rel_b(uint32_t r)
{
    return 0xD0 | r;
}
constexpr uint32_t ctx_field(uint32_t r)
{
    return 0x80 | r;
}

// Words of a fixture file: one hex word per line, "@hex" sets the address,
// "#" starts a comment. Returns (address, word) pairs.
inline std::vector<std::pair<int, uint32_t>> read_fixture(const std::string& file)
{
    std::vector<std::pair<int, uint32_t>> out;
    std::ifstream in(std::string(KIT_TEST_DATA) + "/fbox/" + file);
    std::string line;
    int addr = 0;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream ls(line);
        std::string tok;
        if (!(ls >> tok))
            continue;
        if (tok[0] == '@') {
            addr = static_cast<int>(std::stoul(tok.substr(1), nullptr, 16));
            continue;
        }
        out.emplace_back(addr++, static_cast<uint32_t>(std::stoul(tok, nullptr, 16)));
    }
    return out;
}

class Rig {
public:
    // stepping is the chip revision (3 or more: the 2048-word store).
    explicit Rig(uint32_t stepping = 1, const char* chip_name = "t1") : chip(chip_name)
    {
        captured().clear();
        sched_.callbacks.output_message = [](const char* t) { captured() += t; };
        sched_.error_handle_mode = 0;
        sched_.set_default_clocks();
        sim_params.major_stepping = stepping;
        create_chip_fbox(chip, f, "f0", 0);
    }
    ~Rig() { sched_.callbacks.output_message = nullptr; }

    // A delay line of a unit around the microengine (name below the chip
    // prefix), driven each cycle with its idle value unless the test drives
    // it. Create lines before start().
    Delay* line(const char* name, int width, uint32_t idle)
    {
        std::string full = std::string(chip.prefix()) + name;
        lines_.emplace_back(new Delay(full.c_str(), width, 1, Delay::CLK_FBOX, 0));
        // As the unit's reset does: every stage starts idle.
        for (uint32_t& stage : lines_.back()->stages)
            stage = idle;
        idles_.push_back(idle);
        return lines_.back().get();
    }

    // The chip's reset: the microengine's reset values and its links.
    void start() { reset_fbox_unit(f); }

    void load(int addr, uint32_t word) { f.ctl.ustore->Array::write_lw(addr, word); }
    void load(const std::vector<uint32_t>& words, int addr = 0)
    {
        for (uint32_t w : words)
            load(addr++, w);
    }
    void load_fixture(const std::string& file)
    {
        for (auto& [a, w] : read_fixture(file))
            load(a, w);
    }

    // One core cycle, in two parts so a test can drive lines between them.
    void begin_cycle()
    {
        ++cycle_;
        sched_.set_time(static_cast<uint64_t>(cycle_) * sched_.core_clk_period);
        propagate_delay_list(Delay::delay_list_fbox_clk);
        for (std::size_t i = 0; i < lines_.size(); ++i)
            lines_[i]->drive(idles_[i], 0);
        fbox_state_update(f);
        f.reset_input->drive(reset_level, 0);
    }
    void end_cycle()
    {
        if (f.art.enable)
            fbox_cycle(f);
    }
    void cycle(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            begin_cycle();
            end_cycle();
        }
    }

    uint32_t gpr_a(uint32_t i) { return *f.dp.gpr_a->Array::word_ptr(static_cast<int>(i)); }
    uint32_t gpr_b(uint32_t i) { return *f.dp.gpr_b->Array::word_ptr(static_cast<int>(i)); }
    void set_gpr_a(uint32_t i, uint32_t v) { f.dp.gpr_a->Array::write_lw(static_cast<int>(i), v); }
    void set_gpr_b(uint32_t i, uint32_t v) { f.dp.gpr_b->Array::write_lw(static_cast<int>(i), v); }

    std::string take()
    {
        std::string t = captured();
        captured().clear();
        return t;
    }
    bool saw(const std::string& s) const { return captured().find(s) != std::string::npos; }
    int cycle_count() const { return cycle_; }
    Schedule& sched() { return sched_; }

    Schedule sched_;
    Chip chip;
    Fbox& f = chip.fboxes[0];
    uint32_t reset_level = 0;

private:
    std::vector<std::unique_ptr<Delay>> lines_;
    std::vector<uint32_t> idles_;
    int cycle_ = 0;
};

}  // namespace fbox_test

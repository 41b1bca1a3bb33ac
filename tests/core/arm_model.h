// The core model run from reset on an image built by arm_diff::build, in
// the test rig's memory, up to the fetch of the epilogue.
#pragma once

#include <functional>
#include <utility>
#include <vector>
#include <string>

#include "core/core_boxes.h"
#include "tests/core/arm_diff.h"
#include "tests/core/core_rig.h"

namespace arm_diff {

// The rig's memory as the core's data port sees it.
inline uint32_t rig_read(void* context, uint32_t address, int size)
{
    auto& mem = static_cast<core_test::Core_rig*>(context)->memory;
    const auto it = mem.find(address & ~3u);
    const uint32_t w = it == mem.end() ? 0 : it->second;
    const uint32_t shift = (address & 3) * 8;
    if (size == 1)
        return (w >> shift) & 0xFF;
    if (size == 2)
        return (w >> shift) & 0xFFFF;
    return w;
}

inline void rig_write(void* context, uint32_t address, int size, uint32_t value)
{
    auto& mem = static_cast<core_test::Core_rig*>(context)->memory;
    uint32_t& w = mem[address & ~3u];
    const uint32_t shift = (address & 3) * 8;
    const uint32_t mask = size == 1 ? 0xFFu : size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    w = (w & ~(mask << shift)) | ((value & mask) << shift);
}

// A branch instruction at from to to.
inline uint32_t branch_word(uint32_t from, uint32_t to)
{
    return 0xEA000000u | (((to - from - 8) >> 2) & 0xFFFFFF);
}

// Runs the image on the core model from reset until the epilogue is
// fetched; false when it is not reached. vectors: branches placed in low
// memory (exception vectors); inspect sees the rig at the stop; each_cycle
// may drive its inputs after every cycle.
inline bool run_model(const Built& b, Result* r, std::string* error,
                      const std::vector<std::pair<uint32_t, uint32_t>>& vectors = {},
                      const std::function<void(const core_test::Core_rig&)>& inspect = {},
                      const std::function<void(core_test::Core_rig&)>& each_cycle = {})
{
    core_test::Core_rig rig;
    rig.slave_on = true;
    rig.m.issue_off = false;
    rig.m.data_port = Core_data_port{&rig, rig_read, rig_write};
    // Reset fetches from 0: a branch to the program.
    rig.memory[0] = branch_word(0, load_address);
    for (const auto& [from, to] : vectors)
        rig.memory[from] = branch_word(from, to);
    for (size_t i = 0; i < b.image.size(); ++i)
        rig.memory[load_address + 4 * static_cast<uint32_t>(i)] = b.image[i];
    rig.run_out_of_reset();
    const Core_signals& c = rig.c;
    bool reached = false;
    for (int i = 0; i < 200000 && !reached; ++i) {
        rig.cycle();
        if (each_cycle)
            each_cycle(rig);
        // Everything before the epilogue has issued once it stands in decode.
        reached = c.i_id_v && c.i_pc.q == b.epilogue + 4;
    }
    if (!reached) {
        *error = "the model did not reach the epilogue";
        return false;
    }
    const uint32_t mode = c.e_cpsr_mode & 15;
    for (unsigned n = 0; n < 15; ++n)
        r->r[n] = c.r[ibox_rf_index(n, mode)];
    r->flags = c.e_cc_n << 31 | c.e_cc_z << 30 | c.e_cc_c << 29 | c.e_cc_v << 28;
    r->data.clear();
    for (int i = 0; i < data_words; ++i) {
        const auto it = rig.memory.find(b.data + 4 * static_cast<uint32_t>(i));
        r->data.push_back(it == rig.memory.end() ? 0 : it->second);
    }
    if (inspect)
        inspect(rig);
    return true;
}


}  // namespace arm_diff

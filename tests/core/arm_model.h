// The core model run from reset on an image built by arm_diff::build, in
// the test rig's memory, up to the fetch of the epilogue.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/core_boxes.h"
#include "tests/core/arm_diff.h"
#include "tests/core/core_rig.h"

namespace arm_diff {

// A branch instruction at from to to.
inline uint32_t branch_word(uint32_t from, uint32_t to)
{
    return 0xEA000000u | (((to - from - 8) >> 2) & 0xFFFFFF);
}

// Runs the image on the core model from reset until the epilogue is
// fetched; false when it is not reached. vectors: branches placed in low
// memory (exception vectors); inspect sees the rig at the stop; each_cycle
// may drive its inputs after every cycle; prepare may change the rig's
// memory before reset (tables, a set-up routine).
inline bool run_model(const Built& b, Result* r, std::string* error,
                      const std::vector<std::pair<uint32_t, uint32_t>>& vectors = {},
                      const std::function<void(const core_test::Core_rig&)>& inspect = {},
                      const std::function<void(core_test::Core_rig&)>& each_cycle = {},
                      const std::function<void(core_test::Core_rig&)>& prepare = {})
{
    core_test::Core_rig rig;
    rig.slave_on = true;
    rig.m.issue_off = false;
    // Reset fetches from 0: a branch to the program.
    rig.memory[0] = branch_word(0, load_address);
    for (const auto& [from, to] : vectors)
        rig.memory[from] = branch_word(from, to);
    for (size_t i = 0; i < b.image.size(); ++i)
        rig.memory[load_address + 4 * static_cast<uint32_t>(i)] = b.image[i];
    // The model stops at the epilogue, a branch to itself here: what
    // follows in its decode may issue while the data side finishes.
    rig.memory[b.epilogue] = branch_word(b.epilogue, b.epilogue);
    if (prepare)
        prepare(rig);
    rig.run_out_of_reset();
    const Core_signals& c = rig.c;
    bool reached = false;
    for (int i = 0; i < 2000000 && !reached; ++i) {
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
    // The instructions before the epilogue may still stand in execute and
    // write-back, the last load or store may still be under way in the
    // data side (a swap's write follows the epilogue into the pipeline),
    // or the box still at its own work (a fill's rest, a castout on its
    // way to the write buffer, a drain).
    const auto under_way = [&rig]() {
        const Core_signals& s = rig.c;
        const bool writing = s.i_buf_alu_v[0].q || s.i_buf_alu_v[2].q || s.i_buf_ld_v[0].q ||
                             s.i_buf_ld_v[2].q || s.i_buf_alu_cc_mux_alu[0].q ||
                             s.i_buf_alu_cc_mux_msr[0].q || s.i_buf_alu_cc_mux_rfi[0].q ||
                             s.i_buf_ld_mul_cc[2].q || !s.e_mul_aval;
        return writing || dside_outstanding(rig.m) || s.m_busy || rig.m.dside.state != Core_dside::IDLE ||
               s.m_castout_rr || s.m_castout_hit || wbox_castout_busy(rig.m);
    };
    for (int i = 0; i < 10000 && under_way(); ++i) {
        rig.cycle();
        if (each_cycle)
            each_cycle(rig);
    }
    if (under_way()) {
        *error = "the data side did not finish the last access";
        return false;
    }
    const uint32_t mode = c.e_cpsr_mode & 15;
    for (unsigned n = 0; n < 15; ++n)
        r->r[n] = c.r[ibox_rf_index(n, mode)];
    r->flags = c.e_cc_n << 31 | c.e_cc_z << 30 | c.e_cc_c << 29 | c.e_cc_v << 28;
    // The store last taken reaches the write buffer's merge latch at the
    // next edges; the buffer then empties onto the bus (the epilogue's
    // fetches share it), and a beat still on the bus lands. The words in
    // the data cache are the newest.
    rig.cycles(2);
    for (int i = 0; i < 1000 && !(rig.c.wb_empty && rig.c.b_w_wbsm_idle.q); ++i)
        rig.cycle();
    rig.cycles(2);
    r->data.clear();
    for (int i = 0; i < data_words; ++i) {
        const uint32_t a = b.data + 4 * static_cast<uint32_t>(i);
        const auto it = rig.memory.find(a);
        r->data.push_back(dside_coherent_word(rig.m, a, it == rig.memory.end() ? 0 : it->second));
    }
    if (inspect)
        inspect(rig);
    return true;
}

// How the run_model_mapped set-up maps the first megabyte onto itself.
enum class Map { SECTION, SMALL_PAGES, LARGE_PAGES };

// The translation table at 0x4000 (and a coarse table at 0x8000) mapping
// the first megabyte onto itself in domain 0 with full access; cb gives
// the cacheable and bufferable bits (C in bit 1, B in bit 0) per 64 KB
// (for pages, the first 16 entries; the section takes cb[0]).
inline void map_first_megabyte(core_test::Core_rig& rig, Map kind, const uint32_t (&cb)[16])
{
    auto& mem = rig.memory;
    if (kind == Map::SECTION) {
        mem[0x4000] = 0xC02 | cb[0] << 2;
        return;
    }
    mem[0x4000] = 0x8000 | 1;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t attr = 0xFF0 | (cb[(i >> 4) & 15] << 2);
        mem[0x8000 + 4 * i] = kind == Map::SMALL_PAGES ? (i << 12) | attr | 2 : ((i >> 4) << 16) | attr | 1;
    }
}

// A set-up routine at 0x100 that reset reaches: the table base, every
// domain a client, the control register (translation, data cache and
// write buffer on; icache adds the instruction cache), then the program.
inline void setup_translation(core_test::Core_rig& rig, uint32_t control, bool icache = false)
{
    const uint32_t code[] = {
        0xE3A00901,            // mov r0, #0x4000
        0xEE020F10,            // mcr p15, 0, r0, c2, c0, 0
        0xE3A00055,            // mov r0, #0x55
        0xE1800400,            // orr r0, r0, r0, lsl #8
        0xE1800800,            // orr r0, r0, r0, lsl #16
        0xEE030F10,            // mcr p15, 0, r0, c3, c0, 0
        0xE3A00000 | control,  // mov r0, #control
        0xE3800A01,            // orr r0, r0, #0x1000
        0xEE010F10,            // mcr p15, 0, r0, c1, c0, 0
    };
    uint32_t a = 0x100;
    for (uint32_t w : code) {
        if (w == 0xE3800A01 && !icache)
            continue;
        rig.memory[a] = w;
        a += 4;
    }
    rig.memory[a] = branch_word(a, load_address);
    rig.memory[0] = branch_word(0, 0x100);
}

}  // namespace arm_diff

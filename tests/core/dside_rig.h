// What the data-side tests share: a program run from reset with the
// handshake agreement sampled in every low half, the mapping most of them
// start from, the bus beats of an address range as text, and their
// programs, which are files under the tests' data folder. The expected
// values are the ARM v4/v5 architecture's and the bus beats the caches must
// make; user-mode qemu cannot run these programs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/dside.h"
#include "core/mbox/mbox_control.h"
#include "core/monitor/dumps.h"
#include "kernel/sim/schedule.h"
#include "tests/core/arm_model.h"
#include "tests/core/sb_rig.h"

namespace dside_test {

using namespace arm_diff;
using Beat = core_test::Core_rig::Beat;

// The text of a program in data/dside/. A missing file ends the test
// program at its start, naming the file, rather than running an empty
// program whose failures would point elsewhere.
inline std::string dside_program(const char* name)
{
    const std::string path = std::string(KIT_TEST_DATA) + "/dside/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a run leaves: registers, the core's signals and data side, the bus
// beats, and the image's fourth and fifth words (labels of the program).
struct Outcome {
    Result r;
    std::unique_ptr<Core_signals> c = std::make_unique<Core_signals>();
    std::unique_ptr<Core_dside> d = std::make_unique<Core_dside>();
    std::vector<Beat> beats;
    std::map<uint32_t, uint32_t> memory;
    std::unique_ptr<Core_icache> icache = std::make_unique<Core_icache>();
    uint32_t word3 = 0, word4 = 0;
    std::string error;
    bool ok = false;
};

inline std::string substitute(std::string s, const std::vector<std::pair<std::string, std::string>>& subs)
{
    for (const auto& [from, to] : subs)
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
    return s;
}

// The handshakes the issue side reads against the control equations, in
// every core cycle's low half of every run: busy both ways; done where the
// equations see an access done that the access engine has not delivered
// to the issue side yet (the issue box would read its registers stale at
// the next rising edge). With DSIDE_HANDSHAKE_AGREEMENT set, a run where
// they differ fails and names its first few cycles; otherwise nothing is
// reported.
struct Handshake_agreement {
    int cycles = 0, busy = 0, op_done = 0, aborting = 0;
    std::string first;
    uint32_t was_high = 0;

    void sample(const core_test::Core_rig& rig)
    {
        const Core_signals& c = rig.c;
        const uint32_t new_low = !c.phiA && was_high;
        was_high = c.phiA;
        if (!new_low)
            return;
        ++cycles;
        const Mbox_handshakes h = mbox_control_handshakes(c);
        const Core_dside& d = rig.m.dside;
        const bool undelivered = d.busy && !d.delivered;
        const bool busy_differs = h.busy != c.m_busy, done_differs = h.op_done && undelivered;
        busy += busy_differs;
        op_done += done_differs;
        aborting += (busy_differs || done_differs) && c.m_data_abort;
        if ((busy_differs || done_differs) && busy + op_done <= 3) {
            char line[200];
            snprintf(line, sizeof line,
                     "cycle %d: engine busy %u delivered %u, equations busy %u done %u; "
                     "idle %u miss %u full %u wb_stall %u lookup %u walk %u/%u slip %u "
                     "bubble %u sb %u; read %u write %u cfg %u hit %u/%u abort %u\n",
                     cycles, c.m_busy, static_cast<uint32_t>(!undelivered), h.busy, h.op_done, c.didle_state,
                     c.dmiss_state, c.dfull_state, c.d_wb_stall, c.dlookup_state, c.dlevel1_fetch,
                     c.dlevel2_fetch, c.sign_ext_slip, c.castout_hit_bubble, c.sb_stall_state, c.dread,
                     c.dwrite, c.d_cfg_req, c.dcache_hit, c.sb_hit, c.m_data_abort);
            first += line;
        }
    }
    void report() const
    {
        if (!std::getenv("DSIDE_HANDSHAKE_AGREEMENT"))
            return;
        EXPECT_EQ(busy + op_done, 0) << "busy differs in " << busy << " and done in " << op_done << " of "
                                     << cycles << " cycles (" << aborting << " of them aborting):\n"
                                     << first;
    }
};

inline Outcome run_program(const std::string& source,
                           const std::function<void(core_test::Core_rig&)>& prepare = {},
                           const std::function<void(core_test::Core_rig&)>& each_cycle = {},
                           const std::vector<std::pair<uint32_t, uint32_t>>& vectors = {})
{
    Outcome res;
    Scratch dir;
    const Built b = build(Program{source, 0}, dir.path);
    if (!b.error.empty()) {
        res.error = b.error;
        return res;
    }
    res.word3 = b.image.size() > 3 ? b.image[3] : 0;
    res.word4 = b.image.size() > 4 ? b.image[4] : 0;
    std::vector<std::pair<uint32_t, uint32_t>> v = vectors;
    for (auto& p : v)
        if (p.second == 3)
            p.second = res.word3;
    auto agreement = std::make_shared<Handshake_agreement>();
    auto prepare_and_compare = [&prepare, agreement](core_test::Core_rig& rig) {
        if (prepare)
            prepare(rig);
        auto own = rig.after_half;
        rig.after_half = [own, agreement](core_test::Core_rig& r) {
            if (own)
                own(r);
            agreement->sample(r);
        };
    };
    res.ok = run_model(
        b, &res.r, &res.error, v,
        [&](const core_test::Core_rig& rig) {
            *res.c = rig.c;
            *res.d = rig.m.dside;
            res.beats = rig.beats;
            res.memory = rig.memory;
            *res.icache = rig.m.icache;
        },
        each_cycle, prepare_and_compare);
    agreement->report();
    return res;
}

// Section 0 cacheable and bufferable (main lines), section 1 cacheable
// only (mini lines); translation, data cache and write buffer on.
inline void cache_setup(core_test::Core_rig& rig)
{
    const uint32_t cb[16] = {3};
    map_first_megabyte(rig, Map::SECTION, cb);
    rig.memory[0x4004] = 0x100000 | 0xC00 | 0x8 | 2;
    for (uint32_t i = 0; i < 8; ++i) {
        rig.memory[0x2000 + 4 * i] = 0xA000 + i;
        rig.memory[0x102000 + 4 * i] = 0xB000 + i;
    }
    setup_translation(rig, 0x0D);
}

// The memory waits.s runs over: section 0 cached and buffered, 0x200000
// neither, 0x300000 buffered, with the words its loads read.
inline void waits_setup(core_test::Core_rig& rig)
{
    const uint32_t cb[16] = {3};
    map_first_megabyte(rig, Map::SECTION, cb);
    rig.memory[0x4008] = 0x200000 | 0xC00 | 2;
    rig.memory[0x400C] = 0x300000 | 0xC00 | 0x4 | 2;
    for (uint32_t i = 0; i < 8; ++i) {
        rig.memory[0x3000 + 4 * i] = 0xC0DE0000 + i;
        rig.memory[0x200400 + 4 * i] = 0x5B000000 + i;
    }
    rig.memory[0x200100] = 0x0C0C0C0C;
    setup_translation(rig, 0x0D);
}

// "address[n]" per beat of the range: n marks a burst's first beat, w a write.
inline std::string beats_in(const std::vector<Beat>& beats, uint32_t lo, uint32_t hi)
{
    std::string s;
    char t[32];
    for (const Beat& b : beats) {
        if (b.address < lo || b.address >= hi)
            continue;
        std::snprintf(t, sizeof t, "%s%x%s%s", s.empty() ? "" : " ", b.address, b.tran == 2 ? "n" : "",
                      b.write ? "w" : "");
        s += t;
    }
    return s;
}

}  // namespace dside_test

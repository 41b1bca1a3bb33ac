// The core's data side run from reset on small programs: the control's
// latches and its busy handshakes against their equations.
#include <gtest/gtest.h>

#include "tests/core/dside_rig.h"

namespace {

using namespace dside_test;

// The write buffer tests' program: its drains keep the box busy.
const std::string write_buffer_program = dside_program("write_buffer.s");

// ---- the control's latches ----

// A walk and a line fill, a sign-extending hit, a copy back of a clean
// line, a fill of the literals' line (the first literal is a move), and a
// walk with an uncached read.
const std::string control_program = dside_program("control.s");

// The control latches only at rising edges: the request latches with the
// idle state's clock, the address with its own, each state latch from its
// set_ value of the low half before. So the box goes idle → first-level
// fetch → look-up → miss for a walk, stays one cycle in the sign-extension
// slip and in the copy-back bubble, and is idle whenever it is in no other
// state; reset holds it idle with no request. The state trace names each
// state as it is about to be entered.
TEST(Dside, ControlLatchesTakeTheirInputsAtTheRisingEdge)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    static std::string printed;
    printed.clear();
    Schedule schedule;
    schedule.callbacks.output_message = [](const char* text) { printed += text; };
    struct Sample {
        uint32_t phi, reset, states, sets, idle_clock, addr_clock;
        uint32_t ls_req, read, hold, new_addr;
        uint32_t traced;  // the half's trace opens with the states entered, and only them
    };
    // The state signals in the order of the state trace.
    const uint32_t Core_signals::*const outs[10] = {
        &Core_signals::dmiss_state,   &Core_signals::didle_state,   &Core_signals::dfull_state,
        &Core_signals::d_wb_stall,    &Core_signals::dlookup_state, &Core_signals::dlevel1_fetch,
        &Core_signals::dlevel2_fetch, &Core_signals::sign_ext_slip, &Core_signals::castout_hit_bubble,
        &Core_signals::sb_stall_state};
    const uint32_t Core_signals::*const sets[10] = {
        &Core_signals::set_dmiss_state,        &Core_signals::set_didle_state,
        &Core_signals::set_dfull_state,        &Core_signals::set_d_wb_stall,
        &Core_signals::set_dlookup_state,      &Core_signals::set_dlevel1_fetch,
        &Core_signals::set_dlevel2_fetch,      &Core_signals::set_sign_ext_slip,
        &Core_signals::set_castout_hit_bubble, &Core_signals::set_sb_stall_state};
    enum { MISS = 1, IDLE = 2, LOOKUP = 16, LEVEL1 = 32, SLIP = 128, BUBBLE = 256 };
    static const char* const trace_names[10] = {
        "dmiss_state",   "didle_state",   "dfull_state",   "d_wb_stall",         "dlookup_state",
        "dlevel1_fetch", "dlevel2_fetch", "sign_ext_slip", "castout_hit_bubble", "sb_stall"};
    std::vector<Sample> s;
    Outcome out = run_program(
        control_program,
        [](core_test::Core_rig& rig) {
            const uint32_t cb[16] = {3};
            map_first_megabyte(rig, Map::SECTION, cb);
            rig.memory[0x4008] = 0x200000 | 0xC00 | 2;
            for (uint32_t i = 0; i < 8; ++i)
                rig.memory[0x3000 + 4 * i] = 0x80F18000 + i;
            rig.memory[0x200100] = 0x0C0C0C0C;
            setup_translation(rig, 0x0D, true);
            rig.c.x_trace = 1;
        },
        [&](core_test::Core_rig& rig) {
            const Core_signals& c = rig.c;
            Sample x{
                c.phiA,   c.c_reset_mbox,  0, 0, c.phiA_didle_state, c.phiA_lat_addr, c.d_ls_req_r, c.dread_r,
                c.d_hold, c.e_new_ls_addr, 0};
            std::string group;
            int last = -1;
            for (int i = 0; i < 10; ++i) {
                x.states |= (c.*outs[i]) << i;
                x.sets |= (c.*sets[i]) << i;
                if ((c.*outs[i]) && c.phiA) {
                    group += std::string("setting ") + trace_names[i] + "\n";
                    last = i;
                }
            }
            // Each evaluation prints its lines in the trace's order, so the
            // next evaluation's first line names no later state.
            std::string lines;
            for (size_t at = 0; (at = printed.find("setting ", at)) != std::string::npos;) {
                const size_t end = printed.find('\n', at);
                if (at == 0 || printed[at - 1] == '\n')
                    lines += printed.substr(at, end + 1 - at);
                at = end;
            }
            if (c.phiA && lines.compare(0, group.size(), group) == 0) {
                const std::string rest = lines.substr(group.size());
                x.traced = rest.empty();
                for (int i = 0; i <= last && !x.traced; ++i)
                    x.traced = rest.compare(0, 8 + std::strlen(trace_names[i]) + 1,
                                            std::string("setting ") + trace_names[i] + "\n") == 0;
            }
            printed.clear();
            s.push_back(x);
        });
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.r.r[1], 0x80F18002u);
    EXPECT_EQ(out.r.r[2], 0xFFFFFF80u);
    EXPECT_EQ(out.r.r[3], 0x0C0C0C0Cu);

    std::vector<uint32_t> path;  // the states of each core cycle, repeats merged
    std::vector<int> length;
    for (size_t i = 1; i < s.size(); ++i) {
        const Sample& a = s[i - 1];
        const Sample& b = s[i];
        if (b.reset) {
            EXPECT_EQ(b.states, uint32_t{IDLE}) << "reset holds the box idle, at " << i;
            EXPECT_EQ(b.ls_req, 0u) << "no request captured in reset, at " << i;
            continue;
        }
        const bool rising = !a.phi && b.phi;
        if (!rising) {
            EXPECT_EQ(b.states, a.states) << "a state changed off the rising edge at " << i;
            EXPECT_EQ(b.hold, a.hold) << "the address changed off the rising edge at " << i;
            EXPECT_EQ(b.ls_req, a.ls_req) << "the request changed off the rising edge at " << i;
            continue;
        }
        if (a.reset)
            continue;
        EXPECT_EQ(b.states, a.sets) << "the states are the set_ values of the low half, at " << i;
        // The rising edge's evaluation traces what the low half set; the
        // high half may show more (busy keeps its value of the low half
        // there, so a new request's idle cycle still reads idle next).
        EXPECT_EQ(b.traced, 1u) << "the rising edge's trace names the states entered, at " << i;
        if (!b.idle_clock) {
            EXPECT_EQ(b.ls_req, a.ls_req) << "request captured outside idle at " << i;
            EXPECT_EQ(b.read, a.read) << i;
        }
        // The address the execute box presented in the low half before.
        if (b.addr_clock)
            EXPECT_EQ(b.hold, a.new_addr) << "the address presented, at " << i;
        else
            EXPECT_EQ(b.hold, a.hold) << "address taken without its clock at " << i;
        const uint32_t st = b.states;
        EXPECT_TRUE(((st & IDLE) != 0) == ((st & ~uint32_t{IDLE}) == 0))
            << "idle exactly when in no other state, at " << i << ": " << st;
        if (path.empty() || path.back() != st) {
            path.push_back(st);
            length.push_back(0);
        }
        ++length.back();
    }
    const std::vector<uint32_t> want = {IDLE, LEVEL1, LOOKUP, MISS,   IDLE,   SLIP, IDLE, BUBBLE,
                                        IDLE, MISS,   IDLE,   LEVEL1, LOOKUP, MISS, IDLE};
    // The set-up's code is fetched before translation is on: the path
    // from the first walk on.
    const auto first = std::find(path.begin(), path.end(), uint32_t{LEVEL1});
    ASSERT_NE(first, path.end());
    const size_t from = static_cast<size_t>(first - path.begin()) - 1;
    const std::vector<uint32_t> got(path.begin() + static_cast<long>(from), path.end());
    EXPECT_EQ(got, want);
    for (size_t k = from; k < path.size(); ++k) {
        if (path[k] == SLIP || path[k] == BUBBLE || path[k] == LOOKUP) {
            EXPECT_EQ(length[k], 1) << "state " << path[k] << " lasts one core cycle";
        }
    }
}

// The busy handshakes follow their equations: formed from the box's
// signals in the low half, held through the high half (a request taken at
// the rising edge reads busy only from the falling edge on), over a walk,
// misses, stores into the buffer, an unbuffered store, the sign-extension
// slip and the copy-back bubble.
TEST(Dside, BusyHandshakesFollowTheirEquationsInTheLowHalf)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    struct Case {
        const char* what;
        const char* program;
        void (*prepare)(core_test::Core_rig&);
    } const cases[] = {
        {"walk, miss, slip and bubble", control_program.c_str(),
         [](core_test::Core_rig& rig) {
             const uint32_t cb[16] = {3};
             map_first_megabyte(rig, Map::SECTION, cb);
             rig.memory[0x4008] = 0x200000 | 0xC00 | 2;
             setup_translation(rig, 0x0D, true);
         }},
        {"buffered, merged and unbuffered stores", write_buffer_program.c_str(),
         [](core_test::Core_rig& rig) {
             const uint32_t cb[16] = {3};
             map_first_megabyte(rig, Map::SECTION, cb);
             rig.memory[0x4008] = 0x200000 | 0xC00 | 0x4 | 2;
             rig.memory[0x400C] = 0x300000 | 0xC00 | 2;
             setup_translation(rig, 0x0D);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        int lows = 0, busy_lows = 0, wrong = 0, moved_high = 0;
        uint32_t last[3] = {};
        Outcome out = run_program(k.program, k.prepare, [&](core_test::Core_rig& rig) {
            const Core_signals& c = rig.c;
            const uint32_t now[3] = {c.m_busy, c.m_busy_dc, c.m_busy_dcb};
            if (c.phiA) {
                moved_high += now[0] != last[0] || now[1] != last[1] || now[2] != last[2];
            } else {
                const Mbox_handshakes h = mbox_control_handshakes(c);
                ++lows;
                busy_lows += h.busy;
                wrong += now[0] != h.busy || now[1] != h.busy_dc || now[2] != h.busy_dcb;
            }
            std::copy(now, now + 3, last);
        });
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_GT(busy_lows, 0) << "the program keeps the box busy somewhere";
        EXPECT_LT(busy_lows, lows);
        EXPECT_EQ(wrong, 0) << "low halves whose busy terms are not the equations'";
        EXPECT_EQ(moved_high, 0) << "busy terms that changed in a high half";
    }
}

}  // namespace

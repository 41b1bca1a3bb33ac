// The issue box's decode cache (core_decode_cache): a word decoded again
// with everything else the decode reads the same takes the kept result;
// the same word with any one of those other inputs changed is decoded
// anew, a decode that reports is never kept, a word whose decode leaves
// the immediate as it was leaves it so on a hit, and a program that
// writes over one of its own instructions runs alike with the cache on
// and off.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/core_boxes.h"
#include "core/core_model.h"
#include "kernel/sim/shortcuts.h"
#include "tests/core/dside_rig.h"

namespace {

using core_test::differing_words;
using namespace dside_test;
using Set = std::function<void(Core_signals&)>;

struct Cache_setting {
    explicit Cache_setting(bool on) : was(core_decode_cache) { core_decode_cache = on; }
    ~Cache_setting() { core_decode_cache = was; }
    bool was;
};

// The records after each of the decodes: the word with the base inputs,
// then with the change, then with the base inputs again (a hit when the
// cache is on), then with the change again.
struct Decodes {
    Core_signals after[4];
    uint32_t valid_after_first = 0;
};

std::unique_ptr<Decodes> run_decodes(bool cache, uint32_t word, const Set& base, const Set& change)
{
    const Cache_setting setting(cache);
    auto m = std::make_unique<Core_model>();
    auto out = std::make_unique<Decodes>();
    Core_signals& c = m->c;
    const auto set_base = [&] {
        c.e_cpsr_mode = 0xD3;
        c.e_mode_user = 0;
        c.i_id.q = word;
        c.i_id_v = 1;
        if (base)
            base(c);
    };
    set_base();
    ibox_decode(*m);
    out->valid_after_first = m->ibox_decode_valid;
    out->after[0] = c;
    change(c);
    ibox_decode(*m);
    out->after[1] = c;
    set_base();
    ibox_decode(*m);
    out->after[2] = c;
    change(c);
    ibox_decode(*m);
    out->after[3] = c;
    return out;
}

TEST(DecodeCache, TheSameWordWithAnotherInputChangedIsDecodedAnew)
{
    struct Case {
        const char* what;
        uint32_t word;
        Set base, change;
    } const cases[] = {
        {"shift by a register, Rs changed", 0xE1A00211, [](Core_signals& c) { c.e_rs = 3; },
         [](Core_signals& c) { c.e_rs = 40; }},
        {"shift by a register, Rs changed above its low byte only", 0xE1A00211,
         [](Core_signals& c) { c.e_rs = 0; }, [](Core_signals& c) { c.e_rs = 0x100; }},
        {"coprocessor read, user mode",
         0xEE110F10,
         {},
         [](Core_signals& c) {
             c.e_cpsr_mode = 0xD0;
             c.e_mode_user = 1;
         }},
        {"store, 26-bit mode", 0xE58F0004, {}, [](Core_signals& c) { c.e_cpsr_mode = 0xC3; }},
        {"load multiple, under way", 0xE8BD800F, {}, [](Core_signals& c) { c.i_latch_doing_lsm.q = 1; }},
        {"load multiple, registers left", 0xE8BD000F,
         [](Core_signals& c) {
             c.i_latch_doing_lsm.q = 1;
             c.i_lsm_reg_msk.q = 0x000C;
         },
         [](Core_signals& c) { c.i_lsm_reg_msk.q = 0x0008; }},
        {"load multiple, base in the list", 0xE8B1000F, [](Core_signals& c) { c.i_latch_doing_lsm.q = 1; },
         [](Core_signals& c) { c.i_dec_ldm_base_in_list = 1; }},
        {"add, fast interrupt", 0xE0810002, {}, [](Core_signals& c) { c.i_req_fiq.q = 1; }},
        {"add, interrupt", 0xE0810002, {}, [](Core_signals& c) { c.i_req_irq.q = 1; }},
        {"add, fetch abort", 0xE0810002, {}, [](Core_signals& c) { c.i_fetch_imm_err.q = 1; }},
        {"add, interrupt request", 0xE0810002, {}, [](Core_signals& c) { c.i_int_req = 1; }},
        {"add, not valid", 0xE0810002, {}, [](Core_signals& c) { c.i_id_v = 0; }},
        {"add, undefined in the pipe", 0xE0810002, {}, [](Core_signals& c) { c.i_dec_und_lat = 1; }},
        {"long multiply, high half", 0xE0821493, {}, [](Core_signals& c) { c.i_mull_rd_high.q = 1; }},
        {"swap, its read in E", 0xE1001092, [](Core_signals& c) { c.i_buf_ld_swp[0].q = 1; },
         [](Core_signals& c) { c.i_latch_doing_swp.q = 1; }},
        {"coprocessor write in user mode, allowed", 0xEE090F10,
         [](Core_signals& c) {
             c.e_cpsr_mode = 0xD0;
             c.e_mode_user = 1;
         },
         [](Core_signals& c) { c.i_allow_user_mode_sb_mcr = 1; }},
        {"the word itself, rewritten in memory",
         0xE2822001,
         {},
         [](Core_signals& c) { c.i_id.q = 0xE2822010; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const auto on = run_decodes(true, k.word, k.base, k.change);
        const auto off = run_decodes(false, k.word, k.base, k.change);
        EXPECT_NE(on->valid_after_first, 0u) << "the first decode was not kept";
        EXPECT_EQ(off->valid_after_first, 0u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(differing_words(on->after[i], off->after[i]), "") << "after decode " << i;
        // The change reaches the decode's result, so a kept result used
        // in its place would have been seen.
        EXPECT_NE(differing_words(off->after[0], off->after[1]), "")
            << "the change is not one the decode sees";
    }
}

// An interrupt entry over a load with an immediate offset selects two
// immediates at once, and the decode leaves the immediate as it was: a
// hit does so too, whatever the decode before it left there.
TEST(DecodeCache, AHitLeavesTheImmediateAsTheDecodeWould)
{
    for (const bool cache : {true, false}) {
        SCOPED_TRACE(cache ? "on" : "off");
        const Cache_setting setting(cache);
        auto m = std::make_unique<Core_model>();
        Core_signals& c = m->c;
        c.e_cpsr_mode = 0xD3;
        c.i_id_v = 1;
        const auto decode = [&](uint32_t word, uint32_t fiq) {
            c.i_id.q = word;
            c.i_req_fiq.q = fiq;
            ibox_decode(*m);
            return c.i_immediate_mux;
        };
        EXPECT_EQ(decode(0xE3A000AB, 0), 0xABu);  // mov r0, #0xAB
        EXPECT_EQ(decode(0xE5910004, 1), 0xABu);
        EXPECT_EQ(decode(0xE3A000CD, 0), 0xCDu);
        EXPECT_EQ(decode(0xE5910004, 1), 0xCDu);
        EXPECT_EQ(decode(0xE5910004, 0), 4u);
    }
}

// A load multiple in the long multiply's second cycle selects two write
// numbers, which the decode reports at every decode: none is kept.
TEST(DecodeCache, ADecodeThatReportsIsNeverKept)
{
    for (const bool cache : {true, false}) {
        SCOPED_TRACE(cache ? "on" : "off");
        const Cache_setting setting(cache);
        auto m = std::make_unique<Core_model>();
        Core_signals& c = m->c;
        c.e_cpsr_mode = 0xD3;
        c.cycle = 100;
        c.i_id.q = 0xE8BD000F;
        c.i_id_v = 1;
        c.i_mull_rd_high.q = 1;
        for (int i = 0; i < 3; ++i)
            ibox_decode(*m);
        EXPECT_EQ(m->bugchk_count, 3u);
        EXPECT_EQ(m->ibox_decode_valid, 0u);
    }
}

// The loop runs the instruction at patch twice, then writes a new one
// over it, which the later passes run.
const char* const patching_loop = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	mov r2, #0
	mov r3, #5
	adr r4, patch
	ldr r5, new_word
loop:
	cmp r3, #3
	streq r5, [r4]
	mov r0, r0
	mov r0, r0
	mov r0, r0
	mov r0, r0
patch:
	add r2, r2, #1
	subs r3, r3, #1
	bne loop
	b epilogue
epilogue:
	b epilogue
new_word:
	add r2, r2, #16
data:
	.word 0
)";

TEST(DecodeCache, AProgramThatRewritesItsOwnInstructionRunsAlikeOnAndOff)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "core at twice the bus clock" : "core on the bus clock");
        const auto prepare = [fast](core_test::Core_rig& r) { r.fast_core = fast; };
        uint64_t kept_decodes = 0;
        const auto count = [&kept_decodes](core_test::Core_rig& r) {
            kept_decodes += r.m.ibox_decode_valid != 0;
        };
        Outcome on, off;
        {
            const Cache_setting setting(true);
            on = run_program(patching_loop, prepare, count);
        }
        {
            const Cache_setting setting(false);
            off = run_program(patching_loop, prepare);
        }
        ASSERT_TRUE(on.ok) << on.error;
        ASSERT_TRUE(off.ok) << off.error;
        EXPECT_GT(kept_decodes, 0u);
        EXPECT_EQ(differing_words(*on.c, *off.c), "");
        EXPECT_EQ(on.r.r, off.r.r);
        EXPECT_EQ(on.r.flags, off.r.flags);
        EXPECT_EQ(on.memory, off.memory);
        // Both words ran: the old one in the first two passes, the new one
        // in the last two (the pass that writes it runs one or the other).
        EXPECT_TRUE(off.r.r[2] == 2 + 1 + 32 || off.r.r[2] == 2 + 16 + 32) << off.r.r[2];
    }
}

}  // namespace

// A load must not read memory under the write buffer's copy of its line:
// it goes to its miss at once and the buffer's priority at the arbiter
// (wb_dst_pri) writes the buffered words before the fill's read is
// granted; a swap's locked read waits the same way for the whole buffer.
// The runs check the values, the order of the beats on the bus, that the
// fill request really stood held by the priority, and that no consistency
// report fired.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/core/arm_model.h"

namespace {

using namespace arm_diff;
using Beat = core_test::Core_rig::Beat;

std::string substitute(std::string s, const std::vector<std::pair<std::string, std::string>>& subs)
{
    for (const auto& [from, to] : subs)
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
    return s;
}

// What the run saw: the fill or locked read held back by the priority,
// the priority raised by the merge latch, the reports.
struct Seen {
    int held_by_line = 0;         // m_dld_req with wb_dst_pri for a line hit
    int held_by_merge = 0;        // ... from the merge latch
    int held_by_merge_alone = 0;  // ... from the merge latch, no entry hit
    int held_by_swap = 0;         // ... for a locked read
    int pri_with_req = 0;         // m_dld_req with wb_dst_pri at all
};

struct Hazard_run {
    Result r;
    std::vector<Beat> beats;
    std::map<uint32_t, uint32_t> memory;
    Seen seen;
    uint32_t bugchks = 0;
    std::string error;
    bool ok = false;
};

// Section 0 cached and buffered, 0x200000 buffered only, 0x300000
// neither, 0x500000 section 0 again; every domain a client; the instruction cache on, so that the
// second pass of a program's loop issues quickly enough for its stores to
// be still in the buffer.
Hazard_run run_hazard(const std::string& source, bool fast, int waits,
                      const std::vector<std::pair<uint32_t, uint32_t>>& words = {})
{
    Hazard_run res;
    Scratch dir;
    const Built b = build(Program{source, 0}, dir.path);
    if (!b.error.empty()) {
        res.error = b.error;
        return res;
    }
    Seen* seen = &res.seen;
    res.ok = run_model(
        b, &res.r, &res.error, {},
        [&](const core_test::Core_rig& rig) {
            res.beats = rig.beats;
            res.memory = rig.memory;
            res.bugchks = rig.m.bugchk_count;
        },
        {},
        [&](core_test::Core_rig& rig) {
            const uint32_t cb[16] = {3};
            map_first_megabyte(rig, Map::SECTION, cb);
            rig.memory[0x4008] = 0x200000 | 0xC00 | 0x4 | 2;
            rig.memory[0x400C] = 0x300000 | 0xC00 | 2;
            rig.memory[0x4014] = 0xC00 | 0xC | 2;  // 0x500000: section 0 again
            for (const auto& [a, v] : words)
                rig.memory[a] = v;
            setup_translation(rig, 0x0D, true);
            rig.fast_core = fast;
            rig.waits_per_beat = waits;
            rig.after_half = [seen](core_test::Core_rig& r) {
                const Core_signals& c = r.c;
                if (!(c.m_dld_req && c.wb_dst_pri))
                    return;
                ++seen->pri_with_req;
                seen->held_by_line += c.d_mmu_ok && c.wb_hit;
                seen->held_by_merge += c.m_va_ld_merge_hit;
                seen->held_by_merge_alone += c.m_va_ld_merge_hit && !(c.d_mmu_ok && c.wb_hit);
                seen->held_by_swap += c.wb_dst_pri_swp;
            };
        });
    return res;
}

// The index of the first read beat in [lo, hi), or -1.
int first_read(const std::vector<Beat>& beats, uint32_t lo, uint32_t hi)
{
    for (size_t i = 0; i < beats.size(); ++i)
        if (!beats[i].write && beats[i].address >= lo && beats[i].address < hi)
            return static_cast<int>(i);
    return -1;
}

std::vector<int> writes_in(const std::vector<Beat>& beats, uint32_t lo, uint32_t hi)
{
    std::vector<int> at;
    for (size_t i = 0; i < beats.size(); ++i)
        if (beats[i].write && beats[i].address >= lo && beats[i].address < hi)
            at.push_back(static_cast<int>(i));
    return at;
}

std::string describe(const std::vector<Beat>& beats, uint32_t lo, uint32_t hi)
{
    std::string s;
    for (const Beat& b : beats)
        if (b.address >= lo && b.address < hi) {
            char t[40];
            std::snprintf(t, sizeof t, " %x%s%s", b.address, b.write ? "w" : "", b.tran == 2 ? "n" : "");
            s += t;
        }
    return s;
}

// Two passes, each over fresh lines: one store to another line, then
// three to the loaded line (an entry each: single stores do not merge),
// then the load and a second load of the line's last stored word, through
// the same virtual address or another one of the same physical line.
const char* const line_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r5, =0x11223344
	ldr r6, =0x55667788
	mov r4, #0xAB
	ldr r0, =BASE
	ldr r1, =LOADBASE
	mov r10, #2
loop:
	str r6, [r0, #0x80]
	str r5, [r0, #0x40]
	strb r4, [r0, #0x41]
	str r6, [r0, #0x58]
	LOAD r7, [r1, #OFFSET]
	ldr r8, [r1, #0x58]
	add r0, r0, #0x100
	add r1, r1, #0x100
	subs r10, r10, #1
	bne loop
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

TEST(DsideLoadHazard, ALoadOfABufferedLineReadsItAfterTheBufferHasWrittenIt)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const struct {
        const char* what;
        uint32_t base;   // 0x3000 cached, 0x203000 uncached
        uint32_t alias;  // added to the load's address: the same physical line
        bool byte;
        bool fast;
        int waits;
    } cases[] = {
        {"cached word", 0x3000, 0, false, false, 0},
        {"cached word, 2 waits", 0x3000, 0, false, false, 2},
        {"cached byte, core at twice the bus clock", 0x3000, 0, true, true, 0},
        {"cached word, twice the bus clock, 3 waits", 0x3000, 0, false, true, 3},
        {"uncached word", 0x203000, 0, false, false, 0},
        {"uncached byte, 2 waits", 0x203000, 0, true, false, 2},
        {"uncached word, twice the bus clock, 1 wait", 0x203000, 0, false, true, 1},
        {"cached word through an alias, 3 waits", 0x3000, 0x500000, false, false, 3},
        {"cached byte through an alias, twice the bus clock, 2 waits", 0x3000, 0x500000, true, true, 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        char base[16], load_base[16];
        std::snprintf(base, sizeof base, "0x%x", k.base);
        std::snprintf(load_base, sizeof load_base, "0x%x", k.base + k.alias);
        const std::string source = substitute(line_program, {{"LOADBASE", load_base},
                                                             {"BASE", base},
                                                             {"LOAD", k.byte ? "ldrb" : "ldr"},
                                                             {"OFFSET", k.byte ? "0x41" : "0x40"}});
        const Hazard_run out = run_hazard(source, k.fast, k.waits);
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[7], k.byte ? 0xABu : 0x1122AB44u) << "the load saw the buffered stores";
        EXPECT_EQ(out.r.r[8], 0x55667788u);
        for (uint32_t pass = 0; pass < 2; ++pass) {
            const uint32_t line = k.base + 0x100 * pass + 0x40;
            SCOPED_TRACE(describe(out.beats, line, line + 0x20));
            const std::vector<int> writes = writes_in(out.beats, line, line + 0x20);
            ASSERT_EQ(writes.size(), 3u) << "each store written once";
            const int read = first_read(out.beats, line, line + 0x20);
            ASSERT_GE(read, 0);
            EXPECT_GT(read, writes.back()) << "every buffered write of the line before its read";
        }
        EXPECT_GT(out.seen.held_by_line, 0) << "the read's request stood held by the priority";
        EXPECT_EQ(out.bugchks, 0u);
    }
}

// A store multiple leaves its block in the merge latch; the load right
// after it finds its line there, and the latch is pushed into the buffer
// and written before the fill reads the line.
const char* const merge_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r4, =0x44440000
	ldr r5, =0x55550000
	ldr r6, =0x66660000
	ldr r0, =0x3040
	mov r10, #2
loop:
	stmia r0, {r4-r6}
	ldr r7, [r0, #4]
	ldr r8, [r0, #0x1c]
	add r4, r4, #1
	add r5, r5, #1
	add r0, r0, #0x100
	subs r10, r10, #1
	bne loop
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

TEST(DsideLoadHazard, ALoadOfTheMergeLatchsLineWaitsForItsPush)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const struct {
        bool fast;
        int waits;
    } cases[] = {{false, 0}, {false, 2}, {true, 0}, {true, 3}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.fast ? "twice the bus clock" : "bus clock") + ", " +
                     std::to_string(k.waits) + " waits");
        const Hazard_run out = run_hazard(merge_program, k.fast, k.waits, {{0x315C, 0x5C5C}});
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[7], 0x55550001u);
        EXPECT_EQ(out.r.r[8], 0x5C5Cu) << "the rest of the line from memory";
        for (uint32_t pass = 0; pass < 2; ++pass) {
            const uint32_t line = 0x3040 + 0x100 * pass;
            SCOPED_TRACE(describe(out.beats, line, line + 0x20));
            const std::vector<int> writes = writes_in(out.beats, line, line + 0x20);
            ASSERT_EQ(writes.size(), 3u) << "the block in one burst of three words";
            const int read = first_read(out.beats, line, line + 0x20);
            ASSERT_GE(read, 0);
            EXPECT_GT(read, writes.back());
        }
        EXPECT_GT(out.seen.held_by_merge + out.seen.held_by_line, 0);
        EXPECT_EQ(out.bugchks, 0u);
    }
}

// Eight stores to other lines fill the buffer, so the ninth, to the
// loaded line, stays in the merge latch until an entry drains: the latch
// alone raises the priority while the fill is asked for.
const char* const full_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r5, =0x11223344
	ldr r6, =0x55667788
	ldr r0, =0x3000
	mov r10, #2
loop:
	str r5, [r0, #0x400]
	str r5, [r0, #0x420]
	str r5, [r0, #0x440]
	str r5, [r0, #0x460]
	str r5, [r0, #0x480]
	str r5, [r0, #0x4a0]
	str r5, [r0, #0x4c0]
	str r5, [r0, #0x4e0]
	str r6, [r0, #0x44]
	ldr r7, [r0, #0x44]
	add r0, r0, #0x100
	subs r10, r10, #1
	bne loop
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

TEST(DsideLoadHazard, ALoadOfTheMergeLatchsLineWhileTheBufferIsFull)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const struct {
        bool fast;
        int waits;
        bool latch_holds;  // the buffer is still full when the fill is asked for
    } cases[] = {{false, 0, false}, {false, 4, false}, {true, 2, true}, {true, 4, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.fast ? "twice the bus clock" : "bus clock") + ", " +
                     std::to_string(k.waits) + " waits");
        const Hazard_run out = run_hazard(full_program, k.fast, k.waits);
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[7], 0x55667788u);
        for (uint32_t pass = 0; pass < 2; ++pass) {
            const uint32_t line = 0x3040 + 0x100 * pass;
            SCOPED_TRACE(describe(out.beats, line, line + 0x20));
            const std::vector<int> writes = writes_in(out.beats, line, line + 0x20);
            ASSERT_EQ(writes.size(), 1u);
            const int read = first_read(out.beats, line, line + 0x20);
            ASSERT_GE(read, 0);
            EXPECT_GT(read, writes.back());
        }
        if (k.latch_holds) {
            EXPECT_GT(out.seen.held_by_merge_alone, 0);
        }
        EXPECT_EQ(out.bugchks, 0u);
    }
}

// A dirty line copied back and invalidated, then loaded again at once: its
// castout is in the buffer, and the fill reads the line after it.
const char* const copy_back_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r5, =0x11223344
	ldr r0, =0x3040
	mov r10, #2
loop:
	ldr r9, [r0]
	str r5, [r0, #0x14]
	mcr p15, 0, r0, c7, c14, 1
	ldr r7, [r0, #0x14]
	add r0, r0, #0x100
	add r5, r5, #1
	subs r10, r10, #1
	bne loop
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

TEST(DsideLoadHazard, ALoadOfALineJustCopiedBackReadsItAfterItsCastout)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const struct {
        bool fast;
        int waits;
    } cases[] = {{false, 0}, {false, 3}, {true, 0}, {true, 2}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.fast ? "twice the bus clock" : "bus clock") + ", " +
                     std::to_string(k.waits) + " waits");
        const Hazard_run out = run_hazard(copy_back_program, k.fast, k.waits);
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[7], 0x11223345u);
        for (uint32_t pass = 0; pass < 2; ++pass) {
            const uint32_t line = 0x3040 + 0x100 * pass;
            SCOPED_TRACE(describe(out.beats, line, line + 0x20));
            const std::vector<int> writes = writes_in(out.beats, line, line + 0x20);
            ASSERT_EQ(writes.size(), 4u) << "the dirty half";
            std::vector<int> fills;
            for (size_t i = 0; i < out.beats.size(); ++i)
                if (!out.beats[i].write && out.beats[i].tran == 2 && (out.beats[i].address & ~0x1Fu) == line)
                    fills.push_back(static_cast<int>(i));
            ASSERT_EQ(fills.size(), 2u);
            EXPECT_LT(fills[0], writes.front());
            EXPECT_GT(fills[1], writes.back()) << "the refill after the castout";
        }
        EXPECT_EQ(out.bugchks, 0u);
    }
}

// Two buffered stores, then a swap: its locked read goes on the bus only
// once the buffer is empty, whatever lines the stores were to.
const char* const swap_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r5, =0x11223344
	ldr r6, =0x55667788
	ldr r0, =0x3000
	ldr r1, =TARGET
	mov r10, #2
loop:
	str r5, [r0, #0x40]
	str r6, [r0, #0x84]
	mov r4, r10
	SWAP r7, r4, [r1]
	add r0, r0, #0x100
	add r1, r1, #0x100
	subs r10, r10, #1
	bne loop
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

TEST(DsideLoadHazard, ASwapsLockedReadWaitsForTheBufferToEmpty)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const struct {
        const char* what;
        uint32_t target;
        bool byte;
        bool fast;
        int waits;
    } cases[] = {
        {"uncached", 0x300010, false, false, 0},
        {"uncached byte, 2 waits", 0x300010, true, false, 2},
        {"uncached, twice the bus clock, 1 wait", 0x300010, false, true, 1},
        {"cached", 0x5010, false, false, 2},
        {"cached, twice the bus clock", 0x5010, false, true, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        char target[16];
        std::snprintf(target, sizeof target, "0x%x", k.target);
        const Hazard_run out =
            run_hazard(substitute(swap_program, {{"TARGET", target}, {"SWAP", k.byte ? "swpb" : "swp"}}),
                       k.fast, k.waits, {{k.target, 0xCAFE0000}, {k.target + 0x100, 0xCAFE0100}});
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[7], k.byte ? 0u : 0xCAFE0100u) << "the second pass's old word";
        for (uint32_t pass = 0; pass < 2; ++pass) {
            const uint32_t t = k.target + 0x100 * pass;
            SCOPED_TRACE(describe(out.beats, 0x3000 + 0x100 * pass, 0x3100 + 0x100 * pass) + " |" +
                         describe(out.beats, t & ~0x1Fu, (t & ~0x1Fu) + 0x20));
            const int read = first_read(out.beats, t & ~0x1Fu, (t & ~0x1Fu) + 0x20);
            ASSERT_GE(read, 0);
            const std::vector<int> stores =
                writes_in(out.beats, 0x3000 + 0x100 * pass, 0x3100 + 0x100 * pass);
            ASSERT_EQ(stores.size(), 2u);
            EXPECT_GT(read, stores.back()) << "the locked read after the buffer emptied";
        }
        // The uncached swap's write went to memory (the cached one to its
        // line).
        if (k.target >= 0x300000) {
            EXPECT_EQ(out.memory.at(k.target + 0x100) & (k.byte ? 0xFFu : ~0u), 1u);
        }
        EXPECT_GT(out.seen.held_by_swap, 0) << "the locked read stood held by the priority";
        EXPECT_EQ(out.bugchks, 0u);
    }
}

// Stores to other lines do not hold a load back: its fill is granted
// ahead of the buffer's remaining entries, which drain after it.
const char* const other_line_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r5, =0x11223344
	ldr r0, =0x3000
	mov r10, #2
loop:
	str r5, [r0, #0x80]
	str r5, [r0, #0xa0]
	str r5, [r0, #0xc0]
	str r5, [r0, #0xe0]
	ldr r7, [r0, #0x44]
	add r0, r0, #0x100
	subs r10, r10, #1
	bne loop
	mcr p15, 0, r0, c7, c10, 4    @ drain: every store on the bus
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

TEST(DsideLoadHazard, ALoadOfAnotherLineOvertakesTheBuffer)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "twice the bus clock" : "bus clock");
        const Hazard_run out = run_hazard(other_line_program, fast, 3, {{0x3144, 0x7777}});
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[7], 0x7777u);
        const uint32_t pass2 = 0x3100;
        SCOPED_TRACE(describe(out.beats, pass2, pass2 + 0x100));
        const int read = first_read(out.beats, pass2 + 0x40, pass2 + 0x60);
        const std::vector<int> stores = writes_in(out.beats, pass2 + 0x80, pass2 + 0x100);
        ASSERT_GE(read, 0);
        ASSERT_EQ(stores.size(), 4u);
        EXPECT_LT(read, stores.back()) << "the fill granted before the buffer's last entry";
        EXPECT_EQ(out.seen.pri_with_req, 0) << "no priority while the fill was asked for";
        EXPECT_EQ(out.bugchks, 0u);
    }
}

}  // namespace

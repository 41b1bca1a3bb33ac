// A store that hits the data cache and the end of a line fill, edge by
// edge: the store's word goes into its line at the falling edge after the
// rising edge the box takes it at, and its half is marked dirty at the
// rising edge after that; a fill's pointer (main lines) or mini-line
// choice moves at the rising edge after its last word, so a miss taken
// there picks the next victim.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/dside.h"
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

std::string hex(uint32_t v)
{
    char t[16];
    std::snprintf(t, sizeof t, "%#x", v);
    return t;
}

// Section 0 cacheable and bufferable (main lines), section 1 cacheable
// only (mini lines); translation, data cache and write buffer on. Each
// line's words in memory are 0xA000 + word (section 0 at 0x2000) or
// 0xB000 + word (section 1 at 0x102000).
void cache_setup(core_test::Core_rig& rig)
{
    const uint32_t cb[16] = {3};
    map_first_megabyte(rig, Map::SECTION, cb);
    rig.memory[0x4004] = 0x100000 | 0xC00 | 0x8 | 2;
    for (uint32_t i = 0; i < 8; ++i) {
        rig.memory[0x2000 + 4 * i] = 0xA000 + i;
        rig.memory[0x102000 + 4 * i] = 0xB000 + i;
    }
    setup_translation(rig, 0x0D, true);
}

// The slot of bank's line holding address line (valid), or -1.
int slot_of(const Core_dside& d, uint32_t line)
{
    const uint32_t bank = (line >> 5) & 7;
    for (int k = 0; k < 34; ++k)
        if ((d.dcache_tags[bank][k] & ~7u) == (line & ~0xFFu) && (d.dcache_tags[bank][k] & 1))
            return k;
    return -1;
}

struct Outcome {
    bool ok = false;
    std::string error;
    Result r;
    std::vector<Beat> beats;
    uint32_t reports = 0;
    std::shared_ptr<Core_dside> d = std::make_shared<Core_dside>();
};

Outcome run(const std::string& source, bool fast,
            const std::function<void(core_test::Core_rig&, bool rising)>& at_edge, int read_waits = 0,
            const std::vector<std::pair<uint32_t, uint32_t>>& vectors = {})
{
    Outcome out;
    Scratch dir;
    const Built b = build(Program{source, 0}, dir.path);
    if (!b.error.empty()) {
        out.error = b.error;
        return out;
    }
    std::vector<std::pair<uint32_t, uint32_t>> v = vectors;
    for (auto& p : v)
        if (p.second == 3)
            p.second = b.image.size() > 3 ? b.image[3] : 0;
    out.ok = run_model(
        b, &out.r, &out.error, v,
        [&out](const core_test::Core_rig& rig) {
            out.beats = rig.beats;
            out.reports = rig.m.bugchk_count;
            *out.d = rig.m.dside;
        },
        {},
        [&](core_test::Core_rig& rig) {
            cache_setup(rig);
            rig.fast_core = fast;
            rig.waits_for = [read_waits](const Beat& beat, int, int) { return beat.write ? 0 : read_waits; };
            auto was_high = std::make_shared<uint32_t>(0);
            rig.after_half = [was_high, at_edge](core_test::Core_rig& r) {
                const bool rising = r.c.phiA && !*was_high, falling = !r.c.phiA && *was_high;
                *was_high = r.c.phiA;
                if (rising || falling)
                    at_edge(r, rising);
            };
        });
    return out;
}

// ---- a store hit ----

// r0 the line (filled by a load first), r5 the data; the store, then at
// once the instruction under test. The instruction cache is on and the
// loop's first pass does neither, so on the second the two follow each
// other through the pipeline.
const char* const store_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
	.word handler
body:
	ldr r0, =LINE
	ldr r5, =0x11223344
	ldr r1, [r0]                  @ the line filled
	mov r7, #2
	.balign 32
pass:
	SETUP
	cmp r7, #1
	STORE
	BEHIND
	subs r7, r7, #1
	bne pass
	mov r9, #1
	mcr p15, 0, r0, c7, c10, 4
	b epilogue
handler:
	mov r9, #2
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

struct Store_case {
    const char* what;
    const char* store;
    uint32_t offset;  // the store's address in the line
    uint32_t mask;    // the lanes it writes
};

// The word a store of 0x11223344 leaves: the data paths repeat a halfword
// or byte in every lane, and the store writes its own lanes.
uint32_t stored_word(const Store_case& k, uint32_t old_word)
{
    const uint32_t data = k.mask == ~0u                                  ? 0x11223344u
                          : (k.mask == 0xFFFFu || k.mask == 0xFFFF0000u) ? 0x33443344u
                                                                         : 0x44444444u;
    return (old_word & ~k.mask) | (data & k.mask);
}

// Word, halfword and byte stores, each lane, in either half of the line.
const Store_case store_cases[] = {
    {"word, first half", "streq r5, [r0, #4]", 4, 0xFFFFFFFFu},
    {"word, second half", "streq r5, [r0, #24]", 24, 0xFFFFFFFFu},
    {"halfword, lanes 0-1", "strheq r5, [r0, #8]", 8, 0x0000FFFFu},
    {"halfword, lanes 2-3", "strheq r5, [r0, #22]", 22, 0xFFFF0000u},
    {"byte, lane 0", "strbeq r5, [r0, #12]", 12, 0x000000FFu},
    {"byte, lane 1", "strbeq r5, [r0, #17]", 17, 0x0000FF00u},
    {"byte, lane 2", "strbeq r5, [r0, #2]", 2, 0x00FF0000u},
    {"byte, lane 3", "strbeq r5, [r0, #31]", 31, 0xFF000000u},
};

struct Line_kind {
    const char* what;
    uint32_t line, base;  // the line's address and its words' value in memory
    bool mini;
};
const Line_kind line_kinds[] = {{"main line", 0x2000, 0xA000, false}, {"mini line", 0x102000, 0xB000, true}};

// The stored word and the line's dirty bits at every edge from the rising
// edge the box takes the store at until two cycles after; the load behind
// it gets the new word.
TEST(DsideStoreEdges, AStoreHitsWordAtTheFallingEdgeAndItsDirtyHalfAtTheRisingEdgeAfter)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    for (const Line_kind& kind : line_kinds)
        for (const Store_case& k : store_cases)
            for (const bool fast : {false, true}) {
                SCOPED_TRACE(std::string(kind.what) + ", " + k.what +
                             (fast ? ", core clock twice the bus" : ", core on the bus clock"));
                const uint32_t address = kind.line + k.offset, word = address & ~3u;
                const std::string source = substitute(
                    store_program, {{"LINE", hex(kind.line)},
                                    {"SETUP", ""},
                                    {"STORE", k.store},
                                    {"BEHIND", "ldreq r6, [r0, #" + std::to_string(word - kind.line) + "]"}});
                struct Edge {
                    bool rising;
                    uint32_t word, dirty;
                };
                std::vector<Edge> edges;
                int load_at = -1, seen = -1;
                Outcome out = run(source, fast, [&](core_test::Core_rig& r, bool rising) {
                    const Core_signals& c = r.c;
                    if (edges.empty() && !(rising && c.m_store && c.d_hold == address))
                        return;
                    ++seen;
                    if (rising && c.m_load && c.d_hold == word && load_at < 0)
                        load_at = seen;
                    if (edges.size() >= 6)
                        return;
                    const int slot = slot_of(r.m.dside, kind.line);
                    const uint32_t bank = (kind.line >> 5) & 7;
                    edges.push_back({rising,
                                     slot < 0 ? 0 : r.m.dside.dcache_data[bank][slot][(word >> 2) & 7],
                                     slot < 0 ? 8 : r.m.dside.dcache_tags[bank][slot] & 6});
                });
                ASSERT_TRUE(out.ok) << out.error;
                EXPECT_EQ(out.reports, 0u);
                EXPECT_EQ(out.r.r[9], 1u) << "the program ran to its end";
                ASSERT_EQ(edges.size(), 6u) << "the store was taken";
                const uint32_t old_word = kind.base + ((word - kind.line) >> 2);
                const uint32_t new_word = stored_word(k, old_word);
                const uint32_t half = (word & 0x10) ? 2u : 4u;
                // Taken, falling, rising, falling, rising, falling.
                const std::vector<uint32_t> want_words = {old_word, new_word, new_word,
                                                          new_word, new_word, new_word};
                const std::vector<uint32_t> want_dirty = {0, 0, half, half, half, half};
                for (size_t i = 0; i < edges.size(); ++i) {
                    EXPECT_EQ(edges[i].rising, i % 2 == 0) << "edge " << i;
                    EXPECT_EQ(edges[i].word, want_words[i]) << "the word at edge " << i;
                    EXPECT_EQ(edges[i].dirty, want_dirty[i]) << "the dirty bits at edge " << i;
                }
                EXPECT_EQ(load_at, 2) << "the load taken at the rising edge after the store's";
                EXPECT_EQ(out.r.r[6], new_word) << "the load right behind";
            }
}

// A copy back of the line right behind the store (with and without
// invalidating it) carries the stored word in the half the store made
// dirty, and that half only.
TEST(DsideStoreEdges, ACopyBackRightBehindAStoreHitCarriesItsWordAndDirtyHalf)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const struct {
        const char* what;
        const char* operation;
        bool invalidates;
    } operations[] = {{"copy back", "mcreq p15, 0, r0, c7, c10, 1", false},
                      {"copy back and invalidate", "mcreq p15, 0, r0, c7, c14, 1", true}};
    const Store_case stores[] = {store_cases[0], store_cases[1], store_cases[6]};
    for (const Line_kind& kind : line_kinds)
        for (const auto& op : operations)
            for (const Store_case& k : stores)
                for (const bool fast : {false, true}) {
                    SCOPED_TRACE(std::string(kind.what) + ", " + op.what + ", " + k.what +
                                 (fast ? ", core clock twice the bus" : ", core on the bus clock"));
                    const uint32_t address = kind.line + k.offset, word = address & ~3u;
                    const std::string source = substitute(store_program, {{"LINE", hex(kind.line)},
                                                                          {"SETUP", ""},
                                                                          {"STORE", k.store},
                                                                          {"BEHIND", op.operation}});
                    int edge = -1, copy_back_at = -1;
                    Outcome out = run(source, fast, [&](core_test::Core_rig& r, bool rising) {
                        const Core_signals& c = r.c;
                        if (edge < 0 && !(rising && c.m_store && c.d_hold == address))
                            return;
                        ++edge;
                        if (rising && c.m_castout_hit && copy_back_at < 0)
                            copy_back_at = edge;
                    });
                    ASSERT_TRUE(out.ok) << out.error;
                    EXPECT_EQ(out.reports, 0u);
                    EXPECT_EQ(out.r.r[9], 1u) << "the program ran to its end";
                    EXPECT_EQ(copy_back_at, 2) << "the copy back taken at the rising edge after the store's";
                    const uint32_t half = word & 0x10;
                    std::string want, got;
                    for (uint32_t i = 0; i < 4; ++i)
                        want += hex(kind.line + half + 4 * i) + (i ? "w " : "nw ");
                    uint32_t stored = 0;
                    int writes = 0;
                    for (const Beat& b : out.beats) {
                        if (!b.write || b.address < kind.line || b.address >= kind.line + 32)
                            continue;
                        got += hex(b.address) + (b.tran == 2 ? "nw " : "w ");
                        ++writes;
                        if (b.address == word)
                            stored = b.data;
                    }
                    EXPECT_EQ(got, want) << "the dirty half written back";
                    EXPECT_EQ(writes, 4);
                    const uint32_t old_word = kind.base + ((word - kind.line) >> 2);
                    EXPECT_EQ(stored, stored_word(k, old_word)) << "the stored word";
                    const int slot = slot_of(*out.d, kind.line);
                    if (op.invalidates) {
                        EXPECT_EQ(slot, -1) << "invalidated";
                    } else {
                        ASSERT_GE(slot, 0) << "still cached";
                        EXPECT_EQ(out.d->dcache_tags[(kind.line >> 5) & 7][slot] & 6, 0u) << "and clean";
                    }
                }
}

// A store that hits but fails its checks (a write breakpoint on its
// address) is written at the falling edge and put back from the saved word
// at the next one, and the abort is taken. Its own half stays clean; the
// fix-up is a store of the next cycle, whose checks read as passed (the
// aborted request is no longer offered), so it marks the half dirty at the
// rising edge after it, with the words memory holds.
TEST(DsideStoreEdges, AStoreHitThatFailsItsChecksIsPutBackInTheNextCycle)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const Store_case stores[] = {store_cases[0], store_cases[3], store_cases[7]};
    for (const Line_kind& kind : line_kinds)
        for (const Store_case& k : stores)
            for (const bool fast : {false, true}) {
                SCOPED_TRACE(std::string(kind.what) + ", " + k.what +
                             (fast ? ", core clock twice the bus" : ", core on the bus clock"));
                const uint32_t address = kind.line + k.offset, word = address & ~3u;
                const std::string setup = "ldr r2, =" + hex(address) +
                                          "\n\tmcr p15, 0, r2, c14, c0, 0"
                                          "\n\tmov r2, #2"
                                          "\n\tmcr p15, 0, r2, c14, c3, 0";
                const std::string source = substitute(
                    store_program, {{"LINE", hex(kind.line)},
                                    {"SETUP", setup},
                                    {"STORE", k.store},
                                    {"BEHIND", "ldreq r6, [r0, #" + std::to_string(word - kind.line) + "]"}});
                struct Edge {
                    uint32_t word, dirty;
                };
                std::vector<Edge> edges;
                Outcome out = run(source, fast,
                                  [&](core_test::Core_rig& r, bool rising) {
                                      const Core_signals& c = r.c;
                                      if (edges.empty() && !(rising && c.m_store && c.d_hold == address))
                                          return;
                                      if (edges.size() >= 6)
                                          return;
                                      const int slot = slot_of(r.m.dside, kind.line);
                                      const uint32_t bank = (kind.line >> 5) & 7;
                                      edges.push_back(
                                          {slot < 0 ? 0 : r.m.dside.dcache_data[bank][slot][(word >> 2) & 7],
                                           slot < 0 ? 8 : r.m.dside.dcache_tags[bank][slot] & 6});
                                  },
                                  0, {{0x10, 3}});
                ASSERT_TRUE(out.ok) << out.error;
                EXPECT_EQ(out.reports, 0u);
                EXPECT_EQ(out.r.r[9], 2u) << "the store aborted";
                ASSERT_EQ(edges.size(), 6u);
                const uint32_t old_word = kind.base + ((word - kind.line) >> 2);
                const uint32_t new_word = stored_word(k, old_word);
                const std::vector<uint32_t> want = {old_word, new_word, new_word,
                                                    old_word, old_word, old_word};
                const uint32_t half = (word & 0x10) ? 2u : 4u;
                const std::vector<uint32_t> want_dirty = {0, 0, 0, 0, half, half};
                for (size_t i = 0; i < edges.size(); ++i) {
                    EXPECT_EQ(edges[i].word, want[i]) << "the word at edge " << i;
                    EXPECT_EQ(edges[i].dirty, want_dirty[i]) << "the dirty bits at edge " << i;
                }
            }
}

// ---- the end of a fill ----

// Two misses to lines of one bank, the second taken right as the first's
// fill ends (or later), then a third line of the bank.
const char* const fill_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r0, =LINE
	ldr r1, [r0]                  @ A
	GAP
	ldr r2, [r0, #0x100]          @ B, the same bank
	ldr r3, [r0, #0x200]          @ C, the same bank
	ldr r4, [r0, #0x204]          @ C's line again, once filled
	mov r9, #1
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

// The bank's pointer (main lines) or mini choice at each edge around each
// fill's last word: as it was through the falling edge of the last word,
// moved on at the rising edge after; the miss taken at that rising edge
// picks the next victim.
TEST(DsideStoreEdges, TheFillPointerAndMiniChoiceMoveAtTheRisingEdgeAfterTheLastWord)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const struct {
        const char* what;
        const char* gap;
        bool right_after;
    } gaps[] = {{"B taken as A's fill ends", "", true},
                {"B taken later", ".rept 30\n\tmov r8, r8\n\t.endr", false}};
    for (const Line_kind& kind : line_kinds)
        for (const auto& g : gaps)
            for (const bool fast : {false, true})
                for (const int waits : {0, 2}) {
                    SCOPED_TRACE(std::string(kind.what) + ", " + g.what +
                                 (fast ? ", core clock twice the bus" : ", core on the bus clock") +
                                 (waits ? ", wait cycles on each read beat" : ""));
                    const uint32_t bank = (kind.line >> 5) & 7;
                    const std::string source =
                        substitute(fill_program, {{"LINE", hex(kind.line)}, {"GAP", g.gap}});
                    struct Edge {
                        bool rising;
                        uint32_t choice;
                    };
                    // Per fill of A, B and C: the edges from two before its last
                    // word's falling edge to two after.
                    std::vector<std::vector<Edge>> fills;
                    std::vector<Edge> recent;
                    int after = -1;
                    // Each miss's victim as the falling edge after its capture sees it:
                    // the equations' and the line the engine fills.
                    std::vector<uint32_t> victims, engine_victims;
                    std::vector<int> taken_right_after;
                    bool last_rise_after_fill = false, pending_victim = false;
                    const auto ours = [&kind](uint32_t a) {
                        return (a & 0xFF) == (kind.line & 0xFF) && a - kind.line < 0x300;
                    };
                    Outcome out = run(
                        source, fast,
                        [&](core_test::Core_rig& r, bool rising) {
                            const Core_signals& c = r.c;
                            const uint32_t choice =
                                kind.mini ? c.dcache_mini_lru[bank] : c.dcache_fill_ptr[bank];
                            recent.push_back({rising, choice});
                            if (recent.size() > 3)
                                recent.erase(recent.begin());
                            if (after >= 0) {
                                fills.back().push_back({rising, choice});
                                if (++after == 2)
                                    after = -1;
                            }
                            const bool last_word = !rising && c.m_fill && c.m_b_dvalid &&
                                                   (c.dcache_cntr & 7) == 7 && ours(c.d_hold);
                            if (last_word) {
                                fills.push_back(recent);
                                after = 0;
                            }
                            if (rising) {
                                // The rising edge that takes the miss (a walk's look-up
                                // again comes first).
                                if (c.m_load && ours(c.d_hold) && r.m.dside.state == Core_dside::MISS) {
                                    taken_right_after.push_back(last_rise_after_fill ? 1 : 0);
                                    pending_victim = true;
                                }
                                last_rise_after_fill = false;
                            } else {
                                if (pending_victim) {
                                    victims.push_back(c.dfill_entry);
                                    engine_victims.push_back(r.m.dside.fill_line);
                                    pending_victim = false;
                                }
                                last_rise_after_fill = last_word;
                            }
                        },
                        waits);
                    ASSERT_TRUE(out.ok) << out.error;
                    EXPECT_EQ(out.reports, 0u);
                    EXPECT_EQ(out.r.r[9], 1u) << "the program ran to its end";
                    ASSERT_EQ(fills.size(), 3u) << "three fills";
                    ASSERT_EQ(victims.size(), 3u);
                    ASSERT_EQ(taken_right_after.size(), 3u);
                    EXPECT_EQ(taken_right_after[1], g.right_after ? 1 : 0)
                        << "B taken at the rising edge after A's last word";
                    EXPECT_EQ(engine_victims, victims) << "the engine fills the equations' victim";
                    for (size_t f = 0; f < fills.size(); ++f) {
                        SCOPED_TRACE("fill " + std::to_string(f));
                        const std::vector<Edge>& e = fills[f];
                        ASSERT_EQ(e.size(), 5u);
                        // Falling, rising, the last word's falling, rising, falling.
                        const uint32_t before = e[0].choice;
                        const uint32_t moved = kind.mini ? before ^ 1 : (before + 1) & 31;
                        EXPECT_FALSE(e[2].rising);
                        EXPECT_EQ(e[1].choice, before);
                        EXPECT_EQ(e[2].choice, before) << "at the last word's falling edge";
                        EXPECT_TRUE(e[3].rising);
                        EXPECT_EQ(e[3].choice, moved) << "at the rising edge after";
                        EXPECT_EQ(e[4].choice, moved);
                        // The main lines in turn from the pointer; the mini line not
                        // used last.
                        EXPECT_EQ(victims[f], kind.mini ? 32 + (before ^ 1) : before) << "the victim";
                        if (f) {
                            EXPECT_EQ(fills[f - 1][4].choice, before) << "nothing moved it between";
                        }
                    }
                    // A, B and C where their misses put them; among the mini lines C
                    // has replaced A.
                    EXPECT_EQ(slot_of(*out.d, kind.line + 0x100), static_cast<int>(victims[1]));
                    EXPECT_EQ(slot_of(*out.d, kind.line + 0x200), static_cast<int>(victims[2]));
                    EXPECT_EQ(slot_of(*out.d, kind.line), kind.mini ? -1 : static_cast<int>(victims[0]));
                    EXPECT_EQ(out.r.r[1], kind.base);
                    EXPECT_EQ(out.r.r[2], 0xD0000000u | (kind.line + 0x100));
                    EXPECT_EQ(out.r.r[3], 0xD0000000u | (kind.line + 0x200));
                    EXPECT_EQ(out.r.r[4], 0xD0000000u | (kind.line + 0x204));
                }
}

}  // namespace

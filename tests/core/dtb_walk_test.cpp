// The data translation buffer and its table walk, run from reset on small
// programs: the entry each kind of descriptor makes, when it is written and
// when the replacement pointer moves, the pointer's wrap with the victim
// kept from hitting while it is refilled, the entry and whole
// invalidations, a double hit, and walks that end in a fault or a bus
// abort writing nothing; the data abort's phases and the fault registers'
// load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/dside.h"
#include "kernel/sim/schedule.h"
#include "tests/core/arm_model.h"

namespace {

using namespace arm_diff;

struct Walk_run {
    Result r;
    std::unique_ptr<Core_signals> c = std::make_unique<Core_signals>();
    std::unique_ptr<Core_dside> d = std::make_unique<Core_dside>();
    std::vector<core_test::Core_rig::Beat> beats;
    uint32_t bugchks = 0;
    std::string error;
    bool ok = false;
};

// The program's body with ACCESS substituted; words 2 (handler) and 3
// (the data abort's vector target) are labels.
const char* const program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word handler
body:
	mov r6, #0
ACCESS
	mov r6, #1
	b epilogue
handler:
	mrc p15, 0, r7, c5, c0, 0
	mrc p15, 0, r8, c6, c0, 0
epilogue:
	b epilogue
	.ltorg
)";

// Translation on (no caches) with the table at 0x4000, section 0 mapped
// onto itself; more is given by tables.
Walk_run run_walks(const std::string& access, const std::function<void(core_test::Core_rig&)>& tables,
                   const std::function<void(core_test::Core_rig&)>& each_cycle = {})
{
    Walk_run res;
    std::string src = program;
    src.replace(src.find("ACCESS"), 6, access);
    Scratch dir;
    const Built b = build(Program{src, 0}, dir.path);
    if (!b.error.empty()) {
        res.error = b.error;
        return res;
    }
    const uint32_t handler = b.image.size() > 2 ? b.image[2] : 0;
    res.ok = run_model(
        b, &res.r, &res.error, {{0x10, handler}},
        [&](const core_test::Core_rig& rig) {
            *res.c = rig.c;
            *res.d = rig.m.dside;
            res.beats = rig.beats;
            res.bugchks = rig.m.bugchk_count;
        },
        each_cycle,
        [&](core_test::Core_rig& rig) {
            rig.memory[0x4000] = 0xC02;
            if (tables)
                tables(rig);
            setup_translation(rig, 0x01);
        });
    return res;
}

bool read_at(const std::vector<core_test::Core_rig::Beat>& beats, uint32_t address)
{
    for (const auto& b : beats)
        if (!b.write && b.address == address)
            return true;
    return false;
}

// Each kind of descriptor makes its entry (the load's literal walked
// section 0 into entry 0 first); the entry is written in a low half of the
// clock, while the pointer still names it, and the pointer moves on at a
// later falling edge; the look-up after the walk hits the new entry.
TEST(DtbWalk, EachDescriptorKindMakesItsEntry)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    struct Case {
        const char* what;
        uint32_t va, pa;
        uint32_t level1, level2_at, level2;  // level2_at 0: none
        uint32_t virt, phys, prot;
    } const cases[] = {
        {"section", 0x00312344, 0x00712344, 0x00700000 | 3 << 10 | 5 << 5 | 0xC | 2, 0, 0, 0x00300001,
         0x00700000, 0xC | 0xFF0 | 5 << 13 | 1},
        {"large page", 0x00456788, 0x00A36788, 0x9000 | 6 << 5 | 1, 0x9158,
         0x00A30000 | 0 << 10 | 3 << 8 | 2 << 6 | 1 << 4 | 4 | 1, 0x00450001, 0x00A30000,
         0x390 | 6 << 13 | 4 | 2},
        {"small page", 0x00567ABC, 0x00B45ABC, 0x9400 | 9 << 5 | 1, 0x959C, 0x00B45000 | 0xFF0 | 8 | 2,
         0x00567001, 0x00B45000, 0xFF0 | 9 << 13 | 8 | 3},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        struct {
            int writes = 0;
            uint32_t pointer_at_write = 99, entry_at_write = 0, phase_at_write = 9;
            int moved = 0;
            uint32_t pointer_after = 99, piped_after = 9, phase_after = 9;
            int looked_up = 0;
            uint32_t hit = 0, pa = 0;
        } seen;
        uint32_t last_piped = 0, last_pointer = 0;
        const Walk_run out = run_walks(
            "\tldr r0, =" + std::to_string(k.va) + "\n\tldr r1, [r0]\n",
            [&](core_test::Core_rig& rig) {
                rig.memory[0x4000 + (k.va >> 20) * 4] = k.level1;
                if (k.level2_at)
                    rig.memory[k.level2_at] = k.level2;
                rig.memory[k.pa] = 0xA1B2C3D4;
            },
            [&](core_test::Core_rig& rig) {
                const Core_signals& c = rig.c;
                if (c.dtb_write_piped && !last_piped && c.d_hold == k.va) {
                    ++seen.writes;
                    seen.pointer_at_write = c.dtlb_fill_entry;
                    seen.entry_at_write = rig.m.dside.dtb[1][0];
                    seen.phase_at_write = c.phiA;
                }
                if (seen.writes && c.dtlb_fill_entry != last_pointer && !seen.moved) {
                    seen.moved = 1;
                    seen.pointer_after = c.dtlb_fill_entry;
                    seen.piped_after = c.dtb_write_piped;
                    seen.phase_after = c.phiA;
                }
                if (c.dlookup_state && c.d_hold == k.va && !seen.looked_up) {
                    seen.looked_up = 1;
                    seen.hit = c.d_mmu_hit;
                    seen.pa = c.d_pa_temp;
                }
                last_piped = c.dtb_write_piped;
                last_pointer = c.dtlb_fill_entry;
            });
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[1], 0xA1B2C3D4u) << "the word at the physical address";
        const uint32_t* e = out.d->dtb[1];
        EXPECT_EQ(e[0], k.virt);
        EXPECT_EQ(e[1], k.phys);
        EXPECT_EQ(e[2], k.prot);
        EXPECT_EQ(out.d->dtb[0][0], 1u) << "the literal's section 0";
        EXPECT_EQ(out.c->dtlb_fill_entry, 2u);
        EXPECT_EQ(out.bugchks, 0u) << "the bus's word dropped after each entry's write";
        EXPECT_TRUE(read_at(out.beats, 0x4000 + (k.va >> 20) * 4)) << "first-level read";
        if (k.level2_at) {
            EXPECT_TRUE(read_at(out.beats, k.level2_at)) << "second-level read";
        }
        EXPECT_EQ(seen.writes, 1);
        EXPECT_EQ(seen.pointer_at_write, 1u) << "the pointer names the entry it writes";
        EXPECT_EQ(seen.entry_at_write, k.virt) << "written with the piped flag";
        EXPECT_EQ(seen.phase_at_write, 0u) << "written at a falling edge";
        EXPECT_EQ(seen.pointer_after, 2u);
        EXPECT_EQ(seen.piped_after, 0u) << "the flag goes as the pointer moves";
        EXPECT_EQ(seen.phase_after, 0u) << "the pointer moves at a falling edge";
        EXPECT_EQ(seen.looked_up, 1);
        EXPECT_EQ(seen.hit, 1u);
        EXPECT_EQ(seen.pa, k.pa);
    }
}

// 33 walks (sections 1 to 33): the 33rd overwrites entry 0, and while it
// is walked, entry 0, the victim, does not hit.
TEST(DtbWalk, ThePointerWrapsAndTheVictimIsInvalidDuringTheWalk)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    int victim_samples = 0, victim_valid = 0;
    const Walk_run out = run_walks(
        "\tmov r0, #0x100000\n\tmov r2, #33\nloop:\n\tldr r1, [r0]\n"
        "\tadd r0, r0, #0x100000\n\tsubs r2, r2, #1\n\tbne loop\n",
        [](core_test::Core_rig& rig) {
            for (uint32_t s = 1; s <= 33; ++s) {
                rig.memory[0x4000 + 4 * s] = s << 20 | 0xC02;
                rig.memory[s << 20] = s;
            }
        },
        [&](core_test::Core_rig& rig) {
            const Core_signals& c = rig.c;
            if (c.d_hold == 33u << 20 && c.dlevel1_fetch && !c.phiA && !c.dtb_write_piped) {
                ++victim_samples;
                victim_valid += rig.m.dside.dtb[0][0] & 1;
            }
        });
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.r.r[1], 33u);
    EXPECT_EQ(out.d->dtb[0][0], 33u << 20 | 1) << "the 33rd walk's entry";
    EXPECT_EQ(out.d->dtb[1][0], 2u << 20 | 1) << "the second walk's entry stays";
    EXPECT_EQ(out.d->dtb[31][0], 32u << 20 | 1);
    EXPECT_EQ(out.c->dtlb_fill_entry, 1u);
    EXPECT_GT(victim_samples, 0);
    EXPECT_EQ(victim_valid, 0) << "the entry being refilled hit during the walk";
}

// The entry and whole invalidations. The coprocessor operation follows
// the load that walks at once, so it is presented while the walk is under
// way and taken after it; the next load walks again unless the entry
// stayed. Entries: 0 the literal's section 0, 1 section 3 (the load), 2
// the load after the operation.
TEST(DtbWalk, EntryAndWholeInvalidation)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    struct Case {
        const char* what;
        const char* op;
        uint32_t valid[3];
        uint32_t walks;
    } const cases[] = {
        {"entry", "mcr p15, 0, r0, c8, c6, 1", {1, 0, 1}, 3},
        {"entry of an address nothing maps", "mov r3, #0x500000\n\tmcr p15, 0, r3, c8, c6, 1", {1, 1, 0}, 2},
        {"whole", "mcr p15, 0, r0, c8, c7, 0", {0, 0, 1}, 3},
        {"data cache entry (not the DTB)", "mcr p15, 0, r0, c7, c6, 1", {1, 1, 0}, 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        uint32_t walks = 0, last = 0;
        const Walk_run out = run_walks(
            std::string("\tldr r0, =0x300010\n\tldr r1, [r0]\n\t") + k.op + "\n\tldr r2, [r0]\n",
            [](core_test::Core_rig& rig) {
                rig.memory[0x400C] = 0x700000 | 0xC02;
                rig.memory[0x700010] = 0x5151;
            },
            [&](core_test::Core_rig& rig) {
                walks += rig.c.dlevel1_fetch && !last;
                last = rig.c.dlevel1_fetch;
            });
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[1], 0x5151u);
        EXPECT_EQ(out.r.r[2], 0x5151u);
        for (int e = 0; e < 3; ++e)
            EXPECT_EQ(out.d->dtb[e][0] & 1, k.valid[e]) << "entry " << e;
        EXPECT_EQ(walks, k.walks);
    }
}

// Two entries that map one address: the look-up reports it and the last
// wins; an entry invalidation removes both, whatever their sizes, with its
// trace lines, and starts no walk of its own.
TEST(DtbWalk, DoubleHitAndItsInvalidation)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    static std::string printed;
    printed.clear();
    Schedule schedule;
    schedule.callbacks.output_message = [](const char* text) { printed += text; };
    bool placed = false;
    uint32_t walks = 0, last = 0;
    const Walk_run out = run_walks(
        "\tldr r0, =0x300010\n\tldr r1, [r0]\n\tmcr p15, 0, r0, c8, c6, 1\n"
        "\tldr r2, [r0]\n",
        [](core_test::Core_rig& rig) {
            rig.memory[0x400C] = 0x900000 | 0xC02;
            rig.memory[0x700010] = 0x7777;
            rig.memory[0x800010] = 0x8888;
            rig.memory[0x900010] = 0x9999;
            rig.m.a_trace = 8;
        },
        [&](core_test::Core_rig& rig) {
            Core_signals& c = rig.c;
            if (!placed && !c.d_dtb_flush_all) {
                // A section to 0x700000 and, after it, a small page to
                // 0x800000, both for 0x300010.
                uint32_t(*dtb)[3] = rig.m.dside.dtb;
                dtb[2][0] = 0x00300001;
                dtb[2][1] = 0x00700000;
                dtb[2][2] = 0xFF0 | 1;
                dtb[5][0] = 0x00300001;
                dtb[5][1] = 0x00800000;
                dtb[5][2] = 0xFF0 | 3;
                placed = true;
            }
            walks += c.dlevel1_fetch && !last;
            last = c.dlevel1_fetch;
        });
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.r.r[1], 0x8888u) << "the last hitting entry wins";
    EXPECT_EQ(out.r.r[2], 0x9999u) << "walked again after the invalidation";
    EXPECT_GE(out.bugchks, 1u);
    EXPECT_NE(printed.find("Multiple DTB hits on lookup"), std::string::npos) << printed;
    EXPECT_NE(printed.find("purging section tlb to addr = 0x300010 in cycle"), std::string::npos) << printed;
    EXPECT_NE(printed.find("purging spage tlb to addr = 0x300010 in cycle"), std::string::npos) << printed;
    EXPECT_NE(printed.find("writing dtlb for section = 0x300001 in cycle"), std::string::npos) << printed;
    EXPECT_EQ(out.d->dtb[2][0] & 1, 0u);
    EXPECT_EQ(out.d->dtb[5][0] & 1, 0u);
    EXPECT_EQ(walks, 2u) << "the literal's and the last load's";
}

// A walk that ends in a translation fault or a bus abort writes no entry
// and leaves the pointer; the fault status names the level.
TEST(DtbWalk, FaultedWalksWriteNothing)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const char* const load = "ldr r1, [r0]";
    // A read-buffer load is translated (and walked) as a load is.
    const char* const sb_load = "mcr p15, 0, r0, c9, c0, 2";
    struct Case {
        const char* what;
        const char* access;
        uint32_t va;
        uint32_t fsr;
    } const cases[] = {
        {"first-level translation fault", load, 0x100010, 0xD5},
        {"second-level translation fault", load, 0x200020, 0x67},
        {"bus abort on the first-level read", load, 0x800000, 0x0C},
        {"bus abort on the second-level read", load, 0x900000, 0x3E},
        {"read-buffer load, first-level translation fault", sb_load, 0x100010, 0xD5},
        {"read-buffer load, bus abort on the second-level read", sb_load, 0x900000, 0x3E},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // The address from a literal, which section 0's walk brings in,
        // even where a move could make it.
        const Walk_run out = run_walks(
            std::string("\tldr r0, 1f\n\t") + k.access + "\n\tb 2f\n1:\t.word " + std::to_string(k.va) +
                "\n2:\n",
            [](core_test::Core_rig& rig) {
                auto& mem = rig.memory;
                mem[0x4004] = 0xD << 5;             // invalid, domain 13
                mem[0x4008] = 0x9000 | 6 << 5 | 1;  // coarse, empty, domain 6
                mem[0x9000] = 0;
                mem[0x4020] = 0x800000 | 0xC02;     // its own read errors
                mem[0x4024] = 0x9800 | 3 << 5 | 1;  // second-level read errors
            },
            [](core_test::Core_rig& rig) {
                const uint32_t a = rig.pending.beat.address;
                rig.error = rig.pending.valid && (a == 0x4020 || (a & ~3u) == 0x9800);
            });
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[6], 0u) << "the access aborted";
        EXPECT_EQ(out.r.r[7] & 0x2FF, k.fsr);
        EXPECT_EQ(out.r.r[8], k.va);
        EXPECT_EQ(out.c->dtlb_fill_entry, 1u) << "only the literal's walk wrote";
        for (int e = 1; e < 32; ++e)
            EXPECT_EQ(out.d->dtb[e][0] & 1, 0u) << "entry " << e;
    }
}

// ---- the data abort ----

// Each fault raises the abort in a low half of the clock (while phiA is
// 0); it holds through the next high half and is gone by the low half
// after, and the FSR and FAR take the fault at the rising edge between.
TEST(DataAbort, RaisedInALowHalfAndTheRegistersLoadAtTheNextRisingEdge)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    struct Case {
        const char* what;
        const char* access;
        uint32_t far, fsr;
    } const cases[] = {
        {"permission (the access's own checks)", "\tmsr cpsr_c, #0x10\n\tstr r0, [r0]\n", 0x500100, 0x1F},
        {"first-level translation (the walk)", "\tldr r1, [r0]\n", 0x100010, 0xD5},
        {"bus abort on the descriptor", "\tldr r1, [r0]\n", 0x800000, 0x0C},
        {"bus abort on an uncached read", "\tldr r1, [r0]\n", 0x600004, 0x08},
        {"bus abort on an unbuffered store", "\tstr r1, [r0]\n", 0x600004, 0x08},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        struct Sample {
            uint32_t phi, abort, fsr, far, bus_abort;
        };
        std::vector<Sample> samples;
        const Walk_run out = run_walks(
            std::string("\tldr r0, 1f\n\tb 2f\n1:\t.word ") + std::to_string(k.far) + "\n2:\n" + k.access,
            [](core_test::Core_rig& rig) {
                auto& mem = rig.memory;
                mem[0x4004] = 0xD << 5;             // invalid, domain 13
                mem[0x4014] = 0x9400 | 1 << 5 | 1;  // small page AP 2, domain 1
                mem[0x9400] = 0x500000 | 0xAA0 | 2;
                mem[0x4018] = 0x600000 | 0xC00 | 2;  // uncached, unbuffered, bus errors
                mem[0x4020] = 0x800000 | 0xC02;      // its own descriptor read errors
            },
            [&](core_test::Core_rig& rig) {
                const uint32_t a = rig.pending.beat.address;
                rig.error = rig.pending.valid && ((a >= 0x600000 && a < 0x700000) || a == 0x4020);
                const Core_signals& c = rig.c;
                samples.push_back({c.phiA, c.m_data_abort, c.con_reg[5].q, c.con_reg[6].q, c.m_b_dabort});
            });
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[6], 0u) << "the access aborted";
        EXPECT_EQ(out.r.r[7] & 0x2FF, k.fsr);
        EXPECT_EQ(out.r.r[8], k.far);
        size_t first = samples.size(), count = 0;
        for (size_t i = 0; i < samples.size(); ++i)
            if (samples[i].abort) {
                first = std::min(first, i);
                ++count;
            }
        ASSERT_LT(first + 2, samples.size()) << "no abort";
        EXPECT_EQ(count, 2u) << "one low half and the high half after";
        EXPECT_EQ(samples[first].phi, 0u) << "raised while phiA is 0";
        // A bus's abort is raised in the half the box first sees it.
        const bool bus = k.fsr == 0x0C || k.fsr == 0x08;
        EXPECT_EQ(samples[first].bus_abort, bus ? 1u : 0u);
        EXPECT_EQ(samples[first - 1].bus_abort, 0u);
        EXPECT_NE(samples[first].far, k.far) << "the FAR already held the address";
        const Sample& next = samples[first + 1];
        EXPECT_EQ(next.phi, 1u);
        EXPECT_EQ(next.abort, 1u) << "held through the high half";
        EXPECT_EQ(next.fsr & 0x2FF, k.fsr) << "loaded at the rising edge";
        EXPECT_EQ(next.far, k.far);
        EXPECT_EQ(samples[first + 2].abort, 0u);
    }
}

// Below 32 MB an address is relocated by the process identifier; a fault
// there keeps the relocated address's low 25 bits in the FAR.
TEST(DataAbort, ARelocatedAddressKeepsItsLow25BitsInTheFar)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const Walk_run out = run_walks("\tmov r1, #0x02000000\n\tmcr p15, 0, r1, c13, c0, 0\n"
                                   "\tldr r0, 1f\n\tb 2f\n1:\t.word 0x100010\n2:\n\tldr r1, [r0]\n",
                                   // The relocated program's megabyte is the first one; the relocated
                                   // access's has no section.
                                   [](core_test::Core_rig& rig) {
                                       rig.memory[0x4080] = 0xC02;
                                       rig.memory[0x4084] = 0;
                                   });
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.r.r[6], 0u) << "the access aborted";
    // The relocated address 0x02100010 has no section: a first-level
    // translation fault in domain 0.
    EXPECT_EQ(out.r.r[7] & 0x2FF, 0x05u);
    EXPECT_EQ(out.r.r[8], 0x00100010u);
    EXPECT_EQ(out.c->con_reg[6].q, 0x00100010u);
}

// With translation off every address is its own, though an entry that
// maps it stays valid; nothing is cacheable then.
TEST(DtbWalk, WithTranslationOffEveryAddressIsItsOwn)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    uint32_t walks = 0, last = 0, cacheable = 0;
    const Walk_run out = run_walks(
        "\tldr r0, =0x300010\n\tldr r1, [r0]\n\tmov r2, #0\n\tmcr p15, 0, r2, c1, c0, 0\n"
        "\tldr r2, [r0]\n",
        [](core_test::Core_rig& rig) {
            rig.memory[0x400C] = 0x700000 | 0xC00 | 0xC | 2;  // cacheable, bufferable
            rig.memory[0x700010] = 0x7070;
            rig.memory[0x300010] = 0x3030;
        },
        [&](core_test::Core_rig& rig) {
            walks += rig.c.dlevel1_fetch && !last;
            last = rig.c.dlevel1_fetch;
            if (!rig.c.dtrans && rig.c.d_hold == 0x300010)
                cacheable |= rig.c.d_cacheable | rig.c.d_bufferable;
        });
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.r.r[1], 0x7070u) << "translated";
    EXPECT_EQ(out.r.r[2], 0x3030u) << "its own address";
    EXPECT_EQ(out.c->d_pa_temp, 0x300010u);
    EXPECT_EQ(out.d->dtb[1][0], 0x00300001u) << "the entry stays";
    EXPECT_EQ(walks, 2u) << "the literal's and the first load's";
    EXPECT_EQ(cacheable, 0u);
}

// With translation off the look-up still decodes an entry that maps the
// address: an alignment fault there reports the section's status (0001),
// elsewhere the page's (0011).
TEST(DtbWalk, WithTranslationOffAStaleSectionEntryNamesTheFaultsColumn)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    struct Case {
        const char* what;
        const char* address;
        uint32_t fsr;
    } const cases[] = {
        {"the walked section", "0x300010", 0x01},
        {"an address no entry maps", "0x500010", 0x03},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const Walk_run out =
            run_walks(std::string("\tldr r0, =0x300010\n\tldr r1, [r0]\n\tldr r0, =") + k.address +
                          "\n\tmov r2, #2\n\tmcr p15, 0, r2, c1, c0, 0\n\tldr r1, [r0, #1]\n",
                      [](core_test::Core_rig& rig) { rig.memory[0x400C] = 0x300000 | 0xC02; });
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[6], 0u) << "the misaligned load aborted";
        EXPECT_EQ(out.r.r[7] & 0x2FF, k.fsr);
        EXPECT_EQ(out.r.r[8], std::strtoul(k.address, nullptr, 0) + 1);
    }
}

// The access permission a hit uses: a small page's subpage by address
// bits 11:10, a large page's by bits 15:14; a user write faults on AP 2
// and not on AP 3 (client domain), and not at all in a manager domain.
TEST(DtbWalk, APageChecksTheSubpageItsAddressSelects)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    // AP0 3, AP1 2, AP2 3, AP3 2.
    const uint32_t aps = 3 << 4 | 2 << 6 | 3 << 8 | 2 << 10;
    struct Case {
        const char* what;
        uint32_t va;
        uint32_t domain;  // 1 client, 3 manager (domain access field of domain 1)
        bool faults;
    } const cases[] = {
        {"small page, subpage 0", 0x500004, 1, false}, {"small page, subpage 1", 0x500404, 1, true},
        {"small page, subpage 2", 0x500804, 1, false}, {"small page, subpage 3", 0x500C04, 1, true},
        {"large page, subpage 1", 0x604004, 1, true},  {"large page, subpage 2", 0x608404, 1, false},
        {"large page, subpage 3", 0x60C004, 1, true},  {"small page, subpage 1, manager", 0x500404, 3, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string dacr = k.domain == 3 ? "0x5555555d" : "0x55555555";
        const Walk_run out = run_walks(
            "\tldr r0, =" + dacr + "\n\tmcr p15, 0, r0, c3, c0, 0\n\tldr r0, 1f\n\tb 2f\n1:\t.word " +
                std::to_string(k.va) + "\n2:\n\tmsr cpsr_c, #0x10\n\tstr r0, [r0]\n",
            [&](core_test::Core_rig& rig) {
                auto& mem = rig.memory;
                mem[0x4014] = 0x9400 | 1 << 5 | 1;  // 0x500000: coarse, domain 1
                mem[0x9400] = 0x500000 | aps | 2;   // its small page 0
                mem[0x4018] = 0x9800 | 1 << 5 | 1;  // 0x600000: coarse, domain 1
                for (uint32_t i = 0; i < 16; ++i)   // its large page 0
                    mem[0x9800 + 4 * i] = 0x600000 | aps | 1;
            });
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[6], k.faults ? 0u : 1u);
        if (k.faults) {
            EXPECT_EQ(out.r.r[7] & 0x2FF, 0x1Fu) << "page permission fault, domain 1";
            EXPECT_EQ(out.r.r[8], k.va);
        }
    }
}

// The walk's trace lines: each descriptor as the box takes it (x_trace bit
// 0) and the entry it writes (the monitor's a_trace bit 3).
TEST(DtbWalk, TheWalkIsTraced)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    static std::string printed;
    printed.clear();
    Schedule schedule;
    schedule.callbacks.output_message = [](const char* text) { printed += text; };
    const uint32_t level1 = 0x9400 | 9 << 5 | 1, level2 = 0x00B45000 | 0xFF0 | 8 | 2;
    bool tracing = false;
    const Walk_run out = run_walks(
        "\tldr r0, 1f\n\tldr r1, [r0]\n\tb 2f\n1:\t.word 0x567abc\n2:\n",
        [&](core_test::Core_rig& rig) {
            rig.memory[0x4014] = level1;
            rig.memory[0x959C] = level2;
            rig.m.a_trace = 8;
        },
        [&](core_test::Core_rig& rig) {
            // Only around the page's walk: the whole run's lines are many.
            const bool on = rig.c.d_hold == 0x567ABC;
            if (on != tracing)
                rig.c.x_trace = on;
            tracing = on;
        });
    ASSERT_TRUE(out.ok) << out.error;
    char first[64], second[64];
    snprintf(first, sizeof first, "mbox m_b_dvalid = 1\nmbox dlevel1_des = %8x\n", level1);
    snprintf(second, sizeof second, "mbox m_b_dvalid = 1\nmbox dlevel2_des = %8x\n", level2);
    const size_t at1 = printed.find(first), at2 = printed.find(second);
    const size_t written = printed.find("writing dtlb for page = 0x567001 in cycle ");
    EXPECT_NE(at1, std::string::npos) << printed.substr(0, 4000);
    EXPECT_NE(at2, std::string::npos);
    EXPECT_NE(written, std::string::npos);
    EXPECT_LT(at1, at2);
    EXPECT_LT(at2, written);
    EXPECT_NE(printed.find("writing dtlb for section = 0x1 in cycle "), std::string::npos)
        << "the literal's section 0";
}

}  // namespace

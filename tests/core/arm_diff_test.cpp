// Random ARMv4 sequences run on the core model from reset and under
// qemu-arm; r0..r14, the flags and the data area must agree.
//
// ARM_DIFF_SEEDS sets the number of seeds per kind (default 40) and
// ARM_DIFF_FIRST the first seed, for longer runs on demand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "core/core_boxes.h"
#include "tests/core/arm_diff.h"
#include "tests/core/arm_model.h"

namespace {

using namespace arm_diff;

uint32_t env(const char* name, uint32_t fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 0)) : fallback;
}

// What the model left different from qemu: registers, flags, data words.
std::string differences(const Result& want, const Result& got)
{
    std::string diff;
    for (int n = 0; n < 15; ++n)
        if (want.r[static_cast<size_t>(n)] != got.r[static_cast<size_t>(n)]) {
            char t[96];
            std::snprintf(t, sizeof t, "r%d: qemu %08x model %08x\n", n, want.r[static_cast<size_t>(n)],
                          got.r[static_cast<size_t>(n)]);
            diff += t;
        }
    if (want.flags != got.flags) {
        char t[96];
        std::snprintf(t, sizeof t, "flags: qemu %x model %x\n", want.flags >> 28, got.flags >> 28);
        diff += t;
    }
    for (int i = 0; i < data_words; ++i)
        if (want.data[static_cast<size_t>(i)] != got.data[static_cast<size_t>(i)]) {
            char t[96];
            std::snprintf(t, sizeof t, "data word %d: qemu %08x model %08x\n", i,
                          want.data[static_cast<size_t>(i)], got.data[static_cast<size_t>(i)]);
            diff += t;
        }
    return diff;
}

// mapped: run the model with translation, the data cache and the write
// buffer on over page tables whose kind and attributes the seed picks.
void differential(unsigned kinds, int length, bool mapped = false)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-gcc and qemu-arm are needed (scripts/deps.sh)";
    Scratch dir;
    ASSERT_FALSE(dir.path.empty());
    const uint32_t first = env("ARM_DIFF_FIRST", 1), seeds = env("ARM_DIFF_SEEDS", 40);
    // What the mapped runs used: valid cache lines and write-buffer entries.
    uint32_t lines_used = 0, buffered = 0;
    for (uint32_t seed = first; seed < first + seeds; ++seed) {
        Generator g(seed * 7919u + kinds, kinds);
        const Program p = g.make(length);
        const Built b = build(p, dir.path);
        ASSERT_TRUE(b.error.empty()) << b.error << "\n" << p.source;
        Result want, got;
        std::string error;
        ASSERT_TRUE(run_qemu(b, &want, &error)) << error << "\n" << p.source;
        std::string how;
        std::function<void(core_test::Core_rig&)> prepare;
        if (mapped) {
            std::mt19937 pick(seed);
            const Map kind = static_cast<Map>(pick() % 3);
            uint32_t cb[16];
            for (uint32_t& x : cb)
                x = pick() % 4;
            how = "mapping " + std::to_string(static_cast<int>(kind)) + " C/B of the program " +
                  std::to_string(cb[1]) + "\n";
            prepare = [kind, cb](core_test::Core_rig& rig) {
                map_first_megabyte(rig, kind, cb);
                setup_translation(rig, 0x0D);
            };
        }
        const auto count_use = [&](const core_test::Core_rig& rig) {
            for (const auto& bank : rig.m.dside.dcache_tags)
                for (uint32_t tag : bank)
                    lines_used += tag & 1;
            buffered += rig.c.wb_mon_allocate;
        };
        ASSERT_TRUE(run_model(b, &got, &error, {}, count_use, {}, prepare)) << error << "\n"
                                                                            << how << p.source;
        const std::string diff = differences(want, got);
        ASSERT_TRUE(diff.empty()) << "seed " << seed << "\n" << how << diff << p.source;
    }
    if (mapped && seeds >= 10) {
        EXPECT_GT(lines_used, 0u) << "the data cache took part";
        EXPECT_GT(buffered, 0u) << "the write buffer took part";
    }
}

TEST(ArmDiff, DataProcessing)
{
    differential(DATA, 40);
}
TEST(ArmDiff, DataProcessingAndBranches)
{
    differential(DATA | BRANCH, 40);
}
TEST(ArmDiff, Multiplies)
{
    differential(DATA | MULTIPLY, 30);
}
TEST(ArmDiff, LoadsAndStores)
{
    differential(DATA | LOADSTORE, 30);
}
TEST(ArmDiff, LoadStoreMultipleAndSwap)
{
    differential(DATA | LOADSTORE | MULTIPLE, 30);
}
TEST(ArmDiff, Everything)
{
    differential(DATA | BRANCH | MULTIPLY | LOADSTORE | MULTIPLE, 50);
}

// The same programs with translation, the data cache and the write buffer
// on: sections, small and large pages, each cacheable and bufferable or
// not, so loads and stores hit, miss, cast out, merge and go uncached.
TEST(ArmDiff, LoadsAndStoresOverPageTablesAndCaches)
{
    differential(DATA | LOADSTORE, 30, true);
}
TEST(ArmDiff, LoadStoreMultipleAndSwapOverPageTablesAndCaches)
{
    differential(DATA | LOADSTORE | MULTIPLE, 30, true);
}

// Hand-written sequences around swaps, in the same frame as the random
// ones (registers r1..r10 preset, r11 the data area), each run with the
// data side off and over a cacheable, bufferable section.
std::string directed_program(const std::string& body)
{
    std::string s = "\t.syntax unified\n\t.arm\n\t.text\n\t.global _start\n_start:\n"
                    "\tb body\n\t.word epilogue\n\t.word data\nbody:\n";
    for (int r = 0; r <= 10; ++r)
        s += "\tldr r" + std::to_string(r) + ", =0x" + "123456789abcdef"[r] + "1223344\n";
    s += "\tmov r12, #0\n\tmov r13, #0\n\tmov r14, #0\n\tadr r11, data\n" + body + report_epilogue +
         "\t.ltorg\n\t.balign 4\nsave:\n\t.space 64\ndata:\n";
    for (int i = 0; i < data_words; ++i)
        s += "\t.word 0x" + std::to_string(5000 + 37 * i) + "\n";
    return s;
}

// A hand-written body run with the data side off and over a cacheable,
// bufferable section (icache: with the instruction cache on too), each
// compared with qemu-arm.
void directed(const char* what, const char* body, bool icache)
{
    Scratch dir;
    ASSERT_FALSE(dir.path.empty());
    for (int mapped = 0; mapped < 2; ++mapped) {
        SCOPED_TRACE(std::string(what) + (mapped ? ", cached" : ", data side off"));
        const Built b = build(Program{directed_program(body), 0}, dir.path);
        ASSERT_TRUE(b.error.empty()) << b.error;
        Result want, got;
        std::string error;
        ASSERT_TRUE(run_qemu(b, &want, &error)) << error;
        std::function<void(core_test::Core_rig&)> prepare;
        if (mapped)
            prepare = [icache](core_test::Core_rig& rig) {
                const uint32_t cb[16] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
                map_first_megabyte(rig, Map::SECTION, cb);
                setup_translation(rig, 0x0D, icache);
            };
        ASSERT_TRUE(run_model(b, &got, &error, {}, {}, {}, prepare)) << error;
        EXPECT_EQ(differences(want, got), "");
    }
}

TEST(ArmDiff, SwapSequences)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-gcc and qemu-arm are needed (scripts/deps.sh)";
    struct Case {
        const char* what;
        const char* body;
    } const cases[] = {
        // The second swap's first cycle is decoded with the first's write
        // still in E: it must read, not write.
        {"back-to-back swaps", "\tswp r1, r2, [r11]\n\tswp r3, r1, [r11]\n"
                               "\tswpb r4, r3, [r11]\n\tswp r5, r4, [r11]\n"},
        {"a swap's register used at once, and stored by the next swap",
         "\tswp r1, r2, [r11]\n\tadd r3, r1, #1\n\tswp r6, r3, [r11]\n\tstr r6, [r11, #4]\n"},
        {"a swap behind a load miss and a store",
         "\tldr r1, [r11, #96]\n\tswp r2, r1, [r11]\n\tstr r2, [r11, #128]\n"
         "\tswpb r3, r2, [r11]\n\tldr r4, [r11, #132]\n\tswp r5, r4, [r11]\n"},
        {"a conditional swap not taken, then one taken",
         "\tcmp r1, r1\n\tswpne r1, r2, [r11]\n\tswpeq r3, r2, [r11]\n\tmov r4, r3\n"},
        // An access behind a multiply still in write-back is requested only
        // once the multiply is done.
        {"a swap, then a load behind a multiply still in write-back",
         "\tswp r14, r4, [r11]\n\tldrb r3, [r11, #20]\n\tmul r12, r13, r1\n"
         "\tldrsb r10, [r11, #34]\n\tldrsh r13, [r11, #56]\n"},
        {"loads and a swap behind multiplies",
         "\tldr r9, =0x7fffffff\n\tmul r12, r9, r1\n\tldrsb r10, [r11, #34]\n"
         "\tumull r3, r4, r9, r9\n\tldrh r5, [r11, #56]\n\tmul r6, r9, r9\n"
         "\tswp r7, r6, [r11]\n\tsmull r8, r1, r9, r2\n\tstr r8, [r11, #8]\n"},
    };
    for (const Case& k : cases)
        directed(k.what, k.body, false);
}

// Hand-written sequences whose operands, flags and addresses pass from one
// instruction to the next through the pipeline: forwarded, held, written
// back at the edge that ends write-back. Run like the swap sequences.
TEST(ArmDiff, PipelineSequences)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-gcc and qemu-arm are needed (scripts/deps.sh)";
    struct Case {
        const char* what;
        const char* body;
    } const cases[] = {
        // R15 on the S operand is the instruction's address plus 8.
        {"stores of the PC", "\tstmia r11, {r0, pc}\n\tstr pc, [r11, #8]\n"
                             "\tldr r12, [r11, #4]\n\tldr r13, [r11, #8]\n"},
        {"adds with carry right behind the flag-setting add",
         "\tadds r1, r1, r1\n\tadcs r2, r2, r2\n\tadc r3, r3, r3\n\tsbcs r4, r4, r9\n"
         "\trscs r5, r5, r1\n"},
        {"shifts by a register written just before",
         "\tmov r5, #4\n\tmov r6, r1, lsl r5\n\tadd r5, r5, #27\n\tmov r7, r2, ror r5\n"
         "\tmovs r8, r3, asr r5\n\tmov r9, r4, rrx\n"},
        {"a long multiply-accumulate of registers written just before",
         "\tmov r4, #1\n\tadd r3, r1, r2\n\tumlal r3, r4, r1, r2\n\tmla r5, r3, r4, r1\n"
         "\tsmulls r6, r7, r5, r3\n\tmovmi r8, #1\n"},
        {"load and store multiple with write-back, the base used at once",
         "\tadd r11, r11, #64\n\tstmdb r11!, {r1, r2, r3, r4}\n\tadd r5, r11, #0\n"
         "\tldmia r11!, {r6, r7, r8, r9}\n\tsub r10, r11, #16\n\tstmib r11!, {r1, r5}\n"
         "\tldmda r11, {r12, r13}\n\tsub r11, r11, #72\n"},
        {"a load multiple whose base is in its list",
         "\tadd r0, r11, #8\n\tldmia r0, {r0, r1, r2}\n\tadd r3, r0, r1\n"},
        {"a flag write, then conditions and the status read",
         "\tmsr cpsr_f, #0x60000000\n\tmoveq r1, #1\n\tmovcs r2, #2\n\tmovmi r3, #3\n"
         "\tmrs r4, cpsr\n\tand r4, r4, #0xF0000000\n"},
        {"a swap and a multiply of registers written just before",
         "\tadd r1, r1, #1\n\tswp r2, r1, [r11]\n\tldr r3, [r11]\n\tldr r5, [r11, #4]\n"
         "\tmul r6, r5, r5\n\tstr r6, [r11, #12]\n"},
    };
    for (const Case& k : cases)
        directed(k.what, k.body, true);
}

}  // namespace

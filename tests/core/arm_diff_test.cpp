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
        ASSERT_TRUE(run_model(b, &got, &error, {}, count_use, {}, prepare))
            << error << "\n" << how << p.source;
        std::string diff;
        for (int n = 0; n < 15; ++n)
            if (want.r[static_cast<size_t>(n)] != got.r[static_cast<size_t>(n)]) {
                char t[96];
                std::snprintf(t, sizeof t, "r%d: qemu %08x model %08x\n", n,
                              want.r[static_cast<size_t>(n)], got.r[static_cast<size_t>(n)]);
                diff += t;
            }
        if (want.flags != got.flags) {
            char t[96];
            std::snprintf(t, sizeof t, "flags: qemu %x model %x\n", want.flags >> 28,
                          got.flags >> 28);
            diff += t;
        }
        for (int i = 0; i < data_words; ++i)
            if (want.data[static_cast<size_t>(i)] != got.data[static_cast<size_t>(i)]) {
                char t[96];
                std::snprintf(t, sizeof t, "data word %d: qemu %08x model %08x\n", i,
                              want.data[static_cast<size_t>(i)], got.data[static_cast<size_t>(i)]);
                diff += t;
            }
        ASSERT_TRUE(diff.empty()) << "seed " << seed << "\n" << how << diff << p.source;
    }
    if (mapped && seeds >= 10) {
        EXPECT_GT(lines_used, 0u) << "the data cache took part";
        EXPECT_GT(buffered, 0u) << "the write buffer took part";
    }
}

TEST(ArmDiff, DataProcessing) { differential(DATA, 40); }
TEST(ArmDiff, DataProcessingAndBranches) { differential(DATA | BRANCH, 40); }
TEST(ArmDiff, Multiplies) { differential(DATA | MULTIPLY, 30); }
TEST(ArmDiff, LoadsAndStores) { differential(DATA | LOADSTORE, 30); }
TEST(ArmDiff, LoadStoreMultipleAndSwap) { differential(DATA | LOADSTORE | MULTIPLE, 30); }
TEST(ArmDiff, Everything) { differential(DATA | BRANCH | MULTIPLY | LOADSTORE | MULTIPLE, 50); }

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

}  // namespace

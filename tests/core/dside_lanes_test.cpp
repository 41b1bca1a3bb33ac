// The core's data side run from reset on small programs: byte lanes,
// sign extension and big-endian mode, for loads and for stores that hit
// the cache.
#include <gtest/gtest.h>

#include "tests/core/dside_rig.h"

namespace {

using namespace dside_test;

// ---- byte lanes in big-endian mode ----

const std::string big_endian_program = dside_program("big_endian.s");

TEST(Dside, ByteLanesSignExtensionAndBigEndian)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    Outcome out =
        run_program(big_endian_program, [](core_test::Core_rig& rig) { rig.memory[0x1000] = 0x44A32281; });
    ASSERT_TRUE(out.ok) << out.error;
    const auto& r = out.r.r;
    // Big-endian: the byte at address a is lane a XOR 3.
    EXPECT_EQ(r[1], 0x22u);
    EXPECT_EQ(r[2], 0x2281u);
    EXPECT_EQ(r[4], 0xFFFFFF81u);
    EXPECT_EQ(r[5], 0x44A3u);
    EXPECT_EQ(r[6], 0xFFFFFFA3u);
    EXPECT_EQ(r[7], 0x44A32281u) << "words are not swapped";
    // Little-endian again.
    EXPECT_EQ(r[8], 0xA3u);
    EXPECT_EQ(r[9], 0x44A3u);
    EXPECT_EQ(r[10], 0x8144A322u) << "a word from an odd address is rotated";
}

// Byte and halfword stores that hit a cached line write the lanes and the
// word the cache's own address latches took with the store, and mark the
// half they fall in dirty; in big-endian mode a byte goes to lane
// (address XOR 3), a halfword to lane (address XOR 2). At both clocks.
const std::string cached_lanes_program = dside_program("cached_lanes.s");

TEST(Dside, CachedByteAndHalfwordStoresTakeTheCacheLatchesLanes)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const struct {
        const char* what;
        uint32_t control, word0, word1, word4;
    } cases[] = {
        {"little-endian", 0x0D, 0x00004400, 0x3344A001, 0x4400A004},
        {"big-endian", 0x8D, 0x0044A000, 0x00003344, 0x0000A044},
    };
    for (const auto& k : cases) {
        for (const bool fast : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << k.what << (fast ? ", core clock twice the bus" : ", core on the bus clock"));
            Outcome out = run_program(cached_lanes_program, [&](core_test::Core_rig& rig) {
                cache_setup(rig);
                setup_translation(rig, k.control);
                rig.fast_core = fast;
            });
            ASSERT_TRUE(out.ok) << out.error;
            EXPECT_EQ(out.r.r[2], k.word0);
            EXPECT_EQ(out.r.r[3], k.word1);
            EXPECT_EQ(out.r.r[4], k.word4);
            // Still in the line, never written to memory, both halves dirty.
            EXPECT_EQ(beats_in(out.beats, 0x2000, 0x2020), "2000n 2004 2008 200c 2010 2014 2018 201c");
            int lines = 0;
            for (int line = 0; line < 32; ++line) {
                const uint32_t tag = out.d->dcache_tags[0][line];
                if ((tag & ~7u) != 0x2000 || !(tag & 1))
                    continue;
                ++lines;
                EXPECT_EQ(tag & 6, 6u);
                EXPECT_EQ(out.d->dcache_data[0][line][0], k.word0);
                EXPECT_EQ(out.d->dcache_data[0][line][1], k.word1);
                EXPECT_EQ(out.d->dcache_data[0][line][4], k.word4);
            }
            EXPECT_EQ(lines, 1);
        }
    }
}

}  // namespace

// The pool of the per-file objects: blocks of every size it serves (and
// the larger ones it hands on) are aligned, apart and keep what is written
// in them while others come and go, also across the chunks it adds and
// the restart when the last block is given back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "assembler/frontend/file_pool.h"

namespace {

struct Block {
    unsigned char* p;
    size_t size;
    unsigned char fill;
};

Block take(size_t size, unsigned char fill)
{
    auto* p = static_cast<unsigned char*>(file_pool_take(size));
    std::memset(p, fill, size);
    return {p, size, fill};
}

bool intact(const Block& b)
{
    for (size_t i = 0; i < b.size; ++i)
        if (b.p[i] != b.fill)
            return false;
    return true;
}

TEST(File_pool, BlocksAreAlignedApartAndKeepTheirBytes)
{
    // Sizes at and around the steps, the largest pooled one and beyond.
    const size_t sizes[] = {1, 8, 15, 16, 17, 31, 32, 100, 200, 496, 511, 512, 513, 4096};
    std::vector<Block> held;
    unsigned char fill = 1;
    // Enough blocks that several chunks are cut.
    for (int round = 0; round < 200; ++round)
        for (size_t size : sizes) {
            held.push_back(take(size, fill));
            fill = static_cast<unsigned char>(fill % 250 + 1);
        }
    for (const Block& b : held) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.p) % alignof(std::max_align_t), 0u) << b.size;
        EXPECT_TRUE(intact(b)) << b.size;
    }
    // Every second block back and taken again in the same sizes: the
    // blocks given back are reused without touching the ones still held.
    for (size_t i = 0; i < held.size(); i += 2)
        file_pool_give(held[i].p, held[i].size);
    for (size_t i = 0; i < held.size(); i += 2)
        held[i] = take(held[i].size, static_cast<unsigned char>(255 - held[i].fill));
    for (const Block& b : held)
        EXPECT_TRUE(intact(b)) << b.size;
    for (const Block& b : held)
        file_pool_give(b.p, b.size);
}

TEST(File_pool, ABlockHeldOutlivesTheOthersComingAndGoing)
{
    const Block kept = take(48, 0x5A);
    for (int round = 0; round < 3; ++round) {
        std::vector<Block> others;
        for (int i = 0; i < 5000; ++i)
            others.push_back(take(static_cast<size_t>(16 + i % 20 * 16), static_cast<unsigned char>(i)));
        for (const Block& b : others)
            file_pool_give(b.p, b.size);
        ASSERT_TRUE(intact(kept)) << round;
    }
    file_pool_give(kept.p, kept.size);
    // All back: the pool starts afresh, and new blocks are sound.
    std::vector<Block> again;
    for (int i = 0; i < 3000; ++i)
        again.push_back(take(64, static_cast<unsigned char>(i)));
    for (const Block& b : again) {
        EXPECT_TRUE(intact(b));
        file_pool_give(b.p, b.size);
    }
}

TEST(File_pool, ContainersUseItAsTheirAllocator)
{
    std::vector<std::pair<int, int>, File_allocator<std::pair<int, int>>> v;
    for (int i = 0; i < 1000; ++i)
        v.emplace_back(i, -i);
    auto copy = v;
    v.clear();
    v.shrink_to_fit();
    ASSERT_EQ(copy.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(copy[static_cast<size_t>(i)], std::make_pair(i, -i));
}

}  // namespace

/*
 * Exercises a pool of fixed-size blocks through alloc, free, release_all and the chunk count. Each
 * pool is built with a block size and a number of blocks per chunk; requests of that size are
 * served from chunks, and other sizes bypass them. The chunk count is how the tests tell reuse
 * from growth, since it stays put while freed or unused blocks remain.
 */
#include "kernel/block_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace {

TEST(Block_pool, TenBlocksPerChunkThenASecondChunk)
{
    Block_pool pool(24, 10);
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 10; ++i)
        blocks.push_back(static_cast<unsigned char*>(pool.alloc(24)));
    EXPECT_EQ(pool.chunk_count(), 1u);
    // One chunk, handed out in address order.
    for (int i = 1; i < 10; ++i)
        EXPECT_GT(blocks[i], blocks[i - 1]);
    blocks.push_back(static_cast<unsigned char*>(pool.alloc(24)));
    EXPECT_EQ(pool.chunk_count(), 2u);
    EXPECT_EQ(std::set<unsigned char*>(blocks.begin(), blocks.end()).size(), 11u);

    // Every block is usable whole without touching its neighbours.
    for (size_t i = 0; i < blocks.size(); ++i) {
        ASSERT_NE(blocks[i], nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % alignof(std::max_align_t), 0u);
        std::memset(blocks[i], static_cast<int>(i), 24);
    }
    // Checked in a second pass, after every block is filled, so that a block overlapped by a later
    // one would show the later index.
    for (size_t i = 0; i < blocks.size(); ++i)
        for (int k = 0; k < 24; ++k)
            ASSERT_EQ(blocks[i][k], i);
}

TEST(Block_pool, FreedBlocksAreServedAgainBeforeANewChunk)
{
    Block_pool pool(16, 10);
    std::vector<void*> blocks;
    for (int i = 0; i < 10; ++i)
        blocks.push_back(pool.alloc(16));
    pool.free(blocks[3], 16);
    pool.free(blocks[7], 16);
    // The last block freed is served first: 7 was freed after 3, so it comes back before it.
    EXPECT_EQ(pool.alloc(16), blocks[7]);
    EXPECT_EQ(pool.alloc(16), blocks[3]);
    EXPECT_EQ(pool.chunk_count(), 1u);
    pool.free(nullptr, 16);  // ignored
    // All ten blocks are out again, so this request has to open a second chunk.
    EXPECT_NE(pool.alloc(16), nullptr);
    EXPECT_EQ(pool.chunk_count(), 2u);
}

TEST(Block_pool, OtherSizesGoToTheGeneralAllocator)
{
    Block_pool pool(16, 10);
    void* big = pool.alloc(1000);
    ASSERT_NE(big, nullptr);
    std::memset(big, 0xAB, 1000);
    EXPECT_EQ(pool.chunk_count(), 0u);
    pool.free(big, 1000);  // back to the general allocator (checked under ASan)
    void* none = pool.alloc(0);
    pool.free(none, 0);
}

TEST(Block_pool, ReleaseAllStartsOver)
{
    Block_pool pool(40, 10);
    for (int i = 0; i < 25; ++i)
        pool.alloc(40);
    // 25 blocks at 10 per chunk make 10 + 10 + 5, so the third chunk is only partly used.
    EXPECT_EQ(pool.chunk_count(), 3u);
    pool.release_all();
    EXPECT_EQ(pool.chunk_count(), 0u);
    void* b = pool.alloc(40);
    ASSERT_NE(b, nullptr);
    std::memset(b, 0, 40);
    EXPECT_EQ(pool.chunk_count(), 1u);
}

TEST(Block_pool, BlocksSmallerThanALinkStillWork)
{
    Block_pool pool(1, 4);
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 9; ++i) {
        blocks.push_back(static_cast<unsigned char*>(pool.alloc(1)));
        *blocks.back() = static_cast<unsigned char>(i);
    }
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(*blocks[i], i);
    for (auto* b : blocks)
        pool.free(b, 1);
    // The blocks were freed in allocation order, so the ninth is the first to return. Nine blocks
    // at 4 per chunk make 4 + 4 + 1, hence three chunks.
    EXPECT_EQ(pool.alloc(1), blocks.back());
    EXPECT_EQ(pool.chunk_count(), 3u);
}

}  // namespace

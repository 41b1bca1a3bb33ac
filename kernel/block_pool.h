// A small allocator of fixed-size blocks, taken from chunks of a few blocks
// at a time so that short-lived objects of one size (preprocessor expression
// nodes, AMBA request records) cost no call to the general allocator.
// No lock: each pool has one user thread at a time.
#pragma once

#include <cstddef>

class Block_pool {
public:
    Block_pool(size_t block_size, size_t blocks_per_chunk);
    ~Block_pool();  // releases every chunk
    Block_pool(const Block_pool&) = delete;
    Block_pool& operator=(const Block_pool&) = delete;

    // A block of block_size bytes, aligned for any object; any other size
    // is served by the general allocator. Null when memory runs out.
    void* alloc(size_t size);
    // Gives back a block from alloc with the same size; null is ignored.
    void free(void* block, size_t size);
    // Frees every chunk; blocks handed out become invalid.
    void release_all();

    size_t block_size() const { return block_size_; }
    size_t blocks_per_chunk() const { return blocks_per_chunk_; }
    size_t chunk_count() const;

private:
    struct Chunk {
        Chunk* link;
    };
    struct Free_block {
        Free_block* link;
    };

    size_t block_size_;
    size_t blocks_per_chunk_;
    Chunk* chunks_ = nullptr;
    Free_block* free_list_ = nullptr;
    size_t stride_;  // block size rounded up to keep every block aligned
};

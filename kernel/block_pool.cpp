#include "kernel/block_pool.h"

#include <cstdint>
#include <cstdlib>

namespace {

// The chunk's link word is padded to this so the blocks after it are aligned.
constexpr size_t block_align = alignof(std::max_align_t);

size_t round_up(size_t n, size_t to)
{
    return (n + to - 1) / to * to;
}

}  // namespace

Block_pool::Block_pool(size_t block_size, size_t blocks_per_chunk)
    : block_size_(block_size), blocks_per_chunk_(blocks_per_chunk < 1 ? 1 : blocks_per_chunk),
      // A free block holds a link, so no block is smaller than one.
      stride_(round_up(block_size < sizeof(Free_block) ? sizeof(Free_block) : block_size, block_align))
{
}

Block_pool::~Block_pool()
{
    release_all();
}

void* Block_pool::alloc(size_t size)
{
    if (size != block_size_)
        return std::malloc(size ? size : 1);
    if (!free_list_) {
        if (stride_ > (SIZE_MAX - block_align) / blocks_per_chunk_)
            return nullptr;
        auto* raw = static_cast<unsigned char*>(std::malloc(block_align + stride_ * blocks_per_chunk_));
        if (!raw)
            return nullptr;
        auto* chunk = reinterpret_cast<Chunk*>(raw);
        chunk->link = chunks_;
        chunks_ = chunk;
        // The first block is handed out; the others go on the free list in
        // address order.
        unsigned char* first = raw + block_align;
        for (size_t i = blocks_per_chunk_; i-- > 1;) {
            auto* b = reinterpret_cast<Free_block*>(first + i * stride_);
            b->link = free_list_;
            free_list_ = b;
        }
        return first;
    }
    Free_block* b = free_list_;
    free_list_ = b->link;
    return b;
}

void Block_pool::free(void* block, size_t size)
{
    if (!block)
        return;
    if (size != block_size_) {
        std::free(block);
        return;
    }
    auto* b = static_cast<Free_block*>(block);
    b->link = free_list_;
    free_list_ = b;
}

void Block_pool::release_all()
{
    while (chunks_) {
        Chunk* c = chunks_;
        chunks_ = c->link;
        std::free(c);
    }
    free_list_ = nullptr;
}

size_t Block_pool::chunk_count() const
{
    size_t n = 0;
    for (const Chunk* c = chunks_; c; c = c->link)
        ++n;
    return n;
}

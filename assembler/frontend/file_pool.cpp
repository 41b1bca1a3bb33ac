#include "assembler/frontend/file_pool.h"

#include <atomic>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

// Sizes in steps of 16 bytes, each step with its free list; the blocks are
// cut from chunks in the order asked for.
class File_pool {
public:
    static constexpr size_t step = 16;
    static constexpr size_t largest = file_pool_largest;

    void* take(size_t size)
    {
        Hold hold(busy_);
        const size_t index = class_of(size);
        ++live_;
        if (Free* f = free_[index]) {
            free_[index] = f->next;
            return f;
        }
        const size_t bytes = index * step;
        if (chunk_left_ < bytes)
            add_chunk();
        void* p = chunk_at_;
        chunk_at_ += bytes;
        chunk_left_ -= bytes;
        return p;
    }

    void give(void* p, size_t size)
    {
        Hold hold(busy_);
        const size_t index = class_of(size);
        Free* f = static_cast<Free*>(p);
        f->next = free_[index];
        free_[index] = f;
        if (--live_ == 0)
            restart();
    }

private:
    struct Free {
        Free* next;
    };
    struct alignas(step) Chunk_bytes {
        unsigned char bytes[step];
    };
    static constexpr size_t chunk_size = 64 * 1024;

    // Files are assembled one at a time: the pool is guarded only in case
    // two threads meet, at the cost of an exchange and a store.
    class Hold {
    public:
        explicit Hold(std::atomic<bool>& busy) : busy_(busy)
        {
            while (busy_.exchange(true, std::memory_order_acquire))
                std::this_thread::yield();
        }
        ~Hold() { busy_.store(false, std::memory_order_release); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        std::atomic<bool>& busy_;
    };

    static size_t class_of(size_t size) { return size == 0 ? 1 : (size + step - 1) / step; }

    // Out of line, with restart: taking and giving back then save no
    // registers for the rare case.
    [[gnu::noinline]] void add_chunk()
    {
        // Left uninitialised: every block is written before it is read.
        chunks_.push_back(std::unique_ptr<Chunk_bytes[]>(new Chunk_bytes[chunk_size / step]));
        chunk_at_ = reinterpret_cast<unsigned char*>(chunks_.back().get());
        chunk_left_ = chunk_size;
    }

    // Nothing is out: the blocks are cut afresh from the first chunk.
    [[gnu::noinline]] void restart()
    {
        for (Free*& f : free_)
            f = nullptr;
        if (chunks_.size() > 1)
            chunks_.resize(1);
        chunk_at_ = reinterpret_cast<unsigned char*>(chunks_.front().get());
        chunk_left_ = chunk_size;
    }

    std::atomic<bool> busy_{false};
    Free* free_[largest / step + 1] = {};
    std::vector<std::unique_ptr<Chunk_bytes[]>> chunks_;
    unsigned char* chunk_at_ = nullptr;
    size_t chunk_left_ = 0;
    size_t live_ = 0;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool pooled_blocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool pooled_blocks = false;
#else
constexpr bool pooled_blocks = true;
#endif
#else
constexpr bool pooled_blocks = true;
#endif

// Made before any code runs and never destroyed: blocks held by other
// statics may go after it would be, and no call asks whether it is made.
union Pool_holder {
    File_pool pool;
    constexpr Pool_holder() : pool() {}
    ~Pool_holder() {}
};
constinit Pool_holder holder;

File_pool& file_pool()
{
    return holder.pool;
}

}  // namespace

void* file_pool_take(size_t size)
{
    // A sanitized build takes every block from the heap, where its checks
    // see each one.
    if (!pooled_blocks || size > File_pool::largest)
        return ::operator new(size);
    return file_pool().take(size);
}

void file_pool_give(void* p, size_t size) noexcept
{
    if (!p)
        return;
    if (!pooled_blocks || size > File_pool::largest) {
        // Unsized: clang leaves sized deallocation off by default.
        ::operator delete(p);
        return;
    }
    file_pool().give(p, size);
}

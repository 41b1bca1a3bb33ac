// Memory for the objects of one source file: its line objects and their
// token and qualifier lists, many thousand small blocks that are made while
// the file is read and freed together at its end. Taken from the general
// allocator one by one they cost more than the work that fills them.
#pragma once

#include <cstddef>

// The largest block the file's chunks serve.
constexpr size_t file_pool_largest = 512;

// A block of size bytes aligned for any object; blocks of up to
// file_pool_largest bytes come from the file's chunks, larger ones from the
// general allocator.
void* file_pool_take(size_t size);
// Gives back a block from file_pool_take with the same size; null is
// ignored. When no block is out any more, the chunks but the first go
// back, so that a long file's memory does not outlive it.
void file_pool_give(void* p, size_t size) noexcept;

// The pool as a standard allocator, for the per-file containers.
template <class T>
struct File_allocator {
    using value_type = T;
    File_allocator() = default;
    template <class U>
    File_allocator(const File_allocator<U>&) noexcept
    {
    }
    T* allocate(size_t n) { return static_cast<T*>(file_pool_take(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { file_pool_give(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const File_allocator<U>&) const noexcept
    {
        return true;
    }
};

// The board settings' setters: a field changes, and marks its owner
// modified, only when the value differs.
#pragma once

#include <cstdint>

template <typename T>
void StoreField(T& field, const T& value, bool& modified)
{
    if (field == value)
        return;
    field = value;
    modified = true;
}

// A field of a register word: its bits at shift, as wide as mask, take the
// value's low bits; the rest of the word stays.
inline void StoreBits(uint32_t& word, int shift, uint32_t mask, uint32_t value, bool& modified)
{
    StoreField(word, (word & ~(mask << shift)) | ((value & mask) << shift), modified);
}

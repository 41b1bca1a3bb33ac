// Content-addressable memory: entries looked up by a 32-bit tag, each able
// to carry a Data value. The tags are the entries of the Array base (an
// entry is in use while its valid bit is set); the values sit beside them
// and outlive an invalidation.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "kernel/state/array.h"

class Cam : public Array {
public:
    Cam(const char* name, int entries, int tag_width);
    ~Cam() override;

    // Every value released, every entry free.
    void reset() override;
    using Array::reset;

    // 1 with the lowest entry in use holding the tag (*index when given);
    // 0 when none does.
    int lookup(uint32_t tag, int* index = nullptr);
    // Takes the first free entry for the tag, with a copy of value when
    // given. A tag already present is reported and written again; 0
    // (reported) when every entry is in use.
    int write(uint32_t tag, const Data* value = nullptr);
    using Array::write;
    // Frees the entry of the tag (its value stays); 0 (reported) when the
    // tag is not found.
    int invalidate(uint32_t tag);
    // The value of the entry holding the tag: 1, or 0 with *value null.
    int cam_read(uint32_t tag, Data** value);
    // The value of entry index when it is in use: 1, or 0 with *value null.
    int read_entry(int index, Data** value);

    int save_state(FILE* f) const override;
    int rest_state(FILE* f) override;

private:
    std::vector<std::unique_ptr<Data>> values_;
};

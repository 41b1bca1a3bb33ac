/*
 * Keeps a table of tags with optional values, searched entry by entry. Tags and valid bits live in
 * the Array base, and values_ holds the value of entry i at index i. Writing, invalidating and
 * reading by tag all go through lookup(). The table owns the values, and the read methods hand out
 * plain pointers to them.
 */
#include "kernel/state/cam.h"

#include "kernel/messages.h"
#include "kernel/state/kinds_io.h"

using kinds_io::get_word;
using kinds_io::put_word;

Cam::Cam(const char* name, int entries, int tag_width) : Array(name, entries, tag_width, CAM, 0)
{
    // Every slot starts null and gets an object only when a write or a restore brings a value.
    values_.resize(static_cast<std::size_t>(count_));
}

Cam::~Cam() = default;

void Cam::reset()
{
    for (auto& v : values_)
        v.reset();
    Array::reset();
}

int Cam::lookup(uint32_t tag, int* index)
{
    if (valid_count_ == 0)
        return 0;
    for (int i = 0; i < count_; ++i)
        if (valid_bit(i, 0, 0) && words_[static_cast<std::size_t>(i) * words_per_entry_] == tag) {
            if (index)
                *index = i;
            return 1;
        }
    return 0;
}

int Cam::write(uint32_t tag, const Data* value)
{
    // The write still goes on after the report. With tag 5 in entry 0 and entry 1 free, 5 is
    // stored in both; lookup finds entry 0 until that is invalidated, then entry 1.
    if (lookup(tag))
        sim_error("Attempted CAM write with addr already validated in CAM.\n");
    // Also guarantees that the search below ends at a free entry.
    if (valid_count_ >= count_) {
        sim_error("Cannot write entry into CAM because it's already full.\n");
        return 0;
    }
    int i = 0;
    while (valid_bit(i, 0, 0))
        ++i;
    write_lw(i, tag);
    // Without a value the entry keeps whatever an earlier use left there, and cam_read returns
    // that.
    if (value) {
        auto& v = values_[static_cast<std::size_t>(i)];
        // A value of another width takes a new object of its own width, so
        // the entry never holds a truncated or refused value.
        if (!v || v->width() != value->width())
            v = std::make_unique<Data>(value->width());
        *v = *value;
    }
    return 1;
}

int Cam::invalidate(uint32_t tag)
{
    int i = 0;
    if (!lookup(tag, &i)) {
        sim_error("Attempted CAM invalidation failed because entry was not found in CAM.\n");
        return 0;
    }
    valid_bit(i, 1, 0);
    return 1;
}

// A result of 1 means only that the tag was found; *value is null if the entry never received a
// value.
int Cam::cam_read(uint32_t tag, Data** value)
{
    if (!value) {
        sim_error("2nd operand in Cam::cam_read was NULL.\n");
        return 0;
    }
    *value = nullptr;
    int i = 0;
    if (!lookup(tag, &i))
        return 0;
    *value = values_[static_cast<std::size_t>(i)].get();
    return 1;
}

int Cam::read_entry(int index, Data** value)
{
    if (!value) {
        sim_error("2nd operand in Cam::cam_read was NULL.\n");
        return 0;
    }
    *value = nullptr;
    // The range is tested first, so a bad index never reaches valid_bit.
    if (index < 0 || index >= count_ || !valid_bit(index, 0, 0))
        return 0;
    *value = values_[static_cast<std::size_t>(index)].get();
    return 1;
}

int Cam::save_state(FILE* f) const
{
    int ok = put_word(f, count_);
    bool first = true;
    for (const auto& v : values_) {
        ok &= put_word(f, v ? 1 : 0);
        if (!v)
            continue;
        // Only the first value is preceded by a width word. With values in entries 0 and 2 of 3,
        // the file holds 3, 1, width, record, 0, 1, record, then the Array state.
        if (first)
            ok &= put_word(f, v->width());
        first = false;
        ok &= v->save_state(f);
    }
    ok &= Array::save_state(f);
    return ok;
}

int Cam::rest_state(FILE* f)
{
    for (auto& v : values_)
        v.reset();
    int32_t n = 0;
    if (!get_word(f, &n))
        return 0;
    if (n != count_) {
        sim_error("Restore file incompatible with current simulation configuration.\n");
        return 0;
    }
    bool first = true;
    for (auto& v : values_) {
        int32_t present = 0;
        if (!get_word(f, &present))
            return 0;
        if (!present)
            continue;
        int32_t width = 0;
        // Read only to step past the word; the width used comes from the record.
        if (first && !get_word(f, &width))
            return 0;
        first = false;
        // Each value record carries its own width (2 bytes); it decides the
        // value's width, so values of several widths restore as saved.
        unsigned char w[2];
        // Peeks at the width and steps back, because rest_state reads the record from its start.
        // The file must therefore be seekable.
        if (std::fread(w, 1, 2, f) != 2 || std::fseek(f, -2, SEEK_CUR) != 0)
            return 0;
        const int vw = w[0] | (w[1] << 8);
        if (vw < 1 || vw > Data::MAX_WIDTH) {
            sim_error("Restore file incompatible with current simulation configuration.\n");
            return 0;
        }
        v = std::make_unique<Data>(vw);
        if (!v->rest_state(f))
            return 0;
    }
    return Array::rest_state(f);
}

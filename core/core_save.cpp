// The core's part of a save file: the instruction cache's storage, which
// no named signal holds. The named states alone would pair a saved
// moment's fetch state with the cache of a later one: a restore into a
// line fill would find the line already valid.
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/core_model.h"
#include "kernel/sim/save_restore.h"
#include "kernel/state/kinds_io.h"

namespace {

// A stretch of the record: words copied as they are.
struct Stretch {
    size_t bytes;
    void* (*at)(Core_model& m);
};

template <class T>
constexpr size_t words_of()
{
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % sizeof(uint32_t) == 0,
                  "a stretch is whole words");
    return sizeof(T) / sizeof(uint32_t);
}

// The instruction cache's lines, tags and translation entries and the
// fetch box's latch inputs.
const Stretch stretches[] = {
    {sizeof(Core_icache::data), [](Core_model& m) -> void* { return m.icache.data; }},
    {sizeof(Core_icache::tag), [](Core_model& m) -> void* { return m.icache.tag; }},
    {sizeof(Core_icache::itb), [](Core_model& m) -> void* { return m.icache.itb; }},
    {words_of<Ybox_inputs>() * 4, [](Core_model& m) -> void* { return &m.icache.in; }},
};

size_t record_words()
{
    size_t n = 0;
    for (const Stretch& s : stretches)
        n += s.bytes / sizeof(uint32_t);
    return n;
}

}  // namespace

int core_model_save(const Core_model& m, FILE* f)
{
    // The stretches only read here.
    Core_model& from = const_cast<Core_model&>(m);
    std::vector<uint32_t> w(record_words());
    size_t at = 0;
    for (const Stretch& s : stretches) {
        std::memcpy(w.data() + at, s.at(from), s.bytes);
        at += s.bytes / sizeof(uint32_t);
    }
    for (uint32_t v : w)
        if (!kinds_io::put_word(f, static_cast<int32_t>(v)))
            return 0;
    return 1;
}

int core_model_restore(Core_model& m, FILE* f)
{
    // Read whole and checked before any of it is taken.
    std::vector<uint32_t> w(record_words());
    for (uint32_t& v : w) {
        int32_t x = 0;
        if (!kinds_io::get_word(f, &x))
            return save_file_damaged("core record truncated");
        v = static_cast<uint32_t>(x);
    }
    size_t at = 0;
    for (const Stretch& s : stretches) {
        if (s.at(m) == &m.icache.in) {
            Ybox_inputs in;
            std::memcpy(static_cast<void*>(&in), w.data() + at, sizeof in);
            // It indexes the sixteen banks' fill pointers.
            if (in.ibank_piped > 15)
                return save_file_damaged("core instruction cache bank out of range");
        }
        at += s.bytes / sizeof(uint32_t);
    }
    at = 0;
    for (const Stretch& s : stretches) {
        std::memcpy(s.at(m), w.data() + at, s.bytes);
        at += s.bytes / sizeof(uint32_t);
    }
    // What the settling passes remember belongs to the state before.
    m.icache.settle_valid = 0;
    return 1;
}

// The core's signals: one storage record per core model, laid out from the
// one signal table (core_signal_table.inc), and their registration as
// simulator states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

// A latch signal: the output the state shows, the input that a level
// evaluation writes and the edge copies over, and a spare word.
struct Core_latch {
    uint32_t q = 0;
    uint32_t d = 0;
    uint32_t spare = 0;
};

#define CORE_FIELD_0(n) uint32_t n = 0;
#define CORE_FIELD_1(n) Core_latch n;
#define CORE_ARRAY_FIELD_0(n, c) uint32_t n[c] = {};
#define CORE_ARRAY_FIELD_1(n, c) Core_latch n[c] = {};

// Every signal, word array and box array of one core, named as the signal.
struct Core_signals {
#define CORE_SIGNAL(n, w, k, l) CORE_FIELD_##l(n)
#define CORE_ARRAY(n, c, w, k) CORE_ARRAY_FIELD_0(n, c)
#define CORE_BOX_ARRAY(n, c, w, k, l) CORE_ARRAY_FIELD_##l(n, c)
#include "core/core_signal_table.inc"
#undef CORE_SIGNAL
#undef CORE_ARRAY
#undef CORE_BOX_ARRAY
};

// One registration: a signal (count -1) or a word array, at a word offset
// into Core_signals.
struct Core_signal_entry {
    const char* name;
    uint32_t offset;
    int width;
    int count;
};

// The registrations in byte order of their names, and their number.
extern const Core_signal_entry core_signal_entries[];
extern const int core_signal_entry_count;

// The three registration routines cover consecutive runs of the entries.
constexpr int core_signals_routine_1 = 952;  // A .. i_dec_11_8_0
constexpr int core_signals_routine_2 = 995;  // i_dec_12bit_lit .. nTRST
constexpr int core_signals_routine_3 = 746;  // nWAIT .. zero_ext

// The word at offset in a record.
inline uint32_t* core_signal_word(Core_signals& s, uint32_t offset)
{
    return reinterpret_cast<uint32_t*>(&s) + offset;
}

// The words at a table's offsets against those kept from an earlier pass,
// for the checks that a pass finds what the pass before it found: a chain
// of compares that stops at the first word that differs, and a copy, the
// table a template argument so that every offset is a constant.
template <const auto& offsets, std::size_t... I>
inline bool signal_words_same(Core_signals& c, const uint32_t* seen, std::index_sequence<I...>)
{
    return ((*core_signal_word(c, offsets[I]) == seen[I]) && ...);
}

template <const auto& offsets, std::size_t... I>
inline void signal_words_keep(Core_signals& c, uint32_t* seen, std::index_sequence<I...>)
{
    ((seen[I] = *core_signal_word(c, offsets[I])), ...);
}

// Words of the record a level evaluation reads, as members, for checks
// that a pass finds what the pass before it found: the compare stops at
// the first word that differs, and the words are kept only when one did
// (the offsets are constants; nothing is looped over or copied to a
// local array).
template <uint32_t Core_signals::*... W>
struct Core_words {
    static constexpr int count = sizeof...(W);

    // The words equal those kept.
    static bool same(const Core_signals& s, const uint32_t* kept)
    {
        return same_at(s, kept, std::make_index_sequence<count>());
    }
    static void keep(const Core_signals& s, uint32_t* kept)
    {
        keep_at(s, kept, std::make_index_sequence<count>());
    }

private:
    template <std::size_t... I>
    static bool same_at(const Core_signals& s, const uint32_t* kept, std::index_sequence<I...>)
    {
        return ((s.*W == kept[I]) && ...);
    }
    template <std::size_t... I>
    static void keep_at(const Core_signals& s, uint32_t* kept, std::index_sequence<I...>)
    {
        ((kept[I] = s.*W), ...);
    }
};

// The core's signals: one storage record per core model, laid out from the
// one signal table (core_signal_table.inc), and their registration as
// simulator states.
#pragma once

#include <cstddef>
#include <cstdint>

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

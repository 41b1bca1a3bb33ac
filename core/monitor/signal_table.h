// The monitor's table of the core's storage: every registered signal and
// word array and the boxes' further arrays, by name in byte order, with
// the storage kind that selects how an element is read, printed and
// deposited.
#pragma once

#include <cstdint>

#include "core/core_signals.h"

struct Monitor_signal {
    const char* name;  // without "c."
    uint32_t offset;   // first word in Core_signals
    int kind;          // accessor kind, 0 to 15
    int width;         // bits of one element
    int count;         // elements; -1 for a scalar
};

// Words of one element of a kind (a latch: output, input, spare).
int monitor_kind_words(int kind, int width);

extern const Monitor_signal monitor_signals[];
extern const int monitor_signal_count;

// The first word of element index of an entry in a core's record.
uint32_t* monitor_signal_storage(Core_signals& c, const Monitor_signal& s, int index);

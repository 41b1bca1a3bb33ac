/*
 * Expands the shared signal list into table rows, one per signal or array, and turns a row and an
 * element index into the address of that element's first word in a core's record.
 */
#include "core/monitor/signal_table.h"

#define MONITOR_OFFSET(n) static_cast<uint32_t>(offsetof(Core_signals, n) / sizeof(uint32_t))

const Monitor_signal monitor_signals[] = {
#define CORE_SIGNAL(n, w, k, l) {#n, MONITOR_OFFSET(n), k, w, -1},
#define CORE_ARRAY(n, c, w, k) {#n, MONITOR_OFFSET(n), k, w, c},
#define CORE_BOX_ARRAY(n, c, w, k, l) {#n, MONITOR_OFFSET(n), k, w, c},
#include "core/core_signal_table.inc"
#undef CORE_SIGNAL
#undef CORE_ARRAY
#undef CORE_BOX_ARRAY
};

const int monitor_signal_count = static_cast<int>(sizeof monitor_signals / sizeof monitor_signals[0]);

int monitor_kind_words(int kind, int width)
{
    switch (kind) {
    case 6: return 3;
    case 8: return 2;
    case 9: return 4;
    case 2:
    case 4:
    case 11:
    case 12:
    case 14: return width > 32 ? 2 : 1;
    default: return 1;
    }
}

// Elements lie end to end: with kind 9, four words each, element 2 starts 8 words after s.offset.
uint32_t* monitor_signal_storage(Core_signals& c, const Monitor_signal& s, int index)
{
    const int step = monitor_kind_words(s.kind, s.width);
    return core_signal_word(c, s.offset + static_cast<uint32_t>(index * step));
}

/*
 * Expands the signal table into registrations that find signals by word offset in Core_signals,
 * checking layout and count at compile time.
 */
#include "core/core_signals.h"

#include <type_traits>

static_assert(std::is_standard_layout_v<Core_signals>);
static_assert(sizeof(Core_latch) == 3 * sizeof(uint32_t));

#define CORE_OFFSET(n) static_cast<uint32_t>(offsetof(Core_signals, n) / sizeof(uint32_t))

// Box arrays expand to nothing: they occupy the record but get no entry.
const Core_signal_entry core_signal_entries[] = {
#define CORE_SIGNAL(n, w, k, l) {#n, CORE_OFFSET(n), w, -1},
#define CORE_ARRAY(n, c, w, k) {#n, CORE_OFFSET(n), w, c},
#define CORE_BOX_ARRAY(n, c, w, k, l)
#include "core/core_signal_table.inc"
#undef CORE_SIGNAL
#undef CORE_ARRAY
#undef CORE_BOX_ARRAY
};

const int core_signal_entry_count =
    static_cast<int>(sizeof core_signal_entries / sizeof core_signal_entries[0]);

// 952 + 995 + 746 = 2693; a table row added must also lengthen its routine's run.
static_assert(sizeof core_signal_entries / sizeof core_signal_entries[0] ==
              core_signals_routine_1 + core_signals_routine_2 + core_signals_routine_3);

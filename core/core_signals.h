// Signals of the Corvex core model. They are process-wide (one core model
// per process), named "c." followed by the signal, and read or driven by the
// chip's environment devices, the memory controllers' bus interfaces and the
// PCI unit.
#pragma once

#include <cstdint>

// name, width in bits
#define CORE_SIGNAL_LIST(X)            \
    X(D_SEL, 32)                       \
    X(B_A, 32)                         \
    X(B_WRITE, 1)                      \
    X(B_SIZE, 2)                       \
    X(B_BS, 4)                         \
    X(B_WAIT, 1)                       \
    X(B_D, 32)                         \
    X(c_reset, 1)                      \
    X(old_rclkA, 1)                    \
    X(old_phiA, 1)                     \
    X(rclkA, 1)                        \
    X(phiA, 1)                         \
    X(k_rclk2_h, 1)                    \
    X(core_rst_l, 1)                   \
    X(k_irq_sync_h, 1)                 \
    X(k_fiq_sync_h, 1)                 \
    X(j__test_mode_h, 1)               \
    X(deskew_clk, 1)                   \
    X(b__asb_next_read_in_progress, 1) \
    X(y_cache_en, 1)                   \
    X(y_switch_to_bus_clock_h, 1)      \
    X(nWAIT, 1)

struct Core_signals {
#define CORE_SIGNAL_FIELD(name, width) uint32_t name = 0;
    CORE_SIGNAL_LIST(CORE_SIGNAL_FIELD)
#undef CORE_SIGNAL_FIELD
};

// The storage of every "c." signal.
extern Core_signals core_sig;

// Registers the signals as states of kind signal (value 0). Every chip's
// model construction calls it; the names are registered once per process,
// since the storage is shared. Returns 1.
int register_core_signals();

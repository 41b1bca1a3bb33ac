// The hooks through which the environment devices built elsewhere (the
// AMBA bus-master transactor, the PCI bus transactor) join the chip: the
// devices fill the table at start-up, the chip's top level and the board
// call through it.
#pragma once

#include <cstdint>

struct Amba_xactor;

// Filled by the AMBA bus-master transactor and the PCI bus transactor when
// they are part of the build; a null entry is a device that is absent.
struct Chip_env_hooks {
    // AMBA bus-master transactor "ax" of a chip; each takes the chip's own
    // transactor record (Chip::ax).
    int (*create_amba_xactor)(Amba_xactor& ax, const char* chip_prefix) = nullptr;
    void (*reset_amba_xactor)(Amba_xactor& ax) = nullptr;
    void (*amba_master_cycle)(Amba_xactor& ax) = nullptr;
    // Its request queue, as the interface's AMBA entries reach it.
    int (*amba_add_req)(Amba_xactor& ax, int count, const uint32_t* records, int wait) = nullptr;
    int (*amba_get_read_data)(Amba_xactor& ax, uint32_t* data) = nullptr;
    void (*amba_set_callback_delay)(Amba_xactor& ax, int32_t cycles) = nullptr;
    void (*amba_set_callback)(Amba_xactor& ax, void (*callback)(void* user, uint32_t fiq, uint32_t irq),
                              void* user) = nullptr;
    // PCI bus transactor, bus 0.
    void (*pcit_init_quiet)() = nullptr;
    void (*pcit_set_master_debug_level)(uint32_t level) = nullptr;
    void (*pcit_set_slave_debug_level)(uint32_t level) = nullptr;
    uint32_t (*pcit_outstanding_master_ops)() = nullptr;
    // One step of the transactor around the chips' PCI ticks: phase 1
    // before them (copy the board pins in, update, drive back), phase 2
    // after them (sample the pins again).
    void (*pcit_clock)(int phase) = nullptr;
};

extern Chip_env_hooks chip_env_hooks;

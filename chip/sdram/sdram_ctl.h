// The SDRAM controller "dc" of a chip, as far as the chip's cycle and the
// units around it meet it: its reset, completion and PCI-side lines, its
// clock phase, its timing configuration (as its reset leaves it), its data
// bus, its reference queues and its ASB wait output. Until the
// controller's own model is built it takes every SDRAM reference off the
// command bus and drops it, with one report, and its lines hold their idle
// values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chip/board.h"
#include "kernel/data.h"
#include "kernel/fifo.h"

class Chip;

struct Sdram_ctl {
    Chip* chip = nullptr;
    std::string prefix;  // chip prefix + "dc."

    std::vector<Idle_line> lines;
    Default_group idle_defaults;  // off while the controller is disabled
    Delay* reset = nullptr;
    Delay* accept_new_refs = nullptr;

    uint32_t odd_cycle = 0;
    uint32_t sdram_type = 0;
    uint32_t bank_width = 0, row_width = 0, col_width = 0;
    uint32_t max_burst_size = 0;
    uint32_t T_rp_param = 0, T_rcd_param = 0, T_rmax_param = 0, T_rrd_param = 0,
             T_cl_param = 0, T_rmin_param = 0, T_dqm_param = 0;
    std::unique_ptr<Data> sdram_data_bus;
    std::unique_ptr<Data> sdram_data_bus_copy;
    uint32_t amba_B_WAIT = 0;
    uint32_t art_enable = 0;
    uint32_t art_debug = 0;
    uint32_t art_disable_sdram_pin_check = 0;
    // The SDRAM control register as its CSR holds it; bit 2 switches the
    // CRC feature on (the microengines read it when they issue).
    uint32_t csr_sdram_ctl = 0;
    // The first dropped reference has been reported.
    bool told_unserved = false;

    // Reference queues; current is one of them.
    std::unique_ptr<Fifo> order_queue, priority_queue, odd_bank_queue, even_bank_queue,
        pci_reference;
    Fifo* current = nullptr;

    std::vector<std::unique_ptr<State>> states;
};

// Registers the controller ("dc") under the chip prefix. Queue depths come
// from the param.* parameters as they stand now. Returns 1.
int create_sdram_ctl_unit(Sdram_ctl& unit, const char* chip_prefix);
void reset_sdram_ctl_unit(Chip& chip);

void sdram_state_update(Chip& chip);
void sdram_cycle(Chip& chip);

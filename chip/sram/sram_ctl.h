// The SRAM controller "sc" of a chip, as far as the chip's cycle and the
// units around it meet it: its reset and completion lines, its clock
// phase, its slow-port pins and data bus, its ASB wait output and the
// settings that program the pin checkers. Until the controller's own model
// is built it takes every SRAM and SRAM CSR reference off the command bus
// and drops it, with one report, and its lines hold their idle values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chip/board.h"
#include "kernel/data.h"

class Chip;

// art settings: name, width.
#define SRAM_ART_LIST(X)             \
    X(sram_hi_lo_en_addr_bit, 32)    \
    X(flash_ce_addr_bit, 32)         \
    X(debug, 32)                     \
    X(enable, 1)                     \
    X(flow_thru, 1)                  \
    X(flash_latency, 32)             \
    X(flash_ce_assert_delay, 32)     \
    X(flash_ce_deassert_delay, 32)   \
    X(flash_rdwr_assert_delay, 32)   \
    X(flash_rdwr_deassert_delay, 32) \
    X(mac_latency, 32)               \
    X(mac_ce_assert_delay, 32)       \
    X(mac_ce_deassert_delay, 32)     \
    X(mac_rdwr_assert_delay, 32)     \
    X(mac_rdwr_deassert_delay, 32)   \
    X(use_mac_rdy_pin, 1)

struct Sram_art {
#define SRAM_ART_FIELD(name, width) uint32_t name = 0;
    SRAM_ART_LIST(SRAM_ART_FIELD)
#undef SRAM_ART_FIELD
};

struct Sram_ctl {
    Chip* chip = nullptr;
    std::string prefix;  // chip prefix + "sc."

    std::vector<Idle_line> lines;  // reset, accept_new_refs, sram_sdone_fbox, sram_sdone_ctx
    Default_group idle_defaults;  // the ASB lines, off while the controller is disabled
    Delay* reset = nullptr;
    Delay* accept_new_refs = nullptr;
    Delay* sram_sdone_fbox = nullptr;
    Delay* sram_sdone_ctx = nullptr;

    uint32_t use_rdy_pin_for_mac_refs = 0;
    uint32_t odd_cycle = 0;
    uint32_t even_cycle = 0;
    // Pins, all active low.
    uint32_t adsc_l = 0, we_l = 0, slow_en_l = 0, lo_en_l = 0, hi_en_l = 0;
    std::unique_ptr<Data> sram_data_bus;
    std::unique_ptr<Data> sram_data_bus_copy;
    uint32_t amba_B_WAIT = 0;  // the ASB interface's wait output
    Sram_art art;

    // The first dropped reference has been reported.
    bool told_unserved = false;

    std::vector<std::unique_ptr<State>> states;
};

// Registers the controller ("sc") under the chip prefix. Returns 1.
int create_sram_ctl_unit(Sram_ctl& unit, const char* chip_prefix);
void reset_sram_ctl_unit(Chip& chip);

void sram_state_update(Chip& chip);
// While the controller is enabled it has room for references; a disabled
// one takes none. Called every core cycle before the first halves.
void sram_follow_enable(Sram_ctl& unit);
void sram_cycle(Chip& chip);

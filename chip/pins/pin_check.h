// The pin checkers of a chip's memory devices: SDRAM (chip/sdram), SRAM and
// the two slow-port devices (flash and MAC). The chip's cycle programs their
// timing until it has taken effect and runs one check per core cycle. The
// checks themselves are not built yet: a programmed checker takes its
// timing and its cycle sees no data transfer. Each checker writes and reads
// its own record of the chip's save record (what it holds: its timing).
#pragma once

#include <cstdint>
#include <cstdio>

#include "chip/sdram/sdram_timing.h"

class Chip;

class Sram_Timing {
public:
    // Cycle count (1 flow-through, 2 pipelined), the high/low enable
    // address bit and the use of the ready pin. Refused (0) once locked.
    int set_sram_timing_params(uint32_t t_cl, uint32_t hi_lo_en_addr_bit, uint32_t use_rdy_pin);
    bool locked() const { return locked_; }
    uint32_t t_cl() const { return t_cl_; }

    // The timing; the lock is no part of the record.
    int save_state(FILE* f) const;
    int rest_state(FILE* f);

private:
    bool locked_ = false;
    uint32_t t_cl_ = 0, hi_lo_en_addr_bit_ = 0, use_rdy_pin_ = 0;
};

// A slow-port device's checker: the flash or a MAC device.
class Slowport_Timing {
public:
    explicit Slowport_Timing(bool flash_device) : flash_device(flash_device) {}

    int set_flash_timing_params(uint32_t latency, uint32_t ce_addr_bit, uint32_t ce_assert,
                                uint32_t ce_deassert, uint32_t rdwr_assert, uint32_t rdwr_deassert,
                                uint32_t cycles);
    int set_mac_timing_params(uint32_t latency, uint32_t ce_addr_bit, uint32_t ce_assert,
                              uint32_t ce_deassert, uint32_t rdwr_assert, uint32_t rdwr_deassert,
                              uint32_t cycles, uint32_t use_rdy_pin);
    bool has_timing() const { return has_timing_; }

    int save_state(FILE* f) const;
    int rest_state(FILE* f);

    bool flash_device;

private:
    bool has_timing_ = false;
    uint32_t params_[8] = {};
};

// One core cycle's check of each device. The SRAM check returns 1 when the
// SRAM data bus copy is to be taken; the MAC check returns its result code
// (1 and 2 say the device is ready).
int sram_pin_check_cycle(Chip& chip);
int flash_pin_check_cycle(Chip& chip);
int mac_pin_check_cycle(Chip& chip);

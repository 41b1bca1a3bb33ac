// The tuning parameters of the chip models, registered as param.* settings.
#pragma once

#include <cstdint>

struct Sim_params {
    uint32_t sram_order_queue_size = 0;
    uint32_t sram_read_queue_size = 0;
    uint32_t sram_priority_queue_size = 0;
    uint32_t sram_read_lock_queue_size = 0;
    uint32_t sram_amba_post_fifo_queue_size = 0;
    uint32_t sram_queue_arb_toggle_rate = 0;
    uint32_t sdram_order_queue_size = 0;
    uint32_t sdram_priority_queue_size = 0;
    uint32_t sdram_even_bank_queue_size = 0;
    uint32_t sdram_odd_bank_queue_size = 0;
    uint32_t fbi_hash_queue_size = 0;
    uint32_t fbi_pull_queue_size = 0;
    uint32_t fbi_push_queue_size = 0;
    uint32_t major_stepping = 0;
    uint32_t minor_stepping = 0;
    uint32_t sram_disable_read_queue = 0;
    uint32_t sdram_disable_even_odd_queues = 0;
    uint32_t fast_flash_mac_access = 0;
    uint32_t uninitialized_sdram_rds_reported_as_warnings = 0;
    uint32_t suppress_outstanding_sig_err = 0;
    uint32_t suppress_outstanding_sig_warn = 0;
};

// The one parameter table of the process.
extern Sim_params sim_params;

// Registers every parameter as a setting state named prefix + parameter.
// Registering again under a prefix already used does nothing.
void register_sim_params(const char* prefix);

// Defaults of the 32-bit parameters; the 1-bit ones are left as they are.
// Returns 1.
int set_sim_param_defaults();

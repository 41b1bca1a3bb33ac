/*
 * Keeps one process-wide table of model parameters and gives each word a named state, so that a
 * parameter can be reached by name while other code reads a plain field. Registering only binds
 * names to words. The defaults come from a separate call, which overwrites what a setting put in
 * those words before, so it belongs ahead of settings that are to stand.
 */
#include "chip/base/sim_params.h"

#include <memory>
#include <string>
#include <vector>

#include "kernel/state/state.h"

// Every word starts at 0, so the queue sizes read 0 until the defaults or a setting are written.
Sim_params sim_params;

namespace {

// Owns the states for the rest of the process; nothing here removes one, and each is bound to a
// word of sim_params.
std::vector<std::unique_ptr<State>> param_states;
std::vector<std::string> prefixes_done;

}  // namespace

void register_sim_params(const char* prefix)
{
    // A null prefix is replaced first, because a std::string must not be built from a null
    // pointer.
    std::string p = prefix ? prefix : "";
    for (const std::string& done : prefixes_done)
        if (done == p)
            return;
    prefixes_done.push_back(p);
    // Each prefix binds the same words: after registering "a." and "b.", a.major_stepping and
    // b.major_stepping are two names for one value.
    Sim_params& s = sim_params;
    const struct {
        const char* name;
        int width;
        uint32_t* word;
    } table[] = {
        {"sram_order_queue_size", 32, &s.sram_order_queue_size},
        {"sram_read_queue_size", 32, &s.sram_read_queue_size},
        {"sram_priority_queue_size", 32, &s.sram_priority_queue_size},
        {"sram_read_lock_queue_size", 32, &s.sram_read_lock_queue_size},
        {"sram_amba_post_fifo_queue_size", 32, &s.sram_amba_post_fifo_queue_size},
        {"sram_queue_arb_toggle_rate", 32, &s.sram_queue_arb_toggle_rate},
        {"sdram_order_queue_size", 32, &s.sdram_order_queue_size},
        {"sdram_priority_queue_size", 32, &s.sdram_priority_queue_size},
        {"sdram_even_bank_queue_size", 32, &s.sdram_even_bank_queue_size},
        {"sdram_odd_bank_queue_size", 32, &s.sdram_odd_bank_queue_size},
        {"fbi_hash_queue_size", 32, &s.fbi_hash_queue_size},
        {"fbi_pull_queue_size", 32, &s.fbi_pull_queue_size},
        {"fbi_push_queue_size", 32, &s.fbi_push_queue_size},
        {"major_stepping", 32, &s.major_stepping},
        {"minor_stepping", 32, &s.minor_stepping},
        {"sram_disable_read_queue", 1, &s.sram_disable_read_queue},
        {"sdram_disable_even_odd_queues", 1, &s.sdram_disable_even_odd_queues},
        {"fast_flash_mac_access", 1, &s.fast_flash_mac_access},
        {"uninitialized_sdram_rds_reported_as_warnings", 1, &s.uninitialized_sdram_rds_reported_as_warnings},
        {"suppress_outstanding_sig_err", 1, &s.suppress_outstanding_sig_err},
        {"suppress_outstanding_sig_warn", 1, &s.suppress_outstanding_sig_warn},
    };
    for (const auto& e : table)
        param_states.emplace_back(new State((p + e.name).c_str(), MODEL_ARTIFACT, e.width, e.word));
}

int set_sim_param_defaults()
{
    Sim_params& s = sim_params;
    s.sram_order_queue_size = 16;
    s.sram_read_queue_size = 16;
    s.sram_priority_queue_size = 8;
    s.sram_read_lock_queue_size = 24;
    s.sram_amba_post_fifo_queue_size = 24;
    s.sram_queue_arb_toggle_rate = 8;
    s.sdram_order_queue_size = 16;
    s.sdram_priority_queue_size = 16;
    s.sdram_even_bank_queue_size = 16;
    s.sdram_odd_bank_queue_size = 16;
    s.fbi_hash_queue_size = 8;
    s.fbi_pull_queue_size = 8;
    s.fbi_push_queue_size = 8;
    s.major_stepping = 1;
    s.minor_stepping = 0;
    return 1;
}

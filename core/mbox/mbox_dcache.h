// The data cache's operation latches and its address latches, as the box
// evaluates them phase by phase: cache_instruction_temp says whether the
// arrays are used in the next cycle, and its clock takes the address of
// the access offered (bank, word, half, byte lanes, tag) at the rising
// edge.
#pragma once

#include <cstdint>

struct Core_model;
struct Core_signals;

// Inputs of the cache's latches, formed in the low evaluation and taken at
// the next rising edge (the address ones only with phiA_cache_instr).
struct Mbox_dcache_latches {
    uint32_t cache_instruction_in = 0;
    uint32_t load_in = 0, store_temp_in = 0, store_in = 0, wr_old_sel_in = 0, fill_in = 0;
    uint32_t fill_tag_in = 0;
    uint32_t bank_in = 0, subblock_in = 0, cntr_word_in = 0;
    uint32_t tag_in = 0, tagv_in = 0;
};

// The address the execute box offers the cache and the SB read buffer:
// the one the box holds while it is busy or aborting.
uint32_t mbox_dcache_addr_in(const Core_signals& c);
// cache_instruction_temp from the state's terms and the request offered
// (ls_req a load or store, mcr a coprocessor-15 write).
uint32_t mbox_dcache_instruction_temp(const Core_signals& c, uint32_t ls_req, uint32_t mcr);
// The clocks of the new level of the core clock; at the rising level the
// inputs again, for a request offered at the edge.
void mbox_dcache_latch(Core_model& m);
// The rising edge: cache_instruction and, with phiA_cache_instr, the
// address latches take their inputs.
void mbox_dcache_rise(Core_model& m);
// Every evaluation, after the set_ terms: the tag outputs of the phase,
// cache_instruction_temp, and in the low half the latches' inputs.
void mbox_dcache_eval(Core_model& m);

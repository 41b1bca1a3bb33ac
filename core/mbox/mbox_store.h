// A store that hits the data cache, and the end of a line fill, each at
// the edges that do their work: the store is looked up at the rising edge
// the cache latches take it at, its word written at the falling edge
// after, its half marked dirty at the rising edge after that; a fill's
// pointer or mini-line choice moves at the rising edge after its last
// word.
#pragma once

#include <cstdint>

struct Core_model;

// Inputs of the phase-B copies this side reads (formed in the high half,
// taken at the falling edge), and the fill's end: the box takes a fill
// word at the falling edge after the bus interface latched it, which with
// the core at twice the bus clock is a core cycle after the word's data
// valid, so the end is noted where the last word is written (fill_end_in)
// and stands from that falling edge to the next.
struct Mbox_store_latches {
    uint32_t store_piped_in = 0, subblock_piped_in = 0, real_b_pipe_in = 0;
    uint32_t fill_end_in = 0, fill_end = 0;
};

// The rising edge, before the access engine takes anything: the dirty bit
// of the store written at the last falling edge, the fill pointer or mini
// choice after a fill's last word, then the look-up of a store the cache
// latches took at this edge.
void mbox_store_rise(Core_model& m);
// Every evaluation, before the castout side takes its phase-B copies: at
// the falling edge the store's word (or the fix-up's saved one) into the
// line; in the high half the copies' inputs.
void mbox_store_eval(Core_model& m);

// One candidate placement of the SDRAM bank-select bits in the bank
// analysis: it counts how references at the current address and length
// would move between banks, and rates the placement at the end.
#pragma once

#include <cstdint>

struct Eval_mem_entry {
    uint32_t mask = 0;        // the bank bits at the position
    int32_t s = 0;            // the bit position
    uint32_t upper_mask = 0;  // every bit from the position up
    int32_t last_bank = 0;
    int32_t intra_crossings = 0;
    int32_t crossings = 0;
    int32_t theoretical = 0;
    int32_t rating = 0;
    int32_t refs_per_bank[4] = {0, 0, 0, 0};

    void init(bool two_bits, int position);
    void record_ref();
    void compute_rating();

    // The reference being offered to every entry (set by the analysis).
    static uint32_t cur_address;
    static uint32_t cur_length;
    // The largest rating of the current printout.
    static int32_t max_rating;
};

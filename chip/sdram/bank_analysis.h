// The SDRAM bank analysis of a chip: for every candidate position of one or
// two bank bits, how the chip's references would have moved between banks
// (switched on by the bank_analysis command).
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "chip/sdram/eval_mem_entry.h"

struct Eval_mem {
    bool enabled = false;
    int n = 0;                      // bit positions, hi - lo
    std::vector<Eval_mem_entry> a;  // n + 1 single-bit entries
    std::vector<Eval_mem_entry> b;  // n two-bit entries

    // 1, or 0 after a report for a range outside 0..25 or upside down.
    int init(int hi, int lo);
    void clear();
    // An unchained microengine reference: quadword address and count - 1.
    void record_ref(uint32_t address, uint32_t xfer_cnt);
    void print();
    int save_state(FILE* f) const;
    // Refuses (0, after a report) a count the file cannot hold; nothing is
    // changed then.
    int rest_state(FILE* f);
};

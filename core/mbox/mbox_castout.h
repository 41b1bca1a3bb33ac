// The data cache's castouts, copy backs and the control's dirty bits,
// phase by phase: m_castout_rr (a read miss's dirty victim) and
// m_castout_hit (a copy back by address) are latches of the low half's
// terms; each rising edge with one of them reads two words and six
// address bits of the line for the write buffer, the counter names the
// step, and the last step's edges clear the line's valid and dirty bits.
#pragma once

#include <cstdint>

struct Core_model;
struct Core_signals;

// Inputs of the phase-B copies (formed in the high half, taken at the
// falling edge).
struct Mbox_castout_latches {
    uint32_t rr_piped_in = 0, hit_piped_in = 0, tag_inv_piped_in = 0;
    uint32_t entry_hit_piped_in = 0, bank_piped_in = 0, last_piped_in = 0;
    uint32_t fill_pipe_in = 0, d_fill_pipe_in = 0;
    uint32_t flush_dcache_piped_in = 0, flush_dentry_piped_in = 0, hit_piped_in_early = 0;
    uint32_t rr_in = 0, hit_in = 0;  // inputs of m_castout_rr, m_castout_hit
};

// The low half's castout terms: castout_rr_go, the write buffer's castout
// halves and the inputs of m_castout_rr (and m_castout_rr_chango).
void mbox_castout_terms(Core_model& m);
// The input of m_castout_hit from the request offered (again at the rising
// level, for a request offered at the edge).
void mbox_castout_hit_input(Core_model& m);
// The rising edge: m_castout_rr and m_castout_hit take their inputs.
void mbox_castout_rise(Core_model& m);
// Every evaluation, once the counter has taken its input: m_last, the
// word address and victim line, the reads of a castout or copy back at
// the rising edge, the valid and dirty updates of its last step, the
// dirty bits the control reads, the invalidations' look-ups and bit
// clears, the phase-B copies and the consistency reports.
void mbox_castout_eval(Core_model& m);
// The counter's castout term: a castout step counts in this cycle.
uint32_t mbox_castout_counts(const Core_signals& c);

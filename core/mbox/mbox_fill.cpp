// A bus word reaches the box once: the bus interface holds a read's word
// for a whole bus cycle, which is two core cycles when the core runs at
// twice the bus clock, and ownership can drop before a fill's last words
// come; so the word is noted as the bus interface latches it and taken
// by the box's falling-edge latches at the next falling edge.
#include "core/mbox/mbox_fill.h"

#include "core/core_model.h"
#include "core/dside.h"
#include "core/mbox/mbox_castout.h"

void mbox_fill_word_latched(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    d.word_held = 1;
    d.word_data = c.b_data_in.q;
    d.word_abort = c.b_dabort;
}

int mbox_fill_fall(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    const uint32_t word = d.word_held;
    d.word_held = 0;
    c.m_b_dvalid = word;
    // A read's abort comes with its word, a store's with its completion.
    c.m_b_dabort = word ? d.word_abort : d.b_dabort_in && d.b_store_done_in;
    // The fill writes the word unless it or a word before it aborted.
    c.d_fill = c.m_fill && word && !c.m_b_dabort && !c.ext_abort;
    return static_cast<int>(word);
}

void mbox_fill_rise(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    c.m_fill = d.fill_in;
    // Reset ends any read: no word of it is held.
    if (c.c_reset)
        d.word_held = 0;
    c.dcache_cntr = d.cntr_in;
}

void mbox_fill_low(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    const uint32_t cntr = c.dcache_cntr & 7;
    const uint32_t castout = mbox_castout_counts(c);
    c.m_last = cntr == 7 || ((cntr & 3) == 3 && castout);
    // A castout counts its four steps, also while its line's fill is
    // requested (the words come after). A fill's last count ends with its
    // word, as the core clock runs on while the bus waits once it is back
    // on its own clock (counting past 7 wraps to 0).
    c.d_clr_cntr = c.c_reset || (c.m_last && castout) || !(c.m_fill || castout);
    c.d_inc_cntr = !c.d_clr_cntr && ((c.m_fill && c.m_b_dvalid) || castout);
    c.m_mux_dcache_cntr = c.d_clr_cntr ? 0 : c.d_inc_cntr ? (cntr + 1) & 7 : cntr;
    d.cntr_in = c.m_mux_dcache_cntr;
    d.fill_in = c.set_dmiss_state && c.d_cacheable;
}

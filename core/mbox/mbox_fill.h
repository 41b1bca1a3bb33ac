// The data memory box's bus reads taken word by word: each word the bus
// interface latches for the box is seen once, at the box's next falling
// edge (m_b_dvalid for one core cycle at any clock ratio), and a line
// fill's words are counted by dcache_cntr from it.
#pragma once

struct Core_model;

// The bus interface has latched a word of the box's read: held for the
// box's next falling edge.
void mbox_fill_word_latched(Core_model& m);
// The falling edge: m_b_dvalid and m_b_dabort from the word held, if any;
// returns 1 when a word is taken.
int mbox_fill_fall(Core_model& m);
// The rising edge: the fill latch and the counter take their inputs.
void mbox_fill_rise(Core_model& m);
// The low half: the fill latch's input, the counter's multiplexer and
// m_last.
void mbox_fill_low(Core_model& m);

// Self-checking generated tests: every core cycle the microengines'
// pipeline stages, registers and memories are compared with the
// expectations that load_meta put into art.ustore_meta / ustore_meta_1;
// the compare of a record and the check of a thread's journal words serve
// the chip's checks too (chip/chip_meta.h).
#pragma once

#include <cstdint>

#include "chip/fbox/fbox.h"

class Array;
class State;

// Flags of word 0 of an expectation record.
enum Meta_flags : uint32_t {
    META_CMP_B = 1u << 0,
    META_CMP_A = 1u << 1,
    META_CMP_ALU = 1u << 2,
    META_CMP_CC = 1u << 3,
    META_CMP_CARRY = 1u << 4,
    META_EXP_CARRY = 1u << 10,
    META_EXP_NEG = 1u << 11,
    META_EXP_ZERO = 1u << 12,
    META_CMP_DEST = 1u << 13,
};

// Called by the chip's cycle for every enabled microengine after all units
// have run. Most cycles have nothing to check: at most one branch evaluated
// the conditions and its stage was not aborted since (the checks would
// leave the set as it is), the word in p1 is valid or aborted, and no
// expectations are loaded.
void fbox_end_of_cycle_checks_work(Fbox& f);
// The stages aborted now, as the bits of cc_eval_stages.
inline uint32_t fbox_aborted_stages(const Fbox& f)
{
    return (f.ctl.p1_abort ? 1u : 0u) | (f.ctl.p2_abort ? 2u : 0u) | (f.ctl.p3_abort ? 4u : 0u);
}
// The checks of a set of stages with none of them aborted: more than one
// left, or any set bit but the three, is reported.
inline bool fbox_cc_eval_stages_due(uint32_t s)
{
    return (s & (s - 1)) != 0 || s > 4;
}
// The checks due with no expectations loaded (the engines' summary knows
// there are none).
inline bool fbox_stage_checks_due(const Fbox& f)
{
    const uint32_t s = f.art.cc_eval_stages;
    const bool stages_due = s != 0 && (fbox_cc_eval_stages_due(s) || (s & fbox_aborted_stages(f)) != 0);
    return stages_due || (f.ctl.p1_abort | f.art.p1_uword_valid) == 0;
}
inline bool fbox_end_of_cycle_checks_due(const Fbox& f)
{
    return fbox_stage_checks_due(f) || f.art.ustore_meta_valid == 1;
}
inline void fbox_end_of_cycle_checks(Fbox& f)
{
    if (fbox_end_of_cycle_checks_due(f))
        fbox_end_of_cycle_checks_work(f);
}
// The checks of the word in p3 (or, with end_of_test, the end-of-test
// record at index = store size).
void meta_compare_p3(Fbox& f, bool end_of_test);
void meta_compare_p4(Fbox& f);

// What one compare record is checked against.
struct Meta_target {
    State* state = nullptr;  // element view of the target
    int kind = 0;            // the record's target kind
    bool flash_16 = false;   // 16-bit flash: a word covers two elements
};
// Compares the record at index i of records; returns the index after it.
// thread is the text the messages name (null: the AMBA stream, whose text
// takes the record's AMBA microword number); fbox is the engine a
// miscompare's context display shows (null for none).
int meta_compare_entry(Array& records, int i, const Meta_target& target, uint32_t& counter,
                       const char* thread, Fbox* fbox);

// A word of a records array; false when the entry is outside it or was
// never written.
bool meta_read_word(const Array& a, int i, uint32_t* w);

// The check of one thread's journal words, in order.
class Journal_check {
public:
    // Thread t (4 x microengine + context; above 23 the core's), expecting
    // the words of expected (null: none).
    void init(Array* expected, int t);
    // 1 when the word is the thread's next expected one.
    int check_entry(uint32_t word, bool wrapped);

private:
    Array* expected_ = nullptr;
    int fbox_ = 0;
    int ctx_ = 0;
    int position_ = -1;  // none yet
};

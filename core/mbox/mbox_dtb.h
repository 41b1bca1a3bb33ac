// The data translation buffer and the table walk of the data memory box,
// evaluated in the box's phases: the look-up at the rising edge, the
// invalidations, the walk's descriptor reads and the entry it writes, and
// the replacement pointer.
#pragma once

#include <cstdint>

struct Core_model;

// Inputs of the translation side's latches, written in a level evaluation
// and taken at the next edge.
struct Mbox_dtb_latches {
    uint32_t clr_valid_in = 0;  // d_mmu_clr_valid's, from the low half
};

// The look-up of d_hold (with the entry invalidation of a flush request):
// at a rising edge whose phiA_run_dtb is 1, after the request latches have
// taken their inputs. Its results hold until the next one.
void mbox_dtb_lookup(Core_model& m);
// The translation side's latches that take their inputs at this edge, the
// whole and the victim invalidation: every evaluation, before the checks.
void mbox_dtb_eval(Core_model& m);
// The table walk, the entry it writes, the level translation faults and
// the replacement pointer: every evaluation, once the load bus carries the
// descriptor. Returns what the walk did in this evaluation: nothing, a
// coarse table's second level follows, an entry was written, the
// descriptor was a translation fault, or the bus aborted its read.
enum Mbox_walk_step { WALK_NONE, WALK_LEVEL2, WALK_WRITTEN, WALK_FAULT, WALK_ABORT };
Mbox_walk_step mbox_dtb_walk(Core_model& m);
// The box's control follows a walk's step (core/mbox/mbox.cpp).
void mbox_walk_advance(Core_model& m, Mbox_walk_step step);

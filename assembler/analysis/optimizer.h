// The branch latency optimiser (-O): earlier instructions move into the
// empty deferred slots after a branch, where they run on both outcomes, and
// the branch's defer count grows by one for each.
#pragma once

class Uword;

// The number of latency slots filled (0 when nothing could be done).
int optimize_branch_latency();

// True when, on every path that continues after the instruction (its
// deferred slots included), something sets the condition codes before
// anything reads them (a condition-code branch or a carry input).
bool cc_dead_after(Uword* u);

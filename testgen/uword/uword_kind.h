// Helpers every uword kind's generator uses: giving up on a uword being
// built, the kind's distribution for a characteristic key, and a draw.
#pragma once

#include "testgen/distribution.h"
#include "testgen/rand.h"
#include "testgen/uword/cg_uword.h"
#include "testgen/uword/uword_chars.h"

namespace cg_kind {

// Drops a uword that could not be completed; null for the caller to return.
inline Cg_uword* fail(Cg_uword* u)
{
    delete u;
    return nullptr;
}

// The uword's kind distribution of a key, or null when the kind has none.
inline Distribution* slot(Cg_uword* u, int key)
{
    Uword_gen_chars* c = u->chars();
    return c ? c->dist[key].get() : nullptr;
}

// A draw from d, or -1 when d is absent or empty.
inline int draw(Distribution* d)
{
    return d && d->total_weight() ? cg_rand().rand(d) : -1;
}

}  // namespace cg_kind

#include "testgen/cg_fbox.h"

#include "kernel/messages.h"
#include "testgen/cg_chip.h"
#include "testgen/keywords.h"

Cg_fbox::Cg_fbox(Cg_chip* owner, const char* prefix, int idx, bool amba, int thread_count,
                 int quota, int segment_count)
    : chip(owner),
      name(amba ? sim_format("%s_amba", prefix) : sim_format("%s_%d", prefix, idx)),
      index(idx),
      is_amba(amba),
      threads(thread_count),
      uword_quota(quota),
      segments(segment_count)
{
    const auto& run = cg_run_dists().uword_kinds;
    kind_dist = run ? run->clone() : std::make_unique<Distribution>(25, uword_kind_names.data());
}

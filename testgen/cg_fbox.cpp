#include "testgen/cg_fbox.h"

#include "kernel/messages.h"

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
}

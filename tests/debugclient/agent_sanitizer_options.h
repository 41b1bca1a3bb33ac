// For a test program that sets its own sanitizer options but starts the
// board agent: the agent gets the debug client's tests' options (full
// stacks through the ONC RPC library, and that library's own leak
// suppressed). Needs KIT_SOURCE_DIR.
#pragma once

#include <cstdlib>

namespace testutil {
inline const bool agent_sanitizer_options = [] {
    setenv("ASAN_OPTIONS", "fast_unwind_on_malloc=0", 0);
    setenv("LSAN_OPTIONS", "suppressions=" KIT_SOURCE_DIR "/tests/debugclient/data/lsan.supp", 0);
    return true;
}();
}  // namespace testutil

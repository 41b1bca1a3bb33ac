// Under AddressSanitizer: full stacks through the ONC RPC library (it has
// no frame pointers) so that its own leak can be told from ours and
// suppressed; the programs these tests start get the same options.
#pragma once

#include <cstdlib>

// A test program that defines its own options (the session tests turn the
// leak check off) defines KIT_SANITIZER_OPTIONS_DEFINED first.
#ifndef KIT_SANITIZER_OPTIONS_DEFINED
extern "C" __attribute__((used)) const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

// Called before the program starts: a constant, nothing allocated.
extern "C" __attribute__((used)) const char* __lsan_default_options()
{
    return "suppressions=" KIT_TEST_DATA "/lsan.supp";
}

namespace testutil {
inline const bool child_sanitizer_options = [] {
    setenv("ASAN_OPTIONS", "fast_unwind_on_malloc=0", 0);
    setenv("LSAN_OPTIONS", "suppressions=" KIT_TEST_DATA "/lsan.supp", 0);
    return true;
}();
}  // namespace testutil
#endif

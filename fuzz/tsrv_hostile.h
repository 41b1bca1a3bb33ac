// A TSRV library whose RTOS target answers as the input says: the library
// the tsrv_answers harness has the debug client load (libtsrv_hostile.so),
// and what it saw of the client's calls.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "debugclient/tsrv_api.h"
#include "fuzz/byte_script.h"

namespace fuzz {

struct Tsrv_hostile {
    Byte_script script;       // the target's answers, and the harness's operations
    int failing_lookup = -1;  // the symbol lookup that finds nothing
    bool attach_fails = false;
    // What the client holds of the library.
    int initialized = 0, attached = 0;
    int lookups = 0, symbols_out = 0;
    std::map<TGT_ADDR_T, uint32_t> blocks;        // target memory: address, size
    std::map<TGT_ADDR_T, std::string> functions;  // what the lookups gave
    int registered = 0;
    TSRV_HANDLER_FUNC handler = nullptr;
    std::string broken;  // the first rule the client broke
};

}  // namespace fuzz

extern "C" fuzz::Tsrv_hostile* tsrvHostile();

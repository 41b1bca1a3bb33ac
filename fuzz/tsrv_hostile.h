// A TSRV library whose RTOS target answers as the input says: the library
// the tsrv_answers harness has the debug client load (libtsrv_hostile.so),
// and what it saw of the client's calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "debugclient/tsrv_api.h"

namespace fuzz {

// The input as the target's answers and the harness's operations take it.
class Tsrv_script {
public:
    void start(const uint8_t* data, size_t size) { data_ = data, left_ = size; }
    bool empty() const { return left_ == 0; }
    uint8_t byte()
    {
        if (!left_)
            return 0;
        --left_;
        return *data_++;
    }
    uint32_t u16() { return byte() | uint32_t(byte()) << 8; }
    uint32_t u32() { return u16() | u16() << 16; }
    std::vector<uint8_t> bytes(size_t n)
    {
        n = n < left_ ? n : left_;
        std::vector<uint8_t> v(data_, data_ + n);
        data_ += n, left_ -= n;
        return v;
    }

private:
    const uint8_t* data_ = nullptr;
    size_t left_ = 0;
};

struct Tsrv_hostile {
    Tsrv_script script;
    int failing_lookup = -1;  // the symbol lookup that finds nothing
    bool attach_fails = false;
    // What the client holds of the library.
    int initialized = 0, attached = 0;
    int lookups = 0, symbols_out = 0;
    std::map<TGT_ADDR_T, uint32_t> blocks;  // target memory: address, size
    std::map<TGT_ADDR_T, std::string> functions;  // what the lookups gave
    int registered = 0;
    TSRV_HANDLER_FUNC handler = nullptr;
    std::string broken;  // the first rule the client broke
};

}  // namespace fuzz

extern "C" fuzz::Tsrv_hostile* tsrvHostile();

// The TSRV library of the tsrv_answers harness: an RTOS target whose every
// answer (target memory, the agent's results, reads and writes cut short
// or refused) comes from the input, and which checks that the client
// keeps to what it was given: memory it holds, functions it was told of,
// results it frees once.
#include "fuzz/tsrv_hostile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

fuzz::Tsrv_hostile state;
TGT_ADDR_T next_block = 0x10000000;

HTSRV the_handle()
{
    return reinterpret_cast<HTSRV>(&state);
}

// The first thing the client did that it may not: the harness reports it.
void broken(const std::string& what)
{
    if (state.broken.empty())
        state.broken = what;
}

std::string hex(TGT_ADDR_T a)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", a);
    return text;
}

void check(HTSRV h)
{
    if (h != the_handle())
        broken("a TSRV call with a handle the library did not give");
}

// The block holding [a, a + n), or none.
bool held(TGT_ADDR_T a, uint32_t n)
{
    auto it = state.blocks.upper_bound(a);
    if (it == state.blocks.begin())
        return false;
    --it;
    return a - it->first <= it->second && n <= it->second - (a - it->first);
}

}  // namespace

extern "C" {

fuzz::Tsrv_hostile* tsrvHostile()
{
    return &state;
}

TSRV_STATUS tsrvInitialize(HTSRV* handle)
{
    *handle = the_handle();
    ++state.initialized;
    return 0;
}

TSRV_STATUS tsrvToolAttach(HTSRV h, const char*, const char*)
{
    check(h);
    if (state.attach_fails)
        return -1;
    ++state.attached;
    return 0;
}

TSRV_STATUS tsrvToolDetach(HTSRV h)
{
    check(h);
    --state.attached;
    return 0;
}

TSRV_STATUS tsrvTerminate(HTSRV h)
{
    check(h);
    --state.initialized;
    return 0;
}

TSRV_SYMBOL* tsrvSymFind(HTSRV h, const char* name, TGT_ADDR_T, int, uint8_t, uint8_t)
{
    check(h);
    const int n = state.lookups++;
    if (n == state.failing_lookup)
        return nullptr;
    auto* s = new TSRV_SYMBOL{strdup(name), TGT_ADDR_T(0x40000000u + 0x100u * uint32_t(n)), 0};
    state.functions[s->value] = name;
    ++state.symbols_out;
    return s;
}

TSRV_STATUS tsrvResultFree(HTSRV h, void* result)
{
    check(h);
    auto* s = static_cast<TSRV_SYMBOL*>(result);
    if (state.symbols_out == 0) {
        broken("a TSRV result freed that was not given");
        return -1;
    }
    --state.symbols_out;
    std::free(s->name);
    delete s;
    return 0;
}

int32_t tsrvStrToInt32(HTSRV h, const char* text)
{
    check(h);
    return int32_t(std::strtoll(text, nullptr, 0));
}

TGT_ADDR_T tsrvMemAlloc(HTSRV h, uint32_t bytes)
{
    check(h);
    if (state.script.byte() % 16 == 15)
        return 0;  // the target has no memory
    const TGT_ADDR_T a = next_block;
    next_block += (bytes + 0x1FFu) & ~0xFFu;
    if (next_block >= 0x30000000u)
        next_block = 0x10000000;
    state.blocks[a] = bytes;
    return a;
}

uint32_t tsrvMemWrite(HTSRV h, const void* from, TGT_ADDR_T to, uint32_t bytes)
{
    check(h);
    if (!held(to, bytes)) {
        broken("the client wrote " + std::to_string(bytes) + " bytes at " + hex(to) +
               ", outside target memory it holds");
        return 0xFFFFFFFFu;
    }
    // Every byte the client hands over is read, as the target server would.
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(from), static_cast<const uint8_t*>(from) + bytes);
    const uint8_t k = state.script.byte() % 8;
    return k == 0 ? 0xFFFFFFFFu : k == 1 ? bytes / 2 : bytes;
}

uint32_t tsrvMemRead(HTSRV h, TGT_ADDR_T from, void* to, uint32_t bytes)
{
    check(h);
    if (!held(from, bytes)) {
        broken("the client read " + std::to_string(bytes) + " bytes at " + hex(from) +
               ", outside target memory it holds");
        return 0xFFFFFFFFu;
    }
    const uint8_t k = state.script.byte() % 8;
    if (k == 0)
        return 0xFFFFFFFFu;
    const uint32_t n = k == 1 ? bytes / 2 : bytes;
    std::vector<uint8_t> v = state.script.bytes(n);
    v.resize(n, 0);
    std::memcpy(to, v.data(), n);
    return n;
}

TSRV_STATUS tsrvMemFree(HTSRV h, TGT_ADDR_T address)
{
    check(h);
    if (!state.blocks.erase(address)) {
        broken("the client freed target memory at " + hex(address) + " it does not hold");
        return -1;
    }
    return 0;
}

TSRV_STATUS tsrvDirectCall(HTSRV h, TGT_ADDR_T fn, TGT_INT_T* result, TGT_ARG_T, TGT_ARG_T, TGT_ARG_T,
                           TGT_ARG_T, TGT_ARG_T, TGT_ARG_T, TGT_ARG_T, TGT_ARG_T, TGT_ARG_T, TGT_ARG_T)
{
    check(h);
    if (!state.functions.count(fn)) {
        broken("the client called " + hex(fn) + ", which no lookup gave");
        return -1;
    }
    const uint8_t k = state.script.byte() % 8;
    if (k == 0)
        return -1;  // the call did not reach the target
    *result = k == 1 ? TGT_INT_T(state.script.u32()) : 0;
    return 0;
}

TSRV_STATUS tsrvRegisterForEvent(HTSRV h, const char*)
{
    check(h);
    ++state.registered;
    return 0;
}

TSRV_STATUS tsrvUnregisterForEvent(HTSRV h, const char*)
{
    check(h);
    --state.registered;
    return 0;
}

TSRV_STATUS tsrvAsyncNotifyEnable(HTSRV h, TSRV_HANDLER_FUNC handler)
{
    check(h);
    state.handler = handler;
    return 0;
}

TSRV_STATUS tsrvAsyncNotifyDisable(HTSRV h)
{
    check(h);
    state.handler = nullptr;
    return 0;
}

}  // extern "C"

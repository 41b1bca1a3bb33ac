// The RTOS target's answers and events as the debug client reads them
// through the target server's library: the client loads a TSRV library of
// the harness's (fuzz/tsrv_hostile.cpp) whose target answers as the input
// says. The first byte picks how the connection's start goes (below 50:
// that symbol lookup finds nothing, 50-55: the tool cannot attach); then each
// byte picks an operation of the debug interface (its answers from the
// input: target memory given or not, reads and writes cut short or
// refused, the agent's results) or an event the library delivers (its
// text from the input).
//
// A connection that cannot start says so and leaves nothing attached or
// held. The client touches only the target memory it holds and frees all
// of it (the scratch block at the end), calls only the functions the
// lookups gave and frees each result once; a call that fails leaves the
// caller's buffer as it was, no answer writes past a caller's buffer (the
// sanitizers see it) and a breakpoint list holds at most 64. An event
// "name:id;engine;context;data" reaches the call-back of its id once with
// those values (each field as the library reads numbers), and nothing
// else reaches one; after the target is gone no event is taken.
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "debugclient/debug_target.h"
#include "fuzz/debug_operations.h"
#include "fuzz/harness.h"
#include "fuzz/tsrv_hostile.h"

namespace {

using Hit = fuzz::Breakpoint_hit;
std::vector<Hit>& hits = fuzz::recorded_hits;
constexpr auto on_breakpoint = fuzz::record_hit;

fuzz::Tsrv_hostile& lib()
{
    return *tsrvHostile();
}

void check_rules(const char* when)
{
    if (!lib().broken.empty())
        fuzz::fail("%s: %s", when, lib().broken.c_str());
}

// What an event's text says: the fields after the first colon, split at
// semicolons, each read as the library reads numbers.
bool event_hit(const std::string& text, Hit& out)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    int32_t v[4] = {};
    size_t at = colon + 1;
    for (int i = 0; i < 4; ++i) {
        size_t end = text.find(';', at);
        if (end == std::string::npos)
            end = text.size();
        v[i] = int32_t(std::strtoll(text.substr(at, std::min<size_t>(end - at, 250)).c_str(), nullptr, 0));
        at = end < text.size() ? end + 1 : end;
    }
    out = {uint16_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint32_t(v[3])};
    return true;
}

void deliver(fuzz::Byte_script& script, const dbglink::DebugTarget* target)
{
    const std::vector<uint8_t> bytes = script.bytes(script.byte());
    std::string text(bytes.begin(), bytes.end());
    text = text.c_str();  // the event is a C string
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    TSRV_EVENT_DESC event{buffer.data(), 0, nullptr};
    hits.clear();
    if (!lib().handler) {
        if (target)
            fuzz::fail("the target takes no events");
        return;
    }
    lib().handler(&event);
    if (std::getenv("KIT_FUZZ_VERBOSE"))
        std::fprintf(stderr, "event \"%s\": %zu call-backs\n", text.c_str(), hits.size());
    Hit h{};
    const bool expected =
        target && event_hit(text, h) && h.id < UDBG_MAX_BREAKPOINTS && target->callback(h.id);
    if (hits.size() != (expected ? 1u : 0u))
        fuzz::fail("the event \"%s\" reached %zu call-backs", text.c_str(), hits.size());
    if (expected && !(hits[0] == h))
        fuzz::fail("the event \"%s\" reached call-back %u with %u %u %08X", text.c_str(), hits[0].id,
                   hits[0].uEng, hits[0].ctx, hits[0].usrData);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("tsrv_answers");
    // The client loads the library this program was linked with: the same
    // one, already loaded, whose state the harness reads.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&tsrvHostile), &info) || !info.dli_fname)
        fuzz::fail("the TSRV library's path is not known");
    setenv("TSRVAPI_LIBRARY", info.dli_fname, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    fuzz::Tsrv_hostile& l = lib();
    l.script.start(data + 1, size - 1);
    l.failing_lookup = data[0] < 50 ? data[0] : -1;
    l.attach_fails = data[0] >= 50 && data[0] < 56;
    l.lookups = 0;
    l.broken.clear();
    l.functions.clear();
    const bool can_start = data[0] >= 56;

    auto conn = std::make_unique<dbglink::DebugConnection>();
    conn->open = true;
    conn->kind = dbglink::kind_rtos;
    const int32_t opened = dbglink::tsrv_open(conn.get(), "board0");
    check_rules("opening");
    if (opened != (can_start ? 0 : UDBG_ERR_CONNECTION))
        fuzz::fail("the connection's start gave 0x%X", unsigned(opened));
    if (!can_start) {
        if (conn->tsrv || l.attached || l.initialized || l.symbols_out)
            fuzz::fail("a start that failed left the library attached %d, initialised %d, %d results",
                       l.attached, l.initialized, l.symbols_out);
        return 0;
    }
    if (l.symbols_out)
        fuzz::fail("%d symbol results were not freed", l.symbols_out);

    std::unique_ptr<dbglink::DebugTarget> target = dbglink::make_tsrv_target(conn.get(), nullptr);
    check_rules("making the target");
    if (!target && (!l.blocks.empty() || l.handler || l.registered))
        fuzz::fail("a target that was not made left %zu blocks, events %s", l.blocks.size(),
                   l.handler ? "on" : "off");
    const auto scratch = l.blocks;  // the target's own block, held while it lives
    const TSRV_HANDLER_FUNC handler = l.handler;
    if (target) {
        conn->target = std::move(target);
        dbglink::set_current_connection(conn.get());
        while (!l.script.empty()) {
            // Every pick below 24 is an operation (8, a breakpoint, with the
            // harness's call-back), the rest an event.
            const uint8_t op = l.script.byte() % 32;
            if (op >= 24) {
                deliver(l.script, conn->target.get());
                continue;
            }
            if (op == 8) {
                // A breakpoint whose call-back is the harness's.
                udbg_breakpoint bp{};
                bp.callback = on_breakpoint;
                bp.uAddr = uint16_t(l.script.u16());
                conn->target->SetBreakpoint(&bp);
            } else {
                fuzz::operate(*conn->target, op, l.script, [op](int32_t s, const std::vector<uint32_t>& d) {
                    if (s == 0)
                        return;
                    for (uint32_t w : d)
                        if (w != 0x5A5A5A5A)
                            fuzz::fail("operation %u failed (0x%X) and wrote the caller's buffer", op,
                                       unsigned(s));
                });
            }
            check_rules("an operation");
            if (l.blocks != scratch)
                fuzz::fail("operation %u left %zu blocks of target memory held, not %zu", op, l.blocks.size(),
                           scratch.size());
        }
        dbglink::delete_target(conn.get());
        dbglink::set_current_connection(nullptr);
        check_rules("ending the target");
        if (!l.blocks.empty() || l.handler || l.registered)
            fuzz::fail("the target went and left %zu blocks, events %s", l.blocks.size(),
                       l.handler ? "on" : "off");
    }
    // An event that comes late finds no target.
    hits.clear();
    std::vector<char> late{'Q', ':', '0', ';', '0', ';', '0', ';', '0', '\0'};
    TSRV_EVENT_DESC event{late.data(), 0, nullptr};
    if (handler)
        handler(&event);
    if (!hits.empty())
        fuzz::fail("an event after the target went reached a call-back");
    dbglink::tsrv_close(conn.get());
    check_rules("closing");
    if (l.attached || l.initialized)
        fuzz::fail("the closed connection left the library attached %d, initialised %d", l.attached,
                   l.initialized);
    return 0;
}

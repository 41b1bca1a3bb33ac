// The operations of the debug interface the debug client's harnesses call
// on a target, each picked by a byte, with its parameters from the input,
// and with buffers of exactly the size it is given, on the heap, so that a
// write past one is seen.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "debugclient/debug_target.h"
#include "fuzz/harness.h"

namespace fuzz {

// What reached a breakpoint's call-back.
struct Breakpoint_hit {
    uint16_t id;
    uint8_t uEng, ctx;
    uint32_t usrData;
    bool operator==(const Breakpoint_hit& o) const
    {
        return id == o.id && uEng == o.uEng && ctx == o.ctx && usrData == o.usrData;
    }
};

// The hits a call-back recorded, for harnesses whose hits come on the
// thread that checks them.
inline std::vector<Breakpoint_hit> recorded_hits;

inline int record_hit(uint16_t id, uint8_t uEng, uint8_t ctx, uint32_t usrData)
{
    recorded_hits.push_back({id, uEng, ctx, usrData});
    return 0;
}

inline int on_any_breakpoint(uint16_t, uint8_t, uint8_t, uint32_t)
{
    return 0;
}

inline std::vector<uint32_t> unwritten_words(uint32_t n)
{
    return std::vector<uint32_t>(n, 0x5A5A5A5A);
}

// One operation: op picks it, script (u16(), bytes(n)) gives its
// parameters. For the operations that read words back, written(status,
// words) is called afterwards with the caller's buffer.
template <class Script, class Written>
void operate(dbglink::DebugTarget& t, uint8_t op, Script& script, Written&& written)
{
    const uint32_t a = script.u16(), b = script.u16() % 600;
    auto back = [&](uint32_t n, auto call) {
        std::vector<uint32_t> d = unwritten_words(n);
        const int32_t s = call(d.data());
        written(s, d);
    };
    switch (op % 24) {
    case 0: t.ResetUeng(a, b); break;
    case 1: t.DefineFreeUstore(a, b, script.u16()); break;
    case 2: back(1, [&](uint32_t* d) { return t.GetUthreadPC(a, b, d); }); break;
    case 3: back(4, [&](uint32_t* d) { return t.GetUengPCs(a, d); }); break;
    case 4: back(1, [&](uint32_t* d) { return t.GetUword(a, b, d); }); break;
    case 5: back(b, [&](uint32_t* d) { return t.GetNumUword(a, 0, b, d); }); break;
    case 6: {
        std::vector<uint32_t> d = unwritten_words(b);
        t.SetNumUword(a, 0, b, d.data());
        break;
    }
    case 7: back(1, [&](uint32_t* d) { return t.GetCSR(a, d); }); break;
    case 8: {
        udbg_breakpoint bp{};
        bp.callback = on_any_breakpoint;
        bp.uAddr = uint16_t(a);
        t.SetBreakpoint(&bp);
        break;
    }
    case 9: {
        auto list = std::make_unique<udbg_breakpoint_list>();
        list->count = 0xFFFF;
        const int32_t s = t.ShowBreakpoints(a, list.get());
        if (s == 0 && list->count > UDBG_MAX_BREAKPOINTS)
            fuzz::fail("a breakpoint list of %u", list->count);
        break;
    }
    case 10: back(b, [&](uint32_t* d) { return t.ReadMem32(a, d, b); }); break;
    case 11: back(2 * b, [&](uint32_t* d) { return t.ReadMem64(a, d, b); }); break;
    case 12:
        back(b,
             [&](uint32_t* d) { return t.GetRel(dbglink::proc_get_rel_gpr, a & 7, a >> 8 & 7, 0, 0, d, b); });
        break;
    case 13:
        back(b, [&](uint32_t* d) {
            return t.GetRel(dbglink::proc_get_sdram_rd, a & 7, a >> 8 & 7, 0, 0, d, b);
        });
        break;
    case 14: {
        uint32_t io = a;
        t.HopUeng(&io, b);
        break;
    }
    case 15: {
        udbg_ueng_status st{};
        t.GetUengStatus(a, &st);
        break;
    }
    case 16: back(2 * b, [&](uint32_t* d) { return t.ReadFIFO_Rx(uint8_t(a), 0, d, b); }); break;
    case 17: back(5, [&](uint32_t* d) { return t.GetSysMemSize(d); }); break;
    case 18: {
        const std::vector<uint8_t> image = script.bytes(b);
        t.CNTL_InitUof(image.data(), uint32_t(image.size()));
        break;
    }
    case 19: {
        uint32_t io = a;
        t.CNTL_Hop(&io, b, 0);
        break;
    }
    case 20: t.ClearBreakpoint(int16_t(a)); break;
    case 21: {
        std::vector<uint32_t> d = unwritten_words(b);
        t.WriteMem32(a, d.data(), b);
        break;
    }
    case 22: t.UpdateFreeUstore(a); break;
    default: t.IsUengActive(a); break;
    }
}

}  // namespace fuzz

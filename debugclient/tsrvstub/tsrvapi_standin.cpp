// libtsrvapi.so, a stand-in for an RTOS target server's TSRV library: one
// target with the board agent linked in, its symbol table, target memory,
// direct calls of the agent's functions and event notification. The
// tsrvStandin_* entries let tests change the target and look inside it.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "debugclient/tsrv_api.h"
#include "driver/agent/agent_core.h"

// C linkage keeps the entry names unmangled, so a client can fetch them from the library by name,
// and default visibility exports them even when the build hides symbols.
#define TSRV_EXPORT extern "C" __attribute__((visibility("default")))

// State of one client connection. Target memory, the agent and the events live in the shared
// Target, so two handles see the same target. Symbol lookup and direct calls both require attached
// to be set.
struct tsrv_handle {
    bool attached = false;
};

namespace {

using dbgagent::AgentCore;

// Base of made-up function addresses: procedure p is at function_base + 4 * p. tsrvSymFind hands
// these out and tsrvDirectCall turns them back into p, so both must use the same formula.
constexpr TGT_ADDR_T function_base = 0x8000;

// Indexed by procedure number, which is also the case number in call_agent, so an entry must not
// be moved or inserted without changing both. Null entries (0 and 39) have no symbol and cannot be
// called. The last index, 51, is repeated as a bound in tsrvSymFind and tsrvDirectCall.
const char* const function_names[] = {nullptr,
                                      "uDbg_InitLib",
                                      "uDbg_DeleLib",
                                      "uDbg_ResetUeng",
                                      "uDbg_StartUeng",
                                      "uDbg_PauseUeng",
                                      "uDbg_ResumeUeng",
                                      "uDbg_IsUengActive",
                                      "uDbg_GetActiveUengs",
                                      "uDbg_GetUthreadPC",
                                      "uDbg_SetUthreadsPC",
                                      "uDbg_SetUengPCs",
                                      "uDbg_GetUengPCs",
                                      "uDbg_GetUword",
                                      "uDbg_SetUword",
                                      "uDbg_GetNumUword",
                                      "uDbg_SetNumUword",
                                      "uDbg_WriteMem32",
                                      "uDbg_ReadMem32",
                                      "uDbg_WriteMem64",
                                      "uDbg_ReadMem64",
                                      "TSRV_uDbg_SetBreakpoint",
                                      "uDbg_ShowBreakpoints",
                                      "uDbg_ClearAllBreakpoints",
                                      "uDbg_ClearBreakpoint",
                                      "uDbg_GetCSR",
                                      "uDbg_SetCSR",
                                      "uDbg_PutRelGPR",
                                      "uDbg_GetRelGPR",
                                      "uDbg_PutRelSRAM_WrXfer",
                                      "uDbg_PutRelSDRAM_WrXfer",
                                      "uDbg_PutRelSRAM_RdXfer",
                                      "uDbg_PutRelSDRAM_RdXfer",
                                      "uDbg_GetRelSRAM_WrXfer",
                                      "uDbg_GetRelSDRAM_WrXfer",
                                      "uDbg_GetRelSRAM_RdXfer",
                                      "uDbg_GetRelSDRAM_RdXfer",
                                      "uDbg_GetUengStatus",
                                      "uDbg_HopUeng",
                                      nullptr,
                                      "CNTL_InitUof",
                                      "CNTL_Reset",
                                      "CNTL_Pause",
                                      "CNTL_Resume",
                                      "CNTL_Start",
                                      "CNTL_Hop",
                                      "uDbg_ClrResetUeng",
                                      "uDbg_DefineFreeUstore",
                                      "uDbg_UpdateFreeUstore",
                                      "uDbg_WriteFIFO_Tx",
                                      "uDbg_ReadFIFO_Rx",
                                      "uDbg_GetSysMemSize"};

// The simulated target. m guards the memory blocks, dropped names, failure flags, counters and
// event state; core takes its own lock. Agent calls are made without holding m, because a
// breakpoint hit comes back through post(), which locks it.
struct Target {
    AgentCore core;
    std::mutex m;
    // Allocated target memory, keyed by start address; the vector's size is the requested length,
    // so accesses into the page padding fail.
    std::map<TGT_ADDR_T, std::vector<uint8_t>> blocks;
    // Address of the next allocation. It starts well above the function addresses, which end at
    // 0x80CC, and moves only upwards, so a freed address is not handed out again before a reset.
    TGT_ADDR_T next = 0x100000;
    std::set<std::string> dropped;
    bool fail_writes = false, fail_reads = false;
    // last_alloc holds the byte count as requested, before rounding to pages.
    int allocs = 0, frees = 0, last_alloc = 0;
    // events
    std::string pattern;
    // Set by start_notifier and copied by the notifier thread under m before each call.
    TSRV_HANDLER_FUNC handler = nullptr;
    std::deque<std::string> events;
    std::condition_variable cv;
    // Tells the notifier thread to end; start_notifier clears it before creating a new thread.
    bool notify_stop = false;
    std::thread notifier;

    Target()
    {
        // Turns a breakpoint hit into event text: id 3 on engine 1, context 0, with user data 42
        // gives "QNV7700_BREAKPOINT:3;1;0;42;". The longest possible text is 44 characters, so the
        // buffer suffices. The sink captures this, so a Target must stay at one address, which
        // holding it by unique_ptr ensures.
        core.set_hit_sink(dbgagent::origin_tsrv, [this](uint16_t id, uint8_t e, uint8_t c, uint32_t usr) {
            char text[96];
            std::snprintf(text, sizeof text, "QNV7700_BREAKPOINT:%u;%u;%u;%u;", id, e, c, usr);
            post(text);
        });
    }
    // The thread uses this object's members, so it has to be joined before they are destroyed;
    // destroying a joinable std::thread would also terminate the process.
    ~Target() { stop_notifier(); }

    // Queues an event if a pattern is registered and the text starts with "QNV7700". The pattern's
    // content is not compared: a non-empty one just switches queueing on. Events may be queued
    // with no notifier running; they wait until one starts.
    void post(const std::string& text)
    {
        std::lock_guard<std::mutex> g(m);
        if (pattern.empty() || text.compare(0, 7, "QNV7700") != 0)
            return;
        events.push_back(text);
        cv.notify_all();
    }
    // Replaces the handler and starts a fresh notifier thread. The old thread is stopped first,
    // since assigning to a joinable std::thread terminates the process. The new thread blocks on m
    // until this method returns, so it sees the handler and the cleared stop flag.
    void start_notifier(TSRV_HANDLER_FUNC h)
    {
        stop_notifier();
        std::lock_guard<std::mutex> g(m);
        handler = h;
        notify_stop = false;
        notifier = std::thread([this] {
            std::unique_lock<std::mutex> lk(m);
            for (;;) {
                cv.wait(lk, [&] { return notify_stop || !events.empty(); });
                // Stop is tested before the queue, so events still pending stay queued for the
                // next notifier.
                if (notify_stop)
                    return;
                std::string text = events.front();
                events.pop_front();
                TSRV_HANDLER_FUNC h = handler;
                // The handler runs without the lock so that it can call back into the library, for
                // example to read target memory, and so that post() is not held up meanwhile.
                lk.unlock();
                // The descriptor points into the local string, so the handler may use the text
                // only until it returns.
                TSRV_EVENT_DESC d{text.data(), 0, nullptr};
                if (h)
                    h(&d);
                lk.lock();
            }
        });
    }
    // Must be called from a thread other than the notifier, because it joins that thread. It does
    // nothing lasting if no notifier runs.
    void stop_notifier()
    {
        {
            // The flag is set under m so the waiting thread cannot miss it, and m is released
            // before the join because the thread needs it to wake up and leave.
            std::lock_guard<std::mutex> g(m);
            notify_stop = true;
            cv.notify_all();
        }
        if (notifier.joinable())
            notifier.join();
    }

    // The block holding [addr, addr + n), or null.
    uint8_t* at(TGT_ADDR_T addr, uint32_t n)
    {
        // upper_bound finds the first block starting after addr, so the one before it is the only
        // candidate. If there is none before, addr lies below all blocks or no memory is
        // allocated. The caller must hold m and finish with the pointer before releasing it, as a
        // free would invalidate it.
        auto it = blocks.upper_bound(addr);
        if (it == blocks.begin())
            return nullptr;
        --it;
        // The 64-bit offset keeps off + n from wrapping. In a 16-byte block at 0x100000, address
        // 0x100008 with n = 8 gives 16 and fits, while n = 12 gives 20 and is refused. An access
        // may not run on into the next block.
        uint64_t off = addr - it->first;
        if (off + n > it->second.size())
            return nullptr;
        return it->second.data() + off;
    }
    // The agent's own accesses to target memory.
    bool read(TGT_ADDR_T addr, void* out, uint32_t n)
    {
        std::lock_guard<std::mutex> g(m);
        uint8_t* p = at(addr, n);
        if (p)
            std::memcpy(out, p, n);
        return p != nullptr;
    }
    bool write(TGT_ADDR_T addr, const void* in, uint32_t n)
    {
        std::lock_guard<std::mutex> g(m);
        uint8_t* p = at(addr, n);
        if (p)
            std::memcpy(p, in, n);
        return p != nullptr;
    }
    // Reads n little-endian words: bytes 78 56 34 12 become 0x12345678. The result is empty when n
    // is 0 and also when the range cannot be read.
    std::vector<uint32_t> words(TGT_ADDR_T addr, uint32_t n)
    {
        std::vector<uint8_t> b(4ull * n);
        std::vector<uint32_t> w(n);
        if (n && !read(addr, b.data(), 4 * n))
            return {};
        // The top byte is widened to unsigned before its shift, because shifting it as an int
        // could reach the sign bit.
        for (uint32_t i = 0; i < n; ++i)
            w[i] =
                b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 | static_cast<uint32_t>(b[4 * i + 3]) << 24;
        return w;
    }
    // The reverse of words(): low byte first. An empty list succeeds without touching memory, so a
    // zero count needs no valid address.
    bool put_words(TGT_ADDR_T addr, const std::vector<uint32_t>& w)
    {
        std::vector<uint8_t> b;
        for (uint32_t x : w)
            for (int i = 0; i < 4; ++i)
                b.push_back(static_cast<uint8_t>(x >> (8 * i)));
        return b.empty() || write(addr, b.data(), static_cast<uint32_t>(b.size()));
    }
};

// Guards the g_target pointer, not the Target's contents, which have their own lock.
std::mutex g_lock;
std::unique_ptr<Target> g_target;

// Creates the target on first use, whichever entry point comes first. The lock is dropped on
// return, so callers take Target::m themselves for what they touch.
Target& target()
{
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_target)
        g_target = std::make_unique<Target>();
    return *g_target;
}

// Runs procedure proc on the agent. Pointer arguments are target addresses: inputs are copied out
// of target memory before the call, and outputs are written back only when the agent answers
// success. The return value is the procedure's own result, usually a status, but a handle for 1
// and an engine mask for 8.
int32_t call_agent(Target& t, int proc, const TGT_ARG_T a[10])
{
    using namespace dbgagent;
    AgentCore& c = t.core;
    // Opening comes before the handle check because it is what creates the handle. With a[0] zero
    // the rows stay empty and init_lib keeps the region each engine already has.
    if (proc == 1) {
        std::vector<uint16_t> rows[4];
        if (a[0]) {
            uint8_t b[48];
            if (!t.read(a[0], b, 48))
                return st_failed;
            // The 48 bytes are four rows of six little-endian 16-bit values, one per engine. Row
            // 1, engine 2 is value 8, at bytes 16 and 17.
            for (int r = 0; r < 4; ++r)
                for (int e = 0; e < 6; ++e)
                    rows[r].push_back(
                        static_cast<uint16_t>(b[2 * (6 * r + e)] | b[2 * (6 * r + e) + 1] << 8));
        }
        int32_t h = c.init_lib(origin_tsrv, "tsrv", rows[0], rows[1]);
        for (int e = 0; e < 6 && a[0]; ++e)
            c.define_free_ustore(1u << e, rows[2][e], rows[3][e]);
        return h;
    }
    // Also ahead of the handle check: here a[0] is the address of the image and a[1] its length,
    // so there is no handle to test.
    if (proc == 40) {
        std::vector<uint8_t> image(a[1]);
        if (a[1] && !t.read(a[0], image.data(), a[1]))
            return st_failed;
        return c.cntl_init_uof(image);
    }
    // All remaining procedures pass the handle from procedure 1 first. A closed handle, or one
    // replaced by a later open, ends here.
    if (!c.handle_ok(static_cast<int32_t>(a[0])))
        return st_failed;
    std::vector<uint32_t> out;
    int32_t s = st_ok;
    // The order must match procedures 29 to 32 and 33 to 36, which index it by their distance from
    // the first of each group: 34 picks entry 1, sdram_wr.
    const Xfer kinds[] = {Xfer::sram_wr, Xfer::sdram_wr, Xfer::sram_rd, Xfer::sdram_rd};
    switch (proc) {
    case 2: return c.dele_lib(static_cast<int32_t>(a[0]));
    case 3: return c.reset_ueng(a[1], a[2]);
    case 4: return c.start_ueng(a[1]);
    case 5: return c.pause_ueng(a[1], a[2]);
    case 6: return c.resume_ueng(a[1]);
    case 7: return c.is_ueng_active(a[1]);
    case 8: return c.get_active_uengs(a[1]);
    case 9: {
        uint32_t pc = 0;
        s = c.get_uthread_pc(a[1], a[2], &pc);
        if (s == 0)
            t.put_words(a[3], {pc});
        return s;
    }
    case 10: return c.set_uthreads_pc(a[1], a[2], a[3]);
    // If the four words cannot be read the list is empty, and set_ueng_pcs refuses it for its
    // wrong length.
    case 11: return c.set_ueng_pcs(a[1], t.words(a[2], 4));
    case 12: {
        uint32_t p[4] = {};
        s = c.get_ueng_pcs(a[1], p);
        if (s == 0)
            t.put_words(a[2], {p[0], p[1], p[2], p[3]});
        return s;
    }
    case 13:
        s = c.get_uwords(a[1], a[2], 1, &out);
        if (s == 0)
            t.put_words(a[3], out);
        return s;
    // The braces make a list holding the one value a[3], not a list of that length.
    case 14: return c.set_uwords(a[1], a[2], {a[3]});
    case 15:
        s = c.get_uwords(a[1], a[2], a[3], &out);
        if (s == 0)
            t.put_words(a[4], out);
        return s;
    case 16: return c.set_uwords(a[1], a[2], t.words(a[4], a[3]));
    case 17: return c.write_mem(a[1], t.words(a[2], a[3]));
    case 18:
        s = c.read_mem(a[1], a[3], &out);
        if (s == 0)
            t.put_words(a[2], out);
        return s;
    // The count is in 64-bit units while the agent counts 32-bit words, so 3 units move 6 words.
    // Procedure 20 doubles it in the same way.
    case 19: return c.write_mem(a[1], t.words(a[2], 2 * a[3]));
    case 20:
        s = c.read_mem(a[1], 2 * a[3], &out);
        if (s == 0)
            t.put_words(a[2], out);
        return s;
    case 21: {
        // The 24-byte record holds the id at 4, the context mask at 6, the address at 8, the
        // engine at 10, and three 32-bit fields at 12, 16 and 20. It is both input and output: on
        // success it goes back with the new id filled in and its other bytes as they were read.
        uint8_t r[24];
        if (!t.read(a[1], r, 24))
            return st_failed;
        Breakpoint bp;
        bp.ctxMask = static_cast<uint16_t>(r[6] | r[7] << 8),
        bp.uAddr = static_cast<uint16_t>(r[8] | r[9] << 8);
        bp.uEng = r[10];
        std::memcpy(&bp.usrData, r + 12, 4), std::memcpy(&bp.onCtxMask, r + 16, 4),
            std::memcpy(&bp.uEngMask, r + 20, 4);
        uint32_t id = 0;
        s = c.set_breakpoint(bp, &id);
        r[4] = static_cast<uint8_t>(id), r[5] = static_cast<uint8_t>(id >> 8);
        if (s == 0)
            t.write(a[1], r, 24);
        return s;
    }
    case 22: {
        std::vector<Breakpoint> bps;
        s = c.show_breakpoints(a[1], &bps);
        // 1540 bytes are a 4-byte header with the count, followed by 64 records of 24 bytes. The
        // whole block is written even for a short list, so the caller's buffer must have that
        // size; unused records are zero.
        std::vector<uint8_t> b(1540, 0);
        b[0] = static_cast<uint8_t>(bps.size()), b[1] = static_cast<uint8_t>(bps.size() >> 8);
        for (std::size_t i = 0; i < bps.size() && i < 64; ++i) {
            // Record i starts at 4 + 24 * i, so record 2 is at byte 52. The field offsets inside
            // it are those of procedure 21.
            uint8_t* p = b.data() + 4 + 24 * i;
            p[4] = static_cast<uint8_t>(bps[i].id), p[6] = static_cast<uint8_t>(bps[i].ctxMask);
            p[8] = static_cast<uint8_t>(bps[i].uAddr), p[9] = static_cast<uint8_t>(bps[i].uAddr >> 8);
            p[10] = bps[i].uEng;
            std::memcpy(p + 12, &bps[i].usrData, 4), std::memcpy(p + 16, &bps[i].onCtxMask, 4);
            std::memcpy(p + 20, &bps[i].uEngMask, 4);
        }
        if (s == 0)
            t.write(a[2], b.data(), 1540);
        return s;
    }
    case 23: return c.clear_all_breakpoints(a[1]);
    case 24: return c.clear_breakpoint(static_cast<int32_t>(a[1]));
    case 25: {
        uint32_t v = 0;
        s = c.get_csr(a[1], &v);
        if (s == 0)
            t.put_words(a[2], {v});
        return s;
    }
    case 26: return c.set_csr(a[1], a[2]);
    case 27: return c.put_gpr(a[1], a[2], a[3], a[4], t.words(a[5], a[6]));
    case 28:
        s = c.get_gpr(a[1], a[2], a[3], a[4], a[6], &out);
        if (s == 0)
            t.put_words(a[5], out);
        return s;
    case 29:
    case 30:
    case 31:
    case 32: return c.put_xfer(kinds[proc - 29], a[1], a[2], a[3], t.words(a[4], a[5]));
    case 33:
    case 34:
    case 35:
    case 36:
        s = c.get_xfer(kinds[proc - 33], a[1], a[2], a[3], a[5], &out);
        if (s == 0)
            t.put_words(a[4], out);
        return s;
    case 37: {
        EngineStatus st{};
        s = c.get_ueng_status(a[1], &st);
        // Packed by hand so the target layout does not depend on the struct's padding; a pc of
        // 0x0123 ends as bytes 23 01.
        uint8_t b[6] = {st.state,
                        st.ctx,
                        st.enables,
                        st.breakId,
                        static_cast<uint8_t>(st.pc),
                        static_cast<uint8_t>(st.pc >> 8)};
        if (s == 0)
            t.write(a[2], b, 6);
        return s;
    }
    case 38: {
        std::vector<uint32_t> w = t.words(a[1], 1);
        // An unreadable mask counts as 0, which selects no engine, so nothing is stepped.
        uint32_t v = w.empty() ? 0 : w[0];
        return c.hop_ueng(&v, a[2]);
    }
    case 41: return c.cntl_reset(a[1], a[2], a[3]);
    case 42: return c.cntl_pause(a[1], a[2], a[3]);
    case 43: return c.cntl_resume(a[1], a[2]);
    case 44: return c.cntl_start(a[1], a[2]);
    case 45: {
        std::vector<uint32_t> w = t.words(a[1], 1);
        uint32_t v = w.empty() ? 0 : w[0];
        return c.cntl_hop(&v, a[2], a[3]);
    }
    case 46: return c.clr_reset_ueng(a[1]);
    case 47: return c.define_free_ustore(a[1], a[2], a[3]);
    case 48: return c.update_free_ustore(a[1]);
    // Each FIFO entry is two words. A failed read gives an empty list, which write_fifo_tx rejects
    // for any non-zero a[4].
    case 49: return c.write_fifo_tx(static_cast<uint8_t>(a[1]), a[2], t.words(a[3], 2 * a[4]), a[4], a[5]);
    case 50:
        s = c.read_fifo_rx(static_cast<uint8_t>(a[1]), a[2], a[4], &out);
        if (s == 0)
            t.put_words(a[3], out);
        return s;
    case 51: {
        uint32_t v[5] = {};
        s = c.get_sys_mem_size(v);
        // Each of the five values goes to its own address, taken from a[1] to a[5].
        for (int i = 0; i < 5 && s == 0; ++i)
            t.put_words(a[1 + i], {v[i]});
        return s;
    }
    }
    // Reached by numbers without a case, such as 39.
    return st_failed;
}

}  // namespace

TSRV_EXPORT TSRV_STATUS tsrvInitialize(HTSRV* handle)
{
    if (!handle)
        return -1;
    // Makes sure the target exists; the new handle starts unattached and belongs to the caller
    // until tsrvTerminate.
    target();
    *handle = new tsrv_handle;
    return 0;
}

TSRV_EXPORT TSRV_STATUS tsrvToolAttach(HTSRV h, const char* name, const char* tool)
{
    // Any non-empty target name is accepted, since there is just one target. The tool name may be
    // empty but not null.
    if (!h || !name || !*name || !tool)
        return -1;
    h->attached = true;
    return 0;
}

TSRV_EXPORT TSRV_STATUS tsrvToolDetach(HTSRV h)
{
    if (!h)
        return -1;
    h->attached = false;
    return 0;
}

TSRV_EXPORT TSRV_STATUS tsrvTerminate(HTSRV h)
{
    if (!h)
        return -1;
    // Stops event delivery before the handle goes away. Memory blocks and the agent's state belong
    // to the target and stay.
    target().stop_notifier();
    delete h;
    return 0;
}

TSRV_EXPORT TSRV_SYMBOL* tsrvSymFind(HTSRV h, const char* name, TGT_ADDR_T, int, uint8_t, uint8_t)
{
    if (!h || !h->attached || !name)
        return nullptr;
    Target& t = target();
    {
        std::lock_guard<std::mutex> g(t.m);
        // Dropped names are looked up under the lock, but the name table is constant and is
        // searched without it.
        if (t.dropped.count(name))
            return nullptr;
    }
    for (int p = 1; p <= 51; ++p) {
        if (!function_names[p] || std::strcmp(function_names[p], name) != 0)
            continue;
        auto* s = new TSRV_SYMBOL;
        s->name = strdup(name);
        // For example, procedure 21 gets 0x8000 + 84 = 0x8054. The result belongs to the caller,
        // who returns it through tsrvResultFree.
        s->value = function_base + 4 * static_cast<TGT_ADDR_T>(p);
        s->type = 0;
        return s;
    }
    return nullptr;
}

TSRV_EXPORT TSRV_STATUS tsrvResultFree(HTSRV, void* result)
{
    // Must be a symbol from tsrvSymFind, or null. The name came from strdup and so needs free,
    // while the symbol itself came from new and needs delete.
    auto* s = static_cast<TSRV_SYMBOL*>(result);
    if (s)
        std::free(s->name);
    delete s;
    return 0;
}

TSRV_EXPORT int32_t tsrvStrToInt32(HTSRV, const char* text)
{
    // Base 0 accepts decimal, 0x hex and leading-0 octal. Parsing in 64 bits lets "0xFFFFFFFF"
    // through whole, and the cast then makes it -1. Null or non-numeric text gives 0.
    return text ? static_cast<int32_t>(std::strtoll(text, nullptr, 0)) : 0;
}

TSRV_EXPORT TGT_ADDR_T tsrvMemAlloc(HTSRV h, uint32_t bytes)
{
    // Address 0 means failure. Empty requests and those above 64 MiB are refused.
    if (!h || bytes == 0 || bytes > (64u << 20))
        return 0;
    Target& t = target();
    std::lock_guard<std::mutex> g(t.m);
    TGT_ADDR_T a = t.next;
    // Rounds up to 4 KiB pages: 5000 bytes advance next by 0x2000. The block itself keeps its 5000
    // bytes, zero filled.
    t.next += (bytes + 0xFFF) & ~0xFFFu;
    t.blocks[a].assign(bytes, 0);
    t.allocs++;
    t.last_alloc = static_cast<int>(bytes);
    return a;
}

TSRV_EXPORT uint32_t tsrvMemWrite(HTSRV h, const void* from, TGT_ADDR_T to, uint32_t bytes)
{
    Target& t = target();
    {
        // This lock ends before write() is called, because write() takes the same non-recursive
        // mutex. The failure flag is tested here so that it hits the client's transfers but not
        // the agent's.
        std::lock_guard<std::mutex> g(t.m);
        if (!h || t.fail_writes)
            return static_cast<uint32_t>(-1);
    }
    return t.write(to, from, bytes) ? bytes : static_cast<uint32_t>(-1);
}

TSRV_EXPORT uint32_t tsrvMemRead(HTSRV h, TGT_ADDR_T from, void* to, uint32_t bytes)
{
    Target& t = target();
    {
        std::lock_guard<std::mutex> g(t.m);
        if (!h || t.fail_reads)
            return static_cast<uint32_t>(-1);
    }
    return t.read(from, to, bytes) ? bytes : static_cast<uint32_t>(-1);
}

TSRV_EXPORT TSRV_STATUS tsrvMemFree(HTSRV, TGT_ADDR_T address)
{
    Target& t = target();
    std::lock_guard<std::mutex> g(t.m);
    // The address must be the start of a live block; an address inside one, or a second free,
    // fails and is not counted.
    if (!t.blocks.erase(address))
        return -1;
    t.frees++;
    return 0;
}

TSRV_EXPORT TSRV_STATUS tsrvDirectCall(HTSRV h, TGT_ADDR_T fn, TGT_INT_T* result, TGT_ARG_T a0, TGT_ARG_T a1,
                                       TGT_ARG_T a2, TGT_ARG_T a3, TGT_ARG_T a4, TGT_ARG_T a5, TGT_ARG_T a6,
                                       TGT_ARG_T a7, TGT_ARG_T a8, TGT_ARG_T a9)
{
    // The lowest valid address is function_base + 4, as procedure 0 does not exist. Testing this
    // first keeps the unsigned subtraction from wrapping, and the remainder test refuses addresses
    // between two entries.
    if (!h || !h->attached || !result || fn < function_base + 4 || (fn - function_base) % 4)
        return -1;
    int proc = static_cast<int>((fn - function_base) / 4);
    if (proc > 51 || !function_names[proc])
        return -1;
    // The return value only says whether the call was made. What the agent answered, including its
    // failures, is in *result.
    const TGT_ARG_T a[10] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9};
    *result = call_agent(target(), proc, a);
    return 0;
}

TSRV_EXPORT TSRV_STATUS tsrvRegisterForEvent(HTSRV, const char* pattern)
{
    Target& t = target();
    std::lock_guard<std::mutex> g(t.m);
    // Null is stored as an empty pattern, which post() treats as not registered.
    t.pattern = pattern ? pattern : "";
    return 0;
}

TSRV_EXPORT TSRV_STATUS tsrvUnregisterForEvent(HTSRV, const char*)
{
    Target& t = target();
    std::lock_guard<std::mutex> g(t.m);
    t.pattern.clear();
    // Events not yet delivered are discarded, so a later registration does not receive them.
    t.events.clear();
    return 0;
}

TSRV_EXPORT TSRV_STATUS tsrvAsyncNotifyEnable(HTSRV, TSRV_HANDLER_FUNC handler)
{
    target().start_notifier(handler);
    return 0;
}

TSRV_EXPORT TSRV_STATUS tsrvAsyncNotifyDisable(HTSRV)
{
    target().stop_notifier();
    return 0;
}

// ---- For tests --------------------------------------------------------------------

// A fresh target: agent, memory, symbols and counters as at the start.
TSRV_EXPORT void tsrvStandin_Reset(void)
{
    std::unique_ptr<Target> old;
    {
        std::lock_guard<std::mutex> g(g_lock);
        // The old target is moved out and destroyed after g_lock is released. Its destructor joins
        // the notifier, whose handler may be inside a call that needs g_lock; joining under the
        // lock could then wait forever.
        old = std::move(g_target);
        g_target = std::make_unique<Target>();
    }
}

TSRV_EXPORT void tsrvStandin_DropSymbol(const char* name)
{
    Target& t = target();
    std::lock_guard<std::mutex> g(t.m);
    // Affects lookup only: an address found earlier can still be called. The name stays dropped
    // until the next reset.
    t.dropped.insert(name);
}

TSRV_EXPORT void tsrvStandin_FailMemory(int writes, int reads)
{
    Target& t = target();
    std::lock_guard<std::mutex> g(t.m);
    t.fail_writes = writes != 0;
    t.fail_reads = reads != 0;
}

// "allocs", "frees", "live" (blocks allocated and not freed), "last_alloc".
TSRV_EXPORT int tsrvStandin_Stat(const char* what)
{
    Target& t = target();
    std::lock_guard<std::mutex> g(t.m);
    // A null or unknown name answers -1, which no counter starts from.
    std::string w = what ? what : "";
    if (w == "allocs")
        return t.allocs;
    if (w == "frees")
        return t.frees;
    if (w == "live")
        return static_cast<int>(t.blocks.size());
    if (w == "last_alloc")
        return t.last_alloc;
    return -1;
}

TSRV_EXPORT void tsrvStandin_RaiseEvent(const char* text)
{
    // Goes through the same filter as real hits, so the text is lost unless a pattern is
    // registered and the prefix matches.
    if (text)
        target().post(text);
}

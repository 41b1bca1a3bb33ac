// Connection kind 2: the agent's functions called directly on an RTOS
// target through the target server's TSRV library, loaded at run time;
// buffers move through target memory and breakpoint hits come as events.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "debugclient/debug_target.h"
#include "debugclient/tsrv_api.h"

namespace dbglink {

// One loaded library with its open session. The connection and the target share it through a
// shared_ptr, so the library stays mapped, and the fetched pointers stay callable, until the last
// of them lets go.
struct TsrvLibrary {
    void* dl = nullptr;
    tsrvInitialize_fn initialize = nullptr;
    tsrvToolAttach_fn attach = nullptr;
    tsrvToolDetach_fn detach = nullptr;
    tsrvTerminate_fn terminate = nullptr;
    tsrvSymFind_fn sym_find = nullptr;
    tsrvResultFree_fn result_free = nullptr;
    HTSRV handle = nullptr;
    // Indexed directly by the numbers 1 to 51, so slot 0 is spare. Number 39 has no row in
    // agent_functions and its slot stays 0, which callers treat as no such function.
    TGT_ADDR_T entry[52] = {};  // by procedure number
    // Only unloads the library. Ending the session is left to tsrv_close and to the failure paths
    // of tsrv_open, which must do it while the library is still mapped.
    ~TsrvLibrary()
    {
        if (dl)
            dlclose(dl);
    }
};

namespace {

constexpr const char* event_pattern = "QNV7700.*";
// Bytes in the target block that small transfers share: 256 bytes hold 64 words, so a 65-word
// transfer gets a block of its own.
constexpr uint32_t scratch_size = 256;

// The agent's functions, in the order they are looked up.
const struct {
    const char* name;
    // The slot in TsrvLibrary::entry. It is stored with the name because it does not follow from
    // the position: 26 stands before 25, and 39 is left out.
    int proc;
} agent_functions[] = {
    {"uDbg_InitLib", 1},
    {"uDbg_DeleLib", 2},
    {"uDbg_ResetUeng", 3},
    {"uDbg_StartUeng", 4},
    {"uDbg_PauseUeng", 5},
    {"uDbg_ResumeUeng", 6},
    {"uDbg_IsUengActive", 7},
    {"uDbg_GetActiveUengs", 8},
    {"uDbg_GetUthreadPC", 9},
    {"uDbg_SetUthreadsPC", 10},
    {"uDbg_SetUengPCs", 11},
    {"uDbg_GetUengPCs", 12},
    {"uDbg_GetUword", 13},
    {"uDbg_SetUword", 14},
    {"uDbg_GetNumUword", 15},
    {"uDbg_SetNumUword", 16},
    {"uDbg_WriteMem32", 17},
    {"uDbg_ReadMem32", 18},
    {"uDbg_WriteMem64", 19},
    {"uDbg_ReadMem64", 20},
    {"TSRV_uDbg_SetBreakpoint", 21},
    {"uDbg_ShowBreakpoints", 22},
    {"uDbg_ClearAllBreakpoints", 23},
    {"uDbg_ClearBreakpoint", 24},
    {"uDbg_SetCSR", 26},
    {"uDbg_GetCSR", 25},
    {"uDbg_PutRelGPR", 27},
    {"uDbg_GetRelGPR", 28},
    {"uDbg_PutRelSRAM_WrXfer", 29},
    {"uDbg_PutRelSDRAM_WrXfer", 30},
    {"uDbg_PutRelSRAM_RdXfer", 31},
    {"uDbg_PutRelSDRAM_RdXfer", 32},
    {"uDbg_GetRelSRAM_WrXfer", 33},
    {"uDbg_GetRelSDRAM_WrXfer", 34},
    {"uDbg_GetRelSRAM_RdXfer", 35},
    {"uDbg_GetRelSDRAM_RdXfer", 36},
    {"uDbg_GetUengStatus", 37},
    {"uDbg_HopUeng", 38},
    {"CNTL_InitUof", 40},
    {"CNTL_Reset", 41},
    {"CNTL_Pause", 42},
    {"CNTL_Resume", 43},
    {"CNTL_Start", 44},
    {"CNTL_Hop", 45},
    {"uDbg_ClrResetUeng", 46},
    {"uDbg_DefineFreeUstore", 47},
    {"uDbg_UpdateFreeUstore", 48},
    {"uDbg_WriteFIFO_Tx", 49},
    {"uDbg_ReadFIFO_Rx", 50},
    {"uDbg_GetSysMemSize", 51},
};

// F is deduced from the pointer that receives the address, so nothing checks that the library's
// function really has that signature. A missing name stores null and returns false, which lets
// callers chain fetches with && and stop at the first gap.
template <class F>
bool fetch(void* dl, const char* name, F* out)
{
    *out = reinterpret_cast<F>(dlsym(dl, name));
    return *out != nullptr;
}

// Numbers outside 1 to 51 give 0 instead of reading past the table, so callers need only the one
// test for 0.
TGT_ADDR_T tsrv_entry(const TsrvLibrary& lib, int proc)
{
    return proc >= 1 && proc <= 51 ? lib.entry[proc] : 0;
}

class TsrvDebugTarget;

// The event handler's current target, set while a target exists.
std::mutex g_event_lock;
// The library's handler type has no context argument, so the handler finds its target here. The
// pointer does not own the target, is used under g_event_lock, and is replaced when a later target
// is built.
TsrvDebugTarget* g_event_target = nullptr;

// Declared ahead because build passes it to the library, while its body needs the complete class.
void TsrvEventHandler(TSRV_EVENT_DESC* event);

// Stores the low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// The inverse of put32. The top byte is made unsigned before the shift, because a value of 0x80 or
// more would otherwise be shifted into the sign bit of an int.
uint32_t get32(const uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Built in two steps: the constructor only takes a share of the library, and build does what can
// fail. Most operations then go through plain, write_first or read_back, which put the agent
// handle in front of the arguments. Transfers of up to 256 bytes use the same scratch block, so
// operations must not overlap.
class TsrvDebugTarget final : public DebugTarget {
public:
    explicit TsrvDebugTarget(DebugConnection* conn) : DebugTarget(conn, kind_rtos), lib_(conn->tsrv) {}

    // Returns 0 or UDBG_ERR_INIT. It need not undo anything on failure, because the destructor
    // looks at scratch_ and events_on_ to see how far it got.
    int32_t build(const udbg_free_ustore* table)
    {
        void* dl = lib_->dl;
        h_ = lib_->handle;
        bool ok =
            fetch(dl, "tsrvResultFree", &result_free_) && fetch(dl, "tsrvStrToInt32", &str_to_int_) &&
            fetch(dl, "tsrvMemAlloc", &mem_alloc_) && fetch(dl, "tsrvMemWrite", &mem_write_) &&
            fetch(dl, "tsrvDirectCall", &direct_call_) && fetch(dl, "tsrvRegisterForEvent", &register_) &&
            fetch(dl, "tsrvAsyncNotifyEnable", &notify_enable_) && fetch(dl, "tsrvMemFree", &mem_free_) &&
            fetch(dl, "tsrvAsyncNotifyDisable", &notify_disable_) &&
            fetch(dl, "tsrvUnregisterForEvent", &unregister_) && fetch(dl, "tsrvMemRead", &mem_read_) &&
            fetch(dl, "tsrvResultFree", &result_free_);
        if (!ok)
            return UDBG_ERR_INIT;
        // Target address 0 means that the allocation failed. From here on the destructor frees the
        // block.
        scratch_ = mem_alloc_(h_, scratch_size);
        if (scratch_ == 0)
            return UDBG_ERR_INIT;
        constructed_ = true;

        TGT_ADDR_T init = tsrv_entry(*lib_, proc_init_lib);
        if (!init)
            return fail_init();
        // Stays 0 when there is no table; otherwise it becomes the target address of the copied
        // table.
        TGT_ARG_T arg = 0;
        if (table) {
            // 4 rows of 6 entries of 2 bytes make 48 bytes, which fit the scratch block.
            uint8_t bytes[48];
            for (int r = 0; r < 4; ++r)
                for (int e = 0; e < 6; ++e) {
                    // Entries go row by row, low byte first. Row 1, entry 2 lands at 2 * (6 * 1 +
                    // 2), so in bytes 16 and 17.
                    uint16_t v = table->row[r][e];
                    bytes[2 * (6 * r + e)] = static_cast<uint8_t>(v);
                    bytes[2 * (6 * r + e) + 1] = static_cast<uint8_t>(v >> 8);
                }
            // A table that did not reach the target is a failed start.
            if (mem_write_(h_, bytes, scratch_, sizeof bytes) != sizeof bytes)
                return fail_init();
            arg = scratch_;
        }
        TGT_INT_T ret = UDBG_ERR_CONNECTION;
        // Called directly and not through call(), since there is no agent handle to pass yet and a
        // call that was not made must be told apart from the agent's own result, which is the
        // handle.
        if (direct_call_(h_, init, &ret, arg, 0, 0, 0, 0, 0, 0, 0, 0, 0) != 0)
            return fail_init();
        {
            // The target is published before notification is enabled. In the other order an early
            // event would find no target and be dropped.
            std::lock_guard<std::mutex> g(g_event_lock);
            g_event_target = this;
        }
        register_(h_, event_pattern);
        notify_enable_(h_, TsrvEventHandler);
        // Tells the destructor that the agent was started and that there is a registration to take
        // back.
        events_on_ = true;
        // Whatever the agent returned is kept as its handle and goes first in the later calls made
        // through call() and call_vec().
        agent_handle_ = ret;
        return 0;
    }

    // Runs after a failed build too. The agent and the events are shut down only if build got to
    // the end, while the scratch block is freed whenever it was allocated. The session must still
    // be attached here, so the target has to go before tsrv_close is called.
    ~TsrvDebugTarget() override
    {
        if (constructed_ && events_on_) {
            // with_handle is false because the list already supplies the handle, as both the first
            // and the second argument.
            call(proc_dele_lib, {static_cast<uint32_t>(agent_handle_), static_cast<uint32_t>(agent_handle_)},
                 false);
            notify_disable_(h_);
            unregister_(h_, event_pattern);
        }
        if (scratch_)
            mem_free_(h_, scratch_);
        // A newer target may have taken the slot since, so it is cleared only if it still points
        // here. Taking the lock also waits for a handler that is still converting fields through
        // this target.
        std::lock_guard<std::mutex> g(g_event_lock);
        if (g_event_target == this)
            g_event_target = nullptr;
    }

    // Public so that the event handler can convert fields with this target's session handle.
    int32_t str_to_int(const char* text) const { return str_to_int_(h_, text); }

    int32_t ResetUeng(uint32_t m, uint32_t v) override { return plain(proc_reset_ueng, {m, v}); }
    int32_t UpdateFreeUstore(uint32_t m) override
    {
        plain(proc_update_free_ustore, {m});
        return 0;
    }
    int32_t DefineFreeUstore(uint32_t m, uint32_t s, uint32_t z) override
    {
        plain(proc_define_free_ustore, {m, s, z});
        return 0;
    }
    int32_t ClrResetUeng(uint32_t m) override { return plain(proc_clr_reset_ueng, {m}); }
    int32_t StartUeng(uint32_t m) override { return plain(proc_start_ueng, {m}); }
    int32_t PauseUeng(uint32_t m, uint32_t d) override { return plain(proc_pause_ueng, {m, d}); }
    int32_t ResumeUeng(uint32_t m) override { return plain(proc_resume_ueng, {m}); }
    int32_t GetActiveUengs(uint32_t m) override { return plain(proc_get_active_uengs, {m}); }
    int32_t IsUengActive(uint32_t m) override { return plain(proc_is_ueng_active, {m}); }
    int32_t GetUthreadPC(uint32_t e, uint32_t c, uint32_t* upc) override
    {
        // Both numbers are cut to their low byte, so 0x102 reaches the agent as 2. The other
        // methods that mask with 0xFF do the same.
        return read_back(proc_get_uthread_pc, {e & 0xFF, c & 0xFF}, {}, upc, 1);
    }
    int32_t SetUthreadsPC(uint32_t m, uint32_t cm, uint32_t upc) override
    {
        return plain(proc_set_uthreads_pc, {m, cm, upc});
    }
    int32_t SetUengPCs(uint32_t e, const uint32_t pcs[4]) override
    {
        return write_first(proc_set_ueng_pcs, {e & 0xFF}, {}, pcs, 4);
    }
    int32_t GetUengPCs(uint32_t e, uint32_t pcs[4]) override
    {
        return read_back(proc_get_ueng_pcs, {e & 0xFF}, {}, pcs, 4);
    }
    int32_t GetUword(uint32_t e, uint32_t addr, uint32_t* d) override
    {
        return read_back(proc_get_uword, {e & 0xFF, addr}, {}, d, 1);
    }
    int32_t SetUword(uint32_t m, uint32_t addr, uint32_t d) override
    {
        return plain(proc_set_uword, {m, addr, d});
    }
    int32_t GetNumUword(uint32_t e, uint32_t addr, uint32_t cnt, uint32_t* d) override
    {
        // The count is cut to 16 bits once, and the agent and the host buffer both use the result:
        // 0x10002 moves 2 words on both sides.
        uint32_t n = cnt & 0xFFFF;
        return read_back(proc_get_num_uword, {e & 0xFF, addr, n}, {}, d, n);
    }
    int32_t SetNumUword(uint32_t m, uint32_t addr, uint32_t cnt, const uint32_t* d) override
    {
        uint32_t n = cnt & 0xFFFF;
        return write_first(proc_set_num_uword, {m, addr, n}, {}, d, n);
    }
    int32_t GetCSR(uint32_t addr, uint32_t* d) override { return read_back(proc_get_csr, {addr}, {}, d, 1); }
    int32_t SetCSR(uint32_t addr, uint32_t d) override { return plain(proc_set_csr, {addr, d}); }
    int32_t SetBreakpoint(udbg_breakpoint* bp) override
    {
        // The caller's descriptor as the agent lays it out; the call-back
        // address stays on the host.
        uint8_t rec[24] = {};
        // The 16-bit fields are laid down low byte first. Bytes 4 and 5 are left 0 for the
        // identifier, which the agent fills in.
        rec[6] = static_cast<uint8_t>(bp->ctxMask), rec[7] = static_cast<uint8_t>(bp->ctxMask >> 8);
        rec[8] = static_cast<uint8_t>(bp->uAddr), rec[9] = static_cast<uint8_t>(bp->uAddr >> 8);
        rec[10] = bp->uEng;
        put32(rec + 12, bp->usrData), put32(rec + 16, bp->onCtxMask), put32(rec + 20, bp->uEngMask);
        Block blk(*this, 24);
        if (!blk.addr)
            return UDBG_ERR_CONNECTION;
        if (mem_write_(h_, rec, blk.addr, 24) != 24)
            return UDBG_ERR_TARGET_MEMORY;
        int32_t r = call(proc_set_breakpoint, {blk.addr});
        if (r != 0)
            return r;
        // The record is read back because the agent returns the new identifier inside it, in bytes
        // 4 and 5. The caller's descriptor is changed only after this read succeeds.
        if (mem_read_(h_, blk.addr, rec, 24) != 24)
            return UDBG_ERR_TARGET_MEMORY;
        store_breakpoint_id(bp, static_cast<uint32_t>(rec[4] | rec[5] << 8));
        return 0;
    }
    int32_t ShowBreakpoints(uint32_t m, udbg_breakpoint_list* list) override
    {
        // 1540 bytes are a 4-byte head and 64 records of 24 bytes, too much for the scratch block.
        Block blk(*this, 1540, true);
        if (!blk.addr)
            return UDBG_ERR_CONNECTION;
        int32_t r = call(proc_show_breakpoints, {m, blk.addr});
        if (r != 0)
            return r;
        std::vector<uint8_t> b(1540);
        if (mem_read_(h_, blk.addr, b.data(), 1540) != 1540)
            return UDBG_ERR_TARGET_MEMORY;
        if (list) {
            // The count comes from the target, so it is limited to UDBG_MAX_BREAKPOINTS before it
            // steers the loop that fills the caller's list.
            unsigned n = std::min<unsigned>(b[0] | b[1] << 8, UDBG_MAX_BREAKPOINTS);
            list->count = static_cast<uint16_t>(n);
            list->reserved = 0;
            for (unsigned i = 0; i < n; ++i) {
                // Records follow the 4-byte head, so record 2 starts at 4 + 48 = 52. The fields
                // sit where SetBreakpoint puts them.
                const uint8_t* p = b.data() + 4 + 24 * i;
                // The call-back is null because its host address is never sent to the target.
                list->list[i] = {nullptr,
                                 static_cast<uint16_t>(p[4] | p[5] << 8),
                                 static_cast<uint16_t>(p[6] | p[7] << 8),
                                 static_cast<uint16_t>(p[8] | p[9] << 8),
                                 p[10],
                                 0,
                                 get32(p + 12),
                                 get32(p + 16),
                                 get32(p + 20)};
            }
        }
        return 0;
    }
    int32_t ClearAllBreakpoints(uint32_t m) override { return plain(proc_clear_all_breakpoints, {m}); }
    int32_t ClearBreakpoint(int16_t id) override
    {
        // Widened with its sign, so -1 arrives as 0xFFFFFFFF and not as 0x0000FFFF.
        return plain(proc_clear_breakpoint, {static_cast<uint32_t>(static_cast<int32_t>(id))});
    }
    int32_t WriteMem32(uint32_t addr, const uint32_t* d, uint32_t len) override
    {
        return write_first(proc_write_mem32, {addr}, {len}, d, len);
    }
    int32_t ReadMem32(uint32_t addr, uint32_t* d, uint32_t len) override
    {
        return read_back(proc_read_mem32, {addr}, {len}, d, len);
    }
    int32_t WriteMem64(uint32_t addr, const uint32_t* d, uint32_t len) override
    {
        // len counts 64-bit units and the agent is told len, but the buffer is sized in 32-bit
        // words: len 3 moves 6 words, or 24 bytes.
        return write_first(proc_write_mem64, {addr}, {len}, d, 2 * len);
    }
    int32_t ReadMem64(uint32_t addr, uint32_t* d, uint32_t len) override
    {
        return read_back(proc_read_mem64, {addr}, {len}, d, 2 * len);
    }
    int32_t PutRel(Proc p, uint32_t e, uint32_t c, uint32_t a, uint32_t r, const uint32_t* d,
                   uint32_t n) override
    {
        // Only the GPR procedure takes the extra argument a. For the others it is left out, which
        // moves r one place forward.
        if (p == proc_put_rel_gpr)
            return write_first(p, {e & 0xFF, c & 0xFF, a, r}, {n}, d, n);
        return write_first(p, {e & 0xFF, c & 0xFF, r}, {n}, d, n);
    }
    int32_t GetRel(Proc p, uint32_t e, uint32_t c, uint32_t a, uint32_t r, uint32_t* d, uint32_t n) override
    {
        if (p == proc_get_rel_gpr)
            return read_back(p, {e & 0xFF, c & 0xFF, a, r}, {n}, d, n);
        return read_back(p, {e & 0xFF, c & 0xFF, r}, {n}, d, n);
    }
    int32_t HopUeng(uint32_t* io, uint32_t v) override
    {
        // A null io is sent as 0. The agent receives the address of a copy in target memory, not
        // the word itself.
        uint32_t w = io ? *io : 0;
        return write_first(proc_hop_ueng, {}, {v}, &w, 1);
    }
    int32_t GetUengStatus(uint32_t e, udbg_ueng_status* st) override
    {
        Block blk(*this, 6);
        if (!blk.addr)
            return UDBG_ERR_CONNECTION;
        int32_t r = call(proc_get_ueng_status, {e & 0xFF, blk.addr});
        uint8_t b[6] = {};
        if (r == 0 && mem_read_(h_, blk.addr, b, 6) != 6) {
            // A short read may have filled part of the buffer. Clearing it gives the caller an
            // all-zero record along with the error, not a mix.
            std::memset(b, 0, sizeof b);
            r = UDBG_ERR_TARGET_MEMORY;
        }
        // The caller's record is written in any case.
        if (st)
            *st = {b[0], b[1], b[2], b[3], static_cast<uint16_t>(b[4] | b[5] << 8)};
        return r;
    }
    int32_t WriteFIFO_Tx(uint8_t a, uint32_t b, const uint32_t* d, uint32_t n, uint32_t e) override
    {
        return write_first(proc_write_fifo_tx, {a, b}, {n, e}, d, 2 * n);
    }
    int32_t ReadFIFO_Rx(uint8_t a, uint32_t b, uint32_t* d, uint32_t n) override
    {
        return read_back(proc_read_fifo_rx, {a, b}, {n}, d, 2 * n);
    }
    int32_t GetSysMemSize(uint32_t out[5]) override
    {
        Block blk(*this, 20);
        if (!blk.addr)
            return UDBG_ERR_CONNECTION;
        TGT_ADDR_T b = blk.addr;
        // The agent takes five separate result addresses. They are neighbouring words of one
        // 20-byte block, so a single read fetches them all.
        int32_t r = call(proc_get_sys_mem_size, {b, b + 4, b + 8, b + 12, b + 16});
        if (r != 0)
            return r;
        uint8_t v[20];
        if (mem_read_(h_, b, v, 20) != 20)
            return UDBG_ERR_TARGET_MEMORY;
        for (int i = 0; i < 5; ++i)
            out[i] = get32(v + 4 * i);
        return 0;
    }
    int32_t CNTL_InitUof(const uint8_t* image, uint32_t length) override
    {
        Block blk(*this, length);
        if (!blk.addr)
            return UDBG_ERR_CONNECTION;
        // An image that did not reach the target is reported, not loaded.
        if (length && mem_write_(h_, image, blk.addr, length) != length)
            return UDBG_ERR_TARGET_MEMORY;
        TGT_ADDR_T fn = tsrv_entry(*lib_, proc_cntl_init_uof);
        TGT_INT_T ret = UDBG_ERR_CONNECTION;
        // This function takes no agent handle: the image address and length are its first two
        // arguments. Unlike in call(), a non-zero status from the library is turned into
        // UDBG_ERR_CONNECTION.
        if (!fn || direct_call_(h_, fn, &ret, blk.addr, length, 0, 0, 0, 0, 0, 0, 0, 0) != 0)
            return UDBG_ERR_CONNECTION;
        return ret;
    }
    int32_t CNTL_Reset(uint32_t a, uint32_t b, uint32_t c) override
    {
        return plain(proc_cntl_reset, {a, b, c});
    }
    int32_t CNTL_Hop(uint32_t* io, uint32_t b, uint32_t c) override
    {
        uint32_t w = io ? *io : 0;
        return write_first(proc_cntl_hop, {}, {b, c}, &w, 1);
    }
    int32_t CNTL_Pause(uint32_t a, uint32_t b, uint32_t c) override
    {
        return plain(proc_cntl_pause, {a, b, c});
    }
    int32_t CNTL_Resume(uint32_t a, uint32_t b) override { return plain(proc_cntl_resume, {a, b}); }
    int32_t CNTL_Start(uint32_t a, uint32_t b) override { return plain(proc_cntl_start, {a, b}); }

private:
    // A target buffer: the scratch block for up to 256 bytes, otherwise a
    // block of its own, freed afterwards.
    struct Block {
        // The destructor frees an own block on every way out of the method that holds it, so early
        // error returns need no clean-up. Users must test addr for 0 before the transfer and must
        // read results back before the Block ends.
        TsrvDebugTarget& t;
        TGT_ADDR_T addr = 0;
        bool own = false;
        Block(TsrvDebugTarget& target, uint32_t bytes, bool always_own = false) : t(target)
        {
            // A request for 0 bytes also gets the scratch block, so an empty transfer still has a
            // valid address to pass.
            if (bytes <= scratch_size && !always_own) {
                addr = t.scratch_;
            } else {
                addr = t.mem_alloc_(t.h_, bytes);
                // A failed allocation leaves addr at 0 and own false, so nothing is freed later.
                own = addr != 0;
            }
        }
        ~Block()
        {
            if (own)
                t.mem_free_(t.h_, addr);
        }
    };

    int32_t fail_init() { return UDBG_ERR_INIT; }

    // Calls the agent function of proc: the agent handle first (when with_handle),
    // then args, the rest 0. The preset result stays when the call could not be made.
    int32_t call(int proc, std::initializer_list<uint32_t> args, bool with_handle = true)
    {
        // The library's call takes exactly ten arguments. With the handle in front nine are left
        // for args, and any beyond that are dropped.
        TGT_ARG_T a[10] = {};
        int i = 0;
        if (with_handle)
            a[i++] = static_cast<TGT_ARG_T>(agent_handle_);
        for (uint32_t v : args)
            if (i < 10)
                a[i++] = v;
        TGT_INT_T ret = UDBG_ERR_CONNECTION;
        TGT_ADDR_T fn = tsrv_entry(*lib_, proc);
        if (!fn)
            return UDBG_ERR_CONNECTION;
        direct_call_(h_, fn, &ret, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
        return ret;
    }
    int32_t plain(int proc, std::initializer_list<uint32_t> args) { return call(proc, args); }

    // Arguments, the block, more arguments; words written to the block first.
    int32_t write_first(int proc, std::initializer_list<uint32_t> before,
                        std::initializer_list<uint32_t> after, const uint32_t* words, uint32_t n)
    {
        // n is in words: 64 words still fit the scratch block, 65 do not.
        Block blk(*this, 4 * n);
        if (!blk.addr)
            return UDBG_ERR_CONNECTION;
        // The words are converted to the target's byte order in a host buffer first, so that one
        // write moves them all.
        std::vector<uint8_t> bytes(4ull * n);
        for (uint32_t i = 0; i < n; ++i)
            put32(bytes.data() + 4 * i, words[i]);
        if (n && mem_write_(h_, bytes.data(), blk.addr, 4 * n) != 4 * n)
            return UDBG_ERR_TARGET_MEMORY;
        // The block's address goes between the two lists. For WriteMem32 the agent thus sees
        // handle, addr, block, len.
        std::vector<uint32_t> args(before);
        args.push_back(blk.addr);
        args.insert(args.end(), after.begin(), after.end());
        return call_vec(proc, args);
    }
    // Arguments, the block, more arguments; words read back after success.
    int32_t read_back(int proc, std::initializer_list<uint32_t> before, std::initializer_list<uint32_t> after,
                      uint32_t* out, uint32_t n)
    {
        Block blk(*this, 4 * n);
        if (!blk.addr)
            return UDBG_ERR_CONNECTION;
        std::vector<uint32_t> args(before);
        args.push_back(blk.addr);
        args.insert(args.end(), after.begin(), after.end());
        int32_t r = call_vec(proc, args);
        // After a failed call out is left untouched. With n 0 the call is still made, but there is
        // nothing to fetch.
        if (r != 0 || n == 0)
            return r;
        std::vector<uint8_t> bytes(4ull * n);
        // Anything but a full read is an error, and it is found before the first word is stored in
        // out.
        if (mem_read_(h_, blk.addr, bytes.data(), 4 * n) != 4 * n)
            return UDBG_ERR_TARGET_MEMORY;
        for (uint32_t i = 0; i < n; ++i)
            out[i] = get32(bytes.data() + 4 * i);
        return 0;
    }
    // Does what call() does for a list put together at run time, which an initializer_list cannot
    // hold. The handle is always passed.
    int32_t call_vec(int proc, const std::vector<uint32_t>& args)
    {
        TGT_ARG_T a[10] = {};
        a[0] = static_cast<TGT_ARG_T>(agent_handle_);
        // Slot 0 holds the handle, so at most nine arguments fit, in slots 1 to 9.
        for (std::size_t i = 0; i < args.size() && i < 9; ++i)
            a[i + 1] = args[i];
        TGT_INT_T ret = UDBG_ERR_CONNECTION;
        TGT_ADDR_T fn = tsrv_entry(*lib_, proc);
        if (!fn)
            return UDBG_ERR_CONNECTION;
        direct_call_(h_, fn, &ret, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
        return ret;
    }

    // Members are destroyed after the destructor's body, so the library is still mapped while that
    // body makes its last calls.
    std::shared_ptr<TsrvLibrary> lib_;
    HTSRV h_ = nullptr;
    TGT_ADDR_T scratch_ = 0;
    bool events_on_ = false;
    tsrvResultFree_fn result_free_ = nullptr;
    tsrvStrToInt32_fn str_to_int_ = nullptr;
    tsrvMemAlloc_fn mem_alloc_ = nullptr;
    tsrvMemWrite_fn mem_write_ = nullptr;
    tsrvMemRead_fn mem_read_ = nullptr;
    tsrvMemFree_fn mem_free_ = nullptr;
    tsrvDirectCall_fn direct_call_ = nullptr;
    tsrvRegisterForEvent_fn register_ = nullptr;
    tsrvUnregisterForEvent_fn unregister_ = nullptr;
    tsrvAsyncNotifyEnable_fn notify_enable_ = nullptr;
    tsrvAsyncNotifyDisable_fn notify_disable_ = nullptr;
};

// Called by the library with text such as "name:1;2;3;4". The name is skipped, and the four fields
// after the colon become the breakpoint event in that order. An event without text or without a
// colon is ignored.
void TsrvEventHandler(TSRV_EVENT_DESC* event)
{
    if (!event || !event->event)
        return;
    const char* colon = std::strchr(event->event, ':');
    if (!colon)
        return;
    int32_t v[4] = {};
    const char* p = colon + 1;
    {
        // Held while the fields are converted, since that uses the target, whose destructor takes
        // the same lock. It is released before breakpoint_dispatch, because code reached from
        // there that destroyed the target would otherwise wait for a lock its own thread holds.
        std::lock_guard<std::mutex> g(g_event_lock);
        if (!g_event_target)
            return;
        for (int i = 0; i < 4; ++i) {
            std::string field;
            while (*p && *p != ';') {
                // Characters past 250 are dropped but still stepped over, so the next field starts
                // in the right place.
                if (field.size() < 250)
                    field += *p;
                ++p;
            }
            if (*p == ';')
                ++p;
            v[i] = g_event_target->str_to_int(field.c_str());
        }
    }
    // The fields are narrowed to 16, 8, 8 and 32 bits, so only the low bits of larger values
    // survive.
    breakpoint_dispatch({static_cast<uint16_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]),
                         static_cast<uint32_t>(v[3])});
}

}  // namespace

// Loads the library, starts a session, attaches to the target and looks up the agent's functions.
// Each failure undoes the steps before it, and conn is changed only once everything has worked.
int32_t tsrv_open(DebugConnection* conn, const char* target)
{
    if (!target)
        return UDBG_ERR_CONNECTION;
    auto lib = std::make_shared<TsrvLibrary>();
    const char* path = std::getenv("TSRVAPI_LIBRARY");
    // An unset or empty TSRVAPI_LIBRARY selects the default name. RTLD_NOW makes unresolved
    // symbols fail here and not at a later call.
    lib->dl = dlopen(path && *path ? path : "libtsrvapi.so", RTLD_NOW | RTLD_LOCAL);
    if (!lib->dl)
        return UDBG_ERR_CONNECTION;
    if (!fetch(lib->dl, "tsrvInitialize", &lib->initialize) ||
        !fetch(lib->dl, "tsrvToolAttach", &lib->attach) || !fetch(lib->dl, "tsrvToolDetach", &lib->detach) ||
        !fetch(lib->dl, "tsrvTerminate", &lib->terminate) || !fetch(lib->dl, "tsrvSymFind", &lib->sym_find) ||
        !fetch(lib->dl, "tsrvResultFree", &lib->result_free))
        return UDBG_ERR_CONNECTION;
    if (lib->initialize(&lib->handle) != 0)
        return UDBG_ERR_CONNECTION;
    // The session exists by now, so a failed attach must terminate it, but there is nothing to
    // detach.
    if (lib->attach(lib->handle, target, "tsrvapp") != 0) {
        lib->terminate(lib->handle);
        return UDBG_ERR_CONNECTION;
    }
    // Every name in the table must be found. One that is missing ends the session and fails the
    // whole open, so a connection never has a partly filled table.
    for (const auto& f : agent_functions) {
        TSRV_SYMBOL* sym = lib->sym_find(lib->handle, f.name, 0, 0, 0, 0);
        if (!sym) {
            lib->detach(lib->handle);
            lib->terminate(lib->handle);
            return UDBG_ERR_CONNECTION;
        }
        // The address is copied out before the symbol record is given back to the library, as it
        // cannot be read afterwards.
        lib->entry[f.proc] = sym->value;
        lib->result_free(lib->handle, sym);
    }
    conn->tsrv = std::move(lib);
    return 0;
}

// Does nothing when the connection is not open, so a second call is harmless. It detaches before
// it terminates, the reverse of opening, and only then gives up the connection's share of the
// library.
void tsrv_close(DebugConnection* conn)
{
    if (!conn->tsrv)
        return;
    if (conn->tsrv->handle) {
        conn->tsrv->detach(conn->tsrv->handle);
        conn->tsrv->terminate(conn->tsrv->handle);
    }
    conn->tsrv.reset();
}

// Returns null when the connection is not open or build fails. In the second case the half-built
// target is destroyed on return, which frees its scratch block.
std::unique_ptr<DebugTarget> make_tsrv_target(DebugConnection* conn, const udbg_free_ustore* table)
{
    if (!conn->tsrv)
        return nullptr;
    auto t = std::make_unique<TsrvDebugTarget>(conn);
    if (t->build(table) != 0)
        return nullptr;
    return t;
}

}  // namespace dbglink

// The connection and the transport-independent target of the debug client.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "debugclient/dbglink.h"

namespace dbglink {

enum Kind : int32_t { kind_ethernet = 0, kind_framed = 1, kind_rtos = 2 };

struct DebugConnection;

// Request procedure numbers of the agent protocol.
enum Proc : uint32_t {
    proc_init_lib = 1,
    proc_dele_lib = 2,
    proc_reset_ueng = 3,
    proc_start_ueng = 4,
    proc_pause_ueng = 5,
    proc_resume_ueng = 6,
    proc_is_ueng_active = 7,
    proc_get_active_uengs = 8,
    proc_get_uthread_pc = 9,
    proc_set_uthreads_pc = 10,
    proc_set_ueng_pcs = 11,
    proc_get_ueng_pcs = 12,
    proc_get_uword = 13,
    proc_set_uword = 14,
    proc_get_num_uword = 15,
    proc_set_num_uword = 16,
    proc_write_mem32 = 17,
    proc_read_mem32 = 18,
    proc_write_mem64 = 19,
    proc_read_mem64 = 20,
    proc_set_breakpoint = 21,
    proc_show_breakpoints = 22,
    proc_clear_all_breakpoints = 23,
    proc_clear_breakpoint = 24,
    proc_get_csr = 25,
    proc_set_csr = 26,
    proc_put_rel_gpr = 27,
    proc_get_rel_gpr = 28,
    proc_put_sram_wr = 29,
    proc_put_sdram_wr = 30,
    proc_put_sram_rd = 31,
    proc_put_sdram_rd = 32,
    proc_get_sram_wr = 33,
    proc_get_sdram_wr = 34,
    proc_get_sram_rd = 35,
    proc_get_sdram_rd = 36,
    proc_get_ueng_status = 37,
    proc_hop_ueng = 38,
    proc_cntl_init_uof = 40,
    proc_cntl_reset = 41,
    proc_cntl_pause = 42,
    proc_cntl_resume = 43,
    proc_cntl_start = 44,
    proc_cntl_hop = 45,
    proc_clr_reset_ueng = 46,
    proc_define_free_ustore = 47,
    proc_update_free_ustore = 48,
    proc_write_fifo_tx = 49,
    proc_read_fifo_rx = 50,
    proc_get_sys_mem_size = 51,
};

// Breakpoint hit as the transports deliver it.
struct BreakpointHit {
    uint16_t id;
    uint8_t uEng;
    uint8_t ctx;
    uint32_t usrData;
};

// One initialised connection's link to the agent. The operations take the
// export's arguments after the handle and return the export's result.
class DebugTarget {
public:
    DebugTarget(DebugConnection* conn, Kind kind) : conn_(conn), kind_(kind) {}
    virtual ~DebugTarget();
    DebugTarget(const DebugTarget&) = delete;
    DebugTarget& operator=(const DebugTarget&) = delete;

    bool constructed() const { return constructed_; }
    int32_t last_error() const { return last_error_; }
    int32_t agent_handle() const { return agent_handle_; }
    Kind kind() const { return kind_; }

    // Read by the call-back thread; written by SetBreakpoint.
    udbg_breakpoint_cb callback(unsigned id) const
    {
        return id < UDBG_MAX_BREAKPOINTS ? callbacks_[id].load(std::memory_order_acquire) : nullptr;
    }

    virtual int32_t ResetUeng(uint32_t mask, uint32_t value) = 0;
    virtual int32_t UpdateFreeUstore(uint32_t mask) = 0;
    virtual int32_t DefineFreeUstore(uint32_t mask, uint32_t start, uint32_t size) = 0;
    virtual int32_t ClrResetUeng(uint32_t mask) = 0;
    virtual int32_t StartUeng(uint32_t mask) = 0;
    virtual int32_t PauseUeng(uint32_t mask, uint32_t delay) = 0;
    virtual int32_t ResumeUeng(uint32_t mask) = 0;
    virtual int32_t GetActiveUengs(uint32_t mask) = 0;
    virtual int32_t GetUthreadPC(uint32_t uEng, uint32_t ctx, uint32_t* upc) = 0;
    virtual int32_t SetUthreadsPC(uint32_t mask, uint32_t ctxMask, uint32_t upc) = 0;
    virtual int32_t SetUengPCs(uint32_t uEng, const uint32_t pcs[4]) = 0;
    virtual int32_t GetUengPCs(uint32_t uEng, uint32_t pcs[4]) = 0;
    virtual int32_t IsUengActive(uint32_t mask) = 0;
    virtual int32_t GetUword(uint32_t uEng, uint32_t addr, uint32_t* data) = 0;
    virtual int32_t SetUword(uint32_t mask, uint32_t addr, uint32_t data) = 0;
    virtual int32_t GetNumUword(uint32_t uEng, uint32_t addr, uint32_t cnt, uint32_t* data) = 0;
    virtual int32_t SetNumUword(uint32_t mask, uint32_t addr, uint32_t cnt, const uint32_t* data) = 0;
    virtual int32_t GetCSR(uint32_t addr, uint32_t* data) = 0;
    virtual int32_t SetCSR(uint32_t addr, uint32_t data) = 0;
    virtual int32_t SetBreakpoint(udbg_breakpoint* bp) = 0;
    virtual int32_t ShowBreakpoints(uint32_t mask, udbg_breakpoint_list* list) = 0;
    virtual int32_t ClearAllBreakpoints(uint32_t mask) = 0;
    virtual int32_t ClearBreakpoint(int16_t id) = 0;
    virtual int32_t WriteMem32(uint32_t addr, const uint32_t* data, uint32_t len) = 0;
    virtual int32_t ReadMem32(uint32_t addr, uint32_t* data, uint32_t len) = 0;
    virtual int32_t WriteMem64(uint32_t addr, const uint32_t* data, uint32_t len) = 0;
    virtual int32_t ReadMem64(uint32_t addr, uint32_t* data, uint32_t len) = 0;
    // Register and transfer-register access share one form: proc says which.
    virtual int32_t PutRel(Proc proc, uint32_t uEng, uint32_t ctx, uint32_t a, uint32_t regNum,
                           const uint32_t* data, uint32_t cnt) = 0;
    virtual int32_t GetRel(Proc proc, uint32_t uEng, uint32_t ctx, uint32_t a, uint32_t regNum,
                           uint32_t* data, uint32_t cnt) = 0;
    virtual int32_t HopUeng(uint32_t* inout, uint32_t value) = 0;
    virtual int32_t GetUengStatus(uint32_t uEng, udbg_ueng_status* st) = 0;
    virtual int32_t WriteFIFO_Tx(uint8_t a, uint32_t b, const uint32_t* data, uint32_t n, uint32_t e) = 0;
    virtual int32_t ReadFIFO_Rx(uint8_t a, uint32_t b, uint32_t* data, uint32_t n) = 0;
    virtual int32_t GetSysMemSize(uint32_t out[5]) = 0;
    virtual int32_t CNTL_InitUof(const uint8_t* image, uint32_t length) = 0;
    virtual int32_t CNTL_Reset(uint32_t a, uint32_t b, uint32_t c) = 0;
    virtual int32_t CNTL_Hop(uint32_t* inout, uint32_t b, uint32_t c) = 0;
    virtual int32_t CNTL_Pause(uint32_t a, uint32_t b, uint32_t c) = 0;
    virtual int32_t CNTL_Resume(uint32_t a, uint32_t b) = 0;
    virtual int32_t CNTL_Start(uint32_t a, uint32_t b) = 0;

protected:
    // Enters the breakpoint's call-back under the id the agent assigned.
    void store_breakpoint_id(udbg_breakpoint* bp, uint32_t id);
    // Starts the transport's call-back thread running body(stop flag).
    void start_callback_thread(void (*body)(std::atomic<int>* stop));
    // Sets the stop flag and waits at most 2000 ms for the thread. A thread
    // that is still running is left to end on its own: it holds its own
    // stop flag, and the dispatch no longer reaches this target.
    void stop_callback_thread();

    DebugConnection* conn_;
    Kind kind_;
    int32_t agent_handle_ = 0;
    int32_t last_error_ = 0;
    bool constructed_ = false;
    std::atomic<udbg_breakpoint_cb> callbacks_[UDBG_MAX_BREAKPOINTS] = {};

private:
    struct Thread_state;
    std::shared_ptr<Thread_state> thread_;
};

struct TsrvLibrary;

struct DebugConnection {
    std::unique_ptr<DebugTarget> target;
    bool open = false;
    Kind kind = kind_ethernet;
    void* rpc_client = nullptr;         // CLIENT* of program 1691
    int32_t channel = -1;               // framed link request channel
    std::string agent_host;             // kind 0: the agent's host
    std::string local_host;             // kind 0: sent in the open request
    std::string device;                 // kind 1: sent in the open request
    std::shared_ptr<TsrvLibrary> tsrv;  // kind 2
    ~DebugConnection();
};

// The one current connection; the dispatch lock guards it against the
// call-back threads.
DebugConnection* current_connection();
void set_current_connection(DebugConnection* c);

// Hands a breakpoint hit to the caller's call-back, when the connection is
// open and initialised and the id has an entry.
void breakpoint_dispatch(const BreakpointHit& hit);

// Deletes the current connection's target, so that no call-back runs
// during or after the deletion.
void delete_target(DebugConnection* conn);

// Builders of the three kinds of target; null when the target could not be
// built or the agent's context could not be opened.
std::unique_ptr<DebugTarget> make_rpc_target(DebugConnection* conn, const udbg_free_ustore* table);
std::unique_ptr<DebugTarget> make_serial_target(DebugConnection* conn, const udbg_free_ustore* table);
std::unique_ptr<DebugTarget> make_tsrv_target(DebugConnection* conn, const udbg_free_ustore* table);

// Transport set-up and tear-down of the connection kinds (0x860C on failure).
int32_t rpc_open(DebugConnection* conn, const char* host);
void rpc_close(DebugConnection* conn);
int32_t serial_open(DebugConnection* conn, const char* device);
void serial_close(DebugConnection* conn);
int32_t tsrv_open(DebugConnection* conn, const char* target);
void tsrv_close(DebugConnection* conn);

}  // namespace dbglink

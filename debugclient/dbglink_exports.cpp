// The library's exports: connection handling, the agent context and one
// forwarding function per operation.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "debugclient/debug_target.h"

using namespace dbglink;

// Exposes the debug client as C functions around one process-wide current connection, which owns
// at most one DebugTarget. An Open_ call creates the connection and hands its address out as the
// handle, RS_uDbg_InitLib attaches the target that fits the connection's kind, and the operations
// look that target up and return its result. RS_uDbg_DeleLib drops the target but keeps the
// connection; closing drops both. Operations before RS_uDbg_InitLib or after RS_uDbg_DeleLib get
// 0x8101. The attribute keeps these symbols visible when the library is built with hidden
// visibility.
#define DBGLINK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A handle is accepted only if it equals the current connection's address. The pointer is compared
// but not dereferenced, so a handle left over after a close is rejected without reading freed
// memory.
DebugConnection* as_connection(udbg_handle_t h)
{
    DebugConnection* c = static_cast<DebugConnection*>(h);
    return c && c == current_connection() ? c : nullptr;
}

// The target behind a handle, or null for a bad handle or no target.
DebugTarget* target_of(udbg_handle_t h)
{
    DebugConnection* c = as_connection(h);
    return c && c->target ? c->target.get() : nullptr;
}

// Copies at most max characters in lower case; a null text gives an empty string. The cast to
// unsigned char is needed because tolower is undefined for negative char values.
std::string lower(const char* text, std::size_t max)
{
    std::string s;
    for (std::size_t i = 0; text && text[i] && i < max; ++i)
        s += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    return s;
}

// Shared by the four Open_ exports, which differ in the kind and in the callable that opens the
// transport. The connection becomes current only after that callable returns 0, so a failed
// attempt is simply deleted and leaves no global state. Whatever code the transport gave, the
// caller sees 0x860C.
template <class Open>
int32_t open_connection(Kind kind, udbg_handle_t* handle, Open open)
{
    if (!handle)
        return UDBG_ERR_CONNECTION;
    *handle = nullptr;
    // One connection at a time: a second open is refused until the first is closed, and the handle
    // variable passed to it has already been set to null.
    if (current_connection())
        return UDBG_ERR_CONNECTION;
    DebugConnection* c = new (std::nothrow) DebugConnection;
    if (!c)
        return UDBG_ERR_CONNECTION;
    c->kind = kind;
    if (open(c) != 0) {
        delete c;
        return UDBG_ERR_CONNECTION;
    }
    c->open = true;
    // From here on as_connection accepts the handle.
    set_current_connection(c);
    *handle = c;
    return 0;
}

// Tears down in the reverse order of opening: target, transport, then the connection object. The
// stored kind picks the transport's close function, so it does not matter which Close_ export the
// caller used.
int32_t close_connection(udbg_handle_t h)
{
    DebugConnection* c = as_connection(h);
    if (!c)
        return UDBG_ERR_CONNECTION;
    // Must come before the transport is closed, so that the target goes while its connection is
    // still up. RS_uDbg_DeleLib is therefore optional before a close.
    delete_target(c);
    switch (c->kind) {
    case kind_ethernet: rpc_close(c); break;
    case kind_framed: serial_close(c); break;
    case kind_rtos: tsrv_close(c); break;
    }
    // Cleared before the delete so that the global does not point at freed memory.
    set_current_connection(nullptr);
    delete c;
    return 0;
}

}  // namespace

DBGLINK_EXPORT int32_t Open_EtherNet_Connection(const char* host, udbg_handle_t* handle)
{
    return open_connection(kind_ethernet, handle, [&](DebugConnection* c) { return rpc_open(c, host); });
}

DBGLINK_EXPORT int32_t Open_Serial_Connection(const char* port, udbg_handle_t* handle)
{
    // Only the first 19 characters count, in lower case: "COM1" is opened as "com1".
    std::string name = lower(port, 19);
    return open_connection(kind_framed, handle,
                           [&](DebugConnection* c) { return serial_open(c, name.c_str()); });
}

DBGLINK_EXPORT int32_t Open_PCI_Connection(const char* board, udbg_handle_t* handle)
{
    // Repeated here because the check below can return before open_connection gets to clear the
    // handle.
    if (handle)
        *handle = nullptr;
    // The board is exactly one decimal digit; "10", "a" and an empty text are refused.
    if (!board || std::strlen(board) != 1 || board[0] < '0' || board[0] > '9')
        return UDBG_ERR_CONNECTION;
    char name[16];
    // The final 0 is literal text, not part of the format: board "3" gives "qnvcard30", which is
    // then opened over the same framed transport as a serial port.
    std::snprintf(name, sizeof name, "qnvcard%c0", board[0]);
    return open_connection(kind_framed, handle, [&](DebugConnection* c) { return serial_open(c, name); });
}

DBGLINK_EXPORT int32_t Open_Rtos_Connection(const char* target, udbg_handle_t* handle)
{
    return open_connection(kind_rtos, handle, [&](DebugConnection* c) { return tsrv_open(c, target); });
}

DBGLINK_EXPORT int32_t Close_EtherNet_Connection(udbg_handle_t h)
{
    // All four Close_ exports end in the same function; a handle that is not current gives 0x860C
    // here, not the 0x8101 of the operations.
    return close_connection(h);
}
DBGLINK_EXPORT int32_t Close_Serial_Connection(udbg_handle_t h)
{
    return close_connection(h);
}
DBGLINK_EXPORT int32_t Close_PCI_Connection(udbg_handle_t h)
{
    return close_connection(h);
}
DBGLINK_EXPORT int32_t Close_Rtos_Connection(udbg_handle_t h)
{
    return close_connection(h);
}

// Builds the target for an open connection that has none yet; a second call without
// RS_uDbg_DeleLib in between gets 0x8101. After any failure the connection stays open without a
// target, so the call can be made again.
DBGLINK_EXPORT int32_t RS_uDbg_InitLib(udbg_handle_t h, const udbg_free_ustore* table)
{
    DebugConnection* c = as_connection(h);
    if (!c || c->target)
        return UDBG_ERR_HANDLE;
    std::unique_ptr<DebugTarget> t;
    switch (c->kind) {
    case kind_ethernet: t = make_rpc_target(c, table); break;
    case kind_framed: t = make_serial_target(c, table); break;
    case kind_rtos: t = make_tsrv_target(c, table); break;
    default: return UDBG_ERR_INIT;
    }
    // An object can exist and still have failed to set itself up; returning here destroys it
    // through the unique_ptr before the connection ever refers to it.
    if (!t || !t->constructed())
        return UDBG_ERR_INIT;
    // Attached before the table is sent, so that a failure below can be undone with the same
    // delete_target that RS_uDbg_DeleLib uses.
    c->target = std::move(t);
    if (table && c->kind != kind_rtos) {
        // Rows 2 and 3 hold each engine's start and size. Engine 2, for example, is sent as mask 4
        // with row[2][2] and row[3][2]. The first failure abandons the whole target, and its
        // status is replaced by 0x8100.
        for (unsigned n = 0; n < 6; ++n) {
            if (c->target->DefineFreeUstore(1u << n, table->row[2][n], table->row[3][n]) != 0) {
                delete_target(c);
                return UDBG_ERR_INIT;
            }
        }
    }
    return 0;
}

DBGLINK_EXPORT int32_t RS_uDbg_DeleLib(udbg_handle_t h)
{
    DebugConnection* c = as_connection(h);
    if (!c || !c->target)
        return UDBG_ERR_HANDLE;
    // The connection stays open and current, so RS_uDbg_InitLib may follow on the same handle.
    delete_target(c);
    return 0;
}

// Expands to several statements that declare t and end in a return, so it must be the last thing
// in a function body, with no other t in scope. The call text is pasted behind the arrow, so its
// arguments are evaluated only once the handle has proved good.
#define FORWARD(call)                                                                                        \
    DebugTarget* t = target_of(h);                                                                           \
    if (!t)                                                                                                  \
        return UDBG_ERR_HANDLE;                                                                              \
    return t->call

DBGLINK_EXPORT int32_t RS_uDbg_ResetUeng(udbg_handle_t h, uint32_t m, uint32_t v)
{
    FORWARD(ResetUeng(m, v));
}
DBGLINK_EXPORT int32_t RS_uDbg_StartUeng(udbg_handle_t h, uint32_t m)
{
    FORWARD(StartUeng(m));
}
DBGLINK_EXPORT int32_t RS_uDbg_PauseUeng(udbg_handle_t h, uint32_t m, uint32_t d)
{
    FORWARD(PauseUeng(m, d));
}
DBGLINK_EXPORT int32_t RS_uDbg_ResumeUeng(udbg_handle_t h, uint32_t m)
{
    FORWARD(ResumeUeng(m));
}
DBGLINK_EXPORT int32_t RS_uDbg_IsUengActive(udbg_handle_t h, uint32_t m)
{
    FORWARD(IsUengActive(m));
}
DBGLINK_EXPORT int32_t RS_uDbg_GetActiveUengs(udbg_handle_t h, uint32_t m)
{
    FORWARD(GetActiveUengs(m));
}
DBGLINK_EXPORT int32_t RS_uDbg_GetUthreadPC(udbg_handle_t h, uint32_t e, uint32_t c, uint32_t* upc)
{
    FORWARD(GetUthreadPC(e, c, upc));
}
DBGLINK_EXPORT int32_t RS_uDbg_SetUthreadsPC(udbg_handle_t h, uint32_t m, uint32_t cm, uint32_t upc)
{
    FORWARD(SetUthreadsPC(m, cm, upc));
}
DBGLINK_EXPORT int32_t RS_uDbg_SetUengPCs(udbg_handle_t h, uint32_t e, uint32_t p0, uint32_t p1, uint32_t p2,
                                          uint32_t p3)
{
    // The C interface takes four separate counters, while the target takes them as one array in
    // context order 0 to 3.
    const uint32_t pcs[4] = {p0, p1, p2, p3};
    FORWARD(SetUengPCs(e, pcs));
}
DBGLINK_EXPORT int32_t RS_uDbg_GetUengPCs(udbg_handle_t h, uint32_t e, uint32_t pcs[4])
{
    FORWARD(GetUengPCs(e, pcs));
}
DBGLINK_EXPORT int32_t RS_uDbg_GetUword(udbg_handle_t h, uint32_t e, uint32_t a, uint32_t* d)
{
    FORWARD(GetUword(e, a, d));
}
DBGLINK_EXPORT int32_t RS_uDbg_SetUword(udbg_handle_t h, uint32_t m, uint32_t a, uint32_t d)
{
    FORWARD(SetUword(m, a, d));
}
DBGLINK_EXPORT int32_t RS_uDbg_GetNumUword(udbg_handle_t h, uint32_t e, uint32_t a, uint32_t n, uint32_t* d)
{
    // The word count comes before the buffer here, unlike the memory calls below, where the buffer
    // comes first. Keep the two orders apart when editing.
    FORWARD(GetNumUword(e, a, n, d));
}
DBGLINK_EXPORT int32_t RS_uDbg_SetNumUword(udbg_handle_t h, uint32_t m, uint32_t a, uint32_t n,
                                           const uint32_t* d)
{
    FORWARD(SetNumUword(m, a, n, d));
}
DBGLINK_EXPORT int32_t RS_uDbg_WriteMem32(udbg_handle_t h, uint32_t a, const uint32_t* d, uint32_t n)
{
    FORWARD(WriteMem32(a, d, n));
}
DBGLINK_EXPORT int32_t RS_uDbg_ReadMem32(udbg_handle_t h, uint32_t a, uint32_t* d, uint32_t n)
{
    FORWARD(ReadMem32(a, d, n));
}
DBGLINK_EXPORT int32_t RS_uDbg_WriteMem64(udbg_handle_t h, uint32_t a, const uint32_t* d, uint32_t n)
{
    FORWARD(WriteMem64(a, d, n));
}
DBGLINK_EXPORT int32_t RS_uDbg_ReadMem64(udbg_handle_t h, uint32_t a, uint32_t* d, uint32_t n)
{
    FORWARD(ReadMem64(a, d, n));
}
DBGLINK_EXPORT int32_t RS_uDbg_SetBreakpoint(udbg_handle_t h, udbg_breakpoint* bp)
{
    // Checked before the handle, so a null breakpoint gives 0x8101 even when no connection is
    // open.
    if (!bp)
        return UDBG_ERR_HANDLE;
    FORWARD(SetBreakpoint(bp));
}
DBGLINK_EXPORT int32_t RS_uDbg_ShowBreakpoints(udbg_handle_t h, uint32_t m, udbg_breakpoint_list* l)
{
    FORWARD(ShowBreakpoints(m, l));
}
DBGLINK_EXPORT int32_t RS_uDbg_ClearAllBreakpoints(udbg_handle_t h, uint32_t m)
{
    FORWARD(ClearAllBreakpoints(m));
}
DBGLINK_EXPORT int32_t RS_uDbg_ClearBreakpoint(udbg_handle_t h, int16_t id)
{
    FORWARD(ClearBreakpoint(id));
}
DBGLINK_EXPORT int32_t RS_uDbg_GetCSR(udbg_handle_t h, uint32_t a, uint32_t* d)
{
    FORWARD(GetCSR(a, d));
}
DBGLINK_EXPORT int32_t RS_uDbg_SetCSR(udbg_handle_t h, uint32_t a, uint32_t d)
{
    FORWARD(SetCSR(a, d));
}
DBGLINK_EXPORT int32_t RS_uDbg_PutRelGPR(udbg_handle_t h, uint32_t e, uint32_t c, uint32_t bank, uint32_t r,
                                         const uint32_t* d, uint32_t n)
{
    // Register writes share PutRel; the procedure number selects the register set. The bank comes
    // from the caller only for general-purpose registers.
    FORWARD(PutRel(proc_put_rel_gpr, e, c, bank, r, d, n));
}
DBGLINK_EXPORT int32_t RS_uDbg_GetRelGPR(udbg_handle_t h, uint32_t e, uint32_t c, uint32_t bank, uint32_t r,
                                         uint32_t* d, uint32_t n)
{
    FORWARD(GetRel(proc_get_rel_gpr, e, c, bank, r, d, n));
}

// Defines a whole export for writing transfer registers. These have no bank argument, so PutRel
// gets 0 in its place. A use takes no semicolon, since the expansion is a complete function.
#define PUT_XFER(name, proc)                                                                                 \
    DBGLINK_EXPORT int32_t name(udbg_handle_t h, uint32_t e, uint32_t c, uint32_t r, const uint32_t* d,      \
                                uint32_t n)                                                                  \
    {                                                                                                        \
        FORWARD(PutRel(proc, e, c, 0, r, d, n));                                                             \
    }
// The reading twin of PUT_XFER: the buffer is not const because GetRel fills it.
#define GET_XFER(name, proc)                                                                                 \
    DBGLINK_EXPORT int32_t name(udbg_handle_t h, uint32_t e, uint32_t c, uint32_t r, uint32_t* d,            \
                                uint32_t n)                                                                  \
    {                                                                                                        \
        FORWARD(GetRel(proc, e, c, 0, r, d, n));                                                             \
    }
// This line becomes an export whose body calls PutRel(proc_put_sram_wr, e, c, 0, r, d, n). The
// name and the procedure must be paired correctly here, as the compiler cannot notice a mix-up.
PUT_XFER(RS_uDbg_PutRelSRAM_WrXfer, proc_put_sram_wr)
PUT_XFER(RS_uDbg_PutRelSDRAM_WrXfer, proc_put_sdram_wr)
PUT_XFER(RS_uDbg_PutRelSRAM_RdXfer, proc_put_sram_rd)
PUT_XFER(RS_uDbg_PutRelSDRAM_RdXfer, proc_put_sdram_rd)
GET_XFER(RS_uDbg_GetRelSRAM_WrXfer, proc_get_sram_wr)
GET_XFER(RS_uDbg_GetRelSDRAM_WrXfer, proc_get_sdram_wr)
GET_XFER(RS_uDbg_GetRelSRAM_RdXfer, proc_get_sram_rd)
GET_XFER(RS_uDbg_GetRelSDRAM_RdXfer, proc_get_sdram_rd)

DBGLINK_EXPORT int32_t RS_uDbg_GetUengStatus(udbg_handle_t h, uint32_t e, udbg_ueng_status* s)
{
    FORWARD(GetUengStatus(e, s));
}
DBGLINK_EXPORT int32_t RS_uDbg_HopUeng(udbg_handle_t h, uint32_t* io, uint32_t v)
{
    FORWARD(HopUeng(io, v));
}
DBGLINK_EXPORT int32_t RS_CNTL_InitUof(udbg_handle_t h, const uint8_t* image, uint32_t length)
{
    FORWARD(CNTL_InitUof(image, length));
}
DBGLINK_EXPORT int32_t RS_CNTL_Reset(udbg_handle_t h, uint32_t a, uint32_t b, uint32_t c)
{
    FORWARD(CNTL_Reset(a, b, c));
}
DBGLINK_EXPORT int32_t RS_CNTL_Pause(udbg_handle_t h, uint32_t a, uint32_t b, uint32_t c)
{
    // Written out instead of using FORWARD because the zero test has to sit between the handle
    // check and the call. A bad handle is thus still reported when a is 0.
    DebugTarget* t = target_of(h);
    if (!t)
        return UDBG_ERR_HANDLE;
    if (a == 0)
        return 0;  // no engine to pause: nothing to ask
    return t->CNTL_Pause(a, b, c);
}
DBGLINK_EXPORT int32_t RS_CNTL_Resume(udbg_handle_t h, uint32_t a, uint32_t b)
{
    FORWARD(CNTL_Resume(a, b));
}
DBGLINK_EXPORT int32_t RS_CNTL_Start(udbg_handle_t h, uint32_t a, uint32_t b)
{
    FORWARD(CNTL_Start(a, b));
}
DBGLINK_EXPORT int32_t RS_CNTL_Hop(udbg_handle_t h, uint32_t* io, uint32_t b, uint32_t c)
{
    FORWARD(CNTL_Hop(io, b, c));
}
DBGLINK_EXPORT int32_t RS_uDbg_ClrResetUeng(udbg_handle_t h, uint32_t m)
{
    FORWARD(ClrResetUeng(m));
}
DBGLINK_EXPORT int32_t RS_uDbg_DefineFreeUstore(udbg_handle_t h, uint32_t m, uint32_t s, uint32_t z)
{
    // The same target method that RS_uDbg_InitLib calls with one engine bit at a time; here the
    // caller's mask goes through as given.
    FORWARD(DefineFreeUstore(m, s, z));
}
DBGLINK_EXPORT int32_t RS_uDbg_UpdateFreeUstore(udbg_handle_t h, uint32_t m)
{
    FORWARD(UpdateFreeUstore(m));
}
DBGLINK_EXPORT int32_t RS_uDbg_WriteFIFO_Tx(udbg_handle_t h, uint8_t a, uint32_t b, const uint32_t* d,
                                            uint32_t n, uint32_t e)
{
    FORWARD(WriteFIFO_Tx(a, b, d, n, e));
}
DBGLINK_EXPORT int32_t RS_uDbg_ReadFIFO_Rx(udbg_handle_t h, uint8_t a, uint32_t b, uint32_t* d, uint32_t n)
{
    FORWARD(ReadFIFO_Rx(a, b, d, n));
}
DBGLINK_EXPORT int32_t RS_uDbg_GetSysMemSize(udbg_handle_t h, uint32_t* s0, uint32_t* s1, uint32_t* s2,
                                             uint32_t* s3, uint32_t* s4)
{
    DebugTarget* t = target_of(h);
    if (!t)
        return UDBG_ERR_HANDLE;
    // Gathers the five separate pointers into the single array the target works on. The caller's
    // values are copied in first, and a null pointer stands for an input of 0.
    uint32_t v[5];
    uint32_t* out[5] = {s0, s1, s2, s3, s4};
    for (int i = 0; i < 5; ++i)
        v[i] = out[i] ? *out[i] : 0;
    int32_t r = t->GetSysMemSize(v);
    // Copied back whatever the status, so on failure the caller gets what the target left in v: an
    // entry it did not touch keeps its earlier value. Null pointers are skipped.
    for (int i = 0; i < 5; ++i)
        if (out[i])
            *out[i] = v[i];
    return r;
}

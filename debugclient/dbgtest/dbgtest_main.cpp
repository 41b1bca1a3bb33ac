// dbgtest: exercises the debug client library against a board (or our
// agent) over one of its transports, and reports PASS or FAIL per call.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "debugclient/dbglink.h"
#include "platform/help.h"

// Drives a connected target through a fixed script of library calls and checks what comes back.
// main opens the connection into g_h, loads and starts the engines, then lets run_tests pick the
// cases. A case calls the w_ wrappers, which print the call and forward it with g_h, and passes
// the result to result_line, checked or uengact. Failures inside the cases go through fail, which
// updates g_failed for the exit status and g_fail_count for the verdict on a case. Cases that need
// stopped engines pause them first and resume them at the end, so the next case again starts with
// running engines.
extern const unsigned char dbgtest_image[];
extern const unsigned int dbgtest_image_size;

namespace {

// Binary 111111: one bit for each of the engines 0 to 5. Calls that take a mask name engine k as 1
// << k, while calls that take a uEng want the plain number, so engine 3 is 8 in one and 3 in the
// other.
constexpr uint32_t all_engines = 63;
// Plays two parts: it is the answer of RS_uDbg_IsUengActive for running engines, and the refusal
// that uengact expects from calls made while engines run. FAIL lines print results in decimal,
// where it appears as 33031.
constexpr int32_t engine_active = 0x8107;
// Expected when a second breakpoint is set at an engine and address that already has one; in
// decimal it is 33026.
constexpr int32_t breakpoint_exists = 0x8102;
// The tests expect this word at addresses 1022 and 1023 of engine 0 before they write there. They
// put it back afterwards, since a repeated run checks for it again.
constexpr uint32_t fill_pattern = 0xE00C0004;
// Handed to the agent as the breakpoints' usrData and shown when one hits.
constexpr uint32_t breakpoint_user_value = 88;

// The one connection that the wrappers use. main sets it before the first wrapper call and clears
// it after closing, so no wrapper may run outside that span.
udbg_handle_t g_h = nullptr;
bool g_failed = false;  // every FAIL of every run
int g_fail_count = 0;   // FAILs so far, for the verdict of one test

// The attribute has the compiler check the arguments against the format: parameter 1 is the format
// and the variable arguments begin at 2.
void out(const char* format, ...) __attribute__((format(printf, 1, 2)));
void out(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::vprintf(format, ap);
    va_end(ap);
}

void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Counts as well as prints, so a failed step has to be reported here and not through out, or the
// verdict and the exit status would miss it. Neither variable is ever reset; callers that need a
// local verdict compare g_fail_count with a copy taken earlier.
void fail(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::vprintf(format, ap);
    va_end(ap);
    g_failed = true;
    ++g_fail_count;
}

// Joins the words with a bar, as in 0x00000001|0x00000002, and ends the line. With n of 0 it
// prints just the newline, which still finishes the header line a caller has begun.
void word_list(const uint32_t* w, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        out("%s0x%08x", i ? "|" : "", w[i]);
    out("\n");
}

// PASS or FAIL for a call: "returned" with the result when it failed.
bool result_line(const std::string& label, int32_t r)
{
    if (r == 0) {
        out("PASS: %s\n", label.c_str());
        return true;
    }
    fail("FAIL: %s returned %d\n", label.c_str(), r);
    return false;
}

// As result_line, then a comparison of what was read.
bool checked(const std::string& label, int32_t r, bool matches, const char* mismatch = "mismatched")
{
    // The result code is judged before the comparison, because after a failed call the caller's
    // buffer may hold nothing that was read, and a mismatch message would hide the real cause.
    if (r != 0) {
        fail("FAIL: %s returned %d\n", label.c_str(), r);
        return false;
    }
    if (!matches) {
        fail("FAIL: %s %s\n", label.c_str(), mismatch);
        return false;
    }
    out("PASS: %s\n", label.c_str());
    return true;
}

// The call first, then the comparison of what it read.
#define CHECKED(label, call, ...)                                                                            \
    [&] {                                                                                                    \
        int32_t r_ = (call);                                                                                 \
        return checked(label, r_, __VA_ARGS__);                                                              \
    }()

// Turns the usual rule round: the call is made while the engines run, so the pass is the
// engine_active refusal. A plain 0 counts as a failure here, because it means the library accepted
// the call.
bool uengact(const std::string& label, int32_t r)
{
    if (r == engine_active) {
        out("PASS: %s uengact test\n", label.c_str());
        return true;
    }
    fail("FAIL: %s uengact test returned %d\n", label.c_str(), r);
    return false;
}

// ---- Call wrappers: a header line, and for reads the values read ----

int breakpoint_notice(uint16_t id, uint8_t uEng, uint8_t ctx, uint32_t usrData)
{
    // usrData is a value from the wire: shown, never followed as an address.
    std::printf(
        "\n\n@@@@@@ BREAKPOINT: BreakpointId=%d, Micro-engine=%d, Context %d stopped, usrData=%x @@@@@@\n",
        id, uEng, ctx, usrData);
    // Flushed at once so that the notice is seen when the breakpoint hits, even if stdout is
    // buffered because it goes to a file or pipe.
    std::fflush(stdout);
    return 0;
}

// Shared by all w_SetBreakpoint calls and rebuilt from empty in each, so it describes the latest
// request and not the set of breakpoints in force.
udbg_breakpoint g_bp;

int32_t w_SetBreakpoint(uint32_t uEng, uint32_t ctxMask, uint32_t onCtx, uint32_t uAddr)
{
    out("\nuDbg_SetBreakpoint: uEng=%d, ctxMask=0x%x, OnCtx=0x%x uAddr=0x%x\n", uEng & 0xFF, ctxMask, onCtx,
        uAddr);
    g_bp = {};
    g_bp.callback = breakpoint_notice;
    g_bp.uEng = static_cast<uint8_t>(uEng);
    // Keeps the low four bits, one for each context 0 to 3.
    g_bp.ctxMask = static_cast<uint16_t>(ctxMask & 0xF);
    g_bp.uAddr = static_cast<uint16_t>(uAddr);
    g_bp.usrData = breakpoint_user_value;
    // An onCtx of 0 to 3 selects that one context, so 2 gives the mask 4. Any larger value selects
    // all four; the tests pass 4 and so get 15.
    g_bp.onCtxMask = onCtx < 4 ? 1u << onCtx : 15u;
    g_bp.uEngMask = all_engines;
    return RS_uDbg_SetBreakpoint(g_h, &g_bp);
}

int32_t w_ShowBreakPoints(uint32_t mask)
{
    out("\nuDbg_ShowBreakPoints: uEngMask=0x%x\n", mask);
    static udbg_breakpoint_list list;
    // The list is static and still holds the previous answer, so the count is cleared before the
    // library fills it again.
    list.count = 0;
    int32_t r = RS_uDbg_ShowBreakpoints(g_h, mask, &list);
    // Entries are shown only after a successful call, and the loop stops at UDBG_MAX_BREAKPOINTS
    // even if the reported count is larger.
    if (r == 0)
        for (unsigned i = 0; i < list.count && i < UDBG_MAX_BREAKPOINTS; ++i)
            out(" Breakpoint: id=%d, uEng=%d, activeCtxMask=0x%x, uAddr=0x%x\n", list.list[i].id,
                list.list[i].uEng, list.list[i].ctxMask, list.list[i].uAddr);
    return r;
}

int32_t w_ClearAllBreakPoints(uint32_t mask)
{
    out("\nuDbg_ClearAllBreakPoints: uEngMask=0x%x\n", mask);
    return RS_uDbg_ClearAllBreakpoints(g_h, mask);
}

int32_t w_ClearBreakPoint(int id)
{
    out("\nuDbg_ClearBreakPoint: id=%d\n", id);
    return RS_uDbg_ClearBreakpoint(g_h, static_cast<int16_t>(id));
}

int32_t w_StartUeng(uint32_t mask)
{
    out("\nuDbg_StartUeng: uEngMask=0x%x\n", mask);
    return RS_uDbg_StartUeng(g_h, mask);
}

// 1 when the engines run, else 0.
int w_IsUengActive(uint32_t mask)
{
    out("\nuDbg_IsUengActive: uEngMask=0x%x\n", mask);
    int32_t r = RS_uDbg_IsUengActive(g_h, mask);
    out("uDbg_IsUengActive returned 0x%x - ", static_cast<unsigned>(r));
    if (r == engine_active) {
        out("Uengine(s) are active\n");
        return 1;
    }
    out("Uengine(s) are NOT active\n");
    return 0;
}

// The result doubles as data: on success it is the mask of running engines and not 0, so it must
// not go to result_line. test_pause_resume_start compares it with the expected mask instead.
int32_t w_GetActiveUengs(uint32_t mask)
{
    out("\nuDbg_GetActiveUengs: uEngMask=0x%x\n", mask);
    int32_t r = RS_uDbg_GetActiveUengs(g_h, mask);
    out("uDbg_GetActiveUengs returned 0x%x\n", static_cast<unsigned>(r));
    return r;
}

int32_t w_ResumeUeng(uint32_t mask)
{
    out("\nuDbg_ResumeUeng: uEngMask=0x%x\n", mask);
    return RS_uDbg_ResumeUeng(g_h, mask);
}

int32_t w_PauseUeng(uint32_t mask, uint32_t delay)
{
    out("\nuDbg_PauseUeng: uEngMask=0x%x, delay=%d\n", mask, delay);
    return RS_uDbg_PauseUeng(g_h, mask, delay);
}

int32_t w_SetUthreadsPC(uint32_t mask, uint32_t ctxMask, uint32_t upc)
{
    out("\nuDbg_SetUthreadsPC: uEngMask=0x%x, ctxMask=0x%x, upc=%d\n", mask, ctxMask, upc);
    return RS_uDbg_SetUthreadsPC(g_h, mask, ctxMask, upc);
}

int32_t w_GetUthreadPC(uint32_t uEng, uint32_t ctx, uint32_t* upc)
{
    // The & 0xFF shapes only the printed text; the library receives uEng and ctx in full.
    out("\nuDbg_GetUthreadPC: uEng=%d, ctx=%d\n", uEng & 0xFF, ctx & 0xFF);
    int32_t r = RS_uDbg_GetUthreadPC(g_h, uEng, ctx, upc);
    if (r == 0)
        out("uDbg_GetUthreadPC got upc=%d\n", *upc);
    return r;
}

int32_t w_GetUengPCs(uint32_t uEng, uint32_t pcs[4])
{
    out("\nuDbg_GetUengPCs: uEng=%d\n", uEng & 0xFF);
    int32_t r = RS_uDbg_GetUengPCs(g_h, uEng, pcs);
    if (r == 0)
        out("uDbg_GetUengPCs got upc=%d|%d|%d|%d\n", pcs[0], pcs[1], pcs[2], pcs[3]);
    return r;
}

int32_t w_SetUengPCs(uint32_t uEng, const uint32_t pcs[4])
{
    out("\nuDbg_SetUengPCs: uEng=%d, upc=%d|%d|%d|%d\n", uEng & 0xFF, pcs[0], pcs[1], pcs[2], pcs[3]);
    return RS_uDbg_SetUengPCs(g_h, uEng, pcs[0], pcs[1], pcs[2], pcs[3]);
}

// Reads one word of the engine given by number. The value is printed only when the call returned
// 0, since data need not have been written otherwise; the other reading wrappers follow the same
// rule.
int32_t w_GetUword(uint32_t uEng, uint32_t addr, uint32_t* data)
{
    out("\nuDbg_GetUword: uEng=%d, addr=0x%x\n", uEng & 0xFF, addr);
    int32_t r = RS_uDbg_GetUword(g_h, uEng, addr, data);
    if (r == 0)
        out("uDbg_GetUword got data=0x%x\n", *data);
    return r;
}

// Takes a mask where w_GetUword takes a number, so a word written with mask 8 is read back with
// uEng 3.
int32_t w_SetUword(uint32_t mask, uint32_t addr, uint32_t data)
{
    out("\nuDbg_SetUword: uEngMask=0x%x, addr=0x%x, data=0x%08x\n", mask, addr, data);
    return RS_uDbg_SetUword(g_h, mask, addr, data);
}

// The caller's buffer must have room for cnt words; on success that many are also printed from it.
int32_t w_GetNumUword(uint32_t uEng, uint32_t addr, uint32_t cnt, uint32_t* data)
{
    out("\nuDbg_GetNumUword: uEng=%d, addr=0x%x, cnt=%d\n", uEng & 0xFF, addr, cnt);
    int32_t r = RS_uDbg_GetNumUword(g_h, uEng, addr, cnt, data);
    if (r == 0) {
        out("uDbg_GetNumUword got data=");
        word_list(data, cnt);
    }
    return r;
}

int32_t w_SetNumUword(uint32_t mask, uint32_t addr, uint32_t cnt, const uint32_t* data)
{
    out("\nuDbg_SetNumUword: uEngMask=0x%x, addr=0x%x, cnt=%d, data=", mask, addr, cnt);
    word_list(data, cnt);
    return RS_uDbg_SetNumUword(g_h, mask, addr, cnt, data);
}

int32_t w_GetCSR(uint32_t addr, uint32_t* data)
{
    out("\nuDbg_GetCSR: addr=0x%x\n", addr);
    int32_t r = RS_uDbg_GetCSR(g_h, addr, data);
    if (r == 0)
        out("uDbg_GetCSR got data=0x%08x\n", *data);
    return r;
}

int32_t w_SetCSR(uint32_t addr, uint32_t data)
{
    out("\nuDbg_SetCSR: addr=0x%x, data=0x%08x\n", addr, data);
    return RS_uDbg_SetCSR(g_h, addr, data);
}

int32_t w_ReadMem32(uint32_t addr, uint32_t* data, uint32_t len)
{
    out("\nuDbg_ReadMem32: addr=0x%x, len=%d\n", addr, len);
    int32_t r = RS_uDbg_ReadMem32(g_h, addr, data, len);
    if (r == 0) {
        out("uDbg_ReadMem32 got data=");
        word_list(data, len);
    }
    return r;
}

int32_t w_WriteMem32(uint32_t addr, const uint32_t* data, uint32_t len)
{
    out("\nuDbg_WriteMem32: addr=0x%x, len=%d, data=", addr, len);
    word_list(data, len);
    return RS_uDbg_WriteMem32(g_h, addr, data, len);
}

// Here len counts 64-bit units while data is an array of 32-bit words, so the buffer needs 2 * len
// entries. A len of 1 fills and prints two words.
int32_t w_ReadMem64(uint32_t addr, uint32_t* data, uint32_t len)
{
    out("\nuDbg_ReadMem64: addr=0x%x, len=%d\n", addr, len);
    int32_t r = RS_uDbg_ReadMem64(g_h, addr, data, len);
    if (r == 0) {
        out("uDbg_ReadMem64 got data=");
        word_list(data, 2 * len);
    }
    return r;
}

int32_t w_WriteMem64(uint32_t addr, const uint32_t* data, uint32_t len)
{
    out("\nuDbg_WriteMem64: addr=0x%x, len=%d, data=", addr, len);
    word_list(data, 2 * len);
    return RS_uDbg_WriteMem64(g_h, addr, data, len);
}

int32_t w_ResetUeng(uint32_t mask)
{
    out("\nuDbg_ResetUeng: uEngMask=0x%x\n", mask);
    return RS_uDbg_ResetUeng(g_h, mask, 0);
}

int32_t w_ClrResetUeng(uint32_t mask)
{
    out("\nuDbg_ClrResetUeng: uEngMask=0x%x\n", mask);
    return RS_uDbg_ClrResetUeng(g_h, mask);
}

int32_t w_PutRelGpr(uint32_t uEng, uint32_t ctx, uint32_t bank, uint32_t reg, const uint32_t* data,
                    uint32_t cnt)
{
    out("\nuDbg_PutRelGpr: aBank=%d, uEng=%d, ctx=%d, regNum=0x%x, cnt=%d, data=", bank, uEng & 0xFF,
        ctx & 0xFF, reg, cnt);
    word_list(data, cnt);
    return RS_uDbg_PutRelGPR(g_h, uEng, ctx, bank, reg, data, cnt);
}

int32_t w_GetRelGPR(uint32_t uEng, uint32_t ctx, uint32_t bank, uint32_t reg, uint32_t* data, uint32_t cnt)
{
    out("\nuDbg_GetRelGPR: aBank=%d, uEng=%d, ctx=%d, regNum=0x%x, cnt=%d\n", bank, uEng & 0xFF, ctx & 0xFF,
        reg, cnt);
    int32_t r = RS_uDbg_GetRelGPR(g_h, uEng, ctx, bank, reg, data, cnt);
    if (r == 0) {
        out("uDbg_GetRelGPR got data=");
        word_list(data, cnt);
    }
    return r;
}

// The four transfer-register kinds.
struct Xfer {
    const char* put_label;
    const char* get_label;
    int32_t (*put)(udbg_handle_t, uint32_t, uint32_t, uint32_t, const uint32_t*, uint32_t);
    int32_t (*get)(udbg_handle_t, uint32_t, uint32_t, uint32_t, uint32_t*, uint32_t);
};
const Xfer sram_wr{"uDbg_PutRelSRAM_WrXfer", "uDbg_GetRelSRAM_WrXfer", RS_uDbg_PutRelSRAM_WrXfer,
                   RS_uDbg_GetRelSRAM_WrXfer};
const Xfer sram_rd{"uDbg_PutRelSRAM_RdXfer", "uDbg_GetRelSRAM_RdXfer", RS_uDbg_PutRelSRAM_RdXfer,
                   RS_uDbg_GetRelSRAM_RdXfer};
const Xfer sdram_wr{"uDbg_PutRelSDRAM_WrXfer", "uDbg_GetRelSDRAM_WrXfer", RS_uDbg_PutRelSDRAM_WrXfer,
                    RS_uDbg_GetRelSDRAM_WrXfer};
const Xfer sdram_rd{"uDbg_PutRelSDRAM_RdXfer", "uDbg_GetRelSDRAM_RdXfer", RS_uDbg_PutRelSDRAM_RdXfer,
                    RS_uDbg_GetRelSDRAM_RdXfer};

int32_t w_PutXfer(const Xfer& x, uint32_t uEng, uint32_t ctx, uint32_t reg, const uint32_t* data,
                  uint32_t cnt)
{
    out("\n%s: uEng=%d, ctx=%d, regNum=0x%x, cnt=%d, data=", x.put_label, uEng & 0xFF, ctx & 0xFF, reg, cnt);
    word_list(data, cnt);
    // Calls through the table entry, so the register kind is decided entirely by which Xfer the
    // caller passed.
    return x.put(g_h, uEng, ctx, reg, data, cnt);
}

int32_t w_GetXfer(const Xfer& x, uint32_t uEng, uint32_t ctx, uint32_t reg, uint32_t* data, uint32_t cnt)
{
    out("\n%s: uEng=%d, ctx=%d, regNum=0x%x, cnt=%d\n", x.get_label, uEng & 0xFF, ctx & 0xFF, reg, cnt);
    int32_t r = x.get(g_h, uEng, ctx, reg, data, cnt);
    if (r == 0) {
        out("%s got data=", x.get_label);
        word_list(data, cnt);
    }
    return r;
}

// ---- Steps shared by the tests ----

bool pause_all()
{
    int32_t r = w_PauseUeng(all_engines, 1200);
    if (r == 0) {
        out("PASS: uDbg_PauseUeng\n");
        return true;
    }
    fail("FAIL: uDbg_PauseUeng\n");
    return false;
}

bool resume_all()
{
    int32_t r = w_ResumeUeng(all_engines);
    if (r == 0) {
        out("PASS: uDbg_ResumeUeng\n");
        return true;
    }
    fail("FAIL: uDbg_ResumeUeng\n");
    return false;
}

// Takes an engine number and builds the mask from it, so k of 3 asks about mask 8.
bool engine_should_run(int k)
{
    if (w_IsUengActive(1u << k)) {
        out("PASS: Microengine %d is active\n", k);
        return true;
    }
    fail("FAIL: Microengine %d is stopped - should be running\n", k);
    return false;
}

// ---- The test cases: true when everything passed ----

bool test_set_uword()
{
    out("\nSet uWord tests start...\n");
    pause_all();
    for (uint32_t addr : {1023u, 1022u}) {
        uint32_t saved = 0, back = 0;
        // The read stands on its own line so that saved is filled before checked receives the
        // comparison; CHECKED gives the same guarantee in one expression.
        int32_t r = w_GetUword(0, addr, &saved);
        checked("uDbg_GetUWord", r, saved == fill_pattern, "fill pattern mismatched");
        result_line("uDbg_SetUWord", w_SetUword(1, addr, 0xCAFECAFE));
        r = w_GetUword(0, addr, &back);
        checked("uDbg_GetUWord after write", r, back == 0xCAFECAFE);
        // Puts the original word back, because test_num_uword and later iterations look for the
        // fill pattern again.
        result_line("uDbg_SetUWord", w_SetUword(1, addr, saved));
    }
    const struct {
        uint32_t addr, value;
    } e3[] = {{0, 0xFADDADD0}, {1, 0xCAFECAFE}};
    // Declared outside the loop because the refused write at the end uses it. After the last round
    // it holds the word at address 1, so even if that write were accepted it would store what is
    // already there.
    uint32_t saved = 0;
    for (const auto& s : e3) {
        uint32_t back = 0;
        result_line("uDbg_GetUWord", w_GetUword(3, s.addr, &saved));
        result_line("uDbg_SetUWord", w_SetUword(8, s.addr, s.value));
        CHECKED("uDbg_GetUWord after write", w_GetUword(3, s.addr, &back), back == s.value);
        result_line("uDbg_SetUWord", w_SetUword(8, s.addr, saved));
    }
    // From here on the engines run, and both the read and the write must be turned down with
    // engine_active.
    resume_all();
    uint32_t w = 0;
    uengact("uDbg_GetUWord", w_GetUword(3, 1, &w));
    return uengact("uDbg_SetUWord", w_SetUword(8, 1, saved));
}

bool test_num_uword()
{
    out("\nSet/Get NumUWord tests start...\n");
    pause_all();
    uint32_t one = 0, back = 0;
    CHECKED("uDbg_GetNumUWord", w_GetNumUword(0, 1022, 1, &one), one == fill_pattern,
            "fill pattern mismatched");
    const uint32_t cafe = 0xCAFECAFE;
    result_line("uDbg_SetNumUWord", w_SetNumUword(1, 1022, 1, &cafe));
    CHECKED("uDbg_GetNumUWord after write", w_GetNumUword(0, 1022, 1, &back), back == cafe);
    result_line("uDbg_SetNumUWord", w_SetNumUword(1, 1022, 1, &one));
    uint32_t saved[30] = {}, words[30];
    result_line("uDbg_GetNumUWord", w_GetNumUword(0, 0, 30, saved));
    for (uint32_t i = 0; i < 30; ++i)
        words[i] = i;
    result_line("uDbg_SetNumUWord", w_SetNumUword(1, 0, 30, words));
    // Cleared so that the next read has to supply the values. Without it, a call that returned 0
    // but filled nothing would leave the written 29 in words[29] and pass.
    std::memset(words, 0, sizeof words);
    CHECKED("uDbg_GetNumUWord after write", w_GetNumUword(0, 0, 30, words), words[29] == 29);
    // Restores the 30 words that were saved before the counting pattern 0 to 29 replaced them; the
    // engines are resumed on the next step and need their own code back.
    result_line("uDbg_SetNumUWord", w_SetNumUword(1, 0, 30, saved));
    resume_all();
    uengact("uDbg_GetNumUWord", w_GetNumUword(0, 0, 30, words));
    return uengact("uDbg_SetNumUWord", w_SetNumUword(1, 0, 30, saved));
}

// Saves one word, writes 170, reads it back and restores the word. The engines are not paused,
// unlike in the register and instruction tests.
bool test_mem32()
{
    out("\nRead/Write Mem32 tests start...\n");
    uint32_t saved = 0, back = 0;
    const uint32_t value = 170;
    result_line("uDbg_readMem32", w_ReadMem32(0xB0000044, &saved, 1));
    result_line("uDbg_WriteMem32", w_WriteMem32(0xB0000044, &value, 1));
    CHECKED("uDbg_readMem32 after write", w_ReadMem32(0xB0000044, &back, 1), back == value);
    return result_line("uDbg_WriteMem32", w_WriteMem32(0xB0000044, &saved, 1));
}

// One 64-bit unit travels as two 32-bit words, so both halves must match for the read back to
// pass. test_throughput uses the same address and values.
bool test_mem64()
{
    out("\nRead/Write mem64 tests start...\n");
    uint32_t saved[2] = {}, back[2] = {};
    const uint32_t value[2] = {0x00000A00, 0x00003000};
    result_line("uDbg_readMem64", w_ReadMem64(0xB0000028, saved, 1));
    result_line("uDbg_WriteMem64", w_WriteMem64(0xB0000028, value, 1));
    return CHECKED("uDbg_readMem64 after write", w_ReadMem64(0xB0000028, back, 1),
                   back[0] == value[0] && back[1] == value[1]);
}

// Reaches the address used by test_mem32 through the CSR calls instead, this time with the engines
// paused. The value 88 is written, compared and then replaced by the saved one.
bool test_csr()
{
    out("\nRead/Write CSR tests start...\n");
    pause_all();
    uint32_t saved = 0, back = 0;
    result_line("uDbg_GetCSR", w_GetCSR(0xB0000044, &saved));
    result_line("uDbg_SetCSR", w_SetCSR(0xB0000044, 88));
    CHECKED("uDbg_GetCSR after write", w_GetCSR(0xB0000044, &back), back == 88);
    result_line("uDbg_SetCSR", w_SetCSR(0xB0000044, saved));
    return resume_all();
}

bool test_gpr()
{
    out("\nRead/Write GPR tests start...\n");
    pause_all();
    uint32_t saved[4] = {}, back[4] = {};
    // The leading zeros are engine, context, bank and first register. Four registers are saved at
    // once, which covers both the single write and the block write below.
    result_line("uDbg_GetRelGPR", w_GetRelGPR(0, 0, 0, 0, saved, 4));
    const uint32_t ones = 0xFFFFFFFF;
    result_line("uDbg_PutRelGPR", w_PutRelGpr(0, 0, 0, 0, &ones, 1));
    CHECKED("uDbg_GetRelGPR after write", w_GetRelGPR(0, 0, 0, 0, back, 1), back[0] == ones);
    // Only register 0 was changed by the single write, so one word from saved is enough here; the
    // block write is undone with all four.
    result_line("uDbg_PutRelGPR", w_PutRelGpr(0, 0, 0, 0, saved, 1));
    const uint32_t four[4] = {0, 1, 2, 3};
    result_line("uDbg_PutRelGPR", w_PutRelGpr(0, 0, 0, 0, four, 4));
    CHECKED("uDbg_GetRelGPR after write", w_GetRelGPR(0, 0, 0, 0, back, 4),
            std::memcmp(back, four, sizeof four) == 0);
    result_line("uDbg_PutRelGPR", w_PutRelGpr(0, 0, 0, 0, saved, 4));
    resume_all();
    uengact("uDbg_GetRelGPR", w_GetRelGPR(0, 0, 0, 0, back, 4));
    return uengact("uDbg_PutRelGPR", w_PutRelGpr(0, 0, 0, 0, saved, 4));
}

bool test_breakpoints()
{
    out("\nBreakPoint tests start...\n");
    pause_all();
    // Pairs of engine number and address, so the first sets a breakpoint on engine 2 at address
    // 13.
    const uint32_t at[3][2] = {{2, 13}, {3, 5}, {4, 10}};
    for (const auto& b : at)
        result_line("uDbg_SetBreakPoint", w_SetBreakpoint(b[0], 15, 4, b[1]));
    // Repeats the last pair on purpose. Success would be wrong here, so the result is compared
    // with breakpoint_exists and not sent to result_line.
    int32_t r = w_SetBreakpoint(4, 15, 4, 10);
    if (r == breakpoint_exists)
        out("PASS: uDbg_SetBreakPoint duplicate\n");
    else
        fail("FAIL: uDbg_SetBreakPoint duplicate returned %d\n", r);
    resume_all();
    // Listing is expected to work while the engines run, unlike setting a breakpoint. The masks
    // ask for all engines and then for each one alone; the call's result is checked, while the
    // entries are just printed.
    for (uint32_t mask : {63u, 1u, 2u, 4u, 8u, 16u, 32u})
        result_line("uDbg_ShowBreakPoints", w_ShowBreakPoints(mask));
    pause_all();
    // The argument is a mask, so 4 clears the breakpoints of engine 2 and leaves those on engines
    // 3 and 4.
    result_line("uDbg_ClearAllBreakPoints", w_ClearAllBreakPoints(4));
    result_line("uDbg_ShowBreakPoints", w_ShowBreakPoints(63));
    // This 2 is a breakpoint id as printed by w_ShowBreakPoints, neither an engine number nor a
    // mask.
    result_line("uDbg_ClearBreakPoint", w_ClearBreakPoint(2));
    result_line("uDbg_ShowBreakPoints", w_ShowBreakPoints(63));
    result_line("uDbg_ClearAllBreakPoints", w_ClearAllBreakPoints(63));
    resume_all();
    uengact("uDbg_SetBreakPoint", w_SetBreakpoint(5, 15, 4, 5));
    result_line("uDbg_ShowBreakPoints", w_ShowBreakPoints(63));
    pause_all();
    // Leaves no breakpoints behind, so a repeat of the test does not meet its own as duplicates.
    result_line("uDbg_ClearAllBreakPoints", w_ClearAllBreakPoints(63));
    return resume_all();
}

// Saves one register, writes value, reads it back and restores the old content. The caller must
// have paused the engines, since these calls are refused while they run. Nothing is returned
// because failures are counted by fail.
void xfer_round(const Xfer& x, uint32_t uEng, uint32_t ctx, uint32_t reg, uint32_t value)
{
    uint32_t saved = 0, back = 0;
    result_line(x.get_label, w_GetXfer(x, uEng, ctx, reg, &saved, 1));
    result_line(x.put_label, w_PutXfer(x, uEng, ctx, reg, &value, 1));
    CHECKED(std::string(x.get_label) + " after write", w_GetXfer(x, uEng, ctx, reg, &back, 1), back == value);
    result_line(x.put_label, w_PutXfer(x, uEng, ctx, reg, &saved, 1));
}

bool test_sram()
{
    out("\nRead/Write SRAM tests start...\n");
    pause_all();
    out("\nR/W SRAM_WrXfer testing start...\n");
    xfer_round(sram_wr, 2, 1, 5, 0xCAFECAFE);
    out("\nR/W SRAM_RdXfer testing start...\n");
    xfer_round(sram_rd, 2, 1, 5, 0xABCDABCD);
    resume_all();
    uint32_t w = 0;
    uengact(sram_wr.get_label, w_GetXfer(sram_wr, 2, 1, 5, &w, 1));
    uengact(sram_wr.put_label, w_PutXfer(sram_wr, 2, 1, 5, &w, 1));
    uengact(sram_rd.get_label, w_GetXfer(sram_rd, 2, 1, 5, &w, 1));
    return uengact(sram_rd.put_label, w_PutXfer(sram_rd, 2, 1, 5, &w, 1));
}

bool test_sdram()
{
    out("\nRead/Write SDRAM tests start...\n");
    pause_all();
    uint32_t saved_wr = 0, saved_rd = 0, back = 0;
    // Saved before the block write below, which covers registers 0 to 7 and so would overwrite
    // register 0.
    result_line(sdram_wr.get_label, w_GetXfer(sdram_wr, 1, 0, 0, &saved_wr, 1));
    result_line(sdram_rd.get_label, w_GetXfer(sdram_rd, 1, 0, 0, &saved_rd, 1));
    out("\nR/W SDRAM_WrXfer testing start...\n");
    uint32_t init[8];
    for (uint32_t& v : init)
        v = 0xCC;
    if (w_PutXfer(sdram_wr, 1, 0, 0, init, 8) == 0)
        out("PASS: init Sdram\n");
    else
        fail("FAIL: init Sdram\n");
    const uint32_t cafe = 0xCAFECAFE, abcd = 0xABCDABCD;
    result_line(sdram_wr.put_label, w_PutXfer(sdram_wr, 1, 0, 0, &cafe, 1));
    CHECKED(std::string(sdram_wr.get_label) + " after write", w_GetXfer(sdram_wr, 1, 0, 0, &back, 1),
            back == cafe);
    out("\nR/W SDRAM_RdXfer testing start...\n");
    result_line(sdram_rd.put_label, w_PutXfer(sdram_rd, 1, 1, 6, &abcd, 1));
    CHECKED(std::string(sdram_rd.get_label) + " after write", w_GetXfer(sdram_rd, 1, 1, 6, &back, 1),
            back == abcd);
    result_line(sdram_wr.put_label, w_PutXfer(sdram_wr, 1, 0, 0, &saved_wr, 1));
    result_line(sdram_rd.put_label, w_PutXfer(sdram_rd, 1, 0, 0, &saved_rd, 1));
    resume_all();
    uint32_t w = 0;
    uengact(sdram_wr.get_label, w_GetXfer(sdram_wr, 1, 0, 0, &w, 1));
    uengact(sdram_wr.put_label, w_PutXfer(sdram_wr, 1, 0, 0, &w, 1));
    uengact(sdram_rd.get_label, w_GetXfer(sdram_rd, 1, 0, 0, &w, 1));
    return uengact(sdram_rd.put_label, w_PutXfer(sdram_rd, 1, 0, 0, &w, 1));
}

bool test_pc()
{
    out("\nSet/Get PC & ThreadPC tests start...\n");
    pause_all();
    uint32_t saved_pc = 0, saved[4] = {}, pc = 0, pcs[4] = {};
    result_line("uDbg_GetUThreadPC", w_GetUthreadPC(1, 0, &saved_pc));
    result_line("uDbg_GetUengPCs", w_GetUengPCs(1, saved));
    // Mask 2 is engine 1 and context mask 1 is context 0, so this sets the counter that
    // w_GetUthreadPC(1, 0) reads. The two checks that follow confirm it through both ways of
    // reading, the single context and element 0 of the four.
    result_line("uDbg_SetUthreadsPC", w_SetUthreadsPC(2, 1, 8));
    CHECKED("uDbg_GetUThreadPC after write", w_GetUthreadPC(1, 0, &pc), pc == 8);
    CHECKED("uDbg_GetUengPCs after write", w_GetUengPCs(1, pcs), pcs[0] == 8);
    const uint32_t set[4] = {2, 3, 4, 5};
    result_line("uDbg_SetUengPCs", w_SetUengPCs(1, set));
    CHECKED("uDbg_GetUengPCs after write", w_GetUengPCs(1, pcs), std::memcmp(pcs, set, sizeof set) == 0);
    // Cross-checks the other direction: the four counters were set to 2, 3, 4 and 5 together, so
    // context 0 alone must now report 2.
    CHECKED("uDbg_GetUThreadPC after write", w_GetUthreadPC(1, 0, &pc), pc == 2);
    result_line("uDbg_SetUthreadsPC", w_SetUthreadsPC(2, 1, saved_pc));
    result_line("uDbg_SetUengPCs", w_SetUengPCs(1, saved));
    resume_all();
    uengact("uDbg_SetUthreadsPC", w_SetUthreadsPC(2, 1, 3));
    // Differs from the saved counters in context 0 only, so if the refused call did take effect,
    // the comparison after the pause would show it.
    uint32_t changed[4] = {3, saved[1], saved[2], saved[3]};
    uengact("uDbg_SetUengPCs", w_SetUengPCs(1, changed));
    pause_all();
    // Refused while running: nothing changed.
    CHECKED("uDbg_GetUThreadPC", w_GetUthreadPC(1, 0, &pc), pc == saved[0]);
    CHECKED("uDbg_GetUengPCs", w_GetUengPCs(1, pcs), std::memcmp(pcs, saved, sizeof saved) == 0);
    return resume_all();
}

bool test_pause_resume_start()
{
    out("\nStart/Pause/Resume tests start...\n");
    // The whole test works on engine 1, written as mask 2. It goes through start, pause and
    // resume, asking after each whether the engine runs, and leaves it running.
    result_line("uDbg_StartUeng", w_StartUeng(2));
    out("\nChecking pause and activity status...\n");
    engine_should_run(1);
    result_line("uDbg_PauseUeng", w_PauseUeng(2, 1200));
    if (w_IsUengActive(2))
        fail("FAIL: Microengine 1 is running - should be stopped\n");
    else
        out("PASS: Microengine 1 is stopped\n");
    out("\nChecking resume and activity status...\n");
    result_line("uDbg_ResumeUeng", w_ResumeUeng(2));
    engine_should_run(1);
    int32_t active = w_GetActiveUengs(2);
    // Only engine 1 was asked about, so a running engine gives exactly its mask, 2. An error code
    // fails the same comparison.
    if (active == 2) {
        out("PASS: uDbg_GetActiveUengs\n");
        return true;
    }
    fail("FAIL: uDbg_GetActiveUengs returned %d\n", active);
    return false;
}

bool test_status()
{
    out("\nGet uEngStatus tests start...\n");
    pause_all();
    for (uint32_t e = 0; e < 3; ++e) {
        // Zeroed first because the line below prints the fields before the result is looked at.
        udbg_ueng_status st{};
        int32_t r = RS_uDbg_GetUengStatus(g_h, e, &st);
        out("\nuDbg_GetUengStatus: UENG_%u state=0x%x, ctx=0x%x, enables=0x%x, breakId=0x%x, pc=0x%x\n", e,
            st.state, st.ctx, st.enables, st.breakId, st.pc);
        if (r == 0)
            out("PASS: RS_uDbg_GetUengStatus\n");
        else
            fail("FAIL: RS_uDbg_GetUengStatus\n");
    }
    return resume_all();
}

// Calls the library directly and not through the wrappers, so that 1000 rounds of read, write and
// read back do not print a header and values for each call. Progress appears every 100 rounds,
// from 0 to 900.
bool test_throughput()
{
    out("\nThroughput test started...\n");
    std::time_t start = std::time(nullptr);
    const int before = g_fail_count;
    const uint32_t value[2] = {0x00000A00, 0x00003000};
    for (int round = 0; round < 1000; ++round) {
        if (round % 100 == 0)
            out("Completed %d\n", round);
        uint32_t w[2] = {};
        int32_t r = RS_uDbg_ReadMem64(g_h, 0xB0000028, w, 1);
        if (r != 0)
            fail("FAIL: uDbg_readMem64 returned %d\n", r);
        r = RS_uDbg_WriteMem64(g_h, 0xB0000028, value, 1);
        if (r != 0)
            fail("FAIL: uDbg_WriteMem64 returned %d\n", r);
        r = RS_uDbg_ReadMem64(g_h, 0xB0000028, w, 1);
        if (r != 0)
            fail("FAIL: uDbg_readMem64 after write returned %d\n", r);
        else if (w[0] != value[0] || w[1] != value[1])
            fail("FAIL: uDbg_readMem64 after write mismatched\n");
    }
    if (g_fail_count != before)
        return false;
    // time counts whole seconds, so a quick run can report 0.
    out("Throughput test took %d seconds\n", static_cast<int>(std::time(nullptr) - start));
    return true;
}

// Ties a command-line key to a test. A new test needs an entry in cases, a line in
// print_test_list, and its key in the order string of run_tests if it should run without being
// named.
struct Case {
    char key;
    const char* name;
    bool (*run)();
};
const Case cases[] = {
    {'1', "Set_uWord", test_set_uword},
    {'2', "Set/Get NumuWord", test_num_uword},
    {'3', "Read/Write Mem32", test_mem32},
    {'4', "Read/Write Mem64", test_mem64},
    {'5', "Read/Write CSR", test_csr},
    {'6', "Read/Write GPR", test_gpr},
    {'7', "BreakPoints", test_breakpoints},
    {'8', "Read/Write SRAM", test_sram},
    {'9', "Read/Write SDRAM", test_sdram},
    {'a', "Set/Get PC", test_pc},
    {'b', "Pause/Resume/Start", test_pause_resume_start},
    {'c', "Get_uEngStatus", test_status},
};

const Case* find_case(char key)
{
    for (const Case& c : cases)
        if (c.key == key)
            return &c;
    return nullptr;
}

void run_case(const Case& c)
{
    const int before = g_fail_count;
    // The test must run before the count is compared, and && guarantees that order. If the count
    // was 3, a middle step fails and the last one passes, run returns true but the count is 4, so
    // the case is still reported as failed.
    bool ok = c.run() && g_fail_count == before;
    if (ok)
        out("\nSUCCESSSUCCESS: All %s tests passed\n", c.name);
    else
        out("\nFAILFAIL: One or more %s tests failed\n", c.name);
}

void run_tests(char key)
{
    // The throughput test has no entry in cases, so its key is handled before the lookup.
    if (key == 't') {
        const int before = g_fail_count;
        bool ok = test_throughput() && g_fail_count == before;
        out(ok ? "\nSUCCESSSUCCESS: Throughput test passed\n" : "\nFAILFAIL: Throughput test failed\n");
        return;
    }
    if (const Case* c = find_case(key))
        return run_case(*c);
    // Used when the key matches no case, as with the default '0'. Each key here must exist in
    // cases, because the result of find_case is dereferenced below without a check for null.
    const char* order = "345689ca712";
    out("\n=============================================\n");
    for (const char* k = order; *k; ++k) {
        run_case(*find_case(*k));
        // True while another key follows, so the divider is printed between cases and not after
        // the last.
        if (k[1])
            out("\n=============================================\n");
    }
}

// Returns 1 so that main can report bad arguments and exit in one statement; the help path writes
// to stdout instead and ignores the value.
int usage(const char* prog, FILE* to = stderr)
{
    std::fprintf(to, "usage: %s -v|-s|-e|-p target [testcase] [iterations]\n", prog);
    return 1;
}

void print_test_list()
{
    const char* lines[] = {
        " 1  Set/Get uWord Test",    " 2  Set/Get NumuWord Test",   " 3  Read/Write Mem32 Test",
        " 4  Read/Write Mem64 Test", " 5  Read/Write CSR Test",     " 6  Read/Write GPR Test",
        " 7  BreakPoint Test",       " 8  Read/Write SRAM Test",    " 9  Read/Write SDRAM Test",
        " a  Set/Get PC Test",       " b  Pause/Resume/Start Test", " c  Get uEngStatus Test",
        " t  Throughput Test",       " else perform all tests"};
    for (const char* l : lines)
        std::printf("%s\n", l);
}

// Reads a repeat count and falls back to 1 when the argument is missing, does not start with a
// number or lies outside 1 to 32000. So "0" and "40000" both give 1, while "12x" gives 12 because
// trailing text is ignored.
int count_arg(int argc, char** argv, int i)
{
    if (i >= argc)
        return 1;
    char* end = nullptr;
    long v = std::strtol(argv[i], &end, 10);
    return end != argv[i] && v >= 1 && v <= 32000 ? static_cast<int>(v) : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Help asked alone, or "--help" anywhere: the usage, the tests and the
    // manual's page. "-h" after a target lists the tests only.
    bool long_help = false;
    for (int i = 1; i < argc; ++i)
        long_help = long_help || std::strcmp(argv[i], "--help") == 0;
    if (long_help || (argc == 2 && platform::is_help_switch(argv[1]))) {
        usage(argv[0], stdout);
        std::printf("testcase:\n");
        print_test_list();
        platform::print_manual_pointer(stdout, "dbgtest");
        return 0;
    }
    if (argc < 3)
        return usage(argv[0]);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-h") == 0) {
            print_test_list();
            return 0;
        }
    using OpenFn = int32_t (*)(const char*, udbg_handle_t*);
    using CloseFn = int32_t (*)(udbg_handle_t);
    OpenFn open = nullptr;
    CloseFn close = nullptr;
    // Selects the open and close functions as a pair, so a connection is closed by the transport
    // that opened it. An unknown switch ends in usage before anything is opened.
    std::string kind = argv[1];
    if (kind == "-e")
        open = Open_EtherNet_Connection, close = Close_EtherNet_Connection;
    else if (kind == "-v")
        open = Open_Rtos_Connection, close = Close_Rtos_Connection;
    else if (kind == "-s")
        open = Open_Serial_Connection, close = Close_Serial_Connection;
    else if (kind == "-p")
        open = Open_PCI_Connection, close = Close_PCI_Connection;
    else
        return usage(argv[0]);
    // Keeps at most 99 characters of the target name; a shorter one is taken whole.
    const std::string target = std::string(argv[2]).substr(0, 99);
    // Only the first character counts, so "7x" runs case 7. A missing or empty argument becomes
    // '0', which matches no case and so selects the sequence in run_tests.
    const char key = argc > 3 && argv[3][0] ? argv[3][0] : '0';
    const int iterations = count_arg(argc, argv, 4);
    // iterations repeats the tests within one connection, while runs repeats everything from
    // opening to closing. With 3 and 2 the tests run six times over two connections.
    int runs = count_arg(argc, argv, 5);

    // A run that cannot connect, initialise or close fails the program.
    for (;;) {
        if (open(target.c_str(), &g_h) != 0) {
            out("Unable to open connection with target %s\n", target.c_str());
            std::fflush(stdout);
            return 2;
        }
        out("\nInitialize the remote debug library...\n");
        out("\nuDbg_InitLib\n");
        // Without an initialised library no test can run, so the connection is closed and the
        // program ends with 2. The setup failures further down are recorded and the run goes on.
        if (RS_uDbg_InitLib(g_h, nullptr) != 0) {
            fail("FAIL: uDbg_InitLib\n");
            close(g_h);
            std::fflush(stdout);
            return 2;
        }
        out("PASS: uDbg_InitLib\n");
        out("\nuDbg_GetSysMemSize\n");
        uint32_t s[5] = {};
        int32_t r = RS_uDbg_GetSysMemSize(g_h, &s[0], &s[1], &s[2], &s[3], &s[4]);
        if (r != 0)
            fail("FAIL: uDbg_GetSysMemSize returned %d\n", r);
        else
            out("PASS: uDbg_GetSysMemSize - %u %u %u %u %u\n", s[0], s[1], s[2], s[3], s[4]);
        // Order matters in this setup: the engines are paused and taken out of reset before the
        // image is loaded, and are reset and started only after it is in place. The tests count on
        // finding them running.
        pause_all();
        if (w_ClrResetUeng(all_engines) != 0)
            fail("FAIL: uDbg_ClrResetUeng\n");
        else
            out("PASS: uDbg_ClrResetUeng\n");
        out("\nuDbg_CNTL_InitUof\n");
        r = RS_CNTL_InitUof(g_h, dbgtest_image, dbgtest_image_size);
        if (r != 0)
            fail("FAIL: CNTL_InitUof returned %d\n", r);
        else
            out("PASS: CNTL_InitUof\n");
        out("\nuDbg_UpdateFreeUstore\n");
        r = RS_uDbg_UpdateFreeUstore(g_h, all_engines);
        if (r != 0)
            fail("FAIL: uDbg_UpdateFreeUstore returned %d\n", r);
        else
            out("PASS: uDbg_UpdateFreeUstore\n");
        result_line("uDbg_ResetUeng", w_ResetUeng(all_engines));
        r = w_StartUeng(all_engines);
        if (r != 0)
            fail("FAIL: Start all microengines returned %d\n", r);
        else
            out("PASS: Start all microengines\n");
        out("\nChecking activity status...\n");
        // Checks each engine on its own, so the log names the one that did not start; the bound of
        // 6 has to agree with all_engines.
        for (int k = 0; k < 6; ++k)
            engine_should_run(k);

        for (int i = 0; i < iterations; ++i)
            run_tests(key);

        pause_all();
        pause_all();
        // The library is shut down while the connection is still open, since the call goes through
        // the handle; close comes after it on both paths.
        if (RS_uDbg_DeleLib(g_h) != 0) {
            fail("FAIL: uDbg_DeleLib\n");
            close(g_h);
            std::fflush(stdout);
            return 2;
        }
        out("PASS: uDbg_DeleLib\n");
        close(g_h);
        g_h = nullptr;
        // g_failed covers all runs so far, so once a run has failed this message also appears
        // after later runs that had no failure.
        if (g_failed)
            out("\n@@@@@@@@@@@@@@@@@@@@@@@@\nOne or more tests failed\n@@@@@@@@@@@@@@@@@@@@@@@@\n\n");
        // Counts down after a finished run: with runs at 2 the first pass leaves 1 and repeats,
        // the second leaves 0 and ends the loop.
        if (--runs > 0) {
            out("Repeating everything - %d remaining...\n", runs);
            continue;
        }
        break;
    }
    if (!g_failed)
        out("\n!!!!!!!!!!!!!!!!\nAll tests passed\n!!!!!!!!!!!!!!!!\n");
    std::fflush(stdout);
    // The exit status is 0 when nothing failed and 2 after any recorded failure; 1 is kept for
    // wrong arguments.
    return g_failed ? 2 : 0;
}

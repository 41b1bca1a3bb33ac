// The remote simulator client's call-back service (program 1690) as the
// network can call it: the first byte says whether the call comes from the
// host of the connection's server (bit 7; loopback stands for it) and
// picks the procedure (the rest of it); the rest is the argument as it
// travels. Every call-back of the library is defined, each keeping what
// it was handed.
//
// A call from the server's host reaches the call-back of its procedure
// once, with what the argument says (a reference status's name cut to 64
// characters), and gets one reply; the server's end of the console gets
// none; a call from another host is refused and reaches no call-back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fake_client.h"
#include "fuzz/harness.h"
#include "fuzz/rpc_driver.h"
#include "fuzz/rpc_reply.h"
#include "remote/protocol/rs_sim.h"
#include "remote/simlink/callback_service.h"
#include "remote/simlink/simlink.h"

namespace {

std::vector<std::string> got;  // what the call-backs were handed

std::string text(const char* s)
{
    return s ? s : "(null)";
}

void on_prompt(const char* t)
{
    got.push_back("prompt " + text(t));
}
void on_output(const char* t)
{
    got.push_back("output " + text(t));
}
void on_chip(const char* t)
{
    got.push_back("chip " + text(t));
}
const char* on_input()
{
    return "typed";
}
void on_load(const char* chip, int engine, const char* file)
{
    got.push_back("load " + text(chip) + " " + std::to_string(engine) + " " + text(file));
}
void on_breakpoint(const char* chip, int engine, int address, int mask)
{
    got.push_back("breakpoint " + text(chip) + " " + std::to_string(engine) + " " + std::to_string(address) +
                  " " + std::to_string(mask));
}
void on_event(const char* chip, int engine, int address, int mask)
{
    got.push_back("event " + text(chip) + " " + std::to_string(engine) + " " + std::to_string(address) + " " +
                  std::to_string(mask));
}
void on_transition(int handle, uint32_t value)
{
    got.push_back("transition " + std::to_string(handle) + " " + std::to_string(value));
}
void on_cancel(int handle, uint32_t value)
{
    got.push_back("cancel " + std::to_string(handle) + " " + std::to_string(value));
}
void on_init()
{
    got.push_back("init");
}
void on_reset()
{
    got.push_back("reset");
}
void on_restore()
{
    got.push_back("restore");
}
void on_ref(const RS_REF_STATUS* r)
{
    if (std::strlen(r->name) > 64)
        fuzz::fail("a reference status's name of %zu characters", std::strlen(r->name));
    char b[512];
    std::snprintf(b, sizeof b, "ref %s %d %d %d %d %d %d %d %d %d %d %d %u %d %d %d %d %d %d", r->name,
                  r->unit, r->command, r->signal_kind, r->value0, r->value1, r->value2, r->engine, r->context,
                  r->length, r->last_address, r->flag, r->issue_cycle, r->event, r->history0, r->history1,
                  r->history2, r->history3, r->history4);
    got.push_back(b);
}
void on_halt(int v)
{
    got.push_back("halt " + std::to_string(v));
}
void on_domain(int v)
{
    got.push_back("domain " + std::to_string(v));
}

// What the call-back of the procedure must be handed for the argument;
// false when the argument does not decode.
template <class T>
bool decode(const uint8_t* data, size_t size, bool_t (*xdr)(XDR*, T*), T& value)
{
    // The generated decoders read words in place: the bytes go where words
    // may be read, as in the service's own buffer.
    std::vector<uint32_t> aligned((size + 3) / 4);
    if (size)
        std::memcpy(aligned.data(), data, size);
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(aligned.data()), u_int(size), XDR_DECODE);
    value = T{};
    const bool ok = xdr(&x, &value);
    xdr_destroy(&x);
    if (!ok) {
        // What the decoder made before it stopped.
        x.x_op = XDR_FREE;
        xdr(&x, &value);
    }
    return ok;
}
template <class T>
void release(bool_t (*xdr)(XDR*, T*), T& value)
{
    XDR x;
    x.x_op = XDR_FREE;
    xdr(&x, &value);
}

bool expected(uint32_t proc, const uint8_t* data, size_t size, std::vector<std::string>& out)
{
    switch (proc) {
    case RS_CK_SET_PROMPT:
    case RS_CK_OUTPUT_MESSAGE:
    case RS_CK_CREATE_CHIP: {
        rs_string s;
        if (!decode(data, size, xdr_rs_string, s))
            return false;
        const char* kind = proc == RS_CK_SET_PROMPT       ? "prompt "
                           : proc == RS_CK_OUTPUT_MESSAGE ? "output "
                                                          : "chip ";
        out.push_back(kind + std::string(s.text ? s.text : ""));
        release(xdr_rs_string, s);
        return true;
    }
    case RS_CK_LOAD_UCODE: {
        rs_load_ucode l;
        if (!decode(data, size, xdr_rs_load_ucode, l))
            return false;
        out.push_back("load " + std::string(l.chip ? l.chip : "") + " " + std::to_string(l.engine) + " " +
                      std::string(l.file ? l.file : ""));
        release(xdr_rs_load_ucode, l);
        return true;
    }
    case RS_CK_BREAKPOINT:
    case RS_CK_BREAKPOINT_EVENT: {
        rs_breakpoint b;
        if (!decode(data, size, xdr_rs_breakpoint, b))
            return false;
        out.push_back((proc == RS_CK_BREAKPOINT ? "breakpoint " : "event ") +
                      std::string(b.chip ? b.chip : "") + " " + std::to_string(b.engine) + " " +
                      std::to_string(b.address) + " " + std::to_string(b.mask_or_context));
        release(xdr_rs_breakpoint, b);
        return true;
    }
    case RS_CK_STATE_TRANSITION:
    case RS_CK_CANCEL_STATE_TRANSITION: {
        rs_state_transition t;
        if (!decode(data, size, xdr_rs_state_transition, t))
            return false;
        out.push_back((proc == RS_CK_STATE_TRANSITION ? "transition " : "cancel ") +
                      std::to_string(t.handle) + " " + std::to_string(t.user_value));
        return true;
    }
    case RS_CK_INIT_SIM: out.push_back("init"); return true;
    case RS_CK_SIM_RESET: out.push_back("reset"); return true;
    case RS_CK_RESTORE: out.push_back("restore"); return true;
    case RS_CK_REF_STATUS: {
        rs_ref_status r;
        if (!decode(data, size, xdr_rs_ref_status, r))
            return false;
        char b[512];
        std::snprintf(b, sizeof b, "ref %.64s %d %d %d %d %d %d %d %d %d %d %d %u %d %d %d %d %d %d",
                      r.name ? r.name : "", r.unit, r.command, r.signal_kind, r.value0, r.value1, r.value2,
                      r.engine, r.context, r.length, r.last_address, r.flag, r.issue_cycle, r.event,
                      r.history0, r.history1, r.history2, r.history3, r.history4);
        out.push_back(b);
        release(xdr_rs_ref_status, r);
        return true;
    }
    case RS_CK_AUTOMATIC_SIM_HALT: {
        int v = 0;
        if (!decode(data, size, xdr_int, v))
            return false;
        out.push_back("halt " + std::to_string(v));
        return true;
    }
    case RS_CK_DEFAULT_GO_CLOCK_DOMAIN: {
        rs_int_arg a;
        if (!decode(data, size, xdr_rs_int_arg, a))
            return false;
        out.push_back("domain " + std::to_string(a.value));
        return true;
    }
    default: return true;  // no argument, no call-back
    }
}

std::unique_ptr<fuzz::Rpc_driver> driver;
int loopback_peer = -1;

CLIENT* server_client(int fd)
{
    return fuzz::Fake_client::make(
        [](rpcproc_t, const std::vector<uint8_t>&, std::vector<uint8_t>& result) {
            result = {0, 0, 0, 1};  // every definition taken
            return RPC_SUCCESS;
        },
        fd);
}

// The connection, over a server on this host or on none the calls can
// come from, with every call-back defined.
void connect(bool server_here)
{
    simlink::open_connection_over(server_client(server_here ? loopback_peer : -1));
    bool ok = RS_DIRA_Define_Callback_Set_Prompt(on_prompt) == RS_OK &&
              RS_DIRA_Define_Callback_Output_Message(on_output) == RS_OK &&
              RS_DIRA_Define_Callback_Get_Console_Input(on_input) == RS_OK &&
              RS_DIRA_Define_Callback_Create_Chip(on_chip) == RS_OK &&
              RS_DIRA_Define_Callback_Load_Ucode(on_load) == RS_OK &&
              RS_DIRA_Define_Callback_Breakpoint(on_breakpoint) == RS_OK &&
              RS_DIRA_Define_Callback_Breakpoint_Event(on_event) == RS_OK &&
              RS_DIRA_Define_Callback_State_Transition(1, 0, on_transition, 0) == RS_OK &&
              RS_DIRA_Define_Cancel_Callback_State_Transition(1, on_cancel) == RS_OK &&
              RS_DIRA_Define_Callback_Init_Sim(on_init) == RS_OK &&
              RS_DIRA_Define_Callback_Sim_Reset(on_reset) == RS_OK &&
              RS_DIRA_Define_Callback_Restore(on_restore) == RS_OK &&
              RS_DIRA_Define_CallbackRef_Status(on_ref) == RS_OK &&
              RS_DIRA_Define_Automatic_Sim_Halt(on_halt) == RS_OK &&
              RS_DIRA_Define_Callback_Default_Go_Clock_Domain(on_domain) == RS_OK;
    if (!ok)
        fuzz::fail("a call-back was not defined");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("simlink_callbacks");
    // A client on loopback stands for one on this host; its other end is
    // kept, or the connection would go.
    loopback_peer = fuzz::loopback_pair().client;
    driver =
        std::make_unique<fuzz::Rpc_driver>(DIRA_CALLBK, DIRA_CALLBK_VERSION, simlink::callback_dispatcher());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static int here = -1;
    const bool server_here = data[0] & 0x80;
    if (here != int(server_here)) {
        connect(server_here);
        here = server_here;
    }
    const uint32_t proc = (data[0] & 0x7F) % 18;
    got.clear();
    const auto replies = driver->call(proc, data + 1, size - 1);
    std::vector<std::string> want;
    const bool decodes = expected(proc, data + 1, size - 1, want);
    if (!server_here) {
        if (!got.empty())
            fuzz::fail("a call from another host reached a call-back: %s", got[0].c_str());
        if (replies.size() != 1 || fuzz::decode_reply(replies[0]).stat != MSG_DENIED)
            fuzz::fail("a call from another host was not refused");
        return 0;
    }
    if (proc == RS_CK_EXIT) {
        if (!replies.empty())
            fuzz::fail("the end of the server's console got a reply");
        return 0;
    }
    if (replies.size() != 1)
        fuzz::fail("procedure %u got %zu replies", proc, replies.size());
    const bool known = proc <= RS_CK_DEFAULT_GO_CLOCK_DOMAIN;
    if (!known || !decodes || proc == 0 || proc == RS_CK_GET_CONSOLE_INPUT)
        want.clear();
    if (got != want)
        fuzz::fail("procedure %u handed its call-back \"%s\", not \"%s\"", proc,
                   got.empty() ? "" : got[0].c_str(), want.empty() ? "" : want[0].c_str());
    return 0;
}

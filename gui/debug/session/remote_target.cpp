/*
 * Carries the debugger's simulator interface over a client library whose calls report a status,
 * which Ok turns into true or false. Plain operations go straight through REMOTE_FORWARD. For
 * load-microcode, reference-status and state-transition call-backs, the Define method stores the
 * caller's function under adapt_mutex and then registers an adapter, which finds that function
 * again when the server calls. The stored functions belong to the file and not to an object, so
 * two interface objects would share one set.
 */
#include "gui/debug/session/dira_target.h"

#include "remote/simlink/simlink.h"

#include <cstring>
#include <map>
#include <mutex>

namespace {

// The client library's call-back types differ from the simulator's for
// three call-backs; these hold the simulator-side functions and adapt.
std::mutex adapt_mutex;
// Guarded by adapt_mutex, as ref_status_fn is. Null means that nobody listens, and the adapter
// then drops the call.
DIRA_CB_LOAD_UCODE load_ucode_fn = nullptr;
DIRA_CB_REF_STATUS ref_status_fn = nullptr;
// One entry per state handle. The two Define methods each fill their own fields, so they may come
// in either order. The user pointer comes with the ordinary call-back and is handed to the cancel
// call-back too.
struct Transition {
    DIRA_CB_STATE_TRANSITION callback = nullptr;
    DIRA_CB_STATE_TRANSITION cancel = nullptr;
    void* user = nullptr;
};
// Keyed by state handle and guarded by adapt_mutex. An entry appears with the first Define call
// for the handle and goes when the server reports the cancel.
std::map<int, Transition> transitions;

void OnRemoteLoadUcode(const char* chip, int engine, const char* file)
{
    DIRA_CB_LOAD_UCODE fn;
    {
        // The function is copied under the lock and called after it is released. A call-back that
        // defines another call-back would otherwise wait for a mutex its own thread holds.
        std::lock_guard<std::mutex> hold(adapt_mutex);
        fn = load_ucode_fn;
    }
    // The server names the file it loaded; none means the pages were freed.
    if (fn)
        fn(chip, engine, file && *file ? 1 : 0);
}

void OnRemoteRefStatus(const RS_REF_STATUS* r)
{
    DIRA_CB_REF_STATUS fn;
    {
        std::lock_guard<std::mutex> hold(adapt_mutex);
        fn = ref_status_fn;
    }
    if (!fn || !r)
        return;
    // Starts as zeros, so word 0, which no field fills, and any words past the last field reach
    // the listener as 0.
    uint32_t words[DIRA_REF_STATUS_WORDS] = {};
    // The order here is the layout the listener sees, shifted by one: unit becomes words[1],
    // issue_cycle words[12] and history4 words[18]. Moving a field changes what the listener
    // reads.
    const int32_t fields[] = {r->unit,         r->command,  r->signal_kind,
                              r->value0,       r->value1,   r->value2,
                              r->engine,       r->context,  r->length,
                              r->last_address, r->flag,     static_cast<int32_t>(r->issue_cycle),
                              r->event,        r->history0, r->history1,
                              r->history2,     r->history3, r->history4};
    // The second bound ends the copy early if DIRA_REF_STATUS_WORDS leaves no room for a further
    // field.
    for (size_t i = 0; i < sizeof fields / sizeof fields[0] && i + 1 < DIRA_REF_STATUS_WORDS; ++i)
        words[i + 1] = static_cast<uint32_t>(fields[i]);
    // One byte longer than the record's field and zeroed, so a name that fills the field with no
    // terminator still ends properly.
    char name[sizeof r->name + 1] = {};
    std::memcpy(name, r->name, sizeof r->name);
    fn(name, words);
}

// A state's call-back, or its cancel call-back (which also forgets it).
void CallTransition(int handle, bool cancel)
{
    Transition t;
    {
        std::lock_guard<std::mutex> hold(adapt_mutex);
        auto it = transitions.find(handle);
        if (it == transitions.end())
            return;
        // Copied before the erase, which ends the entry's life. The cancel call-back still gets
        // its user pointer this way, and runs with the lock released.
        t = it->second;
        if (cancel)
            transitions.erase(it);
    }
    DIRA_CB_STATE_TRANSITION fn = cancel ? t.cancel : t.callback;
    if (fn)
        fn(handle, t.user);
}

// The second argument is ignored. Define_Callback_State_Transition registers the handle there,
// since a user pointer need not fit in 32 bits; the pointer itself waits in the map.
void OnRemoteTransition(int handle, uint32_t)
{
    CallTransition(handle, false);
}
void OnRemoteCancel(int handle, uint32_t)
{
    CallTransition(handle, true);
}

bool Ok(int status)
{
    return status == RS_OK;
}

}  // namespace

// The operations the client library carries as they are: success is a
// status of 0.
#define REMOTE_FORWARD(result, name, params, args)                                                           \
    result CRemoteDiraInterface::name params                                                                 \
    {                                                                                                        \
        return Ok(RS_DIRA_##name args);                                                                      \
    }
// Where the result is int, the bool becomes 1 for success and 0 for failure. Callers compare with
// 1, and a negative answer can't come from these.
REMOTE_FORWARD(bool, initialize, (), ())
REMOTE_FORWARD(bool, delete_handle, (int h), (h))
REMOTE_FORWARD(int, get_state_value, (int h, uint32_t* w), (h, w))
REMOTE_FORWARD(int, get_array_state_value, (int h, int e, uint32_t* w), (h, e, w))
REMOTE_FORWARD(int, get_fifo_state_value, (int h, int e, uint32_t* w), (h, e, w))
REMOTE_FORWARD(bool, set_state_value, (int h, const uint32_t* w), (h, w))
REMOTE_FORWARD(bool, set_array_state_value, (int h, int e, const uint32_t* w), (h, e, w))
REMOTE_FORWARD(bool, set_fifo_state_value, (int h, int e, const uint32_t* w), (h, e, w))
REMOTE_FORWARD(bool, Define_Callback_Default_Go_Clock_Domain, (DIRA_CB_INT c), (c))
REMOTE_FORWARD(bool, Define_Callback_Create_Chip, (DIRA_CB_CHIP_NAME c), (c))
REMOTE_FORWARD(bool, Define_Callback_Init_Sim, (DIRA_CB_VOID c), (c))
REMOTE_FORWARD(bool, Define_Callback_Sim_Reset, (DIRA_CB_VOID c), (c))
REMOTE_FORWARD(bool, Define_Callback_Restore, (DIRA_CB_VOID c), (c))
REMOTE_FORWARD(bool, Define_Callback_Breakpoint, (DIRA_CB_BREAKPOINT c), (c))
REMOTE_FORWARD(bool, Define_Callback_Breakpoint_Event, (DIRA_CB_BREAKPOINT c), (c))
REMOTE_FORWARD(bool, Cancel_State_Transition_Callback, (int h), (h))
REMOTE_FORWARD(bool, Define_Callback_Output_Message, (DIRA_CB_TEXT c), (c))
REMOTE_FORWARD(bool, Define_Callback_Set_Prompt, (DIRA_CB_TEXT c), (c))
REMOTE_FORWARD(bool, gui_execute_command, (const char* l), (l))
REMOTE_FORWARD(bool, init_gui_console, (), ())
REMOTE_FORWARD(bool, Define_Automatic_Sim_Halt, (DIRA_CB_INT c), (c))
REMOTE_FORWARD(bool, stop_execution, (), ())
REMOTE_FORWARD(bool, stop_execution_at_clk, (int d), (d))
#undef REMOTE_FORWARD

bool CRemoteDiraInterface::get_fifo_fullness(int, int*, int*)
{
    return true;
}
bool CRemoteDiraInterface::decompose_ref_packet(const uint32_t*, uint32_t*, int)
{
    return true;
}
bool CRemoteDiraInterface::get_meta_tag(const uint32_t*, uint32_t*)
{
    return true;
}
bool CRemoteDiraInterface::get_cam_data(int, int, uint32_t*, int, int*)
{
    return true;
}
bool CRemoteDiraInterface::add_bus_client(const char*, const char*)
{
    return true;
}
bool CRemoteDiraInterface::register_console_function(const char*, DIRA_CONSOLE_FUNCTION, int, int)
{
    return true;
}

int CRemoteDiraInterface::find_wildcard_state_name(const char* p, char* b, int s)
{
    // Passed on without Ok, because the number has several meanings: CollectStatistics tells 1, -1
    // and other values apart.
    return RS_DIRA_find_wildcard_state_name(p, b, s);
}
int CRemoteDiraInterface::get_handle(const char* n, int e)
{
    return RS_DIRA_get_handle(n, e);
}
int CRemoteDiraInterface::get_fifo_handle(const char* n, int e)
{
    return RS_DIRA_get_fifo_handle(n, e);
}
bool CRemoteDiraInterface::get_state_info(int h, char* n, int s, int* w, int* a)
{
    // The client library writes up to 65 bytes of name.
    char name[80] = {};
    int width = 0, size = 0;
    // The name buffer is offered only when the caller wants a name. The outputs are written only
    // after success, so a failure leaves the caller's variables alone.
    if (!Ok(RS_DIRA_get_state_info(h, n ? name : nullptr, &width, &size)))
        return false;
    if (n && s > 0) {
        // strncpy adds no terminator when the name is too long, so the next line does. With s = 8,
        // "abcdefghij" arrives as "abcdefg".
        std::strncpy(n, name, static_cast<size_t>(s) - 1);
        n[s - 1] = '\0';
    }
    if (w)
        *w = width;
    if (a)
        *a = size;
    return true;
}
// Reads the states one after another, with two remote calls for each readable one, and returns how
// many were read. A failed state gives 0 in v and does not stop the rest.
int CRemoteDiraInterface::get_state_values(const int* h, int n, uint32_t* v, int* r)
{
    if (n < 0 || (n > 0 && (!h || !v)))
        return 0;
    int read = 0;
    for (int i = 0; i < n; ++i) {
        // The value comes whole: one word per started 32 bits of the width.
        int width = 0, result = 0;
        if (get_state_info(h[i], nullptr, 0, &width, nullptr) && width >= 0) {
            // A width of 33 gives (33 + 31) / 32 + 1 = 3 words. The spare word makes words_[0]
            // valid even for a width of 0.
            words_.assign(static_cast<size_t>(width + 31) / 32 + 1, 0u);
            result = get_state_value(h[i], words_.data());
        }
        // Only the first word is handed out. The result is tested first, so a failed read can't
        // pass on what words_ held for an earlier state.
        v[i] = result == 1 ? words_[0] : 0u;
        if (r)
            r[i] = result;
        read += result == 1;
    }
    return read;
}
int64_t CRemoteDiraInterface::clock_cycle(int d)
{
    return RS_DIRA_clock_cycle(d);
}
int64_t CRemoteDiraInterface::clock_cycle_with_remainder(int d, double* p)
{
    double percent = 0;
    const int cycle = RS_DIRA_clock_cycle_with_remainder(d, &percent);
    if (p)
        *p = percent;
    return cycle;
}
bool CRemoteDiraInterface::Define_Callback_Load_Ucode(DIRA_CB_LOAD_UCODE c)
{
    {
        // Stored before the adapter is registered, so a call that arrives at once already finds
        // its function.
        std::lock_guard<std::mutex> hold(adapt_mutex);
        load_ucode_fn = c;
    }
    return Ok(RS_DIRA_Define_Callback_Load_Ucode(c ? OnRemoteLoadUcode : nullptr));
}
bool CRemoteDiraInterface::Define_Callback_State_Transition(int h, int p, DIRA_CB_STATE_TRANSITION c, void* u)
{
    {
        std::lock_guard<std::mutex> hold(adapt_mutex);
        transitions[h].callback = c;
        transitions[h].user = u;
    }
    // The adapter is registered for each handle. The handle also goes as the 32-bit user word, and
    // the real user pointer stays on this side.
    return Ok(RS_DIRA_Define_Callback_State_Transition(h, p, OnRemoteTransition, static_cast<uint32_t>(h)));
}
bool CRemoteDiraInterface::Define_Cancel_Callback_State_Transition(int h, DIRA_CB_STATE_TRANSITION c)
{
    {
        std::lock_guard<std::mutex> hold(adapt_mutex);
        transitions[h].cancel = c;
    }
    return Ok(RS_DIRA_Define_Cancel_Callback_State_Transition(h, OnRemoteCancel));
}
bool CRemoteDiraInterface::get_stat_characteristic(int h, DIRA_STAT_CHARACTERISTIC* r)
{
    RS_STAT_CHARACTERISTIC c{};
    if (!r || !Ok(RS_DIRA_get_stat_characteristic(h, &c)))
        return false;
    r->min = c.min;
    r->max = c.max;
    r->samples = c.samples;
    r->total = c.total;
    r->first_bucket_value = c.first_bucket_value;
    r->last_bucket_value = c.last_bucket_value;
    r->bucket_width = c.bucket_width;
    r->bucket_count = c.bucket_count;
    r->has_bucket_names = c.has_bucket_names;
    // The sizes are those of the caller's record, so the library's title and units fields must be
    // at least as long.
    std::memcpy(r->title, c.title, sizeof r->title);
    std::memcpy(r->units, c.units, sizeof r->units);
    return true;
}
bool CRemoteDiraInterface::get_stat_bucket_data(int h, int b, int32_t* count, char* n, int s)
{
    // The client library writes up to 300 bytes of bucket name.
    char name[300] = {};
    int value = 0;
    if (!Ok(RS_DIRA_get_stat_bucket_data(h, b, &value, n ? name : nullptr)))
        return false;
    if (count)
        *count = value;
    if (n && s > 0) {
        std::strncpy(n, name, static_cast<size_t>(s) - 1);
        n[s - 1] = '\0';
    }
    return true;
}
bool CRemoteDiraInterface::Define_Callback_Ref_Status(DIRA_CB_REF_STATUS c)
{
    {
        std::lock_guard<std::mutex> hold(adapt_mutex);
        ref_status_fn = c;
    }
    return Ok(RS_DIRA_Define_CallbackRef_Status(c ? OnRemoteRefStatus : nullptr));
}

bool CRemoteDiraInterface::StartCallbackService(const char* (*input)())
{
    // The console input function is registered first, and the call-back server is created only if
    // that succeeded.
    return Ok(RS_DIRA_Define_Callback_Get_Console_Input(input)) && Ok(CreateDiraCallBackServer());
}

bool CRemoteDiraInterface::RunConsole()
{
    return Ok(RS_DIRA_start_console());
}

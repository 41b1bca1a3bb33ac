/*
 * Loads the simulator library into this process and passes the session's operations on to it.
 * initialize opens the library, has an Entries table bound by name and then starts the simulator;
 * api_ holds that table only while the library can be called. Operations go through the LOCAL_
 * macros, which answer with a failure value when api_ is null, so a call before initialize or
 * after ReleaseLibrary does not crash. The library handle can outlive the table: after a failed
 * start it stays open until ReleaseLibrary. The library folder is shared by the whole process and
 * read once in each initialize.
 */
#include "gui/debug/session/dira_target.h"

#include "gui/debug/session/session_strings.h"
#include "gui/shell/core/error.h"
#include "platform/paths.h"

#include <dlfcn.h>

#include <memory>
#include <mutex>

namespace {

// Guards library_folder, which belongs to no single target: one thread may set it while another
// reads it in initialize.
std::mutex folder_mutex;
std::string library_folder;  // empty: the program's folder

}  // namespace

// Every entry the session uses, bound by name. The foreign-model call entry
// is never called, but a library without it is an older simulator that
// cannot serve a session, so it is bound all the same.
struct CLocalDiraInterface::Entries {
    // decltype takes each pointer's type from the simulator's own declaration, so a changed
    // signature shows up when the forwarding call is compiled. It does not evaluate its operand,
    // so naming a function here does not make the program link against the library.
    decltype(&DIRA_find_wildcard_state_name) find_wildcard_state_name;
    decltype(&DIRA_get_handle) get_handle;
    decltype(&DIRA_get_fifo_handle) get_fifo_handle;
    decltype(&DIRA_delete_handle) delete_handle;
    decltype(&DIRA_get_state_info) get_state_info;
    decltype(&DIRA_get_state_value) get_state_value;
    decltype(&DIRA_get_state_values) get_state_values;
    decltype(&DIRA_get_array_state_value) get_array_state_value;
    decltype(&DIRA_get_fifo_state_value) get_fifo_state_value;
    decltype(&DIRA_set_state_value) set_state_value;
    decltype(&DIRA_set_array_state_value) set_array_state_value;
    decltype(&DIRA_set_fifo_state_value) set_fifo_state_value;
    decltype(&DIRA_get_fifo_fullness) get_fifo_fullness;
    decltype(&DIRA_decompose_ref_packet) decompose_ref_packet;
    decltype(&DIRA_get_meta_tag) get_meta_tag;
    decltype(&DIRA_get_cam_data) get_cam_data;
    decltype(&DIRA_clock_cycle) clock_cycle;
    decltype(&DIRA_clock_cycle_with_remainder) clock_cycle_with_remainder;
    decltype(&DIRA_Define_Callback_Default_Go_Clock_Domain) define_go_domain;
    decltype(&DIRA_Define_Callback_Create_Chip) define_create_chip;
    decltype(&DIRA_Define_Callback_Init_Sim) define_init_sim;
    decltype(&DIRA_Define_Callback_Sim_Reset) define_sim_reset;
    decltype(&DIRA_Define_Callback_Restore) define_restore;
    decltype(&DIRA_Define_Callback_Load_Ucode) define_load_ucode;
    decltype(&DIRA_Define_Callback_Breakpoint) define_breakpoint;
    decltype(&DIRA_Define_Callback_Breakpoint_Event) define_breakpoint_event;
    decltype(&DIRA_Define_Callback_State_Transition) define_transition;
    decltype(&DIRA_Define_Cancel_Callback_State_Transition) define_cancel;
    decltype(&DIRA_Cancel_State_Transition_Callback) cancel_transition;
    decltype(&DIRA_Define_Callback_Output_Message) define_output;
    decltype(&DIRA_Define_Callback_Set_Prompt) define_prompt;
    decltype(&DIRA_gui_execute_command) gui_execute_command;
    decltype(&DIRA_init_gui_console) init_gui_console;
    decltype(&DIRA_Define_Automatic_Sim_Halt) define_halt;
    decltype(&DIRA_Define_Callback_Foreign_Model_Calls) define_foreign_model_calls;
    decltype(&DIRA_Register_Foreign_Model) register_foreign_model;
    decltype(&DIRA_stop_execution) stop_execution;
    decltype(&DIRA_stop_execution_at_clk) stop_execution_at_clk;
    decltype(&DIRA_get_stat_characteristic) get_stat_characteristic;
    decltype(&DIRA_get_stat_bucket_data) get_stat_bucket_data;
    decltype(&DIRA_Define_Callback_Ref_Status) define_ref_status;
    decltype(&DIRA_add_bus_client) add_bus_client;
    decltype(&DIRA_register_console_function) register_console_function;
    decltype(&DIRA_initialize) initialize;

    // F is deduced from the field, so the cast gives the untyped address back its declared type.
    // Nothing compares that type with the name: a wrong but existing name binds without an error
    // and goes wrong only when the entry is called.
    template <class F>
    void Bind(void* library, F& entry, const char* name)
    {
        // Clears an error left by an earlier call, so that the text read after a failed lookup
        // belongs to this one.
        dlerror();
        entry = reinterpret_cast<F>(dlsym(library, name));
        // A null address counts as missing, and the throw ends the whole binding. The message
        // carries the loader's reason, or the bare entry name when the loader gives none.
        if (!entry) {
            const char* why = dlerror();
            throw CFatalError(std::string(session_text::kMissingEntry) + " : " + (why ? why : name));
        }
    }

    // Stops at the first missing entry, so the message names just that one even if more are
    // absent. A new entry needs a field above and a line here; a field without its line would stay
    // null in the finished table, and calling it would crash.
    void BindAll(void* l)
    {
        Bind(l, find_wildcard_state_name, "DIRA_find_wildcard_state_name");
        Bind(l, get_handle, "DIRA_get_handle");
        Bind(l, get_fifo_handle, "DIRA_get_fifo_handle");
        Bind(l, delete_handle, "DIRA_delete_handle");
        Bind(l, get_state_info, "DIRA_get_state_info");
        Bind(l, get_state_value, "DIRA_get_state_value");
        Bind(l, get_state_values, "DIRA_get_state_values");
        Bind(l, get_array_state_value, "DIRA_get_array_state_value");
        Bind(l, get_fifo_state_value, "DIRA_get_fifo_state_value");
        Bind(l, set_state_value, "DIRA_set_state_value");
        Bind(l, set_array_state_value, "DIRA_set_array_state_value");
        Bind(l, set_fifo_state_value, "DIRA_set_fifo_state_value");
        Bind(l, get_fifo_fullness, "DIRA_get_fifo_fullness");
        Bind(l, decompose_ref_packet, "DIRA_decompose_ref_packet");
        Bind(l, get_meta_tag, "DIRA_get_meta_tag");
        Bind(l, get_cam_data, "DIRA_get_cam_data");
        Bind(l, clock_cycle, "DIRA_clock_cycle");
        Bind(l, clock_cycle_with_remainder, "DIRA_clock_cycle_with_remainder");
        Bind(l, define_go_domain, "DIRA_Define_Callback_Default_Go_Clock_Domain");
        Bind(l, define_create_chip, "DIRA_Define_Callback_Create_Chip");
        Bind(l, define_init_sim, "DIRA_Define_Callback_Init_Sim");
        Bind(l, define_sim_reset, "DIRA_Define_Callback_Sim_Reset");
        Bind(l, define_restore, "DIRA_Define_Callback_Restore");
        Bind(l, define_load_ucode, "DIRA_Define_Callback_Load_Ucode");
        Bind(l, define_breakpoint, "DIRA_Define_Callback_Breakpoint");
        Bind(l, define_breakpoint_event, "DIRA_Define_Callback_Breakpoint_Event");
        Bind(l, define_transition, "DIRA_Define_Callback_State_Transition");
        Bind(l, define_cancel, "DIRA_Define_Cancel_Callback_State_Transition");
        Bind(l, cancel_transition, "DIRA_Cancel_State_Transition_Callback");
        Bind(l, define_output, "DIRA_Define_Callback_Output_Message");
        Bind(l, define_prompt, "DIRA_Define_Callback_Set_Prompt");
        Bind(l, gui_execute_command, "DIRA_gui_execute_command");
        Bind(l, init_gui_console, "DIRA_init_gui_console");
        Bind(l, define_halt, "DIRA_Define_Automatic_Sim_Halt");
        Bind(l, define_foreign_model_calls, "DIRA_Define_Callback_Foreign_Model_Calls");
        Bind(l, register_foreign_model, "DIRA_Register_Foreign_Model");
        Bind(l, stop_execution, "DIRA_stop_execution");
        Bind(l, stop_execution_at_clk, "DIRA_stop_execution_at_clk");
        Bind(l, get_stat_characteristic, "DIRA_get_stat_characteristic");
        Bind(l, get_stat_bucket_data, "DIRA_get_stat_bucket_data");
        Bind(l, define_ref_status, "DIRA_Define_Callback_Ref_Status");
        Bind(l, add_bus_client, "DIRA_add_bus_client");
        Bind(l, register_console_function, "DIRA_register_console_function");
        Bind(l, initialize, "DIRA_initialize");
    }
};

// Takes effect at the next initialize; a library already open is not touched. An empty folder
// brings back the program's own.
void CLocalDiraInterface::SetLibraryFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> hold(folder_mutex);
    library_folder = folder;
    // initialize joins folder and file name as they stand, so the slash is added here: "/opt/sim"
    // becomes "/opt/sim/", while "/opt/sim/" stays as it is. The empty test must come first,
    // because back() on an empty string is undefined.
    if (!library_folder.empty() && library_folder.back() != '/')
        library_folder += '/';
}

std::string CLocalDiraInterface::GetLibraryFolder()
{
    std::lock_guard<std::mutex> hold(folder_mutex);
    // The result is a copy made while the lock is still held, so a later SetLibraryFolder cannot
    // change it under the caller.
    return library_folder.empty() ? platform::program_dir() : library_folder;
}

// A close failure recorded here is lost with the object; an owner that wants to report it calls
// ReleaseLibrary and then TakeError first.
CLocalDiraInterface::~CLocalDiraInterface()
{
    ReleaseLibrary();
}

bool CLocalDiraInterface::initialize()
{
    try {
        const std::string path = GetLibraryFolder() + kLibraryName;
        // RTLD_NOW resolves the library's undefined functions at once, so an unusable library
        // fails here with a reason and not in the middle of a run. RTLD_LOCAL keeps its symbols
        // from serving libraries loaded later.
        library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library_) {
            const char* why = dlerror();
            throw CFatalError(std::string(session_text::kLoadLibrary) + " : " + (why ? why : path));
        }
        // The unique_ptr frees the table if BindAll throws, and api_ is set only afterwards, so no
        // operation ever sees a half-bound table.
        auto entries = std::make_unique<Entries>();
        entries->BindAll(library_);
        api_ = entries.release();
        if (api_->initialize() == 1)
            return true;
        // The simulator refused to start. Dropping the table makes later operations fail as they
        // do without a library, though IsLoaded stays true because the handle is still open.
        delete api_;
        api_ = nullptr;
        return false;
    } catch (const CFatalError& error) {
        // The library is freed once the session thread has ended.
        delete api_;
        api_ = nullptr;
        error_ = error.GetMessage();
        return false;
    }
}

// The swap leaves error_ empty, so a second call gives an empty string. error_ has no lock: do not
// call this while another thread is in initialize or ReleaseLibrary.
std::string CLocalDiraInterface::TakeError()
{
    std::string out;
    out.swap(error_);
    return out;
}

// The table goes first because its pointers lead into the library, whose code may be unmapped by
// dlclose. No other thread may be inside an operation here, as api_ is read without a lock. A
// second call finds both pointers null and does nothing.
void CLocalDiraInterface::ReleaseLibrary()
{
    delete api_;
    api_ = nullptr;
    if (library_ && dlclose(library_) != 0) {
        const char* why = dlerror();
        error_ = std::string(session_text::kFreeLibrary) + (why ? std::string(" : ") + why : "");
    }
    // Forgotten even when dlclose failed, so the close is not tried again.
    library_ = nullptr;
}

// Not part of CDiraInterface, so it is reached only through this class. It gives false until
// initialize has set the table.
bool CLocalDiraInterface::Register_Foreign_Model(const char* name, DIRA_FOREIGN_MODEL_FN initialize,
                                                 DIRA_FOREIGN_MODEL_FN pre_sim,
                                                 DIRA_FOREIGN_MODEL_FN post_sim, DIRA_FOREIGN_MODEL_FN exit,
                                                 DIRA_FOREIGN_MODEL_FN reset)
{
    return api_ && api_->register_foreign_model(name, initialize, pre_sim, post_sim, exit, reset) == 1;
}

// Without a loaded library every operation fails the way the simulator's
// own entries fail before it is initialised.
#define LOCAL_BOOL(call) return api_ && api_->call == 1
// The fallback stands in only for a missing table; otherwise the simulator's result passes
// unchanged, its failures included. Output parameters are not written in the fallback case, so
// callers must check the result first.
#define LOCAL_VALUE(call, none) return api_ ? api_->call : (none)

int CLocalDiraInterface::find_wildcard_state_name(const char* p, char* b, int s)
{
    return api_ && api_->find_wildcard_state_name(p, b, s) == 1 ? 1 : 0;
}
int CLocalDiraInterface::get_handle(const char* n, int e)
{
    // The macro puts its argument behind api_->, so this get_handle is the table's entry, not a
    // recursive call of this method.
    LOCAL_VALUE(get_handle(n, e), -1);
}
int CLocalDiraInterface::get_fifo_handle(const char* n, int e)
{
    LOCAL_VALUE(get_fifo_handle(n, e), -1);
}
bool CLocalDiraInterface::delete_handle(int h)
{
    // Only a result of exactly 1 becomes true; 0, -1 or 2 all give false.
    LOCAL_BOOL(delete_handle(h));
}
bool CLocalDiraInterface::get_state_info(int h, char* n, int s, int* w, int* a)
{
    LOCAL_BOOL(get_state_info(h, n, s, w, a));
}
int CLocalDiraInterface::get_state_value(int h, uint32_t* w)
{
    LOCAL_VALUE(get_state_value(h, w), 0);
}
int CLocalDiraInterface::get_state_values(const int* h, int n, uint32_t* v, int* r)
{
    LOCAL_VALUE(get_state_values(h, n, v, r), 0);
}
int CLocalDiraInterface::get_array_state_value(int h, int e, uint32_t* w)
{
    LOCAL_VALUE(get_array_state_value(h, e, w), 0);
}
int CLocalDiraInterface::get_fifo_state_value(int h, int e, uint32_t* w)
{
    LOCAL_VALUE(get_fifo_state_value(h, e, w), 0);
}
bool CLocalDiraInterface::set_state_value(int h, const uint32_t* w)
{
    LOCAL_BOOL(set_state_value(h, w));
}
bool CLocalDiraInterface::set_array_state_value(int h, int e, const uint32_t* w)
{
    LOCAL_BOOL(set_array_state_value(h, e, w));
}
bool CLocalDiraInterface::set_fifo_state_value(int h, int e, const uint32_t* w)
{
    LOCAL_BOOL(set_fifo_state_value(h, e, w));
}
bool CLocalDiraInterface::get_fifo_fullness(int h, int* u, int* c)
{
    LOCAL_BOOL(get_fifo_fullness(h, u, c));
}
bool CLocalDiraInterface::decompose_ref_packet(const uint32_t* p, uint32_t* r, int u)
{
    LOCAL_BOOL(decompose_ref_packet(p, r, u));
}
bool CLocalDiraInterface::get_meta_tag(const uint32_t* p, uint32_t* r)
{
    LOCAL_BOOL(get_meta_tag(p, r));
}
bool CLocalDiraInterface::get_cam_data(int h, int e, uint32_t* w, int c, int* width)
{
    LOCAL_BOOL(get_cam_data(h, e, w, c, width));
}
int64_t CLocalDiraInterface::clock_cycle(int d)
{
    // -1 and not 0, since 0 could be taken for a real cycle.
    LOCAL_VALUE(clock_cycle(d), -1);
}
int64_t CLocalDiraInterface::clock_cycle_with_remainder(int d, double* p)
{
    LOCAL_VALUE(clock_cycle_with_remainder(d, p), -1);
}
bool CLocalDiraInterface::Define_Callback_Default_Go_Clock_Domain(DIRA_CB_INT c)
{
    LOCAL_BOOL(define_go_domain(c));
}
bool CLocalDiraInterface::Define_Callback_Create_Chip(DIRA_CB_CHIP_NAME c)
{
    LOCAL_BOOL(define_create_chip(c));
}
bool CLocalDiraInterface::Define_Callback_Init_Sim(DIRA_CB_VOID c)
{
    LOCAL_BOOL(define_init_sim(c));
}
bool CLocalDiraInterface::Define_Callback_Sim_Reset(DIRA_CB_VOID c)
{
    LOCAL_BOOL(define_sim_reset(c));
}
bool CLocalDiraInterface::Define_Callback_Restore(DIRA_CB_VOID c)
{
    LOCAL_BOOL(define_restore(c));
}
bool CLocalDiraInterface::Define_Callback_Load_Ucode(DIRA_CB_LOAD_UCODE c)
{
    LOCAL_BOOL(define_load_ucode(c));
}
bool CLocalDiraInterface::Define_Callback_Breakpoint(DIRA_CB_BREAKPOINT c)
{
    LOCAL_BOOL(define_breakpoint(c));
}
bool CLocalDiraInterface::Define_Callback_Breakpoint_Event(DIRA_CB_BREAKPOINT c)
{
    // Takes the same call-back type as define_breakpoint, so the compiler would not notice the two
    // being exchanged.
    LOCAL_BOOL(define_breakpoint_event(c));
}
bool CLocalDiraInterface::Define_Callback_State_Transition(int h, int p, DIRA_CB_STATE_TRANSITION c, void* u)
{
    // The user pointer is handed on and not kept here, so the caller must keep its object alive
    // for as long as the call-back can come.
    LOCAL_BOOL(define_transition(h, p, c, u));
}
bool CLocalDiraInterface::Define_Cancel_Callback_State_Transition(int h, DIRA_CB_STATE_TRANSITION c)
{
    // define_cancel registers a call-back for the handle, while cancel_transition below takes the
    // handle alone.
    LOCAL_BOOL(define_cancel(h, c));
}
bool CLocalDiraInterface::Cancel_State_Transition_Callback(int h)
{
    LOCAL_BOOL(cancel_transition(h));
}
bool CLocalDiraInterface::Define_Callback_Output_Message(DIRA_CB_TEXT c)
{
    LOCAL_BOOL(define_output(c));
}
bool CLocalDiraInterface::Define_Callback_Set_Prompt(DIRA_CB_TEXT c)
{
    LOCAL_BOOL(define_prompt(c));
}
bool CLocalDiraInterface::gui_execute_command(const char* l)
{
    LOCAL_BOOL(gui_execute_command(l));
}
bool CLocalDiraInterface::init_gui_console()
{
    LOCAL_BOOL(init_gui_console());
}
bool CLocalDiraInterface::Define_Automatic_Sim_Halt(DIRA_CB_INT c)
{
    LOCAL_BOOL(define_halt(c));
}
bool CLocalDiraInterface::stop_execution()
{
    // No lock is taken, so a stop can enter the library while another thread is still inside
    // gui_execute_command.
    LOCAL_BOOL(stop_execution());
}
bool CLocalDiraInterface::stop_execution_at_clk(int d)
{
    LOCAL_BOOL(stop_execution_at_clk(d));
}
bool CLocalDiraInterface::get_stat_characteristic(int h, DIRA_STAT_CHARACTERISTIC* r)
{
    LOCAL_BOOL(get_stat_characteristic(h, r));
}
bool CLocalDiraInterface::get_stat_bucket_data(int h, int b, int32_t* c, char* n, int s)
{
    LOCAL_BOOL(get_stat_bucket_data(h, b, c, n, s));
}
bool CLocalDiraInterface::Define_Callback_Ref_Status(DIRA_CB_REF_STATUS c)
{
    LOCAL_BOOL(define_ref_status(c));
}
bool CLocalDiraInterface::add_bus_client(const char* b, const char* c)
{
    LOCAL_BOOL(add_bus_client(b, c));
}
bool CLocalDiraInterface::register_console_function(const char* n, DIRA_CONSOLE_FUNCTION f, int t, int i)
{
    // t is text_args and i is int_args; both are plain int, so exchanging them would still
    // compile.
    LOCAL_BOOL(register_console_function(n, f, t, i));
}

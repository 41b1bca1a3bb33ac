// Interface entries for the host callbacks, the state-transition
// callbacks, the foreign-model tables, the clock queries and the printer.
#include "kernel/dira/dira.h"
#include "kernel/dira/dira_handles.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"

namespace {

// Stores a host callback under the lock; 0 without a top object.
template <class Fn>
int define_callback(Fn Host_callbacks::*slot, Fn callback)
{
    // Declared before sched is used: the lock tests false when there is no top object, and the
    // return below then keeps the dereference from being reached.
    Dira_lock lock;
    if (!lock)
        return 0;
    // The template deduces Fn from both the field and the callback, so a callback of the wrong
    // type for its field does not compile. A null pointer is stored as given, which is why
    // Handle_table::free_entry tests handle_deleted before calling it.
    sched->callbacks.*slot = callback;
    return 1;
}

// Accepts the closed range CLK_CORE to CLK_PCI by number. A clock type added to the enumeration
// has to lie between these two, or the cycle queries will report it as unexpected.
bool known_domain(int domain)
{
    return domain >= CLK_CORE && domain <= CLK_PCI;
}

}  // namespace

extern "C" {

// ---- host callbacks ----------------------------------------------------------------

int DIRA_Define_Callback_Create_Chip(DIRA_CB_CHIP_NAME callback)
{
    return define_callback(&Host_callbacks::create_chip, callback);
}

int DIRA_Define_Callback_Init_Sim(DIRA_CB_VOID callback)
{
    return define_callback(&Host_callbacks::init_sim, callback);
}

int DIRA_Define_Automatic_Sim_Halt(DIRA_CB_INT callback)
{
    return define_callback(&Host_callbacks::automatic_sim_halt, callback);
}

int DIRA_Define_Callback_Sim_Reset(DIRA_CB_VOID callback)
{
    return define_callback(&Host_callbacks::sim_reset, callback);
}

int DIRA_Define_Callback_Restore(DIRA_CB_VOID callback)
{
    return define_callback(&Host_callbacks::restore, callback);
}

int DIRA_Define_Callback_Load_Ucode(DIRA_CB_LOAD_UCODE callback)
{
    return define_callback(&Host_callbacks::load_ucode, callback);
}

int DIRA_Define_Callback_Breakpoint_Event(DIRA_CB_BREAKPOINT callback)
{
    return define_callback(&Host_callbacks::breakpoint_event, callback);
}

int DIRA_Define_Callback_Breakpoint(DIRA_CB_BREAKPOINT callback)
{
    return define_callback(&Host_callbacks::breakpoint, callback);
}

int DIRA_Define_Callback_Default_Go_Clock_Domain(DIRA_CB_INT callback)
{
    return define_callback(&Host_callbacks::default_go_clock_domain, callback);
}

int DIRA_Define_Callback_Ref_Status(DIRA_CB_REF_STATUS callback)
{
    return define_callback(&Host_callbacks::ref_status, callback);
}

int DIRA_Define_Callback_Output_Message(DIRA_CB_TEXT callback)
{
    return define_callback(&Host_callbacks::output_message, callback);
}

int DIRA_Define_Callback_Set_Prompt(DIRA_CB_TEXT callback)
{
    return define_callback(&Host_callbacks::set_prompt, callback);
}

int DIRA_Define_Callback_Get_Console_Input(DIRA_CB_CONSOLE_INPUT callback)
{
    return define_callback(&Host_callbacks::get_console_input, callback);
}

// Handle_table::free_entry makes this call with the handle number once the entry is gone, so the
// host may drop its own record but can no longer query the handle.
int DIRA_Define_Callback_Handle_Deleted(DIRA_CB_INT callback)
{
    return define_callback(&Host_callbacks::handle_deleted, callback);
}

// ---- state-transition callbacks -------------------------------------------------------

int DIRA_Define_Cancel_Callback_State_Transition(DIRA_HANDLE handle, DIRA_CB_STATE_TRANSITION cancel)
{
    // Has to be called before DIRA_Define_Callback_State_Transition for the same handle, since
    // define_transition refuses an entry without a cancel function.
    Dira_lock lock;
    return lock ? dira_handles()->define_cancel(handle, cancel) : 0;
}

int DIRA_Define_Callback_State_Transition(DIRA_HANDLE handle, int priority, DIRA_CB_STATE_TRANSITION callback,
                                          void* user_data)
{
    Dira_lock lock;
    // The table is fetched only while the lock is held, and the conditional keeps the null table
    // of a missing top object from being dereferenced. A missing top object and a refused
    // registration both give 0.
    return lock ? dira_handles()->define_transition(handle, priority, callback, user_data) : 0;
}

// Three results reach the host: 1 when a callback was cancelled, -1 when the handle had none, and
// 0 for a bad handle or no top object.
int DIRA_Cancel_State_Transition_Callback(DIRA_HANDLE handle)
{
    Dira_lock lock;
    return lock ? dira_handles()->cancel_transition(handle) : 0;
}

// ---- foreign models ---------------------------------------------------------------------

int DIRA_Register_Foreign_Model(const char* name, DIRA_FOREIGN_MODEL_FN initialize,
                                DIRA_FOREIGN_MODEL_FN pre_sim, DIRA_FOREIGN_MODEL_FN post_sim,
                                DIRA_FOREIGN_MODEL_FN exit, DIRA_FOREIGN_MODEL_FN reset)
{
    Dira_lock lock;
    // A model is accepted only with its five functions all present; a gap gives 0 without a
    // message. Only the name may be null.
    if (!lock || !initialize || !pre_sim || !post_sim || !exit || !reset)
        return 0;
    // The count is checked before the slot is taken, so it never passes MAX_FOREIGN_MODELS. A full
    // table returns 1, as a stored model does, and only the message tells the two apart.
    if (sched->foreign_model_count >= MAX_FOREIGN_MODELS) {
        sim_error("DIRA_Register_Foreign_Model(): A maximum of %d foreign models is allowed.",
                  MAX_FOREIGN_MODELS);
        return 1;
    }
    // The post-increment takes the next free slot and counts it in one step. The first model goes
    // to slot 0 and leaves the count at 1, and models stay in the order of registration.
    Foreign_model& m = sched->foreign_models[sched->foreign_model_count++];
    m.name = name ? name : "Unnamed";
    m.initialize = initialize;
    m.pre_sim = pre_sim;
    m.post_sim = post_sim;
    m.exit = exit;
    m.reset = reset;
    return 1;
}

int DIRA_Define_Callback_Foreign_Model_Calls(DIRA_FOREIGN_MODEL_FN initialize, DIRA_FOREIGN_MODEL_FN pre_sim,
                                             DIRA_FOREIGN_MODEL_FN post_sim, DIRA_FOREIGN_MODEL_FN exit,
                                             DIRA_FOREIGN_MODEL_FN reset)
{
    Dira_lock lock;
    if (!lock)
        return 0;
    // Works only as the first registration: the model becomes the unnamed entry 0, and any later
    // call finds a count above zero and gets the message and 0. The inner call takes the lock
    // again while this one holds it.
    if (sched->foreign_model_count == 0)
        return DIRA_Register_Foreign_Model(nullptr, initialize, pre_sim, post_sim, exit, reset);
    sim_error("DIRA_Define_Callback_Foreign_Model_Calls() is for backwards compatibility only. To "
              "register multiple foreign models, please use DIRA_Register_Foreign_Model()\n");
    return 0;
}

int DIRA_Define_Callback_External_Save_Restore(DIRA_CB_SAVE_RESTORE callback)
{
    Dira_lock lock;
    if (!lock)
        return 0;
    // Same scheme as the foreign-model table: the limit is tested first, a full table gives the
    // message and 1, and callbacks keep the order in which they were defined.
    if (sched->external_save_restore_count >= MAX_EXTERNAL_SAVE_RESTORE) {
        sim_error("DIRA_Define_Callback_External_Save_Restore(): A maximum of %d callbacks is "
                  "allowed.",
                  MAX_EXTERNAL_SAVE_RESTORE);
        return 1;
    }
    sched->external_save_restore[sched->external_save_restore_count++] = callback;
    return 1;
}

// ---- clocks --------------------------------------------------------------------------------

int64_t DIRA_clock_cycle(int domain)
{
    Dira_lock lock;
    if (!lock)
        return -1;
    // The domain is checked here because the schedule is asked by bare number. -1 marks failure,
    // as 0 can be a real cycle count.
    if (!known_domain(domain)) {
        sim_error("Unexpected clock type encountered in DIRA_clock_cycle.\n");
        return -1;
    }
    return static_cast<int64_t>(sched->clock_cycle(domain));
}

int64_t DIRA_clock_cycle_with_remainder(int domain, double* percent)
{
    Dira_lock lock;
    // A null percent gives -1 without a message. On both failure paths percent is left unwritten,
    // so the caller must look at the result before using it.
    if (!lock || !percent)
        return -1;
    if (!known_domain(domain)) {
        sim_error("Unexpected clock type encountered in DIRA_clock_cycle.\n");
        return -1;
    }
    return sched->clock_cycle_with_remainder(domain, percent);
}

int DIRA_start_of_cycle(int domain)
{
    Dira_lock lock;
    if (!lock)
        return 0;
    // Folds the answer to exactly 1 or 0 for the C interface. 0 is also the result without a top
    // object, so it does not prove that a cycle is in progress.
    return sched->new_clock_cycle(domain) ? 1 : 0;
}

}  // extern "C"

// ---- the printer ------------------------------------------------------------------
// Each holds the top object's lock and returns 0 when no top object
// exists, else 1.

namespace {

template <class Print>
int print_locked(Print print)
{
    // The lock is a member of the top object, so the pointer has to be tested before the guard can
    // be built. The guard then covers the whole print and is released on return.
    if (!sched)
        return 0;
    platform::Lock_guard guard(sched->lock);
    print();
    return 1;
}

}  // namespace

extern "C" int DIRA_output_to_console(const char* text)
{
    return print_locked([text] { sim_print_strings(text); });
}

extern "C" int DIRA_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The argument list is captured by reference and read at most once, inside the lock. Without a
    // top object the lambda never runs, but va_end below is still reached, as every va_start
    // requires.
    const int done = print_locked([&] { sim_vprint(format, args); });
    va_end(args);
    return done;
}

extern "C" int DIRA_error_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int done = print_locked([&] { sim_verror(format, args); });
    va_end(args);
    return done;
}

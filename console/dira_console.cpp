// Interface entries that live on the console: the host's console, console
// variables and host functions callable from scripts.
//
// console.h declares the host-console entries with C++ linkage, so this
// file does not include the interface's C header; it defines the C names
// itself.
#include <cstdint>

#include "console/console.h"
#include "console/script/script_values.h"
#include "console/script/script_watch.h"
#include "kernel/dira/dira_services.h"
#include "kernel/names.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/state.h"

#define DIRA_EXPORT __attribute__((visibility("default")))

namespace {

// The interface lock for a scope, when a top object exists.
struct Locked {
    Schedule* s = sched;
    Locked()
    {
        if (s)
            s->lock.lock();
    }
    ~Locked()
    {
        if (s)
            s->lock.unlock();
    }
};

}  // namespace

extern "C" {

DIRA_EXPORT int DIRA_start_console(void)
{
    // No lock: other threads' calls interleave with the commands it runs.
    if (!sched)
        return 0;
    console_main(0, nullptr);
    if (dira_services.shutdown)
        dira_services.shutdown();
    return 1;
}

DIRA_EXPORT int DIRA_define_console_variable(const char* name)
{
    // Taken although the call is meant for the simulation thread: the name
    // registry is not thread-safe.
    Locked lock;
    if (!lock.s || !name)
        return 0;
    if (Name* n = find_name(name)) {
        auto* s = dynamic_cast<State*>(n);
        return s && s->type() == USER_DEFINED_VARIABLE ? -1 : 0;
    }
    return define_console_variable(name) ? 1 : 0;
}

DIRA_EXPORT int DIRA_register_console_function(const char* name, void (*function)(void), int text_args,
                                               int int_args)
{
    Locked lock;
    if (!lock.s)
        return 0;
    // Scripts call it with up to three texts and five ints.
    return define_imported_function(name, function, text_args, int_args);
}

}  // extern "C"

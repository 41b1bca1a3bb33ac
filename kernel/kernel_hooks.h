// What the kernel needs of the layers above it. The kernel never includes
// chip, console or variant headers: those libraries fill this table at
// start-up. Every entry may be null; the kernel then does without.
//
// The per-slot entries (run_watches, run_state_callbacks, write_traces) are
// tested once per time slot: their owners keep them null while there is
// nothing to do, so an idle run pays one pointer test for each.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

class Fbox;
class State;
struct Src_pos;

struct Kernel_hooks {
    // ---- chip models ----
    // The domain's work of a clock edge (core, fbus, pci), after the clock
    // event has set the cycle word and rescheduled itself.
    void (*domain_step[3])() = {nullptr, nullptr, nullptr};
    // The event loop's breakpoint check over every microengine; calls
    // Schedule::breakpoint_hit for the first one found.
    void (*check_breakpoints)(int key_on_p1) = nullptr;
    // When set, check_breakpoints is called only while this count of live
    // breakpoints is not 0 (the loop's idle slots then make no call).
    const int* breakpoint_count = nullptr;
    // The microengine status display (the fbox command without a tree).
    int (*show_status)() = nullptr;
    // Number of chips, and the chip list of print_configuration.
    int (*chip_count)() = nullptr;
    void (*print_chips_status)() = nullptr;
    // Microcode context before a microengine's first miscompare.
    void (*print_miscompare_context)(Fbox* fbox) = nullptr;
    // State::reset_all_state: pin checkers and meta tags (step 1), the
    // AMBA request queues (step 3).
    void (*reset_chip_checkers)() = nullptr;
    void (*clear_amba_queues)() = nullptr;
    // The param.* table: registration under a prefix, and its defaults.
    void (*register_sim_params)(const char* prefix) = nullptr;
    void (*set_sim_param_defaults)() = nullptr;
    // The PCI unit's message number (Schedule::reset sets it to 1).
    int32_t* pci_message_number = nullptr;

    // ---- console ----
    // Error contexts: the newest description ("console input" when none),
    // and entering and leaving one (the kernel's "simulation" contexts).
    const char* (*context_name)() = nullptr;
    void (*context_push)(const char* description) = nullptr;
    void (*context_pop)() = nullptr;
    // Watch statements of priority below 1000; sampling != 0 takes the
    // initial samples only. Null while no watch exists.
    int (*run_watches)(int sampling) = nullptr;
    // Deletes every global script variable (sim_reset).
    void (*delete_global_variables)() = nullptr;
    // Runs one console line (macro expansion and dispatch).
    int (*execute_line)(const char* line) = nullptr;
    // A console that is not the simulator's shows its text itself: every
    // printed text comes here with its output mask (the log files still
    // get theirs) instead of going to the standard output.
    void (*console_output)(int mask, const char* text, size_t length) = nullptr;
    // Such a console reports errors in its own form and neither counts
    // them nor stops anything; the report replaces the simulator's.
    int (*report_error)(const Src_pos* pos, const char* format, va_list args) = nullptr;
    // The console's Ctrl-C handler: installs (on) or removes it; 0 when the
    // system refused.
    int (*install_ctrl_c)(int on) = nullptr;

    // ---- kernel parts built on this core ----
    // State-transition callbacks: sampling != 0 fires them, 0 only samples.
    // Null while no callback is defined.
    int (*run_state_callbacks)(int fire) = nullptr;
    // Writes the changed signals of the open trace files. Null while none.
    void (*write_traces)() = nullptr;
    // A state is being deleted. Several layers must hear of it (the
    // interface's handles, the traces, the script layer's bindings): each
    // chains itself in through a State_deleted_link.
    void (*state_deleted)(State* s) = nullptr;

    // ---- simulator variants ----
    // Calls the registered foreign models for one hook (Foreign_call);
    // null in builds without foreign models (every call then succeeds).
    int (*foreign_model_call)(int which) = nullptr;
    int (*external_save_restore)(const char* file_name, int save) = nullptr;
};

enum Foreign_call : int {
    FM_INITIALIZE = 0,
    FM_PRE_SIM = 1,
    FM_POST_SIM = 2,
    FM_EXIT = 3,
    FM_RESET = 4,
};

extern Kernel_hooks kernel_hooks;

// One layer's place in the chain of deleted-state listeners: it stands in
// front of the hook it found and passes each state on to it first.
struct State_deleted_link {
    void (*previous)(State*) = nullptr;
    bool installed = false;
    int depth = 0;

    // Chained once; again only when the hooks were set back to what lay
    // below (a layer installed later chains to this one itself).
    void install(void (*self)(State*))
    {
        void (*current)(State*) = kernel_hooks.state_deleted;
        if (current == self)
            return;
        if (!installed || current == nullptr || current == previous)
            put_in_front(self);
    }
    // In front of whatever stands now.
    void put_in_front(void (*self)(State*))
    {
        if (kernel_hooks.state_deleted == self)
            return;
        previous = kernel_hooks.state_deleted;
        kernel_hooks.state_deleted = self;
        installed = true;
    }
    // Passes s on to what lay below; false on a chain that leads back
    // here, whose listener has already been told.
    bool pass_on(State* s)
    {
        if (depth > 0)
            return false;
        ++depth;
        if (previous)
            previous(s);
        --depth;
        return true;
    }
};

// The one top simulator object: simulated time and the three clock domains,
// the event list and its loop, every sim.* setting (each a named state),
// run control, the simulator's random generator, the prompt, the file
// search path, the interface lock, the host callbacks and the foreign-model
// tables.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/node_list.h"
#include "platform/sync.h"

class State;
class Handle_table;

// Clock domains, numbered as everywhere in the kit.
enum Clock_domain : int { CLK_CORE = 0, CLK_FBUS = 1, CLK_PCI = 2 };

// Halt codes (values of sim.halt).
enum Halt_code : uint32_t {
    HALT_NONE = 0,
    HALT_USER = 1,
    HALT_BREAKPOINT = 2,
    HALT_RUN_ERROR = 3,
    HALT_CMD_FILE_ERROR = 4,
    HALT_RUN_IN_CMD_FILE_ERROR = 5,
    HALT_FOREIGN_MODEL = 6,
    HALT_NOT_INITIALIZED = 7,
    HALT_PROGRAM_ERROR = 8,
    HALT_EXIT_ON_ERROR = 9,
    HALT_STOPPED = 10,
};

// Host callbacks; all run on the thread that runs the simulation.
using Cb_chip_name = void (*)(const char* chip);
using Cb_void = void (*)();
using Cb_int = void (*)(int value);
using Cb_text = void (*)(const char* text);
using Cb_load_ucode = void (*)(const char* chip, int fbox, int loaded);
using Cb_breakpoint = void (*)(const char* chip, int fbox, int uaddr, int ctx_or_mask);
using Cb_ref_status = void (*)(const char* chip_name, uint32_t* record);
using Cb_console_input = int (*)(char* buffer, int size);

struct Host_callbacks {
    Cb_chip_name create_chip = nullptr;
    Cb_void init_sim = nullptr;
    Cb_int automatic_sim_halt = nullptr;
    Cb_void sim_reset = nullptr;
    Cb_void restore = nullptr;
    Cb_load_ucode load_ucode = nullptr;
    Cb_breakpoint breakpoint_event = nullptr;
    Cb_breakpoint breakpoint = nullptr;
    Cb_int default_go_clock_domain = nullptr;
    Cb_ref_status ref_status = nullptr;
    Cb_text output_message = nullptr;
    Cb_text set_prompt = nullptr;
    Cb_console_input get_console_input = nullptr;
    Cb_int handle_deleted = nullptr;
};

using Foreign_model_fn = int (*)();
using External_save_restore_fn = int (*)(const char* file_name, int save);

struct Foreign_model {
    std::string name;
    Foreign_model_fn initialize = nullptr;
    Foreign_model_fn pre_sim = nullptr;
    Foreign_model_fn post_sim = nullptr;
    Foreign_model_fn exit = nullptr;
    Foreign_model_fn reset = nullptr;
};

constexpr int MAX_FOREIGN_MODELS = 10;
constexpr int MAX_EXTERNAL_SAVE_RESTORE = 10;

using Event_fn = int (*)();

class Schedule {
public:
    Schedule();
    ~Schedule();
    Schedule(const Schedule&) = delete;
    Schedule& operator=(const Schedule&) = delete;

    // ---- settings: each word is registered as the sim.* / pcit.* state of
    //      the same name ----
    uint32_t pcit_outstanding_master_ops = 0;
    uint32_t pcit_master_debug = 0;
    uint32_t pcit_slave_debug = 0;
    int32_t default_go_clk_domain = 0;
    int32_t stop_execution_clk_type = 0;
    int32_t post_sim_exec_order = 0;
    uint32_t pcit_dira_enable = 0;
    uint32_t bi_modal_sim = 0;
    uint32_t v_model_disable = 0;
    uint32_t v_model_present = 0;
    uint32_t core_present = 0;
    int32_t uc_ver_num = 0;
    uint32_t time_word = 0;  // sim.time: the low 32 bits of the time
    uint32_t core_clk_cycle = 0;
    uint32_t last_bpt_core_clk_cycle = 0;
    uint32_t fbus_clk_cycle = 0;
    uint32_t pci_clk_cycle = 0;
    uint32_t core_clk_period = 0;
    uint32_t fbus_clk_period = 0;
    uint32_t pci_clk_period = 0;
    uint32_t core_clk_freq = 0;
    uint32_t fbus_clk_freq = 0;
    uint32_t pci_clk_freq = 0;
    uint32_t clk_offset_fbus = 0;
    uint32_t clk_offset_pci = 0;
    uint32_t halt = 0;
    uint32_t silent = 0;
    uint32_t prune_prefix_comments = 0;
    uint32_t error_count = 0;
    uint32_t num_miscompares = 0;
    uint32_t goto_and_ubreak_key_on_p1 = 0;
    int32_t error_handle_mode = 0;
    uint32_t pcit_print_slave_rw = 0;
    uint32_t pcit_read_mismatch_as_warning = 0;

    // ---- time and clocks ----
    // Simulated time in 64 bits: the loop never wraps. sim.time shows its
    // low 32 bits; a value deposited there replaces the low 32 bits.
    uint64_t time() const { return (time_hi_ << 32) | time_word; }
    void set_time(uint64_t t)
    {
        time_hi_ = t >> 32;
        time_word = static_cast<uint32_t>(t);
    }
    uint32_t core_clk_offset = 0;  // not a setting; saved and restored
    uint32_t period(int domain) const;
    // The domain's period setting (null for an unknown domain).
    const uint32_t* period_word(int domain) const;
    uint32_t offset(int domain) const;
    uint32_t* cycle_word(int domain);
    // time / period of the domain (0 for period 0).
    uint64_t clock_cycle(int domain) const;
    // The same for the core clock, without the calls: the references' time
    // stamps take it several times a cycle.
    uint64_t core_clock_cycle() const { return core_clk_period ? time() / core_clk_period : 0; }
    // Cycle number and the percentage of the current cycle elapsed; -1 for
    // an unknown domain.
    int64_t clock_cycle_with_remainder(int domain, double* percent) const;
    // True when the current time starts a cycle of the domain.
    bool new_clock_cycle(int domain) const;
    // Core cycle for message headers: time / core period, 0 for period 0.
    uint32_t core_cycle_now() const;
    void set_default_clocks();

    // ---- run control ----
    bool model_initialized = false;
    std::atomic<bool> run_active{false};
    // Read by the interface's stop entries on other threads.
    std::atomic<int> command_depth{0};  // console commands being executed
    int command_file_depth = 0;         // command files being executed
    // The stop request (also the abort request of nested command files).
    std::atomic<int> stop_request{0};
    // Raised by 1 per Ctrl-C, by 2 by the interface's stop entries.
    std::atomic<int> stop_request_count{0};
    // Set by interface entries that other threads may call.
    std::atomic<bool> exit_request{false};
    std::atomic<bool> gui_mode{false};
    int signal_init_mode = 0;
    uint32_t shadow_compare_count = 0;
    uint32_t verilog_compare_count = 0;
    uint32_t amba_uword_count = 0;

    // ---- random generator (15-bit values, seedable) ----
    uint32_t rand_state = 0;
    int rand();
    void srand(uint32_t seed) { rand_state = seed; }
    int32_t random_range(int32_t a, int32_t b);
    uint32_t random_range_unsigned(uint32_t a, uint32_t b);

    // ---- events and the loop ----
    void add_event(uint32_t delay, Event_fn callback, int32_t priority = 0);
    // Schedules at an absolute time (restore rebuilds the list with it).
    void add_event_at(uint64_t t, Event_fn callback, int32_t priority, uint64_t scheduled_at);
    // mode 0 absolute stop time, 1 relative, 2 until stopped (stop_time 0).
    // Returns 0.
    int sim(int64_t stop_time, int mode);
    int go(int32_t count, int domain);
    int go_fbus(int32_t count);
    int go_pci(int32_t count);
    void post_sim();
    int get_event_num(Event_fn fn) const;
    Event_fn get_event_ptr(int num) const;
    // Drops every slot and event.
    void clear_events();
    bool events_pending() const { return slot_head_ != nullptr || clock_count_ != 0; }
    // Pending events in time order: (time, event number, priority,
    // scheduled-at); for save files and tests.
    struct Pending_event {
        uint64_t time;
        int event_num;
        int32_t priority;
        uint64_t scheduled_at;
    };
    std::vector<Pending_event> pending_events() const;
    // The breakpoint stop of the event loop: last core cycle check, halt
    // code 2, Breakpoint callback, message. Called by the chip's check.
    // Returns 1 when the run stops here.
    int breakpoint_hit(const char* chip_name, const char* chip_prefix, const char* fbox_name, int fbox_num,
                       int uaddr, const char* label, int ctx);

    // ---- halting ----
    // Sets the halt code and tells the host (Automatic_Sim_Halt).
    void set_halt(uint32_t code);

    void reset();

    // ---- console helpers ----
    const char* prompt_text();
    std::string prompt;
    Node_list<char> search_path;  // folder texts, owned (malloc'ed)
    void search_path_clear();
    void search_path_append(const char* folder);

    // ---- pin connections: (input, output) pairs, copied on fbus edges ----
    Node_list<State> pin_connections;
    Node_list<State> domain_lists[9];  // reserved per-domain lists
    // Copies each pair's output into its input (the fbus edge's first step).
    void copy_pin_connections();

    // ---- interface ----
    platform::Recursive_lock lock;
    Handle_table* handles = nullptr;  // the interface's handles, made with the object
    Host_callbacks callbacks;
    Foreign_model foreign_models[MAX_FOREIGN_MODELS];
    int foreign_model_count = 0;
    External_save_restore_fn external_save_restore[MAX_EXTERNAL_SAVE_RESTORE] = {};
    int external_save_restore_count = 0;

    int call_foreign_model_initialize();
    int call_foreign_model_pre_sim();
    int call_foreign_model_post_sim();
    int call_foreign_model_exit();
    int call_foreign_model_reset();
    int call_external_save_restore(const char* file_name, int save);

    bool ctrl_c_installed = false;

private:
    struct Sim_event {
        int32_t priority;
        Event_fn callback;
        uint64_t scheduled_at;
        Sim_event* next;
    };
    struct Time_slot {
        uint64_t time;
        Sim_event* events;
        Time_slot* next;
        Time_slot* prev;
    };

    // While only the three clock events are pending (one each, priority 0)
    // and no foreign model is called, the loop keeps them in clocks_ instead of
    // the slot list; clock_order_ points at them in the list's order (by time;
    // among equal times the latest scheduled first). Anything that touches the list puts them back
    // first (leave_clock_mode).
    struct Clock_event {
        uint64_t time;
        uint64_t scheduled_at;
        Event_fn callback;
        const uint32_t* period;
        uint32_t* cycle;
        void (**step)();  // the domain's work, read from Kernel_hooks at each edge
        int domain;
    };
    bool enter_clock_mode();
    void leave_clock_mode();
    // One slot of clock events at the earliest time; false when the run
    // stops before it (its time is past last, or a halt is set).
    bool run_clock_slot(uint64_t last);
    void run_slot_events(Time_slot* s);
    void unlink_slot(Time_slot* s);
    // After every slot: post-simulation hooks, traces, breakpoints, stop
    // requests, and now and then the lock handed to other threads.
    void after_slot(std::unique_lock<platform::Recursive_lock>& hold, uint32_t& slots_since_yield);
    // Whether after_slot has anything to run besides the yield count: one
    // combined test over the hooks, settings and requests it looks at.
    bool slot_probes_due() const;
    void run_slot_probes();

    void run_loop(int64_t stop_time, int mode, std::unique_lock<platform::Recursive_lock>& hold);
    void free_slot(Time_slot* s);
    void register_settings();
    int go_domain(int32_t count, int domain);

    uint64_t time_hi_ = 0;
    Time_slot* slot_head_ = nullptr;
    Time_slot* slot_tail_ = nullptr;
    Time_slot* cursor_ = nullptr;
    Time_slot* free_slots_ = nullptr;
    Sim_event* free_events_ = nullptr;
    Clock_event clocks_[3] = {};
    Clock_event* clock_order_[3] = {};
    int clock_count_ = 0;  // clock mode while not 0
    std::vector<std::unique_ptr<State>> settings_;
};

// The process-wide top object (null before start-up and after shut-down).
// Hidden: the steps read it without the indirection of an exported name.
extern Schedule* sched __attribute__((visibility("hidden")));

// The clock events: each sets its domain's cycle word, schedules itself one
// period later and then does the domain's work (Kernel_hooks).
int core_clk_event();
int fbus_clk_event();
int pci_clk_event();

// Prints the configuration header and the chip list.
void print_configuration();

// Installs (on != 0) or removes the console's Ctrl-C handler. Returns 1.
int set_ctrl_c_handler(int on);

// The simulation thread: a thread is inside the simulator while it
// executes a console command or a run (the callbacks and hooks run inside
// them). A wait that only the simulation can end must not start there.
class Sim_thread_scope {
public:
    Sim_thread_scope();
    ~Sim_thread_scope();
    Sim_thread_scope(const Sim_thread_scope&) = delete;
    Sim_thread_scope& operator=(const Sim_thread_scope&) = delete;
};
// A run of the simulation on this thread (Schedule::sim).
class Run_scope {
public:
    Run_scope();
    ~Run_scope();
    Run_scope(const Run_scope&) = delete;
    Run_scope& operator=(const Run_scope&) = delete;
};
// True while the calling thread is inside the simulator.
bool on_simulation_thread();
// True while the calling thread runs the simulation (inside a go): the
// hooks, watches and callbacks of a run, where no other run can start.
bool inside_simulation_run();

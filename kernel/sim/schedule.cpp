/*
 * Builds, resets and tears down the simulator's top object, and turns simulated time into clock
 * cycles, prompts and report stamps. The first Schedule constructed becomes sched and connects the
 * reporter, whose methods work on that same object, so a reported error can end as a halt code and
 * a stop request there. Time is one 64-bit count, and cycle numbers come from dividing it by a
 * domain's period. Chip lists, foreign models and the Ctrl-C handler are reached through
 * kernel_hooks, and each hook is tested for null before use.
 */
#include "kernel/sim/schedule.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kernel/dira/dira_handles.h"
#include "kernel/kernel_hooks.h"
#include "kernel/kutil.h"
#include "kernel/messages.h"
#include "kernel/report_host.h"
#include "kernel/state/state.h"

Schedule* sched = nullptr;

namespace {

// The top object as the reporter sees it.
class Schedule_report_host final : public Report_host {
public:
    void forward_output(const char* text) override
    {
        if (sched->callbacks.output_message)
            sched->callbacks.output_message(text);
    }
    uint64_t time() const override { return sched->time(); }
    uint64_t report_cycle() const override
    {
        const uint32_t p = sched->core_clk_period;
        return p ? sched->time() / p : 0;
    }
    int error_handle_mode() const override { return sched->error_handle_mode; }
    // Counts the error, then acts on the mode. Mode 1 halts only an active run and leaves the stop
    // request alone; mode 2 always requests a stop; mode 3 sets the exit halt code, except with a
    // GUI, where it acts as mode 2.
    void count_error(int mode) override
    {
        Schedule& s = *sched;
        const bool running = s.run_active.load(std::memory_order_relaxed);
        const bool in_file = s.command_file_depth > 0;
        ++s.error_count;
        switch (mode) {
        case 1:
            if (running)
                s.set_halt(HALT_RUN_ERROR);
            break;
        case 3:
            if (!s.gui_mode) {
                s.set_halt(HALT_EXIT_ON_ERROR);
                s.stop_request = 1;
                break;
            }
            [[fallthrough]];
        case 2:
            s.stop_request = 1;
            // The halt code records where the error struck: 5 for a run started from a command
            // file, 3 for a run alone, 4 for a command file alone. With neither active, only the
            // stop request is left behind.
            if (running)
                s.set_halt(in_file ? HALT_RUN_IN_CMD_FILE_ERROR : HALT_RUN_ERROR);
            else if (in_file)
                s.set_halt(HALT_CMD_FILE_ERROR);
            break;
        default:
            sim_print("***** PROGRAM ERROR *****:  Unexpected error handle mode: %d.\n", mode);
            s.set_halt(HALT_PROGRAM_ERROR);
            s.stop_request = 1;
            break;
        }
    }
    bool stop_requested() const override { return sched->stop_request != 0; }
    // Returns the count before this miscompare, so the first one after a reset gets 0.
    uint32_t count_miscompare() override { return sched->num_miscompares++; }
    bool pcit_debug() const override { return sched->pcit_master_debug || sched->pcit_slave_debug; }
    const Node_list<char>* search_path() const override { return &sched->search_path; }
};

// Its methods read sched without a null test, so report_host may point here only while sched is
// set. The constructor and destructor of Schedule set and clear the two together.
Schedule_report_host schedule_report_host;

bool ctrl_c_on = false;

// One step of the kit's 15-bit generator.
inline int next_rand(uint32_t& x)
{
    x = x * 214013u + 2531011u;
    return static_cast<int>((x >> 16) & 0x7FFF);
}

// Indexed by Clock_domain, so the order must match CLK_CORE, CLK_FBUS, CLK_PCI. The core domain
// appears in the prompt as fbox.
const char* const domain_names[3] = {"fbox", "fbus", "pci"};

}  // namespace

Schedule::Schedule()
{
    search_path_append(".");

    // The state starts as the first value of a generator seeded with the
    // time of day, as the kit's C runtime did.
    uint32_t seed = static_cast<uint32_t>(::time(nullptr)) & 0x7FFF;
    rand_state = static_cast<uint32_t>(next_rand(seed));

    // A Schedule built while another exists leaves sched and the reporter with the first one.
    if (!sched) {
        sched = this;
        report_host = &schedule_report_host;
    }
    handles = new Handle_table;
    register_settings();
    error_handle_mode = 2;
    // reset() does not touch these two words, so a user's choice survives a simulation reset.
    pcit_print_slave_rw = 0;
    pcit_read_mismatch_as_warning = 0;
    // Must come before reset(), which calls the hook that sets the parameters' default values.
    if (kernel_hooks.register_sim_params)
        kernel_hooks.register_sim_params("param.");
    reset();
}

Schedule::~Schedule()
{
    // First: the states deleted below must find no handle entries to cancel.
    delete handles;
    handles = nullptr;
    // Runs before the free lists are emptied, so nodes it puts back on them are deleted too.
    clear_events();
    while (free_slots_) {
        Time_slot* s = free_slots_;
        free_slots_ = s->next;
        delete s;
    }
    while (free_events_) {
        Sim_event* e = free_events_;
        free_events_ = e->next;
        delete e;
    }
    // The states hold addresses of words in this object, so they go while those words, and sched,
    // still exist.
    settings_.clear();
    search_path_clear();
    pin_connections.clear();
    // A Schedule that never became sched must not disconnect the one that did.
    if (sched == this) {
        sched = nullptr;
        report_host = nullptr;
    }
}

void Schedule::register_settings()
{
    struct Setting {
        const char* name;
        int width;
        void* word;
    };
    // Each row ties a state name to the address of a member, so the member itself is the storage
    // and code here reads settings as plain fields. A new setting needs both a member and a row.
    const Setting table[] = {
        {"sim.pcit_outstanding_master_ops", 32, &pcit_outstanding_master_ops},
        {"sim.pcit_master_debug", 32, &pcit_master_debug},
        {"sim.pcit_slave_debug", 32, &pcit_slave_debug},
        {"sim.default_go_clk_domain", 2, &default_go_clk_domain},
        {"sim.stop_execution_clk_type", 2, &stop_execution_clk_type},
        {"sim.post_sim_exec_order", 3, &post_sim_exec_order},
        {"sim.pcit_dira_enable", 1, &pcit_dira_enable},
        {"sim.bi_modal_sim", 1, &bi_modal_sim},
        {"sim.v_model_disable", 1, &v_model_disable},
        {"sim.v_model_present", 1, &v_model_present},
        {"sim.core_present", 1, &core_present},
        {"sim.uc_ver_num", 32, &uc_ver_num},
        {"sim.time", 32, &time_word},
        {"sim.core_clk_cycle", 32, &core_clk_cycle},
        {"sim.last_bpt_core_clk_cycle", 32, &last_bpt_core_clk_cycle},
        {"sim.fbus_clk_cycle", 32, &fbus_clk_cycle},
        {"sim.pci_clk_cycle", 32, &pci_clk_cycle},
        {"sim.core_clk_period", 32, &core_clk_period},
        {"sim.fbus_clk_period", 32, &fbus_clk_period},
        {"sim.pci_clk_period", 32, &pci_clk_period},
        {"sim.core_clk_freq", 32, &core_clk_freq},
        {"sim.fbus_clk_freq", 32, &fbus_clk_freq},
        {"sim.pci_clk_freq", 32, &pci_clk_freq},
        {"sim.clk_offset_fbus", 32, &clk_offset_fbus},
        {"sim.clk_offset_pci", 32, &clk_offset_pci},
        {"sim.halt", 1, &halt},
        {"sim.silent", 1, &silent},
        {"sim.prune_prefix_comments", 1, &prune_prefix_comments},
        {"sim.error_count", 32, &error_count},
        {"sim.num_miscompares", 32, &num_miscompares},
        {"sim.goto_and_ubreak_key_on_p1", 32, &goto_and_ubreak_key_on_p1},
        {"sim.error_handle_mode", 32, &error_handle_mode},
        {"pcit.print_slave_rw", 32, &pcit_print_slave_rw},
        {"pcit.read_mismatch_as_warning", 32, &pcit_read_mismatch_as_warning},
    };
    for (const Setting& s : table)
        settings_.emplace_back(new State(s.name, MODEL_ARTIFACT, s.width, s.word));
}

void Schedule::set_default_clocks()
{
    // With these periods and zero offsets, every second core edge is also an fbus and a pci edge:
    // core at 0, 6, 12, the others at 0, 12, 24. The cycle arithmetic reads only periods; changing
    // a frequency word does not change a period.
    core_clk_period = 6;
    fbus_clk_period = 12;
    pci_clk_period = 12;
    core_clk_freq = 166;
    fbus_clk_freq = 88;
    pci_clk_freq = 88;
    core_clk_offset = 0;
    clk_offset_fbus = 0;
    clk_offset_pci = 0;
}

void Schedule::reset()
{
    // Events carry absolute times, so those of the old run have to go before time returns to 0.
    // The random state, search path, host callbacks and stop request are not reset here.
    clear_events();
    set_time(0);
    // The cycle words follow the time back to its start: a save made now
    // records them, and a breakpoint at a cycle number the last run
    // stopped at must stop the next run there again.
    core_clk_cycle = fbus_clk_cycle = pci_clk_cycle = 0;
    last_bpt_core_clk_cycle = 0;
    run_active = false;
    set_default_clocks();
    pin_connections.clear();
    for (auto& l : domain_lists)
        l.clear();
    shadow_compare_count = 0;
    bi_modal_sim = 1;
    v_model_disable = 1;
    uc_ver_num = -1;
    halt = 0;
    error_count = 0;
    num_miscompares = 0;
    silent = 0;
    v_model_present = 0;
    core_present = 0;
    prune_prefix_comments = 0;
    error_handle_mode = 2;
    if (kernel_hooks.pci_message_number)
        *kernel_hooks.pci_message_number = 1;
    prompt.clear();
    if (kernel_hooks.set_sim_param_defaults)
        kernel_hooks.set_sim_param_defaults();
}

// ---- clocks ------------------------------------------------------------------

uint32_t Schedule::period(int domain) const
{
    switch (domain) {
    case CLK_CORE: return core_clk_period;
    case CLK_FBUS: return fbus_clk_period;
    case CLK_PCI: return pci_clk_period;
    // An unknown domain gets period 0, which clock_cycle() and new_clock_cycle() test before
    // dividing.
    default: return 0;
    }
}

const uint32_t* Schedule::period_word(int domain) const
{
    switch (domain) {
    case CLK_CORE: return &core_clk_period;
    case CLK_FBUS: return &fbus_clk_period;
    case CLK_PCI: return &pci_clk_period;
    default: return nullptr;
    }
}

uint32_t Schedule::offset(int domain) const
{
    switch (domain) {
    case CLK_CORE: return core_clk_offset;
    case CLK_FBUS: return clk_offset_fbus;
    case CLK_PCI: return clk_offset_pci;
    default: return 0;
    }
}

uint32_t* Schedule::cycle_word(int domain)
{
    switch (domain) {
    case CLK_CORE: return &core_clk_cycle;
    case CLK_FBUS: return &fbus_clk_cycle;
    case CLK_PCI: return &pci_clk_cycle;
    default: return nullptr;
    }
}

uint64_t Schedule::clock_cycle(int domain) const
{
    uint32_t p = period(domain);
    return p ? time() / p : 0;
}

int64_t Schedule::clock_cycle_with_remainder(int domain, double* percent) const
{
    // The percentage is left unwritten for an unknown domain, so callers must check for -1 or set
    // it beforehand.
    if (domain < CLK_CORE || domain > CLK_PCI)
        return -1;
    uint32_t p = period(domain);
    if (percent) {
        if (p == 0) {
            *percent = 0.0;
        } else {
            // Signed arithmetic lets the difference go below zero before it is wrapped into 0 to p
            // - 1. For time 20, period 12 and offset 9, 8 - 9 gives -1, which becomes 11, or about
            // 91.7 percent.
            int64_t r = (static_cast<int64_t>(time() % p) - static_cast<int64_t>(offset(domain) % p)) %
                        static_cast<int64_t>(p);
            if (r < 0)
                r += p;
            *percent = static_cast<double>(r) * 100.0 / static_cast<double>(p);
        }
    }
    return static_cast<int64_t>(clock_cycle(domain));
}

bool Schedule::new_clock_cycle(int domain) const
{
    if (domain < CLK_CORE || domain > CLK_PCI) {
        sim_error("Invalid clock type passed to Schedule::new_clock_cycle()\n");
        return false;
    }
    uint32_t p = period(domain);
    // With period 12 and offset 3 this holds at times 3, 15 and 27. The offset must be smaller
    // than the period, because the remainder never reaches the period.
    return p && time() % p == offset(domain);
}

uint32_t Schedule::core_cycle_now() const
{
    // Keeps the low 32 bits of the cycle number, so it wraps to 0 after cycle 4294967295.
    return static_cast<uint32_t>(clock_cycle(CLK_CORE));
}

// ---- random generator ---------------------------------------------------------------

int Schedule::rand()
{
    return next_rand(rand_state);
}

uint32_t Schedule::random_range_unsigned(uint32_t a, uint32_t b)
{
    uint32_t hi = a > b ? a : b;
    uint32_t lo = a > b ? b : a;
    uint32_t r = static_cast<uint32_t>(rand());
    uint32_t span = hi - lo + 1;  // 0 when the range covers every value
    // One draw has only 15 bits, enough for spans up to 32767. For wider ones three draws are
    // joined into 32 bits, 10 from the first and 11 from each of the others.
    if (span > 32767 || span == 0 || hi == 0) {
        r = (r & 0x3FF) | ((static_cast<uint32_t>(rand()) & 0x7FF) << 10) |
            ((static_cast<uint32_t>(rand()) & 0x7FF) << 21);
        // Both cases return the joined bits as they are. A span of 0 would divide by zero below,
        // and two zero bounds ask for a full 32-bit value, not for 0.
        if (hi == 0 || span == 0)
            return r;
    }
    // For the range 10 to 12 the span is 3, so a draw of 32767 leaves remainder 1 and gives 11.
    return lo + r % span;
}

int32_t Schedule::random_range(int32_t a, int32_t b)
{
    int32_t hi = a > b ? a : b;
    int32_t lo = a > b ? b : a;
    // Equal bounds return without a draw, so the generator does not advance. This also keeps the
    // pair 0, 0 from random_range_unsigned(), which would answer with any 32-bit value.
    if (hi == lo)
        return lo;
    if (lo < 0) {
        // Unsigned subtraction gives the right distance even where a signed one would overflow.
        // For -3 to 5 it is 8, and a draw from 0 to 8 is added to -3.
        uint32_t span = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo);
        return static_cast<int32_t>(static_cast<uint32_t>(lo) + random_range_unsigned(span, 0));
    }
    return static_cast<int32_t>(random_range_unsigned(static_cast<uint32_t>(hi), static_cast<uint32_t>(lo)));
}

// ---- halting -------------------------------------------------------------------------

void Schedule::set_halt(uint32_t code)
{
    // Stored before the callback runs, so the host already finds the new code in halt.
    halt = code;
    // The codes for no halt, user, breakpoint and foreign model are stored without this callback.
    switch (code) {
    case HALT_RUN_ERROR:
    case HALT_CMD_FILE_ERROR:
    case HALT_RUN_IN_CMD_FILE_ERROR:
    case HALT_NOT_INITIALIZED:
    case HALT_PROGRAM_ERROR:
    case HALT_EXIT_ON_ERROR:
    case HALT_STOPPED:
        if (callbacks.automatic_sim_halt)
            callbacks.automatic_sim_halt(static_cast<int>(code));
        break;
    default: break;
    }
}

// ---- console helpers -------------------------------------------------------------------

const char* Schedule::prompt_text()
{
    int d = default_go_clk_domain;
    // The setting is two bits wide and can hold 3, which names no domain; the prompt then shows
    // the core clock.
    if (d < CLK_CORE || d > CLK_PCI)
        d = CLK_CORE;
    double pct = 0;
    int64_t cycle = clock_cycle_with_remainder(d, &pct);
    // The digits after the point are whole percent, not a decimal fraction. At time 15 with core
    // period 6 and no offset the prompt is "fbox:2.50> "; at time 12 it is "fbox:2> ".
    unsigned whole = static_cast<unsigned>(pct);
    if (whole == 0)
        prompt = sim_format("%s:%" PRId64 "> ", domain_names[d], cycle);
    else
        prompt = sim_format("%s:%" PRId64 ".%u> ", domain_names[d], cycle, whole);
    // The text belongs to prompt, so the pointer is good only until the next call or a reset.
    return prompt.c_str();
}

void Schedule::search_path_clear()
{
    // Folders come from strdup(), hence free() and not delete. The "." entry added by the
    // constructor goes too.
    while (char* folder = search_path.pop_head())
        free(folder);
}

void Schedule::search_path_append(const char* folder)
{
    if (folder)
        search_path.push_back(strdup(folder));
}

// ---- foreign models --------------------------------------------------------------------

int Schedule::call_foreign_model_initialize()
{
    // Without the hook the result is 1; the wrappers below follow the same rule.
    return kernel_hooks.foreign_model_call ? kernel_hooks.foreign_model_call(FM_INITIALIZE) : 1;
}

int Schedule::call_foreign_model_pre_sim()
{
    return kernel_hooks.foreign_model_call ? kernel_hooks.foreign_model_call(FM_PRE_SIM) : 1;
}

int Schedule::call_foreign_model_post_sim()
{
    return kernel_hooks.foreign_model_call ? kernel_hooks.foreign_model_call(FM_POST_SIM) : 1;
}

int Schedule::call_foreign_model_exit()
{
    return kernel_hooks.foreign_model_call ? kernel_hooks.foreign_model_call(FM_EXIT) : 1;
}

int Schedule::call_foreign_model_reset()
{
    return kernel_hooks.foreign_model_call ? kernel_hooks.foreign_model_call(FM_RESET) : 1;
}

int Schedule::call_external_save_restore(const char* file_name, int save)
{
    return kernel_hooks.external_save_restore ? kernel_hooks.external_save_restore(file_name, save) : 1;
}

// ---- free functions ----------------------------------------------------------------------

void print_configuration()
{
    int n = kernel_hooks.chip_count ? kernel_hooks.chip_count() : 0;
    sim_print("\nCurrent Simulation Configuration:  %d TL-5400 chip%s\n", n, n == 1 ? "" : "s");
    if (kernel_hooks.print_chips_status)
        kernel_hooks.print_chips_status();
}

namespace {

// Counters rather than flags, because scopes can nest: when an inner one ends, the outer one still
// counts. Being thread-local, they stay 0 on a thread that opened no scope itself.
thread_local int simulation_depth = 0;
thread_local int run_depth = 0;

}  // namespace

Sim_thread_scope::Sim_thread_scope()
{
    ++simulation_depth;
}

Sim_thread_scope::~Sim_thread_scope()
{
    --simulation_depth;
}

bool on_simulation_thread()
{
    return simulation_depth > 0;
}

bool inside_simulation_run()
{
    return run_depth > 0;
}

Run_scope::Run_scope()
{
    // Does not raise simulation_depth; on_simulation_thread() depends on Sim_thread_scope alone.
    ++run_depth;
}

Run_scope::~Run_scope()
{
    --run_depth;
}

int set_ctrl_c_handler(int on)
{
    bool want = on != 0;
    if (want == ctrl_c_on)
        return 1;
    // A missing hook counts as a failure. ctrl_c_on then keeps its old value, so the next call
    // with the same wish tries again, although the return value is 1 either way.
    if (kernel_hooks.install_ctrl_c && kernel_hooks.install_ctrl_c(want ? 1 : 0)) {
        ctrl_c_on = want;
        if (sched)
            sched->ctrl_c_installed = want;
    } else {
        sim_error("Control-C Handler failed initialization.\n");
    }
    return 1;
}

void Schedule::copy_pin_connections()
{
    // Walks the list two nodes at a time, so entries must be added in pairs. A last node without a
    // partner is skipped.
    for (auto* n = pin_connections.head(); n && n->next; n = n->next->next)
        n->next->elem->assign(n->elem);
}

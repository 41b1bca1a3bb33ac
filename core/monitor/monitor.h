// The core monitor: a stand-alone, line-oriented front end of the core
// model. It loads a program image, resets and steps the core with
// breakpoints and a hang detector, dumps the core's storage, disassembles,
// and examines, deposits and traces core signals by name.
//
// There is one monitor per process, working on the core it is attached to.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/monitor/peripheral_fifos.h"
#include "platform/output_file.h"

struct Core_model;
struct Monitor_box_storage;

// The monitor's memory spans the first 64 MiB of the core's address
// space: room for the vectors, a program and its stack (the `i` command
// puts r13 at 0x00F00000).
constexpr uint32_t monitor_memory_size = 0x04000000;

// The memory that programs are loaded into and that the core's bus reads
// and writes: bytes, in pages made on first write; unwritten bytes read
// as 0. Addresses at and above its size read as 0 and take no writes (the
// bus does not answer there).
class Monitor_memory {
public:
    void store(uint32_t address, uint8_t byte);
    uint8_t load(uint32_t address) const;
    // Four bytes from address upward, the first the least significant.
    uint32_t load_word(uint32_t address) const;
    void clear() { pages_.clear(); }

private:
    static constexpr uint32_t page_bits = 16;
    std::unordered_map<uint32_t, std::unique_ptr<uint8_t[]>> pages_;
};

// The clock as the chip's clock generator makes it: the bus clock toggles
// once per core cycle; the core runs on its own clock (a whole period per
// core cycle) while its caches and the clock switch are enabled, and is
// back on the bus clock while it asks for it (its bus transfers) and in
// reset. A step is half a core cycle.
struct Monitor_clock {
    uint32_t rclk = 0, cclk = 0, buf_wait = 0;
    uint32_t cce = 0, rce = 0;  // core-clock and bus-clock enables
    uint32_t cset = 0, cclr = 0, rset = 0, rclr = 0, swt_en = 0;
    uint32_t last_rclk = 0, last_phi = 0;
};

// The bus slave in front of the memory: a beat's address is taken in a
// bus cycle's high phase and its data in the next, without wait states;
// a beat outside the memory is never answered, so that the run ends as
// hung.
struct Monitor_bus {
    bool pending = false;
    uint32_t address = 0, size = 0, write = 0;
};

constexpr int monitor_breakpoint_max = 30;
constexpr int monitor_address_trace_max = 29;
constexpr uint32_t monitor_free_entry = 0xFFFFFFFF;
constexpr int monitor_reset_steps = 848;
constexpr int monitor_hang_limit = 10000;

struct Monitor {
    Core_model* core = nullptr;
    // The memories' storage of the boxes that hold it, for the dumps; null
    // fields dump as empty.
    Monitor_box_storage* boxes = nullptr;
    // The half period at which the storage was last taken from the core.
    uint64_t boxes_filled_at = 0;
    Monitor_memory memory;
    Monitor_clock clock;
    Monitor_bus bus;
    Peripheral_fifos fifos;
    // Advances the core by one step (half a core clock period); the
    // stand-alone clock by default.
    void (*advance)(Monitor& m) = nullptr;
    // Half periods of the stand-alone clock since the start.
    uint64_t half_periods = 0;

    uint32_t load_address = 0;
    uint32_t breakpoints[monitor_breakpoint_max];
    int breakpoint_count = 0;
    uint32_t address_traces[monitor_address_trace_max];
    int address_trace_count = 0;
    volatile sig_atomic_t stop = 0;
    uint32_t hang_counter = 0;
    char help_topic[3] = {' ', ' ', 0};
    bool avs_mode = false;
    bool chango_option = false;
    uint32_t chango_stop_on_mismatch = 0;
    double fiq_percent = 0, irq_percent = 0, abort_percent = 0;
    bool statistics = false;
    uint32_t view_address = 0;
    int view_flag = 0;
    // The pin log: standard output, or a file written aside and put in
    // place when the log ends.
    FILE* tick_file = nullptr;
    platform::Output_file tick_output;
    bool tick_pins = false;
    // Outputs that could not be written whole: the monitor program's exit
    // status.
    int output_errors = 0;
    // The state-machine display's last selector, 0 for none.
    char state_machine_selector = 0;
    // Where the command loop and the questions of the commands read, and
    // where the dumps to the terminal write.
    FILE* input = stdin;
    FILE* output = stdout;

    Monitor();
    ~Monitor();
    // Ends the pin log: a file is put in place, or reported when it could
    // not be written.
    void close_tick_file();
};

// The process's monitor.
Monitor& monitor();
// Works on this core from now on, with fresh monitor state; the FIFOs are
// built over its signals.
void monitor_attach(Core_model* core);

// Entries. monitor_main returns the exit status of a batch run (0) or of
// an obsolete model selector (1), or -1 when the command loop is to go on.
// The interrupt handler it installs is restored when the loop or the run
// ends.
int monitor_main(int argc, char** argv);
void monitor_restore_interrupt();
int monitor_init_default();
void monitor_command_loop();
int monitor_execute(const char* line);

// Run loop and loader.
int monitor_step();
void monitor_run(long count, char letter);
void monitor_load_file(const char* path, char command, char mode);
void monitor_load_with_monitor(const char* path);
void monitor_print_versions();
void monitor_on_interrupt(int signal);
int monitor_delay(int n);
// The monitor state of a fresh start (breakpoints and address traces
// free, halt requests cleared, counts 0, settings off).
void monitor_reset_state();
// The reset sequence: pins, 848 steps, reset released.
void monitor_reset_core(bool interrupt_pins);

// Hooks with no effect of their own.
void monitor_platform_init();
void monitor_load_symbols(const char* path);
void monitor_show_mapping();
void monitor_view_memory(uint32_t address, int flag);
void monitor_view_entry(uint32_t address);
void chango_start();
void chango_command(char letter);
int host_quit();

// Commands and help.
void monitor_help();
void monitor_lowercase(char* word);
void call_dbx();

// The stand-alone clock: half a core cycle of the chip's clock rules
// (Monitor_clock), the core's boxes run as the chip's clock generator runs
// them, and the bus answered from the monitor's memory.
void monitor_standalone_advance(Monitor& m);

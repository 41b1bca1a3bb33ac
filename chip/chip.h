// The simulated chips: one process-wide list in creation order, and what
// the kernel's event loop, status prints and Ctrl-C handling need of them
// (installed into the kernel's hooks at start-up). Each unit of a chip
// lives in a folder of its own below chip/ and is written as
// chip/base/unit.h describes.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chip/amba/amba_xactor.h"
#include "chip/base/board.h"
#include "chip/base/core_bus_watch.h"
#include "chip/base/env_hooks.h"
#include "chip/chip_controls.h"
#include "chip/clock/clock_gen.h"
#include "chip/fbi/fbi.h"
#include "chip/fbox/fbox.h"
#include "chip/pci/pci_unit.h"
#include "chip/periph/trick_box.h"
#include "chip/pins/pin_check.h"
#include "chip/sdram/sdram_ctl.h"
#include "chip/sram/sram_ctl.h"
#include "core/core_model.h"
#include "kernel/state/bus.h"
#include "kernel/state/data.h"
#include "kernel/state/delay.h"
#include "kernel/state/memory.h"
#include "kernel/state/statistics.h"

struct Ast_node;

// The chip-level lines through which the units meet (one-cycle delay lines
// of the core clock, signals, the command bus and the slow-port data bus),
// in registration order.
struct Chip_lines {
    std::unique_ptr<Delay> sbus_pull_data;
    std::unique_ptr<Delay> sbus_pull_addr;
    std::unique_ptr<Delay> sbus_pull_id;
    std::unique_ptr<Delay> sbus_push_data;
    uint32_t sbus_push_data_copy = 0;
    std::unique_ptr<Delay> sbus_push_addr;
    std::unique_ptr<Delay> sbus_push_id;
    std::unique_ptr<Delay> sdram_pull_data;
    std::unique_ptr<Delay> fbi_sdram_pull_data;
    std::unique_ptr<Delay> sdram_pull_addr;
    std::unique_ptr<Delay> sdram_pull_id;
    std::unique_ptr<Delay> sdram_push_data;
    std::unique_ptr<Delay> sdram_push_addr;
    std::unique_ptr<Bus> flash_mac_data;
    std::unique_ptr<Bus_client> flash_mac_chip_client;
    std::unique_ptr<Delay> sdram_push_id;
    std::unique_ptr<Delay> atu_cbus_to_fbi;
    std::unique_ptr<Delay> atu_latch_sbus_pull_data;
    std::unique_ptr<Delay> atu_send_sbus_push_data;
    std::unique_ptr<Delay> atu_send_cbus_data;
    std::unique_ptr<Delay> atu_latch_sbus_push_data;
    uint32_t amba = 0;
    std::unique_ptr<Data> cmd_bus;
    // Moved on by every write of the command bus' words but those through
    // its state (which move the state write count): a unit at rest takes
    // the bus as it was while the count stands.
    uint64_t cmd_bus_writes = 1;
    uint32_t cmd_type = 0;
    State_mux sram, sdram, flash, mac;  // views of the chip's memories
    uint32_t PCI__IDSEL = 0;
    uint32_t PCI_CFN = 0;
    uint32_t RESET_OUT = 0;
    uint32_t fast_rx1 = 0, fast_rx2 = 0;
    uint32_t sop32_xmit = 0, eop32_xmit = 0;
    uint32_t gpio = 0;  // external GPIO pin inputs
    uint32_t cint_l = 0;
    uint32_t token_in = 0, token_out = 0;
    std::vector<std::unique_ptr<State>> states;
};

// The five bus statistics sampled every core cycle, and the thread start
// spacing that the microengines sample ("stat.").
struct Bandwidth_stats {
    std::unique_ptr<Statistic> cmd_bus_bandwidth;
    std::unique_ptr<Statistic> sbus_push_bandwidth;
    std::unique_ptr<Statistic> sbus_pull_bandwidth;
    std::unique_ptr<Statistic> sdram_push_data_bandwidth;
    std::unique_ptr<Statistic> sdram_pull_data_bandwidth;
    std::unique_ptr<Statistic> thread_start_spacing;
    // While every bus the five sample is quiet and the command bus holds
    // still, a cycle only counts in run_cycles (by the SRAM controller's
    // phase); the run is brought into the statistics before anything reads
    // them (their read hook) and before a cycle samples them again.
    bool run = false;
    uint32_t run_values[5] = {};  // command, SRAM push, SRAM pull, SDRAM push, SDRAM pull
    uint64_t run_wakes = 0;
    int32_t run_cycles[2] = {};
    uint32_t run_last_phase = 0;
};

// The ZE Rav of a chip that owns it ("/fbus=" naming itself) or the ready
// bus likewise: its buses and pin copies.
struct Chip_zerav {
    std::vector<std::unique_ptr<Bus>> buses;
    uint32_t fbe_cp = 0;
    std::unique_ptr<Data> fdat_cp;
    uint32_t eop_cp = 0, sop_cp = 0, rxfail_cp = 0, rdyctl_l_cp = 0;
    uint32_t rdybus_cp = 0, rdyctl_3_0_cp = 0, rdyctl_4_cp = 0;
    std::vector<std::unique_ptr<State>> states;
};

class Chip {
public:
    // Creates a chip and appends it to the list; an empty name makes the
    // unnamed default chip.
    explicit Chip(const char* name);
    ~Chip();
    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;

    const char* name() const { return name_.c_str(); }
    // The name and ".", empty for the unnamed default chip.
    const char* prefix() const { return prefix_.c_str(); }
    Chip* next() const { return next_; }

    // Prints the chip's status: memories, queue depths, the memory
    // controllers' configuration and the microstores.
    void print_status() const;

    // The chips' record of the save file (every chip in creation order).
    // 1 when written or read whole; 0 after a report. The file must come
    // from the same chip configuration: a count or name that differs is
    // refused.
    static int save_state(FILE* f);
    static int rest_state(FILE* f);

    // Prefixes of the chips whose ZE Rav (fbus) and ready bus this chip
    // uses ("/fbus=" and "/rdybus=" of the chip command); none until set.
    const std::optional<std::string>& fbus_prefix() const { return fbus_prefix_; }
    const std::optional<std::string>& rdybus_prefix() const { return rdybus_prefix_; }
    void set_partner_prefixes(std::optional<std::string> fbus, std::optional<std::string> rdybus)
    {
        fbus_prefix_ = std::move(fbus);
        rdybus_prefix_ = std::move(rdybus);
    }

    // The microengine named exactly name ("f0" .. "f5"); a warning and null
    // when there is none.
    Fbox* find_fbox(const char* name) const;

    // Registers every state of every unit of the chip. Returns 1.
    int init_model();
    // Resets the chip's units (after "init" and by the simulator's reset).
    void reset();
    // True once init_model has run.
    bool model_built() const { return model_built_; }

    // The reset input of microengine n (null before the model is built).
    Delay* fbox_reset_line(int n) { return fboxes[n].reset_input.get(); }

    // The engines' rest as one (before them: it outlives their unlinking).
    Fbox_rest_group fbox_rest;
    // ---- the chip's units (states point into them) ----
    Fbox fboxes[6];
    Sram_ctl sc;
    Sdram_ctl dc;
    Fbi_unit fbi;
    Core_bus_if p;
    Amba_xactor ax;
    Clock_gen k;
    Periph_unit z;
    Trick_box trick;
    Chip_controls art;
    Bandwidth_stats stat;
    Pci_unit pci;
    // The chip's own Corvex core.
    Core_model core;

    // Pin checkers.
    std::unique_ptr<Sdram_Timing> sdram_timing;
    std::unique_ptr<Sram_Timing> sram_timing;
    std::unique_ptr<Slowport_Timing> flash_timing;
    std::unique_ptr<Slowport_Timing> mac_timing;
    // The state write count and pin_setup_epoch when a set-up try last
    // found nothing to do.
    uint64_t pin_setup_writes = ~uint64_t{0};
    uint64_t pin_setup_seen = ~uint64_t{0};
    // The state write count when the cycle last looked at the settings of
    // its rarely run steps, and when it last found them all as after init
    // (no clock generator, trick box or PCI unit): while that count stands
    // the cycle runs without their tests. Only writes from outside the
    // models and the chip's reset move those settings.
    uint64_t cycle_plan_writes = ~uint64_t{0};
    uint64_t plain_cycle_writes = ~uint64_t{0};

    // Memories, each null until defined (mem_init; "init" adds the flash).
    std::unique_ptr<Memory> sram_mem;
    std::unique_ptr<Memory> sdram_mem;
    std::unique_ptr<Memory> flash_mem;
    std::unique_ptr<Memory> mac_mem;

    Chip_lines lines;

    // ZE Rav: ownership from the partner prefixes, the own buses when this
    // chip owns them, and the chip's clients.
    bool own_fbus = false;
    bool own_rdybus = false;
    Chip* fbus_owner = nullptr;
    Chip* rdybus_owner = nullptr;
    Chip_zerav zerav;
    std::unique_ptr<Bus_client> zerav_clients[ZC_COUNT];

    // Delay elements and buses created while the model was built, by clock
    // domain (core, fbus, pci).
    Delay_list delay_lists[3];
    // The reset level the microengines' reset lines carry by default.
    uint32_t fbox_reset_level = 0;
    // The core's bus words as the cycle found them before the memory
    // controllers' and the peripherals' first halves, counted as they move.
    Core_bus_watch core_bus_watch;
    // The reset wiring holds the SRAM, SDRAM and FBI reset lines at this
    // level through their kernel defaults.
    bool reset_lines_held = false;
    uint32_t reset_lines_level = 0;
    Bus* bus_lists[3] = {nullptr, nullptr, nullptr};

private:
    std::string name_;
    std::string prefix_;
    Chip* next_ = nullptr;
    std::optional<std::string> fbus_prefix_;
    std::optional<std::string> rdybus_prefix_;
    bool model_built_ = false;
};

// The chips in creation order (follow Chip::next). Read in every step of
// every domain: inline.
extern Chip* chip_list_head __attribute__((visibility("hidden")));
inline Chip* chip_list()
{
    return chip_list_head;
}
int chip_count();

// The chip whose name is the first dotted component of the name, else the
// unnamed default chip for names that start with a unit or memory name,
// else null.
Chip* find_chip(const char* name);

// The chip whose name is the first dotted component of name, else the first
// unnamed chip, else null.
Chip* find_chip_of_state(const char* name);

// 1 when the n-th dotted component of name (from 0) is exactly word.
int name_component_equals(const char* name, const char* word, int n);

// prefix followed by name. The text stays valid until the next call of the
// same function; the _alt form keeps a second one (a bus client and its
// bus).
const char* make_state_name(const char* prefix, const char* name);
const char* make_state_name_alt(const char* prefix, const char* name);

// The chip command: creates a chip before "init". Returns 1.
int chip_cmd(Ast_node* tree);

// The init command (chip_model.cpp).
int init_cmd(Ast_node* tree);
// The mem_init command: defines a chip's SRAM, SDRAM, flash or MAC memory.
int mem_init_cmd(Ast_node* tree);

// Installs the chip-side handlers into the console's command table.
void install_chip_commands();

// Prints every chip's status in order.
void print_chips_status();

// The fbox command: the status of every microengine and the simulation
// time. Called with no tree by the Ctrl-C handling. Returns 1.
int fbox_cmd(const Ast_node* tree);

// One pass of the event loop's user-breakpoint check over every microengine
// of every built chip, keyed on stage P1 when key_on_p1, else P3. Stops the
// run at the first breakpoint reached; returns 1 then.
int check_fbox_breakpoints(int key_on_p1);

// Fills the kernel's hooks with the chip models' entries. Start-up calls it
// before the top object is created.
void install_chip_hooks();
// The units' printers of their references, registered with refs/ (part of
// install_chip_hooks; a test that prints references without start-up calls
// it alone).
void install_ref_printers();

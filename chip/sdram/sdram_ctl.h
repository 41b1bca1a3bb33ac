// The SDRAM controller "dc" of a chip: it takes the microengines' SDRAM
// references off the command bus into its queues, arbitrates them, cuts
// them into bursts, runs two bank state machines that put RAS, CAS and
// precharge commands on the pins, and moves the data between the transfer
// registers or the FBI's FIFOs and the SDRAM data bus (merging partial
// writes, aligning T-FIFO reads, accumulating CRCs). The pins are checked
// and served by the chip's Sdram_Timing.
//
// Every value is a named state from the tables of sdram_states.h; the
// cycle code reads and writes the plain fields.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chip/base/board.h"
#include "chip/base/unit.h"
#include "chip/refs/ref_display.h"
#include "chip/sdram/bank_analysis.h"
#include "chip/sdram/sdram_states.h"
#include "kernel/sim/rest_image.h"
#include "kernel/sim/shortcuts.h"
#include "kernel/state/data.h"
#include "kernel/state/fifo.h"
#include "kernel/state/lw_array.h"
#include "kernel/state/state.h"
#include "kernel/state/statistics.h"

class Chip;
class Delay_list;
class Memory;
class State;
struct Core_signals;
struct Core_bus_watch;

// What the controller reads and drives of its neighbours that are not its
// own lines, bound once when the chip is built (once the chip's lines
// exist), grouped by the unit that drives each; in brackets when the
// controller reads it. The chip itself (Sdram_ctl::chip) only names the
// reference tags' owner and the device on the pins.
struct Sdram_wires {
    // Driven by the microengines' latches and the FBI's arbiter: the
    // command bus with its type word and the FBI's strobe for it [first
    // half, the inputs; the rest's look at them]. The count of the command
    // bus' writes, which every writer of its words moves on (see
    // Chip_lines), tells the rest that the bus stood still.
    const Data* cmd_bus = nullptr;
    const uint64_t* cmd_bus_writes = nullptr;
    const uint32_t* cmd_type = nullptr;
    const Delay* cmd_type_valid = nullptr;
    // Driven by the microengines: their pull data; by the FBI: its pull
    // data [the inputs, the data path].
    const Delay* sdram_pull_data = nullptr;
    const Delay* fbi_sdram_pull_data = nullptr;
    // Driven by the controller: the pull address and id, the push data,
    // address and id [when it pushes].
    Delay* sdram_pull_addr = nullptr;
    Delay* sdram_pull_id = nullptr;
    Delay* sdram_push_data = nullptr;
    Delay* sdram_push_addr = nullptr;
    Delay* sdram_push_id = nullptr;
    // Driven by the PCI unit: its request lines on the core's bus interface
    // [the PCI side, each cycle].
    const Delay* pci_cmd_addr = nullptr;
    const Delay* pci_rd_wr_l = nullptr;
    const Delay* pci_byte_mask = nullptr;
    const Delay* pci_pull_data = nullptr;
    const Delay* pci_req_ctx = nullptr;
    const Delay* pci_req = nullptr;
    // Driven by the core: its bus, with the chip's count of its changes
    // [the inputs, the AMBA side; the rest].
    const Core_signals* core_bus = nullptr;
    const Core_bus_watch* bus_watch = nullptr;
    // The chip's data bus between the core and its slaves and its drive
    // flag [the AMBA side].
    uint32_t* b_d = nullptr;
    uint32_t* b_d_drive = nullptr;
    // The chip's SDRAM memory, null until defined [the data path, the
    // queues], and the list the core clock's lines live on [the rest].
    const std::unique_ptr<Memory>* mem = nullptr;
    const Delay_list* core_lines = nullptr;
};

using Sdram_states = std::vector<std::unique_ptr<State>>;

#define SDRAM_WORD_FIELD(n, k, w) uint32_t n = 0;
#define SDRAM_DATA_FIELD(n, w) std::unique_ptr<Data> n;
#define SDRAM_ASB_FIELD(n, w) uint32_t n = 0;
#define SDRAM_ARRAY_FIELD(n, w, c)                                                                           \
    uint32_t n##_words[c] = {};                                                                              \
    std::unique_ptr<Lw_array> n;
#define SDRAM_FIFO_FIELD(n, w, c) std::unique_ptr<Fifo> n;
#define SDRAM_STAT_FIELD(n) std::unique_ptr<Statistic> n;
#define SDRAM_NONE(...)

// A burst on its way through the controller. Copying copies every field.
struct Sdram_burst_pkt {
    SDRAM_PKT_FIELDS(SDRAM_WORD_FIELD)

    // Registers the fields under "<prefix>.<field>".
    void register_states(Sdram_states& states, const std::string& prefix);
};

// A countdown timer of the SDRAM timing rules.
struct Sdram_timer {
    std::string name;
    uint32_t cnt = 0;

    // A positive count loads it; 0 ticks it (the new count, 0 stays 0); a
    // negative count is reported and changes nothing.
    int load(int count);
    // load(0) without the call: the timing rules tick every timer each
    // SDRAM cycle.
    void tick() { cnt -= cnt != 0; }
    // "Done": the command may issue in the cycle the count reaches 1.
    bool done() const { return cnt < 2; }
};

struct Sdram_pci_if {
    SDRAM_PCI_STATES(SDRAM_WORD_FIELD, SDRAM_FIFO_FIELD)
};
struct Sdram_csr {
    SDRAM_CSR_STATES(SDRAM_WORD_FIELD)
};
struct Sdram_asb_if {
    SDRAM_ASB_STATES(SDRAM_ASB_FIELD, SDRAM_ARRAY_FIELD, SDRAM_DATA_FIELD)
};
struct Sdram_arbiter {
    SDRAM_ARB_STATES(SDRAM_ASB_FIELD, SDRAM_DATA_FIELD)
};
struct Sdram_segmenter {
    SDRAM_SEG_STATES(SDRAM_WORD_FIELD)
    Sdram_burst_pkt pkt;
    // The lowest-bit positions of the three masks, cached per mask.
    uint32_t shift_cache_mask[3] = {0, 0, 0};
    int shift_cache[3] = {0, 0, 0};
};
// The bank machines' states.
enum Sdram_sm_state : uint32_t {
    SM_GET_ACCESS = 0,
    SM_INVALID_STATE = 1,
    SM_RAS = 2,
    SM_RAS_WAIT = 3,
    SM_CAS = 4,
    SM_CAS_WAIT = 5
};
struct Sdram_bank_sm {
    SDRAM_BANK_SM_STATES(SDRAM_WORD_FIELD)
    Sdram_burst_pkt pkt;
};
struct Sdram_crc {
    SDRAM_CRC_STATES(SDRAM_WORD_FIELD)
};
struct Sdram_art {
    SDRAM_ART_STATES(SDRAM_WORD_FIELD)
};
struct Sdram_stats {
    SDRAM_STATISTICS(SDRAM_STAT_FIELD)
};

#define SDRAM_UNIT_WORD(n, k, w) uint32_t n = 0;
#define SDRAM_UNIT_DATA(n, w) std::unique_ptr<Data> n;
#define SDRAM_UNIT_PKT(n) Sdram_burst_pkt n;
#define SDRAM_UNIT_TIMER(n) Sdram_timer n;
#define SDRAM_UNIT_LINE(n, w) Delay* n = nullptr;

struct Sdram_ctl {
    Chip* chip = nullptr;
    Sdram_wires wires;
    std::string name;    // chip prefix + "dc"
    std::string prefix;  // name + "."

    SDRAM_UNIT_STATES(SDRAM_UNIT_WORD, SDRAM_UNIT_DATA, SDRAM_UNIT_PKT, SDRAM_UNIT_TIMER, SDRAM_UNIT_LINE)

    // The reference queues, and the one the arbiter took from last.
    std::unique_ptr<Fifo> order_queue, priority_queue, odd_bank_queue, even_bank_queue, pci_reference;
    Fifo* current = nullptr;

    Sdram_asb_if amba;
    Sdram_pci_if pci;
    Sdram_arbiter arb;
    Sdram_csr csr;
    Sdram_segmenter seg;
    Sdram_bank_sm sm0, sm1;
    Sdram_crc tx_crc, rx_crc;
    Sdram_art art;
    Sdram_stats stat;
    Eval_mem eval_mem;

    // The one-cycle lines, owned here; their idle values are their kernel
    // defaults.
    std::vector<Idle_line> lines;
    Default_group idle_defaults;  // off while the controller is disabled
    // The queue sizes taken at registration.
    int queue_sizes[4] = {0, 0, 0, 0};  // even, odd, order, priority
    Sdram_timer* T_rp[4] = {};
    Sdram_timer* T_rcd[4] = {};
    Sdram_timer* T_rmin[4] = {};
    Sdram_timer* T_rmax[4] = {};
    Sdram_states states;

    // Idle skip bookkeeping; kept last, out of the compared record.
    struct Rest {
        static constexpr int PERIOD = 4;  // the idle machines take turns
        bool settled = false;
        bool skipping = false;  // this cycle is skipped
        int matched = 0;        // full cycles in a row that repeated
        uint32_t tick = 0;      // cycles counted, skipped or not
        // Quiet cycles imaged without settling; cycles to wait before the
        // next try, and the wait after the next failed one.
        static constexpr uint32_t FIRST_PAUSE = 16, LAST_PAUSE = 4096;
        static constexpr uint32_t LINES_RETRY = 64;
        uint32_t tries = 0, pause = 0, backoff = FIRST_PAUSE;
        uint64_t writes = 0;
        // Per phase (tick mod PERIOD): the record imaged after a full
        // cycle, the error count then, the inputs the cycle read.
        struct Inputs {
            uint32_t cmd_type = 0, cmd_type_valid = 0, reset = 0, pull = 0, fbi_pull = 0;
            uint32_t cmd_bus[4] = {};
            uint32_t stepping = 0;
            // The core's bus, which the ASB side latches every other cycle.
            uint32_t d_sel = 0, b_a = 0, b_write = 0, b_bs = 0, b_size = 0, b_d = 0;
            // The PCI unit's request lines, which its PCI side samples.
            uint32_t pci_req[6] = {};
            bool operator==(const Inputs&) const = default;
        } in[PERIOD];
        // Per phase: the bus watch's change count when the core's bus was
        // last found as in[phase] reads it (0: not since in[phase] was
        // taken).
        uint64_t bus_seen[PERIOD] = {};
        std::vector<uint32_t> image[PERIOD], scratch, was;
        bool have[PERIOD] = {};
        uint32_t errors[PERIOD] = {};
        // The packets whose addresses and burst counts go on counting, the
        // timers that count down, and the counting steps left before one
        // of them comes near a value that is looked at.
        std::vector<Sdram_burst_pkt*> counting;
        std::vector<Sdram_timer*> timers;
        std::vector<Sdram_burst_pkt*> counting_now;  // found by the last compare
        std::vector<Sdram_timer*> timers_now;
        uint32_t steps_left = 0;
        // The input lines other than the FBI's pull data, once seen quiet
        // at the values every phase read: while no line of the core list
        // wakes (its wake count), they are not read again.
        bool lines_stand = false;
        uint64_t line_wakes = 0;
        // After a look that found a line awake (another unit drives it
        // every cycle), the full looks to wait before the next: a line
        // falls quiet without a count to tell.
        uint32_t lines_retry = 0;
        // The short path of a skipped cycle: what only the controller's own
        // cycle, a deposit or a console command that wakes it can change
        // (its queues, its debug switch) is not looked at again, and the
        // lines are vouched for by their list's wake count alone.
        bool short_ok = false;
        // Settled: the words each phase writes, and whether it counts.
        // Words that code outside the controller reads every cycle are
        // written at once (writes_of); the others (lazy_writes_of), and the
        // counts, only when something reads the controller's states or the
        // rest ends: lazy_cycles skipped cycles and lazy_steps counting
        // steps wait to be applied.
        std::vector<Rest_write> writes_of[PERIOD];
        std::vector<Rest_write> lazy_writes_of[PERIOD];
        bool counts_in[PERIOD] = {};
        // The SDRAM pin checker lies outside the record, but a write of the
        // memory-control registers resets it (held in reset, the controller
        // writes them every cycle): the resets counted, the count at the
        // last full cycle, each phase's resets as imaged, and whether a
        // settled phase resets the checker, which its skipped cycle then
        // does too.
        uint32_t checker_resets = 0, checker_resets_seen = 0;
        uint32_t resets_in[PERIOD] = {};
        bool resets_checker[PERIOD] = {};
        uint32_t lazy_cycles = 0, lazy_steps = 0;
        int lazy_phase = 0;  // the phase of the last skipped cycle
        // The words read every cycle from outside: the pin checker's, the
        // chip driver's, and those bound by other units' input handles.
        std::vector<const uint32_t*> eager;
        State_hook hook;
        // The statistics of skipped cycles, counted per phase as runs: the
        // samples the phase's first skipped cycle took (the same in every
        // round), and the cycles since that took them again. Handed over
        // when anything reads a statistic, before the controller samples
        // in full again, and when it wakes.
        struct Stat_run {
            static constexpr int MAX = 12;
            Statistic* stat[MAX] = {};
            int32_t value[MAX] = {};
            int n = 0;
            bool known = false;    // taken in this settled stretch
            bool repeats = false;  // false: its sampling wrote the record
            int32_t cycles = 0;
        } runs[PERIOD];
        int last_run_phase = 0;
        bool runs_pending = false;
        uint64_t run_cycles = 0;  // cycles counted as runs, ever
        // The rest the chip's cycle does not call. What the short path
        // reads that others move is counted by those who move it: the
        // core's bus words by the chip's watch, the command bus by its
        // writers, the core list's lines by their list (a quiet line's
        // wakes and a resting line's). Once a round of short-path cycles in
        // a row found the sum of those counts (the key) the same, every
        // cycle that finds it and the state write count still the same
        // reads what the cycle a round before read; when, besides, the
        // round writes nothing that the chip's cycle does not write itself,
        // resets no checker and counts its statistics as runs, the chip
        // calls neither half: it counts the cycle in lazy_cycles, up to
        // uncalled_end (0: not armed), and the cycles' ticks, counts and
        // runs are taken up from uncalled_from when anything reads them.
        uint64_t arm_key = 0;
        int arm_run = 0;        // short-path cycles in a row with that key
        bool arm_never = true;  // this settled rest cannot go uncalled
        uint32_t uncalled_from = 0, uncalled_end = 0;
        bool odd_phase[PERIOD] = {};
        // Counts the stretches armed (never 0): the SDRAM pin checker holds
        // its pins for standing only within the stretch that saw them so.
        uint32_t stretch = 1;
    } rest;
};

// What the neighbours read of the controller without a line, by name: its
// model switch, its control register, its bus phase and its AMBA side's
// wait output on the core's bus.
inline const uint32_t* sdram_enable_word(const Sdram_ctl& u)
{
    return &u.art.enable;
}
inline const uint32_t* sdram_ctl_word(const Sdram_ctl& u)
{
    return &u.csr._R_sdram_ctl;
}
inline const uint32_t* sdram_odd_cycle_word(const Sdram_ctl& u)
{
    return &u.odd_cycle;
}
inline const uint32_t* sdram_bus_wait(const Sdram_ctl& u)
{
    return &u.amba.B_WAIT;
}

// The idle controller skips both halves of its cycle: once four cycles in
// a row repeat the four before (its bank machines take turns; the packets'
// addresses and burst counts and the timers count on), with its queues
// empty, its lines quiet and its inputs as they were, a cycle only writes
// what the same cycle of that round wrote, counts on and samples the
// statistics; a skipped cycle does just that, until a count comes near a
// value the controller looks at (sdram_idle_skip). A skipped cycle checks
// its input lines by their list's wake count (sdram_line_marks), leaves
// the words no other unit reads every cycle and the counts to be brought
// up to date when the controller's states are read or the rest ends
// (sdram_lazy_rest), and a settled rest checks only the inputs that other
// units may move between console commands (sdram_short_rest).
// Applies the skipped cycles' waiting writes and counts.
void sdram_fold_rest(Sdram_ctl& unit);
// Takes up the ticks, counts and statistics runs of the cycles the chip
// did not call the controller in, as the skipped cycles that it calls
// leave them (sdram_uncalled_rest).
void sdram_take_uncalled(Sdram_ctl& unit);
// Puts the hook that does so on every state of the controller (at creation).
void sdram_keep_lazily(Sdram_ctl& unit);
// Anything that writes the controller's record from outside its cycle
// (not through a State) calls this before the next cycle.
void sdram_end_stat_runs(Sdram_ctl& unit);
inline void sdram_wake(Sdram_ctl& unit)
{
    if (unit.rest.lazy_cycles)
        sdram_fold_rest(unit);
    if (unit.rest.settled)
        sdram_end_stat_runs(unit);
    unit.rest.settled = false;
    unit.rest.lines_stand = false;
    unit.rest.lines_retry = 0;
    unit.rest.short_ok = false;
    unit.rest.matched = 0;
    for (bool& h : unit.rest.have)
        h = false;
    unit.rest.uncalled_end = 0;
    unit.rest.arm_run = 0;
    unit.rest.arm_never = true;
}
// At the end of a full second half: whether the unit has settled (the
// skip at the start of the first half is in sdram_rest.h).
void sdram_settle(Sdram_ctl& unit);

// ---- registration and reset ----
// Registers the controller ("dc") under the chip prefix. Queue depths come
// from the param.* parameters as they stand now. Returns 1.
int create_sdram_ctl_unit(Sdram_ctl& unit, const char* chip_prefix);
void reset_sdram_ctl_unit(Sdram_ctl& unit);

// What the controller asks of the SDRAM device on its pins (its pin
// checker, chip/pins/), provided by the chip: the checker starts over with
// the controller's reset and with a write of its memory-control registers.
void sdram_pin_device_reset(Chip& chip);

// ---- the two halves of the cycle ----
void sdram_state_update(Sdram_ctl& unit);
void sdram_cycle(Sdram_ctl& unit);
void sdram_statistics(Sdram_ctl& unit);
// The statistics of a skipped cycle: a phase whose samples repeat is only
// counted (sdram_stat_runs).
void sdram_rest_statistics(Sdram_ctl& unit);
// A skipped odd cycle of a phase whose samples repeat: counted, true.
inline bool sdram_count_rest_run(Sdram_ctl& unit)
{
    Sdram_ctl::Rest& r = unit.rest;
    const int phase = static_cast<int>(r.tick % Sdram_ctl::Rest::PERIOD);
    Sdram_ctl::Rest::Stat_run& run = r.runs[phase];
    if (!(sdram_stat_runs && run.known && run.repeats))
        return false;
    ++run.cycles;
    ++r.run_cycles;
    r.last_run_phase = phase;
    r.runs_pending = true;
    return true;
}

// ---- configuration registers ----
void sdram_write_csr(Sdram_ctl& unit, uint32_t value, uint32_t byte_enables);
void sdram_write_memctl0(Sdram_ctl& unit, uint32_t value, uint32_t byte_enables);
void sdram_write_memctl1(Sdram_ctl& unit, uint32_t value, uint32_t byte_enables);
void set_sdram_addr_bits(Sdram_ctl& unit, uint32_t row_width, uint32_t col_width);
// The read value of the register at byte offset R (0 stat/ctl, 4 memctl0,
// 8 memctl1, 12 meminit), 0 for an offset that names none.
uint32_t sdram_csr_read_value(const Sdram_ctl& unit, uint32_t reg_address);
void sdram_csr_update(Sdram_ctl& unit);
void sdram_csr_read_update(Sdram_ctl& unit);
void sdram_assertion_checks(Sdram_ctl& unit);
// The controller's configuration print (the chip's status, sdram_config).
void print_sdram_config(const Sdram_ctl& unit);

// ---- the address split and helpers of the segmenter ----
void split_sdram_address(Sdram_segmenter& seg, uint32_t address, uint32_t* bank, uint32_t* row,
                         uint32_t* col);
uint32_t calc_burst_size(const Sdram_ctl& unit);
uint32_t encode_bank_state(uint32_t one_hot);
int find_1st_bit_set(uint32_t value);

// ---- the parts of the cycle ----
void sdram_input_queues(Sdram_ctl& unit);
void arb_interface_state_update(Sdram_ctl& unit);
void arb_register_update(Sdram_ctl& unit);
void arb_request_update(Sdram_ctl& unit);
void sdram_arbiter(Sdram_ctl& unit);
void sdram_segmenter(Sdram_ctl& unit);
void burst_dispatch_update(Sdram_ctl& unit);
void sdram_burst_state_update(Sdram_ctl& unit);
void sdram_pins(Sdram_ctl& unit);
void sdram_data_path(Sdram_ctl& unit);
void sdram_data_state_update(Sdram_ctl& unit);
// The slave on the core's bus: its registers, its machines and requests
// before the arbiter, its data side after it.
void sdram_asb_state_update(Sdram_ctl& unit);
void sdram_asb_cycle(Sdram_ctl& unit);
void sdram_asb_data_cycle(Sdram_ctl& unit);
void sdram_pci_state_update(Sdram_ctl& unit);
void sdram_pci_cycle(Sdram_ctl& unit);

// ---- displays ----
// The printer of its references (packet type 1), which it registers with
// refs/ (set_ref_printer) at start-up.
void print_sdram_ref(const Data& packet, Chip& chip);
void register_sdram_ref_printer();
void sdram_debug_dump(Sdram_ctl& unit);
void dump_addr_queue(Fifo& queue, bool show_entries, int ref_type, const Sdram_ctl& unit);
void print_sdram_pin_cmd(Sdram_ctl& unit, int mask);

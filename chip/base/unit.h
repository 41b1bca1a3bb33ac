// How a unit of the chip is written. Read this before adding one: every
// unit (microengine, FBI, SRAM and SDRAM controllers, ZE Rav, PCI, core)
// follows the same pattern, and chip_core_cycle (cycle.cpp) calls them in
// one fixed order.
//
// Where it lives. chip/<unit>/ holds the unit's record, its state table,
// create/reset, its two halves, its display; the top level (chip.h, the
// cycle driver, the board, loading) stays in chip/.
//
// States are one table. Each register, signal or model variable is one
// row of an X-macro list, W(name, kind, width); the record's fields, the
// registration under "<chip>.<unit>." and the name list all expand from it
// (see FBOX_CTL_STATES in fbox/fbox.h). A word that must hold a value for
// the unit to rest carries it in a fourth, idle column, W(name, kind,
// width, idle): the unit's rest test is generated from the column (the
// FBI's and the SRAM controller's tables), not written out by hand. Arrays, FIFOs, memories, delay
// lines and statistics are kernel objects that register and save
// themselves. The per-cycle code reads plain fields: no lookup by name and
// no allocation once the model runs.
//
// Two halves per cycle. <unit>_state_update is the clock edge: registers
// load what the previous combinational half computed (a pipeline moves a
// stage as one block). <unit>_cycle is the combinational half: it reads
// inputs, computes its signals and drives its outputs. Every unit's first
// half runs before any unit's second half. A unit built several times runs
// each half over its list in one call (fbox_state_update_list), so that the
// registers are saved once, not once an instance. Both list calls are built
// twice by GCC (one build under clang and the sanitizers): where the
// processor has 32-byte vectors (chosen when the program loads) a stage
// block moves in half the moves and the combinational half's vector work
// takes fewer steps. What a stage takes from its word alone is decoded once, when the store is written, and laid out
// in the record's order, so that the stage loads it as one block.
//
// Lines. A unit's outputs are one-cycle Delay lines on the chip's core
// Delay_list. The idle value is declared once, when the line is made, as
// the line's kernel default (set_default): DEFAULT_LAST when the unit
// would drive it idle at the end of its cycle unless something else did,
// DEFAULT_FIRST when it is driven idle as the cycle starts and real drives
// override it, DEFAULT_HELD for a level that wiring holds. The unit then
// drives a line only when it has something to say. Inputs from other units
// are Line_in handles (delay_drive.h) resolved by name at reset; a unit
// that is not built reads as its idle value. A word of a neighbour that is
// not a line yet comes through the unit's wires: a record of pointers in
// the unit's header (Clock_gen_wires in clock/clock_gen.h), filled once by
// the chip's construction (chip_model.cpp), so that the halves take the
// unit's own record and the unit never includes chip.h.
//
// Idle costs nothing. A line that nobody drives and whose stages all hold
// its default goes quiet: the list skips it and works out its ring
// positions and marks when something reads or drives it. An unchecked line
// without a default, driven every step with the value its stages hold,
// rests the same way (Delay::resting); its drives only note the step. A
// one-cycle line whose owner drives it by turns with two values (or one
// and nothing over its default, as the resting FBI drives its pull data
// for the SDRAM controller) rests in two phases (Delay::alternating): the
// list writes only its output stage. Each resting line counts its first
// drive in a step, so a list looks for an undriven one only when the count
// falls short. A bus nobody drives likewise only counts dead cycles, and a
// chain of quiet buses is skipped whole. A unit whose inputs and state did not change since its
// last cycle returns at once: Line_in::settled tells that an input is a
// quiet line at its default, and Delay_list::wake_count tells that no line
// of the list woke since it was last looked at. A skip must be exact: it
// is taken only when running the cycle would change nothing but counters.
//
// A unit whose state is small and whose inputs are few may instead compare:
// after each full cycle it checks its record and inputs against those of
// the cycle before; two unchanged cycles in a row with no state written
// (state_write_generation) put it at a fixpoint of both clock phases, and
// it skips both halves while its inputs read as they did (the peripheral
// unit; its interrupt lines are looked at through their list's wake count).
// The units that image their record (the SDRAM and SRAM controllers, the
// PCI unit, the core's reset replay) do it with kernel/sim/rest_image.h: the
// record's stretches of words imaged (Rest_record), two images compared
// (rest_differences) and a step's changed words written (rest_replay).
// A unit that idles in a round of a few cycles, with counts that run on
// and are read only far from where they stand, may replay the round: it
// images its record after each full cycle, and once a whole round repeats
// the one before (the counts stepped on alike), a skipped cycle writes
// what that cycle of the round wrote and steps the counts, waking before
// a count comes near a value that is compared (the SDRAM controller; once
// its round stands it looks only at the inputs other units move between
// commands, and a command that feeds it from outside, sd_issue, wakes it).
// A unit whose rest is a function of its record and a few inputs may
// learn its round instead: it images its record before, between and after
// the halves of a rested cycle, one image set per kind of cycle; a cycle
// that starts from an imaged start with the same inputs, while each
// kind's end leads to the other's start, begins the replay, and each
// replayed half writes the words its imaged half changed (the SRAM
// controller). Once it replays, each half takes a short path at its top:
// the changed words written from one small table, the plain inputs (the
// core's bus) compared, and the inputs that are lines not read at all
// while their list's wake count stands where it stood when they were last
// seen quiet at the imaged values (sram_rest.h). The words of its bus
// slave that only its own cycle reads are not even written: a replayed
// half counts itself, and the last four halves' writes are applied when a
// State_hook on the slave's states is called or the rest ends.
//
// A pin checker at rest only moves its history: once every record has
// been cleared since the last one was filled, not even the clearing is
// done, and the slow-port checker compares its pins against one resting
// key worked out when they last changed; after a whole turn of its ring of
// like NOPs the SDRAM checker's records stand around the head, and it only
// moves the head until the pins change. The chip's cycle stops trying to
// program the checkers once a try found nothing to do, until a state
// write or pin_setup_epoch (a decode of the SRAM CSR) says that what the
// try reads may have changed; the SDRAM checker, which a write of the
// controller's memory-control registers resets (every cycle while the
// controller is held in reset), is programmed again whenever its flag
// art.sdram_timing_initialized reads 0.
//
// A resting unit repeats few calls. Its drives of another domain's
// unchecked lines are made once per step of that domain (a second drive
// of the value in one step changes nothing); its drives of buses it holds
// are sorted once per Bus::chain_epoch (a held bus stops being held only
// through a wake, which moves the epoch on) and then only counted (the ZE
// Rav side counts its resting steps and adds them to the clients' counts
// when a State_hook on a pin bus is called or before it sorts again); words
// it reads in another unit's arrays are read through pointers taken when
// the rest begins (array storage stays put); lines it found settled are,
// once another line of their list woke, looked at again one by one (still
// quiet at the default they were found at) rather than in full (the
// microengine's thread-signal lines); and another unit's words it
// reads are vouched for by that unit's count of steps that may move them
// (the FBI reads the ZE Rav side's through Fbi_fbus::fbi_view). Lines it
// drives with the same value in each step of another domain may carry
// that value as a held default instead and go quiet (the settled FBI's
// lines into the ZE Rav side): they are handed back to plain drives before
// a step ends without the unit's drive (the unit disabled or not run),
// before a full half, and before anything outside the cycle looks at one
// (a State_hook on each), so an undriven line reports where it would.
//
// Counters are brought up to date when read. A statistic whose sample is
// one bucket value is only counted (Statistic::add_sample); count,
// minimum, maximum and total are folded in when anything reads it. A unit
// whose samples repeat while it idles counts the cycles itself and hands
// them over with Statistic::add_samples from the statistic's read hook
// (Statistic::set_read_hook), which runs before anything reads, saves,
// restores or resets it; the unit also hands them over before it samples
// again (the bandwidth statistics, the FBI's queue statistics). A
// statistic sampled every cycle into a few buckets may be counted in the
// unit's own array, one count a bucket, and handed over by its read hook
// with the latest sample's bucket last (the microengine's compute-cycle
// breakdown; a sample out of the array's range goes in at once, after the
// hook has handed over the counted ones); samples that stand still while
// a unit sleeps may be counted as a run of one value, handed over when the
// value moves or a reader comes (the microengine's context addresses in
// idle cycles). A unit
// that keeps states of its own lazily puts one State_hook (kernel/state/state.h)
// on each of them: every reader outside the unit's cycle (examine, deposit,
// scripts, watches, traces, save and restore, reset, the interface's value
// calls, State_mux) calls it first, READ to bring the group up to date,
// WRITE before a write from outside; another unit's input handle that
// binds a word calls it BOUND, and the owner keeps that word current every
// cycle from then on. Words the chip driver or other units read directly
// every cycle are kept current likewise. The resting SDRAM controller so
// leaves its packets' counts and the words only it reads to its hook.
//
// Signals may be produced when read instead of every cycle, under the same
// rule: every reader sees exactly the value the every-cycle model gives. The
// microengine computes the signals its own next steps read every cycle; those
// no step reads (p1's bypass and pre-swap selects, p3's shifter output, byte
// merge and ALU B input, the arbiter's signaled flags) are functions of states
// that hold still until the next clock edge, so the half only marks them as
// left, and one State_hook on every word state of the engine writes them
// before anything outside the cycle reads or writes a state (a display that
// reads them calls the writer; a unit that binds one makes the engine write
// them every cycle). A selection worked out from a few bits takes one row of a
// table built from the logic itself (the operand paths of p1: the word's own
// bits in its decoded entry, the address compares at run time). And a step
// whose stages hold no word of its kind takes one test: with no branch word in
// p1..p3 (their class flags, one vector) the branch decisions, computed jumps
// and fetch turns are passed by, and with no live arbitrating word in p1 or p2
// and no idle engine waking the context arbiter gives its quiet answer, the
// fetch going on in sequence worked out with it (and the common requests, a
// word asking in p1 alone or deferring to p2 behind an undecided branch, take
// paths worked out for them). Checks made after every unit has run are
// flagged by the unit's own half when due (the microengine's end-of-cycle
// checks: a branch evaluated the conditions, an invalid word in p1,
// expectations loaded), and the chip passes them by when no engine flagged
// any. The ALU takes B as it is when p3's shift and merge rows say they pass
// it through.
//
// Debug output costs nothing when off: test the flag first.
//
// A unit in outline:
//
//     #define XYZ_STATES(W) W(busy, R, 1) W(count, R, 8) W(next_count, S, 8)
//     struct Xyz {
//     #define XYZ_FIELD(n, k, w) uint32_t n = 0;
//         XYZ_STATES(XYZ_FIELD)
//         std::unique_ptr<Delay> done;  // one-cycle line, idle 7
//         Line_in request{0};
//     };
//     // create: one State per row; then
//     //   u.done = std::make_unique<Delay>(name, 3, 1, Delay::CLK_FBOX,
//     //                                    Delay::MODE_CHECKED);
//     //   u.done->set_default(7, Delay::DEFAULT_LAST);
//     void xyz_state_update(Xyz& u) { u.count = u.next_count; }
//     void xyz_cycle(Xyz& u)
//     {
//         uint32_t req;
//         if (!u.busy && u.request.settled(&req) && req == 0)
//             return;  // nothing moves: the line stays at 7 by itself
//         u.next_count = u.count + 1;
//         if (u.next_count == 8)
//             u.done->drive(2);
//     }
//
// Exactness is checked by the state-hash golden test of the microengine,
// the chip-level save files of tests/chip/percycle_exact_test.cpp and the
// save/restore tests. Each shortcut is a row of the one table in
// kernel/sim/shortcuts.h (its name, its default, what it leaves out), and
// tests/chip/shortcut_table_test.cpp runs the chip with every row on, every
// row off and each row off alone, comparing the whole state every cycle: a
// new shortcut is a new row there. bench/chip/percycle.sh measures the cost
// per cycle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chip/base/delay_drive.h"
#include "kernel/state/bus.h"
#include "kernel/state/delay.h"
#include "kernel/state/statistics.h"

// ---- line helpers ----

// Restarts the ring as Delay::reset does, then every stage holds value.
void delay_reset_fill(Delay* d, uint32_t value);
// Writes the stage the line delivers next cycle and marks it driven,
// bypassing the drive check (the reset wiring, the PCI unit).
void delay_write_next_stage(Delay* d, uint32_t value);
// A default drive that leaves a value already driven this cycle in place.
void delay_drive_default_unless_driven(Delay* d, uint32_t value);

// A one-cycle line of a unit that is held at an idle value while the
// unit's model does not drive it.
struct Idle_line {
    std::unique_ptr<Delay> line;
    uint32_t idle = 0;
};
// Creates the line (core clock, checked drives) and appends it; returns it.
// The idle value is the line's kernel default of that kind (DEFAULT_NONE
// for lines someone else drives every cycle, such as the reset lines).
Delay* add_idle_line(std::vector<Idle_line>& lines, const std::string& name, int width, uint32_t idle,
                     Delay::Default_kind kind = Delay::DEFAULT_LAST);

// Lines whose kernel defaults stand for a unit's own idle drives: a
// disabled unit drives nothing, so they are switched off with it.
struct Default_group {
    std::vector<Delay*> lines;
    bool on = true;
    // Called once a cycle with the unit's enable setting.
    void follow(uint32_t enable)
    {
        if ((enable != 0) != on)
            switch_to(enable != 0);
    }
    void switch_to(bool enabled);
};
// Every stage of every line at its idle value.
void reset_idle_lines(std::vector<Idle_line>& lines);

// The chip's cycle programs the memory devices' pin checkers only until a
// try finds nothing to do; it tries again after a state write (a restore
// is one) or a change of what the try reads that a model makes, which
// moves this count on: a checker's reset, the SRAM controller's decode of
// its CSR. A slow-port checker without its timing keeps the tries going
// (they compare its settings with those it refused). The shortcut is
// pin_setup_hoist. Hidden: the chip's cycle reads it without the
// indirection of an exported name.
extern uint64_t pin_setup_epoch __attribute__((visibility("hidden")));
inline void note_pin_setup_change()
{
    ++pin_setup_epoch;
}

// The simulator's idle shortcuts, in one table. A shortcut leaves out work
// whose result is known (a unit at rest repeats what it did, a steadily
// driven line holds its value, a count is brought up to date when read);
// each is exact: every state, save file and trace is the same with it on
// or off. A row gives the shortcut's name, whether it is on by default and
// what it leaves out.
//
// tests/chip/shortcut_table_test.cpp runs the chip's workloads with every
// shortcut on, with every one off and with each one off alone, comparing
// the whole chip's state every cycle. A developer who suspects a shortcut
// names it in the environment variable SIM_SHORTCUTS_OFF (names separated
// by commas or spaces, or "all"), which the simulator reads at start-up.
//
// The per-cycle code reads a shortcut's flag by its name (a field of one
// table, no look-up). The kernel keeps the table, its own lines' rows with
// the models', so that one variable and one test reach every shortcut.
#pragma once

#include <cstddef>
#include <string_view>

// X(name, on by default, what it leaves out)
#define KIT_SHORTCUTS(X)                                                                                     \
    /* ---- the kernel's lines and buses ---- */                                                             \
    X(delay_rest_driven, true, "the stepping of a delay line driven with the same value every cycle")        \
    X(delay_rest_alternating, true, "the stepping of a delay line that alternates between two values")       \
    X(bus_hold, true, "the drive checks of a bus driven steadily by one client")                             \
    /* ---- pins and their checkers ---- */                                                                  \
    X(sram_pin_rest, true, "the full SRAM pin check of cycles whose pins select no SRAM")                    \
    X(pin_setup_hoist, true, "the pin checkers' set-up tries while nothing they read has changed")           \
    X(slowport_rest_skip, true, "the full slow-port pin check of resting cycles")                            \
    X(sdram_pin_rest, true, "the full SDRAM rule checks of plain NOP cycles")                                \
    X(sdram_pin_ring_rest, true, "the SDRAM checker's short path in a long run of like NOPs")                \
    /* ---- the chip's cycle ---- */                                                                         \
    X(chip_cycle_plain, true,                                                                                \
      "the chip cycle's tests of the clock generator, trick box, PCI and AMBA steps while they stay off")    \
    /* ---- the chip's statistics ---- */                                                                    \
    X(bandwidth_sample_runs, true, "the bus bandwidth samples of quiet cycles (counted in runs)")            \
    /* ---- microengines ---- */                                                                             \
    X(fbox_arb_rest, true, "the register-file arbitration with nothing in flight")                           \
    X(fbox_signal_lines_recheck, true, "the whole look at the thread-signal lines when one woke")            \
    X(fbox_signal_edge_quiet, true, "the full signal-edge update with no signal raised or delayed")          \
    X(fbox_branch_summary, true, "the branch decisions with no branch word in p1, p2 or p3")                 \
    X(fbox_lazy_signals, true, "the signals no step reads, written when read instead")                       \
    X(fbox_stat_counts, true, "the idle-cycle statistics samples, counted and handed over when read")        \
    X(fbox_end_check_flags, true, "the end-of-cycle checks of engines whose cycle left none due")            \
    X(fbox_alu_b_quick, true, "the shifter and byte merge when they pass the ALU's B input through")         \
    X(fbox_walk_rest, true,                                                                                  \
      "the cycles of an engine that only walks its addresses and counts, advanced when read")                \
    X(fbox_idle_rest, true,                                                                                  \
      "the cycles of an engine with no context running and nothing in flight, counted when read")            \
    X(fbox_all_rest, true, "the resting engines' own looks at their rests, one look for all of a chip's")    \
    /* ---- FBI and its ZE Rav side ---- */                                                                  \
    X(fbi_idle_skip, true, "the FBI's cycles while it is settled")                                           \
    X(fbi_rest_line_defaults, true, "a settled FBI's drives of its lines into the ZE Rav side")              \
    X(fbi_receive_rest, true, "the steps of a working FBI's receive queues while both stand empty and still")   \
    X(fbus_idle_skip, true, "the ZE Rav side's idle cycles")                                                 \
    X(fbus_quick_rest, true, "the full pin reads and drives of a skipped ZE Rav cycle")                      \
    X(fbus_lazy_pin_counts, true, "the drive counts of held ZE Rav pins, added when read")                   \
    X(fbus_line_marks, true, "a resting ZE Rav step's reads of the core side's lines until one wakes")       \
    /* ---- SRAM controller ---- */                                                                          \
    X(sram_idle_skip, true, "the SRAM controller's cycles at rest")                                          \
    X(sram_rest_round, true, "the rest path of a resting SRAM controller, its learned round repeated")       \
    X(sram_sample_runs, true, "the statistics samples of replayed SRAM cycles, counted in runs")             \
    X(sram_lazy_rest, true, "the writes of a replayed SRAM half, made when read or the rest ends")           \
    /* ---- SDRAM controller ---- */                                                                         \
    X(sdram_idle_skip, true, "the SDRAM controller's cycles at rest, its round replayed")                    \
    X(sdram_line_marks, true, "a skipped SDRAM cycle's reads of its input lines until one wakes")            \
    X(sdram_lazy_rest, true, "the writes and counts of skipped SDRAM cycles, made when read")                \
    X(sdram_short_rest, true, "the check of all a settled SDRAM rest stands on, every cycle")                \
    X(sdram_stat_runs, true, "the statistics samples of skipped SDRAM cycles that repeat")                   \
    X(sdram_rest_foreign_refs, true,                                                                         \
      "a resting SDRAM controller's wake by other units' references passing on the command bus")             \
    /* ---- peripherals, PCI unit, PCI bus ---- */                                                           \
    X(periph_idle_skip, true, "the peripherals' cycles while their inputs and state stand")                  \
    X(pci_unit_rest, true, "the PCI unit's ticks at rest")                                                   \
    X(pci_comb_skip, true, "the PCI modules' passes whose inputs did not move")                              \
    X(pci_change_tracking, true, "the PCI unit's blocks whose inputs have not changed since they ran")       \
    X(pci_reset_lines_held, true,                                                                            \
      "the PCI unit's writes of reset levels that stand (held by the lines' defaults)")                      \
    X(pci_dma_idle_skip, true, "the DMA channels' passes while idle")                                        \
    X(pcit_rest_skip, true, "the PCI bus transactor's high phase while the bus rests")                       \
    /* ---- the core processor ---- */                                                                       \
    X(core_reset_replay, true, "the core's steps in reset once they repeat, replayed from a record")         \
    X(core_bus_level_skip, true,                                                                             \
      "the bus interface's and arbiter's level passes that find what the pass before them found")            \
    X(core_bus_level_carry, true,                                                                            \
      "the bus side's first level pass after a core-clock edge, when it finds what the last pass found")     \
    X(core_dside_level_skip, true, "the data side's level passes that find what the pass before them found") \
    X(core_decode_cache, true,                                                                               \
      "the issue box's decodes of a word decoded before with all else it reads the same")                   \
    /* ---- the memory controllers' and peripherals' side of the core's bus ---- */                          \
    X(bus_word_changes, true,                                                                                \
      "the resting SDRAM, SRAM and peripheral units' compares of the core's bus words that have not moved")  \
    /* ---- microengines' arbiter ---- */                                                                    \
    X(fbox_ready_kept, true, "the arbiter's ready sets and round robin while nothing they read has moved")   \
    /* ---- the microengines' halves ---- */                                                                 \
    X(fbox_entry_summary, true,                                                                              \
      "the engines' tests, as each half starts and ends, of what stays from cycle to cycle")                 \
    X(fbi_lazy_rest, true,                                                                                   \
      "a settled FBI's steps of its cycle counter and scratchpad address, counted and brought in when read") \
    /* ---- the SDRAM controller and its pin checker, uncalled at rest ---- */                               \
    X(sdram_uncalled_rest, true,                                                                             \
      "the calls of a resting SDRAM controller while the counts of what it reads stand")                     \
    X(sdram_pin_stand, true, "the SDRAM pin checker's like NOPs while the uncalled controller's pins stand") \
    X(amba_rest, true, "the idle AMBA transactor's cycles while nothing it reads moves")                     \
    /* ---- the SRAM controller's calls ---- */                                                              \
    X(sram_rest_uncalled, true,                                                                              \
      "the calls of a resting SRAM controller whose round writes nothing, its counts made up when read")

// The flags, one per row. Hidden: the per-cycle code reads them without
// the indirection of an exported name.
struct Shortcut_flags {
#define KIT_SHORTCUT_FLAG(name, on, skips) bool name = on;
    KIT_SHORTCUTS(KIT_SHORTCUT_FLAG)
#undef KIT_SHORTCUT_FLAG
};
extern Shortcut_flags shortcut_flags __attribute__((visibility("hidden")));

// Each shortcut's flag under the shortcut's own name.
#define KIT_SHORTCUT_NAME(name, on, skips) inline bool& name = shortcut_flags.name;
KIT_SHORTCUTS(KIT_SHORTCUT_NAME)
#undef KIT_SHORTCUT_NAME

struct Shortcut_row {
    const char* name;
    bool on_by_default;
    const char* skips;  // what the shortcut leaves out
    bool* flag;
};

// The rows in table order.
const Shortcut_row* shortcut_rows();
std::size_t shortcut_count();
// The row of that name; null for none.
const Shortcut_row* find_shortcut(std::string_view name);

// Every shortcut on or off; every one as its row's default.
void set_all_shortcuts(bool on);
void set_shortcut_defaults();

// Turns off the shortcuts a list names (names separated by commas or
// white space; "all" names every one). A name no row has is reported as a
// warning and left out. The count of such names.
int turn_shortcuts_off(std::string_view list);

// Turns off what SIM_SHORTCUTS_OFF names, if it is set (at start-up).
void shortcuts_from_environment();

// What the run-control commands (thread stepping, goto, ubreak, debug,
// sim_reset) need of the chip models. The console knows no chip: the chip
// library registers one Run_chip per chip, in creation order, and each lists
// its microengines.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One microengine.
class Run_fbox {
public:
    virtual ~Run_fbox() = default;

    virtual const char* name() const = 0;           // "f0" .. "f5"
    virtual const char* prefix() const = 0;         // chip prefix, name and "."
    virtual int number() const = 0;                 // 0 .. 5
    virtual bool enabled() const = 0;               // art.enable
    virtual uint32_t debug() const = 0;             // art.debug
    virtual bool debug_stage(int stage) const = 0;  // art.debug_p0 .. p4
    virtual uint32_t ctx_mask() const = 0;          // its own art.ctx_mask

    // Chooses the watched pipeline stage (P1 when p1, else P3) and caches
    // its three probes; returns how many of them take their value from the
    // verilog model (0 or 3 is consistent).
    virtual int watch_stage(bool p1) = 0;
    // The watched stage: abort flag, context and microword address.
    virtual void stage(bool* aborted, int* ctx, int* uaddr) const = 0;

    // The control store; false when the microengine has none yet.
    virtual bool has_store() const = 0;
    virtual const char* store_name() const = 0;  // its state name
    virtual int store_size() const = 0;
    // The address of a label (written with its '#'), or -1.
    virtual int find_label(const char* label) const = 0;
    // The labels of an address as the stop messages show them.
    virtual std::string label_list_text(int uaddr) const = 0;

    // The goto list of one command.
    virtual void goto_set(int uaddr, uint32_t mask) = 0;
    virtual bool goto_holds(int uaddr) const = 0;
    virtual void goto_clear_all() = 0;

    // The user breakpoints: mask 0 removes one; listed in address order.
    virtual void ubreak_set(int uaddr, uint32_t mask) = 0;
    virtual std::vector<std::pair<int, uint32_t>> ubreaks() const = 0;

    virtual void debug_dump() = 0;
};

// Memory-side units whose debug displays the debug command drives.
enum Run_unit : int { RUN_UNIT_SRAM = 0, RUN_UNIT_SDRAM = 1, RUN_UNIT_FBI = 2 };

// One chip.
class Run_chip {
public:
    virtual ~Run_chip() = default;

    virtual const char* name() const = 0;
    virtual const char* prefix() const = 0;  // name and ".", "" unnamed
    virtual uint32_t fbox_mask() const = 0;  // art.fbox_mask
    virtual uint32_t ctx_mask() const = 0;   // art.ctx_mask
    virtual std::vector<Run_fbox*> fboxes() const = 0;

    // A unit's state prefix ("chip1.sc." ...), its art.enable and art.debug;
    // false when the unit does not exist.
    virtual bool unit(int which, std::string* prefix, bool* enable, uint32_t* debug) const = 0;
    // The unit's debug display (the FBI's also shows the fbus display).
    virtual void unit_debug_dump(int which) = 0;

    // Resets every unit of the chip (sim_reset).
    virtual void reset() = 0;
};

// The chips in creation order.
std::vector<Run_chip*>& run_chips();
// Resets the board buses and the PCI transactor (sim_reset); null while the
// board is not built.
extern void (*run_board_reset)();

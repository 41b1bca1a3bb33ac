// The FBI unit "fbi" of a chip, as far as the units around it meet it: its
// settings, its clock phase, the interrupt register and scratchpad, and the
// one-cycle lines that the microengines, the peripherals and the PCI unit
// read. Until the FBI's own model is built its lines hold their idle
// values (no microengine signalled, no interrupt).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chip/board.h"
#include "kernel/array.h"

class Chip;

struct Fbi_unit {
    Chip* chip = nullptr;
    std::string prefix;  // chip prefix + "fbi."

    // art group
    uint32_t art_enable = 0;
    uint32_t art_debug = 0;
    uint32_t art_release_version = 0;
    uint32_t art_fake_hash = 0;

    uint32_t odd_cycle = 0;
    uint32_t ireg = 0;  // the interrupt register
    std::unique_ptr<Array> scratch_pad;

    // Lines in registration order; the named ones below point into it.
    std::vector<Idle_line> lines;
    Delay* fbi_reset = nullptr;
    Delay* cmd_type_valid = nullptr;
    Delay* fint_to_core_fiq = nullptr;
    Delay* fint_to_core_nfiq = nullptr;
    Delay* cint_to_core_fiq = nullptr;
    Delay* cint_to_core_nfiq = nullptr;

    std::vector<std::unique_ptr<State>> states;
};

// Registers the unit of the chip ("fbi"). Returns 1.
int create_fbi_unit(Chip& chip);
void reset_fbi_unit(Chip& chip);

// The two halves of a core cycle and of a ZE Rav cycle.
void fbi_state_update(Chip& chip);
void fbi_cycle(Chip& chip);
void fbus_state_update(Chip& chip);
void fbus_cycle(Chip& chip);

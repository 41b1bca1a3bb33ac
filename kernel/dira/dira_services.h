// What the interface needs of the layers above the kernel. The kernel knows
// no chip and no console: those libraries (or the shared library's start-up)
// fill this table. Every entry may be null; the interface then answers as
// if the thing asked for did not exist.
#pragma once

#include <cstdint>

class Bus;
class Ucode;

// As DIRA_AMBA_CALLBACK of the interface header (which the console, whose
// header declares some interface entries itself, cannot include).
using Dira_amba_callback = void (*)(void* user, uint32_t interrupt0, uint32_t interrupt1);

struct Dira_services {
    // ---- chip models ----
    // The chip that find_chip gives for the name; null for none.
    void* (*find_chip)(const char* name) = nullptr;
    // The microstore of the microengine named exactly fbox_name, searching
    // the chips in order (each chip that lacks it warns); null for none.
    Ucode* (*find_fbox_store)(const char* fbox_name) = nullptr;
    // AMBA bus-master queue of a chip: count records of 13 words (write,
    // byte address, size, burst, 8 data words, blank cycles).
    int (*amba_add_req)(void* chip, int count, const uint32_t* records, int end_marker) = nullptr;
    int (*amba_get_read_data)(void* chip, uint32_t* word) = nullptr;
    void (*amba_set_callback_delay)(void* chip, int32_t cycles) = nullptr;
    void (*amba_set_callback)(void* chip, Dira_amba_callback callback, void* user) = nullptr;
    // Copies the live meta tag of that number into the 20-word record
    // (word 0 untouched); false when the number names no live tag.
    bool (*copy_meta_tag)(uint32_t tag, uint32_t* record) = nullptr;
    // The head of the board's bus list of a domain, where interface buses
    // are linked; null while there is no board (the interface then keeps
    // them on its own lists, see dira_interface_buses).
    Bus** (*board_bus_list)(int domain) = nullptr;

    // ---- start-up and shut-down ----
    // Ends the simulator after the interface's console (sim_shutdown).
    int (*shutdown)() = nullptr;
};

extern Dira_services dira_services;

// Buses added through the interface while no board list is available, one
// list per domain (linked through Bus::next); the domain steps evaluate
// them with the board's buses. Read in every step of every domain: inline.
extern Bus* dira_interface_bus_lists[3] __attribute__((visibility("hidden")));
inline Bus* dira_interface_buses(int domain)
{
    return domain >= 0 && domain < 3 ? dira_interface_bus_lists[domain] : nullptr;
}

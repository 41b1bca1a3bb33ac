// The monitor's fixed-layout dumps of the core's state: registers by mode,
// coprocessor 15, caches, write buffer, SB read buffer, event counters,
// translation buffers and the bus and cache state machines.
#pragma once

#include <cstdint>

// The storage arrays of the memory boxes that are not core signals. The
// boxes that own them fill this record; the monitor only reads it.
struct Monitor_box_storage {
    uint32_t dcache_tags[8][34] = {};
    uint32_t dcache_data[8][34][8] = {};
    uint32_t dcache_pa_strips[8][34][8] = {};  // 3 bits each, strip 0 most significant
    uint32_t dcache_fill_ptr[8] = {};
    uint32_t icache_tag[16][32] = {};
    uint32_t icache_data[16][32][8] = {};
    uint32_t icache_fill_ptr[16] = {};
    struct Wb_entry {
        uint32_t flags = 0;  // bit 2 non-bufferable, 1 sequential, 0 valid
        uint32_t address = 0;
        uint32_t data[4] = {};
        uint32_t code[4] = {};
    };
    Wb_entry wb[8];
    uint32_t wb_merge_data[4] = {};
    uint32_t wb_merge_code[4] = {};
    uint32_t sb_data[4][8] = {};
    uint32_t dtb_entries[32][3] = {};
    uint32_t itb_entries[32][3] = {};
};

struct Core_model;
// Copies the boxes' storage of core into b, for the dumps.
void monitor_fill_box_storage(const Core_model& core, Monitor_box_storage& b);

// The core's identification in coprocessor 15 register 0.
constexpr uint32_t monitor_cp15_id = 0x00017700;

void monitor_dump_registers(bool all);
void monitor_dump_cp15();
// The file dumps: an empty name writes to the monitor's output. A file
// that cannot be opened is reported and nothing is written.
void monitor_dump_dcache(const char* file);
void monitor_dump_icache(const char* file);
void monitor_dump_wb(const char* file);
void monitor_dump_sb(const char* file);
void monitor_dump_counters(const char* file);
void monitor_dump_dtb(const char* file);
void monitor_dump_itb(const char* file);
void monitor_show_state_machines(char selector);

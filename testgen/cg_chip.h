// The root of one generation run: the drawn settings of the chip under
// test, one stream generator per microengine (and the bus-master stream),
// and the generator's model of each memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "kernel/messages.h"
#include "testgen/cg_fbox.h"
#include "testgen/cg_pcit.h"
#include "testgen/distribution.h"
#include "testgen/model/cg_memory.h"

// The run's process-wide Distributions (the driver creates and frees them).
struct Cg_run_dists {
    std::unique_ptr<Distribution> uword_kinds;
    std::unique_ptr<Distribution> sdram_parts;
    std::unique_ptr<Distribution> sdram_configs;
};
Cg_run_dists& cg_run_dists();
// The characteristic file named for the run; empty: built-in defaults.
std::string& cg_characteristic_file();
// Creates the three with their defaults.
void cg_make_run_dists();

struct Ast_node;

class Cg_chip {
public:
    enum Slot { SRAM, FLASH, MAC, SDRAM, SCRATCH, R_FIFO, T_FIFO, PCI_SLAVES, SLOTS };

    Cg_chip(const char* name, int num_fboxes, int threads_per_fbox, bool amba_stream, bool pci_via_amba,
            int sdram_mb, bool os_layout, int chip_revision);
    ~Cg_chip();

    FILE* log_file = nullptr;
    Cg_fbox* fboxes[7] = {};
    Cg_fbox* amba_fbox = nullptr;
    Cg_memory* memories[SLOTS] = {};
    const char* name = "";
    std::list<uint32_t> push_pop_lists[8];
    bool os_layout = false;
    int num_streams = 0;
    int threads_per_fbox = 4;
    int uwords_per_fbox = 800;
    bool complete = false;
    bool tearing_down = false;
    int little_endian = 0;
    int sdram_refresh_cnt = 0;
    int sdram_part = 0;
    int sdram_geometry = -1;
    int64_t sdram_size = 0;  // MB asked, then bytes of the drawn configuration
    int sdram_bank_bits = 0, sdram_row_bits = 0, sdram_col_bits = 0;
    int sdram_cas_latency = 0;
    int sdram_max_burst = 0;
    int bank_switch_delay = 0, flow_thru = 0, flash_16bit = 0, use_mac_rdy_pin = 0, read_lock_order_bit = 0;
    bool pci_via_amba = false;
    uint32_t hash48_lo = 0, hash48_hi = 0, hash64_lo = 0, hash64_hi = 0;
    int64_t journal_base = -1, journal_end = -1, journal_next = -1, journal_length = -1;
    int journal_threads = 0;
    int journaled_writes = 0;
    std::vector<Cg_memory*> memory_list;  // creation order
    Cg_pcit_settings pcit_settings;
    std::vector<std::string> written_files;                   // removed again when the run fails
    std::list<std::unique_ptr<Cg_pcit_master>> pcit_masters;  // newest first

    // The characteristic file of the run applied to a stream generator, or
    // to the PCI settings with none: 1, or 0 reported.
    int read_characteristics(Cg_fbox* fbox);
    // Applies the parsed lines in file order; 0 at the first failing line.
    struct Line_pos_text {
        const char* file;
        const char* text;  // the file's text, for line numbers
    };
    int get_gen_char(Ast_node* tree, Cg_fbox* fbox, Line_pos_text where);
    int gen_pcit_masters();
    // Reads back what the master's writes left in its regions.
    int pcit_read_back(Cg_pcit_master& m);
    int write_pcit_stream();

    void log(const char* format, ...) KIT_PRINTF(2, 3);
    Cg_memory* memory(Slot s) const { return memories[s]; }

private:
    std::vector<std::unique_ptr<Cg_fbox>> owned_fboxes_;
    std::vector<std::unique_ptr<Cg_memory>> owned_memories_;
};

struct Ast_node;
// Defines the characteristic file's phrases once per process: 1, or 0 reported.
int define_gen_char_grammar();

struct Sdram_config {
    const char* name;
    int bank_bits, row_bits, col_bits, size_mb;
};
extern const Sdram_config sdram_configs[9];

// Traffic for the board's PCI bus masters: random memory reads and writes
// into SDRAM regions no microengine uses, with the data each read returns.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

class Cg_chip;
class Distribution;
struct Mem_region;

struct Cg_range {
    int lo = 0, hi = 0;
    int draw() const;  // both bounds 0: 0
};

struct Cg_pcit_settings {
    Cg_range num_masters{1, 1};
    Cg_range lw_xfer_size, num_xfer_packets, retry_dly, irdy_dly, frame_dly, start_dly;
    std::unique_ptr<Distribution> byte_mask_dist;
    std::unique_ptr<Distribution> pci_cmd;
    Cg_pcit_settings();
    ~Cg_pcit_settings();
};

struct Cg_pcit_transaction {
    uint32_t command = 0;  // command index; bit 31 set for a write
    uint32_t address = 0;  // first SDRAM longword
    uint32_t length = 0;   // longwords
    uint32_t frame_delay = 0, start_delay = 0;
    std::vector<uint32_t> data, write_data, previous_data;
    std::vector<uint8_t> byte_mask, irdy_delay;
    bool is_write() const { return command & 0x80000000u; }
    int index() const { return static_cast<int>(command & 0x7FFFFFFFu); }
};

struct Cg_pcit_master {
    int id = 0;
    int retry_count = 0;
    std::list<Mem_region*> regions;  // newest first
    std::vector<Cg_pcit_transaction> transactions;
};

// The PCI commands the stream uses.
enum {
    PCI_MEM_READ = 2,
    PCI_MEM_WRITE = 3,
    PCI_MEM_READ_MULT = 6,
    PCI_MEM_READ_LINE = 7,
    PCI_MEM_WRITE_INVAL = 8
};

// One memory of the chip as the generator sees it: the regions references
// may touch, their base registers, and the expected contents of every word
// a generated reference reads or writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <vector>

class Cg_chip;
class Cg_fbox;
class Op;
class Reg;
struct Lock_record;

struct Mem_cell {
    uint32_t value = 0;
    bool known = false;  // the word has an initial value
    uint32_t initial = 0;
    int writes = 0;  // generated writes currently applied
    bool exists = false;
};

class Cg_memory;

struct Mem_region {
    uint32_t base = 0;  // longword address
    int length = 0;     // longwords
    std::vector<Mem_cell> cells;
    int cells_used = 0;
    Reg* base_regs[7] = {};
    Cg_memory* memory = nullptr;
    Lock_record* lock_record = nullptr;
};

class Cg_memory {
public:
    enum Type { SRAM_UNIT = 13, SCRATCH = 14, SDRAM = 15, R_FIFO = 16, T_FIFO = 17, PCI_SLAVES = 21 };

    Cg_memory(Cg_chip* chip, int type, bool random_placement, const char* name, uint32_t size_bytes,
              int regions_per_thread, int common_regions, int region_size);

    std::string name;
    int type;
    int regions_per_thread;
    int common_regions;
    int exclusive_size, common_size;
    int unit;  // 1 longwords, 2 quadwords
    uint32_t size_bytes;
    uint32_t max_address;
    uint32_t min_address = 0;
    int64_t reserved_start = -1, reserved_length = -1;
    // exclusive[slot] holds regions_per_thread regions; slot = stream x threads + thread.
    std::vector<std::vector<Mem_region*>> exclusive;
    std::vector<Mem_region*> common;
    Mem_region* journal = nullptr;
    std::list<Mem_region*> region_list;  // most recently used first
    Cg_chip* chip;

    Mem_region* find_region(uint32_t address);
    Mem_cell* cell_at(uint32_t address);
    int read(uint32_t address, int byte_enables, uint32_t* out);
    // A word as a read under byte enables returns it: the enabled lanes,
    // moved down to the lowest of them.
    static uint32_t lanes(uint32_t v, int byte_enables);
    int write(int delta, uint32_t address, uint32_t data, int byte_mask);
    bool range_free(uint32_t start, uint32_t n) const;
    int random_free_address(uint32_t length, uint32_t* address);
    Mem_region* alloc_free_region(uint32_t length);
    // A region of its own for the word at a: a pushed list element.
    Mem_region* add_word_region(uint32_t a) { return new_region(a, 1); }
    // The address operands of a reference of n longwords by stream g,
    // thread t: a base register and an immediate offset in either order.
    // common_index < 0 with exclusive false: any common region, offset 0.
    int gen_address(bool exclusive_region, int g, int t, int n, Op* first, Op* second, bool indexed,
                    uint32_t* address, bool* window, int common_index = -1);
    void sdram_data_align(bool little_endian, int k, uint32_t address, uint32_t data[2], uint32_t carry[2]);
    // The address bits that select the device behind the SRAM unit.
    uint32_t device_bits() const;
    int compare_type() const;

    void print_configuration(Cg_fbox& g) const;
    int meta_data_initialize(FILE* f) const;
    int dump_write_history(FILE* f) const;
    int meta_data_final_results(FILE* f) const;

    // Constructions stop at the first placement failure.
    bool placed_all = true;

private:
    Mem_region* new_region(uint32_t base, int length);
    // Up to 100 draws of a free base for span longwords; false when none fits.
    bool draw_free_base(uint32_t span, uint32_t* base);
    void placement_failed();
    bool give_base_register(Mem_region* r, int stream, int thread, bool common_region, int j);
    void place_sram_common();
    void place_exclusive_random();
    void place_exclusive_sequential();

    std::vector<std::unique_ptr<Mem_region>> owned_;
};

// The fixed-shape DMA test of the PCI unit's DMA engine: two chains of
// descriptors move random data from SDRAM to PCI memory and back into a
// second SDRAM area, which must then hold the same data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The name of a compare type (the number heading a meta or result section).
const char* reg_bank(int compare_type);

class Fbox_dma_test {
public:
    struct Descriptor {
        uint32_t word[4] = {};  // control, PCI address, SDRAM address, next
    };

    std::vector<Descriptor> descriptors;
    std::vector<uint32_t> data;
    int num_descriptors = 0;
    int count = 0;
    uint32_t read_ptr = 0, write_ptr = 0;
    uint32_t pci_offset = 0;
    int uword_count = 0;
    int first_dma_uword = -1, second_dma_uword = -1;
    uint32_t descriptor_base = 0, write_data_base = 0, data_length = 0, read_data_base = 0;
    uint32_t first_length = 0;

    // Builds the chains from the run's random source.
    void build(int chains = 2, int per_chain = 8, uint32_t base = 0, uint32_t pci = 0x08002000);
    // "fbox_dma.uc" and "fbox_dma.meta" in dir (the current directory by default).
    int write_files(const std::string& dir = "");

    std::string uc_text();
    std::string meta_text() const;

private:
    void write_step();
    void read_step();
    void aligning_write();
    void closing_read();
    void add(uint32_t control, uint32_t offset);
    std::string descriptor_comment(int k) const;
    std::string pass_loop(int t);
    std::string line(const std::string& instruction);
};

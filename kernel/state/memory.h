// Memories: the chips' large memories (SRAM, SDRAM, flash, scratchpad).
// Words live in pages created on first use; a memory may keep a tag per
// word telling who wrote it and when, swap bank address bits (transpose),
// announce writes into a protected low region, and check at the end of a
// test that the chip wrote no word it was not expected to write.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kernel/state/array.h"

class Chip;

// Who wrote a memory word, and when.
struct Memory_tag {
    // Bits 0-3 the writer (7 core, 8 PCI, 9 artificial, else a microengine
    // in bits 0-2 with its thread in bits 4-5), bits 6-8 the command, bits
    // 9 and up the PC.
    uint32_t writer_word = 0;
    int32_t issue_cycle = -1;
    int32_t write_cycle = 0;

    void set(int32_t write, int32_t issue, uint32_t writer, uint32_t pc, uint32_t command)
    {
        write_cycle = write;
        issue_cycle = issue;
        writer_word = writer | ((command | ((pc & 0xFFFFFFu) << 3)) << 6);
    }
    // The tag as text, in one buffer the next call overwrites. sram picks
    // the command names of SRAM (else SDRAM).
    const char* tag_str(bool sram) const;
    int save_state(FILE* f) const;
    int rest_state(FILE* f);
};

class Memory : public Array {
public:
    // A page holds 2^page_addr_width words. A missing name, a count or
    // width below 1, or a page address width outside 1 to 30 is reported
    // and nothing more is set up (the memory then has no words).
    Memory(Chip* chip, const char* name, int count, int width, int page_addr_width, int keep_tags);
    ~Memory() override;

    int valid_bit(int address, int change, int set) override;
    int model_written_bit(int address, int change, int set) override;
    uint32_t* word_ptr(int address) override;
    int write_lw(int address, uint32_t value, const Data* tag_source = nullptr, int reported = -1) override;
    int write(int address, const Data& value, const Data* tag_source = nullptr, int reported = -1) override;
    uint32_t read_lw(int address, int* status, int force = 0, const char* name = nullptr,
                     int reported = -1) override;
    Data read(int address, int* status, int force = 0, const char* name = nullptr,
              int reported = -1) override;
    int save_state(FILE* f) const override;
    int rest_state(FILE* f) override;
    void reset() override;
    using Array::reset;
    int load_binary(FILE* f, const char* file_name, int first) override;
    // Page by page, as element writes of zeros would (pages and tag tables
    // made, the valid count kept); a transposed memory has no bulk form.
    bool zero_elements(int first, int count) override;

    // One 32-bit word of an entry, under the write rule.
    int write_word(int address, uint32_t value, int word_number, const Data* tag_source = nullptr);

    // The page of an address (after transpose), with the offset in it;
    // created when create is set. Null (reported) outside the memory.
    Array* page_for_address(int address, int* offset, int create);
    int transpose_address(int address) const;
    int bank_of_address(int address) const;
    // Accesses by physical address: the transpose is off for the call.
    int write_untransposed(int address, const Data& value, const Data* tag_source = nullptr);
    Data read_untransposed(int address, int* status, int force = 0, const char* name = nullptr);

    // The tag slot of an address (tags kept and its page existing), else null.
    std::unique_ptr<Memory_tag>* tag_ptr(int address);
    // Fills the address's tag from the writing reference packet (null: an
    // artificial write).
    void set_tag(int address, const Data* packet);
    // The text of the address's tag, "" when there is none.
    const char* tag_str(int address);

    // The expected-writes history (ascending addresses) of the end-of-test
    // check.
    void set_history(std::vector<int32_t> addresses) { history_ = std::move(addresses); }
    const std::vector<int32_t>& history() const { return history_; }
    // 1 when the chip wrote no word outside the history.
    int check_end_of_test();

    void print() const;

    Chip* chip() const { return chip_; }
    int page_addr_width() const { return page_addr_width_; }
    int page_count() const { return page_count_; }
    int pages_in_use() const;
    bool keep_tags() const { return keep_tags_; }
    uint32_t phys_bank_mask() const { return phys_bank_mask_; }
    uint32_t virt_bank_mask() const { return virt_bank_mask_; }
    int transpose_shift() const { return transpose_shift_; }

private:
    friend int set_phys_bank_bits(Memory* m, uint32_t mask);
    friend int set_transpose_bits(Memory* m, uint32_t phys_mask, uint32_t virt_mask);

    struct Page_slot {
        std::unique_ptr<Array> page;
        std::unique_ptr<std::unique_ptr<Memory_tag>[]> tags;
    };

    // The write rule's protection notice.
    void protection_notice(int address, bool zero) const;
    Array* make_page(Page_slot& slot);

    Chip* chip_ = nullptr;
    int page_addr_width_ = 0;
    int page_mask_ = 0;
    int page_count_ = 0;
    bool keep_tags_ = false;
    std::vector<Page_slot> pages_;
    uint32_t phys_bank_mask_ = 0;
    uint32_t virt_bank_mask_ = 0;
    int transpose_shift_ = 0;
    int phys_bank_shift_ = 0;
    int virt_bank_shift_ = 0;
    std::vector<int32_t> history_;
};

// Records a memory's physical bank bits: one bit, or two adjacent bits,
// below bit 25. 1 (also when unchanged), or 0 after a report.
int set_phys_bank_bits(Memory* m, uint32_t mask);
// Sets the address transpose between the physical and the (lower) virtual
// bank bits of the same shape. 1, or 0 after a report.
int set_transpose_bits(Memory* m, uint32_t phys_mask, uint32_t virt_mask);

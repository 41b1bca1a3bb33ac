// What one generated reference does to the expected state: the memory
// words it reads or writes, the transfer registers it fills, and the
// values before and after, so that it can be undone, compared and printed.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

class Cg_fbox;
class Cg_memory;
class Cg_uword;
class Reg;

// The reference commands by their index in ref_cmd_type_names.
enum Ref_command {
    CMD_READ,
    CMD_READ_LOCK,
    CMD_WRITE,
    CMD_WRITE_UNLOCK,
    CMD_UNLOCK,
    CMD_R_FIFO_RD,
    CMD_T_FIFO_WR,
    CMD_PUSH,
    CMD_POP,
    CMD_BIT_SET,
    CMD_BIT_CLR,
    CMD_TEST_AND_SET,
    CMD_TEST_AND_CLR,
    CMD_INCR,
    CMD_HASH48,
    CMD_HASH64,
    CMD_CSR_WR,
    CMD_CSR_RD,
    CMD_FAST_WR,
    CMD_INVALID,
    CMD_READ_IO,
    CMD_WRITE_IO
};

class Cg_mem_ref {
public:
    Cg_mem_ref(Reg* first_xfer, Cg_uword* uword, int signal, int command, int count, Cg_memory* memory,
               uint32_t address, int thread);
    // Undoes the reference when it was applied.
    ~Cg_mem_ref();
    Cg_mem_ref(const Cg_mem_ref&) = delete;
    Cg_mem_ref& operator=(const Cg_mem_ref&) = delete;

    int signal;
    int command;
    uint32_t address;
    int64_t fifo_address = -1;
    Cg_memory* memory;
    Cg_memory* second_memory = nullptr;
    int thread;
    bool xfer_linked = false;
    Reg* first_xfer;
    int count;
    int list = -1;             // push/pop list of a push or pop
    int csr_type = 8;          // the CSR of a csr_rd or csr_wr
    int64_t unlock_data = -1;  // what a write_unlock writes: the locked word read, plus one
    int64_t popped = -1;       // the element a pop took off its list
    int byte_enables = 15;     // of a read
    // A read whose unit reads ahead: the 16 longwords after it need values.
    bool prefetch = false;
    int byte_mask = 255;  // of a write
    // The words a target abort ended (bit i: word i): a read gets all ones
    // for them, a write loses them, and with abort_drops_rest every word
    // after the first of them.
    uint32_t aborted = 0;
    bool abort_drops_rest = false;
    // A transfer from the SDRAM into the transmit FIFO: its byte alignment
    // and order, whether it continues a chain (and so starts from the
    // chain's residue instead of reading a quadword to fill it), and the
    // residue: in from the chain, then what it leaves.
    int align = 0;
    bool little_endian = false;
    bool continues_chain = false;
    uint32_t align_carry[2] = {0, 0};
    uint32_t read_skip = 0;  // SDRAM longwords read only to fill the residue
    std::vector<uint32_t> mem_after, mem_read, mem_before, reg_results, reg_before, reg_written;
    Cg_uword* uword;
    Cg_uword* completed_by = nullptr;
    bool applied = false;

    // Applies the reference: 1, or 0 (nothing changed) when a word lies in
    // no region of the memory.
    int update_state();
    void undo_state();
    void hold_xfer_regs(bool on);
    // The longwords first..last as a reference of their own (not applied).
    std::unique_ptr<Cg_mem_ref> split(int first, int last) const;
    // Writes the compare records into w (comments into printer's source);
    // the number of words written.
    int meta_data(std::vector<uint32_t>& w, Cg_fbox* printer) const;
    int meta_words() const;
    bool has_memory_data() const { return !mem_after.empty(); }
    bool has_register_data() const { return !reg_results.empty(); }

    // Word i from start in m as the listing names it (quadword halves).
    std::string address_text(const Cg_memory* m, uint32_t start, int i) const;

private:
    Reg* xfer(int i) const;
};

using Mem_ref_list = std::list<std::unique_ptr<Cg_mem_ref>>;

// Splits the reference at *it around the words the later one rewrites,
// so each word is compared for its last writer only: true when split (the
// pieces are in the list and *it is gone).
bool trim_overlap(Mem_ref_list& list, Mem_ref_list::iterator& it, const Cg_mem_ref& later);

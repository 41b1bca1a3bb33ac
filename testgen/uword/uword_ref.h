// The uwords that issue a reference to a memory or unit of the chip: the
// reference fields and generation they share, and the kinds built on them.
#pragma once

#include "testgen/uword/cg_uword.h"

class Cg_memory;
class Reg_bank;

enum Swap_kind { NO_SWAP, CTX_SWAP, VOLUNTARY_SWAP, SIG_DONE, SIG_DONE2, CANT_SWAP, SWAP_UNDRAWN };

class Cg_uword_io_ref : public Cg_uword {
public:
    Cg_uword_io_ref(Cg_fbox* f, Cg_uword* p, int kind, int signal);
    ~Cg_uword_io_ref() override;

    int deferment = 4;
    int swap = SWAP_UNDRAWN;
    int command = 19;
    int count = 0;
    bool indirect_ref = false;
    bool second_half = false;
    int queue = 6;
    Reg* first_xfer = nullptr;
    int held_regs = 0;  // transfer registers this uword allocated
    int byte_mask = 255;
    int pushpop_queue = 0;
    int tfifo_align = 0;              // T-FIFO byte alignment of a t_fifo_wr
    Cg_memory* ref_memory = nullptr;  // the memory addressed, or none
    int64_t fifo_address = -1;        // FIFO longword of a FIFO transfer (even)
    Cg_mem_ref* mem_ref = nullptr;    // owned by the pending or a completed list
    // The transfer registers' values a write sent, kept for the bus
    // master's request: trimming may later cut the reference's record.
    std::vector<uint32_t> written_data;

    // The shared generation with the kind's banks and memory: the uword,
    // or none (destroyed).
    static Cg_uword* gen_common(Cg_uword_io_ref* u, Reg_bank* read_bank, Reg_bank* write_bank, Cg_memory* m,
                                int command, int swap);
    static Cg_uword* finish_reference(Cg_uword_io_ref* u, int swap);

    int apply() override;
    bool is_valid() override;
    int swap_defer_count() override { return swap == CTX_SWAP || swap == VOLUNTARY_SWAP ? 2 : 0; }
    int defer_count() override { return deferment; }
    int max_defer() override { return 1; }
    bool swaps_context() override { return swap == CTX_SWAP; }
    bool is_indirect_ref() override { return indirect_ref; }
    bool is_io_ref() override { return true; }
    virtual const char* command_name() const;
    virtual bool check_queue();
    virtual int print_count() const { return count; }
    // The comment lines every reference starts its source with.
    void print_common_source();
    // ", swap" ... ", defer[n]" with the kind's markers in between.
    std::string suffix(const std::string& markers) const;
    // Changes the swap, moving its sample.
    void set_swap(int s);

    // The count, or the bit operation's name, as the reference prints it.
    std::string count_text() const;
    // Counts the command's sample.
    void record_command();
    // Immed uwords in front of this reference that load v with the comment;
    // into a relative general register (in *reg) when reg is given.
    bool load_constant(uint32_t v, const std::string& comment, Reg** reg);

private:
    bool samples_[3] = {};  // command, swap, deferment counted
    friend class Cg_uword_scratch;
};

class Cg_uword_sram : public Cg_uword_io_ref {
public:
    Cg_uword_sram(Cg_fbox* f, Cg_uword* p);
    ~Cg_uword_sram() override;
    static Cg_uword* gen_uword(Cg_fbox* f, Cg_uword* previous);
    bool check_queue() override;
    int apply() override;
    void print_source() override;
    int print_amba_request() override;
    // The memory behind the unit the flags choose.
    Cg_memory* target() const;

    bool flash_ref = false, mac_ref = false;
    bool queue_sampled = false;
    // An unlock: the read_lock it completes (lock_for, while it is made),
    // the one it completed and the registers it freed.
    Cg_uword_sram* lock_for = nullptr;
    Cg_uword_sram* unlocked = nullptr;
    int unlocked_regs = 0;
};

class Cg_uword_hash : public Cg_uword_io_ref {
public:
    Cg_uword_hash(Cg_fbox* f, Cg_uword* p);
    ~Cg_uword_hash() override;
    static Cg_uword* gen_uword(Cg_fbox* f, Cg_uword* previous);
    bool is_fbi_ref() override { return true; }
    void print_source() override;
    int hash_type = 2;
};

class Cg_uword_csr : public Cg_uword_io_ref {
public:
    Cg_uword_csr(Cg_fbox* f, Cg_uword* p);
    ~Cg_uword_csr() override;
    // A csr_wr of a given register and type comes from the prologue; the
    // random body draws both (command 19, type 8).
    static Cg_uword* gen_uword(Cg_fbox* f, Cg_uword* previous, int command = 19, Reg* reg = nullptr,
                               int csr_type = 8, int swap = NO_SWAP);
    bool is_fbi_ref() override { return true; }
    void print_source() override;
    int csr_type = 8;
    bool type_sampled = false;
    uint32_t write_data = 0;  // what a csr_wr writes, as it is issued
};

// Writes the chip's hash multipliers into their CSRs at the start of the
// current thread: 1, or 0 when that cannot be generated.
int gen_hash_prologue(Cg_fbox* f);

// The unlock that completes the current thread's outstanding read_lock,
// when one is due: the last uword made, or none.
Cg_uword* try_unlock_completion(Cg_fbox* f);
Cg_uword* gen_unlock_completion(Cg_fbox* f);

class Cg_uword_scratch : public Cg_uword_io_ref {
public:
    Cg_uword_scratch(Cg_fbox* f, Cg_uword* p);
    static Cg_uword* gen_uword(Cg_fbox* f, Cg_uword* previous);
    bool is_fbi_ref() override { return true; }
    void print_source() override;
};

class Cg_uword_sdram : public Cg_uword_io_ref {
public:
    Cg_uword_sdram(Cg_fbox* f, Cg_uword* p);
    ~Cg_uword_sdram() override;
    static Cg_uword* gen_uword(Cg_fbox* f, Cg_uword* previous);
    bool check_queue() override;
    int print_count() const override { return count / 2; }
    void print_source() override;
    int print_amba_request() override;
    bool chain_ref = false;
    Cg_uword_sdram* chain_prev = nullptr;
    bool amba_prefetch = false;
    bool queue_sampled = false;
};

// The FBI's own transfers between the FIFOs and SRAM transfer registers:
// a read of the receive FIFO, a write of the transmit FIFO.
class Cg_uword_rfifo : public Cg_uword_io_ref {
public:
    Cg_uword_rfifo(Cg_fbox* f, Cg_uword* p);
    static Cg_uword* gen_uword(Cg_fbox* f, Cg_uword* previous);
    bool is_fbi_ref() override { return true; }
    int print_count() const override { return count / 2; }
    void print_source() override;
};

class Cg_uword_tfifo : public Cg_uword_io_ref {
public:
    Cg_uword_tfifo(Cg_fbox* f, Cg_uword* p);
    static Cg_uword* gen_uword(Cg_fbox* f, Cg_uword* previous);
    bool is_fbi_ref() override { return true; }
    int print_count() const override { return count / 2; }
    void print_source() override;
};

// A write of ten bits of data into an FBI register: no transfer register,
// no address and no context swap.
class Cg_uword_fast_wr : public Cg_uword_io_ref {
public:
    Cg_uword_fast_wr(Cg_fbox* f, Cg_uword* p);
    ~Cg_uword_fast_wr() override;
    static Cg_uword* gen_uword(Cg_fbox* f, Cg_uword* previous);
    int print_count() const override { return 0; }
    void print_source() override;
    uint32_t fast_wr_data = 0;
    int fast_wr_addr = 5;
};

// The override word an indirect reference finds on the ALU output of the
// uword before it: the FIFO address and alignment, a quadword count, or a
// byte mask. -1 when a FIFO address and a byte mask are both asked for.
int64_t ind_overlapping_data(int alignment, int fifo_address, int quadwords, int byte_mask);

// Byte masks of an SDRAM read-modify-write: any but the full mask for a
// microengine; for the bus master whole halves and aligned pairs, never
// all or nothing.
int microengine_byte_mask();
int bus_master_byte_mask();
// The byte mask of a PCI reference: one half drawn, used for both.
int pci_byte_mask();

// The chained SDRAM reference of u's thread whose chain is still open
// (looking from u itself when include_self), or none.
Cg_uword_io_ref* open_sdram_chain(Cg_uword* u, bool include_self);

// The nearest reference before u that completes with signal, or none.
Cg_uword_io_ref* nearest_ref(Cg_uword* u, int signal);

// The ordering class of a command: FBI references of different classes
// are not outstanding together in a thread.
int ref_ordering_class(int command);

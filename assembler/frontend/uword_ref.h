// The instructions that start a reference outside the ALU: SRAM, SDRAM
// and scratchpad accesses (with the SDRAM CRC forms), PCI DMA, FBI CSR
// accesses, the hash unit, fast writes, the receive and transmit FIFOs,
// and the microengine's own CSRs. They check operands and qualifiers, tell
// the analyses which transfer registers carry data out and in and which
// signal ends the reference, and rename opcode and operands for the
// definition file.
#pragma once

#include "assembler/frontend/uword.h"

// FBI CSRs usable by csr and fast_wr.
enum : int {
    CSR_READ = 0x1,
    CSR_WRITE = 0x2,
    CSR_FAST_WR = 0x4,
    CSR_CSR = 0x8,
    CSR_TWO_XFERS = 0x10,   // the access uses two consecutive transfer registers
    CSR_XFER_COUNT = 0x20,  // the access takes a transfer count operand (1 to 4)
};

struct Csr_entry {
    const char* name;  // as the definition file spells it
    int flags;
    const char* alias;  // another spelling users meet, or null
};

constexpr int CSR_TABLE_SIZE = 43;
extern const Csr_entry csr_table[CSR_TABLE_SIZE];
// By name or alias; null when the name is not an FBI CSR.
const Csr_entry* find_csr(const std::string& name);

constexpr int LOCAL_CSR_COUNT = 19;
extern const char* const local_csr_names[LOCAL_CSR_COUNT];
bool is_local_csr_name(const std::string& name);

// Number of transfer registers that follow reg in one sequence, reg
// included: its .xfer_order chain, or registers placed by hand at the next
// addresses.
int xfer_sequence_length(Register* reg);

// What the references that may swap the context or signal share.
class Uword_reference : public Uword {
public:
    Uword_reference(Token_list tokens, int kind) : Uword(std::move(tokens), kind) {}
    void emit(FILE* f, bool line_records) override;
    bool is_io_reference() override { return true; }
    bool has_sig_done() override { return has_qualifier("sig_done"); }
    int branch_latency() override { return swaps_context() ? 1 : 0; }
    bool swaps_context() override { return has_qualifier("ctx_swap") || has_qualifier("voluntary_swap"); }
    int min_spacing() override { return 0; }

protected:
    // ctx_swap, voluntary_swap, sig_done and defer, and their exclusions;
    // with_chain_ref adds chain_ref to the exclusions.
    bool check_signal_qualifiers(bool with_chain_ref);
    // The transfer register operand: SRAM or SDRAM kind and relative.
    bool check_xfer_operand(int number, bool sdram);
    // A or B absolute: refused.
    bool refuse_absolute(Register* a, Register* b);
    // Operands a_number and b_number: constants or relative registers, a
    // constant within 5 bits.
    bool check_address_operands(int a_number, int b_number);
    // The group of transfer registers starting at operand xfer holds count.
    bool check_xfer_group(int xfer, int count);
    // The rewrite before writing: address operands on their banks, "_ai"
    // or "_bi" for an immediate, count operand renamed.
    void rewrite_address_form(int count_operand);
    bool finish();
};

// sram, sdram, scratch, sdram_crc: command, xfer, A, B, count or bit op.
class Uword_mem : public Uword_reference {
public:
    Uword_mem(Token_list tokens, int kind);
    void emit(FILE* f, bool line_records) override;
    Uword_token* a_operand() override { return operand(3); }
    Uword_token* b_operand() override { return operand(4); }
    bool verify_operands(Register* a, Register* b) override;
    bool check_sequence() override;
    int adjacency_flags(bool successor_query) override;
    bool uses_as_write_data(Register* reg) override;
    Register* dest_register() override;
    Register* write_xfer_register() override;
    Register* read_xfer_register() override { return dest_register(); }
    int xfer_register_count() override;
    int memory_unit() override;
    bool waits_for_signal(int unit) override;

    bool crc_form = false;

private:
    std::string command() const { return operand_text(1); }
    bool is_sdram() const { return kind == UK_SDRAM; }
    // The count operand, 1 when it is not a number.
    int count() const;
    bool crc_rules();
    bool crc_qualifier_rules();
    // The last, plain case of the CRC rules; mask_prefix names the byte-mask
    // qualifiers ("mask_%d_bytes" or "crc_mask_%d").
    bool crc_mask_rules(const char* mask_format, bool needs_chain_ref, const char* sig_done_text);
    // Adds a qualifier token before another (or at the end).
    void add_qualifier(const char* name, Uword_token* before);
};

// pci_dma: A, B, queue. The SDRAM unit moves the data for the PCI unit.
class Uword_pci_dma : public Uword_reference {
public:
    explicit Uword_pci_dma(Token_list tokens) : Uword_reference(std::move(tokens), UK_PCI_DMA) {}
    void emit(FILE* f, bool line_records) override;
    Uword_token* a_operand() override { return operand(1); }
    Uword_token* b_operand() override { return operand(2); }
    bool verify_operands(Register* a, Register* b) override;
    bool check_sequence() override { return check_defer_shadow(); }
};

// csr: command, xfer, CSR name, [transfer count].
class Uword_csr : public Uword_reference {
public:
    explicit Uword_csr(Token_list tokens) : Uword_reference(std::move(tokens), UK_CSR) {}
    void emit(FILE* f, bool line_records) override;
    bool verify_operands(Register* a, Register* b) override;
    bool check_sequence() override { return check_defer_shadow(); }
    int adjacency_flags(bool successor_query) override;
    bool uses_as_write_data(Register* reg) override;
    Register* dest_register() override;
    Register* write_xfer_register() override;
    Register* read_xfer_register() override { return dest_register(); }
    int xfer_register_count() override;
    int memory_unit() override { return UNIT_FBI; }
    bool waits_for_signal(int unit) override
    {
        return has_qualifier("ctx_swap") ? unit == UNIT_FBI : unit == 0;
    }
};

// hash1_48 ... hash3_64: xfer.
class Uword_hash : public Uword_reference {
public:
    explicit Uword_hash(Token_list tokens) : Uword_reference(std::move(tokens), UK_HASH) {}
    bool verify_operands(Register* a, Register* b) override;
    bool check_sequence() override;
    int adjacency_flags(bool successor_query) override;
    bool uses_as_write_data(Register* reg) override { return reg && reg == Register::get_Reg(operand(1)); }
    Register* dest_register() override { return nullptr; }
    Register* write_xfer_register() override { return Register::get_Reg(operand(1)); }
    Register* read_xfer_register() override { return Register::get_Reg(operand(1)); }
    int xfer_register_count() override;
    int memory_unit() override { return UNIT_FBI; }
    bool waits_for_signal(int unit) override
    {
        return has_qualifier("ctx_swap") ? unit == UNIT_FBI : unit == 0;
    }
};

// fast_wr: value, CSR name.
class Uword_fast_wr : public Uword {
public:
    explicit Uword_fast_wr(Token_list tokens) : Uword(std::move(tokens), UK_FAST_WR) {}
    void emit(FILE* f, bool line_records) override;
    bool verify_operands(Register* a, Register* b) override;
    bool check_sequence() override { return check_defer_shadow(); }
    bool is_io_reference() override { return true; }
    int adjacency_flags(bool successor_query) override;
};

// r_fifo_rd, t_fifo_wr: xfer, A, B, count.
class Uword_fifo : public Uword_reference {
public:
    Uword_fifo(Token_list tokens, int kind) : Uword_reference(std::move(tokens), kind) {}
    void emit(FILE* f, bool line_records) override;
    Uword_token* a_operand() override { return operand(2); }
    Uword_token* b_operand() override { return operand(3); }
    bool verify_operands(Register* a, Register* b) override;
    bool check_sequence() override;
    int adjacency_flags(bool successor_query) override;
    bool uses_as_write_data(Register* reg) override;
    Register* dest_register() override;
    Register* write_xfer_register() override;
    Register* read_xfer_register() override { return dest_register(); }
    int xfer_register_count() override;
    int memory_unit() override { return UNIT_FBI; }
    bool waits_for_signal(int unit) override { return unit == UNIT_FBI; }

private:
    int count() const;
};

// local_csr_rd: local CSR name.
class Uword_local_csr_rd : public Uword {
public:
    explicit Uword_local_csr_rd(Token_list tokens) : Uword(std::move(tokens), UK_LOCAL_CSR_RD) {}
    bool verify_operands(Register* a, Register* b) override;
    bool check_sequence() override;
    bool uses_local_unit() override { return true; }
    int is_local_csr_access() override { return 1; }
};

// local_csr_wr: local CSR name, value.
class Uword_local_csr_wr : public Uword {
public:
    explicit Uword_local_csr_wr(Token_list tokens) : Uword(std::move(tokens), UK_LOCAL_CSR_WR) {}
    void emit(FILE* f, bool line_records) override;
    Uword_token* a_operand() override { return operand(2); }
    bool verify_operands(Register* a, Register* b) override;
    bool check_sequence() override;
    bool uses_local_unit() override { return true; }
    int is_local_csr_access() override { return 1; }
};

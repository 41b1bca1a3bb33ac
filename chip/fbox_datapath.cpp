// The microengine datapath: register banks and transfer registers, the
// operand multiplexers of p2 with their bypasses, the shifter, byte merge
// and ALU of p3 with the condition codes, the write-back of p4, and the
// bit-search result registers.
#include "chip/fbox.h"
#include "kernel/messages.h"

namespace {

inline uint32_t bits(uint32_t w, int msb, int lsb)
{
    return (w >> lsb) & ((1u << (msb - lsb + 1)) - 1);
}
inline uint32_t bit(uint32_t w, int n)
{
    return (w >> n) & 1;
}

// A register-file word, read without the validity check (index already
// within the file).
inline uint32_t file_word(const Array& a, uint32_t index)
{
    return Fbox_array_access::word(a, index);
}

inline void file_write(Array& a, uint32_t index, uint32_t value)
{
    Fbox_array_access::write(a, index, value);
}

// A write whose index comes from a register not masked to the array.
inline void checked_write(Array& a, uint32_t index, uint32_t value)
{
    a.Array::write_lw(static_cast<int>(index), value);
}

// A write transfer register read by a pull: an unwritten register is
// reported and its content driven all the same.
uint32_t pull_word(Array& a, uint32_t index, const char* failed)
{
    int status = 1;
    a.Array::read_lw(static_cast<int>(index), &status);
    if (!status) {
        sim_error("%s", failed);
        uint32_t* w = index < static_cast<uint32_t>(a.size())
                          ? a.Array::word_ptr(static_cast<int>(index))
                          : nullptr;
        return w ? *w : 0;
    }
    return file_word(a, index);
}

inline bool is_sdram_xfer(uint32_t addr)
{
    return addr >= 0xA0 && addr <= 0xBF;
}
inline bool is_sram_xfer(uint32_t addr)
{
    return addr >= 0x80 && addr <= 0x9F;
}

inline uint32_t carry_of(uint32_t a, uint32_t b)
{
    return static_cast<uint32_t>((static_cast<uint64_t>(a) + b) >> 32);
}

}  // namespace

// ---------------------------------------------------------------------------
// Decode-time signals of the word in p3 (and the bit search of p4).

void fbox_decode_p3_datapath(Fbox& f)
{
    Fbox_ctl& c = f.ctl;
    const uint32_t n = c.p3_dest_op_addr;
    const bool writes = n != NO_DEST && !c.p3_abort;
    c.p3_gpr_a_wr_en = writes && (n >> 6) == 0;
    c.p3_gpr_b_wr_en = writes && (n >> 6) == 1;
    c.p3_sdram_write_xfer_wr_en = writes && (n >> 5) == 5;
    c.p3_sram_write_xfer_wr_en = writes && (n >> 5) == 4;
    c.p3_load_cc_en = c.p3_load_cc && !c.p3_abort;

    const bool find_first = uword_class(c.p3_uword) == UC_FIND_BSET;
    c.p3_find_first_bit_set = find_first && bits(c.p3_uword, 22, 21) == 0;
    c.p3_bset_clr_result_regs = find_first && bit(c.p3_uword, 26);

    c.find_first_bit_result = 0;
    if (c.p4_find_first_bit_set) {
        const uint32_t low = f.dp.w_bus & 0xFFFF;
        if (low)
            c.find_first_bit_result = 0x100 + static_cast<uint32_t>(__builtin_ctz(low));
    }
}

// ---------------------------------------------------------------------------
// Combinational datapath.

void fbox_datapath(Fbox& f)
{
    Fbox_dp& d = f.dp;
    Fbox_ctl& c = f.ctl;

    // 1. Bank reads of the word in p2.
    d.gpr_a_data = file_word(*d.gpr_a, c.p2_a_op_addr & 0x3F);
    d.gpr_b_data = file_word(*d.gpr_b, c.p2_b_op_addr & 0x3F);

    // 2. Write-back of the word in p4, after the reads.
    if (c.p4_gpr_a_wr_en)
        file_write(*d.gpr_a, c.p4_dest_op_addr & 0x3F, d.w_bus);
    else if (c.p4_gpr_b_wr_en)
        file_write(*d.gpr_b, c.p4_dest_op_addr & 0x3F, d.w_bus);
    if (c.p4_sdram_write_xfer_wr_en)
        file_write(*d.sdram_write_xfer, c.p4_dest_op_addr & 0x1F, d.w_bus);
    if (c.p4_sram_write_xfer_wr_en)
        file_write(*d.sram_write_xfer, c.p4_dest_op_addr & 0x1F, d.w_bus);

    // 3. Pushes into the read transfer registers and the local CSRs (rare:
    //    one test for all three).
    if (c.p4_sdram_read_xfer_wr_en | c.p4_sram_read_xfer_wr_en | c.p4_fbox_csr_wr_en) {
        if (c.p4_sdram_read_xfer_wr_en) {
            checked_write(*d.sdram_read_xfer, c.p4_sdram_xfer_push_addr,
                          f.links.sdram_push_data.value());
            if (f.links.dc_odd_cycle.value())
                fbox_sample_read_latency(f, true, c.p4_sdram_xfer_push_addr);
        }
        if (c.p4_sram_read_xfer_wr_en) {
            d.sram_amba_data = f.links.sbus_push_data.value();
            checked_write(*d.sram_read_xfer, c.p4_sram_xfer_push_addr, d.sram_amba_data);
            fbox_sample_read_latency(f, false, c.p4_sram_xfer_push_addr);
        }
        if (c.p4_fbox_csr_wr_en) {
            d.sram_amba_data = f.links.sbus_push_data.value();
            fbox_local_csr_access(f, c.p4_sram_xfer_push_addr, d.sram_amba_data, true);
        }
    }

    // 4. Transfer-register read of the word in p2.
    const uint32_t a_addr = c.p2_a_op_addr;
    const uint32_t b_addr = c.p2_b_op_addr;
    if (is_sdram_xfer(a_addr) && c.p2_a_rd_mux1 != 1)
        d.xreg_bus = file_word(*d.sdram_read_xfer, a_addr & 0x1F);
    else if (is_sram_xfer(a_addr) && c.p2_a_rd_mux1 != 1)
        d.xreg_bus = file_word(*d.sram_read_xfer, a_addr & 0x1F);
    else if (is_sdram_xfer(b_addr))
        d.xreg_bus = file_word(*d.sdram_read_xfer, b_addr & 0x1F);
    else
        d.xreg_bus = file_word(*d.sram_read_xfer, b_addr & 0x1F);

    // 5. Pulls out of the write transfer registers.
    if (c.p4_sdram_write_xfer_rd_en | c.p4_sram_write_xfer_rd_en | c.p4_fbox_csr_rd_en) {
        if (c.p4_sdram_write_xfer_rd_en) {
            const uint32_t v = pull_word(*d.sdram_write_xfer, c.p4_sdram_xfer_pull_addr,
                                         "sdram_write_xfer read operation failed.\n");
            f.links.sdram_pull_data.drive(v);
        }
        if (c.p4_sram_write_xfer_rd_en) {
            d.sram_amba_data = pull_word(*d.sram_write_xfer, c.p4_sram_xfer_pull_addr,
                                         "sram_write_xfer read operation failed.\n");
            f.links.sbus_pull_data.drive(d.sram_amba_data);
        }
        if (c.p4_fbox_csr_rd_en) {
            d.sram_amba_data = fbox_local_csr_access(f, c.p4_sram_xfer_pull_addr, 0, false);
            f.links.sbus_pull_data.drive(d.sram_amba_data);
        }
    }

    // 6. Local CSR accesses of the pipeline: a write from p4, a read from
    //    p3 into the immediate of the word behind it.
    if (c.p4_fbox_csr_wr_uword && !c.p4_abort)
        fbox_local_csr_access(f, bits(c.p4_uword, 11, 7), d.w_bus, true);
    if (c.p3_fbox_csr_uword && !bit(c.p3_uword, 20) && !c.p3_abort)
        c.p2_immed_data = fbox_local_csr_access(f, bits(c.p3_uword, 11, 7), c.p2_immed_data, false);

    // 7. First operand multiplexer of the word in p2.
    switch (c.p2_a_rd_mux1) {
    case 0: d.p2_a1_op = d.gpr_a_data; break;
    case 1: d.p2_a1_op = c.p2_immed_data; break;
    case 2: d.p2_a1_op = d.w_bus; break;
    default: sim_error("Improper P2 A operand mux1 select\n"); break;
    }
    switch (c.p2_b_rd_mux1) {
    case 0: d.p2_b1_op = d.gpr_b_data; break;
    case 1: d.p2_b1_op = c.p2_immed_data; break;
    case 2: d.p2_b1_op = d.w_bus; break;
    default: sim_error("Improper P2 B operand mux1 select\n"); break;
    }

    // 8. Shifter of the word in p3.
    const uint32_t s = c.p3_right_shift_amt & 0x1F;
    const uint32_t A = d.p3_a_in;
    const uint32_t B = d.p3_b_in;
    if (s == 0 && c.p3_shift_cntl == 0) {
        d.p3_shift_out = B;
    } else {
        switch (c.p3_shift_cntl & 3) {
        case 0: d.p3_shift_out = s ? (B >> s) | (B << (32 - s)) : B; break;
        case 1: d.p3_shift_out = B >> s; break;
        case 2: d.p3_shift_out = B << ((32 - s) & 0x1F); break;
        case 3:
            d.p3_shift_out =
                static_cast<uint32_t>(((static_cast<uint64_t>(B) << 32) | A) >> s);
            break;
        }
    }

    // 9. Byte merge into the ALU's B input.
    d.p3_data_mix = c.p3_clear_data_mix ? 0 : A;
    if (c.p3_lsb_nybble_load) {
        d.alu_b_in = (d.p3_data_mix & ~0xFu) | (d.p3_shift_out & 0xFu);
    } else if (c.p3_byte_mux_set == 15) {
        d.alu_b_in = d.p3_shift_out;
    } else {
        uint32_t from_shift = 0;
        for (int i = 0; i < 4; ++i)
            if (bit(c.p3_byte_mux_set, i))
                from_shift |= 0xFFu << (8 * i);
        d.alu_b_in = (d.p3_shift_out & from_shift) | (d.p3_data_mix & ~from_shift);
    }

    // 10. ALU; the carry is the carry out of bit 31 of the addition named.
    const uint32_t Bp = d.alu_b_in;
    switch (c.p3_alu_op) {
    case 0: d.alu_out = Bp; d.p3_alu_carry_out = carry_of(A, Bp); break;
    case 1: d.alu_out = ~Bp; d.p3_alu_carry_out = carry_of(A, ~Bp); break;
    case 2: d.alu_out = A & Bp; d.p3_alu_carry_out = carry_of(A, Bp); break;
    case 3: d.alu_out = A & ~Bp; d.p3_alu_carry_out = carry_of(A, ~Bp); break;
    case 4: d.alu_out = Bp & ~A; d.p3_alu_carry_out = carry_of(~A, Bp); break;
    case 5: d.alu_out = A ^ Bp; d.p3_alu_carry_out = carry_of(A, Bp); break;
    case 6: d.alu_out = A | Bp; d.p3_alu_carry_out = carry_of(A, Bp); break;
    case 8: d.alu_out = A - Bp; d.p3_alu_carry_out = A >= Bp; break;
    case 9: d.alu_out = Bp - A; d.p3_alu_carry_out = Bp >= A; break;
    case 10: case 12: case 13: case 14:
        d.alu_out = A + Bp;
        d.p3_alu_carry_out = carry_of(A, Bp);
        break;
    case 15: {
        const uint64_t sum = static_cast<uint64_t>(A) + Bp + (c.cc_carry & 1);
        d.alu_out = static_cast<uint32_t>(sum);
        d.p3_alu_carry_out = static_cast<uint32_t>(sum >> 32);
        break;
    }
    default:
        // 11 has no function, and 7 is resolved in p2.
        if (!c.p3_abort)
            sim_error("Invalid ALU operation selected\n");
        break;
    }

    // 11. A local CSR write to ctx_enables (CSR 10) drives a zero result.
    if (c.p3_fbox_csr_uword && bit(c.p3_uword, 20) && !bit(c.p3_uword, 5) &&
        bits(c.p3_uword, 11, 7) == 10)
        d.alu_out = 0;

    // 12. Flags.
    d.p3_alu_neg = d.alu_out >> 31;
    d.p3_alu_zero = d.alu_out == 0;
}

// ---------------------------------------------------------------------------
// Operand selection for the words in p1 and p2.

void fbox_operand_select(Fbox& f)
{
    Fbox_dp& d = f.dp;
    Fbox_ctl& c = f.ctl;

    // 1. Shift amount of the word in p2: an indirect amount comes from the
    //    A operand of the word one stage ahead.
    const bool shifting = c.p2_alu_shift_uword || c.p2_ld_field_uword || c.p2_find_bset_uword;
    if (shifting && c.p2_direct_shift_amt == 0 && c.p2_shift_cntl != 0)
        c.p2_shift_amt = d.p3_a_in & 0x1F;
    else
        c.p2_shift_amt = c.p2_direct_shift_amt;

    // 2. Write bypass: the word in p3 writes what the word in p1 reads.
    c.p1_a_write_bypass = c.a_op_addr == c.p3_dest_op_addr && !c.p3_abort;
    c.p1_b_write_bypass = c.b_op_addr == c.p3_dest_op_addr && !c.p3_abort;

    // 3. First multiplexer of the word in p1.
    c.p1_a_rd_mux1 = (c.p1_immed_op && !c.p1_b_immed) ? 1 : c.p1_a_write_bypass ? 2 : 0;
    c.p1_b_rd_mux1 = (c.p1_immed_op && c.p1_b_immed) ? 1 : c.p1_b_write_bypass ? 2 : 0;

    // 4. ALU bypass: the word in p2 produces what the word in p1 reads.
    c.p1_a_alu_bypass = c.p1_a_rd_mux1 != 1 && c.a_op_addr == c.p2_dest_op_addr && !c.p2_abort;
    c.p1_b_alu_bypass = c.p1_b_rd_mux1 != 1 && c.b_op_addr == c.p2_dest_op_addr && !c.p2_abort;

    // 5. Second multiplexer before the swap.
    c.p1_a_rd_mux2_preswap =
        ((c.a_op_addr & 0x80) && c.p1_a_rd_mux1 != 1) ? 1 : c.p1_a_alu_bypass ? 2 : 0;
    c.p1_b_rd_mux2_preswap =
        ((c.b_op_addr & 0x80) && c.p1_b_rd_mux1 != 1) ? 1 : c.p1_b_alu_bypass ? 2 : 0;

    // 6. Swap: each side takes the other's source; the other's own first
    //    multiplexer output is select 3.
    if (c.p1_operand_swap) {
        c.p1_a_rd_mux2 = c.p1_b_rd_mux2_preswap ? c.p1_b_rd_mux2_preswap : 3;
        c.p1_b_rd_mux2 = c.p1_a_rd_mux2_preswap ? c.p1_a_rd_mux2_preswap : 3;
    } else {
        c.p1_a_rd_mux2 = c.p1_a_rd_mux2_preswap;
        c.p1_b_rd_mux2 = c.p1_b_rd_mux2_preswap;
    }

    // 7. Second multiplexer of the word in p2.
    switch (c.p2_a_rd_mux2) {
    case 0: d.p2_a_op = d.p2_a1_op; break;
    case 1: d.p2_a_op = d.xreg_bus; break;
    case 2: d.p2_a_op = d.alu_out; break;
    case 3: d.p2_a_op = d.p2_b1_op; break;
    default: sim_error("Improper P2 A operand mux2 select\n"); break;
    }
    switch (c.p2_b_rd_mux2) {
    case 0: d.p2_b_op = d.p2_b1_op; break;
    case 1: d.p2_b_op = d.xreg_bus; break;
    case 2: d.p2_b_op = d.alu_out; break;
    case 3: d.p2_b_op = d.p2_a1_op; break;
    default: sim_error("Improper P2 B operand mux2 select\n"); break;
    }
}

// ---------------------------------------------------------------------------
// Clock edge.

void fbox_datapath_edge(Fbox& f)
{
    Fbox_dp& d = f.dp;
    Fbox_ctl& c = f.ctl;
    d.p3_a_in = d.p2_a_op;
    d.p3_b_in = d.p2_b_op;
    if (c.p3_load_cc_en) {
        c.cc_zero = d.p3_alu_zero;
        c.cc_neg = d.p3_alu_neg;
        c.cc_carry = d.p3_alu_carry_out;
    }
    c.alu_output_csr = c.alu_output;
    c.alu_output = d.alu_out;
    // An aborted word leaves the write-back bus as it was.
    if (!c.p3_abort)
        d.w_bus = d.alu_out;
}

// A search over successive 16-bit pieces keeps its first two hits with the
// number of the piece each was found in.
void fbox_bit_search_edge(Fbox& f)
{
    Fbox_ctl& c = f.ctl;
    if (c.p4_bset_clr_result_regs) {
        c.bset_result1 = 0;
        c.bset_result2 = 0;
        c.find_bset_ctr = 0;
    }
    if (c.p4_find_first_bit_set) {
        const uint32_t r = c.find_first_bit_result;
        const uint32_t hit = r + (c.find_bset_ctr & 0xF) * 16;
        if (c.bset_result1 == 0 && r != 0)
            c.bset_result1 = hit;
        else if (c.bset_result2 == 0 && r != 0)
            c.bset_result2 = hit;
        c.find_bset_ctr = (c.find_bset_ctr + 1) & 0xF;
    }
}

// An independent reading of a 32-bit microword as the microengine's stage
// p1/p2 decode takes it apart: class by bits 31:29 and 3:0, register-file
// addresses through the four field types, immediates, shifter and branch
// controls. Written from the pipeline's decode tables, not from the
// definition files, so that tests can check what the encoder produced.
#pragma once

#include <cstdint>
#include <string>

namespace oracle {

// Both bit numbers are inclusive, counted from 0 at the right. The range must be narrower than 32
// bits, since a shift by 32 is undefined.
inline uint32_t bits(uint32_t w, int msb, int lsb)
{
    return (w >> lsb) & ((1u << (msb - lsb + 1)) - 1);
}

// Only field types 0 and 8 need the bank from the caller. Types 1 and 4 carry it in the field, so
// they are called with BANK_NONE.
enum Bank { BANK_A, BANK_B, BANK_NONE };

// Register-file address of a field for context c: 0x00-0x3F bank A,
// 0x40-0x7F bank B, 0x80-0x9F SRAM, 0xA0-0xBF SDRAM transfer, 0xF0 none.
inline int reg_map_addr(int c, uint32_t f, int type, Bank bank)
{
    switch (type) {
    // Five bits: bit 4 selects a transfer register and bit 3 then picks SDRAM over SRAM. 0x19 in
    // context 0 gives 0xA1.
    case 0:
        if (f & 0x10)
            return (f & 0x8) ? 0xA0 + c * 8 + int(f & 7) : 0x80 + c * 8 + int(f & 7);
        return c * 16 + int(f & 0xF) + (bank == BANK_B ? 0x40 : 0);
    case 8: {
        // With bit 7 clear, bits 6:5 name a context outright instead of using c.
        int ctx = (f & 0x80) ? c : int((f >> 5) & 3);
        return reg_map_addr(ctx, f & 0x1F, 0, bank);
    }
    case 1:
        if (!(f & 0x80))
            return int(f);
        // Top bits 10 name a transfer register of any context: 0x99 is context 1, SDRAM, register
        // 1, so 0x80 + 8 + 1 + 0x20 = 0xA9.
        if ((f & 0xC0) == 0x80)
            return 0x80 + int((f >> 4) & 3) * 8 + int(f & 7) + ((f & 8) ? 0x20 : 0);
        // Top bits 11 leave a six-bit type 4 field relative to c: 0xD2 becomes 0x12, which is 0x42
        // in context 0.
        return reg_map_addr(c, f & 0x3F, 4, bank);
    case 4:
        // This test must come before the one on bit 5, which would otherwise take the "no
        // register" pattern for a transfer register.
        if ((f & 0x30) == 0x30)
            return 0xF0;
        if (f & 0x20)
            return (f & 8) ? 0xA0 + c * 8 + int(f & 7) : 0x80 + c * 8 + int(f & 7);
        return c * 16 + int(f & 0xF) + ((f & 0x10) ? 0x40 : 0);
    }
    return 0;
}

// decode() fills only what a class uses and leaves the rest at these defaults, so check cls before
// reading a field. -1 marks a value that was not decoded.
struct Word {
    std::string cls;  // "alu", "alu_shf", "jump", "bbyte", "mem", "find_bset", "tfifo", "rfifo",
                      // "ld_field", "immed", "csr", "fast_wr", "ctx_arb", "br_bit", "br", "local_csr", "nop"
    bool swap = false;
    int a = -1, b = -1, dest = 0xC0;
    int alu_op = 2;
    bool immed_op = false, b_immed = false;
    uint32_t immed = 0;
    int shift_amt = 0, shift_cntl = 1;
    int byte_mux = 15;
    // branches
    int mask = -1, stage = 0, defer = 0, ctx_mask = 0, ext_type = -1;
    bool guess = false;
    uint32_t target = 0;  // bits 16:7
    int segment_bit = 0;  // bit 17
    // context arbitration and references
    int wakeup = -1;
    bool arbitrates = false;
    int unit_cmd = -1, xfer = -1, count = -1;
    bool sig_done = false, chain_ref = false, scratch = false, indirect = false;
    bool priority_req = false, order_req = false;
    int csr = -1;
    uint32_t fast_value = 0;
    bool csr_write = false;
    bool csr_write_zero = false;  // the ALU output is forced to 0 for this write
};

inline Word decode(uint32_t w, int c = 0)
{
    Word d;
    uint32_t top = bits(w, 31, 29), low = bits(w, 3, 0);
    // These five-bit fields have no bank bit; the port they feed decides it.
    auto five = [&]() {
        d.a = reg_map_addr(c, bits(w, 16, 12), 0, BANK_A);
        d.b = reg_map_addr(c, bits(w, 11, 7), 0, BANK_B);
    };
    // The immediate replaces one source, but five() has already stored a register address for that
    // port, so test immed_op before using a or b.
    auto imm_by_bit5 = [&]() {
        d.immed_op = bits(w, 5, 5);
        d.b_immed = bits(w, 4, 4);
        if (d.immed_op)
            d.immed = d.b_immed ? bits(w, 11, 7) : bits(w, 16, 12);
    };
    auto shifter = [&]() {
        // Two bits count bytes and three count bits. A left shift is held as 32 minus the
        // distance: <<3 is 29, or 3 * 8 + 5.
        d.shift_amt = int(bits(w, 28, 27) * 8 + bits(w, 20, 18));
        d.shift_cntl = int(bits(w, 17, 17) * 2 + bits(w, 6, 6));
    };
    auto ref = [&]() {
        d.xfer = int(bits(w, 22, 20));
        // The count is held less one, so word_cnt_4 reads as 3.
        d.count = int(bits(w, 28, 26));
        d.sig_done = bits(w, 18, 18);
        d.arbitrates = bits(w, 19, 19);
        // Bit 17 has two meanings: a deferred swap when bit 19 is set, a chained reference when it
        // is clear.
        d.chain_ref = bits(w, 17, 17) && !bits(w, 19, 19);
        d.defer = (bits(w, 19, 19) && bits(w, 17, 17)) ? 1 : 0;
        d.priority_req = bits(w, 25, 25);
        // Inverted in the word: a clear bit makes the request.
        d.order_req = !bits(w, 24, 24);
        d.indirect = bits(w, 6, 6);
    };
    if (top <= 1) {
        d.cls = "alu_shf";
        d.swap = top == 1;
        five();
        imm_by_bit5();
        d.dest = reg_map_addr(c, bits(w, 26, 21), 4, BANK_NONE);
        d.alu_op = int(low);
        shifter();
    } else if (top == 2) {
        d.cls = "jump";
        d.a = d.b = reg_map_addr(c, bits(w, 28, 21), 1, BANK_NONE);
        d.immed_op = true;
        d.immed = bits(w, 17, 7);
        d.defer = int(bits(w, 6, 5));
        d.alu_op = 14;
    } else if (top == 3) {
        d.cls = "bbyte";
        d.a = d.b = reg_map_addr(c, bits(w, 26, 21), 4, BANK_NONE);
        d.immed_op = true;
        // The compare byte is split around the target: 0x9C has 9 in bits 20:17 and 0xC in bits
        // 3:0. The low bits are therefore data here, not a class selector.
        d.immed = bits(w, 20, 17) << 4 | bits(w, 3, 0);
        d.guess = bits(w, 4, 4);
        d.defer = int(bits(w, 6, 5));
        d.stage = 2;
        d.alu_op = 9;
        d.shift_amt = int(bits(w, 28, 27) * 8);
        d.target = bits(w, 16, 7);
    } else if (top == 4) {
        d.cls = "alu";
        d.a = reg_map_addr(c, bits(w, 19, 12), 8, BANK_A);
        // The B field is stored in two pieces, with its top three bits in 6:4 of the word.
        d.b = reg_map_addr(c, bits(w, 6, 4) << 5 | bits(w, 11, 7), 8, BANK_B);
        d.swap = bits(w, 20, 20);
        d.dest = reg_map_addr(c, bits(w, 28, 21), 1, BANK_NONE);
        d.alu_op = int(low);
    } else if (top == 5) {
        if (low <= 3 || low >= 8) {
            d.cls = "mem";
            five();
            imm_by_bit5();
            ref();
            d.unit_cmd = int(low);
            d.scratch = low >= 8 && bits(w, 23, 23);
            d.alu_op = 14;
        } else if (low == 4) {
            d.cls = "find_bset";
            five();
            d.swap = bits(w, 25, 25);
            d.immed_op = bits(w, 5, 5);
            d.b_immed = bits(w, 4, 4);
            // When both bits are clear nothing is written and dest keeps its default.
            if (bits(w, 22, 21))
                d.dest = bits(w, 25, 25) ? reg_map_addr(c, bits(w, 11, 7), 0, BANK_B)
                                         : reg_map_addr(c, bits(w, 16, 12), 0, BANK_A);
            d.alu_op = int(bits(w, 24, 24) * 2);
            shifter();
        } else if (low == 5 || low == 6) {
            d.cls = low == 5 ? "tfifo" : "rfifo";
            five();
            imm_by_bit5();
            ref();
            d.alu_op = 14;
        } else {
            d.cls = "ld_field";
            five();
            d.swap = bits(w, 25, 25);
            // There is no separate destination field: the result goes back to one of the two
            // source registers, and bit 25 says which.
            d.dest = bits(w, 25, 25) ? reg_map_addr(c, bits(w, 11, 7), 0, BANK_B)
                                     : reg_map_addr(c, bits(w, 16, 12), 0, BANK_A);
            d.alu_op = 0;
            shifter();
            d.byte_mux = int(bits(w, 24, 21));
        }
    } else if (top == 6) {
        // The nop word 0xDE000000 also lands here, as an immed whose register field 0xF0 maps to
        // no register.
        d.cls = "immed";
        uint32_t f = bits(w, 28, 21);
        d.a = d.b = reg_map_addr(c, f, 1, BANK_NONE);
        d.dest = d.a;
        d.immed_op = true;
        // The low ten bits sit in 16:7 and the high six in 5:0: 0x1234 is 4 << 10 | 0x234.
        d.immed = bits(w, 5, 0) << 10 | bits(w, 16, 7);
        d.alu_op = int(bits(w, 6, 6));
        d.shift_cntl = 0;
        d.shift_amt = int(bits(w, 18, 17) * 8);
        // Both masks are indexed by the rotation, so the bytes written follow the constant.
        // immed_b1 rotates right by 24, index 3, and gets mask 2. With bits 20 and 19 both clear,
        // the default 15 stays.
        static const int word_mux[4] = {3, 9, 12, 6}, byte_mux[4] = {1, 8, 4, 2};
        if (bits(w, 20, 20))
            d.byte_mux = word_mux[bits(w, 18, 17)];
        else if (bits(w, 19, 19))
            d.byte_mux = byte_mux[bits(w, 18, 17)];
    } else {
        switch (low) {
        case 0:
            d.cls = "csr";
            ref();
            d.csr = int(bits(w, 16, 7));
            d.csr_write = bits(w, 4, 4);
            break;
        case 2:
            d.cls = "fast_wr";
            d.csr = int(bits(w, 16, 7));
            d.fast_value = bits(w, 26, 17);
            break;
        case 4:
            d.cls = "ctx_arb";
            d.defer = int(bits(w, 17, 17));
            // Bit 21 supplies the tenth bit, apart from the other nine. 0xE00C0104 gives 1.
            d.wakeup = int(bits(w, 21, 21) << 9 | bits(w, 16, 8));
            break;
        case 5:
            d.cls = "br_bit";
            d.a = d.b = reg_map_addr(c, bits(w, 26, 21), 4, BANK_NONE);
            d.guess = bits(w, 4, 4);
            d.defer = int(bits(w, 6, 5));
            d.stage = 2;
            d.target = bits(w, 16, 7);
            d.segment_bit = int(bits(w, 17, 17));  // the bit value tested for
            d.shift_cntl = 0;
            d.shift_amt = int(bits(w, 28, 27) * 8 + bits(w, 20, 18));
            d.alu_op = 0;
            break;
        case 7:
            d.cls = "br";
            d.guess = bits(w, 4, 4);
            d.defer = int(bits(w, 6, 5));
            d.mask = int(bits(w, 28, 25));
            d.ctx_mask = int(bits(w, 24, 23));
            d.stage = int(bits(w, 22, 21));
            // Bit 17 is read twice, here as the lowest bit and below as segment_bit, so an
            // ext_type of 1 also sets segment_bit.
            d.ext_type = int(bits(w, 20, 17));
            d.target = bits(w, 16, 7);
            d.segment_bit = int(bits(w, 17, 17));
            break;
        case 8:
            d.cls = "local_csr";
            d.a = d.b = reg_map_addr(c, bits(w, 26, 21), 4, BANK_NONE);
            // Bits 26:25 equal to 1 mean bank B, which already feeds port B; a register from
            // elsewhere needs the ports swapped.
            d.swap = bits(w, 26, 25) != 1;
            d.alu_op = 0;  // the value passes B through to the write-back bus
            d.csr = int(bits(w, 11, 7));
            d.csr_write = bits(w, 20, 20);
            // Only CTX_ENABLES has the zeroing path, and bit 5 bypasses it.
            d.csr_write_zero = d.csr_write && !bits(w, 5, 5) && d.csr == 10;
            break;
        default: d.cls = "nop"; break;
        }
    }
    return d;
}

// Where the tested bit of a bit branch lands after the shifter: control 0
// rotates right by the amount; the branch looks at bit 31.
inline int tested_bit(const Word& d)
{
    // Bit 9 is tested with an amount of 10: (31 + 10) % 32 = 9. An amount of 0 tests bit 31
    // itself.
    return (31 + d.shift_amt) % 32;
}

}  // namespace oracle

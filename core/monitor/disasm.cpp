/*
 * Turns one ARM or Thumb instruction word into assembler text appended to the caller's string, and
 * returns how many bytes the instruction takes. The entry points at the end build a Line around
 * that string and pass it to arm() or thumb(), which pick out bit fields and hand the commoner
 * operand shapes to shared helpers. Where an operand may have a symbolic name, the caller's
 * callback is asked first, and the number is written only if it declines. Register names and the
 * hexadecimal prefix are shared by the whole process, so setting them affects each later call.
 */
#include "core/monitor/disasm.h"

#include <cstdio>

namespace {

// Null selects the built-in names. Otherwise the table needs 16 entries, because reg() indexes it
// with the low four bits. Only the pointer is kept, so the table must outlive its use.
const char* const* g_reg_names = nullptr;
// Same rules as the core register table, but with 8 entries.
const char* const* g_fp_names = nullptr;
std::string g_hex_prefix = "0x";

// Indexed by the four condition bits. Entry 14 is the unconditional case and is empty, so nothing
// is added to the mnemonic.
const char* const cond_names[16] = {"EQ", "NE", "CS", "CC", "MI", "PL", "VS", "VC",
                                    "HI", "LS", "GE", "LT", "GT", "LE", "",   "NV"};
const char* const shift_names[4] = {"LSL", "LSR", "ASR", "ROR"};
const char* const dp_names[16] = {"AND", "EOR", "SUB", "RSB", "ADD", "ADC", "SBC", "RSC",
                                  "TST", "TEQ", "CMP", "CMN", "ORR", "MOV", "BIC", "MVN"};
const char* const fp_dyadic[16] = {"ADF", "MUF", "SUF", "RSF", "DVF", "RDF", "POW", "RPW",
                                   "RMF", "FML", "FDV", "FRD", "POL", "XX1", "XX2", "XX3"};
const char* const fp_monadic[16] = {"MVF", "MNF", "ABS", "RND", "SQT", "LOG", "LGN", "EXP",
                                    "SIN", "COS", "TAN", "ASN", "ACS", "ATN", "URD", "NRM"};
// One letter for each value of a two-bit precision number. The callers join that number from two
// separate bits of the word.
const char* const fp_precision = "SDEP";
const char* const fp_rounding[4] = {"", "P", "M", "Z"};

inline uint32_t bits(uint32_t w, int hi, int lo)
{
    // The full 32-bit width is handled apart because shifting 1u by 32 is undefined. For example,
    // hi 7 and lo 5 give the mask (1 << 3) - 1 = 7.
    return (w >> lo) & ((hi - lo == 31) ? 0xFFFFFFFFu : ((1u << (hi - lo + 1)) - 1));
}
inline bool bit(uint32_t w, int n)
{
    return (w >> n) & 1;
}

// One line under construction.
struct Line {
    std::string& out;
    // Length of the string before this line began. Columns are counted from here, so text the
    // caller has already put in front does not upset the padding.
    size_t start;
    void* user;
    Disasm_symbol_fn cb;
    // Set when a field that should hold a fixed value does not. The ARM entry point then adds a
    // marker after the text.
    bool warn = false;

    void add(const char* s) { out += s; }
    void add(const std::string& s) { out += s; }
    void add(char c) { out += c; }
    void printf_add(const char* fmt, long v)
    {
        char b[32];
        snprintf(b, sizeof b, fmt, v);
        out += b;
    }
    // Pads the mnemonic so that the operands start at column 9.
    void pad()
    {
        // Columns count from 0. The longest ARM mnemonic, such as UMULLEQS, has 8 characters and
        // so still gets one space before its operands.
        while (out.size() - start < 9)
            out += ' ';
    }
    void reg(uint32_t n)
    {
        if (g_reg_names) {
            add(g_reg_names[n & 15]);
        } else if ((n & 15) == 15) {
            add("pc");
        } else {
            printf_add("r%ld", static_cast<long>(n & 15));
        }
    }
    void fpreg(uint32_t n)
    {
        if (g_fp_names)
            add(g_fp_names[n & 7]);
        else
            printf_add("f%ld", static_cast<long>(n & 7));
    }
    void hex(unsigned long v)
    {
        char b[32];
        snprintf(b, sizeof b, "%lx", v);
        out += g_hex_prefix;
        out += b;
    }
    // "#", the sign, then decimal up to 9 and hexadecimal above.
    void imm(long v)
    {
        // The magnitude is negated as an unsigned number, since negating the most negative long
        // would overflow.
        const unsigned long m = static_cast<unsigned long>(v);
        imm(v < 0 ? 0ul - m : m, v < 0);
    }
    // A transfer's offset carries its sign in a bit of its own, so that
    // a down offset of 0 is "#-0": another word than "#0".
    void imm(unsigned long m, bool negative)
    {
        add('#');
        if (negative)
            add('-');
        // 9 is written "#9" and 10 "#0xa" with the default prefix.
        if (m <= 9)
            printf_add("%ld", static_cast<long>(m));
        else
            hex(m);
    }
    // Asks the callback; true when it wrote the operand.
    bool symbol(int kind, long value, unsigned long target, int size)
    {
        if (!cb)
            return false;
        // The callback gets the current end of the text and returns the new end. Returning pos
        // means it declined, and it must then have left the string alone, because nothing is
        // trimmed in that case. A smaller end than the string's length cuts off the surplus.
        const size_t pos = out.size();
        const size_t np = cb(kind, value, target, size, user, out, pos);
        if (np == pos)
            return false;
        if (np < out.size())
            out.resize(np);
        return true;
    }
    void reg_list(uint32_t mask, int count)
    {
        add('{');
        bool first = true;
        // Each pass takes one run of adjacent registers. Three or more become a range and two are
        // listed singly: mask 0x80F3 gives {r0,r1,r4-r7,pc}. An empty mask gives {}.
        for (int r = 0; r < count;) {
            if (!bit(mask, r)) {
                ++r;
                continue;
            }
            int e = r;
            while (e + 1 < count && bit(mask, e + 1))
                ++e;
            if (!first)
                add(',');
            first = false;
            reg(r);
            if (e - r >= 2) {
                add('-');
                reg(e);
            } else if (e - r == 1) {
                add(',');
                reg(e);
            }
            r = e + 1;
        }
        add('}');
    }
};

void shifted_register(Line& l, uint32_t w)
{
    l.reg(bits(w, 3, 0));
    const uint32_t type = bits(w, 6, 5);
    // Bit 4 set means the shift amount comes from a register, so the special meanings of a zero
    // amount below do not apply.
    if (bit(w, 4)) {
        l.add(',');
        l.add(shift_names[type]);
        l.add(' ');
        l.reg(bits(w, 11, 8));
        return;
    }
    const uint32_t amount = bits(w, 11, 7);
    // Type and amount both zero is LSL by 0, which is the plain register.
    if (bits(w, 11, 5) == 0)
        return;
    // A rotate right by 0 encodes RRX, the one-bit rotate through carry.
    if (type == 3 && amount == 0) {
        l.add(",RRX");
        return;
    }
    l.add(',');
    l.add(shift_names[type]);
    l.add(' ');
    // LSR and ASR have no use for a shift of 0, so the encoding uses that amount for 32.
    l.printf_add("#%ld", (amount == 0 && (type == 1 || type == 2)) ? 32 : static_cast<long>(amount));
}

// The address of a single, coprocessor or floating-point transfer.
void transfer_address(Line& l, uint32_t w, uint32_t address, bool reg_offset, uint32_t offset, int size)
{
    const bool load = bit(w, 20);
    const bool pre = bit(w, 24);
    const bool up = bit(w, 23);
    const uint32_t rn = bits(w, 19, 16);
    // Used for the callback and for the pc target. The bracketed form takes the magnitude and the
    // up bit separately, so that "#-0" survives.
    const long signed_offset = up ? static_cast<long>(offset) : -static_cast<long>(offset);
    if (pre && !reg_offset && rn == 15) {
        // The pc reads as the instruction's address plus 8. At 0x8000 an up offset of 0x10
        // therefore gives 0x8018. The cast wraps the sum to 32 bits.
        const unsigned long target = static_cast<uint32_t>(address + 8 + signed_offset);
        if (!l.symbol(load ? DISASM_PC_LOAD : DISASM_PC_STORE, signed_offset, target, size))
            l.hex(target);
        return;
    }
    // For base-register kinds the target argument carries the register number, not an address. A
    // callback that accepts must write the whole operand, brackets and any "!" included, because
    // nothing is added after it.
    if (pre && !reg_offset && l.symbol(load ? DISASM_BASE_LOAD : DISASM_BASE_STORE, signed_offset, rn, size))
        return;
    l.add('[');
    l.reg(rn);
    // Post-indexed transfers close the bracket before the offset, as in [r1],#4, and pre-indexed
    // ones after it, as in [r1,#4].
    if (!pre)
        l.add(']');
    l.add(',');
    if (reg_offset) {
        if (!up)
            l.add('-');
        // Only single transfers come here with a register offset, and arm() has already turned
        // away those with bit 4 set, so the shift amount is an immediate one.
        shifted_register(l, w);
    } else {
        l.imm(offset, !up);
    }
    if (pre) {
        l.add(']');
        if (bit(w, 21))
            l.add('!');
    }
}

void fp_second_source(Line& l, uint32_t w)
{
    // Bit 3 turns the register field into a small constant table: 0 to 5 stand for themselves, 6
    // for 0.5 and 7 for 10.
    if (bit(w, 3)) {
        const uint32_t k = bits(w, 2, 0);
        if (k == 6)
            l.add("#0.5");
        else if (k == 7)
            l.add("#10");
        else
            l.printf_add("#%ld", static_cast<long>(k));
    } else {
        l.fpreg(bits(w, 2, 0));
    }
}

void fp_suffixes(Line& l, uint32_t w)
{
    l.add(fp_precision[(bit(w, 19) << 1) | bit(w, 7)]);
    l.add(fp_rounding[bits(w, 6, 5)]);
}

void fp_data_operation(Line& l, uint32_t w, const char* cond)
{
    const bool monadic = bit(w, 15);
    l.add((monadic ? fp_monadic : fp_dyadic)[bits(w, 23, 20)]);
    l.add(cond);
    fp_suffixes(l, w);
    l.pad();
    l.fpreg(bits(w, 14, 12));
    l.add(',');
    if (!monadic) {
        l.fpreg(bits(w, 18, 16));
        l.add(',');
    } else if (bits(w, 18, 16) != 0) {
        // A one-operand instruction has no first source, so a nonzero field there is marked as
        // doubtful and not printed.
        l.warn = true;
    }
    fp_second_source(l, w);
}

void fp_register_transfer(Line& l, uint32_t w, const char* cond)
{
    const uint32_t op = bits(w, 23, 20);
    // A destination field of 15 marks a compare, which writes flags and has no core register to
    // show.
    if (bits(w, 15, 12) == 15) {
        static const char* const cmp[4] = {"CMF", "CNF", "CMFE", "CNFE"};
        // Odd op values from 9 up have bits 23 to 21 between 4 and 7, which gives indexes 0 to 3.
        // The test on op comes first so that a smaller value cannot index before the table.
        l.add((op & 9) == 9 ? cmp[bits(w, 23, 21) - 4] : "???");
        l.add(cond);
        l.pad();
        l.fpreg(bits(w, 18, 16));
        l.add(',');
        fp_second_source(l, w);
        return;
    }
    static const char* const names[6] = {"FLT", "FIX", "WFS", "RFS", "WFC", "RFC"};
    l.add(op < 6 ? names[op] : "???");
    l.add(cond);
    fp_suffixes(l, w);
    l.pad();
    // FLT names its floating-point destination before the core register, and FIX adds its source
    // after it. The other operations here show the core register alone.
    if (op == 0) {
        l.fpreg(bits(w, 18, 16));
        l.add(',');
    }
    l.reg(bits(w, 15, 12));
    if (op == 1) {
        l.add(',');
        fp_second_source(l, w);
    }
}

void data_processing(Line& l, uint32_t w, uint32_t address, const char* cond)
{
    const uint32_t opcode = bits(w, 24, 21);
    const bool s = bit(w, 20);
    // Opcodes 8 to 11 only set flags. With the S bit clear they would do nothing, and the
    // instruction set uses those encodings for status register moves instead.
    const bool test = opcode >= 8 && opcode <= 11;
    const uint32_t rd = bits(w, 15, 12);
    const uint32_t rn = bits(w, 19, 16);
    auto operand2 = [&]() {
        if (bit(w, 25)) {
            const uint32_t rot = 2 * bits(w, 11, 8);
            const uint32_t v8 = bits(w, 7, 0);
            // Rotates the 8-bit value right by twice the 4-bit field. A field of 0xC with value
            // 0xFF rotates by 24 and gives 0xFF00. Zero is taken apart because v8 << 32 would be
            // undefined.
            const uint32_t v = rot ? ((v8 >> rot) | (v8 << (32 - rot))) : v8;
            // The callback gets the immediate and the pc value separately and must add or subtract
            // them itself. Its text replaces only the immediate, as "pc," has been written by
            // then.
            if ((opcode == 4 || opcode == 2) && rn == 15 &&
                l.symbol(opcode == 4 ? DISASM_PC_ADD : DISASM_PC_SUB, v, static_cast<uint32_t>(address + 8),
                         0))
                return;
            l.imm(static_cast<long>(v));
        } else {
            shifted_register(l, w);
        }
    };
    if (test && !s) {
        // Bit 21 separates writes of a status register (opcodes 9 and 11) from reads (8 and 10).
        if (bit(w, 21)) {
            static const char* fields[16] = {"?",   "ctl", "?", "?", "?", "?", "?", "?",
                                             "flg", "all", "?", "?", "?", "?", "?", "?"};
            l.add("MSR");
            l.add(cond);
            l.pad();
            l.add(opcode == 9 ? "cpsr" : "spsr");
            l.add('_');
            l.add(fields[rn]);
            l.add(',');
            operand2();
            if (rd != 15)
                l.warn = true;
        } else {
            l.add("MRS");
            l.add(cond);
            l.pad();
            l.reg(rd);
            l.add(',');
            l.add(opcode == 8 ? "cpsr" : "spsr");
            if (bits(w, 11, 0) != 0 || rn != 15)
                l.warn = true;
        }
        return;
    }
    l.add(dp_names[opcode]);
    l.add(cond);
    // Compares that get here always have S set, so the letter is left out. With a destination
    // field of 15 they are the P form.
    if (s)
        l.add(test ? (rd == 15 ? "P" : "") : "S");
    l.pad();
    if (!test) {
        l.reg(rd);
        l.add(',');
    }
    // MOV and MVN take no first operand.
    if (opcode != 13 && opcode != 15) {
        l.reg(rn);
        l.add(',');
    }
    operand2();
}

void coprocessor_transfer(Line& l, uint32_t w, uint32_t address, const char* cond)
{
    const uint32_t cp = bits(w, 11, 8);
    const bool load = bit(w, 20);
    // The offset field counts words, so 0xFF means 1020 bytes.
    const uint32_t offset = bits(w, 7, 0) * 4;
    // With bits 24 and 21 both clear, the word is shown as a plain LDC or STC even for
    // coprocessors 1 and 2.
    if (cp == 1 && (bit(w, 24) || bit(w, 21))) {
        l.add(load ? "LDF" : "STF");
        l.add(cond);
        l.add(fp_precision[(bit(w, 22) << 1) | bit(w, 15)]);
        l.pad();
        l.fpreg(bits(w, 14, 12));
        l.add(',');
    } else if (cp == 2 && (bit(w, 24) || bit(w, 21))) {
        l.add(load ? "LFM" : "SFM");
        l.add(cond);
        l.pad();
        l.fpreg(bits(w, 14, 12));
        l.add(',');
        // The register count has only two bits, and 0 stands for 4.
        const uint32_t n = (bit(w, 22) << 1) | bit(w, 15);
        l.printf_add("%ld,", n ? static_cast<long>(n) : 4L);
    } else {
        l.add(load ? "LDC" : "STC");
        l.add(cond);
        if (bit(w, 22))
            l.add('L');
        l.pad();
        l.printf_add("P%ld,", static_cast<long>(cp));
        l.printf_add("C%ld,", static_cast<long>(bits(w, 15, 12)));
    }
    transfer_address(l, w, address, false, offset, 4);
}

// The order of the tests matters. Multiplies, swaps, halfword transfers and BX share the top bits
// of data processing, so they must be recognised before the switch on bits 27 to 25 sends the rest
// there.
void arm(Line& l, uint32_t w, uint32_t address, int addr32)
{
    const char* cond = cond_names[bits(w, 31, 28)];
    const uint32_t rd = bits(w, 15, 12), rn = bits(w, 19, 16), rs = bits(w, 11, 8), rm = bits(w, 3, 0);

    if (bits(w, 27, 24) == 0 && bit(w, 23) && bits(w, 7, 4) == 9) {
        static const char* const names[4] = {"UMULL", "UMLAL", "SMULL", "SMLAL"};
        l.add(names[bits(w, 22, 21)]);
        l.add(cond);
        if (bit(w, 20))
            l.add('S');
        l.pad();
        l.reg(rd);
        l.add(',');
        l.reg(rn);
        l.add(',');
        l.reg(rm);
        l.add(',');
        l.reg(rs);
        return;
    }
    // A register-shifted operand has bit 7 clear, so both bits set leaves room for other
    // instructions. Immediates and other classes can have both set too, which is why each test
    // below also checks the upper bits and unmatched words carry on.
    if (bit(w, 4) && bit(w, 7)) {
        const uint32_t sh = bits(w, 6, 5);
        if (sh == 0 && bits(w, 27, 22) == 0) {
            l.add(bit(w, 21) ? "MLA" : "MUL");
            l.add(cond);
            if (bit(w, 20))
                l.add('S');
            l.pad();
            // Multiplies keep their destination in the field that is elsewhere the first operand.
            // The usual destination field holds the value that MLA adds.
            l.reg(rn);
            l.add(',');
            l.reg(rm);
            l.add(',');
            l.reg(rs);
            if (bit(w, 21)) {
                l.add(',');
                l.reg(rd);
            }
            return;
        }
        if (sh == 0 && bits(w, 27, 23) == 2 && rs == 0) {
            l.add("SWP");
            l.add(cond);
            if (bit(w, 22))
                l.add('B');
            l.pad();
            l.reg(rd);
            l.add(',');
            l.reg(rm);
            l.add(",[");
            l.reg(rn);
            l.add(']');
            return;
        }
        // Only the 000 class holds halfword transfers: a word or block
        // transfer whose offset or list has bits 7 and 4 set is not one.
        if (sh != 0 && bits(w, 27, 25) == 0 && (bit(w, 20) || !bit(w, 6))) {
            l.add(bit(w, 20) ? "LDR" : "STR");
            l.add(cond);
            // Bit 6 asks for sign extension, and bit 5 then chooses halfword or byte. Without bit
            // 6 only the unsigned halfword is left.
            if (bit(w, 6)) {
                l.add('S');
                l.add(bit(w, 5) ? 'H' : 'B');
            } else {
                l.add('H');
            }
            l.pad();
            l.reg(rd);
            l.add(",[");
            l.reg(rn);
            const bool pre = bit(w, 24);
            if (!pre)
                l.add(']');
            l.add(',');
            if (bit(w, 22)) {
                l.add('#');
                if (!bit(w, 23))
                    l.add('-');
                // The 8-bit offset is split around bits 7 to 4: high half 1 and low half 4 give
                // 0x14.
                const long v = (rs << 4) | rm;
                if (v <= 9)
                    l.printf_add("%ld", v);
                else
                    l.hex(static_cast<unsigned long>(v));
            } else {
                if (!bit(w, 23))
                    l.add('-');
                l.reg(rm);
            }
            if (pre) {
                l.add(']');
                if (bit(w, 21))
                    l.add('!');
            }
            return;
        }
    }
    // This pattern would otherwise decode as an MSR, being opcode 9 with S clear.
    if (bits(w, 27, 4) == 0x12FFF1) {
        l.add("BX");
        l.add(cond);
        l.pad();
        l.reg(rm);
        return;
    }
    // MOV r0,r0 without a condition. Conditional forms are still shown as MOV.
    if (w == 0xE1A00000) {
        l.add("NOP");
        return;
    }
    switch (bits(w, 27, 25)) {
    case 0:
    case 1: data_processing(l, w, address, cond); return;
    case 2:
    case 3: {
        if (bits(w, 27, 25) == 3 && bit(w, 4)) {
            l.add("Undefined Instruction");
            return;
        }
        const bool post = !bit(w, 24);
        l.add(bit(w, 20) ? "LDR" : "STR");
        l.add(cond);
        if (bit(w, 22))
            l.add('B');
        // Post-indexing always writes the base back, so bit 21 is free to mean the T form there.
        // In pre-indexed transfers it is the "!".
        if (post && bit(w, 21))
            l.add('T');
        l.pad();
        l.reg(rd);
        l.add(',');
        transfer_address(l, w, address, bit(w, 25), bits(w, 11, 0), bit(w, 22) ? 1 : 4);
        return;
    }
    case 4: {
        static const char* const modes[4] = {"DA", "IA", "DB", "IB"};
        l.add(bit(w, 20) ? "LDM" : "STM");
        l.add(cond);
        // Bit 23 selects increment and bit 24 before, so index 1 is IA and index 2 is DB.
        l.add(modes[bits(w, 24, 23)]);
        l.pad();
        l.reg(rn);
        if (bit(w, 21))
            l.add('!');
        l.add(',');
        l.reg_list(bits(w, 15, 0), 16);
        if (bit(w, 22))
            l.add('^');
        return;
    }
    case 5: {
        l.add(bit(w, 24) ? "BL" : "B");
        l.add(cond);
        l.pad();
        // Shifting left 8 and back 6 extends the sign of the 24-bit field and multiplies it by 4.
        // For 0xEAFFFFFE the result is -8, which cancels the pc's 8 and makes the branch its own
        // target.
        const int32_t off = static_cast<int32_t>(w << 8) >> 6;
        uint32_t target = address + 8 + static_cast<uint32_t>(off);
        // Without 32-bit addressing the target wraps within 26 bits, or 64 MB.
        if (!addr32)
            target &= 0x3FFFFFF;
        if (!l.symbol(DISASM_BRANCH, off, target, 0))
            l.hex(target);
        return;
    }
    case 6: coprocessor_transfer(l, w, address, cond); return;
    default: break;
    }
    // Only class 7 is left. Bit 24 set makes it an SWI. Otherwise bit 4 tells a register transfer
    // from a coprocessor operation, and coprocessor 1 gets floating-point mnemonics.
    if (!bit(w, 24)) {
        const uint32_t cp = rs;
        if (bit(w, 4)) {
            if (cp == 1) {
                fp_register_transfer(l, w, cond);
                return;
            }
            l.add(bit(w, 20) ? "MRC" : "MCR");
            l.add(cond);
            l.pad();
            l.printf_add("P%ld,", static_cast<long>(cp));
            l.hex(bits(w, 23, 21));
            l.add(',');
            l.reg(rd);
            l.add(',');
            l.printf_add("C%ld,", static_cast<long>(rn));
            l.printf_add("C%ld,", static_cast<long>(rm));
            l.imm(static_cast<long>(bits(w, 7, 5)));
            return;
        }
        if (cp == 1) {
            fp_data_operation(l, w, cond);
            return;
        }
        l.add("CDP");
        l.add(cond);
        l.pad();
        l.printf_add("P%ld,", static_cast<long>(cp));
        l.hex(bits(w, 23, 20));
        l.add(',');
        l.printf_add("C%ld,", static_cast<long>(rd));
        l.printf_add("C%ld,", static_cast<long>(rn));
        l.printf_add("C%ld,", static_cast<long>(rm));
        l.imm(static_cast<long>(bits(w, 7, 5)));
        return;
    }
    l.add("SWI");
    l.add(cond);
    l.pad();
    // The SWI number goes to the callback as the value, with the target left at 0.
    if (!l.symbol(DISASM_SWI, static_cast<long>(bits(w, 23, 0)), 0, 0))
        l.hex(bits(w, 23, 0));
}

void thumb_low_reg(Line& l, uint32_t n)
{
    l.reg(n & 7);
}

// The second halfword matters only to BL, the one case that changes *size. The caller must set
// *size to 2 beforehand.
void thumb(Line& l, uint32_t w, uint32_t next, uint32_t address, int* size)
{
    const uint32_t rd = bits(w, 2, 0), rs = bits(w, 5, 3);
    const uint32_t op = bits(w, 15, 11);
    auto pc_relative = [&](uint32_t target, long offset) {
        // ADR and all the branches come through here as well as literal loads, so the callback
        // sees the same kind for each of them, with size 0.
        if (!l.symbol(DISASM_PC_LOAD, offset, target, 0))
            l.hex(target);
    };
    // The source register is left out where it is the destination.
    auto dest_source = [&] {
        thumb_low_reg(l, rd);
        l.add(',');
        if (rs != rd) {
            thumb_low_reg(l, rs);
            l.add(',');
        }
    };
    switch (op) {
    case 0:
    case 1:
    case 2:
        l.add(shift_names[op]);
        l.pad();
        dest_source();
        l.imm(static_cast<long>(bits(w, 10, 6)));
        return;
    case 3: {
        const bool imm = bit(w, 10);
        const uint32_t v = bits(w, 8, 6);
        // Adding an immediate 0 copies a low register, so it is shown as MOV.
        if (imm && !bit(w, 9) && v == 0) {
            l.add("MOV");
            l.pad();
            thumb_low_reg(l, rd);
            l.add(',');
            thumb_low_reg(l, rs);
            return;
        }
        l.add(bit(w, 9) ? "SUB" : "ADD");
        l.pad();
        dest_source();
        if (imm)
            l.imm(static_cast<long>(v));
        else
            thumb_low_reg(l, v);
        return;
    }
    case 4:
    case 5:
    case 6:
    case 7: {
        static const char* const names[4] = {"MOV", "CMP", "ADD", "SUB"};
        l.add(names[op & 3]);
        l.pad();
        thumb_low_reg(l, bits(w, 10, 8));
        l.add(',');
        l.imm(static_cast<long>(bits(w, 7, 0)));
        return;
    }
    case 8:
        if (!bit(w, 10)) {
            static const char* const names[16] = {"AND", "EOR", "LSL", "LSR", "ASR", "ADC", "SBC", "ROR",
                                                  "TST", "NEG", "CMP", "CMN", "ORR", "MUL", "BIC", "MVN"};
            l.add(names[bits(w, 9, 6)]);
            l.pad();
            thumb_low_reg(l, rd);
            l.add(',');
            thumb_low_reg(l, rs);
            return;
        } else {
            const uint32_t hop = bits(w, 9, 8);
            const uint32_t hd = rd + (bit(w, 7) ? 8 : 0);
            const uint32_t hs = bits(w, 6, 3);
            // These forms exist to reach r8 to r15. Bits 7 and 6 are the top bits of the two
            // register numbers, and at least one must be set.
            if (hop < 3 && (bit(w, 7) || bit(w, 6))) {
                static const char* const names[3] = {"ADD", "CMP", "MOV"};
                l.add(names[hop]);
                l.pad();
                l.reg(hd);
                l.add(',');
                l.reg(hs);
            } else if (hop == 3 && !bit(w, 7)) {
                l.add("BX");
                l.pad();
                l.reg(hs);
            } else {
                l.add("Undefined");
            }
            return;
        }
    case 9: {
        l.add("LDR");
        l.pad();
        thumb_low_reg(l, bits(w, 10, 8));
        l.add(',');
        const long off = static_cast<long>(bits(w, 7, 0) * 4);
        // The pc reads as the address plus 4, rounded down to a word. At 0x8002 an offset of 4
        // gives 0x8004 + 4 = 0x8008.
        pc_relative(((address + 4) & ~3u) + static_cast<uint32_t>(off), off);
        return;
    }
    case 10:
    case 11: {
        static const char* const names[8] = {"STR", "STRH", "STRB", "LDSB", "LDR", "LDRH", "LDRB", "LDSH"};
        l.add(names[bits(w, 11, 9)]);
        l.pad();
        thumb_low_reg(l, rd);
        l.add(",[");
        thumb_low_reg(l, rs);
        l.add(',');
        thumb_low_reg(l, bits(w, 8, 6));
        l.add(']');
        return;
    }
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17: {
        static const char* const names[6] = {"STR", "LDR", "STRB", "LDRB", "STRH", "LDRH"};
        static const int scale[6] = {4, 4, 1, 1, 2, 2};
        l.add(names[op - 12]);
        l.pad();
        thumb_low_reg(l, rd);
        l.add(",[");
        thumb_low_reg(l, rs);
        l.add(',');
        // The 5-bit field counts units of the transfer size: a field of 3 is #12 for a word, #6
        // for a halfword and #3 for a byte.
        l.imm(static_cast<long>(bits(w, 10, 6)) * scale[op - 12]);
        l.add(']');
        return;
    }
    case 18:
    case 19: {
        const bool load = bit(w, 11);
        l.add(load ? "LDR" : "STR");
        l.pad();
        thumb_low_reg(l, bits(w, 10, 8));
        l.add(',');
        const long off = static_cast<long>(bits(w, 7, 0) * 4);
        // Register 13 goes in the target argument, following the same convention as ARM
        // base-register transfers.
        if (l.symbol(load ? DISASM_BASE_LOAD : DISASM_BASE_STORE, off, 13, 4))
            return;
        l.add("[r13,");
        l.imm(off);
        l.add(']');
        return;
    }
    case 20:
    case 21: {
        const long off = static_cast<long>(bits(w, 7, 0) * 4);
        if (!bit(w, 11)) {
            l.add("ADR");
            l.pad();
            thumb_low_reg(l, bits(w, 10, 8));
            l.add(',');
            pc_relative(((address + 4) & ~3u) + static_cast<uint32_t>(off), off);
        } else {
            l.add("ADD");
            l.pad();
            thumb_low_reg(l, bits(w, 10, 8));
            l.add(",r13,");
            l.imm(off);
        }
        return;
    }
    case 22:
    case 23:
        if (bits(w, 11, 8) == 0) {
            l.add(bit(w, 7) ? "SUB" : "ADD");
            l.pad();
            l.add("r13,");
            l.imm(static_cast<long>(bits(w, 6, 0) * 4));
        } else if (bit(w, 10) && !bit(w, 9)) {
            const bool pop = bit(w, 11);
            l.add(pop ? "POP" : "PUSH");
            l.pad();
            uint32_t list = bits(w, 7, 0);
            // Bit 8 adds one high register to the low eight: r15 for POP, so that it can return,
            // and r14 for PUSH.
            if (bit(w, 8))
                list |= pop ? 0x8000 : 0x4000;
            l.reg_list(list, 16);
        } else {
            l.add("Undefined");
        }
        return;
    case 24:
    case 25:
        l.add(bit(w, 11) ? "LDMIA" : "STMIA");
        l.pad();
        thumb_low_reg(l, bits(w, 10, 8));
        l.add("!,");
        l.reg_list(bits(w, 7, 0), 8);
        return;
    case 26:
    case 27: {
        const uint32_t c = bits(w, 11, 8);
        if (c == 15) {
            l.add("SWI");
            l.pad();
            l.symbol(DISASM_SWI, static_cast<long>(bits(w, 7, 0)), 0, 0);
            // The callback is told, but the number is always written.
            l.hex(bits(w, 7, 0));
            return;
        }
        l.add('B');
        l.add(cond_names[c]);
        l.pad();
        // The signed byte counts halfwords: 0xFE is -2, or -4 bytes, which leads back to the
        // branch itself.
        const long off = static_cast<long>(static_cast<int8_t>(bits(w, 7, 0))) * 2;
        pc_relative(address + 4 + static_cast<uint32_t>(off), off);
        return;
    }
    case 28: {
        l.add('B');
        l.pad();
        // The shift pair extends the sign of the low 11 bits, giving a range of -2048 to 2046
        // bytes from the pc.
        const long off = static_cast<long>(static_cast<int32_t>(w << 21) >> 21) * 2;
        pc_relative(address + 4 + static_cast<uint32_t>(off), off);
        return;
    }
    case 29: l.add("Undefined"); return;
    case 30:
        // BL is a pair of halfwords. If the second is not the matching half, the first is shown as
        // unknown and the size stays 2, so the next halfword is decoded by itself.
        if (next >= 0xF800 && next <= 0xFFFF) {
            l.add("BL");
            l.pad();
            const long hi = static_cast<long>(static_cast<int32_t>(w << 21) >> 21);
            // The first half gives the signed upper part and the second the lower 11 bits in
            // halfwords. 0xF000 then 0xF802 at 0x8000 gives offset 4 and target 0x8008.
            const long off = hi * 4096 + static_cast<long>(bits(next, 10, 0) * 2);
            pc_relative(address + 4 + static_cast<uint32_t>(off), off);
            *size = 4;
            return;
        }
        l.add("???");
        return;
    default: l.add("???"); return;
    }
}

}  // namespace

// Nonzero addr32 keeps branch targets at the full 32 bits. Text is appended and never cleared, so
// the caller empties the string between lines if it needs to.
int disassemble_arm_flagged(uint32_t insn, uint32_t address, std::string& out, void* user,
                            Disasm_symbol_fn cb, int addr32)
{
    Line l{out, out.size(), user, cb};
    arm(l, insn, address, addr32);
    if (l.warn)
        out += " ; (?)";
    return 4;
}

int disassemble_arm(uint32_t insn, uint32_t address, std::string& out, void* user, Disasm_symbol_fn cb)
{
    // The 0 selects 26-bit wrapping of branch targets.
    return disassemble_arm_flagged(insn, address, out, user, cb, 0);
}

int disassemble_thumb(uint32_t insn, uint32_t next, uint32_t address, std::string& out, void* user,
                      Disasm_symbol_fn cb)
{
    Line l{out, out.size(), user, cb};
    int size = 2;
    // Both words are cut to 16 bits, so a caller may pass a value with other data above the
    // halfword.
    thumb(l, insn & 0xFFFF, next & 0xFFFF, address, &size);
    return size;
}

void disassembler_set_names(const char* const* regs, const char* const* fpregs)
{
    // Both tables are replaced together, so passing null for one brings back its built-in names.
    g_reg_names = regs;
    g_fp_names = fpregs;
}

void disassembler_set_hex_prefix(const char* prefix)
{
    // The prefix is copied, unlike the name tables. Null restores "0x", and an empty string leaves
    // hexadecimal numbers bare.
    g_hex_prefix = prefix ? prefix : "0x";
}

size_t monitor_symbol_callback(int, long, unsigned long, int, void*, std::string&, size_t pos)
{
    // Returning the position unchanged declines every request, so operands are written as numbers.
    return pos;
}

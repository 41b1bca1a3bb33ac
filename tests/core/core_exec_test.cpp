// The issue box's register file and decoder, the execute box's arithmetic,
// shifter, conditions and status registers, and the multiplier, each
// against the ARM architecture's definitions.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>

#include "core/core_boxes.h"
#include "core/core_model.h"
#include "tests/core/ebox_drive.h"

namespace {

using core_test::alu_passes;
using core_test::low_then_rise;

std::unique_ptr<Core_model> model()
{
    auto m = std::make_unique<Core_model>();
    m->c.e_cpsr_mode = 0xD3;  // supervisor, as after reset
    return m;
}

// ---- register file ----

TEST(RegisterFile, BankIndexOfEachMode)
{
    // The mode is only the low four bits of the CPSR mode. FIQ (1) banks r8 to r14 at entries 15
    // to 21, so r12 gives 12 + 7 = 19; the other exception modes bank only r13 and r14, from entry
    // 22 on. System mode (15) and the unassigned values 4 and 12 fall back to the user entries.
    struct Case {
        unsigned n, mode, index;
    } const cases[] = {
        {13, 2, 22}, {12, 2, 12}, {12, 1, 19},  {8, 1, 15},  {14, 1, 21},  {7, 1, 7},   {13, 3, 24},
        {14, 3, 25}, {13, 7, 26}, {14, 11, 29}, {14, 0, 14}, {13, 15, 13}, {13, 4, 13}, {14, 12, 14},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ibox_rf_index(k.n, k.mode), k.index) << "r" << k.n << " mode " << k.mode;
}

TEST(RegisterFile, R15ReadsThePcAndIn26BitFormTheStatus)
{
    auto m = model();
    Core_signals& c = m->c;
    c.i_pc_plus4 = 0x1008;
    c.e_cc_n = 1;
    c.e_cc_z = 0;
    c.e_cc_c = 1;
    c.e_cc_v = 0;
    // Bit 4 of the mode is clear, which makes this a 26-bit mode.
    c.e_cpsr_mode = 0x83;  // I set, F clear, mode bits 11
    EXPECT_EQ(ibox_rf_read(*m, 15, 3, 0), 0x1008u);
    EXPECT_EQ(ibox_rf_read(*m, 15, 3, 1), 0x1008u | 0xA8000003u);
    // R15 counts as written although nothing has written it, unlike r3 in the next test, which
    // starts unmarked.
    EXPECT_EQ(ibox_rf_written(*m, 15, 0), 1u);
}

TEST(RegisterFile, WritesMarkTheEntryAndR15IsIgnored)
{
    auto m = model();
    EXPECT_EQ(ibox_rf_written(*m, 3, 0), 0u);
    rfWrite(*m, 3, 0, 0x1234);
    EXPECT_EQ(ibox_rf_written(*m, 3, 0), 1u);
    EXPECT_EQ(ibox_rf_read(*m, 3, 2, 0), 0x1234u);  // r3 is not banked
    // Mode 2 is IRQ, so the value must land in entry 22 and leave the user r13 in entry 13 at
    // zero.
    rfWrite(*m, 13, 2, 0x5555);
    EXPECT_EQ(m->c.r[22], 0x5555u);
    EXPECT_EQ(m->c.r[13], 0u);
    // The whole record is copied and compared byte by byte, so a write to R15 that touched some
    // other signal would fail too, not just one that changed a register.
    Core_signals before = m->c;
    rfWrite(*m, 15, 0, 0xFFFFFFFF);
    EXPECT_EQ(0, std::memcmp(&before, &m->c, sizeof before));
}

TEST(RegisterFile, BitCounts)
{
    EXPECT_EQ(ibox::count_set_bits(0), 0);
    EXPECT_EQ(ibox::count_set_bits(0xFFFF), 16);
    // An empty mask gives 15, the same answer as a mask with only bit 15 set. A caller that must
    // tell the two apart needs the bit count, which is 0 for the empty mask.
    EXPECT_EQ(ibox::lowest_set_bit(0), 15);
    EXPECT_EQ(ibox::lowest_set_bit(0x8000), 15);
    EXPECT_EQ(ibox::lowest_set_bit(0x0C), 2);
}

// ---- decoder ----

struct Decoded {
    uint32_t instruction;
    uint32_t mode;
    // Matters only for shifts by register; the other cases pass 0.
    uint32_t rs;  // the latched S operand: register shift amounts
};

// Decodes one instruction on a new model, so no signal carries over from the case before. The
// record is returned by value because the model is destroyed on return.
Core_signals decode(const Decoded& d)
{
    auto m = model();
    Core_signals& c = m->c;
    c.e_cpsr_mode = d.mode;
    // Set by hand to agree with the mode, as only the decoder runs here. The test on the low four
    // bits covers both user forms, 0x10 and the 26-bit 0x00.
    c.e_mode_user = (d.mode & 15) == 0;
    c.i_id.q = d.instruction;
    // Marks the instruction register as holding a real instruction.
    c.i_id_v = 1;
    c.e_rs = d.rs;
    ibox_decode(*m);
    return c;
}

// Neighbouring encodings are paired so that a single field decides the outcome. The coprocessor
// cases need both the number and the mode: p15 is accepted in supervisor mode but not in user
// mode, and p14 is refused even in supervisor mode. The two LDRH words differ only in bit 24, the
// pre-index bit.
TEST(Decoder, UndefinedClass)
{
    struct Case {
        const char* what;
        uint32_t instruction, mode, undefined;
    } const cases[] = {
        {"BX r1", 0xE12FFF11, 0xD3, 1},
        {"CDP", 0xEE000000, 0xD3, 1},
        {"LDC", 0xED900100, 0xD3, 1},
        {"STC", 0xED800100, 0xD3, 1},
        {"MCR p15 in supervisor mode", 0xEE010F10, 0xD3, 0},
        {"MCR p15 in user mode", 0xEE010F10, 0x10, 1},
        {"MRC p15 in user mode", 0xEE110F10, 0x10, 1},
        {"MCR p14", 0xEE010E10, 0xD3, 1},
        {"media space (bits 27:25 011, bit 4)", 0xE6000010, 0xD3, 1},
        {"LDRH post-indexed with W", 0xE0B110B0, 0xD3, 1},
        {"LDRH pre-indexed with W", 0xE1B110B0, 0xD3, 0},
        {"STRSH (store with bit 6)", 0xE1C100F0, 0xD3, 1},
        {"SWP", 0xE1012092, 0xD3, 0},
        {"MUL", 0xE0000291, 0xD3, 0},
        {"multiply with bits 27:22 000001", 0xE0400291, 0xD3, 1},
        {"MRS CPSR", 0xE10F0000, 0xD3, 0},
        {"MSR CPSR_f, r0", 0xE128F000, 0xD3, 0},
        {"MSR immediate with bit 20 clear, bits 21:20 not 10", 0xE300F000, 0xD3, 1},
        {"ADD", 0xE0810002, 0xD3, 0},
        {"SWI", 0xEF000000, 0xD3, 0},
    };
    for (const auto& k : cases) {
        const Core_signals c = decode({k.instruction, k.mode, 0});
        EXPECT_EQ(c.i_dec_und, k.undefined) << k.what;
    }
}

TEST(Decoder, ClassesAndWriteBacks)
{
    struct Case {
        const char* what;
        uint32_t instruction;
        // A pointer to member lets one table check a different decoder output in each row.
        uint32_t Core_signals::*signal;
        uint32_t value;
    } const cases[] = {
        {"MOV PC, r1 is the direct form", 0xE1A0F001, &Core_signals::i_dec_mov_rx_to_pc, 1},
        {"MOV PC, r1 is no ALU operation", 0xE1A0F001, &Core_signals::i_dec_dp_alu, 0},
        {"MOV PC, r1 LSL #1 is data processing", 0xE1A0F081, &Core_signals::i_dec_dp_alu, 1},
        {"MOV PC, r1 LSL #1 writes R15", 0xE1A0F081, &Core_signals::i_dec_wr_w_pc, 1},
        {"UMULL r1, r1 is a long multiply form", 0xE0811392, &Core_signals::i_dec_mull_fast, 1},
        {"UMULL r1, r1 is not issued as one", 0xE0811392, &Core_signals::i_dec_mull, 0},
        {"UMULL r1, r2 is", 0xE0821391, &Core_signals::i_dec_mull, 1},
        {"LDR r1, [r1], #4 drops the base write", 0xE4911004, &Core_signals::i_dec_kill_w_wr, 1},
        {"LDR r1, [r2], #4 keeps it", 0xE4921004, &Core_signals::i_dec_kill_w_wr, 0},
        {"BL links through r14", 0xEB000000, &Core_signals::i_dec_wr_w_num, 14},
        {"CMP writes no register", 0xE1510002, &Core_signals::i_dec_wr_wbus, 0},
        {"STRH offset from bits 11:8 and 3:0", 0xE1C01AB5, &Core_signals::i_immediate_mux, 0xA5},
        {"SUB inverts the M operand", 0xE0410002, &Core_signals::i_notRM, 1},
        {"RSB inverts the N operand", 0xE0610002, &Core_signals::i_notRN, 1},
        {"ADC takes the carry in", 0xE0A10002, &Core_signals::i_alu_cin_sel_old_c, 1},
        {"CMP adds one", 0xE1510002, &Core_signals::i_alu_cin_sel_K, 1},
        {"MLA accumulates", 0xE0212394, &Core_signals::i_dec_alu_mla, 1},
        {"SMLAL", 0xE0E21394, &Core_signals::i_dec_alu_smlal, 1},
        {"MOVS r0, r1 sets flags from the ALU", 0xE1B00001, &Core_signals::i_dec_cc_mux_alu, 1},
        {"MOVS PC, r14 returns from an exception", 0xE1B0F00E, &Core_signals::i_dec_cc_mux_rfi, 1},
        {"MSR CPSR_c writes the mode", 0xE121F000, &Core_signals::i_dec_msr_cpsr_mode, 1},
        {"MRS SPSR reads the SPSR", 0xE14F0000, &Core_signals::i_dec_alu_pass_spsr, 1},
    };
    // Some rows share an instruction or differ in one register field. In 0xE0811392 both result
    // registers are r1, so the form signal i_dec_mull_fast is up while i_dec_mull stays down;
    // 0xE0821391 has r2 and r1 and raises i_dec_mull. Subtraction is an addition with one operand
    // inverted and a carry in of one, hence the inverts for SUB and RSB and the added one for CMP.
    for (const auto& k : cases) {
        const Core_signals c = decode({k.instruction, 0xD3, 0});
        EXPECT_EQ(c.*k.signal, k.value) << k.what;
    }
}

// Covers the amounts where a shift is not a plain count. A register amount of 0 leaves value and
// carry alone, while an encoded immediate of 0 means 32 for LSR and ASR. ASR by 32 can use a count
// of 31, as either fills the word with the sign bit. A left shift becomes a right one by 32 minus
// the amount, so LSL #4 gives 28.
TEST(Decoder, ShifterControls)
{
    struct Case {
        const char* what;
        uint32_t instruction, rs;
        uint32_t Core_signals::*signal;
        uint32_t value;
    } const cases[] = {
        {"rotated literal: twice bits 11:8", 0xE3A00580, 0, &Core_signals::i_raw_shiftCnt, 10},
        {"LSL by register 0 keeps the carry", 0xE1A00211, 0, &Core_signals::i_shiftOut_sel_old_c, 1},
        {"LSL by register 0 passes Rm", 0xE1A00211, 0, &Core_signals::i_shift_out_gets_rm, 1},
        {"LSL by 32: carry from bit 0", 0xE1A00211, 32, &Core_signals::i_shiftOut_sel_rm_0_c, 1},
        {"LSR by 33: carry 0", 0xE1A00231, 33, &Core_signals::i_shiftOut_sel_zero_c, 1},
        {"LSR by 33: result 0", 0xE1A00231, 33, &Core_signals::i_zero_shift_out, 1},
        {"LSR #32 (encoded 0)", 0xE1A00021, 0, &Core_signals::i_zero_shift_out, 1},
        {"ASR #32 shifts 31", 0xE1A00041, 0, &Core_signals::i_raw_shiftCnt, 31},
        {"RRX", 0xE1A00061, 0, &Core_signals::i_do_RRX, 1},
        {"LSL #4 rotates right by 28", 0xE1A00201, 0, &Core_signals::i_shiftCnt, 28},
        {"ROR by register 32: carry from bit 31", 0xE1A00271, 32, &Core_signals::i_shiftOut_sel_rm_31_c, 1},
    };
    for (const auto& k : cases) {
        const Core_signals c = decode({k.instruction, 0xD3, k.rs});
        EXPECT_EQ(c.*k.signal, k.value) << k.what;
    }
}

// ---- execute box ----

TEST(Execute, AddCarryAndOverflow)
{
    // The last row of subtraction kind, 5 + ~5 + 1, is 5 - 5: the sum is 0x100000000, so the carry
    // is 1, which in ARM means no borrow.
    struct Case {
        uint32_t a, b, cin, carry, overflow;
    } const cases[] = {
        {0xFFFFFFFF, 1, 0, 1, 0}, {0x7FFFFFFF, 1, 0, 0, 1}, {0x80000000, 0x80000000, 0, 1, 1},
        {0, 0, 1, 0, 0},          {0xFFFFFFFF, 0, 1, 1, 0}, {0x7FFFFFFF, 0, 1, 0, 1},
        {0x0000FFFF, 1, 0, 0, 0}, {5, ~5u, 1, 1, 0},        {0x80000000, 0xFFFFFFFF, 0, 1, 1},
    };
    for (const auto& k : cases) {
        // The reference: the 33-bit sum and the sign rule.
        const uint64_t sum = uint64_t{k.a} + k.b + k.cin;
        const uint32_t r = static_cast<uint32_t>(sum);
        // Overflow needs operands of equal sign and a result of the other sign. For 0x7FFFFFFF + 1
        // the operands are both positive and the result is 0x80000000, so v is 1 while the carry
        // is 0.
        const uint32_t v = ((~(k.a ^ k.b) & (k.a ^ r)) >> 31) & 1;
        EXPECT_EQ(ebox_add_carry(k.a, k.b, k.cin), k.carry) << std::hex << k.a << "+" << k.b;
        EXPECT_EQ(ebox_add_carry(k.a, k.b, k.cin), sum >> 32);
        EXPECT_EQ(ebox_add_overflow(k.a, k.b, k.cin), k.overflow) << std::hex << k.a << "+" << k.b;
        EXPECT_EQ(ebox_add_overflow(k.a, k.b, k.cin), v);
    }
}

// The result is the low word of the pair h:l shifted right by n. With n = 4 the low digit 8 of h
// comes in above 9ABCDEF, giving 0x89ABCDEF. At count 0 the halves are ORed, so a value passes
// unchanged only if the other half is zero or equal to it.
TEST(Execute, FunnelShift)
{
    struct Case {
        uint32_t h, l, n, result;
    } const cases[] = {
        {0x12345678, 0x9ABCDEF0, 0, 0x9ABCDEF8},  // count 0: h OR l
        {0x12345678, 0x9ABCDEF0, 4, 0x89ABCDEF},
        {0x12345678, 0, 28, 0x23456780},  // a left shift by 4
        {0x12345678, 0x9ABCDEF0, 32, 0x12345678},
        {0x80000001, 0x80000001, 1, 0xC0000000},  // rotate right by 1
    };
    for (const auto& k : cases)
        EXPECT_EQ(ebox_funnel_shift(k.h, k.l, k.n), k.result) << k.n;
}

TEST(Execute, SixteenConditions)
{
    auto m = model();
    Core_signals& c = m->c;
    // The four bits are N, Z, C, V from the top. Flags 9, for example, has N and V set, so GE (10)
    // and GT (12) hold and LT (11) fails.
    for (uint32_t flags = 0; flags < 16; ++flags) {
        const uint32_t n = flags >> 3, z = (flags >> 2) & 1, cc = (flags >> 1) & 1, v = flags & 1;
        c.e_cc_n = n;
        c.e_cc_z = z;
        c.e_cc_c = cc;
        c.e_cc_v = v;
        // Indexed by the condition field of the instruction: entry 14 is always true and entry 15
        // never.
        const uint32_t want[16] = {z,        !z,     cc,     !cc,          n,           !n, v, !v, cc && !z,
                                   !cc || z, n == v, n != v, !z && n == v, z || n != v, 1,  0};
        for (uint32_t cond = 0; cond < 16; ++cond) {
            c.i_id.q = cond << 28;
            ebox_low(*m);
            EXPECT_EQ(c.e_cond_ok, want[cond]) << "condition " << cond << " flags " << flags;
        }
    }
}

TEST(Execute, ConditionTestsForwardedAluFlags)
{
    auto m = model();
    Core_signals& c = m->c;
    // The CPSR's Z is clear while the ALU result is zero, so the two sources disagree and the
    // outcome of EQ shows which one was used.
    c.e_cc_z = 0;
    alu_passes(c, 0);       // the instruction in execute produces Z
    c.i_id.q = 0x00000000;  // EQ
    c.i_buf_alu_cc_mux_alu[0].q = 1;
    ebox_low(*m);
    EXPECT_EQ(c.e_alu_z, 1u);
    EXPECT_EQ(c.e_cond_ok, 1u) << "EQ on the ALU's Z";
    // Only the select changes; the ALU still produces zero, and the condition must fall back to
    // the stored flag.
    c.i_buf_alu_cc_mux_alu[0].q = 0;
    ebox_low(*m);
    EXPECT_EQ(c.e_cond_ok, 0u) << "EQ on the CPSR's";
}

TEST(StatusRegisters, ExceptionEntrySavesIntoTheNewBank)
{
    auto m = model();
    Core_signals& c = m->c;
    c.e_cpsr_mode = 0x10;  // user, interrupts on
    c.e_mode_user = 1;
    c.e_cc_n = 1;
    c.e_cc_c = 1;
    // A software interrupt in write-back while the new PC takes the vector.
    c.i_new_pc_gets_vec = 1;
    // Index 2 is the write-back stage; index 0, used for the flag and return selects in other
    // tests, is execute.
    c.i_buf_alu_swi[2].q = 1;
    low_then_rise(*m);
    EXPECT_EQ(c.e_cpsr_mode, 0x93u);
    EXPECT_EQ(c.e_spsr_mode_svc, 0x10u);
    EXPECT_EQ(c.e_spsr_cc_svc, 0xAu);
    // The read bus now shows the supervisor SPSR, because the mode has already changed: flags N
    // and C in the top digit, the old mode 0x10 at the bottom.
    EXPECT_EQ(c.e_spsr_rd_bus, 0xA0000010u);
    // The FIQ entry sets F; the IRQ bank is untouched.
    c.i_buf_alu_swi[2].q = 0;
    // The vector select is still set from the first entry, so this second one nests on top of
    // supervisor mode and must save 0x93, not the original user mode.
    c.i_buf_alu_fiq[2].q = 1;
    low_then_rise(*m);
    EXPECT_EQ(c.e_cpsr_mode, 0xD1u);
    EXPECT_EQ(c.e_spsr_mode_fiq, 0x93u);
    EXPECT_EQ(c.e_spsr_mode_irq, 0u);
}

// These modes have no SPSR bank of their own, so the read bus returns the current mode with Z at
// bit 30.
TEST(StatusRegisters, SpsrOfUserAndSystemModeIsTheCpsr)
{
    for (uint32_t mode : {0x10u, 0x1Fu, 0x00u}) {
        auto m = model();
        m->c.e_cpsr_mode = mode;
        m->c.e_cc_z = 1;
        ebox_low(*m);
        EXPECT_EQ(m->c.e_spsr_rd_bus, mode | 0x40000000u) << mode;
    }
}

TEST(StatusRegisters, SpsrWriteClearsTheTBitAndTheMiddleBits)
{
    // A status-register write of both SPSR fields in execute, in
    // supervisor mode.
    auto m = model();
    Core_signals& c = m->c;
    alu_passes(c, 0xFFFFFFFF);
    // The flag and mode fields have separate write enables, and both are set. The current mode,
    // 0xD3, selects the supervisor bank.
    c.i_spsr_gets_wbus = c.i_spsr_wr_cc = c.i_spsr_wr_mode = 1;
    low_then_rise(*m);
    // 0xFF with bit 5, the T bit, cleared.
    EXPECT_EQ(m->c.e_spsr_mode_svc, 0xDFu);
    EXPECT_EQ(m->c.e_spsr_cc_svc, 0xFu);
}

TEST(StatusRegisters, ReturnsIn32And26BitModes)
{
    // 32-bit: flags and mode from the SPSR (a flag-setting write of R15 in
    // execute).
    auto m = model();
    Core_signals& c = m->c;
    c.e_spsr_mode_svc = 0x10;
    // Z and V, the flags that must reach the CPSR.
    c.e_spsr_cc_svc = 0x5;
    c.i_buf_alu_cc_mux_rfi[0].q = 1;
    low_then_rise(*m);
    EXPECT_EQ(c.e_cpsr_mode, 0x10u);
    EXPECT_EQ(c.e_cc_z << 2 | c.e_cc_v, 0x5u);
    // 26-bit: flags from bits 31:28, I and F from 27:26, mode from 1:0.
    auto n = model();
    n->c.e_cpsr_mode = 0x03;
    n->c.i_buf_alu_cc_mux_rfi[0].q = 1;
    alu_passes(n->c, 0x9C000002);
    low_then_rise(*n);
    EXPECT_EQ(n->c.e_cpsr_mode, 0xC2u);
    EXPECT_EQ(n->c.e_cc_n << 3 | n->c.e_cc_z << 2 | n->c.e_cc_c << 1 | n->c.e_cc_v, 0x9u);
}

// ---- multiplier ----

TEST(Multiplier, EarlyTerminationBoundaries)
{
    // The length follows the signed size of rs: one cycle if it fits in 12 bits (-2048 to 2047),
    // two if it fits in 24 (-8388608 to 8388607), three otherwise. The rows sit on both sides of
    // each limit.
    struct Case {
        int32_t rs;
        uint32_t cycles;
    } const cases[] = {
        {0, 1},       {2047, 1},    {2048, 2},     {-2048, 1},    {-2049, 2},
        {8388607, 2}, {8388608, 3}, {-8388608, 2}, {-8388609, 3}, {INT32_MIN, 3},
    };
    for (const auto& k : cases)
        EXPECT_EQ(mul_length(static_cast<uint32_t>(k.rs)), k.cycles) << k.rs;
}

TEST(Multiplier, MultiplyAccumulate64)
{
    // Values around zero, the sign bit and the halfword limit, in every pairing, so both operand
    // orders are covered.
    const uint32_t values[] = {0,          1,          2,          0x7FFFFFFF, 0x80000000,
                               0xFFFFFFFF, 0x12345678, 0xDEADBEEF, 0xFFFF,     0x10000};
    for (uint32_t rm : values)
        for (uint32_t rs : values)
            for (uint64_t acc : {uint64_t{0}, uint64_t{0xFFFFFFFFFFFFFFFF}, uint64_t{0x8000000000000000}}) {
                const Mul_result u =
                    mul_mac64(rs, rm, static_cast<uint32_t>(acc >> 32), static_cast<uint32_t>(acc), 0);
                // The sum wraps modulo 2^64, and the all-ones accumulator makes it do so for any
                // nonzero product.
                const uint64_t wu = uint64_t{rm} * rs + acc;
                EXPECT_EQ(u.low, static_cast<uint32_t>(wu));
                EXPECT_EQ(u.high, static_cast<uint32_t>(wu >> 32)) << std::hex << rm << "*" << rs;
                const Mul_result s =
                    mul_mac64(rs, rm, static_cast<uint32_t>(acc >> 32), static_cast<uint32_t>(acc), 1);
                // The product is formed in signed 64-bit arithmetic, where it cannot overflow, and
                // the accumulator is added unsigned so that wrapping is well defined. For
                // 0xFFFFFFFF squared the signed product is 1, against 0xFFFFFFFE00000001 unsigned.
                const uint64_t ws =
                    static_cast<uint64_t>(int64_t{static_cast<int32_t>(rm)} * static_cast<int32_t>(rs)) + acc;
                EXPECT_EQ(s.low, static_cast<uint32_t>(ws));
                EXPECT_EQ(s.high, static_cast<uint32_t>(ws >> 32)) << std::hex << rm << "*" << rs;
            }
}

}  // namespace

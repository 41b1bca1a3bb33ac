// The microengine pipeline: the clock edge, the combinational half in its
// fixed step order, the fetch and the microword decode of stages p1 and p2.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "chip/fbox/fbox.h"
#include "chip/fbox/fbox_display.h"
#include "chip/fbox/fbox_meta.h"
#include "chip/fbox/fbox_ref.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"

namespace {

inline uint32_t bits(uint32_t w, int msb, int lsb)
{
    return (w >> lsb) & ((msb - lsb == 31) ? 0xFFFFFFFFu : ((1u << (msb - lsb + 1)) - 1));
}
inline uint32_t bit(uint32_t w, int n)
{
    return (w >> n) & 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Register-file addresses.

namespace {

// The four operand field forms, inlined into the decode where the form is
// known.
inline uint32_t map_rel5(uint32_t ctx, uint32_t field, int bank)
{
    if (field & 0x10)
        return ((field & 0x08) ? 0xA0 : 0x80) + (ctx & 3) * 8 + (field & 7);
    return (ctx & 3) * 16 + (field & 0xF) + (bank == BANK_B ? 0x40 : 0);
}
inline uint32_t map_ctx8(uint32_t ctx, uint32_t field, int bank)
{
    const uint32_t c = (field & 0x80) ? ctx : (field >> 5) & 3;
    return map_rel5(c, field & 0x1F, bank);
}
inline uint32_t map_rel6(uint32_t ctx, uint32_t field)
{
    if ((field & 0x30) == 0x30)
        return NO_REGISTER;
    if (field & 0x20)
        return ((field & 0x08) ? 0xA0 : 0x80) + (ctx & 3) * 8 + (field & 7);
    return (ctx & 3) * 16 + (field & 0xF) + ((field & 0x10) ? 0x40 : 0);
}
inline uint32_t map_abs8(uint32_t ctx, uint32_t field)
{
    field &= 0xFF;
    if (!(field & 0x80))
        return field;
    if ((field & 0xC0) == 0x80)
        return 0x80 + ((field >> 4) & 3) * 8 + (field & 7) + ((field & 0x08) ? 0x20 : 0);
    return map_rel6(ctx, field & 0x3F);
}

}  // namespace

uint32_t reg_map_addr(uint32_t ctx, uint32_t field, int type, int bank)
{
    switch (type) {
    case RMA_REL5: return map_rel5(ctx, field, bank);
    case RMA_CTX8: return map_ctx8(ctx, field, bank);
    case RMA_ABS8: return map_abs8(ctx, field);
    case RMA_REL6: return map_rel6(ctx, field);
    default: sim_error("Should not get here in reg_map_addr routine.\n"); return 0;
    }
}

// ---------------------------------------------------------------------------
// Decode.

namespace {

// The class flags of p1 in the record's order (alu .. ctx_arb), one row per
// class; p2 keeps its own order and has no ctx_arb flag.
enum P1_flag {
    F1_ALU,
    F1_ALU_SHIFT,
    F1_IMMED,
    F1_LD_FIELD,
    F1_FIND_BSET,
    F1_MEM,
    F1_CSR,
    F1_FAST_WR,
    F1_RFIFO,
    F1_TFIFO,
    F1_FBOX_CSR,
    F1_ALU_BRANCH,
    F1_BRANCH_BIT,
    F1_BRANCH_BYTE,
    F1_BRANCH,
    F1_CTX_ARB,
    F1_COUNT
};
enum P2_flag {
    F2_ALU,
    F2_ALU_SHIFT,
    F2_IMMED,
    F2_LD_FIELD,
    F2_FIND_BSET,
    F2_MEM,
    F2_CSR,
    F2_FAST_WR,
    F2_RFIFO,
    F2_TFIFO,
    F2_FBOX_CSR,
    F2_ALU_BRANCH,
    F2_BRANCH_BIT,
    F2_BRANCH_BYTE,
    F2_BRANCH,
    F2_COUNT
};

constexpr int p1_flag(Uword_class k)
{
    switch (k) {
    case UC_ALU: return F1_ALU;
    case UC_ALU_SHIFT: return F1_ALU_SHIFT;
    case UC_MEM: return F1_MEM;
    case UC_RFIFO: return F1_RFIFO;
    case UC_TFIFO: return F1_TFIFO;
    case UC_CSR: return F1_CSR;
    case UC_FAST_WR: return F1_FAST_WR;
    case UC_LD_FIELD: return F1_LD_FIELD;
    case UC_FIND_BSET: return F1_FIND_BSET;
    case UC_IMMED: return F1_IMMED;
    case UC_BRANCH: return F1_BRANCH;
    case UC_ALU_BRANCH: return F1_ALU_BRANCH;
    case UC_BRANCH_BIT: return F1_BRANCH_BIT;
    case UC_BRANCH_BYTE: return F1_BRANCH_BYTE;
    case UC_FBOX_CSR: return F1_FBOX_CSR;
    case UC_CTX_ARB: return F1_CTX_ARB;
    case UC_NOP: return -1;
    }
    return -1;
}

constexpr int p2_flag(Uword_class k)
{
    switch (k) {
    case UC_ALU: return F2_ALU;
    case UC_ALU_SHIFT: return F2_ALU_SHIFT;
    case UC_MEM: return F2_MEM;
    case UC_RFIFO: return F2_RFIFO;
    case UC_TFIFO: return F2_TFIFO;
    case UC_CSR: return F2_CSR;
    case UC_FAST_WR: return F2_FAST_WR;
    case UC_LD_FIELD: return F2_LD_FIELD;
    case UC_FIND_BSET: return F2_FIND_BSET;
    case UC_IMMED: return F2_IMMED;
    case UC_BRANCH: return F2_BRANCH;
    case UC_ALU_BRANCH: return F2_ALU_BRANCH;
    case UC_BRANCH_BIT: return F2_BRANCH_BIT;
    case UC_BRANCH_BYTE: return F2_BRANCH_BYTE;
    case UC_FBOX_CSR: return F2_FBOX_CSR;
    case UC_CTX_ARB: return -1;
    case UC_NOP: return -1;
    }
    return -1;
}

template <int N>
struct Flag_rows {
    uint32_t row[UC_NOP + 1][N];
};

template <int N>
constexpr Flag_rows<N> make_flag_rows(int (*flag)(Uword_class))
{
    Flag_rows<N> t{};
    for (int k = 0; k <= UC_NOP; ++k) {
        const int n = flag(static_cast<Uword_class>(k));
        if (n >= 0)
            t.row[k][n] = 1;
    }
    return t;
}

constexpr Flag_rows<F1_COUNT> p1_flag_rows = make_flag_rows<F1_COUNT>(p1_flag);
constexpr Flag_rows<F2_COUNT> p2_flag_rows = make_flag_rows<F2_COUNT>(p2_flag);

// A p2 row is the head of the p1 row of its class, so the p1 flags the
// edge moves into p2 are already p2's flags.
constexpr bool p2_rows_head_p1_rows()
{
    for (int k = 0; k <= UC_NOP; ++k)
        for (int n = 0; n < F2_COUNT; ++n)
            if (p2_flag_rows.row[k][n] != p1_flag_rows.row[k][n])
                return false;
    return true;
}
static_assert(p2_rows_head_p1_rows());

#define FBOX_FLAG_AT(first, field, n)                                                                        \
    static_assert(offsetof(Fbox_ctl, field) - offsetof(Fbox_ctl, first) == (n) * sizeof(uint32_t))
FBOX_FLAG_AT(p1_alu_uword, p1_alu_shift_uword, F1_ALU_SHIFT);
FBOX_FLAG_AT(p1_alu_uword, p1_mem_uword, F1_MEM);
FBOX_FLAG_AT(p1_alu_uword, p1_rfifo_uword, F1_RFIFO);
FBOX_FLAG_AT(p1_alu_uword, p1_tfifo_uword, F1_TFIFO);
FBOX_FLAG_AT(p1_alu_uword, p1_csr_uword, F1_CSR);
FBOX_FLAG_AT(p1_alu_uword, p1_fast_wr_uword, F1_FAST_WR);
FBOX_FLAG_AT(p1_alu_uword, p1_ld_field_uword, F1_LD_FIELD);
FBOX_FLAG_AT(p1_alu_uword, p1_find_bset_uword, F1_FIND_BSET);
FBOX_FLAG_AT(p1_alu_uword, p1_immed_uword, F1_IMMED);
FBOX_FLAG_AT(p1_alu_uword, p1_branch_uword, F1_BRANCH);
FBOX_FLAG_AT(p1_alu_uword, p1_alu_branch_uword, F1_ALU_BRANCH);
FBOX_FLAG_AT(p1_alu_uword, p1_branch_bit_uword, F1_BRANCH_BIT);
FBOX_FLAG_AT(p1_alu_uword, p1_branch_byte_uword, F1_BRANCH_BYTE);
FBOX_FLAG_AT(p1_alu_uword, p1_fbox_csr_uword, F1_FBOX_CSR);
FBOX_FLAG_AT(p1_alu_uword, p1_ctx_arb, F1_CTX_ARB);
FBOX_FLAG_AT(p2_alu_uword, p2_alu_shift_uword, F2_ALU_SHIFT);
FBOX_FLAG_AT(p2_alu_uword, p2_mem_uword, F2_MEM);
FBOX_FLAG_AT(p2_alu_uword, p2_csr_uword, F2_CSR);
FBOX_FLAG_AT(p2_alu_uword, p2_fast_wr_uword, F2_FAST_WR);
FBOX_FLAG_AT(p2_alu_uword, p2_rfifo_uword, F2_RFIFO);
FBOX_FLAG_AT(p2_alu_uword, p2_tfifo_uword, F2_TFIFO);
FBOX_FLAG_AT(p2_alu_uword, p2_immed_uword, F2_IMMED);
FBOX_FLAG_AT(p2_alu_uword, p2_ld_field_uword, F2_LD_FIELD);
FBOX_FLAG_AT(p2_alu_uword, p2_find_bset_uword, F2_FIND_BSET);
FBOX_FLAG_AT(p2_alu_uword, p2_branch_uword, F2_BRANCH);
FBOX_FLAG_AT(p2_alu_uword, p2_alu_branch_uword, F2_ALU_BRANCH);
FBOX_FLAG_AT(p2_alu_uword, p2_branch_bit_uword, F2_BRANCH_BIT);
FBOX_FLAG_AT(p2_alu_uword, p2_branch_byte_uword, F2_BRANCH_BYTE);
FBOX_FLAG_AT(p2_alu_uword, p2_fbox_csr_uword, F2_FBOX_CSR);
#undef FBOX_FLAG_AT

// The stage blocks line up row by row (the edge copies them as blocks).
#define FBOX_ROW_PAIR(to, from, to_first, from_first)                                                        \
    static_assert(offsetof(Fbox_ctl, to) - offsetof(Fbox_ctl, to_first) ==                                   \
                  offsetof(Fbox_ctl, from) - offsetof(Fbox_ctl, from_first))
FBOX_ROW_PAIR(p2_a_op_addr, a_op_addr, p2_uword, p1_uword);
FBOX_ROW_PAIR(p2_branch_addr, p1_other_br_addr, p2_uword, p1_uword);
FBOX_ROW_PAIR(p2_branch_uword, p1_branch_uword, p2_uword, p1_uword);
FBOX_ROW_PAIR(p2_alu_uword, p1_alu_uword, p2_uword, p1_uword);
FBOX_ROW_PAIR(p3_ref_latch_ld_select, p2_ref_latch_ld_select, p3_uword, p2_uword);
FBOX_ROW_PAIR(p3_right_shift_amt, p2_shift_amt, p3_mem_uword, p2_mem_uword);
FBOX_ROW_PAIR(p4_sram_write_xfer_wr_en, p3_sram_write_xfer_wr_en, p4_uword, p3_uword);
// p0's pair for p1 (FBOX_P0_BLOCK) in the order of p1's rows.
FBOX_ROW_PAIR(p1_ref_latch_ld_select, new_p1_ref_latch_ld_select, p1_ctx, p0_ctx);
static_assert(offsetof(Fbox_ctl, p1_ref_latch_ld_select) == offsetof(Fbox_ctl, p1_ctx) + sizeof(uint32_t));
FBOX_ROW_PAIR(cur_ctx_save_seg_bit, TH_UADDR_W10, cur_ctx_save_addr, p0_next_seq_addr);
static_assert(offsetof(Fbox_ctl, cur_ctx_save_seg_bit) ==
              offsetof(Fbox_ctl, cur_ctx_save_addr) + sizeof(uint32_t));
// The bit-search flags of p3 and of p4, each a pair in the same order.
static_assert(offsetof(Fbox_ctl, p3_bset_clr_result_regs) ==
              offsetof(Fbox_ctl, p3_find_first_bit_set) + sizeof(uint32_t));
static_assert(offsetof(Fbox_ctl, p4_bset_clr_result_regs) ==
              offsetof(Fbox_ctl, p4_find_first_bit_set) + sizeof(uint32_t));
FBOX_ROW_PAIR(p2_branch_taken, p1_branch_taken, p2_uword, p1_uword);
FBOX_ROW_PAIR(p3_defer_branch, p2_defer_branch, p3_mem_uword, p2_mem_uword);
#undef FBOX_ROW_PAIR
// The decoded entry's p2 rows, in the block's order.
#define FBOX_P2_ROW(field, n)                                                                                \
    static_assert(offsetof(Fbox_ctl, field) - offsetof(Fbox_ctl, p2_branch_uword) == (n) * sizeof(uint32_t))
FBOX_P2_ROW(p2_alu_op, 1);
FBOX_P2_ROW(p2_load_cc, 2);
FBOX_P2_ROW(p2_shift_amt, 3);
FBOX_P2_ROW(p2_shift_cntl, 4);
FBOX_P2_ROW(p2_byte_mux_set, 5);
FBOX_P2_ROW(p2_lsb_nybble_load, 6);
FBOX_P2_ROW(p2_clear_data_mix, 7);
static_assert(sizeof(Fbox_decoded::p2_rows) == 8 * sizeof(uint32_t));
#undef FBOX_P2_ROW
// The decoded entry's p1 rows, after the class flags.
#define FBOX_P1_ROW(field, n)                                                                                \
    static_assert(offsetof(Fbox_ctl, field) - offsetof(Fbox_ctl, p1_alu_uword) == (n) * sizeof(uint32_t))
FBOX_P1_ROW(p1_branch_field10, F1_COUNT);
FBOX_P1_ROW(p1_immed_op, F1_COUNT + 1);
FBOX_P1_ROW(p1_b_immed, F1_COUNT + 2);
FBOX_P1_ROW(p1_wakeup_event, F1_COUNT + 3);
FBOX_P1_ROW(p1_branch_field, F1_COUNT + 4);
FBOX_P1_ROW(p1_select_branch, F1_COUNT + 5);
FBOX_P1_ROW(p1_other_br_addr, F1_COUNT + 6);
FBOX_P1_ROW(p1_guess_branch, F1_COUNT + 7);
static_assert(sizeof(Fbox_decoded::p1_rows) == (F1_COUNT + 8) * sizeof(uint32_t));
// The operand addresses are a pair of adjacent rows (one move from the entry).
static_assert(offsetof(Fbox_ctl, b_op_addr) - offsetof(Fbox_ctl, a_op_addr) == sizeof(uint32_t));
// The rows the word sets or holds, in the order of the entry's blend.
static_assert(offsetof(Fbox_ctl, p1_branch_stage) - offsetof(Fbox_ctl, p1_branch_mask) == sizeof(uint32_t));
static_assert(offsetof(Fbox_ctl, p1_defer_branch) - offsetof(Fbox_ctl, p1_branch_mask) ==
              2 * sizeof(uint32_t));
static_assert(offsetof(Fbox_ctl, p1_immed_data) - offsetof(Fbox_ctl, p1_branch_mask) == 3 * sizeof(uint32_t));
#undef FBOX_P1_ROW
constexpr std::size_t P1_TO_P2_WORDS = 39;
constexpr std::size_t P2_TO_P3_FIRST_WORDS = 4;
constexpr std::size_t P2_TO_P3_REST_WORDS = 22;
constexpr std::size_t P3_TO_P4_WORDS = 8;
static_assert(offsetof(Fbox_ctl, p2_branch_taken) - offsetof(Fbox_ctl, p2_uword) ==
              (P1_TO_P2_WORDS - 1) * sizeof(uint32_t));
static_assert(offsetof(Fbox_ctl, p3_defer_branch) - offsetof(Fbox_ctl, p3_mem_uword) ==
              (P2_TO_P3_REST_WORDS - 1) * sizeof(uint32_t));
static_assert(offsetof(Fbox_ctl, p4_sram_write_xfer_wr_en) - offsetof(Fbox_ctl, p4_uword) ==
              (P3_TO_P4_WORDS - 1) * sizeof(uint32_t));
// The aborts of p0..p4, then the registers they start from.
#define FBOX_ABORT_ROW(field, n)                                                                             \
    static_assert(offsetof(Fbox_ctl, field) - offsetof(Fbox_ctl, p0_abort) == (n) * sizeof(uint32_t))
FBOX_ABORT_ROW(p1_abort, 1);
FBOX_ABORT_ROW(p2_abort, 2);
FBOX_ABORT_ROW(p3_abort, 3);
FBOX_ABORT_ROW(p4_abort, 4);
FBOX_ABORT_ROW(p0_piped_abort, 5);
FBOX_ABORT_ROW(p1_piped_abort, 6);
FBOX_ABORT_ROW(p2_piped_abort, 7);
FBOX_ABORT_ROW(p3_piped_abort, 8);
FBOX_ABORT_ROW(p4_piped_abort, 9);
#undef FBOX_ABORT_ROW
#define FBOX_CLEARED_ROW(field, n)                                                                           \
    static_assert(offsetof(Fbox_ctl, field) - offsetof(Fbox_ctl, p1_stall) == (n) * sizeof(uint32_t))
FBOX_CLEARED_ROW(p3_packet_type, 7);
#undef FBOX_CLEARED_ROW

// Copies N rows of one stage block to another (they do not overlap), eight
// rows a move where the engine's halves are built for 32-byte moves.
// (A memcpy would be split into 16-byte moves by the generic tuning.) The
// rows left over go in one last move that ends at the last row and takes
// again some rows already copied: one move instead of up to three.
template <std::size_t N>
inline __attribute__((always_inline)) void copy_words(uint32_t* to, const uint32_t* from)
{
    typedef uint32_t Rows8 __attribute__((vector_size(32), aligned(4), may_alias));
    typedef uint32_t Rows4 __attribute__((vector_size(16), aligned(4), may_alias));
    typedef uint32_t Row __attribute__((may_alias));
    if constexpr (N >= 8) {
        std::size_t i = 0;
#pragma GCC unroll 8
        for (; i + 8 <= N; i += 8)
            *reinterpret_cast<Rows8*>(to + i) = *reinterpret_cast<const Rows8*>(from + i);
        if constexpr (N % 8 != 0)
            *reinterpret_cast<Rows8*>(to + N - 8) = *reinterpret_cast<const Rows8*>(from + N - 8);
    } else if constexpr (N >= 4) {
        *reinterpret_cast<Rows4*>(to) = *reinterpret_cast<const Rows4*>(from);
        if constexpr (N % 4 != 0)
            *reinterpret_cast<Rows4*>(to + N - 4) = *reinterpret_cast<const Rows4*>(from + N - 4);
    } else {
        for (std::size_t i = 0; i < N; ++i)
            *reinterpret_cast<Row*>(to + i) = *reinterpret_cast<const Row*>(from + i);
    }
}
// N rows set to 0 (eight rows a move, like copy_words).
template <std::size_t N>
inline __attribute__((always_inline)) void clear_rows(uint32_t* to)
{
    static_assert(N == 8);
    typedef uint32_t Rows8 __attribute__((vector_size(32), aligned(4), may_alias));
    *reinterpret_cast<Rows8*>(to) = Rows8{};
}
// Four rows, each (row & keep) | set: the rows where keep is all ones hold,
// those where it is 0 take set's.
inline __attribute__((always_inline)) void blend_rows4(uint32_t* to, const uint32_t* keep,
                                                       const uint32_t* set)
{
    typedef uint32_t Rows4 __attribute__((vector_size(16), aligned(4), may_alias));
    *reinterpret_cast<Rows4*>(to) =
        (*reinterpret_cast<const Rows4*>(to) & *reinterpret_cast<const Rows4*>(keep)) |
        *reinterpret_cast<const Rows4*>(set);
}
// The rows of a chain of N moves one row on: rows 0..N-1 to 1..N, all of
// them read before any is written.
template <std::size_t N>
inline __attribute__((always_inline)) void shift_rows(uint32_t* first)
{
    typedef uint32_t Rows __attribute__((vector_size(N * sizeof(uint32_t)), aligned(4), may_alias));
    const Rows rows = *reinterpret_cast<const Rows*>(first);
    *reinterpret_cast<Rows*>(first + 1) = rows;
}
// (The art group is not of standard layout only for its arrays.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Fbox_art, p4_stall) - offsetof(Fbox_art, p2_stall) == 2 * sizeof(uint32_t));
static_assert(offsetof(Fbox_art, p2_stall) - offsetof(Fbox_art, p1_uaddr) == 4 * sizeof(uint32_t));
static_assert(offsetof(Fbox_art, p4_no_thrd_active) - offsetof(Fbox_art, p0_no_thrd_active) ==
              4 * sizeof(uint32_t));
#pragma GCC diagnostic pop

template <std::size_t N, std::size_t to_at, std::size_t from_at>
inline __attribute__((always_inline)) void copy_rows(Fbox_ctl& c)
{
    // Addressed from the record, whose blocks these rows are.
    copy_words<N>(reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(&c) + to_at),
                  reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(&c) + from_at));
}

// Register operands as base + (context & 3) * step, for each field form.
struct Reg_form {
    uint32_t base, step;
};
Reg_form rel5_form(uint32_t field, int bank)
{
    if (field & 0x10)
        return {((field & 0x08) ? 0xA0u : 0x80u) + (field & 7), 8};
    return {(field & 0xF) + (bank == BANK_B ? 0x40u : 0u), 16};
}
Reg_form ctx8_form(uint32_t field, int bank)
{
    if (field & 0x80)
        return rel5_form(field & 0x1F, bank);
    return {map_rel5((field >> 5) & 3, field & 0x1F, bank), 0};
}
Reg_form rel6_form(uint32_t field)
{
    if ((field & 0x30) == 0x30)
        return {NO_REGISTER, 0};
    if (field & 0x20)
        return {((field & 0x08) ? 0xA0u : 0x80u) + (field & 7), 8};
    return {(field & 0xF) + ((field & 0x10) ? 0x40u : 0u), 16};
}
Reg_form abs8_form(uint32_t field)
{
    field &= 0xFF;
    if ((field & 0xC0) == 0xC0)
        return rel6_form(field & 0x3F);
    return {map_abs8(0, field), 0};
}

void set_a(Fbox_decoded& e, Reg_form r)
{
    e.a_base = static_cast<uint8_t>(r.base);
    e.a_step = static_cast<uint8_t>(r.step);
}
void set_b(Fbox_decoded& e, Reg_form r)
{
    e.b_base = static_cast<uint8_t>(r.base);
    e.b_step = static_cast<uint8_t>(r.step);
}

// Operand fields of the 5-bit register forms.
void five_bit_operands(Fbox_decoded& e, uint32_t w)
{
    set_a(e, rel5_form(bits(w, 16, 12), BANK_A));
    set_b(e, rel5_form(bits(w, 11, 7), BANK_B));
}

void set_immed(Fbox_decoded& e, uint32_t value)
{
    e.sets |= Fbox_decoded::SET_IMMED;
    e.immed_data = value;
}
void set_defer(Fbox_decoded& e, uint32_t value)
{
    e.sets |= Fbox_decoded::SET_DEFER;
    e.defer_branch = static_cast<uint8_t>(value);
}

void immediate_by_bit5(Fbox_decoded& e, uint32_t w)
{
    e.immed_op = static_cast<uint8_t>(bit(w, 5));
    e.b_immed = static_cast<uint8_t>(bit(w, 4));
    if (bit(w, 5))
        set_immed(e, bit(w, 4) ? bits(w, 11, 7) : bits(w, 16, 12));
}

// The swap-or-not of the words whose one register field feeds both ports:
// the shifter works on B, so an A-bank or transfer register is swapped over.
void single_register_operand(Fbox_decoded& e, uint32_t w)
{
    const Reg_form r = rel6_form(bits(w, 26, 21));
    set_a(e, r);
    set_b(e, r);
    e.operand_swap = bits(w, 26, 25) != 1;
}

// Reference words: the context swap request in bit 19 and its wake-up.
void reference_arbitration(Fbox_decoded& e, uint32_t w, uint32_t unit_event)
{
    if (bit(w, 19)) {
        e.arbitrates = 1;
        // A swap with bit 17 defers by one word, otherwise none.
        set_defer(e, bit(w, 17));
    }
    e.wakeup_event = static_cast<uint16_t>(bits(w, 19, 18) == 2 ? 1 : unit_event);
}

// The shifter fields of the shifting classes.
void shifter_fields(Fbox_decoded& e, uint32_t w)
{
    e.direct_shift_amt = static_cast<uint8_t>(bits(w, 28, 27) * 8 + bits(w, 20, 18));
    e.shift_cntl = static_cast<uint8_t>(bit(w, 17) * 2 + bit(w, 6));
}

void set_dest(Fbox_decoded& e, Reg_form r)
{
    e.dest_base = static_cast<uint8_t>(r.base);
    e.dest_step = static_cast<uint8_t>(r.step);
}

Reg_form load_field_dest(uint32_t w)
{
    return bit(w, 25) ? rel5_form(bits(w, 11, 7), BANK_B) : rel5_form(bits(w, 16, 12), BANK_A);
}

// What p1 takes from the word.
void decode_p1_fields(Fbox_decoded& e, uint32_t w, Uword_class k)
{
    switch (k) {
    case UC_ALU:
        set_a(e, ctx8_form(bits(w, 19, 12), BANK_A));
        set_b(e, ctx8_form((bits(w, 6, 4) << 5) | bits(w, 11, 7), BANK_B));
        e.operand_swap = static_cast<uint8_t>(bit(w, 20));
        break;
    case UC_ALU_SHIFT:
        five_bit_operands(e, w);
        e.operand_swap = static_cast<uint8_t>(bit(w, 29));
        immediate_by_bit5(e, w);
        break;
    case UC_LD_FIELD:
        five_bit_operands(e, w);
        e.operand_swap = static_cast<uint8_t>(bit(w, 25));
        break;
    case UC_FIND_BSET:
        five_bit_operands(e, w);
        e.operand_swap = static_cast<uint8_t>(bit(w, 25));
        e.immed_op = static_cast<uint8_t>(bit(w, 5));
        e.b_immed = static_cast<uint8_t>(bit(w, 4));
        if (bit(w, 5)) {
            set_immed(e, bit(w, 4) ? bits(w, 16, 7) : bits(w, 16, 12));
            // The bit-search results are read when the word decodes.
            e.immed_from_bset = bit(w, 22) ? 1 : bit(w, 21) ? 2 : 0;
        }
        break;
    case UC_BRANCH:
        e.guess_branch = static_cast<uint8_t>(bit(w, 4));
        set_defer(e, bits(w, 6, 5));
        e.sets |= Fbox_decoded::SET_BRANCH;
        e.branch_mask = static_cast<uint8_t>(bits(w, 28, 25));
        e.ctx_mask = static_cast<uint8_t>(bits(w, 24, 23));
        e.branch_stage = static_cast<uint8_t>(bits(w, 22, 21));
        break;
    case UC_BRANCH_BIT:
        single_register_operand(e, w);
        e.guess_branch = static_cast<uint8_t>(bit(w, 4));
        set_defer(e, bits(w, 6, 5));
        e.branch_stage = 2;
        break;
    case UC_BRANCH_BYTE:
        single_register_operand(e, w);
        e.b_immed = e.operand_swap;
        e.immed_op = 1;
        set_immed(e, (bits(w, 20, 17) << 4) | bits(w, 3, 0));
        e.guess_branch = static_cast<uint8_t>(bit(w, 4));
        set_defer(e, bits(w, 6, 5));
        e.branch_stage = 2;
        break;
    case UC_FBOX_CSR: single_register_operand(e, w); break;
    case UC_CTX_ARB:
        set_defer(e, bit(w, 17));
        e.arbitrates = 1;
        e.wakeup_event = static_cast<uint16_t>(bits(w, 16, 8) | (bit(w, 21) << 9));
        break;
    case UC_MEM: {
        five_bit_operands(e, w);
        immediate_by_bit5(e, w);
        uint32_t event;
        if (bits(w, 3, 0) < 4)
            event = bits(w, 25, 24) == 2 ? SIG_PCI : SIG_SDRAM;
        else
            event = bit(w, 23) ? SIG_FBI : SIG_SRAM;
        reference_arbitration(e, w, event);
        break;
    }
    case UC_RFIFO:
    case UC_TFIFO:
        five_bit_operands(e, w);
        immediate_by_bit5(e, w);
        reference_arbitration(e, w, SIG_FBI);
        break;
    case UC_CSR:
        e.immed_op = 1;
        e.b_immed = 1;
        set_immed(e, bits(w, 16, 7));
        reference_arbitration(e, w, SIG_FBI);
        break;
    case UC_FAST_WR:
        e.immed_op = 1;
        e.b_immed = 1;
        set_immed(e, bits(w, 16, 7));
        break;
    case UC_IMMED: {
        const Reg_form r = abs8_form(bits(w, 28, 21));
        set_a(e, r);
        set_b(e, r);
        // The bank bit of the address does not depend on the context.
        const uint8_t b_bank = static_cast<uint8_t>(bit(r.base, 6));
        e.operand_swap = b_bank;
        e.immed_op = 1;
        e.b_immed = !b_bank;
        set_immed(e, (bits(w, 5, 0) << 10) | bits(w, 16, 7));
        break;
    }
    case UC_ALU_BRANCH: {
        const Reg_form r = abs8_form(bits(w, 28, 21));
        set_a(e, r);
        set_b(e, r);
        const uint8_t a_side = !bit(r.base, 6);
        e.operand_swap = a_side;
        e.b_immed = a_side;
        e.immed_op = 1;
        set_immed(e, bits(w, 17, 7));
        set_defer(e, bits(w, 6, 5));
        break;
    }
    case UC_NOP: break;
    }
}

// What p2 takes from the word (the ALU operation 7 waits for the flags).
void decode_p2_fields(Fbox_decoded& e, uint32_t w, Uword_class k)
{
    set_dest(e, {NO_DEST, 0});
    e.alu_op = 2;
    e.shift_cntl = 1;
    e.direct_shift_amt = 0;
    e.byte_mux_set = 15;
    e.lsb_nybble_load = 0;
    e.clear_data_mix = 0;

    switch (k) {
    case UC_ALU:
        set_dest(e, abs8_form(bits(w, 28, 21)));
        e.alu_op = static_cast<uint8_t>(bits(w, 3, 0));
        break;
    case UC_ALU_SHIFT:
        set_dest(e, rel6_form(bits(w, 26, 21)));
        e.alu_op = static_cast<uint8_t>(bits(w, 3, 0));
        shifter_fields(e, w);
        break;
    case UC_LD_FIELD:
        set_dest(e, load_field_dest(w));
        e.alu_op = 0;
        shifter_fields(e, w);
        e.byte_mux_set = static_cast<uint8_t>(bits(w, 24, 21));
        e.clear_data_mix = static_cast<uint8_t>(bit(w, 26));
        break;
    case UC_FIND_BSET:
        if (bits(w, 22, 21))
            set_dest(e, load_field_dest(w));
        e.alu_op = static_cast<uint8_t>(bit(w, 24) * 2);
        shifter_fields(e, w);
        break;
    case UC_MEM:
    case UC_RFIFO:
    case UC_TFIFO:
    case UC_ALU_BRANCH: e.alu_op = 14; break;
    case UC_CSR:
    case UC_FAST_WR:
    case UC_FBOX_CSR: e.alu_op = 0; break;
    case UC_IMMED: {
        static constexpr uint8_t word_merge[4] = {3, 9, 12, 6};
        static constexpr uint8_t byte_merge[4] = {1, 8, 4, 2};
        set_dest(e, abs8_form(bits(w, 28, 21)));
        e.alu_op = static_cast<uint8_t>(bit(w, 6));
        e.shift_cntl = 0;
        e.direct_shift_amt = static_cast<uint8_t>(bits(w, 18, 17) * 8);
        e.clear_data_mix = bits(w, 20, 19) == 0;
        if (bit(w, 20))
            e.byte_mux_set = word_merge[bits(w, 18, 17)];
        else if (bit(w, 19))
            e.byte_mux_set = byte_merge[bits(w, 18, 17)];
        break;
    }
    case UC_BRANCH_BIT:
        e.alu_op = 0;
        e.shift_cntl = 0;
        e.direct_shift_amt = static_cast<uint8_t>(bits(w, 28, 27) * 8 + bits(w, 20, 18));
        break;
    case UC_BRANCH_BYTE:
        e.alu_op = 9;
        e.shift_cntl = 1;
        e.direct_shift_amt = static_cast<uint8_t>(bits(w, 28, 27) * 8);
        e.clear_data_mix = 1;
        e.byte_mux_set = 1;
        break;
    case UC_BRANCH:
    case UC_CTX_ARB:
    case UC_NOP: break;
    }

    // Field-add operations work on a cleared merge with a narrow B.
    switch (e.alu_op) {
    case 10:
        e.clear_data_mix = 1;
        e.lsb_nybble_load = 1;
        break;
    case 12:
        e.clear_data_mix = 1;
        e.byte_mux_set = 1;
        break;
    case 13:
        e.clear_data_mix = 1;
        e.byte_mux_set = 3;
        break;
    default: break;
    }

    e.loads_cc = k == UC_ALU || k == UC_ALU_SHIFT || k == UC_BRANCH_BIT || k == UC_BRANCH_BYTE ||
                 (k == UC_LD_FIELD && bit(w, 5)) || (k == UC_FIND_BSET && bits(w, 22, 21));
}

// The entry of the word a stage holds: its address's, or (a word that is
// not the store's there any more, or never was) one decoded now.
__attribute__((noinline)) const Fbox_decoded& decode_stage_word(Fbox& f, uint32_t uaddr, uint32_t w,
                                                                Fbox_decoded& scratch)
{
    const uint32_t a = uaddr & f.decoded_mask;
    const Ucode& store = *f.ctl.ustore;
    if (a < static_cast<uint32_t>(Fbox_array_access::count(store)) &&
        Fbox_array_access::word(store, a) == w) {
        // Written past the store's operations: the entry catches up.
        fbox_decode_word(w, f.decoded[a]);
        return f.decoded[a];
    }
    if (scratch.word != w)
        fbox_decode_word(w, scratch);
    return scratch;
}

inline const Fbox_decoded& stage_word(Fbox& f, uint32_t uaddr, uint32_t w, Fbox_decoded& scratch)
{
    const Fbox_decoded& e = f.decoded_at[uaddr & f.decoded_mask];
    if (__builtin_expect(e.word == w, 1))
        return e;
    return decode_stage_word(f, uaddr, w, scratch);
}

}  // namespace

void fbox_decode_word(uint32_t w, Fbox_decoded& e)
{
    e = Fbox_decoded{};
    e.word = w;
    const Uword_class k = uword_class(w);
    e.kind = static_cast<uint8_t>(k);
    decode_p1_fields(e, w, k);
    decode_p2_fields(e, w, k);
    e.find_first_bit_set = k == UC_FIND_BSET && bits(w, 22, 21) == 0;
    e.bset_clr_result_regs = k == UC_FIND_BSET && bit(w, 26);

    std::memcpy(e.p1_rows, p1_flag_rows.row[k], sizeof p1_flag_rows.row[0]);
    // No turn yet; the address not followed is the branch field unless the
    // word guesses taken (then the branch logic puts p0's address there).
    const uint32_t p1_rows[8] = {bit(w, 17),     e.immed_op, e.b_immed,      e.wakeup_event,
                                 bits(w, 16, 7), 0,          bits(w, 16, 7), e.guess_branch};
    std::memcpy(e.p1_rows + F1_COUNT, p1_rows, sizeof p1_rows);
    // The held rows: branch mask (a branch sets it), branch stage (always
    // set), deferral, immediate.
    const bool held_set[4] = {(e.sets & Fbox_decoded::SET_BRANCH) != 0, true,
                              (e.sets & Fbox_decoded::SET_DEFER) != 0,
                              (e.sets & Fbox_decoded::SET_IMMED) != 0};
    const uint32_t held_values[4] = {e.branch_mask, e.branch_stage, e.defer_branch, e.immed_data};
    for (int n = 0; n < 4; ++n) {
        e.p1_held_keep[n] = held_set[n] ? 0 : ~0u;
        e.p1_held_rows[n] = held_set[n] ? held_values[n] : 0;
    }
    e.p1_rare = (e.sets & Fbox_decoded::SET_BRANCH) || e.immed_from_bset;
    const uint32_t rows[8] = {p2_flag_rows.row[k][F2_BRANCH],
                              e.alu_op,
                              e.loads_cc,
                              e.direct_shift_amt,
                              e.shift_cntl,
                              e.byte_mux_set,
                              e.lsb_nybble_load,
                              e.clear_data_mix};
    std::memcpy(e.p2_rows, rows, sizeof rows);
    for (uint32_t ctx = 0; ctx < 4; ++ctx) {
        e.ab_at[ctx][0] = static_cast<uint16_t>(e.a_base + ctx * e.a_step);
        e.ab_at[ctx][1] = static_cast<uint16_t>(e.b_base + ctx * e.b_step);
        e.dest_at[ctx] = static_cast<uint16_t>(e.dest_base + ctx * e.dest_step);
    }
    const bool shifting = k == UC_ALU_SHIFT || k == UC_LD_FIELD || k == UC_FIND_BSET;
    e.indirect_shift = shifting && e.direct_shift_amt == 0 && e.shift_cntl != 0;
    e.references = k == UC_MEM || k == UC_CSR || k == UC_FAST_WR || k == UC_RFIFO || k == UC_TFIFO;
    e.branches = k == UC_BRANCH || k == UC_ALU_BRANCH || k == UC_BRANCH_BIT || k == UC_BRANCH_BYTE;
    for (uint32_t ctx = 0; ctx < 4; ++ctx)
        e.path_key[ctx] = static_cast<uint8_t>(
            (e.immed_op ? PATH_IMMED : 0) | (e.b_immed ? PATH_B_IMMED : 0) |
            (e.operand_swap ? PATH_SWAP : 0) | ((e.ab_at[ctx][0] & 0x80) ? PATH_A_XFER : 0) |
            ((e.ab_at[ctx][1] & 0x80) ? PATH_B_XFER : 0));
}

void fbox_store_written(void* owner, int first, int count)
{
    Fbox& f = *static_cast<Fbox*>(owner);
    fbox_rest_end(f);  // the walk stood on the empty store
    const Ucode& store = *f.ctl.ustore;
    const int n = std::min(Fbox_array_access::count(store), static_cast<int>(f.decoded.size()));
    for (int a = std::max(first, 0); a < first + count && a < n; ++a) {
        const uint32_t w = Fbox_array_access::word(store, static_cast<uint32_t>(a));
        if (f.decoded[static_cast<std::size_t>(a)].word != w)
            fbox_decode_word(w, f.decoded[static_cast<std::size_t>(a)]);
    }
}

void fbox_decode_p1(Fbox& f)
{
    Fbox_ctl& c = f.ctl;
    if (f.art.p1_no_thrd_active)
        c.p1_uword &= 0x3FFFFFFFu;
    const uint32_t w = c.p1_uword;
    const Fbox_decoded& e = stage_word(f, f.art.p1_uaddr, w, f.scratch[0]);
    f.p1_entry = &e;
    f.branch_stages |= e.branches;
    const uint32_t ctx = c.p1_ctx & 3;

    copy_words<sizeof(Fbox_decoded::p1_rows) / sizeof(uint32_t)>(&c.p1_alu_uword, e.p1_rows);
    std::memcpy(&c.a_op_addr, e.ab_at[ctx], sizeof e.ab_at[ctx]);
    c.p1_operand_swap = e.operand_swap;
    f.p1_path_key = e.path_key[ctx];
    // A word that may give up the pipeline arbitrates in p1, or in p2 while
    // a branch ahead of it is still undecided.
    if (__builtin_expect(e.arbitrates != 0, 0)) {
        const uint32_t in_p2 = c.p1_defer_ctx_arb_to_p2 != 0;
        c.p1_enable_ctx_arb_in_p1 = in_p2 ^ 1;
        c.p1_enable_ctx_arb_in_p2 = in_p2;
    } else {
        const uint64_t neither = 0;  // the adjacent pair in one store
        std::memcpy(&c.p1_enable_ctx_arb_in_p1, &neither, sizeof neither);
    }
    // The branch mask, stage, deferral and immediate: the word's where it
    // sets them, the rows' own values where they hold.
    blend_rows4(&c.p1_branch_mask, e.p1_held_keep, e.p1_held_rows);
    if (__builtin_expect(e.p1_rare, 0)) {
        if (e.sets & Fbox_decoded::SET_BRANCH)
            c.p1_ctx_mask = e.ctx_mask;
        if (e.immed_from_bset)
            c.p1_immed_data = e.immed_from_bset == 1 ? c.bset_result1 : c.bset_result2;
    }
}

namespace {

// Whether a stage's class flags, the four adjacent words from its
// alu_branch_uword, name a branching word.
inline uint32_t stage_branches(const uint32_t& alu_branch_uword)
{
    uint32_t flags[4];
    std::memcpy(flags, &alu_branch_uword, sizeof flags);
    return (flags[0] | flags[1] | flags[2] | flags[3]) != 0;
}

// writes: the state-write count as the half began (its engines write no
// state through the states' interface).
inline void decode_p2(Fbox& f, uint64_t writes)
{
    Fbox_ctl& c = f.ctl;
    // Mostly the entry the edge moved along with p1's word: with no state
    // written since, the p1 flags the edge moved are already its p2 flags.
    const Fbox_decoded* ep = f.p2_entry;
    if (__builtin_expect(ep->word != c.p2_uword || f.p1_flags_writes != writes, 0)) {
        ep = &stage_word(f, f.art.p2_uaddr, c.p2_uword, f.scratch[1]);
        std::memcpy(&c.p2_alu_uword, p2_flag_rows.row[ep->kind], sizeof p2_flag_rows.row[0]);
        f.p2_entry = ep;
        // p2's branch bit is its word's; p3's rows may have been written.
        f.branch_stages =
            (f.branch_stages & 1) | uint32_t{ep->branches} << 1 | stage_branches(c.p3_alu_branch_uword) << 2;
    }
    const Fbox_decoded& e = *ep;
    c.p2_dest_op_addr = e.dest_at[c.p2_ctx & 3];
    // p2_shift_amt is set from the direct amount here and made final by the
    // operand selection; nothing reads it in between.
    copy_words<sizeof(Fbox_decoded::p2_rows) / sizeof(uint32_t)>(&c.p2_branch_uword, e.p2_rows);
    if (__builtin_expect(e.alu_op == 7, 0))
        c.p2_alu_op = c.cc_neg ? 14 : 0;
    // The rows gave p2_load_cc the word's own wish (0 or 1); the enable's
    // bit only ever clears it.
    if ((c.cc_enables_csr & 2) == 0)
        c.p2_load_cc = 0;
    c.p2_direct_shift_amt = e.direct_shift_amt;
}

}  // namespace

void fbox_decode_p2(Fbox& f)
{
    decode_p2(f, state_write_generation);
}

// ---------------------------------------------------------------------------
// Fetch.

void fbox_fetch(Fbox& f)
{
    Fbox_ctl& c = f.ctl;
    if (__builtin_expect((c.ustore_addr_csr & 0x400) != 0, 0)) {
        // The control store is addressed through its CSR.
        c.p0_addr = c.ustore_addr_csr & 0x3FF;
        c.TH_UADDR_W10 = bit(c.ustore_addr_csr, 11);
    } else {
        c.TH_UADDR_W10 = c.TI__HACK_PX_CTX_BR_R ? c.PC_SEG_BIT_CTX_X_R : c.ACTIVE_SEG_BIT_R;
    }
    // (In 64 bits, so that the indexes need no widening of their own.)
    const uint64_t addr = (c.p0_addr & 0x3FFu) | (f.large_store ? (c.TH_UADDR_W10 & 1u) << 10 : 0u);
    // The address is inside the store: a small store's is 10 bits, a large
    // store's 11.
    c.p0_uword = f.store_words[addr];
    f.art.p0_uword_valid = (f.store_valid[addr / 32] >> (addr % 32)) & 1;
}

// ---------------------------------------------------------------------------
// Statistics of the cycle (in this unit, so the half inlines them).

namespace {

// The bucket of a compute count's slot (fbox.h): four slots a context,
// the last two both the stalled bucket; slot 16, the first of context 4, is
// the idle bucket.
constexpr uint32_t compute_bucket_of_slot(uint32_t slot)
{
    return 3 * (slot / 4) + (slot % 4 < 2 ? slot % 4 : 2);
}
static_assert(compute_bucket_of_slot(16) == 12 && compute_bucket_of_slot(7) == 5 &&
              compute_bucket_of_slot(6) == 5 && compute_bucket_of_slot(9) == 7);

}  // namespace

void fbox_fold_compute_counts(void* owner)
{
    Fbox& f = *static_cast<Fbox*>(owner);
    // The cycles passed by at rest are counted first.
    if (f.rest_cycles || (f.resting && f.wires.rest_group && f.wires.rest_group->cycles))
        fbox_produce_signals(f);
    Statistic& s = *f.stat.compute_cycles;
    // Each count is taken before it is handed over, so that a statistic
    // that would read again while taking them finds nothing left; the
    // latest sample's bucket goes last, to stay the last sample.
    const uint32_t last = f.compute_last;
    for (uint32_t slot = 0; slot < std::size(f.compute_counts); ++slot) {
        const int32_t n = f.compute_counts[slot];
        if (slot == last || n == 0)
            continue;
        f.compute_counts[slot] = 0;
        f.compute_total += static_cast<uint32_t>(n);
        s.add_samples(static_cast<int32_t>(compute_bucket_of_slot(slot)), n);
    }
    const int32_t n = f.compute_counts[last];
    f.compute_counts[last] = 0;
    f.compute_total += static_cast<uint32_t>(n);
    s.add_samples(static_cast<int32_t>(compute_bucket_of_slot(last)), n);
}

void fbox_fold_idle_pc_run(void* owner)
{
    Fbox& f = *static_cast<Fbox*>(owner);
    // The idle cycles passed by at rest are counted first.
    if (f.rest_cycles || (f.resting && f.wires.rest_group && f.wires.rest_group->cycles))
        fbox_produce_signals(f);
    // Taken before it is handed over (a sample out of a statistic's range
    // reads it again on the way in).
    const int32_t n = static_cast<int32_t>(f.idle_run_cycles);
    if (n == 0)
        return;
    f.idle_run_cycles = 0;
    Statistic* const stats[4] = {
        f.stat.thread0_pc_during_idle_cycles.get(), f.stat.thread1_pc_during_idle_cycles.get(),
        f.stat.thread2_pc_during_idle_cycles.get(), f.stat.thread3_pc_during_idle_cycles.get()};
    for (int i = 0; i < 4; ++i)
        stats[i]->add_samples(static_cast<int32_t>(f.idle_run_pcs[i]), n);
}

namespace {

// One compute cycle in bucket b, counted in its slot, or sampled at once:
// not counted, or past 12 (a context number out of range), after the
// counted ones.
void count_compute_cycle_in_bucket(Fbox& f, uint32_t b)
{
    if (fbox_stat_counts && b <= 12) {
        const uint32_t slot = 4 * (b / 3) + b % 3;
        ++f.compute_counts[slot];
        f.compute_last = slot;
    } else {
        f.stat.compute_cycles->add_sample(static_cast<int32_t>(b));
    }
}

// The compute cycle of the word in p1 (its bucket 3 * p1_ctx and 1
// aborted, 2 stalled).
__attribute__((noinline)) void count_p1_compute_cycle(Fbox& f)
{
    const Fbox_ctl& c = f.ctl;
    count_compute_cycle_in_bucket(f, 3 * c.p1_ctx + (c.p1_stall ? 2 : c.p1_abort ? 1 : 0));
}

// The same for the common case: a slot of the four of a context is
// counted. The slot takes the stall (one of the signals the half clears as
// it starts, and only ever sets to 1) and the abort without telling them
// apart.
inline void count_compute_cycle(Fbox& f, uint32_t ctx, uint32_t abort, uint32_t stall)
{
    const uint64_t slot = 4 * uint64_t(ctx) + 2 * stall + (abort != 0);
    if (__builtin_expect(fbox_stat_counts && slot < std::size(f.compute_counts), 1)) {
        ++f.compute_counts[slot];
        f.compute_last = static_cast<uint32_t>(slot);
    } else {
        count_p1_compute_cycle(f);
    }
}

// A time slice ends when the word that gave up the pipeline goes (p1 or p2
// asked for a new context), or, idle, when a context is picked.
inline bool time_slice_given_up(const Fbox_ctl& c)
{
    return (c.p1_new_ctx_arb_in_p1 && !c.p1_select_old_ctx && !c.p1_piped_abort) ||
           (c.p2_new_ctx_arb_in_p2 && !c.p2_select_old_ctx && !c.p2_abort);
}

__attribute__((noinline)) void end_thread_time_slice(Fbox& f)
{
    Statistic* s = nullptr;
    switch (f.ctl.p1_ctx) {
    case 0: s = f.stat.time_slice_thread0.get(); break;
    case 1: s = f.stat.time_slice_thread1.get(); break;
    case 2: s = f.stat.time_slice_thread2.get(); break;
    case 3: s = f.stat.time_slice_thread3.get(); break;
    default: break;
    }
    if (s)
        s->add_sample(f.time_slice_counter + 1);
    f.time_slice_counter = -1;
}

// A word in p1 or p2 asks for a new context: the running one's time slice
// ends if the word gives the pipeline up.
__attribute__((noinline)) void thread_time_slice_turn(Fbox& f)
{
    if (time_slice_given_up(f.ctl))
        end_thread_time_slice(f);
}

// A cycle with no context running.
inline void sample_idle_cycle(Fbox& f)
{
    Fbox_ctl& c = f.ctl;
    count_compute_cycle_in_bucket(f, 12);
    if (fbox_stat_counts) {
        // Asleep, the contexts' addresses stand still: a run of idle
        // cycles at one set of addresses is counted.
        if (f.idle_run_cycles && std::memcmp(f.idle_run_pcs, &c.pc_ctx_0, sizeof f.idle_run_pcs))
            fbox_fold_idle_pc_run(&f);
        if (f.idle_run_cycles == 0)
            std::memcpy(f.idle_run_pcs, &c.pc_ctx_0, sizeof f.idle_run_pcs);
        ++f.idle_run_cycles;
        ++f.idle_total;
    } else {
        f.stat.thread0_pc_during_idle_cycles->add_sample(static_cast<int32_t>(c.pc_ctx_0));
        f.stat.thread1_pc_during_idle_cycles->add_sample(static_cast<int32_t>(c.pc_ctx_1));
        f.stat.thread2_pc_during_idle_cycles->add_sample(static_cast<int32_t>(c.pc_ctx_2));
        f.stat.thread3_pc_during_idle_cycles->add_sample(static_cast<int32_t>(c.pc_ctx_3));
    }
    ++f.time_slice_counter;
    if (time_slice_given_up(c)) {
        end_thread_time_slice(f);
    } else if (c.p2_select_new_ctx) {
        f.stat.time_slice_threads_idle->add_sample(f.time_slice_counter + 1);
        f.time_slice_counter = -1;
    }
}

// The word in p1 sits at the start or the stop address: a live word of
// one of the four contexts samples.
__attribute__((noinline)) void sample_thread_latency(Fbox& f)
{
    const Fbox_ctl& c = f.ctl;
    Fbox_art& a = f.art;
    if (c.p1_abort || c.p1_ctx >= 4)
        return;
    uint32_t& start = a.thread_start_cycle.words()[c.p1_ctx];
    if (start == 0xFFFFFFFFu) {
        if (a.p1_uaddr == a.thread_start_addr)
            fbox_start_thread_run(f, start, fbox_now());
    } else if (a.p1_uaddr == a.thread_stop_addr) {
        const int32_t now = fbox_now();
        f.stat.thread_latency->add_sample(now - static_cast<int32_t>(start));
        if (a.thread_start_addr == a.thread_stop_addr)
            fbox_start_thread_run(f, start, now);
        else
            start = 0xFFFFFFFFu;
    }
}

}  // namespace

// The statistics are apart from one another, so a cycle with a context
// running (the common one) samples them in its own order and leaves idle
// cycles, latency events and the ends of time slices to calls.
void fbox_sample_statistics(Fbox& f)
{
    Fbox_ctl& c = f.ctl;
    Fbox_art& a = f.art;
    if (__builtin_expect(c.p2_retry_ctx_arb_in_p2 != 0, 0)) {
        sample_idle_cycle(f);
        return;
    }

    // Compute cycles.
    const uint32_t ctx = c.p1_ctx;
    const uint32_t abort = c.p1_abort;
    count_compute_cycle(f, ctx, abort, c.p1_stall);

    // Thread latency between the start and stop addresses (a word at
    // neither address changes nothing: asked first).
    if (a.p1_uaddr == a.thread_start_addr || a.p1_uaddr == a.thread_stop_addr)
        sample_thread_latency(f);

    // Time slices (a word that asks for a new context is seldom in p1 or
    // p2: the rest of the test is the call's).
    ++f.time_slice_counter;
    if ((c.p1_new_ctx_arb_in_p1 | c.p2_new_ctx_arb_in_p2) != 0)
        thread_time_slice_turn(f);
}

// ---------------------------------------------------------------------------
// The two halves.

namespace {

// The listing text of the word at a control-store address (null when the
// loaded listing has none).
char* source_text(Fbox& f, uint32_t uaddr)
{
    Ucode& store = *f.ctl.ustore;
    if (store.loaded_pages() == 0 || uaddr >= static_cast<uint32_t>(store.size()))
        return nullptr;
    return const_cast<char*>(store.source_line(static_cast<int>(uaddr)));
}

// The edge is built for the cycles that nearly all are, with the reset low,
// no listing loaded and the store's size known (its tests of them folded
// away), and for any cycle; edge() picks one.
enum class Edge_form { SMALL_STORE_RUNNING, LARGE_STORE_RUNNING, ANY };

static_assert(offsetof(Fbox_ctl, reset_active_this_cycle) ==
              offsetof(Fbox_ctl, reset_active_last_cycle) + sizeof(uint32_t));

inline void signal_edge(Fbox& f, uint32_t reset, uint64_t writes);  // fbox_branch.inc

template <Edge_form form>
inline __attribute__((always_inline)) void clock_edge(Fbox& f, uint32_t reset_level, uint64_t writes)
{
    Fbox_ctl& c = f.ctl;
    Fbox_art& a = f.art;
    const bool large_store = form == Edge_form::ANY ? f.large_store : form == Edge_form::LARGE_STORE_RUNNING;
    const uint32_t reset = form == Edge_form::ANY ? reset_level : 0;

    // 1. CSR slave and reset tracking (with the reset low, the pair of
    //    reset registers takes (this cycle's, 0) in one 8-byte store).
    c.ctx_arb_cntl_csr = c.ctx_arb_cntl_slave;
    if constexpr (form == Edge_form::ANY) {
        c.reset_active_last_cycle = c.reset_active_this_cycle;
        c.reset_active_this_cycle = reset;
    } else {
        const uint64_t pair = c.reset_active_this_cycle;
        std::memcpy(&c.reset_active_last_cycle, &pair, sizeof pair);
    }

    // 2. The context in p1 saves where it goes on.
    if (!c.p1_abort) {
        if (c.p1_ctx < 4)
            f.pc_ctx(static_cast<int>(c.p1_ctx)) =
                c.cur_ctx_save_addr | (large_store ? (c.cur_ctx_save_seg_bit & 1) << 10 : 0);
        else
            sim_error("Invalid context number detected.\n");
    }

    // 3. Reset disables every context.
    if (reset)
        c.ctx_enables_csr = 0;

    // 4. Transfer handshakes; 5. reference latch load.
    fbox_ref_transfer_edge(f, writes);
    fbox_ref_latch_load_edge(f);

    // 6. Instrumentation moves one stage (the texts are set from the
    //    addresses in step 13). Each chain moves in one load and one store:
    //    the stall marks p2, p3 to p3, p4 (p2's is set in step 11); the
    //    addresses p1..p4 to p2..p4, whose store runs over into p2_stall
    //    (after its move, and before step 11 sets it); the idle marks
    //    p0..p3 to p1..p4.
    shift_rows<2>(&a.p2_stall);
    shift_rows<4>(&a.p1_uaddr);
    shift_rows<4>(&a.p0_no_thrd_active);

    // 7. p4 = p3 (word, destination, context, latch select, write
    //    enables).
    copy_rows<P3_TO_P4_WORDS, offsetof(Fbox_ctl, p4_uword), offsetof(Fbox_ctl, p3_uword)>(c);
    c.p4_fbox_csr_wr_uword = c.p3_fbox_csr_uword && bit(c.p3_uword, 20);

    // 8. Bit-search results; the flags of p3 then move to p4 as a pair.
    fbox_bit_search_edge(f);
    std::memcpy(&c.p4_find_first_bit_set, &c.p3_find_first_bit_set, 2 * sizeof(uint32_t));

    // 9. Latch drive select and valid bits.
    c.ref_latch_drv_select = c.next_ref_latch_drv_select;
    fbox_ref_latch_valid_edge(f);

    // 10. p3 = p2 (word, destination, context, latch select; then class
    //     flags, ALU and shifter controls, branch fields).
    copy_rows<P2_TO_P3_FIRST_WORDS, offsetof(Fbox_ctl, p3_uword), offsetof(Fbox_ctl, p2_uword)>(c);
    copy_rows<P2_TO_P3_REST_WORDS, offsetof(Fbox_ctl, p3_mem_uword), offsetof(Fbox_ctl, p2_mem_uword)>(c);
    c.p3_br_bit_val = bit(c.p2_uword, 17);

    // 11. p2 = p1 (word, context, latch select, class flags, branch
    //     fields, immediate, operand paths and addresses).
    copy_rows<P1_TO_P2_WORDS, offsetof(Fbox_ctl, p2_uword), offsetof(Fbox_ctl, p1_uword)>(c);
    f.branch_stages <<= 1;  // p2's and p3's with their rows
    // Read once for this step and step 13 (no step of the edge writes it).
    const uint32_t p1_stall = c.p1_stall;
    a.p2_stall = p1_stall;
    f.p2_entry = f.p1_entry;

    // 12. Thread signals and wake-up masks.
    signal_edge(f, reset, writes);

    // 13. p1 = p0 unless p1 holds its word; the aborts of p0..p3 (p1..p3
    //     when p1 holds its word) move on.
    if (!p1_stall) {
        copy_words<4>(&c.p1_piped_abort, &c.p0_abort);
        c.p1_uword = c.p0_uword;
        a.p1_uaddr = (c.p0_addr & 0x3FF) | (large_store ? (c.TH_UADDR_W10 & 1) << 10 : 0);
        a.p1_uword_valid = a.p0_uword_valid;
        std::memcpy(&c.cur_ctx_save_addr, &c.p0_next_seq_addr, 2 * sizeof(uint32_t));
    } else {
        copy_words<3>(&c.p2_piped_abort, &c.p1_abort);
    }
    if (!p1_stall || c.p0_kill_stall)
        c.p0_addr = c.next_addr & 0x3FF;
    // The texts follow the listing now loaded, never a replaced one (the
    // running forms are taken only with none loaded).
    if (form == Edge_form::ANY && c.ustore->loaded_pages()) {
        a.p1_uword_comment = source_text(f, a.p1_uaddr);
        a.p2_uword_comment = source_text(f, a.p2_uaddr);
        a.p3_uword_comment = source_text(f, a.p3_uaddr);
        a.p4_uword_comment = source_text(f, a.p4_uaddr);
    } else {
        a.p1_uword_comment = a.p2_uword_comment = a.p3_uword_comment = a.p4_uword_comment = nullptr;
    }

    // 14. p1 context, arbitration registers, p0.
    std::memcpy(&c.p1_ctx, &c.p0_ctx, 2 * sizeof(uint32_t));
    fbox_arbitration_edge(f, reset);
    c.p1_kill_stall = c.p0_kill_stall;
    c.p0_ctx = c.next_p0_ctx;
    c.p0_piped_abort = c.p00_abort;

    // 15. Segment bits of the large store.
    if (large_store)
        fbox_segment_edge(f, reset);
}

void clock_edge(Fbox& f, uint32_t reset, uint64_t writes)
{
    // A reset level and a loaded listing are each 0 in the running forms,
    // and the store's size too in the small store's: the small store's
    // form, the one most chips run, is picked in one test.
    const uint32_t held = reset | static_cast<uint32_t>(f.ctl.ustore->loaded_pages());
    if (__builtin_expect((held | static_cast<uint32_t>(f.large_store)) == 0, 1))
        clock_edge<Edge_form::SMALL_STORE_RUNNING>(f, 0, writes);
    else if (held == 0)
        clock_edge<Edge_form::LARGE_STORE_RUNNING>(f, 0, writes);
    else
        clock_edge<Edge_form::ANY>(f, reset, writes);
}

}  // namespace

namespace {

inline bool rest_holds(const Fbox& f, uint64_t writes);  // fbox_rest.inc
void end_walk_at_limit(Fbox& f);
inline void watch_for_rest(Fbox& f, uint64_t writes);
inline void watch_idle_run(Fbox& f, uint64_t writes);

// writes: the state-write count now (nothing in the edge moves it).
inline __attribute__((always_inline)) void state_update(Fbox& f, uint64_t writes)
{
    // Within a chip this is the line's kernel default.
    if (!f.cmd_req->has_default())
        f.cmd_req->drive(0, 0);
    if (!f.art.enable)
        return;
    if (__builtin_expect(f.resting, 0)) {
        if (rest_holds(f, writes)) {
            f.rest_edge_skipped = true;
            return;
        }
        fbox_rest_end(f);
    }
    // Read once: the steps of the edge take it from here.
    const uint32_t reset = fbox_read_reset_level(f);
    f.reset_level_now = reset;
    clock_edge(f, reset, writes);
    fbox_datapath_edge(f);
}

// What the halves test as they start and end and find as it was the cycle
// before, unless a write from outside moved it (and the write count) or the
// model told the summary (fbox_summary_moved): no rest (its start tells),
// the request line's kernel default (set as the chip is built, never
// taken away), the command grant read from the first engine's line (bound
// as the chip connects, which tells), no signal another unit reads (its
// binding tells), no display, no expectations loaded, a small store (its
// size fixed for the engine's life) and, enabled, words in it: an empty
// store is walked, which the plain half does not look for. (A store
// emptied, or an engine enabled without a write by name, only misses the
// walk rest until the summary is taken again.)
inline bool entry_plain(const Fbox& f, const Delay* grant_line)
{
    return !f.resting && f.cmd_req->has_default() && f.links.cmd_drv_en.line() == grant_line &&
           !f.signals_bound && f.art.debug == 0 && f.art.ustore_meta_valid != 1 && !f.large_store &&
           (!f.art.enable || (f.ctl.ustore && f.ctl.ustore->valid_count() != 0));
}

// The summary of a chip's engines stands: taken at this write count, with
// the switches the plain halves take as on (read here, once a list: they
// may change between any two cycles). ALL_ON: every engine enabled; SOME_OFF:
// the halves test each engine's enable.
enum class Summary { NONE, ALL_ON, SOME_OFF };
inline Summary summary_of(const Fbox* first, uint64_t writes)
{
    const Fbox_rest_group* g = first ? first->wires.rest_group : nullptr;
    if (!g || !fbox_entry_summary || !fbox_lazy_signals)
        return Summary::NONE;
    if (__builtin_expect(g->plain_writes == writes, 1))
        return Summary::ALL_ON;
    return g->plain_writes_some_off == writes ? Summary::SOME_OFF : Summary::NONE;
}

// The level every engine's reset line gives while the list's wake count
// stands, or FBOX_RESET_READ (each reads its own: a line not quiet, or
// the lines apart; a level that happens to be FBOX_RESET_READ is read too).
constexpr uint32_t FBOX_RESET_READ = ~0u;
__attribute__((noinline)) uint32_t look_at_reset_lines(Fbox_rest_group& g, const Fbox* first)
{
    g.plain_reset_list = nullptr;
    const Delay& d0 = *first->reset_input;
    const Delay_list* list = d0.list();
    if (!list)
        return FBOX_RESET_READ;
    for (const Fbox* f = first; f; f = f->next) {
        const Delay& d = *f->reset_input;
        if (!d.quiet() || d.list() != list || d.default_value() != d0.default_value())
            return FBOX_RESET_READ;
    }
    g.plain_reset_list = list;
    g.plain_reset_wakes = list->wake_count();
    g.plain_reset_level = d0.default_value();
    return g.plain_reset_level;
}
inline uint32_t plain_reset_level(Fbox_rest_group& g, const Fbox* first)
{
    if (__builtin_expect(g.plain_reset_list && g.plain_reset_list->wake_count() == g.plain_reset_wakes, 1))
        return g.plain_reset_level;
    return look_at_reset_lines(g, first);
}

// After the full halves of a list: whether every engine of it is plain
// now (a list found not plain is looked at again only once that may have
// changed).
inline void take_summary(Fbox* first, uint64_t writes)
{
    Fbox_rest_group* g = first ? first->wires.rest_group : nullptr;
    if (!g || g->looked_writes == writes || !fbox_entry_summary)
        return;
    g->plain_writes = g->plain_writes_some_off = FBOX_NOT_PLAIN;
    const Delay* grant_line = first->links.cmd_drv_en.line();
    bool all_enabled = true;
    for (const Fbox* f = first; f; f = f->next) {
        if (!grant_line || !entry_plain(*f, grant_line)) {
            g->looked_writes = writes;
            return;
        }
        all_enabled = all_enabled && f->art.enable;
    }
    (all_enabled ? g->plain_writes : g->plain_writes_some_off) = writes;
    look_at_reset_lines(*g, first);
}

// The edge of an engine of a plain list: the request line drives idle by
// its default, no rest to look at, the small store's forms.
template <bool known>
inline __attribute__((always_inline)) void plain_state_update(Fbox& f, uint64_t writes, uint32_t known_reset)
{
    const uint32_t reset = known ? known_reset : fbox_read_reset_level(f);
    f.reset_level_now = reset;
    if (__builtin_expect(reset == 0, 1))
        clock_edge<Edge_form::SMALL_STORE_RUNNING>(f, 0, writes);
    else
        clock_edge<Edge_form::ANY>(f, reset, writes);
    fbox_datapath_edge(f);
}

// The engines of a chip all read the FBI's grant line, which nothing in
// their halves drives: the list reads it once. An engine reading another
// line (or none) reads its own; shared is then a line no engine reads.
struct Grant_read {
    const void* shared;
    uint32_t grants;
};
constexpr char no_shared_line = 0;
inline Grant_read read_grants_once(const Fbox* first)
{
    const Delay* line = first ? first->links.cmd_drv_en.line() : nullptr;
    if (!line)
        return {&no_shared_line, 0};
    return {line, line->staged_output()};
}
inline uint32_t grants_of(const Fbox& f, Grant_read g)
{
    if (__builtin_expect(f.links.cmd_drv_en.line() == g.shared, 1))
        return g.grants;
    return f.links.cmd_drv_en.value();
}

template <bool plain, bool reset_low = false>
inline __attribute__((always_inline)) bool cycle(Fbox& f, uint64_t writes, Grant_read grants);
inline void finish_lazy_signals(Fbox& f);
inline bool branch_and_abort_logic(Fbox& f);
inline bool context_arbitration(Fbox& f, bool branch_words, uint64_t writes);
inline void next_address(Fbox& f, bool branch_words, bool quiet_turn);

}  // namespace

__attribute__((flatten)) void fbox_state_update(Fbox& f)
{
    state_update(f, state_write_generation);
}

// One call for the chip's engines: the registers are saved once, not once
// an engine. Built twice, the processor choosing when the program loads: with
// 32-byte moves the stage blocks move in half the moves. (Clang names the
// clones' chooser apart from the plain name callers in other files use, and
// a sanitizer's runtime is not up yet when the chooser runs: one build there.)
#if defined(__clang__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define FBOX_LIST_CLONES
#else
#define FBOX_LIST_CLONES , target_clones("avx2", "default")
#endif
__attribute__((flatten FBOX_LIST_CLONES)) void fbox_state_update_list(Fbox* first)
{
    const uint64_t writes = state_write_generation;
    const Summary summary = summary_of(first, writes);
    if (__builtin_expect(summary == Summary::ALL_ON, 1)) {
        const uint32_t reset = plain_reset_level(*first->wires.rest_group, first);
        if (__builtin_expect(reset == 0, 1)) {
            for (Fbox* f = first; f; f = f->next)
                plain_state_update<true>(*f, writes, 0);
        } else {
            for (Fbox* f = first; f; f = f->next)
                plain_state_update<false>(*f, writes, 0);
        }
        return;
    }
    if (summary == Summary::SOME_OFF) {
        for (Fbox* f = first; f; f = f->next)
            if (f->art.enable)
                plain_state_update<false>(*f, writes, 0);
        return;
    }
    for (Fbox* f = first; f; f = f->next)
        state_update(*f, writes);
    take_summary(first, writes);
}

__attribute__((flatten)) bool fbox_cycle(Fbox& f)
{
    return cycle<false>(f, state_write_generation, Grant_read{&no_shared_line, 0});
}

// Built twice like the edge's call: its vector work (the operand compares,
// the rows taken from the decoded entries) takes fewer steps with 32-byte
// vectors.
__attribute__((flatten FBOX_LIST_CLONES)) bool fbox_cycle_list(Fbox* first)
{
    bool checks = false;
    const uint64_t writes = state_write_generation;
    const Grant_read grants = read_grants_once(first);
    const Summary summary = summary_of(first, writes);
    if (__builtin_expect(summary == Summary::ALL_ON, 1)) {
        if (__builtin_expect(plain_reset_level(*first->wires.rest_group, first) == 0, 1)) {
            for (Fbox* f = first; f; f = f->next)
                checks |= cycle<true, true>(*f, writes, grants);
        } else {
            for (Fbox* f = first; f; f = f->next)
                checks |= cycle<true>(*f, writes, grants);
        }
        return checks;
    }
    if (summary == Summary::SOME_OFF) {
        for (Fbox* f = first; f; f = f->next)
            if (f->art.enable)
                checks |= cycle<true>(*f, writes, grants);
        return checks;
    }
    for (Fbox* f = first; f; f = f->next)
        if (f->art.enable)
            checks |= cycle<false>(*f, writes, grants);
    take_summary(first, writes);
    return checks;
}

namespace {

// The steps of this file are inlined into the half; the other areas' steps
// stay calls. plain: the engine's list summary stands (entry_plain).
template <bool plain, bool reset_low>
inline __attribute__((always_inline)) bool cycle(Fbox& f, uint64_t writes, Grant_read grants)
{
    Fbox_ctl& c = f.ctl;
    if (!plain && __builtin_expect(f.resting, 0)) {
        if (!f.rest_edge_skipped) {
            fbox_rest_end(f);  // a half alone: evaluated
        } else {
            f.rest_edge_skipped = false;
            if (fbox_read_reset_level(f) == f.rest_reset) {
                // A loaded store's walk ends where the fetch would find
                // another word: the next cycle is evaluated.
                if (__builtin_expect(++f.rest_cycles == f.rest_limit, 0))
                    end_walk_at_limit(f);
                // The walk's end-of-cycle checks find nothing to do (no
                // branch, no valid word, no expectations).
                return false;
            }
            // The reset level moved between the halves: the edge passed
            // by is made as it was, then the half is evaluated.
            fbox_rest_end(f);
            f.reset_level_now = f.rest_reset;
            clock_edge(f, f.rest_reset, f.rest_writes);
            fbox_datapath_edge(f);
        }
    }
    f.reset_level_now = reset_low ? 0 : fbox_read_reset_level(f);

    // 1. Per-cycle CSR bookkeeping.
    f.csr_access_count = 0;
    f.ctx_arb_cntl_written = false;

    // The aborts start from the piped registers; later steps add to them.
    copy_words<5>(&c.p0_abort, &c.p0_piped_abort);
    // The signals most cycles leave 0 (FBOX_CLEARED_BLOCK), in one store.
    clear_rows<8>(&c.p1_stall);

    // 2. Latch drive, sequential address, decode.
    fbox_drive_ref_latch(f, plain ? grants.grants : grants_of(f, grants));
    c.p0_next_seq_addr = (c.p0_addr + 1) & 0x3FF;
    fbox_decode_p1(f);
    decode_p2(f, writes);
    fbox_decode_p3_datapath(f);

    // 3. Datapath.
    fbox_datapath(f);
    // 4. Branch decisions and aborts, those behind computed jumps too; the
    //    answers pass on as values, not through the engine.
    const bool branch_words = branch_and_abort_logic(f);
    // 5. Context arbitration and signal inputs.
    const bool quiet_turn = context_arbitration(f, branch_words, writes);
    // 6. Next fetch address and context.
    next_address(f, branch_words, quiet_turn);
    // 8. Fetch, operands of p2, references of p1 and p3.
    fbox_fetch(f);
    fbox_operand_select(f);
    fbox_ref_claim_p1(f);
    fbox_ref_packet_p3(f);
    // 9. Statistics and wake-up records.
    fbox_sample_statistics(f);
    fbox_record_wakeups(f);
    // 10. The signals nobody in the cycle reads; the pipeline display.
    if constexpr (plain) {
        // Lazy and bound by nobody; no display; a loaded store, so no walk;
        // no expectations.
        f.signals_pending = true;
        f.p1_flags_writes = writes;
        watch_idle_run(f, writes);
        return fbox_stage_checks_due(f);
    }
    finish_lazy_signals(f);
    if (f.art.debug && !(sched && sched->silent))
        fbox_pipeline_display(f);
    f.p1_flags_writes = writes;
    watch_for_rest(f, writes);
    return fbox_end_of_cycle_checks_due(f);
}

}  // namespace

void fbox_pipeline_display(Fbox& f)
{
    fbox_debug_dump(f);
}

// The branch and datapath steps, in this unit so the half-cycles inline them
// (they use the bit helpers above).
#include "chip/fbox/fbox_branch.inc"
#include "chip/fbox/fbox_datapath.inc"
#include "chip/fbox/fbox_lazy.inc"
#include "chip/fbox/fbox_rest.inc"

// The multiplier: 32- and 64-bit multiplies and multiply-accumulates, with
// early termination on the magnitude of Rs.
#include "core/core_boxes.h"
#include "core/core_model.h"

Mul_result mul_mac64(uint32_t rs, uint32_t rm, uint32_t acc_hi, uint32_t acc_lo, int is_signed)
{
    // 16-bit partial products, as the array forms them.
    const uint64_t rl = rm & 0xFFFF, rh = rm >> 16, sl = rs & 0xFFFF, sh = rs >> 16;
    const uint64_t ll = rl * sl, lh = rl * sh, hl = rh * sl, hh = rh * sh;
    const uint64_t low = ll + (static_cast<uint64_t>(acc_lo)) + ((lh & 0xFFFF) << 16) + ((hl & 0xFFFF) << 16);
    uint64_t high = static_cast<uint64_t>(acc_hi) + hh + (lh >> 16) + (hl >> 16) + (low >> 32);
    if (is_signed) {
        if (rs >> 31)
            high -= rm;
        if (rm >> 31)
            high -= rs;
    }
    return Mul_result{static_cast<uint32_t>(low), static_cast<uint32_t>(high)};
}

namespace {

// Inline for the multiplier's every evaluation; mul_length is its
// exported form.
inline uint32_t length_of(uint32_t rs)
{
    const int32_t s = static_cast<int32_t>(rs);
    if (s >= -2048 && s <= 2047)
        return 1;
    if (s >= -8388608 && s <= 8388607)
        return 2;
    return 3;
}

}  // namespace

uint32_t mul_length(uint32_t rs)
{
    return length_of(rs);
}

const char* mul_version()
{
    return "mul 1.0";
}

// ---- phases ----
//
// The low evaluation forms the kind and the factors from the issue box's
// decode and the execute box's operand multiplexers; the rising edge that
// starts the multiply has latched them (and the accumulate word, its high
// half a cycle later, from the same path). Busy from the start until the
// count reaches the length that Rs sets; the result is computed at the
// edge the multiplier becomes available again and delivered in the one
// (32-bit) or two (64-bit, low word first) cycles of done that follow.

void mul_latch(Core_model& m)
{
    Core_signals& c = m.c;
    const uint32_t free = !c.i_buf_alu_wr_pc[0].q && !c.i_buf_ld_wr_pc[0].q;
    const uint32_t start = c.phiA && free && c.e_mul_aval && c.i_do_mul;
    c.phiA_do_mul_fast = start;
    c.phiA_do_mul =
        start && c.e_cond_ok && !(c.i_reg_dirty_stall || c.m_data_abort || c.i_hold_E || c.i_hold_mul);
    c.phiA_mul = c.phiA && !c.i_hold_mul;
    c.phiA_mul_lat_rn = c.phiA && c.e_mul_aval && c.i_do_mul;
    c.phiA_mul_lat_rn_high = c.phiA && !c.i_hold_mul && c.e_mul_latch_rn_high;
}

namespace {

void result(Core_signals& c)
{
    uint32_t lo = 0, hi = 0;
    if (c.e_mul_accum) {
        lo = c.e_mul_rn;
        hi = c.e_mul_long ? c.e_mul_rn_high : 0;
    }
    c.e_mul_accum_data[0] = lo;
    c.e_mul_accum_data[1] = hi;
    const Mul_result r = mul_mac64(c.e_mul_rs, c.e_mul_rm, hi, lo, c.e_mul_sign);
    c.e_mul_data_result[0] = r.low;
    c.e_mul_data_result[1] = c.e_mul_long ? r.high : 0;
    c.e_mul_z = c.e_mul_data_result[0] == 0 && c.e_mul_data_result[1] == 0;
}

void lengths(Core_signals& c)
{
    c.e_mul_len = length_of(c.e_mul_rs);
    c.e_mul_zdet_31_11 = c.e_mul_len == 1;
    c.e_mul_zdet_31_23 = c.e_mul_len <= 2;
}

}  // namespace

void mul_rise(Core_model& m)
{
    Core_signals& c = m.c;
    const Mul_inputs& in = m.mul_in;
    if (c.phiA_do_mul_fast) {
        c.e_mul_accum = in.accum;
        c.e_mul_sign = in.sign;
        c.e_mul_long = in.is_long;
        c.e_mul_rm = in.rm;
        c.e_mul_rs = in.rs;
    }
    if (c.phiA_mul_lat_rn)
        c.e_mul_rn = in.rn;
    if (c.phiA_mul_lat_rn_high)
        c.e_mul_rn_high = in.rn;
    lengths(c);
    c.e_mul_aval_piped = c.e_mul_aval;
    c.e_mul_latch_rn_high = (c.e_mul_latch_rn_high || c.phiA_do_mul) && !c.phiA_mul_lat_rn_high;
    if (c.phiA_mul)
        c.e_mul_cnt = c.e_new_cnt;
    c.e_mul_aval_set = !c.e_mul_aval && c.phiA_mul && c.e_mul_cnt == c.e_mul_len;
    if (c.e_mul_aval_set) {
        c.mul_pattern = c.e_mul_long ? 3 : 1;
        c.e_mul_done_new = c.mul_pattern;
        c.e_mul_drive_high = c.mul_pattern == 3;
    }
    c.e_mul_done = c.e_mul_done_new & 1;
    c.e_mul_done_new >>= 1;
    c.e_mul_mux_sel = c.e_mul_done;
    c.e_mul_aval = (c.c_reset || c.e_mul_aval || c.e_mul_aval_set) && !(c.phiA_do_mul && !c.c_reset);
    // Available again: the result of the multiply just finished.
    if (c.e_mul_aval && !c.e_mul_aval_piped)
        result(c);
    c.e_mul_data = c.e_mul_drive_high && !c.e_mul_done_new ? c.e_mul_data_result[1] : c.e_mul_data_result[0];
    if (c.c_reset) {
        c.e_mul_cnt = 0;
        c.e_mul_done_new = 0;
        c.e_mul_done = 0;
    }
}

void mul_low(Core_model& m)
{
    Core_signals& c = m.c;
    Mul_inputs& in = m.mul_in;
    c.e_mul_accum_raw = c.i_dec_alu_mla | c.i_dec_alu_umlal | c.i_dec_alu_smlal;
    c.e_mul_sign_raw = c.i_dec_alu_smull | c.i_dec_alu_smlal;
    c.e_mul_long_raw = c.i_dec_alu_umull | c.i_dec_alu_umlal | c.i_dec_alu_smull | c.i_dec_alu_smlal;
    in.accum = c.e_mul_accum_raw;
    in.sign = c.e_mul_sign_raw;
    in.is_long = c.e_mul_long_raw;
    in.rm = c.e_mux_rm_mul_raw;
    in.rs = c.e_mux_rs;
    in.rn = c.e_mux_rn_mul_raw;
    c.e_new_cnt = c.e_mul_aval ? 0 : c.e_mul_cnt + 1;
    lengths(c);
}

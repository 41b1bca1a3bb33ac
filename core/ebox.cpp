// The execute box: operand selection, barrel shifter, ALU, condition check,
// the program status registers and the load/store address.
#include "core/core_boxes.h"
#include "core/core_model.h"

uint32_t ebox_add_carry(uint32_t a, uint32_t b, uint32_t c)
{
    const uint32_t s = c + (a & 0xFFFF) + (b & 0xFFFF);
    return ((s >> 16) + (a >> 16) + (b >> 16)) >> 16;
}

uint32_t ebox_add_overflow(uint32_t a, uint32_t b, uint32_t c)
{
    const uint32_t s16 = (c + (a & 0xFFFF) + (b & 0xFFFF)) >> 16;
    const uint32_t into31 = s16 + ((a >> 16) & 0x7FFF) + ((b >> 16) & 0x7FFF);
    const uint32_t out31 = (s16 + (a >> 16) + (b >> 16)) >> 1;
    return ((into31 ^ out31) >> 15) & 1;
}

uint32_t ebox_funnel_shift(uint32_t h, uint32_t l, uint32_t n)
{
    if (n >= 32)
        return h;
    if (n == 0)
        return h | l;
    return (h << ((32 - n) & 31)) | (l >> n);
}

const char* ebox_version()
{
    return "ebox 1.0";
}

namespace {

uint32_t cpsr_flags(const Core_signals& c)
{
    return c.e_cc_n << 3 | c.e_cc_z << 2 | c.e_cc_c << 1 | c.e_cc_v;
}

// The SPSR bank of a mode code, or null where the mode has none.
struct Spsr {
    uint32_t* mode;
    uint32_t* cc;
};
Spsr spsr_bank(Core_signals& c, uint32_t code)
{
    switch (code & 0xF) {
    case 1:
        return {&c.e_spsr_mode_fiq, &c.e_spsr_cc_fiq};
    case 2:
        return {&c.e_spsr_mode_irq, &c.e_spsr_cc_irq};
    case 3:
        return {&c.e_spsr_mode_svc, &c.e_spsr_cc_svc};
    case 7:
        return {&c.e_spsr_mode_abt, &c.e_spsr_cc_abt};
    case 11:
        return {&c.e_spsr_mode_und, &c.e_spsr_cc_und};
    default:
        return {nullptr, nullptr};
    }
}

}  // namespace

void ebox_status_read(Core_model& m)
{
    Core_signals& c = m.c;
    c.e_mode_user = (c.e_cpsr_mode & 0xF) == 0;
    const uint32_t mode = c.e_cpsr_mode & 0x1F;
    Spsr s{nullptr, nullptr};
    // 26-bit FIQ, IRQ and supervisor share the banks of their 32-bit forms;
    // abort and undefined exist only as 32-bit modes.
    if (mode == 1 || mode == 17 || mode == 2 || mode == 18 || mode == 3 || mode == 19 ||
        mode == 23 || mode == 27)
        s = spsr_bank(c, mode);
    if (s.mode)
        c.e_spsr_rd_bus = *s.mode | *s.cc << 28;
    else
        c.e_spsr_rd_bus = c.e_cpsr_mode | cpsr_flags(c) << 28;
}

void ebox_exception_entry(Core_model& m, uint32_t new_mode)
{
    Core_signals& c = m.c;
    // The CPSR as it is before the entry goes into the new mode's bank.
    const Spsr s = spsr_bank(c, new_mode);
    c.e_spsr_wr_bus = c.e_cpsr_mode | cpsr_flags(c) << 28;
    if (s.mode && !c.c_reset) {
        *s.mode = c.e_spsr_wr_bus & 0xFF;
        *s.cc = c.e_spsr_wr_bus >> 28;
    }
    c.e_exc_mode = new_mode;
    c.e_mux_cpsr_mode = new_mode;
    c.e_cpsr_mode = new_mode;
    ebox_status_read(m);
}

void ebox_operands(Core_model& m)
{
    Core_signals& c = m.c;
    // M operand.
    if (!c.i_m_mux_sel_imm_l && c.i_m_mux_sel_alub_l)
        c.e_rm_temp = c.i_immediate_mux;
    else if (!c.i_m_mux_sel_alub_l && c.i_m_mux_sel_imm_l)
        c.e_rm_temp = c.i_buf_alu_data[2].q;
    else
        c.e_rm_temp = c.i_rf_rd_rm;
    const uint32_t ms = 2 * !c.i_m_mux_sel_alu_l + !c.i_m_mux_sel_ld_l;
    c.e_mux_rm = ms == 1 ? c.m_load_data : ms == 2 ? c.e_alu_out : c.e_rm_temp;
    c.e_mux_rm_mul_raw = c.e_mux_rm;
    // N operand.
    c.e_rn_temp = c.i_n_mux_sel_alub_l ? c.i_rf_rd_rn : c.i_buf_alu_data[2].q;
    const uint32_t ns = 2 * !c.i_n_mux_sel_alu_l + !c.i_n_mux_sel_ld_l;
    c.e_mux_rn = ns == 1 ? c.m_load_data : ns == 2 ? c.e_alu_out : c.e_rn_temp;
    c.e_mux_rn_mul_raw = c.e_mux_rn;
    // S operand.
    const uint32_t ss =
        4 * !c.i_s_mux_sel_alu_l + 2 * !c.i_s_mux_sel_alub_l + !c.i_s_mux_sel_ld_l;
    c.e_mux_rs = ss == 1   ? c.m_load_data
                 : ss == 2 ? c.i_buf_alu_data[2].q
                 : ss == 4 ? c.e_alu_out
                           : c.i_rf_rd_rs;
}

void ebox_take_operands(Core_model& m)
{
    Core_signals& c = m.c;
    c.e_rm = c.e_mux_rm;
    c.e_rn = c.e_mux_rn;
    c.e_rs = c.e_mux_rs;
    c.e_rm_mul_raw = c.e_mux_rm_mul_raw;
    c.e_rn_mul_raw = c.e_mux_rn_mul_raw;
    c.e_alu_c_in = c.i_alu_cin_sel_K | (c.i_alu_cin_sel_old_c & c.e_cc_c);
    c.e_shiftType = c.i_drive_sign_h + 2 * c.i_shf_low_zero_h + 4 * c.i_shf_low_rm_h +
                    8 * c.i_shf_high_zero_h + 16 * c.i_shf_high_rm_h;
    c.e_shiftCnt = c.i_shiftCnt & 31;
    c.e_zero_shift_out = c.i_zero_shift_out;
    c.e_shift_out_gets_rm = c.i_shift_out_gets_rm;
    c.e_shiftOut_sel_low_c = c.i_shiftOut_sel_low_c;
    c.e_shiftOut_sel_high_c = c.i_shiftOut_sel_high_c;
    c.e_shiftOut_sel_old_c = c.i_shiftOut_sel_old_c;
    c.e_shiftOut_sel_rm_0_c = c.i_shiftOut_sel_rm_0_c;
    c.e_shiftOut_sel_rm_31_c = c.i_shiftOut_sel_rm_31_c;
    c.e_do_RRX = c.i_do_RRX;
    c.e_dec_alu_pass_cpsr = c.i_dec_alu_pass_cpsr;
    c.e_dec_alu_pass_spsr = c.i_dec_alu_pass_spsr;
    c.e_dec_mrs = c.i_dec_alu_pass_cpsr | c.i_dec_alu_pass_spsr;
    c.e_notRN = c.i_notRN;
    c.e_notRM = c.i_notRM;
    c.e_alu_ctl = c.i_dec_alu_and + 2 * c.i_dec_alu_xor + 4 * c.i_dec_alu_add +
                  8 * c.i_dec_alu_or + 16 * c.i_dec_alu_pass;
}

void ebox_network(Core_model& m)
{
    Core_signals& c = m.c;
    ebox_status_read(m);
    // Shift-in selection.
    const uint32_t rm = c.e_rm;
    switch (c.e_shiftType) {
    case 5:
        c.e_mux_shiftIn[0] = rm;
        c.e_mux_shiftIn[1] = (rm >> 31) ? 0xFFFFFFFFu : 0;
        break;
    case 12:
        c.e_mux_shiftIn[0] = rm;
        c.e_mux_shiftIn[1] = 0;
        break;
    case 18:
        c.e_mux_shiftIn[0] = 0;
        c.e_mux_shiftIn[1] = rm;
        break;
    case 20:
        c.e_mux_shiftIn[0] = rm;
        c.e_mux_shiftIn[1] = rm;
        break;
    default:
        core_model_bugchk(m, "EBOX - SHIFTMUX control error");
        break;
    }
    // Status-register read selection.
    switch (c.e_dec_alu_pass_cpsr + 2 * c.e_dec_alu_pass_spsr) {
    case 0:
        c.e_shift_xspr_cc = 0;
        c.e_shift_xspr_mode = 0;
        break;
    case 1:
        c.e_shift_xspr_cc = cpsr_flags(c);
        c.e_shift_xspr_mode = c.e_cpsr_mode;
        break;
    case 2:
        c.e_shift_xspr_cc = c.e_spsr_rd_bus >> 28;
        c.e_shift_xspr_mode = c.e_spsr_rd_bus & 0xFF;
        break;
    default:
        core_model_bugchk(m, "EBOX - XSPR mux control error");
        break;
    }
    // Shifter: the shift-in pair takes the selection in the execute cycle
    // of an instruction that shifts, and keeps it otherwise.
    if (!c.e_zero_shift_out && !c.e_shift_out_gets_rm) {
        c.e_shiftIn[0] = c.e_mux_shiftIn[0];
        c.e_shiftIn[1] = c.e_mux_shiftIn[1];
    }
    const uint32_t low = c.e_shiftIn[0], high = c.e_shiftIn[1];
    const uint32_t cnt = c.e_shiftCnt & 31;
    switch (c.e_zero_shift_out + 2 * c.e_shift_out_gets_rm) {
    case 0:
        c.e_shiftOut = ebox_funnel_shift(high, low, cnt) | ((c.e_do_RRX & c.e_cc_c) << 31);
        break;
    case 1:
        c.e_shiftOut = c.e_shift_xspr_mode | (c.e_shift_xspr_cc << 28);
        break;
    case 2:
        c.e_shiftOut = rm;
        break;
    default:
        core_model_bugchk(m, "EBOX - shiter output mux control error");
        break;
    }
    c.e_shiftOut_c = (((low >> ((cnt - 1) & 31)) & 1) & c.e_shiftOut_sel_low_c) |
                     (((high >> (cnt & 31)) & 1) & c.e_shiftOut_sel_high_c) |
                     ((rm & 1) & c.e_shiftOut_sel_rm_0_c) |
                     ((rm >> 31) & c.e_shiftOut_sel_rm_31_c) |
                     (c.e_cc_c & c.e_shiftOut_sel_old_c);
    // ALU.
    c.e_alu_rn = c.e_notRN ? ~c.e_rn : c.e_rn;
    c.e_alu_rm = c.e_notRM ? ~c.e_shiftOut : c.e_shiftOut;
    switch (c.e_alu_ctl) {
    case 1:
        c.e_alu_out_temp = c.e_alu_rm & c.e_alu_rn;
        c.e_alu_c = c.e_shiftOut_c;
        c.e_alu_v = c.e_cc_v;
        break;
    case 2:
        c.e_alu_out_temp = c.e_alu_rm ^ c.e_alu_rn;
        c.e_alu_c = c.e_shiftOut_c;
        c.e_alu_v = c.e_cc_v;
        break;
    case 4:
        c.e_alu_out_temp = c.e_alu_rm + c.e_alu_rn + c.e_alu_c_in;
        c.e_alu_c = ebox_add_carry(c.e_alu_rn, c.e_alu_rm, c.e_alu_c_in);
        c.e_alu_v = ebox_add_overflow(c.e_alu_rn, c.e_alu_rm, c.e_alu_c_in);
        break;
    case 8:
        c.e_alu_out_temp = c.e_alu_rm | c.e_alu_rn;
        c.e_alu_c = c.e_shiftOut_c;
        c.e_alu_v = c.e_cc_v;
        break;
    case 16:
        c.e_alu_out_temp = c.e_alu_rm;
        c.e_alu_c = c.e_shiftOut_c;
        c.e_alu_v = c.e_cc_v;
        break;
    default:
        core_model_bugchk(m, "EBOX - ALU control error");
        break;
    }
    c.e_alu_z = c.e_alu_out_temp == 0;
    c.e_alu_n = c.e_alu_out_temp >> 31;
    c.e_alu_out = c.e_dec_mrs ? (c.e_shift_xspr_mode | (c.e_shift_xspr_cc << 28)) : c.e_alu_out_temp;
}

uint32_t ebox_condition(Core_model& m, uint32_t instruction, int forward_alu_flags)
{
    Core_signals& c = m.c;
    if (forward_alu_flags) {
        c.e_new_cc_n = c.e_alu_n;
        c.e_new_cc_z = c.e_alu_z;
        c.e_new_cc_c = c.e_alu_c;
        c.e_new_cc_v = c.e_alu_v;
    } else {
        c.e_new_cc_n = c.e_cc_n;
        c.e_new_cc_z = c.e_cc_z;
        c.e_new_cc_c = c.e_cc_c;
        c.e_new_cc_v = c.e_cc_v;
    }
    const uint32_t n = c.e_new_cc_n, z = c.e_new_cc_z, cc = c.e_new_cc_c, v = c.e_new_cc_v;
    uint32_t chk = 1;
    switch ((instruction >> 29) & 7) {
    case 0:
        chk = z;
        break;
    case 1:
        chk = cc;
        break;
    case 2:
        chk = n;
        break;
    case 3:
        chk = v;
        break;
    case 4:
        chk = cc & !z;
        break;
    case 5:
        chk = n == v;
        break;
    case 6:
        chk = !z & (n == v);
        break;
    default:
        chk = 1;
        break;
    }
    c.e_cond_chk = chk;
    c.e_cond_ok = chk ^ ((instruction >> 28) & 1);
    return c.e_cond_ok;
}

void ebox_write_flags(Core_model& m, uint32_t k)
{
    Core_signals& c = m.c;
    switch (k) {
    case 0:
        c.e_mux_cc_n = c.e_cc_n;
        c.e_mux_cc_z = c.e_cc_z;
        c.e_mux_cc_c = c.e_cc_c;
        c.e_mux_cc_v = c.e_cc_v;
        break;
    case 1:
        c.e_mux_cc_n = c.e_alu_out >> 31;
        c.e_mux_cc_z = (c.e_alu_out >> 30) & 1;
        c.e_mux_cc_c = (c.e_alu_out >> 29) & 1;
        c.e_mux_cc_v = (c.e_alu_out >> 28) & 1;
        break;
    case 2:
        c.e_mux_cc_n = c.e_spsr_rd_bus >> 31;
        c.e_mux_cc_z = (c.e_spsr_rd_bus >> 30) & 1;
        c.e_mux_cc_c = (c.e_spsr_rd_bus >> 29) & 1;
        c.e_mux_cc_v = (c.e_spsr_rd_bus >> 28) & 1;
        break;
    case 4:
        c.e_mux_cc_n = c.e_alu_n;
        c.e_mux_cc_z = c.e_alu_z;
        c.e_mux_cc_c = c.e_alu_c;
        c.e_mux_cc_v = c.e_alu_v;
        break;
    case 8:
        c.e_mux_cc_n = c.m_load_data >> 31;
        c.e_mux_cc_z = (c.m_load_data >> 30) & 1;
        c.e_mux_cc_c = (c.m_load_data >> 29) & 1;
        c.e_mux_cc_v = (c.m_load_data >> 28) & 1;
        break;
    case 16:
        c.e_mux_cc_n = c.m_load_data >> 31;
        c.e_mux_cc_z = c.e_mul_z;
        c.e_mux_cc_c = 0;
        c.e_mux_cc_v = c.e_cc_v;
        break;
    default:
        core_model_bugchk(m, "EBOX - CC write mux");
        return;
    }
    c.e_cc_n = c.e_mux_cc_n;
    c.e_cc_z = c.e_mux_cc_z;
    c.e_cc_c = c.e_mux_cc_c;
    c.e_cc_v = c.e_mux_cc_v;
}

void ebox_write_mode(Core_model& m, uint32_t j, uint32_t load_data)
{
    Core_signals& c = m.c;
    switch (j) {
    case 0:
        return;
    case 2:
        c.e_mux_cpsr_mode = c.e_spsr_rd_bus & 0xDF;
        break;
    case 4:
        c.e_mux_cpsr_mode = c.e_alu_out & 0xDF;
        break;
    case 8:
        c.e_mux_cpsr_mode = ((c.e_alu_out >> 20) & 0xC0) | (c.e_alu_out & 3);
        break;
    case 16:
        c.e_mux_cpsr_mode = ((load_data >> 20) & 0xC0) | (load_data & 3);
        break;
    default:
        core_model_bugchk(m, "EBOX - CPSR mode write mux");
        return;
    }
    c.e_cpsr_mode = c.e_mux_cpsr_mode;
    ebox_status_read(m);
}

void ebox_write_spsr(Core_model& m, uint32_t value, int cc, int mode)
{
    Core_signals& c = m.c;
    c.e_mux_spsr_wr_bus = value & 0xF00000DFu;
    c.e_spsr_wr_bus = c.e_mux_spsr_wr_bus;
    const Spsr s = spsr_bank(c, c.e_cpsr_mode);
    if (!s.mode)
        return;
    if (mode)
        *s.mode = c.e_spsr_wr_bus & 0xFF;
    if (cc)
        *s.cc = c.e_spsr_wr_bus >> 28;
    ebox_status_read(m);
}

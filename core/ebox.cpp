// The execute box: operand selection, barrel shifter, ALU and condition
// check, the program status registers and the load/store address, phase
// by phase. The low evaluation forms the inputs of the phase-A latches;
// the rising edge lets each take its input behind its gated clock (the
// operands and controls as the execute stage advances, the N operand
// under its own clock so that a load/store multiple keeps its base, the
// flags as write-back goes on without a data abort, the mode byte and the
// saved status registers as their writes select them); the high
// evaluation forms the load/store attributes that the falling edge
// latches for the data side. Each evaluation recomputes the network in
// one order: flag selection, status write and read paths, exception mode,
// operands, shift-in, status-register read, shifter, ALU, load/store
// address, condition (a settling pass that finds its inputs as the pass
// before it found them leaves it as it is).
#include "core/core_boxes.h"
#include "core/core_model.h"
#include "kernel/state/state.h"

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
    return "ebox 2.0";
}

namespace {

inline uint32_t b(bool x)
{
    return x ? 1u : 0u;
}

uint32_t cpsr_flags(const Core_signals& c)
{
    return c.e_cc_n << 3 | c.e_cc_z << 2 | c.e_cc_c << 1 | c.e_cc_v;
}

// The saved status registers: their mode code, words and write clocks.
struct Spsr_bank {
    uint32_t code;
    uint32_t Core_signals::*mode;
    uint32_t Core_signals::*cc;
    uint32_t Core_signals::*wr_mode;
    uint32_t Core_signals::*wr_cc;
};
constexpr Spsr_bank spsr_banks[5] = {
    {1, &Core_signals::e_spsr_mode_fiq, &Core_signals::e_spsr_cc_fiq, &Core_signals::phiA_wr_spsr_mode_fiq,
     &Core_signals::phiA_wr_spsr_cc_fiq},
    {2, &Core_signals::e_spsr_mode_irq, &Core_signals::e_spsr_cc_irq, &Core_signals::phiA_wr_spsr_mode_irq,
     &Core_signals::phiA_wr_spsr_cc_irq},
    {3, &Core_signals::e_spsr_mode_svc, &Core_signals::e_spsr_cc_svc, &Core_signals::phiA_wr_spsr_mode_svc,
     &Core_signals::phiA_wr_spsr_cc_svc},
    {7, &Core_signals::e_spsr_mode_abt, &Core_signals::e_spsr_cc_abt, &Core_signals::phiA_wr_spsr_mode_abt,
     &Core_signals::phiA_wr_spsr_cc_abt},
    {11, &Core_signals::e_spsr_mode_und, &Core_signals::e_spsr_cc_und, &Core_signals::phiA_wr_spsr_mode_und,
     &Core_signals::phiA_wr_spsr_cc_und},
};

// The entry that an exception raised in write-back saves into each bank.
uint32_t bank_entry(const Core_signals& c, int bank)
{
    switch (bank) {
    case 0: return c.i_buf_alu_fiq[2].q;
    case 1: return c.i_buf_alu_irq[2].q;
    case 2: return c.i_buf_alu_swi[2].q;
    case 3: return c.m_data_abort || c.i_buf_alu_imm_err[2].q;
    default: return c.i_buf_alu_und[2].q;
    }
}

// A return from an exception by a load multiple, its PC word valid.
inline uint32_t ldm_rfi(const Core_signals& c)
{
    return c.i_buf_ld_ldm_rfi[2].q && c.m_dvalid;
}

void set_flag_mux(Core_signals& c, uint32_t n, uint32_t z, uint32_t cc, uint32_t v)
{
    c.e_mux_cc_n = n;
    c.e_mux_cc_z = z;
    c.e_mux_cc_c = cc;
    c.e_mux_cc_v = v;
}

// The flags' next values by their source.
void flag_select(Core_model& m)
{
    Core_signals& c = m.c;
    const uint32_t m32 = (c.e_cpsr_mode >> 4) & 1;
    const uint32_t rfi = c.i_buf_alu_cc_mux_rfi[0].q, ld_rfi = ldm_rfi(c);
    const uint32_t k = b((rfi && !m32) || c.i_buf_alu_cc_mux_msr[0].q) + 2 * b((rfi || ld_rfi) && m32) +
                       4 * b(c.i_cc_mux_alu) + 8 * b(ld_rfi && !m32) +
                       16 * b(c.i_buf_ld_mul_cc[2].q && c.e_mul_done);
    const auto top = [&c](uint32_t w) {
        set_flag_mux(c, w >> 31, (w >> 30) & 1, (w >> 29) & 1, (w >> 28) & 1);
    };
    switch (k) {
    case 0: set_flag_mux(c, c.e_cc_n, c.e_cc_z, c.e_cc_c, c.e_cc_v); break;
    case 1: top(c.e_alu_out); break;
    case 2: top(c.e_spsr_rd_bus); break;
    case 4: set_flag_mux(c, c.e_alu_n, c.e_alu_z, c.e_alu_c, c.e_alu_v); break;
    case 8: top(c.m_load_data); break;
    case 16: set_flag_mux(c, c.m_load_data >> 31, c.e_mul_z, 0, c.e_cc_v); break;
    default: core_model_bugchk(m, "EBOX - CC write mux"); break;
    }
}

// While their write clocks are 1 the saved status registers of the
// selected bank take the write value; true when one changed.
bool spsr_writes(Core_signals& c)
{
    bool changed = false;
    for (const Spsr_bank& s : spsr_banks) {
        if (c.*s.wr_mode) {
            changed |= c.*s.mode != (c.e_spsr_wr_bus & 0xFF);
            c.*s.mode = c.e_spsr_wr_bus & 0xFF;
        }
        if (c.*s.wr_cc) {
            changed |= c.*s.cc != c.e_spsr_wr_bus >> 28;
            c.*s.cc = c.e_spsr_wr_bus >> 28;
        }
    }
    return changed;
}

// The mode byte an exception entry writes: later rules win.
void exception_mode(Core_signals& c)
{
    if (c.c_reset) {
        c.e_exc_mode = 0xD3;
        return;
    }
    const uint32_t f = c.e_cpsr_mode & 0x40;
    uint32_t mode = f | 0x93;
    if (c.m_data_abort)
        mode = f | 0x97;
    if (c.i_buf_alu_fiq[2].q)
        mode = 0xD1;
    if (c.i_buf_alu_irq[2].q)
        mode = f | 0x92;
    if (c.i_buf_alu_imm_err[2].q)
        mode = f | 0x97;
    if (c.i_buf_alu_und[2].q)
        mode = f | 0x9B;
    c.e_exc_mode = mode;
}

// The mode byte's next value by its source.
void mode_select(Core_model& m)
{
    Core_signals& c = m.c;
    const uint32_t m32 = (c.e_cpsr_mode >> 4) & 1, priv = !c.e_mode_user;
    const uint32_t abort = c.m_data_abort;
    const uint32_t rfi = c.i_buf_alu_cc_mux_rfi[0].q && !abort, ld_rfi = ldm_rfi(c);
    const uint32_t j = b(c.i_new_pc_gets_vec) + 2 * b(m32 && priv && (rfi || ld_rfi)) +
                       4 * b(c.i_cpsr_mux_msr && !abort) + 8 * b(!m32 && priv && rfi) +
                       16 * b(!m32 && priv && ld_rfi);
    // The 26-bit PC form: I and F from bits 27:26, the mode from bits 1:0.
    const auto pc_form = [](uint32_t w) { return ((w >> 20) & 0xC0) | (w & 3); };
    switch (j) {
    case 0: c.e_mux_cpsr_mode = c.e_cpsr_mode; break;
    case 1: c.e_mux_cpsr_mode = c.e_exc_mode; break;
    case 2: c.e_mux_cpsr_mode = c.e_spsr_rd_bus & 0xDF; break;
    case 4: c.e_mux_cpsr_mode = c.e_alu_out & 0xDF; break;
    case 8: c.e_mux_cpsr_mode = pc_form(c.e_alu_out); break;
    case 16: c.e_mux_cpsr_mode = pc_form(c.m_load_data); break;
    default: core_model_bugchk(m, "EBOX - CPSR mode write mux"); break;
    }
}

// The mode's user flag and the saved status register it reads: 26-bit
// FIQ, IRQ and supervisor share the banks of their 32-bit forms; a mode
// without a bank reads the CPSR.
void status_read(Core_signals& c)
{
    c.e_mode_user = (c.e_cpsr_mode & 0xF) == 0;
    const Spsr_bank* s = nullptr;
    switch (c.e_cpsr_mode & 0x1F) {
    case 1:
    case 17: s = &spsr_banks[0]; break;
    case 2:
    case 18: s = &spsr_banks[1]; break;
    case 3:
    case 19: s = &spsr_banks[2]; break;
    case 23: s = &spsr_banks[3]; break;
    case 27: s = &spsr_banks[4]; break;
    default: break;
    }
    c.e_spsr_rd_bus = s ? (c.*s->mode | c.*s->cc << 28) : (c.e_cpsr_mode | cpsr_flags(c) << 28);
}

// The status paths: flags, saved-status write value, exception mode, mode
// byte, and what the saved status reads.
void status(Core_model& m)
{
    Core_signals& c = m.c;
    flag_select(m);
    c.e_mux_spsr_wr_bus = c.i_spsr_gets_wbus && !c.i_new_pc_gets_vec ? c.e_alu_out & 0xF00000DFu
                                                                     : c.e_cpsr_mode | cpsr_flags(c) << 28;
    exception_mode(c);
    mode_select(m);
    status_read(c);
}

void operands(Core_signals& c)
{
    const uint32_t alub = c.i_buf_alu_data[2].q;
    if (!c.i_m_mux_sel_imm_l && c.i_m_mux_sel_alub_l)
        c.e_rm_temp = c.i_immediate_mux;
    else if (!c.i_m_mux_sel_alub_l && c.i_m_mux_sel_imm_l)
        c.e_rm_temp = alub;
    else
        c.e_rm_temp = c.i_rf_rd_rm;
    const uint32_t ms = 2 * !c.i_m_mux_sel_alu_l + !c.i_m_mux_sel_ld_l;
    c.e_mux_rm = ms == 1 ? c.m_load_data : ms == 2 ? c.e_alu_out : c.e_rm_temp;
    c.e_mux_rm_mul_raw = c.e_mux_rm;
    c.e_rn_temp = c.i_n_mux_sel_alub_l ? c.i_rf_rd_rn : alub;
    const uint32_t ns = 2 * !c.i_n_mux_sel_alu_l + !c.i_n_mux_sel_ld_l;
    c.e_mux_rn = ns == 1 ? c.m_load_data : ns == 2 ? c.e_alu_out : c.e_rn_temp;
    c.e_mux_rn_mul_raw = c.e_mux_rn;
    const uint32_t ss = 4 * !c.i_s_mux_sel_alu_l + 2 * !c.i_s_mux_sel_alub_l + !c.i_s_mux_sel_ld_l;
    c.e_mux_rs = ss == 1 ? c.m_load_data : ss == 2 ? alub : ss == 4 ? c.e_alu_out : c.i_rf_rd_rs;
}

// The shift-in pair by the shift type, and the shifter's input latch,
// open while its gated clock is 1 (rising edge and high half).
void shift_in(Core_model& m, int open)
{
    Core_signals& c = m.c;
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
    default: core_model_bugchk(m, "EBOX - SHIFTMUX control error"); break;
    }
    if (open && c.phiA_E_shift) {
        c.e_shiftIn[0] = c.e_mux_shiftIn[0];
        c.e_shiftIn[1] = c.e_mux_shiftIn[1];
    }
}

// The status register a status-register read passes through the shifter.
void xspr(Core_model& m)
{
    Core_signals& c = m.c;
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
    default: core_model_bugchk(m, "EBOX - XSPR mux control error"); break;
    }
}

void shifter(Core_model& m)
{
    Core_signals& c = m.c;
    const uint32_t rm = c.e_rm, low = c.e_shiftIn[0], high = c.e_shiftIn[1];
    const uint32_t cnt = c.e_shiftCnt & 31;
    switch (c.e_zero_shift_out + 2 * c.e_shift_out_gets_rm) {
    case 0: c.e_shiftOut = ebox_funnel_shift(high, low, cnt) | ((c.e_do_RRX & c.e_cc_c) << 31); break;
    case 1: c.e_shiftOut = c.e_shift_xspr_mode | (c.e_shift_xspr_cc << 28); break;
    case 2: c.e_shiftOut = rm; break;
    default: core_model_bugchk(m, "EBOX - shiter output mux control error"); break;
    }
    c.e_shiftOut_c = (((low >> ((cnt - 1) & 31)) & 1) & c.e_shiftOut_sel_low_c) |
                     (((high >> cnt) & 1) & c.e_shiftOut_sel_high_c) | ((rm & 1) & c.e_shiftOut_sel_rm_0_c) |
                     ((rm >> 31) & c.e_shiftOut_sel_rm_31_c) | (c.e_cc_c & c.e_shiftOut_sel_old_c);
}

void alu(Core_model& m)
{
    Core_signals& c = m.c;
    c.e_alu_rn = c.e_notRN ? ~c.e_rn : c.e_rn;
    c.e_alu_rm = c.e_notRM ? ~c.e_shiftOut : c.e_shiftOut;
    const uint32_t rn = c.e_alu_rn, rm = c.e_alu_rm;
    const auto logical = [&c](uint32_t r) {
        c.e_alu_out_temp = r;
        c.e_alu_c = c.e_shiftOut_c;
        c.e_alu_v = c.e_cc_v;
    };
    switch (c.e_alu_ctl) {
    case 1: logical(rm & rn); break;
    case 2: logical(rm ^ rn); break;
    case 4:
        c.e_alu_out_temp = rm + rn + c.e_alu_c_in;
        c.e_alu_c = ebox_add_carry(rn, rm, c.e_alu_c_in);
        c.e_alu_v = ebox_add_overflow(rn, rm, c.e_alu_c_in);
        break;
    case 8: logical(rm | rn); break;
    case 16: logical(rm); break;
    default: core_model_bugchk(m, "EBOX - ALU control error"); break;
    }
    c.e_alu_z = c.e_alu_out_temp == 0;
    c.e_alu_n = c.e_alu_out_temp >> 31;
    c.e_alu_out = c.e_dec_mrs ? (c.e_shift_xspr_mode | (c.e_shift_xspr_cc << 28)) : c.e_alu_out_temp;
}

// The address of the load, store or transfer in the execute stage, and
// what is offered to the data side: while it is busy or aborting, the
// address it holds.
void ls_address(Core_signals& c)
{
    c.e_ls_addr_plus_4 = c.e_ls_addr + 4;
    const uint32_t lsm = c.i_latch_doing_lsm.q;
    uint32_t mask = 0xFFFFFFFFu;
    if (!c.addr_flt_en) {
        if (c.e_dec_ls_half || lsm)
            mask &= ~1u;
        if (lsm)
            mask &= ~2u;
    }
    c.e_new_ls_addr_temp = c.e_doing_lsm ? c.e_ls_addr_plus_4 : c.e_rn & mask;
    c.e_new_ls_addr_raw = c.e_dec_ls_pre_idx ? c.e_alu_out_temp & mask : c.e_new_ls_addr_temp;
    const uint32_t raw = c.e_new_ls_addr_raw;
    c.e_ls_addr_munged = b((c.i_sb_load || c.i_ls_req) && raw < 0x2000000u);
    c.e_new_ls_addr = c.e_ls_addr_munged ? raw | c.m_pid : raw;
    c.e_new_ls_addr_31_9 = c.e_new_ls_addr & 0xFFFFFE00u;
    c.e_new_ls_addr_8_0 = c.e_new_ls_addr & 0x1FF;
    const uint32_t held = c.m_busy || c.m_data_abort;
    const uint32_t memory_op = c.i_buf_ld_do_mcr[0].q || c.i_buf_ld_do_st[0].q || c.i_buf_ld_do_ld[0].q;
    c.e_new_ls_addr_31_9_temp = held || !memory_op ? c.d_hold & 0xFFFFFE00u : c.e_new_ls_addr_31_9;
    c.e_new_ls_addr_8_0_temp = held ? c.d_hold & 0x1FF : c.e_new_ls_addr_8_0;
    c.e_ls_addr_in = c.e_new_ls_addr_31_9_temp | c.e_new_ls_addr_8_0_temp;
    c.e_ls_byte_hold = held ? c.e_ls_byte_delayed : c.e_ls_byte_not_delayed;
    c.e_ls_hword_hold = held ? c.e_ls_hword_delayed : c.e_ls_hword_not_delayed;
}

// The condition of the instruction in decode, on the flags the ALU
// produces now when the instruction in execute sets them.
void condition(Core_signals& c)
{
    if (c.i_buf_alu_cc_mux_alu[0].q) {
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
    switch ((c.i_id.q >> 29) & 7) {
    case 0: chk = z; break;
    case 1: chk = cc; break;
    case 2: chk = n; break;
    case 3: chk = v; break;
    case 4: chk = cc & !z; break;
    case 5: chk = n == v; break;
    case 6: chk = !z & (n == v); break;
    default: chk = 1; break;
    }
    c.e_cond_chk = chk;
    c.e_cond_ok = chk ^ ((c.i_id.q >> 28) & 1);
}

enum Phase { RISE, HIGH, FALL, LOW };

// The network. The shifter and the ALU read only the box's latches and
// status, so only a rising edge, a saved-status write or a deposit
// changes them; the level evaluations and the falling edge recompute them
// only then. The rising edge's evaluation leaves the load/store address
// as the low half formed it: the data side latches it at this edge, after
// this box.
void network(Core_model& m, Phase phase, bool datapath)
{
    Core_signals& c = m.c;
    const uint64_t epoch = state_write_generation;
    datapath |= epoch != m.ebox_datapath_epoch;
    status(m);
    operands(c);
    if (datapath) {
        shift_in(m, phase == RISE || phase == HIGH);
        xspr(m);
        shifter(m);
        alu(m);
        m.ebox_datapath_epoch = epoch;
    }
    if (phase != RISE)
        ls_address(c);
    condition(c);
}

// A settling pass finds what the pass before it found: the issue box saw
// its inputs unchanged, and so are the data side's and the multiplier's
// words this box reads.
using Ebox_level_words =
    Core_words<&Core_signals::m_load_data, &Core_signals::m_dvalid, &Core_signals::m_pid,
               &Core_signals::d_hold, &Core_signals::addr_flt_en, &Core_signals::e_mul_z>;
static_assert(Ebox_level_words::count == Core_model::ebox_level_inputs);

// Kept apart from the compare, so that a pass that finds its words the
// same reads each once, in the compare, and loads nothing for the keep.
__attribute__((noinline)) void level_keep(Core_model& m, uint64_t epoch)
{
    Ebox_level_words::keep(m.c, m.ebox_level_seen);
    m.ebox_level_epoch = epoch;
    m.ebox_level_valid = 1;
}

bool level_unchanged(Core_model& m)
{
    const Core_signals& c = m.c;
    const uint64_t epoch = state_write_generation;
    const bool same = m.ebox_level_valid && m.ibox_level_skipped && epoch == m.ebox_level_epoch &&
                      Ebox_level_words::same(c, m.ebox_level_seen);
    if (!same)
        level_keep(m, epoch);
    return same;
}

// The inputs of the phase-A latches, in the low half.
void phase_a_inputs(Core_signals& c, Ebox_inputs& in)
{
    in.rm = c.e_mux_rm;
    in.rn = c.e_mux_rn;
    in.rs = c.e_mux_rs;
    in.rm_mul_raw = c.e_mux_rm_mul_raw;
    in.rn_mul_raw = c.e_mux_rn_mul_raw;
    // An add with carry takes the carry the instruction ahead is writing.
    in.alu_c_in = b(c.i_alu_cin_sel_K || (c.i_alu_cin_sel_old_c && c.e_mux_cc_c));
    in.shift_type = c.i_drive_sign_h + 2 * c.i_shf_low_zero_h + 4 * c.i_shf_low_rm_h +
                    8 * c.i_shf_high_zero_h + 16 * c.i_shf_high_rm_h;
    in.shift_cnt = c.i_shiftCnt & 31;
    in.zero_shift_out = c.i_zero_shift_out;
    in.shift_out_gets_rm = c.i_shift_out_gets_rm;
    in.sel_low_c = c.i_shiftOut_sel_low_c;
    in.sel_high_c = c.i_shiftOut_sel_high_c;
    in.sel_old_c = c.i_shiftOut_sel_old_c;
    in.sel_rm_0_c = c.i_shiftOut_sel_rm_0_c;
    in.sel_rm_31_c = c.i_shiftOut_sel_rm_31_c;
    in.do_rrx = c.i_do_RRX;
    in.pass_cpsr = c.i_dec_alu_pass_cpsr;
    in.pass_spsr = c.i_dec_alu_pass_spsr;
    in.mrs = b(c.i_dec_alu_pass_cpsr || c.i_dec_alu_pass_spsr);
    in.not_rn = c.i_notRN;
    in.not_rm = c.i_notRM;
    in.alu_ctl = c.i_dec_alu_and + 2 * c.i_dec_alu_xor + 4 * c.i_dec_alu_add + 8 * c.i_dec_alu_or +
                 16 * c.i_dec_alu_pass;
    in.cc[0] = c.e_mux_cc_n;
    in.cc[1] = c.e_mux_cc_z;
    in.cc[2] = c.e_mux_cc_c;
    in.cc[3] = c.e_mux_cc_v;
    in.cpsr_mode = c.e_mux_cpsr_mode;
    in.spsr_wr_bus = c.e_mux_spsr_wr_bus;
    in.ls_byte = c.i_dec_ls_byte;
    in.ls_half = c.i_dec_ls_half;
    in.ls_read = c.i_dec_ls_read;
    // A store whose condition fails does not write.
    in.ls_write = b(c.i_dec_ls_write && c.e_cond_ok);
    in.ls_sext = c.i_dec_ls_sext;
    in.ls_pre_idx = c.i_dec_ls_pre_idx;
    in.doing_lsm = c.i_latch_doing_lsm_E.q;
    in.ls_access_mode = c.i_dec_ls_access_mode;
    in.ls_26_bit = c.i_dec_26_bit_ls;
    in.lsm = c.i_dec_lsm;
    in.lsm_first = c.i_dec_lsm_first;
    in.lsm_last = c.i_dec_lsm_last;
    in.byte_delayed_temp = c.e_ls_byte_not_delayed;
    in.hword_delayed_temp = c.e_ls_hword_not_delayed;
    in.ls_addr = c.e_ls_addr_in;
}

// The inputs of the load/store phase-B latches, in the high half.
void phase_b_inputs(const Core_signals& c, Ebox_inputs::Phase_b& in)
{
    in.read = c.e_dec_ls_read;
    in.write = c.e_dec_ls_write;
    in.byte = c.e_dec_ls_byte;
    in.hword = c.e_dec_ls_half;
    in.sign_ext = c.e_dec_ls_sext;
    in.access_mode = c.e_dec_ls_access_mode;
    in.bit26 = c.e_dec_26_bit_ls;
    in.lsm = c.e_dec_lsm;
    in.lsm_first = c.e_dec_lsm_first;
    in.lsm_last = c.e_dec_lsm_last;
    in.st_data = c.e_rs;
    in.byte_delayed = c.e_dec_ls_byte_delayed_temp;
    in.hword_delayed = c.e_dec_ls_hword_delayed_temp;
}

// The rising edge's latches, each behind its gated clock.
void take_phase_a(Core_signals& c, const Ebox_inputs& in)
{
    if (c.phiA_BW_noDA) {
        c.e_cc_n = in.cc[0];
        c.e_cc_z = in.cc[1];
        c.e_cc_c = in.cc[2];
        c.e_cc_v = in.cc[3];
    }
    c.e_spsr_wr_bus = in.spsr_wr_bus;
    if (c.phiA_wr_cpsr_mode)
        c.e_cpsr_mode = in.cpsr_mode;
    if (c.phiA_hold_Nmux)
        c.e_rn = in.rn;
    c.e_shiftType = in.shift_type;
    c.e_ls_addr = in.ls_addr;
    if (!c.phiA_E)
        return;
    c.e_rm = in.rm;
    c.e_rs = in.rs;
    c.e_rm_mul_raw = in.rm_mul_raw;
    c.e_rn_mul_raw = in.rn_mul_raw;
    c.e_alu_c_in = in.alu_c_in;
    c.e_shiftCnt = in.shift_cnt;
    c.e_zero_shift_out = in.zero_shift_out;
    c.e_shift_out_gets_rm = in.shift_out_gets_rm;
    c.e_shiftOut_sel_low_c = in.sel_low_c;
    c.e_shiftOut_sel_high_c = in.sel_high_c;
    c.e_shiftOut_sel_old_c = in.sel_old_c;
    c.e_shiftOut_sel_rm_0_c = in.sel_rm_0_c;
    c.e_shiftOut_sel_rm_31_c = in.sel_rm_31_c;
    c.e_do_RRX = in.do_rrx;
    c.e_dec_alu_pass_cpsr = in.pass_cpsr;
    c.e_dec_alu_pass_spsr = in.pass_spsr;
    c.e_dec_mrs = in.mrs;
    c.e_notRN = in.not_rn;
    c.e_notRM = in.not_rm;
    c.e_alu_ctl = in.alu_ctl;
    c.e_dec_ls_byte = in.ls_byte;
    c.e_dec_ls_half = in.ls_half;
    c.e_dec_ls_read = in.ls_read;
    c.e_dec_ls_write = in.ls_write;
    c.e_dec_ls_sext = in.ls_sext;
    c.e_dec_ls_pre_idx = in.ls_pre_idx;
    c.e_doing_lsm = in.doing_lsm;
    c.e_dec_ls_access_mode = in.ls_access_mode;
    c.e_dec_26_bit_ls = in.ls_26_bit;
    c.e_dec_lsm = in.lsm;
    c.e_dec_lsm_first = in.lsm_first;
    c.e_dec_lsm_last = in.lsm_last;
    c.e_dec_ls_byte_delayed_temp = in.byte_delayed_temp;
    c.e_dec_ls_hword_delayed_temp = in.hword_delayed_temp;
}

void take_phase_b(Core_signals& c, const Ebox_inputs::Phase_b& in)
{
    c.e_ls_read = in.read;
    c.e_ls_write = in.write;
    c.e_ls_byte = c.e_ls_byte_not_delayed = in.byte;
    c.e_ls_hword = c.e_ls_hword_not_delayed = in.hword;
    c.e_ls_sign_ext = in.sign_ext;
    c.e_ls_access_mode = in.access_mode;
    c.e_ls_26_bit = in.bit26;
    c.e_ls_lsm = in.lsm;
    c.e_ls_lsm_first = in.lsm_first;
    c.e_ls_lsm_last = in.lsm_last;
    c.e_ls_st_data = in.st_data;
    c.e_ls_byte_delayed = in.byte_delayed;
    c.e_ls_hword_delayed = in.hword_delayed;
}

}  // namespace

void ebox_latch(Core_model& m)
{
    Core_signals& c = m.c;
    const uint32_t a = c.phiA;
    const uint32_t go = a && !c.i_hold_BW, vec = c.i_new_pc_gets_vec;
    const uint32_t abort = c.m_data_abort;
    c.phiA_BW_noDA = b(go && !abort);
    c.phiA_hold_Nmux = b(a && !c.i_hold_Nmux);
    c.phiA_E_shift = b(a && !c.i_hold_E && !c.i_zero_shift_out && !c.i_shift_out_gets_rm);
    const uint32_t rfi = (c.i_buf_alu_cc_mux_rfi[0].q && !abort) || ldm_rfi(c);
    c.phiA_wr_cpsr_mode = b(go && ((!c.e_mode_user && rfi) || (c.i_cpsr_mux_msr && !abort) || vec));
    // Without a saved-status write nor an exception entry (the falling
    // phase, and most rising ones) every bank's clocks are 0.
    if (!(go && (vec || c.i_spsr_wr_mode || c.i_spsr_wr_cc))) {
        for (const Spsr_bank& s : spsr_banks)
            c.*s.wr_mode = c.*s.wr_cc = 0;
        m.ebox_spsr_clock = 0;
        return;
    }
    const uint32_t cur = c.e_cpsr_mode & 15;
    uint32_t any = 0;
    for (int i = 0; i < 5; ++i) {
        const Spsr_bank& s = spsr_banks[i];
        const uint32_t own = cur == s.code && !vec;
        const uint32_t entry = !c.c_reset && vec && bank_entry(c, i);
        c.*s.wr_mode = b(go && ((own && c.i_spsr_wr_mode) || entry));
        c.*s.wr_cc = b(go && ((own && c.i_spsr_wr_cc) || entry));
        any |= c.*s.wr_mode | c.*s.wr_cc;
    }
    m.ebox_spsr_clock = any;
}

void ebox_rise(Core_model& m)
{
    Core_signals& c = m.c;
    take_phase_a(c, m.ebox_in);
    if (m.ebox_spsr_clock)
        spsr_writes(c);
    m.ebox_level_valid = 0;
    network(m, RISE, true);
}

void ebox_high(Core_model& m)
{
    Core_signals& c = m.c;
    const bool written = m.ebox_spsr_clock && spsr_writes(c);
    if (!written && level_unchanged(m))
        return;
    network(m, HIGH, written);
    phase_b_inputs(c, m.ebox_in.b);
}

void ebox_fall(Core_model& m)
{
    Core_signals& c = m.c;
    if (c.phiB)
        take_phase_b(c, m.ebox_in.b);
    m.ebox_level_valid = 0;
    network(m, FALL, false);
}

void ebox_low(Core_model& m)
{
    Core_signals& c = m.c;
    if (level_unchanged(m))
        return;
    network(m, LOW, false);
    phase_a_inputs(c, m.ebox_in);
}

// The issue box's register file and instruction decoder.
#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "core/core_boxes.h"
#include "core/core_model.h"
#include "kernel/messages.h"
#include "kernel/sim/shortcuts.h"

// ---- register file ----

namespace {

// The register file's index, read and written flag, inline for the read
// ports of every evaluation; the exported forms below call them.
inline unsigned rf_index(unsigned n, unsigned mode_code)
{
    // Only the low four bits of n count. Register 15 has no slot of its own: in mode 0 it would
    // land on slot 15, which is banked r8 of mode 1 (8 + 7), so rf_read, rf_written and rfWrite
    // deal with it before they come here.
    n &= 15;
    switch (mode_code & 15) {
    // Slots 0 to 14 hold the unbanked set and the banked copies follow without gaps: mode 1 has r8
    // to r14 in 15 to 21, and modes 2, 3, 7 and 11 have r13 and r14 in 22-23, 24-25, 26-27 and
    // 28-29. In mode 3, r13 gives 13 + 11 = 24. A mode code that is not listed uses the unbanked
    // set.
    case 1: return n >= 8 ? n + 7 : n;
    case 2: return n >= 13 ? n + 9 : n;
    case 3: return n >= 13 ? n + 11 : n;
    case 7: return n >= 13 ? n + 13 : n;
    case 11: return n >= 13 ? n + 15 : n;
    default: return n;
    }
}

inline uint32_t rf_read(const Core_signals& c, unsigned n, unsigned mode_code, int psr_form)
{
    if ((n & 15) == 15) {
        if (!psr_form)
            return c.i_pc_plus4;
        // The 26-bit view of the PC: N, Z, C and V in bits 31 to 28, bits 7 and 6 of the mode word
        // in 27 and 26, and the two low mode bits in 1 and 0. The fields are ORed in, so each flag
        // word must hold 0 or 1, and a bit the PC already has in one of these places stays set.
        return c.i_pc_plus4 | c.e_cc_n << 31 | c.e_cc_z << 30 | c.e_cc_c << 29 | c.e_cc_v << 28 |
               ((c.e_cpsr_mode >> 7) & 1) << 27 | ((c.e_cpsr_mode >> 6) & 1) << 26 | (c.e_cpsr_mode & 3);
    }
    return c.r[rf_index(n, mode_code)];
}

inline uint32_t rf_written(const Core_signals& c, unsigned n, unsigned mode_code)
{
    // The PC is not kept in the array, so it counts as written from the start.
    if ((n & 15) == 15)
        return 1;
    return c.rWritten[rf_index(n, mode_code)];
}

}  // namespace

unsigned ibox_rf_index(unsigned n, unsigned mode_code)
{
    return rf_index(n, mode_code);
}

uint32_t ibox_rf_read(const Core_model& m, unsigned n, unsigned mode_code, int psr_form)
{
    return rf_read(m.c, n, mode_code, psr_form);
}

uint32_t ibox_rf_written(const Core_model& m, unsigned n, unsigned mode_code)
{
    return rf_written(m.c, n, mode_code);
}

void rfWrite(Core_model& m, unsigned n, unsigned mode_code, uint32_t value)
{
    Core_signals& c = m.c;
    // The trace comes before the test for register 15, so a write that is then dropped still shows
    // up in it.
    if (c.i_trace & 1)
        sim_print_ok("rfWrite - R%d.%x %x\n", static_cast<int>(n), mode_code, value);
    if ((n & 15) == 15)
        return;
    const unsigned i = rf_index(n, mode_code);
    c.r[i] = value;
    c.rWritten[i] = 1;
}

int ibox::count_set_bits(uint32_t x)
{
    return __builtin_popcount(x);
}

int ibox::lowest_set_bit(uint32_t x)
{
    // Counting trailing zeros is undefined for 0, so an empty mask is given 15 instead. A mask of
    // 0x4012 gives 1.
    return x ? __builtin_ctz(x) : 15;
}

const char* ibox_version()
{
    return "ibox 1.0";
}

// ---- decoder ----

namespace {

inline uint32_t bits(uint32_t w, int hi, int lo)
{
    // The mask starts from 2u so that a full-width field works: with hi 31 and lo 0, 2u << 31
    // wraps to 0 and taking 1 away leaves all ones. hi must not be below lo.
    return (w >> lo) & ((2u << (hi - lo)) - 1);
}
inline uint32_t bit(uint32_t w, int n)
{
    return (w >> n) & 1;
}

// What a decode did besides its outputs: whether it wrote the immediate
// (an operand kind without one leaves it as it was) and whether it printed
// a report.
constexpr int decode_wrote_immediate = 1;
constexpr int decode_printed = 2;

// The decode; what it did, as the flags above.
int decode(Core_model& m)
{
    // The sections run in a fixed order, because later ones read the i_dec_* words that earlier
    // ones have just set. State read here besides the instruction word must also be in
    // decode_key_1 or decode_key_2, and a word written here must be in decode_outputs; otherwise a
    // cache hit would leave wrong controls behind.
    Core_signals& c = m.c;
    const uint32_t I = c.i_id.q;
    const uint32_t v = c.i_id_v ? 1 : 0;
    const uint32_t user = c.e_mode_user;
    // Bit 4 of the mode word is clear in the 26-bit modes, where the PC and the status bits share
    // one register.
    const uint32_t m26 = !bit(c.e_cpsr_mode, 4);

    // 1. Classes.
    c.i_dec_br = v && bits(I, 27, 25) == 5;
    c.i_dec_bl = c.i_dec_br && bit(I, 24);
    c.i_dec_dp = v && bits(I, 27, 26) == 0;
    // An unshifted register move to the PC that sets no flags, such as 0xE1A0F00E. It is kept out
    // of i_dec_dp_alu, so it needs just the M port and asks for no W-bus write.
    c.i_dec_mov_rx_to_pc = v && bits(I, 27, 20) == 0x1A && bits(I, 15, 4) == 0xF00;
    c.i_dec_mrs = v && bits(I, 27, 23) == 2 && bits(I, 21, 16) == 0xF && bits(I, 11, 0) == 0;
    c.i_dec_msr_lit = v && bits(I, 27, 23) == 6 && bits(I, 21, 20) == 2 && bits(I, 15, 12) == 15;
    c.i_dec_msr_reg =
        v && bits(I, 27, 23) == 2 && bits(I, 21, 20) == 2 && bits(I, 15, 12) == 15 && !bit(I, 4);
    c.i_dec_msr = c.i_dec_msr_lit || c.i_dec_msr_reg;
    c.i_dec_mul = v && bits(I, 27, 22) == 0 && bits(I, 7, 4) == 9;
    // The fast form leaves out the comparison of the two destination numbers and is enough to
    // choose the operand reads. i_dec_mull, which starts the multiplier and asks for the result
    // write, needs the two to differ.
    c.i_dec_mull_fast = v && bits(I, 27, 23) == 1 && bits(I, 7, 4) == 9;
    c.i_dec_mull = c.i_dec_mull_fast && bits(I, 15, 12) != bits(I, 19, 16);
    c.i_dec_mul_cc = (c.i_dec_mul || c.i_dec_mull) && bit(I, 20);
    c.i_dec_do_mul = c.i_dec_mul || c.i_dec_mull;
    c.i_dec_swp = v && bits(I, 27, 23) == 2 && bits(I, 21, 20) == 0 && bits(I, 11, 4) == 9;
    c.i_dec_ls = v && (bits(I, 27, 25) == 2 || (bits(I, 27, 25) == 3 && !bit(I, 4)));
    c.i_dec_ld = c.i_dec_ls && bit(I, 20);
    c.i_dec_st = c.i_dec_ls && !bit(I, 20);
    // Halfword and signed transfers sit inside the data-processing space, marked by bits 7 and 4
    // both set; bits 6-5 equal to 0 there belong to multiplies and swaps. A store with bit 6 set,
    // or a post-indexed form with bit 21 set, is refused here and ends up in the undefined terms
    // below.
    c.i_dec_lsx = v && bits(I, 27, 25) == 0 && bit(I, 7) && bit(I, 4) && bits(I, 6, 5) != 0 &&
                  !(!bit(I, 20) && bit(I, 6)) && !(bit(I, 21) && !bit(I, 24));
    c.i_dec_ext_ls_space = c.i_dec_lsx;
    c.i_dec_lduh = c.i_dec_lsx && bit(I, 20) && bits(I, 6, 5) == 1;
    c.i_dec_ldsb = c.i_dec_lsx && bit(I, 20) && bits(I, 6, 5) == 2;
    c.i_dec_ldsh = c.i_dec_lsx && bit(I, 20) && bits(I, 6, 5) == 3;
    c.i_dec_sth = c.i_dec_lsx && !bit(I, 20) && bits(I, 6, 5) == 1;
    // Load and store multiple.
    const uint32_t lsm = v && bits(I, 27, 25) == 4;
    // The _fast flags do not look at the register list. i_dec_lsm adds the test for an empty one
    // and gates the base write-back and the memory request.
    c.i_dec_lsm_fast = lsm;
    c.i_dec_lsm = lsm && bits(I, 15, 0) != 0;
    c.i_dec_lsm_first = lsm && !c.i_latch_doing_lsm.q;
    c.i_dec_stm_fast = lsm && !bit(I, 20);
    c.i_dec_ldm_fast = lsm && bit(I, 20);
    c.i_dec_ldm_hat = c.i_dec_ldm_fast && bit(I, 22) && !bit(I, 15);
    c.i_dec_stm_hat = c.i_dec_stm_fast && bit(I, 22);
    // Bit 22 has two meanings: a load with the PC in its list also restores the status register
    // (i_dec_ldm_rfi), and any other load or store multiple moves user-bank registers.
    c.i_dec_lsm_user_regs = lsm && bit(I, 22) && !(bit(I, 15) && bit(I, 20));
    c.i_dec_ldm_rfi = c.i_dec_ldm_fast && bit(I, 22) && bit(I, 15);
    c.i_dec_new_ldm_base_in_list = c.i_dec_ldm_fast && bit(I, bits(I, 19, 16));
    // Coprocessor 15 transfers and software interrupts.
    c.i_dec_sb_mcr = v && bits(I, 27, 16) == 0xE09 && bits(I, 11, 8) == 15 && bit(I, 4) &&
                     (!user || c.i_allow_user_mode_sb_mcr);
    c.i_dec_mcr =
        v && bits(I, 27, 20) == 0xE0 && bits(I, 11, 8) == 15 && bit(I, 4) && (!user || c.i_dec_sb_mcr);
    c.i_dec_mrc = v && bits(I, 27, 20) == 0xE1 && bits(I, 11, 8) == 15 && bit(I, 4) && !user;
    c.i_dec_swi = v && bits(I, 27, 24) == 15;

    // 2. Undefined instructions.
    const uint32_t und =
        (bits(I, 27, 25) == 3 && bit(I, 4)) ||
        (bits(I, 27, 25) == 0 && bit(I, 7) && bit(I, 4) && !(!bit(I, 24) && bits(I, 6, 5) == 0) &&
         !c.i_dec_lduh && !c.i_dec_ldsh && !c.i_dec_ldsb && !c.i_dec_sth && !c.i_dec_swp) ||
        (bits(I, 27, 23) == 2 && !bit(I, 20) && !bit(I, 7) && bit(I, 4)) ||
        (bits(I, 27, 23) == 6 && !bit(I, 20) && !c.i_dec_msr_lit) ||
        (bits(I, 27, 23) == 2 && !bit(I, 20) && !bit(I, 4) && !c.i_dec_mrs && !c.i_dec_msr_reg) ||
        (bits(I, 27, 22) == 1 && bits(I, 7, 4) == 9) ||
        (bits(I, 27, 24) == 14 && !c.i_dec_mcr && !c.i_dec_mrc) ||
        (bits(I, 27, 20) == 0x12 && bits(I, 7, 4) == 1) || bits(I, 27, 25) == 6;
    // The terms above lean on class flags that are 0 for an invalid word, which can make them true
    // without cause; v masks that.
    c.i_dec_und = v && und;
    // The rest of the decode acts on i_dec_und_lat, which is an input, and not on the i_dec_und
    // just worked out.
    c.i_dec_und_piped = v && c.i_dec_und_lat;
    // Everything that leaves a return address in r14. Register 15 goes to the N port, the
    // destination is 14, the immediate is 4 (0 for an interrupt), and the ALU is told to add the
    // inverted immediate with a carry in. With i_pc_plus4 at 0x1008 a branch with link gets 0x1008
    // - 4 = 0x1004, and an interrupt gets 0x1008.
    c.i_dec_bl_type = c.i_req_fiq.q || c.i_req_irq.q || c.i_fetch_imm_err.q || c.i_dec_und_piped ||
                      c.i_dec_swi || c.i_dec_bl;
    // Bits 27-26 equal to 0 also cover multiplies, swaps, status-register moves and halfword
    // transfers, so the true ALU class is what remains once these are taken out.
    c.i_dec_dp_alu = c.i_dec_dp && !c.i_dec_mrs && !c.i_dec_mov_rx_to_pc && !c.i_dec_lsx &&
                     !c.i_dec_mull_fast && !c.i_dec_mul && !c.i_dec_msr && !c.i_dec_und_piped && !c.i_dec_swp;
    c.i_dec_26_bit_ls = m26;

    // 7 (first part). Shift classes; the register-shift need depends on them.
    c.i_dec_sc_11_7 = v && !bit(I, 27) && !bit(I, 4) && (bits(I, 26, 25) == 0 || bits(I, 26, 25) == 3);
    c.i_dec_sc_rs = v && bits(I, 27, 25) == 0 && !bit(I, 7) && bit(I, 4);
    c.i_dec_sc_11_8 = v && bits(I, 27, 25) == 1;

    // 3. Operand-bus enables and needs.
    const uint32_t interrupt = c.i_req_fiq.q || c.i_req_irq.q || c.i_fetch_imm_err.q;
    // The enables are coarse tests on a few bits and must cover every case where the needs below
    // ask for a port. ibox_read_ports goes by the enables, so a need without its enable would
    // leave an old operand on the port; the three reports watch for that.
    c.i_enable_m = v && bits(I, 27, 26) != 2;
    // An interrupt or fetch error reads the PC on this port for its return address, even when no
    // valid instruction is present.
    c.i_enable_n = v || interrupt;
    c.i_enable_s = v && ((((bits(I, 27, 26) == 1) || (bit(I, 27) && !bit(I, 25))) && !bit(I, 20)) ||
                         (!bit(I, 25) && bit(I, 4)));
    // A long multiply reads its factors on M and S while i_mull_rd_high is clear; once it is set,
    // only the N port is still needed.
    c.i_dec_rd_mbus = (c.i_dec_lsx && !bit(I, 22)) || (c.i_dec_ls && bit(I, 25)) ||
                      (c.i_dec_dp_alu && !bit(I, 25)) || c.i_dec_mov_rx_to_pc || c.i_dec_mcr ||
                      (c.i_dec_mull_fast && !c.i_mull_rd_high.q) || c.i_dec_mul || c.i_dec_msr_reg ||
                      c.i_dec_swp;
    // Opcodes 13 and 15 (MOV and MVN) have no first operand: they are the two with bits 24-23
    // equal to 3 and bit 21 set. A load or store multiple reads its base only before
    // i_latch_doing_lsm is set.
    c.i_dec_rd_nbus = c.i_dec_bl_type || (c.i_dec_dp_alu && !(bits(I, 24, 23) == 3 && bit(I, 21))) ||
                      (c.i_dec_lsm_fast && !c.i_latch_doing_lsm.q) || c.i_dec_mcr || c.i_dec_ls ||
                      c.i_dec_lsx || c.i_dec_mull_fast || c.i_dec_mul || c.i_dec_swp;
    c.i_dec_rd_sbus = (c.i_dec_sc_rs && c.i_dec_dp_alu) || (c.i_dec_mull_fast && !c.i_mull_rd_high.q) ||
                      c.i_dec_st || c.i_dec_sth || c.i_dec_stm_fast || c.i_dec_mul || c.i_dec_swp;
    int printed = 0;
    if (c.i_dec_rd_mbus && !c.i_enable_m) {
        printed = decode_printed;
        sim_print_ok("Need vs Ena for M differ -> i_dec_rd_mbus=%d i_enable_m=%d at cycle=%d\n", 1, 0,
                     static_cast<int>(c.cycle));
    }
    if (c.i_dec_rd_nbus && !c.i_enable_n) {
        printed = decode_printed;
        sim_print_ok("Need vs Ena for N differ -> i_dec_rd_nbus=%d i_enable_n=%d at cycle=%d\n", 1, 0,
                     static_cast<int>(c.cycle));
    }
    if (c.i_dec_rd_sbus && !c.i_enable_s) {
        printed = decode_printed;
        sim_print_ok("Need vs Ena for S differ -> i_dec_rd_sbus=%d i_enable_s=%d at cycle=%d\n", 1, 0,
                     static_cast<int>(c.cycle));
    }

    // 4. Register numbers.
    const uint32_t swap_pattern = bits(I, 26, 24) == 1 && bits(I, 7, 4) == 9;
    // A swap names its store data in bits 3-0, and that number goes to the S port, where the other
    // stores have their data. M is given bits 15-12 instead.
    c.i_rm_sel15 = bits(I, 27, 24) == 14 || swap_pattern;
    c.i_dec_rd_m_num = c.i_rm_sel15 ? bits(I, 15, 12) : bits(I, 3, 0);
    // Multiplies name their accumulator in bits 15-12. A long one gets the low half from there
    // first and, with i_mull_rd_high set, the high half from bits 19-16. The second term picks the
    // source register of a coprocessor write.
    c.i_rn_sel15 = !bit(I, 24) && ((bits(I, 27, 25) == 0 && bits(I, 7, 4) == 9 && !c.i_mull_rd_high.q) ||
                                   bits(I, 27, 25) == 7);
    c.i_dec_rd_n_num = c.i_dec_bl_type ? 15 : c.i_rn_sel15 ? bits(I, 15, 12) : bits(I, 19, 16);
    c.i_rs_sel3 = swap_pattern;
    c.i_rs_sel15 = bit(I, 26) || (bit(I, 7) && bit(I, 5) && bit(I, 4) && !bit(I, 25));
    c.i_rs_sel11 = !c.i_rs_sel3 && !c.i_rs_sel15;
    // The two selects exclude each other: the swap pattern needs bits 26 and 5 clear, while
    // i_rs_sel15 needs one of them set.
    if (c.i_rs_sel3 && c.i_rs_sel15) {
        printed = decode_printed;
        core_model_bugchk(m, "BAD RD mux control");
    } else if (c.i_rs_sel15)
        c.i_dec_rd_s_mux_1 = bits(I, 15, 12);
    else if (c.i_rs_sel3)
        c.i_dec_rd_s_mux_1 = bits(I, 3, 0);
    else
        c.i_dec_rd_s_mux_1 = bits(I, 11, 8);
    c.i_rs_sel_ffs = bits(I, 27, 26) == 2;
    // Registers are taken from the lowest number up, so a mask of 0x8012 names register 1, and 15
    // comes up only when nothing lower is left. An empty mask also gives 15.
    c.i_lsm_rnum = static_cast<uint32_t>(ibox::lowest_set_bit(c.i_lsm_reg_msk.q & 0xFFFF));
    // Before i_latch_doing_lsm is set the number counts as valid whatever the mask register holds.
    c.i_lsm_rnum_v = c.i_dec_lsm_fast && ((c.i_lsm_reg_msk.q & 0xFFFF) || !c.i_latch_doing_lsm.q);
    c.i_dec_rd_s_num = c.i_rs_sel_ffs ? c.i_lsm_rnum : c.i_dec_rd_s_mux_1;
    c.i_w_sel19 =
        bit(I, 26) || bit(I, 27) || (bits(I, 27, 25) == 0 && bit(I, 7) && bits(I, 6, 5) != 0 && bit(I, 4));
    c.i_dec_wr_w_mux_1 = c.i_w_sel19 ? bits(I, 19, 16) : bits(I, 15, 12);
    c.i_dec_wr_w_num = c.i_dec_bl_type ? 14 : c.i_dec_wr_w_mux_1;
    // A plain multiply has its destination in bits 19-16. A long one writes bits 15-12 first, then
    // bits 19-16 once i_mull_rd_high is set.
    c.i_l_sel19 = c.i_mull_rd_high.q || (bits(I, 27, 23) == 0 && bits(I, 6, 5) == 0);
    c.i_l_sel_ldm = bits(I, 27, 26) == 2 && bit(I, 20);
    c.i_l_sel15 = !c.i_l_sel19 && !c.i_l_sel_ldm;
    // The selects can meet only if i_mull_rd_high is set while bits 27-26 are 2 and bit 20 is set.
    // i_dec_wr_l_num is then not written, and the printed flag keeps the result out of the cache.
    if (c.i_l_sel_ldm && c.i_l_sel19) {
        printed = decode_printed;
        core_model_bugchk(m, "BAD RD mux control");
    } else if (c.i_l_sel15)
        c.i_dec_wr_l_num = bits(I, 15, 12);
    else if (c.i_l_sel_ldm)
        c.i_dec_wr_l_num = c.i_dec_rd_s_num;
    else
        c.i_dec_wr_l_num = bits(I, 19, 16);

    // A swap's own read stands in E in its second cycle: i_buf_ld_swp[0]
    // alone may still be the write of a swap just before it, held in E,
    // which would turn this swap's first cycle into a write.
    const bool swp_read_in_e = c.i_buf_ld_swp[0].q && c.i_latch_doing_swp.q;
    // 5. Write-back requests.
    c.i_dec_wr_wbus = ((c.i_dec_lsx || c.i_dec_ls) && (!bit(I, 24) || bit(I, 21))) ||
                      (c.i_dec_lsm && bit(I, 21) && !c.i_dec_ldm_base_in_list) ||
                      (c.i_dec_dp_alu && bits(I, 24, 23) != 2) || c.i_dec_bl_type || c.i_fetch_imm_err.q ||
                      c.i_dec_mrs || c.i_dec_und_piped || c.i_dec_swi;
    c.i_dec_wr_lbus = (c.i_dec_mrc && bits(I, 15, 12) != 15) || (c.i_dec_ldm_fast && c.i_lsm_rnum_v) ||
                      (c.i_dec_lsx && !c.i_dec_sth) || (c.i_dec_swp && !swp_read_in_e) || c.i_dec_mull ||
                      c.i_dec_ld || c.i_dec_mul;
    c.i_dec_wr_w_pc = c.i_dec_wr_w_num == 15 && c.i_dec_wr_wbus;
    c.i_dec_wr_l_pc = c.i_dec_wr_l_num == 15 && c.i_dec_wr_lbus;
    // When loaded data and a W-bus result name the same register, the load wins: a post-indexed
    // load of r1 from r1 has both numbers equal to 1, so the base update is killed.
    c.i_dec_kill_w_wr = c.i_dec_wr_l_num == c.i_dec_wr_w_num && c.i_dec_wr_lbus;

    // The load/store multiple's start offset and write-back offset in
    // words (the immediate's sources): a load whose base is in its list
    // writes no base back, its later cycles add 0.
    const uint32_t n = static_cast<uint32_t>(ibox::count_set_bits(I & 0xFFFF));
    const uint32_t pu = bits(I, 24, 23);
    // pu holds the before/after bit and the up/down bit; for the two down forms section 8
    // subtracts the offset. With four registers and a base of 0x1000, decrement-before starts at
    // 0x1000 - 16 = 0xFF0 and decrement-after at 0x1000 - 12 = 0xFF4. Increment-after starts at
    // the base and increment-before at 0x1004. An empty list must not reach n - 1, which would
    // wrap.
    c.i_lsm_lit = pu == 0 ? (n ? n - 1 : 0) : pu == 1 ? 0 : pu == 2 ? n : 1;
    c.i_ldm_fixup_needed = c.i_dec_lsm_fast && c.i_dec_ldm_base_in_list && c.i_latch_doing_lsm.q;
    c.i_lsm_cnt = c.i_ldm_fixup_needed ? 0 : n;

    // 6. Immediate operand.
    c.i_dec_8bit_lit = (c.i_dec_dp_alu && bit(I, 25)) || c.i_dec_msr_lit;
    c.i_dec_12bit_lit = c.i_dec_ls && !bit(I, 25);
    c.i_dec_ext_ls_lit = c.i_dec_lsx && bit(I, 22);
    int keeps_immediate = 0;
    // One bit for each operand kind. Only 0 or a single set bit picks an immediate; a mix such as
    // 9 (a load's 12-bit offset together with i_dec_bl_type) goes to the default and leaves
    // i_immediate_mux alone.
    const uint32_t sel = c.i_dec_12bit_lit | (c.i_dec_lsm_fast && !c.i_latch_doing_lsm.q) << 1 |
                         (c.i_dec_lsm_fast && c.i_latch_doing_lsm.q) << 2 | c.i_dec_bl_type << 3 |
                         c.i_dec_ext_ls_lit << 4;
    switch (sel) {
    // Serves the 8-bit literals, which have no bit in sel, and also words without an immediate,
    // for which i_m_mux_sel_imm_l is 1.
    case 0: c.i_immediate_mux = bits(I, 7, 0); break;
    case 1: c.i_immediate_mux = bits(I, 11, 0); break;
    case 2: c.i_immediate_mux = c.i_lsm_lit * 4; break;
    case 4: c.i_immediate_mux = c.i_lsm_cnt * 4; break;
    case 8: c.i_immediate_mux = (c.i_req_fiq.q || c.i_req_irq.q) ? 0 : 4; break;
    // The 8-bit offset is split around bits 7-4: 2 in bits 11-8 and 4 in bits 3-0 give 0x24.
    case 16: c.i_immediate_mux = bits(I, 11, 8) << 4 | bits(I, 3, 0); break;
    default: keeps_immediate = 1; break;
    }
    c.i_m_mux_sel_imm_l =
        !(c.i_dec_bl_type || c.i_dec_lsm_fast || c.i_dec_ext_ls_lit || c.i_dec_8bit_lit || c.i_dec_12bit_lit);

    // 7. Shifter controls.
    const uint32_t t = bits(I, 6, 5);
    const uint32_t sc = c.i_dec_sc_11_7 || c.i_dec_sc_rs;
    c.i_dec_lsl = sc && t == 0;
    c.i_dec_lsr = sc && t == 1;
    c.i_dec_asr = sc && t == 2;
    c.i_dec_ror = sc && t == 3;
    c.i_dec_lsl_v = c.i_dec_sc_rs && t == 0;
    c.i_dec_lsr_v = c.i_dec_sc_rs && t == 1;
    c.i_dec_asr_v = c.i_dec_sc_rs && t == 2;
    c.i_dec_ror_v = c.i_dec_sc_rs && t == 3;
    const uint32_t k0 = bits(I, 11, 7) == 0;
    c.i_dec_lsl_k = c.i_dec_sc_11_7 && t == 0;
    c.i_dec_lsl_k_0 = c.i_dec_lsl_k && k0;
    // An encoded amount of 0 means no shift only for LSL. LSR and ASR take it as 32, and ROR takes
    // it as RRX, a one-bit right shift through the carry.
    c.i_dec_lsr_k_0 = c.i_dec_sc_11_7 && k0 && t == 1;
    c.i_dec_asr_k_0 = c.i_dec_sc_11_7 && k0 && t == 2;
    c.i_dec_RRX = c.i_dec_sc_11_7 && bits(I, 11, 4) == 6;
    c.i_do_RRX = c.i_dec_RRX;
    c.i_dec_11_8_0 = c.i_dec_sc_11_8 && bits(I, 11, 8) == 0;
    const uint32_t no_class = !c.i_dec_sc_11_7 && !c.i_dec_sc_rs && !c.i_dec_sc_11_8;
    c.i_shifttype_lsl = c.i_dec_lsl || no_class;
    c.i_shifttype_lsr = c.i_dec_lsr || c.i_dec_RRX;
    // The selects fill the halves of a 64-bit pair that is shifted right. LSL and ROR put the
    // operand in the high half, LSR puts zero there and ASR the sign; the low half is zero for LSL
    // and the operand for the others.
    c.i_shf_high_zero_h = c.i_shifttype_lsr;
    c.i_shifttype_asr = c.i_dec_asr;
    c.i_drive_sign_h = c.i_dec_asr;
    c.i_shifttype_ror = (c.i_dec_ror || c.i_dec_sc_11_8) && !c.i_dec_RRX;
    c.i_shf_high_rm_h = c.i_shifttype_ror || c.i_shifttype_lsl;
    c.i_shf_low_zero_h = c.i_shifttype_lsl;
    c.i_shf_low_rm_h = c.i_shifttype_asr || c.i_shifttype_ror || c.i_shifttype_lsr;
    // A register amount uses only the low byte, so 256 acts as 0. It is a value from E and not
    // part of the instruction, which is why the cache key holds these eight bits.
    const uint32_t a = c.e_rs & 0xFF;
    c.i_rs_sc_eq_0 = c.i_dec_sc_rs && a == 0;
    c.i_rs_sc_eq_32 = c.i_dec_sc_rs && a == 32;
    c.i_rs_sc_ge_32 = c.i_dec_sc_rs && a > 31;
    c.i_rs_sc_gt_32 = c.i_dec_sc_rs && a > 32;
    c.i_rs_sc_4_0_eq_0 = c.i_dec_sc_rs && (c.e_rs & 31) == 0;
    uint32_t raw = c.i_dec_sc_rs ? (c.e_rs & 31) : bits(I, 11, 7);
    // The rotate is twice the field in bits 11-8. Reading bits 11-7 already doubles it, and
    // clearing bit 0 drops bit 7, which belongs to the literal: a field of 4 gives 8.
    if (c.i_dec_sc_11_8)
        raw &= ~1u;
    if (c.i_dec_RRX)
        raw |= 1;
    // An arithmetic shift by 32 or more leaves only copies of the sign, and a count of 31 gives
    // just that. The raw five bits would not: 33 would shift by 1.
    if ((c.i_dec_asr && c.i_rs_sc_ge_32) || c.i_dec_asr_k_0)
        raw = 31;
    c.i_raw_shiftCnt = raw;
    // A left shift is done as a right shift of the pair by 32 less the amount: LSL by 4 uses 28.
    // An amount of 0 gives 0, not 32, and would pick the zero low half, so i_shift_out_gets_rm or
    // i_zero_shift_out has to take over.
    c.i_shiftCnt = c.i_shifttype_lsl ? (32 - raw) % 32 : raw;
    c.i_zero_shift_out =
        (c.i_dec_lsr_k_0 || ((c.i_dec_lsr_v || c.i_dec_lsl_v) && c.i_rs_sc_ge_32)) && !c.i_dec_bl_type;
    // The cases where the operand passes unchanged. A register rotate by a multiple of 32 is one
    // of them, though its carry still comes from bit 31 unless the amount is 0.
    c.i_shift_out_gets_rm = c.i_dec_bl_type || no_class || c.i_dec_11_8_0 || c.i_dec_lsl_k_0 ||
                            (c.i_rs_sc_4_0_eq_0 && c.i_shifttype_ror) || c.i_rs_sc_eq_0;
    c.i_ror_v_32x = c.i_rs_sc_4_0_eq_0 && c.i_shifttype_ror;
    // The shifter's carry comes from one of six places: the old carry when nothing is shifted, the
    // last bit out at the low or high end for amounts below 32, zero, or bit 0 or 31 of the
    // operand. For a register LSL, amount 0 keeps the old carry, 1 to 31 use the high end, 32
    // takes bit 0 and 33 or more gives zero.
    c.i_shiftOut_sel_old_c = c.i_dec_lsl_k_0 || c.i_dec_11_8_0 || c.i_rs_sc_eq_0;
    c.i_shiftOut_sel_low_c =
        (((((c.i_dec_asr && !c.i_dec_asr_k_0) || (c.i_dec_lsr && !c.i_dec_lsr_k_0)) && !c.i_rs_sc_ge_32) ||
          (c.i_dec_ror && !c.i_rs_sc_4_0_eq_0 && !c.i_dec_RRX)) &&
         !c.i_rs_sc_eq_0) ||
        (c.i_dec_sc_11_8 && !c.i_dec_11_8_0);
    c.i_shiftOut_sel_high_c = c.i_dec_lsl && !c.i_dec_lsl_k_0 && !c.i_rs_sc_eq_0 && !c.i_rs_sc_ge_32;
    c.i_shiftOut_sel_zero_c = (c.i_dec_lsr_v || c.i_dec_lsl_v) && c.i_rs_sc_gt_32;
    c.i_shiftOut_sel_rm_0_c = c.i_dec_RRX || (c.i_dec_lsl_v && c.i_rs_sc_eq_32);
    c.i_shiftOut_sel_rm_31_c = (c.i_dec_ror_v && !c.i_rs_sc_eq_0 && c.i_rs_sc_4_0_eq_0) ||
                               (c.i_dec_asr_v && c.i_rs_sc_ge_32) || (c.i_rs_sc_eq_32 && c.i_dec_lsr_v) ||
                               c.i_dec_asr_k_0 || c.i_dec_lsr_k_0;

    // 8. ALU controls.
    const uint32_t o = bits(I, 24, 21);
    // Bits 23-21 leave out bit 24, so AND (0) and TST (8) share a term, as do EOR (1) and TEQ (9)
    // below. BIC (14) is an AND with the second operand inverted.
    c.i_dec_alu_and = c.i_dec_dp_alu && (o == 14 || bits(I, 23, 21) == 0);
    c.i_dec_alu_xor = c.i_dec_dp_alu && bits(I, 23, 21) == 1;
    c.i_dec_alu_or = c.i_dec_dp_alu && o == 12;
    // The adder serves addresses, return addresses and opcodes 2 to 7, 10 and 11.
    c.i_dec_alu_add =
        c.i_dec_lsx || c.i_dec_bl_type || c.i_dec_lsm_fast || c.i_dec_ls ||
        (c.i_dec_dp_alu && (bits(I, 24, 23) == 1 || bits(I, 24, 22) == 5 || bits(I, 24, 22) == 1));
    c.i_dec_alu_pass = !c.i_dec_alu_add && !c.i_dec_alu_or && !c.i_dec_alu_xor && !c.i_dec_alu_and;
    c.i_dec_alu_pass_cpsr = c.i_dec_mrs && !bit(I, 22);
    c.i_dec_alu_pass_spsr = c.i_dec_mrs && bit(I, 22);
    const uint32_t address_down = (c.i_dec_ls || c.i_dec_lsm_fast || c.i_dec_lsx) && !bit(I, 23);
    c.i_notRN = c.i_dec_dp_alu && !bit(I, 24) && bits(I, 22, 21) == 3;
    // Subtraction is an add of the inverted operand with a carry in of 1: 5 - 3 is 5 + ~3 + 1 = 2.
    // RSB and RSC invert the first operand instead, and MVN and BIC use the inversion alone.
    // Addresses that count down are formed in the same way.
    c.i_notRM =
        c.i_dec_bl_type || (c.i_dec_dp_alu && (bits(I, 22, 21) == 2 || bits(I, 24, 22) == 7)) || address_down;
    c.i_alu_cin_sel_old_c = c.i_dec_dp_alu && (bits(I, 24, 22) == 3 || o == 5);
    c.i_alu_cin_sel_K =
        c.i_dec_bl_type || (c.i_dec_dp_alu && (o == 10 || bits(I, 24, 22) == 1)) || address_down;

    // 9. Multiplier controls.
    c.i_do_mul = (c.i_dec_mul || c.i_dec_mull) && !c.i_mull_rd_high.q;
    c.i_dec_alu_mla = c.i_dec_mul && bit(I, 21);
    c.i_dec_alu_umull = c.i_dec_mull && bits(I, 22, 21) == 0;
    c.i_dec_alu_umlal = c.i_dec_mull && bits(I, 22, 21) == 1;
    c.i_dec_alu_smull = c.i_dec_mull && bits(I, 22, 21) == 2;
    c.i_dec_alu_smlal = c.i_dec_mull && bits(I, 22, 21) == 3;

    // 10. Status-register controls.
    const uint32_t rd15 = bits(I, 15, 12) == 15;
    c.i_dec_cc_mux_alu = c.i_dec_dp_alu && bit(I, 20) && !rd15;
    c.i_dec_cc_mux_rfi = c.i_dec_dp_alu && bit(I, 20) && rd15;
    // In a 26-bit mode a compare with the S bit and 15 in its destination field writes the status
    // bits; it sets i_dec_msr_cpsr_cc as well, in the next line.
    c.i_dec_26bit_psr_wr = c.i_dec_dp_alu && bit(I, 20) && rd15 && bits(I, 24, 23) == 2 && m26;
    c.i_dec_msr_cpsr_cc = c.i_dec_26bit_psr_wr || (c.i_dec_msr && bit(I, 19) && !bit(I, 22));
    // Bit 16 selects the mode field, bit 19 the flags, and bit 22 the saved register over the
    // current one. User mode cannot write either mode field.
    c.i_dec_msr_cpsr_mode = c.i_dec_msr && bit(I, 16) && !bit(I, 22) && !user;
    c.i_dec_msr_spsr_cc = c.i_dec_msr && bit(I, 22) && bit(I, 19);
    c.i_dec_msr_spsr_mode = c.i_dec_msr && bit(I, 22) && bit(I, 16) && !user;
    c.i_dec_26bit_psr_read =
        m26 && ((c.i_dec_dp_alu && !bit(I, 25) && bits(I, 3, 0) == 15) ||
                ((c.i_dec_st || c.i_dec_sth || c.i_dec_stm_fast) && c.i_dec_rd_s_num == 15) ||
                (c.i_dec_bl && c.i_dec_rd_n_num == 15));
    // Registers load in rising order, so for a load multiple that restores the status the wait
    // comes with the PC, its last register.
    c.i_dec_sync = (c.i_lsm_rnum == 15 && c.i_dec_ldm_rfi) || c.i_fetch_imm_err.q || c.i_dec_und_piped ||
                   c.i_dec_swi || c.i_dec_msr_cpsr_mode || c.i_dec_cc_mux_rfi || c.i_int_req;

    // 11. Load and store controls.
    c.i_dec_do_ls = (c.i_lsm_rnum_v && c.i_dec_lsm) || c.i_dec_ls || c.i_dec_lsx || c.i_dec_swp;
    // A swap reads first and writes once its own read stands in E; swp_read_in_e keeps the read
    // and write requests from both being set for it.
    c.i_dec_ls_read =
        c.i_dec_ld || c.i_dec_ldm_fast || (c.i_dec_lsx && !c.i_dec_sth) || (c.i_dec_swp && !swp_read_in_e);
    c.i_dec_ls_write = c.i_dec_st || c.i_dec_sth || c.i_dec_stm_fast || (c.i_dec_swp && swp_read_in_e);
    c.i_dec_ls_byte = c.i_dec_ldsb || ((c.i_dec_swp || c.i_dec_ls) && bit(I, 22));
    c.i_dec_ls_half = c.i_dec_lsx && !c.i_dec_ldsb;
    c.i_dec_ls_sext = c.i_dec_ldsb || c.i_dec_ldsh;
    c.i_dec_ls_pre_idx =
        ((c.i_dec_lsx || c.i_dec_ls) && bit(I, 24)) || (c.i_dec_lsm_fast && !c.i_latch_doing_lsm.q);
    // A post-indexed word or byte transfer with bit 21 set asks for user access rights, even from
    // a privileged mode.
    c.i_dec_ls_access_mode = user || (c.i_dec_ls && bit(I, 21) && !bit(I, 24));
    // Mode 0 makes rf_index pick the unbanked set, so a store multiple of user registers reads the
    // user r13 and r14. Only the S port has this override.
    c.i_dec_rd_s_mode = c.i_dec_lsm_user_regs ? 0 : (c.e_cpsr_mode & 15);
    return (keeps_immediate ? 0 : decode_wrote_immediate) | printed;
}

// ---- decode cache ----

// Every word the decode writes but the immediate, in the record's order.
// The decode writes each of them whenever it prints nothing; it writes
// the immediate only for the operand kinds that have one, so an entry
// notes whether it did.
#define DECODE_WORD(n) static_cast<uint32_t>(offsetof(Core_signals, n) / sizeof(uint32_t))
// A new decode output has to be added here at its place in the record and counted in
// Core_model::ibox_decode_outputs. If it is left out, a cache hit does not restore it and it keeps
// the value of some earlier decode.
constexpr uint32_t decode_outputs[] = {
    DECODE_WORD(i_alu_cin_sel_K),
    DECODE_WORD(i_alu_cin_sel_old_c),
    DECODE_WORD(i_dec_11_8_0),
    DECODE_WORD(i_dec_12bit_lit),
    DECODE_WORD(i_dec_26_bit_ls),
    DECODE_WORD(i_dec_26bit_psr_read),
    DECODE_WORD(i_dec_26bit_psr_wr),
    DECODE_WORD(i_dec_8bit_lit),
    DECODE_WORD(i_dec_RRX),
    DECODE_WORD(i_dec_alu_add),
    DECODE_WORD(i_dec_alu_and),
    DECODE_WORD(i_dec_alu_mla),
    DECODE_WORD(i_dec_alu_or),
    DECODE_WORD(i_dec_alu_pass),
    DECODE_WORD(i_dec_alu_pass_cpsr),
    DECODE_WORD(i_dec_alu_pass_spsr),
    DECODE_WORD(i_dec_alu_smlal),
    DECODE_WORD(i_dec_alu_smull),
    DECODE_WORD(i_dec_alu_umlal),
    DECODE_WORD(i_dec_alu_umull),
    DECODE_WORD(i_dec_alu_xor),
    DECODE_WORD(i_dec_asr),
    DECODE_WORD(i_dec_asr_k_0),
    DECODE_WORD(i_dec_asr_v),
    DECODE_WORD(i_dec_bl),
    DECODE_WORD(i_dec_bl_type),
    DECODE_WORD(i_dec_br),
    DECODE_WORD(i_dec_cc_mux_alu),
    DECODE_WORD(i_dec_cc_mux_rfi),
    DECODE_WORD(i_dec_do_ls),
    DECODE_WORD(i_dec_do_mul),
    DECODE_WORD(i_dec_dp),
    DECODE_WORD(i_dec_dp_alu),
    DECODE_WORD(i_dec_ext_ls_lit),
    DECODE_WORD(i_dec_ext_ls_space),
    DECODE_WORD(i_dec_kill_w_wr),
    DECODE_WORD(i_dec_ld),
    DECODE_WORD(i_dec_ldm_fast),
    DECODE_WORD(i_dec_ldm_hat),
    DECODE_WORD(i_dec_ldm_rfi),
    DECODE_WORD(i_dec_ldsb),
    DECODE_WORD(i_dec_ldsh),
    DECODE_WORD(i_dec_lduh),
    DECODE_WORD(i_dec_ls),
    DECODE_WORD(i_dec_ls_access_mode),
    DECODE_WORD(i_dec_ls_byte),
    DECODE_WORD(i_dec_ls_half),
    DECODE_WORD(i_dec_ls_pre_idx),
    DECODE_WORD(i_dec_ls_read),
    DECODE_WORD(i_dec_ls_sext),
    DECODE_WORD(i_dec_ls_write),
    DECODE_WORD(i_dec_lsl),
    DECODE_WORD(i_dec_lsl_k),
    DECODE_WORD(i_dec_lsl_k_0),
    DECODE_WORD(i_dec_lsl_v),
    DECODE_WORD(i_dec_lsm),
    DECODE_WORD(i_dec_lsm_fast),
    DECODE_WORD(i_dec_lsm_first),
    DECODE_WORD(i_dec_lsm_user_regs),
    DECODE_WORD(i_dec_lsr),
    DECODE_WORD(i_dec_lsr_k_0),
    DECODE_WORD(i_dec_lsr_v),
    DECODE_WORD(i_dec_lsx),
    DECODE_WORD(i_dec_mcr),
    DECODE_WORD(i_dec_mov_rx_to_pc),
    DECODE_WORD(i_dec_mrc),
    DECODE_WORD(i_dec_mrs),
    DECODE_WORD(i_dec_msr),
    DECODE_WORD(i_dec_msr_cpsr_cc),
    DECODE_WORD(i_dec_msr_cpsr_mode),
    DECODE_WORD(i_dec_msr_lit),
    DECODE_WORD(i_dec_msr_reg),
    DECODE_WORD(i_dec_msr_spsr_cc),
    DECODE_WORD(i_dec_msr_spsr_mode),
    DECODE_WORD(i_dec_mul),
    DECODE_WORD(i_dec_mul_cc),
    DECODE_WORD(i_dec_mull),
    DECODE_WORD(i_dec_mull_fast),
    DECODE_WORD(i_dec_new_ldm_base_in_list),
    DECODE_WORD(i_dec_rd_m_num),
    DECODE_WORD(i_dec_rd_mbus),
    DECODE_WORD(i_dec_rd_n_num),
    DECODE_WORD(i_dec_rd_nbus),
    DECODE_WORD(i_dec_rd_s_mode),
    DECODE_WORD(i_dec_rd_s_mux_1),
    DECODE_WORD(i_dec_rd_s_num),
    DECODE_WORD(i_dec_rd_sbus),
    DECODE_WORD(i_dec_ror),
    DECODE_WORD(i_dec_ror_v),
    DECODE_WORD(i_dec_sb_mcr),
    DECODE_WORD(i_dec_sc_11_7),
    DECODE_WORD(i_dec_sc_11_8),
    DECODE_WORD(i_dec_sc_rs),
    DECODE_WORD(i_dec_st),
    DECODE_WORD(i_dec_sth),
    DECODE_WORD(i_dec_stm_fast),
    DECODE_WORD(i_dec_stm_hat),
    DECODE_WORD(i_dec_swi),
    DECODE_WORD(i_dec_swp),
    DECODE_WORD(i_dec_sync),
    DECODE_WORD(i_dec_und),
    DECODE_WORD(i_dec_und_piped),
    DECODE_WORD(i_dec_wr_l_num),
    DECODE_WORD(i_dec_wr_l_pc),
    DECODE_WORD(i_dec_wr_lbus),
    DECODE_WORD(i_dec_wr_w_mux_1),
    DECODE_WORD(i_dec_wr_w_num),
    DECODE_WORD(i_dec_wr_w_pc),
    DECODE_WORD(i_dec_wr_wbus),
    DECODE_WORD(i_do_RRX),
    DECODE_WORD(i_do_mul),
    DECODE_WORD(i_drive_sign_h),
    DECODE_WORD(i_enable_m),
    DECODE_WORD(i_enable_n),
    DECODE_WORD(i_enable_s),
    DECODE_WORD(i_l_sel15),
    DECODE_WORD(i_l_sel19),
    DECODE_WORD(i_l_sel_ldm),
    DECODE_WORD(i_ldm_fixup_needed),
    DECODE_WORD(i_lsm_cnt),
    DECODE_WORD(i_lsm_lit),
    DECODE_WORD(i_lsm_rnum),
    DECODE_WORD(i_lsm_rnum_v),
    DECODE_WORD(i_m_mux_sel_imm_l),
    DECODE_WORD(i_notRM),
    DECODE_WORD(i_notRN),
    DECODE_WORD(i_raw_shiftCnt),
    DECODE_WORD(i_rm_sel15),
    DECODE_WORD(i_rn_sel15),
    DECODE_WORD(i_ror_v_32x),
    DECODE_WORD(i_rs_sc_4_0_eq_0),
    DECODE_WORD(i_rs_sc_eq_0),
    DECODE_WORD(i_rs_sc_eq_32),
    DECODE_WORD(i_rs_sc_ge_32),
    DECODE_WORD(i_rs_sc_gt_32),
    DECODE_WORD(i_rs_sel11),
    DECODE_WORD(i_rs_sel15),
    DECODE_WORD(i_rs_sel3),
    DECODE_WORD(i_rs_sel_ffs),
    DECODE_WORD(i_shf_high_rm_h),
    DECODE_WORD(i_shf_high_zero_h),
    DECODE_WORD(i_shf_low_rm_h),
    DECODE_WORD(i_shf_low_zero_h),
    DECODE_WORD(i_shiftCnt),
    DECODE_WORD(i_shiftOut_sel_high_c),
    DECODE_WORD(i_shiftOut_sel_low_c),
    DECODE_WORD(i_shiftOut_sel_old_c),
    DECODE_WORD(i_shiftOut_sel_rm_0_c),
    DECODE_WORD(i_shiftOut_sel_rm_31_c),
    DECODE_WORD(i_shiftOut_sel_zero_c),
    DECODE_WORD(i_shift_out_gets_rm),
    DECODE_WORD(i_shifttype_asr),
    DECODE_WORD(i_shifttype_lsl),
    DECODE_WORD(i_shifttype_lsr),
    DECODE_WORD(i_shifttype_ror),
    DECODE_WORD(i_w_sel19),
    DECODE_WORD(i_zero_shift_out),
};
#undef DECODE_WORD
constexpr int decode_output_count = sizeof(decode_outputs) / sizeof(decode_outputs[0]);
static_assert(decode_output_count == Core_model::ibox_decode_outputs);

// The outputs in runs of neighbouring words, each copied as one block.
struct Decode_run {
    uint32_t word;  // in the record
    uint32_t at;    // in an entry's out
    uint32_t words;
};

constexpr int count_decode_runs()
{
    // A run starts at the first output and wherever an offset is not one more than the one before
    // it: offsets 5, 6, 7, 9 make two runs.
    int n = 0;
    for (int i = 0; i < decode_output_count; ++i)
        if (i == 0 || decode_outputs[i] != decode_outputs[i - 1] + 1)
            ++n;
    return n;
}

constexpr bool decode_outputs_rise()
{
    // The comparison is strict, so it rejects a repeated word as well as one out of order.
    for (int i = 1; i < decode_output_count; ++i)
        if (decode_outputs[i] <= decode_outputs[i - 1])
            return false;
    return true;
}
static_assert(decode_outputs_rise(), "the outputs are listed in the record's order, each once");

constexpr int decode_run_count = count_decode_runs();

constexpr std::array<Decode_run, decode_run_count> decode_runs = [] {
    std::array<Decode_run, decode_run_count> r{};
    // Starts below the first run, which i == 0 always opens. Each run opens with 0 words and is
    // counted up after, so offsets 5, 6, 7, 9 give {5, 0, 3} and {9, 3, 1}.
    int n = -1;
    for (int i = 0; i < decode_output_count; ++i) {
        if (i == 0 || decode_outputs[i] != decode_outputs[i - 1] + 1)
            r[++n] = {decode_outputs[i], static_cast<uint32_t>(i), 0};
        ++r[n].words;
    }
    return r;
}();

// The run table is indexed by template constants, so each copy has a length known at compile time
// and no loop remains. put_runs is the exact reverse.
template <std::size_t... I>
inline void take_runs(uint32_t* out, const uint32_t* w, std::index_sequence<I...>)
{
    ((std::memcpy(out + decode_runs[I].at, w + decode_runs[I].word, decode_runs[I].words * sizeof(uint32_t))),
     ...);
}

template <std::size_t... I>
inline void put_runs(uint32_t* w, const uint32_t* out, std::index_sequence<I...>)
{
    ((std::memcpy(w + decode_runs[I].word, out + decode_runs[I].at, decode_runs[I].words * sizeof(uint32_t))),
     ...);
}

// All the decode reads besides the instruction word, packed: only the
// parts of each word it looks at (most as a truth value).
inline uint32_t decode_key_1(const Core_signals& c)
{
    // The fields fill all 32 bits without overlap: shift amount in 0-7, register mask in 8-23,
    // mode in 24-28 and three flags above. There is no room here for another input; it would have
    // to go into decode_key_2.
    return (c.e_rs & 0xFF) | (c.i_lsm_reg_msk.q & 0xFFFF) << 8 | (c.e_cpsr_mode & 31) << 24 |
           static_cast<uint32_t>(c.i_id_v != 0) << 29 | static_cast<uint32_t>(c.e_mode_user != 0) << 30 |
           static_cast<uint32_t>(c.i_latch_doing_lsm.q != 0) << 31;
}

inline uint32_t decode_key_2(const Core_signals& c)
{
    // Bit 6 holds the two swap latches ANDed together, since the decode uses only that
    // combination; keying on them one by one would split equal results over more entries.
    return static_cast<uint32_t>(c.i_allow_user_mode_sb_mcr != 0) |
           static_cast<uint32_t>(c.i_dec_und_lat != 0) << 1 | static_cast<uint32_t>(c.i_req_fiq.q != 0) << 2 |
           static_cast<uint32_t>(c.i_req_irq.q != 0) << 3 |
           static_cast<uint32_t>(c.i_fetch_imm_err.q != 0) << 4 |
           static_cast<uint32_t>(c.i_mull_rd_high.q != 0) << 5 |
           static_cast<uint32_t>(c.i_buf_ld_swp[0].q && c.i_latch_doing_swp.q) << 6 |
           static_cast<uint32_t>(c.i_dec_ldm_base_in_list != 0) << 7 |
           static_cast<uint32_t>(c.i_int_req != 0) << 8;
}

}  // namespace

void ibox_decode(Core_model& m)
{
    if (!core_decode_cache) {
        decode(m);
        return;
    }
    Core_signals& c = m.c;
    uint32_t* const w = reinterpret_cast<uint32_t*>(&c);
    const uint32_t k0 = c.i_id.q;
    const uint32_t k1 = decode_key_1(c);
    const uint32_t k2 = decode_key_2(c);
    static_assert(Core_model::ibox_decode_entries == 16);
    // Each input set has one possible entry. The multiply spreads the keys and the top four bits
    // give 0 to 15, which is why the entry count is asserted to be 16.
    const unsigned i = ((k0 ^ k1 * 0x01000193u ^ k2 << 20) * 0x9E3779B1u) >> 28;
    Core_model::Ibox_decode_entry& e = m.ibox_decode_cache[i];
    const uint32_t mask = 1u << i;
    // The whole key is compared, so two inputs that share an entry cost only a new decode and
    // never a wrong result.
    if ((m.ibox_decode_valid & mask) && e.key[0] == k0 && e.key[1] == k1 && e.key[2] == k2) {
        put_runs(w, e.out, std::make_index_sequence<decode_run_count>());
        // The immediate must stay as it is here, just as a real decode of these inputs would leave
        // it.
        if (!e.keeps_immediate)
            c.i_immediate_mux = e.immediate;
        return;
    }
    const int did = decode(m);
    // A decode that printed a report is not kept, so that every decode of
    // those inputs prints it again.
    if (did & decode_printed) {
        m.ibox_decode_valid &= ~mask;
        return;
    }
    e.key[0] = k0;
    e.key[1] = k1;
    e.key[2] = k2;
    take_runs(e.out, w, std::make_index_sequence<decode_run_count>());
    // Stored in either case; with keeps_immediate set this is an older instruction's value, and a
    // hit ignores it.
    e.immediate = c.i_immediate_mux;
    e.keeps_immediate = !(did & decode_wrote_immediate);
    m.ibox_decode_valid |= mask;
}

void ibox_read_ports(Core_model& m)
{
    Core_signals& c = m.c;
    const uint32_t mode = c.e_cpsr_mode & 15;
    const int m26 = !((c.e_cpsr_mode >> 4) & 1);
    // Works from the enables, register numbers and modes ibox_decode has left in the record, so it
    // has to run after it. A port that is not enabled keeps its last value and written flag.
    if (c.i_enable_m) {
        c.i_rf_rd_rm = rf_read(c, c.i_dec_rd_m_num, mode, m26);
        c.i_rd_rm_v = rf_written(c, c.i_dec_rd_m_num, mode);
    }
    if (c.i_enable_n) {
        // The N port gives the PC with status bits only for the link of a branch with link in a
        // 26-bit mode; as an address base or first operand the PC is read plain. M and S add the
        // status bits whenever the mode is a 26-bit one.
        c.i_rf_rd_rn = rf_read(c, c.i_dec_rd_n_num, mode, m26 && c.i_dec_bl);
        c.i_rd_rn_v = rf_written(c, c.i_dec_rd_n_num, mode);
    }
    if (c.i_enable_s) {
        // Uses the decode's own mode for this port, which is 0 for transfers of user registers.
        c.i_rf_rd_rs = rf_read(c, c.i_dec_rd_s_num, c.i_dec_rd_s_mode, m26);
        c.i_rd_rs_v = rf_written(c, c.i_dec_rd_s_num, c.i_dec_rd_s_mode);
    }
    c.i_rf_rd_ibox_rm = c.i_rf_rd_rm;
    // Bit 1 of i_trace turns on these port lines; bit 0 is for the register writes in rfWrite.
    if (c.i_trace & 2) {
        sim_print_ok("ibox - rm=%d\n", static_cast<int>(c.i_dec_rd_m_num));
        sim_print_ok("ibox - rn=%d\n", static_cast<int>(c.i_dec_rd_n_num));
        sim_print_ok("ibox - rs=%d\n", static_cast<int>(c.i_dec_rd_s_num));
        sim_print_ok("ibox - dirty=%d\n", static_cast<int>(c.i_reg_dirty_stall));
    }
}

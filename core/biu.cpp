#include "core/core_boxes.h"
#include "core/core_model.h"

namespace {

// One bus-master state machine and its transfer latches.
struct Master {
    Core_latch& idle;
    Core_latch& nseq;
    Core_latch& seq;
    uint32_t& set_idle;
    uint32_t& set_nseq;
    uint32_t& set_seq;
    Core_latch& tc;
    uint32_t& new_tc;
    Core_latch& next_a_4_2;
    uint32_t& rclkA_not_idle;
    uint32_t& rclkB_not_idle;
    uint32_t& rclkA_nseq;
    uint32_t& rclkA_seq;
    Core_latch& n_A;
    Core_latch& n_BS;
    Core_latch& n_LOCK;
    Core_latch& n_SIZE;
    Core_latch& n_TRAN;
    Core_latch& n_WRITE;
    Core_latch& s_A;
    Core_latch& s_TRAN;
};

#define BIU_MASTER(m, sm, x)                                                                                 \
    Master                                                                                                   \
    {                                                                                                        \
        c.b_##m##_##sm##_idle, c.b_##m##_##sm##_nseq, c.b_##m##_##sm##_seq, c.b_##m##_set_##sm##_idle,       \
            c.b_##m##_set_##sm##_nseq, c.b_##m##_set_##sm##_seq, c.b_##m##_tc, c.b_##m##_new_tc,             \
            c.b_##m##_next_a_4_2, c.rclkA_##x##_not_idle, c.rclkB_##x##_not_idle, c.rclkA_##x##_nseq,        \
            c.rclkA_##x##_seq, c.b_asb_##x##_nseq_latch_B_A, c.b_asb_##x##_nseq_latch_B_BS,                  \
            c.b_asb_##x##_nseq_latch_B_LOCK, c.b_asb_##x##_nseq_latch_B_SIZE,                                \
            c.b_asb_##x##_nseq_latch_B_TRAN, c.b_asb_##x##_nseq_latch_B_WRITE, c.b_asb_##x##_seq_latch_B_A,  \
            c.b_asb_##x##_seq_latch_B_TRAN                                                                   \
    }

// In priority of the bus drive: instruction, data, SB, write buffer.
struct Masters {
    Master m[4];
    explicit Masters(Core_signals& c)
        : m{BIU_MASTER(i, issm, is), BIU_MASTER(d, dssm, ds), BIU_MASTER(s, sbsm, sb),
            BIU_MASTER(w, wbsm, wb)}
    {
    }
};

// Next state and count of one machine from its grant and burst length.
void machine(const Core_signals& c, Master& s, uint32_t grant, uint32_t burst)
{
    const uint32_t idle = s.idle.q;
    const uint32_t tc = s.tc.q & 7;
    s.set_idle = c.c_reset || (idle && !grant) || (!idle && tc == 0);
    s.set_nseq = !c.c_reset && idle && grant;
    s.set_seq = !c.c_reset && !idle && tc != 0;
    s.new_tc = idle ? (burst & 7) : ((tc - 1) & 7);
}

// The write buffer's first present word and the number of further beats.
void write_buffer_terms(Core_signals& c)
{
    c.b_wb_wm0 = c.wb_bm0 != 0;
    c.b_wb_wm1 = c.wb_bm1 != 0;
    c.b_wb_wm2 = c.wb_bm2 != 0;
    c.b_wb_wm3 = c.wb_bm3 != 0;
    c.b_w_addr_3 = !c.b_wb_wm0 && !c.b_wb_wm1;
    c.b_w_addr_2 = (c.b_wb_wm1 || !c.b_wb_wm2) && !c.b_wb_wm0;
    const uint32_t start = c.b_w_addr_3 * 2 + c.b_w_addr_2;
    c.b_w_addr_1_0 = c.wb_dst_addr & 3;
    c.b_w_addr_3_0 = start * 4 + c.b_w_addr_1_0;
    const uint32_t codes[4] = {c.wb_bm0, c.wb_bm1, c.wb_bm2, c.wb_bm3};
    // code 1 word, 2 halfword, 3 byte: the complement gives the size
    c.b_w_size = ~codes[start] & 3;
}

uint32_t write_buffer_beats(const Core_signals& c)
{
    return (c.b_wb_wm0 + c.b_wb_wm1 + c.b_wb_wm2 - (c.b_wb_wm3 ? 0 : 1) + 4 * c.wb_seq) & 7;
}

// Two bus clocks from the pin's release to the core's.
void reset_synchroniser(Core_signals& c)
{
    if (c.deskew_clk)
        c.core_rst_l_deskewed = c.core_rst_l;
    if (c.rclkA == 1 && c.old_rclkA == 0) {
        c.k_reset_in_dly1_h_a = !c.core_rst_l_deskewed;
        c.k_reset_in_dly2_h_a = c.k_reset_in_dly1_h_b;
    } else if (c.rclkA == 0 && c.old_rclkA == 1) {
        c.k_reset_in_dly2_h_b = c.k_reset_in_dly2_h_a;
        c.k_reset_in_dly1_h_b = c.k_reset_in_dly1_h_a;
    }
    c.c_reset = c.k_reset_in_dly2_h_b || !c.core_rst_l;
}

// Everything a bus-interface evaluation recomputes.
void biu_outputs(Core_signals& c, Masters& ms)
{
    reset_synchroniser(c);

    c.b_sb_tsize = c.sbq_dl_out == 0 ? 0 : (c.sbq_dl_out == 1 ? 3 : 7);
    c.b_i_addr_4_2 = c.j_ild_size ? 0 : (c.j_ild_addr >> 2) & 7;
    c.b_d_addr_4_2 = c.m_dld_size ? 0 : (c.m_dld_addr >> 2) & 7;
    write_buffer_terms(c);
    machine(c, ms.m[0], c.b_ild_gnt.q, c.j_ild_size ? 7 : 0);
    machine(c, ms.m[1], c.b_dld_gnt.q, c.m_dld_size ? 7 : 0);
    machine(c, ms.m[2], c.b_sb_gnt.q, c.b_sb_tsize);
    machine(c, ms.m[3], c.b_wb_gnt.q, write_buffer_beats(c));

    // The bus, from the latches whose clock is open.
    for (Master& s : ms.m) {
        if (s.rclkA_nseq) {
            c.B_A = s.n_A.q;
            c.B_BS = s.n_BS.q;
            c.B_LOCK = s.n_LOCK.q;
            c.B_SIZE = s.n_SIZE.q;
            c.B_TRAN = s.n_TRAN.q;
            c.B_WRITE = s.n_WRITE.q;
        }
        if (s.rclkA_seq) {
            c.B_A = s.s_A.q;
            c.B_TRAN = s.s_TRAN.q;
        }
    }

    c.b_addr_ild_rd = c.b_i_issm_nseq.q;
    c.b_addr_dld_rd = c.b_d_dssm_nseq.q;
    c.b_addr_sb_rd = c.b_s_sbsm_nseq.q || c.b_s_sbsm_seq.q;

    // Write data and the write buffer's read side.
    if (c.rclkA_data_write_enable)
        c.B_D = c.wb_data_out;
    const uint32_t w_active = c.b_w_wbsm_seq.q || c.b_w_wbsm_nseq.q;
    c.b_rd_wb_en = c.b_w_wbsm_nseq.q || (c.b_w_wbsm_seq.q && !(c.B_A & 4));
    c.b_rd_wb_high = (c.B_A >> 3) & 1;
    c.b_mux_wb_high = (c.B_A >> 2) & 1;
    c.b_inc_tag_ptr_out = (w_active && (c.b_w_tc.q & 7) == 0) || (c.b_w_wbsm_seq.q && (c.B_A & 0xC) == 0xC);

    c.nWAIT = (c.b_i_issm_idle.q && c.b_d_dssm_idle.q && c.b_s_sbsm_idle.q && c.b_w_wbsm_idle.q) || !c.B_WAIT;
    c.D_SEL = c.B_TRAN ? biu_device_select(c.B_A) : 0;

    // Pin images.
    c.big_endian_fix = c.big_endian ? (c.B_SIZE == 0 ? 3 : (c.B_SIZE == 1 ? 2 : 0)) : 0;
    c.b__asb_address_h_outofAbm = c.B_A ^ c.big_endian_fix;
    c.b__asb_data_h_outofAbm = c.B_D;
    c.b__asb_dsel_outofAbm_h = c.D_SEL;
    c.b__asb_size_outofAbm_h = c.B_SIZE;
    c.b__asb_write_outofAbm_h = c.B_WRITE;
    c.b__asb_bs_outofAbm_h = c.B_BS;
    c.b__asb_control_oeAbm_early = !c.j__test_mode_h;
    c.b__asb_wait_h_outofAbm = 0;
    c.b__asb_wait_h_oeAbm_early = c.B_TRAN == 0 && !c.j__test_mode_h;
    c.b__asb_next_read_in_progress = (c.D_SEL != 0 && !c.B_WRITE) || c.j__test_mode_h;
    c.CONFIG = 0;
}

// A bus error reaches the fetch and data sides while their pass flags say.
void aborts(Core_signals& c)
{
    if (c.rclkA_nW) {
        c.b_iabort = c.b_pass_iabort.q && c.B_ERROR;
        c.b_dabort = c.b_pass_dabort.q && c.B_ERROR;
    }
}

inline void take(Core_latch& l)
{
    l.q = l.d;
}

}  // namespace

unsigned biu_device_select(unsigned a)
{
    if (a < 0x40000000u)
        return 1u << 0;  // SRAM
    if (a < 0x80000000u)
        return 1u << 1;  // PCI
    if (a >= 0xC0000000u)
        return 1u << 6;            // SDRAM
    return 1u << ((a >> 28) - 6);  // 0x8.., 0x9.., 0xA.., 0xB..: bits 2 to 5
}

void biu_latch(Core_model& m)
{
    Core_signals& c = m.c;
    Masters ms(c);
    const uint32_t run = !c.B_WAIT;
    c.rclkB = !c.rclkA;
    c.rclkA_W = run && c.rclkA;
    c.rclkB_W = !c.b_lat_WAIT.q && !c.rclkA;
    c.rclkA_nW = c.rclkA && c.nWAIT;
    c.rclkB_nW = !c.rclkA && c.b_lat_nWAIT.q;
    for (Master& s : ms.m) {
        s.rclkA_not_idle = run && c.rclkA && !s.set_idle;
        s.rclkB_not_idle = !c.rclkA && !s.idle.q;
        s.rclkA_nseq = run && c.rclkA && s.set_nseq;
        s.rclkA_seq = run && c.rclkA && s.set_seq;
    }
    c.rclkB_data_read_enable = !c.rclkA && (c.b_dvalid.q || c.b_ivalid.q);
    c.rclkA_data_write_enable = run && c.rclkA && (c.b_w_wbsm_seq.q || c.b_w_wbsm_nseq.q);
    c.rclkA_nW_b_dr_data_clk = c.rclkA && c.b_lat_nWAIT.q && !c.b_w_wbsm_idle.q;
    c.rclkB_nW_b_rd_data_clk = !c.rclkA && c.b_lat_nWAIT.q && c.b_rd_wb_en;
}

void biu_rise(Core_model& m)
{
    Core_signals& c = m.c;
    Masters ms(c);
    for (Master& s : ms.m) {
        if (c.rclkA_W) {
            take(s.idle);
            take(s.nseq);
            take(s.seq);
        }
        if (s.rclkA_not_idle)
            take(s.tc);
        if (s.rclkA_nseq) {
            take(s.n_A);
            take(s.n_BS);
            take(s.n_LOCK);
            take(s.n_SIZE);
            take(s.n_TRAN);
            take(s.n_WRITE);
        }
        if (s.rclkA_seq) {
            take(s.s_A);
            take(s.s_TRAN);
        }
    }
    if (c.rclkA_wb_nseq)
        take(c.b_w_no_buf_st);
    if (c.rclkA_nW) {
        take(c.b_ivalid);
        take(c.b_pass_iabort);
        take(c.b_dvalid);
        take(c.b_pass_dabort);
        take(c.b_sbvalid);
        take(c.b_sbabort);
        take(c.b_no_buf_store_done);
    }
    take(c.b_lat_WAIT);
    take(c.b_lat_nWAIT);
    biu_outputs(c, ms);
    aborts(c);
}

void biu_high(Core_model& m)
{
    Core_signals& c = m.c;
    Masters ms(c);
    biu_outputs(c, ms);
    aborts(c);
    // Bursts wrap within their 32-byte line.
    const uint32_t next = ((c.B_A >> 2) + 1) & 7;
    for (Master& s : ms.m)
        s.next_a_4_2.d = next;
    c.b_data_in.d = c.B_D;
    c.sdar_data_h.d = c.B_D;
}

void biu_fall(Core_model& m)
{
    Core_signals& c = m.c;
    Masters ms(c);
    for (Master& s : ms.m)
        if (s.rclkB_not_idle)
            take(s.next_a_4_2);
    if (c.rclkB_data_read_enable)
        take(c.b_data_in);
    if (c.rclkB)
        take(c.sdar_data_h);
    biu_outputs(c, ms);
}

void biu_low(Core_model& m)
{
    Core_signals& c = m.c;
    Masters ms(c);
    biu_outputs(c, ms);

    for (Master& s : ms.m) {
        s.idle.d = s.set_idle;
        s.nseq.d = s.set_nseq;
        s.seq.d = s.set_seq;
        s.tc.d = s.new_tc;
        s.n_TRAN.d = 2;
        s.n_LOCK.d = 0;
        s.n_WRITE.d = 0;
        s.n_SIZE.d = 2;
        s.s_TRAN.d = 3;
        s.s_A.d = (c.B_A & ~0x1Cu) | (s.next_a_4_2.q & 7) << 2;
    }
    Master& i = ms.m[0];
    i.n_A.d = c.j_ild_addr & ~(c.j_ild_size ? 0x1Fu : 0x3u);
    i.n_BS.d = c.j_ild_size ? 7 : 0;

    Master& d = ms.m[1];
    d.n_A.d = c.m_dld_size ? c.m_dld_addr & ~0x1Cu : c.m_dld_addr;
    d.n_SIZE.d = c.m_dld_byte ? 0 : (c.m_dld_hword ? 1 : 2);
    d.n_LOCK.d = c.m_lock;
    d.n_BS.d = c.m_dld_size ? 7 : 0;

    Master& s = ms.m[2];
    const uint32_t run = !c.c_reset;
    s.n_A.d = run ? c.sb_pa : 0;
    s.n_SIZE.d = run ? 2 : 0;
    s.n_BS.d = run ? c.b_sb_tsize : 0;

    Master& w = ms.m[3];
    w.n_A.d = (c.wb_dst_addr & ~0xFu) | c.b_w_addr_3_0;
    w.n_SIZE.d = c.b_w_size;
    w.n_WRITE.d = 1;
    w.n_BS.d = write_buffer_beats(c);

    c.b_ivalid.d = !c.b_i_issm_idle.q;
    c.b_pass_iabort.d = !c.b_i_issm_idle.q;
    c.b_dvalid.d = !c.b_d_dssm_idle.q;
    c.b_sbvalid.d = !c.b_s_sbsm_idle.q;
    c.b_sbabort.d = !c.b_s_sbsm_idle.q && c.B_ERROR;
    c.b_no_buf_store_done.d = c.b_w_wbsm_nseq.q && c.b_w_no_buf_st.q;
    c.b_pass_dabort.d = !c.b_d_dssm_idle.q || (c.b_w_wbsm_nseq.q && c.b_w_no_buf_st.q);
    c.b_w_no_buf_st.d = c.wb_dst_no_buf;
    c.b_lat_WAIT.d = c.B_WAIT;
    c.b_lat_nWAIT.d = c.nWAIT;
}

const char* biu_version()
{
    return "biu: four ASB bus-master machines, device select, reset synchroniser";
}

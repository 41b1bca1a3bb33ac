/*
 * Runs four bus masters (instruction, data, SB and write buffer) that share one bus. biu_latch
 * works out the gated clocks from the last evaluation; biu_rise and biu_fall copy d to q where
 * those clocks are open; biu_high prepares inputs for the falling edge and biu_low those for the
 * rising edge, so the routines rely on that cycle order. A grant starts a machine, whose first
 * beat drives the full set of bus fields and whose later beats change just address and transfer
 * type. All state lives in the signal record.
 */
#include "core/core_boxes.h"
#include "core/core_model.h"

namespace {

// One bus-master state machine and its transfer latches, as the places of
// its words in the record: the masters are constants, so that every access
// below is a word at a fixed offset of the record, with nothing built or
// looked up at an evaluation.
using Latch_at = Core_latch Core_signals::*;
using Word_at = uint32_t Core_signals::*;
// Latches with the prefix n_ feed the bus at a burst's first beat, those with s_ at the beats
// after it; the s_ set has just two because the other bus words keep their values through the
// burst.
struct Master {
    Latch_at idle;
    Latch_at nseq;
    Latch_at seq;
    Word_at set_idle;
    Word_at set_nseq;
    Word_at set_seq;
    Latch_at tc;
    Word_at new_tc;
    Latch_at next_a_4_2;
    Word_at rclkA_not_idle;
    Word_at rclkB_not_idle;
    Word_at rclkA_nseq;
    Word_at rclkA_seq;
    Latch_at n_A;
    Latch_at n_BS;
    Latch_at n_LOCK;
    Latch_at n_SIZE;
    Latch_at n_TRAN;
    Latch_at n_WRITE;
    Latch_at s_A;
    Latch_at s_TRAN;
};

// Fills Master by position, so the lines must keep the struct's field order; a swap of two fields
// of one type would still compile. BIU_MASTER(i, issm, is), for example, gives b_i_issm_idle,
// b_i_set_issm_idle and rclkA_is_nseq.
#define BIU_MASTER(m, sm, x)                                                                                 \
    Master                                                                                                   \
    {                                                                                                        \
        &Core_signals::b_##m##_##sm##_idle, &Core_signals::b_##m##_##sm##_nseq,                              \
            &Core_signals::b_##m##_##sm##_seq, &Core_signals::b_##m##_set_##sm##_idle,                       \
            &Core_signals::b_##m##_set_##sm##_nseq, &Core_signals::b_##m##_set_##sm##_seq,                   \
            &Core_signals::b_##m##_tc, &Core_signals::b_##m##_new_tc, &Core_signals::b_##m##_next_a_4_2,     \
            &Core_signals::rclkA_##x##_not_idle, &Core_signals::rclkB_##x##_not_idle,                        \
            &Core_signals::rclkA_##x##_nseq, &Core_signals::rclkA_##x##_seq,                                 \
            &Core_signals::b_asb_##x##_nseq_latch_B_A, &Core_signals::b_asb_##x##_nseq_latch_B_BS,           \
            &Core_signals::b_asb_##x##_nseq_latch_B_LOCK, &Core_signals::b_asb_##x##_nseq_latch_B_SIZE,      \
            &Core_signals::b_asb_##x##_nseq_latch_B_TRAN, &Core_signals::b_asb_##x##_nseq_latch_B_WRITE,     \
            &Core_signals::b_asb_##x##_seq_latch_B_A, &Core_signals::b_asb_##x##_seq_latch_B_TRAN            \
    }

// In priority of the bus drive: instruction, data, SB, write buffer.
constexpr Master masters[4] = {BIU_MASTER(i, issm, is), BIU_MASTER(d, dssm, ds), BIU_MASTER(s, sbsm, sb),
                               BIU_MASTER(w, wbsm, wb)};
#undef BIU_MASTER

// f for each master in priority order, unrolled, so that each master's
// places are constants where f uses them.
template <typename F>
inline __attribute__((always_inline)) void each_master(F&& f)
{
    f(masters[0]);
    f(masters[1]);
    f(masters[2]);
    f(masters[3]);
}

// Next state and count of one machine from its grant and burst length.
inline __attribute__((always_inline)) void machine(Core_signals& c, const Master& s, uint32_t grant,
                                                   uint32_t burst)
{
    // Just one of the three next states is set, and under reset it is idle. A burst of 7 loads the
    // count at the grant, then runs one nseq and seven seq beats as the count falls from 7 to 0,
    // which makes eight.
    const uint32_t idle = (c.*s.idle).q;
    const uint32_t tc = (c.*s.tc).q & 7;
    c.*s.set_idle = c.c_reset || (idle && !grant) || (!idle && tc == 0);
    c.*s.set_nseq = !c.c_reset && idle && grant;
    c.*s.set_seq = !c.c_reset && !idle && tc != 0;
    c.*s.new_tc = idle ? (burst & 7) : ((tc - 1) & 7);
}

// The write buffer's first present word and the number of further beats.
void write_buffer_terms(Core_signals& c)
{
    c.b_wb_wm0 = c.wb_bm0 != 0;
    c.b_wb_wm1 = c.wb_bm1 != 0;
    c.b_wb_wm2 = c.wb_bm2 != 0;
    c.b_wb_wm3 = c.wb_bm3 != 0;
    // The two bits make the index of the first word with a code: if words 2 and 3 are present they
    // are 1 and 0, so start is 2 and the address ends in 8 plus the byte bits. With no word
    // present start is 3.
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
    // Words present less one, plus four when wb_seq is 1: four words give 3, or 7 with wb_seq, and
    // a lone word gives 0.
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
    // The pin's assertion acts at once. A release seen at one rise reaches dly1_b at the next fall
    // and dly2_a at the second rise, and clears c_reset at the second fall.
    c.c_reset = c.k_reset_in_dly2_h_b || !c.core_rst_l;
}

// Everything a bus-interface evaluation recomputes.
void biu_outputs(Core_signals& c)
{
    reset_synchroniser(c);

    // Burst sizes count the beats after the first: 0, 3 and 7 stand for 1, 4 and 8 words.
    c.b_sb_tsize = c.sbq_dl_out == 0 ? 0 : (c.sbq_dl_out == 1 ? 3 : 7);
    c.b_i_addr_4_2 = c.j_ild_size ? 0 : (c.j_ild_addr >> 2) & 7;
    c.b_d_addr_4_2 = c.m_dld_size ? 0 : (c.m_dld_addr >> 2) & 7;
    write_buffer_terms(c);
    machine(c, masters[0], c.b_ild_gnt.q, c.j_ild_size ? 7 : 0);
    machine(c, masters[1], c.b_dld_gnt.q, c.m_dld_size ? 7 : 0);
    machine(c, masters[2], c.b_sb_gnt.q, c.b_sb_tsize);
    machine(c, masters[3], c.b_wb_gnt.q, write_buffer_beats(c));

    // The bus, from the latches whose clock is open; mostly none is, and
    // one test of all eight clocks says so.
    uint32_t open = 0;
    each_master([&](const Master& s) { open |= c.*s.rclkA_nseq | c.*s.rclkA_seq; });
    if (open)
        each_master([&](const Master& s) {
            if (c.*s.rclkA_nseq) {
                c.B_A = (c.*s.n_A).q;
                c.B_BS = (c.*s.n_BS).q;
                c.B_LOCK = (c.*s.n_LOCK).q;
                c.B_SIZE = (c.*s.n_SIZE).q;
                c.B_TRAN = (c.*s.n_TRAN).q;
                c.B_WRITE = (c.*s.n_WRITE).q;
            }
            if (c.*s.rclkA_seq) {
                c.B_A = (c.*s.s_A).q;
                c.B_TRAN = (c.*s.s_TRAN).q;
            }
        });

    c.b_addr_ild_rd = c.b_i_issm_nseq.q;
    c.b_addr_dld_rd = c.b_d_dssm_nseq.q;
    c.b_addr_sb_rd = c.b_s_sbsm_nseq.q || c.b_s_sbsm_seq.q;

    // Write data and the write buffer's read side.
    if (c.rclkA_data_write_enable)
        c.B_D = c.wb_data_out;
    const uint32_t w_active = c.b_w_wbsm_seq.q || c.b_w_wbsm_nseq.q;
    // The enable comes at the first beat and afterwards at words with address bit 2 clear, so one
    // read covers a pair of words.
    c.b_rd_wb_en = c.b_w_wbsm_nseq.q || (c.b_w_wbsm_seq.q && !(c.B_A & 4));
    c.b_rd_wb_high = (c.B_A >> 3) & 1;
    c.b_mux_wb_high = (c.B_A >> 2) & 1;
    // Steps at the last beat, and at a later beat on the fourth word of 16 bytes: eight beats from
    // 0x00 step at 0x0C and at 0x1C.
    c.b_inc_tag_ptr_out = (w_active && (c.b_w_tc.q & 7) == 0) || (c.b_w_wbsm_seq.q && (c.B_A & 0xC) == 0xC);

    // An idle interface ignores B_WAIT here; a wait counts while one of the four machines is busy.
    c.nWAIT = (c.b_i_issm_idle.q && c.b_d_dssm_idle.q && c.b_s_sbsm_idle.q && c.b_w_wbsm_idle.q) || !c.B_WAIT;
    // Transfer type 0 is address-only and selects no device.
    c.D_SEL = c.B_TRAN ? biu_device_select(c.B_A) : 0;

    // Pin images.
    c.big_endian_fix = c.big_endian ? (c.B_SIZE == 0 ? 3 : (c.B_SIZE == 1 ? 2 : 0)) : 0;
    // With big_endian set, byte accesses flip the low two address bits and halfwords flip bit 1:
    // byte 1 goes out as 2, halfword 0 as 2. B_A itself keeps the core's address.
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
    // Tested before the shift below, which would give 0xD0000000 bit 7 instead of 6.
    if (a >= 0xC0000000u)
        return 1u << 6;            // SDRAM
    return 1u << ((a >> 28) - 6);  // 0x8.., 0x9.., 0xA.., 0xB..: bits 2 to 5
}

// Must run before the edge routines: the set_ words still hold the next state from the previous
// evaluation, and they choose which latches open. B_WAIT closes the rclkA_W group and so freezes
// the machines for that clock.
void biu_latch(Core_model& m)
{
    Core_signals& c = m.c;
    const uint32_t run = !c.B_WAIT;
    c.rclkB = !c.rclkA;
    c.rclkA_W = run && c.rclkA;
    c.rclkB_W = !c.b_lat_WAIT.q && !c.rclkA;
    c.rclkA_nW = c.rclkA && c.nWAIT;
    c.rclkB_nW = !c.rclkA && c.b_lat_nWAIT.q;
    each_master([&](const Master& s) {
        c.*s.rclkA_not_idle = run && c.rclkA && !(c.*s.set_idle);
        c.*s.rclkB_not_idle = !c.rclkA && !(c.*s.idle).q;
        c.*s.rclkA_nseq = run && c.rclkA && (c.*s.set_nseq);
        c.*s.rclkA_seq = run && c.rclkA && (c.*s.set_seq);
    });
    c.rclkB_data_read_enable = !c.rclkA && (c.b_dvalid.q || c.b_ivalid.q);
    c.rclkA_data_write_enable = run && c.rclkA && (c.b_w_wbsm_seq.q || c.b_w_wbsm_nseq.q);
    c.rclkA_nW_b_dr_data_clk = c.rclkA && c.b_lat_nWAIT.q && !c.b_w_wbsm_idle.q;
    c.rclkB_nW_b_rd_data_clk = !c.rclkA && c.b_lat_nWAIT.q && c.b_rd_wb_en;
}

void biu_rise(Core_model& m)
{
    Core_signals& c = m.c;
    each_master([&](const Master& s) {
        if (c.rclkA_W) {
            take(c.*s.idle);
            take(c.*s.nseq);
            take(c.*s.seq);
        }
        // The count is gated by the next state, so it also loads at the grant, when the machine is
        // still leaving idle.
        if (c.*s.rclkA_not_idle)
            take(c.*s.tc);
        if (c.*s.rclkA_nseq) {
            take(c.*s.n_A);
            take(c.*s.n_BS);
            take(c.*s.n_LOCK);
            take(c.*s.n_SIZE);
            take(c.*s.n_TRAN);
            take(c.*s.n_WRITE);
        }
        if (c.*s.rclkA_seq) {
            take(c.*s.s_A);
            take(c.*s.s_TRAN);
        }
    });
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
    biu_outputs(c);
    aborts(c);
}

void biu_high(Core_model& m)
{
    Core_signals& c = m.c;
    biu_outputs(c);
    aborts(c);
    // Bursts wrap within their 32-byte line.
    const uint32_t next = ((c.B_A >> 2) + 1) & 7;
    each_master([&](const Master& s) { (c.*s.next_a_4_2).d = next; });
    c.b_data_in.d = c.B_D;
    c.sdar_data_h.d = c.B_D;
}

void biu_fall(Core_model& m)
{
    Core_signals& c = m.c;
    each_master([&](const Master& s) {
        if (c.*s.rclkB_not_idle)
            take(c.*s.next_a_4_2);
    });
    if (c.rclkB_data_read_enable)
        take(c.b_data_in);
    if (c.rclkB)
        take(c.sdar_data_h);
    biu_outputs(c);
}

void biu_low(Core_model& m)
{
    Core_signals& c = m.c;
    biu_outputs(c);

    // Defaults for a word read without lock; the per-master lines below overwrite what differs, so
    // they must come after. With B_A at 0x1014 the next word is 6 and s_A becomes 0x1018; after
    // 0x101C it becomes 0x1000.
    each_master([&](const Master& s) {
        (c.*s.idle).d = c.*s.set_idle;
        (c.*s.nseq).d = c.*s.set_nseq;
        (c.*s.seq).d = c.*s.set_seq;
        (c.*s.tc).d = c.*s.new_tc;
        (c.*s.n_TRAN).d = 2;
        (c.*s.n_LOCK).d = 0;
        (c.*s.n_WRITE).d = 0;
        (c.*s.n_SIZE).d = 2;
        (c.*s.s_TRAN).d = 3;
        (c.*s.s_A).d = (c.B_A & ~0x1Cu) | ((c.*s.next_a_4_2).q & 7) << 2;
    });
    // A line fill starts at word 0: 0x1234 becomes 0x1220 with j_ild_size set, and stays 0x1234
    // without it.
    const Master& i = masters[0];
    (c.*i.n_A).d = c.j_ild_addr & ~(c.j_ild_size ? 0x1Fu : 0x3u);
    (c.*i.n_BS).d = c.j_ild_size ? 7 : 0;

    const Master& d = masters[1];
    (c.*d.n_A).d = c.m_dld_size ? c.m_dld_addr & ~0x1Cu : c.m_dld_addr;
    (c.*d.n_SIZE).d = c.m_dld_byte ? 0 : (c.m_dld_hword ? 1 : 2);
    (c.*d.n_LOCK).d = c.m_lock;
    (c.*d.n_BS).d = c.m_dld_size ? 7 : 0;

    const Master& s = masters[2];
    const uint32_t run = !c.c_reset;
    (c.*s.n_A).d = run ? c.sb_pa : 0;
    (c.*s.n_SIZE).d = run ? 2 : 0;
    (c.*s.n_BS).d = run ? c.b_sb_tsize : 0;

    const Master& w = masters[3];
    (c.*w.n_A).d = (c.wb_dst_addr & ~0xFu) | c.b_w_addr_3_0;
    (c.*w.n_SIZE).d = c.b_w_size;
    (c.*w.n_WRITE).d = 1;
    (c.*w.n_BS).d = write_buffer_beats(c);

    // Valid and pass flags are set while a beat is on the bus and taken at a later rise, since
    // data and error follow their address by a clock.
    c.b_ivalid.d = !c.b_i_issm_idle.q;
    c.b_pass_iabort.d = !c.b_i_issm_idle.q;
    c.b_dvalid.d = !c.b_d_dssm_idle.q;
    c.b_sbvalid.d = !c.b_s_sbsm_idle.q;
    c.b_sbabort.d = !c.b_s_sbsm_idle.q && c.B_ERROR;
    c.b_no_buf_store_done.d = c.b_w_wbsm_nseq.q && c.b_w_no_buf_st.q;
    // A store with b_w_no_buf_st set shares the data side's abort path; the errors of other stores
    // are not passed this way.
    c.b_pass_dabort.d = !c.b_d_dssm_idle.q || (c.b_w_wbsm_nseq.q && c.b_w_no_buf_st.q);
    c.b_w_no_buf_st.d = c.wb_dst_no_buf;
    c.b_lat_WAIT.d = c.B_WAIT;
    c.b_lat_nWAIT.d = c.nWAIT;
}

const char* biu_version()
{
    return "biu: four ASB bus-master machines, device select, reset synchroniser";
}

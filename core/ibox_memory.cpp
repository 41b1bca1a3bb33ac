// Loads, stores, load/store multiple and swap of the issue box.
//
// The issue box forms the addresses at issue and hands the data side the
// instruction's accesses as one plan; a store's data is read at issue, a
// store multiple's as each transfer's entry enters the execute stage. The
// registers it loads are written as each access is done, a single access's
// base write-back at issue and a multiple's with its last entry (taken
// back if an access aborts), so an aborted access leaves the base as it
// was. The access waits in write-back while the data side works (its
// handshakes hold the pipeline), and a loaded PC is left in m_load_data
// for the fetch to take from write-back.
#include "core/core_boxes.h"
#include "core/core_model.h"
#include "core/dside.h"

namespace {

// The plan is built in the box's next free slot (mbox_plan_slot), which
// the builder takes once, before the first add.
Dside_access& add(Core_model& m)
{
    Core_dside::Staged& s = m.dside.staged[m.dside.staged_count < 2 ? m.dside.staged_count : 1];
    Dside_access& a = s.plan[s.count++];
    a = Dside_access{};
    return a;
}

void load(Core_model& m, uint32_t va, const Core_signals& c)
{
    Dside_access& a = add(m);
    a.kind = Dside_access::LOAD;
    a.va = va;
    a.size = c.i_dec_ls_byte ? 1 : c.i_dec_ls_half ? 2 : 4;
    a.sext = c.i_dec_ls_sext;
    a.user = c.i_dec_ls_access_mode;
}

void store(Core_model& m, uint32_t va, uint32_t size, uint32_t data, const Core_signals& c)
{
    Dside_access& a = add(m);
    a.kind = Dside_access::STORE;
    a.va = va;
    a.size = static_cast<uint8_t>(size);
    a.data = data;
    a.user = c.i_dec_ls_access_mode;
}

// Context words: 0 write-back register or 16, 1 its value, 2 destination
// register or 16 (15: the PC), 3 bank of the loaded registers, 4 the
// register list of a load multiple, 5 whether its PC load restores the
// status register (kept here: decode holds a later word by then).
// 6 to 8 a single access's base write-back, written at issue: the
// register-file entry, its value and written flag before.
enum {
    CTX_WB_REG,
    CTX_WB_VALUE,
    CTX_DEST,
    CTX_BANK,
    CTX_LIST,
    CTX_RFI,
    CTX_WB_INDEX,
    CTX_WB_OLD,
    CTX_WB_OLD_WRITTEN
};

void finish_single(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    const uint32_t* x = d.issue_ctx;
    const uint32_t mode = c.e_cpsr_mode & 15;
    // The base write-back went in at issue; a load into the base wins.
    if (x[CTX_DEST] < 16) {
        const uint32_t v = d.result[0];
        c.m_load_data = v;
        if (x[CTX_DEST] != 15)
            rfWrite(m, x[CTX_DEST], mode, v);
    }
}

// An aborted single access leaves its base as it was.
void undo_single(Core_model& m)
{
    const uint32_t* x = m.dside.issue_ctx;
    if (x[CTX_WB_REG] >= 16)
        return;
    m.c.r[x[CTX_WB_INDEX]] = x[CTX_WB_OLD];
    m.c.rWritten[x[CTX_WB_INDEX]] = x[CTX_WB_OLD_WRITTEN];
}

// A swap's read is written as it is done, in write-back, where the
// instruction behind reads it; an abort of the write takes it back.
void swap_read_done(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    uint32_t* x = d.issue_ctx;
    const uint32_t mode = c.e_cpsr_mode & 15;
    c.m_load_data = d.result[0];
    const uint32_t i = ibox_rf_index(x[CTX_DEST], mode);
    x[CTX_WB_REG] = x[CTX_DEST];
    x[CTX_WB_INDEX] = i;
    x[CTX_WB_OLD] = c.r[i];
    x[CTX_WB_OLD_WRITTEN] = c.rWritten[i];
    rfWrite(m, x[CTX_DEST], mode, d.result[0]);
}

void finish_swap(Core_model& m)
{
    m.c.m_load_data = m.dside.result[0];
}

// A load multiple's register k (its kth access), written in write-back
// as its access is done; the PC waits for the end, with the status
// register it may bring back.
void load_multiple_write(Core_model& m, int k)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    const uint32_t* x = d.issue_ctx;
    const uint32_t list = x[CTX_LIST];
    int n = 0;
    for (uint32_t r = 0; r < 15; ++r) {
        if (!(list & (1u << r)))
            continue;
        if (n++ != k)
            continue;
        c.m_load_data = d.result[k];
        rfWrite(m, r, x[CTX_BANK], d.result[k]);
        return;
    }
}

void step_multiple(Core_model& m)
{
    load_multiple_write(m, m.dside.plan_pos - 1);
}

// An aborted load/store multiple leaves the registers it loaded before the
// abort; the base, which the fix-up rewrites with its value before the
// instruction (and its write-back may have gone in), is as it was.
void undo_multiple(Core_model& m)
{
    const uint32_t* x = m.dside.issue_ctx;
    m.c.r[x[CTX_WB_INDEX]] = x[CTX_WB_OLD];
    m.c.rWritten[x[CTX_WB_INDEX]] = x[CTX_WB_OLD_WRITTEN];
}

void finish_multiple(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    const uint32_t* x = d.issue_ctx;
    const uint32_t list = x[CTX_LIST];
    if (!list)
        return;
    load_multiple_write(m, d.plan_count - 1);
    if (!(list & 0x8000))
        return;
    const uint32_t v = d.result[d.plan_count - 1];
    c.m_load_data = v;
    if (x[CTX_RFI] && !c.e_mode_user) {
        // The status register comes back with the PC.
        ebox_status_read(m);
        if ((c.e_cpsr_mode >> 4) & 1) {
            ebox_write_flags(m, 2);
            ebox_write_mode(m, 2, v);
        } else {
            ebox_write_flags(m, 8);
            ebox_write_mode(m, 16, v);
        }
    }
}

// The plan of the whole instruction: its addresses from the first cycle's
// base; a store's data and the base write-back follow its entries
// (ibox_lsm_step).
void multiple(Core_model& m, uint32_t address)
{
    Core_signals& c = m.c;
    Core_dside::Staged& slot = mbox_plan_slot(m);
    const uint32_t I = c.i_id.q;
    const uint32_t mode = c.e_cpsr_mode & 15;
    const uint32_t list = I & 0xFFFF;
    const uint32_t n = static_cast<uint32_t>(ibox::count_set_bits(list));
    const uint32_t pu = (I >> 23) & 3;
    c.i_lsm_lit = pu == 0 ? (n ? n - 1 : 0) : pu == 1 ? 0 : pu == 2 ? n : 1;
    c.i_lsm_cnt = n;
    // First cycle: the base plus or minus the start offset.
    ibox_decode(m);
    ibox_read_ports(m);
    ebox_operands(m);
    ebox_take_operands(m);
    ebox_network(m);
    const uint32_t base = c.e_rn;
    const uint32_t up = (I >> 23) & 1;
    uint32_t a = c.e_alu_out_temp & ~3u;
    const uint32_t bank = c.i_dec_lsm_user_regs ? 0 : mode;
    const uint32_t rn = (I >> 16) & 15;
    const uint32_t load = (I >> 20) & 1;
    c.i_dec_ldm_base_in_list = c.i_dec_new_ldm_base_in_list;
    uint32_t* x = slot.ctx;
    x[CTX_BANK] = bank;
    x[CTX_LIST] = load ? list : 0;
    x[CTX_RFI] = c.i_dec_ldm_rfi;
    x[CTX_WB_INDEX] = ibox_rf_index(rn, mode);
    x[CTX_WB_OLD] = c.r[x[CTX_WB_INDEX]];
    x[CTX_WB_OLD_WRITTEN] = c.rWritten[x[CTX_WB_INDEX]];
    slot.undo = undo_multiple;
    // A load's base in the list wins over the write-back; an empty list
    // writes nothing back (its new base is the old).
    m.i_lsm_wb = n && ((I >> 21) & 1) && !(load && c.i_dec_ldm_base_in_list);
    m.i_lsm_wb_reg = rn;
    m.i_lsm_wb_value = up ? base + 4 * n : base - 4 * n;
    m.i_lsm_store = n && !load;
    m.i_lsm_next = 0;
    m.i_lsm_address = address;
    if (load)
        slot.step = step_multiple;
    for (uint32_t r = 0; r < 16; ++r) {
        if (!(list & (1u << r)))
            continue;
        Dside_access& t = add(m);
        t.kind = load ? Dside_access::LOAD : Dside_access::STORE;
        t.va = a;
        a += 4;
    }
    mbox_start_plan(m, address, 1, finish_multiple);
}

// The youngest plan: the one of the instruction in decode.
Dside_access* youngest_plan(Core_model& m, int* count)
{
    Core_dside& d = m.dside;
    if (d.staged_count) {
        *count = d.staged[d.staged_count - 1].count;
        return d.staged[d.staged_count - 1].plan;
    }
    *count = d.busy ? d.plan_count : 0;
    return d.plan;
}

}  // namespace

void ibox_memory(Core_model& m, uint32_t address)
{
    Core_signals& c = m.c;
    const uint32_t I = c.i_id.q;
    if (c.i_dec_lsm_fast) {
        multiple(m, address);
        return;
    }
    Core_dside::Staged& slot = mbox_plan_slot(m);
    uint32_t* x = slot.ctx;
    x[CTX_WB_REG] = 16;
    x[CTX_DEST] = 16;
    c.e_dec_ls_pre_idx = c.i_dec_ls_pre_idx;
    c.e_dec_ls_half = c.i_dec_ls_half;
    // The request's own signals (e_ls_*) are presented from the plan, in
    // the low halves the instruction stands in the execute stage: an
    // older access may be captured at this very edge.
    if (c.i_dec_swp) {
        const uint32_t a = c.e_rn;
        const uint32_t size = c.i_dec_ls_byte ? 1 : 4;
        load(m, a, c);
        slot.plan[0].lock = 1;
        slot.plan[0].size = static_cast<uint8_t>(size);
        slot.plan[0].sext = 0;
        store(m, size == 4 ? a & ~3u : a, size, c.e_rs, c);
        slot.plan[1].lock = 1;
        x[CTX_DEST] = (I >> 12) & 15;
        slot.step = swap_read_done;
        slot.undo = undo_single;
        mbox_start_plan(m, address, 0, finish_swap);
        return;
    }
    // Halfwords are forced to halfword alignment unless alignment faults
    // are on.
    const uint32_t mask = c.addr_flt_en ? 0xFFFFFFFFu : (c.e_dec_ls_half ? ~1u : ~0u);
    const uint32_t a = (c.e_dec_ls_pre_idx ? c.e_alu_out_temp : c.e_rn) & mask;
    if (c.i_dec_wr_wbus && !c.i_dec_kill_w_wr) {
        x[CTX_WB_REG] = c.i_dec_wr_w_num;
        x[CTX_WB_VALUE] = c.e_alu_out;
    }
    const uint32_t mode = c.e_cpsr_mode & 15;
    if (c.i_dec_ls_read) {
        load(m, a, c);
        x[CTX_DEST] = c.i_dec_wr_l_pc ? 15 : c.i_dec_wr_l_num;
    } else {
        const uint32_t size = c.i_dec_ls_byte ? 1 : c.i_dec_ls_half ? 2 : 4;
        store(m, size == 4 ? a & ~3u : a, size, c.e_rs, c);
    }
    // The base write-back is the execute stage's result, forwarded to the
    // instructions behind from here (taken back if the access aborts).
    if (x[CTX_WB_REG] < 16 && x[CTX_WB_REG] != 15) {
        const uint32_t i = ibox_rf_index(x[CTX_WB_REG], mode);
        x[CTX_WB_INDEX] = i;
        x[CTX_WB_OLD] = c.r[i];
        x[CTX_WB_OLD_WRITTEN] = c.rWritten[i];
        rfWrite(m, x[CTX_WB_REG], mode, x[CTX_WB_VALUE]);
        slot.undo = undo_single;
    }
    mbox_start_plan(m, address, 0, finish_single);
}

namespace {

void finish_cp15(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    const uint32_t* x = d.issue_ctx;
    if (x[CTX_DEST] < 15) {
        c.m_load_data = d.result[0];
        rfWrite(m, x[CTX_DEST], c.e_cpsr_mode & 15, d.result[0]);
    }
}

}  // namespace

void ibox_coprocessor(Core_model& m, uint32_t address)
{
    Core_signals& c = m.c;
    const uint32_t I = c.i_id.q;
    const uint32_t crn = (I >> 16) & 15, crm = I & 15, opc2 = (I >> 5) & 7;
    c.i_buf_ld_crn[0].q = crn;
    c.i_buf_ld_cop_opc[0].q = opc2 << 4 | crm;
    Core_dside::Staged& slot = mbox_plan_slot(m);
    uint32_t* x = slot.ctx;
    x[CTX_DEST] = 16;
    Dside_access& a = add(m);
    a.crn = static_cast<uint8_t>(crn);
    a.cop_opc = static_cast<uint8_t>(opc2 << 4 | crm);
    if (c.i_dec_mcr) {
        a.kind = Dside_access::CP15_WRITE;
        a.data = c.e_rm;
    } else {
        a.kind = Dside_access::CP15_READ;
        if (c.i_dec_wr_lbus)
            x[CTX_DEST] = c.i_dec_wr_l_num;
    }
    mbox_start_plan(m, address, 0, finish_cp15);
}

void ibox_lsm_step(Core_model& m)
{
    Core_signals& c = m.c;
    if (!c.phiA_E || !c.i_dec_lsm || c.m_data_abort)
        return;
    const uint32_t mode = c.e_cpsr_mode & 15;
    if (m.i_lsm_store && c.i_buf_ld_do_st[0].d) {
        // The transfer's register, read in decode as its entry goes in.
        int count = 0;
        Dside_access* plan = youngest_plan(m, &count);
        const uint32_t k = m.i_lsm_next++;
        if (static_cast<int>(k) >= count || plan[k].kind != Dside_access::STORE) {
            core_model_bugchk(m, "IBOX - a store multiple's entry without its access");
            m.i_lsm_store = 0;
        } else {
            const uint32_t r = c.i_lsm_rnum;
            const uint32_t bank = c.i_dec_lsm_user_regs ? 0 : mode;
            // A stored PC is the instruction's address plus 12.
            plan[k].data = r == 15 ? m.i_lsm_address + 12 : ibox_rf_read(m, r, bank, 0);
            if (static_cast<int>(k) + 1 == count)
                m.i_lsm_store = 0;
        }
    }
    // The base write-back goes in with the last entry (i_allow_write),
    // after that entry's register was read.
    if (m.i_lsm_wb && c.i_buf_alu_v[0].d) {
        rfWrite(m, m.i_lsm_wb_reg, mode, m.i_lsm_wb_value);
        m.i_lsm_wb = 0;
    }
}

namespace {

// A swap's read and write, and each transfer of a load/store multiple, are
// presented while their own entry stands in the execute stage and
// requests (i_ls_req).
bool entry_in_e(const Core_signals& c, const Dside_access& a)
{
    if (!c.i_ls_req || c.i_buf_ld_swp[0].q != a.lock)
        return false;
    return a.kind == Dside_access::LOAD ? c.i_buf_ld_do_ld[0].q : c.i_buf_ld_do_st[0].q;
}

}  // namespace

void ibox_present_request(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    Core_dside::Request& r = d.presented;
    // The plan under way's next access, else the first of the plan the
    // execute stage holds.
    const int under_way = d.busy && d.plan_pos < d.plan_count;
    const Dside_access* next = under_way         ? &d.plan[d.plan_pos]
                               : d.staged_count ? &d.staged[0].plan[0]
                                                 : nullptr;
    // Nothing is requested while a multiply in write-back is not done
    // (i_ls_req and the qualified register requests): the access stays in
    // E, and a box that took it there would be done before it reached
    // write-back.
    const bool mul_wait = c.i_buf_ld_do_mul[2].q && !c.e_mul_done;
    const int lsm = under_way ? d.lsm : d.staged_count ? d.staged[0].lsm : 0;
    if (!next || mul_wait || ((next->lock || lsm) && !entry_in_e(c, *next))) {
        r = Core_dside::Request{};
        return;
    }
    const Dside_access& a = *next;
    const int first = !under_way || d.plan_pos == 0;
    r.ls = a.kind == Dside_access::LOAD || a.kind == Dside_access::STORE;
    r.mcr = a.kind == Dside_access::CP15_WRITE;
    r.mrc = a.kind == Dside_access::CP15_READ;
    r.swp = a.lock;
    r.crn = a.crn;
    r.cop_opc = a.cop_opc;
    c.e_ls_read = a.kind == Dside_access::LOAD;
    c.e_ls_write = a.kind == Dside_access::STORE;
    c.e_ls_lsm = lsm;
    c.e_ls_lsm_first = lsm && first;
    c.e_ls_byte = a.size == 1;
    c.e_ls_hword = a.size == 2;
    c.e_ls_byte_hold = c.e_ls_byte;
    c.e_ls_hword_hold = c.e_ls_hword;
    c.e_ls_sign_ext = a.sext;
    c.e_ls_access_mode = a.user;
    c.e_ls_26_bit = !((c.e_cpsr_mode >> 4) & 1);
    // A load's or store's address, or the word a register write carries;
    // addresses below 32 MB are relocated by the process identifier.
    const uint32_t addr = r.ls ? a.va : a.data;
    c.e_ls_addr = addr;
    c.e_ls_addr_munged = (r.ls || (r.mcr && c.i_sb_load)) && addr < 0x02000000u;
    c.e_new_ls_addr = c.e_ls_addr_munged ? addr | c.m_pid : addr;
    c.e_ls_st_data = a.data;
}

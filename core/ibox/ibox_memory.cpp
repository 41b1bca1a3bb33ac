// Loads, stores, load/store multiple, swap and coprocessor-15 transfers of
// the issue box.
//
// An instruction hands the data side its accesses as one plan at the edge
// it issues at: their kinds, the swap's lock and the coprocessor's
// register and opcode. Each access is then presented while its own entry
// stands in the execute stage, with the address, attributes and store
// data the execute box forms for it; the registers it loads are written
// back from the load bus as its entry leaves write-back, and an abort
// kills what has not reached write-back.
#include "core/core_boxes.h"
#include "core/core_model.h"
#include "core/dside.h"

namespace {

// The plan is built in the box's next free slot (mbox_plan_slot), which
// the builder takes once, before the first add.
Dside_access& add(Core_model& m, Dside_access::Kind kind)
{
    Core_dside::Staged& s = m.dside.staged[m.dside.staged_count < 2 ? m.dside.staged_count : 1];
    Dside_access& a = s.plan[s.count++];
    a = Dside_access{};
    a.kind = kind;
    return a;
}

}  // namespace

void ibox_memory(Core_model& m, uint32_t address)
{
    Core_signals& c = m.c;
    const uint32_t I = c.i_id.q;
    mbox_plan_slot(m);
    if (c.i_dec_lsm_fast) {
        // One transfer per register of the list.
        const uint32_t load = (I >> 20) & 1;
        for (uint32_t list = I & 0xFFFF; list; list &= list - 1)
            add(m, load ? Dside_access::LOAD : Dside_access::STORE);
        mbox_start_plan(m, address, 1);
        return;
    }
    if (c.i_dec_swp) {
        // The locked read and write, each from its own entry.
        add(m, Dside_access::LOAD).lock = 1;
        add(m, Dside_access::STORE).lock = 1;
        mbox_start_plan(m, address, 0);
        return;
    }
    add(m, c.i_dec_ls_read ? Dside_access::LOAD : Dside_access::STORE);
    mbox_start_plan(m, address, 0);
}

void ibox_coprocessor(Core_model& m, uint32_t address)
{
    Core_signals& c = m.c;
    const uint32_t I = c.i_id.q;
    const uint32_t crn = (I >> 16) & 15, crm = I & 15, opc2 = (I >> 5) & 7;
    c.i_buf_ld_crn[0].q = crn;
    c.i_buf_ld_cop_opc[0].q = opc2 << 4 | crm;
    mbox_plan_slot(m);
    Dside_access& a = add(m, c.i_dec_mcr ? Dside_access::CP15_WRITE : Dside_access::CP15_READ);
    a.crn = static_cast<uint8_t>(crn);
    a.cop_opc = static_cast<uint8_t>(opc2 << 4 | crm);
    mbox_start_plan(m, address, 0);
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
    const Dside_access* next = under_way        ? &d.plan[d.plan_pos]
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
    r.ls = a.kind == Dside_access::LOAD || a.kind == Dside_access::STORE;
    r.mcr = a.kind == Dside_access::CP15_WRITE;
    r.mrc = a.kind == Dside_access::CP15_READ;
    r.swp = a.lock;
    r.crn = a.crn;
    r.cop_opc = a.cop_opc;
}

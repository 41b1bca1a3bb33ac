// The data translation buffer and the table walk, phase by phase: the
// look-up runs at the rising edge that accepts a request (or enters the
// look-up after a walk), a descriptor is taken at the falling edge that
// the box sees the bus's word at, and the entry it makes is written then,
// into the entry the replacement pointer names.
#include "core/mbox/mbox_dtb.h"

#include "core/core_boxes.h"
#include "core/core_model.h"
#include "core/dside.h"
#include "kernel/messages.h"

namespace {

// The virtual bits each entry type matches (with the valid bit) and the
// offset bits it passes through; type 0 is never written and never hits.
constexpr uint32_t match_mask[4] = {0, 0xFFF00001u, 0xFFFF0001u, 0xFFFFF001u};
constexpr uint32_t offset_mask[4] = {0, 0x000FFFFFu, 0x0000FFFFu, 0x00000FFFu};

void purge_trace(const Core_model& m, uint32_t type)
{
    static const char* const lines[4] = {nullptr, "purging section tlb to addr = 0x%x in cycle %d\n",
                                         "purging lpage tlb to addr = 0x%x in cycle %d\n",
                                         "purging spage tlb to addr = 0x%x in cycle %d\n"};
    sim_print_ok(lines[type], m.c.d_hold, static_cast<int>(m.c.cycle));
}

// The entry the pointer names gets the walk's words.
void write_entry(Core_model& m, uint32_t virt, uint32_t phys, uint32_t prot, const char* line)
{
    Core_signals& c = m.c;
    uint32_t* e = m.dside.dtb[c.dtlb_fill_entry & 31];
    e[0] = virt;
    e[1] = phys;
    e[2] = prot;
    c.dtb_write_piped = 1;
    if (m.a_trace & 8)
        sim_print_ok(line, virt, static_cast<int>(c.cycle));
}

// The first-level descriptor: a section's entry is written at once, a
// coarse page table's base kept for the second level.
void first_level(Core_model& m, uint32_t D)
{
    Core_signals& c = m.c;
    c.dlevel1_des = D;
    c.d_base = D & 0xFFFFF000u;
    if (c.x_trace & 1) {
        sim_print_ok("mbox m_b_dvalid = 1\n");
        sim_print_ok("mbox dlevel1_des = %8x\n", D);
    }
    c.d_domain_wr = (D >> 5) & 15;
    const uint32_t type = D & 3;
    c.dpage = type == 1;
    c.dsection = type == 2;
    if (c.dpage) {
        c.dpage_base = D & 0xFFFFFC00u;
    } else if (c.dsection) {
        c.dsect_index = (c.d_hold & 0xFFF00001u) | 1;
        c.dsect_base_addr = D & 0xFFF00000u;
        c.d_ap_wr = (D >> 10) & 3;
        c.d_cbit_wr = (D >> 3) & 1;
        c.d_bbit_wr = (D >> 2) & 1;
        // The section's AP stands in all four AP fields.
        c.dsect_prot = (D & 0xC) | c.d_ap_wr * 0x550u | c.d_domain_wr << 13 | 1;
    }
}

void second_level(Core_model& m, uint32_t D)
{
    Core_signals& c = m.c;
    c.dlevel2_des = D;
    c.d_base = D & 0xFFFFF000u;
    if (c.x_trace & 1) {
        sim_print_ok("mbox m_b_dvalid = 1\n");
        sim_print_ok("mbox dlevel2_des = %8x\n", D);
    }
    c.d_ap0_wr = (D >> 4) & 3;
    c.d_ap1_wr = (D >> 6) & 3;
    c.d_ap2_wr = (D >> 8) & 3;
    c.d_ap3_wr = (D >> 10) & 3;
    c.d_cbit_wr = (D >> 3) & 1;
    c.d_bbit_wr = (D >> 2) & 1;
    const uint32_t prot = c.d_ap0_wr << 4 | c.d_ap1_wr << 6 | c.d_ap2_wr << 8 | c.d_ap3_wr << 10 |
                          c.d_domain_wr << 13 | c.d_cbit_wr << 3 | c.d_bbit_wr << 2;
    const uint32_t type = D & 3;
    c.dlpage = type == 1;
    c.dspage = type == 2;
    if (c.dlpage) {
        c.dpage_index = (c.d_hold & 0xFFFF0001u) | 1;
        c.dpage_base_addr = D & 0xFFFF0000u;
        c.dpage_prot = prot | 2;
    } else if (c.dspage) {
        c.dpage_index = (c.d_hold & 0xFFFFF001u) | 1;
        c.dpage_base_addr = D & 0xFFFFF000u;
        c.dpage_prot = prot | 3;
    }
}

}  // namespace

void mbox_dtb_lookup(Core_model& m)
{
    Core_signals& c = m.c;
    uint32_t(*const dtb)[3] = m.dside.dtb;
    const uint32_t tagv = c.d_tagv;
    const uint32_t flush = c.d_dtb_flush_ent;
    c.d_mmu_hit = 0;
    uint32_t hit = 0, pa = 0;
    for (uint32_t e = 0; e < 32; ++e) {
        const uint32_t type = dtb[e][2] & 3;
        if (!type || dtb[e][0] != (tagv & match_mask[type]))
            continue;
        if (c.d_mmu_hit)
            core_model_bugchk(m, "Multiple DTB hits on lookup");
        // The last hitting entry wins.
        hit = e;
        c.d_mmu_hit = 1;
        pa = (c.d_hold & offset_mask[type]) | dtb[e][1];
        if (flush) {
            dtb[e][0] &= ~1u;
            if (m.a_trace & 8)
                purge_trace(m, type);
        }
    }
    if (c.d_mmu_hit) {
        c.dmmu_entry_hit = hit;
        c.d_pa_temp = pa;
    }
    if (c.d_mmu_hit && !flush) {
        const uint32_t prot = dtb[hit][2];
        c.d_domain = (prot >> 13) & 15;
        c.d_ap3 = (prot >> 10) & 3;
        c.d_ap2 = (prot >> 8) & 3;
        c.d_ap1 = (prot >> 6) & 3;
        c.d_ap0 = (prot >> 4) & 3;
        c.d_cbit = (prot >> 3) & 1;
        c.d_bbit = (prot >> 2) & 1;
        c.d_sec_hit = (prot & 3) == 1;
        c.d_lpage_hit = (prot & 3) == 2;
        c.d_spage_hit = (prot & 3) == 3;
    } else {
        c.d_domain = c.d_ap0 = c.d_ap1 = c.d_ap2 = c.d_ap3 = 0;
        c.d_cbit = c.d_bbit = 0;
        c.d_sec_hit = c.d_lpage_hit = c.d_spage_hit = 0;
        c.d_client = 0;
        c.d_pa_temp = c.d_hold & 0x000FFFFFu;
    }
    // With translation off every address is its own and counts as a hit.
    if (!c.dtrans) {
        c.d_pa_temp = c.d_hold;
        c.d_mmu_hit = 1;
    }
}

void mbox_dtb_eval(Core_model& m)
{
    Core_signals& c = m.c;
    Mbox_dtb_latches& l = m.dside.dtb_latches;
    uint32_t(*const dtb)[3] = m.dside.dtb;
    if (c.phiA_rising_phase) {
        c.d_mmu_clr_valid = l.clr_valid_in;
        // The descriptor addresses while their level is read.
        if (c.dlevel1_fetch)
            c.dlevel1_des_addr = (c.table_base & 0xFFFFC000u) | ((c.d_hold >> 20) << 2);
        if (c.dlevel2_fetch)
            c.dlevel2_des_addr = c.dpage_base | ((c.d_hold >> 10) & 0x3FC);
    } else if (c.phiA_falling_phase) {
        c.dtlb_fill_entry = c.m_new_dtlb_fill_entry & 31;
    }
    c.dtb_addr = c.dlevel1_fetch ? c.dlevel1_des_addr : c.dlevel2_des_addr;
    // Reset's part follows c_reset_mbox as it stands in this evaluation.
    c.d_dtb_flush_all = c.d_dtb_flush_all_r || c.c_reset_mbox;
    if (c.d_dtb_flush_all)
        dtb_flush_all(m);
    if (!c.phiA) {
        // The entry about to be refilled must not hit during the walk.
        if (c.d_mmu_clr_valid && c.dlevel1_fetch)
            dtb[c.dtlb_fill_entry & 31][0] &= ~1u;
        if (!c.phiA_falling_phase)
            l.clr_valid_in = c.didle_state && !c.d_mmu_hit && !c.d_dtb_flush_ent;
    } else if (c.b_dvalid.q && c.dtb_write_piped) {
        core_model_bugchk(m, "MBOX - b_dvalid did not deassert in the phiA after a dtb write");
    }
}

Mbox_walk_step mbox_dtb_walk(Core_model& m)
{
    Core_signals& c = m.c;
    const uint32_t l1 = c.dlevel1_fetch, l2 = c.dlevel2_fetch;
    // The pointer moves on by one after each write (entries are written
    // only in a low half, so the high half's input follows them); the
    // flag goes once the walk's states are left.
    if (c.phiA) {
        if (!c.phiA_rising_phase)
            c.m_new_dtlb_fill_entry = c.c_reset_mbox ? 0 : (c.dtlb_fill_entry + c.dtb_write_piped) & 31;
    } else if (!l1 && !l2) {
        c.dtb_write_piped = 0;
    }
    if (!l1 && !l2) {
        c.dlevel1_trans_flt = c.dlevel2_trans_flt = 0;
        return WALK_NONE;
    }
    const uint32_t word = c.m_b_dvalid && !c.m_b_dabort;
    const uint32_t req = c.d_ls_req || c.d_sb_load;
    Mbox_walk_step step = WALK_NONE;
    const uint32_t take = c.phiA_falling_phase && word;
    if (take && l1)
        first_level(m, c.m_ld_cast_cwfill_bus);
    else if (take && l2)
        second_level(m, c.m_ld_cast_cwfill_bus);
    c.dlevel1_trans_flt = l1 && word && req && !c.dsection && !c.dpage;
    c.dlevel2_trans_flt = l2 && word && req && !c.dlpage && !c.dspage;
    if (take && l1) {
        if (c.dsection && !c.dlevel1_trans_flt) {
            write_entry(m, c.dsect_index, c.dsect_base_addr, c.dsect_prot,
                        "writing dtlb for section = 0x%x in cycle %d\n");
            step = WALK_WRITTEN;
        } else {
            step = c.dpage ? WALK_LEVEL2 : WALK_FAULT;
        }
    } else if (take && l2) {
        if (!c.dlevel2_trans_flt && (c.dlpage || c.dspage)) {
            write_entry(m, c.dpage_index, c.dpage_base_addr, c.dpage_prot,
                        "writing dtlb for page = 0x%x in cycle %d\n");
            step = WALK_WRITTEN;
        } else {
            step = WALK_FAULT;
        }
    } else if (c.phiA_falling_phase && c.m_b_dvalid) {
        // The bus aborted the descriptor read: nothing is written.
        step = WALK_ABORT;
    }
    return step;
}

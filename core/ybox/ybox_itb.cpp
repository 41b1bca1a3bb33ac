// The fetch box's translation: its control register's decode, the
// instruction translation buffer, the table walk's descriptor decode and
// the domain and permission checks. (The register copies are written in
// ybox_cp15.cpp.)
#include "core/core_boxes.h"
#include "core/core_model.h"
#include "kernel/messages.h"

// Each entry is three words: the virtual page with its valid bit in bit 0, the physical base, and
// the protection word. Clearing bit 0 is enough to stop a match, since the lookup compares that
// bit too.
void itb_reset(Core_model& m)
{
    Core_signals& c = m.c;
    Core_icache& y = m.icache;
    for (int e = 0; e < 32; ++e)
        y.itb[3 * e] &= ~1u;
    // Value 3 makes each domain a manager, so itb_check raises neither a domain nor a permission
    // fault until the domain register is written.
    for (uint32_t& d : c.idom_reg)
        d = 3;
    // The control register, process identifier and breakpoint take their
    // reset values through their gated clocks (ybox_cp15.cpp).
    c.itlb_fill_entry = 31;
    // Brings the decoded enables in line with itable_ctl as it stands now; the next rising edge
    // decodes again.
    itb_decode_control(m);
}

void itb_decode_control(Core_model& m)
{
    Core_signals& c = m.c;
    const uint32_t ctl = c.itable_ctl;
    c.itable_base_ctl = ctl | c.itable_base;
    c.itrans = ctl & 1;
    c.dcache_en = (ctl >> 2) & 1;
    c.isystem_bit = (ctl >> 8) & 1;
    c.irom_bit = (ctl >> 9) & 1;
    c.icache_en = (ctl >> 12) & 1;
    c.j_exc_vectors_high = (ctl >> 13) & 1;
    c.y_cache_en = c.dcache_en | c.icache_en;
}

// Returns 1 on a hit and leaves the entry's number in immu_entry_hit for itb_check. With
// translation off *pa is va whatever the result; with it on, a miss leaves an older address there,
// so *pa counts only on a hit.
int itb_lookup(Core_model& m, uint32_t va, uint32_t* pa)
{
    Core_signals& c = m.c;
    const uint32_t* itb = m.icache.itb;
    const uint32_t tagv = (va & 0xFFFFFE00u) | 1;
    c.i_mmu_hit = 0;
    // An entry is valid by its protection word's kind (1 to 3): with none
    // valid (translation never used, or flushed) nothing can hit.
    uint32_t kinds = 0;
#pragma GCC unroll 32
    for (uint32_t e = 0; e < 32; ++e)
        kinds |= itb[3 * e + 2];
    for (uint32_t e = 0; (kinds & 3) && e < 32; ++e) {
        const uint32_t virt = itb[3 * e], phys = itb[3 * e + 1], prot = itb[3 * e + 2];
        uint32_t mask = 0, offset = 0;
        // The kind sets the page size: 1 is 1 MB, 2 is 64 KB, 3 is 4 KB. For kind 1, va 0x00345678
        // matches virtual word 0x00300001, and a base of 0xC0000000 gives 0xC0045678.
        switch (prot & 3) {
        case 1:
            mask = 0xFFF00001u;
            offset = 0x000FFFFF;
            break;
        case 2:
            mask = 0xFFFF0001u;
            offset = 0xFFFF;
            break;
        case 3:
            mask = 0xFFFFF001u;
            offset = 0xFFF;
            break;
        default: continue;
        }
        if (virt != (tagv & mask))
            continue;
        if (c.i_mmu_hit)
            core_model_bugchk(m, "Multiple ITB hits");
        c.i_pa_temp = (va & offset) | phys;
        c.immu_entry_hit = e;
        c.i_mmu_hit = 1;
    }
    if (!c.itrans)
        c.i_pa_temp = va;
    *pa = c.i_pa_temp;
    return static_cast<int>(c.i_mmu_hit);
}

// Judges the entry of the last hit, so it must follow a successful itb_lookup of the same va.
// Returns nonzero on a fault.
int itb_check(Core_model& m, uint32_t va)
{
    Core_signals& c = m.c;
    const uint32_t prot = m.icache.itb[3 * c.immu_entry_hit + 2];
    c.i_domain = (prot >> 13) & 15;
    c.i_cbit = (prot >> 3) & 1;
    c.i_bbit = (prot >> 2) & 1;
    const uint32_t dom = c.idom_reg[c.i_domain & 15];
    c.i_client = dom == 1;
    c.i_manager = dom == 3;
    c.i_domain_flt = !c.i_manager && !c.i_client;
    c.isuper = (c.e_cpsr_mode & 15) != 0;
    // A page has four permission fields, one per quarter: bits 11:10 of va choose in a 4 KB page,
    // bits 15:14 in a 64 KB one. A section holds four equal copies, so the choice does not matter
    // there.
    const uint32_t n = (prot & 3) == 3 ? (va >> 10) & 3 : (va >> 14) & 3;
    c.i_ap = (prot >> (4 + 2 * n)) & 3;
    c.i_ap_flt =
        (c.i_ap == 0 && ((!c.irom_bit && (!c.isystem_bit || !c.isuper)) || (c.irom_bit && c.isystem_bit))) ||
        (c.i_ap == 1 && !c.isuper);
    c.i_permission_flt = c.i_ap_flt && c.i_client;
    return c.i_domain_flt || c.i_permission_flt;
}

// Returns 0 when a section was entered, 1 when a second-level descriptor is needed, -1 on a
// translation fault, which leaves the buffer unchanged.
int itb_level1(Core_model& m, uint32_t va, uint32_t d)
{
    Core_signals& c = m.c;
    uint32_t* entry = &m.icache.itb[3 * (c.itlb_fill_entry & 31)];
    c.ilevel1_des = d;
    const uint32_t dom = (d >> 5) & 15;
    c.ipage = c.isection = 0;
    switch (d & 3) {
    case 1:
        c.ipage = 1;
        // Kept for itb_level2, whose descriptor carries no domain.
        c.i_domain_wr = dom;
        c.ipage_base = d & 0xFFFFFC00u;
        return 1;
    case 2: {
        c.isection = 1;
        c.isect_index = va & 0xFFF00000u;
        c.isect_base_addr = d & 0xFFF00000u;
        c.i_domain_wr = dom;
        c.i_ap_wr = (d >> 10) & 3;
        c.i_cbit_wr = (d >> 3) & 1;
        // A cacheable or bufferable section is entered as bufferable.
        c.i_bbit_wr = ((d >> 2) & 1) | ((d >> 3) & 1);
        // The factor 0x550 copies the two permission bits into all four fields: 3 gives 0xFF0. The
        // low 1 is the section kind.
        c.isect_prot = (d & 8) | (c.i_ap_wr * 0x550) | (dom << 13) | (c.i_bbit_wr << 2) | 1;
        entry[0] = c.isect_index | 1;
        entry[1] = c.isect_base_addr;
        entry[2] = c.isect_prot;
        c.itlb_fill_entry = (c.itlb_fill_entry + 1) & 31;
        return 0;
    }
    default: c.ilevel1_trans_flt = 1; return -1;
    }
}

int itb_level2(Core_model& m, uint32_t va, uint32_t d)
{
    Core_signals& c = m.c;
    uint32_t* entry = &m.icache.itb[3 * (c.itlb_fill_entry & 31)];
    c.ilevel2_des = d;
    c.i_cbit_wr = (d >> 3) & 1;
    c.i_bbit_wr = ((d >> 2) & 1) | ((d >> 3) & 1);
    const uint32_t p = (c.i_bbit_wr << 2) | (c.i_cbit_wr << 3) | (d & 0xFF0) | (c.i_domain_wr << 13);
    c.ilpage = c.ispage = 0;
    switch (d & 3) {
    case 1:
        c.ilpage = 1;
        c.ipage_index = va & 0xFFFF0000u;
        c.ipage_base_addr = d & 0xFFFF0000u;
        c.ipage_prot = p | 2;
        break;
    case 2:
        c.ispage = 1;
        c.ipage_index = va & 0xFFFFF000u;
        c.ipage_base_addr = d & 0xFFFFF000u;
        c.ipage_prot = p | 3;
        break;
    default: c.ilevel2_trans_flt = 1; return -1;
    }
    entry[0] = c.ipage_index | 1;
    entry[1] = c.ipage_base_addr;
    entry[2] = c.ipage_prot;
    // Entries are replaced in turn: after reset the first fill takes 31, the next 0.
    c.itlb_fill_entry = (c.itlb_fill_entry + 1) & 31;
    return 0;
}

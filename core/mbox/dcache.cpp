// The data cache's look-up and maintenance, and the data translation
// buffer's look-up and invalidation.
#include "core/core_boxes.h"
#include "core/core_model.h"
#include "core/dside.h"
#include "kernel/messages.h"

uint32_t dcache_scan(Core_model& m, uint32_t bank, uint32_t tagv, const char* second)
{
    const uint32_t* tags = m.dside.dcache_tags[bank & 7];
    uint32_t hit = dcache_no_line;
    for (uint32_t k = 0; k < dcache_no_line; ++k) {
        // A valid line holding the address, its dirty bits aside.
        if ((tags[k] & 0xFFFFFFF9u) != tagv)
            continue;
        if (hit == dcache_no_line) {
            hit = k;
            if (!second)
                break;
            continue;
        }
        core_model_bugchk(m, second);
        break;
    }
    return hit;
}

int dcache_lookup(Core_model& m, uint32_t va, uint32_t* line)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    const uint32_t bank = (va >> 5) & 7;
    // (The cache's address latches took va's bank, word and tag at this
    // edge: mbox_dcache.cpp.)
    const uint32_t k =
        dcache_scan(m, bank, (va & 0xFFFFFF00u) | 1,
                    c.dwrite ? "Multiple Dcache hits on store" : "Multiple Dcache hits on load");
    c.dcache_hit_early = k != dcache_no_line;
    if (c.dcache_hit_early) {
        c.dcache_entry_hit = k;
        *line = k;
    }
    c.dcache_hit = c.dcache_hit_early;
    if (c.dcache_hit) {
        const uint32_t tag = d.dcache_tags[bank][*line];
        c.old_dirty_bits = tag & 6;
        if (!c.dwrite)
            dcache_mini_hit(m, bank, *line);
    }
    return static_cast<int>(c.dcache_hit);
}

void dcache_mini_hit(Core_model& m, uint32_t bank, uint32_t line)
{
    if (line >= 32 && !m.dside.store.fill_end)
        m.c.dcache_mini_lru[bank] = line & 1;
}

void dcache_flush_all(Core_model& m)
{
    // Valid and dirty bits go; the lines' data and addresses stay.
    for (auto& bank : m.dside.dcache_tags)
        for (uint32_t& t : bank)
            t &= ~7u;
}

void dcache_reset(Core_model& m)
{
    dcache_flush_all(m);
    for (int b = 0; b < 8; ++b) {
        m.c.dcache_fill_ptr[b] = 0;
        m.c.dcache_mini_lru[b] = 0;
    }
}

void dtb_flush_all(Core_model& m)
{
    for (auto& w : m.dside.dtb)
        w[0] &= ~1u;
}

uint32_t dside_coherent_word(const Core_model& m, uint32_t pa, uint32_t memory_word)
{
    const Core_dside& d = m.dside;
    const Core_signals& c = m.c;
    // A valid cache line is the newest copy of its words; but a clean
    // victim keeps its tag while its fill overwrites its words, and memory
    // has them.
    const uint32_t bank = (pa >> 5) & 7;
    const int filling = d.state == Core_dside::MISS && d.path.line_read && d.fill_bank == bank;
    for (uint32_t k = 0; k < 34; ++k)
        if ((d.dcache_tags[bank][k] & 1) && d.dcache_pa[bank][k] == pa >> 8 &&
            !(filling && k == d.fill_line && !(d.dcache_tags[bank][k] & 6)))
            return d.dcache_data[bank][k][(pa >> 2) & 7];
    // Otherwise the write buffer's words, oldest first, then the merge latch.
    uint32_t w = memory_word;
    auto apply = [&](uint32_t address, const uint32_t* code, const uint32_t* data) {
        if ((address >> 4) != (pa >> 4))
            return;
        const uint32_t k = (pa >> 2) & 3;
        uint32_t mask = ~0u;
        if (code[k] == 0)
            return;
        if (code[k] == 2)
            mask = 0xFFFFu << (8 * (address & 2));
        else if (code[k] == 3)
            mask = 0xFFu << (8 * (address & 3));
        w = (w & ~mask) | (data[k] & mask);
    };
    for (uint32_t i = 0; i < 8; ++i) {
        const Core_dside::Wb_entry& e = d.wb[(c.wb_tag_ptr_out + i) & 7];
        if (e.flags & 1)
            apply(e.address, e.code, e.data);
    }
    // A castout under way carries its line in the merge latch, whose
    // address is still being put together.
    if (wbox_castout_busy(m)) {
        if ((d.co_pa >> 5) == (pa >> 5))
            w = d.co_words[(pa >> 2) & 7];
        return w;
    }
    if (c.wb_merge_tag[0] & 1)
        apply(wbox_merge_address(m), d.merge_code, d.merge_data);
    return w;
}

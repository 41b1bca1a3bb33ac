/*
 * Holds what the listings define until the object is written: one microstore page per image with
 * its imports, fixups, exports and function tables, and the variables that the run shares. The
 * adders keep the first of two duplicates and leave the message to the caller. Exports are matched
 * to tables by name prefix and made table-relative in a separate pass, once the page is filled.
 * Variables are carved from three regions by advancing a next-free mark; nothing is given back.
 */
#include "linker/link_image.h"

#include "linker/messages.h"

namespace mclink {

// With count 1 the triple goes to bytes 3 to 5. A fifth triple is refused with nothing changed.
bool Sub_fields::add(uint8_t msb, uint8_t lsb, uint8_t shift)
{
    if (count >= max_sub_fields)
        return false;
    bytes[static_cast<size_t>(count) * 3] = msb;
    bytes[static_cast<size_t>(count) * 3 + 1] = lsb;
    bytes[static_cast<size_t>(count) * 3 + 2] = shift;
    ++count;
    return true;
}

Link_page::Link_page(std::string name, uint32_t fill_word) : name_(std::move(name))
{
    words_.fill(fill_word);
}

bool Link_page::set_uword(uint32_t address, uint32_t word)
{
    if (address >= ustore_words)
        return false;
    words_[address] = word;
    // The halves are tracked apart: writing address 5 makes the low extent 6, and writing 1030
    // makes the high extent 1031 without touching the low one.
    if (address < ustore_half) {
        if (low_extent_ < address + 1)
            low_extent_ = address + 1;
    } else if (high_extent_ < address + 1) {
        high_extent_ = address + 1;
    }
    return true;
}

Add_result Link_page::add_import(Import_ref ref)
{
    // The key is copied out before ref is moved. It pairs name and address, so one name may be
    // imported at many addresses but once at each.
    Name_key key{ref.name, ref.address};
    return imports_.emplace(std::move(key), std::move(ref)).second ? added : duplicate;
}

Add_result Link_page::add_fixup(Fixup_ref ref)
{
    Name_key key{ref.qualified_name, ref.address};
    return fixups_.emplace(std::move(key), std::move(ref)).second ? added : duplicate;
}

Add_result Link_page::add_export(Export_func func)
{
    Name_key key{func.name, func.address};
    return exports_.emplace(std::move(key), std::move(func)).second ? added : duplicate;
}

Add_result Link_page::add_func_table(Func_table table)
{
    int parent = -1;
    bool to_greater = false;
    for (int at = tree_.empty() ? -1 : 0; at >= 0;) {
        const Table_node& node = tree_[static_cast<size_t>(at)];
        int c = tables_[node.table].name.compare(table.name);
        if (c == 0)
            return duplicate;
        parent = at;
        to_greater = c < 0;
        at = to_greater ? node.greater : node.smaller;
    }
    tables_.push_back(std::move(table));
    tree_.push_back(Table_node{tables_.size() - 1});
    if (parent >= 0) {
        // Links are indexes because the vectors may reallocate as they grow; for the same reason
        // the parent is fetched again after the push.
        Table_node& p = tree_[static_cast<size_t>(parent)];
        (to_greater ? p.greater : p.smaller) = static_cast<int>(tree_.size() - 1);
    }
    return added;
}

// Walks from the root and returns the first table whose whole name begins the export's, not the
// longest: with "ab" defined before "abc", export "abcd" finds "ab".
const Func_table* Link_page::find_table_for(const std::string& export_name) const
{
    int at = tree_.empty() ? -1 : 0;
    while (at >= 0) {
        const Table_node& node = tree_[static_cast<size_t>(at)];
        const Func_table& t = tables_[node.table];
        // The table's name against as many leading characters of the export.
        int c = std::string_view(t.name).compare(std::string_view(export_name).substr(0, t.name.size()));
        if (c == 0)
            return &t;
        at = c < 0 ? node.greater : node.smaller;
    }
    return nullptr;
}

void Link_page::associate_func_tables()
{
    for (auto& [key, func] : exports_) {
        const Func_table* t = find_table_for(func.name);
        if (!t) {
            report_warning(nullptr, 0, "Function %s is NOT associated with any Table", func.name.c_str());
        } else if (t->address <= func.address && func.address <= t->address + 255u) {
            // A table at 512 turns an export at 700 into 188. The map key keeps the absolute
            // address, so the write order is unaffected. A second pass could subtract the base
            // again.
            func.address = static_cast<uint16_t>(func.address - t->address);
        } else {
            report_warning(nullptr, 0, "Function '%s' address is out of range for table '%s'",
                           func.name.c_str(), t->name.c_str());
        }
    }
}

int Link_image::get_page(const std::string& page_name)
{
    if (!page_) {
        page_ = std::make_unique<Link_page>(page_name, fill_word);
        return 0;
    }
    if (page_->name() == page_name)
        return 0;
    report_error(nullptr, 0, "Exceeded maximum page table of %d", 1);
    return -1;
}

int Link_image::find_page(const std::string& page_name) const
{
    return page_ && page_->name() == page_name ? 0 : -1;
}

Variables::Variables()
{
    segments_[region_sram] = {1, 0xFFFFFFFC, 1};
    segments_[region_sdram] = {0, 0xFFFFFFFF, 0};
    segments_[region_scratch] = {0, 0x1000, 0};
}

Variables::Alloc_result Variables::allocate(const std::string& name, int scope, Region region,
                                            uint32_t size_bytes)
{
    static const char* const region_names[] = {"SRAM", "SDRAM", "SCRATCH"};
    Mem_segment& seg = segments_[region];
    // Bytes beyond a whole word are dropped: 10 bytes take 2 words.
    uint32_t words = size_bytes / 4;
    // Widened so that a region near the top of the address space cannot wrap.
    if (static_cast<uint64_t>(seg.next_free) + words > seg.end_word) {
        report_error(nullptr, 0,
                     "Out of space for %s variable allocation.\n Increase the memory allocation "
                     "region.",
                     region_names[region]);
        return alloc_region_full;
    }
    uint32_t address = seg.next_free;
    seg.next_free += words;
    auto [it, fresh] = vars_.try_emplace(name);
    if (!fresh)
        return alloc_exists;
    Link_variable& v = it->second;
    v.name = name;
    v.scope = scope;
    v.size_words = words;
    v.word_address = address;
    v.region = region;
    v.words.assign(words, 0);
    return alloc_ok;
}

// The pointer stays valid while further variables are added, since std::map does not move its
// elements.
Link_variable* Variables::find(const std::string& name)
{
    auto it = vars_.find(name);
    return it == vars_.end() ? nullptr : &it->second;
}

bool Variables::set_word(Link_variable& var, uint32_t index, uint32_t value)
{
    if (index >= var.size_words)
        return false;
    var.words[index] = value;
    return true;
}

// Word address 6 with byte offset 16 gives 3 + 2 = 5 in SDRAM and 6 + 4 = 10 in the other regions.
uint32_t Variables::reference_value(const Link_variable& var, uint32_t byte_offset)
{
    if (var.region == region_sdram)
        return var.word_address / 2 + byte_offset / 8;
    return var.word_address + byte_offset / 4;
}

}  // namespace mclink

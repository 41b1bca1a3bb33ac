/*
 * Keeps the region tree and the symbol list of one source file, gives local registers unique names
 * and works out which local regions can be active at the same time. create_root_scope() starts a
 * file with an empty tree and list; new regions then hang themselves under their parent, and
 * declare_local_names() and forget_local_names() bracket the time in which a region's names can be
 * looked up. Once the words are linked and branch targets are known, finish() on the root fills
 * the no_overlap lists that may_share_with() reads. The tree owns its regions and synonym_list
 * owns its symbols, so a region's synonyms are only borrowed pointers.
 */
#include "assembler/frontend/scopes.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "assembler/frontend/frontend.h"
#include "assembler/frontend/uword.h"

Synonym_list synonym_list;
Region* root_scope = nullptr;
Region* current_scope = nullptr;
int local_region_number = 0;

namespace {

const char* skip_dollars(const char* name)
{
    if (name[0] == '$')
        ++name;
    if (name[0] == '$')
        ++name;
    return name;
}

void print_indent(FILE* f, int indent)
{
    for (int i = 0; i < indent; ++i)
        std::fputc(' ', f);
}

}  // namespace

// ---- Region ------------------------------------------------------------------

Region::Region(Uword* start, Region* parent) : Region(start, parent, REGION_ROOT) {}

Region::Region(Uword* start, Region* parent, int kind) : kind(kind), parent(parent), start(start)
{
    // The parent owns the new region from here on and deletes it in its destructor, so a region
    // with a parent has to come from new and must not be deleted by itself.
    if (parent)
        parent->children.push_back(this);
}

Region::~Region()
{
    for (Region* child : children)
        delete child;
}

Region* Region::enclosing_subroutine()
{
    for (Region* r = this; r; r = r->parent)
        if (r->is_subroutine())
            return r;
    return nullptr;
}

LocalRegion* Region::find_local_region(const char* name)
{
    return parent ? parent->find_local_region(name) : nullptr;
}

void Region::finish()
{
    for (Region* child : children)
        child->finish();
}

void Region::clear_visited_tree()
{
    visited = false;
    for (Region* child : children)
        child->clear_visited_tree();
}

// Marks what is nested below without following branches: the words of a nested region lie between
// the start and end of the region whose mark_overlaps() led here, and that walk reads them.
void Region::mark_overlaps_of_children(LocalRegion* analysed)
{
    if (visited)
        return;
    visited = true;
    for (Region* child : children)
        child->mark_overlaps_of_children(analysed);
}

void Region::mark_overlaps(LocalRegion* analysed)
{
    // Ends the recursion when subroutines call each other or a branch leads back into a subroutine
    // already entered.
    if (visited)
        return;
    visited = true;
    for (Region* child : children)
        child->mark_overlaps_of_children(analysed);
    // A local region is active during every subroutine its code calls: the
    // first branch target of each instruction between the region's start and
    // end tells where control goes.
    if (!start)
        return;
    for (Uword* u = start; u; u = u->next) {
        Uword* target = u->branch_target(1);
        if (target && target->scope) {
            Region* sub = target->scope->enclosing_subroutine();
            if (sub)
                sub->mark_overlaps(analysed);
        }
        if (u == end)
            break;
    }
}

void Region::print_children(FILE* f, int indent)
{
    for (Region* child : children)
        child->print(f, indent + 2);
}

void Region::print(FILE* f, int indent)
{
    print_indent(f, indent);
    std::fprintf(f, is_subroutine() ? "SubRegion (0x%08X)\n" : "Region (0x%08X)\n",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    print_children(f, indent);
}

// ---- LocalRegion ---------------------------------------------------------------

LocalRegion::LocalRegion(Uword* start, Region* parent) : Region(start, parent, REGION_LOCAL)
{
    char buf[16];
    // The remainder keeps the number at the three digits that local_base_name() looks for: number
    // 7 gives "l007!".
    std::snprintf(buf, sizeof buf, "l%03d!", local_region_number % 1000);
    ++local_region_number;
    name = buf;
}

LocalRegion::~LocalRegion() = default;

LocalRegion* LocalRegion::find_local_region(const char* reg_name)
{
    // Compares just the five characters of the region's name, so "$$l012!tmp" belongs to region
    // "l012!" whatever follows the '!'.
    if (std::strncmp(skip_dollars(reg_name), name.c_str(), name.size()) == 0)
        return this;
    return Region::find_local_region(reg_name);
}

bool LocalRegion::owns(const char* register_name) const
{
    return std::strncmp(skip_dollars(register_name), name.c_str(), name.size()) == 0;
}

bool LocalRegion::may_share_with(const LocalRegion* other) const
{
    if (other == this)
        return false;
    auto on = [](const std::vector<LocalRegion*>& v, const LocalRegion* r) {
        return std::find(v.begin(), v.end(), r) != v.end();
    };
    // Both lists are searched, so an entry on one side is enough to keep the regions apart; other
    // must not be null.
    return !on(no_overlap, other) && !on(other->no_overlap, this);
}

void LocalRegion::add_no_overlap(LocalRegion* other)
{
    if (std::find(no_overlap.begin(), no_overlap.end(), other) == no_overlap.end())
        no_overlap.push_back(other);
}

void LocalRegion::finish()
{
    Region* top = this;
    while (top->parent)
        top = top->parent;
    // The visited flags are shared by the walks of all local regions, so they are cleared from the
    // root down before each one; flags left by the previous walk would cut this one short.
    top->clear_visited_tree();
    mark_overlaps(this);
    for (Region* child : children)
        child->finish();
}

void LocalRegion::mark_overlaps_of_children(LocalRegion* analysed)
{
    if (visited)
        return;
    // The pair is entered on both lists, and a region is not entered against itself.
    if (analysed != this) {
        analysed->add_no_overlap(this);
        add_no_overlap(analysed);
    }
    Region::mark_overlaps_of_children(analysed);
}

void LocalRegion::mark_overlaps(LocalRegion* analysed)
{
    if (visited)
        return;
    // The visited flag is tested above but set in the base method; setting it here would make the
    // call below return at once.
    if (analysed != this) {
        analysed->add_no_overlap(this);
        add_no_overlap(analysed);
    }
    Region::mark_overlaps(analysed);
}

void LocalRegion::print(FILE* f, int indent)
{
    print_indent(f, indent);
    std::fprintf(f, "LocalRegion (0x%08X)\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    print_indent(f, indent);
    std::fprintf(f, "Name = '%s'\n", name.c_str());
    print_indent(f, indent);
    std::fprintf(f, "Syns =");
    for (const Syn* s : synonyms)
        std::fprintf(f, " %s", s->name.c_str());
    std::fprintf(f, "\n");
    print_indent(f, indent);
    std::fprintf(f, "No OL:");
    for (const LocalRegion* r : no_overlap)
        std::fprintf(f, " %s", r->name.c_str());
    std::fprintf(f, "\n");
    print_children(f, indent);
}

// ---- Symbols --------------------------------------------------------------------

void Synonym_list::insert(Syn* syn)
{
    // Before every entry of the same name: the newest declaration wins.
    entries_.emplace_hint(entries_.lower_bound(syn->name), syn->name, syn);
    if (!syn->name.empty())
        ++first_bytes_[static_cast<unsigned char>(syn->name[0])];
}

void Synonym_list::remove(Syn* syn)
{
    auto range = entries_.equal_range(syn->name);
    for (auto it = range.first; it != range.second; ++it) {
        // Compared by address, since several declarations can share a name. The loop has to be
        // left after the deletion, as the iterator is no longer valid.
        if (it->second == syn) {
            if (!syn->name.empty())
                --first_bytes_[static_cast<unsigned char>(syn->name[0])];
            entries_.erase(it);
            delete syn;
            return;
        }
    }
}

Syn* Synonym_list::find(const std::string& name) const
{
    if (!name.empty() && first_bytes_[static_cast<unsigned char>(name[0])] == 0)
        return nullptr;
    auto it = entries_.lower_bound(name);
    return it != entries_.end() && it->first == name ? it->second : nullptr;
}

void Synonym_list::clear()
{
    for (auto& e : entries_)
        delete e.second;
    entries_.clear();
    std::fill(std::begin(first_bytes_), std::end(first_bytes_), 0u);
}

void create_root_scope()
{
    free_scopes();
    root_scope = new Region(nullptr, nullptr);
    current_scope = root_scope;
    local_region_number = 0;
}

void free_scopes()
{
    delete root_scope;
    root_scope = nullptr;
    current_scope = nullptr;
    synonym_list.clear();
}

const char* local_base_name(const char* name)
{
    if (!name)
        return nullptr;
    const char* p = skip_dollars(name);
    // The tests run left to right and stop at the terminator, so a short name is not read past its
    // end. The result points into name and lives only as long as it does.
    if (p[0] == 'l' && std::isdigit(static_cast<unsigned char>(p[1])) &&
        std::isdigit(static_cast<unsigned char>(p[2])) && std::isdigit(static_cast<unsigned char>(p[3])) &&
        p[4] == '!')
        return p + 5;
    return nullptr;
}

void declare_local_names(LocalRegion* region, const std::vector<Uword_token*>& operands)
{
    for (Uword_token* t : operands) {
        const std::string& written = t->name;
        size_t dollars = 0;
        while (dollars < 2 && dollars < written.size() && written[dollars] == '$')
            ++dollars;
        // In region "l003!", "$$tmp" becomes the synonym "$$tmp" with the value "$$l003!tmp". A
        // name already in the unique form, such as "$$l001!tmp", is first cut back to "tmp" and
        // gives the same pair.
        std::string prefix = written.substr(0, dollars);
        const char* base = local_base_name(written.c_str());
        std::string base_name = base ? std::string(base) : written.substr(dollars);
        auto* syn = new Syn_for_loc_region(prefix + base_name, prefix + region->name + base_name);
        synonym_list.insert(syn);
        region->synonyms.push_back(syn);
    }
}

void forget_local_names(LocalRegion* region)
{
    // Removing exactly these entries uncovers an outer declaration of the same name. The pointers
    // are dead afterwards, so the region's own list is emptied too.
    for (Syn_for_loc_region* syn : region->synonyms)
        synonym_list.remove(syn);
    region->synonyms.clear();
}

void add_synonym(const std::string& name, const std::string& value)
{
    synonym_list.insert(new Syn(name, value));
}

void add_import(const std::string& name)
{
    synonym_list.insert(new Import(name));
}

Syn* find_synonyms_of(const std::string& register_name, Syn* previous)
{
    Syn* found = nullptr;
    // The walk cannot stop early, so found blocks later matches. previous must still be in the
    // list: once it has been removed, passed stays false and the result is null.
    bool passed = previous == nullptr;
    synonym_list.for_each([&](Syn* s) {
        if (found)
            return;
        if (!passed) {
            if (s == previous)
                passed = true;
            return;
        }
        if (s->value == register_name)
            found = s;
    });
    return found;
}

void print_import_uses(FILE* f)
{
    synonym_list.for_each([&](Syn* s) {
        if (!s->is_import())
            return;
        for (const Import_use& use : static_cast<Import*>(s)->uses) {
            std::fprintf(f, ".%%import_var %s", s->name.c_str());
            std::fprintf(f, " %s %d <", use.page.c_str(), use.address);
            // Slices (7, 0, 8) and (15, 8, 0) come out as <7:0:8,15:8:0>.
            for (size_t i = 0; i < use.slices.size(); ++i)
                std::fprintf(f, "%s%d:%d:%d", i ? "," : "", use.slices[i].msb, use.slices[i].lsb,
                             use.slices[i].value_bit);
            std::fprintf(f, ">\n");
        }
    });
}

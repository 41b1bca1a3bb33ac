// Scopes and symbols of one source file: the tree of regions that
// .subroutine/.endsub and .local/.endlocal open and close, the unique names
// of local registers, which local regions can be active together, and the
// symbol list with operand synonyms, local names and imported variables.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Uword;
class LocalRegion;

enum Region_kind : int {
    REGION_ROOT = 0,
    REGION_LOCAL = 1,
    REGION_SUBROUTINE = 2,
};

class Region {
public:
    // Links itself at the end of parent's children (the root has none).
    Region(Uword* start, Region* parent);
    virtual ~Region();
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

    // The local region that a name of the local form belongs to, searched
    // from this region outwards.
    virtual LocalRegion* find_local_region(const char* name);
    // End of file: computes the no-overlap lists of the local regions below.
    virtual void finish();
    virtual void mark_overlaps_of_children(LocalRegion* analysed);
    virtual void mark_overlaps(LocalRegion* analysed);
    virtual void print(FILE* f, int indent);

    int kind = REGION_ROOT;
    Region* parent = nullptr;
    std::vector<Region*> children;  // owned, in creation order
    Uword* start = nullptr;         // the opening directive
    Uword* end = nullptr;           // the closing directive
    bool visited = false;

    bool is_subroutine() const { return kind == REGION_SUBROUTINE; }
    bool is_local() const { return kind == REGION_LOCAL; }
    // This region or one of its ancestors is a subroutine.
    Region* enclosing_subroutine();
    void clear_visited_tree();

protected:
    Region(Uword* start, Region* parent, int kind);
    void print_children(FILE* f, int indent);
};

class Subroutine : public Region {
public:
    Subroutine(Uword* start, Region* parent) : Region(start, parent, REGION_SUBROUTINE) {}
};

class Syn_for_loc_region;

class LocalRegion : public Region {
public:
    // Takes the file's next local-region number for its name.
    LocalRegion(Uword* start, Region* parent);
    ~LocalRegion() override;

    LocalRegion* find_local_region(const char* name) override;
    void finish() override;
    void mark_overlaps_of_children(LocalRegion* analysed) override;
    void mark_overlaps(LocalRegion* analysed) override;
    void print(FILE* f, int indent) override;

    // Whether the register name (after its '$' prefixes) belongs to here.
    bool owns(const char* register_name) const;
    // Neither region is on the other's no-overlap list: their registers may
    // share addresses.
    bool may_share_with(const LocalRegion* other) const;
    void add_no_overlap(LocalRegion* other);

    std::string name;                           // "l000!", "l001!", ...
    std::vector<Syn_for_loc_region*> synonyms;  // in synonym_list
    std::vector<LocalRegion*> no_overlap;
};

// ---- Symbols ---------------------------------------------------------------

class Syn {
public:
    Syn(const std::string& name, const std::string& value) : name(name), value(value) {}
    virtual ~Syn() = default;
    virtual bool is_import() const { return false; }
    virtual bool is_local_name() const { return false; }

    std::string name;
    std::string value;
};

class Syn_for_loc_region : public Syn {
public:
    using Syn::Syn;
    bool is_local_name() const override { return true; }
};

struct Import_slice {
    int msb = 0;
    int lsb = 0;
    int value_bit = 0;
};

struct Import_use {
    std::string page;
    int address = 0;
    std::vector<Import_slice> slices;
};

// An imported variable: its value is filled in at load time; the back end
// records where its bits land.
class Import : public Syn {
public:
    explicit Import(const std::string& name) : Syn(name, "0") {}
    bool is_import() const override { return true; }
    std::vector<Import_use> uses;
};

// Every Syn of the file, sorted by name in byte order; of equal names the
// newest comes first, so a lookup finds the innermost declaration.
class Synonym_list {
public:
    Synonym_list() = default;
    ~Synonym_list() { clear(); }
    Synonym_list(const Synonym_list&) = delete;
    Synonym_list& operator=(const Synonym_list&) = delete;

    // Takes ownership.
    void insert(Syn* syn);
    // Unlinks and destroys.
    void remove(Syn* syn);
    Syn* find(const std::string& name) const;
    void clear();
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }

    // In order.
    template <class F>
    void for_each(F f) const
    {
        for (const auto& e : entries_)
            f(e.second);
    }

private:
    std::multimap<std::string, Syn*> entries_;
    // How many entries begin with each byte: most names looked up begin with
    // none of the few synonyms' first letters, and are refused without a
    // search.
    uint32_t first_bytes_[256] = {};
};

extern Synonym_list synonym_list;

// The root region of the file and the region that new objects belong to.
extern Region* root_scope;
extern Region* current_scope;
// Running number of the file's local regions.
extern int local_region_number;

// Creates the root region for a new file (after freeing an old tree).
void create_root_scope();
// Frees the region tree and empties the synonym list.
void free_scopes();

// For a name of the local form ("l" three digits "!" after one or two
// '$'), the declared base name; else null.
const char* local_base_name(const char* name);

// .local: maps each operand name to its unique form in region.
class Uword_token;
void declare_local_names(LocalRegion* region, const std::vector<Uword_token*>& operands);
// .endlocal: the region's names go out of scope.
void forget_local_names(LocalRegion* region);

void add_synonym(const std::string& name, const std::string& value);
void add_import(const std::string& name);
// The next synonym after previous (from the start when null) whose value is
// register_name.
Syn* find_synonyms_of(const std::string& register_name, Syn* previous);

// One ".%import_var" line per recorded use of every imported variable.
void print_import_uses(FILE* f);

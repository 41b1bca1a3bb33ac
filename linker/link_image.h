// The linked object in memory: images, their microstore page and the
// references a loader patches in, and the data variables of the run.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mclink {

constexpr int ustore_words = 2048;
constexpr int ustore_half = 1024;
constexpr int max_listings = 6;
constexpr int max_sub_fields = 4;
// Word counts of variables are signed 16-bit in the object file.
constexpr uint32_t max_variable_words = 32767;

// Up to four (msb, lsb, right shift) triples; unused bytes are blanks,
// which readers take as the end because they are above 31.
struct Sub_fields {
    std::array<uint8_t, 12> bytes;
    int count = 0;
    Sub_fields() { bytes.fill(0x20); }
    bool add(uint8_t msb, uint8_t lsb, uint8_t shift);
};

struct Import_ref {
    std::string name;
    uint32_t address = 0;
    Sub_fields fields;
};

struct Fixup_ref {
    std::string qualified_name;
    std::string plain_name;
    uint8_t scope = 0;  // 0 global, 1 per microengine
    uint32_t value = 0;
    uint32_t address = 0;
    Sub_fields fields;
};

struct Func_table {
    std::string name;
    uint16_t address = 0;
};

struct Export_func {
    std::string name;
    uint16_t address = 0;
    uint8_t threads = 0;
    uint8_t kind = 0;  // 1 oneway, 2 twoway
    uint16_t in_length = 0;
    uint16_t out_length = 0;
};

// Tables are kept in the order the object file wants them: greatest name
// first, equal names by ascending microword address.
struct Name_key {
    std::string name;
    uint32_t address;
};
struct Write_order {
    bool operator()(const Name_key& a, const Name_key& b) const
    {
        int c = a.name.compare(b.name);
        if (c != 0)
            return c > 0;
        return a.address < b.address;
    }
};

enum Add_result { added = 0, duplicate = 1 };

class Link_page {
public:
    Link_page(std::string name, uint32_t fill_word);

    const std::string& name() const { return name_; }
    // Stores a word; false for an address outside the microstore.
    bool set_uword(uint32_t address, uint32_t word);
    uint32_t uword(uint32_t address) const { return words_[address]; }
    // One past the highest address written below 1024 (0 when none).
    uint32_t low_extent() const { return low_extent_; }
    // One past the highest address written from 1024 up (0 when none).
    uint32_t high_extent() const { return high_extent_; }

    Add_result add_import(Import_ref ref);
    Add_result add_fixup(Fixup_ref ref);
    Add_result add_func_table(Func_table table);
    Add_result add_export(Export_func func);

    // Makes export addresses relative to the function table whose name
    // begins their own, when they lie within 256 words of it.
    void associate_func_tables();

    const std::map<Name_key, Import_ref, Write_order>& imports() const { return imports_; }
    const std::map<Name_key, Fixup_ref, Write_order>& fixups() const { return fixups_; }
    const std::map<Name_key, Export_func, Write_order>& exports() const { return exports_; }
    const std::vector<Func_table>& func_tables() const { return tables_; }

private:
    // Function tables form a search tree in definition order, searched by
    // prefix; the tree's shape decides which table an export finds.
    struct Table_node {
        size_t table;
        int smaller = -1;
        int greater = -1;
    };
    const Func_table* find_table_for(const std::string& export_name) const;

    std::string name_;
    std::array<uint32_t, ustore_words> words_;
    uint32_t low_extent_ = 0;
    uint32_t high_extent_ = 0;
    std::map<Name_key, Import_ref, Write_order> imports_;
    std::map<Name_key, Fixup_ref, Write_order> fixups_;
    std::map<Name_key, Export_func, Write_order> exports_;
    std::vector<Func_table> tables_;
    std::vector<Table_node> tree_;
};

class Link_image {
public:
    Link_image(uint16_t engine_mask, uint32_t fill_word) : engine_mask(engine_mask), fill_word(fill_word) {}

    // Index of the page of that name, created when the image has none;
    // -1 (reported) when a second page would be needed.
    int get_page(const std::string& name);
    // Index of an existing page, or -1.
    int find_page(const std::string& name) const;
    Link_page* page() { return page_.get(); }
    const Link_page* page() const { return page_.get(); }

    std::string name;
    bool has_name = false;
    uint16_t entry_page = 0;
    uint16_t entry_address = 0;
    uint16_t engine_mask;
    uint16_t service_threads = 0;
    uint32_t cpu_type = 0xFFFFFFFF;
    uint16_t min_revision = 0;
    uint16_t max_revision = 0xFFFF;
    uint32_t fill_word;

private:
    std::unique_ptr<Link_page> page_;
};

enum Region { region_sram = 0, region_sdram = 1, region_scratch = 2 };

// A data-allocation region, in 4-byte words.
struct Mem_segment {
    uint32_t base_word;
    uint32_t end_word;  // exclusive
    uint32_t next_free;
};

struct Link_variable {
    std::string name;
    int scope = 0;  // 0 global, 1 per microengine
    uint32_t size_words = 0;
    uint32_t word_address = 0;
    Region region = region_sram;
    std::vector<uint32_t> words;
};

// All variables of a run, of all listings, and the three regions they are
// placed in.
class Variables {
public:
    Variables();

    enum Alloc_result { alloc_ok = 0, alloc_exists = -2, alloc_region_full = 4 };
    // Takes size_bytes / 4 words from the region (reported when full) and
    // files the variable; a name that exists is left to the caller to
    // report, and the space stays taken.
    Alloc_result allocate(const std::string& name, int scope, Region region, uint32_t size_bytes);
    Link_variable* find(const std::string& name);
    // false when the index is not below the variable's size.
    bool set_word(Link_variable& var, uint32_t index, uint32_t value);

    // Value of a reference to the variable with a byte offset: SDRAM
    // variables are addressed in quadwords, the others in words.
    static uint32_t reference_value(const Link_variable& var, uint32_t byte_offset);

    Mem_segment& segment(Region r) { return segments_[r]; }
    const Mem_segment& segment(Region r) const { return segments_[r]; }
    // Ascending name order; the object file walks it backwards.
    const std::map<std::string, Link_variable>& all() const { return vars_; }

private:
    std::array<Mem_segment, 3> segments_;
    std::map<std::string, Link_variable> vars_;
};

}  // namespace mclink

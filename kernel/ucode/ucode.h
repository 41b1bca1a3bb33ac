// Microstores: a microengine's control store, an Array of microwords (at
// most 32 bits) that also remembers what a listing loaded into it: the
// listing's pages (named groups of microwords with their addresses, values
// and source text), which page supplied each address, the listing's labels
// and the breakpoints set on its addresses.
//
// read_ucode reads a listing into the page images; load_page then writes a
// page (or all of them) into the store itself.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kernel/state/array.h"
#include "kernel/ucode/ucode_reg.h"

class Ucode : public Array {
public:
    static constexpr int NO_PAGE = 255;
    static constexpr int SOURCE_TEXT_LIMIT = 150000;

    struct Page {
        std::unique_ptr<std::string> page_name;
        int32_t word_count = 0;
        int32_t start = -1;
        std::vector<uint32_t> page_words;                        // one per store address
        std::vector<std::unique_ptr<std::string>> source_lines;  // one per store address
    };
    struct Label {
        std::string name;
        int32_t address = 0;
    };
    // The labels of one address, for get_label.
    struct Label_iteration {
        int address = -1;
        std::vector<std::string> names;
        std::size_t next = 0;
        bool active = false;
    };

    // A size, width or page maximum below 1, a page maximum above 254, or a
    // width above 32 is reported and nothing more is set up.
    Ucode(const char* name, int size, int width, int max_pages, const Ucode_engine* engine);
    ~Ucode() override;

    // "*" loads every page; otherwise the page of that name. 1, or 0.
    int load_page(const char* page_name, int report);
    int load_page_index(int page, int report);
    // A microengine's own run-time write: records which loaded page holds
    // that word at the address, then writes it.
    int write_uword(int address, const Data& value);
    // The page of that name, added when missing; -1 when the store holds
    // max_pages already.
    int find_page(const char* name);
    // Source text of the word now at the address (null when no page
    // supplied it).
    const char* source_line(int address);
    // Forgets the loaded listing (pages, labels, breakpoints unless kept)
    // and resets the store.
    void clear_pages(int keep_breakpoints);
    const Label* find_label(const char* name) const;
    // The labels written in the source text of the word at an address, one
    // per call; null at the end.
    const char* get_label(int address, Label_iteration* it);
    // " (l1, l2)" for the address's labels, or "", into buffer.
    char* label_list_text(int address, char* buffer, std::size_t size);
    void print() const;

    int save_state(FILE* f) const override;
    int rest_state(FILE* f) override;

    // The global reset frees the loaded pages and the breakpoints.
    void reset(bool) override { clear_pages(0); }
    void reset() override;

    // Told of the entries written through the store's own operations (every
    // write marks its entry valid), of a reset and of a restore: a
    // microengine keeps its words decoded beside the store.
    using Write_observer = void (*)(void* owner, int first, int count);
    void set_write_observer(Write_observer fn, void* owner)
    {
        observer_ = fn;
        observer_owner_ = owner;
    }
    int valid_bit(int index, int change, int set) override;

    int max_pages() const { return max_pages_; }
    int loaded_pages() const { return loaded_pages_; }
    const Page& page(int i) const { return pages_[static_cast<std::size_t>(i)]; }
    int page_of_address(int address) const
    {
        return address >= 0 && address < count_ ? page_of_address_[static_cast<std::size_t>(address)]
                                                : NO_PAGE;
    }
    const char* list_file() const { return has_list_file_ ? list_file_.c_str() : nullptr; }
    const std::vector<Label>& labels() const { return labels_; }
    Break_pt& break_points() { return break_points_; }
    Break_pt_ext& event_break_points() { return event_break_points_; }
    const Ucode_engine* engine() const { return engine_; }

private:
    friend int read_ucode(Ucode* store, const char* file_name, int report, int keep_breakpoints);
    // Adds a label after every name not smaller than it.
    void insert_label(const std::string& name, int32_t address);
    void notify_load(int loaded) const;
    int rest_body(FILE* f);
    // Gives a page its words and source lines, one per store address, if it
    // has none yet.
    void size_page(Page& p) const;

    int max_pages_ = 0;
    int loaded_pages_ = 0;
    std::vector<Page> pages_;
    std::string list_file_;
    bool has_list_file_ = false;
    std::vector<uint8_t> page_of_address_;
    std::vector<Label> labels_;
    Break_pt break_points_;
    Break_pt_ext event_break_points_;
    const Ucode_engine* engine_ = nullptr;
    Write_observer observer_ = nullptr;
    void* observer_owner_ = nullptr;
};

// Loads a listing file into the store's page images, creates the register
// states it declares and tells the host. 1 on success; 0 after a report,
// with the store left as it was.
int read_ucode(Ucode* store, const char* file_name, int report, int keep_breakpoints);

// What a linked image says about the engines it serves: their registers,
// their source labels, the listing shown in a thread's code window, and the
// maps between listing lines, source lines and microstore addresses.
#pragma once

#include "gui/debug/elements/elements.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CImageFile;

// An image's string table: offsets name zero-terminated texts.
class CImageStrings {
public:
    CImageStrings() = default;
    explicit CImageStrings(std::vector<char> bytes) : bytes_(std::move(bytes)) {}
    // The text at the offset; "" for an offset outside the table.
    std::string Text(uint32_t offset) const;
    bool Empty() const { return bytes_.empty(); }

private:
    std::vector<char> bytes_;
};

// The image's records, as the linker writes them.
struct CRegisterRecord {
    uint32_t name;
    uint16_t kind;
    uint16_t number;
};
struct CLabelRecord {
    uint32_t name;
    uint32_t address;
};
struct CListingRecord {
    uint32_t file;
    uint32_t text;
    uint16_t line;  // source line, from 1
    uint16_t address;
    uint16_t kind;  // 1: a line the debugger may stop at
};

struct CSourceLabel {
    std::string name;
    uint32_t address;
};

class CSourceLabelList {
public:
    void AddLabel(std::unique_ptr<CSourceLabel> label) { labels_.push_back(std::move(label)); }
    // The first label of exactly that name (case-sensitive).
    bool FindLabel(const std::string& name, const CSourceLabel*& label) const;
    const std::vector<std::unique_ptr<CSourceLabel>>& Labels() const { return labels_; }

private:
    std::vector<std::unique_ptr<CSourceLabel>> labels_;
};

// Listing lines to source lines, in ascending listing line.
class CLineTable {
public:
    explicit CLineTable(int capacity = 0) { entries_.reserve(static_cast<size_t>(std::max(capacity, 0))); }
    void Add(int listing_line, int source_line, const std::string& file);
    // The first entry at or after the listing line, else the last one;
    // false only for an empty table.
    bool LookUp(int listing_line, int& source_line, std::string& file) const;
    int GetCount() const { return static_cast<int>(entries_.size()); }
    const std::vector<std::string>& Files() const { return files_; }

private:
    struct Entry {
        int listing_line;
        int source_line;  // from 0
        int file;
    };
    std::vector<Entry> entries_;
    std::vector<std::string> files_;
};

// Microstore addresses to listing lines (counted from 0), in address order.
class CAddressLineMap {
public:
    void Insert(uint32_t address, bool flag, int line);
    // An address without an entry takes the line of the highest mapped
    // address (-1 only for an empty map).
    int GetLineOfAddress(uint32_t address) const;
    // The first address whose line is at or after the line; the line and
    // flag become that address's. Past the last line: the highest address.
    // -1 for an empty map.
    int64_t GetAddressOfLine(int& line, bool& flag) const;
    bool GetNextLine(int& line, uint32_t& address) const;
    bool GetPreviousLine(int& line, uint32_t& address) const;
    uint32_t GetLastAddress() const;
    bool Empty() const { return lines_.empty(); }
    // Runs of consecutive addresses.
    int BuildRanges();
    int64_t GetRangeStart(int index) const;
    int64_t GetRangeEnd(int index) const;

private:
    std::map<uint32_t, int> lines_;
    std::map<uint32_t, bool> flags_;
    std::vector<uint32_t> range_starts_;
    std::vector<uint32_t> range_ends_;
};

// The code window's rendering of instruction names: the assembler writes
// the forms it chose (alu_shf_ri[, br!=0_[, sram_ai[, word_cnt_4) and the
// listing shows the names the source used. Only an instruction's name and
// whole word_cnt operands are rewritten; labels, register names and
// comments stay as they are.
void RewriteInstructionNames(std::string& text);

class CMicrostoreDebugData {
public:
    explicit CMicrostoreDebugData(CImageFile* image = nullptr) : image_(image) {}

    uint16_t engine_mask = 0;
    std::string listing_path;

    void AddRegisters(const std::vector<CRegisterRecord>& records, const CImageStrings& strings);
    void AddLabels(const std::vector<CLabelRecord>& records, const CImageStrings& strings);
    void SetListing(std::vector<CListingRecord> records);
    // The listing text (rebuilt each time); the line table and the line map
    // are filled the first time. False when the image's strings cannot be
    // read again (reported).
    bool BuildListing(std::string& text);
    bool BuildListing(std::string& text, const CImageStrings& strings);
    void BuildLineMap(const CImageStrings& strings);
    bool GetLineMap(CAddressLineMap*& map);
    bool GetLineTable(CLineTable*& table);

    CSourceLabelList& Labels() { return labels_; }
    const CSourceLabelList& Labels() const { return labels_; }
    CRegisterList& Registers() { return registers_; }
    const std::vector<CListingRecord>& ListingRecords() const { return records_; }

    // As written, then with its trailing "#" added or taken away: listings
    // name labels either way.
    bool FindLabel(const std::string& name, const CSourceLabel*& label) const;
    // Listing lines (from 0): the address of the first line at or after the
    // line that has code (code_line says which), and the line of an
    // address; -1 when the image has no line information.
    int GetAddressOfLine(int line, int* code_line = nullptr) const;
    int GetLineOfAddress(uint32_t address) const;

private:
    void Walk(const CImageStrings& strings, std::string* text, bool fill_table, bool fill_map);

    CImageFile* image_;
    CSourceLabelList labels_;
    CRegisterList registers_;
    CAddressLineMap map_;
    std::unique_ptr<CLineTable> table_;
    std::vector<CListingRecord> records_;
    bool map_built_ = false;
    bool table_filled_ = false;
};

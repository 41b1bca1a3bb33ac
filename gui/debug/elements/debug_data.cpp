/*
 * Turns the listing, label and register records of a microstore image into what a debugger needs:
 * readable listing text, the source line behind each listing line, and a two-way map between code
 * addresses and listing lines. SetListing stores the records; a single walk over them then yields
 * text, line table and address map, so all three count lines in the same way. Flags remember which
 * of the two tables is filled, because a walk appends to the line table and must not do so twice.
 * The table and map getters hand out a null pointer until the matching build has run. Instruction
 * names are rewritten last, which leaves the line numbers valid since no newline is added or
 * removed.
 */
#include "gui/debug/elements/debug_data.h"

#include "gui/debug/image_file.h"

#include <cctype>
#include <cstring>

// ---- strings ------------------------------------------------------------------

std::string CImageStrings::Text(uint32_t offset) const
{
    // An offset at or past the end gives an empty string, which the listing walk takes as a record
    // to skip.
    if (offset >= bytes_.size())
        return std::string();
    const char* begin = bytes_.data() + offset;
    // The length is bounded by the bytes left, so a last string without a terminator does not read
    // beyond the table.
    return std::string(begin, strnlen(begin, bytes_.size() - offset));
}

// ---- labels -------------------------------------------------------------------

bool CSourceLabelList::FindLabel(const std::string& name, const CSourceLabel*& label) const
{
    // With duplicate names the first label added wins. The pointer handed out still belongs to the
    // list.
    for (const auto& l : labels_)
        if (l->name == name) {
            label = l.get();
            return true;
        }
    label = nullptr;
    return false;
}

// ---- the line table -----------------------------------------------------------

void CLineTable::Add(int listing_line, int source_line, const std::string& file)
{
    // Each file name is stored once and entries refer to it by index, so the indexes stay good
    // only as long as files_ is never reordered or shortened.
    int index = 0;
    while (index < static_cast<int>(files_.size()) && files_[static_cast<size_t>(index)] != file)
        ++index;
    if (index == static_cast<int>(files_.size()))
        files_.push_back(file);
    entries_.push_back({listing_line, source_line, index});
}

bool CLineTable::LookUp(int listing_line, int& source_line, std::string& file) const
{
    if (entries_.empty())
        return false;
    const Entry* found = &entries_.back();
    for (const Entry& e : entries_)
        if (e.listing_line >= listing_line) {
            found = &e;
            break;
        }
    source_line = found->source_line;
    file = files_[static_cast<size_t>(found->file)];
    return true;
}

// ---- the address-line map -------------------------------------------------------

void CAddressLineMap::Insert(uint32_t address, bool flag, int line)
{
    // Inserting an address again replaces both its line and its flag; the two maps must keep the
    // same keys, as the lookups by line read the flag with at().
    lines_[address] = line;
    flags_[address] = flag;
}

int CAddressLineMap::GetLineOfAddress(uint32_t address) const
{
    if (lines_.empty())
        return -1;
    // An unmapped address gets the line of the highest mapped address; -1 is kept for an empty
    // map.
    auto it = lines_.find(address);
    // An address between mapped ones is not given a neighbour's line.
    return it != lines_.end() ? it->second : lines_.rbegin()->second;
}

int64_t CAddressLineMap::GetAddressOfLine(int& line, bool& flag) const
{
    if (lines_.empty())
        return -1;
    for (const auto& [address, l] : lines_)
        if (l >= line) {
            line = l;
            flag = flags_.at(address);
            return address;
        }
    const auto& last = *lines_.rbegin();
    line = last.second;
    flag = flags_.at(last.first);
    return last.first;
}

// Takes the first larger line in address order, which is the nearest one only while lines rise
// with addresses. At the end it does not wrap round: both outputs become 0 and the result is
// false, so the caller has to test the result, as 0 is also a valid line and address.
bool CAddressLineMap::GetNextLine(int& line, uint32_t& address) const
{
    for (const auto& [a, l] : lines_)
        if (l > line) {
            line = l;
            address = a;
            return true;
        }
    line = 0;
    address = 0;
    return false;
}

bool CAddressLineMap::GetPreviousLine(int& line, uint32_t& address) const
{
    // Searching from the highest address down makes the first smaller line the closest one before.
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
        if (it->second < line) {
            line = it->second;
            address = it->first;
            return true;
        }
    line = 0;
    address = 0;
    return false;
}

uint32_t CAddressLineMap::GetLastAddress() const
{
    // An empty map also gives 0, the same as a map whose only address is 0.
    return lines_.empty() ? 0 : lines_.rbegin()->first;
}

// Groups consecutive addresses into ranges with inclusive ends and returns their number. Addresses
// 0, 1, 2, 5, 6 give starts 0, 5 and ends 2, 6, so 2. The ranges are a snapshot: after further
// inserts this must run again before the range getters are used.
int CAddressLineMap::BuildRanges()
{
    range_starts_.clear();
    range_ends_.clear();
    bool open = false;
    uint32_t expected = 0, previous = 0;
    for (const auto& entry : lines_) {
        const uint32_t a = entry.first;
        // A gap closes the open range at the previous address and starts a new one here; the first
        // address has nothing to close.
        if (!open || a != expected) {
            if (open)
                range_ends_.push_back(previous);
            range_starts_.push_back(a);
            open = true;
        }
        previous = a;
        expected = a + 1;
    }
    // The last range has no gap after it to close it, so it is closed here and both lists end up
    // equally long.
    if (open)
        range_ends_.push_back(previous);
    return static_cast<int>(range_starts_.size());
}

int64_t CAddressLineMap::GetRangeStart(int index) const
{
    if (index < 0 || index >= static_cast<int>(range_starts_.size()))
        return -1;
    return range_starts_[static_cast<size_t>(index)];
}

int64_t CAddressLineMap::GetRangeEnd(int index) const
{
    if (index < 0 || index >= static_cast<int>(range_ends_.size()))
        return -1;
    return range_ends_[static_cast<size_t>(index)];
}

// ---- the listing's instruction names ----------------------------------------------

namespace {

// One rule: any of the texts, as a whole name, is replaced by the result.
struct Rewrite {
    std::vector<const char*> texts;
    const char* result;
};

// Applied in this order, each to the name as the rows before left it, so
// that every alu_shf form comes out as alu_shf[ and not as alushf[.
const std::vector<Rewrite>& instruction_rewrites()
{
    static const std::vector<Rewrite> rows = {
        {{"alu_shf_ri_[", "alu_shf_li_[", "alu_shf_li[", "alu_shf_ri[", "alu_shf_[", "alu_shf["},
         "shf____alu"},
        {{"alu_"}, "alu"},
        {{"shf____alu"}, "alu_shf["},
        {{"dbl_shf_ri_[", "dbl_shf_li_[", "dbl_shf_li[", "dbl_shf_ri[", "dbl_shf_["}, "dbl_shf["},
        {{"immed_neg["}, "immed["},
        {{"ld_field_b[", "ld_field_a["}, "ld_field["},
        {{"ld_field_w_clr_b[", "ld_field_w_clr_a["}, "ld_field_w_clr["},
        {{"find_bset_a[", "find_bset_b["}, "find_bset["},
        {{"find_bset_with_mask_a[", "find_bset_with_mask_b[", "find_bset_with_mask_ai[",
          "find_bset_with_mask_bi["},
         "find_bset_with_mask["},
        {{"load_bset_result1_b[", "load_bset_result1_a["}, "load_bset_result1["},
        {{"load_bset_result2_b[", "load_bset_result2_a["}, "load_bset_result2["},
        {{"local_csr_wr_z"}, "local_csr_wr"},
        {{"sram_ai", "sram_bi"}, "sram"},
        {{"scratch_ai", "scratch_bi"}, "scratch"},
        {{"sdram_ai", "sdram_bi"}, "sdram"},
        {{"sdram_csr_ai", "sdram_csr_bi"}, "sdram_csr"},
        {{"pci_dma_ai", "pci_dma_bi"}, "pci_dma"},
        {{"r_fifo_rd_ai", "r_fifo_rd_bi"}, "r_fifo_rd"},
        {{"t_fifo_wr_ai", "t_fifo_wr_bi"}, "t_fifo_wr"},
        {{"br<0__", "br<0_"}, "br<0"},
        {{"br<=0__", "br<=0_"}, "br<=0"},
        {{"br>0__", "br>0_"}, "br>0"},
        {{"br>=0__", "br>=0_"}, "br>=0"},
        {{"br=0__", "br=0_"}, "br=0"},
        {{"br!=0__", "br!=0_"}, "br!=0"},
        {{"br=cout__", "br=cout_"}, "br=cout"},
        {{"br!=cout__", "br!=cout_"}, "br!=cout"},
    };
    return rows;
}

// The cast matters: isalnum is undefined for negative values, which a plain char above 127 can
// have.
bool ident_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The name (with its "[" when one follows) through the rewrites: a rule
// matches the whole name, with or without the bracket after it.
std::string rewrite_name(std::string key)
{
    for (const Rewrite& row : instruction_rewrites())
        for (const char* text : row.texts) {
            const std::string t = text;
            if (key == t) {
                // The search goes on with the new key, so later rows see it. "alu_shf_ri[" becomes
                // "shf____alu", which the "alu_" row does not match, and the next row makes it
                // "alu_shf[".
                key = row.result;
            } else if (t.back() != '[' && key == t + "[") {
                // A rule written without a bracket keeps the one in the name: "alu_[" becomes
                // "alu[".
                key = std::string(row.result) + "[";
            }
        }
    return key;
}

// Rewrites the instruction name and the word count operands of one line, leaving indentation, a
// leading label and everything from the first ';' as they were.
void rewrite_line(std::string& line)
{
    const size_t comment = line.find(';');
    const size_t end = comment == std::string::npos ? line.size() : comment;
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || at >= end)
        return;
    size_t word_end = line.find_first_of(" \t[", at);
    if (word_end == std::string::npos || word_end > end)
        word_end = end;
    // A label that begins the line is not an instruction.
    if (word_end > at && line[word_end - 1] == ':') {
        at = line.find_first_not_of(" \t", word_end);
        if (at == std::string::npos || at >= end)
            return;
        word_end = line.find_first_of(" \t[", at);
        if (word_end == std::string::npos || word_end > end)
            word_end = end;
    }
    if (word_end == at)
        return;
    // The bracket is made part of the key because many rules include it; it is then skipped in the
    // rest of the line, since the rewritten name already carries it.
    const bool bracket = word_end < end && line[word_end] == '[';
    const std::string key = line.substr(at, word_end - at) + (bracket ? "[" : "");
    const std::string name = rewrite_name(key);
    std::string rebuilt = line.substr(0, at) + name;
    size_t rest = word_end + (bracket ? 1 : 0);
    // Whole word_cnt operands of the instruction.
    size_t code_end = end;
    std::string operands = line.substr(rest, code_end - rest);
    // Replaces "word_cnt_4" by "4" for the digits 1 to 8. The characters on either side are
    // checked so that "my_word_cnt_4" and "word_cnt_42" stay whole. The text is 10 characters
    // long, hence the bound.
    for (size_t i = 0; i + 10 <= operands.size();) {
        if (operands.compare(i, 9, "word_cnt_") == 0 && operands[i + 9] >= '1' && operands[i + 9] <= '8' &&
            (i == 0 || !ident_char(operands[i - 1])) &&
            (i + 10 == operands.size() || !ident_char(operands[i + 10]))) {
            operands.replace(i, 10, std::string(1, operands[i + 9]));
            ++i;
        } else {
            ++i;
        }
    }
    line = rebuilt + operands + line.substr(code_end);
}

}  // namespace

void RewriteInstructionNames(std::string& text)
{
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        rewrite_line(line);
        out += line;
        // A last line without a newline must not gain one.
        if (nl == std::string::npos)
            break;
        out += '\n';
        start = nl + 1;
    }
    text.swap(out);
}

// ---- the debug data ---------------------------------------------------------------

void CMicrostoreDebugData::AddRegisters(const std::vector<CRegisterRecord>& records,
                                        const CImageStrings& strings)
{
    for (const CRegisterRecord& r : records) {
        const std::string name = strings.Text(r.name);
        // Kinds 0 to 3 are general registers covering the four combinations of the two flags; for
        // the transfer registers, 4 and 5 set the flag that 6 and 7 clear.
        switch (r.kind) {
        case 0: registers_.AddGpr(std::make_unique<CGPReg>(name, r.number, true, true)); break;
        case 1: registers_.AddGpr(std::make_unique<CGPReg>(name, r.number, true, false)); break;
        case 2: registers_.AddGpr(std::make_unique<CGPReg>(name, r.number, false, true)); break;
        case 3: registers_.AddGpr(std::make_unique<CGPReg>(name, r.number, false, false)); break;
        case 4: registers_.AddXferReg(std::make_unique<CSramXferReg>(name, r.number, true)); break;
        case 5: registers_.AddXferReg(std::make_unique<CSdramXferReg>(name, r.number, true)); break;
        case 6: registers_.AddXferReg(std::make_unique<CSramXferReg>(name, r.number, false)); break;
        case 7: registers_.AddXferReg(std::make_unique<CSdramXferReg>(name, r.number, false)); break;
        default: break;  // kinds the debugger does not show
        }
    }
}

void CMicrostoreDebugData::AddLabels(const std::vector<CLabelRecord>& records, const CImageStrings& strings)
{
    for (const CLabelRecord& r : records)
        labels_.AddLabel(std::make_unique<CSourceLabel>(CSourceLabel{strings.Text(r.name), r.address}));
}

void CMicrostoreDebugData::SetListing(std::vector<CListingRecord> records)
{
    // A fresh table together with cleared flags makes the next build fill table and map from the
    // new records.
    table_ = std::make_unique<CLineTable>(static_cast<int>(records.size()));
    records_ = std::move(records);
    table_filled_ = false;
    map_built_ = false;
}

// Goes through the records once, counting newlines to give each its zero-based listing line, and
// fills just the outputs asked for. Records with empty text are left out of all of them.
void CMicrostoreDebugData::Walk(const CImageStrings& strings, std::string* text, bool fill_table,
                                bool fill_map)
{
    if (!table_)
        table_ = std::make_unique<CLineTable>();
    int newlines = 0;
    for (const CListingRecord& r : records_) {
        const std::string t = strings.Text(r.text);
        if (t.empty())
            continue;
        if (text)
            *text += t;
        // The record's line is the one its text ends on.
        int inside = 0;
        for (size_t i = 0; i + 1 < t.size(); ++i)
            inside += t[i] == '\n';
        const int line = newlines + inside;
        newlines += inside + (t.back() == '\n' ? 1 : 0);
        if (fill_table)
            table_->Add(line, r.line - 1, strings.Text(r.file));
        if (fill_map)
            map_.Insert(r.address, r.kind == 1, line);
    }
}

bool CMicrostoreDebugData::BuildListing(std::string& text, const CImageStrings& strings)
{
    text.clear();
    // The text is collected on every call, whereas table and map are filled only if an earlier
    // call has not done so.
    Walk(strings, &text, !table_filled_, !map_built_);
    table_filled_ = map_built_ = true;
    RewriteInstructionNames(text);
    return true;
}

bool CMicrostoreDebugData::BuildListing(std::string& text)
{
    // The string table is loaded for this call only; without an image or when loading fails, text
    // keeps its old content.
    CImageStrings strings;
    if (!image_ || !image_->LoadStringTable(strings))
        return false;
    return BuildListing(text, strings);
}

// Builds the map without producing text; the line table stays unfilled until BuildListing runs.
void CMicrostoreDebugData::BuildLineMap(const CImageStrings& strings)
{
    if (map_built_)
        return;
    Walk(strings, nullptr, false, true);
    map_built_ = true;
}

bool CMicrostoreDebugData::GetLineMap(CAddressLineMap*& map)
{
    map = map_built_ ? &map_ : nullptr;
    return map_built_;
}

bool CMicrostoreDebugData::GetLineTable(CLineTable*& table)
{
    table = table_filled_ ? table_.get() : nullptr;
    return table_filled_;
}

bool CMicrostoreDebugData::FindLabel(const std::string& name, const CSourceLabel*& label) const
{
    if (labels_.FindLabel(name, label))
        return true;
    // The second try toggles a trailing '#', so "loop" also finds "loop#" and the other way round.
    // The exact name has priority.
    const std::string other =
        !name.empty() && name.back() == '#' ? name.substr(0, name.size() - 1) : name + "#";
    return labels_.FindLabel(other, label);
}

int CMicrostoreDebugData::GetAddressOfLine(int line, int* code_line) const
{
    bool flag = false;
    // The map moves its line argument to the line that holds code, so a copy is passed and the
    // result is reported only through code_line, which may be null.
    int l = line;
    const int64_t address = map_.GetAddressOfLine(l, flag);
    if (address < 0)
        return -1;
    if (code_line)
        *code_line = l;
    return static_cast<int>(address);
}

int CMicrostoreDebugData::GetLineOfAddress(uint32_t address) const
{
    return map_.GetLineOfAddress(address);
}

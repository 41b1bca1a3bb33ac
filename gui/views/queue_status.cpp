/*
 * Turns a queue entry's decoded fields into the strings of a table row, and works out row changes
 * and tree layout as plain numbers for a caller to apply. The functions keep no state beyond
 * constant command tables. The tree argument steers the formatting: it picks the command table,
 * the number of cells and how a length is counted. FormatEntry reads the fields by the fixed
 * positions in Field, so the array passed in must reach index 16.
 */
#include "gui/views/queue_status.h"

#include "gui/views/reference.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace queue_status {

namespace {

// The decoded record: command, address, then (value, valid) pairs.
enum Field : int {
    kCode = 0,
    kAddressField = 1,
    kFifoAddr = 2,
    kFifoAddrValid = 3,
    kLength = 6,
    kLengthValid = 7,
    kSigDoneField = 10,
    kSigDoneValid = 11,
    kChainedField = 12,
    kChainedValid = 13,
    kEngine = 14,
    // One flag covers both the engine and the context, which sit on either side of it.
    kThreadValid = 15,
    kContext = 16,
};

struct Code {
    uint32_t code;
    const char* text;
};

// The code ranges do not overlap (0 to 3, 4 to 11, 12 to 20), so a code looked up in the wrong
// tree finds nothing instead of another tree's command. The tables live until exit, which keeps
// the returned reference valid.
const std::vector<Code>& Codes(Tree tree)
{
    static const std::vector<Code> sdram = {{0, "read"}, {1, "write"}, {2, "r_fifo_rd"}, {3, "t_fifo_wr"}};
    static const std::vector<Code> sram = {{4, "read"},   {5, "read_lock"}, {6, "write"}, {7, "write_unlock"},
                                           {8, "unlock"}, {9, "pop"},       {10, "push"}, {11, "bit_wr"}};
    static const std::vector<Code> qzbi = {{12, "scratch rd"},  {13, "scratch wr"}, {14, "scratch bit wr"},
                                           {15, "scratch inc"}, {16, "t_fifo_wr"},  {17, "r_fifo_rd"},
                                           {18, "csr rd"},      {19, "csr wr"},     {20, "hash"}};
    return tree == Tree::kSdram ? sdram : tree == Tree::kSram ? sram : qzbi;
}

std::string Decimal(long long v)
{
    return std::to_string(v);
}

std::string Flag(const uint32_t* f, int value, int valid)
{
    if (!f[valid])
        return kNoValue;
    return f[value] ? "Yes" : "No";
}

}  // namespace

std::vector<std::string> Headers(Tree tree)
{
    std::vector<std::string> h = {"Queue", "# Entries", "Command",  "Address", "Thread",
                                  "PC",    "Cycle",     "# Lwords", "Sig Done"};
    if (tree == Tree::kSdram) {
        h.push_back("Chained");
        h.push_back("FIFO Address");
    }
    return h;
}

std::string CommandName(Tree tree, uint32_t code)
{
    for (const Code& c : Codes(tree))
        if (c.code == code)
            return c.text;
    return std::string();
}

std::vector<std::string> CommandNames(Tree tree)
{
    std::vector<std::string> out;
    for (const Code& c : Codes(tree))
        out.push_back(c.text);
    return out;
}

EntryCells FormatEntry(Tree tree, const std::string& entry_text, const uint32_t* f, int instruction_address,
                       int issue_cycle, const std::function<std::string(int, int)>& thread_name)
{
    EntryCells cells;
    // 11 cells for SDRAM and 9 for the others, matching Headers. The kEntries cell stays empty
    // here.
    cells.text.assign(static_cast<size_t>(tree == Tree::kSdram ? kColumnCount : kChained), std::string());
    auto& t = cells.text;
    t[kQueue] = entry_text;
    t[kCommand] = CommandName(tree, f[kCode]);
    char address[32];
    std::snprintf(address, sizeof address, "0x%x", f[kAddressField]);
    t[kAddress] = address;
    // For csr rd and csr wr the address field is a register number, so its name replaces the
    // hexadecimal text.
    if (tree == Tree::kQzbi && (f[kCode] == 18 || f[kCode] == 19))
        t[kAddress] = GetFbiCsrName(static_cast<int>(f[kAddressField]));
    // The engine and context come from the packet: a name is asked for
    // only for a thread the chip has.
    const bool thread_ok = f[kThreadValid] && f[kEngine] < 6 && f[kContext] < 4;
    t[kThread] = thread_ok && thread_name
                     ? thread_name(static_cast<int>(f[kEngine]), static_cast<int>(f[kContext]))
                     : std::string(kNoValue);
    t[kPc] = Decimal(instruction_address);
    t[kCycle] = Decimal(issue_cycle);
    // A length field of 3 shows as 8 in the SDRAM tree (2 * 3 + 2) and as 4 in the others (3 + 1).
    // The 64-bit arithmetic keeps a huge field from wrapping.
    if (f[kLengthValid])
        t[kLwords] =
            Decimal(tree == Tree::kSdram ? 2LL * f[kLength] + 2 : static_cast<long long>(f[kLength]) + 1);
    else
        t[kLwords] = kNoValue;
    t[kSigDone] = Flag(f, kSigDoneField, kSigDoneValid);
    if (tree == Tree::kSdram) {
        t[kChained] = Flag(f, kChainedField, kChainedValid);
        t[kFifoAddress] = f[kFifoAddrValid] ? Decimal(f[kFifoAddr]) : std::string(kNoValue);
    }
    return cells;
}

RowPlan PlanRows(int existing, int entries)
{
    RowPlan p;
    // Row 0 survives as the placeholder: 4 existing rows and no entries give remove_from 1.
    if (entries <= 0) {
        p.placeholder = true;
        p.remove_from = existing > 1 ? 1 : -1;
        return p;
    }
    // Going from 2 rows to 5 entries updates 2 and adds 3; going from 5 to 3 updates 3 and removes
    // from row 3.
    p.update = std::min(existing, entries);
    p.add = entries > existing ? entries - existing : 0;
    p.remove_from = existing > entries ? entries : -1;
    return p;
}

std::array<TreeBox, 3> StackTrees(const std::array<bool, 3>& shown, int top, int height)
{
    std::array<TreeBox, 3> boxes{};
    int n = 0;
    for (bool s : shown)
        n += s ? 1 : 0;
    if (n == 0)
        return boxes;
    // Two trees in a height of 205 get 100 each, the second starting 105 below top; a single tree
    // needs no gap and takes the full height.
    const int each = n == 1 ? height : (height - 5) / n;
    int y = top;
    for (size_t i = 0; i < 3; ++i) {
        if (!shown[i])
            continue;
        boxes[i] = {true, y, std::max(0, each)};
        y += each + 5;
    }
    return boxes;
}

bool StoredSwitch(const std::string& stored, bool fallback)
{
    if (stored.empty())
        return fallback;
    char* end = nullptr;
    const long v = std::strtol(stored.c_str(), &end, 10);
    // Text left after the number, as in "1x", means unreadable and gives the fallback, while a
    // clean "2" is readable and means off.
    if (*end != 0)
        return fallback;
    return v == 1;
}

}  // namespace queue_status

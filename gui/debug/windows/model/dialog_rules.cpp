/*
 * Holds the decisions behind the debugging dialogs as functions on plain values, so that a dialog
 * passes in its texts or check boxes and shows what comes back. Check box functions take the boxes
 * by value and return the new set, leaving the caller's copy alone. All name comparisons go
 * through Lower, which keeps duplicate removal, sorting and prefix search agreed on what counts as
 * the same name. CollectLabels alone reads from the build.
 */
#include "gui/debug/windows/model/dialog_rules.h"

#include "gui/debug/watch.h"
#include "gui/shell/build/build_mgr.h"

#include <algorithm>
#include <cctype>

namespace dlgrules {

namespace {

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::string MemoryWatchExpression(int kind, const std::string& address, const std::string& bits)
{
    static const char* const names[] = {"sdram", "sram", "scratchpad"};
    // A kind outside 0 to 2 falls back to sdram rather than reading past the table. Kind 1 with
    // address "16" and bits "7:0" gives "sram[16]<7:0>".
    std::string text = names[kind >= 0 && kind <= 2 ? kind : 0];
    text += address.find('[') == std::string::npos ? "[" + address + "]" : address;
    if (!bits.empty())
        text += bits.find('<') == std::string::npos ? "<" + bits + ">" : bits;
    return text;
}

std::string MemoryWatchError(const std::string& expression)
{
    std::string name;
    WatchRange range;
    if (ParseWatchExpression(expression, name, range) && !range.subscript_error && !range.bit_range_error)
        return {};
    // The address message wins when both parts are wrong, and it also covers a text that fails to
    // parse with neither flag set.
    if (range.subscript_error || !range.bit_range_error)
        return kInvalidAddressRange;
    return kInvalidBitRange;
}

int ChooseCategory(const std::array<bool, kCategories>& enabled, int remembered)
{
    // Each step starts where the one before it ends, so a single pass can skip several disabled
    // categories in a row; reordering the table would break that.
    static const int chain[][2] = {{1, 6}, {6, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 7}, {7, 8}, {8, 0}};
    int c = remembered >= 0 && remembered < kCategories ? remembered : 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& step : chain)
            if (c == step[0] && !enabled[static_cast<size_t>(c)])
                c = step[1];
        // Remembered 3 with only 2 enabled runs 3, 4, 5, 7, 8, 0 in the first pass, restarts at 1,
        // and goes 1, 6, 2 in the second, giving 2.
        if (c != 0 || enabled[0])
            break;
        // Every category after 0 was tried: once more from the start of
        // the chain; with nothing anywhere the first category stays.
        if (pass == 0)
            c = 1;
        else
            c = 0;
    }
    return c;
}

std::array<bool, 4> KeepOneChecked(std::array<bool, 4> boxes, int index, bool on)
{
    if (index < 0 || index > 3)
        return boxes;
    boxes[static_cast<size_t>(index)] = on;
    // The change is made first and undone only if it left nothing checked: switching off box 1 of
    // {0,1,0,0} turns it back on.
    if (std::none_of(boxes.begin(), boxes.end(), [](bool b) { return b; }))
        boxes[static_cast<size_t>(index)] = true;
    return boxes;
}

std::array<bool, 4> SingleChoice(std::array<bool, 4> boxes, int index, bool on)
{
    if (index < 0 || index > 3)
        return boxes;
    // Only checking clears the others; unchecking touches the one box and can leave none checked.
    if (on)
        boxes = {};
    boxes[static_cast<size_t>(index)] = on;
    return boxes;
}

int ContextMask(const std::array<bool, 4>& boxes)
{
    int mask = 0;
    for (int i = 0; i < 4; ++i)
        if (boxes[static_cast<size_t>(i)])
            mask |= 1 << i;
    return mask;
}

bool SameText(const std::string& a, const std::string& b)
{
    return Lower(a) == Lower(b);
}

std::vector<std::string> SortedUnique(const std::vector<std::string>& names)
{
    std::vector<std::string> out;
    // Comparing with the names already kept makes the first spelling win: "Loop", "loop", "Add"
    // comes out as "Add", "Loop".
    for (const std::string& n : names)
        if (std::none_of(out.begin(), out.end(), [&](const std::string& o) { return SameText(o, n); }))
            out.push_back(n);
    // Sorted as a list box sorts: without regard to case.
    std::stable_sort(out.begin(), out.end(),
                     [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
    return out;
}

std::vector<std::string> CollectLabels(CBuildMgr& build)
{
    std::vector<std::string> names;
    for (const auto& image : build.Images()) {
        std::vector<const CMicrostoreDebugData*> seen;
        for (int engine = 0; engine < 6; ++engine) {
            CMicrostoreDebugData* data = nullptr;
            if (!image->GetEngineData(engine, data) || !data)
                continue;
            // Engines of one image can share the same debug data, which is then read once. This
            // only saves work, since SortedUnique drops repeated names anyway.
            if (std::find(seen.begin(), seen.end(), data) != seen.end())
                continue;
            seen.push_back(data);
            for (const auto& label : data->Labels().Labels())
                names.push_back(label->name);
        }
    }
    return SortedUnique(names);
}

int FindPrefix(const std::vector<std::string>& sorted, const std::string& text)
{
    const std::string want = Lower(text);
    // rfind from position 0 can match only at the start of the name. An empty text matches the
    // first entry, and an empty list gives -1.
    for (size_t i = 0; i < sorted.size(); ++i)
        if (Lower(sorted[i]).rfind(want, 0) == 0)
            return static_cast<int>(i);
    return -1;
}

void AddMissing(std::vector<std::string>& list, const std::vector<std::string>& picked)
{
    for (const std::string& p : picked)
        if (std::none_of(list.begin(), list.end(), [&](const std::string& o) { return SameText(o, p); }))
            list.push_back(p);
}

int ParentBreakState(const std::vector<bool>& children)
{
    if (children.empty())
        return kAllBreak;
    // Two set out of three children is neither none nor all, hence kSomeBreak.
    const auto set = std::count(children.begin(), children.end(), true);
    if (set == 0)
        return kNoBreak;
    return set == static_cast<long>(children.size()) ? kAllBreak : kSomeBreak;
}

int BreakImage(int state)
{
    // The image numbers do not follow the enum: kSomeBreak is 1 but has image 2, and kAllBreak is
    // 2 but has image 1.
    return state == kSomeBreak ? 2 : state == kAllBreak ? 1 : 0;
}

}  // namespace dlgrules

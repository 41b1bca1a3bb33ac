/*
 * Works out how a memory watch is spread over rows and columns, and walks the project's three
 * watch lists. SubRowCount and RowRange divide a watch's words by the same column count, and
 * RowLabel names the range that results. CMemoryWatchList holds only pointers to lists kept
 * elsewhere, so removing or deleting through it changes those lists themselves.
 */
#include "gui/debug/windows/model/memory_watch_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace memwatch {

bool AcceptsElementName(int kind, const std::string& element_name)
{
    std::string n = element_name;
    // The cast to unsigned char is needed because tolower is undefined for a negative char.
    for (char& c : n)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    switch (kind) {
    case dlgrules::kSdram: return n == "sdram";
    case dlgrules::kSram: return n == "sram";
    case dlgrules::kScratchpad:
        return n == "scratchpad" || n == "fbi.scratch_pad" || n == "scratch_pad" || n == "scratch";
    default: return false;
    }
}

const char* TreeTitle(int kind)
{
    return kind == dlgrules::kSdram ? "Sdram" : kind == dlgrules::kSram ? "Sram" : "Scratchpad";
}

const char* SampleValueText(int kind)
{
    // An SDRAM word is 64 bits, shown as two 32-bit halves.
    return kind == dlgrules::kSdram ? "0x00000000 0x00000000" : "0x00000000";
}

int ValueColumnCount(int client_width, int name_width, int value_width)
{
    if (value_width <= 0)
        return 1;
    // With 300 pixels, a 100 pixel name column and 80 pixel values, 200 / 80 gives 2 columns; a
    // window narrower than the name column still gives 1.
    return std::max(1, (client_width - name_width) / value_width);
}

int SubRowCount(int words, int columns)
{
    columns = std::max(1, columns);
    if (words <= columns)
        return 0;
    // Rounds up: 10 words in 4 columns give 13 / 4 = 3 rows.
    return (words + columns - 1) / columns;
}

void RowRange(int first, int last, int columns, int row, int& row_first, int& row_last)
{
    columns = std::max(1, columns);
    // With 4 columns, row 2 of 0 to 9 is 8 to 9, cut off at last; row 1 of 9 down to 0 is 5 to 2.
    if (first < last) {
        row_first = first + row * columns;
        row_last = std::min(row_first + columns - 1, last);
    } else {
        row_first = first - row * columns;
        row_last = std::max(row_first - columns + 1, last);
    }
}

std::string RowLabel(const std::string& name, int first, int last, bool hex)
{
    char text[64];
    if (first == last)
        std::snprintf(text, sizeof text, hex ? "[0x%x]" : "[%d]", first);
    else
        std::snprintf(text, sizeof text, hex ? "[0x%x:0x%x]" : "[%d:%d]", first, last);
    return name + text;
}

}  // namespace memwatch

std::unique_ptr<CDataWatch> CMemoryWatchList::Remove(const CDataWatch* watch)
{
    for (CDataWatchList* list : lists_)
        if (std::unique_ptr<CDataWatch> w = RemoveDataWatch(*list, watch))
            return w;
    return nullptr;
}

void CMemoryWatchList::DeleteAll()
{
    for (CDataWatchList* list : lists_)
        DeleteAllDataWatches(*list);
}

void CMemoryWatchList::ShowChipWatches(CChip* chip, const std::vector<CChip*>& chips, IScopeChooser* chooser,
                                       const std::function<bool(int, CDataWatch*)>& add)
{
    if (!chip)
        return;
    for (int kind = 0; kind < 3; ++kind) {
        // Snapshot: an add may not change the list, but a chooser's dialog
        // runs an event loop.
        std::vector<CDataWatch*> watches;
        for (auto& w : List(kind))
            watches.push_back(w.get());
        for (CDataWatch* w : watches) {
            CChip* of = nullptr;
            if (!w->GetChip(chips, chooser, of) || of != chip)
                continue;
            add(kind, w);
        }
    }
}

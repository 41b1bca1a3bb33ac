// The Memory Watch window's rules without windows: which element names a
// memory's tree takes, how many value columns fit, how a watch's words are
// spread over rows and how the rows are labelled, and the project's three
// lists of memory watches.
#pragma once

#include "gui/debug/watch.h"
#include "gui/debug/windows/model/dialog_rules.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace memwatch {

// The element names a memory's tree takes, compared in lower case.
bool AcceptsElementName(int kind, const std::string& element_name);
// The tree's title and the sample value text that sizes a value column.
const char* TreeTitle(int kind);
const char* SampleValueText(int kind);

// Value columns that fit beside the name column; at least one.
int ValueColumnCount(int client_width, int name_width, int value_width);
// Rows under a watch's row: none when its words fit the columns, else
// ceil(words / columns).
int SubRowCount(int words, int columns);

// The indexes row r (from 0) covers of a watch from first to last with
// the given columns; a descending range counts down.
void RowRange(int first, int last, int columns, int row, int& row_first, int& row_last);
// "name[5]", "name[1:4]", or with hexadecimal addresses "name[0x5]".
std::string RowLabel(const std::string& name, int first, int last, bool hex);

}  // namespace memwatch

// The project's memory watches, SDRAM, SRAM and scratchpad, in that order:
// the lists live in the project's debug records, which own the watches.
class CMemoryWatchList {
public:
    CMemoryWatchList(CDataWatchList& sdram, CDataWatchList& sram, CDataWatchList& scratchpad)
        : lists_{&sdram, &sram, &scratchpad}
    {
    }
    CDataWatchList& List(int kind) { return *lists_.at(static_cast<size_t>(kind)); }
    void Append(int kind, std::unique_ptr<CDataWatch> watch) { List(kind).push_back(std::move(watch)); }
    // Takes the watch out of whichever list holds it; the caller gets it
    // (null when none holds it).
    std::unique_ptr<CDataWatch> Remove(const CDataWatch* watch);
    void DeleteAll();
    // For each watch of the three lists in order: its chip (the chooser
    // may be asked; a watch for which none is chosen is passed by), and
    // when it is the chip, add (kind, watch). A watch that add refuses
    // stays in its list.
    void ShowChipWatches(CChip* chip, const std::vector<CChip*>& chips, IScopeChooser* chooser,
                         const std::function<bool(int kind, CDataWatch* watch)>& add);

private:
    std::array<CDataWatchList*, 3> lists_;
};

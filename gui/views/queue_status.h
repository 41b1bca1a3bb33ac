// What the Queue Status window shows of a chip's queues at one cycle,
// without widgets: the three trees' columns and command names, an entry's
// cells from its decoded fields, how a queue row's entry rows follow a new
// entry count, and how the window stacks the trees it shows.
#pragma once

#include "gui/views/queue_history.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace queue_status {

enum class Tree { kSdram, kSram, kQzbi };

enum Column : int {
    kQueue = 0,
    kEntries,
    kCommand,
    kAddress,
    kThread,
    kPc,
    kCycle,
    kLwords,
    kSigDone,
    kChained,
    kFifoAddress,
    kColumnCount
};

constexpr const char* kEmptyText = "--empty--";
constexpr const char* kNoValue = "---";

// The headers of a tree's columns, left to right (the SDRAM tree has two
// more than the others).
std::vector<std::string> Headers(Tree tree);
// The command text of a code; empty for a code the tree does not name.
std::string CommandName(Tree tree, uint32_t code);
// Every command text of the tree (what sizes its Command column).
std::vector<std::string> CommandNames(Tree tree);

// The cells of an entry row (column 0 onwards).
struct EntryCells {
    std::vector<std::string> text;
};
// An entry's cells from its decoded fields. thread_name gives the display
// name of a microengine's context.
EntryCells FormatEntry(Tree tree, const std::string& entry_text, const uint32_t* fields,
                       int instruction_address, int issue_cycle,
                       const std::function<std::string(int engine, int context)>& thread_name);

// How a queue row's rows change for a new entry count while it is
// expanded: keep the first `update` rows as entries, then add `add` rows
// or delete the rows from `update` on; a count of 0 leaves one row, the
// placeholder.
struct RowPlan {
    int update = 0;
    int add = 0;
    int remove_from = -1;  // -1: nothing deleted
    bool placeholder = false;
};
RowPlan PlanRows(int existing_rows, int entries);

// One shown tree's place below the control row.
struct TreeBox {
    bool visible = false;
    int y = 0;
    int height = 0;
};
// The shown trees share the area from the top in their fixed order, 5
// pixels apart, each (height - 5) / 2 or (height - 5) / 3 high.
std::array<TreeBox, 3> StackTrees(const std::array<bool, 3>& shown, int top, int height);

// A stored switch is on only when it is exactly 1; a missing or unreadable
// value keeps the default.
bool StoredSwitch(const std::string& stored, bool fallback);

}  // namespace queue_status

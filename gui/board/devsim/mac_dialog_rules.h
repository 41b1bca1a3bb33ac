// The MAC Address dialog's values without its window: the mode, the three
// address edits, the two sequential-or-random choices and the list; how
// they come from a source, what OK checks in its order, and what it hands
// back to the source.
#pragma once

#include "gui/board/mac/mac_addr.h"

#include <string>
#include <vector>

struct CMacDlgState {
    int mode = CMacAddrSource::kFixed;
    std::string fixed, minimum, maximum;  // the edits' texts
    bool range_sequential = true;
    std::vector<std::string> list;
    bool list_sequential = true;
};

CMacDlgState InitMacDlgState(const CMacAddrSource& source);

// The three edits in order minimum, maximum, fixed, whatever the mode:
// each valid text is replaced by its normalised form; the first invalid one
// stops with its message (edit: 0 minimum, 1 maximum, 2 fixed).
bool ValidateMacEdits(CMacDlgState& state, int& edit, std::string& message);

enum class MacOk { kOk, kEmptyList, kInvalidEdit, kRangeOrder };
// OK's checks: an empty list in list mode, the edits, a minimum above the
// maximum in range mode. The message for the first that fails.
MacOk CheckMacDlg(CMacDlgState& state, int& edit, std::string& message);
// What OK gives the source (the list only in list mode).
void ApplyMacDlgState(const CMacDlgState& state, CMacAddrSource& source);

/*
 * Converts MAC address settings between a source and the texts a dialog edits. InitMacDlgState
 * formats the addresses, CheckMacDlg validates and normalises the three edits in place, and
 * ApplyMacDlgState parses the texts back into the source. Only the values of the chosen mode are
 * handed over at the end, so the check should come before the apply.
 */
#include "gui/board/devsim/mac_dialog_rules.h"

#include "gui/shell/core/strings.h"

namespace {

std::string Text(const CMacAddr& address)
{
    std::string text;
    address.Format(text);
    return text;
}

CMacAddr Parsed(const std::string& text)
{
    CMacAddr address;
    address.Parse(text);
    return address;
}

}  // namespace

CMacDlgState InitMacDlgState(const CMacAddrSource& source)
{
    CMacDlgState s;
    s.mode = source.mode;
    s.fixed = Text(source.fixed);
    s.minimum = Text(source.range_min);
    s.maximum = Text(source.range_max);
    s.range_sequential = source.range_sequential;
    s.list_sequential = source.list_sequential;
    for (const CMacAddr& a : source.list)
        s.list.push_back(Text(a));
    return s;
}

bool ValidateMacEdits(CMacDlgState& s, int& edit, std::string& message)
{
    std::string* edits[] = {&s.minimum, &s.maximum, &s.fixed};
    for (int i = 0; i < 3; ++i) {
        // Validation works on a copy, so a rejected edit keeps the text as typed. Edits accepted
        // before it in the loop stay normalised.
        std::string text = *edits[i];
        if (!CMacAddr::Validate(text, message)) {
            edit = i;
            return false;
        }
        *edits[i] = text;
    }
    return true;
}

MacOk CheckMacDlg(CMacDlgState& s, int& edit, std::string& message)
{
    // Tested before the edits, and edit is not set here: the caller must not use it for
    // kEmptyList.
    if (s.mode == CMacAddrSource::kList && s.list.empty()) {
        message = LoadString(IDS_FROM_LIST_EMPTY);
        return MacOk::kEmptyList;
    }
    if (!ValidateMacEdits(s, edit, message))
        return MacOk::kInvalidEdit;
    // Runs after the edits have passed, since Parsed gives no sign of a text it could not read.
    // Bounds in the wrong order are ignored in the other modes.
    if (s.mode == CMacAddrSource::kRange && Parsed(s.minimum).IsGreater(Parsed(s.maximum))) {
        message = LoadString(IDS_MAC_RANGE_ORDER);
        edit = 0;
        return MacOk::kRangeOrder;
    }
    return MacOk::kOk;
}

void ApplyMacDlgState(const CMacDlgState& s, CMacAddrSource& source)
{
    source.mode = s.mode;
    switch (s.mode) {
    case CMacAddrSource::kList:
        source.list_sequential = s.list_sequential;
        // The size is set first because the entries are then stored by index.
        source.SetListSize(static_cast<int>(s.list.size()));
        for (size_t i = 0; i < s.list.size(); ++i)
            source.SetListEntry(static_cast<int>(i), Parsed(s.list[i]));
        break;
    case CMacAddrSource::kRange:
        source.SetRange(s.range_sequential, Parsed(s.minimum), Parsed(s.maximum));
        break;
    default: source.SetFixedAddr(Parsed(s.fixed)); break;
    }
}

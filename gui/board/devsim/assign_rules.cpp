/*
 * Carries a port's connections through an editable copy in three steps: InitAssignChoice fills a
 * CAssignChoice from the port, CheckAssignChoice tests it and names the control at fault, and
 * ApplyAssignChoice writes it back. The start positions are held as text counted from 1, while the
 * port's start_index counts from 0. ApplyAssignChoice reports no errors, so the check has to pass
 * before it is called.
 */
#include "gui/board/devsim/assign_rules.h"

#include "gui/shell/core/fdskfile.h"
#include "gui/shell/core/number_field.h"
#include "gui/shell/core/strings.h"
#include "gui/streams/streams.h"

#include <algorithm>
#include <filesystem>

bool CAssignChoice::Assign(CDataStream* stream)
{
    if (std::find(assigned.begin(), assigned.end(), stream) != assigned.end()) return false;
    assigned.push_back(stream);
    return true;
}

void CAssignChoice::Remove(CDataStream* stream) { std::erase(assigned, stream); }

CAssignChoice InitAssignChoice(const CQzBusPortConnections& port)
{
    CAssignChoice c;
    // A cleared rx_connected wins over rx_from_dll: a disconnected port opens as kNoInput even if
    // the library flag is still set.
    c.rx = !port.rx_connected ? CAssignChoice::kNoInput
           : port.rx_from_dll ? CAssignChoice::kFromDll
                              : CAssignChoice::kFromStreams;
    c.tx_to_dll = port.tx_connected;
    c.rx_path = port.rx_dll.GetPathAsGiven();
    c.tx_path = port.tx_dll.GetPathAsGiven();
    c.assigned = port.rx_streams.streams;
    c.order = port.rx_streams.order;
    // The port keeps a single start index, so both edits open with the same number: index 0 shows
    // as "1", index 4 as "5".
    c.sequential_start = c.interleaved_start = std::to_string(port.rx_streams.start_index + 1);
    return c;
}

int TotalPackets(const std::vector<CDataStream*>& streams)
{
    int total = 0;
    for (const CDataStream* s : streams) total += s->GetPacketCount();
    return total;
}

namespace {

std::string CheckLibrary(const std::string& path, const std::string& project_dir)
{
    if (path.empty()) return LoadString(IDS_DLL_PATH_MISSING);
    // The error_code overload returns false instead of throwing, so a path that cannot be examined
    // ends in the same message as a missing file.
    std::error_code error;
    if (!std::filesystem::is_regular_file(MakeAbsolutePath(path, project_dir), error))
        return LoadString(IDS_DLL_MISSING);
    return "";
}

}  // namespace

std::string CheckAssignChoice(const CAssignChoice& c, const std::string& project_dir, int& field)
{
    std::string message;
    if (c.rx == CAssignChoice::kFromDll && !(message = CheckLibrary(c.rx_path, project_dir)).empty()) {
        field = 14216;
        return message;
    }
    if (c.tx_to_dll && !(message = CheckLibrary(c.tx_path, project_dir)).empty()) {
        field = 14223;
        return message;
    }
    if (c.rx == CAssignChoice::kFromStreams && !c.assigned.empty()) {
        // The sum is held at 0 or above before the cast, as a negative int would turn into a huge
        // unsigned limit.
        const unsigned total = static_cast<unsigned>(std::max(TotalPackets(c.assigned), 0));
        unsigned value = 0;
        // A set whose streams have no packets yet allows no start at all:
        // the range message names 1 to 0, as it does for any other value.
        if (!ReadUnsignedField(c.sequential_start, 1, total, value, message)) {
            field = 14006;
            return message;
        }
        // Both edits are checked whatever order is chosen, so a wrong interleaved start also stops
        // a sequential or random choice.
        if (!ReadUnsignedField(c.interleaved_start, 1, total, value, message)) {
            field = 14239;
            return message;
        }
    }
    return "";
}

void ApplyAssignChoice(const CAssignChoice& c, CQzBusPortConnections& port, const std::string& project_dir)
{
    switch (c.rx) {
    case CAssignChoice::kNoInput: port.rx_connected = false; break;
    case CAssignChoice::kFromDll: port.SetRxDll(c.rx_path, project_dir); break;
    default: port.UseRxStreams(); break;
    }
    if (c.tx_to_dll)
        port.SetTxDll(c.tx_path, project_dir);
    else
        port.tx_connected = false;
    CQzBusPortStreams& set = port.rx_streams;
    // The stream list is stored for each kind of input, so it is kept even when the port is set to
    // no input or to a library.
    set.streams = c.assigned;
    unsigned start = 0;
    std::string ignored;
    // The check does not hand on the numbers it read, so the text of the chosen order is converted
    // again here, with no packet limit. If that fails, the order is still stored but the start is
    // left alone. Random order reads neither edit.
    switch (c.order) {
    case CQzBusPortStreams::kRandom: set.order = CQzBusPortStreams::kRandom; break;
    case CQzBusPortStreams::kInterleaved:
        set.order = CQzBusPortStreams::kInterleaved;
        if (ReadUnsignedField(c.interleaved_start, 1, 0xFFFFFFFFu, start, ignored)) set.SetInterleaved(static_cast<int>(start));
        break;
    default:
        set.order = CQzBusPortStreams::kSequential;
        if (ReadUnsignedField(c.sequential_start, 1, 0xFFFFFFFFu, start, ignored)) set.SetSequential(static_cast<int>(start));
        break;
    }
}

/*
 * Translates between a port's connections and the choices a dialog shows. FromConnections fills
 * the choices, CheckLibraryPath and TotalPackets supply the limits to check them against, and
 * ApplyTo writes them back without checking anything itself.
 */
#include "gui/board/port_assign.h"

#include "gui/shell/core/fdskfile.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/textfile.h"
#include "gui/streams/streams.h"

CPortAssignment CPortAssignment::FromConnections(const CQzBusPortConnections& port)
{
    CPortAssignment a;
    a.rx = !port.rx_connected ? kNoInput : port.rx_from_dll ? kRxDll : kRxStreams;
    a.tx = port.tx_connected ? kTxDll : kNoOutput;
    a.rx_path = port.rx_dll.GetPathAsGiven();
    a.tx_path = port.tx_dll.GetPathAsGiven();
    a.order = port.rx_streams.order;
    // Both orders get the same start, shown from 1: a start_index of 0 appears as 1.
    a.sequential_start = a.interleaved_start = port.rx_streams.start_index + 1;
    return a;
}

int CPortAssignment::TotalPackets(const CQzBusPortStreams& set)
{
    int total = 0;
    for (const CDataStream* s : set.streams)
        total += s->GetPacketCount();
    return total;
}

int CPortAssignment::CheckLibraryPath(const std::string& path, const std::string& project_dir)
{
    if (path.empty())
        return IDS_DLL_PATH_MISSING;
    FileStatus status;
    // A relative path is made absolute first, so the result does not depend on the current folder.
    if (!GetFileStatus(MakeAbsolutePath(path, project_dir), status) || !status.regular)
        return IDS_DLL_MISSING;
    return 0;
}

void CPortAssignment::ApplyTo(CQzBusPortConnections& port, const std::string& project_dir) const
{
    // Choosing no input only clears the connected flag, so the library path and streams remain for
    // a later choice.
    if (rx == kRxDll)
        port.SetRxDll(rx_path, project_dir);
    else if (rx == kRxStreams)
        port.UseRxStreams();
    else
        port.rx_connected = false;
    if (tx == kTxDll)
        port.SetTxDll(tx_path, project_dir);
    else
        port.tx_connected = false;
    // Random order has no start value, so start_index is left alone.
    if (order == CQzBusPortStreams::kInterleaved)
        port.rx_streams.SetInterleaved(interleaved_start);
    else if (order == CQzBusPortStreams::kRandom)
        port.rx_streams.order = CQzBusPortStreams::kRandom;
    else
        port.rx_streams.SetSequential(sequential_start);
}

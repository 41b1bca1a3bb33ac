// The Assign ZE Rav Port I/O dialog's choices for one port, without the
// window: where the receive side takes its data (nothing, a port library
// or the port's streams), where the transmit side sends it, and the order
// in which the assigned streams' packets are played. The dialog edits a
// copy of the port's connections; OK writes these choices into the copy.
#pragma once

#include "gui/board/qzbus.h"

#include <string>

struct CPortAssignment {
    enum Rx { kNoInput, kRxDll, kRxStreams };
    enum Tx { kNoOutput, kTxDll };

    int rx = kNoInput;
    int tx = kNoOutput;
    std::string rx_path, tx_path;
    int order = CQzBusPortStreams::kSequential;
    // 1-based, as the dialog shows them.
    int sequential_start = 1;
    int interleaved_start = 1;

    static CPortAssignment FromConnections(const CQzBusPortConnections& port);
    // The packets of the assigned streams together: the start values'
    // upper limit (none to check while no stream is assigned).
    static int TotalPackets(const CQzBusPortStreams& set);
    // 0 when the path of a chosen library is fine, else the message: no
    // path, or no such file (a folder is none; a relative path is taken in
    // the project folder).
    static int CheckLibraryPath(const std::string& path, const std::string& project_dir);
    // Writes the choices; the streams assigned are already the set's.
    void ApplyTo(CQzBusPortConnections& port, const std::string& project_dir) const;
};

// The Assign ZE Rav Port I/O dialog's choices for one port, without its
// window: what feeds the receive side (nothing, a plug-in library or a set
// of data streams with their packet order) and where the transmit side
// goes (nothing or a library), how the dialog opens on a port's
// connections, what OK checks and what it stores.
#pragma once

#include "gui/board/qzbus.h"

#include <string>
#include <vector>

struct CAssignChoice {
    enum Rx { kNoInput, kFromDll, kFromStreams };
    int rx = kNoInput;
    bool tx_to_dll = false;
    std::string rx_path;  // as the user gave it
    std::string tx_path;
    std::vector<CDataStream*> assigned;
    int order = CQzBusPortStreams::kSequential;
    // The two start edits, counted from 1.
    std::string sequential_start = "1";
    std::string interleaved_start = "1";

    // Adds the stream unless it is assigned already; false then.
    bool Assign(CDataStream* stream);
    void Remove(CDataStream* stream);
};

CAssignChoice InitAssignChoice(const CQzBusPortConnections& port);
// The assigned streams' packets together: the start edits' limit.
int TotalPackets(const std::vector<CDataStream*>& streams);

// OK's checks in order: the receive library's path is given and names a
// file (relative paths against the project folder), the same for the
// transmit library, and with streams assigned both start values lie
// within 1 and the streams' packets. The message, or "" when the choice
// stands; field says which control keeps the focus (14216, 14223, 14006,
// 14239).
std::string CheckAssignChoice(const CAssignChoice& choice, const std::string& project_dir, int& field);
// What OK stores into the port's connections.
void ApplyAssignChoice(const CAssignChoice& choice, CQzBusPortConnections& port, const std::string& project_dir);

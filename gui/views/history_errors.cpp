/*
 * Turns the fault bits marked by the collectors into message texts and shows them to the user.
 */
#include "gui/views/history_errors.h"

#include "gui/shell/core/host.h"

const char* CHistoryFaults::Text(HistoryFault fault)
{
    switch (fault) {
    case HistoryFault::InvalidUpdateType:
        return "Invalid update type passed by transactor in reference status callback.";
    case HistoryFault::InvalidUnit:
        return "Invalid meta tag unit value passed by transactor in reference status callback.";
    case HistoryFault::QueueRead: return "Error getting state value from transactor.";
    case HistoryFault::QueueHandle: return "Error getting transactor handle to for a state.";
    case HistoryFault::MetaTag: return "Transactor error trying to get meta tag.";
    }
    return "";
}

std::vector<std::string> CHistoryFaults::Take()
{
    // Reads and clears in one atomic step, so a fault raised meanwhile lands either in this batch
    // or in the next and is not lost. Relaxed order is enough because the bits guard no other
    // data.
    uint32_t bits = pending_.exchange(0, std::memory_order_relaxed);
    std::vector<std::string> texts;
    for (HistoryFault f : {HistoryFault::InvalidUpdateType, HistoryFault::InvalidUnit,
                           HistoryFault::QueueRead, HistoryFault::QueueHandle, HistoryFault::MetaTag})
        if (bits & static_cast<uint32_t>(f))
            texts.emplace_back(Text(f));
    return texts;
}

void CHistoryFaults::ShowPending()
{
    // Take has emptied the set before the first box opens, so a fault raised while a box is up
    // waits for the next call.
    for (const std::string& text : Take())
        AskUser(text, Buttons::Ok, BoxIcon::Warning);
}

CHistoryFaults& HistoryFaults()
{
    static CHistoryFaults faults;
    return faults;
}

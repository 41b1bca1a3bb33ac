#include "gui/views/history_errors.h"

#include "gui/shell/core/host.h"

const char* CHistoryFaults::Text(HistoryFault fault)
{
    switch (fault) {
    case HistoryFault::InvalidUpdateType:
        return "Invalid update type passed by transactor in reference status callback.";
    case HistoryFault::InvalidUnit:
        return "Invalid meta tag unit value passed by transactor in reference status callback.";
    case HistoryFault::QueueRead:
        return "Unable to read queue state from the simulator.";
    }
    return "";
}

std::vector<std::string> CHistoryFaults::Take()
{
    uint32_t bits = pending_.exchange(0, std::memory_order_relaxed);
    std::vector<std::string> texts;
    for (HistoryFault f : {HistoryFault::InvalidUpdateType, HistoryFault::InvalidUnit, HistoryFault::QueueRead})
        if (bits & static_cast<uint32_t>(f))
            texts.emplace_back(Text(f));
    return texts;
}

void CHistoryFaults::ShowPending()
{
    for (const std::string& text : Take())
        AskUser(text, Buttons::Ok, BoxIcon::Warning);
}

CHistoryFaults& HistoryFaults()
{
    static CHistoryFaults faults;
    return faults;
}

/*
 * Builds a chip's fixed set of queue histories from a table of name pairs and finds one of them by
 * its display name.
 */
#include "gui/views/run_state.h"

CChipQueueHistory::CChipQueueHistory()
{
    static const char* const names[][2] = {
        {"SDRAM Order", "dc.order_queue"},     {"SDRAM Odd Bank", "dc.odd_bank_queue"},
        {"SDRAM Even Bank", "dc.even_bank_queue"}, {"SDRAM Priority", "dc.priority_queue"},
        {"SRAM Order", "sc.order_queue"},      {"SRAM Read", "sc.read_queue"},
        {"SRAM Priority", "sc.priority_queue"}, {"SRAM Read Lock", "sc.rd_lk_queue"},
        {"SRAM Lock CAM", "sc.cam"},           {"Pull Engine", "fbi.push_fifo"},
        {"Push Engine", "fbi.pull_fifo"},      {"Hash", "fbi.hash_fifo"},
    };
    for (const auto& n : names) queues.push_back(std::make_unique<CQueueHistory>(n[0], n[1]));
}

// The name must match exactly, case included. The pointer handed out still belongs to queues, and
// a miss sets it to null besides returning false.
bool CChipQueueHistory::FindByName(const std::string& name, CQueueHistory*& queue) const
{
    for (const auto& q : queues)
        if (q->display_name == name) {
            queue = q.get();
            return true;
        }
    queue = nullptr;
    return false;
}

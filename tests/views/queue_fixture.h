// Shared by the queue status tests: a simulator stand-in whose FIFOs hold
// the packets the test sets (a packet is its first word), whose meta tags
// name instruction 0x40 + packet issued in cycle 500 + packet, and whose
// decoder gives the packet as the command code, address 0x100, the unit
// asked for as the FIFO address (not valid) and thread 1:2.
#pragma once

#include "gui/views/history_states.h"

#include <map>
#include <string>
#include <vector>

// The queues of a simulator stand-in: each FIFO a list of packets (a packet
// is its first word), the handles given out in the order asked.
struct FifoStandIn : IHistoryStates {
    std::map<std::string, int> handles;
    std::map<int, std::vector<uint32_t>> fifos;
    bool fail_fullness = false;

    int GetHandle(const std::string& name) override
    {
        auto [it, added] = handles.emplace(name, static_cast<int>(handles.size()));
        return it->second;
    }
    bool GetValue(int, uint32_t&) override { return false; }
    bool GetFifoFullness(int h, int& count, int& capacity) override
    {
        if (fail_fullness)
            return false;
        count = static_cast<int>(fifos[h].size());
        capacity = 16;
        return true;
    }
    bool GetFifoEntry(int h, int position, uint32_t* words) override
    {
        words[0] = fifos[h].at(static_cast<size_t>(position));
        words[1] = words[2] = words[3] = 0;
        return true;
    }
};

struct QueueFifoStates : FifoStandIn {
    bool decodes = true;

    // Every queue holds the packets.
    void SetAll(const std::vector<uint32_t>& packets)
    {
        for (auto& [name, handle] : handles)
            fifos[handle] = packets;
    }
    bool GetMetaTag(const uint32_t* packet, uint32_t* record) override
    {
        record[4] = 0x40 + packet[0];
        record[12] = 500 + packet[0];
        return true;
    }
    bool GetElementCount(int, int& count) override
    {
        count = 0;
        return true;
    }
    bool DecomposeRefPacket(const uint32_t* packet, uint32_t* record, int unit) override
    {
        if (!decodes)
            return false;
        record[0] = packet[0];
        record[1] = 0x100;
        record[2] = static_cast<uint32_t>(unit);
        record[14] = 1;
        record[15] = 1;
        record[16] = 2;
        return true;
    }
};

// The session's debug target as the run-state collectors and the ZE Rav
// device simulation read it: states by handle, taken by name once when the
// simulation is initialised and read through the handle every cycle.
#pragma once

#include "gui/board/qzbus_sim_access.h"
#include "gui/debug/session/dira_target.h"
#include "gui/views/dira_statistic.h"
#include "gui/views/history_states.h"

// The thread, queue and program-counter collectors' reads. A state wider
// than the reads' own buffer is refused at its handle (the simulator copies
// a value whole), so that no per-cycle read can overrun.
class CDiraHistoryStates : public IHistoryStates {
public:
    static constexpr int kMaxWords = 64;
    explicit CDiraHistoryStates(CDiraInterface& target) : target_(target) {}

    int GetHandle(const std::string& name) override;
    bool GetValue(int handle, uint32_t& value) override;
    // One call to the simulator for the set (the collectors give only
    // handles the simulator issued).
    void GetValues(const int* handles, int count, uint32_t* values) override;
    void DeleteHandle(int handle) override;
    bool GetFifoFullness(int handle, int& count, int& capacity) override;
    bool GetFifoEntry(int handle, int position, uint32_t* words) override;
    bool GetMetaTag(const uint32_t* packet, uint32_t* record) override;
    int GetArrayElement(int handle, int element, uint32_t* words) override;
    bool GetCamData(int handle, int entry, uint32_t* words) override;
    bool GetElementCount(int handle, int& count) override;
    bool DecomposeRefPacket(const uint32_t* packet, uint32_t* record, int unit) override;

private:
    CDiraInterface& target_;
};

// The device simulation's reads and drives, and its bus clients (which the
// simulator takes only while it initialises the simulation).
class CDiraQzBusAccess : public CQzBusSimAccess {
public:
    explicit CDiraQzBusAccess(CDiraInterface& target) : target_(target) {}

    int get_handle(const char* name, int element) override;
    bool get_state_value(int handle, uint32_t& value) override;
    bool set_state_value(int handle, uint32_t value) override;
    void delete_handle(int handle) override;
    bool add_bus_client(const char* bus, const char* client) override;

private:
    CDiraInterface& target_;
};

// The statistics collectors' descriptions and buckets.
class CDiraStatisticReader : public IStatisticReader {
public:
    explicit CDiraStatisticReader(CDiraInterface& target) : target_(target) {}
    bool GetCharacteristic(int handle, DIRA_STAT_CHARACTERISTIC& record) override;
    bool GetBucket(int handle, int bucket, int32_t& count, std::string* name) override;

private:
    CDiraInterface& target_;
};

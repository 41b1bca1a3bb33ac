// How the history collectors read the simulator: through handles that
// they resolve by name once, when the simulation is initialised.
#pragma once

#include <cstdint>
#include <string>

// The simulator's states as the session's debug target reaches them.
class IHistoryStates {
public:
    virtual ~IHistoryStates() = default;
    // -1 for a state the simulator does not know.
    virtual int GetHandle(const std::string& name) = 0;
    // Reads through a handle; what a failed read leaves in value is the
    // target's business.
    virtual bool GetValue(int handle, uint32_t& value) = 0;
    // Reads a set of handles at once, each value 0 when its read fails: a
    // target that can reads them all in one call to the simulator.
    virtual void GetValues(const int* handles, int count, uint32_t* values)
    {
        for (int i = 0; i < count; ++i) {
            values[i] = 0;
            if (!GetValue(handles[i], values[i]))
                values[i] = 0;
        }
    }
    virtual void DeleteHandle(int /*handle*/) {}

    // The queue collectors' reads. A target without them (the remote one)
    // keeps the defaults, which read nothing: its queues sample empty.
    virtual bool GetFifoFullness(int /*handle*/, int& /*count*/, int& /*capacity*/) { return false; }
    // Four packet words of the entry at a position from the oldest.
    virtual bool GetFifoEntry(int /*handle*/, int /*position*/, uint32_t* /*words*/) { return false; }
    // The reference-status record of a packet.
    virtual bool GetMetaTag(const uint32_t* /*packet*/, uint32_t* /*record*/) { return false; }
    // 1 for a valid element, -1 for an invalid one, 0 when it cannot be read.
    virtual int GetArrayElement(int /*handle*/, int /*element*/, uint32_t* /*words*/) { return 0; }
    // Four packet words of a CAM entry in use.
    virtual bool GetCamData(int /*handle*/, int /*entry*/, uint32_t* /*words*/) { return false; }
    // The number of elements of an arrayed state.
    virtual bool GetElementCount(int /*handle*/, int& /*count*/) { return false; }
    // The fields of a reference packet as the unit's model decodes it
    // (record of kDecomposedWords); false when the target cannot.
    virtual bool DecomposeRefPacket(const uint32_t* /*packet*/, uint32_t* /*record*/, int /*unit*/)
    {
        return false;
    }
    static constexpr int kDecomposedWords = 20;
};

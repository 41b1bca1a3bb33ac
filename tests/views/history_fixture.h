// Shared by the history tests: a simulator stand-in whose states the test
// sets by name, and reference-status records built from named fields.
#pragma once

#include "gui/views/reference.h"
#include "gui/views/sim_pc.h"

#include <map>
#include <set>
#include <string>
#include <vector>

// Handles are indexes into values, given out in order of first request from 0. The counters and
// the batched list let a test check how often and with which handles the code under test asks.
class FakeStates : public IHistoryStates {
public:
    // Unknown names are created with value 0, and a repeated name gets its first handle back. The
    // absent set is looked at first, so a name put there later is refused even if it already has a
    // handle.
    int GetHandle(const std::string& name) override
    {
        ++handle_requests;
        if (absent.count(name))
            return -1;
        auto it = handles.find(name);
        if (it != handles.end())
            return it->second;
        int h = static_cast<int>(values.size());
        handles[name] = h;
        values.push_back(0);
        return h;
    }
    // A handle out of range returns false and leaves value as it was, but the read is still
    // counted.
    bool GetValue(int handle, uint32_t& value) override
    {
        ++reads;
        if (handle < 0 || handle >= static_cast<int>(values.size()))
            return false;
        value = values[static_cast<size_t>(handle)];
        return true;
    }
    void GetValues(const int* set, int count, uint32_t* out) override
    {
        ++batches;
        batched.assign(set, set + count);
        IHistoryStates::GetValues(set, count, out);
    }
    // Goes through GetHandle, so it creates the state and adds to handle_requests; take a baseline
    // count after the last Set. The name must not be in absent.
    void Set(const std::string& name, uint32_t v) { values[static_cast<size_t>(GetHandle(name))] = v; }

    std::set<std::string> absent;  // states the simulator lacks
    std::vector<int> batched;      // the last batch's handles
    long batches = 0;
    std::map<std::string, int> handles;
    std::vector<uint32_t> values;
    int handle_requests = 0;
    long reads = 0;
};

// Designated initializers must follow the order of these fields, so moving one breaks the tests
// that build records.
struct Rec {
    int unit = kRecordSram, kind = 1, signal = 0, engine = 0, context = 0, sig_engine = 0, sig_context = 0;
    int count = 1, last_address = 0, rmw = 0, issue = 0, type = 0;
    // -1 stands for an event that has not happened; Make stores it as 0xFFFFFFFF.
    int queued = -1, dequeued = -1, done = -1, signalled = -1, consumed = -1, done2 = -1;

    RefStatusRecord Make() const
    {
        // Zeroed first, so words without a field here read as 0.
        RefStatusRecord r{};
        auto w = [&](int i, int v) { r[static_cast<size_t>(i)] = static_cast<uint32_t>(v); };
        w(refword::kUnit, unit);
        w(refword::kKind, kind);
        w(refword::kSignal, signal);
        w(refword::kEngine, engine);
        w(refword::kContext, context);
        w(refword::kSignalledEngine, sig_engine);
        w(refword::kSignalledContext, sig_context);
        w(refword::kCount, count);
        w(refword::kLastAddress, last_address);
        w(refword::kRmw, rmw);
        w(refword::kIssueCycle, issue);
        w(refword::kUpdateType, type);
        w(refword::kQueued, queued);
        w(refword::kDequeued, dequeued);
        w(refword::kDone, done);
        w(refword::kSignalled, signalled);
        w(refword::kConsumed, consumed);
        w(refword::kDone2, done2);
        return r;
    }
};

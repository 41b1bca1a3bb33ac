// The signal list of the ZE Rav Device Status bar: one row per pin group of
// the shown bus, its name and its value in hexadecimal, shown logically
// (active-low signals inverted, 1 meaning asserted) or as the level on the
// pin. Which rows exist depends on the bus mode the chip's ready-bus
// template sets; one manager per mode makes that mode's rows, and the bar
// shows the manager that matches the bus. The values are the bus's own
// samples of the current cycle: the managers never ask the simulator.
#pragma once

#include "gui/board/qzbus.h"

#include <cstdint>
#include <string>
#include <vector>

struct CSignalRow {
    const char* name;
    CQzBus::Signal signal;
    bool xsw;  // a row of the bus-switch device, on a switched chip pair only
    uint32_t last = 0;
    bool changed = false;
    std::string text;
};

class CQzBusSigListMgr {
public:
    virtual ~CQzBusSigListMgr() = default;

    // Makes the rows for the bus (the switch's rows only on a bus of
    // connection kind 3); none empties the list. The next update marks
    // nothing as changed.
    virtual void SetBus(CQzBus* bus);
    // Every row's value from the bus's latest samples, and its changed
    // mark: the value differs from the last update's. Nothing without a
    // bus.
    virtual void Update(bool show_logical);

    CQzBus* Bus() const { return bus_; }
    const std::vector<CSignalRow>& Rows() const { return rows_; }

    struct Signal {
        const char* name;
        CQzBus::Signal signal;
    };

protected:
    explicit CQzBusSigListMgr(std::vector<Signal> rows) : signals_(std::move(rows)) {}

private:
    std::vector<Signal> signals_;
    CQzBus* bus_ = nullptr;
    std::vector<CSignalRow> rows_;
    bool first_update_ = true;
};

// Bidirectional bus, timing for one or two MACs.
class CBi1_2MacSigListMgr : public CQzBusSigListMgr {
public:
    CBi1_2MacSigListMgr();
};

// Bidirectional bus, timing for three and more MACs.
class CBi3PlusMacSigListMgr : public CQzBusSigListMgr {
public:
    CBi3PlusMacSigListMgr();
};

// Unidirectional bus, timing for one or two MACs.
class CUni1_2MacSigListMgr : public CQzBusSigListMgr {
public:
    CUni1_2MacSigListMgr();
};

// Unidirectional bus, timing for three and more MACs.
class CUni3PlusMacSigListMgr : public CQzBusSigListMgr {
public:
    CUni3PlusMacSigListMgr();
};

// A simulator that holds named 32-bit states and bus clients in a table,
// for driving the device simulation without a chip: the tests and the
// device simulation's screenshots set what the chip would put on its pins
// and read what the device simulation drove.
#pragma once

#include "gui/board/qzbus_sim_access.h"

#include <map>
#include <string>
#include <vector>

class FakeDira : public CQzBusSimAccess {
public:
    // States that exist; a name not listed gives no handle.
    void AddState(const std::string& name, uint32_t value = 0)
    {
        handles_[name] = static_cast<int>(values_.size());
        values_.push_back(value);
        names_.push_back(name);
    }
    void Set(const std::string& name, uint32_t value) { values_[handles_.at(name)] = value; }
    uint32_t Get(const std::string& name) const { return values_[handles_.at(name)]; }
    bool Has(const std::string& name) const { return handles_.count(name) != 0; }

    int get_handle(const char* name, int) override
    {
        ++handle_requests;
        auto it = handles_.find(name);
        return it == handles_.end() ? -1 : it->second;
    }
    bool get_state_value(int handle, uint32_t& value) override
    {
        if (handle < 0 || handle >= static_cast<int>(values_.size()))
            return false;
        value = values_[static_cast<size_t>(handle)];
        return true;
    }
    bool set_state_value(int handle, uint32_t value) override
    {
        if (handle < 0 || handle >= static_cast<int>(values_.size()))
            return false;
        values_[static_cast<size_t>(handle)] = value;
        if (record_writes)
            writes.push_back({names_[static_cast<size_t>(handle)], value});
        return true;
    }
    void delete_handle(int handle) override { deleted.push_back(handle); }
    bool add_bus_client(const char* bus, const char* client) override
    {
        clients.push_back(std::string(bus) + " <- " + client);
        if (!Has(bus) || refuse_clients)
            return false;
        AddState(client);
        return true;
    }

    int handle_requests = 0;
    bool refuse_clients = false;
    std::vector<int> deleted;
    std::vector<std::string> clients;
    // Every write, in order: state name and value (while recording).
    bool record_writes = false;
    std::vector<std::pair<std::string, uint32_t>> writes;

private:
    std::map<std::string, int> handles_;
    std::vector<uint32_t> values_;
    std::vector<std::string> names_;
};

// The pins and buses of one unnamed chip as the device simulation reads
// and drives them, at their idle values.
inline void add_chip_pins(FakeDira& dira, uint32_t template_ctl = 0x300)
{
    for (const char* bus : {"fdat_lo", "fdat_hi", "fbe_lo_l", "fbe_hi_l", "sop", "eop", "rxfail", "rdybus",
                            "fps", "gpio", "sop32_xmit", "eop32_xmit", "fast_rx1", "fast_rx2"})
        dira.AddState(bus);
    dira.AddState("portctl_l", 15);
    dira.AddState("rdyctl_l", 15);
    dira.AddState("rdyctl_4_l", 1);
    dira.AddState("fbi.fbus.rdybus_template_ctl", template_ctl);
}

// A switch system driven cycle by cycle as the plug-in drives it, with the
// chips' pins as plain values and the device's messages collected.
#pragma once

#include <string>
#include <vector>

#include "models/xsw/adaptors.h"
#include "models/xsw/device.h"

namespace xsw_test {

inline std::string& messages()
{
    static std::string m;
    return m;
}

inline void collect(const char* text, bool prefix)
{
    if (prefix)
        messages() += "fbus> ";
    messages() += text;
}

// Sets a register as if the last clock had given it v.
inline void force(xsw::Clocked_reg& r, uint32_t v)
{
    r.set(v);
    r.clock();
}

// One lane's inputs to an input segment for the next clock.
inline void lane(xsw::Input_segment& s, uint32_t data, bool start, bool idle, bool end = false)
{
    s.data.set(data);
    s.start.set(start);
    s.idle.set(idle);
    s.end.set(end);
}

struct Harness {
    explicit Harness(int devices, std::vector<bool> slave)
        : io(slave.size()), sys((xsw::set_message_sink(collect), messages().clear(), devices), slave)
    {
        for (size_t k = 0; k < slave.size(); ++k)
            io[k].slave = slave[k];
    }
    xsw::Device& dev(int d = 0) { return sys.device(d); }
    // One fbus cycle: the devices run and drive, then the pins as the
    // caller left them in io are sampled.
    void cycle()
    {
        sys.step();
        xsw::drive_adaptor(sys, io);
        xsw::sample_adaptor(sys, io);
    }
    // Just the devices, with the input registers set by hand.
    void clock_and_evaluate() { sys.step(); }

    std::vector<xsw::Link_io> io;
    xsw::System sys;
};

}  // namespace xsw_test

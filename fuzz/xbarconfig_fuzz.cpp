// The bus-switch plug-in's configuration text, and then the pins of the
// chips it joins: the input is the configuration line, and whatever
// follows its first newline feeds the links' sampled pins, one byte per
// pin per cycle. A refused text builds nothing; an accepted one splits
// into clean parts and its devices run on any pin values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/harness.h"
#include "models/xsw/adaptors.h"
#include "models/xsw/config.h"

namespace {

void check_parts(const xsw::Config& c)
{
    if (c.devices != 1 && c.devices != 2 && c.devices != 4)
        fuzz::fail("accepted %d devices", c.devices);
    if (c.links.size() != static_cast<size_t>(2 * c.devices))
        fuzz::fail("%zu links for %d devices", c.links.size(), c.devices);
    for (const xsw::Link_entry& e : c.links) {
        for (const std::string* part : {&e.chip, &e.peer}) {
            if (part->empty() || part->find_first_of("/ \t\n\r\f\v") != std::string::npos)
                fuzz::fail("entry part \"%s\" is empty or holds a separator", part->c_str());
        }
        if (!e.slave && e.peer != "BAD")
            fuzz::fail("master link with peer \"%s\"", e.peer.c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("xbarconfig");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t nl = input.find('\n');
    const auto cfg = xsw::parse_config(input.substr(0, nl));
    if (!cfg)
        return 0;
    check_parts(*cfg);
    std::vector<bool> slave;
    for (const xsw::Link_entry& e : cfg->links)
        slave.push_back(e.slave);
    xsw::System sys(cfg->devices, slave);
    std::vector<xsw::Link_io> io(slave.size());
    for (size_t k = 0; k < io.size(); ++k)
        io[k].slave = slave[k];
    std::string_view pins = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
    size_t at = 0;
    auto next = [&]() -> uint32_t { return at < pins.size() ? static_cast<uint8_t>(pins[at++]) : 0; };
    // At most 256 cycles, whatever the input's length.
    for (int cycle = 0; cycle < 256 && at < pins.size(); ++cycle) {
        sys.step();
        xsw::drive_adaptor(sys, io);
        for (xsw::Link_io& l : io) {
            const uint32_t flags = next();
            l.tx_data = 0;
            for (int shift = 0; shift < 32; shift += 8)  // in order: one byte a statement
                l.tx_data |= next() << shift;
            l.tx_start = flags & 1;
            l.tx_end = flags >> 1 & 1;
            l.gpio = flags >> 2 & 1;
            l.slave_ready_control = flags >> 3 & 1;
            l.ready_control = flags >> 4;
            l.ready_bus = next();
            l.poll_ready_bus = next();
        }
        xsw::sample_adaptor(sys, io);
    }
    return 0;
}

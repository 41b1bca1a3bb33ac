// The device simulation's template readers: the input is a template file,
// read as a device template into the Add ZE Rav Device dialog's current
// parameters and applied as a stream map to a bus of two devices of two
// ports with three data streams. Reading never changes the file; a device
// template that does not load leaves the current parameters as they were;
// a stream map that does not fit changes no port; an applied map gives the
// ports only streams of the project, each once.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/harness.h"
#include "gui/board/devsim/device_templates.h"
#include "gui/board/devsim/stream_maps.h"
#include "gui/streams/streams.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("devsim_templates");
    return 0;
}

namespace {

std::string Describe(const CQzBusConnections& c)
{
    std::string text;
    for (const auto& d : c.devices)
        for (const auto& p : d.ports) {
            text += std::to_string(p.rx_connected) + std::to_string(p.rx_from_dll) +
                    std::to_string(p.tx_connected) + std::to_string(p.rx_streams.order) + ":" +
                    std::to_string(p.rx_streams.start_index) + ":" + p.rx_dll.GetAbsolutePath() + ":" +
                    p.tx_dll.GetAbsolutePath() + ":";
            for (const CDataStream* s : p.rx_streams.streams)
                text += s->name + ",";
            text += ";";
        }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string name = "input.fgt";
    fuzz::write_file(name, data, size);
    const std::string before = fuzz::read_file(name);

    CDeviceTemplates& templates = CDeviceTemplates::Instance();
    templates.Reset();
    if (CDeviceTemplateInfo* entry = templates.ImportTemplateFile(name)) {
        templates.current_params.description = "kept";
        if (!templates.Select(entry) &&
            (templates.current_params.description != "kept" || templates.current_params.num_ports != 1))
            fuzz::fail("a device template that did not load changed the current parameters");
    }
    templates.Reset();

    CDataStreamsMgr streams;
    for (const char* n : {"A", "B", "C"}) {
        auto s = std::make_unique<CEthernetIpStream>();
        s->name = n;
        streams.streams.push_back(std::move(s));
    }
    CQzBus bus("b");
    for (int d = 0; d < 2; ++d) {
        auto device = std::make_unique<CQzBusDevice>(&bus);
        device->device_number = d;
        CQzBusDeviceParams params;
        params.num_ports = 2;
        device->SetDeviceParams(params);
        bus.AddDevice(std::move(device));
    }
    CQzBusConnections connections;
    connections.InitFromBus(bus);
    connections.devices[1].ports[1].SetTxDll("sink.so", "/project/");
    const std::string was = Describe(connections);
    if (!ApplyStreamMap(name, "input", connections, streams, "/project/")) {
        if (Describe(connections) != was)
            fuzz::fail("a stream map that did not fit changed a port");
    } else {
        for (const auto& d : connections.devices)
            for (const auto& p : d.ports)
                for (size_t i = 0; i < p.rx_streams.streams.size(); ++i) {
                    CDataStream* found = nullptr;
                    const CDataStream* s = p.rx_streams.streams[i];
                    if (!streams.FindStream(s->name, found) || found != s)
                        fuzz::fail("a port got a foreign stream");
                    for (size_t j = 0; j < i; ++j)
                        if (p.rx_streams.streams[j] == s)
                            fuzz::fail("a port got stream %s twice", s->name.c_str());
                }
    }

    if (fuzz::read_file(name) != before)
        fuzz::fail("reading changed the template file");
    return 0;
}

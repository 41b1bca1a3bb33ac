// A simulator session for the device simulation's tests: the simulator
// library loaded at run time, one unnamed chip built through console lines,
// the device simulation bound from a foreign model's initialisation (the
// only time the simulator takes new bus clients) and clocked from the
// "sim.time" transition callback on every new ZE rav cycle, as a debug
// session does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "gui/board/qzbus.h"
#include "gui/board/qzbus_sim_access.h"
#include "gui/shell/core/error.h"
#include "gui/streams/streams.h"
#include "kernel/dira/dira.h"

namespace qzbus_test {

using Packet = std::vector<uint8_t>;

// Packets of a stream, one group per packet, as the streams model will
// give them; keyed by the stream object.
class Packet_source : public IStreamPacketSource {
public:
    void Add(CDataStream* stream, std::vector<Packet> packets)
    {
        streams_.push_back({stream, std::move(packets)});
    }
    void GeneratePackets(CDataStream& stream, std::vector<CQzBusPacketGroup>& groups) override
    {
        for (auto& [s, packets] : streams_)
            if (s == &stream)
                for (const Packet& p : packets) {
                    CQzBusPacketGroup g;
                    g.packets.push_back({static_cast<int>(p.size()), p.data()});
                    groups.push_back(std::move(g));
                }
    }

    int CountFrames(const CDataStream& stream) const override
    {
        for (auto& [s, packets] : streams_)
            if (s == &stream)
                return static_cast<int>(packets.size());
        return 0;
    }

private:
    std::vector<std::pair<CDataStream*, std::vector<Packet>>> streams_;
};

// A packet of n bytes that no other seed repeats.
inline Packet make_packet(size_t n, uint32_t seed)
{
    Packet p(n);
    uint32_t x = seed * 2654435761u + 7;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        p[i] = static_cast<uint8_t>(x >> 16);
    }
    return p;
}

// The loop-back runs' stream: n packets of mixed sizes (1 to 150 bytes),
// played to the ports while the object lives.
struct LoopBackStream {
    explicit LoopBackStream(uint32_t n)
    {
        for (uint32_t k = 0; k < n; ++k)
            packets.push_back(make_packet(1 + (k * 37) % 150, k));
        source.Add(&stream, packets);
        SetStreamPacketSource(&source);
    }
    ~LoopBackStream() { SetStreamPacketSource(nullptr); }
    LoopBackStream(const LoopBackStream&) = delete;
    LoopBackStream& operator=(const LoopBackStream&) = delete;

    std::vector<Packet> packets;
    CEthernetIpStream stream;
    Packet_source source;
};

// A log record's bytes text: hexadecimal, a blank after every fourth byte.
inline std::string hex_record(const Packet& p)
{
    std::string s;
    char h[4];
    for (size_t i = 0; i < p.size(); ++i) {
        std::snprintf(h, sizeof h, "%.2x", p[i]);
        s += h;
        if ((i + 1) % 4 == 0)
            s += ' ';
    }
    return s;
}

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The lines of a log, each without its CR LF; a line without CR LF (a cut
// record) is kept with a mark so that it never equals a whole one.
inline std::vector<std::string> log_records(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at) + "<cut>");
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

class Session {
public:
    // The manager is bound when the chip is initialised; it must be set up
    // before.
    explicit Session(CQzBusMgr& mgr) : mgr_(mgr)
    {
        current_ = this;
        std::string error;
        if (!lib_.Load(KIT_BINARY_DIR "/simcore/libsimcore.so", error)) {
            failure = error;
            return;
        }
#define FETCH(name) name##_ = reinterpret_cast<decltype(&::name)>(lib_.Symbol(#name))
        FETCH(DIRA_initialize);
        FETCH(DIRA_init_gui_console);
        FETCH(DIRA_gui_execute_command);
        FETCH(DIRA_Register_Foreign_Model);
        FETCH(DIRA_Define_Callback_Output_Message);
        FETCH(DIRA_Define_Callback_State_Transition);
        FETCH(DIRA_Define_Cancel_Callback_State_Transition);
        FETCH(DIRA_clock_cycle);
        FETCH(DIRA_stop_execution);
        FETCH(DIRA_register_console_function);
#undef FETCH
        if (!DIRA_initialize_ || !DIRA_initialize_()) {
            failure = "the simulator does not start";
            return;
        }
        DIRA_Define_Callback_Output_Message_([](const char* t) {
            std::lock_guard<std::mutex> g(current_->output_lock_);
            current_->output_ += t;
        });
        DIRA_Register_Foreign_Model_(
            "qzbus_sim",
            [] {
                current_->mgr_.BindToSimulator(&current_->lib_);
                return 1;
            },
            [] { return 1; }, [] { return 1; }, [] { return 1; }, [] { return 1; });
        // The console function a debug session offers the user's scripts.
        DIRA_register_console_function_("start_packet_receive",
                                        reinterpret_cast<DIRA_CONSOLE_FUNCTION>(+[]() -> int {
                                            current_->mgr_.StartPacketReceive();
                                            return 1;
                                        }),
                                        0, 0);
        DIRA_init_gui_console_();
        for (const char* line : {"chip", "mem_init sram 4k", "mem_init sdram 1M", "init"})
            DIRA_gui_execute_command_(line);
        const int time = lib_.get_handle("sim.time", -1);
        if (time < 0) {
            failure = "no sim.time";
            return;
        }
        DIRA_Define_Cancel_Callback_State_Transition_(time, [](int, void*) { return 1; });
        DIRA_Define_Callback_State_Transition_(time, 0, &Session::OnTimeTick, nullptr);
        ready = true;
    }

    ~Session()
    {
        current_ = nullptr;
    }

    // One console line; what the simulator printed meanwhile.
    std::string Run(const std::string& line)
    {
        {
            std::lock_guard<std::mutex> g(output_lock_);
            output_.clear();
        }
        DIRA_gui_execute_command_(line.c_str());
        std::lock_guard<std::mutex> g(output_lock_);
        return output_;
    }

    CQzBusSimLibrary& Dira()
    {
        return lib_;
    }

    bool ready = false;
    std::string failure;

private:
    static int OnTimeTick(int, void*)
    {
        Session& s = *current_;
        const int64_t fbus = s.DIRA_clock_cycle_(DIRA_CLK_FBUS);
        if (fbus == s.last_fbus_)
            return 1;
        s.last_fbus_ = fbus;
        const int64_t core = s.DIRA_clock_cycle_(DIRA_CLK_CORE);
        if (!s.mgr_.Clock(static_cast<uint32_t>(fbus), static_cast<uint32_t>(core)))
            s.DIRA_stop_execution_();
        return 1;
    }

    static inline Session* current_ = nullptr;
    CQzBusMgr& mgr_;
    CQzBusSimLibrary lib_;
    int64_t last_fbus_ = -1;
    std::mutex output_lock_;
    std::string output_;
    decltype(&::DIRA_initialize) DIRA_initialize_ = nullptr;
    decltype(&::DIRA_init_gui_console) DIRA_init_gui_console_ = nullptr;
    decltype(&::DIRA_gui_execute_command) DIRA_gui_execute_command_ = nullptr;
    decltype(&::DIRA_Register_Foreign_Model) DIRA_Register_Foreign_Model_ = nullptr;
    decltype(&::DIRA_Define_Callback_Output_Message) DIRA_Define_Callback_Output_Message_ = nullptr;
    decltype(&::DIRA_Define_Callback_State_Transition) DIRA_Define_Callback_State_Transition_ = nullptr;
    decltype(&::DIRA_Define_Cancel_Callback_State_Transition) DIRA_Define_Cancel_Callback_State_Transition_ =
        nullptr;
    decltype(&::DIRA_clock_cycle) DIRA_clock_cycle_ = nullptr;
    decltype(&::DIRA_stop_execution) DIRA_stop_execution_ = nullptr;
    decltype(&::DIRA_register_console_function) DIRA_register_console_function_ = nullptr;
};

// Runs examples/loopback on f0 of a new session over the manager, in a
// folder of its own, until the device simulation stops the run (or the
// cycles run out); what the simulator printed.
inline std::string run_loopback(CQzBusMgr& mgr, const std::filesystem::path& dir, std::string& failure,
                                const std::string& before_go = "")
{
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    fs::copy_file(KIT_SOURCE_DIR "/examples/loopback/loopback.uc", dir / "loopback.uc",
                  fs::copy_options::overwrite_existing);
    // The kit's assembler program writes the listing the simulator loads.
    const std::string assemble =
        "cd '" + dir.string() + "' && " KIT_BINARY_DIR "/assembler/mcasm loopback.uc > mcasm.out 2>&1";
    if (std::system(assemble.c_str()) != 0) {
        failure = read_file((dir / "mcasm.out").string());
        return "";
    }
    Session session(mgr);
    if (!session.ready) {
        failure = session.failure;
        return "";
    }
    std::string out = session.Run("load_uc f0.ctl.ustore " + (dir / "loopback.list").string() + " *");
    for (int f = 1; f < 6; ++f)
        session.Run("dep f" + std::to_string(f) + ".art.enable = 0");
    if (!before_go.empty())
        out += session.Run(before_go);
    out += session.Run("go 2000000");
    mgr.ReleaseSimulator();
    return out;
}

// A bus of one unnamed chip (a new one, or the one given) with one device
// of the given ports, each fed from its own stream; device simulation on.
inline CQzBus& one_chip_bus(CQzBusMgr& mgr, int ports, CQzBus* bus = nullptr)
{
    mgr.SetDeviceSimEnabled(true);
    if (!bus)
        bus = mgr.AddBus(std::make_unique<CQzBus>(""));
    auto device = std::make_unique<CQzBusDevice>(bus);
    CQzBusDeviceParams params;
    params.num_ports = ports;
    device->SetDeviceParams(params);
    bus->AddDevice(std::move(device));
    return *bus;
}

// The loop-back's bus: one chip, one device of one port fed from the
// stream, logging both ways into dir, stopping after count packets sent
// (on the bus given, or a new one).
inline CQzBusPort& loopback_port(CQzBusMgr& mgr, CDataStream& stream, const std::filesystem::path& dir,
                                 int count, CQzBus* on_bus = nullptr)
{
    CQzBus& bus = one_chip_bus(mgr, 1, on_bus);
    mgr.SetRunUnbounded(true);
    mgr.autostart_packet_receive = true;
    CQzBusLoggingOptions logging;
    logging.enable_logging = true;
    mgr.SetLoggingOptions(logging);
    bus.SetStopAfterTx(count);
    CQzBusPort& port = *bus.devices[0]->ports[0];
    port.connections.UseRxStreams();
    port.connections.rx_streams.AddStream(&stream);
    CQzBusPortSimOptions options = port.sim_options;
    options.SetTxLogFile((dir / "tx.log").string());
    options.SetRxLogFile((dir / "rx.log").string());
    port.ApplySimOptions(options);
    return port;
}

// What a loop-back of the packets left, played from one stream through the
// one port of a new bus until the chip has sent them all back (before_go as
// run_loopback's): the simulator's text, a failure to run, the boxes the
// device simulation showed, the port's counters and its two logs' records.
struct Loopback_run {
    std::string out, failure;
    std::vector<std::string> boxes;
    uint32_t transmitted = 0;
    CQzBusPortStats stats;
    std::string tx_header;
    std::vector<std::string> tx, rx;
};

inline Loopback_run loop_back_packets(const std::vector<Packet>& packets, const std::filesystem::path& dir,
                                      const std::string& before_go = "")
{
    struct Boxes : IErrorBox {
        std::vector<std::string> texts;
        void ShowErrorBox(const std::string&, const std::string& text) override { texts.push_back(text); }
    } boxes;
    CEthernetIpStream stream;
    stream.name = "packets";
    Packet_source source;
    source.Add(&stream, packets);
    SetStreamPacketSource(&source);
    CQzBusMgr mgr(nullptr);
    CQzBusPort& port = loopback_port(mgr, stream, dir, static_cast<int>(packets.size()));
    IErrorBox* old_box = ErrorReporter().SetBox(&boxes);
    Loopback_run run;
    run.out = run_loopback(mgr, dir, run.failure, before_go);
    SetStreamPacketSource(nullptr);
    ErrorReporter().SetBox(old_box);
    run.boxes = boxes.texts;
    run.transmitted = mgr.buses[0]->PacketsTransmitted();
    run.stats = port.GetStats();
    run.tx_header = port.TxLog().Header();
    run.tx = log_records(read_file((dir / "tx.log").string()));
    run.rx = log_records(read_file((dir / "rx.log").string()));
    std::filesystem::remove_all(dir);
    return run;
}

}  // namespace qzbus_test

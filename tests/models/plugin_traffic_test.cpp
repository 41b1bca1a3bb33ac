// Packets between two simulated chips through the plug-in in the
// simulator: a foreign model of the test, registered ahead of the switch,
// stands in for the chips' transmit microcode (it writes the chips' ZE Rav
// transmit states after each fbus time slot, just before the switch
// samples them). The slave links' receive sides are peers of the test's
// own ("rx0", "rx1": buses and states under those prefixes), since the
// chips' own receive buses carry the chips' drivers too. Everything between
// goes through the plug-in's handles, bus clients and hooks.
#include <gtest/gtest.h>

#include <map>

#include "packet_chip.h"
#include "plugin_loader.h"

namespace {

using namespace plugin_test;
using xsw_test::Chip;

struct Pins {
    Tx_pins tx;
    DIRA_HANDLE ready_control, slave_ready, rx_data, port_number;
};

struct Bench {
    Chip chip[2] = {Chip(4), Chip(0)};  // cpu0 on link 0 sends to port 4, cpu1 to port 0
    Pins pins[2] = {};
    std::map<int, uint32_t> next_seq[2], expect[2];
    uint32_t delivered[2] = {0, 0};  // to cpu0, to cpu1
    uint32_t per_chip = 500;
    bool write_failed = false;
};

Bench* g_bench = nullptr;

uint32_t read(DIRA_HANDLE h)
{
    uint32_t v = 0;
    DIRA_get_state_value(h, &v);
    return v;
}

// After each fbus time slot, before the switch samples: what the chips
// received, then what they transmit.
int chips_post_sim()
{
    if (!g_bench || !DIRA_start_of_cycle(DIRA_CLK_FBUS))
        return 1;
    Bench& b = *g_bench;
    for (int c = 0; c < 2; ++c) {
        xsw::Link_io io;
        io.rx_data.drive(read(b.pins[c].rx_data));
        io.port_number = read(b.pins[c].port_number);
        b.chip[c].receive(io);
    }
    for (int c = 0; c < 2; ++c) {
        Chip& rx = b.chip[c];
        Chip& tx = b.chip[1 - c];
        for (const std::vector<uint8_t>& p : rx.received) {
            const int flow = p[1] & 15;
            const uint32_t seq = b.expect[c][flow]++;
            if (p != Chip::packet(flow, seq)) {
                ADD_FAILURE() << "cpu" << c << " flow " << flow << " packet " << seq;
                DIRA_stop_execution();
            }
            tx.queue_busy[flow] = false;
            ++b.delivered[c];
        }
        rx.received.clear();
    }
    for (int c = 0; c < 2; ++c) {
        b.chip[c].offer(b.per_chip, b.next_seq[c]);
        xsw::Link_io io;
        b.chip[c].transmit(io);
        const Pins& p = b.pins[c];
        if (!write_transmit(p.tx, io) || !write_state(p.ready_control, io.ready_control) ||
            !write_state(p.slave_ready, io.slave_ready_control))
            b.write_failed = true;
    }
    return 1;
}

int ok_hook()
{
    return 1;
}

TEST(PluginTraffic, ThousandPacketsBetweenTwoSimulatedChips)
{
    const Plugin p = load();
    ASSERT_TRUE(p.configure && p.init);
    DIRA_initialize();
    DIRA_Define_Callback_Output_Message(on_output);
    DIRA_Register_Foreign_Model("chips", ok_hook, ok_hook, chips_post_sim, ok_hook, ok_hook);
    p.configure("xsw_init 1 cpu0/s/rx0 cpu1/s/rx1");
    start_simulator(p);
    uint32_t words[2][2] = {};  // fast_rx1 and rdyctl_4_l of each peer
    for (int c = 0; c < 2; ++c) {
        const std::string n = "rx" + std::to_string(c) + ".";
        for (const auto& [bus, width] : {std::pair<const char*, int>{"fdat_lo", 32},
                                         {"fbe_lo_l", 4},
                                         {"sop", 1},
                                         {"eop", 1},
                                         {"rxfail", 1}})
            ASSERT_EQ(DIRA_add_bus((n + bus).c_str(), DIRA_CLK_FBUS, width), 1) << n << bus;
        ASSERT_EQ(DIRA_import_state((n + "fast_rx1").c_str(), &words[c][0], 1), 1);
        ASSERT_EQ(DIRA_import_state((n + "rdyctl_4_l").c_str(), &words[c][1], 1), 1);
    }
    ASSERT_EQ(DIRA_ExecuteCommandStr("init"), 1);
    const std::string out = take_output();
    ASSERT_NE(out.find("Simulation initialized."), std::string::npos) << out;

    Bench bench;
    for (int c = 0; c < 2; ++c) {
        const std::string n = "cpu" + std::to_string(c) + ".", r = "rx" + std::to_string(c) + ".";
        bench.pins[c] = {tx_pins("cpu" + std::to_string(c)), handle(n + "rdyctl_l"), handle(r + "rdyctl_4_l"),
                         handle(r + "fdat_lo"), handle(r + "fast_rx1")};
    }
    bench.chip[0].csr_write(3 << 3, 0x40);  // cpu0 enables the switch
    g_bench = &bench;
    for (int i = 0; i < 200 && (bench.delivered[0] < bench.per_chip || bench.delivered[1] < bench.per_chip);
         ++i) {
        ASSERT_EQ(DIRA_ExecuteCommandStr("go 1000"), 1);
        if (HasFailure())
            break;
    }
    g_bench = nullptr;
    EXPECT_FALSE(bench.write_failed);
    EXPECT_EQ(bench.delivered[1], bench.per_chip) << "cpu0 to cpu1";
    EXPECT_EQ(bench.delivered[0], bench.per_chip) << "cpu1 to cpu0";
    const std::string run = take_output();
    EXPECT_EQ(run.find("failed"), std::string::npos) << run.substr(0, 2000);
    EXPECT_EQ(run.find("ERROR"), std::string::npos) << run.substr(0, 2000);
}

}  // namespace

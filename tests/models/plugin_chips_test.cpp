// Two simulated chips on the switch's slave links ("xsw_init 1 cpu0/s/cpu0
// cpu1/s/cpu1"), each in 32-bit mode and receiving on its own receive pins
// with examples/xsw/cell_receive.uc: first with a foreign model of the
// test writing the chips' transmit states (one cell every 200 fbus
// cycles), then with examples/xsw/cell_send.uc sending a thousand packets
// each way. The plug-in initialises once per process: ctest runs each test
// alone.
//
// The chip drives its receive buses itself while it is not receiving (it
// holds the ZE Rav's token) and leaves them from the cycle it presents a
// receive address until three cycles after the last; the switch drives
// them only while the chip's rdyctl_4_l, low during those address cycles,
// makes its port ready. So the two share the buses without contention.
//
// The chip asks for one element (16 words) a request, on lane 0 of its
// link; each request holds one cell from its first word on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "packet_chip.h"
#include "plugin_loader.h"

namespace {

using namespace plugin_test;
using xsw_test::Chip;
namespace fs = std::filesystem;

struct Bench {
    // The switch's ports on lane 0: cpu0 sends to cpu1's (port 4), cpu1 to
    // cpu0's (port 0).
    Chip chip[2] = {Chip(4), Chip(0)};
    Tx_pins pins[2];
    std::map<int, uint32_t> next_seq[2];
    uint32_t per_chip = 16;  // one packet on each flow
    Bench()
    {
        // Each cell is taken long before the next comes: nothing frees
        // the flows, and none needs to.
        for (Chip& c : chip)
            c.max_in_flight = 16;
    }
    bool write_failed = false;
};

Bench* g_bench = nullptr;

// After each fbus time slot, before the switch samples: what the chips
// transmit.
int chips_post_sim()
{
    if (!g_bench || !DIRA_start_of_cycle(DIRA_CLK_FBUS))
        return 1;
    Bench& b = *g_bench;
    for (int c = 0; c < 2; ++c) {
        // A cell alone in its burst: the next comes after the receiver
        // took this one.
        if (DIRA_clock_cycle(DIRA_CLK_FBUS) % 200 == 0)
            b.chip[c].offer(b.per_chip, b.next_seq[c]);
        xsw::Link_io io;
        b.chip[c].transmit(io);
        if (!write_transmit(b.pins[c], io))
            b.write_failed = true;
    }
    return 1;
}

int ok_hook()
{
    return 1;
}

// Assembles examples/xsw/<name>.uc into dir/<name>.list; the assembler's
// text when it fails.
std::string assemble(const fs::path& dir, const std::string& name)
{
    fs::create_directories(dir);
    fs::copy_file(KIT_SOURCE_DIR "/examples/xsw/" + name + ".uc", dir / (name + ".uc"),
                  fs::copy_options::overwrite_existing);
    const std::string line =
        "cd '" + dir.string() + "' && " KIT_BINARY_DIR "/assembler/mcasm " + name + ".uc > mcasm.out 2>&1";
    if (std::system(line.c_str()) != 0) {
        std::ifstream in(dir / "mcasm.out");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    return "";
}

// Lane b of the first `words` 32-bit words the chip stored from 0x1000 on,
// in the order it received them (the earlier word of each quadword low).
std::vector<uint8_t> lane_bytes(const std::string& chip, int b, int words)
{
    const DIRA_HANDLE m = handle(chip + ".sdram");
    std::vector<uint8_t> bytes;
    for (int q = 0; q < words / 2; ++q) {
        uint32_t w[2] = {};
        EXPECT_EQ(DIRA_get_array_state_value(m, 0x1000 + q, w), 1) << chip << " quadword " << q;
        for (uint32_t v : w)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * b)));
    }
    return bytes;
}

// Two chips on slave links, in 32-bit mode, without status cycles, with
// the programs given loaded into microengines 0 and 1 (the others off).
void start_chips(const Plugin& p, const fs::path& dir, const std::vector<std::string>& programs)
{
    p.configure("xsw_init 1 cpu0/s/cpu0 cpu1/s/cpu1");
    start_simulator(p);
    ASSERT_EQ(DIRA_ExecuteCommandStr("init"), 1);
    std::string out = take_output();
    ASSERT_NE(out.find("Simulation initialized."), std::string::npos) << out;
    for (int c = 0; c < 2; ++c) {
        const std::string n = "cpu" + std::to_string(c);
        DIRA_ExecuteCommandStr(("dep " + n + ".fbi.fbus.rdybus_template_ctl = 0x140").c_str());
        for (size_t f = 0; f < 6; ++f) {
            const std::string e = n + ".f" + std::to_string(f);
            if (f < programs.size())
                DIRA_ExecuteCommandStr(
                    ("load_uc " + e + ".ctl.ustore " + (dir / (programs[f] + ".list")).string() + " *")
                        .c_str());
            else
                DIRA_ExecuteCommandStr(("dep " + e + ".art.enable = 0").c_str());
        }
    }
    out = take_output();
    ASSERT_EQ(out.find("rror"), std::string::npos) << out;
}

TEST(PluginChips, CellsReachEachChipsOwnReceivePins)
{
    const fs::path dir = fs::path(testing::TempDir()) / "plugin_chips";
    ASSERT_EQ(assemble(dir, "cell_receive"), "");

    const Plugin p = load();
    ASSERT_TRUE(p.configure && p.init);
    DIRA_initialize();
    DIRA_Register_Foreign_Model("chips", ok_hook, ok_hook, chips_post_sim, ok_hook, ok_hook);
    start_chips(p, dir, {"cell_receive"});
    if (HasFatalFailure())
        return;
    std::string out;

    Bench bench;
    for (int c = 0; c < 2; ++c)
        bench.pins[c] = tx_pins("cpu" + std::to_string(c));
    bench.chip[0].csr_write(3 << 3, 0x40);  // enable
    g_bench = &bench;
    ASSERT_EQ(DIRA_ExecuteCommandStr("go 10000"), 1);
    g_bench = nullptr;
    EXPECT_FALSE(bench.write_failed);
    out = take_output();
    EXPECT_EQ(out.find("contention"), std::string::npos) << out.substr(0, 3000);
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out.substr(0, 3000);

    // Request r of each chip holds the other's packet on flow r, sent
    // first: its sixteen words carry the cell's body on lane 0, byte for
    // byte.
    for (int c = 0; c < 2; ++c) {
        const std::vector<uint8_t> got = lane_bytes("cpu" + std::to_string(c), 0, 16 * 16);
        for (int r = 0; r < 16; ++r) {
            std::vector<uint8_t> body = Chip::packet(r, 0);
            body.resize(xsw_test::cell_bytes, 0xEE);
            const std::vector<uint8_t> words(got.begin() + 16 * r, got.begin() + 16 * r + 16);
            EXPECT_EQ(words, body) << "cpu" << c << " request " << r;
        }
    }
}

// Real microcode on both sides: each chip sends packets with
// examples/xsw/cell_send.uc on microengine 1 (the first chip's two
// register writes enable the switch) and takes the other's with
// cell_receive.uc on microengine 0.
TEST(PluginChips, MicrocodeExchangesPacketsThroughTheSwitch)
{
    const fs::path dir = fs::path(testing::TempDir()) / "plugin_chips_exchange";
    ASSERT_EQ(assemble(dir, "cell_receive"), "");
    ASSERT_EQ(assemble(dir, "cell_send"), "");
    const Plugin p = load();
    ASSERT_TRUE(p.configure && p.init);
    start_chips(p, dir, {"cell_receive", "cell_send"});
    if (HasFatalFailure())
        return;
    const uint32_t packets = 1000;
    for (int c = 0; c < 2; ++c) {
        const DIRA_HANDLE s = handle("cpu" + std::to_string(c) + ".fbi.scratch_pad");
        const uint32_t route = (c == 0 ? 4u : 0u) << 5;  // port 4 feeds cpu1, port 0 cpu0
        ASSERT_EQ(DIRA_set_array_state_value(s, 0x3F0, &route), 1);
        ASSERT_EQ(DIRA_set_array_state_value(s, 0x3F1, &packets), 1);
        const uint32_t writes_registers = c == 0;
        ASSERT_EQ(DIRA_set_array_state_value(s, 0x3F2, &writes_registers), 1);
    }
    // Until both chips stored the last packet's request (SDRAM not yet
    // written reads as uninitialised), and a while longer for any extra.
    const DIRA_HANDLE sdram[2] = {handle("cpu0.sdram"), handle("cpu1.sdram")};
    auto stored = [&](int c, uint32_t requests) {
        uint32_t w[2];
        return DIRA_get_array_state_value(sdram[c], static_cast<int>(0x1000 + 8 * requests - 1), w) == 1;
    };
    for (int i = 0; i < 400 && !(stored(0, packets) && stored(1, packets)); ++i)
        ASSERT_EQ(DIRA_ExecuteCommandStr("go 20000"), 1);
    ASSERT_EQ(DIRA_ExecuteCommandStr("go 20000"), 1);
    const std::string out = take_output();
    EXPECT_EQ(out.find("contention"), std::string::npos) << out.substr(0, 3000);
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out.substr(0, 3000);
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out.substr(0, 3000);

    // Request r of each chip holds the other's packet r: its fourteen body
    // bytes in words 0 to 13 on lane 0; no request after the last packet's.
    for (int c = 0; c < 2; ++c) {
        const std::string chip = "cpu" + std::to_string(c);
        ASSERT_TRUE(stored(c, packets)) << chip;
        EXPECT_FALSE(stored(c, packets + 1)) << chip << " took more than it was sent";
        const std::vector<uint8_t> got = lane_bytes(chip, 0, 16 * packets);
        int wrong = 0;
        for (uint32_t r = 0; r < packets && wrong < 5; ++r) {
            std::vector<uint8_t> body = {static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8)};
            for (uint32_t i = 4; i < 16; ++i)
                body.push_back(static_cast<uint8_t>(r + i));
            const std::vector<uint8_t> words(got.begin() + 16 * r, got.begin() + 16 * r + 14);
            if (words != body) {
                ++wrong;
                ADD_FAILURE() << chip << " packet " << r << ": "
                              << testing::PrintToString(
                                     std::vector<uint8_t>(got.begin() + 16 * r, got.begin() + 16 * r + 16));
            }
        }
    }
}

}  // namespace

// Cells through the switch into two simulated chips' own receive pins, on
// slave links ("xsw_init 1 cpu0/s/cpu0 cpu1/s/cpu1"): each chip in 32-bit
// mode runs examples/xsw/cell_receive.uc, whose receive requests the
// chip's receive machine serves from its own fdat_lo; a foreign model of
// the test writes the chips' transmit states in place of transmit
// microcode, one cell every 200 fbus cycles.
//
// The chip drives its receive buses itself while it is not receiving (it
// holds the ZE Rav's token) and leaves them from the cycle it presents a
// receive address until three cycles after the last; the switch drives
// them only while the chip's rdyctl_4_l, low during those address cycles,
// makes its port ready. So the two share the buses without contention.
//
// A port shows the first byte of a burst one cycle before it steps, so a
// request's first word repeats the second, and a burst that ends inside a
// cell leaves the port stuck; the chip asks for two elements (32 words) a
// request, so that a cell, sent alone, ends inside one burst.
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

struct Pins {
    DIRA_HANDLE tx_data, tx_start, tx_end, gpio;
};

struct Bench {
    // The switch's ports on lane 1: cpu0 sends to cpu1's lane 1, cpu1 to
    // cpu0's (a port select of 0x11 puts ports 1 and 5 on the links).
    Chip chip[2] = {Chip(5), Chip(1)};
    Pins pins[2] = {};
    std::map<int, uint32_t> next_seq[2];
    uint32_t per_chip = 16;  // one packet on each flow
    bool write_failed = false;
};

Bench* g_bench = nullptr;

DIRA_HANDLE handle(const std::string& name)
{
    const DIRA_HANDLE h = DIRA_get_handle(name.c_str(), DIRA_WHOLE_STATE);
    EXPECT_GE(h, 0) << name;
    return h;
}

void write(DIRA_HANDLE h, uint32_t v)
{
    if (DIRA_set_state_value(h, &v) != 1)
        g_bench->write_failed = true;
}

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
        const Pins& p = b.pins[c];
        write(p.tx_data, io.tx_data);
        write(p.tx_start, io.tx_start);
        write(p.tx_end, io.tx_end);
        write(p.gpio, io.gpio);
    }
    return 1;
}

int ok_hook() { return 1; }

std::string assemble(const fs::path& dir)
{
    fs::create_directories(dir);
    fs::copy_file(KIT_SOURCE_DIR "/examples/xsw/cell_receive.uc", dir / "cell_receive.uc",
                  fs::copy_options::overwrite_existing);
    const std::string line = "cd '" + dir.string() + "' && " KIT_BINARY_DIR
                             "/assembler/mcasm cell_receive.uc > mcasm.out 2>&1";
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

TEST(PluginChips, CellsReachEachChipsOwnReceivePins)
{
    const fs::path dir = fs::path(testing::TempDir()) / "plugin_chips";
    const std::string failure = assemble(dir);
    ASSERT_EQ(failure, "");

    const Plugin p = load();
    ASSERT_TRUE(p.configure && p.init);
    DIRA_initialize();
    DIRA_Define_Callback_Output_Message(on_output);
    DIRA_Register_Foreign_Model("chips", ok_hook, ok_hook, chips_post_sim, ok_hook, ok_hook);
    p.configure("xsw_init 1 cpu0/s/cpu0 cpu1/s/cpu1");
    start_simulator(p);
    ASSERT_EQ(DIRA_ExecuteCommandStr("init"), 1);
    std::string out = take_output();
    ASSERT_NE(out.find("Simulation initialized."), std::string::npos) << out;
    for (int c = 0; c < 2; ++c) {
        const std::string n = "cpu" + std::to_string(c);
        // Master of its ready bus, 32-bit mode, no status cycles.
        DIRA_ExecuteCommandStr(("dep " + n + ".fbi.fbus.rdybus_template_ctl = 0x140").c_str());
        DIRA_ExecuteCommandStr(("load_uc " + n + ".f0.ctl.ustore " + (dir / "cell_receive.list").string() + " *").c_str());
        for (int f = 1; f < 6; ++f)
            DIRA_ExecuteCommandStr(("dep " + n + ".f" + std::to_string(f) + ".art.enable = 0").c_str());
    }
    out = take_output();
    ASSERT_NE(out.find("Loaded ucode file"), std::string::npos) << out;

    Bench bench;
    for (int c = 0; c < 2; ++c) {
        const std::string n = "cpu" + std::to_string(c) + ".";
        bench.pins[c] = {handle(n + "fdat_hi"), handle(n + "sop32_xmit"), handle(n + "eop32_xmit"), handle(n + "gpio")};
    }
    bench.chip[0].csr_write(3 << 3, 0x40);  // enable
    bench.chip[0].csr_write(8 << 3, 0x11);  // port select: ports 1 and 5
    g_bench = &bench;
    ASSERT_EQ(DIRA_ExecuteCommandStr("go 10000"), 1);
    g_bench = nullptr;
    EXPECT_FALSE(bench.write_failed);
    out = take_output();
    EXPECT_EQ(out.find("contention"), std::string::npos) << out.substr(0, 3000);
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out.substr(0, 3000);

    // Request r of each chip holds the other's packet on flow r, sent
    // first: words 1 to 16 carry the cell's body on lane 1, byte for byte,
    // word 0 repeats word 1.
    for (int c = 0; c < 2; ++c) {
        const std::vector<uint8_t> got = lane_bytes("cpu" + std::to_string(c), 1, 32 * 16);
        for (int r = 0; r < 16; ++r) {
            std::vector<uint8_t> body = Chip::packet(r, 0);
            body.resize(xsw_test::cell_bytes, 0xEE);
            const std::vector<uint8_t> words(got.begin() + 32 * r + 1, got.begin() + 32 * r + 17);
            EXPECT_EQ(words, body) << "cpu" << c << " request " << r;
            EXPECT_EQ(got[32 * r], got[32 * r + 1]) << "cpu" << c << " request " << r;
        }
    }
}

}  // namespace

// The SDRAM controller on a whole chip: microcode assembled by the kit's
// assembler writes and reads SDRAM (single quadwords, bursts, chained
// references, partial writes) and the data lands where it should; the
// controller's states, reset configuration and registers; the console
// commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "chip/pins/sdram_timing.h"
#include "chip/refs/ref_packet.h"
#include "chip/sdram/crc_engine.h"
#include "chip/sdram/sdram_ctl.h"
#include "console/script/script_values.h"
#include "kernel/dira/dira.h"
#include "kernel/log_file.h"
#include "kernel/names.h"
#include "kernel/sim/schedule.h"
#include "tests/chip/assemble_words.h"
#include "tests/chip/chip_model_fixture.h"

namespace {

using chip_test::assemble;
using chip_test::Chip_model_test;
using chip_test::output;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

class Sdram : public Chip_model_test {
protected:
    // The default chip; f0 runs the program, the others are off.
    void start(const std::string& source, bool all_contexts = false)
    {
        std::string messages;
        auto words = assemble(source, &messages);
        ASSERT_FALSE(words.empty()) << messages;
        init_one_chip("");
        chip = find_chip("");
        ASSERT_NE(chip, nullptr);
        for (auto& [a, w] : words)
            chip->fboxes[0].ctl.ustore->Array::write_lw(static_cast<int>(a), w);
        for (int n = 1; n < 6; ++n)
            chip->fboxes[n].art.enable = 0;
        // After reset only context 0 runs; the others are made ready.
        for (int c = 1; all_contexts && c < 4; ++c)
            set(("f0.ctl.thread_trigger_mask_" + std::to_string(c)).c_str(), 1);
        output().clear();
    }

    // The wires of a checker driven by hand on the chip's controller and
    // SDRAM memory: the chip's own checker keeps the chip's timing flag.
    Sdram_pin_wires loose_pin_wires() const
    {
        Sdram_pin_wires w = chip->sdram_timing->wires();
        w.timing_initialized = nullptr;
        return w;
    }

    uint64_t sdram_word(int address)
    {
        int status = 0;
        Data d = chip->sdram_mem->read(address, &status, 1);
        const uint32_t* w = d.raw_words();
        return static_cast<uint64_t>(w[0]) | static_cast<uint64_t>(w[1]) << 32;
    }

    uint32_t read_xfer(int n) { return value("f0.dp.sdram_read_xfer", n); }

    // The model that runs every cycle (way 0) against a shortcut (way 1):
    // begin(way) sets the switches and starts the chip, which then runs
    // 300 cycles; taken() tells that the shortcut is in use there; poke
    // moves an input; the saves of the twelve cycles after it and the
    // messages must match.
    void expect_alike_both_ways(const std::function<void(int)>& begin, const std::function<bool()>& taken,
                                const std::function<void()>& poke, const char* never)
    {
        const std::string file = testing::TempDir() + "sdram_both_ways.sav";
        auto saved = [&] {
            run(("save " + file).c_str());
            std::ifstream in(file, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            return bytes.size() > 4 ? bytes.substr(4) : std::string();  // less the date
        };
        std::vector<std::string> runs[2];
        std::string messages[2];
        bool used = false;
        for (int way = 0; way < 2; ++way) {
            if (way) {
                TearDown();
                SetUp();
            }
            begin(way);
            cycles(300);
            used = used || (way == 1 && taken());
            poke();
            for (int i = 0; i < 12; ++i)
                runs[way].push_back((cycles(1), saved()));
            messages[way] = output();
        }
        EXPECT_TRUE(used) << never;
        EXPECT_EQ(messages[0], messages[1]);
        ASSERT_EQ(runs[0].size(), runs[1].size());
        for (std::size_t i = 0; i < runs[0].size(); ++i)
            EXPECT_TRUE(runs[0][i] == runs[1][i]) << "save " << i;
    }

    Chip* chip = nullptr;
};

const char* const header = ".areg a 0\n.areg b 1\n.areg c 2\n"
                           ".$$reg $$x0 0\n.$$reg $$x1 1\n.$$reg $$x2 2\n.$$reg $$x3 3\n"
                           ".xfer_order $$x0 $$x1 $$x2 $$x3\n";

TEST_F(Sdram, WriteAndReadOneQuadword)
{
    start(std::string(header) + "    immed[a, 0x10]\n"
                                "    immed[$$x0, 0x1234]\n"
                                "    immed[$$x1, 0x5678]\n"
                                "    sdram[write, $$x0, a, 0, 1], ctx_swap\n"
                                "    sdram[read, $$x2, a, 0, 1], ctx_swap\n"
                                "    immed[c, 1]\n"
                                "    ctx_arb[kill]\n");
    cycles(200);
    EXPECT_EQ(errors(), 0) << output();
    EXPECT_EQ(sdram_word(0x10), 0x0000567800001234ull) << output();
    EXPECT_EQ(read_xfer(2), 0x1234u);
    EXPECT_EQ(read_xfer(3), 0x5678u);
    EXPECT_EQ(value("f0.dp.gpr_a", 2), 1u) << "the thread did not wake";
}

// Context 0 only: the others leave at once.
std::string only_ctx0(const std::string& body)
{
    return std::string(header) + "    br=ctx[0, go#]\n    ctx_arb[kill]\ngo#:\n" + body +
           "    ctx_arb[kill]\n";
}

TEST_F(Sdram, BurstOfTwoQuadwordsWrittenAndReadBack)
{
    start(only_ctx0("    immed[a, 0x40]\n"
                    "    immed[$$x0, 0x11]\n    immed[$$x1, 0x22]\n"
                    "    immed[$$x2, 0x33]\n    immed[$$x3, 0x44]\n"
                    "    sdram[write, $$x0, a, 0, 2], ctx_swap\n"
                    "    sdram[read, $$x0, a, 0, 2], ctx_swap\n"
                    "    immed[c, 1]\n"));
    cycles(300);
    EXPECT_EQ(errors(), 0) << output();
    EXPECT_EQ(sdram_word(0x40), 0x0000002200000011ull);
    EXPECT_EQ(sdram_word(0x41), 0x0000004400000033ull);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(read_xfer(i), 0x11u * (i + 1)) << i;
    EXPECT_EQ(value("f0.dp.gpr_a", 2), 1u);
}

// A write with byte enables 0x0F keeps the high four bytes from the read
// half of its read-modify-write.
TEST_F(Sdram, PartialWriteMergesWithTheReadData)
{
    start(only_ctx0("    immed[a, 0x20]\n"
                    "    immed[$$x0, 0xAAAA]\n    immed[$$x1, 0xBBBB]\n"
                    "    immed[b, 0x8780]\n"  // indirect: byte mask 0x0F in bits 14:7
                    "    alu[--, --, b, b]\n"
                    "    sdram[write, $$x0, a, 0, 1], indirect_ref, ctx_swap\n"
                    "    immed[c, 1]\n"));
    Data v(64);
    v.raw_words()[0] = 0x55667788u;
    v.raw_words()[1] = 0x11223344u;
    chip->sdram_mem->write(0x20, v);
    cycles(300);
    EXPECT_EQ(errors(), 0) << output();
    EXPECT_EQ(sdram_word(0x20), 0x112233440000AAAAull) << output();
    EXPECT_EQ(value("f0.dp.gpr_a", 2), 1u);
}

// A chained write and read: the read follows the write through the order
// queue and sees its data.
TEST_F(Sdram, ChainedPairKeepsItsOrder)
{
    start(only_ctx0("    immed[a, 0x30]\n"
                    "    immed[$$x0, 0x77]\n    immed[$$x1, 0x88]\n"
                    "    sdram[write, $$x0, a, 0, 1], chain_ref\n"
                    "    sdram[read, $$x2, a, 0, 1], ctx_swap\n"
                    "    immed[c, 1]\n"));
    cycles(300);
    EXPECT_EQ(errors(), 0) << output();
    EXPECT_EQ(sdram_word(0x30), 0x0000008800000077ull);
    EXPECT_EQ(read_xfer(2), 0x77u);
    EXPECT_EQ(read_xfer(3), 0x88u);
    EXPECT_EQ(value("f0.dp.gpr_a", 2), 1u);
}

// ---- the pin checker ----

struct Pin_step {
    int gap;  // NOP cycles before the command
    int cmd;  // Sdram_Timing::Cmd
    int bank;
    int write;
    int dqm;
};

struct Pin_case {
    const char* name;
    std::vector<Pin_step> steps;
    const char* message;  // expected report, "" for none
};

class Sdram_pins : public Chip_model_test {
protected:
    // T_rp 2, T_rcd 2, T_cl 2, T_rrd 2, T_rmin 5, T_rmax 100, T_dqm 2,
    // bursts of 4, 12 row and 9 column bits.
    void SetUp() override
    {
        Chip_model_test::SetUp();
        ASSERT_EQ(t.set_sdram_timing_params(2, 2, 2, 2, 5, 100, 2, 4, 12, 9), 1);
    }
    int step(int cmd, int bank, int write = 0, int dqm = 0, int col = 0, int32_t* addr = nullptr)
    {
        int32_t a = 0;
        const int r = t.sdram_pin_check(cmd, write, dqm, bank, 0x10 + bank, col, &a, -1);
        if (addr)
            *addr = a;
        return r;
    }
    Sdram_Timing t{nullptr};
};

TEST_F(Sdram_pins, TimingRules)
{
    using T = Sdram_Timing;
    const Pin_case cases[] = {
        {"RAS to CAS too soon",
         {{0, T::RAS, 0, 0, 0}, {0, T::CAS, 0, 0, 0}},
         "RAS-to-CAS latency of 2 cycles for bank:  0 not satisfied.\n"},
        {"RAS to CAS at T_rcd", {{0, T::RAS, 0, 0, 0}, {1, T::CAS, 0, 0, 0}}, ""},
        {"RAS to RAS too soon",
         {{0, T::RAS, 0, 0, 0}, {1, T::RAS, 1, 0, 0}},
         "RAS to RAS spacing of 2 cycles not satisfied.\n"},
        {"RAS to RAS at T_rrd + 1", {{0, T::RAS, 0, 0, 0}, {2, T::RAS, 1, 0, 0}}, ""},
        {"RAS to precharge too soon",
         {{0, T::RAS, 2, 0, 0}, {3, T::PRECHARGE, 2, 0, 0}},
         "RAS to precharge latency of 5 cycles for bank:  2 not satisfied.\n"},
        {"RAS to precharge at T_rmin", {{0, T::RAS, 2, 0, 0}, {4, T::PRECHARGE, 2, 0, 0}}, ""},
        {"precharge to RAS too soon",
         {{0, T::PRECHARGE, 1, 0, 0}, {0, T::RAS, 1, 0, 0}},
         "Precharge to RAS latency of 2 cycles for bank:  1 not satisfied.\n"},
        {"precharge to RAS at T_rp", {{0, T::PRECHARGE, 1, 0, 0}, {1, T::RAS, 1, 0, 0}}, ""},
        {"CAS to a closed bank",
         {{0, T::CAS, 1, 0, 0}},
         "CAS issued to bank:  1, col: 0x5 without bank being open.\n"},
        {"RAS to an open bank",
         {{0, T::RAS, 0, 0, 0}, {4, T::RAS, 0, 0, 0}},
         "RAS to bank 0 occurred while bank was already open.\n"},
        {"write burst cut without DQM",
         {{0, T::RAS, 0, 0, 0}, {4, T::CAS, 0, 1, 0}, {0, T::PRECHARGE, 0, 0, 0}},
         "DQM must be asserted with terminating precharge to terminate write burst.\n"},
        {"write burst cut with DQM",
         {{0, T::RAS, 0, 0, 0}, {4, T::CAS, 0, 1, 0}, {0, T::PRECHARGE, 0, 0, 1}},
         ""},
        {"write right behind read data",
         {{0, T::RAS, 0, 0, 0}, {1, T::CAS, 0, 0, 0}, {2, T::CAS, 0, 1, 0}},
         "No dead cycle detected between read and write data.\n"},
    };
    for (const Pin_case& c : cases) {
        SCOPED_TRACE(c.name);
        t.reset();
        ASSERT_EQ(t.set_sdram_timing_params(2, 2, 2, 2, 5, 100, 2, 4, 12, 9), 1);
        output().clear();
        int last = -1;
        for (const Pin_step& s : c.steps) {
            for (int i = 0; i < s.gap; ++i)
                step(Sdram_Timing::NOP, 0, 0, s.dqm);
            last = step(s.cmd, s.bank, s.write, s.dqm, 5);
        }
        if (*c.message) {
            EXPECT_EQ(errors(), 1) << output();
            EXPECT_TRUE(said(c.message)) << output();
            EXPECT_EQ(last, Sdram_Timing::TIMING_ERROR);
        } else {
            EXPECT_EQ(errors(), 0) << output();
            EXPECT_NE(last, Sdram_Timing::TIMING_ERROR);
        }
    }
}

TEST_F(Sdram_pins, MinimumSpacingsAreCounted)
{
    step(Sdram_Timing::PRECHARGE, 0);
    step(Sdram_Timing::NOP, 0);
    step(Sdram_Timing::RAS, 0);  // T_rp after the precharge
    step(Sdram_Timing::NOP, 0);
    step(Sdram_Timing::NOP, 0);
    step(Sdram_Timing::RAS, 1);  // T_rrd + 1 after the first RAS
    step(Sdram_Timing::CAS, 1);  // too soon: no count
    EXPECT_EQ(t.min_rp, 1);
    EXPECT_EQ(t.min_rrd, 1);
    EXPECT_EQ(t.min_rcd, 0);
}

// A read at column 5 in bursts of 4 delivers columns 5, 6, 7 T_cl cycles
// after each cycle of the burst, then stops at the burst boundary.
TEST_F(Sdram_pins, ReadBurstStopsAtTheBoundary)
{
    step(Sdram_Timing::RAS, 3);
    step(Sdram_Timing::NOP, 3);
    std::vector<int> kinds;
    std::vector<int32_t> addrs;
    int32_t a = 0;
    kinds.push_back(step(Sdram_Timing::CAS, 3, 0, 0, 5, &a));
    for (int i = 0; i < 5; ++i) {
        kinds.push_back(step(Sdram_Timing::NOP, 3, 0, 0, 0, &a));
        if (kinds.back() == Sdram_Timing::READ)
            addrs.push_back(a);
    }
    EXPECT_EQ(kinds, (std::vector<int>{3, 3, 1, 1, 1, 3}));
    const int32_t base = (3 << 21) | (0x13 << 9);
    EXPECT_EQ(addrs, (std::vector<int32_t>{base | 5, base | 6, base | 7}));
    EXPECT_EQ(errors(), 0) << output();
}

// A NOP with no burst running takes a short path through the checker;
// with and without it, every result, record, data bus value, report and
// memory word must match. The sequence writes a burst, reads it back (its
// last data cycles land after the burst has ended), masks, precharges and
// issues a RAS too soon after a refresh.
TEST_F(Sdram, PinCheckerNopsMatchTheFullCheck)
{
    struct Pins {
        uint32_t ras_l, cas_l, we_l, dqm, address, cycles;
    };
    const uint32_t bank1 = 1u << 8;
    const Pins table[] = {
        {1, 1, 1, 0, 0, 3},     {0, 1, 1, 0, bank1 | 5, 1},  // RAS bank 1, row 5
        {1, 1, 1, 0, bank1, 2}, {1, 0, 0, 0, bank1 | 4, 1},  // write burst from column 4
        {1, 1, 1, 0, bank1, 5}, {1, 0, 1, 0, bank1 | 4, 1},  // read it back
        {1, 1, 1, 0, bank1, 6}, {1, 1, 1, 1, bank1, 2},      // masked NOPs
        {0, 1, 0, 0, bank1, 1}, {1, 1, 1, 0, 0, 3},          // precharge
        {0, 0, 1, 0, 0, 1},     {0, 1, 1, 0, 2u << 8, 1},    // refresh, RAS too soon
        {1, 1, 1, 0, 0, 3},
    };
    struct Run {
        std::vector<int> results;
        std::vector<std::string> records;
        std::vector<uint32_t> bus;
        std::string output;
        uint64_t word = 0;
    };
    const std::string name = testing::TempDir() + "sdram_pins_rest.rec";
    auto record = [&](Sdram_Timing& t) { return chip_test::saved_record(t, name); };
    auto run = [&](bool rest) {
        sdram_pin_rest = rest;
        start("    ctx_arb[kill]\n");
        const Sdram_pin_wires wires = loose_pin_wires();
        Sdram_Timing t(&wires);
        EXPECT_EQ(t.set_sdram_timing_params(2, 2, 2, 2, 5, 100, 2, 4, 8, 8), 1);
        Run r;
        Data bus(64);
        uint32_t v = 0x5D000000;
        for (const Pins& p : table)
            for (uint32_t c = 0; c < p.cycles; ++c) {
                bus.raw_words()[0] = ++v;
                bus.raw_words()[1] = ~v;
                r.results.push_back(t.sdram_dira(p.address, p.ras_l, p.cas_l, p.we_l, p.dqm, bus, -1));
                r.records.push_back(record(t));
                r.bus.push_back(bus.raw_words()[0]);
            }
        r.output = output();
        int status = 0;
        Data d = chip->sdram_mem->read_untransposed((1 << 16) | (5 << 8) | 6, &status, 1);
        r.word = d.raw_words()[0] | static_cast<uint64_t>(d.raw_words()[1]) << 32;
        TearDown();
        SetUp();
        return r;
    };
    const Run full = run(false);
    const Run fast = run(true);
    sdram_pin_rest = true;
    EXPECT_EQ(fast.results, full.results);
    EXPECT_EQ(fast.bus, full.bus);
    ASSERT_EQ(fast.records.size(), full.records.size());
    for (std::size_t i = 0; i < full.records.size(); ++i)
        EXPECT_EQ(fast.records[i], full.records[i]) << "cycle " << i;
    EXPECT_EQ(fast.output, full.output);
    EXPECT_EQ(fast.word, full.word);
    // The sequence did what it says: four data cycles each way, the reads
    // give back what the writes took, the early RAS is reported.
    const auto count = [&](int kind) { return std::count(full.results.begin(), full.results.end(), kind); };
    EXPECT_EQ(count(Sdram_Timing::WRITE), 4);
    EXPECT_EQ(count(Sdram_Timing::READ), 4);
    std::vector<uint32_t> written, read;
    for (std::size_t i = 0; i < full.results.size(); ++i) {
        if (full.results[i] == Sdram_Timing::WRITE)
            written.push_back(full.bus[i]);
        if (full.results[i] == Sdram_Timing::READ)
            read.push_back(full.bus[i]);
    }
    EXPECT_EQ(read, written);
    EXPECT_NE(full.output.find("A non-NOP sdram cmd occurred within T_rcd = 2 cycles after a "
                               "refresh op.\n"),
              std::string::npos)
        << full.output;
}

// Long runs of like NOPs let the ring rest (only the head moves); every
// result, record, data word and report must match the short path taken in
// every cycle. The runs end by another mask, other bank pins, a write
// burst read back, a refresh, and a new timing in the middle of a run.
TEST_F(Sdram, PinCheckerRingRestMatchesEveryNop)
{
    struct Pins {
        uint32_t ras_l, cas_l, we_l, dqm, address, cycles;
        bool retime = false;  // a set-up with another latency first
    };
    const uint32_t bank1 = 1u << 8;
    const Pins table[] = {
        {1, 1, 1, 0, 0, 40},
        {1, 1, 1, 1, 0, 30},  // masked from here
        {1, 1, 1, 1, 2u << 8, 25},
        {1, 1, 1, 0, bank1, 20},  // other bank pins
        {0, 1, 1, 0, bank1 | 5, 1},
        {1, 1, 1, 0, bank1, 30},  // RAS bank 1, row 5
        {1, 0, 0, 0, bank1 | 4, 1},
        {1, 1, 1, 0, bank1, 30},  // write burst, rest
        {1, 0, 1, 0, bank1 | 4, 1},
        {1, 1, 1, 0, bank1, 30},  // read it back, rest
        {1, 1, 1, 0, bank1, 10, true},
        {1, 1, 1, 1, bank1, 30},  // new latency mid-run
        {0, 1, 0, 0, bank1, 1},
        {1, 1, 1, 0, 0, 30},  // precharge
        {0, 0, 1, 0, 0, 1},
        {1, 1, 1, 0, 0, 30},  // refresh
    };
    struct Run {
        std::vector<int> results;
        std::vector<std::string> records;
        std::vector<uint32_t> bus;
        std::string output;
        int rested = 0;
    };
    const std::string name = testing::TempDir() + "sdram_pins_ring.rec";
    auto run = [&](bool ring_rest) {
        sdram_pin_ring_rest = ring_rest;
        start("    ctx_arb[kill]\n");
        const Sdram_pin_wires wires = loose_pin_wires();
        Sdram_Timing t(&wires);
        EXPECT_EQ(t.set_sdram_timing_params(2, 2, 2, 2, 5, 100, 2, 4, 8, 8), 1);
        Run r;
        Data bus(64);
        uint32_t v = 0x6E000000;
        for (const Pins& p : table) {
            if (p.retime) {
                EXPECT_EQ(t.set_sdram_timing_params(2, 2, 3, 2, 5, 100, 1, 4, 8, 8), 1);
            }
            for (uint32_t c = 0; c < p.cycles; ++c) {
                bus.raw_words()[0] = ++v;
                bus.raw_words()[1] = ~v;
                r.results.push_back(t.sdram_dira(p.address, p.ras_l, p.cas_l, p.we_l, p.dqm, bus, -1));
                r.records.push_back(chip_test::saved_record(t, name));
                r.bus.push_back(bus.raw_words()[0]);
                r.rested += t.ring_resting() ? 1 : 0;
            }
        }
        r.output = output();
        TearDown();
        SetUp();
        return r;
    };
    const Run every = run(false);
    const Run rest = run(true);
    sdram_pin_ring_rest = true;
    EXPECT_EQ(rest.results, every.results);
    EXPECT_EQ(rest.bus, every.bus);
    ASSERT_EQ(rest.records.size(), every.records.size());
    for (std::size_t i = 0; i < every.records.size(); ++i)
        EXPECT_EQ(rest.records[i], every.records[i]) << "cycle " << i;
    EXPECT_EQ(rest.output, every.output);
    // The ring rested in most of the runs, and the burst was read back.
    EXPECT_EQ(every.rested, 0);
    EXPECT_GT(rest.rested, 100);
    EXPECT_EQ(std::count(every.results.begin(), every.results.end(), int{Sdram_Timing::READ}), 4);
}

TEST_F(Sdram_pins, BadSetUpIsRefusedAndRestoreChecksTheRecord)
{
    Sdram_Timing u{nullptr};
    EXPECT_EQ(u.set_sdram_timing_params(0, 2, 2, 2, 5, 100, 2, 4, 12, 9), 0);
    EXPECT_TRUE(said("Invalid T_rp specification in set_sdram_timing_params().\n"));
    EXPECT_EQ(u.set_sdram_timing_params(2, 2, 2, 2, 5, 100, 2, 3, 12, 9), 0);
    EXPECT_TRUE(said("Invalid maximum burst length specified in set_sdram_timing_params().\n"));
    EXPECT_EQ(u.set_sdram_timing_params(2, 2, 2, 2, 5, 100, 2, 4, 8, 9), 0);
    EXPECT_TRUE(said("Column address width cannot be greater than row address width.\n"));
    // Save and restore give the same history; a damaged head is refused.
    step(Sdram_Timing::RAS, 0);
    const std::string file = testing::TempDir() + "sdram_pins.sav";
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(t.save_state(f), 1);
    std::fclose(f);
    f = std::fopen(file.c_str(), "rb");
    ASSERT_EQ(u.rest_state(f), 1);
    std::fclose(f);
    EXPECT_EQ(u.record(0).cmd, Sdram_Timing::RAS);
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    bytes[29 * 4] = 99;  // the head
    {
        std::ofstream out(file, std::ios::binary);
        out << bytes;
    }
    output().clear();
    f = std::fopen(file.c_str(), "rb");
    EXPECT_EQ(u.rest_state(f), 0);
    std::fclose(f);
    EXPECT_EQ(errors(), 1) << output();
    EXPECT_EQ(u.record(0).cmd, Sdram_Timing::RAS);  // unchanged
}

// ---- the unit's states, reset and registers ----

int states_under(const std::string& prefix)
{
    int n = 0;
    for (Name* p = name_list(); p; p = p->next())
        if (dynamic_cast<State*>(p) && std::string(p->name()).rfind(prefix, 0) == 0)
            ++n;
    return n;
}

TEST_F(Sdram, EveryStateIsRegisteredUnderTheUnitsName)
{
    set("param.sdram_order_queue_size", 4);
    set("param.sdram_even_bank_queue_size", 8);
    init_one_chip("c1");
    set("param.sdram_order_queue_size", 16);  // taken at init: later changes do nothing
    set("param.sdram_even_bank_queue_size", 16);
    EXPECT_EQ(states_under("c1.dc."), 1163);
    const struct {
        const char* name;
        STATE_TYPE type;
        int width;
    } rows[] = {
        {"c1.dc.odd_cycle", SIGNAL, 1},
        {"c1.dc.seg.pkt.rd", REGISTER, 1},
        {"c1.dc.T_rp0.cnt", REGISTER, 10},
        {"c1.dc.T_cl.cnt", REGISTER, 10},
        {"c1.dc.p_pins.qwd_addr", REGISTER, 23},
        {"c1.dc.sm1.pkt.data_packet_recorded", MODEL_ARTIFACT, 32},
        {"c1.dc.csr._R_sdram_ctl", REGISTER, 16},
        {"c1.dc.arb._R_rr_last_gnt_l", REGISTER, 3},
        {"c1.dc.amba.B_WAIT", SIGNAL, 1},
        {"c1.dc.amba._W_byten", SIGNAL, 8},
        {"c1.dc._W_sdram_rd_data_out_delay1", REGISTER, 32},
        {"c1.dc.art.disable_sdram_pin_check", MODEL_ARTIFACT, 1},
        {"c1.dc.tx_crc._R_accum", REGISTER, 32},
        {"c1.dc.next_pin_row", SIGNAL, 13},
    };
    for (const auto& r : rows) {
        State* st = state(r.name);
        ASSERT_NE(st, nullptr) << r.name;
        EXPECT_EQ(st->type(), r.type) << r.name;
        EXPECT_EQ(st->width(), r.width) << r.name;
    }
    EXPECT_EQ(state("c1.dc.T_rp0"), nullptr);
    Chip* c = find_chip("c1");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->dc.order_queue->capacity(), 4);
    EXPECT_EQ(c->dc.pci_reference->capacity(), 1);
    EXPECT_EQ(c->dc.stat.even_bank_queue_fullness->bucket_count(), 9);
}

TEST_F(Sdram, ResetDerivesTheConfigurationFromTheRegisterValues)
{
    init_one_chip("");
    const struct {
        const char* name;
        uint32_t v;
    } rows[] = {
        {"dc.art.enable", 1},
        {"dc.odd_cycle", 1},
        {"dc.sdram_type", 7},
        {"dc.T_rmax_param", 10000},
        {"dc.csr._R_sdram_memctl0", 0x82C9},
        {"dc.csr._R_sdram_memctl1", 0x202141},
        {"dc.little_endian_merge", 1},
        {"dc.max_burst_size", 8},
        {"dc.T_cl_param", 2},
        {"dc.row_width", 12},
        {"dc.col_width", 9},
        {"dc.seg.col_mask", 0x1FF},
        {"dc.seg.row_mask", 0x1FFE00},
        {"dc.seg.bank_mask", 0x600000},
        {"dc.T_rrd_param", 2},
        {"dc.T_rcd_param", 2},
        {"dc.T_rmin_param", 5},
        {"dc.T_rp_param", 2},
        {"dc.T_dqm_param", 2},
        {"dc.ras_bank_enable", 15},
        {"dc.arb._R_rr_last_gnt_l", 6},
    };
    for (const auto& r : rows)
        EXPECT_EQ(value(r.name), r.v) << r.name;
}

TEST_F(Sdram, MemoryControlWritesFollowTheirByteEnables)
{
    init_one_chip("");
    Sdram_ctl& u = find_chip("")->dc;
    cycles(4);
    EXPECT_EQ(find_chip("")->art.sdram_timing_initialized, 1u);
    sdram_write_memctl0(u, 0x4375, 1);  // widths only
    EXPECT_EQ(u.row_width, 7u);
    EXPECT_EQ(u.col_width, 5u);
    EXPECT_EQ(u.seg.bank_mask, 3u << 12);
    EXPECT_EQ(u.max_burst_size, 8u);
    EXPECT_EQ(u.T_cl_param, 2u);
    EXPECT_EQ(find_chip("")->art.sdram_timing_initialized, 0u);  // the checker starts over
    sdram_write_memctl0(u, 0x4375, 2);                           // burst and CAS latency only
    EXPECT_EQ(u.max_burst_size, 4u);
    EXPECT_EQ(u.T_cl_param, 3u);
    EXPECT_EQ(u.row_width, 7u);
    u.T_dqm_param = 5;
    sdram_write_memctl1(u, 0x000123, 1);
    EXPECT_EQ(u.T_dqm_param, 5u);
    EXPECT_EQ(u.T_rp_param, 4u);
    EXPECT_EQ(u.T_rmin_param, 3u);
    sdram_write_memctl1(u, 0xFF0000, 4);
    EXPECT_EQ(u.T_dqm_param, 2u);
}

// Each register reads back at the offset it was written at, through the
// controller's ASB-side write and read paths.
TEST_F(Sdram, RegistersReadBackWhereTheyWereWritten)
{
    init_one_chip("");
    Sdram_ctl& u = find_chip("")->dc;
    const struct {
        uint32_t offset;
        bool high;
        uint32_t enables;
        uint32_t data;
        uint32_t read;
    } rows[] = {
        {0x0, false, 0x03, 0x0000A5F0, 0x0000A5F0},  // control
        {0x4, true, 0xF0, 0x0F0042C9, 0x0F0042C9},   // memctl0
        {0x8, false, 0x0F, 0x00112233, 0x00112233},  // memctl1
        {0xC, true, 0x70, 0x00ABCDEF, 0x00ABCDEF},   // meminit
    };
    for (const auto& r : rows) {
        u.amba._W_wr_reg_low = r.high ? 0 : 1;
        u.amba._W_wr_reg_hi = r.high ? 1 : 0;
        u.amba._W_reg_address = r.offset;
        u.amba._W_byten = r.enables;
        u.amba._R_asb_wr_data_in = r.data;
        sdram_csr_update(u);
        u.amba._W_wr_reg_low = u.amba._W_wr_reg_hi = 0;
        sdram_csr_read_update(u);
        EXPECT_EQ(u.amba._W_csr_rd_data, r.read) << r.offset;
    }
    EXPECT_EQ(u.max_burst_size, 4u);
    EXPECT_EQ(u.little_endian_merge, 1u);  // bit 1 of the control value is 0
    EXPECT_EQ(sdram_csr_read_value(u, 0x10), 0u);
    // Writing 1 clears a sticky status bit.
    u.csr._R_sdram_stat = 0x107;
    u.amba._W_wr_reg_low = 1;
    u.amba._W_reg_address = 0;
    u.amba._W_byten = 0x04;
    u.amba._R_asb_wr_data_in = 1u << 17;
    sdram_csr_read_update(u);
    EXPECT_EQ(u.csr.sticky_pci_parity_err, 0u);
    EXPECT_EQ(u.csr.sticky_asb_parity_err, 1u);
}

// ---- queues and arbiter ----

TEST_F(Sdram, IntakeChoosesTheQueue)
{
    init_one_chip("");
    Chip& chip = *find_chip("");
    Sdram_ctl& u = chip.dc;
    struct Row {
        uint32_t priority, order, address, chain_status, disable_even_odd;
        std::unique_ptr<Fifo> Sdram_ctl::*queue;  // null: refused
    };
    const uint32_t odd_bank = 1u << 21;
    const Row rows[] = {
        {1, 0, 0, 0, 0, &Sdram_ctl::priority_queue},
        {0, 1, odd_bank, 0, 0, &Sdram_ctl::order_queue},
        {0, 0, odd_bank, 0, 0, &Sdram_ctl::odd_bank_queue},
        {0, 0, 0, 0, 0, &Sdram_ctl::even_bank_queue},
        {0, 0, odd_bank, 0, 1, &Sdram_ctl::order_queue},
        {0, 0, odd_bank, 1, 0, &Sdram_ctl::order_queue},  // a chain stays in its queue
        {0, 1, 0, 3, 0, &Sdram_ctl::priority_queue},
        {0, 0, 0, 2, 0, nullptr},  // a chain in a bank queue
        {1, 1, 0, 0, 0, nullptr},  // both bits: dropped
    };
    (void)u;
    for (const Row& r : rows) {
        for (Fifo* q :
             {u.order_queue.get(), u.priority_queue.get(), u.odd_bank_queue.get(), u.even_bank_queue.get()})
            q->reset();
        Data& p = *u.queue_packet;
        ref_clear(p);
        ref_set(p, ref::PRIORITY_REQ, r.priority);
        ref_set(p, ref::ORDER_REQ, r.order);
        set_sdram_ref_addr(p, r.address);
        ref_set(p, ref::TAG_INDEX, 0xFFFFFFFFu);
        u.load_queue = 1;
        u.last_received_chain_status = r.chain_status;
        set("param.sdram_disable_even_odd_queues", static_cast<int32_t>(r.disable_even_odd));
        output().clear();
        sdram_input_queues(u);
        int total = 0;
        for (Fifo* q :
             {u.order_queue.get(), u.priority_queue.get(), u.odd_bank_queue.get(), u.even_bank_queue.get()})
            total += q->count();
        if (r.queue) {
            EXPECT_EQ((u.*(r.queue))->count(), 1) << (u.*(r.queue))->name();
            EXPECT_EQ(total, 1);
        } else {
            EXPECT_EQ(total, 0);
        }
        if (r.chain_status == 2) {
            EXPECT_TRUE(said("dc.last_received_chain_status specifies odd/even sdram input queue.\n"));
        }
    }
    set("param.sdram_disable_even_odd_queues", 0);
}

// The round-robin slots put the last winner last; a running chain holds
// the grant for its requester.
TEST_F(Sdram, ArbiterRoundRobinAndChains)
{
    init_one_chip("");
    Chip& chip = *find_chip("");
    Sdram_ctl& u = chip.dc;
    Sdram_arbiter& a = u.arb;
    const struct {
        uint32_t rr, tbox_req, pci_req, asb_req, tbox_chain;
        const char* winner;
    } rows[] = {
        {6, 8, 1, 1, 0, "asb"},                              // after reset: ASB, PCI, priority
        {3, 8, 1, 1, 0, "pci"},                              // ASB won last
        {5, 8, 1, 1, 0, "hipri"},                            // PCI won last
        {6, 8, 1, 0, 0, "pci"},   {6, 5, 0, 0, 0, "order"},  // then the order queue before the bank queues
        {6, 1, 0, 0, 4, "none"},  // the order queue's chain waits for its next reference
        {6, 5, 0, 0, 4, "order"},
    };
    for (const auto& r : rows) {
        a._R_rr_last_gnt_l = r.rr;
        a._W_tbox_req = r.tbox_req;
        a._W_pci_req = r.pci_req;
        u.amba._W_asb_req = r.asb_req;
        a._R_tbox_previous_chain = r.tbox_chain;
        a._R_sel_tbox_pkt = a._R_sel_asb_pkt = a._R_sel_pci_pkt = a._R_sel_refresh_pkt = 0;
        a._R_tbox_gnt_dly_l = 15;
        a._R_pci_gnt_dly_l = a._R_asb_gnt_dly_l = 1;
        u.new_cmd_req = 1;
        u.odd_cycle = 0;
        sdram_arbiter(u);
        std::string w = "none";
        if (!a._W_asb_gnt_l)
            w = "asb";
        else if (!a._W_pci_gnt_l)
            w = "pci";
        else if (!(a._W_tbox_gnt_l & 8))
            w = "hipri";
        else if (!(a._W_tbox_gnt_l & 4))
            w = "order";
        else if ((a._W_tbox_gnt_l & 3) != 3)
            w = "bank";
        EXPECT_EQ(w, r.winner) << "rr " << r.rr << " tbox " << r.tbox_req;
    }
    // No grant on odd cycles.
    a._R_tbox_previous_chain = 0;
    a._W_tbox_req = 4;
    u.odd_cycle = 1;
    sdram_arbiter(u);
    EXPECT_EQ(a._W_tbox_gnt_l, 15u);
}

// ---- the console ----

TEST_F(Sdram, BurstsAreCutAtTheBurstBoundary)
{
    init_one_chip("");
    run("sdram_config /sdram_memctl0=42C9");
    EXPECT_TRUE(said("max burst length:        4 qwds\n")) << output();
    Sdram_ctl& u = find_chip("")->dc;
    for (int n = 0; n < 6; ++n)
        find_chip("")->fboxes[n].art.enable = 0;
    for (int at = 0; at < 16; ++at)
        find_chip("")->sdram_mem->write(at, Data(64));
    output().clear();
    run("sd_issue f0 rd 8 0 6");
    EXPECT_TRUE(said("SDRAM ref issued.\n"));
    std::vector<uint32_t> bursts;
    for (int i = 0; i < 200; ++i) {
        cycles(1);
        if (!u.odd_cycle && u.post_seg_adv && u.seg.rd_or_wr)
            bursts.push_back(u.seg.burst_size);
    }
    EXPECT_EQ(bursts, (std::vector<uint32_t>{2, 4, 2}));
    EXPECT_EQ(errors(), 0) << output();
}

TEST_F(Sdram, SdIssueRefusesWhatDoesNotFit)
{
    init_one_chip("");
    Sdram_ctl& u = find_chip("")->dc;
    for (int n = 0; n < 6; ++n)
        find_chip("")->fboxes[n].art.enable = 0;
    const struct {
        const char* line;
        const char* message;
    } rows[] = {
        {"sd_issue f0 read 1 0 0x10", "Invalid sdram cmd issued.\n"},
        {"sd_issue f0 rd 0 0 0x10", "ref cnt must be >=1 and <= 8.\n"},
        {"sd_issue f0 rd 9 0 0x10", "ref cnt must be >=1 and <= 8.\n"},
        {"sd_issue f0 rd 1 32 0x10", "does not fit its 5-bit field"},
        {"sd_issue f0 rd 1 0 0x2000000", "does not fit the 25-bit quadword address"},
    };
    for (const auto& r : rows) {
        output().clear();
        run(r.line);
        EXPECT_TRUE(said(r.message)) << r.line << ": " << output();
        EXPECT_EQ(errors(), 1) << r.line;
        EXPECT_EQ(u.order_queue->count(), 0) << r.line;
    }
    // The fields land where the packet layout has them.
    run("sd_issue F3 WR 3 5 0x1800010");
    ASSERT_EQ(u.order_queue->count(), 1);
    int status = 0;
    const Data p = u.order_queue->read(0, &status);
    EXPECT_EQ(sdram_ref_addr(p), 0x1800010u);
    EXPECT_EQ(ref_get(p, ref::CMD), 1u);
    EXPECT_EQ(ref_get(p, ref::FBOX_ADDR), 3u);
    EXPECT_EQ(ref_get(p, ref::XFER_CNT), 2u);
    EXPECT_EQ(ref_get(p, ref::XFER_ADDR), 5u);
    EXPECT_EQ(ref_get(p, ref::BYTE_MASK), 0xFFu);
    EXPECT_EQ(ref_tag_index(p), -1);
}

TEST_F(Sdram, BankAnalysisAndMinimumTimingCommands)
{
    init_one_chip("");
    run("bank_analysis");
    EXPECT_TRUE(said("SDRAM bank analysis for chip \"\" is enabled.\n"));
    Sdram_ctl& u = find_chip("")->dc;
    EXPECT_TRUE(u.eval_mem.enabled);
    // 8 quadwords from 6 cross the stripe of bit 3, not that of bit 4.
    u.eval_mem.record_ref(6, 8);
    EXPECT_EQ(u.eval_mem.a[3].intra_crossings, 1);
    EXPECT_EQ(u.eval_mem.a[4].intra_crossings, 0);
    // Six one-quadword references that alternate on bit 4: the bank bit
    // there rates best.
    for (int i = 0; i < 6; ++i)
        u.eval_mem.record_ref(i % 2 ? 0 : 0x10, 0);
    EXPECT_EQ(u.eval_mem.a[4].crossings, 6);
    output().clear();
    run("bank_analysis");
    EXPECT_TRUE(said("  bank      aggregate   empirical"));
    EXPECT_TRUE(said("0x000010      1.00          6          6          0          4        3")) << output();
    EXPECT_TRUE(said("0x000030      1.00"));
    // A reset switches the analysis off.
    reset_sdram_ctl_unit(find_chip("")->dc);
    EXPECT_FALSE(u.eval_mem.enabled);
    output().clear();
    run("sdram_min_timing");
    EXPECT_TRUE(said("SDRAM memory transactor minimum timing occurrances:\n\tT_rp:    0 "
                     "occurrances\n"));
}

TEST(Sdram_bank_entry, RatingOfTwoBankBits)
{
    Eval_mem_entry e;
    e.init(true, 0);
    e.refs_per_bank[0] = 5;
    e.refs_per_bank[1] = e.refs_per_bank[2] = e.refs_per_bank[3] = 1;
    e.crossings = 3;
    e.intra_crossings = 1;
    Eval_mem_entry::max_rating = 0;
    e.compute_rating();
    EXPECT_EQ(e.theoretical, 6);
    EXPECT_EQ(e.rating, 6 + 3 - 2);
    EXPECT_EQ(Eval_mem_entry::max_rating, 7);
}

// The strongest check: four threads issue a seeded random stream of
// writes (whole and partial), bursts and reads over every bank, with
// small rows so that rows open and close all the time. The pin checker
// stays silent and the memory ends as a flat model of the same stream.
TEST_F(Sdram, RandomStreamMatchesAFlatModel)
{
    std::mt19937 gen(2023);
    std::map<int, uint64_t> flat;
    std::string src = std::string(header) + ".areg m 3\n";
    for (int ctx = 0; ctx < 4; ++ctx)
        src += "    br=ctx[" + std::to_string(ctx) + ", t" + std::to_string(ctx) + "#]\n";
    for (int ctx = 0; ctx < 4; ++ctx) {
        src += "t" + std::to_string(ctx) + "#:\n";
        for (int k = 0; k < 14; ++k) {
            // Each thread keeps to its own 256 quadwords; with 4 column and
            // 4 row bits they still cover every bank and many rows.
            const int address = ctx * 0x100 + static_cast<int>(gen() % 0xFE);
            const int kind = static_cast<int>(gen() % 4);
            const int count = 1 + static_cast<int>(gen() % 2);
            uint32_t w[4];
            for (uint32_t& v : w)
                v = gen() & 0xFFFF;
            src += "    immed[a, " + std::to_string(address) + "]\n";
            for (int i = 0; i < 4; ++i)
                src += "    immed[$$x" + std::to_string(i) + ", " + std::to_string(w[i]) + "]\n";
            auto old = [&](int at) { return flat.count(at) ? flat[at] : 0ull; };
            if (kind == 0) {
                src += "    sdram[read, $$x0, a, 0, " + std::to_string(count) + "], ctx_swap\n";
            } else if (kind == 1) {
                const uint32_t mask = 1 + gen() % 254;
                src += "    immed[m, " + std::to_string(0x8000 | (mask << 7)) + "]\n";
                src += "    alu[--, --, b, m]\n";
                src += "    sdram[write, $$x0, a, 0, 1], indirect_ref, ctx_swap\n";
                const uint64_t v = static_cast<uint64_t>(w[1]) << 32 | w[0];
                uint64_t keep = 0;
                for (int b = 0; b < 8; ++b)
                    if ((mask >> b) & 1)
                        keep |= 0xFFull << (8 * b);
                flat[address] = (v & keep) | (old(address) & ~keep);
            } else {
                src += "    sdram[write, $$x0, a, 0, " + std::to_string(count) + "], ctx_swap\n";
                for (int q = 0; q < count; ++q)
                    flat[address + q] = static_cast<uint64_t>(w[2 * q + 1]) << 32 | w[2 * q];
            }
        }
        src += "    ctx_arb[kill]\n";
    }
    start(src, true);
    run("sdram_config /sdram_memctl0=8244");  // bursts of 8, CAS 2, 4 row and 4 column bits
    // Reads of words never written would be reported.
    for (int at = 0; at < 0x400; ++at)
        chip->sdram_mem->write(at, Data(64));
    output().clear();
    cycles(9000);
    EXPECT_EQ(errors(), 0) << output().substr(0, 4000);
    int differ = 0;
    for (int at = 0; at < 0x400; ++at) {
        const uint64_t want = flat.count(at) ? flat[at] : 0;
        if (sdram_word(at) != want && ++differ < 5)
            ADD_FAILURE() << "quadword " << at << ": " << std::hex << sdram_word(at) << " want " << want;
    }
    EXPECT_EQ(differ, 0);
    // The stream used every bank and was held to the timing rules.
    const Statistic& banks = *chip->dc.stat.refs_per_bank;
    for (int b = 0; b < 4; ++b)
        EXPECT_GT(banks.bucket(b), 0) << b;
}

// The receive CRC unit over the data of a stream of writes as it passes
// the pins: a start that takes its CRC from the first quadword, then
// quadwords that run on, some with bytes left out; the result read back
// through a CRC read replaces the read data.
TEST_F(Sdram, CrcUnitsFollowTheMovingData)
{
    set("param.major_stepping", 5);
    init_one_chip("");
    Chip& chip = *find_chip("");
    Sdram_ctl& u = chip.dc;
    std::mt19937 gen(77);
    u.odd_cycle = 0;
    u.little_endian_merge = 1;
    auto write_at_pins = [&](uint32_t crc_byte, uint32_t lo, uint32_t hi) {
        u.p_pins = Sdram_burst_pkt{};
        u.p_pins.valid_data = 1;
        u.p_pins.wr = 1;
        u.p_pins.crc_info = crc_byte;
        u.p4_wr_data_lo = lo;
        u.p4_wr_data_hi = hi;
        sdram_data_path(u);
    };
    // Start (kind 1, receive, CRC-32): the CRC starts from the high longword.
    const uint32_t first_hi = gen();
    write_at_pins(1 | 1 << 3, gen(), first_hi);
    EXPECT_EQ(u.rx_crc._R_accum, first_hi);
    EXPECT_EQ(u.rx_crc._R_type, 0u);
    EXPECT_EQ(u.crc_rx_initiated, 1u);
    std::vector<uint8_t> bytes;
    uint32_t sum = 0;
    for (int q = 0; q < 6; ++q) {
        const uint32_t lo = gen(), hi = gen();
        const uint32_t left_out = q == 3 ? 3 : 0;  // three bytes left out of one quadword
        const uint32_t left_fwd = q == 3 ? 1 : 0;  // ... from its end
        write_at_pins(4 | 1 << 3 | left_fwd << 4 | left_out << 5, lo, hi);
        uint8_t d[8];
        for (int i = 0; i < 4; ++i) {
            d[i] = static_cast<uint8_t>(lo >> (8 * i));
            d[4 + i] = static_cast<uint8_t>(hi >> (8 * i));
        }
        const size_t n = 8 - left_out;
        bytes.insert(bytes.end(), d, d + n);
        sum = ones_complement_sum(d, n, sum);
    }
    EXPECT_EQ(u.rx_crc._R_accum, crc32_model(bytes.data(), bytes.size(), first_hi));
    EXPECT_EQ(u.rx_crc._R_checksum, sum);
    EXPECT_EQ(u.tx_crc._R_accum, 0u);  // the other unit saw nothing
    // A CRC read (kind 3) at p5 returns the CRC high and the checksum low.
    u.p_pins = Sdram_burst_pkt{};
    u.p5 = Sdram_burst_pkt{};
    u.p5.valid_data = 1;
    u.p5.rd = 1;
    u.p5.rmw = 1;  // not pushed: the lines stay as they are for the next call
    u.p5.crc_info = 3;
    sdram_data_path(u);
    EXPECT_EQ(u.p5_rd_data_hi, u.rx_crc._R_accum);
    EXPECT_EQ(u.p5_rd_data_lo, u.rx_crc._R_checksum);
    EXPECT_EQ(errors(), 0) << output();
    // A running CRC on the transmit side of a write is refused with a report.
    u.p5 = Sdram_burst_pkt{};
    write_at_pins(4, 0, 0);
    EXPECT_TRUE(said("CRC transmit unit is inconsistent with SDRAM WRITE\n"));
    set("param.major_stepping", 1);
}

// A set-up the checker refuses is reported once, not every cycle; the
// next memory-control write lets it try again.
TEST_F(Sdram, CheckerSetUpFailureIsReportedOnce)
{
    init_one_chip("");
    Chip& chip = *find_chip("");
    for (int n = 0; n < 6; ++n)
        chip.fboxes[n].art.enable = 0;
    cycles(2);
    chip.dc.T_rp_param = 0;
    sdram_write_memctl0(chip.dc, chip.dc.csr._R_sdram_memctl0, 15);
    output().clear();
    cycles(20);
    EXPECT_EQ(errors(), 2) << output();
    EXPECT_TRUE(said("Invalid T_rp specification in set_sdram_timing_params().\n"));
    EXPECT_TRUE(said("Sdram pin checker failed initialization.\n"));
    run("sdram_config /sdram_memctl1=202141");
    output().clear();
    cycles(4);
    EXPECT_EQ(errors(), 0) << output();
    EXPECT_EQ(chip.art.sdram_timing_initialized, 1u);
}

}  // namespace

// Skipped cycles whose samples repeat are only counted; read at any point,
// the statistics are those of sampling every cycle: the phase sampled last
// stays the last sample, and a controller that wakes and settles again takes
// the samples of its new round. The phases here sample different commands.
TEST_F(Sdram, SkippedCyclesStatisticsReadAsSampledEachCycle)
{
    struct Reading {
        int32_t samples, total, last, min, max;
        bool operator==(const Reading&) const = default;
    };
    std::vector<Reading> ways[2];
    for (int way = 0; way < 2; ++way) {
        if (way) {
            TearDown();
            SetUp();
        }
        sdram_stat_runs = way == 1;
        init_one_chip("");
        chip = find_chip("");
        ASSERT_NE(chip, nullptr);
        Sdram_ctl& u = chip->dc;
        const Statistic& cmds = *u.stat.cmd_cycles;
        auto read = [&] {
            ways[way].push_back({cmds.samples(), cmds.total(), cmds.last_sample(), cmds.min(), cmds.max()});
        };
        // Next pin command per phase (odd cycles only sample): RAS-less
        // NOP, CAS or precharge, giving samples 0, 1 and 2.
        auto rest = [&](const uint32_t(&cmd)[4], int cycles, int cas_phase = -1) {
            for (int c = 0; c < cycles; ++c) {
                ++u.rest.tick;
                u.odd_cycle = u.rest.tick & 1;
                u.next_pin_cmd = cmd[u.rest.tick % 4];
                // A CAS on the pins with p3 empty: the sampling marks p3
                // (which the round's own writes clear again).
                u.p_pins.pin_cmd = static_cast<int>(u.rest.tick % 4) == cas_phase ? 3 : 0;
                u.p3.data_packet_recorded = 0;
                sdram_rest_statistics(u);
            }
        };
        u.rest.settled = true;
        rest({0, 3, 0, 0}, 21);
        read();
        rest({0, 3, 0, 0}, 2);
        read();
        // Woken and settled on another round.
        sdram_wake(u);
        u.rest.settled = true;
        rest({0, 4, 0, 0}, 9);
        read();
        sdram_wake(u);
        read();
        // A phase whose sampling writes the record samples every cycle in
        // full, after the other phase's counted cycles.
        u.rest.settled = true;
        u.T_cl_param = 2;
        u.p3.valid_data = 0;
        rest({0, 0, 0, 3}, 11, 3);
        read();
        EXPECT_EQ(u.p3.data_packet_recorded, 1u);
        sdram_wake(u);
    }
    sdram_stat_runs = true;
    ASSERT_EQ(ways[0].size(), ways[1].size());
    for (std::size_t i = 0; i < ways[0].size(); ++i) {
        EXPECT_TRUE(ways[0][i] == ways[1][i])
            << "reading " << i << ": samples " << ways[1][i].samples << " total " << ways[1][i].total
            << " last " << ways[1][i].last << ", sampled each cycle " << ways[0][i].samples << " "
            << ways[0][i].total << " " << ways[0][i].last;
    }
    // The readings are what the commands give.
    EXPECT_EQ(ways[0][0].samples, 11);
    EXPECT_EQ(ways[0][0].last, 1);
    EXPECT_EQ(ways[0][1].last, 0);
    EXPECT_EQ(ways[0][2].max, 2);
    EXPECT_EQ(ways[0][4].last, 1);
}

// The idle controller skips its cycles: a run with references, long idle
// stretches, a reference queued from the console and a deposit while it
// idles, and a reset, saved at cycles of every phase of its idle round, is
// byte for byte the run evaluated every cycle.
TEST_F(Sdram, SkippingIdleCyclesChangesNothingSaved)
{
    const std::string program =
        only_ctx0("    immed[a, 0x10]\n    immed[$$x0, 0x1234]\n    immed[$$x1, 0x5678]\n"
                  "    sdram[write, $$x0, a, 0, 1], ctx_swap\n"
                  "    immed[b, 100]\n"
                  "wait#:\n    alu[b, b, -, 1]\n    br!=0[wait#]\n"
                  "    sdram[read, $$x2, a, 0, 1], ctx_swap\n"
                  "    immed[a, 0x40]\n    immed[$$x2, 0x9a]\n    immed[$$x3, 0xbc]\n"
                  "    sdram[write, $$x0, a, 0, 2], ctx_swap\n");
    const std::string file = testing::TempDir() + "sdram_skip.sav";
    auto saved = [&] {
        run(("save " + file).c_str());
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_GT(bytes.size(), 4u);
        return bytes.size() > 4 ? bytes.substr(4) : std::string();  // less the date
    };
    // Every cycle evaluated; skipped with each cycle's statistics sampled;
    // skipped with the statistics counted as runs.
    std::vector<std::string> runs[3];
    bool settled[3] = {false, false, false};
    uint64_t run_cycles[3] = {0, 0, 0};
    for (int skip = 0; skip < 3; ++skip) {
        if (skip) {
            TearDown();
            SetUp();
        }
        sdram_idle_skip = skip != 0;
        sdram_stat_runs = skip == 2;
        if (!skip)
            run("#define __transactor 1");  // as the sim_reset below leaves it
        start(program);
        // Rows left open time out soon: their timers count to 0 while idle.
        set("dc.T_rmax_param", 40);
        for (int at : {120, 1, 1, 1, 1, 200, 1, 1, 1, 600})
            runs[skip].push_back((cycles(at), saved()));
        settled[skip] = chip->dc.rest.settled;
        run_cycles[skip] = chip->dc.rest.run_cycles;
        // Queued from the console while the controller idles.
        run("sd_issue f0 rd 1 4 0x10");
        for (int at : {3, 40, 100})
            runs[skip].push_back((cycles(at), saved()));
        // Deposited while it idles: its next round starts from there.
        EXPECT_EQ(chip->dc.rest.settled, skip != 0);
        set("dc.sm1_is_master", 1);
        set("dc.data_pkt.qwd_addr", 7);
        for (int at : {1, 1, 1, 1, 100})
            runs[skip].push_back((cycles(at), saved()));
        run("sim_reset");
        for (int at : {50, 1, 1, 1})
            runs[skip].push_back((cycles(at), saved()));
        EXPECT_EQ(errors(), 0) << output();
    }
    sdram_idle_skip = true;
    sdram_stat_runs = true;
    EXPECT_FALSE(settled[0]);
    EXPECT_TRUE(settled[1]) << "the idle controller did not skip";
    EXPECT_TRUE(settled[2]) << "the idle controller did not skip";
    EXPECT_EQ(run_cycles[1], 0u);
    EXPECT_GT(run_cycles[2], 100u) << "the skipped cycles' statistics were not counted as runs";
    for (int k = 1; k < 3; ++k) {
        ASSERT_EQ(runs[0].size(), runs[k].size());
        for (std::size_t i = 0; i < runs[0].size(); ++i)
            EXPECT_TRUE(runs[0][i] == runs[k][i]) << "save " << i << ", way " << k;
    }
}

// The resting controller steps its packets' counts, and writes the words
// no other unit reads every cycle, only when something reads its states or
// the rest ends. Read through each path at cycles of every phase of its
// round, deposited into, bound by another unit's input handle and woken by
// a reference, it shows and saves what the rest that writes and counts
// every cycle does.
TEST_F(Sdram, LazyRestReadsAsTheRestThatCountsEveryCycle)
{
    const std::string file = testing::TempDir() + "sdram_lazy.sav";
    const std::string vcd = testing::TempDir() + "sdram_lazy.vcd";
    auto said_by = [](const std::string& line) {
        output().clear();
        run(line.c_str());
        return output();
    };
    auto saved = [&] {
        run(("save " + file).c_str());
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return bytes.size() > 4 ? bytes.substr(4) : std::string("no save");  // less the date
    };
    struct Read {
        const char* name;
        int cycles;
        std::function<std::string()> read;
    };
    const std::vector<Read> reads = {
        {"examine counts", 1,
         [&] { return said_by("ex dc.data_pkt.qwd_addr") + said_by("ex dc.p3.fifo_qwd_addr"); }},
        {"examine round words", 1, [&] { return said_by("ex dc.sm1_is_master") + said_by("ex dc.sd_clk"); }},
        {"save, phase a", 1, saved},
        {"save, phase b", 1, saved},
        {"save, phase c", 1, saved},
        {"save, phase d", 1, saved},
        {"interface value", 2,
         [] {
             uint32_t w[2] = {0, 0};
             const DIRA_HANDLE h = DIRA_get_handle("dc.c2.xfer_addr", DIRA_WHOLE_STATE);
             const int r = DIRA_get_state_value(h, w);
             DIRA_delete_handle(h);
             return std::to_string(r) + " " + std::to_string(w[0]);
         }},
        {"script value", 3,
         [&] { return said_by("printf(\"%d %d\\n\", dc.p1.burst_len, dc.sm0.ld_packet);"); }},
        {"trace", 1,
         [&] {
             run(("trace /vcd " + vcd + " dc.data_pkt.xfer_addr dc.sm1.clr_packet").c_str());
             cycles(9);
             run(("close " + vcd).c_str());
             std::ifstream in(vcd, std::ios::binary);
             const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             const size_t from = text.find("$version");  // after the date
             return from == std::string::npos ? std::string("no trace") : text.substr(from);
         }},
        {"deposit into a count", 2,
         [&] {
             set("dc.data_pkt.qwd_addr", 7);
             cycles(1);
             return saved();
         }},
        {"settled again", 150, saved},
        {"deposit into a round word", 3,
         [&] {
             run("dep dc.sm1_is_master = 1");
             cycles(2);
             return saved();
         }},
        {"settled once more", 150, saved},
        {"bound by an input handle", 2,
         [&] {
             Line_in in;
             in.connect("dc.sm0.clr_packet");
             std::string seen;
             for (int i = 0; i < 60; ++i) {
                 cycles(1);
                 seen += std::to_string(in.value());
             }
             return seen + saved();
         }},
        {"woken by a reference", 5,
         [&] {
             run("sd_issue f0 rd 1 4 0x10");
             cycles(3);
             return saved();
         }},
        {"resting after it", 200, saved},
    };
    const std::string program =
        only_ctx0("    immed[a, 0x10]\n    immed[$$x0, 0x1234]\n    immed[$$x1, 0x5678]\n"
                  "    sdram[write, $$x0, a, 0, 1], ctx_swap\n"
                  "    sdram[read, $$x2, a, 0, 1], ctx_swap\n");
    std::vector<std::string> seen[2];
    std::vector<bool> waiting;
    bool settled_at_end = false, no_counts = true;
    for (int lazy = 0; lazy < 2; ++lazy) {
        if (lazy) {
            TearDown();
            SetUp();
        }
        sdram_lazy_rest = lazy != 0;
        start(program);
        cycles(300);
        for (const Read& r : reads) {
            cycles(r.cycles);
            if (lazy)
                waiting.push_back(chip->dc.rest.lazy_cycles > 0);
            seen[lazy].push_back(r.read());
        }
        if (lazy) {
            settled_at_end = chip->dc.rest.settled;
            no_counts = chip->dc.rest.counting.empty() || chip->dc.rest.timers.empty();
        }
        EXPECT_EQ(errors(), 0) << output();
    }
    sdram_lazy_rest = true;
    EXPECT_TRUE(settled_at_end) << "the controller did not rest";
    EXPECT_FALSE(no_counts) << "no packet or timer counted while it rested";
    ASSERT_EQ(seen[0].size(), reads.size());
    ASSERT_EQ(seen[1].size(), reads.size());
    for (size_t i = 0; i < reads.size(); ++i) {
        EXPECT_TRUE(waiting[i]) << reads[i].name << ": nothing was left to bring up to date";
        EXPECT_TRUE(seen[0][i] == seen[1][i]) << reads[i].name;
    }
}

// A resting controller reads its quiet input lines again only after a line
// of the chip's core list woke. One drive of an input line, from outside
// any state write, while the controller rests: the saves of the cycles
// after it and the messages match the model that runs every cycle.
struct Sdram_line_poke {
    const char* name;
    Delay* (*line)(Chip&);
    uint32_t value;
};

class Sdram_line_marks : public Sdram, public testing::WithParamInterface<Sdram_line_poke> {
protected:
    void TearDown() override
    {
        sdram_idle_skip = true;
        sdram_line_marks = true;
        Sdram::TearDown();
    }
};

TEST_P(Sdram_line_marks, MatchesTheEveryCycleModel)
{
    expect_alike_both_ways(
        [&](int way) {
            sdram_idle_skip = way == 1;
            sdram_line_marks = way == 1;
            start("    ctx_arb[kill]\n");
        },
        [&] { return chip->dc.rest.lines_stand; }, [&] { GetParam().line(*chip)->drive(GetParam().value); },
        "the resting controller read its lines every cycle");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Sdram_line_marks,
    testing::Values(Sdram_line_poke{"pci_request", [](Chip& c) { return c.p.c__sdr_req_h.get(); }, 1},
                    Sdram_line_poke{"pull_data", [](Chip& c) { return c.lines.sdram_pull_data.get(); },
                                    0x55}),
    [](const auto& info) { return std::string(info.param.name); });

// A settled rest on its short path looks only at the inputs other units
// may move between console commands. Each is moved from outside any state
// write while the controller rests (and, last, a state is deposited); the
// saves of the cycles after it and the messages match the model that runs
// every cycle.
struct Sdram_input_poke {
    const char* name;
    void (*poke)(Chip&);
};

class Sdram_short_rest : public Sdram, public testing::WithParamInterface<Sdram_input_poke> {
protected:
    void TearDown() override
    {
        sdram_idle_skip = true;
        sdram_short_rest = true;
        Sdram::TearDown();
    }
};

TEST_P(Sdram_short_rest, MatchesTheEveryCycleModel)
{
    expect_alike_both_ways(
        [&](int way) {
            sdram_idle_skip = way == 1;
            sdram_short_rest = way == 1;
            start("    ctx_arb[kill]\n");
            // A write from the R-FIFO: the packets left behind take their
            // write data from the FBI's pull data.
            run("sd_issue f0 wr_rfifo 1 0 0x10");
        },
        [&] { return chip->dc.rest.short_ok; }, [&] { GetParam().poke(*chip); },
        "the resting controller never took its short path");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Sdram_short_rest,
    testing::Values(
        Sdram_input_poke{"core_address", [](Chip& c) { c.core.c.B_A = 0x40001234; }},
        Sdram_input_poke{"core_select", [](Chip& c) { c.core.c.D_SEL = 1u << 6; }},
        Sdram_input_poke{"core_data", [](Chip& c) { c.art.B_D = 0x5A5A; }},
        Sdram_input_poke{"command_bus", [](Chip& c) { c.lines.cmd_bus->raw_words()[3] ^= 0x10; }},
        Sdram_input_poke{"command_type",
                         [](Chip& c) {
                             c.lines.cmd_type = REF_SDRAM;
                             c.fbi.cmd_type_valid->drive(1);
                         }},
        Sdram_input_poke{"fbi_pull_data", [](Chip& c) { c.lines.fbi_sdram_pull_data->drive(0x77); }},
        Sdram_input_poke{"queued_from_the_console",
                         [](Chip&) { execute_cmd_line("sd_issue f0 rd 1 4 0x10"); }},
        Sdram_input_poke{"deposited", [](Chip&) { execute_cmd_line("dep dc.sm1_is_master = 1"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A rest that the chip's cycle does not call, and the pin checker that
// only moves its head meanwhile, stand on counts kept by whoever moves
// what they read. Each writer moves an input from outside the resting
// controller (and, for the log and the memory, what a console command
// changes); the saves of the cycles after it and the messages match the
// model that calls the controller and the checker every cycle.
struct Sdram_uncalled_poke {
    const char* name;
    void (*poke)(Chip&);
    void (*after)() = nullptr;
};

class Sdram_uncalled_rest : public Sdram, public testing::WithParamInterface<Sdram_uncalled_poke> {
protected:
    void TearDown() override
    {
        sdram_uncalled_rest = true;
        sdram_pin_stand = true;
        if (GetParam().after)
            GetParam().after();
        Sdram::TearDown();
    }
};

TEST_P(Sdram_uncalled_rest, MatchesTheEveryCycleModel)
{
    expect_alike_both_ways(
        [&](int way) {
            sdram_uncalled_rest = way == 1;
            sdram_pin_stand = way == 1;
            start("    ctx_arb[kill]\n");
        },
        [&] {
            return chip->dc.rest.uncalled_end != 0 && chip->sdram_timing->stands_in(chip->dc.rest.stretch);
        },
        [&] { GetParam().poke(*chip); }, "the controller never rested uncalled with its pins standing");
}

std::string uncalled_log()
{
    return testing::TempDir() + "sdram_uncalled_pins.log";
}

INSTANTIATE_TEST_SUITE_P(
    Writers, Sdram_uncalled_rest,
    testing::Values(
        Sdram_uncalled_poke{"core_address", [](Chip& c) { c.core.c.B_A = 0x40001234; }},
        Sdram_uncalled_poke{"command_bus_written",
                            [](Chip& c) {
                                c.lines.cmd_bus->raw_words()[1] ^= 0x10;
                                ++c.lines.cmd_bus_writes;
                            }},
        Sdram_uncalled_poke{"command_bus_deposited", [](Chip&) { execute_cmd_line("dep cmd_bus = 0x10"); }},
        Sdram_uncalled_poke{"fbi_pull_line_driven",
                            [](Chip& c) { c.lines.fbi_sdram_pull_data->drive(0x77); }},
        Sdram_uncalled_poke{"rfifo_under_the_fbi_read",
                            [](Chip& c) {
                                if (uint32_t* w =
                                        c.fbi.rfifo->word_ptr(static_cast<int>(c.fbi.sdram_to_rfifo_addr)))
                                    w[0] ^= 0x5A5A;
                            }},
        Sdram_uncalled_poke{"pin_checker_reset", [](Chip& c) { c.sdram_timing->reset(); }},
        Sdram_uncalled_poke{"queued_from_the_console",
                            [](Chip&) { execute_cmd_line("sd_issue f0 rd 1 4 0x10"); }},
        Sdram_uncalled_poke{"deposited", [](Chip&) { execute_cmd_line("dep dc.sm1_is_master = 1"); }},
        Sdram_uncalled_poke{"restored",
                            [](Chip&) {
                                const std::string file = testing::TempDir() + "sdram_uncalled.sav";
                                execute_cmd_line(("save " + file).c_str());
                                execute_cmd_line("dep dc.sm1_is_master = 1");
                                execute_cmd_line(("restore " + file).c_str());
                            }},
        Sdram_uncalled_poke{
            "pin_log_opened",
            [](Chip&) { execute_cmd_line(("log " + uncalled_log() + " sdram_pin_responses").c_str()); },
            [] { execute_cmd_line(("close " + uncalled_log()).c_str()); }},
        Sdram_uncalled_poke{"sdram_memory_made_again", [](Chip&) { execute_cmd_line("mem_init sdram 2M"); }}),
    [](const auto& info) { return std::string(info.param.name); });

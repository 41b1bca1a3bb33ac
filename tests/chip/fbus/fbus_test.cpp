// The ZE Rav interface of a chip: its states and reset, the CSR hand-off,
// the transmit and receive machines against a small MAC on the board's
// buses, the ready-bus sequencer and the bus ownership of two chips.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chip/fbi/fbi.h"
#include "chip/fbi/fbus.h"
#include "tests/chip/assemble_words.h"
#include "tests/chip/chip_model_fixture.h"
#include "zerav_mac.h"

namespace {

using chip_test::assemble;
using chip_test::Chip_model_test;
using chip_test::output;
using zerav_test::Frame;
using zerav_test::Test_mac;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

const char* const regs = ".areg a 0\n.breg b 0\n.areg c 1\n.areg d 2\n.areg e 3\n"
                         ".$reg $w0 0\n.$reg $w1 1\n.$reg $w2 2\n.$reg $w3 3\n";

class Fbus_test : public Chip_model_test {
protected:
    void TearDown() override
    {
        mac.reset();
        fbus_idle_skip = true;
        Chip_model_test::TearDown();
    }

    // The unnamed chip whose f0 context 0 runs the program; the MAC on the
    // board's buses.
    void start(const std::string& body)
    {
        std::string messages;
        const auto words = assemble(std::string(regs) + body, &messages);
        ASSERT_FALSE(words.empty()) << messages;
        const auto idle = assemble("    ctx_arb[kill]\n", &messages);
        init_one_chip("");
        chip = chip_list();
        ASSERT_NE(chip, nullptr);
        for (auto& [a, w] : words)
            chip->fboxes[0].ctl.ustore->Array::write_lw(static_cast<int>(a), w);
        for (int n = 1; n < 6; ++n)
            for (auto& [a, w] : idle)
                chip->fboxes[n].ctl.ustore->Array::write_lw(static_cast<int>(a), w);
        mac = std::make_unique<Test_mac>();
        output().clear();
    }

    // Starts the transmit program over frames put in SDRAM, or the receive
    // program with the frames queued at the MAC.
    void start_frames(bool transmit, const std::vector<size_t>& lengths);

    // ZE Rav cycles, the MAC stepping after each.
    void fbus_cycles(int n)
    {
        for (int i = 0; i < n; ++i) {
            sched->go(1, CLK_FBUS);
            mac->step();
        }
    }

    // Runs until the program marks its end; false when it does not.
    bool run_until_done(int max_cycles)
    {
        int status = 0;
        for (int i = 0; i < max_cycles; i += 20) {
            fbus_cycles(20);
            if (chip->fbi.scratch_pad->read_lw(0x3FF, &status, 1) == 0xD0E)
                return true;
        }
        return false;
    }

    uint64_t rfifo(int e)
    {
        const uint32_t* w = chip->fbi.rfifo->word_ptr(e);
        return uint64_t{w[1]} << 32 | w[0];
    }
    uint32_t read_xfer(int n)
    {
        int status = 0;
        return chip->fboxes[0].dp.sram_read_xfer->read_lw(n, &status, 1);
    }

    Chip* chip = nullptr;
    std::unique_ptr<Test_mac> mac;
};

// A frame of n bytes that no other seed repeats.
Frame make_frame(size_t n, uint32_t seed)
{
    Frame f(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        f[i] = static_cast<uint8_t>(x >> 16);
    }
    return f;
}

// ---------------------------------------------------------------------------
// Frames end to end through microcode.

// The end of a test program: 0xD0E in scratchpad word 0x3FF.
const char* const done_marker = "    immed[$w0, 0xD0E]\n"
                                "    immed[a, 0x3FF]\n"
                                "    scratch[write, $w0, a, 0, 1], ctx_swap\n"
                                "    ctx_arb[kill]\n";

// Microcode that receives frames of the given lengths: for each 128-byte
// part a receive request for elements 0 and 1 (fetch2), the wait for its
// receive control word, which is kept in the scratchpad, and two SDRAM
// writes from the R-FIFO. Frame k starts at SDRAM quadword 0x1000 * (k + 1).
// With 64-byte parts (requests for one element) each part copies element 0.
std::string receive_program(const std::vector<size_t>& lengths,
                            uint32_t request = 0x408000,  // elem2 1, fetch2
                            size_t part_bytes = 128)
{
    std::ostringstream o;
    o << std::hex << "    immed[b, 0x" << (request & 0xFFFF) << "]\n"
      << "    immed[a, 0x" << (request >> 16) << "]\n"
      << std::dec
      << "    alu_shf[a, --, b, a, <<16]\n"
         "    alu[e, a, or, b]\n"  // port 0, f0 context 0
         "    immed[d, 0]\n";      // scratchpad index
    for (size_t k = 0; k < lengths.size(); ++k) {
        o << "    immed[c, 0x" << std::hex << 0x1000 * (k + 1) << std::dec << "]\n";
        for (size_t part = 0; part * part_bytes < lengths[k]; ++part) {
            o << "    alu[$w0, --, b, e]\n"
                 "    csr[write, $w0, rcv_req], ctx_swap\n"
                 "    ctx_arb[start_receive]\n"
                 "    csr[read, $w0, rcv_cntl], ctx_swap\n"
                 "    alu[$w1, --, b, $w0]\n"
                 "    scratch[write, $w1, d, 0, 1], ctx_swap\n"
                 "    alu[d, d, +, 1]\n"
                 // Four quadwords a time; W bits 11:4 give the R-FIFO
                 // quadword.
                 "    immed[a, 0]\n"
                 "    alu[--, --, b, a]\n"
                 "    sdram[r_fifo_rd, --, c, 0, 4], ctx_swap\n"
                 "    alu[c, c, +, 4]\n"
                 "    immed[a, 0x40]\n"
                 "    alu[--, --, b, a]\n"
                 "    sdram[r_fifo_rd, --, c, 0, 4], ctx_swap\n"
                 "    alu[c, c, +, 4]\n";
            if (part_bytes > 64)
                o << "    immed[a, 0x80]\n"
                     "    alu[--, --, b, a]\n"
                     "    sdram[r_fifo_rd, --, c, 0, 4], ctx_swap\n"
                     "    alu[c, c, +, 4]\n"
                     "    immed[a, 0xC0]\n"
                     "    alu[--, --, b, a]\n"
                     "    sdram[r_fifo_rd, --, c, 0, 4], ctx_swap\n"
                     "    alu[c, c, +, 4]\n";
        }
    }
    o << done_marker;
    return o.str();
}

// The bytes of a frame as the chip stored them in SDRAM.
Frame sdram_frame(Chip& chip, const Test_mac& mac, uint32_t qword, size_t n)
{
    Frame f;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t* w = chip.sdram_mem->word_ptr(static_cast<int>(qword + i / 8));
        const uint64_t q = w ? (uint64_t{w[1]} << 32 | w[0]) : 0;
        f.push_back(static_cast<uint8_t>(q >> (8 * mac.lane(i % 8))));
    }
    return f;
}

// Frames of 64 to 1,518 bytes from the MAC: each lands whole in the R-FIFO
// and, copied by microcode, in SDRAM; the receive control words carry the
// start and end marks and the byte counts.
TEST_F(Fbus_test, FramesFromTheMacReachSdramThroughMicrocode)
{
    const std::vector<size_t> lengths = {64, 65, 127, 128, 200, 1518};
    start(receive_program(lengths));
    for (size_t k = 0; k < lengths.size(); ++k)
        mac->queue_frame(make_frame(lengths[k], static_cast<uint32_t>(k + 1)));
    ASSERT_TRUE(run_until_done(200000));
    EXPECT_EQ(errors(), 0) << output();
    int status = 0;
    int part = 0;
    for (size_t k = 0; k < lengths.size(); ++k) {
        const Frame want = make_frame(lengths[k], static_cast<uint32_t>(k + 1));
        EXPECT_EQ(sdram_frame(*chip, *mac, 0x1000 * static_cast<uint32_t>(k + 1), lengths[k]), want)
            << "frame " << k << " of " << lengths[k] << " bytes";
        // One receive control word per 128-byte part: sop on the first,
        // eop on the last, the part's bytes minus 1 in bits 7:2 and 9.
        for (size_t off = 0; off < lengths[k]; off += 128, ++part) {
            const uint32_t w = chip->fbi.scratch_pad->read_lw(part, &status, 1);
            const size_t bytes = std::min<size_t>(128, lengths[k] - off);
            EXPECT_EQ(w & 1, off == 0 ? 1u : 0u) << "frame " << k << " part at " << off;
            EXPECT_EQ((w >> 1) & 1, off + bytes == lengths[k] ? 1u : 0u)
                << "frame " << k << " part at " << off;
            EXPECT_EQ(((w >> 2) & 63) | ((w >> 9) & 1) << 6, bytes - 1)
                << "frame " << k << " part at " << off;
        }
    }
    // The last part of the last frame is still in the R-FIFO, in elements
    // 0 and 1, with the MAC's status quadword after it.
    const Frame last = make_frame(1518, 6u);
    for (size_t i = 1408; i < 1518; ++i)
        EXPECT_EQ(static_cast<uint8_t>(rfifo(static_cast<int>((i - 1408) / 8)) >> (8 * mac->lane(i % 8))),
                  last[i])
            << "byte " << i;
    EXPECT_EQ(rfifo(128 + 1), 0x100u);
    EXPECT_EQ(mac->idle_answers(), 0);
}

// 32-bit mode: the MAC answers on the low half, four bytes a cycle; each
// quadword is written in two halves. Frames land whole in SDRAM, each
// 128-byte part's receive control word carries its marks and byte count,
// and the status words of the last frame stand in the R-FIFO (an ATM cell
// has two: the first in the element's second status quadword, the second
// in its first).
struct Receive32_case {
    const char* name;
    uint32_t template_ctl;
    uint32_t request;
    std::vector<size_t> lengths;
    bool atm;
    size_t part_bytes = 128;  // the bytes one request takes
};

void PrintTo(const Receive32_case& c, std::ostream* os)
{
    *os << c.name;
}

class Fbus_receive32 : public Fbus_test, public testing::WithParamInterface<Receive32_case> {};

TEST_P(Fbus_receive32, FramesLandWholeInSdram)
{
    const Receive32_case& c = GetParam();
    start(receive_program(c.lengths, c.request, c.part_bytes));
    set("fbi.fbus.rdybus_template_ctl", static_cast<int32_t>(c.template_ctl));
    mac->set_32bit(true);
    mac->set_lanes_low_first((c.template_ctl >> 5) & 1);
    mac->set_coded_enables((c.template_ctl >> 1) & 1);
    mac->set_status_word(0x1A5);
    if (c.atm)
        mac->set_second_status_word(0x3C3);
    for (size_t k = 0; k < c.lengths.size(); ++k)
        mac->queue_frame(make_frame(c.lengths[k], static_cast<uint32_t>(k + 11)));
    ASSERT_TRUE(run_until_done(200000)) << output();
    EXPECT_EQ(errors(), 0) << output();
    EXPECT_EQ(mac->idle_answers(), 0);
    int status = 0;
    int part = 0;
    for (size_t k = 0; k < c.lengths.size(); ++k) {
        const size_t n = c.lengths[k];
        EXPECT_EQ(sdram_frame(*chip, *mac, 0x1000 * static_cast<uint32_t>(k + 1), n),
                  make_frame(n, static_cast<uint32_t>(k + 11)))
            << "frame " << k << " of " << n << " bytes";
        for (size_t off = 0; off < n; off += c.part_bytes, ++part) {
            const uint32_t w = chip->fbi.scratch_pad->read_lw(part, &status, 1);
            const size_t bytes = std::min(c.part_bytes, n - off);
            const std::string where = "frame " + std::to_string(k) + " part at " + std::to_string(off);
            EXPECT_EQ(w & 1, off == 0 ? 1u : 0u) << where;
            EXPECT_EQ((w >> 1) & 1, off + bytes == n ? 1u : 0u) << where;
            EXPECT_EQ(((w >> 2) & 63) | ((w >> 9) & 1) << 6, bytes - 1) << where;
            EXPECT_EQ((w >> 18) & 3, 0u) << where;  // no rxerr, no rxfail
            EXPECT_EQ((w >> 30) & 3, 0u) << where;
        }
    }
    // The last part of the last frame is still in the R-FIFO; a quadword
    // that ends on its low half was written alone, upper half zero, over
    // what the frame before left there.
    const size_t n = c.lengths.back();
    const size_t first = (n - 1) / c.part_bytes * c.part_bytes;
    const Frame last = make_frame(n, static_cast<uint32_t>(c.lengths.size() + 10));
    for (size_t i = first; i < n; ++i)
        EXPECT_EQ(static_cast<uint8_t>(rfifo(static_cast<int>((i - first) / 8)) >> (8 * mac->lane(i % 8))),
                  last[i])
            << "byte " << i;
    if (n % 8 != 0 && n % 8 <= 4) {
        EXPECT_EQ(rfifo(static_cast<int>((n - 1 - first) / 8)) >> 32, 0u);
    }
    EXPECT_EQ(rfifo(128 + 1), 0x1A5u);
    if (c.atm) {
        EXPECT_EQ(rfifo(128), 0x3C3u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Fbus_receive32,
    testing::Values(Receive32_case{"high_first", 0x100, 0x408000, {61, 64, 127, 128, 200, 1518}, false},
                    Receive32_case{"low_first", 0x120, 0x408000, {62, 129}, false},
                    Receive32_case{"coded_enables", 0x102, 0x408000, {61, 62, 63, 64}, false},
                    Receive32_case{"atm_cells", 0x100, 1u << 26 | 0x408000, {52, 64, 128, 53}, true},
                    Receive32_case{"one_element_requests", 0x100, 0, {64, 65, 200}, false, 64},
                    Receive32_case{"ends_on_a_low_half", 0x120, 0x408000, {64, 60}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A ZE Rav clock just below the core clock rounds to the same period: the
// two clocks tick together, and each ZE Rav cycle still follows a core
// cycle, so the lines between the two sides are driven in every cycle and
// no hand-over is lost. Frames arrive whole through microcode, and frames
// written by microcode leave the pins.
TEST_F(Fbus_test, EqualClockPeriodsLoseNothingBetweenTheSides)
{
    const std::vector<size_t> lengths = {64, 200};
    start(receive_program(lengths));
    run("set_clk_freq 200 199 33");
    ASSERT_EQ(sched->core_clk_period, sched->fbus_clk_period);
    for (size_t k = 0; k < lengths.size(); ++k)
        mac->queue_frame(make_frame(lengths[k], static_cast<uint32_t>(k + 1)));
    uint32_t last_core = 0;
    int cycles_without_core = 0;
    for (int i = 0; i < 20000 && errors() == 0; ++i) {
        fbus_cycles(1);
        cycles_without_core += sched->core_clk_cycle == last_core;
        last_core = sched->core_clk_cycle;
    }
    EXPECT_EQ(errors(), 0) << output();
    EXPECT_EQ(cycles_without_core, 0);
    int status = 0;
    ASSERT_EQ(chip->fbi.scratch_pad->read_lw(0x3FF, &status, 1), 0xD0Eu);
    for (size_t k = 0; k < lengths.size(); ++k)
        EXPECT_EQ(sdram_frame(*chip, *mac, 0x1000 * static_cast<uint32_t>(k + 1), lengths[k]),
                  make_frame(lengths[k], static_cast<uint32_t>(k + 1)))
            << "frame " << k;
}

// Microcode that transmits frames that lie in SDRAM: each 64-byte element
// is copied into the next T-FIFO element, given its control word and
// validated; frame k lies at SDRAM quadword 0x1000 * (k + 1).
std::string transmit_program(const std::vector<size_t>& lengths)
{
    std::ostringstream o;
    o << std::hex;
    int g = 0;  // elements so far
    for (size_t k = 0; k < lengths.size(); ++k) {
        const size_t n = lengths[k];
        for (size_t off = 0; off < n; off += 64, ++g) {
            const int e = g % 16;
            const size_t bytes = std::min<size_t>(64, n - off);
            const size_t qwords = (bytes + 7) / 8;
            const uint32_t first = static_cast<uint32_t>(0x1000 * (k + 1) + off / 8);
            for (size_t q = 0; q < qwords; q += 4)
                o << "    immed[c, 0x" << first + q << "]\n"
                  << "    immed[a, 0x" << (8 * e + q) * 16 << "]\n"  // W bits 11:4: T-FIFO quadword
                  << "    alu[--, --, b, a]\n"
                  << "    sdram[t_fifo_wr, --, c, 0, " << std::min<size_t>(4, qwords - q) << "], ctx_swap\n";
            uint32_t ctl = static_cast<uint32_t>(qwords - 1) << 13 | static_cast<uint32_t>((bytes - 1) % 8)
                                                                         << 10;
            if (off == 0)
                ctl |= 1u << 8;
            if (off + bytes == n)
                ctl |= 1u << 9;
            o << "    immed[$w0, 0x" << ctl << "]\n"
              << "    immed[$w1, 0]\n"
              << "    immed[a, 0x" << 128 + 2 * e << "]\n"
              << "    t_fifo_wr[$w0, a, 0, 1], ctx_swap\n"
              << "    fast_wr[0x" << e << ", xmit_validate]\n";
        }
    }
    o << done_marker;
    return o.str();
}

// An Ethernet-looking frame: destination 02:00:00:00:00:k, source
// 02:00:00:00:01:k, type 0x88b5, then the bytes of make_frame.
Frame ethernet_frame(size_t n, uint32_t k)
{
    Frame f = make_frame(n, k + 100);
    const uint8_t head[14] = {
        2, 0, 0, 0, 0, static_cast<uint8_t>(k), 2, 0, 0, 0, 1, static_cast<uint8_t>(k), 0x88, 0xB5};
    std::copy(head, head + 14, f.begin());
    return f;
}

std::string run_tshark(const std::string& pcap)
{
    const std::string out = pcap + ".txt";
    const std::string cmd = "tshark -r " + pcap +
                            " -T fields -e frame.len -e eth.dst -e eth.src -e eth.type > " + out +
                            " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        return "";
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void Fbus_test::start_frames(bool transmit, const std::vector<size_t>& lengths)
{
    if (!transmit) {
        start(receive_program(lengths));
        for (size_t k = 0; k < lengths.size(); ++k)
            mac->queue_frame(make_frame(lengths[k], static_cast<uint32_t>(k + 1)));
        return;
    }
    start(transmit_program(lengths));
    for (size_t k = 0; k < lengths.size(); ++k) {
        const Frame f = make_frame(lengths[k], static_cast<uint32_t>(k + 1));
        Data d(64);
        for (size_t i = 0; i < f.size(); i += 8) {
            d.raw_words()[0] = d.raw_words()[1] = 0;
            for (size_t j = 0; j < 8 && i + j < f.size(); ++j)
                d.raw_words()[j / 4] |= uint32_t{f[i + j]} << (8 * (j % 4));
            chip->sdram_mem->write(static_cast<int>(0x1000 * (k + 1) + i / 8), d);
        }
    }
}

// Frames written into the T-FIFO by microcode leave the transmit pins byte
// for byte; written as a capture by the MAC, tshark reads the same
// Ethernet headers.
TEST_F(Fbus_test, FramesFromMicrocodeLeaveTheTransmitPins)
{
    const std::vector<size_t> lengths = {64, 65, 100, 127, 128, 1518, 60};
    start(transmit_program(lengths));
    std::vector<Frame> frames;
    for (size_t k = 0; k < lengths.size(); ++k) {
        frames.push_back(ethernet_frame(lengths[k], static_cast<uint32_t>(k)));
        const Frame& f = frames.back();
        for (size_t i = 0; i < f.size(); i += 8) {
            uint64_t q = 0;
            for (size_t j = 0; j < 8 && i + j < f.size(); ++j)
                q |= uint64_t{f[i + j]} << (8 * mac->lane(j));
            Data d(64);
            d.raw_words()[0] = static_cast<uint32_t>(q);
            d.raw_words()[1] = static_cast<uint32_t>(q >> 32);
            chip->sdram_mem->write(static_cast<int>(0x1000 * (k + 1) + i / 8), d);
        }
    }
    ASSERT_TRUE(run_until_done(400000));
    fbus_cycles(100);
    EXPECT_EQ(errors(), 0) << output();
    EXPECT_EQ(mac->protocol_errors(), 0);
    ASSERT_EQ(mac->sent().size(), frames.size());
    for (size_t k = 0; k < frames.size(); ++k)
        EXPECT_EQ(mac->sent()[k], frames[k]) << "frame " << k;

    const std::string pcap = testing::TempDir() + "fbus_sent.pcap";
    ASSERT_TRUE(zerav_test::write_pcap(pcap, mac->sent()));
    std::ostringstream want;
    for (size_t k = 0; k < frames.size(); ++k)
        want << lengths[k] << "\t02:00:00:00:00:0" << k << "\t02:00:00:00:01:0" << k << "\t0x88b5\n";
    EXPECT_EQ(run_tshark(pcap), want.str());
}

// ---------------------------------------------------------------------------
// Receive control words of single requests.

class Fbus_receive : public Fbus_test {
protected:
    // Receives one frame with one request and returns its control word.
    // An ATM cell in 32-bit mode takes two status words: give the second.
    uint32_t receive_one(const Frame& f, uint32_t request, uint32_t template_ctl, uint64_t status = 0x100,
                         int64_t second_status = -1)
    {
        if (chip) {  // a fresh simulator for each frame
            TearDown();
            SetUp();
        }
        start(receive_program({f.size()}, request));
        set("fbi.fbus.rdybus_template_ctl", static_cast<int32_t>(template_ctl));
        mac->set_32bit(((template_ctl >> 9) & 1) == 0);
        mac->set_lanes_low_first((template_ctl >> 5) & 1);
        mac->set_status_word(status);
        if (second_status >= 0)
            mac->set_second_status_word(static_cast<uint64_t>(second_status));
        mac->queue_frame(f);
        EXPECT_TRUE(run_until_done(20000));
        int st = 0;
        return chip->fbi.scratch_pad->read_lw(0, &st, 1);
    }
};

// Three transfers, the third with eop and enables 0xF0 (bytes counted from
// bit 0): 8 + 8 + 4 bytes, count 19, sop and eop set.
TEST_F(Fbus_receive, ByteCountOfThreeTransfers)
{
    const uint32_t w = receive_one(make_frame(20, 7), 0, 0x320);
    EXPECT_EQ((w >> 2) & 63, 19u);
    EXPECT_EQ(w & 3, 3u);
    EXPECT_EQ((w >> 9) & 1, 0u);
    EXPECT_EQ(errors(), 0) << output();
}

// A status quadword whose bit 8 is 0 marks the word with rxerr.
TEST_F(Fbus_receive, BadStatusSetsRxerr)
{
    EXPECT_EQ((receive_one(make_frame(20, 8), 0, 0x300, 0x0) >> 18) & 1, 1u);
    EXPECT_EQ((receive_one(make_frame(20, 8), 0, 0x300, 0x100) >> 18) & 1, 0u);
}

// A frame that fills its element leaves no cycle for the status word: the
// chip fetches it in a status cycle, and a bad one still sets rxerr.
TEST_F(Fbus_receive, StatusFetchedAfterAFullElementSetsRxerr)
{
    for (const uint32_t template_ctl : {0x300u, 0x100u}) {
        for (const uint64_t status : {0x000u, 0x100u}) {
            const uint32_t w = receive_one(make_frame(64, 14), 0, template_ctl, status);
            EXPECT_EQ(errors(), 0) << template_ctl << output();
            EXPECT_EQ(w & 3, 3u) << template_ctl;
            EXPECT_EQ((w >> 2) & 63, 63u) << template_ctl;
            EXPECT_EQ((w >> 18) & 1, status ? 0u : 1u) << template_ctl << " " << status;
            EXPECT_EQ(rfifo(129), status) << template_ctl;
        }
    }
}

// An ATM cell's two status words in 32-bit mode: either one marked bad
// (bit 8 clear) sets rxerr, whether the cell ended inside the request (the
// status words follow at once), one cycle short of its end (the second is
// fetched in a status cycle) or filled it (both are).
TEST_F(Fbus_receive, EitherAtmStatusWordSetsRxerr)
{
    const uint32_t atm_request = 1u << 26;  // one element
    for (const size_t n : {52, 56, 60, 64}) {
        for (const auto& [first, second] :
             {std::pair{0x100, 0x100}, std::pair{0x000, 0x100}, std::pair{0x100, 0x000}}) {
            const uint32_t w =
                receive_one(make_frame(n, 13), atm_request, 0x100, static_cast<uint64_t>(first), second);
            const std::string what = std::to_string(n) + " bytes, status " + std::to_string(first) +
                                     " then " + std::to_string(second);
            EXPECT_EQ(errors(), 0) << what << output();
            EXPECT_EQ(w & 3, 3u) << what;
            EXPECT_EQ((w >> 2) & 63, n - 1) << what;
            EXPECT_EQ((w >> 18) & 1, first && second ? 0u : 1u) << what;
            EXPECT_EQ(rfifo(129), static_cast<uint64_t>(first)) << what;
            EXPECT_EQ(rfifo(128), static_cast<uint64_t>(second)) << what;
        }
    }
}

// A fetch_10 request takes a ninth quadword into the element's first
// status quadword when the element starts a frame; the frame's status then
// follows in the second.
TEST_F(Fbus_receive, NinthQuadwordGoesToTheFirstStatusQuadword)
{
    for (const uint32_t template_ctl : {0x300u, 0x100u}) {
        const Frame f = make_frame(72, 12);
        const uint32_t w = receive_one(f, 1u << 29, template_ctl, 0x1A5);
        EXPECT_EQ(errors(), 0) << output();
        EXPECT_EQ(w & 3, 3u) << template_ctl;
        EXPECT_EQ(((w >> 2) & 63) | ((w >> 9) & 1) << 6, 71u) << template_ctl;
        for (size_t i = 0; i < 72; ++i) {
            const int entry = i < 64 ? static_cast<int>(i / 8) : 128;
            EXPECT_EQ(static_cast<uint8_t>(rfifo(entry) >> (8 * mac->lane(i % 8))), f[i])
                << template_ctl << " byte " << i;
        }
        EXPECT_EQ(rfifo(129), 0x1A5u) << template_ctl;
        EXPECT_EQ(mac->idle_answers(), 0) << template_ctl;
    }
}

// A fast-port request whose port is not ready is cancelled: its word comes
// back with message 3 and nothing is received; with request bit 13 the
// port's readiness is ignored and the frame is received.
TEST_F(Fbus_receive, FastPortNotReadyCancelsTheRequest)
{
    const uint32_t cancelled = receive_one(make_frame(20, 9), 1u << 16, 0x300);
    EXPECT_EQ((cancelled >> 30) & 3, 3u);
    EXPECT_EQ(cancelled & 3, 0u);  // no sop, no eop
    EXPECT_EQ(mac->idle_answers(), 0);
    EXPECT_EQ(errors(), 0) << output();
    const uint32_t received = receive_one(make_frame(20, 9), 1u << 16 | 1u << 13, 0x300);
    EXPECT_EQ((received >> 30) & 3, 0u);
    EXPECT_EQ((received >> 2) & 63, 19u);
}

// ---------------------------------------------------------------------------
// The transmit machine at the pins.

struct Xmit_case {
    const char* what;
    uint32_t template_ctl;
    uint32_t count;  // quadwords after the first
    uint32_t valid;  // valid bytes of the last quadword minus 1
    // Per data cycle: sop, eop, enables (64-bit: hi << 4 | lo; 32-bit: the
    // transmit half's).
    std::vector<std::array<uint32_t, 3>> cycles;
};

class Fbus_xmit : public Fbus_test, public testing::WithParamInterface<Xmit_case> {};

TEST_P(Fbus_xmit, ByteEnablesOfTheLastQuadword)
{
    const Xmit_case& c = GetParam();
    start("    ctx_arb[kill]\n");
    set("fbi.fbus.rdybus_template_ctl", static_cast<int32_t>(c.template_ctl));
    const bool m64 = (c.template_ctl >> 9) & 1;
    Data q(64);
    for (int i = 0; i < 8; ++i) {
        q.raw_words()[0] = 0x11111111u * static_cast<uint32_t>(i);
        q.raw_words()[1] = ~q.raw_words()[0];
        chip->fbi.tfifo->write(i, q);
    }
    q.raw_words()[0] = 1u << 8 | 1u << 9 | c.valid << 10 | c.count << 13;
    q.raw_words()[1] = 0;
    chip->fbi.tfifo->write(128, q);
    set("fbi.xmit_valid_bits", 1);
    Board* b = board();
    std::vector<std::array<uint32_t, 3>> seen;
    std::vector<uint32_t> valid;
    for (int i = 0; i < 40; ++i) {
        sched->go(1, CLK_FBUS);
        valid.push_back(chip->fbi.fbus.p0_prepin_xmit_valid_data);
        const size_t n = valid.size();
        if (n >= 3 && valid[n - 3]) {
            const uint32_t be = m64 ? (b->zerav[ZR_FBE_HI_L].latched_value & 0xF) << 4 |
                                          (b->zerav[ZR_FBE_LO_L].latched_value & 0xF)
                                    : b->zerav[ZR_FBE_HI_L].latched_value & 0xF;
            const uint32_t sop = m64 ? b->zerav[ZR_SOP].latched_value & 1 : 0;
            const uint32_t eop = m64 ? b->zerav[ZR_EOP].latched_value & 1 : 0;
            seen.push_back({sop, eop, be});
        }
    }
    EXPECT_EQ(seen, c.cycles);
    EXPECT_EQ(errors(), 0) << output();
}

// In 32-bit mode sop and eop travel on the chip's sop32/eop32 signals, not
// on the shared pins; the enables tell the cycles apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, Fbus_xmit,
    testing::Values(
        Xmit_case{"one quadword, all bytes", 0x300, 0, 7, {{1, 1, 0x00}}},
        Xmit_case{"two quadwords, one byte, low-first", 0x320, 1, 0, {{1, 0, 0x00}, {0, 1, 0xFE}}},
        Xmit_case{"two quadwords, one byte, high-first", 0x300, 1, 0, {{1, 0, 0x00}, {0, 1, 0xF7}}},
        Xmit_case{"two quadwords, five bytes, variant", 0x304 | 0x100, 1, 4, {{1, 0, 0x00}, {0, 1, 0x30}}},
        Xmit_case{"32-bit, three bytes", 0x100, 0, 2, {{0, 0, 0x1}}},
        Xmit_case{"32-bit, three bytes, low-first", 0x120, 0, 2, {{0, 0, 0x8}}},
        Xmit_case{"32-bit, six bytes", 0x100, 0, 5, {{0, 0, 0x0}, {0, 0, 0x3}}},
        Xmit_case{"32-bit, six bytes, variant", 0x104, 0, 5, {{0, 0, 0x0}, {0, 0, 0x2}}},
        Xmit_case{"32-bit, six bytes, low-first", 0x120, 0, 5, {{0, 0, 0x0}, {0, 0, 0xC}}}),
    [](const testing::TestParamInfo<Xmit_case>& i) { return "case" + std::to_string(i.index); });

// An ATM element sends its cell header (the element's second control
// quadword) before its data quadwords, with sop on the header; in 32-bit
// mode each quadword goes out low half first on the transmit half. The
// element is handed back once.
TEST_F(Fbus_test, AtmElementSendsItsHeaderFirst)
{
    for (const uint32_t template_ctl : {0x300u, 0x100u}) {
        start("    ctx_arb[kill]\n");
        set("fbi.fbus.rdybus_template_ctl", static_cast<int32_t>(template_ctl));
        const bool m64 = (template_ctl >> 9) & 1;
        auto quad = [](uint32_t hi, uint32_t lo) {
            Data d(64);
            d.raw_words()[0] = lo;
            d.raw_words()[1] = hi;
            return d;
        };
        std::vector<uint64_t> sent_quads = {0x4845414400C0FFEEull};  // the header
        chip->fbi.tfifo->write(129, quad(0x48454144, 0x00C0FFEE));
        for (uint32_t i = 0; i < 3; ++i) {
            chip->fbi.tfifo->write(static_cast<int>(i), quad(0xD1000000 + i, 0xD0000000 + i));
            sent_quads.push_back(uint64_t{0xD1000000 + i} << 32 | (0xD0000000 + i));
        }
        // sop, eop, atm, three data quadwords, all bytes of the last
        chip->fbi.tfifo->write(128, quad(0, 1u << 8 | 1u << 9 | 1u << 16 | 2u << 13 | 7u << 10));
        set("fbi.xmit_valid_bits", 1);
        std::vector<uint64_t> want;
        for (const uint64_t q : sent_quads) {
            if (m64) {
                want.push_back(q);
            } else {
                want.push_back(q & 0xFFFFFFFF);
                want.push_back(q >> 32);
            }
        }
        Board* b = board();
        std::vector<uint64_t> seen;
        std::vector<uint32_t> valid, sops;
        int sop32 = 0, eop32 = 0;  // 32-bit mode marks the packet on chip lines
        for (int i = 0; i < 40; ++i) {
            sched->go(1, CLK_FBUS);
            sop32 += chip->lines.sop32_xmit & 1;
            eop32 += chip->lines.eop32_xmit & 1;
            valid.push_back(chip->fbi.fbus.p0_prepin_xmit_valid_data);
            const size_t n = valid.size();
            if (n >= 3 && valid[n - 3]) {
                const uint64_t hi = b->zerav[ZR_FDAT_HI].latched_value;
                seen.push_back(m64 ? hi << 32 | b->zerav[ZR_FDAT_LO].latched_value : hi);
                if (m64)
                    sops.push_back(b->zerav[ZR_SOP].latched_value & 1);
            }
        }
        EXPECT_EQ(seen, want) << template_ctl;
        if (m64) {
            EXPECT_EQ(sops, (std::vector<uint32_t>{1, 0, 0, 0}));
        } else {
            EXPECT_EQ(sop32, 1);
            EXPECT_EQ(eop32, 1);
        }
        EXPECT_EQ(value("fbi.fbus.xmit_valid_outptr"), 1u) << template_ctl;
        EXPECT_EQ(value("fbi.xmit_valid_bits"), 0u) << template_ctl;
        EXPECT_EQ(errors(), 0) << output();
        TearDown();
        SetUp();
    }
}

// A skipped element moves the output pointer without any bus cycle and
// holds the next element back: IDLE waits out the count 5 down to 0, so
// the next START comes seven cycles after the skip's.
TEST_F(Fbus_test, SkipMovesThePointerAndWaitsSixCycles)
{
    start("    ctx_arb[kill]\n");
    Data q(64);
    q.raw_words()[1] = 0;
    q.raw_words()[0] = 1u << 7;  // skip
    chip->fbi.tfifo->write(128, q);
    q.raw_words()[0] = 1u << 8 | 1u << 9 | 7u << 10;
    chip->fbi.tfifo->write(130, q);
    set("fbi.xmit_valid_bits", 3);
    std::vector<int> starts;
    int data_cycles = 0;
    for (int i = 0; i < 40; ++i) {
        sched->go(1, CLK_FBUS);
        if (chip->fbi.fbus.xmit_state == 1 && (starts.empty() || starts.back() != i - 1))
            starts.push_back(i);
        data_cycles += chip->fbi.fbus.p0_prepin_xmit_valid_data;
    }
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1] - starts[0], 7);
    EXPECT_EQ(data_cycles, 1);  // the second element's only quadword
    EXPECT_EQ(chip->fbi.fbus.xmit_valid_outptr, 2u);
}

// ---------------------------------------------------------------------------
// CSR hand-off and the send queue.

class Fbus_csr : public Fbus_test {
protected:
    // A ZE Rav CSR write as the core side makes it.
    void csr_write(uint32_t addr, uint32_t value)
    {
        Fbi_unit& u = chip->fbi;
        u.fbus_csr_data.raw_words()[0] = value;
        set("fbi.fbus_csr_addr", static_cast<int32_t>(addr));
        set("fbi.fbus_csr_write", 1);
        cycles(12);
    }
};

// However long the core side keeps a write pending, its strobe rises in
// the first ZE Rav cycle only: the crossing line held at 1 for three
// ZE Rav steps pushes one value.
TEST_F(Fbus_csr, StrobeRisesOnceForAHeldWrite)
{
    start("    ctx_arb[kill]\n");
    Fbi_unit& u = chip->fbi;
    u.fbus_csr_data.raw_words()[0] = 0xABCD;
    u.fbus_csr_addr = 6;
    int strobes = 0;
    for (int i = 0; i < 3; ++i) {
        delay_reset_fill(u.fbus.fbusclk_sync_csr_write.get(), 1);
        fbus_state_update(chip->fbi.fbus);
        fbus_cycle(chip->fbi.fbus);
        strobes += u.fbus.send_cmd_we;
    }
    fbus_state_update(chip->fbi.fbus);
    EXPECT_EQ(strobes, 1);
    EXPECT_EQ(u.fbus.sendq->count(), 1);
}

// One write through the core side: one value queued, the write ends.
TEST_F(Fbus_csr, CoreSideWriteEndsOnTheStrobe)
{
    start("    ctx_arb[kill]\n");
    csr_write(6, 0xABCD);
    EXPECT_EQ(chip->fbi.fbus.sendq->count(), 1);
    EXPECT_EQ(chip->fbi.fbus_csr_write, 0u);
}

// RDYBUS_TEMPLATE_CTL keeps bits 1 and 2 only from stepping 3 on.
TEST_F(Fbus_csr, TemplateWriteByStepping)
{
    for (int stepping : {2, 3}) {
        start("    ctx_arb[kill]\n");
        set("param.major_stepping", stepping);
        csr_write(0, 0x7FF);
        EXPECT_EQ(chip->fbi.fbus.rdybus_template_ctl, stepping == 2 ? 0x7F9u : 0x7FFu);
        TearDown();
        SetUp();
    }
}

// A CSR keeps the bits of its width: the high half of a word written to
// the 16-bit synch count (which would stall the template for some 65,000
// cycles) and the bits above the 11-bit flow-control mask are not kept.
TEST_F(Fbus_csr, WritesKeepTheRegistersWidths)
{
    start("    ctx_arb[kill]\n");
    const struct {
        uint32_t addr;
        const char* name;
        uint32_t kept;
    } regs[] = {{4, "fbi.fbus.rdy_synch_count_default", 0xFFFFu}, {5, "fbi.fbus.flowctl_mask", 0x7FFu}};
    for (const auto& r : regs) {
        csr_write(r.addr, 0xFEDC2345u);
        EXPECT_EQ(value(r.name), 0xFEDC2345u & r.kept) << r.name;
    }
    EXPECT_EQ(chip->fbi.fbus.rdy_synch_count_default, 0x2345u);
}

// Nine SEND_CMD values while the ready bus does not pop: the ninth is
// reported twice and counted; the queue reads full from the seventh on.
TEST_F(Fbus_csr, SendQueueOverflowIsReportedAndCounted)
{
    start("    ctx_arb[kill]\n");
    Fbi_fbus& f = chip->fbi.fbus;
    for (uint32_t i = 1; i <= 9; ++i) {
        csr_write(6, 0x100 + i);
        EXPECT_EQ(chip->fbi.fboxclk_sendq_full->output(), i >= 7 ? 1u : 0u) << i;
    }
    EXPECT_EQ(f.sendq->count(), 8);
    EXPECT_EQ(f.sendq_lost, 1u);
    EXPECT_TRUE(said("Push operation on fifo, \"fbi.fbus.sendq\", failed because fifo is full."));
    EXPECT_TRUE(said("FBI send Q overflow.\n"));
    int status = 0;
    EXPECT_EQ(f.sendq->read(0, &status).raw_words()[0], 0x101u);
}

// ---------------------------------------------------------------------------
// The ready bus.

struct Rdy_case {
    uint32_t template_ctl;
    uint32_t byte;
    std::vector<uint32_t> commands;  // rdyctl_4_l << 4 | rdyctl_l, idle left out
};

class Fbus_rdy : public Fbus_test, public testing::WithParamInterface<Rdy_case> {};

TEST_P(Fbus_rdy, TemplatePollsWalkTheAddresses)
{
    const Rdy_case& c = GetParam();
    start("    ctx_arb[kill]\n");
    set("fbi.fbus.rdybus_template_ctl1", static_cast<int32_t>(0x1F1F1F00u | c.byte));
    set("fbi.fbus.rdybus_template_ctl2", 0x1F1F1F1F);
    set("fbi.fbus.rdybus_template_ctl3", 0x1F1F1F1F);
    set("fbi.fbus.rdy_synch_count_default", 1000);
    set("fbi.fbus.rdybus_template_ctl", static_cast<int32_t>(c.template_ctl));
    Board* b = board();
    std::vector<uint32_t> seen;
    uint32_t last = 31;
    for (int i = 0; i < 60; ++i) {
        sched->go(1, CLK_FBUS);
        const uint32_t v =
            (b->zerav[ZR_RDYCTL_4_L].latched_value & 1) << 4 | (b->zerav[ZR_RDYCTL_L].latched_value & 0xF);
        if (v != last && v != 31 && !(c.template_ctl & 0x400 && (v & 0xF) == 0xF))
            seen.push_back(v);
        last = v;
    }
    EXPECT_EQ(seen, c.commands);
    EXPECT_EQ(errors(), 0) << output();
}

INSTANTIATE_TEST_SUITE_P(Templates, Fbus_rdy,
                         testing::Values(
                             // Address 3 down to 0.
                             Rdy_case{0xB00, 0x07, {0x07, 0x06, 0x05, 0x04}},
                             // Address 0 down to 1, wrapping.
                             Rdy_case{0xB00, 0x24, {0x04, 0x17, 0x16, 0x15, 0x14, 0x07, 0x06, 0x05}},
                             // Two-MAC mode: address 1 drives 13, address 0 drives 7.
                             Rdy_case{0xF00, 0x05, {0x1D, 0x17}}));

// Sending on the ready bus: a template command 13 for two words sends the
// words that SEND_CMD writes queued, byte lane 3 first, with the command
// on the ready control lines, and pops them; without room at the slave or
// with an empty queue nothing is sent and nothing is lost.
struct Send_case {
    const char* name;
    uint32_t room;  // slave_getq_ready
    std::vector<uint32_t> words;
    std::vector<uint32_t> bytes;
    int left;  // words still queued
};

class Fbus_send : public Fbus_csr, public testing::WithParamInterface<Send_case> {};

TEST_P(Fbus_send, QueuedWordsGoOutByteByByte)
{
    const Send_case& c = GetParam();
    start("    ctx_arb[kill]\n");
    for (uint32_t w : c.words)
        csr_write(6, w);
    set("fbi.fbus.slave_getq_ready", static_cast<int32_t>(c.room));
    set("fbi.fbus.rdybus_template_ctl1", 0x1F1F1F2D);  // send 2 words, then no-ops
    set("fbi.fbus.rdybus_template_ctl2", 0x1F1F1F1F);
    set("fbi.fbus.rdybus_template_ctl3", 0x1F1F1F1F);
    set("fbi.fbus.rdy_synch_count_default", 1000);
    set("fbi.fbus.rdybus_template_ctl", 0xB00);
    Board* b = board();
    std::vector<uint32_t> bytes;
    int command_cycles = 0;
    for (int i = 0; i < 80; ++i) {
        sched->go(1, CLK_FBUS);
        // Between commands the master drives its flow-control mask, 0 here.
        const Bus& rdy = b->zerav[ZR_RDYBUS];
        if (rdy.last_driver_count == 1 && rdy.latched_value != 0 &&
            (bytes.empty() || bytes.back() != rdy.latched_value))
            bytes.push_back(rdy.latched_value);
        command_cycles += (b->zerav[ZR_RDYCTL_L].latched_value & 0xF) == 13;
    }
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(chip->fbi.fbus.sendq->count(), c.left);
    EXPECT_EQ(command_cycles > 0, !c.bytes.empty());
    EXPECT_EQ(errors(), 0) << output();
}

INSTANTIATE_TEST_SUITE_P(ReadyBus, Fbus_send,
                         testing::Values(Send_case{"two_words",
                                                   1,
                                                   {0x11223344, 0x55667788},
                                                   {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88},
                                                   0},
                                         Send_case{"no_room", 0, {0x11223344, 0x55667788}, {}, 2},
                                         Send_case{"empty_queue", 1, {}, {}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Flow control: a FLOWCTL_MASK write makes the mask valid; the template's
// kind-0 byte then puts bits 10:8 of the mask on the ready control lines
// once (bit 10 in bit 4, bits 9:8 in bits 1:0, bits 3:2 clear) and clears
// the valid flag, while the ready bus carries bits 7:0. Without a valid
// mask the byte is passed over.
TEST_F(Fbus_csr, FlowControlMaskGoesOutOnce)
{
    for (bool valid : {true, false}) {
        start("    ctx_arb[kill]\n");
        set("fbi.fbus.rdybus_template_ctl1", 0x1F1F1F00);  // flow control, then no-ops
        set("fbi.fbus.rdybus_template_ctl2", 0x1F1F1F1F);
        set("fbi.fbus.rdybus_template_ctl3", 0x1F1F1F1F);
        set("fbi.fbus.rdy_synch_count_default", 1000);
        if (valid)
            csr_write(5, 0x5A5);
        else
            set("fbi.fbus.flowctl_mask", 0x5A5);
        EXPECT_EQ(value("fbi.fbus.flowctl_mask_valid"), valid ? 1u : 0u);
        set("fbi.fbus.rdybus_template_ctl", 0xB00);
        Board* b = board();
        int flow_commands = 0, mask_bytes = 0;
        for (int i = 0; i < 60; ++i) {
            sched->go(1, CLK_FBUS);
            const uint32_t ctl = (b->zerav[ZR_RDYCTL_4_L].latched_value & 1) << 4 |
                                 (b->zerav[ZR_RDYCTL_L].latched_value & 0xF);
            flow_commands += ctl == 0x11;
            const Bus& rdy = b->zerav[ZR_RDYBUS];
            mask_bytes += rdy.last_driver_count == 1 && rdy.latched_value == 0xA5;
        }
        EXPECT_EQ(flow_commands, valid ? 1 : 0) << valid;
        EXPECT_GT(mask_bytes, 0) << valid;
        EXPECT_EQ(value("fbi.fbus.flowctl_mask_valid"), 0u) << valid;
        EXPECT_EQ(chip->fbi.fboxclk_flowctl_mask_valid->output(), 0u) << valid;
        EXPECT_EQ(errors(), 0) << output();
        TearDown();
        SetUp();
    }
}

// Getting on the ready bus: a template command 14 for two words collects
// four bytes per word from the ready bus into the core side's get queue;
// a word whose first byte is 0 is a no-op and is not queued.
TEST_F(Fbus_test, GetCollectsWordsIntoTheGetQueue)
{
    struct Case {
        uint32_t byte;  // what the MAC drives on the ready bus
        int words;      // words queued
    } cases[] = {{0x5C, 2}, {0x00, 0}};
    for (const Case& c : cases) {
        start("    ctx_arb[kill]\n");
        set("fbi.fbus.rdybus_template_ctl1", 0x1F1F1F2E);  // get 2 words, then no-ops
        set("fbi.fbus.rdybus_template_ctl2", 0x1F1F1F1F);
        set("fbi.fbus.rdybus_template_ctl3", 0x1F1F1F1F);
        set("fbi.fbus.rdy_synch_count_default", 1000);
        set("fbi.fbus.flowctl_mask", static_cast<int32_t>(c.byte));  // the idle drives alike
        set("fbi.fbus.rdybus_template_ctl", 0xB00);
        // The MAC's answer is the bus's resting level: it shows whenever the
        // chip does not drive the bus, as during the get cycles.
        Board* b = board();
        b->zerav[ZR_RDYBUS].undriven_value = c.byte;
        int get_commands = 0;
        for (int i = 0; i < 80; ++i) {
            sched->go(1, CLK_FBUS);
            get_commands += (b->zerav[ZR_RDYCTL_L].latched_value & 0xF) == 14;
        }
        b->zerav[ZR_RDYBUS].undriven_value = 0xDEADBEEF;
        EXPECT_GT(get_commands, 0);
        ASSERT_EQ(chip->fbi.getq->count(), c.words) << c.byte;
        int status = 0;
        for (int k = 0; k < c.words; ++k)
            EXPECT_EQ(chip->fbi.getq->read(k, &status).raw_words()[0], c.byte * 0x01010101u);
        EXPECT_EQ(errors(), 0) << output();
        TearDown();
        SetUp();
    }
}

// The bytes of a got word in the order they came: a MAC answers the get on
// the ready bus while the master leaves it free (two and three cycles after
// the command it saw), a different byte each cycle. Bytes come every second
// cycle, the first into bits 31:24 and the last into bits 7:0, and the
// second word carries on where the first ended.
TEST_F(Fbus_test, GetCollectsBytesInArrivalOrder)
{
    start("    ctx_arb[kill]\n");
    set("fbi.fbus.rdybus_template_ctl1", 0x1F1F1F2E);  // get 2 words, then no-ops
    set("fbi.fbus.rdybus_template_ctl2", 0x1F1F1F1F);
    set("fbi.fbus.rdybus_template_ctl3", 0x1F1F1F1F);
    set("fbi.fbus.rdy_synch_count_default", 1000);
    set("fbi.fbus.rdybus_template_ctl", 0xB00);
    Bus_client ctl, rdy;
    ASSERT_EQ(ctl.init("mac.rdyctl_client", "rdyctl_l", 0), 1);
    ASSERT_EQ(rdy.init("mac.rdybus_client", "rdybus", 0), 1);
    std::vector<bool> seen;  // the get command on the lines, per cycle
    int answered = 0;
    for (int i = 0; i < 80; ++i) {
        const size_t n = seen.size();
        bool answer = false;
        for (size_t back = 2; back <= 3; ++back)
            answer = answer || (n >= back && seen[n - back]);
        if (answer) {
            rdy.drive(0x40 + static_cast<uint32_t>(i));  // never 0: no no-op word
            ++answered;
        }
        sched->go(1, CLK_FBUS);
        seen.push_back((ctl.bus_data() & 0xF) == 14);
    }
    EXPECT_GT(answered, 16);
    EXPECT_EQ(errors(), 0) << output();  // no contention on the ready bus
    ASSERT_EQ(chip->fbi.getq->count(), 2);
    int status = 0;
    const uint32_t w0 = chip->fbi.getq->read(0, &status).raw_words()[0];
    const uint32_t w1 = chip->fbi.getq->read(1, &status).raw_words()[0];
    const uint32_t b = w0 >> 24;
    EXPECT_EQ(w0, b << 24 | (b + 2) << 16 | (b + 4) << 8 | (b + 6)) << std::hex << w0;
    EXPECT_EQ(w1, (b + 8) << 24 | (b + 10) << 16 | (b + 12) << 8 | (b + 14)) << std::hex << w1;
}

// Slave decode: a chip that is not the ready-bus master decodes the
// master's polls from the ready control lines and takes the MAC's ready
// bits from the ready bus for the core side: the transmit or receive flag
// in bit 8 of rdybit_addr and the polled address one-hot in bits 7:0
// (address 0 in bit 7).
struct Slave_case {
    const char* name;
    uint32_t template_ctl;
    uint32_t command;  // rdyctl_4_l << 4 | rdyctl_l, driven for two cycles
    uint32_t rdybit_addr;
    int pulses;  // without two-MAC mode the first cycle after a no-op is passed over
};

class Fbus_slave : public Fbus_test, public testing::WithParamInterface<Slave_case> {};

TEST_P(Fbus_slave, PollsFromTheMasterReachTheCoreSide)
{
    const Slave_case& c = GetParam();
    start("    ctx_arb[kill]\n");
    set("fbi.fbus.rdybus_template_ctl", static_cast<int32_t>(c.template_ctl));
    Bus_client ctl, ctl4, rdy;
    ASSERT_EQ(ctl.init("master.rdyctl_client", "rdyctl_l", 0), 1);
    ASSERT_EQ(ctl4.init("master.rdyctl_4_client", "rdyctl_4_l", 0), 1);
    ASSERT_EQ(rdy.init("mac.rdybus_client", "rdybus", 0), 1);
    int valid_pulses = 0;
    for (int i = 0; i < 24; ++i) {
        if (i == 4 || i == 5) {
            ctl.drive(c.command & 0xF);
            ctl4.drive(c.command >> 4 & 1);
        }
        rdy.drive(0x5A);  // the MAC's ready bits
        sched->go(1, CLK_FBUS);
        valid_pulses += chip->fbi.fbus.rdy_valid_rdybits;
    }
    EXPECT_EQ(valid_pulses, c.pulses);
    EXPECT_EQ(value("fbi.fbus.rdybit_addr"), c.rdybit_addr);
    EXPECT_EQ(value("fbi.fbus.rdybit_data"), 0x5Au);
    EXPECT_EQ(errors(), 0) << output();
}

INSTANTIATE_TEST_SUITE_P(ReadyBus, Fbus_slave,
                         testing::Values(Slave_case{"transmit_ready_address_3", 0x200, 0x07, 0x110, 1},
                                         Slave_case{"receive_ready_address_6", 0x200, 0x1A, 0x002, 1},
                                         Slave_case{"two_mac_transmit_address_0", 0x600, 0x0D, 0x180, 2},
                                         Slave_case{"two_mac_receive_address_1", 0x600, 0x0B, 0x040, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// States, reset and display.

TEST_F(Fbus_test, ResetValuesReturnAfterDeposits)
{
    start("    ctx_arb[kill]\n");
    struct Row {
        const char* name;
        uint32_t value;
    };
    const Row rows[] = {{"fbi.fbus.rdybus_template_ctl", 0x300}, {"fbi.fbus.fp1_wait_count_csr", 6},
                        {"fbi.fbus.fp2_wait_count_csr", 6},      {"fbi.fbus.rec_sm_prev_port", 63},
                        {"fbi.fbus.mux_prepin_portctl_l", 15},   {"fbi.fbus.p1_prepin_rdyctl_l", 31}};
    for (const Row& r : rows)
        EXPECT_EQ(value(r.name), r.value) << r.name;
    for (const Row& r : rows)
        set(r.name, 1);
    chip->fbi.fbus.sendq->push(Data(32, 5));
    run("sim_reset");
    for (const Row& r : rows)
        EXPECT_EQ(value(r.name), r.value) << r.name;
    EXPECT_EQ(chip->fbi.fbus.sendq->count(), 0);
    EXPECT_EQ(chip->fbi.fbus.sendq->capacity(), 8);
    EXPECT_EQ(chip->fbi.fbus.sendq->width(), 32);
    EXPECT_EQ(state("fbi.fbus.xmit_ctl")->width(), 19);
    EXPECT_EQ(state("fbi.fbus.rec_ctl_addr_sm")->type(), WIDE_SIGNAL);
    EXPECT_EQ(chip->fbi.fbus.rec_ctl_addr_sm.width(), 45);
}

// Idle in 32-bit mode without two-MAC mode: the header, the receive
// pipeline, the receive control and the arbiter line.
TEST_F(Fbus_test, IdleDisplayIn32BitMode)
{
    start("    ctx_arb[kill]\n");
    set("fbi.fbus.rdybus_template_ctl", 0x100);
    fbus_cycles(4);
    output().clear();
    fbus_debug_dump(chip->fbi.fbus);
    const std::string pipe = ":valid:0 abort:0 stat1:0 first:0 last:0 rfifo_addr:0 stat_cycle:0 "
                             "atm_stat:0  \n";
    const std::string want =
        "===== FBUS DEBUG at fbus cycle 4 =======64b mode: 0 == 2mac mode: 0 ====\n"
        "REC_CTL pipe0:valid:0 abort:0 first:0 last:0 rfifo_addr:0 stat_cycle:0 atm_stat:0 \n"
        "REC_CTL pipe1" +
        pipe + "REC_CTL pipe2" + pipe + "REC_CTL pipe3" + pipe +
        "REC_CTL data pipe  port:0  valid:0   need_stat:0  valid_bytes:0 rxerr:0\n"
        "REC_CTL data pipe_stat  port:0  valid:0   wait:0\n"
        "REC_CTL pinside pipeline reg:  valid:0  port:0\n"
        "REC_CTL pinside reg:  valid:0  port:0\n"
        " rec_arb: req:0  wants:0 gnt:0  rel:0    xmit_arb: req:0  wants:0 gnt:0  rel:0\n";
    EXPECT_EQ(output(), want);
}

// ---------------------------------------------------------------------------
// The skip of idle cycles changes nothing: frames in and out with the skip
// on and off give the same states every cycle.

uint64_t hash_fbus(const Chip& chip)
{
    const Fbi_fbus& f = chip.fbi.fbus;
    const Fbus_words& w = f;
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const void* p, size_t n) {
        const auto* c = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i)
            h = (h ^ c[i]) * 1099511628211ull;
    };
    mix(&w, sizeof w);
    for (const Data* d : {&f.rec_ctl_datap, &f.pinside_rec_ctl, &f.p0_prepin_xmit_data})
        mix(d->raw_words(), sizeof(uint32_t) * static_cast<size_t>(d->word_count()));
    for (const Delay* d : {chip.fbi.fboxclk_rec_ctl_we.get(), chip.fbi.fboxclk_clear_tfifo_valid.get(),
                           chip.fbi.fboxclk_mode_master.get()}) {
        const uint32_t o = d->output();
        mix(&o, sizeof o);
    }
    return h;
}

TEST_F(Fbus_test, IdleSkipMatchesTheEveryCycleModel)
{
    std::vector<uint64_t> runs[2];
    for (int skip = 0; skip < 2; ++skip) {
        fbus_idle_skip = skip != 0;
        start(receive_program({64, 200}));
        mac->queue_frame(make_frame(64, 1));
        mac->queue_frame(make_frame(200, 2));
        for (int i = 0; i < 3000; ++i) {
            fbus_cycles(1);
            runs[skip].push_back(hash_fbus(*chip));
        }
        int status = 0;
        EXPECT_EQ(chip->fbi.scratch_pad->read_lw(0x3FF, &status, 1), 0xD0Eu);
        TearDown();
        SetUp();
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t i = 0; i < runs[0].size(); ++i)
        ASSERT_EQ(runs[0][i], runs[1][i]) << "ZE Rav cycle " << i;
}

// The FBI's own skip of idle cycles, with the ZE Rav side reading what it
// drives and showing it the transmit pointer and the receive-control word:
// frames in and out, then idle stretches, give the same FBI and ZE Rav
// states every cycle with the FBI's skip on and off.
uint64_t hash_fbi(const Chip& chip)
{
    uint64_t h = hash_fbus(chip);
    uint32_t w[8];
    for (const auto& s : chip.fbi.states) {
        if (s->width() > 256)
            continue;
        std::fill(std::begin(w), std::end(w), 0u);
        s->read(w);
        for (uint32_t x : w)
            h = (h ^ x) * 1099511628211ull;
    }
    // The receive queues whole: every entry's words and valid bit.
    for (const Array* a : {chip.fbi.rec_ctl.get(), chip.fbi.rec_req.get(), chip.fbi.rec_ctl_mtag.get(),
                           chip.fbi.rec_req_mtag.get()})
        for (int i = 0; i < a->size(); ++i) {
            const uint32_t* e = const_cast<Array*>(a)->entry_words(i);
            for (int k = 0; e && k < a->words_per_entry(); ++k)
                h = (h ^ e[k]) * 1099511628211ull;
            h = (h ^ (const_cast<Array*>(a)->entry_valid(i) ? 1u : 0u)) * 1099511628211ull;
        }
    return h;
}

enum Fbi_skip_traffic { RECEIVE, TRANSMIT, SENT_WHILE_IDLE, CYCLE_COUNT_READ };

// The shortcut compared on and off (the FBI's idle skip, or its receive
// queues' rest while the unit works).
struct Fbi_skip_case {
    const char* name;
    Fbi_skip_traffic traffic;
    bool* shortcut = &fbi_idle_skip;
};

class Fbus_fbi_skip : public Fbus_test, public testing::WithParamInterface<Fbi_skip_case> {
protected:
    void TearDown() override
    {
        fbi_idle_skip = fbi_receive_rest = true;
        Fbus_test::TearDown();
    }
};

TEST_P(Fbus_fbi_skip, MatchesTheEveryCycleModel)
{
    const std::vector<size_t> lengths = {64, 200};
    std::vector<uint64_t> runs[2];
    int settled_cycles = 0;
    uint64_t receive_rests[2] = {};
    for (int skip = 0; skip < 2; ++skip) {
        *GetParam().shortcut = skip != 0;
        const Fbi_skip_traffic traffic = GetParam().traffic;
        if (traffic == SENT_WHILE_IDLE) {
            // Element 0 alone validated before the run: the ZE Rav side
            // moves its pointer on to an element that is not valid while
            // the FBI has nothing to do.
            start("    ctx_arb[kill]\n");
            set("fbi.fbus.rdybus_template_ctl", 0x300);
            Data q(64);
            for (int i = 0; i < 8; ++i) {
                q.raw_words()[0] = 0x01010101u * static_cast<uint32_t>(i + 1);
                q.raw_words()[1] = ~q.raw_words()[0];
                chip->fbi.tfifo->write(i, q);
                chip->fbi.tfifo->write(8 + i, q);
            }
            q.raw_words()[1] = 0;
            for (int e = 0; e < 2; ++e) {
                q.raw_words()[0] = 1u << 8 | 1u << 9 | 7u << 10 | 7u << 13;
                chip->fbi.tfifo->write(128 + 2 * e, q);
            }
            set("fbi.xmit_valid_bits", 1);
        } else if (traffic == CYCLE_COUNT_READ) {
            // The push machine's address stays at the cycle count CSR: the
            // read value follows the count while the unit rests.
            start("    csr[read, $w2, cycle_cnt], ctx_swap\n    ctx_arb[kill]\n");
        } else {
            start_frames(traffic == TRANSMIT, lengths);
        }
        for (int i = 0; i < 6000; ++i) {
            fbus_cycles(1);
            runs[skip].push_back(hash_fbi(*chip));
            settled_cycles += chip->fbi.settled;
        }
        receive_rests[skip] = chip->fbi.receive_rests;
        int status = 0;
        if (traffic == RECEIVE || traffic == TRANSMIT) {
            EXPECT_EQ(chip->fbi.scratch_pad->read_lw(0x3FF, &status, 1), 0xD0Eu);
        }
        if (traffic == TRANSMIT || traffic == SENT_WHILE_IDLE) {
            EXPECT_EQ(mac->sent().size(), traffic == TRANSMIT ? lengths.size() : 1u);
        }
        if (traffic == CYCLE_COUNT_READ) {
            EXPECT_EQ(chip->fbi.push_addr, 4u);
        }
        EXPECT_EQ(errors(), 0) << output();
        TearDown();
        SetUp();
    }
    // The skip was taken while the ZE Rav side worked.
    EXPECT_GT(settled_cycles, 0);
    if (GetParam().shortcut == &fbi_receive_rest) {
        EXPECT_EQ(receive_rests[0], 0u);
        EXPECT_GT(receive_rests[1], 0u);
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t i = 0; i < runs[0].size(); ++i)
        ASSERT_EQ(runs[0][i], runs[1][i]) << "ZE Rav cycle " << i;
}

INSTANTIATE_TEST_SUITE_P(Directions, Fbus_fbi_skip,
                         testing::Values(Fbi_skip_case{"receive", RECEIVE},
                                         Fbi_skip_case{"transmit", TRANSMIT},
                                         Fbi_skip_case{"sent_while_idle", SENT_WHILE_IDLE},
                                         Fbi_skip_case{"cycle_count_read", CYCLE_COUNT_READ},
                                         Fbi_skip_case{"receive_queues_rest", RECEIVE, &fbi_receive_rest},
                                         Fbi_skip_case{"transmit_receive_queues_rest", TRANSMIT,
                                                       &fbi_receive_rest}),
                         [](const auto& info) { return std::string(info.param.name); });

// The settled FBI's five lines into the ZE Rav side rest on held defaults.
// Against the model that runs the FBI in full every cycle: the ZE Rav
// states and the lines' outputs every cycle, the messages (the lines of a
// switched-off FBI report as undriven), and the lines' saved records,
// taken at the ZE Rav step's start, before the FBI's drive.
enum Line_default_event { LD_NONE, LD_SWITCHED_OFF, LD_VALID_BIT };

struct Line_default_case {
    const char* name;
    Line_default_event event;
    const char* message;  // what the every-cycle model must say, or null
    bool mid_step;        // the event one core cycle into a ZE Rav step
};

class Fbus_fbi_line_defaults : public Fbus_test, public testing::WithParamInterface<Line_default_case> {
protected:
    void TearDown() override
    {
        fbi_idle_skip = true;
        fbi_rest_line_defaults = true;
        Fbus_test::TearDown();
    }
};

std::vector<Delay*> fbi_fbus_lines(const Chip& chip)
{
    const Fbi_fbus& f = chip.fbi.fbus;
    return {f.fbusclk_sync_csr_write.get(), f.fbusclk_sync_xmit_valid.get(), f.fbusclk_rec_ctl_valid.get(),
            f.fbusclk_rec_req_valid.get(), f.fbusclk_getq_ready.get()};
}

// The lines' records, read as a save reads them: through their states.
std::string saved_lines(const Chip& chip)
{
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    for (Delay* d : fbi_fbus_lines(chip)) {
        d->state()->sync_read();
        d->save_state(f);
    }
    std::fclose(f);
    std::string out(text, size);
    std::free(text);
    return out;
}

TEST_P(Fbus_fbi_line_defaults, MatchesTheEveryCycleModel)
{
    const Line_default_case& c = GetParam();
    std::vector<std::string> runs[2];
    std::string messages[2], saves[2];
    bool held = false;
    int held_again = 0;
    for (int way = 0; way < 2; ++way) {
        fbi_idle_skip = way == 1;
        fbi_rest_line_defaults = way == 1;
        start("    ctx_arb[kill]\n");
        const auto lines = fbi_fbus_lines(*chip);
        auto record = [&] {
            std::string r = std::to_string(hash_fbus(*chip));
            for (const Delay* d : lines)
                r += "," + std::to_string(d->staged_output());
            runs[way].push_back(r);
        };
        for (int i = 0; i < 300; ++i)
            fbus_cycles(1);
        held = held || (way == 1 && chip->fbi.fbus_lines_held &&
                        std::all_of(lines.begin(), lines.end(), [](const Delay* d) { return d->quiet(); }));
        if (c.mid_step)
            sched->go(1, CLK_CORE);
        if (c.event == LD_SWITCHED_OFF)
            set("fbi.art.enable", 0);
        else if (c.event == LD_VALID_BIT)
            set("fbi.xmit_valid_bits", 0xFFFF);
        for (int i = 0; i < 40; ++i) {
            fbus_cycles(1);
            record();
            held_again += way == 1 && chip->fbi.fbus_lines_held;
        }
        if (c.event == LD_VALID_BIT) {
            EXPECT_EQ(lines[1]->staged_output(), 1u) << "way " << way;
        }
        saves[way] = saved_lines(*chip);
        messages[way] = output();
        TearDown();
        SetUp();
    }
    EXPECT_TRUE(held) << "the settled FBI's lines did not go quiet";
    // Resting again after the event (with the new value where it moved one).
    if (c.event != LD_SWITCHED_OFF) {
        EXPECT_GT(held_again, 0);
    }
    if (c.message) {
        EXPECT_NE(messages[0].find(c.message), std::string::npos) << messages[0];
    }
    EXPECT_EQ(messages[0], messages[1]);
    EXPECT_EQ(saves[0], saves[1]);
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t i = 0; i < runs[0].size(); ++i)
        ASSERT_EQ(runs[0][i], runs[1][i]) << "ZE Rav cycle " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Events, Fbus_fbi_line_defaults,
    testing::Values(Line_default_case{"at_rest", LD_NONE, nullptr, false},
                    Line_default_case{"at_rest_mid_step", LD_NONE, nullptr, true},
                    Line_default_case{"switched_off", LD_SWITCHED_OFF,
                                      "fbusclk_sync_csr_write\" was not actively driven", false},
                    Line_default_case{"switched_off_mid_step", LD_SWITCHED_OFF,
                                      "fbusclk_sync_csr_write\" was not actively driven", true},
                    Line_default_case{"valid_bit", LD_VALID_BIT, nullptr, false},
                    Line_default_case{"valid_bit_mid_step", LD_VALID_BIT, nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A line whose state carries another owner's hook would not be handed back
// before that owner's readers look at it: the settled FBI drives the lines
// then, and a save reads what the every-cycle model gives.
TEST_F(Fbus_test, LinesAnotherOwnerHooksAreDriven)
{
    static const State_hook foreign{[](void*, const State*, int) {}, nullptr};
    std::string saves[2];
    for (int way = 0; way < 2; ++way) {
        fbi_idle_skip = way == 1;
        start("    ctx_arb[kill]\n");
        chip->fbi.fbus.fbusclk_rec_req_valid->state()->set_hook(&foreign);
        fbus_cycles(300);
        EXPECT_FALSE(chip->fbi.fbus_lines_held);
        EXPECT_EQ(chip->fbi.settled, way == 1);
        saves[way] = saved_lines(*chip);
        chip->fbi.fbus.fbusclk_rec_req_valid->state()->set_hook(nullptr);
        TearDown();
        SetUp();
    }
    fbi_idle_skip = true;
    EXPECT_EQ(saves[0], saves[1]);
}

// The hand-back in a step whose settled half already stood for the drive:
// a line that a full half drove since keeps that drive, the others get the
// settled one, as the settled halves' own drives would have left them.
TEST_F(Fbus_test, LineHandBackKeepsTheStepsLaterDrive)
{
    start("    ctx_arb[kill]\n");
    fbus_cycles(300);
    Fbi_unit& u = chip->fbi;
    ASSERT_TRUE(u.fbus_lines_held);
    sched->go(1, CLK_CORE);
    const uint64_t step = chip->delay_lists[CLK_FBUS].steps();
    ASSERT_EQ(u.getq_drive_step, step);
    ASSERT_EQ(u.fbus_drive_step, step);
    Delay* getq = u.fbus.fbusclk_getq_ready.get();
    Delay* csr = u.fbus.fbusclk_sync_csr_write.get();
    const uint32_t later = u.settled_fbus_drives[4] ^ 1;
    getq->drive(later);
    fbi_hand_back_fbus_lines(u);
    EXPECT_FALSE(u.fbus_lines_held);
    EXPECT_FALSE(getq->has_default());
    EXPECT_EQ(delay_next_stage(*getq), later);
    EXPECT_TRUE(csr->driven_this_step());
    EXPECT_EQ(delay_next_stage(*csr), u.settled_fbus_drives[0]);
    EXPECT_EQ(errors(), 0) << output();
}

// Buses the chip drives with the same value cycle after cycle are held and
// not evaluated, and skipped idle cycles repeat their pin drives: frames
// in and out, an idle stretch and a stretch with the unit switched off
// give the same bus records, drive counts and ZE Rav states every cycle as
// the model that evaluates and steps every cycle.
class Fbus_bus_hold : public Fbus_test, public testing::WithParamInterface<Fbi_skip_case> {
protected:
    void TearDown() override
    {
        bus_hold = true;
        Fbus_test::TearDown();
    }
};

std::string bus_records(const Chip& chip)
{
    std::string out;
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    // Read as a save reads them: through their states.
    for (const Bus& b : board()->zerav) {
        b.state()->sync_read();
        b.save_state(f);
    }
    std::fclose(f);
    out.assign(text, size);
    std::free(text);
    for (const auto& c : chip.zerav_clients)
        out += std::to_string(c->drive_count) + ",";
    return out;
}

TEST_P(Fbus_bus_hold, MatchesTheEveryCycleModel)
{
    const std::vector<size_t> lengths = {64, 200};
    std::vector<std::string> runs[2];
    int held_cycles = 0, error_counts[2] = {};
    for (int hold = 0; hold < 2; ++hold) {
        // The reference neither holds buses nor skips idle ZE Rav cycles.
        bus_hold = hold != 0;
        fbus_idle_skip = hold != 0;
        start_frames(GetParam().traffic == TRANSMIT, lengths);
        for (int i = 0; i < 5000; ++i) {
            if (i == 4000)
                set("fbi.art.enable", 0);
            if (i == 4200)
                set("fbi.art.enable", 1);
            fbus_cycles(1);
            runs[hold].push_back(bus_records(*chip) + std::to_string(hash_fbus(*chip)));
            for (const Bus& b : board()->zerav)
                held_cycles += b.holder != nullptr;
        }
        int status = 0;
        EXPECT_EQ(chip->fbi.scratch_pad->read_lw(0x3FF, &status, 1), 0xD0Eu);
        if (GetParam().traffic == TRANSMIT) {
            EXPECT_EQ(mac->sent().size(), lengths.size());
        }
        // The core side drives nothing to a switched-off unit: both runs
        // report its lines alike.
        error_counts[hold] = errors();
        TearDown();
        SetUp();
    }
    EXPECT_EQ(error_counts[0], error_counts[1]);
    EXPECT_GT(held_cycles, 1000);
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t i = 0; i < runs[0].size(); ++i)
        ASSERT_EQ(runs[0][i], runs[1][i]) << "ZE Rav cycle " << i;
}

INSTANTIATE_TEST_SUITE_P(Directions, Fbus_bus_hold,
                         testing::Values(Fbi_skip_case{"receive", RECEIVE},
                                         Fbi_skip_case{"transmit", TRANSMIT}),
                         [](const auto& info) { return std::string(info.param.name); });

// A resting ZE Rav step reads its pins again only after a bus woke, and
// only while every pin bus it samples stands still; the lines the core
// side drives it every cycle rest meanwhile. The chip as a slave
// leaves the ready-control bus to the board; a test client drives it once,
// or every cycle with a value that later changes (the bus is then
// evaluated every cycle and never wakes). A test client also drives the
// port-select bus, which the resting chip holds and does not sample, once:
// the bus is no longer held and the chip's drive must be made in full until
// it holds it again. Bus records, states and messages match the model that
// steps every cycle.
struct Pin_perturbation {
    const char* name;
    const char* bus;  // the board bus the test client drives
    int once_at;      // one drive in this cycle, or -1
    int steady_from;  // driven every cycle from here on, or -1
    int change_at;    // ... with another value from here on
};

class Fbus_quick_rest : public Fbus_test, public testing::WithParamInterface<Pin_perturbation> {
protected:
    void TearDown() override
    {
        fbus_quick_rest = true;
        delay_rest_driven = true;
        Fbus_test::TearDown();
    }
};

TEST_P(Fbus_quick_rest, MatchesTheEveryCycleModel)
{
    const Pin_perturbation& c = GetParam();
    std::vector<std::string> runs[2];
    std::string messages[2];
    int settled_cycles = 0;
    for (int way = 0; way < 2; ++way) {
        // The reference also propagates the core side's lines every cycle.
        fbus_idle_skip = way == 1;
        fbus_quick_rest = way == 1;
        delay_rest_driven = way == 1;
        start("    ctx_arb[kill]\n");
        set("fbi.fbus.rdybus_template_ctl", 0x200);
        {
            Bus_client board_side;
            ASSERT_EQ(board_side.init("test_pin_client", c.bus, 0), 1);
            for (int i = 0; i < 900; ++i) {
                if (i == c.once_at)
                    board_side.drive(5);
                if (c.steady_from >= 0 && i >= c.steady_from)
                    board_side.drive(i >= c.change_at ? 9 : 3);
                fbus_cycles(1);
                runs[way].push_back(bus_records(*chip) + std::to_string(hash_fbus(*chip)));
                settled_cycles += way == 1 && chip->fbi.fbus.settled;
            }
        }
        messages[way] = output();
        TearDown();
        SetUp();
    }
    EXPECT_GT(settled_cycles, 300);
    EXPECT_EQ(messages[0], messages[1]);
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t i = 0; i < runs[0].size(); ++i)
        ASSERT_EQ(runs[0][i], runs[1][i]) << "ZE Rav cycle " << i;
}

INSTANTIATE_TEST_SUITE_P(Pins, Fbus_quick_rest,
                         testing::Values(Pin_perturbation{"driven_once", "rdyctl_l", 300, -1, 0},
                                         Pin_perturbation{"driven_then_changed", "rdyctl_l", -1, 300, 600},
                                         Pin_perturbation{"held_pin_driven_once", "fps", 300, -1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Two chips on one ZE Rav, passing the bus token.

// Chips a and b share the board's ZE Rav; each one's token output is wired
// to the other's input, and each passes the token at its end of a packet
// (eop32_xmit tied high). Chip a starts with the token. Each sends one
// frame from its T-FIFO element 0: the MAC gets both whole, and the two
// never drive the bus in the same cycle.
TEST_F(Fbus_test, TwoChipsShareTheBusByOwnership)
{
    for (const char* name : {"a", "b"}) {
        run((std::string("chip ") + name).c_str());
        run((std::string("mem_init ") + name + ".sram 4k").c_str());
        run((std::string("mem_init ") + name + ".sdram 1M").c_str());
    }
    run("init");
    Chip* a = find_chip("a");
    Chip* b = find_chip("b");
    ASSERT_TRUE(a && b);
    mac = std::make_unique<Test_mac>();
    set("a.fbi.fbus.rdybus_template_ctl", 0x380);  // 64-bit, master, token passing
    set("b.fbi.fbus.rdybus_template_ctl", 0x280);  // 64-bit, token passing
    set("b.fbi.fbus.arb_state", 3);                // waits for the token
    set("b.fbi.fbus.next_arb_state", 3);
    const Frame frames[2] = {ethernet_frame(64, 1), ethernet_frame(64, 2)};
    Chip* chips[2] = {a, b};
    for (int c = 0; c < 2; ++c) {
        Data q(64);
        for (int i = 0; i < 8; ++i) {
            uint64_t v = 0;
            for (int j = 0; j < 8; ++j)
                v |= uint64_t{frames[c][8 * i + j]} << (8 * mac->lane(j));
            q.raw_words()[0] = static_cast<uint32_t>(v);
            q.raw_words()[1] = static_cast<uint32_t>(v >> 32);
            chips[c]->fbi.tfifo->write(i, q);
        }
        q.raw_words()[0] = 1u << 8 | 1u << 9 | 7u << 10 | 7u << 13;
        q.raw_words()[1] = 0;
        chips[c]->fbi.tfifo->write(128, q);
        chips[c]->lines.eop32_xmit = 1;
    }
    output().clear();
    set("b.fbi.xmit_valid_bits", 1);  // b asks first, a owns
    int both = 0, owners_seen = 0;
    uint32_t last_owner = 2;
    for (int i = 0; i < 200; ++i) {
        if (i == 40)
            set("a.fbi.xmit_valid_bits", 1);
        sched->go(1, CLK_FBUS);
        mac->step();
        a->lines.token_in = b->lines.token_out;
        b->lines.token_in = a->lines.token_out;
        const bool da = a->fbi.fbus.drive_ctls, db = b->fbi.fbus.drive_ctls;
        both += da && db;
        const uint32_t owner = da ? 0 : db ? 1 : 2;
        if (owner != 2 && owner != last_owner) {
            ++owners_seen;
            last_owner = owner;
        }
    }
    EXPECT_EQ(both, 0);
    EXPECT_GE(owners_seen, 3);  // a, b, a again at least
    EXPECT_EQ(errors(), 0) << output();
    EXPECT_EQ(mac->protocol_errors(), 0);
    ASSERT_EQ(mac->sent().size(), 2u);
    EXPECT_EQ(mac->sent()[0], frames[1]);  // b's, sent with the token it was passed
    EXPECT_EQ(mac->sent()[1], frames[0]);
}

}  // namespace

// A resting step's drives of the pins it holds are counted only when a
// bus record is read. Read seldom, across a drive by another client that
// takes a held pin bus from the chip for a while, and across a save and
// restore, the records match those of the rest that counts every drive.
class Fbus_lazy_counts : public Fbus_test {
protected:
    void TearDown() override
    {
        fbus_lazy_pin_counts = true;
        Fbus_test::TearDown();
    }
};

TEST_F(Fbus_lazy_counts, ReadSeldomTheyMatchTheCountsOfEveryDrive)
{
    const std::string file = testing::TempDir() + "fbus_lazy_counts.sav";
    const std::vector<int> read_at = {250, 420, 700, 701, 899};
    std::vector<std::string> runs[2];
    bool pending = false;
    for (int way = 0; way < 2; ++way) {
        fbus_lazy_pin_counts = way == 1;
        start("    ctx_arb[kill]\n");
        set("fbi.fbus.rdybus_template_ctl", 0x200);
        {
            Bus_client board_side;
            ASSERT_EQ(board_side.init("test_pin_client", "fps", 0), 1);
            for (int i = 0; i < 900; ++i) {
                if (i == 300)
                    board_side.drive(5);
                if (i == 500)
                    run(("save " + file).c_str());
                if (i == 650)
                    run(("restore " + file).c_str());
                fbus_cycles(1);
                if (std::find(read_at.begin(), read_at.end(), i) == read_at.end())
                    continue;
                const Fbi_fbus& f = chip->fbi.fbus;
                pending = pending || (way == 1 && f.pending_counts[0] + f.pending_counts[1] > 1);
                runs[way].push_back(bus_records(*chip) + std::to_string(hash_fbus(*chip)));
            }
        }
        TearDown();
        SetUp();
    }
    EXPECT_TRUE(pending) << "no drive count was left to be added";
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t i = 0; i < runs[0].size(); ++i)
        EXPECT_EQ(runs[0][i], runs[1][i]) << "reading at ZE Rav cycle " << read_at[i];
}

// A resting step reads the lines from the core side again only after their
// list woke a line, and only while they rest themselves (a line its list
// steps every cycle changes without a wake). One of them is driven with
// another value, from outside any state write, while the unit rests: the
// states of the steps after it and the messages match the model that steps
// every cycle.
struct Core_line_poke {
    const char* name;
    std::unique_ptr<Delay> Fbi_fbus::*line;
    uint32_t value;
    bool lines_rest;  // delay_rest_driven
};

class Fbus_line_marks : public Fbus_test, public testing::WithParamInterface<Core_line_poke> {
protected:
    void TearDown() override
    {
        fbus_line_marks = true;
        delay_rest_driven = true;
        fbi_rest_line_defaults = true;
        Fbus_test::TearDown();
    }
};

TEST_P(Fbus_line_marks, MatchesTheEveryCycleModel)
{
    std::vector<std::string> runs[2];
    std::string messages[2];
    bool marked = false;
    for (int way = 0; way < 2; ++way) {
        fbus_idle_skip = way == 1;
        fbus_line_marks = way == 1;
        delay_rest_driven = GetParam().lines_rest;
        // The poke stands for a line that moves with no state write; the
        // settled FBI's held defaults would keep it (nothing but the FBI
        // drives these lines), so here the FBI drives them every step.
        fbi_rest_line_defaults = false;
        start("    ctx_arb[kill]\n");
        fbus_cycles(300);
        const Fbi_fbus& f = chip->fbi.fbus;
        marked = marked || (way == 1 && f.settled && f.lines_steady == GetParam().lines_rest);
        (chip->fbi.fbus.*GetParam().line)->drive(GetParam().value);
        for (int i = 0; i < 40; ++i) {
            fbus_cycles(1);
            runs[way].push_back(bus_records(*chip) + std::to_string(hash_fbus(*chip)));
        }
        messages[way] = output();
        TearDown();
        SetUp();
    }
    EXPECT_TRUE(marked) << "the resting step read its lines every cycle, or trusted lines that "
                           "do not rest";
    EXPECT_EQ(messages[0], messages[1]);
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t i = 0; i < runs[0].size(); ++i)
        ASSERT_EQ(runs[0][i], runs[1][i]) << "ZE Rav cycle " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Fbus_line_marks,
    testing::Values(Core_line_poke{"getq_ready", &Fbi_fbus::fbusclk_getq_ready, 1, true},
                    Core_line_poke{"rec_req_valid", &Fbi_fbus::fbusclk_rec_req_valid, 1, true},
                    Core_line_poke{"csr_write", &Fbi_fbus::fbusclk_sync_csr_write, 1, true},
                    Core_line_poke{"getq_ready_stepped", &Fbi_fbus::fbusclk_getq_ready, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

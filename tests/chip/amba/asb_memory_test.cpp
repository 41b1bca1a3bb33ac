// The core's bus reaching SRAM and SDRAM through the two memory
// controllers' bus slaves: the AMBA bus master writes, the data lands in the
// chip's memories, and reads bring it back; byte lanes, bursts, list and
// lock aliases, the SDRAM registers and the cacheable region's line fetch;
// and the SRAM controller's rest stays exact under bus traffic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "chip/amba/amba_xactor.h"
#include "chip/fbi/fbi.h"
#include "chip/refs/ref_packet.h"
#include "chip/sdram/sdram_ctl.h"
#include "chip/sram/sram_ctl.h"
#include "kernel/sim/save_restore.h"
#include "tests/chip/amba_request.h"
#include "tests/chip/assemble_words.h"
#include "tests/chip/chip_model_fixture.h"

namespace {

using chip_test::Chip_model_test;
using chip_test::output;
using chip_test::req;
using chip_test::Request;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

constexpr uint32_t SRAM_BASE = 0x10000000;   // plain SRAM
constexpr uint32_t SDRAM_BASE = 0xC0000000;  // plain SDRAM
constexpr uint32_t SDRAM_CACHED = 0xD0000000;
constexpr uint32_t SDRAM_CSRS = 0xE0000000;
constexpr uint32_t ATU_BASE = 0xB0000000;  // the FBI through the ATU

class Asb_memory : public Chip_model_test {
protected:
    void SetUp() override
    {
        Chip_model_test::SetUp();
        init_one_chip();
        chip = find_chip("");
        ASSERT_NE(chip, nullptr);
        // The core's reset, as the chip's reset sequence gives it: the
        // controllers' bus slaves take their first access only after it.
        set("k.c_reset", 1);
        cycles(6);
        set("k.c_reset", 0);
        cycles(20);
        output().clear();
    }

    // Queues the requests and runs until the bus master is done with
    // them; the words its reads took, in order.
    std::vector<uint32_t> bus(std::vector<Request> rs, int max_cycles = 400)
    {
        std::vector<uint32_t> words;
        EXPECT_EQ(amba_add_req(chip->ax, static_cast<int>(rs.size()), rs[0].data(), 0), 1);
        const Amba_xactor& ax = chip->ax;
        int quiet = 0;
        // The posted writes reach the memory after the bus is free.
        constexpr int settle = 60;
        for (int i = 0; i < max_cycles && quiet < settle; ++i) {
            cycles(1);
            if (each_cycle)
                each_cycle();
            // A request granted: one SDRAM reference.
            asb_references += chip->dc.amba._W_asb_req && !chip->dc.arb._W_asb_gnt_l;
            uint32_t w = 0;
            if (amba_get_read_data(chip->ax, &w))
                words.push_back(w);
            const bool busy = ax.curr_valid || ax.curr_waiting || ax.queue.count() || ax.do_read;
            quiet = busy ? 0 : quiet + 1;
        }
        EXPECT_EQ(quiet, settle) << "the bus master did not finish";
        return words;
    }
    uint32_t read_one(uint32_t address)
    {
        const std::vector<uint32_t> w = bus({req(0, address, 4, 1)});
        EXPECT_EQ(w.size(), 1u) << output();
        return w.empty() ? 0xBAD0BAD0u : w[0];
    }
    uint32_t sram_word(int a)
    {
        int status = 0;
        return chip->sram_mem->read_lw(a, &status, 1);
    }
    uint64_t sdram_quad(int a)
    {
        int status = 0;
        const Data d = chip->sdram_mem->read(a, &status, 1);
        return static_cast<uint64_t>(d.raw_words()[1]) << 32 | d.raw_words()[0];
    }

    Chip* chip = nullptr;
    int asb_references = 0;
    std::function<void()> each_cycle;

    // The whole saved simulation, as bytes.
    std::string saved_state(const std::string& file)
    {
        EXPECT_EQ(save_all_state(file.c_str()), 1);
        std::ifstream f(file, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // The saves of a run with idle skipping off and of one with it on.
    static void expect_same_saves(const std::vector<std::string> (&runs)[2])
    {
        ASSERT_EQ(runs[0].size(), runs[1].size());
        for (std::size_t i = 0; i < runs[0].size(); ++i)
            EXPECT_TRUE(runs[0][i] == runs[1][i]) << "save " << i;
    }
    // Runs one session evaluated in full every cycle, then again on a fresh
    // chip with the idle skipping on, and checks that every save it took
    // matches. body(skip, save) drives the session; save() takes a save.
    void expect_rest_exact(const char* name,
                           const std::function<void(bool, const std::function<void()>&)>& body)
    {
        const std::string file = testing::TempDir() + name;
        std::vector<std::string> runs[2];
        for (int skip = 0; skip < 2; ++skip) {
            if (skip) {
                TearDown();
                SetUp();
            }
            sram_idle_skip = fbi_idle_skip = skip != 0;
            body(skip != 0, [&] { runs[skip].push_back(saved_state(file)); });
        }
        sram_idle_skip = fbi_idle_skip = true;
        std::remove(file.c_str());
        expect_same_saves(runs);
    }
};

TEST_F(Asb_memory, SramWordWrittenAndReadBack)
{
    bus({req(1, SRAM_BASE + 4 * 0x10, 4, 1, 0, {0x12345678})});
    EXPECT_EQ(sram_word(0x10), 0x12345678u) << output();
    EXPECT_EQ(read_one(SRAM_BASE + 4 * 0x10), 0x12345678u);
    EXPECT_EQ(errors(), 0) << output();
}

TEST_F(Asb_memory, SramBurstLandsWordByWord)
{
    const std::vector<uint32_t> data = {0x11, 0x22, 0x33, 0x44};
    bus({req(1, SRAM_BASE + 4 * 0x20, 4, 4, 0, data)});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sram_word(0x20 + i), data[i]) << i << output();
    EXPECT_EQ(bus({req(0, SRAM_BASE + 4 * 0x20, 4, 4)}), data) << output();
    EXPECT_EQ(errors(), 0) << output();
}

// A byte or half-word write carries the lanes it writes in the reference's
// byte enables; a word or a burst all four.
TEST_F(Asb_memory, SramWriteByteEnablesByLane)
{
    const struct {
        uint32_t offset, size, burst, enables;
    } cases[] = {
        {2, 1, 1, 4}, {2, 2, 1, 12}, {0, 2, 1, 3}, {3, 1, 1, 8}, {0, 4, 1, 15}, {0, 4, 2, 15},
    };
    for (const auto& c : cases) {
        uint32_t seen = 0xFF;
        each_cycle = [&] {
            if (chip->sc.amba._W_cmd_amba)
                seen = ref_get(chip->sc.arbed_ref, ref::SRAM_AMBA_BYTE_EN);
        };
        bus({req(1, SRAM_BASE + 4 * 0x30 + c.offset, c.size, c.burst, 0, {0, 0})});
        EXPECT_EQ(seen, c.enables) << c.offset << "/" << c.size << "/" << c.burst;
    }
    each_cycle = nullptr;
}

// A byte or half-word write stores only its lanes of the word (the bus
// master drives the value in every lane), also where the write is the
// second half of a bit operation; a word or a burst stores all four.
TEST_F(Asb_memory, SramWritesStoreOnlyTheEnabledLanes)
{
    constexpr uint32_t BIT_SET = 0x18000000 | 1u << 23;  // the bit-write region, set bits
    const struct {
        uint32_t base, offset, size, burst, data, stored;
    } cases[] = {
        {SRAM_BASE, 0, 1, 1, 0xAB, 0x112233AB},       {SRAM_BASE, 1, 1, 1, 0xAB, 0x1122AB44},
        {SRAM_BASE, 2, 1, 1, 0xAB, 0x11AB3344},       {SRAM_BASE, 3, 1, 1, 0xAB, 0xAB223344},
        {SRAM_BASE, 0, 2, 1, 0xCDEF, 0x1122CDEF},     {SRAM_BASE, 2, 2, 1, 0xCDEF, 0xCDEF3344},
        {SRAM_BASE, 0, 4, 1, 0xCAFEF00D, 0xCAFEF00D}, {SRAM_BASE, 0, 4, 2, 0xCAFEF00D, 0xCAFEF00D},
        {BIT_SET, 1, 1, 1, 0x80, 0x1122B344},
    };
    for (const auto& c : cases) {
        const int word = 0x30;
        chip->sram_mem->write_lw(word, 0x11223344);
        chip->sram_mem->write_lw(word + 1, 0x11223344);
        bus({req(1, c.base + 4 * word + c.offset, c.size, c.burst, 0, {c.data, c.data})});
        EXPECT_EQ(sram_word(word), c.stored)
            << std::hex << c.base << " +" << c.offset << " size " << c.size << output();
    }
    EXPECT_EQ(errors(), 0) << output();
}

// The region picks the command: a write in the push region pushes onto the
// list its address names, a read in the pop region pops it and returns the
// element's address in the SRAM region.
TEST_F(Asb_memory, SramListAliasesPushAndPop)
{
    const uint32_t list = 3, element = 0x40;
    bus({req(1, 0x20000000 | list << 23 | element << 2, 4, 1, 0, {0})});
    EXPECT_EQ(read_one(0x24000000 | list << 23), SRAM_BASE | element << 2) << output();
    EXPECT_EQ(errors(), 0) << output();
}

// The SDRAM controller's byte enables: a single word fills one half of its
// quadword; an aligned pair fills the quadword.
TEST_F(Asb_memory, SdramWordsLandInTheirHalves)
{
    bus({req(1, SDRAM_BASE + 0x100, 4, 1, 0, {0x11111111})});
    bus({req(1, SDRAM_BASE + 0x10C, 4, 1, 0, {0x22222222})});
    EXPECT_EQ(sdram_quad(0x20) & 0xFFFFFFFFu, 0x11111111u) << output();
    EXPECT_EQ(sdram_quad(0x21) >> 32, 0x22222222u) << output();
    bus({req(1, SDRAM_BASE + 0x200, 4, 2, 0, {0xA0A0A0A0, 0xB0B0B0B0})});
    EXPECT_EQ(sdram_quad(0x40), 0xB0B0B0B0A0A0A0A0ull) << output();
    EXPECT_EQ(bus({req(0, SDRAM_BASE + 0x200, 4, 2)}), (std::vector<uint32_t>{0xA0A0A0A0u, 0xB0B0B0B0u}))
        << output();
    EXPECT_EQ(read_one(SDRAM_BASE + 0x10C), 0x22222222u);
    EXPECT_EQ(errors(), 0) << output();
}

// A read of the cacheable region fetches the whole line: the next word is
// served from the interface's fifo without another SDRAM reference.
TEST_F(Asb_memory, CacheableReadServesTheNextWordFromTheLine)
{
    for (int q = 0; q < 16; ++q) {
        Data d(64);
        d.raw_words()[0] = 0x100 + 2 * q;
        d.raw_words()[1] = 0x101 + 2 * q;
        chip->sdram_mem->write(0x80 + q, d);
    }
    EXPECT_EQ(read_one(SDRAM_CACHED + 0x400), 0x100u) << output();
    const int line = asb_references;
    EXPECT_GE(line, 4);  // the 32-byte line: four quadwords
    EXPECT_EQ(read_one(SDRAM_CACHED + 0x404), 0x101u) << output();
    EXPECT_EQ(asb_references, line);
    // The plain region is read from SDRAM every time.
    asb_references = 0;
    EXPECT_EQ(read_one(SDRAM_BASE + 0x400), 0x100u) << output();
    EXPECT_EQ(read_one(SDRAM_BASE + 0x404), 0x101u) << output();
    EXPECT_EQ(asb_references, 2);
    EXPECT_EQ(errors(), 0) << output();
}

// One quadword reference per granted request, its byte lanes by the
// access: an aligned pair the whole quadword and the last one signals.
TEST_F(Asb_memory, SdramReferenceByteLanes)
{
    const struct {
        uint32_t offset, size, burst;
        std::vector<uint32_t> masks;
    } cases[] = {
        {0x00, 4, 2, {0xFF}},        // aligned pair
        {0x04, 4, 1, {0xF0}},        // the upper word
        {0x00, 4, 1, {0x0F}},        // the lower word
        {0x05, 1, 1, {0x20}},        // byte 5
        {0x06, 2, 1, {0xC0}},        // half-word 3
        {0x01, 2, 1, {0x00}},        // a half-word at an odd address
        {0x04, 4, 3, {0xF0, 0xFF}},  // unaligned start, then a pair
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> masks, signals;
        each_cycle = [&] {
            const Sdram_arbiter& a = chip->dc.arb;
            if (a._W_sel_req_pkt == 2) {
                masks.push_back(ref_get(*a._W_request_pkt, ref::BYTE_MASK));
                signals.push_back(ref_get(*a._W_request_pkt, ref::SIG_DONE));
            }
        };
        bus({req(1, SDRAM_BASE + 0x300 + c.offset, c.size, c.burst, 0, {1, 2, 3})});
        EXPECT_EQ(masks, c.masks) << c.offset << "/" << c.size << "/" << c.burst;
        ASSERT_FALSE(signals.empty());
        EXPECT_EQ(signals.back(), 1u);
        for (std::size_t i = 0; i + 1 < signals.size(); ++i)
            EXPECT_EQ(signals[i], 0u);
    }
    each_cycle = nullptr;
    EXPECT_EQ(errors(), 0) << output();
}

// The SRAM command of a core access by its region (the lock taken by the
// first is released by the second).
TEST_F(Asb_memory, SramCommandsByRegion)
{
    const struct {
        uint32_t write, address, command;
    } cases[] = {
        {0, 0x12000000 + 4 * 0x40, SRAM_READ_LOCK}, {1, 0x14000000 + 4 * 0x40, SRAM_WRITE_UNLOCK},
        {1, 0x16000000 + 4 * 0x40, SRAM_WRITE},     {0, 0x14000000 + 4 * 0x41, SRAM_READ},
        {1, 0x12000000 + 4 * 0x41, SRAM_WRITE},     {1, 0x18000000 | 1u << 23, SRAM_BIT_WR},
    };
    for (const auto& c : cases) {
        uint32_t command = 99, address = 0;
        each_cycle = [&] {
            if (chip->sc.amba._W_cmd_amba) {
                command = ref_get(chip->sc.arbed_ref, ref::CMD);
                address = ref_get(chip->sc.arbed_ref, ref::SRAM_AMBA_ADDR);
            }
        };
        bus({req(c.write, c.address, 4, 1, 0, {1})});
        EXPECT_EQ(command, c.command) << std::hex << c.address;
        EXPECT_EQ(address, (c.address >> 2) & 0x1FFFFF) << std::hex << c.address;
    }
    each_cycle = nullptr;
}

// A core read of the unlock alias frees the lock a read of the read-lock
// alias took and ends with 0 (an unlock reads no memory); the bus is free
// for the next access. An unlock of a free address is reported and still
// ends.
TEST_F(Asb_memory, UnlockAliasReadEndsAndFreesTheLock)
{
    bus({req(1, SRAM_BASE + 4 * 0x50, 4, 1, 0, {0x5EED5EED})});
    EXPECT_EQ(read_one(0x12000000 + 4 * 0x50), 0x5EED5EEDu) << output();
    EXPECT_EQ(chip->sc.avail_cam_entries, 7u);
    EXPECT_EQ(read_one(0x16000000 + 4 * 0x50), 0u) << output();
    EXPECT_EQ(chip->sc.avail_cam_entries, 8u);
    EXPECT_EQ(errors(), 0) << output();
    EXPECT_EQ(read_one(SRAM_BASE + 4 * 0x50), 0x5EED5EEDu) << output();
    // The lock is free again: another read-lock takes it.
    EXPECT_EQ(read_one(0x12000000 + 4 * 0x50), 0x5EED5EEDu) << output();
    EXPECT_EQ(chip->sc.avail_cam_entries, 7u);
    EXPECT_EQ(read_one(0x16000000 + 4 * 0x50), 0u) << output();

    EXPECT_EQ(read_one(0x16000000 + 4 * 0x51), 0u) << output();
    EXPECT_TRUE(said("Attempted an sram unlock operation to addr, ")) << output();
    EXPECT_EQ(chip->sc.avail_cam_entries, 8u);
    EXPECT_EQ(read_one(SRAM_BASE + 4 * 0x50), 0x5EED5EEDu) << output();
}

// A full 8-word burst while the write pipe already drains the post fifo:
// the word being written in a cycle reads as 0xDEADDEAD, and the pipe stays
// behind the core, so no such word is ever taken into SRAM.
TEST_F(Asb_memory, PostFifoWordBeingWrittenReadsDeadAndIsNeverStored)
{
    std::vector<uint32_t> data;
    for (uint32_t i = 0; i < 8; ++i)
        data.push_back(0xC0DE0000u + i);
    int collisions = 0, dead_taken = 0, taken = 0;
    each_cycle = [&] {
        const Sram_asb_if& a = chip->sc.amba;
        if (a._R_pf_wren && a._R_pf_rdaddr == a._R_pf_wraddr) {
            ++collisions;
            EXPECT_EQ(a._W_rd_out, 0xDEADDEADu);
        }
        if (a._W_rd_entry) {
            ++taken;
            dead_taken += a._W_rd_out == 0xDEADDEADu;
        }
    };
    bus({req(1, SRAM_BASE + 4 * 0x80, 4, 8, 0, data)});
    each_cycle = nullptr;
    EXPECT_GT(collisions, 0);
    EXPECT_GE(taken, 8);
    EXPECT_EQ(dead_taken, 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(sram_word(0x80 + i), data[i]) << i;
    EXPECT_EQ(errors(), 0) << output();
}

// With a 16-bit flash each word of a core read is two half-word reads: a
// burst of b + 1 words is one reference of 2b + 2 half-words from the
// doubled address, and each word comes back whole, its odd half-word in
// the high half.
TEST_F(Asb_memory, SixteenBitFlashReadDoublesTheBurst)
{
    set("sc.flash_16", 1);
    for (int h = 0; h < 8; ++h)
        chip->flash_mem->write_lw(0x80 + h, 0xA000u + 0x111u * h);
    uint32_t count = 99, address = 0;
    int references = 0;
    each_cycle = [&] {
        if (chip->sc.amba._W_cmd_amba) {
            count = ref_get(chip->sc.arbed_ref, ref::XFER_CNT);
            address = ref_get(chip->sc.arbed_ref, ref::SRAM_AMBA_ADDR);
            ++references;
        }
    };
    const std::vector<uint32_t> words = bus({req(0, 4 * 0x40, 4, 4)}, 2000);
    each_cycle = nullptr;
    EXPECT_EQ(references, 1);
    EXPECT_EQ(count, 7u);  // b = 3
    EXPECT_EQ(address, 0x80u);
    std::vector<uint32_t> want;
    for (uint32_t w = 0; w < 4; ++w)
        want.push_back((0xA000u + 0x111u * (2 * w + 1)) << 16 | (0xA000u + 0x111u * 2 * w));
    EXPECT_EQ(words, want) << output();
    EXPECT_EQ(errors(), 0) << output();
}

// The register region reaches the controller's registers, no SDRAM.
TEST_F(Asb_memory, SdramRegistersReadAndWritten)
{
    const uint32_t before = chip->dc.csr._R_sdram_memctl1;
    EXPECT_EQ(read_one(SDRAM_CSRS + 0x08), before) << output();
    bus({req(1, SDRAM_CSRS + 0x08, 4, 1, 0, {before ^ 0x3u})});
    EXPECT_EQ(chip->dc.csr._R_sdram_memctl1, before ^ 0x3u) << output();
}

// Before the controllers have seen their reset, a core access is reported
// in every cycle that selects them; the access still goes on.
TEST_F(Asb_memory, AccessBeforeTheResetIsReported)
{
    TearDown();
    Chip_model_test::SetUp();
    init_one_chip();
    chip = find_chip("");
    ASSERT_NE(chip, nullptr);
    const struct {
        uint32_t address;
        const char* message;
    } cases[] = {
        {SRAM_BASE, "Attempt to use SRAM ASB interface before it is initialized.\n"},
        {SDRAM_BASE, "Attempt to use SDRAM ASB interface before it is initialized.\n"},
    };
    for (const auto& c : cases) {
        output().clear();
        ASSERT_EQ(amba_add_req(chip->ax, 1, req(1, c.address, 4, 1, 0, {5}).data(), 0), 1);
        int selected = 0;
        for (int i = 0; i < 40; ++i) {
            cycles(1);
            selected += chip->core.c.D_SEL != 0;
        }
        EXPECT_TRUE(said(c.message)) << output();
        EXPECT_GE(errors(), selected) << output();
    }
}

// Without the PCI unit's model nothing resets the chip at start-up; with
// the reset wiring following the reset register, software putting the two
// controllers through reset readies their bus slaves as well.
TEST_F(Asb_memory, ResetRegisterReadiesTheBusSlaves)
{
    TearDown();
    Chip_model_test::SetUp();
    init_one_chip();
    chip = find_chip("");
    ASSERT_NE(chip, nullptr);
    cycles(10);
    EXPECT_EQ(value("k.c_reset"), 0u);
    EXPECT_EQ(chip->sc.amba._R_asb_initialized, 0u);
    set("art.resets_connected_to_reset_csr", 1);
    set("p.tl5400_reset_reg", (1 << 29) | (1 << 18));
    cycles(6);
    set("p.tl5400_reset_reg", 0);
    cycles(20);
    EXPECT_EQ(chip->sc.amba._R_asb_initialized, 1u);
    output().clear();
    bus({req(1, SRAM_BASE + 4 * 0x60, 4, 1, 0, {0x0A0B0C0D}),
         req(1, SDRAM_BASE + 0x60, 4, 1, 0, {0x01020304})});
    EXPECT_EQ(read_one(SRAM_BASE + 4 * 0x60), 0x0A0B0C0Du) << output();
    EXPECT_EQ(read_one(SDRAM_BASE + 0x60), 0x01020304u) << output();
    EXPECT_EQ(errors(), 0) << output();
}

// A state no transition leads to (register and next value deposited):
// the machines say so every cycle and stay there.
TEST_F(Asb_memory, DepositedInvalidStatesAreReported)
{
    set("dc.amba._R_asb_state", 5);
    set("dc.amba._W_asb_next_state", 5);
    cycles(4);
    EXPECT_EQ(errors(), 4) << output();
    EXPECT_TRUE(said("sdram_asb state machine in invalid state.\n"));
    EXPECT_EQ(value("dc.amba._R_asb_state"), 5u);
    set("dc.amba._R_asb_state", 0);
    set("dc.amba._W_asb_next_state", 0);
    cycles(2);
    output().clear();
    set("dc.amba._R_cmd_state", 3);
    set("dc.amba._W_cmd_next_state", 3);
    cycles(2);
    EXPECT_EQ(errors(), 4) << output();  // its outputs and its next state
    EXPECT_TRUE(said("sdram_asb cmd state machine in invalid state.\n"));
    set("dc.amba._R_cmd_state", 0);
    set("dc.amba._W_cmd_next_state", 0);
    // The SRAM side's machine goes back to idle, silently.
    output().clear();
    set("sc.amba._R_asb_state", 7);
    set("sc.amba._W_asb_next_state", 7);
    cycles(2);
    EXPECT_EQ(value("sc.amba._R_asb_state"), 0u);
    EXPECT_EQ(errors(), 0) << output();
}

// The SRAM controller rests between bursts of bus traffic; every save of
// such a run is the save of the run evaluated in full every cycle.
TEST_F(Asb_memory, SramRestIsExactUnderBusTraffic)
{
    bool rested = false;
    expect_rest_exact("asb_rest.sav", [&](bool, const std::function<void()>& save) {
        for (int round = 0; round < 3; ++round) {
            const uint32_t a = SRAM_BASE + 4 * (0x40 + 8 * round);
            ASSERT_EQ(amba_add_req(chip->ax, 1, req(1, a, 4, 2, 0, {round + 1u, round + 2u}).data(), 0), 1);
            ASSERT_EQ(amba_add_req(chip->ax, 1, req(0, a + 4, 4, 1, 3).data(), 0), 1);
            cycles(37);
            save();
            cycles(80);
            rested |= chip->sc.idle_halves >= 20;
            save();
        }
    });
    EXPECT_TRUE(rested);
}

// Core accesses to SDRAM move the core's bus under the resting SRAM
// controller, whose slave registers follow it while its round replays:
// every save matches the run evaluated in full.
TEST_F(Asb_memory, SramRestIsExactUnderSdramTraffic)
{
    uint64_t short_replays = 0;
    expect_rest_exact("sdram_traffic_rest.sav", [&](bool skip, const std::function<void()>& save) {
        for (uint32_t round = 0; round < 3; ++round) {
            const uint32_t a = SDRAM_BASE + 0x100 + 0x40 * round;
            ASSERT_EQ(amba_add_req(chip->ax, 1, req(1, a, 4, 2, 0, {round + 1, round + 2}).data(), 0), 1);
            ASSERT_EQ(amba_add_req(chip->ax, 1, req(0, a, 4, 2).data(), 0), 1);
            for (int i = 0; i < 6; ++i) {
                cycles(20);
                save();
            }
        }
        EXPECT_EQ(sdram_quad(0x28) & 0xFFFFFFFFu, 2u) << output();
        if (skip) {
            sram_rest_count_skips(chip->sc);
            short_replays = chip->sc.rest.short_replays;
        }
    });
    EXPECT_GT(short_replays, 100u) << "the resting controller never replayed on its short path";
}

// The core's ATU window: sub-code 17 reaches the scratchpad, 16 the FBI's
// CSRs; the word (or CSR) number sits in the address's low bits.
uint32_t atu_address(uint32_t sub_code, uint32_t word)
{
    return ATU_BASE | sub_code << 14 | word << 2;
}

// Core writes through the ATU land in the scratchpad word by word, from a
// single word to a full burst, and a burst read brings them back; the SRAM
// slave is free again after each, so a plain SRAM access that follows
// completes.
TEST_F(Asb_memory, AtuScratchpadWritesAndReadsOfOneToEightWords)
{
    for (const uint32_t n : {1u, 2u, 3u, 8u}) {
        const uint32_t base = 0x40 + 0x10 * n;
        std::vector<uint32_t> data;
        for (uint32_t i = 0; i < n; ++i)
            data.push_back(0x5C000000u | n << 8 | i);
        bus({req(1, atu_address(17, base), 4, n, 0, data)});
        int status = 0;
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_EQ(chip->fbi.scratch_pad->read_lw(static_cast<int>(base + i), &status, 1), data[i])
                << n << " words, word " << i << output();
        // The neighbours are untouched.
        EXPECT_EQ(chip->fbi.scratch_pad->word_ptr(static_cast<int>(base + n))[0], 0u) << n;
        EXPECT_EQ(bus({req(0, atu_address(17, base), 4, n)}), data) << n << " words" << output();
        EXPECT_EQ(chip->sc.amba._R_asb_state, 0u) << n;
        bus({req(1, SRAM_BASE + 4 * base, 4, 1, 0, {~data[0]})});
        EXPECT_EQ(read_one(SRAM_BASE + 4 * base), ~data[0]) << n << output();
    }
    EXPECT_EQ(errors(), 0) << output();
}

// A word written there by other means reads back through the ATU; reads
// and writes of the ATU and SRAM interleave without stalling either.
TEST_F(Asb_memory, AtuReadsAndWritesInterleaveWithSram)
{
    chip->fbi.scratch_pad->write_lw(0x300, 0x12345678);
    const std::vector<uint32_t> got =
        bus({req(0, atu_address(17, 0x300), 4, 1), req(1, SRAM_BASE + 4 * 0x70, 4, 1, 0, {0x77}),
             req(1, atu_address(17, 0x301), 4, 1, 0, {0xABCD0001}), req(0, atu_address(17, 0x301), 4, 1),
             req(0, SRAM_BASE + 4 * 0x70, 4, 1)});
    EXPECT_EQ(got, (std::vector<uint32_t>{0x12345678u, 0xABCD0001u, 0x77u})) << output();
    EXPECT_EQ(sram_word(0x70), 0x77u);
    EXPECT_EQ(errors(), 0) << output();
}

// A one-word CSR write takes the core's word, and a CSR read returns it.
TEST_F(Asb_memory, AtuCsrWordWrittenAndReadBack)
{
    constexpr uint32_t HASH_MULTIPLIER_64_LO = 80;
    bus({req(1, atu_address(16, HASH_MULTIPLIER_64_LO), 4, 1, 0, {0x0BADF00D})});
    EXPECT_EQ(chip->fbi.hash_multiplier_64_lo, 0x0BADF00Du) << output();
    EXPECT_EQ(read_one(atu_address(16, HASH_MULTIPLIER_64_LO)), 0x0BADF00Du) << output();
    EXPECT_EQ(errors(), 0) << output();
}

// Sub-code 1 reads the transfer registers a microengine writes from (the
// microengine in bits 13:11, the register in bits 6:2): one word per beat,
// each fetched over the pull bus.
TEST_F(Asb_memory, AtuReadsAMicroenginesTransferRegisters)
{
    Array& xfer = *chip->fboxes[2].dp.sram_write_xfer;
    for (uint32_t r = 3; r < 6; ++r)
        xfer.write_lw(static_cast<int>(r), 0x7E570000u + r);
    const uint32_t at = ATU_BASE | 1u << 14 | 2u << 11;
    EXPECT_EQ(bus({req(0, at | 4u << 2, 4, 1)}), std::vector<uint32_t>{0x7E570004u}) << output();
    EXPECT_EQ(bus({req(0, at | 3u << 2, 4, 3)}),
              (std::vector<uint32_t>{0x7E570003u, 0x7E570004u, 0x7E570005u}))
        << output();
    EXPECT_EQ(errors(), 0) << output();
}

// The FBI and the SRAM controller rest between ATU accesses as they do
// between SRAM ones: every save matches the run evaluated in full.
TEST_F(Asb_memory, RestIsExactUnderAtuTraffic)
{
    bool rested = false;
    expect_rest_exact("atu_rest.sav", [&](bool skip, const std::function<void()>& save) {
        for (uint32_t round = 0; round < 3; ++round) {
            const uint32_t a = atu_address(17, 0x80 + 8 * round);
            ASSERT_EQ(amba_add_req(chip->ax, 1, req(1, a, 4, 2, 0, {round + 1, round + 2}).data(), 0), 1);
            ASSERT_EQ(amba_add_req(chip->ax, 1, req(0, a + 4, 4, 1, 3).data(), 0), 1);
            cycles(29);
            save();
            cycles(80);
            rested |= skip && chip->sc.idle_halves >= 20;
            save();
        }
        int status = 0;
        EXPECT_EQ(chip->fbi.scratch_pad->read_lw(0x91, &status, 1), 4u) << output();
    });
    EXPECT_TRUE(rested);
}

// A core write with sub-code 1 lands in the transfer register the
// microengine reads from; the next write reaches the next register.
TEST_F(Asb_memory, AtuWritesAMicroenginesTransferRegisters)
{
    const uint32_t at = ATU_BASE | 1u << 14 | 2u << 11;
    bus({req(1, at | 3u << 2, 4, 1, 0, {0xA0A0000Au})});
    bus({req(1, at | 4u << 2, 4, 1, 0, {0xB0B0000Bu})});
    Array& xfer = *chip->fboxes[2].dp.sram_read_xfer;
    int status = 0;
    EXPECT_EQ(xfer.read_lw(3, &status, 1), 0xA0A0000Au) << output();
    EXPECT_EQ(xfer.read_lw(4, &status, 1), 0xB0B0000Bu) << output();
    EXPECT_EQ(chip->fboxes[1].dp.sram_read_xfer->read_lw(3, &status, 1), 0u);
    EXPECT_EQ(errors(), 0) << output();
}

// A burst written with sub-code 1 lands word by word in consecutive
// transfer registers of the microengine it names, from a single word to a
// full burst; the registers around it and the other engines' are
// untouched, and the slave is free for the next access.
TEST_F(Asb_memory, AtuBurstFillsAMicroenginesTransferRegisters)
{
    for (const uint32_t n : {1u, 2u, 4u, 8u}) {
        const uint32_t first = 2 + n;
        const uint32_t at = ATU_BASE | 1u << 14 | 3u << 11 | first << 2;
        std::vector<uint32_t> data;
        for (uint32_t i = 0; i < n; ++i)
            data.push_back(0x7A000000u | n << 8 | i);
        bus({req(1, at, 4, n, 0, data)});
        Array& xfer = *chip->fboxes[3].dp.sram_read_xfer;
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_EQ(xfer.word_ptr(static_cast<int>(first + i))[0], data[i])
                << n << " words, word " << i << output();
        EXPECT_EQ(xfer.word_ptr(static_cast<int>(first + n))[0], 0u) << n;
        EXPECT_EQ(xfer.word_ptr(static_cast<int>(first - 1))[0], 0u) << n;
        for (int e : {2, 4})
            for (uint32_t i = 0; i < n; ++i)
                EXPECT_EQ(chip->fboxes[e].dp.sram_read_xfer->word_ptr(static_cast<int>(first + i))[0], 0u)
                    << "engine " << e;
        EXPECT_EQ(chip->sc.amba._R_asb_state, 0u) << n;
        bus({req(1, SRAM_BASE + 4 * 0x90, 4, 1, 0, {n})});
        EXPECT_EQ(read_one(SRAM_BASE + 4 * 0x90), n) << output();
        // Cleared for the next round's neighbour checks.
        for (uint32_t i = 0; i < n; ++i)
            xfer.word_ptr(static_cast<int>(first + i))[0] = 0;
    }
    EXPECT_EQ(errors(), 0) << output();
}

// Sub-code 0 reaches a microengine's own CSRs, the CSR number in bits
// 6:2. The engine runs a counting loop that gives up its context each
// time round: ctx_enables written 0 stops it and 0x100 starts context 0
// again, and reads back; with the engine stopped, a word goes into its
// control store through the control-store address and data CSRs and
// reads back.
TEST_F(Asb_memory, AtuReachesAMicroenginesCsrs)
{
    std::string messages;
    const auto words = chip_test::assemble(
        ".areg n 0\nloop#:\n    alu[n, n, +, 1]\n    ctx_arb[voluntary]\n    br[loop#]\n", &messages);
    ASSERT_EQ(words.size(), 3u) << messages;
    // The program is in place before the engines leave their reset.
    TearDown();
    Chip_model_test::SetUp();
    init_one_chip();
    chip = find_chip("");
    ASSERT_NE(chip, nullptr);
    Fbox& f = chip->fboxes[4];
    for (auto& [a, w] : words)
        f.ctl.ustore->Array::write_lw(static_cast<int>(a), w);
    set("k.c_reset", 1);
    cycles(6);
    set("k.c_reset", 0);
    cycles(20);

    const uint32_t csr = ATU_BASE | 4u << 11;  // sub-code 0, microengine 4
    constexpr uint32_t USTORE_ADDR = 0, USTORE_DATA = 1, CTX_ENABLES = 10;
    auto write = [&](uint32_t r, uint32_t v) { bus({req(1, csr | r << 2, 4, 1, 0, {v})}); };
    // The four contexts' counters.
    auto counted = [&] {
        uint32_t sum = 0;
        for (int r = 0; r < 64; ++r)
            sum += f.dp.gpr_a->word_ptr(r)[0];
        return sum;
    };
    EXPECT_GT(counted(), 0u);

    write(CTX_ENABLES, 0);
    EXPECT_EQ(f.ctl.ctx_enables_csr, 0u) << output();
    cycles(20);
    const uint32_t stopped = counted();
    cycles(100);
    EXPECT_EQ(counted(), stopped);

    constexpr uint32_t at = 0x200, word = 0x0012345;
    write(USTORE_ADDR, 0x400 | at);
    write(USTORE_DATA, word);
    int status = 0;
    EXPECT_EQ(f.ctl.ustore->read_lw(at, &status, 1), word) << output();
    EXPECT_EQ(read_one(csr | USTORE_ADDR << 2), 0x400u | at) << output();
    EXPECT_EQ(read_one(csr | USTORE_DATA << 2), word) << output();
    write(USTORE_ADDR, 0);

    // A burst reaches consecutive CSRs: the four contexts' trigger masks
    // read, overwritten and put back.
    constexpr uint32_t TRIGGER_MASK_0 = 21;
    const std::vector<uint32_t> masks = bus({req(0, csr | TRIGGER_MASK_0 << 2, 4, 4)});
    ASSERT_EQ(masks.size(), 4u) << output();
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(masks[n], f.trigger_mask(n)) << n;
    bus({req(1, csr | TRIGGER_MASK_0 << 2, 4, 4, 0, {0x11, 0x22, 0x33, 0x44})});
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(f.trigger_mask(n), 0x11u * (n + 1)) << n << output();
    bus({req(1, csr | TRIGGER_MASK_0 << 2, 4, 4, 0, masks)});

    write(CTX_ENABLES, 0x100);
    EXPECT_EQ(f.ctl.ctx_enables_csr, 1u) << output();
    cycles(100);
    EXPECT_GT(counted(), stopped + 10);
    EXPECT_EQ(read_one(csr | CTX_ENABLES << 2), 0x100u) << output();
    EXPECT_EQ(errors(), 0) << output();
}

// A flash write leaves the SRAM controller's memory-cycle counter counting
// down its long cycle while the core's next access, through the ATU,
// already moves its words one per SRAM cycle by that counter's parity (a
// flash read ends with the cycle, so the ATU access follows it): a flash
// access right before an ATU burst into the scratchpad or into transfer
// registers, and every word still lands.
TEST_F(Asb_memory, AtuBurstRightAfterAFlashAccessLandsWhole)
{
    const struct {
        uint32_t flash_write, sub_code;
    } cases[] = {{1, 17}, {1, 1}, {0, 17}, {0, 1}};
    chip->flash_mem->write_lw(0x40, 0x0F1A5400);
    uint32_t round = 0;
    for (const auto& c : cases) {
        ++round;
        const uint32_t base = c.sub_code == 17 ? 0x100 + 0x10 * round : 8 * (round & 1);
        const uint32_t at =
            c.sub_code == 17 ? atu_address(17, base) : ATU_BASE | 1u << 14 | 5u << 11 | base << 2;
        std::vector<uint32_t> data;
        for (uint32_t i = 0; i < 8; ++i)
            data.push_back(0xF1A50000u | round << 8 | i);
        uint32_t longest = 0;
        each_cycle = [&] {
            if (chip->sc.amba._R_asb_state >= 9)
                longest = std::max(longest, chip->sc.amba._R_mc_state);
        };
        bus({req(c.flash_write, 4 * 0x40, 4, 1, 0, {0x0F1A5400}), req(1, at, 4, 8, 0, data)}, 2000);
        each_cycle = nullptr;
        if (c.flash_write) {  // the ATU's words moved while the flash cycle ran
            EXPECT_GT(longest, 4u) << c.sub_code;
        }
        Array& words = c.sub_code == 17 ? *chip->fbi.scratch_pad : *chip->fboxes[5].dp.sram_read_xfer;
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(words.word_ptr(static_cast<int>(base + i))[0], data[i])
                << c.flash_write << "/" << c.sub_code << " word " << i << output();
    }
    EXPECT_EQ(errors(), 0) << output();
}

// Bursts into transfer registers and the engine's CSRs keep the rest
// exact too: every save matches the run evaluated in full.
TEST_F(Asb_memory, RestIsExactUnderAtuBurstsIntoAMicroengine)
{
    expect_rest_exact("atu_burst_rest.sav", [&](bool, const std::function<void()>& save) {
        for (uint32_t round = 0; round < 3; ++round) {
            const uint32_t xfer = ATU_BASE | 1u << 14 | 1u << 11 | (4 * round) << 2;
            const uint32_t masks = ATU_BASE | 1u << 11 | 21u << 2;  // trigger masks
            ASSERT_EQ(amba_add_req(chip->ax, 1,
                                   req(1, xfer, 4, 4, 0, {round + 1, round + 2, round + 3, round + 4}).data(),
                                   0),
                      1);
            ASSERT_EQ(amba_add_req(chip->ax, 1, req(1, masks, 4, 2, 0, {round, round + 1}).data(), 0), 1);
            cycles(31);
            save();
            cycles(90);
            save();
        }
        EXPECT_EQ(chip->fboxes[1].dp.sram_read_xfer->word_ptr(11)[0], 6u) << output();
        EXPECT_EQ(chip->fboxes[1].trigger_mask(1), 3u) << output();
    });
}

}  // namespace

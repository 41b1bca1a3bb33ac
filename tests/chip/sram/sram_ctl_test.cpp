// The SRAM controller on a whole chip: microcode assembled by the kit's
// assembler reads and writes SRAM, takes and releases locks, pushes and
// pops the lists, sets bits, reaches its CSRs and the flash and MAC
// devices through the slow port, with the pin checkers doing the memory
// accesses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "chip/refs/meta_tag.h"
#include "chip/sram/sram_ctl.h"
#include "tests/chip/assemble_words.h"
#include "tests/chip/chip_model_fixture.h"

namespace {

using chip_test::assemble;
using chip_test::Chip_model_test;
using chip_test::output;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

// Reference-status events by (command, event).
std::map<std::pair<uint32_t, uint32_t>, int>& events()
{
    static std::map<std::pair<uint32_t, uint32_t>, int> e;
    return e;
}
void count_event(const char*, uint32_t* record)
{
    ++events()[{record[2], record[13]}];
}

class Sram_chip : public Chip_model_test {
protected:
    void TearDown() override
    {
        sched->callbacks.ref_status = nullptr;
        Chip_model_test::TearDown();
    }
    // The default chip (with a MAC memory when asked); every microengine
    // off until a program is loaded into it.
    void make_chip(bool mac = false)
    {
        run("chip");
        run("mem_init sram 64k");
        run("mem_init sdram 1M");
        if (mac)
            run("mem_init mac 4k");
        run("init");
        chip = find_chip("");
        ASSERT_NE(chip, nullptr);
        for (int n = 0; n < 6; ++n)
            chip->fboxes[n].art.enable = 0;
        output().clear();
    }
    // Loads a program into microengine n and starts it.
    void load(int n, const std::string& source)
    {
        std::string messages;
        const auto words = assemble(source, &messages);
        ASSERT_FALSE(words.empty()) << messages;
        for (auto& [a, w] : words)
            chip->fboxes[n].ctl.ustore->Array::write_lw(static_cast<int>(a), w);
        chip->fboxes[n].art.enable = 1;
    }
    uint32_t sram_word(int address)
    {
        int status = 0;
        return chip->sram_mem->read_lw(address, &status, 1);
    }
    uint32_t gpr_a(int n, int index = 0) { return chip->fboxes[n].dp.gpr_a->word_ptr(index)[0]; }
    uint32_t gpr_b(int n, int index = 0) { return chip->fboxes[n].dp.gpr_b->word_ptr(index)[0]; }
    uint32_t read_xfer(int n, int index) { return chip->fboxes[n].dp.sram_read_xfer->word_ptr(index)[0]; }

    Chip* chip = nullptr;
};

// The end of every program: the context gives up the engine for good.
const char* const park = "park#:\n    ctx_arb[voluntary]\n    br[park#]\n";

// An immediate address and value, a write from a transfer register that
// the thread sleeps on, a read back into another transfer register and a
// move into a GPR (the README's example).
TEST_F(Sram_chip, WriteReadBackIntoAGpr)
{
    make_chip();
    events().clear();
    sched->callbacks.ref_status = count_event;
    // The README's example program.
    std::ifstream f(std::string(KIT_SOURCE_DIR) + "/examples/e2e/sram.uc");
    std::stringstream source;
    source << f.rdbuf();
    load(0, source.str());
    cycles(300);
    EXPECT_EQ(sram_word(0x40), 0x1234u);
    EXPECT_EQ(gpr_b(0), 0x1234u);
    EXPECT_EQ(read_xfer(0, 1), 0x1234u);
    EXPECT_EQ(errors(), 0) << output();
    // Each reference started, was served and signalled exactly once, and
    // its thread woke once.
    // Each of the two references started, was served, signalled and woke
    // its thread exactly once.
    std::map<uint32_t, int> commands;
    for (const auto& [key, n] : events())
        ++commands[key.first];
    EXPECT_EQ(commands.size(), 2u);
    for (const auto& [cmd, kinds] : commands)
        for (uint32_t e : {META_EVENT_STARTED, META_EVENT_SERVICED, META_EVENT_SIGNALLED, META_EVENT_WOKEN})
            EXPECT_EQ((events()[{cmd, e}]), 1) << "command " << cmd << " event " << e;
}

// A four-word write and read: consecutive addresses and transfer
// registers.
TEST_F(Sram_chip, MultiWordReferencesWrapTheTransferRegister)
{
    make_chip();
    load(0, std::string(".areg a 0\n.areg v 1\n.$reg $w0 0\n.$reg $w1 1\n.$reg $w2 2\n"
                        ".$reg $w3 3\n.$reg $r4 4\n.$reg $r5 5\n.$reg $r6 6\n.$reg $r7 7\n"
                        ".xfer_order $w0 $w1 $w2 $w3\n.xfer_order $r4 $r5 $r6 $r7\n"
                        "    immed[a, 0x100]\n"
                        "    immed[v, 0x11]\n    alu[$w0, --, b, v]\n"
                        "    immed[v, 0x22]\n    alu[$w1, --, b, v]\n"
                        "    immed[v, 0x33]\n    alu[$w2, --, b, v]\n"
                        "    immed[v, 0x44]\n    alu[$w3, --, b, v]\n"
                        "    sram[write, $w0, a, 0, 4], ctx_swap\n"
                        "    sram[read, $r4, a, 0, 4], ctx_swap\n") +
                park);
    cycles(400);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sram_word(0x100 + i), 0x11u * (i + 1)) << i;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(read_xfer(0, 4 + i), 0x11u * (i + 1)) << i;
    EXPECT_EQ(errors(), 0) << output();
}

// Two microengines increment one word under its lock: the second
// read-lock finds the address locked, waits in the retry queue and gets
// the lock when the first one's write-unlock releases it.
TEST_F(Sram_chip, ReadLockSerialisesTwoIncrements)
{
    make_chip();
    const std::string program = std::string(".areg a 0\n.areg v 1\n.areg k 2\n.$reg $x 0\n"
                                            "    immed[a, 0x80]\n"
                                            "    sram[read_lock, $x, a, 0, 1], ctx_swap\n"
                                            "    alu[v, --, b, $x]\n"
                                            "    alu[v, v, +, 1]\n"
                                            "    immed[k, 30]\n"
                                            "wait#:\n"
                                            "    alu[k, k, -, 1]\n"
                                            "    br!=0[wait#]\n"
                                            "    alu[$x, --, b, v]\n"
                                            "    sram[write_unlock, $x, a, 0, 1], ctx_swap\n") +
                                park;
    chip->sram_mem->write_lw(0x80, 0);
    load(0, program);
    load(1, program);
    bool queued = false;
    for (int i = 0; i < 1200; ++i) {
        cycles(1);
        queued = queued || !chip->sc.rd_lk_queue->empty();
    }
    EXPECT_TRUE(queued);
    EXPECT_EQ(sram_word(0x80), 2u);
    EXPECT_EQ(chip->sc.cam->valid_count(), 0);
    EXPECT_EQ(chip->sc.avail_cam_entries, 8u);
    EXPECT_EQ(errors(), 0) << output();
}

// Pushes onto a list and pops it: the pops return the elements in reverse
// order and the empty link 0 at the end; the pop right after the pushes
// waits for them.
TEST_F(Sram_chip, PushThenPopAList)
{
    make_chip();
    load(0, std::string(".areg a 0\n.breg r0 0\n.breg r1 1\n.breg r2 2\n.$reg $x 0\n"
                        "    immed[a, 0x200]\n"
                        "    sram[push, --, a, 0, 2]\n"
                        "    immed[a, 0x210]\n"
                        "    sram[push, --, a, 0, 2]\n"
                        "    sram[pop, $x, a, 0, 2], ctx_swap\n"
                        "    alu[r0, --, b, $x]\n"
                        "    sram[pop, $x, a, 0, 2], ctx_swap\n"
                        "    alu[r1, --, b, $x]\n"
                        "    sram[pop, $x, a, 0, 2], ctx_swap\n"
                        "    alu[r2, --, b, $x]\n") +
                park);
    cycles(600);
    EXPECT_EQ(gpr_b(0, 0), 0x210u);
    EXPECT_EQ(gpr_b(0, 1), 0x200u);
    EXPECT_EQ(gpr_b(0, 2), 0u);
    // The links written into the elements.
    EXPECT_EQ(sram_word(0x210), 0x200u);
    EXPECT_EQ(sram_word(0x200), 0u);
    int status = 0;
    EXPECT_EQ(chip->sc.push_pop_regs->read_lw(2, &status), 0u);
    EXPECT_EQ(errors(), 0) << output();
}

// Bit writes: set without a result, then test-and-clear returning the old
// word.
TEST_F(Sram_chip, BitWriteSetsAndTestsAndClears)
{
    make_chip();
    load(0, std::string(".areg a 0\n.areg v 1\n.breg r 0\n.$reg $x 0\n"
                        "    immed[a, 0x300]\n"
                        "    immed[v, 0xF0]\n    alu[$x, --, b, v]\n"
                        "    sram[write, $x, a, 0, 1], ctx_swap\n"
                        "    immed[v, 0x0F]\n    alu[$x, --, b, v]\n"
                        "    sram[bit_wr, $x, a, 0, set_bits], ctx_swap\n"
                        "    immed[v, 0x11]\n    alu[$x, --, b, v]\n"
                        "    sram[bit_wr, $x, a, 0, test_and_clear_bits], ctx_swap\n"
                        "    alu[r, --, b, $x]\n") +
                park);
    cycles(500);
    EXPECT_EQ(sram_word(0x300), 0xEEu);
    EXPECT_EQ(gpr_b(0), 0xFFu);
    EXPECT_EQ(errors(), 0) << output();
}

// The auto-increment pointer through microcode: a write to the pointer
// word lands in SRAM at the pointer, and a read returns the pointer.
TEST_F(Sram_chip, AutoPointerCsrThroughMicrocode)
{
    make_chip();
    load(0, std::string(".areg a 0\n.areg v 1\n.breg r 0\n.$reg $x 0\n"
                        "    immed[a, 0x1]\n    immed_w1[a, 0x60]\n"
                        "    immed[v, 0x20]\n    alu[$x, --, b, v]\n"
                        "    sram[write, $x, a, 0, 1], ctx_swap\n"
                        "    immed[a, 0x2]\n    immed_w1[a, 0x60]\n"
                        "    immed[v, 0x5678]\n    alu[$x, --, b, v]\n"
                        "    sram[write, $x, a, 0, 1], ctx_swap\n"
                        "    sram[read, $x, a, 0, 1], ctx_swap\n"
                        "    alu[r, --, b, $x]\n") +
                park);
    cycles(500);
    EXPECT_EQ(chip->sc.sram_auto_base, 0x20u);
    EXPECT_EQ(sram_word(0x20), 0x5678u);
    EXPECT_EQ(gpr_b(0), 0x21u);
    EXPECT_EQ(errors(), 0) << output();
}

// The slow port: a flash word and a MAC word read, and a MAC word
// written, with the normal slow-port timing.
TEST_F(Sram_chip, FlashAndMacThroughTheSlowPort)
{
    make_chip(true);
    chip->flash_mem->write_lw(0x10, 0xCAFE0010);
    chip->mac_mem->write_lw(0x8, 0xBEEF0008);
    load(0, std::string(".areg a 0\n.areg v 1\n.breg r0 0\n.breg r1 1\n.$reg $x 0\n"
                        "    immed[a, 0x10]\n    immed_w1[a, 0x20]\n"
                        "    sram[read, $x, a, 0, 1], ctx_swap\n"
                        "    alu[r0, --, b, $x]\n"
                        "    immed[a, 0x8]\n    immed_w1[a, 0x70]\n"
                        "    sram[read, $x, a, 0, 1], ctx_swap\n"
                        "    alu[r1, --, b, $x]\n"
                        "    immed[a, 0x9]\n    immed_w1[a, 0x70]\n"
                        "    immed[v, 0x99]\n    alu[$x, --, b, v]\n"
                        "    sram[write, $x, a, 0, 1], ctx_swap\n") +
                park);
    cycles(1200);
    EXPECT_EQ(gpr_b(0, 0), 0xCAFE0010u);
    EXPECT_EQ(gpr_b(0, 1), 0xBEEF0008u);
    int status = 0;
    EXPECT_EQ(chip->mac_mem->read_lw(0x9, &status, 1), 0x99u);
    // Slow cycles were counted.
    EXPECT_GT(chip->sc.bandwidth->bucket(1), 0);
    EXPECT_GT(chip->sc.bandwidth->bucket(4), 0);
    EXPECT_EQ(errors(), 0) << output();
}

// A seeded random stream of reads and writes of several lengths from four
// microengines, each in its own part of the SRAM: no checker or bus
// message, and the memory image of a flat model.
TEST_F(Sram_chip, RandomStreamMatchesAFlatModel)
{
    make_chip();
    for (int a = 0x400; a < 0x1400; ++a)
        chip->sram_mem->write_lw(a, 0);
    std::mt19937 rng(20261217);
    std::map<uint32_t, uint32_t> model;
    for (int n = 0; n < 4; ++n) {
        std::ostringstream src;
        src << ".areg a 0\n.areg v 1\n";
        for (int i = 0; i < 8; ++i)
            src << ".$reg $x" << i << " " << i << "\n";
        src << ".xfer_order $x0 $x1 $x2 $x3 $x4 $x5 $x6 $x7\n";
        for (int step = 0; step < 12; ++step) {
            const uint32_t base = 0x400 * (n + 1) + (rng() % 0x40);
            const int count = 1 + static_cast<int>(rng() % 4);
            if (rng() % 3 == 0) {
                src << "    immed[a, 0x" << std::hex << base << "]\n" << std::dec;
                src << "    sram[read, $x0, a, 0, " << count << "], ctx_swap\n";
                continue;
            }
            for (int w = 0; w < count; ++w) {
                const uint32_t v = rng() & 0xFFFF;
                src << "    immed[v, 0x" << std::hex << v << "]\n" << std::dec;
                src << "    alu[$x" << w << ", --, b, v]\n";
                model[base + w] = v;
            }
            src << "    immed[a, 0x" << std::hex << base << "]\n" << std::dec;
            src << "    sram[write, $x0, a, 0, " << count << "], "
                << ((rng() & 1) ? "ctx_swap" : "sig_done\n    ctx_arb[sram]") << "\n";
        }
        src << park;
        load(n, src.str());
    }
    cycles(6000);
    for (const auto& [address, v] : model)
        EXPECT_EQ(sram_word(static_cast<int>(address)), v) << std::hex << address;
    EXPECT_EQ(errors(), 0) << output();
    EXPECT_TRUE(chip->sc.order_queue->empty());
    EXPECT_TRUE(chip->sc.read_queue->empty());
}

}  // namespace

// A wait of about n loop turns in context 0; labels numbered by tag.
std::string wait_turns(int n, int tag)
{
    const std::string label = "w" + std::to_string(tag) + "#";
    return "    immed[k, " + std::to_string(n) + "]\n" + label + ":\n    alu[k, k, -, 1]\n    br!=0[" +
           label + "]\n";
}

// Every state of the controller, hashed.
size_t sram_states_hash(Sram_ctl& u)
{
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](const uint32_t* w, int n) {
        for (int i = 0; i < n; ++i)
            h = (h ^ w[i]) * 1099511628211ull;
    };
    for (const auto* list : {&u.states, &u.art.states})
        for (const auto& s : *list) {
            uint32_t w[4] = {};
            s->read(w);
            mix(w, 4);
        }
#define HASH_NONE(...)
#define HASH_DATA(n, w) mix(u.n.raw_words(), u.n.word_count());
#define HASH_AMBA_DATA(n, w) mix(u.amba.n.raw_words(), u.amba.n.word_count());
#define HASH_ART_DATA(n, w) mix(u.art.n.raw_words(), u.art.n.word_count());
    SRAM_WORDS(HASH_NONE, HASH_DATA)
    SRAM_AMBA_STATES(HASH_NONE, HASH_NONE, HASH_AMBA_DATA)
    SRAM_ART_STATES(HASH_NONE, HASH_ART_DATA)
#undef HASH_NONE
#undef HASH_DATA
#undef HASH_AMBA_DATA
#undef HASH_ART_DATA
    mix(u.amba._R_ppr_ram_data, 8);
    return static_cast<size_t>(h);
}

// The resting controller repeats its round of two cycles instead of
// evaluating them. A run that rests after reset (its bus slave's count
// runs down first, a longer round), after a write, while scratchpad
// references pull and push on the shared buses, after a flash read, and
// around a console reference, a deposit, a restore and the debug display,
// is state for state the run evaluated in full every cycle, saved alike,
// with the same messages.
TEST_F(Sram_chip, RestRoundMatchesTheFullModelEveryCycle)
{
    const std::string file = testing::TempDir() + "sram_round.sav";
    const std::string mark = testing::TempDir() + "sram_round_mark.sav";
    const std::string program = ".areg a 0\n.areg k 1\n.$reg $x 0\n"
                                "    immed[a, 0x10]\n    immed[$x, 0x5A5]\n"
                                "    sram[write, $x, a, 0, 1], ctx_swap\n" +
                                wait_turns(40, 1) + "    scratch[write, $x, a, 0, 1], ctx_swap\n" +
                                wait_turns(40, 2) + "    scratch[read, $x, a, 0, 1], ctx_swap\n" +
                                wait_turns(40, 3) +
                                "    immed[a, 0x10]\n    immed_w1[a, 0x20]\n"
                                "    sram[read, $x, a, 0, 1], ctx_swap\n" +
                                wait_turns(150, 4) +
                                "    immed[a, 0x10]\n"
                                "    sram[read, $x, a, 0, 1], ctx_swap\n" +
                                wait_turns(100, 5) + park;
    std::vector<size_t> runs[2];
    std::string messages[2];
    uint64_t replays[2] = {}, short_replays[2] = {};
    uint32_t counted_runs = 0;  // replayed cycles whose samples waited
    for (int way = 0; way < 2; ++way) {
        if (way) {
            TearDown();
            SetUp();
        }
        sram_idle_skip = way != 0;
        // The ZE Rav clock's count outlives a chip; each way starts from
        // the same.
        sched->fbus_clk_cycle = sched->pci_clk_cycle = 0;
        run("chip");
        run("mem_init sram 4k");
        run("mem_init sdram 64k");
        run("init");
        chip = find_chip("");
        ASSERT_NE(chip, nullptr);
        for (int n = 0; n < 6; ++n)
            chip->fboxes[n].art.enable = 0;
        chip->flash_mem->write_lw(0x10, 0xCAFE0010);
        output().clear();
        load(0, program);
        // Every cycle the controller's states; every 15th cycle the whole
        // save file (statistics and the other units included).
        int cycle = 0;
        auto step = [&](int n) {
            for (int i = 0; i < n; ++i, ++cycle) {
                cycles(1);
                runs[way].push_back(sram_states_hash(chip->sc));
                sram_rest_count_skips(chip->sc);
                counted_runs = std::max(counted_runs, chip->sc.rest.odd_runs);
                if (cycle % 15)
                    continue;
                // The last samples too, which no save holds.
                const Sram_ctl& u = chip->sc;
                for (const Statistic* st : {u.bandwidth.get(), u.state_machine_dist.get(),
                                            u.read_queue_fullness.get(), u.order_queue_fullness.get(),
                                            u.priority_queue_fullness.get(), u.rd_lk_queue_fullness.get()})
                    runs[way].push_back(static_cast<size_t>(st->last_sample()) * 1000 +
                                        static_cast<size_t>(st->samples()));
                run(("save " + file).c_str());
                std::ifstream in(file, std::ios::binary);
                const std::string bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
                runs[way].push_back(
                    std::hash<std::string>{}(bytes.size() > 4 ? bytes.substr(4) : std::string()));
            }
        };
        step(1300);
        // A reference from the console, for a microengine that is off.
        run("sr_issue f1 rd 1 0 16");
        step(120);
        set("sc.bit_wr_data", 0x1234);
        step(100);
        // A word the resting controller writes again each cycle.
        set("sc.wr_data_latch", 0x4321);
        step(40);
        run(("save " + mark).c_str());
        step(60);
        run(("restore " + mark).c_str());
        step(60);
        set("sc.art.debug", 1);
        step(6);
        set("sc.art.debug", 0);
        step(1800);
        // Words on the lines the resting controller reads, driven between
        // cycles as another unit would: the pulled word, then the ATU's
        // request for the core's bus.
        chip->lines.sbus_pull_data->drive(0xA5A5F00D);
        step(60);
        chip->lines.atu_send_cbus_data->drive(1);
        step(60);
        // The program ran to its end: the flash word, then the SRAM word.
        EXPECT_GT(chip->sc.bandwidth->bucket(1), 0);
        EXPECT_EQ(chip->fboxes[0].dp.sram_read_xfer->word_ptr(0)[0], 0x5A5u);
        messages[way] = output();
        sram_rest_count_skips(chip->sc);
        replays[way] = chip->sc.rest.replays;
        short_replays[way] = chip->sc.rest.short_replays;
    }
    sram_idle_skip = true;
    std::remove(file.c_str());
    std::remove(mark.c_str());
    EXPECT_EQ(replays[0], 0u);
    EXPECT_GT(replays[1], 1000u) << "the resting controller did not repeat its round";
    EXPECT_EQ(short_replays[0], 0u);
    EXPECT_GT(short_replays[1], 1000u) << "the replayed halves never took the short path";
    EXPECT_GE(counted_runs, 5u) << "the replayed cycles' samples were taken one by one";
    EXPECT_EQ(messages[0], messages[1]);
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t i = 0; i < runs[0].size(); ++i)
        ASSERT_EQ(runs[0][i], runs[1][i]) << "record " << i;
}

// A resting controller whose round writes nothing is not called at all;
// its counts are made up when read. Whatever lands between such cycles (a
// deposited pipe word that the bandwidth sample reads, a word on a line
// it reads, its reset line, a reference from the console, a statistic
// read) gives, cycle for cycle and in the saves after a long unread
// stretch, what the controller called every cycle gives.
TEST_F(Sram_chip, UncalledRestCyclesMatchTheCalledOnes)
{
    const std::string file = testing::TempDir() + "sram_uncalled.sav";
    auto saved = [&] {
        run(("save " + file).c_str());
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_GT(bytes.size(), 4u);
        return std::hash<std::string>{}(bytes.size() > 4 ? bytes.substr(4) : std::string());
    };
    struct Case {
        const char* what;
        std::function<void()> poke;
    };
    const std::vector<Case> cases = {
        {"a pipe word deposited", [&] { set("sc.cmd_pipe", 0x1000000); }},
        {"the pulled word driven", [&] { chip->lines.sbus_pull_data->drive(0xA5A5F00D); }},
        {"the reset line raised", [&] { chip->sc.reset->drive(1); }},
        {"a reference from the console", [&] { run("sr_issue f1 rd 1 0 16"); }},
        {"a statistic read", [&] { run("examine sc.stat.bandwidth"); }},
        // Pulls and pushes on the buses the controller shares, in the
        // cycles it rests.
        {"scratchpad traffic",
         [&] {
             load(1, ".areg a 0\n.$reg $x 0\n    immed[a, 0x20]\nagain#:\n"
                     "    scratch[write, $x, a, 0, 1], ctx_swap\n"
                     "    scratch[read, $x, a, 0, 1], ctx_swap\n    br[again#]\n");
         }},
    };
    bool first = true;
    for (const Case& c : cases) {
        std::vector<size_t> seen[2];
        std::string messages[2];
        bool passed_by = false;
        for (int uncalled = 0; uncalled < 2; ++uncalled) {
            if (!first) {
                TearDown();
                SetUp();
            }
            first = false;
            sram_rest_uncalled = uncalled != 0;
            sched->fbus_clk_cycle = sched->pci_clk_cycle = 0;
            make_chip();
            load(0, ".areg a 0\n.$reg $x 0\n    immed[a, 0x10]\n    immed[$x, 0x5A5]\n"
                    "    sram[write, $x, a, 0, 1], ctx_swap\n" +
                        std::string(park));
            cycles(1301);
            if (uncalled)
                passed_by = chip->sc.rest.skip_halves > 0;
            seen[uncalled].push_back(saved());
            cycles(41);
            c.poke();
            for (int i = 0; i < 60; ++i) {
                cycles(1);
                seen[uncalled].push_back(sram_states_hash(chip->sc));
            }
            cycles(701);
            seen[uncalled].push_back(saved());
            messages[uncalled] = output();
        }
        EXPECT_TRUE(passed_by) << c.what << ": the resting controller was called every cycle";
        EXPECT_EQ(messages[0], messages[1]) << c.what;
        ASSERT_EQ(seen[0].size(), seen[1].size()) << c.what;
        for (size_t i = 0; i < seen[0].size(); ++i)
            ASSERT_EQ(seen[0][i], seen[1][i]) << c.what << ", record " << i;
    }
    sram_rest_uncalled = true;
    std::remove(file.c_str());
}

// The words of the resting controller's bus slave that only its own
// cycle reads are written when something reads them: after quiet
// stretches with nothing looking, what every way of reaching them sees (a
// save, the record, a deposit that wakes the controller, the debug
// display, an input handle that binds one, init again) is what the
// controller writing them every cycle gives.
TEST_F(Sram_chip, LazyRestWordsMatchTheEagerModel)
{
    const std::string file = testing::TempDir() + "sram_lazy.sav";
    auto saved = [&] {
        run(("save " + file).c_str());
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_GT(bytes.size(), 4u);
        // Less the date; hashed, so that a difference shows in a line.
        return std::to_string(std::hash<std::string>{}(bytes.size() > 4 ? bytes.substr(4) : std::string()));
    };
    auto record = [&] { return std::to_string(sram_states_hash(chip->sc)); };
    struct Read {
        const char* what;
        int quiet;  // cycles before, with nothing read
        std::function<std::string()> read;
    };
    const std::vector<Read> reads = {
        {"saved", 1301, saved},
        {"the record", 200, record},
        {"woken by a deposit", 201,
         [&] {
             set("sc.bit_wr_data", 0x1234);
             cycles(3);
             return saved();
         }},
        {"the debug display", 300,
         [&] {
             output().clear();
             set("sc.art.debug", 4);
             cycles(9);
             set("sc.art.debug", 0);
             return output();
         }},
        {"the display while it rests", 40,
         [&] {
             output().clear();
             cycles(7);
             return output() + record();
         }},
        {"debug off, resting", 301, record},
        {"init again", 200,
         [&] {
             run("init");
             for (int n = 0; n < 6; ++n)
                 chip->fboxes[n].art.enable = 0;
             return record();
         }},
        {"resting after the reset", 1301, saved},
        {"bound by an input handle", 200,
         [&] {
             Line_in in;
             in.connect("sc.amba._R_mc_state");
             std::string seen;
             for (int i = 0; i < 40; ++i) {
                 cycles(1);
                 seen += std::to_string(in.value());
             }
             return seen + record();
         }},
        {"resting while bound", 300, saved},
    };
    std::vector<std::string> seen[2];
    std::vector<bool> waiting;
    int lazy_words = 0;
    for (int lazy = 0; lazy < 2; ++lazy) {
        if (lazy) {
            TearDown();
            SetUp();
        }
        sram_lazy_rest = lazy != 0;
        sched->fbus_clk_cycle = sched->pci_clk_cycle = 0;
        make_chip();
        load(0, ".areg a 0\n.$reg $x 0\n    immed[a, 0x10]\n    immed[$x, 0x5A5]\n"
                "    sram[write, $x, a, 0, 1], ctx_swap\n" +
                    std::string(park));
        for (const Read& r : reads) {
            cycles(r.quiet);
            if (lazy) {
                sram_rest_count_skips(chip->sc);
                waiting.push_back(chip->sc.rest.lazy_halves > 0);
                for (int k = 0; k < 4; ++k)
                    lazy_words = std::max(lazy_words, chip->sc.rest.lazy_count[k]);
            }
            seen[lazy].push_back(r.read());
        }
        EXPECT_EQ(errors(), 0) << output();
    }
    sram_lazy_rest = true;
    std::remove(file.c_str());
    EXPECT_GT(lazy_words, 0) << "no word of the slave was left to be written when read";
    ASSERT_EQ(seen[0].size(), reads.size());
    ASSERT_EQ(seen[1].size(), reads.size());
    for (size_t i = 0; i < reads.size(); ++i) {
        // Bound, the controller writes every word at once again.
        if (std::string(reads[i].what) != "resting while bound") {
            EXPECT_TRUE(waiting[i]) << reads[i].what << ": nothing was waiting to be written";
        }
        EXPECT_EQ(seen[0][i], seen[1][i]) << reads[i].what;
    }
}

// The AMBA bus-master transactor on a real chip: request validation, data
// replication, bursts and their addresses, read lanes, idle cycles before a
// request, the read-data query, the interrupt callback and its countdown,
// the core's reset, the interface's and the script's entries, and save,
// run, restore, run with requests queued and in flight.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chip/amba/amba_xactor.h"
#include "core/core_signals.h"
#include "kernel/dira/dira.h"
#include "kernel/sim/save_restore.h"
#include "tests/chip/amba_request.h"
#include "tests/chip/chip_model_fixture.h"

namespace {

using chip_test::Chip_model_test;
using chip_test::output;
using chip_test::req;
using chip_test::Request;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

// A range no slave of the chip answers (select 2): the bus shows the
// master alone.
constexpr uint32_t NO_SLAVE = 0x80000000;

// One bus beat as the core's signals showed it after a core cycle.
struct Beat {
    int cycle;
    uint32_t dsel, address, bs, size, write;
    bool operator==(const Beat&) const = default;
};

std::string read_file(const std::string& name)
{
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class Amba_test : public Chip_model_test {
protected:
    void SetUp() override
    {
        Chip_model_test::SetUp();
        init_one_chip();
        chip_ = find_chip("");
        ASSERT_NE(chip_, nullptr);
    }

    int add(std::vector<Request> rs)
    {
        return amba_add_req(chip_->ax, static_cast<int>(rs.size()), rs.empty() ? nullptr : rs[0].data(), 0);
    }

    // Address phases seen over n core cycles (a new one wherever the
    // transactor selected a device with another address, or again after an
    // idle cycle).
    std::vector<Beat> watch(int n)
    {
        std::vector<Beat> beats;
        uint32_t last_addr = 0, last_dsel = 0;
        for (int i = 1; i <= n; ++i) {
            cycles(1);
            const Core_signals& c = chip_->core.c;
            if (c.D_SEL && (c.D_SEL != last_dsel || c.B_A != last_addr))
                beats.push_back({i, c.D_SEL, c.B_A, c.B_BS, c.B_SIZE, c.B_WRITE});
            last_dsel = c.D_SEL;
            last_addr = c.B_A;
        }
        return beats;
    }

    Chip* chip_ = nullptr;
};

TEST_F(Amba_test, DecodeSelectsOneDevicePerRange)
{
    const struct {
        uint32_t address, dsel;
    } cases[] = {
        {0x00000000, 0x01}, {0x3FFFFFFF, 0x01}, {0x40000000, 0x02}, {0x7FFFFFFF, 0x02}, {0x80000000, 0x04},
        {0x8FFFFFFF, 0x04}, {0x90000000, 0x08}, {0x9FFFFFFF, 0x08}, {0xA0000000, 0x10}, {0xAFFFFFFF, 0x10},
        {0xB0000000, 0x20}, {0xBFFFFFFF, 0x20}, {0xC0000000, 0x40}, {0xFFFFFFFF, 0x40},
    };
    for (const auto& c : cases)
        EXPECT_EQ(amba_decode_dsel(c.address), c.dsel) << std::hex << c.address;
}

TEST_F(Amba_test, ReplicationFillsTheBusBySize)
{
    const struct {
        uint32_t size, driven;
    } cases[] = {{1, 0x78787878}, {2, 0x56785678}, {4, 0x12345678}};
    for (const auto& c : cases) {
        ASSERT_EQ(add({req(1, NO_SLAVE + 0x100, c.size, 1, 0, {0x12345678})}), 1);
        cycles(6);
        EXPECT_EQ(value("art.B_D"), c.driven) << "size " << c.size;
        EXPECT_EQ(value("ax.curr_data_driven"), c.driven);
        EXPECT_EQ(value("ax.curr_data_raw"), 0x12345678u);
    }
    EXPECT_EQ(errors(), 0) << output();
}

// Refused records stop the list there; those before stay queued.
TEST_F(Amba_test, ValidationRefusesAtTheFirstBadRecord)
{
    const struct {
        Request bad;
        const char* message;
    } cases[] = {
        {req(2, 0, 4, 1), "invalid write parameter to amba_add_req: 2\n"},
        {req(0xFFFFFFFF, 0, 4, 1), "invalid write parameter to amba_add_req: -1\n"},
        {req(0, 0, 3, 1), "invalid size parameter to amba_add_req: 3\n"},
        {req(0, 0, 0, 1), "invalid size parameter to amba_add_req: 0\n"},
        {req(0, 0, 4, 0), "invalid burst_size parameter to amba_add_req: 0\n"},
        {req(0, 0, 4, 9), "invalid burst_size parameter to amba_add_req: 9\n"},
    };
    for (const auto& c : cases) {
        chip_->ax.queue.clear();
        output().clear();
        EXPECT_EQ(add({req(0, 0x10, 4, 1), req(1, 0x20, 2, 2), c.bad, req(0, 0x30, 4, 1)}), 0);
        EXPECT_TRUE(said(c.message)) << output();
        EXPECT_EQ(errors(), 1);
        EXPECT_EQ(chip_->ax.queue.count(), 2);
        EXPECT_EQ(value("ax.num_inp_q_entries"), 2u);
    }
}

TEST_F(Amba_test, BurstIssuesOneWordAddressPerBeat)
{
    ASSERT_EQ(add({req(0, 0x80000010, 4, 4)}), 1);
    const std::vector<Beat> beats = watch(12);
    ASSERT_EQ(beats.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(beats[i].address, 0x80000010u + 4 * i);
        EXPECT_EQ(beats[i].dsel, 4u);
        EXPECT_EQ(beats[i].bs, 3u);
        EXPECT_EQ(beats[i].size, 2u);
        EXPECT_EQ(beats[i].write, 0u);
        if (i) {
            EXPECT_EQ(beats[i].cycle, beats[i - 1].cycle + 2);  // one beat per bus cycle
        }
    }
    // Byte beats still step by a word.
    ASSERT_EQ(add({req(1, 0x40000001, 1, 3, 0, {1, 2, 3})}), 1);
    const std::vector<Beat> bytes = watch(12);
    ASSERT_EQ(bytes.size(), 3u);
    EXPECT_EQ(bytes[1].address, 0x40000005u);
    EXPECT_EQ(bytes[2].address, 0x40000009u);
    EXPECT_EQ(bytes[2].size, 0u);
    EXPECT_EQ(bytes[2].bs, 2u);
    EXPECT_EQ(bytes[2].write, 1u);
}

// The read beat's lane is taken from the data bus in the next data phase.
TEST_F(Amba_test, ReadTakesTheLaneOfItsAddress)
{
    set("art.zbox_enable", 0);  // nothing else drives the bus
    const struct {
        uint32_t low_bits, size, expected;
    } cases[] = {
        {0, 4, 0xAABBCCDD}, {2, 1, 0xBB},   {1, 1, 0xCC},   {3, 1, 0xAA},
        {0, 1, 0xDD},       {2, 2, 0xAABB}, {0, 2, 0xCCDD},
    };
    for (const auto& c : cases) {
        set("art.B_D", static_cast<int32_t>(0xAABBCCDD));
        ASSERT_EQ(add({req(0, NO_SLAVE + 0x100 + c.low_bits, c.size, 1)}), 1);
        cycles(6);
        uint32_t got = 0;
        EXPECT_EQ(amba_get_read_data(chip_->ax, &got), 1);
        EXPECT_EQ(got, c.expected) << c.low_bits << "/" << c.size;
        // Once only.
        EXPECT_EQ(amba_get_read_data(chip_->ax, &got), 0);
        EXPECT_EQ(got, c.expected);
    }
}

// A request waits for npbc idle bus cycles after the one before it.
TEST_F(Amba_test, IdleCyclesBeforeARequest)
{
    for (uint32_t npbc : {0u, 1u, 3u}) {
        cycles(5);
        ASSERT_EQ(add({req(0, NO_SLAVE + 0x100, 4, 1), req(0, NO_SLAVE + 0x200, 4, 1, npbc)}), 1);
        const std::vector<Beat> beats = watch(20);
        ASSERT_EQ(beats.size(), 2u);
        EXPECT_EQ(beats[1].cycle - beats[0].cycle, 2 + 2 * static_cast<int>(npbc)) << npbc;
    }
}

// The interrupt callback fires once; the countdown re-arms it after n bus
// cycles, -1 keeps it off.
TEST_F(Amba_test, InterruptCallbackFiresOnceAndIsRearmedByItsCountdown)
{
    struct Calls {
        std::vector<std::array<uint32_t, 2>> seen;
    } calls;
    auto cb = [](void* user, uint32_t fiq, uint32_t irq) {
        static_cast<Calls*>(user)->seen.push_back({fiq, irq});
    };
    void* old_user = &calls;
    EXPECT_EQ(amba_set_callback(chip_->ax, cb, &calls, &old_user), nullptr);
    EXPECT_EQ(old_user, nullptr);
    set("art.zbox_enable", 0);  // the interrupt lines stay as deposited
    set("z._W_irq_to_core", 1);
    cycles(8);
    ASSERT_EQ(calls.seen.size(), 1u);
    EXPECT_EQ(calls.seen[0], (std::array<uint32_t, 2>{0, 1}));
    EXPECT_EQ(value("ax.int_status"), 0xFFFFFFFFu);

    amba_set_callback_delay(chip_->ax, 3);
    cycles(5);  // three bus cycles count down
    EXPECT_EQ(calls.seen.size(), 1u);
    cycles(3);
    EXPECT_EQ(calls.seen.size(), 2u);

    amba_set_callback_delay(chip_->ax, -1);
    cycles(20);
    EXPECT_EQ(calls.seen.size(), 2u);
    // Removed with the chip's reset.
    run("sim_reset");
    EXPECT_EQ(chip_->ax.callback, nullptr);
}

TEST_F(Amba_test, CoreResetHoldsTheMasterIdle)
{
    ASSERT_EQ(add({req(0, 0x100, 4, 8)}), 1);
    cycles(4);
    EXPECT_EQ(value("ax.curr_valid"), 1u);
    set("k.c_reset", 1);
    set("art.resets_connected_to_reset_csr", 0);
    cycles(2);
    EXPECT_EQ(value("ax.curr_valid"), 0u);
    EXPECT_EQ(value("ax.num_idle_cycles"), 0u);
    EXPECT_EQ(value("ax.last_read_valid"), 0u);
}

TEST_F(Amba_test, DebugPrintsEachCommand)
{
    set("ax.debug", 2);
    set("art.zbox_enable", 0);
    set("art.B_D", 0x55);
    ASSERT_EQ(add({req(1, 0x40000000, 4, 1, 0, {0xBEEF}), req(0, 0xA0000004, 1, 1)}), 1);
    cycles(10);
    EXPECT_TRUE(said("Issuing amba WRITE cmd: D_SEL=2, B_BS=0, B_SIZE=2, B_A=40000000, "
                     "Data=BEEF, Idle_cycles="))
        << output();
    EXPECT_TRUE(said("Issuing amba READ cmd:  D_SEL=10, B_BS=0, B_SIZE=0, B_A=A0000004, "
                     "Idle_cycles=0\n"))
        << output();
    EXPECT_TRUE(said("Amba Read Data=EF\n")) << output();
}

// The interface's entries and the script built-in reach the same queue.
TEST_F(Amba_test, InterfaceAndScriptQueueRequests)
{
    const uint32_t data[8] = {0x11, 0x22};
    EXPECT_EQ(DIRA_amba_add_req("", 1, 0x40000000, 4, 2, 0, data, 0), 1);
    EXPECT_EQ(chip_->ax.queue.count(), 1);
    run("int r; r = amba_add_req(\"\", 0, 0x40000010, 2, 1, 5);");
    EXPECT_EQ(chip_->ax.queue.count(), 2);
    EXPECT_EQ(value("r"), 1u);
    set("art.zbox_enable", 0);
    cycles(30);
    EXPECT_EQ(chip_->ax.queue.count(), 0);
    uint32_t word = 0;
    EXPECT_EQ(DIRA_amba_get_read_data("", &word), 1);
    EXPECT_EQ(word, 0x22u);  // the bus still holds the write's last beat
    EXPECT_EQ(DIRA_amba_get_read_data("", &word), 0);
    EXPECT_EQ(DIRA_amba_set_callback_delay("", 4), 1);
    EXPECT_EQ(value("ax.int_status"), 4u);
    EXPECT_EQ(DIRA_amba_define_callback("", nullptr, nullptr), 1);
    // An unknown chip is named as such; nothing says the master is absent.
    output().clear();
    EXPECT_EQ(DIRA_amba_get_read_data("nochip", &word), 0);
    EXPECT_TRUE(said("Invalid chip name: \"nochip\".\n")) << output();
    EXPECT_FALSE(said("no AMBA bus master")) << output();
}

// The end marker on the simulation thread would never be reached: refused,
// nothing queued.
TEST_F(Amba_test, WaitOnTheSimulationThreadIsRefused)
{
    const Request r = req(0, 0x100, 4, 1);
    {
        const Sim_thread_scope inside;
        EXPECT_EQ(amba_add_req(chip_->ax, 1, r.data(), 1), 0);
    }
    EXPECT_TRUE(said("amba_add_req cannot wait for its requests on the thread that runs the "
                     "simulation; nothing was queued.\n"))
        << output();
    EXPECT_EQ(chip_->ax.queue.count(), 0);
}

// Save with requests queued, one in flight and a read pending; run; restore;
// run: the same file again.
TEST_F(Amba_test, SaveRunRestoreRunIsByteIdentical)
{
    set("art.trickbox_enable", 1);
    std::vector<Request> rs;
    for (char ch : std::string("hi\n"))
        rs.push_back(req(1, 0xA0000000, 1, 1, 1, {static_cast<uint32_t>(ch)}));
    rs.push_back(req(1, 0x90001800, 4, 1, 0, {0x3F}));  // GPIO enable
    rs.push_back(req(0, 0x90001C00, 4, 2, 2));          // GPIO pins, twice
    rs.push_back(req(1, 0x40000100, 2, 8, 0, {1, 2, 3, 4, 5, 6, 7, 8}));
    rs.push_back(req(0, 0x9000340C, 4, 1, 4));  // UART status
    ASSERT_EQ(add(rs), 1);
    cycles(9);
    ASSERT_EQ(value("ax.curr_valid") + value("ax.curr_waiting"), 1u);
    ASSERT_GT(chip_->ax.queue.count(), 2);
    const std::string dir = testing::TempDir();
    const std::string a = dir + "amba_a.sav", b = dir + "amba_b.sav", c = dir + "amba_c.sav";
    ASSERT_EQ(save_all_state(a.c_str()), 1);
    output().clear();
    cycles(60);
    const std::string first_run = output();
    ASSERT_EQ(save_all_state(b.c_str()), 1);
    EXPECT_EQ(chip_->ax.queue.count(), 0);
    ASSERT_EQ(restore_all_state(a.c_str()), 1);
    EXPECT_GT(chip_->ax.queue.count(), 2);
    output().clear();
    cycles(60);
    EXPECT_EQ(output(), first_run);
    ASSERT_EQ(save_all_state(c.c_str()), 1);
    const std::string bytes_b = read_file(b), bytes_c = read_file(c);
    ASSERT_FALSE(bytes_b.empty());
    EXPECT_TRUE(bytes_b == bytes_c);
    EXPECT_NE(read_file(a), bytes_b);
    EXPECT_TRUE(said("==> Core Msg: \"hi\"\n")) << output();
    EXPECT_EQ(errors(), 0) << output();
    for (const std::string& f : {a, b, c})
        std::remove(f.c_str());
}

}  // namespace

// Host threads hand AMBA requests to a chip while the simulation runs on
// another thread: each waits for its own requests without holding the
// simulator's lock, waiting callers take their turns, read data is there
// when the wait ends, and a reset releases a caller whose requests it
// dropped. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chip/amba/amba_xactor.h"
#include "kernel/dira/dira.h"
#include "tests/chip/chip_model_fixture.h"

namespace {

using chip_test::Chip_model_test;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

using Request = std::array<uint32_t, AMBA_REQ_WORDS>;

// The peripheral unit takes a bus cycle after each access before the next
// one: every request here leaves an idle bus cycle before it.
Request req(uint32_t write, uint32_t address, uint32_t data = 0)
{
    Request r{};
    r[AMBA_WRITE] = write;
    r[AMBA_ADDRESS] = address;
    r[AMBA_SIZE] = 4;
    r[AMBA_BURST] = 1;
    r[AMBA_DATA] = data;
    r[AMBA_NPBC] = 1;
    return r;
}

// Messages may come from any thread here.
std::mutex output_mutex;
std::string shared_output;
void locked_capture(const char* text)
{
    std::lock_guard<std::mutex> hold(output_mutex);
    shared_output += text;
}

constexpr uint32_t GPIO_EN = 0x90001800;
constexpr uint32_t GPIO_PINS = 0x90001C00;
constexpr uint32_t UART_SR = 0x9000340C;

class Amba_threads : public Chip_model_test {
protected:
    void SetUp() override
    {
        Chip_model_test::SetUp();
        shared_output.clear();
        sched->callbacks.output_message = locked_capture;
    }

    // Runs the simulation on this thread until every host thread is done.
    void run_until_done(std::vector<std::thread>& hosts, std::atomic<int>& running)
    {
        while (running.load() > 0)
            sched->go(16, CLK_CORE);
        for (std::thread& t : hosts)
            t.join();
    }
};

// Three host threads on one chip. Only the status reader reads, so the
// read data it finds when its wait ends is its own; the GPIO writer checks
// the pins its requests set.
TEST_F(Amba_threads, HostThreadsQueueWhileTheSimulationRuns)
{
    init_one_chip();
    Chip* chip = find_chip("");
    ASSERT_NE(chip, nullptr);
    const DIRA_HANDLE pins = DIRA_get_handle("z.GPIO_pins", -1);
    ASSERT_GE(pins, 0);
    constexpr int rounds = 40;
    std::atomic<int> running{3};
    std::atomic<int> gpio_wrong{0}, status_wrong{0}, refused{0};
    std::vector<std::thread> hosts;
    // Drives the GPIO pins, waiting for each value to be written.
    hosts.emplace_back([&] {
        const Request enable = req(1, GPIO_EN, 0x0F);
        if (amba_add_req(chip->ax, 1, enable.data(), 0) != 1)
            ++refused;
        for (int i = 0; i < rounds; ++i) {
            const uint32_t v = static_cast<uint32_t>(i) & 0xFu;
            const Request write = req(1, GPIO_PINS, v);
            if (amba_add_req(chip->ax, 1, write.data(), 1) != 1)
                ++refused;
            uint32_t seen[4] = {};
            if (DIRA_get_state_value(pins, seen) != 1 || seen[0] != v)
                ++gpio_wrong;
        }
        --running;
    });
    // Writes to a range nobody answers, each waited for.
    hosts.emplace_back([&] {
        const uint32_t data[8] = {};
        for (int i = 0; i < rounds; ++i)
            if (DIRA_amba_add_req("", 1, 0x40000000u + 4u * i, 4, 1, 1 + i % 3, data, 1) != 1)
                ++refused;
        --running;
    });
    // Reads the UART's status; the data is there when the wait ends.
    hosts.emplace_back([&] {
        const uint32_t data[8] = {};
        for (int i = 0; i < rounds; ++i) {
            if (DIRA_amba_add_req("", 0, UART_SR, 4, 1, 1, data, 1) != 1)
                ++refused;
            uint32_t got = 0;
            // Transmit FIFO empty and not full.
            if (DIRA_amba_get_read_data("", &got) != 1 || got != 0x24)
                ++status_wrong;
        }
        --running;
    });
    run_until_done(hosts, running);
    DIRA_delete_handle(pins);
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(gpio_wrong.load(), 0);
    EXPECT_EQ(status_wrong.load(), 0);
    EXPECT_EQ(chip->ax.queue.count(), 0);
    std::lock_guard<std::mutex> hold(output_mutex);
    EXPECT_EQ(shared_output.find("ERROR"), std::string::npos) << shared_output;
}

// A caller whose requests a reset drops is released and told so.
TEST_F(Amba_threads, ResetReleasesAWaitingCaller)
{
    init_one_chip();
    Chip* chip = find_chip("");
    ASSERT_NE(chip, nullptr);
    set("art.amba_dira_enable", 0);  // nobody takes the requests
    std::atomic<int> result{-1};
    std::thread host([&] {
        const Request r = req(0, UART_SR);
        result = amba_add_req(chip->ax, 1, r.data(), 1);
    });
    while (chip->ax.queue.count() < 2)  // the request and its end marker
        std::this_thread::yield();
    cycles(10);
    EXPECT_EQ(result.load(), -1);
    run("sim_reset");
    host.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(chip->ax.queue.count(), 0);
    std::lock_guard<std::mutex> hold(output_mutex);
    EXPECT_NE(shared_output.find("AMBA requests for chip \"\" were dropped before the transactor "
                                 "reached them.\n"),
              std::string::npos)
        << shared_output;
}

}  // namespace

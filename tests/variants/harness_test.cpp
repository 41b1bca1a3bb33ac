// The software harness on the simulated chip: a host thread writes and
// reads SRAM over the AMBA link while the console steps the simulation; a
// request made inside a command that holds the simulator's lock is served;
// simTicks runs exactly its cycles; a reset releases the link; a request
// nobody clocks ends with its message; two chips have links of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/variants/harness_fixture.h"

namespace {

using namespace harness_test;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new Simulator_environment);

class Harness : public Harness_chip {};

TEST_F(Harness, HostThreadUsesSramWhileTheConsoleSteps)
{
    ASSERT_EQ(harness::ambaIoInit(), 1);
    std::atomic<int> done{0}, wrong{0};
    harness::Thread* t = harness::harness_thread_start(harness::PRIORITY_NORMAL, [&] {
        for (uint32_t k = 0; k < 20; ++k) {
            const uint32_t word = 200 + k, value = 0xA0000000u | k << 8 | k;
            uint32_t back = 0;
            if (amba_io::amba_io_write("", 0x10000000 + 4 * word, value) != 1 ||
                amba_io::amba_io_read("", 0x10000000 + 4 * word, &back) != 1 || back != value)
                ++wrong;
        }
        done = 1;
    });
    ASSERT_TRUE(clock_until([&] { return done.load() == 1; })) << text();
    harness::harness_thread_stop(t);
    EXPECT_EQ(wrong.load(), 0);
    for (uint32_t k = 0; k < 20; ++k)
        EXPECT_EQ(sram(200 + k), 0xA0000000u | k << 8 | k) << k;
    EXPECT_EQ(errors(), 0) << text();
}

// A line run through the interface holds the simulator's lock all along:
// the service thread queues the request without it, and the line's thread
// clocks the chip itself.
TEST_F(Harness, RequestInsideALockedCommand)
{
    ASSERT_EQ(DIRA_ExecuteCommandStr("sram_write(7, 0x77);"), 1);
    ASSERT_EQ(DIRA_ExecuteCommandStr("printf(\"read %x\\n\", sram_read(7));"), 1);
    EXPECT_TRUE(said("read 77\n")) << text();
    EXPECT_EQ(errors(), 0) << text();
}

TEST_F(Harness, SimTicksRunsItsCycles)
{
    const uint64_t before = sched->clock_cycle(CLK_CORE);
    EXPECT_EQ(harness::simTicks(0), -1);
    EXPECT_EQ(sched->clock_cycle(CLK_CORE), before);
    EXPECT_EQ(harness::simTicks(5), -1);
    EXPECT_EQ(sched->clock_cycle(CLK_CORE), before + 5);
}

// systemInit_Thread with bit 0 waits for the set-up, and again when the
// chip has its link already.
TEST_F(Harness, SystemInitAndTheLinkOnce)
{
    run("printf(\"first %d\\n\", systemInit_Thread(1));");
    EXPECT_TRUE(said("first 1\n")) << text();
    EXPECT_EQ(harness::ambaIoInitDone(), 1);
    run("printf(\"second %d\\n\", systemInit_Thread(1));");
    EXPECT_TRUE(said("second 1\n")) << text();
    EXPECT_EQ(errors(), 0) << text();
}

TEST_F(Harness, ResetReleasesTheLink)
{
    run("systemInit_Thread(1);");
    ASSERT_EQ(amba_io::has_link(""), 1);
    run("sim_reset");
    EXPECT_EQ(amba_io::has_link(""), 0);
    for (const char* line : {"dep/s k.c_reset = 1", "go 6", "dep/s k.c_reset = 0", "go 20"})
        run(line);
    run("printf(\"again %d\\n\", systemInit_Thread(1));");
    EXPECT_TRUE(said("again 1\n")) << text();
    EXPECT_EQ(amba_io::has_link(""), 1);
    run("sram_write(9, 0x99);");
    run("printf(\"read %x\\n\", sram_read(9));");
    EXPECT_TRUE(said("read 99\n")) << text();
}

// A request that does not clock waits for others to; with nobody to, it
// gives up at the time limit and says so.
TEST_F(Harness, UnclockedRequestEndsWithItsMessage)
{
    run("systemInit_Thread(1);");
    harness::set_answer_limit_ms(300);
    uint32_t v = 0;
    EXPECT_EQ(amba_io::amba_io_read_now("", 0x10000000, &v), 0);
    EXPECT_TRUE(said("AMBA read at 0x10000000 on chip \"\" was not served within 300 ms (nothing ran the "
                     "simulation).\n"))
        << text();
    // The link is as good as before.
    harness::set_answer_limit_ms(30000);
    run("sram_write(3, 0x33);");
    run("printf(\"read %x\\n\", sram_read(3));");
    EXPECT_TRUE(said("read 33\n")) << text();
}

class Two_chips : public Harness_chip {
protected:
    void SetUp() override
    {
        ASSERT_NE(sched, nullptr);
        sched->reset();
        sched->error_handle_mode = 0;
        sched->callbacks.output_message = capture;
        harness::set_print_hook(capture);
        variants::install_builtin_model(variants::Build::EXT);
        set_console_lines_locked(true);
        harness::set_answer_limit_ms(30000);
        for (const char* line :
             {"chip/fbus=Alpha/rdybus=Alpha Alpha", "chip/fbus=Beta/rdybus=Beta Beta",
              "mem_init Alpha.sram 1M", "mem_init Alpha.sdram 1M", "mem_init Beta.sram 1M",
              "mem_init Beta.sdram 1M", "init", "dep/s Alpha.k.c_reset = 1", "dep/s Beta.k.c_reset = 1",
              "go 6", "dep/s Alpha.k.c_reset = 0", "dep/s Beta.k.c_reset = 0", "go 20"})
            run(line);
        std::lock_guard<std::mutex> hold(output_lock());
        output().clear();
    }
};

// A second chip's link is taken while the first has one; each chip's
// requests go to its own SRAM; ambaIoTest's thread reaches "Alpha".
TEST_F(Two_chips, EachChipItsLink)
{
    run("printf(\"a %d b %d again %d\\n\", multiChip_ambaIoInit(\"Alpha\"), multiChip_ambaIoInit(\"Beta\"), "
        "multiChip_ambaIoInit(\"Beta\"));");
    EXPECT_TRUE(said("a 1 b 1 again 0\n")) << text();
    std::atomic<int> done{0};
    harness::Thread* t = harness::harness_thread_start(harness::PRIORITY_NORMAL, [&] {
        amba_io::amba_io_write("Beta", 0x10000020, 0xBEEF);
        done = 1;
    });
    run("ambaIoTest();");
    ASSERT_TRUE(clock_until([&] { return done.load() && said(" -- AMBA I/O read "); })) << text();
    harness::harness_thread_stop(t);
    EXPECT_TRUE(said(" -- AMBA I/O write 0x12345678 at 0x10000010.\n")) << text();
    EXPECT_TRUE(said(" -- AMBA I/O read 0x12345678 at 0x10000010.\n")) << text();
    run("go 20");
    run("printf(\"alpha %x beta %x\\n\", Alpha.sram[4], Beta.sram[8]);");
    EXPECT_TRUE(said("alpha 12345678 beta beef\n")) << text();
    EXPECT_EQ(errors(), 0) << text();
}

}  // namespace

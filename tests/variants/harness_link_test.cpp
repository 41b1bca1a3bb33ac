// The harness's link table, interrupt numbers, system object and message
// driver against a recorder of the bus (no chip): which requests are made,
// at which addresses, in which order; the limits of the table and of the
// transmit queue; the engine gate; and that threads end when asked.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/kernel/dira_fixture.h"
#include "variants/amba_io.h"
#include "variants/eng_access.h"
#include "variants/harness.h"
#include "variants/harness_threads.h"
#include "variants/msg_driver.h"
#include "variants/msglib.h"

namespace {

struct Access {
    int write;
    uint32_t address;
    uint32_t value;
    bool operator==(const Access&) const = default;
};

std::mutex lock;
std::vector<Access> accesses;
std::string printed;

// Reads answer 0.
int record(const char*, int write, uint32_t address, uint32_t* value)
{
    std::lock_guard<std::mutex> hold(lock);
    accesses.push_back({write, address, write ? *value : 0});
    if (!write)
        *value = 0;
    return 1;
}

void capture(const char* text)
{
    std::lock_guard<std::mutex> hold(lock);
    printed += text;
}

class Harness_link : public DiraTest {
protected:
    void SetUp() override
    {
        DiraTest::SetUp();
        amba_io::use_transport(record);
        harness::set_print_hook(capture);
        harness::set_answer_limit_ms(400);
        amba_io::link_ready().store(0);
        std::lock_guard<std::mutex> hold(lock);
        accesses.clear();
        printed.clear();
    }
    void TearDown() override
    {
        msg_driver::stop();
        amba_io::use_transport(nullptr);
        eng_access::reset_for_test();
        libd::reset_routes();
        harness::set_print_hook(nullptr);
        harness::set_answer_limit_ms(0);
        DiraTest::TearDown();
    }
    static std::vector<Access> taken()
    {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<Access> a = accesses;
        accesses.clear();
        return a;
    }
    static std::string text()
    {
        std::lock_guard<std::mutex> hold(lock);
        return printed;
    }
    // Waits for the link's set-up (it writes IREG on its own thread).
    static void wait_ready()
    {
        for (int k = 0; k < 2000 && !amba_io::link_ready().load(); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(amba_io::link_ready().load(), 1);
    }
};

// Any chip may have a link while the table of ten has room; a name holds one.
TEST_F(Harness_link, TableOfTen)
{
    for (int i = 0; i < amba_io::LINKS; ++i)
        EXPECT_EQ(amba_io::amba_io_setup(("c" + std::to_string(i)).c_str(), nullptr), 1) << i;
    EXPECT_EQ(amba_io::amba_io_setup("c10", nullptr), 0);
    EXPECT_EQ(amba_io::amba_io_setup("c3", nullptr), 0);
    EXPECT_EQ(amba_io::has_link("c9"), 1);
    EXPECT_EQ(amba_io::amba_io_release_all(), 1);
    EXPECT_EQ(amba_io::has_link("c9"), 0);
    EXPECT_EQ(amba_io::amba_io_setup("c10", nullptr), 1);
}

TEST_F(Harness_link, NoLinkNoRequest)
{
    uint32_t v = 7;
    EXPECT_EQ(amba_io::amba_io_write("none", 0x10000000, 1), 0);
    EXPECT_EQ(amba_io::amba_io_read("none", 0x10000000, &v), 0);
    EXPECT_EQ(v, 7u);
    EXPECT_TRUE(taken().empty());
    EXPECT_EQ(amba_io::amba_io_connect_interrupt("none", 10, nullptr, 0), -1);
    ASSERT_EQ(amba_io::amba_io_setup("", nullptr), 1);
    EXPECT_EQ(amba_io::amba_io_connect_interrupt("", 9, nullptr, 0), -1);
    EXPECT_EQ(amba_io::amba_io_enable_interrupt("", 9), -1);
    EXPECT_EQ(amba_io::amba_io_connect_interrupt("", 10, nullptr, 0), 0);
    EXPECT_EQ(amba_io::amba_io_enable_interrupt("", 10), 0);
}

// The set-up opens the interrupt path (IREG bits 31 and 30) and then sets
// the link-ready flag; a read gives what the bus answered, not the preset.
TEST_F(Harness_link, SetUpAndRequests)
{
    EXPECT_EQ(harness::ambaIoInitDone(), 0);
    ASSERT_EQ(harness::ambaIoInit(), 1);
    wait_ready();
    EXPECT_EQ(harness::ambaIoInitDone(), 1);
    EXPECT_EQ(harness::ambaIoInit(), 0);  // the chip has one
    uint32_t v = 0x5555;
    EXPECT_EQ(amba_io::amba_io_read("", 0x10000010, &v), 1);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(amba_io::amba_io_write_ireg("", 0xC0000001), 1);
    EXPECT_EQ(taken(), (std::vector<Access>{
                           {1, 0xB00401E0, 0xC0000000}, {0, 0x10000010, 0}, {1, 0xB00401E0, 0xC0000001}}));
}

TEST_F(Harness_link, ChipCsrsAndBindings)
{
    ASSERT_EQ(amba_io::amba_io_setup("", nullptr), 1);
    wait_ready();
    taken();
    harness::Harness_system& sys = harness::harness_system();
    EXPECT_EQ(sys.init(), 0);
    const uint32_t f = 0xB0040000;
    const std::vector<Access> want = {
        {1, f + 248, 0},         {1, f + 252, 0},          {1, f + 404, 0},     {1, f + 324, 0},
        {1, f + 320, 0x11},      {1, f + 332, 0},          {1, f + 328, 0x11},  {1, f + 8, 0xFFFFFFFF},
        {1, f + 12, 0xFFFFFFFF}, {1, 0x90001800, 0x30},    {1, f + 384, 0xF20}, {1, f + 388, 0x0CDB9CD7},
        {1, f + 392, 0},         {1, f + 396, 0x9C1F1F1F}, {1, f + 400, 120},
    };
    EXPECT_EQ(taken(), want);
    for (int i = 0; i < harness::Harness_system::BINDINGS; ++i)
        EXPECT_EQ(sys.bind_symbol("receive0", "hi64k_base", i), 0) << i;
    EXPECT_EQ(sys.bind_symbol("receive1", "hi64k_base", 1), 3);
    EXPECT_EQ(sys.binding_count(), 12);
    EXPECT_EQ(sys.binding(11).value, 11);
    // Control: taken once, given back once.
    EXPECT_EQ(sys.take_control(), 0);
    EXPECT_EQ(sys.take_control(), 0);
    EXPECT_EQ(sys.give_control(), 1);
    EXPECT_EQ(sys.give_control(), 0);
}

// A thread waiting for work ends as soon as it is asked to.
TEST_F(Harness_link, ThreadsEndWhenAsked)
{
    platform::Semaphore work{0, 10};
    std::atomic<bool> ended{false};
    harness::Thread* t = harness::harness_thread_start(harness::PRIORITY_NORMAL, [&] {
        harness::wait_for_work(work);
        ended = true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(harness::harness_thread_stop(t), 0);
    EXPECT_TRUE(ended.load());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The driver clears both mailboxes of all 24 threads; a message to thread 5
// goes into its mailbox A (SRAM words 120-123), the thread is signalled,
// and with nobody to acknowledge the delivery gives up with a message.
TEST_F(Harness_link, DriverMailboxes)
{
    ASSERT_EQ(msg_driver::FDriver_Init(), 1);
    std::vector<Access> clears;
    for (const Access& a : taken())
        if (a.address < 0x10000800)
            clears.push_back(a);
    ASSERT_EQ(clears.size(), 192u);
    for (int u = 0; u < 24; ++u)
        for (int k = 0; k < 8; ++k) {
            const Access& a = clears[static_cast<size_t>(8 * u + k)];
            const uint32_t word = k < 4 ? 100 + 4 * u + k : 1 + 4 * u + (k - 4);
            EXPECT_EQ(a, (Access{1, 0x10000000 + 4 * word, 0})) << u << ' ' << k;
        }
    const std::string t = text();
    EXPECT_NE(t.find("####### Driver CTOR\n CTOR RxCnxtDispatcher IReg @ 2953052640\n"), std::string::npos)
        << t;
    EXPECT_NE(t.find(" MsgDisp Th:3, En:5Driver CTOR ok\n"), std::string::npos) << t;

    uint32_t m[libd::MESSAGE_WORDS] = {0x00510005u | 1u << 28, 0xAB};
    EXPECT_EQ(msg_driver::deliver(5, m, 0), -1);
    const std::vector<Access> want = {{1, 0x100001E0, m[0]},
                                      {1, 0x100001E4, 0xAB},
                                      {1, 0x100001E8, 0},
                                      {1, 0x100001EC, 0},
                                      {1, 0xB00401C0, 5}};
    EXPECT_EQ(taken(), want);
    EXPECT_NE(output().find("Message driver: thread 5 sent no acknowledgement within 400 ms."),
              std::string::npos)
        << output();
}

// With the transmit thread held, 19 messages wait; the 20th finds no room.
TEST_F(Harness_link, TransmitQueueOfNineteen)
{
    ASSERT_EQ(msg_driver::FDriver_Init(), 1);
    msg_driver::hold_transmit(true);
    const uint32_t m[4] = {0x00510003u, 0, 0, 0};
    for (int k = 0; k < 19; ++k)
        ASSERT_EQ(msg_driver::queue_message(m), 0) << k;
    EXPECT_EQ(msg_driver::queued(), 19);
    EXPECT_EQ(msg_driver::queue_message(m), -1);
    EXPECT_EQ(msg_driver::queued(), 19);
    EXPECT_NE(output().find("the transmit queue stayed full for 400 ms"), std::string::npos) << output();
}

// A closed engine's threads get nothing: the delivery waits at its gate.
TEST_F(Harness_link, ClosedEngineHoldsDeliveries)
{
    ASSERT_EQ(msg_driver::FDriver_Init(), 1);
    taken();
    msg_driver::close_engine(1);
    uint32_t m[libd::MESSAGE_WORDS] = {0x00510004u};
    EXPECT_EQ(msg_driver::deliver(4, m, 0), -1);
    EXPECT_TRUE(taken().empty());
    EXPECT_NE(output().find("microengine 1 stayed closed"), std::string::npos) << output();
}

}  // namespace

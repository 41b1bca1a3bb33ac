/*
 * Drives a simulated bus through its clients and checks what each evaluation step leaves behind. A
 * client's drive is held until the bus evaluates; that step resolves the drivers into the bus
 * value, and the next one moves the value to the latch the clients read and books the step as a
 * transfer or a dead cycle. Most tests therefore evaluate once more than they drive. Bus_rig
 * supplies a bus with its clients, and Kinds_capture collects the messages. The heads of the clock
 * lists are static and shared by all tests, so tests clear them after init.
 */
#include "kernel/state/bus.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kinds_capture.h"

namespace {

// A bus with n model clients, taken off the collecting list.
struct Bus_rig {
    explicit Bus_rig(const char* name, int n, int width = 32)
    {
        EXPECT_EQ(bus.init(name, Bus::CLK_FBOX, width), 1);
        // Init links a new bus in front of this static head, so leaving it set would chain later
        // buses to one that ends with its rig.
        Bus::bus_list_fbox_clk = nullptr;
        for (int i = 0; i < n; ++i) {
            clients.push_back(std::make_unique<Bus_client>());
            const std::string cn = std::string(name) + ".c" + std::to_string(i);
            EXPECT_EQ(clients.back()->init(cn.c_str(), name, 0), 1);
        }
    }
    // Declared before the clients, so that they are destroyed first, while their bus still exists.
    Bus bus;
    std::vector<std::unique_ptr<Bus_client>> clients;
};

TEST(Bus, WidthsOutsideOneTo32AreRefusedAndNotRegistered)
{
    Kinds_capture cap;
    struct Case {
        int width;
        int result;
        const char* message;
    } cases[] = {
        {0, 0, "Bus width for b.w0 must be > 0.\n"},
        {-3, 0, "Bus width for b.w0 must be > 0.\n"},
        {33, 0, "Bus width for b.w0 must be < 32.\n"},
        {32, 1, nullptr},
        {1, 1, nullptr},
    };
    for (const Case& c : cases) {
        // A new bus for each pass: width 1 registers the same name that width 32 registered one
        // pass earlier.
        Bus b;
        EXPECT_EQ(b.init("b.w0", Bus::CLK_PCI, c.width), c.result) << c.width;
        Bus::bus_list_pci_clk = nullptr;
        const std::string out = cap.take();
        if (c.message) {
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
            EXPECT_EQ(find_name("b.w0"), nullptr);
        } else {
            EXPECT_EQ(out, "");
            EXPECT_NE(find_name("b.w0"), nullptr);
        }
    }
    Bus nameless;
    EXPECT_EQ(nameless.init(nullptr, 0, 8), 0);
    EXPECT_TRUE(cap.saw("NULL name detected when defining a bus.\n"));
}

TEST(Bus, InitCollectsByClockType)
{
    Kinds_capture cap;
    Bus a, b, c;
    a.init("clk.a", Bus::CLK_FBUS, 8);
    b.init("clk.b", Bus::CLK_FBUS, 8);
    c.init("clk.c", 7, 8);
    // Init puts the newest bus at the head, so the list runs b, then a. The bus with clock type 7
    // only draws the message and does not join this list.
    EXPECT_EQ(Bus::bus_list_fbus_clk, &b);
    EXPECT_EQ(b.next, &a);
    EXPECT_TRUE(cap.saw("Unexpected clk type in Bus::init()\n"));
    Bus::bus_list_fbus_clk = nullptr;
}

TEST(Bus, UndrivenBusTakesUndrivenValueAndCountsDeadCycles)
{
    Kinds_capture cap;
    Bus_rig r("nd.bus", 1);
    r.bus.evaluate();
    EXPECT_EQ(r.bus.value, 0xDEADBEEFu);
    EXPECT_FALSE(r.bus.valid());
    // Arm the checks with one transfer; then each idle evaluation counts.
    r.clients[0]->drive(5);
    r.bus.evaluate();
    EXPECT_EQ(r.bus.checks_armed, 1);
    // The idle evaluation at the start was not counted, because no transfer had armed the checks
    // yet.
    EXPECT_EQ(r.bus.dead_cycles, 0);
    r.bus.evaluate();  // books the transfer
    EXPECT_EQ(r.bus.dead_cycles, 0);
    EXPECT_EQ(r.clients[0]->bus_data(), 5u);
    EXPECT_EQ(r.clients[0]->bus_valid(), 1);
    r.bus.evaluate();
    r.bus.evaluate();
    // Each evaluation books the step before it. The first of these two books the idle step left by
    // the evaluation that booked the transfer, the second books the next idle one, which gives 2.
    EXPECT_EQ(r.bus.dead_cycles, 2);
    EXPECT_EQ(r.clients[0]->bus_valid(), 0);
}

TEST(Bus, ValueReachesLatchOneStepLater)
{
    Kinds_capture cap;
    Bus_rig r("lat.bus", 2);
    r.clients[1]->drive(0x1234);
    r.bus.evaluate();
    EXPECT_EQ(r.bus.value, 0x1234u);
    EXPECT_NE(r.clients[0]->bus_data(), 0x1234u);
    r.bus.evaluate();
    EXPECT_EQ(r.clients[0]->bus_data(), 0x1234u);
    // The drive lasted one step, so with no new driver the bus falls back to its undriven value
    // while the latch holds 0x1234.
    EXPECT_EQ(r.bus.value, 0xDEADBEEFu);
}

TEST(Bus, ContentionReportsEveryDriverAndKeepsLastValue)
{
    Kinds_capture cap;
    Bus_rig r("ct.bus", 3);
    r.clients[0]->drive(1);
    r.clients[2]->drive(3);
    r.bus.evaluate();
    EXPECT_EQ(r.bus.value, 3u);
    EXPECT_EQ(r.bus.driver_count, 2);
    // One bit per driving client: client 0 gives 0x1 and client 2 gives 0x4, together 0x5.
    EXPECT_EQ(r.bus.driver_mask, 0x5u);
    const std::string out = cap.take();
    EXPECT_NE(out.find("Bus contention detected for bus, \"ct.bus\"; driven by the following "
                       "sources:\n"),
              std::string::npos);
    EXPECT_NE(out.find("    ct.bus.c0\n"), std::string::npos);
    EXPECT_NE(out.find("    ct.bus.c2\n"), std::string::npos);
    EXPECT_EQ(out.find("    ct.bus.c1\n"), std::string::npos);
    // The contended step is a dead cycle once the checks are armed.
    r.clients[0]->drive(1);
    r.bus.evaluate();
    r.bus.evaluate();
    EXPECT_EQ(r.bus.dead_cycles, 0);
    r.clients[0]->drive(1);
    r.clients[1]->drive(2);
    r.bus.evaluate();
    r.bus.evaluate();
    // Two dead cycles: the first evaluation books the idle step that followed the single-driver
    // transfer, the second books the contended step.
    EXPECT_EQ(r.bus.dead_cycles, 2);
}

TEST(Bus, DepositIsVisibleAtOnceAndLatchedNext)
{
    Kinds_capture cap;
    Bus_rig r("dp.bus", 1);
    r.bus.evaluate();
    State* s = r.bus.state();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->write_int(0x77), 1);
    uint32_t w = 0;
    int status = 0;
    EXPECT_EQ(s->read(&w, 0, &status), 1);
    EXPECT_EQ(w, 0x77u);
    // A count of -1 marks a deposited value, as opposed to one resolved from clients.
    EXPECT_EQ(r.bus.driver_count, -1);
    r.bus.evaluate();
    EXPECT_EQ(r.bus.latched_value, 0x77u);
    // A booked deposit has all mask bits set in place of a client's bit, and it counts as a
    // transfer, so no dead cycle is added.
    EXPECT_EQ(r.bus.last_driver_mask, 0xFFFFFFFFu);
    EXPECT_EQ(r.bus.dead_cycles, 0);
    // A model deposit is refused once a source drove in this cycle.
    r.clients[0]->drive_bus_value(9, 0);
    EXPECT_EQ(r.bus.magic_deposit(4), 0);
    EXPECT_TRUE(cap.saw("Model magic deposit on bus, \"dp.bus\" failed because a previous source "
                        "drove this bus.\n"));
    // This form of driving writes the bus at once, without an evaluation. The second write is
    // reported and dropped, so the value stays 9.
    r.clients[0]->drive_bus_value(10, 0);
    EXPECT_TRUE(cap.saw("Bus client dp.bus.c0 driving while bus is driven\n"));
    EXPECT_EQ(r.bus.value, 9u);
}

// Dead-cycle limits: (min warning, min error, max warning, max limit),
// the steps each client drives, and the messages expected.
TEST(Bus, DeadCycleLimitsTable)
{
    // A limit of -1 turns its check off. The minimum is checked when the driver changes, and the
    // number ending each message is the count of dead cycles found. For {0, -1, 1, -1}, one idle
    // step lies between client 0 and client 1, and 1 is below 3, so the warning ends in 1. Two
    // idle steps meet a minimum of 2 and stay silent, but exceed a maximum of 1.
    struct Case {
        const char* what;
        int32_t limits[4];
        std::vector<int> drivers;  // per step: -1 idle, else the client
        const char* expect;        // null: no dead-cycle message at all
    } cases[] = {
        {"same driver back to back", {3, 3, -1, -1}, {0, 0, 0, 0}, nullptr},
        {"driver change too soon",
         {3, -1, -1, -1},
         {0, -1, 1, -1},
         "***** %W-WARNING:  Bus dl.bus exceeds minimum dead cycle threshold of 3: 1\n"},
        {"driver change too soon is an error",
         {-1, 2, -1, -1},
         {0, 1, -1},
         "Bus dl.bus exceeds minimum dead cycle threshold of 2: 0\n"},
        {"driver change after enough idle", {2, 2, -1, -1}, {0, -1, -1, 1, -1}, nullptr},
        {"too long idle",
         {-1, -1, 1, -1},
         {0, -1, -1, 0, -1},
         "Bus dl.bus exceeds maximum dead cycle threshold of 1: 2\n"},
        {"fourth limit only warns",
         {-1, -1, -1, 1},
         {0, -1, -1, 0, -1},
         "***** %W-WARNING:  Bus dl.bus exceeds maximum dead cycle threshold of 1: 2\n"},
        {"all off", {-1, -1, -1, -1}, {0, 1, -1, -1, -1, 0, 1}, nullptr},
    };
    for (const Case& c : cases) {
        Kinds_capture cap;
        Bus_rig r("dl.bus", 2);
        r.bus.set_validity_checks(c.limits[0], c.limits[1], c.limits[2], c.limits[3]);
        for (int d : c.drivers) {
            if (d >= 0)
                r.clients[static_cast<std::size_t>(d)]->drive(static_cast<uint32_t>(d));
            r.bus.evaluate();
        }
        // Books the final step, which matters for the rows that end with a drive.
        r.bus.evaluate();
        const std::string out = cap.take();
        if (c.expect)
            EXPECT_NE(out.find(c.expect), std::string::npos) << c.what << "\n" << out;
        else
            EXPECT_EQ(out.find("dead cycle"), std::string::npos) << c.what << "\n" << out;
    }
}

TEST(Bus, SecondDepositInARowSkipsMinimumCheck)
{
    Kinds_capture cap;
    Bus_rig r("dd.bus", 1);
    r.bus.set_validity_checks(5, -1, -1, -1);
    r.clients[0]->drive(1);
    r.bus.evaluate();
    r.bus.deposit(2);
    r.bus.evaluate();
    r.bus.deposit(3);
    r.bus.evaluate();
    r.bus.evaluate();
    const std::string out = cap.take();
    // The first deposit changes the driver (mask 0 against 1): reported once;
    // the second deposit follows a deposit and is not.
    const std::size_t first = out.find("minimum dead cycle threshold of 5: 0");
    ASSERT_NE(first, std::string::npos) << out;
    // Equal first and last positions mean the message occurs exactly once.
    EXPECT_EQ(first, out.rfind("minimum dead cycle threshold of 5: 0")) << out;
}

TEST(Bus, ClientsNamesDriverNumbersAndReset)
{
    Kinds_capture cap;
    Bus_rig r("cl.bus", 33);
    EXPECT_EQ(r.bus.client_count(), 33);
    Bus_client dup;
    EXPECT_EQ(dup.init("cl.bus.c4", "cl.bus", 0), 0);
    EXPECT_TRUE(cap.saw("\"cl.bus.c4\" is already defined as a bus client for cl.bus bus.\n"));
    EXPECT_EQ(r.bus.client_count(), 33);
    Bus_client nobus, notbus;
    EXPECT_EQ(nobus.init("x", "no.such.bus", 0), 0);
    EXPECT_TRUE(cap.saw("Bus name, no.such.bus, does not exist and cannot be associated with "
                        "client, x.\n"));
    EXPECT_EQ(notbus.init("y", "cl.bus.c0", 0), 0);
    EXPECT_TRUE(cap.saw("State name, cl.bus.c0, is not a bus and cannot be associated with "
                        "client, y.\n"));
    // The 1st and the 33rd client share bit 0.
    r.clients[32]->drive(7);
    r.bus.evaluate();
    EXPECT_EQ(r.bus.driver_mask, 1u);

    // A user-defined client goes with a plain reset and stays with preserve.
    auto* user = new Bus_client();
    // The last argument, 1, marks the client as user-defined, which is what makes the plain reset
    // below drop it. The pointer is not used after that reset.
    ASSERT_EQ(user->init("cl.user", "cl.bus", 1), 1);
    EXPECT_TRUE(static_cast<State*>(find_name("cl.user"))->user_defined());
    r.bus.set_validity_checks(1, 2, 3, 4);
    r.bus.reset(1);
    EXPECT_EQ(r.bus.client_count(), 34);
    // Preserving keeps the user's client, 33 + 1 = 34, but the dead-cycle limits still go back to
    // off.
    EXPECT_EQ(r.bus.min_dead_warning, -1);
    r.bus.reset(0);
    EXPECT_EQ(r.bus.client_count(), 33);
    EXPECT_EQ(find_name("cl.user"), nullptr);
}

TEST(Bus, PrintAndClientState)
{
    Kinds_capture cap;
    Bus_rig r("pr.bus", 2, 16);
    r.bus.print();
    EXPECT_EQ(cap.take(), "BUS CONFIGURATION:  pr.bus\n"
                          "    bus width:          16\n"
                          "    number of clients:  2\n"
                          "        BUS CLIENT:  pr.bus.c0\n"
                          "        BUS CLIENT:  pr.bus.c1\n");
    State* cs = r.clients[1]->state();
    // The client has no width argument of its own; the 16 comes from the bus it joined.
    EXPECT_STREQ(cs->description(), "16-bit bus-client of bus, \"pr.bus\"");
    EXPECT_EQ(cs->write_int(0x55), 1);  // the client drives
    r.bus.evaluate();
    EXPECT_EQ(r.bus.value, 0x55u);
}

TEST(Bus, SaveRestoreRoundTripAndGeometryCheck)
{
    Kinds_capture cap;
    Bus_rig r("sv.bus", 2, 8);
    r.bus.set_validity_checks(1, 2, 3, 4);
    r.clients[0]->drive(0x11);
    r.bus.evaluate();
    // Left pending without an evaluation, so the save has to carry a client's undelivered drive as
    // well as the resolved bus value.
    r.clients[1]->drive(0x22);
    Temp_file f;
    ASSERT_EQ(r.bus.save_state(f.get()), 1);
    const uint32_t value = r.bus.value;
    // Wipes the limits, the bus state and the pending drive, so that the values checked below can
    // only have come from the file.
    r.bus.reset(0);
    r.clients[1]->clear();
    f.rewind();
    ASSERT_EQ(r.bus.rest_state(f.get()), 1);
    EXPECT_EQ(r.bus.value, value);
    EXPECT_EQ(r.bus.min_dead_error, 2);
    EXPECT_EQ(r.bus.max_dead_limit, 4);
    EXPECT_EQ(r.bus.checks_armed, 1);
    EXPECT_EQ(r.clients[1]->driving, 1);
    EXPECT_EQ(r.clients[1]->driven_value, 0x22u);

    // Same width but three clients against the two saved, so the client count alone makes the
    // restore fail. The file is rewound first because the restore above has already read it.
    Bus_rig other("sv.other", 3, 8);
    f.rewind();
    EXPECT_EQ(other.bus.rest_state(f.get()), 0);
    EXPECT_TRUE(cap.saw("bus incompatibility detected during restore operation.\n"));
}

}  // namespace

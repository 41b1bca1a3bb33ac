// What the interface reaches of the chips through the services table, with
// two named chips: microstore labels in chip order, the AMBA entries with
// and without a bus-master transactor hooked in, meta tags, and where
// host-added buses go before and after the board stands.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chip/base/board.h"
#include "chip/chip.h"
#include "chip_model_fixture.h"
#include "kernel/dira/dira.h"
#include "kernel/dira/dira_services.h"
#include "kernel/state/bus.h"

namespace {

using chip_test::Chip_model_test;
using chip_test::output;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

const std::string listing = std::string(KIT_SOURCE_DIR) + "/tests/kernel/data/kinds/twenty.list";

class Two_chips : public Chip_model_test {
protected:
    void SetUp() override
    {
        Chip_model_test::SetUp();
        run("chip a");
        run("mem_init a.sram 4k");
        run("mem_init a.sdram 1M");
        run("chip b");
        run("mem_init b.sram 4k");
        run("mem_init b.sdram 1M");
        run("init");
        ASSERT_TRUE(said("Simulation initialized.")) << output();
        output().clear();
    }
};

int count_of(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1))
        ++n;
    return n;
}

TEST_F(Two_chips, LabelsComeFromTheFirstChipWithTheMicroengine)
{
    run(("load_uc b.f1.ctl.ustore " + listing + " *").c_str());
    ASSERT_TRUE(said("into \"b.f1.ctl.ustore\"")) << output();
    char text[32] = "unchanged";
    // a.f1 comes first and has no listing.
    EXPECT_EQ(DIRA_get_ucode_label("f1", 12, text, sizeof text), 1);
    EXPECT_STREQ(text, "");
    run(("load_uc a.f1.ctl.ustore " + listing + " *").c_str());
    EXPECT_EQ(DIRA_get_ucode_label("f1", 12, text, sizeof text), 1);
    EXPECT_STREQ(text, "loop#");

    output().clear();
    EXPECT_EQ(DIRA_get_ucode_label("f6", 0, text, sizeof text), 0);
    EXPECT_EQ(count_of(output(), "Could not find fbox, \"f6\" in Chip::find_fbox routine.\n"), 2) << output();
}

// A build whose chips have no bus master in their hooks.
TEST_F(Two_chips, AmbaEntriesNameTheChipWithoutABusMaster)
{
    const Chip_env_hooks saved = chip_env_hooks;
    chip_env_hooks.amba_add_req = nullptr;
    chip_env_hooks.amba_get_read_data = nullptr;
    chip_env_hooks.amba_set_callback_delay = nullptr;
    chip_env_hooks.amba_set_callback = nullptr;
    const uint32_t data[8] = {};
    struct Case {
        const char* chip;
        const char* message;
    };
    const Case cases[] = {
        {"a", "This build has no AMBA bus master; chip \"a\" takes no AMBA requests.\n"},
        {"b.sram", "This build has no AMBA bus master; chip \"b\" takes no AMBA requests.\n"},
        {"c", "Invalid chip name: \"c\".\n"},
        {"", "Invalid chip name: \"\".\n"},  // both chips are named
    };
    for (const Case& c : cases) {
        output().clear();
        EXPECT_EQ(DIRA_amba_add_req(c.chip, 0, 0, 4, 1, 0, data, 0), 0) << c.chip;
        uint32_t word = 0;
        EXPECT_EQ(DIRA_amba_get_read_data(c.chip, &word), 0) << c.chip;
        DIRA_amba_set_callback_delay(c.chip, 3);
        DIRA_amba_define_callback(c.chip, nullptr, nullptr);
        EXPECT_EQ(count_of(output(), c.message), 4) << c.chip << "\n" << output();
    }
    chip_env_hooks = saved;
}

// A transactor stands in: what the interface hands over reaches it with
// the chip the name selects.
struct Fake_master {
    static inline std::vector<std::string> calls;
    static inline std::vector<uint32_t> record;
    static inline void* user = nullptr;
    static inline Dira_amba_callback callback = nullptr;

    static int add(Amba_xactor& ax, int count, const uint32_t* records, int wait)
    {
        calls.push_back(std::string("add ") + ax.wires.chip_name + " " + std::to_string(count) + " " +
                        std::to_string(wait));
        record.assign(records, records + 13 * count);
        return 1;
    }
    static int read(Amba_xactor& ax, uint32_t* data)
    {
        calls.push_back(std::string("read ") + ax.wires.chip_name);
        *data = 0xBEEF;
        return 1;
    }
    static void delay(Amba_xactor& ax, int32_t cycles)
    {
        calls.push_back(std::string("delay ") + ax.wires.chip_name + " " + std::to_string(cycles));
    }
    static void set(Amba_xactor& ax, Dira_amba_callback cb, void* u)
    {
        calls.push_back(std::string("callback ") + ax.wires.chip_name);
        callback = cb;
        user = u;
    }
};

TEST_F(Two_chips, AmbaEntriesReachAHookedInTransactor)
{
    const Chip_env_hooks saved = chip_env_hooks;
    chip_env_hooks.amba_add_req = Fake_master::add;
    chip_env_hooks.amba_get_read_data = Fake_master::read;
    chip_env_hooks.amba_set_callback_delay = Fake_master::delay;
    chip_env_hooks.amba_set_callback = Fake_master::set;
    Fake_master::calls.clear();

    const uint32_t data[8] = {10, 11, 12, 13, 14, 15, 16, 17};
    EXPECT_EQ(DIRA_amba_add_req("b", 1, 0x80000010u, 2, 3, 5, data, 1), 1);
    uint32_t word = 0;
    EXPECT_EQ(DIRA_amba_get_read_data("a.f0", &word), 1);
    EXPECT_EQ(word, 0xBEEFu);
    EXPECT_EQ(DIRA_amba_set_callback_delay("b", -1), 1);
    int marker = 0;
    auto cb = [](void*, uint32_t, uint32_t) {};
    EXPECT_EQ(DIRA_amba_define_callback("a", cb, &marker), 1);
    chip_env_hooks = saved;

    EXPECT_EQ(Fake_master::calls,
              (std::vector<std::string>{"add b 1 1", "read a", "delay b -1", "callback a"}));
    EXPECT_EQ(Fake_master::record,
              (std::vector<uint32_t>{1, 0x80000010u, 2, 3, 10, 11, 12, 13, 14, 15, 16, 17, 5}));
    EXPECT_EQ(Fake_master::user, &marker);
    EXPECT_NE(Fake_master::callback, nullptr);
    EXPECT_EQ(errors(), 0) << output();
}

TEST_F(Two_chips, NoMetaTagIsLive)
{
    const uint32_t packet[4] = {0, 0, 0x10, 0};  // tag 1
    uint32_t record[20] = {};
    record[13] = 99;
    EXPECT_EQ(DIRA_get_meta_tag(packet, record), 0);
    EXPECT_EQ(record[13], 99u);
}

// Before "init" there is no board: a host's bus waits on the interface's
// own list; once the board stands, new buses head the board's list. Both
// are evaluated by their domain's steps.
TEST_F(Chip_model_test, HostBusesBeforeAndAfterTheBoard)
{
    ASSERT_EQ(board(), nullptr);
    ASSERT_EQ(DIRA_add_bus("svc.early", DIRA_CLK_FBUS, 8), 1);
    Bus* early = dira_interface_buses(DIRA_CLK_FBUS);
    ASSERT_NE(early, nullptr);
    EXPECT_STREQ(early->name(), "svc.early");
    ASSERT_EQ(DIRA_add_bus_client("svc.early", "svc.early_drv"), 1);

    init_one_chip();
    ASSERT_NE(board(), nullptr);
    // The model is initialised now: new buses only (no clients).
    ASSERT_EQ(DIRA_add_bus("svc.late", DIRA_CLK_PCI, 8), 1);
    ASSERT_NE(board()->bus_lists[DIRA_CLK_PCI], nullptr);
    EXPECT_STREQ(board()->bus_lists[DIRA_CLK_PCI]->name(), "svc.late");
    EXPECT_EQ(dira_interface_buses(DIRA_CLK_PCI), nullptr);

    DIRA_HANDLE drv = DIRA_get_handle("svc.early_drv", -1);
    DIRA_HANDLE late = DIRA_get_handle("svc.late", -1);
    DIRA_HANDLE bus = DIRA_get_handle("svc.early", -1);
    ASSERT_GE(drv, 0);
    ASSERT_GE(late, 0);
    ASSERT_GE(bus, 0);
    ASSERT_EQ(DIRA_deposit_bus_data(late, 0x42), 1);
    // Drive until the fbus domain has stepped once.
    const uint32_t fbus_start = static_cast<uint32_t>(DIRA_clock_cycle(DIRA_CLK_FBUS));
    for (int i = 0; i < 100 && DIRA_clock_cycle(DIRA_CLK_FBUS) < fbus_start + 2; ++i) {
        uint32_t v = 0x7E;
        ASSERT_EQ(DIRA_set_state_value(drv, &v), 1);
        cycles(1);
    }
    uint32_t v = 0;
    EXPECT_EQ(DIRA_get_state_value(bus, &v), 1);
    EXPECT_EQ(v, 0x7Eu);
    cycles(100);  // the deposit is gone once the pci domain stepped
    EXPECT_EQ(DIRA_get_state_value(late, &v), -1);
    for (DIRA_HANDLE h : {drv, late, bus})
        DIRA_delete_handle(h);
}

}  // namespace

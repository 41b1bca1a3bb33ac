// Loading the driver: the scan of the PCI buses, the devices of each board,
// the settings and the event log, and every way setting up a board fails.
#include <fstream>

#include "driver_fixture.h"

using namespace drvtest;

namespace {

using Driver_discovery = Driver_fixture;

TEST_F(Driver_discovery, NoBoardMeansNoDriver)
{
    EXPECT_FALSE(load());
    EXPECT_EQ(load_status_, status_insufficient_resources);
    EXPECT_EQ(log_.count(log_code::start_failed, "No QNV7700s Initialized."), 1u);
    EXPECT_EQ(format_entry(log_.entries().back(), "qnvcard"),
              "QNVCARD Driver Failed To Start, (qnvcard): No QNV7700s Initialized..\n");
}

TEST_F(Driver_discovery, TwoBoardsGiveEightDevicesInScanOrder)
{
    add_card(1, 5);   // found second: bus 1 comes after bus 0
    add_card(0, 31);  // empty slots before it do not end the scan
    ASSERT_TRUE(load());
    EXPECT_EQ(driver_->board_count(), 2u);
    std::vector<std::string> names = driver_->device_names();
    std::vector<std::string> want = {"\\Device\\QNVCARD00", "\\Device\\QNVCARD01", "\\Device\\QNVCARD02",
                                     "\\Device\\QNVCARD03", "\\Device\\QNVCARD10", "\\Device\\QNVCARD11",
                                     "\\Device\\QNVCARD12", "\\Device\\QNVCARD13"};
    EXPECT_EQ(names, want);
    EXPECT_EQ(driver_->link_names().at(5), "\\DosDevices\\QNVCARD11");

    // Board 0 is the one on bus 0, slot 31.
    uint32_t v = 0;
    ASSERT_EQ(settings_->query_dword("Cards\\0", "Bus", v), status_success);
    EXPECT_EQ(v, 0u);
    ASSERT_EQ(settings_->query_dword("Cards\\0", "Slot", v), status_success);
    EXPECT_EQ(v, 31u);
    ASSERT_EQ(settings_->query_dword("Cards\\1", "Bus", v), status_success);
    EXPECT_EQ(v, 1u);
    ASSERT_EQ(settings_->query_dword("cards\\1", "BITBUCKETMASK", v), status_success);  // any case
    EXPECT_EQ(v, 0u);

    // The status block starts with the bus and slot.
    Local_channel& ch = open("QNVCARD13", 0);
    std::vector<uint8_t> sb = status_block(ch);
    EXPECT_EQ(word(sb, 0), 1u);
    EXPECT_EQ(word(sb, 1), 5u);

    // One "found" entry per board, with its configuration words.
    std::vector<Log_entry> found;
    for (auto& e : log_.entries())
        if (e.error_code == log_code::debug && e.text == "Driver Entry Found QNV7700.")
            found.push_back(e);
    ASSERT_EQ(found.size(), 2u);
    Card_model* c = machine_.card(1, 5);
    EXPECT_EQ(found[1].dump, (std::vector<uint32_t>{(1u << 8) | 5u, uint32_t(c->register_address()),
                                                    uint32_t(c->shared_address()), c->vector() | 0x100u}));
    EXPECT_EQ(log_.count(log_code::started), 1u);
    EXPECT_EQ(log_.entries().back().dump, std::vector<uint32_t>{4});
}

TEST_F(Driver_discovery, SettingsFileKeepsTheTree)
{
    add_card(0, 2);
    ASSERT_TRUE(load());
    driver_.reset();
    std::ifstream f(settings_path_);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(
        text.find("[Cards\\0]\nBitBucketMask=dword:00000000\nBus=dword:00000000\nSlot=dword:00000002\n"),
        std::string::npos)
        << text;
}

TEST_F(Driver_discovery, DebugKeyAddsStartUpMessages)
{
    {
        std::ofstream f(settings_path_);
        f << "[Debug]\n";
    }
    add_card(0, 1);
    ASSERT_TRUE(load());
    EXPECT_TRUE(driver_->debug_key());
    for (const char* text :
         {"Driver Entry Starting.", "QNVCARDMapResources Starting.", "SetLinearAddresses Starting.",
          "MmMapio Starting.", "IoConnectInterrupt Starting."})
        EXPECT_EQ(log_.count(log_code::debug, text), 1u) << text;
    Local_channel& ch = open("QNVCARD00", 0);
    EXPECT_EQ(ch.ioctl(IOCTL_QNVCARD_SET_DEBUG_LEVEL, le(0)).status, status_success);
    EXPECT_FALSE(driver_->debug_key());
}

TEST_F(Driver_discovery, WithoutDebugKeyOnlyTheFoundAndStartedEntries)
{
    add_card(0, 1);
    ASSERT_TRUE(load());
    EXPECT_FALSE(driver_->debug_key());
    std::vector<Log_entry> all = log_.entries();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].text, "Driver Entry Found QNV7700.");
    EXPECT_EQ(all[1].error_code, log_code::started);
}

// Every step of bringing a board up that can fail: the load fails and the
// entry names the step.
TEST_F(Driver_discovery, FailedBoardSetUpFailsTheLoad)
{
    struct Case {
        const char* what;
        std::function<void(Model_machine&, std::string&)> fault;
        std::vector<uint32_t> codes;
    };
    std::vector<Case> cases = {
        {"resources", [](Model_machine& m, std::string&) { m.fail_assign(true); }, {log_code::assign_failed}},
        {"mapping",
         [](Model_machine& m, std::string&) { m.fail_mapping(true); },
         {log_code::map_failed, log_code::linear_failed}},
        {"interrupt",
         [](Model_machine& m, std::string&) { m.fail_interrupts(true); },
         {log_code::interrupt_failed}},
        {"settings",
         [](Model_machine&, std::string& path) {
             std::ofstream(path + ".blocker") << "a file where a folder should be";
             path = path + ".blocker/QNVCARD.ini";
         },
         {log_code::registry_update}},
    };
    for (auto& c : cases) {
        Model_machine machine(1);
        machine.add_card(0, 4);
        std::string path = settings_path_ + "." + c.what;
        c.fault(machine, path);
        Settings settings(path);
        Memory_event_log log;
        Driver_options o;
        o.hal = &machine;
        o.settings = &settings;
        o.log = &log;
        uint32_t status = 0;
        EXPECT_EQ(Driver::load(o, &status), nullptr) << c.what;
        EXPECT_EQ(status, status_insufficient_resources) << c.what;
        for (uint32_t code : c.codes)
            EXPECT_GE(log.count(code), 1u) << c.what << " " << std::hex << code;
        EXPECT_EQ(log.count(log_code::started), 0u) << c.what;
        EXPECT_EQ(machine.claims(), 0) << c.what;  // claims given back
    }
}

// A shared range too small for the channel area cannot be used.
TEST_F(Driver_discovery, SharedWindowTooSmallIsRefused)
{
    add_card(0, 1, 512);
    EXPECT_FALSE(load());
    EXPECT_EQ(log_.count(log_code::linear_failed), 1u);
}

TEST_F(Driver_discovery, BitBucketMaskInSettingsDiscardsUntilAReaderOpens)
{
    {
        std::ofstream f(settings_path_);
        f << "[Cards\\0]\nBitBucketMask=dword:00000002\n";
    }
    Card_model& card = add_card(0, 1);
    ASSERT_TRUE(load());
    // Channel 1 throws the board's output away while nobody reads it ...
    card.channel(1).send(pattern(300));
    Local_channel& look = open("QNVCARD01", 0);
    EXPECT_TRUE(eventually([&] {
        return card.channel(1).outgoing() == 0 &&
               word(look.ioctl(IOCTL_QNVCARD_GET_CHANNEL_STATE, {}, 8).data, 0) == 0;
    }));
    Local_channel& ch = open("QNVCARD01", QNVCARD_READ);
    Io_result r = ch.read(100, 200);
    EXPECT_EQ(r.status, status_cancelled);  // nothing came
    EXPECT_EQ(r.information, 0u);
    // ... and passes it once a reader holds the channel.
    card.channel(1).send(bytes("hello"));
    r = ch.read(100);
    EXPECT_EQ(r.status, status_success);
    EXPECT_EQ(r.data, bytes("hello"));
    // Channel 0 was never discarded: its data waits.
    card.channel(0).send(bytes("kept"));
    Local_channel& ch0 = open("QNVCARD00", QNVCARD_READ);
    EXPECT_EQ(ch0.read(10).data, bytes("kept"));
}

TEST_F(Driver_discovery, UnloadStopsEverything)
{
    Card_model& card = add_card(0, 1);
    ASSERT_TRUE(load());
    std::unique_ptr<Local_channel> ch;
    ASSERT_EQ(Local_channel::open(*driver_, "QNVCARD00", QNVCARD_READ, process(1), ch), status_success);
    auto pending = ch->start_read(10);
    ch.reset();  // closed before the unload, as the daemon does
    EXPECT_TRUE(pending->wait(patience_ms));
    driver_.reset();
    EXPECT_EQ(machine_.claims(), 0);
    (void)card;
}

}  // namespace

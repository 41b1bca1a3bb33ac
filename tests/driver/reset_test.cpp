// Chip reset through the configuration space, the cookie, the
// re-initialisation of a board whose memory stopped answering, and the
// pulse check that notices a board that stopped.
#include "driver_fixture.h"

using namespace drvtest;

namespace {

class Driver_reset : public Driver_fixture {
protected:
    void SetUp() override
    {
        Driver_fixture::SetUp();
        card_ = &add_card(0, 9);
        card_->set_program(0, std::make_shared<Echo_program>());
        ASSERT_TRUE(load());
    }
    ::testing::AssertionResult echo_works(Local_channel& ch)
    {
        auto r = ch.start_read(100);
        Io_result w = ch.write(bytes("ping"));
        if (w.status != status_success)
            return ::testing::AssertionFailure() << "write status " << std::hex << w.status;
        if (!r->wait(patience_ms))
            return ::testing::AssertionFailure() << "no echo";
        if (r->result().data != bytes("ping"))
            return ::testing::AssertionFailure() << "read status " << std::hex << r->result().status;
        return ::testing::AssertionSuccess();
    }
    Card_model* card_ = nullptr;
};

TEST_F(Driver_reset, ResetValue)
{
    struct Case {
        std::vector<uint8_t> in;
        uint32_t written;
    };
    const Case cases[] = {
        {{}, 0xFFFFBFFFu},
        {std::vector<uint8_t>(8, 0x11), 0xFFFFBFFFu},
        {{1, 2, 3}, 0xFFFFBFFFu},
        {le(0x00004000u), 0x00004000u},
    };
    Local_channel& ch = open("QNVCARD00", 0);
    int resets = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(ch.ioctl(IOCTL_QNVCARD_RESET, c.in).status, status_success);
        EXPECT_EQ(card_->resets(), ++resets);
        EXPECT_EQ(card_->last_reset_value(), c.written);
    }
}

TEST_F(Driver_reset, ResetEndsPendingRequestsAndTheBoardComesBack)
{
    Local_channel& io = open("QNVCARD00", QNVCARD_READ | QNVCARD_WRITE, 1);
    ASSERT_TRUE(echo_works(io));
    ASSERT_EQ(io.ioctl(IOCTL_QNVCARD_SET_READ_MODE, le(0), 4).status, status_success);
    auto pending = io.start_read(100);
    Local_channel& ctl = open("QNVCARD00", 0, 2);
    EXPECT_EQ(ctl.ioctl(IOCTL_QNVCARD_RESET).status, status_success);
    ASSERT_TRUE(pending->wait(patience_ms));
    EXPECT_EQ(pending->result().status, status_device_off_line);
    EXPECT_EQ(driver_->board_state(0), board_online);
    // The block was zeroed but for the bus, the slot and the read modes.
    std::vector<uint8_t> sb = status_block(ctl);
    EXPECT_EQ(word(sb, 1), 9u);
    EXPECT_EQ(word(sb, 5), 0u);
    EXPECT_EQ(word(sb, queue_word(0, 5)), status_success);
    EXPECT_EQ(word(sb, queue_word(2, 5)), status_buffer_overflow);
    EXPECT_TRUE(echo_works(io));
}

// A program between two requests has nothing waiting for the reset to end:
// its next read or write tells it instead, once. Each reset is told; the
// handle that asked for it, and one opened after it, are not told.
TEST_F(Driver_reset, ResetIsToldToAHandleWithNothingWaiting)
{
    Local_channel& io = open("QNVCARD00", QNVCARD_READ | QNVCARD_WRITE, 1);
    Local_channel& ctl = open("QNVCARD00", 0, 2);
    ASSERT_TRUE(echo_works(io));
    ASSERT_EQ(ctl.ioctl(IOCTL_QNVCARD_RESET).status, status_success);
    EXPECT_EQ(io.write(bytes("x")).status, status_device_off_line);
    EXPECT_TRUE(echo_works(io));
    // Two resets, one telling: the handle has missed the board's restart,
    // not a count of them.
    ASSERT_EQ(ctl.ioctl(IOCTL_QNVCARD_RESET).status, status_success);
    ASSERT_EQ(ctl.ioctl(IOCTL_QNVCARD_RESET).status, status_success);
    EXPECT_EQ(io.read(10).status, status_device_off_line);
    EXPECT_TRUE(echo_works(io));

    ASSERT_EQ(io.ioctl(IOCTL_QNVCARD_RESET).status, status_success);
    EXPECT_TRUE(echo_works(io));

    io.close();
    ASSERT_EQ(ctl.ioctl(IOCTL_QNVCARD_RESET).status, status_success);
    Local_channel& fresh = open("QNVCARD00", QNVCARD_READ | QNVCARD_WRITE, 1);
    EXPECT_TRUE(echo_works(fresh));
}

TEST_F(Driver_reset, LateCookieFailsTheReset)
{
    Local_channel& ch = open("QNVCARD00", QNVCARD_READ | QNVCARD_WRITE);
    card_->set_boot_delay(std::chrono::milliseconds(300));
    log_.clear();
    EXPECT_EQ(ch.ioctl(IOCTL_QNVCARD_RESET).status, status_not_supported);
    EXPECT_EQ(card_->resets(), 1);  // the chip was reset all the same
    ASSERT_EQ(log_.count(log_code::cookie_invalid), 1u);
    Log_entry e = log_.entries().back();
    EXPECT_EQ(e.major, 14);
    EXPECT_EQ(e.control_code, IOCTL_QNVCARD_RESET);
    EXPECT_EQ(e.dump, std::vector<uint32_t>{0});
    EXPECT_EQ(e.final_status, status_not_supported);
    EXPECT_EQ(driver_->board_state(0), board_offline);
    // Without its cookie the board is offline; once the cookie is back it
    // still waits for a reset.
    EXPECT_EQ(ch.write(bytes("x")).status, status_device_off_line);
    EXPECT_TRUE(eventually([&] { return card_->shared_word(4) == cookie_ready; }));
    EXPECT_EQ(ch.write(bytes("x")).status, status_invalid_device_request);
    card_->set_boot_delay(std::chrono::milliseconds(0));
    EXPECT_EQ(ch.ioctl(IOCTL_QNVCARD_RESET).status, status_success);
    EXPECT_TRUE(echo_works(ch));
}

TEST_F(Driver_reset, ResetRegisterNotWritten)
{
    Local_channel& ch = open("QNVCARD00", 0);
    card_->fail_reset_writes(true);
    EXPECT_EQ(ch.ioctl(IOCTL_QNVCARD_RESET).status, QNVCARD_STATUS_RESET_NOT_WRITTEN);
    EXPECT_EQ(log_.count(log_code::reset_failed), 1u);
    EXPECT_EQ(driver_->board_state(0), board_offline);
}

TEST_F(Driver_reset, ConfigurationRestoreIsTriedFiftyTimes)
{
    Local_channel& ch = open("QNVCARD00", QNVCARD_READ | QNVCARD_WRITE);
    card_->fail_config_restores(49);
    EXPECT_EQ(ch.ioctl(IOCTL_QNVCARD_RESET).status, status_success);
    EXPECT_EQ(log_.count(log_code::restore_failed), 0u);
    card_->fail_config_restores(50);
    EXPECT_EQ(ch.ioctl(IOCTL_QNVCARD_RESET).status, QNVCARD_STATUS_RESET_NOT_RESTORED);
    EXPECT_EQ(log_.count(log_code::restore_failed), 1u);
    EXPECT_EQ(driver_->board_state(0), board_offline);
    // The card does not answer; the next read restores it and goes on,
    // with the interrupt that the failed reset had disconnected.
    EXPECT_TRUE(echo_works(ch));
    EXPECT_EQ(log_.count(log_code::strange_value, "Reinitializing PCI config space."), 1u);
    // The echo may be taken from the shared buffer before the card's
    // interrupt is serviced: the interrupt counts once it arrives.
    EXPECT_TRUE(eventually([&] { return word(status_block(ch), 2) >= 1u; }));
}

TEST_F(Driver_reset, LostConfigurationIsRestoredByTheNextRequest)
{
    Local_channel& ch = open("QNVCARD00", QNVCARD_READ | QNVCARD_WRITE);
    ASSERT_TRUE(echo_works(ch));
    card_->lose_configuration();
    EXPECT_TRUE(echo_works(ch));
    EXPECT_EQ(log_.count(log_code::strange_value, "Reinitializing PCI config space."), 1u);
    EXPECT_EQ(driver_->board_state(0), board_online);
}

TEST_F(Driver_reset, PulseCheckTakesAStoppedBoardOffline)
{
    Local_channel& ch = open("QNVCARD00", QNVCARD_READ | QNVCARD_WRITE);
    auto pending = ch.start_read(100);
    card_->lose_cookie();
    // Within about a second; what waited ends instead of waiting for ever.
    EXPECT_TRUE(eventually([&] { return driver_->board_state(0) == board_offline; }));
    ASSERT_TRUE(pending->wait(patience_ms));
    EXPECT_EQ(pending->result().status, status_device_off_line);
    EXPECT_EQ(ch.read(10).status, status_device_off_line);
    card_->write_cookie();
    EXPECT_EQ(ch.ioctl(IOCTL_QNVCARD_RESET).status, status_success);
    EXPECT_TRUE(echo_works(ch));
}

TEST_F(Driver_reset, DebugLevelThreeLogsTheResetConfiguration)
{
    Local_channel& ch = open("QNVCARD00", 0);
    ASSERT_EQ(ch.ioctl(IOCTL_QNVCARD_SET_DEBUG_LEVEL, le(3), 4).status, status_success);
    ASSERT_EQ(ch.ioctl(IOCTL_QNVCARD_RESET).status, status_success);
    EXPECT_EQ(log_.count(log_code::debug, "PCI info in reset of qnv7700."), 1u);
}

}  // namespace

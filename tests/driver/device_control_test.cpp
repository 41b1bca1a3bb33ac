// The device controls: sizes and values refused, the status block, the read
// mode, the memory test word, the debug level, bit buckets, and who may use
// the controls that reset a chip or change settings.
#include <fstream>

#include "driver_fixture.h"

using namespace drvtest;

namespace {

// Loads the driver with one card at bus 0, slot 6, the position StatusBlockCounts later finds in
// the status block. The card is added before load(), so it is there when the driver starts.
class Driver_control : public Driver_fixture {
protected:
    void SetUp() override
    {
        Driver_fixture::SetUp();
        card_ = &add_card(0, 6);
        ASSERT_TRUE(load());
    }
    Card_model* card_ = nullptr;
};

TEST_F(Driver_control, RefusedSizesAndValues)
{
    Local_channel& ch = open("QNVCARD01", 0);
    struct Case {
        const char* what;
        uint32_t code;
        std::vector<uint8_t> in;
        uint32_t out;
        uint32_t want;
    };
    // Most sizes sit just beside an accepted one: 219 against the 220-byte status block, 7 against
    // the 8 bytes of the memory test and the channel state. A refused request must also report no
    // bytes.
    const std::vector<Case> cases = {
        {"status into 219 bytes", IOCTL_QNVCARD_GET_STATUS, {}, 219, status_invalid_buffer_size},
        {"read mode of 3 bytes", IOCTL_QNVCARD_SET_READ_MODE, {0, 0, 0}, 4, status_invalid_buffer_size},
        {"read mode 1", IOCTL_QNVCARD_SET_READ_MODE, le(1), 4, status_invalid_parameter},
        {"memory test of 7 bytes", IOCTL_QNVCARD_PCI_TEST, std::vector<uint8_t>(7), 8,
         status_invalid_buffer_size},
        {"debug level of 2 bytes", IOCTL_QNVCARD_SET_DEBUG_LEVEL, {1, 0}, 4, status_invalid_buffer_size},
        {"debug level 4", IOCTL_QNVCARD_SET_DEBUG_LEVEL, le(4), 4, status_invalid_parameter},
        {"debug level -1", IOCTL_QNVCARD_SET_DEBUG_LEVEL, le(0xFFFFFFFFu), 4, status_invalid_parameter},
        {"bit buckets of 0 bytes", IOCTL_QNVCARD_SET_BIT_BUCKET_MASK, {}, 4, status_invalid_buffer_size},
        {"channel state into 7 bytes", IOCTL_QNVCARD_GET_CHANNEL_STATE, {}, 7, status_invalid_buffer_size},
        {"unknown code", 0x90002024u, {}, 0, status_invalid_device_request},
        {"another device type", 0x00222000u, {}, 0, status_invalid_device_request},
    };
    // Starting from level 2 makes a change visible: if a refused 4 or -1 were stored, or reset the
    // level to 0, the check after the loop would fail.
    ASSERT_EQ(ch.ioctl(IOCTL_QNVCARD_SET_DEBUG_LEVEL, le(2), 4).status, status_success);
    for (const Case& c : cases) {
        Io_result r = ch.ioctl(c.code, c.in, c.out);
        EXPECT_EQ(r.status, c.want) << c.what;
        EXPECT_EQ(r.information, 0u) << c.what;
    }
    EXPECT_EQ(driver_->debug_level(), 2);  // the refused levels changed nothing
    EXPECT_EQ(ch.ioctl(IOCTL_QNVCARD_NOP).status, status_success);
}

// Follows one 200-byte echo through the counters. Reads of 100 and 10 each leave bytes behind, and
// the 90 left are read later. Queues are numbered two to a channel, reads first: channel 1 has
// queue 2 for reads and queue 3 for writes.
TEST_F(Driver_control, StatusBlockCounts)
{
    auto echo = std::make_shared<Echo_program>();
    card_->set_program(1, echo);
    Local_channel& ch = open("QNVCARD01", QNVCARD_READ | QNVCARD_WRITE);
    ASSERT_EQ(ch.write(pattern(200)).status, status_success);
    ASSERT_EQ(ch.read(100).information, 100u);  // leaves 100 bytes of the echo behind
    auto pending = ch.start_read(10);           // takes 10 more
    ASSERT_TRUE(pending->wait(patience_ms));
    // The buffer is larger than needed on purpose: the result is the 220 bytes of the block, not
    // the 300 offered.
    Io_result r = ch.ioctl(IOCTL_QNVCARD_GET_STATUS, {}, 300);
    ASSERT_EQ(r.status, status_success);
    ASSERT_EQ(r.information, 220u);
    ASSERT_EQ(r.data.size(), 220u);
    EXPECT_EQ(word(r.data, 0), 0u);  // bus
    EXPECT_EQ(word(r.data, 1), 6u);  // slot
    // Interrupts and doorbells depend on how the work was timed, so only a lower bound is checked.
    EXPECT_GE(word(r.data, 2), 1u);  // interrupts
    EXPECT_GE(word(r.data, 3), 1u);  // doorbells
    EXPECT_EQ(word(r.data, 5), 2u);  // reads so far
    EXPECT_EQ(word(r.data, 6), 1u);  // writes
    EXPECT_EQ(word(r.data, queue_word(2, 1)), 2u);
    EXPECT_GE(word(r.data, queue_word(2, 2)), 2u);  // deliveries that left bytes behind
    EXPECT_EQ(word(r.data, queue_word(2, 5)), status_buffer_overflow);
    // 200 bytes travel as 128 and 72, and only the first piece has another after it.
    EXPECT_EQ(word(r.data, queue_word(3, 2)), 1u);  // 200 bytes: one piece before the last
    // A waiting request shows in word 0 of its queue when the block is read.
    EXPECT_EQ(ch.read(1000).information, 90u);
    // The 90 bytes have emptied the channel, so this read has nothing to take and stays in the
    // queue.
    auto waiting = ch.start_read(10);
    EXPECT_EQ(word(status_block(ch), queue_word(2, 0)), 1u);
    // The cancelled read has to be finished before the counters are cleared, so that it can't
    // touch the ones checked afterwards.
    waiting->cancel();
    waiting->wait();

    // Clearing zeroes the request counters but keeps what describes the card and the channel: the
    // slot and the status that a partial read gives.
    EXPECT_EQ(ch.ioctl(IOCTL_QNVCARD_CLEAR_STATUS).status, status_success);
    std::vector<uint8_t> after = status_block(ch);
    EXPECT_EQ(word(after, 1), 6u);
    EXPECT_EQ(word(after, 4), 1u);  // only the GET_STATUS that read it
    EXPECT_EQ(word(after, 5), 0u);
    EXPECT_EQ(word(after, queue_word(2, 5)), status_buffer_overflow);
}

TEST_F(Driver_control, ReadModeBelongsToTheChannelUntilTheNextReader)
{
    // Opened with no read access, so this handle can set and inspect the mode without counting as
    // the channel's reader.
    Local_channel& ctl = open("QNVCARD02", 0, 1);
    ASSERT_EQ(ctl.ioctl(IOCTL_QNVCARD_SET_READ_MODE, le(0), 4).information, 4u);
    EXPECT_EQ(word(status_block(ctl), queue_word(4, 5)), status_success);
    ctl.ioctl(IOCTL_QNVCARD_CLEAR_STATUS);
    EXPECT_EQ(word(status_block(ctl), queue_word(4, 5)), status_success);  // survives
    {
        // The open itself brings the default back. The braces end only the reference; nothing here
        // closes the handle before the check.
        Local_channel& reader = open("QNVCARD02", QNVCARD_READ, 2);
        (void)reader;
    }
    EXPECT_EQ(word(status_block(ctl), queue_word(4, 5)), status_buffer_overflow);  // back to the default
}

TEST_F(Driver_control, MemoryTestWord)
{
    Local_channel& ch = open("QNVCARD00", 0);
    const uint32_t top = card_->mapped();
    // The request is two words, offset then value, and the answer has the same layout with the
    // word found at that offset.
    auto test = [&](uint32_t offset, uint32_t value) {
        std::vector<uint8_t> in = le(offset);
        std::vector<uint8_t> v = le(value);
        in.insert(in.end(), v.begin(), v.end());
        return ch.ioctl(IOCTL_QNVCARD_PCI_TEST, in, 8);
    };
    Io_result r = test(0x100, 0x12345678);
    EXPECT_EQ(r.status, status_success);
    EXPECT_EQ(r.information, 8u);
    EXPECT_EQ(word(r.data, 0), 0x100u);
    EXPECT_EQ(word(r.data, 1), 0x12345678u);
    // Read from the card's side, so the value must have reached its memory and not just been
    // echoed by the driver.
    EXPECT_EQ(card_->read32(1, 0x100), 0x12345678u);
    // All ones only reads: the cookie word stays.
    EXPECT_EQ(test(top - 4, 0xFFFFFFFFu).status, status_success);
    EXPECT_EQ(card_->shared_word(4), cookie_ready);
    // Nothing outside the mapped window.
    EXPECT_EQ(test(top - 3, 0).status, status_invalid_parameter);
    EXPECT_EQ(test(top, 0).status, status_invalid_parameter);
    EXPECT_EQ(test(0xFFFFFFFEu, 0).status, status_invalid_parameter);
    EXPECT_EQ(card_->shared_word(4), cookie_ready);
}

TEST_F(Driver_control, ChannelStateShowsBothBufferWords)
{
    auto rec = std::make_shared<Recorder>();
    card_->set_program(3, rec);
    Local_channel& ch = open("QNVCARD03", QNVCARD_WRITE);
    // Holding the chip before the write starts keeps the first piece in the buffer long enough to
    // be seen.
    card_->hold(true);
    auto w = ch.start_write(pattern(130));
    card_->channel(3).send(pattern(20));  // held: stays with the chip
    EXPECT_FALSE(w->wait(50));
    Io_result st = ch.ioctl(IOCTL_QNVCARD_GET_CHANNEL_STATE, {}, 8);
    EXPECT_EQ(st.information, 8u);
    EXPECT_EQ(word(st.data, 0), 0u);
    // 130 bytes go as 128 and 2. The first piece shows its length, 0x80, with the top bit set
    // because another follows; the 20-byte message below fits one piece and shows as plain 20.
    EXPECT_EQ(word(st.data, 1), 0x80000080u);
    card_->hold(false);
    EXPECT_TRUE(w->wait(patience_ms));
    // No read is open on this channel, so once the chip is released the message stays in the
    // buffer, where its word can be polled.
    EXPECT_TRUE(
        eventually([&] { return word(ch.ioctl(IOCTL_QNVCARD_GET_CHANNEL_STATE, {}, 8).data, 0) == 20u; }));
}

TEST_F(Driver_control, BitBucketMaskIsWrittenToTheSettings)
{
    Local_channel& ch = open("QNVCARD00", 0);
    Io_result r = ch.ioctl(IOCTL_QNVCARD_SET_BIT_BUCKET_MASK, le(0x5), 4);
    EXPECT_EQ(r.status, status_success);
    EXPECT_EQ(r.information, 4u);
    // A fresh Settings object on the same path shows that the mask reached the file, not only the
    // driver's memory. The value 0x5 sets the bits of channels 0 and 2.
    Settings reread(settings_path_);
    uint32_t v = 0;
    ASSERT_EQ(reread.query_dword("Cards\\0", "BitBucketMask", v), status_success);
    EXPECT_EQ(v, 5u);
}

TEST_F(Driver_control, BitBucketMaskThatCannotBeStoredIsReported)
{
    Local_channel& ch = open("QNVCARD00", 0);
    // The settings file's folder becomes a file: nothing can be written.
    std::filesystem::remove(settings_path_);
    // An ordinary file takes the folder's place because nothing can be created beneath a file,
    // even by root, whereas removed permissions would not stop root.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(std::filesystem::path(dir_).parent_path());
    std::ofstream(dir_) << "in the way";
    Io_result r = ch.ioctl(IOCTL_QNVCARD_SET_BIT_BUCKET_MASK, le(1), 4);
    EXPECT_NE(r.status, status_success);
    EXPECT_EQ(log_.count(log_code::bit_bucket_write), 1u);
    // Frees the path again, so that a folder can be made there later.
    std::filesystem::remove(dir_);
}

// Resetting a chip and changing the driver's settings are for the owner
// (and root); anyone who may open a channel may use the rest.
TEST_F(Driver_control, OwnerOnlyControls)
{
    // Root passes the owner check whoever the owner is, so the stranger must be neither: 4343
    // against owner 4242 when run as root, otherwise the next user number, such as 1001 for 1000.
    if (getuid() == 0)
        owner_ = 4242;  // as root, make the test's user someone else
    // Channels go before the driver they were opened on; the reload then starts a driver with the
    // owner set above.
    channels_.clear();
    driver_.reset();
    ASSERT_TRUE(load());
    uint32_t stranger = getuid() == 0 ? 4343 : getuid() + 1;
    std::unique_ptr<Local_channel> ch;
    ASSERT_EQ(Local_channel::open(*driver_, "QNVCARD00", QNVCARD_READ, Client{55, stranger}, ch),
              status_success);
    EXPECT_EQ(ch->ioctl(IOCTL_QNVCARD_RESET).status, status_access_denied);
    EXPECT_EQ(ch->ioctl(IOCTL_QNVCARD_SET_BIT_BUCKET_MASK, le(1), 4).status, status_access_denied);
    EXPECT_EQ(ch->ioctl(IOCTL_QNVCARD_SET_DEBUG_LEVEL, le(3), 4).status, status_access_denied);
    // The refusals must come before any effect: the chip was not reset and the new driver is still
    // at level 0.
    EXPECT_EQ(card_->resets(), 0);
    EXPECT_EQ(driver_->debug_level(), 0);
    EXPECT_EQ(ch->ioctl(IOCTL_QNVCARD_GET_STATUS, {}, 220).status, status_success);
    EXPECT_EQ(ch->ioctl(IOCTL_QNVCARD_SET_READ_MODE, le(0), 4).status, status_success);
    std::unique_ptr<Local_channel> owner;
    ASSERT_EQ(Local_channel::open(*driver_, "QNVCARD01", 0, Client{56, owner_}, owner), status_success);
    EXPECT_EQ(owner->ioctl(IOCTL_QNVCARD_RESET).status, status_success);
    // User 0 is not the owner here, yet may change settings too.
    std::unique_ptr<Local_channel> root;
    ASSERT_EQ(Local_channel::open(*driver_, "QNVCARD01", 0, Client{57, 0}, root), status_success);
    EXPECT_EQ(root->ioctl(IOCTL_QNVCARD_SET_DEBUG_LEVEL, le(1), 4).status, status_success);
}

TEST_F(Driver_control, DebugLevelThreeLogsEachRequest)
{
    Local_channel& ch = open("QNVCARD00", QNVCARD_WRITE);
    ASSERT_EQ(ch.ioctl(IOCTL_QNVCARD_SET_DEBUG_LEVEL, le(3), 4).status, status_success);
    // Drops whatever raising the level logged, so the counts cover just the write and the NOP.
    log_.clear();
    ch.write(bytes("x"));
    ch.ioctl(IOCTL_QNVCARD_NOP);
    EXPECT_EQ(log_.count(log_code::debug, "RW Dispatch routine starting."), 1u);
    std::vector<Log_entry> e = log_.entries();
    // The write's message ends in these same words, so a count of 1 also needs log_.count not to
    // match them in the middle of a text.
    ASSERT_EQ(log_.count(log_code::debug, "Dispatch routine starting."), 1u);
    // The NOP was the last request, so its entry has to be the last one in the log.
    EXPECT_EQ(e.back().major, 14);
    EXPECT_EQ(e.back().control_code, IOCTL_QNVCARD_NOP);
    EXPECT_EQ(e.back().dump, std::vector<uint32_t>{100});  // the requesting process
}

}  // namespace

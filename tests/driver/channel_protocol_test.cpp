// The data path through the shared buffers: pieces of writes, the message
// rules of reads, discarded channels and cancellation.
#include "driver_fixture.h"

using namespace drvtest;

namespace {

class Driver_channel : public Driver_fixture {
protected:
    void SetUp() override
    {
        Driver_fixture::SetUp();
        card_ = &add_card(0, 1);
        card_->set_program(2, recorder_);
        ASSERT_TRUE(load());
    }
    Card_model* card_ = nullptr;
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(Driver_channel, WriteTravelsIn128BytePieces)
{
    Local_channel& ch = open("QNVCARD02", QNVCARD_WRITE);
    std::vector<uint8_t> data = pattern(300);
    Io_result r = ch.write(data);
    EXPECT_EQ(r.status, status_success);
    EXPECT_EQ(r.information, 300u);
    EXPECT_EQ(card_->pieces_taken(5), (std::vector<uint32_t>{0x80000080u, 0x80000080u, 0x0000002Cu}));
    std::vector<uint8_t> got;
    ASSERT_TRUE(recorder_->next(got));
    EXPECT_EQ(got, data);
    // Two pieces were not the last of their request.
    std::vector<uint8_t> sb = status_block(ch);
    EXPECT_EQ(word(sb, queue_word(5, 2)), 2u);
    EXPECT_EQ(word(sb, queue_word(5, 1)), 1u);
}

TEST_F(Driver_channel, WriteCompletesOnlyWhenTheChipTookTheLastPiece)
{
    Local_channel& ch = open("QNVCARD02", QNVCARD_WRITE);
    card_->hold(true);
    auto w = ch.start_write(pattern(44));
    EXPECT_FALSE(w->wait(150));
    // The piece sits in the buffer, announced to the chip.
    Io_result st = ch.ioctl(IOCTL_QNVCARD_GET_CHANNEL_STATE, {}, 8);
    EXPECT_EQ(word(st.data, 1), 44u);
    EXPECT_GE(card_->doorbell_rings(), 1u);
    card_->hold(false);
    ASSERT_TRUE(w->wait(patience_ms));
    EXPECT_EQ(w->result().status, status_success);
    EXPECT_EQ(w->result().information, 44u);
}

// How reads meet messages: a read never holds bytes of two messages, and a
// read that takes only part of a message says so (unless asked not to).
TEST_F(Driver_channel, ReadSizes)
{
    struct Step {
        uint32_t length;
        uint32_t information;
        uint32_t status;
    };
    struct Case {
        const char* what;
        std::vector<size_t> messages;
        int read_mode;  // -1: as opened; else SET_READ_MODE value
        std::vector<Step> reads;
    };
    const uint32_t ok = status_success, partial = status_buffer_overflow;
    const std::vector<Case> cases = {
        {"300-byte message into 1000", {300}, -1, {{1000, 300, ok}}},
        {"50-byte piece in reads of 10",
         {50},
         -1,
         {{10, 10, partial}, {10, 10, partial}, {10, 10, partial}, {10, 10, partial}, {10, 10, ok}}},
        {"300 bytes in reads of 200", {300}, -1, {{200, 200, partial}, {200, 100, ok}}},
        {"exactly one piece", {128}, -1, {{128, 128, ok}}},
        {"two messages, two reads", {5, 7}, -1, {{100, 5, ok}, {100, 7, ok}}},
        {"read mode 0: partial reads succeed", {50}, 0, {{30, 30, ok}, {30, 20, ok}}},
        {"read mode 4096", {300}, 4096, {{200, 200, partial}, {200, 100, ok}}},
    };
    for (const Case& c : cases) {
        channels_.clear();
        Local_channel& ch = open("QNVCARD02", QNVCARD_READ);
        if (c.read_mode >= 0) {
            ASSERT_EQ(ch.ioctl(IOCTL_QNVCARD_SET_READ_MODE, le(uint32_t(c.read_mode)), 4).status, ok);
        }
        std::vector<uint8_t> all;
        uint8_t seed = 1;
        for (size_t n : c.messages) {
            std::vector<uint8_t> m = pattern(n, seed++);
            all.insert(all.end(), m.begin(), m.end());
            card_->channel(2).send(m);
        }
        std::vector<uint8_t> got;
        for (size_t i = 0; i < c.reads.size(); ++i) {
            Io_result r = ch.read(c.reads[i].length);
            EXPECT_EQ(r.information, c.reads[i].information) << c.what << " read " << i;
            EXPECT_EQ(r.status, c.reads[i].status) << c.what << " read " << i;
            got.insert(got.end(), r.data.begin(), r.data.end());
        }
        EXPECT_EQ(got, all) << c.what;
        EXPECT_EQ(card_->channel(2).outgoing(), 0u) << c.what;
    }
}

TEST_F(Driver_channel, DataWaitsForTheNextRead)
{
    card_->channel(2).send(bytes("early"));
    EXPECT_TRUE(eventually([&] { return card_->channel(2).outgoing() == 0; }));
    Local_channel& ch = open("QNVCARD02", QNVCARD_READ);
    Io_result r = ch.read(64);
    EXPECT_EQ(r.status, status_success);
    EXPECT_EQ(r.data, bytes("early"));
}

TEST_F(Driver_channel, PendingReadGetsDataAsItArrives)
{
    Local_channel& ch = open("QNVCARD02", QNVCARD_READ);
    auto r = ch.start_read(1000);
    EXPECT_FALSE(r->wait(50));
    card_->channel(2).send(pattern(700));
    ASSERT_TRUE(r->wait(patience_ms));
    EXPECT_EQ(r->result().data, pattern(700));
}

TEST_F(Driver_channel, DiscardedChannelThrowsOutputAway)
{
    Local_channel& ctl = open("QNVCARD02", 0, 1);
    ASSERT_EQ(ctl.ioctl(IOCTL_QNVCARD_SET_BIT_BUCKET_MASK, le(1u << 2), 4).status, status_success);
    {
        Local_channel& reader = open("QNVCARD02", QNVCARD_READ, 1);
        reader.close();  // the channel goes into discard mode when its reader leaves
    }
    card_->channel(2).send(pattern(500));
    EXPECT_TRUE(eventually([&] {
        return card_->channel(2).outgoing() == 0 &&
               word(ctl.ioctl(IOCTL_QNVCARD_GET_CHANNEL_STATE, {}, 8).data, 0) == 0;
    }));
    Local_channel& reader = open("QNVCARD02", QNVCARD_READ, 2);
    card_->channel(2).send(bytes("new"));
    EXPECT_EQ(reader.read(1000).data, bytes("new"));
}

// A piece left part-read and then thrown away (a bit-bucket channel with
// no read waiting) takes the driver's place in it along: the next piece is
// read from its start, not at the offset the first read stopped at.
TEST_F(Driver_channel, APieceThrownAwayPartReadLeavesTheNextWhole)
{
    Local_channel& reader = open("QNVCARD02", QNVCARD_READ, 1);
    ASSERT_EQ(reader.ioctl(IOCTL_QNVCARD_SET_READ_MODE, le(0u), 4).status, status_success);
    const std::vector<uint8_t> m = pattern(50);
    card_->channel(2).send(m);
    Io_result first = reader.read(30);
    EXPECT_EQ(first.status, status_success);
    EXPECT_EQ(first.data, std::vector<uint8_t>(m.begin(), m.begin() + 30));
    Local_channel& ctl = open("QNVCARD02", 0, 2);
    ASSERT_EQ(ctl.ioctl(IOCTL_QNVCARD_SET_BIT_BUCKET_MASK, le(1u << 2), 4).status, status_success);
    // A read on another channel has the driver look at every buffer: the
    // rest of the piece, which no read waits for, is thrown away.
    Local_channel& other = open("QNVCARD03", QNVCARD_READ, 3);
    card_->channel(3).send(bytes("x"));
    EXPECT_EQ(other.read(10).data, bytes("x"));
    EXPECT_TRUE(
        eventually([&] { return word(ctl.ioctl(IOCTL_QNVCARD_GET_CHANNEL_STATE, {}, 8).data, 0) == 0; }));
    ASSERT_EQ(ctl.ioctl(IOCTL_QNVCARD_SET_BIT_BUCKET_MASK, le(0u), 4).status, status_success);
    card_->channel(2).send(bytes("new"));
    Io_result next = reader.read(1000);
    EXPECT_EQ(next.status, status_success);
    EXPECT_EQ(next.data, bytes("new"));
}

TEST_F(Driver_channel, CancelledWriteDropsItsPiece)
{
    Local_channel& ch = open("QNVCARD02", QNVCARD_WRITE);
    card_->hold(true);
    auto w = ch.start_write(pattern(200));
    EXPECT_FALSE(w->wait(50));
    w->cancel();
    ASSERT_TRUE(w->wait(patience_ms));
    EXPECT_EQ(w->result().status, status_cancelled);
    EXPECT_EQ(w->result().information, 0u);
    EXPECT_EQ(word(ch.ioctl(IOCTL_QNVCARD_GET_CHANNEL_STATE, {}, 8).data, 1), 0u);
    card_->hold(false);
    // The next write arrives whole and alone.
    EXPECT_EQ(ch.write(bytes("after")).status, status_success);
    std::vector<uint8_t> got;
    ASSERT_TRUE(recorder_->next(got));
    EXPECT_EQ(got, bytes("after"));
    EXPECT_EQ(card_->pieces_taken(5), std::vector<uint32_t>{5u});
}

TEST_F(Driver_channel, ReadCancelledInsideAMessageLeavesTheNextReadWhole)
{
    Local_channel& ch = open("QNVCARD02", QNVCARD_READ);
    card_->limit_pieces(1);
    std::vector<uint8_t> m = pattern(300);
    card_->channel(2).send(m);
    auto r = ch.start_read(1000);
    // The first piece arrives; the read waits for the rest.
    EXPECT_TRUE(eventually(
        [&] { return card_->channel(2).outgoing() == 1 && word(status_block(ch), queue_word(4, 4)) == 1; }));
    EXPECT_FALSE(r->done());
    r->cancel();
    ASSERT_TRUE(r->wait(patience_ms));
    EXPECT_EQ(r->result().status, status_cancelled);
    EXPECT_EQ(r->result().information, 0u);
    card_->limit_pieces(-1);
    // The rest of the message lands at the start of the next read.
    Io_result n = ch.read(1000);
    EXPECT_EQ(n.status, status_success);
    EXPECT_EQ(n.data, std::vector<uint8_t>(m.begin() + 128, m.end()));
}

TEST_F(Driver_channel, CleanupCancelsOnlyThatHandlesRequests)
{
    card_->hold(true);
    std::unique_ptr<Local_channel> reader;
    ASSERT_EQ(Local_channel::open(*driver_, "QNVCARD02", QNVCARD_READ, process(1), reader), status_success);
    Local_channel& writer = open("QNVCARD02", QNVCARD_WRITE, 2);
    auto r = reader->start_read(10);
    auto w = writer.start_write(bytes("stays"));
    reader.reset();
    ASSERT_TRUE(r->wait(patience_ms));
    EXPECT_EQ(r->result().status, status_cancelled);
    EXPECT_FALSE(w->wait(100));
    card_->hold(false);
    ASSERT_TRUE(w->wait(patience_ms));
    EXPECT_EQ(w->result().status, status_success);
}

// Cancelling a write that waits behind another leaves the one under way
// alone: its pieces go on from where they were and the board gets it whole.
TEST_F(Driver_channel, CancellingAWaitingWriteLeavesTheOneUnderWayWhole)
{
    Local_channel& ch = open("QNVCARD02", QNVCARD_WRITE);
    card_->hold(true);
    const std::vector<uint8_t> first = pattern(300, 5);
    auto a = ch.start_write(first);
    auto b = ch.start_write(pattern(50, 7));
    Io_result st = ch.ioctl(IOCTL_QNVCARD_GET_CHANNEL_STATE, {}, 8);
    EXPECT_EQ(word(st.data, 1), 0x80000080u);  // the first piece of the first write waits for the chip
    b->cancel();
    ASSERT_TRUE(b->wait(patience_ms));
    EXPECT_EQ(b->result().status, status_cancelled);
    card_->hold(false);
    ASSERT_TRUE(a->wait(patience_ms));
    EXPECT_EQ(a->result().status, status_success);
    EXPECT_EQ(a->result().information, 300u);
    std::vector<uint8_t> got;
    ASSERT_TRUE(recorder_->next(got));
    EXPECT_EQ(got, first);
    EXPECT_EQ(recorder_->waiting(), 0u);
}

TEST_F(Driver_channel, ZeroLengthRequestsAreRefused)
{
    Local_channel& ch = open("QNVCARD02", QNVCARD_READ | QNVCARD_WRITE);
    EXPECT_EQ(ch.read(0).status, status_invalid_buffer_size);
    EXPECT_EQ(ch.write(std::vector<uint8_t>{}).status, status_invalid_buffer_size);
    std::vector<uint8_t> sb = status_block(ch);
    EXPECT_EQ(word(sb, queue_word(4, 3)), 1u);
    EXPECT_EQ(word(sb, queue_word(5, 3)), 1u);
    EXPECT_EQ(word(sb, queue_word(4, 1)), 1u);  // counted as received too
}

TEST_F(Driver_channel, ChannelsAreIndependent)
{
    auto echo = std::make_shared<Echo_program>();
    card_->set_program(0, echo);
    card_->set_program(3, echo);
    Local_channel& a = open("QNVCARD00", QNVCARD_READ | QNVCARD_WRITE);
    Local_channel& b = open("QNVCARD03", QNVCARD_READ | QNVCARD_WRITE);
    auto ra = a.start_read(5000);
    auto rb = b.start_read(5000);
    EXPECT_EQ(b.write(pattern(1000, 9)).status, status_success);
    EXPECT_EQ(a.write(pattern(333, 3)).status, status_success);
    ASSERT_TRUE(ra->wait(patience_ms));
    ASSERT_TRUE(rb->wait(patience_ms));
    EXPECT_EQ(ra->result().data, pattern(333, 3));
    EXPECT_EQ(rb->result().data, pattern(1000, 9));
}

TEST_F(Driver_channel, ManyMessagesBothWays)
{
    card_->set_program(1, std::make_shared<Echo_program>());
    Local_channel& ch = open("QNVCARD01", QNVCARD_READ | QNVCARD_WRITE);
    for (int i = 0; i < 200; ++i) {
        std::vector<uint8_t> m = pattern(1 + (i * 37) % 600, uint8_t(i));
        auto r = ch.start_read(1000);
        ASSERT_EQ(ch.write(m).status, status_success) << i;
        ASSERT_TRUE(r->wait(patience_ms)) << i;
        ASSERT_EQ(r->result().data, m) << i;
    }
}

}  // namespace

// The ports' byte buffers: ring storage with end marks, the receive side's
// pacing and inter-packet gaps, the transmit side's send threshold, and
// what overflowing and emptying them reports.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "gui/board/qzbus_buffer.h"

namespace {

// A receive connection with a queue of packets; counts what it was asked.
class Fake_rx : public CQzBusPortRxConnection {
public:
    std::deque<std::vector<uint8_t>> packets;
    size_t offset = 0;
    uint32_t interpacket_time = 1000;
    int asked = 0;

    bool InitializeRxPort(int, int, const CQzBusPortInitParams&, uint32_t&) override { return true; }
    void CloseRxPort(uint32_t) override {}
    bool GetNextByte(uint32_t, uint32_t, uint8_t& byte, bool& end) override
    {
        ++asked;
        end = false;
        if (packets.empty())
            return false;
        byte = packets.front()[offset++];
        if (offset == packets.front().size()) {
            end = true;
            offset = 0;
            packets.pop_front();
        }
        return true;
    }
    uint32_t GetInterpacketTime(uint32_t) override { return interpacket_time; }
};

class Fake_tx : public CQzBusPortTxConnection {
public:
    std::vector<std::pair<uint8_t, bool>> sent;
    bool InitializeTxPort(int, int, const CQzBusPortInitParams&, uint32_t&) override { return true; }
    void CloseTxPort(uint32_t) override {}
    void SendNextByte(uint32_t, uint32_t, uint8_t byte, bool end) override { sent.push_back({byte, end}); }
};

std::vector<uint8_t> bytes(int n, uint8_t first = 1)
{
    std::vector<uint8_t> v;
    for (int i = 0; i < n; ++i)
        v.push_back(static_cast<uint8_t>(first + i));
    return v;
}

TEST(QzBusPortBuffer, PutBytesMarksTheEndOnlyWhenEveryByteFitted)
{
    struct Case {
        int room;
        int count;
        int stored;
        int ends;
    };
    for (const Case c : {Case{8, 5, 5, 1}, Case{8, 8, 8, 1}, Case{4, 6, 4, 0}, Case{0, 3, 0, 0}}) {
        CQzBusPortBuffer b;
        b.SetSize(8);
        const std::vector<uint8_t> fill = bytes(8 - c.room, 0x40);
        if (!fill.empty()) {
            ASSERT_EQ(b.PutBytes(static_cast<int>(fill.size()), fill.data(), false),
                      static_cast<int>(fill.size()));
        }
        const std::vector<uint8_t> in = bytes(c.count);
        EXPECT_EQ(b.PutBytes(c.count, in.data(), true), c.stored) << c.room << "/" << c.count;
        EXPECT_EQ(b.PacketEnds(), c.ends) << c.room << "/" << c.count;
    }
}

TEST(QzBusPortBuffer, RingWrapsAndKeepsEachByteWithItsMark)
{
    CQzBusPortBuffer b;
    b.SetSize(5);
    const std::vector<uint8_t> a = bytes(4, 10);
    ASSERT_EQ(b.PutBytes(4, a.data(), true), 4);
    uint8_t byte = 0;
    bool end = false;
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(b.GetByte(byte, end));
    const std::vector<uint8_t> c = bytes(4, 20);  // wraps past the last index
    ASSERT_EQ(b.PutBytes(4, c.data(), true), 4);
    EXPECT_FALSE(b.PutByte(99, false));  // full
    std::vector<std::pair<int, bool>> out;
    while (!b.GetByte(byte, end))
        out.push_back({byte, end});
    EXPECT_EQ(out, (std::vector<std::pair<int, bool>>{
                       {13, true}, {20, false}, {21, false}, {22, false}, {23, true}}));
    EXPECT_EQ(b.PacketEnds(), 0);
}

// Words as the receive engine takes them: up to four bytes, stopping at a
// packet end; big-endian packs the first byte highest.
TEST(QzBusPortBuffer, WordsPackInEitherByteOrder)
{
    struct Case {
        bool big_endian;
        int packet;
        uint32_t word;
        int count;
        bool end;
    };
    for (const Case c : {Case{true, 3, 0x010203, 3, true}, Case{false, 3, 0x030201, 3, true},
                         Case{true, 6, 0x01020304, 4, false}, Case{false, 4, 0x04030201, 4, true}}) {
        CQzBusPortBuffer b;
        b.SetSize(16);
        const std::vector<uint8_t> in = bytes(c.packet);
        b.PutBytes(c.packet, in.data(), true);
        uint32_t word = 0;
        bool empty = false, end = false;
        EXPECT_EQ(b.GetWord(c.big_endian, word, empty, end), c.count);
        EXPECT_EQ(word, c.word) << std::hex << word;
        EXPECT_EQ(end, c.end);
        EXPECT_FALSE(empty);
    }
}

TEST(QzBusPortBuffer, DumpBreaksLinesAfterTheGivenItems)
{
    CQzBusPortBuffer b;
    b.SetSize(32);
    const std::vector<uint8_t> first = bytes(10, 0xA0);
    const std::vector<uint8_t> rest = bytes(10, 0xB0);
    b.PutBytes(10, first.data(), true);
    b.PutBytes(10, rest.data(), false);
    std::string text;
    b.Dump(16, text);
    EXPECT_EQ(text, "a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 ** b0 b1 b2 b3 b4\r\n"
                    "b5 b6 b7 b8 b9 ");
    CQzBusPortBuffer empty;
    empty.SetSize(4);
    empty.Dump(16, text);
    EXPECT_EQ(text, "");
}

// At 0.1875 bytes a cycle the credit reaches one byte on the sixth cycle
// (1.125). A three-byte packet ends on cycle 16 with the credit spent
// exactly, so its 1000 ns gap at 100 Mbit/s (12.5 bytes) lasts 67 cycles;
// the overshoot of the last gap cycle (0.0625) is the next packet's credit.
// The status views dump a buffer while the worker fills and drains it:
// every dump is whole items of some state the buffer passed through, and
// never reads outside the storage (an emptied buffer's read index is -1).
TEST(QzBusPortBuffer, DumpWhileTheWorkerFillsAndDrains)
{
    CQzBusPortBuffer buffer;
    buffer.SetSize(64);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        const uint8_t bytes[40] = {};
        for (int round = 0; round < 20000; ++round) {
            buffer.PutBytes(1 + round % 40, bytes, round % 3 == 0);
            uint8_t byte = 0;
            bool end = false;
            while (!buffer.GetByte(byte, end)) {
            }
            if (round % 7 == 0)
                buffer.Clear();
        }
        done = true;
    });
    std::string text, bad;
    int dumps = 0;
    while ((!done || dumps == 0) && bad.empty()) {
        buffer.Dump(16, text);
        ++dumps;
        std::string items;
        for (char c : text)
            if (c != '\n')
                items += c == '\r' ? ' ' : c;
        if (items.size() % 3 != 0)
            bad = text;
        for (size_t i = 0; i + 3 <= items.size() && bad.empty(); i += 3)
            if (items.compare(i, 3, "00 ") != 0 && items.compare(i, 3, "** ") != 0)
                bad = text;
    }
    worker.join();
    EXPECT_EQ(bad, "");
}

TEST(QzBusPortRxBuffer, PacingAndInterPacketGap)
{
    Fake_rx rx;
    rx.packets = {bytes(3), bytes(1, 0x10)};
    CQzBusPortRxBuffer b;
    b.Init(64, 0.1875, false, 100, 1000, 0);
    b.SetConnection(&rx, 0);
    bool overflow = false;
    std::vector<int> moved_on;
    int gap_cycles = 0;
    for (int cycle = 1; cycle <= 16 + 67 + 5; ++cycle) {
        const int before = b.ByteCount();
        const bool in_gap = b.Gap() > 0;
        b.Tick(static_cast<uint32_t>(cycle), overflow);
        ASSERT_FALSE(overflow);
        gap_cycles += in_gap;
        if (cycle == 16) {
            EXPECT_DOUBLE_EQ(b.Gap(), 12.5);
            EXPECT_DOUBLE_EQ(b.Credit(), 0.0);
        }
        if (b.ByteCount() != before)
            moved_on.push_back(cycle);
    }
    EXPECT_EQ(moved_on, (std::vector<int>{6, 11, 16, 16 + 67 + 5}));
    EXPECT_EQ(gap_cycles, 67);
}

TEST(QzBusPortRxBuffer, FullBufferDropsTheByteAndSaysSo)
{
    Fake_rx rx;
    rx.packets = {bytes(6)};
    CQzBusPortRxBuffer b;
    b.Init(4, 8.0, false, 100, 1000, 0);
    b.SetConnection(&rx, 0);
    bool overflow = false;
    b.Tick(1, overflow);
    EXPECT_TRUE(overflow);
    EXPECT_EQ(b.ByteCount(), 4);
    EXPECT_EQ(rx.asked, 5);  // the fifth byte was taken and dropped, then it stopped
}

TEST(QzBusPortRxBuffer, EmptyBufferUnderflowsAndUnboundedReadsTheConnection)
{
    Fake_rx rx;
    rx.packets = {bytes(3)};
    CQzBusPortRxBuffer paced;
    paced.Init(16, 0.1, false, 100, 1000, 0);
    paced.SetConnection(&rx, 0);
    uint32_t word = 0;
    bool end = false, underflow = false;
    EXPECT_EQ(paced.GetWord(1, word, end, underflow), 0);
    EXPECT_TRUE(underflow);

    CQzBusPortRxBuffer unbounded;
    unbounded.Init(16, 0.1, true, 100, 1000, 0);
    unbounded.SetConnection(&rx, 0);
    EXPECT_EQ(unbounded.GetWord(1, word, end, underflow), 3);
    EXPECT_EQ(word, 0x010203u);
    EXPECT_TRUE(end);
    EXPECT_FALSE(underflow);
    EXPECT_EQ(unbounded.ByteCount(), 0);
    EXPECT_DOUBLE_EQ(unbounded.IdleTime(), 12.5);
}

// A transmit buffer sends on once it holds more than the send threshold or
// a whole packet, after its packet gap.
TEST(QzBusPortTxBuffer, SendThresholdOneTwentyEightAgainstOneTwentyNine)
{
    struct Case {
        int held;
        bool end;
        bool sends;
    };
    for (const Case c :
         {Case{100, false, false}, Case{128, false, false}, Case{129, false, true}, Case{100, true, true}}) {
        Fake_tx tx;
        CQzBusPortTxBuffer b;
        b.Init(256, 1.0, 0.5, false, 128);
        b.SetConnection(&tx, 0);
        bool overflow = false, underflow = false;
        for (int i = 0; i + 4 <= c.held; i += 4)
            b.PutWord32(0, 4, 0x01020304, c.end && i + 4 == c.held, overflow);
        for (int i = c.held / 4 * 4; i < c.held; ++i)
            b.PutWord32(0, 1, 7, false, overflow);
        for (int cycle = 1; cycle <= 4; ++cycle)
            b.Tick(static_cast<uint32_t>(cycle), underflow);
        EXPECT_EQ(!tx.sent.empty(), c.sends) << c.held << (c.end ? " with end" : "");
        EXPECT_FALSE(underflow);
    }
}

TEST(QzBusPortTxBuffer, OverflowStoresWhatFitsAndEndsNothing)
{
    CQzBusPortTxBuffer b;
    b.Init(6, 1.0, 0, false, 128);
    bool overflow = false;
    b.PutWord64(0, 8, 0x11223344, 0x55667788, true, overflow);
    EXPECT_TRUE(overflow);
    EXPECT_EQ(b.ByteCount(), 6);
    EXPECT_EQ(b.PacketEnds(), 0);
}

TEST(QzBusPortTxBuffer, UnboundedPassesBytesStraightOnWithTheLastMarked)
{
    Fake_tx tx;
    CQzBusPortTxBuffer b;
    b.Init(16, 1.0, 0, true, 128);
    b.SetBigEndian(true);
    b.SetConnection(&tx, 0);
    bool overflow = false;
    b.PutWord64(0, 6, 0xA1A2A3A4, 0xB1B2B3B4, true, overflow);
    EXPECT_EQ(b.ByteCount(), 0);
    EXPECT_EQ(tx.sent,
              (std::vector<std::pair<uint8_t, bool>>{
                  {0xA1, false}, {0xA2, false}, {0xA3, false}, {0xA4, false}, {0xB1, false}, {0xB2, true}}));
}

// A short word of the 32-bit bus carries its bytes in the lanes its enables
// mark: big-endian from bit 31 down, little-endian from bit 0 up.
TEST(QzBusPortTxBuffer, ShortThirtyTwoBitWordsAreReadFromTheirEnabledLanes)
{
    struct Case {
        bool big_endian;
        int count;
        uint32_t word;
        std::vector<uint8_t> bytes;
    };
    for (const Case& c :
         {Case{true, 1, 0xA1000000, {0xA1}}, Case{true, 2, 0xA1A20000, {0xA1, 0xA2}},
          Case{true, 3, 0xA1A2A300, {0xA1, 0xA2, 0xA3}}, Case{true, 4, 0xA1A2A3A4, {0xA1, 0xA2, 0xA3, 0xA4}},
          Case{false, 1, 0x000000A1, {0xA1}}, Case{false, 3, 0x00A3A2A1, {0xA1, 0xA2, 0xA3}},
          Case{false, 4, 0xA4A3A2A1, {0xA1, 0xA2, 0xA3, 0xA4}}}) {
        Fake_tx tx;
        CQzBusPortTxBuffer b;
        b.Init(16, 1.0, 0, true, 128);
        b.SetBigEndian(c.big_endian);
        b.SetConnection(&tx, 0);
        bool overflow = false;
        b.PutWord32(0, c.count, c.word, true, overflow);
        std::vector<uint8_t> sent;
        for (const auto& [byte, end] : tx.sent)
            sent.push_back(byte);
        EXPECT_EQ(sent, c.bytes) << (c.big_endian ? "big" : "little") << "-endian, " << c.count;
        ASSERT_FALSE(tx.sent.empty());
        EXPECT_TRUE(tx.sent.back().second);
        EXPECT_FALSE(overflow);
    }
}

TEST(QzBusPortTxBuffer, EmptyInTheMiddleOfAPacketUnderflows)
{
    Fake_tx tx;
    CQzBusPortTxBuffer b;
    b.Init(256, 4.0, 0, false, 2);
    b.SetConnection(&tx, 0);
    bool overflow = false, underflow = false;
    b.PutWord32(0, 3, 0x010203, false, overflow);  // more than the threshold, no end
    b.Tick(1, underflow);
    EXPECT_TRUE(underflow);
    EXPECT_EQ(tx.sent.size(), 3u);
}

}  // namespace

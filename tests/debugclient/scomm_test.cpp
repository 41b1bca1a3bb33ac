// The framed channel link against a pseudo-terminal: frames byte for byte,
// the CRC against python3-crcmod, drop rules, status and flow control,
// channel operations and the limits of ports and channels.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "debugclient/link_device.h"
#include "debugclient/scomm.h"
#include "pty_peer.h"

using namespace dbglink;
using testutil::Frame;
using testutil::frame;

namespace {

std::string run(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    return out;
}

TEST(Crc16, AgreesWithCrcmodXmodem)
{
    std::mt19937 gen(7);
    std::vector<std::string> inputs = {"123456789", "abc", "", "\x01\x01\x02\x03", std::string(1, '\0')};
    std::string random(1000, '\0');
    for (char& c : random)
        c = static_cast<char>(gen() & 0xFF);
    inputs.push_back(random);
    std::string script = "import crcmod.predefined,sys\nf=crcmod.predefined.mkCrcFun('xmodem')\n";
    for (const std::string& in : inputs) {
        std::string hex;
        for (unsigned char c : in) {
            char b[3];
            std::snprintf(b, sizeof b, "%02x", c);
            hex += b;
        }
        script += "print('%04x' % f(bytes.fromhex('" + hex + "')))\n";
    }
    std::string dir = getenv("TEST_TMPDIR") ? getenv("TEST_TMPDIR") : "/tmp";
    std::string path = dir + "/crc.py";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(script.c_str(), f);
    std::fclose(f);
    std::string out = run("/usr/bin/python3 " + path + " 2>&1");
    std::string want;
    for (const std::string& in : inputs) {
        char b[8];
        std::snprintf(b, sizeof b, "%04x\n", crc16(reinterpret_cast<const uint8_t*>(in.data()), in.size()));
        want += b;
    }
    ASSERT_EQ(out.substr(0, 10), "31c3\n9dd6\n") << "python3-crcmod missing? " << out;
    EXPECT_EQ(out, want);
    EXPECT_EQ(crc16(nullptr, 5), 0);
}

class Link : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(peer_.path().empty());
        testutil::map_link_devices({{"com1", peer_.path()}, {"com2", other_.path()}});
        ASSERT_EQ(SComm_OpenPort("COM1"), 0);
        ch_ = SComm_OpenChannel("com1", 0);
        ASSERT_GE(ch_, 0);
    }
    void TearDown() override { SComm_Shutdown(); }

    testutil::PtyPeer peer_, other_;
    int ch_ = -1;
};

TEST_F(Link, FirstRequestFrameByteForByte)
{
    const uint8_t payload[8] = {0x64, 0, 0, 0, 1, 0, 0, 0};
    ASSERT_EQ(SComm_Send(ch_, 2, payload, 8, 0), 8);
    std::vector<uint8_t> want = {0x01, 0x02, 0x08, 0x00, 0x64, 0x00, 0x00, 0x00, 0x01,
                                 0x01, 0x00, 0x00, 0x00, 0x2A, 0xBE, 0x01, 0x03};
    EXPECT_EQ(peer_.read_bytes(300), want);
}

TEST_F(Link, DataArrivesAndBadFramesAreDropped)
{
    std::vector<uint8_t> wire;
    auto add = [&](const std::vector<uint8_t>& b) { wire.insert(wire.end(), b.begin(), b.end()); };
    add({1, 2, 0x00, 0x01, 0x01, 3});            // three content bytes
    add(frame(0, 0, 2, {0xAA, 0xBB}, false));    // wrong CRC
    auto broken = frame(0, 0, 2, {0xCC, 0xDD});  // a start marker inside a frame
    broken.insert(broken.begin() + 4, {1, 2});
    add(broken);
    add({0xEE, 0xEE});                              // noise between frames
    add(frame(0, 0, 2, {0x01, 0x02, 0x03, 0x01}));  // good, with escaped 01s
    peer_.write_bytes(wire);
    uint8_t got[8] = {};
    ASSERT_EQ(SComm_Receive(ch_, got, 4, 2), 4);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 4), (std::vector<uint8_t>{1, 2, 3, 1}));
    EXPECT_EQ(SComm_Control(ch_, 5, 1, nullptr, 0, 0), 0);  // nothing else came through
    Frame f;
    EXPECT_FALSE(peer_.next_frame(&f, 200));  // and nothing was said back
}

TEST_F(Link, UnknownChannelGetsStatusMinusSix)
{
    peer_.write_bytes(frame(0, 9, 5, {1, 2, 3}));
    Frame f;
    ASSERT_TRUE(peer_.next_frame(&f, 2000));
    EXPECT_TRUE(f.crc_ok);
    EXPECT_EQ(f.kind, 1);
    EXPECT_EQ(f.src, 122);
    EXPECT_EQ(f.dst, 5);
    EXPECT_EQ(f.payload, (std::vector<uint8_t>{1, 0, 0xFA, 0, 0, 0, 0, 0}));
}

TEST_F(Link, FlowControl)
{
    // The peer says not ready: a send without time-out sends nothing.
    peer_.write_bytes(frame(1, 0, 2, {1, 1, 0, 0, 0, 0, 0, 0}));
    for (int i = 0; i < 100 && SComm_Control(ch_, 9, 0, nullptr, 0, 0) != 0; ++i)
        usleep(10000);
    ASSERT_EQ(SComm_Control(ch_, 9, 0, nullptr, 0, 0), 0);
    const uint8_t data[3] = {7, 8, 9};
    EXPECT_EQ(SComm_Send(ch_, 2, data, 3, 0), 0);
    EXPECT_TRUE(peer_.read_bytes(100).empty());

    // With a time-out it asks for room until the peer says ready.
    std::thread answer([&] {
        Frame f;
        if (peer_.next_frame(&f, 3000) && f.kind == 1 && f.payload[1] == 2 && f.payload[2] == 3)
            peer_.write_bytes(frame(1, f.src, 2, {1, 1, 1, 0, 0, 0, 0, 0}));
    });
    EXPECT_EQ(SComm_Send(ch_, 2, data, 3, 3), 3);
    answer.join();
    Frame f;
    bool data_seen = false;
    while (peer_.next_frame(&f, 300))
        data_seen |= f.kind == 0 && f.payload == std::vector<uint8_t>{7, 8, 9};
    EXPECT_TRUE(data_seen);

    // A space query that fits is answered with ready from channel 122.
    peer_.write_bytes(frame(1, 0, 4, {1, 2, 100, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(peer_.next_frame(&f, 2000));
    EXPECT_EQ(f.src, 122);
    EXPECT_EQ(f.dst, 4);
    EXPECT_EQ(f.payload, (std::vector<uint8_t>{1, 1, 1, 0, 0, 0, 0, 0}));

    // Status and reset frames set the channel's words.
    peer_.write_bytes(frame(1, 0, 2, {1, 0, 0xF8, 0, 0, 0, 0, 0}));
    int status = 0;
    for (int i = 0; i < 100 && (status = SComm_Control(ch_, 7, 0, nullptr, 0, 0)) == 0; ++i)
        usleep(10000);
    EXPECT_EQ(status, -8);
    // Data, then a reset: the reset (which also sets ready) empties the queue.
    SComm_Control(ch_, 8, 0, nullptr, 0, 0);
    peer_.write_bytes(frame(0, 0, 2, {5, 5}));
    peer_.write_bytes(frame(1, 0, 2, {1, 3, 0, 0, 0, 0, 0, 0}));
    for (int i = 0; i < 100 && SComm_Control(ch_, 9, 0, nullptr, 0, 0) != 1; ++i)
        usleep(10000);
    EXPECT_EQ(SComm_Control(ch_, 5, 1, nullptr, 0, 0), 0);  // the reset emptied the queue
}

TEST_F(Link, ChannelOperations)
{
    EXPECT_EQ(SComm_Control(ch_, 10, 1, nullptr, 0, 0), 2048);
    uint8_t in[5] = {1, 2, 3, 4, 5}, out[5] = {};
    EXPECT_EQ(SComm_Control(ch_, 3, 1, in, 5, 0), 5);
    EXPECT_EQ(SComm_Control(ch_, 5, 1, nullptr, 0, 0), 5);
    EXPECT_EQ(SComm_Control(ch_, 10, 1, nullptr, 0, 0), 2043);
    EXPECT_EQ(SComm_Control(ch_, 4, 1, out, 5, 0), 5);
    EXPECT_EQ(out[4], 5);
    EXPECT_EQ(SComm_Control(ch_, 6, -8, nullptr, 0, 0), 0);
    EXPECT_EQ(SComm_Control(ch_, 7, 0, nullptr, 0, 0), -8);
    EXPECT_EQ(SComm_Control(ch_, 7, 0, nullptr, 0, 0), 0);  // read clears
    EXPECT_EQ(SComm_Control(ch_, 8, 0, nullptr, 0, 0), 0);
    EXPECT_EQ(SComm_Control(ch_, 9, 0, nullptr, 0, 0), 0);
    EXPECT_EQ(SComm_Control(ch_, 11, 0, nullptr, 0, 0), 0);
    EXPECT_EQ(SComm_Control(ch_, 9, 0, nullptr, 0, 0), 1);
    EXPECT_EQ(SComm_Control(ch_, 12, 1, nullptr, 0, 0), -1);
    EXPECT_EQ(SComm_Control(40, 5, 1, nullptr, 0, 0), -3);
    EXPECT_EQ(SComm_Receive(31, out, 1, 0), -3);  // a slot not open
    // A silent channel: fewer bytes than asked once the time-out passed.
    EXPECT_EQ(SComm_Receive(ch_, out, 8, 1), 0);
}

TEST_F(Link, LengthsAndTheLargestPayloadKeepsItsCrc)
{
    std::vector<uint8_t> big(2049, 0x01);
    EXPECT_EQ(SComm_Send(ch_, 2, big.data(), 2049, 0), -2);
    std::vector<uint8_t> payload(2048);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(SComm_Send(ch_, 2, payload.data(), 2048, 0), 2048);
    Frame f;
    ASSERT_TRUE(peer_.next_frame(&f, 2000));
    EXPECT_EQ(f.payload, payload);
    EXPECT_TRUE(f.crc_ok);
    // And such a frame is taken in whole.
    peer_.write_bytes(frame(0, 0, 2, payload));
    std::vector<uint8_t> got(2048);
    EXPECT_EQ(SComm_Receive(ch_, got.data(), 2048, 2), 2048);
    EXPECT_EQ(got, payload);
}

TEST_F(Link, PortAndChannelLimits)
{
    EXPECT_EQ(SComm_OpenChannel("com1", 0), -5);  // local 0 is taken
    EXPECT_EQ(SComm_OpenChannel("com9", 1), -9);  // no such port
    EXPECT_EQ(SComm_OpenPort("com1"), 0);         // again: the same port
    EXPECT_EQ(SComm_OpenPort("lpt1"), -1);        // no device class fits
    testing::internal::CaptureStdout();
    EXPECT_EQ(SComm_OpenPort("com7"), 0);  // a device that fails still takes an entry
    std::string err = testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find("Device::Device: Error opening com7"), std::string::npos) << err;
    EXPECT_EQ(SComm_OpenPort("com2"), 0);
    EXPECT_EQ(SComm_OpenPort("com8"), -1);  // four ports in all
    std::vector<int> handles;
    for (int local = 1; local < 40; ++local) {
        int h = SComm_OpenChannel("com2", local);
        if (h < 0) {
            EXPECT_EQ(h, -3);
            break;
        }
        handles.push_back(h);
    }
    EXPECT_EQ(handles.size(), 31u);  // 32 slots, one already used
    EXPECT_EQ(SComm_CloseChannel(handles[3]), 0);
    EXPECT_EQ(SComm_OpenChannel("com2", 99), handles[3]);  // the lowest free slot
    EXPECT_EQ(SComm_CloseChannel(32), -3);
}

TEST(LinkBeforePorts, ChannelNeedsAnOpenedLink)
{
    EXPECT_EQ(SComm_OpenChannel("com1", 0), -7);
}

}  // namespace

// Link devices: the serial port in raw mode over a pseudo-terminal, the
// board channel behind its seam, names and the small utilities.
#include <gtest/gtest.h>
#include <termios.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <string>

#include "driver/client/qnvcard.h"

#include "../driver/daemon_process.h"
#include "debugclient/link_device.h"
#include "pty_peer.h"

using namespace dbglink;

// The tests open a Device or WinBcxDev by its link name and compare what it does with what the
// other end of the line sees: a PtyPeer, a stub channel or a driver daemon started for the test.
// The settings file is shared by the tests in one run, so a test whose names must resolve in a
// certain way rewrites the map before it opens a device. Error messages are part of the checked
// behaviour; stdout is captured before the constructor or put that prints them.
extern char** environ;

namespace {

TEST(LinkUtil, LowerCaseInPlace)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"COM1", "com1"}, {"QnvCard00", "qnvcard00"}, {"a-B_9.z", "a-b_9.z"}, {"", ""}};
    for (const auto& c : cases) {
        std::string s = c.in;
        // s.data() is writable, and the function returns the buffer it was given, so one
        // expression both changes the string and yields it.
        EXPECT_STREQ(lower_case_in_place(s.data()), c.out);
    }
    // Null comes back as null instead of being dereferenced.
    EXPECT_EQ(lower_case_in_place(nullptr), nullptr);
}

TEST(LinkUtil, DevicePathsFromTheSettingsFile)
{
    // The second name is written in upper case and looked up in lower case below, so matching must
    // ignore case.
    testutil::map_link_devices({{"com1", "/dev/pts/77"}, {"QNVCARD10", "/tmp/x"}});
    EXPECT_EQ(link_device_path("com1"), "/dev/pts/77");
    EXPECT_EQ(link_device_path("qnvcard10"), "/tmp/x");
    EXPECT_EQ(link_device_path("com3"), "/dev/ttyS2");  // not listed: the usual port
    // Card names have no fallback port, so an unlisted one gives an empty path.
    EXPECT_EQ(link_device_path("qnvcard20"), "");
    // Without a number no serial port can be derived: com3 becomes ttyS2 (number less one), comx
    // becomes nothing.
    EXPECT_EQ(link_device_path("comx"), "");
}

TEST(SerialPort, RawEightNoneOneAndBytesBothWays)
{
    testutil::PtyPeer peer(true);
    termios cooked{};
    ASSERT_EQ(tcgetattr(peer.slave(), &cooked), 0);
    // The terminal must start in line mode, or the raw flags checked later would prove nothing
    // about setDevCtlBlk.
    ASSERT_NE(cooked.c_lflag & ICANON, 0u);
    testutil::map_link_devices({{"com1", peer.path()}});
    Device d("com1");
    ASSERT_TRUE(d.isOpen());
    DevCtlBlk s;
    ASSERT_EQ(d.getDevCtlBlk(&s), 0);
    // dataBits is a code, not a count: 3 selects eight bits, seen below as CS8.
    s.dataBits = 3, s.parity = 0, s.twoStopBits = 0, s.enable = 1, s.baud = 115200;
    ASSERT_EQ(d.setDevCtlBlk(&s), 0);

    termios t{};
    // Line settings belong to the terminal, not to one descriptor, so the peer's own slave
    // descriptor shows what the device set.
    ASSERT_EQ(tcgetattr(peer.slave(), &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // With these flags on, 0x11 and 0x13 would be taken as flow control and 0x0D would arrive as
    // 0x0A.
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
    DevCtlBlk back;
    ASSERT_EQ(d.getDevCtlBlk(&back), 0);
    EXPECT_EQ(back.dataBits, 3);
    EXPECT_EQ(back.baud, 115200u);
    EXPECT_EQ(back.enable, 1);

    // Control characters pass unchanged both ways.
    const uint8_t out[] = {0x01, 0x0A, 0x0D, 0x11, 0x13, 0x03, 0x7F, 0xFF};
    ASSERT_EQ(d.put(out, sizeof out), static_cast<int>(sizeof out));
    EXPECT_EQ(peer.read_bytes(200), std::vector<uint8_t>(out, out + sizeof out));
    peer.write_bytes(std::vector<uint8_t>(out, out + sizeof out));
    uint8_t in[16] = {};
    int got = 0;
    // get may return part of the data, so each call appends after the bytes already there, for at
    // most 20 calls.
    for (int i = 0; i < 20 && got < 8; ++i)
        got += d.get(in + got, 16 - got);
    EXPECT_EQ(std::vector<uint8_t>(in, in + got), std::vector<uint8_t>(out, out + sizeof out));

    // Disabled: nothing moves.
    d.disable();
    // A disabled port reports zero bytes moved, not an error; -1 is kept for the null blocks
    // below.
    EXPECT_EQ(d.put(out, 1), 0);
    EXPECT_EQ(d.get(in, 1), 0);
    EXPECT_EQ(d.setDevCtlBlk(nullptr), -1);
    EXPECT_EQ(d.getDevCtlBlk(nullptr), -1);
}

TEST(SerialPort, PortThatCannotBeOpened)
{
    testutil::map_link_devices({{"com5", "/nonexistent/tty"}});
    testing::internal::CaptureStdout();
    Device d("com5");
    uint8_t b[4] = {1, 2, 3, 4};
    // Enabling a port that failed to open must not make it usable: put and get still move 0 bytes.
    d.enable();
    EXPECT_EQ(d.put(b, 4), 0);
    EXPECT_EQ(d.get(b, 4), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(d.isOpen());
    // The exact match also shows that enable, put and get printed nothing more. Error 2 is ENOENT.
    EXPECT_EQ(out, "Device::Device: Error opening com5, error=2\n");
}

// A board channel whose writes never complete.
class StuckChannel : public BoardChannel {
public:
    int read(uint8_t*, int, int) override { return 0; }
    // Zero means no progress, which keeps put trying until its time-out.
    int write(const uint8_t*, int, int) override { return 0; }
};
std::unique_ptr<BoardChannel> open_stuck(const std::string&, std::string*)
{
    return std::make_unique<StuckChannel>();
}

TEST(BoardChannel, WriteTimeOutAndSettings)
{
    // The opener is process-wide; the old one is put back at the end so that later tests get real
    // channels.
    BoardChannelOpener old = set_board_channel_opener(open_stuck);
    WinBcxDev d("qnvcard00");
    ASSERT_TRUE(d.isOpen());
    testing::internal::CaptureStdout();
    const uint8_t b[3] = {1, 2, 3};
    EXPECT_EQ(d.put(b, 3), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "***Timeout writing to bcx device\n");
    EXPECT_EQ(d.put(b, 0), 0);
    DevCtlBlk s;
    // A marker value: getDevCtlBlk reports success here without filling in the rate.
    s.baud = 4711;
    EXPECT_EQ(d.getDevCtlBlk(&s), 0);
    EXPECT_EQ(s.baud, 4711u);  // left as it was
    EXPECT_EQ(d.getBaudRate(), 230401u);
    set_board_channel_opener(old);
}

TEST(BoardChannel, OverADevicePath)
{
    // The default raw terminal matters: in line mode the byte 4 sent below would be taken as end
    // of file.
    testutil::PtyPeer peer;
    testutil::map_link_devices({{"qnvcard10", peer.path()}});
    WinBcxDev d("qnvcard10");
    ASSERT_TRUE(d.isOpen());
    const uint8_t msg[4] = {9, 8, 7, 6};
    EXPECT_EQ(d.put(msg, 4), 4);
    EXPECT_EQ(peer.read_bytes(200), std::vector<uint8_t>(msg, msg + 4));
    peer.write_bytes({5, 4});
    uint8_t in[8];
    int n = 0;
    for (int i = 0; i < 20 && n == 0; ++i)
        n = d.get(in, 8);
    EXPECT_EQ(n, 2);
    testing::internal::CaptureStdout();
    WinBcxDev missing("qnvcard90");
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Device::Device: Error opening qnvcard90, error=2\n");
}

TEST(BoardChannel, ThroughTheBoardDriver)
{
    // A channel not listed in the settings file is the driver's: here a
    // card model whose channel 0 echoes what it is sent.
    testutil::map_link_devices({});
    std::string dir = std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : "/tmp";
    // The folder carries the test's name, which keeps this daemon's files apart from those of
    // other tests.
    drvtest::Daemon daemon(dir + "/BoardChannel.ThroughTheBoardDriver", {"--program", "0=echo"});
    ASSERT_TRUE(daemon.up()) << daemon.process().err();
    {
        // The inner block closes this device before the next one is opened, while the daemon keeps
        // running.
        WinBcxDev d("qnvcard00");
        ASSERT_TRUE(d.isOpen());
        const uint8_t msg[5] = {1, 2, 0x01, 0x03, 9};
        EXPECT_EQ(d.put(msg, 5), 5);
        uint8_t in[16];
        int n = 0;
        // Up to 600 waits of 100 ms allow about a minute for the echo on a slow machine.
        for (int i = 0; i < 600 && n == 0; ++i)
            n = d.get(in, sizeof in);  // each waits 100 ms
        EXPECT_EQ(std::vector<uint8_t>(in, in + n), std::vector<uint8_t>(msg, msg + 5));
    }
    testing::internal::CaptureStdout();
    WinBcxDev missing("qnvcard30");  // no such board
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Device::Device: Error opening qnvcard30, error=2\n");
}

}  // namespace

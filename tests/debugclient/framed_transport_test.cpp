// The debug client over the framed link: every export against our agent on
// a pseudo-terminal (serial port and board-channel names), late and missing
// answers, and the exchange on the wire as a scripted peer sees it.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "../driver/daemon_process.h"
#include "agent_process.h"
#include "debugclient/dbglink.h"
#include "debugclient/scomm.h"
#include "debugclient/serial_target.h"
#include "export_checks.h"
#include "pty_peer.h"

namespace {

std::string framed_device(const testutil::AgentProcess& agent)
{
    const std::string prefix = "qnvagent: framed link on ";
    for (const std::string& l : agent.lines())
        if (l.rfind(prefix, 0) == 0)
            return l.substr(prefix.size());
    return "";
}

class Framed : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (h_)
            Close_Serial_Connection(h_);
        agent_.stop();
        dbglink::SComm_Shutdown();
        dbglink::serial_set_timeout(5);
    }
    void start(std::vector<std::string> args, const std::string& name = "com1")
    {
        args.insert(args.begin(), {"--no-rpc", "--pty"});
        ASSERT_TRUE(agent_.start(args));
        path_ = framed_device(agent_);
        ASSERT_FALSE(path_.empty());
        testutil::map_link_devices({{name, path_}});
    }

    testutil::AgentProcess agent_;
    std::string path_;
    udbg_handle_t h_ = nullptr;
};

TEST_F(Framed, EveryExportOverASerialPort)
{
    start({});
    ASSERT_EQ(Open_Serial_Connection("COM1", &h_), 0);
    ASSERT_EQ(RS_uDbg_InitLib(h_, nullptr), 0);
    testutil::check_every_export(h_);
    // A word transfer of 512 words goes out in one frame with its CRC.
    std::vector<uint32_t> big(512), back(512);
    for (uint32_t i = 0; i < 512; ++i)
        big[i] = i * 3;
    ASSERT_EQ(RS_uDbg_WriteMem32(h_, 0x10000000, big.data(), 512), 0);
    ASSERT_EQ(RS_uDbg_ReadMem32(h_, 0x10000000, back.data(), 512), 0);
    EXPECT_EQ(back, big);
    ASSERT_EQ(RS_uDbg_DeleLib(h_), 0);
    ASSERT_EQ(RS_uDbg_InitLib(h_, nullptr), 0);  // a new context on the same connection
}

// The board channel of the board driver: qnvcardd's card runs the agent on
// channel 0; breakpoint hits come back on the client's call-back channel.
TEST(FramedBoard, EveryExportThroughTheBoardDriver)
{
    testutil::map_link_devices({});  // qnvcard00 is the driver's
    std::string dir = std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : "/tmp";
    drvtest::Daemon daemon(dir + "/FramedBoard.EveryExportThroughTheBoardDriver");
    ASSERT_TRUE(daemon.up()) << daemon.process().err();
    udbg_handle_t h = nullptr;
    ASSERT_EQ(Open_PCI_Connection("0", &h), 0);
    ASSERT_EQ(RS_uDbg_InitLib(h, nullptr), 0);
    testutil::check_every_export(h);
    EXPECT_EQ(RS_uDbg_DeleLib(h), 0);
    EXPECT_EQ(Close_PCI_Connection(h), 0);
    dbglink::SComm_Shutdown();
}

TEST_F(Framed, BoardChannelNames)
{
    start({}, "qnvcard30");
    const char* bad[] = {"10", "a", "", "x"};
    for (const char* b : bad) {
        udbg_handle_t h = reinterpret_cast<udbg_handle_t>(1);
        EXPECT_EQ(Open_PCI_Connection(b, &h), UDBG_ERR_CONNECTION) << b;
        EXPECT_EQ(h, nullptr);
    }
    EXPECT_EQ(Open_PCI_Connection(nullptr, &h_), UDBG_ERR_CONNECTION);
    ASSERT_EQ(Open_PCI_Connection("3", &h_), 0);
    ASSERT_EQ(RS_uDbg_InitLib(h_, nullptr), 0);
    uint32_t w = 0;
    ASSERT_EQ(RS_uDbg_GetUword(h_, 0, 1023, &w), 0);
    EXPECT_EQ(w, 0xE00C0004u);
    udbg_handle_t second = nullptr;
    EXPECT_EQ(Open_Serial_Connection("com1", &second), UDBG_ERR_CONNECTION);
}

TEST_F(Framed, LongPortNamesAreCutToNineteenCharacters)
{
    start({}, "com1abcdefghijklmno");  // 19 characters
    ASSERT_EQ(Open_Serial_Connection("COM1ABCDEFGHIJKLMNOPQRSTU", &h_), 0);
    EXPECT_EQ(RS_uDbg_InitLib(h_, nullptr), 0);
}

TEST_F(Framed, LateAnswerDoesNotShiftTheExchangesThatFollow)
{
    // Each step waits 2 s; the agent answers after 3 s, while the client is
    // already on its next request.
    dbglink::serial_set_timeout(2);
    start({"--late", "13:3000"});
    ASSERT_EQ(Open_Serial_Connection("com1", &h_), 0);
    ASSERT_EQ(RS_uDbg_InitLib(h_, nullptr), 0);
    ASSERT_EQ(RS_uDbg_SetUengPCs(h_, 2, 11, 12, 13, 14), 0);
    uint32_t w = 0x99;
    EXPECT_EQ(RS_uDbg_GetUword(h_, 0, 0, &w), UDBG_ERR_NO_ANSWER);
    EXPECT_EQ(w, 0x99u);
    // The late answer must not be read as the answer of these.
    uint32_t pcs[4] = {};
    ASSERT_EQ(RS_uDbg_GetUengPCs(h_, 2, pcs), 0);
    EXPECT_EQ(std::vector<uint32_t>(pcs, pcs + 4), (std::vector<uint32_t>{11, 12, 13, 14}));
    uint32_t csr = 0;
    ASSERT_EQ(RS_uDbg_SetCSR(h_, 0xB0000010, 0x1234), 0);
    ASSERT_EQ(RS_uDbg_GetCSR(h_, 0xB0000010, &csr), 0);
    EXPECT_EQ(csr, 0x1234u);
}

TEST_F(Framed, MissingAnswers)
{
    dbglink::serial_set_timeout(1);
    start({"--no-answer", "25"});
    ASSERT_EQ(Open_Serial_Connection("com1", &h_), 0);
    ASSERT_EQ(RS_uDbg_InitLib(h_, nullptr), 0);
    uint32_t w = 7;
    EXPECT_EQ(RS_uDbg_GetCSR(h_, 0xB0000044, &w), UDBG_ERR_NO_ANSWER);
    EXPECT_EQ(w, 7u);
    EXPECT_EQ(RS_uDbg_GetUword(h_, 0, 0, &w), 0);
    EXPECT_EQ(w, 0xE00C0004u);
}

TEST_F(Framed, OpenRequestWithoutAnswer)
{
    dbglink::serial_set_timeout(1);
    start({"--no-answer", "1"});
    ASSERT_EQ(Open_Serial_Connection("com1", &h_), 0);
    EXPECT_EQ(RS_uDbg_InitLib(h_, nullptr), UDBG_ERR_INIT);
    uint32_t w = 0;
    EXPECT_EQ(RS_uDbg_GetUword(h_, 0, 0, &w), UDBG_ERR_HANDLE);
}

// ---- A scripted peer on the line -------------------------------------------

std::vector<uint8_t> words(std::initializer_list<uint32_t> w)
{
    std::vector<uint8_t> v;
    for (uint32_t x : w)
        for (int i = 0; i < 4; ++i)
            v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    return v;
}

class Script {
public:
    explicit Script(testutil::PtyPeer& p) : p_(p) {}
    // The payloads of data frames for channel 2, one message at a time.
    std::vector<uint8_t> take(std::size_t n)
    {
        while (buf_.size() < n) {
            testutil::Frame f;
            if (!p_.next_frame(&f, 3000))
                break;
            if (f.kind != 0 || f.dst != 2 || !f.crc_ok)
                continue;
            sizes_.push_back(f.payload.size());
            buf_.insert(buf_.end(), f.payload.begin(), f.payload.end());
        }
        std::size_t k = std::min(n, buf_.size());
        std::vector<uint8_t> out(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(k));
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(k));
        return out;
    }
    void send(const std::vector<uint8_t>& payload, int dst = 0)
    {
        p_.write_bytes(testutil::frame(0, dst, 2, payload));
    }
    void ack() { send(words({101, 0})); }
    bool acked() { return take(8) == words({101, 0}); }
    std::vector<std::size_t> sizes_;

private:
    testutil::PtyPeer& p_;
    std::vector<uint8_t> buf_;
};

TEST(FramedWire, ExchangeAsThePeerSeesIt)
{
    dbglink::serial_set_timeout(2);
    testutil::PtyPeer peer;
    testutil::map_link_devices({{"com3", peer.path()}});
    udbg_handle_t h = nullptr;
    ASSERT_EQ(Open_Serial_Connection("com3", &h), 0);

    std::vector<std::string> problems;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok)
            problems.push_back(what);
    };
    std::thread agent([&] {
        Script s(peer);
        // The open request: header frame byte for byte.
        std::vector<uint8_t> first;
        for (int i = 0; i < 30 && first.size() < 17; ++i) {
            std::vector<uint8_t> more = peer.read_bytes(100);
            first.insert(first.end(), more.begin(), more.end());
        }
        check(first == std::vector<uint8_t>({1, 2, 8, 0, 0x64, 0, 0, 0, 1, 1, 0, 0, 0, 0x2A, 0xBE, 1, 3}),
              "open header frame");
        s.ack();
        std::vector<uint8_t> rec = s.take(20);
        check(rec == words({0, 6, 0, 6, 0}), "open record (counts 6, refs 0)");
        s.ack();
        std::vector<uint8_t> name = s.take(40);
        check(std::string(reinterpret_cast<char*>(name.data())) == "com3", "name field");
        s.ack();
        check(s.take(12) == std::vector<uint8_t>({0x84, 3, 0x84, 3, 0x84, 3, 0x84, 3, 0x84, 3, 0x84, 3}),
              "starts");
        s.ack();
        check(s.take(12) == std::vector<uint8_t>({124, 0, 124, 0, 124, 0, 124, 0, 124, 0, 124, 0}), "sizes");
        s.ack();
        s.send(words({0x77}));
        check(s.acked(), "ack of the open answer");
        // Six free-store definitions, one per engine.
        for (uint32_t e = 0; e < 6; ++e) {
            check(s.take(8) == words({100, 47}), "define header");
            s.ack();
            check(s.take(16) == words({0x77, 1u << e, 1924, 124}), "define record");
            s.ack();
            s.send(words({0}));
            check(s.acked(), "define answer ack");
        }
        // GetCSR: a 16-byte record with count 0, then an empty chunk.
        check(s.take(8) == words({100, 25}), "csr header");
        s.ack();
        check(s.take(16) == words({0x77, 0xB0000044, 0, 0}), "csr record");
        s.ack();
        s.ack();                   // the empty chunk carries no bytes: acknowledge it too
        s.send(words({0, 3, 0}));  // three words where one was asked for
        check(s.acked(), "csr record ack");
        s.send(words({0x58, 0xDEAD, 0xBEEF}));
        check(s.acked(), "csr words ack");
        // An answer that announces more words than can be: the client
        // gives up without taking them in.
        check(s.take(8) == words({100, 25}), "csr header 2");
        s.ack();
        s.take(16);
        s.ack();
        s.ack();
        s.send(words({0, 0x7FFFFFFF, 0}));
        // A call-back of procedure 2 is ignored; a hit after it is not.
        s.send(words({100, 2}), 1);
        s.send(words({100, 1}), 1);
        s.send({3, 0, 1, 2, 0x34, 0x12, 0, 0}, 1);
    });

    udbg_free_ustore t{};
    for (int e = 0; e < 6; ++e)
        t.row[0][e] = 900, t.row[1][e] = 124, t.row[2][e] = 1924, t.row[3][e] = 124;
    testutil::g_hits = 0;
    ASSERT_EQ(RS_uDbg_InitLib(h, &t), 0);
    uint32_t csr = 0;
    EXPECT_EQ(RS_uDbg_GetCSR(h, 0xB0000044, &csr), 0);
    EXPECT_EQ(csr, 0x58u);
    EXPECT_EQ(RS_uDbg_GetCSR(h, 0xB0000044, &csr), UDBG_ERR_NO_ANSWER);
    EXPECT_EQ(csr, 0x58u);
    agent.join();
    for (const std::string& p : problems)
        ADD_FAILURE() << p;
    // The hit for id 3 has no call-back entry: nothing is called.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(testutil::g_hits.load(), 0);
    Close_Serial_Connection(h);
    dbglink::SComm_Shutdown();
    dbglink::serial_set_timeout(5);
}

TEST(FramedWire, CallbackOfProcedureTwoIsSkipped)
{
    dbglink::serial_set_timeout(2);
    testutil::PtyPeer peer;
    testutil::map_link_devices({{"com4", peer.path()}});
    udbg_handle_t h = nullptr;
    ASSERT_EQ(Open_Serial_Connection("com4", &h), 0);
    std::thread agent([&] {
        Script s(peer);
        s.take(8), s.ack(), s.take(20), s.ack(), s.take(40), s.ack();
        s.send(words({0x10}));
        s.acked();
        // SetBreakpoint answered with id 3.
        s.take(8), s.ack(), s.take(28), s.ack();
        s.send(words({0, 1, 0}));
        s.acked();
        s.send(words({3}));
        s.acked();
        s.send(words({100, 2}), 1);
        s.send(words({100, 1}), 1);
        s.send({3, 0, 1, 2, 0x34, 0x12, 0, 0}, 1);
    });
    ASSERT_EQ(RS_uDbg_InitLib(h, nullptr), 0);
    udbg_breakpoint bp{};
    bp.callback = testutil::record_hit;
    bp.uEng = 1;
    testutil::g_hits = 0;
    ASSERT_EQ(RS_uDbg_SetBreakpoint(h, &bp), 0);
    EXPECT_EQ(bp.id, 3);
    agent.join();
    ASSERT_TRUE(testutil::wait_for_hits(1));
    EXPECT_EQ(testutil::g_hit[0].load(), 3u);
    EXPECT_EQ(testutil::g_hit[1].load(), 1u);
    EXPECT_EQ(testutil::g_hit[2].load(), 2u);
    EXPECT_EQ(testutil::g_hit[3].load(), 0x1234u);
    EXPECT_EQ(testutil::g_hits.load(), 1);
    Close_Serial_Connection(h);
    dbglink::SComm_Shutdown();
    dbglink::serial_set_timeout(5);
}

}  // namespace

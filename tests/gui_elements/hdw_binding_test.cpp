// The debug client library bound by name and its failures reported: a
// library short of one entry is refused, the library loads once, the
// wrappers do nothing without a connection, the library's status codes
// become their messages (a remote-services failure closes the
// connection), and the transports open the library's one connection to
// qnvagent over ONC RPC and over the framed link on a pseudo-terminal.
#include "hardware_fixture.h"

#include "gui/debug/hardware/hdw_strings.h"

namespace {

// Drives the debug client interface classes directly against a qnvagent process that the fixture
// starts, and judges them by return values, mask contents and the exact text collected in
// errors.reports. Reports accumulate within a test, so a test either clears them before counting
// or looks only at the last one. Since the library holds one connection at a time, a test that
// needs a second link must first destroy, disconnect or lose the first. The closing tests need no
// agent for comparing connection settings, then check how a chip owns and drops its interface.
class HdwBinding : public HardwareFixture {};

TEST_F(HdwBinding, ALibraryShortOfAnyEntryIsNotBound)
{
    EXPECT_EQ(DebugClientEntryCount(), 58);
    // The folder is set on the class, not on an object, so the call below with a nonexistent
    // folder replaces this one for the second half of the test.
    CHdwInterface::SetLibraryFolder(KIT_BINARY_DIR "/tests/partial_dbglink");
    CNetworkHdwInterface partial;
    EXPECT_FALSE(partial.Connect("localhost"));
    // A refused library must leave no module behind; otherwise a later call could run with a
    // half-filled entry table.
    EXPECT_EQ(partial.GetModule(), nullptr);
    ASSERT_EQ(errors.reports.size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the report begins with this text. What follows the separator is checked on its own below.
    EXPECT_EQ(errors.reports[0].rfind(std::string(hdw_text::kMissingEntry) + " : ", 0), 0u)
        << errors.reports[0];
    EXPECT_NE(errors.reports[0].find("RS_uDbg_HopUeng"), std::string::npos) << errors.reports[0];

    // Without clearing, the report from the partial library would still be counted and the size
    // check of 1 below would fail.
    errors.reports.clear();
    CHdwInterface::SetLibraryFolder(dir + "nowhere");
    CNetworkHdwInterface missing;
    EXPECT_FALSE(missing.Connect("localhost"));
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_EQ(errors.reports[0].rfind(std::string(hdw_text::kLoadLibrary) + " : ", 0), 0u)
        << errors.reports[0];
    EXPECT_NE(errors.reports[0].find(dir + "nowhere/libdbglink.so"), std::string::npos);
}

TEST_F(HdwBinding, TheLibraryLoadsOnceAndWrappersNeedAConnection)
{
    CNetworkHdwInterface a, b;
    ASSERT_TRUE(a.LoadDebugClient());
    // The handle is kept to show that a second load on the same object, and a load on another
    // object, both give this very module rather than a new one.
    void* module = a.GetModule();
    ASSERT_TRUE(a.LoadDebugClient());
    EXPECT_EQ(a.GetModule(), module);
    ASSERT_TRUE(b.LoadDebugClient());
    EXPECT_EQ(b.GetModule(), module);

    // Not connected: every wrapper gives false and shows nothing.
    uint32_t words[8] = {}, pc = 0, mask = 0x3F, sizes[5] = {};
    udbg_ueng_status status{};
    udbg_breakpoint bp{};
    EXPECT_FALSE(a.IsConnected());
    EXPECT_FALSE(a.UpdateFreeUstore(1));
    EXPECT_FALSE(a.ClrResetUeng(1));
    // This wrapper returns an engine mask instead of a success flag, so its answer without a
    // connection is an empty mask. A caller can't tell that from a connected board with no engine
    // running.
    EXPECT_EQ(a.GetActiveUengs(0x3F), 0u);
    EXPECT_FALSE(a.SetUthreadsPC(1, 1, 0));
    EXPECT_FALSE(a.GetUthreadPC(0, 0, pc));
    EXPECT_FALSE(a.GetUengPCs(0, words));
    EXPECT_FALSE(a.SetNumUword(1, 0, 1, words));
    EXPECT_FALSE(a.GetNumUword(0, 0, 1, words));
    EXPECT_FALSE(a.WriteMem32(0, words, 1));
    EXPECT_FALSE(a.ReadMem32(0, words, 1));
    EXPECT_FALSE(a.WriteMem64(0, words, 1));
    EXPECT_FALSE(a.ReadMem64(0, words, 1));
    EXPECT_FALSE(a.SetBreakpoint(bp));
    EXPECT_FALSE(a.ClearBreakpoint(0));
    EXPECT_FALSE(a.SetCSR(0, 0));
    EXPECT_FALSE(a.GetCSR(0, pc));
    EXPECT_FALSE(a.PutRelGPR(0, 0, 0, 0, words, 1));
    EXPECT_FALSE(a.GetRelGPR(0, 0, 0, 0, words, 1));
    EXPECT_FALSE(a.GetRelSDRAM_RdXfer(0, 0, 0, words, 1));
    EXPECT_FALSE(a.WriteFIFO_Tx(0, words, 1, 1));
    EXPECT_FALSE(a.ReadFIFO_Rx(0, words, 1));
    EXPECT_FALSE(a.GetUengStatus(0, status));
    EXPECT_FALSE(a.InitUof(reinterpret_cast<const uint8_t*>(words), 4));
    EXPECT_FALSE(a.GetSysMemSize(sizes));
    EXPECT_FALSE(a.Reset(1, 0xFFFF, 1));
    EXPECT_FALSE(a.Pause(1, 0, 5000));
    EXPECT_FALSE(a.Resume(1, 0));
    EXPECT_FALSE(a.Start(1, 0));
    EXPECT_FALSE(a.Hop(mask, 0, 5000));
    EXPECT_TRUE(errors.reports.empty());
}

// Feeds status codes straight to ReportError with a fixed operation name, so the message table is
// checked without making the board fail. Codes that have no message of their own, such as 0x8105,
// must come out with their hexadecimal value.
TEST_F(HdwBinding, TheLibrarysStatusCodesAndTheirMessages)
{
    struct Case {
        int32_t code;
        const char* text;
        bool closes;
    } cases[] = {
        {0x8100, "Read CSR operation failed.", false},
        {0x8101, "Bad argument error returned from debug library\n when trying to Read CSR.", false},
        {0x8204, "Bad argument error returned from debug library\n when trying to Read CSR.", false},
        {0x8102, "Read CSR operation failed.\nAttempt to set duplicate breakpoint.", false},
        {0x8103, "Read CSR operation could not be performed\nbecause microstore is full.", false},
        {0x8104, "Attempt to read/write invalid address when trying to Read CSR.", false},
        {0x8107, "Read CSR operation could not be performed\nbecause MicroEngine(s) is active.", false},
        {0x8200, "Loader failure error occurred during Read CSR operation.", false},
        {0x8202, "Bad object error occurred during Read CSR operation.", false},
        {0x8203, "Memory failure occurred during Read CSR operation.", false},
        {0x8205, "'No object' error occurred during Read CSR operation.", false},
        {0x8206, "Image not found error occurred during Read CSR operation.", false},
        {0x8207, "Symbol not found error occurred during Read CSR operation.", false},
        {0x820A,
         "The microcode image file (.uof) was generated for a chip type\nthat is different from the actual hardware.",
         false},
        {0x8600,
         "Read CSR failed due to remote services error.\nThe connection to the chip is being closed.\nTo proceed, "
         "stop debugging and reboot the chip.",
         true},
        {0x860A,
         "Read CSR failed due to remote services error.\nThe connection to the chip is being closed.\nTo proceed, "
         "stop debugging and reboot the chip.",
         true},
        {0x860C,
         "Read CSR failed due to remote services error.\nThe connection to the chip is being closed.\nTo proceed, "
         "stop debugging and reboot the chip.",
         true},
        {0x860B,
         "Read CSR failed due to remote services timeout.\nThe connection to the chip is being closed.\nTo proceed, "
         "stop debugging and reboot the chip.",
         true},
        {0x8105, "Unexpected return status (0x8105) from udebug library\nwhen trying to Read CSR.", false},
        {0x8201, "Unexpected return status (0x8201) from udebug library\nwhen trying to Read CSR.", false},
    };
    ASSERT_TRUE(agent.start({}));
    CNetworkHdwInterface link;
    ASSERT_TRUE(link.Connect("localhost"));
    for (const Case& c : cases) {
        errors.reports.clear();
        // Codes that close the link would leave the next row without one. After 0x8600, for
        // example, this call reopens the connection to the same target before 0x860A is reported,
        // so each row starts connected.
        ASSERT_TRUE(link.EnsureConnected());
        link.ReportError(c.code, "Read CSR");
        ASSERT_EQ(errors.reports.size(), 1u) << std::hex << c.code;
        EXPECT_EQ(errors.reports[0], c.text) << std::hex << c.code;
        // Only the remote-services rows may close the link; for the others the connection has to
        // survive the report, since the caller can go on working with the board.
        EXPECT_EQ(link.IsConnected(), !c.closes) << std::hex << c.code;
    }
    std::string list;
    // Bit positions become engine numbers: 0x25 is binary 100101, so bits 0, 2 and 5 give "0,2,5".
    CHdwInterface::FormatEngineList(0x25, list);
    EXPECT_EQ(list, "0,2,5");
    list.clear();
    CHdwInterface::FormatEngineList(0, list);
    EXPECT_EQ(list, "");
}

// The failure message is built from the engines that are still running, not from the mask that was
// asked for: pausing 0x05 with only engine 2 started names 2 alone.
TEST_F(HdwBinding, APauseThatFailsNamesTheEnginesStillActive)
{
    // The agent answers every pause over ONC RPC with a general failure.
    ASSERT_TRUE(agent.start({"--refuse", "42"}));
    CNetworkHdwInterface link;
    ASSERT_TRUE(link.Connect("localhost"));
    ASSERT_TRUE(link.Start(0x04, 0xFFFF));
    EXPECT_FALSE(link.Pause(0x05, 0, 5000));
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_EQ(errors.reports[0], "MicroEngine(s) 2 failed to pause.");
    // Engine 2 is still running because its pause was refused, so starting engine 0 makes the
    // active set 0x05 and the next message lists "0,2".
    ASSERT_TRUE(link.Start(0x01, 0xFFFF));
    EXPECT_FALSE(link.Pause(0x05, 0, 5000));
    ASSERT_EQ(errors.reports.size(), 2u);
    EXPECT_EQ(errors.reports[1], "MicroEngine(s) 0,2 failed to pause.");
    // An engine mask of 0 is answered without the board.
    EXPECT_TRUE(link.Pause(0, 0, 5000));
    // An SDRAM address the board refuses is named in decimal.
    uint32_t words[2] = {};
    // 0xC0000002 is 3221225474, which leaves 2 when divided by 8, so it is not on a quadword
    // boundary. The message shows the decimal form.
    EXPECT_FALSE(link.ReadMem64(0xC0000002u, words, 1));
    EXPECT_EQ(errors.reports.back(), "Attempt to read SDRAM on non-quadword boundary - address 3221225474.");
    EXPECT_FALSE(link.WriteMem64(0xC0000002u, words, 1));
    EXPECT_EQ(errors.reports.back(), "Attempt to write SDRAM on non-quadword boundary - address 3221225474.");
}

TEST_F(HdwBinding, ABoardThatGoesAwayClosesTheConnectionAndLaterCallsSayNothing)
{
    ASSERT_TRUE(agent.start({}));
    CNetworkHdwInterface link;
    ASSERT_TRUE(link.Connect("localhost"));
    uint32_t value = 0;
    // A successful read first proves the link works, so the failure after the kill comes from the
    // lost agent and not from the register address.
    ASSERT_TRUE(link.GetCSR(0xB0040018, value));
    agent.kill_now();
    EXPECT_FALSE(link.GetCSR(0xB0040018, value));
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_EQ(
        errors.reports[0],
        "Read CSR failed due to remote services timeout.\nThe connection to the chip is being closed.\nTo "
        "proceed, stop debugging and reboot the chip.");
    EXPECT_FALSE(link.IsConnected());
    // The first failure already closed the connection, so this call stops at the connection check
    // and adds no second report. A caller polling the board therefore shows the user one message,
    // not a stream of them.
    EXPECT_FALSE(link.GetCSR(0xB0040018, value));
    EXPECT_EQ(errors.reports.size(), 1u);
}

TEST_F(HdwBinding, TheTransportsTargetsAndTheirMessages)
{
    ASSERT_TRUE(agent.start({}));
    // A node written as a UNC name connects without the backslashes.
    auto first = std::make_unique<CNetworkHdwInterface>();
    // The literal holds two backslashes once the C++ escapes are read; GetTarget must return the
    // name without them.
    ASSERT_TRUE(first->Connect("\\\\localhost"));
    EXPECT_EQ(first->GetTarget(), "localhost");
    EXPECT_TRUE(first->EnsureConnected());
    // The library serves one connection at a time: every other open is
    // refused with its transport's message and target text.
    CNetworkHdwInterface second;
    // Connect fails here but the target is remembered, which is what lets EnsureConnected succeed
    // on this same object further down.
    EXPECT_FALSE(second.Connect("localhost"));
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_EQ(errors.reports[0], "Error opening network connection to node localhost.");
    CPciHdwInterface pci;
    // Targets are passed as text for every transport, so a PCI device number is formatted first
    // and comes back from GetTarget as "3".
    EXPECT_FALSE(pci.Connect(Format("%d", 3)));
    EXPECT_EQ(pci.GetTarget(), "3");
    EXPECT_EQ(errors.reports.back(), "Error opening PCI bus connection for device number 3.");
    CRtosHdwInterface rtos;
    EXPECT_FALSE(rtos.Connect("\\\\target1"));
    EXPECT_EQ(errors.reports.back(), "Error opening RTOS connection to node target1.");
    CSerialHdwInterface serial;
    EXPECT_FALSE(serial.Connect("com9"));
    EXPECT_EQ(
        errors.reports.back(),
        "Error opening serial connection on port com9.\nMake sure you have closed all programs that could be "
        "using the port.");
    EXPECT_FALSE(serial.IsConnected());
    // Destroying the holder is enough to free the library's single connection; no explicit
    // Disconnect is made. Only then can the second object open its own.
    first.reset();
    EXPECT_TRUE(second.EnsureConnected());
    second.Disconnect();
    EXPECT_FALSE(second.IsConnected());

    errors.reports.clear();
    CNetworkHdwInterface unknown;
    // The .invalid top-level domain is reserved and never resolves, so the failure does not depend
    // on the network the test runs in.
    EXPECT_FALSE(unknown.Connect("\\\\no-such-node.invalid"));
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_EQ(errors.reports[0], "Error opening network connection to node no-such-node.invalid.");
}

TEST_F(HdwBinding, TheFramedLinkOnAPseudoTerminal)
{
    ASSERT_TRUE(agent.start({"--pty", "--no-rpc"}));
    std::string pty;
    // The agent prints the device path behind a fixed prefix of 25 characters, so substr(25)
    // leaves just the path. If no line matches, pty stays empty and the assertion stops the test
    // before an empty device is mapped.
    for (const std::string& line : agent.lines())
        if (line.rfind("qnvagent: framed link on ", 0) == 0)
            pty = line.substr(25);
    ASSERT_FALSE(pty.empty());
    testutil::map_link_devices({{"com1", pty}});
    CSerialHdwInterface link;
    // The map above uses "com1" and the port is opened as "COM1", so the lookup has to succeed
    // whatever the case.
    ASSERT_TRUE(link.Connect("COM1"));
    uint32_t sizes[5] = {};
    ASSERT_TRUE(link.GetSysMemSize(sizes));
    EXPECT_EQ(sizes[2], 64u << 20);
    // The read buffer starts at 0, so equality with the pattern shows that the word really
    // travelled to the board and back.
    uint32_t word = 0xA5A5F00D, back = 0;
    ASSERT_TRUE(link.WriteMem32(0x10000010, &word, 1));
    ASSERT_TRUE(link.ReadMem32(0x10000010, &back, 1));
    EXPECT_EQ(back, word);
    link.Disconnect();
    EXPECT_FALSE(link.IsConnected());
    // The streamed text is evaluated only when the check fails, and then the list is not empty, so
    // front() is valid.
    EXPECT_TRUE(errors.reports.empty()) << errors.reports.front();
}

// Kinds 1 and 3 compare the node name, kind 0 the port and kind 4 the device number; kind 2 has
// nothing to compare and always matches. Fields the kind does not use may differ: two kind 1
// entries for "node" match despite ports "p" and "q". Node names are case-sensitive, and differing
// kinds never match.
TEST(HdwConnectionInfo, TheSameConnectionComparesTheFieldItsKindUses)
{
    auto info = [](int kind, const char* node, const char* port, int device) {
        CHdwConnectionInfo i;
        i.kind = kind;
        i.node_name = node;
        i.port_name = port;
        i.device_number = device;
        return i;
    };
    struct Case {
        CHdwConnectionInfo a, b;
        bool same;
    } cases[] = {
        {info(2, "a", "", 0), info(2, "b", "x", 3), true},
        {info(1, "Node", "", 0), info(1, "node", "", 0), false},
        {info(1, "node", "p", 0), info(1, "node", "q", 1), true},
        {info(3, "n", "", 0), info(3, "m", "", 0), false},
        {info(0, "a", "COM1", 0), info(0, "b", "COM1", 0), true},
        {info(0, "", "COM1", 0), info(0, "", "COM2", 0), false},
        {info(4, "", "", 3), info(4, "x", "", 3), true},
        {info(4, "", "", 3), info(4, "", "", 4), false},
        {info(1, "n", "", 0), info(3, "n", "", 0), false},
        {info(7, "n", "", 0), info(7, "n", "", 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a.IsSameConnection(c.b), c.same) << c.a.kind << " " << c.a.node_name;
    // Two separate objects of unknown kind 7 with equal fields count as different in the table,
    // yet an object compared with itself is the same, so identity has to be tested before the
    // kind.
    const CHdwConnectionInfo odd = info(7, "n", "", 0);
    EXPECT_TRUE(odd.IsSameConnection(odd));
}

// Adds nothing to the fixture; it only groups the chip test under its own suite name.
class ChipConnection : public HardwareFixture {};

TEST_F(ChipConnection, AnotherSettingDropsTheConnectionAndEveryFieldIsKept)
{
    ASSERT_TRUE(agent.start({}));
    CChip chip(nullptr);
    auto link = std::make_unique<CNetworkHdwInterface>();
    ASSERT_TRUE(link->Connect("localhost"));
    // The raw pointer is taken before the move, which empties link and hands ownership to the
    // chip's state. It serves only for comparing addresses and must not be dereferenced once the
    // chip drops the connection.
    CHdwInterface* raw = link.get();
    chip.HardwareState().SetConnection(std::move(link));
    CHdwConnectionInfo same;
    same.kind = CHdwConnectionInfo::kNone;
    same.node_name = "kept";
    chip.SetHardwareConnection(same);  // kind 2 as before: the connection stays
    EXPECT_EQ(Connection(chip), raw);
    EXPECT_EQ(chip.GetHardwareConnection().node_name, "kept");
    CHdwConnectionInfo other;
    other.kind = CHdwConnectionInfo::kNetwork;
    other.node_name = "localhost";
    // The kind changes from 2 to 1, so the settings no longer match and the chip lets go of its
    // interface, even though that interface was already connected to this same node.
    chip.SetHardwareConnection(other);
    EXPECT_EQ(Connection(chip), nullptr);
    // The dropped connection was closed: a new one opens.
    CNetworkHdwInterface again;
    EXPECT_TRUE(again.Connect("localhost"));
    // With the connection gone the masks hold their unconnected values: loaded is all ones, while
    // paused and started are empty.
    EXPECT_EQ(chip.HardwareState().loaded, 0xFFFFFFFFu);
    EXPECT_EQ(chip.HardwareState().paused, 0u);
    EXPECT_EQ(chip.HardwareState().started, 0u);
}

}  // namespace

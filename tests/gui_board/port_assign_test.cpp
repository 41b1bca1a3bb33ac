// The Assign ZE Rav Port I/O dialog's choices: read from a port's
// connections, the library path checks, the start values' limit, and what
// OK writes back.
#include "gui/board/port_assign.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/textfile.h"
#include "gui/streams/streams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

// A port's connections are turned into the dialog's choices and back, without opening a dialog.
// FromConnections reads both sides, the library paths and the stream order; CheckLibraryPath gives
// 0 or the string id of a message; ApplyTo writes the choices to the port. Start values count
// packets from 1, while the start_index written to the port counts from 0.
TEST(PortAssign, ChoicesComeFromTheConnections)
{
    CQzBusPortConnections port;
    EXPECT_EQ(CPortAssignment::FromConnections(port).rx, CPortAssignment::kNoInput);
    EXPECT_EQ(CPortAssignment::FromConnections(port).tx, CPortAssignment::kNoOutput);
    // The paths must come back as they were given, so "rx.so" is not shown joined to the project
    // folder.
    port.SetRxDll("rx.so", "/proj");
    port.SetTxDll("/lib/tx.so", "/proj");
    // The stream order is read even while the port takes its input from a library, and the one
    // start value fills both start fields.
    port.rx_streams.SetInterleaved(3);
    CPortAssignment a = CPortAssignment::FromConnections(port);
    EXPECT_EQ(a.rx, CPortAssignment::kRxDll);
    EXPECT_EQ(a.tx, CPortAssignment::kTxDll);
    EXPECT_EQ(a.rx_path, "rx.so");
    EXPECT_EQ(a.tx_path, "/lib/tx.so");
    EXPECT_EQ(a.order, CQzBusPortStreams::kInterleaved);
    EXPECT_EQ(a.sequential_start, 3);
    EXPECT_EQ(a.interleaved_start, 3);
    port.UseRxStreams();
    EXPECT_EQ(CPortAssignment::FromConnections(port).rx, CPortAssignment::kRxStreams);
}

TEST(PortAssign, LibraryPathsMustNameAFile)
{
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char dir[] = "/tmp/port_assign_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string project = dir;
    {
        FILE* f = std::fopen((project + "/rx.so").c_str(), "w");
        ASSERT_TRUE(f);
        std::fclose(f);
    }
    // An empty path has its own message. A relative name is looked up in the project folder, a
    // directory does not count as a library, and an absolute path ignores the project folder.
    EXPECT_EQ(CPortAssignment::CheckLibraryPath("", project), IDS_DLL_PATH_MISSING);
    EXPECT_EQ(CPortAssignment::CheckLibraryPath("tx.so", project), IDS_DLL_MISSING);
    EXPECT_EQ(CPortAssignment::CheckLibraryPath(project, "/"), IDS_DLL_MISSING);
    EXPECT_EQ(CPortAssignment::CheckLibraryPath("rx.so", project), 0);
    EXPECT_EQ(CPortAssignment::CheckLibraryPath(project + "/rx.so", "/elsewhere"), 0);
    EXPECT_STREQ(LoadString(IDS_DLL_PATH_MISSING), "You must specify a DLL path name.");
    EXPECT_STREQ(LoadString(IDS_DLL_MISSING), "Specified DLL doesn't exist.");
    // rmdir removes only an empty directory, so the file has to go first.
    std::remove((project + "/rx.so").c_str());
    rmdir(dir);
}

TEST(PortAssign, OkWritesTheSidesAndTheOrder)
{
    // The port is given the addresses of these streams, so they are declared before it and
    // destroyed after it.
    CEthernetIpStream a, b;
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<CPayload> p = a.NewPacket(64);
        a.AddPacket(p);
    }
    for (int i = 0; i < 4; ++i) {
        std::unique_ptr<CPayload> p = b.NewPacket(64);
        b.AddPacket(p);
    }
    CQzBusPortConnections port;
    port.rx_streams.AddStream(&a);
    port.rx_streams.AddStream(&b);
    EXPECT_EQ(CPortAssignment::TotalPackets(port.rx_streams), 7);

    CPortAssignment choice;
    choice.rx = CPortAssignment::kRxStreams;
    choice.order = CQzBusPortStreams::kSequential;
    // Packet 5 of the 7 is written as start_index 4.
    choice.sequential_start = 5;
    choice.tx = CPortAssignment::kTxDll;
    choice.tx_path = "tx.so";
    choice.ApplyTo(port, "/proj");
    EXPECT_TRUE(port.rx_connected);
    EXPECT_FALSE(port.rx_from_dll);
    EXPECT_TRUE(port.tx_connected);
    EXPECT_EQ(port.tx_dll.GetAbsolutePath(), "/proj/tx.so");
    EXPECT_EQ(port.rx_streams.order, CQzBusPortStreams::kSequential);
    EXPECT_EQ(port.rx_streams.start_index, 4);

    // Only the start value of the chosen order is used: 2 becomes index 1, though sequential_start
    // still holds 5.
    choice.order = CQzBusPortStreams::kInterleaved;
    choice.interleaved_start = 2;
    choice.ApplyTo(port, "/proj");
    EXPECT_EQ(port.rx_streams.order, CQzBusPortStreams::kInterleaved);
    EXPECT_EQ(port.rx_streams.start_index, 1);
    choice.order = CQzBusPortStreams::kRandom;
    choice.ApplyTo(port, "/proj");
    EXPECT_EQ(port.rx_streams.order, CQzBusPortStreams::kRandom);

    choice.rx = CPortAssignment::kRxDll;
    choice.rx_path = "/lib/rx.so";
    choice.ApplyTo(port, "/proj");
    EXPECT_TRUE(port.rx_connected && port.rx_from_dll);
    EXPECT_EQ(port.rx_dll.GetAbsolutePath(), "/lib/rx.so");
    choice.rx = CPortAssignment::kNoInput;
    choice.tx = CPortAssignment::kNoOutput;
    choice.ApplyTo(port, "/proj");
    EXPECT_FALSE(port.rx_connected);
    EXPECT_FALSE(port.tx_connected);
    // The streams stay assigned for the next time the port takes them.
    EXPECT_EQ(port.rx_streams.streams.size(), 2u);
}

}  // namespace

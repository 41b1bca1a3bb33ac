/*
 * Exercises stream maps, text files that record which streams or libraries feed each port of a bus
 * and where each port sends. A test gets a map either by saving a CQzBusConnections or by writing
 * the sections by hand, applies it to connections initialised from a bus, then compares ports and
 * the messages gathered in prompt.asked. Those messages pile up within a test, so they are cleared
 * between steps that each expect an exact list. The last test covers the list of known maps and
 * their links in the settings.
 */
#include "devsim_fixture.h"

#include "gui/board/devsim/stream_maps.h"
#include "gui/shell/core/strings.h"
#include "gui/streams/streams.h"

#include <gtest/gtest.h>

namespace {

// Gives each test a project holding streams A, B and C and an emptied map list. The name Z, used
// further down, is deliberately not among them.
class StreamMaps : public DevSimFixture {
protected:
    CDataStreamsMgr streams;
    // One instance shared by the whole process, so what a test scans would still be there for the
    // next one. That is why it is reset both before and after each test.
    CStreamMaps& maps = CStreamMaps::Instance();

    void SetUp() override
    {
        DevSimFixture::SetUp();
        maps.Reset();
        for (const char* name : {"A", "B", "C"}) {
            auto s = std::make_unique<CEthernetIpStream>();
            s->name = name;
            // The manager owns the streams. The port sets hold plain pointers to them, so a stream
            // must outlive the connections that are still read.
            streams.streams.push_back(std::move(s));
        }
    }
    void TearDown() override
    {
        maps.Reset();
        DevSimFixture::TearDown();
    }
    // Starts from null, so a lookup that sets nothing hands back null. The pointer stays owned by
    // the manager.
    CDataStream* Stream(const char* name)
    {
        CDataStream* s = nullptr;
        streams.FindStream(name, s);
        return s;
    }
    // Devices 0 and 1 of two ports: device 0's port 0 takes A and B
    // interleaved from the second and sends to a library, its port 1
    // takes a library's packets; device 1 is not connected.
    CQzBusConnections Assigned(CQzBus& bus)
    {
        CQzBusConnections c;
        c.InitFromBus(bus);
        CQzBusPortConnections& p0 = c.devices[0].ports[0];
        p0.rx_streams.AddStream(Stream("A"));
        p0.rx_streams.AddStream(Stream("B"));
        p0.rx_streams.SetInterleaved(2);
        p0.UseRxStreams();
        p0.SetTxDll("lib/sink.so", dir);
        c.devices[0].ports[1].SetRxDll("lib/source.so", dir);
        return c;
    }
    // Cuts off whatever precedes the template name section, so the expected text need not spell
    // out the file header. If the marker is absent, find gives npos and substr throws, which fails
    // the test.
    static std::string Body(const std::string& text)
    {
        return text.substr(text.find("#Begin Template Name"));
    }
};

}  // namespace

// The file of the documented example, and the same assignment read back.
TEST_F(StreamMaps, ASavedMapAppliesBackToTheSameAssignment)
{
    CQzBus& bus = MakeBus("b", {2, 2});
    const CQzBusConnections assigned = Assigned(bus);
    ASSERT_TRUE(SaveStreamMap(dir + "map.fgt", "Two devices", assigned));
    // The configuration section lists the streams used by the map, A and B but not C, ahead of the
    // ports. Each port gets a section even when unconnected, and the keys for order, start and
    // libraries appear only where they apply.
    EXPECT_EQ(
        Body(ReadFile(dir + "map.fgt")),
        "#Begin Template Name\r\nTemplate Name=Two devices\r\n#End Template Name\r\n"
        "#Begin Configuration\r\nNum Devices=2\r\nDevice0Ports=2\r\nDevice1Ports=2\r\nNum Streams=2\r\n"
        "Stream0=A\r\nStream1=B\r\n#End Configuration\r\n"
        "#Begin Device0Port0\r\nNum Streams=2\r\nSelection Type=Interleaved\r\nStart Index=2\r\n"
        "Stream0=A\r\nStream1=B\r\nTx DLL File Path=lib/sink.so\r\n#End Device0Port0\r\n"
        "#Begin Device0Port1\r\nNum Streams=0\r\nRx DLL File Path=lib/source.so\r\n#End Device0Port1\r\n"
        "#Begin Device1Port0\r\nNum Streams=0\r\n#End Device1Port0\r\n"
        "#Begin Device1Port1\r\nNum Streams=0\r\n#End Device1Port1\r\n");
    CQzBusConnections fresh;
    fresh.InitFromBus(bus);
    // Device 1 has no output in the saved map, so this library must be disconnected by applying
    // it. Without this line the test would pass even if old outputs were left in place.
    fresh.devices[1].ports[0].SetTxDll("stale.so", dir);
    ASSERT_TRUE(ApplyStreamMap(dir + "map.fgt", "Two devices", fresh, streams, dir));
    for (size_t d = 0; d < 2; ++d)
        for (size_t p = 0; p < 2; ++p) {
            const CQzBusPortConnections& want = assigned.devices[d].ports[p];
            const CQzBusPortConnections& got = fresh.devices[d].ports[p];
            EXPECT_EQ(got.rx_connected, want.rx_connected) << d << p;
            EXPECT_EQ(got.rx_from_dll, want.rx_from_dll) << d << p;
            EXPECT_EQ(got.tx_connected, want.tx_connected) << d << p;
            // Compares pointers in order, so the ports must refer to the very same stream objects,
            // A before B, and not just to equal names.
            EXPECT_EQ(got.rx_streams.streams, want.rx_streams.streams) << d << p;
            EXPECT_EQ(got.rx_streams.order, want.rx_streams.order) << d << p;
            EXPECT_EQ(got.rx_streams.start_index, want.rx_streams.start_index) << d << p;
            // A library is compared only where it is in use; what an unconnected port still holds
            // in that field is not checked.
            if (want.tx_connected) {
                EXPECT_EQ(got.tx_dll, want.tx_dll) << d << p;
            }
            if (want.rx_from_dll) {
                EXPECT_EQ(got.rx_dll, want.rx_dll) << d << p;
            }
        }
    EXPECT_TRUE(prompt.asked.empty());
    // The Port I/O dialog's columns of those ports.
    EXPECT_EQ(PortOutputText(fresh.devices[0].ports[0]), "sink");
    EXPECT_EQ(PortInputText(fresh.devices[0].ports[0]), "A, B [Interleaved , starting at 2]");
    EXPECT_EQ(PortInputText(fresh.devices[0].ports[1]), "source");
    EXPECT_EQ(PortInputText(fresh.devices[1].ports[0]), "");
    EXPECT_EQ(PortOutputText(fresh.devices[1].ports[0]), "");
}

// A map that does not fit the bus says why and changes nothing: another
// number of devices, other port counts (one message per device), streams
// the project lacks (listed).
TEST_F(StreamMaps, AMapThatDoesNotFitChangesNothing)
{
    CQzBus& two = MakeBus("two", {2, 2});
    ASSERT_TRUE(SaveStreamMap(dir + "map.fgt", "M", Assigned(two)));
    CQzBus& one = MakeBus("one", {2});
    CQzBusConnections c;
    c.InitFromBus(one);
    EXPECT_FALSE(ApplyStreamMap(dir + "map.fgt", "M", c, streams, dir));
    // The whole list is compared, so a wrong device count must give this one message, with none
    // about ports or streams.
    EXPECT_EQ(prompt.asked,
              (std::vector<std::string>{
                  "The template \"M\" cannot be used because \nit has 2 devices but the selected ZE rav "
                  "has 1."}));
    EXPECT_FALSE(c.devices[0].ports[0].rx_connected);
    prompt.asked.clear();
    // Same number of devices as the map, so the port check is reached. The map has 2 and 2 ports
    // against 3 and 1 here, so both devices differ and two messages follow.
    CQzBus& other = MakeBus("other", {3, 1});
    c.InitFromBus(other);
    EXPECT_FALSE(ApplyStreamMap(dir + "map.fgt", "M", c, streams, dir));
    EXPECT_EQ(prompt.asked.size(), 2u);
    EXPECT_EQ(
        prompt.asked[1],
        "The template \"M\" cannot be used because \nit has 2 ports in device 1 but the selected ZE rav has 1 "
        "ports \nin that device.");
    prompt.asked.clear();
    streams.streams.erase(streams.streams.begin());  // A
    // Back to the bus the map was saved from, so devices and ports fit and only the stream check
    // can refuse. B is still in the project, so the message lists A alone.
    c.InitFromBus(two);
    EXPECT_FALSE(ApplyStreamMap(dir + "map.fgt", "M", c, streams, dir));
    EXPECT_EQ(prompt.asked,
              (std::vector<std::string>{
                  "The template \"M\" cannot be used because it uses \nthe following data streams, "
                  "which are not in this project:\n\nA\n"}));
    EXPECT_FALSE(c.devices[0].ports[0].rx_connected);
}

// Reading a port section: the legacy "Select Sequential", the orders, and
// a port on streams with an empty set, which reads back unconnected.
TEST_F(StreamMaps, PortSectionsAsTheyMayBeWritten)
{
    CQzBus& bus = MakeBus("b", {1});
    // The configuration part names only C, which the project has, so files built on this pass the
    // stream check and reach their port section.
    const std::string head =
        "#Begin File Header\r\nFile Type=FTYPE_STREAMS_MAP_TEMPLATE\r\n#End File Header\r\n"
        "#Begin Template Name\r\nTemplate Name=T\r\n#End Template Name\r\n#Begin Configuration\r\n"
        "Num Devices=1\r\nDevice0Ports=1\r\nNum Streams=1\r\nStream0=C\r\n#End Configuration\r\n";
    struct Case {
        const char* keys;
        int order;
        int start_index;
    };
    // Only the first case changes the start: the file's 3 is stored as 2. Random order ignores a
    // start index and keeps the preset 5. An unknown selection type leaves both order and start
    // alone, even with a start index given.
    const Case cases[] = {
        {"Select Sequential=1\r\nStart Index=3\r\n", CQzBusPortStreams::kSequential, 2},
        {"Select Sequential=0\r\nStart Index=3\r\n", CQzBusPortStreams::kRandom, 5},
        {"Selection Type=Random\r\n", CQzBusPortStreams::kRandom, 5},
        {"Selection Type=Sequential\r\n", CQzBusPortStreams::kInterleaved, 5},  // no start: unchanged
        {"Selection Type=Odd\r\nStart Index=2\r\n", CQzBusPortStreams::kInterleaved, 5},
    };
    for (const Case& k : cases) {
        WriteFile(dir + "t.fgt", head + "#Begin Device0Port0\r\nNum Streams=1\r\n" + k.keys +
                                     "Stream0=C\r\n#End Device0Port0\r\n");
        CQzBusConnections c;
        c.InitFromBus(bus);
        // Presets that differ from what the sections set, so a result of interleaved or 5 shows
        // that the field was not touched.
        c.devices[0].ports[0].rx_streams.order = CQzBusPortStreams::kInterleaved;
        c.devices[0].ports[0].rx_streams.start_index = 5;
        ASSERT_TRUE(ApplyStreamMap(dir + "t.fgt", "T", c, streams, dir)) << k.keys;
        const CQzBusPortConnections& p = c.devices[0].ports[0];
        EXPECT_EQ(p.rx_streams.order, k.order) << k.keys;
        EXPECT_EQ(p.rx_streams.start_index, k.start_index) << k.keys;
        EXPECT_EQ(p.rx_streams.streams, (std::vector<CDataStream*>{Stream("C")})) << k.keys;
        EXPECT_TRUE(p.rx_connected && !p.rx_from_dll) << k.keys;
    }
    // On streams with none: "Num Streams" 0, read back unconnected.
    CQzBusConnections c;
    c.InitFromBus(bus);
    // Makes the port connected before saving, so the unconnected result below comes from applying
    // the file and not from the initial state.
    c.devices[0].ports[0].UseRxStreams();
    ASSERT_TRUE(SaveStreamMap(dir + "e.fgt", "E", c));
    // The text searched for runs straight into the end marker, so it also proves that no selection
    // type or library line is written for an empty set.
    EXPECT_NE(ReadFile(dir + "e.fgt").find("#Begin Device0Port0\r\nNum Streams=0\r\n#End"),
              std::string::npos);
    ASSERT_TRUE(ApplyStreamMap(dir + "e.fgt", "E", c, streams, dir));
    EXPECT_FALSE(c.devices[0].ports[0].rx_connected);
    // A stream the check did not cover and the project lacks is left out
    // with its message.
    WriteFile(dir + "x.fgt",
              head + "#Begin Device0Port0\r\nNum Streams=2\r\nSelection Type=Random\r\nStream0=C\r\n"
                     "Stream1=Z\r\n#End Device0Port0\r\n");
    // The file's own template name is T, yet applying it as X succeeds: the two names need not
    // match.
    ASSERT_TRUE(ApplyStreamMap(dir + "x.fgt", "X", c, streams, dir));
    // The list was not cleared earlier in this test, so this also shows that the applies above
    // raised no message.
    EXPECT_EQ(prompt.asked, (std::vector<std::string>{"Internal Forgedesk error."}));
    EXPECT_EQ(c.devices[0].ports[0].rx_streams.streams, (std::vector<CDataStream*>{Stream("C")}));
}

// A damaged count of millions of streams ends at the first number the
// file does not list: the check and the port each warn once and the map
// reads in no time.
TEST_F(StreamMaps, ACountPastTheListedStreamsEndsAtTheFirstAbsentOne)
{
    CQzBus& bus = MakeBus("b", {1});
    // Stops inside the configuration section; each file below adds its own stream count and closes
    // the section.
    const std::string head =
        "#Begin File Header\r\nFile Type=FTYPE_STREAMS_MAP_TEMPLATE\r\n#End File Header\r\n"
        "#Begin Template Name\r\nTemplate Name=T\r\n#End Template Name\r\n#Begin Configuration\r\n"
        "Num Devices=1\r\nDevice0Ports=1\r\n";
    CQzBusConnections c;
    c.InitFromBus(bus);
    WriteFile(dir + "big.fgt", head + "Num Streams=44444442\r\nStream0=C\r\n#End Configuration\r\n");
    EXPECT_FALSE(ApplyStreamMap(dir + "big.fgt", "T", c, streams, dir));
    // Stream1 is the first number not listed and is reported once as an empty name, hence the
    // blank entry after the heading. C is known and not named.
    EXPECT_EQ(prompt.asked,
              (std::vector<std::string>{"The template \"T\" cannot be used because it uses \nthe following "
                                        "data streams, which are not in this project:\n\n\n"}));
    prompt.asked.clear();
    WriteFile(dir + "port.fgt", head + "Num Streams=1\r\nStream0=C\r\n#End Configuration\r\n"
                                       "#Begin Device0Port0\r\nNum Streams=44444442\r\nStream0=C\r\n"
                                       "#End Device0Port0\r\n");
    // Here the configuration count is right and the port's is not, so the map is applied with a
    // warning and the port keeps C, read before the gap.
    ASSERT_TRUE(ApplyStreamMap(dir + "port.fgt", "T", c, streams, dir));
    EXPECT_EQ(prompt.asked, (std::vector<std::string>{"Internal Forgedesk error."}));
    EXPECT_EQ(c.devices[0].ports[0].rx_streams.streams, (std::vector<CDataStream*>{Stream("C")}));
}

// The program folder's maps, then the registry's links, once per run;
// registering writes the link, unregistering removes only the key.
TEST_F(StreamMaps, MapsAreFoundOncePerRunAndLinksComeAndGo)
{
    CQzBus& bus = MakeBus("b", {1});
    CQzBusConnections c;
    c.InitFromBus(bus);
    const std::string program = dir + "program/";
    std::filesystem::create_directories(program);
    ASSERT_TRUE(SaveStreamMap(program + "m1.fgt", "Folder map", c));
    ASSERT_TRUE(SaveStreamMap(dir + "m2.fgt", "Linked map", c));
    CStreamMapInfo linked{"Linked map", dir + "m2.fgt"};
    maps.RegisterTemplate(linked);
    // Links a file that is also in the program folder, under a name that differs from the one
    // stored in it.
    CStreamMapInfo twice{"Twice", program + "m1.fgt"};
    maps.RegisterTemplate(twice);
    maps.Scan(program);
    std::vector<std::string> names;
    for (const auto& e : maps.list)
        names.push_back(e->name);
    // The last entry comes from the link called Twice but shows the name read from the file. A map
    // reached by folder and by link is listed twice, not merged.
    EXPECT_EQ(names, (std::vector<std::string>{"Folder map", "Linked map", "Folder map"}));
    // A second pass that added its finds again would leave six entries.
    maps.Scan(program);
    EXPECT_EQ(maps.list.size(), 3u);
    EXPECT_EQ(settings->GetString("Templates\\StreamsMaps\\Linked map", "File Link"), dir + "m2.fgt");
    maps.UnregisterTemplate("Linked map");
    EXPECT_FALSE(settings->HasSection("Templates\\StreamsMaps\\Linked map"));
    // The map file itself must survive the removal of its link.
    EXPECT_FALSE(ReadFile(dir + "m2.fgt").empty());
    // The list owns its entries and Remove takes a plain pointer to one of them. Going from three
    // to two here also shows that unregistering did not touch the list.
    maps.Remove(maps.list[1].get());
    EXPECT_EQ(maps.list.size(), 2u);
    // A path with no file gives null, so callers must check the result before using it.
    EXPECT_EQ(maps.LoadTemplateInfo(dir + "none.fgt"), nullptr);
}

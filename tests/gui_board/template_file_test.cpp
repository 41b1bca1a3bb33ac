// Typed template files: what the writer puts down, how the reader finds
// sections and keys, the header check and the folder listing.
#include "gui/board/template_file.h"

#include "board_fixture.h"
#include "platform/paths.h"

namespace {

using TemplateFiles = BoardFixture;

const std::string kWarning = "Incorrect file type or format.\nCannot read the file - ";

TEST_F(TemplateFiles, WrittenFileReadsBackInAnyOrder)
{
    {
        CTemplateFile out;
        ASSERT_TRUE(out.Open(dir + "map.fgt", CTemplateFile::kStreamsMap, CTemplateFile::kWrite));
        out.BeginSection("Template Name");
        out.WriteString("Template Name", "Map A");
        out.WriteString("Spaced", " 12 ");
        out.WriteString("Pair", "a=b");
        out.WriteInt("Negative", -4);
        out.WriteString("Letters", "abc");
        out.EndSection();
    }
    CTemplateFile in;
    ASSERT_TRUE(in.Open(dir + "map.fgt", CTemplateFile::kStreamsMap, CTemplateFile::kRead));
    std::string text;
    ASSERT_TRUE(in.ReadString("Template Name", text));  // met before any end line
    EXPECT_EQ(text, "Map A");
    ASSERT_TRUE(in.EnterSection("Template Name"));
    int number = 99;
    EXPECT_TRUE(in.ReadInt("Letters", number));
    EXPECT_EQ(number, 99);
    EXPECT_TRUE(in.ReadInt("Negative", number));
    EXPECT_EQ(number, -4);
    EXPECT_TRUE(in.ReadString("Pair", text));
    EXPECT_EQ(text, "a=b");
    EXPECT_TRUE(in.ReadString("Spaced", text));
    EXPECT_EQ(text, " 12 ");
    EXPECT_TRUE(in.ReadInt("Spaced", number));
    EXPECT_EQ(number, 12);
    EXPECT_FALSE(in.ReadString("Absent", text));
    EXPECT_TRUE(in.ReadString("Template Name", text));  // still usable after a missing key
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(TemplateFiles, HeaderCheck)
{
    WriteText("device.fgt", "#Begin File Header\r\nFile Type=FTYPE_QZBUS_DEVICE_TEMPLATE\r\n#End File Header\r\n");
    WriteText("unknown.fgt", "#Begin File Header\r\nFile Type=FTYPE_UNKNOWN\r\n#End File Header\r\n");
    WriteText("blank.fgt", "#Begin File Header\r\nFile Type=FTYPE_STREAMS_MAP_TEMPLATE \r\n#End File Header\r\n");
    WriteText("plain.fgt", "just text\n");
    WriteText("unended.fgt", "#Begin File Header\nFile Type=FTYPE_STREAMS_MAP_TEMPLATE\n");

    CTemplateFile f;
    EXPECT_FALSE(f.Open(dir + "device.fgt", CTemplateFile::kStreamsMap, CTemplateFile::kRead));
    EXPECT_TRUE(boxes.texts.empty());  // another known kind: passed over silently
    for (const char* name : {"unknown.fgt", "blank.fgt", "plain.fgt"}) {
        CTemplateFile g;
        EXPECT_FALSE(g.Open(dir + name, CTemplateFile::kStreamsMap, CTemplateFile::kRead));
        ASSERT_FALSE(boxes.texts.empty());
        EXPECT_EQ(boxes.texts.back(), kWarning + dir + name);
    }
    EXPECT_EQ(boxes.texts.size(), 3u);
    CTemplateFile h;
    EXPECT_FALSE(h.Open(dir + "unended.fgt", CTemplateFile::kStreamsMap, CTemplateFile::kRead));
    EXPECT_EQ(boxes.texts.size(), 3u);
    EXPECT_FALSE(h.Open(dir + "nothing.fgt", CTemplateFile::kStreamsMap, CTemplateFile::kRead));
}

TEST_F(TemplateFiles, AMissingSectionEndsTheReading)
{
    WriteText("t.fgt", "#Begin File Header\nFile Type=FTYPE_QZBUS_CONFIG_TEMPLATE\n#End File Header\n"
                       "#Begin Device1Port10\nRate=10\n#End Device1Port10\n#Begin Other\nKey=1\n#End Other\n");
    CTemplateFile f;
    ASSERT_TRUE(f.Open(dir + "t.fgt", CTemplateFile::kQzBusConfig, CTemplateFile::kRead));
    ASSERT_TRUE(f.EnterSection("Device1Port1"));  // containment: the section of port 10
    std::string text;
    EXPECT_TRUE(f.ReadString("Rate", text));
    EXPECT_FALSE(f.EnterSection("Missing"));
    EXPECT_FALSE(f.EnterSection("Other"));
    EXPECT_FALSE(f.ReadString("Key", text));
}

TEST_F(TemplateFiles, ListingAFolder)
{
    for (const char* name : {"b_map.fgt", "a_map.FGT"}) {
        CTemplateFile out;
        ASSERT_TRUE(out.Open(dir + name, CTemplateFile::kStreamsMap, CTemplateFile::kWrite));
    }
    CTemplateFile device;
    ASSERT_TRUE(device.Open(dir + "device.fgt", CTemplateFile::kQzBusDevice, CTemplateFile::kWrite));
    device.Close();
    WriteText("notes.fgt", "unrelated\n");
    WriteText("c_map.txt", "#Begin File Header\nFile Type=FTYPE_STREAMS_MAP_TEMPLATE\n#End File Header\n");

    std::vector<std::pair<std::string, std::string>> list = {{"kept", "entry"}};
    EXPECT_EQ(ListTemplateFiles(list, dir, "fgt", CTemplateFile::kStreamsMap), 2);
    EXPECT_EQ(list, (std::vector<std::pair<std::string, std::string>>{
                        {"kept", "entry"}, {dir, "a_map.FGT"}, {dir, "b_map.fgt"}}));
    EXPECT_EQ(boxes.texts, std::vector<std::string>{kWarning + dir + "notes.fgt"});
    EXPECT_EQ(ListTemplateFiles(list, dir + "none/", "fgt", CTemplateFile::kStreamsMap), 0);
}

TEST_F(TemplateFiles, OpenedOnceOnly)
{
    CTemplateFile f;
    ASSERT_TRUE(f.Open(dir + "one.fgt", CTemplateFile::kQzBusConfig, CTemplateFile::kWrite));
    EXPECT_FALSE(f.Open(dir + "two.fgt", CTemplateFile::kQzBusConfig, CTemplateFile::kWrite));
    EXPECT_FALSE(f.Open(dir + "one.fgt", CTemplateFile::kQzBusConfig, 4));
    f.Close();
    EXPECT_TRUE(f.Open(dir + "one.fgt", CTemplateFile::kQzBusConfig, CTemplateFile::kRead));
}

// The device templates shipped next to the programs hold every key a
// device template is read with.
TEST(ShippedTemplates, DeviceTemplatesAreComplete)
{
    std::vector<std::pair<std::string, std::string>> files;
    ASSERT_EQ(ListTemplateFiles(files, platform::program_dir(), "fgt", CTemplateFile::kQzBusDevice), 2);
    for (const auto& [folder, name] : files) {
        CTemplateFile f;
        ASSERT_TRUE(f.Open(folder + name, CTemplateFile::kQzBusDevice, CTemplateFile::kRead));
        ASSERT_TRUE(f.EnterSection("Device Parameters")) << name;
        std::string text;
        for (const char* key : {"Template Name", "DeviceDescrip", "NumPorts", "RxBufferSize", "TxBufferSize", "DataRate",
                                "RxRdyThreshold", "TxRdyThreshold", "TxSendThreshold", "RxInterPktTime", "TxMaxPackets",
                                "FastPort", "TxRdyOffWhenSel", "ExtraPacketBytes"})
            EXPECT_TRUE(f.ReadString(key, text)) << name << ": " << key;
        int ports = 0;
        EXPECT_TRUE(f.ReadInt("NumPorts", ports));
        EXPECT_GE(ports, 1);
    }
}

}  // namespace

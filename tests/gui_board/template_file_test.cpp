// Typed template files: what the writer puts down, how the reader finds
// sections and keys, the header check and the folder listing.
#include "gui/board/template_file.h"

#include "board_fixture.h"
#include "platform/paths.h"

#include <sys/resource.h>

#include <csignal>
#include <iterator>

namespace {

using TemplateFiles = BoardFixture;

// Writes and reads files that start with a header naming their type and go on with named sections
// of key=value lines. A CTemplateFile is opened for one type and one mode; a reader then enters a
// section and asks for keys, a writer begins a section, writes keys and ends it. Some inputs come
// from the writer itself, others are put down as raw text to get headers and line ends it would
// not produce. Messages land in the fixture's boxes, where this text followed by the full path is
// what a file of unknown format must cause.
const std::string kWarning = "Incorrect file type or format.\nCannot read the file - ";

TEST_F(TemplateFiles, WrittenFileReadsBackInAnyOrder)
{
    {
        // Close is not called here: the end of the block destroys the writer, and the file must be
        // complete by then.
        CTemplateFile out;
        ASSERT_TRUE(out.Open(dir + "map.fgt", CTemplateFile::kStreamsMap, CTemplateFile::kWrite));
        out.BeginSection("Template Name");
        out.WriteString("Template Name", "Map A");
        out.WriteString("Spaced", " 12 ");
        // The line becomes Pair=a=b, so the reader has to split at the first equals sign and leave
        // the second in the value.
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
    // A value that stands nowhere in the file, to show that a refused read leaves the caller's
    // variable alone.
    int number = 99;
    EXPECT_FALSE(in.ReadInt("Letters", number));  // not a number: no value
    EXPECT_EQ(number, 99);
    EXPECT_TRUE(in.ReadInt("Negative", number));
    EXPECT_EQ(number, -4);
    EXPECT_TRUE(in.ReadString("Pair", text));
    EXPECT_EQ(text, "a=b");
    // The blanks around the 12 survive as text, while the number read from the same line ignores
    // them.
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
    WriteText("device.fgt",
              "#Begin File Header\r\nFile Type=FTYPE_QZBUS_DEVICE_TEMPLATE\r\n#End File Header\r\n");
    WriteText("unknown.fgt", "#Begin File Header\r\nFile Type=FTYPE_UNKNOWN\r\n#End File Header\r\n");
    // The blank after the type name is enough to make it unknown, so this file is warned about
    // like one without a header.
    WriteText("blank.fgt",
              "#Begin File Header\r\nFile Type=FTYPE_STREAMS_MAP_TEMPLATE \r\n#End File Header\r\n");
    WriteText("plain.fgt", "just text\n");
    // A header that never ends is refused too, but without a message: the count of boxes below
    // stays at 3.
    WriteText("unended.fgt", "#Begin File Header\nFile Type=FTYPE_STREAMS_MAP_TEMPLATE\n");

    CTemplateFile f;
    EXPECT_FALSE(f.Open(dir + "device.fgt", CTemplateFile::kStreamsMap, CTemplateFile::kRead));
    EXPECT_TRUE(boxes.texts.empty());  // another known kind: passed over silently
    for (const char* name : {"unknown.fgt", "blank.fgt", "plain.fgt"}) {
        CTemplateFile g;
        EXPECT_FALSE(g.Open(dir + name, CTemplateFile::kStreamsMap, CTemplateFile::kRead));
        // Stops the test here if no message came, since back() on an empty vector is undefined.
        ASSERT_FALSE(boxes.texts.empty());
        EXPECT_EQ(boxes.texts.back(), kWarning + dir + name);
    }
    EXPECT_EQ(boxes.texts.size(), 3u);
    CTemplateFile h;
    EXPECT_FALSE(h.Open(dir + "unended.fgt", CTemplateFile::kStreamsMap, CTemplateFile::kRead));
    EXPECT_EQ(boxes.texts.size(), 3u);
    EXPECT_FALSE(h.Open(dir + "nothing.fgt", CTemplateFile::kStreamsMap, CTemplateFile::kRead));
}

// Sections and keys by exact name, in any order; a search that runs into
// the end of the file (a missing section) ends the reading for good.
TEST_F(TemplateFiles, ExactNamesAnyOrderAndAStickyEnd)
{
    // The names are chosen so that one begins another: Device1Port1 and Device1Port10, Rate, Rate1
    // and Rate10. The longer section stands first, so a search by beginning would enter the wrong
    // one and give 1 for Rate1 instead of 5. Line ends are mixed, with and without the carriage
    // return.
    WriteText("t.fgt", "#Begin File Header\nFile Type=FTYPE_QZBUS_CONFIG_TEMPLATE\n#End File Header\n"
                       "#Begin Device1Port10\r\nRate10=10\r\nRate1=1\r\n#End Device1Port10\r\n"
                       "#Begin Device1Port1\nRate1=5\nRate=7\nSpeed=x\n#End Device1Port1\n"
                       "#Begin Other\nKey=1\n#End Other\n");
    CTemplateFile f;
    ASSERT_TRUE(f.Open(dir + "t.fgt", CTemplateFile::kQzBusConfig, CTemplateFile::kRead));
    ASSERT_TRUE(f.EnterSection("Device1Port1"));
    // The value is what the variable holds after the read; for a key that is not found it is the
    // -1 it started with.
    struct Read {
        const char* key;
        bool found;
        int value;
    };
    // Backwards through the section, then a key of another section and a
    // value that is no number.
    for (const Read r : {Read{"Rate", true, 7}, Read{"Rate1", true, 5}, Read{"Rate10", false, -1},
                         Read{"Key", false, -1}, Read{"Speed", false, -1}, Read{"Rat", false, -1}}) {
        int value = -1;
        EXPECT_EQ(f.ReadInt(r.key, value), r.found) << r.key;
        EXPECT_EQ(value, r.value) << r.key;
    }
    // This section lies before the current one and four lookups have just failed. Entering it
    // still works, so a missing key, unlike a missing section, does not end the reading.
    ASSERT_TRUE(f.EnterSection("Device1Port10"));
    int rate = 0;
    EXPECT_TRUE(f.ReadInt("Rate10", rate));
    EXPECT_EQ(rate, 10);
    // The beginning of two section names but equal to neither, so the search runs through the
    // whole file.
    EXPECT_FALSE(f.EnterSection("Device1Port"));
    EXPECT_FALSE(f.EnterSection("Other"));  // the end of the file was met
    std::string text;
    EXPECT_FALSE(f.ReadString("Key", text));
}

// A write that fails (here: beyond the process's file size limit) makes
// Close report it and leaves the file that was there untouched.
TEST_F(TemplateFiles, FailedWriteLeavesTheOldFileWhole)
{
    WriteText("keep.fgt", "old contents\r\n");
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // By default this signal ends the process when a write passes the limit; ignored, it lets the
    // write fail with an error instead.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    // The hard limit stays as it was, so the soft one can be raised again without special rights.
    rlimit small = old;
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool written = true, closed = true;
    {
        CTemplateFile out;
        if (out.Open(dir + "keep.fgt", CTemplateFile::kQzBusDevice, CTemplateFile::kWrite)) {
            out.BeginSection("Big");
            // Each line takes 47 or 48 bytes ("Key0=", 40 letters, line end), about 4800 in all
            // against a limit of 512. The write stands before the && so that it is still tried
            // after an earlier one failed.
            for (int i = 0; i < 100; ++i)
                written = out.WriteString("Key" + std::to_string(i), std::string(40, 'x')) && written;
            out.EndSection();
        }
        closed = out.Close();
    }
    // Limit and signal handling go back before the checks, so a failing check can still write its
    // report.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_FALSE(closed);
    std::ifstream in(dir + "keep.fgt", std::ios::binary);
    std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, "old contents\r\n");
    // Nor may a partly written file stay behind under the side name.
    EXPECT_FALSE(std::filesystem::exists(dir + "keep.fgt.new"));
}

TEST_F(TemplateFiles, LinesAreWrittenWithCrLf)
{
    {
        CTemplateFile out;
        ASSERT_TRUE(out.Open(dir + "crlf.fgt", CTemplateFile::kQzBusDevice, CTemplateFile::kWrite));
        out.BeginSection("S");
        out.WriteInt("K", 3);
        out.EndSection();
        EXPECT_TRUE(out.Close());
    }
    std::ifstream in(dir + "crlf.fgt", std::ios::binary);
    std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The header's lines are left out of the comparison; the empty line between header and section
    // is part of it.
    EXPECT_TRUE(back.ends_with("\r\n\r\n#Begin S\r\nK=3\r\n#End S\r\n")) << back;
}

TEST_F(TemplateFiles, ListingAFolder)
{
    // Written in reverse order and with one extension in capitals: the listing has to sort by name
    // and take .FGT for fgt.
    for (const char* name : {"b_map.fgt", "a_map.FGT"}) {
        CTemplateFile out;
        ASSERT_TRUE(out.Open(dir + name, CTemplateFile::kStreamsMap, CTemplateFile::kWrite));
    }
    CTemplateFile device;
    ASSERT_TRUE(device.Open(dir + "device.fgt", CTemplateFile::kQzBusDevice, CTemplateFile::kWrite));
    device.Close();
    WriteText("notes.fgt", "unrelated\n");
    // The right header under another extension: neither listed nor warned about.
    WriteText("c_map.txt", "#Begin File Header\nFile Type=FTYPE_STREAMS_MAP_TEMPLATE\n#End File Header\n");

    // An entry already in the list stays in front, and the result counts the 2 added files, not
    // the 3 entries.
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
    // Once closed, the same object can be opened again, even in the other mode.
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
        // Read as text, since presence is what counts here, whatever kind of value the key holds.
        for (const char* key :
             {"Template Name", "DeviceDescrip", "NumPorts", "RxBufferSize", "TxBufferSize", "DataRate",
              "RxRdyThreshold", "TxRdyThreshold", "TxSendThreshold", "RxInterPktTime", "TxMaxPackets",
              "FastPort", "TxRdyOffWhenSel", "ExtraPacketBytes"})
            EXPECT_TRUE(f.ReadString(key, text)) << name << ": " << key;
        // Starting at 0, a count that cannot be read fails the lower bound as well.
        int ports = 0;
        EXPECT_TRUE(f.ReadInt("NumPorts", ports));
        EXPECT_GE(ports, 1);
    }
}

}  // namespace

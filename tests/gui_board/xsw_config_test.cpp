// The multi-chip system configuration: its bounded counts, the bus-switch
// command built from the template's placeholders, each chip's entry, bus
// mode and bus name, and the system configuration templates known from
// the program's folder and the registry.
#include "gui/board/xsw_config.h"

#include "board_fixture.h"
#include "gui/board/template_file.h"
#include "models/xsw/config.h"
#include "platform/paths.h"

#include <sstream>

namespace {

using XswTemplates = BoardFixture;

// Exercises a system configuration from its setters to the command handed to the bus switch. The
// command template has one entry per chip, such as qnv0/m/qnv0; BuildForeignModelCommand puts the
// chips' names in place of the placeholders and keeps the result in built_command, which the
// getters for entry, mode and bus name then take apart. So the counts, the template and
// SetUseConfig come first, then the build, then the getters. The XswTemplates tests fill the same
// object from template files and from the list kept in the settings.
CXswQzBusConfig Configured(int chips, int xsw, const std::string& command)
{
    CXswQzBusConfig x;
    x.SetNumChips(chips);
    x.SetNumXsw(xsw);
    x.SetForeignModelCommand(command);
    x.SetUseConfig(true);
    return x;
}

// Uses the bus-switch model's own parser, so a command is judged by the code that has to read it.
bool ReadsAsXswConfiguration(const std::string& text)
{
    return xsw::parse_config(text).has_value();
}

TEST(XswConfig, CountsAreBounded)
{
    CXswQzBusConfig x;
    x.SetNumChips(12);
    EXPECT_EQ(x.num_chips, 8);
    // A new chip count sets the bus count as well, after both were bounded to 1 to 8.
    EXPECT_EQ(x.num_buses, 8);
    x.SetNumChips(-5);
    EXPECT_EQ(x.num_chips, 1);
    // 65537 is 0x10001, whose low 16 bits are 1. Without the cut it would be bounded to 8.
    x.SetNumChips(65537);  // taken as a 16-bit number
    EXPECT_EQ(x.num_chips, 1);
    // The chip count is already 1, so setting 1 again changes nothing: the bus count keeps its own
    // 3 and the object is not marked as modified.
    x.SetNumBuses(3);
    x.modified = false;
    x.SetNumChips(1);
    EXPECT_EQ(x.num_buses, 3);
    EXPECT_FALSE(x.modified);
    x.SetNumXsw(9);
    EXPECT_EQ(x.num_xsw, 4);
    x.SetNumXsw(-3);
    EXPECT_EQ(x.num_xsw, 0);
}

TEST(XswConfig, PlaceholdersBecomeChipNames)
{
    struct Case {
        int chips, xsw;
        std::string command;
        std::vector<std::string> names;
        std::string built;
    };
    const std::string two = "xsw_init 1 qnv0/m/qnv0 qnv1/m/qnv1";
    // A template that does not fit the counts, no switch or an empty template give an empty
    // command without an error. Inserted names are not searched again: replacing step by step
    // would turn the name xqnv1 into xB. A placeholder must be the whole part between separators,
    // so qnv10 is not qnv1 followed by 0, and qnv2 stays because there is no third chip. Blanks,
    // tabs and doubled slashes come through as they were.
    const Case cases[] = {
        {2, 1, two, {"A", "B"}, "xsw_init 1 A/m/A B/m/B"},
        {4, 2, two, {"A", "B"}, ""},  // the template is for another board
        {2, 0, two, {"A", "B"}, ""},
        {2, 1, "", {"A", "B"}, ""},
        {2, 1, two, {"qnv0", "B"}, "xsw_init 1 qnv0/m/qnv0 B/m/B"},
        // A name holding another chip's placeholder keeps its name.
        {2, 1, two, {"xqnv1", "B"}, "xsw_init 1 xqnv1/m/xqnv1 B/m/B"},
        {2, 1, two, {"qnv1", "B"}, "xsw_init 1 qnv1/m/qnv1 B/m/B"},
        {2, 1, "xsw_init 1 qnv0/s/qnv2 qnv1/m/qnv10", {"A", "B"}, "xsw_init 1 A/s/qnv2 B/m/qnv10"},
        {2, 1, "xsw_init 1 qnv0//s//qnv1 qnv1/m/qnv1", {"A", "B"}, "xsw_init 1 A//s//B B/m/B"},
        {2, 1, "xsw_init 1\tqnv0/m/qnv0  qnv1/m/qnv1", {"A", "B"}, "xsw_init 1\tA/m/A  B/m/B"},
    };
    for (const Case& c : cases) {
        CXswQzBusConfig x = Configured(c.chips, c.xsw, c.command);
        EXPECT_EQ(x.BuildForeignModelCommand(c.names), c.built) << c.command;
        EXPECT_EQ(x.built_command, c.built);
        EXPECT_EQ(x.build_error, "");
    }
}

TEST(XswConfig, ChipNamesThatWouldBreakTheCommandAreRefused)
{
    RecordedBoxes boxes;
    IErrorBox* old = ErrorReporter().SetBox(&boxes);
    // Blanks, tabs and slashes separate the parts of a command, so a name holding one would be
    // read as several parts; an empty name would leave a part missing.
    const std::vector<std::string> bad = {"chip one", "a/b", "", "tab\tname"};
    for (const std::string& name : bad) {
        CXswQzBusConfig x = Configured(2, 1, "xsw_init 1 qnv0/m/qnv0 qnv1/m/qnv1");
        // A good build first, so that there is an earlier command for the refused name to clear.
        x.BuildForeignModelCommand({"good", "fine"});
        EXPECT_EQ(x.BuildForeignModelCommand({"good", name}), "");
        EXPECT_EQ(x.built_command, "");  // the earlier command does not stand
        EXPECT_NE(x.build_error.find("'" + name + "'"), std::string::npos) << x.build_error;
    }
    // One message for each refused name; the good builds in between add none.
    EXPECT_EQ(boxes.texts.size(), bad.size());

    // The plug-in takes entries of any length.
    CXswQzBusConfig x = Configured(2, 1, "xsw_init 1 qnv0/m/qnv0 qnv1/m/qnv1");
    // The 20 characters besides the long name: 11 for "xsw_init 1 ", 3 for "/m/", 1 blank and 5
    // for "b/m/b".
    EXPECT_EQ(x.BuildForeignModelCommand({std::string(400, 'a'), "b"}).size(), 2 * 400 + 20u);
    ErrorReporter().SetBox(old);
}

TEST(XswConfig, EntriesModesAndBusNames)
{
    CXswQzBusConfig x = Configured(2, 1, "xsw_init 1 qnv0/m/bus0 qnv1/s/qnv0");
    x.BuildForeignModelCommand({"A", "B"});
    EXPECT_EQ(x.GetChipEntry(0), "A/m/bus0");
    EXPECT_EQ(x.GetChipEntry(1), "B/s/A");
    // An index outside the chips gives the whole command instead of an entry.
    EXPECT_EQ(x.GetChipEntry(2), x.built_command);
    EXPECT_EQ(x.GetChipEntry(-1), x.built_command);
    // The middle part decides: m gives 3, s gives 2 and anything else, as the x further down,
    // gives 0.
    EXPECT_EQ(x.GetChipBusMode(0), 3);
    EXPECT_EQ(x.GetChipBusMode(1), 2);
    EXPECT_EQ(x.GetChipBusName(0), "bus0");
    // This entry ends in a chip's name, not a bus name, so the bus name is made up from the chip's
    // place in its pair.
    EXPECT_EQ(x.GetChipBusName(1), "qzbus1");
    EXPECT_EQ(x.GetEntryHead(1), "B");
    EXPECT_EQ(x.GetEntryTail(1), "A");

    // One entry for two chips: the template is shorter than the chip count asks for.
    x.SetForeignModelCommand("xsw_init 1 qnv0/x/qnv0");
    x.BuildForeignModelCommand({"A", "B"});
    EXPECT_EQ(x.GetChipEntry(1), "A/x/A");  // the command's last word
    EXPECT_EQ(x.GetChipBusMode(0), 0);

    // With the configuration switched off the mode is 1 for any index, even those outside the
    // chips.
    x.SetUseConfig(false);
    for (int i = -1; i < 9; ++i)
        EXPECT_EQ(x.GetChipBusMode(i), 1);
}

TEST(XswConfig, PairedBusNames)
{
    CXswQzBusConfig x = Configured(
        6, 2, "xsw_init 2 qnv0/s/qnv1 qnv1/s/qnv0 qnv2/s/qnv3 qnv3/s/qnv2 qnv4/m/left qnv5/m/right");
    x.BuildForeignModelCommand({"a", "b", "c", "d", "e", "f"});
    // Numbered within the pair and not over all chips: 3 is the odd chip of its pair and gets
    // qzbus1, 2 is the even one and gets qzbus0.
    EXPECT_EQ(x.GetChipBusName(3), "qzbus1");
    EXPECT_EQ(x.GetChipBusName(2), "qzbus0");
    // Asked for either chip of a pair, these two answer for its odd or its even member: chip 4
    // leads to chip 5's bus, chip 5 to chip 4's.
    EXPECT_EQ(x.GetOddChipBusName(4), "right");
    EXPECT_EQ(x.GetEvenChipBusName(5), "left");
    // In C++ -1 % 2 is -1, so a comparison of the remainder with 1 would call this chip even.
    EXPECT_TRUE(x.IsOddChip(-1));
}

TEST(XswConfig, LinksAndConnectionNames)
{
    CXswQzBusConfig x;
    EXPECT_EQ(x.GetTemplateLink(), "");
    EXPECT_EQ(x.GetBitmapPath(), "");
    // A relative link is taken from the program's folder; an absolute one is used as it stands.
    x.SetBitmapLink("pictures/board.bmp");
    EXPECT_EQ(x.GetBitmapPath(), platform::program_dir() + "pictures/board.bmp");
    x.SetBitmapLink("/pictures/board.bmp");
    EXPECT_EQ(x.GetBitmapPath(), "/pictures/board.bmp");
    EXPECT_EQ(x.FindConnectionIndex("qnv0"), 0);
    EXPECT_EQ(x.FindConnectionIndex("qnv7"), 7);
    // Just qnv0 to qnv7 count: no higher number, no missing digit, no leading zero, no capitals.
    for (const char* other : {"qnv8", "qnv", "qnv01", "QNV1", "XSW_NUM_OF_QNV"})
        EXPECT_EQ(x.FindConnectionIndex(other), -1);
}

// Every line passed in must bring its own line end, since the section's end line is appended
// directly.
std::string TemplateText(const std::string& section_lines)
{
    return "#Begin File Header\r\nFile Type=FTYPE_QZBUS_CONFIG_TEMPLATE\r\n#End File Header\r\n\r\n"
           "#Begin QZBus Configuration\r\n" +
           section_lines + "#End QZBus Configuration\r\n";
}

TEST_F(XswTemplates, ReadingATemplateFile)
{
    WriteText("shuffled.fgt",
              TemplateText("Number of QZBus=2\r\nNumber of QNV=4\r\nXsw Foreign Model Command=xsw_init 2 "
                           "qnv0/m/qnv0 qnv1/m/qnv1 qnv2/m/qnv2 qnv3/m/qnv3\r\nNumber of XSW=2\r\n"
                           "Template Description=four\r\nTemplate Name=Four\r\n"));
    CXswQzBusConfig x;
    ASSERT_TRUE(x.ReadTemplateFile(dir + "shuffled.fgt"));
    EXPECT_EQ(x.template_name, "Four");
    EXPECT_EQ(x.template_desc, "four");
    EXPECT_EQ(x.num_chips, 4);
    // The bus count stands before the chip count in this file. Setting 4 chips also sets 4 buses,
    // so the 2 survives only if the chip count is applied first, whatever the order of the lines.
    EXPECT_EQ(x.num_buses, 2);
    EXPECT_EQ(x.num_xsw, 2);
    EXPECT_EQ(x.template_link, dir + "shuffled.fgt");
    EXPECT_TRUE(x.modified);

    WriteText("bounds.fgt", TemplateText("Number of QNV=0\r\nNumber of XSW=7\r\n"));
    ASSERT_TRUE(x.ReadTemplateFile(dir + "bounds.fgt"));
    EXPECT_EQ(x.num_chips, 1);
    EXPECT_EQ(x.num_xsw, 4);
    EXPECT_EQ(x.num_buses, 1);  // no count of its own: the one the chips set
    // A key the file lacks leaves the value from the earlier read.
    EXPECT_EQ(x.template_name, "Four");

    // A template without the section still counts as read.
    WriteText("bare.fgt",
              "#Begin File Header\r\nFile Type=FTYPE_QZBUS_CONFIG_TEMPLATE\r\n#End File Header\r\n");
    // Cleared so that the mark checked below must come from this read.
    x.modified = false;
    ASSERT_TRUE(x.ReadTemplateFile(dir + "bare.fgt"));
    // Without the section the link is not taken over and still names the file read before.
    EXPECT_EQ(x.template_link, dir + "bounds.fgt");
    EXPECT_TRUE(x.modified);

    WriteText("device.fgt",
              "#Begin File Header\r\nFile Type=FTYPE_QZBUS_DEVICE_TEMPLATE\r\n#End File Header\r\n");
    // A fresh object, to show that a refused file changes nothing. Neither another known type nor
    // a missing file brings up a message.
    CXswQzBusConfig untouched;
    EXPECT_FALSE(untouched.ReadTemplateFile(dir + "device.fgt"));
    EXPECT_FALSE(untouched.ReadTemplateFile(dir + "missing.fgt"));
    EXPECT_FALSE(untouched.modified);
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(XswTemplates, FirstRunScansTheProgramFolder)
{
    CXswQzBusConfig x;
    ASSERT_TRUE(x.ScanTemplateFiles());
    ASSERT_EQ(x.known_templates.size(), 3u);  // the shipped system templates
    for (const auto& [name, path] : x.known_templates) {
        // rfind with position 0 looks at the start alone, so this asks whether the path begins
        // with the program's folder.
        EXPECT_EQ(path.rfind(platform::program_dir(), 0), 0u) << path;
        EXPECT_EQ(settings->GetString("Templates\\QZBus Configuration\\" + name, "File Link"), path);
    }
    // The entry exists but is empty. The default "absent" in the next check tells an empty value
    // from a missing one in the saved file.
    EXPECT_TRUE(settings->Values("Templates\\QZBus Configuration").count("Current Template"));
    EXPECT_EQ(Reread().GetString("Templates\\QZBus Configuration", "Current Template", "absent"), "");
}

TEST_F(XswTemplates, RegistryListAndSelection)
{
    // The name inside the file differs from the one in the registry, so the checks below can tell
    // which of the two was used.
    WriteText("mine.fgt", TemplateText("Template Name=In file\r\nNumber of QNV=2\r\nNumber of XSW=1\r\n"));
    settings->SetString("Templates\\QZBus Configuration\\Mine", "File Link", dir + "mine.fgt");
    // This file is never written, so its name must not reach the list of known templates.
    settings->SetString("Templates\\QZBus Configuration\\Gone", "File Link", dir + "gone.fgt");
    settings->SetString("Templates\\QZBus Configuration", "Current Template", "Mine");

    CXswQzBusConfig x;
    x.known_templates["Mine"] = "/elsewhere/kept.fgt";
    ASSERT_TRUE(x.LoadTemplateList());
    EXPECT_EQ(x.known_templates.count("Gone"), 0u);
    EXPECT_EQ(x.known_templates["Mine"], "/elsewhere/kept.fgt");  // a known name keeps its file
    x.known_templates["Mine"] = dir + "mine.fgt";

    EXPECT_FALSE(x.SelectTemplate("Nobody"));
    EXPECT_FALSE(x.modified);
    // An empty name selects the current template, here "Mine".
    ASSERT_TRUE(x.SelectTemplate(""));
    EXPECT_EQ(x.template_name, "In file");  // the file's own name
    EXPECT_EQ(x.num_chips, 2);
    // What is stored is the name it was selected by, not the "In file" read from the template.
    EXPECT_EQ(settings->GetString("Templates\\QZBus Configuration", "Current Template"), "Mine");

    x.known_templates["Other"] = dir + "mine.fgt";
    ASSERT_TRUE(x.SelectTemplate("Other"));
    EXPECT_EQ(settings->GetString("Templates\\QZBus Configuration", "Current Template"), "Other");

    // A registry naming no readable template falls back to the scan.
    settings->RemoveSection("Templates\\QZBus Configuration\\Mine");
    CXswQzBusConfig fresh;
    ASSERT_TRUE(fresh.LoadTemplateList());
    EXPECT_EQ(fresh.known_templates.size(), 3u);
}

TEST_F(XswTemplates, ShippedTemplatesGiveCommandsTheBusSwitchReads)
{
    std::vector<std::pair<std::string, std::string>> files;
    ListTemplateFiles(files, platform::program_dir(), "fgt", CTemplateFile::kQzBusConfig);
    ASSERT_EQ(files.size(), 3u);
    for (const auto& [folder, name] : files) {
        CXswQzBusConfig x;
        ASSERT_TRUE(x.ReadTemplateFile(folder + name));
        // Each bus switch joins two chips.
        EXPECT_EQ(x.num_chips, 2 * x.num_xsw) << name;
        EXPECT_TRUE(ReadsAsXswConfiguration(x.foreign_model_command)) << name;
        std::vector<std::string> chips;
        for (int i = 0; i < x.num_chips; ++i)
            chips.push_back("chip_" + std::to_string(i));
        // None of the chips' names contains "qnv", so any left in the result is a placeholder that
        // was not replaced.
        std::string built = x.BuildForeignModelCommand(chips);
        EXPECT_TRUE(ReadsAsXswConfiguration(built)) << built;
        EXPECT_EQ(built.find("qnv"), std::string::npos) << built;
    }
    // The plug-in's parser refuses what the bus switch refuses.
    for (const char* wrong :
         {"xsw_init 2 a/m/a b/m/b c/m/c", "xsw_init 3 a/m/a b/m/b c/m/c d/m/d e/m/e f/m/f",
          "xsw 1 a/m/a b/m/b", "xsw_init 1 a/m/a b/m", "xsw_init 1 a/m/a b/m/b c/m/c"})
        EXPECT_FALSE(ReadsAsXswConfiguration(wrong)) << wrong;
    // Doubled slashes are accepted, which is why the build may leave them in place.
    EXPECT_TRUE(ReadsAsXswConfiguration("xsw_init 1 a//s//b b/m/b"));
}

}  // namespace

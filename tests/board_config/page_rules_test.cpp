// The pages' rules without their windows: bus candidates, the Markers
// page's ticks, the name checks, the MicroEngine dialog's result, the clock
// choice and the enabling of the PCI and Bus Simulators pages.
#include "gui/board/config/page_rules.h"

#include "gui/debug/chip.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/project/project.h"
#include "gui/streams/streams.h"

#include "../gui/gui_test_support.h"

namespace {

using PageRules = HostFixture;

// Exercises the rules behind the configuration pages with plain values and records. A test
// typically builds a choice, asks a rule for its verdict or its enabling flags and, where the
// choice can be confirmed, applies it and reads the target back. A verdict is either a bool or a
// string id with 0 for acceptance. The tests on the host fixture also use its directory, and the
// template test its prompt, which takes prepared answers and records the questions. The helper
// here fills one record per row and clears both change flags last, so that a test sees only later
// changes.
std::vector<CChipConfigInfo> Configs(const std::vector<std::array<const char*, 3>>& chips)
{
    std::vector<CChipConfigInfo> configs(chips.size());
    for (size_t i = 0; i < chips.size(); ++i) {
        configs[i].SetName(chips[i][0]);
        configs[i].SetFbusName(chips[i][1]);
        configs[i].SetRdybusName(chips[i][2]);
        configs[i].SetModified(false);
        configs[i].SetChangedSinceConfigured(false);
    }
    return configs;
}

TEST(BusBinding, OnlyChipsOwningTheirBusAreOffered)
{
    // A and C own their ZE Rav, B shares A's; ready buses: B owns its own.
    std::vector<CChipConfigInfo> configs = Configs({{"A", "A", "A"}, {"B", "A", "B"}, {"C", "C", "B"}});
    std::vector<CChipBusInfo> entries = MakeChipBusInfos(configs);
    // The chip itself comes first, whether or not it owns its bus, followed by the other owners in
    // chip order. For C that gives C, A; B is left out because its bus name is A.
    EXPECT_EQ(FbusCandidates(entries, 2), (std::vector<std::string>{"C", "A"}));
    EXPECT_EQ(FbusCandidates(entries, 1), (std::vector<std::string>{"B", "A", "C"}));
    EXPECT_EQ(RdybusCandidates(entries, 2), (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_EQ(RdybusCandidates(entries, 0), (std::vector<std::string>{"A", "B"}));
    // The comparison is exact.
    configs[0].SetFbusName("a");
    // The entries hold the names as they were when made, so they are built again after a change.
    // With its bus now called "a", chip A no longer counts as an owner.
    entries = MakeChipBusInfos(configs);
    EXPECT_EQ(FbusCandidates(entries, 1), (std::vector<std::string>{"B", "C"}));
    // Index 3 is one past the last chip and gives an empty list.
    EXPECT_TRUE(FbusCandidates(entries, 3).empty());

    // OK marks only the copies whose names changed.
    configs = Configs({{"A", "A", "A"}, {"B", "B", "B"}});
    // ApplyChipBusInfos receives only the entries and still changes configs, so the entries refer
    // to those records. They must be rebuilt once configs has been assigned anew.
    entries = MakeChipBusInfos(configs);
    entries[1].fbus_name = "A";
    ApplyChipBusInfos(entries);
    EXPECT_FALSE(configs[0].IsModified());
    EXPECT_TRUE(configs[1].IsModified());
    EXPECT_TRUE(configs[1].IsChangedSinceConfigured());
    EXPECT_EQ(configs[1].GetFbusName(), "A");
    EXPECT_EQ(configs[1].GetRdybusName(), "B");
}

TEST(Markers, TheCurrentStageIsAlwaysMarkedAndGivesItsBoxBack)
{
    // Box 3 starts ticked and box 0 does not, although stage 0 is current, so forced ticks and
    // remembered ones can be told apart.
    CMarkerChoice m(0, {false, false, false, true, false});
    EXPECT_TRUE(m.Ticked(0));
    EXPECT_FALSE(m.Enabled(0));
    m.ChooseStage(3);
    EXPECT_FALSE(m.Ticked(0));  // unticked before, so again
    EXPECT_TRUE(m.Enabled(0));
    EXPECT_TRUE(m.Ticked(3));
    EXPECT_FALSE(m.Enabled(3));
    m.SetTicked(3, false);  // its box cannot be unticked
    EXPECT_TRUE(m.Ticked(3));
    m.SetTicked(1, true);
    m.ChooseStage(1);
    m.ChooseStage(1);  // the stage already chosen changes nothing
    m.ChooseStage(4);
    // Box 1 keeps the tick set by hand, box 3 its initial one, and box 4 is ticked only as the
    // current stage.
    EXPECT_EQ(m.Markers(), (std::array<bool, 5>{false, true, false, true, true}));
    m.ChooseStage(2);
    // Leaving stage 4 gives its box back unticked, while box 2 takes over the forced tick.
    EXPECT_EQ(m.Markers(), (std::array<bool, 5>{false, true, true, true, false}));
    EXPECT_EQ(m.Stage(), 2);
}

TEST(StreamName, EmptyAndTakenNamesAreRefused)
{
    CDataStreamsMgr streams;
    auto stream = CDataStreamsMgr::CreateStream("web", "Ethernet IP");
    // Checked before the move, since the list must not receive a null stream.
    ASSERT_NE(stream, nullptr);
    streams.streams.push_back(std::move(stream));
    EXPECT_EQ(streams.CheckNewStreamName(""), IDS_STREAM_NAME_MISSING);
    EXPECT_EQ(streams.CheckNewStreamName("web"), IDS_STREAM_NAME_IN_USE);
    // Names are compared with case and without trimming, so "Web" and a single space both pass as
    // new names.
    EXPECT_EQ(streams.CheckNewStreamName("Web"), 0);
    EXPECT_EQ(streams.CheckNewStreamName(" "), 0);
    EXPECT_EQ(std::string(LoadString(IDS_STREAM_NAME_IN_USE)),
              "Stream name is already being used by another stream.");
}

TEST_F(PageRules, SaveTemplateChecksInOrder)
{
    SaveTemplateResult r;
    const std::vector<std::string> existing = {"fast", "slow"};
    // The name is checked first: the path "x" is given, and the only complaint is about the name.
    EXPECT_FALSE(CheckSaveTemplate("", "x", existing, dir, r));
    EXPECT_EQ(prompt.asked.back(), "You must specify a template name.");
    // A name in use asks; No keeps the dialog.
    prompt.answers = {Answer::No};
    EXPECT_FALSE(CheckSaveTemplate("fast", "x", existing, dir, r));
    EXPECT_EQ(
        prompt.asked.back(),
        "The template name you have specified is already defined.\nDo you want to overwrite the existing "
        "template?");
    prompt.answers = {Answer::Yes};
    // The overwrite question comes before the path check, so a Yes is needed even though the empty
    // path is then refused.
    EXPECT_FALSE(CheckSaveTemplate("fast", "", existing, dir, r));
    EXPECT_EQ(prompt.asked.back(), "You must specify a complete file path.");
    prompt.answers = {Answer::Yes};
    ASSERT_TRUE(CheckSaveTemplate("fast", "maps/fast", existing, dir, r));
    EXPECT_TRUE(r.overwrite);
    // A relative path is placed under dir and, having no extension, gets .fgt. The absolute path
    // further down keeps its own .map.
    EXPECT_EQ(r.path, dir + "maps/fast.fgt");
    // The count is taken so that the next call can be shown to ask nothing.
    const size_t asked = prompt.asked.size();
    ASSERT_TRUE(CheckSaveTemplate("Fast", "/tmp/a.map", existing, dir, r));  // exact: a new name
    EXPECT_EQ(prompt.asked.size(), asked);
    EXPECT_FALSE(r.overwrite);
    EXPECT_EQ(r.path, "/tmp/a.map");
    // Unlike the template check above, this lookup ignores case, but it still compares whole
    // names.
    EXPECT_TRUE(ContainsNameNoCase(existing, "SLOW"));
    EXPECT_FALSE(ContainsNameNoCase(existing, "slower"));
}

TEST(MicroEngines, AChosenChipGivesAllItsEnginesInTreeOrder)
{
    CProject project;
    project.AddChip(std::make_unique<CChip>(&project))->SetName("a");
    project.AddChip(std::make_unique<CChip>(&project))->SetName("b");
    std::vector<ChipSelection> selection(2);
    // Chip a contributes a single engine without being selected itself.
    selection[0].engines[3] = true;
    selection[1].chip_selected = true;
    selection[1].engines[2] = true;  // counted once
    std::vector<CMicroEngine*> chosen = ChosenMicroEngines(project, selection);
    // One engine of chip a plus the six of chip b. The assertion also protects the indexing up to
    // chosen[6] below.
    ASSERT_EQ(chosen.size(), 7u);
    // Addresses are compared, because the result must point at the project's own engines, not at
    // copies.
    EXPECT_EQ(chosen[0], &project.ChipPointers()[0]->GetEngine(3));
    for (int e = 0; e < 6; ++e)
        EXPECT_EQ(chosen[1 + e], &project.ChipPointers()[1]->GetEngine(e));
    EXPECT_TRUE(ChosenMicroEngines(project, std::vector<ChipSelection>(2)).empty());
}

TEST(ChipPage, CoreClockChoiceAndPllCfg)
{
    CClockFrequencies c;
    ApplyClockChoice(c, CoreClockChoice::kCustom, 12, 200, 66, 83);
    EXPECT_EQ(c.custom_core_clock, 200);
    EXPECT_FALSE(c.use_standard_freq);
    EXPECT_EQ(c.GetCoreClock(), 200);
    EXPECT_TRUE(c.modified);
    ApplyClockChoice(c, CoreClockChoice::kStandard, 12, 200, 100, 50);
    EXPECT_TRUE(c.use_standard_freq);
    // Under the standard choice the core clock follows the third argument, here 12, and the custom
    // 200 is ignored.
    EXPECT_EQ(c.GetCoreClock(), 133);
    EXPECT_EQ(c.GetStartupLine(), "set_clk_freq 133 100 50");
    ApplyClockChoice(c, CoreClockChoice::kNone, 3, 300, 66, 66);
    // With no choice made, neither 3 nor 300 takes effect and the core clock stays at 133.
    EXPECT_EQ(c.GetCoreClock(), 133);
    // The code is shown in hexadecimal with eight digits, so 16 reads 0x00000010. A custom clock
    // shows dashes instead.
    EXPECT_EQ(PllCfgText(CoreClockChoice::kStandard, 16), "0x00000010");
    EXPECT_EQ(PllCfgText(CoreClockChoice::kCustom, 16), "------");
    EXPECT_EQ(PllCfgText(CoreClockChoice::kNone, 16), "");
}

TEST(MemoryPage, SizeButtonsAndCrc)
{
    // The result is the position of the code among the first entries of the table, as many as the
    // third argument says, or -1 when it is not there.
    EXPECT_EQ(SizeButtonOfCode(kSramSizeCodes.data(), 4, 8), 3);
    EXPECT_EQ(SizeButtonOfCode(kSramSizeCodes.data(), 4, 3), -1);
    EXPECT_EQ(SizeButtonOfCode(kBootRomSizeCodes.data(), 3, 4), 2);
    // The second argument does not decide alone: with true, 1 and 3 are refused while 2 is
    // allowed.
    EXPECT_FALSE(CrcAllowedAfter(1, true));
    EXPECT_FALSE(CrcAllowedAfter(3, true));
    EXPECT_TRUE(CrcAllowedAfter(5, false));
    EXPECT_TRUE(CrcAllowedAfter(2, true));
    // The product is 786432 bytes, which is 768 times 1024.
    EXPECT_EQ(SizeText(3 * 2 * 128 * 1024), "768 Kb");
}

TEST(PciPage, EnablingFollowsTheBoxes)
{
    // The first three arguments form a chain: the first opens cfn_boxes, the second
    // windows_and_cfi, the third command_boxes. A false one shuts everything behind it, even where
    // later arguments are true.
    PciPageEnabling e = PciEnabling(true, false, true, true, true);
    EXPECT_TRUE(e.cfn_boxes);
    EXPECT_FALSE(e.windows_and_cfi);
    EXPECT_FALSE(e.command_boxes);
    EXPECT_FALSE(e.io_base);
    e = PciEnabling(true, true, false, true, true);
    EXPECT_TRUE(e.windows_and_cfi);
    EXPECT_FALSE(e.command_boxes);
    EXPECT_FALSE(e.mem_and_dram_base);
    e = PciEnabling(true, true, true, true, false);
    // With the chain open, the last two arguments act separately: the memory base is enabled while
    // the I/O base stays off.
    EXPECT_TRUE(e.command_boxes);
    EXPECT_TRUE(e.mem_and_dram_base);
    EXPECT_FALSE(e.io_base);
    e = PciEnabling(false, true, true, true, true);
    EXPECT_FALSE(e.cfn_boxes || e.windows_and_cfi || e.command_boxes || e.io_base || e.mem_and_dram_base ||
                 e.templates);
}

TEST(BusSimulatorsPage, DeviceTwoOnlyWithDeviceOne)
{
    TransactorEnabling e = TransactorEnablingOf(true, false, true);
    EXPECT_TRUE(e.device1_box);
    // The third argument is true here, yet device 2 stays disabled because device 1 is not chosen.
    EXPECT_FALSE(e.device1_fields || e.device2_box || e.device2_fields);
    e = TransactorEnablingOf(true, true, true);
    EXPECT_TRUE(e.device1_fields && e.device2_box && e.device2_fields);
    e = TransactorEnablingOf(false, true, true);
    EXPECT_FALSE(e.device1_box || e.device1_fields || e.device2_box || e.device2_fields);
}

TEST_F(PageRules, ForeignModelChecksAndApply)
{
    ForeignModelChoice c;
    c.mode = 2;
    // Mode 2 reports one problem at a time, in this order: no library path, library not found, no
    // remote node.
    EXPECT_EQ(CheckForeignModelChoice(c), IDS_DLL_PATH_MISSING);
    c.remote_library = dir + "missing.so";
    EXPECT_EQ(CheckForeignModelChoice(c), IDS_DLL_MISSING);
    // The content does not matter; the check is satisfied once the file exists.
    WriteFile(dir + "model.so", "x");
    c.remote_library = dir + "model.so";
    EXPECT_EQ(CheckForeignModelChoice(c), IDS_REMOTE_NODE_MISSING);
    c.remote_node = "host1";
    EXPECT_EQ(CheckForeignModelChoice(c), 0);
    c.mode = 3;
    // remote_node still holds "host1", so mode 3 does not accept the node given for mode 2.
    EXPECT_EQ(CheckForeignModelChoice(c), IDS_REMOTE_NODE_MISSING);
    c.mode = 1;
    EXPECT_EQ(CheckForeignModelChoice(c), 0);

    CForeignModelOptions o;
    c.libraries = {"a.so", "", dir + "b.so"};
    ApplyForeignModelChoice(c, o, dir);
    EXPECT_EQ(o.mode, 1);
    // The empty entry is dropped, leaving two of three. The relative name is resolved against dir,
    // and neither library has to exist for this.
    ASSERT_EQ(o.local_dlls.size(), 2u);
    EXPECT_EQ(o.local_dlls[0].GetAbsolutePath(), dir + "a.so");
    c.mode = 2;
    ApplyForeignModelChoice(c, o, dir);
    EXPECT_EQ(o.mode, 2);
    EXPECT_EQ(o.remote_ext_dll.GetAbsolutePath(), dir + "model.so");
    EXPECT_EQ(o.remote_ext_node, "host1");
    // Back to no foreign model: the rest stays, unused.
    c.mode = 0;
    ApplyForeignModelChoice(c, o, dir);
    EXPECT_EQ(o.mode, 0);
    EXPECT_EQ(o.local_dlls.size(), 2u);
    EXPECT_EQ(o.remote_ext_node, "host1");
    // An empty list is mode 1 without libraries.
    c.mode = 1;
    c.libraries.clear();
    ApplyForeignModelChoice(c, o, dir);
    EXPECT_EQ(o.mode, 1);
    EXPECT_TRUE(o.local_dlls.empty());

    // With the flag off, an empty path is no error; with it on, the path must be given and the
    // file must exist.
    EXPECT_EQ(CheckCorvexFile(false, ""), 0);
    EXPECT_EQ(CheckCorvexFile(true, ""), IDS_CORVEX_FILE_MISSING);
    EXPECT_EQ(CheckCorvexFile(true, dir + "none.bin"), IDS_CORVEX_FILE_NOT_FOUND);
    // Reuses the file written for the library checks above, as only its existence counts.
    EXPECT_EQ(CheckCorvexFile(true, dir + "model.so"), 0);
}

}  // namespace

/*
 * Exercises the editor that picks the microcode labels each engine shows, against a real chip
 * history. A test seeds an engine's labels, builds the editor with Make, picks an engine with
 * Select, and changes the choice with Add and Remove. The engines keep their old labels until
 * Apply, so an editor dropped before that call changes nothing. The last test goes round the
 * editor: new debug information reaches the names through the chip's label_finder and the
 * manager's RefreshCodeLabels.
 */
#include "gui/views/code_labels.h"
#include "gui/views/thread_history.h"

#include <gtest/gtest.h>

namespace {

// One chip of three engines: engine 0 and 2 have debug information (their
// microcode's labels), engine 1 has none.
struct CodeLabelsFixture : ::testing::Test {
    CChipThreadHistory chip;
    // Listed by address, while the editor lists by name: Done 0, loop 1, loopx 2, start 3. The
    // indexes passed to Add count in that second order.
    std::vector<CCodeLabel> code0{{"start#", 0}, {"loop#", 12}, {"Done#", 30}, {"loopx", 40}};
    std::vector<CCodeLabel> code2{{"rx#", 5}, {"tx#", 9}};

    // The editor gets pointers to the chip's labels and loaders that point at code0 and code2, so
    // it must not outlive the fixture.
    CCodeLabelsEditor Make()
    {
        // Turns a label list into a loader. A null list makes the loader return false and leave
        // its output alone, which is how an engine without debug information looks to the editor.
        auto source = [](const std::vector<CCodeLabel>* code) {
            return [code](std::vector<CCodeLabel>& out) {
                if (!code)
                    return false;
                out = *code;
                return true;
            };
        };
        CCodeLabelsEditor::Chip c{"c0", {}};
        c.engines.push_back({"MicroEngine 0", &chip.Engine(0).Labels(), source(&code0)});
        c.engines.push_back({"MicroEngine 1", &chip.Engine(1).Labels(), source(nullptr)});
        c.engines.push_back({"MicroEngine 2", &chip.Engine(2).Labels(), source(&code2)});
        return CCodeLabelsEditor({c});
    }
};

// Keeps the order it is given, so the comparisons check sorting as well as content.
std::vector<std::string> Shown(const std::vector<CCodeLabel>& labels)
{
    std::vector<std::string> out;
    for (const CCodeLabel& l : labels)
        out.push_back(CCodeLabelsEditor::ShownName(l));
    return out;
}

TEST(CodeLabelsText, OnlyATrailingHashIsLeftOut)
{
    struct Case {
        std::string name, shown;
    };
    // One hash goes at most, and just from the end: "a#b#" keeps its inner one, and "#" becomes
    // empty.
    for (const Case& c : {Case{"loop#", "loop"}, {"loop", "loop"}, {"a#b#", "a#b"}, {"#", ""}, {"", ""}})
        EXPECT_EQ(CCodeLabelsEditor::ShownName({c.name, 0}), c.shown) << c.name;
    EXPECT_EQ(CCodeLabelsEditor::ChipText("c1"), "Chip [c1]");
}

TEST_F(CodeLabelsFixture, AnEngineShowsItsMicrocodeLabelsSortedAndAChipShowsNothing)
{
    // Seeded before Make so that the editor starts with loop already chosen.
    chip.Engine(0).Labels().InsertByAddress({"loop#", 12});
    CCodeLabelsEditor editor = Make();
    editor.Select(0, 0);
    EXPECT_EQ(Shown(editor.AllLabels()), (std::vector<std::string>{"Done", "loop", "loopx", "start"}));
    EXPECT_EQ(Shown(editor.Chosen()), std::vector<std::string>{"loop"});
    editor.Select(0, 1);  // no debug information
    EXPECT_TRUE(editor.HasEngine());
    EXPECT_TRUE(editor.AllLabels().empty());
    editor.Select(0, -1);  // the chip's own item
    EXPECT_FALSE(editor.HasEngine());
    EXPECT_TRUE(editor.AllLabels().empty());
    EXPECT_TRUE(editor.Chosen().empty());
}

TEST_F(CodeLabelsFixture, AddingTheSameLabelTwiceKeepsOneEntry)
{
    CCodeLabelsEditor editor = Make();
    editor.Select(0, 0);
    editor.Add({1, 3});     // loop, start
    editor.Add({3, 1, 0});  // start and loop again, and Done
    editor.Add({-1, 9});    // nothing the list holds
    EXPECT_EQ(Shown(editor.Chosen()), (std::vector<std::string>{"Done", "loop", "start"}));
    // Index 1 of the chosen labels Done, loop, start is loop.
    editor.Remove(1);
    EXPECT_EQ(Shown(editor.Chosen()), (std::vector<std::string>{"Done", "start"}));
}

TEST_F(CodeLabelsFixture, ChoicesForOneEngineSurviveSelectingAnotherAndOkWritesThemByAddress)
{
    chip.Engine(1).Labels().AddLabel("kept#");  // read from the options file, never resolved
    chip.Engine(2).Labels().InsertByAddress({"tx#", 9});
    CCodeLabelsEditor editor = Make();
    editor.Select(0, 0);
    editor.Add({3, 0, 1});  // start, Done, loop
    editor.Select(0, 2);
    // Remove counts in the chosen labels, not in the full list: index 0 here is tx, while in the
    // full list it would be rx.
    editor.Remove(0);  // tx goes
    // Leaves an engine without labels selected, so Apply must also write engines 0 and 2, which
    // are no longer the selected ones.
    editor.Select(0, 1);
    editor.Apply();

    std::vector<int> addresses;
    for (const CCodeLabel& l : chip.Engine(0).Labels().Resolved())
        addresses.push_back(l.address);
    // Chosen as start, Done, loop (0, 30, 12), yet stored in ascending address order.
    EXPECT_EQ(addresses, (std::vector<int>{0, 12, 30}));
    CCodeLabel found;
    EXPECT_TRUE(chip.Engine(0).Labels().FindAtAddress(12, found));
    EXPECT_TRUE(chip.Engine(2).Labels().Resolved().empty());
    EXPECT_TRUE(chip.Engine(2).Labels().names.empty());
    // The engine the page could not show keeps the names it had.
    EXPECT_EQ(chip.Engine(1).Labels().names, std::vector<std::string>{"kept#"});
}

TEST_F(CodeLabelsFixture, CancelLeavesTheEnginesAsTheyWere)
{
    chip.Engine(0).Labels().InsertByAddress({"loop#", 12});
    {
        // The inner scope destroys the editor without Apply, after loop was swapped for Done in
        // its own choice.
        CCodeLabelsEditor editor = Make();
        editor.Select(0, 0);
        editor.Remove(0);
        editor.Add({0});
    }
    EXPECT_EQ(chip.Engine(0).Labels().Resolved(), (std::vector<CCodeLabel>{{"loop#", 12}}));
}

TEST_F(CodeLabelsFixture, NewDebugInformationResolvesEveryEnginesNamesAndRelaysTheRows)
{
    chip.Engine(0).Labels().AddLabel("loop");  // written without its "#"
    chip.Engine(0).Labels().AddLabel("gone#");
    chip.Engine(1).Labels().AddLabel("kept#");
    // An engine with no debug information gets a null finder, and its names then stay as they are
    // instead of being dropped as unknown.
    chip.label_finder = [this](int engine) -> LabelFinder {
        if (engine != 0)
            return nullptr;
        return [this](const std::string& name, CCodeLabel& label) {
            // Accepts a name with or without its hash and hands back the full label, so the stored
            // "loop" is rewritten as "loop#". "gone#" matches nothing and disappears.
            for (const CCodeLabel& l : code0)
                if (l.name == name || l.name == name + "#") {
                    label = l;
                    return true;
                }
            return false;
        };
    };
    // The layout has to be valid first, or the later check that it no longer is would prove
    // nothing.
    chip.LayoutRows(0, 4, 10, 12, 2, 10, 5);
    ASSERT_TRUE(chip.IsLayoutValid());
    CThreadHistoryMgr manager;
    manager.SetChips({&chip});
    manager.RefreshCodeLabels();
    EXPECT_EQ(chip.Engine(0).Labels().Resolved(), (std::vector<CCodeLabel>{{"loop#", 12}}));
    EXPECT_EQ(chip.Engine(0).Labels().names, std::vector<std::string>{"loop#"});
    EXPECT_EQ(chip.Engine(1).Labels().names, std::vector<std::string>{"kept#"});
    EXPECT_FALSE(chip.IsLayoutValid());
    // A clear of the history keeps the labels.
    chip.Clear();
    EXPECT_EQ(chip.Engine(0).Labels().Resolved().size(), 1u);
}

}  // namespace

// The Command Line window's rules: the history of the lines entered, the
// output pane's bound, the prompt's text, the halt box and which Edit
// commands the window claims.
#include "gui/debug/console/model/command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CommandHistory, KeepsTheLastFiftyLinesNewestFirst)
{
    CCommandHistory h;
    for (int i = 1; i <= 51; ++i)
        h.Add("line " + std::to_string(i));
    ASSERT_EQ(h.Count(), 50);
    EXPECT_EQ(h.Line(0), "line 51");
    EXPECT_EQ(h.Line(49), "line 2");
    // A line equal to the previous one is added again.
    h.Add("line 51");
    EXPECT_EQ(h.Line(0), "line 51");
    EXPECT_EQ(h.Line(1), "line 51");
}

TEST(CommandHistory, UpAndDownStopAtTheEnds)
{
    CCommandHistory h;
    std::string line;
    // With nothing entered both directions return false, so a caller has no line to show.
    EXPECT_FALSE(h.Older(line));
    EXPECT_FALSE(h.Newer(line));
    for (const char* l : {"a", "b", "c"})
        h.Add(l);
    // Down before any Up does nothing.
    EXPECT_FALSE(h.Newer(line));
    std::string seen;
    // Five steps back over three lines give c, b, a and then a twice more: at the oldest line
    // Older still returns true and repeats it.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(h.Older(line));
        seen += line;
    }
    EXPECT_EQ(seen, "cbaaa");
    seen.clear();
    // Browsing stands at "a", so the first step forward gives "b"; after "c" the newest line
    // repeats instead of the call failing.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(h.Newer(line));
        seen += line;
    }
    EXPECT_EQ(seen, "bccc");
    // A line entered after browsing starts browsing again from it.
    h.Older(line);
    h.Add("d");
    ASSERT_TRUE(h.Older(line));
    EXPECT_EQ(line, "d");
    h.RemoveAll();
    EXPECT_EQ(h.Count(), 0);
    EXPECT_FALSE(h.Older(line));
}

TEST(CommandLineOutput, TrimsFrom1021LinesTo1000)
{
    EXPECT_EQ(COutputBound::LinesToRemove(1000), 0);
    EXPECT_EQ(COutputBound::LinesToRemove(1020), 0);
    EXPECT_EQ(COutputBound::LinesToRemove(1021), 21);
    EXPECT_EQ(COutputBound::LinesToRemove(5000), 4000);
    // The second argument replaces the 1000 lines kept: 30 lines with a bound of 5 lose 25.
    EXPECT_EQ(COutputBound::LinesToRemove(30, 5), 25);
}

// Carriage returns and line feeds are dropped in whatever order they lead the text; one after the
// prompt stays.
TEST(CommandLinePrompt, LosesItsLeadingLineEndsOnly)
{
    EXPECT_EQ(PromptLabelText("\r\nfbox:12> "), "fbox:12> ");
    EXPECT_EQ(PromptLabelText("\n\n\rmore-> "), "more-> ");
    EXPECT_EQ(PromptLabelText("> \n"), "> \n");
    EXPECT_EQ(PromptLabelText("\r\n"), "");
}

TEST(CommandLineHalt, TheReasonThenWhereToLook)
{
    EXPECT_EQ(
        HaltMessageText(7385),
        "Simulation halted because sim.halt was set to 1.\nSee Command Line window output for details.");
    EXPECT_EQ(
        HaltMessageText(7382),
        "Simulation halted due to error detected during\nsimulation and/or during .ind file execution.\nSee "
        "Command Line window output for details.");
    EXPECT_EQ(HaltMessageText(7378), "");
}

TEST(CommandLineEdit, TheWindowClaimsTheCommandsWhereTheFocusIs)
{
    using C = EditCommand;
    using F = CommandLineFocus;
    using S = CEditParticipation::State;
    // One row per combination. In the entry line an empty selection disables Cut and Copy but not
    // Paste and Delete. In the output pane the commands are claimed without going to the entry,
    // and Copy alone keeps its state.
    struct Case {
        C command;
        F focus;
        bool empty_selection;
        bool claimed, to_entry;
        S state;
    } cases[] = {
        {C::kCut, F::kEntry, true, true, true, S::kDisabled},
        {C::kCut, F::kEntry, false, true, true, S::kEnabled},
        {C::kCopy, F::kEntry, true, true, true, S::kDisabled},
        {C::kCopy, F::kEntry, false, true, true, S::kEnabled},
        {C::kPaste, F::kEntry, true, true, true, S::kEnabled},
        {C::kDelete, F::kEntry, true, true, true, S::kEnabled},
        {C::kCut, F::kOutput, false, true, false, S::kDisabled},
        {C::kCopy, F::kOutput, false, true, false, S::kKeep},
        {C::kPaste, F::kOutput, false, true, false, S::kDisabled},
        {C::kDelete, F::kOutput, false, true, false, S::kDisabled},
        {C::kCopy, F::kElsewhere, false, false, false, S::kKeep},
    };
    for (const Case& c : cases) {
        const CEditParticipation p = EditParticipation(c.command, c.focus, c.empty_selection);
        EXPECT_EQ(p.claimed, c.claimed) << int(c.command) << " " << int(c.focus);
        EXPECT_EQ(p.to_entry, c.to_entry) << int(c.command) << " " << int(c.focus);
        EXPECT_EQ(p.state, c.state) << int(c.command) << " " << int(c.focus);
    }
}

}  // namespace

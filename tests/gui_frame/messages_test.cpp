// The posted messages: each handler's effect on the debug manager and the
// status bar, posted from another thread as a session thread posts them, and
// the command routing order through the frame's actions.
#include "frame_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <thread>

namespace {

// Stands in for the real debug manager. The handlers that the posted messages reach each append
// one line to calls, so a single vector comparison checks which ran, with what arguments and in
// what order. The other methods do nothing or return fixed values, and a test sets debugging by
// hand to choose what IsDebugging answers.
struct RecordingDebug : IFrameDebug {
    std::vector<std::string> calls;
    bool debugging = false;
    void SetSimulationMode() override {}
    void SetHardwareMode() override {}
    int GetMode() const override { return 0; }
    bool StartDebugging() override { return false; }
    bool IsDebugging() const override { return debugging; }
    bool ExecuteCommand(const std::string&, int, bool) override { return false; }
    void OnThreadStatusUpdate() override { calls.push_back("thread status update"); }
    void OnBreakpointEvent(CThread* thread, uint32_t address) override
    {
        // The thread is written as a number and never dereferenced, so a test may pass a made-up
        // pointer.
        calls.push_back("breakpoint " + std::to_string(reinterpret_cast<uintptr_t>(thread)) + " at " +
                        std::to_string(address));
    }
    void RefreshThreadStatus(bool all_chips, bool all_engines, bool redraw) override
    {
        // The flags become three digits in parameter order: "011" means not all chips, all
        // engines, redraw.
        calls.push_back("refresh " + std::to_string(all_chips) + std::to_string(all_engines) +
                        std::to_string(redraw));
    }
    void OnSimRestored() override { calls.push_back("restored"); }
    void OnSimReset() override { calls.push_back("reset"); }
};

// Fills in only the number. A test that needs object, value or counts sets them on the returned
// copy before posting it.
CPostedMessage Msg(int number)
{
    CPostedMessage m;
    m.number = number;
    return m;
}

class Messages : public FrameFixture {
protected:
    // Outlives the application it is installed in, because TearDown destroys the application
    // before the fixture's members go.
    RecordingDebug debug;
    std::string Pane(CFdskStatusBar::Pane p) { return Status().GetPane(p)->text().toStdString(); }
    // Reads the label's text colour from its palette, so a colour check needs no painting.
    QColor Colour(CFdskStatusBar::Pane p)
    {
        return Status().GetPane(p)->palette().color(QPalette::WindowText);
    }
};

TEST_F(Messages, SessionMessagesReachTheDebugManager)
{
    Start();
    app->SetDebugMgr(&debug);
    // The GUI thread waits in join while this thread posts, so no message can run before Pump, and
    // calls is never touched by two threads at once.
    std::thread session([this] {
        Frame().Post(Msg(kMsgThreadStatusUpdate));
        CPostedMessage hit = Msg(kMsgBreakpointHit);
        // A made-up thread pointer; with address 0x42, which is 66 in decimal, it is recorded as
        // "breakpoint 8 at 66".
        hit.object = reinterpret_cast<void*>(uintptr_t{8});
        hit.value = 0x42;
        Frame().Post(hit);
        Frame().Post(Msg(kMsgThreadStatusRefresh));
        Frame().Post(Msg(kMsgSimRestored));
        Frame().Post(Msg(kMsgBreakpointEvent));  // no project: nothing
        Frame().Post(Msg(kMsgSimReset));
    });
    session.join();
    EXPECT_TRUE(debug.calls.empty());  // only once the GUI thread runs them
    Pump();
    // Six messages give five entries, in posting order, since the breakpoint event without a
    // project leaves none.
    EXPECT_EQ(debug.calls, (std::vector<std::string>{"thread status update", "breakpoint 8 at 66",
                                                     "refresh 011", "restored", "reset"}));
    EXPECT_EQ(Pane(CFdskStatusBar::kCore), "uEng/Corvex: 0");
    EXPECT_EQ(Pane(CFdskStatusBar::kZeRav), "ZE Rav: 0.00");
    app->SetDebugMgr(nullptr);
}

TEST_F(Messages, CycleCountsAndStepUnitColours)
{
    const QColor green(0, 128, 0), black(0, 0, 0);
    Start();
    CPostedMessage m = Msg(kMsgCycleCounts);
    // The core pane takes 1234, and the ZE Rav pane joins 617 and 50 into "617.50". The pane of
    // the unit being stepped is green and shows a whole number, the other is black and has two
    // decimals.
    m.counts = CCycleCounts{1234, 0, 617, 50};
    Frame().Post(m);
    Pump();
    EXPECT_EQ(Pane(CFdskStatusBar::kCore), "uEng/Corvex: 1234");
    EXPECT_EQ(Pane(CFdskStatusBar::kZeRav), "ZE Rav: 617.50");
    EXPECT_EQ(Colour(CFdskStatusBar::kCore), green);
    EXPECT_EQ(Colour(CFdskStatusBar::kZeRav), black);

    CPostedMessage unit = Msg(kMsgStepUnitChanged);
    unit.value = kStepZeRav;
    Frame().Post(unit);
    Pump();
    EXPECT_EQ(Colour(CFdskStatusBar::kCore), black);  // recoloured at once, same text
    EXPECT_EQ(Colour(CFdskStatusBar::kZeRav), green);
    EXPECT_EQ(Pane(CFdskStatusBar::kCore), "uEng/Corvex: 1234");
    // New counts bring the text in line with the new step unit: now the core has the decimals and
    // ZE Rav is whole.
    Status().ShowCycleCounts(CCycleCounts{1234, 0, 617, 0});
    EXPECT_EQ(Pane(CFdskStatusBar::kCore), "uEng/Corvex: 1234.00");
    EXPECT_EQ(Pane(CFdskStatusBar::kZeRav), "ZE Rav: 617");

    // The run state replaces the core pane's count and sets its own colour, green or red, even
    // though ZE Rav is still the step unit and had left this pane black.
    Status().ShowRunState(true);
    EXPECT_EQ(Pane(CFdskStatusBar::kCore), "Running");
    EXPECT_EQ(Colour(CFdskStatusBar::kCore), green);
    Status().ShowRunState(false);
    EXPECT_EQ(Pane(CFdskStatusBar::kCore), "Stopped");
    EXPECT_EQ(Colour(CFdskStatusBar::kCore), QColor(255, 0, 0));
}

TEST_F(Messages, IdleUpdateEmptiesThePanesOutsideASimulation)
{
    Start();
    app->SetDebugMgr(&debug);
    debug.debugging = true;
    // This idle update sees debugging on before any counts are shown; the second one must then
    // leave the counts alone.
    Frame().UpdateCommands();
    Status().ShowCycleCounts(CCycleCounts{5, 0, 6, 0});
    Frame().UpdateCommands();
    EXPECT_EQ(Pane(CFdskStatusBar::kCore), "uEng/Corvex: 5");
    debug.debugging = false;
    Frame().UpdateCommands();
    EXPECT_EQ(Pane(CFdskStatusBar::kCore), "");
    EXPECT_EQ(Pane(CFdskStatusBar::kZeRav), "");
    EXPECT_EQ(Pane(CFdskStatusBar::kRead), "");
    EXPECT_EQ(Pane(CFdskStatusBar::kLineColumn), "");
    // A highlighted tag message gives way to the next message's colours.
    Status().ShowHighlightedMessage("tag text\n");
    EXPECT_EQ(Pane(CFdskStatusBar::kMessage), "tag text");
    EXPECT_TRUE(Status().IsHighlighted());
    Status().showMessage("Builds the project");  // a menu prompt
    EXPECT_FALSE(Status().IsHighlighted());
    // With the highlight gone, the message pane's background is the status bar's own again.
    EXPECT_EQ(Status().GetPane(CFdskStatusBar::kMessage)->palette().color(QPalette::Window),
              Status().palette().color(QPalette::Window));
    Status().clearMessage();
    Status().ShowHighlightedMessage("again");
    Frame().ShowSavedMessage("/p/a.uc");
    EXPECT_FALSE(Status().IsHighlighted());
    EXPECT_EQ(Pane(CFdskStatusBar::kMessage), "/p/a.uc saved");
    app->SetDebugMgr(nullptr);
}

// A document that handles the Output Window command itself.
struct Document : CCmdTarget {
    int commands = 0;
    // The counter goes up only for the matching id, and as the incremented value is not zero the
    // result is true, which marks the command as handled. Any other id returns false and is left
    // to the next target.
    bool OnCommand(int id) override { return id == cmd::kViewOutput && ++commands; }
    bool OnUpdate(CCmdUI& ui) override
    {
        if (ui.id != cmd::kViewOutput)
            return false;
        ui.Enable(true);
        return true;
    }
};

TEST_F(Messages, CommandsRouteFromTheDocumentFirst)
{
    Start();
    // The bar's visibility is read first and compared afterwards, so the test does not depend on
    // whether the bar starts shown.
    bool shown = Output().isVisible();
    Action(cmd::kViewOutput)->trigger();
    EXPECT_NE(Output().isVisible(), shown);  // the frame's own handler
    Document doc;
    app->Router().SetTarget(CCommandRouter::kDocument, &doc);
    shown = Output().isVisible();
    Action(cmd::kViewOutput)->trigger();
    EXPECT_EQ(doc.commands, 1);
    EXPECT_EQ(Output().isVisible(), shown);  // the frame never saw it
    // The router holds a pointer to the local doc, so it is taken out before doc goes out of
    // scope.
    app->Router().SetTarget(CCommandRouter::kDocument, nullptr);

    // A command the frame keeps disabled stays so, and so is debugging
    // without a project.
    Frame().UpdateCommands();
    EXPECT_FALSE(Action(cmd::kGoTo)->isEnabled());
    EXPECT_FALSE(Action(cmd::kStartDebugging)->isEnabled());  // no project
    EXPECT_TRUE(Action(cmd::kSimulationMode)->isChecked());
}

TEST_F(Messages, FindComboKeepsTheSharedHistory)
{
    {
        // The history must be in the settings file before Start, as the combo is expected to hold
        // it once the frame exists. Find1 is the most recent string.
        CSettingsStore seed(CSettingsStore::DefaultPath());
        seed.Load();
        seed.SetString("Settings\\Find", "Find1", "older");
        seed.SetString("Settings\\Find", "Find2", "oldest");
        ASSERT_TRUE(seed.Save());
    }
    Start();
    auto* combo = Frame().findChild<QComboBox*>("1059");
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0).toStdString(), "older");
    combo->lineEdit()->setText("alu");
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    // A new string goes to the front and pushes the others down.
    EXPECT_EQ(Frame().GetFindStrings(), (std::vector<std::string>{"alu", "older", "oldest"}));
    EXPECT_EQ(combo->itemText(0).toStdString(), "alu");
    // Choosing an older entry makes it the most recent and saves.
    combo->activated(2);
    // Emitting activated stands for a pick from the list. Index 2 of alu, older, oldest is
    // "oldest", which moves to the front rather than being added twice, so there are still three.
    EXPECT_EQ(Frame().GetFindStrings(), (std::vector<std::string>{"oldest", "alu", "older"}));
    // A separate store reads the file itself, which proves the change was saved; it has to load
    // again to see a later save.
    CSettingsStore saved(CSettingsStore::DefaultPath());
    ASSERT_TRUE(saved.Load());
    EXPECT_EQ(saved.GetString("Settings\\Find", "Find1"), "oldest");
    EXPECT_EQ(saved.GetString("Settings\\Find", "Find3"), "older");

    // Leaving the box records what was typed into it.
    combo->lineEdit()->setText("typed");
    // The event is sent by hand, so the test does not depend on the window system giving or taking
    // the focus.
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(combo->lineEdit(), &out);
    EXPECT_EQ(Frame().GetFindStrings().front(), "typed");
    ASSERT_TRUE(saved.Load());
    EXPECT_EQ(saved.GetString("Settings\\Find", "Find1"), "typed");
    // Left empty, it shows the most recent string again.
    combo->lineEdit()->setText("");
    QCoreApplication::sendEvent(combo->lineEdit(), &out);
    EXPECT_EQ(combo->currentText().toStdString(), "typed");
    // The empty text was not recorded: the four are typed, oldest, alu and older.
    EXPECT_EQ(Frame().GetFindStrings().size(), 4u);
}

}  // namespace

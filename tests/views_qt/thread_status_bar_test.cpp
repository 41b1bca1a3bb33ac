// The Thread Status window as the frame docks it: its chip box, which
// shows a chip once and asks for its status; polling through its timer,
// which a failed read ends with a message; the tree's menu; the images.
#include "gui/views/windows/thread_status_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "qt_environment.h"

namespace {

// Chips are only carried by the window: any distinct addresses do.
const CChip* const kChipA = reinterpret_cast<const CChip*>(0x1000);
// The tests compare these two pointers and never read through them, so the window must get names
// and titles through its hooks.
const CChip* const kChipB = reinterpret_cast<const CChip*>(0x2000);

// Holds the bar with hooks that write into the fields below, so a test can act on the bar and then
// check which hooks ran and with what arguments. The hooks capture this, so the bar must not
// outlive the fixture.
struct StatusBarFixture : ::testing::Test {
    int refreshes = 0;
    // This is what the status read reports to the bar; a test sets it to false to make the next
    // poll fail.
    bool refresh_ok = true;
    std::vector<const CChip*> shown;
    std::vector<std::string> picked, opened;
    std::vector<std::pair<bool, int>> polling;
    std::string renamed_to;
    int relayouts = 0, polling_dialogs = 0;
    std::unique_ptr<CThreadStatusCtrlBar> bar;
    RecordingPrompt prompt;

    void SetUp() override
    {
        Host().prompt = &prompt;
        CThreadStatusCtrlBar::Hooks h;
        h.engine_titles = [](const CChip*) {
            std::vector<std::string> t;
            for (int e = 0; e < 6; ++e)
                t.push_back("MicroEngine " + std::to_string(e));
            return t;
        };
        // The name carries chip, engine and context: "A31" is chip A, engine 3, context 1. The two
        // chips never share a name here, so one row's text tells which chip the tree shows.
        h.thread_names = [this](const CChip* chip, int e) {
            std::array<std::string, 4> n;
            for (int c = 0; c < 4; ++c)
                n[static_cast<size_t>(c)] =
                    (chip == kChipA ? "A" : "B") + std::to_string(e) + std::to_string(c);
            if (e == 1 && !renamed_to.empty())
                n[2] = renamed_to;
            return n;
        };
        // The comma operator counts the read first and then returns the flag, so failed reads are
        // counted too.
        h.refresh_status = [this] { return ++refreshes, refresh_ok; };
        h.chip_shown = [this](const CChip* c) { shown.push_back(c); };
        h.chip_picked = [this](const std::string& name) { picked.push_back(name); };
        h.open_thread_window = [this](const CChip*, int e, int c) {
            opened.push_back(std::to_string(e) + "." + std::to_string(c));
        };
        // The new name takes effect only through thread_names, which hands it out for engine 1,
        // context 2. A row shows it only if the bar asks for the names again.
        h.rename = [this](const CChip*, int, int) {
            renamed_to = "Receiver";
            return true;
        };
        h.relayout_labels = [this] { ++relayouts; };
        h.status_polling = [this] { ++polling_dialogs; };
        h.polling_changed = [this](bool on, int ms) { polling.emplace_back(on, ms); };
        bar = std::make_unique<CThreadStatusCtrlBar>(h);
        bar->resize(600, 300);
        bar->SetProject({{"a", kChipA}, {"b", kChipB}});
    }
    void TearDown() override
    {
        // The bar goes first, while the prompt and the fields its hooks write to still exist.
        // Without this reset the prompt, declared after the bar, would be destroyed before it.
        bar.reset();
        Host().prompt = nullptr;
    }
    // Engines are the top-level rows and contexts their children. The row is looked up afresh on
    // each call, so no test holds an item across a refill. The tree must be filled, since
    // topLevelItem returns null for a missing row.
    QTreeWidgetItem* Thread(int e, int c) const { return bar->Tree()->topLevelItem(e)->child(c); }
};

TEST_F(StatusBarFixture, DebugStartShowsTheFirstChipAndThePickGoesToTheHistoryWindow)
{
    // SetProject alone leaves the box empty; the debug start fills it.
    EXPECT_EQ(bar->ChipBox()->count(), 0);
    bar->OnDebugStart();
    ASSERT_EQ(bar->ChipBox()->count(), 2);
    EXPECT_EQ(bar->ShownChip(), kChipA);
    ASSERT_EQ(bar->Tree()->topLevelItemCount(), 6);
    EXPECT_EQ(bar->Tree()->topLevelItem(5)->text(0), "MicroEngine 5");
    EXPECT_EQ(Thread(3, 1)->text(0), "A31");
    // The debug start reads no status of its own: the debug manager reads
    // every chip's next.
    EXPECT_EQ(refreshes, 0);

    // The user picks chip b: shown, read, and passed on.
    bar->ChipBox()->setCurrentIndex(1);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test emits it
    // by hand.
    emit bar->ChipBox()->activated(1);
    EXPECT_EQ(bar->ShownChip(), kChipB);
    EXPECT_EQ(Thread(3, 1)->text(0), "B31");
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(picked, std::vector<std::string>{"b"});
    EXPECT_EQ(shown.back(), kChipB);

    // A peer choosing the chip shown already changes nothing.
    EXPECT_FALSE(bar->SelectChipFromPeer("b"));
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(bar->SelectChipFromPeer("a"));
    EXPECT_EQ(bar->ChipBox()->currentIndex(), 0);
    // A peer's choice reads the status as a pick does: one read for the pick of b, one for this
    // return to a.
    EXPECT_EQ(refreshes, 2);
    // A second debug start keeps the chip shown.
    bar->OnDebugStart();
    EXPECT_EQ(bar->ShownChip(), kChipA);

    bar->ClearChip();
    EXPECT_EQ(bar->ShownChip(), nullptr);
    EXPECT_EQ(bar->Tree()->topLevelItemCount(), 0);
    // Clearing is reported through the same hook, so its receiver must accept a null chip.
    EXPECT_EQ(shown.back(), nullptr);
}

TEST_F(StatusBarFixture, EngineStatusSetsTheActiveThreadsImage)
{
    bar->OnDebugStart();
    bar->UpdateEngineStatus(2, 0, 1, {10, 20, 30, 40}, std::array<bool, 3>{true, false, true});
    EXPECT_EQ(Thread(2, 1)->data(0, Qt::UserRole).toInt(), 1);
    EXPECT_EQ(Thread(2, 0)->data(0, Qt::UserRole).toInt(), 0);
    EXPECT_EQ(Thread(2, 3)->text(CThreadStatusWnd::kPc), "40");
    // The engine row is still collapsed, so it shows the PC of its active context with that
    // context in brackets: context 1 holds 20, hence "20 [1]".
    EXPECT_EQ(bar->Tree()->topLevelItem(2)->text(CThreadStatusWnd::kPc), "20 [1]");
    EXPECT_EQ(bar->Tree()->topLevelItem(2)->text(CThreadStatusWnd::kConditionCodes), "!=0, <0, Carry");
    // 0x81 has two bits set, 0 and 7, and so yields two event names; a zero mask yields empty
    // text.
    bar->UpdateThreadSignals(2, {0x81, 0, 0, 0}, {0, 0, 0, 0});
    EXPECT_EQ(Thread(2, 0)->text(CThreadStatusWnd::kWakeup), "VOLUNTARY, PCI");
    EXPECT_EQ(Thread(2, 0)->text(CThreadStatusWnd::kSignalled), "");

    // The images: 0 blank, 1 a filled arrow, 4 its outline only.
    const QImage blank = CThreadStatusWnd::StatusImage(0).toImage();
    const QImage filled = CThreadStatusWnd::StatusImage(1).toImage();
    const QImage outline = CThreadStatusWnd::StatusImage(4).toImage();
    // With 13 by 11 pixels, row 5 is the middle one: (5, 5) lies inside the arrow and (1, 5) on
    // its left edge, which is what tells filled from outline.
    ASSERT_EQ(filled.size(), QSize(13, 11));
    EXPECT_EQ(blank.pixelColor(5, 5).alpha(), 0);
    EXPECT_EQ(filled.pixelColor(5, 5), QColor(0, 160, 0));
    EXPECT_EQ(outline.pixelColor(5, 5).alpha(), 0);
    EXPECT_EQ(outline.pixelColor(1, 5), QColor(0, 96, 0));
}

TEST_F(StatusBarFixture, PollingRunsOnlyInASessionAndAFailedReadStopsIt)
{
    bar->OnDebugStart();
    EXPECT_TRUE(bar->PollingBox()->isChecked());
    // Polling is switched on before any session, so the interval of 20 is kept but the timer waits
    // for OnSessionStart.
    bar->SetPolling(true, 20);
    EXPECT_FALSE(bar->Poller().IsTimerRunning());
    // Puts text into the event columns first; otherwise the check for an empty column after the
    // timer's start would prove nothing.
    bar->UpdateThreadSignals(0, {1, 1, 1, 1}, {1, 1, 1, 1});
    bar->OnSessionStart();
    EXPECT_TRUE(bar->Poller().IsTimerRunning());
    // The timer's start empties the event columns.
    EXPECT_EQ(Thread(0, 0)->text(CThreadStatusWnd::kWakeup), "");
    // qWait runs the event loop, without which the timer could not fire. The loop ends at the
    // second read, and the 30 second limit keeps a timer that never fires from hanging the test.
    QElapsedTimer t;
    t.start();
    while (refreshes < 2 && t.elapsed() < 30000)
        QTest::qWait(5);
    EXPECT_GE(refreshes, 2);
    EXPECT_TRUE(prompt.asked.empty());

    refresh_ok = false;
    t.restart();
    while (prompt.asked.empty() && t.elapsed() < 30000)
        QTest::qWait(5);
    // Comparing the whole list also proves that the failure was reported once, not again on later
    // ticks.
    ASSERT_EQ(prompt.asked, std::vector<std::string>{CThreadStatusCtrlBar::kPollFailed});
    EXPECT_FALSE(bar->PollingBox()->isChecked());
    EXPECT_FALSE(bar->Poller().IsTimerRunning());
    ASSERT_FALSE(polling.empty());
    // The hook hears that polling is off, with the interval still 20, so the click below can
    // resume at the same pace.
    EXPECT_EQ(polling.back(), std::make_pair(false, 20));

    // The box turns it on again and, in the session, the timer runs.
    refresh_ok = true;
    bar->PollingBox()->click();
    EXPECT_TRUE(bar->PollingBox()->isChecked());
    EXPECT_TRUE(bar->Poller().IsTimerRunning());
    EXPECT_EQ(polling.back(), std::make_pair(true, 20));
    bar->StopPollTimer();
    EXPECT_FALSE(bar->Poller().IsTimerRunning());
}

TEST_F(StatusBarFixture, TheMenuOffersTheThreadsCommandsAndExpandOrCollapse)
{
    bar->OnDebugStart();
    using Menu = std::vector<std::pair<std::string, int>>;
    // Each entry pairs a text with its command id; the empty text with id 0 stands between groups.
    const Menu engine_menu = {{"&Expand All", 32973}, {"", 0}, {"&Status Polling...", 32936}};
    EXPECT_EQ(bar->MenuFor(bar->Tree()->topLevelItem(0)), engine_menu);
    // A null item, meaning no row, gets the same menu as an engine.
    EXPECT_EQ(bar->MenuFor(nullptr), engine_menu);
    const Menu thread_menu = {
        {"&Open Thread Window", 32944}, {"Rename &Thread", 32868}, {"", 0}, {"&Expand All", 32973}, {"", 0},
        {"&Status Polling...", 32936}};
    EXPECT_EQ(bar->MenuFor(Thread(1, 2)), thread_menu);

    bar->UpdateEngineStatus(1, 0, 0, {10, 20, 30, 40}, std::nullopt);
    bar->RunCommand(nullptr, CThreadStatusCtrlBar::kExpandAll);
    // Expanded: the engine's PC is in its thread rows only.
    EXPECT_EQ(bar->Tree()->topLevelItem(1)->text(CThreadStatusWnd::kPc), "");
    EXPECT_EQ(Thread(1, 1)->text(CThreadStatusWnd::kPc), "20");
    bar->Tree()->collapseAll();
    // Context 0 is active and its PC is 10, so the collapsed row reads "10 [0]".
    EXPECT_EQ(bar->Tree()->topLevelItem(1)->text(CThreadStatusWnd::kPc), "10 [0]");
    bar->Tree()->expandAll();
    EXPECT_EQ(bar->Tree()->topLevelItem(1)->text(CThreadStatusWnd::kPc), "");
    EXPECT_EQ(Thread(1, 1)->text(CThreadStatusWnd::kPc), "20");
    for (int e = 0; e < 6; ++e)
        EXPECT_TRUE(bar->Tree()->topLevelItem(e)->isExpanded());
    // Both text and id switch once all six engines are open; a single closed one switches them
    // back.
    EXPECT_EQ(bar->MenuFor(nullptr).front(), std::make_pair(std::string("&Collapse All"), 32972));
    // One engine collapsed: Expand All again.
    bar->Tree()->topLevelItem(4)->setExpanded(false);
    EXPECT_EQ(bar->MenuFor(nullptr).front().second, 32973);

    bar->RunCommand(Thread(1, 2), CThreadStatusCtrlBar::kOpenThread);
    EXPECT_EQ(opened, std::vector<std::string>{"1.2"});
    // The hook returns true, after which the row takes its name anew and the labels are laid out
    // once.
    bar->RunCommand(Thread(1, 2), CThreadStatusCtrlBar::kRename);
    EXPECT_EQ(Thread(1, 2)->text(0), "Receiver");
    EXPECT_EQ(relayouts, 1);
    bar->RunCommand(nullptr, CThreadStatusCtrlBar::kStatusPolling);
    EXPECT_EQ(polling_dialogs, 1);
    // A double click on a thread opens its window; on an engine nothing.
    emit bar->Tree()->itemDoubleClicked(Thread(5, 3), 0);
    emit bar->Tree()->itemDoubleClicked(bar->Tree()->topLevelItem(5), 0);
    EXPECT_EQ(opened, (std::vector<std::string>{"1.2", "5.3"}));
}

}  // namespace

VIEWS_QT_TEST_MAIN()

// The run-state windows on the offscreen platform (CTest sets
// QT_QPA_PLATFORM): the graph's scroll range, right-click hits and tips,
// the legend's samples, and the Thread Status window's columns.
#include "gui/views/windows/history_windows.h"

#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <tuple>

#include "qt_environment.h"

namespace {

// Builds one SRAM reference record. Records made with the same engine, context and issue cycle
// describe the same reference at different stages, told apart by type and done.
RefStatusRecord Sram(int engine, int context, int issue, int type, int done = -1)
{
    RefStatusRecord r{};
    r[refword::kUnit] = kRecordSram;
    r[refword::kKind] = 1;
    r[refword::kEngine] = static_cast<uint32_t>(engine);
    r[refword::kContext] = static_cast<uint32_t>(context);
    r[refword::kCount] = 2;
    // This is the last address, not the first: with a count of 2 the reference starts at 257 - 2 +
    // 1 = 256, the 0x100 that the tips show.
    r[refword::kLastAddress] = 257;
    r[refword::kIssueCycle] = static_cast<uint32_t>(issue);
    r[refword::kUpdateType] = static_cast<uint32_t>(type);
    // The words are unsigned, so -1 is stored as all ones and stands for a stage without a cycle.
    // The done word is set after this loop so that the loop cannot overwrite it.
    for (int w = refword::kQueued; w <= refword::kDone2; ++w)
        r[static_cast<size_t>(w)] = static_cast<uint32_t>(-1);
    r[refword::kDone] = static_cast<uint32_t>(done);
    return r;
}

// Sets up a history whose answers are easy to work out: engine 0 runs thread 0 in cycles 0 to 49
// and thread 1 in cycles 50 to 99, the address executed equals the cycle, and a cycle is five
// pixels wide.
struct GraphFixture : ::testing::Test {
    CThreadHistoryMgr manager;
    CChipThreadHistory chip;
    CThreadHistoryWnd graph;
    int line0 = 0, line1 = 0;

    void SetUp() override
    {
        manager.SetChips({&chip});
        // Leaves only contexts 0 and 1 of engine 0 on display, so the graph has two rows.
        for (int e = 0; e < 6; ++e)
            for (int c = 0; c < 4; ++c)
                chip.SetThreadDisplayed(e, c, e == 0 && c < 2);
        chip.SetReferencesDisplayed(0, 1, true);
        for (int c = 0; c < 100; ++c) {
            chip.RecordCycle(c);
            chip.Engine(0).RecordCycle(c, c < 50 ? 0 : 1, c, kStateExecuting);
        }
        // The first record issues the reference at cycle 60; the second, for the same issue cycle,
        // brings its end at 80. It is therefore on the graph from 60 to 80, under thread 1.
        chip.AddReference(Sram(0, 1, 60, 0));
        chip.AddReference(Sram(0, 1, 60, 3, 80));
        graph.resize(600, 200);
        graph.show();
        graph.SetCycleWidth(5);
        graph.SetHistoryCycles(1000);
        graph.SetChip(&chip);
        // GetRowLayout fills all three arguments by reference; the tests keep only the line's
        // height in the window. It is read last, once the display settings and the chip are in
        // place.
        int labels = 0, lanes = 0;
        chip.Engine(0).Thread(0).GetRowLayout(line0, labels, lanes);
        chip.Engine(0).Thread(1).GetRowLayout(line1, labels, lanes);
    }
};

TEST_F(GraphFixture, LargestScrollPositionFollowsWidthAndCycles)
{
    // The value is 10 + cycles * width - window width + 1, here 10 + 5000 - 600 + 1 = 4411.
    EXPECT_EQ(graph.HorizontalRange().largest, 4411);
    graph.SetCycleWidth(1);
    EXPECT_EQ(graph.HorizontalRange().largest, 10 + 1000 - 600 + 1);
    graph.resize(2000, 200);
    // Here the sum is 10 + 1000 - 2000 + 1, below zero, so the range stops at 0: everything fits.
    EXPECT_EQ(graph.HorizontalRange().largest, 0);
}

TEST_F(GraphFixture, RightClicksHitTheThreadUnderThePointer)
{
    // Cycle 20 starts at pixel 5 * 20 and the 2 moves to the middle of its five pixels. Five
    // pixels above the line is the furthest that still hits, as the miss at six shows.
    QTest::mouseClick(&graph, Qt::RightButton, {}, QPoint(5 * 20 + 2, line0 - 5));
    ASSERT_TRUE(graph.LastHit().has_value());
    EXPECT_EQ(graph.LastHit()->thread, chip.ThreadAt(0, 0));
    EXPECT_EQ(graph.LastHit()->cycle, 20);
    EXPECT_EQ(graph.LastHit()->address, 20);
    QTest::mouseClick(&graph, Qt::RightButton, {}, QPoint(5 * 70 + 2, line1 + 5));
    ASSERT_TRUE(graph.LastHit().has_value());
    EXPECT_EQ(graph.LastHit()->thread, chip.ThreadAt(0, 1));
    // Six pixels above the first line hits nothing; nor does a cycle in
    // which the thread did not run.
    QTest::mouseClick(&graph, Qt::RightButton, {}, QPoint(5 * 20 + 2, line0 - 6));
    // A miss empties the last hit rather than leaving the earlier one in place.
    EXPECT_FALSE(graph.LastHit().has_value());
    QTest::mouseClick(&graph, Qt::RightButton, {}, QPoint(5 * 70 + 2, line0));
    EXPECT_FALSE(graph.LastHit().has_value());
}

TEST_F(GraphFixture, TipsShowRunsAndReferencesButNotWhileRunning)
{
    EXPECT_EQ(graph.TipAt(QPoint(5 * 20 + 2, line0)), "Cycle = 20, PC = 20, Instruction executing");
    // Ten pixels below the line is the reference's place, not the run's, and cycle 65 lies between
    // issue at 60 and end at 80.
    EXPECT_EQ(graph.TipAt(QPoint(5 * 65 + 2, line1 + 10)), "[SRAM] Read; 2 lword(s); addr = 0x00000100");
    graph.SetHexadecimal(false);
    EXPECT_EQ(graph.TipAt(QPoint(5 * 65 + 2, line1 + 10)), "[SRAM] Read; 2 lword(s); addr = 256");
    // Thread 1 does run in cycle 90, but at this height only a reference could answer, and it
    // ended at 80.
    EXPECT_EQ(graph.TipAt(QPoint(5 * 90 + 2, line1 + 10)), "");
    graph.SetSimulatorRunning(true);
    EXPECT_EQ(graph.TipAt(QPoint(5 * 20 + 2, line0)), "");
}

TEST_F(GraphFixture, DrawsEachRunInItsStateColour)
{
    CExecStateColors colors;
    // The low byte is red, so 0x0000FF gives QColor(255, 0, 0).
    colors.executing = 0x0000FF;  // red
    graph.SetColors(colors, {});
    const QImage image = graph.grab().toImage();
    EXPECT_EQ(image.pixelColor(5 * 20 + 2, line0), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(5 * 70 + 2, line1), QColor(255, 0, 0));
    EXPECT_NE(image.pixelColor(5 * 70 + 2, line0), QColor(255, 0, 0));
}

TEST_F(GraphFixture, CodeLabelsSitAboveTheirWordsWhenShown)
{
    // Thread 0 executes address c in cycle c: a label at 20 marks cycle 20.
    chip.Engine(0).Labels().InsertByAddress({"here#", 20});
    // Returns whether the tick is drawn three pixels above the line at cycle 20, and whether the
    // row keeps room for labels. The line is read again on each call because that room can move
    // the row.
    auto tick_drawn = [&] {
        const QImage image = graph.grab().toImage();  // lays the rows out first
        int line = 0, labels_room = 0, lanes = 0;
        chip.Engine(0).Thread(0).GetRowLayout(line, labels_room, lanes);
        return std::pair{image.pixelColor(5 * 20 + 2, line - 3) == QColor(Qt::black), labels_room > 0};
    };
    EXPECT_EQ(tick_drawn(), (std::pair{false, false}));
    chip.SetLabelsDisplayed(0, 0, true);
    EXPECT_EQ(tick_drawn(), (std::pair{true, true}));
    // The manager's switch overrides the thread's own, which is still on: both the tick and its
    // room go.
    manager.SetCodeLabelDisplay(false);
    EXPECT_EQ(tick_drawn(), (std::pair{false, false}));
}

TEST_F(GraphFixture, TheCursorIsDraggedAndSetByDoubleClickButNotWhileRunning)
{
    graph.SetCursor(99);
    const int x99 = graph.Axis().X(99);
    // A press eight pixels beside the line still picks it up. The offset is not kept while
    // dragging: the cursor goes to the cycle under the pointer, 40.
    QTest::mousePress(&graph, Qt::LeftButton, {}, QPoint(x99 - 8, 50));
    QTest::mouseMove(&graph, QPoint(graph.Axis().X(40), 50));
    EXPECT_EQ(graph.Cursor(), 40);
    QTest::mouseMove(&graph, QPoint(graph.Axis().X(150), 50));  // beyond the newest cycle
    // The drag is held at 99, the newest recorded cycle, though the pointer is at 150.
    EXPECT_EQ(graph.Cursor(), 99);
    QTest::mouseRelease(&graph, Qt::LeftButton, {}, QPoint(graph.Axis().X(150), 50));
    QTest::mouseMove(&graph, QPoint(graph.Axis().X(10), 50));
    EXPECT_EQ(graph.Cursor(), 99);  // released: moves no longer drag
    // A press far from the line does not pick it up.
    QTest::mousePress(&graph, Qt::LeftButton, {}, QPoint(graph.Axis().X(20), 50));
    QTest::mouseMove(&graph, QPoint(graph.Axis().X(30), 50));
    EXPECT_EQ(graph.Cursor(), 99);
    QTest::mouseRelease(&graph, Qt::LeftButton, {}, QPoint(graph.Axis().X(30), 50));
    QTest::mouseDClick(&graph, Qt::LeftButton, {}, QPoint(graph.Axis().X(25), 50));
    EXPECT_EQ(graph.Cursor(), 25);
    graph.SetSimulatorRunning(true);
    QTest::mouseDClick(&graph, Qt::LeftButton, {}, QPoint(graph.Axis().X(60), 50));
    // While the simulator runs the double click is ignored and the cursor stays at 25.
    EXPECT_EQ(graph.Cursor(), 25);
}

TEST(HistoryLegend, SamplesAndColours)
{
    CHistoryLegendWnd legend;
    legend.resize(300, 400);
    for (const auto& row : legend.Rows()) {
        const std::string text = row.text;
        // "Thread signalled" starts like a state but is not one, so it must be left out of the
        // three pixel check.
        const bool state = text.starts_with("Thread ") && text != "Thread signalled";
        const bool engine_state = text == "MicroEngine idle";
        if (state || engine_state) {
            EXPECT_EQ(row.pen.width(), 3) << text;
        } else if (text.ends_with(" unit") || text == "Interthread signal" ||
                   text == "ZE rav rcv operation") {
            EXPECT_EQ(row.pen.width(), 1) << text;
        }
    }
    // The colour and pixel checks below rely on row 6 being the SRAM unit, so the test stops here
    // if the rows have moved.
    ASSERT_EQ(std::string(legend.Rows()[6].text), "SRAM unit");
    CReferenceColors colors;
    colors.colors[1] = 0x00FF00;  // SRAM unit green
    legend.SetColors({}, colors);
    EXPECT_EQ(legend.Rows()[6].pen.color(), QColor(0, 255, 0));
    // The sample is drawn left of its text in the new colour at once: from
    // 36 to 10 pixels left of the text, at its middle.
    legend.show();
    const QImage image = legend.grab().toImage();
    // mapTo turns the label's corner into the legend's coordinates, which are those of the grabbed
    // image. The result is the text's left edge, its middle height and the height two thirds down.
    auto place = [&](size_t row) {
        const QLabel* text = legend.Text(row);
        const QPoint at = text->mapTo(&legend, QPoint(0, 0));
        return std::tuple{at.x(), at.y() + text->height() / 2, at.y() + 2 * text->height() / 3};
    };
    const auto [l6, mid6, low6] = place(6);
    // 20 pixels left of the text falls inside the sample, which spans 36 to 10; 5 pixels left is
    // past its right end.
    EXPECT_EQ(image.pixelColor(l6 - 20, mid6), QColor(0, 255, 0));
    EXPECT_NE(image.pixelColor(l6 - 20, mid6 + 1), QColor(0, 255, 0));  // one pixel wide
    EXPECT_NE(image.pixelColor(l6 - 5, mid6), QColor(0, 255, 0));
    // A thread state's sample is three pixels wide.
    const auto [l0, mid0, low0] = place(0);
    // The colour is taken from the image, since the state colours were left at their defaults; its
    // neighbours above and below must match it.
    const QColor executing = image.pixelColor(l0 - 20, mid0);
    EXPECT_EQ(image.pixelColor(l0 - 20, mid0 - 1), executing);
    EXPECT_EQ(image.pixelColor(l0 - 20, mid0 + 1), executing);
    EXPECT_NE(image.pixelColor(l0 - 20, mid0 + 3), executing);
    // "Processing done": the filled diamond at the middle of its line;
    // "Superseded and not consumed": its mark at the line's end, 23 left.
    const auto [l13, mid13, low13] = place(13);
    // The middle of the line is 23 pixels left of the text: with the text at 100, the line runs
    // from 64 to 90 and its middle is 77.
    EXPECT_EQ(image.pixelColor((l13 - 36 + l13 - 10) / 2, mid13 - 1), QColor(Qt::black));
    const auto [l16, mid16, low16] = place(16);
    EXPECT_EQ(image.pixelColor(l16 - 23, mid16 - 1), QColor(Qt::black));
    EXPECT_NE(image.pixelColor(l16 - 12, mid16), QColor(Qt::black));
}

TEST(HistoryLegend, GroupsTextsAndClose)
{
    CHistoryLegendWnd legend;
    ASSERT_EQ(legend.Rows().size(), 17u);
    QStringList groups;
    for (const QGroupBox* box : legend.findChildren<QGroupBox*>())
        groups << box->title();
    EXPECT_EQ(groups, (QStringList{"Thread state", "Reference types", "Reference events"}));
    // The labels are found by object name, which is a number, so these names must stay as they
    // are.
    EXPECT_EQ(legend.findChild<QLabel*>("14250")->text(), "Superseded and not consumed");
    EXPECT_EQ(legend.findChild<QLabel*>("1247")->text(), "Thread executing");
    bool closed = false;
    legend.on_closed = [&] { closed = true; };
    legend.show();
    legend.CloseButton()->click();
    // The button must do both: call on_closed and hide the window.
    EXPECT_TRUE(closed);
    EXPECT_FALSE(legend.isVisible());
}

TEST(ThreadStatusWindow, PcsConditionCodesAndEventNames)
{
    CThreadStatusWnd status;
    std::vector<std::string> titles;
    std::vector<std::array<std::string, 4>> names;
    for (int e = 0; e < 6; ++e) {
        titles.push_back("MicroEngine " + std::to_string(e));
        names.push_back({"a", "b", "c", "d"});
    }
    status.SetChip(titles, names);
    QTreeWidget* tree = status.Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 6);
    tree->expandItem(tree->topLevelItem(0));
    // Context 2 is the active one and its PC is 129, which is why the collapsed row later reads
    // "129 [2]". The engine was expanded before this update, so its own PC cell stays empty at
    // first.
    status.UpdateEngineStatus(0, 0, 2, {12, 40, 129, 7}, std::array<bool, 3>{true, false, true});
    // The first list fills the wakeup column and the second the signalled one, one mask per
    // context; 0x3 has two bits set and gives two names.
    status.UpdateThreadSignals(0, {0x81, 0, 0, 0}, {0, 0x3, 0, 0});
    QTreeWidgetItem* e0 = tree->topLevelItem(0);
    EXPECT_EQ(e0->child(2)->text(CThreadStatusWnd::kPc), "129");
    EXPECT_EQ(e0->child(0)->text(CThreadStatusWnd::kWakeup), "VOLUNTARY, PCI");
    EXPECT_EQ(e0->child(0)->text(CThreadStatusWnd::kSignalled), "");
    EXPECT_EQ(e0->child(1)->text(CThreadStatusWnd::kSignalled), "SRAM, SDRAM");
    EXPECT_EQ(e0->text(CThreadStatusWnd::kConditionCodes), "!=0, <0, Carry");
    // An expanded engine shows no PC of its own; collapsed, PC [context].
    EXPECT_EQ(e0->text(CThreadStatusWnd::kPc), "");
    tree->collapseItem(e0);
    EXPECT_EQ(e0->text(CThreadStatusWnd::kPc), "129 [2]");
    tree->expandItem(e0);
    EXPECT_EQ(e0->text(CThreadStatusWnd::kPc), "");
}

}  // namespace

VIEWS_QT_TEST_MAIN()

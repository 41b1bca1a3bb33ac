// The Execution Coverage dialog, its options dialog and the Performance
// Statistics sheet on a real session of the threads example (the local
// simulator), offscreen: what they show after a run, their buttons and
// the pixels of the listing's margin and the graph's bars.
#define KIT_OWN_LSAN_OPTIONS
#include "../gui_session/session_fixture.h"

#include "gui/debug/chip.h"
#include "gui/debug/elements/debug_data.h"
#include "gui/debug/session/coverage_options.h"
#include "gui/perf/windows/coverage_dlg.h"
#include "gui/perf/windows/statistics_sheet.h"
#include "gui/shell/controls/number_edit.h"
#include "gui/shell/editor/windows/color_btn.h"
#include "gui/views/dira_statistic.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTreeWidget>

namespace {

QColor Colour(uint32_t c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

class PerfWindows : public SessionFixture {
protected:
    CSimDebugger& Debugger() { return *debug->GetActiveSimDebugger(); }
    void Run(int cycles)
    {
        OpenThreadsProject();
        ASSERT_TRUE(debug->StartDebugging());
        ASSERT_TRUE(debug->ExecuteCommand("go " + std::to_string(cycles), 60000, false));
        ASSERT_TRUE(Debugger().Manager().WaitUntilIdle(60000));
    }
    void TearDown() override
    {
        if (debug)
            debug->StopDebugging(0);
        SessionFixture::TearDown();
    }
};

TEST_F(PerfWindows, CoverageDialogShowsTheRunsCountsAndNavigates)
{
    Run(1500);
    CExecCoverageDlg::Kept() = {};
    CExecCoverageDlg dlg(*p, debug->CoverageOptions());
    dlg.reset_counts = [this] { debug->UpdateCoverage(); };
    dlg.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(dlg.chips->count(), 1);
    ASSERT_EQ(dlg.engines->count(), 6);
    EXPECT_EQ(dlg.engines->currentItem()->text(), "MicroEngine 0");
    EXPECT_EQ(dlg.contexts[2]->text(), "Context 2 (Thread2)");
    EXPECT_EQ(dlg.start_cycle->text(), "Values were collected starting at cycle 0.");
    ASSERT_TRUE(dlg.listing->HasListing());
    EXPECT_GT(dlg.listing->document()->blockCount(), 5);
    // Address 0 is selected and marked; the engine ran code, so there are
    // executed words after it, and unused microstore after the code.
    EXPECT_EQ(dlg.listing->Selected(), 0u);
    CAddressLineMap* map = dlg.listing->Map();
    EXPECT_EQ(dlg.listing->MarkedLine(), map->GetLineOfAddress(0));
    EXPECT_FALSE(dlg.graph->Unused().empty());
    EXPECT_GT(dlg.Sums().Maximum(), 0u);

    // Next >0 twice: each lands on an executed word.
    ASSERT_TRUE(dlg.next_non_zero->isEnabled());
    EXPECT_FALSE(dlg.prev_non_zero->isEnabled());
    for (int k = 0; k < 2; ++k) {
        if (!dlg.next_non_zero->isEnabled())
            break;
        QTest::mouseClick(dlg.next_non_zero, Qt::LeftButton);
        EXPECT_GT(dlg.Sums().At(dlg.listing->Selected()), 0u);
        EXPECT_EQ(dlg.graph->Marker(), dlg.listing->Selected());
    }
    // The margin of the marked line carries its count's colour, right of
    // the current-line arrow.
    const uint32_t count = dlg.Sums().At(dlg.listing->Selected());
    const int top = dlg.listing->LineTop(dlg.listing->MarkedLine());
    ASSERT_GE(top, 0);
    const QImage margin = dlg.listing->Margin()->grab().toImage();
    const QColor probe = margin.pixelColor(12, top + 2);
    EXPECT_EQ(probe, Colour(debug->CoverageOptions().MarkColor(count))) << probe.name().toStdString();
    // The arrow is green.
    EXPECT_EQ(margin.pixelColor(3, top + 9), QColor(0, 255, 0));

    // The graph shows a bar for the selected word in its class's colour.
    CExecCoverageGraph& g = *dlg.graph;
    g.MoveMarker(dlg.listing->Selected());
    QCoreApplication::processEvents();
    const QImage graph = g.viewport()->grab().toImage();
    const int x = coverage_graph::BarLeft(dlg.listing->Selected(), g.BarWidthPx(), g.LeftMargin(),
                                          g.horizontalScrollBar()->value());
    EXPECT_EQ(graph.pixelColor(x, g.PlotHeight() - 1), Colour(debug->CoverageOptions().MarkColor(count)));

    // Unchecking all contexts: no counts, the vertical extent stays.
    const uint32_t maximum = dlg.Sums().Maximum();
    for (QCheckBox* c : dlg.contexts)
        c->setChecked(false);
    EXPECT_EQ(dlg.Sums().Maximum(), maximum);
    EXPECT_EQ(dlg.Sums().At(dlg.listing->Selected()), 0u);
    EXPECT_FALSE(dlg.next_non_zero->isEnabled());
    EXPECT_FALSE(dlg.prev_non_zero->isEnabled());
    for (QCheckBox* c : dlg.contexts)
        c->setChecked(true);

    // Reset clears the counts and names the current cycle.
    QTest::mouseClick(dlg.reset, Qt::LeftButton);
    EXPECT_EQ(dlg.Sums().At(dlg.listing->Selected()), 0u);
    EXPECT_FALSE(dlg.next_non_zero->isEnabled());
    EXPECT_EQ(dlg.start_cycle->text().toStdString(),
              "Values were collected starting at cycle " + std::to_string(Debugger().GetCycleCount()) + ".");
    // Close keeps the context boxes for the next time.
    dlg.contexts[1]->setChecked(false);
    QTest::mouseClick(dlg.close, Qt::LeftButton);
    EXPECT_FALSE(CExecCoverageDlg::Kept().checked[1]);
}

TEST_F(PerfWindows, CoverageZoomButtonsKeepToTheirLimits)
{
    Run(300);
    CExecCoverageDlg::Kept() = {};
    CExecCoverageDlg dlg(*p, debug->CoverageOptions());
    dlg.show();
    QCoreApplication::processEvents();
    for (int k = 0; k < 12 && dlg.zoom[1]->isEnabled(); ++k)
        QTest::mouseClick(dlg.zoom[1], Qt::LeftButton);
    EXPECT_EQ(dlg.graph->BarWidthPx(), 10);
    EXPECT_FALSE(dlg.zoom[1]->isEnabled());
    for (int k = 0; k < 12 && dlg.zoom[0]->isEnabled(); ++k)
        QTest::mouseClick(dlg.zoom[0], Qt::LeftButton);
    EXPECT_EQ(dlg.graph->BarWidthPx(), 1);
    EXPECT_FALSE(dlg.zoom[0]->isEnabled());
    for (int k = 0; k < 5 && dlg.zoom[3]->isEnabled(); ++k)
        QTest::mouseClick(dlg.zoom[3], Qt::LeftButton);
    EXPECT_EQ(CExecCoverageDlg::Kept().zoom, 0);
    EXPECT_FALSE(dlg.zoom[3]->isEnabled());
    // The address switch of the dialog widens the listing's margin.
    const int narrow = dlg.listing->MarginWidth();
    dlg.addresses->setChecked(!debug->CoverageOptions().DisplayAddresses);
    EXPECT_NE(dlg.listing->MarginWidth(), narrow);
}

// A graph that can scroll both ways, and a word whose bar has its top in
// the plot at the baseline's lowest position, left of the first page's
// right edge.
struct ScrollableBar {
    uint32_t address = 0;
    int zoom = -1;
};

ScrollableBar FindScrollableBar(CExecCoverageDlg& dlg, int plot_height, int plot_width, uint32_t words)
{
    const int bw = CExecCoverageDlg::Kept().bar_width;
    const uint32_t maximum = dlg.Sums().Maximum();
    for (int z = 0; z < coverage_graph::kScaleCount; ++z) {
        const double s = coverage_graph::kScales[static_cast<size_t>(z)];
        if (static_cast<double>(maximum) * s < plot_height + 20)
            continue;  // nothing to scroll vertically
        for (uint32_t a = 5; a < words && static_cast<int>(a + 1) * bw < plot_width / 2; ++a) {
            const int h = coverage_graph::BarHeight(dlg.Sums().At(a), s);
            if (dlg.Sums().At(a) > 0 && !InUnusedSpan(dlg.graph->Unused(), a) && h > 10 &&
                h < plot_height - 10)
                return {a, z};
        }
    }
    return {};
}

// The graph scrolls by lines (3 pixels up and down, 5 bars left and
// right), by pages of its plot and live while a thumb is dragged; its
// pixels follow each position, no position passes an end, and a bar with
// nothing to scroll is disabled.
TEST_F(PerfWindows, CoverageGraphScrollsByLinesPagesAndThumbs)
{
    Run(1500);
    CExecCoverageDlg::Kept() = {};
    CExecCoverageDlg dlg(*p, debug->CoverageOptions());
    dlg.show();
    QCoreApplication::processEvents();
    CExecCoverageGraph& g = *dlg.graph;
    QScrollBar* h = g.horizontalScrollBar();
    QScrollBar* v = g.verticalScrollBar();
    const int bw = g.BarWidthPx();
    const uint32_t words = static_cast<uint32_t>(dlg.Sums().Size());

    // At the smallest scale the graph fits its plot.
    while (dlg.zoom[2]->isEnabled())
        QTest::mouseClick(dlg.zoom[2], Qt::LeftButton);
    EXPECT_EQ(v->maximum(), 0);
    EXPECT_FALSE(v->isEnabled());
    ASSERT_GT(h->maximum(), 0);  // the microstore is wider than the plot
    EXPECT_TRUE(h->isEnabled());

    const int plot_w = g.viewport()->width() - g.LeftMargin();
    const ScrollableBar bar = FindScrollableBar(dlg, g.PlotHeight(), plot_w, words);
    ASSERT_GE(bar.zoom, 0) << "no word of the run suits the probe";
    while (CExecCoverageDlg::Kept().zoom > bar.zoom)
        QTest::mouseClick(dlg.zoom[3], Qt::LeftButton);
    ASSERT_EQ(CExecCoverageDlg::Kept().zoom, bar.zoom);
    ASSERT_TRUE(v->isEnabled());
    EXPECT_EQ(v->singleStep(), 3);
    EXPECT_EQ(h->singleStep(), 5 * bw);
    EXPECT_EQ(h->pageStep(), plot_w);
    EXPECT_EQ(v->pageStep(), g.PlotHeight());
    h->setValue(0);
    v->setValue(v->maximum());

    auto shot = [&] {
        QCoreApplication::processEvents();
        return g.viewport()->grab().toImage();
    };
    const int plot_h = g.PlotHeight();
    const int x = coverage_graph::BarLeft(bar.address, bw, g.LeftMargin(), 0);
    const QColor mark = Colour(debug->CoverageOptions().MarkColor(dlg.Sums().At(bar.address)));
    // The column of the word's bar moves down with the baseline.
    auto column_moved = [&](const QImage& before, const QImage& after, int dy) {
        for (int y = 0; y + dy < plot_h; ++y)
            if (after.pixelColor(x, y + dy) != before.pixelColor(x, y))
                return false;
        return true;
    };
    const QImage at_baseline = shot();
    const int top = plot_h - coverage_graph::BarHeight(dlg.Sums().At(bar.address), g.Scale());
    ASSERT_EQ(at_baseline.pixelColor(x, top), mark);
    ASSERT_NE(at_baseline.pixelColor(x, top - 1), mark);

    const int v_max = v->maximum();
    v->triggerAction(QAbstractSlider::SliderSingleStepSub);  // a line up
    EXPECT_EQ(v->value(), v_max - 3);
    const QImage line_up = shot();
    EXPECT_TRUE(column_moved(at_baseline, line_up, 3));
    v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    v->triggerAction(QAbstractSlider::SliderSingleStepAdd);  // stops at the baseline
    EXPECT_EQ(v->value(), v_max);
    // Dragging the thumb moves the graph before it is let go.
    v->setSliderDown(true);
    v->setSliderPosition(v_max - 4);
    EXPECT_EQ(v->value(), v_max - 4);
    EXPECT_TRUE(column_moved(at_baseline, shot(), 4));
    v->setSliderDown(false);
    v->setValue(v_max);
    v->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(v->value(), std::max(0, v_max - plot_h));

    // Horizontally the bars move left by the step: each word's bar (the
    // hatch of unused words stays a pattern of the window) keeps its pixels
    // in the row above the axis.
    v->setValue(v_max);
    const QImage left = shot();
    auto row_moved = [&](const QImage& before, const QImage& after, int dx) {
        const int y = plot_h - 1, right = g.viewport()->width();
        int executed = 0;
        for (uint32_t a = 0; a < words; ++a) {
            const int x0 = coverage_graph::BarLeft(a, bw, g.LeftMargin(), 0);
            const int x1 = coverage_graph::BarLeft(a, bw, g.LeftMargin(), dx);
            if (x0 + bw > right)
                break;
            if (x1 < g.LeftMargin() || InUnusedSpan(g.Unused(), a))
                continue;
            for (int k = 0; k < coverage_graph::BarWidth(bw); ++k)
                if (after.pixelColor(x1 + k, y) != before.pixelColor(x0 + k, y))
                    return false;
            executed += dlg.Sums().At(a) > 0;
        }
        return executed > 0;
    };
    h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(h->value(), 5 * bw);
    EXPECT_TRUE(row_moved(left, shot(), 5 * bw));
    h->setSliderDown(true);
    h->setSliderPosition(2 * bw);
    EXPECT_EQ(h->value(), 2 * bw);
    EXPECT_TRUE(row_moved(left, shot(), 2 * bw));
    h->setSliderDown(false);
    h->setValue(0);
    h->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(h->value(), std::min(h->maximum(), plot_w));
    h->triggerAction(QAbstractSlider::SliderToMaximum);
    h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(h->value(), h->maximum());
    h->setValue(0);
    h->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(h->value(), 0);
}

// The listing's menu starts with the address switch, checked as the
// setting is, and a separator above the editor's own items; choosing it
// changes the margin and the dialog's box with it.
TEST_F(PerfWindows, CoverageListingMenuSwitchesTheAddressColumn)
{
    Run(300);
    CExecCoverageDlg::Kept() = {};
    CExecCoverageOptions& options = debug->CoverageOptions();
    CExecCoverageDlg dlg(*p, options);
    dlg.show();
    QCoreApplication::processEvents();
    CExecCoverageWnd& listing = *dlg.listing;
    ASSERT_TRUE(listing.HasDebugData());
    for (int round = 0; round < 2; ++round) {
        const bool was = options.DisplayAddresses;
        const int width = listing.MarginWidth();
        std::unique_ptr<QMenu> menu(listing.MakeContextMenu(QPoint(5, 5)));
        const QList<QAction*> actions = menu->actions();
        ASSERT_GT(actions.size(), 2);
        EXPECT_EQ(actions[0]->text(), "&Display Microword Addresses");
        EXPECT_EQ(actions[0]->objectName(), "32708");
        EXPECT_TRUE(actions[0]->isCheckable());
        EXPECT_EQ(actions[0]->isChecked(), was);
        EXPECT_TRUE(actions[1]->isSeparator());
        EXPECT_FALSE(actions[2]->isSeparator());  // the editor's own items follow
        actions[0]->trigger();
        EXPECT_EQ(options.DisplayAddresses, !was) << round;
        EXPECT_EQ(dlg.addresses->isChecked(), !was) << round;
        EXPECT_EQ(listing.MarginWidth(), width + (was ? -1 : 1) * listing.AddressColumnWidth()) << round;
        EXPECT_EQ(listing.Margin()->width(), listing.MarginWidth()) << round;
    }
}

TEST_F(PerfWindows, CoverageOptionsDialogShowsTheRangeAndRefusesBadThresholds)
{
    CExecCoverageOptions options;
    CExecCoverageOptionsDlg dlg(options);
    EXPECT_EQ(dlg.range->text(), "if executed between 10 and 50 times, inclusive.");
    dlg.lower_threshold->setText("3");
    dlg.higher_threshold->setText("");
    EXPECT_EQ(dlg.range->text(), "if executed between 3 and 0 times, inclusive.");
    dlg.higher_threshold->setText("100000001");
    prompt.answers.push_back(Answer::Ok);
    dlg.accept();
    EXPECT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(options.HigherThreshold, 50);
    dlg.higher_threshold->setText("70");
    dlg.lower->SetColor(0x00FFFF);
    dlg.accept();
    EXPECT_EQ(options.LowerThreshold, 3);
    EXPECT_EQ(options.HigherThreshold, 70);
    EXPECT_EQ(options.LowerColor, 0x00FFFFu);
    EXPECT_EQ(options.LowerTextColor, 0u);
}

CStatsSource SourceOf(CProject& p, CSimDebugger& d)
{
    CStatsSource s;
    s.chips = p.ChipPointers();
    s.frequency = [&d] { return d.GetCoreClockFrequency(); };
    s.utilization = [&d](const CChip& chip, float& a, float& b) { d.GetMemoryUtilization(chip, a, b); };
    s.statistics = &d.Statistics();
    return s;
}

TEST_F(PerfWindows, StatisticsSheetShowsItsPagesAndKeepsTheCustomList)
{
    Run(800);
    Debugger().RefreshStatistics();
    ASSERT_FALSE(Debugger().Statistics().empty());
    CStatisticsSheet::LastPage() = 0;
    CDiraStatsPage::ResetSelection();
    auto sheet = std::make_unique<CStatisticsSheet>(SourceOf(*p, Debugger()), 0);
    sheet->all->SetCustomStatList(false, {"sc.stat.bandwidth", "gone"});
    sheet->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->windowTitle(), "Performance Statistics");
    EXPECT_EQ(sheet->Tabs()->tabText(0), "Summary");
    EXPECT_EQ(sheet->Tabs()->tabText(1), "MicroEngine");
    EXPECT_EQ(sheet->Tabs()->tabText(2), "All");
    EXPECT_EQ(sheet->OkButton()->text(), "Close");
    EXPECT_FALSE(sheet->CancelButton()->isVisible());
    EXPECT_FALSE(sheet->ApplyButton()->isVisible());
    EXPECT_EQ(sheet->summary->header->text(), "Statistics were gathered starting at cycle 0.");
    QTreeWidgetItem* chip = sheet->summary->tree->topLevelItem(0);
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->text(0), "Chip []");
    ASSERT_EQ(chip->childCount(), 10);
    EXPECT_NE(chip->child(0)->text(1), "0.0%");  // engine 0 ran
    EXPECT_EQ(chip->child(1)->text(1), "0.0%");
    EXPECT_EQ(chip->child(8)->text(0), "SDRAM");
    QTreeWidgetItem* engines = sheet->engines->tree->topLevelItem(0);
    ASSERT_EQ(engines->childCount(), 6);
    EXPECT_EQ(engines->child(0)->childCount(), 4);
    EXPECT_EQ(engines->child(0)->child(3)->text(0), "Thread3");

    // The All page: the complete list, sorted; a row shows its table.
    sheet->SetActivePage(2);
    CDiraStatsPage& all = *sheet->all;
    EXPECT_EQ(all.list->count(), static_cast<int>(Debugger().Statistics().size()));
    EXPECT_LT(all.list->item(0)->text(), all.list->item(1)->text());
    EXPECT_FALSE(all.button->isEnabled());
    EXPECT_EQ(all.button->text(), "Add to Customize List");
    const QList<QListWidgetItem*> found = all.list->findItems("f0.stat.compute_cycles", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    all.list->setCurrentItem(found[0]);
    EXPECT_TRUE(all.button->isEnabled());
    EXPECT_EQ(all.table->columnCount(), 3);
    EXPECT_EQ(all.table->topLevelItemCount(), 13);
    EXPECT_TRUE(all.summary->text().startsWith("Total samples: "));
    QTest::mouseClick(all.button, Qt::LeftButton);
    QTest::mouseClick(all.button, Qt::LeftButton);  // twice: still once in the list
    QTest::mouseClick(all.customized, Qt::LeftButton);
    ASSERT_EQ(all.list->count(), 2);
    EXPECT_EQ(all.button->text(), "Remove");
    all.list->setCurrentRow(1);
    QTest::mouseClick(all.button, Qt::LeftButton);
    ASSERT_EQ(all.list->count(), 1);
    EXPECT_EQ(all.list->currentRow(), 0);
    QTest::mouseClick(all.button, Qt::LeftButton);
    EXPECT_EQ(all.list->count(), 0);
    EXPECT_FALSE(all.button->isEnabled());
    bool show = false;
    std::vector<std::string> names{"x"};
    all.GetCustomStatList(show, names);
    EXPECT_TRUE(show);
    EXPECT_TRUE(names.empty());

    // Closed on the All page, the next sheet opens there.
    QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
    sheet = std::make_unique<CStatisticsSheet>(SourceOf(*p, Debugger()), 0);
    sheet->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->GetActiveIndex(), 2);
}

// The Simulation menu's Statistics goes through the debug manager: the
// statistics are fetched, and the sheet's customised list is kept.
TEST_F(PerfWindows, StatisticsCommandKeepsTheSheetsList)
{
    Run(100);
    debug->Options().Workspace().custom_stat_names = {"sc.stat.bandwidth"};
    debug->run_statistics = [](CSimDebugger& d, bool& show, std::vector<std::string>& names) {
        EXPECT_FALSE(d.Statistics().empty());
        EXPECT_EQ(names, std::vector<std::string>{"sc.stat.bandwidth"});
        show = true;
        names.push_back("dc.stat.bandwidth");
    };
    debug->OnStatistics();
    EXPECT_TRUE(debug->Options().Workspace().show_custom_stats);
    EXPECT_EQ(debug->Options().Workspace().custom_stat_names.size(), 2u);
}

}  // namespace

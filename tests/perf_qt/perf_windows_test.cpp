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
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTreeWidget>

namespace {

QColor Colour(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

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
        if (debug) debug->StopDebugging(0);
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
        if (!dlg.next_non_zero->isEnabled()) break;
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
    for (QCheckBox* c : dlg.contexts) c->setChecked(false);
    EXPECT_EQ(dlg.Sums().Maximum(), maximum);
    EXPECT_EQ(dlg.Sums().At(dlg.listing->Selected()), 0u);
    EXPECT_FALSE(dlg.next_non_zero->isEnabled());
    EXPECT_FALSE(dlg.prev_non_zero->isEnabled());
    for (QCheckBox* c : dlg.contexts) c->setChecked(true);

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
    for (int k = 0; k < 12 && dlg.zoom[1]->isEnabled(); ++k) QTest::mouseClick(dlg.zoom[1], Qt::LeftButton);
    EXPECT_EQ(dlg.graph->BarWidthPx(), 10);
    EXPECT_FALSE(dlg.zoom[1]->isEnabled());
    for (int k = 0; k < 12 && dlg.zoom[0]->isEnabled(); ++k) QTest::mouseClick(dlg.zoom[0], Qt::LeftButton);
    EXPECT_EQ(dlg.graph->BarWidthPx(), 1);
    EXPECT_FALSE(dlg.zoom[0]->isEnabled());
    for (int k = 0; k < 5 && dlg.zoom[3]->isEnabled(); ++k) QTest::mouseClick(dlg.zoom[3], Qt::LeftButton);
    EXPECT_EQ(CExecCoverageDlg::Kept().zoom, 0);
    EXPECT_FALSE(dlg.zoom[3]->isEnabled());
    // The address switch of the dialog widens the listing's margin.
    const int narrow = dlg.listing->MarginWidth();
    dlg.addresses->setChecked(!debug->CoverageOptions().DisplayAddresses);
    EXPECT_NE(dlg.listing->MarginWidth(), narrow);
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

// The Performance Statistics sheet: per chip the engines' executing shares
// with their instruction rates and the memories' utilisation (Summary),
// every engine's and thread's shares of the cycles (MicroEngine), and the
// simulator's own statistics with a customised list (All).
#pragma once

#include "gui/perf/stats_model.h"
#include "gui/shell/controls/property_sheet.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CChip;
class CDiraStatistic;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTreeWidget;

// What the pages read: the chips, the core clock frequency, each chip's
// memory utilisation (shares 0 to 1) and the simulator's statistics.
struct CStatsSource {
    std::vector<CChip*> chips;
    std::function<int64_t()> frequency;
    std::function<void(const CChip&, float& sdram, float& sram)> utilization;
    const std::vector<std::unique_ptr<CDiraStatistic>>* statistics = nullptr;
};

class CStatsSummaryPage : public CPropertyPage {
public:
    explicit CStatsSummaryPage(const CStatsSource& source, QWidget* parent = nullptr);
    void SetStartCycle(int cycle);
    void OnSetActive() override;
    QLabel* header;
    QTreeWidget* tree;
};

class CMicroEngineStatsPage : public CPropertyPage {
public:
    explicit CMicroEngineStatsPage(const CStatsSource& source, QWidget* parent = nullptr);
    void SetStartCycle(int cycle);
    void OnSetActive() override;
    QLabel* header;
    QTreeWidget* tree;
};

class CDiraStatsPage : public CPropertyPage {
public:
    explicit CDiraStatsPage(const CStatsSource& source, QWidget* parent = nullptr);
    void SetStartCycle(int cycle);
    void SetCustomStatList(bool show_custom, const std::vector<std::string>& names);
    void GetCustomStatList(bool& show_custom, std::vector<std::string>& names) const;
    // A project opened: both lists' remembered rows are forgotten.
    static void ResetSelection() { CStatsLists::ResetSelection(); }
    void OnSetActive() override;

    QRadioButton* complete;
    QRadioButton* customized;
    QListWidget* list;
    QPushButton* button;
    QLabel* description;
    QLabel* summary;
    QTreeWidget* table;
    QLabel* header;

private:
    void ShowList();
    void OnMode(bool custom);
    void OnSelection(int row);
    void OnButton();
    void Display(const CDiraStatistic* statistic);
    void ClearDisplay();
    void UpdateButton();
    int& Remembered() const;

    CStatsLists lists_;
    std::vector<CDiraStatistic*> rows_;
};

class CStatisticsSheet : public CPropertySheet {
public:
    CStatisticsSheet(const CStatsSource& source, int start_cycle, QWidget* parent = nullptr);
    // The page last shown, for the program's life: the sheet opens on it.
    static int& LastPage();

    CStatsSummaryPage* summary;
    CMicroEngineStatsPage* engines;
    CDiraStatsPage* all;
};

// The debug manager's Statistics command over the session's debugger: the
// sheet, modal, over the customised list's flag and names, which it gives
// back.
class CSimDebugger;
class CProject;
void RunStatisticsSheet(CProject& project, CSimDebugger& debugger, bool& show_custom,
                        std::vector<std::string>& names, QWidget* parent);

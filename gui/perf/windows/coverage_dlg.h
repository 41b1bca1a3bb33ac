// The Execution Coverage dialog: for one microengine at a time, how often
// each microstore word ran, summed over the chosen contexts, as a listing
// with coloured counts and as a bar graph; and the dialog that sets the
// marking colours and thresholds.
#pragma once

#include "gui/perf/coverage_model.h"

#include <QAbstractScrollArea>
#include <QDialog>
#include <QPlainTextEdit>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class CAddressLineMap;
class CChip;
class CColorBtn;
class CExecCoverageDlg;
class CExecCoverageOptions;
class CExecCoverageWnd;
class CFdskEdit;
class CMicroEngine;
class CMicrostoreDebugData;
class CNumberEdit;
class CProject;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;

// The bar graph: one bar per microstore word, unused microstore hatched,
// a marker under the selected word.
class CExecCoverageGraph : public QAbstractScrollArea {
public:
    explicit CExecCoverageGraph(QWidget* parent = nullptr);

    // A new engine (its map, or none without debug data): the marker on
    // word 0, scrolled to the left and to the baseline.
    void SetData(const CMicroEngine* engine, const CCoverageSums* sums, CAddressLineMap* map,
                 bool has_debug_data);
    void SetCounts(const CCoverageSums* sums);
    void SetOptions(const CExecCoverageOptions* options) { options_ = options; }
    void MoveMarker(uint32_t address);
    uint32_t Marker() const { return marker_; }

    bool CanZoomHorizontalIn() const;
    bool CanZoomHorizontalOut() const;
    bool CanZoomVerticalIn() const;
    bool CanZoomVerticalOut() const;
    void ZoomHorizontalIn();
    void ZoomHorizontalOut();
    void ZoomVerticalIn();
    void ZoomVerticalOut();

    int BarWidthPx() const;
    double Scale() const;
    int LeftMargin() const { return left_; }
    int PlotHeight() const;
    const std::vector<CCoverageSpan>& Unused() const { return unused_; }
    // A double-click on a word with code: the listing shows it.
    CExecCoverageWnd* listing = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void UpdateRanges(bool new_engine);
    int TotalHeight() const;

    const CCoverageSums* sums_ = nullptr;
    const CExecCoverageOptions* options_ = nullptr;
    std::vector<CCoverageSpan> unused_;
    int size_ = 0;
    uint32_t marker_ = 0;
    int left_ = 20;
};

// The listing of the engine's microcode, each instruction's count in a
// coloured margin, the current line marked with an arrow.
class CExecCoverageWnd : public QPlainTextEdit {
public:
    CExecCoverageWnd(CExecCoverageOptions& options, QWidget* parent = nullptr);
    ~CExecCoverageWnd() override;

    void SetData(const CMicroEngine* engine, const CCoverageSums* sums);
    void SetCounts(const CCoverageSums* sums);
    // Selects the word: the listing and the graph's marker.
    void SelectAddress(uint32_t address);
    // Shows the word in the listing only.
    void ShowAddress(uint32_t address);
    uint32_t Selected() const { return selected_; }
    int MarkedLine() const { return marked_line_; }

    bool CanNextZero() const { return nav_.CanNextZero(selected_); }
    bool CanPrevZero() const { return nav_.CanPrevZero(selected_); }
    bool CanNextNonZero() const { return nav_.CanNextNonZero(selected_); }
    bool CanPrevNonZero() const { return nav_.CanPrevNonZero(selected_); }
    void NextZero() { Search(true, true); }
    void PrevZero() { Search(false, true); }
    void NextNonZero() { Search(true, false); }
    void PrevNonZero() { Search(false, false); }

    // The margin grows or shrinks by the address column.
    void UpdateMargin();
    bool HasListing() const { return nav_.HasListing(); }
    CAddressLineMap* Map() const { return map_; }
    bool HasDebugData() const { return has_debug_data_; }
    int CountColumnWidth() const { return count_width_; }
    int AddressColumnWidth() const { return address_width_; }
    int MarginWidth() const;
    QWidget* Margin() const { return margin_; }
    // The top of a line in the margin's pixels (its first visible line at 0).
    int LineTop(int line) const;

    CExecCoverageGraph* graph = nullptr;
    CExecCoverageDlg* dialog = nullptr;
    // The engine's listing text from its debug data (by default from its
    // image's string table).
    std::function<bool(CMicrostoreDebugData&, std::string&)> build_listing;
    // The address switch of the context menu changed it.
    std::function<void()> on_addresses_toggled;
    // The context menu at a point: the address switch and a separator above
    // the editor's own items. The caller owns it.
    QMenu* MakeContextMenu(const QPoint& pos);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend class CCoverageMargin;
    void Search(bool forward, bool zero);
    void PaintMargin(QPaintEvent* event);
    void Changed();

    CExecCoverageOptions& options_;
    CFdskEdit* text_ = nullptr;
    QWidget* margin_;
    const CCoverageSums* sums_ = nullptr;
    CAddressLineMap* map_ = nullptr;
    bool has_debug_data_ = false;
    CCoverageNavigator nav_;
    uint32_t selected_ = 0;
    int marked_line_ = -1;
    int count_width_ = 0, address_width_ = 0;
};

// "Execution Coverage Options": the three marking colours and the two
// thresholds.
class CExecCoverageOptionsDlg : public QDialog {
public:
    CExecCoverageOptionsDlg(CExecCoverageOptions& options, QWidget* parent = nullptr);
    void accept() override;

    CColorBtn* lower;
    CColorBtn* middle;
    CColorBtn* higher;
    CNumberEdit* lower_threshold;
    CNumberEdit* higher_threshold;
    QLabel* range;

private:
    void UpdateRange();
    CExecCoverageOptions& options_;
};

class CExecCoverageDlg : public QDialog {
public:
    CExecCoverageDlg(CProject& project, CExecCoverageOptions& options, QWidget* parent = nullptr);
    ~CExecCoverageDlg() override;

    void UpdateNavigationButtons();
    void UpdateZoomButtons();
    // Where the listing's text comes from (by default the engine's image);
    // the engine shown is loaded again.
    void SetListingSource(std::function<bool(CMicrostoreDebugData&, std::string&)> source);
    // "Close" keeps the context boxes' state for the next time.
    void accept() override;

    // What the dialog keeps for the program's life.
    struct Remembered {
        const CChip* chip = nullptr;
        int engine = 0;
        std::array<bool, 4> checked{true, true, true, true};
        int bar_width = 4;
        int zoom = 3;
    };
    static Remembered& Kept();

    QComboBox* chips;
    QListWidget* engines;
    std::array<QCheckBox*, 4> contexts{};
    QPushButton *customize, *next_zero, *prev_zero, *next_non_zero, *prev_non_zero, *reset, *close;
    QCheckBox* addresses;
    QLabel* start_cycle;
    std::array<QPushButton*, 4> zoom{};  // narrower, wider, smaller scale, larger scale
    CExecCoverageWnd* listing;
    CExecCoverageGraph* graph;
    const CCoverageSums& Sums() const { return sums_; }
    // Reset: clears every engine's counts and names the current cycle.
    std::function<void()> reset_counts;

private:
    void SelectChip(int index);
    void SelectEngine(int row);
    std::array<bool, 4> Checked() const;
    void Resum();
    void OnReset();
    void ShowStartCycle();

    CProject& project_;
    CExecCoverageOptions& options_;
    CCoverageSums sums_;
    CMicroEngine* engine_ = nullptr;
};

// The debug manager's Execution Coverage command: the dialog, modal; Reset
// clears the counts through the given call (the debug manager names the
// current cycle).
void RunExecutionCoverage(CProject& project, CExecCoverageOptions& options,
                          std::function<void()> reset_counts, QWidget* parent);

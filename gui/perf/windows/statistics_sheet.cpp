/*
 * Shows performance statistics in a modal sheet of three pages. RunStatisticsSheet packs the
 * chips, the debugger's callbacks and its statistics into a CStatsSource, and the first two pages
 * read that once, in their constructors, into trees with a root row per chip, so their figures are
 * a snapshot. The third page lists single statistics, complete or customized; ShowList refills the
 * list and Display fills the details beside it. The page last used and the selected rows are kept
 * in statics that outlive the sheet, so the next one opens where the last was left.
 */
#include "gui/perf/windows/statistics_sheet.h"

#include "gui/debug/chip.h"
#include "gui/debug/session/sim_debugger.h"
#include "gui/shell/controls/named_controls.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/project/project.h"
#include "gui/views/dira_statistic.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using namespace stats_text;

// QString::fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

QString StartText(int cycle)
{
    return Q(Format(kStartCycle, cycle));
}

QTreeWidget* MakeTree(QWidget* parent, int id, const QStringList& titles)
{
    auto* tree = Named(new QTreeWidget(parent), id);
    tree->setColumnCount(static_cast<int>(titles.size()));
    tree->setHeaderLabels(titles);
    tree->setRootIsDecorated(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    return tree;
}

// A chip's root row and its rows beneath, by depth.
void AddChipRows(QTreeWidget* tree, const CChip& chip, const std::vector<CStatsRow>& rows,
                 Qt::Alignment align)
{
    auto* root = new QTreeWidgetItem(tree, QStringList(Q(ChipRowText(chip))));
    // Starts as the root, so a deeper row that comes before any row of depth 1 still has a valid
    // parent.
    QTreeWidgetItem* engine = root;
    for (const CStatsRow& r : rows) {
        // Relies on the order of the rows: one deeper than 1 hangs under the latest row of depth
        // 1. Depths 1, 2, 2, 1, 2 give a first engine row with two children and a second with one.
        // Depths above 2 are not nested further.
        QTreeWidgetItem* parent = r.depth <= 1 ? root : engine;
        auto* item = new QTreeWidgetItem(parent, QStringList(Q(r.text)));
        for (size_t c = 0; c < r.cells.size(); ++c) {
            // Cell 0 goes to column 1, because column 0 holds the row's own text.
            item->setText(static_cast<int>(c) + 1, Q(r.cells[c]));
            item->setTextAlignment(static_cast<int>(c) + 1, align | Qt::AlignVCenter);
        }
        if (r.depth == 1)
            engine = item;
    }
    // Opens the chip's root only; the rows of depth 1 stay collapsed until the user opens them.
    root->setExpanded(true);
}

// The first column as wide as its widest row plus twice the indent; the
// others as their widest text plus padding.
void SizeFirstColumn(QTreeWidget* tree)
{
    const QFontMetrics fm(tree->font());
    int widest = 0;
    // The iterator also visits rows under collapsed parents, so opening one later does not cut its
    // text off.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        int depth = 0;
        for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent())
            ++depth;
        // Each level shifts the text right by one indentation. With an indentation of 20, a text
        // 60 wide at depth 2 needs 60 + 40 = 100, and the column becomes 100 + 40 = 140.
        widest = std::max(widest, fm.horizontalAdvance((*it)->text(0)) + depth * tree->indentation());
    }
    tree->setColumnWidth(0, widest + 2 * tree->indentation());
}

}  // namespace

// ---- Summary ----

CStatsSummaryPage::CStatsSummaryPage(const CStatsSource& source, QWidget* parent)
    : CPropertyPage("Summary", parent)
{
    header = MakeLabel(this, 1361, "");
    tree = MakeTree(this, 1057, {"", kActive, kRate});
    auto* box = new QVBoxLayout(this);
    box->addWidget(header);
    box->addWidget(tree);
    // Both callbacks are optional: without them the rows are computed from a frequency of 0 and
    // utilizations of 0.
    const int64_t f = source.frequency ? source.frequency() : 0;
    for (CChip* chip : source.chips) {
        float sdram = 0, sram = 0;
        if (source.utilization)
            source.utilization(*chip, sdram, sram);
        AddChipRows(tree, *chip, SummaryRows(*chip, f, sdram, sram), Qt::AlignLeft);
    }
    SizeFirstColumn(tree);
    const QFontMetrics fm(tree->font());
    // Sized from the title and a sample text, not from the rows, so the width does not depend on
    // the data; the rate column does the same with a sample of 9000.0 in both units.
    tree->setColumnWidth(1, std::max(fm.horizontalAdvance(kActive), fm.horizontalAdvance("100.0%")) + 10);
    tree->setColumnWidth(
        2, std::max({fm.horizontalAdvance(kRate), fm.horizontalAdvance(Q(Format(kMips, 9000.0))),
                     fm.horizontalAdvance(Q(Format(kMbps, 9000.0)))}) +
               10);
}

void CStatsSummaryPage::SetStartCycle(int cycle)
{
    header->setText(StartText(cycle));
}
void CStatsSummaryPage::OnSetActive()
{
    // The number must match the page's place in the AddPage order of the sheet's constructor,
    // which hands it back to SetActivePage. The same holds for the 1 and 2 of the other pages.
    CStatisticsSheet::LastPage() = 0;
}

// ---- MicroEngine ----

CMicroEngineStatsPage::CMicroEngineStatsPage(const CStatsSource& source, QWidget* parent)
    : CPropertyPage("MicroEngine", parent)
{
    header = MakeLabel(this, 1208, "");
    const QStringList titles{"", kExecuting, kAborted, kStalled, kIdle, kSwappedOut};
    tree = MakeTree(this, 1057, titles);
    auto* box = new QVBoxLayout(this);
    box->addWidget(header);
    box->addWidget(tree);
    for (CChip* chip : source.chips)
        AddChipRows(tree, *chip, EngineRows(*chip), Qt::AlignHCenter);
    SizeFirstColumn(tree);
    const QFontMetrics fm(tree->font());
    // Starts at 1, as SizeFirstColumn has already set column 0.
    for (int c = 1; c < titles.size(); ++c)
        tree->setColumnWidth(c,
                             std::max(fm.horizontalAdvance(titles[c]), fm.horizontalAdvance("100.0%")) + 4);
}

void CMicroEngineStatsPage::SetStartCycle(int cycle)
{
    header->setText(StartText(cycle));
}
void CMicroEngineStatsPage::OnSetActive()
{
    CStatisticsSheet::LastPage() = 1;
}

// ---- All ----

CDiraStatsPage::CDiraStatsPage(const CStatsSource& source, QWidget* parent)
    : CPropertyPage("All", parent), lists_(source.statistics)
{
    header = MakeLabel(this, 1382, "");
    complete = MakeRadio(this, 1240, "Show complete list");
    customized = MakeRadio(this, 1241, "Show customized list");
    list = Named(new QListWidget(this), 1232);
    button = MakeButton(this, 1235, "Add to customized list");
    description = MakeLabel(this, 1243, "");
    summary = MakeLabel(this, 1234, "");
    description->setWordWrap(true);
    table = MakeTree(this, 1058, {""});
    table->setRootIsDecorated(false);
    auto* left = new QVBoxLayout;
    left->addWidget(complete);
    left->addWidget(customized);
    left->addWidget(new QLabel("Select statistic:", this));
    left->addWidget(list, 1);
    left->addWidget(button);
    auto* right = new QVBoxLayout;
    right->addWidget(description);
    right->addWidget(summary);
    right->addWidget(table, 1);
    auto* row = new QHBoxLayout;
    row->addLayout(left, 2);
    row->addLayout(right, 3);
    auto* box = new QVBoxLayout(this);
    box->addWidget(header);
    box->addLayout(row, 1);
    // Uses clicked, which setChecked does not emit, so code can set the radio buttons without
    // running OnMode. The list's currentRowChanged does fire on changes made by code, which is why
    // ShowList blocks it.
    connect(complete, &QRadioButton::clicked, this, [this] { OnMode(false); });
    connect(customized, &QRadioButton::clicked, this, [this] { OnMode(true); });
    connect(list, &QListWidget::currentRowChanged, this, [this](int r) { OnSelection(r); });
    connect(button, &QPushButton::clicked, this, [this] { OnButton(); });
    complete->setChecked(true);
    ShowList();
}

void CDiraStatsPage::SetStartCycle(int cycle)
{
    header->setText(StartText(cycle));
}
void CDiraStatsPage::OnSetActive()
{
    CStatisticsSheet::LastPage() = 2;
}

void CDiraStatsPage::SetCustomStatList(bool show_custom, const std::vector<std::string>& names)
{
    lists_.SetCustomStatList(show_custom, names);
    (show_custom ? customized : complete)->setChecked(true);
    // Must come before ShowList, which may call Display, and Display adds its rows to whatever the
    // table already holds.
    ClearDisplay();
    ShowList();
}

void CDiraStatsPage::GetCustomStatList(bool& show_custom, std::vector<std::string>& names) const
{
    lists_.GetCustomStatList(show_custom, names);
}

// The selected row of the current mode, as a reference that callers write through. Each mode has
// its own static, so switching modes or closing the sheet loses neither selection.
int& CDiraStatsPage::Remembered() const
{
    return lists_.show_custom ? CStatsLists::custom_row : CStatsLists::complete_row;
}

void CDiraStatsPage::ShowList()
{
    rows_ = lists_.Rows(lists_.show_custom);
    {
        // Clearing a list with a current row emits currentRowChanged with -1; OnSelection would
        // then overwrite the remembered row before it could be restored.
        const QSignalBlocker hold(list);
        list->clear();
        for (const CDiraStatistic* s : rows_)
            list->addItem(Q(s->name));
        int& row = Remembered();
        // The list may have become shorter since the row was kept: row 5 of a list that now has 3
        // entries becomes -1, no selection.
        if (row >= static_cast<int>(rows_.size()))
            row = -1;
        list->setCurrentRow(row);
    }
    button->setText(lists_.show_custom ? kRemove : kAddToList);
    const int row = Remembered();
    // Called directly, because the blocked signal did not bring OnSelection to do it.
    if (row >= 0)
        Display(rows_[static_cast<size_t>(row)]);
    UpdateButton();
}

void CDiraStatsPage::OnMode(bool custom)
{
    // A click on the radio button already chosen also emits clicked; returning here keeps the
    // display as it is.
    if (custom == lists_.show_custom)
        return;
    lists_.show_custom = custom;
    ClearDisplay();
    ShowList();
}

void CDiraStatsPage::OnSelection(int row)
{
    int& kept = Remembered();
    // The details are rebuilt only for a row other than the kept one, which is already on display.
    if (row != kept) {
        kept = row;
        ClearDisplay();
        if (row >= 0 && row < static_cast<int>(rows_.size()))
            Display(rows_[static_cast<size_t>(row)]);
    }
    UpdateButton();
}

void CDiraStatsPage::OnButton()
{
    const int row = list->currentRow();
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return;
    if (!lists_.show_custom) {
        // The complete list is on screen and does not change by this, so nothing is redrawn.
        lists_.Add(rows_[static_cast<size_t>(row)]);
        return;
    }
    const int next = lists_.Remove(row);
    ClearDisplay();
    // Remove returns the row to select next. It is stored before ShowList, which selects and
    // displays the remembered row, or none if it lies past the end.
    CStatsLists::custom_row = next;
    ShowList();
}

void CDiraStatsPage::UpdateButton()
{
    button->setEnabled(list->count() > 0 && list->currentRow() >= 0);
}

// Adds to the table without emptying it, so callers run ClearDisplay first when something may be
// shown.
void CDiraStatsPage::Display(const CDiraStatistic* statistic)
{
    description->setText(Q(statistic->description));
    summary->setText(Q(statistic->GetSummary()));
    const CStatsTable t = BuildTable(*statistic);
    QStringList titles;
    for (const std::string& s : t.titles)
        titles << Q(s);
    table->setColumnCount(static_cast<int>(titles.size()));
    table->setHeaderLabels(titles);
    const QFontMetrics fm(table->font());
    std::vector<int> widths;
    for (const QString& s : titles)
        widths.push_back(fm.horizontalAdvance(s));
    for (const auto& r : t.rows) {
        QStringList cells;
        for (size_t c = 0; c < r.size(); ++c) {
            cells << Q(r[c]);
            // There is one width per title, so a row from BuildTable must not have more cells than
            // there are titles.
            widths[c] = std::max(widths[c], fm.horizontalAdvance(cells.back()));
        }
        new QTreeWidgetItem(table, cells);
    }
    for (size_t c = 0; c < widths.size(); ++c)
        table->setColumnWidth(static_cast<int>(c), widths[c] + 5 + 8);
}

void CDiraStatsPage::ClearDisplay()
{
    table->clear();
    table->setColumnCount(1);
    table->setHeaderLabels({""});
    description->clear();
    summary->clear();
}

// ---- the sheet ----

int& CStatisticsSheet::LastPage()
{
    // Lives as long as the program; the pages write it in OnSetActive and the next sheet's
    // constructor reads it.
    static int page = 0;
    return page;
}

CStatisticsSheet::CStatisticsSheet(const CStatsSource& source, int start_cycle, QWidget* parent)
    : CPropertySheet(kCaption, parent)
{
    summary = new CStatsSummaryPage(source);
    engines = new CMicroEngineStatsPage(source);
    all = new CDiraStatsPage(source);
    AddPage(summary);
    AddPage(engines);
    AddPage(all);
    summary->SetStartCycle(start_cycle);
    engines->SetStartCycle(start_cycle);
    all->SetStartCycle(start_cycle);
    // One button, Close, where Apply was.
    OkButton()->setText(kClose);
    CancelButton()->setEnabled(false);
    CancelButton()->hide();
    ApplyButton()->setEnabled(false);
    ApplyButton()->hide();
    // Keeps the index within the three pages, 0 to 2, whatever was stored through the reference.
    SetActivePage(std::clamp(LastPage(), 0, 2));
    resize(620, 460);
}

void RunStatisticsSheet(CProject& project, CSimDebugger& debugger, bool& show_custom,
                        std::vector<std::string>& names, QWidget* parent)
{
    CStatsSource source;
    source.chips = project.ChipPointers();
    // The callbacks and the statistics pointer refer to the caller's debugger, which must stay
    // alive until exec returns.
    source.frequency = [&debugger] { return debugger.GetCoreClockFrequency(); };
    source.utilization = [&debugger](const CChip& chip, float& sdram, float& sram) {
        debugger.GetMemoryUtilization(chip, sdram, sram);
    };
    source.statistics = &debugger.Statistics();
    // The lists' remembered rows belong to a project: another one forgets
    // them.
    static const CProject* last_project = nullptr;
    // Compares addresses only and never follows the old pointer, so the earlier project may be
    // gone. The reset has to precede the sheet, whose third page reads the remembered rows while
    // it is being constructed.
    if (&project != last_project)
        CDiraStatsPage::ResetSelection();
    last_project = &project;
    CStatisticsSheet sheet(source, StatisticsStartCycle(project), parent);
    sheet.all->SetCustomStatList(show_custom, names);
    sheet.exec();
    // Copied back however the sheet was closed, as exec's result is not looked at; the caller's
    // flag and names then hold the user's changes.
    sheet.all->GetCustomStatList(show_custom, names);
}

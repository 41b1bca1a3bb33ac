/*
 * Builds a two-page property sheet for the history's colors and code labels. The colors page works
 * on its own copy of nine colors, which GetColors writes back into the two color structures. The
 * labels page keeps its state in editor_: the tree selection tells it which chip and engine are
 * meant, both lists are refilled from it, and adding or deleting changes its chosen labels until
 * OnApply has it apply them.
 */
#include "gui/views/windows/customize_history.h"

#include "gui/views/windows/history_windows.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// ---- CHistoryColorsPage ----

CHistoryColorsPage::CHistoryColorsPage(const CExecStateColors& states, const CReferenceColors& references)
    : CPropertyPage("Colors")
{
    setObjectName("154");
    // One index ties colors_, texts, ids and buttons_ together: 0 to 3 are execution states, 4 to
    // 8 references. GetColors unpacks by the same positions, so a reordering has to be made in all
    // of these places.
    colors_ = {states.executing,     states.aborted,       states.stalled,
               states.idle,          references.colors[0], references.colors[1],
               references.colors[2], references.colors[3], references.colors[4]};
    static const char* const texts[] = {
        "Instruction executing", "Instruction aborted", "Thread stalled",
        "MicroEngine Idle",      "SDRAM unit",          "SRAM unit",
        "ZE Rav Interface unit", "Interthread signal",  "ZE rav receive operation"};
    static const int ids[] = {2175, 2176, 2177, 2178, 1245, 1246, 1338, 14204, 14212};
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Execution state colors", this), 0, 0, 1, 2);
    grid->addWidget(new QLabel("Reference colors", this), 5, 0, 1, 2);
    for (int i = 0; i < 9; ++i) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::number(ids[i]));
        b->setFixedSize(40, 20);
        buttons_[static_cast<size_t>(i)] = b;
        // Row 0 holds the first heading and row 5 the second, so the references skip one row: i =
        // 3 lands on row 4, i = 4 on row 6.
        const int row = i < 4 ? 1 + i : 2 + i;
        grid->addWidget(b, row, 0);
        grid->addWidget(new QLabel(texts[i], this), row, 1);
        connect(b, &QPushButton::clicked, this, [this, i] {
            const QColor c = QColorDialog::getColor(FromColorRef(Color(i)), this);
            // A cancelled dialog returns an invalid color, and the old one stays. Red goes into
            // the low byte: red 255, green 128, blue 0 packs to 0x0080FF.
            if (c.isValid())
                SetColor(i, static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 |
                                static_cast<uint32_t>(c.blue()) << 16);
        });
        ShowColor(i);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(new QLabel(
        "These colors are used for both the thread history lines and the instruction marker arrows.", this));
    layout->addStretch();
}

void CHistoryColorsPage::SetColor(int button, uint32_t colorref)
{
    // at() throws on a bad index before ShowColor, which indexes unchecked, is reached.
    colors_.at(static_cast<size_t>(button)) = colorref;
    ShowColor(button);
}

void CHistoryColorsPage::ShowColor(int button)
{
    buttons_[static_cast<size_t>(button)]->setStyleSheet(
        QString("background-color: %1").arg(FromColorRef(colors_[static_cast<size_t>(button)]).name()));
}

void CHistoryColorsPage::GetColors(CExecStateColors& states, CReferenceColors& references) const
{
    states.executing = colors_[0];
    states.aborted = colors_[1];
    states.stalled = colors_[2];
    states.idle = colors_[3];
    // Reference colors start at slot 4, after the four states, so references.colors[4] comes from
    // colors_[8].
    for (size_t i = 0; i < 5; ++i)
        references.colors[i] = colors_[4 + i];
}

// ---- CHistoryCodeLabelsPage ----

CChosenLabelsList::CChosenLabelsList(CCodeLabelsEditor& editor, QWidget* parent)
    : CListBoxEditor("Labels to be displayed in thread history:", kDeleteButton, parent), editor_(editor)
{
}

bool CChosenLabelsList::OnItemDelete(int index)
{
    // The list row serves as the index into the editor's chosen labels, which holds because
    // FillChosen adds the entries in that order.
    editor_.Remove(index);
    return true;
}

namespace {

// A tree item's place: the chip's index and the engine's (-1 on a chip).
constexpr int kChipRole = Qt::UserRole, kEngineRole = Qt::UserRole + 1;

}  // namespace

CHistoryCodeLabelsPage::CHistoryCodeLabelsPage(std::vector<CCodeLabelsEditor::Chip> chips)
    : CPropertyPage("Code Labels"), editor_(std::move(chips))
{
    setObjectName("130");
    tree_ = new QTreeWidget(this);
    tree_->setObjectName("2171");
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    all_ = new QListWidget(this);
    all_->setObjectName("2172");
    all_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    add_ = new QPushButton("Add ->", this);
    add_->setObjectName("2174");
    chosen_ = new CChosenLabelsList(editor_, this);
    chosen_->List()->setObjectName("2173");

    tree_->setMinimumWidth(tree_->fontMetrics().horizontalAdvance("MicroEngine 0") + 60);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Select MicroEngine:", this), 0, 0, Qt::AlignBottom);
    grid->addWidget(tree_, 1, 0);
    grid->addWidget(new QLabel("All labels in MicroEngine's microcode:", this), 0, 1, Qt::AlignBottom);
    grid->addWidget(all_, 1, 1);
    grid->addWidget(add_, 1, 2, Qt::AlignVCenter);
    grid->addWidget(chosen_, 0, 3, 2, 1);
    grid->setRowStretch(1, 1);

    const auto& list = editor_.Chips();
    for (size_t c = 0; c < list.size(); ++c) {
        auto* root =
            new QTreeWidgetItem(tree_, {QString::fromStdString(CCodeLabelsEditor::ChipText(list[c].name))});
        root->setData(0, kChipRole, static_cast<int>(c));
        // An engine of -1 keeps a chip's row distinct from its first engine, whose index is 0.
        root->setData(0, kEngineRole, -1);
        for (size_t e = 0; e < list[c].engines.size(); ++e) {
            auto* item = new QTreeWidgetItem(root, {QString::fromStdString(list[c].engines[e].title)});
            item->setData(0, kChipRole, static_cast<int>(c));
            item->setData(0, kEngineRole, static_cast<int>(e));
        }
        root->setExpanded(true);
    }
    // Connected only after the tree is filled, so adding the items can't run OnSelectionChanged
    // halfway through.
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { OnSelectionChanged(); });
    connect(add_, &QPushButton::clicked, this, [this] { OnAdd(); });
}

void CHistoryCodeLabelsPage::OnSelectionChanged()
{
    const QTreeWidgetItem* item = tree_->currentItem();
    // Select has to come before the lists are refilled, because AllLabels and Chosen are read for
    // whatever the editor has selected. With no current item both indices are -1, so no earlier
    // selection is carried on.
    if (item)
        editor_.Select(item->data(0, kChipRole).toInt(), item->data(0, kEngineRole).toInt());
    else
        editor_.Select(-1, -1);
    all_->clear();
    for (const CCodeLabel& l : editor_.AllLabels())
        all_->addItem(QString::fromStdString(CCodeLabelsEditor::ShownName(l)));
    FillChosen();
}

void CHistoryCodeLabelsPage::FillChosen()
{
    // Rebuilt from the editor instead of appended to, so the rows keep matching the indices that
    // OnItemDelete passes on.
    chosen_->Clear();
    for (const CCodeLabel& l : editor_.Chosen())
        chosen_->AddEntry(QString::fromStdString(CCodeLabelsEditor::ShownName(l)));
}

void CHistoryCodeLabelsPage::OnAdd()
{
    std::vector<int> rows;
    // Scanning by row gives ascending indices whatever order the user clicked in: selecting row 4
    // and then row 1 yields {1, 4}. With nothing selected the editor gets an empty list.
    for (int i = 0; i < all_->count(); ++i)
        if (all_->item(i)->isSelected())
            rows.push_back(i);
    editor_.Add(rows);
    FillChosen();
}

bool CHistoryCodeLabelsPage::OnApply()
{
    editor_.Apply();
    return true;
}

// ---- CCustomizeHistorySheet ----

CCustomizeHistorySheet::CCustomizeHistorySheet(const CExecStateColors& states,
                                               const CReferenceColors& references,
                                               std::vector<CCodeLabelsEditor::Chip> chips, QWidget* parent,
                                               int first_page)
    : CPropertySheet("Customize Thread History", parent)
{
    colors_ = new CHistoryColorsPage(states, references);
    labels_ = new CHistoryCodeLabelsPage(std::move(chips));
    AddPage(colors_);
    AddPage(labels_);
    // Comes after both AddPage calls, so that first_page can name either page.
    SetActivePage(first_page);
}

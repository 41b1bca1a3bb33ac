/*
 * Shows a thread filter as two lists and a grid of check boxes, and lets the user change it
 * through the editor object that holds the edited state. User actions take one path: a handler
 * calls the editor, refills a list if its entries may have changed, then calls Sync, which sets
 * the widgets from the editor. The widgets therefore hold no state of their own. Because Sync also
 * moves the lists' current rows, a flag keeps their handlers from treating that as a user's
 * choice. EditFilter wraps it all in a modal run and copies the result back after OK.
 */
#include "gui/views/windows/thread_filter_dlg.h"

#include "gui/views/windows/history_windows.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// The numeric id becomes the object name, so a box can be found by number. The grid's ids do not
// overlap: contexts take 1139 to 1162, the chip-wide contexts 1163 to 1166 and the engines 1167 to
// 1172.
QCheckBox* Box(const QString& text, int id, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::number(id));
    return box;
}

}  // namespace

CThreadFilterDlg::CThreadFilterDlg(const CThreadFilter& filter, std::vector<CThreadFilter>& saved,
                                   AskName ask_name, QWidget* parent)
    : QDialog(parent), editor_(filter, saved), ask_name_(std::move(ask_name)), chips_(new QListWidget(this)),
      saved_(new QListWidget(this)), save_(new QPushButton("Save...", this)),
      delete_(new QPushButton("Delete", this)), enable_all_(new QPushButton("Enable all threads", this))
{
    setObjectName("127");
    setWindowTitle("Thread Filter for Go To");
    chips_->setObjectName("1138");
    saved_->setObjectName("1174");
    save_->setObjectName("1175");
    delete_->setObjectName("1177");
    enable_all_->setObjectName("1178");

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Context", this), 0, 1, 1, 4, Qt::AlignHCenter);
    for (int k = 0; k < 4; ++k) {
        chip_contexts_[static_cast<size_t>(k)] = Box(QString::number(k), 1163 + k, this);
        grid->addWidget(chip_contexts_[static_cast<size_t>(k)], 1, 1 + k);
        // clicked comes from the user's clicks and not from setChecked, so Sync can set the boxes
        // without running these handlers again.
        connect(chip_contexts_[static_cast<size_t>(k)], &QCheckBox::clicked, this, [this, k] {
            editor_.ClickChipContext(k);
            Sync();
        });
    }
    for (int e = 0; e < 6; ++e) {
        engines_[static_cast<size_t>(e)] = Box(QString("MicroEngine %1").arg(e), 1167 + e, this);
        grid->addWidget(engines_[static_cast<size_t>(e)], 2 + e, 0);
        connect(engines_[static_cast<size_t>(e)], &QCheckBox::clicked, this, [this, e] {
            editor_.ClickEngine(e);
            Sync();
        });
        for (int k = 0; k < 4; ++k) {
            // Ids run engine by engine: engine 2, context 3 gets 1139 + 8 + 3 = 1150.
            QCheckBox* box = Box(QString(), 1139 + 4 * e + k, this);
            contexts_[static_cast<size_t>(e)][static_cast<size_t>(k)] = box;
            grid->addWidget(box, 2 + e, 1 + k);
            connect(box, &QCheckBox::clicked, this, [this, e, k] {
                editor_.ClickContext(e, k);
                Sync();
            });
        }
    }
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel("Select a chip:", this));
    left->addWidget(chips_);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel("Saved filters:", this));
    right->addWidget(saved_);
    auto* saved_buttons = new QHBoxLayout;
    saved_buttons->addWidget(save_);
    saved_buttons->addWidget(delete_);
    right->addLayout(saved_buttons);
    right->addWidget(enable_all_);
    auto* top = new QHBoxLayout;
    top->addLayout(left);
    top->addLayout(grid);
    top->addLayout(right);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(OkCancelRow(this));

    connect(chips_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (syncing_)
            return;
        editor_.SelectChip(row);
        Sync();
    });
    // Row -1 means that no saved filter is current, so there is nothing to load. The chip list is
    // refilled before Sync because Sync selects a row in it.
    connect(saved_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (syncing_ || row < 0)
            return;
        editor_.SelectSaved(row);
        FillChips();
        Sync();
    });
    // Without a name hook, or when the name dialog is cancelled, the editor and both lists stay as
    // they were.
    connect(save_, &QPushButton::clicked, this, [this] {
        std::string name;
        if (!ask_name_ || !ask_name_(name))
            return;
        editor_.Save(name);
        FillSaved();
        Sync();
    });
    connect(delete_, &QPushButton::clicked, this, [this] {
        editor_.DeleteSelected();
        FillSaved();
        Sync();
    });
    connect(enable_all_, &QPushButton::clicked, this, [this] {
        editor_.EnableAllThreads();
        Sync();
    });
    FillChips();
    FillSaved();
    Sync();
}

void CThreadFilterDlg::FillChips()
{
    // Clearing the list can change its current row, and syncing_ is not set here. Without the
    // blocker the row handler would pass that change to the editor. The selection is lost, so
    // callers follow up with Sync.
    const QSignalBlocker quiet(chips_);
    chips_->clear();
    for (const std::string& name : editor_.ChipNames())
        chips_->addItem(QString::fromStdString(name));
}

void CThreadFilterDlg::FillSaved()
{
    const QSignalBlocker quiet(saved_);
    saved_->clear();
    for (const std::string& name : editor_.SavedNames())
        saved_->addItem(QString::fromStdString(name));
}

void CThreadFilterDlg::Sync()
{
    // Setting the current rows below emits currentRowChanged. The flag makes both list handlers
    // return at once, otherwise they would call the editor and Sync from within Sync.
    syncing_ = true;
    const CThreadFilterBoxes& b = editor_.Boxes();
    const bool chip = editor_.ShownChip() >= 0;
    for (size_t k = 0; k < 4; ++k) {
        chip_contexts_[k]->setChecked(b.chip_contexts[k]);
        chip_contexts_[k]->setEnabled(chip);
    }
    for (size_t e = 0; e < 6; ++e) {
        engines_[e]->setChecked(b.engines[e]);
        engines_[e]->setEnabled(chip);
        for (size_t k = 0; k < 4; ++k) {
            contexts_[e][k]->setChecked(b.contexts[e][k]);
            // A context box needs both a shown chip and the editor's own permission for that box;
            // the chip-wide and engine boxes need only the chip.
            contexts_[e][k]->setEnabled(chip && b.enabled[e][k]);
        }
    }
    chips_->setCurrentRow(editor_.ShownChip());
    if (editor_.SelectedSaved() < 0)
        saved_->clearSelection();
    saved_->setCurrentRow(editor_.SelectedSaved());
    delete_->setEnabled(editor_.CanDelete());
    syncing_ = false;
}

// The editor finishes its work before the dialog closes, so Edited() is final by the time exec
// returns in EditFilter.
void CThreadFilterDlg::accept()
{
    editor_.Accept();
    QDialog::accept();
}

bool CThreadFilterDlg::EditFilter(CThreadFilter& filter, std::vector<CThreadFilter>& saved, AskName ask_name,
                                  QWidget* parent)
{
    CThreadFilterDlg dlg(filter, saved, std::move(ask_name), parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // Reached only after OK, so Cancel leaves the caller's filter untouched. The copy is taken
    // while the dialog, which owns the editor, still exists.
    filter.Clear();
    filter.CopyFrom(dlg.Editor().Edited());
    return true;
}

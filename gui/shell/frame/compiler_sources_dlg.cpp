/*
 * Splits a project's sources into two sorted lists and hands the right-hand one to a target's
 * settings. The constructor gets the split from CompilerSourceLists and fills both lists, each
 * item carrying its source's pointer. The arrow buttons only shift items between the lists; the
 * dialog assigns settings_.sources nowhere but in accept().
 */
#include "gui/shell/frame/compiler_sources_dlg.h"

#include "gui/shell/build/build_settings.h"
#include "gui/shell/build/settings_rules.h"
#include "gui/shell/controls/dialog_buttons.h"
#include "gui/shell/project/project.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kFileRole = Qt::UserRole;

QListWidget* SortedList(QWidget* parent, const char* id)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(id);
    list->setSortingEnabled(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return list;
}

void Fill(QListWidget* list, const std::vector<CSourceFile*>& files)
{
    for (CSourceFile* f : files) {
        auto* item = new QListWidgetItem(QString::fromStdString(f->GetFileName()));
        // The pointer is stored as void* and must be cast back to the same type, as SourcesOf()
        // does. The item does not own the source.
        item->setData(kFileRole, QVariant::fromValue(static_cast<void*>(f)));
        list->addItem(item);
    }
}

}  // namespace

CCompilerSources::CCompilerSources(const CProject& project, CCompilerSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings)
{
    setObjectName("10040");
    setWindowTitle("Compiler Sources");
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Unselected project compiler sources:", this), 0, 0);
    grid->addWidget(new QLabel("Selected sources to compile:", this), 0, 2);
    left_ = SortedList(this, "23430");
    right_ = SortedList(this, "23427");
    // Each list spans rows 1 to 3, beside the arrows in rows 1 and 2; the buttons take row 4
    // across columns 0 to 2.
    grid->addWidget(left_, 1, 0, 3, 1);
    grid->addWidget(right_, 1, 2, 3, 1);
    add_ = new QPushButton("-->", this);
    add_->setObjectName("23428");
    remove_ = new QPushButton("<--", this);
    remove_->setObjectName("23429");
    grid->addWidget(add_, 1, 1);
    grid->addWidget(remove_, 2, 1);
    grid->addWidget(MakeOkCancel(this), 4, 0, 1, 3);
    connect(add_, &QPushButton::clicked, this, [this] { Move(left_, right_); });
    connect(remove_, &QPushButton::clicked, this, [this] { Move(right_, left_); });

    std::vector<CSourceFile*> left, right;
    CompilerSourceLists(project, settings, left, right);
    Fill(left_, left);
    Fill(right_, right);
}

void CCompilerSources::Move(QListWidget* from, QListWidget* to)
{
    for (QListWidgetItem* item : from->selectedItems()) {
        // An item belongs to one list at a time, so it must be taken out before the other list can
        // adopt it.
        from->takeItem(from->row(item));
        item->setSelected(false);
        to->addItem(item);
    }
}

std::vector<CSourceFile*> CCompilerSources::SourcesOf(QListWidget* list) const
{
    std::vector<CSourceFile*> files;
    for (int i = 0; i < list->count(); ++i)
        files.push_back(static_cast<CSourceFile*>(list->item(i)->data(kFileRole).value<void*>()));
    return files;
}

void CCompilerSources::accept()
{
    // The lists sort themselves, so the sources are stored in order of file name.
    settings_.sources = SourcesOf(right_);
    QDialog::accept();
}

/*
 * Keeps a tree in which every file item carries its kind and a pointer to the project's file
 * object. Build must run before files are added, since the Add methods quietly drop a file whose
 * group doesn't exist. Selection queries and deletion read the two data values back and cast the
 * pointer according to the kind. The tree doesn't own the files, so items have to go when their
 * files do.
 */
#include "gui/shell/frame/workspace_file_view.h"

#include "gui/shell/core/app_flags.h"
#include "gui/shell/project/project.h"

#include <QFont>

namespace {

constexpr int kKindRole = Qt::UserRole;
constexpr int kFileRole = Qt::UserRole + 1;

}  // namespace

CWorkspaceFileView::CWorkspaceFileView(QWidget* parent) : QTreeWidget(parent)
{
    setObjectName("2207");
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setRootIsDecorated(true);
}

void CWorkspaceFileView::Build(CProject& project)
{
    Clear();
    project_ = &project;
    root_ = new QTreeWidgetItem(this, {QString::fromStdString(project.GetName() + " files")});
    asm_ = new QTreeWidgetItem(root_, {"Assembler Source Files"});
    // Without the compiler this group stays null, and AddCSource then shows nothing.
    if (AppFlags().compiler_installed) c_ = new QTreeWidgetItem(root_, {"Compiler Source Files"});
    scripts_ = new QTreeWidgetItem(root_, {"Script Files"});
    // The root item gets no kind. Its missing value reads as 0, which equals kGroup, so deletion
    // passes over it too.
    for (QTreeWidgetItem* group : {asm_, c_, scripts_})
        if (group) group->setData(0, kKindRole, kGroup);
    root_->setExpanded(true);
}

QTreeWidgetItem* CWorkspaceFileView::AddFile(QTreeWidgetItem* group, Kind kind, void* file, const std::string& name)
{
    auto* item = new QTreeWidgetItem(group, {QString::fromStdString(name)});
    item->setData(0, kKindRole, kind);
    // The pointer loses its type here. The kind is what tells readers to cast back to CSourceFile,
    // for both source kinds, or to CScriptFile.
    item->setData(0, kFileRole, QVariant::fromValue(file));
    group->sortChildren(0, Qt::AscendingOrder);
    return item;
}

void CWorkspaceFileView::AddAsmSource(CSourceFile& file)
{
    if (!asm_) return;
    AddFile(asm_, kAsmSource, &file, file.GetFileName());
    RefreshAsmIcons();
}

void CWorkspaceFileView::AddCSource(CSourceFile& file)
{
    if (c_) AddFile(c_, kCSource, &file, file.GetFileName());
}

void CWorkspaceFileView::AddScript(CScriptFile& file)
{
    if (scripts_) AddFile(scripts_, kScript, &file, file.GetFileName());
}

void CWorkspaceFileView::RefreshAsmIcons()
{
    if (!asm_) return;
    for (int i = 0; i < asm_->childCount(); ++i) {
        QTreeWidgetItem* item = asm_->child(i);
        auto* file = static_cast<CSourceFile*>(item->data(0, kFileRole).value<void*>());
        QFont font = item->font(0);
        // Set in both directions, so a file whose root count falls from 1 to 0 loses its bold
        // type.
        font.setBold(file && file->root_count > 0);
        item->setFont(0, font);
    }
}

void CWorkspaceFileView::Clear()
{
    // Qt deletes the items here, which leaves the group pointers dangling until they are reset.
    // The null values also make the Add methods do nothing.
    clear();
    project_ = nullptr;
    root_ = asm_ = c_ = scripts_ = nullptr;
}

bool CWorkspaceFileView::SelectedOfKind(Kind kind, void*& file) const
{
    QList<QTreeWidgetItem*> items = selectedItems();
    // Two selected scripts fail just as a selected group does.
    if (items.size() != 1 || items.front()->data(0, kKindRole).toInt() != kind) return false;
    file = items.front()->data(0, kFileRole).value<void*>();
    return file != nullptr;
}

bool CWorkspaceFileView::GetSelectedAsmSource(CSourceFile*& file) const
{
    // The local pointer keeps the caller's variable untouched when the query fails.
    void* p = nullptr;
    if (!SelectedOfKind(kAsmSource, p)) return false;
    file = static_cast<CSourceFile*>(p);
    return true;
}

bool CWorkspaceFileView::GetSelectedCSource(CSourceFile*& file) const
{
    void* p = nullptr;
    if (!SelectedOfKind(kCSource, p)) return false;
    file = static_cast<CSourceFile*>(p);
    return true;
}

bool CWorkspaceFileView::GetSelectedScript(CScriptFile*& file) const
{
    void* p = nullptr;
    if (!SelectedOfKind(kScript, p)) return false;
    file = static_cast<CScriptFile*>(p);
    return true;
}

void CWorkspaceFileView::DeleteSelected()
{
    if (!project_) return;
    // selectedItems returns a separate list, so deleting items doesn't disturb the loop. Groups
    // are never deleted, so no listed file item vanishes along with its parent.
    for (QTreeWidgetItem* item : selectedItems()) {
        void* file = item->data(0, kFileRole).value<void*>();
        switch (item->data(0, kKindRole).toInt()) {
        case kAsmSource: project_->RemoveSourceFile(static_cast<CSourceFile*>(file)); break;
        case kCSource: project_->RemoveCSourceFile(static_cast<CSourceFile*>(file)); break;
        case kScript: project_->RemoveScriptFile(static_cast<CScriptFile*>(file)); break;
        default: continue;  // a group stays
        }
        delete item;
    }
    RefreshAsmIcons();
}

/*
 * Shows a project as a tree of assembler, C and script files and of macros, the macros listed once
 * by name and once under their file. Build makes the headings, Fill and the Add methods hang
 * records under them, and each record carries a kind and a plain pointer to the project's object.
 * Opening, deleting and the context menu all work from that pair. The tree owns none of these
 * objects, so an item has to go before the object it points to. Right clicks are remembered in
 * clicked_, which the properties command reads.
 */
#include "gui/shell/editor/windows/file_view.h"

#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/editor/windows/editor_frame.h"
#include "gui/shell/editor/windows/file_props_dlg.h"
#include "gui/shell/editor/windows/view.h"
#include "gui/shell/project/project.h"

#include <QContextMenuEvent>
#include <QMenu>

#include <memory>
#include <set>

namespace {

QString Text(int id)
{
    return QString::fromUtf8(LoadString(id));
}

}  // namespace

CFileView::CFileView(QWidget* parent) : CFdskTreeCtrl(parent)
{
    setObjectName("2207");
    SetImageList(FileViewImages());
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    QObject::connect(this, &QTreeWidget::itemDoubleClicked, this,
                     [this](QTreeWidgetItem* item) { OpenItem(item); });
}

// No item gives 0, as does an item whose role holds no number, so callers may pass the result of a
// failed lookup straight in.
int CFileView::KindOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kDataRole).toInt() : 0;
}

// The pointer travels through the item's data as an integer, without type. Callers check KindOf
// first to know which class to cast it to.
void* CFileView::PointerOf(const QTreeWidgetItem* item)
{
    return item ? reinterpret_cast<void*>(item->data(0, kPointerRole).value<quintptr>()) : nullptr;
}

QTreeWidgetItem* CFileView::AddRecord(QTreeWidgetItem* parent, const std::string& text, int image,
                                      int selected, Kind kind, void* pointer)
{
    QTreeWidgetItem* item = AddChildItem(parent, QString::fromStdString(text), image, selected);
    item->setData(0, kDataRole, static_cast<int>(kind));
    item->setData(0, kPointerRole, QVariant::fromValue(reinterpret_cast<quintptr>(pointer)));
    return item;
}

void CFileView::Clear()
{
    clear();
    // clear() has deleted the items these pointed to. The other methods test the headings for
    // null, so a cleared tree takes calls without harm.
    root_ = asm_group_ = c_group_ = macros_ = by_name_ = by_file_ = script_group_ = clicked_ = nullptr;
}

void CFileView::Build(const std::string& project_name)
{
    Clear();
    root_ = AddRootItem(QString::fromStdString(project_name + " files"), 0, 0);
    asm_group_ = AddChildItem(root_, Text(IDS_ASM_SOURCE_FILES), 1, 2);
    // Without the compiler the heading stays null from Clear, and the C file methods then do
    // nothing.
    if (AppFlags().compiler_installed)
        c_group_ = AddChildItem(root_, Text(IDS_C_SOURCE_FILES), 1, 2);
    macros_ = AddChildItem(root_, Text(IDS_MACROS), 1, 2);
    by_name_ = AddChildItem(macros_, Text(IDS_BY_NAME), 1, 2);
    by_file_ = AddChildItem(macros_, Text(IDS_BY_FILE), 1, 2);
    script_group_ = AddChildItem(root_, Text(IDS_SCRIPT_FILES), 1, 2);
    root_->setExpanded(true);
}

void CFileView::Fill(CProject& project)
{
    // Kept for DeleteSelected, so the project must live as long as the view may delete from it.
    project_ = &project;
    Build(project.GetName());
    for (const auto& f : project.SourceFiles()) {
        AddAsmSource(*f);
        // The macros are added unsorted and both macro lists sorted once at the end, rather than
        // again for each macro.
        for (const auto& m : f->macros)
            AddMacro(*m, false);
    }
    for (const auto& f : project.CSourceFiles())
        AddCSource(*f);
    for (const auto& s : project.ScriptFiles())
        AddScript(*s);
    SortMacrosByName();
    if (by_file_)
        SortGroup(by_file_);
}

void CFileView::SortGroup(QTreeWidgetItem* group)
{
    // Without regard to case, and so every level below.
    QList<QTreeWidgetItem*> items = group->takeChildren();
    std::stable_sort(items.begin(), items.end(), [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return a->text(0).compare(b->text(0), Qt::CaseInsensitive) < 0;
    });
    group->addChildren(items);
    for (QTreeWidgetItem* item : items)
        SortGroup(item);
}

void CFileView::AddAsmSource(CSourceFile& file)
{
    if (!asm_group_)
        return;
    // A file with a root count above 0 shows image 6 whether selected or not; another shows 3, and
    // 4 while selected. RefreshAsmIcons repeats this choice when counts have changed.
    bool root = file.root_count > 0;
    AddRecord(asm_group_, file.GetFileName(), root ? 6 : 3, root ? 6 : 4, kAsmSource, &file);
    SortGroup(asm_group_);
}

void CFileView::AddCSource(CSourceFile& file)
{
    if (!c_group_ || !AppFlags().compiler_installed)
        return;
    AddRecord(c_group_, file.GetFileName(), 3, 4, kCSource, &file);
    SortGroup(c_group_);
}

void CFileView::AddScript(CScriptFile& file)
{
    if (!script_group_)
        return;
    AddRecord(script_group_, file.GetFileName(), 3, 4, kScript, &file);
    SortGroup(script_group_);
}

void CFileView::AddMacro(CMacroDefinitionInfo& macro, bool sort)
{
    if (!by_name_ || !by_file_)
        return;
    // A scan of the whole project adds every macro again: each shows once.
    if (!FindChild(by_name_, kMacro, &macro))
        AddRecord(by_name_, macro.name, 5, 5, kMacro, &macro);
    // A macro without a file goes under a node with an empty name and a null pointer.
    QString file_name = macro.file ? QString::fromStdString(macro.file->GetFileName()) : QString();
    QTreeWidgetItem* node = nullptr;
    for (int i = 0; i < by_file_->childCount() && !node; ++i)
        if (by_file_->child(i)->text(0) == file_name)
            node = by_file_->child(i);
    // The file's node is made with its first macro, so a file without macros has none in this
    // list.
    if (!node)
        node = AddRecord(by_file_, file_name.toStdString(), 3, 4, kMacroFile, macro.file);
    if (!FindChild(node, kMacro, &macro))
        AddRecord(node, macro.name, 5, 5, kMacro, &macro);
    if (sort) {
        SortGroup(by_name_);
        SortGroup(by_file_);
    }
}

void CFileView::SortMacrosByName()
{
    if (by_name_)
        SortGroup(by_name_);
}

// Updates the images in place, leaving items and selection as they are. Each child here was added
// by AddAsmSource with its file, so the pointer needs no null test.
void CFileView::RefreshAsmIcons()
{
    if (!asm_group_)
        return;
    for (int i = 0; i < asm_group_->childCount(); ++i) {
        QTreeWidgetItem* item = asm_group_->child(i);
        bool root = static_cast<CSourceFile*>(PointerOf(item))->root_count > 0;
        SetItemImages(item, root ? 6 : 3, root ? 6 : 4);
    }
}

void CFileView::RefreshCSourceIcons()
{
    if (!c_group_ || !AppFlags().compiler_installed)
        return;
    for (int i = 0; i < c_group_->childCount(); ++i)
        SetItemImages(c_group_->child(i), 3, 4);
}

void CFileView::DeleteChildrenWhere(QTreeWidgetItem* group,
                                    const std::function<bool(QTreeWidgetItem*)>& doomed)
{
    if (!group)
        return;
    // Goes backwards because deleting an item moves the later ones down: with items 0, 1 and 2,
    // removing 1 leaves the index of 0, the next to visit, unchanged.
    for (int i = group->childCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* item = group->child(i);
        if (!doomed(item))
            continue;
        // The item is about to be deleted, so the remembered right click must not keep pointing to
        // it.
        if (item == clicked_)
            clicked_ = nullptr;
        delete item;
    }
}

// Reads each macro through its item, so it has to run while the file's macros still exist. In the
// list by file the whole node goes, and its macros' items with it.
void CFileView::RemoveMacrosOfFile(CSourceFile& file)
{
    DeleteChildrenWhere(by_name_, [&](QTreeWidgetItem* item) {
        auto* m = static_cast<CMacroDefinitionInfo*>(PointerOf(item));
        return m && m->file == &file;
    });
    DeleteChildrenWhere(by_file_, [&](QTreeWidgetItem* item) { return PointerOf(item) == &file; });
}

void CFileView::ClearMacrosByName()
{
    DeleteChildrenWhere(by_name_, [](QTreeWidgetItem*) { return true; });
}

// Looks at the direct children only. The kind is compared as well as the pointer, since one source
// file can have both a source item and a macro node.
QTreeWidgetItem* CFileView::FindChild(QTreeWidgetItem* group, Kind kind, const void* pointer) const
{
    if (!group)
        return nullptr;
    for (int i = 0; i < group->childCount(); ++i)
        if (KindOf(group->child(i)) == kind && PointerOf(group->child(i)) == pointer)
            return group->child(i);
    return nullptr;
}

void CFileView::DeleteSelected()
{
    if (!project_)
        return;
    // The records first: deleting an item may delete others selected.
    std::vector<std::pair<int, void*>> doomed;
    for (QTreeWidgetItem* item : selectedItems())
        doomed.emplace_back(KindOf(item), PointerOf(item));
    std::set<void*> gone;  // a file selected twice (its item and its macros' node) goes once
    for (auto [kind, pointer] : doomed) {
        // Headings and single macros pass through here too, but no case takes them, so selecting
        // them deletes nothing.
        if (!gone.insert(pointer).second)
            continue;
        switch (kind) {
        case kAsmSource:
        case kMacroFile: {
            auto* file = static_cast<CSourceFile*>(pointer);
            // A file may lack either item; FindChild then gives null, and deleting null does
            // nothing. The items go before RemoveSourceFile, because finding the macros' items
            // still reads the macros.
            delete FindChild(by_file_, kMacroFile, file);
            delete FindChild(asm_group_, kAsmSource, file);
            RemoveMacrosOfFile(*file);
            // The project hands the file back; it goes here.
            project_->RemoveSourceFile(file);
            break;
        }
        case kCSource: {
            if (!AppFlags().compiler_installed)
                break;
            auto* file = static_cast<CSourceFile*>(pointer);
            delete FindChild(c_group_, kCSource, file);
            RemoveMacrosOfFile(*file);
            project_->RemoveCSourceFile(file);
            break;
        }
        case kScript: {
            auto* file = static_cast<CScriptFile*>(pointer);
            delete FindChild(script_group_, kScript, file);
            project_->RemoveScriptFile(file);
            break;
        }
        default: break;
        }
    }
    // The right-clicked item may have been among those deleted.
    clicked_ = nullptr;
}

// Gives null both for an empty selection and for several items, so the GetSelected methods succeed
// for exactly one item.
QTreeWidgetItem* CFileView::SingleSelected() const
{
    QList<QTreeWidgetItem*> items = selectedItems();
    return items.size() == 1 ? items.front() : nullptr;
}

// On false the caller's pointer is left as it was.
bool CFileView::GetSelectedScript(CScriptFile*& file) const
{
    QTreeWidgetItem* item = SingleSelected();
    if (KindOf(item) != kScript)
        return false;
    file = static_cast<CScriptFile*>(PointerOf(item));
    return true;
}

// A file's node in the macro list counts as the source file itself.
bool CFileView::GetSelectedAsmSource(CSourceFile*& file) const
{
    QTreeWidgetItem* item = SingleSelected();
    if (KindOf(item) != kAsmSource && KindOf(item) != kMacroFile)
        return false;
    file = static_cast<CSourceFile*>(PointerOf(item));
    return true;
}

bool CFileView::GetSelectedCSource(CSourceFile*& file) const
{
    QTreeWidgetItem* item = SingleSelected();
    if (KindOf(item) != kCSource)
        return false;
    file = static_cast<CSourceFile*>(PointerOf(item));
    return true;
}

void CFileView::OpenItem(QTreeWidgetItem* item)
{
    IEditorFrame* frame = EditorFrame();
    if (!frame || !item)
        return;
    switch (KindOf(item)) {
    case kAsmSource:
    case kCSource:
    case kMacroFile:
        frame->ShowSourceView(static_cast<CSourceFile*>(PointerOf(item))->GetAbsolutePath());
        break;
    case kScript: frame->ShowSourceView(static_cast<CScriptFile*>(PointerOf(item))->GetAbsolutePath()); break;
    case kMacro: {
        auto* m = static_cast<CMacroDefinitionInfo*>(PointerOf(item));
        // There is no source to show for such a macro.
        if (!m->file)
            break;
        // The view is null when the file could not be opened, and then there is no line to go to.
        if (CFdskView* view = frame->ShowSourceView(m->file->GetAbsolutePath()))
            view->GoToLine(m->line, true, true);
        break;
    }
    default: break;
    }
}

void CFileView::mousePressEvent(QMouseEvent* event)
{
    // Noted before the base class handles the press, which may change the selection. A click on
    // empty space gives null.
    if (event->button() == Qt::RightButton)
        clicked_ = itemAt(event->position().toPoint());
    CFdskTreeCtrl::mousePressEvent(event);
}

// The caller deletes the menu. The item is stored in clicked_ for ShowProperties, while the
// entries depend on its kind and on whether several items are selected. Each action's object name
// is its command number, by which it can be looked up.
QMenu* CFileView::MakeContextMenu(QTreeWidgetItem* item)
{
    clicked_ = item;
    auto* menu = new QMenu(this);
    const int kind = KindOf(item);
    const bool several = selectedItems().size() > 1;
    auto add = [&](int id, const char* text, bool enabled) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::number(id));
        a->setEnabled(enabled);
        // Captures the number by value, because the helper's arguments are gone when the action is
        // triggered. Properties is handled here; the other commands go to route_command, and
        // nothing happens if that is not set.
        QObject::connect(a, &QAction::triggered, this, [this, id] {
            if (id == kPropertiesCommand)
                ShowProperties();
            else if (route_command)
                route_command(id);
        });
    };
    if (kind == kAsmSource || kind == kMacroFile) {
        add(kAssembleCommand, "&Assemble", !several);
        add(kDeleteCommand, "&Delete", true);
        menu->addSeparator();
    } else if (kind == kCSource && AppFlags().compiler_installed) {
        add(kCompileCommand, "&Compile", !several);
        add(kDeleteCommand, "&Delete", true);
        menu->addSeparator();
    } else if (kind == kScript) {
        // The function is tested before it is called, since calling an empty std::function throws.
        // Without one the entry stays disabled.
        add(kExecuteScriptCommand, "&Execute Script", !several && is_debugging && is_debugging());
        add(kDeleteCommand, "&Delete", true);
        menu->addSeparator();
    }
    // After a group of commands this is a second separator in a row, and without one it comes
    // first; QMenu by default hides both.
    menu->addSeparator();
    bool has_file = kind == kAsmSource || kind == kCSource || kind == kScript || kind == kMacroFile;
    add(kPropertiesCommand, "&Properties...", !several && has_file);
    return menu;
}

void CFileView::contextMenuEvent(QContextMenuEvent* event)
{
    QTreeWidgetItem* item = itemAt(event->pos());
    // A right click on an unselected item makes it the whole selection, while one on a selected
    // item keeps the others, so that Delete can apply to all of them.
    if (item && !item->isSelected()) {
        clearSelection();
        item->setSelected(true);
    }
    // The menu is also a child of the view, so without this owner each right click would leave one
    // behind until the view is destroyed. exec returns only after the menu has closed.
    std::unique_ptr<QMenu> menu(MakeContextMenu(item));
    menu->exec(event->globalPos());
}

// Works on the item the menu was made for, not on the selection. The dialog is a temporary that
// lives until its exec returns.
void CFileView::ShowProperties()
{
    const int kind = KindOf(clicked_);
    if (kind == kAsmSource || (kind == kCSource && AppFlags().compiler_installed)) {
        CFilePropertiesDlg(*static_cast<CSourceFile*>(PointerOf(clicked_)), IDS_SOURCE_PROPERTIES, this)
            .exec();
    } else if (kind == kScript) {
        CFilePropertiesDlg(*static_cast<CScriptFile*>(PointerOf(clicked_)), IDS_SCRIPT_PROPERTIES, this)
            .exec();
    }
}

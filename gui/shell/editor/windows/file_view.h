// The project's files in the project workspace: the project's microcode
// sources, C sources (with the compiler installed) and scripts, and its
// macros by name and by file. A double click opens a file (or a macro at
// its line); the context menu assembles, compiles, executes, deletes and
// shows the properties. The view owns its items, not what they point at.
#pragma once

#include "gui/shell/editor/windows/tree_ctrl.h"

#include <functional>
#include <string>

struct CMacroDefinitionInfo;
class CProject;
class CScriptFile;
class CSourceFile;
class QMenu;

class CFileView : public CFdskTreeCtrl {
public:
    // The kinds of the items below the groups.
    enum Kind { kAsmSource = 1, kCSource = 2, kScript = 3, kMacro = 4, kMacroFile = 5 };
    // The context menu's commands.
    static constexpr int kAssembleCommand = 32820, kCompileCommand = 32827, kExecuteScriptCommand = 32815,
                         kDeleteCommand = 57632, kPropertiesCommand = 32937;

    explicit CFileView(QWidget* parent = nullptr);

    void SetProject(CProject* project) { project_ = project; }
    // Clears the tree, adds the root ("<name> files") and the groups.
    void Build(const std::string& project_name);
    // Build, then every source, script and macro of the project.
    void Fill(CProject& project);
    void AddAsmSource(CSourceFile& file);
    void AddCSource(CSourceFile& file);
    void AddScript(CScriptFile& file);
    void AddMacro(CMacroDefinitionInfo& macro, bool sort);
    void SortMacrosByName();
    void RefreshAsmIcons();
    void RefreshCSourceIcons();
    // The file's macros leave "By Name", and its node under "By File" (a
    // rescan adds them again).
    void RemoveMacrosOfFile(CSourceFile& file);
    void ClearMacrosByName();
    // The selected files leave the project and the view.
    void DeleteSelected();
    void Clear();
    bool GetSelectedScript(CScriptFile*& file) const;
    bool GetSelectedAsmSource(CSourceFile*& file) const;
    bool GetSelectedCSource(CSourceFile*& file) const;

    QTreeWidgetItem* AsmGroup() const { return asm_group_; }
    QTreeWidgetItem* CGroup() const { return c_group_; }
    QTreeWidgetItem* ByNameGroup() const { return by_name_; }
    QTreeWidgetItem* ByFileGroup() const { return by_file_; }
    QTreeWidgetItem* ScriptGroup() const { return script_group_; }
    static int KindOf(const QTreeWidgetItem* item);
    static void* PointerOf(const QTreeWidgetItem* item);

    // The menu a right click on the item gives; the caller owns it.
    QMenu* MakeContextMenu(QTreeWidgetItem* item);
    // A double click's work.
    void OpenItem(QTreeWidgetItem* item);
    // "&Properties..." for the remembered item.
    void ShowProperties();

    // The host's: commands go to the main frame's routing, and whether a
    // debug session runs (for "&Execute Script").
    std::function<void(int)> route_command;
    std::function<bool()> is_debugging;

    static constexpr int kPointerRole = Qt::UserRole + 13;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QTreeWidgetItem* AddRecord(QTreeWidgetItem* parent, const std::string& text, int image, int selected,
                               Kind kind, void* pointer);
    static void SortGroup(QTreeWidgetItem* group);
    void DeleteChildrenWhere(QTreeWidgetItem* group, const std::function<bool(QTreeWidgetItem*)>& doomed);
    QTreeWidgetItem* FindChild(QTreeWidgetItem* group, Kind kind, const void* pointer) const;
    QTreeWidgetItem* SingleSelected() const;

    CProject* project_ = nullptr;
    QTreeWidgetItem* root_ = nullptr;
    QTreeWidgetItem* asm_group_ = nullptr;
    QTreeWidgetItem* c_group_ = nullptr;
    QTreeWidgetItem* macros_ = nullptr;
    QTreeWidgetItem* by_name_ = nullptr;
    QTreeWidgetItem* by_file_ = nullptr;
    QTreeWidgetItem* script_group_ = nullptr;
    QTreeWidgetItem* clicked_ = nullptr;
};

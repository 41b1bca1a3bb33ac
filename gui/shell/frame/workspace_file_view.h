// The workspace's file tree in its plain form: the project's assembler
// sources, C sources and scripts under their groups, root files marked,
// with the selection queries the Build menu and Delete use. The macros'
// groups, the context menu and the file properties come with the file
// view of the editors.
#pragma once

#include <QTreeWidget>

#include <string>

class CProject;
class CScriptFile;
class CSourceFile;

class CWorkspaceFileView : public QTreeWidget {
public:
    // Item kinds, as the item data holds them.
    enum Kind { kGroup = 0, kAsmSource = 1, kCSource = 2, kScript = 3 };

    explicit CWorkspaceFileView(QWidget* parent = nullptr);

    // The tree anew for a project: its root and groups.
    void Build(CProject& project);
    void AddAsmSource(CSourceFile& file);
    void AddCSource(CSourceFile& file);
    void AddScript(CScriptFile& file);
    // Root files of assembler targets show as such.
    void RefreshAsmIcons();
    void Clear();
    // The file of exactly one selected item of that kind.
    bool GetSelectedAsmSource(CSourceFile*& file) const;
    bool GetSelectedCSource(CSourceFile*& file) const;
    bool GetSelectedScript(CScriptFile*& file) const;
    // The selected files leave the project.
    void DeleteSelected();

    QTreeWidgetItem* AsmGroup() const { return asm_; }
    QTreeWidgetItem* CGroup() const { return c_; }
    QTreeWidgetItem* ScriptGroup() const { return scripts_; }

private:
    QTreeWidgetItem* AddFile(QTreeWidgetItem* group, Kind kind, void* file, const std::string& name);
    bool SelectedOfKind(Kind kind, void*& file) const;

    CProject* project_ = nullptr;
    QTreeWidgetItem* root_ = nullptr;
    QTreeWidgetItem* asm_ = nullptr;
    QTreeWidgetItem* c_ = nullptr;
    QTreeWidgetItem* scripts_ = nullptr;
};

// The Data Watch window: a docking bar with the project's data watches
// while debugging, one tree item per watch (name, value, description) and
// one child per array entry or FIFO entry of a watch that has them. A
// value that changed since the last refresh shows in red; the image tells
// whether a break on change is set (for every entry, or for some). The
// user types a new expression into the last (entry) item, edits names and
// values in place, deletes watches and sets or removes breaks on change.
// Values come from the accessors the active debugger makes; the window
// never talks to a target itself.
#pragma once

#include "gui/debug/session/debug_mgr.h"
#include "gui/debug/windows/debug_windows_host.h"
#include "gui/shell/core/command_target.h"

#include <QDockWidget>
#include <QPointer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>

class CDataWatch;
class CElement;
class CElementInterface;
class CWatchTree;
class QPushButton;

// The data an item of a watch tree owns.
class CWatchItemData {
public:
    virtual ~CWatchItemData() = default;
    virtual void DeleteWatch() {}
    virtual bool CanDelete() const = 0;
    virtual bool CanEditName() const = 0;
    virtual bool CanEditValue() const = 0;
    virtual CElementInterface* GetAccessor() const = 0;
    virtual void SetBreakOnChange(bool on) = 0;
    virtual bool CanSetBreak() const = 0;
    virtual bool CanRemoveBreak() const = 0;
    virtual void RenewBreakBaseline() = 0;
};

class CDataWatchTree;

class CDataWatchItemData : public CWatchItemData {
public:
    CDataWatchItemData(CDataWatchTree& tree, QTreeWidgetItem* item,
                       std::unique_ptr<CElementInterface> accessor, CDataWatch* watch);
    ~CDataWatchItemData() override;
    bool CanEditValue() const override;
    CElementInterface* GetAccessor() const override { return accessor_.get(); }
    CDataWatch* Watch() const { return watch_; }
    QTreeWidgetItem* Item() const { return item_; }
    bool changed = false;

protected:
    CDataWatchTree& tree_;
    QTreeWidgetItem* item_;
    std::unique_ptr<CElementInterface> accessor_;
    CDataWatch* watch_;
};

class CDataWatchTopItemData : public CDataWatchItemData {
public:
    using CDataWatchItemData::CDataWatchItemData;
    ~CDataWatchTopItemData() override;
    void DeleteWatch() override;
    bool CanDelete() const override { return true; }
    bool CanEditName() const override { return true; }
    void SetBreakOnChange(bool on) override;
    bool CanSetBreak() const override;
    bool CanRemoveBreak() const override;
    void RenewBreakBaseline() override;
    // A child's break changed: the state follows the children's.
    void UpdateBreakState();
    int BreakState() const { return break_state_; }

private:
    int break_state_ = 0;  // 0 none, 1 some entries, 2 all
    bool updating_children_ = false;
    friend class CDataWatchSubItemData;
};

class CDataWatchSubItemData : public CDataWatchItemData {
public:
    CDataWatchSubItemData(CDataWatchTree& tree, QTreeWidgetItem* item,
                          std::unique_ptr<CElementInterface> accessor, CDataWatch* watch, int index);
    ~CDataWatchSubItemData() override;
    bool CanDelete() const override { return false; }
    bool CanEditName() const override { return false; }
    void SetBreakOnChange(bool on) override;
    bool CanSetBreak() const override;
    bool CanRemoveBreak() const override;
    void RenewBreakBaseline() override;
    int Index() const { return index_; }
    bool HasBreak() const { return break_; }

private:
    int index_;
    bool break_ = false;
};

// A tree of watches: the entry item last, label editing of names and
// values, the break images, refreshing and remembering values.
class CWatchTree : public QTreeWidget {
public:
    enum Column : int { kName = 0, kValue = 1, kDescription = 2 };
    explicit CWatchTree(QWidget* parent = nullptr);
    ~CWatchTree() override;

    QTreeWidgetItem* EntryItem() const { return entry_; }
    static CWatchItemData* DataOf(QTreeWidgetItem* item);
    void SetData(QTreeWidgetItem* item, std::unique_ptr<CWatchItemData> data);
    // Deletes an item's data (its watch stays).
    void ClearData(QTreeWidgetItem* item);
    // The image of an item: 0 no break, 1 break set, 2 set on some entries.
    void SetImage(QTreeWidgetItem* item, int image);
    int Image(QTreeWidgetItem* item) const;

    void RefreshValues();
    void RememberValues();
    void RemoveAllWatches();
    void EditItemName(QTreeWidgetItem* item);
    void EditSelectedName();
    void EditSelectedValue();
    void DeleteSelectedWatch();
    bool CanEditSelectedName() const;
    bool CanEditSelectedValue() const;
    bool CanDeleteSelected() const;
    // A closed edit is hidden before it goes.
    bool IsEditingLabel() const { return open_editor_ && !open_editor_->isHidden(); }
    // The Delete command: enabled when a row is selected and its label is
    // being edited or the row may go.
    void UpdateDeleteCommand(CCmdUI& ui) const;
    // Delete while a label is edited: the edit's selection, or the
    // character after the cursor.
    void DeleteInLabel();
    // The keyboard focus is the tree's or its label edit's.
    bool HasFocusWithin() const;
    // The end of an edit of an item's label (a cancelled edit ends none).
    virtual void EndLabelEdit(QTreeWidgetItem* item, int column, const QString& text);
    // An item that can own its data (every item of a watch tree is one).
    static QTreeWidgetItem* NewWatchItem();
    QTreeWidgetItem* ItemOf(const QModelIndex& index) const { return itemFromIndex(index); }
    // Ends an open label edit without taking its text.
    void CancelEdit();
    virtual void SetOpenEditor(QWidget* editor) { open_editor_ = editor; }

protected:
    // A top item's value, description and children, and an edit's effect;
    // the subclasses' own.
    virtual void RefreshItem(QTreeWidgetItem* item) = 0;
    virtual bool EndNameEdit(QTreeWidgetItem* item, const std::string& text) = 0;
    virtual bool EndValueEdit(QTreeWidgetItem* item, const std::string& text) = 0;
    void AddEntryItem();
    // A context menu command named by its id.
    QAction* AddMenuCommand(QMenu* menu, int id, const char* text, bool enabled,
                            const std::function<void()>& run);
    void mouseDoubleClickEvent(QMouseEvent* event) override;

    QTreeWidgetItem* entry_ = nullptr;
    std::string editing_name_;
    QPointer<QWidget> open_editor_;
};

class CDataWatchTree : public CWatchTree {
public:
    enum Command : int {
        kNewDataWatch = 32700,
        kEditName = 32701,
        kEditValue = 32707,
        kDelete = 32702,
        kRefresh = 32971
    };

    CDataWatchTree(IDebugWindowsHost& host, QWidget* parent = nullptr);
    IDebugWindowsHost& Host() const { return host_; }

    // A top item for the watch, above the entry item, filled from its
    // accessor (a syntax error shows as such).
    QTreeWidgetItem* AddWatchItem(CDataWatch* watch, std::unique_ptr<CElementInterface> accessor);
    // Fills a top item for the watch: value, description, entries.
    void FillItem(QTreeWidgetItem* item, CDataWatch* watch, std::unique_ptr<CElementInterface> accessor);
    // The value (in the radix shown now) and the red of a change.
    void ShowValue(QTreeWidgetItem* item);
    // Every value again in the radix shown now, nothing read.
    void ShowValues();
    QTreeWidgetItem* RightClicked() const { return right_clicked_; }
    // The context menu for an item (none: the tree's empty part); the
    // caller owns it.
    QMenu* MakeContextMenu(QTreeWidgetItem* item);
    std::function<void()> add_watch;

    static constexpr uint32_t kChangedColour = 0x000000FF;

protected:
    void RefreshItem(QTreeWidgetItem* item) override;
    bool EndNameEdit(QTreeWidgetItem* item, const std::string& text) override;
    bool EndValueEdit(QTreeWidgetItem* item, const std::string& text) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // A watch from the text, with its accessor; false (nothing kept) when
    // the debugger makes none.
    bool MakeWatch(const std::string& text, CDataWatch*& watch, std::unique_ptr<CElementInterface>& accessor);
    void Relayout();

    IDebugWindowsHost& host_;
    QTreeWidgetItem* right_clicked_ = nullptr;
    bool menu_pending_ = false;
};

class CDataWatchCtrlBar : public QDockWidget, public IDataWatchWindow {
public:
    explicit CDataWatchCtrlBar(IDebugWindowsHost& host, QWidget* parent = nullptr);

    CDataWatchTree* Tree() const { return tree_; }
    QPushButton* RefreshButton() const { return refresh_; }
    QPushButton* AddWatchButton() const { return add_; }
    // The "&Add Watch..." button's and menu item's sheet.
    std::function<void()> add_watch;

    bool AddWatch(CDataWatch* watch);
    bool AddElementWatch(CElement& element, CDataWatch* watch);
    // The project's watches at a session's start.
    void ShowDataWatches();
    void RemoveAllWatches() { tree_->RemoveAllWatches(); }
    void RememberValues() { tree_->RememberValues(); }
    void SetBreakOnChange(bool on);
    bool CanSetBreak() const;
    bool CanRemoveBreak() const;
    // The frame's Delete command while the tree has the focus or edits a
    // label; false (not claimed) otherwise.
    bool UpdateDeleteCommand(CCmdUI& ui) const;
    bool OnDeleteCommand();

    // IDataWatchWindow.
    bool IsShown() const override { return isVisible(); }
    void ShowWindow() override { show(); }
    void EditNewWatch() override { tree_->EditItemName(tree_->EntryItem()); }
    bool CanEditName() const override { return tree_->CanEditSelectedName(); }
    void EditName() override { tree_->EditSelectedName(); }
    bool CanEditValue() const override { return tree_->CanEditSelectedValue(); }
    void EditValue() override { tree_->EditSelectedValue(); }
    bool CanDelete() const override { return tree_->CanDeleteSelected(); }
    void DeleteSelected() override { tree_->DeleteSelectedWatch(); }
    bool CanSetBreakOnChange() const override { return CanSetBreak(); }
    void SetBreakOnChange() override { SetBreakOnChange(true); }
    bool CanRemoveBreakOnChange() const override { return CanRemoveBreak(); }
    void RemoveBreakOnChange() override { SetBreakOnChange(false); }
    // The debug manager's radix switch: the values show in the other
    // radix, and what changed stays marked.
    void RefreshValues() override { tree_->ShowValues(); }

private:
    IDebugWindowsHost& host_;
    QPushButton* refresh_;
    QPushButton* add_;
    CDataWatchTree* tree_;
};

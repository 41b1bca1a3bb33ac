// The Memory Watch window: for one chip of the project at a time, the
// words of its SDRAM, SRAM and scratchpad that the user watches, in three
// trees stacked under a row of controls. A watch's words fill as many
// value columns as the tree is wide, in rows of their own when they do not
// fit one; a word whose value changed at the last refresh is red. The user
// types new watches into each tree's last row, changes a watch's address
// in place, deletes it, and writes a word by editing its cell. The watches
// belong to the project's memory watch list; the trees only show them.
#pragma once

#include "gui/debug/windows/data_watch.h"
#include "gui/debug/windows/model/memory_watch_rules.h"

#include <QDockWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class CChip;
class CMemoryWatchTree;
class CRunStatePanel;
class CSettingsStore;
class QCheckBox;
class QComboBox;
class QMenu;
class QPushButton;

// The row of one watch: its accessors, one per word, and which words
// changed at the last refresh.
class CMemWatchTopItemData : public CWatchItemData {
public:
    CMemWatchTopItemData(CMemoryWatchTree& tree, QTreeWidgetItem* item,
                         std::unique_ptr<CElementInterface> accessor, CDataWatch* watch);
    ~CMemWatchTopItemData() override;
    void DeleteWatch() override;
    bool CanDelete() const override { return true; }
    bool CanEditName() const override { return true; }
    bool CanEditValue() const override;
    CElementInterface* GetAccessor() const override { return accessor_.get(); }
    void SetBreakOnChange(bool) override {}
    bool CanSetBreak() const override { return false; }
    bool CanRemoveBreak() const override { return false; }
    void RenewBreakBaseline() override {}

    // Reads the element and makes one accessor per word.
    void MakeWordAccessors();
    // The word of a word index (0 for a single-word watch's own value).
    CElementInterface* Word(int index) const;
    // The word shown in a value column (from 1) of this row.
    CElementInterface* GetWordAccessor(int column) const { return Word(column - 1); }
    void SetWordChanged(int index, bool changed);
    bool IsWordChanged(int index) const;
    // A word written from its cell counts as changed at the next refresh,
    // whether or not its accessor saw the write as a change.
    void SetWordWritten(int index);
    bool TakeWordWritten(int index);
    bool IsWordOk(int column) const;
    void RememberValues();
    int WordCount() const { return word_count_; }
    CDataWatch* Watch() const { return watch_; }

private:
    CMemoryWatchTree& tree_;
    QTreeWidgetItem* item_;
    std::unique_ptr<CElementInterface> accessor_;
    std::vector<std::unique_ptr<CElementInterface>> words_;
    std::vector<uint8_t> changed_;
    std::vector<uint8_t> written_;
    int word_count_ = 0;
    CDataWatch* watch_;
};

// A further row of a watch's words, from its first word on.
class CMemWatchSubItemData : public CWatchItemData {
public:
    CMemWatchSubItemData(CMemWatchTopItemData& top, int first) : top_(top), first_(first) {}
    bool CanDelete() const override { return false; }
    bool CanEditName() const override { return false; }
    bool CanEditValue() const override { return top_.CanEditValue(); }
    CElementInterface* GetAccessor() const override { return top_.GetAccessor(); }
    void SetBreakOnChange(bool) override {}
    bool CanSetBreak() const override { return false; }
    bool CanRemoveBreak() const override { return false; }
    void RenewBreakBaseline() override {}
    CElementInterface* GetWordAccessor(int column) const { return top_.Word(first_ + column - 1); }
    int First() const { return first_; }
    CMemWatchTopItemData& Top() const { return top_; }

private:
    CMemWatchTopItemData& top_;
    int first_;
};

class CMemoryWatchTree : public CWatchTree {
public:
    enum Command : int {
        kNewWatch = 33004,
        kDeleteWatch = 33005,
        kEditAddress = 33006,
        kEditValue = 33007,
        kHexAddresses = 33003
    };
    static constexpr uint32_t kChangedColour = 0x000000FF;

    CMemoryWatchTree(int kind, IDebugWindowsHost& host, CMemoryWatchList& list, QWidget* parent = nullptr);
    int Kind() const { return kind_; }
    IDebugWindowsHost& Host() const { return host_; }
    CMemoryWatchList& List() const { return list_; }
    // The chip a typed watch is for.
    void SetChip(CChip* chip) { chip_ = chip; }

    // A row for a watch of the list; false (no row) when the debugger
    // cannot resolve it.
    bool AddWatch(CDataWatch* watch);
    int ValueColumns() const { return columns_; }
    void SetHexAddresses(bool on);
    bool HexAddresses() const { return hex_addresses_; }
    // Every value again, read, with changes marked.
    void RefreshWatchValues() { ShowItemValues(true, true); }
    // The next refresh compares with the values read now.
    void RememberWatchValues();
    // The value column's cell of a row: red when the word changed.
    bool IsCellChanged(QTreeWidgetItem* item, int column) const;

    // The row last right-clicked, none once it is gone.
    QTreeWidgetItem* RightClicked() const;
    void SetRightClicked(QTreeWidgetItem* item);
    // The context menu for the right-clicked row; the caller owns it.
    QMenu* MakeContextMenu();
    // New Watch, Delete Watch, Edit Address (on the right-clicked row) and
    // the value edit, which a memory word does not take from here; false
    // for any other command.
    bool OnCommand(int id);
    bool OnUpdate(CCmdUI& ui) const;
    std::function<void()> add_watch;
    std::function<void()> toggle_hex_addresses;

    void EndLabelEdit(QTreeWidgetItem* item, int column, const QString& text) override;

protected:
    void RefreshItem(QTreeWidgetItem* item) override;
    bool EndNameEdit(QTreeWidgetItem* item, const std::string& text) override;
    bool EndValueEdit(QTreeWidgetItem* item, const std::string& text) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void SetOpenEditor(QWidget* editor) override;

private:
    // Whether a tree command is in the menu for the right-clicked row, and
    // whether it is enabled there.
    bool Offers(int id) const;
    bool Enables(int id) const;
    bool CreateWatch(QTreeWidgetItem* row, const std::string& text,
                     std::unique_ptr<CMemWatchTopItemData>& data);
    void AttachWatch(QTreeWidgetItem* row, std::unique_ptr<CMemWatchTopItemData> data);
    void BuildRows(QTreeWidgetItem* row);
    void SetRowLabels(QTreeWidgetItem* row);
    void ShowItemValues(bool refresh, bool mark);
    void ShowRowValues(QTreeWidgetItem* row, bool refresh, bool mark);
    void ShowCell(QTreeWidgetItem* row, int column, CElementInterface* word, int index,
                  CMemWatchTopItemData& top, bool refresh, bool mark);
    bool WriteCell(QTreeWidgetItem* item, int column, const std::string& text);
    void SetValueColumns(int count);

    int kind_;
    IDebugWindowsHost& host_;
    CMemoryWatchList& list_;
    CChip* chip_ = nullptr;
    int name_width_ = 0;
    int value_width_ = 0;
    int columns_ = 1;
    bool hex_addresses_ = false;
    // Kept by index: a row deleted meanwhile leaves no dangling pointer.
    QPersistentModelIndex right_clicked_;
    bool menu_pending_ = false;
    QFont value_font_;
};

class CMemoryWatchCtrlBar : public QDockWidget {
public:
    enum Control : int {
        kChipBox = 1411,
        kRefresh = 32999,
        kAddWatch = 33001,
        kShowSdram = 1405,
        kShowSram = 1406,
        kShowScratchpad = 1407
    };
    CMemoryWatchCtrlBar(IDebugWindowsHost& host, CMemoryWatchList& list, QWidget* parent = nullptr);

    // "MemoryWatchOptions": read when the window is made, written when it
    // goes.
    void LoadSettings(const CSettingsStore& store);
    void SaveSettings(CSettingsStore& store) const;

    void SetProject(std::vector<CChip*> chips);
    void ClearChip();
    bool SelectChip(CChip* chip);
    void SelectChipFromPeer(CChip* chip);
    CChip* SelectedChip() const { return chip_; }
    void OnDebugStart();
    void ClearTrees();
    void RefreshWatches();
    void RememberValues();
    bool AddWatch(int kind, CDataWatch* watch);
    CMemoryWatchTree* GetFocusedTree() const;
    // The frame's Delete command, claimed only while the focused tree edits
    // a label (else the tree's own Delete key deletes the selected watch).
    bool UpdateDeleteCommand(CCmdUI& ui) const;
    bool OnDeleteCommand();
    // Commands reach the focused tree first, then the SDRAM, SRAM and
    // scratchpad trees, then the window: Refresh and He&xadecimal Addresses.
    bool OnCommand(int id);
    bool OnUpdate(CCmdUI& ui) const;
    void SetShow(int kind, bool on);
    bool IsShown(int kind) const { return shown_[static_cast<size_t>(kind)]; }
    void SetHexAddresses(bool on);

    CMemoryWatchTree* Tree(int kind) const { return trees_[static_cast<size_t>(kind)]; }
    QComboBox* ChipBox() const { return chip_box_; }
    QCheckBox* ShowBox(int kind) const { return show_boxes_[static_cast<size_t>(kind)]; }
    QPushButton* RefreshButton() const { return refresh_; }
    QPushButton* AddWatchButton() const { return add_; }
    CRunStatePanel* Panel() const { return panel_; }
    // The user chose a chip in the box: every run-state window follows.
    std::function<void(CChip*)> on_chip_chosen;
    // "&Add Watch...": the debug manager's dialog.
    std::function<void()> add_watch;

private:
    void ShowChipWatches();

    IDebugWindowsHost& host_;
    CMemoryWatchList& list_;
    std::array<CMemoryWatchTree*, 3> trees_{};
    std::array<bool, 3> shown_{true, true, true};
    std::array<QCheckBox*, 3> show_boxes_{};
    bool hex_addresses_ = false;
    QComboBox* chip_box_;
    QPushButton* refresh_;
    QPushButton* add_;
    CRunStatePanel* panel_;
    std::vector<CChip*> chips_;
    CChip* chip_ = nullptr;
};

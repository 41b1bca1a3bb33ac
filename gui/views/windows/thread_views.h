// The Threads tab of the workspace (chips, microengines and threads, from
// which a thread's code window opens, a thread is renamed and its history
// row shown or hidden) and the Rename Thread dialog.
#pragma once

#include "gui/views/thread_history.h"

#include <QDialog>
#include <QTreeWidget>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QLineEdit;

// "Select the thread": every thread of the project, by display name, with
// the chip's name after it when the project has more than one chip.
class CThreadDlg : public QDialog {
public:
    struct ChipThreads {
        std::string name;
        // Display names of the 24 threads, engine by engine.
        std::vector<std::string> threads;
    };
    struct Choice {
        size_t chip = 0;
        int engine = 0, context = 0;
    };
    explicit CThreadDlg(const std::vector<ChipThreads>& chips, QWidget* parent = nullptr);
    // The thread chosen with OK; none before or after Cancel.
    const std::optional<Choice>& Chosen() const { return chosen_; }
    QComboBox* Box() const { return box_; }
    void accept() override;

private:
    QComboBox* box_;
    std::vector<Choice> entries_;
    std::optional<Choice> chosen_;
};

class CRenameThreadDlg : public QDialog {
public:
    // The thread's own name (empty without one), its chip's name, its
    // engine and context, and its default name.
    CRenameThreadDlg(const std::string& given_name, const std::string& chip, int engine, int context,
                     const std::string& default_name, QWidget* parent = nullptr);
    std::string Name() const;
    QLineEdit* NameEdit() const { return name_; }

private:
    QLineEdit* name_;
};

class CThreadView : public QTreeWidget {
public:
    // What the tree asks of the rest of the program.
    struct Hooks {
        std::function<std::string(CChipThreadHistory*, int engine, int context)> display_name;
        std::function<void(CChipThreadHistory*, int engine, int context)> open_thread_window;
        // Shows the Rename Thread dialog for the thread and renames it; true
        // when it got a new name.
        std::function<bool(CChipThreadHistory*, int engine, int context)> rename;
        // The Thread History window lays its rows (or names) out again.
        std::function<void()> relayout_rows;
        std::function<void()> relayout_labels;
    };
    enum Command {
        kOpenThread = 32944,
        kRename = 32868,
        kDisplayHistory = 32874,
        kHideHistory = 32875,
        kExpandAll = 32973
    };

    explicit CThreadView(Hooks hooks, QWidget* parent = nullptr);
    // The Thread History window, once it exists, lays its rows and names
    // out again after a change here (none: it does so when next drawn).
    void SetRelayoutHooks(std::function<void()> rows, std::function<void()> labels)
    {
        hooks_.relayout_rows = std::move(rows);
        hooks_.relayout_labels = std::move(labels);
    }
    void SetProject(const std::string& name);
    void AddChip(const std::string& chip_name, CChipThreadHistory* chip);
    void Clear();
    // The context menu's own items for an item, top to bottom (text and
    // command; command 0 for a separator).
    std::vector<std::pair<std::string, int>> MenuFor(QTreeWidgetItem* item) const;
    // Runs a command of the menu built for the item.
    void RunCommand(QTreeWidgetItem* item, int command);

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    struct Thread {
        CChipThreadHistory* chip;
        int engine, context;
    };
    bool ThreadOf(QTreeWidgetItem* item, Thread& t) const;
    static bool FullyExpanded(QTreeWidgetItem* item);

    Hooks hooks_;
    QTreeWidgetItem* project_ = nullptr;
    std::vector<std::pair<QTreeWidgetItem*, CChipThreadHistory*>> chips_;
};

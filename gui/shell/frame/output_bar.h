// The Output window: a docking bar at the bottom of the main frame with
// three read-only panes under tabs ("Build", "Find in Files 1", "Find in
// Files 2"), each with its tag list. A double click or Enter on a tagged
// line goes to the tag's file and line.
#pragma once

#include "gui/shell/core/file_tags.h"
#include "gui/shell/core/output_text.h"
#include "gui/shell/core/posted.h"

#include <QDockWidget>
#include <QPlainTextEdit>
#include <QTabWidget>

#include <array>
#include <functional>
#include <memory>

// A pane also takes the find-in-files worker's posted lines and hits (the
// two find panes are its targets).
class COutputWnd : public QPlainTextEdit, public ITagPane, public IPostTarget {
public:
    COutputWnd(int control_id, QWidget* parent);

    // Any thread.
    void Post(CPostedMessage message) override;

    // Appends the text (a line end added when missing); returns the line at
    // which it starts.
    int Write(const std::string& text);
    void Clear();
    void ScrollToEnd();
    void SelectLine(int line) override;
    void ClearSelection() override;

    void SetTagList(CFileTagList* list) { tags_ = list; }
    // What "Clear window" on the pane's context menu does.
    std::function<void()> on_clear;
    CFileTagList* GetTagList() const { return tags_; }
    const COutputText& Text() const { return text_; }
    int GetControlId() const { return control_id_; }

protected:
    void customEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    int control_id_;
    COutputText text_;
    CFileTagList* tags_ = nullptr;
};

class COutputControlBar : public QDockWidget {
public:
    enum Pane { kBuild = 0, kFind1 = 1, kFind2 = 2 };

    COutputControlBar(ITagFrame* frame, QWidget* parent);

    COutputWnd* GetPane(Pane pane) const { return panes_[pane]; }
    CFileTagList& GetTagList(Pane pane) { return *lists_[pane]; }
    // Clears the pane's tags and text and brings its tab to the front.
    void ResetPane(Pane pane);
    // "Clear window": the Build pane is emptied through the build's own
    // text (so that later lines and tags keep their places), a find pane
    // directly.
    void ClearWindow(Pane pane);
    std::function<void()> clear_build;
    void ActivatePane(Pane pane);
    COutputWnd* GetActivePane() const;
    // The pane that has the keyboard focus, or none.
    COutputWnd* GetFocusedPane() const;

    // F4 and Shift+F4 on the active pane.
    bool NextTag();
    bool PreviousTag();

    void OnFileOpened(const std::string& path, IMarkerEditor& editor);
    void OnFileClosed(const std::string& path);
    void RemoveTagAtLine(int line, IMarkerEditor& editor);

private:
    QTabWidget* tabs_;
    std::array<COutputWnd*, 3> panes_{};
    std::array<std::unique_ptr<CFileTagList>, 3> lists_;
};

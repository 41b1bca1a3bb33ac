// The editor views. CFdskEditController shows a buffer (a QPlainTextEdit
// over a CFdskEdit) with a margin of a given width left of the text, that
// a subclass paints; it scrolls a line into view and finds text.
// CFdskView is the view of a document window: a 25-pixel margin that
// shows the current build message and find result as arrows, the word
// under the mouse and its "Go To Macro Definition", the edit commands
// (which the main frame may take for another window first), Find and
// Replace with the frame's find history, and the caret's line and column.
// The thread code windows derive from it and paint their own markers.
#pragma once

#include "gui/shell/core/command_target.h"

#include <QPen>
#include <QPlainTextEdit>

#include <string>

class CFdskEdit;
class CMarginWidget;
class CFindReplaceDlg;

class CFdskEditController : public QPlainTextEdit {
public:
    CFdskEditController(CFdskEdit* edit, int margin_width, QWidget* parent = nullptr);
    ~CFdskEditController() override;

    CFdskEdit* Edit() const { return edit_; }
    // The buffer is going: the view keeps an empty one of its own.
    void DetachEdit();
    int MarginWidth() const { return margin_width_; }
    QWidget* Margin() const;
    void RepaintMargin();
    // The top of a line's rectangle in the margin's (and the text area's)
    // pixels; -1 when it is not shown.
    int LineTop(int line) const;
    int LineHeight() const;
    int CharWidth() const;

    // Moves the caret to the line's start when asked, then scrolls so that
    // the line shows, by whole lines and columns (repainting at once when
    // asked).
    void ScrollLineIntoView(int line, bool move_caret, bool update_now);
    // The selection when it lies on one line, else the word at the caret.
    std::string GetFindText() const;
    // The next occurrence after the caret (round the end to the top), with
    // the last Find dialog's case and word settings; false (said in a box)
    // when there is none.
    bool FindText(const std::string& text);

    // Paints the margin for one line (lines from 0, y the top of its
    // rectangle); the buffer's plain view paints nothing.
    virtual void DrawMargin(QPainter& painter, const QRect& line_rect, int line);

    // The find settings every view shares.
    static bool match_case;
    static bool whole_word;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    friend class CMarginWidget;
    void PaintMargin(QPaintEvent* event);

    CFdskEdit* edit_;
    int margin_width_;
    CMarginWidget* margin_;
};

class CFdskView : public CFdskEditController, public CCmdTarget {
public:
    explicit CFdskView(CFdskEdit* edit, QWidget* parent = nullptr);
    ~CFdskView() override;

    // Scrolls the line into view (moving the caret when asked); taking the
    // focus also repaints at once.
    void GoToLine(int line, bool move_caret, bool take_focus);
    // Ends the selection and shows the caret.
    void ResetSelection();
    // The word at a point of the text area (a word followed by '#' is a
    // label, not a word).
    bool GetWordAtPoint(const QPoint& point, std::string& word) const;

    // Markers 3 and 5 as the navy arrow with the white outline.
    void DrawMargin(QPainter& painter, const QRect& line_rect, int line) override;
    static void DrawArrow(QPainter& painter, int y);

    bool OnCommand(int id) override;
    bool OnUpdate(CCmdUI& ui) override;
    // "Ln %d, Col %d" of the caret.
    std::string LineColumnText() const;

    // The Find and Replace dialog (modeless; none while it is closed).
    CFindReplaceDlg* FindDialog() const { return find_dialog_; }
    // The context menu the view would show at a point of the text area;
    // the caller owns it.
    QMenu* MakeContextMenu(const QPoint& point);

    static constexpr int kGoToMacroCommand = 32711;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The macro the last context menu offered: its file and line (from 0).
    struct FoundMacro {
        std::string path;
        int line = 0;
    };
    void OpenFindDialog(bool replace);
    // The macro whose name is the word at the recorded point, defined in
    // the project's microcode sources, when this document is one of them.
    bool FindMacroAt(const QPoint& point, FoundMacro& macro) const;

    QPoint right_click_;
    FoundMacro found_macro_;
    CFindReplaceDlg* find_dialog_ = nullptr;
};

// The Command Line window: the console of a debug session. A line typed
// into the entry field goes to the debug manager's active debugger (the
// simulator's worker, or the board's console at once); what the console
// prints comes back into the read-only output pane above it, and its
// prompt shows to the left of the field. Up and Down browse the lines
// entered. The window lives as long as the main frame, docked at its
// bottom; its history and output survive between sessions.
#pragma once

#include "gui/debug/console/model/command_line.h"
#include "gui/debug/hardware/hw_console.h"
#include "gui/shell/core/posted.h"

#include <QDockWidget>
#include <QEvent>
#include <QFont>
#include <QPlainTextEdit>

#include <functional>
#include <string>

class QLabel;

// What the window asks of the debug side: the active debugger runs a line
// (queued, the views brought up to date after it), and an output text the
// window showed is acknowledged to the session that is active now.
class ICommandLineSide {
public:
    virtual ~ICommandLineSide() = default;
    virtual void ExecuteCommand(const std::string& line) = 0;
    virtual void OnOutputShown() = 0;
};

// The entry field (id 1088), with the history of the lines entered.
class CCommandEdit : public QPlainTextEdit {
public:
    explicit CCommandEdit(QWidget* parent = nullptr);
    CCommandHistory& History() { return history_; }
    // Where an entered line goes.
    std::function<void(const std::string&)> on_line;
    // The selection's start and end differ.
    bool HasSelection() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowRecalledLine(const std::string& line);
    CCommandHistory history_;
};

// The read-only output pane (id 1090).
class CCommandLineOutput : public QPlainTextEdit {
public:
    explicit CCommandLineOutput(QWidget* parent = nullptr);
    // The oldest lines go while the pane holds more than limit + 20.
    void TrimLines(int limit);
    // At the end, as given: its line breaks make new lines.
    void AppendText(const std::string& text);
    // The window's own change, for the time it takes.
    void ReplaceAll(const std::string& text);
    int LineCount() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
};

class CCommandLineDlgBar : public QDockWidget, public IPostTarget, public IConsoleWindow {
public:
    static constexpr int kOutputLimit = COutputBound::kLimit;

    explicit CCommandLineDlgBar(QWidget* parent = nullptr);
    ~CCommandLineDlgBar() override;

    void SetSide(ICommandLineSide* side) { side_ = side; }

    // IPostTarget (any thread): 1126 output, 1127 prompt, 1142 halt.
    void Post(CPostedMessage message) override;
    // IConsoleWindow (the GUI thread).
    void AppendOutput(const std::string& text) override;
    void SetPrompt(const std::string& prompt) override;
    // A debug session starts: the field and the pane are emptied and the
    // prompt shows "0>"; the history and the prompt's width stay.
    void ClearAll();

    // The Edit menu's commands, offered first to this window: false when
    // it is not the window's (the focus is elsewhere). For an update, the
    // state is set unless the window leaves it.
    bool OnEditCommand(EditCommand command);
    bool OnEditUpdate(EditCommand command, bool& enabled);

    CCommandEdit* Entry() const { return entry_; }
    CCommandLineOutput* Output() const { return output_; }
    QLabel* PromptLabel() const { return prompt_; }
    int PromptWidth() const { return prompt_width_; }
    const QFont& WindowFont() const { return font_; }
    // Lays the three controls out in the window's inside.
    void RecalcLayout();

protected:
    void customEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Dispatch(const CPostedMessage& message);
    CommandLineFocus Focus() const;

    QWidget* inside_;
    QLabel* prompt_;
    CCommandLineOutput* output_;
    CCommandEdit* entry_;
    QFont font_;
    int prompt_width_ = 40;
    ICommandLineSide* side_ = nullptr;
};

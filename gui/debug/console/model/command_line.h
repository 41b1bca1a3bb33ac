// The rules of the Command Line window, without the window: the history
// of the lines entered, the output pane's bound, the prompt text, the halt
// message and which Edit commands the window claims.
#pragma once

#include <deque>
#include <string>

// The lines entered, newest first, browsed with Up and Down.
class CCommandHistory {
public:
    static constexpr int kMaxLines = 50;

    // Every executed line, equal to the previous one or not; the oldest
    // goes when 50 are held. Browsing starts again from the newest.
    void Add(const std::string& line);
    // Up: the newest line first, then older ones, staying on the oldest.
    // False (nothing shown) while the history is empty.
    bool Older(std::string& line);
    // Down: newer lines, staying on the newest; false while the history is
    // empty or browsing has not started.
    bool Newer(std::string& line);
    void RemoveAll();

    int Count() const { return static_cast<int>(lines_.size()); }
    // Line i counted from the newest.
    const std::string& Line(int i) const { return lines_.at(static_cast<size_t>(i)); }

private:
    std::deque<std::string> lines_;  // newest first
    int position_ = -1;              // -1: not browsing
};

// The output pane keeps at most its limit plus 20 lines before an append:
// from limit + 21 lines on, the oldest lines go down to the limit, so that
// trimming does not run on every append.
struct COutputBound {
    static constexpr int kLimit = 1000;
    static constexpr int kSlack = 20;
    // Lines to remove from the start of a pane of count lines (0: none).
    static int LinesToRemove(int count, int limit = kLimit)
    {
        return count > limit + kSlack ? count - limit : 0;
    }
};

// The prompt as the label shows it: without the carriage returns and line
// feeds it starts with.
std::string PromptLabelText(const std::string& prompt);

// The text of the box that an automatic halt (string 7379 to 7386) shows,
// with the pointer to the window's output; "" for another number.
std::string HaltMessageText(int string_id);

// Which window has the keyboard focus, for the Edit commands.
enum class CommandLineFocus { kEntry, kOutput, kElsewhere };

// What the window does with an Edit command (Cut, Copy, Paste, Delete) and
// its menu state: claimed false leaves it to the frame's other windows;
// enable tells the state (keep: the window leaves it as it is).
struct CEditParticipation {
    bool claimed = false;
    bool to_entry = false;  // the command goes to the entry field
    enum class State { kDisabled, kEnabled, kKeep } state = State::kKeep;
};
enum class EditCommand { kCut, kCopy, kPaste, kDelete };
CEditParticipation EditParticipation(EditCommand command, CommandLineFocus focus, bool selection_empty);

/*
 * Keeps a browsing position over the entered lines and works out the prompt text, the halt text
 * and the window's claim on an Edit command. The position is an index into the newest-first list:
 * adding a line or clearing the list puts it back to -1, and the two browsing calls move it one
 * step at a time.
 */
#include "gui/debug/console/model/command_line.h"

#include "gui/debug/console/model/console_strings.h"

void CCommandHistory::Add(const std::string& line)
{
    // Dropping comes before the push, so with 50 lines held the oldest goes and the new one makes
    // 50 again.
    if (Count() >= kMaxLines)
        lines_.pop_back();
    lines_.push_front(line);
    position_ = -1;
}

bool CCommandHistory::Older(std::string& line)
{
    if (lines_.empty())
        return false;
    // From -1 the first step gives 0, the newest line; with three lines held the position stops at
    // 2.
    if (position_ < Count() - 1)
        ++position_;
    line = lines_[static_cast<size_t>(position_)];
    return true;
}

bool CCommandHistory::Newer(std::string& line)
{
    if (lines_.empty() || position_ < 0)
        return false;
    if (position_ > 0)
        --position_;
    line = lines_[static_cast<size_t>(position_)];
    return true;
}

void CCommandHistory::RemoveAll()
{
    lines_.clear();
    position_ = -1;
}

std::string PromptLabelText(const std::string& prompt)
{
    size_t at = prompt.find_first_not_of("\r\n");
    return at == std::string::npos ? std::string() : prompt.substr(at);
}

std::string HaltMessageText(int string_id)
{
    const char* text = console_text::HaltReason(string_id);
    return text ? std::string(text) + console_text::kSeeCommandLine : std::string();
}

CEditParticipation EditParticipation(EditCommand command, CommandLineFocus focus, bool selection_empty)
{
    using State = CEditParticipation::State;
    CEditParticipation p;
    if (focus == CommandLineFocus::kElsewhere)
        return p;
    p.claimed = true;
    if (focus == CommandLineFocus::kOutput) {
        // The pane is read-only; its own keys copy from it.
        p.state = command == EditCommand::kCopy ? State::kKeep : State::kDisabled;
        return p;
    }
    // Only the entry field's focus gets this far.
    p.to_entry = true;
    switch (command) {
    case EditCommand::kCut:
    case EditCommand::kCopy: p.state = selection_empty ? State::kDisabled : State::kEnabled; break;
    case EditCommand::kPaste:
    case EditCommand::kDelete: p.state = State::kEnabled; break;
    }
    return p;
}

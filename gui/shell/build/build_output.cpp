/*
 * Appends build messages to one growing text and recounts its lines after each write, so that a
 * tag can record where its text starts.
 */
#include "gui/shell/build/build_output.h"

#include "gui/shell/core/strings.h"

#include <algorithm>

void CBuildOutput::Clear()
{
    text_.clear();
    tags_.clear();
    lines_ = 0;
    if (on_change)
        on_change();
}

int CBuildOutput::Write(const std::string& text)
{
    // The old count is the new text's 0-based line: 2 after two lines.
    int start = lines_;
    text_ += text;
    if (text.empty() || text.back() != '\n')
        text_ += '\n';
    lines_ = static_cast<int>(std::count(text_.begin(), text_.end(), '\n'));
    if (on_change)
        on_change();
    return start;
}

void CBuildOutput::WriteToolText(const std::string& text)
{
    if (verbose)
        Write(text);
}

void CBuildOutput::WriteTag(const CBuildFileTag& tag)
{
    int line = Write(tag.file + Format("(%d): ", tag.line) + tag.text);
    tags_.push_back(TagLine{line, tag});
}

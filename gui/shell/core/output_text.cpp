/*
 * Collects pane text as CR LF lines and counts them, so that Write can return the line at which a
 * text starts; GetLine finds a line again by walking the line ends.
 */
#include "gui/shell/core/output_text.h"

int COutputText::Write(const std::string& text)
{
    std::string copy;
    copy.reserve(text.size() + 8);
    int added = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            // At i == 0 no CR can come before: an earlier write ended in LF.
            if (i == 0 || text[i - 1] != '\r')
                copy += '\r';
            ++added;
        }
        copy += text[i];
    }
    // An empty text adds one blank line; "a\nb" adds two lines.
    if (copy.empty() || copy.back() != '\n') {
        copy += "\r\n";
        ++added;
    }
    written_ += copy.size();
    if (limit_ < written_)
        limit_ = written_ + 1000;
    int start = lines_;
    text_ += copy;
    lines_ += added;
    return start;
}

void COutputText::Clear()
{
    text_.clear();
    lines_ = 0;
    // limit_ keeps its raised value.
    written_ = 0;
}

std::string COutputText::GetLine(int line) const
{
    size_t pos = 0;
    for (int i = 0; i < line; ++i) {
        pos = text_.find('\n', pos);
        if (pos == std::string::npos)
            return std::string();
        ++pos;
    }
    size_t end = text_.find('\n', pos);
    if (end == std::string::npos)
        return text_.substr(pos);
    if (end > pos && text_[end - 1] == '\r')
        --end;
    return text_.substr(pos, end - pos);
}

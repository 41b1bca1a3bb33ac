// The text of one output pane (Build, Find in Files 1 and 2): read-only,
// appended line-wise, each append ending in a line break, with the line at
// which each append starts so that tags can point at it.
#pragma once

#include <string>

class COutputText {
public:
    // A multi-line edit control's initial text limit; raised as needed so
    // that nothing written is ever cut off.
    static constexpr size_t kInitialLimit = 30000;

    // Appends the text with CR LF line ends (a bare LF gets its CR; a text
    // without a final line end gets CR LF); returns the 0-based line at
    // which it starts.
    int Write(const std::string& text);
    void Clear();

    const std::string& GetText() const { return text_; }
    int GetLineCount() const { return lines_; }
    size_t GetCharactersWritten() const { return written_; }
    size_t GetLimit() const { return limit_; }
    // The text of one line without its line end ("" past the end).
    std::string GetLine(int line) const;

private:
    std::string text_;
    int lines_ = 0;
    size_t written_ = 0;
    size_t limit_ = kInitialLimit;
};

// The Build pane of the Output window as text: the build's own lines, the
// tools' messages and the tag lines that lead to a file and line. The
// window shows this text; F4 steps through the tags.
#pragma once

#include <functional>
#include <string>
#include <vector>

// A tool message tied to a source position: the file (absolute, or empty),
// the 1-based line as the tool reported it, and the message text.
struct CBuildFileTag {
    std::string file;
    int line = 0;
    std::string text;
};

class CBuildOutput {
public:
    struct TagLine {
        int line;  // 0-based line of the pane where the tag's text starts
        CBuildFileTag tag;
    };

    void Clear();
    // Appends the text, ending it with a line break when it has none;
    // returns the line at which it starts.
    int Write(const std::string& text);
    // A tool's plain message: shown only with verbose output on.
    void WriteToolText(const std::string& text);
    // "file(line): text", remembered with its line.
    void WriteTag(const CBuildFileTag& tag);

    const std::string& GetText() const { return text_; }
    const std::vector<TagLine>& GetTags() const { return tags_; }
    int GetLineCount() const { return lines_; }

    bool verbose = false;
    // Told after every change (the window repaints).
    std::function<void()> on_change;

private:
    std::string text_;
    std::vector<TagLine> tags_;
    int lines_ = 0;
};

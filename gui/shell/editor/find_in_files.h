// Find in Files without windows: the search settings, the file-name and
// line matchers, the folder histories of the dialog, and the worker that
// searches a folder tree on a thread of its own at the lowest priority.
// The worker touches no window: it posts its lines and hits to the find
// pane it was given, which handles them on the GUI thread in order.
#pragma once

#include "gui/shell/core/posted.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

class CSettingsStore;

struct CFindSettings {
    bool subfolders = false;
    bool match_case = false;
    bool whole_word = false;
    bool pane2 = false;
    std::string folder;
    std::string find_what;
    std::string file_types;  // patterns separated by ';'
};

// The file types split at every ';': pieces between two ';' stay (even
// empty), the last only when it is not empty; blanks are kept.
std::vector<std::string> SplitFileTypes(const std::string& types);

// A wildcard pattern against a file name, without regard to case: '?'
// stands for exactly one character, '*' for any run (also none).
bool MatchFileName(const std::string& pattern, const std::string& name);
bool MatchAnyPattern(const std::vector<std::string>& patterns, const std::string& name);

// The 35 characters that end a word for "Match whole word only" (the NUL
// among them).
bool IsWordSeparator(char c);

// Whether a line (without its line end) holds the text; the end of the
// line ends a word as a separator does.
bool LineHolds(const std::string& line, const std::string& text, bool match_case, bool whole_word);

// The dialog's histories: the values F(1), F(2), ... of a settings
// section, up to the first missing or empty one (at most ten).
std::vector<std::string> ReadHistory(const CSettingsStore& store, const std::string& section,
                                     const char* format);
// Puts text at the top: the entries above its old place move down one, its
// old entry goes, and an entry pushed past the tenth is dropped.
void UpdateHistory(CSettingsStore& store, const std::string& section, const char* format,
                   const std::string& text);

// The find panes' posted messages: kMsgFindText with a line of text (or,
// with value kFindReport, a report for the error box) and kMsgFindTag with
// a hit: file, line number (value) and the line's text.
constexpr int64_t kFindReport = 1;

class CFindInFilesWorker {
public:
    CFindInFilesWorker() = default;
    ~CFindInFilesWorker();
    CFindInFilesWorker(const CFindInFilesWorker&) = delete;
    CFindInFilesWorker& operator=(const CFindInFilesWorker&) = delete;

    // Starts a search whose lines go to target; nothing while one runs.
    // False when the thread could not be made (already reported).
    bool Start(const CFindSettings& settings, IPostTarget* target);
    void Cancel() { cancel_ = true; }
    bool IsBusy() const { return busy_; }
    // Waits for the search's end (the window's close and the tests).
    void Wait();
    const CFindSettings& GetSettings() const { return settings_; }

    // The pause after each folder entry, which keeps a search of a large
    // tree from crowding the disk (milliseconds).
    int entry_pause_ms = 4;

private:
    void Run();
    void SearchFolder(const std::string& folder, std::vector<std::string>& queue);
    void SearchFile(const std::string& path);
    void PostText(const std::string& text, int64_t value = 0);

    CFindSettings settings_;
    std::vector<std::string> patterns_;
    IPostTarget* target_ = nullptr;
    std::thread thread_;
    // Set by the GUI thread, read by the worker between entries and lines.
    std::atomic<bool> cancel_{false};
    // Set by Start before the thread exists (a second Start in between
    // must not start a second search), cleared by the worker at its end.
    std::atomic<bool> busy_{false};
    int hits_ = 0;
};

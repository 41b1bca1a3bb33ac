/*
 * Searches the files of a folder tree for a text on a worker thread and posts what it finds to a
 * target. Start copies the settings and launches Run, which takes folders from a queue;
 * SearchFolder adds subfolders to that queue and passes matching files to SearchFile, which tests
 * them line by line. Two atomic flags tie the threads together: cancel_ asks the worker to stop,
 * and busy_ keeps Start from touching the shared fields while a search runs. The matchers and the
 * dialog's history functions stand alone.
 */
#include "gui/shell/editor/find_in_files.h"

#include "gui/shell/core/error.h"
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/strings.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Folds A to Z alone, whatever the locale. Other bytes, such as those of accented letters in
// UTF-8, must be equal to match even when case is ignored.
char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameChar(char a, char b, bool match_case)
{
    return match_case ? a == b : AsciiLower(a) == AsciiLower(b);
}

// Drops the worker to the lowest priority there is for a thread: the idle
// class, or the weakest nice value where that is refused.
void LowestPriority()
{
    sched_param param{};
    // SCHED_IDLE accepts no other static priority than 0.
    param.sched_priority = 0;
    if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) != 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
}

}  // namespace

// An empty piece does no harm: MatchFileName lets an empty pattern match nothing but an empty
// name. "*.c;;*.h;" gives "*.c", "" and "*.h".
std::vector<std::string> SplitFileTypes(const std::string& types)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t semi = types.find(';', start);
        if (semi == std::string::npos) {
            if (start < types.size())
                out.push_back(types.substr(start));
            return out;
        }
        out.push_back(types.substr(start, semi - start));
        start = semi + 1;
    }
}

bool MatchFileName(const std::string& pattern, const std::string& name)
{
    // The classic matcher with one remembered star: on a mismatch the last
    // '*' takes one more character and the match resumes after it.
    size_t p = 0, n = 0;
    size_t star = std::string::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || SameChar(pattern[p], name[n], false))) {
            ++p;
            ++n;
        } else if (star != std::string::npos) {
            // With "*.uc" and "a.uc.uc" the pattern first ends at the second '.'; the star then
            // takes more characters until ".uc" matches again at the end of the name.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up; stars left in the pattern can stand for nothing, anything else left
    // means no match.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool MatchAnyPattern(const std::vector<std::string>& patterns, const std::string& name)
{
    for (const std::string& p : patterns)
        if (MatchFileName(p, name))
            return true;
    return false;
}

bool IsWordSeparator(char c)
{
    static const char separators[] = " \t(){}[]\"'<>,.?/\\;$#@!~+=-\n\r|:*&^%";
    // Tested apart because the loop below takes the NUL as the end of the list. '_' is not in the
    // list, so "foo" is no whole word in "foo_bar".
    if (c == '\0')
        return true;
    for (const char* s = separators; *s; ++s)
        if (*s == c)
            return true;
    return false;
}

bool LineHolds(const std::string& line, const std::string& text, bool match_case, bool whole_word)
{
    const size_t n = text.size();
    if (n == 0 || n > line.size())
        return false;
    // Every start up to the one whose match ends with the line.
    for (size_t i = 0; i + n <= line.size(); ++i) {
        if (!SameChar(line[i], text[0], match_case))
            continue;
        if (whole_word && i > 0 && !IsWordSeparator(line[i - 1]))
            continue;
        size_t j = 1;
        while (j < n && SameChar(line[i + j], text[j], match_case))
            ++j;
        if (j < n)
            continue;
        // A match that fails the word test does not end the search: a later start may still pass.
        // For the whole word "cat" in "concat cat" the start at 3 is refused because of the 'n'
        // before it, and the one at 7 ends with the line and counts.
        if (!whole_word || i + n == line.size() || IsWordSeparator(line[i + n]))
            return true;
    }
    return false;
}

std::vector<std::string> ReadHistory(const CSettingsStore& store, const std::string& section,
                                     const char* format)
{
    std::vector<std::string> out;
    for (int i = 1; i <= 10; ++i) {
        std::string value = store.GetString(section, Format(format, i));
        if (value.empty())
            break;
        out.push_back(value);
    }
    return out;
}

// Each entry is carried down one place until the old copy of text is overwritten or the list ends.
// With A, B, C stored and C added, C goes to 1, A to 2 and B to 3, where the old C is met and the
// loop stops.
void UpdateHistory(CSettingsStore& store, const std::string& section, const char* format,
                   const std::string& text)
{
    if (store.GetString(section, Format(format, 1)) == text)
        return;
    std::string moving = store.GetString(section, Format(format, 1));
    store.SetString(section, Format(format, 1), text);
    for (int i = 2; !moving.empty() && i <= 10; ++i) {
        std::string old = store.GetString(section, Format(format, i));
        store.SetString(section, Format(format, i), moving);
        if (old == text)
            break;
        moving = old;
    }
}

// Cancelling first keeps the wait short. The join is required: destroying a std::thread that is
// still joinable ends the program.
CFindInFilesWorker::~CFindInFilesWorker()
{
    Cancel();
    Wait();
}

void CFindInFilesWorker::Wait()
{
    if (thread_.joinable())
        thread_.join();
}

bool CFindInFilesWorker::Start(const CFindSettings& settings, IPostTarget* target)
{
    // The running search keeps its own settings; the new ones are dropped, though the result is
    // still true.
    if (busy_)
        return true;
    // The last search's thread has cleared its busy flag: it is ending.
    Wait();
    // No lock is needed for these fields, since no worker exists between the join above and the
    // new thread. The target is kept as a bare pointer and must outlive the search.
    settings_ = settings;
    patterns_ = SplitFileTypes(settings.file_types);
    target_ = target;
    hits_ = 0;
    cancel_ = false;
    busy_ = true;
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
        // Without this reset each later Start would take the failed search for a running one and
        // do nothing.
        busy_ = false;
        CFatalError error(IDS_FAILED_TO_CREATE_THREAD, SystemError{e.code().value()});
        ErrorReporter().ReportFatalError(error);
        return false;
    }
    return true;
}

void CFindInFilesWorker::PostText(const std::string& text, int64_t value)
{
    CPostedMessage m;
    m.number = kMsgFindText;
    m.text = text;
    m.value = value;
    if (target_)
        target_->Post(std::move(m));
}

// Works through the tree breadth first: next walks along the queue while SearchFolder appends to
// it. One closing line is posted for a cancelled, successful or fruitless search.
void CFindInFilesWorker::Run()
{
    LowestPriority();
    PostText(FormatId(IDS_SEARCHING_FOR, settings_.find_what.c_str()));
    std::vector<std::string> queue{settings_.folder};
    // Folders met before (by device and inode): a link back up the tree,
    // or a second way into a folder, is not searched again.
    std::set<std::pair<dev_t, ino_t>> seen;
    size_t next = 0;
    while (next < queue.size() && !cancel_) {
        // A copy, not a reference: SearchFolder appends to the queue, which may move its strings
        // while the name is still in use.
        std::string folder = queue[next++];
        struct stat st {};
        // A folder whose stat fails is not skipped here; it goes on to SearchFolder, which reports
        // the error if it cannot be listed.
        if (stat(folder.c_str(), &st) == 0 && !seen.insert({st.st_dev, st.st_ino}).second)
            continue;
        SearchFolder(folder, queue);
    }
    if (cancel_)
        PostText(LoadString(IDS_SEARCH_CANCELED));
    else if (hits_ > 0)
        PostText(FormatId(IDS_OCCURRENCES_FOUND, hits_));
    else
        PostText(FormatId(IDS_CANNOT_FIND_STRING, settings_.find_what.c_str()));
    // Cleared after the last post, as a new Start may then change the fields. The thread itself
    // may still be ending, which is why Start joins it.
    busy_ = false;
}

void CFindInFilesWorker::SearchFolder(const std::string& folder, std::vector<std::string>& queue)
{
    std::string base = folder;
    if (base.empty() || base.back() != '/')
        base += '/';
    std::error_code ec;
    fs::directory_iterator it(base, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // Kept apart from ec, so an entry whose type cannot be read is passed over without ending
        // the loop for the whole folder.
        std::error_code type_ec;
        const std::string name = it->path().filename().string();
        if (it->is_directory(type_ec)) {
            if (settings_.subfolders)
                queue.push_back(base + name);
        } else if (it->is_regular_file(type_ec) && MatchAnyPattern(patterns_, name)) {
            // Only regular files: a pipe or a device would never end.
            SearchFile(base + name);
        }
        if (entry_pause_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(entry_pause_ms));
        // Checked after each entry, so a cancel waits for one pause at most in a folder without
        // matching files.
        if (cancel_)
            return;
    }
    // Covers a folder that could not be opened as well as a listing that broke off. The search
    // then goes on with the next queued folder.
    if (ec)
        PostText(CFatalError(IDS_TRAVERSE_ERROR, SystemError{ec.value()}).GetMessage(), kFindReport);
}

// Posts one hit for each matching line, however often the text occurs in it. A file that cannot be
// opened gives an ordinary line in the pane, while a read or close error goes out as a report;
// either way the search continues.
void CFindInFilesWorker::SearchFile(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
        PostText(FormatId(IDS_ERROR_OPENING_FILE, path.c_str()));
        return;
    }
    char* buffer = nullptr;
    size_t capacity = 0;
    int line_number = 0;
    try {
        for (;;) {
            if (cancel_)
                break;
            errno = 0;
            // getline allocates the buffer and enlarges it as needed, so one buffer serves the
            // whole file and is freed once after the loop or in the handler.
            ssize_t got = getline(&buffer, &capacity, file);
            if (got < 0) {
                // getline returns -1 both at the end of the file and on an error; ferror tells
                // them apart.
                if (std::ferror(file))
                    throw CFatalError(IDS_ERROR_READING_FILE, path, SystemError{errno});
                break;
            }
            ++line_number;
            // Built from the length rather than up to a NUL, so text after a NUL byte in the line
            // is searched too.
            std::string line(buffer, static_cast<size_t>(got));
            // The '\n' goes before the '\r', so both "\r\n" and "\n" endings leave the bare text
            // and LineHolds sees the true end of the line.
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty() ||
                !LineHolds(line, settings_.find_what, settings_.match_case, settings_.whole_word))
                continue;
            CPostedMessage m;
            m.number = kMsgFindTag;
            m.file = path;
            m.value = line_number;
            m.text = line;
            if (target_)
                target_->Post(std::move(m));
            ++hits_;
        }
        std::free(buffer);
        // buffer and file are cleared before anything can throw; otherwise the handler below would
        // free and close them a second time.
        buffer = nullptr;
        FILE* f = file;
        file = nullptr;
        if (std::fclose(f) != 0)
            throw CFatalError(IDS_ERROR_CLOSING_FILE, path, SystemError{errno});
    } catch (const CFatalError& error) {
        std::free(buffer);
        if (file)
            std::fclose(file);
        PostText(error.GetMessage(), kFindReport);
    }
}

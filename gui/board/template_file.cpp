/*
 * Reads and writes text templates made of "#Begin name" to "#End name" sections holding key=value
 * lines. Open deals with the file header first, so a caller starts after it. In write mode lines
 * go to a temporary file that Close renames over the target; in the reading modes the whole file
 * sits in text_ and pos_ walks through it, while appended lines go straight to disk. section_
 * links the calls: entering or beginning a section sets it, and key lookup and EndSection rely on
 * it.
 */
#include "gui/board/template_file.h"

#include "gui/shell/core/error.h"
#include "gui/shell/core/strings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <sstream>

namespace {

// Indexed by the type number, so the order here and kNumTypes must stay in step with the type
// constants.
const char* const kTypeNames[] = {"FTYPE_UNKNOWN", "FTYPE_QZBUS_CONFIG_TEMPLATE",
                                  "FTYPE_QZBUS_DEVICE_TEMPLATE", "FTYPE_STREAMS_MAP_TEMPLATE"};
constexpr int kNumTypes = 4;

// A line that begins with the tag and holds exactly the name after it (an
// empty name: any name).
bool Matches(const std::string& line, const std::string& tag, const std::string& name)
{
    if (line.compare(0, tag.size(), tag) != 0)
        return false;
    // The rest of the line has to be equal, not merely start alike: "#Begin File Header 2" does
    // not match the name "File Header".
    return name.empty() || line.compare(tag.size(), std::string::npos, name) == 0;
}

}  // namespace

const char* CTemplateFile::TypeName(int type)
{
    return type >= 0 && type < kNumTypes ? kTypeNames[type] : kTypeNames[kUnknown];
}

bool CTemplateFile::Open(const std::string& path, int type, int mode)
{
    path_ = path;
    type_ = type;
    mode_ = mode;
    if (open_)
        return false;
    if (mode != kRead && mode != kWrite && mode != kReadAppend)
        return false;
    broken_ = at_end_ = false;
    text_.clear();
    pos_ = 0;
    section_.clear();
    write_failed_ = false;
    if (mode == kWrite) {
        // The existing file stays untouched until Close has a complete replacement.
        temp_path_ = path + ".new";
        out_.open(temp_path_, std::ios::binary | std::ios::trunc);
        if (!out_) {
            out_.clear();
            return false;
        }
        open_ = true;
        return WriteHeader();
    }
    std::ifstream in(path, std::ios::binary);
    // Append mode creates a file that is not there, and the second open below then reads it.
    if (!in && mode == kReadAppend)
        std::ofstream(path, std::ios::binary | std::ios::app);
    if (!in)
        in.open(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text_ = bytes.str();
    open_ = true;
    return ReadHeader();
}

bool CTemplateFile::Close()
{
    bool whole = true;
    if (out_.is_open()) {
        out_.close();
        // The target comes from the temporary name because Open overwrites path_ even when it
        // refuses a file that is already open.
        const std::string target = temp_path_.substr(0, temp_path_.size() - 4);  // less ".new"
        // Any failed write, flush or close drops the temporary file and leaves the old target in
        // place.
        whole = !write_failed_ && !out_.fail() && std::rename(temp_path_.c_str(), target.c_str()) == 0;
        if (!whole)
            std::remove(temp_path_.c_str());
        out_.clear();
    }
    open_ = false;
    text_.clear();
    return whole;
}

bool CTemplateFile::WriteLine(const std::string& line)
{
    if (!Usable() || mode_ == kRead)
        return false;
    if (mode_ == kReadAppend) {
        // Opened anew for each line, so the line lands at the file's current end; text_ does not
        // gain it.
        std::ofstream out(path_, std::ios::binary | std::ios::app);
        out << line << "\r\n";
        return static_cast<bool>(out.flush());
    }
    if (!out_.is_open())
        return false;
    out_ << line << "\r\n";
    // The failure is remembered, so one lost line makes Close discard the whole file.
    if (!out_.flush())
        write_failed_ = true;
    return !write_failed_;
}

bool CTemplateFile::WriteHeader()
{
    if (!Usable())
        return false;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16], time[16];
    std::strftime(date, sizeof date, "%m/%d/%y", &local);
    std::strftime(time, sizeof time, "%H:%M:%S", &local);
    WriteLine("#Begin File Header");
    WriteLine(std::string("File Type=") + TypeName(type_));
    WriteLine("File=" + path_);
    WriteLine(std::string("Creation Date=") + date);
    WriteLine(std::string("Creation Time=") + time);
    WriteLine("#End File Header");
    // In write mode this result covers the lines above too, since write_failed_ stays set after a
    // failure.
    return WriteLine("");
}

bool CTemplateFile::BeginSection(const std::string& name)
{
    if (!Usable())
        return false;
    section_ = name;
    return WriteLine("#Begin " + name);
}

bool CTemplateFile::EndSection()
{
    return WriteLine("#End " + section_);
}
bool CTemplateFile::WriteString(const std::string& key, const std::string& value)
{
    return WriteLine(key + "=" + value);
}
bool CTemplateFile::WriteInt(const std::string& key, int value)
{
    return WriteLine(key + "=" + std::to_string(value));
}

bool CTemplateFile::NextLine(std::string& line)
{
    if (pos_ >= text_.size()) {
        at_end_ = true;
        return false;
    }
    // For "a\r\nb" the first call gives "a" and moves pos_ to 3; the second gives "b" and sets
    // at_end_.
    size_t lf = text_.find('\n', pos_);
    size_t end = lf == std::string::npos ? text_.size() : lf;
    line = text_.substr(pos_, end - pos_);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    pos_ = lf == std::string::npos ? text_.size() : lf + 1;
    // A last line without a line end is read, and the end is met with it.
    if (lf == std::string::npos)
        at_end_ = true;
    return true;
}

bool CTemplateFile::FindLine(const std::string& first, const std::string& second)
{
    if (!Usable() || at_end_)
        return false;
    std::string line;
    while (NextLine(line)) {
        // Tested before at_end_, so a match on an unterminated last line still counts.
        if (Matches(line, first, second))
            return true;
        if (at_end_)
            return false;
    }
    return false;
}

bool CTemplateFile::EnterSection(const std::string& name)
{
    if (!Usable() || at_end_)
        return false;
    // The search starts at the top, so sections can be entered in any order, and the first of two
    // with one name wins.
    pos_ = 0;
    if (!FindLine("#Begin ", name))
        return false;
    section_ = name;
    return true;
}

bool CTemplateFile::LeaveSection()
{
    if (!FindLine("#End ", ""))
        return false;
    section_.clear();
    return true;
}

// Searches from the current position to the section's end, then once more from its start, so keys
// may be read in any order. With A and B in a section, asking for A after B meets "#End", goes
// back and finds A.
bool CTemplateFile::ReadString(const std::string& key, std::string& value)
{
    if (!Usable())
        return false;
    bool restarted = false;
    std::string line;
    while (!at_end_ && NextLine(line)) {
        if (Matches(line, "#End ", section_)) {
            std::string section = section_;
            if (!restarted && EnterSection(section)) {
                restarted = true;
                continue;
            }
            // The second "#End" means the key is absent; the position returns to the section's
            // start for the next lookup.
            EnterSection(section);
            return false;
        }
        const size_t eq = line.find('=');
        // The first '=' must stand right after the key: "File" is 4 long, so "File Type=" with its
        // '=' at 9 is passed over. Later '=' signs belong to the value.
        if (eq != key.size() || line.compare(0, eq, key) != 0)
            continue;
        value = line.substr(eq + 1);
        return true;
    }
    return false;
}

bool CTemplateFile::ReadInt(const std::string& key, int& value)
{
    std::string text;
    if (!ReadString(key, text))
        return false;
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(start, &end, 10);
    // strtol reports overflow only through errno, cleared above, and long can be wider than int.
    // On failure the caller's value is unchanged.
    if (end == start || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    // Trailing blanks are accepted but other text is not: "12 " gives 12, "12x" fails.
    if (*end != 0)
        return false;
    value = static_cast<int>(v);
    return true;
}

bool CTemplateFile::ReadHeader()
{
    std::string type;
    if (EnterSection("File Header") && ReadString("File Type", type) && type == TypeName(type_) &&
        type_ != kUnknown)
        return LeaveSection();
    // A file of another known type is refused without a report, so ListTemplateFiles can try every
    // candidate in a mixed folder.
    for (int t = kQzBusConfig; t < kNumTypes; ++t)
        if (type == kTypeNames[t])
            return false;
    ErrorReporter().ReportFormatted(IDS_INCORRECT_FILE_TYPE, path_);
    return false;
}

int ListTemplateFiles(std::vector<std::pair<std::string, std::string>>& list, const std::string& folder,
                      const std::string& extension, int type)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.empty() ? "." : folder.c_str())) {
        std::string suffix = "." + extension;
        auto lower = [](std::string s) {
            std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
            return s;
        };
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            // The strict comparison leaves out a name that is nothing but the extension.
            if (name.size() > suffix.size() &&
                lower(name.substr(name.size() - suffix.size())) == lower(suffix))
                names.push_back(name);
        }
        closedir(dir);
    }
    // The folder's own order differs between file systems; name order makes
    // the first of two templates of one name the same on every machine.
    std::sort(names.begin(), names.end());
    int count = 0;
    for (const std::string& name : names) {
        CTemplateFile file;
        // Opening checks the header's type, so the extension alone is not enough. The folder is
        // joined as given and must end in its separator.
        if (file.Open(folder + name, type, CTemplateFile::kRead)) {
            list.emplace_back(folder, name);
            ++count;
        }
    }
    // Counts this call's additions; entries already in the list are kept.
    return count;
}

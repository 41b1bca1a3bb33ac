/*
 * Keeps a tree of keys with 32-bit values in memory and mirrors it to a text file. The constructor
 * reads the file once; after that the maps answer the queries, and a change rewrites the whole
 * file before it counts as done. Lookups go by lower-case names while the stored spelling is what
 * gets written. The public calls on keys take the mutex, and save() relies on its caller holding
 * it.
 */
#include "driver/settings.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "driver/client/qnvcard.h"
#include "platform/output_file.h"
#include "platform/textio.h"

namespace qnvdrv {

namespace {

constexpr uint32_t status_unsuccessful = 0xC0000001u;

std::string lower(std::string s)
{
    // The cast matters: tolower() is undefined for a negative char other than EOF.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t");
    // Both ends are inclusive, hence the + 1: "  a b " has b = 2 and e = 4 and gives the 3
    // characters "a b".
    return s.substr(b, e - b + 1);
}

}  // namespace

Settings::Settings(std::string path) : path_(std::move(path))
{
    load();
}

std::string Settings::default_path()
{
    const char* x = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // A variable that is set but empty counts as unset; without HOME too, the path is relative to
    // the working directory.
    if (x && *x) {
        base = x;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : ".") + "/.config";
    }
    return base + "/Vireon/QNVCARD.ini";
}

void Settings::load()
{
    if (path_.empty())
        return;
    FILE* f = std::fopen(path_.c_str(), "r");
    if (!f) {
        // A missing file is a normal first start and leaves path_ set, so the first save creates
        // it.
        if (errno != ENOENT)
            load_error_ = std::strerror(errno);
        return;
    }
    std::string line;
    Key* current = nullptr;
    int number = 0;
    // Every line must be one that save() writes again (or a blank or a
    // comment): anything else means the file is not ours to rewrite.
    while (load_error_.empty() && platform::read_line(f, line)) {
        ++number;
        std::string t = trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#')
            continue;
        if (t.front() == '[' && t.back() == ']') {
            std::string name = trim(t.substr(1, t.size() - 2));
            // A section that appears twice is merged into one key, which keeps its first spelling.
            Key& k = keys_[lower(name)];
            if (k.name.empty())
                k.name = name;
            current = &k;
            continue;
        }
        size_t eq = t.find('=');
        std::string name = eq == std::string::npos ? "" : trim(t.substr(0, eq));
        std::string value = eq == std::string::npos ? "" : trim(t.substr(eq + 1));
        char* end = nullptr;
        unsigned long v = 0;
        bool dword = lower(value).rfind("dword:", 0) == 0;
        if (dword)
            v = std::strtoul(value.c_str() + 6, &end, 16);
        // Refuses a value before any section, a missing name, no digits after the prefix, trailing
        // characters and more than 32 bits. "Debug=dword:0000001F" passes and is stored under
        // "debug" as 31.
        if (!current || name.empty() || !dword || end == value.c_str() + 6 || *end || v > 0xFFFFFFFFul) {
            load_error_ = "line " + std::to_string(number) + " is no setting";
            break;
        }
        current->values[lower(name)] = {name, uint32_t(v)};
    }
    if (load_error_.empty() && std::ferror(f))
        load_error_ = std::strerror(errno);
    std::fclose(f);
    if (!load_error_.empty()) {
        // Build the message before path_ is cleared, since it quotes the path.
        load_error_ =
            "cannot read the settings file '" + path_ + "': " + load_error_ + "; it is left as it is";
        keys_.clear();
        path_.clear();  // kept in memory from here on
    }
}

bool Settings::save() const
{
    // Memory-only settings report success, so changes still take effect for this process.
    if (path_.empty())
        return true;
    std::error_code ec;
    std::filesystem::path p(path_);
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path(), ec);
    // Written aside and renamed, so a crash never leaves half a file.
    std::string text;
    // Sections and values come out in lower-case name order, without the comments and blank lines
    // load() skipped.
    for (const auto& [lk, k] : keys_) {
        text += '[' + k.name + "]\n";
        for (const auto& [ln, v] : k.values) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%08X", v.second);
            text += v.first + "=dword:" + hex + '\n';
        }
    }
    if (!platform::write_whole_file(path_, text))
        return false;
    return true;
}

bool Settings::key_exists(const std::string& key) const
{
    std::lock_guard<std::mutex> lk(m_);
    return keys_.count(lower(key)) != 0;
}

uint32_t Settings::create_key(const std::string& key)
{
    std::lock_guard<std::mutex> lk(m_);
    auto it = keys_.find(lower(key));
    if (it != keys_.end())
        return QNVCARD_STATUS_SUCCESS;
    keys_[lower(key)].name = key;
    if (!save()) {
        // Taken out again so that memory doesn't show a key the file lacks.
        keys_.erase(lower(key));
        return status_unsuccessful;
    }
    return QNVCARD_STATUS_SUCCESS;
}

uint32_t Settings::query_dword(const std::string& key, const std::string& name, uint32_t& value) const
{
    std::lock_guard<std::mutex> lk(m_);
    auto k = keys_.find(lower(key));
    if (k == keys_.end())
        return QNVCARD_STATUS_OBJECT_NAME_NOT_FOUND;
    auto v = k->second.values.find(lower(name));
    if (v == k->second.values.end())
        return QNVCARD_STATUS_OBJECT_NAME_NOT_FOUND;
    value = v->second.second;
    return QNVCARD_STATUS_SUCCESS;
}

uint32_t Settings::set_dword(const std::string& key, const std::string& name, uint32_t value)
{
    std::lock_guard<std::mutex> lk(m_);
    auto k = keys_.find(lower(key));
    if (k == keys_.end())
        return QNVCARD_STATUS_OBJECT_NAME_NOT_FOUND;
    auto& slot = k->second.values[lower(name)];
    // An empty stored name marks an entry that operator[] has just made; without this test,
    // setting a new value to 0 would look unchanged and never be saved.
    if (!slot.first.empty() && slot.second == value)
        return QNVCARD_STATUS_SUCCESS;  // nothing to write
    auto before = slot;
    slot = {name, value};
    if (!save()) {
        if (before.first.empty())
            k->second.values.erase(lower(name));
        else
            slot = before;
        return status_unsuccessful;
    }
    return QNVCARD_STATUS_SUCCESS;
}

}  // namespace qnvdrv

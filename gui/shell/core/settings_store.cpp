/*
 * Holds settings in memory as sections of name and value pairs, read from and written to one text
 * file, and keeps recent-file lists in them. Load replaces the whole map and the setters change
 * only that map, so a change reaches the file when Save runs. A recent-file list has entries of
 * its own, which ReadList and WriteList copy from and to a store.
 */
#include "gui/shell/core/settings_store.h"

#include "gui/shell/core/strings.h"
#include "gui/shell/core/textfile.h"
#include "platform/paths.h"

#include <algorithm>
#include <set>
#include <sys/stat.h>

CSettingsStore::CSettingsStore(std::string path) : path_(std::move(path)) {}

std::string CSettingsStore::DefaultPath()
{
    std::string base = platform::env_or_empty("XDG_CONFIG_HOME");
    if (base.empty())
        base = platform::join_path(platform::env_or_empty("HOME"), ".config");
    return platform::join_path(base, "Vireon/Forgedesk/settings.ini");
}

bool CSettingsStore::Load()
{
    // Clearing comes before the open, so a failed Load leaves no settings and lookups give their
    // fallbacks.
    sections_.clear();
    CLineReader in;
    if (!in.Open(path_))
        return false;
    std::string line, section;
    while (in.Read(line) == CLineReader::kLine) {
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            // Naming the section creates it even when no values follow, so an empty section
            // survives the next Save.
            sections_[section];
            continue;
        }
        // Only the first "=" splits: "a=b=c" gives the name "a" and the value "b=c". A line
        // without one is dropped.
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            sections_[section][line.substr(0, eq)] = line.substr(eq + 1);
    }
    return true;
}

bool CSettingsStore::Save() const
{
    // Every missing folder level is made first.
    for (size_t slash = path_.find('/', 1); slash != std::string::npos; slash = path_.find('/', slash + 1))
        mkdir(path_.substr(0, slash).c_str(), 0777);
    CAtomicWriter out;
    if (!out.Open(path_))
        return false;
    for (const auto& [section, values] : sections_) {
        if (!out.WriteLine("[" + section + "]"))
            return false;
        for (const auto& [name, value] : values)
            if (!out.WriteLine(name + "=" + value))
                return false;
    }
    return out.Commit();
}

std::string CSettingsStore::GetString(const std::string& section, const std::string& name,
                                      const std::string& fallback) const
{
    auto s = sections_.find(section);
    if (s == sections_.end())
        return fallback;
    auto v = s->second.find(name);
    return v == s->second.end() ? fallback : v->second;
}

void CSettingsStore::SetString(const std::string& section, const std::string& name, const std::string& value)
{
    sections_[section][name] = value;
}

void CSettingsStore::RemoveValue(const std::string& section, const std::string& name)
{
    auto s = sections_.find(section);
    if (s != sections_.end())
        s->second.erase(name);
}

void CSettingsStore::RemoveSection(const std::string& section)
{
    // The trailing backslash keeps "ab" in place when "a" is removed, while "a\b" still goes.
    std::string below = section + "\\";
    for (auto s = sections_.begin(); s != sections_.end();) {
        if (s->first == section || s->first.rfind(below, 0) == 0)
            s = sections_.erase(s);
        else
            ++s;
    }
}

std::vector<std::string> CSettingsStore::SubSectionNames(const std::string& section) const
{
    std::string below = section + "\\";
    std::set<std::string> names;
    // The map is sorted, so names that share this prefix are adjacent and the loop can stop at the
    // first mismatch.
    for (auto s = sections_.lower_bound(below); s != sections_.end() && s->first.rfind(below, 0) == 0; ++s) {
        std::string rest = s->first.substr(below.size());
        // Below "a", both "a\b\c" and "a\b\d" are cut to "b", and the set keeps it once.
        rest = rest.substr(0, rest.find('\\'));
        if (!rest.empty())
            names.insert(rest);
    }
    return {names.begin(), names.end()};
}

const std::map<std::string, std::string>& CSettingsStore::Values(const std::string& section) const
{
    // A reference is returned, so the empty map must outlive the call.
    static const std::map<std::string, std::string> none;
    auto s = sections_.find(section);
    return s == sections_.end() ? none : s->second;
}

CRecentFileList::CRecentFileList(std::string section, std::string entry_format, int size)
    : section_(std::move(section)), entry_format_(std::move(entry_format)), size_(size)
{
}

void CRecentFileList::Add(const std::string& entry)
{
    // An entry already listed moves to the front: with c, b, a in the list, adding a gives a, c,
    // b.
    auto it = std::find(entries_.begin(), entries_.end(), entry);
    if (it != entries_.end())
        entries_.erase(it);
    entries_.insert(entries_.begin(), entry);
    if (static_cast<int>(entries_.size()) > size_)
        entries_.resize(static_cast<size_t>(size_));
}

void CRecentFileList::Remove(int index)
{
    if (index >= 0 && index < GetSize())
        entries_.erase(entries_.begin() + index);
}

void CRecentFileList::ReadList(const CSettingsStore& store)
{
    entries_.clear();
    // Gaps close up: values under numbers 1 and 3 alone become the entries at index 0 and 1.
    for (int i = 1; i <= size_; ++i) {
        std::string value = store.GetString(section_, Format(entry_format_.c_str(), i));
        if (!value.empty())
            entries_.push_back(value);
    }
}

void CRecentFileList::WriteList(CSettingsStore& store) const
{
    // Numbers past the last entry are removed, so a list that became shorter leaves no old values
    // behind.
    for (int i = 1; i <= size_; ++i) {
        std::string name = Format(entry_format_.c_str(), i);
        if (i <= GetSize())
            store.SetString(section_, name, entries_[static_cast<size_t>(i - 1)]);
        else
            store.RemoveValue(section_, name);
    }
}

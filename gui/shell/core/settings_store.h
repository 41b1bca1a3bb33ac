// The program's settings (what the registry held under the application's
// key): "$XDG_CONFIG_HOME/Vireon/Forgedesk/settings.ini" (default folder
// ~/.config), one "[section]" per key and "name=value" lines.
#pragma once

#include <map>
#include <string>
#include <vector>

class CSettingsStore {
public:
    // The settings file; a test or a second instance may name another.
    explicit CSettingsStore(std::string path = DefaultPath());
    static std::string DefaultPath();

    bool Load();
    bool Save() const;
    std::string GetString(const std::string& section, const std::string& name,
                          const std::string& fallback = std::string()) const;
    void SetString(const std::string& section, const std::string& name, const std::string& value);
    void RemoveValue(const std::string& section, const std::string& name);

    // Sections stand for registry keys: a key exists without values, and
    // its sub keys are the sections whose names continue it after a
    // backslash.
    bool HasSection(const std::string& section) const { return sections_.count(section) != 0; }
    void AddSection(const std::string& section) { sections_[section]; }
    // The section and every section below it.
    void RemoveSection(const std::string& section);
    // The names of the keys directly below the section, in name order.
    std::vector<std::string> SubSectionNames(const std::string& section) const;
    // The section's values by name; empty when there is no such section.
    const std::map<std::string, std::string>& Values(const std::string& section) const;

private:
    std::string path_;
    std::map<std::string, std::map<std::string, std::string>> sections_;
};

// The framework's recent-file list: the newest entry first, at most size
// entries, kept in a settings section as "<format %d>" values from 1 up.
class CRecentFileList {
public:
    CRecentFileList(std::string section, std::string entry_format, int size);

    void Add(const std::string& entry);
    void Remove(int index);
    int GetSize() const { return static_cast<int>(entries_.size()); }
    const std::string& operator[](int index) const { return entries_.at(static_cast<size_t>(index)); }
    void ReadList(const CSettingsStore& store);
    void WriteList(CSettingsStore& store) const;

private:
    std::string section_;
    std::string entry_format_;
    int size_;
    std::vector<std::string> entries_;
};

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
    // The names one level below a key ("a\\b" is below "a"), in name order,
    // of the keys that hold values.
    std::vector<std::string> SubKeys(const std::string& key) const;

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

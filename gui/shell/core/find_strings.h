// The history of find strings that every Find combo box, Find in Files and
// the editors' find share: most recent first, at most ten, kept in the
// settings as "Find1" to "Find10" of section "Settings\Find".
#pragma once

#include <string>
#include <vector>

class CSettingsStore;

class CFindStrings {
public:
    static constexpr size_t kMax = 10;

    // Reads "Find1", "Find2", ... up to the first empty or missing value.
    void Load(const CSettingsStore& store);
    // Writes the strings to "Find1".."FindN" and empties the rest.
    void Save(CSettingsStore& store) const;
    // The text becomes the most recent: an equal entry (compared exactly)
    // moves to the top, else a full history drops its oldest.
    void Add(const std::string& text);
    // Every non-empty string of the list in turn, so that the list's last
    // becomes the most recent.
    void Set(const std::vector<std::string>& list);

    const std::vector<std::string>& Get() const { return strings_; }

private:
    std::vector<std::string> strings_;
};

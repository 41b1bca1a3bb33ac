/*
 * Keeps the find history newest first in strings_ and copies it in that order to and from numbered
 * settings.
 */
#include "gui/shell/core/find_strings.h"

#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/strings.h"

#include <algorithm>

namespace {

const char kSection[] = "Settings\\Find";

}  // namespace

void CFindStrings::Load(const CSettingsStore& store)
{
    strings_.clear();
    for (size_t i = 1; i <= kMax; ++i) {
        std::string s = store.GetString(kSection, Format("Find%zu", i));
        if (s.empty())
            break;
        strings_.push_back(s);
    }
}

void CFindStrings::Save(CSettingsStore& store) const
{
    // All ten values are written, so strings left from a longer history do not come back on Load.
    for (size_t i = 1; i <= kMax; ++i)
        store.SetString(kSection, Format("Find%zu", i),
                        i <= strings_.size() ? strings_[i - 1] : std::string());
}

void CFindStrings::Add(const std::string& text)
{
    auto it = std::find(strings_.begin(), strings_.end(), text);
    if (it != strings_.end())
        strings_.erase(it);
    else if (strings_.size() >= kMax)
        strings_.pop_back();
    strings_.insert(strings_.begin(), text);
}

void CFindStrings::Set(const std::vector<std::string>& list)
{
    strings_.clear();
    // Empty strings are skipped because Load would stop at one. The list "a", "b", "a" ends as
    // "a", "b".
    for (const std::string& s : list)
        if (!s.empty())
            Add(s);
}

/*
 * Loads the tips into memory and picks one by number, wrapping round at either end. The number and
 * the start-up switch travel separately through the settings store: ReadSettings moves on by one
 * from the stored number, and WriteSettings stores current as it is.
 */
#include "gui/shell/core/tip_file.h"

#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/strings.h"

#include <cstdlib>
#include <fstream>

bool CTipOfTheDay::Load(const std::string& path)
{
    tips_.clear();
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Trimmed before the test, so an indented ";" line is skipped too.
        std::string tip = TrimBlanks(line);
        if (tip.empty() || tip[0] == ';')
            continue;
        tips_.push_back(tip);
    }
    return true;
}

std::string CTipOfTheDay::Tip(int number) const
{
    if (tips_.empty())
        return std::string();
    int count = static_cast<int>(tips_.size());
    // The second % brings negative numbers into range: with 5 tips, 7 gives index 2 and -1 gives
    // 4.
    return tips_[static_cast<size_t>(((number % count) + count) % count)];
}

namespace {

int ReadInt(const CSettingsStore& store, const char* name, int fallback)
{
    std::string text = store.GetString("TipOfTheDay", name);
    if (text.empty())
        return fallback;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number: "12x" gives the fallback.
    return end && *end == '\0' ? static_cast<int>(value) : fallback;
}

}  // namespace

void CTipOfTheDay::ReadSettings(const CSettingsStore& store)
{
    current = ReadInt(store, "CurrentTip", 0) + 1;
    show_at_startup = ReadInt(store, "ShowAtStartup", 1) != 0;
}

void CTipOfTheDay::WriteSettings(CSettingsStore& store) const
{
    store.SetString("TipOfTheDay", "CurrentTip", std::to_string(current));
    store.SetString("TipOfTheDay", "ShowAtStartup", show_at_startup ? "1" : "0");
}

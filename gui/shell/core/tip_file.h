// The tip of the day: the tips of "Forgedesk.tip" in the program's folder
// (one a line; blank lines and lines that begin with ";" are no tips), the
// number of the tip shown last and whether tips show at start-up, both
// kept in the settings.
#pragma once

#include <string>
#include <vector>

class CSettingsStore;

class CTipOfTheDay {
public:
    // Reads the tips; false (and no tips) when the file cannot be read.
    bool Load(const std::string& path);
    const std::vector<std::string>& Tips() const { return tips_; }
    // The tip of a number: numbers run on past the last tip from the first
    // again; empty without tips.
    std::string Tip(int number) const;

    // The settings' "TipOfTheDay" values; the tip to show next is the one
    // after the one shown last.
    void ReadSettings(const CSettingsStore& store);
    void WriteSettings(CSettingsStore& store) const;

    int current = 0;
    bool show_at_startup = true;

private:
    std::vector<std::string> tips_;
};

// The colour buttons' shared palette: 20 colours and their order of recent
// use (rank 1 the colour chosen last, 20 the one chosen longest ago), kept
// in the settings under "ColorData" as the registry kept them, the colours
// as 4-byte little-endian 0x00BBGGRR values.
#pragma once

#include "gui/shell/core/host.h"

#include <array>
#include <cstddef>
#include <cstdint>

class CSettingsStore;

class CColorTable {
public:
    static constexpr int kCount = 20;

    CColorTable() { Reset(); }

    // The default colours and ranks.
    void Reset();
    // Reads "ColorTable" and "MRU"; when either is missing, too short, or
    // the ranks are not the numbers 1 to 20 once each, the defaults. True
    // when both were read and taken.
    bool Load(const CSettingsStore& store);
    // Writes both values; false when the settings cannot be saved.
    bool Save(CSettingsStore& store) const;

    ColourRef Color(int index) const { return colors_[static_cast<size_t>(index)]; }
    int Rank(int index) const { return ranks_[static_cast<size_t>(index)]; }
    // The colour was chosen: every colour used more recently moves down a
    // rank and it becomes rank 1.
    void Use(int index);
    // A colour from the system's chooser: found in the table, or put in the
    // place of the colour used longest ago; then used. Gives its index.
    int UseOther(ColourRef color);

private:
    std::array<ColourRef, kCount> colors_{};
    std::array<uint8_t, kCount> ranks_{};
};

// The one palette of the program's colour buttons.
CColorTable& SharedColorTable();

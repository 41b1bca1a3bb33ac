/*
 * Keeps a palette of 20 colours with a recency rank for each, and moves both between memory and a
 * settings store. The ranks always hold the numbers 1 to 20 once each: Reset builds such an order,
 * Load accepts no other, and Use only rearranges it. UseOther relies on this to find the one place
 * of rank 20 that it may overwrite. Save writes the layout that Load reads, so the two must change
 * together.
 */
#include "gui/shell/editor/color_table.h"

#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/template_registry.h"

#include <vector>

namespace {

constexpr const char* kSection = "ColorData";

constexpr ColourRef kDefaults[CColorTable::kCount] = {
    MakeColourRef(0, 0, 0),       MakeColourRef(128, 0, 0),     MakeColourRef(0, 128, 0),
    MakeColourRef(128, 128, 0),   MakeColourRef(0, 0, 128),     MakeColourRef(128, 0, 128),
    MakeColourRef(0, 128, 128),   MakeColourRef(192, 192, 192), MakeColourRef(192, 220, 192),
    MakeColourRef(166, 202, 240), MakeColourRef(255, 251, 240), MakeColourRef(160, 160, 164),
    MakeColourRef(128, 128, 128), MakeColourRef(255, 0, 0),     MakeColourRef(0, 255, 0),
    MakeColourRef(255, 255, 0),   MakeColourRef(0, 0, 255),     MakeColourRef(255, 0, 255),
    MakeColourRef(0, 255, 255),   MakeColourRef(255, 255, 255)};

}  // namespace

void CColorTable::Reset()
{
    for (int i = 0; i < kCount; ++i)
        colors_[static_cast<size_t>(i)] = kDefaults[i];
    // Places 0 to 9 get the odd ranks 1, 3 up to 19, and places 10 to 19 the even ranks 20, 18
    // down to 2. Until a colour is used, place 10 is thus the one an unknown colour replaces.
    for (int i = 0; i < 10; ++i) {
        ranks_[static_cast<size_t>(i)] = static_cast<uint8_t>(2 * i + 1);
        ranks_[static_cast<size_t>(10 + i)] = static_cast<uint8_t>(20 - 2 * i);
    }
}

bool CColorTable::Load(const CSettingsStore& store)
{
    std::vector<uint8_t> table, mru;
    bool read = DecodeBinary(store.GetString(kSection, "ColorTable"), table) &&
                DecodeBinary(store.GetString(kSection, "MRU"), mru);
    // The ranks must name every place once, or choosing a colour would
    // leave two of the same rank (and "Other..." no place to replace).
    bool sound = read && table.size() >= 4 * kCount && mru.size() >= kCount;
    // One entry more than there are ranks, so that a rank can index it directly.
    bool seen[kCount + 1] = {};
    // Testing sound first keeps the loop from reading an mru that is too short.
    for (int i = 0; sound && i < kCount; ++i) {
        uint8_t r = mru[static_cast<size_t>(i)];
        if (r < 1 || r > kCount || seen[r])
            sound = false;
        else
            seen[r] = true;
    }
    if (!sound) {
        Reset();
        return false;
    }
    for (size_t i = 0; i < kCount; ++i) {
        // The fourth byte is reserved.
        colors_[i] = static_cast<uint32_t>(table[4 * i]) | static_cast<uint32_t>(table[4 * i + 1]) << 8 |
                     static_cast<uint32_t>(table[4 * i + 2]) << 16;
        ranks_[i] = mru[i];
    }
    return true;
}

bool CColorTable::Save(CSettingsStore& store) const
{
    std::vector<uint8_t> table, mru(ranks_.begin(), ranks_.end());
    for (ColourRef c : colors_)
        for (int shift = 0; shift < 32; shift += 8)
            table.push_back(static_cast<uint8_t>(c >> shift));
    store.SetString(kSection, "ColorTable", EncodeBinary(table));
    store.SetString(kSection, "MRU", EncodeBinary(mru));
    return store.Save();
}

void CColorTable::Use(int index)
{
    uint8_t rank = ranks_[static_cast<size_t>(index)];
    // Using the colour of rank 5 turns ranks 1 to 4 into 2 to 5 and leaves 6 to 20 alone.
    for (uint8_t& r : ranks_)
        if (r < rank)
            ++r;
    ranks_[static_cast<size_t>(index)] = 1;
}

int CColorTable::UseOther(ColourRef color)
{
    int index = -1;
    // If the table holds a colour twice, the last place wins.
    for (int i = 0; i < kCount; ++i)
        if (colors_[static_cast<size_t>(i)] == color)
            index = i;
    if (index < 0) {
        for (int i = 0; i < kCount; ++i)
            if (ranks_[static_cast<size_t>(i)] == kCount)
                index = i;
        colors_[static_cast<size_t>(index)] = color;
    }
    Use(index);
    return index;
}

CColorTable& SharedColorTable()
{
    // Built with the default colours on the first call; stored ones appear only after a Load.
    static CColorTable table;
    return table;
}

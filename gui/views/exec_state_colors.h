// What a thread did in a cycle, as a colour (0x00BBGGRR): the thread
// history's lines and the code windows' instruction arrows draw with these
// four. The debug manager keeps the one record and stores it; the windows
// take copies.
#pragma once

#include <cstdint>
#include <vector>

// A new record holds the defaults: yellow aborted, black executing, red
// stalled, blue idle.
struct CExecStateColors {
    uint32_t aborted = 0x0000FFFF;
    uint32_t executing = 0x00000000;
    uint32_t stalled = 0x000000FF;
    uint32_t idle = 0x00FF0000;

    void SetDefaults() { *this = CExecStateColors(); }
    bool operator==(const CExecStateColors&) const = default;

    // The stored form: the four in field order, 4 bytes each, least
    // significant byte first.
    std::vector<uint8_t> ToBytes() const;
    // False, and the record unchanged, for bytes of another length.
    bool FromBytes(const std::vector<uint8_t>& bytes);
};

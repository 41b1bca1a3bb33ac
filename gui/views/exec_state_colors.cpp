/*
 * Converts the four colours to and from their 16-byte stored form; both directions must keep the
 * same field and byte order.
 */
#include "gui/views/exec_state_colors.h"

#include <array>
#include <cstddef>

std::vector<uint8_t> CExecStateColors::ToBytes() const
{
    std::vector<uint8_t> bytes;
    for (uint32_t c : {aborted, executing, stalled, idle})
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<uint8_t>(c >> (8 * b)));
    return bytes;
}

bool CExecStateColors::FromBytes(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() != 16)
        return false;
    const std::array<uint32_t*, 4> fields{&aborted, &executing, &stalled, &idle};
    // Each byte is widened to uint32_t before the shift, since a promoted int could overflow at <<
    // 24.
    for (size_t i = 0; i < 4; ++i)
        *fields[i] = uint32_t{bytes[4 * i]} | uint32_t{bytes[4 * i + 1]} << 8 |
                     uint32_t{bytes[4 * i + 2]} << 16 | uint32_t{bytes[4 * i + 3]} << 24;
    return true;
}

// Frames of the framed channel link as they travel (see debugclient/scomm.h):
// made here apart from either end's coder, and taken apart again, for the
// harnesses that play one end of the link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/agent/agent_core.h"

namespace fuzz {

// The bytes of one frame on the wire: 01 02, the header, the payload, the
// CRC, 01 03, every 01 between the markers doubled.
inline std::vector<uint8_t> wire_frame(int kind, int destination, int source, const uint8_t* payload,
                                       size_t n)
{
    std::vector<uint8_t> content;
    const uint16_t header = uint16_t(source << 9 | destination << 2 | kind);
    content.push_back(uint8_t(header)), content.push_back(uint8_t(header >> 8));
    content.insert(content.end(), payload, payload + n);
    const uint16_t crc = dbgagent::image_crc16(content.data(), content.size());
    content.push_back(uint8_t(crc)), content.push_back(uint8_t(crc >> 8));
    std::vector<uint8_t> wire{0x01, 0x02};
    for (uint8_t b : content) {
        if (b == 0x01)
            wire.push_back(0x01);
        wire.push_back(b);
    }
    wire.push_back(0x01), wire.push_back(0x03);
    return wire;
}

inline std::vector<uint8_t> wire_frame(int kind, int destination, int source, const std::string& payload)
{
    return wire_frame(kind, destination, source, reinterpret_cast<const uint8_t*>(payload.data()),
                      payload.size());
}

struct Link_frame {
    int kind = 0, destination = 0, source = 0;
    std::vector<uint8_t> payload;
};

// The frames of a stream that one end wrote whole (each write one frame
// or more): false when a write holds anything else, or a frame whose CRC
// is wrong.
inline bool split_frames(const std::vector<uint8_t>& wire, std::vector<Link_frame>& out)
{
    size_t at = 0;
    while (at < wire.size()) {
        if (wire.size() - at < 4 || wire[at] != 0x01 || wire[at + 1] != 0x02)
            return false;
        at += 2;
        std::vector<uint8_t> content;
        for (;;) {
            if (at + 1 >= wire.size())
                return false;
            if (wire[at] == 0x01) {
                if (wire[at + 1] == 0x03)
                    break;
                if (wire[at + 1] != 0x01)
                    return false;
                content.push_back(0x01);
                at += 2;
                continue;
            }
            content.push_back(wire[at++]);
        }
        at += 2;
        if (content.size() < 4)
            return false;
        const uint16_t crc = uint16_t(content[content.size() - 2] | content[content.size() - 1] << 8);
        if (dbgagent::image_crc16(content.data(), content.size() - 2) != crc)
            return false;
        const uint16_t header = uint16_t(content[0] | content[1] << 8);
        out.push_back({header & 3, header >> 2 & 0x7F, header >> 9 & 0x7F,
                       std::vector<uint8_t>(content.begin() + 2, content.end() - 2)});
    }
    return true;
}

}  // namespace fuzz

// The images' CRC-16, in a unit of its own: the readers of images (the
// development environment's) use it without the writer.
#include "linker/uof_writer.h"

#include <array>

namespace mclink {
namespace {

constexpr std::array<uint16_t, 256> make_crc_table()
{
    std::array<uint16_t, 256> table{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t v = b << 8;
        for (int i = 0; i < 8; ++i)
            v = (v & 0x8000) ? (v << 1) ^ 0x1021 : v << 1;
        table[b] = static_cast<uint16_t>(v);
    }
    return table;
}
constexpr std::array<uint16_t, 256> crc_table = make_crc_table();

}  // namespace

uint16_t crc16(const uint8_t* data, size_t size)
{
    uint16_t v = 0;
    for (size_t i = 0; i < size; ++i)
        v = static_cast<uint16_t>((v << 8) ^ crc_table[((v >> 8) ^ data[i]) & 0xFF]);
    return v;
}

}  // namespace mclink

// Little-endian words of save files, as the state kinds write their
// records: every integer a 4-byte little-endian word, written field by field.
#pragma once

#include <cstdint>
#include <cstdio>

namespace kinds_io {

// 1 when the word was written, 0 when the file refused it.
inline int put_word(FILE* f, int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    const unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    return std::fwrite(b, 1, 4, f) == 4 ? 1 : 0;
}

// 1 with the word in *v, 0 at a short read (*v untouched).
inline int get_word(FILE* f, int32_t* v)
{
    unsigned char b[4];
    if (std::fread(b, 1, 4, f) != 4)
        return 0;
    *v = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                              (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
    return 1;
}

inline int put_byte(FILE* f, uint8_t v)
{
    return std::fputc(v, f) == EOF ? 0 : 1;
}

inline int get_byte(FILE* f, uint8_t* v)
{
    const int c = std::fgetc(f);
    if (c == EOF)
        return 0;
    *v = static_cast<uint8_t>(c);
    return 1;
}

}  // namespace kinds_io

// Device-independent bitmaps without windows: a Windows bitmap file
// (".bmp") read and checked, its colour table as a palette, its pixels
// decoded for drawing, and the file written again. A file whose offsets
// or counts do not fit is refused with a message that says what is wrong;
// nothing read from a file is trusted before it is checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The bitmap information header's first 40 bytes, little-endian.
struct CBitmapInfoHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;  // negative: the rows run from the top
    uint16_t planes = 1;
    uint16_t bit_count = 0;
    uint32_t compression = 0;  // 0 plain, 1 8-bit runs, 2 4-bit runs, 3 bit fields
    uint32_t image_size = 0;
    int32_t x_pels_per_meter = 0;
    int32_t y_pels_per_meter = 0;
    uint32_t clr_used = 0;
    uint32_t clr_important = 0;
};

class CDib {
public:
    static constexpr uint16_t kFileType = 19778;  // "BM"
    static constexpr uint32_t kPlain = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;

    bool IsLoaded() const { return loaded_; }
    // The header's width and height (rows counted either way); 0 without
    // a bitmap.
    int GetWidth() const { return loaded_ ? header_.width : 0; }
    int GetHeight() const;
    // The colour-table entries: the header's count of colours used when
    // not 0, else 2, 16 or 256 for 1, 4 or 8 bits per pixel, else none.
    int NumColors() const;
    int PaletteSize() const { return loaded_ ? NumColors() * 4 : 0; }
    const CBitmapInfoHeader& Header() const { return header_; }

    // Loads a bitmap file: the number of bytes read, 0 when the file
    // cannot be read or is refused (GetError says why).
    size_t Read(const std::string& path);
    // The same over a file's bytes; name is what the messages call it.
    size_t ReadBytes(const std::vector<uint8_t>& bytes, const std::string& name);
    // Writes the bitmap with a 40-byte information header: the number of
    // bytes written, 0 without a bitmap or when the file cannot be written.
    size_t Write(const std::string& path) const;
    std::vector<uint8_t> WriteBytes() const;
    void Free();
    const std::string& GetError() const { return error_; }

    // The palette made from the colour table (0xFFRRGGBB, one per colour);
    // none for a bitmap without a table. False only without a bitmap.
    bool MakePalette();
    const std::vector<uint32_t>& Palette() const { return palette_; }

    // The pixels as 0xFFRRGGBB, the top row first; false without a bitmap.
    // A colour index past the table shows black.
    bool Decode(std::vector<uint32_t>& pixels) const;

    // A bitmap made in memory: plain rows from the bottom up, each padded
    // to whole 32-bit words; colors (0x00RRGGBB) for 1, 4 and 8 bits.
    bool Create(int width, int height, int bit_count, const std::vector<uint32_t>& colors,
                const std::vector<uint8_t>& rows);

    // Bytes of one padded pixel row.
    static uint64_t RowSize(int32_t width, uint16_t bit_count);

private:
    size_t Refuse(int id, const std::string& name, const char* reason);
    bool DecodeRle(std::vector<uint32_t>& pixels) const;
    uint32_t IndexColor(uint32_t index) const;

    bool loaded_ = false;
    CBitmapInfoHeader header_;
    std::vector<uint32_t> colors_;   // as stored: blue, green, red, reserved
    uint32_t masks_[3] = {0, 0, 0};  // red, green, blue of a bit-field bitmap
    std::vector<uint8_t> bits_;
    std::vector<uint32_t> palette_;
    std::string error_;
};

// Where a bitmap is drawn inside an area: unscaled and centred when it
// fits, else scaled to the full width or height, keeping its proportions,
// and centred the other way.
struct CDibRect {
    int x = 0, y = 0, width = 0, height = 0;
};
CDibRect DibTargetRect(const CDibRect& area, int bitmap_width, int bitmap_height);

/*
 * Reads, checks, decodes, builds and writes bitmap files, with plain, bit-field or run-length
 * coded pixels. ReadBytes checks the sizes and offsets in the headers before relying on them, and
 * Create checks its arguments; Decode indexes the plain rows without further tests and depends on
 * that. The pixel bytes stay in bits_ as stored, and decoding turns them into opaque 0xAARRGGBB
 * values, top row first. loaded_ tells whether there is a picture: loading starts with Free, and a
 * refused load ends empty. DibTargetRect computes where a picture goes in a given area.
 */
#include "gui/shell/editor/dib.h"

#include "gui/shell/core/strings.h"
#include "platform/output_file.h"

#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

// Sizes as stored in the file, 54 bytes together. Fields are read at byte offsets, so the padding
// of a struct plays no part.
constexpr size_t kFileHeader = 14;
constexpr size_t kInfoHeader = 40;
// Larger pictures are refused rather than allocated: a preview never
// needs them, and a damaged size would otherwise claim gigabytes.
constexpr uint64_t kMaxPixels = uint64_t{1} << 24;
// ReadBytes applies this before it negates the height or multiplies the sides, so neither step can
// overflow.
constexpr int32_t kMaxSide = 1 << 16;

// Little-endian and without a bounds check: the caller must know that both bytes lie inside the
// vector.
uint16_t Get16(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

uint32_t Get32(const std::vector<uint8_t>& b, size_t at)
{
    // Each byte is widened before its shift, because an int shifted left by 24 could reach the
    // sign bit.
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// One channel of a bit-field pixel, scaled to eight bits.
uint32_t Channel(uint32_t pixel, uint32_t mask)
{
    // Without a set bit the shift below would be 32, which is undefined for a 32-bit value.
    if (mask == 0)
        return 0;
    int shift = std::countr_zero(mask);
    uint32_t value = (pixel & mask) >> shift;
    // Mask 0x7C00 gives a shift of 10 and 5 bits, so values 0 to 31 are stretched to 0 to 255: 16
    // becomes 16 * 255 / 31 = 131.
    int bits = std::countr_one(mask >> shift);
    // Wider channels keep their top eight bits. Returning here also keeps 1u << bits from being
    // shifted by 32 for a full mask.
    if (bits >= 8)
        return (value >> (bits - 8)) & 0xFF;
    return value * 255 / ((1u << bits) - 1);
}

}  // namespace

// Rows are padded to a multiple of four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32
// gives 3 words, so 12 bytes instead of 9. The sum is done in 64 bits so that it cannot overflow
// for a positive width.
uint64_t CDib::RowSize(int32_t width, uint16_t bit_count)
{
    return (static_cast<uint64_t>(bit_count) * static_cast<uint64_t>(width) + 31) / 32 * 4;
}

// The sign of the stored height tells only the order of the rows, so callers get the count without
// it. It is 0 while nothing is loaded, which DecodeRle feels too.
int CDib::GetHeight() const
{
    if (!loaded_)
        return 0;
    return header_.height < 0 ? -header_.height : header_.height;
}

// A count of 0 in the header stands for the full table of a depth up to 8 bits, and for no table
// at the greater depths. A 24-bit picture may still carry a table if its header gives a count.
int CDib::NumColors() const
{
    if (header_.clr_used != 0)
        return static_cast<int>(header_.clr_used);
    switch (header_.bit_count) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

// Leaves error_ alone, so a message set by a failed load outlives the picture.
void CDib::Free()
{
    loaded_ = false;
    header_ = CBitmapInfoHeader{};
    colors_.clear();
    masks_[0] = masks_[1] = masks_[2] = 0;
    bits_.clear();
    palette_.clear();
}

// Returns 0, the failure result of ReadBytes, so that a check can refuse and return in one
// statement.
size_t CDib::Refuse(int id, const std::string& name, const char* reason)
{
    Free();
    error_ = FormatId(id, name.c_str(), reason);
    return 0;
}

size_t CDib::Read(const std::string& path)
{
    // ReadBytes frees as well, but a file that cannot be opened never gets that far and must not
    // leave the earlier picture in place.
    Free();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error_ = FormatId(IDS_ERROR_OPENING_FILE, path.c_str());
        return 0;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error_ = FormatId(IDS_ERROR_READING_FILE, path.c_str());
        return 0;
    }
    return ReadBytes(bytes, path);
}

size_t CDib::ReadBytes(const std::vector<uint8_t>& b, const std::string& name)
{
    Free();
    error_.clear();
    const size_t length = b.size();
    // The length is tested first because Get16 does not check it. The 14 bytes required here also
    // cover the offset read below.
    if (length < kFileHeader || Get16(b, 0) != kFileType) {
        error_ = FormatId(IDS_INCORRECT_FILE_TYPE, name.c_str());
        return 0;
    }
    const uint32_t offset = Get32(b, 10);
    if (length < kFileHeader + kInfoHeader)
        return Refuse(IDS_BITMAP_DAMAGED, name, "the file ends inside its headers");
    CBitmapInfoHeader h;
    h.size = Get32(b, 14);
    h.width = static_cast<int32_t>(Get32(b, 18));
    h.height = static_cast<int32_t>(Get32(b, 22));
    h.planes = Get16(b, 26);
    h.bit_count = Get16(b, 28);
    h.compression = Get32(b, 30);
    h.image_size = Get32(b, 34);
    h.x_pels_per_meter = static_cast<int32_t>(Get32(b, 38));
    h.y_pels_per_meter = static_cast<int32_t>(Get32(b, 42));
    h.clr_used = Get32(b, 46);
    h.clr_important = Get32(b, 50);

    if (h.size < kInfoHeader)
        return Refuse(IDS_BITMAP_NOT_READ, name, "its information header is of an older, shorter kind");
    // The subtraction cannot wrap, as length is at least 54 here, while adding to a huge size
    // field could where size_t has 32 bits.
    if (h.size > length - kFileHeader)
        return Refuse(IDS_BITMAP_DAMAGED, name, "its information header is longer than the file");
    if (offset < kFileHeader + h.size || offset > length)
        return Refuse(IDS_BITMAP_DAMAGED, name,
                      "the offset of its pixel rows lies outside the file or inside its headers");
    if (h.width <= 0 || h.width > kMaxSide || h.height == 0 || h.height < -kMaxSide || h.height > kMaxSide)
        return Refuse(IDS_BITMAP_DAMAGED, name, "its width or height is out of range");
    const int32_t rows = h.height < 0 ? -h.height : h.height;
    if (static_cast<uint64_t>(h.width) * static_cast<uint64_t>(rows) > kMaxPixels)
        return Refuse(IDS_BITMAP_NOT_READ, name, "it is too large to be shown");
    if (h.planes != 1)
        return Refuse(IDS_BITMAP_DAMAGED, name, "its count of planes is not 1");
    switch (h.bit_count) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default:
        return Refuse(IDS_BITMAP_DAMAGED, name, "its count of bits per pixel is not 1, 4, 8, 16, 24 or 32");
    }
    const bool compression_fits = h.compression == kPlain || (h.compression == kRle8 && h.bit_count == 8) ||
                                  (h.compression == kRle4 && h.bit_count == 4) ||
                                  (h.compression == kBitFields && (h.bit_count == 16 || h.bit_count == 32));
    if (!compression_fits)
        return Refuse(IDS_BITMAP_NOT_READ, name,
                      "its compression is unknown or does not suit its bits per pixel");
    // DecodeRle places rows from the bottom up and knows no other order.
    if ((h.compression == kRle8 || h.compression == kRle4) && h.height < 0)
        return Refuse(IDS_BITMAP_DAMAGED, name, "a compressed bitmap cannot run from the top");
    if (h.clr_used > 256)
        return Refuse(IDS_BITMAP_DAMAGED, name, "its count of colours is larger than 256");

    // Bit-field masks follow a 40-byte header, or are its own next fields.
    size_t table = kFileHeader + h.size;
    if (h.compression == kBitFields) {
        // A header of 52 bytes or more holds the masks itself, at offset 54. After a shorter one
        // they stand between header and colour table, so the table moves on by 12 bytes: with a
        // 40-byte header from 54 to 66.
        size_t at = h.size >= kInfoHeader + 12 ? kFileHeader + kInfoHeader : table;
        if (at + 12 > offset)
            return Refuse(IDS_BITMAP_DAMAGED, name, "its colour masks lie past the start of its pixel rows");
        for (int i = 0; i < 3; ++i)
            masks_[i] = Get32(b, at + 4 * static_cast<size_t>(i));
        if (at == table)
            table += 12;
    }
    // Stored before the picture is accepted because NumColors reads it; a later Refuse clears it
    // again.
    header_ = h;
    const size_t colors = static_cast<size_t>(NumColors());
    if (table + colors * 4 > offset)
        return Refuse(IDS_BITMAP_DAMAGED, name, "its colour table runs into its pixel rows");
    colors_.resize(colors);
    for (size_t i = 0; i < colors; ++i)
        colors_[i] = Get32(b, table + 4 * i);

    const size_t data = length - offset;
    // The length of compressed rows is known only by decoding them, so everything up to the end of
    // the file is kept. Plain rows are cut to their exact size, which WriteBytes relies on.
    if (h.compression == kRle8 || h.compression == kRle4) {
        bits_.assign(b.begin() + offset, b.end());
    } else {
        uint64_t need = RowSize(h.width, h.bit_count) * static_cast<uint64_t>(rows);
        if (need > data)
            return Refuse(IDS_BITMAP_DAMAGED, name, "the file ends before its last pixel row");
        bits_.assign(b.begin() + offset, b.begin() + offset + static_cast<ptrdiff_t>(need));
    }
    // Set before the trial decoding, since GetHeight gives 0 rows until then and MakePalette does
    // nothing. If the trial fails, Refuse takes it back.
    loaded_ = true;
    if (h.compression == kRle8 || h.compression == kRle4) {
        std::vector<uint32_t> probe;
        if (!DecodeRle(probe))
            return Refuse(IDS_BITMAP_DAMAGED, name, "its compressed rows run past the picture");
    }
    MakePalette();
    return length;
}

// Table entries are stored as blue, green, red and a fourth byte. The bytes 00 80 FF 00 read as
// 0x00FF8000 and become 0xFFFF8000, the fourth byte giving way to full opacity.
bool CDib::MakePalette()
{
    palette_.clear();
    if (!loaded_)
        return false;
    for (uint32_t c : colors_)
        palette_.push_back(0xFF000000u | (c & 0x00FFFFFFu));
    return true;
}

// An index beyond the table gives opaque black, so a short colour table cannot cause a read
// outside it.
uint32_t CDib::IndexColor(uint32_t index) const
{
    return index < colors_.size() ? 0xFF000000u | (colors_[index] & 0x00FFFFFFu) : 0xFF000000u;
}

bool CDib::Decode(std::vector<uint32_t>& pixels) const
{
    pixels.clear();
    if (!loaded_)
        return false;
    if (header_.compression == kRle8 || header_.compression == kRle4)
        return DecodeRle(pixels);
    const size_t width = static_cast<size_t>(header_.width);
    const size_t rows = static_cast<size_t>(GetHeight());
    const size_t row_size = static_cast<size_t>(RowSize(header_.width, header_.bit_count));
    const bool bit_fields = header_.compression == kBitFields;
    pixels.resize(width * rows);
    for (size_t r = 0; r < rows; ++r) {
        // Stored rows run from the bottom unless the height is negative.
        const uint8_t* row = bits_.data() + r * row_size;
        // With 3 rows stored from the bottom, stored row 0 becomes row 2 of the result.
        size_t y = header_.height < 0 ? r : rows - 1 - r;
        uint32_t* out = pixels.data() + y * width;
        for (size_t x = 0; x < width; ++x) {
            switch (header_.bit_count) {
            // The leftmost pixel is in the highest bit, so pixel 0 needs a shift of 7 and pixel 7
            // none.
            case 1: out[x] = IndexColor((row[x / 8] >> (7 - x % 8)) & 1); break;
            // Even pixels are in the high half of the byte, odd ones in the low half.
            case 4: out[x] = IndexColor((row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF); break;
            case 8: out[x] = IndexColor(row[x]); break;
            case 16: {
                uint32_t v = static_cast<uint32_t>(row[2 * x] | row[2 * x + 1] << 8);
                // Without masks of its own, a 16-bit pixel has five bits each for red, green and
                // blue, and its top bit is ignored.
                uint32_t m[3] = {0x7C00, 0x03E0, 0x001F};
                if (bit_fields)
                    m[0] = masks_[0], m[1] = masks_[1], m[2] = masks_[2];
                out[x] = 0xFF000000u | Channel(v, m[0]) << 16 | Channel(v, m[1]) << 8 | Channel(v, m[2]);
                break;
            }
            // The bytes are stored as blue, green, red.
            case 24: out[x] = 0xFF000000u | row[3 * x + 2] << 16 | row[3 * x + 1] << 8 | row[3 * x]; break;
            case 32: {
                const uint8_t* p = row + 4 * x;
                uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                             static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
                if (bit_fields)
                    out[x] = 0xFF000000u | Channel(v, masks_[0]) << 16 | Channel(v, masks_[1]) << 8 |
                             Channel(v, masks_[2]);
                else
                    out[x] = 0xFF000000u | (v & 0x00FFFFFFu);
                break;
            }
            default: break;
            }
        }
    }
    return true;
}

bool CDib::DecodeRle(std::vector<uint32_t>& pixels) const
{
    const size_t width = static_cast<size_t>(header_.width);
    const size_t rows = static_cast<size_t>(GetHeight());
    const bool four = header_.compression == kRle4;
    // Filling with colour 0 first settles the pixels that the data skips by a move or an early end
    // of line.
    pixels.assign(width * rows, IndexColor(0));
    size_t x = 0, y = 0, i = 0;
    // Writes outside the picture are dropped, but x still advances, which lets the checks after a
    // run notice that it was too long. y counts from the bottom.
    auto put = [&](uint32_t index) {
        if (x < width && y < rows)
            pixels[(rows - 1 - y) * width + x] = IndexColor(index);
        ++x;
    };
    while (i + 1 < bits_.size()) {
        uint8_t count = bits_[i], value = bits_[i + 1];
        i += 2;
        if (count > 0) {
            // In the 4-bit form a run alternates between the two halves of its byte: count 5 with
            // value 0x12 gives 1, 2, 1, 2, 1.
            for (int k = 0; k < count; ++k)
                put(four ? (k % 2 ? value & 0xF : value >> 4) : value);
            // x may equal width, as a full row leaves it there until the end-of-line mark.
            if (x > width)
                return false;
            continue;
        }
        switch (value) {
        case 0:  // end of line
            x = 0;
            ++y;
            break;
        case 1: return true;  // end of bitmap
        case 2:               // move right and up
            if (i + 1 >= bits_.size())
                return false;
            x += bits_[i];
            y += bits_[i + 1];
            i += 2;
            break;
        default: {  // a run of value literal pixels, padded to a word
            // Two 4-bit pixels share a byte, rounded up: 5 pixels take 3 bytes, and one byte of
            // padding brings i forward by 4.
            size_t bytes = four ? (value + 1u) / 2 : value;
            if (i + bytes > bits_.size())
                return false;
            for (int k = 0; k < value; ++k)
                put(four ? (k % 2 ? bits_[i + k / 2] & 0xF : bits_[i + k / 2] >> 4) : bits_[i + k]);
            i += bytes + (bytes % 2);
            if (x > width)
                return false;
        }
        }
        // y may equal rows, because an end-of-line mark after the top row is allowed.
        if (y > rows)
            return false;
    }
    // Data that stops without its end mark leaves the rest in colour 0.
    return true;
}

// Builds a picture from rows already padded as RowSize says and running from the bottom, since the
// height is positive. Two rows of 3 pixels at 24 bits must come as exactly 24 bytes. Free runs
// first, so a refused call leaves the bitmap empty.
bool CDib::Create(int width, int height, int bit_count, const std::vector<uint32_t>& colors,
                  const std::vector<uint8_t>& rows)
{
    Free();
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return false;
    if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 24 && bit_count != 32)
        return false;
    // Only depths up to 8 bits take a table, as their pixels are indexes into it.
    if (colors.size() > 256 || (bit_count > 8 && !colors.empty()))
        return false;
    uint64_t need = RowSize(width, static_cast<uint16_t>(bit_count)) * static_cast<uint64_t>(height);
    if (rows.size() != need)
        return false;
    header_.width = width;
    header_.height = height;
    header_.bit_count = static_cast<uint16_t>(bit_count);
    header_.clr_used = static_cast<uint32_t>(colors.size());
    colors_ = colors;
    bits_ = rows;
    loaded_ = true;
    MakePalette();
    return true;
}

std::vector<uint8_t> CDib::WriteBytes() const
{
    std::vector<uint8_t> out;
    if (!loaded_)
        return out;
    CBitmapInfoHeader h = header_;
    // The header is written in its 40-byte form whatever its length when read, so fields beyond
    // that are dropped and bit-field masks go behind it, where ReadBytes looks for them.
    h.size = kInfoHeader;
    const bool rle = h.compression == kRle8 || h.compression == kRle4;
    // Compressed rows are written as they were read, whatever the header
    // claimed their size to be.
    if (rle)
        h.image_size = static_cast<uint32_t>(bits_.size());
    else
        h.image_size =
            static_cast<uint32_t>(RowSize(h.width, h.bit_count) * static_cast<uint64_t>(GetHeight()));
    const uint32_t masks = h.compression == kBitFields ? 12 : 0;
    // An 8-bit picture with 256 colours has its rows at 54 + 1024 = 1078.
    const uint32_t offset = static_cast<uint32_t>(kFileHeader + kInfoHeader + masks + colors_.size() * 4);
    Put16(out, kFileType);
    Put32(out, offset + h.image_size);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, h.size);
    Put32(out, static_cast<uint32_t>(h.width));
    // The height keeps its sign, and with it the order of the rows in bits_.
    Put32(out, static_cast<uint32_t>(h.height));
    Put16(out, h.planes);
    Put16(out, h.bit_count);
    Put32(out, h.compression);
    Put32(out, h.image_size);
    Put32(out, static_cast<uint32_t>(h.x_pels_per_meter));
    Put32(out, static_cast<uint32_t>(h.y_pels_per_meter));
    Put32(out, h.clr_used);
    Put32(out, h.clr_important);
    for (uint32_t i = 0; i < masks / 4; ++i)
        Put32(out, masks_[i]);
    for (uint32_t c : colors_)
        Put32(out, c);
    out.insert(out.end(), bits_.begin(), bits_.begin() + static_cast<ptrdiff_t>(h.image_size));
    return out;
}

// Gives the number of bytes written, or 0 when nothing is loaded or the file cannot be written.
size_t CDib::Write(const std::string& path) const
{
    std::vector<uint8_t> bytes = WriteBytes();
    if (bytes.empty())
        return 0;
    // Written aside and put in place whole.
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return platform::write_whole_file(path, data) ? bytes.size() : 0;
}

// A picture that fits keeps its size; a larger one is shrunk with its proportions kept, and both
// are centred. For a size that is not positive the result is a default rectangle.
CDibRect DibTargetRect(const CDibRect& area, int bw, int bh)
{
    CDibRect r;
    if (bw <= 0 || bh <= 0)
        return r;
    if (bw <= area.width && bh <= area.height) {
        r.width = bw;
        r.height = bh;
    } else if (static_cast<int64_t>(area.height) * bw >= static_cast<int64_t>(area.width) * bh) {
        // The height ratio is not the smaller: the full width.
        r.width = area.width;
        r.height = static_cast<int>(static_cast<int64_t>(area.width) * bh / bw);
    } else {
        // The mirrored case: 200 by 400 in the same area gives 20000 against 40000, so it becomes
        // 50 wide and 100 high.
        r.height = area.height;
        r.width = static_cast<int>(static_cast<int64_t>(area.height) * bw / bh);
    }
    r.x = area.x + (area.width - r.width) / 2;
    r.y = area.y + (area.height - r.height) / 2;
    return r;
}

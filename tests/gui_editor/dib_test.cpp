// Bitmaps: files written and read back, the kinds of pixel rows decoded,
// and damaged files refused with what is wrong with them; where a picture
// is drawn in its control.
#include "gui/shell/editor/dib.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/full_disk.h"

namespace {

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// The headers of a run-length bitmap of 8 bits per pixel with two colours
// (the second white), its compressed rows after them.
std::vector<uint8_t> Rle8File(int width, int height, const std::vector<uint8_t>& rows)
{
    std::vector<uint8_t> b(14 + 40 + 8, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 10, 62);
    Put32(b, 14, 40);
    Put32(b, 18, static_cast<uint32_t>(width));
    Put32(b, 22, static_cast<uint32_t>(height));
    b[26] = 1;
    b[28] = 8;
    Put32(b, 30, CDib::kRle8);
    Put32(b, 46, 2);
    Put32(b, 58, 0x00FFFFFF);
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

// A 2 x 2 bitmap of 8 bits per pixel with a two-colour table.
CDib Small()
{
    CDib dib;
    // Rows from the bottom, each padded to 4 bytes.
    std::vector<uint8_t> rows = {1, 0, 0, 0, 0, 1, 0, 0};
    EXPECT_TRUE(dib.Create(2, 2, 8, {0x00FF0000, 0x000000FF}, rows));
    return dib;
}

TEST(Dib, WrittenAndReadBack)
{
    CDib dib = Small();
    std::vector<uint8_t> bytes = dib.WriteBytes();
    ASSERT_EQ(bytes.size(), 54u + 8 + 8);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(bytes[10], 62);  // offset of the rows: 14 + 40 + 2 colours
    CDib back;
    ASSERT_EQ(back.ReadBytes(bytes, "small.bmp"), bytes.size()) << back.GetError();
    EXPECT_EQ(back.GetWidth(), 2);
    EXPECT_EQ(back.GetHeight(), 2);
    EXPECT_EQ(back.NumColors(), 2);
    EXPECT_EQ(back.PaletteSize(), 8);
    EXPECT_EQ(back.Palette(), (std::vector<uint32_t>{0xFFFF0000, 0xFF0000FF}));
    std::vector<uint32_t> px;
    ASSERT_TRUE(back.Decode(px));
    // The top row is stored last.
    EXPECT_EQ(px, (std::vector<uint32_t>{0xFFFF0000, 0xFF0000FF, 0xFF0000FF, 0xFFFF0000}));
    EXPECT_EQ(back.WriteBytes(), bytes);
}

// A picture the disk does not take whole (the file size limit stands in
// for a full one) is not written, and the file that was there stays.
TEST(Dib, WriteThatFailsKeepsTheOldFile)
{
    const std::string path = ::testing::TempDir() + "dib_write_" + std::to_string(getpid()) + ".bmp";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("old", f);
    std::fclose(f);
    auto limit = std::make_unique<full_disk::File_size_limit>(32);
    ASSERT_TRUE(limit->set());
    const size_t written = Small().Write(path);
    limit.reset();
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(std::filesystem::file_size(path), 3u);
    EXPECT_EQ(Small().Write(path), 70u);
    EXPECT_EQ(std::filesystem::file_size(path), 70u);
    std::filesystem::remove(path);
}

TEST(Dib, TrueColourHasNoPalette)
{
    CDib dib;
    std::vector<uint8_t> rows = {0x10, 0x20, 0x30, 0, 0, 0, 0, 0};  // blue, green, red; padded
    ASSERT_TRUE(dib.Create(1, 2, 24, {}, rows));
    CDib back;
    ASSERT_GT(back.ReadBytes(dib.WriteBytes(), "rgb.bmp"), 0u);
    EXPECT_EQ(back.NumColors(), 0);
    EXPECT_TRUE(back.Palette().empty());
    std::vector<uint32_t> px;
    ASSERT_TRUE(back.Decode(px));
    EXPECT_EQ(px[1], 0xFF302010u);
    EXPECT_EQ(px[0], 0xFF000000u);
}

TEST(Dib, TopDownRowsAndBitFields)
{
    // 16 bits per pixel with 5-6-5 masks, rows from the top.
    CDib dib;
    std::vector<uint8_t> b = dib.WriteBytes();  // nothing loaded: nothing written
    EXPECT_TRUE(b.empty());
    b.assign(14 + 40 + 12 + 4, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    Put32(b, 10, 66);
    Put32(b, 14, 40);
    Put32(b, 18, 1);
    Put32(b, 22, static_cast<uint32_t>(-1));
    b[26] = 1;
    b[28] = 16;
    Put32(b, 30, 3);
    Put32(b, 54, 0xF800);
    Put32(b, 58, 0x07E0);
    Put32(b, 62, 0x001F);
    b[66] = 0x1F;  // pure blue
    ASSERT_GT(dib.ReadBytes(b, "565.bmp"), 0u) << dib.GetError();
    EXPECT_EQ(dib.GetHeight(), 1);
    std::vector<uint32_t> px;
    ASSERT_TRUE(dib.Decode(px));
    EXPECT_EQ(px, std::vector<uint32_t>{0xFF0000FFu});
}

TEST(Dib, RunLengthRows)
{
    // 4 x 2, 8 bits: the bottom row a run of four colour-1 pixels, the top
    // row three literal pixels (padded to a word), then the end mark.
    std::vector<uint8_t> b = Rle8File(4, 2, {4, 1, 0, 0, 0, 3, 0, 1, 0, 0, 0, 1});
    CDib dib;
    ASSERT_GT(dib.ReadBytes(b, "rle.bmp"), 0u) << dib.GetError();
    std::vector<uint32_t> px;
    ASSERT_TRUE(dib.Decode(px));
    EXPECT_EQ(px, (std::vector<uint32_t>{0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFF000000,  // top row
                                         0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}));
    // Written with the compressed bytes it holds.
    CDib again;
    ASSERT_GT(again.ReadBytes(dib.WriteBytes(), "again.bmp"), 0u);
    std::vector<uint32_t> px2;
    ASSERT_TRUE(again.Decode(px2));
    EXPECT_EQ(px2, px);
}

TEST(Dib, DamagedFilesAreRefused)
{
    const std::vector<uint8_t> good = Small().WriteBytes();
    struct Case {
        const char* what;
        size_t at;       // where the damage goes (past the end: cut there)
        uint32_t value;  // a 32-bit value written there
        const char* error;
    } cases[] = {
        {"not a bitmap", 0, 0x4141, "Incorrect file type or format.\nCannot read the file - x.bmp"},
        {"cut in its header", 30, ~0u,
         "The bitmap file 'x.bmp' is damaged: the file ends inside its headers."},
        {"rows before the headers end", 10, 20,
         "The bitmap file 'x.bmp' is damaged: the offset of its pixel rows lies outside the file or inside its headers."},
        {"rows past the end", 10, 5000,
         "The bitmap file 'x.bmp' is damaged: the offset of its pixel rows lies outside the file or inside its headers."},
        {"header longer than the file", 14, 1u << 30,
         "The bitmap file 'x.bmp' is damaged: its information header is longer than the file."},
        {"old short header", 14, 12,
         "The bitmap file 'x.bmp' cannot be shown: its information header is of an older, shorter kind."},
        {"no width", 18, 0, "The bitmap file 'x.bmp' is damaged: its width or height is out of range."},
        {"huge height", 22, 0x7FFFFFFF,
         "The bitmap file 'x.bmp' is damaged: its width or height is out of range."},
        {"too large", 18, 60000,
         "The bitmap file 'x.bmp' is damaged: the file ends before its last pixel row."},
        {"bits per pixel", 28, 3,
         "The bitmap file 'x.bmp' is damaged: its count of bits per pixel is not 1, 4, 8, 16, 24 or 32."},
        {"planes", 26, 0x00080002, "The bitmap file 'x.bmp' is damaged: its count of planes is not 1."},
        {"colours past 256", 46, 300,
         "The bitmap file 'x.bmp' is damaged: its count of colours is larger than 256."},
        {"table into the rows", 46, 20,
         "The bitmap file 'x.bmp' is damaged: its colour table runs into its pixel rows."},
        {"compression", 30, 7,
         "The bitmap file 'x.bmp' cannot be shown: its compression is unknown or does not suit its bits per pixel."},
        {"rows cut short", 66, ~0u,
         "The bitmap file 'x.bmp' is damaged: the file ends before its last pixel row."},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = good;
        if (std::string(c.what).find("cut") != std::string::npos)
            b.resize(c.at);
        else
            Put32(b, c.at, c.value);
        CDib dib;
        EXPECT_EQ(dib.ReadBytes(b, "x.bmp"), 0u) << c.what;
        EXPECT_EQ(dib.GetError(), c.error) << c.what;
        EXPECT_FALSE(dib.IsLoaded());
        EXPECT_EQ(dib.GetWidth(), 0);
        EXPECT_EQ(dib.PaletteSize(), 0);
        std::vector<uint32_t> px;
        EXPECT_FALSE(dib.Decode(px));
    }
    // Compressed rows that run past the picture.
    std::vector<uint8_t> rle = Rle8File(2, 1, {9, 1});
    CDib dib;
    EXPECT_EQ(dib.ReadBytes(rle, "r.bmp"), 0u);
    EXPECT_EQ(dib.GetError(),
              "The bitmap file 'r.bmp' is damaged: its compressed rows run past the picture.");
    EXPECT_EQ(dib.Read("/nonexistent/x.bmp"), 0u);
    EXPECT_EQ(dib.GetError(), "Error opening file '/nonexistent/x.bmp'.");
}

TEST(Dib, WhereThePictureIsDrawn)
{
    CDibRect area{1, 1, 100, 50};
    struct Case {
        int w, h;
        CDibRect r;
    } cases[] = {
        {40, 20, {31, 16, 40, 20}},   // smaller: unscaled in the middle
        {200, 50, {1, 13, 100, 25}},  // twice as wide, as high: half size, bands above and below
        {100, 200, {38, 1, 25, 50}},  // too high: full height, centred across
        {100, 50, {1, 1, 100, 50}},
    };
    for (const Case& c : cases) {
        CDibRect r = DibTargetRect(area, c.w, c.h);
        EXPECT_EQ(r.x, c.r.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.r.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.width, c.r.width) << c.w << "x" << c.h;
        EXPECT_EQ(r.height, c.r.height) << c.w << "x" << c.h;
    }
}

}  // namespace

// The object file's bytes: golden image, layout walked independently,
// checksums, extents, string table padding and the debug chunk.
#include <gtest/gtest.h>

#include <algorithm>

#include "link_fixture.h"
#include "linker/uof_writer.h"
#include "uof_walker.h"

using namespace link_test;

namespace {

// Two digits make one byte, in the order written: "c2c6" gives 0xC2, 0xC6. A single digit left at
// the end is dropped, and empty text gives an empty vector.
std::vector<uint8_t> from_hex(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(Crc16, MatchesPublishedCheckValues)
{
    // 0x31C3 is the usual check value of CRC-16/XMODEM for these nine digits. The linker's
    // function and the walker's are each held to it, so they cannot merely agree on the same wrong
    // sum.
    const std::string digits = "123456789";
    const auto* p = reinterpret_cast<const uint8_t*>(digits.data());
    EXPECT_EQ(mclink::crc16(p, digits.size()), 0x31C3);
    EXPECT_EQ(uof_walk::crc16_bitwise(p, digits.size()), 0x31C3);
    const uint8_t high_bytes[] = {0xFF, 0x80, 0x01};  // bytes are taken unsigned
    EXPECT_EQ(mclink::crc16(high_bytes, 3), 0xC4DA);
    // With no bytes the sum keeps its start value of zero.
    EXPECT_EQ(mclink::crc16(nullptr, 0), 0);
}

class Uof_format : public Link_fixture {
protected:
    // Links, leaves the object's bytes in bytes_ and returns what the walker found. The checks are
    // EXPECT because ASSERT needs a function that returns void; a failed link or walk therefore
    // comes back to the caller, who asserts w.ok before indexing into the result.
    uof_walk::Walk link_and_walk(std::vector<std::string> args, const std::string& object)
    {
        EXPECT_EQ(link(args), 0) << all_messages();
        bytes_ = read_bytes(object);
        uof_walk::Walk w = uof_walk::walk(bytes_);
        EXPECT_TRUE(w.ok) << w.error;
        return w;
    }
    std::vector<uint8_t> bytes_;
};

// Built by hand from the layout: one image "tiny" of two microwords,
// revisions 1..9; the lines after +ucode_end are never read.
TEST_F(Uof_format, TinyImageMatchesGoldenBytes)
{
    // Numbers are little-endian. The first line holds the two magics, a table of one chunk with
    // one used, then the entry for UOF_OBJS: checksum 0x7499, offset 32, size 244, which makes 276
    // bytes in all. A deliberate change of layout needs new bytes here and a new checksum with
    // them.
    const std::vector<uint8_t> golden =
        from_hex("c2c60000ccc3000001000100554f465f4f424a539974000020000000f4000000"
                 "ffffffff01000900050004000000000000000000554f465f4754494464000000"
                 "14000000554f465f535452547800000009000000554f465f4d53454784000000"
                 "1c000000554f465f494d4147a000000054000000202020202020202000000000"
                 "000000004c6e6b72202020200b00000000000000000000000500000074696e79"
                 "0000000001000000010000000000000000000000000000000000000000000000"
                 "0000000004000ce00000000000000000ffffffff090001003f00000000000100"
                 "0400100004000400e8000000ec000000d8000000f00000000200000000000000"
                 "78563412f0debc9a000000000000000000000000");
    std::string list = path("tiny.list");
    std::string text = read_text(std::string(KIT_TEST_DATA) + "/tiny.list");
    // Linking a copy in the test's own folder puts tiny.uof there too, since the object is written
    // beside the listing.
    write("tiny.list", text);
    ASSERT_EQ(link({list}), 0) << all_messages();
    EXPECT_EQ(read_bytes(path("tiny.uof")), golden);
}

TEST_F(Uof_format, LayoutOfImageWithReferencesAndVariables)
{
    std::string list = write("refs.list", ".image_name refs\n"
                                          ".%global_mem zeta sram 8\n"
                                          ".%global_mem alpha sdram 16\n"
                                          ".%init zeta 7 alpha+8\n"
                                          ".%uc_var alpha common_code 3 <7:0:0> 1 <15:8:8,7:0:0>\n"
                                          ".%uc_var zeta+4 common_code 2 <9:2:0>\n"
                                          ".%import_var __chip_id common_code 5 <3:0:0>\n"
                                          ".%import_var __chip_id common_code 4 <3:0:0>\n"
                                          ".%import_var __uengine_id common_code 4 <31:28:0>\n"
                                          ".0 00000001 common_code\n"
                                          ".5 00000005 common_code\n");
    auto w = link_and_walk({"-u", "02", list}, path("refs.uof"));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.entry_ids,
              (std::vector<std::string>{"UOF_GTID", "UOF_STRT", "UOF_MSEG", "UOF_IMEM", "UOF_IMAG"}));
    EXPECT_EQ(w.entries_used, 5);
    EXPECT_EQ(w.entry_table_size, 5);
    EXPECT_EQ(w.gtid, "Lnkr    ");
    EXPECT_EQ(w.gtid_word, 11u);
    // Regions: SRAM from word 1 (2 words), SDRAM from 0 (4 words).
    EXPECT_EQ(w.mseg[0], 1u);
    EXPECT_EQ(w.mseg[1], 1u);
    // Sizes are in bytes: zeta's 8 here and alpha's 16 in mseg[4], at four bytes to a word.
    EXPECT_EQ(w.mseg[2], 8u);
    EXPECT_EQ(w.mseg[3], 0u);
    EXPECT_EQ(w.mseg[4], 16u);
    // Variables greatest name first.
    ASSERT_EQ(w.variables.size(), 2u);
    EXPECT_EQ(w.variables[0].region, 0);  // zeta
    EXPECT_EQ(w.variables[0].address, 1u);
    // The second word is the address alpha+8. Alpha starts at 0 and an SDRAM byte offset is
    // divided by 8, so it is 1; for SRAM the divisor is 4, as in zeta's fixup below.
    EXPECT_EQ(w.variables[0].data, (std::vector<uint32_t>{7, 0 / 2 + 8 / 8}));
    EXPECT_EQ(w.variables[1].region, 1);  // alpha
    EXPECT_EQ(w.variables[1].words, 4);
    ASSERT_EQ(w.images.size(), 1u);
    const auto& img = w.images[0];
    EXPECT_EQ(w.str(img.name), "refs");
    // The digits 0 and 2 after -u become bits 0 and 2: 1 + 4 = 5.
    EXPECT_EQ(img.engines, 0x05);
    ASSERT_EQ(img.pages.size(), 1u);
    const auto& pg = img.pages[0];
    // The extent runs from 0 to the highest address written, 5, so it has six words although the
    // listing gives two.
    EXPECT_EQ(pg.low, 6u);
    EXPECT_EQ(pg.high, 0u);
    // Fixups: zeta before alpha; alpha's by ascending address.
    ASSERT_EQ(pg.fixups.size(), 3u);
    EXPECT_EQ(w.str(pg.fixups[0].name), "zeta");
    EXPECT_EQ(pg.fixups[0].address, 2u);
    EXPECT_EQ(pg.fixups[0].value, 2u);  // word 1 + 4 / 4
    EXPECT_EQ(w.str(pg.fixups[1].name), "alpha");
    EXPECT_EQ(pg.fixups[1].address, 1u);
    // Each range of the listing becomes three bytes, high bit, low bit and shift, and 0x20 follows
    // the last one.
    EXPECT_EQ((std::vector<uint8_t>(pg.fixups[1].fields.begin(), pg.fixups[1].fields.begin() + 7)),
              (std::vector<uint8_t>{15, 8, 8, 7, 0, 0, 0x20}));
    EXPECT_EQ(pg.fixups[2].address, 3u);
    EXPECT_EQ(pg.fixups[2].scope, 0);
    ASSERT_EQ(pg.imports.size(), 3u);
    EXPECT_EQ(w.str(pg.imports[0].name), "__uengine_id");
    // The listing names __chip_id first and its address 5 before 4; the object has the greater
    // name first and then ascending addresses.
    EXPECT_EQ(w.str(pg.imports[1].name), "__chip_id");
    EXPECT_EQ(pg.imports[1].address, 4u);
    EXPECT_EQ(pg.imports[2].address, 5u);
    // One range fills bytes 0 to 2, so the closing 0x20 is byte 3.
    EXPECT_EQ(pg.imports[2].fields[3], 0x20);
}

TEST_F(Uof_format, StringTableIsPaddedToFourBytes)
{
    // "abcdef" and its NUL: 7 string bytes, size 11, one zero byte after.
    std::string list = write("abcdef.list", ".0 1 common_code\n");
    auto w = link_and_walk({list}, path("abcdef.uof"));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.string_bytes, 7u);
    EXPECT_EQ(w.entry_sizes[1], 11u);
    // The entry's size leaves the padding out; only the next offset shows it, 11 rounded up to 12.
    EXPECT_EQ(w.entry_offsets[2], w.entry_offsets[1] + 12);
}

TEST_F(Uof_format, MicrowordExtentsAndFill)
{
    std::string text;
    // The address is decimal and the word hexadecimal: address 9 gets the text "109", which is
    // 0x109.
    for (int a = 0; a < 10; ++a)
        text += "." + std::to_string(a) + " " + std::to_string(a + 100) + " p\n";
    text += ".1030 ABCD p\n";
    std::string list = write("ext.list", text);
    auto w = link_and_walk({"-f", "0x0", list}, path("ext.uof"));
    ASSERT_TRUE(w.ok);
    const auto& img = w.images.at(0);
    EXPECT_EQ(img.fill, 0u);
    EXPECT_EQ(img.flags, 0x10);
    const auto& pg = img.pages.at(0);
    EXPECT_EQ(pg.low, 10u);
    // The upper extent starts at address 1024, so a word at 1030 needs 1030 - 1024 + 1 = 7 words.
    EXPECT_EQ(pg.high, 7u);
    ASSERT_EQ(pg.words.size(), 17u);
    EXPECT_EQ(pg.words[9], 0x109u);
    // Indexes 10 to 15 are addresses 1024 to 1029, which the listing skips; they take the fill
    // word given with -f. Address 1030 is index 16.
    for (int i = 10; i < 16; ++i)
        EXPECT_EQ(pg.words[static_cast<size_t>(i)], 0u);
    EXPECT_EQ(pg.words[16], 0xABCDu);
    // The default fill word and no -f flag.
    auto d = link_and_walk({list}, path("ext.uof"));
    EXPECT_EQ(d.images.at(0).fill, 0xE00C0004u);
    EXPECT_EQ(d.images.at(0).flags, 0);
    EXPECT_EQ(d.images.at(0).pages.at(0).words[10], 0xE00C0004u);
}

TEST_F(Uof_format, EveryByteOfTheChunkIsGuarded)
{
    std::string list = write("g.list", ".0 12 p\n.1 34 p\n.%import_var x p 0 <3:0:0>\n");
    auto w = link_and_walk({list}, path("g.uof"));
    ASSERT_TRUE(w.ok);
    std::vector<uint8_t> good = bytes_;
    // The chunk begins behind 12 bytes of file header and one table entry of 20 bytes.
    uint32_t start = 32;
    // Steps of 7 keep the test short, and since 7 is odd they still fall on all four byte
    // positions of a word.
    for (size_t at = start; at < good.size(); at += 7) {
        std::vector<uint8_t> bad = good;
        // One flipped bit always changes a CRC-16, and the walker compares the sum before it
        // decodes the chunk, so a damaged count or offset is not followed.
        bad[at] ^= 0x40;
        EXPECT_FALSE(uof_walk::walk(bad).ok) << "byte " << at;
    }
}

TEST_F(Uof_format, DebugChunkFollowsTheObject)
{
    std::string a = write("a.list", ":start# 0\n"
                                    "*count gpr_a_rel C0\n"
                                    "*$x sdram_abs 8A\n"
                                    "*none no_destination FF\n"
                                    ".0 1 common_code\n"
                                    "\t.%line 7 \"shared file.uc\" 1\n"
                                    "\tstart#:\n"
                                    "\t  immed[count, 1]\n"
                                    ".1 2 common_code\n"
                                    "\t.%line 8 \"shared file.uc\" 0\n"
                                    "\tbr[start#]\n");
    std::string b = write("b.list", ".0 3 common_code\n\t.%line 9 \"shared file.uc\" 1\n");
    std::string c = write("c.list", ".0 4 common_code\n");
    // Each -u applies to the listing after it, and the object is named after the first listing.
    auto w = link_and_walk({"-g", "-u", "01", a, "-u", "2", b, "-u", "3", c}, path("a.uof"));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.chunk_table_size, 2);
    EXPECT_EQ(w.chunks_used, 2);
    EXPECT_EQ(w.chunk_ids, (std::vector<std::string>{"UOF_OBJS", "DBG_OBJS"}));
    ASSERT_EQ(w.debug_images.size(), 3u);
    const auto& da = w.debug_images[0];
    EXPECT_EQ(w.dstr(da.path), a);
    EXPECT_EQ(da.engines, 0x03);
    // Three registers are declared; the one of class no_destination is left out.
    ASSERT_EQ(da.registers.size(), 2u);
    EXPECT_EQ(w.dstr(da.registers[0].first), "count");
    EXPECT_EQ(da.registers[0].second, 0x000000C0u);
    // The class is in the upper half and the value in the lower: 7 for sdram_abs and 0x8A.
    EXPECT_EQ(da.registers[1].second, 0x0007008Au);
    ASSERT_EQ(da.labels.size(), 1u);
    EXPECT_EQ(w.dstr(da.labels[0].first), "start#");
    ASSERT_EQ(da.lines.size(), 2u);
    EXPECT_EQ(w.dstr(da.lines[0].file), "shared file.uc");
    // One leading tab is taken off each source line and the rest of the indentation stays.
    EXPECT_EQ(w.dstr(da.lines[0].text), "start#:\n  immed[count, 1]\n");
    EXPECT_EQ(da.lines[0].line, 7);
    EXPECT_EQ(da.lines[0].address, 0);
    EXPECT_EQ(da.lines[0].breakpoint, 1);
    EXPECT_EQ(w.dstr(da.lines[1].text), "br[start#]\n");
    // A source line gets the address of the microword it stands under, here .1.
    EXPECT_EQ(da.lines[1].address, 1);
    // The shared source name is stored once; an empty text is the empty string.
    EXPECT_EQ(std::count(w.debug_string_order.begin(), w.debug_string_order.end(), "shared file.uc"), 1);
    EXPECT_EQ(w.dstr(w.debug_images[1].lines.at(0).text), "");
    // A listing without .%line still has its debug image, with no lines in it.
    EXPECT_TRUE(w.debug_images[2].lines.empty());
}

}  // namespace

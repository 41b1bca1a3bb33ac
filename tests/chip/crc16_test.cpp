// CRC-16 of the UOF chunks, and the bit-field, bit and text utilities.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "chip/chip_util.h"
#include "chip/crc16.h"

namespace {

TEST(Crc16, CheckValueAndKnownBytes)
{
    // 0x31C3 is the published check value of CRC-16/XMODEM: polynomial 0x1021, start value 0, high
    // bit first, no final inversion.
    EXPECT_EQ(crc16_buffer("123456789", 9), 0x31C3u);
    const uint8_t bytes[] = {0xFF, 0x80, 0x01};  // high bytes must count as unsigned
    EXPECT_EQ(crc16_buffer(bytes, 3), 0xC4DAu);
    // A null buffer gives 0 even with a nonzero length, the same result as an empty one.
    EXPECT_EQ(crc16_buffer(nullptr, 5), 0u);
    EXPECT_EQ(crc16_buffer("x", 0), 0u);
}

TEST(Crc16, UpdateAgreesWithBuffer)
{
    const char* text = "The quick brown fox jumps over the lazy dog";
    // The running value must start at 0 to match crc16_buffer; each call takes the previous result
    // and one byte.
    uint32_t v = 0;
    for (size_t i = 0; i < std::strlen(text); ++i)
        v = crc16_update(v, static_cast<uint8_t>(text[i]));
    EXPECT_EQ(v, crc16_buffer(text, std::strlen(text)));
    EXPECT_LE(v, 0xFFFFu);
}

TEST(Crc16, FilesFromPositionAndInParts)
{
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::string data(3000, '\0');
    // The pattern repeats only after 256 bytes, so a read starting a few bytes off sees different
    // data.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + 3);
    std::fwrite(data.data(), 1, data.size(), f);

    // C requires a seek between writing a stream and reading it; this one also sets the start,
    // leaving 3000 - 100 = 2900 bytes.
    std::fseek(f, 100, SEEK_SET);
    EXPECT_EQ(crc16_file(f), crc16_buffer(data.data() + 100, 2900));
    std::fseek(f, 10, SEEK_SET);
    // The part stops at byte 2510, short of the end, so the length has to be honoured.
    EXPECT_EQ(crc16_file_part(f, 2500), crc16_buffer(data.data() + 10, 2500));
    EXPECT_EQ(crc16_file_part(f, 0), 0u);
    // Asking for more than the file holds takes what is there.
    std::fseek(f, 2990, SEEK_SET);
    EXPECT_EQ(crc16_file_part(f, 100), crc16_buffer(data.data() + 2990, 10));
    std::fclose(f);
}

TEST(BitFields, SetAndGet)
{
    testing::internal::CaptureStdout();
    // 28 + 5 = 33 bits do not fit: the word comes back unchanged and a message goes to stdout.
    EXPECT_EQ(setField(0, 28, 5, 1), 0u);
    EXPECT_EQ(getField(0x1234, 30, 3), 0x1234u);
    EXPECT_EQ(setField(7, 0xFFFFFFF0u, 0x20, 1), 7u);  // no wrap below 32
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "setField: field exceeds the size of the word\n"
                                                      "getField: field exceeds the size of the word\n"
                                                      "setField: field exceeds the size of the word\n");
    // Only the low four bits of 0x12 fit the field, so 2 replaces bits 4 to 7 and the neighbours
    // stay.
    EXPECT_EQ(setField(0xFFFFFFFF, 4, 4, 0x12), 0xFFFFFF2Fu);
    // At full width a mask built as 1 << 32 would be undefined, so this width is an edge case of
    // its own.
    EXPECT_EQ(setField(0, 0, 32, 0xABCD1234), 0xABCD1234u);
    EXPECT_EQ(setField(0x0F0F, 4, 0, 0xFF), 0x0F0Fu);
    EXPECT_EQ(getField(0xABCD, 4, 8), 0xBCu);
    EXPECT_EQ(getField(0x80000000, 31, 1), 1u);
}

TEST(BitOperations, Table)
{
    EXPECT_EQ(count_bits(0), 0);
    EXPECT_EQ(count_bits(0xF0F0F0F1), 17);
    EXPECT_EQ(word_parity(7), 1);
    EXPECT_EQ(word_parity(3), 0);
    // Zero needs its own check, since x & (x - 1) is 0 for it too.
    EXPECT_EQ(is_power_of_two(0), 0);
    EXPECT_EQ(is_power_of_two(0x80000000), 1);
    EXPECT_EQ(is_power_of_two(12), 0);
    EXPECT_EQ(swap_two_bits(0x1, 0, 4), 0x10u);
    EXPECT_EQ(swap_two_bits(0x11, 0, 4), 0x11u);
    // Counts are taken modulo 32: 33 rotates by 1, and 32 below leaves the word as it is.
    EXPECT_EQ(rotate_right(1, 33), 0x80000000u);
    EXPECT_EQ(rotate_left(0x80000001, 1), 0x3u);
    EXPECT_EQ(rotate_left(5, 32), 5u);
}

TEST(BinaryPrint, MostSignificantFirst)
{
    testing::internal::CaptureStdout();
    print_byte_binary(0xA5);
    print_word_binary(0x80000001);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "10100101"
                                                      "10000000000000000000000000000001");
}

TEST(Text, BlanksAndCase)
{
    char a[] = "ab \t";
    // The result points at the last character that is not blank, here the b, or at the start when
    // there is none.
    EXPECT_EQ(blank_tail(a), a + 1);
    char empty[] = "";
    EXPECT_EQ(blank_tail(empty), empty);
    char spaces[] = "   ";
    EXPECT_EQ(blank_tail(spaces), spaces);
    char lead[] = " \t x y  ";
    EXPECT_EQ(skip_blanks(lead), lead + 3);
    // trim_blanks returns the end of the text, the y at index 5, not its start.
    EXPECT_EQ(trim_blanks(lead), lead + 5);
    char mixed[] = "AbC1";
    EXPECT_STREQ(lower_in_place(mixed), "abc1");
    EXPECT_STREQ(upper_in_place(mixed), "ABC1");
    EXPECT_EQ(skip_blanks(nullptr), nullptr);
    EXPECT_EQ(lower_in_place(nullptr), nullptr);
}

TEST(Text, NextToken)
{
    char line[] = " one,two,,three ";
    char* save = nullptr;
    // Leading delimiters are skipped and the double comma counts as one separator; save carries
    // the position between calls.
    EXPECT_STREQ(next_token(line, " ,", &save), "one");
    EXPECT_STREQ(next_token(nullptr, " ,", &save), "two");
    EXPECT_STREQ(next_token(nullptr, " ,", &save), "three");
    // What follows the last delimiter is one more (empty) token, then none.
    EXPECT_STREQ(next_token(nullptr, " ,", &save), "");
    EXPECT_EQ(next_token(nullptr, " ,", &save), nullptr);

    char commas[] = ",,,";
    save = nullptr;
    EXPECT_EQ(next_token(commas, ",", &save), commas);  // the whole text
    EXPECT_STREQ(commas, ",,,");
    EXPECT_EQ(next_token(nullptr, ",", &save), nullptr);
    EXPECT_EQ(next_token(nullptr, ",", nullptr), nullptr);
}

TEST(Files, SizeKeepsPosition)
{
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fwrite("0123456789", 1, 10, f);
    std::fseek(f, 3, SEEK_SET);
    // The size is the whole file's, not the 7 bytes left after the position.
    EXPECT_EQ(file_size(f), 10);
    EXPECT_EQ(std::ftell(f), 3);
    EXPECT_EQ(file_size(nullptr), -1);
    std::fclose(f);
}

}  // namespace

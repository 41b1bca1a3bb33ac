/*
 * Checks Data, a bit vector held in 32-bit words with the lowest word first, against worked cases
 * and against 128-bit integer arithmetic. The helpers make and value convert between the two
 * forms, and output_of captures what an operation prints, so a test can assert the message, the
 * result and the state of the operands together. The later tests cover the text form, the saved
 * record and the State that a named value registers for as long as it lives.
 */
#include "kernel/state/data.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kernel/names.h"
#include "kernel/state/state.h"

namespace {

using ::testing::HasSubstr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

using u128 = unsigned __int128;

// What an action prints (errors go to standard output without a top object).
std::string output_of(const std::function<void()>& action)
{
    // Googletest allows one capture of standard output at a time, so an action must not call
    // output_of itself. An expectation that fails inside the action still counts, but its report
    // goes into the returned string.
    CaptureStdout();
    action();
    return GetCapturedStdout();
}

// Reference values of up to 128 bits.
u128 mask(int width)
{
    // Shifting a 128-bit integer by 128 is undefined, so the full width is answered apart. For 12
    // bits the result is (1 << 12) - 1 = 0xFFF.
    return width >= 128 ? ~u128{0} : ((u128{1} << width) - 1);
}

// Stores the words directly and then cuts them to the width, so an oversized v is trimmed. For
// width 40 and 0x123456789A, word 0 gets 0x3456789A and word 1 gets 0x12. The width must not
// exceed 128, because a fifth word would shift v by 128.
Data make(int width, u128 v)
{
    Data d(width);
    uint32_t* w = d.raw_words();
    for (int i = 0; i < d.word_count(); ++i)
        w[i] = static_cast<uint32_t>(v >> (32 * i));
    d.mask_to_width();
    return d;
}

// Starts at the top word, so that each shift by 32 makes room for the next lower one. Above 128
// bits the upper words would be shifted out, so callers stay at or below that. A Data without
// words gives 0.
u128 value(const Data& d)
{
    u128 v = 0;
    for (int i = d.word_count() - 1; i >= 0; --i)
        v = (v << 32) | d.raw_words()[i];
    return v;
}

// The language leaves open which of the two rng calls runs first, so even with a fixed seed the
// values may differ between compilers.
u128 random128(std::mt19937_64& rng)
{
    return (u128{rng()} << 64) | rng();
}

TEST(Data, WordsFollowTheWidthAndStayInsideUpTo128Bits)
{
    struct Case {
        int width;
        // Equals the width divided by 32 and rounded up: 33 bits need 2 words, and 32767 bits need
        // 1024.
        int words;
        // Narrower than in_object: the widths 33 to 128 keep their words inside the object too,
        // yet do not carry FLAG_INLINE.
        bool inline_flag;
        bool in_object;
    } cases[] = {
        {1, 1, true, true},    {32, 1, true, true},    {33, 2, false, true},        {100, 4, false, true},
        {128, 4, false, true}, {129, 5, false, false}, {32767, 1024, false, false},
    };
    for (const Case& c : cases) {
        Data d(c.width);
        EXPECT_EQ(d.width(), c.width);
        EXPECT_EQ(d.word_count(), c.words) << c.width;
        EXPECT_EQ((d.flags() & Data::FLAG_INLINE) != 0, c.inline_flag) << c.width;
        auto p = reinterpret_cast<const char*>(d.raw_words());
        auto o = reinterpret_cast<const char*>(&d);
        EXPECT_EQ(p >= o && p < o + sizeof d, c.in_object) << c.width;
        for (int i = 0; i < d.word_count(); ++i)
            EXPECT_EQ(d.raw_words()[i], 0u);
    }
    // Width -1 with no words marks a Data that holds no value; refused constructions below end up
    // the same way.
    Data empty;
    EXPECT_EQ(empty.width(), -1);
    EXPECT_EQ(empty.word_count(), 0);
}

TEST(Data, BitsOf33BitValue)
{
    Data d(33);
    // Bit 32 is the lowest bit of word 1, so word 0 must stay 0.
    EXPECT_EQ(d.set_bit(32, 1), 1);
    EXPECT_EQ(d.raw_words()[1], 1u);
    EXPECT_EQ(d.raw_words()[0], 0u);
    EXPECT_EQ(d.bit(32), 1);
    // Word 1 has room for bit 33, but the limit is the width and not the storage behind it.
    EXPECT_THAT(output_of([&] { EXPECT_EQ(d.set_bit(33, 1), 0); }),
                HasSubstr("Specified field insertion is outside of target bit width.\n"));
    EXPECT_EQ(d.raw_words()[1], 1u);
}

TEST(Data, FourWordConstructionAndInitOrder)
{
    // This constructor takes the most significant word first, the reverse of the order in
    // raw_words. The 0x5 fills bits 96 to 99, the last four of the 100.
    Data d(100, 0x5, 0x33333333, 0x22222222, 0x11111111);
    EXPECT_EQ(value(d), (u128{0x5} << 96) | (u128{0x33333333} << 64) | (u128{0x22222222} << 32) | 0x11111111);
    // Fewer words than the value has: the top words are zero.
    const uint32_t two[] = {0xAB, 0xCD};
    Data e;
    EXPECT_EQ(e.init(nullptr, 96, 2, two), 1);
    EXPECT_EQ(value(e), (u128{0xAB} << 32) | 0xCD);
    // More words than it has: the first ones fill it from the top.
    const uint32_t three[] = {1, 2, 3};
    Data f;
    f.init(nullptr, 64, 3, three);
    EXPECT_EQ(value(f), (u128{1} << 32) | 2);
}

TEST(Data, RefusedWidthsAndInitialValues)
{
    // Whether this process already saw a width <= 0 decides the first one's
    // silence; by the second one it is reported.
    output_of([] { Data d(0); });
    std::string out = output_of([] {
        Data d(-4);
        EXPECT_EQ(d.width(), -1);
        EXPECT_EQ(d.word_count(), 0);
    });
    EXPECT_THAT(out, HasSubstr("Data width for Data object <= 0\n"));
    EXPECT_THAT(output_of([] {
                    Data d(32768);
                    EXPECT_EQ(d.word_count(), 0);
                }),
                HasSubstr("Data width for Data object > 32767\n"));
    EXPECT_THAT(output_of([] {
                    // 96 bits fill three words, so a fourth word is too much and the value stays 0
                    // instead of taking part of the data.
                    Data d(96, 1, 2, 3, 4);
                    EXPECT_EQ(value(d), 0u);
                }),
                HasSubstr("Too much initialization data specified to initialize Data object of "
                          "width:  96\n"));
    EXPECT_THAT(output_of([] {
                    // 0x1FF needs nine bits. Unlike the case above, this reports the misfit but
                    // keeps the low eight bits, 0xFF.
                    Data d(8, 0x1FF);
                    EXPECT_EQ(value(d), 0xFFu);
                }),
                HasSubstr("Data to init Data object does not fit in specified 8-bit field.\n"));
    EXPECT_EQ(output_of([] {
                  Data d(8, 0xFF);
                  // -1 fills exactly 32 bits, so neither of these two constructions prints
                  // anything.
                  Data e(32, -1);
              }),
              "");
}

TEST(Data, AssignmentZeroExtendsAndRefusesNarrowing)
{
    Data wide = make(64, 0xFFFFFFFFFFFFFFFFull);
    Data narrow = make(16, 0xBEEF);
    // The target keeps its 64 bits; the ones it held above bit 15 must be cleared, not left in
    // place.
    wide = narrow;
    EXPECT_EQ(value(wide), 0xBEEFu);
    EXPECT_EQ(wide.width(), 64);
    Data big = make(64, 0x123456789ull);
    EXPECT_THAT(output_of([&] { narrow = big; }),
                HasSubstr("dest bit width < source bit width...assignment aborted.\n"));
    EXPECT_EQ(value(narrow), 0xBEEFu);
    narrow = narrow;
    EXPECT_EQ(value(narrow), 0xBEEFu);

    Data w(200);
    // All words start as ones, so an integer assignment that wrote word 0 alone would be caught by
    // the loop below.
    w.fill(-1);
    w = 7;
    EXPECT_EQ(w.raw_words()[0], 7u);
    for (int i = 1; i < w.word_count(); ++i)
        EXPECT_EQ(w.raw_words()[i], 0u);

    Data copy(w);
    EXPECT_TRUE(copy == w);
    Data moved(std::move(copy));
    EXPECT_TRUE(moved == w);
}

// Values of one width are copied inline: every word, inline storage or
// not, and the copy is the target's own.
TEST(Data, SameWidthAssignmentCopiesEveryWord)
{
    for (int width : {1, 32, 33, 64, 128, 200}) {
        Data src(width), dst(width);
        for (int i = 0; i < src.word_count(); ++i)
            src.raw_words()[i] = 0x01010101u * static_cast<uint32_t>(i + 1);
        src.mask_to_width();
        // Ones everywhere beforehand make a word that was not copied stand out.
        dst.fill(-1);
        dst = src;
        EXPECT_TRUE(dst == src) << "width " << width;
        // If both objects shared their words, this flip would change dst as well and the two would
        // still compare equal.
        src.raw_words()[0] ^= 1;
        EXPECT_FALSE(dst == src) << "width " << width;
        EXPECT_EQ(dst.width(), width);
    }
}

// Every operation against 128-bit integer arithmetic, for widths 1..128.
TEST(Data, OperationsAgreeWithReferenceArithmetic)
{
    std::mt19937_64 rng(7);
    for (int width = 1; width <= 128; ++width) {
        const u128 m = mask(width);
        for (int round = 0; round < 6; ++round) {
            const u128 a = random128(rng) & m;
            const u128 b = random128(rng) & m;
            Data da = make(width, a), db = make(width, b);
            ASSERT_EQ(value(~da), ~a & m) << width;
            ASSERT_EQ(value(da & db), a & b) << width;
            ASSERT_EQ(value(da | db), a | b) << width;
            ASSERT_EQ(da == db, a == b);
            // Two random values are rarely equal at large widths, so a second object built from a
            // makes sure that equality is tested.
            ASSERT_TRUE(da == make(width, a));
            // Runs from 0 to width + 2, which includes shifts by the whole width and beyond. The
            // reference handles those counts itself, since a native shift by 128 is undefined.
            const int count = static_cast<int>(rng() % (width + 3));
            ASSERT_EQ(value(da >> count), count >= width ? 0 : a >> count) << width << " " << count;
            ASSERT_EQ(value(da << count), count >= width ? 0 : (a << count) & m) << width << " " << count;

            const int lsb = static_cast<int>(rng() % width);
            // lsb is below width, so the divisor is at least 1 and msb stays between lsb and width
            // - 1.
            const int msb = lsb + static_cast<int>(rng() % (width - lsb));
            const int fw = msb - lsb + 1;
            Data field = da.extract_field(msb, lsb);
            ASSERT_EQ(field.width(), fw);
            ASSERT_EQ(value(field), (a >> lsb) & mask(fw));
            if (fw <= 32) {
                ASSERT_EQ(static_cast<uint32_t>(da.extract_field_int(msb, lsb)),
                          static_cast<uint32_t>((a >> lsb) & mask(fw)));
            }
            if (fw <= 32) {
                unsigned u = 1;
                ASSERT_EQ(da.extract_field_uint(msb, lsb, &u), 1);
                ASSERT_EQ(u, static_cast<uint32_t>((a >> lsb) & mask(fw)));
            }

            Data target = make(width, b);
            // The field takes the low fw bits of the source, and the other bits of the target keep
            // their value. With b = 0xAB, msb 7 and lsb 4, fmask is 0xF0 and the result is 0x0B |
            // 0xB0 = 0xBB.
            ASSERT_EQ(target.insert_field(db, msb, lsb), 1);
            const u128 fmask = mask(fw) << lsb;
            ASSERT_EQ(value(target), (b & ~fmask) | ((b << lsb) & fmask)) << width;

            if (width % 8 == 0) {
                const int bytes = width / 8;
                // Ranges from -2 * bytes to 2 * bytes, so both directions and more than one full
                // turn occur.
                const int n = static_cast<int>(rng() % (4 * bytes + 1)) - 2 * bytes;
                // The remainder of a negative number is negative or zero in C++, hence the added
                // bytes. For four bytes and n = -1 this gives (-1 + 4) % 4 = 3, a left rotation by
                // 24 bits.
                const int d = ((n % bytes + bytes) % bytes) * 8;
                // With d = 0 the right shift would be by the full width, which is undefined at 128
                // bits.
                const u128 expect = d == 0 ? a : ((a << d) | (a >> (width - d))) & m;
                ASSERT_EQ(value(da.rotate_bytes(n)), expect) << width << " " << n;
            }
        }
    }
}

TEST(Data, WideValuesShiftAcrossManyWords)
{
    Data d(300);
    d.set_bit(0, 1);
    d.set_bit(299, 1);
    // Bit 0 moves to bit 257, while bit 299 leaves at the top and must not reappear below.
    Data up = d << 257;
    EXPECT_EQ(up.bit(257), 1);
    EXPECT_TRUE(up.extract_field(256, 0) == Data(257));
    EXPECT_EQ(up.extract_field_int(299, 258), 0);
    // Only the old bit 299 survives, now as bit 0; one more shift leaves zero.
    Data down = d >> 299;
    EXPECT_EQ(down.bit(0), 1);
    EXPECT_TRUE((down >> 1) == Data(300));
    Data all(300);
    all.fill(-1);
    all.mask_to_width();
    EXPECT_EQ(all.raw_words()[9], 0xFFFu);  // 300 = 9 * 32 + 12
    EXPECT_TRUE(~all == Data(300));
}

TEST(Data, SpecifiedShiftAndRotateCases)
{
    Data v = make(64, 0x0123456789ABCDEFull);
    // The result stays 64 bits wide, so only the low 24 bits, 0xABCDEF, survive a shift by 40.
    EXPECT_EQ(value(v << 40), u128{0xABCDEFull} << 40);
    EXPECT_EQ(value(v >> 64), 0u);
    EXPECT_EQ(value(v >> 1000), 0u);
    // A negative count does not shift the other way: it is reported and the operand comes back
    // unchanged.
    std::string out = output_of([&] { EXPECT_TRUE((v << -1) == v); });
    EXPECT_THAT(out, HasSubstr("Negative shift amt detected\n"));

    Data r = make(32, 0x11223344);
    // A positive count moves bytes towards the top and brings the top byte, 0x11, round to the
    // bottom. Whole turns of 4 and 8 bytes change nothing.
    EXPECT_EQ(value(r.rotate_bytes(1)), 0x22334411u);
    EXPECT_EQ(value(r.rotate_bytes(-1)), 0x44112233u);
    EXPECT_EQ(value(r.rotate_bytes(4)), 0x11223344u);
    EXPECT_EQ(value(r.rotate_bytes(8)), 0x11223344u);
    EXPECT_THAT(output_of([] { Data(12).rotate_bytes(1); }),
                HasSubstr("Byte rotate operation cannot be performed on a bit width that is not a "
                          "multiple of 8.\n"));
}

TEST(Data, FieldErrors)
{
    Data v = make(40, 0x123456789Aull);
    // The field crosses a word boundary: 8 bits come from word 1 and 24 from word 0.
    Data f = v.extract_field(39, 8);
    EXPECT_EQ(f.width(), 32);
    EXPECT_EQ(value(f), 0x12345678u);
    struct Case {
        int msb, lsb;
        const char* text;
    } cases[] = {
        {40, 0, "Specified msb in field extract operation is larger than data width.\n"},
        {5, -1, "Specified lsb in field extract operation is a negative number.\n"},
        {3, 5, "Specified lsb > msb in field extract operation is a negative number.\n"},
    };
    for (const Case& c : cases) {
        std::string out = output_of([&] {
            Data r = v.extract_field(c.msb, c.lsb);
            EXPECT_TRUE(r == v);  // a copy of the operand
            EXPECT_EQ(v.extract_field_int(c.msb, c.lsb), 0);
        });
        EXPECT_THAT(out, HasSubstr(c.text));
    }
    EXPECT_THAT(output_of([&] { EXPECT_EQ(v.extract_field_int(39, 0), 0); }),
                HasSubstr("Specified msb - lsb is too large to fit into an integer.\n"));
    // Starts at a nonzero value to show that the failing call sets the result to 0 instead of
    // leaving it alone.
    unsigned u = 5;
    EXPECT_THAT(output_of([&] { EXPECT_EQ(v.extract_field_uint(39, 0, &u), 0); }),
                HasSubstr("Overflow detected when converting a 40-bit Data element to an unsigned "
                          "int.\n"));
    EXPECT_EQ(u, 0u);
    EXPECT_EQ(v.extract_field_uint(31, 0, &u), 1);
    EXPECT_EQ(u, 0x3456789Au);
}

TEST(Data, InsertFieldErrorsLeaveTheTarget)
{
    Data t = make(16, 0xA5A5);
    // An integer too large for the field is reported, yet the call returns 1 and stores the low
    // eight bits. The cases in the table below return 0 and leave the target as it is.
    EXPECT_THAT(output_of([&] { EXPECT_EQ(t.insert_field(0x1FF, 7, 0), 1); }),
                HasSubstr("Data to init Data object does not fit in specified 8-bit field.\n"));
    EXPECT_EQ(value(t), 0xA5FFu);
    struct Case {
        std::function<int()> op;
        const char* text;
    } cases[] = {
        {[&] { return t.insert_field(Data(4), 7, 0); },
         "Specified field insertion width is larger than the source data width.\n"},
        {[&] { return t.insert_field(1, 16, 16); },
         "Specified field insertion is outside of target bit width.\n"},
        {[&] { return t.insert_field(1, 3, -1); },
         "Specified lsb in field insertion is a negative number.\n"},
        {[&] { return t.insert_field(Data(8), 2, 5); },
         "Specified lsb > msb in field insertion operation.\n"},
    };
    for (const Case& c : cases) {
        // Starts at 1, so the 0 checked below must come from the operation.
        int result = 1;
        EXPECT_THAT(output_of([&] { result = c.op(); }), HasSubstr(c.text));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(value(t), 0xA5FFu);
    }
}

TEST(Data, CompareAndConvert)
{
    Data a = make(16, 3), b = make(17, 3);
    std::string out = output_of([&] {
        // Both hold 3, but different widths make them unequal whatever the value.
        EXPECT_FALSE(a == b);
        EXPECT_TRUE(a != b);
    });
    EXPECT_THAT(out, HasSubstr("Logical compare of 2 bit fields cannot be performed because "
                               "operands are of different bit widths.\n"));
    // Here a width mismatch is only reported; the AND is still worked out.
    EXPECT_THAT(output_of([&] { EXPECT_TRUE(value(a & b) == 3); }),
                HasSubstr("Bit-wise AND operation involves 2 operands of different widths.\n"));
    EXPECT_THAT(output_of([&] { (void)(a | b); }),
                HasSubstr("Bit-wise OR operation involves 2 operands of different widths.\n"));

    EXPECT_FALSE(a != 3);
    EXPECT_TRUE(a != 4);
    // The one set bit lies in word 1, so a comparison that looked at word 0 alone would call this
    // zero.
    Data w = make(64, u128{1} << 40);
    EXPECT_TRUE(w != 0);
    EXPECT_THAT(output_of([&] { EXPECT_EQ(w.to_unsigned(), 0u); }),
                HasSubstr("Overflow detected when converting a 64-bit Data element to an "
                          "unsigned int.\n"));
    // The value decides and not the width: the upper word is 0, so a 64-bit Data converts without
    // a message.
    EXPECT_EQ(make(64, 0xFFFFFFFFu).to_unsigned(), 0xFFFFFFFFu);
}

TEST(Data, HexText)
{
    EXPECT_STREQ(Data(64).hex_text(), "00000000 00000000");
    // The top word shows only the digits its bits need, two for 8 bits, and the lower word all
    // eight.
    EXPECT_STREQ(make(40, 0x123456789Aull).hex_text(), "12 3456789A");
    EXPECT_STREQ(Data(12, 255).hex_text(), "0FF (255)");
    EXPECT_STREQ(Data(32, -1).hex_text(), "FFFFFFFF (-1)");
    EXPECT_STREQ(Data(1, 1).hex_text(), "1 (1)");

    // Several texts in one message, then the ring runs out.
    Data x(8, 1);
    // The temporary is destroyed at the end of this statement, so the text has to live outside the
    // object it describes.
    const char* t1 = Data(8, 0xA).hex_text();
    const char* t2 = x.hex_text_next();
    EXPECT_STREQ(t1, "0A (10)");
    EXPECT_STREQ(t2, "01 (1)");
    x.hex_text_next();
    x.hex_text_next();
    x.hex_text_next();
    // t1, t2 and the three calls above used five places. The sixth call is reported and gets the
    // first text again.
    const char* sixth = nullptr;
    EXPECT_THAT(output_of([&] { sixth = x.hex_text_next(); }), HasSubstr("Exceeded temp_str_ind.\n"));
    EXPECT_STREQ(sixth, "0A (10)");

    // The widest value fits.
    Data widest(32767);
    widest.fill(-1);
    widest.mask_to_width();
    std::string text = widest.hex_text();
    // 32767 = 1023 * 32 + 31. The top word gives 8 digits, and each of the other 1023 adds a space
    // and 8 digits.
    EXPECT_EQ(text.size(), 8 + 1023 * 9u);
    EXPECT_EQ(text.substr(0, 10), "7FFFFFFF F");

    char buf[12];
    // The return value points at the end of the digits, so the difference is their count. A third
    // argument of 0 still yields one digit.
    EXPECT_EQ(format_hex_digits(buf, 0xABC, 9) - buf, 3);
    EXPECT_STREQ(buf, "ABC");
    format_hex_digits(buf, 0x5, 0);
    EXPECT_STREQ(buf, "5");
}

TEST(Data, SaveRecordLayoutAndRestore)
{
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    Data narrow(12, 0xABC);
    Data wide = make(40, 0x123456789Aull);
    ASSERT_EQ(narrow.save_state(f), 1);
    ASSERT_EQ(wide.save_state(f), 1);
    std::rewind(f);
    unsigned char bytes[32];
    // A record is a 2-byte width with the low byte first, one more byte, then 4 bytes per word: 2
    // + 1 + 4 = 7 and 2 + 1 + 8 = 11. The read asks for 32 bytes, so anything extra would show.
    ASSERT_EQ(std::fread(bytes, 1, sizeof bytes, f), 7u + 11u);
    const unsigned char expect[] = {12, 0, 1, 0xBC, 0x0A, 0,    0,  //
                                    40, 0, 0, 0x9A, 0x78, 0x56, 0x34, 0x12, 0, 0, 0};
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 18), std::vector<unsigned char>(expect, expect + 18));

    std::rewind(f);
    // The width in the record must match the target, so both are built with the right widths and
    // restored in the order of saving.
    Data n2(12), w2(40);
    EXPECT_EQ(n2.rest_state(f), 1);
    EXPECT_EQ(w2.rest_state(f), 1);
    EXPECT_TRUE(n2 == narrow);
    EXPECT_TRUE(w2 == wide);

    // Another width: reported, nothing read.
    std::rewind(f);
    Data other = make(13, 5);
    EXPECT_THAT(output_of([&] { EXPECT_EQ(other.rest_state(f), 0); }),
                HasSubstr("inconsistent data bit width detected during restore operation.\n"));
    EXPECT_EQ(value(other), 5u);

    // A record cut short changes nothing.
    std::fclose(f);
    f = std::tmpfile();
    // Takes 8 of the second record's 11 bytes: the 3-byte head, the first word and one byte of the
    // second word.
    std::fwrite(expect + 7, 1, 8, f);
    std::rewind(f);
    EXPECT_EQ(w2.rest_state(f), 0);
    EXPECT_TRUE(w2 == wide);
    std::fclose(f);
}

TEST(Data, NamedValueIsAWideSignalState)
{
    {
        // The inner block ends the life of the named values, so that the checks after it can see
        // their names disappear.
        Data d("test.wide", 100, 7);
        State* s = static_cast<State*>(find_name("test.wide"));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s, d.state());
        EXPECT_EQ(s->type(), WIDE_SIGNAL);
        EXPECT_EQ(s->object_ptr(), &d);
        EXPECT_TRUE(d.flags() & Data::FLAG_NAMED);
        uint32_t words[4] = {};
        EXPECT_EQ(s->read(words), 1);
        EXPECT_EQ(words[0], 7u);

        // A copy takes the value without the name, so the registered State goes on pointing at d
        // alone.
        Data copy(d);
        EXPECT_FALSE(copy.flags() & Data::FLAG_NAMED);
        EXPECT_EQ(copy.state(), nullptr);

        Data joined("test.", "joined", 8);
        EXPECT_NE(find_name("test.joined"), nullptr);
        // The name "#" gives a value with no State and registers nothing.
        Data hidden("#", 8);
        EXPECT_EQ(hidden.state(), nullptr);
        EXPECT_EQ(find_name("#"), nullptr);
    }
    // Gone with its value: no name points at freed storage.
    EXPECT_EQ(find_name("test.wide"), nullptr);
    EXPECT_EQ(find_name("test.joined"), nullptr);
}

}  // namespace

/*
 * Drives a Cam through its calls and checks results, messages and stored values together. Each
 * test builds its own small Cam beside a Kinds_capture, which collects the messages that a refused
 * or doubtful call produces. Tags go in through write, are dropped through invalidate and are
 * found by lookup or cam_read. The last test carries the entries through a temporary file and
 * back.
 */
#include "kernel/state/cam.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kinds_capture.h"

namespace {

TEST(Cam, FillFullInvalidateAndReuse)
{
    Kinds_capture cap;
    Cam c("cm.a", 4, 32);
    for (uint32_t tag : {5u, 6u, 7u, 8u})
        EXPECT_EQ(c.write(tag), 1);
    EXPECT_EQ(c.write(9u), 0);
    EXPECT_TRUE(cap.saw("Cannot write entry into CAM because it's already full.\n"));
    // 6 was the second tag written, so this frees entry 1, and the 9 refused above then lands
    // there with index 1.
    EXPECT_EQ(c.invalidate(6u), 1);
    EXPECT_EQ(c.write(9u), 1);
    int index = -1;
    EXPECT_EQ(c.lookup(9u, &index), 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(c.invalidate(42u), 0);
    EXPECT_TRUE(cap.saw("Attempted CAM invalidation failed because entry was not found in "
                        "CAM.\n"));
    EXPECT_EQ(c.valid_count(), 4);
}

TEST(Cam, DuplicateTagUsesTwoEntries)
{
    Kinds_capture cap;
    Cam c("cm.dup", 4, 32);
    c.write(5u);
    c.write(5u);
    EXPECT_TRUE(cap.saw("Attempted CAM write with addr already validated in CAM.\n"));
    // The duplicate is reported but still stored, and lookup answers with the lower of the two
    // entries.
    EXPECT_EQ(c.valid_count(), 2);
    int index = -1;
    c.lookup(5u, &index);
    EXPECT_EQ(index, 0);
}

TEST(Cam, ValuesOutliveInvalidationButNotReset)
{
    Kinds_capture cap;
    Cam c("cm.val", 2, 32);
    Data v(64, 0x1234);
    c.write(3u, &v);
    Data* got = nullptr;
    ASSERT_EQ(c.cam_read(3u, &got), 1);
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(*got == v);
    // Invalidate, rewrite the same entry without a value: the old value.
    c.invalidate(3u);
    EXPECT_EQ(c.cam_read(3u, &got), 0);
    EXPECT_EQ(got, nullptr);
    c.write(3u);
    ASSERT_EQ(c.cam_read(3u, &got), 1);
    EXPECT_TRUE(*got == v);
    c.reset();
    c.write(3u);
    ASSERT_EQ(c.cam_read(3u, &got), 1);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(c.cam_read(3u, nullptr), 0);
    EXPECT_TRUE(cap.saw("2nd operand in Cam::cam_read was NULL.\n"));
    EXPECT_EQ(c.read_entry(1, &got), 0);
}

TEST(Cam, SaveRestoreRecords)
{
    Kinds_capture cap;
    Cam c("cm.sv", 3, 32);
    {
        // No values: the count, a 0 word per entry, then the array record.
        Temp_file t;
        ASSERT_EQ(c.save_state(t.get()), 1);
        std::rewind(t.get());
        unsigned char head[16];
        ASSERT_EQ(std::fread(head, 1, 16, t.get()), 16u);
        // The count takes 4 bytes, low byte first, and three entries add 4 zero bytes each: 4 + 3
        // * 4 = 16.
        const unsigned char want[16] = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(std::memcmp(head, want, 16), 0);
    }
    Data a(48, 0xAA), b(16, 0xBB);
    c.write(10u, &a);
    c.write(11u);
    c.write(12u, &b);  // another width than the first value
    Temp_file t;
    ASSERT_EQ(c.save_state(t.get()), 1);
    c.reset();
    t.rewind();
    ASSERT_EQ(c.rest_state(t.get()), 1);
    Data* got = nullptr;
    ASSERT_EQ(c.cam_read(10u, &got), 1);
    EXPECT_TRUE(*got == a);
    ASSERT_EQ(c.cam_read(12u, &got), 1);
    EXPECT_TRUE(*got == b);
    ASSERT_EQ(c.cam_read(11u, &got), 1);
    EXPECT_EQ(got, nullptr);
    // The record holds three entries and this Cam has four, so the restore returns 0.
    Cam other("cm.other", 4, 32);
    t.rewind();
    EXPECT_EQ(other.rest_state(t.get()), 0);
    EXPECT_TRUE(cap.saw("Restore file incompatible with current simulation configuration.\n"));
}

}  // namespace

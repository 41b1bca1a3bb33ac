// Loading images into the control stores: per-microengine fix-ups, the
// fill rules, read-back verification, the load_uof_file command, and a
// round trip through the project's own linker.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chip/base/sim_params.h"
#include "chip/ustore_load.h"
#include "console/console.h"
#include "kernel/sim/schedule.h"
#include "tests/chip/chip_memories.h"
#include "tests/chip/uof_builder.h"

namespace {

using namespace uoftest;

// Every call with the same name overwrites the earlier file, and the returned path is what the
// loader is given. The prefix keeps these files apart from those of the reader tests, which share
// the temporary directory.
std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::string path = testing::TempDir() + "uof_load_" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

class Uof_load : public ::testing::Test {
protected:
    // An empty target name selects the unnamed chip, the fixture's own. Stepping 2 is the revision
    // that the window tests compare against and that the incompatibility message prints.
    void SetUp() override
    {
        set_target_chip_name("");
        sim_params.major_stepping = 2;
    }
    void TearDown() override { uof_free_object(object); }

    // Sends the object through a real file, so the framing and checksum are exercised too. The
    // previous object is freed first, which lets a test call this in a loop, and the pointer is
    // cleared so that a failed read leaves nothing for TearDown to free a second time.
    int load(const Object& o)
    {
        uof_free_object(object);
        object = nullptr;
        return uof_read_object_file(&object, write_file("t.uof", frame(build_chunk(o))).c_str());
    }
    // Marks every word of a store so that untouched words show.
    void preset(int e, uint32_t value)
    {
        // A store has 2048 words in two halves: low words start at 0 and high words at 1024.
        for (int a = 0; a < 2048; ++a)
            chip.ustore[e]->write_lw(a, value);
    }

    Chip_memories chip;
    Uof_object* object = nullptr;
};

TEST_F(Uof_load, EachMicroengineGetsItsOwnFixups)
{
    Object o;
    Image i;
    i.name = "Shared";
    i.engine_word = 0x0A;  // microengines 1 and 3
    i.low = {0xF0000000, 0x1, 0x2};
    i.high = {0x3};
    // The import puts the microengine number into bits 3..0 of word 0, so 0xF0000000 becomes
    // 0xF0000001 on microengine 1 and 0xF0000003 on microengine 3.
    i.imports = {{"__uengine_id", 0, Fields(3, 0, 0)}};
    // The number before the exclamation mark picks the microengine that gets the value. Bits 15..8
    // of word 1 take it: 0x1 becomes 0x1001 on microengine 1 and 0x3001 on microengine 3.
    i.fixups = {{"1!var", 1, 1, 0x10, Fields(15, 8, 0)}, {"3!var", 1, 1, 0x30, Fields(15, 8, 0)}};
    o.images.push_back(i);
    ASSERT_EQ(load(o), UOF_OK);
    ASSERT_EQ(uof_write_ustores(object), UOF_OK);
    EXPECT_EQ(chip.ustore_word(1, 0), 0xF0000001u);
    EXPECT_EQ(chip.ustore_word(3, 0), 0xF0000003u);
    EXPECT_EQ(chip.ustore_word(1, 1), 0x1001u);
    EXPECT_EQ(chip.ustore_word(3, 1), 0x3001u);
    EXPECT_EQ(chip.ustore_word(1, 1024), 0x3u);
    // Microengine 0 is not in the mask 0x0A, so its store still holds the pattern it started with.
    EXPECT_EQ(chip.ustore_word(0, 0), 0xDEADDEADu);
    EXPECT_EQ(uof_verify_ustore(object, 1), UOF_OK);
    EXPECT_EQ(uof_verify_ustore(object, 3), UOF_OK);
    EXPECT_EQ(uof_verify_ustore(object, 0), UOF_NO_IMAGE);
    // A writable array, so that a look-up which folded the case in place would show. The name
    // matches "Shared" without regard to case, and neither the caller's copy nor the object's
    // string may change.
    char name[] = "SHARED";
    EXPECT_EQ(uof_verify_image(object, name), UOF_OK);
    EXPECT_STREQ(name, "SHARED");
    EXPECT_STREQ(uof_string(object->strings, object->images[0].name), "Shared");

    // A word changed behind the loader's back fails verification.
    chip.ustore[3]->write_lw(1024, 0x4);
    EXPECT_EQ(uof_verify_ustore(object, 3), UOF_FAILED);
    // Verifying an image covers every microengine it was assigned to, so one changed word in store
    // 3 is enough to fail it although store 1 is still right.
    EXPECT_EQ(uof_verify_image(object, "shared"), UOF_FAILED);
    EXPECT_EQ(uof_verify_image(object, "nothing"), UOF_NO_IMAGE);
}

TEST_F(Uof_load, LaterImagesOverwriteButVerifyAgainstTheAssignedOne)
{
    Object o;
    for (uint32_t k = 0; k < 2; ++k) {
        Image i;  // both without a name: each is still written
        // Image 0 goes to microengine 0 only, image 1 to microengines 0 and 1. Microengine 0 is
        // assigned image 0 because that comes first, yet its store ends up with the words of image
        // 1, which is written last.
        i.engine_word = k == 0 ? 0x1 : 0x3;
        i.low = {0x100 + k, 0x200};
        o.images.push_back(i);
    }
    ASSERT_EQ(load(o), UOF_OK);
    ASSERT_EQ(uof_write_ustores(object), UOF_OK);
    EXPECT_EQ(chip.ustore_word(0, 0), 0x101u);
    EXPECT_EQ(chip.ustore_word(1, 0), 0x101u);
    EXPECT_EQ(uof_verify_ustore(object, 0), UOF_FAILED);  // assigned the first image
    EXPECT_EQ(uof_verify_ustore(object, 1), UOF_OK);
}

// A half is filled from the end of its words to the end of the half, and only if the image has
// words in it. With 900 low words and no high ones, 900..1023 are filled and 1024..2047 keep what
// they had.
TEST_F(Uof_load, FillRules)
{
    struct Case {
        uint32_t low, high;
        bool fill;
        int filled_from, filled_to;  // [from, to) gets the fill word
        int kept_from, kept_to;      // keeps the preset value
    } cases[] = {
        {900, 0, true, 900, 1024, 1024, 2048},
        {1024, 10, true, 1034, 2048, 0, 0},
        {10, 5, true, 10, 1024, 0, 0},
        {10, 0, false, 0, 0, 10, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.low) + "/" + std::to_string(c.high));
        Object o;
        Image i;
        i.name = "f";
        i.fill = 0xF111F111;
        i.engine_word = uint16_t(0x4 | (c.fill ? UOF_FILL_FLAG : 0));
        for (uint32_t a = 0; a < c.low; ++a)
            i.low.push_back(a);
        // The offset 0x8000 makes high words differ from low ones, so a word written to the wrong
        // half cannot pass for the right one.
        for (uint32_t a = 0; a < c.high; ++a)
            i.high.push_back(0x8000 + a);
        o.images.push_back(i);
        ASSERT_EQ(load(o), UOF_OK);
        // The preset has to come before the write. Afterwards each word shows whether it was
        // loaded, filled or left alone.
        preset(2, 0x0BAD0BAD);
        ASSERT_EQ(uof_write_ustores(object), UOF_OK);
        // ASSERT rather than EXPECT, so that a wrong fill stops at its first address instead of
        // reporting up to a thousand.
        for (int a = c.filled_from; a < c.filled_to; ++a) {
            ASSERT_EQ(chip.ustore_word(2, a), 0xF111F111u) << a;
        }
        for (int a = c.kept_from; a < c.kept_to; ++a) {
            ASSERT_EQ(chip.ustore_word(2, a), 0x0BAD0BADu) << a;
        }
        if (c.low) {
            EXPECT_EQ(chip.ustore_word(2, int(c.low) - 1), c.low - 1);
        }
        // Without high words the index would be 1023, the last word of the low half, so the check
        // is left out.
        if (c.high) {
            EXPECT_EQ(chip.ustore_word(2, 1024 + int(c.high) - 1), 0x8000 + c.high - 1);
        }
        // Verification passes in the unfilled case too, where words 10 and up still hold the
        // preset: words outside the image do not count against it.
        EXPECT_EQ(uof_verify_ustore(object, 2), UOF_OK);
    }
}

TEST_F(Uof_load, WordAccessAndFailures)
{
    uint32_t w = 0;
    // Microengines run from 0 to 5 and word addresses from 0 to 2047. These calls step just
    // outside each limit.
    EXPECT_EQ(uof_read_ustore_word(6, 0, &w), UOF_BAD_ARGUMENT);
    EXPECT_EQ(uof_read_ustore_word(-1, 0, &w), UOF_BAD_ARGUMENT);
    EXPECT_EQ(uof_read_ustore_word(0, 2048, &w), UOF_BAD_ARGUMENT);
    EXPECT_EQ(uof_write_ustore_word(0x1, 2048, 0), UOF_BAD_ARGUMENT);
    // Writing takes a mask of microengines where reading takes a number: 0x21 has bits 0 and 5
    // set, and the word is read back from microengine 5.
    EXPECT_EQ(uof_write_ustore_word(0x21, 7, 0x77), UOF_OK);
    EXPECT_EQ(uof_read_ustore_word(5, 7, &w), UOF_OK);
    EXPECT_EQ(w, 0x77u);

    // A microengine whose store cannot be found fails the write.
    Object o;
    Image i;
    i.name = "x";
    i.engine_word = 0x10;
    i.low = {1, 2};
    o.images.push_back(i);
    ASSERT_EQ(load(o), UOF_OK);
    // Mask 0x10 is microengine 4. The object is read while its store still exists, and only the
    // write finds it gone.
    chip.ustore[4].reset();
    EXPECT_EQ(uof_write_ustores(object), UOF_FAILED);
    // "X" finds image "x", so this call gets as far as the missing store. The next two are stopped
    // earlier, by their last argument and by the name.
    EXPECT_EQ(uof_write_image_ustore(object, "X", 0), UOF_FAILED);
    EXPECT_EQ(uof_write_image_ustore(object, "x", 1), UOF_BAD_ARGUMENT);
    EXPECT_EQ(uof_write_image_ustore(object, "y", 0), UOF_NO_IMAGE);
    EXPECT_EQ(uof_write_ustores(nullptr), UOF_NO_OBJECT);
}

// ---- the console command -----------------------------------------------------------

std::string g_out;
// The output callback is a plain function without a context, so the text is gathered in a global.
// It appends because one command prints several messages.
void capture(const char* text)
{
    g_out += text;
}

class Load_command : public Uof_load {
protected:
    // Runs once for the suite. The schedule and the registered command are shared by its tests,
    // which is why SetUp resets the schedule's error state.
    static void SetUpTestSuite()
    {
        if (!sched)
            new Schedule;
        register_sim_params("param.");
        ASSERT_EQ(register_support_tokens(), 1);
        ASSERT_EQ(set_console_handler("load_uof_file", load_uof_file_cmd), 1);
        sched->callbacks.output_message = capture;
    }
    void SetUp() override
    {
        Uof_load::SetUp();
        // The schedule outlives each test, so an error raised by one command must not leave the
        // next test halted or in another error mode.
        sched->error_handle_mode = 0;
        sched->halt = 0;
    }
    // Clears the buffer first, so the result holds the output of this one command.
    std::string run(const std::string& line)
    {
        g_out.clear();
        execute_cmd_line(line.c_str());
        return g_out;
    }
    static std::string linker() { return std::string(KIT_BINARY_DIR) + "/linker/mclink"; }
    static std::string data(const char* name) { return std::string(KIT_TEST_DATA) + "/uof/" + name; }
};

TEST_F(Load_command, ObjectWithoutImages)
{
    std::string path = write_file("empty.uof", frame(build_chunk(Object{})));
    std::string out = run("load_uof_file " + path);
    // The whole output is compared, not searched: with no images, each of the six microengines is
    // ignored and the load still counts as a success.
    std::string expected;
    for (int e = 0; e < 6; ++e)
        expected += "Ignored fbox " + std::to_string(e) + " control store.\n";
    expected += "Loaded uof file, \"" + path + "\", into control store.\n";
    EXPECT_EQ(out, expected);
}

TEST_F(Load_command, FailuresAreReportedAndTheTargetRestored)
{
    // The command changes the target chip while it works. This name shows whether it is put back
    // after a failure, both in reading and in writing.
    set_target_chip_name("before");
    std::string out = run("load_uof_file /nonexistent/none");
    EXPECT_NE(out.find("File, \"/nonexistent/none\", could not be opened.\n"), std::string::npos) << out;

    Object o;
    Image i;
    i.name = "m";
    i.engine_word = 1;
    i.low = {1};
    o.images.push_back(i);
    // The window 5..6 excludes stepping 2, which the fixture set.
    o.min_rev = 5;
    o.max_rev = 6;
    std::string path = write_file("rev.uof", frame(build_chunk(o)));
    out = run("load_uof_file " + path);
    EXPECT_NE(out.find("INCOMPATIBLE CHIP VERSION: The uof file " + path +
                       " is not compatible with chip version 2.\n"),
              std::string::npos)
        << out;

    std::vector<uint8_t> bad = frame(build_chunk(o));
    // The chunk starts at byte 32, so byte 40 lies inside it and flipping one bit makes the
    // checksum wrong.
    bad[40] ^= 1;
    path = write_file("bad.uof", bad);
    out = run("load_uof_file " + path);
    EXPECT_NE(out.find("Read of uof file, \"" + path + "\", failed.\n"), std::string::npos) << out;
    EXPECT_STREQ(get_target_chip_name(), "before");

    // Into a chip that has no control stores: the write fails.
    o.min_rev = 0;
    path = write_file("ok.uof", frame(build_chunk(o)));
    out = run("load_uof_file " + path + " nochip");
    EXPECT_NE(out.find("Load of uof file, \"" + path + "\", failed. Couldn't write to ustore.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Verified"), std::string::npos);
    EXPECT_STREQ(get_target_chip_name(), "before");
}

// An image that cannot be written whole (the second image's fix-up names a
// word its page does not hold) is refused before any word is written: the
// first image's store and the initial memory stay as they were.
TEST_F(Load_command, ARefusedImageWritesNothing)
{
    Object o;
    Image first;
    first.name = "first";
    first.engine_word = 0x1;
    first.low = {0x11, 0x12};
    Image second;
    second.name = "second";
    second.engine_word = 0x2;
    second.low = {0x21};
    // The page of this image holds word 0 only, while the fix-up names word 5.
    second.fixups = {{"1!var", 1, 5, 0x10, Fields(15, 8, 0)}};
    o.images = {first, second};
    o.imem = {{0, 7, {0x12345678}}};
    preset(0, 0xDEAD);
    preset(1, 0xDEAD);
    const std::string path = write_file("refused.uof", frame(build_chunk(o)));
    const std::string out = run("load_uof_file " + path);
    EXPECT_NE(out.find("Load of uof file, \"" + path + "\", failed. Couldn't write to ustore.\n"),
              std::string::npos)
        << out;
    for (int e = 0; e < 2; ++e)
        for (int a = 0; a < 2; ++a)
            EXPECT_EQ(chip.ustore_word(e, a), 0xDEADu) << e << " " << a;
    // The valid bit tells whether the word was ever written, whatever its value.
    EXPECT_FALSE(chip.sram->valid_bit(7, 0, 0));

    // Put right, the same image loads, and its memory values with it.
    o.images[1].fixups.clear();
    const std::string good = write_file("good.uof", frame(build_chunk(o)));
    EXPECT_NE(run("load_uof_file " + good).find("Loaded uof file"), std::string::npos);
    EXPECT_EQ(chip.ustore_word(0, 1), 0x12u);
    EXPECT_EQ(Chip_memories::word(*chip.sram, 7), 0x12345678u);
}

TEST_F(Load_command, VerifyFailureFailsTheLoad)
{
    Object o;
    // Both images go to microengine 0, which is assigned the first. Its store ends up holding 2
    // where verification expects 1.
    for (int k = 0; k < 2; ++k) {
        Image i;
        i.name = "i" + std::to_string(k);
        i.engine_word = 1;
        i.low = {uint32_t(k + 1)};
        o.images.push_back(i);
    }
    std::string path = write_file("twice.uof", frame(build_chunk(o)));
    std::string out = run("load_uof_file " + path);
    EXPECT_NE(out.find("Could not verify fbox 0 control store.\n"), std::string::npos) << out;
    // The command goes on to the other microengines after a mismatch, and reports the failed load
    // at the end.
    EXPECT_NE(out.find("Ignored fbox 1 control store.\n"), std::string::npos);
    EXPECT_NE(out.find("Load of uof file, \"" + path + "\", failed. Couldn't verify control store.\n"),
              std::string::npos);
    EXPECT_EQ(out.find("Loaded uof"), std::string::npos);
}

// The linker's object, loaded into a named chip: microwords, the
// microengine number, the fill, the revision window and where the initial
// data lands against the references the linker patched in.
TEST_F(Load_command, RoundTripThroughTheLinker)
{
    Chip_memories c2("c2");
    std::string uof = testing::TempDir() + "roundtrip.uof";
    // The first list is linked for microengines 1 and 3, the second for microengine 2. The -f word
    // is the fill expected at addresses 500 and 2047.
    std::string cmd = linker() + " -f 0xFEEDF00D -o " + uof + " -u 13 " + data("engines.list") + " -u 2 " +
                      data("other.list") + " > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    sim_params.major_stepping = 1;  // below the range 2..15
    std::string out = run("load_uof_file " + uof + " c2");
    EXPECT_NE(out.find("INCOMPATIBLE CHIP VERSION"), std::string::npos) << out;
    EXPECT_FALSE(c2.sram->valid_bit(1, 0, 0));  // nothing was written

    sim_params.major_stepping = 3;
    out = run("load_uof_file " + uof + " c2");
    // One string over three microengines also fixes the order of the messages.
    EXPECT_NE(out.find("Verified fbox 1 control store.\nVerified fbox 2 control store.\n"
                       "Verified fbox 3 control store.\nIgnored fbox 4 control store.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Loaded uof file"), std::string::npos);
    EXPECT_EQ(c2.ustore_word(1, 0), 0xA0010000u);  // __uengine_id in 19..16
    EXPECT_EQ(c2.ustore_word(3, 0), 0xA0030000u);
    EXPECT_EQ(c2.ustore_word(1, 4), 0xC0000003u);  // __chip_revision
    EXPECT_EQ(c2.ustore_word(3, 1025), 0xD0000001u);
    EXPECT_EQ(c2.ustore_word(1, 500), 0xFEEDF00Du);
    EXPECT_EQ(c2.ustore_word(1, 2047), 0xFEEDF00Du);
    EXPECT_EQ(c2.ustore_word(2, 1), 0xE0000001u);
    EXPECT_EQ(chip.ustore_word(1, 0), 0xDEADDEADu);  // the unnamed chip is untouched

    // Each reference finds its initial data: SDRAM by 64-bit element, the
    // others by 32-bit word.
    uint32_t sdram_element = c2.ustore_word(1, 1) & 0xFFFF;
    EXPECT_EQ(sdram_element, 4u);  // table lies behind 6 words of pad
    EXPECT_EQ(Chip_memories::word(*c2.sdram, int(sdram_element), 0), 0x33333333u);
    EXPECT_EQ(Chip_memories::word(*c2.sdram, int(sdram_element), 1), 0x44444444u);
    uint32_t sram_word = c2.ustore_word(1, 2) & 0xFFFF;
    EXPECT_EQ(Chip_memories::word(*c2.sram, int(sram_word)), 0x5A5A5A5Au);
    uint32_t sram_word3 = c2.ustore_word(3, 2) & 0xFFFF;  // microengine 3's own copy
    EXPECT_NE(sram_word3, sram_word);
    EXPECT_EQ(Chip_memories::word(*c2.sram, int(sram_word3)), 0x5A5A5A5Au);
    uint32_t scratch_word = c2.ustore_word(1, 3) & 0xFFFF;
    EXPECT_EQ(Chip_memories::word(*c2.scratch, int(scratch_word)), 0x77u);
}

}  // namespace

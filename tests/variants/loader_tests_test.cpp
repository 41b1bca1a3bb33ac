// The loader's test functions on an object built from the forwarding
// example: the 21-slot table, the free and map variants, writes and
// verifies of the control stores, the page writer with and without the
// microengine access layer, and the counters.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "chip/uof_reader.h"
#include "tests/chip/chip_memories.h"
#include "tests/chip/program_run.h"
#include "tests/kernel/dira_fixture.h"
#include "variants/loader_tests.h"

namespace {

namespace fs = std::filesystem;
using namespace loader_tests;

// One call of the free-words hook: the engine, then two ranges, each given as a first word and a
// word count. record_free fills it by position, so the field order must follow the hook's
// arguments.
struct Free_call {
    int engine;
    uint32_t first_low, low_words, first_high, high_words;
};
// The list is static and outlives each test, so SetUp clears it before a test counts calls.
std::vector<Free_call>& free_calls()
{
    static std::vector<Free_call> c;
    return c;
}

// Stands in for the microengine access layer once it is passed to set_free_ustore. With its return
// of 1 the page write in WritesVerifiesAndPages ends in 0.
int record_free(int engine, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    free_calls().push_back({engine, a, b, c, d});
    return 1;
}

class Loader_tests : public DiraTest {
protected:
    // Runs once for the suite. The assembler must come first, because the linker reads the
    // receive1.list it writes. The process id in the directory name keeps test processes running
    // at the same time apart. A failure is only noted in built_, and SetUp then fails each test.
    static void SetUpTestSuite()
    {
        dir_ = fs::temp_directory_path() / ("loader_tests_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        for (const char* f : {"receive1.uc", "route_lookup.uc"})
            fs::copy_file(std::string(KIT_SOURCE_DIR "/examples/forward/") + f, dir_ / f,
                          fs::copy_options::overwrite_existing);
        auto a = program_run::run(
            dir_, KIT_BINARY_DIR "/assembler/mcasm",
            {"-m", KIT_SOURCE_DIR "/assembler/data/uword.def", "-o", "receive1.list", "receive1.uc"});
        auto l = program_run::run(dir_, KIT_BINARY_DIR "/linker/mclink",
                                  {"-u", "0", "-o", "lookup.uof", "receive1.list"});
        built_ = a.status == 0 && l.status == 0;
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }
    void SetUp() override
    {
        DiraTest::SetUp();
        ASSERT_TRUE(built_) << "the example did not assemble and link";
        set_free_ustore(nullptr);
        free_calls().clear();
        // The slot table lives outside the fixture, so every slot is ended before and after a
        // test. Ending an empty slot just returns 0x8205, which is ignored here.
        for (int k = 0; k < SLOTS; ++k)
            UcLo_TestEnd(k);
    }
    void TearDown() override
    {
        for (int k = 0; k < SLOTS; ++k)
            UcLo_TestEnd(k);
        set_free_ustore(nullptr);
        DiraTest::TearDown();
    }
    static std::string uof() { return (dir_ / "lookup.uof").string(); }
    static inline fs::path dir_;
    static inline bool built_ = false;
    // Constructed anew with each test's fixture, before SetUp runs, so no test sees words that
    // another one wrote.
    Chip_memories chip;
};

TEST_F(Loader_tests, TwentyOneSlotsThenFull)
{
    // Loads take the slots in order, 0 to SLOTS - 1, and the object index follows the latest load.
    for (int k = 0; k < SLOTS; ++k) {
        ASSERT_EQ(UcLo_LoadObjFileTest(uof().c_str(), 0), 0) << k;
        EXPECT_EQ(UcLo_GetObjIndex(), k);
    }
    EXPECT_EQ(UcLo_LoadObjFileTest(uof().c_str(), 0), 0x8200);
    EXPECT_EQ(UcLo_MapObjFileTest(uof().c_str(), 0), 0x8200);
    // Freed at once: the table stays as it was.
    EXPECT_EQ(UcLo_LoadObjFileTest(uof().c_str(), 1), 0);
    EXPECT_EQ(UcLo_GetObjIndex(), SLOTS - 1);
    // Slots 0..4 are emptied (and their objects freed); the next load takes
    // slot 0.
    EXPECT_EQ(UcLo_TestInit(), 0);
    // Slot 3 was among those just emptied, so ending it again reports 0x8205.
    EXPECT_EQ(UcLo_TestEnd(3), 0x8205);
    EXPECT_EQ(UcLo_MapObjFileTest(uof().c_str(), 0), 0);
    EXPECT_EQ(UcLo_GetObjIndex(), 0);
}

TEST_F(Loader_tests, FilesThatAreNoObjects)
{
    EXPECT_EQ(UcLo_LoadObjFileTest((dir_ / "missing.uof").c_str(), 0), 0x8201);
    EXPECT_EQ(UcLo_MapObjFileTest((dir_ / "missing.uof").c_str(), 0), 0x8201);
    // A file that exists but holds microcode source gives the same code as a missing one.
    EXPECT_EQ(UcLo_LoadObjFileTest((dir_ / "receive1.uc").c_str(), 0), 0x8201);
    EXPECT_EQ(UcLo_WriteUImageAllTest(7), 1);  // an empty slot
    // A bad slot has no common result: the named write gives 0x8205, the function lookup -1.
    EXPECT_EQ(UcLo_WriteUImageTest("receive1", 99), 0x8205);
    EXPECT_EQ(UcLo_GetUFuncIdTest("f", -1), -1);
}

TEST_F(Loader_tests, WritesVerifiesAndPages)
{
    ASSERT_EQ(UcLo_LoadObjFileTest(uof().c_str(), 0), 0);
    const int slot = UcLo_GetObjIndex();
    EXPECT_EQ(UcLo_WriteUImageAllTest(slot), 0);
    EXPECT_EQ(UcLo_VerifyUImageTest("receive1", slot), 0);
    // The only image sits on engine 0, so asking for engine 1 finds nothing.
    EXPECT_EQ(UcLo_VerifyUengineTest(0, slot), 0);
    EXPECT_EQ(UcLo_VerifyUengineTest(1, slot), 0x8206);  // no image there
    // Image names match regardless of case; a name the object lacks gives 0x8206.
    EXPECT_EQ(UcLo_WriteUImageTest("RECEIVE1", slot), 0);
    EXPECT_EQ(UcLo_WriteUImageTest("transmit", slot), 0x8206);
    EXPECT_EQ(UcLo_BindSymbolTest("receive1", "route_table_base", 0x8100, slot), 0);
    EXPECT_NE(UcLo_BindSymbolTest("receive1", "no_such_symbol", 1, slot), 0);
    EXPECT_EQ(UcLo_GetUFuncIdTest("no_such_function", slot), -1);

    // The page writer: one page in this image.
    EXPECT_EQ(UcLo_WriteUImagePageTest("receive1", 1, slot), 0x8204);
    EXPECT_EQ(UcLo_WriteUImagePageTest("transmit", 0, slot), 0x8206);
    // Without the microengine access layer the free words cannot be told.
    EXPECT_EQ(UcLo_WriteUImagePageTest("receive1", 0, slot), 0x8200);
    set_free_ustore(record_free);
    EXPECT_EQ(UcLo_WriteUImagePageTest("receive1", 0, slot), 0);
    ASSERT_EQ(free_calls().size(), 1u);
    // Two ranges are freed: from the program's end up to word 1024, then the 1024 words above. A
    // program of 100 words would give first_low 100 and low_words 924.
    const Free_call c = free_calls()[0];
    EXPECT_EQ(c.engine, 0);
    EXPECT_GT(c.first_low, 0u);  // after the program's words
    EXPECT_EQ(c.first_low + c.low_words, 1024u);
    EXPECT_EQ(c.first_high, 1024u);
    EXPECT_EQ(c.high_words, 1024u);
    EXPECT_EQ(chip.ustore_word(0, 0) != 0xDEADDEAD, true);  // written
    EXPECT_EQ(UcLo_TestEnd(slot), 0);
    EXPECT_EQ(UcLo_TestEnd(slot), 0x8205);
}

TEST_F(Loader_tests, Counters)
{
    // A nonzero first argument resets the counter and returns 0, whatever the second says, as with
    // FailCntInc(5, 9) below. With 0 the second argument is added and the new total returned. The
    // two counters are separate: three test increments leave the fail count at 0, so adding 2
    // gives 2.
    TestCntInc(1, 0);
    FailCntInc(1, 0);
    EXPECT_EQ(TestCntInc(0, 1), 1);
    EXPECT_EQ(TestCntInc(0, 1), 2);
    EXPECT_EQ(TestCntInc(0, 1), 3);
    EXPECT_EQ(FailCntInc(0, 2), 2);
    EXPECT_EQ(TestCntInc(1, 0), 0);
    EXPECT_EQ(FailCntInc(5, 9), 0);
}

}  // namespace

// Word access to the target chip's memories: SDRAM halves, kept states
// following the target chip, control-store writes that report what
// happened, blocks, mailboxes and the core-side address map.
#include <gtest/gtest.h>

#include <string>

#include "chip/fast_access.h"
#include "kernel/state.h"
#include "tests/chip/chip_memories.h"

namespace {

class Fast_access : public ::testing::Test {
protected:
    void SetUp() override { set_target_chip_name(""); }
    void TearDown() override { set_target_chip_name(""); }
    Chip_memories chip;
};

TEST_F(Fast_access, SdramWordsAreHalvesOfElements)
{
    ASSERT_EQ(xactio_fast_write_word(XACT_SDRAM, 0x11111111, 5), 1);
    ASSERT_EQ(xactio_fast_write_word(XACT_SDRAM, 0x22222222, 4), 1);
    EXPECT_EQ(Chip_memories::word(*chip.sdram, 2, 0), 0x22222222u);
    EXPECT_EQ(Chip_memories::word(*chip.sdram, 2, 1), 0x11111111u);

    uint32_t w = 0;
    EXPECT_EQ(xactio_fast_read_word(XACT_SDRAM, 5, &w), 1);
    EXPECT_EQ(w, 0x11111111u);
    // The plain family addresses the same words.
    EXPECT_EQ(xactio_write_word(XACT_SDRAM, 0, 0x33333333, 4), 1);
    EXPECT_EQ(xactio_read_word(XACT_SDRAM, 0, 5, &w), 1);
    EXPECT_EQ(w, 0x11111111u);
    EXPECT_EQ(Chip_memories::word(*chip.sdram, 2, 0), 0x33333333u);

    // A word of an element never written reads as 0, reported as such.
    w = 7;
    EXPECT_EQ(xactio_fast_read_word(XACT_SDRAM, 101, &w), -1);
    EXPECT_EQ(w, 0u);
}

TEST_F(Fast_access, TypesEachFamilyServes)
{
    uint32_t w = 0;
    EXPECT_EQ(xactio_fast_read_word(XACT_SIGNALS, 0, &w), 0);
    EXPECT_EQ(xactio_fast_read_word(XACT_USTORE, 0, &w), 0);
    EXPECT_EQ(xactio_fast_write_word(7, 1, 0), 0);
    EXPECT_EQ(xactio_fast_write_word(XACT_SCRATCH, 0xABC, 12), 1);
    EXPECT_EQ(Chip_memories::word(*chip.scratch, 12), 0xABCu);
    EXPECT_EQ(xactio_fast_write_word(XACT_SRAM, 0x55, 3), 1);
    EXPECT_EQ(Chip_memories::word(*chip.sram, 3), 0x55u);

    EXPECT_EQ(xactio_state_handle("", XACT_USTORE, 8, 0).state,
              dynamic_cast<State*>(find_name("f3.ctl.ustore")));
    EXPECT_FALSE(xactio_state_handle("", XACT_USTORE, 0, 0).valid());  // microengine 6
    EXPECT_FALSE(xactio_state_handle("", XACT_SCRATCH, 0, 0).valid());
    EXPECT_FALSE(xactio_state_handle("", XACT_SRAM, 0, 1 << 20).valid());
    EXPECT_FALSE(xactio_state_handle("nochip", XACT_SRAM, 0, 0).valid());
    EXPECT_EQ(xactio_state_handle("", XACT_SDRAM, 0, 9).index, 4);
}

TEST_F(Fast_access, BulkWritesResolveOnce)
{
    std::vector<uint32_t> words(1000);
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = i * 3;
    ASSERT_EQ(xactio_fast_write_word(XACT_SRAM, 0, 0), 1);  // resolved here
    uint64_t before = xactio_resolve_count();
    ASSERT_EQ(xactio_fast_write_block(XACT_SRAM, words.data(), 1000, 10), 1);
    EXPECT_EQ(xactio_resolve_count(), before);
    EXPECT_EQ(Chip_memories::word(*chip.sram, 10 + 999), 999u * 3);

    std::vector<uint32_t> back(1000);
    ASSERT_EQ(xactio_fast_read_block(XACT_SRAM, back.data(), 1000, 10), 1);
    EXPECT_EQ(back, words);
    ASSERT_EQ(xactio_fast_zero_block(XACT_SRAM, 5, 10), 1);
    EXPECT_EQ(Chip_memories::word(*chip.sram, 14), 0u);
    EXPECT_EQ(xactio_resolve_count(), before);

    testing::internal::CaptureStderr();
    EXPECT_EQ(xactio_fast_write_block(XACT_SCRATCH, words.data(), 10, 4090), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("DiraFastWrite Failed\n"), std::string::npos);
}

TEST_F(Fast_access, KeptStatesFollowTheTargetChip)
{
    Chip_memories other("c1");
    ASSERT_EQ(xactio_fast_write_word(XACT_SRAM, 1, 40), 1);
    set_target_chip_name("c1");
    ASSERT_EQ(xactio_fast_write_word(XACT_SRAM, 2, 40), 1);
    EXPECT_EQ(Chip_memories::word(*chip.sram, 40), 1u);
    EXPECT_EQ(Chip_memories::word(*other.sram, 40), 2u);

    // A memory deleted and made anew is reached, not the old one.
    other.sram.reset();
    EXPECT_EQ(xactio_fast_write_word(XACT_SRAM, 3, 40), 0);
    other.sram = std::make_unique<Memory>(nullptr, "c1.sram", 1 << 20, 32, 12, 0);
    EXPECT_EQ(xactio_fast_write_word(XACT_SRAM, 4, 40), 1);
    EXPECT_EQ(Chip_memories::word(*other.sram, 40), 4u);

    std::string long_name(200, 'x');
    set_target_chip_name(long_name.c_str());
    EXPECT_EQ(std::string(get_target_chip_name()), long_name.substr(0, TARGET_CHIP_NAME_MAX));
}

TEST_F(Fast_access, ControlStoreWritesReportWhatHappened)
{
    EXPECT_EQ(xactio_write_word(XACT_USTORE, 0x0A, 0xCAFE, 17), 1);
    EXPECT_EQ(chip.ustore_word(1, 17), 0xCAFEu);
    EXPECT_EQ(chip.ustore_word(3, 17), 0xCAFEu);
    EXPECT_EQ(chip.ustore_word(0, 17), 0xDEADDEADu);  // untouched

    EXPECT_EQ(xactio_write_word(XACT_USTORE, 0x01, 1, 2048), 0);  // outside the store
    EXPECT_EQ(xactio_write_word(XACT_USTORE, 0x00, 1, 0), 0);     // no microengine
    EXPECT_EQ(xactio_write_word(XACT_USTORE, 0x41, 1, 0), 0);     // microengine 6
    chip.ustore[4].reset();
    EXPECT_EQ(xactio_write_word(XACT_USTORE, 0x30, 0xBEEF, 5), 0);  // f4 is missing
    EXPECT_EQ(chip.ustore_word(5, 5), 0xBEEFu);

    uint32_t w = 0;
    EXPECT_EQ(xactio_read_word(XACT_USTORE, 0x02, 17, &w), 1);
    EXPECT_EQ(w, 0xCAFEu);
}

TEST_F(Fast_access, SdBuffers)
{
    const uint32_t words[] = {1, 2, 3, 4, 5};
    ASSERT_EQ(xactio_fast_write_word(XACT_SDRAM, 0x99, 2 * 12 + 1), 1);
    EXPECT_EQ(xactio_write_sd_buffer(words, 5, 10), 1);
    EXPECT_EQ(Chip_memories::word(*chip.sdram, 10, 0), 1u);
    EXPECT_EQ(Chip_memories::word(*chip.sdram, 11, 1), 4u);
    // An odd count writes the first half of the last element only.
    EXPECT_EQ(Chip_memories::word(*chip.sdram, 12, 0), 5u);
    EXPECT_EQ(Chip_memories::word(*chip.sdram, 12, 1), 0x99u);
    EXPECT_EQ(xactio_zero_sd_buffer(4, 10), 1);
    EXPECT_EQ(Chip_memories::word(*chip.sdram, 11, 1), 0u);
    EXPECT_EQ(Chip_memories::word(*chip.sdram, 12, 0), 5u);
}

TEST_F(Fast_access, MailboxesAndThreadSignal)
{
    for (int32_t a : {1, 2, 3, 4, 100, 101, 102, 103, 200, 201})
        ASSERT_EQ(xactio_write_word(XACT_SRAM, 0, 0x100 + a, a), 1);
    testing::internal::CaptureStdout();
    xactio_dump_mailboxes(0, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Interrupt Reason Register: 0x000001C8\n"
              "Core Signal Done Register: 0x000001C9\n"
              "Mail box 0:\n"
              "  00000101 00000102 00000103 00000104  00000164 00000165 00000166 00000167 \n");

    uint32_t signals = 0;
    State sig("f1.ctl.enabled_signals_2", REGISTER, 9, &signals);
    signals = 0x3;
    ASSERT_EQ(xactio_write_word(XACT_SRAM, 0, (1 << 2) | 2, XACT_CORE_SIGNAL_DONE_WORD), 1);
    EXPECT_EQ(xactio_signal_core_done(), 1);
    EXPECT_EQ(signals, 0x13u);
    // A thread without its state is not signalled, and says so.
    ASSERT_EQ(xactio_write_word(XACT_SRAM, 0, (2 << 2) | 1, XACT_CORE_SIGNAL_DONE_WORD), 1);
    EXPECT_EQ(xactio_signal_core_done(), 0);

    EXPECT_EQ(xactio_clear_sram(), 1);
    EXPECT_EQ(Chip_memories::word(*chip.sram, 511), 0u);
    EXPECT_EQ(Chip_memories::word(*chip.sram, 1), 0u);
    EXPECT_EQ(Chip_memories::word(*chip.sram, 512), 0u);
    EXPECT_EQ(xactio_read_word(XACT_SRAM, 0, 512, &signals), -1);  // never written
}

TEST_F(Fast_access, InterruptRegister)
{
    uint32_t ireg = 0;
    uint32_t w = 1;
    EXPECT_EQ(xactio_read_ireg(&w), 0);
    EXPECT_EQ(xactio_write_ireg(1), 0);
    State s("fbi.ireg", REGISTER, 32, &ireg);
    EXPECT_EQ(xactio_write_ireg(0x400), 1);
    EXPECT_EQ(xactio_read_ireg(&w), 1);
    EXPECT_EQ(w, 0x400u);
}

TEST_F(Fast_access, CoreAddressMap)
{
    uint32_t ctx = 0, idle = 0, uaddr = 0;
    State a("f1.ctl.p1_ctx", REGISTER, 2, &ctx);
    State b("f1.art.p1_no_thrd_active", REGISTER, 1, &idle);
    State c("f1.art.p1_uaddr", REGISTER, 11, &uaddr);
    ctx = 2;
    uaddr = 0x55;

    uint32_t w = 0;
    EXPECT_EQ(xactio_core_read("", 0xB0000810, &w), 1);
    EXPECT_EQ(w, 2u | 4u | (0x55u << 3));
    idle = 1;
    EXPECT_EQ(xactio_core_read("", 0xB0000810, &w), 1);
    EXPECT_EQ(w, 2u | (0x55u << 3));
    EXPECT_EQ(xactio_core_read("", 0xB0000910, &w), 0);   // bits 15..8 not a microengine
    EXPECT_EQ(xactio_core_read("", 0xB0001010, &w), 0);   // f2 has no status states
    EXPECT_EQ(xactio_core_write("", 0xB0000810, 5), 1);   // read-only, nothing written

    struct Case {
        uint32_t address;
        Memory* memory;
        int index;
        int half;
    } cases[] = {
        {0x00000007, chip.sram.get(), 7, 0},
        {0xB0044003, chip.scratch.get(), 3, 0},
        {0xC0000006, chip.sdram.get(), 3, 0},
        {0xC0000007, chip.sdram.get(), 3, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.address);
        EXPECT_EQ(xactio_core_write("", k.address, k.address ^ 0x5A5A), 1);
        EXPECT_EQ(Chip_memories::word(*k.memory, k.index, k.half), k.address ^ 0x5A5A);
        EXPECT_EQ(xactio_core_read("", k.address, &w), 1);
        EXPECT_EQ(w, k.address ^ 0x5A5A);
    }
    EXPECT_EQ(xactio_core_write("", 0xB0000820, 0x77), 1);  // f1's window, offset 0x20
    EXPECT_EQ(chip.ustore_word(1, 0x20), 0x77u);
    EXPECT_EQ(xactio_core_write("", 0x80000000, 1), 0);
    EXPECT_EQ(xactio_core_write("", 0xB0002900, 1), 0);
}

}  // namespace

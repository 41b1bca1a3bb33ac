// Word access to the target chip's memories: SDRAM halves, kept states
// following the target chip, control-store writes that report what
// happened, blocks, mailboxes, the core-side address map and the interrupt
// callbacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chip/fast_access.h"
#include "kernel/names.h"
#include "kernel/state/state.h"
#include "tests/chip/chip_memories.h"
#include "tests/kernel/dira_fixture.h"

namespace {

// The target chip name outlives a test, so it goes back to "" before and after each one; a
// leftover "c1" would send the next test's accesses to the wrong chip. With "" the accesses reach
// the states whose names have no chip prefix, which the member chip creates before SetUp runs.
class Fast_access : public ::testing::Test {
protected:
    void SetUp() override { set_target_chip_name(""); }
    void TearDown() override { set_target_chip_name(""); }
    Chip_memories chip;
};

TEST_F(Fast_access, SdramWordsAreHalvesOfElements)
{
    // Word address a is half a % 2 of element a / 2, so 5 and 4 are both in element 2. Writing the
    // second half first shows that each write keeps the other half.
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
    // Word 101 is in element 50. The -1 differs from the 0 of a refused access, and the output is
    // still overwritten: w goes from 7 to 0.
    EXPECT_EQ(xactio_fast_read_word(XACT_SDRAM, 101, &w), -1);
    EXPECT_EQ(w, 0u);
}

TEST_F(Fast_access, TypesEachFamilyServes)
{
    uint32_t w = 0;
    // The fast family serves SDRAM, SRAM and scratch only; signals and the control store are
    // refused with 0.
    EXPECT_EQ(xactio_fast_read_word(XACT_SIGNALS, 0, &w), 0);
    EXPECT_EQ(xactio_fast_read_word(XACT_USTORE, 0, &w), 0);
    EXPECT_EQ(xactio_fast_write_word(7, 1, 0), 0);
    EXPECT_EQ(xactio_fast_write_word(XACT_SCRATCH, 0xABC, 12), 1);
    EXPECT_EQ(Chip_memories::word(*chip.scratch, 12), 0xABCu);
    EXPECT_EQ(xactio_fast_write_word(XACT_SRAM, 0x55, 3), 1);
    EXPECT_EQ(Chip_memories::word(*chip.sram, 3), 0x55u);

    // For the control store the third argument is a mask of microengines, not a number: 8 has just
    // bit 3 set and selects f3. A mask of 0 selects none, so the handle two lines on is invalid.
    EXPECT_EQ(xactio_state_handle("", XACT_USTORE, 8, 0).state,
              dynamic_cast<State*>(find_name("f3.ctl.ustore")));
    EXPECT_FALSE(xactio_state_handle("", XACT_USTORE, 0, 0).valid());  // microengine 6
    EXPECT_FALSE(xactio_state_handle("", XACT_SCRATCH, 0, 0).valid());
    // SRAM has 1 << 20 words, so this is the first address past its end.
    EXPECT_FALSE(xactio_state_handle("", XACT_SRAM, 0, 1 << 20).valid());
    EXPECT_FALSE(xactio_state_handle("nochip", XACT_SRAM, 0, 0).valid());
    // The index of an SDRAM handle is the element, not the word: 9 / 2 = 4.
    EXPECT_EQ(xactio_state_handle("", XACT_SDRAM, 0, 9).index, 4);
}

TEST_F(Fast_access, BulkWritesResolveOnce)
{
    std::vector<uint32_t> words(1000);
    for (uint32_t i = 0; i < words.size(); ++i)
        words[i] = i * 3;
    // This write makes the layer look up the SRAM state before the count is taken, so any further
    // lookup by the block calls would show as a difference.
    ASSERT_EQ(xactio_fast_write_word(XACT_SRAM, 0, 0), 1);  // resolved here
    uint64_t before = xactio_resolve_count();
    ASSERT_EQ(xactio_fast_write_block(XACT_SRAM, words.data(), 1000, 10), 1);
    EXPECT_EQ(xactio_resolve_count(), before);
    EXPECT_EQ(Chip_memories::word(*chip.sram, 10 + 999), 999u * 3);

    std::vector<uint32_t> back(1000);
    ASSERT_EQ(xactio_fast_read_block(XACT_SRAM, back.data(), 1000, 10), 1);
    EXPECT_EQ(back, words);
    // The count comes before the first address: this clears words 10 to 14, and the check below
    // looks at the last of them.
    ASSERT_EQ(xactio_fast_zero_block(XACT_SRAM, 5, 10), 1);
    EXPECT_EQ(Chip_memories::word(*chip.sram, 14), 0u);
    EXPECT_EQ(xactio_resolve_count(), before);

    testing::internal::CaptureStderr();
    // The scratchpad has 4096 words and the block would end at 4090 + 10 = 4100, so the call fails
    // and says so on stderr.
    EXPECT_EQ(xactio_fast_write_block(XACT_SCRATCH, words.data(), 10, 4090), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("DiraFastWrite Failed\n"), std::string::npos);
}

// A memory's whole record (pages in use, their words and valid bits, the
// valid count, tags) without its name.
std::string memory_record(const Memory& m)
{
    char* bytes = nullptr;
    size_t length = 0;
    // open_memstream sets the pointer and length reliably only after a flush or close, so the
    // stream is closed before the bytes are copied. The buffer belongs to the caller, hence the
    // free.
    FILE* f = open_memstream(&bytes, &length);
    m.save_state(f);
    std::fclose(f);
    std::string record(bytes, length);
    std::free(bytes);
    // Drops the first four bytes and then as many as the name is long. The records compared belong
    // to chips "z" and "w", whose memory names differ, and would never match with the names left
    // in.
    return record.substr(4 + std::strlen(m.name()));
}

// Zeroing a block leaves each memory exactly as zeroing it word by word
// does, on either side of page and element boundaries, past the end, with
// tags kept and with the bank transpose on; the block reads as zero.
TEST(Fast_access_zeroing, ZeroedBlocksAreTheWordWritesOfZero)
{
    // Each case is done twice, once as a block and once word by word. ok is the result expected of
    // both: 0 where the block runs past the end, as with SRAM from (1 << 20) - 3 for 6 words, of
    // which only three exist.
    struct Case {
        const char* what;
        int type;
        uint32_t first, count;
        bool tags, transposed;
        int ok;
    } cases[] = {
        {"SRAM within a page", XACT_SRAM, 100, 50, false, false, 1},
        {"SRAM over pages", XACT_SRAM, 4000, 9000, false, false, 1},
        {"SRAM past its end", XACT_SRAM, (1u << 20) - 3, 6, false, false, 0},
        {"SRAM with tags", XACT_SRAM, 4090, 20, true, false, 1},
        {"SRAM transposed", XACT_SRAM, 0, 0x3000, false, true, 1},
        {"SDRAM from an odd word to an odd end", XACT_SDRAM, 8189, 8200, false, false, 1},
        {"SDRAM whole elements", XACT_SDRAM, 0, 0x40000, false, false, 1},
        {"SDRAM one odd word", XACT_SDRAM, 7, 1, false, false, 1},
        {"SDRAM past its end", XACT_SDRAM, (2u << 20) - 5, 8, false, false, 0},
        {"scratchpad", XACT_SCRATCH, 10, 4000, false, false, 1},
        {"nothing", XACT_SRAM, 5, 0, false, false, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Two chip names let both sets of memories stand side by side, with the target chip name
        // choosing between them. They are made anew for each case, so no pages or valid bits carry
        // over.
        Chip_memories zeroed("z"), by_words("w");
        Memory* m[2] = {nullptr, nullptr};
        Chip_memories* chips[2] = {&zeroed, &by_words};
        for (int i = 0; i < 2; ++i) {
            // A reference to the chip's own pointer, so that a memory replaced below is replaced
            // in the chip too.
            std::unique_ptr<Memory>& slot = k.type == XACT_SRAM    ? chips[i]->sram
                                            : k.type == XACT_SDRAM ? chips[i]->sdram
                                                                   : chips[i]->scratch;
            if (k.tags) {
                // Name and sizes are copied out first because the old memory is destroyed before
                // the new one is built. Assigning without the reset would have two memories of one
                // name alive at the same time.
                std::string name = slot->name();
                int count = slot->size(), width = slot->width();
                slot.reset();
                slot = std::make_unique<Memory>(nullptr, name.c_str(), count, width, 12, 1);
            }
            if (k.transposed) {
                // The bank settings are made before any word is written, so the seeding, the
                // zeroing and the reads all go through the same mapping.
                ASSERT_EQ(set_phys_bank_bits(slot.get(), 0x3000), 1);
                ASSERT_EQ(set_transpose_bits(slot.get(), 0x3000, 0x3), 1);
            }
            m[i] = slot.get();
        }
        // Words before, inside and after the block, both halves of SDRAM
        // elements among them, so that what the block keeps shows.
        const uint32_t limit = k.type == XACT_SDRAM ? 2u << 20 : k.type == XACT_SCRATCH ? 4096 : 1u << 20;
        std::vector<uint32_t> written;
        // The addresses are unsigned, so for a block starting at 0 the two before it wrap to huge
        // values and the limit drops them. Short blocks give duplicates, such as 7 three times for
        // one word at 7; they do no harm, as the value depends on the address alone.
        for (uint32_t a : {k.first - 2, k.first - 1, k.first, k.first + 1, k.first + k.count / 2,
                           k.first + k.count - 1, k.first + k.count, k.first + k.count + 1})
            if (a < limit)
                written.push_back(a);
        // by_words_result starts at 1 because a block of no words never enters the write loop and
        // must still count as a success.
        uint32_t zeroed_result = 0, by_words_result = 1;
        for (int i = 0; i < 2; ++i) {
            set_target_chip_name(i == 0 ? "z" : "w");
            for (uint32_t a : written)
                ASSERT_EQ(xactio_fast_write_word(k.type, 0xA000 + a, a), 1);
            if (i == 0) {
                zeroed_result = static_cast<uint32_t>(xactio_fast_zero_block(k.type, k.count, k.first));
                continue;
            }
            // Stops at the first refused word, leaving the words before it zeroed. As the records
            // must match, a block past the end also has to zero the part that exists before it
            // reports 0.
            for (uint32_t n = 0; n < k.count; ++n)
                if (xactio_fast_write_word(k.type, 0, k.first + n) == 0) {
                    by_words_result = 0;
                    break;
                }
        }
        EXPECT_EQ(zeroed_result, static_cast<uint32_t>(k.ok));
        EXPECT_EQ(by_words_result, static_cast<uint32_t>(k.ok));
        EXPECT_EQ(m[0]->valid_count(), m[1]->valid_count());
        EXPECT_EQ(m[0]->pages_in_use(), m[1]->pages_in_use());
        EXPECT_EQ(memory_record(*m[0]), memory_record(*m[1]));
        // Each word of the block that exists reads as zero, as valid data.
        set_target_chip_name("z");
        // A result of 1, not -1, is required: words zeroed by the block count as written, even on
        // pages nothing had touched before.
        for (uint32_t n = 0; n < k.count && k.first + n < limit; ++n) {
            uint32_t w = 1;
            if (xactio_fast_read_word(k.type, k.first + n, &w) != 1 || w != 0) {
                ADD_FAILURE() << "word " << k.first + n << " reads " << w;
                break;
            }
        }
        set_target_chip_name("");
    }
}

// The console's memory line counts the words a zeroed block made valid.
TEST_F(Fast_access, ZeroedBlocksCountAsValidWords)
{
    ASSERT_EQ(xactio_fast_write_word(XACT_SRAM, 9, 3), 1);
    ASSERT_EQ(xactio_fast_write_word(XACT_SRAM, 9, 5000), 1);
    // The block covers words 10 to 10009. Word 5000 was valid already and must not count twice,
    // while word 3 lies outside, which gives 2 + 10000 - 1 = 10001.
    ASSERT_EQ(xactio_fast_zero_block(XACT_SRAM, 10000, 10), 1);
    EXPECT_EQ(chip.sram->valid_count(), 2 + 10000 - 1);
    ASSERT_EQ(xactio_fast_write_word(XACT_SDRAM, 9, 1), 1);  // element 0's second half
    // Words 1 to 7 touch elements 0 to 3. Validity is counted by element, so element 0, valid
    // since the write above, adds nothing and the total is 4.
    ASSERT_EQ(xactio_fast_zero_block(XACT_SDRAM, 7, 1), 1);  // elements 0 to 3
    EXPECT_EQ(chip.sdram->valid_count(), 4);
}

TEST_F(Fast_access, KeptStatesFollowTheTargetChip)
{
    Chip_memories other("c1");
    // The same address is used on both chips: had the layer gone on using the first chip's SRAM
    // after the name changed, the 2 would land there.
    ASSERT_EQ(xactio_fast_write_word(XACT_SRAM, 1, 40), 1);
    set_target_chip_name("c1");
    ASSERT_EQ(xactio_fast_write_word(XACT_SRAM, 2, 40), 1);
    EXPECT_EQ(Chip_memories::word(*chip.sram, 40), 1u);
    EXPECT_EQ(Chip_memories::word(*other.sram, 40), 2u);

    // A memory deleted and made anew is reached, not the old one.
    other.sram.reset();
    // With the memory gone the write is refused. The layer must drop what it kept for a deleted
    // state, or it would write through a dangling pointer.
    EXPECT_EQ(xactio_fast_write_word(XACT_SRAM, 3, 40), 0);
    other.sram = std::make_unique<Memory>(nullptr, "c1.sram", 1 << 20, 32, 12, 0);
    EXPECT_EQ(xactio_fast_write_word(XACT_SRAM, 4, 40), 1);
    EXPECT_EQ(Chip_memories::word(*other.sram, 40), 4u);

    // A longer name is cut to its first TARGET_CHIP_NAME_MAX characters, not refused.
    std::string long_name(200, 'x');
    set_target_chip_name(long_name.c_str());
    EXPECT_EQ(std::string(get_target_chip_name()), long_name.substr(0, TARGET_CHIP_NAME_MAX));
}

TEST_F(Fast_access, ControlStoreWritesReportWhatHappened)
{
    // Mask 0x0A has bits 1 and 3 set, so one call writes the same word to f1 and f3.
    EXPECT_EQ(xactio_write_word(XACT_USTORE, 0x0A, 0xCAFE, 17), 1);
    EXPECT_EQ(chip.ustore_word(1, 17), 0xCAFEu);
    EXPECT_EQ(chip.ustore_word(3, 17), 0xCAFEu);
    EXPECT_EQ(chip.ustore_word(0, 17), 0xDEADDEADu);  // untouched

    EXPECT_EQ(xactio_write_word(XACT_USTORE, 0x01, 1, 2048), 0);  // outside the store
    EXPECT_EQ(xactio_write_word(XACT_USTORE, 0x00, 1, 0), 0);     // no microengine
    // Bit 0 names an existing microengine, but bit 6 does not, and that is enough for the result
    // to be 0.
    EXPECT_EQ(xactio_write_word(XACT_USTORE, 0x41, 1, 0), 0);     // microengine 6
    chip.ustore[4].reset();
    // Mask 0x30 selects f4 and f5. The result is 0 for the missing f4, yet f5 is written, so a 0
    // does not mean that nothing changed.
    EXPECT_EQ(xactio_write_word(XACT_USTORE, 0x30, 0xBEEF, 5), 0);  // f4 is missing
    EXPECT_EQ(chip.ustore_word(5, 5), 0xBEEFu);

    uint32_t w = 0;
    EXPECT_EQ(xactio_read_word(XACT_USTORE, 0x02, 17, &w), 1);
    EXPECT_EQ(w, 0xCAFEu);
}

TEST_F(Fast_access, SdBuffers)
{
    const uint32_t words[] = {1, 2, 3, 4, 5};
    // Seeds word 25, the second half of element 12, so that a write of the whole element by the
    // odd count below would show.
    ASSERT_EQ(xactio_fast_write_word(XACT_SDRAM, 0x99, 2 * 12 + 1), 1);
    // The address counts elements while the length counts words: 1 and 2 go to element 10, 3 and 4
    // to element 11, and 5 to element 12.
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
    // Each word holds 0x100 plus its own address, so the dump shows where a value came from: 0x1C8
    // is word 200 and 0x164 is word 100.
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
    // The word holds the microengine above a two-bit context: (1 << 2) | 2 is f1, context 2.
    // Signalling it sets bit 4 of that context's state and keeps the others, so 0x3 becomes 0x13.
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
    // The contents alone could not show where clearing stops, as an untouched word also reads 0.
    // The -1 proves that word 512 was left alone.
    EXPECT_EQ(xactio_read_word(XACT_SRAM, 0, 512, &signals), -1);  // never written
}

TEST_F(Fast_access, InterruptRegister)
{
    uint32_t ireg = 0;
    uint32_t w = 1;
    // No fbi.ireg exists yet, so both calls fail. The failed lookup must not stick: they succeed
    // once the state below is made.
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
    // 0xB0000810 is offset 0x10 in f1's window. The status has the context in bits 1..0, bit 2 set
    // while a thread is active, and the microaddress from bit 3 up: 2 + 4 + 0x2A8 = 0x2AE. With
    // idle set, bit 2 drops out and 0x2AA is left.
    EXPECT_EQ(xactio_core_read("", 0xB0000810, &w), 1);
    EXPECT_EQ(w, 2u | 4u | (0x55u << 3));
    idle = 1;
    EXPECT_EQ(xactio_core_read("", 0xB0000810, &w), 1);
    EXPECT_EQ(w, 2u | (0x55u << 3));
    EXPECT_EQ(xactio_core_read("", 0xB0000910, &w), 0);  // bits 15..8 not a microengine
    EXPECT_EQ(xactio_core_read("", 0xB0001010, &w), 0);  // f2 has no status states
    EXPECT_EQ(xactio_core_write("", 0xB0000810, 5), 1);  // read-only, nothing written

    // Core addresses count words, not bytes: 0xC0000007 is SDRAM word 7, the second half of
    // element 3.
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
        // The value is made from the address, so each case writes a different one and a write gone
        // to another case's place cannot pass.
        EXPECT_EQ(xactio_core_write("", k.address, k.address ^ 0x5A5A), 1);
        EXPECT_EQ(Chip_memories::word(*k.memory, k.index, k.half), k.address ^ 0x5A5A);
        EXPECT_EQ(xactio_core_read("", k.address, &w), 1);
        EXPECT_EQ(w, k.address ^ 0x5A5A);
    }
    EXPECT_EQ(xactio_core_write("", 0xB0000820, 0x77), 1);  // f1's window, offset 0x20
    EXPECT_EQ(chip.ustore_word(1, 0x20), 0x77u);
    // 0x80000000 belongs to no mapped range, and bits 15..8 of 0xB0002900 are 0x29, while the
    // microengine windows go in steps of 8, as 0x08 for f1 and 0x10 for f2.
    EXPECT_EQ(xactio_core_write("", 0x80000000, 1), 0);
    EXPECT_EQ(xactio_core_write("", 0xB0002900, 1), 0);
}

TEST_F(Fast_access, InterruptCallbacksNeedASimulator)
{
    uint32_t ireg = 0;
    State s("fbi.ireg", REGISTER, 32, &ireg);
    xactio_forget_interrupts();
    EXPECT_EQ(xactio_attach_interrupt(
                  "", XACT_ATTACHABLE_INTERRUPT, [](void*) {}, nullptr),
              0);
    EXPECT_EQ(xactio_watch_interrupt_reason([](DIRA_HANDLE, void*) { return 1; }), 0);
    // The calls above were refused but still turned the write to the watched path, which cannot
    // work without a simulator. Forgetting the interrupts brings back the direct write.
    EXPECT_EQ(xactio_write_ireg(1), 0);  // the watched path goes through the interface
    xactio_forget_interrupts();
    EXPECT_EQ(xactio_write_ireg(2), 1);
    EXPECT_EQ(ireg, 2u);
}

// ---- interrupt callbacks ------------------------------------------------------------
//
// These take a simulator (its handle table and event loop): they come last,
// since the simulator takes over the state-deletion hook the kept states use.

struct Reason_call {
    DIRA_HANDLE handle;
    std::string user_data;
    uint32_t value;  // the watched word as the callback reads it
    bool operator==(const Reason_call&) const = default;
};
// The callbacks are plain functions without access to the fixture, so they record their calls
// here; SetUp empties both lists.
std::vector<Reason_call> reason_calls;
std::vector<std::string> interrupt_calls;

int on_reason(DIRA_HANDLE h, void* user)
{
    // Reads the word through the handle during the call, so the record shows what a handler sees
    // at that moment. A null user pointer is recorded as "(null)" to tell it from an empty string.
    uint32_t w = 0;
    DIRA_get_state_value(h, &w);
    reason_calls.push_back({h, user ? static_cast<const char*>(user) : "(null)", w});
    return 1;
}

void on_interrupt(void* argument)
{
    // The argument is used as a std::string, so what a test attaches must outlive the run; the
    // fixture's first and second do.
    interrupt_calls.push_back(*static_cast<const std::string*>(argument));
}

// One action per core cycle, taken in order; an empty one does nothing.
std::deque<std::function<void()>> actions;

void core_step()
{
    if (actions.empty())
        return;
    // The action leaves the queue before it runs. The check below is needed because calling an
    // empty std::function throws, and tests pass {} for an idle cycle.
    auto a = std::move(actions.front());
    actions.pop_front();
    if (a)
        a();
}

// Runs the callbacks on a real event loop: core_step is hooked into the core clock and takes one
// queued action a cycle, and run() advances the clock far enough to empty the queue.
class Interrupts : public DiraTest {
protected:
    void SetUp() override
    {
        DiraTest::SetUp();
        set_target_chip_name("");
        xactio_forget_interrupts();
        reason_calls.clear();
        interrupt_calls.clear();
        actions.clear();
        kernel_hooks.domain_step[CLK_CORE] = core_step;
        schedule->model_initialized = true;
    }
    void TearDown() override
    {
        // The layer lets go of its callbacks while the simulator is still there; the base class's
        // TearDown has to come last.
        xactio_forget_interrupts();
        set_target_chip_name("");
        actions.clear();
        DiraTest::TearDown();
    }
    // Runs the given actions, one per core cycle, and a cycle more.
    void run(std::vector<std::function<void()>> steps)
    {
        actions.assign(steps.begin(), steps.end());
        // The extra cycle leaves time for a change made by the last action to reach its callback.
        schedule->go(static_cast<int32_t>(steps.size()) + 1, CLK_CORE);
        EXPECT_TRUE(actions.empty());
    }
    // Writes the state itself, past xactio_write_ireg, so only a callback on the register can
    // notice the change.
    void deposit(uint32_t v) { ASSERT_EQ(ireg_state.write(&v, 0), 1); }
    DIRA_HANDLE handle_of(const char* name, int element)
    {
        // The reference taken here is given back at once, so the number stays valid only while the
        // layer holds its own reference. Call this after a watch or attach.
        DIRA_HANDLE h = DIRA_get_handle(name, element);
        if (h >= 0)
            DIRA_delete_handle(h);  // the layer's own reference keeps it
        return h;
    }

    Chip_memories chip;
    uint32_t ireg = 0;
    // The state works on ireg, so ireg must be declared before it and thus be destroyed after it.
    State ireg_state{"fbi.ireg", REGISTER, 32, &ireg};
    std::string first = "first", second = "second";
};

TEST_F(Interrupts, ReasonHandlerGetsTheWatchedWordAfterItsSlot)
{
    ASSERT_EQ(xactio_watch_interrupt_reason(on_reason), 1);
    DIRA_HANDLE word = handle_of("sram", XACT_INTERRUPT_REASON_WORD);
    ASSERT_GE(word, 0);
    run({
        [] { xactio_fast_write_word(XACT_SRAM, 0x51, XACT_INTERRUPT_REASON_WORD); },
        [] { xactio_fast_write_word(XACT_SRAM, 0x51, XACT_INTERRUPT_REASON_WORD); },      // no change
        [] { xactio_fast_write_word(XACT_SRAM, 0x99, XACT_INTERRUPT_REASON_WORD + 1); },  // other word
        [] { xactio_write_word(XACT_SRAM, 0, 0x52, XACT_INTERRUPT_REASON_WORD); },
    });
    // Four writes give two calls: the repeated 0x51 is no change and the third write goes to the
    // next word. The handler gets an empty string as user data, not null.
    EXPECT_EQ(reason_calls, (std::vector<Reason_call>{{word, "", 0x51}, {word, "", 0x52}}));
}

TEST_F(Interrupts, AttachedHandlerFiresOnIregWritesAndDeposits)
{
    ASSERT_EQ(xactio_attach_interrupt("", XACT_ATTACHABLE_INTERRUPT, on_interrupt, &first), 1);
    run({
        [] { EXPECT_EQ(xactio_write_ireg(0x400), 1); },
        [this] { deposit(0x400); },  // same value: no change
        [this] { deposit(0x401); },
        {},
    });
    EXPECT_EQ(interrupt_calls, (std::vector<std::string>{"first", "first"}));
    EXPECT_EQ(ireg, 0x401u);
    // A direct dispatch calls the attached pair without any register change, which makes the third
    // call.
    EXPECT_EQ(xactio_interrupt_dispatch(0, nullptr), 0);
    EXPECT_EQ(interrupt_calls.size(), 3u);
}

TEST_F(Interrupts, IregWriteWhileWatchingKeepsTheAttachedDispatch)
{
    ASSERT_EQ(xactio_attach_interrupt("", XACT_ATTACHABLE_INTERRUPT, on_interrupt, &first), 1);
    ASSERT_EQ(xactio_watch_interrupt_reason(on_reason), 1);
    run({
        [] { EXPECT_EQ(xactio_write_ireg(0x1), 1); },  // taking the callback off calls nothing
        [] { EXPECT_EQ(xactio_write_ireg(0x1), 1); },
        [this] { deposit(0x3); },
    });
    // Two calls for three steps: the second 0x1 changes nothing, and the deposit shows that the
    // callback is back on the register after the writes. The reason handler stays out of it
    // because an attached pair exists.
    EXPECT_EQ(interrupt_calls, (std::vector<std::string>{"first", "first"}));
    EXPECT_TRUE(reason_calls.empty());
    EXPECT_EQ(table().transition_count(), 2);  // SRAM word 200 and the register
    EXPECT_EQ(ireg, 0x3u);
}

TEST_F(Interrupts, IregWriteWithoutAttachInstallsTheReasonHandlerThere)
{
    ASSERT_EQ(xactio_watch_interrupt_reason(on_reason), 1);
    DIRA_HANDLE reg = DIRA_get_handle("fbi.ireg", -1);
    ASSERT_GE(reg, 0);
    run({
        [] { EXPECT_EQ(xactio_write_ireg(0x7), 1); },
        [] { EXPECT_EQ(xactio_write_ireg(0x8), 1); },
    });
    // With nothing attached, the reason handler is put on the register itself, so it gets the
    // register's handle and not that of the SRAM word.
    EXPECT_EQ(reason_calls, (std::vector<Reason_call>{{reg, "", 0x7}, {reg, "", 0x8}}));
    // The test's reference and the one the first write kept for its callback.
    EXPECT_EQ(table().reference_count(reg), 2);
}

TEST_F(Interrupts, DetachAndReattach)
{
    ASSERT_EQ(xactio_attach_interrupt(nullptr, XACT_ATTACHABLE_INTERRUPT, on_interrupt, &first), 1);
    run({[this] { deposit(1); }});
    DIRA_HANDLE reg = handle_of("fbi.ireg", -1);
    // The first cancel takes the callback off and returns 1; with none left the second returns -1,
    // and the deposit of 2 then goes unnoticed.
    EXPECT_EQ(DIRA_Cancel_State_Transition_Callback(reg), 1);
    EXPECT_EQ(DIRA_Cancel_State_Transition_Callback(reg), -1);
    run({[this] { deposit(2); }});
    EXPECT_EQ(interrupt_calls, (std::vector<std::string>{"first"}));

    // A later attach replaces the remembered pair.
    ASSERT_EQ(xactio_attach_interrupt("", XACT_ATTACHABLE_INTERRUPT, on_interrupt, &first), 1);
    // Only one pair is remembered, so the deposit of 3 calls "second" alone and not both.
    ASSERT_EQ(xactio_attach_interrupt("", XACT_ATTACHABLE_INTERRUPT, on_interrupt, &second), 1);
    run({[this] { deposit(3); }});
    EXPECT_EQ(interrupt_calls, (std::vector<std::string>{"first", "second"}));
}

TEST_F(Interrupts, RegisterOfTheNamedChip)
{
    uint32_t other = 0;
    State named("chipA.fbi.ireg", REGISTER, 32, &other);
    struct Case {
        const char* chip;
        int result;
    } cases[] = {{"", 1}, {nullptr, 1}, {"chipA", 1}, {"chipB", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip ? c.chip : "(null)");
        EXPECT_EQ(xactio_attach_interrupt(c.chip, XACT_ATTACHABLE_INTERRUPT, on_interrupt, &second),
                  c.result);
    }
    // Writes chipA's register, not the fixture's, so the single call shows that the attach by name
    // reached that chip. The refused chipB did not undo it.
    run({[&named] {
        uint32_t v = 5;
        named.write(&v, 0);
    }});
    EXPECT_EQ(interrupt_calls, (std::vector<std::string>{"second"}));
}

TEST_F(Interrupts, RefusedCalls)
{
    ASSERT_EQ(xactio_attach_interrupt("", XACT_ATTACHABLE_INTERRUPT, on_interrupt, &first), 1);
    struct Case {
        int interrupt;
    } others[] = {{9}, {0}, {11}, {-1}};
    // The refused numbers must leave the accepted pair in place; the dispatch below would
    // otherwise call "second".
    for (const Case& c : others)
        EXPECT_EQ(xactio_attach_interrupt("", c.interrupt, on_interrupt, &second), 0);
    xactio_interrupt_dispatch(0, nullptr);  // still the pair of the accepted call
    EXPECT_EQ(interrupt_calls, (std::vector<std::string>{"first"}));

    EXPECT_EQ(xactio_watch_interrupt_reason(nullptr), 0);
    set_target_chip_name("nochip");
    EXPECT_EQ(xactio_watch_interrupt_reason(on_reason), 0);  // no such word
    EXPECT_EQ(xactio_write_ireg(1), 0);                      // no such register
    set_target_chip_name("");
    // The failures under "nochip" leave nothing behind: with the name back at "", the register is
    // found again and written.
    EXPECT_EQ(xactio_write_ireg(1), 1);
    EXPECT_EQ(ireg, 1u);
}

}  // namespace

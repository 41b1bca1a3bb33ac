/*
 * Checks the entry storage of Array and the paged storage of Memory: reads, writes, validity,
 * allocation, file loading, saving and restoring, and for Memory also address transposition,
 * banks, write tags and the end-of-test check. Failures come back as a return value or a status,
 * usually with a message, and the tests pin both. Kinds_capture gathers the messages: saw() looks
 * for a text, while take() returns what has gathered and empties it, so a take() before a step
 * isolates that step's output. Many tests continue with the state left by the step before, so the
 * order of statements matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/state/array.h"
#include "kernel/state/memory.h"
#include "kinds_capture.h"

namespace {

// ---------------------------------------------------------------- Array

TEST(Array, WideEntriesAndWidthCheck)
{
    // The capture is created ahead of the arrays, here and in the other tests, so that messages
    // printed by constructors are caught as well.
    Kinds_capture cap;
    Array a("ar.wide", 4, 72, ARRAY);
    // 72 bits fill two 32-bit words and 8 bits of a third, so an entry takes three words.
    EXPECT_EQ(a.words_per_entry(), 3);
    Data v(72, 0, 0xCD, 0x01234567, 0x89ABCDEF);
    EXPECT_EQ(a.write(2, v), 1);
    int status = 0;
    EXPECT_TRUE(a.read(2, &status) == v);
    EXPECT_EQ(status, 1);
    // A value of another width is refused, not extended or cut. The valid count below stays at 1,
    // which shows that entry 1 was left untouched.
    EXPECT_EQ(a.write(1, Data(64)), 0);
    EXPECT_TRUE(cap.saw("Data of bit width, 64, specified for write into array, \"ar.wide\" with "
                        "bit width, 72\n"));
    EXPECT_EQ(a.valid_count(), 1);
    // The single-word read cannot return a 72-bit entry, so it reports failure through status even
    // though entry 2 is valid.
    a.read_lw(2, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(cap.saw("ar.wide data width is > 72 bits and cannot be used with "
                        "Array::read_lw()\n"));
}

TEST(Array, BoundsAndUninitialisedReads)
{
    Kinds_capture cap;
    Array a("ar.b", 8, 32, ARRAY);
    int status = 1;
    // Eight entries have indexes 0 to 7, so 8 is the first one refused.
    EXPECT_EQ(a.write_lw(8, 1), 0);
    EXPECT_TRUE(cap.saw("Write address, 00000008, is out of bounds of \"ar.b\" array.\n"));
    // The last argument is the address to show in messages: the report names 0x40 and not the
    // index -1.
    EXPECT_EQ(a.write_lw(-1, 1, nullptr, 0x40), 0);
    EXPECT_TRUE(cap.saw("Write address, 00000040, is out of bounds of \"ar.b\" array.\n"));
    a.read(9, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(cap.saw("Read address, 00000009, is out of bounds of \"ar.b\" array.\n"));
    a.read(3, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(cap.saw("Read of array, \"ar.b\" at address:  00000003 returns uninitialized "
                        "data.\n"));
    cap.take();
    // A third argument of 1 makes the read of an uninitialised entry quiet: status becomes 1 and
    // nothing is printed. The same read without it gave status 0 and a message.
    a.read(3, &status, 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(cap.take(), "");
    // A null status pointer is reported by name of the array and not written through.
    a.read(3, nullptr);
    EXPECT_TRUE(cap.saw("NULL ptr for rtn status specified when performing read from \"ar.b\" "
                        "array.\n"));
    EXPECT_EQ(a.word_ptr(8), nullptr);
    EXPECT_TRUE(cap.saw("Array index, 00000008, is out of bounds of \"ar.b\" array.\n"));
}

// The inline entry forms the unit models shift their queues with must see
// and change exactly what valid_bit and word_ptr do: a twin array driven
// the virtual way has to stay identical, valid count included.
TEST(Array, InlineEntryFormsMatchTheVirtualOnes)
{
    Kinds_capture cap;
    // 38 bits take two words per entry, and 40 entries need more than one 32-bit word of valid
    // bits, so both kinds of word boundary are covered.
    Array fast("ar.fast", 40, 38, ARRAY), slow("ar.slow", 40, 38, ARRAY);
    struct Step {
        int index;
        bool set;
    };
    // Set, set again (count unchanged), clear, clear again, past the first
    // bitmap word, the last entry.
    const Step steps[] = {{3, true},  {3, true},  {3, false}, {3, false},
                          {33, true}, {39, true}, {0, true},  {33, false}};
    for (const Step& st : steps) {
        fast.set_entry_valid(st.index, st.set);
        // The second argument of valid_bit chooses between writing (1) and reading (0); the third
        // is the value to write.
        slow.valid_bit(st.index, 1, st.set ? 1 : 0);
        // Comparing all 40 entries after every step also catches a change to a neighbouring bit,
        // which the count alone could miss.
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(fast.entry_valid(i), slow.valid_bit(i, 0, 0) != 0) << "entry " << i;
        EXPECT_EQ(fast.valid_count(), slow.valid_count());
    }
    // Entries 3 and 33 were set and cleared again, so 39 and 0 remain.
    EXPECT_EQ(fast.valid_count(), 2);
    uint32_t* w = fast.entry_words(39);
    ASSERT_EQ(w, fast.word_ptr(39));
    w[0] = 0x12345678;
    // The second word holds the upper 6 bits of the 38; 0x2A fits in them, and the entry reads
    // back as 0x2A12345678.
    w[1] = 0x2A;
    int status = 0;
    EXPECT_EQ(data_quad(fast.read(39, &status)), 0x2A12345678ull);
    EXPECT_EQ(status, 1);
    // An entry the inline form cleared reads as uninitialised, as before.
    cap.take();
    fast.read(33, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(cap.saw("Read of array, \"ar.fast\" at address:  00000021 returns uninitialized data.\n"));
    // Outside the array: the virtual way, its report included, nothing changed.
    EXPECT_EQ(fast.entry_words(40), nullptr);
    EXPECT_TRUE(cap.saw("Array index, 00000028, is out of bounds of \"ar.fast\" array.\n"));
    EXPECT_FALSE(fast.entry_valid(-1));
    // Setting an index past either end must be ignored: the count stays at 2.
    fast.set_entry_valid(40, true);
    fast.set_entry_valid(-1, true);
    EXPECT_EQ(fast.valid_count(), 2);
}

// A memory keeps its bits in pages: the inline forms reach those.
TEST(Array, InlineEntryFormsOfAMemoryGoThroughItsPages)
{
    Kinds_capture cap;
    // Eight page address bits give pages of 256 words, so entry 700 lies in the page that covers
    // 512 to 767, away from the start of the memory.
    Memory m(nullptr, "mm.inl", 1024, 32, 8, 0);
    EXPECT_EQ(m.write_lw(700, 5), 1);
    EXPECT_TRUE(m.entry_valid(700));
    EXPECT_FALSE(m.entry_valid(701));
    ASSERT_NE(m.entry_words(700), nullptr);
    EXPECT_EQ(*m.entry_words(700), 5u);
    // Clearing through the inline form must show in valid_bit and lower the count, since both
    // forms work on the same page bits.
    m.set_entry_valid(700, false);
    EXPECT_FALSE(m.valid_bit(700, 0, 0));
    EXPECT_EQ(m.valid_count(), 0);
}

// allocate() returns the old mark and advances it, and the new mark must stay below the size. With
// 10 entries, 4 returns 0, 5 returns 4, and 1 more would reach 10 and is refused. Asking for 0
// then returns 9, which shows that the refusal did not move the mark. Negative counts are refused
// too.
TEST(Array, AllocateIsStrict)
{
    Kinds_capture cap;
    Array a("ar.alloc", 10, 32, ARRAY);
    struct Case {
        int n, result;
    } cases[] = {{4, 0}, {5, 4}, {1, -1}, {0, 9}, {-2, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(a.allocate(c.n), c.result) << c.n;
    EXPECT_TRUE(cap.saw("Insufficient memory for ar.alloc to perform requested memory "
                        "allocation.\n"));
    a.reset();
    EXPECT_EQ(a.allocate(9), 0);
}

TEST(Array, PrintSizeTexts)
{
    Kinds_capture cap;
    // The size in brackets is entries times bytes per entry: 256 x 4 is 1 KB and 262144 x 8 is 2
    // MB. Ten words are 40 bytes, under 1 KB, and get no size text.
    struct Case {
        int count, width;
        const char* text;
    } cases[] = {
        {256, 32, "ar.p:  array of 256 32-bit words (1 KB);  0 words currently valid.\n"},
        {262144, 64, "ar.p:  array of 262144 64-bit words (2 MB);  0 words currently valid.\n"},
        {10, 32, "ar.p:  array of 10 32-bit words;  0 words currently valid.\n"},
    };
    for (const Case& c : cases) {
        Array a("ar.p", c.count, c.width, ARRAY);
        cap.take();
        a.print();
        EXPECT_EQ(cap.take(), c.text);
    }
}

TEST(Array, BinaryAndListingLoads)
{
    Kinds_capture cap;
    Array a("ar.ld", 8, 64, ARRAY);
    Temp_file bin;
    // Eighteen bytes are four 32-bit words and half of a fifth. Each 64-bit entry takes two words,
    // so loading from index 1 fills entries 1 and 2 before the data runs out.
    const unsigned char bytes[] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0};
    std::fwrite(bytes, 1, sizeof bytes, bin.get());
    bin.rewind();
    // Two whole entries, then a group cut short.
    EXPECT_EQ(a.load_binary(bin.get(), "x.bin", 1), 0);
    EXPECT_TRUE(cap.saw("Number of 32-bit data words in binary file, x.bin, is inconsistent with "
                        "64-bit word size of ar.ld\n"));
    // The load returned 0, but the entries completed before the short group stay loaded and valid.
    EXPECT_EQ(a.word_ptr(2)[1], 4u);
    EXPECT_EQ(a.valid_count(), 2);

    Array l("ar.list", 64, 32, ARRAY);
    int loaded = 0;
    const std::string path = std::string(KIT_TEST_DATA) + "/kinds/twenty.list";
    EXPECT_EQ(l.load_list_file(path.c_str(), 4, 1, &loaded), 1);
    EXPECT_EQ(loaded, 20);
    int status = 0;
    EXPECT_EQ(l.read_lw(4, &status), 0xF0000000u);
    // The twenty words go to indexes 4 to 23, so entry 23 holds the value at offset 19, or 0x13.
    EXPECT_EQ(l.read_lw(23, &status), 0xF0000013u);
    EXPECT_TRUE(cap.saw("Loaded 20 words from \"" + path + "\", into ar.list[4:23] (ar.list[0x4:0x17])\n"));
    // Index 64 is one past the last entry, so the load is refused before any index could be
    // filled.
    EXPECT_EQ(l.load_list_file(path.c_str(), 64, 0, nullptr), 0);
    EXPECT_TRUE(cap.saw("Starting index for .list file load is out of range of ar.list\n"));
}

TEST(Array, SaveRestore)
{
    Kinds_capture cap;
    Array a("ar.sv", 40, 40, ARRAY);
    a.write(3, Data(40, 0x77));
    a.model_written_bit(3, 1, 1);
    a.allocate(5);
    Temp_file t;
    ASSERT_EQ(a.save_state(t.get()), 1);
    // The array is emptied before restoring, so the data, the model-written bit and the allocation
    // mark checked below must come from the file.
    a.reset();
    t.rewind();
    ASSERT_EQ(a.rest_state(t.get()), 1);
    int status = 0;
    EXPECT_TRUE(a.read(3, &status) == Data(40, 0x77));
    EXPECT_EQ(a.model_written_bit(3, 0, 0), 1);
    EXPECT_EQ(a.alloc_mark(), 5);
    // This array has the same geometry and differs in name, and that is enough for the restore to
    // be refused.
    Array b("ar.sv2", 40, 40, ARRAY);
    t.rewind();
    EXPECT_EQ(b.rest_state(t.get()), 0);
    EXPECT_TRUE(cap.saw("Restore file incompatible with current build configuration.\n"));
}

// ---------------------------------------------------------------- Memory

TEST(Memory, PagesAreMadeOnFirstWriteOnly)
{
    Kinds_capture cap;
    Memory m(nullptr, "mm.p", 1024, 32, 8, 0);
    EXPECT_EQ(m.pages_in_use(), 0);
    EXPECT_EQ(m.write_lw(700, 5), 1);
    EXPECT_EQ(m.pages_in_use(), 1);
    int off = 0;
    EXPECT_NE(m.page_for_address(700, &off, 0), nullptr);
    // The offset is the address within its page: page 2 starts at 512, which leaves 188.
    EXPECT_EQ(off, 700 - 512);
    int status = 1;
    // Reading where no page exists gives 0 with a failed status and must not create the page; the
    // page count checked next is still 1.
    EXPECT_EQ(m.read_lw(100, &status), 0u);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(cap.saw("Read of array, \"mm.p\" at address:  00000064 returns uninitialized "
                        "data.\n"));
    EXPECT_EQ(m.pages_in_use(), 1);
    EXPECT_EQ(m.read_lw(100, &status, 1), 0u);
    EXPECT_EQ(status, 1);
    // Writing 700 again does not count it twice; with 701 the valid count becomes 2.
    m.write_lw(700, 6);
    m.write_lw(701, 6);
    EXPECT_EQ(m.valid_count(), 2);
    EXPECT_EQ(m.read_lw(700, &status), 6u);
    EXPECT_EQ(m.write_lw(1024, 1), 0);
    EXPECT_TRUE(cap.saw("Memory address, 00000400, is out of bounds of \"mm.p\" array.\n"));
    m.print();
    EXPECT_TRUE(cap.saw("mm.p:  memory array of 1024 32-bit words (4 KB);  2 words currently "
                        "valid.\n"));
}

TEST(Memory, BadGeometryIsRefused)
{
    Kinds_capture cap;
    // A constructor has no return value, so bad geometry shows as a message and as later writes
    // that return 0.
    Memory nameless(nullptr, nullptr, 64, 32, 4, 0);
    EXPECT_TRUE(cap.saw("No name specified when creating array.\n"));
    Memory badpage(nullptr, "mm.badpage", 64, 32, 0, 0);
    EXPECT_TRUE(cap.saw("\"mm.badpage\" array creation attempted with invalid page_addr_width.\n"));
    EXPECT_EQ(badpage.write_lw(0, 1), 0);
    Memory huge(nullptr, "mm.hugepage", 64, 32, 40, 0);
    EXPECT_EQ(huge.write_lw(0, 1), 0);
}

TEST(Memory, ValidateThroughAndProtection)
{
    Kinds_capture cap;
    Memory m(nullptr, "mm.v", 64, 32, 4, 0);
    // The bound is inclusive: entries 0 to 5 become valid, which makes six.
    EXPECT_EQ(m.validate_through(5), 1);
    EXPECT_EQ(m.valid_count(), 6);
    cap.take();
    // Protection is a notice, not a refusal: the write returns 1 and the new value is read back
    // below.
    EXPECT_EQ(m.write_lw(3, 1), 1);
    EXPECT_EQ(cap.take(), "Write of memory, \"mm.v\" at address:  00000003 is protected from "
                          "write access.\n");
    int status = 0;
    EXPECT_EQ(m.read_lw(3, &status), 1u);
    // Entry 6 is the first beyond the validated range, so writing it prints nothing.
    m.write_lw(6, 1);
    EXPECT_EQ(cap.take(), "");
    EXPECT_EQ(m.validate_through(64), 0);

    // Address 0 of the SRAM may be cleared without the notice.
    Memory sram(nullptr, "sram", 64, 32, 4, 0);
    sram.validate_through(2);
    cap.take();
    // The exception covers the value 0 alone: writing 1 to the same address still brings the
    // notice.
    sram.write_lw(0, 0);
    EXPECT_EQ(cap.take(), "");
    sram.write_lw(0, 1);
    EXPECT_NE(cap.take(), "");
}

TEST(Memory, TransposeAndBanks)
{
    Kinds_capture cap;
    Memory m(nullptr, "mm.t", 2048, 32, 8, 1);
    // The masks pair bits 9 and 10 with bits 3 and 4, and the two pairs trade places. For 0x610,
    // the set bits 9 and 10 move down to give 0x18 and bit 4 moves up to 0x400, making 0x418.
    // Addresses where the pairs are equal, such as 0x208, map to themselves.
    ASSERT_EQ(set_transpose_bits(&m, 0x600, 0x18), 1);
    struct Case {
        int in, out;
    } cases[] = {{0x200, 0x8}, {0x8, 0x200}, {0x208, 0x208}, {0x610, 0x418}, {0x7, 0x7}};
    for (const Case& c : cases)
        EXPECT_EQ(m.transpose_address(c.in), c.out) << std::hex << c.in;
    // Writing by address and reading untransposed by the physical address.
    m.write_lw(0x200, 0xAB);
    int status = 0;
    EXPECT_TRUE(m.read_untransposed(0x8, &status) == Data(32, 0xAB));
    // Tags follow the word they describe: 0x200 and 0 do not share one.
    m.write_lw(0x0, 1);
    ASSERT_NE(m.tag_ptr(0x200), nullptr);
    EXPECT_NE(m.tag_ptr(0x200)->get(), m.tag_ptr(0x0)->get());

    ASSERT_EQ(set_phys_bank_bits(&m, 0x600), 1);
    // The bank number is the masked address shifted down to bit 0: 0x400 under mask 0x600 gives 2.
    EXPECT_EQ(m.bank_of_address(0x400), 2);
    // A reset drops the transposition and the bank mask together, so the bank query then returns 0
    // and complains that no mask is set.
    m.reset();
    EXPECT_EQ(m.transpose_shift(), 0);
    EXPECT_EQ(m.bank_of_address(0x400), 0);
    EXPECT_TRUE(cap.saw("Physical bank mask must be specified for mm.t\n"));
}

TEST(Memory, BankBitRules)
{
    Kinds_capture cap;
    Memory m(nullptr, "mm.bb", 2048, 32, 8, 0);
    // The bank bits must be adjacent, which 0x5 is not, and within range. Setting the same valid
    // mask a second time is accepted.
    struct Phys {
        uint32_t mask;
        int result;
        const char* message;
    } phys[] = {
        {0, 0, "The value 0 was passed to set_phys_bank_bits()\n"},
        {0x5, 0, "Invalid physical bank bit specification in set_phys_bank_bits()\n"},
        {0x2000000, 0, "Physical bank bits are out of range for memory, mm.bb\n"},
        {0x600, 1, nullptr},
        {0x600, 1, nullptr},
    };
    for (const Phys& c : phys) {
        cap.take();
        EXPECT_EQ(set_phys_bank_bits(&m, c.mask), c.result) << std::hex << c.mask;
        if (c.message) {
            EXPECT_TRUE(cap.saw(c.message)) << c.message;
        }
    }
    // Besides the rules for the physical mask, both masks must be non-zero, have matching bit
    // counts (0x600 has two, 0x8 one) and have the virtual bits below the physical ones, though
    // equal masks pass. The last row fails on size: 0x1800 is 6144, more than the 2048 words held.
    struct Trans {
        uint32_t p, v;
        int result;
        const char* message;
    } trans[] = {
        {0x18, 0x18, 1, nullptr},
        {0, 0x18, 0, "1 or more arguments of value 0 were passed to set_transpose_bits()\n"},
        {0x6000000, 0x3, 0, "Physical bank bits are out of range for memory, mm.bb\n"},
        {0x18, 0x600, 0, "Virtual bank bits are >= physical bank bits for memory, mm.bb\n"},
        {0x500, 0x5, 0, "Invalid physical bank bit specification in set_transpose_bits()\n"},
        {0x600, 0x8, 0,
         "Virtual bank bit specification is not consistent with physical, in "
         "set_transpose_bits()\n"},
        {0x1800, 0x18, 0,
         "Specified physical bank bits,   1800, are larger than allocated sdram size, (2048, "
         "words).\n"},
    };
    for (const Trans& c : trans) {
        cap.take();
        EXPECT_EQ(set_transpose_bits(&m, c.p, c.v), c.result) << std::hex << c.p;
        if (c.message) {
            EXPECT_TRUE(cap.saw(c.message)) << c.message;
        }
    }
}

TEST(Memory, TagsAndTheirText)
{
    Kinds_capture cap;
    cap.sched().set_time(60);  // core cycle 10
    Memory m(nullptr, "mm.tag", 256, 32, 4, 1);
    m.write_lw(5, 1);
    // A write without a reference packet is tagged as artificial, and an address that was never
    // written has an empty text.
    EXPECT_STREQ(m.tag_str(5), " (artificially written at cycle 10)");
    EXPECT_STREQ(m.tag_str(6), "");
    // A reference packet: microengine 3, thread 2, command 1 (SRAM_WRITE);
    // no meta tag is known, so the issue cycle is -1 and the PC 0.
    Data packet(100);
    // The arguments are the value, then the highest and lowest bit of the field.
    packet.insert_field(3, 28, 26);
    packet.insert_field(2, 34, 33);
    packet.insert_field(1, 25, 23);
    m.write_lw(7, 2, &packet);
    EXPECT_STREQ(m.tag_str(7), " (written at cycle 10; SRAM_WRITE issued by Fbox/thread 3/2 at PC "
                               "0 during cycle -1)");
    Memory_tag t;
    // The arguments are the cycle written, the cycle issued, the issuer, the PC and the command.
    // Issuers 7 and 8 print as CORE and PCI without a PC, while issuer 1 is shown as an Fbox with
    // its PC in decimal, so 0x55 appears as 85.
    t.set(4, 2, 7, 0, 0);
    EXPECT_STREQ(t.tag_str(true), " (written at cycle 4; issued by CORE at cycle 2)");
    t.set(4, 2, 8, 0, 0);
    EXPECT_STREQ(t.tag_str(false), " (written at cycle 4; issued by PCI at cycle 2)");
    t.set(4, 2, 1, 0x55, 3);
    EXPECT_STREQ(t.tag_str(false),
                 " (written at cycle 4; SDRAM_WR_FR_RFIFO issued by Fbox/thread 1/0 at PC 85 "
                 "during cycle 2)");
    t.set(4, 2, 1, 0, 2);
    t.tag_str(true);
    EXPECT_TRUE(cap.saw("Should not get here in Memory_tag::tag_str()\n"));
}

TEST(Memory, EndOfTestCheck)
{
    Kinds_capture cap;
    Memory m(nullptr, "mm.eot", 64, 32, 4, 0);
    // Without a history there is nothing to compare with, and the check passes.
    EXPECT_EQ(m.check_end_of_test(), 1);  // no history
    for (int a : {3, 9, 40}) {
        m.write_lw(a, 1);
        m.model_written_bit(a, 1, 1);
    }
    m.set_history({3, 9, 40});
    EXPECT_EQ(m.check_end_of_test(), 1);
    // The history lists the addresses expected to be written. Leaving out 9 makes the check fail
    // and name 0x9, while 40 (0x28) is still listed and must not be reported.
    m.set_history({3, 40});
    cap.take();
    EXPECT_EQ(m.check_end_of_test(), 0);
    const std::string out = cap.take();
    EXPECT_NE(out.find("mm.eot[ 0x9 ] was unexpectedly validated at end of test.\n"), std::string::npos);
    EXPECT_EQ(out.find("0x28"), std::string::npos);
}

TEST(Memory, SaveRestoreWithPagesTagsAndHistory)
{
    Kinds_capture cap;
    Memory m(nullptr, "mm.sv", 4096, 64, 8, 1);
    // The transposition is set before the writes, so 0x200 is stored at 0x8. The restored memory
    // must bring back the mapping too, or the read of 0x200 would look in the wrong place.
    set_transpose_bits(&m, 0x600, 0x18);
    m.write(0x200, Data(64, 0x1234));
    m.write(3000, Data(64, 7));
    m.validate_through(2);
    m.set_history({1, 2});
    Temp_file t;
    ASSERT_EQ(m.save_state(t.get()), 1);
    m.reset();
    t.rewind();
    ASSERT_EQ(m.rest_state(t.get()), 1);
    int status = 0;
    EXPECT_TRUE(m.read(0x200, &status) == Data(64, 0x1234));
    EXPECT_TRUE(m.read(3000, &status) == Data(64, 7));
    EXPECT_EQ(m.transpose_shift(), 6);
    // Two entries were written and validate_through(2) added 0, 1 and 2, which makes five.
    EXPECT_EQ(m.valid_count(), 5);
    EXPECT_EQ(m.history().size(), 2u);
    EXPECT_STREQ(m.tag_str(3000), " (artificially written at cycle 0)");
    // The name and sizes match; the last constructor argument alone differs, and the restore is
    // still refused.
    Memory other(nullptr, "mm.sv", 4096, 64, 8, 0);
    t.rewind();
    EXPECT_EQ(other.rest_state(t.get()), 0);
    EXPECT_TRUE(cap.saw("Restore file incompatible with current build configuration.\n"));
}

}  // namespace

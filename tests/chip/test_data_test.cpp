// Generated tests in the chip: the loaders of the test generator's files
// (load_test_config, load_meta, load_amba_meta_data), the end-of-test
// check and summary (post_test_cmp), statistics and the fbox command,
// through the console as a user runs them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "chip/fbox/fbox_meta.h"
#include "chip/test_data.h"
#include "chip_model_fixture.h"
#include "kernel/sim/shortcuts.h"

namespace {

using chip_test::Chip_model_test;
using chip_test::output;

// Registering in a namespace-scope initializer makes this happen before main runs the tests.
// GoogleTest takes ownership of the environment, so nothing here deletes it.
testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

using Lines = std::vector<std::string>;

class Test_data_test : public Chip_model_test {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the helpers below work on what it sets up. A
        // failing ASSERT_NE leaves SetUp early, and GoogleTest then skips the test body but still
        // calls TearDown.
        Chip_model_test::SetUp();
        init_one_chip();
        chip = chip_list();
        ASSERT_NE(chip, nullptr);
        f0 = &chip->fboxes[0];
        store = f0->ctl.ustore->size();
        // The process id keeps test processes that run side by side from overwriting one another's
        // file.
        file = testing::TempDir() + "test_data_" + std::to_string(getpid()) + ".meta";
        // Drops what building the chip printed, so a test's said() checks look at its own
        // commands.
        output().clear();
    }
    void TearDown() override
    {
        std::remove(file.c_str());
        Chip_model_test::TearDown();
    }

    void write(const Lines& lines)
    {
        // Binary mode keeps line ends as a bare "\n" on any platform. The stream closes when this
        // method returns, so the file is complete before load() runs the command that reads it.
        std::ofstream out(file, std::ios::binary);
        for (const std::string& l : lines)
            out << l << "\n";
    }
    // Writes the lines to the fixture's file and passes its name as the command's last argument.
    // Clearing the output in between lets a test load several files in turn and check each result
    // by itself.
    void load(const char* command, const Lines& lines)
    {
        write(lines);
        output().clear();
        run((std::string(command) + " " + file).c_str());
    }

    uint32_t sram(int a)
    {
        int status = 0;
        return chip->sram_mem->read_lw(a, &status, 1);
    }

    // A test of microengine 0: a journal of two words of thread 0, SRAM
    // words 0x20 and 0x21 that the end-of-test record expects, one
    // register, a write history and one per-word record.
    Lines good_meta(uint32_t expected_21 = 0x9ABCDEF0)
    {
        // The end-of-test entry has an index one past the last microstore slot, since store is the
        // microstore's size. This is why the loaded array has store + 1 entries.
        char end_entry[64];
        std::snprintf(end_entry, sizeof end_entry, ".%d 00000000\t\t", store);
        char last[16];
        // The expected value goes into the last line alone, while the SRAM initialization keeps
        // 9ABCDEF0 at 0x21. Passing another value therefore gives a well-formed file with exactly
        // one wrong compare.
        std::snprintf(last, sizeof last, "%08X", expected_21);
        // Tests damage this list by position: index 6 is the second journal word, 11 the SRAM
        // value for 0x21, 22 the first entry and 26 the compare count. Adding or removing a line
        // here means adjusting those indexes.
        return {
            "*sram_journal_threads = 1",
            "*flow_thru = 1",
            "*sdram_refresh_cnt = 7",
            "00000010 00000013 2\t(journal base addr, journal end addr, num journaled writes)",
            "2 = number of journal entries for fbox=0, ctx=0",
            "00000AAA",
            "00000BBB",
            "0\t(sram initialization)",
            "00000010 00000AAA",
            "00000011 00000BBB",
            "00000020 12345678",
            "00000021 9ABCDEF0",
            "FFFFFFFF FFFFFFFF\t(end initialization data for sram)",
            "8\t(GPR_A initialization)",
            "00000003 00000055",
            "FFFFFFFF FFFFFFFF\t(end initialization data for GPR_A)",
            "#\t(end array initialization)",
            "0\t(sram write_history)",
            "2",
            "00000020 1",
            "00000021 1",
            "#\t(end memory write history)",
            ".5 0000000C\t\tcmp_alu_out",
            "00000000 00000000 00000008 00000000 00000000",
            end_entry,
            "00000000 00000000 00000000 00000000 00000001",
            "#3   (number of words in meta data array)",
            "00002002",
            "12345678",
            last,
        };
    }

    // Set in SetUp from the chip it builds. A test that replaces the chip has to fetch chip, f0
    // and store again, as the flash test below does.
    Chip* chip = nullptr;
    Fbox* f0 = nullptr;
    int store = 0;
    std::string file;
};

TEST_F(Test_data_test, LoadMetaFillsTheArraysMemoriesAndJournal)
{
    load("load_meta f0.art.ustore_meta", good_meta());
    EXPECT_EQ(errors(), 0) << output();
    EXPECT_TRUE(said("Loaded ucode meta file, \"" + file + "\" into \"f0.art.ustore_meta\"\n"));
    // One command fills two arrays: the named one with the per-word entries, and the one whose
    // name ends in "_1" with the compare words that follow the "#3" line.
    EXPECT_TRUE(said("Loaded ucode meta file, \"" + file + "_1\" into \"f0.art.ustore_meta_1\"\n"));
    EXPECT_EQ(value("f0.art.ustore_meta_valid"), 1u);
    EXPECT_EQ(f0->art.ustore_meta->size(), store + 1);
    // An entry's word 0 comes from its "." line and words 1 to 5 from the line after it. For entry
    // 5 that gives 0000000C in word 0 and the third number of the next line, 8, in word 3.
    EXPECT_EQ(f0->art.ustore_meta->word_ptr(5)[0], 0x0000000Cu);
    EXPECT_EQ(f0->art.ustore_meta->word_ptr(5)[3], 8u);
    EXPECT_EQ(f0->art.ustore_meta->word_ptr(store)[5], 1u);
    // The file gives two entries, index 5 and index store; the slots between them stay invalid.
    EXPECT_EQ(f0->art.ustore_meta->valid_count(), 2);
    // The size is the count on the "#3" line, not the size of the microstore.
    EXPECT_EQ(f0->art.ustore_meta_1->size(), 3);
    EXPECT_EQ(sram(0x20), 0x12345678u);
    EXPECT_EQ(f0->dp.gpr_a->word_ptr(3)[0], 0x55u);
    EXPECT_EQ(chip->art.journal_base, 0x10u);
    EXPECT_EQ(chip->art.journal_end, 0x13u);
    EXPECT_EQ(chip->art.num_journal_writes, 2u);
    EXPECT_EQ(chip->art.sram_journal_threads, 1u);
    EXPECT_EQ(f0->art.journ_data_for_thrd_0->valid_count(), 2);
    // The history holds the addresses listed in the write history section. The journal words at
    // 0x10 and 0x11 are initialized too, but are not part of it.
    EXPECT_EQ(chip->sram_mem->history(), (std::vector<int32_t>{0x20, 0x21}));
}

TEST_F(Test_data_test, PostTestCmpPassesWhenMemoryAndJournalMatch)
{
    // No microcode runs here. The file's own SRAM initialization puts the expected values at 0x20
    // and 0x21 and the journal's words at 0x10 and 0x11, so the check has matching data straight
    // after the load.
    load("load_meta f0.art.ustore_meta", good_meta());
    ASSERT_EQ(errors(), 0) << output();
    output().clear();
    EXPECT_EQ(post_test_cmp_cmd(nullptr), 1);
    EXPECT_EQ(errors(), 0) << output();
    EXPECT_TRUE(said("Summary of meta-data comparisons for chip:  \"\"\n")) << output();
    EXPECT_TRUE(said("\tNumber of SRAM memory compares:            2\n")) << output();
    EXPECT_TRUE(said("\tNumber of SRAM journal compares:           2\n"));
    // The total counts the two memory compares; the two journal compares are reported on their own
    // line and not added.
    EXPECT_TRUE(said("\tTotal number of meta-compares:             2\n"));
    EXPECT_EQ(sched->num_miscompares, 0u);
}

TEST_F(Test_data_test, PostTestCmpNamesTheOneWrongWord)
{
    // The file expects 9ABCDEF1 at 0x21 but initializes that word to 9ABCDEF0, so the other word,
    // 0x20, still matches and the count must be one.
    load("load_meta f0.art.ustore_meta", good_meta(0x9ABCDEF1));
    ASSERT_EQ(errors(), 0) << output();
    output().clear();
    post_test_cmp_cmd(nullptr);
    EXPECT_TRUE(said("for fbox/ctx 0/0;  sram[ 0x21 ]:  expected value = 9ABCDEF1;  observed value = "
                     "9ABCDEF0\n"))
        << output();
    EXPECT_EQ(sched->num_miscompares, 1u);
    // The first miscompare shows where the engine was.
    EXPECT_TRUE(said("MISCOMPARE UCODE CONTEXT for fbox 0; context 0;"));
}

TEST_F(Test_data_test, PostTestCmpFailsOnAJournalThatDiffers)
{
    Lines meta = good_meta();
    // Only the expected journal word changes; the SRAM section still puts 00000BBB at 0x11. The
    // message calls it entry number 1 because entries count from zero.
    meta[6] = "00000BBC";  // the thread's second expected word
    load("load_meta f0.art.ustore_meta", meta);
    ASSERT_EQ(errors(), 0) << output();
    output().clear();
    EXPECT_EQ(post_test_cmp_cmd(nullptr), 0);
    EXPECT_TRUE(said("Journal data miscompare (entry number 1 for fbox=0; thread=0):  expected data = "
                     "00000BBC; observed data = 00000BBB\n"))
        << output();
    // A journal mismatch ends the check with 0 before the summary is printed.
    EXPECT_FALSE(said("Summary of meta-data comparisons"));
}

TEST_F(Test_data_test, PostTestCmpFailsOnAWordWrittenOutsideTheHistory)
{
    load("load_meta f0.art.ustore_meta", good_meta());
    // Marks word 0x30 as written although the file's history lists just 0x20 and 0x21.
    chip->sram_mem->model_written_bit(0x30, 1, 1);
    output().clear();
    EXPECT_EQ(post_test_cmp_cmd(nullptr), 0);
    EXPECT_TRUE(said("sram[ 0x30 ] was unexpectedly validated at end of test.\n")) << output();
}

// A 16-bit flash keeps a longword in two halves; its history counts
// longwords, so the end-of-test check takes the halves in pairs.
TEST_F(Test_data_test, PostTestCmpWalksA16BitFlashByLongword)
{
    // SetUp has already built a chip without the flash setting this test needs. The fixture is
    // taken down and the base SetUp alone is called, because this class's own SetUp would build
    // the standard chip again. The file name survives, and load() writes the file anew.
    TearDown();
    Chip_model_test::SetUp();
    run("chip");
    run("mem_init sram 4k");
    run("mem_init sdram 1M");
    run("mem_init flash 64k");
    run("init");
    chip = chip_list();
    ASSERT_NE(chip, nullptr);
    ASSERT_NE(chip->flash_mem, nullptr);
    f0 = &chip->fboxes[0];
    // good_meta() uses store for the index of its end entry, so it must be read again from the new
    // chip before the call.
    store = f0->ctl.ustore->size();
    Lines meta = good_meta();
    meta.insert(meta.begin(), "*16-bit_flash_mem = 1");
    // Searched for after the insertion at the front, which shifts the indexes by one and
    // invalidates earlier iterators.
    const auto end = std::find(meta.begin(), meta.end(), "#\t(end memory write history)");
    ASSERT_NE(end, meta.end());
    // The flash section has to stand before the marker that closes the write history. It lists one
    // longword, 0x10.
    meta.insert(end, {"12\t(flash write_history)", "1", "00000010 1"});
    load("load_meta f0.art.ustore_meta", meta);
    ASSERT_EQ(errors(), 0) << output();
    // Longword 0x10 is halves 0x20 and 0x21; half 0x23 belongs to 0x11.
    for (int half : {0x20, 0x21, 0x23})
        chip->flash_mem->model_written_bit(half, 1, 1);
    output().clear();
    EXPECT_EQ(post_test_cmp_cmd(nullptr), 0);
    EXPECT_TRUE(said("flash[ 0x23 ] was unexpectedly validated at end of test.\n")) << output();
    EXPECT_FALSE(said("flash[ 0x20 ]")) << output();
    EXPECT_FALSE(said("flash[ 0x21 ]")) << output();
}

// A damaged microengine meta file: one clear error naming the file and
// line, and nothing of the file applied.
TEST_F(Test_data_test, LoadMetaDamagedFiles)
{
    struct Case {
        const char* what;
        int line;  // line to replace (0-based), -1: append, -2: cut the file here
        const char* text;
        int at;  // with -2: keep this many lines
        const char* message;
    };
    // Longer than the 199 characters a line may have. The table keeps a pointer into this string,
    // so it must outlive the loop and stay unmodified.
    std::string long_line(230, '0');
    // Some cases damage a count instead of the data. With "3" as the history count the reader
    // takes the "#" end marker for a third address line; with "#9" it runs out of file after three
    // words. The cut after ten lines ends inside the SRAM section, which starts at index 7.
    const Case cases[] = {
        {"parameter value", 1, "*flow_thru = yes", 0, "Unexpected syntax in "},
        {"unknown parameter", 1, "*warp_speed = 1", 0, "unknown test parameter"},
        {"journal threads", 0, "*sram_journal_threads = 30", 0, "sram_journal_threads is not 0..25"},
        {"memory type", 7, "15\t(bogus)", 0,
         "Unexpected memory type encountered in load_meta_ustore_cmd()\n"},
        {"address past the SRAM", 11, "00100000 00000001", 0, "lies outside the SRAM"},
        {"register past the bank", 14, "00000FFF 00000001", 0, "lies outside the A-bank registers"},
        {"bad hex", 10, "0000ZZ10 00000001", 0, "expected an address and a value"},
        {"history type", 17, "5\t(bogus write_history)", 0, "Unexpected memory type.\n "},
        {"history count", 18, "3", 0, "expected an address"},
        {"entry index", 22, ".99999 00000000", 0, "outside the microstore"},
        {"stray line", 24, "garbage", 0, "Inconsistency detected while reading file, \""},
        {"compare count", 26, "#9", 0, "Unexpected end of meta data file.\n"},
        {"cut in a section", -2, nullptr, 10, "Unexpected end of meta data file.\n"},
        {"long line", 9, long_line.c_str(), 0, "longer than 199 characters"},
    };
    // Taken before the first load, since an applied file would change both: it sets word 0x20 to
    // 12345678 and gives its own flow_thru.
    const uint32_t before_20 = sram(0x20);
    const uint32_t flow_thru = value("sc.art.flow_thru");
    // The cases share one chip, so the state checks at the end of each pass also guard the next
    // case's starting point.
    for (const Case& c : cases) {
        Lines meta = good_meta();
        if (c.line >= 0)
            meta[static_cast<size_t>(c.line)] = c.text;
        else
            meta.resize(static_cast<size_t>(c.at));
        load("load_meta f0.art.ustore_meta", meta);
        // Exactly one error: reading must stop at the damage and not report follow-on errors from
        // the lines behind it.
        EXPECT_EQ(errors(), 1) << c.what << "\n" << output();
        EXPECT_TRUE(said(c.message)) << c.what << "\n" << output();
        EXPECT_TRUE(said("Meta file \"" + file + "\", line ")) << c.what << "\n" << output();
        // Nothing changed.
        EXPECT_EQ(value("f0.art.ustore_meta_valid"), 0u) << c.what;
        EXPECT_EQ(f0->art.ustore_meta->valid_count(), 0) << c.what;
        EXPECT_EQ(sram(0x20), before_20) << c.what;
        EXPECT_EQ(chip->art.num_journal_writes, 0u) << c.what;
        EXPECT_EQ(chip->art.sram_journal_threads, 0u) << c.what;
        EXPECT_EQ(value("sc.art.flow_thru"), flow_thru) << c.what;
        EXPECT_TRUE(chip->sram_mem->history().empty()) << c.what;
    }
    // The line number is the damaged line's.
    Lines meta = good_meta();
    meta[11] = "00100000 00000001";
    load("load_meta f0.art.ustore_meta", meta);
    EXPECT_TRUE(said("\", line 12: address 00100000 lies outside the SRAM")) << output();
}

TEST_F(Test_data_test, LoadMetaNamesAndFiles)
{
    load("load_meta f0.nothing_here", good_meta());
    EXPECT_TRUE(said("\"f0.nothing_here\" not found.\n")) << output();
    // This name does exist but is a single value, so it must give a different message from the
    // unknown name above.
    load("load_meta f0.art.ustore_meta_valid", good_meta());
    EXPECT_TRUE(said("\"f0.art.ustore_meta_valid\" is not an array object.\n")) << output();
    // The folder does not exist, so the open fails. The command is run directly because load()
    // would pass the fixture's own, existing file.
    const std::string missing = testing::TempDir() + "no_such_folder/test.meta";
    output().clear();
    run(("load_meta f0.art.ustore_meta " + missing).c_str());
    EXPECT_TRUE(said("File, \"" + missing + "\", could not be opened.\n")) << output();
}

TEST_F(Test_data_test, TestConfiguration)
{
    // The lines vary the syntax on purpose: "=" with spaces, without spaces, and left out
    // altogether. The plain "0" line is the start of what follows the parameters.
    load("load_test_config",
         {"*num_sdram_row_bits = 12", "*sdram_cas_latency = 3", "*sdram_config=MICRON_64Mb_8M_x_8_at_100_MHz",
          "*use_mac_rdy_pin = 0", "*sram_journal_threads 2", "*sdram_refresh_cnt = 99", "0"});
    EXPECT_EQ(errors(), 0) << output();
    EXPECT_EQ(value("dc.row_width"), 12u);
    EXPECT_EQ(value("dc.col_width"), 9u);
    EXPECT_EQ(chip->art.sram_journal_threads, 2u);
    // A file without parameters applies none and leaves the geometry.
    run("deposit dc.row_width = 13");
    // 13 differs from the 12 loaded before, so a load that set the geometry again without being
    // told to would show.
    load("load_test_config", {"0\t(sram initialization)"});
    EXPECT_EQ(value("dc.row_width"), 13u);
}

TEST_F(Test_data_test, TestConfigurationGeometryReachesTheAddressSplit)
{
    // A generated test's geometry: the controller must split its
    // addresses as the test placed its data.
    load("load_test_config",
         {"*num_sdram_bank_bits = 2", "*num_sdram_row_bits = 12", "*num_sdram_col_bits = 8", "0"});
    EXPECT_EQ(errors(), 0) << output();
    // The fields are stacked from the bottom: 8 column bits give FF, 12 row bits start at bit 8,
    // and 2 bank bits start at bit 8 + 12 = 20.
    EXPECT_EQ(chip->dc.seg.col_mask, 0xFFu);
    EXPECT_EQ(chip->dc.seg.row_mask, 0xFFFu << 8);
    EXPECT_EQ(chip->dc.seg.bank_mask, 3u << 20);
    // The row width 12 is the upper hex digit C and the column width 8 the lower digit.
    EXPECT_EQ(chip->dc.csr._R_sdram_memctl0 & 0xFF, 0xC8u) << "the register reads the widths back";
}

TEST_F(Test_data_test, TestConfigurationDamaged)
{
    // Each file starts with a good parameter ahead of the damaged one. A loader that applied lines
    // as it read them would leave sram_journal_threads at 3, where the loop expects 0.
    const struct {
        const char* what;
        Lines lines;
        const char* message;
    } cases[] = {
        {"unknown part",
         {"*sram_journal_threads = 3", "*sdram_config = BOGUS_PART"},
         "Unexpected sdram part configuration:  BOGUS_PART\n"},
        {"no value", {"*sram_journal_threads = 3", "*flow_thru ="}, "Unexpected syntax in "},
        {"not an integer", {"*sram_journal_threads = 3", "*flow_thru = 1x"}, "Unexpected syntax in "},
        {"too big", {"*sram_journal_threads = 3", "*flow_thru = 99999999999"}, "Unexpected syntax in "},
    };
    for (const auto& c : cases) {
        load("load_test_config", c.lines);
        EXPECT_EQ(errors(), 1) << c.what << "\n" << output();
        EXPECT_TRUE(said(c.message)) << c.what << "\n" << output();
        EXPECT_EQ(chip->art.sram_journal_threads, 0u) << c.what;
    }
}

// ---- the AMBA stream ----

class Amba_meta_test : public Test_data_test {
protected:
    // Wraps reference entries in the smallest frame the loader accepts: the stream parameter, the
    // end of the array section and a compare array of one zero word. The count of 6 stays the same
    // however many entries a test passes.
    Lines amba_meta(const Lines& entries)
    {
        Lines l = {"*amba_stream = 1", "#\t(end array initialization)", "#6 (number of amba refs issued)"};
        l.insert(l.end(), entries.begin(), entries.end());
        l.push_back("#1   (number of words in meta data array)");
        l.push_back("00000000");
        return l;
    }
    // Popping empties the chip's queue, so a test keeps the result instead of calling this twice
    // for one load.
    std::vector<std::array<uint32_t, AMBA_REQ_WORDS>> queued()
    {
        std::vector<std::array<uint32_t, AMBA_REQ_WORDS>> out;
        std::array<uint32_t, AMBA_REQ_WORDS> r{};
        while (chip->ax.queue.pop(r.data()))
            out.push_back(r);
        return out;
    }
};

TEST_F(Amba_meta_test, EntriesBecomeRequests)
{
    // In the second entry's first word, 001F0442, the low five bits are the type (2), the next
    // four the transfer count (2), and bits 12 to 19 the byte mask (F0). The third word is the
    // number of compares.
    load("load_amba_meta_data art.amba_meta",
         amba_meta({
             ".00000013 00000000 00000000   ",                    // type 19: nothing
             ".001F0442 00000010 00000003   11111111 22222222 ",  // SDRAM write, mask F0, 3 compares
             ".00000020 00000040 00000000   ",                    // SRAM read of one word
         }));
    EXPECT_EQ(errors(), 0) << output();
    EXPECT_EQ(chip->art.amba_meta_valid, 1u);
    // The sum of the entries' third words: 0 + 3 + 0.
    EXPECT_EQ(chip->art.outstanding_amba_compares, 3u);
    const auto q = queued();
    ASSERT_EQ(q.size(), 2u) << output();
    // Only the high word of the masked write, at address + 4.
    EXPECT_EQ(q[0][AMBA_WRITE], 1u);
    // SDRAM references count in units of eight bytes, so 0x10 becomes offset 0x80. Mask F0 drops
    // the low four bytes, which removes the first data word and moves the address up by 4.
    EXPECT_EQ(q[0][AMBA_ADDRESS], 0xC0000000u + 0x10 * 8 + 4);
    EXPECT_EQ(q[0][AMBA_BURST], 1u);
    EXPECT_EQ(q[0][AMBA_SIZE], 4u);
    EXPECT_EQ(q[0][AMBA_DATA], 0x22222222u);
    EXPECT_EQ(q[0][AMBA_NPBC], 0x1u);
    EXPECT_EQ(q[1][AMBA_WRITE], 0u);
    // SRAM references count in longwords of four bytes, hence the factor 4 here against 8 above.
    EXPECT_EQ(q[1][AMBA_ADDRESS], 0x10000000u + 0x40 * 4);
    EXPECT_EQ(q[1][AMBA_BURST], 1u);
}

// A stream loaded after the chip ran a while with nothing to compare: the
// chip's cycle, which left out the compare step until then, takes it up in
// the next cycles and the read completes (a load starts the count of
// completed reads again); with the cycle's shortcut off alike.
TEST_F(Amba_meta_test, AStreamLoadedBetweenCyclesIsCompared)
{
    for (const bool plain : {true, false}) {
        const bool was = chip_cycle_plain;
        chip_cycle_plain = plain;
        // Cycles without a stream come first, so the load below meets a chip that is already
        // running.
        run("go 50");
        load("load_amba_meta_data art.amba_meta", amba_meta({".00000020 00000040 00000000   "}));
        ASSERT_EQ(errors(), 0) << output();
        run("go 400");
        chip_cycle_plain = was;
        EXPECT_EQ(chip->art.meta_index, 1u) << (plain ? "plain" : "full") << "\n" << output();
    }
}

// A byte mask on a PCI reference holds for every word: the words go one by
// one, each narrowed to its lanes, instead of one narrow burst running
// through the first word's bytes.
TEST_F(Amba_meta_test, MaskedPciReferencesGoWordByWord)
{
    // The mask is 33 in the first entry and CC in the second. Longword 0x10 becomes byte address
    // 0x40 and the write steps on by 4; the read starts at 0x20 * 4 = 0x80, plus 2 for the high
    // half.
    load("load_amba_meta_data art.amba_meta",
         amba_meta({
             ".00033862 00000010 00000000   AAAA1111 BBBB2222 CCCC3333 ",  // write, 3 words, low halves
             ".000CC840 00000020 00000002   ",                             // read, 2 words, high halves
         }));
    EXPECT_EQ(errors(), 0) << output();
    const auto q = queued();
    // Three writes and two reads, with a burst of 1 for each.
    ASSERT_EQ(q.size(), 5u) << output();
    const struct {
        uint32_t write, address, data;
    } want[] = {{1, 0x68000040, 0x1111},
                {1, 0x68000044, 0x2222},
                {1, 0x68000048, 0x3333},
                {0, 0x68000082, 0},
                {0, 0x68000086, 0}};
    for (size_t i = 0; i < q.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(q[i][AMBA_WRITE], want[i].write);
        EXPECT_EQ(q[i][AMBA_ADDRESS], want[i].address);
        EXPECT_EQ(q[i][AMBA_SIZE], 2u);
        EXPECT_EQ(q[i][AMBA_BURST], 1u);
        // A read carries no data to send, so the zeros in its table rows are fillers and are not
        // compared.
        if (want[i].write) {
            EXPECT_EQ(q[i][AMBA_DATA], want[i].data);
        }
    }
}

TEST_F(Amba_meta_test, DamagedStreams)
{
    // The first three cases put a good read ahead of the damaged entry, to show that it is not
    // queued either. In the first, 120 hex shifted right by five bits is a count of 9; in the
    // third, the mask's upper digit 5 selects two bytes that are not adjacent.
    const struct {
        const char* what;
        Lines entries;
        const char* message;
    } cases[] = {
        {"transfer count 9",
         {".00000020 00000040 00000000", ".00000120 00000040 00000000   1 2 3 4 5 6 7 8 9"},
         "Unexpected xfer cnt detected in load_amba_meta_data_cmd()\n"},
        {"command type",
         {".00000020 00000040 00000000", ".00000019 00000040 00000000"},
         "Unexpected command type found in while loading amba meta array.\n"},
        {"byte mask",
         {".00000020 00000040 00000000", ".00050442 00000010 00000000   1 2"},
         "Invalid byte mask sent to modify_amba_packet_from_byte_mask() routine.\n"},
        {"extra data word",
         {".00000042 00000040 00000000   1 2 3"},
         "more data words than the transfer count"},
        {"bad data word", {".00000042 00000040 00000000   1 x"}, "a data word is not hexadecimal"},
    };
    for (const auto& c : cases) {
        load("load_amba_meta_data art.amba_meta", amba_meta(c.entries));
        EXPECT_EQ(errors(), 1) << c.what << "\n" << output();
        EXPECT_TRUE(said(c.message)) << c.what << "\n" << output();
        EXPECT_EQ(chip->art.amba_meta_valid, 0u) << c.what;
        EXPECT_EQ(chip->art.outstanding_amba_compares, 0u) << c.what;
        EXPECT_EQ(value("art.enable_amba_vectors"), 0u) << c.what;
        EXPECT_TRUE(queued().empty()) << c.what;
    }
}

TEST(Amba_byte_mask, NarrowsTheAccess)
{
    // The data moves down to the low bits and the address moves up to the first selected byte.
    // Mask 12 picks bytes 2 and 3 of 11223344, giving 1122 with size 2 at address 0x1002.
    const struct {
        uint32_t mask, size, offset, data;
    } cases[] = {
        {1, 1, 0, 0x44},   {2, 1, 1, 0x33},    {4, 1, 2, 0x22},        {8, 1, 3, 0x11},
        {3, 2, 0, 0x3344}, {12, 2, 2, 0x1122}, {15, 4, 0, 0x11223344},
    };
    for (const auto& c : cases) {
        // Built anew for every mask, because the function changes the request in place.
        uint32_t r[AMBA_REQ_WORDS] = {};
        r[AMBA_ADDRESS] = 0x1000;
        r[AMBA_BURST] = 1;
        r[AMBA_SIZE] = 4;
        r[AMBA_DATA] = 0x11223344;
        ASSERT_TRUE(amba_packet_apply_byte_mask(r, c.mask)) << c.mask;
        EXPECT_EQ(r[AMBA_SIZE], c.size) << c.mask;
        EXPECT_EQ(r[AMBA_ADDRESS], 0x1000 + c.offset) << c.mask;
        EXPECT_EQ(r[AMBA_DATA], c.data) << c.mask;
    }
}

// ---- the commands that report ----

TEST_F(Test_data_test, FboxCommandShowsEveryEngineAndTheTime)
{
    // Leaves engine 0 as the one enabled, so the expected text holds a single engine's block.
    for (int n = 1; n < 6; ++n)
        chip->fboxes[n].art.enable = 0;
    // A value that is easy to tell apart in the output; it must appear as the saved_pc of ctx_2.
    f0->pc_ctx(2) = 9;
    cycles(3);
    output().clear();
    run("f");
    // The whole output is compared, not searched with said(), so a change in spacing or line order
    // fails here too.
    EXPECT_EQ(output(), "Fbox:  f0\n"
                        "ctx_0:  saved_pc:  1;  signals--> SELF ;  wake_enable--> \n"
                        "ctx_1:  saved_pc:  0;  signals--> SELF ;  wake_enable--> \n"
                        "ctx_2:  saved_pc:  9;  signals--> SELF ;  wake_enable--> \n"
                        "ctx_3:  saved_pc:  0;  signals--> SELF ;  wake_enable--> \n\n"
                        "ping ref (output):  empty\n"
                        "pong ref (input ):  empty\n"
                        "---------------------------------------------------------------------\n"
                        "\n0 PCIT master ops pending completion.\n"
                        " \nCorvex PC: 0x0 = 0"
                        "\nSimulation Time:  3 (core cycles); 1 (f_bus cycles) 1 (pci cycles)\n\n"
                        "NOTE:  \"double click\" CTRL-C to halt simulation.\n\n");
}

TEST_F(Test_data_test, DebugCommandShowsTheSelectedStages)
{
    run("deposit f0.art.debug = 3");
    // P4 is the one stage flag set here, so its block must appear and the P3 block must not.
    run("deposit f0.art.debug_p4 = 1");
    output().clear();
    run("debug");
    EXPECT_TRUE(said("==============P4 fbox stage (write result) for f0. in ctx: ")) << output();
    EXPECT_FALSE(said("P3 fbox stage"));
}

// A later stream's file: no journal, memories or write history; its
// entries follow the end of the register sections.
TEST_F(Test_data_test, FileOfALaterStream)
{
    // Loaded into engine 1, unlike the other files, so the register and the valid flag must turn
    // up there.
    load("load_meta f1.art.ustore_meta",
         {"*sram_journal_threads = 1", "9\t(GPR_B initialization)", "00000002 00000077",
          "FFFFFFFF FFFFFFFF\t(end initialization data for GPR_B)", "#\t(end array initialization)",
          ".0 00000004\t\tcmp_alu_out", "00000000 00000000 00000001 00000000 00000000",
          "#1   (number of words in meta data array)", "00000000"});
    EXPECT_EQ(errors(), 0) << output();
    EXPECT_EQ(chip->fboxes[1].dp.gpr_b->word_ptr(2)[0], 0x77u);
    EXPECT_EQ(value("f1.art.ustore_meta_valid"), 1u);
    EXPECT_EQ(chip->art.num_journal_writes, 0u);
}

TEST_F(Test_data_test, StatisticsListsTheCollectors)
{
    run("statistics");
    EXPECT_TRUE(said("\nThe following statistics are available:\n\n")) << output();
    EXPECT_TRUE(said("f0.stat.compute_cycles:  Breakdown of compute cycles for f0\n")) << output();
}

using No_chip_test = Chip_model_test;

TEST_F(No_chip_test, StatisticsAsksForAChip)
{
    // This fixture is the bare base class, whose SetUp does not go through init_one_chip().
    run("statistics");
    EXPECT_TRUE(said("One or more chips must be instantiated in order to generate statistics.\n"))
        << output();
}

}  // namespace

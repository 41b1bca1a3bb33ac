// The meta file reader on its own: the layouts it accepts and the faults it
// refuses (the loaders' tests in tests/chip run it against the chips).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "console/meta_file.h"
#include "kernel/sim/schedule.h"

namespace {

class Meta_file_test : public testing::Test {
protected:
    void SetUp() override
    {
        text().clear();
        // The callback is a plain function pointer, so the lambda cannot capture the fixture; the
        // text therefore lives in a static behind text(). It outlives a test, hence the clear
        // above.
        sched_.callbacks.output_message = [](const char* t) { text() += t; };
        sched_.error_handle_mode = 0;
    }
    static std::string& text()
    {
        static std::string t;
        return t;
    }
    bool read(const std::string& contents, Meta_read kind, Meta_data& out, bool journal = false)
    {
        FILE* f = std::tmpfile();
        std::fputs(contents.c_str(), f);
        // The same stream is written and then read, and C requires a repositioning between the
        // two. It also puts the reader at the first byte.
        std::rewind(f);
        Meta_read_options o;
        o.kind = kind;
        o.journal = journal;
        o.max_entries = 1025;
        // "t.meta" is just the name shown in messages; the data comes from the nameless temporary
        // file, which disappears at fclose.
        const bool ok = read_meta_file(f, "t.meta", o, out);
        std::fclose(f);
        return ok;
    }
    Schedule sched_;
};

TEST_F(Meta_file_test, ParametersInEitherFormAndAnyCase)
{
    Meta_data d;
    // An equals sign or a blank may separate keyword and value, and a carriage return before the
    // line break is accepted. The first line without a star ends a CONFIG read, so three
    // parameters result.
    ASSERT_TRUE(read("*FLOW_THRU = 1\r\n*Sdram_Cas_Latency 3\n*sdram_config=NEC_64Mb_4M_x_16_at_81_MHz\n"
                     "rest is not read\n",
                     Meta_read::CONFIG, d))
        << text();
    ASSERT_EQ(d.params.size(), 3u);
    EXPECT_EQ(d.params[0].keyword, "flow_thru");
    EXPECT_EQ(d.params[0].value, 1);
    EXPECT_EQ(d.params[1].keyword, "sdram_cas_latency");
    EXPECT_EQ(d.params[1].value, 3);
    // Keywords come back in lower case, but a word value keeps its case.
    EXPECT_EQ(d.params[2].word, "NEC_64Mb_4M_x_16_at_81_MHz");
    EXPECT_EQ(d.params[2].line, 3);
}

TEST_F(Meta_file_test, WholeMicroengineFile)
{
    Meta_data d;
    ASSERT_TRUE(read("*sram_journal_threads = 2\n"
                     "00000100 00000107 3\t(journal)\n"
                     "1 = number of journal entries for fbox=0, ctx=2\n"
                     "10000001\n"
                     "2 = number of journal entries for fbox=6, ctx=0\n"
                     "C0000001\nC0000002\n"
                     "10\t(r-fifo initialization)\n"
                     "00000004 11111111\n00000005 22222222\n"
                     "FFFFFFFF FFFFFFFF\n"
                     "#\t(end array initialization)\n"
                     "1\t(sdram write_history)\n-2\n00000003 2\n00000009 1\n"
                     "#\t(end memory write history)\n"
                     ".7 00000001\t\tcmp_b_op\n00000000 00000002 00000000 00000000 00000000\n"
                     "#2   (number of words in meta data array)\n"
                     "00000001\n0000000A\n",
                     Meta_read::USTORE, d, true))
        << text();
    EXPECT_TRUE(d.has_journal);
    EXPECT_EQ(d.journal_end, 0x107u);
    ASSERT_EQ(d.journal.size(), 2u);
    EXPECT_EQ(d.journal[0].thread, 2);
    // Threads are numbered 4 * fbox + ctx: fbox 6 with ctx 0 gives 24, and fbox 0 with ctx 2 gives
    // the 2 above.
    EXPECT_EQ(d.journal[1].thread, 24);
    EXPECT_EQ(d.journal[1].words.size(), 2u);
    ASSERT_EQ(d.memories.size(), 1u);
    ASSERT_EQ(d.memories[0].lines.size(), 1u);  // a FIFO entry spans two lines
    // The lines for addresses 4 and 5 form one entry, the second filling address2 and value2. The
    // line of F digits ends the list and is not counted as an entry.
    EXPECT_EQ(d.memories[0].lines[0].address2, 5u);
    EXPECT_EQ(d.memories[0].lines[0].value2, 0x22222222u);
    ASSERT_EQ(d.histories.size(), 1u);
    // The count keeps its sign, though two address lines follow it in the file.
    EXPECT_EQ(d.histories[0].count, -2);
    EXPECT_EQ(d.histories[0].addresses[1], 9u);
    ASSERT_EQ(d.entries.size(), 1u);
    EXPECT_EQ(d.entries[0].index, 7u);
    // The value on the ".7" line is words[0], so the second number of the next line, 2, is
    // words[2].
    EXPECT_EQ(d.entries[0].words[2], 2u);
    EXPECT_EQ(d.compare_words.size(), 2u);
}

// The journal goes into the first stream's file: the bus master's when it
// runs alone, engine 0's beside it. The bus master's thread comes last, as
// the core's journal.
TEST_F(Meta_file_test, JournalWhereverTheFirstStreamPutsIt)
{
    // One memory line, one bus reference and no compare words, shared by the two AMBA rows so that
    // the checks at the end of the loop hold for both.
    const std::string amba_tail = "0\t(sram initialization)\n00000010 12345678\nFFFFFFFF FFFFFFFF\n"
                                  "#\t(end array initialization)\n"
                                  "#\t(end memory write history)\n"
                                  "#1 (number of amba refs issued)\n"
                                  ".00100020 00000010 00000000   \n"
                                  "#0   (number of words in meta data array)\n";
    // The third row's last journal reads fbox=1, ctx=0, which would be thread 4, but amba_stream =
    // 1 makes it 24. In the last row amba_stream is 0, so ctx=3 stays 3. The second row names 5
    // journal threads yet holds no journal lines, so the reader must go straight on to the
    // memories.
    const struct {
        const char* what;
        std::string file;
        Meta_read kind;
        bool journal;  // the reader is asked for engine 0's journal
        int threads;   // -1: no journal read
        int last_thread;
    } cases[] = {
        {"the bus master alone",
         "*amba_stream = 1\n*sram_journal_threads = 1\n00000100 00000107 0\t(journal base addr)\n"
         "1 = number of journal entries for fbox=0, ctx=0\nC0000001\n" +
             amba_tail,
         Meta_read::AMBA, false, 1, 24},
        {"the bus master beside engine 0", "*amba_stream = 1\n*sram_journal_threads = 5\n" + amba_tail,
         Meta_read::AMBA, false, -1, 0},
        {"engine 0 beside the bus master",
         "*amba_stream = 1\n*sram_journal_threads = 2\n00000100 00000107 0\t(journal)\n"
         "0 = number of journal entries for fbox=0, ctx=0\n"
         "0 = number of journal entries for fbox=1, ctx=0\n"
         "#\t(end array initialization)\n#\t(end memory write history)\n"
         "#0   (number of words in meta data array)\n",
         Meta_read::USTORE, true, 2, 24},
        {"engine 0 alone",
         "*amba_stream = 0\n*sram_journal_threads = 1\n00000100 00000107 0\t(journal)\n"
         "0 = number of journal entries for fbox=0, ctx=3\n"
         "#\t(end array initialization)\n#\t(end memory write history)\n"
         "#0   (number of words in meta data array)\n",
         Meta_read::USTORE, true, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Meta_data d;
        ASSERT_TRUE(read(c.file, c.kind, d, c.journal)) << text();
        if (c.threads < 0) {
            EXPECT_FALSE(d.has_journal);
        } else {
            EXPECT_TRUE(d.has_journal);
            EXPECT_EQ(d.journal_base, 0x100u);
            ASSERT_EQ(d.journal.size(), static_cast<size_t>(c.threads));
            EXPECT_EQ(d.journal.back().thread, c.last_thread);
        }
        // These also show that journal reading ended at the right line: had it taken too much or
        // too little, the memory list would not come out whole.
        if (c.kind == Meta_read::AMBA) {
            ASSERT_EQ(d.memories.size(), 1u);
            EXPECT_EQ(d.memories[0].lines[0].value, 0x12345678u);
            EXPECT_EQ(d.entries.size(), 1u);
        }
    }
}

TEST_F(Meta_file_test, FaultsNameTheLine)
{
    const struct {
        const char* what;
        const char* file;
        int line;
        const char* message;
    } cases[] = {
        {"nine hex digits", "0\n000000010 00000001\n", 2, "expected an address and a value"},
        {"journal thread out of the chip", "*sram_journal_threads = 1\n0 1 1\n1 = x fbox=7, ctx=0\n", 3,
         "the journal names no thread of the chip"},
        {"negative journal count", "*sram_journal_threads = 1\n0 1 1\n-1\n", 3,
         "expected the number of a thread's journal entries"},
        {"negative compare count", "#\n#\n#-1\n", 3, "the number of compare words is out of range"},
        {"empty file", "", 0, "Unexpected end of meta data file.\n"},
    };
    for (const auto& c : cases) {
        // SetUp runs once per test; without this the message of an earlier row could satisfy a
        // later one.
        text().clear();
        Meta_data d;
        EXPECT_FALSE(read(c.file, Meta_read::USTORE, d, true)) << c.what;
        EXPECT_NE(text().find(c.message), std::string::npos) << c.what << "\n" << text();
        EXPECT_NE(text().find("Meta file \"t.meta\", line " + std::to_string(c.line) + ":"),
                  std::string::npos)
            << c.what << "\n"
            << text();
    }
}

}  // namespace

// listconv on a listing made by our assembler, and on the lines the
// translator must take, leave out or refuse.
#include <cctype>
#include <filesystem>
#include <sstream>

#include <csignal>

#include "interrupted_run.h"
#include "tool_run.h"

using namespace tooltest;

namespace {

// Runs listconv on listings placed in the test's folder and checks its exit status, its console
// text and the exact bytes of the output. A good conversion is one DCD line per microword, in the
// listing's order, then END without a newline. The first test works out that text with a small
// parser of its own, the next ones use short hand-written listings, and the last three check that
// a refusal, a failure or a signal leaves the files that were there as they were.
const char banner[] = "\nVireon .LIST File to .S File Translator Utility Version 1.1\n";

class Listconv : public ::testing::Test {
protected:
    void SetUp() override { dir_ = drvtest::test_folder(); }
    // Hands back the bytes unchanged, so a stray carriage return or a final newline makes a
    // comparison fail.
    std::string text(const std::string& name)
    {
        std::vector<uint8_t> b = read_file(dir_ + "/" + name);
        return std::string(b.begin(), b.end());
    }
    std::string dir_;
};

TEST_F(Listconv, ListingOfOurAssembler)
{
    // The source is copied so that the assembler can work in dir_ with plain file names.
    std::filesystem::copy_file(std::string(KIT_SOURCE_DIR) + "/examples/e2e/threads.uc",
                               dir_ + "/threads.uc");
    drvtest::Child as({std::string(KIT_BINARY_DIR) + "/assembler/mcasm", "-m",
                       std::string(KIT_SOURCE_DIR) + "/assembler/data/uword.def", "-o", "threads.list",
                       "threads.uc"},
                      {}, dir_);
    as.close_input();
    ASSERT_EQ(as.wait_exit(60000), 0) << as.out() << as.err();
    std::string listing = text("threads.list");

    Ran r = run("listconv", {"threads.list", "threads.s"}, dir_);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.rfind(banner, 0), 0u);

    // Every microword line of the listing, in order, found independently.
    std::string want;
    // A word line: a dot, its address, a blank, eight hex digits, then a
    // blank or the end.
    std::istringstream in(listing);
    std::string line;
    int words = 0;
    while (std::getline(in, line)) {
        // In ".12 0000F01A x" i stops at 3, the blank after the address; the word is then
        // characters 4 to 11, and character 12 must be a blank or lie past the end.
        size_t i = 1;
        while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))
            ++i;
        // The order matters: emptiness and length are tested before line[0] and line[i] are read.
        // i == 1 means that no digit followed the dot, as in ".cpu_version".
        if (line.empty() || line[0] != '.' || i == 1 || i + 9 > line.size() || line[i] != ' ')
            continue;
        std::string w = line.substr(i + 1, 8);
        bool hex = true;
        for (char c : w)
            hex = hex && std::isxdigit(static_cast<unsigned char>(c));
        if (!hex || (i + 9 < line.size() && line[i + 9] != ' '))
            continue;
        // The digits are copied as they stand, without changing their case.
        want += "\tDCD 0x" + w + "\n";
        ++words;
    }
    want += "\tEND";
    // Keeps the comparison from passing on a listing in which hardly a word was found.
    EXPECT_GT(words, 10);
    EXPECT_EQ(text("threads.s"), want);
}

// Only .12 and .13 are microwords. A dot followed by a letter, or one not in the first column,
// makes a line to leave out and not an error; text after the word and a carriage return are
// dropped. The .14 inside the long comment must not be taken for a line of its own.
TEST_F(Listconv, LinesTakenAndLeftOut)
{
    write_text(dir_ + "/in.list",
               "+version:\n"
               ".cpu_version 0xffffffff 0 15\n"
               ":label# 3\n"
               ".12 0000F01A and more text\n"
               ".a1 DEADBEEF letters after the dot\n"
               "x.3 12345678\n"
               "\t.%line 3 \"a.uc\" 0\n"
               ".13 0000F01B\r\n"
               "; a comment long enough to be cut into pieces by a short line buffer .14 ABCDEF01 x\n");
    Ran r = run("listconv", {"in.list", "out.s"}, dir_);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(text("out.s"), "\tDCD 0x0000F01A\n\tDCD 0x0000F01B\n\tEND");
}

TEST_F(Listconv, NoMicrowordsGivesOnlyEnd)
{
    write_text(dir_ + "/in.list", "+version:\n:label# 3\n");
    ASSERT_EQ(run("listconv", {"in.list", "out.s"}, dir_).status, 0);
    EXPECT_EQ(text("out.s"), "\tEND");
}

// A digit after the dot commits the line to being a microword, so a missing, short or non-hex word
// or a tab in place of the blank is an error. The good first line shows that lines are counted
// from 1, and that no out.s appears even when a word was already converted.
TEST_F(Listconv, MalformedMicrowordLinesAreRefused)
{
    for (const char* bad : {".5\n", ".5 12AB\n", ".5 1234567G rest\n", ".5\t12345678\n"}) {
        write_text(dir_ + "/in.list", std::string(".1 00000001\n") + bad);
        Ran r = run("listconv", {"in.list", "out.s"}, dir_);
        EXPECT_NE(r.status, 0) << bad;
        EXPECT_NE(r.out.find("Error: in.list(2): not a microword line"), std::string::npos) << r.out;
        EXPECT_FALSE(std::filesystem::exists(dir_ + "/out.s")) << bad;
    }
}

TEST_F(Listconv, CommandLineAndFiles)
{
    Ran r = run("listconv", {"only-one"}, dir_);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out.rfind(banner, 0), 0u);
    const std::string syntax = "\nlistconv utility syntax: \n\t\tlistconv inputfile outputfile\n";
    // Without this check a shorter output would make the subtraction below wrap round and substr
    // throw.
    ASSERT_GE(r.out.size(), syntax.size());
    EXPECT_EQ(r.out.substr(r.out.size() - syntax.size()), syntax);
    r = run("listconv", {"missing.list", "out.s"}, dir_);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("Input file [missing.list] open failed\n"), std::string::npos);
    write_text(dir_ + "/in.list", ".1 00000001\n");
    r = run("listconv", {"in.list", "no/such/folder/out.s"}, dir_);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("Output file [no/such/folder/out.s] open failed\n"), std::string::npos);
}

// The input named again as the output (by another path too) is refused
// and stays as it was.
TEST_F(Listconv, AnOutputThatIsTheInputIsRefused)
{
    const std::string listing = ".1 00000001\n.2 0000F01A\n";
    write_text(dir_ + "/x.list", listing);
    const std::string folder = std::filesystem::path(dir_).filename().string();
    // Three spellings of one file. Comparing the names as text would catch only the first.
    for (const std::string& output :
         std::vector<std::string>{"x.list", "./x.list", "../" + folder + "/x.list"}) {
        Ran r = run("listconv", {"x.list", output}, dir_);
        EXPECT_NE(r.status, 0) << output;
        EXPECT_NE(r.out.find("Output file [" + output + "] is the input file\n"), std::string::npos) << r.out;
        EXPECT_EQ(text("x.list"), listing) << output;
    }
}

// A conversion that fails leaves the file that was there before.
TEST_F(Listconv, AFailedConversionLeavesTheOldOutput)
{
    write_text(dir_ + "/out.s", "\tDCD 0x00000001\n\tEND");
    // The first line is good and the second fails, so the tool has a word to write before it must
    // give up.
    write_text(dir_ + "/in.list", ".1 00000002\n.2 12AB\n");
    Ran r = run("listconv", {"in.list", "out.s"}, dir_);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(text("out.s"), "\tDCD 0x00000001\n\tEND");
    // and leaves nothing else behind
    size_t files = 0;
    // is_regular_file() adds 1 for each file; in.list and out.s make the expected 2.
    for (const auto& e : std::filesystem::directory_iterator(dir_))
        files += e.is_regular_file();
    EXPECT_EQ(files, 2u);
    write_text(dir_ + "/in.list", ".1 00000002\n");
    ASSERT_EQ(run("listconv", {"in.list", "out.s"}, dir_).status, 0);
    EXPECT_EQ(text("out.s"), "\tDCD 0x00000002\n\tEND");
}

// Stopped by SIGTERM or SIGINT while the output is open (the input, a
// FIFO, holds the tool inside its reading): the temporary file goes, the
// old output stays, and the signal still ends the tool.
TEST_F(Listconv, StoppedBySignalLeavesNoTemporaryFile)
{
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        // mkfifo fails on a name that exists, and the first round leaves its FIFO behind.
        std::filesystem::remove(dir_ + "/in.list");
        ASSERT_EQ(mkfifo((dir_ + "/in.list").c_str(), 0600), 0);
        write_text(dir_ + "/out.s", "\tDCD 0x00000001\n\tEND");
        // Taken once both files exist and before the tool starts, so that any new name is the
        // tool's own.
        const std::set<std::string> before = interrupted::entries(dir_);
        drvtest::Child c({tool("listconv"), "in.list", "out.s"}, {}, dir_);
        c.close_input();
        // A non-blocking open for writing succeeds only once a reader has the FIFO open, so this
        // also shows that the tool has reached its input.
        const int fifo = interrupted::fifo_writer(dir_ + "/in.list", 10000);
        ASSERT_GE(fifo, 0);
        const std::string line = ".1 00000002\n";
        // One whole line is sent and the FIFO stays open until the tool is gone, so the tool finds
        // no end of file and cannot finish by itself.
        ASSERT_EQ(::write(fifo, line.data(), line.size()), ssize_t(line.size()));
        // The signal must wait for the temporary file; sent earlier, there would be nothing to
        // clean up and the test would prove nothing.
        EXPECT_TRUE(interrupted::new_entry_appears(dir_, before, 10000)) << "no temporary file seen";
        c.signal(sig);
        // Ended by the signal and not by a normal exit: 143 for SIGTERM, 130 for SIGINT.
        EXPECT_EQ(c.wait_exit(10000), 128 + sig);
        ::close(fifo);
        EXPECT_EQ(interrupted::entries(dir_), before);
        EXPECT_EQ(text("out.s"), "\tDCD 0x00000001\n\tEND");
    }
}

}  // namespace

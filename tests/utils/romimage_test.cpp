// romimage as a user runs it: build scripts and command lines, fill words,
// truncation, limits, and every way a build is refused.
#include <filesystem>

#include <csignal>

#include "interrupted_run.h"
#include "tool_run.h"

using namespace tooltest;

namespace {

// Both inputs have sizes chosen for the limits below: a.bin is 1000 bytes (0x3E8), k.bin is 1024
// (0x400).
class Romimage : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = drvtest::test_folder();
        write_file(dir_ + "/a.bin", drvtest::pattern(1000, 3));
        write_file(dir_ + "/k.bin", drvtest::pattern(1024, 5));
    }
    // The script is the tool's single argument, and the tool runs inside dir_, so the names in the
    // script are relative to that folder. Each call overwrites build.txt but leaves an out.rom
    // from an earlier call in place.
    Ran script(const std::string& text)
    {
        write_text(dir_ + "/build.txt", text);
        return run("romimage", {"build.txt"}, dir_);
    }
    // A missing out.rom reads as an empty vector; use out_exists() to tell the two apart.
    std::vector<uint8_t> out() { return read_file(dir_ + "/out.rom"); }
    bool out_exists() { return std::filesystem::exists(dir_ + "/out.rom"); }
    std::string dir_;
};

// The image the tool should write: fill words, then the file bytes laid over them.
std::vector<uint8_t> filled(size_t size, uint32_t fill)
{
    std::vector<uint8_t> v(size);
    // The lowest byte of the word comes first, and the phase counts from the start of the image:
    // with 0x12345678, byte 0 is 0x78, byte 3 is 0x12 and byte 4 is 0x78 again.
    for (size_t i = 0; i < size; ++i)
        v[i] = uint8_t(fill >> (8 * (i % 4)));
    return v;
}

// There is no bounds check: the caller must pass an image of at least at + file.size() bytes.
void lay(std::vector<uint8_t>& image, size_t at, const std::vector<uint8_t>& file)
{
    std::copy(file.begin(), file.end(), image.begin() + long(at));
}

TEST_F(Romimage, SizesInKAndM)
{
    Ran r = script("OUTPUT = out.rom\nSIZE = 2M\na.bin @ 0\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(out().size(), 2097152u);
    // Spaces round "=" and "@", the case of the keyword and of the suffix, and indentation make no
    // difference, and ";" starts a comment. The size is decimal, 3 * 1024 = 3072, while the
    // address is hex, so 10 means byte 16.
    r = script("OUTPUT = out.rom ; the image\nsize=3k\n  a.bin   @   10\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> want = filled(3072, 0);
    lay(want, 0x10, drvtest::pattern(1000, 3));
    EXPECT_EQ(out(), want);
}

TEST_F(Romimage, SizeStopsAtTheFirstOtherCharacter)
{
    // Sizes are decimal, so reading ends at the "x" with 0, which counts as no size at all.
    Ran r = script("OUTPUT = out.rom\nSIZE = 0x100\na.bin @ 0\n");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err, "Error: No size specified\n");
    EXPECT_FALSE(out_exists());
}

TEST_F(Romimage, FillPatternIsLittleEndianWords)
{
    Ran r = script("OUTPUT = out.rom\nSIZE = 2K\nFILL = 12345678\na.bin @ 402\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> img = out();
    ASSERT_EQ(img.size(), 2048u);
    EXPECT_EQ(std::vector<uint8_t>(img.begin(), img.begin() + 8),
              (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12}));
    // The address is deliberately not a multiple of four. The file ends at 1026 + 1000 = 2026,
    // where the fill goes on in the middle of a word with 0x34, the byte for 2026 % 4 = 2.
    std::vector<uint8_t> want = filled(2048, 0x12345678);
    lay(want, 0x402, drvtest::pattern(1000, 3));
    EXPECT_EQ(img, want);
}

TEST_F(Romimage, TruncateKeepsUpToTheLastFile)
{
    Ran r = script("OUTPUT = out.rom\nSIZE = 64K\nFILL = FFFFFFFF\nTRUNCATE = 1\na.bin @ 400\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // The image ends with the last byte of a.bin, at 1024 + 1000 = 2024 bytes instead of 65536.
    // The gap below the file is still filled.
    std::vector<uint8_t> want = filled(0x400 + 1000, 0xFFFFFFFF);
    lay(want, 0x400, drvtest::pattern(1000, 3));
    EXPECT_EQ(out(), want);
}

TEST_F(Romimage, FileThatExactlyFillsTheRestIsLoaded)
{
    // 0x400 + 1024 is exactly 2048, the image size. One byte further, at 401, the file no longer
    // fits, and the build fails although the message says "Warning".
    Ran r = script("OUTPUT = out.rom\nSIZE = 2K\nk.bin @ 400\n");
    ASSERT_EQ(r.status, 0) << r.err;
    r = script("OUTPUT = out.rom\nSIZE = 2K\nk.bin @ 401\n");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err, "Warning: file 'k.bin' did not fit\n");
}

TEST_F(Romimage, KeywordGivenTwice)
{
    // Size and fill count at the first load, the limit at each load, the
    // output name when the image is written.
    Ran r = script("OUTPUT = first.rom\nSIZE = 1K\nFILL = 11111111\nLIMIT = 1000\na.bin @ 0\n"
                   "SIZE = 4K\nFILL = 22222222\nLIMIT = 10\nOUTPUT = out.rom\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // The later SIZE and FILL change nothing, and the later LIMIT of 0x10 does not reach back to
    // the 1000 bytes already loaded.
    std::vector<uint8_t> want = filled(1024, 0x11111111);
    lay(want, 0, drvtest::pattern(1000, 3));
    EXPECT_EQ(out(), want);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/first.rom"));
    // The first load passes under 0x1000 = 4096. The second limit, 0x3E7 = 999, is one byte short
    // of the same file.
    r = script("OUTPUT = out.rom\nSIZE = 4K\nLIMIT = 1000\na.bin @ 0\nLIMIT = 3E7\na.bin @ 0\n");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err, "Error: file 'a.bin' exceeds size limit: 3E7\n");
}

TEST_F(Romimage, ScriptLines)
{
    struct Case {
        const char* script;
        int status;
        // The whole of standard error is compared, so a case also fails on any extra message.
        const char* err;
        bool output;
    };
    // Unknown lines are reported but do not stop the build, as the first case shows; the other
    // cases end with status 1 and no output. Addresses print in hex, so 1K appears as 400. Nine
    // hex digits are refused because they exceed 32 bits.
    const Case cases[] = {
        {"OUTPUT = out.rom\nSIZE = 1K\nCOLOUR = red\nsomething\na.bin @ 0\n", 0,
         "Unknown script file line: 'COLOUR = red'\nUnknown line: 'something'\n", true},
        {"OUTPUT = out.rom\nSIZE = 1K\na.bin @ zz\n", 1, "Error: Invalid load address: 'zz'\n", false},
        {"OUTPUT = out.rom\nSIZE = 1K\n@ 100\n", 1, "Error: Invalid file name: '@ 100'\n", false},
        {"OUTPUT = out.rom\nSIZE = 1K\nnothere.bin @ 0\n", 1, "Error: Can't open 'nothere.bin' for reading\n",
         false},
        {"SIZE = 1K\na.bin @ 0\n", 1, "Error: No output file specified\n", false},
        {"OUTPUT = out.rom\nSIZE = 1K\n; only a comment\n\n", 1, "No input files specified.\n", false},
        {"OUTPUT = out.rom\nSIZE = 1K\na.bin @ 400\n", 1,
         "Error: load address 400 is beyond the image size (400)\n", false},
        {"OUTPUT = out.rom\nSIZE = 99999999999\na.bin @ 0\n", 1, "Error: Invalid size: '99999999999'\n",
         false},
        {"OUTPUT = out.rom\nSIZE = 1K\nFILL = 123456789\na.bin @ 0\n", 1,
         "Error: Invalid hex value: '123456789'\n", false},
        // Not a number at all, or one with more after it: never 0.
        {"OUTPUT = out.rom\nSIZE = 1K\nFILL = zz\na.bin @ 0\n", 1, "Error: Invalid hex value: 'zz'\n", false},
        {"OUTPUT = out.rom\nSIZE = 1K\nLIMIT = 4G\na.bin @ 0\n", 1, "Error: Invalid hex value: '4G'\n",
         false},
        {"OUTPUT = out.rom\nSIZE = 1K\nTRUNCATE =\na.bin @ 0\n", 1, "Error: Invalid hex value: ''\n", false},
    };
    for (const Case& c : cases) {
        // The first case writes an image, which would otherwise be taken for the output of the
        // next one.
        std::filesystem::remove(dir_ + "/out.rom");
        Ran r = script(c.script);
        EXPECT_EQ(r.status, c.status) << c.script;
        EXPECT_EQ(r.err, c.err) << c.script;
        EXPECT_EQ(out_exists(), c.output) << c.script;
    }
}

TEST_F(Romimage, OneArgumentIsAlwaysAScript)
{
    // The bytes of a.bin are read as script lines and may bring messages of their own, so the
    // expected text is searched for and not compared whole.
    Ran r = run("romimage", {"a.bin"}, dir_);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("No input files specified.\n"), std::string::npos) << r.err;
    r = run("romimage", {"missing.txt"}, dir_);
    EXPECT_EQ(r.err, "Can't open 'missing.txt'\n");
    EXPECT_NE(r.status, 0);
}

TEST_F(Romimage, CommandLine)
{
    Ran r =
        run("romimage",
            {"-o", "out.rom", "-s", "4K", "-f", "AABBCCDD", "-a", "400", "a.bin", "-a", "0", "k.bin"}, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    // An address given with -a holds for the file after it. Here k.bin fills 0 to 0x3FF and a.bin
    // starts right behind it at 0x400, so both appear whole, with fill from byte 2024 on.
    std::vector<uint8_t> want = filled(4096, 0xAABBCCDD);
    lay(want, 0x400, drvtest::pattern(1000, 3));
    lay(want, 0, drvtest::pattern(1024, 5));  // later files overwrite earlier ones
    EXPECT_EQ(out(), want);
    // -t takes no value, unlike TRUNCATE in a script: the next argument is already the next
    // option.
    r = run("romimage", {"-o", "out.rom", "-s", "4K", "-t", "-a", "10", "a.bin"}, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(out().size(), 0x10u + 1000u);
}

TEST_F(Romimage, CommandLineErrors)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        // Only the beginning of standard error is compared, so more text may follow it.
        const char* err_start;
    };
    // In the third case -o comes after a file name and is no longer taken as the output option.
    // The address "-1" is refused rather than wrapped round to a large number.
    const Case cases[] = {
        {{"-o", "out.rom", "-s"}, 1, "Insufficient arguments.\n"},
        {{"-o", "out.rom", "-x", "1"}, 1, "Invalid parameter: '-x'\n"},
        {{"-s", "1K", "a.bin", "-o", "out.rom"}, 1, "Error: No output file specified\n"},
        {{"-o", "out.rom", "-s", "1K", "-l", "100", "a.bin"},
         1,
         "Error: file 'a.bin' exceeds size limit: 100\n"},
        {{"-o", "out.rom", "-s", "1K", "-f", "zz", "a.bin"}, 1, "Error: Invalid hex value: 'zz'\n"},
        {{"-o", "out.rom", "-s", "1K", "-a", "-1", "a.bin"}, 1, "Error: Invalid hex value: '-1'\n"},
        {{}, 1, "Usage: romimage build_script\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir_ + "/out.rom");
        Ran r = run("romimage", c.args, dir_);
        EXPECT_EQ(r.status, c.status) << c.err_start;
        // rfind with position 0 can match only at the very start, which makes it a prefix test.
        EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
        EXPECT_FALSE(out_exists()) << c.err_start;
    }
    // Help asked for is the usage on standard output, and no script named
    // "--help" is opened.
    for (const char* help : {"-h", "-H", "--help"}) {
        Ran r = run("romimage", {help}, dir_);
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_EQ(r.out.rfind("Usage: romimage build_script\n   or  romimage -o output_file -s size [-f fill] "
                              "[-t] [-a addr] [-l size] files\nThis will build a 32-bit wide rom image by "
                              "overlaying multiple files.\n",
                              0),
                  0u)
            << help << r.out;
        EXPECT_EQ(r.err, "") << help;
        EXPECT_FALSE(out_exists()) << help;
    }
}

// An output that is one of the build's inputs (a file it loads, the script
// it reads), by whatever name, is refused: the input stays as it was.
TEST_F(Romimage, OutputThatIsAnInputIsRefused)
{
    std::filesystem::create_directories(dir_ + "/sub");
    // The hard link and the symbolic link are a.bin under other names, so comparing the path text
    // alone would not find them out.
    std::filesystem::create_hard_link(dir_ + "/a.bin", dir_ + "/hard.bin");
    std::filesystem::create_symlink("a.bin", dir_ + "/soft.bin");
    write_text(dir_ + "/self.txt", "OUTPUT = self.txt\nSIZE = 4K\na.bin @ 0\n");
    write_text(dir_ + "/over.txt", "OUTPUT = a.bin\nSIZE = 4K\na.bin @ 0\n");
    const std::vector<uint8_t> a = read_file(dir_ + "/a.bin");
    struct Case {
        std::vector<std::string> args;
        const char* input;
    } cases[] = {
        {{"-o", "a.bin", "-s", "4K", "a.bin"}, "a.bin"},
        {{"-o", "sub/../a.bin", "-s", "4K", "a.bin"}, "a.bin"},
        {{"-o", "hard.bin", "-s", "4K", "a.bin"}, "a.bin"},
        {{"-o", "soft.bin", "-s", "4K", "a.bin"}, "a.bin"},
        {{"-o", "k.bin", "-s", "4K", "a.bin", "-a", "800", "k.bin"}, "k.bin"},
        {{"over.txt"}, "a.bin"},
        {{"self.txt"}, "self.txt"},
    };
    for (const Case& c : cases) {
        // Read before the run, since the tool must leave these very bytes in place.
        const std::vector<uint8_t> kept = read_file(dir_ + "/" + c.input);
        Ran r = run("romimage", c.args, dir_);
        EXPECT_EQ(r.status, 1) << c.args[1];
        EXPECT_EQ(r.err.rfind("Error: output file '", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
        EXPECT_EQ(read_file(dir_ + "/" + c.input), kept) << c.args[1];
    }
    // Checks a.bin once more against its content before the first case, so damage done by any one
    // of them shows.
    EXPECT_EQ(read_file(dir_ + "/a.bin"), a);
}

// Stopped by SIGTERM or SIGINT while the image is being written (a large
// one, so that the writing lasts): the temporary file goes, the old image
// stays. A tool that finished before the signal came is run again.
TEST_F(Romimage, StoppedBySignalLeavesNoTemporaryFile)
{
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        write_file(dir_ + "/out.rom", {1, 2, 3});
        // The old out.rom is already in this set, so only a new name, the temporary file, counts
        // as the start of writing.
        const std::set<std::string> before = interrupted::entries(dir_);
        bool stopped = false;
        // The signal races with the end of the tool, so up to five tries are made for each signal.
        for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
            drvtest::Child c({tool("romimage"), "-o", "out.rom", "-s", "64M", "-f", "5A5A5A5A", "a.bin"}, {},
                             dir_);
            c.close_input();
            // Signalling before the file exists would prove nothing about its removal. If no new
            // entry comes within the wait, the loop ends and the assertion below fails.
            if (!interrupted::new_entry_appears(dir_, before, 20000))
                break;
            c.signal(sig);
            const int status = c.wait_exit(20000);
            // The tool must exit with 128 plus the signal number: 143 for SIGTERM, 130 for SIGINT.
            stopped = status == 128 + sig;
            // A run that finished has replaced out.rom, so the old content is put back before the
            // next try; the last check relies on it.
            if (!stopped)
                write_file(dir_ + "/out.rom", {1, 2, 3});
        }
        ASSERT_TRUE(stopped) << "the tool always finished before the signal";
        EXPECT_EQ(interrupted::entries(dir_), before);
        EXPECT_EQ(read_file(dir_ + "/out.rom"), (std::vector<uint8_t>{1, 2, 3}));
    }
}

}  // namespace

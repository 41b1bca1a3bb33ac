// The hardware runner against a fake board: connection, loading, the run
// with its program-counter polls, the result check and the self-tests.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../kernel/kinds_capture.h"
#include "fake_board.h"
#include "testgen/hw/hw_runner.h"

namespace {

// Runs the hardware runner against a fake board, with test files written to the scratch directory.
// SetUp() hands the runner a new board, write_test() writes matching listing, meta and result
// files for six engines and sets what the board shows after the run, and a test then changes one
// thing and starts the run. The outcome is read from the return value, the captured messages and
// the board's stored state. The runner's settings are reached through a function and outlive a
// test, so a changed value has to be put back.
class HwRunner : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto b = std::make_unique<Fake_board>();
        // The pointer is taken before the move: the runner then owns the board, and the fixture
        // only looks into it.
        board = b.get();
        hw_runner_use_link(std::move(b));
        // No waiting between polls, so a run that times out ends at once.
        hw_runner_settings().poll_wait_ms = 0;
        dir = ::testing::TempDir();
        test = dir + "t";
    }
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // runner opens it.
    void write(const std::string& name, const std::string& text) { std::ofstream(dir + name) << text; }
    // Six engines: engine 0 with two listing pages and memory sections,
    // the others with one uword and a GPR each.
    void write_test(bool with_second_page = true)
    {
        for (int e = 0; e < 6; ++e) {
            std::string list = ".0 0000F00D\n.1 0000BEEF\n; a comment line\n";
            if (e == 0 && with_second_page)
                list += ".1024 00C0FFEE\n";
            write("t_" + std::to_string(e) + ".list", list);
            std::string meta =
                "8\t(GPR_A initialization)\n00000013 12345678\nFFFFFFFF FFFFFFFF\t(end initialization data for GPR_A)\n";
            if (e == 0)
                meta += "0\t(sram initialization)\n00000100 00000001\n00000101 00000002\n00000300 00000003\n"
                        "FFFFFFFF FFFFFFFF\t(end initialization data for sram)\n"
                        "1\t(sdram initialization)\n00000020 0000000A\n00000021 0000000B\n"
                        "FFFFFFFF FFFFFFFF\t(end initialization data for sdram)\n"
                        "3\t(SRAM_RD initialization)\n00000019 00000077\nFFFFFFFF FFFFFFFF\t(end)\n";
            if (e == 1)  // skipped: memories come from engine 0
                meta += "0\t(sram initialization)\n00000500 00000009\nFFFFFFFF FFFFFFFF\t(end)\n";
            meta += "#\t(end array initialization)\n";
            write("t_" + std::to_string(e) + ".meta", meta);
            // The first four numbers are the program counters where the threads must end, the
            // fifth is the error# uword. GPR address 0x25 is context 2, register 5.
            std::string res =
                "40\n41\n42\n43\n50\n9\t(GPR_B results)\n00000025 CAFE0000\nFFFFFFFF FFFFFFFF\t(end)\n";
            if (e == 0)
                res += "0\t(sram results)\n00000100 00000011\nFFFFFFFF FFFFFFFF\t(end)\n";
            res += "#\n";
            write("t_" + std::to_string(e) + ".res", res);
            // Lets each thread end where the result file expects it, so a run passes this check
            // unless a test changes end_pc.
            for (int c = 0; c < 4; ++c)
                board->end_pc[e][c] = 40 + static_cast<uint32_t>(c);
            board->gpr[e][2][1][5] = 0xCAFE0000;  // what the run leaves
        }
        // Loading writes 1 over this value, so a later read of 1 shows that the load reached the
        // board.
        board->mem[0x10000000 + 4 * 0x100] = 0x11;
    }
    Fake_board* board = nullptr;
    std::string dir, test;
    Kinds_capture cap;
};

// Follows one run through control store, registers and memories. It ends in a failed compare on
// purpose, to check that the message names the address and both values.
TEST_F(HwRunner, LoadsEverythingAndNamesTheWrongWord)
{
    write_test();
    // The fake board's run changes no memory: the loaded SRAM word stays 1
    // where the result file wants 0x11.
    ASSERT_EQ(run_code_gen_hw_test(test.c_str(), "\\\\board7"), 0)
        << "the loaded SRAM word is not the result";
    EXPECT_TRUE(
        cap.take().find(
            "Data compare of 32-bit sram data miscompared at addr 00000100; exp = 00000011; obs = 00000001\n") !=
        std::string::npos);
    // The node was given as \\board7; its leading backslashes are stripped before the link is
    // opened.
    EXPECT_EQ(board->node, "board7");
    EXPECT_EQ(board->ustore[0][1], 0xBEEFu);
    EXPECT_EQ(board->ustore[0][1024], 0xC0FFEEu);
    EXPECT_EQ(board->bulk_loads.size(), 7u) << "two pages for engine 0, one for the others";
    EXPECT_EQ(board->gpr[3][1][0][3], 0x12345678u) << "address 0x13: context 1, register 3";
    EXPECT_EQ(board->mem[0x10000000 + 4 * 0x101], 2u);
    EXPECT_EQ(board->mem[0x10000000 + 4 * 0x500], 0u) << "engine 1's memory section skipped";
    EXPECT_EQ(board->mem[0xC0000000 + 4 * 0x21], 0xBu);
    EXPECT_EQ(board->xfer[3][0][3][1], 0x77u) << "0x19: context 3, register 1";
    EXPECT_TRUE(board->started);
    EXPECT_EQ(board->csr[0xB0000000u | 2u << 11 | (0x44 + 4 + 0x10)], 1u) << "wake-up written";
}

// Replaces engine 0's result file after write_test(), which would otherwise overwrite it, with the
// values that loading leaves in SRAM.
TEST_F(HwRunner, MatchingResultsPass)
{
    write_test();
    // Loading writes 1 at 0x100; the result file wants 0x11 there.
    std::ofstream(dir + "t_0.res")
        << "40\n41\n42\n43\n50\n9\t(GPR_B results)\n00000025 CAFE0000\nFFFFFFFF FFFFFFFF\t(end)\n"
           "0\t(sram results)\n00000100 00000001\n00000101 00000002\nFFFFFFFF FFFFFFFF\t(end)\n#\n";
    ASSERT_EQ(run_code_gen_hw_test(test.c_str(), "b"), 1) << cap.take();
    // The take() streamed into the assertion above runs only on failure, so the output is still
    // there to be read.
    std::string out = cap.take();
    // Six engines with one GPR each and two SRAM words make 8 compares.
    EXPECT_NE(out.find("Successful compares:  8\nFailed compares:      0\n"), std::string::npos) << out;
}

// One thread of 24 stops at the error# uword, where 42 was expected, so the polls run out and the
// report names engine, context and both counters.
TEST_F(HwRunner, WrongThreadEndTimesOut)
{
    write_test();
    board->end_pc[4][2] = 50;  // the error# uword
    hw_runner_settings().polls = 2;
    EXPECT_EQ(run_code_gen_hw_test(test.c_str(), "b"), 0);
    std::string out = cap.take();
    EXPECT_NE(out.find("fbox/thrd:  4/2:  exp pc = 42;  obs pc = 50 <--error# PC \n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Code_gen test timed out on hardware (0 msec).\n"), std::string::npos);
    // Puts the poll count back for the tests that follow.
    hw_runner_settings().polls = 5;
}

// Each case damages one file and must make the run fail with a message that tells the cause.
TEST_F(HwRunner, DamagedFilesAndRefusals)
{
    struct Case {
        const char* file;
        const char* text;
        const char* message;
    };
    // Among the limits: listing address 2048 is one past the control store, and sdram is written
    // in 64-bit units, so a single 32-bit word is an odd count.
    const Case cases[] = {
        {"t_2.list", ".2048 00000001\n",
         "Listing address 2048 lies outside the control store (0 to 2047).\n"},
        {"t_0.meta", "1\t(sdram initialization)\n00000020 0000000A\nFFFFFFFF FFFFFFFF\t(end)\n#\n",
         "Odd burst count detected when writing to sdram.\n"},
        {"t_0.meta", "0\t(sram initialization)\n00200000 00000001\nFFFFFFFF FFFFFFFF\t(end)\n#\n",
         "Refusing to write SRAM_MEMORY outside the test's memory: longwords 00200000 to 00200000.\n"},
        {"t_3.meta", "8\t(GPR_A initialization)\n00000013 12345678\n", "Unexpected end of file for "},
        {"t_5.res", "1\n2\n", "Unexpected end of file, "},
    };
    for (const auto& c : cases) {
        // Restores the whole set on each pass, so that only the current case's file is damaged.
        write_test();
        write(c.file, c.text);
        EXPECT_EQ(run_code_gen_hw_test(test.c_str(), "b"), 0) << c.file;
        std::string out = cap.take();
        EXPECT_NE(out.find(c.message), std::string::npos) << c.file << "\n" << out;
    }
    std::remove((dir + "t_4.list").c_str());
    EXPECT_EQ(run_code_gen_hw_test(test.c_str(), "b"), 0);
    EXPECT_NE(cap.take().find("Could not open file, " + dir + "t_4.list\n"), std::string::npos);
}

// A .uc file next to the test declares the memory. Longword 0x1800 is within its size but falls in
// the restricted range 0x1000 to 0x1FFF, so the write is refused.
TEST_F(HwRunner, DeclaredMemoryBoundsTheWrites)
{
    write_test();
    write("t_0.uc", ";\n;\n; Memory Configuration for sram\n;\n;\tsize:  2097152 32-bit words  (8 MB)\n"
                    ";\trestricted memory allocation range:  0x1000 to 0x1FFF (4096 words)\n");
    write("t_0.meta", "0\t(sram initialization)\n00001800 00000001\nFFFFFFFF FFFFFFFF\t(end)\n#\n");
    EXPECT_EQ(run_code_gen_hw_test(test.c_str(), "b"), 0);
    EXPECT_NE(cap.take().find("Refusing to write SRAM_MEMORY outside the test's memory: longwords 00001800"),
              std::string::npos);
    // count() does not create an entry, so this proves that nothing was stored there.
    EXPECT_EQ(board->mem.count(0x10000000 + 4 * 0x1800), 0u);
    // The scratch directory is shared, and a leftover file would restrict the memory of other
    // tests.
    std::remove((dir + "t_0.uc").c_str());
}

// An empty test name runs the built-in array checks instead of loading files. The link is opened
// once for a node and reused while the same node, or none, is given; a new node opens it again.
TEST_F(HwRunner, ConnectionFollowsTheNodeGiven)
{
    EXPECT_EQ(run_code_gen_hw_test("", "one"), 1) << cap.take();
    EXPECT_EQ(run_code_gen_hw_test("", "one"), 1);
    EXPECT_EQ(run_code_gen_hw_test("", ""), 1);
    EXPECT_EQ(board->opens, 1);
    EXPECT_EQ(run_code_gen_hw_test("", "two"), 1);
    EXPECT_EQ(board->opens, 2);
    EXPECT_EQ(board->node, "two");
    std::string out = cap.take();
    EXPECT_NE(out.find("Performing internal array integrity checks...\n"), std::string::npos);
    EXPECT_NE(out.find("Writing SRAM_RD_XFER for fbox 5\n"), std::string::npos);
}

// Runs the memory checks on a sound board first, then with SRAM address bit 5 stuck at 0.
// Longwords 0x20 apart then share one cell, which the alias test must trace back to that bit.
TEST_F(HwRunner, MemoryTestsFindAStuckAddressBit)
{
    EXPECT_EQ(run_code_gen_hw_test("sram:1", "b"), 1) << cap.take();
    std::string out = cap.take();
    EXPECT_NE(out.find("Writing 262144 sram words...\n"), std::string::npos);
    EXPECT_NE(out.find("Sram Integrity check passed.\n"), std::string::npos);
    EXPECT_EQ(run_code_gen_hw_test("sdram:1", "b"), 1);
    EXPECT_NE(cap.take().find("Sdram Integrity check passed.\n"), std::string::npos);
    board->stuck_sram_bit = 5;
    EXPECT_EQ(run_code_gen_hw_test("sram:1", "b"), 0);
    out = cap.take();
    EXPECT_NE(out.find("sram addr bit 5 stuck at 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Alias test failed.\n"), std::string::npos);
    // "sram:" and a letter names a generated test.
    EXPECT_EQ(run_code_gen_hw_test("sram:x", "b"), 0);
    EXPECT_NE(cap.take().find("Could not open file, sram:x_0.list\n"), std::string::npos);
}

}  // namespace

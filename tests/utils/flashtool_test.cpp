// flashtool against a flash agent on the board's channel 2 (and once on a
// serial line): what it sends, checked with Debian's zlib-flate and
// python's zlib, what ends up in the flash, and what it refuses.
#include <fcntl.h>
#include <termios.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "board_peer.h"
#include "flash_board.h"
#include "utils/flashtool.h"

using namespace tooltest;

namespace {

// Except for SerialDeviceNames, the tests set up a modelled card with start_agent, run the tool on
// an image in the test's folder, and then ask the Flash_board which commands, payloads and CRCs it
// saw and what its flash now holds. start_agent has to come first, because agent_ and card_ are
// null until then. The board's record is not cleared between runs, so a test with several runs
// reads their commands as one sequence. Two tests do not go through flash(): one calls
// flashtool_main in the test's own process to shorten its timeouts, the other puts the agent
// behind a pseudo-terminal.
constexpr uint8_t bottom_16 = 0x52, top_16 = 0x51, bottom_8 = 0x54;

// Output of a shell command, or "" when it failed.
std::string shell(const std::string& cmd)
{
    // popen runs the command through the shell, so callers put file names in single quotes.
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return "";
    std::string out;
    char b[4096];
    size_t n;
    // The pipe is read to its end before pclose, so a command with much output is not stuck on a
    // full pipe or cut off.
    while ((n = std::fread(b, 1, sizeof b, p)) > 0)
        out.append(b, n);
    // pclose gives the wait status, which is 0 only for a normal exit with status 0; what a
    // failing command had already printed is dropped.
    return pclose(p) == 0 ? out : "";
}

// An image with no zero byte but where asked.
std::vector<uint8_t> image(size_t n)
{
    std::vector<uint8_t> v(n);
    // The remainder is 0 to 254, so the byte is 1 to 255 and never 0: a FILL can then only come
    // from zeros a test wrote itself. i / 251 shifts the pattern as it goes, so blocks are not
    // plain copies of each other; byte 0 is 1, byte 251 is 1 + (3263 + 1) % 255 = 205. 0xFF does
    // occur, so a single 0xFF does not show that flash was left alone.
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(1 + (i * 13 + i / 251) % 255);
    return v;
}

// Ties one board to one test: start_agent builds it, flash() runs the tool and of() picks commands
// out of the board's record. The board is held here as well as given to the card, so it can be
// questioned after the tool has ended.
class Flashtool : public drvtest::Served_fixture {
protected:
    // A 16-bit flash with a default bank size of 8 x 16 x 8 KiB unless asked.
    void start_agent(uint8_t code, uint32_t bank_size, int width = 16, int unit = 8)
    {
        qnvboard::Flash_geometry g;
        g.cpu_revision = 0x12345678;
        g.width = width;
        g.unit = unit;
        // Only the first bank gets a part code; with a 32-bit width the tool reports the second
        // one as Unknown.
        g.codes = {code, 0, 0, 0};
        g.bank_size = bank_size;
        agent_ = std::make_shared<Flash_board>(g);
        card_ = &add_card(0, 1);
        // The agent sits on channel 2, which the tool also offers as its default port, so most
        // runs need no -c. It is in place before serve() is called.
        card_->set_program(2, agent_);
        serve();
    }
    // The tool works in dir_, so images are named without a path; input holds the lines that
    // answer its questions.
    Ran flash(std::vector<std::string> args, const std::string& input = "")
    {
        return run("flashtool", args, dir_, input);
    }
    // Keeps the order of sending and covers the whole test so far: after a second run, the first
    // run's commands still stand at the front. commands() hands out a copy made under the board's
    // lock.
    std::vector<Flash_board::Command> of(const std::string& op)
    {
        std::vector<Flash_board::Command> v;
        for (auto& c : agent_->commands())
            if (c.op == op)
                v.push_back(c);
        return v;
    }
    std::shared_ptr<Flash_board> agent_;
    // Not owned here. It is kept so that a test can speak on the channel itself, as
    // WaitsForTheAgentAndGivesUp does.
    drvtest::Card_model* card_ = nullptr;
};

// Two runs of zeros lie on either side of the limit for a fill: 0x800 (2048) bytes are sent as
// FILL, 1000 bytes are compressed with the data around them. The one fill splits the file into two
// DATA pieces, and one WRIT covers the whole.
TEST_F(Flashtool, ZeroRunsBecomeFillsAndTheDataChecksOut)
{
    start_agent(bottom_16, 0x200000);
    std::vector<uint8_t> file = image(0x10000);
    std::fill(file.begin() + 0x1000, file.begin() + 0x1800, 0);         // sent as a fill
    std::fill(file.begin() + 0x3000, file.begin() + 0x3000 + 1000, 0);  // too short: stays data
    write_file(dir_ + "/img.bin", file);
    Ran r = flash({"-H", "-n", "-d", "-f", "img.bin", "-e", "10000"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    auto fills = of("FILL");
    ASSERT_EQ(fills.size(), 1u);
    // Start and length of the zero run: 0x1000 up to 0x1800.
    EXPECT_EQ(fills[0].words, (std::vector<uint32_t>{0x1000, 0x800, 0}));
    auto infl = of("INFL");
    ASSERT_EQ(infl.size(), 2u);
    // The third word of INFL is where the inflated bytes go: the first piece at 0, the second
    // right after the fill at 0x1800.
    EXPECT_EQ(infl[0].words[2], 0x0u);
    EXPECT_EQ(infl[1].words[2], 0x1800u);
    auto writes = of("WRIT");
    ASSERT_EQ(writes.size(), 1u);  // adjacent ranges are joined
    EXPECT_EQ(writes[0].words, (std::vector<uint32_t>{0, 0x10000, 0, 0}));

    // What DATA carried, inflated by zlib-flate, is the file's bytes; the
    // CRC the agent sent back is python's CRC-32 of the compressed bytes.
    auto payloads = agent_->payloads();
    auto crcs = agent_->crcs();
    ASSERT_EQ(payloads.size(), 2u);
    // Start and end (exclusive) of the bytes on both sides of the fill, 0x1000 and 0xE800 long.
    // The short zero run at 0x3000 lies inside the second.
    const std::pair<size_t, size_t> spans[] = {{0, 0x1000}, {0x1800, 0x10000}};
    std::string files, want_crcs;
    // The file list and the expected CRC lines grow in the same order, so one python run can check
    // both payloads.
    for (size_t i = 0; i < 2; ++i) {
        std::string p = dir_ + "/data" + std::to_string(i);
        write_file(p, payloads[i]);
        EXPECT_EQ(shell("zlib-flate -uncompress < '" + p + "'"),
                  std::string(file.begin() + long(spans[i].first), file.begin() + long(spans[i].second)))
            << i;
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08X\n", crcs[i]);
        want_crcs += crc;
        files += " '" + p + "'";
    }
    // Debian's python (the one deps.sh installs) starts fastest.
    std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    // The script holds a real line break because python does not allow a for statement after a
    // semicolon. Its %08X and newline match the format used for want_crcs, so the two texts can be
    // compared whole.
    EXPECT_EQ(
        shell(
            python +
            " -c \"import sys, zlib\nfor f in sys.argv[1:]: print('%08X' % zlib.crc32(open(f, 'rb').read()))\"" +
            files),
        want_crcs);
    std::vector<uint8_t> fl = agent_->flash();
    // Equal over the full 0x10000 bytes, zeros included, so the fill and both inflated pieces met
    // without a gap or an overlap.
    EXPECT_EQ(std::vector<uint8_t>(fl.begin(), fl.begin() + 0x10000), file);
    // These two progress lines differ only in the capital C, so the second search is not a repeat
    // of the first.
    EXPECT_NE(r.out.find("\r Percent complete: 100 "), std::string::npos);
    EXPECT_NE(r.out.find("\r Percent Complete: 100 "), std::string::npos);
    EXPECT_NE(r.out.find("\ndone\n"), std::string::npos);
    EXPECT_NE(r.err.find("*agent: reading the flash parts\n"),
              std::string::npos);  // an agent line, not a reply
}

// A 32-bit flash: its default bank reaches the monitor region.
TEST_F(Flashtool, DefaultRegionsAreLeftAloneWithN)
{
    start_agent(bottom_16, 0x400000, 32, 8);
    // 0x200000 bytes is exactly the 2048 KBytes the tool reports as bank size; a larger file would
    // be refused.
    std::vector<uint8_t> file = image(0x200000);
    write_file(dir_ + "/img.bin", file);
    Ran r = flash({"-H", "-c", "2", "-n", "-f", "img.bin"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Flash Type Bank[0]: 16 Mbit, bottom boot block\nFlash Type Bank[1]: Unknown\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Flash Bank Size: 2048 KBytes\n"), std::string::npos);
    auto writes = of("WRIT");
    ASSERT_FALSE(writes.empty());
    // Three neighbouring regions are not skipped by default: C000 to 20000, 20000 to 40000 and
    // 40000 to 140000. They may arrive joined or one by one, so one to three writes are accepted.
    EXPECT_LE(writes.size(), 3u);
    // Starting from the extremes lets the first write set both ends. The loop finds only the outer
    // limits; a gap between writes would show up in the comparison of contents below.
    uint32_t lo = 0xFFFFFFFF, hi = 0;
    for (auto& w : writes) {
        lo = std::min(lo, w.words[0]);
        hi = std::max(hi, w.words[0] + w.words[1]);
    }
    EXPECT_EQ(lo, 0xC000u);    // after the boot manager and boot parameters
    EXPECT_EQ(hi, 0x140000u);  // before the monitor
    std::vector<uint8_t> fl = agent_->flash();
    EXPECT_EQ(std::vector<uint8_t>(fl.begin() + 0xC000, fl.begin() + 0x140000),
              std::vector<uint8_t>(file.begin() + 0xC000, file.begin() + 0x140000));
    // Flash that was not written reads 0xFF here, so a count equal to the length means that no
    // byte of the skipped part changed. The same holds for the 0x2C0000 bytes from the monitor
    // region to the end.
    EXPECT_EQ(std::count(fl.begin(), fl.begin() + 0xC000, 0xFF), 0xC000);
    EXPECT_EQ(std::count(fl.begin() + 0x140000, fl.end(), 0xFF), 0x400000 - 0x140000);
    EXPECT_EQ(writes[0].words[3], 1u);  // 32-bit mode
}

// Each case breaks one rule on file size, block boundaries, offset order or the file itself, and
// must end with status 1 and its own message. -n keeps the tool from asking, so the runs need no
// input.
TEST_F(Flashtool, RefusalsBeforeAnythingIsSent)
{
    start_agent(bottom_8, 0x100000);
    write_file(dir_ + "/big.bin", image(0x180000));
    write_file(dir_ + "/img.bin", image(0x20000));
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    // Offsets on the command line and in the messages are hexadecimal, but the bank size is
    // printed in decimal: 1048576 is the 0x100000 given to start_agent. Of the offsets used, 1000
    // and 11000 fall inside a block, while 10000 and 20000 are boundaries.
    const Case cases[] = {
        {{"-f", "big.bin"}, "Error: file size (180000) is greater than the bank size (1048576).\n"},
        {{"-f", "missing.bin"}, "Error: Can't open file: 'missing.bin'\n"},
        {{"-d", "-f", "img.bin", "-o", "1000"},
         "Error: Starting offset 001000 is not a flash block boundary.\n"},
        {{"-d", "-f", "img.bin", "-e", "11000"},
         "Error: Ending offset 011000 is not a flash block boundary.\n"},
        {{"-d", "-f", "img.bin", "-O", "2"},
         "Error: Starting offset in file 000002 is not a multiple of 4.\n"},
        {{"-d", "-f", "img.bin", "-O", "4", "-e", "100000"},
         "Error: Area specified extends beyond end of flash.\n"},
        {{"-d", "-f", "img.bin", "-o", "20000", "-e", "10000"},
         "Error: Ending offset 010000 is not beyond the starting offset 020000.\n"},
        {{"-r", "Odd", "1000", "20000", "0", "-f", "img.bin"},
         "Error: region definition 'Odd' 001000 - 020000 is not a flash block boundary.\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-H", "-n"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Ran r = flash(args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // The record spans all eight runs, so a DATA or WRIT sent in any one of them fails here.
    EXPECT_TRUE(of("DATA").empty());
    EXPECT_TRUE(of("WRIT").empty());
}

// Without -d the default regions apply, and their first border at 8000 is no block boundary on
// this part. The same table is accepted for the bottom_16 part in DefaultRegionsAreLeftAloneWithN.
TEST_F(Flashtool, DefaultRegionsAreNotBlocksOfATopBootPart)
{
    start_agent(top_16, 0x200000);
    write_file(dir_ + "/img.bin", image(0x10000));
    Ran r = flash({"-H", "-n", "-f", "img.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.err.find("Error: region definition 'Flash Utility / Boot Mgr' 000000 - 008000 is not a flash block "
                   "boundary.\n"),
        std::string::npos)
        << r.err;
}

TEST_F(Flashtool, WrongCrcStopsTheRun)
{
    start_agent(bottom_16, 0x200000);
    // Set while no tool is running, since the board reads this flag without taking its lock.
    agent_->bad_crc = true;
    write_file(dir_ + "/img.bin", image(0x10000));
    Ran r = flash({"-H", "-n", "-d", "-f", "img.bin", "-e", "10000"});
    EXPECT_EQ(r.status, 1);
    auto crcs = agent_->crcs();
    // One DATA only: the tool must stop at the first mismatch and not go on to further pieces or
    // to the write.
    ASSERT_EQ(crcs.size(), 1u);
    char want[64];  // the CRC received, then the one computed
    // The board flips the lowest bit only in its reply and records the CRC as the agent computed
    // it, so crcs[0] ^ 1 is what the tool received.
    std::snprintf(want, sizeof want, "Error in CRC for data send: %X %X\n", crcs[0] ^ 1, crcs[0]);
    EXPECT_NE(r.err.find(want), std::string::npos) << r.err;
    EXPECT_TRUE(of("WRIT").empty());
}

// Half the file is data and half zeros, which gives one command of each kind. They are expected as
// one unbroken text, so their order counts too: load, inflate, fill, and only then write.
TEST_F(Flashtool, DebugLinesShowEveryCommand)
{
    start_agent(bottom_16, 0x200000);
    std::vector<uint8_t> file = image(0x4000);
    std::fill(file.begin() + 0x2000, file.end(), 0);
    write_file(dir_ + "/img.bin", file);
    Ran r = flash({"-H", "-n", "-d", "-D", "-f", "img.bin", "-e", "4000"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The compressed length depends on the zlib in use, so it is taken from the DATA command the
    // agent saw. at() throws if there was none, where [] would read past the end.
    uint32_t clen = of("DATA").at(0).words[1];
    char want[200];
    std::snprintf(want, sizeof want,
                  "DEBUG: DATA 0 %X\nDEBUG: INFL 0 %X 0\nDEBUG: FILL 2000 2000 0\nDEBUG: WRIT 0 4000 0 0\n",
                  clen, clen);
    EXPECT_NE(r.err.find(want), std::string::npos) << r.err;
}

TEST_F(Flashtool, Options)
{
    start_agent(bottom_16, 0x200000);
    Ran r = flash({"-p"});
    EXPECT_EQ(r.status, 0);
    // Compared whole, so a change to a default region's name, limits or skip setting must be made
    // here too.
    EXPECT_EQ(r.out, "Flash Utility, Version 1.2.76\n"
                     "00000000 00008000 Flash Utility / Boot Mgr Region, default is to skip\n"
                     "00008000 0000C000 Boot Parameter Region, default is to skip\n"
                     "0000C000 00020000 Diagnostics Region, default is to not skip\n"
                     "00020000 00040000 Monitor/RTOS Region, default is to not skip\n"
                     "00040000 00140000 RTOS Region, default is to not skip\n"
                     "00140000 00200000 Boot Monitor Region, default is to skip\n");
    // 'boot' turns Boot Parameter to not skip although the name has a capital B, while 'Flash
    // Utility / Boot Mgr', with the word further on, stays at skip.
    r = flash({"-a", "1", "-s", "rtos", "0", "-s", "boot", "0", "-p"});
    EXPECT_NE(r.out.find("00000000 00008000 Flash Utility / Boot Mgr Region, default is to skip\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("00040000 00140000 RTOS Region, default is to not skip\n"), std::string::npos);
    EXPECT_NE(r.out.find("00008000 0000C000 Boot Parameter Region, default is to not skip\n"),
              std::string::npos);
    // Regions given by hand take the place of the default table and are listed in the order given,
    // not by address. -R takes no name, hence the two blanks before "Region".
    r = flash({"-R", "10000", "20000", "-r", "Mine", "0", "8000", "1", "-p"});
    EXPECT_EQ(r.out, "Flash Utility, Version 1.2.76\n"
                     "00010000 00020000  Region, default is to skip\n"
                     "00000000 00008000 Mine Region, default is to skip\n");
    // The first name without a match does not end the run: both are reported before the tool exits
    // with 1.
    r = flash({"-s", "nothing", "1", "-s", "other", "0", "-p"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Error: Can't find region to match 'nothing'\nError: Can't find region to match 'other'\n");
    r = flash({"-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage: flashtool [options]\n"), std::string::npos);
    r = flash({"-x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Unknown option: '-x'\n");
    EXPECT_NE(r.out.find("Usage: flashtool [options]\n"), std::string::npos);
    // -r takes four values (name, start, end, skip), as in the 'Mine' run above; here there are
    // two.
    r = flash({"-r", "a", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Not enough arguments for '-r'\n");
    r = flash({"-o", "zz"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Invalid hex value entered: 'zz'.\n");
}

TEST_F(Flashtool, InteractiveSession)
{
    start_agent(bottom_16, 0x200000);
    std::vector<uint8_t> file = image(0x40000);
    // An extra question would use up the answer meant for the next one and shift all that follow.
    file[3] = 0xEA;  // a branch first: no question about it
    write_file(dir_ + "/img.bin", file);
    // Serial port? no. Channel 2. The file. Offsets as they are. Every
    // region question answered with its default.
    std::string answers = "no\n\nimg.bin\n\nzz\n40000\n\n\n\n\n\n";
    Ran r = flash({}, answers);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The input is not echoed, so the next question follows directly on the last one.
    EXPECT_NE(r.out.find("Use Serial Port (Yes): BCX port (2): "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Filename (): "), std::string::npos);
    EXPECT_NE(r.out.find("Ending offset in flash (100000): Invalid hex value entered: 'zz'.\n"
                         "Ending offset in flash (100000): "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Do you wish to skip the Flash Utility / Boot Mgr block (Yes): "),
              std::string::npos);
    EXPECT_NE(r.out.find("Do you wish to skip the Monitor/RTOS block (No): "), std::string::npos);
    auto writes = of("WRIT");
    // Of the four regions below 40000 the first two are skipped; Diagnostics and Monitor/RTOS
    // touch at 20000 and go out as one write of 0x34000 bytes.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].words[0], 0xC000u);
    EXPECT_EQ(writes[0].words[1], 0x40000u - 0xC000u);
}

TEST_F(Flashtool, PeriodAbortsAndNothingIsSent)
{
    start_agent(bottom_16, 0x200000);
    write_file(dir_ + "/img.bin", image(0x40000));
    Ran r = flash({"-H"}, ".\n");
    EXPECT_EQ(r.status, 1);
    // The board counts greetings even when it leaves them unanswered, so 0 means that the tool did
    // not even say HELO.
    EXPECT_EQ(agent_->helos(), 0);
}

TEST_F(Flashtool, ProtectedRegionNeedsItsMark)
{
    start_agent(bottom_16, 0x200000);
    std::vector<uint8_t> file = image(0x20000);
    // As in InteractiveSession, this keeps the questions in step with the answers.
    file[3] = 0xEA;
    write_file(dir_ + "/img.bin", file);
    // Do not skip the boot manager, do update it, then take the default of
    // the last question; the other regions keep their defaults.
    const std::string answers = "n\n\nimg.bin\n\n20000\n\nn\ny\n\n\n\n";
    Ran r = flash({}, answers);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Updating the Flash Utility / Boot Mgr block is potentially dangerous\n"
                         "Do you want to update the Flash Utility / Boot Mgr block (No): "
                         "This file does not look like it contains a valid Flash Utility / Boot Mgr\n"
                         "Are you sure you want to continue (No): "),
              std::string::npos)
        << r.out;
    auto writes = of("WRIT");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].words[0], 0xC000u);  // without its mark the block was left alone

    // Exactly four bytes, at offsets 20 to 23; the string's closing zero is not copied. With them
    // in place the same answers lead to the block being written.
    std::memcpy(file.data() + 20, "lFtB", 4);
    write_file(dir_ + "/img.bin", file);
    r = flash({}, answers);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    writes = of("WRIT");
    // One write from the first run and two from this one. They cannot be joined, because the Boot
    // Parameter region from 8000 to C000 is still skipped between them.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[1].words, (std::vector<uint32_t>{0, 0x8000, 0, 0}));
    EXPECT_EQ(writes[2].words[0], 0xC000u);
}

TEST_F(Flashtool, WaitsForTheAgentAndGivesUp)
{
    start_agent(bottom_16, 0x200000);
    // A full path, because call() runs in the test's own process, which does not work in dir_.
    const std::string img = dir_ + "/img.bin";
    write_file(img, image(0x10000));
    std::string out_path = dir_ + "/out.txt", err_path = dir_ + "/err.txt";
    // Runs the tool's main function directly, so that Flash_env can shorten the waits. "w+"
    // empties both files, so each call leaves only its own text, and closing them flushes it
    // before text() reads it.
    auto call = [&](std::vector<std::string> args) {
        FILE* out = std::fopen(out_path.c_str(), "w+");
        FILE* err = std::fopen(err_path.c_str(), "w+");
        utils::Flash_env env;
        env.out = out;
        env.err = err;
        env.reply_timeout_ms = 300;
        env.greeting_waits = 2;
        // The program name goes in before the pointers are taken: inserting moves the strings, and
        // argv points into them.
        args.insert(args.begin(), "flashtool");
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int status = utils::flashtool_main(int(args.size()), argv.data(), env);
        std::fclose(out);
        std::fclose(err);
        return status;
    };
    auto text = [](const std::string& p) {
        std::vector<uint8_t> b = read_file(p);
        return std::string(b.begin(), b.end());
    };
    // The first greeting goes unanswered: the agent is still starting; it
    // says so when it is up.
    agent_->ignore_helos = 1;
    // The first greeting runs out after about 300 ms, so a line sent at 450 ms comes while the
    // tool is in its first wait.
    std::thread boot([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(450));
        card_->channel(2).send(std::string("boot monitor up\n"));
    });
    // EXPECT and not ASSERT: returning before the join would destroy a running thread object and
    // end the whole test program.
    EXPECT_EQ(call({"-H", "-n", "-d", "-f", img, "-e", "10000"}), 0) << text(err_path);
    boot.join();
    EXPECT_NE(
        text(out_path).find("\nWaiting for connection   1 ... Connected\nQNV boot monitor flash agent\n"),
        std::string::npos)
        << text(out_path);
    // The board's count goes on from the first call, so this limit must also cover the greetings
    // already seen.
    agent_->ignore_helos = 1000;  // never answers: bounded
    EXPECT_EQ(call({"-H", "-n", "-d", "-f", img, "-e", "10000"}), 1);
    EXPECT_NE(text(out_path).find("Waiting for connection   2 ..."), std::string::npos);
    EXPECT_NE(text(err_path).find("ERROR: connection timed out\n"), std::string::npos);
}

// The test holds the master end of a pseudo-terminal and passes bytes between it and the agent,
// while the tool opens the slave end as its COM port.
TEST_F(Flashtool, SerialLine)
{
    start_agent(bottom_16, 0x200000);
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // ptsname returns a buffer that a later call may overwrite, so the name is copied.
    std::string slave = ptsname(master);
    // On Linux, reading the master fails while no one has the slave open, so the line needs this
    // descriptor before and after the tool's own.
    int keep = ::open(slave.c_str(), O_RDWR | O_NOCTTY);  // keeps the line up between opens
    termios t;
    tcgetattr(keep, &t);
    // Raw mode turns off echo and newline translation. Otherwise the agent's replies would come
    // back to it as input and the compressed bytes could be altered.
    cfmakeraw(&t);
    tcsetattr(keep, TCSANOW, &t);
    std::atomic<bool> stop{false};
    std::thread line([&] {
        uint8_t b[4096];
        while (!stop) {
            pollfd p{master, POLLIN, 0};
            // The 50 ms limit lets the loop look at stop again when the line is silent.
            if (poll(&p, 1, 50) <= 0)
                continue;
            ssize_t n = read(master, b, sizeof b);
            if (n <= 0)
                continue;
            agent_->feed(b, size_t(n), [&](const std::string& s) {
                ssize_t w = write(master, s.data(), s.size());
                (void)w;
            });
        }
    });
    std::vector<uint8_t> file = image(0x8000);
    write_file(dir_ + "/img.bin", file);
    // -H is left out here, so port 7 means a serial port, and the COM7 variable gives its device.
    Ran r =
        run("flashtool", {"-c", "7", "-n", "-d", "-f", "img.bin", "-e", "8000"}, dir_, "", {"COM7=" + slave});
    // The thread must end before the descriptors it uses are closed, and before the ASSERT below,
    // which may leave the test.
    stop = true;
    line.join();
    close(keep);
    close(master);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<uint8_t> fl = agent_->flash();
    EXPECT_EQ(std::vector<uint8_t>(fl.begin(), fl.begin() + 0x8000), file);
    Ran none =
        run("flashtool", {"-c", "9", "-n", "-f", "img.bin"}, dir_, "", {"COM9=" + dir_ + "/no-such-tty"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("ERROR: Can't open com port, GetLastError = "), std::string::npos) << none.err;
}

// Port n stands for /dev/ttyS(n-1) unless a COMn variable names another device. COM3 is removed
// first in case the caller has set it, and again at the end so that later tests do not inherit it.
TEST_F(Flashtool, SerialDeviceNames)
{
    unsetenv("COM3");
    EXPECT_EQ(utils::serial_device(3), "/dev/ttyS2");
    setenv("COM3", "/dev/ttyUSB0", 1);
    EXPECT_EQ(utils::serial_device(3), "/dev/ttyUSB0");
    unsetenv("COM3");
}

}  // namespace

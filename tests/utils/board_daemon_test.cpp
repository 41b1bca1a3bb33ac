// The board tools as a user runs them against qnvcardd: flashtool writes
// the flash on channel 2 and the board's console on channel 1 (cardterm)
// shows it; the console's file commands reach the host's files through
// cardfs on channel 3; cardreset restarts the board under them.
#include <filesystem>

#include "../driver/daemon_process.h"
#include "tool_run.h"

using namespace tooltest;

namespace {

// " XX" for each byte, as the console shows them.
std::string hex(const std::vector<uint8_t>& v, size_t from, size_t n)
{
    std::string s;
    char b[4];
    for (size_t i = from; i < from + n; ++i) {
        std::snprintf(b, sizeof b, " %02X", v[i]);
        s += b;
    }
    return s;
}

class Board_daemon : public drvtest::Driver_fixture {
protected:
    void SetUp() override
    {
        Driver_fixture::SetUp();
        daemon_ = std::make_unique<drvtest::Daemon>(dir_);
        ASSERT_TRUE(daemon_->up()) << daemon_->process().err();
    }
    void TearDown() override
    {
        term_.reset();
        daemon_.reset();
        Driver_fixture::TearDown();
    }
    void start_terminal()
    {
        term_ = std::make_unique<drvtest::Child>(std::vector<std::string>{tool("cardterm"), "01"});
        ASSERT_TRUE(term_->started());
        ASSERT_NE(term_->wait_for("board> ").find("QNV7700 board console"), std::string::npos)
            << term_->err();
    }
    // Types a line at the console; what it said up to the next prompt.
    std::string command(const std::string& line)
    {
        size_t before = term_->out().size();
        term_->send(line + "\n");
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(drvtest::patience_ms);
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::string out = term_->out().substr(before);
            size_t echo = out.find(line + "\n");
            size_t prompt = echo == std::string::npos ? std::string::npos : out.find("board> ", echo);
            if (prompt != std::string::npos)
                return out.substr(echo + line.size() + 1, prompt - echo - line.size() - 1);
            if (std::chrono::steady_clock::now() > end)
                return "(no answer) " + out;
        }
    }
    std::unique_ptr<drvtest::Daemon> daemon_;
    std::unique_ptr<drvtest::Child> term_;
};

TEST_F(Board_daemon, FlashtoolWritesWhatTheConsoleShows)
{
    std::vector<uint8_t> img(0x10000);
    for (size_t i = 0; i < img.size(); ++i)
        img[i] = uint8_t(1 + (i * 13 + i / 251) % 255);
    std::fill(img.begin() + 0xD000, img.begin() + 0xE000, 0);  // sent as a fill
    write_file(dir_ + "/img.bin", img);
    Ran r = run("flashtool", {"-H", "-n", "-f", "img.bin", "-e", "10000"}, dir_);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Flash Type Bank[0]: 16 Mbit, bottom boot block\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ndone\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "*agent: reading the flash parts\n");

    start_terminal();
    // The boot manager and boot parameter regions were left alone; the
    // rest is the file's, its zero run filled.
    EXPECT_EQ(command("flash BFF8 10"), "0000BFF8: FF FF FF FF FF FF FF FF" + hex(img, 0xC000, 8) + "\n");
    EXPECT_EQ(command("flash DFFC 8"), "0000DFFC:" + hex(img, 0xDFFC, 8) + "\n");
    EXPECT_EQ(command("flash FFF8 10"), "0000FFF8:" + hex(img, 0xFFF8, 8) + " FF FF FF FF FF FF FF FF\n");
    term_->send("\x03");
    EXPECT_EQ(term_->wait_exit(), 0);
}

TEST_F(Board_daemon, CardfsServesTheConsolesFileCommands)
{
    const std::string root = dir_ + "/served";
    std::filesystem::create_directories(root);
    write_text(root + "/host.txt", "from the host\nsecond line");
    drvtest::Child fs({tool("cardfs"), "-l", "03"}, {}, root);
    ASSERT_TRUE(fs.started());
    start_terminal();
    EXPECT_EQ(command("put hello.txt Hello, board"), "wrote 13 bytes to hello.txt\n");
    std::vector<uint8_t> b = read_file(root + "/hello.txt");
    EXPECT_EQ(std::string(b.begin(), b.end()), "Hello, board\n");
    EXPECT_EQ(command("cat host.txt"), "from the host\nsecond line\n");
    EXPECT_EQ(command("cat hello.txt"), "Hello, board\n");
    EXPECT_EQ(command("cat missing.txt"), "cat: missing.txt: No such file or directory (error 2)\n");
    EXPECT_EQ(command("put ../outside.txt x"), "put: ../outside.txt: Permission denied (error 13)\n");
    EXPECT_EQ(command("del hello.txt"), "deleted hello.txt\n");
    EXPECT_FALSE(std::filesystem::exists(root + "/hello.txt"));
    EXPECT_NE(fs.err().find("Opening \"hello.txt\" on channel 0.\nClosing channel 0.\n"), std::string::npos)
        << fs.err();

    // A reset of the board: the console greets again, cardfs goes on.
    Ran reset = run("cardreset", {});
    EXPECT_EQ(reset.out, "DeviceIoControl RESET succeeded\n");
    EXPECT_TRUE(drvtest::eventually([&] {
        const std::string& o = term_->out();
        return o.rfind("QNV7700 board console") > o.find("deleted hello.txt");
    })) << term_->out();
    EXPECT_EQ(command("cat host.txt"), "from the host\nsecond line\n");
    term_->send("\x03");
    EXPECT_EQ(term_->wait_exit(), 0);
}

}  // namespace

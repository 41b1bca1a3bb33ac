// The board's console as the host sees it on its channel: the greeting,
// keys echoed and edited, lines run, and the commands that need no host
// program (the file commands run against cardfs in the daemon's tests).
#include "../driver/driver_fixture.h"
#include "driver/board/board_software.h"
#include "driver/board/console.h"

using namespace drvtest;

namespace {

class Console_test : public Driver_fixture {
protected:
    void start(qnvboard::Choice choice = qnvboard::default_choice())
    {
        card_ = &add_card(0, 1);
        board_ = std::make_unique<qnvboard::Board_software>(*card_, choice);
        ASSERT_TRUE(load());
        ch_ = &open("QNVCARD01", QNVCARD_READ | QNVCARD_WRITE);
    }
    // Sends keys one by one, as cardterm does.
    void type(const std::string& keys)
    {
        for (char k : keys)
            ASSERT_EQ(ch_->write(std::string(1, k)).status, status_success);
    }
    // What the console says until it has said text (all of it, from the
    // last call on).
    std::string until(const std::string& text)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms);
        while (seen_.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            Io_result r = ch_->read(4096, 200);
            seen_.append(r.data.begin(), r.data.end());
        }
        std::string out;
        out.swap(seen_);
        return out;
    }
    Card_model* card_ = nullptr;
    std::unique_ptr<qnvboard::Board_software> board_;
    Local_channel* ch_ = nullptr;
    std::string seen_;
};

TEST_F(Console_test, GreetsEchoesAndRunsLines)
{
    start();
    EXPECT_EQ(until("board> "), "\nQNV7700 board console (help lists the commands)\nboard> ");
    type("echo  hi  there\r\n");  // CR LF is one Enter
    EXPECT_EQ(until("board> "), "echo  hi  there\nhi  there\nboard> ");
    type("ecxx\x7f\x7fho ok\x08K\n");
    EXPECT_EQ(until("board> "), "ecxx\b \b\b \bho ok\b \bK\noK\nboard> ");
    type("\x7f\n");  // nothing to rub out
    EXPECT_EQ(until("board> "), "\nboard> ");
    type("frob 1\n");
    EXPECT_EQ(until("board> "), "frob 1\nunknown command 'frob' (help lists the commands)\nboard> ");
    type("help\n");
    std::string help = until("board> ");
    for (const char* c : {"\nput FILE TEXT ", "\ncat FILE ", "\ndel FILE ", "\nflash OFFSET [COUNT] "})
        EXPECT_NE(help.find(c), std::string::npos) << c;
    // A line longer than the console keeps rings the bell.
    type(std::string(qnvboard::Console::longest_line, 'a') + "b");
    std::string full = until("\a");
    EXPECT_EQ(full, std::string(qnvboard::Console::longest_line, 'a') + "\a");
}

TEST_F(Console_test, ShowsTheFlash)
{
    start();
    until("board> ");
    // Eight bytes of the (empty) image written at 0x10.
    std::vector<uint8_t> m = {'W', 'R', 'I', 'T', 0x10, 0, 0, 0, 8, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, '\n'};
    board_->flash()->feed(m.data(), m.size(), [](const std::string&) {});
    type("flash 8 20\n");
    EXPECT_EQ(until("board> "), "flash 8 20\n"
                                "00000008: FF FF FF FF FF FF FF FF 00 00 00 00 00 00 00 00\n"
                                "00000018: FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF\n"
                                "board> ");
    struct Case {
        const char* line;
        const char* said;
    };
    const Case cases[] = {
        {"flash 1FFFFE\n", "flash 1FFFFE\n001FFFFE: FF FF\nboard> "},
        {"flash 200000\n", "flash 200000\nflash: offset 200000 is past the bank\nboard> "},
        {"flash zz\n", "flash zz\nflash: give a hexadecimal offset and a count of 1 to 1000\nboard> "},
        {"flash 0 1001\n",
         "flash 0 1001\nflash: give a hexadecimal offset and a count of 1 to 1000\nboard> "},
        {"flash\n", "flash\nflash: give a hexadecimal offset and a count of 1 to 1000\nboard> "},
        {"cat\n", "cat\ncat: which file?\nboard> "},
    };
    for (const Case& c : cases) {
        type(c.line);
        EXPECT_EQ(until("board> "), c.said);
    }
}

TEST_F(Console_test, ABoardWithoutFileClientOrFlashSaysSo)
{
    start({qnvboard::Program::debug, qnvboard::Program::console, qnvboard::Program::wdb,
           qnvboard::Program::echo});
    until("board> ");
    type("put a.txt x\n");
    EXPECT_EQ(until("board> "), "put a.txt x\nput: this board has no file client\nboard> ");
    type("flash 0\n");
    EXPECT_EQ(until("board> "), "flash 0\nflash: this board has no flash agent\nboard> ");
}

TEST_F(Console_test, AResetGreetsAgainAndForgetsTheLine)
{
    start();
    until("board> ");
    type("echo half");
    until("half");
    std::unique_ptr<Local_channel> ctl;
    ASSERT_EQ(Local_channel::open(*driver_, "QNVCARD00", 0, process(9), ctl), status_success);
    ASSERT_EQ(ctl->ioctl(IOCTL_QNVCARD_RESET).status, status_success);
    EXPECT_EQ(until("board> "), "\nQNV7700 board console (help lists the commands)\nboard> ");
    type("\n");
    EXPECT_EQ(until("board> "), "\nboard> ");
}

}  // namespace

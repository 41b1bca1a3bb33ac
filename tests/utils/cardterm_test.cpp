// cardterm between a user's keys and the board's console: keys one per
// message, output shown, Ctrl-C, and a board that reboots under it.
#include "board_peer.h"
#include "utils/cardterm.h"

using namespace tooltest;

namespace {

class Cardterm : public Board_fixture {
protected:
    void SetUp() override
    {
        Board_fixture::SetUp();
        start_board(1);
    }
    void start()
    {
        term_ = std::make_unique<drvtest::Child>(std::vector<std::string>{tool("cardterm"), "01"});
        ASSERT_TRUE(term_->started());
        // Up once the board's first words are on the screen.
        send(drvtest::bytes("ready\n"));
        ASSERT_EQ(term_->wait_for("ready\n"), "ready\n") << term_->err();
    }
    std::unique_ptr<drvtest::Child> term_;
};

TEST_F(Cardterm, KeysGoOneByOneAndOutputComesBack)
{
    start();
    term_->send("ab\n");
    EXPECT_EQ(next(), drvtest::bytes("a"));
    EXPECT_EQ(next(), drvtest::bytes("b"));
    EXPECT_EQ(next(), drvtest::bytes("\n"));
    send(drvtest::bytes("board> "));
    send(drvtest::pattern(300));  // more than one read of 256
    std::string want = "ready\nboard> ";
    std::vector<uint8_t> p = drvtest::pattern(300);
    want.append(p.begin(), p.end());
    EXPECT_EQ(term_->wait_for(want), want);
    term_->send("\x03");  // Ctrl-C ends it
    EXPECT_EQ(term_->wait_exit(), 0);
    EXPECT_EQ(term_->err(), "");
    EXPECT_EQ(board_->waiting(), 0u);  // Ctrl-C itself is not sent
}

TEST_F(Cardterm, TheTerminalHoldsBothSlots)
{
    start();
    drvtest::Child writer({program("tests/channel_probe"), "QNVCARD01", "2"});
    EXPECT_NE(writer.wait_for("open ").find("open 80000011"), std::string::npos);
    term_->close_input();  // no more keys: the terminal ends
    EXPECT_EQ(term_->wait_exit(), 0);
}

TEST_F(Cardterm, SurvivesAReboot)
{
    start();
    card_->lose_cookie();  // the board stops; the pulse check notices
    ASSERT_TRUE(drvtest::eventually([&] {
        return term_->err().find("Target rebooted\n") != std::string::npos;
    })) << term_->err();
    term_->send("k");  // typed while the board is down: sent once it is back
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::unique_ptr<drvtest::Local_channel> ctl;
    ASSERT_EQ(drvtest::Local_channel::open(*driver_, "QNVCARD00", 0, process(9), ctl),
              drvtest::status_success);
    ASSERT_EQ(ctl->ioctl(IOCTL_QNVCARD_RESET).status, drvtest::status_success);
    EXPECT_EQ(next(), drvtest::bytes("k"));
    send(drvtest::bytes("back"));
    EXPECT_NE(term_->wait_for("back").find("back"), std::string::npos);
    term_->send("\x03");
    EXPECT_EQ(term_->wait_exit(), 0);
}

TEST_F(Cardterm, CommandLine)
{
    const std::string usage =
        "cardterm channel\nwhere channel is a two-digit string indicating what channel should\n"
        "   should be opened. An example would be 00\n";
    Ran r = run("cardterm", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, usage);
    r = run("cardterm", {"01", "02"});
    EXPECT_EQ(r.err, usage);
    r = run("cardterm", {"77"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Device \\\\.\\QNVCARD77 not found. Make sure driver is started.\n");
}

// A board that stays down is given up after the retries allowed.
TEST_F(Cardterm, OfflineBoardEndsTheTerminalAfterItsRetries)
{
    card_->lose_cookie();
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    std::string err_path = dir_ + "/err.txt";
    FILE* err = std::fopen(err_path.c_str(), "w+");
    utils::Tool_env env;
    env.in_fd = keys[0];
    env.err = err;
    env.retry_limit = 2;
    env.retry_ms = 10;
    const char* argv[] = {"cardterm", "01", nullptr};
    int status = utils::cardterm_main(2, const_cast<char**>(argv), env);
    std::fclose(err);
    ::close(keys[0]);
    ::close(keys[1]);
    EXPECT_EQ(status, 1);
    std::vector<uint8_t> text = read_file(err_path);
    EXPECT_EQ(std::string(text.begin(), text.end()),
              "Target rebooted\nTarget rebooted\nTarget rebooted\nERROR: ReadFile\nGetLastError = " +
                  std::to_string(EHOSTDOWN) + "\n");
}

}  // namespace

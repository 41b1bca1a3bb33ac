// cardfs serving the board's file requests: handles and their slots, reads
// and writes, paths kept inside the served folder, malformed requests, and
// a board that resets.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "board_peer.h"
#include "utils/cardfs.h"

using namespace tooltest;

namespace {

constexpr uint32_t OPEN = 0xF201, DEL = 0xF202, CLOSE = 0xF203, READ = 0xF204, WRITE = 0xF205, IOCTL = 0xF206;
constexpr uint32_t create_write = 0x41, read_only = 0x00, read_write = 0x60;

std::string z(const std::string& s)
{
    return s + std::string(1, '\0');
}

class Cardfs : public Board_fixture {
protected:
    void SetUp() override
    {
        Board_fixture::SetUp();
        start_board(0);
        root_ = dir_ + "/served";
        std::filesystem::create_directories(root_ + "/sub");
    }
    void start(std::vector<std::string> opts = {})
    {
        opts.insert(opts.begin(), tool("cardfs"));
        opts.push_back("00");
        server_ = std::make_unique<drvtest::Child>(opts, std::vector<std::string>{}, root_);
        ASSERT_TRUE(server_->started());
    }
    std::vector<uint32_t> open_file(const std::string& name, uint32_t flags, uint32_t mode = 0x180)
    {
        return ask(message({OPEN, flags, mode}, z(name)));
    }
    std::string file_text(const std::string& rel)
    {
        std::vector<uint8_t> b = read_file(root_ + "/" + rel);
        return std::string(b.begin(), b.end());
    }
    std::string root_;
    std::unique_ptr<drvtest::Child> server_;
};

TEST_F(Cardfs, OpenGivesHandlesInItsUpperHalf)
{
    start();
    EXPECT_EQ(open_file("a.txt", create_write), (std::vector<uint32_t>{0, 0x00000000}));
    EXPECT_TRUE(std::filesystem::exists(root_ + "/a.txt"));
    EXPECT_EQ(open_file("b.txt", create_write), (std::vector<uint32_t>{0, 0x00010000}));
}

TEST_F(Cardfs, ClosedSlotIsNotReusedUntilTheSearchWraps)
{
    start();
    for (uint32_t i = 0; i < 7; ++i)
        ASSERT_EQ(open_file("f" + std::to_string(i), create_write)[1], i << 16);
    EXPECT_EQ(ask(message({CLOSE | (5u << 16)})), std::vector<uint32_t>{0});
    EXPECT_EQ(open_file("g", create_write)[1], 7u << 16);
    // Fill the table: the search wraps to the free slot 5, then there is none.
    for (uint32_t i = 8; i < 1024; ++i)
        ASSERT_EQ(open_file("f0", read_only)[1], i << 16) << i;
    EXPECT_EQ(open_file("f0", read_only), (std::vector<uint32_t>{0, 5u << 16}));
    EXPECT_EQ(open_file("f0", read_only), (std::vector<uint32_t>{23, 0}));
}

TEST_F(Cardfs, WriteThenReadBack)
{
    start();
    uint32_t h = open_file("data.bin", create_write)[1];
    std::vector<uint8_t> data = drvtest::pattern(5000, 9);
    send(message({WRITE | h, 5000}));
    send(data);
    EXPECT_EQ(words_of(next()), (std::vector<uint32_t>{0, 5000}));
    EXPECT_EQ(ask(message({CLOSE | h})), std::vector<uint32_t>{0});
    EXPECT_EQ(read_file(root_ + "/data.bin"), data);

    h = open_file("data.bin", read_only)[1];
    EXPECT_EQ(ask(message({READ | h, 3000})), (std::vector<uint32_t>{0, 3000}));
    EXPECT_EQ(next(), std::vector<uint8_t>(data.begin(), data.begin() + 3000));
    EXPECT_EQ(ask(message({READ | h, 3000})), (std::vector<uint32_t>{0, 2000}));
    EXPECT_EQ(next(), std::vector<uint8_t>(data.begin() + 3000, data.end()));
    // At the end of the file: count 0 and no data message.
    EXPECT_EQ(ask(message({READ | h, 100})), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(ask(message({IOCTL | h, 1, 2})), std::vector<uint32_t>{12});  // the next message is this reply
}

TEST_F(Cardfs, HandleErrors)
{
    start();
    struct Case {
        std::vector<uint8_t> request;
        std::vector<uint32_t> reply;
    };
    const Case cases[] = {
        {message({CLOSE | (1024u << 16)}), {9}},         {message({CLOSE | (3u << 16)}), {22}},
        {message({READ | (1024u << 16), 77}), {9, 77}},  {message({READ | (3u << 16), 77}), {22, 77}},
        {message({IOCTL | (0xFFFFu << 16), 1, 2}), {9}}, {message({IOCTL | (3u << 16), 1, 2}), {22}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ask(c.request), c.reply);
    // A write to a handle that is not open still takes its data message.
    send(message({WRITE | (3u << 16), 6}));
    send(drvtest::bytes("unused"));
    EXPECT_EQ(words_of(next()), (std::vector<uint32_t>{22, 6}));
    EXPECT_EQ(ask(message({CLOSE | (3u << 16)})), std::vector<uint32_t>{22});
}

TEST_F(Cardfs, HostErrorsGoToTheBoard)
{
    start();
    write_text(root_ + "/there.txt", "x");
    EXPECT_EQ(open_file("missing.txt", read_only), (std::vector<uint32_t>{2, 0}));
    EXPECT_EQ(open_file("there.txt", create_write | 0x08), (std::vector<uint32_t>{17, 0}));
    EXPECT_EQ(open_file("sub", read_write), (std::vector<uint32_t>{21, 0}));
    EXPECT_EQ(ask(message({DEL}, z("missing.txt"))), std::vector<uint32_t>{2});
    EXPECT_EQ(ask(message({DEL}, z("there.txt"))), std::vector<uint32_t>{0});
    EXPECT_FALSE(std::filesystem::exists(root_ + "/there.txt"));
}

TEST_F(Cardfs, PathsStayInsideTheServedFolder)
{
    start();
    write_text(dir_ + "/victim.txt", "keep me");
    std::filesystem::create_directory_symlink(dir_, root_ + "/out");
    for (const char* name : {"../victim.txt", "/etc/passwd", "sub/../../victim.txt", "C:/victim.txt",
                             "..\\victim.txt", "out/victim.txt", "out/new.txt"}) {
        EXPECT_EQ(open_file(name, read_write | 0x01), (std::vector<uint32_t>{13, 0})) << name;
        EXPECT_EQ(ask(message({DEL}, z(name))), std::vector<uint32_t>{13}) << name;
    }
    EXPECT_EQ(file_text("../victim.txt"), "keep me");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/new.txt"));
    // Inside the folder, both kinds of slash name sub-folders.
    EXPECT_EQ(open_file("sub\\f.txt", create_write)[0], 0u);
    EXPECT_TRUE(std::filesystem::exists(root_ + "/sub/f.txt"));
}

TEST_F(Cardfs, MalformedRequests)
{
    start();
    // A name that never ends inside its request.
    EXPECT_EQ(ask(message({OPEN, create_write, 0x180}, "no-terminator")), (std::vector<uint32_t>{22, 0}));
    EXPECT_EQ(ask(message({DEL}, "no-terminator")), std::vector<uint32_t>{22});
    // A request longer than 296 bytes: the name does not fit; the rest of
    // the message is not read as another request.
    EXPECT_EQ(ask(message({OPEN, create_write, 0x180}, z(std::string(400, 'n')))),
              (std::vector<uint32_t>{38, 0}));
    // An unknown function gets no reply; the next request is served.
    send(message({0x1234, 1}));
    EXPECT_EQ(open_file("ok.txt", create_write), (std::vector<uint32_t>{0, 0}));
    EXPECT_NE(server_->err().find("Unknown function requested: 0x1234\n"), std::string::npos)
        << server_->err();
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(root_ + "/" + std::string(250, 'n'), ec));
}

TEST_F(Cardfs, DebugAndLogLines)
{
    start({"-d", "-l"});
    uint32_t h = open_file("log.txt", create_write)[1];
    send(message({WRITE | h, 2}));
    send(drvtest::bytes("hi"));
    next();
    ask(message({CLOSE | h}));
    ask(message({DEL}, z("log.txt")));
    ask(message({IOCTL | (7u << 16), 0xA, 0xB}));
    EXPECT_EQ(server_->err(), "OPEN 41 180 'log.txt'\n"
                              "Opening \"log.txt\" on channel 0.\n"
                              "open<- 0 0\n"
                              "WRITE 0 2\n"
                              "write<- 0 2\n"
                              "CLOSE 0\n"
                              "Closing channel 0.\n"
                              "close<- 0\n"
                              "DEL 'log.txt'\n"
                              "Deleting \"log.txt\".\n"
                              "del<- 0\n"
                              "IOCTL 7 A B\n"
                              "ioctl<- 16\n");
}

// A reset of the board (here by cardreset) empties the table: old handles
// are dead, and the next open does not start at slot 0 again.
TEST_F(Cardfs, BoardResetEmptiesTheTable)
{
    start({"-d"});
    EXPECT_EQ(open_file("a.txt", create_write)[1], 0u);
    Ran reset = run("cardreset", {});
    EXPECT_EQ(reset.status, 0) << reset.out << reset.err;
    EXPECT_EQ(reset.out, "DeviceIoControl RESET succeeded\n");
    EXPECT_TRUE(
        drvtest::eventually([&] { return server_->err().find("Target reset\n") != std::string::npos; }));
    EXPECT_EQ(ask(message({CLOSE})), std::vector<uint32_t>{22});
    EXPECT_EQ(open_file("b.txt", create_write), (std::vector<uint32_t>{0, 1u << 16}));
}

// A reset while cardfs serves a request, reading nothing from the channel
// (here its open of a named pipe waits for a writer), is not missed: the
// reply in hand is not sent and the table is emptied all the same.
TEST_F(Cardfs, ResetWhileARequestIsServedIsNotMissed)
{
    start({"-d"});
    EXPECT_EQ(open_file("a.txt", create_write)[1], 0u);
    const std::string pipe = root_ + "/pipe";
    std::filesystem::remove(pipe);  // a repeated run finds the folder as it was left
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    send(message({OPEN, read_only, 0x180}, z("pipe")));
    ASSERT_TRUE(drvtest::eventually([&] { return server_->err().find("'pipe'\n") != std::string::npos; }));
    Ran reset = run("cardreset", {});
    ASSERT_EQ(reset.status, 0) << reset.out << reset.err;
    // A writer ends the wait of cardfs's open.
    int writer = -1;
    EXPECT_TRUE(drvtest::eventually([&] {
        writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
    }));
    EXPECT_TRUE(drvtest::eventually([&] {
        return server_->err().find("Target reset\n") != std::string::npos;
    })) << server_->err();
    if (writer >= 0)
        ::close(writer);
    EXPECT_EQ(board_->waiting(), 0u);  // no reply to the open
    EXPECT_EQ(ask(message({CLOSE})), std::vector<uint32_t>{22});
    EXPECT_EQ(open_file("b.txt", create_write), (std::vector<uint32_t>{0, 2u << 16}));
}

TEST_F(Cardfs, CommandLine)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string usage =
        "Usage: cardfs [-d] [-l] channel\n-d specifies that debug info should be printed on stderr.\n"
        "-l specifies that file opens and closes should be printed.\nchannel is a two-digit string indicating "
        "what channel should\n   should be opened. An example would be 00\n";
    const std::vector<Case> cases = {
        {{}, "No channel specified.\n" + usage},
        {{"-d", "-l"}, "No channel specified.\n" + usage},
        {{"0"}, "Channel '0' is invalid.\n" + usage},
        {{"000"}, "Channel '000' is invalid.\n" + usage},
        {{"0x"}, "Channel '0x' is invalid.\n" + usage},
        {{"55"}, "Device \\\\.\\QNVCARD55 not found. Make sure driver is started.\n"},
    };
    for (const Case& c : cases) {
        Ran r = run("cardfs", c.args, root_);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
    // The channel is busy while another process holds it.
    drvtest::Child holder({program("tests/channel_probe"), "QNVCARD00", "3", "--hold"});
    ASSERT_NE(holder.wait_for("open ").find("open 00000000"), std::string::npos);
    Ran r = run("cardfs", {"00"}, root_);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Can't open \\\\.\\QNVCARD00: 16\n");
}

// A board that stays offline is given up after the retries allowed.
TEST_F(Cardfs, OfflineBoardEndsTheServerAfterItsRetries)
{
    card_->lose_cookie();
    std::string err_path = dir_ + "/err.txt";
    FILE* err = std::fopen(err_path.c_str(), "w+");
    utils::Tool_env env;
    env.err = err;
    env.retry_limit = 3;
    env.retry_ms = 10;
    const char* argv[] = {"cardfs", "-d", "00", nullptr};
    int status = utils::cardfs_main(3, const_cast<char**>(argv), env);
    std::fclose(err);
    EXPECT_EQ(status, 1);
    std::vector<uint8_t> text = read_file(err_path);
    EXPECT_EQ(std::string(text.begin(), text.end()),
              "Target reset\nTarget reset\nTarget reset\nTarget reset\nUnexpected error in ReadFile: " +
                  std::to_string(EHOSTDOWN) + "\n");
}

}  // namespace

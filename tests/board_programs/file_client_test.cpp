// The board's file client against cardfs as a user runs it (a process on
// the driver served here): whole files written, read and deleted, host
// errors, and requests no one answers.
#include <filesystem>
#include <fstream>

#include "../driver/child_process.h"
#include "../driver/served_fixture.h"
#include "driver/board/file_client.h"

using namespace drvtest;

namespace {

class File_client_test : public Served_fixture {
protected:
    void SetUp() override
    {
        Served_fixture::SetUp();
        card_ = &add_card(0, 1);
        root_ = dir_ + "/served";
        std::filesystem::create_directories(root_);
    }
    void start(std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        client_ = std::make_shared<qnvboard::File_client>(card_->channel(3), timeout);
        card_->set_program(3, client_);
        serve();
    }
    void start_cardfs()
    {
        cardfs_ = std::make_unique<Child>(std::vector<std::string>{program("utils/cardfs"), "-l", "03"},
                                          std::vector<std::string>{}, root_);
        ASSERT_TRUE(cardfs_->started());
    }
    // Waits for an operation's end; its error.
    struct Result {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        int error = -100;
        std::vector<uint8_t> data;
    };
    std::shared_ptr<Result> result() { return std::make_shared<Result>(); }
    static qnvboard::File_client::Done done(const std::shared_ptr<Result>& r)
    {
        return [r](int e) {
            std::lock_guard<std::mutex> lk(r->m);
            r->error = e;
            r->done = true;
            r->cv.notify_all();
        };
    }
    static int wait(const std::shared_ptr<Result>& r)
    {
        std::unique_lock<std::mutex> lk(r->m);
        if (!r->cv.wait_for(lk, std::chrono::milliseconds(patience_ms), [&] { return r->done; }))
            return -200;
        return r->error;
    }

    Card_model* card_ = nullptr;
    std::string root_;
    std::shared_ptr<qnvboard::File_client> client_;
    std::unique_ptr<Child> cardfs_;
};

TEST_F(File_client_test, WritesReadsAndDeletesHostFiles)
{
    start();
    start_cardfs();
    const std::vector<uint8_t> data = pattern(10000, 3);  // reads take three pieces
    auto w = result();
    ASSERT_EQ(client_->write_file("a.bin", data, done(w)), 0);
    EXPECT_EQ(client_->write_file("b.bin", data, done(result())), EBUSY);  // one operation at a time
    ASSERT_EQ(wait(w), 0);
    std::ifstream f(root_ + "/a.bin", std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()),
              data);

    auto r = result();
    ASSERT_EQ(client_->read_file(
                  "a.bin",
                  [r](const std::vector<uint8_t>& b) {
                      std::lock_guard<std::mutex> lk(r->m);
                      r->data.insert(r->data.end(), b.begin(), b.end());
                  },
                  done(r)),
              0);
    ASSERT_EQ(wait(r), 0);
    EXPECT_EQ(r->data, data);

    auto empty = result();
    ASSERT_EQ(client_->write_file("empty.txt", {}, done(empty)), 0);
    EXPECT_EQ(wait(empty), 0);
    EXPECT_TRUE(std::filesystem::exists(root_ + "/empty.txt"));
    EXPECT_EQ(std::filesystem::file_size(root_ + "/empty.txt"), 0u);

    auto d = result();
    ASSERT_EQ(client_->delete_file("a.bin", done(d)), 0);
    EXPECT_EQ(wait(d), 0);
    EXPECT_FALSE(std::filesystem::exists(root_ + "/a.bin"));

    // The host's errors come back as they are.
    auto missing = result();
    ASSERT_EQ(client_->read_file("a.bin", nullptr, done(missing)), 0);
    EXPECT_EQ(wait(missing), ENOENT);
    auto outside = result();
    ASSERT_EQ(client_->write_file("../x", data, done(outside)), 0);
    EXPECT_EQ(wait(outside), EACCES);
    EXPECT_EQ(client_->delete_file(std::string(qnvboard::File_client::longest_name + 1, 'n'), done(result())),
              EINVAL);
    EXPECT_EQ(client_->delete_file("", done(result())), EINVAL);
    // Every open was closed again.
    EXPECT_TRUE(eventually([&] {
        const std::string& e = cardfs_->err();
        return std::count(e.begin(), e.end(), '\n') == 7;  // 3 opens, 3 closes, 1 delete
    })) << cardfs_->err();
}

// No one serves the channel: the operation ends after the time-out. When
// cardfs comes, it answers what was left; the client takes those answers
// off the channel and closes the file it had opened, and the next
// operation goes through.
TEST_F(File_client_test, UnansweredOperationsEndAndTheirAnswersAreTakenOff)
{
    start(std::chrono::milliseconds(300));
    auto w = result();
    ASSERT_EQ(client_->write_file("late.txt", drvtest::bytes("late\n"), done(w)), 0);
    EXPECT_EQ(wait(w), ETIMEDOUT);
    start_cardfs();
    // The open left behind is answered and closed again by itself.
    ASSERT_TRUE(eventually([&] {
        return cardfs_->err().find("Opening \"late.txt\" on channel 0.\nClosing channel 0.\n") !=
               std::string::npos;
    })) << cardfs_->err();
    EXPECT_TRUE(std::filesystem::exists(root_ + "/late.txt"));
    // The next operation's answers are its own (on a loaded machine one
    // may take longer than this short time-out: it is tried again).
    int e = ETIMEDOUT;
    for (int i = 0; i < 100 && e == ETIMEDOUT; ++i) {
        auto w2 = result();
        ASSERT_EQ(client_->write_file("next.txt", drvtest::bytes("next\n"), done(w2)), 0);
        e = wait(w2);
    }
    EXPECT_EQ(e, 0);
    std::ifstream f(root_ + "/next.txt");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "next\n");
}

TEST_F(File_client_test, AResetEndsTheOperationSilently)
{
    start();
    auto w = result();
    ASSERT_EQ(client_->write_file("x.txt", drvtest::bytes("x\n"), done(w)), 0);
    std::unique_ptr<Local_channel> ctl;
    ASSERT_EQ(Local_channel::open(*driver_, "QNVCARD00", 0, process(9), ctl), status_success);
    ASSERT_EQ(ctl->ioctl(IOCTL_QNVCARD_RESET).status, status_success);
    // The program that asked starts again with the board: no answer comes,
    // and the client takes a new operation.
    ASSERT_TRUE(eventually([&] { return client_->delete_file("x.txt", done(result())) == 0; }));
    std::unique_lock<std::mutex> lk(w->m);
    EXPECT_FALSE(w->done);
}

}  // namespace

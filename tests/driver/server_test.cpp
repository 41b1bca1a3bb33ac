// Channels through the daemon's socket and the client library: reads,
// writes and controls, time-outs and wake-ups, slots held by client
// processes, malformed clients, and the qnvcardd program itself.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

#include "child_process.h"
#include "driver/client/qnvcard.h"
#include "driver/client/wire.h"
#include "served_fixture.h"

using namespace drvtest;

namespace {

// Runs the daemon's server inside the test process and talks to it through its Unix socket, by way
// of the client library, of raw socket frames, or of helper processes where the identity of the
// client matters. SetUp must add the card and its channel programs before serve(); after that,
// channel 0 echoes what is written and channel 1 keeps it in recorder_, while card_ lets a test
// send from the board's side. Effects that reach the daemon only when a socket closes are polled
// with eventually(). The later fixtures shorten the time-outs, or start the real program and judge
// it by exit code and output.
class Driver_daemon : public Served_fixture {
protected:
    void SetUp() override
    {
        Served_fixture::SetUp();
        // The 2 given here is the slot that the status block must report in
        // ControlsThroughTheClientLibrary.
        card_ = &add_card(0, 2);
        card_->set_program(0, std::make_shared<Echo_program>());
        card_->set_program(1, recorder_);
        serve();
    }
    // Reports a failed open without ending the test, so the result can be null; a test that cannot
    // go on without the handle asserts on it as well.
    qnvcard* open_ok(const char* name, unsigned access)
    {
        qnvcard* h = nullptr;
        EXPECT_EQ(qnvcard_open(name, access, &h), QNVCARD_STATUS_SUCCESS) << name;
        return h;
    }
    // The helper takes a channel name and the access bits as a number; with --hold it keeps its
    // handle until its input is closed.
    std::string probe() const { return program("tests/channel_probe"); }
    Card_model* card_ = nullptr;
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(Driver_daemon, ReadAndWriteThroughTheClientLibrary)
{
    // At run time this literal reads \\.\QNVCARD00. Other tests open the bare name, so both
    // spellings have to be accepted.
    qnvcard* h = open_ok("\\\\.\\QNVCARD00", QNVCARD_READ | QNVCARD_WRITE);
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> m = pattern(300);
    uint32_t done = 0;
    EXPECT_EQ(qnvcard_write(h, m.data(), 300, &done, -1), QNVCARD_STATUS_SUCCESS);
    EXPECT_EQ(done, 300u);
    std::vector<uint8_t> got(200);
    // A message longer than the buffer is handed out in parts: of 300 bytes the first read takes
    // 200 and reports the overflow, and the remaining 100 stay queued for the next read, which
    // ends with plain success.
    EXPECT_EQ(qnvcard_read(h, got.data(), 200, &done, 5000), QNVCARD_STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(done, 200u);
    // The overflow status still delivers data, so callers must test a read with this helper and
    // not by comparing with the success status alone.
    EXPECT_TRUE(qnvcard_read_ok(QNVCARD_STATUS_BUFFER_OVERFLOW));
    std::vector<uint8_t> rest(200);
    EXPECT_EQ(qnvcard_read(h, rest.data(), 200, &done, 5000), QNVCARD_STATUS_SUCCESS);
    EXPECT_EQ(done, 100u);
    got.resize(200);
    // Only the first 100 bytes of rest were filled, as done says; the other 100 are still the
    // vector's zeros and must not be compared.
    got.insert(got.end(), rest.begin(), rest.begin() + 100);
    EXPECT_EQ(got, m);
    qnvcard_close(h);
}

TEST_F(Driver_daemon, ControlsThroughTheClientLibrary)
{
    // Access 0 asks for neither the reader nor the writer slot; status, read mode and reset must
    // all work on such a handle.
    qnvcard* h = open_ok("QNVCARD01", 0);
    uint8_t sb[QNVCARD_STATUS_BLOCK_SIZE];
    uint32_t done = 0;
    EXPECT_EQ(qnvcard_ioctl(h, IOCTL_QNVCARD_GET_STATUS, nullptr, 0, sb, sizeof sb, &done),
              QNVCARD_STATUS_SUCCESS);
    EXPECT_EQ(done, 220u);
    EXPECT_EQ(word(std::vector<uint8_t>(sb, sb + 8), 1), 2u);  // the slot
    // One byte less than the 220 the block needs is refused outright instead of being filled in
    // part.
    EXPECT_EQ(qnvcard_ioctl(h, IOCTL_QNVCARD_GET_STATUS, nullptr, 0, sb, 219, &done),
              QNVCARD_STATUS_INVALID_BUFFER_SIZE);
    uint32_t mode = 0;
    uint8_t out[4];
    EXPECT_EQ(qnvcard_ioctl(h, IOCTL_QNVCARD_SET_READ_MODE, &mode, 4, out, 4, &done), QNVCARD_STATUS_SUCCESS);
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(qnvcard_ioctl(h, IOCTL_QNVCARD_RESET, nullptr, 0, nullptr, 0, &done), QNVCARD_STATUS_SUCCESS);
    EXPECT_EQ(card_->resets(), 1);
    qnvcard_close(h);
}

TEST_F(Driver_daemon, NamesThatDoNotExist)
{
    qnvcard* h = nullptr;
    // The first digit is the card and the second the channel. Only card 0 was added, so card 1
    // channel 0 does not exist.
    EXPECT_EQ(qnvcard_open("QNVCARD10", QNVCARD_READ, &h), QNVCARD_STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(qnvcard_open("COM1", QNVCARD_READ, &h), QNVCARD_STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(h, nullptr);
    // A socket path nobody serves gives the same status as an unknown name, so a caller has one
    // "not there" result to handle. This comes after the other opens because they need the real
    // socket.
    setenv("QNVCARD_SOCKET", (dir_ + "/nobody.sock").c_str(), 1);  // no daemon there
    EXPECT_EQ(qnvcard_open("QNVCARD00", QNVCARD_READ, &h), QNVCARD_STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(qnvcard_errno(QNVCARD_STATUS_OBJECT_NAME_NOT_FOUND), ENOENT);
    EXPECT_EQ(qnvcard_errno(QNVCARD_STATUS_DEVICE_OFF_LINE), EHOSTDOWN);
    // An overflow maps to 0, no error, because the read did deliver bytes.
    EXPECT_EQ(qnvcard_errno(QNVCARD_STATUS_BUFFER_OVERFLOW), 0);
}

TEST_F(Driver_daemon, ReadThatTimesOutIsCancelled)
{
    qnvcard* h = open_ok("QNVCARD01", QNVCARD_READ | QNVCARD_WRITE);
    uint8_t b[16];
    // Starts at 99 so that the 0 expected below proves the timed-out read wrote the count.
    uint32_t done = 99;
    // The timed-out read must be withdrawn on the daemon's side too. If it stayed queued, it would
    // swallow the "late" message sent next and the second read would find nothing.
    EXPECT_EQ(qnvcard_read(h, b, sizeof b, &done, 100), QNVCARD_STATUS_IO_TIMEOUT);
    EXPECT_EQ(done, 0u);
    // The channel goes on working.
    card_->channel(1).send(bytes("late"));
    EXPECT_EQ(qnvcard_read(h, b, sizeof b, &done, 5000), QNVCARD_STATUS_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), done), "late");
    qnvcard_close(h);
}

TEST_F(Driver_daemon, OverlappedReadWithWake)
{
    qnvcard* h = open_ok("QNVCARD01", QNVCARD_READ | QNVCARD_WRITE);
    // This buffer belongs to the started read until that read completes, so it has to outlive io.
    uint8_t b[64];
    qnvcard_io* io = nullptr;
    ASSERT_EQ(qnvcard_start_read(h, b, sizeof b, &io), QNVCARD_STATUS_SUCCESS);
    // The wait has three results, all seen in this test: 0 when the time runs out, -1 when another
    // thread wakes the handle, and 1 when the request is complete. The first two leave the read
    // running.
    EXPECT_EQ(qnvcard_io_wait(io, 50), 0);
    // The pause gives the main thread time to be inside its wait when the wake comes.
    std::thread waker([h] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        qnvcard_wake(h);
    });
    // The ten-second bound turns a lost wake into a failed comparison instead of a test that
    // hangs.
    EXPECT_EQ(qnvcard_io_wait(io, 10000), -1);
    waker.join();
    // A write on the same handle while the read waits.
    uint32_t done = 0;
    // The pending read must not hold up a write on its own handle. The length 8 leaves out the
    // literal's closing NUL, so the recorder gets just the text.
    EXPECT_EQ(qnvcard_write(h, "to board", 8, &done, 5000), QNVCARD_STATUS_SUCCESS);
    std::vector<uint8_t> got;
    ASSERT_TRUE(recorder_->next(got));
    EXPECT_EQ(got, bytes("to board"));
    // Only now is there data for the read started at the top, which shows that neither the
    // time-out nor the wake cancelled it.
    card_->channel(1).send(bytes("to host"));
    EXPECT_EQ(qnvcard_io_wait(io, 5000), 1);
    EXPECT_EQ(qnvcard_io_result(io, &done), QNVCARD_STATUS_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), done), "to host");
    qnvcard_io_free(io);
    qnvcard_close(h);
}

TEST_F(Driver_daemon, SlotsBelongToClientProcesses)
{
    // The reader slot has to be held by a separate process, since the test is about which process
    // owns it. Waiting for the "open" line makes sure the slot is taken before the test tries it.
    Child holder({probe(), "QNVCARD00", "1", "--hold"});
    ASSERT_TRUE(holder.started());
    ASSERT_NE(holder.wait_for("open ").find("open 00000000"), std::string::npos) << holder.err();
    qnvcard* h = nullptr;
    EXPECT_EQ(qnvcard_open("QNVCARD00", QNVCARD_READ, &h), QNVCARD_STATUS_DEVICE_BUSY);
    // Asking for both slots while one is taken fails as a whole. The refused open must not keep
    // the writer slot, or the write-only open that follows would fail.
    EXPECT_EQ(qnvcard_open("QNVCARD00", QNVCARD_READ | QNVCARD_WRITE, &h), QNVCARD_STATUS_DEVICE_BUSY);
    qnvcard* w = open_ok("QNVCARD00", QNVCARD_WRITE);
    // Another process asking for the writer slot now is busy too.
    Child second({probe(), "QNVCARD00", "2"});
    EXPECT_NE(second.wait_for("open ").find("open 80000011"), std::string::npos);
    EXPECT_EQ(second.wait_exit(), 1);
    // The holder lets go: the reader slot is free.
    holder.close_input();
    EXPECT_EQ(holder.wait_exit(), 0);
    // The daemon learns of the holder's end through its socket, which can be a moment after the
    // process has exited, so the open is retried. Each successful try closes its handle again.
    EXPECT_TRUE(eventually([&] {
        qnvcard* r = nullptr;
        if (qnvcard_open("QNVCARD00", QNVCARD_READ, &r) != QNVCARD_STATUS_SUCCESS)
            return false;
        qnvcard_close(r);
        return true;
    }));
    qnvcard_close(w);
}

TEST_F(Driver_daemon, KilledClientGivesItsSlotsBack)
{
    // Access 3 takes the reader and the writer slot together.
    Child holder({probe(), "QNVCARD01", "3", "--hold"});
    ASSERT_NE(holder.wait_for("open ").find("open 00000000"), std::string::npos) << holder.err();
    qnvcard* h = nullptr;
    EXPECT_EQ(qnvcard_open("QNVCARD01", QNVCARD_WRITE, &h), QNVCARD_STATUS_DEVICE_BUSY);
    // A killed process cannot send a close, so the daemon has to give the slots back on the broken
    // connection alone.
    holder.signal(SIGKILL);
    holder.wait_exit();
    // Asking for both accesses at once succeeds only when both slots are free again.
    EXPECT_TRUE(eventually([&] { return qnvcard_open("QNVCARD01", QNVCARD_READ | QNVCARD_WRITE, &h) == 0; }));
    qnvcard_close(h);
}

TEST_F(Driver_daemon, OwnerOnlyControlsByPeerUser)
{
    // Only root may start the helper under another user id, so the test is skipped elsewhere.
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    // Let another user reach the socket; the daemon then decides by its peer's user.
    for (std::filesystem::path p = dir_; p != "/tmp" && p.has_parent_path(); p = p.parent_path())
        ::chmod(p.c_str(), 0711);
    ::chmod(socket_.c_str(), 0666);
    Child other(
        {probe(), "QNVCARD01", "0", "--uid", "65534", "--control", "0x90002004", "--control", "0x90002000"});
    // Waits for the line of the second control, so the result of the first is in the text as well.
    std::string out = other.wait_for("control 90002000");
    EXPECT_NE(out.find("control 90002004 C0000022"), std::string::npos) << out << other.err();
    EXPECT_NE(out.find("control 90002000 00000000"), std::string::npos) << out;
    // The refused control must not have reached the card, so the count of resets stays at 0.
    EXPECT_EQ(card_->resets(), 0);
}

// Clients that do not speak the protocol lose their connection; nobody else
// notices.
TEST_F(Driver_daemon, MalformedClientsAreDropped)
{
    // Sends the bytes on a fresh connection and returns the last recv result: 0 when the daemon
    // closed the connection, -1 when nothing came for five seconds. Comparing with 0 therefore
    // tells a dropped client from one that is merely ignored.
    auto raw = [&](const std::vector<uint8_t>& bytes_out) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, socket_.c_str());
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::send(fd, bytes_out.data(), bytes_out.size(), MSG_NOSIGNAL);
        // The daemon closes the connection: the read ends.
        char b[64];
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ssize_t n;
        // Skips whatever the daemon may still send before it closes; only the end of the stream
        // counts.
        while ((n = ::recv(fd, b, sizeof b, 0)) > 0) {
        }
        ::close(fd);
        return n;
    };
    // A frame starts with a four-byte length, low byte first, that counts the type byte and the
    // body. These bytes announce 2147483647 and then carry a single one.
    EXPECT_EQ(raw({0xFF, 0xFF, 0xFF, 0x7F, 1}), 0);  // absurd length
    // Length 5 is the type byte plus four bytes of body, so this frame is well formed and wrong
    // only in coming before an open.
    EXPECT_EQ(raw({5, 0, 0, 0, 2, 1, 0, 0, 0}), 0);  // a read before any open
    EXPECT_EQ(raw({1, 0, 0, 0, 0x33}), 0);           // unknown type
    // An open carries a four-byte access value and then the name, so one byte of body cannot hold
    // even the access.
    EXPECT_EQ(raw({2, 0, 0, 0, 1, 0}), 0);           // open too short
    qnvcard* h = open_ok("QNVCARD00", QNVCARD_READ | QNVCARD_WRITE);
    uint32_t done = 0;
    EXPECT_EQ(qnvcard_write(h, "ok", 2, &done, 5000), QNVCARD_STATUS_SUCCESS);
    qnvcard_close(h);
    // Neither the four dropped connections nor the closed handle may leave an entry behind in the
    // server.
    EXPECT_TRUE(eventually([&] { return server_->connections() == 0; }));
}

TEST_F(Driver_daemon, RequestsInFlightPerClientAreBounded)
{
    qnvcard* h = open_ok("QNVCARD01", QNVCARD_READ);
    std::vector<qnvcard_io*> ios;
    // One more read than the limit, each with its own buffer. The vectors are all made up front,
    // so the addresses given to the pending reads do not move.
    std::vector<std::vector<uint8_t>> bufs(Server::max_pending_per_connection + 1, std::vector<uint8_t>(8));
    for (auto& b : bufs) {
        qnvcard_io* io = nullptr;
        // Even the read past the limit starts with success; its refusal arrives later as the
        // result of the request.
        ASSERT_EQ(qnvcard_start_read(h, b.data(), 8, &io), QNVCARD_STATUS_SUCCESS);
        ios.push_back(io);
    }
    EXPECT_EQ(qnvcard_io_wait(ios.back(), 5000), 1);
    EXPECT_EQ(qnvcard_io_result(ios.back(), nullptr), QNVCARD_STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(qnvcard_io_wait(ios.front(), 0), 0);  // the others wait for data
    // The first read at least is still waiting here, so freeing has to cope with a request that
    // has not finished.
    for (auto* io : ios)
        qnvcard_io_free(io);
    qnvcard_close(h);
}

// Connections a client process holds without a word: count idle ones, one
// stopped inside a frame, and with open_one one more that opened a
// handle; they stay until the holder is let go (its input closed).
class Connection_holder {
public:
    // Forks a child that makes the connections, reports through one pipe and then waits on the
    // other. The child has to be a process of its own because the daemon counts connections per
    // process. If a pipe or the fork fails, ready() stays false.
    Connection_holder(const std::string& socket, int count, bool open_one)
    {
        int ready[2], go[2];
        if (pipe(ready) != 0 || pipe(go) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            // The results of the calls are not checked, since the daemon may turn away connections
            // over its limit. The descriptors are left open on purpose and close with the process.
            auto connected = [&] {
                int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un a{};
                a.sun_family = AF_UNIX;
                std::strcpy(a.sun_path, socket.c_str());
                ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
                return fd;
            };
            for (int i = 0; i < count; ++i)
                connected();
            // Two of the four length bytes, so the daemon is left in the middle of a frame.
            // MSG_NOSIGNAL keeps the child alive if this connection was already closed.
            const uint8_t half[2] = {9, 0};
            ::send(connected(), half, sizeof half, MSG_NOSIGNAL);
            if (open_one) {
                std::vector<uint8_t> f = qnvcard_wire::begin(qnvcard_wire::open);
                qnvcard_wire::put_u32(f, QNVCARD_READ);
                const std::string name = "QNVCARD00";
                f.insert(f.end(), name.begin(), name.end());
                qnvcard_wire::finish(f);
                const int fd = connected();
                ::send(fd, f.data(), f.size(), MSG_NOSIGNAL);
                // Waiting for the answer makes sure the open has been dealt with before the child
                // reports that it is ready.
                uint8_t reply[64];
                ::recv(fd, reply, sizeof reply, 0);
            }
            char c = 1;
            if (::write(ready[1], &c, 1) != 1)
                _exit(1);
            ::read(go[0], &c, 1);
            // _exit leaves without running the exit handlers and flushing the buffers copied from
            // the test process.
            _exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        go_ = go[1];
        char c = 0;
        // The parent has closed its own write end first, so a child that dies early makes this
        // read return 0 and ready_ false instead of blocking.
        ready_ = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    // Closing the pipe ends the child's last read, and only then can it be waited for; the other
    // way round both processes would wait for ever.
    ~Connection_holder()
    {
        if (go_ >= 0)
            ::close(go_);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    int go_ = -1;
    bool ready_ = false;
};

// A client process holding 300 connections without a word locks nobody
// out: one process holds a share of the connections at most.
TEST_F(Driver_daemon, IdleConnectionsOfOneProcessLockNobodyOut)
{
    Connection_holder holder(socket_, 300, false);
    ASSERT_TRUE(holder.ready());
    // Checked before the test opens its own handle, whose connection would add one to the count.
    EXPECT_LE(server_->connections(), Server::max_connections_per_process);
    qnvcard* h = open_ok("QNVCARD00", QNVCARD_READ | QNVCARD_WRITE);
    ASSERT_NE(h, nullptr);
    uint32_t done = 0;
    EXPECT_EQ(qnvcard_write(h, "ok", 2, &done, 5000), QNVCARD_STATUS_SUCCESS);
    qnvcard_close(h);
}

// Serves with an idle time-out of 500 ms and a session time-out of 2500 ms, far enough apart for a
// test to see the state between them. Channel 1 only records and sends nothing of its own, so a
// read on it stays pending.
class Driver_daemon_timeouts : public Served_fixture {
protected:
    void SetUp() override
    {
        Served_fixture::SetUp();
        add_card(0, 2).set_program(1, std::make_shared<Recorder>());
        serve([](Server& s) {
            s.set_idle_timeout(std::chrono::milliseconds(500));
            s.set_session_timeout(std::chrono::milliseconds(2500));
        });
    }
};

// A connection that opened no handle or stopped inside a frame is closed
// after the idle time-out, an open handle with nothing running after the
// session time-out, and one whose request runs is never closed for it.
TEST_F(Driver_daemon_timeouts, IdleConnectionsAreClosedAfterTheirTimeOut)
{
    qnvcard* reading = nullptr;
    ASSERT_EQ(qnvcard_open("QNVCARD01", QNVCARD_READ, &reading), QNVCARD_STATUS_SUCCESS);
    std::vector<uint8_t> buf(8);
    qnvcard_io* io = nullptr;
    ASSERT_EQ(qnvcard_start_read(reading, buf.data(), 8, &io), QNVCARD_STATUS_SUCCESS);
    // With the reading handle that makes 43 connections: 40 idle, one inside a frame, one with an
    // open handle, and the test's own. The count should drop to 2 and then to 1.
    Connection_holder holder(socket_, 40, true);
    ASSERT_TRUE(holder.ready());
    // The idle ones and the one inside a frame go; the open handle stays.
    EXPECT_TRUE(eventually([&] { return server_->connections() == 2; }, 3000)) << server_->connections();
    // Then the open handle with nothing running goes too.
    EXPECT_TRUE(eventually([&] { return server_->connections() == 1; }, 5000)) << server_->connections();
    // The reading connection is older than the one just closed, so it has already outlived the
    // session time-out; the extra second gives a wrong closing time to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(server_->connections(), 1u);
    EXPECT_EQ(qnvcard_io_wait(io, 0), 0);  // still waiting for data
    qnvcard_io_free(io);
    qnvcard_close(reading);
}

// The daemon program as a user starts it.
class Driver_daemon_program : public Driver_fixture {};

// QNVCARD12 is channel 2 of the second card, so one open shows that both cards exist and that the
// program chosen for channel 2 runs on the second card too.
TEST_F(Driver_daemon_program, ServesTwoCardsAndStopsOnSignal)
{
    std::string sock = dir_ + "/run/qnvcard.sock";
    Child d({std::string(KIT_BINARY_DIR) + "/driver/qnvcardd", "--socket", sock, "--settings",
             dir_ + "/QNVCARD.ini", "--cards", "2", "--log-stderr", "--program", "2=echo"});
    ASSERT_TRUE(d.started());
    setenv("QNVCARD_SOCKET", sock.c_str(), 1);
    qnvcard* h = nullptr;
    // The daemon needs a moment to create its socket after the start, so the open is retried.
    ASSERT_TRUE(eventually([&] { return qnvcard_open("QNVCARD12", QNVCARD_READ | QNVCARD_WRITE, &h) == 0; }))
        << d.err();
    uint32_t done = 0;
    EXPECT_EQ(qnvcard_write(h, "echo?", 5, &done, 5000), QNVCARD_STATUS_SUCCESS);
    char b[16];
    EXPECT_EQ(qnvcard_read(h, b, sizeof b, &done, 5000), QNVCARD_STATUS_SUCCESS);
    EXPECT_EQ(std::string(b, done), "echo?");
    qnvcard* none = nullptr;
    EXPECT_EQ(qnvcard_open("QNVCARD20", 0, &none), QNVCARD_STATUS_OBJECT_NAME_NOT_FOUND);

    // A second daemon on the same socket refuses to start.
    Child again({std::string(KIT_BINARY_DIR) + "/driver/qnvcardd", "--socket", sock, "--settings",
                 dir_ + "/QNVCARD.ini", "--log-stderr"});
    // Exit code 1 means the daemon could not start; wrong options give 2, as BadOptions checks.
    EXPECT_EQ(again.wait_exit(), 1);
    EXPECT_NE(again.err().find("another daemon serves"), std::string::npos) << again.err();

    qnvcard_close(h);
    d.signal(SIGTERM);
    EXPECT_EQ(d.wait_exit(), 0) << d.err();
    // A stop by SIGTERM is orderly: exit code 0, and the socket file is removed.
    EXPECT_FALSE(std::filesystem::exists(sock));
    EXPECT_NE(d.err().find("QNVCARD Driver Successfully Started, (qnvcard):  ."), std::string::npos)
        << d.err();
    // The variable belongs to the whole test process and now names a socket that is gone, so it
    // must not reach later tests.
    unsetenv("QNVCARD_SOCKET");
}

TEST_F(Driver_daemon_program, BadOptions)
{
    // The first entry names its type so that the braces form a list of vectors. Each entry is
    // copied because the program path is inserted in front, after which args[1] is the option
    // shown on failure.
    for (std::vector<std::string> args : {std::vector<std::string>{"--cards", "0"},
                                          {"--cards", "x"},
                                          {"--bogus"},
                                          {"--socket"},
                                          {"--program", "4=echo"},
                                          {"-p", "1=bogus"},
                                          {"--program"},
                                          {"--idle-timeout", "-3"},
                                          {"--session-timeout", "soon"},
                                          {"--idle-timeout"}}) {
        args.insert(args.begin(), std::string(KIT_BINARY_DIR) + "/driver/qnvcardd");
        Child d(args);
        EXPECT_EQ(d.wait_exit(), 2) << args[1];
    }
    Child bad({std::string(KIT_BINARY_DIR) + "/driver/qnvcardd", "-p", "1=bogus"});
    EXPECT_EQ(bad.wait_exit(), 2);
    EXPECT_EQ(
        bad.err(),
        "qnvcardd: --program: no program is called 'bogus' (there are debug, console, files, flash, wdb, "
        "flash+wdb, echo)\n");
    // Help that was asked for is no error: exit code 0, and the text goes to standard output.
    Child help({std::string(KIT_BINARY_DIR) + "/driver/qnvcardd", "-h"});
    EXPECT_EQ(help.wait_exit(), 0);
    EXPECT_NE(help.out().find("Usage: qnvcardd"), std::string::npos);
    EXPECT_NE(help.out().find("(default 0=debug 1=console 2=flash+wdb 3=files)\n"), std::string::npos)
        << help.out();
}

// A settings file the daemon cannot read is said so and left as it was: the
// daemon does not start rather than write its own few lines over it.
TEST_F(Driver_daemon_program, ASettingsFileItCannotReadIsReportedAndLeftAlone)
{
    std::string junk;
    // Since 251 is prime, each run of 251 bytes holds each value from 0 to 250 once, NUL and bytes
    // above 127 included.
    for (int i = 0; i < 3000; ++i)
        junk.push_back(char(i * 7 % 251));
    const struct {
        const char* what;
        std::string text;  // "" makes a folder at the path
    } cases[] = {
        {"not a settings file", junk},
        {"a line that is no setting", "[Cards\\0]\nBus=dword:00000000\nSlot = 2\n"},
        {"a folder", ""},
    };
    for (const auto& c : cases) {
        const std::string path = dir_ + "/unreadable.ini";
        // The cases share one path, and the one before may have left a file or a folder there.
        std::filesystem::remove_all(path);
        if (c.text.empty())
            std::filesystem::create_directory(path);
        else
            std::ofstream(path, std::ios::binary) << c.text;
        Child d({std::string(KIT_BINARY_DIR) + "/driver/qnvcardd", "--socket", dir_ + "/run/u.sock",
                 "--settings", path, "--log-stderr"});
        EXPECT_EQ(d.wait_exit(), 1) << c.what;
        EXPECT_NE(d.err().find("qnvcardd: cannot read the settings file '" + path + "'"), std::string::npos)
            << c.what << ": " << d.err();
        if (c.text.empty()) {
            EXPECT_TRUE(std::filesystem::is_directory(path)) << c.what;
        } else {
            std::ifstream f(path, std::ios::binary);
            const std::string now((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            // Compares inside EXPECT_TRUE so that a failure prints the two sizes and not thousands
            // of binary bytes.
            EXPECT_TRUE(now == c.text)
                << c.what << ": " << now.size() << " bytes now, " << c.text.size() << " before";
        }
    }
}

}  // namespace

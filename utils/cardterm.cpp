/*
 * Connects the keyboard and the screen to one channel of the board. Two threads share the channel
 * handle: run() on the main thread polls the keyboard and writes each key, while reader() prints
 * what arrives. A failure in either goes through fatal(), which records it and wakes the poll
 * through stop_fd_; in the other direction run() sets stopping_ and joins the reader. Only then is
 * the channel closed, as the reader uses it until it ends.
 */
#include "utils/cardterm.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "driver/client/qnvcard.h"
#include "platform/help.h"

namespace utils {

namespace {

const char usage_text[] = "cardterm channel\n"
                          "where channel is a two-digit string indicating what channel should\n"
                          "   should be opened. An example would be 00\n";

constexpr char ctrl_c = 3;

// Keys one at a time, without echo, Ctrl-C as a key. The terminal gets its
// settings back on every way out, signals included.
class Raw_keys {
public:
    // Does nothing when the descriptor is not a terminal, so piped input works as well.
    explicit Raw_keys(int fd) : fd_(fd)
    {
        if (!isatty(fd) || tcgetattr(fd, &saved_) != 0)
            return;
        termios raw = saved_;
        // Without ISIG Ctrl-C arrives as byte 3; without ICRNL Enter stays a carriage return, and
        // without IXON Ctrl-S and Ctrl-Q reach the board.
        raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
        raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(fd, TCSADRAIN, &raw) != 0)
            return;
        // Set before the handlers are installed, as on_signal() finds the saved settings through
        // it.
        active_ = this;
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        for (int s : {SIGTERM, SIGHUP, SIGQUIT})
            sigaction(s, &sa, nullptr);
        raw_ = true;
    }
    ~Raw_keys() { restore(); }
    // raw_ makes a second call do nothing: run() calls this itself and the destructor calls it
    // again.
    void restore()
    {
        if (!raw_)
            return;
        tcsetattr(fd_, TCSADRAIN, &saved_);
        raw_ = false;
        active_ = nullptr;
        for (int s : {SIGTERM, SIGHUP, SIGQUIT})
            signal(s, SIG_DFL);
    }

private:
    // Restores the terminal, then raises the signal again with its default action, so the program
    // still ends by that signal.
    static void on_signal(int sig)
    {
        if (active_)
            tcsetattr(active_->fd_, TCSANOW, &active_->saved_);
        signal(sig, SIG_DFL);
        raise(sig);
    }
    static inline Raw_keys* active_ = nullptr;
    int fd_;
    termios saved_{};
    bool raw_ = false;
};

class Terminal {
public:
    Terminal(qnvcard* h, const Tool_env& env) : h_(h), env_(env), stop_fd_(::eventfd(0, EFD_CLOEXEC)) {}
    ~Terminal()
    {
        if (stop_fd_ >= 0)
            ::close(stop_fd_);
    }

    int run();

private:
    void reader();
    // May be called from both threads; exchange() lets just the first message out. The write to
    // stop_fd_ makes the poll() in run() return.
    void fatal(const char* what, uint32_t status)
    {
        std::lock_guard<std::mutex> lk(err_m_);
        if (failed_.exchange(true))
            return;
        std::fprintf(env_.err, "ERROR: %s\nGetLastError = %d\n", what, qnvcard_errno(status));
        std::fflush(env_.err);
        uint64_t one = 1;
        ssize_t n = ::write(stop_fd_, &one, sizeof one);
        (void)n;
    }
    // The board is offline (being reset): say so, wait, try again. False
    // when it stayed offline too long.
    bool rebooted(int& tries)
    {
        {
            std::lock_guard<std::mutex> lk(err_m_);
            std::fprintf(env_.err, "Target rebooted\n");
            std::fflush(env_.err);
        }
        // tries belongs to the caller, which sets it to 0 after a success, so it counts offline
        // results in a row.
        if (++tries > env_.retry_limit)
            return false;
        sleep_ms(env_.retry_ms);
        return !stopping_;
    }

    qnvcard* h_;
    const Tool_env& env_;
    int stop_fd_;
    std::atomic<bool> failed_{false};
    std::atomic<bool> stopping_{false};
    std::mutex err_m_;
};

void Terminal::reader()
{
    uint8_t buf[256];
    int tries = 0;
    while (!stopping_) {
        qnvcard_io* io = nullptr;
        uint32_t s = qnvcard_start_read(h_, buf, sizeof buf, &io);
        if (s != QNVCARD_STATUS_SUCCESS) {
            fatal("ReadFile", s);
            return;
        }
        // Waits in slices, so the main thread can end the terminal at once.
        while (!stopping_ && qnvcard_io_wait(io, 100) != 1) {
        }
        uint32_t got = 0;
        s = qnvcard_io_result(io, &got);
        bool stop = stopping_;
        // Freed on each path, also when stopping, before buf is used again or goes out of scope.
        qnvcard_io_free(io);
        if (stop)
            return;
        if (s == QNVCARD_STATUS_DEVICE_OFF_LINE) {
            if (!rebooted(tries)) {
                fatal("ReadFile", s);
                return;
            }
            continue;
        }
        if (!qnvcard_read_ok(s)) {
            fatal("ReadFile", s);
            return;
        }
        tries = 0;
        std::fwrite(buf, 1, got, env_.out);
        std::fflush(env_.out);
    }
}

int Terminal::run()
{
    // h_ is closed on each way out of run(), so the caller must not close it.
    if (stop_fd_ < 0) {
        qnvcard_close(h_);
        return 1;
    }
    Raw_keys keys(env_.in_fd);
    std::thread t;
    try {
        t = std::thread([this] { reader(); });
    } catch (const std::system_error&) {
        fatal("Can't create read thread", QNVCARD_STATUS_INSUFFICIENT_RESOURCES);
        qnvcard_close(h_);
        return 1;
    }
    int tries = 0;
    for (;;) {
        pollfd p[2] = {{env_.in_fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        // After EINTR revents still holds the zeros set above, so the loop comes back here.
        if (::poll(p, 2, -1) < 0 && errno != EINTR)
            break;
        if (p[1].revents & POLLIN)
            break;
        // A hang-up without data lets read() return 0, which ends the terminal like Ctrl-C.
        if (!(p[0].revents & (POLLIN | POLLHUP)))
            continue;
        char key;
        ssize_t n = ::read(env_.in_fd, &key, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || key == ctrl_c)
            break;  // Ctrl-C, or no more keys
        // Each key is a message of its own; a key typed during a reset is
        // sent again until the board takes it.
        for (;;) {
            uint32_t done = 0;
            uint32_t s = qnvcard_write(h_, &key, 1, &done, -1);
            if (s == QNVCARD_STATUS_SUCCESS) {
                tries = 0;
                break;
            }
            if (s == QNVCARD_STATUS_DEVICE_OFF_LINE && rebooted(tries))
                continue;
            fatal("WriteFile", s);
            break;
        }
        if (failed_)
            break;
    }
    keys.restore();
    // The reader's pending read is cancelled; what the board still sends is
    // not shown.
    stopping_ = true;
    // Must follow the setting of stopping_, or the reader would go on waiting and the join would
    // not return.
    t.join();
    qnvcard_close(h_);
    return failed_ ? 1 : 0;
}

}  // namespace

int cardterm_main(int argc, char** argv, const Tool_env& env)
{
    if (platform::help_asked(argc, argv)) {
        std::fputs(usage_text, env.out);
        platform::print_manual_pointer(env.out, "cardterm");
        return 0;
    }
    if (argc != 2) {
        std::fputs(usage_text, env.err);
        return 1;
    }
    std::string name = channel_device(argv[1]);
    qnvcard* h = nullptr;
    uint32_t s = qnvcard_open(name.c_str(), QNVCARD_READ | QNVCARD_WRITE, &h);
    if (s == QNVCARD_STATUS_OBJECT_NAME_NOT_FOUND) {
        std::fprintf(env.err, "Device %s not found. Make sure driver is started.\n", name.c_str());
        return 1;
    }
    if (s != QNVCARD_STATUS_SUCCESS) {
        std::fprintf(env.err, "Can't open %s: %d\n", name.c_str(), qnvcard_errno(s));
        return 1;
    }
    Terminal term(h, env);
    return term.run();  // closes the channel
}

}  // namespace utils

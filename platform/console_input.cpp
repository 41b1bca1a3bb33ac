#include "platform/console_input.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

// The one terminal in raw mode, for the signal and exit paths. Handlers may
// only use async-signal-safe calls, so the saved settings live in plain
// storage written before raw mode starts.
struct termios g_saved;
std::atomic<int> g_raw_fd{-1};
bool g_hooks_installed = false;
struct sigaction g_old[5];
const int g_fatal[] = {SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGTSTP};

void restore_now()
{
    int fd = g_raw_fd.load();
    if (fd >= 0)
        tcsetattr(fd, TCSADRAIN, &g_saved);
}

void make_raw(int fd)
{
    struct termios t = g_saved;
    t.c_lflag &= ~(ICANON | ECHO | IEXTEN);
    t.c_iflag &= ~(ICRNL | INLCR | IXON | ISTRIP);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSADRAIN, &t);  // keeps what the user typed ahead
}

void on_signal(int sig)
{
    int saved_errno = errno;
    restore_now();
    if (sig == SIGTSTP) {
        // Stop with the terminal cooked; raw again when continued.
        signal(SIGTSTP, SIG_DFL);
        raise(SIGTSTP);
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGTSTP, &sa, nullptr);
        int fd = g_raw_fd.load();
        if (fd >= 0)
            make_raw(fd);
        errno = saved_errno;
        return;
    }
    // Fatal: hand over to the previous disposition and re-raise.
    for (unsigned i = 0; i < sizeof g_fatal / sizeof g_fatal[0]; ++i)
        if (g_fatal[i] == sig)
            sigaction(sig, &g_old[i], nullptr);
    raise(sig);
    errno = saved_errno;
}

void install_hooks()
{
    if (g_hooks_installed)
        return;
    g_hooks_installed = true;
    std::atexit(restore_now);
    for (unsigned i = 0; i < sizeof g_fatal / sizeof g_fatal[0]; ++i) {
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(g_fatal[i], &sa, &g_old[i]);
        // Keep an ignored signal ignored.
        if (g_old[i].sa_handler == SIG_IGN)
            sigaction(g_fatal[i], &g_old[i], nullptr);
    }
}

}  // namespace

bool is_terminal(int fd)
{
    return isatty(fd) == 1;
}

Raw_terminal::Raw_terminal(int fd) : fd_(fd) {}

Raw_terminal::~Raw_terminal()
{
    leave();
}

bool Raw_terminal::enter()
{
    if (raw_)
        return true;
    if (!is_terminal(fd_))
        return false;
    if (tcgetattr(fd_, &g_saved) != 0)
        return false;
    install_hooks();
    g_raw_fd.store(fd_);
    make_raw(fd_);
    raw_ = true;
    return true;
}

void Raw_terminal::leave()
{
    if (!raw_)
        return;
    restore_now();
    g_raw_fd.store(-1);
    raw_ = false;
}

int read_byte(int fd, int timeout_ms)
{
    for (;;) {
        if (timeout_ms >= 0) {
            struct pollfd p {
                fd, POLLIN, 0
            };
            int r = poll(&p, 1, timeout_ms);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                return -2;
            }
            if (r == 0)
                return -1;
        }
        unsigned char c;
        ssize_t n = read(fd, &c, 1);
        if (n == 1)
            return c;
        if (n < 0 && errno == EINTR)
            continue;
        return -2;
    }
}

}  // namespace platform

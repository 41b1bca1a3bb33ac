// Programs run as separate processes: standard input and output through
// pipes, standard error kept apart, exit status collected.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

// Runs one program as a child and gathers what it prints. The constructor makes three pipes and
// spawns the program; from then on its output reaches the two text buffers only when wait_for,
// out, err or wait_exit calls pump. There is no reader thread, so a child that prints a lot moves
// on only while one of these is called. The exit status is collected once and remembered, and the
// destructor kills a child that is still running.
extern char** environ;

namespace drvtest {

class Child {
public:
    // Starts argv[0] with the given arguments; extra_env entries ("NAME=value")
    // are added to this process's environment.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {},
          const std::string& cwd = "")
    {
        int in[2], out[2], err[2];
        // Close-on-exec keeps these six descriptors out of the child; only the copies made by dup2
        // survive there. Otherwise the child would hold the write end of its own input and never
        // see it end.
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        if (!cwd.empty())
            posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> env_store;
        for (char** e = environ; *e; ++e)
            env_store.push_back(*e);
        for (const auto& e : extra_env)
            env_store.push_back(e);
        // Pointers are taken only once env_store is complete, since a later push_back could move
        // the strings.
        std::vector<char*> env;
        for (auto& e : env_store)
            env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
        // args[0] is used as a path, with no search through PATH.
        if (posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), env.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
        // Non-blocking reads let pump return when a pipe is empty, so the time limits in wait_for
        // and wait_exit hold.
        fcntl(out_, F_SETFL, O_NONBLOCK);
        fcntl(err_, F_SETFL, O_NONBLOCK);
    }
    ~Child()
    {
        // The pid check matters: kill with -1 would signal every process this user may signal.
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            wait_exit(5000);
        }
        close_input();
        if (out_ >= 0)
            ::close(out_);
        if (err_ >= 0)
            ::close(err_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    void send(const std::string& s)
    {
        size_t at = 0;
        while (at < s.size() && in_ >= 0) {
            ssize_t n = ::write(in_, s.data() + at, s.size() - at);
            if (n <= 0)
                break;
            at += size_t(n);
        }
    }
    void close_input()
    {
        if (in_ >= 0)
            ::close(in_);
        in_ = -1;
    }

    // Standard output until it holds text (or the time is up); what came so
    // far. The default wait is long, for a loaded machine.
    std::string wait_for(const std::string& text, int ms = 60000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // Searches everything printed since the start, so text that came earlier returns at once
        // and text split over two reads is still found.
        while (out_text_.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{out_, POLLIN, 0};
            ::poll(&p, 1, 20);
            pump();
        }
        return out_text_;
    }
    const std::string& out()
    {
        pump();
        return out_text_;
    }
    const std::string& err()
    {
        pump();
        return err_text_;
    }

    // Exit status (or 128 + signal); -1 when it did not end in time.
    int wait_exit(int ms = 20000)
    {
        if (reaped_)
            return status_;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // Draining inside the loop keeps a child from blocking on a full pipe and so never
            // exiting.
            pump();
            int st = 0;
            pid_t r = ::waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                reaped_ = true;
                // Exit code 3 gives 3; death by SIGKILL (9) gives 137.
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                // Picks up what was written between the last pump and the exit.
                pump();
                return status_;
            }
            if (std::chrono::steady_clock::now() > end)
                return -1;
            ::usleep(2000);
        }
    }
    void signal(int sig)
    {
        // Once reaped, the pid may belong to another process.
        if (pid_ > 0 && !reaped_)
            ::kill(pid_, sig);
    }

private:
    void pump()
    {
        char buf[4096];
        ssize_t n;
        while (out_ >= 0 && (n = ::read(out_, buf, sizeof buf)) > 0)
            out_text_.append(buf, size_t(n));
        while (err_ >= 0 && (n = ::read(err_, buf, sizeof buf)) > 0)
            err_text_.append(buf, size_t(n));
    }
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    bool reaped_ = false;
    int status_ = -1;
    std::string out_text_, err_text_;
};

}  // namespace drvtest

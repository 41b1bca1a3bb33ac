// Runs the board agent qnvagent as a child process for the client's tests,
// and checks that rpcbind is there.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "sanitizer_options.h"

extern char** environ;

namespace testutil {

inline std::string agent_path()
{
    // Appended in place: g++ 12 misreads the temporary of a "+" here as an
    // out-of-bounds copy when this is inlined into a window test.
    std::string path(KIT_BINARY_DIR);
    path += "/debugclient/qnvagent";
    return path;
}

// True when the local rpcbind answers.
inline bool rpcbind_running()
{
    CLIENT* c = clnt_create("localhost", 100000, 3, "tcp");
    if (!c)
        return false;
    clnt_destroy(c);
    return true;
}

class AgentProcess {
public:
    AgentProcess() = default;
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;
    ~AgentProcess() { stop(); }

    // Starts qnvagent with args and waits for its "ready" line; the lines it
    // printed before are kept (lines()). With err_file, its standard error
    // goes there.
    bool start(const std::vector<std::string>& args, const std::string& err_file = "")
    {
        int out[2];
        if (pipe(out) != 0)
            return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        if (!err_file.empty())
            posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::vector<std::string> all{agent_path()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int r = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        if (r != 0) {
            close(out[0]);
            pid_ = -1;
            return false;
        }
        fd_ = out[0];
        return wait_line("qnvagent: ready");
    }

    // Stops the agent (SIGTERM, then SIGKILL) and reaps it.
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int st = 0;
            for (int i = 0; i < 300 && waitpid(pid_, &st, WNOHANG) == 0; ++i)
                usleep(10000);
            if (waitpid(pid_, &st, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &st, 0);
            }
            pid_ = -1;
        }
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

    // Kills the agent at once, as a board that goes away.
    void kill_now()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            int st = 0;
            waitpid(pid_, &st, 0);
            pid_ = -1;
        }
    }

    const std::vector<std::string>& lines() const { return lines_; }
    pid_t pid() const { return pid_; }

private:
    bool wait_line(const std::string& want)
    {
        std::string cur;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0)
                continue;
            char ch;
            if (read(fd_, &ch, 1) != 1)
                return false;
            if (ch != '\n') {
                cur += ch;
                continue;
            }
            lines_.push_back(cur);
            if (cur == want)
                return true;
            cur.clear();
        }
        return false;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::vector<std::string> lines_;
};

}  // namespace testutil

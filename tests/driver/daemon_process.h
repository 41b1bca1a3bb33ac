// qnvcardd as a user starts it, for the tests of the programs that use it:
// its socket and settings in the test's folder, the socket named in
// QNVCARD_SOCKET for the client library and for the programs the test
// starts; stopped with SIGTERM at the end.
#pragma once

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "driver/client/qnvcard.h"
#include "patience.h"

namespace drvtest {

class Daemon {
public:
    // options: more of qnvcardd's options (--program, --cards).
    explicit Daemon(const std::string& dir, std::vector<std::string> options = {})
        : socket_(dir + "/run/qnvcard.sock")
    {
        std::filesystem::create_directories(dir);
        std::vector<std::string> args{std::string(KIT_BINARY_DIR) + "/driver/qnvcardd",
                                      "--socket",
                                      socket_,
                                      "--settings",
                                      dir + "/QNVCARD.ini",
                                      "--log-stderr"};
        args.insert(args.end(), options.begin(), options.end());
        process_ = std::make_unique<Child>(args);
        setenv("QNVCARD_SOCKET", socket_.c_str(), 1);
    }
    ~Daemon()
    {
        process_->signal(SIGTERM);
        process_->wait_exit();
        unsetenv("QNVCARD_SOCKET");
    }
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // True once it serves the first card's channels.
    bool up()
    {
        return process_->started() && eventually([] {
                   qnvcard* h = nullptr;
                   if (qnvcard_open("QNVCARD00", 0, &h) != QNVCARD_STATUS_SUCCESS)
                       return false;
                   qnvcard_close(h);
                   return true;
               });
    }
    Child& process() { return *process_; }
    const std::string& socket() const { return socket_; }

private:
    std::string socket_;
    std::unique_ptr<Child> process_;
};

}  // namespace drvtest

// The driver served on a Unix socket in the test's folder, as qnvcardd
// serves it, with the socket named in QNVCARD_SOCKET for the client library
// and for the programs the test starts.
#pragma once

#include <cstdlib>
#include <functional>
#include <thread>

#include "driver/server.h"
#include "driver_fixture.h"

namespace drvtest {

class Served_fixture : public Driver_fixture {
protected:
    // Loads the driver over the cards added so far and starts serving,
    // with the server set up by configure first when given.
    void serve(const std::function<void(Server&)>& configure = nullptr)
    {
        ASSERT_TRUE(load());
        socket_ = dir_ + "/qnvcard.sock";
        server_ = std::make_unique<Server>(*driver_, socket_);
        if (configure)
            configure(*server_);
        std::string error;
        ASSERT_TRUE(server_->start(error)) << error;
        setenv("QNVCARD_SOCKET", socket_.c_str(), 1);
        thread_ = std::thread([this] { server_->run(); });
    }
    void TearDown() override
    {
        if (server_) {
            server_->stop();
            thread_.join();
            server_.reset();
        }
        unsetenv("QNVCARD_SOCKET");
        Driver_fixture::TearDown();
    }
    std::string program(const std::string& rel) const { return std::string(KIT_BINARY_DIR) + "/" + rel; }

    std::string socket_;
    std::unique_ptr<Server> server_;
    std::thread thread_;
};

}  // namespace drvtest

// In-process access to the driver: a channel handle with blocking and
// overlapped reads and writes, for programs and tests that hold the driver
// in their own process.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace qnvdrv {

struct Io_result {
    uint32_t status = 0;
    uint32_t information = 0;
    std::vector<uint8_t> data;  // read data or control output
};

// A request in flight.
class Pending_io {
public:
    // True once the request has completed; false on time-out (ms < 0: no limit).
    bool wait(int timeout_ms = -1);
    bool done() const;
    Io_result result() const;
    void cancel();

    void finish(Request& r);

private:
    friend class Local_channel;
    Driver* driver_ = nullptr;
    std::shared_ptr<Request> request_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    Io_result result_;
};

class Local_channel {
public:
    static uint32_t open(Driver& driver, const std::string& name, unsigned access, const Client& client,
                         std::unique_ptr<Local_channel>& out);
    ~Local_channel();  // cleanup and close
    void close();

    std::shared_ptr<Pending_io> start_read(uint32_t length);
    std::shared_ptr<Pending_io> start_write(std::vector<uint8_t> data);
    // Blocking forms: a request not done in time is cancelled and its
    // completion (maybe with data) is returned.
    Io_result read(uint32_t length, int timeout_ms = 5000);
    Io_result write(std::vector<uint8_t> data, int timeout_ms = 5000);
    Io_result write(const std::string& text, int timeout_ms = 5000)
    {
        return write(std::vector<uint8_t>(text.begin(), text.end()), timeout_ms);
    }
    Io_result ioctl(uint32_t code, std::vector<uint8_t> input = {}, uint32_t out_length = 0);
    const std::shared_ptr<File>& file() const { return file_; }

private:
    Local_channel(Driver& d, std::shared_ptr<File> f) : driver_(d), file_(std::move(f)) {}
    std::shared_ptr<Pending_io> make();
    Io_result finish(const std::shared_ptr<Pending_io>& p, int timeout_ms);
    Driver& driver_;
    std::shared_ptr<File> file_;
    bool closed_ = false;
};

}  // namespace qnvdrv

// The board's file client: the board's programs reach files of the host
// through cardfs serving this channel (requests 0xF201 to 0xF206, one
// message each, little-endian words). An operation (write a whole file,
// read one, delete one) is a run of requests, each sent when the reply to
// the one before came. A request left unanswered for the time-out ends
// the operation with ETIMEDOUT; its reply, should it still come, is taken
// off the channel and an open it made is closed again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/card_model.h"

namespace qnvboard {

class File_client : public qnvdrv::Channel_program {
public:
    // error: 0, the error number the host reported, or ETIMEDOUT when no
    // reply came.
    using Done = std::function<void(int error)>;
    using Data = std::function<void(const std::vector<uint8_t>&)>;

    static constexpr size_t longest_name = 283;  // with its zero, the rest of a 296-byte request
    static constexpr uint32_t read_piece = 4096;

    File_client(qnvdrv::Chip_channel& channel, std::chrono::milliseconds timeout);
    ~File_client() override;
    File_client(const File_client&) = delete;
    File_client& operator=(const File_client&) = delete;

    // Each starts one operation and returns 0; EBUSY while another is
    // under way and EINVAL for a name that does not fit a request, both
    // doing nothing. done runs once, on the chip's thread or on the
    // client's timer thread, without the client's lock; data gets a read's
    // bytes as they come.
    int write_file(const std::string& name, const std::vector<uint8_t>& data, Done done);
    int read_file(const std::string& name, Data data, Done done);
    int delete_file(const std::string& name, Done done);

    void on_message(qnvdrv::Chip_channel& ch, const std::vector<uint8_t>& m) override;
    void on_reset(qnvdrv::Chip_channel& ch) override;

private:
    enum class Op { none, write, read, remove };
    enum class Step { open, write, read, close, remove };
    struct Sent {
        Step step;
        bool abandoned = false;
    };

    int begin(Op op, const std::string& name, Done done);
    void request(Step step, const std::vector<uint8_t>& m);
    void send_close(bool abandoned);
    void finish(int error, Done* finished, int* result);
    void timer();

    qnvdrv::Chip_channel& ch_;
    const std::chrono::milliseconds timeout_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread timer_;

    // The operation under way.
    Op op_ = Op::none;
    std::string name_;
    std::vector<uint8_t> data_;
    Data on_data_;
    Done done_;
    uint32_t handle_ = 0;
    int error_ = 0;  // the first error of the operation
    std::chrono::steady_clock::time_point deadline_{};

    // Requests sent and not yet answered, oldest first.
    std::deque<Sent> sent_;
    bool data_follows_ = false;    // a read's bytes are the next message
    bool data_abandoned_ = false;  // ... of a read given up
};

}  // namespace qnvboard

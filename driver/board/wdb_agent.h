// The WDB debug agent of the board's RTOS as the model board runs it: ONC
// RPC calls in datagram style, each a frame (RFC 1055 escapes between END
// bytes) holding a 28-byte pseudo IPv4 and UDP header and the call, as the
// target server's back end (libwdbcard.so) sends them. The agent serves
// program 0x55555555 version 1 with two procedures: 0 answers nothing (a
// ping) and 1 answers its argument bytes as they came (a loop-back of the
// link); every other call gets the RPC error reply it calls for. Frames and
// calls are coded here apart from the back end's, so that one side's slip
// does not hide in the other's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "driver/card_model.h"

namespace qnvboard {

constexpr uint8_t slip_end = 0xC0, slip_esc = 0xDB, slip_esc_end = 0xDC, slip_esc_esc = 0xDD;
constexpr size_t pseudo_header_size = 28;

// A datagram as one frame: END, the escaped bytes, END.
std::vector<uint8_t> slip_frame(const std::vector<uint8_t>& datagram);

// Frames out of a byte stream: END bytes delimit them, escapes are undone
// (an escape before any other byte keeps that byte), and a frame longer
// than the limit is dropped whole.
class Slip_deframer {
public:
    explicit Slip_deframer(size_t limit) : limit_(limit) {}
    void feed(const uint8_t* data, size_t n, const std::function<void(const std::vector<uint8_t>&)>& frame);
    void clear();
    // Inside a frame: its start came, its end has not.
    bool in_frame() const { return started_; }

private:
    size_t limit_;
    std::vector<uint8_t> frame_;
    bool started_ = false, escape_ = false, too_long_ = false;
};

class Wdb_agent {
public:
    static constexpr uint32_t program = 0x55555555;
    static constexpr uint32_t version = 1;
    enum Procedure : uint32_t { ping = 0, loop_back = 1 };
    static constexpr size_t largest_datagram = 4096;

    // Bytes from the host; each reply goes out through reply as one frame.
    void feed(const uint8_t* data, size_t n, const std::function<void(const std::vector<uint8_t>&)>& reply);
    // The board was reset: a frame under way is gone.
    void reset();
    bool in_frame() const;

    // The reply datagram (pseudo header and RPC reply) to a datagram; empty
    // when it holds no call to answer.
    static std::vector<uint8_t> answer(const std::vector<uint8_t>& datagram);

private:
    mutable std::mutex m_;
    Slip_deframer deframer_{largest_datagram};
};

// The agent on a channel of the card model.
class Wdb_agent_program : public qnvdrv::Channel_program {
public:
    explicit Wdb_agent_program(std::shared_ptr<Wdb_agent> agent) : agent_(std::move(agent)) {}
    void on_message(qnvdrv::Chip_channel& ch, const std::vector<uint8_t>& m) override;
    void on_reset(qnvdrv::Chip_channel&) override { agent_->reset(); }

private:
    std::shared_ptr<Wdb_agent> agent_;
};

}  // namespace qnvboard

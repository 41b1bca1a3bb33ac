// The flash agent of the board's boot monitor: it answers flashtool's
// commands (HELO, INFO, DATA, INFL, FILL, WRIT) on a byte stream, a board
// channel or a serial line, loads images into its memory and programs the
// board's flash banks from them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/card_model.h"
#include "platform/zeroed_buffer.h"

namespace qnvboard {

// The flash parts as the agent reports them.
struct Flash_geometry {
    uint32_t cpu_revision = 0x69052000;
    int width = 16;  // bits: 16 or 32
    int unit = 8;    // N: the default bank size is N x width x 8 KiB
    // Each bank's type code (the low byte of its parts' device code); 0 for
    // a bank without parts. 0x52 is a 16 Mbit part with its boot block at
    // the bottom.
    std::array<uint8_t, 4> codes{0x52, 0, 0, 0};
    uint32_t bank_size = 0x200000;  // bytes of a bank with parts
};

class Flash_agent {
public:
    struct Command {
        std::string op;
        std::vector<uint32_t> words;
    };
    using Reply = std::function<void(const std::string&)>;
    // Who watches what the agent is asked (the tests): each command with its
    // words as read, and each data load with the CRC-32 the agent computed.
    struct Watch {
        std::function<void(const Command&)> command;
        std::function<void(const std::vector<uint8_t>& data, uint32_t crc)> data;
    };

    static constexpr uint32_t image_size = 0x800000;    // the image the agent builds
    static constexpr uint32_t receive_size = 0x900000;  // the most one DATA may load

    explicit Flash_agent(const Flash_geometry& geometry = {});
    Flash_agent(const Flash_agent&) = delete;
    Flash_agent& operator=(const Flash_agent&) = delete;

    void set_watch(Watch watch);
    // Bytes from the host, in order; each reply line goes out through reply.
    void feed(const uint8_t* data, size_t n, const Reply& reply);
    // The board was reset: a command under way and the image are gone; the
    // flash keeps what was written.
    void reset();
    // Between commands: no part of one is waiting.
    bool idle() const;
    // count bytes of a bank from offset; 0xFF where nothing was written and
    // nothing past the bank.
    std::vector<uint8_t> read_flash(int bank, uint32_t offset, uint32_t count) const;
    const Flash_geometry& geometry() const { return geometry_; }

private:
    void step(const Reply& reply);
    void run(const Command& c, const Reply& reply);
    uint8_t* image();
    std::vector<uint8_t>& bank(int b);
    uint32_t mode_bank_size(bool mode32) const;

    const Flash_geometry geometry_;
    mutable std::mutex m_;
    Watch watch_;
    std::vector<uint8_t> in_;                    // bytes of a command not yet whole
    std::vector<uint8_t> received_;              // what the last DATA loaded
    uint32_t receiving_ = 0;                     // DATA bytes still to come
    bool expect_lf_ = false;                     // the line feed after DATA's bytes
    platform::Zeroed_buffer image_;              // made on first use
    std::array<std::vector<uint8_t>, 4> flash_;  // each bank, made on first write
};

// The agent on a channel of the card model.
class Flash_agent_program : public qnvdrv::Channel_program {
public:
    explicit Flash_agent_program(std::shared_ptr<Flash_agent> agent) : agent_(std::move(agent)) {}
    void on_message(qnvdrv::Chip_channel& ch, const std::vector<uint8_t>& m) override;
    void on_reset(qnvdrv::Chip_channel&) override { agent_->reset(); }

private:
    std::shared_ptr<Flash_agent> agent_;
};

}  // namespace qnvboard

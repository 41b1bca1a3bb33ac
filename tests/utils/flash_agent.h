// A flash agent as the board's boot monitor runs it, for the flashtool
// tests: it answers HELO, INFO, DATA, INFL, FILL and WRIT on a byte stream
// (a board channel or a serial line) and keeps what it was sent.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "driver/card_model.h"

namespace tooltest {

// Plays the agent's end as a state machine over a byte stream. Bytes given to feed collect in in_,
// and step consumes them as text lines, binary commands or announced data, whichever its state
// calls for. Data reaches the flash in stages: DATA stores a payload, INFL unpacks the latest
// payload into image_, FILL zeroes part of image_, and WRIT copies a range of image_ to flash_.
// One mutex guards this state, and the public getters return copies, so a test can look while
// another thread feeds.
class Flash_agent {
public:
    struct Command {
        std::string op;
        std::vector<uint32_t> words;
    };
    using Reply = std::function<void(const std::string&)>;

    // width: 16 or 32; unit: N of the bank size; codes: the four bank codes.
    Flash_agent(int width, int unit, std::vector<uint8_t> codes, uint32_t bank_size)
        : width_(width), unit_(unit), codes_(std::move(codes)), flash_(bank_size, 0xFF), image_(0x800000, 0) {}

    // With 2 here, the third HELO is the first to be answered. Set these three switches before
    // bytes are fed, as step reads them while it runs.
    int ignore_helos = 0;      // greetings left unanswered
    bool bad_crc = false;      // answers DATA with a wrong CRC
    bool agent_lines = true;   // sends a "*" line before the INFO reply

    // The bytes may be cut at any point, since an unfinished piece waits for the next call. reply
    // runs with the mutex held, so it must not call back into this object.
    void feed(const uint8_t* p, size_t n, const Reply& reply) {
        std::lock_guard<std::mutex> lk(m_);
        in_.insert(in_.end(), p, p + n);
        step(reply);
    }

    // Holds the binary commands only; HELO is counted in helos_, and INFO leaves no record.
    std::vector<Command> commands() {
        std::lock_guard<std::mutex> lk(m_);
        return commands_;
    }
    std::vector<std::vector<uint8_t>> payloads() {
        std::lock_guard<std::mutex> lk(m_);
        return payloads_;
    }
    std::vector<uint32_t> crcs_sent() {
        std::lock_guard<std::mutex> lk(m_);
        return crcs_;
    }
    std::vector<uint8_t> flash() {
        std::lock_guard<std::mutex> lk(m_);
        return flash_;
    }
    int helos() {
        std::lock_guard<std::mutex> lk(m_);
        return helos_;
    }

private:
    // Least significant byte first. The caller must have checked that four bytes are there.
    static uint32_t le(const std::vector<uint8_t>& v, size_t at) {
        return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
    }

    // Loops until the input runs short, so one feed can complete several commands. Pending data is
    // taken before anything is parsed, because payload bytes could look like a command.
    void step(const Reply& reply) {
        for (;;) {
            if (receiving_ > 0) {
                size_t take = std::min<size_t>(receiving_, in_.size());
                payloads_.back().insert(payloads_.back().end(), in_.begin(), in_.begin() + long(take));
                in_.erase(in_.begin(), in_.begin() + long(take));
                receiving_ -= take;
                // If 6 bytes were announced and 4 have come, 2 stay due and the next feed goes on
                // from here.
                if (receiving_ > 0) return;
                expect_lf_ = true;
            }
            if (expect_lf_) {
                if (in_.empty()) return;
                in_.erase(in_.begin());  // the line feed after the data
                expect_lf_ = false;
                const auto& d = payloads_.back();
                uint32_t crc = uint32_t(crc32(0L, d.data(), uInt(d.size())));
                // One flipped bit keeps the reply well formed but makes its CRC wrong. crcs_
                // records the value as sent.
                if (bad_crc) crc ^= 1;
                crcs_.push_back(crc);
                char b[32];
                std::snprintf(b, sizeof b, "okda %08X\n", crc);
                reply(b);
                continue;
            }
            while (!in_.empty() && (in_[0] == '\n' || in_[0] == '\r')) in_.erase(in_.begin());
            if (in_.size() < 4) return;
            std::string op(in_.begin(), in_.begin() + 4);
            // The count of 32-bit words after the four letters; 0 means a text command that ends
            // at its line feed.
            size_t words = op == "DATA" ? 2 : op == "INFL" || op == "FILL" ? 3 : op == "WRIT" ? 4 : 0;
            if (words == 0) {
                auto lf = std::find(in_.begin(), in_.end(), uint8_t('\n'));
                if (lf == in_.end()) return;
                in_.erase(in_.begin(), lf + 1);
                if (op == "HELO") {
                    if (++helos_ > ignore_helos) reply("QNV boot monitor flash agent\n");
                } else if (op == "INFO") {
                    if (agent_lines) reply("*agent: reading the flash parts\n");
                    char b[64];
                    std::snprintf(b, sizeof b, "okin %08X %02X %X %02X %02X %02X %02X\n", 0x12345678u, width_,
                                  unit_, codes_[0], codes_[1], codes_[2], codes_[3]);
                    reply(b);
                } else {
                    reply("*unknown command\n");
                }
                continue;
            }
            // Four letters, the words and one closing byte: 13 for DATA, 21 for WRIT. Length
            // decides here, not a line feed, because a binary word may itself contain the byte
            // 0x0A.
            size_t need = 4 + 4 * words + 1;
            if (in_.size() < need) return;
            Command c{op, {}};
            for (size_t i = 0; i < words; ++i) c.words.push_back(le(in_, 4 + 4 * i));
            in_.erase(in_.begin(), in_.begin() + long(need));
            commands_.push_back(c);
            run(c, reply);
        }
    }

    void run(const Command& c, const Reply& reply) {
        if (c.op == "DATA") {
            payloads_.emplace_back();
            // Switches step to taking data; its next pass starts with whatever is already in in_.
            receiving_ = c.words[1];
            reply("ok\n");
        } else if (c.op == "INFL") {
            const auto& d = payloads_.back();
            // On entry n is the room left in image_ from the target offset, so uncompress fails
            // instead of writing past the end.
            uLongf n = uLongf(image_.size() - c.words[2]);
            int z = uncompress(image_.data() + c.words[2], &n, d.data(), uLong(d.size()));
            reply(z == Z_OK ? "okin\n" : "bad inflate\n");
        } else if (c.op == "FILL") {
            std::fill(image_.begin() + c.words[0], image_.begin() + c.words[0] + c.words[1], 0);
            reply("okfi\n");
        } else if (c.op == "WRIT") {
            uint32_t start = c.words[0], len = c.words[1];
            // The top two bits pick the bank: 0x40000000 gives 1, so base is one bank size. It
            // goes only into the stat addresses.
            uint32_t base = (c.words[2] >> 30) * uint32_t(flash_.size());
            // One stat for each 64 KB begun: a length of 0x18000 from 0 in bank 0 reports
            // 00010000, then 00018000.
            for (uint32_t at = 0; at < len; at += 0x10000) {  // where it has got to
                char b[32];
                std::snprintf(b, sizeof b, "stat %08X\n", base + start + std::min(at + 0x10000, len));
                reply(b);
            }
            // The range must lie inside both image_ and flash_. Bytes outside it keep their value,
            // 0xFF if never written.
            std::copy(image_.begin() + start, image_.begin() + start + len, flash_.begin() + start);
            reply("okwr\n");
        }
    }

    int width_, unit_;
    std::vector<uint8_t> codes_;
    std::mutex m_;
    std::vector<uint8_t> in_;
    // Payload bytes still due; while it is above 0, input is data.
    size_t receiving_ = 0;
    bool expect_lf_ = false;
    int helos_ = 0;
    std::vector<Command> commands_;
    std::vector<std::vector<uint8_t>> payloads_;
    std::vector<uint32_t> crcs_;
    std::vector<uint8_t> flash_;
    // Working memory, zero at first, that INFL and FILL prepare and WRIT reads.
    std::vector<uint8_t> image_;
};

// The agent on a channel of the card model.
class Flash_agent_program : public qnvdrv::Channel_program {
public:
    explicit Flash_agent_program(Flash_agent& a) : agent_(a) {}
    void on_message(qnvdrv::Chip_channel& ch, const std::vector<uint8_t>& m) override {
        // Capturing ch by reference works because feed uses the callback only during the call and
        // does not store it.
        agent_.feed(m.data(), m.size(), [&ch](const std::string& s) { ch.send(s); });
    }

private:
    // Not owned: the agent must outlive this program, and the test can go on asking it what
    // arrived.
    Flash_agent& agent_;
};

}  // namespace tooltest

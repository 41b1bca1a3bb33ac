// The board's flash agent on a channel of the card model, watched by the
// tests: every command it was sent, what each DATA loaded and the CRC it
// computed; and the faults of an agent still starting (greetings left
// unanswered) or of one that sends a wrong CRC back.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "driver/board/flash_agent.h"
#include "driver/card_model.h"

namespace tooltest {

class Flash_board : public qnvdrv::Channel_program {
public:
    using Command = qnvboard::Flash_agent::Command;

    explicit Flash_board(const qnvboard::Flash_geometry& g) : agent_(g)
    {
        agent_.set_watch({[this](const Command& c) {
                              std::lock_guard<std::mutex> lk(m_);
                              commands_.push_back(c);
                          },
                          [this](const std::vector<uint8_t>& d, uint32_t crc) {
                              std::lock_guard<std::mutex> lk(m_);
                              payloads_.push_back(d);
                              crcs_.push_back(crc);
                          }});
    }

    int ignore_helos = 0;  // greetings left unanswered
    bool bad_crc = false;  // answers DATA with a wrong CRC

    // Bytes from the host, as a serial line brings them.
    void feed(const uint8_t* p, size_t n, const qnvboard::Flash_agent::Reply& reply)
    {
        {
            std::lock_guard<std::mutex> lk(m_);
            if (std::string(p, p + n).find("HELO") != std::string::npos && ++helos_ <= ignore_helos)
                return;
        }
        agent_.feed(p, n, [this, &reply](const std::string& s) {
            if (bad_crc && s.rfind("okda ", 0) == 0) {
                char b[32];
                std::snprintf(b, sizeof b, "okda %08X\n",
                              uint32_t(std::stoul(s.substr(5), nullptr, 16)) ^ 1u);
                reply(b);
                return;
            }
            reply(s);
        });
    }
    void on_message(qnvdrv::Chip_channel& ch, const std::vector<uint8_t>& m) override
    {
        feed(m.data(), m.size(), [&ch](const std::string& s) { ch.send(s); });
    }
    void on_reset(qnvdrv::Chip_channel&) override { agent_.reset(); }

    std::vector<Command> commands()
    {
        std::lock_guard<std::mutex> lk(m_);
        return commands_;
    }
    std::vector<std::vector<uint8_t>> payloads()
    {
        std::lock_guard<std::mutex> lk(m_);
        return payloads_;
    }
    // The CRC-32 of each DATA's bytes, as the agent computed it.
    std::vector<uint32_t> crcs()
    {
        std::lock_guard<std::mutex> lk(m_);
        return crcs_;
    }
    std::vector<uint8_t> flash() { return agent_.read_flash(0, 0, agent_.geometry().bank_size); }
    int helos()
    {
        std::lock_guard<std::mutex> lk(m_);
        return helos_;
    }

private:
    qnvboard::Flash_agent agent_;
    std::mutex m_;
    std::vector<Command> commands_;
    std::vector<std::vector<uint8_t>> payloads_;
    std::vector<uint32_t> crcs_;
    int helos_ = 0;
};

}  // namespace tooltest

// The board's side of a tool's channel, played by the test: requests the
// test sends as the board's program would, replies it waits for.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "../driver/served_fixture.h"
#include "tool_run.h"

namespace tooltest {

inline std::vector<uint8_t> message(std::initializer_list<uint32_t> words, const std::string& tail = "")
{
    std::vector<uint8_t> m;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            m.push_back(uint8_t(w >> (8 * i)));
    m.insert(m.end(), tail.begin(), tail.end());
    return m;
}

inline std::vector<uint32_t> words_of(const std::vector<uint8_t>& m)
{
    std::vector<uint32_t> w;
    for (size_t i = 0; i + 4 <= m.size(); i += 4)
        w.push_back(drvtest::word(m, i / 4));
    return w;
}

class Board_fixture : public drvtest::Served_fixture {
protected:
    // One card, the test's recorder on the given channel, served.
    void start_board(int channel)
    {
        channel_ = channel;
        card_ = &add_card(0, 1);
        card_->set_program(channel, board_);
        serve();
    }
    void send(const std::vector<uint8_t>& m) { card_->channel(channel_).send(m); }
    std::vector<uint8_t> next(int ms = drvtest::patience_ms)
    {
        std::vector<uint8_t> m;
        EXPECT_TRUE(board_->next(m, ms)) << "no message from the host";
        return m;
    }
    std::vector<uint32_t> ask(const std::vector<uint8_t>& m)
    {
        send(m);
        return words_of(next());
    }

    int channel_ = 0;
    drvtest::Card_model* card_ = nullptr;
    std::shared_ptr<drvtest::Recorder> board_ = std::make_shared<drvtest::Recorder>();
};

}  // namespace tooltest

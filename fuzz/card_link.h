// The board channel as the board tools see it, played in-process by a
// harness: card_link.cpp defines the client library's functions
// (driver/client/qnvcard.h), so a harness that builds it in reaches no
// daemon. Each write of the tool is one message to the harness's board at
// once; each read takes what the board queued, one message at most, as the
// client library delivers it (SUCCESS when the read ends the message,
// BUFFER_OVERFLOW when the rest waits for the next read). A read that
// finds nothing queued, once the board has had its say, is what the tool
// would meet after waiting: IO_TIMEOUT for a wait with a limit, and for a
// wait without one PIPE_BROKEN (the daemon went away), so that the tool
// ends where the input ends. No thread, no socket, no wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

class Card_board {
public:
    virtual ~Card_board() = default;
    // One message the tool wrote; the status its write gets.
    virtual uint32_t on_write(const uint8_t* data, size_t size) = 0;
    // The tool reads and nothing is queued: the board may queue more.
    virtual void on_idle() {}
};

namespace card_link {

// The board every channel opened from now on talks to (null: no board,
// opens fail as without a daemon). The queue is emptied.
void attach(Card_board* board);
// A message to the tool.
void queue(const uint8_t* data, size_t size);
void queue(const std::string& text);
// The board goes offline for the tool's next read or write (a reset): it
// gets DEVICE_OFF_LINE once.
void go_offline();
size_t queued();
// Channels open now, and the name the last one was opened by.
int open_channels();
const std::string& last_name();

}  // namespace card_link
}  // namespace fuzz

// The agent's framed-link front end: the framed channel link on a tty (a
// pseudo-terminal it makes, or a device) or on a byte stream of the
// caller's (a board channel), the agent's channel 2 serving the lock-step
// exchanges, and breakpoint call-backs to the client's channel 1. Frames
// and records are coded here apart from the client's.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "driver/agent/agent_core.h"

namespace dbgagent {

struct ScommOptions {
    std::set<unsigned> no_answer;     // taken in, never answered
    std::map<unsigned, int> late_ms;  // answered this much later
};

class ScommAgent {
public:
    // A new pseudo-terminal: the client opens device_name().
    static std::unique_ptr<ScommAgent> open_pty(AgentCore& core, const ScommOptions& options);
    static std::unique_ptr<ScommAgent> open_device(AgentCore& core, const std::string& path,
                                                   const ScommOptions& options);
    // The link on a stream the caller carries: received bytes come in
    // through feed(), and each frame leaves as one call of write (from the
    // agent's own threads).
    using Write = std::function<void(const uint8_t* data, std::size_t n)>;
    static std::unique_ptr<ScommAgent> open_stream(AgentCore& core, Write write, const ScommOptions& options);
    ~ScommAgent();
    ScommAgent(const ScommAgent&) = delete;
    ScommAgent& operator=(const ScommAgent&) = delete;

    const std::string& device_name() const { return name_; }

    // Bytes of a stream link, in the order they came.
    void feed(const uint8_t* data, std::size_t n);
    // The other end started again (the board was reset): a frame or an
    // exchange in progress is given up.
    void restart();
    // Waits until the agent has taken in everything fed so far and waits
    // for more (a harness that feeds a stream steps it so); false after
    // timeout_ms.
    bool wait_until_waiting(int timeout_ms);

private:
    struct Impl;
    ScommAgent(AgentCore& core, int fd, Write write, std::string name, const ScommOptions& options);
    std::unique_ptr<Impl> impl_;
    std::string name_;
    int keep_slave_ = -1;
};

}  // namespace dbgagent

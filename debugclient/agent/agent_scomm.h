// The agent's framed-link front end: the framed channel link on a tty (a
// pseudo-terminal it makes, or a device), the agent's channel 2 serving
// the lock-step exchanges, and breakpoint call-backs to the client's
// channel 1. Frames and records are coded here apart from the client's.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "debugclient/agent/agent_core.h"

namespace dbgagent {

struct ScommOptions {
    std::set<unsigned> no_answer;             // taken in, never answered
    std::map<unsigned, int> late_ms;          // answered this much later
};

class ScommAgent {
public:
    // A new pseudo-terminal: the client opens device_name().
    static std::unique_ptr<ScommAgent> open_pty(AgentCore& core, const ScommOptions& options);
    static std::unique_ptr<ScommAgent> open_device(AgentCore& core, const std::string& path,
                                                   const ScommOptions& options);
    ~ScommAgent();
    ScommAgent(const ScommAgent&) = delete;
    ScommAgent& operator=(const ScommAgent&) = delete;

    const std::string& device_name() const { return name_; }

private:
    struct Impl;
    ScommAgent(AgentCore& core, int fd, std::string name, const ScommOptions& options);
    std::unique_ptr<Impl> impl_;
    std::string name_;
    int keep_slave_ = -1;
};

}  // namespace dbgagent

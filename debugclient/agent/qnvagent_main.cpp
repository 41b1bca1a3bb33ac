// qnvagent: a board debug agent without a board. Serves the debug client
// over ONC RPC (program 1691, registered with the local rpcbind; on
// loopback unless --listen names other addresses) and, with --pty or
// --serial, over the framed channel link.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "debugclient/agent/agent_rpc.h"
#include "driver/agent/agent_core.h"
#include "driver/agent/agent_scomm.h"
#include "platform/help.h"
#include "remote/protocol/rpc_server.h"

namespace {

// Runs the agent process: main turns the command line into one option set per front end, builds a
// single AgentCore and hands it to whichever front ends were asked for. The framed link is opened
// first and lives in the background while the main thread blocks in the RPC server or, without
// RPC, in a wait loop. A termination signal ends either wait through g_stop and stop_rpc_agent,
// and main then returns 0.
std::atomic<bool> g_stop{false};

// Does both stops without knowing which wait main is in: the flag ends the loop without RPC, the
// call ends run_rpc_agent.
void on_signal(int)
{
    g_stop = true;
    dbgagent::stop_rpc_agent();
}

// Returns 1 so that a bad option can be answered with a plain return of this call; the help path
// prints to stdout and ignores the value.
int usage(const char* prog, FILE* out = stderr)
{
    std::fprintf(out,
                 "usage: %s [--listen ADDRESS[,ADDRESS...]] [--no-rpc] [--pty | --serial DEVICE]\n"
                 "          [--no-answer PROC]... [--refuse PROC]... [--late PROC:MS]...\n"
                 "          [--idle-timeout SECONDS] [--session-timeout SECONDS]\n"
                 "  --listen ADDRESS  addresses to serve ONC RPC on (default 127.0.0.1 only);\n"
                 "                    0.0.0.0 serves every IPv4 interface\n"
                 "  --pty             serve the framed link on a new pseudo-terminal (its name is printed)\n"
                 "  --serial DEVICE   serve the framed link on a tty device\n"
                 "  --no-rpc          do not serve ONC RPC program 1691\n"
                 "  --no-answer PROC  take requests of procedure PROC in and never answer them\n"
                 "  --refuse PROC     over ONC RPC, answer procedure PROC with status 0x8100\n"
                 "  --late PROC:MS    on the framed link, answer procedure PROC MS milliseconds late\n"
                 "%s",
                 prog, remote::timeout_usage);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    dbgagent::RpcOptions rpc_options;
    dbgagent::ScommOptions link_options;
    bool rpc = true, pty = false;
    std::string serial;
    // Tested before the options are parsed, so a help request succeeds even beside an invalid
    // option.
    if (platform::help_asked(argc, argv)) {
        usage(argv[0], stdout);
        platform::print_manual_pointer(stdout, "qnvagent");
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--no-rpc") {
            rpc = false;
        } else if (a == "--listen" && i + 1 < argc) {
            std::string error;
            if (!remote::parse_listen(argv[++i], &rpc_options.listen, &error)) {
                std::fprintf(stderr, "qnvagent: --listen: %s\n", error.c_str());
                return 2;
            }
        } else if (a == "--pty") {
            pty = true;
        } else if (a == "--serial" && i + 1 < argc) {
            serial = argv[++i];
        } else if (a == "--no-answer" && i + 1 < argc) {
            char* end = nullptr;
            unsigned long p = std::strtoul(argv[++i], &end, 10);
            // Needs the whole argument to be a number from 1 to 51: "12x" leaves end at the x, an
            // empty text gives 0, and "-1" wraps to a huge value.
            if (!end || *end || p == 0 || p > 51)
                return usage(argv[0]);
            // Stored for both front ends, since a later option may still decide which of them run.
            rpc_options.no_answer.insert(static_cast<unsigned>(p));
            link_options.no_answer.insert(static_cast<unsigned>(p));
        } else if (a == "--refuse" && i + 1 < argc) {
            char* end = nullptr;
            unsigned long p = std::strtoul(argv[++i], &end, 10);
            // Narrower than --no-answer: procedures 1 and 40 cannot be refused.
            if (!end || *end || p < 2 || p > 51 || p == 40)
                return usage(argv[0]);
            rpc_options.refuse.insert(static_cast<unsigned>(p));
        } else if (a == "--late" && i + 1 < argc) {
            unsigned p = 0;
            int ms = 0;
            if (std::sscanf(argv[++i], "%u:%d", &p, &ms) != 2 || p == 0 || p > 51 || ms < 0)
                return usage(argv[0]);
            // "7:250" stores 250 under key 7; repeating a procedure replaces its earlier delay.
            link_options.late_ms[p] = ms;
        } else if (std::string error;
                   int taken = remote::take_timeout_option(argc, argv, &i, &rpc_options.timeouts, &error)) {
            // Negative means a time-out option with a bad value, explained in error; zero means
            // some other option and falls to the usage branch below.
            if (taken < 0) {
                std::fprintf(stderr, "qnvagent: %s\n", error.c_str());
                return 2;
            }
        } else {
            return usage(argv[0]);
        }
    }
    if (!rpc && !pty && serial.empty())
        return usage(argv[0]);

    // Zeroed flags leave SA_RESTART off, so a signal can break a blocking system call with EINTR.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // Writing to a peer that has closed then fails with EPIPE instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);

    // Declared before link so that it is destroyed after it; the link is given a reference to this
    // core.
    dbgagent::AgentCore core;
    std::unique_ptr<dbgagent::ScommAgent> link;
    if (pty || !serial.empty()) {
        // With both --pty and --serial the pseudo-terminal wins and the device is not opened.
        link = pty ? dbgagent::ScommAgent::open_pty(core, link_options)
                   : dbgagent::ScommAgent::open_device(core, serial, link_options);
        if (!link)
            return 1;
        std::printf("qnvagent: framed link on %s\n", link->device_name().c_str());
    }
    auto ready = [] {
        std::printf("qnvagent: ready\n");
        // Output to a pipe is block-buffered, so without the flush a waiting parent would see
        // neither this line nor the link name printed earlier.
        std::fflush(stdout);
    };
    if (rpc) {
        if (!dbgagent::run_rpc_agent(core, rpc_options, ready))
            return 1;
    } else {
        ready();
        // pause returns after any handled signal; the flag tells whether to leave.
        while (!g_stop)
            pause();
    }
    return 0;
}

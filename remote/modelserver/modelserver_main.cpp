// modelserver: an example of a foreign device model in a process of its
// own. It receives the model hooks from the simulator's plug-in and reads
// the simulation's states back through it, printing what it sees.
#include <rpc/rpc.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "remote/modelserver/model_service.h"
#include "remote/protocol/rpc_server.h"
#include "remote/protocol/rs_model.h"
#include "platform/help.h"

namespace {

remote::Rpc_server g_server;

// SIGTERM and Ctrl-C end the service cleanly: the portmapper forgets it.
void on_terminate(int)
{
    g_server.stop();
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> listen;
    remote::Timeouts timeouts;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string error;
        if (a == "--listen" && i + 1 < argc) {
            if (!remote::parse_listen(argv[++i], &listen, &error)) {
                std::fprintf(stderr, "modelserver: --listen: %s\n", error.c_str());
                return 2;
            }
        } else if (int taken = remote::take_timeout_option(argc, argv, &i, &timeouts, &error)) {
            if (taken < 0) {
                std::fprintf(stderr, "modelserver: %s\n", error.c_str());
                return 2;
            }
        } else {
            const bool help = platform::is_help_switch(argv[i]);
            FILE* out = help ? stdout : stderr;
            std::fprintf(out,
                         "usage: modelserver [--listen ADDRESS[,ADDRESS...]] [--idle-timeout SECONDS]\n"
                         "                   [--session-timeout SECONDS]\n"
                         "  --listen  addresses to serve on (default 127.0.0.1 only)\n%s",
                         remote::timeout_usage);
            if (!help)
                return 2;
            platform::print_manual_pointer(stdout, "modelserver");
            return 0;
        }
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    remote::free_failure_exits = true;
    remote::Rpc_server& server = g_server;
    struct sigaction sa {};
    sa.sa_handler = on_terminate;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    remote::ignore_sigpipe();
    server.set_timeouts(timeouts);
    if (!remote::report_start(server.start(RSSIMEXTPROG, RSSIMEXTVERS, modelserver::dispatcher(), listen),
                              "RSSIMEXTPROG, RSSIMEXTVERS", "modelserver: program 1099"))
        return 1;
    server.run();
    server.close();
    return 0;
}

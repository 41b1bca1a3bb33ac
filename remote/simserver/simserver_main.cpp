// simserver: the simulator served over ONC RPC to one remote client.
#include <cstdio>
#include <cstring>
#include <string>

#include "remote/protocol/rpc_server.h"
#include "remote/simserver/sim_service.h"
#include "platform/help.h"

namespace {

// The text ends at --allow-system because print_usage() adds the time-out options from the shared
// remote::timeout_usage, which must follow it directly.
const char usage[] = "usage: simserver [--listen ADDRESS[,ADDRESS...]] [--allow-system]\n"
                     "                 [--idle-timeout SECONDS] [--session-timeout SECONDS]\n"
                     "  --listen        addresses to serve on (default 127.0.0.1 only);\n"
                     "                  0.0.0.0 serves every IPv4 interface\n"
                     "  --allow-system  let console scripts run shell commands with system()\n";

void print_usage(FILE* to)
{
    std::fputs(usage, to);
    std::fputs(remote::timeout_usage, to);
}

}  // namespace

// Returns 2 for a bad command line, 0 for help, and otherwise what serve() returns. Nothing is
// served until all arguments have been accepted.
int main(int argc, char** argv)
{
    simserver::Options options;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A --listen with nothing after it fails this test and falls through to the later ones.
        if (a == "--listen" && i + 1 < argc) {
            std::string error;
            if (!remote::parse_listen(argv[++i], &options.listen, &error)) {
                std::fprintf(stderr, "simserver: --listen: %s\n", error.c_str());
                return 2;
            }
        } else if (a == "--allow-system") {
            options.allow_system = true;
        } else if (platform::is_help_switch(argv[i])) {
            print_usage(stdout);
            platform::print_manual_pointer(stdout, "simserver");
            // Help ends the program at once, so arguments after it are not checked.
            return 0;
        } else if (std::string error;
                   int taken = remote::take_timeout_option(argc, argv, &i, &options.timeouts, &error)) {
            // Zero means the argument is no time-out option and goes on to the error below; a
            // negative result means it is one, but its value was refused.
            if (taken < 0) {
                std::fprintf(stderr, "simserver: %s\n", error.c_str());
                return 2;
            }
        } else {
            std::fprintf(stderr, "simserver: unknown argument \"%s\"\n", a.c_str());
            print_usage(stderr);
            return 2;
        }
    }
    remote::free_failure_exits = true;
    return simserver::serve(options);
}

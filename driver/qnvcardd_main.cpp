// qnvcardd: the board driver as a daemon. It drives card models, each
// running the board's programs on its channels (--program chooses them),
// and serves their channels on a Unix socket.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/board/board_software.h"
#include "driver/card_model.h"
#include "driver/client/wire.h"
#include "driver/driver.h"
#include "driver/server.h"
#include "platform/help.h"
#include "platform/seconds.h"

namespace {

// A signal handler gets no context of its own, so it finds the server here. The pointer is set
// only around run().
qnvdrv::Server* running = nullptr;

// stop() only tests a descriptor and calls write(), which is allowed inside a signal handler.
void on_signal(int)
{
    if (running)
        running->stop();
}

// Prints the formatted message alone; the dump words and statuses that the syslog form appends are
// left out. The message brings its own line break.
class Stderr_event_log : public qnvdrv::Event_log {
public:
    void write(const qnvdrv::Log_entry& e) override
    {
        std::fprintf(stderr, "qnvcardd: %s", qnvdrv::format_entry(e, "qnvcard").c_str());
    }
};

// The program names and defaults are read from the board code at run time, so the help text
// follows its tables. The caller picks the stream: standard output for a help request, standard
// error after a bad option.
void usage(FILE* to)
{
    std::string names;
    for (const qnvboard::Program_info& i : qnvboard::program_names())
        names += std::string(names.empty() ? "" : ", ") + i.name;
    std::string defaults;
    const qnvboard::Choice d = qnvboard::default_choice();
    for (int c = 0; c < 4; ++c)
        defaults += std::string(c ? " " : "") + std::to_string(c) + "=" + qnvboard::name_of(d[size_t(c)]);
    std::fprintf(to,
                 "Usage: qnvcardd [options]\n"
                 "  -s, --socket PATH     socket to serve (default %s)\n"
                 "  -c, --settings PATH   settings file (default %s)\n"
                 "  -n, --cards N         card models to drive, 1 to 16 (default 1)\n"
                 "  -p, --program C=NAME  what every card runs on its channel C (0 to 3): one of\n"
                 "                        %s\n"
                 "                        (default %s)\n"
                 "  -l, --log-stderr      write the event log to standard error, not syslog\n"
                 "  --idle-timeout S      close a connection that has no handle open, stops inside\n"
                 "                        a frame or takes none of its replies for S seconds\n"
                 "                        (default 30)\n"
                 "  --session-timeout S   the same for an open handle with nothing running\n"
                 "                        (default 86400); 0: never\n"
                 "  -h, --help            print this text\n",
                 qnvcard_wire::default_socket_path().c_str(), qnvdrv::Settings::default_path().c_str(),
                 names.c_str(), defaults.c_str());
}

}  // namespace

// The objects are built in order of dependence, and being locals they are destroyed in reverse:
// the server closes its files while the driver still exists, and the driver goes before the log,
// settings and machine it was given by pointer. The exit code is 2 for a bad command line, 1 for a
// failed start and 0 after a normal stop.
int main(int argc, char** argv)
{
    std::string socket_path = qnvcard_wire::default_socket_path();
    std::string settings_path = qnvdrv::Settings::default_path();
    int cards = 1;
    bool log_stderr = false;
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(30);
    std::chrono::milliseconds session_timeout = std::chrono::hours(24);
    qnvboard::Choice programs = qnvboard::default_choice();
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Captures i by reference and advances it, so the loop does not take the value for the
        // next option. A missing value ends the process here, which spares the callers a check.
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "qnvcardd: %s needs a value\n", what);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "-s" || a == "--socket") {
            socket_path = value("--socket");
        } else if (a == "-c" || a == "--settings") {
            settings_path = value("--settings");
        } else if (a == "-n" || a == "--cards") {
            const char* v = value("--cards");
            char* end = nullptr;
            long n = std::strtol(v, &end, 10);
            // An empty string and trailing characters are both refused: "8x" leaves end at the
            // 'x'. A number too large for long comes back as LONG_MAX or LONG_MIN and fails the
            // range test.
            if (!*v || *end || n < 1 || n > 16) {
                std::fprintf(stderr, "qnvcardd: --cards must be 1 to 16: '%s'\n", v);
                return 2;
            }
            cards = int(n);
        } else if (a == "-p" || a == "--program") {
            std::string error;
            // Each --program option is applied to the same Choice, which began as the defaults.
            if (!qnvboard::parse_choice(value("--program"), &programs, &error)) {
                std::fprintf(stderr, "qnvcardd: --program: %s\n", error.c_str());
                return 2;
            }
        } else if (a == "-l" || a == "--log-stderr") {
            log_stderr = true;
        } else if (a == "--idle-timeout" || a == "--session-timeout") {
            // Both time-outs share this parsing. The value goes into t first, and the option's
            // name then decides which of the two variables receives it.
            std::string error;
            std::chrono::milliseconds t{};
            if (!platform::parse_seconds(value(a.c_str()), &t, &error)) {
                std::fprintf(stderr, "qnvcardd: %s: %s\n", a.c_str(), error.c_str());
                return 2;
            }
            (a == "--idle-timeout" ? idle_timeout : session_timeout) = t;
        } else if (platform::is_help_switch(argv[i])) {
            usage(stdout);
            platform::print_manual_pointer(stdout, "qnvcardd");
            return 0;
        } else {
            std::fprintf(stderr, "qnvcardd: unknown option '%s'\n", a.c_str());
            usage(stderr);
            return 2;
        }
    }

    qnvdrv::Model_machine machine(1);
    std::vector<std::unique_ptr<qnvboard::Board_software>> boards;
    // The second argument counts from 1, so --cards 3 adds cards with 1, 2 and 3. The vector keeps
    // the board programs alive until main returns, and they are destroyed before the machine whose
    // cards they use.
    for (int i = 0; i < cards; ++i)
        boards.push_back(
            std::make_unique<qnvboard::Board_software>(machine.add_card(0, uint32_t(1 + i)), programs));
    qnvdrv::Settings settings(settings_path);
    // A settings file that could not be loaded stops the daemon before the driver is loaded.
    if (!settings.load_error().empty()) {
        std::fprintf(stderr, "qnvcardd: %s\n", settings.load_error().c_str());
        return 1;
    }
    std::unique_ptr<qnvdrv::Event_log> log;
    if (log_stderr)
        log = std::make_unique<Stderr_event_log>();
    else
        log = std::make_unique<qnvdrv::Syslog_event_log>();
    qnvdrv::Driver_options o;
    // The options carry plain pointers; main keeps ownership of all three objects.
    o.hal = &machine;
    o.settings = &settings;
    o.log = log.get();
    o.owner_uid = getuid();
    uint32_t status = 0;
    auto driver = qnvdrv::Driver::load(o, &status);
    if (!driver) {
        std::fprintf(stderr, "qnvcardd: the driver did not start: status 0x%08X\n", status);
        return 1;
    }
    qnvdrv::Server server(*driver, socket_path);
    server.set_idle_timeout(idle_timeout);
    server.set_session_timeout(session_timeout);
    std::string error;
    if (!server.start(error)) {
        std::fprintf(stderr, "qnvcardd: %s\n", error.c_str());
        return 1;
    }
    // Set before the handlers are installed, so the first signal already finds the server, and
    // after start(), because stop() does nothing until its eventfd exists.
    running = &server;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // With SIGPIPE ignored, writing to a peer that has gone fails with an error instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);
    server.run();
    // Cleared while the server still exists, so a signal that arrives during its destruction finds
    // null and does nothing.
    running = nullptr;
    return 0;
}

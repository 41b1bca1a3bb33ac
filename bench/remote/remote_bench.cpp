// A remote state read over loopback against the bare round trip that
// rpcinfo makes (the null procedure on an open TCP client). Needs the
// portmapper; starts its own simserver.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "remote/protocol/rpc_server.h"
#include "remote/protocol/rs_sim.h"
#include "remote/simlink/simlink.h"

namespace {

// Owns the simserver child process. The constructor forks, the child replaces itself with the
// server, and the parent polls until a connection opens and initializes; the destructor closes the
// connection, ends the child and reaps it.
struct Server {
    pid_t pid = -1;
    Server()
    {
        pid = fork();
        if (pid == 0) {
            freopen("/dev/null", "w", stdout);
            // Beside this program's folder: build/bench and build/remote.
            char self[4096] = "";
            // readlink adds no terminator, so the string below is built from the returned length.
            ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
            std::string dir(self, n > 0 ? static_cast<size_t>(n) : 0);
            // Keeps the folder with its slash: /x/build/bench/prog becomes /x/build/bench/. With
            // no path read, rfind gives npos, npos + 1 wraps to 0 and the path stays relative.
            dir.erase(dir.rfind('/') + 1);
            std::string path = dir + "../remote/simserver";
            execl(path.c_str(), "simserver", static_cast<char*>(nullptr));
            // Reached only when execl fails; _exit keeps the child from running the parent's exit
            // handlers.
            _exit(127);
        }
        // Up to 200 tries with 25 ms between them, about 5 seconds of sleeping in all.
        for (int i = 0; i < 200; ++i) {
            if (Open_Connection("127.0.0.1", RS_MODE_SIMULATION) == RS_OK && RS_DIRA_initialize() == RS_OK)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        std::fprintf(stderr, "simserver did not start (is rpcbind running?)\n");
    }
    ~Server()
    {
        Close_Connection("127.0.0.1");
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

Server& server()
{
    // Started by the first benchmark that asks, shared by later ones, and destroyed at program
    // exit.
    static Server s;
    return s;
}

void BM_null_round_trip(benchmark::State& state)
{
    server();
    CLIENT* c = clnt_create("127.0.0.1", TL5400PROG, TL5400VERSION, "tcp");
    if (!c) {
        state.SkipWithError("no client");
        return;
    }
    timeval t{30, 0};
    for (auto _ : state) {
        if (clnt_call(c, NULLPROC, remote::xdr_none, nullptr, remote::xdr_none, nullptr, t) != RPC_SUCCESS)
            state.SkipWithError("call failed");
    }
    clnt_destroy(c);
}
BENCHMARK(BM_null_round_trip);

void BM_remote_state_read(benchmark::State& state)
{
    server();
    int h = RS_DIRA_get_handle("sim.time", -1);
    uint32_t word = 0;
    // One read before the timed loop reports a bad handle as an error.
    if (h < 0 || RS_DIRA_get_state_value(h, &word) != RS_OK) {
        state.SkipWithError("no handle");
        return;
    }
    for (auto _ : state) {
        RS_DIRA_get_state_value(h, &word);
        benchmark::DoNotOptimize(word);
    }
}
BENCHMARK(BM_remote_state_read);

}  // namespace

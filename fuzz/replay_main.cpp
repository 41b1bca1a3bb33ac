// Runs a harness without libFuzzer: every file named (a folder stands for
// its files, in name order) once, in-process, as libFuzzer runs a saved
// input again. The tests replay the seeds and the regression inputs so.
#include <signal.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void on_alarm(int) {}

// libFuzzer's time-out check is a timer signal whose handler returns: a
// harness's waits (poll, recv) end early with EINTR now and then.
// KIT_FUZZ_TIMER_SIGNAL_US makes the replay send such a signal that often,
// so that a harness that does not expect it fails here, not once in a
// while in a fuzzing run.
void timer_signals()
{
    const char* us = std::getenv("KIT_FUZZ_TIMER_SIGNAL_US");
    if (!us || std::atol(us) <= 0)
        return;
    struct sigaction sa {};
    sa.sa_handler = on_alarm;  // no SA_RESTART, as libFuzzer's
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    itimerval t{};
    t.it_interval.tv_usec = std::atol(us) % 1000000;
    t.it_interval.tv_sec = std::atol(us) / 1000000;
    t.it_value = t.it_interval;
    setitimer(ITIMER_REAL, &t, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    // The harness works in a scratch folder of its own: names are made
    // absolute before it moves there.
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        fs::path p = fs::absolute(argv[i]);
        if (fs::is_directory(p)) {
            std::vector<fs::path> files;
            for (const auto& e : fs::directory_iterator(p))
                if (e.is_regular_file())
                    files.push_back(e.path());
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else if (fs::is_regular_file(p)) {
            inputs.push_back(p);
        } else {
            std::fprintf(stderr, "%s: no such file or folder\n", argv[i]);
            return 1;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s file|folder...\n", argc > 0 ? argv[0] : "replay");
        return 1;
    }
    // Checks that fuzzing samples run for every replayed input.
    setenv("KIT_FUZZ_REPLAY", "1", 1);
    LLVMFuzzerInitialize(&argc, &argv);
    timer_signals();
    for (const fs::path& p : inputs) {
        std::ifstream f(p, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), {});
        std::fprintf(stderr, "input %s (%zu bytes)\n", p.c_str(), bytes.size());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    std::fprintf(stderr, "%zu inputs ran\n", inputs.size());
    return 0;
}

// coremon's command language, its command scripts and the files it reads:
// the input is what the monitor reads from its terminal (commands, and
// the answers and signal lists some of them read after their line), run
// by its command loop on a fresh core. The scratch folder holds a program
// to load (prog.bin) and a signal list (signals.txt); the commands may
// write files there and read them again. Runs are stopped as Ctrl-C stops
// them once the input has had 100 ms.
//
// The monitor ends at the input's end; once stopped, it stops; and its
// tables stay whole (at most 30 breakpoints and 29 address traces, every
// entry past the count free).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>

#include "core/core_model.h"
#include "core/monitor/dumps.h"
#include "core/monitor/monitor.h"
#include "fuzz/harness.h"

namespace {

using Clock = std::chrono::steady_clock;
std::atomic<int64_t> deadline_ms{0};  // 0: no input running

int64_t now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// What Ctrl-C does, over and over once the input's time is up (each run
// starts with the flag cleared).
void watchdog()
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const int64_t d = deadline_ms.load();
        if (!d || now_ms() <= d)
            continue;
        monitor().stop = 1;
        if (now_ms() > d + 10000)
            fuzz::fail("the monitor went on for 10 s after Ctrl-C");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("coremon");
    // A few ARM instructions: mov r0, #1; add r0, r0, #1; b .-4
    const uint8_t program[] = {0x01, 0x00, 0xA0, 0xE3, 0x01, 0x00, 0x80, 0xE2, 0xFD, 0xFF, 0xFF, 0xEA};
    fuzz::write_file("prog.bin", program, sizeof program);
    fuzz::write_file("signals.txt", "r0\ncycle\n\n");
    std::thread(watchdog).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto core = std::make_unique<Core_model>();
    auto boxes = std::make_unique<Monitor_box_storage>();
    monitor_attach(core.get());
    monitor().boxes = boxes.get();
    char arg0[] = "coremon";
    char* argv[] = {arg0, nullptr};
    if (monitor_main(1, argv) != -1)
        fuzz::fail("the monitor did not start its command loop");
    FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!in)
        in = std::fopen("/dev/null", "r");
    monitor().input = in;
    deadline_ms = now_ms() + 100;
    monitor_command_loop();
    deadline_ms = 0;
    std::fclose(in);
    Monitor& m = monitor();
    m.input = stdin;
    if (m.breakpoint_count < 0 || m.breakpoint_count > monitor_breakpoint_max || m.address_trace_count < 0 ||
        m.address_trace_count > monitor_address_trace_max)
        fuzz::fail("%d breakpoints and %d address traces", m.breakpoint_count, m.address_trace_count);
    for (int i = m.breakpoint_count; i < monitor_breakpoint_max; ++i)
        if (m.breakpoints[i] != monitor_free_entry)
            fuzz::fail("breakpoint entry %d past the count is not free", i);
    for (int i = m.address_trace_count; i < monitor_address_trace_max; ++i)
        if (m.address_traces[i] != monitor_free_entry)
            fuzz::fail("address trace entry %d past the count is not free", i);
    monitor_attach(nullptr);
    return 0;
}

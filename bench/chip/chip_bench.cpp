// Core cycles per second of the whole chip as a user runs it: loop.uc is
// assembled and linked onto all six microengines, the simulator starts as
// chipsim does, "init" builds the chip, load_uof_file loads the image, the
// four contexts of every microengine are started, and "go N" runs through
// the console and the event loop. The other units idle.
//
// Host instructions per core cycle: bench/chip/percycle.sh (callgrind
// through chipsim itself).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "assembler/common/messages.h"
#include "assembler/driver.h"
#include "assembler/frontend/frontend.h"
#include "bench/chip/workload_lines.h"
#include "chip/chip.h"
#include "chip/startup.h"
#include "console/console.h"
#include "kernel/sim/schedule.h"
#include "linker/mclink.h"

namespace {

namespace fs = std::filesystem;

// The tool's result for the argument vector.
int run_tool(int (*tool)(int, const char* const*), const std::vector<std::string>& args)
{
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    return tool(static_cast<int>(argv.size()), argv.data());
}

int link_tool(int argc, const char* const* argv)
{
    return mclink_main(argc, argv);
}

// Builds the image once and a started chip; returns false (with the reason
// in *why) when something on the way failed.
bool start_chip(std::string* why)
{
    static bool done = false;
    static bool ok = false;
    if (done)
        return ok;
    done = true;
    char tmpl[] = "/tmp/kit_chip_bench_XXXXXX";
    if (!mkdtemp(tmpl)) {
        *why = "no temporary folder";
        return false;
    }
    const fs::path dir = tmpl;
    const std::string src = KIT_SOURCE_DIR;
    fs::copy_file(src + "/bench/chip/loop.uc", dir / "loop.uc");
    // The assembler's messages go to stderr; its line grammar is built first,
    // as chipsim does.
    mcasm_register_msg_callback(
        [](const char* file, int line, MCASM_MSG_SEVERITY severity, const char* text) {
            if (severity != MCASM_MSG_PLAIN)
                std::fprintf(stderr, "%s:%d: %s", file ? file : "", line, text ? text : "");
        });
    init_uword_grammar();
    const std::string list = (dir / "loop.list").string();
    const std::string uof = (dir / "loop.uof").string();
    if (run_tool(mcasm_main, {"mcasm", "-m", src + "/assembler/data/uword.def", "-p",
                              src + "/assembler/data/cmc.def", "-o", list, (dir / "loop.uc").string()}) !=
        1) {
        *why = "mcasm failed";
        return false;
    }
    if (run_tool(link_tool, {"mclink", "-u", "012345", "-o", uof, list}) != 0) {
        *why = "mclink failed";
        return false;
    }
    if (!DIRA_initialize()) {
        *why = "start-up failed";
        return false;
    }
    sched->callbacks.output_message = [](const char*) {};
    for (const std::string& l : WorkloadLines(uof))
        execute_cmd_line(l.c_str());
    fs::remove_all(dir);
    ok = sched->error_count == 0 && chip_list() && chip_list()->model_built();
    if (!ok)
        *why = "the chip did not start";
    return ok;
}

void BM_ChipGo(benchmark::State& state)
{
    std::string why;
    if (!start_chip(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    const std::string go = "go " + std::to_string(state.range(0));
    execute_cmd_line("go 100");  // past the start-up
    for (auto _ : state)
        execute_cmd_line(go.c_str());
    benchmark::DoNotOptimize(sched->core_clk_cycle);
    state.counters["core_cycles/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChipGo)->Arg(10000);

}  // namespace

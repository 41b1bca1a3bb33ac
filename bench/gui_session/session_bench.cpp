// What a debug session costs the simulation: "go 1000" on one chip
// through the session worker on the simulator library, with the "sim.time"
// call-back that keeps the cycle counts current (run on every change of
// simulated time) and without it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "gui/debug/session/sim_targets.h"
#include "gui/shell/project/project.h"

namespace {

std::string ProgramFolder()
{
    char self[4096] = "";
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir(self, n > 0 ? static_cast<size_t>(n) : 0);
    return dir.erase(dir.rfind('/') + 1);
}

void Go1000(benchmark::State& state)
{
    // Beside this program's folder: build/bench and build/simcore.
    CLocalDiraInterface::SetLibraryFolder(ProgramFolder() + "../simcore/");
    CProject project;
    project.AddChip(std::make_unique<CChip>(&project));
    CLocalDiraInterfaceMgr mgr;
    mgr.arm_time_callback = state.range(0) != 0;
    mgr.OnProjectOpened(&project);
    if (!mgr.StartSession()) {
        state.SkipWithError("no simulator library");
        return;
    }
    for (const char* line : {"chip", "mem_init sram 4k", "mem_init sdram 1M", "init"})
        mgr.ExecuteCommand(line, 60000);
    for (auto _ : state)
        if (!mgr.ExecuteCommand("go 1000", 600000))
            state.SkipWithError("go did not finish");
    state.SetItemsProcessed(state.iterations() * 1000);
    mgr.EndSession();
}

}  // namespace

// The work runs on the session thread: the time that counts is the wall clock.
BENCHMARK(Go1000)->Arg(0)->Arg(1)->ArgName("time_callback")->UseRealTime()->Unit(benchmark::kMillisecond);

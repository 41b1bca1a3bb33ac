// The road every session test drives: a breakpoint on the label done# of
// microengine 0, a run to it, and the stopped thread's results examined
// into a log file by console lines; and the same road as a command file of
// the console program, written by hand, as the account to compare with.
#pragma once

#include "session_fixture.h"

#include "gui/debug/elements/debug_data.h"
#include "gui/debug/elements/elements.h"

#include <string>

namespace scenario {

// The console lines that examine the stop into the log.
inline std::vector<std::string> ExamineLines(const std::string& log)
{
    return {"log \"" + log + "\" responses", "examine sim.time",   "examine f0.reg.sum_0",
            "examine f0.reg.fib_0",          "examine f0.reg.n_0", "close \"" + log + "\""};
}

inline std::string ReferenceCommandFile(const std::string& listing, const std::string& image,
                                        const std::string& log)
{
    std::string text = "chip\n"
                       "mem_init sdram 32m\n"
                       "mem_init sram 2048k\n"
                       "mem_init flash 2048k\n"
                       "init\n"
                       "set_clk_freq 166 66 83\n"
                       "load_uc f0.ctl.ustore \"" +
                       listing +
                       "\" *\n"
                       "load_uof_file \"" +
                       image +
                       "\"\n"
                       "dep/s f0.art.enable = 1\n"
                       "dep/s f0.ctl.p0_abort = 1\n"
                       "dep/s f0.ctl.p1_abort = 1\n"
                       "dep/s f0.ctl.p2_abort = 1\n"
                       "dep/s f0.ctl.p3_abort = 1\n"
                       "dep/s f0.ctl.thread_trigger_mask_1 = 1\n"
                       "dep/s f0.ctl.thread_trigger_mask_2 = 1\n"
                       "dep/s f0.ctl.thread_trigger_mask_3 = 1\n"
                       "ubreak f0.ctl.ustore done#=0xf\n"
                       "go -1\n";
    for (const std::string& line : ExamineLines(log))
        text += line + "\n";
    return text + "exit\n";
}

// A log without its first line, which names the log file itself; the
// rest must hold the stop's time.
inline std::string LogBody(const std::string& log)
{
    const size_t end = log.find('\n');
    const std::string body = end == std::string::npos ? std::string() : log.substr(end + 1);
    EXPECT_NE(body.find("sim.time"), std::string::npos) << log;
    return body;
}

// Context 0's sum as the debugger reads the register the image's debug
// information names.
inline bool ReadSum(CDebugger& d, CBuildMgr& build, CChip& chip, uint32_t& sum)
{
    CMicrostoreDebugData* data = nullptr;
    CRegister* reg = nullptr;
    if (!build.GetEngineImageData(chip, 0, data) || !data->Registers().FindRegister("sum", reg))
        return false;
    auto* gpr = dynamic_cast<CGPReg*>(reg);
    return gpr && d.CanReadGpr(chip.GetEngine(0)) && d.ReadGprRel(*gpr, chip.GetThread(0, 0), &sum, 1);
}

// Drives the road through the debug manager, and reads context 0's sum
// through the debugger.
inline void RunToDoneAndExamine(CDebugMgr& debug, CBuildMgr& build, CProject& p, const std::string& log,
                                uint32_t& sum)
{
    CMicroEngine& f0 = p.Chips()[0]->GetEngine(0);
    ASSERT_TRUE(debug.SetBreakpointAtLabel(f0, "done#"));
    CSimDebugger& d = *debug.GetActiveSimDebugger();
    d.Go();
    ASSERT_TRUE(d.Manager().WaitUntilIdle(60000));
    for (const std::string& line : ExamineLines(log))
        ASSERT_TRUE(debug.ExecuteCommand(line, 20000, false)) << line;
    ASSERT_TRUE(ReadSum(d, build, *p.Chips()[0], sum));
}

}  // namespace scenario

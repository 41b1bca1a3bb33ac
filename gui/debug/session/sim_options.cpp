/*
 * Fills the options sheet's working copies from the project, the debug manager and its workspace,
 * and writes them back on OK. Taking the copies leaves the settings alone, so dropping them
 * cancels the edit. A changed step unit is also turned into a console line, sent only while a
 * session is being debugged.
 */
#include "gui/debug/session/sim_options.h"

#include "gui/debug/session/debug_mgr.h"
#include "gui/shell/project/project.h"

CSimOptionsCopies TakeSimulationOptions(CDebugMgr& debug, CProject& project)
{
    CSimOptionsCopies c;
    const CSimStartupOptions& o = project.StartupOptions();
    c.startup_scripts = o.startup_scripts;
    c.run_model_init = o.run_model_init;
    c.step_unit = o.step_unit;
    c.tag_sram = o.tag_sram;
    c.tag_sdram = o.tag_sdram;
    c.tag_flash = o.tag_flash;
    c.enable_pci = o.enable_pci;
    c.enable_corvex = o.enable_corvex;
    // Stays empty with the core processor disabled; ApplySimulationOptions then skips the file as
    // well, so an empty path does not replace the project's own.
    if (o.enable_corvex)
        c.corvex_file = o.corvex_file.GetAbsolutePath();
    c.display = debug.GetDisplayOptions();
    // Without options from the target the default-constructed copy stays.
    if (const CForeignModelOptions* f = debug.GetForeignModelOptions())
        c.foreign_models = *f;
    CDebugWorkspace& w = debug.Options().Workspace();
    c.history.collecting = w.history_collecting;
    c.history.queue = w.queue_history.enabled;
    c.history.thread = w.thread_history.enabled;
    c.history.cycles = static_cast<unsigned>(w.history_cycles);
    int start = 1;
    bool stop = false;
    w.thread_history.GetStartStop(c.history.start_at_cycle, start, stop);
    // A start cycle of 500 becomes "500"; without a start cycle the text is empty rather than the
    // initial 1.
    c.history.start_text = c.history.start_at_cycle ? std::to_string(start) : std::string();
    c.history.stop = stop;
    c.transactor = project.PciTransactorConfig();
    c.device_sim_enabled = project.QzBusMgr().device_sim_enabled;
    return c;
}

const char* StepUnitCommand(int step_unit)
{
    switch (step_unit) {
    case 1: return "go_clk_domain fbus";
    case 2: return "go_clk_domain pci";
    // 0 and any value other than 1 or 2 step in the fbox domain.
    default: return "go_clk_domain fbox";
    }
}

void ApplySimulationOptions(CDebugMgr& debug, CProject& project, const CSimOptionsCopies& c)
{
    // Switching collecting off empties the histories.
    debug.EnableHistoryCollecting(c.history.collecting);
    CDebugWorkspace& w = debug.Options().Workspace();
    c.history.Apply(w.history_collecting, w.queue_history, w.thread_history,
                    [&debug](int cycles) { debug.SetHistoryCycles(cycles); });

    CSimStartupOptions& o = project.StartupOptions();
    o.SetStartupScripts(c.startup_scripts);
    o.SetRunModelInit(c.run_model_init);
    o.SetEnableCorvex(c.enable_corvex);
    if (c.enable_corvex)
        o.SetCorvexFile(c.corvex_file, project.GetDirectory());
    o.SetEnablePci(c.enable_pci);
    o.SetTagFlash(c.tag_flash);
    o.SetTagSram(c.tag_sram);
    o.SetTagSdram(c.tag_sdram);
    // Compared before the project's value is replaced, so an unchanged unit sends nothing; going
    // from 0 to 1 in a session sends "go_clk_domain fbus".
    if (c.step_unit != o.step_unit) {
        o.SetStepUnit(c.step_unit);
        if (debug.IsDebugging())
            debug.ExecuteCommand(StepUnitCommand(c.step_unit), 0, false);
    }

    debug.SetDisplayOptions(c.display);

    project.QzBusMgr().SetDeviceSimEnabled(c.device_sim_enabled);
    project.SetPciTransactorConfig(c.transactor);

    debug.SetForeignModelOptions(c.foreign_models);
}

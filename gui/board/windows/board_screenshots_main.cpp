// board_screenshots OUT: renders the system configuration and simulation
// options windows to PNG files in OUT for review, on Qt's offscreen
// platform with the DejaVu fonts: every page of the System Configuration
// and Simulation Options sheets over a two-chip project, and each of their
// dialogs.
#include "gui/board/config/sequencer.h"
#include "gui/board/windows/bus_dialogs.h"
#include "gui/board/windows/qzbi_dialogs.h"
#include "gui/board/windows/sdram_dialog.h"
#include "gui/board/windows/sim_options_sheet.h"
#include "gui/board/windows/small_dialogs.h"
#include "gui/board/windows/sram_dialogs.h"
#include "gui/board/windows/system_config_sheet.h"
#include "gui/board/windows/template_dialogs.h"
#include "gui/debug/session/debug_mgr.h"
#include "gui/shell/build/build_mgr.h"
#include "gui/shell/controls/chip_dialogs.h"
#include "gui/shell/core/batch_prompt.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/template_registry.h"
#include "gui/shell/editor/windows/screenshot.h"
#include "gui/shell/project/project.h"
#include "gui/shell/project/project_mgr.h"

#include <QApplication>
#include <QStyleFactory>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// Runs the event loop by hand, because nothing here calls app.exec(). Handling one round of events
// can post further ones, such as layout requests and repaints, so a single pass could leave a
// window half drawn.
void Pump()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Shows the window with show() and not exec(), which would block waiting for an answer nobody
// gives. The events have to run between show() and the capture, or the window would be taken
// before its layout and first paint.
bool Save(QWidget& w, const std::string& dir, const char* name)
{
    w.show();
    Pump();
    const bool ok = SaveScreenshot(&w, dir, name);
    w.hide();
    return ok;
}

// Pairs pages and names by position: page i is saved as names[i]. The loop ends at the shorter of
// the two, so a page without a name gets no picture and a name without a page gets no file, and
// neither counts as a failure.
bool SaveSheet(CPropertySheet& sheet, const std::string& dir, const std::vector<const char*>& names)
{
    bool ok = true;
    sheet.resize(760, 620);
    sheet.show();
    for (int i = 0; i < sheet.GetPageCount() && i < static_cast<int>(names.size()); ++i) {
        // A page such as the Chip page fills its controls only when it is first activated, so each
        // page is activated and its events are run before the capture.
        sheet.SetActivePage(i);
        Pump();
        // SaveScreenshot stands left of the &&, so it runs even after an earlier failure: one
        // picture that cannot be saved does not stop the rest, yet the result stays false.
        ok = SaveScreenshot(&sheet, dir, names[static_cast<size_t>(i)]) && ok;
    }
    sheet.hide();
    return ok;
}

}  // namespace

// Returns 0 when every picture was saved, 1 when one failed or no project could be made, and 2 for
// a wrong argument count.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: board_screenshots OUTPUT-FOLDER\n");
        return 2;
    }
    const std::string out = std::filesystem::absolute(argv[1]).string();
    // The trailing slash matters, since file names are appended to this string directly. Whatever
    // OUT/board_project holds is deleted both here and at the end, so a run starts from an empty
    // folder; create_directories also makes OUT itself if it is absent.
    const std::string work = out + "/board_project/";
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    QApplication app(argc, argv);
    app.setStyle(QStyleFactory::create("Fusion"));
    app.setFont(QFont("DejaVu Sans", 9));
    // Nobody answers the pages' questions here: they take their defaults.
    CBatchPrompt quiet([](const std::string&) {});
    Host().prompt = &quiet;
    CSettingsStore settings(work + "settings.ini");
    AttachBoardSettings(&settings);

    CBuildMgr build;
    CProjectMgr projects(build.Settings(), build.Output());
    projects.SetBuildSide(&build);
    CDebugMgr debug;
    debug.Attach(projects, build, nullptr);
    projects.OnNewProject("board", work, {"chip0", "chip1"}, 1);
    CProject* project = projects.GetCurrentProject();
    if (!project)
        return 1;
    // A reference into the project's own configuration, not a copy. These settings must be made
    // before the configurations are copied below, or the sheet and the bus dialogs would show the
    // chip without them.
    CChipConfigInfo& chip0 = project->ChipPointers()[0]->GetConfigInfo();
    chip0.qzbi.SetSequencerEnable(true);
    chip0.qzbi.SetProgramValid(true);
    chip0.qzbi.SetTemplateProg1(0x9C0CF7FB);
    chip0.qzbi.SetTemplateProg2(0x1F1F0D5E);
    chip0.qzbi.SetTemplateProg3(0x1F1F1F1F);
    chip0.pci.SetInitConfigSpace(true);
    chip0.pci.SetPerformCfi(true);
    chip0.pci.SetEnableMemSpace(true);

    bool ok = true;
    CSystemConfigCopies copies;
    copies.clocks = project->ClockFrequencies();
    copies.chip_type = project->GetChipType();
    for (CChip* chip : project->ChipPointers())
        copies.configs.push_back(chip->GetConfigInfo());
    {
        // The block destroys the sheet before the bus dialogs work on the same copies.
        CSystemConfigSheet sheet(*project, copies, {});
        ok = SaveSheet(sheet, out,
                       {"system_config_chip.png", "system_config_memory.png",
                        "system_config_zerav_interface.png", "system_config_pci.png",
                        "system_config_qzbus.png"}) &&
             ok;
    }
    {
        CBusConfigDlg bus(copies.configs);
        ok = Save(bus, out, "bus_configuration_dialog.png") && ok;
        std::vector<CChipBusInfo> entries = MakeChipBusInfos(copies.configs);
        // Entries count from 0, so 1 stands for the second chip of the project.
        CFbusNameDlg fbus(entries, 1);
        ok = Save(fbus, out, "select_zerav_dialog.png") && ok;
        CRdybusNameDlg rdybus(entries, 1);
        ok = Save(rdybus, out, "select_ready_bus_dialog.png") && ok;
        CRdybusDlg ready(*project);
        ok = Save(ready, out, "ready_bus_dialog.png") && ok;
    }
    {
        CBootRomConfigDlg boot(chip0.sram, {});
        ok = Save(boot, out, "boot_rom_dialog.png") && ok;
        CSlowPortConfigDlg slow(chip0.sram, {});
        ok = Save(slow, out, "slow_port_dialog.png") && ok;
        CSdramConfigDlg sdram(chip0.sdram, {});
        ok = Save(sdram, out, "sdram_dialog.png") && ok;
        CAutopushConfigDlg autopush(chip0.qzbi);
        ok = Save(autopush, out, "autopush_dialog.png") && ok;
        CRdybusSeqProgramDlg program({chip0.qzbi.rdybus_template_prog1, chip0.qzbi.rdybus_template_prog2,
                                      chip0.qzbi.rdybus_template_prog3},
                                     true);
        program.ChooseCategory(kSeqRxrdy);
        ok = Save(program, out, "sequencer_program_dialog.png") && ok;
        std::vector<std::string> names = {"Two ports"};
        CSaveTemplateDlg save(names, work);
        ok = Save(save, out, "save_template_dialog.png") && ok;
        CTemplateNameDlg name;
        ok = Save(name, out, "template_name_dialog.png") && ok;
    }
    {
        CSimOptionsCopies sim = TakeSimulationOptions(debug, *project);
        CSimOptionsSheet sheet(*project, sim, {});
        ok = SaveSheet(sheet, out,
                       {"sim_options_markers.png", "sim_options_colors.png", "sim_options_startup.png",
                        "sim_options_configuration.png", "sim_options_foreign_model.png",
                        "sim_options_history.png", "sim_options_bus_simulators.png"}) &&
             ok;
        CStartupScriptsDlg scripts(*project);
        ok = Save(scripts, out, "startup_scripts_dialog.png") && ok;
    }
    {
        CStatusPollingDlg polling(true, 2000);
        ok = Save(polling, out, "status_polling_dialog.png") && ok;
        CMicroEngineDlg engines(true, *project);
        ok = Save(engines, out, "microengine_dialog.png") && ok;
    }
    // The project and the settings file lie in the work folder, so the project is closed and the
    // settings are detached before the folder is removed.
    projects.CloseProject(false);
    // The board settings and the host were given addresses of locals of main, so both are cleared
    // while those locals still exist.
    AttachBoardSettings(nullptr);
    Host().prompt = nullptr;
    std::filesystem::remove_all(work);
    return ok ? 0 : 1;
}

// console_screenshots OUT: renders the console windows to PNG files in OUT
// for review, on Qt's offscreen platform with the DejaVu fonts: the Command
// Line window with a session's output and prompt, the Run Control window,
// the Hardware Options sheet's three pages over a project of two chips
// (one reached over the network, the other with MAC ports 0 and 8), and
// the Command Scripts page with two scripts assigned.
#include "gui/debug/console/windows/command_line_bar.h"
#include "gui/debug/console/windows/command_script_page.h"
#include "gui/debug/console/windows/hdw_options_sheet.h"
#include "gui/debug/console/windows/run_control_bar.h"
#include "gui/debug/debug_records.h"
#include "gui/shell/controls/property_sheet.h"
#include "gui/shell/editor/windows/screenshot.h"

#include <QApplication>
#include <QStyleFactory>
#include <QTabWidget>

#include <cstdio>
#include <filesystem>

namespace {

struct Shots {
    std::string dir;
    int failures = 0;

    void Take(QWidget* window, const char* name, int width = 0, int height = 0)
    {
        window->show();
        if (width)
            window->resize(width, height);
        else
            window->adjustSize();
        QApplication::processEvents();
        if (!SaveScreenshot(window, dir, name))
            ++failures;
        window->hide();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: console_screenshots OUTPUT-FOLDER\n");
        return 2;
    }
    Shots shots{std::filesystem::absolute(argv[1]).string()};
    std::filesystem::create_directories(shots.dir);
    QApplication app(argc, argv);
    app.setStyle(QStyleFactory::create("Fusion"));
    app.setFont(QFont("DejaVu Sans", 9));

    CCommandLineDlgBar command_line;
    command_line.ClearAll();
    command_line.AppendOutput(
        "Simulation initialized.\n0> go 40\nf0.reg.sum_0:  00000004  (f0.dp.gpr_a[0] relative)\n");
    command_line.SetPrompt("\n40> ");
    command_line.Entry()->setPlainText("examine f0.reg.sum_0");
    shots.Take(&command_line, "command_line.png", 640, 220);

    CDebugControlBar run_control;
    run_control.Dialog()->UpdateControls();
    shots.Take(&run_control, "run_control.png");

    CChip a(nullptr), b(nullptr);
    a.SetName("ingress");
    b.SetName("egress");
    CHdwConnectionInfo network;
    network.kind = CHdwConnectionInfo::kNetwork;
    network.node_name = "board7";
    a.SetHardwareConnection(network);
    CMacPortConfigInfo ports;
    ports.chip = &b;
    ports.port_mask = 0x0101;
    b.SetMacPortConfig(ports);
    CHdwOptionsEdit edit({&a, &b}, {"/dev/ttyS0", "/dev/ttyUSB0"}, true, false);
    const char* const pages[] = {"hardware_options_connections.png", "hardware_options_startup.png",
                                 "hardware_options_mac_ports.png"};
    for (int page = 0; page < 3; ++page) {
        CHdwOptionsSheet sheet(edit, false);
        sheet.SetActivePage(page);
        shots.Take(&sheet, pages[page]);
    }

    CCommandScripts scripts;
    scripts.Assign(0, "Reset counters", "deposit f0.reg.sum_0 = 0\n");
    scripts.Assign(1, "Run a while", "go 100\ngo 100\n");
    CPropertySheet script_sheet("Debug Options");
    auto* script_page = new CCommandScriptDlg;
    script_page->SetScripts(&scripts);
    script_sheet.AddPage(script_page);
    shots.Take(&script_sheet, "command_scripts.png");
    return shots.failures ? 1 : 0;
}

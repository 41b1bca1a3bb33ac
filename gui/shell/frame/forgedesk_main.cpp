// forgedesk: the development environment. "forgedesk [project.fdp]" opens
// a project; "forgedesk @batch" opens, builds and debugs a project from a
// batch file; "-r" turns remote simulation on.
#include "gui/shell/frame/application.h"

#include <QApplication>

#include <cstdio>

#include "platform/help.h"

namespace {

const char usage[] =
    "usage: forgedesk [project.fdp | @BATCH | FILE] [--allow-plugins] [-r]\n"
    "  project.fdp      open the project\n"
    "  @BATCH           run the batch file BATCH: its line 1 names the project,\n"
    "                   line 2 says \"simulation\" or \"hardware\", the lines after it\n"
    "                   are console commands; the project is built and debugged,\n"
    "                   and a line \"exit\" closes the environment\n"
    "  FILE             open any other file in an editor\n"
    "  --allow-plugins  a batch run may load the plug-in libraries its project names\n"
    "  -r               simulate on the server the project's options name (the\n"
    "                   arguments after it are not read)\n"
    "Without a display, run it with QT_QPA_PLATFORM=offscreen.\n";

}  // namespace

int main(int argc, char** argv)
{
    // Help needs no display.
    if (platform::help_asked(argc, argv)) {
        std::fputs(usage, stdout);
        platform::print_manual_pointer(stdout, "forgedesk");
        return 0;
    }
    QApplication app(argc, argv);
    CForgedesk forgedesk;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    if (!forgedesk.InitInstance(args))
        return 1;
    return app.exec();
}

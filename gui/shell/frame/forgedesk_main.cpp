// forgedesk: the development environment. "forgedesk [project.fdp]" opens
// a project; "forgedesk @batch" opens, builds and debugs a project from a
// batch file; "-r" turns remote simulation on.
#include "gui/shell/frame/application.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    CForgedesk forgedesk;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    if (!forgedesk.InitInstance(args))
        return 1;
    return app.exec();
}

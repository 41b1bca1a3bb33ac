/*
 * Holds the one set of services that the element model shares and resolves a watch's chip, engine
 * or thread through it, handing the watch the registered chooser.
 */
#include "gui/debug/elements/element_services.h"

#include "gui/debug/chip.h"
#include "gui/debug/elements/elements.h"
#include "gui/debug/watch.h"
#include "gui/shell/project/project.h"

CElementServices& ElementServices()
{
    // Built on the first call, so it is ready even for a caller that runs during static
    // initialisation.
    static CElementServices services;
    return services;
}

CElementOperations* CurrentElementOperations()
{
    return ElementServices().debugger.load();
}

bool WatchChip(CDataWatch& watch, CChip*& chip)
{
    std::vector<CChip*> chips;
    if (CProject* p = ElementServices().project)
        for (const auto& c : p->Chips())
            chips.push_back(c.get());
    return watch.GetChip(chips, ElementServices().chooser, chip);
}

bool WatchEngine(CDataWatch& watch, CMicroEngine*& engine)
{
    return watch.GetMicroEngine(ElementServices().chooser, engine);
}

bool WatchThread(CDataWatch& watch, CThread*& thread)
{
    return watch.GetThread(ElementServices().chooser, thread);
}

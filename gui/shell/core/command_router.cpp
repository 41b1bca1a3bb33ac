/*
 * Offers a command to the targets in slot order, passing over empty slots, until one takes it.
 */
#include "gui/shell/core/command_router.h"

bool CCommandRouter::Route(int id) const
{
    for (CCmdTarget* t : targets_)
        if (t && t->OnCommand(id))
            return true;
    return false;
}

bool CCommandRouter::Update(CCmdUI& ui) const
{
    for (CCmdTarget* t : targets_) {
        // A fresh probe for each target keeps changes made by one that then declines out of ui.
        CCmdUI probe;
        probe.id = ui.id;
        if (t && t->OnUpdate(probe)) {
            ui = probe;
            return true;
        }
    }
    ui.enabled = false;
    ui.checked = false;
    return false;
}

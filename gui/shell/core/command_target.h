// Commands by number, without windows: a menu entry, toolbar button or
// accelerator is one numeric command id. The frame offers each command to
// its targets in order (view, document, frames, application, then the
// project, build and debug managers); the first that handles it ends the
// routing. Update handlers say whether a command is enabled or checked and
// may change its text; the frame asks them when a menu opens and on idle.
#pragma once

#include <string>

struct CCmdUI {
    int id = 0;
    bool enabled = true;
    bool checked = false;
    bool text_set = false;
    std::string text;

    void Enable(bool on = true) { enabled = on; }
    void SetCheck(bool on = true) { checked = on; }
    void SetText(const std::string& t)
    {
        text = t;
        text_set = true;
    }
};

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    // True when this target handled the command.
    virtual bool OnCommand(int /*id*/) { return false; }
    // True when this target has an update handler for ui.id (and filled ui).
    virtual bool OnUpdate(CCmdUI& /*ui*/) { return false; }
};

#include "gui/shell/core/host.h"

#include "gui/shell/core/batch_prompt.h"

CHost& Host()
{
    static CHost host;
    return host;
}

Answer AskUser(const std::string& text, Buttons buttons, BoxIcon icon)
{
    if (Host().prompt) return Host().prompt->Ask(text, buttons, icon);
    return DefaultAnswer(buttons);
}

/*
 * Holds the single CHost, created on first use, and answers questions itself when it has no
 * prompt.
 */
#include "gui/shell/core/host.h"

CHost& Host()
{
    static CHost host;
    return host;
}

Answer AskUser(const std::string& text, Buttons buttons, BoxIcon icon)
{
    if (Host().prompt)
        return Host().prompt->Ask(text, buttons, icon);
    switch (buttons) {
    case Buttons::Ok: return Answer::Ok;
    case Buttons::YesNo: return Answer::No;
    case Buttons::YesNoCancel: return Answer::Cancel;
    }
    return Answer::Cancel;
}

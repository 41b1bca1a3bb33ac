// The statistics command: the collectors the unit models registered.
#include "console/console_cmds.h"
#include "console/sim_cmd.h"
#include "kernel/messages.h"
#include "kernel/names.h"
#include "kernel/state/state.h"
#include "kernel/state/statistics.h"

// Walks the whole name list and prints a line for each state of type STATISTIC. The heading waits
// for the first hit, so with no collector registered the error is the sole output; a state without
// a Statistic object shows an empty title.
int statistics_cmd(Ast_node*)
{
    bool any = false;
    for (Name* n = name_list(); n; n = n->next()) {
        State* s = dynamic_cast<State*>(n);
        if (!s || s->type() != STATISTIC)
            continue;
        const Statistic* st = s->object_as<Statistic>();
        if (!any)
            sim_print("\nThe following statistics are available:\n\n");
        any = true;
        sim_print("%s:  %s\n", s->name(), st ? st->title() : "");
    }
    if (!any)
        sim_error("One or more chips must be instantiated in order to generate statistics.\n");
    return CMD_DONE;
}

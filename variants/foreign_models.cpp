/*
 * Runs the hooks and the save/restore callbacks of the registered models for the simulator's
 * kernel. install_foreign_model_calls stores both functions in kernel_hooks, and each of them then
 * walks an array of the global schedule by index. A callback that returns 0 is reported through
 * sim_error and turns the result to 0, but the walk goes on. Without a schedule both return 0.
 */
#include "variants/foreign_models.h"

#include <string>

#include "console/err_ctx.h"
#include "kernel/kernel_hooks.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"

int call_foreign_models(int which)
{
    Schedule* s = sched;
    if (!s)
        return 0;
    // Indexed by which, so the order of the texts has to follow the Foreign_call values from
    // FM_INITIALIZE to FM_RESET.
    static const char* const failures[] = {
        "Foreign model %s: initialization failed.\n", "Foreign model %s: pre_sim failed.\n",
        "Foreign model %s: post_sim failed.\n", "Foreign model %s: exit failed.\n",
        "Foreign model %s: reset failed.\n"};
    if (which < FM_INITIALIZE || which > FM_RESET)
        return 0;
    bool in_sim = which == FM_PRE_SIM || which == FM_POST_SIM;
    static Err_ctx sim_ctx("foreign model simulation");
    if (in_sim)
        sim_ctx.push();
    int ok = 1;
    for (int i = 0; i < s->foreign_model_count; ++i) {
        Foreign_model& m = s->foreign_models[i];
        Foreign_model_fn fn = which == FM_INITIALIZE ? m.initialize
                              : which == FM_PRE_SIM  ? m.pre_sim
                              : which == FM_POST_SIM ? m.post_sim
                              : which == FM_EXIT     ? m.exit
                                                     : m.reset;
        // A model without this hook counts as a success.
        if (fn && !fn()) {
            sim_error(failures[which], m.name.c_str());
            ok = 0;
        }
    }
    if (in_sim)
        Err_ctx::pop();
    return ok;
}

int call_external_save_restore_models(const char* file_name, int save)
{
    Schedule* s = sched;
    if (!s)
        return 0;
    int ok = 1;
    for (int i = 0; i < s->external_save_restore_count; ++i) {
        External_save_restore_fn fn = s->external_save_restore[i];
        if (!fn)
            continue;
        std::string copy = file_name ? file_name : "";
        if (!fn(copy.c_str(), save)) {
            // Index i names a model only when both arrays have the same length; otherwise just the
            // callback's number is printed.
            if (s->external_save_restore_count == s->foreign_model_count)
                sim_error("Foreign model %s: save/resotre operation returned with error status.\n",
                          s->foreign_models[i].name.c_str());
            else
                sim_error("Foreign model [%d] save/restore operation returned with error status.\n", i);
            ok = 0;
        }
    }
    return ok;
}

void install_foreign_model_calls()
{
    kernel_hooks.foreign_model_call = call_foreign_models;
    kernel_hooks.external_save_restore = call_external_save_restore_models;
}

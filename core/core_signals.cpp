#include "core/core_signals.h"

#include <memory>
#include <vector>

#include "kernel/state.h"

Core_signals core_sig;

namespace {

struct Core_signal_entry {
    const char* name;
    int width;
    uint32_t* word;
};

const Core_signal_entry core_signal_table[] = {
#define CORE_SIGNAL_ENTRY(name, width) {"c." #name, width, &core_sig.name},
    CORE_SIGNAL_LIST(CORE_SIGNAL_ENTRY)
#undef CORE_SIGNAL_ENTRY
};

std::vector<std::unique_ptr<State>>& core_states()
{
    static std::vector<std::unique_ptr<State>> states;
    return states;
}

}  // namespace

int register_core_signals()
{
    // Several chips share the one core model: a second registration would
    // only list every name twice over the same words.
    if (!core_states().empty())
        return 1;
    for (const Core_signal_entry& e : core_signal_table)
        core_states().emplace_back(new State(e.name, SIGNAL, e.width, e.word));
    return 1;
}

// The plug-in loaded into this test process's simulator the way a host
// loads it: by its two exports, with the hooks registered as a foreign
// model beside a reset hook of the host's own.
#pragma once

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "kernel/dira.h"

namespace plugin_test {

struct Plugin {
    void* lib = nullptr;
    int32_t (*configure)(const char*) = nullptr;
    DIRA_FOREIGN_MODEL_FN init = nullptr, pre = nullptr, post = nullptr, exit = nullptr;
};

inline std::mutex g_mutex;
inline std::string g_out;

inline void on_output(const char* t)
{
    std::lock_guard<std::mutex> h(g_mutex);
    g_out += t;
}

inline std::string take_output()
{
    std::lock_guard<std::mutex> h(g_mutex);
    std::string s;
    s.swap(g_out);
    return s;
}

inline int host_reset() { return 1; }

inline Plugin load()
{
    Plugin p;
    p.lib = dlopen(KIT_BINARY_DIR "/models/libxbarmodel.so", RTLD_NOW | RTLD_LOCAL);
    if (!p.lib)
        return p;
    p.configure = reinterpret_cast<int32_t (*)(const char*)>(dlsym(p.lib, "ConfigureXbarmodel"));
    auto get = reinterpret_cast<void (*)(DIRA_FOREIGN_MODEL_FN*, DIRA_FOREIGN_MODEL_FN*,
                                         DIRA_FOREIGN_MODEL_FN*, DIRA_FOREIGN_MODEL_FN*)>(
        dlsym(p.lib, "GetForeignModelFunctions"));
    if (get)
        get(&p.init, &p.pre, &p.post, &p.exit);
    return p;
}

// The simulator with two chips, cpu0 and cpu1, each with its own ZE Rav
// and ready bus (a chip without them shares the board's), not yet
// initialised.
inline void start_simulator(const Plugin& p)
{
    DIRA_initialize();
    DIRA_Define_Callback_Output_Message(on_output);
    DIRA_Register_Foreign_Model("xbar", p.init, p.pre, p.post, p.exit, host_reset);
    for (const char* line : {"chip /fbus=cpu0 /rdybus=cpu0 cpu0", "chip /fbus=cpu1 /rdybus=cpu1 cpu1", "mem_init cpu0.sram 4k", "mem_init cpu0.sdram 1M",
                             "mem_init cpu1.sram 4k", "mem_init cpu1.sdram 1M"})
        DIRA_ExecuteCommandStr(line);
    take_output();
}

}  // namespace plugin_test

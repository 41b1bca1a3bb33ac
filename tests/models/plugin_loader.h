// The plug-in loaded into this test process's simulator the way a host
// loads it: by its two exports, with the hooks registered as a foreign
// model beside a reset hook of the host's own.
#pragma once

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "kernel/dira/dira.h"
#include "models/xsw/adaptors.h"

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

inline int host_reset()
{
    return 1;
}

inline Plugin load()
{
    Plugin p;
    p.lib = dlopen(KIT_BINARY_DIR "/models/libxbarmodel.so", RTLD_NOW | RTLD_LOCAL);
    if (!p.lib)
        return p;
    p.configure = reinterpret_cast<int32_t (*)(const char*)>(dlsym(p.lib, "ConfigureXbarmodel"));
    auto get =
        reinterpret_cast<void (*)(DIRA_FOREIGN_MODEL_FN*, DIRA_FOREIGN_MODEL_FN*, DIRA_FOREIGN_MODEL_FN*,
                                  DIRA_FOREIGN_MODEL_FN*)>(dlsym(p.lib, "GetForeignModelFunctions"));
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
    for (const char* line :
         {"chip /fbus=cpu0 /rdybus=cpu0 cpu0", "chip /fbus=cpu1 /rdybus=cpu1 cpu1", "mem_init cpu0.sram 4k",
          "mem_init cpu0.sdram 1M", "mem_init cpu1.sram 4k", "mem_init cpu1.sdram 1M"})
        DIRA_ExecuteCommandStr(line);
    take_output();
}

// A state's handle (a test failure when there is none).
inline DIRA_HANDLE handle(const std::string& name)
{
    const DIRA_HANDLE h = DIRA_get_handle(name.c_str(), DIRA_WHOLE_STATE);
    EXPECT_GE(h, 0) << name;
    return h;
}

// The transmit states of a chip that a test writes in place of microcode.
struct Tx_pins {
    DIRA_HANDLE data = -1, start = -1, end = -1, gpio = -1;
};

inline Tx_pins tx_pins(const std::string& chip)
{
    return {handle(chip + ".fdat_hi"), handle(chip + ".sop32_xmit"), handle(chip + ".eop32_xmit"),
            handle(chip + ".gpio")};
}

inline bool write_state(DIRA_HANDLE h, uint32_t v)
{
    return DIRA_set_state_value(h, &v) == 1;
}

// Writes what a test chip transmits this cycle; false when a write failed.
inline bool write_transmit(const Tx_pins& p, const xsw::Link_io& io)
{
    const bool a = write_state(p.data, io.tx_data), b = write_state(p.start, io.tx_start);
    const bool c = write_state(p.end, io.tx_end), d = write_state(p.gpio, io.gpio);
    return a && b && c && d;
}

}  // namespace plugin_test

// The console's system() inside simserver. A remote client runs console
// lines, so shell commands are refused unless the server was started with
// --allow-system. This definition takes the place of the C library's for
// the simulator library too (the program exports it).
#include <dlfcn.h>

#include <cstdio>

#include "kernel/dira/dira.h"
#include "remote/simserver/sim_service.h"

extern "C" __attribute__((visibility("default"))) int system(const char* command)
{
    if (!simserver::system_allowed()) {
        if (command)
            DIRA_error_printf("system(\"%s\") is disabled in simserver; start it with "
                              "--allow-system to run shell commands.\n",
                              command);
        return -1;
    }
    using System_fn = int (*)(const char*);
    static System_fn real = reinterpret_cast<System_fn>(dlsym(RTLD_NEXT, "system"));
    return real ? real(command) : -1;
}

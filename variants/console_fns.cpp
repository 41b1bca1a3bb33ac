/*
 * Checks for the console functions: whether a name is registered already with the same function,
 * and whether MAC and port numbers exist, with a printed message when they do not.
 */
#include "variants/console_fns.h"

#include "console/script/script_watch.h"
#include "kernel/dira/dira.h"

namespace variants {

bool registered(const char* name, DIRA_CONSOLE_FUNCTION fn)
{
    const Function* f = find_function(name);
    // A name known with another function counts as not registered.
    return f && f->fn == reinterpret_cast<Imported_fn>(fn);
}

bool mac_in_range(const char* function, int mac)
{
    if (mac >= 0 && mac <= 6)
        return true;
    DIRA_printf("%s: MAC %d does not exist (MACs are 0 to 6)\n", function, mac);
    return false;
}

bool mac_port_in_range(const char* function, int mac, int port)
{
    if (!mac_in_range(function, mac))
        return false;
    if (port >= 0 && port <= 7)
        return true;
    DIRA_printf("%s: port %d does not exist (ports are 0 to 7)\n", function, port);
    return false;
}

}  // namespace variants

// Registration of the variant builds' console functions: each is an
// imported script function whose texts come first, then its integers.
#pragma once

#include <cstddef>
#include <cstdio>
#include <type_traits>

#include "kernel/dira/dira.h"

namespace variants {

// True when the function is registered under name already: a chip built
// again runs init, and so the registration, again.
bool registered(const char* name, DIRA_CONSOLE_FUNCTION fn);

template <class T>
constexpr int is_text = std::is_same_v<T, const char*> ? 1 : 0;

// Registers fn under name with as many text and integer arguments as its
// type has (once: a second registration of the same function is a no-op). A refusal prints failure (default "DIRA_register_console_function()
// <name> failed\n") on standard error and gives false.
template <class... A>
bool register_function(const char* name, int (*fn)(A...), const char* failure = nullptr)
{
    constexpr int texts = (0 + ... + is_text<A>);
    constexpr int ints = static_cast<int>(sizeof...(A)) - texts;
    static_assert(texts <= 3 && ints <= 5, "scripts pass at most three texts and five integers");
    if (registered(name, reinterpret_cast<DIRA_CONSOLE_FUNCTION>(fn)))
        return true;
    if (DIRA_register_console_function(name, reinterpret_cast<DIRA_CONSOLE_FUNCTION>(fn), texts, ints) == 1)
        return true;
    if (failure)
        std::fputs(failure, stderr);
    else
        std::fprintf(stderr, "DIRA_register_console_function() %s failed\n", name);
    return false;
}

// Prints each text of a help list through the console.
template <size_t N>
void print_lines(const char* const (&lines)[N])
{
    for (const char* l : lines)
        DIRA_printf("%s", l);
}

// MAC devices and their ports as scripts number them: MACs 0..6, ports 0..7.
// Outside those a traffic-model function prints why and refuses.
bool mac_in_range(const char* function, int mac);
bool mac_port_in_range(const char* function, int mac, int port);

}  // namespace variants

/*
 * Binds a dynamically loaded simulator library to the simulator interface. Load opens the library
 * and fills the function pointers through which the state and bus-client calls go, so it has to
 * return true before any of those calls; Symbol alone checks for a missing library. The destructor
 * closes the library, after which pointers taken from Symbol are dead.
 */
#include "gui/board/qzbus_sim_access.h"

#include <dlfcn.h>

#include <type_traits>

CQzBusSimLibrary::~CQzBusSimLibrary()
{
    if (library_)
        dlclose(library_);
}

bool CQzBusSimLibrary::Load(const std::string& path, std::string& error)
{
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        const char* e = dlerror();
        error = e ? e : path;
        return false;
    }
    // The cast takes its type from the slot, so one lambda serves every signature. Only the first
    // missing name is kept.
    auto fetch = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library_, name));
        if (!slot && error.empty())
            error = std::string("missing entry ") + name;
    };
    // Text left by the caller would otherwise hide a missing name and turn success into failure.
    error.clear();
    fetch(get_handle_, "DIRA_get_handle");
    fetch(get_state_value_, "DIRA_get_state_value");
    fetch(set_state_value_, "DIRA_set_state_value");
    fetch(delete_handle_, "DIRA_delete_handle");
    fetch(add_bus_client_, "DIRA_add_bus_client");
    return error.empty();
}

void* CQzBusSimLibrary::Symbol(const char* name) const
{
    return library_ ? dlsym(library_, name) : nullptr;
}

int CQzBusSimLibrary::get_handle(const char* name, int element)
{
    return get_handle_(name, element);
}

bool CQzBusSimLibrary::get_state_value(int handle, uint32_t& value)
{
    // Every state the device simulation reads is at most 32 bits wide.
    uint32_t words[2] = {0, 0};
    if (get_state_value_(handle, words) != 1)
        return false;
    value = words[0];
    return true;
}

bool CQzBusSimLibrary::set_state_value(int handle, uint32_t value)
{
    return set_state_value_(handle, &value) == 1;
}

void CQzBusSimLibrary::delete_handle(int handle)
{
    delete_handle_(handle);
}

bool CQzBusSimLibrary::add_bus_client(const char* bus, const char* client)
{
    return add_bus_client_(bus, client) == 1;
}

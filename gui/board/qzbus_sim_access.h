// The simulator as the ZE Rav device simulation sees it: states by handle,
// bus clients by name. A session hands the device simulation one of these;
// CQzBusSimLibrary is the one over the simulator library loaded at run time.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/dira/dira.h"

class CQzBusSimAccess {
public:
    virtual ~CQzBusSimAccess() = default;
    // -1 when no state has the name.
    virtual int get_handle(const char* name, int element) = 0;
    virtual bool get_state_value(int handle, uint32_t& value) = 0;
    virtual bool set_state_value(int handle, uint32_t value) = 0;
    virtual void delete_handle(int handle) = 0;
    // Only while the simulator is being initialised.
    virtual bool add_bus_client(const char* bus, const char* client) = 0;
};

// The simulator library (libsimcore.so) loaded by path, its entries fetched
// once at load.
class CQzBusSimLibrary : public CQzBusSimAccess {
public:
    CQzBusSimLibrary() = default;
    CQzBusSimLibrary(const CQzBusSimLibrary&) = delete;
    CQzBusSimLibrary& operator=(const CQzBusSimLibrary&) = delete;
    ~CQzBusSimLibrary() override;

    // False with the loader's text in error when the library or one of the
    // entries is missing.
    bool Load(const std::string& path, std::string& error);
    // Any other entry of the library, for the session that drives it.
    void* Symbol(const char* name) const;

    int get_handle(const char* name, int element) override;
    bool get_state_value(int handle, uint32_t& value) override;
    bool set_state_value(int handle, uint32_t value) override;
    void delete_handle(int handle) override;
    bool add_bus_client(const char* bus, const char* client) override;

private:
    void* library_ = nullptr;
    decltype(&DIRA_get_handle) get_handle_ = nullptr;
    decltype(&DIRA_get_state_value) get_state_value_ = nullptr;
    decltype(&DIRA_set_state_value) set_state_value_ = nullptr;
    decltype(&DIRA_delete_handle) delete_handle_ = nullptr;
    decltype(&DIRA_add_bus_client) add_bus_client_ = nullptr;
};

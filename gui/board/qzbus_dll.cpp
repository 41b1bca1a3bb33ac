/*
 * Binds ports to the functions of a plug-in library and forwards their byte calls to it. Attaching
 * finds or adds the list entry for a path and resolves the entry points of one direction;
 * whichever direction asks first loads the library. Each forwarding call checks its side's loaded
 * flag, so a side that was not resolved does nothing or reports failure. To refresh the list, mark
 * the entries unused, attach the ones still needed, then delete the rest.
 */
#include "gui/board/qzbus_dll.h"

#include "gui/shell/core/error.h"
#include "gui/shell/core/strings.h"

#include <dlfcn.h>

#include <algorithm>

namespace {

std::string file_name(const std::string& path)
{
    // Accepts either separator, so "plugins/rx.so" gives "rx.so"; a path without one comes back
    // whole.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

CQzBusPortDllInterface::~CQzBusPortDllInterface()
{
    if (!module_)
        return;
    // Close has to run before dlclose, which may unmap its code. Open port handles are not closed
    // here, so the ports must do that earlier.
    if (close_)
        close_();
    dlclose(module_);
}

void* CQzBusPortDllInterface::Entry(const char* name)
{
    // On Linux a null handle makes dlsym search the default scope, where it could find a function
    // of the same name outside the plug-in.
    void* address = module_ ? dlsym(module_, name) : nullptr;
    if (!address)
        ErrorReporter().ReportText(FormatId(IDS_QZBUS_DLL_MISSING_FUNCTION, file_name(path_).c_str(), name));
    return address;
}

bool CQzBusPortDllInterface::LoadDll()
{
    // RTLD_NOW makes unresolved symbols fail here instead of at a first call in mid-simulation.
    // RTLD_LOCAL keeps the exports private, so several plug-ins can export the same names.
    module_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module_) {
        const char* why = dlerror();
        ErrorReporter().ReportText(std::string(LoadString(IDS_QZBUS_DLL_LOAD_FAILED)) + "\n" +
                                   (why ? why : path_));
        // Both directions need the library, so both are marked failed and the other side does not
        // repeat the message.
        rx_failed_ = tx_failed_ = true;
        return false;
    }
    initialize_ = reinterpret_cast<Init_fn>(Entry("Initialize"));
    close_ = initialize_ ? reinterpret_cast<Init_fn>(Entry("Close")) : nullptr;
    if (!initialize_ || !close_) {
        dlclose(module_);
        module_ = nullptr;
        // Would otherwise point into the unloaded library.
        close_ = nullptr;
        rx_failed_ = tx_failed_ = true;
        return false;
    }
    initialize_();
    return true;
}

bool CQzBusPortDllInterface::LoadRxEntryPoints()
{
    if (rx_loaded_)
        return true;
    if (rx_failed_)
        return false;
    if (!module_ && !LoadDll())
        return false;
    // Each lookup runs only if the one before it succeeded, so a missing export gives one message
    // and the last pointer alone tells whether all four were found.
    init_rx_ = reinterpret_cast<Init_port_fn>(Entry("InitializeRxPort"));
    next_byte_ = init_rx_ ? reinterpret_cast<Next_byte_fn>(Entry("GetNextByte")) : nullptr;
    gap_ = next_byte_ ? reinterpret_cast<Gap_fn>(Entry("GetInterpacketTime")) : nullptr;
    close_rx_ = gap_ ? reinterpret_cast<Close_port_fn>(Entry("CloseRxPort")) : nullptr;
    rx_loaded_ = close_rx_ != nullptr;
    // The library stays loaded after a failure here, since the transmit side may still resolve.
    rx_failed_ = !rx_loaded_;
    return rx_loaded_;
}

bool CQzBusPortDllInterface::LoadTxEntryPoints()
{
    if (tx_loaded_)
        return true;
    if (tx_failed_)
        return false;
    if (!module_ && !LoadDll())
        return false;
    // Chained like the receive lookups, with send_ as the pointer that stands for all three.
    init_tx_ = reinterpret_cast<Init_port_fn>(Entry("InitializeTxPort"));
    close_tx_ = init_tx_ ? reinterpret_cast<Close_port_fn>(Entry("CloseTxPort")) : nullptr;
    send_ = close_tx_ ? reinterpret_cast<Send_fn>(Entry("SendNextByte")) : nullptr;
    tx_loaded_ = send_ != nullptr;
    tx_failed_ = !tx_loaded_;
    return tx_loaded_;
}

bool CQzBusPortDllInterface::InitializeRxPort(int device, int port, const CQzBusPortInitParams& params,
                                              uint32_t& handle)
{
    if (!rx_loaded_)
        return false;
    init_rx_(static_cast<uint32_t>(device), static_cast<uint32_t>(port), &params, &handle);
    return true;
}

void CQzBusPortDllInterface::CloseRxPort(uint32_t handle)
{
    if (rx_loaded_)
        close_rx_(handle);
}

bool CQzBusPortDllInterface::GetNextByte(uint32_t handle, uint32_t cycle, uint8_t& byte, bool& end)
{
    uint32_t word = 0;
    uint8_t last = 0;
    // Only the low byte of the result counts, which suits a plug-in that returns a one-byte bool:
    // 0x100 still means no byte. In that case byte is left unchanged.
    if (!rx_loaded_ || (next_byte_(handle, cycle, &word, &last) & 0xFF) == 0) {
        end = false;
        return false;
    }
    // The plug-in fills a 32-bit word and the low 8 bits are kept, so 0x1A5 gives 0xA5.
    byte = static_cast<uint8_t>(word);
    end = last != 0;
    return true;
}

uint32_t CQzBusPortDllInterface::GetInterpacketTime(uint32_t handle)
{
    return rx_loaded_ ? gap_(handle) : 0;
}

bool CQzBusPortDllInterface::InitializeTxPort(int device, int port, const CQzBusPortInitParams& params,
                                              uint32_t& handle)
{
    if (!tx_loaded_)
        return false;
    init_tx_(static_cast<uint32_t>(device), static_cast<uint32_t>(port), &params, &handle);
    return true;
}

void CQzBusPortDllInterface::CloseTxPort(uint32_t handle)
{
    if (tx_loaded_)
        close_tx_(handle);
}

void CQzBusPortDllInterface::SendNextByte(uint32_t handle, uint32_t cycle, uint8_t byte, bool end)
{
    if (tx_loaded_)
        send_(handle, cycle, byte, end ? 1 : 0);
}

CQzBusPortDllInterface* FindOrAddPortDll(CQzBusPortDllList& list, const std::string& path)
{
    for (auto& dll : list)
        if (dll->Path() == path) {
            // Marks the entry again after MarkPortDllsUnused, so its loaded library survives the
            // next sweep.
            dll->in_use = true;
            return dll.get();
        }
    list.push_back(std::make_unique<CQzBusPortDllInterface>(path));
    list.back()->in_use = true;
    // Stays valid as the list grows, because the vector moves the owning pointers and not the
    // objects.
    return list.back().get();
}

bool AttachRxPortDll(CQzBusPortDllList& list, const std::string& path, CQzBusPortDllInterface*& dll)
{
    // Set even when the result is false. The failed entry stays listed, so another attach to the
    // same path fails without a second load attempt.
    dll = FindOrAddPortDll(list, path);
    return dll->LoadRxEntryPoints();
}

bool AttachTxPortDll(CQzBusPortDllList& list, const std::string& path, CQzBusPortDllInterface*& dll)
{
    dll = FindOrAddPortDll(list, path);
    return dll->LoadTxEntryPoints();
}

void MarkPortDllsUnused(CQzBusPortDllList& list)
{
    for (auto& dll : list)
        dll->in_use = false;
}

void DeleteUnusedPortDlls(CQzBusPortDllList& list)
{
    // Run this only after the ports that keep a library have attached again; a pointer to a
    // deleted entry is dead.
    std::erase_if(list, [](const auto& dll) { return !dll->in_use; });
}

void DeleteAllPortDlls(CQzBusPortDllList& list)
{
    // Ends every pointer that attaching gave out, so ports must have let go of theirs.
    list.clear();
}

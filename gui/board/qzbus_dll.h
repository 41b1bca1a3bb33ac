// Port plug-in libraries: one loaded copy per library path, shared by every
// port side that names the path, serving as the receive source and the
// transmit sink of those ports. Each side's entry points are resolved on
// first use; a side that failed is not tried again while the entry lives.
#pragma once

#include "gui/board/qzbus_buffer.h"

#include <memory>
#include <string>
#include <vector>

class CQzBusPortDllInterface : public CQzBusPortRxConnection, public CQzBusPortTxConnection {
public:
    explicit CQzBusPortDllInterface(std::string path) : path_(std::move(path)) {}
    CQzBusPortDllInterface(const CQzBusPortDllInterface&) = delete;
    CQzBusPortDllInterface& operator=(const CQzBusPortDllInterface&) = delete;
    // Calls the library's "Close" and unloads it.
    ~CQzBusPortDllInterface() override;

    bool LoadDll();
    bool LoadRxEntryPoints();
    bool LoadTxEntryPoints();

    bool InitializeRxPort(int device, int port, const CQzBusPortInitParams& params,
                          uint32_t& handle) override;
    void CloseRxPort(uint32_t handle) override;
    bool GetNextByte(uint32_t handle, uint32_t cycle, uint8_t& byte, bool& end) override;
    uint32_t GetInterpacketTime(uint32_t handle) override;
    bool InitializeTxPort(int device, int port, const CQzBusPortInitParams& params,
                          uint32_t& handle) override;
    void CloseTxPort(uint32_t handle) override;
    void SendNextByte(uint32_t handle, uint32_t cycle, uint8_t byte, bool end) override;

    const std::string& Path() const { return path_; }
    bool in_use = false;

private:
    using Init_fn = int (*)();
    using Init_port_fn = int (*)(uint32_t, uint32_t, const CQzBusPortInitParams*, uint32_t*);
    using Close_port_fn = int (*)(uint32_t);
    using Next_byte_fn = int (*)(uint32_t, uint32_t, uint32_t*, uint8_t*);
    using Gap_fn = uint32_t (*)(uint32_t);
    using Send_fn = int (*)(uint32_t, uint32_t, uint32_t, uint32_t);

    // The export's address; reports it missing (naming the library's file)
    // and gives null when there is none.
    void* Entry(const char* name);

    std::string path_;
    void* module_ = nullptr;
    bool rx_loaded_ = false, rx_failed_ = false;
    bool tx_loaded_ = false, tx_failed_ = false;
    Init_fn initialize_ = nullptr;
    Init_fn close_ = nullptr;
    Init_port_fn init_rx_ = nullptr;
    Close_port_fn close_rx_ = nullptr;
    Next_byte_fn next_byte_ = nullptr;
    Gap_fn gap_ = nullptr;
    Init_port_fn init_tx_ = nullptr;
    Close_port_fn close_tx_ = nullptr;
    Send_fn send_ = nullptr;
};

using CQzBusPortDllList = std::vector<std::unique_ptr<CQzBusPortDllInterface>>;

// The entry of the path (exact comparison), made when there is none; it is
// marked in use.
CQzBusPortDllInterface* FindOrAddPortDll(CQzBusPortDllList& list, const std::string& path);
bool AttachRxPortDll(CQzBusPortDllList& list, const std::string& path, CQzBusPortDllInterface*& dll);
bool AttachTxPortDll(CQzBusPortDllList& list, const std::string& path, CQzBusPortDllInterface*& dll);
void MarkPortDllsUnused(CQzBusPortDllList& list);
// Deleting an entry closes and unloads its library.
void DeleteUnusedPortDlls(CQzBusPortDllList& list);
void DeleteAllPortDlls(CQzBusPortDllList& list);

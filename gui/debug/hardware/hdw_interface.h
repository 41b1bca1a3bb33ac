// One chip of a real board as the development environment reaches it: the
// board's debug client library (libdbglink.so, beside the program) bound
// by name at run time, the connection handle it hands out, and one wrapper
// per library operation. Every wrapper reports a failure itself, naming
// the operation, so that callers only test true or false. The transports
// (network, serial port, PCI bus, RTOS target) derive from it and open and
// close the connection.
#pragma once

#include "debugclient/dbglink.h"
#include "gui/debug/chip.h"

#include <cstdint>
#include <string>

class CHdwInterface : public CHdwConnection {
public:
    static constexpr const char* kLibraryName = "libdbglink.so";
    // The folder the library is bound from: the program's by default.
    static void SetLibraryFolder(const std::string& folder);
    static std::string GetLibraryFolder();
    // Reports of a thread other than the GUI thread wait for it (a board's
    // call-back thread shows no box); the GUI thread is the one that calls
    // ShowPendingReports.
    static void ShowPendingReports();

    CHdwInterface();
    // The library stays loaded for the process's life.
    ~CHdwInterface() override;
    CHdwInterface(const CHdwInterface&) = delete;
    CHdwInterface& operator=(const CHdwInterface&) = delete;

    virtual bool Connect(const std::string& target) = 0;
    virtual void Disconnect() = 0;
    virtual bool EnsureConnected() = 0;

    // Binds every entry of the library; false after the report.
    bool LoadDebugClient();
    // Another library file for this object (a second board's copy).
    void SetLibraryPath(const std::string& path) { library_path_ = path; }
    bool IsConnected() const { return handle_ != nullptr; }
    void* GetModule() const { return module_; }

    bool InitLib();
    void DeleLib();
    bool UpdateFreeUstore(uint32_t engine_mask);
    bool ClrResetUeng(uint32_t engine_mask);
    // The active engines among those asked; 0 when not connected.
    uint32_t GetActiveUengs(uint32_t engine_mask);
    bool SetUthreadsPC(uint32_t engine_mask, uint32_t context_mask, uint32_t pc);
    bool GetUthreadPC(int engine, int context, uint32_t& pc);
    bool GetUengPCs(int engine, uint32_t pcs[4]);
    bool SetNumUword(uint32_t engine_mask, uint32_t address, uint32_t count, const uint32_t* words);
    bool GetNumUword(int engine, uint32_t address, uint32_t count, uint32_t* words);
    bool WriteMem32(uint32_t address, const uint32_t* words, uint32_t count);
    bool ReadMem32(uint32_t address, uint32_t* words, uint32_t count);
    bool WriteMem64(uint32_t address, const uint32_t* words, uint32_t count);
    bool ReadMem64(uint32_t address, uint32_t* words, uint32_t count);
    // Fills in the breakpoint's id.
    bool SetBreakpoint(udbg_breakpoint& record);
    bool ClearBreakpoint(int id);
    bool SetCSR(uint32_t address, uint32_t value);
    bool GetCSR(uint32_t address, uint32_t& value);
    bool PutRelGPR(int engine, int context, int bank, uint32_t reg, const uint32_t* words, uint32_t count);
    bool GetRelGPR(int engine, int context, int bank, uint32_t reg, uint32_t* words, uint32_t count);
    bool PutRelSRAM_WrXfer(int engine, int context, uint32_t reg, const uint32_t* words, uint32_t count);
    bool GetRelSRAM_WrXfer(int engine, int context, uint32_t reg, uint32_t* words, uint32_t count);
    bool PutRelSRAM_RdXfer(int engine, int context, uint32_t reg, const uint32_t* words, uint32_t count);
    bool GetRelSRAM_RdXfer(int engine, int context, uint32_t reg, uint32_t* words, uint32_t count);
    bool PutRelSDRAM_WrXfer(int engine, int context, uint32_t reg, const uint32_t* words, uint32_t count);
    bool GetRelSDRAM_WrXfer(int engine, int context, uint32_t reg, uint32_t* words, uint32_t count);
    bool PutRelSDRAM_RdXfer(int engine, int context, uint32_t reg, const uint32_t* words, uint32_t count);
    bool GetRelSDRAM_RdXfer(int engine, int context, uint32_t reg, uint32_t* words, uint32_t count);
    bool WriteFIFO_Tx(uint32_t entry, const uint32_t* words, uint32_t count, uint32_t flag);
    bool ReadFIFO_Rx(uint32_t entry, uint32_t* words, uint32_t count);
    bool GetUengStatus(int engine, udbg_ueng_status& status);
    bool InitUof(const uint8_t* image, uint32_t bytes);
    // Two sizes the environment does not use, then SDRAM, SRAM and flash.
    bool GetSysMemSize(uint32_t sizes[5]);
    bool Reset(uint32_t engine_mask, uint32_t a, uint32_t b);
    bool Pause(uint32_t engine_mask, uint32_t port_mask, uint32_t timeout_ms);
    bool Resume(uint32_t engine_mask, uint32_t port_mask);
    bool Start(uint32_t engine_mask, uint32_t port_mask);
    bool Hop(uint32_t& engine_mask, uint32_t port_mask, uint32_t timeout_ms);

    // The library's status as a message; the remote-services failures
    // close the connection.
    void ReportError(int32_t code, const char* operation);
    // "0,2,5": the engines of the mask, lowest first.
    static void FormatEngineList(uint32_t mask, std::string& text);

    struct Entries;

protected:
    static void Report(const std::string& text);
    bool Done(int32_t code, const char* operation);

    const Entries* api_ = nullptr;
    udbg_handle_t handle_ = nullptr;
    void* module_ = nullptr;
    std::string library_path_;
};

// A connection of one of the four kinds the library serves: a network
// node, a serial port, a board on the PCI bus or an RTOS target node. The
// library serves one open connection at a time.
class CHdwTransport : public CHdwInterface {
public:
    enum Kind { kNetwork, kSerial, kPci, kRtos };
    explicit CHdwTransport(Kind kind);
    // Disconnects.
    ~CHdwTransport() override;

    // Binds the library, keeps the target and opens it.
    bool Connect(const std::string& target) override;
    bool Open();
    void Disconnect() override;
    bool EnsureConnected() override;
    const std::string& GetTarget() const { return target_; }
    Kind GetKind() const { return kind_; }

private:
    const char* OpenFailureText() const;
    const char* CloseFailureText() const;

    Kind kind_;
    std::string target_;
};

class CNetworkHdwInterface : public CHdwTransport {
public:
    CNetworkHdwInterface() : CHdwTransport(kNetwork) {}
};

class CSerialHdwInterface : public CHdwTransport {
public:
    CSerialHdwInterface() : CHdwTransport(kSerial) {}
};

class CPciHdwInterface : public CHdwTransport {
public:
    CPciHdwInterface() : CHdwTransport(kPci) {}
};

class CRtosHdwInterface : public CHdwTransport {
public:
    CRtosHdwInterface() : CHdwTransport(kRtos) {}
};

// The number of library entries the binding needs.
int DebugClientEntryCount();

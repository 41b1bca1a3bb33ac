// A project's record of one chip: its configuration (name, bus bindings and
// the four unit configuration records), its six microengines with four
// threads each, its board connection and MAC ports, and its history display
// settings. The project creates and owns its chips.
#pragma once

#include "gui/board/config_info.h"
#include "gui/views/run_state.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CChip;
class CMicroEngine;
class CProject;
class CQzBus;

// A ready bus: its name is its identity.
class CRdybus {
public:
    explicit CRdybus(std::string name) : name(std::move(name)) {}
    std::string name;
};

class CAddressLineMap;
class CElement;
class CMicrostoreDebugData;

class CThread {
public:
    CThread(int context, CMicroEngine* engine);

    // "Thread" and the thread's number within the chip (context + 4 x engine).
    std::string GetDefaultName() const;
    // The given name, or the default name when none is given.
    std::string GetName() const;
    void SetName(const std::string& name);
    bool HasGivenName() const { return name_given_ && !name_.empty(); }
    // "name (engine)", and " [chip]" after it when the chip is named.
    std::string GetDisplayName() const;
    std::string GetTitleWithChip() const;

    int GetContext() const { return context_; }
    CMicroEngine* GetEngine() const { return engine_; }
    int GetEngineNumber() const;
    CChip* GetChip() const;

    // How often the thread executed each microstore address, counted by the
    // session's sampler on its worker thread and read by the GUI: each
    // count a whole word.
    void CountExecution(int address);
    int GetExecCount(int address) const;
    int GetHighestExecCount() const;
    // Sized for the engine's microstore, all zero.
    void ReallocExecCounts();
    void ClearExecCounts();

    // The engine's debug information and its address-line map (false when
    // the image has none or its listing is not built yet).
    bool GetDebugData(CMicrostoreDebugData*& data) const;
    bool GetLineMap(CAddressLineMap*& map) const;
    // A register of the engine's debug information of that exact name, else
    // the element catalogue's element; nothing without debug information.
    bool FindElement(const std::string& name, CElement*& element, bool include_memories) const;
    // The texts of a breakpoint stop at a listing line (counted from 0).
    std::string GetBreakpointMessage(int line, int address) const;
    // Says where a breakpoint stopped the thread (when the debug option
    // asks for it): false when the engine has no debug information.
    bool ReportBreakpointHit(int address);

    bool modified = false;

private:
    bool name_given_ = false;
    std::vector<int> exec_counts_;
    int highest_count_ = 0;
    std::string name_;
    int context_;
    CMicroEngine* engine_;
};

class CMicroEngine {
public:
    CMicroEngine(int number, CChip* chip);

    int GetNumber() const { return number_; }
    CChip* GetChip() const { return chip_; }
    CThread& GetThread(int context) { return *threads_.at(static_cast<size_t>(context)); }
    const CThread& GetThread(int context) const { return *threads_.at(static_cast<size_t>(context)); }
    // The chip prefix, "f" and the engine number: "f0", "c1.f0".
    std::string GetStateName() const;
    std::string GetTitle() const;
    std::string GetTitleWithChip() const;
    // Records the size and resizes every thread's execution counts.
    void SetMicrostoreSize(int words);
    int GetMicrostoreSize() const { return microstore_size_; }
    void ReallocExecCounts();
    void ClearExecCounts();
    // The engine's own flag or any of its threads'.
    bool IsModified() const;
    // The board address of the engine's CSRs.
    uint32_t GetCsrBase() const { return csr_base_; }
    bool GetDebugData(CMicrostoreDebugData*& data) const;
    // The label lookup of the engine's debug information; empty without it.
    LabelFinder HistoryLabelFinder() const;
    // Every label of the engine's microcode; false without debug
    // information.
    bool GetSourceLabels(std::vector<CCodeLabel>& labels) const;

    bool modified = true;
    // Set while the engine holds microcode under the debugger's control.
    bool microcode_loaded = false;

private:
    int number_;
    CChip* chip_;
    uint32_t csr_base_;
    int microstore_size_ = 1024;
    std::array<std::unique_ptr<CThread>, 4> threads_;
};

class CChipConfigInfo {
public:
    CQzbiConfigInfo qzbi;
    CSramConfigInfo sram;
    CSdramConfigInfo sdram;
    CPciConfigInfo pci;

    CChip* GetOwner() const { return owner_; }
    // Makes the chip the owner of the info and of its four records.
    void SetOwner(CChip* chip);
    const std::string& GetName() const { return name_; }
    const std::string& GetDisplayName() const { return display_name_; }
    const std::string& GetRdybusName() const { return rdybus_name_; }
    const std::string& GetFbusName() const { return fbus_name_; }
    void SetName(const std::string& name);
    void SetRdybusName(const std::string& name);
    void SetFbusName(const std::string& name);
    void SetModified(bool flag);
    bool IsModified() const;
    void SetChangedSinceConfigured(bool flag) { changed_since_configured_ = flag; }
    bool IsChangedSinceConfigured() const { return changed_since_configured_; }

    // SRAM and boot-ROM sizes in bytes become a bank-size code and a count.
    void SetSramSize(int64_t bytes);
    int64_t GetSramSize() const { return sram.GetSramSize(); }
    int64_t GetSramWords() const { return GetSramSize() / 4; }
    void SetFlashSize(int64_t bytes);
    int64_t GetFlashSize() const { return sram.GetBootRomSize(); }
    int64_t GetFlashWords() const { return GetFlashSize() / 4; }
    void SetSdramSize(int megabytes) { sdram.SetSdramUnits(megabytes); }
    void SetSdramSizeBytes(int64_t bytes) { SetSdramSize(static_cast<int>(bytes / 1048576)); }
    int64_t GetSdramSize() const { return int64_t{sdram.sdram_units} * 1048576; }
    int64_t GetSdramQuadWords() const { return GetSdramSize() / 8; }
    // 64-bit words: megabytes shifted left by 17.
    int64_t GetSdramWords() const { return int64_t{sdram.sdram_units} << 17; }

private:
    CChip* owner_ = nullptr;
    std::string rdybus_name_;
    std::string fbus_name_;
    std::string name_;
    std::string display_name_ = "<unnamed>";
    bool modified_ = false;
    bool changed_since_configured_ = false;
};

// How a chip is reached on a board.
class CHdwConnectionInfo {
public:
    enum Kind { kSerialPort = 0, kNetwork = 1, kNone = 2, kRtos = 3, kPciDevice = 4 };
    int kind = kNone;
    std::string node_name;
    std::string port_name;
    int device_number = 0;

    // Compares only the field that the kind uses.
    bool IsSameConnection(const CHdwConnectionInfo& other) const;
};

// A chip's open board connection (one of the hardware debugger's
// transports); deleting it disconnects.
class CHdwConnection {
public:
    virtual ~CHdwConnection() = default;
};

// What the hardware debugger keeps of a chip: which engines hold its
// microcode (loaded), are paused, and were started once; and the connection.
class CHdwChipState {
public:
    explicit CHdwChipState(CChip* chip) : chip_(chip) {}
    ~CHdwChipState() { Release(); }
    CHdwChipState(const CHdwChipState&) = delete;
    CHdwChipState& operator=(const CHdwChipState&) = delete;

    CChip* GetChip() const { return chip_; }
    bool GetConnection(CHdwConnection*& connection) const
    {
        connection = connection_.get();
        return connection != nullptr;
    }
    // The old connection is deleted (and so disconnected) first.
    void SetConnection(std::unique_ptr<CHdwConnection> connection)
    {
        connection_.reset();
        connection_ = std::move(connection);
    }
    void Release() { connection_.reset(); }

    uint32_t loaded = 0xFFFFFFFFu;
    uint32_t paused = 0;
    uint32_t started = 0;

private:
    CChip* chip_;
    std::unique_ptr<CHdwConnection> connection_;
};

class CMacPortConfigInfo {
public:
    CChip* chip = nullptr;
    int port_mask = 0;
};

class CChip {
public:
    explicit CChip(CProject* project);
    CChip(const CChip&) = delete;
    CChip& operator=(const CChip&) = delete;

    static constexpr int kEngines = 6;

    CProject* GetProject() const { return project_; }
    CChipConfigInfo& GetConfigInfo() { return config_; }
    const CChipConfigInfo& GetConfigInfo() const { return config_; }
    const std::string& GetName() const { return config_.GetName(); }
    void SetName(const std::string& name) { config_.SetName(name); }
    // The name followed by "."; empty for an unnamed chip.
    std::string GetNamePrefix() const;

    // Type 1 has 1024-word microstores, types 3 and 5 2048; another value is
    // a word count of its own.
    void SetChipType(int type);
    void SetFbus(CQzBus* bus);
    void SetRdybus(CRdybus* bus);
    CQzBus* GetFbus() const { return fbus_; }
    CRdybus* GetRdybus() const { return rdybus_; }
    bool IsModified() const;
    void SetModified(bool flag);
    void SetConfigInfo(const CChipConfigInfo& info);
    void SetInSimulation(bool flag) { in_simulation_ = flag; }
    bool IsInSimulation() const { return in_simulation_; }

    CMicroEngine& GetEngine(int number) { return *engines_.at(static_cast<size_t>(number)); }
    const CMicroEngine& GetEngine(int number) const { return *engines_.at(static_cast<size_t>(number)); }
    CThread& GetThread(int engine, int context) { return GetEngine(engine).GetThread(context); }
    bool FindThreadByName(const std::string& name, CThread*& thread);

    const CHdwConnectionInfo& GetHardwareConnection() const { return connection_; }
    // A different connection drops the open board connection first.
    void SetHardwareConnection(const CHdwConnectionInfo& info);
    CHdwConnectionInfo& HardwareConnection() { return connection_; }
    CMacPortConfigInfo& MacPortConfig() { return mac_ports_; }
    CHdwChipState& HardwareState() { return hardware_state_; }
    void SetMacPortConfig(const CMacPortConfigInfo& config);
    CChipQueueHistory& QueueHistory() { return queue_history_; }
    CChipThreadHistory& ThreadHistory() { return thread_history_; }

private:
    bool in_simulation_ = false;
    bool modified_ = true;
    CChipConfigInfo config_;
    CQzBus* fbus_ = nullptr;
    CRdybus* rdybus_ = nullptr;
    CProject* project_;
    std::array<std::unique_ptr<CMicroEngine>, kEngines> engines_;
    CHdwChipState hardware_state_{this};
    CHdwConnectionInfo connection_;
    CMacPortConfigInfo mac_ports_;
    CChipQueueHistory queue_history_;
    CChipThreadHistory thread_history_;
};

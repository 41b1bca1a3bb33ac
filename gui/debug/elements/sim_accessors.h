// Accessors of a simulated chip's elements: each turns its element and the
// watch's scope into a simulator state name, takes a state handle through
// the session manager, learns the state's width and size, reads the value
// and writes it back, and can stop the run when the value changes.
#pragma once

#include "gui/debug/elements/element.h"
#include "gui/debug/elements/sim_session.h"

#include <memory>
#include <string>

class CCSReg;
class CFifo;
class CGPReg;
class CMemoryElement;
class CMicroStore;
class CPin;
class CXferReg;

class CSimElementValue : public CElementValue {
public:
    void Init(CSimSession* manager, int handle, int width, int bit_high, int bit_low);
    // 0 from the simulator fails, -1 is a value never written.
    bool ReadRaw(bool& uninitialized);
    bool Read(bool& changed);
    bool SetFromText(const std::string& text, bool& invalid);
    void SetHandle(int handle) { handle_ = handle; }
    void Format(int radix, std::string& text) override;

private:
    CSimSession* manager_ = nullptr;
    int handle_ = -1;
};

class CSimElementInterface : public CElementInterface, public CWatchedState {
public:
    CSimElementInterface(const CAccessDescriptor& descriptor, CSimSession& manager, std::string state_name,
                         std::string element_name, std::string scope);
    ~CSimElementInterface() override;

    bool Refresh() override;
    bool SetValueText(const std::string& text, bool& invalid) override;
    void FormatValue(int radix, std::string& text) override;
    std::unique_ptr<CElementInterface> CreateItemInterface(int index) override;
    std::string GetElementName() override { return element_name_; }
    bool CanSetBreakOnChange() override { return true; }
    bool CanClearBreakOnChange() override { return true; }
    void SetBreakOnChange(bool on) override;
    void RefreshChangeText() override;
    bool IsUninitialized() override { return value_ && value_->IsUninitialized(); }
    void GetFullName(std::string& name) override { name = GetElementName(); }

    // CWatchedState.
    bool CheckValueChanged(std::string& message) override;
    CSimSession* WatchManager() const { return manager_; }

    const std::string& GetStateName() const { return state_name_; }
    int GetHandle() const { return handle_; }

protected:
    // Registers watch no array or FIFO: true when the descriptor has
    // neither; else the status says which, with nothing to resolve.
    bool RejectSubscript();
    // Reads a resolved value; a stale handle (after a reset or restore) is
    // replaced by a new one for the same state and entry.
    bool ReadResolved();
    // Sets up the value on the handle and reads it: status 0 or 4.
    void SetupAndRead(int bit_high, int bit_low, bool& changed);
    int Resolve(int entry, bool fifo_entry);

    std::unique_ptr<CSimElementValue> value_;
    bool resolved_ = false;
    int handle_ = -1;
    std::string state_name_;
    CSimSession* manager_;
    bool break_on_change_ = false;
    std::string change_text_;
    std::string element_name_;
    // The entry the handle was taken for (-1: the whole state), and how.
    int entry_ = -1;
    bool fifo_entry_ = false;
};

// One entry of an array or FIFO accessor.
class CSimArrayItemInterface : public CSimElementInterface {
public:
    CSimArrayItemInterface(CSimElementInterface& parent, int item);
    bool Refresh() override;
    std::unique_ptr<CElementInterface> CreateItemInterface(int) override { return nullptr; }
    void GetFullName(std::string& name) override { name = label_; }

private:
    int parent_width_;
    int item_entry_;
};

class CSimCSRInterface : public CSimElementInterface {
public:
    // The engine form ("f0.ctl.x") and the chip form ("c.fbi.x").
    CSimCSRInterface(const CAccessDescriptor& descriptor, CSimSession& manager, CCSReg& csr,
                     CMicroEngine& engine);
    CSimCSRInterface(const CAccessDescriptor& descriptor, CSimSession& manager, CCSReg& csr, CChip& chip);
    int GetAccess() const { return access_; }

private:
    int access_;
};

class CSimFifoInterface : public CSimElementInterface {
public:
    CSimFifoInterface(const CAccessDescriptor& descriptor, CSimSession& manager, CFifo& fifo, CChip& chip);
};

class CSimPinInterface : public CSimElementInterface {
public:
    CSimPinInterface(const CAccessDescriptor& descriptor, CSimSession& manager, CPin& pin, CChip& chip);
    std::unique_ptr<CElementInterface> CreateItemInterface(int) override { return nullptr; }
    int GetAccess() const { return access_; }

private:
    int access_;
};

// SRAM, SDRAM, flash and scratchpad: the chip prefix and the memory's state.
class CSimMemoryInterface : public CSimElementInterface {
public:
    CSimMemoryInterface(const CAccessDescriptor& descriptor, CSimSession& manager, CMemoryElement& memory,
                        CChip& chip);
};
using CSimSramInterface = CSimMemoryInterface;
using CSimSdramInterface = CSimMemoryInterface;
using CSimFlashInterface = CSimMemoryInterface;
using CSimScratchPadInterface = CSimMemoryInterface;

class CSimUStoreInterface : public CSimElementInterface {
public:
    CSimUStoreInterface(const CAccessDescriptor& descriptor, CSimSession& manager, CMicroStore& store,
                        CMicroEngine& engine);
};

class CSimGPRInterface : public CSimElementInterface {
public:
    CSimGPRInterface(const CAccessDescriptor& descriptor, CSimSession& manager, CGPReg& reg, CThread& thread);
    CSimGPRInterface(const CAccessDescriptor& descriptor, CSimSession& manager, CGPReg& reg,
                     CMicroEngine& engine);
    std::unique_ptr<CElementInterface> CreateItemInterface(int) override { return nullptr; }
};

// A transfer register: no value of its own, a read half and a write half.
class CSimXferRegInterface : public CSimElementInterface {
public:
    CSimXferRegInterface(const CAccessDescriptor& descriptor, CSimSession& manager, CXferReg& reg,
                         CThread* thread, CMicroEngine* engine);
    bool Refresh() override { return false; }
    bool IsEditable() override { return false; }
    void FormatValue(int radix, std::string& text) override;
    std::unique_ptr<CElementInterface> CreateItemInterface(int index) override;

private:
    CXferReg& reg_;
    CThread* thread_;
    CMicroEngine* engine_;
};

class CSimXferHalfInterface : public CSimElementInterface {
public:
    CSimXferHalfInterface(const CAccessDescriptor& descriptor, CSimSession& manager, CXferReg& reg,
                          bool read_half, CThread* thread, CMicroEngine* engine);
    std::unique_ptr<CElementInterface> CreateItemInterface(int) override { return nullptr; }
};
using CSimRdXferRegInterface = CSimXferHalfInterface;
using CSimWrXferRegInterface = CSimXferHalfInterface;

// A watch on a plain state name (no element): the name used as it is.
class CSimStateInterface : public CSimElementInterface {
public:
    CSimStateInterface(const CAccessDescriptor& descriptor, CSimSession& manager, const std::string& name);
};

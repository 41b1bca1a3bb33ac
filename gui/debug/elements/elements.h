// The kinds of chip elements: registers of a microengine's microcode (from
// the image's debug information), CSRs of the chip and of each engine,
// receive and transmit FIFOs, pins, the memories and the microstore. Each
// kind knows the simulator state names it stands for, makes its accessors
// for both targets, gives its data tip, and creates the hardware-mode
// console states that name it.
#pragma once

#include "gui/debug/elements/element.h"

#include <memory>
#include <string>
#include <vector>

class CChipConfigInfo;
class CElementOperations;

// The active debugger's element operations (null when none is active).
CElementOperations* CurrentElementOperations();

// ---- registers ----------------------------------------------------------------

class CRegister : public CElement {
public:
    // Passes the name up to CElement and keeps the number and the relative flag, which have no
    // setters here and so stay fixed for users of the class.
    CRegister(std::string name, uint32_t number, bool relative);

    uint32_t GetNumber() const { return number_; }
    bool IsRelative() const { return relative_; }
    // The hardware-mode console states that name the register.
    virtual void CreateEngineConsoleStates(CMicroEngine& engine) = 0;
    // Pure virtual like its engine counterpart: CGPReg and CXferReg each build their own state
    // names, since a transfer register has two halves to name and a general-purpose one does not.
    virtual void CreateThreadConsoleStates(CThread& thread) = 0;

protected:
    // The number as given, with no mask applied. Derived classes cut the index out of its low
    // bits: 0x1B gives index 11 in CGPReg (low four bits) and 3 in CXferReg (low three).
    uint32_t number_;
    bool relative_;
};

// A general-purpose register, reached either in a thread or in an engine. Names, reads and writes
// therefore come in pairs, and the caller must use the form that matches the context it holds.
class CGPReg : public CRegister {
public:
    CGPReg(std::string name, uint32_t number, bool relative, bool bank_a);

    // The bank has a flag of its own because GetRegisterIndex drops everything above bit 3 of the
    // number, so an index alone does not tell two registers apart.
    bool IsBankA() const { return bank_a_; }
    // Keeps the low four bits, so the result lies in 0 to 15 whatever the number is: 0x25 gives 5.
    uint32_t GetRegisterIndex() const { return number_ & 0xF; }
    // Both results come back through the reference parameters, as the method returns nothing.
    void DecodeNumber(uint32_t& bank_code, uint32_t& index) const;
    // "f0.reg.name" and "f0.reg.name_2".
    std::string GetStateName(const CMicroEngine& engine) const;
    // The simulator accessor looks the state up by this text when a thread is watched and by
    // GetStateName when an engine is. A name the simulator doesn't know ends as an invalid-name
    // status on the first refresh.
    std::string GetThreadStateName(const CThread& thread) const;

    bool CreateHdwInterface(CDataWatch& watch, CElementOperations& debugger,
                            std::unique_ptr<CElementInterface>& out) override;
    bool CreateSimInterface(CDataWatch& watch, CSimSession& manager,
                            std::unique_ptr<CElementInterface>& out) override;
    bool GetDataTipText(CThread& thread, bool hexadecimal, std::string& text) override;
    void CreateEngineConsoleStates(CMicroEngine& engine) override;
    void CreateThreadConsoleStates(CThread& thread) override;

    // The four value methods are const because they move data to or from the target; this class
    // itself stores no value, just the number and the bank.
    bool ReadThreadValue(CThread& thread, uint32_t& value) const;
    bool ReadEngineValue(CMicroEngine& engine, uint32_t& value) const;
    bool WriteThreadValue(CThread& thread, uint32_t value) const;
    // The bool result has to be checked, since it is the one sign the caller gets that the value
    // was not written.
    bool WriteEngineValue(CMicroEngine& engine, uint32_t value) const;

private:
    bool bank_a_;
};

// A transfer register is one name for two separate values, a read half and a write half. Every
// name and value method therefore takes read_half, where true selects the read side. The class
// stays abstract; its two subclasses supply IsSdram and the hardware accessor, while the simulator
// side is shared.
class CXferReg : public CRegister {
public:
    using CRegister::CRegister;

    // Keeps the low three bits, so the result lies in 0 to 7: 0x0D gives 5. The mask is narrower
    // than the one in CGPReg, so the two indexes must not be mixed.
    uint32_t GetRegisterIndex() const { return number_ & 0x7; }
    void DecodeNumber(uint32_t& bank_code, uint32_t& index) const;
    // "f0.reg.name_rd" and "f0.reg.name_wr_2".
    std::string GetStateName(const CMicroEngine& engine, bool read_half) const;
    // CSimXferHalfInterface calls this when it has a thread and GetStateName when it has just an
    // engine, passing read_half through to choose between the _rd and _wr names.
    std::string GetThreadStateName(const CThread& thread, bool read_half) const;
    // Lets code that holds a plain CXferReg tell the two kinds apart without a cast.
    virtual bool IsSdram() const = 0;

    bool GetDataTipText(CThread& thread, bool hexadecimal, std::string& text) override;
    // Shared by both kinds, because the simulator tells the registers apart by state name alone.
    bool CreateSimInterface(CDataWatch& watch, CSimSession& manager,
                            std::unique_ptr<CElementInterface>& out) override;
    void CreateEngineConsoleStates(CMicroEngine& engine) override;
    void CreateThreadConsoleStates(CThread& thread) override;

    // Virtual so that a kind of transfer register can replace the way one half is reached. The
    // value is returned through the reference, and success through the result.
    virtual bool ReadEngineValue(CMicroEngine& engine, bool read_half, uint32_t& value) const;
    virtual bool ReadThreadValue(CThread& thread, bool read_half, uint32_t& value) const;
    virtual bool WriteThreadValue(CThread& thread, bool read_half, uint32_t value) const;
    virtual bool WriteEngineValue(CMicroEngine& engine, bool read_half, uint32_t value) const;
};

class CSramXferReg : public CXferReg {
public:
    using CXferReg::CXferReg;
    // This answer and the hardware accessor below are what set the class apart from CSdramXferReg;
    // the rest is inherited.
    bool IsSdram() const override { return false; }
    bool CreateHdwInterface(CDataWatch& watch, CElementOperations& debugger,
                            std::unique_ptr<CElementInterface>& out) override;
};

class CSdramXferReg : public CXferReg {
public:
    using CXferReg::CXferReg;
    bool IsSdram() const override { return true; }
    bool CreateHdwInterface(CDataWatch& watch, CElementOperations& debugger,
                            std::unique_ptr<CElementInterface>& out) override;
};

// The registers of one engine's debug information.
class CRegisterList {
public:
    // Takes ownership of the register. The list is the owner from here on, and callers get plain
    // pointers back from the lookups.
    void AddGpr(std::unique_ptr<CGPReg> reg);
    void AddXferReg(std::unique_ptr<CXferReg> reg);
    // Exact, case-sensitive.
    bool FindRegister(const std::string& name, CRegister*& reg) const;
    // Both kinds together, seen as CRegister. Use Gprs or XferRegs when the derived type is
    // needed.
    const std::vector<std::unique_ptr<CRegister>>& All() const { return all_; }
    const std::vector<CGPReg*>& Gprs() const { return gprs_; }
    const std::vector<CXferReg*>& XferRegs() const { return xfers_; }

private:
    // The owning container. The two vectors below hold raw pointers and free nothing, so a
    // register removed from here would leave them dangling.
    std::vector<std::unique_ptr<CRegister>> all_;
    // Keeps the derived type that all_ loses, which spares callers a cast.
    std::vector<CGPReg*> gprs_;
    std::vector<CXferReg*> xfers_;
};

// ---- CSRs ---------------------------------------------------------------------

enum CsrAccess : int { kAccessRW = 0, kAccessRO = 1, kAccessWO = 2 };
// The values are not contiguous, as 1 is unused, so a table indexed by them needs a gap.
enum CsrQualifier : int { kQualNone = 0, kQualEngine = 2, kQualChip = 3, kQualFbus = 4, kQualRdybus = 5 };
// The two sides of a CSR start from different kinds: the simulator kind begins as kCsrUnknown, the
// board description as kCsrSingle.
enum CsrKind : int { kCsrUnknown = 0, kCsrSingle = 1, kCsrFifo = 2, kCsrArray = 3 };

// The board's view of a CSR: six values.
struct CCsrHardwareInfo {
    // Used unchanged for a chip CSR, while a microengine CSR has to be placed at its engine's base
    // first.
    uint32_t address = 0;
    // Access as the board sees it. It is separate from CCSReg::access_, which describes the
    // simulator state, and the two may differ for the same CSR.
    int access = kAccessRW;
    int further = 0;
    int array_size = 0;
    int kind = kCsrSingle;
    // Width in bits; a CSR counts as one full 32-bit word unless the description says otherwise.
    int width = 32;
};

// A CSR carries two independent descriptions: the state suffix, kind, access and qualifier for the
// simulator, and hardware_ for the board. Filling one does not fill the other, so a caller must
// read the side that belongs to the active target.
class CCSReg : public CElement {
public:
    using CElement::CElement;

    // The simulator form: the state suffix with an optional subscript.
    void SetStateSpec(const std::string& state_text, int access, int qualifier);
    // The board form; makes the CSR available on hardware.
    void SetHdwSpec(const CCsrHardwareInfo& info);
    // Before SetHdwSpec has run this holds the defaults: address 0, read-write, single, 32 bits.
    // Such a result does not describe a real register.
    const CCsrHardwareInfo& GetHdwSpec() const { return hardware_; }
    // Just the tail of the state name. The simulator accessor puts the chip prefix directly in
    // front of it, or the engine's state name and a dot.
    const std::string& GetStateSuffix() const { return state_suffix_; }
    int GetSimKind() const { return sim_kind_; }
    // Set apart from SetStateSpec, so the kind can be supplied by a caller that learns it from
    // another source.
    void SetSimKind(int kind) { sim_kind_ = kind; }
    // The simulator side's access, which CSimCSRInterface copies when it is built. A later change
    // to the CSR does not reach an accessor that already exists.
    int GetAccess() const { return access_; }
    int GetQualifier() const { return qualifier_; }
    // Looks at the board description alone; with the default read-write access both this and the
    // read-only test give false.
    bool IsWriteOnlyOnHardware() const { return hardware_.access == kAccessWO; }
    bool IsReadOnlyOnHardware() const { return hardware_.access == kAccessRO; }

protected:
    std::string state_suffix_;
    // Stays unknown until it is set, so code that branches on the kind has to cope with
    // kCsrUnknown.
    int sim_kind_ = kCsrUnknown;
    int further_word_ = 0;
    int access_ = kAccessRW;
    int qualifier_ = kQualNone;
    CCsrHardwareInfo hardware_;
};

// A CSR that exists once in a chip. Its names and values need a chip, where CMicroEngineCSReg
// needs an engine.
class CChipCSReg : public CCSReg {
public:
    using CCSReg::CCSReg;

    bool CreateHdwInterface(CDataWatch& watch, CElementOperations& debugger,
                            std::unique_ptr<CElementInterface>& out) override;
    bool CreateSimInterface(CDataWatch& watch, CSimSession& manager,
                            std::unique_ptr<CElementInterface>& out) override;
    bool GetDataTipText(CThread& thread, bool hexadecimal, std::string& text) override;

    // The chip prefix and the state suffix.
    std::string GetSimStateName(const CChip& chip) const;
    // Returns the described address with no base added, hence 0 as long as no board description
    // was set.
    uint32_t GetHdwAddress() const { return hardware_.address; }
    bool ReadValue(CChip& chip, uint32_t& value) const;
    bool WriteValue(CChip& chip, uint32_t value) const;
    void CreateConsoleStates(CChip& chip);
};

// A CSR that each microengine has its own copy of. One object serves all of them: the engine
// passed in selects the state name and the address.
class CMicroEngineCSReg : public CCSReg {
public:
    explicit CMicroEngineCSReg(std::string name);

    bool CreateHdwInterface(CDataWatch& watch, CElementOperations& debugger,
                            std::unique_ptr<CElementInterface>& out) override;
    bool CreateSimInterface(CDataWatch& watch, CSimSession& manager,
                            std::unique_ptr<CElementInterface>& out) override;
    bool GetDataTipText(CThread& thread, bool hexadecimal, std::string& text) override;

    // "f0.ctl.ctx_enables_csr".
    std::string GetStateName(const CMicroEngine& engine) const;
    // The CSR's offset within the engine's CSR space, placed at its base.
    uint32_t GetHardwareAddress(const CMicroEngine& engine) const;
    // The engine is a parameter and not a member, so the same CSR object can be read for several
    // engines in turn.
    bool ReadValue(CMicroEngine& engine, uint32_t& value) const;
    bool WriteValue(CMicroEngine& engine, uint32_t value) const;
    void CreateConsoleStates(CMicroEngine& engine);
};

// ---- FIFOs and pins -----------------------------------------------------------

class CFifo : public CElement {
public:
    explicit CFifo(std::string name);

    void SetStateSpec(const std::string& state_text);
    const std::string& GetStateSuffix() const { return state_suffix_; }
    // Sixteen by default; indexes run from 0 to one less than this count.
    int GetEntryCount() const { return entry_count_; }
    void SetEntryCount(int count) { entry_count_ = count; }
    // Tells the direction to code that holds a plain CFifo. The subclasses answer it and add the
    // hardware accessor, while the simulator accessor is common to both.
    virtual bool IsReceive() const = 0;

    bool CreateSimInterface(CDataWatch& watch, CSimSession& manager,
                            std::unique_ptr<CElementInterface>& out) override;
    // The console state of a FIFO without a subscript.
    void CreateConsoleState(CChip& chip);
    // 64-bit entries: two words.
    virtual bool ReadEntry(int index, CChip& chip, uint32_t* words) const;
    // The caller must supply both words of the entry, because the pointer carries no length.
    virtual bool WriteEntry(int index, CChip& chip, const uint32_t* words) const;

protected:
    std::string state_suffix_;
    // Sixteen 64-bit elements until the catalogue says otherwise.
    int entry_count_ = 16;
};

class CRFifo : public CFifo {
public:
    using CFifo::CFifo;
    bool IsReceive() const override { return true; }
    bool CreateHdwInterface(CDataWatch& watch, CElementOperations& debugger,
                            std::unique_ptr<CElementInterface>& out) override;
};

class CTFifo : public CFifo {
public:
    using CFifo::CFifo;
    bool IsReceive() const override { return false; }
    bool CreateHdwInterface(CDataWatch& watch, CElementOperations& debugger,
                            std::unique_ptr<CElementInterface>& out) override;
};

// A pin has a state for the simulator and no board address. It keeps its state text whole, where a
// CSR or FIFO may have a subscript split off.
class CPin : public CElement {
public:
    using CElement::CElement;

    // Kept as written (no subscript parsing); available in simulation only.
    void SetStateSpec(const std::string& state_text, int access, int qualifier);
    // The simulator accessor prepends the chip's name prefix, so the text must not contain that
    // prefix already.
    const std::string& GetPinState() const { return state_; }
    int GetAccess() const { return access_; }
    int GetQualifier() const { return qualifier_; }

    bool CreateHdwInterface(CDataWatch& watch, CElementOperations& debugger,
                            std::unique_ptr<CElementInterface>& out) override;
    bool CreateSimInterface(CDataWatch& watch, CSimSession& manager,
                            std::unique_ptr<CElementInterface>& out) override;

private:
    std::string state_;
    int access_ = kAccessRW;
    int qualifier_ = kQualNone;
};

// ---- memories and the microstore ----------------------------------------------

class CMemoryElement : public CElement {
public:
    // The name is what the user sees, the state is the simulator's term, and base is the board
    // address of entry 0. Name and state may differ: the scratchpad has the state fbi.scratch_pad.
    CMemoryElement(std::string name, std::string state, uint32_t base);

    const std::string& GetStateName() const { return state_; }
    uint32_t GetBaseAddress() const { return base_; }
    // The board address of the entry.
    virtual uint32_t GetAddress(int64_t index) const = 0;
    // Both indexes within the memory's entries.
    virtual bool IsRangeValid(const CChipConfigInfo& config, int64_t first, int64_t last) const = 0;
    // Selects the hardware accessor in CreateHdwInterface. A subclass that returns true must also
    // override GetAddress, Read and Write to suit, as CSdram does.
    virtual bool Is64Bit() const { return false; }
    // The hardware-mode console states of the memory (entries of words).
    virtual void CreateConsoleStates(CChip& chip, int64_t words);
    // Transfers the one entry at index into the caller's buffer. The index is not range-checked
    // here, so IsRangeValid has to come first.
    virtual bool Read(int64_t index, CChip& chip, uint32_t* words) const;
    virtual bool Write(int64_t index, CChip& chip, const uint32_t* words) const;

    bool CreateHdwInterface(CDataWatch& watch, CElementOperations& debugger,
                            std::unique_ptr<CElementInterface>& out) override;

protected:
    std::string state_;
    uint32_t base_;
};

// Adds the four-byte spacing of word memories. It stays abstract, as range checks and simulator
// accessors belong to the concrete memories.
class CMemoryElement32 : public CMemoryElement {
public:
    using CMemoryElement::CMemoryElement;
    uint32_t GetAddress(int64_t index) const override;
};

class CSram : public CMemoryElement32 {
public:
    CSram();
    bool IsRangeValid(const CChipConfigInfo& config, int64_t first, int64_t last) const override;
    bool CreateSimInterface(CDataWatch& watch, CSimSession& manager,
                            std::unique_ptr<CElementInterface>& out) override;
};

class CScratchPad : public CMemoryElement32 {
public:
    // A fixed size of 1024 words, or 4096 bytes, so valid indexes are 0 to 1023 and the chip
    // configuration is not consulted.
    static constexpr int64_t kWords = 1024;
    CScratchPad();
    bool IsRangeValid(const CChipConfigInfo& config, int64_t first, int64_t last) const override;
    bool CreateSimInterface(CDataWatch& watch, CSimSession& manager,
                            std::unique_ptr<CElementInterface>& out) override;
};

class CFlash : public CMemoryElement32 {
public:
    CFlash();
    bool IsRangeValid(const CChipConfigInfo& config, int64_t first, int64_t last) const override;
    bool CreateSimInterface(CDataWatch& watch, CSimSession& manager,
                            std::unique_ptr<CElementInterface>& out) override;
};

// The one memory here with 64-bit entries. It derives from CMemoryElement directly and replaces
// the addressing, reading and writing that assume 32-bit words.
class CSdram : public CMemoryElement {
public:
    CSdram();
    uint32_t GetAddress(int64_t index) const override;
    bool IsRangeValid(const CChipConfigInfo& config, int64_t first, int64_t last) const override;
    bool Is64Bit() const override { return true; }
    void CreateConsoleStates(CChip& chip, int64_t words) override;
    bool Read(int64_t index, CChip& chip, uint32_t* words) const override;
    bool Write(int64_t index, CChip& chip, const uint32_t* words) const override;
    bool CreateSimInterface(CDataWatch& watch, CSimSession& manager,
                            std::unique_ptr<CElementInterface>& out) override;
};

// The microstore belongs to an engine and not to the chip, which is why it derives from CElement
// and takes an engine where the memories take a chip.
class CMicroStore : public CElement {
public:
    CMicroStore();

    // "f0.ctl.ustore".
    std::string GetStateName(const CMicroEngine& engine) const;
    void CreateConsoleStates(CMicroEngine& engine, int words);
    // Reads the single word at index; false means that the value must not be used.
    bool ReadValue(int index, CMicroEngine& engine, uint32_t& value) const;
    bool WriteValue(int index, CMicroEngine& engine, uint32_t value) const;

    bool CreateHdwInterface(CDataWatch& watch, CElementOperations& debugger,
                            std::unique_ptr<CElementInterface>& out) override;
    bool CreateSimInterface(CDataWatch& watch, CSimSession& manager,
                            std::unique_ptr<CElementInterface>& out) override;
};

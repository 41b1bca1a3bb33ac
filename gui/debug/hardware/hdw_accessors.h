// Accessors of a board's elements: each checks the watch's subscript
// against its element, names the value for the watch window and keeps a
// status; its value reads and writes the words through the hardware
// debugger's element operations, one item at a time.
#pragma once

#include "gui/debug/elements/element.h"

#include <memory>
#include <string>

class CCSReg;
class CChipCSReg;
class CGPReg;
class CElementOperations;
class CMemoryElement;
class CMicroEngineCSReg;
class CMicroStore;
class CXferReg;

// Gives the value classes below one shape: each supplies a name, a read of the target and a write
// of the target, while Read and WriteText are shared. A new kind of element needs only those three
// overrides.
class CHdwElementValue : public CElementValue {
public:
    // The constructors below take the element and its place on the board but no operations object,
    // so debugger_ is null until one is given here. Call this before anything that reaches the
    // board through debugger_.
    void Setup(CElementOperations* debugger, int width, int bit_high, int bit_low);
    bool Read(bool& changed);
    // "0x..." hexadecimal, else decimal; a field is merged into the words
    // as last read; a failed write is reported.
    bool WriteText(const std::string& text, bool& invalid);
    virtual std::string GetElementName() const = 0;
    virtual bool ReadTarget() = 0;
    virtual bool WriteTarget() = 0;

protected:
    // Borrowed, not owned. It stays null from construction until an operations object is supplied.
    CElementOperations* debugger_ = nullptr;
};

// Keeps a thread as well as an engine because the register operations come in two forms: the Rel
// ones take a thread, the plain ones an engine. Both pointers and the register are borrowed and
// must outlive the value.
class CHdwGPRValue : public CHdwElementValue {
public:
    CHdwGPRValue(const CGPReg& reg, CThread* thread, CMicroEngine* engine);
    std::string GetElementName() const override;
    bool ReadTarget() override;
    bool WriteTarget() override;

private:
    const CGPReg& reg_;
    CThread* thread_;
    CMicroEngine* engine_;
};

// The read or write half of an SRAM or SDRAM transfer register.
class CHdwXferRegValue : public CHdwElementValue {
public:
    CHdwXferRegValue(const CXferReg& reg, bool read_half, CThread* thread, CMicroEngine* engine);
    std::string GetElementName() const override;
    bool ReadTarget() override;
    bool WriteTarget() override;

private:
    const CXferReg& reg_;
    // Fixed at construction and meant for the read_half argument of the transfer register
    // operations, which picks the half. The register alone does not tell the two apart.
    bool read_half_;
    CThread* thread_;
    CMicroEngine* engine_;
};
using CHdwSramXferRegValue = CHdwXferRegValue;
using CHdwSdramXferRegValue = CHdwXferRegValue;

// The engine is kept beside the register because the register's hardware address is worked out per
// engine: one register object serves them all.
class CHdwMicroEngineCSRValue : public CHdwElementValue {
public:
    CHdwMicroEngineCSRValue(const CMicroEngineCSReg& csr, CMicroEngine& engine) : csr_(csr), engine_(engine)
    {
    }
    std::string GetElementName() const override;
    bool ReadTarget() override;
    bool WriteTarget() override;

private:
    const CMicroEngineCSReg& csr_;
    CMicroEngine& engine_;
};

// Here the address comes from the register alone, and the chip serves to find the connection to
// use.
class CHdwChipCSRValue : public CHdwElementValue {
public:
    CHdwChipCSRValue(const CChipCSReg& csr, CChip& chip) : csr_(csr), chip_(chip) {}
    std::string GetElementName() const override;
    bool ReadTarget() override;
    bool WriteTarget() override;

private:
    const CChipCSReg& csr_;
    CChip& chip_;
};

// A 32-bit or 64-bit memory word.
class CHdwMemValue : public CHdwElementValue {
public:
    CHdwMemValue(const CMemoryElement& memory, CChip& chip, int64_t index)
        : memory_(memory), chip_(chip), index_(index)
    {
    }
    std::string GetElementName() const override;
    bool ReadTarget() override;
    bool WriteTarget() override;

private:
    const CMemoryElement& memory_;
    CChip& chip_;
    // An item index, not a board address: the debugger's memory operations turn it into an address
    // with memory.GetAddress(index).
    int64_t index_;
};
using CHdwMem32Value = CHdwMemValue;
using CHdwMem64Value = CHdwMemValue;

// Writing fails at once without touching the board, so only ReadTarget moves words. The name is
// held as a copy because no element object is kept that could be asked for it.
class CHdwRFifoValue : public CHdwElementValue {
public:
    CHdwRFifoValue(std::string name, CChip& chip, int entry)
        : name_(std::move(name)), chip_(chip), entry_(entry)
    {
    }
    std::string GetElementName() const override { return name_; }
    bool ReadTarget() override;
    bool WriteTarget() override { return false; }

private:
    std::string name_;
    CChip& chip_;
    int entry_;
};

// The mirror image of the receive entry: reading fails at once without touching the board, and
// only WriteTarget moves words.
class CHdwTFifoValue : public CHdwElementValue {
public:
    CHdwTFifoValue(std::string name, CChip& chip, int entry)
        : name_(std::move(name)), chip_(chip), entry_(entry)
    {
    }
    std::string GetElementName() const override { return name_; }
    bool ReadTarget() override { return false; }
    bool WriteTarget() override;

private:
    std::string name_;
    CChip& chip_;
    int entry_;
};

// One microstore element stands for the stores of all engines, so the engine has to be kept with
// the address to say whose word is meant.
class CHdwMicroStoreValue : public CHdwElementValue {
public:
    CHdwMicroStoreValue(const CMicroStore& store, CMicroEngine& engine, int address)
        : store_(store), engine_(engine), address_(address)
    {
    }
    std::string GetElementName() const override;
    bool ReadTarget() override;
    bool WriteTarget() override;

private:
    const CMicroStore& store_;
    CMicroEngine& engine_;
    int address_;
};

// Ties a watch to at most one value. value_ stays null when a subscript is refused or when the row
// only has items, so code here and in derived classes must test it before use. Break on change is
// not offered: both queries answer false and the setter does nothing.
class CHdwElementInterface : public CElementInterface {
public:
    CHdwElementInterface(const CAccessDescriptor& descriptor, CElementOperations& debugger,
                         std::string element_name);

    bool Refresh() override;
    bool SetValueText(const std::string& text, bool& invalid) override;
    void FormatValue(int radix, std::string& text) override;
    // Without a value the name given at construction is used, so a row whose subscript was refused
    // still has a name to show.
    std::string GetElementName() override { return value_ ? value_->GetElementName() : element_name_; }
    bool CanSetBreakOnChange() override { return false; }
    bool CanClearBreakOnChange() override { return false; }
    void SetBreakOnChange(bool) override {}
    void RefreshChangeText() override {}
    bool IsUninitialized() override { return false; }
    void GetFullName(std::string&) override {}

protected:
    // Bits shown: the subscript's field or the whole width; a high bit
    // beyond the width gives status 5 and no value.
    bool BitRange(int width, int& high, int& low);
    // Registers watch no array or FIFO.
    bool ScalarCheck();
    // Items of a memory, FIFO or microstore: the range against the entries
    // (false: status 14 for memories, 8 otherwise), then status 6 with items.
    bool ItemCheck(bool in_range, int range_status, int entries);
    // The value is handed over with its ownership. Once value_ holds it, GetElementName answers
    // from the value and no longer from element_name_.
    void MakeValue(std::unique_ptr<CHdwElementValue> value, int width);

    // A reference, so the operations object must outlive every accessor made with it.
    CElementOperations& debugger_;
    std::unique_ptr<CHdwElementValue> value_;
    std::string element_name_;
};

// Adds nothing but a constructor, so what is particular to a register has to be settled while
// constructing; refreshing, editing and formatting are inherited.
class CHdwGPRInterface : public CHdwElementInterface {
public:
    CHdwGPRInterface(const CAccessDescriptor& descriptor, CElementOperations& debugger, const CGPReg& reg,
                     CThread* thread, CMicroEngine* engine);
};

// Serves engine registers and chip registers through one constructor each. Unlike the general
// accessor it overrides both IsSingleValue and IsEditable, since a status register may be limited
// to one direction.
class CHdwCSRInterface : public CHdwElementInterface {
public:
    CHdwCSRInterface(const CAccessDescriptor& descriptor, CElementOperations& debugger,
                     const CMicroEngineCSReg& csr, CMicroEngine& engine);
    CHdwCSRInterface(const CAccessDescriptor& descriptor, CElementOperations& debugger, const CChipCSReg& csr,
                     CChip& chip);
    bool IsSingleValue() override;
    bool IsEditable() override;

private:
    bool CsrCheck(const CCSReg& csr);
    // Neither flag has a default here, so both constructors must see to it that the two are set
    // before the accessor is used.
    bool write_only_;
    bool read_only_;
};

// An item of a memory, FIFO or microstore parent.
class CHdwMemItemInterface : public CHdwElementInterface {
public:
    CHdwMemItemInterface(const CAccessDescriptor& parent, CElementOperations& debugger,
                         const std::string& parent_name, int item, int width);
    int GetEntry() const { return entry_; }

protected:
    int entry_;
    int width_;
};

class CHdwMem32Interface : public CHdwElementInterface {
public:
    CHdwMem32Interface(const CAccessDescriptor& descriptor, CElementOperations& debugger,
                       const CMemoryElement& memory, CChip& chip);
    std::unique_ptr<CElementInterface> CreateItemInterface(int index) override;

protected:
    const CMemoryElement& memory_;
    CChip& chip_;
};

// Only the type differs: constructors and behaviour are those of the 32-bit class, so the width
// cannot come from this class and has to follow from the arguments.
class CHdwMem64Interface : public CHdwMem32Interface {
public:
    using CHdwMem32Interface::CHdwMem32Interface;
};

// The receive FIFO is read only, the transmit FIFO written only: a
// transmit entry is never read and shows as write-only.
class CHdwFifoInterface : public CHdwElementInterface {
public:
    // The receive flag decides the direction for good. With true the row has a single value and
    // cannot be edited; with false it is the other way round.
    CHdwFifoInterface(const CAccessDescriptor& descriptor, CElementOperations& debugger,
                      const std::string& name, int entries, CChip& chip, bool receive);
    bool IsSingleValue() override { return receive_; }
    bool IsEditable() override { return !receive_; }
    std::unique_ptr<CElementInterface> CreateItemInterface(int index) override;

private:
    std::unique_ptr<CHdwElementValue> EntryValue(int entry) const;

    CChip& chip_;
    bool receive_;
};

class CHdwRFifoInterface : public CHdwFifoInterface {
public:
    CHdwRFifoInterface(const CAccessDescriptor& descriptor, CElementOperations& debugger,
                       const std::string& name, int entries, CChip& chip)
        : CHdwFifoInterface(descriptor, debugger, name, entries, chip, true)
    {
    }
};

class CHdwTFifoInterface : public CHdwFifoInterface {
public:
    CHdwTFifoInterface(const CAccessDescriptor& descriptor, CElementOperations& debugger,
                       const std::string& name, int entries, CChip& chip)
        : CHdwFifoInterface(descriptor, debugger, name, entries, chip, false)
    {
    }
};

class CHdwUStoreInterface : public CHdwElementInterface {
public:
    CHdwUStoreInterface(const CAccessDescriptor& descriptor, CElementOperations& debugger,
                        const CMicroStore& store, CMicroEngine& engine);
    std::unique_ptr<CElementInterface> CreateItemInterface(int index) override;

private:
    const CMicroStore& store_;
    CMicroEngine& engine_;
};

// A transfer register's row: its two halves are its items.
class CHdwXferRegInterface : public CHdwElementInterface {
public:
    CHdwXferRegInterface(const CAccessDescriptor& descriptor, CElementOperations& debugger,
                         const CXferReg& reg, CThread* thread, CMicroEngine* engine);
    // The row itself reads nothing from the board; values are reached through the item interfaces.
    bool Refresh() override { return false; }
    bool IsEditable() override { return false; }
    void FormatValue(int radix, std::string& text) override;
    std::unique_ptr<CElementInterface> CreateItemInterface(int index) override;
    std::string GetElementName() override;

private:
    const CXferReg& reg_;
    CThread* thread_;
    CMicroEngine* engine_;
};
using CHdwSramXferRegInterface = CHdwXferRegInterface;
using CHdwSdramXferRegInterface = CHdwXferRegInterface;

// The four aliases below name this one class. SRAM or SDRAM follows from the register, and read or
// write from read_half, so overloads or casts cannot tell the aliases apart.
class CHdwXferHalfInterface : public CHdwElementInterface {
public:
    CHdwXferHalfInterface(const CAccessDescriptor& descriptor, CElementOperations& debugger,
                          const CXferReg& reg, bool read_half, CThread* thread, CMicroEngine* engine);
};
using CHdwSramRdXferRegInterface = CHdwXferHalfInterface;
using CHdwSramWrXferRegInterface = CHdwXferHalfInterface;
using CHdwSdramRdXferRegInterface = CHdwXferHalfInterface;
using CHdwSdramWrXferRegInterface = CHdwXferHalfInterface;

// A watched name that is no board element.
class CHdwNonElementInterface : public CElementInterface {
public:
    // Derives from the general interface rather than the hardware one: it needs no operations
    // object, because it never reads or writes the board.
    explicit CHdwNonElementInterface(const CAccessDescriptor& descriptor) : CElementInterface(descriptor)
    {
        // Zero items, so the row has no children to open.
        item_count_ = 0;
    }
    bool IsSingleValue() override { return false; }
    bool Refresh() override { return true; }
    bool IsEditable() override { return false; }
    // The text is dropped, yet the answer is success with invalid cleared, so no error is raised
    // for a row that IsEditable already closes to editing.
    bool SetValueText(const std::string&, bool& invalid) override
    {
        invalid = false;
        return true;
    }
    void FormatValue(int radix, std::string& text) override;
    std::string GetElementName() override { return text_; }
    bool CanSetBreakOnChange() override { return false; }
    bool CanClearBreakOnChange() override { return false; }
    void SetBreakOnChange(bool) override {}
    void RefreshChangeText() override {}
    bool IsUninitialized() override { return false; }
    void GetFullName(std::string&) override {}

private:
    std::string text_;
};

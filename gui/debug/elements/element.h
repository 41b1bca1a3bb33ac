// The chip element model: every watchable thing of the chip is an element
// (a static description: name, the scope it needs, where it exists), which
// makes an accessor bound to the current target when a watch needs a value
// (a simulator accessor or a board accessor). The accessor owns the value:
// the bits last read, the bits read before them, and the conversions
// between bits and text.
#pragma once

#include "gui/debug/watch.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CChip;
class CDataWatch;
class CSimSession;
class CElementInterface;
class CElementOperations;
class CMicroEngine;
class CThread;

// A subscript as the watch grammar reads it: array view [first:last], FIFO
// view [[first:last], bit field <high:low>.
using CAccessDescriptor = WatchRange;

class CElement {
public:
    explicit CElement(std::string name);
    virtual ~CElement();
    CElement(const CElement&) = delete;
    CElement& operator=(const CElement&) = delete;

    // An accessor for the board or the simulator; false when the element has
    // none there or the watch's scope cannot be had (the user cancelled).
    virtual bool CreateHdwInterface(CDataWatch& watch, CElementOperations& debugger,
                                    std::unique_ptr<CElementInterface>& out) = 0;
    virtual bool CreateSimInterface(CDataWatch& watch, CSimSession& manager,
                                    std::unique_ptr<CElementInterface>& out) = 0;
    // The value shown when the pointer rests on the name in a code window.
    virtual bool GetDataTipText(CThread& thread, bool hexadecimal, std::string& text);

    const std::string& GetName() const { return name_; }
    bool IsHardwareAvailable() const { return hardware_available_; }
    bool IsSimulationAvailable() const { return simulation_available_; }
    const CAccessDescriptor& GetAccessDescriptor() const { return descriptor_; }
    bool IsSubscripted() const { return subscripted_; }

protected:
    // Keeps the descriptor and notes whether it narrows the state.
    void SetDescriptor(const CAccessDescriptor& descriptor);

    bool hardware_available_ = false;
    bool simulation_available_ = false;
    std::string name_;
    CAccessDescriptor descriptor_;
    bool subscripted_ = false;
};

// A watch of an element with a built-in subscript (rfifo_e0 is entries 7
// to 0 of the receive FIFO) may give no other array or FIFO view where the
// element has one, nor another bit range where it has one: refused in the
// error box, false. Otherwise the element's subscript becomes the watch's.
bool TakeBuiltInRange(const CElement& element, CDataWatch& watch);

// Accessor status codes; 6 and 10 mark the parent row of an expanded array
// or FIFO and are not failures.
enum ElementStatus : int {
    kStatusOk = 0,
    kStatusUndefined = 1,
    kStatusInvalidName = 2,
    kStatusWriteOnly = 3,
    kStatusReadError = 4,
    kStatusBadBitRange = 5,
    kStatusArrayParent = 6,
    kStatusNotArray = 7,
    kStatusBadArrayRange = 8,
    kStatusWholeArray = 9,
    kStatusFifoParent = 10,
    kStatusNotFifo = 11,
    kStatusBadFifoRange = 12,
    kStatusWholeFifo = 13,
    kStatusBadAddress = 14,
};

enum Radix : int { kRadixDecimal = 1, kRadixHex = 2 };

// The bits of one state (or of a field of it) as last read, the bits read
// before, and text conversions. Words are least significant first.
class CElementValue {
public:
    CElementValue() = default;
    virtual ~CElementValue() = default;

    // Sizes the words for a state of width bits showing bits high..low.
    void Setup(int state_width, int bit_high, int bit_low);
    // The shown field from the raw words, and the field merged back into them.
    void ExtractField();
    void InsertField();
    bool HasChanged() const;
    virtual void Format(int radix, std::string& text);

    // Fill the shown words from text ("0x" already taken off for hex); a
    // refused text is reported in a warning box and changes nothing.
    bool ParseHex(const std::string& text);
    bool ParseDecimal(const std::string& text);
    // The value fits in bits (always when bits > 31).
    static bool CheckFits(uint32_t value, int bits);
    static bool CheckHexDigits(const std::string& text);
    static bool CheckDecimalDigits(const std::string& text);
    // "0x..." hexadecimal, anything else decimal, after trimming and making
    // it lower case.
    bool ParseText(const std::string& text);

    uint32_t* Current() { return current_; }
    const uint32_t* Current() const { return current_; }
    uint32_t* Raw() { return raw_.data(); }
    const uint32_t* Raw() const { return raw_.data(); }
    int RawWordCount() const { return static_cast<int>(raw_.size()); }
    int WordCount() const { return word_count_; }
    int FieldWidth() const { return field_width_; }
    bool IsExtracting() const { return extracting_; }
    bool IsFirstRead() const { return first_read_; }
    bool IsUninitialized() const { return uninitialized_; }
    void SavePrevious();
    void RestorePrevious();

protected:
    std::vector<uint32_t> raw_;
    std::vector<uint32_t> field_;
    std::vector<uint32_t> previous_;
    uint32_t* current_ = nullptr;
    int full_words_ = 0;
    int remaining_bits_ = 0;
    uint32_t top_mask_ = 0;
    int word_count_ = 0;
    int field_width_ = 0;
    int bit_low_ = 0;
    int state_width_ = 0;
    bool extracting_ = false;
    bool first_read_ = true;
    bool uninitialized_ = false;

private:
    // Shows the message (none for a silent refusal) and gives false.
    bool Refuse(const char* message);
};

class CElementInterface {
public:
    explicit CElementInterface(const CAccessDescriptor& descriptor);
    virtual ~CElementInterface() = default;
    CElementInterface(const CElementInterface&) = delete;
    CElementInterface& operator=(const CElementInterface&) = delete;

    virtual bool IsSingleValue() { return item_count_ == 0; }
    // Resolves and reads; true when the value or the status changed.
    virtual bool Refresh() = 0;
    virtual bool IsEditable() { return item_count_ == 0 && status_ == kStatusOk; }
    virtual bool SetValueText(const std::string& text, bool& invalid) = 0;
    virtual std::string GetLabel() { return label_; }
    virtual void FormatValue(int radix, std::string& text) = 0;
    virtual std::string GetScopeText() { return scope_text_; }
    virtual std::unique_ptr<CElementInterface> CreateItemInterface(int index);
    virtual int GetItemCount() { return item_count_; }
    virtual std::string GetElementName() = 0;
    virtual bool CanSetBreakOnChange() = 0;
    virtual bool CanClearBreakOnChange() = 0;
    virtual void SetBreakOnChange(bool on) = 0;
    virtual void RefreshChangeText() = 0;
    virtual bool IsUninitialized() = 0;
    // The name a change message quotes.
    virtual void GetFullName(std::string& name) = 0;

    bool IsOk() const { return status_ == kStatusOk; }
    int GetStatus() const { return status_; }
    int GetRadix() const { return radix_; }
    int GetDataWidth() const { return data_width_; }
    int GetArraySize() const { return array_size_; }
    const CAccessDescriptor& GetAccessDescriptor() const { return descriptor_; }
    // The status's text; an unknown code leaves the text as it is.
    void GetStatusText(std::string& text) const;

protected:
    int radix_ = kRadixDecimal;
    int status_ = kStatusUndefined;
    int data_width_ = 0;
    int array_size_ = 0;
    int item_count_ = 0;
    std::string scope_text_;
    std::string label_;
    CAccessDescriptor descriptor_;
};

// The entry an item accessor shows: entries count up from the first index,
// or down when the subscript is written high first ([7:0]).
int ItemEntryIndex(const CAccessDescriptor& parent, int item);
// "name[%d]" or "name[[%d]" and "<%d:%d>" for the bit field.
std::string ItemLabel(const std::string& parent_name, const CAccessDescriptor& parent, int entry);

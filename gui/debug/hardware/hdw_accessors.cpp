/*
 * Lets the watch show and change elements on the hardware through the calls of CElementOperations.
 * An accessor's constructor checks the descriptor's subscript and bit range, then builds a value
 * for one entry, becomes a parent whose items CreateItemInterface makes on request, or keeps an
 * error status and no value. Refresh reads the raw words and extracts the bit field; SetValueText
 * puts the new field into the words last read and writes them back. The status and item count left
 * by the constructor decide what later calls do, so the order in which they are set matters.
 */
#include "gui/debug/hardware/hdw_accessors.h"

#include "gui/debug/chip.h"
#include "gui/debug/elements/element_ops.h"
#include "gui/debug/elements/element_strings.h"
#include "gui/debug/elements/elements.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"

#include <algorithm>

namespace {

// An unnamed chip adds no suffix: for "x" the text is "{x}", and with a chip named "A" it is
// "{x}[A]".
std::string chip_scope(const char* what, const CChip& chip)
{
    return chip.GetName().empty() ? Format("{%s}", what) : Format("{%s}[%s]", what, chip.GetName().c_str());
}

std::string memory_scope(const CChip& chip)
{
    return chip.GetName().empty() ? std::string() : Format("[%s]", chip.GetName().c_str());
}

// The thread decides when both are given. The engine is used only when the thread is null, so at
// least one of them must be non-null.
std::string gpr_scope(CThread* thread, CMicroEngine* engine)
{
    return Format("{%s} %s", element_text::kGpr,
                  thread ? thread->GetTitleWithChip().c_str() : engine->GetTitleWithChip().c_str());
}

// Drops the array and FIFO subscript but keeps the bit range, so that the halves of a transfer
// register show the same bits as the whole.
CAccessDescriptor without_views(CAccessDescriptor d)
{
    d.array_range = d.fifo_range = false;
    d.first = d.last = 0;
    return d;
}

}  // namespace

// ---- values -------------------------------------------------------------------

void CHdwElementValue::Setup(CElementOperations* debugger, int width, int bit_high, int bit_low)
{
    debugger_ = debugger;
    CElementValue::Setup(width, bit_high, bit_low);
}

// The old value has to be saved before ReadTarget overwrites the raw words, or HasChanged would
// have nothing to compare with. The first successful read always counts as a change; a failed one
// leaves first_read_ set, so the next success still does.
bool CHdwElementValue::Read(bool& changed)
{
    SavePrevious();
    if (!ReadTarget())
        return false;
    ExtractField();
    changed = first_read_ || HasChanged();
    first_read_ = false;
    return true;
}

// There are two ways to fail: text that does not parse sets invalid and sends nothing to the
// target, while a refused write leaves invalid false and tells the user here. A caller should
// therefore add its own message only for invalid text.
bool CHdwElementValue::WriteText(const std::string& text, bool& invalid)
{
    invalid = false;
    if (!ParseText(text)) {
        invalid = true;
        return false;
    }
    // Bits outside the field keep what was last read.
    InsertField();
    if (WriteTarget())
        return true;
    AskUser(element_text::kWriteHdwValue, Buttons::Ok, BoxIcon::Warning);
    return false;
}

CHdwGPRValue::CHdwGPRValue(const CGPReg& reg, CThread* thread, CMicroEngine* engine)
    : reg_(reg), thread_(thread), engine_(engine)
{
}

std::string CHdwGPRValue::GetElementName() const
{
    return reg_.GetName();
}

// A value made for a thread uses the thread-relative call, one made for an engine the engine call.
// WriteTarget makes the same choice, so a write goes back to the register that was read.
bool CHdwGPRValue::ReadTarget()
{
    return thread_ ? debugger_->ReadGprRel(reg_, *thread_, Raw(), 1)
                   : debugger_->ReadGpr(reg_, *engine_, Raw(), 1);
}

bool CHdwGPRValue::WriteTarget()
{
    return thread_ ? debugger_->WriteGprRel(reg_, *thread_, Raw(), 1)
                   : debugger_->WriteGpr(reg_, *engine_, Raw(), 1);
}

CHdwXferRegValue::CHdwXferRegValue(const CXferReg& reg, bool read_half, CThread* thread, CMicroEngine* engine)
    : reg_(reg), read_half_(read_half), thread_(thread), engine_(engine)
{
}

std::string CHdwXferRegValue::GetElementName() const
{
    return reg_.GetName();
}

// Two choices pick one of four calls: the SDRAM or SRAM kind of the register, and thread-relative
// or engine addressing. read_half_ goes along with the call, since both halves share one register
// object. WriteTarget must branch the same way.
bool CHdwXferRegValue::ReadTarget()
{
    CElementOperations& d = *debugger_;
    if (reg_.IsSdram())
        return thread_ ? d.ReadSdramXferRel(reg_, read_half_, *thread_, Raw(), 1)
                       : d.ReadSdramXfer(reg_, read_half_, *engine_, Raw(), 1);
    return thread_ ? d.ReadSramXferRel(reg_, read_half_, *thread_, Raw(), 1)
                   : d.ReadSramXfer(reg_, read_half_, *engine_, Raw(), 1);
}

bool CHdwXferRegValue::WriteTarget()
{
    CElementOperations& d = *debugger_;
    if (reg_.IsSdram())
        return thread_ ? d.WriteSdramXferRel(reg_, read_half_, *thread_, Raw(), 1)
                       : d.WriteSdramXfer(reg_, read_half_, *engine_, Raw(), 1);
    return thread_ ? d.WriteSramXferRel(reg_, read_half_, *thread_, Raw(), 1)
                   : d.WriteSramXfer(reg_, read_half_, *engine_, Raw(), 1);
}

std::string CHdwMicroEngineCSRValue::GetElementName() const
{
    return csr_.GetName();
}

// Reading into a local keeps the raw word as it was when the read fails. Only the first raw word
// is used for a CSR.
bool CHdwMicroEngineCSRValue::ReadTarget()
{
    uint32_t v = 0;
    if (!debugger_->ReadEngineCsr(csr_, engine_, v))
        return false;
    Raw()[0] = v;
    return true;
}

bool CHdwMicroEngineCSRValue::WriteTarget()
{
    return debugger_->WriteEngineCsr(csr_, engine_, Raw()[0]);
}

std::string CHdwChipCSRValue::GetElementName() const
{
    return csr_.GetName();
}

bool CHdwChipCSRValue::ReadTarget()
{
    uint32_t v = 0;
    if (!debugger_->ReadChipCsr(csr_, chip_, v))
        return false;
    Raw()[0] = v;
    return true;
}

bool CHdwChipCSRValue::WriteTarget()
{
    return debugger_->WriteChipCsr(csr_, chip_, Raw()[0]);
}

std::string CHdwMemValue::GetElementName() const
{
    return memory_.GetName();
}

// The memory's own width picks the call: 64-bit memories use the SDRAM one, the rest the 32-bit
// one. It must agree with the width CHdwMem32Interface passes to MakeValue, which tests the same
// Is64Bit.
bool CHdwMemValue::ReadTarget()
{
    return memory_.Is64Bit() ? debugger_->ReadSdram(memory_, index_, chip_, Raw(), 1)
                             : debugger_->ReadMemory32(memory_, index_, chip_, Raw(), 1);
}

bool CHdwMemValue::WriteTarget()
{
    return memory_.Is64Bit() ? debugger_->WriteSdram(memory_, index_, chip_, Raw(), 1)
                             : debugger_->WriteMemory32(memory_, index_, chip_, Raw(), 1);
}

bool CHdwRFifoValue::ReadTarget()
{
    return debugger_->ReadRFifo(entry_, chip_, Raw(), 1);
}

bool CHdwTFifoValue::WriteTarget()
{
    return debugger_->WriteTFifo(entry_, chip_, Raw(), 1, 1);
}

std::string CHdwMicroStoreValue::GetElementName() const
{
    return store_.GetName();
}

bool CHdwMicroStoreValue::ReadTarget()
{
    return debugger_->ReadMicrostore(store_, address_, engine_, Raw(), 1);
}

bool CHdwMicroStoreValue::WriteTarget()
{
    return debugger_->WriteMicrostore(store_, address_, engine_, Raw(), 1);
}

// ---- the accessor base ------------------------------------------------------------

CHdwElementInterface::CHdwElementInterface(const CAccessDescriptor& descriptor, CElementOperations& debugger,
                                           std::string element_name)
    : CElementInterface(descriptor), debugger_(debugger), element_name_(std::move(element_name))
{
}

// True means that the display has to be redrawn, which covers a failed read as well as a changed
// value, since the status text then replaces the number. While the status is anything but
// kStatusOk nothing is read, so write-only elements and array parents are left alone.
bool CHdwElementInterface::Refresh()
{
    if (status_ != kStatusOk || !value_)
        return false;
    bool changed = false;
    if (value_->Read(changed))
        return changed;
    // The library has said why already.
    status_ = kStatusReadError;
    return true;
}

// The status is deliberately not a condition here: a write-only element has a value but not
// kStatusOk, and must still accept a write. With no value the result is false and invalid stays
// false.
bool CHdwElementInterface::SetValueText(const std::string& text, bool& invalid)
{
    invalid = false;
    return value_ && value_->WriteText(text, invalid);
}

// The radix is remembered even when only a status text is shown.
void CHdwElementInterface::FormatValue(int radix, std::string& text)
{
    radix_ = radix;
    if (status_ != kStatusOk || !value_)
        GetStatusText(text);
    else
        value_->Format(radix, text);
}

// Without a bit range the whole width is taken: width 32 gives high 31 and low 0. A high bit at or
// above the width is refused, so <32:0> on 32 bits ends in kStatusBadBitRange. The data width is
// recorded in both cases.
bool CHdwElementInterface::BitRange(int width, int& high, int& low)
{
    data_width_ = width;
    high = descriptor_.bit_range ? descriptor_.high_bit : width - 1;
    low = descriptor_.bit_range ? descriptor_.low_bit : 0;
    if (high >= width) {
        status_ = kStatusBadBitRange;
        return false;
    }
    return true;
}

// For elements that take no subscript. The item count is cleared on refusal so that the accessor
// does not offer items for a range it has rejected.
bool CHdwElementInterface::ScalarCheck()
{
    if (!descriptor_.array_range && !descriptor_.fifo_range)
        return true;
    status_ = descriptor_.array_range ? kStatusNotArray : kStatusNotFifo;
    item_count_ = 0;
    return false;
}

// True only for a single entry within range, the one case where the caller builds a value. A valid
// range of entries becomes a parent without a value of its own. The range test comes first, so a
// bad range never becomes a parent.
bool CHdwElementInterface::ItemCheck(bool in_range, int range_status, int entries)
{
    array_size_ = entries;
    if (!in_range) {
        status_ = range_status;
        item_count_ = 0;
        return false;
    }
    if (item_count_ > 0) {
        status_ = kStatusArrayParent;
        return false;
    }
    return true;
}

// A bad bit range discards the new value and leaves value_ empty with the status set by BitRange.
// On success the status becomes kStatusOk, so a constructor that wants another final status, such
// as write-only, must set it after this call.
void CHdwElementInterface::MakeValue(std::unique_ptr<CHdwElementValue> value, int width)
{
    int high = 0, low = 0;
    if (!BitRange(width, high, low))
        return;
    value->Setup(&debugger_, width, high, low);
    value_ = std::move(value);
    status_ = kStatusOk;
}

// ---- the kinds ----------------------------------------------------------------

CHdwGPRInterface::CHdwGPRInterface(const CAccessDescriptor& descriptor, CElementOperations& debugger,
                                   const CGPReg& reg, CThread* thread, CMicroEngine* engine)
    : CHdwElementInterface(descriptor, debugger, reg.GetName())
{
    // Set before the checks, so that the width is known even when a subscript is refused and no
    // value is made.
    data_width_ = 32;
    scope_text_ = gpr_scope(thread, engine);
    if (ScalarCheck())
        MakeValue(std::make_unique<CHdwGPRValue>(reg, thread, engine), 32);
}

CHdwCSRInterface::CHdwCSRInterface(const CAccessDescriptor& descriptor, CElementOperations& debugger,
                                   const CMicroEngineCSReg& csr, CMicroEngine& engine)
    : CHdwElementInterface(descriptor, debugger, csr.GetName()), write_only_(csr.IsWriteOnlyOnHardware()),
      read_only_(csr.IsReadOnlyOnHardware())
{
    scope_text_ = Format("{%s} %s", element_text::kCsr, engine.GetTitleWithChip().c_str());
    if (CsrCheck(csr))
        MakeValue(std::make_unique<CHdwMicroEngineCSRValue>(csr, engine), csr.GetHdwSpec().width);
    // Has to follow MakeValue, which sets kStatusOk. The new status keeps Refresh from reading the
    // register and makes FormatValue show the status text, while IsEditable still allows a write.
    // Error statuses are left as they are.
    if (status_ == kStatusOk && write_only_)
        status_ = kStatusWriteOnly;
}

CHdwCSRInterface::CHdwCSRInterface(const CAccessDescriptor& descriptor, CElementOperations& debugger,
                                   const CChipCSReg& csr, CChip& chip)
    : CHdwElementInterface(descriptor, debugger, csr.GetName()), write_only_(csr.IsWriteOnlyOnHardware()),
      read_only_(csr.IsReadOnlyOnHardware())
{
    scope_text_ = chip_scope(element_text::kCsr, chip);
    if (CsrCheck(csr))
        MakeValue(std::make_unique<CHdwChipCSRValue>(csr, chip), csr.GetHdwSpec().width);
    if (status_ == kStatusOk && write_only_)
        status_ = kStatusWriteOnly;
}

// Checks the subscript against the hardware's description of the register. Both ends are tested
// separately, so a descending range passes too; with an array size of 8, entries 0 to 7 are valid
// and a last entry of 8 gives kStatusBadArrayRange. An array register named without a subscript is
// refused as kStatusWholeArray.
bool CHdwCSRInterface::CsrCheck(const CCSReg& csr)
{
    const CCsrHardwareInfo& hw = csr.GetHdwSpec();
    data_width_ = hw.width;
    array_size_ = hw.array_size;
    int status = kStatusOk;
    if (descriptor_.array_range) {
        if (hw.kind != kCsrArray)
            status = kStatusNotArray;
        else if (descriptor_.first < 0 || descriptor_.last < 0 || descriptor_.first >= hw.array_size ||
                 descriptor_.last >= hw.array_size)
            status = kStatusBadArrayRange;
    } else if (descriptor_.fifo_range) {
        status = kStatusNotFifo;
    } else if (hw.kind == kCsrArray) {
        status = kStatusWholeArray;
    }
    if (status == kStatusOk)
        return true;
    status_ = status;
    item_count_ = 0;
    return false;
}

bool CHdwCSRInterface::IsSingleValue()
{
    return item_count_ == 0 && !write_only_;
}

// kStatusWriteOnly counts as editable beside kStatusOk, because such a register can be set though
// not shown.
bool CHdwCSRInterface::IsEditable()
{
    if (item_count_ > 0 || read_only_)
        return false;
    return status_ == kStatusOk || status_ == kStatusWriteOnly;
}

CHdwMemItemInterface::CHdwMemItemInterface(const CAccessDescriptor& parent, CElementOperations& debugger,
                                           const std::string& parent_name, int item, int width)
    : CHdwElementInterface(parent, debugger, parent_name), entry_(ItemEntryIndex(parent, item)), width_(width)
{
    // The item is built from its parent's descriptor, which describes the whole range. Clearing
    // the count makes it a single entry instead of another parent.
    item_count_ = 0;
    data_width_ = width;
    scope_text_ = Format(element_text::kArrayElement, entry_);
    // Entry 5 of "m" with bits 7 to 0 is labelled "m[5]<7:0>"; without a bit range it is "m[5]".
    label_ = parent_name + Format("[%d]", entry_);
    if (parent.bit_range)
        label_ += Format("<%d:%d>", parent.high_bit, parent.low_bit);
}

namespace {

// An item accessor of a parent, with its value for the entry.
template <class Make>
std::unique_ptr<CElementInterface> make_item(const CAccessDescriptor& parent, CElementOperations& debugger,
                                             const std::string& name, int item, int width, Make make)
{
    // The local type exists to reach the protected MakeValue and to supply the element name, which
    // keeps the entry out: that appears only in the label.
    struct Item : CHdwMemItemInterface {
        using CHdwMemItemInterface::CHdwMemItemInterface;
        void Attach(std::unique_ptr<CHdwElementValue> v) { MakeValue(std::move(v), width_); }
        std::string GetElementName() override { return element_name_; }
    };
    auto accessor = std::make_unique<Item>(parent, debugger, name, item, width);
    // The value is attached after construction because the entry number is worked out by the
    // item's constructor, from the parent's range and the item's position. A bad bit range shows
    // up as the item's own status.
    accessor->Attach(make(accessor->GetEntry()));
    return accessor;
}

}  // namespace

CHdwMem32Interface::CHdwMem32Interface(const CAccessDescriptor& descriptor, CElementOperations& debugger,
                                       const CMemoryElement& memory, CChip& chip)
    : CHdwElementInterface(descriptor, debugger, memory.GetName()), memory_(memory), chip_(chip)
{
    const int width = memory.Is64Bit() ? 64 : 32;
    data_width_ = width;
    scope_text_ = memory_scope(chip);
    // The memory judges both ends against the chip's configuration. This comes before the parent
    // test, so a range that fails gets kStatusBadAddress and no items.
    if (!memory.IsRangeValid(chip.GetConfigInfo(), descriptor.first, descriptor.last)) {
        status_ = kStatusBadAddress;
        item_count_ = 0;
        return;
    }
    if (item_count_ > 0) {
        status_ = kStatusArrayParent;
        return;
    }
    MakeValue(std::make_unique<CHdwMemValue>(memory, chip, descriptor.first), width);
}

// Only a parent with a valid range has items, and index is the position within that range, not the
// address. Anything else gives null, so the caller must test the result.
std::unique_ptr<CElementInterface> CHdwMem32Interface::CreateItemInterface(int index)
{
    if (status_ != kStatusArrayParent || index < 0 || index >= item_count_)
        return nullptr;
    return make_item(descriptor_, debugger_, memory_.GetName(), index, data_width_,
                     [&](int entry) { return std::make_unique<CHdwMemValue>(memory_, chip_, entry); });
}

CHdwFifoInterface::CHdwFifoInterface(const CAccessDescriptor& descriptor, CElementOperations& debugger,
                                     const std::string& name, int entries, CChip& chip, bool receive)
    : CHdwElementInterface(descriptor, debugger, name), chip_(chip), receive_(receive)
{
    data_width_ = 64;
    scope_text_ = memory_scope(chip);
    // The entries the user names must be the FIFO's.
    const bool in_range = descriptor.first >= 0 && descriptor.last >= 0 &&
                          std::max(descriptor.first, descriptor.last) < entries;
    // The larger end is compared, so the range may run either way: with 16 entries, 15 to 0 passes
    // and 0 to 16 fails.
    if (ItemCheck(in_range, kStatusBadArrayRange, entries))
        MakeValue(EntryValue(descriptor.first), 64);
    // Set after MakeValue for the same reason as for CSRs: Refresh then never reads a single
    // transmit entry. A range keeps kStatusArrayParent, which CreateItemInterface needs.
    if (!receive_ && status_ == kStatusOk)
        status_ = kStatusWriteOnly;
}

// Used for a single entry and for the items of a range, so that both follow the same direction.
std::unique_ptr<CHdwElementValue> CHdwFifoInterface::EntryValue(int entry) const
{
    if (receive_)
        return std::make_unique<CHdwRFifoValue>(element_name_, chip_, entry);
    return std::make_unique<CHdwTFifoValue>(element_name_, chip_, entry);
}

std::unique_ptr<CElementInterface> CHdwFifoInterface::CreateItemInterface(int index)
{
    if (status_ != kStatusArrayParent || index < 0 || index >= item_count_)
        return nullptr;
    return make_item(descriptor_, debugger_, element_name_, index, 64,
                     [&](int entry) { return EntryValue(entry); });
}

CHdwUStoreInterface::CHdwUStoreInterface(const CAccessDescriptor& descriptor, CElementOperations& debugger,
                                         const CMicroStore& store, CMicroEngine& engine)
    : CHdwElementInterface(descriptor, debugger, store.GetName()), store_(store), engine_(engine)
{
    data_width_ = 32;
    scope_text_ = engine.GetTitleWithChip();
    // The bound comes from the engine, not from the store element: with 1024 words the last valid
    // address is 1023.
    const int words = engine.GetMicrostoreSize();
    const bool in_range =
        descriptor.first >= 0 && descriptor.last >= 0 && std::max(descriptor.first, descriptor.last) < words;
    if (ItemCheck(in_range, kStatusBadArrayRange, words))
        MakeValue(std::make_unique<CHdwMicroStoreValue>(store, engine, descriptor.first), 32);
}

std::unique_ptr<CElementInterface> CHdwUStoreInterface::CreateItemInterface(int index)
{
    if (status_ != kStatusArrayParent || index < 0 || index >= item_count_)
        return nullptr;
    return make_item(descriptor_, debugger_, store_.GetName(), index, 32, [&](int entry) {
        return std::make_unique<CHdwMicroStoreValue>(store_, engine_, entry);
    });
}

CHdwXferRegInterface::CHdwXferRegInterface(const CAccessDescriptor& descriptor, CElementOperations& debugger,
                                           const CXferReg& reg, CThread* thread, CMicroEngine* engine)
    : CHdwElementInterface(descriptor, debugger, reg.GetName()), reg_(reg), thread_(thread), engine_(engine)
{
    data_width_ = 32;
    scope_text_ = gpr_scope(thread, engine);
    if (!ScalarCheck())
        return;
    // The bits are checked here although no value is built, so a bad range is reported on the
    // register itself and no halves are offered. The two numbers are not used further; the halves
    // take the range from the descriptor.
    int high = 0, low = 0;
    if (!BitRange(32, high, low))
        return;
    array_size_ = 2;
    item_count_ = 2;
    // Unlike an array parent, this one has kStatusOk with two items, and its CreateItemInterface
    // tests for that. As value_ stays empty, the base's Refresh returns false without reading.
    status_ = kStatusOk;
}

// The base would show a status text whenever there is no value. Here a missing value is normal, so
// a good status gives empty text and the halves show the numbers.
void CHdwXferRegInterface::FormatValue(int radix, std::string& text)
{
    radix_ = radix;
    if (status_ != kStatusOk)
        GetStatusText(text);
    else
        text.clear();
}

// Index 0 is the read half and index 1 the write half.
std::unique_ptr<CElementInterface> CHdwXferRegInterface::CreateItemInterface(int index)
{
    if (status_ != kStatusOk || (index != 0 && index != 1))
        return nullptr;
    return std::make_unique<CHdwXferHalfInterface>(without_views(descriptor_), debugger_, reg_, index == 0,
                                                   thread_, engine_);
}

std::string CHdwXferRegInterface::GetElementName()
{
    return reg_.GetName();
}

CHdwXferHalfInterface::CHdwXferHalfInterface(const CAccessDescriptor& descriptor,
                                             CElementOperations& debugger, const CXferReg& reg,
                                             bool read_half, CThread* thread, CMicroEngine* engine)
    : CHdwElementInterface(descriptor, debugger, reg.GetName())
{
    // No subscript check is made here: the register has refused subscripts already, and
    // without_views has cleared them from the descriptor. Each half is a single value.
    item_count_ = 0;
    label_ = read_half ? element_text::kRead : element_text::kWrite;
    MakeValue(std::make_unique<CHdwXferRegValue>(reg, read_half, thread, engine), 32);
}

// The text is fixed and the status is not consulted, so the user sees this reason whatever the
// descriptor held.
void CHdwNonElementInterface::FormatValue(int radix, std::string& text)
{
    radix_ = radix;
    text = element_text::kNotHardwareElement;
}

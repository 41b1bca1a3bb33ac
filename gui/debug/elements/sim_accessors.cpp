/*
 * Shows and edits simulator states as rows of a watch. An accessor is built with a state name and
 * resolves it on its first refresh after the simulation is initialized: it gets a handle, learns
 * width and size, and becomes a value, a parent of entry rows, or an error status. Later refreshes
 * reuse the handle and report whether the row changed. Values can also be watched for change,
 * where the text stored when the callback was set is compared with the new one. The classes at the
 * end supply the state name and scope text for each kind of element.
 */
#include "gui/debug/elements/sim_accessors.h"

#include "gui/debug/chip.h"
#include "gui/debug/elements/element_strings.h"
#include "gui/debug/elements/elements.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"

#include <algorithm>

namespace {

// Arrays and FIFOs this large are not expanded into rows.
constexpr int kMaxExpandedEntries = 200;

// Gives the kind in braces, followed by the chip's name in brackets when it has one. An unnamed
// chip adds nothing, so no empty brackets appear.
std::string chip_scope(const char* what, const CChip& chip)
{
    return chip.GetName().empty() ? Format("{%s}", what) : Format("{%s}[%s]", what, chip.GetName().c_str());
}

// Memories carry no kind label, so for an unnamed chip the scope is empty.
std::string memory_scope(const CChip& chip)
{
    return chip.GetName().empty() ? std::string() : Format("[%s]", chip.GetName().c_str());
}

}  // namespace

// ---- the value ----------------------------------------------------------------

void CSimElementValue::Init(CSimSession* manager, int handle, int width, int bit_high, int bit_low)
{
    Setup(width, bit_high, bit_low);
    manager_ = manager;
    // The handle is borrowed: ReadResolved replaces it through SetHandle when the simulator no
    // longer accepts it.
    handle_ = handle;
}

bool CSimElementValue::ReadRaw(bool& uninitialized)
{
    // The simulator copies as many words as the state is wide, at most 64.
    uint32_t words[64] = {};
    // Three outcomes: 0 is a failed read, -1 is a successful read of a state with no value yet,
    // and anything else is a normal value.
    const int result = manager_->GetStateValue(handle_, words);
    if (result == 0)
        return false;
    uninitialized = result == -1;
    // The copy is limited by both buffers. A value wider than 64 words keeps its old contents
    // beyond that point.
    std::copy(words, words + std::min<size_t>(raw_.size(), 64), raw_.begin());
    return true;
}

bool CSimElementValue::Read(bool& changed)
{
    // Must run before ReadRaw overwrites raw_, or there would be nothing left to compare with.
    SavePrevious();
    bool uninit = false;
    if (!ReadRaw(uninit))
        return false;
    if (uninit) {
        // An uninitialized state counts as changed on the first read or when it had a value
        // before; staying uninitialized is no change.
        changed = first_read_ || !uninitialized_;
    } else {
        ExtractField();
        // Gaining a value after being uninitialized is a change even if the bits happen to equal
        // the old ones, because the displayed text differs.
        changed = first_read_ || uninitialized_ || HasChanged();
    }
    // Both flags are updated last, since the tests above need their former values. A failed read
    // returns earlier and leaves them alone.
    first_read_ = false;
    uninitialized_ = uninit;
    return true;
}

bool CSimElementValue::SetFromText(const std::string& text, bool& invalid)
{
    invalid = false;
    // Unreadable text sets invalid and nothing is sent to the simulator, so the caller can ask for
    // better input.
    if (!ParseText(text)) {
        invalid = true;
        return false;
    }
    // The simulator takes the whole value, so the parsed field has to be put into raw_ before
    // writing.
    InsertField();
    if (manager_->SetStateValue(handle_, raw_.data())) {
        // The state now has a value, so Format may show it without waiting for another read.
        uninitialized_ = false;
        return true;
    }
    // The text was fine but the simulator refused it. The user is told here and invalid stays
    // false, which lets the caller tell the two failures apart.
    AskUser(element_text::kWriteSimValue, Buttons::Ok, BoxIcon::Warning);
    return false;
}

void CSimElementValue::Format(int radix, std::string& text)
{
    if (uninitialized_)
        text = element_text::kUninitialized;
    else
        CElementValue::Format(radix, text);
}

// ---- the accessor -------------------------------------------------------------

CSimElementInterface::CSimElementInterface(const CAccessDescriptor& descriptor, CSimSession& manager,
                                           std::string state_name, std::string element_name,
                                           std::string scope)
    : CElementInterface(descriptor), state_name_(std::move(state_name)), manager_(&manager),
      element_name_(std::move(element_name))
{
    scope_text_ = std::move(scope);
}

CSimElementInterface::~CSimElementInterface()
{
    // The simulator would call back into a deleted accessor.
    if (break_on_change_ && resolved_ && handle_ != -1)
        manager_->CancelWatchCallback(handle_);
}

// Used by elements that have no entries. A subscript sets an error status and marks the accessor
// as resolved, so Refresh returns early and the error stays. True means there was no subscript.
bool CSimElementInterface::RejectSubscript()
{
    if (descriptor_.array_range || descriptor_.fifo_range) {
        status_ = descriptor_.array_range ? kStatusNotArray : kStatusNotFifo;
        item_count_ = 0;
        resolved_ = true;
        return false;
    }
    return true;
}

int CSimElementInterface::Resolve(int entry, bool fifo_entry)
{
    CDiraInterface& t = manager_->Target();
    // A negative entry stands for the state as a whole.
    if (entry < 0)
        return t.get_handle(state_name_.c_str(), -1);
    // FIFO entries are looked up through a call of their own, so fifo_entry must match the way the
    // handle was first obtained.
    return fifo_entry ? t.get_fifo_handle(state_name_.c_str(), entry)
                      : t.get_handle(state_name_.c_str(), entry);
}

// Expects handle_ and data_width_ to be set already. It replaces any earlier value object, so the
// next read counts as a first read.
void CSimElementInterface::SetupAndRead(int bit_high, int bit_low, bool& changed)
{
    value_ = std::make_unique<CSimElementValue>();
    value_->Init(manager_, handle_, data_width_, bit_high, bit_low);
    changed = true;
    status_ = value_->Read(changed) ? kStatusOk : kStatusReadError;
    // The text is stored before the callback is set, so a change reported later has an old value
    // to show.
    if (status_ == kStatusOk && break_on_change_) {
        FormatValue(radix_, change_text_);
        manager_->DefineWatchCallback(handle_, this);
    }
}

bool CSimElementInterface::ReadResolved()
{
    bool changed = false;
    if (!value_)
        return false;
    if (value_->Read(changed))
        return changed;
    // A reset or restore dropped the simulator's handles: ask again by name.
    handle_ = Resolve(entry_, fifo_entry_);
    // Returns true although no value was read, because the row must be redrawn with its error. The
    // status then keeps later refreshes from trying again.
    if (handle_ == -1) {
        status_ = kStatusInvalidName;
        return true;
    }
    value_->SetHandle(handle_);
    if (!value_->Read(changed)) {
        status_ = kStatusReadError;
        return true;
    }
    // The callback belonged to the dropped handle, so it has to be defined again on the new one.
    if (break_on_change_) {
        FormatValue(radix_, change_text_);
        manager_->DefineWatchCallback(handle_, this);
    }
    return changed;
}

// The result means that the row needs redrawing, not that the read succeeded; errors found on the
// first pass return true as well.
bool CSimElementInterface::Refresh()
{
    // Leaves resolved_ false, so the name is looked up once the simulation is ready and not marked
    // invalid too early.
    if (!manager_->IsSimulationInitialized())
        return false;
    // After the first pass just a row with a value is read again. Parent rows have a different
    // status and report no change; their entries refresh through their own accessors.
    if (resolved_)
        return status_ == kStatusOk && ReadResolved();

    CDiraInterface& t = manager_->Target();
    resolved_ = true;
    entry_ = -1;
    handle_ = t.get_handle(state_name_.c_str(), -1);
    if (handle_ == -1) {
        status_ = kStatusInvalidName;
        return true;
    }
    int width = 0, size = -1;
    // The size also tells the shape: -1 is a single value, less than -1 a FIFO, anything else an
    // array.
    t.get_state_info(handle_, nullptr, 0, &width, &size);
    data_width_ = width;
    int high = width - 1, low = 0;
    if (descriptor_.bit_range) {
        high = descriptor_.high_bit;
        low = descriptor_.low_bit;
        // Bits count from 0, so a 32-bit state accepts a high bit of 31 and rejects 32.
        if (high >= width) {
            status_ = kStatusBadBitRange;
            return true;
        }
    }
    bool changed = true;
    if (size == -1) {
        // A single value can't be subscripted. The item count is cleared so that no entry rows are
        // offered.
        if (descriptor_.array_range || descriptor_.fifo_range) {
            status_ = descriptor_.array_range ? kStatusNotArray : kStatusNotFifo;
            item_count_ = 0;
            return true;
        }
        array_size_ = 0;
        SetupAndRead(high, low, changed);
        return status_ != kStatusOk || changed;
    }
    const bool fifo = size < -1;
    // A FIFO reports its length negated: -16 means 16 entries.
    const int entries = fifo ? -size : size;
    array_size_ = entries;
    // An array subscript is accepted for arrays and FIFOs alike, a FIFO subscript for FIFOs alone.
    if (descriptor_.array_range || (fifo && descriptor_.fifo_range)) {
        // The larger end is tested because a range may be written in either order: with 16 entries
        // both 4 to 15 and 15 to 4 pass, and 16 fails.
        if (std::max(descriptor_.first, descriptor_.last) >= entries) {
            status_ = descriptor_.array_range ? kStatusBadArrayRange : kStatusBadFifoRange;
            item_count_ = 0;
            return true;
        }
        // A range of one entry shows its value in this row and needs no child rows.
        if (descriptor_.first == descriptor_.last) {
            // The handle to the whole state is released before handle_ is overwritten, as nothing
            // else would remember it.
            t.delete_handle(handle_);
            entry_ = descriptor_.first;
            handle_ = t.get_handle(state_name_.c_str(), entry_);
            if (handle_ == -1) {
                status_ = kStatusInvalidName;
                return true;
            }
            SetupAndRead(high, low, changed);
            return true;
        }
        status_ = fifo ? kStatusFifoParent : kStatusArrayParent;
        return true;
    }
    // Reached with a FIFO subscript on a state that is an array.
    if (descriptor_.fifo_range) {
        status_ = kStatusNotFifo;
        item_count_ = 0;
        return true;
    }
    // 199 entries are still expanded, 200 are not; the user then has to give a range.
    if (entries >= kMaxExpandedEntries) {
        status_ = fifo ? kStatusWholeFifo : kStatusWholeArray;
        return true;
    }
    // Rewrites the descriptor as if the full range had been typed, for 16 entries 0 to 15. Entry
    // rows copy this descriptor to find their index, so it must be complete before they are
    // created.
    descriptor_.array_range = !fifo;
    descriptor_.fifo_range = fifo;
    descriptor_.first = 0;
    descriptor_.last = entries - 1;
    item_count_ = entries;
    status_ = fifo ? kStatusFifoParent : kStatusArrayParent;
    return true;
}

bool CSimElementInterface::SetValueText(const std::string& text, bool& invalid)
{
    invalid = false;
    // A row without a usable value returns false with invalid still false, so the text is not
    // blamed.
    return value_ && status_ == kStatusOk && value_->SetFromText(text, invalid);
}

void CSimElementInterface::FormatValue(int radix, std::string& text)
{
    // The radix is remembered even for an error row, so that change texts formatted later match
    // what the user sees.
    radix_ = radix;
    if (status_ != kStatusOk || !value_)
        GetStatusText(text);
    else
        value_->Format(radix, text);
}

std::unique_ptr<CElementInterface> CSimElementInterface::CreateItemInterface(int index)
{
    // Entry rows exist just for the two parent states; a whole array or FIFO too large to expand
    // yields null.
    if (index < 0 || index >= item_count_ || (status_ != kStatusArrayParent && status_ != kStatusFifoParent))
        return nullptr;
    return std::make_unique<CSimArrayItemInterface>(*this, index);
}

void CSimElementInterface::SetBreakOnChange(bool on)
{
    // Refused unless the row shows a valid value, so parent and error rows can't be watched. An
    // unchanged setting returns too, which avoids a second callback.
    if (status_ != kStatusOk || break_on_change_ == on)
        return;
    break_on_change_ = on;
    if (!resolved_ || handle_ == -1)
        return;
    if (on) {
        // Stores the present text as the old value for the first change message.
        FormatValue(radix_, change_text_);
        manager_->DefineWatchCallback(handle_, this);
    } else {
        manager_->CancelWatchCallback(handle_);
    }
}

void CSimElementInterface::RefreshChangeText()
{
    Refresh();
    FormatValue(radix_, change_text_);
}

bool CSimElementInterface::CheckValueChanged(std::string& message)
{
    // No change means no message, and message is left untouched.
    if (!Refresh())
        return false;
    std::string now;
    FormatValue(radix_, now);
    // The views' next refresh then finds the value changed too.
    if (value_)
        value_->RestorePrevious();
    std::string name;
    GetFullName(name);
    message = Format(element_text::kValueChanged, name.c_str(), change_text_.c_str(), now.c_str());
    // The new text becomes the old one for the next message: after a change from 1 to 2, the next
    // one starts at 2.
    change_text_ = now;
    return true;
}

// ---- array and FIFO entries ------------------------------------------------------

CSimArrayItemInterface::CSimArrayItemInterface(CSimElementInterface& parent, int item)
    : CSimElementInterface(parent.GetAccessDescriptor(), *parent.WatchManager(), parent.GetStateName(),
                           parent.GetElementName(), std::string()),
      parent_width_(parent.GetDataWidth()), item_entry_(ItemEntryIndex(parent.GetAccessDescriptor(), item))
{
    // The descriptor copied from the parent still holds its range, so the count is cleared to keep
    // an entry from offering children itself.
    item_count_ = 0;
    scope_text_ = Format(descriptor_.fifo_range ? element_text::kFifoElement : element_text::kArrayElement,
                         item_entry_);
    label_ = ItemLabel(element_name_, descriptor_, item_entry_);
}

bool CSimArrayItemInterface::Refresh()
{
    if (!manager_->IsSimulationInitialized())
        return false;
    if (resolved_)
        return status_ == kStatusOk && ReadResolved();
    resolved_ = true;
    // Kept in entry_ and fifo_entry_ so that ReadResolved can ask for the same entry if the handle
    // is lost.
    entry_ = item_entry_;
    fifo_entry_ = descriptor_.fifo_range;
    handle_ = Resolve(entry_, fifo_entry_);
    if (handle_ == -1) {
        status_ = kStatusInvalidName;
        return true;
    }
    // All entries share the parent's width, so the simulator is not asked again.
    data_width_ = parent_width_;
    // The parent has already checked the high bit against this width, as it offers no entries with
    // a bad bit range. Without a range the whole width is shown.
    const int high = descriptor_.bit_range ? descriptor_.high_bit : data_width_ - 1;
    const int low = descriptor_.bit_range ? descriptor_.low_bit : 0;
    bool changed = true;
    SetupAndRead(high, low, changed);
    return true;
}

// ---- the kinds ------------------------------------------------------------------

CSimCSRInterface::CSimCSRInterface(const CAccessDescriptor& descriptor, CSimSession& manager, CCSReg& csr,
                                   CMicroEngine& engine)
    : CSimElementInterface(descriptor, manager, engine.GetStateName() + "." + csr.GetStateSuffix(),
                           csr.GetName(),
                           Format("{%s} %s", element_text::kCsr, engine.GetTitleWithChip().c_str())),
      access_(csr.GetAccess())
{
}

// The chip prefix joins the suffix directly, where the engine form puts a dot between them.
CSimCSRInterface::CSimCSRInterface(const CAccessDescriptor& descriptor, CSimSession& manager, CCSReg& csr,
                                   CChip& chip)
    : CSimElementInterface(descriptor, manager, chip.GetNamePrefix() + csr.GetStateSuffix(), csr.GetName(),
                           chip_scope(element_text::kCsr, chip)),
      access_(csr.GetAccess())
{
}

CSimFifoInterface::CSimFifoInterface(const CAccessDescriptor& descriptor, CSimSession& manager, CFifo& fifo,
                                     CChip& chip)
    : CSimElementInterface(descriptor, manager, chip.GetNamePrefix() + fifo.GetStateSuffix(), fifo.GetName(),
                           chip_scope(element_text::kFifo, chip))
{
}

CSimPinInterface::CSimPinInterface(const CAccessDescriptor& descriptor, CSimSession& manager, CPin& pin,
                                   CChip& chip)
    : CSimElementInterface(descriptor, manager, chip.GetNamePrefix() + pin.GetPinState(), pin.GetName(),
                           chip_scope(element_text::kPin, chip)),
      access_(pin.GetAccess())
{
}

// One constructor serves the four memories; the state name tells the simulator which one is meant.
CSimMemoryInterface::CSimMemoryInterface(const CAccessDescriptor& descriptor, CSimSession& manager,
                                         CMemoryElement& memory, CChip& chip)
    : CSimElementInterface(descriptor, manager, chip.GetNamePrefix() + memory.GetStateName(),
                           memory.GetName(), memory_scope(chip))
{
}

CSimUStoreInterface::CSimUStoreInterface(const CAccessDescriptor& descriptor, CSimSession& manager,
                                         CMicroStore& store, CMicroEngine& engine)
    : CSimElementInterface(descriptor, manager, store.GetStateName(engine), store.GetName(),
                           engine.GetTitleWithChip())
{
}

CSimGPRInterface::CSimGPRInterface(const CAccessDescriptor& descriptor, CSimSession& manager, CGPReg& reg,
                                   CThread& thread)
    : CSimElementInterface(descriptor, manager, reg.GetThreadStateName(thread), reg.GetName(),
                           Format("{%s} %s", element_text::kGpr, thread.GetTitleWithChip().c_str()))
{
    // Runs in the constructor, so a subscripted register shows its error without asking the
    // simulator.
    RejectSubscript();
}

CSimGPRInterface::CSimGPRInterface(const CAccessDescriptor& descriptor, CSimSession& manager, CGPReg& reg,
                                   CMicroEngine& engine)
    : CSimElementInterface(descriptor, manager, reg.GetStateName(engine), reg.GetName(),
                           Format("{%s} %s", element_text::kGpr, engine.GetTitleWithChip().c_str()))
{
    RejectSubscript();
}

// At least one of thread and engine must be non-null. The thread wins when given; otherwise the
// engine is dereferenced without a test. The state name is empty because the row has no state of
// its own, just its two halves.
CSimXferRegInterface::CSimXferRegInterface(const CAccessDescriptor& descriptor, CSimSession& manager,
                                           CXferReg& reg, CThread* thread, CMicroEngine* engine)
    : CSimElementInterface(descriptor, manager, std::string(), reg.GetName(),
                           thread ? thread->GetTitleWithChip() : engine->GetTitleWithChip()),
      reg_(reg), thread_(thread), engine_(engine)
{
    data_width_ = 32;
    // Without a subscript the row is ready at once with two items and an OK status. With one, the
    // status set by RejectSubscript must stay.
    if (RejectSubscript()) {
        array_size_ = 2;
        item_count_ = 2;
        status_ = kStatusOk;
    }
}

// The row shows empty text when all is well, since the values appear in the two halves below it.
void CSimXferRegInterface::FormatValue(int radix, std::string& text)
{
    radix_ = radix;
    if (status_ != kStatusOk)
        GetStatusText(text);
    else
        text.clear();
}

std::unique_ptr<CElementInterface> CSimXferRegInterface::CreateItemInterface(int index)
{
    if (status_ != kStatusOk || (index != 0 && index != 1))
        return nullptr;
    // Index 0 is the read half and index 1 the write half. Each gets a fresh descriptor instead of
    // the parent's.
    return std::make_unique<CSimXferHalfInterface>(CAccessDescriptor{}, *manager_, reg_, index == 0, thread_,
                                                   engine_);
}

CSimXferHalfInterface::CSimXferHalfInterface(const CAccessDescriptor& descriptor, CSimSession& manager,
                                             CXferReg& reg, bool read_half, CThread* thread,
                                             CMicroEngine* engine)
    : CSimElementInterface(descriptor, manager,
                           thread ? reg.GetThreadStateName(*thread, read_half)
                                  : reg.GetStateName(*engine, read_half),
                           reg.GetName(), std::string())
{
    // Both halves share the register's name, so the label is what tells the rows apart.
    label_ = read_half ? element_text::kRead : element_text::kWrite;
    RejectSubscript();
}

// The name serves as state name and as displayed name. No prefix is added, so the caller has to
// give the simulator's full name.
CSimStateInterface::CSimStateInterface(const CAccessDescriptor& descriptor, CSimSession& manager,
                                       const std::string& name)
    : CSimElementInterface(descriptor, manager, name, name, std::string())
{
}

/*
 * Gives the console named handles on the board's registers, memories, microstores and fifos, and
 * the list in which they are looked up. Each state pairs a kind with the element it reads and the
 * thread, engine or chip it reads it for, and every raw access switches on that kind. Examine and
 * deposit commands come in through examine and write32, which check the operand's index and bit
 * ranges, go through the raw reads and writes, and print through the shared output sinks. The raw
 * calls return 1 for success and 0 for failure. In the list, a lookup by plain name works only
 * once sorting has been switched on; a wildcard lookup works before that too.
 */
#include "gui/debug/hardware/hw_states.h"

#include "gui/debug/chip.h"
#include "gui/debug/elements/element_ops.h"
#include "gui/debug/elements/elements.h"
#include "gui/debug/watch.h"
#include "gui/shell/core/strings.h"

#include <algorithm>
#include <cstring>

namespace hwconsole {

// Built on the first call with sinks for stdout and stderr. The reference is to the one shared
// object, so a sink assigned through it takes effect for every later Print and Error.
Output& ConsoleOutput()
{
    static Output output{[](const std::string& t) { std::fputs(t.c_str(), stdout); },
                         [](const std::string& t) { std::fputs(t.c_str(), stderr); }};
    return output;
}

void Print(const std::string& text)
{
    // An empty sink drops the text; calling an empty std::function would throw.
    if (ConsoleOutput().print)
        ConsoleOutput().print(text);
}

void Error(const std::string& text)
{
    if (ConsoleOutput().error)
        ConsoleOutput().error(text);
}

namespace {

constexpr const char* kNullName = "NULL name specified when name was expected.\n";
constexpr const char* kUnexpectedObject =
    "Unexpected state type in State::State( char *name, STATE_TYPE type, void *ptr )\n";
constexpr const char* kUnexpectedRead = "Unexpected state type in State::read()\n";
constexpr const char* kUnexpectedWrite = "Unexpected state type in State::write()\n";
constexpr const char* kUnexpectedWrite32 = "Unexpected state type in State::write32()\n";
constexpr const char* kArrayElementInRegister = "Attempt to read array element in register\n";
constexpr const char* kDoubleBracket = "\"[[\" index specifier is only valid for fifo structures.\n";
// This text and kBadBits are formats: the first takes the state's name, the second its width in
// bits.
constexpr const char* kNeedsIndex = "\"%s\" is an array and requires the index specifier, \"[]\"\n";
constexpr const char* kHighIndex = "Specified high word index is greater than array size.\n";
constexpr const char* kRegisterIndex = "Invalid array descriptor on a register synonym.\n";
constexpr const char* kBadBits = "Specified bit range is not within the %d-bit value.\n";

uint64_t mask_of(int bits)
{
    // Shifting a 64-bit value by 64 is undefined in C++, so the full mask is a case of its own.
    // For 8 bits the result is 0xFF.
    return bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
}

std::string bits_text(int high, int low)
{
    // A single bit prints as <7>, a range as <15:8>.
    return high == low ? Format("<%d>", high) : Format("<%d:%d>", high, low);
}

}  // namespace

// ---- states -------------------------------------------------------------------

State::State(const char* name, int kind, CElement* element, int width, int64_t entries)
    : name_(name ? name : ""), kind_(kind), width_(width), entries_(entries), element_(element)
{
    // A null name is reported, but the state is still built, with an empty name.
    if (!name)
        Error(kNullName);
}

State::State(const char* name, int kind, std::unique_ptr<ConsoleObject> object)
    : State(name, kind, nullptr, 32, 0)
{
    if (kind != kReserved)
        Error(kUnexpectedObject);
    // The state owns the object from here on, whichever kind was passed.
    object_ = std::move(object);
}

State::State(const char* name, CThread& thread) : State(name, kThreadPc, nullptr, 32, 0)
{
    // A thread's program counter has no element behind it. The thread is kept by address, so it
    // must outlive the state.
    thread_ = &thread;
}

State::State(const char* name, CMicroEngineCSReg& csr, CMicroEngine& engine)
    : State(name, kEngineCsr, &csr, 32, 0)
{
    engine_ = &engine;
}

State::State(const char* name, CChipCSReg& csr, CChip& chip) : State(name, kChipCsr, &csr, 32, 0)
{
    chip_ = &chip;
}

State::State(const char* name, CGPReg& reg, CThread& thread) : State(name, kThreadGpr, &reg, 32, 0)
{
    thread_ = &thread;
}

State::State(const char* name, CGPReg& reg, CMicroEngine& engine) : State(name, kEngineGpr, &reg, 32, 0)
{
    engine_ = &engine;
}

State::State(const char* name, CXferReg& reg, bool read_half, CThread& thread)
    : State(name, kThreadXfer, &reg, 32, 0)
{
    // One transfer register element serves both halves; this flag is handed to it on every access
    // to pick the half.
    read_half_ = read_half;
    thread_ = &thread;
}

State::State(const char* name, CXferReg& reg, bool read_half, CMicroEngine& engine)
    : State(name, kEngineXfer, &reg, 32, 0)
{
    read_half_ = read_half;
    engine_ = &engine;
}

// The element's own width decides the kind and the bit width together, so a 64-bit memory is
// always kSdram and its accesses carry two words.
State::State(const char* name, CMemoryElement& memory, CChip& chip, int64_t entries)
    : State(name, memory.Is64Bit() ? kSdram : kMemory32, &memory, memory.Is64Bit() ? 64 : 32, entries)
{
    chip_ = &chip;
}

State::State(const char* name, CMicroStore& store, CMicroEngine& engine, int64_t entries)
    : State(name, kMicrostore, &store, 32, entries)
{
    engine_ = &engine;
}

State::State(const char* name, CFifo& fifo, CChip& chip, int64_t entries)
    : State(name, kFifo, &fifo, 64, entries)
{
    chip_ = &chip;
}

State::~State() = default;

// Reads a single-valued state into words[0], which is left alone on failure. Array kinds return 0
// without a message, since they need an index and go through read_element.
int State::read(uint32_t* words)
{
    uint32_t v = 0;
    bool ok = false;
    switch (kind_) {
    case kThreadPc: {
        // The program counter is reached through the current element operations; with none set,
        // the read fails quietly.
        CElementOperations* ops = CurrentElementOperations();
        ok = ops && ops->GetThreadPC(*thread_, v);
        break;
    }
    case kEngineCsr: ok = static_cast<CMicroEngineCSReg*>(element_)->ReadValue(*engine_, v); break;
    case kChipCsr: ok = static_cast<CChipCSReg*>(element_)->ReadValue(*chip_, v); break;
    case kThreadGpr: ok = static_cast<CGPReg*>(element_)->ReadThreadValue(*thread_, v); break;
    case kEngineGpr: ok = static_cast<CGPReg*>(element_)->ReadEngineValue(*engine_, v); break;
    case kThreadXfer: ok = static_cast<CXferReg*>(element_)->ReadThreadValue(*thread_, read_half_, v); break;
    case kEngineXfer: ok = static_cast<CXferReg*>(element_)->ReadEngineValue(*engine_, read_half_, v); break;
    case kMemory32:
    case kSdram:
    case kMicrostore:
    case kFifo: return 0;
    default: Error(kUnexpectedRead); return 0;
    }
    if (ok)
        words[0] = v;
    return ok ? 1 : 0;
}

// Reads one entry. The buffer must hold two words, because a 64-bit entry fills both, low half
// first. An index outside 0 to entries_ - 1 fails without a message; a register kind is reported.
int State::read_element(int64_t index, uint32_t* words)
{
    if (IsRegisterKind(kind_)) {
        Error(kArrayElementInRegister);
        return 0;
    }
    if (IsArrayKind(kind_) && (index < 0 || index >= entries_))
        return 0;
    switch (kind_) {
    case kMemory32:
    case kSdram: return static_cast<CMemoryElement*>(element_)->Read(index, *chip_, words) ? 1 : 0;
    case kMicrostore: {
        uint32_t v = 0;
        // The microstore takes an int index; the range check above has already been made on the
        // full 64-bit value.
        if (!static_cast<CMicroStore*>(element_)->ReadValue(static_cast<int>(index), *engine_, v))
            return 0;
        words[0] = v;
        return 1;
    }
    case kFifo:
        return static_cast<CFifo*>(element_)->ReadEntry(static_cast<int>(index), *chip_, words) ? 1 : 0;
    default: Error(kUnexpectedRead); return 0;
    }
}

// The counterpart of read: takes only words[0], and array kinds again return 0 without a message.
int State::write(const uint32_t* words)
{
    bool ok = false;
    switch (kind_) {
    case kThreadPc: {
        CElementOperations* ops = CurrentElementOperations();
        ok = ops && ops->SetThreadPC(*thread_, words[0]);
        break;
    }
    case kEngineCsr: ok = static_cast<CMicroEngineCSReg*>(element_)->WriteValue(*engine_, words[0]); break;
    case kChipCsr: ok = static_cast<CChipCSReg*>(element_)->WriteValue(*chip_, words[0]); break;
    case kThreadGpr: ok = static_cast<CGPReg*>(element_)->WriteThreadValue(*thread_, words[0]); break;
    case kEngineGpr: ok = static_cast<CGPReg*>(element_)->WriteEngineValue(*engine_, words[0]); break;
    case kThreadXfer:
        ok = static_cast<CXferReg*>(element_)->WriteThreadValue(*thread_, read_half_, words[0]);
        break;
    case kEngineXfer:
        ok = static_cast<CXferReg*>(element_)->WriteEngineValue(*engine_, read_half_, words[0]);
        break;
    case kMemory32:
    case kSdram:
    case kMicrostore:
    case kFifo: return 0;
    default: Error(kUnexpectedWrite); return 0;
    }
    return ok ? 1 : 0;
}

// Applies the same gates as read_element, in the same order. For a 64-bit entry both words are
// written, so a caller changing part of one must read it first, as write32 does.
int State::write_element(int64_t index, const uint32_t* words)
{
    if (IsRegisterKind(kind_)) {
        Error(kArrayElementInRegister);
        return 0;
    }
    if (IsArrayKind(kind_) && (index < 0 || index >= entries_))
        return 0;
    switch (kind_) {
    case kMemory32:
    case kSdram: return static_cast<CMemoryElement*>(element_)->Write(index, *chip_, words) ? 1 : 0;
    case kMicrostore:
        return static_cast<CMicroStore*>(element_)->WriteValue(static_cast<int>(index), *engine_, words[0])
                   ? 1
                   : 0;
    case kFifo:
        return static_cast<CFifo*>(element_)->WriteEntry(static_cast<int>(index), *chip_, words) ? 1 : 0;
    default: Error(kUnexpectedWrite); return 0;
    }
}

// Sets the watch's scope to the thread, engine or chip this state belongs to, then lets the
// element build the accessor for it. The scope has to be in place before the element is given the
// watch.
bool State::create_accessor(CDataWatch& watch, CElementOperations& debugger,
                            std::unique_ptr<CElementInterface>& out)
{
    switch (kind_) {
    case kThreadGpr:
    case kThreadXfer: watch.SetThreadScope(thread_); break;
    case kEngineCsr:
    case kEngineGpr:
    case kEngineXfer:
    case kMicrostore: watch.SetEngineScope(engine_); break;
    case kChipCsr:
    case kMemory32:
    case kSdram:
    case kFifo: watch.SetChipScope(chip_); break;
    // Kinds without an element, such as the program counter, stop here with the watch untouched;
    // going on would call through a null element_.
    default: return false;
    }
    return element_->CreateHdwInterface(watch, debugger, out);
}

// Turns the operand's bits into an inclusive range. A negative high bit means none were given and
// selects the whole value, 31 to 0 for a 32-bit state. A high bit alone selects that one bit, so 7
// gives 7 to 7.
bool State::BitRange(const Operand& operand, int& high, int& low) const
{
    if (operand.high_bit < 0) {
        high = width_ - 1;
        low = 0;
        return true;
    }
    high = operand.high_bit;
    low = operand.low_bit < 0 ? operand.high_bit : operand.low_bit;
    // A range the value does not have is refused, not cut by the shift.
    if (high >= width_ || low > high) {
        Error(Format(kBadBits, width_));
        return false;
    }
    return true;
}

// Turns the operand's index into an inclusive entry range. A high index of -2 means no brackets
// were given, which an array refuses; -1 selects the whole array; a high index alone selects one
// entry.
bool State::IndexRange(const Operand& operand, int64_t& high, int64_t& low) const
{
    if (operand.high_index == -2) {
        Error(Format(kNeedsIndex, name_.c_str()));
        return false;
    }
    if (operand.high_index == -1) {
        high = entries_ - 1;
        low = 0;
    } else {
        high = operand.high_index;
        low = operand.low_index < 0 ? operand.high_index : operand.low_index;
    }
    // Entries count from 0, so index 1024 is already too high for an array of 1024.
    if (high >= entries_) {
        Error(kHighIndex);
        return false;
    }
    return true;
}

int State::examine(const Operand& operand)
{
    if (operand.double_bracket) {
        Error(kDoubleBracket);
        return 0;
    }
    if (kind_ > kFifo) {
        Error(kUnexpectedRead);
        return 0;
    }
    int hb = 0, lb = 0;
    if (IsArrayKind(kind_)) {
        int64_t high = 0, low = 0;
        // Both ranges are checked before the first read, so a bad operand prints no values at all.
        if (!IndexRange(operand, high, low) || !BitRange(operand, hb, lb))
            return 0;
        const int bits = hb - lb + 1;
        for (int64_t i = low; i <= high; ++i) {
            uint32_t words[2] = {};
            // A failed read ends the command with status 0; the entries printed before it stay on
            // the screen.
            if (!read_element(i, words))
                return 0;
            if (width_ <= 32) {
                uint32_t v = words[0];
                // The field is shifted down to bit 0 before printing: <15:8> of 12345678 shows
                // 00000056. A full 32-bit range needs no cut.
                if (bits < 32)
                    v = static_cast<uint32_t>((v >> lb) & mask_of(bits));
                Print(Format("%s[%lld]%s:  %08X\n", name_.c_str(), static_cast<long long>(i),
                             bits_text(hb, lb).c_str(), v));
            } else {
                // words[1] is the high half. The two are joined so that a bit range may cross the
                // word boundary, then split again for printing.
                uint64_t v = uint64_t{words[1]} << 32 | words[0];
                if (bits < 64)
                    v = (v >> lb) & mask_of(bits);
                Print(Format(
                    "%s[%lld]%s:  %s\n", name_.c_str(), static_cast<long long>(i), bits_text(hb, lb).c_str(),
                    Format("%08X %08X", static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v)).c_str()));
            }
        }
        return 1;
    }
    // A register takes no entry number. The negative values that stand for no index or for the
    // whole array pass.
    if (operand.high_index >= 0 || operand.low_index >= 0) {
        Error(kRegisterIndex);
        return 0;
    }
    if (!BitRange(operand, hb, lb))
        return 0;
    uint32_t v = 0;
    if (!read(&v))
        return 0;
    const int bits = hb - lb + 1;
    if (bits < 32)
        v = static_cast<uint32_t>((v >> lb) & mask_of(bits));
    Print(Format("%s%s:  %08X\n", name_.c_str(), bits_text(hb, lb).c_str(), v));
    return 1;
}

// Writes value into the selected bits and keeps the others, by reading, merging and writing back.
// Depositing AB into <15:8> of 12345678 gives 1234AB78. With echo the state is read back, so the
// text shows what the board now holds, and a failed read-back returns 0 although the write was
// done.
int State::write32(const Operand& operand, uint32_t value, bool echo)
{
    if (operand.double_bracket) {
        Error(kDoubleBracket);
        return 0;
    }
    if (kind_ > kFifo) {
        Error(kUnexpectedWrite32);
        return 1;
    }
    int hb = 0, lb = 0;
    if (IsArrayKind(kind_)) {
        int64_t high = 0, low = 0;
        if (!IndexRange(operand, high, low) || !BitRange(operand, hb, lb))
            return 0;
        const int bits = hb - lb + 1;
        // The value is cut to the width of the range before it is moved into place, so extra high
        // bits cannot spill into neighbouring bits.
        const uint64_t field = (uint64_t{value} & mask_of(bits)) << lb;
        const uint64_t keep = ~(mask_of(bits) << lb);
        // Entries are written one after another; a failure part way returns 0 and leaves the
        // earlier entries changed.
        for (int64_t i = low; i <= high; ++i) {
            uint32_t words[2] = {};
            if (width_ <= 32) {
                if (bits < 32) {
                    if (!read_element(i, words))
                        return 0;
                    words[0] = static_cast<uint32_t>((words[0] & keep) | field);
                } else {
                    // When all 32 bits are replaced there is nothing to keep, so the read is left
                    // out.
                    words[0] = value;
                }
                if (!write_element(i, words))
                    return 0;
                if (echo) {
                    if (!read_element(i, words))
                        return 0;
                    Print(Format("%s[%lld]:  %08X\n", name_.c_str(), static_cast<long long>(i), words[0]));
                }
            } else {
                if (!read_element(i, words))
                    return 0;
                uint64_t v = uint64_t{words[1]} << 32 | words[0];
                // The value has only 32 bits. Over the full range of 64 it lands in the low word
                // and the high word becomes zero; over <63:32> it replaces the high word and the
                // low one is kept.
                v = (v & keep) | field;
                words[0] = static_cast<uint32_t>(v);
                words[1] = static_cast<uint32_t>(v >> 32);
                if (!write_element(i, words))
                    return 0;
                if (echo) {
                    if (!read_element(i, words))
                        return 0;
                    Print(Format("%s[%lld]:  %08X %08X\n", name_.c_str(), static_cast<long long>(i), words[1],
                                 words[0]));
                }
            }
        }
        return 1;
    }
    if (operand.high_index > 0 || operand.low_index > 0) {
        Error(kRegisterIndex);
        return 0;
    }
    if (!BitRange(operand, hb, lb))
        return 0;
    const int bits = hb - lb + 1;
    uint32_t v = value;
    // As with array entries, only a partial range needs the old value, so a full write does not
    // depend on the register being readable.
    if (bits < 32) {
        uint32_t old = 0;
        if (!read(&old))
            return 0;
        v = static_cast<uint32_t>((old & ~(mask_of(bits) << lb)) | ((uint64_t{value} & mask_of(bits)) << lb));
    }
    if (!write(&v))
        return 0;
    if (echo) {
        if (!read(&v))
            return 0;
        Print(Format("%s:  %08X\n", name_.c_str(), v));
    }
    return 1;
}

// ---- the state list -----------------------------------------------------------

StateList& HardwareStates()
{
    static StateList list;
    return list;
}

// Case-sensitive match in which a star stands for any run of characters, even an empty one. The
// pattern is split at its stars, and the pieces are looked for in the name from left to right.
bool MatchWildcard(const std::string& pattern, const std::string& name)
{
    if (pattern.find('*') == std::string::npos)
        return pattern == name;
    std::vector<std::string> segments;
    size_t start = 0;
    for (;;) {
        size_t star = pattern.find('*', start);
        segments.push_back(
            pattern.substr(start, star == std::string::npos ? std::string::npos : star - start));
        if (star == std::string::npos)
            break;
        // A star at the end leaves an empty last segment: "a*b*" splits into "a", "b" and "".
        start = star + 1;
    }
    // The first segment must begin the name. A pattern that starts with a star has an empty one,
    // which fits any name.
    if (name.compare(0, segments[0].size(), segments[0]) != 0)
        return false;
    size_t at = segments[0].size();
    for (size_t i = 1; i < segments.size(); ++i) {
        // Empty segments come from a star at the end or from two in a row, and ask nothing of the
        // name.
        if (segments[i].empty())
            continue;
        size_t found = name.find(segments[i], at);
        if (found == std::string::npos)
            return false;
        // The next search starts behind this match, so two segments cannot share characters:
        // "ab*ba" does not match "aba".
        at = found + segments[i].size();
    }
    return true;
}

State* StateList::Add(std::unique_ptr<State> state)
{
    State* raw = state.get();
    // The hook runs before the insertion, so it cannot yet find the new state in the list.
    if (on_add)
        on_add(*raw);
    if (!sorted_) {
        // Until sorting is on, new states go to the front and the list runs from newest to oldest.
        states_.insert(states_.begin(), std::move(state));
    } else {
        // Inserts before any state of the same name, so a lookup by plain name meets the newest
        // first. The comparison must stay the same as in Find and SwitchSortingOn, or the binary
        // searches miss names.
        auto at = std::lower_bound(states_.begin(), states_.end(), raw->name(),
                                   [](const std::unique_ptr<State>& s, const std::string& n) {
                                       return std::strcmp(s->name().c_str(), n.c_str()) < 0;
                                   });
        states_.insert(at, std::move(state));
    }
    return raw;
}

// Returns null for no match and also for a wildcard that fits several states; a caller that has to
// tell these apart uses UniqueWildcardMatch.
State* StateList::Find(const std::string& name) const
{
    if (name.find('*') != std::string::npos) {
        bool ambiguous = false;
        return UniqueWildcardMatch(name, ambiguous);
    }
    // The binary search below needs sorted order, so before SwitchSortingOn a plain name is not
    // found even if it was added.
    if (!sorted_)
        return nullptr;
    auto at = std::lower_bound(states_.begin(), states_.end(), name,
                               [](const std::unique_ptr<State>& s, const std::string& n) {
                                   return std::strcmp(s->name().c_str(), n.c_str()) < 0;
                               });
    // lower_bound gives the first name not less than the one wanted, which may be a different name
    // or the end of the list.
    return at != states_.end() && (*at)->name() == name ? at->get() : nullptr;
}

// Steps through the matches in list order: pass null to begin, then the last result to go on. Each
// call walks from the front, and a previous state that is no longer in the list gives null.
State* StateList::NextWildcardMatch(const std::string& pattern, const State* previous) const
{
    bool past = previous == nullptr;
    for (const auto& s : states_) {
        if (!past) {
            past = s.get() == previous;
            continue;
        }
        if (MatchWildcard(pattern, s->name()))
            return s.get();
    }
    return nullptr;
}

State* StateList::UniqueWildcardMatch(const std::string& pattern, bool& ambiguous) const
{
    ambiguous = false;
    State* first = NextWildcardMatch(pattern, nullptr);
    // A second match is enough to make the pattern ambiguous, even when both states have the same
    // name.
    if (first && NextWildcardMatch(pattern, first)) {
        ambiguous = true;
        return nullptr;
    }
    return first;
}

void StateList::SwitchSortingOn()
{
    if (sorted_)
        return;
    // The stable sort keeps states of equal name in newest-first order, which agrees with how Add
    // places them afterwards.
    std::stable_sort(states_.begin(), states_.end(),
                     [](const std::unique_ptr<State>& a, const std::unique_ptr<State>& b) {
                         return std::strcmp(a->name().c_str(), b->name().c_str()) < 0;
                     });
    sorted_ = true;
}

// Destroys the general purpose and transfer register states, so pointers to them from Add or Find
// dangle afterwards. The test relies on these kinds being adjacent in the enumeration. The
// remaining states keep their order, so a sorted list stays sorted.
void StateList::DeleteRegisterStates()
{
    states_.erase(std::remove_if(states_.begin(), states_.end(),
                                 [](const std::unique_ptr<State>& s) {
                                     return s->kind() >= kThreadGpr && s->kind() <= kEngineXfer;
                                 }),
                  states_.end());
}

void StateList::DeleteAll()
{
    states_.clear();
    // The hook runs after the states are destroyed, so it must not follow pointers to them. The
    // sorting mode is not reset here.
    if (on_delete_all)
        on_delete_all();
}

}  // namespace hwconsole

// A data watch: one thing of the chip shown while debugging, named by an
// expression (an element of the element catalogue or a simulator state,
// optionally with a subscript and a bit range) and bound to a scope. The
// watch only describes; the debug targets read and write values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CChip;
class CElement;
class CMicroEngine;
class CQzBus;
class CRdybus;
class CThread;

// Subscript and bit range of a watch (also the built-in range of a
// catalogue element).
struct WatchRange {
    bool array_range = false;
    bool fifo_range = false;
    bool subscript_error = false;
    int32_t first = 0;
    int32_t last = 0;
    bool bit_range = false;
    bool bit_range_error = false;
    int32_t high_bit = 0;
    int32_t low_bit = 0;
};

// "name", "name[first:last]", "name[n][first:+count]", "name<high:low>";
// false when the expression is malformed.
bool ParseWatchExpression(const std::string& expression, std::string& element_name, WatchRange& range);

// The element catalogue as the watches consult it: a watch whose text
// names one of its elements is that element and is not parsed.
class IElementNames {
public:
    virtual ~IElementNames() = default;
    virtual bool IsElementName(const std::string& lower_name) const = 0;
};

// The catalogue the watches consult (the debug manager's); without one
// every text is parsed.
void SetWatchElementNames(const IElementNames* names);

// The selection dialogs a scope getter opens when the watch has no scope
// of the kind asked for; each gives false when the user cancels.
class IScopeChooser {
public:
    virtual ~IScopeChooser() = default;
    virtual bool ChooseChip(CChip*& chip) = 0;
    virtual bool ChooseThread(CThread*& thread) = 0;
    virtual bool ChooseMicroEngine(CMicroEngine*& engine) = 0;
    virtual bool ChooseFbus(CQzBus*& bus) = 0;
    virtual bool ChooseRdybus(CRdybus*& bus) = 0;
};

class CDataWatch {
public:
    enum Scope { kNoScope = 0, kThread = 1, kEngine = 2, kChip = 3, kFbus = 4, kRdybus = 5 };

    explicit CDataWatch(const std::string& text);
    // A watch of a catalogue element picked in a dialog: its name, and its
    // own subscript when it has one.
    explicit CDataWatch(const CElement& element);

    const std::string& GetText() const { return text_; }
    const std::string& GetElementName() const { return element_name_; }
    bool HasSyntaxError() const { return syntax_error_; }
    const WatchRange& GetRange() const { return range_; }
    int GetScopeKind() const { return scope_; }

    void SetThreadScope(CThread* thread) { thread_ = thread, scope_ = kThread; }
    void SetEngineScope(CMicroEngine* engine) { engine_ = engine, scope_ = kEngine; }
    void SetChipScope(CChip* chip) { chip_ = chip, scope_ = kChip; }
    void SetFbusScope(CQzBus* bus) { fbus_ = bus, scope_ = kFbus; }
    void SetRdybusScope(CRdybus* bus) { rdybus_ = bus, scope_ = kRdybus; }
    // The scope's object went away (a bus that System Configuration deleted).
    void ClearScope() { scope_ = kNoScope; }

    // The scope object of the kind asked for; without one the project's
    // only chip, or the chooser, supplies it and it becomes the scope.
    bool GetChip(const std::vector<CChip*>& chips, IScopeChooser* chooser, CChip*& chip);
    bool GetThread(IScopeChooser* chooser, CThread*& thread);
    bool GetMicroEngine(IScopeChooser* chooser, CMicroEngine*& engine);
    bool GetFbus(IScopeChooser* chooser, CQzBus*& bus);
    bool GetRdybus(IScopeChooser* chooser, CRdybus*& bus);
    // The scope object as set, without asking (null when not of that kind).
    CThread* ScopeThread() const { return scope_ == kThread ? thread_ : nullptr; }
    CMicroEngine* ScopeEngine() const { return scope_ == kEngine ? engine_ : nullptr; }
    CChip* ScopeChip() const { return scope_ == kChip ? chip_ : nullptr; }
    CQzBus* ScopeFbus() const { return scope_ == kFbus ? fbus_ : nullptr; }
    CRdybus* ScopeRdybus() const { return scope_ == kRdybus ? rdybus_ : nullptr; }

    void AllocSubElementFlags(int count);
    int GetSubElementCount() const { return static_cast<int>(sub_flags_.size()); }
    // Indexes outside the allocated count are ignored (set) or false (get).
    void SetSubElementFlag(int index, bool flag);
    bool GetSubElementFlag(int index) const;
    void SetBreakOnChange(bool flag) { break_on_change_ = flag; }
    bool GetBreakOnChange() const { return break_on_change_; }

    void SetArrayRange(int32_t first, int32_t last);
    void SetFifoRange(int32_t first, int32_t last);
    void SetBitRange(int32_t low, int32_t high);
    int32_t GetArrayRangeSize() const;
    // True when the range is below the threshold, or the user agrees.
    bool ConfirmLargeArray(int32_t threshold, bool ask) const;

private:
    std::string text_;
    std::string element_name_;
    std::vector<uint8_t> sub_flags_;
    bool break_on_change_ = false;
    int scope_ = kNoScope;
    bool syntax_error_ = false;
    WatchRange range_;
    CThread* thread_ = nullptr;
    CMicroEngine* engine_ = nullptr;
    CChip* chip_ = nullptr;
    CQzBus* fbus_ = nullptr;
    CRdybus* rdybus_ = nullptr;
};

using CDataWatchList = std::vector<std::unique_ptr<CDataWatch>>;

// Empties the list, deleting its watches (the list itself stays).
void DeleteAllDataWatches(CDataWatchList& list);
// Deletes every watch and then the list.
void DeleteDataWatchList(std::unique_ptr<CDataWatchList>& list);
// Takes the watch out of the list without deleting it: the caller gets it;
// null when the list does not hold it.
std::unique_ptr<CDataWatch> RemoveDataWatch(CDataWatchList& list, const CDataWatch* watch);

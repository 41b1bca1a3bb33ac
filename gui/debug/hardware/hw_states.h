// The hardware-mode console's named states of the board. While a board is
// debugged the command line runs the console language over these instead
// of the simulator's states: each is bound to an element of the chip model
// (a thread's PC, a CSR, a register, a memory, the microstore, a FIFO) and
// reads and writes it through the active debugger. The console's own
// script objects (global variables, functions, macros) are the language's.
//
// Everything here runs on the GUI thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CChip;
class CChipCSReg;
class CDataWatch;
class CElement;
class CElementInterface;
class CFifo;
class CGPReg;
class CElementOperations;
class CMemoryElement;
class CMicroEngine;
class CMicroEngineCSReg;
class CMicroStore;
class CThread;
class CXferReg;

namespace hwconsole {

enum StateKind : int {
    kThreadPc = 0,
    kEngineCsr = 1,
    kChipCsr = 2,
    kThreadGpr = 3,
    kEngineGpr = 4,
    kThreadXfer = 5,
    kEngineXfer = 6,
    kMemory32 = 7,
    kSdram = 8,
    kMicrostore = 9,
    kFifo = 10,
    kVariable = 11,
    kReserved = 12,
    kFunction = 13,
    kMacro = 14,
};

inline bool IsRegisterKind(int kind)
{
    return kind >= kThreadPc && kind <= kEngineXfer;
}
inline bool IsArrayKind(int kind)
{
    return kind >= kMemory32 && kind <= kFifo;
}

// The console's output and error output (the command line window, or a
// test's record).
struct Output {
    std::function<void(const std::string&)> print;
    std::function<void(const std::string&)> error;
};
Output& ConsoleOutput();
void Print(const std::string& text);
void Error(const std::string& text);

// What the console keeps with a state (the language's binding of its
// name); the state deletes it first when it goes.
class ConsoleObject {
public:
    virtual ~ConsoleObject() = default;
};

// The operand of examine and deposit: indexes (high -2 when none was
// written, an index specifier without an index gives -1), bits (-1 when no
// range was written) and whether "[[" was used.
struct Operand {
    int high_index = -2;
    int low_index = -2;
    int high_bit = -1;
    int low_bit = -1;
    bool double_bracket = false;
};

class State {
public:
    // Kind 12 (reserved: bound to nothing).
    State(const char* name, int kind, std::unique_ptr<ConsoleObject> object);
    // Element-bound kinds.
    State(const char* name, CThread& thread);                                            // 0: the thread's PC
    State(const char* name, CMicroEngineCSReg& csr, CMicroEngine& engine);               // 1
    State(const char* name, CChipCSReg& csr, CChip& chip);                               // 2
    State(const char* name, CGPReg& reg, CThread& thread);                               // 3
    State(const char* name, CGPReg& reg, CMicroEngine& engine);                          // 4
    State(const char* name, CXferReg& reg, bool read_half, CThread& thread);             // 5
    State(const char* name, CXferReg& reg, bool read_half, CMicroEngine& engine);        // 6
    State(const char* name, CMemoryElement& memory, CChip& chip, int64_t entries);       // 7 or 8
    State(const char* name, CMicroStore& store, CMicroEngine& engine, int64_t entries);  // 9
    State(const char* name, CFifo& fifo, CChip& chip, int64_t entries);                  // 10
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    const std::string& name() const { return name_; }
    int kind() const { return kind_; }
    int width() const { return width_; }
    int64_t entries() const { return entries_; }
    CElement* element() const { return element_; }
    // The console's object for this state, deleted before the state.
    void SetConsoleObject(std::unique_ptr<ConsoleObject> object) { object_ = std::move(object); }
    ConsoleObject* GetConsoleObject() const { return object_.get(); }

    // 1 on success, 0 after a report.
    int read(uint32_t* words);
    int read_element(int64_t index, uint32_t* words);
    int write(const uint32_t* words);
    int write_element(int64_t index, const uint32_t* words);
    // A board accessor for a watch of this state's name.
    bool create_accessor(CDataWatch& watch, CElementOperations& debugger,
                         std::unique_ptr<CElementInterface>& out);
    // The console's examine and deposit of this state: 1 when done.
    int examine(const Operand& operand);
    int write32(const Operand& operand, uint32_t value, bool echo);

private:
    State(const char* name, int kind, CElement* element, int width, int64_t entries);
    // Cuts or merges the bits of the operand's range.
    bool BitRange(const Operand& operand, int& high, int& low) const;
    bool IndexRange(const Operand& operand, int64_t& high, int64_t& low) const;

    std::string name_;
    int kind_;
    int width_ = 32;
    int64_t entries_ = 0;
    bool read_half_ = false;
    CElement* element_ = nullptr;
    CThread* thread_ = nullptr;
    CMicroEngine* engine_ = nullptr;
    CChip* chip_ = nullptr;
    std::unique_ptr<ConsoleObject> object_;
};

// All states of the hardware-mode console, in one list: newest first until
// the debug session switches sorting on, then in byte order with every name
// found by an exact search.
class StateList {
public:
    // Takes the state; the list deletes it.
    State* Add(std::unique_ptr<State> state);
    // Told of every state added (the console binds the state's name), and
    // when the list is emptied (the console drops its own script objects).
    std::function<void(State&)> on_add;
    std::function<void()> on_delete_all;
    bool Exists(const std::string& name) const { return Find(name) != nullptr; }
    // A name with '*' gives its only match; otherwise the exact name, which
    // only a sorted list finds.
    State* Find(const std::string& name) const;
    // Matches in list order; previous null starts.
    State* NextWildcardMatch(const std::string& pattern, const State* previous) const;
    State* UniqueWildcardMatch(const std::string& pattern, bool& ambiguous) const;
    void SwitchSortingOn();
    bool IsSorted() const { return sorted_; }
    // The register states (kinds 3 to 6) of threads and engines.
    void DeleteRegisterStates();
    void DeleteAll();
    const std::vector<std::unique_ptr<State>>& States() const { return states_; }

private:
    std::vector<std::unique_ptr<State>> states_;
    bool sorted_ = false;
};

StateList& HardwareStates();

// Literal prefix, then the other literal segments in order.
bool MatchWildcard(const std::string& pattern, const std::string& name);

}  // namespace hwconsole

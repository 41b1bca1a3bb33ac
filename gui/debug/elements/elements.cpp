/*
 * Gives registers, CSRs, FIFOs and pins their behaviour in the debugger: watches, data tips,
 * console states and direct reads and writes. A watch first has its scope settled as a chip,
 * engine or thread, and then gets an accessor for hardware or for simulation. Data tips and direct
 * access go to the active debugger's element operations instead, where a check that the access is
 * possible now comes before the access itself. Failure is reported as false throughout, be it a
 * missing debugger, a refused check or a scope that was not settled.
 */
#include "gui/debug/elements/elements.h"

#include "gui/debug/chip.h"
#include "gui/debug/elements/element_ops.h"
#include "gui/debug/elements/element_services.h"
#include "gui/debug/elements/sim_accessors.h"
#include "gui/debug/hardware/hdw_accessors.h"
#include "gui/debug/hardware/hw_states.h"
#include "gui/shell/core/strings.h"

namespace {

// The hexadecimal form pads to eight digits, so 26 becomes 0x0000001a. The decimal form shows the
// word as signed, so 0xFFFFFFFF becomes -1.
const char* value_format(bool hexadecimal)
{
    return hexadecimal ? "0x%.8x" : "%d";
}

// A watch of a catalogue element written without a subscript takes the
// element's own (rfifo_e0 is entries 7 to 0 of the receive FIFO).
const CAccessDescriptor& WatchRangeFor(CDataWatch& watch, const CElement& element)
{
    // One range of the watch's own, of whatever sort, keeps out the whole built-in subscript; the
    // two are not merged. A watch that gives just a bit range therefore does not pick up the
    // element's array or FIFO range.
    const CAccessDescriptor& own = watch.GetRange();
    if (element.IsSubscripted() && !own.array_range && !own.fifo_range && !own.bit_range) {
        const CAccessDescriptor& e = element.GetAccessDescriptor();
        // Array and FIFO ranges share the fields first and last, and the flags tell which is
        // meant. The bit range has its own fields and can come on top of either. The range is
        // stored in the watch itself, so a later call finds it there and leaves it alone.
        if (e.array_range)
            watch.SetArrayRange(e.first, e.last);
        if (e.fifo_range)
            watch.SetFifoRange(e.first, e.last);
        if (e.bit_range)
            watch.SetBitRange(e.low_bit, e.high_bit);
    }
    return watch.GetRange();
}

// Ownership of the state passes to the console's collection.
void add_state(std::unique_ptr<hwconsole::State> state)
{
    hwconsole::HardwareStates().Add(std::move(state));
}

}  // namespace

// ---- registers ----------------------------------------------------------------

CRegister::CRegister(std::string name, uint32_t number, bool relative)
    : CElement(std::move(name)), number_(number), relative_(relative)
{
    // Registers can be reached on both sides from the start, whereas a CSR becomes available only
    // once its state or hardware description has been set.
    hardware_available_ = true;
    simulation_available_ = true;
}

CGPReg::CGPReg(std::string name, uint32_t number, bool relative, bool bank_a)
    : CRegister(std::move(name), number, relative), bank_a_(bank_a)
{
}

// Bits 4 and 5 hold the bank code and the low four bits the index: 0x25 gives bank code 2 and
// index 5. Higher bits are dropped, so 0x45 gives bank code 0 and index 5.
void CGPReg::DecodeNumber(uint32_t& bank_code, uint32_t& index) const
{
    bank_code = number_ >> 4 & 3;
    index = number_ & 0xF;
}

std::string CGPReg::GetStateName(const CMicroEngine& engine) const
{
    return Format("%s.reg.%s", engine.GetStateName().c_str(), name_.c_str());
}

// The context number at the end keeps the threads of one engine apart, as they share the engine's
// name and the register's name.
std::string CGPReg::GetThreadStateName(const CThread& thread) const
{
    return Format("%s.reg.%s_%d", thread.GetEngine()->GetStateName().c_str(), name_.c_str(),
                  thread.GetContext());
}

// A relative register stands for a different place in each thread and so needs a thread, while an
// absolute one needs only the engine. The accessor gets exactly one of the two pointers, the other
// being null. When no scope is settled, out is left untouched.
bool CGPReg::CreateHdwInterface(CDataWatch& watch, CElementOperations& debugger,
                                std::unique_ptr<CElementInterface>& out)
{
    if (relative_) {
        CThread* thread = nullptr;
        if (!WatchThread(watch, thread))
            return false;
        out = std::make_unique<CHdwGPRInterface>(watch.GetRange(), debugger, *this, thread, nullptr);
    } else {
        CMicroEngine* engine = nullptr;
        if (!WatchEngine(watch, engine))
            return false;
        out = std::make_unique<CHdwGPRInterface>(watch.GetRange(), debugger, *this, nullptr, engine);
    }
    return true;
}

// Settles the scope as the hardware version does, but picks a constructor by argument type, thread
// or engine, instead of passing a null pointer.
bool CGPReg::CreateSimInterface(CDataWatch& watch, CSimSession& manager,
                                std::unique_ptr<CElementInterface>& out)
{
    if (relative_) {
        CThread* thread = nullptr;
        if (!WatchThread(watch, thread))
            return false;
        out = std::make_unique<CSimGPRInterface>(watch.GetRange(), manager, *this, *thread);
    } else {
        CMicroEngine* engine = nullptr;
        if (!WatchEngine(watch, engine))
            return false;
        out = std::make_unique<CSimGPRInterface>(watch.GetRange(), manager, *this, *engine);
    }
    return true;
}

// An absolute register is read through the engine that the thread runs on. The tip adds bank and
// addressing to the value: 26 in a relative register of bank a reads 0x0000001a (a, rel) in
// hexadecimal. On failure the text is not changed.
bool CGPReg::GetDataTipText(CThread& thread, bool hexadecimal, std::string& text)
{
    uint32_t value = 0;
    if (!(relative_ ? ReadThreadValue(thread, value) : ReadEngineValue(*thread.GetEngine(), value)))
        return false;
    text = Format(hexadecimal ? "0x%.8x (%s, %s)" : "%d (%s, %s)", value, bank_a_ ? "a" : "b",
                  relative_ ? "rel" : "abs");
    return true;
}

void CGPReg::CreateEngineConsoleStates(CMicroEngine& engine)
{
    add_state(std::make_unique<hwconsole::State>(GetStateName(engine).c_str(), *this, engine));
}

void CGPReg::CreateThreadConsoleStates(CThread& thread)
{
    add_state(std::make_unique<hwconsole::State>(GetThreadStateName(thread).c_str(), *this, thread));
}

bool CGPReg::ReadThreadValue(CThread& thread, uint32_t& value) const
{
    // The debugger is loaded once, so that the check and the read go to the same one even if the
    // active debugger changes in between. The null test must stay first, and the read runs only
    // after the check has passed. The other accessors here follow the same pattern.
    CElementOperations* ops = CurrentElementOperations();
    return ops && ops->CanReadGpr(*thread.GetEngine()) && ops->ReadGprRel(*this, thread, &value, 1);
}

bool CGPReg::ReadEngineValue(CMicroEngine& engine, uint32_t& value) const
{
    CElementOperations* ops = CurrentElementOperations();
    return ops && ops->CanReadGpr(engine) && ops->ReadGpr(*this, engine, &value, 1);
}

bool CGPReg::WriteThreadValue(CThread& thread, uint32_t value) const
{
    CElementOperations* ops = CurrentElementOperations();
    // The check is made for the engine, although the write itself goes to one thread's register.
    // The address of the local value serves as a list of one item.
    return ops && ops->CanWriteGpr(*thread.GetEngine()) && ops->WriteGprRel(*this, thread, &value, 1);
}

bool CGPReg::WriteEngineValue(CMicroEngine& engine, uint32_t value) const
{
    CElementOperations* ops = CurrentElementOperations();
    return ops && ops->CanWriteGpr(engine) && ops->WriteGpr(*this, engine, &value, 1);
}

// The index has three bits here, against four for a GPR, and bit 3 is ignored: 0x2D gives bank
// code 2 and index 5.
void CXferReg::DecodeNumber(uint32_t& bank_code, uint32_t& index) const
{
    bank_code = number_ >> 4 & 3;
    index = number_ & 0x7;
}

// One transfer register name covers two halves, read and write, so the suffix rd or wr is needed
// to tell their states apart.
std::string CXferReg::GetStateName(const CMicroEngine& engine, bool read_half) const
{
    return Format("%s.reg.%s_%s", engine.GetStateName().c_str(), name_.c_str(), read_half ? "rd" : "wr");
}

std::string CXferReg::GetThreadStateName(const CThread& thread, bool read_half) const
{
    return Format("%s.reg.%s_%s_%d", thread.GetEngine()->GetStateName().c_str(), name_.c_str(),
                  read_half ? "rd" : "wr", thread.GetContext());
}

bool CXferReg::GetDataTipText(CThread& thread, bool hexadecimal, std::string& text)
{
    std::string halves[2];
    bool read[2] = {false, false};
    // Each half is tried on its own, the read half at index 0 and the write half at 1, so one that
    // cannot be read does not hide the other.
    for (int h = 0; h < 2; ++h) {
        uint32_t value = 0;
        const bool read_half = h == 0;
        read[h] = relative_ ? ReadThreadValue(thread, read_half, value)
                            : ReadEngineValue(*thread.GetEngine(), read_half, value);
        if (read[h])
            halves[h] = Format(value_format(hexadecimal), value);
    }
    const std::string where = IsSdram()   ? Format("sdram, %s", relative_ ? "rel" : "abs")
                              : relative_ ? "rel"
                                          : "abs";
    // With both halves a relative SDRAM register shows, for example, rd: 5, wr: 7 (sdram, rel).
    // With the write half alone an absolute SRAM register shows wr: 7 (abs). With neither there is
    // no tip, and the text stays as it was.
    if (read[0] && read[1])
        text = Format("%s: %s, %s: %s (%s)", "rd", halves[0].c_str(), "wr", halves[1].c_str(), where.c_str());
    else if (read[0] || read[1])
        text = Format("%s: %s (%s)", read[0] ? "rd" : "wr", halves[read[0] ? 0 : 1].c_str(), where.c_str());
    else
        return false;
    return true;
}

bool CXferReg::CreateSimInterface(CDataWatch& watch, CSimSession& manager,
                                  std::unique_ptr<CElementInterface>& out)
{
    CThread* thread = nullptr;
    CMicroEngine* engine = nullptr;
    // Only the scope that the register needs is asked for. The other pointer stays null, which
    // tells the accessor whether it works on a thread or on an engine.
    if (relative_ ? !WatchThread(watch, thread) : !WatchEngine(watch, engine))
        return false;
    out = std::make_unique<CSimXferRegInterface>(watch.GetRange(), manager, *this, thread, engine);
    return true;
}

void CXferReg::CreateEngineConsoleStates(CMicroEngine& engine)
{
    // Both halves get a state of their own, the read half first.
    for (bool read_half : {true, false})
        add_state(std::make_unique<hwconsole::State>(GetStateName(engine, read_half).c_str(), *this,
                                                     read_half, engine));
}

void CXferReg::CreateThreadConsoleStates(CThread& thread)
{
    for (bool read_half : {true, false})
        add_state(std::make_unique<hwconsole::State>(GetThreadStateName(thread, read_half).c_str(), *this,
                                                     read_half, thread));
}

// The memory type picks the family of operations, and the half is passed to the check as well as
// to the read, since a debugger may allow one half and not the other. The conditional binds more
// loosely than the && operators, so each branch is a complete check followed by its access.
bool CXferReg::ReadEngineValue(CMicroEngine& engine, bool read_half, uint32_t& value) const
{
    CElementOperations* ops = CurrentElementOperations();
    if (!ops)
        return false;
    return IsSdram() ? ops->CanReadSdramXfer(read_half, engine) &&
                           ops->ReadSdramXfer(*this, read_half, engine, &value, 1)
                     : ops->CanReadSramXfer(read_half, engine) &&
                           ops->ReadSramXfer(*this, read_half, engine, &value, 1);
}

bool CXferReg::ReadThreadValue(CThread& thread, bool read_half, uint32_t& value) const
{
    CElementOperations* ops = CurrentElementOperations();
    if (!ops)
        return false;
    // The checks take an engine even for a relative register; only the access itself names the
    // thread.
    CMicroEngine& engine = *thread.GetEngine();
    return IsSdram() ? ops->CanReadSdramXfer(read_half, engine) &&
                           ops->ReadSdramXferRel(*this, read_half, thread, &value, 1)
                     : ops->CanReadSramXfer(read_half, engine) &&
                           ops->ReadSramXferRel(*this, read_half, thread, &value, 1);
}

// Either half can be asked for, the read half included; the debugger's check decides whether it
// can be written.
bool CXferReg::WriteThreadValue(CThread& thread, bool read_half, uint32_t value) const
{
    CElementOperations* ops = CurrentElementOperations();
    if (!ops)
        return false;
    CMicroEngine& engine = *thread.GetEngine();
    return IsSdram() ? ops->CanWriteSdramXfer(read_half, engine) &&
                           ops->WriteSdramXferRel(*this, read_half, thread, &value, 1)
                     : ops->CanWriteSramXfer(read_half, engine) &&
                           ops->WriteSramXferRel(*this, read_half, thread, &value, 1);
}

bool CXferReg::WriteEngineValue(CMicroEngine& engine, bool read_half, uint32_t value) const
{
    CElementOperations* ops = CurrentElementOperations();
    if (!ops)
        return false;
    return IsSdram() ? ops->CanWriteSdramXfer(read_half, engine) &&
                           ops->WriteSdramXfer(*this, read_half, engine, &value, 1)
                     : ops->CanWriteSramXfer(read_half, engine) &&
                           ops->WriteSramXfer(*this, read_half, engine, &value, 1);
}

// Hardware accessors differ between SRAM and SDRAM, so each register class creates its own, while
// the simulation accessor is shared through the base class.
bool CSramXferReg::CreateHdwInterface(CDataWatch& watch, CElementOperations& debugger,
                                      std::unique_ptr<CElementInterface>& out)
{
    CThread* thread = nullptr;
    CMicroEngine* engine = nullptr;
    if (relative_ ? !WatchThread(watch, thread) : !WatchEngine(watch, engine))
        return false;
    out = std::make_unique<CHdwSramXferRegInterface>(watch.GetRange(), debugger, *this, thread, engine);
    return true;
}

bool CSdramXferReg::CreateHdwInterface(CDataWatch& watch, CElementOperations& debugger,
                                       std::unique_ptr<CElementInterface>& out)
{
    CThread* thread = nullptr;
    CMicroEngine* engine = nullptr;
    if (relative_ ? !WatchThread(watch, thread) : !WatchEngine(watch, engine))
        return false;
    out = std::make_unique<CHdwSdramXferRegInterface>(watch.GetRange(), debugger, *this, thread, engine);
    return true;
}

void CRegisterList::AddGpr(std::unique_ptr<CGPReg> reg)
{
    // The plain pointer has to be taken before the move, which leaves reg empty. The list of all
    // registers owns the object; the list by kind only points to it, so the two must be kept in
    // step.
    gprs_.push_back(reg.get());
    all_.push_back(std::move(reg));
}

void CRegisterList::AddXferReg(std::unique_ptr<CXferReg> reg)
{
    xfers_.push_back(reg.get());
    all_.push_back(std::move(reg));
}

// Searches in the order of adding, so of two registers with the same name the first one added is
// found. The list keeps ownership of the result, and a failed search sets reg to null.
bool CRegisterList::FindRegister(const std::string& name, CRegister*& reg) const
{
    for (const auto& r : all_)
        if (r->GetName() == name) {
            reg = r.get();
            return true;
        }
    reg = nullptr;
    return false;
}

// ---- CSRs ---------------------------------------------------------------------

void CCSReg::SetStateSpec(const std::string& state_text, int access, int qualifier)
{
    // The state text is split into a name, kept as the suffix, and a subscript, kept as the
    // element's descriptor. That descriptor is what a simulation watch without a subscript takes
    // over later.
    CAccessDescriptor descriptor;
    ParseWatchExpression(state_text, state_suffix_, descriptor);
    SetDescriptor(descriptor);
    access_ = access;
    qualifier_ = qualifier;
    // Cleared so that setting a new state does not keep a value from an earlier one.
    further_word_ = 0;
    simulation_available_ = true;
}

// Without this call the hardware accessor is refused, and an engine CSR has no offset to add to
// its engine's base.
void CCSReg::SetHdwSpec(const CCsrHardwareInfo& info)
{
    hardware_ = info;
    hardware_available_ = true;
}

bool CChipCSReg::CreateHdwInterface(CDataWatch& watch, CElementOperations& debugger,
                                    std::unique_ptr<CElementInterface>& out)
{
    CChip* chip = nullptr;
    // Availability is tested before the scope, so the user is not asked to choose a chip for a CSR
    // that has no hardware description.
    if (!hardware_available_ || !WatchChip(watch, chip))
        return false;
    out = std::make_unique<CHdwCSRInterface>(watch.GetRange(), debugger, *this, *chip);
    return true;
}

bool CChipCSReg::CreateSimInterface(CDataWatch& watch, CSimSession& manager,
                                    std::unique_ptr<CElementInterface>& out)
{
    CChip* chip = nullptr;
    if (!simulation_available_ || !WatchChip(watch, chip))
        return false;
    // This may write the built-in subscript into the watch, so it comes after the chip is settled;
    // a cancelled choice leaves the watch's range as it was.
    out = std::make_unique<CSimCSRInterface>(WatchRangeFor(watch, *this), manager, *this, *chip);
    return true;
}

bool CChipCSReg::GetDataTipText(CThread& thread, bool hexadecimal, std::string& text)
{
    CElementOperations* ops = CurrentElementOperations();
    int kind = 0;
    // The kind must be known before anything is read, because only a single value fits in a tip.
    // The query takes the CSR itself as changeable, since a target may store the kind it learns
    // there.
    if (!ops || !ops->CanReadWatchValues() || !ops->CanGetChipCsrKind() ||
        !ops->GetChipCsrKind(*this, &thread, kind))
        return false;
    switch (kind) {
    case kCsrSingle: {
        uint32_t value = 0;
        if (!ReadValue(*thread.GetChip(), value))
            return false;
        text = Format(value_format(hexadecimal), value);
        return true;
    }
    // FIFOs and arrays are only named as such, without a read.
    case kCsrFifo: text = Format("%s is a FIFO", name_.c_str()); return true;
    case kCsrArray: text = Format("%s is an array", name_.c_str()); return true;
    default: return false;
    }
}

std::string CChipCSReg::GetSimStateName(const CChip& chip) const
{
    // Prefix and suffix are joined with nothing between them, so any separator has to be part of
    // the prefix.
    return chip.GetNamePrefix() + state_suffix_;
}

bool CChipCSReg::ReadValue(CChip& chip, uint32_t& value) const
{
    CElementOperations* ops = CurrentElementOperations();
    return ops && ops->CanReadCsr() && ops->ReadChipCsr(*this, chip, value);
}

bool CChipCSReg::WriteValue(CChip& chip, uint32_t value) const
{
    CElementOperations* ops = CurrentElementOperations();
    return ops && ops->CanWriteCsr() && ops->WriteChipCsr(*this, chip, value);
}

// The CSR can appear under two names: the simulator's, if a state was set, and its own name behind
// the chip's prefix, which is added in either case.
void CChipCSReg::CreateConsoleStates(CChip& chip)
{
    if (simulation_available_)
        add_state(std::make_unique<hwconsole::State>(GetSimStateName(chip).c_str(), *this, chip));
    add_state(std::make_unique<hwconsole::State>((chip.GetNamePrefix() + name_).c_str(), *this, chip));
}

CMicroEngineCSReg::CMicroEngineCSReg(std::string name) : CCSReg(std::move(name))
{
    // Engine CSRs start as single values, and their data tip reads the value without asking the
    // debugger for the kind.
    sim_kind_ = kCsrSingle;
}

bool CMicroEngineCSReg::CreateHdwInterface(CDataWatch& watch, CElementOperations& debugger,
                                           std::unique_ptr<CElementInterface>& out)
{
    CMicroEngine* engine = nullptr;
    if (!hardware_available_ || !WatchEngine(watch, engine))
        return false;
    out = std::make_unique<CHdwCSRInterface>(watch.GetRange(), debugger, *this, *engine);
    return true;
}

bool CMicroEngineCSReg::CreateSimInterface(CDataWatch& watch, CSimSession& manager,
                                           std::unique_ptr<CElementInterface>& out)
{
    CMicroEngine* engine = nullptr;
    if (!simulation_available_ || !WatchEngine(watch, engine))
        return false;
    out = std::make_unique<CSimCSRInterface>(WatchRangeFor(watch, *this), manager, *this, *engine);
    return true;
}

bool CMicroEngineCSReg::GetDataTipText(CThread& thread, bool hexadecimal, std::string& text)
{
    uint32_t value = 0;
    if (!ReadValue(*thread.GetEngine(), value))
        return false;
    text = Format(value_format(hexadecimal), value);
    return true;
}

std::string CMicroEngineCSReg::GetStateName(const CMicroEngine& engine) const
{
    return Format("%s.%s", engine.GetStateName().c_str(), state_suffix_.c_str());
}

// The hardware address counts from the engine's CSR base: a base of 0x1000 and an address of 0x20
// give 0x1020. The same CSR thus has one description for all engines.
uint32_t CMicroEngineCSReg::GetHardwareAddress(const CMicroEngine& engine) const
{
    return engine.GetCsrBase() + hardware_.address;
}

bool CMicroEngineCSReg::ReadValue(CMicroEngine& engine, uint32_t& value) const
{
    CElementOperations* ops = CurrentElementOperations();
    return ops && ops->CanReadCsr() && ops->ReadEngineCsr(*this, engine, value);
}

bool CMicroEngineCSReg::WriteValue(CMicroEngine& engine, uint32_t value) const
{
    CElementOperations* ops = CurrentElementOperations();
    return ops && ops->CanWriteCsr() && ops->WriteEngineCsr(*this, engine, value);
}

// As with chip CSRs, the simulator's name is added only when a state was set, and the CSR's own
// name without that condition.
void CMicroEngineCSReg::CreateConsoleStates(CMicroEngine& engine)
{
    if (simulation_available_)
        add_state(std::make_unique<hwconsole::State>(GetStateName(engine).c_str(), *this, engine));
    add_state(std::make_unique<hwconsole::State>(
        Format("%s.%s", engine.GetStateName().c_str(), name_.c_str()).c_str(), *this, engine));
}

// ---- FIFOs and pins -----------------------------------------------------------

CFifo::CFifo(std::string name) : CElement(std::move(name))
{
    hardware_available_ = true;
    simulation_available_ = true;
}

// Unlike a CSR's state this carries no access or qualifier, and it does not touch availability,
// which the constructor has already turned on.
void CFifo::SetStateSpec(const std::string& state_text)
{
    CAccessDescriptor descriptor;
    ParseWatchExpression(state_text, state_suffix_, descriptor);
    SetDescriptor(descriptor);
}

bool CFifo::CreateSimInterface(CDataWatch& watch, CSimSession& manager,
                               std::unique_ptr<CElementInterface>& out)
{
    CChip* chip = nullptr;
    if (!WatchChip(watch, chip))
        return false;
    out = std::make_unique<CSimFifoInterface>(WatchRangeFor(watch, *this), manager, *this, *chip);
    return true;
}

// A subscripted element names just part of a FIFO and gets no console state; the state of a whole
// FIFO is told its number of entries.
void CFifo::CreateConsoleState(CChip& chip)
{
    // The chip prefix keeps the FIFOs of several chips apart.
    if (!subscripted_)
        add_state(std::make_unique<hwconsole::State>((chip.GetNamePrefix() + name_).c_str(), *this, chip,
                                                     entry_count_));
}

// The count passed on is one item, but an entry has 64 bits, so words must have room for two
// 32-bit words.
bool CFifo::ReadEntry(int index, CChip& chip, uint32_t* words) const
{
    CElementOperations* ops = CurrentElementOperations();
    if (!ops)
        return false;
    return IsReceive() ? ops->CanReadRFifo() && ops->ReadRFifo(index, chip, words, 1)
                       : ops->CanReadTFifo() && ops->ReadTFifo(index, chip, words, 1);
}

// The caller must supply both words of the entry, as there is no form that writes half of one.
// Receive and transmit FIFOs have separate checks, so one may be writable while the other is not.
bool CFifo::WriteEntry(int index, CChip& chip, const uint32_t* words) const
{
    CElementOperations* ops = CurrentElementOperations();
    if (!ops)
        return false;
    return IsReceive() ? ops->CanWriteRFifo() && ops->WriteRFifo(index, chip, words, 1)
                       : ops->CanWriteTFifo() && ops->WriteTFifo(index, chip, words, 1, 1);
}

bool CRFifo::CreateHdwInterface(CDataWatch& watch, CElementOperations& debugger,
                                std::unique_ptr<CElementInterface>& out)
{
    CChip* chip = nullptr;
    if (!WatchChip(watch, chip))
        return false;
    // The accessor gets the name and the entry count instead of the FIFO object itself.
    out = std::make_unique<CHdwRFifoInterface>(watch.GetRange(), debugger, name_, entry_count_, *chip);
    return true;
}

bool CTFifo::CreateHdwInterface(CDataWatch& watch, CElementOperations& debugger,
                                std::unique_ptr<CElementInterface>& out)
{
    CChip* chip = nullptr;
    if (!WatchChip(watch, chip))
        return false;
    out = std::make_unique<CHdwTFifoInterface>(watch.GetRange(), debugger, name_, entry_count_, *chip);
    return true;
}

void CPin::SetStateSpec(const std::string& state_text, int access, int qualifier)
{
    // The text is kept whole and not parsed, so a pin has no built-in subscript, and a watch on it
    // uses its own range unchanged.
    state_ = state_text;
    access_ = access;
    qualifier_ = qualifier;
    simulation_available_ = true;
}

// Pins have no hardware accessor, so a watch on one can work only in simulation.
bool CPin::CreateHdwInterface(CDataWatch&, CElementOperations&, std::unique_ptr<CElementInterface>&)
{
    return false;
}

bool CPin::CreateSimInterface(CDataWatch& watch, CSimSession& manager,
                              std::unique_ptr<CElementInterface>& out)
{
    CChip* chip = nullptr;
    // Only pins with the chip qualifier can be watched. Testing that first avoids asking for a
    // chip that would not be used.
    if (qualifier_ != kQualChip || !WatchChip(watch, chip))
        return false;
    out = std::make_unique<CSimPinInterface>(watch.GetRange(), manager, *this, *chip);
    return true;
}

/*
 * Implements the chip's memories and the engines' microstore as elements that can be shown, read
 * and written on either target. Direct reads and writes go through the active debugger's element
 * operations, and fail when there is none or it lacks the ability. For a watch, the element first
 * finds the chip or engine meant, then builds an accessor holding references to itself and to that
 * chip or engine, so both must outlive the accessor. The memories share one base class and differ
 * in base address, entry size and source of their length.
 */
#include "gui/debug/chip.h"
#include "gui/debug/elements/element_ops.h"
#include "gui/debug/elements/element_services.h"
#include "gui/debug/elements/elements.h"
#include "gui/debug/elements/sim_accessors.h"
#include "gui/debug/hardware/hdw_accessors.h"
#include "gui/debug/hardware/hw_states.h"
#include "gui/shell/core/strings.h"

namespace {

// Tests both ends on their own, so a reversed range is accepted: first 7, last 4 with 8 entries
// passes, while last 8 fails. With no entries every index is refused.
bool within(int64_t first, int64_t last, int64_t entries)
{
    return first >= 0 && last >= 0 && first < entries && last < entries;
}

}  // namespace

CMemoryElement::CMemoryElement(std::string name, std::string state, uint32_t base)
    : CElement(std::move(name)), state_(std::move(state)), base_(base)
{
    // Set here for all memories, because base address and state name are known from construction
    // and no later description is needed.
    hardware_available_ = true;
    simulation_available_ = true;
}

void CMemoryElement::CreateConsoleStates(CChip& chip, int64_t words)
{
    const std::string prefix = chip.GetNamePrefix();
    // The state keeps working through this element and chip, and words tells it how many entries
    // it covers.
    hwconsole::HardwareStates().Add(
        std::make_unique<hwconsole::State>((prefix + state_).c_str(), *this, chip, words));
    // A memory whose name differs from its state gets a second entry, so the console knows both:
    // the scratchpad is found as fbi.scratch_pad and as scratchpad. For equal names this would add
    // a duplicate.
    if (name_ != state_)
        hwconsole::HardwareStates().Add(
            std::make_unique<hwconsole::State>((prefix + name_).c_str(), *this, chip, words));
}

bool CMemoryElement::Read(int64_t index, CChip& chip, uint32_t* words) const
{
    CElementOperations* ops = CurrentElementOperations();
    // The order matters: the null test guards the calls after it, and the ability is asked before
    // the transfer is tried. The final 1 asks for one entry. The caller can't tell from false
    // which step failed.
    return ops && ops->CanReadMemory32() && ops->ReadMemory32(*this, index, chip, words, 1);
}

bool CMemoryElement::Write(int64_t index, CChip& chip, const uint32_t* words) const
{
    CElementOperations* ops = CurrentElementOperations();
    // Reading and writing are separate abilities, so a debugger may allow the one and refuse the
    // other.
    return ops && ops->CanWriteMemory32() && ops->WriteMemory32(*this, index, chip, words, 1);
}

bool CMemoryElement::CreateHdwInterface(CDataWatch& watch, CElementOperations& debugger,
                                        std::unique_ptr<CElementInterface>& out)
{
    CChip* chip = nullptr;
    // Without a chip for the watch, out is left as it was, so callers must look at the result
    // before using it.
    if (!WatchChip(watch, chip))
        return false;
    // The entry size decides the accessor type, so the memories need no hardware override of their
    // own.
    if (Is64Bit())
        out = std::make_unique<CHdwMem64Interface>(watch.GetRange(), debugger, *this, *chip);
    else
        out = std::make_unique<CHdwMem32Interface>(watch.GetRange(), debugger, *this, *chip);
    return true;
}

uint32_t CMemoryElement32::GetAddress(int64_t index) const
{
    // Words are four bytes apart: SRAM index 3 gives 0x10000000 + 12 = 0x1000000C. The product is
    // formed in 64 bits and then cut to 32, so an index that is out of range yields a wrong
    // address and no error.
    return base_ + static_cast<uint32_t>(index * 4);
}

CSram::CSram() : CMemoryElement32("sram", "sram", 0x10000000) {}

bool CSram::IsRangeValid(const CChipConfigInfo& config, int64_t first, int64_t last) const
{
    // The length comes from the chip's configuration, so the same index may be valid on one chip
    // and not on another.
    return within(first, last, config.GetSramWords());
}

bool CSram::CreateSimInterface(CDataWatch& watch, CSimSession& manager,
                               std::unique_ptr<CElementInterface>& out)
{
    CChip* chip = nullptr;
    if (!WatchChip(watch, chip))
        return false;
    out = std::make_unique<CSimSramInterface>(watch.GetRange(), manager, *this, *chip);
    return true;
}

// The one memory here whose display name and simulator state differ, which gives it two console
// states.
CScratchPad::CScratchPad() : CMemoryElement32("scratchpad", "fbi.scratch_pad", 0xB0044000) {}

bool CScratchPad::IsRangeValid(const CChipConfigInfo&, int64_t first, int64_t last) const
{
    // The size is fixed, so the configuration parameter stays unnamed and unused.
    return within(first, last, kWords);
}

bool CScratchPad::CreateSimInterface(CDataWatch& watch, CSimSession& manager,
                                     std::unique_ptr<CElementInterface>& out)
{
    CChip* chip = nullptr;
    if (!WatchChip(watch, chip))
        return false;
    out = std::make_unique<CSimScratchPadInterface>(watch.GetRange(), manager, *this, *chip);
    return true;
}

// With base 0 the board address is simply index times four: index 16 is address 64.
CFlash::CFlash() : CMemoryElement32("flash", "flash", 0) {}

bool CFlash::IsRangeValid(const CChipConfigInfo& config, int64_t first, int64_t last) const
{
    return within(first, last, config.GetFlashWords());
}

bool CFlash::CreateSimInterface(CDataWatch& watch, CSimSession& manager,
                                std::unique_ptr<CElementInterface>& out)
{
    CChip* chip = nullptr;
    if (!WatchChip(watch, chip))
        return false;
    out = std::make_unique<CSimFlashInterface>(watch.GetRange(), manager, *this, *chip);
    return true;
}

CSdram::CSdram() : CMemoryElement("sdram", "sdram", 0xC0000000) {}

uint32_t CSdram::GetAddress(int64_t index) const
{
    // Entries are eight bytes apart: index 3 gives 0xC0000000 + 24 = 0xC0000018. Using the 32-bit
    // spacing would land in the middle of an entry.
    return base_ + static_cast<uint32_t>(index * 8);
}

bool CSdram::IsRangeValid(const CChipConfigInfo& config, int64_t first, int64_t last) const
{
    return within(first, last, config.GetSdramWords());
}

void CSdram::CreateConsoleStates(CChip& chip, int64_t words)
{
    // One state is enough, as name and state text are both sdram.
    hwconsole::HardwareStates().Add(
        std::make_unique<hwconsole::State>((chip.GetNamePrefix() + state_).c_str(), *this, chip, words));
}

bool CSdram::Read(int64_t index, CChip& chip, uint32_t* words) const
{
    CElementOperations* ops = CurrentElementOperations();
    // SDRAM has its own ability test and transfer call. The 32-bit versions must not be used,
    // since an index here counts 64-bit entries.
    return ops && ops->CanReadSdram() && ops->ReadSdram(*this, index, chip, words, 1);
}

bool CSdram::Write(int64_t index, CChip& chip, const uint32_t* words) const
{
    CElementOperations* ops = CurrentElementOperations();
    return ops && ops->CanWriteSdram() && ops->WriteSdram(*this, index, chip, words, 1);
}

bool CSdram::CreateSimInterface(CDataWatch& watch, CSimSession& manager,
                                std::unique_ptr<CElementInterface>& out)
{
    CChip* chip = nullptr;
    if (!WatchChip(watch, chip))
        return false;
    out = std::make_unique<CSimSdramInterface>(watch.GetRange(), manager, *this, *chip);
    return true;
}

// ---- the microstore ---------------------------------------------------------------

CMicroStore::CMicroStore() : CElement("ustore")
{
    hardware_available_ = true;
    simulation_available_ = true;
}

std::string CMicroStore::GetStateName(const CMicroEngine& engine) const
{
    // Joins the engine's state name, the fixed part and the element's name: engine f0 gives
    // f0.ctl.ustore. Renaming the element would therefore change the state that is looked up.
    return Format("%s.ctl.%s", engine.GetStateName().c_str(), name_.c_str());
}

void CMicroStore::CreateConsoleStates(CMicroEngine& engine, int words)
{
    hwconsole::HardwareStates().Add(
        std::make_unique<hwconsole::State>(GetStateName(engine).c_str(), *this, engine, words));
}

bool CMicroStore::ReadValue(int index, CMicroEngine& engine, uint32_t& value) const
{
    CElementOperations* ops = CurrentElementOperations();
    // The single value is passed as a buffer of one word, so the count must remain 1.
    return ops && ops->CanReadMicrostore() && ops->ReadMicrostore(*this, index, engine, &value, 1);
}

bool CMicroStore::WriteValue(int index, CMicroEngine& engine, uint32_t value) const
{
    CElementOperations* ops = CurrentElementOperations();
    // Passes the address of the by-value parameter, which lives just for this call.
    return ops && ops->CanWriteMicrostore() && ops->WriteMicrostore(*this, index, engine, &value, 1);
}

bool CMicroStore::CreateHdwInterface(CDataWatch& watch, CElementOperations& debugger,
                                     std::unique_ptr<CElementInterface>& out)
{
    CMicroEngine* engine = nullptr;
    // The watch has to lead to an engine here; a chip alone does not say whose microstore is
    // meant.
    if (!WatchEngine(watch, engine))
        return false;
    out = std::make_unique<CHdwUStoreInterface>(watch.GetRange(), debugger, *this, *engine);
    return true;
}

bool CMicroStore::CreateSimInterface(CDataWatch& watch, CSimSession& manager,
                                     std::unique_ptr<CElementInterface>& out)
{
    CMicroEngine* engine = nullptr;
    if (!WatchEngine(watch, engine))
        return false;
    out = std::make_unique<CSimUStoreInterface>(watch.GetRange(), manager, *this, *engine);
    return true;
}

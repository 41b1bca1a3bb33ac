/*
 * Holds the record tree of one chip: the chip owns six engines, each engine four threads, and back
 * pointers lead from a thread up to its chip. Setting the chip type sizes the engines'
 * microstores, which in turn size the threads' execution counts. Modified flags are gathered up
 * the tree and cleared down it. Counts are plain ints used through relaxed atomics, since the
 * sampler and the GUI share them; resizing them is not atomic and must not overlap with counting
 * or reading.
 */
#include "gui/debug/chip.h"

#include "gui/board/qzbus.h"
#include "gui/shell/core/strings.h"

#include <algorithm>
#include <atomic>

// The counts are sized from the engine, so its microstore size must be set before its threads are
// made.
CThread::CThread(int context, CMicroEngine* engine) : context_(context), engine_(engine)
{
    ReallocExecCounts();
}

int CThread::GetEngineNumber() const
{
    return engine_->GetNumber();
}

std::string CThread::GetDefaultName() const
{
    // Context 3 of engine 2 gets the number 3 + 4 * 2 = 11.
    return Format("%s%d", LoadString(IDS_THREAD), context_ + 4 * engine_->GetNumber());
}

std::string CThread::GetName() const
{
    return name_.empty() ? GetDefaultName() : name_;
}

// An empty name brings the default name back. The given flag is set all the same, which is why
// HasGivenName() also asks for a non-empty name.
void CThread::SetName(const std::string& name)
{
    name_ = name;
    name_given_ = true;
    modified = true;
}

std::string CThread::GetDisplayName() const
{
    return Format("%s (%d)", GetName().c_str(), engine_->GetNumber());
}

std::string CThread::GetTitleWithChip() const
{
    std::string title = GetDisplayName();
    const std::string& chip = GetChip()->GetName();
    if (!chip.empty())
        title += " [" + chip + "]";
    return title;
}

CChip* CThread::GetChip() const
{
    return engine_->GetChip();
}

// Addresses outside the microstore are dropped. Testing and storing the highest count are separate
// steps, which suits one counting thread; with two, a lower value could overwrite a higher one.
void CThread::CountExecution(int address)
{
    if (address < 0 || address >= static_cast<int>(exec_counts_.size()))
        return;
    // fetch_add() returns the count before the addition, hence the + 1.
    const int n = std::atomic_ref<int>(exec_counts_[static_cast<size_t>(address)])
                      .fetch_add(1, std::memory_order_relaxed) +
                  1;
    std::atomic_ref<int> highest(highest_count_);
    if (n > highest.load(std::memory_order_relaxed))
        highest.store(n, std::memory_order_relaxed);
}

int CThread::GetExecCount(int address) const
{
    if (address < 0 || address >= static_cast<int>(exec_counts_.size()))
        return 0;
    // The const_cast is there because the atomic_ref is made over a non-const int; the load
    // changes nothing.
    return std::atomic_ref<int>(const_cast<int&>(exec_counts_[static_cast<size_t>(address)]))
        .load(std::memory_order_relaxed);
}

int CThread::GetHighestExecCount() const
{
    return std::atomic_ref<int>(const_cast<int&>(highest_count_)).load(std::memory_order_relaxed);
}

void CThread::ReallocExecCounts()
{
    // A negative size is taken as 0, as the cast to size_t would turn it into a huge one.
    exec_counts_.assign(static_cast<size_t>(std::max(engine_->GetMicrostoreSize(), 0)), 0);
    highest_count_ = 0;
}

void CThread::ClearExecCounts()
{
    // Cleared from the GUI thread (coverage's Reset) while the sampler may
    // count on the session's worker: each word is stored as it is counted.
    for (int& count : exec_counts_)
        std::atomic_ref<int>(count).store(0, std::memory_order_relaxed);
    std::atomic_ref<int>(highest_count_).store(0, std::memory_order_relaxed);
}

// CSR blocks lie 0x800 apart, so engine 2 starts at 0xB0001000. The threads keep a pointer to this
// engine, so it must stay at its address; the chip holds it through a unique_ptr.
CMicroEngine::CMicroEngine(int number, CChip* chip)
    : number_(number), chip_(chip), csr_base_(0xB0000000u + 0x800u * static_cast<uint32_t>(number))
{
    for (int c = 0; c < 4; ++c)
        threads_[static_cast<size_t>(c)] = std::make_unique<CThread>(c, this);
}

// The size is stored first because each thread reads it back from the engine. The counts made so
// far are lost.
void CMicroEngine::SetMicrostoreSize(int words)
{
    microstore_size_ = words;
    ReallocExecCounts();
}

void CMicroEngine::ReallocExecCounts()
{
    for (auto& t : threads_)
        t->ReallocExecCounts();
}

void CMicroEngine::ClearExecCounts()
{
    for (auto& t : threads_)
        t->ClearExecCounts();
}

std::string CMicroEngine::GetStateName() const
{
    return Format("%sf%d", chip_->GetNamePrefix().c_str(), number_);
}

std::string CMicroEngine::GetTitle() const
{
    return FormatId(IDS_MICROENGINE_TITLE, number_);
}

std::string CMicroEngine::GetTitleWithChip() const
{
    std::string title = GetTitle();
    if (!chip_->GetName().empty())
        title += " [" + chip_->GetName() + "]";
    return title;
}

bool CMicroEngine::IsModified() const
{
    if (modified)
        return true;
    for (const auto& t : threads_)
        if (t->modified)
            return true;
    return false;
}

void CChipConfigInfo::SetOwner(CChip* chip)
{
    owner_ = chip;
    qzbi.owner = chip;
    sram.owner = chip;
    sdram.owner = chip;
    pci.owner = chip;
}

// A new record already has a display name, so giving it an empty name returns early and does not
// mark it modified. Unlike the two bus names, a new chip name does not set
// changed_since_configured_.
void CChipConfigInfo::SetName(const std::string& name)
{
    if (name == name_ && !display_name_.empty())
        return;
    name_ = name;
    display_name_ = name.empty() ? LoadString(IDS_UNNAMED) : name;
    modified_ = true;
}

void CChipConfigInfo::SetRdybusName(const std::string& name)
{
    if (name == rdybus_name_)
        return;
    rdybus_name_ = name;
    modified_ = true;
    changed_since_configured_ = true;
}

void CChipConfigInfo::SetFbusName(const std::string& name)
{
    if (name == fbus_name_)
        return;
    fbus_name_ = name;
    modified_ = true;
    changed_since_configured_ = true;
}

// Clearing the flag also clears changed_since_configured_, or IsModified() would stay true;
// setting it leaves that one alone.
void CChipConfigInfo::SetModified(bool flag)
{
    modified_ = flag;
    qzbi.modified = flag;
    sram.modified = flag;
    sdram.modified = flag;
    pci.modified = flag;
    if (!flag)
        changed_since_configured_ = false;
}

bool CChipConfigInfo::IsModified() const
{
    return modified_ || changed_since_configured_ || qzbi.modified || sram.modified || sdram.modified ||
           pci.modified;
}

// Takes the largest bank size that divides the bytes evenly: code 8 stands for 1 MB, 4 for 512 KB,
// 2 for 256 KB and 1 for 128 KB. So 3 MB becomes 3 banks of code 8, and 1.5 MB becomes 3 banks of
// code 4.
void CChipConfigInfo::SetSramSize(int64_t bytes)
{
    if (bytes == GetSramSize())
        return;
    const int64_t kb128 = 128 * 1024, mb = 1024 * 1024;
    int code;
    int64_t count;
    if (bytes % mb == 0) {
        code = 8, count = bytes / mb;
    } else if (bytes % (4 * kb128) == 0) {
        code = 4, count = bytes / (4 * kb128);
    } else if (bytes % (2 * kb128) == 0) {
        code = 2, count = bytes / (2 * kb128);
    } else if (bytes % kb128 == 0) {
        code = 1, count = bytes / kb128;
    } else if (bytes > 4 * mb) {
        // From here on no bank size fits evenly, so the range picks the code and the count is
        // rounded up: one byte over 5 MB gives 5 + 1 = 6 banks. Uneven sizes above 8 MB stay at 8
        // banks.
        code = 8, count = bytes >= 8 * mb ? 8 : bytes / mb + 1;
    } else if (bytes > 2 * mb) {
        code = 4, count = bytes / (4 * kb128) + 1;
    } else if (bytes > mb) {
        code = 2, count = bytes / (2 * kb128) + 1;
    } else {
        code = 1, count = bytes / kb128 + 1;
    }
    sram.SetSramBankSizeCode(code);
    sram.SetNumSramBanks(static_cast<int>(count));
}

// Works like SetSramSize() with other banks: code 4 stands for 2 MB, 2 for 1 MB and 1 for 512 KB.
// So 3 MB becomes 3 banks of code 2.
void CChipConfigInfo::SetFlashSize(int64_t bytes)
{
    if (bytes == GetFlashSize())
        return;
    const int64_t kb512 = 512 * 1024, mb = 1024 * 1024;
    int code;
    int64_t count;
    if (bytes % (2 * mb) == 0) {
        code = 4, count = bytes / (2 * mb);
    } else if (bytes % mb == 0) {
        code = 2, count = bytes / mb;
    } else if (bytes % kb512 == 0) {
        code = 1, count = bytes / kb512;
    } else if (bytes > 4 * mb) {
        // Uneven sizes are rounded up here too: one byte over 5 MB gives 2 + 1 = 3 banks of 2 MB,
        // and above 8 MB the count stays at 4.
        code = 4, count = bytes >= 8 * mb ? 4 : bytes / (2 * mb) + 1;
    } else if (bytes > 2 * mb) {
        code = 2, count = bytes / mb + 1;
    } else {
        code = 1, count = bytes / kb512 + 1;
    }
    sram.SetBootRomSizeCode(code);
    sram.SetNumBootRomBanks(static_cast<int>(count));
}

// Two kNone records are equal whatever their other fields hold, while a kind outside the enum
// equals only the very same object.
bool CHdwConnectionInfo::IsSameConnection(const CHdwConnectionInfo& other) const
{
    if (this == &other)
        return true;
    if (kind != other.kind)
        return false;
    switch (kind) {
    case kSerialPort: return port_name == other.port_name;
    case kNetwork:
    case kRtos: return node_name == other.node_name;
    case kPciDevice: return device_number == other.device_number;
    case kNone: return true;
    default: return false;
    }
}

// The configuration starts clean, but modified_ starts true, so a new chip counts as modified
// until SetModified(false).
CChip::CChip(CProject* project) : project_(project)
{
    config_.SetOwner(this);
    config_.SetModified(false);
    mac_ports_.chip = this;
    for (int e = 0; e < kEngines; ++e)
        engines_[static_cast<size_t>(e)] = std::make_unique<CMicroEngine>(e, this);
    // The lambda keeps this chip's address, which stays valid because a chip cannot be copied or
    // moved. An engine number out of range throws from at().
    thread_history_.label_finder = [this](int engine) { return GetEngine(engine).HistoryLabelFinder(); };
}

std::string CChip::GetNamePrefix() const
{
    return GetName().empty() ? std::string() : GetName() + ".";
}

// Each engine's execution counts start again from zero, even when the size stays the same.
void CChip::SetChipType(int type)
{
    int words = type == 1 ? 1024 : type == 3 || type == 5 ? 2048 : type;
    for (auto& e : engines_)
        e->SetMicrostoreSize(words);
}

// The pointer is the live binding, and the configuration keeps a copy of the bus's name; renaming
// the bus later does not change that copy.
void CChip::SetFbus(CQzBus* bus)
{
    if (bus == fbus_)
        return;
    fbus_ = bus;
    config_.SetFbusName(bus ? bus->name : std::string());
    modified_ = true;
}

void CChip::SetRdybus(CRdybus* bus)
{
    if (bus == rdybus_)
        return;
    rdybus_ = bus;
    config_.SetRdybusName(bus ? bus->name : std::string());
    modified_ = true;
}

bool CChip::IsModified() const
{
    if (modified_ || config_.IsModified())
        return true;
    for (const auto& e : engines_)
        if (e->IsModified())
            return true;
    return false;
}

void CChip::SetModified(bool flag)
{
    modified_ = flag;
    config_.SetModified(flag);
    // A project that is saved or loaded is clean down to its threads.
    for (auto& e : engines_) {
        e->modified = flag;
        // Setting the flag stops at the engines; clearing it must reach the threads, because an
        // engine with a modified thread still reports itself modified.
        if (!flag)
            for (int c = 0; c < 4; ++c)
                e->GetThread(c).modified = false;
    }
}

// The copy brings the source's owner pointers along, so they are set back to this chip. The bus
// pointers are not touched.
void CChip::SetConfigInfo(const CChipConfigInfo& info)
{
    config_ = info;
    config_.SetOwner(this);
}

// Default names match too, since GetName() is compared. Of several equal names the lowest engine,
// then the lowest context, wins; without a match thread becomes null.
bool CChip::FindThreadByName(const std::string& name, CThread*& thread)
{
    for (auto& e : engines_)
        for (int c = 0; c < 4; ++c)
            if (e->GetThread(c).GetName() == name) {
                thread = &e->GetThread(c);
                return true;
            }
    thread = nullptr;
    return false;
}

// The comparison has to come before the assignment, which would make both records equal. Passing
// the chip's own record counts as the same connection and keeps the open one.
void CChip::SetHardwareConnection(const CHdwConnectionInfo& info)
{
    // Another connection: the next session connects with the new settings.
    if (!connection_.IsSameConnection(info))
        hardware_state_.SetConnection(nullptr);
    // Every field is taken, also one the comparison does not look at (the
    // node name edited on a record of kind 2).
    if (&info != &connection_)
        connection_ = info;
}

// Only the mask is taken; assigning the whole record would replace this chip's back pointer with
// the source's.
void CChip::SetMacPortConfig(const CMacPortConfigInfo& config)
{
    if (&config == &mac_ports_)
        return;
    mac_ports_.port_mask = config.port_mask;
}

/*
 * Holds the chip's configuration records: setters edit register words and choices, template
 * methods store them under a name or bring them back, and line methods print them as simulator
 * commands. Most setters go through StoreField or StoreBits, which receive the record's modified
 * flag. A template is described by a table of value names and pointers into the record, so loading
 * fills the fields directly and bypasses the setters. The PCI record therefore has to recompute
 * its derived words after a load, while the other records keep plain words and need no such step.
 */
#include "gui/board/config_info.h"

#include "gui/board/store_field.h"
#include "gui/shell/core/error.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/template_registry.h"

#include <functional>

namespace {

// The type text is part of what opens a template key, so a changed text would no longer lead to
// the templates already saved under it.
const char kQzbiTemplates[] = "QZBI Configuration";
const char kPciTemplates[] = "PCI Configuration";
const char kSdramTemplates[] = "Sdram Configuration";
const char kSlowPortTemplates[] = "SlowPort Configuration";
const char kBootRomTemplates[] = "Boot ROM Configuration";

// The mask is given unshifted and also cuts the value, so an oversized value cannot reach
// neighbouring bits. WithBits(0xABCD, 8, 0xFF, 0x12) gives 0x12CD.
uint32_t WithBits(uint32_t word, int shift, uint32_t mask, uint32_t value)
{
    return (word & ~(mask << shift)) | ((value & mask) << shift);
}

// A register template is saved or loaded into its key, opened (made when
// missing) first; the record takes the template's name its own way once the
// key is open. False when the key did not open or a value failed.
bool SaveValues(const char* type, const std::string& name, const std::function<void()>& take_name,
                const std::vector<TemplateValue>& values)
{
    CRegKey key;
    // Leaving here keeps the record's present template name, since the name is taken only after
    // the key has opened.
    if (!OpenTemplateKey(type, name, key))
        return false;
    // The name is taken before the values are written, so it stays even if one of them then fails.
    take_name();
    return WriteTemplateValues(key, values);
}

bool LoadValues(const char* type, const std::string& name, const std::function<void()>& take_name,
                const std::vector<TemplateValue>& values)
{
    CRegKey key;
    if (!OpenTemplateKey(type, name, key))
        return false;
    take_name();
    // The table holds pointers to the caller's variables, so the values land there directly,
    // without a setter being called.
    return ReadTemplateValues(key, values);
}

// Deleting forgets the record's name of that type, key or no key.
void DeleteValues(const char* type, const std::string& name, std::string& template_name, bool& modified)
{
    // When the key deletion reports failure, the name and the modified flag stay as they were.
    if (!DeleteTemplateKey(type, name))
        return;
    // The name is cleared without being compared with the deleted one.
    template_name.clear();
    modified = true;
}

}  // namespace

void CQzbiConfigInfo::SetTemplateName(const std::string& name)
{
    StoreField(template_name, name, modified);
}
void CQzbiConfigInfo::SetProgramValid(bool valid)
{
    StoreField(program_valid, valid, modified);
}
void CQzbiConfigInfo::SetTemplateCtl(uint32_t value)
{
    StoreField(rdybus_template_ctl, value, modified);
}
void CQzbiConfigInfo::SetRcvRdyCtl(uint32_t value)
{
    StoreField(rcv_rdy_ctl, value, modified);
}
void CQzbiConfigInfo::SetXmitRdyCtl(uint32_t value)
{
    StoreField(xmit_rdy_ctl, value, modified);
}
void CQzbiConfigInfo::SetFpReadyWait(uint32_t value)
{
    StoreField(fp_ready_wait, value, modified);
}
void CQzbiConfigInfo::SetTemplateProg1(uint32_t value)
{
    StoreField(rdybus_template_prog1, value, modified);
}
void CQzbiConfigInfo::SetTemplateProg2(uint32_t value)
{
    StoreField(rdybus_template_prog2, value, modified);
}
void CQzbiConfigInfo::SetTemplateProg3(uint32_t value)
{
    StoreField(rdybus_template_prog3, value, modified);
}
void CQzbiConfigInfo::SetSynchCountDefault(uint32_t value)
{
    StoreField(rdybus_synch_count_default, value, modified);
}
void CQzbiConfigInfo::SetEndianMode(int mode)
{
    // Mode 0 sets bit 5 and mode 1 clears it; another mode keeps the word. The SDRAM record's
    // endian bit works the other way round.
    uint32_t word = mode == 0   ? rdybus_template_ctl | 0x20u
                    : mode == 1 ? rdybus_template_ctl & ~0x20u
                                : rdybus_template_ctl;
    StoreField(rdybus_template_ctl, word, modified);
}

uint32_t CPciConfigInfo::MemoryWindowMask(int index)
{
    // Index 0 has no mask bits, and an index outside the table is answered the same way. Index 1
    // gives 0x40000, index 2 0xC0000 and index 3 0x1C0000.
    if (index <= 0 || index >= kMemoryWindows)
        return 0;
    // Bits 18 up to 17 + index.
    return ((1u << index) - 1u) << 18;
}

uint32_t CPciConfigInfo::DramWindowMask(int index)
{
    // The last index means that there is no DRAM window. Its mask has bit 31 set and does not
    // follow the pattern of the others.
    if (index == kDramWindows - 1)
        return 0x8FFC0000u;
    return MemoryWindowMask(index);
}

void CPciConfigInfo::SetTemplateName(const std::string& name)
{
    StoreField(template_name, name, modified);
}
void CPciConfigInfo::SetInitConfigSpace(bool value)
{
    // This choice and the next feed no derived word, so they need no update; they are consulted
    // when the configuration lines are made.
    StoreField(init_config_space, value, modified);
}
void CPciConfigInfo::SetPerformCfi(bool value)
{
    StoreField(perform_cfi, value, modified);
}

// Each choice below feeds derived words: they follow only a real change,
// so that a new record keeps zero in every word until then.
#define PCI_SETTER(Setter, field, Type, ...)                                                                 \
    void CPciConfigInfo::Setter(Type value)                                                                  \
    {                                                                                                        \
        if (field == value)                                                                                  \
            return;                                                                                          \
        field = value;                                                                                       \
        modified = true;                                                                                     \
        __VA_ARGS__;                                                                                         \
    }
// A window index and its base address lead to the same update, which computes the register from
// both. The address is kept as entered, so the two can be set in either order, and a smaller
// window later brings back address bits that a larger one had masked out.
PCI_SETTER(SetEnableIoSpace, enable_io_space, bool, UpdateCmdStat())
PCI_SETTER(SetEnableMemSpace, enable_mem_space, bool, UpdateCmdStat())
PCI_SETTER(SetEnableMaster, enable_master, bool, UpdateCmdStat())
PCI_SETTER(SetEnableMasterWriteInvalidate, enable_master_write_invalidate, bool, UpdateCmdStat())
PCI_SETTER(SetEnablePciCentralFunction, enable_pci_central_function, bool, UpdateCfn())
PCI_SETTER(SetEnablePciBusArbiter, enable_pci_bus_arbiter, bool, UpdateCfn())
PCI_SETTER(SetDramWindowIndex, dram_window_index, int, UpdateDramBar())
PCI_SETTER(SetMemoryWindowIndex, memory_window_index, int, UpdateMemBar())
PCI_SETTER(SetDramBaseAddr, dram_base_addr, uint32_t, UpdateDramBar())
PCI_SETTER(SetIoBaseAddr, io_base_addr, uint32_t, UpdateIoBar())
PCI_SETTER(SetMemBaseAddr, mem_base_addr, uint32_t, UpdateMemBar())
#undef PCI_SETTER

void CPciConfigInfo::SetDramWindowSize(uint32_t mask)
{
    // Turns a mask back into its index by trying the table in order. A mask that no index produces
    // leaves the record unchanged.
    for (int i = 0; i < kDramWindows; ++i)
        if (DramWindowMask(i) == mask)
            return SetDramWindowIndex(i);
}
void CPciConfigInfo::SetMemoryWindowSize(uint32_t mask)
{
    // Mask 0 finds index 0 and 0x40000 finds index 1; the index setter then recomputes the
    // register if the index is a new one.
    for (int i = 0; i < kMemoryWindows; ++i)
        if (MemoryWindowMask(i) == mask)
            return SetMemoryWindowIndex(i);
}

void CPciConfigInfo::UpdateMemBar()
{
    // The mask is refreshed first because the base address below is cut with it.
    csr_base_addr_mask = MemoryWindowMask(memory_window_index);
    // The low seven bits are dropped for every window, as the smallest is 128 bytes. With base
    // 0x12345678, index 0 gives 0x12345600. Index 2 also clears bits 18 and 19 here and bits 4 to
    // 17 below, which with the prefetch bit gives 0x12300008.
    uint32_t bar = mem_base_addr & ~csr_base_addr_mask & ~0x7Fu;
    // A window above 128 bytes starts on its own size: bits 4-17 are the
    // window's, and bit 3 marks the memory prefetchable.
    if (memory_window_index > 0)
        bar = (bar & ~0x3FFF0u) | 0x8u;
    pci_mem_bar = bar;
}

void CPciConfigInfo::UpdateDramBar()
{
    // The mask is stored for the last index too, since the configuration lines send it even when
    // there is no window.
    dram_base_addr_mask = DramWindowMask(dram_window_index);
    if (dram_window_index == kDramWindows - 1) {
        pci_dram_bar = 0;  // no DRAM window
        return;
    }
    // Bits 27 to 14 of the base survive, less those the window covers, and bit 3 is added while
    // the mask's top bit is clear. With index 0, whose mask is 0, base 0xC0005000 becomes
    // 0x00004008.
    pci_dram_bar =
        (dram_base_addr & ~dram_base_addr_mask & 0x0FFFC000u) | ((dram_base_addr_mask >> 31) ? 0 : 0x8u);
}

void CPciConfigInfo::UpdateIoBar()
{
    // The low seven bits are cleared and bit 0 marks the register as an I/O base address, as PCI
    // defines it: 0x1234 becomes 0x1201.
    pci_io_bar = (io_base_addr & ~0x7Fu) | 0x1u;
}

void CPciConfigInfo::UpdateCmdStat()
{
    // These are the enable bits of the PCI command register. Bit 3 is not offered, so all four
    // choices together give 0x17.
    pci_cmd_stat = (enable_io_space ? 0x1u : 0) | (enable_mem_space ? 0x2u : 0) | (enable_master ? 0x4u : 0) |
                   (enable_master_write_invalidate ? 0x10u : 0);
}

void CPciConfigInfo::UpdateCfn()
{
    // Both choices on give 3. The word is rebuilt from the two flags, so no other bit survives in
    // it.
    pci_cfn = (enable_pci_central_function ? 0x1u : 0) | (enable_pci_bus_arbiter ? 0x2u : 0);
}

namespace {

std::vector<TemplateValue> PciValues(CPciConfigInfo& p)
{
    // The position of the pointer tells the value's type: first a 32-bit word, then an int, then a
    // bool. The two window size entries hold table indexes, not sizes. The derived registers are
    // left out because they can be recomputed, and the central function and arbiter choices are
    // not part of a template.
    return {{"InitConfigSpace", nullptr, nullptr, &p.init_config_space},
            {"PerformCfi", nullptr, nullptr, &p.perform_cfi},
            {"EnableIoSpace", nullptr, nullptr, &p.enable_io_space},
            {"EnableMaster", nullptr, nullptr, &p.enable_master},
            {"EnableMasterWriteInvalidate", nullptr, nullptr, &p.enable_master_write_invalidate},
            {"EnableMemSpace", nullptr, nullptr, &p.enable_mem_space},
            {"DramWindowSize", nullptr, &p.dram_window_index},
            {"MemoryWindowSize", nullptr, &p.memory_window_index},
            {"DramBaseAddrEdit", &p.dram_base_addr},
            {"IoBaseAddrEdit", &p.io_base_addr},
            {"MemBaseAddrEdit", &p.mem_base_addr}};
}

}  // namespace

void CPciConfigInfo::SaveTemplate(const std::string& name)
{
    // The name goes through the setter here, so saving passes the modified flag along, unlike the
    // SDRAM and SRAM templates.
    SaveValues(
        kPciTemplates, name, [&] { SetTemplateName(name); }, PciValues(*this));
}

void CPciConfigInfo::LoadTemplate(const std::string& name)
{
    // Reading overwrites both indexes in place, so the old ones have to be noted beforehand to be
    // restorable.
    int dram_before = dram_window_index, memory_before = memory_window_index;
    if (!LoadValues(
            kPciTemplates, name, [&] { SetTemplateName(name); }, PciValues(*this)))
        return;
    // A stored window index outside its table names no window: the record
    // keeps its own, as for any value that cannot be read.
    if (dram_window_index < 0 || dram_window_index >= kDramWindows || memory_window_index < 0 ||
        memory_window_index >= kMemoryWindows) {
        // Both indexes go back together, even if only one was out of range; the other loaded
        // values stay.
        dram_window_index = dram_before;
        memory_window_index = memory_before;
        ErrorReporter().ReportFatalError(CFatalError(IDS_TEMPLATE_READ_FAILED));
    }
    // The values arrived without their setters, so the registers still reflect the old choices
    // until these calls. The central function word needs none, as its two choices are not in the
    // template.
    UpdateMemBar();
    UpdateDramBar();
    UpdateIoBar();
    UpdateCmdStat();
}

void CPciConfigInfo::DeleteTemplate(const std::string& name)
{
    DeleteValues(kPciTemplates, name, template_name, modified);
}

std::string CPciConfigInfo::GetCfnLine(const std::string& prefix) const
{
    return Format("dep %sPCI_CFN = %d", prefix.c_str(), static_cast<int>(pci_cfn));
}

std::vector<std::string> CPciConfigInfo::GetConfigSpaceLines(const std::string& chip_name) const
{
    std::vector<std::string> lines;
    // Without this choice the list is empty, and the other boxes have no effect on it.
    if (!init_config_space)
        return lines;
    // Formats one write request; size is the number of bytes written, 4 for a full word.
    auto request = [&](uint32_t address, uint32_t value, int size) {
        lines.push_back(Format("amba_add_req(\"%s\", 1, 0x%x, %d, 1, 0, 0x%x);", chip_name.c_str(), address,
                               size, value));
    };
    // The PCI unit decodes configuration word 0x100 as the DRAM window's
    // mask and word 0xF8 as the CSR (memory) window's mask.
    request(0x42000100, dram_base_addr_mask, 4);
    request(0x420000F8, csr_base_addr_mask, 4);
    request(0x4200013C, 0x201, 4);
    if (perform_cfi) {
        // A base address is sent only when its space is enabled.
        if (enable_io_space)
            request(0x42000014, pci_io_bar, 4);
        // The one memory space choice covers both the memory window and the DRAM window.
        if (enable_mem_space) {
            request(0x42000010, pci_mem_bar, 4);
            request(0x42000018, pci_dram_bar, 4);
        }
        // The command word follows the base addresses it switches on. It is two bytes long because
        // the upper half of this configuration word is the PCI status register.
        request(0x42000004, pci_cmd_stat, 2);
    }
    return lines;
}

bool CPciConfigInfo::WritesBaseAddress() const
{
    // Repeats the conditions under which GetConfigSpaceLines sends a base address, so a change to
    // those conditions has to be made in both places.
    return init_config_space && perform_cfi && (enable_io_space || enable_mem_space);
}

void CSdramConfigInfo::SetTemplateName(const std::string& name)
{
    StoreField(template_name, name, modified);
}
void CSdramConfigInfo::SetSdramCsr(uint32_t value)
{
    // Bit 0 is always stripped, so 0x7 is stored as 0x6. The field setters for this word touch
    // bits 1 and 2 only and cannot bring it back.
    StoreField(sdram_csr, value & ~1u, modified);
}
void CSdramConfigInfo::SetMeminit(uint32_t value)
{
    StoreField(sdram_meminit, value, modified);
}
void CSdramConfigInfo::SetMemctl0(uint32_t value)
{
    StoreField(sdram_memctl0, value, modified);
}
void CSdramConfigInfo::SetMemctl1(uint32_t value)
{
    StoreField(sdram_memctl1, value, modified);
}
void CSdramConfigInfo::SetSdramUnits(int megabytes)
{
    StoreField(sdram_units, megabytes, modified);
}
void CSdramConfigInfo::SetEndianMode(int mode)
{
    // Mode 1 sets bit 1 and mode 0 clears it; another mode keeps the word as it is.
    uint32_t word = mode == 1 ? sdram_csr | 0x2u : mode == 0 ? sdram_csr & ~0x2u : sdram_csr;
    StoreField(sdram_csr, word, modified);
}

void CSramConfigInfo::SetSramCsr(uint32_t value)
{
    StoreField(sram_csr, value, modified);
}
void CSramConfigInfo::SetSlowportConfig(uint32_t value)
{
    StoreField(slowport_config, value, modified);
}
void CSramConfigInfo::SetSlowConfig(uint32_t value)
{
    StoreField(slow_config, value, modified);
}
void CSramConfigInfo::SetBootConfig(uint32_t value)
{
    StoreField(boot_config, value, modified);
}
void CSramConfigInfo::SetNumSramBanks(int banks)
{
    StoreField(num_sram_banks, banks, modified);
}
void CSramConfigInfo::SetNumBootRomBanks(int banks)
{
    StoreField(num_boot_rom_banks, banks, modified);
}
void CSramConfigInfo::SetSlowPortTemplateName(const std::string& name)
{
    StoreField(slow_port_template_name, name, modified);
}
void CSramConfigInfo::SetBootRomTemplateName(const std::string& name)
{
    StoreField(boot_rom_template_name, name, modified);
}
void CSramConfigInfo::SetSramBankSizeCode(int code)
{
    // The code fills bits 11 to 8, so code 8 becomes 0x800. The record is marked even when the
    // same code is set again.
    sram_csr = (sram_csr & ~0xF00u) | ((static_cast<uint32_t>(code) & 0xFu) << 8);
    modified = true;
}
void CSramConfigInfo::SetBootRomSizeCode(int code)
{
    // The code fills bits 14 to 12, so code 4 becomes 0x4000. The three-bit mask keeps it clear of
    // bit 15, the bank switch bit.
    sram_csr = (sram_csr & ~0x7000u) | ((static_cast<uint32_t>(code) & 0x7u) << 12);
    modified = true;
}

void CClockFrequencies::SetCustomCoreClock(int mhz)
{
    StoreField(custom_core_clock, mhz, modified);
}
void CClockFrequencies::SetUseStandardFreq(bool use)
{
    StoreField(use_standard_freq, use, modified);
}
bool CClockFrequencies::SetStandardFreqIndex(int index)
{
    // The text is looked up only to test the index. One outside the table is refused with false,
    // and the record keeps its old index.
    std::string text;
    if (!GetStandardFreqText(index, text))
        return false;
    StoreField(standard_freq_index, index, modified);
    return true;
}
void CClockFrequencies::SetQzBusClock(int mhz)
{
    StoreField(qz_bus_clock, mhz, modified);
}
void CClockFrequencies::SetPciBusClock(int mhz)
{
    StoreField(pci_bus_clock, mhz, modified);
}
void CClockFrequencies::SetCoreClockCode(int code)
{
    // Codes 0, 1, 2 and 4 choose a custom clock in MHz, and an unknown code changes nothing. The
    // fields are assigned directly, so the modified flag is left alone.
    switch (code) {
    case 0:
        custom_core_clock = 166;
        use_standard_freq = false;
        break;
    case 1:
        custom_core_clock = 200;
        use_standard_freq = false;
        break;
    case 2:
        custom_core_clock = 266;
        use_standard_freq = false;
        break;
    case 4:
        custom_core_clock = 233;
        use_standard_freq = false;
        break;
    case 3:
        use_standard_freq = true;
        // Entry 16 of the standard table is 165.890 MHz, which GetCoreClock reports as 166.
        standard_freq_index = 16;
        break;
    default: break;
    }
}

// The two devices are stored independently; that device 2 can be edited only while device 1 is on
// is decided by TransactorEnablingOf, not here.
void CPciTransactorConfigInfo::SetDevice1Enable(bool value)
{
    StoreField(device1_enable, value, modified);
}
void CPciTransactorConfigInfo::SetSlave1StartAddr(uint32_t value)
{
    StoreField(slave1_start_addr, value, modified);
}
void CPciTransactorConfigInfo::SetSlave1Size(uint32_t value)
{
    StoreField(slave1_size, value, modified);
}
void CPciTransactorConfigInfo::SetDevice2Enable(bool value)
{
    StoreField(device2_enable, value, modified);
}
void CPciTransactorConfigInfo::SetSlave2StartAddr(uint32_t value)
{
    StoreField(slave2_start_addr, value, modified);
}
void CPciTransactorConfigInfo::SetSlave2Size(uint32_t value)
{
    StoreField(slave2_size, value, modified);
}

// ZE rav interface fields. Bits that no field names travel unchanged.

void CQzbiConfigInfo::SetStatusMode(int mode)
{
    // The arguments are the word, the field's lowest bit, its unshifted mask and the value. Mode 1
    // sets bit 6 and any other mode clears it.
    StoreBits(rdybus_template_ctl, 6, 1, mode == 1, modified);
}
void CQzbiConfigInfo::SetSharedBusMode(int mode)
{
    StoreBits(rdybus_template_ctl, 7, 1, mode == 1, modified);
}
void CQzbiConfigInfo::SetRdybusRole(int role)
{
    // Reversed against its neighbours: role 0 sets the bit and any other role clears it.
    StoreBits(rdybus_template_ctl, 8, 1, role == 0, modified);
}
void CQzbiConfigInfo::SetBusMode(int mode)
{
    StoreBits(rdybus_template_ctl, 9, 1, mode == 1, modified);
}
void CQzbiConfigInfo::SetMacTimingMode(int mode)
{
    // Mode 0 is the one that sets this bit, as with the role above.
    StoreBits(rdybus_template_ctl, 10, 1, mode == 0, modified);
}
void CQzbiConfigInfo::SetSequencerEnable(bool enable)
{
    StoreBits(rdybus_template_ctl, 11, 1, enable, modified);
}
void CQzbiConfigInfo::SetFastPortMode(int mode)
{
    // The mask 3 makes this a two-bit field, bits 14 and 13 of the receive word.
    StoreBits(rcv_rdy_ctl, 13, 3, mode, modified);
}
void CQzbiConfigInfo::SetRxPushRegisters(bool push)
{
    StoreBits(rcv_rdy_ctl, 9, 1, push, modified);
}
void CQzbiConfigInfo::SetRxPreventTime(int code)
{
    // Bits 12 to 10, between the push bit and the fast port mode.
    StoreBits(rcv_rdy_ctl, 10, 7, code, modified);
}
void CQzbiConfigInfo::SetRxPushCount(int count)
{
    // The count is stored as it is in bits 7 and 6. A count of 3 with the push bit on, the signal
    // on and thread 5 gives 0xC0 + 0x200 + 0x20 + 0x05 = 0x2E5.
    StoreBits(rcv_rdy_ctl, 6, 3, count, modified);
}
void CQzbiConfigInfo::SetRxSignalThread(int signal)
{
    // Only the low byte of the argument decides, and any nonzero value there sets the single bit.
    StoreBits(rcv_rdy_ctl, 5, 1, (signal & 0xFF) != 0, modified);
}
void CQzbiConfigInfo::SetRxSignalledThread(int thread)
{
    // Five bits hold thread numbers 0 to 31.
    StoreBits(rcv_rdy_ctl, 0, 0x1F, thread, modified);
}
void CQzbiConfigInfo::SetTxPushRegisters(bool push)
{
    // The transmit word places push, count, signal and thread at the same bits as the receive
    // word.
    StoreBits(xmit_rdy_ctl, 9, 1, push, modified);
}
void CQzbiConfigInfo::SetTxPushCount(int count)
{
    StoreBits(xmit_rdy_ctl, 6, 3, count, modified);
}
void CQzbiConfigInfo::SetTxSignalThread(bool signal)
{
    StoreBits(xmit_rdy_ctl, 5, 1, signal, modified);
}
void CQzbiConfigInfo::SetTxSignalledThread(int thread)
{
    StoreBits(xmit_rdy_ctl, 0, 0x1F, thread, modified);
}
void CQzbiConfigInfo::SetDualValidBit(int enable)
{
    // The low byte is tested for nonzero, as for the receive signal.
    StoreBits(xmit_rdy_ctl, 11, 1, (enable & 0xFF) != 0, modified);
}
void CQzbiConfigInfo::SetFastPort1Wait(int cycles)
{
    // Both waits share one word, port 1 in bits 3 to 0 and port 2 in bits 11 to 8, so each can be
    // 0 to 15 cycles.
    StoreBits(fp_ready_wait, 0, 0xF, cycles, modified);
}
void CQzbiConfigInfo::SetFastPort2Wait(int cycles)
{
    StoreBits(fp_ready_wait, 8, 0xF, cycles, modified);
}

int CQzbiConfigInfo::GetProgramByte(int index) const
{
    // An index outside the twelve instructions reads as 0. That is also the code of Flwctl, so the
    // result cannot serve as an error sign.
    if (index < 0 || index > 11)
        return 0;
    const uint32_t words[] = {rdybus_template_prog1, rdybus_template_prog2, rdybus_template_prog3};
    // Uses the same byte order as PackSeqProgram: index 5 is bits 15 to 8 of the second word.
    return static_cast<int>((words[index / 4] >> (8 * (index % 4))) & 0xFF);
}

namespace {

std::vector<TemplateValue> QzbiValues(CQzbiConfigInfo& q)
{
    // Whole register words are stored, so bits that no dialog field names travel with the template
    // too.
    return {{"RdybusTemplateCtl", &q.rdybus_template_ctl},
            {"RcvRdyCtl", &q.rcv_rdy_ctl},
            {"XmitRdyCtl", &q.xmit_rdy_ctl},
            {"FpReadyWait", &q.fp_ready_wait},
            {"RdybusSynchCountDefault", &q.rdybus_synch_count_default},
            {"ProgramValid", nullptr, nullptr, &q.program_valid},
            {"RdybusTemplateProg1", &q.rdybus_template_prog1},
            {"RdybusTemplateProg2", &q.rdybus_template_prog2},
            {"RdybusTemplateProg3", &q.rdybus_template_prog3}};
}

}  // namespace

void CQzbiConfigInfo::SaveTemplate(const std::string& name)
{
    SaveValues(
        kQzbiTemplates, name, [&] { SetTemplateName(name); }, QzbiValues(*this));
}
void CQzbiConfigInfo::LoadTemplate(const std::string& name)
{
    // The loaded words are the registers themselves, so nothing has to be recomputed afterwards.
    LoadValues(
        kQzbiTemplates, name, [&] { SetTemplateName(name); }, QzbiValues(*this));
}
void CQzbiConfigInfo::DeleteTemplate(const std::string& name)
{
    DeleteValues(kQzbiTemplates, name, template_name, modified);
}

std::vector<std::string> CQzbiConfigInfo::GetStartupLines(const std::string& prefix) const
{
    const char* p = prefix.c_str();
    // The two port waits share a word in the record but go out as separate lines: 0x0503 gives 3
    // for port 1 and 5 for port 2.
    return {Format("dep %sfbi.fbus.rdybus_template_ctl=0x%x", p, rdybus_template_ctl),
            Format("dep %sfbi.rec_ready_control=0x%x", p, rcv_rdy_ctl),
            Format("dep %sfbi.xmit_ready_control=0x%x", p, xmit_rdy_ctl),
            Format("dep %sfbi.fbus.fp1_wait_count_csr=0x%x", p, fp_ready_wait & 0xF),
            Format("dep %sfbi.fbus.fp2_wait_count_csr=0x%x", p, (fp_ready_wait >> 8) & 0xF),
            Format("dep %sfbi.fbus.rdybus_template_ctl1=0x%x", p, rdybus_template_prog1),
            Format("dep %sfbi.fbus.rdybus_template_ctl2=0x%x", p, rdybus_template_prog2),
            Format("dep %sfbi.fbus.rdybus_template_ctl3=0x%x", p, rdybus_template_prog3),
            Format("dep %sfbi.fbus.rdy_synch_count_default=0x%x", p, rdybus_synch_count_default)};
}

// SDRAM timing fields: the dialog hands in codes, already turned from the
// numbers it offers; each is cut to its field.

void CSdramConfigInfo::SetCrcEnable(bool enable)
{
    // CRC is bit 2 of the same word that holds the endian bit, and neither setter disturbs the
    // other.
    StoreBits(sdram_csr, 2, 1, enable, modified);
}

// This setter and the next four fill the first control word from bit 27 down to bit 0. RFRSH has
// twelve bits and the others four each; bits 31 to 28 are left as they are.
void CSdramConfigInfo::SetRfrsh(int code)
{
    StoreBits(sdram_memctl0, 16, 0xFFF, code, modified);
}
void CSdramConfigInfo::SetBurstl(int code)
{
    StoreBits(sdram_memctl0, 12, 0xF, code, modified);
}
void CSdramConfigInfo::SetCasl(int code)
{
    StoreBits(sdram_memctl0, 8, 0xF, code, modified);
}
void CSdramConfigInfo::SetRowAdrWidth(int code)
{
    StoreBits(sdram_memctl0, 4, 0xF, code, modified);
}
void CSdramConfigInfo::SetColAdrWidth(int code)
{
    StoreBits(sdram_memctl0, 0, 0xF, code, modified);
}
// From here to SetTrp, eight four-bit fields cover the whole second control word, highest bits
// first. Setting them to 1 through 8 in this order gives 0x12345678.
void CSdramConfigInfo::SetTrwt(int code)
{
    StoreBits(sdram_memctl1, 28, 0xF, code, modified);
}
void CSdramConfigInfo::SetTdpl(int code)
{
    StoreBits(sdram_memctl1, 24, 0xF, code, modified);
}
void CSdramConfigInfo::SetTdqz(int code)
{
    StoreBits(sdram_memctl1, 20, 0xF, code, modified);
}
void CSdramConfigInfo::SetTrc(int code)
{
    StoreBits(sdram_memctl1, 16, 0xF, code, modified);
}
void CSdramConfigInfo::SetTrrd(int code)
{
    StoreBits(sdram_memctl1, 12, 0xF, code, modified);
}
void CSdramConfigInfo::SetTrcd(int code)
{
    StoreBits(sdram_memctl1, 8, 0xF, code, modified);
}
void CSdramConfigInfo::SetTrasmin(int code)
{
    StoreBits(sdram_memctl1, 4, 0xF, code, modified);
}
void CSdramConfigInfo::SetTrp(int code)
{
    StoreBits(sdram_memctl1, 0, 0xF, code, modified);
}
// The initialisation word holds this code in bits 23 to 20, the refresh code in bits 19 to 16 and
// the delay in the low half. Bits 31 to 24 keep their value.
void CSdramConfigInfo::SetTrsc(int code)
{
    StoreBits(sdram_meminit, 20, 0xF, code, modified);
}
void CSdramConfigInfo::SetInitRfrsh(int code)
{
    StoreBits(sdram_meminit, 16, 0xF, code, modified);
}
void CSdramConfigInfo::SetInitDelay(int code)
{
    // The delay has sixteen bits, so the largest that can be stored is 65535.
    StoreBits(sdram_meminit, 0, 0xFFFF, code, modified);
}

namespace {

std::vector<TemplateValue> SdramValues(CSdramConfigInfo& d)
{
    // The control and status word and the memory size are not listed, so loading a timing template
    // leaves the endian mode, CRC and size alone.
    return {{"SdramMeminit", &d.sdram_meminit},
            {"SdramMemctl0", &d.sdram_memctl0},
            {"SdramMemctl1", &d.sdram_memctl1}};
}

}  // namespace

// Saving does not make the project differ from its file; loading does.
void CSdramConfigInfo::SaveTemplate(const std::string& name)
{
    // The name is assigned directly because SetTemplateName would bring the modified flag into it.
    SaveValues(
        kSdramTemplates, name, [&] { template_name = name; }, SdramValues(*this));
}
void CSdramConfigInfo::LoadTemplate(const std::string& name)
{
    // The flag is set as soon as the key is open, so the record counts as modified even if a value
    // then cannot be read.
    LoadValues(
        kSdramTemplates, name, [&] { template_name = name, modified = true; }, SdramValues(*this));
}
void CSdramConfigInfo::DeleteTemplate(const std::string& name)
{
    DeleteValues(kSdramTemplates, name, template_name, modified);
}

std::string CSdramConfigInfo::GetMemInitLine(const std::string& prefix, bool tag) const
{
    // The size is in megabytes: with the tag, an empty prefix and 64 units the line is
    // "mem_init/tag sdram 64m".
    return Format("mem_init%s %ssdram %dm", tag ? "/tag" : "", prefix.c_str(), sdram_units);
}

std::string CSdramConfigInfo::GetStartupLine(const std::string& chip_name) const
{
    // The words are printed in hexadecimal without a leading "0x".
    return Format("sdram_config/sdram_csr=%x/sdram_meminit=%x/sdram_memctl0=%x/sdram_memctl1=%x %s",
                  sdram_csr, sdram_meminit, sdram_memctl0, sdram_memctl1, chip_name.c_str());
}

// SRAM unit: the pipe and bank switch bits always mark the record, as the
// memory page sets them whether or not they change.

void CSramConfigInfo::SetPipeline()
{
    // Bit 16 is clear for pipelined parts and set for flow-through ones, so this call and
    // SetFlowthrough undo each other.
    sram_csr &= ~0x10000u;
    modified = true;
}
void CSramConfigInfo::SetFlowthrough()
{
    sram_csr |= 0x10000u;
    modified = true;
}
void CSramConfigInfo::SetBankSwitchWait(bool wait)
{
    // Bit 15 sits directly above the boot ROM size code, which its own setter confines to bits 14
    // to 12.
    sram_csr = WithBits(sram_csr, 15, 1, wait);
    modified = true;
}

// The four slow-port timings take one byte each, from this one in the low byte up to SetSrwa in
// the high byte. Cycles 1, 2, 3, 4 in that order give 0x04030201, and a number above 255 keeps
// only its low eight bits.
void CSramConfigInfo::SetSced(int cycles)
{
    StoreBits(slowport_config, 0, 0xFF, cycles, modified);
}
void CSramConfigInfo::SetSrwd(int cycles)
{
    StoreBits(slowport_config, 8, 0xFF, cycles, modified);
}
void CSramConfigInfo::SetScea(int cycles)
{
    StoreBits(slowport_config, 16, 0xFF, cycles, modified);
}
void CSramConfigInfo::SetSrwa(int cycles)
{
    StoreBits(slowport_config, 24, 0xFF, cycles, modified);
}
void CSramConfigInfo::SetScc(int cycles)
{
    // The slow-port cycle count is the low byte of the shared slow word; SetBcc writes the boot
    // ROM's count into the byte above it.
    StoreBits(slow_config, 0, 0xFF, cycles, modified);
}
void CSramConfigInfo::SetBcc(int cycles)
{
    StoreBits(slow_config, 8, 0xFF, cycles, modified);
}
// The boot ROM word is laid out like the slow-port word, one byte per timing from the low end.
void CSramConfigInfo::SetBced(int cycles)
{
    StoreBits(boot_config, 0, 0xFF, cycles, modified);
}
void CSramConfigInfo::SetBrwd(int cycles)
{
    StoreBits(boot_config, 8, 0xFF, cycles, modified);
}
void CSramConfigInfo::SetBcea(int cycles)
{
    StoreBits(boot_config, 16, 0xFF, cycles, modified);
}
void CSramConfigInfo::SetBrwa(int cycles)
{
    StoreBits(boot_config, 24, 0xFF, cycles, modified);
}

namespace {

// The slow word is shared: a slow-port template brings back its cycle
// count (bits 7:0), a boot-ROM template its own (bits 15:8). Saving does
// not make the project differ from its file; loading does.
void LoadSramTemplate(const char* type, const std::string& name, const char* word_name, uint32_t& word,
                      uint32_t& slow_config, int slow_shift, std::string& template_name, bool& modified)
{
    // The stored slow word is read into a local so that only the template's own byte is merged.
    // With slow_config 0x0A05, a boot ROM template holding 0x1407 gives 0x1405: its byte 0x14 is
    // taken and the slow port's 0x05 stays. The merge happens only when the whole load succeeded.
    uint32_t stored_slow = 0;
    if (LoadValues(type, name, [&] { template_name = name, modified = true; },
                   {{word_name, &word}, {"SramSlowConfig", &stored_slow}}))
        slow_config = WithBits(slow_config, slow_shift, 0xFF, stored_slow >> slow_shift);
}

}  // namespace

void CSramConfigInfo::SaveSlowPortTemplate(const std::string& name)
{
    // The whole slow word is saved, including the boot ROM's byte, which loading this template
    // later ignores.
    SaveValues(kSlowPortTemplates, name, [&] { slow_port_template_name = name; },
               {{"SramSlowPortConfig", &slowport_config}, {"SramSlowConfig", &slow_config}});
}
void CSramConfigInfo::LoadSlowPortTemplate(const std::string& name)
{
    // Shift 0 selects the low byte of the slow word as this template's own.
    LoadSramTemplate(kSlowPortTemplates, name, "SramSlowPortConfig", slowport_config, slow_config, 0,
                     slow_port_template_name, modified);
}
void CSramConfigInfo::DeleteSlowPortTemplate(const std::string& name)
{
    DeleteValues(kSlowPortTemplates, name, slow_port_template_name, modified);
}
void CSramConfigInfo::SaveBootRomTemplate(const std::string& name)
{
    SaveValues(kBootRomTemplates, name, [&] { boot_rom_template_name = name; },
               {{"SramBootConfig", &boot_config}, {"SramSlowConfig", &slow_config}});
}
void CSramConfigInfo::LoadBootRomTemplate(const std::string& name)
{
    // Shift 8 selects bits 15 to 8, so the slow port's cycle count survives the load.
    LoadSramTemplate(kBootRomTemplates, name, "SramBootConfig", boot_config, slow_config, 8,
                     boot_rom_template_name, modified);
}
void CSramConfigInfo::DeleteBootRomTemplate(const std::string& name)
{
    DeleteValues(kBootRomTemplates, name, boot_rom_template_name, modified);
}

std::vector<std::string> CSramConfigInfo::GetMemInitLines(const std::string& prefix, bool tag_sram,
                                                          bool tag_flash) const
{
    // The sizes are computed in bytes and printed in kilobytes, so a 2 MB boot ROM reads "2048k".
    // The SRAM line comes first, and the boot ROM goes by the name flash.
    return {Format("mem_init%s %ssram %dk", tag_sram ? "/tag" : "", prefix.c_str(),
                   static_cast<int>(GetSramSize() / 1024)),
            Format("mem_init%s %sflash %dk", tag_flash ? "/tag" : "", prefix.c_str(),
                   static_cast<int>(GetBootRomSize() / 1024))};
}

std::string CSramConfigInfo::GetStartupLine(const std::string& chip_name) const
{
    return Format(
        "sram_config/sram_csr=%x/sram_slowport_config=%x/sram_slow_config=%x/sram_boot_config=%x %s",
        sram_csr, slowport_config, slow_config, boot_config, chip_name.c_str());
}

namespace {

// The text keeps three decimals for display, while mhz is the rounded whole number used for the
// clock command. An entry's position is the index that records store, so inserting or reordering
// entries would change the meaning of saved indexes.
struct StandardFreq {
    const char* text;
    int mhz;
};

// What the chip's PLL makes of its 3.6864 MHz oscillator, by PLL_CFG.
const StandardFreq kStandardFreqs[] = {{"29.491", 29},   {"36.865", 37},   {"44.237", 44},   {"51.610", 52},
                                       {"58.982", 59},   {"66.355", 66},   {"73.728", 74},   {"81.101", 81},
                                       {"88.474", 88},   {"95.846", 96},   {"103.219", 103}, {"110.592", 111},
                                       {"132.710", 133}, {"147.456", 147}, {"154.829", 155}, {"162.202", 162},
                                       {"165.890", 166}, {"176.947", 177}, {"191.693", 192}, {"199.066", 199},
                                       {"206.438", 206}, {"221.184", 221}, {"232.243", 232}};
constexpr int kNumStandardFreqs = sizeof kStandardFreqs / sizeof kStandardFreqs[0];
// Has to stay inside the table, because GetCoreClock uses it without a further test.
constexpr int kDefaultStandardIndex = 16;

}  // namespace

bool GetStandardFreqText(int index, std::string& text)
{
    // A refused index leaves text unchanged; SetStandardFreqIndex relies on the same test.
    if (index < 0 || index >= kNumStandardFreqs)
        return false;
    text = kStandardFreqs[index].text;
    return true;
}

int CClockFrequencies::GetCoreClock() const
{
    // The custom clock is returned as stored, with no range applied.
    if (!use_standard_freq)
        return custom_core_clock;
    // An index from a hand-edited file that is not in the table runs the
    // chip at the default frequency rather than at an arbitrary one.
    int index = standard_freq_index >= 0 && standard_freq_index < kNumStandardFreqs ? standard_freq_index
                                                                                    : kDefaultStandardIndex;
    // Index 0 gives 29, and an index such as 99 falls back to entry 16 and gives 166.
    return kStandardFreqs[index].mhz;
}

std::string CClockFrequencies::GetStartupLine() const
{
    // The order is core, QZ bus, PCI bus, in whole MHz. Standard index 16 with bus clocks 80 and
    // 66 gives "set_clk_freq 166 80 66".
    return Format("set_clk_freq %d %d %d", GetCoreClock(), qz_bus_clock, pci_bus_clock);
}

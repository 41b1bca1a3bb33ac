#include "gui/board/config_info.h"

#include "gui/board/store_field.h"

void CQzbiConfigInfo::SetTemplateName(const std::string& name) { StoreField(template_name, name, modified); }
void CQzbiConfigInfo::SetProgramValid(bool valid) { StoreField(program_valid, valid, modified); }
void CQzbiConfigInfo::SetRdybusTemplateCtl(uint32_t value) { StoreField(rdybus_template_ctl, value, modified); }
void CQzbiConfigInfo::SetRcvRdyCtl(uint32_t value) { StoreField(rcv_rdy_ctl, value, modified); }
void CQzbiConfigInfo::SetXmitRdyCtl(uint32_t value) { StoreField(xmit_rdy_ctl, value, modified); }
void CQzbiConfigInfo::SetFpReadyWait(uint32_t value) { StoreField(fp_ready_wait, value, modified); }
void CQzbiConfigInfo::SetRdybusTemplateProg1(uint32_t value) { StoreField(rdybus_template_prog1, value, modified); }
void CQzbiConfigInfo::SetRdybusTemplateProg2(uint32_t value) { StoreField(rdybus_template_prog2, value, modified); }
void CQzbiConfigInfo::SetRdybusTemplateProg3(uint32_t value) { StoreField(rdybus_template_prog3, value, modified); }
void CQzbiConfigInfo::SetRdybusSynchCountDefault(uint32_t value)
{
    StoreField(rdybus_synch_count_default, value, modified);
}
void CQzbiConfigInfo::SetEndianMode(int mode)
{
    uint32_t word = mode == 0 ? rdybus_template_ctl | 0x20u : mode == 1 ? rdybus_template_ctl & ~0x20u
                                                                        : rdybus_template_ctl;
    StoreField(rdybus_template_ctl, word, modified);
}

uint32_t CPciConfigInfo::MemoryWindowMask(int index)
{
    if (index <= 0 || index >= kMemoryWindows) return 0;
    // Bits 18 up to 17 + index.
    return ((1u << index) - 1u) << 18;
}

uint32_t CPciConfigInfo::DramWindowMask(int index)
{
    if (index == kDramWindows - 1) return 0x8FFC0000u;
    return MemoryWindowMask(index);
}

void CPciConfigInfo::SetTemplateName(const std::string& name) { StoreField(template_name, name, modified); }
void CPciConfigInfo::SetInitConfigSpace(bool value) { StoreField(init_config_space, value, modified); }
void CPciConfigInfo::SetPerformCfi(bool value) { StoreField(perform_cfi, value, modified); }
void CPciConfigInfo::SetEnableIoSpace(bool value) { StoreField(enable_io_space, value, modified); }
void CPciConfigInfo::SetEnableMaster(bool value) { StoreField(enable_master, value, modified); }
void CPciConfigInfo::SetEnableMasterWriteInvalidate(bool value)
{
    StoreField(enable_master_write_invalidate, value, modified);
}
void CPciConfigInfo::SetEnableMemSpace(bool value) { StoreField(enable_mem_space, value, modified); }
void CPciConfigInfo::SetDramWindowMask(uint32_t mask)
{
    for (int i = 0; i < kDramWindows; ++i)
        if (DramWindowMask(i) == mask) return StoreField(dram_window_index, i, modified);
}
void CPciConfigInfo::SetMemoryWindowMask(uint32_t mask)
{
    for (int i = 0; i < kMemoryWindows; ++i)
        if (MemoryWindowMask(i) == mask) return StoreField(memory_window_index, i, modified);
}
void CPciConfigInfo::SetDramBaseAddr(uint32_t value) { StoreField(dram_base_addr, value, modified); }
void CPciConfigInfo::SetIoBaseAddr(uint32_t value) { StoreField(io_base_addr, value, modified); }
void CPciConfigInfo::SetMemBaseAddr(uint32_t value) { StoreField(mem_base_addr, value, modified); }
void CPciConfigInfo::SetEnablePciBusArbiter(bool value) { StoreField(enable_pci_bus_arbiter, value, modified); }
void CPciConfigInfo::SetEnablePciCentralFunction(bool value)
{
    StoreField(enable_pci_central_function, value, modified);
}

void CSdramConfigInfo::SetTemplateName(const std::string& name) { StoreField(template_name, name, modified); }
void CSdramConfigInfo::SetSdramCsr(uint32_t value) { StoreField(sdram_csr, value & ~1u, modified); }
void CSdramConfigInfo::SetSdramMeminit(uint32_t value) { StoreField(sdram_meminit, value, modified); }
void CSdramConfigInfo::SetSdramMemctl0(uint32_t value) { StoreField(sdram_memctl0, value, modified); }
void CSdramConfigInfo::SetSdramMemctl1(uint32_t value) { StoreField(sdram_memctl1, value, modified); }
void CSdramConfigInfo::SetSdramUnits(int megabytes) { StoreField(sdram_units, megabytes, modified); }
void CSdramConfigInfo::SetEndianMode(int mode)
{
    uint32_t word = mode == 1 ? sdram_csr | 0x2u : mode == 0 ? sdram_csr & ~0x2u : sdram_csr;
    StoreField(sdram_csr, word, modified);
}

void CSramConfigInfo::SetSramCsr(uint32_t value) { StoreField(sram_csr, value, modified); }
void CSramConfigInfo::SetSlowportConfig(uint32_t value) { StoreField(slowport_config, value, modified); }
void CSramConfigInfo::SetSlowConfig(uint32_t value) { StoreField(slow_config, value, modified); }
void CSramConfigInfo::SetBootConfig(uint32_t value) { StoreField(boot_config, value, modified); }
void CSramConfigInfo::SetNumSramBanks(int banks) { StoreField(num_sram_banks, banks, modified); }
void CSramConfigInfo::SetNumBootRomBanks(int banks) { StoreField(num_boot_rom_banks, banks, modified); }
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
    sram_csr = (sram_csr & ~0xF00u) | ((static_cast<uint32_t>(code) & 0xFu) << 8);
    modified = true;
}
void CSramConfigInfo::SetBootRomSizeCode(int code)
{
    sram_csr = (sram_csr & ~0x7000u) | ((static_cast<uint32_t>(code) & 0x7u) << 12);
    modified = true;
}

void CClockFrequencies::SetCustomCoreClock(int mhz) { StoreField(custom_core_clock, mhz, modified); }
void CClockFrequencies::SetStandardFreqIndex(int index) { StoreField(standard_freq_index, index, modified); }
void CClockFrequencies::SetQzBusClock(int mhz) { StoreField(qz_bus_clock, mhz, modified); }
void CClockFrequencies::SetPciBusClock(int mhz) { StoreField(pci_bus_clock, mhz, modified); }
void CClockFrequencies::SetCoreClockCode(int code)
{
    switch (code) {
    case 0: custom_core_clock = 166; use_standard_freq = false; break;
    case 1: custom_core_clock = 200; use_standard_freq = false; break;
    case 2: custom_core_clock = 266; use_standard_freq = false; break;
    case 4: custom_core_clock = 233; use_standard_freq = false; break;
    case 3: use_standard_freq = true; standard_freq_index = 16; break;
    default: break;
    }
}

void CPciTransactorConfigInfo::SetDevice1Enable(bool value) { StoreField(device1_enable, value, modified); }
void CPciTransactorConfigInfo::SetSlave1StartAddr(uint32_t value) { StoreField(slave1_start_addr, value, modified); }
void CPciTransactorConfigInfo::SetSlave1Size(uint32_t value) { StoreField(slave1_size, value, modified); }
void CPciTransactorConfigInfo::SetDevice2Enable(bool value) { StoreField(device2_enable, value, modified); }
void CPciTransactorConfigInfo::SetSlave2StartAddr(uint32_t value) { StoreField(slave2_start_addr, value, modified); }
void CPciTransactorConfigInfo::SetSlave2Size(uint32_t value) { StoreField(slave2_size, value, modified); }

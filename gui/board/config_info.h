// Per-chip configuration records (ZE Rav interface, PCI, SDRAM, SRAM) and
// the project-wide clock and PCI transactor records: the values a project
// keeps and hands to the simulator at start-up. Every setter stores only a
// changed value and then raises the record's modified flag.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CChip;

class CQzbiConfigInfo {
public:
    CChip* owner = nullptr;
    bool modified = false;
    std::string template_name;
    bool program_valid = false;
    uint32_t rdybus_template_ctl = 0x100;
    uint32_t rcv_rdy_ctl = 0xC0;
    uint32_t xmit_rdy_ctl = 0xC0;
    uint32_t fp_ready_wait = 0;
    uint32_t rdybus_template_prog1 = 0;
    uint32_t rdybus_template_prog2 = 0;
    uint32_t rdybus_template_prog3 = 0;
    uint32_t rdybus_synch_count_default = 0;

    void SetTemplateName(const std::string& name);
    void SetProgramValid(bool valid);
    void SetTemplateCtl(uint32_t value);
    void SetRcvRdyCtl(uint32_t value);
    void SetXmitRdyCtl(uint32_t value);
    void SetFpReadyWait(uint32_t value);
    void SetTemplateProg1(uint32_t value);
    void SetTemplateProg2(uint32_t value);
    void SetTemplateProg3(uint32_t value);
    void SetSynchCountDefault(uint32_t value);
    // Mode 0 is little endian: bit 5 of the template control word set.
    void SetEndianMode(int mode);

    // Field setters: the one field replaced, the rest of its word kept.
    void SetStatusMode(int mode);     // 1: the MAC returns no status
    void SetSharedBusMode(int mode);  // 1: several chips share the bus
    void SetRdybusRole(int role);     // 0: ready-bus master
    void SetBusMode(int mode);        // 1: 64-bit bidirectional
    void SetMacTimingMode(int mode);  // 0: one or two MAC devices
    void SetSequencerEnable(bool enable);
    void SetFastPortMode(int mode);
    void SetRxPushRegisters(bool push);
    void SetRxPreventTime(int code);
    void SetRxPushCount(int count);
    void SetRxSignalThread(int signal);
    void SetRxSignalledThread(int thread);
    void SetTxPushRegisters(bool push);
    void SetTxPushCount(int count);
    void SetTxSignalThread(bool signal);
    void SetTxSignalledThread(int thread);
    void SetDualValidBit(int enable);
    void SetFastPort1Wait(int cycles);
    void SetFastPort2Wait(int cycles);

    // Sequencer instruction 0-11: byte index % 4 of program word index / 4.
    int GetProgramByte(int index) const;
    int GetFastPortMode() const { return static_cast<int>((rcv_rdy_ctl >> 13) & 3); }

    // Templates of the type "QZBI Configuration".
    void SaveTemplate(const std::string& name);
    void LoadTemplate(const std::string& name);
    void DeleteTemplate(const std::string& name);

    // The simulator's deposits of these words, for the chip whose state
    // names begin with prefix (the chip name and ".", or empty).
    std::vector<std::string> GetStartupLines(const std::string& prefix) const;
};

class CPciConfigInfo {
public:
    // Window masks by index; the DRAM table has a twelfth entry.
    static constexpr int kMemoryWindows = 11;
    static constexpr int kDramWindows = 12;
    static uint32_t MemoryWindowMask(int index);
    static uint32_t DramWindowMask(int index);

    CChip* owner = nullptr;
    bool modified = false;
    std::string template_name;
    bool init_config_space = false;
    bool perform_cfi = false;
    bool enable_io_space = false;
    bool enable_master = false;
    bool enable_master_write_invalidate = false;
    bool enable_mem_space = false;
    int dram_window_index = 0;
    int memory_window_index = 0;
    uint32_t dram_base_addr = 0;
    uint32_t io_base_addr = 0;
    uint32_t mem_base_addr = 0;
    bool enable_pci_bus_arbiter = false;
    bool enable_pci_central_function = false;

    void SetTemplateName(const std::string& name);
    void SetInitConfigSpace(bool value);
    void SetPerformCfi(bool value);
    void SetEnableIoSpace(bool value);
    void SetEnableMaster(bool value);
    void SetEnableMasterWriteInvalidate(bool value);
    void SetEnableMemSpace(bool value);
    void SetDramWindowIndex(int index);
    void SetMemoryWindowIndex(int index);
    // A mask that is not in its table changes nothing.
    void SetDramWindowSize(uint32_t mask);
    void SetMemoryWindowSize(uint32_t mask);
    void SetDramBaseAddr(uint32_t value);
    void SetIoBaseAddr(uint32_t value);
    void SetMemBaseAddr(uint32_t value);
    void SetEnablePciBusArbiter(bool value);
    void SetEnablePciCentralFunction(bool value);

    // The words the chip is set up with, derived from the choices above
    // each time a choice changes (a new record holds zero in all).
    uint32_t pci_mem_bar = 0;
    uint32_t pci_io_bar = 0;
    uint32_t pci_dram_bar = 0;
    uint32_t dram_base_addr_mask = 0;
    uint32_t csr_base_addr_mask = 0;
    uint32_t pci_cmd_stat = 0;
    uint32_t pci_cfn = 0;

    // Templates of the type "PCI Configuration".
    void SaveTemplate(const std::string& name);
    void LoadTemplate(const std::string& name);
    void DeleteTemplate(const std::string& name);

    // The deposit of PCI_CFN for the chip whose state names begin with
    // prefix.
    std::string GetCfnLine(const std::string& prefix) const;
    // The configuration-space requests for the named chip: none unless
    // the configuration space is initialised.
    std::vector<std::string> GetConfigSpaceLines(const std::string& chip_name) const;
    // Whether those requests write a base address, so that start-up waits
    // for the chip's command register.
    bool WritesBaseAddress() const;

private:
    void UpdateMemBar();
    void UpdateDramBar();
    void UpdateIoBar();
    void UpdateCmdStat();
    void UpdateCfn();
};

class CSdramConfigInfo {
public:
    CChip* owner = nullptr;
    bool modified = false;
    std::string template_name;
    uint32_t sdram_csr = 0x00000002;
    uint32_t sdram_meminit = 0;
    uint32_t sdram_memctl0 = 0x000082C9;
    uint32_t sdram_memctl1 = 0x00202141;
    int sdram_units = 32;  // megabytes

    void SetTemplateName(const std::string& name);
    // Bit 0 of the control word is always 0.
    void SetSdramCsr(uint32_t value);
    void SetMeminit(uint32_t value);
    void SetMemctl0(uint32_t value);
    void SetMemctl1(uint32_t value);
    void SetSdramUnits(int megabytes);
    // Mode 1 is big endian: bit 1 of the control word set.
    void SetEndianMode(int mode);
    void SetCrcEnable(bool enable);

    // Timing fields: the code given, cut to the field's width.
    void SetRfrsh(int code);
    void SetBurstl(int code);
    void SetCasl(int code);
    void SetRowAdrWidth(int code);
    void SetColAdrWidth(int code);
    void SetTrwt(int code);
    void SetTdpl(int code);
    void SetTdqz(int code);
    void SetTrc(int code);
    void SetTrrd(int code);
    void SetTrcd(int code);
    void SetTrasmin(int code);
    void SetTrp(int code);
    void SetTrsc(int code);
    void SetInitRfrsh(int code);
    void SetInitDelay(int code);

    // Templates of the type "Sdram Configuration": the three timing words.
    void SaveTemplate(const std::string& name);
    void LoadTemplate(const std::string& name);
    void DeleteTemplate(const std::string& name);

    // The simulator's commands: the memory's size ("/tag" when tagged)
    // for the chip whose state names begin with prefix, and its words for
    // the named chip.
    std::string GetMemInitLine(const std::string& prefix, bool tag) const;
    std::string GetStartupLine(const std::string& chip_name) const;
};

class CSramConfigInfo {
public:
    CChip* owner = nullptr;
    bool modified = false;
    uint32_t sram_csr = 0x00004800;
    uint32_t slowport_config = 0x313F0502;
    uint32_t slow_config = 0x000A2341;
    uint32_t boot_config = 0x1C200904;
    int num_sram_banks = 2;
    int num_boot_rom_banks = 1;
    std::string slow_port_template_name;
    std::string boot_rom_template_name;

    void SetSramCsr(uint32_t value);
    void SetSlowportConfig(uint32_t value);
    void SetSlowConfig(uint32_t value);
    void SetBootConfig(uint32_t value);
    void SetNumSramBanks(int banks);
    void SetNumBootRomBanks(int banks);
    void SetSlowPortTemplateName(const std::string& name);
    void SetBootRomTemplateName(const std::string& name);
    // Bank sizes live in the control word: bits 11:8 in 128 KB units,
    // bits 14:12 in 512 KB units. Setting a code always marks the record.
    void SetSramBankSizeCode(int code);
    void SetBootRomSizeCode(int code);
    int GetSramBankSizeCode() const { return static_cast<int>((sram_csr >> 8) & 0xF); }
    int GetBootRomSizeCode() const { return static_cast<int>((sram_csr >> 12) & 0x7); }
    int64_t GetSramSize() const { return int64_t{num_sram_banks} * GetSramBankSizeCode() * 128 * 1024; }
    int64_t GetBootRomSize() const { return int64_t{num_boot_rom_banks} * GetBootRomSizeCode() * 512 * 1024; }

    // Bit 16 of the control word: 0 pipelined, 1 flow-through; bit 15 the
    // bank switch wait. These always mark the record.
    void SetPipeline();
    void SetFlowthrough();
    void SetBankSwitchWait(bool wait);

    // Timing bytes of the slow-port, slow and boot words.
    void SetSced(int cycles);
    void SetSrwd(int cycles);
    void SetScea(int cycles);
    void SetSrwa(int cycles);
    void SetScc(int cycles);
    void SetBcc(int cycles);
    void SetBced(int cycles);
    void SetBrwd(int cycles);
    void SetBcea(int cycles);
    void SetBrwa(int cycles);

    // Templates of the types "SlowPort Configuration" and "Boot ROM
    // Configuration"; the slow word they share brings back only its own
    // cycle count.
    void SaveSlowPortTemplate(const std::string& name);
    void LoadSlowPortTemplate(const std::string& name);
    void DeleteSlowPortTemplate(const std::string& name);
    void SaveBootRomTemplate(const std::string& name);
    void LoadBootRomTemplate(const std::string& name);
    void DeleteBootRomTemplate(const std::string& name);

    // The simulator's commands: the SRAM's and the flash's sizes in
    // kilobytes for the chip whose state names begin with prefix, and the
    // four words for the named chip.
    std::vector<std::string> GetMemInitLines(const std::string& prefix, bool tag_sram, bool tag_flash) const;
    std::string GetStartupLine(const std::string& chip_name) const;
};

class CClockFrequencies {
public:
    bool modified = false;
    bool use_standard_freq = true;
    int standard_freq_index = 16;
    int custom_core_clock = 166;
    int qz_bus_clock = 66;
    int pci_bus_clock = 83;

    void SetCustomCoreClock(int mhz);
    void SetUseStandardFreq(bool use);
    // False, keeping the index, for one outside the standard table (a
    // hand-edited project file): the chip never runs at a made-up clock.
    bool SetStandardFreqIndex(int index);
    void SetQzBusClock(int mhz);
    void SetPciBusClock(int mhz);
    // The core clock code of older project files.
    void SetCoreClockCode(int code);

    // MHz: the standard table's value at the index, or the custom clock.
    int GetCoreClock() const;
    // The simulator's clock command.
    std::string GetStartupLine() const;
};

// The text of a standard core frequency; false for an index outside the
// table.
bool GetStandardFreqText(int index, std::string& text);

class CProject;

class CPciTransactorConfigInfo {
public:
    CProject* owner = nullptr;
    bool modified = false;
    bool device1_enable = false;
    uint32_t slave1_start_addr = 0;
    uint32_t slave1_size = 0;
    bool device2_enable = false;
    uint32_t slave2_start_addr = 0;
    uint32_t slave2_size = 0;

    void SetDevice1Enable(bool value);
    void SetSlave1StartAddr(uint32_t value);
    void SetSlave1Size(uint32_t value);
    void SetDevice2Enable(bool value);
    void SetSlave2StartAddr(uint32_t value);
    void SetSlave2Size(uint32_t value);
};

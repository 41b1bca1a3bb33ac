// The element catalogue: every chip element known by name (CSRs by
// category, receive and transmit FIFOs, pins, the memories), built from the
// built-in tables and amended once from the alias file "ForgedeskAlias.txt"
// in the program's folder. The watches, the code windows and both debuggers
// look elements up here; the hardware debugger has it make the console
// states of a chip's CSRs and FIFOs.
#pragma once

#include "gui/debug/elements/elements.h"
#include "gui/debug/watch.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

template <class T>
struct CElementList {
    std::vector<std::unique_ptr<T>> items;
    // Some element is available on hardware / in simulation.
    bool hardware = false;
    bool simulation = false;
};

class CElementCatalog : public IElementNames {
public:
    CElementCatalog();
    ~CElementCatalog() override;

    // The built-in elements, then the alias file of the folder (the
    // program's when empty), then the lists' availability.
    void Load(const std::string& folder = std::string());
    void BuildDefaults();
    // A missing file is no error; a faulty one is reported once and the
    // elements read before the fault stay.
    void ReadAliasFile(const std::string& path);
    void ComputeAvailability();

    // The name in lower case, compared exactly, list by list.
    bool FindElement(const std::string& name, CElement*& element, bool include_memories) const;
    bool IsSimulationElement(const std::string& name, CElement*& element, bool include_memories) const;
    bool IsHardwareElement(const std::string& name, CElement*& element, bool include_memories) const;
    bool IsElementName(const std::string& lower_name) const override;

    void CreateChipCsrConsoleStates(CChip& chip);
    void CreateFifoConsoleStates(CChip& chip);

    CElementList<CMicroEngineCSReg>& EngineCsrs() { return engine_csrs_; }
    CElementList<CChipCSReg>& FbiCsrs() { return fbi_csrs_; }
    CElementList<CChipCSReg>& PciCsrs() { return pci_csrs_; }
    CElementList<CChipCSReg>& MemoryCsrs() { return memory_csrs_; }
    CElementList<CChipCSReg>& CoreCsrs() { return core_csrs_; }
    CElementList<CRFifo>& ReceiveFifos() { return rfifos_; }
    CElementList<CTFifo>& TransmitFifos() { return tfifos_; }
    CElementList<CChipCSReg>& OtherCsrs() { return other_csrs_; }
    CElementList<CPin>& Pins() { return pins_; }
    const std::vector<CElement*>& Memories() const { return memories_; }
    CSram* GetSram() const { return sram_; }
    CSdram* GetSdram() const { return sdram_; }
    CFlash* GetFlash() const { return flash_; }
    CScratchPad* GetScratchPad() const { return scratchpad_; }
    CMicroStore* GetMicroStore() const { return microstore_; }
    int GetLineNumber() const { return line_number_; }

private:
    enum Category { kEngine, kFbi, kPci, kMemory, kCore, kRFifo, kTFifo, kOther };

    void ReadHeader();
    // The next line that is not empty nor a comment, leading blanks gone.
    void ReadLine();
    bool LineBegins(const char* marker) const;
    [[noreturn]] void ReportParseError(const char* message) const;
    void ReadCsrSection();
    void ReadPinSection();
    void ReadCategory(Category category);
    void ParseElementLine(std::string& name, int& qualifier, int& access, std::string& state_text) const;
    void ParseFifoLine(std::string& name, std::string& state_text) const;
    CElementList<CChipCSReg>& ChipList(Category category);
    void AddHardwareInfo(CElementList<CChipCSReg>& list, const char* name, uint32_t address, int access);
    void CloseFile();

    int line_number_ = 0;
    std::string file_path_;
    char line_[256] = {};
    std::FILE* file_ = nullptr;

    CElementList<CMicroEngineCSReg> engine_csrs_;
    CElementList<CChipCSReg> fbi_csrs_;
    CElementList<CChipCSReg> pci_csrs_;
    CElementList<CChipCSReg> memory_csrs_;
    CElementList<CChipCSReg> core_csrs_;
    CElementList<CRFifo> rfifos_;
    CElementList<CTFifo> tfifos_;
    CElementList<CChipCSReg> other_csrs_;
    CElementList<CPin> pins_;
    std::vector<std::unique_ptr<CElement>> memory_storage_;
    std::vector<CElement*> memories_;
    CSram* sram_ = nullptr;
    CSdram* sdram_ = nullptr;
    CFlash* flash_ = nullptr;
    CScratchPad* scratchpad_ = nullptr;
    CMicroStore* microstore_ = nullptr;
};

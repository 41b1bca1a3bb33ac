// The System Configuration sheet: the chip type and clocks, every chip's
// memories, ZE rav interface and PCI interface, and the multi-chip ZE Rav
// set-up, edited on copies of the project's records. The project manager
// makes the copies and takes them back after OK; the ZE Rav page writes
// the project's system configuration itself on OK.
#pragma once

#include "gui/board/windows/config_widgets.h"
#include "gui/shell/controls/property_sheet.h"
#include "gui/shell/project/project_mgr.h"

#include <vector>

class CClockFrequencyPage;
class CMemoryConfigPage;
class CPCIConfigPage;
class CProject;
class CQZBIConfigPage;
class CQzBusConfigPage;

class CSystemConfigSheet : public CPropertySheet {
public:
    CSystemConfigSheet(CProject& project, CSystemConfigCopies& copies, const CConfigContext& context,
                       QWidget* parent = nullptr);

    CProject& Project() const { return project_; }
    std::vector<CChipConfigInfo>& Configs() const { return copies_.configs; }
    CSystemConfigCopies& Copies() const { return copies_; }
    const CConfigContext& Context() const { return context_; }
    // The chip type the Chip page shows (the project's until it is opened).
    int ChipType() const;

    CClockFrequencyPage* ChipPage() const { return chip_; }
    CMemoryConfigPage* MemoryPage() const { return memory_; }
    CQZBIConfigPage* QzbiPage() const { return qzbi_; }
    CPCIConfigPage* PciPage() const { return pci_; }
    CQzBusConfigPage* QzBusPage() const { return qzbus_; }

    // The page the next sheet opens on, for the program run: each page
    // sets it when it becomes active.
    static int& LastPage();
    void PageActivated(CPropertyPage* page);

private:
    CProject& project_;
    CSystemConfigCopies& copies_;
    CConfigContext context_;
    CClockFrequencyPage* chip_;
    CMemoryConfigPage* memory_;
    CQZBIConfigPage* qzbi_;
    CPCIConfigPage* pci_;
    CQzBusConfigPage* qzbus_;
};

// The sheet over the copies, modal; true for OK.
bool RunSystemConfigSheet(CProject& project, CSystemConfigCopies& copies, const CConfigContext& context,
                          QWidget* parent);

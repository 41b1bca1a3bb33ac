/*
 * Builds the modal System Configuration sheet from five property pages and runs it. The sheet
 * keeps references to the caller's project and copies, so both must outlive it, while the context
 * is copied. Each page is given the sheet itself. The index of the page last activated sits in a
 * function-level static, so the next sheet opens where the previous one was left.
 */
#include "gui/board/windows/system_config_sheet.h"

#include "gui/board/windows/chip_page.h"
#include "gui/board/windows/memory_page.h"
#include "gui/board/windows/pci_page.h"
#include "gui/board/windows/qzbi_page.h"
#include "gui/board/windows/qzbus_config_page.h"
#include "gui/shell/core/strings.h"

#include <QPushButton>

CSystemConfigSheet::CSystemConfigSheet(CProject& project, CSystemConfigCopies& copies,
                                       const CConfigContext& context, QWidget* parent)
    : CPropertySheet(LoadString(IDS_SYSTEM_CONFIGURATION), parent), project_(project), copies_(copies),
      context_(context)
{
    setObjectName("SystemConfiguration");
    chip_ = new CClockFrequencyPage(*this);
    memory_ = new CMemoryConfigPage(*this);
    qzbi_ = new CQZBIConfigPage(*this);
    pci_ = new CPCIConfigPage(*this);
    qzbus_ = new CQzBusConfigPage(*this);
    for (CPropertyPage* page : std::initializer_list<CPropertyPage*>{chip_, memory_, qzbi_, pci_, qzbus_})
        AddPage(page);
    // OK takes Cancel's place and Cancel Apply's: the sheet has no Apply.
    ApplyButton()->hide();
    // This runs after the pages are added, because GetPageCount() bounds the remembered index; one
    // past the end falls back to page 0.
    SetActivePage(LastPage() < GetPageCount() ? LastPage() : 0);
}

int CSystemConfigSheet::ChipType() const
{
    return chip_->ChipType();
}

int& CSystemConfigSheet::LastPage()
{
    static int page = 0;
    return page;
}

// A page that is not in the sheet matches nothing and leaves the remembered index alone.
void CSystemConfigSheet::PageActivated(CPropertyPage* page)
{
    for (int i = 0; i < GetPageCount(); ++i)
        if (GetPage(i) == page)
            LastPage() = i;
}

bool RunSystemConfigSheet(CProject& project, CSystemConfigCopies& copies, const CConfigContext& context,
                          QWidget* parent)
{
    CSystemConfigSheet sheet(project, copies, context, parent);
    return sheet.exec() == QDialog::Accepted;
}

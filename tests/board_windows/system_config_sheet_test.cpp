// The System Configuration sheet through the project manager's command:
// OK hands the copies back, Cancel changes nothing, the sheet reopens on
// the page used last; the Chip and QZBus pages and the bus binding
// dialogs.
#include "gui/board/windows/bus_dialogs.h"
#include "gui/board/windows/chip_page.h"
#include "gui/board/windows/qzbus_config_page.h"
#include "gui/board/windows/system_config_sheet.h"
#include "gui/debug/chip.h"
#include "gui/shell/core/strings.h"

#include "board_windows_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

namespace {

using SystemConfigSheet = BoardWindows;

// Runs the command; the sheet is shown, act works on it and says whether
// to press OK.
void RunSheet(CProjectMgr& projects, CProject& project, const std::function<bool(CSystemConfigSheet&)>& act,
              CConfigContext context = {})
{
    // The sheet lives only inside this callback and edits the copies it is given, not the project.
    // The value returned tells the command whether to take them over.
    projects.OnSystemConfiguration([&](CSystemConfigCopies& copies) {
        CSystemConfigSheet sheet(project, copies, context);
        // show() does not block as exec() would, so act can work on the open sheet straight away,
        // without a nested event loop.
        sheet.show();
        const bool ok = act(sheet);
        // The real buttons are clicked, not accept() or reject(), so that the checks made at OK
        // run too.
        if (ok)
            sheet.OkButton()->click();
        else
            sheet.CancelButton()->click();
        // An OK that was refused leaves the sheet open and its result is not Accepted, so the
        // command gets false, just as for Cancel.
        return sheet.result() == QDialog::Accepted;
    });
}

// Edits on every page but the QZBus page.
void EditEveryPage(CSystemConfigSheet& sheet)
{
    // The page numbers follow the order of the tabs: 0 Chip, 1 Memory, 2 ZE Rav Interface, 3 PCI
    // Interface, 4 QZBus.
    sheet.SetActivePage(0);
    sheet.ChipPage()->custom->click();
    // The edit is disabled while a standard frequency is chosen, so the custom choice has to be
    // clicked first.
    sheet.ChipPage()->custom_edit->setText("200");
    sheet.SetActivePage(1);
    Control<QSpinBox>(&sheet, 1093)->setValue(64);
    sheet.SetActivePage(2);
    Click(&sheet, 1977);  // little endian
    sheet.SetActivePage(3);
    Click(&sheet, 1987);  // initialise the configuration space
}

TEST_F(SystemConfigSheet, CancelChangesNothingOkWritesTheProject)
{
    NewProject({"c0", "c1"});
    // This is a copy by value, taken before the sheet runs, so the check after Cancel compares
    // against the old clocks and not against the live ones.
    const CClockFrequencies clocks = p->ClockFrequencies();
    RunSheet(*projects, *p, [](CSystemConfigSheet& sheet) {
        EditEveryPage(sheet);
        return false;
    });
    EXPECT_EQ(p->ClockFrequencies().GetCoreClock(), clocks.GetCoreClock());
    // The reference stays bound through the second run, so the checks after OK read the new values
    // through it. That works only while OK writes into the chip's existing record.
    const CChipConfigInfo& c0 = p->ChipPointers()[0]->GetConfigInfo();
    EXPECT_EQ(c0.sdram.sdram_units, 32);
    EXPECT_EQ(c0.qzbi.rdybus_template_ctl, 0x100u);
    EXPECT_FALSE(c0.pci.init_config_space);
    EXPECT_FALSE(p->IsModified());

    // These are the same edits as before with only the closing button changed. Their arrival in
    // the project now shows that the cancelled run had real edits to discard.
    RunSheet(*projects, *p, [](CSystemConfigSheet& sheet) {
        EditEveryPage(sheet);
        return true;
    });
    EXPECT_EQ(p->ClockFrequencies().GetCoreClock(), 200);
    EXPECT_FALSE(p->ClockFrequencies().use_standard_freq);
    EXPECT_EQ(c0.sdram.sdram_units, 64);
    EXPECT_EQ(c0.qzbi.rdybus_template_ctl, 0x120u);  // little endian sets bit 5
    EXPECT_TRUE(c0.pci.init_config_space);
    EXPECT_TRUE(p->IsModified());
    // The other chip was not shown and keeps its records.
    EXPECT_EQ(p->ChipPointers()[1]->GetConfigInfo().sdram.sdram_units, 32);
    EXPECT_EQ(prompt.asked, std::vector<std::string>{});
}

TEST_F(SystemConfigSheet, ReopensOnThePageUsedLastWithoutApply)
{
    NewProject({""});
    // The last page is shared by all sheets and outlives each of them, so the test sets its own
    // start instead of depending on which test ran before.
    CSystemConfigSheet::LastPage() = 0;
    RunSheet(*projects, *p, [](CSystemConfigSheet& sheet) {
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        EXPECT_FALSE(sheet.ApplyButton()->isVisible());
        EXPECT_EQ(sheet.windowTitle(), "System Configuration");
        const QStringList captions = {"Chip", "Memory", "ZE Rav Interface", "PCI Interface", "QZBus"};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(sheet.Tabs()->tabText(i), captions[i]);
        // The page is changed through the tab widget, as a user does it, and the sheet is then
        // cancelled: the page is remembered without an OK.
        sheet.Tabs()->setCurrentIndex(3);
        return false;
    });
    RunSheet(*projects, *p, [](CSystemConfigSheet& sheet) {
        // The sheet's own index and the tab widget's index are both checked, since the restored
        // page must show in each.
        EXPECT_EQ(sheet.GetActiveIndex(), 3);
        EXPECT_EQ(sheet.Tabs()->currentIndex(), 3);
        return false;
    });
    // Put back to the first page so that later tests in this process do not open on the PCI page.
    CSystemConfigSheet::LastPage() = 0;
}

TEST_F(SystemConfigSheet, ChipPageClocksAndChipType)
{
    NewProject({""});
    CSystemConfigSheet::LastPage() = 0;
    RunSheet(*projects, *p, [this](CSystemConfigSheet& sheet) {
        CClockFrequencyPage* page = sheet.ChipPage();
        EXPECT_FALSE(page->type5->isVisibleTo(page));  // no third chip type without its definitions
        EXPECT_TRUE(page->type1->isChecked());
        EXPECT_TRUE(page->standard->isChecked());
        EXPECT_EQ(page->standard_list->count(), 23);
        EXPECT_EQ(page->standard_list->currentIndex(), 16);
        EXPECT_EQ(page->pll_cfg->text(), "0x00000010");
        EXPECT_FALSE(page->custom_edit->isEnabled());
        page->custom->click();
        EXPECT_EQ(page->pll_cfg->text(), "------");
        EXPECT_TRUE(page->custom_edit->isEnabled());
        EXPECT_FALSE(page->standard_list->isEnabled());
        // A bus clock out of range is refused when its edit is left.
        page->qzbus_edit->setText("400");
        // QLineEdit::setText does not emit editingFinished, which normally comes from Return or
        // from losing the focus, so the test emits it by hand to trigger the range check.
        emit page->qzbus_edit->editingFinished();
        EXPECT_EQ(prompt.asked.back(), "Please enter an integer between 0 and 366.");
        // The refused 400 stays out of the copies: they still hold the 66 from before the edit.
        EXPECT_EQ(sheet.Copies().clocks.qz_bus_clock, 66);
        // OK keeps the sheet open while it is wrong.
        sheet.OkButton()->click();
        EXPECT_TRUE(sheet.isVisible());
        page->qzbus_edit->setText("100");
        emit page->qzbus_edit->editingFinished();
        EXPECT_EQ(sheet.Copies().clocks.qz_bus_clock, 100);
        // The list is disabled under the custom choice, so the standard one is restored before an
        // entry is chosen. Entry 12 then gives the core clock of 133 checked after OK, while the
        // bus clock of 100 is kept.
        page->standard->click();
        Choose(page->standard_list, 12);
        page->type3->click();
        return true;
    });
    EXPECT_EQ(p->ClockFrequencies().GetCoreClock(), 133);
    EXPECT_EQ(p->ClockFrequencies().qz_bus_clock, 100);
    EXPECT_EQ(p->GetChipType(), 3);
    EXPECT_EQ(p->ChipPointers()[0]->GetEngine(0).GetMicrostoreSize(), 2048);
    // With the definitions, and while debugging.
    RunSheet(*projects, *p,
             [](CSystemConfigSheet& sheet) {
                 CClockFrequencyPage* page = sheet.ChipPage();
                 EXPECT_TRUE(page->type5->isVisibleTo(page));
                 // This sheet starts from what the first run wrote to the project, hence type 3
                 // and not the initial type 1.
                 EXPECT_TRUE(page->type3->isChecked());
                 EXPECT_FALSE(page->type1->isEnabled());
                 EXPECT_FALSE(page->qzbus_edit->isEnabled());
                 EXPECT_FALSE(page->standard_list->isEnabled());
                 return false;
             },
             {true, true, true});
}

TEST_F(SystemConfigSheet, QzBusPageTemplatesAndBusNames)
{
    NewProject({"a", "b", "c"});
    // Presetting the last page makes the sheet open directly on the QZBus page, index 4.
    CSystemConfigSheet::LastPage() = 4;
    RunSheet(*projects, *p, [this](CSystemConfigSheet& sheet) {
        CQzBusConfigPage* page = sheet.QzBusPage();
        EXPECT_TRUE(page->no_xsw->isChecked());
        EXPECT_FALSE(page->templates->isEnabled());
        EXPECT_FALSE(page->chips->isEnabled());
        EXPECT_FALSE(page->description->isEnabled());
        EXPECT_TRUE(page->advanced->isEnabled());
        // findText returns -1 for a text that is not in the list, so 0 or more means the template
        // is offered.
        EXPECT_GE(page->templates->findText("Two chips, one XSW"), 0);
        // A template without a chosen name is refused at OK.
        page->use_xsw->click();
        EXPECT_TRUE(page->templates->isEnabled());
        EXPECT_FALSE(page->advanced->isEnabled());
        sheet.OkButton()->click();
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(prompt.asked.back(),
                  "You must select a template name or select \"No QZB5150 to Configure\". ");
        // A template for two chips does not fit three: the warning, and the
        // stored configuration comes back.
        Choose(page->templates, "Two chips, one XSW");
        EXPECT_EQ(prompt.asked.back(),
                  "Template not consistent with number of QNV chips\nDeselecting current template.");
        // The choice made by the click on use_xsw is undone as well, so the page is back in the
        // state it opened with.
        EXPECT_FALSE(page->Working().use_config);
        EXPECT_TRUE(page->no_xsw->isChecked());
        // No QZB5150: every chip's buses are named after it.
        for (CChipConfigInfo& c : sheet.Configs())
            c.SetFbusName("a");
        // This choice is already on after the refused template, so the renaming has to follow from
        // the click itself and not from a change of state.
        page->no_xsw->click();
        // Chips b and c carry the proof, since all the FBus names were just set to "a", which is
        // already right for the first chip.
        for (CChipConfigInfo& c : sheet.Configs()) {
            EXPECT_EQ(c.GetFbusName(), c.GetName());
            EXPECT_EQ(c.GetRdybusName(), c.GetName());
        }
        EXPECT_TRUE(page->chips->text().isEmpty());
        return false;
    });
    EXPECT_FALSE(p->XswConfig().use_config);
    CSystemConfigSheet::LastPage() = 0;
}

TEST_F(SystemConfigSheet, QzBusTemplateForTheChipsIsTakenOnOk)
{
    NewProject({"a", "b"});
    CSystemConfigSheet::LastPage() = 4;
    std::string opened;
    // The function that opens documents is shared by all pages. It is saved and replaced by one
    // that only records the path, so that the test can tell whether a document was opened.
    auto old_open = CQzBusConfigPage::OpenDocument();
    CQzBusConfigPage::OpenDocument() = [&](const std::string& path) { opened = path; };
    RunSheet(*projects, *p, [&](CSystemConfigSheet& sheet) {
        CQzBusConfigPage* page = sheet.QzBusPage();
        page->use_xsw->click();
        Choose(page->templates, "Two chips, one XSW");
        EXPECT_TRUE(page->Working().use_config);
        EXPECT_EQ(page->chips->text(), "2");
        EXPECT_EQ(page->xsws->text(), "1");
        EXPECT_EQ(page->buses->text(), "2");
        EXPECT_TRUE(page->description->toPlainText().startsWith("Two chips whose ZE Raves"));
        // The template has no documentation.
        EXPECT_FALSE(page->documentation->isEnabled());
        return true;
    });
    // Restored before the assertions below, because a failing ASSERT leaves the test at once and
    // the replacement refers to the local string opened.
    CQzBusConfigPage::OpenDocument() = old_open;
    EXPECT_TRUE(p->XswConfig().use_config);
    EXPECT_EQ(p->XswConfig().template_name, "Two chips, one XSW");
    // OK stores the template's name in two places, the project's configuration and the
    // application's settings.
    EXPECT_EQ(settings->GetString("Templates\\QZBus Configuration", "Current Template"),
              "Two chips, one XSW");
    // The project's chips are bound by the template.
    CChip* a = p->ChipPointers()[0];
    CChip* b = p->ChipPointers()[1];
    ASSERT_NE(a->GetFbus(), nullptr);
    ASSERT_NE(b->GetFbus(), nullptr);
    // Each chip gets an FBus of its own, which agrees with the two buses the page showed for this
    // template.
    EXPECT_NE(a->GetFbus(), b->GetFbus());
    EXPECT_EQ(p->QzBusMgr().buses.size(), 2u);
    EXPECT_TRUE(opened.empty());
    CSystemConfigSheet::LastPage() = 0;
}

TEST_F(SystemConfigSheet, BusConfigurationDialogChangesOnlyOnOk)
{
    NewProject({"A", "B", "C"});
    // The dialogs work on this vector of copied records, so nothing done in them reaches the
    // project.
    std::vector<CChipConfigInfo> configs;
    for (CChip* chip : p->ChipPointers())
        configs.push_back(chip->GetConfigInfo());
    // The first two chips share FBus A and the third has C to itself, while each chip keeps its
    // own ready bus.
    configs[0].SetFbusName("A");
    configs[1].SetFbusName("A");
    configs[2].SetFbusName("C");
    for (CChipConfigInfo& c : configs) {
        c.SetRdybusName(c.GetName());
        // Both flags are cleared after the names are set, so that a flag found raised later can
        // only come from a dialog.
        c.SetModified(false);
        c.SetChangedSinceConfigured(false);
    }
    {
        CBusConfigDlg dlg(configs);
        dlg.show();
        CBusConfigCtrl* tree = dlg.Tree();
        ASSERT_EQ(tree->topLevelItemCount(), 3);
        EXPECT_EQ(tree->headerItem()->text(1), "ZE Rav");
        EXPECT_EQ(tree->topLevelItem(1)->text(1), "A");
        // Without a selection the buttons do nothing.
        dlg.ChangeFbusButton()->click();
        tree->setCurrentItem(tree->topLevelItem(2));
        // The handler is set up before the click because the click opens a modal dialog and does
        // not return until that is closed.
        WhenModal<CFbusNameDlg>([](CFbusNameDlg* d) {
            QStringList names;
            for (int i = 0; i < d->List()->count(); ++i)
                names << d->List()->item(i)->text();
            // Three chips give two names: the selected chip's own C comes first, and A, shared by
            // the other two, is listed once.
            EXPECT_EQ(names, QStringList({"C", "A"}));
            d->List()->setCurrentRow(1);
            d->accept();
        });
        dlg.ChangeFbusButton()->click();
        // The tree already shows the new bus although nothing has been accepted. After reject()
        // the record must still say C.
        EXPECT_EQ(tree->topLevelItem(2)->text(1), "A");
        dlg.reject();
    }
    EXPECT_EQ(configs[2].GetFbusName(), "C");
    EXPECT_FALSE(configs[2].IsModified());
    {
        CBusConfigDlg dlg(configs);
        dlg.show();
        WhenModal<CRdybusNameDlg>([](CRdybusNameDlg* d) {
            d->List()->setCurrentRow(1);  // A
            d->accept();
        });
        // The row is passed directly, so this needs no selection in the tree, unlike the button
        // used above.
        dlg.ChangeRdybus(2);
        dlg.accept();
    }
    EXPECT_EQ(configs[2].GetRdybusName(), "A");
    EXPECT_TRUE(configs[2].IsChangedSinceConfigured());
    // OK marks only the record that was changed; the two left alone stay unmodified.
    EXPECT_FALSE(configs[0].IsModified());
    EXPECT_FALSE(configs[1].IsModified());

    // The Ready Bus dialog lists the project's ready buses.
    CRdybusDlg ready(*p);
    ASSERT_EQ(ready.List()->count(), 3);
    ready.List()->setCurrentIndex(1);
    ready.accept();
    // The pointers are compared, so the list must keep the order of the project's ready buses: row
    // 1 stands for element 1.
    EXPECT_EQ(ready.GetRdybus(), p->Rdybuses()[1].get());
}

}  // namespace

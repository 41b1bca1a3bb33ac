// The add-watch dialogs: the CSR page's categories (skipped when empty,
// remembered), the watches it makes per engine or per chip, the register
// page's lists, contexts and watches, the sheet's buttons, and the memory
// watch's expression and refusals.
#include "windows_support.h"

#include "../gui_frame/modal_helper.h"
#include "gui/debug/elements/catalog.h"
#include "gui/debug/windows/add_watch_dlgs.h"
#include "gui/debug/windows/data_watch.h"
#include "gui/debug/windows/model/dialog_rules.h"
#include "gui/shell/controls/chip_dialogs.h"
#include "gui/shell/project/project.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

namespace {

// Drives the watch pages, the sheet that holds them and the memory dialog against a project with
// one chip. On the pages, a selection plus a click on Add becomes watches in host.watches, with a
// modal chooser in between when engines or several chips are in question. The memory dialog hands
// its watches to a callback instead, and its refusals are read from prompt.asked. Some choices
// outlive the window they were made in, so several tests build a second window to see what it
// opens with.
class AddWatch : public ListingFixture {
protected:
    CProject project;
    CChip* c0 = nullptr;
    CElementCatalog catalog;
    // Each accessor the fixture makes is given the address of this one field.
    uint32_t value = 7;
    std::unique_ptr<CDataWatchCtrlBar> bar;
    CAddWatchTarget target;

    void SetUp() override
    {
        ListingFixture::SetUp();
        project.SetNameAndDirectory("p", dir);
        c0 = project.AddChip(std::make_unique<CChip>(&project));
        c0->SetName("c0");
        // The listing's engine is the project's chip's engine 0.
        ElementServices().engine_debug_data = [this](const CChip& c, int engine, CMicrostoreDebugData*& out) {
            // Any engine but engine 0 of c0 gets null and false, which is why the register page
            // finds empty lists on engine 3.
            out = &c == c0 && engine == 0 ? &data : nullptr;
            return out != nullptr;
        };
        catalog.BuildDefaults();
        catalog.ComputeAvailability();
        // An accessor is made whatever the element's name, so no watch here is turned down for
        // lack of one.
        host.make_accessor = [this](CDataWatch& w) {
            return std::make_unique<FakeAccessor>(w.GetElementName(), &value);
        };
        bar = std::make_unique<CDataWatchCtrlBar>(host);
        // The target holds a plain pointer to the bar, so it is filled after the bar exists. Pages
        // using it are locals of the tests and are gone before TearDown resets the bar.
        target = {&host, bar.get()};
    }
    void TearDown() override
    {
        // The bar was built on the host, so it goes before the base fixture is torn down.
        bar.reset();
        ListingFixture::TearDown();
    }
    static void SelectRows(QListWidget* list, std::initializer_list<int> rows)
    {
        // Clearing first makes the given rows the whole selection. The rows must exist, because
        // item() returns null for a row out of range; callers check the count beforehand.
        list->clearSelection();
        for (int r : rows)
            list->item(r)->setSelected(true);
    }
};

TEST_F(AddWatch, EngineCsrsAreWatchedOnEveryChosenEngine)
{
    CAddCsrWatchPage page(target, project, false);
    page.SetCatalog(catalog);
    page.CategoryButton(dlgrules::kEngineCsrs)->click();
    ASSERT_GE(page.ElementList()->count(), 3);
    EXPECT_FALSE(page.AddButton()->isEnabled());
    SelectRows(page.ElementList(), {0, 1, 2});
    EXPECT_TRUE(page.AddButton()->isEnabled());
    // The chooser runs inside click(), so its handler has to be registered before the button is
    // pressed.
    WhenModal<CMicroEngineDlg>([](CMicroEngineDlg* d) {
        QTreeWidgetItem* chip = d->Tree()->topLevelItem(0);
        EXPECT_EQ(chip->text(0), "Chip [c0]");
        EXPECT_EQ(chip->child(4)->text(0), "MicroEngine 4");
        // Drops whatever selection the dialog opened with, leaving engines 1 and 4 alone.
        d->Tree()->clearSelection();
        chip->child(1)->setSelected(true);
        chip->child(4)->setSelected(true);
        d->accept();
    });
    page.AddButton()->click();
    // Three elements on two engines make 6 watches. The engine changes fastest: the first two
    // watches are on engines 1 and 4.
    ASSERT_EQ(host.watches.size(), 6u);
    EXPECT_EQ(host.watches[0]->ScopeEngine(), &c0->GetEngine(1));
    EXPECT_EQ(host.watches[1]->ScopeEngine(), &c0->GetEngine(4));
    // The six watches plus the empty entry item that ends the tree.
    EXPECT_EQ(bar->Tree()->topLevelItemCount(), 7);
    // Cancel adds nothing.
    WhenModal<CMicroEngineDlg>([](CMicroEngineDlg* d) { d->reject(); });
    page.AddButton()->click();
    EXPECT_EQ(host.watches.size(), 6u);
    // While the target runs nothing can be added.
    host.running = true;
    SelectRows(page.ElementList(), {0});
    EXPECT_FALSE(page.AddButton()->isEnabled());
}

TEST_F(AddWatch, OneChipIsTakenWithoutAskingSeveralAreChosen)
{
    CAddCsrWatchPage page(target, project, false);
    page.SetCatalog(catalog);
    page.CategoryButton(dlgrules::kPciCsrs)->click();
    ASSERT_GE(page.ElementList()->count(), 1);
    SelectRows(page.ElementList(), {0});
    // No handler is registered here: with a single chip in the project the watch is made without a
    // chooser.
    page.AddButton()->click();
    ASSERT_EQ(host.watches.size(), 1u);
    EXPECT_EQ(host.watches[0]->ScopeChip(), c0);

    // The chip is added after the page was built, so the page has to look at the project's chips
    // when Add is pressed.
    CChip* c1 = project.AddChip(std::make_unique<CChip>(&project));
    c1->SetName("c1");
    WhenModal<CChipDlg>([](CChipDlg* d) {
        d->List()->item(0)->setSelected(true);
        d->List()->item(1)->setSelected(true);
        d->accept();
    });
    // The row is still selected from the first add, so this click adds one watch for each of the
    // two chips: 1 + 2 = 3.
    page.AddButton()->click();
    ASSERT_EQ(host.watches.size(), 3u);
    EXPECT_EQ(host.watches[2]->ScopeChip(), c1);
}

TEST_F(AddWatch, TheCategoryShownIsRememberedAndEmptyOnesArePassedOver)
{
    {
        CAddCsrWatchPage page(target, project, false);
        page.SetCatalog(catalog);
        // The click alone records the category; nothing is added, and the page is destroyed before
        // the next one is built.
        page.CategoryButton(dlgrules::kTfifo)->click();
    }
    CAddCsrWatchPage again(target, project, false);
    again.SetCatalog(catalog);
    EXPECT_EQ(again.Category(), dlgrules::kTfifo);
    EXPECT_TRUE(again.CategoryButton(dlgrules::kTfifo)->isChecked());
    // In hardware mode the pins cannot be chosen and every element shown
    // has a board form.
    again.CategoryButton(dlgrules::kPins)->click();
    CAddCsrWatchPage board(target, project, true);
    board.SetCatalog(catalog);
    EXPECT_FALSE(board.CategoryButton(dlgrules::kPins)->isEnabled());
    EXPECT_NE(board.Category(), dlgrules::kPins);
    for (int c = 0; c < dlgrules::kCategories; ++c) {
        // Clicking a disabled button does nothing, so the list would still show the previous
        // category.
        if (!board.CategoryButton(c)->isEnabled())
            continue;
        board.CategoryButton(c)->click();
        for (int i = 0; i < board.ElementList()->count(); ++i) {
            CElement* e = nullptr;
            // A failed lookup must end the test here, because e would still be null and is
            // dereferenced next.
            ASSERT_TRUE(catalog.FindElement(board.ElementList()->item(i)->text().toStdString(), e, true));
            EXPECT_TRUE(e->IsHardwareAvailable()) << e->GetName();
        }
    }
}

TEST_F(AddWatch, RegistersOfTheEngineByKindAndContext)
{
    CAddRegisterWatchPage page(target);
    page.SetProject(project);
    EXPECT_EQ(page.ChipBox()->currentText(), "c0");
    EXPECT_EQ(page.EngineList()->currentRow(), 0);
    ASSERT_EQ(page.RelativeList()->count(), 1);
    EXPECT_EQ(page.RelativeList()->item(0)->text(), "count");
    EXPECT_EQ(page.ContextBox(2)->text(), "Context 2 (Thread2)");
    // Hiding the GPRs empties the list, so "count" is one of them; the second click brings it back
    // for the selection below.
    page.ShowGprs()->click();
    EXPECT_EQ(page.RelativeList()->count(), 0);
    page.ShowGprs()->click();
    // The last checked context stays checked.
    for (int c = 0; c < 4; ++c)
        if (page.ContextBox(c)->isChecked())
            page.ContextBox(c)->click();
    // Counts the boxes rather than naming the one that stays checked.
    int checked = 0;
    for (int c = 0; c < 4; ++c)
        checked += page.ContextBox(c)->isChecked();
    EXPECT_EQ(checked, 1);
    // Contexts 1 and 3 are checked before 0 and 2 are cleared, so no box being cleared is ever the
    // last one and refused. The result is the same whichever box was left above.
    if (!page.ContextBox(1)->isChecked())
        page.ContextBox(1)->click();
    if (!page.ContextBox(3)->isChecked())
        page.ContextBox(3)->click();
    if (page.ContextBox(0)->isChecked())
        page.ContextBox(0)->click();
    if (page.ContextBox(2)->isChecked())
        page.ContextBox(2)->click();
    SelectRows(page.RelativeList(), {0});
    ASSERT_TRUE(page.AddButton()->isEnabled());
    page.AddButton()->click();
    // One register in two checked contexts gives two watches, in context order.
    ASSERT_EQ(host.watches.size(), 2u);
    EXPECT_EQ(host.watches[0]->ScopeThread(), &c0->GetThread(0, 1));
    EXPECT_EQ(host.watches[1]->ScopeThread(), &c0->GetThread(0, 3));
    // Unlike the CSR page, this one drops its selection after an add, which also disables the
    // button.
    EXPECT_TRUE(page.RelativeList()->selectedItems().isEmpty());
    EXPECT_FALSE(page.AddButton()->isEnabled());
    // An engine without debug information has no registers.
    page.EngineList()->setCurrentRow(3);
    EXPECT_EQ(page.RelativeList()->count(), 0);
    EXPECT_EQ(page.AbsoluteList()->count(), 0);
}

TEST_F(AddWatch, TheSheetClosesWithItsOneButtonAndReopensOnTheLastPage)
{
    {
        CAddDataWatchSheet sheet(target, project, catalog, false);
        EXPECT_EQ(sheet.OkButton()->text(), "Close");
        EXPECT_TRUE(sheet.CancelButton()->isHidden());
        EXPECT_TRUE(sheet.ApplyButton()->isHidden());
        sheet.show();
        sheet.SetActivePage(1);
        sheet.accept();
    }
    CAddDataWatchSheet again(target, project, catalog, false);
    again.show();
    EXPECT_EQ(again.GetActiveIndex(), 1);
    // Goes back to the first page, since the remembered index outlives the sheet and later tests
    // share the process.
    again.SetActivePage(0);
}

TEST_F(AddWatch, AMemoryWatchsExpressionAndItsRefusals)
{
    std::vector<std::pair<int, std::string>> added;
    CAddMemoryWatchDlg dlg(
        [&](int kind, std::unique_ptr<CDataWatch> w) {
            // The callback owns the watch and lets it go on return; only its kind and text are
            // kept.
            added.emplace_back(kind, w->GetText());
            return true;
        },
        false);
    dlg.AddButton()->click();
    EXPECT_EQ(prompt.asked, std::vector<std::string>{"You must specify an address range."});
    dlg.KindButton(dlgrules::kSram)->click();
    dlg.AddressEdit()->setText("0:+3");
    dlg.BitsEdit()->setText("7:0");
    dlg.AddButton()->click();
    dlg.KindButton(dlgrules::kSdram)->click();
    // Brackets typed by the user are not doubled: this gives sdram[0:3], just as 0:3 would. An
    // empty bit field leaves out the <> part.
    dlg.AddressEdit()->setText("[0:3]");
    dlg.BitsEdit()->clear();
    dlg.AddButton()->click();
    EXPECT_EQ(added, (std::vector<std::pair<int, std::string>>{{dlgrules::kSram, "sram[0:+3]<7:0>"},
                                                               {dlgrules::kSdram, "sdram[0:3]"}}));
    dlg.AddressEdit()->setText("0:x");
    dlg.AddButton()->click();
    EXPECT_EQ(prompt.asked.back(), "Invalid address range");
    // The address is made valid again so that the refusal can come only from the bits, which must
    // run downwards: 7:0 passed above.
    dlg.AddressEdit()->setText("0:3");
    dlg.BitsEdit()->setText("0:7");
    dlg.AddButton()->click();
    EXPECT_EQ(prompt.asked.back(), "Invalid bit range.");
    // 100 entries or more are asked about; No makes nothing.
    dlg.BitsEdit()->clear();
    // Both ends count, so 0:99 is 100 entries and is added without a question, while 0:100 is 101
    // and is asked about.
    dlg.AddressEdit()->setText("0:99");
    const size_t asked = prompt.asked.size();
    dlg.AddButton()->click();
    EXPECT_EQ(prompt.asked.size(), asked);
    dlg.AddressEdit()->setText("0:100");
    dlg.AddButton()->click();
    EXPECT_EQ(prompt.asked.size(), asked + 1);
    // Two from before and the one for 0:99; the range that was asked about adds none.
    EXPECT_EQ(added.size(), 3u);
    // The memory kind is remembered; a running target allows no adding.
    CAddMemoryWatchDlg next(nullptr, true);
    // The first dialog is still open, so the kind is remembered without closing it.
    EXPECT_TRUE(next.KindButton(dlgrules::kSdram)->isChecked());
    EXPECT_FALSE(next.AddButton()->isEnabled());
}

}  // namespace

VIEWS_QT_TEST_MAIN()

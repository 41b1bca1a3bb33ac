// The PCI Interface page over a sheet: what its boxes enable, the derived
// words, the address edits and the templates.
#include "gui/board/windows/pci_page.h"

#include "board_windows_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

class PciPage : public SheetWindows {
protected:
    CPCIConfigPage& Open(CConfigContext context = {}) { return *OpenSheet(3, context).PciPage(); }
    // Leaves an address edit after typing a text into it.
    static void Enter(QLineEdit* edit, const char* text)
    {
        edit->clear();
        QTest::keyClicks(edit, text);
        emit edit->editingFinished();
    }
};

TEST_F(PciPage, BoxesEnableTheirFieldsAndTheWordsFollow)
{
    NewProject({""});
    CPCIConfigPage& c = Open();
    for (QLabel* w : c.words)
        EXPECT_EQ(w->text(), "0x00000000");
    EXPECT_TRUE(c.arbiter->isEnabled());
    EXPECT_TRUE(c.init_space->isEnabled());
    EXPECT_FALSE(c.perform_cfi->isEnabled());
    EXPECT_FALSE(c.memory_windows[0]->isEnabled());
    c.init_space->click();
    EXPECT_TRUE(c.perform_cfi->isEnabled());
    EXPECT_TRUE(c.dram_windows[11]->isEnabled());
    EXPECT_FALSE(c.io_space->isEnabled());
    c.perform_cfi->click();
    EXPECT_TRUE(c.io_space->isEnabled());
    EXPECT_FALSE(c.io_base->isEnabled());
    c.io_space->click();
    EXPECT_TRUE(c.io_base->isEnabled());
    EXPECT_FALSE(c.mem_base->isEnabled());
    const CPciConfigInfo& r = copies.configs[0].pci;
    EXPECT_EQ(r.pci_cmd_stat, 1u);
    EXPECT_EQ(c.words[5]->text(), "0x00000001");
    Enter(c.io_base, "1234");
    EXPECT_EQ(c.io_base->text(), "0x00001234");
    EXPECT_EQ(r.pci_io_bar, 0x1201u);
    EXPECT_EQ(c.words[4]->text(), "0x00001201");
    c.mem_space->click();
    c.memory_windows[3]->click();
    Enter(c.mem_base, "0x40123456");
    EXPECT_EQ(r.pci_mem_bar, 0x40000008u);
    EXPECT_EQ(c.words[0]->text(), "0x001c0000");
    Enter(c.dram_base, "zz");
    EXPECT_EQ(c.dram_base->text(), "0x00000000");
    // Unticking the configuration space disables what it holds and keeps
    // the values.
    c.init_space->click();
    EXPECT_FALSE(c.perform_cfi->isEnabled());
    EXPECT_FALSE(c.memory_windows[3]->isEnabled());
    EXPECT_FALSE(c.io_space->isEnabled());
    EXPECT_FALSE(c.io_base->isEnabled());
    EXPECT_TRUE(r.perform_cfi);
    EXPECT_TRUE(r.enable_io_space);
    EXPECT_EQ(r.memory_window_index, 3);
    c.central_function->click();
    EXPECT_EQ(r.pci_cfn, 1u);
}

TEST_F(PciPage, TemplatesAndTheChoiceEditsForget)
{
    NewProject({"a", "b"});
    CPciConfigInfo stored;
    stored.SetInitConfigSpace(true);
    stored.SetDramWindowIndex(11);
    stored.SetDramBaseAddr(0x12345678);
    stored.SaveTemplate("no dram");
    CPCIConfigPage& c = Open();
    ASSERT_GE(c.templates->findText("no dram"), 0);
    EXPECT_FALSE(c.remove->isEnabled());
    Choose(c.templates, "no dram");
    const CPciConfigInfo& r = copies.configs[0].pci;
    EXPECT_EQ(r.dram_base_addr_mask, 0x8FFC0000u);
    EXPECT_EQ(r.pci_dram_bar, 0u);
    EXPECT_EQ(c.words[1]->text(), "0x8ffc0000");
    EXPECT_TRUE(c.init_space->isChecked());
    EXPECT_TRUE(c.dram_windows[11]->isChecked());
    EXPECT_TRUE(c.remove->isEnabled());
    // Passing through an address edit is no edit; a click is.
    emit c.dram_base->editingFinished();
    EXPECT_EQ(r.template_name, "no dram");
    c.dram_windows[2]->click();
    EXPECT_TRUE(r.template_name.empty());
    EXPECT_EQ(c.templates->currentIndex(), -1);
    EXPECT_FALSE(c.remove->isEnabled());
    // The other chip has its own record; the page remembers the chip.
    Choose(c.chip_list, 1);
    EXPECT_FALSE(c.init_space->isChecked());
    sheet->SetActivePage(0);
    sheet->SetActivePage(3);
    EXPECT_EQ(c.chip_list->currentIndex(), 1);
    Choose(c.chip_list, 0);
    Choose(c.templates, "no dram");
    c.remove->click();
    EXPECT_EQ(c.templates->findText("no dram"), -1);
    EXPECT_TRUE(copies.configs[0].pci.template_name.empty());
    // While debugging only the chip list and the configuration space box
    // stay.
    CPCIConfigPage& d = Open({true, true, false});
    EXPECT_FALSE(d.arbiter->isEnabled());
    EXPECT_FALSE(d.templates->isEnabled());
    EXPECT_TRUE(d.init_space->isEnabled());
    EXPECT_TRUE(d.chip_list->isEnabled());
}

}  // namespace

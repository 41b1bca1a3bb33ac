// The Memory page over a sheet, and its Advanced dialogs: the boot-ROM and
// slow-port dialogs' field parsers and the SDRAM dialog's lists and edits.
#include "gui/board/windows/memory_page.h"
#include "gui/board/windows/sdram_dialog.h"
#include "gui/board/windows/sram_dialogs.h"
#include "gui/board/windows/system_config_sheet.h"
#include "gui/board/windows/template_dialogs.h"
#include "gui/debug/chip.h"

#include "board_windows_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace {

// Drives the memory page and its dialogs as a user would, then compares the stored configuration
// words with the text shown. The page tests open a sheet and check the copied records, while the
// dialog tests construct a dialog directly on a local record and read its Record(). Modal dialogs
// are scripted with WhenModal before the click that opens them, because the click returns only
// once the dialog has closed. Typed keys matter too, since the field checks run on each key.
class MemoryPage : public SheetWindows {
protected:
    CMemoryConfigPage& Open(CConfigContext context = {}, int chip_type = 1)
    {
        return *OpenSheet(1, context, chip_type).MemoryPage();
    }
    static std::string Text(QWidget* w, int id) { return Control<QLabel>(w, id)->text().toStdString(); }
};

TEST_F(MemoryPage, ADefaultChip)
{
    NewProject({""});
    CMemoryConfigPage& m = Open();
    EXPECT_TRUE(m.sram_1m->isChecked());
    EXPECT_EQ(m.sram_banks->value(), 2);
    // Two banks of 1024 Kb each give 2048 Kb.
    EXPECT_EQ(m.sram_size_text->text(), "2048 Kb");
    EXPECT_TRUE(m.boot_2m->isChecked());
    EXPECT_EQ(m.boot_banks->value(), 1);
    EXPECT_EQ(m.boot_size_text->text(), "2048 Kb");
    EXPECT_EQ(m.sdram_size->value(), 32);
    EXPECT_EQ(Control<QLineEdit>(&m, 1092)->text(), "32");
    EXPECT_TRUE(m.big->isChecked());
    EXPECT_TRUE(m.pipeline->isChecked());
    EXPECT_FALSE(m.bank_wait->isChecked());
    const std::pair<int, const char*> words[] = {
        {1533, "0x00004800"}, {1534, "0x000a2341"}, {1535, "0x313f0502"}, {1536, "0x1c200904"},
        {1697, "0x00000002"}, {1537, "0x000082c9"}, {1538, "0x00202141"}, {1539, "0x00000000"}};
    for (auto [id, text] : words)
        EXPECT_EQ(Text(&m, id), text) << id;
    EXPECT_FALSE(m.crc->isVisibleTo(&m));  // only with the third chip type's definitions
    // The spins stop at their ends.
    m.sram_banks->setValue(8);
    // The value is already at the upper end, so the step leaves 8 banks, and 8 x 1024 gives 8192
    // Kb.
    m.sram_banks->stepUp();
    EXPECT_EQ(copies.configs[0].sram.num_sram_banks, 8);
    EXPECT_EQ(m.sram_size_text->text(), "8192 Kb");
    m.sdram_size->setValue(256);
    m.sdram_size->stepUp();
    EXPECT_EQ(copies.configs[0].sdram.sdram_units, 256);
    // A value below the range is raised to its lower end, so 1 is stored as 4.
    m.sdram_size->setValue(1);
    EXPECT_EQ(copies.configs[0].sdram.sdram_units, 4);
    m.sram_128k->click();
    // Going from 1M to 128K banks turns 0x4800 into 0x4100.
    EXPECT_EQ(Text(&m, 1533), "0x00004100");
    m.flowthrough->click();
    m.bank_wait->click();
    m.little->click();
    // The three clicks together add 0x18000 to this word, 0x4100 + 0x18000 = 0x1c100, and clear
    // bit 1 of word 1697, which goes from 2 to 0.
    EXPECT_EQ(Text(&m, 1533), "0x0001c100");
    EXPECT_EQ(Text(&m, 1697), "0x00000000");
}

TEST_F(MemoryPage, CrcFollowsTheChipType)
{
    NewProject({"a", "b"});
    // Set in the project's chips before the sheet opens, because OpenSheet copies the records at
    // that moment.
    for (CChip* chip : p->ChipPointers())
        chip->GetConfigInfo().sdram.SetCrcEnable(true);
    // The context's flags are, in order: debugging, a session has run, and the third chip type's
    // definitions are in use.
    CMemoryConfigPage& m = Open({false, false, true}, 1);
    EXPECT_TRUE(m.crc->isVisibleTo(&m));
    EXPECT_FALSE(m.crc->isEnabled());
    EXPECT_FALSE(m.crc->isChecked());
    // CRC is bit 2, so clearing it turns 0x6 into 0x2. Only loading a chip into the page does
    // this, which is why the second record still holds 0x6.
    EXPECT_EQ(copies.configs[0].sdram.sdram_csr, 0x2u);  // the chip shown loses its CRC bit
    EXPECT_EQ(copies.configs[1].sdram.sdram_csr, 0x6u);
    Choose(m.chip_list, 1);
    EXPECT_EQ(copies.configs[1].sdram.sdram_csr, 0x2u);  // and so does the next
    // Chip type 5 on the Chip page allows it.
    sheet->SetActivePage(0);
    Click(sheet.get(), 14227);
    sheet->SetActivePage(1);
    EXPECT_TRUE(m.crc->isEnabled());
    m.crc->click();
    EXPECT_EQ(copies.configs[1].sdram.sdram_csr, 0x6u);
    EXPECT_EQ(Text(&m, 1697), "0x00000006");
}

TEST_F(MemoryPage, WhileDebuggingAndAfterASession)
{
    NewProject({""});
    // Code 3 stands for 3 x 128 = 384 Kb a bank, and the default two banks make the 768 Kb
    // expected below.
    p->ChipPointers()[0]->GetConfigInfo().sram.SetSramBankSizeCode(3);
    CMemoryConfigPage& m = Open({false, true, false});
    // Sizes stay as they are once a session ran; the rest is editable.
    EXPECT_FALSE(m.sram_banks->isEnabled());
    EXPECT_FALSE(m.sram_1m->isEnabled());
    EXPECT_TRUE(m.pipeline->isEnabled());
    EXPECT_TRUE(m.sdram_templates->isEnabled());
    // A bank-size code no button has checks none; its size still shows.
    for (QRadioButton* r : {m.sram_1m, m.sram_512k, m.sram_256k, m.sram_128k})
        EXPECT_FALSE(r->isChecked());
    EXPECT_EQ(m.sram_size_text->text(), "768 Kb");
    // The reference m belongs to this sheet and must not be used after this line.
    sheet.reset();
    CMemoryConfigPage& d = Open({true, true, false});
    EXPECT_FALSE(d.pipeline->isEnabled());
    EXPECT_FALSE(d.little->isEnabled());
    EXPECT_FALSE(d.sdram_templates->isEnabled());
    EXPECT_TRUE(d.chip_list->isEnabled());
    EXPECT_TRUE(d.sdram_advanced->isEnabled());
}

TEST_F(MemoryPage, AdvancedDialogsWorkOnCopies)
{
    NewProject({""});
    CMemoryConfigPage& m = Open();
    // Saving a template and cancelling leaves the record, and the list
    // holds the new template.
    WhenModal<CBootRomConfigDlg>([](CBootRomConfigDlg* dlg) {
        dlg->FieldEdit(1)->setText("7");
        // QLineEdit's setText does not emit textEdited, so the handler that stores the field is
        // called by hand.
        dlg->OnFieldEdited(1);
        WhenModal<CTemplateNameDlg>([](CTemplateNameDlg* name) {
            name->NameEdit()->setText("fast boot");
            name->accept();
        });
        dlg->SaveButton()->click();
        EXPECT_EQ(dlg->TemplateList()->currentText(), "fast boot");
        dlg->reject();
    });
    m.boot_advanced->click();
    // Cancelling drops the 7 typed in the dialog, although the template saved from it keeps that
    // value. The page lists the template without selecting it.
    EXPECT_EQ(copies.configs[0].sram.boot_config, 0x1C200904u);
    EXPECT_GE(m.boot_templates->findText("fast boot"), 0);
    EXPECT_EQ(m.boot_templates->currentIndex(), -1);
    // OK takes the dialog's record; an edit forgets the template.
    WhenModal<CBootRomConfigDlg>([](CBootRomConfigDlg* dlg) {
        Choose(dlg->TemplateList(), "fast boot");
        EXPECT_EQ(dlg->FieldEdit(1)->text(), "7");
        dlg->FieldEdit(2)->setText("9");
        dlg->OnFieldEdited(2);
        EXPECT_TRUE(dlg->Record().boot_rom_template_name.empty());
        dlg->accept();
    });
    m.boot_advanced->click();
    // Field 1 is the top byte and field 2 the one below: 7 and 9 replace 0x1c and 0x20, giving
    // 0x07090904.
    EXPECT_EQ(copies.configs[0].sram.boot_config, 0x07090904u);
    EXPECT_EQ(Text(&m, 1536), "0x07090904");
    EXPECT_EQ(m.boot_templates->currentIndex(), -1);
    // Choosing the template on the page loads it.
    Choose(m.boot_templates, "fast boot");
    // The template was saved before field 2 became 9, so that byte returns to 0x20 while the top
    // byte stays 7.
    EXPECT_EQ(copies.configs[0].sram.boot_config, 0x07200904u);
    EXPECT_EQ(copies.configs[0].sram.boot_rom_template_name, "fast boot");
}

using SramDialogs = BoardWindows;

// Types at the end of a field, as the keyboard does.
void TypeAtEnd(QLineEdit* edit, const char* text)
{
    edit->setCursorPosition(static_cast<int>(edit->text().size()));
    // Sends one key event per character, so a field is checked at every intermediate text and not
    // just the final one.
    QTest::keyClicks(edit, text);
}

TEST_F(SramDialogs, BootRomUndoesARefusedChange)
{
    CSramConfigInfo record;
    CBootRomConfigDlg dlg(record, {});
    EXPECT_EQ(dlg.WordText(0)->text(), "0x000a2341");
    EXPECT_EQ(dlg.WordText(1)->text(), "0x1c200904");
    // Field 0 is the second lowest byte of the first word, 0x23 = 35. The other four are the bytes
    // of the second word from the top: 0x1c, 0x20, 0x09 and 0x04.
    const char* shown[5] = {"35", "28", "32", "9", "4"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(dlg.FieldEdit(i)->text(), shown[i]);
    dlg.FieldEdit(1)->setText("");
    TypeAtEnd(dlg.FieldEdit(1), "25");
    // 25 is 0x19 and lands in the top byte.
    EXPECT_EQ(dlg.Record().boot_config, 0x19200904u);
    // The text would become 256, which does not fit in a byte, so the field returns to 25 and the
    // record keeps 0x19.
    TypeAtEnd(dlg.FieldEdit(1), "6");
    EXPECT_EQ(prompt.asked.back(), "Value exceeds the amount that can be stored.");
    EXPECT_EQ(dlg.FieldEdit(1)->text(), "25");
    EXPECT_EQ(dlg.Record().boot_config, 0x19200904u);
    dlg.FieldEdit(2)->setCursorPosition(0);
    QTest::keyClicks(dlg.FieldEdit(2), "-");
    EXPECT_EQ(prompt.asked.back(), "Negative value not allowed.");
    EXPECT_EQ(dlg.FieldEdit(2)->text(), "32");
    dlg.FieldEdit(0)->setText("");
    // Hexadecimal input is accepted too: 0xff replaces 0x23 in 0x000a2341, and the neighbouring
    // bytes stay.
    TypeAtEnd(dlg.FieldEdit(0), "0xff");
    EXPECT_EQ(dlg.Record().slow_config, 0x000aff41u);
    EXPECT_EQ(dlg.WordText(0)->text(), "0x000aff41");
}

TEST_F(SramDialogs, SlowPortStoresZeroForARefusedText)
{
    CSramConfigInfo record;
    CSlowPortConfigDlg dlg(record, {});
    EXPECT_EQ(dlg.WordText(1)->text(), "0x313f0502");
    // Field 0 comes from the lowest byte of the other word, 0x41 = 65. The rest are the bytes of
    // 0x313f0502 from the top.
    const char* shown[5] = {"65", "49", "63", "5", "2"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(dlg.FieldEdit(i)->text(), shown[i]);
    // Unlike the boot-ROM dialog, this one leaves the refused text in the field and stores 0, so
    // the top byte 0x31 becomes 0x00. For 300 it is the third digit that goes past 255.
    for (const char* text : {"-5", "300"}) {
        dlg.FieldEdit(1)->setText("");
        TypeAtEnd(dlg.FieldEdit(1), text);
        EXPECT_EQ(prompt.asked.back(), "Value exceeds the amount that can be stored.");
        EXPECT_EQ(dlg.FieldEdit(1)->text(), text);
        EXPECT_EQ(dlg.Record().slowport_config, 0x003f0502u);
        EXPECT_EQ(dlg.WordText(1)->text(), "0x003f0502");
    }
    // Saving under a name that differs only in case adds no second entry.
    WhenModal<CTemplateNameDlg>([](CTemplateNameDlg* d) {
        d->NameEdit()->setText("Slow");
        d->accept();
    });
    dlg.SaveButton()->click();
    WhenModal<CTemplateNameDlg>([](CTemplateNameDlg* d) {
        d->NameEdit()->setText("SLOW");
        d->accept();
    });
    dlg.SaveButton()->click();
    EXPECT_EQ(dlg.TemplateList()->count(), 1);
    EXPECT_TRUE(dlg.DeleteButton()->isEnabled());
    dlg.DeleteButton()->click();
    EXPECT_EQ(dlg.TemplateList()->count(), 0);
    EXPECT_FALSE(dlg.DeleteButton()->isEnabled());
    // While debugging nothing is edited.
    CSlowPortConfigDlg locked(record, {true, true, false});
    EXPECT_FALSE(locked.FieldEdit(0)->isEnabled());
    EXPECT_FALSE(locked.SaveButton()->isEnabled());
}

TEST_F(SramDialogs, SdramListsEditsAndTemplates)
{
    CSdramConfigInfo record;
    record.SetBurstl(3);  // from a project file: no list entry has it
    record.SetTdqz(0);
    CSdramConfigDlg dlg(record, {});
    // The cast is unchecked, so this may be called only for fields shown as lists; fields 0 and 15
    // are line edits.
    auto list = [&](int field) { return static_cast<QComboBox*>(dlg.FieldControl(field)); };
    EXPECT_EQ(list(1)->currentText(), "1");
    // The list falls back to showing 1, but the code text keeps the stored 3, so opening the
    // dialog does not rewrite the record.
    EXPECT_EQ(dlg.CodeText(1)->text(), "3");
    EXPECT_EQ(list(7)->currentIndex(), -1);  // tDQZ code 0
    EXPECT_EQ(list(9)->currentText(), "3");  // tRRD
    EXPECT_EQ(list(6)->count(), 16);         // tDPL 0..15
    EXPECT_EQ(list(6)->itemText(0), "0");
    EXPECT_EQ(dlg.WordText(0)->text(), "0x000032c9");
    Choose(list(7), 0);  // tDQZ 0 stores 1
    EXPECT_EQ(dlg.CodeText(7)->text(), "1");
    auto* rfrsh = static_cast<QLineEdit*>(dlg.FieldControl(0));
    rfrsh->setText("");
    // 409 passes, the last 6 makes 4096 and is taken back. The count sits in the upper 16 bits of
    // its word, hence the shift below.
    QTest::keyClicks(rfrsh, "4096");
    EXPECT_EQ(prompt.asked.back(), "Refresh count must be less than 4096");
    EXPECT_EQ(rfrsh->text(), "409");
    EXPECT_EQ(dlg.Record().sdram_memctl0 >> 16, 409u);
    auto* init = static_cast<QLineEdit*>(dlg.FieldControl(15));
    init->setText("");
    // 65535 is the largest delay that fits in the low 16 bits and is accepted.
    QTest::keyClicks(init, "65535");
    EXPECT_EQ(dlg.Record().sdram_meminit & 0xFFFF, 65535u);
    // Remembered so that the check below proves one key raises exactly one message.
    const size_t asked = prompt.asked.size();
    init->setText("6553");
    QTest::keyClicks(init, "6");
    EXPECT_EQ(prompt.asked.size(), asked + 1);
    EXPECT_EQ(prompt.asked.back(), "Init Delay must be less than 65536");
    // A template, then an edit: the name is forgotten.
    WhenModal<CTemplateNameDlg>([](CTemplateNameDlg* d) {
        d->NameEdit()->setText("pc100");
        d->accept();
    });
    dlg.SaveButton()->click();
    EXPECT_EQ(dlg.Record().template_name, "pc100");
    Choose(list(2), 1);  // CASL 3
    EXPECT_TRUE(dlg.Record().template_name.empty());
    EXPECT_EQ(dlg.TemplateList()->currentIndex(), -1);
    Choose(dlg.TemplateList(), "pc100");
    // The template was saved with CASL 2, so choosing it undoes the change to 3 and brings the
    // name back.
    EXPECT_EQ(list(2)->currentText(), "2");
    EXPECT_EQ(dlg.Record().template_name, "pc100");
}

}  // namespace

// The ZE Rav Interface page over a sheet, its sequencer programming and
// Autopush dialogs.
#include "gui/board/config/sequencer.h"
#include "gui/board/windows/qzbi_dialogs.h"
#include "gui/board/windows/qzbi_page.h"
#include "gui/board/windows/template_dialogs.h"

#include "board_windows_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Checks the interface page and its two dialogs by comparing control states, instruction names and
// register words after each step. Page tests click controls and read the first chip's record in
// copies, which the page updates at once. The sequencer dialog turns a list of exactly twelve
// instructions into three words, and the Autopush dialog packs its boxes into a transmit and a
// receive word. Values that the page must load on opening are written to the project's chips
// before Open is called.
class QzbiPage : public SheetWindows {
protected:
    CQZBIConfigPage& Open(CConfigContext context = {}) { return *OpenSheet(2, context).QzbiPage(); }
};

TEST_F(QzbiPage, TheSequencerControlsFollowItsBox)
{
    NewProject({""});
    CQZBIConfigPage& q = Open();
    EXPECT_FALSE(q.sequencer->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{q.program, q.master, q.slave, q.loop_time,
                                                      q.instruction[0], q.instruction[11]})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(q.instruction[0]->text(), "Unspecified program");
    EXPECT_EQ(q.instruction[1]->text(), "");
    EXPECT_EQ(q.words[0]->text(), "0x00000100");
    q.sequencer->click();
    EXPECT_TRUE(q.program->isEnabled());
    EXPECT_TRUE(q.loop_time->isEnabled());
    EXPECT_TRUE(q.master->isChecked());
    // Ticking the box adds bit 11: 0x100 + 0x800 = 0x900.
    EXPECT_EQ(copies.configs[0].qzbi.rdybus_template_ctl, 0x900u);
    EXPECT_EQ(q.words[0]->text(), "0x00000900");
    // The loop time refuses a number above 65535 and loses the last digit.
    q.loop_time->setText("");
    // 7000 passes; the fifth digit would make 70000, so it is refused and dropped. 7000 is 0x1b58,
    // the word checked below.
    QTest::keyClicks(q.loop_time, "70000");
    EXPECT_EQ(prompt.asked, std::vector<std::string>{"Loop time must be less than 65536."});
    EXPECT_EQ(q.loop_time->text(), "7000");
    EXPECT_EQ(q.words[7]->text(), "0x00001b58");
}

TEST_F(QzbiPage, EditsForgetTheTemplateChoosingAChipDoesNot)
{
    NewProject({"a", "b"});
    CQZBIConfigPage& q = Open();
    // Must be set up before the save click, which returns only after the name dialog has closed.
    WhenModal<CTemplateNameDlg>([](CTemplateNameDlg* d) {
        d->NameEdit()->setText("two macs");
        d->accept();
    });
    q.save->click();
    EXPECT_EQ(copies.configs[0].qzbi.template_name, "two macs");
    EXPECT_TRUE(q.remove->isEnabled());
    q.fp_header->click();
    EXPECT_TRUE(copies.configs[0].qzbi.template_name.empty());
    EXPECT_EQ(q.templates->currentIndex(), -1);
    EXPECT_FALSE(q.remove->isEnabled());
    Choose(q.templates, "two macs");
    EXPECT_EQ(copies.configs[0].qzbi.template_name, "two macs");
    EXPECT_TRUE(q.fp_single->isChecked());  // the template's fast port mode
    q.fp_header->click();
    Choose(q.templates, "two macs");
    // Written past the page, whose loop time field still shows the old number. Leaving the chip
    // must neither store that old text nor count as an edit; on return the page shows 12 and keeps
    // the template name.
    copies.configs[0].qzbi.SetSynchCountDefault(12);  // differs from what the page showed
    Choose(q.chip_list, 1);
    Choose(q.chip_list, 0);
    EXPECT_EQ(copies.configs[0].qzbi.template_name, "two macs");
    EXPECT_EQ(q.templates->currentText(), "two macs");
    EXPECT_EQ(q.loop_time->text(), "12");
    // The fast port mode survives a chip change.
    q.fp_header->click();
    // The second chip has its own record, still on the single mode, so the header mode clicked for
    // the first chip must not show here.
    Choose(q.chip_list, 1);
    EXPECT_TRUE(q.fp_single->isChecked());
    Choose(q.chip_list, 0);
    EXPECT_TRUE(q.fp_header->isChecked());
    // Deleting forgets the template.
    Choose(q.templates, "two macs");
    q.remove->click();
    EXPECT_EQ(q.templates->count(), 0);
    EXPECT_TRUE(copies.configs[0].qzbi.template_name.empty());
}

TEST_F(QzbiPage, TheSequencerProgramAndItsWords)
{
    NewProject({""});
    CQZBIConfigPage& q = Open();
    q.sequencer->click();
    WhenModal<CRdybusSeqProgramDlg>([](CRdybusSeqProgramDlg* dlg) {
        EXPECT_EQ(dlg->program->Count(), 0);
        // One short of the twelve needed, so that the first accept is refused and the dialog stays
        // open with its list intact.
        std::vector<std::pair<int, std::string>> nops(11, {kSeqNop, "NOP1"});
        AppendProgram(dlg, nops);
        dlg->accept();  // eleven: refused
        EXPECT_TRUE(dlg->isVisible());
        AppendProgram(dlg, {{kSeqNop, "NOP1"}});
        // With twelve entries the program is full and nothing more can be appended.
        EXPECT_FALSE(dlg->append->isEnabled());
        dlg->accept();
    });
    q.program->click();
    EXPECT_EQ(prompt.asked, std::vector<std::string>{"You must specify all 12 sequencer instructions."});
    const CQzbiConfigInfo& r = copies.configs[0].qzbi;
    EXPECT_TRUE(r.program_valid);
    // Each instruction takes one byte, four to a word, so twelve NOP1 codes of 0x1F fill three
    // words.
    EXPECT_EQ(r.rdybus_template_prog1, 0x1F1F1F1Fu);
    EXPECT_EQ(r.rdybus_template_prog2, 0x1F1F1F1Fu);
    EXPECT_EQ(r.rdybus_template_prog3, 0x1F1F1F1Fu);
    EXPECT_EQ(q.instruction[11]->text(), "NOP1");
    // Instruction 0 becomes Rxrdy MAC 0: only the lowest byte changes.
    WhenModal<CRdybusSeqProgramDlg>([](CRdybusSeqProgramDlg* dlg) {
        EXPECT_EQ(dlg->program->Count(), 12);
        EXPECT_EQ(CRdybusSeqProgramDlg::Category(), kSeqNop);  // the category chosen last
        // Deleting first makes room, as appending is disabled at twelve. The new entry lands at
        // the end, index 11, and is then moved to the front, which restores the other eleven to
        // their places.
        dlg->program->DeleteEntry(0);
        AppendProgram(dlg, {{kSeqRxrdy, "Rxrdy MAC 0"}});
        dlg->program->MoveEntry(11, 0);
        dlg->accept();
    });
    q.program->click();
    // Instruction 0 is the lowest byte of the first word: 0x1F becomes 0xFB.
    EXPECT_EQ(r.rdybus_template_prog1, 0x1F1F1FFBu);
    EXPECT_EQ(r.rdybus_template_prog2, 0x1F1F1F1Fu);
    EXPECT_EQ(q.instruction[0]->text(), "Rxrdy MAC 0");
    EXPECT_EQ(q.words[4]->text(), "0x1f1f1ffb");
    EXPECT_EQ(CRdybusSeqProgramDlg::Category(), kSeqRxrdy);
    // The category is shared between dialogs, so it is put back for the tests that follow.
    CRdybusSeqProgramDlg::Category() = kSeqNop;
}

TEST_F(QzbiPage, AGet2InstructionShowsAsGet1AndKeepsItsCode)
{
    NewProject({""});
    p->ChipPointers()[0]->GetConfigInfo().qzbi.SetProgramValid(true);
    // Instruction 6 is the third byte from the bottom of the second word, as that word starts at
    // instruction 4; it holds 0x5E.
    p->ChipPointers()[0]->GetConfigInfo().qzbi.SetTemplateProg2(0x1F5E1F1F);  // Get2_3lw as instruction 6
    p->ChipPointers()[0]->GetConfigInfo().qzbi.SetTemplateProg3(0x00000001);  // a code no table has
    CQZBIConfigPage& q = Open();
    EXPECT_EQ(q.instruction[6]->text(), "Get1_3lw");
    EXPECT_EQ(q.instruction[5]->text(), "NOP1");
    // A code without a name is shown as its hexadecimal value. The next byte up is 0, which does
    // have a name, Flwctl.
    EXPECT_EQ(q.instruction[8]->text(), "0x01");
    EXPECT_EQ(q.instruction[9]->text(), "Flwctl");
    WhenModal<CRdybusSeqProgramDlg>([](CRdybusSeqProgramDlg* dlg) {
        EXPECT_EQ(dlg->program->Text(6), "Get1_3lw");
        // The entry carries the original code beside its text. Accepting writes back this code and
        // not one looked up from the name, so 0x5E survives although it reads as Get1_3lw.
        EXPECT_EQ(dlg->program->Data(6).toInt(), 0x5E);
        dlg->accept();
    });
    // The page was loaded with the sequencer off, which disables the program button, so the record
    // is changed directly and the handler called without a click.
    copies.configs[0].qzbi.SetSequencerEnable(true);
    q.OnProgram();
    EXPECT_EQ(copies.configs[0].qzbi.rdybus_template_prog2, 0x1F5E1F1Fu);
    EXPECT_EQ(copies.configs[0].qzbi.rdybus_template_prog3, 0x00000001u);
}

TEST_F(QzbiPage, AutopushDialog)
{
    CQzbiConfigInfo record;
    // 0x40 >> 6 is 1, while the dialog has transmit radios only for 2 and 3.
    record.SetXmitRdyCtl(0x40);  // push count bits 6-7 = 1: no transmit radio
    CAutopushConfigDlg dlg(record);
    EXPECT_FALSE(dlg.tx_push2->isChecked());
    EXPECT_FALSE(dlg.tx_push3->isChecked());
    EXPECT_TRUE(dlg.no_push->isChecked());
    EXPECT_TRUE(dlg.push3->isChecked());
    EXPECT_FALSE(dlg.push3->isEnabled());
    EXPECT_EQ(dlg.rx_thread->count(), 24);
    EXPECT_EQ(dlg.rx_thread->itemText(0), "Thread0");
    EXPECT_EQ(dlg.rx_thread->itemText(23), "Thread23");
    EXPECT_EQ(dlg.prevent_time->text(), "Autopush prevent time will be 0 cycles");
    EXPECT_FALSE(dlg.prevent_time->isEnabled());
    // Enabling the push frees its count radios and changes the prevent time from 0 to 6 cycles;
    // the thread list waits for the signal box.
    dlg.push->click();
    EXPECT_TRUE(dlg.push3->isEnabled());
    EXPECT_FALSE(dlg.rx_thread->isEnabled());
    EXPECT_EQ(dlg.prevent_time->text(), "Autopush prevent time will be 6 cycles");
    dlg.rx_signal->click();
    EXPECT_TRUE(dlg.rx_thread->isEnabled());
    dlg.rx_thread->setCurrentIndex(9);
    dlg.tx_push->click();
    EXPECT_TRUE(dlg.tx_push2->isEnabled());
    dlg.accept();
    const CQzbiConfigInfo& c = dlg.Copy();
    EXPECT_EQ((c.xmit_rdy_ctl >> 6) & 3, 1u);  // no radio chosen: 1 is stored
    EXPECT_EQ((c.xmit_rdy_ctl >> 9) & 1, 1u);
    // The low bits hold the thread index 9 chosen above, bits 6-7 the push count 3, and bit 9 the
    // push box, as in the transmit word.
    EXPECT_EQ(c.rcv_rdy_ctl, (3u << 10) | (1u << 9) | (3u << 6) | (1u << 5) | 9u);
}

TEST_F(QzbiPage, AutopushNamesTheOwnerChipsThreads)
{
    NewProject({"a"});
    // Lists number threads across engines, four to each: engine 1, thread 2 is entry 1 x 4 + 2 =
    // 6. Unnamed threads keep their default text.
    p->ChipPointers()[0]->GetThread(1, 2).SetName("rx_main");
    CQZBIConfigPage& q = Open();
    WhenModal<CAutopushConfigDlg>([](CAutopushConfigDlg* dlg) {
        EXPECT_EQ(dlg->tx_thread->itemText(6), "rx_main");
        EXPECT_EQ(dlg->tx_thread->itemText(7), "Thread7");
        dlg->tx_push->click();
        dlg->tx_push2->click();
        dlg->accept();
    });
    q.autopush->click();
    // Bit 9 for the push and count 2 in bits 6-7 give 0x200 + 0x80 = 0x280; the thread index stays
    // 0.
    EXPECT_EQ(copies.configs[0].qzbi.xmit_rdy_ctl, (1u << 9) | (2u << 6));
    EXPECT_EQ(q.words[2]->text(), "0x00000280");
}

TEST_F(QzbiPage, WhileDebuggingOnlyAutopushAndTheChipListWork)
{
    NewProject({"a", "b"});
    copies.configs.clear();
    // Only the second chip has the sequencer on, so that the check after the chip change tells the
    // two apart.
    p->ChipPointers()[1]->GetConfigInfo().qzbi.SetSequencerEnable(true);
    CQZBIConfigPage& q = Open({true, true, false});
    for (QWidget* w :
         std::initializer_list<QWidget*>{q.timing12, q.bus64, q.little, q.dual_on, q.fp_single, q.wait1,
                                         q.sequencer, q.templates, q.save, q.program, q.loop_time})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(q.autopush->isEnabled());
    EXPECT_TRUE(q.chip_list->isEnabled());
    Choose(q.chip_list, 1);
    EXPECT_TRUE(q.sequencer->isChecked());
    // A ticked sequencer box normally enables this button, but debugging takes precedence.
    EXPECT_FALSE(q.program->isEnabled());
}

}  // namespace

/*
 * Lets a user view and change one chip's ZE rav settings in place, with no working copy between
 * the controls and the chip. Activating the page picks a chip, points record_ at its data and
 * redraws the controls from the packed register words. After that a click runs a setter on the
 * record, and the register labels are read back from it. The record is thus the one source of
 * truth, and record_ stays null until a chip has been taken.
 */
#include "gui/board/windows/qzbi_page.h"

#include "gui/board/config/field_rules.h"
#include "gui/board/config/sequencer.h"
#include "gui/board/windows/config_widgets.h"
#include "gui/board/windows/qzbi_dialogs.h"
#include "gui/board/windows/system_config_sheet.h"
#include "gui/debug/chip.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// Keeps the chip across visits and across page objects, since the static lives as long as the
// program. Returning a reference to the pointer lets a helper replace it, not just read it.
const CChip*& RememberedChip()
{
    static const CChip* chip = nullptr;
    return chip;
}

}  // namespace

// The setter has to run first because ShowWords formats what the record then holds. Other controls
// are not redrawn, so a setter that changes what may be enabled needs its own follow-up, as the
// sequencer box does with EnableSequencer.
template <typename F>
void CQZBIConfigPage::Edit(F setter)
{
    if (!record_)
        return;
    setter(*record_);
    ShowWords();
    ClearTemplateChoice();
}

// The handlers hang on clicked, activated and textEdited, which Qt emits for user actions but not
// for setChecked, setCurrentIndex or setText. Refresh can therefore load a record into the
// controls without triggering edits that would clear its template name.
CQZBIConfigPage::CQZBIConfigPage(CSystemConfigSheet& sheet) : CPropertyPage("ZE Rav Interface"), sheet_(sheet)
{
    setObjectName("178");
    auto* layout = new QVBoxLayout(this);
    ChipTemplateHead head;
    layout->addLayout(MakeChipTemplateHead(this, {1563, 1715, 1581, 1582, 1711}, head));
    chip_list = head.chips;
    QLabel* template_label = head.label;
    templates = head.templates;
    save = head.save;
    remove = head.remove;

    auto* columns = new QHBoxLayout;
    auto* modes = new QVBoxLayout;
    auto pair = [&](int group, const char* title, QRadioButton*& a, int a_id, const char* a_text,
                    QRadioButton*& b, int b_id, const char* b_text) {
        QGroupBox* g = MakeGroup(this, group, title);
        auto* l = new QVBoxLayout(g);
        a = MakeRadio(g, a_id, a_text);
        b = MakeRadio(g, b_id, b_text);
        l->addWidget(a);
        l->addWidget(b);
        modes->addWidget(g);
        editing_.insert(editing_.end(), {g, a, b});
    };
    pair(1705, "MAC/Device Timing Mode", timing12, 1540, "1-2 MACs/Devices", timing3, 1541,
         "3+ MACs/Devices");
    pair(1706, "ZE Rav Mode", bus64, 1542, "64-bit bidirectional", bus32, 1543, "32-bit unidirectional");
    pair(1707, "Status Mode", status, 1551, "MAC/Device returns a status", no_status, 1552,
         "MAC/Device doesn't return status");
    pair(1708, "Shared ZE Rav Mode", single, 1547, "Single QNV7700 mode", multiple, 1548,
         "Multiple QNV7700 mode");
    pair(1979, "Endian Mode", little, 1977, "Little endian", big, 1978, "Big endian");
    pair(14207, "Dual Valid Bit Mode", dual_on, 14208, "Enabled", dual_off, 14209, "Disabled");
    columns->addLayout(modes);

    auto* middle = new QVBoxLayout;
    QGroupBox* seq = MakeGroup(this, 1709, "Ready Bus Sequencer");
    auto* sl = new QGridLayout(seq);
    sequencer = MakeCheck(seq, 1564, "Enable sequencer");
    sl->addWidget(sequencer, 0, 0, 1, 3);
    QGroupBox* role = MakeGroup(seq, 1585, "");
    auto* rl = new QVBoxLayout(role);
    master = MakeRadio(role, 1583, "Ready Bus master");
    slave = MakeRadio(role, 1584, "Ready Bus slave");
    rl->addWidget(master);
    rl->addWidget(slave);
    sl->addWidget(role, 1, 0, 1, 3);
    program = MakeButton(seq, 1565, "Program...");
    sl->addWidget(program, 2, 0);
    QLabel* loop_label = MakeLabel(seq, 1580, "Desired loop time:");
    loop_time = MakeEdit(seq, 1579);
    loop_time->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), loop_time));
    QLabel* loop_unit = MakeLabel(seq, 1704, "ZE rav cycles");
    sl->addWidget(loop_label, 3, 0);
    sl->addWidget(loop_time, 3, 1);
    sl->addWidget(loop_unit, 3, 2);
    middle->addWidget(seq);
    autopush = MakeButton(this, 1973, "Configure Autopush...");
    middle->addWidget(autopush);
    QGroupBox* prog = MakeGroup(this, 1684, "Program");
    auto* pl = new QGridLayout(prog);
    for (int i = 0; i < 12; ++i) {
        instruction[static_cast<size_t>(i)] = MakeLabel(prog, 1566 + i, QString("Instruction%1").arg(i));
        pl->addWidget(instruction[static_cast<size_t>(i)], i % 6, i / 6);
    }
    middle->addWidget(prog);
    columns->addLayout(middle);
    // The Program group goes into both lists. Create may enable it as an editing control, and the
    // later EnableSequencer call then settles it by the sequencer bit.
    editing_.insert(editing_.end(), {sequencer, seq, prog});
    sequencer_controls_ = {master, slave, role, loop_time, loop_label, loop_unit, program, prog};
    for (QLabel* l : instruction)
        sequencer_controls_.push_back(l);

    auto* right = new QVBoxLayout;
    QGroupBox* fast = MakeGroup(this, 1710, "Fast Port");
    auto* fl = new QVBoxLayout(fast);
    QGroupBox* fp_mode = MakeGroup(fast, 1712, "Fast Port Mode");
    auto* fml = new QVBoxLayout(fp_mode);
    fp_single = MakeRadio(fp_mode, 1544, "Single thread ");
    fp_header = MakeRadio(fp_mode, 1545, "Header body threads");
    fp_explicit = MakeRadio(fp_mode, 1546, "Explicit thread");
    for (QRadioButton* r : {fp_single, fp_header, fp_explicit})
        fml->addWidget(r);
    fl->addWidget(fp_mode);
    auto* waits = new QGridLayout;
    QLabel* w1 = MakeLabel(fast, 1713, "Fast port 1 wait cycles");
    QLabel* w2 = MakeLabel(fast, 1714, "Fast port 2 wait cycles");
    wait1 = MakeList(fast, 1619);
    wait2 = MakeList(fast, 1703);
    waits->addWidget(w1, 0, 0);
    waits->addWidget(wait1, 0, 1);
    waits->addWidget(w2, 1, 0);
    waits->addWidget(wait2, 1, 1);
    fl->addLayout(waits);
    right->addWidget(fast);
    editing_.insert(editing_.end(), {fast, fp_mode, fp_single, fp_header, fp_explicit, w1, w2, wait1, wait2,
                                     templates, save, remove, template_label});

    auto* values = new QGroupBox("Register Values", this);
    auto* vl = new QGridLayout(values);
    const char* names[8] = {"RDYBUS_TEMPLATE_CTL",    "RCV_RDY_CTL",
                            "XMIT_RDY_CTL",           "FP_READY_WAIT",
                            "RDYBUS_TEMPLATE_PROG_1", "RDYBUS_TEMPLATE_PROG_2",
                            "RDYBUS_TEMPLATE_PROG_3", "RDYBUS_SYNCH_COUNT_DEFAULT"};
    for (int i = 0; i < 8; ++i) {
        vl->addWidget(new QLabel(names[i], values), i, 0);
        words[static_cast<size_t>(i)] = MakeLabel(values, 1554 + i, "");
        vl->addWidget(words[static_cast<size_t>(i)], i, 1);
    }
    right->addWidget(values);
    right->addStretch(1);
    columns->addLayout(right);
    layout->addLayout(columns);

    using Q = CQzbiConfigInfo;
    // Each value is the setter's argument, not the button's position: bus64 comes first in its
    // pair but passes 1. Refresh decodes the same choices from the register bits, so a change to a
    // row here has to agree with the bit test there.
    const std::tuple<QRadioButton*, void (Q::*)(int), int> radios[] = {{timing12, &Q::SetMacTimingMode, 0},
                                                                       {timing3, &Q::SetMacTimingMode, 1},
                                                                       {bus64, &Q::SetBusMode, 1},
                                                                       {bus32, &Q::SetBusMode, 0},
                                                                       {status, &Q::SetStatusMode, 0},
                                                                       {no_status, &Q::SetStatusMode, 1},
                                                                       {single, &Q::SetSharedBusMode, 0},
                                                                       {multiple, &Q::SetSharedBusMode, 1},
                                                                       {little, &Q::SetEndianMode, 0},
                                                                       {big, &Q::SetEndianMode, 1},
                                                                       {master, &Q::SetRdybusRole, 0},
                                                                       {slave, &Q::SetRdybusRole, 1},
                                                                       {fp_single, &Q::SetFastPortMode, 0},
                                                                       {fp_header, &Q::SetFastPortMode, 1},
                                                                       {fp_explicit, &Q::SetFastPortMode, 2},
                                                                       {dual_on, &Q::SetDualValidBit, 1},
                                                                       {dual_off, &Q::SetDualValidBit, 0}};
    // The handlers copy the member pointer and the value, because the array and the loop variables
    // are gone by the time of a click.
    for (auto [radio, set, value] : radios)
        connect(radio, &QRadioButton::clicked, this,
                [this, set = set, value = value] { Edit([&](Q& q) { (q.*set)(value); }); });
    connect(sequencer, &QCheckBox::clicked, this, [this] {
        Edit([&](Q& q) { q.SetSequencerEnable(sequencer->isChecked()); });
        EnableSequencer();
    });
    connect(wait1, &QComboBox::activated, this,
            [this](int i) { Edit([&](Q& q) { q.SetFastPort1Wait(i); }); });
    connect(wait2, &QComboBox::activated, this,
            [this](int i) { Edit([&](Q& q) { q.SetFastPort2Wait(i); }); });
    connect(loop_time, &QLineEdit::textEdited, this, [this] { OnLoopTimeEdited(); });
    connect(chip_list, &QComboBox::activated, this, [this](int i) { ChooseChip(i); });
    // The first callback tells whether a chip's record is present. The load, save and delete
    // callbacks use record_ without a check, so they must not run while it returns false.
    ConnectTemplateList(this, templates, save, remove,
                        {[this] { return record_ != nullptr; },
                         [this](const std::string& n) { record_->LoadTemplate(n); },
                         [this](const std::string& n) { record_->SaveTemplate(n); },
                         [this](const std::string& n) { record_->DeleteTemplate(n); }, [this] { Refresh(); },
                         [this] { Refresh(); }});
    connect(program, &QPushButton::clicked, this, [this] { OnProgram(); });
    connect(autopush, &QPushButton::clicked, this, [this] { OnAutopush(); });
}

void CQZBIConfigPage::Create()
{
    FillTemplateList(templates, kQzbiTemplateType);
    // Adding 0 to 15 in order makes the item index equal to the wait count, which the wait
    // handlers and Refresh depend on.
    for (int i = 0; i <= 15; ++i) {
        wait1->addItem(QString::number(i));
        wait2->addItem(QString::number(i));
    }
    editable_ = !sheet_.Context().debugging;
    // This has to precede the first ChooseChip, whose calls then narrow the state of the remove
    // button and the sequencer controls. In the other order this loop would enable them again.
    for (QWidget* w : editing_)
        w->setEnabled(editable_);
}

void CQZBIConfigPage::OnSetActive()
{
    // Construction only builds the widgets; the lists are filled on the first visit. The flag
    // stops a later visit from adding the wait numbers a second time.
    if (!created_) {
        created_ = true;
        Create();
    }
    sheet_.PageActivated(this);
    ChooseChip(FillChipList(chip_list, sheet_.Configs(), RememberedChip()));
}

void CQZBIConfigPage::ChooseChip(int index)
{
    CChipConfigInfo* chip = TakeChip(sheet_.Configs(), index, RememberedChip());
    if (!chip)
        return;
    // Points into the chip's own configuration, so edits take effect there at once, and the
    // pointer is good only as long as that chip entry stays where it is.
    record_ = &chip->qzbi;
    ShowTemplateChoice();
    Refresh();
}

void CQZBIConfigPage::ShowTemplateChoice()
{
    ShowTemplateName(templates, record_->template_name);
    remove->setEnabled(!record_->template_name.empty() && editable_);
}

// Expects record_ to be set; the callers check it first. Setting the index to -1 does not emit
// activated, so no template is loaded by it.
void CQZBIConfigPage::ClearTemplateChoice()
{
    templates->setCurrentIndex(-1);
    record_->SetTemplateName("");
    remove->setEnabled(false);
}

// Decodes the packed words into control states, where CheckRadio gets the position of the button
// to check. Several bits are reversed, with a set bit choosing the first button. For example, a
// control word of 0xF00 has bits 8 to 11 set and 5 to 7 clear: 1-2 MACs, 64-bit, Ready Bus master
// and sequencer on, but big endian, status returned and single mode.
void CQZBIConfigPage::Refresh()
{
    if (!record_)
        return;
    const CQzbiConfigInfo& q = *record_;
    const uint32_t ctl = q.rdybus_template_ctl;
    CheckRadio({timing12, timing3}, (ctl >> 10) & 1 ? 0 : 1);
    CheckRadio({bus64, bus32}, (ctl >> 9) & 1 ? 0 : 1);
    CheckRadio({status, no_status}, static_cast<int>((ctl >> 6) & 1));
    CheckRadio({single, multiple}, static_cast<int>((ctl >> 7) & 1));
    CheckRadio({little, big}, (ctl >> 5) & 1 ? 0 : 1);
    CheckRadio({dual_on, dual_off}, (q.xmit_rdy_ctl >> 11) & 1 ? 0 : 1);
    const int fast = q.GetFastPortMode();
    // A mode outside 0 to 2 has no button, so the three keep their earlier state.
    if (fast >= 0 && fast <= 2)
        CheckRadio({fp_single, fp_header, fp_explicit}, fast);
    CheckRadio({master, slave}, (ctl >> 8) & 1 ? 0 : 1);
    sequencer->setChecked((ctl >> 11) & 1);
    loop_time->setText(QString::number(q.rdybus_synch_count_default));
    // The low four bits hold port 1 and bits 8 to 11 hold port 2: 0x305 selects 5 for port 1 and 3
    // for port 2.
    wait1->setCurrentIndex(static_cast<int>(q.fp_ready_wait & 0xF));
    wait2->setCurrentIndex(static_cast<int>((q.fp_ready_wait >> 8) & 0xF));
    EnableSequencer();
    ShowWords();
    ShowProgram();
}

void CQZBIConfigPage::EnableSequencer()
{
    const bool on = editable_ && record_ && ((record_->rdybus_template_ctl >> 11) & 1);
    for (QWidget* w : sequencer_controls_)
        w->setEnabled(on);
}

void CQZBIConfigPage::ShowWords()
{
    const CQzbiConfigInfo& q = *record_;
    // The order must match the register names laid out in the constructor, since label and value
    // are joined by index alone: entry 3 is FP_READY_WAIT in both.
    const uint32_t values[8] = {q.rdybus_template_ctl,   q.rcv_rdy_ctl,
                                q.xmit_rdy_ctl,          q.fp_ready_wait,
                                q.rdybus_template_prog1, q.rdybus_template_prog2,
                                q.rdybus_template_prog3, q.rdybus_synch_count_default};
    for (size_t i = 0; i < 8; ++i)
        words[i]->setText(QString::fromStdString(FormatWord(values[i])));
}

void CQZBIConfigPage::ShowProgram()
{
    // All twelve labels are written even without a valid program, so mnemonics of the chip shown
    // before do not linger. In that case the first carries the notice and the other eleven are
    // blank.
    for (int i = 0; i < 12; ++i) {
        QString text;
        if (record_->program_valid)
            text = QString::fromStdString(SeqMnemonic(record_->GetProgramByte(i)));
        else if (i == 0)
            text = LoadString(IDS_UNSPECIFIED_PROGRAM);
        instruction[static_cast<size_t>(i)]->setText(text);
    }
}

// Typing 70000 passes the limit of 65535, so after one message the last digit goes and 7000 is
// stored. The setText call does not emit textEdited, so the correction does not start this handler
// again.
void CQZBIConfigPage::OnLoopTimeEdited()
{
    if (!record_)
        return;
    std::string text = loop_time->text().toStdString();
    int value = 0;
    // A refused text loses its last character; what is left is the loop
    // time, so that the edit and the record agree.
    while (!ParseBoundedDecimal(text, 65535, value)) {
        AskUser(LoadString(IDS_LOOP_TIME_RANGE), Buttons::Ok, BoxIcon::None);
        text.pop_back();
        loop_time->setText(QString::fromStdString(text));
    }
    Edit([&](CQzbiConfigInfo& q) { q.SetSynchCountDefault(static_cast<uint32_t>(value)); });
}

void CQZBIConfigPage::OnProgram()
{
    if (!record_)
        return;
    CRdybusSeqProgramDlg dlg(
        {record_->rdybus_template_prog1, record_->rdybus_template_prog2, record_->rdybus_template_prog3},
        record_->program_valid, kSeqProgramLength, this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    record_->SetTemplateProg1(dlg.Words()[0]);
    record_->SetTemplateProg2(dlg.Words()[1]);
    record_->SetTemplateProg3(dlg.Words()[2]);
    // Has to be set before ShowProgram, which prints mnemonics only for a valid program.
    record_->SetProgramValid(true);
    ShowProgram();
    ShowWords();
    ClearTemplateChoice();
}

void CQZBIConfigPage::OnAutopush()
{
    if (!record_)
        return;
    // The dialog's result replaces the whole record by assignment, which leaves record_ pointing
    // at the same object inside the chip. The template name that comes with the copy is then
    // blanked by ClearTemplateChoice, since the settings may no longer match it.
    CAutopushConfigDlg dlg(*record_, this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    *record_ = dlg.Copy();
    ShowWords();
    ClearTemplateChoice();
}

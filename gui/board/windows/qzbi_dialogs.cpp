/*
 * Runs two modal editors that work on their own data and leave it to the caller to fetch the
 * result. The autopush dialog turns its copied record into an AutopushChoice to set the widgets,
 * and on OK reads the widgets back into a choice and applies that to the copy. The sequencer
 * dialog unpacks three words into a list of instruction codes, lets the user append, type, move or
 * delete entries, and packs the codes again on OK if the count is right. The list editor reports
 * changes through on_changed, which keeps the Append button in step with the room left.
 */
#include "gui/board/windows/qzbi_dialogs.h"

#include "gui/board/config/sequencer.h"
#include "gui/board/windows/config_widgets.h"
#include "gui/debug/chip.h"
#include "gui/shell/controls/dialog_buttons.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The names a thread list offers: the owner chip's threads, engine by
// engine and context by context, else "Thread" 0 to 23.
QStringList ThreadNames(const CChip* chip)
{
    // The order makes a name's position equal to context + 4 * engine, which the dialog uses as
    // the thread number: engine 2, context 3 is entry 11.
    QStringList names;
    for (int e = 0; e < CChip::kEngines; ++e)
        for (int c = 0; c < 4; ++c)
            names << (chip ? QString::fromStdString(chip->GetEngine(e).GetThread(c).GetName())
                           : QString::fromStdString(std::string(LoadString(IDS_THREAD)) +
                                                    std::to_string(c + 4 * e)));
    return names;
}

// A column of radio buttons of their own group.
QWidget* RadioColumn(QWidget* parent, std::initializer_list<QRadioButton*> radios)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    // Qt makes radio buttons exclusive among those with the same parent, so moving them into this
    // box is what forms the group. Left in the group box, push and push1 would switch each other
    // off.
    for (QRadioButton* r : radios) {
        r->setParent(box);
        layout->addWidget(r);
    }
    return box;
}

}  // namespace

CAutopushConfigDlg::CAutopushConfigDlg(const CQzbiConfigInfo& record, QWidget* parent)
    : QDialog(parent), copy_(record)
{
    setObjectName("179");
    setWindowTitle("Autopush");
    auto* v = new QVBoxLayout(this);
    auto* rx = new QGroupBox("Actions to be taken when an RxAutopush instruction is executed", this);
    auto* rxl = new QVBoxLayout(rx);
    no_push = MakeRadio(rx, 1586, "Increment read collection count but don't push registers");
    push = MakeRadio(rx, 1615, "Increment read collection count and push registers");
    rxl->addWidget(RadioColumn(rx, {no_push, push}));
    push1 = MakeRadio(rx, 1588, "Push RCV_RDY_CNT to transfer_reg0");
    push2 =
        MakeRadio(rx, 1589, "Push RCV_RDY_CNT to transfer_reg0, and Push RCV_RDY_LO[31:0] to transfer_reg1");
    push3 =
        MakeRadio(rx, 1590,
                  "Push RCV_RDY_CNT to transfer_reg0, and Push RCV_RDY_LO[31:0] to transfer_reg1, and Push "
                  "RCV_RDY_HI[31:0] to transfer_reg2");
    QWidget* pushes = RadioColumn(rx, {push1, push2, push3});
    pushes->setContentsMargins(20, 0, 0, 0);
    rxl->addWidget(pushes);
    rx_signal = MakeCheck(rx, 1597, "Signal thread when RxAutopush is completed");
    rxl->addWidget(rx_signal);
    auto* rx_row = new QHBoxLayout;
    rx_thread_label = MakeLabel(rx, 1599, "Thread to be signalled");
    rx_thread = MakeList(rx, 1598);
    rx_row->addWidget(rx_thread_label);
    rx_row->addWidget(rx_thread, 1);
    rxl->addLayout(rx_row);
    v->addWidget(rx);

    auto* tx = new QGroupBox("Actions to be taken when an TxAutopush instruction is executed", this);
    auto* txl = new QVBoxLayout(tx);
    tx_push = MakeCheck(tx, 1591, "Push registers");
    txl->addWidget(tx_push);
    tx_push2 = MakeRadio(tx, 1592,
                         "Push XMIT_PTR to SRAM transfer register 0, and Push XMIT_RDY_LO to SRAM transfer "
                         "register 1");
    tx_push3 = MakeRadio(tx, 1593,
                         "Push XMIT_PTR to SRAM transfer register 0, and Push XMIT_RDY_LO to SRAM transfer "
                         "register 1, and Push XMIT_RDY_HI to SRAM transfer register 2");
    QWidget* tx_pushes = RadioColumn(tx, {tx_push2, tx_push3});
    tx_pushes->setContentsMargins(20, 0, 0, 0);
    txl->addWidget(tx_pushes);
    tx_signal = MakeCheck(tx, 1594, "Signal thread when TxAutopush is completed");
    txl->addWidget(tx_signal);
    auto* tx_row = new QHBoxLayout;
    tx_thread_label = MakeLabel(tx, 1596, "Thread to be signalled");
    tx_thread = MakeList(tx, 1595);
    tx_row->addWidget(tx_thread_label);
    tx_row->addWidget(tx_thread, 1);
    txl->addLayout(tx_row);
    v->addWidget(tx);
    auto* prevent = new QHBoxLayout;
    prevent->addWidget(new QLabel("Autopush prevent time, in cycles", this));
    prevent_time = MakeLabel(this, 1600, "");
    prevent->addWidget(prevent_time, 1);
    v->addLayout(prevent);
    v->addWidget(MakeOkCancel(this));

    const AutopushChoice c = AutopushChoice::FromRecord(copy_);
    CheckRadio({no_push, push}, c.rx_action);
    CheckRadio({push1, push2, push3}, c.rx_push);
    rx_signal->setChecked(c.rx_signal);
    tx_push->setChecked(c.tx_push);
    CheckRadio({tx_push2, tx_push3}, c.tx_push_radio);
    tx_signal->setChecked(c.tx_signal);
    const QStringList names = ThreadNames(copy_.owner);
    rx_thread->addItems(names);
    tx_thread->addItems(names);
    // A thread number past the end of the names selects nothing: with 24 names 23 is shown, and 24
    // becomes -1.
    rx_thread->setCurrentIndex(c.rx_thread < names.size() ? c.rx_thread : -1);
    tx_thread->setCurrentIndex(c.tx_thread < names.size() ? c.tx_thread : -1);
    // Called by hand because the setChecked calls above raise no clicked signal, and the
    // connections are not made yet.
    UpdateEnabling();
    ShowPreventTime();

    for (QAbstractButton* b :
         std::initializer_list<QAbstractButton*>{no_push, push, tx_push, tx_signal, rx_signal})
        connect(b, &QAbstractButton::clicked, this, [this] { UpdateEnabling(); });
    // The five buttons that pick what is pushed change the time but not the enabling, so they are
    // in this list alone; the two signal boxes are in the first list alone.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{no_push, push1, push2, push3, tx_push,
                                                                      tx_push2, tx_push3, push})
        connect(b, &QAbstractButton::clicked, this, [this] { ShowPreventTime(); });
}

// CheckedRadio's result depends on the order of its list, so these lists must match the ones the
// constructor gives CheckRadio. Disabled controls are read like the rest.
AutopushChoice CAutopushConfigDlg::Choice() const
{
    AutopushChoice c;
    c.rx_action = CheckedRadio({no_push, push});
    c.rx_push = CheckedRadio({push1, push2, push3});
    c.rx_signal = rx_signal->isChecked();
    c.rx_thread = rx_thread->currentIndex();
    c.tx_push = tx_push->isChecked();
    c.tx_push_radio = CheckedRadio({tx_push2, tx_push3});
    c.tx_signal = tx_signal->isChecked();
    c.tx_thread = tx_thread->currentIndex();
    return c;
}

// The thread lists sit two levels down: they need both the push choice and its signal box.
// Disabling does not uncheck, so a signal choice comes back as it was when push is chosen again.
void CAutopushConfigDlg::UpdateEnabling()
{
    const bool rx = push->isChecked();
    EnableAll({push1, push2, push3, rx_signal}, rx);
    EnableAll({rx_thread, rx_thread_label}, rx && rx_signal->isChecked());
    const bool tx = tx_push->isChecked();
    EnableAll({tx_push2, tx_push3, tx_signal}, tx);
    EnableAll({tx_thread, tx_thread_label}, tx && tx_signal->isChecked());
    prevent_time->setEnabled(rx || tx);
}

// The code counts in steps of two cycles, so a code of 3 is shown as 6.
void CAutopushConfigDlg::ShowPreventTime()
{
    prevent_time->setText(
        QString::fromStdString(FormatId(IDS_AUTOPUSH_PREVENT_TIME, 2 * Choice().PreventTimeCode())));
}

// The copy is written here and not during editing, so after Cancel it still equals the record
// passed in. It must be done before the dialog closes, as the caller then reads Copy().
void CAutopushConfigDlg::accept()
{
    Choice().Apply(copy_);
    QDialog::accept();
}

CSeqProgramEditor::CSeqProgramEditor(QWidget* parent)
    : CListBoxEditor("Sequencer program (12 instructions):", kDeleteButton | kMoveButtons, parent)
{
}

// Returning false turns the text down, either for lack of room or because it names no instruction.
// The code is stored with the entry because the dialog packs the codes and does not read the texts
// again.
bool CSeqProgramEditor::OnItemAdded(int index, QString& text)
{
    int code = 0;
    if (Count() > kSeqProgramLength || !EncodeSeqInstruction(text.toStdString(), code))
        return false;
    SetData(index, code);
    if (on_changed)
        on_changed();
    return true;
}

// The stored code has to change along with the text, or the old instruction would be packed.
// on_changed is not called, as a new name leaves the count as it was.
bool CSeqProgramEditor::OnItemRenamed(int index, const QString&, QString& text)
{
    int code = 0;
    if (text.isEmpty())
        return true;  // deletes the entry
    if (!EncodeSeqInstruction(text.toStdString(), code))
        return false;
    SetData(index, code);
    return true;
}

void CSeqProgramEditor::OnItemMoved(int, int)
{
    if (on_changed)
        on_changed();
}

// Calling on_changed at once would still count the entry being deleted: with a full list of 12,
// Append would stay disabled though a place is about to come free. The call is therefore queued,
// with the editor as context object so that it is dropped if the editor is destroyed first.
bool CSeqProgramEditor::OnItemDelete(int)
{
    // The count changes once the entry is gone.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (on_changed)
                on_changed();
        },
        Qt::QueuedConnection);
    return true;
}

int& CRdybusSeqProgramDlg::Category()
{
    static int category = kSeqNop;
    return category;
}

CRdybusSeqProgramDlg::CRdybusSeqProgramDlg(const std::array<uint32_t, 3>& words, bool valid, int length,
                                           QWidget* parent)
    : QDialog(parent), length_(length), words_(words)
{
    setObjectName("180");
    setWindowTitle("Ready Bus Sequencer Programming");
    auto* h = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel("Select an instruction category:", this));
    const int ids[kSeqCategories] = {1603, 1604, 1605, 1607, 1608, 1609, 1981, 1683};
    auto* radios = new QWidget(this);
    auto* rl = new QVBoxLayout(radios);
    for (int c = 0; c < kSeqCategories; ++c) {
        categories[static_cast<size_t>(c)] = MakeRadio(radios, ids[c], SeqCategoryName(c));
        rl->addWidget(categories[static_cast<size_t>(c)]);
        connect(categories[static_cast<size_t>(c)], &QRadioButton::clicked, this,
                [this, c] { ChooseCategory(c); });
    }
    left->addWidget(radios);
    left->addStretch(1);
    h->addLayout(left);
    auto* middle = new QVBoxLayout;
    middle->addWidget(new QLabel("Select an instruction:", this));
    instructions = Named(new QListWidget(this), 1611);
    middle->addWidget(instructions);
    h->addLayout(middle, 1);
    append = MakeButton(this, 1612, "Append ->");
    h->addWidget(append);
    auto* right = new QVBoxLayout;
    program = Named(new CSeqProgramEditor(this), 1682);
    right->addWidget(program, 1);
    right->addWidget(MakeOkCancel(this));
    h->addLayout(right, 1);
    resize(760, 360);

    // Without a valid program the list starts empty, and the words passed in stay in words_ until
    // a full program is accepted.
    if (valid)
        for (int code : UnpackSeqProgram(words))
            program->AddEntry(QString::fromStdString(SeqMnemonic(code)), code);
    ChooseCategory(Category());
    connect(instructions, &QListWidget::currentRowChanged, this, [this] { UpdateAppend(); });
    connect(append, &QPushButton::clicked, this, [this] { Append(); });
    program->on_changed = [this] { UpdateAppend(); };
}

// A category out of range falls back to kSeqNop. The choice is stored in the shared static, so the
// next dialog opens with it, even if this one is cancelled.
void CRdybusSeqProgramDlg::ChooseCategory(int category)
{
    if (category < 0 || category >= kSeqCategories)
        category = kSeqNop;
    Category() = category;
    CheckRadio({categories[0], categories[1], categories[2], categories[3], categories[4], categories[5],
                categories[6], categories[7]},
               category);
    // Clearing and refilling the list would raise currentRowChanged and run UpdateAppend on a
    // half-filled list. With the signals blocked, the Append button has to be switched off by hand
    // below.
    QSignalBlocker quiet(instructions);
    instructions->clear();
    for (const SeqInstruction& i : SeqInstructions(category)) {
        auto* item = new QListWidgetItem(QString::fromStdString(i.mnemonic), instructions);
        item->setData(Qt::UserRole, i.code);
    }
    instructions->setCurrentRow(-1);
    append->setEnabled(false);
}

// Qt keeps the current item and the selection apart, so both are tested. With a length of 12 the
// button goes off once the twelfth entry is in.
void CRdybusSeqProgramDlg::UpdateAppend()
{
    append->setEnabled(instructions->currentItem() && instructions->currentItem()->isSelected() &&
                       program->Count() < length_);
}

// Being public, this can be called without the button, so it repeats the test for room. The
// instruction stays selected, and appending it again needs just another click.
void CRdybusSeqProgramDlg::Append()
{
    QListWidgetItem* item = instructions->currentItem();
    if (!item || program->Count() >= length_)
        return;
    program->AddEntry(item->text(), item->data(Qt::UserRole));
    UpdateAppend();
}

// The codes are taken in list order, so moved entries are packed where they now stand. The count
// is tested first: with 11 of 12 entries PackSeqProgram is not called and words_ keeps its value.
// Either failure shows the message and leaves the dialog open with the list intact.
void CRdybusSeqProgramDlg::accept()
{
    std::vector<int> codes;
    for (int i = 0; i < program->Count(); ++i)
        codes.push_back(program->Data(i).toInt());
    if (static_cast<int>(codes.size()) != length_ || !PackSeqProgram(codes, words_)) {
        AskUser(LoadString(IDS_NEED_12_INSTRUCTIONS), Buttons::Ok, BoxIcon::None);
        return;
    }
    QDialog::accept();
}

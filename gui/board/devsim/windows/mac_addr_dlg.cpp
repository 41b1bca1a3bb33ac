/*
 * Lets the user choose MAC addresses as one fixed address, a range or a list, and applies the
 * choice to a CMacAddrSource on OK. The constructor loads the stored list and fills the controls
 * from a CMacDlgState; State() reads the controls back into the same struct. TakeEdits validates
 * the three address fields when one loses the focus, while accept checks the whole state before it
 * applies and saves it. List entries are checked separately, one at a time, as they are added or
 * renamed.
 */
#include "gui/board/devsim/windows/mac_addr_dlg.h"

#include "gui/board/devsim/windows/widgets.h"
#include "gui/shell/controls/address_edit.h"
#include "gui/shell/controls/dialog_buttons.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

// ---- list editor -----------------------------------------------------------------

CMacAddrListBoxEditor::CMacAddrListBoxEditor(QWidget* parent) : CListBoxEditor(QString(), kStandard, parent)
{
    setObjectName("14028");
}

// On success text is replaced by the string as Validate left it. On refusal text stays as typed,
// the user is warned, and the entry is opened again later. Only the entry itself is looked at, not
// the others in the list.
bool CMacAddrListBoxEditor::Check(int index, QString& text)
{
    std::string typed = text.toStdString();
    std::string message;
    if (CMacAddr::Validate(typed, message)) {
        text = Q(typed);
        return true;
    }
    AskUser(message, Buttons::Ok, BoxIcon::Warning);
    // Opened again as typed, once the refused edit is over.
    const QString again = text;
    // The zero timer runs after control has returned to the event loop, when the refused edit has
    // ended. again is captured by value because text is a reference into that edit, and this as
    // context drops the call if the editor is destroyed first.
    QTimer::singleShot(0, this, [this, index, again] {
        // Count() itself is allowed, the position after the last entry: with three entries, index
        // 3 stays 3 and index 5 becomes 3.
        StartEditing(std::min(index, Count()));
        if (auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
            editor->setText(again);
        else if (auto* open = List()->findChild<QLineEdit*>())
            open->setText(again);
    });
    return false;
}

bool CMacAddrListBoxEditor::OnItemAdded(int index, QString& text)
{
    return Check(index, text);
}

bool CMacAddrListBoxEditor::OnItemRenamed(int index, const QString&, QString& text)
{
    return Check(index, text);
}

// ---- the dialog ------------------------------------------------------------------------

CMacAddrDlg::CMacAddrDlg(CMacAddrSource& source, QWidget* parent) : QDialog(parent), source_(source)
{
    setObjectName("197");
    setWindowTitle("MAC Address");
    // Must come before InitMacDlgState below, which takes the list entries from the source.
    source_.LoadList();
    auto* layout = new QVBoxLayout(this);
    heading_ =
        Named(new QLabel(LoadString(source.is_source ? IDS_MAC_SOURCE_HEADING : IDS_MAC_DEST_HEADING), this),
              14184);
    layout->addWidget(heading_);
    auto* grid = new QGridLayout;
    // The order is fixed: position 0, 1, 2 is fixed, range, list here, in EnableControls and in
    // State, and the source's mode is used as the index below.
    modes_ = {Named(new QRadioButton("Fixed", this), 1927),
              Named(new QRadioButton("From within range", this), 1932),
              Named(new QRadioButton("From list", this), 1933)};
    // All radio buttons share this dialog as parent, and Qt would make them one exclusive set. The
    // three groups keep mode, range order and list order independent.
    auto* mode_group = new QButtonGroup(this);
    for (QRadioButton* r : modes_)
        mode_group->addButton(r);
    fixed_ = Named(new CAddressEdit(this), 1930);
    minimum_ = Named(new CAddressEdit(this), 1936);
    maximum_ = Named(new CAddressEdit(this), 1937);
    to_ = Named(new QLabel("to", this), 1956);
    range_label_ = Named(new QLabel("How to select within range:", this), 14020);
    range_sequential_ = Named(new QRadioButton("Sequential", this), 14021);
    range_random_ = Named(new QRadioButton("Random", this), 14022);
    auto* range_group = new QButtonGroup(this);
    range_group->addButton(range_sequential_);
    range_group->addButton(range_random_);
    list_ = new CMacAddrListBoxEditor(this);
    list_label_ = Named(new QLabel("How to select from list:", this), 14024);
    list_sequential_ = Named(new QRadioButton("Sequential", this), 14025);
    list_random_ = Named(new QRadioButton("Random", this), 14026);
    auto* list_group = new QButtonGroup(this);
    list_group->addButton(list_sequential_);
    list_group->addButton(list_random_);
    grid->addWidget(modes_[0], 0, 0);
    grid->addWidget(fixed_, 0, 1);
    grid->addWidget(modes_[1], 1, 0);
    grid->addWidget(minimum_, 1, 1);
    grid->addWidget(to_, 1, 2);
    grid->addWidget(maximum_, 1, 3);
    grid->addWidget(range_label_, 2, 1);
    grid->addWidget(range_sequential_, 2, 2);
    grid->addWidget(range_random_, 2, 3);
    grid->addWidget(modes_[2], 3, 0, Qt::AlignTop);
    grid->addWidget(list_, 3, 1, 1, 3);
    grid->addWidget(list_label_, 4, 1);
    grid->addWidget(list_sequential_, 4, 2);
    grid->addWidget(list_random_, 4, 3);
    layout->addLayout(grid);
    QDialogButtonBox* buttons = MakeOkCancel(this);
    layout->addWidget(buttons);

    // The controls from the source.
    const CMacDlgState s = InitMacDlgState(source_);
    // A mode outside 0 to 2 goes to the nearest button: -1 checks "Fixed", 7 checks "From list".
    modes_[static_cast<size_t>(std::clamp(s.mode, 0, 2))]->setChecked(true);
    fixed_->setText(Q(s.fixed));
    minimum_->setText(Q(s.minimum));
    maximum_->setText(Q(s.maximum));
    (s.range_sequential ? range_sequential_ : range_random_)->setChecked(true);
    (s.list_sequential ? list_sequential_ : list_random_)->setChecked(true);
    for (const std::string& entry : s.list)
        list_->AddEntry(Q(entry));
    // The data are taken whenever an address edit loses the focus, except
    // to Cancel.
    QWidget* cancel = buttons->findChild<QPushButton*>("2");
    for (CAddressEdit* e : {fixed_, minimum_, maximum_}) {
        e->SetFocusExempt(cancel);
        e->on_focus_left = [this] {
            if (isVisible())
                TakeEdits();
        };
    }
    // clicked is not emitted by setChecked, so the initial state needs the direct call after the
    // loop.
    for (QRadioButton* r : modes_)
        connect(r, &QRadioButton::clicked, this, [this] { EnableControls(); });
    EnableControls();
}

void CMacAddrDlg::EnableControls()
{
    fixed_->setEnabled(modes_[0]->isChecked());
    const bool range = modes_[1]->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(minimum_), static_cast<QWidget*>(to_),
                       static_cast<QWidget*>(maximum_), static_cast<QWidget*>(range_label_),
                       static_cast<QWidget*>(range_sequential_), static_cast<QWidget*>(range_random_)})
        w->setEnabled(range);
    const bool list = modes_[2]->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(list_), static_cast<QWidget*>(list_label_),
                       static_cast<QWidget*>(list_sequential_), static_cast<QWidget*>(list_random_)})
        w->setEnabled(list);
    list_->update();
}

CMacDlgState CMacAddrDlg::State() const
{
    CMacDlgState s;
    s.mode = modes_[2]->isChecked()   ? CMacAddrSource::kList
             : modes_[1]->isChecked() ? CMacAddrSource::kRange
                                      : CMacAddrSource::kFixed;
    s.fixed = fixed_->text().toStdString();
    s.minimum = minimum_->text().toStdString();
    s.maximum = maximum_->text().toStdString();
    s.range_sequential = range_sequential_->isChecked();
    s.list_sequential = list_sequential_->isChecked();
    for (const QString& t : list_->Texts())
        s.list.push_back(t.toStdString());
    return s;
}

// Validates the address fields and writes the resulting texts back. False means a field was
// refused, or that a call was already running.
bool CMacAddrDlg::TakeEdits()
{
    // A warning shown while taking moves the focus: that is no new reason
    // to take again.
    if (taking_)
        return false;
    taking_ = true;
    CMacDlgState s = State();
    int edit = -1;
    std::string message;
    const bool ok = ValidateMacEdits(s, edit, message);
    CAddressEdit* edits[] = {minimum_, maximum_, fixed_};
    const std::string texts[] = {s.minimum, s.maximum, s.fixed};
    // edit indexes this order: minimum, maximum, fixed. If maximum is refused, edit is 1 and only
    // minimum is rewritten; the refused field and those after it stay as typed.
    for (int i = 0; i < 3 && (ok || i < edit); ++i)
        edits[i]->setText(Q(texts[i]));
    if (!ok) {
        AskUser(message, Buttons::Ok, BoxIcon::Warning);
        // Still inside taking_, so the focus change made here does not start another round.
        edits[edit]->setFocus();
    }
    taking_ = false;
    return ok;
}

void CMacAddrDlg::accept()
{
    CMacDlgState s = State();
    int edit = -1;
    std::string message;
    switch (CheckMacDlg(s, edit, message)) {
    case MacOk::kEmptyList: AskUser(message, Buttons::Ok, BoxIcon::Warning); return;
    // TakeEdits finds the bad field again, warns and moves the focus there, so message is not
    // shown here as well.
    case MacOk::kInvalidEdit: TakeEdits(); return;
    case MacOk::kRangeOrder:
        TakeEdits();
        AskUser(message, Buttons::Ok, BoxIcon::Warning);
        minimum_->setFocus();
        minimum_->selectAll();
        return;
    case MacOk::kOk: break;
    }
    TakeEdits();
    // This hides the dialog but returns here, so the source is updated before exec() returns to
    // its caller. A slot on accepted() would still see the old source.
    QDialog::accept();
    ApplyMacDlgState(s, source_);
    source_.SaveList();
}

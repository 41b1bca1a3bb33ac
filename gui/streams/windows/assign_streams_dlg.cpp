/*
 * Lets the user choose where one port's receive side takes its data and where its transmit side
 * sends it, and which project streams the receive side plays. The constructor builds the controls
 * and fills them from the port's connections; clicks and selection changes then go through one
 * method that works out which controls are enabled. Assigning and removing act on the port's
 * stream set straight away, after which the assigned list is rebuilt from that set. The radio
 * choices, paths and start values stay in the controls until OK, when they are checked together
 * and applied in one step. Rows refer to streams by address, so the streams must outlive the
 * dialog.
 */
#include "gui/streams/windows/assign_streams_dlg.h"

#include "gui/shell/controls/dialog_buttons.h"
#include "gui/shell/controls/number_edit.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/editor/windows/tree_ctrl.h"
#include "gui/streams/streams.h"
#include "gui/streams/windows/dialog_util.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kStreamRole = Qt::UserRole;

// Reads back the address that AddStreamRow stored. The row does not own the stream, so the result
// is valid only while the stream's owner keeps it.
CDataStream* StreamOf(const QTreeWidgetItem* item)
{
    return reinterpret_cast<CDataStream*>(item->data(0, kStreamRole).value<quintptr>());
}

// Gives back two widgets: the tree as the result and, through place, the container around it. The
// caller must put place, not the tree, into its grid, since the tree already belongs to the
// container's layout.
CFdskTreeCtrl* StreamTree(QWidget* parent, int id, int place_id, QWidget*& place)
{
    place = Named(new QWidget(parent), place_id);
    auto* layout = new QVBoxLayout(place);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tree = Named(new CFdskTreeCtrl(place), id);
    tree->setHeaderHidden(false);
    tree->setRootIsDecorated(false);
    // Several rows can be picked at once, which is why OnAssign and OnRemove loop over a
    // selection.
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setMinimumSize(240, 160);
    SetListColumns(
        tree, {{IDS_COL_STREAM_NAME, "000000000000000", 0, false}, {IDS_COL_STREAM_TYPE, "", 0, false}}, 240);
    layout->addWidget(tree);
    return tree;
}

void AddStreamRow(CFdskTreeCtrl* tree, CDataStream* stream)
{
    auto* item = new QTreeWidgetItem(
        tree, {QString::fromStdString(stream->name), QString::fromStdString(stream->type_name)});
    // The pointer travels as an integer because a QVariant holds quintptr without the stream type
    // being registered with Qt. StreamOf must undo exactly this cast.
    item->setData(0, kStreamRole, QVariant::fromValue(reinterpret_cast<quintptr>(stream)));
}

}  // namespace

CAssignStreamsDlg::CAssignStreamsDlg(CQzBusPortConnections& port, const std::string& title,
                                     const CDataStreamsMgr& streams, const std::string& project_dir,
                                     QWidget* parent)
    : QDialog(parent), port_(port), project_dir_(project_dir)
{
    setObjectName("203");
    setWindowTitle("Assign ZE Rav Port I/O");
    auto* top = new QGridLayout(this);
    top->addWidget(MakeLabel(this, 1966, QString::fromStdString(title)), 0, 0, 1, 3);

    auto* transmit = new QGroupBox("Transmit", this);
    tx_ = new QButtonGroup(this);
    AddSide(transmit, tx_, {14221, "No output", CPortAssignment::kNoOutput},
            {14222, "Send data to DLL", CPortAssignment::kTxDll}, 14223, tx_path_, tx_browse_);
    top->addWidget(transmit, 1, 0, 1, 3);

    auto* receive = new QGroupBox("Receive", this);
    rx_ = new QButtonGroup(this);
    QGridLayout* rx =
        AddSide(receive, rx_, {14217, "No input", CPortAssignment::kNoInput},
                {14215, "Get data from DLL", CPortAssignment::kRxDll}, 14216, rx_path_, rx_browse_);
    rx->addWidget(MakeRadio(receive, 14214, "Get data from streams", rx_, CPortAssignment::kRxStreams), 2, 0);

    QWidget *all_place = nullptr, *assigned_place = nullptr;
    all_label_ = new QLabel("List of all data streams:", receive);
    assigned_label_ = new QLabel("Assigned streams:", receive);
    all_ = StreamTree(receive, 14220, 1970, all_place);
    assigned_ = StreamTree(receive, 14219, 1971, assigned_place);
    assign_ = MakeButton(receive, 1967, "Assign --->");
    remove_ = MakeButton(receive, 1972, "Remove");
    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(assign_);
    middle->addWidget(remove_);
    middle->addStretch();
    rx->addWidget(all_label_, 3, 0);
    rx->addWidget(assigned_label_, 3, 2);
    rx->addWidget(all_place, 4, 0);
    rx->addLayout(middle, 4, 1);
    rx->addWidget(assigned_place, 4, 2);

    order_group_ = Named(new QGroupBox("How to select packets from stream(s):", receive), 14218);
    auto* order = new QGridLayout(order_group_);
    order_ = new QButtonGroup(this);
    sequential_start_ = Named(new CNumberEdit(order_group_), 14006);
    interleaved_start_ = Named(new CNumberEdit(order_group_), 14239);
    order->addWidget(MakeRadio(order_group_, 1968, "Sequential, starting at packet", order_,
                               CQzBusPortStreams::kSequential),
                     0, 0);
    order->addWidget(sequential_start_, 0, 1);
    order->addWidget(MakeRadio(order_group_, 1969, "Random", order_, CQzBusPortStreams::kRandom), 1, 0);
    order->addWidget(MakeRadio(order_group_, 14238, "Interleaved, starting at packet", order_,
                               CQzBusPortStreams::kInterleaved),
                     2, 0);
    order->addWidget(interleaved_start_, 2, 1);
    rx->addWidget(order_group_, 5, 0, 1, 3);
    top->addWidget(receive, 2, 0, 1, 3);
    top->addWidget(MakeOkCancel(this), 3, 0, 1, 3);

    const CPortAssignment shown = CPortAssignment::FromConnections(port_);
    // There must be a button for the receive and transmit values, as the result of button() is
    // used unchecked here. The order below is looked up with a test, so a value without a button
    // leaves no order chosen.
    rx_->button(shown.rx)->setChecked(true);
    tx_->button(shown.tx)->setChecked(true);
    rx_path_->setText(QString::fromStdString(shown.rx_path));
    tx_path_->setText(QString::fromStdString(shown.tx_path));
    if (QAbstractButton* b = order_->button(shown.order))
        b->setChecked(true);
    sequential_start_->SetValue(shown.sequential_start);
    interleaved_start_->SetValue(shown.interleaved_start);
    // Packet pools are not offered.
    for (const auto& s : streams.streams)
        AddStreamRow(all_, s.get());
    // Fills the assigned list and also sets the range of both start values from the streams
    // already assigned.
    FillAssigned();

    // idClicked reports clicks by the user, not the setChecked calls above, so the constructor has
    // to call UpdateControls itself at the end. Choosing the library also moves the focus to the
    // path that is now needed.
    QObject::connect(rx_, &QButtonGroup::idClicked, this, [this](int id) {
        UpdateControls();
        if (id == CPortAssignment::kRxDll)
            rx_path_->setFocus();
    });
    QObject::connect(tx_, &QButtonGroup::idClicked, this, [this](int id) {
        UpdateControls();
        if (id == CPortAssignment::kTxDll)
            tx_path_->setFocus();
    });
    QObject::connect(order_, &QButtonGroup::idClicked, this, [this] { UpdateControls(); });
    QObject::connect(all_, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateControls(); });
    QObject::connect(assigned_, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateControls(); });
    QObject::connect(assign_, &QPushButton::clicked, this, [this] { OnAssign(); });
    QObject::connect(remove_, &QPushButton::clicked, this, [this] { OnRemove(); });
    UpdateControls();
}

// Lays out the two rows both sides share and hands the new path edit and browse button back
// through the references. The grid is returned so that the receive side can add its streams choice
// and lists from row 2 down.
QGridLayout* CAssignStreamsDlg::AddSide(QGroupBox* group, QButtonGroup* choice, const Radio& none,
                                        const Radio& dll, int path_id, QLineEdit*& path, QToolButton*& browse)
{
    auto* grid = new QGridLayout(group);
    grid->addWidget(MakeRadio(group, none.id, none.text, choice, none.value), 0, 0);
    grid->addWidget(MakeRadio(group, dll.id, dll.text, choice, dll.value), 1, 0);
    path = MakeEdit(group, path_id);
    path->setMinimumWidth(300);
    browse = new QToolButton(group);
    browse->setText("...");
    // The lambda keeps its own copy of the pointer, so the browse button of one side keeps writing
    // to that side's edit.
    QLineEdit* edit = path;
    QObject::connect(browse, &QToolButton::clicked, this, [this, edit] { Browse(edit); });
    grid->addWidget(path, 1, 1);
    grid->addWidget(browse, 1, 2);
    return grid;
}

// The file chooser for a port library, starting from the typed path.
void CAssignStreamsDlg::Browse(QLineEdit* edit)
{
    FileDialog dialog{
        "Browse",      LoadString(IDS_FOREIGN_MODEL_FILTER), ".so", LoadString(IDS_OK_BUTTON), false, true,
        EditText(edit)};
    std::vector<std::string> paths;
    // Without a chooser, or when nothing is chosen, the typed path stays as it is. Of several
    // chosen files the first is used.
    if (Host().chooser && Host().chooser->ChooseFiles(dialog, paths) && !paths.empty())
        edit->setText(QString::fromStdString(paths[0]));
}

// Rebuilds the list from the port's stream set. Clearing the tree also drops its selection, so
// OnAssign and OnRemove call UpdateControls afterwards.
void CAssignStreamsDlg::FillAssigned()
{
    assigned_->clear();
    for (CDataStream* s : port_.rx_streams.streams)
        AddStreamRow(assigned_, s);
    // The start values count across every assigned stream.
    const int total = CPortAssignment::TotalPackets(port_.rx_streams);
    // Start values count from 1: with two assigned streams of 3 and 5 packets, 1 to 8 can be
    // entered.
    sequential_start_->SetRange(1, total);
    interleaved_start_->SetRange(1, total);
}

// Derives the enabled state afresh from the radio buttons and the two selections, so it can be
// called after any change and in any order. A new control that depends on these choices belongs
// here.
void CAssignStreamsDlg::UpdateControls()
{
    const bool streams = rx_->checkedId() == CPortAssignment::kRxStreams;
    for (QWidget* w : std::initializer_list<QWidget*>{all_, assigned_, all_label_, assigned_label_})
        w->setEnabled(streams);
    assign_->setEnabled(streams && !all_->selectedItems().isEmpty());
    const bool assigned_selected = streams && !assigned_->selectedItems().isEmpty();
    remove_->setEnabled(assigned_selected);
    // The order choice needs a selected row in the assigned list, not merely an assigned stream.
    order_group_->setEnabled(assigned_selected);
    // These two look at the order alone. Qt keeps a child disabled while its group is disabled, so
    // they still cannot be used when order_group_ is off.
    sequential_start_->setEnabled(order_->checkedId() == CQzBusPortStreams::kSequential);
    interleaved_start_->setEnabled(order_->checkedId() == CQzBusPortStreams::kInterleaved);
    const bool rx_dll = rx_->checkedId() == CPortAssignment::kRxDll;
    rx_path_->setEnabled(rx_dll);
    rx_browse_->setEnabled(rx_dll);
    const bool tx_dll = tx_->checkedId() == CPortAssignment::kTxDll;
    tx_path_->setEnabled(tx_dll);
    tx_browse_->setEnabled(tx_dll);
}

void CAssignStreamsDlg::OnAssign()
{
    // In the order the streams were selected; one already there is not
    // assigned twice.
    for (QTreeWidgetItem* item : all_->selectedItems())
        port_.rx_streams.AddStream(StreamOf(item));
    FillAssigned();
    UpdateControls();
}

// The selected rows must stay alive through the loop, since StreamOf reads them. FillAssigned,
// which deletes them, therefore comes after it.
void CAssignStreamsDlg::OnRemove()
{
    for (QTreeWidgetItem* item : assigned_->selectedItems())
        port_.rx_streams.RemoveStream(StreamOf(item));
    FillAssigned();
    UpdateControls();
}

// Copies the controls into choice and checks them; false means that something was refused and the
// dialog must stay open. By then choice may be partly filled, so the caller has to discard it.
bool CAssignStreamsDlg::Exchange(CPortAssignment& choice)
{
    choice.rx = rx_->checkedId();
    choice.tx = tx_->checkedId();
    choice.rx_path = EditText(rx_path_);
    choice.tx_path = EditText(tx_path_);
    choice.order = order_->checkedId();
    // A path is checked only when its side uses a library, so a leftover path under "No input"
    // does not block OK. A nonzero result is the message to show, and the focus goes to the path
    // at fault.
    auto check_library = [this](int side, int dll, QLineEdit* edit) {
        if (side != dll)
            return true;
        if (int refusal = CPortAssignment::CheckLibraryPath(EditText(edit), project_dir_)) {
            Warn(refusal);
            edit->setFocus();
            return false;
        }
        return true;
    };
    if (!check_library(choice.rx, CPortAssignment::kRxDll, rx_path_))
        return false;
    if (!check_library(choice.tx, CPortAssignment::kTxDll, tx_path_))
        return false;
    // With streams to play, both start values must pass, whichever order is chosen.
    if (choice.rx == CPortAssignment::kRxStreams && !port_.rx_streams.streams.empty())
        return sequential_start_->Exchange(choice.sequential_start) &&
               interleaved_start_->Exchange(choice.interleaved_start);
    // Without streams the start values are not checked: one that does not
    // read keeps what the port had.
    int64_t v = 0;
    // An empty refusal means the text was accepted and v holds its number. The upper limit
    // INT32_MAX makes the cast to int lossless.
    if (CNumberEdit::Refusal(EditText(sequential_start_), 1, INT32_MAX, false, v).empty())
        choice.sequential_start = static_cast<int>(v);
    if (CNumberEdit::Refusal(EditText(interleaved_start_), 1, INT32_MAX, false, v).empty())
        choice.interleaved_start = static_cast<int>(v);
    return true;
}

// Both OK and Cancel end here. Returning before QDialog::done keeps the dialog open, which is how
// a refused value sends the user back to it.
void CAssignStreamsDlg::done(int result)
{
    if (result == QDialog::Accepted) {
        // Starts from the port's present connections, so a value that Exchange leaves alone is
        // applied unchanged.
        CPortAssignment choice = CPortAssignment::FromConnections(port_);
        if (!Exchange(choice))
            return;
        choice.ApplyTo(port_, project_dir_);
    }
    QDialog::done(result);
}

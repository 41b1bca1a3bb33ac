/*
 * Keeps the list of streams in step with the manager's streams while the user works on them. A row
 * holds the bare address of its stream and the manager owns the object, so a row must go before
 * its stream does, and a new stream needs its row before its pointer moves to the manager.
 * CStreamDialogs is installed for as long as the list dialog lives and picks the window for a
 * stream by its dynamic type. The smaller dialogs check their input in done, so a refused name or
 * size leaves them open.
 */
#include "gui/streams/windows/data_streams_dlg.h"

#include "gui/shell/controls/dialog_buttons.h"
#include "gui/shell/controls/number_edit.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/editor/windows/tree_ctrl.h"
#include "gui/streams/windows/dialog_util.h"
#include "gui/streams/windows/stream_dlgs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

// ---- the stream kinds' dialogs ----------------------------------------------------------------

CStreamDialogs::CStreamDialogs(CDataStreamsMgr& streams, QWidget* parent)
    : streams_(streams), parent_(parent), previous_(StreamDialogs())
{
    // The initialiser list has already read the old pointer into previous_, and has to do so
    // before this assignment. Nested objects then work as a stack: the newest one answers until it
    // is destroyed.
    StreamDialogs() = this;
}

CStreamDialogs::~CStreamDialogs()
{
    // Objects have to be destroyed in the reverse order of their making, or this would put back a
    // pointer to one that is gone.
    StreamDialogs() = previous_;
}

// Tries the kinds in turn and runs the matching dialog modally; true means it was accepted. The
// first cast that succeeds wins, so a kind derived from another one listed here has to be tested
// before it.
bool CStreamDialogs::Run(CDataStream& stream)
{
    if (auto* custom = dynamic_cast<CCustomEnetIpStream*>(&stream))
        return CCustomEnetIpStreamDlg(*custom, parent_).exec() == QDialog::Accepted;
    if (dynamic_cast<CAtmStream*>(&stream))
        return CAtmStreamDlg(stream, streams_, parent_).exec() == QDialog::Accepted;
    if (dynamic_cast<CIpPacketPool*>(&stream))
        return CIpPacketPoolDlg(stream, parent_).exec() == QDialog::Accepted;
    if (dynamic_cast<CEnetTcpIpStream*>(&stream))
        return CEnetTcpIpStreamDlg(stream, parent_).exec() == QDialog::Accepted;
    if (dynamic_cast<CPppTcpIpStream*>(&stream))
        return CPppTcpIpStreamDlg(stream, parent_).exec() == QDialog::Accepted;
    // A stream that no cast above matched gets the Ethernet IP dialog, so a new kind needs its own
    // test before this line.
    return CEthernetIpStreamDlg(stream, parent_).exec() == QDialog::Accepted;
}

bool CStreamDialogs::Create(CDataStream& stream)
{
    // A custom stream first says how large its frames' header is.
    if (auto* custom = dynamic_cast<CCustomEnetIpStream*>(&stream)) {
        CCustomHdrSizeDlg size(parent_);
        if (size.exec() != QDialog::Accepted)
            return false;
        // Set before Run, so that the size is known when the stream's own dialog opens. Cancelling
        // either dialog returns false, and OnCreate then drops the stream.
        custom->header_size = size.Size();
    }
    return Run(stream);
}

bool CStreamDialogs::Edit(CDataStream& stream)
{
    return Run(stream);
}

// ---- Data Streams ------------------------------------------------------------------------------

namespace {

constexpr int kStreamRole = Qt::UserRole;

}  // namespace

CDataStreamsDlg::CDataStreamsDlg(CDataStreamsMgr& streams, std::function<void()> assign_port_io,
                                 QWidget* parent)
    : QDialog(parent), streams_(streams), dialogs_(streams, this)
{
    setObjectName("191");
    setWindowTitle("Data Streams");
    auto* grid = new QGridLayout(this);
    auto* place = Named(new QWidget(this), 1888);
    auto* place_layout = new QVBoxLayout(place);
    place_layout->setContentsMargins(0, 0, 0, 0);
    list_ = Named(new CFdskTreeCtrl(place), 1064);
    list_->setHeaderHidden(false);
    list_->setRootIsDecorated(false);
    list_->setMinimumSize(420, 220);
    // The first column is as wide as its heading or the row of zeros, whichever is wider; the
    // second gets 10 pixels more than its heading needs, and the last fills what is left of 420.
    SetListColumns(list_,
                   {{IDS_COL_STREAM_NAME, "000000000000000000000", 0, false},
                    {IDS_COL_FRAME_COUNT, "", 10},
                    {IDS_COL_TYPE, "", 0, false}},
                   420);
    place_layout->addWidget(list_);
    grid->addWidget(place, 0, 0, 7, 1);

    auto* create = MakeButton(this, 1876, "Create Stream...");
    edit_ = MakeButton(this, 1877, "Edit Stream...");
    delete_ = MakeButton(this, 1878, "Delete Stream");
    copy_ = MakeButton(this, 14191, "Copy Stream...");
    auto* import = MakeButton(this, 14110, "Import Stream(s)...");
    auto* assign = MakeButton(this, 14190, "Assign Port I/O...");
    auto* ok = MakeButton(this, 1, Text(IDS_OK_BUTTON));
    ok->setDefault(true);
    int row = 0;
    // Seven buttons fill rows 0 to 6 beside the list, which spans the same seven rows; row 7 takes
    // the spare height. A further button needs a larger span above.
    for (QPushButton* b : {ok, create, edit_, delete_, copy_, import, assign})
        grid->addWidget(b, row++, 1);
    grid->setRowStretch(row, 1);

    for (const auto& s : streams_.streams)
        AddRow(s.get());
    QObject::connect(create, &QPushButton::clicked, this, [this] { OnCreate(); });
    QObject::connect(edit_, &QPushButton::clicked, this, [this] { OnEdit(); });
    QObject::connect(delete_, &QPushButton::clicked, this, [this] { OnDelete(); });
    QObject::connect(copy_, &QPushButton::clicked, this, [this] { OnCopy(); });
    QObject::connect(import, &QPushButton::clicked, this, [this] { OnImport(); });
    assign->setEnabled(static_cast<bool>(assign_port_io));
    QObject::connect(assign, &QPushButton::clicked, this, [assign_port_io] {
        if (assign_port_io)
            assign_port_io();
    });
    QObject::connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    QObject::connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    UpdateButtons();
}

void CDataStreamsDlg::AddRow(CDataStream* stream)
{
    auto* item = new QTreeWidgetItem(list_);
    // The address is stored as a quintptr and read back as one in UpdateRow, Selected and
    // SelectStream, so the type must stay the same in all four places.
    item->setData(0, kStreamRole, QVariant::fromValue(reinterpret_cast<quintptr>(stream)));
    UpdateRow(item);
}

void CDataStreamsDlg::UpdateRow(QTreeWidgetItem* item)
{
    const auto* stream = reinterpret_cast<const CDataStream*>(item->data(0, kStreamRole).value<quintptr>());
    const std::vector<std::string> cells = StreamRowCells(*stream);
    // Cell i goes to column i, so StreamRowCells must keep the constructor's order of columns:
    // name, frame count, type.
    for (size_t i = 0; i < cells.size(); ++i)
        item->setText(static_cast<int>(i), QString::fromStdString(cells[i]));
    item->setTextAlignment(1, Qt::AlignCenter);
}

CDataStream* CDataStreamsDlg::Selected() const
{
    if (list_->selectedItems().isEmpty())
        return nullptr;
    return reinterpret_cast<CDataStream*>(
        list_->selectedItems().front()->data(0, kStreamRole).value<quintptr>());
}

void CDataStreamsDlg::SelectStream(const CDataStream* stream)
{
    // Cleared first, so that null or a stream without a row leaves nothing selected.
    list_->clearSelection();
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        if (reinterpret_cast<const CDataStream*>(item->data(0, kStreamRole).value<quintptr>()) == stream) {
            item->setSelected(true);
            list_->setCurrentItem(item);
        }
    }
    UpdateButtons();
}

void CDataStreamsDlg::UpdateButtons()
{
    const bool selected = Selected() != nullptr;
    for (QPushButton* b : {edit_, delete_, copy_})
        b->setEnabled(selected);
}

void CDataStreamsDlg::OnCreate()
{
    CCreateStreamDlg ask(streams_, this);
    if (ask.exec() != QDialog::Accepted)
        return;
    std::unique_ptr<CDataStream> stream = CDataStreamsMgr::CreateStream(ask.Name(), ask.Type());
    // A stream whose dialogs were cancelled is not kept.
    if (!stream || !stream->Create())
        return;
    // The row takes the address while stream still owns the object, because stream is null after
    // the move. The object itself stays where it is, so the row's address remains valid.
    AddRow(stream.get());
    streams_.streams.push_back(std::move(stream));
    UpdateButtons();
}

void CDataStreamsDlg::OnEdit()
{
    CDataStream* stream = Selected();
    // A cancelled edit returns false and leaves the row's text as it was.
    if (stream && stream->Edit())
        UpdateRow(list_->selectedItems().front());
    UpdateButtons();
}

void CDataStreamsDlg::OnDelete()
{
    CDataStream* stream = Selected();
    if (!stream)
        return;
    // Nothing stays selected: a second click deletes nothing unseen.
    delete list_->selectedItems().front();
    // Qt may move the selection to a neighbouring row when an item goes.
    list_->clearSelection();
    // The stream goes after its row, so that no row is left with the address of a deleted stream.
    streams_.DeleteStream(stream);
    UpdateButtons();
}

void CDataStreamsDlg::OnCopy()
{
    CDataStream* stream = Selected();
    if (!stream)
        return;
    CStreamNameDlg ask(streams_, this);
    if (ask.exec() != QDialog::Accepted)
        return;
    // If Duplicate or Save fails, the unique_ptr drops the copy, and neither the list nor the
    // manager gets it.
    std::unique_ptr<CDataStream> copy = stream->Duplicate(ask.Name());
    if (!copy || !copy->Save())
        return;
    AddRow(copy.get());
    streams_.streams.push_back(std::move(copy));
    UpdateButtons();
}

void CDataStreamsDlg::OnImport()
{
    for (auto& stream : streams_.ImportStreamFiles()) {
        // A packet pool goes where the AAL5 PDU dialogs find pools.
        if (auto* pool = dynamic_cast<CIpPacketPool*>(stream.get())) {
            // Gives up ownership without deleting, because pool points to the same object and goes
            // to packet_pools next. The continue then skips AddRow, so a pool gets no row here.
            stream.release();
            streams_.packet_pools.emplace_back(pool);
            continue;
        }
        AddRow(stream.get());
        streams_.streams.push_back(std::move(stream));
    }
    UpdateButtons();
}

// ---- Create Stream and Stream Name -------------------------------------------------------------------

namespace {

bool NameRefused(const CDataStreamsMgr& streams, QLineEdit* edit)
{
    // A result of 0 accepts the name; another value is the number of the string that Warn shows.
    // Focus then goes back to the field for another try.
    if (int refusal = streams.CheckNewStreamName(EditText(edit))) {
        Warn(refusal);
        edit->setFocus();
        return true;
    }
    return false;
}

}  // namespace

CCreateStreamDlg::CCreateStreamDlg(const CDataStreamsMgr& streams, QWidget* parent)
    : QDialog(parent), streams_(streams)
{
    setObjectName("193");
    setWindowTitle("Create Stream");
    auto* grid = new QGridLayout(this);
    name_ = MakeEdit(this, 1943);
    type_ = Named(new QComboBox(this), 1622);
    std::vector<std::string> types = streams_.type_names;
    // Sorts a copy, so the manager's own order stays as it is. Type returns the chosen text and
    // not an index, so the sorting cannot make it name another kind.
    std::sort(types.begin(), types.end());
    for (const std::string& t : types)
        type_->addItem(QString::fromStdString(t));
    type_->setCurrentIndex(0);
    grid->addWidget(new QLabel("Stream name", this), 0, 0);
    grid->addWidget(name_, 0, 1);
    grid->addWidget(new QLabel("Stream type", this), 1, 0);
    grid->addWidget(type_, 1, 1);
    QDialogButtonBox* buttons = MakeOkCancel(this);
    buttons->button(QDialogButtonBox::Ok)->setText("Continue...");
    grid->addWidget(buttons, 2, 0, 1, 2);
}

std::string CCreateStreamDlg::Name() const
{
    return EditText(name_);
}

std::string CCreateStreamDlg::Type() const
{
    return type_->currentText().toStdString();
}

// Both accept and reject of QDialog end up here. Returning without calling the base class keeps
// the dialog open; Cancel skips the check, so a bad name cannot block it.
void CCreateStreamDlg::done(int result)
{
    if (result == QDialog::Accepted && NameRefused(streams_, name_))
        return;
    QDialog::done(result);
}

CStreamNameDlg::CStreamNameDlg(const CDataStreamsMgr& streams, QWidget* parent)
    : QDialog(parent), streams_(streams)
{
    setObjectName("10033");
    setWindowTitle("Stream Name");
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel("Specify a name for the new stream:", this));
    name_ = MakeEdit(this, 1942);
    column->addWidget(name_);
    column->addWidget(MakeOkCancel(this));
}

std::string CStreamNameDlg::Name() const
{
    return EditText(name_);
}

// OnCopy relies on this check: once exec reports Accepted, the name has passed it.
void CStreamNameDlg::done(int result)
{
    if (result == QDialog::Accepted && NameRefused(streams_, name_))
        return;
    QDialog::done(result);
}

// ---- Custom Header Size --------------------------------------------------------------------------------

CCustomHdrSizeDlg::CCustomHdrSizeDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("10021");
    setWindowTitle("Custom Header Size");
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel("Please specify the number of bytes in the custom header:", this));
    edit_ = Named(new CNumberEdit(this), 14116);
    edit_->SetRange(1, 1000);
    edit_->SetValue(size_);
    column->addWidget(edit_);
    column->addWidget(MakeOkCancel(this));
}

void CCustomHdrSizeDlg::done(int result)
{
    // Exchange writes the number to size_, which Size returns. It refuses one outside 1 to 1000,
    // such as 0 or 1001, and the dialog then stays open.
    if (result == QDialog::Accepted && !edit_->Exchange(size_))
        return;
    QDialog::done(result);
}

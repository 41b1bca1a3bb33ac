/*
 * Builds and edits AAL5 PDUs in two dialogs that share a base holding the ATM header, the
 * encapsulation choice, the LLC/SNAP header and a stacked IP header and payload page. The pages
 * work on objects the derived dialog passes in, and their contents reach those objects when the
 * save methods run. The create dialog works on settings kept for the whole program run and stays
 * open, handing its owner new PDUs built from a single packet or from a pool. The edit dialog
 * loads a frame into a working copy and applies that to the frame on OK. In both, the size is
 * checked against the chosen encapsulation before anything is saved from the pages.
 */
#include "gui/streams/windows/atm_dlgs.h"

#include "gui/shell/controls/dialog_buttons.h"
#include "gui/shell/controls/number_edit.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/streams/windows/pages.h"
#include "gui/streams/windows/stream_dlgs.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

// The one state lives from the first call to the end of the program, so a create dialog opened
// later starts with the settings last saved.
CAtmCreateState& AtmCreateState()
{
    static CAtmCreateState state;
    return state;
}

// ---- what both show -----------------------------------------------------------------------------

CAal5PduDlg::CAal5PduDlg(int dialog, const char* caption, QWidget* parent) : QDialog(parent)
{
    setObjectName(QString::number(dialog));
    setWindowTitle(caption);
    top_ = new QGridLayout(this);
}

// Must run in the derived constructor before the encapsulation buttons, ShowPage or the page place
// are used, as it creates them. The arguments must outlive the dialog, because the pages write
// back to them on saving. It fills rows 0 to 2 of the layout; derived dialogs go on from row 3.
void CAal5PduDlg::MakePages(CAtmHeader& header, CLlcSnapHeader& llc, CIpHeaderTemplate& ip,
                            CDataPayloadTemplate& payload)
{
    auto* header_place = Named(new QGroupBox("ATM header", this), 14065);
    header_ = new CAtmHeaderDlg(header, header_place);
    (new QVBoxLayout(header_place))->addWidget(header_);
    top_->addWidget(header_place, 0, 0, 1, 2);

    encapsulation_ = new QButtonGroup(this);
    auto* encapsulation = new QHBoxLayout;
    encapsulation->addWidget(MakeRadio(this, 14069, "VCMUX", encapsulation_, 0));
    encapsulation->addWidget(MakeRadio(this, 14068, "LLC/SNAP", encapsulation_, 1));
    encapsulation->addStretch();
    top_->addLayout(encapsulation, 1, 0, 1, 2);
    llc_group_ = Named(new QGroupBox("LLC/SNAP header", this), 14104);
    llc_ = new CLlcSnapHeaderDlg(llc, llc_group_);
    (new QVBoxLayout(llc_group_))->addWidget(llc_);
    top_->addWidget(llc_group_, 2, 0, 1, 2);

    // The IP header and the payload share one place, shown one at a time.
    page_place_ = Named(new QGroupBox(this), 14149);
    // The page place is not put into the layout here: the two dialogs insert it at different rows.
    // The minimum size keeps its space the same for both pages.
    page_place_->setMinimumSize(520, 230);
    stack_ = new QStackedLayout(page_place_);
    ip_ = new CIpHeaderDlg(ip, page_place_);
    payload_ = new CDataPayloadDlg(payload, page_place_);
    stack_->addWidget(ip_);
    stack_->addWidget(payload_);
    QObject::connect(encapsulation_, &QButtonGroup::idClicked, this, [this] { UpdateLlcSnapControls(); });
}

// Takes 0 for the IP header and 1 for the payload. The page that is not shown is also disabled.
void CAal5PduDlg::ShowPage(int page)
{
    ip_->setEnabled(page == 0);
    payload_->setEnabled(page == 1);
    stack_->setCurrentIndex(page == 1 ? 1 : 0);
}

void CAal5PduDlg::UpdateLlcSnapControls()
{
    const bool llc = LlcSnapChosen();
    llc_->EnableFields(llc);
    llc_group_->setEnabled(llc);
}

bool CAal5PduDlg::LlcSnapChosen() const
{
    return encapsulation_->checkedId() == 1;
}

// Lowers the limit only when the header is there to take up room. With a 65535-byte SDU limit and
// the 8-byte LLC/SNAP header, 65535 becomes 65527, while a limit of 1500 stays 1500.
int CAal5PduDlg::LargestIpPacket(int largest) const
{
    // The AAL5 Length field counts the LLC/SNAP header too.
    return LlcSnapChosen() ? std::min(largest, CAal5Trailer::kMaxSduLength - CLlcSnapHeader::kSize) : largest;
}

void CAal5PduDlg::SaveHeaders()
{
    header_->SaveToHeader();
    llc_->SaveToHeader();
}

// Kept apart from SaveHeaders because PDUs made from a pool take their IP packets from there and
// have no use for these pages.
void CAal5PduDlg::SaveIpPages()
{
    ip_->SaveToTemplate();
    payload_->SaveToTemplate();
}

// ---- Create AAL5 PDU --------------------------------------------------------------------------------

CCreateAtmFrameDlg::CCreateAtmFrameDlg(IFrameOwner* owner, int count, CDataStreamsMgr& streams,
                                       QWidget* parent)
    : CAal5PduDlg(10008, "Create AAL5 PDU", parent), owner_(owner), count_(count), streams_(streams)
{
    CAtmCreateState& state = AtmCreateState();
    CAtmPduMaker& m = state.maker;
    // Set before MakePages, so that the IP page is built on a template already in fixed mode.
    m.ip.SetFixedMode(true);
    CAtmPduMaker::SizeLimits(min_size_, max_size_);
    MakePages(m.header, m.llc_snap, m.ip, m.payload);
    QGridLayout* top = Layout();

    source_ = new QButtonGroup(this);
    auto* sources = new QHBoxLayout;
    sources->addWidget(MakeRadio(this, 14147, "Single packet", source_, 0));
    sources->addWidget(MakeRadio(this, 14148, "Multiple packets from pool", source_, 1));
    sources->addStretch();
    top->addLayout(sources, 3, 0, 1, 2);

    auto* single = new QHBoxLayout;
    size_label_ = MakeLabel(this, 14160, "IP packet size (in bytes)");
    size_ = Named(new CNumberEdit(this), 14161);
    // This first range ignores the encapsulation; Exchange sets it again once the choice is final.
    size_->SetRange(min_size_, max_size_, true);
    size_->setMaximumWidth(90);
    pages_ = new QButtonGroup(this);
    ip_radio_ = MakeRadio(this, 1925, "IP Header", pages_, 0);
    payload_radio_ = MakeRadio(this, 1926, "IP Payload", pages_, 1);
    for (QWidget* w : std::initializer_list<QWidget*>{size_label_, size_, ip_radio_, payload_radio_})
        single->addWidget(w);
    single->addStretch();
    top->addLayout(single, 4, 0, 1, 2);
    top->addWidget(PagePlace(), 5, 0, 1, 2);

    pool_prompt_ = MakeLabel(this, 14162, "Select packet pool to be encapsulated:");
    pools_ = Named(new QListWidget(this), 14115);
    create_pool_ = MakeButton(this, 14109, "Create Pool...");
    import_pool_ = MakeButton(this, 14111, "Import Pool...");
    top->addWidget(pool_prompt_, 6, 0, 1, 2);
    top->addWidget(pools_, 7, 0);
    auto* pool_buttons = new QVBoxLayout;
    pool_buttons->addWidget(create_pool_);
    pool_buttons->addWidget(import_pool_);
    pool_buttons->addStretch();
    top->addLayout(pool_buttons, 7, 1);

    total_ = MakeLabel(this, 14185, QString());
    top->addWidget(total_, 8, 0);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    create_ = MakeButton(this, 14080, Text(IDS_CREATE_BUTTON));
    auto* close = MakeButton(this, 2, Text(IDS_CLOSE_BUTTON));
    buttons->addWidget(create_);
    buttons->addWidget(close);
    top->addLayout(buttons, 9, 0, 1, 2);

    // The remembered choices are checked before ShowPacketSource and UpdateControls read them.
    // These calls are needed because setChecked does not raise idClicked, and the connections are
    // made later anyway.
    source_->button(state.source)->setChecked(true);
    encapsulation_->button(m.use_llc_snap ? 1 : 0)->setChecked(true);
    pages_->button(state.page)->setChecked(true);
    size_->SetValue(m.ip_size);
    for (const auto& pool : streams_.packet_pools)
        AddPoolItem(pool.get());
    ShowPacketSource();
    ShowTotal();
    UpdateControls();

    QObject::connect(encapsulation_, &QButtonGroup::idClicked, this, [this] { UpdateControls(); });
    QObject::connect(source_, &QButtonGroup::idClicked, this, [this] {
        ShowPacketSource();
        UpdateControls();
    });
    QObject::connect(pages_, &QButtonGroup::idClicked, this, [this](int page) { ShowPage(page); });
    QObject::connect(pools_, &QListWidget::itemSelectionChanged, this, [this] { UpdateControls(); });
    QObject::connect(create_pool_, &QPushButton::clicked, this, [this] { OnCreatePool(); });
    QObject::connect(import_pool_, &QPushButton::clicked, this, [this] { OnImportPool(); });
    QObject::connect(create_, &QPushButton::clicked, this, [this] { OnCreate(); });
    // Closing undoes nothing: PDUs already handed to the owner and pools added to the project
    // stay.
    QObject::connect(close, &QPushButton::clicked, this, [this] { reject(); });
}

// The item stores the pool's address and does not own it. The address stays valid when
// packet_pools grows, since the vector moves its unique_ptrs and not the pools.
void CCreateAtmFrameDlg::AddPoolItem(CIpPacketPool* pool)
{
    auto* item = new QListWidgetItem(QString::fromStdString(pool->name), pools_);
    item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(pool)));
}

void CCreateAtmFrameDlg::ShowTotal()
{
    total_->setText(QString::fromStdString(FormatId(IDS_TOTAL_PDUS, count_)));
}

// Swaps the controls of the two sources, which sit in different rows of the same layout. Coming
// back to the single packet shows the page whose radio button is checked.
void CCreateAtmFrameDlg::ShowPacketSource()
{
    const bool single = source_->checkedId() == 0;
    for (QWidget* w : std::initializer_list<QWidget*>{import_pool_, pools_, create_pool_, pool_prompt_})
        w->setVisible(!single);
    for (QWidget* w :
         std::initializer_list<QWidget*>{size_label_, size_, ip_radio_, payload_radio_, PagePlace()})
        w->setVisible(single);
    if (single)
        ShowPage(pages_->checkedId());
}

// A single packet can be created at any time, its size being checked on the click; a pool has to
// be selected first.
void CCreateAtmFrameDlg::UpdateControls()
{
    UpdateLlcSnapControls();
    if (source_->checkedId() == 0)
        create_->setEnabled(true);
    else if (source_->checkedId() == 1)
        create_->setEnabled(!pools_->selectedItems().isEmpty());
}

// Stores the choices in the shared state and gives false when the size is refused. The source is
// stored even then, but the encapsulation and the page are not.
bool CCreateAtmFrameDlg::Exchange()
{
    CAtmCreateState& state = AtmCreateState();
    state.source = source_->checkedId();
    // The range is set just before the size is read, because the encapsulation may have changed
    // since. The size counts for a single packet only, so a bad one does not block a pool.
    size_->SetRange(min_size_, LargestIpPacket(max_size_), true);
    if (state.source == 0 && !size_->Exchange(state.maker.ip_size))
        return false;
    state.maker.use_llc_snap = LlcSnapChosen();
    state.page = pages_->checkedId();
    return true;
}

void CCreateAtmFrameDlg::OnCreate()
{
    if (!Exchange())
        return;
    CAtmCreateState& state = AtmCreateState();
    // Must come before the maker runs: the pages write into the maker's own headers, and the PDUs
    // are built from those.
    SaveHeaders();
    if (state.source == 0) {
        SaveIpPages();
        owner_->AddNewFrame(state.maker.CreateSingle());
        ++count_;
    } else if (!pools_->selectedItems().isEmpty()) {
        auto* pool = reinterpret_cast<CIpPacketPool*>(
            pools_->selectedItems().front()->data(Qt::UserRole).value<quintptr>());
        // Each PDU made from the pool is moved to the owner and counted, so the total grows by as
        // many PDUs as the maker returns.
        for (auto& pdu : state.maker.CreateFromPool(*pool)) {
            owner_->AddNewFrame(std::move(pdu));
            ++count_;
        }
    }
    ShowTotal();
}

void CCreateAtmFrameDlg::OnCreatePool()
{
    auto pool = std::make_unique<CIpPacketPool>();
    CIpPacketPoolDlg dialog(*pool, this);
    // On Cancel the new pool is destroyed with its unique_ptr, and neither the list nor the
    // project has seen it.
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Done before the move, which leaves pool null. The dialog has finished by now, so the row
    // takes the pool's final name.
    AddPoolItem(pool.get());
    streams_.packet_pools.push_back(std::move(pool));
}

void CCreateAtmFrameDlg::OnImportPool()
{
    for (auto& stream : streams_.ImportStreamFiles()) {
        // A stream of another kind is not a pool: it is dropped.
        if (auto* pool = dynamic_cast<CIpPacketPool*>(stream.get())) {
            // The imported list owns the stream, so it must let go before packet_pools takes the
            // same pointer; otherwise both would delete it.
            stream.release();
            AddPoolItem(pool);
            streams_.packet_pools.emplace_back(pool);
        }
    }
}

// ---- Edit AAL5 PDU ---------------------------------------------------------------------------------

CEditAtmFrameDlg::CEditAtmFrameDlg(CAtmFrame& frame, QWidget* parent)
    : CAal5PduDlg(10027, "Edit AAL5 PDU", parent), frame_(frame)
{
    // Loaded before MakePages, which builds the pages from the working copy. The frame itself
    // stays untouched until done applies the copy, so Cancel needs no undoing.
    edit_.Load(frame_);
    shown_size_ = edit_.size;
    MakePages(edit_.header, edit_.llc_snap, edit_.ip, edit_.payload);
    QGridLayout* top = Layout();
    auto* size_row = new QHBoxLayout;
    size_row->addWidget(MakeLabel(
        this, 14153, QString::fromStdString(FormatId(IDS_PACKET_SIZE_IS, static_cast<int>(edit_.size)))));
    size_ = Named(new CNumberEdit(this), 14201);
    size_->SetRange(edit_.min_size, 65535, true);
    size_->SetValue(edit_.size);
    size_->setMaximumWidth(90);
    size_row->addWidget(size_);
    pages_ = new QButtonGroup(this);
    size_row->addWidget(MakeRadio(this, 1925, "IP Header", pages_, 0));
    size_row->addWidget(MakeRadio(this, 1926, "IP Payload", pages_, 1));
    size_row->addStretch();
    top->addLayout(size_row, 3, 0, 1, 2);
    top->addWidget(PagePlace(), 4, 0, 1, 2);
    top->addWidget(MakeOkCancel(this), 5, 0, 1, 2);

    pages_->button(0)->setChecked(true);
    ShowPage(0);
    encapsulation_->button(edit_.use_llc_snap ? 1 : 0)->setChecked(true);
    UpdateLlcSnapControls();
    QObject::connect(pages_, &QButtonGroup::idClicked, this, [this](int page) { ShowPage(page); });
    QObject::connect(size_, &QLineEdit::editingFinished, this, [this] { OnSizeChanged(); });
}

// Makes the payload page follow the IP packet size. A size that is refused is passed over silently
// here, as done checks it again on OK.
void CEditAtmFrameDlg::OnSizeChanged()
{
    int64_t size = 0;
    if (!CNumberEdit::Refusal(EditText(size_), edit_.min_size, 65535, true, size).empty())
        return;
    // editingFinished also comes when the field is merely left, so an unchanged size must not set
    // the payload size again.
    if (static_cast<uint32_t>(size) == shown_size_)
        return;
    shown_size_ = static_cast<uint32_t>(size);
    // The payload gets what the IP header leaves: with a 20-byte header, 1500 gives 1480. A size
    // no larger than the header leaves the payload page as it was.
    if (size > CIpHeader::kSize)
        payload_->SetPayloadSize(static_cast<int>(size) - CIpHeader::kSize);
}

void CEditAtmFrameDlg::done(int result)
{
    if (result == QDialog::Accepted) {
        // The encapsulation may have changed since the dialog opened, so the upper limit is worked
        // out again here. A packet that fitted under VCMUX can be too long with LLC/SNAP.
        size_->SetRange(edit_.min_size, LargestIpPacket(65535), true);
        // A refused size returns before the pages are saved and before QDialog::done, so the
        // dialog stays open with the frame unchanged.
        if (!size_->Exchange(edit_.size))
            return;
        SaveHeaders();
        SaveIpPages();
        edit_.use_llc_snap = LlcSnapChosen();
        // Comes last, when the size, headers, templates and encapsulation in the working copy all
        // match the controls.
        edit_.Apply(frame_);
    }
    QDialog::done(result);
}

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

CAtmCreateState& AtmCreateState()
{
    static CAtmCreateState state;
    return state;
}

namespace {

// The IP header and the payload share one place, shown one at a time.
QWidget* PagePlace(QWidget* parent, QStackedLayout*& stack, QWidget* ip, QWidget* payload)
{
    auto* place = Named(new QGroupBox(parent), 14149);
    place->setMinimumSize(520, 230);
    stack = new QStackedLayout(place);
    ip->setParent(place);
    payload->setParent(place);
    stack->addWidget(ip);
    stack->addWidget(payload);
    return place;
}

QGroupBox* LlcGroup(QWidget* parent, CLlcSnapHeaderDlg* llc)
{
    auto* group = Named(new QGroupBox("LLC/SNAP header", parent), 14104);
    auto* layout = new QVBoxLayout(group);
    llc->setParent(group);
    layout->addWidget(llc);
    return group;
}

}  // namespace

// ---- Create AAL5 PDU --------------------------------------------------------------------------------

CCreateAtmFrameDlg::CCreateAtmFrameDlg(IFrameOwner* owner, int count, CDataStreamsMgr& streams, QWidget* parent)
    : QDialog(parent), owner_(owner), count_(count), streams_(streams)
{
    setObjectName("10008");
    setWindowTitle("Create AAL5 PDU");
    CAtmCreateState& state = AtmCreateState();
    CAtmPduMaker& m = state.maker;
    m.ip.SetFixedMode(true);
    CAtmPduMaker::SizeLimits(min_size_, max_size_);
    header_ = new CAtmHeaderDlg(m.header, this);
    llc_ = new CLlcSnapHeaderDlg(m.llc_snap, this);
    ip_ = new CIpHeaderDlg(m.ip, this);
    payload_ = new CDataPayloadDlg(m.payload, this);

    auto* top = new QGridLayout(this);
    auto* header_place = Named(new QGroupBox("ATM header", this), 14065);
    (new QVBoxLayout(header_place))->addWidget(header_);
    top->addWidget(header_place, 0, 0, 1, 2);

    encapsulation_ = new QButtonGroup(this);
    auto* encapsulation = new QHBoxLayout;
    encapsulation->addWidget(MakeRadio(this, 14069, "VCMUX", encapsulation_, 0));
    encapsulation->addWidget(MakeRadio(this, 14068, "LLC/SNAP", encapsulation_, 1));
    encapsulation->addStretch();
    top->addLayout(encapsulation, 1, 0, 1, 2);
    llc_group_ = LlcGroup(this, llc_);
    top->addWidget(llc_group_, 2, 0, 1, 2);

    source_ = new QButtonGroup(this);
    auto* sources = new QHBoxLayout;
    sources->addWidget(MakeRadio(this, 14147, "Single packet", source_, 0));
    sources->addWidget(MakeRadio(this, 14148, "Multiple packets from pool", source_, 1));
    sources->addStretch();
    top->addLayout(sources, 3, 0, 1, 2);

    auto* single = new QHBoxLayout;
    size_label_ = MakeLabel(this, 14160, "IP packet size (in bytes)");
    size_ = Named(new CNumberEdit(this), 14161);
    size_->SetRange(min_size_, max_size_, true);
    size_->setMaximumWidth(90);
    pages_ = new QButtonGroup(this);
    ip_radio_ = MakeRadio(this, 1925, "IP Header", pages_, 0);
    payload_radio_ = MakeRadio(this, 1926, "IP Payload", pages_, 1);
    for (QWidget* w : std::initializer_list<QWidget*>{size_label_, size_, ip_radio_, payload_radio_}) single->addWidget(w);
    single->addStretch();
    top->addLayout(single, 4, 0, 1, 2);
    page_place_ = PagePlace(this, stack_, ip_, payload_);
    top->addWidget(page_place_, 5, 0, 1, 2);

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

    source_->button(state.source)->setChecked(true);
    encapsulation_->button(m.use_llc_snap ? 1 : 0)->setChecked(true);
    pages_->button(state.page)->setChecked(true);
    size_->SetValue(m.ip_size);
    for (const auto& pool : streams_.packet_pools) AddPoolItem(pool.get());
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
    QObject::connect(close, &QPushButton::clicked, this, [this] { reject(); });
}

void CCreateAtmFrameDlg::AddPoolItem(CIpPacketPool* pool)
{
    auto* item = new QListWidgetItem(QString::fromStdString(pool->name), pools_);
    item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(pool)));
}

void CCreateAtmFrameDlg::ShowTotal() { total_->setText(QString::fromStdString(FormatId(IDS_TOTAL_PDUS, count_))); }

void CCreateAtmFrameDlg::ShowPacketSource()
{
    const bool single = source_->checkedId() == 0;
    for (QWidget* w : std::initializer_list<QWidget*>{import_pool_, pools_, create_pool_, pool_prompt_})
        w->setVisible(!single);
    for (QWidget* w : std::initializer_list<QWidget*>{size_label_, size_, ip_radio_, payload_radio_, page_place_})
        w->setVisible(single);
    if (single) ShowPage(pages_->checkedId());
}

void CCreateAtmFrameDlg::ShowPage(int page)
{
    ip_->setEnabled(page == 0);
    payload_->setEnabled(page == 1);
    stack_->setCurrentIndex(page == 1 ? 1 : 0);
}

void CCreateAtmFrameDlg::UpdateControls()
{
    const bool llc = encapsulation_->checkedId() == 1;
    llc_->EnableFields(llc);
    llc_group_->setEnabled(llc);
    if (source_->checkedId() == 0)
        create_->setEnabled(true);
    else if (source_->checkedId() == 1)
        create_->setEnabled(!pools_->selectedItems().isEmpty());
}

bool CCreateAtmFrameDlg::Exchange()
{
    CAtmCreateState& state = AtmCreateState();
    state.source = source_->checkedId();
    if (state.source == 0 && !size_->Exchange(state.maker.ip_size)) return false;
    state.maker.use_llc_snap = encapsulation_->checkedId() == 1;
    state.page = pages_->checkedId();
    return true;
}

void CCreateAtmFrameDlg::OnCreate()
{
    if (!Exchange()) return;
    CAtmCreateState& state = AtmCreateState();
    header_->SaveToHeader();
    llc_->SaveToHeader();
    if (state.source == 0) {
        ip_->SaveToTemplate();
        payload_->SaveToTemplate();
        owner_->AddNewFrame(state.maker.CreateSingle());
        ++count_;
    } else if (!pools_->selectedItems().isEmpty()) {
        auto* pool = reinterpret_cast<CIpPacketPool*>(pools_->selectedItems().front()->data(Qt::UserRole).value<quintptr>());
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
    if (dialog.exec() != QDialog::Accepted) return;
    AddPoolItem(pool.get());
    streams_.packet_pools.push_back(std::move(pool));
}

void CCreateAtmFrameDlg::OnImportPool()
{
    FileDialog dialog{LoadString(IDS_IMPORT_STREAM_TITLE), LoadString(IDS_STREAM_FILE_FILTER), ".strm",
                      LoadString(IDS_OK_BUTTON), true, true};
    std::vector<std::string> paths;
    if (!Host().chooser || !Host().chooser->ChooseFiles(dialog, paths)) return;
    for (const std::string& path : paths) {
        std::unique_ptr<CDataStream> stream;
        if (!streams_.LoadStreamFile(path, stream)) continue;
        // A stream of another kind is not a pool: it is dropped.
        if (auto* pool = dynamic_cast<CIpPacketPool*>(stream.get())) {
            stream.release();
            AddPoolItem(pool);
            streams_.packet_pools.emplace_back(pool);
        }
    }
}

// ---- Edit AAL5 PDU ---------------------------------------------------------------------------------

CEditAtmFrameDlg::CEditAtmFrameDlg(CAtmFrame& frame, QWidget* parent) : QDialog(parent), frame_(frame)
{
    setObjectName("10027");
    setWindowTitle("Edit AAL5 PDU");
    edit_.Load(frame_);
    shown_size_ = edit_.size;
    header_ = new CAtmHeaderDlg(edit_.header, this);
    llc_ = new CLlcSnapHeaderDlg(edit_.llc_snap, this);
    ip_ = new CIpHeaderDlg(edit_.ip, this);
    payload_ = new CDataPayloadDlg(edit_.payload, this);

    auto* top = new QGridLayout(this);
    auto* header_place = Named(new QGroupBox("ATM header", this), 14065);
    (new QVBoxLayout(header_place))->addWidget(header_);
    top->addWidget(header_place, 0, 0, 1, 2);
    encapsulation_ = new QButtonGroup(this);
    auto* encapsulation = new QHBoxLayout;
    encapsulation->addWidget(MakeRadio(this, 14069, "VCMUX", encapsulation_, 0));
    encapsulation->addWidget(MakeRadio(this, 14068, "LLC/SNAP", encapsulation_, 1));
    encapsulation->addStretch();
    top->addLayout(encapsulation, 1, 0, 1, 2);
    llc_group_ = LlcGroup(this, llc_);
    top->addWidget(llc_group_, 2, 0, 1, 2);

    auto* size_row = new QHBoxLayout;
    size_row->addWidget(
        MakeLabel(this, 14153, QString::fromStdString(FormatId(IDS_PACKET_SIZE_IS, static_cast<int>(edit_.size)))));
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
    top->addWidget(PagePlace(this, stack_, ip_, payload_), 4, 0, 1, 2);
    top->addWidget(MakeOkCancel(this), 5, 0, 1, 2);

    pages_->button(0)->setChecked(true);
    ShowPage(0);
    encapsulation_->button(edit_.use_llc_snap ? 1 : 0)->setChecked(true);
    UpdateLlcSnapControls();
    QObject::connect(encapsulation_, &QButtonGroup::idClicked, this, [this] { UpdateLlcSnapControls(); });
    QObject::connect(pages_, &QButtonGroup::idClicked, this, [this](int page) { ShowPage(page); });
    QObject::connect(size_, &QLineEdit::editingFinished, this, [this] { OnSizeChanged(); });
}

void CEditAtmFrameDlg::ShowPage(int page)
{
    ip_->setEnabled(page == 0);
    payload_->setEnabled(page == 1);
    stack_->setCurrentIndex(page == 1 ? 1 : 0);
}

void CEditAtmFrameDlg::UpdateLlcSnapControls()
{
    const bool llc = encapsulation_->checkedId() == 1;
    llc_->EnableFields(llc);
    llc_group_->setEnabled(llc);
}

void CEditAtmFrameDlg::OnSizeChanged()
{
    int64_t size = 0;
    if (!CNumberEdit::Refusal(EditText(size_), edit_.min_size, 65535, true, size).empty()) return;
    if (static_cast<uint32_t>(size) == shown_size_) return;
    shown_size_ = static_cast<uint32_t>(size);
    if (size > CIpHeader::kSize) payload_->SetPayloadSize(static_cast<int>(size) - CIpHeader::kSize);
}

void CEditAtmFrameDlg::done(int result)
{
    if (result == QDialog::Accepted) {
        if (!size_->Exchange(edit_.size)) return;
        header_->SaveToHeader();
        llc_->SaveToHeader();
        ip_->SaveToTemplate();
        payload_->SaveToTemplate();
        edit_.use_llc_snap = encapsulation_->checkedId() == 1;
        edit_.Apply(frame_);
    }
    QDialog::done(result);
}

/*
 * Runs one dialog in two ways: creating batches of frames for an owner, or editing a single frame.
 * CFrameDlg builds the common controls, and a class per frame family moves data between its pages,
 * the family's maker and the frame. A derived constructor readies the maker's templates, makes the
 * pages over them, calls AddPage for each and Finish last. The main button then saves the pages to
 * the templates, checks the size and calls MakeFrames or ApplyToFrame. Creating and editing share
 * the family's maker, so settings carry over from one dialog to the next.
 */
#include "gui/streams/windows/frame_dlgs.h"

#include "gui/shell/controls/number_edit.h"
#include "gui/shell/core/strings.h"
#include "gui/streams/windows/pages.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedLayout>
#include <QVBoxLayout>

// ---- the families' settings -----------------------------------------------------------------

namespace {

// The size rule's limits are those of the family's frames: set once, when
// the settings are first made.
template <typename Maker>
CFrameDlgState<Maker>& State()
{
    // A static local in a template: one state for each maker type, made at first use and kept
    // until the program ends. The accessors below return references to it, and open dialogs keep
    // pointers into it, so it must not be replaced or moved.
    static CFrameDlgState<Maker> state = [] {
        CFrameDlgState<Maker> s;
        s.maker.SetSizeLimits();
        return s;
    }();
    return state;
}

const FrameDlgIds kEnetIpIds{
    196, "Ethernet IP Frame", 1919, 1921, 14185, "Number of new frames to create:", "Frame size (in bytes)"};
const FrameDlgIds kEnetTcpIpIds{10005,
                                "Create Ethernet TCP/IP Frames(s)",
                                14057,
                                1921,
                                14185,
                                "Number of new frames to create:",
                                "Frame size (in bytes)"};
const FrameDlgIds kCustomIds{10018,
                             "Custom Ethernet IP Frame",
                             1919,
                             1921,
                             14185,
                             "Number of new frames to create:",
                             "Frame size (in bytes)"};
const FrameDlgIds kPppIds{
    10017, "PPP TCP/IP Frame", 1919, 1921, 14185, "Number of new frames to create:", "Frame size (in bytes)"};
// The last two values set button numbers that the other families leave at their defaults. Finish
// recognises the pool's dialog by a create button other than 1.
const FrameDlgIds kIpPacketIds{10024,
                               "IP Packet",
                               14139,
                               14133,
                               14186,
                               "Number of new packets to create:",
                               "Packet size (in bytes)",
                               14132,
                               1};

}  // namespace

CFrameDlgState<CEnetIpFrameMaker>& EnetIpFrameState()
{
    return State<CEnetIpFrameMaker>();
}
CFrameDlgState<CEnetTcpIpFrameMaker>& EnetTcpIpFrameState()
{
    return State<CEnetTcpIpFrameMaker>();
}
CFrameDlgState<CCustomEnetIpFrameMaker>& CustomFrameState()
{
    return State<CCustomEnetIpFrameMaker>();
}
CFrameDlgState<CPppTcpIpFrameMaker>& PppFrameState()
{
    return State<CPppTcpIpFrameMaker>();
}
CFrameDlgState<CIpPacketMaker>& IpPacketState()
{
    return State<CIpPacketMaker>();
}

// ---- the frame dialog -------------------------------------------------------------------------

CFrameDlg::CFrameDlg(const FrameDlgIds& ids, IFrameOwner* owner, int count, int& page, int& new_frames,
                     CFrameSizeGenerator& sizes, QWidget* parent)
    : QDialog(parent), edit_mode_(false), ids_(ids), owner_(owner), frames_in_stream_(count), page_(page),
      new_frames_(&new_frames), sizes_(&sizes)
{
    // The count and the size generator are reached through pointers into the family's state, so
    // what is entered here is there again when the dialog next opens. Pages cannot be added yet,
    // because the derived constructor has still to ready its templates.
    Build(ids);
}

// An edit is given no owner, frame count or size generator, so code that uses them has to stay
// behind a test of edit_mode_. The typed size starts as the frame's present size.
CFrameDlg::CFrameDlg(const FrameDlgIds& ids, CPayload& frame, int& page, int min_size, int max_size,
                     QWidget* parent)
    : QDialog(parent), edit_mode_(true), frame_(&frame), ids_(ids), page_(page), min_size_(min_size),
      max_size_(max_size), size_(frame.GetSize())
{
    Build(ids);
}

// Makes the controls of both modes, and Finish later hides those the mode does not need. The size
// page is the exception: it works on the generator, which an edit does not have, so it is made for
// creating alone.
void CFrameDlg::Build(const FrameDlgIds& ids)
{
    setObjectName(QString::number(ids.dialog));
    setWindowTitle(ids.caption);
    auto* top = new QVBoxLayout(this);
    radio_row_ = new QWidget(this);
    auto* radios = new QHBoxLayout(radio_row_);
    radios->setContentsMargins(0, 0, 0, 0);
    radios->addWidget(new QLabel("Select frame field:", radio_row_));
    pages_ = new QButtonGroup(this);
    top->addWidget(radio_row_);
    auto* place = Named(new QGroupBox(this), ids.pages);
    place->setMinimumSize(520, 230);
    stack_ = new QStackedLayout(place);
    top->addWidget(place, 1);

    auto* bottom = new QGridLayout;
    top->addLayout(bottom);
    size_label_ = MakeLabel(this, 14159, "Frame size:");
    size_edit_ = Named(new CNumberEdit(this), 1944);
    size_edit_->SetRange(min_size_, max_size_);
    size_edit_->SetValue(size_);
    size_edit_->setMaximumWidth(90);
    bottom->addWidget(size_label_, 0, 0);
    bottom->addWidget(size_edit_, 0, 1);
    size_group_ = Named(new QGroupBox(ids.group_label, this), 14158);
    auto* group_layout = new QVBoxLayout(size_group_);
    if (!edit_mode_) {
        size_page_ = new CFrameSizeDlg(*sizes_, size_group_);
        group_layout->addWidget(size_page_);
    }
    bottom->addWidget(size_group_, 1, 0, 1, 3);
    count_label_ = MakeLabel(this, 14152, ids.count_label);
    count_edit_ = Named(new CNumberEdit(this), ids.count);
    // One press of Create makes 1 to 10000 frames. In an edit the field is hidden and its value of
    // 1 goes unused.
    count_edit_->SetRange(1, 10000);
    count_edit_->setMaximumWidth(90);
    count_edit_->SetValue(new_frames_ ? *new_frames_ : 1);
    bottom->addWidget(count_label_, 2, 0);
    bottom->addWidget(count_edit_, 2, 1);
    total_ = MakeLabel(this, ids.total, QString());
    bottom->addWidget(total_, 3, 0, 1, 3);
    bottom->setColumnStretch(2, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    button1_ = MakeButton(this, ids.create_button, QString());
    button1_->setDefault(true);
    button2_ = MakeButton(this, ids.close_button, QString());
    buttons->addWidget(button1_);
    buttons->addWidget(button2_);
    top->addLayout(buttons);
    QObject::connect(button1_, &QPushButton::clicked, this, [this] { OnCreateOrOk(); });
    // Close undoes nothing: the frames of earlier presses have already gone to the owner.
    QObject::connect(button2_, &QPushButton::clicked, this, [this] { reject(); });
    QObject::connect(pages_, &QButtonGroup::idClicked, this, [this](int id) { ShowPage(id); });
    QObject::connect(size_edit_, &QLineEdit::editingFinished, this, [this] { OnSizeChanged(); });
}

void CFrameDlg::AddPage(int radio, const char* text, QWidget* page)
{
    // The next free number serves as the radio button's id, the place in the stack and the index
    // in page_widgets_, and ShowPage relies on the three being equal. It is also the number
    // remembered between dialogs, so reordering AddPage calls changes which page reopens.
    const int index = static_cast<int>(page_widgets_.size());
    radio_row_->layout()->addWidget(MakeRadio(radio_row_, radio, text, pages_, index));
    page->setParent(stack_->parentWidget());
    stack_->addWidget(page);
    page_widgets_.push_back(page);
}

void CFrameDlg::AddHiddenRadio(int radio, const char* text)
{
    // Left out of the pages_ group, so it takes no page number and checkedId cannot return it.
    auto* hidden = Named(new QRadioButton(text, radio_row_), radio);
    hidden->setVisible(false);
}

// Has to follow the last AddPage: the stretch closes the row of radio buttons, and the remembered
// page is looked up among the pages added so far. At least one page must exist.
void CFrameDlg::Finish()
{
    static_cast<QHBoxLayout*>(radio_row_->layout())->addStretch();
    if (edit_mode_) {
        for (QWidget* w : std::initializer_list<QWidget*>{size_group_, count_label_, count_edit_, total_})
            w->setVisible(false);
        setWindowTitle(Text(IDS_EDIT_FRAME_CAPTION));
        button1_->setText(Text(IDS_OK_BUTTON));
        button2_->setText(Text(IDS_CANCEL_BUTTON));
    } else {
        size_label_->setVisible(false);
        size_edit_->setVisible(false);
        // The pool's dialog keeps its own caption.
        if (ids_.create_button == 1)
            setWindowTitle(Text(IDS_CREATE_FRAMES_CAPTION));
        button1_->setText(Text(IDS_CREATE_BUTTON));
        button2_->setText(Text(IDS_CLOSE_BUTTON));
        ShowTotal();
    }
    // A remembered number outside the pages falls back to 0: with three pages, 0 to 2 are kept,
    // while -1 or 3 gives 0.
    const int page = page_ >= 0 && page_ < static_cast<int>(page_widgets_.size()) ? page_ : 0;
    pages_->button(page)->setChecked(true);
    // Checking a button from code does not send idClicked, so the page has to be brought to the
    // front here.
    ShowPage(page);
}

// Leaves page_ alone; OnCreateOrOk sets it. Looking through the pages and then closing therefore
// does not change which page comes up next time.
void CFrameDlg::ShowPage(int page)
{
    for (size_t i = 0; i < page_widgets_.size(); ++i)
        page_widgets_[i]->setEnabled(static_cast<int>(i) == page);
    stack_->setCurrentIndex(page);
}

void CFrameDlg::ShowTotal()
{
    total_->setText(QString::fromStdString(FormatId(IDS_TOTAL_FRAMES, frames_in_stream_)));
}

// Both modes begin alike: the pages go to the templates, then the size limit is asked for. A
// refused field returns with the dialog still open, though templates saved by then stay saved. An
// edit goes on to change the frame and closes, while creating hands over its frames and stays open
// for another batch.
void CFrameDlg::OnCreateOrOk()
{
    page_ = pages_->checkedId();
    int count = 0;
    if (!edit_mode_ && !count_edit_->Exchange(count))
        return;
    if (!SavePages())
        return;
    // What the pages now say may narrow the sizes a frame can have.
    const int largest = LargestSize();
    if (edit_mode_) {
        // The new limit has to be in place before Exchange checks the typed size against it.
        // ApplyToFrame comes after the last check, so a refused size does not reach the frame.
        size_edit_->SetRange(min_size_, largest);
        if (!size_edit_->Exchange(size_))
            return;
        ApplyToFrame(size_);
        accept();
        return;
    }
    *new_frames_ = count;
    // The generator gets the new limit before its page is checked, and the page's values before
    // MakeFrames runs, since sizes_ points into the maker that makes the frames.
    sizes_->largest = static_cast<uint32_t>(largest);
    if (!size_page_->Exchange())
        return;
    size_page_->SaveToGenerator();
    // Ownership of the frames passes to the owner one by one. The total is kept here and not asked
    // back from the owner: 10 frames and a batch of 5 show 15.
    for (auto& frame : MakeFrames(count))
        owner_->AddNewFrame(std::move(frame));
    frames_in_stream_ += count;
    ShowTotal();
}

// Lets the payload page follow the size before OK is pressed. A refused size is passed over here
// without a message, because OnCreateOrOk checks the field again.
void CFrameDlg::OnSizeChanged()
{
    if (!edit_mode_ || !payload_page_)
        return;
    int64_t size = 0;
    // Qt also sends editingFinished when the field merely loses focus; the comparison with size_
    // keeps an unchanged size from resetting the payload page.
    if (!CNumberEdit::Refusal(EditText(size_edit_), min_size_, max_size_, false, size).empty() ||
        size == size_)
        return;
    size_ = static_cast<int>(size);
    payload_page_->SetPayloadSize(PayloadSize(size_));
}

// ---- Ethernet IP ---------------------------------------------------------------------------------

namespace {

// Opening to create puts the address rules out of fixed mode (their modes
// stay) and the payload out of editing; opening on a frame loads them
// from it in fixed mode.
void PrepareCreate(CEthernetHeaderTemplate* ethernet, CIpHeaderTemplate& ip, CDataPayloadTemplate& payload)
{
    // PPP passes null, as its frames have no Ethernet header.
    if (ethernet)
        ethernet->SetFixedMode(false);
    // An earlier edit in the same family leaves the shared template in fixed mode, so creating has
    // to take it off again.
    ip.SetFixedMode(false);
    payload.editing = false;
}

void LoadIp(CIpHeaderTemplate& ip, const CIpPacket& packet)
{
    ip.LoadFromHeader(*packet.GetIpHeader());
    ip.SetFixedMode(true);
}

// Fills the templates from the outer header inwards. The frame must have an Ethernet header and an
// IP packet with its header and data payload, since the pointers are followed directly.
void LoadEthernet(CEthernetHeaderTemplate& ethernet, CIpHeaderTemplate& ip, CDataPayloadTemplate& payload,
                  const CEthernetFrame& frame)
{
    ethernet.LoadFromHeader(*frame.GetEthernetHeader());
    ethernet.SetFixedMode(true);
    LoadIp(ip, *frame.GetIpPacket());
    payload.LoadFromPayload(*frame.GetIpPacket()->GetDataPayload());
}

// A vector of frame pointers does not convert to a vector of payload pointers, though a single
// pointer does, so they are moved across one at a time in the same order.
template <typename Frame>
std::vector<std::unique_ptr<CPayload>> AsPayloads(std::vector<std::unique_ptr<Frame>> frames)
{
    std::vector<std::unique_ptr<CPayload>> out;
    for (auto& f : frames)
        out.push_back(std::move(f));
    return out;
}

}  // namespace

CEnetIpFrameDlg::CEnetIpFrameDlg(IFrameOwner* owner, int count, QWidget* parent)
    : CFrameDlg(kEnetIpIds, owner, count, EnetIpFrameState().page, EnetIpFrameState().count,
                EnetIpFrameState().maker.sizes, parent)
{
    CEnetIpFrameMaker& m = EnetIpFrameState().maker;
    // Comes before AddPages, because the pages are built over these templates.
    PrepareCreate(&m.ethernet, m.ip, m.payload);
    AddPages();
}

// The typed size is held to the smallest and largest of the maker's size rule. Loading writes to
// the shared templates, so the next Create dialog of this family may open with values from this
// frame.
CEnetIpFrameDlg::CEnetIpFrameDlg(CEthernetFrame& frame, QWidget* parent)
    : CFrameDlg(kEnetIpIds, frame, EnetIpFrameState().page,
                static_cast<int>(EnetIpFrameState().maker.sizes.smallest),
                static_cast<int>(EnetIpFrameState().maker.sizes.largest), parent)
{
    CEnetIpFrameMaker& m = EnetIpFrameState().maker;
    LoadEthernet(m.ethernet, m.ip, m.payload, frame);
    AddPages();
}

void CEnetIpFrameDlg::AddPages()
{
    CEnetIpFrameMaker& m = EnetIpFrameState().maker;
    // Made in the order IP header, Ethernet header, payload.
    ip_ = new CIpHeaderDlg(m.ip, this);
    ethernet_ = new CEthernetHeaderDlg(m.ethernet, this);
    payload_page_ = new CDataPayloadDlg(m.payload, this);
    // These calls, and not the order of construction above, number the pages: 0 Ethernet header, 1
    // IP header, 2 payload.
    AddPage(1924, "Ethernet Header", ethernet_);
    AddPage(1925, "IP Header", ip_);
    AddPage(1926, "Data Payload", payload_page_);
    Finish();
}

bool CEnetIpFrameDlg::SavePages()
{
    // The Ethernet page is the one asked whether its input will do, so it comes before the saving:
    // a refusal returns with none of the three templates written.
    if (!ethernet_->Exchange())
        return false;
    ethernet_->SaveToTemplate();
    ip_->SaveToTemplate();
    payload_page_->SaveToTemplate();
    return true;
}

std::vector<std::unique_ptr<CPayload>> CEnetIpFrameDlg::MakeFrames(int count)
{
    return AsPayloads(EnetIpFrameState().maker.Create(count));
}

void CEnetIpFrameDlg::ApplyToFrame(int size)
{
    // The cast holds because the editing constructor takes a CEthernetFrame, and OnCreateOrOk
    // calls this in edit mode alone.
    EnetIpFrameState().maker.Apply(static_cast<CEthernetFrame&>(*frame_), size);
}

int CEnetIpFrameDlg::PayloadSize(int size) const
{
    // The room left for data: with an overhead of 18 and an IP header of 20 bytes, a size of 64
    // leaves 26. OnSizeChanged calls this in edit mode, when frame_ is set.
    return size - static_cast<CEthernetFrame*>(frame_)->GetOverheadSize() - CIpHeader::kSize;
}

// ---- Ethernet TCP/IP --------------------------------------------------------------------------------

CEnetTcpIpFrameDlg::CEnetTcpIpFrameDlg(IFrameOwner* owner, int count, QWidget* parent)
    : CFrameDlg(kEnetTcpIpIds, owner, count, EnetTcpIpFrameState().page, EnetTcpIpFrameState().count,
                EnetTcpIpFrameState().maker.sizes, parent)
{
    CEnetTcpIpFrameMaker& m = EnetTcpIpFrameState().maker;
    // The TCP template is not touched here, so its settings from the last dialog, creating or
    // editing, come up again.
    PrepareCreate(&m.ethernet, m.ip, m.payload);
    AddPages();
}

CEnetTcpIpFrameDlg::CEnetTcpIpFrameDlg(CEthernetFrame& frame, QWidget* parent)
    : CFrameDlg(kEnetTcpIpIds, frame, EnetTcpIpFrameState().page,
                static_cast<int>(EnetTcpIpFrameState().maker.sizes.smallest),
                static_cast<int>(EnetTcpIpFrameState().maker.sizes.largest), parent)
{
    CEnetTcpIpFrameMaker& m = EnetTcpIpFrameState().maker;
    LoadEthernet(m.ethernet, m.ip, m.payload, frame);
    // The IP packet must carry a TCP segment with a header, which the plain Ethernet IP dialog
    // does not ask of its frames.
    m.tcp.LoadFromHeader(*frame.GetIpPacket()->GetTcpSegment()->GetTcpHeader());
    AddPages();
}

void CEnetTcpIpFrameDlg::AddPages()
{
    CEnetTcpIpFrameMaker& m = EnetTcpIpFrameState().maker;
    ip_ = new CIpHeaderDlg(m.ip, this);
    tcp_ = new CTcpHeaderDlg(m.tcp, this);
    ethernet_ = new CEthernetHeaderDlg(m.ethernet, this);
    payload_page_ = new CDataPayloadDlg(m.payload, this);
    // TCP is page 2 here and the payload page 3, unlike in the Ethernet IP dialog. The remembered
    // numbers do not clash, because each family's state has its own.
    AddPage(14050, "Ethernet Header", ethernet_);
    AddPage(14051, "IP Header", ip_);
    AddPage(14053, "TCP Header", tcp_);
    AddPage(14052, "Data Payload", payload_page_);
    Finish();
}

bool CEnetTcpIpFrameDlg::SavePages()
{
    if (!ethernet_->Exchange())
        return false;
    ethernet_->SaveToTemplate();
    ip_->SaveToTemplate();
    tcp_->SaveToTemplate();
    payload_page_->SaveToTemplate();
    return true;
}

std::vector<std::unique_ptr<CPayload>> CEnetTcpIpFrameDlg::MakeFrames(int count)
{
    return AsPayloads(EnetTcpIpFrameState().maker.Create(count));
}

void CEnetTcpIpFrameDlg::ApplyToFrame(int size)
{
    EnetTcpIpFrameState().maker.Apply(static_cast<CEthernetFrame&>(*frame_), size);
}

int CEnetTcpIpFrameDlg::PayloadSize(int size) const
{
    // The TCP header comes off as well: with an overhead of 18 and two headers of 20 bytes, a size
    // of 64 leaves 6.
    return size - static_cast<CEthernetFrame*>(frame_)->GetOverheadSize() - CIpHeader::kSize -
           CTcpHeader::kSize;
}

// ---- custom Ethernet IP -------------------------------------------------------------------------------

CCustomEnetIpFrameDlg::CCustomEnetIpFrameDlg(IFrameOwner* owner, int count, int header_size, QWidget* parent)
    : CFrameDlg(kCustomIds, owner, count, CustomFrameState().page, CustomFrameState().count,
                CustomFrameState().maker.sizes, parent)
{
    CCustomEnetIpFrameMaker& m = CustomFrameState().maker;
    // A header that already has this stream's size is left alone, so its contents from the last
    // dialog are offered again.
    if (m.custom.GetSize() != header_size)
        m.custom.SetSize(header_size);
    // The limits follow the header of this stream.
    m.SetSizeLimits();
    PrepareCreate(&m.ethernet, m.ip, m.payload);
    AddPages();
}

namespace {

// The limits of custom frames with the frame's own header (loaded first).
int CustomLimit(const CCustomFrame& frame, bool max)
{
    // The sample has a copy of the frame's custom header, a new Ethernet header and a new IP
    // header, and is asked for its size range. The maker cannot serve for this: the constructor
    // needs the limits for its base class, before m.custom is loaded.
    CCustomFrame sample;
    sample.SetHeader(frame.GetCustomHeader()->Clone());
    auto ethernet = std::make_unique<CEthernetFrame>();
    ethernet->SetHeader(std::make_unique<CEthernetHeader>());
    auto packet = std::make_unique<CIpPacket>();
    packet->SetHeader(std::make_unique<CIpHeader>());
    // Put together from the inside out: a part gets its header before it moves into its parent,
    // because the local pointer is empty afterwards.
    ethernet->SetPayload(std::move(packet));
    sample.SetPayload(std::move(ethernet));
    int low = 0, high = 0;
    sample.GetSizeRange(low, high);
    return max ? high : low;
}

}  // namespace

CCustomEnetIpFrameDlg::CCustomEnetIpFrameDlg(CCustomFrame& frame, QWidget* parent)
    : CFrameDlg(kCustomIds, frame, CustomFrameState().page, CustomLimit(frame, false),
                CustomLimit(frame, true), parent)
{
    CCustomEnetIpFrameMaker& m = CustomFrameState().maker;
    // PayloadSize takes the custom header's size from the maker, so this has to be loaded before
    // the size field can be used.
    m.custom = *frame.GetCustomHeader();
    LoadEthernet(m.ethernet, m.ip, m.payload, *frame.GetEthernetFrame());
    AddPages();
}

void CCustomEnetIpFrameDlg::AddPages()
{
    CCustomEnetIpFrameMaker& m = CustomFrameState().maker;
    custom_ = new CCustomHeaderDlg(m.custom, this);
    ip_ = new CIpHeaderDlg(m.ip, this);
    ethernet_ = new CEthernetHeaderDlg(m.ethernet, this);
    payload_page_ = new CDataPayloadDlg(m.payload, this);
    AddPage(14114, "Custom Header", custom_);
    AddPage(1924, "Ethernet Header", ethernet_);
    AddPage(1925, "IP Header", ip_);
    AddPage(1926, "Data Payload", payload_page_);
    // Gives the dialog the TCP control without a page behind it; the pages stay numbered 0 to 3.
    AddHiddenRadio(14113, "TCP Header");
    Finish();
}

bool CCustomEnetIpFrameDlg::SavePages()
{
    // The custom header is the first page, yet the Ethernet page is asked first, so that a refusal
    // leaves the custom template unwritten too.
    if (!ethernet_->Exchange())
        return false;
    custom_->SaveToTemplate();
    ethernet_->SaveToTemplate();
    ip_->SaveToTemplate();
    payload_page_->SaveToTemplate();
    return true;
}

std::vector<std::unique_ptr<CPayload>> CCustomEnetIpFrameDlg::MakeFrames(int count)
{
    return AsPayloads(CustomFrameState().maker.Create(count));
}

void CCustomEnetIpFrameDlg::ApplyToFrame(int size)
{
    CustomFrameState().maker.Apply(static_cast<CCustomFrame&>(*frame_), size);
}

int CCustomEnetIpFrameDlg::PayloadSize(int size) const
{
    const auto& frame = static_cast<const CCustomFrame&>(*frame_);
    // Two layers come off before the IP header: with a custom header of 3 bytes, an Ethernet
    // overhead of 18 and an IP header of 20, a size of 67 leaves 26.
    return size - CustomFrameState().maker.custom.GetSize() - frame.GetEthernetFrame()->GetOverheadSize() -
           CIpHeader::kSize;
}

// ---- PPP TCP/IP ------------------------------------------------------------------------------------------

CPppTcpIpFrameDlg::CPppTcpIpFrameDlg(IFrameOwner* owner, int count, QWidget* parent)
    : CFrameDlg(kPppIds, owner, count, PppFrameState().page, PppFrameState().count,
                PppFrameState().maker.sizes, parent)
{
    CPppTcpIpFrameMaker& m = PppFrameState().maker;
    PrepareCreate(nullptr, m.ip, m.payload);
    AddPages();
}

// The frame must hold a PPP header and an IP packet that carries a TCP segment and a data payload.
CPppTcpIpFrameDlg::CPppTcpIpFrameDlg(CPppFrame& frame, QWidget* parent)
    : CFrameDlg(kPppIds, frame, PppFrameState().page, static_cast<int>(PppFrameState().maker.sizes.smallest),
                static_cast<int>(PppFrameState().maker.sizes.largest), parent)
{
    CPppTcpIpFrameMaker& m = PppFrameState().maker;
    // There is no template for PPP: the maker holds a header itself, assigned here and written
    // back through SaveToHeader.
    m.ppp = *frame.GetPppHeader();
    LoadIp(m.ip, *frame.GetIpPacket());
    m.tcp.LoadFromHeader(*frame.GetIpPacket()->GetTcpSegment()->GetTcpHeader());
    m.payload.LoadFromPayload(*frame.GetIpPacket()->GetDataPayload());
    AddPages();
}

void CPppTcpIpFrameDlg::AddPages()
{
    CPppTcpIpFrameMaker& m = PppFrameState().maker;
    ppp_ = new CPppHeaderDlg(m.ppp, this);
    ip_ = new CIpHeaderDlg(m.ip, this);
    tcp_ = new CTcpHeaderDlg(m.tcp, this);
    payload_page_ = new CDataPayloadDlg(m.payload, this);
    AddPage(14112, "PPP Header", ppp_);
    AddPage(1925, "IP Header", ip_);
    AddPage(14113, "TCP Header", tcp_);
    AddPage(1926, "Data Payload", payload_page_);
    Finish();
}

bool CPppTcpIpFrameDlg::SavePages()
{
    // No page is asked to check its input, so the result is always true. Saving the header here
    // matters for LargestSize, which OnCreateOrOk calls next and which depends on the header's
    // size.
    ppp_->SaveToHeader();
    ip_->SaveToTemplate();
    tcp_->SaveToTemplate();
    payload_page_->SaveToTemplate();
    return true;
}

std::vector<std::unique_ptr<CPayload>> CPppTcpIpFrameDlg::MakeFrames(int count)
{
    return AsPayloads(PppFrameState().maker.Create(count));
}

void CPppTcpIpFrameDlg::ApplyToFrame(int size)
{
    PppFrameState().maker.Apply(static_cast<CPppFrame&>(*frame_), size);
}

int CPppTcpIpFrameDlg::LargestSize() const
{
    // A one-byte protocol field leaves no more room for the IP packet,
    // whose total length field holds at most 65535.
    int min = 0, max = 0;
    // An empty packet supplies the limit of the IP part. If that is 65535, a PPP header of 4 bytes
    // allows frames of 65539 and one of 3 bytes 65538.
    CIpPacket().GetSizeRange(min, max);
    return PppFrameState().maker.ppp.GetSize() + max;
}

int CPppTcpIpFrameDlg::PayloadSize(int size) const
{
    // With a PPP header of 4 bytes and IP and TCP headers of 20 each, a size of 100 leaves 56.
    return size - PppFrameState().maker.ppp.GetSize() - CIpHeader::kSize - CTcpHeader::kSize;
}

// ---- IP packets of a pool ---------------------------------------------------------------------------------

CIpPacketDlg::CIpPacketDlg(IFrameOwner* owner, int count, QWidget* parent)
    : CFrameDlg(kIpPacketIds, owner, count, IpPacketState().page, IpPacketState().count,
                IpPacketState().maker.sizes, parent)
{
    CIpPacketMaker& m = IpPacketState().maker;
    ip_ = new CIpHeaderDlg(m.ip, this);
    payload_page_ = new CDataPayloadDlg(m.payload, this);
    // A pool's packets have no link header, so the IP header is page 0 and the payload page 1, and
    // SavePages has no Ethernet page to ask first.
    AddPage(1925, "IP Header", ip_);
    AddPage(1926, "Payload", payload_page_);
    Finish();
}

bool CIpPacketDlg::SavePages()
{
    ip_->SaveToTemplate();
    payload_page_->SaveToTemplate();
    return true;
}

std::vector<std::unique_ptr<CPayload>> CIpPacketDlg::MakeFrames(int count)
{
    // Packets take the same way as frames from here: OnCreateOrOk passes them to the owner's
    // AddNewFrame.
    return AsPayloads(IpPacketState().maker.Create(count));
}

#include "gui/streams/windows/pages.h"

#include "gui/shell/controls/ip_address_ctrl.h"
#include "gui/shell/controls/number_edit.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/editor/windows/hex_edit.h"
#include "gui/streams/windows/dialog_util.h"
#include "gui/streams/windows/ip_addr_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// A page has no frame of its own: its controls sit on the owner's area.
void PageMargins(QLayout* layout)
{
    layout->setContentsMargins(4, 4, 4, 4);
}

void SetHex(QLineEdit* edit, const char* format, unsigned value)
{
    SetEditText(edit, Format(format, value));
}

// A labelled field of a header page, its label in the column given.
QLineEdit* AddField(QWidget* page, QGridLayout* grid, int id, const char* label, int row, int column)
{
    QLineEdit* edit = MakeEdit(page, id);
    edit->setMaximumWidth(90);
    grid->addWidget(new QLabel(label, page), row, column);
    grid->addWidget(edit, row, column + 1);
    return edit;
}

}  // namespace

void FitHexRows(CHexEdit* hex)
{
    const int width = hex->viewport()->width();
    const int per_byte = 3 * hex->CharWidth();
    if (per_byte > 0)
        hex->SetBytesPerLine(std::max(1, width / per_byte));
}

// ---- frame size -------------------------------------------------------------------------

CFrameSizeDlg::CFrameSizeDlg(CFrameSizeGenerator& generator, QWidget* parent)
    : QWidget(parent), generator_(generator)
{
    setObjectName("10001");
    mode_ = new QButtonGroup(this);
    auto* grid = new QGridLayout(this);
    PageMargins(grid);
    auto number = [this](int id) {
        auto* edit = Named(new CNumberEdit(this), id);
        edit->SetRange(generator_.smallest, generator_.largest, true);
        edit->setMaximumWidth(80);
        return edit;
    };
    fixed_ = number(1944);
    random_min_ = number(2051);
    random_max_ = number(2052);
    increment_from_ = number(2053);
    increment_to_ = number(2054);
    random_from_label_ = MakeLabel(this, 2049, "from");
    random_to_label_ = MakeLabel(this, 2050, "to");
    increment_from_label_ = MakeLabel(this, 2055, "from");
    increment_to_label_ = MakeLabel(this, 2056, "to");
    grid->addWidget(MakeRadio(this, 2047, "Fixed", mode_, CFrameSizeGenerator::kFixed), 0, 0);
    grid->addWidget(fixed_, 0, 2);
    grid->addWidget(MakeRadio(this, 2048, "Random", mode_, CFrameSizeGenerator::kRandom), 1, 0);
    grid->addWidget(random_from_label_, 1, 1);
    grid->addWidget(random_min_, 1, 2);
    grid->addWidget(random_to_label_, 1, 3);
    grid->addWidget(random_max_, 1, 4);
    grid->addWidget(MakeRadio(this, 14225, "Increment", mode_, CFrameSizeGenerator::kIncrement), 2, 0);
    grid->addWidget(increment_from_label_, 2, 1);
    grid->addWidget(increment_from_, 2, 2);
    grid->addWidget(increment_to_label_, 2, 3);
    grid->addWidget(increment_to_, 2, 4);
    grid->setColumnStretch(5, 1);
    QObject::connect(mode_, &QButtonGroup::idClicked, this, [this] { EnableForMode(); });
    Show();
}

void CFrameSizeDlg::Show()
{
    if (QAbstractButton* b = mode_->button(generator_.mode))
        b->setChecked(true);
    fixed_->SetValue(generator_.fixed_size);
    random_min_->SetValue(generator_.random_min);
    random_max_->SetValue(generator_.random_max);
    increment_from_->SetValue(generator_.increment_from);
    increment_to_->SetValue(generator_.increment_to);
    for (CNumberEdit* e : {fixed_, random_min_, random_max_, increment_from_, increment_to_})
        e->SetRange(generator_.smallest, generator_.largest, true);
    EnableForMode();
}

void CFrameSizeDlg::EnableForMode()
{
    const int mode = mode_->checkedId();
    fixed_->setEnabled(mode == CFrameSizeGenerator::kFixed);
    for (QWidget* w :
         std::initializer_list<QWidget*>{random_min_, random_max_, random_from_label_, random_to_label_})
        w->setEnabled(mode == CFrameSizeGenerator::kRandom);
    for (QWidget* w : std::initializer_list<QWidget*>{increment_from_, increment_to_, increment_from_label_,
                                                      increment_to_label_})
        w->setEnabled(mode == CFrameSizeGenerator::kIncrement);
}

bool CFrameSizeDlg::Exchange()
{
    // The owner may have narrowed the limits since the page was shown.
    for (CNumberEdit* e : {fixed_, random_min_, random_max_, increment_from_, increment_to_})
        e->SetRange(generator_.smallest, generator_.largest, true);
    uint32_t lo = 0, hi = 0;
    switch (mode_->checkedId()) {
    case CFrameSizeGenerator::kFixed: return fixed_->Exchange(lo);
    case CFrameSizeGenerator::kRandom:
        if (!random_min_->Exchange(lo) || !random_max_->Exchange(hi))
            return false;
        break;
    case CFrameSizeGenerator::kIncrement:
        if (!increment_from_->Exchange(lo) || !increment_to_->Exchange(hi))
            return false;
        break;
    default: return true;
    }
    if (lo < hi)
        return true;
    Warn(IDS_FRAME_SIZE_ORDER);
    return false;
}

void CFrameSizeDlg::SaveToGenerator()
{
    // The modes not chosen were not checked: a bound that does not read,
    // or lies outside the limits, is left as it was.
    auto read = [](const CNumberEdit* e, uint32_t fallback) {
        int64_t v = 0;
        return CNumberEdit::Refusal(EditText(e), 0, UINT32_MAX, true, v).empty() ? static_cast<uint32_t>(v)
                                                                                 : fallback;
    };
    generator_.mode = mode_->checkedId();
    generator_.fixed_size = read(fixed_, generator_.fixed_size);
    generator_.SetRandomRange(read(random_min_, 0), read(random_max_, UINT32_MAX));
    generator_.SetIncrementRange(read(increment_from_, 0), read(increment_to_, UINT32_MAX));
}

// ---- data payload ----------------------------------------------------------------------

CDataPayloadDlg::CDataPayloadDlg(CDataPayloadTemplate& payload, QWidget* parent)
    : QWidget(parent), payload_(payload)
{
    setObjectName("200");
    auto* group = new QButtonGroup(this);
    fill_ = MakeRadio(this, 14198, "Fill pattern", group, 0);
    custom_ = MakeRadio(this, 14199, "Custom Data", group, 1);
    pattern_label_ = MakeLabel(this, 14157, "Fill pattern");
    patterns_ = Named(new QComboBox(this), 1623);
    for (int p = 1; p <= 17; ++p)
        patterns_->addItem(kFillPatternNames[p - 1], p);
    start_label_ = MakeLabel(this, 14154, "Hex starting value");
    start_ = MakeEdit(this, 14155);
    start_->setMaximumWidth(80);
    across_ = Named(new QCheckBox(Text(IDS_INCREMENT_ACROSS), this), 14156);
    hex_ = Named(new CHexEdit(this), 1945);
    hex_->SetOptions(false, true, false, false);

    auto* grid = new QGridLayout(this);
    PageMargins(grid);
    grid->addWidget(fill_, 0, 0);
    grid->addWidget(pattern_label_, 0, 0);
    grid->addWidget(patterns_, 0, 1);
    grid->addWidget(start_label_, 1, 0);
    grid->addWidget(start_, 1, 1);
    grid->addWidget(across_, 2, 0, 1, 2);
    grid->addWidget(custom_, 3, 0);
    grid->addWidget(hex_, 4, 0, 1, 3);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(4, 1);

    const bool editing = payload_.editing;
    fill_->setVisible(editing);
    custom_->setVisible(editing);
    hex_->setVisible(editing);
    pattern_label_->setVisible(!editing);
    across_->setVisible(!editing);
    (editing && !payload_.use_fill_pattern ? custom_ : fill_)->setChecked(true);
    hex_->SetData(payload_.custom_bytes);
    patterns_->setCurrentIndex(std::max(0, patterns_->findData(payload_.pattern_type)));
    SetEditText(start_, FormatStartValue(payload_.pattern_type, payload_.start_value));
    across_->setChecked(payload_.across_packets);
    if (int text = AcrossPacketsText(payload_.pattern_type))
        across_->setText(Text(text));

    QObject::connect(patterns_, &QComboBox::activated, this, [this] { OnPatternChosen(); });
    QObject::connect(group, &QButtonGroup::idClicked, this, [this] { UpdateControls(); });
    UpdateControls();
}

int CDataPayloadDlg::SelectedPattern() const
{
    return patterns_->currentData().toInt();
}

void CDataPayloadDlg::OnPatternChosen()
{
    const int pattern = SelectedPattern();
    SetEditText(start_, FormatStartValue(pattern, DefaultStartValue(pattern)));
    if (int text = AcrossPacketsText(pattern))
        across_->setText(Text(text));
    UpdateControls();
}

void CDataPayloadDlg::UpdateControls()
{
    const bool editing = payload_.editing;
    const bool custom = custom_->isChecked();
    hex_->setEnabled(editing && custom);
    const bool list = !(editing && !fill_->isChecked());
    patterns_->setEnabled(list);
    const bool counts = list && PatternHasStartValue(SelectedPattern());
    for (QWidget* w : std::initializer_list<QWidget*>{start_, start_label_, across_})
        w->setEnabled(counts);
}

void CDataPayloadDlg::SaveToTemplate()
{
    if (!payload_.editing || fill_->isChecked()) {
        payload_.use_fill_pattern = true;
        payload_.pattern_type = SelectedPattern();
        if (PatternHasStartValue(payload_.pattern_type)) {
            ReadHex(start_, payload_.start_value);
            payload_.across_packets = across_->isChecked();
        }
        return;
    }
    payload_.use_fill_pattern = false;
    payload_.custom_bytes = hex_->Model().GetData();
}

void CDataPayloadDlg::SetPayloadSize(int n)
{
    std::vector<uint8_t> bytes = hex_->Model().GetData();
    ResizeCustomBytes(bytes, n);
    hex_->SetData(bytes);
    UpdateControls();
}

void CDataPayloadDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FitHexRows(hex_);
}

// ---- IP header ---------------------------------------------------------------------------

CIpHeaderDlg::CIpHeaderDlg(CIpHeaderTemplate& ip, QWidget* parent) : QWidget(parent), ip_(ip)
{
    setObjectName("195");
    auto* grid = new QGridLayout(this);
    PageMargins(grid);
    auto field = [&](int id, const char* label, int row, int column) {
        return AddField(this, grid, id, label, row, column);
    };
    version_ = field(1907, "Version", 0, 0);
    header_length_ = field(1908, "Header length", 1, 0);
    tos_ = field(1909, "Type of service", 2, 0);
    length_ = field(1910, "Packet length", 3, 0);
    identifier_ = field(1911, "Identifier", 4, 0);
    flags_ = field(1912, "Flags", 0, 3);
    fragment_ = field(1913, "Fragment offset", 1, 3);
    ttl_ = field(1914, "Time to live", 2, 3);
    protocol_ = field(1915, "Protocol", 3, 3);
    checksum_ = field(1916, "Header checksum", 4, 3);
    length_computed_ = Named(new QCheckBox("Computed", this), 2057);
    checksum_computed_ = Named(new QCheckBox("Computed", this), 2056);
    grid->addWidget(length_computed_, 3, 2);
    grid->addWidget(checksum_computed_, 4, 5);

    auto address = [&](const char* label, int control_id, int text_id, int button_id, int row,
                       CIpAddressCtrl*& control, QLabel*& text, QPushButton*& button) {
        grid->addWidget(new QLabel(label, this), row, 0);
        auto* place = new QWidget(this);
        auto* stack = new QStackedLayout(place);
        stack->setStackingMode(QStackedLayout::StackAll);
        control = Named(new CIpAddressCtrl(place), control_id);
        text = MakeLabel(place, text_id, QString());
        text->setAlignment(Qt::AlignCenter);
        stack->addWidget(control);
        stack->addWidget(text);
        grid->addWidget(place, row, 1, 1, 3);
        button = MakeButton(this, button_id, "Advanced...");
        grid->addWidget(button, row, 4);
    };
    address("Source address", 14017, 14018, 2054, 5, source_, source_text_, source_advanced_);
    address("Destination address", 14016, 14019, 2055, 6, dest_, dest_text_, dest_advanced_);
    grid->setColumnStretch(6, 1);
    grid->setRowStretch(7, 1);

    SetHex(version_, "%x", ip_.version);
    SetHex(tos_, "%x", ip_.type_of_service);
    SetHex(ttl_, "%x", ip_.time_to_live);
    SetHex(protocol_, "%x", ip_.protocol);
    SetHex(header_length_, "%x", ip_.header_length);
    SetHex(identifier_, "%x", ip_.identifier);
    SetHex(fragment_, "%x", ip_.fragment_offset);
    SetHex(flags_, "%x", ip_.flags);
    length_computed_->setChecked(IpSwitches().compute_packet_length);
    checksum_computed_->setChecked(IpSwitches().compute_checksum);
    ShowComputed(length_, IpSwitches().compute_packet_length, ip_.total_length);
    ShowComputed(checksum_, IpSwitches().compute_checksum, ip_.checksum);
    ShowAddresses();

    // The switches are the program's: a click holds for every template at
    // once, whatever the owning dialog does next.
    QObject::connect(length_computed_, &QCheckBox::clicked, this, [this](bool on) {
        IpSwitches().compute_packet_length = on;
        ShowComputed(length_, on, ip_.total_length);
    });
    QObject::connect(checksum_computed_, &QCheckBox::clicked, this, [this](bool on) {
        IpSwitches().compute_checksum = on;
        ShowComputed(checksum_, on, ip_.checksum);
    });
    source_->on_field_changed = [this](int) { ip_.source.SetFixedAddress(source_->GetAddress()); };
    dest_->on_field_changed = [this](int) { ip_.dest.SetFixedAddress(dest_->GetAddress()); };
    QObject::connect(source_advanced_, &QPushButton::clicked, this, [this] {
        CIpAddrDlg dialog(ip_.source, this);
        if (dialog.exec() == QDialog::Accepted)
            ShowAddresses();
    });
    QObject::connect(dest_advanced_, &QPushButton::clicked, this, [this] {
        CIpAddrDlg dialog(ip_.dest, this);
        if (dialog.exec() == QDialog::Accepted)
            ShowAddresses();
    });
}

void CIpHeaderDlg::ShowComputed(QLineEdit* edit, bool computed, uint16_t value)
{
    if (computed)
        edit->setText(Text(IDS_COMPUTED));
    else
        SetHex(edit, "%.4x", value);
    edit->setReadOnly(computed);
}

void CIpHeaderDlg::ShowAddress(const CIpAddrGenerator& rule, CIpAddressCtrl* control, QLabel* text,
                               QPushButton* advanced)
{
    const bool fixed = rule.mode == CIpAddrGenerator::kFixed;
    control->setVisible(fixed);
    text->setVisible(!fixed);
    if (fixed)
        control->SetAddress(rule.fixed_address);
    if (rule.mode == CIpAddrGenerator::kRange)
        text->setText(Text(rule.range_counts_up ? IDS_MAC_SEQUENTIAL_RANGE : IDS_MAC_RANDOM_RANGE));
    else if (rule.mode == CIpAddrGenerator::kList)
        text->setText(Text(rule.list_in_order ? IDS_MAC_SEQUENTIAL_LIST : IDS_MAC_RANDOM_LIST));
    advanced->setVisible(!ip_.fixed);
}

void CIpHeaderDlg::ShowAddresses()
{
    ShowAddress(ip_.source, source_, source_text_, source_advanced_);
    ShowAddress(ip_.dest, dest_, dest_text_, dest_advanced_);
}

void CIpHeaderDlg::SaveToTemplate()
{
    ReadHex(version_, ip_.version);
    ReadHex(header_length_, ip_.header_length);
    ReadHex(tos_, ip_.type_of_service);
    ReadHex(identifier_, ip_.identifier);
    ReadHex(flags_, ip_.flags);
    ReadHex(fragment_, ip_.fragment_offset);
    ReadHex(ttl_, ip_.time_to_live);
    ReadHex(protocol_, ip_.protocol);
    if (!length_computed_->isChecked())
        ReadHex(length_, ip_.total_length);
    if (!checksum_computed_->isChecked())
        ReadHex(checksum_, ip_.checksum);
    IpSwitches().compute_packet_length = length_computed_->isChecked();
    IpSwitches().compute_checksum = checksum_computed_->isChecked();
}

// ---- TCP header --------------------------------------------------------------------------

CTcpHeaderDlg::CTcpHeaderDlg(CTcpHeaderTemplate& tcp, QWidget* parent) : QWidget(parent), tcp_(tcp)
{
    setObjectName("10004");
    auto* grid = new QGridLayout(this);
    PageMargins(grid);
    auto field = [&](int id, const char* label, int row, int column) {
        return AddField(this, grid, id, label, row, column);
    };
    source_port_ = field(14082, "Source port", 0, 0);
    dest_port_ = field(14087, "Destination port", 1, 0);
    sequence_ = field(14090, "Sequence number", 2, 0);
    ack_ = field(14093, "Aknowledgement number", 3, 0);
    data_offset_ = field(14046, "Data offset", 4, 0);
    flags_ = field(14085, "Flags", 0, 2);
    window_ = field(14078, "Window", 1, 2);
    checksum_ = field(14047, "Checksum", 2, 2);
    urgent_ = field(14048, "Urgent pointer", 3, 2);
    computed_ = Named(new QCheckBox("Computed", this), 14049);
    grid->addWidget(computed_, 2, 4);
    grid->setColumnStretch(5, 1);
    grid->setRowStretch(5, 1);

    SetHex(source_port_, "%x", tcp_.source_port);
    SetHex(dest_port_, "%x", tcp_.dest_port);
    SetHex(sequence_, "%x", tcp_.sequence_number);
    SetHex(ack_, "%x", tcp_.ack_number);
    SetHex(data_offset_, "%x", tcp_.data_offset);
    SetHex(flags_, "%x", tcp_.flags);
    SetHex(window_, "%x", tcp_.window);
    SetHex(urgent_, "%x", tcp_.urgent_pointer);
    computed_->setChecked(TcpComputeChecksum());
    ShowChecksum();
    QObject::connect(computed_, &QCheckBox::clicked, this, [this](bool on) {
        TcpComputeChecksum() = on;
        ShowChecksum();
    });
}

void CTcpHeaderDlg::ShowChecksum()
{
    const bool computed = computed_->isChecked();
    if (computed)
        checksum_->setText(Text(IDS_COMPUTED));
    else
        SetHex(checksum_, "%.4x", tcp_.checksum);
    checksum_->setReadOnly(computed);
}

void CTcpHeaderDlg::SaveToTemplate()
{
    ReadHex(source_port_, tcp_.source_port);
    ReadHex(dest_port_, tcp_.dest_port);
    ReadHex(sequence_, tcp_.sequence_number);
    ReadHex(ack_, tcp_.ack_number);
    ReadHex(data_offset_, tcp_.data_offset);
    ReadHex(flags_, tcp_.flags);
    ReadHex(window_, tcp_.window);
    ReadHex(urgent_, tcp_.urgent_pointer);
    TcpComputeChecksum() = computed_->isChecked();
    if (!computed_->isChecked())
        ReadHex(checksum_, tcp_.checksum);
}

// ---- Ethernet header ------------------------------------------------------------------------

std::function<bool(CMacAddrSource&, QWidget*)>& MacAddressDialog()
{
    static std::function<bool(CMacAddrSource&, QWidget*)> dialog;
    return dialog;
}

CEthernetHeaderDlg::CEthernetHeaderDlg(CEthernetHeaderTemplate& ethernet, QWidget* parent)
    : QWidget(parent), ethernet_(ethernet)
{
    setObjectName("194");
    auto* grid = new QGridLayout(this);
    PageMargins(grid);
    dest_ = MakeEdit(this, 1892);
    source_ = MakeEdit(this, 1893);
    type_ = MakeEdit(this, 1894);
    type_->setMaximumWidth(70);
    dest_advanced_ = MakeButton(this, 1889, "Advanced...");
    source_advanced_ = MakeButton(this, 2053, "Advanced...");
    grid->addWidget(new QLabel("Destination MAC address", this), 0, 0);
    grid->addWidget(dest_, 0, 1);
    grid->addWidget(dest_advanced_, 0, 2);
    grid->addWidget(new QLabel("Source MAC address", this), 1, 0);
    grid->addWidget(source_, 1, 1);
    grid->addWidget(source_advanced_, 1, 2);
    grid->addWidget(new QLabel("Protocol type", this), 2, 0);
    grid->addWidget(type_, 2, 1);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(3, 1);
    description_font_ = dest_->font();
    ShowRule(ethernet_.dest, dest_);
    ShowRule(ethernet_.source, source_);
    SetHex(type_, "%.4x", ethernet_.type_length);
    dest_->installEventFilter(this);
    source_->installEventFilter(this);
    auto advanced = [this](CMacAddrSource& rule, QLineEdit* edit) {
        if (MacAddressDialog() && MacAddressDialog()(rule, this))
            ShowRule(rule, edit);
    };
    QObject::connect(dest_advanced_, &QPushButton::clicked, this,
                     [=, this] { advanced(ethernet_.dest, dest_); });
    QObject::connect(source_advanced_, &QPushButton::clicked, this,
                     [=, this] { advanced(ethernet_.source, source_); });
}

void CEthernetHeaderDlg::ShowRule(const CMacAddrSource& rule, QLineEdit* edit)
{
    const bool fixed = rule.mode == CMacAddrSource::kFixed;
    edit->setFont(fixed ? AddressFont() : description_font_);
    std::string text;
    rule.GetDescription(text);
    SetEditText(edit, text);
    edit->setReadOnly(!fixed);
    for (QPushButton* b : {dest_advanced_, source_advanced_}) {
        b->setVisible(!ethernet_.fixed);
        b->setEnabled(static_cast<bool>(MacAddressDialog()));
    }
}

bool CEthernetHeaderDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Leaving a typed address checks it at once.
    if (event->type() == QEvent::FocusOut && !exchanging_ && (watched == dest_ || watched == source_))
        Exchange();
    return QWidget::eventFilter(watched, event);
}

bool CEthernetHeaderDlg::Exchange()
{
    exchanging_ = true;
    bool ok = true;
    for (QLineEdit* edit : {source_, dest_}) {
        if (edit->isReadOnly())
            continue;
        std::string text = EditText(edit), message;
        if (!CMacAddr::Validate(text, message)) {
            AskUser(message, Buttons::Ok, BoxIcon::Warning);
            edit->setFocus();
            ok = false;
            break;
        }
        SetEditText(edit, text);
    }
    exchanging_ = false;
    return ok;
}

void CEthernetHeaderDlg::SaveToTemplate()
{
    auto save = [](CMacAddrSource& rule, const QLineEdit* edit) {
        if (rule.mode != CMacAddrSource::kFixed)
            return;
        CMacAddr address;
        address.Parse(EditText(edit));
        rule.SetFixedAddr(address);
    };
    save(ethernet_.dest, dest_);
    save(ethernet_.source, source_);
    // At most four characters of the number are read.
    std::string type = EditText(type_);
    const size_t first = type.find_first_not_of(" \t");
    if (first != std::string::npos)
        type = type.substr(first, 4);
    ethernet_.type_length = ReadHexField<uint16_t>(type, ethernet_.type_length);
}

// ---- LLC/SNAP header --------------------------------------------------------------------------

CLlcSnapHeaderDlg::CLlcSnapHeaderDlg(CLlcSnapHeader& header, QWidget* parent)
    : QWidget(parent), header_(header)
{
    setObjectName("10009");
    auto* grid = new QGridLayout(this);
    PageMargins(grid);
    llc_ = MakeEdit(this, 14084);
    oui_ = MakeEdit(this, 14089);
    pid_ = MakeEdit(this, 14092);
    int column = 0;
    for (auto [label, edit] : {std::pair{"LLC", llc_}, std::pair{"OUI", oui_}, std::pair{"PID", pid_}}) {
        edit->setMaximumWidth(80);
        grid->addWidget(new QLabel(label, this), 0, column++);
        grid->addWidget(edit, 0, column++);
    }
    grid->setColumnStretch(column, 1);
    SetHex(llc_, "%x", header_.GetLlc());
    SetHex(oui_, "%x", header_.GetOui());
    SetHex(pid_, "%.4x", header_.GetPid());
}

void CLlcSnapHeaderDlg::SaveToHeader()
{
    uint32_t llc = header_.GetLlc(), oui = header_.GetOui();
    uint16_t pid = header_.GetPid();
    ReadHex(llc_, llc);
    ReadHex(oui_, oui);
    ReadHex(pid_, pid);
    header_.SetLlc(llc);
    header_.SetOui(oui);
    header_.SetPid(pid);
}

void CLlcSnapHeaderDlg::EnableFields(bool enable)
{
    for (QLineEdit* e : {llc_, oui_, pid_})
        e->setEnabled(enable);
}

// ---- ATM header ---------------------------------------------------------------------------------

CAtmHeaderDlg::CAtmHeaderDlg(CAtmHeader& header, QWidget* parent) : QWidget(parent), header_(header)
{
    setObjectName("10007");
    auto* grid = new QGridLayout(this);
    PageMargins(grid);
    auto field = [&](int id, const char* label, int row, int column) {
        return AddField(this, grid, id, label, row, column);
    };
    gfc_ = field(14083, "GFC", 0, 0);
    vpi_ = field(14088, "VPI", 1, 0);
    vci_ = field(14091, "VCI", 2, 0);
    pti_ = field(14079, "PTI", 0, 2);
    clp_ = field(14063, "CLP", 1, 2);
    automatic_ = Named(new QCheckBox("Automatic", this), 14064);
    grid->addWidget(automatic_, 0, 4);
    grid->setColumnStretch(5, 1);
    SetHex(vci_, "%.2x", header_.GetVci());
    SetHex(vpi_, "%.1x", header_.GetVpi());
    SetHex(gfc_, "%.1x", header_.GetGfc());
    SetHex(clp_, "%.1x", header_.GetClp());
    automatic_->setChecked(header_.auto_pti);
    OnAutomatic();
    QObject::connect(automatic_, &QCheckBox::clicked, this, [this] { OnAutomatic(); });
}

void CAtmHeaderDlg::OnAutomatic()
{
    const bool automatic = automatic_->isChecked();
    if (automatic)
        pti_->setText(Text(IDS_AUTOMATIC_PTI));
    else
        SetHex(pti_, "%.1x", header_.GetPt());
    pti_->setReadOnly(automatic);
}

void CAtmHeaderDlg::SaveToHeader()
{
    uint32_t vci = header_.GetVci(), vpi = header_.GetVpi(), gfc = header_.GetGfc(), clp = header_.GetClp();
    ReadHex(vci_, vci);
    ReadHex(vpi_, vpi);
    ReadHex(gfc_, gfc);
    ReadHex(clp_, clp);
    header_.SetVci(vci);
    header_.SetVpi(vpi);
    header_.SetGfc(gfc);
    header_.SetClp(clp);
    header_.auto_pti = automatic_->isChecked();
    if (!header_.auto_pti) {
        uint32_t pt = header_.GetPt();
        ReadHex(pti_, pt);
        header_.SetPt(pt);
    }
}

// ---- PPP header ------------------------------------------------------------------------------------

CPppHeaderDlg::CPppHeaderDlg(CPppHeader& header, QWidget* parent) : QWidget(parent), header_(header)
{
    setObjectName("10020");
    auto* grid = new QGridLayout(this);
    PageMargins(grid);
    width_ = new QButtonGroup(this);
    grid->addWidget(MakeRadio(this, 14166, "8 bit protocol", width_, 0), 0, 0);
    grid->addWidget(MakeRadio(this, 14167, "16 bit protocol", width_, 1), 1, 0);
    protocol_ = MakeEdit(this, 14121);
    protocol_->setFont(AddressFont());
    protocol_->setMaximumWidth(80);
    grid->addWidget(new QLabel("Protocol", this), 2, 0);
    grid->addWidget(protocol_, 2, 1);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(3, 1);
    width_->button(header_.is_16_bit ? 1 : 0)->setChecked(true);
    SetEditText(protocol_, header_.FormatProtocol());
}

void CPppHeaderDlg::SaveToHeader()
{
    if (width_->checkedId() >= 0)
        header_.is_16_bit = width_->checkedId() == 1;
    uint32_t value = header_.protocol;
    ReadHex(protocol_, value);
    header_.SetProtocol(value);
}

// ---- custom header ----------------------------------------------------------------------------------

CCustomHeaderDlg::CCustomHeaderDlg(CCustomHeader& header, QWidget* parent) : QWidget(parent), header_(header)
{
    setObjectName("10019");
    auto* column = new QVBoxLayout(this);
    PageMargins(column);
    column->addWidget(new QLabel("Custom header", this));
    hex_ = Named(new CHexEdit(this), 14117);
    hex_->SetOptions(false, true, false, false);
    hex_->SetData(header_.bytes);
    column->addWidget(hex_, 1);
}

void CCustomHeaderDlg::SaveToTemplate()
{
    // The header keeps its size: the edit gives as many bytes as it has.
    std::vector<uint8_t> bytes(header_.bytes.size(), 0);
    hex_->GetData(bytes.data(), bytes.size());
    header_.bytes = bytes;
}

void CCustomHeaderDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FitHexRows(hex_);
}

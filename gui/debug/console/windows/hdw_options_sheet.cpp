/*
 * Edits the hardware options of a project through three pages that share one CHdwOptionsEdit by
 * reference. The Connections and Ports pages show one chip at a time: shown_ is both the row in
 * the chip list and the index into the per-chip data. Picking another chip first writes the
 * controls back for the old one and then loads the new one. What a connection may hold and which
 * controls are enabled is decided by the hdw_options functions, while the pages only carry values
 * between them and the widgets.
 */
#include "gui/debug/console/windows/hdw_options_sheet.h"

#include "gui/debug/console/model/console_strings.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Rows are added in the order of chips, so a row number can be used directly as the index into
// Connections() and MacPorts().
QListWidget* chip_list(int id, const std::vector<CChip*>& chips, QWidget* parent)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::number(id));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    for (CChip* chip : chips)
        list->addItem(QString::fromStdString(chip->GetConfigInfo().GetDisplayName()));
    return list;
}

QRadioButton* radio(const char* text, int id, QWidget* parent)
{
    auto* r = new QRadioButton(text, parent);
    r->setObjectName(QString::number(id));
    return r;
}

}  // namespace

// ---- Connections -------------------------------------------------------------------------

CHdwConnectionsPage::CHdwConnectionsPage(CHdwOptionsEdit& edit, bool debugging, QWidget* parent)
    : CPropertyPage("Connections", parent), edit_(edit), debugging_(debugging)
{
    setObjectName("157");
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Select a chip :", this), 0, 0);
    chips_ = chip_list(1265, edit.Chips(), this);
    grid->addWidget(chips_, 1, 0, 8, 1);
    grid->addWidget(new QLabel("Select how you want the Forgedesk to connect to the chip:", this), 0, 1, 1,
                    3);
    none_ = radio("No Connection", 1270, this);
    pci_ = radio("Connect via PCI bus", 14144, this);
    device_ = new QSpinBox(this);
    device_->setObjectName("14146");
    // The spin box keeps its value within this range, so Controls() can't return a device number
    // outside 0 to kPciDevices - 1.
    device_->setRange(0, hdw_options::kPciDevices - 1);
    serial_ = radio("Connect via serial port to uC/OS", 1266, this);
    ports_ = new QComboBox(this);
    ports_->setObjectName("1271");
    for (const std::string& p : edit.PortNames())
        ports_->addItem(QString::fromStdString(p));
    rtos_ = radio("Connect via serial port to VxWorks", 1274, this);
    rtos_label_ = new QLabel("Specify chip's node name:", this);
    rtos_label_->setObjectName("1268");
    rtos_node_ = new QLineEdit(this);
    rtos_node_->setObjectName("1269");
    network_ = radio("Connect via Ethernet", 1862, this);
    network_label_ = new QLabel("Specify chip's node name:", this);
    network_label_->setObjectName("1289");
    network_node_ = new QLineEdit(this);
    network_node_->setObjectName("1290");
    // The group ties the five buttons together, so checking one unchecks the one checked before.
    auto* group = new QButtonGroup(this);
    for (QRadioButton* r : {none_, pci_, serial_, rtos_, network_})
        group->addButton(r);
    grid->addWidget(none_, 1, 1, 1, 3);
    grid->addWidget(pci_, 2, 1, 1, 2);
    grid->addWidget(device_, 2, 3);
    grid->addWidget(serial_, 3, 1, 1, 2);
    grid->addWidget(ports_, 3, 3);
    grid->addWidget(rtos_, 4, 1, 1, 3);
    grid->addWidget(rtos_label_, 5, 2);
    grid->addWidget(rtos_node_, 5, 3);
    grid->addWidget(network_, 6, 1, 1, 3);
    grid->addWidget(network_label_, 7, 2);
    grid->addWidget(network_node_, 7, 3);

    // The first port and the first chip.
    if (ports_->count() > 0)
        ports_->setCurrentIndex(0);
    // clicked comes from the user's clicks and not from setChecked(), so code that checks a button
    // itself, as ShowChip() does, needs a separate UpdateControls().
    for (QRadioButton* r : {none_, serial_, pci_})
        connect(r, &QRadioButton::clicked, this, [this] { UpdateControls(); });
    // UpdateControls() comes first because it enables the node box that belongs to the button just
    // checked.
    connect(rtos_, &QRadioButton::clicked, this, [this] {
        UpdateControls();
        rtos_node_->selectAll();
    });
    connect(network_, &QRadioButton::clicked, this, [this] {
        UpdateControls();
        network_node_->selectAll();
    });
    connect(chips_, &QListWidget::currentRowChanged, this, [this](int row) { OnChipSelected(row); });
    if (!edit.Chips().empty()) {
        // With the signal blocked, setting the row doesn't reach OnChipSelected(), and the first
        // chip is loaded once, by the direct call.
        QSignalBlocker quiet(chips_);
        chips_->setCurrentRow(0);
        ShowChip(0);
    }
    // Runs with an empty chip list too, so the enabled states are set even when ShowChip() was not
    // called.
    UpdateControls();
}

// Maps a connection kind to its button, or null for an unknown kind. Controls() walks the kinds
// from 0 to kPciDevice and uses the result without a check, so every value in that range needs a
// case here.
QRadioButton* CHdwConnectionsPage::Radio(int kind) const
{
    switch (kind) {
    case CHdwConnectionInfo::kSerialPort: return serial_;
    case CHdwConnectionInfo::kNetwork: return network_;
    case CHdwConnectionInfo::kNone: return none_;
    case CHdwConnectionInfo::kRtos: return rtos_;
    case CHdwConnectionInfo::kPciDevice: return pci_;
    default: return nullptr;
    }
}

void CHdwConnectionsPage::OnSetActive()
{
    // The number is the page's position in the order of the sheet's AddPage() calls and must
    // change with it.
    CHdwOptionsEdit::RememberedPage() = 0;
}

// Loads one chip's connection into the widgets. The index must be valid for Connections(). Enabled
// states are not touched here, so the callers run UpdateControls() afterwards.
void CHdwConnectionsPage::ShowChip(int index)
{
    shown_ = index;
    // The port combo was filled from the same PortNames() in the same order, which is why
    // port_index can serve as a combo index below.
    const CConnectionControls c =
        hdw_options::ShowConnection(edit_.Connections()[static_cast<size_t>(index)], edit_.PortNames());
    // Every button cleared first, the boxes and the port list emptied.
    for (QRadioButton* r : {none_, pci_, serial_, rtos_, network_}) {
        r->setAutoExclusive(false);
        r->setChecked(false);
        r->setAutoExclusive(true);
    }
    rtos_node_->clear();
    network_node_->clear();
    // Index -1 means that no port is chosen. A serial connection sets its own index below; for the
    // other kinds the list stays without a choice.
    ports_->setCurrentIndex(-1);
    if (QRadioButton* r = Radio(c.checked))
        r->setChecked(true);
    switch (c.checked) {
    case CHdwConnectionInfo::kSerialPort:
        ports_->setCurrentIndex(c.port_index);
        ports_->setFocus();
        break;
    case CHdwConnectionInfo::kNetwork:
        network_node_->setText(QString::fromStdString(c.network_node));
        network_node_->setFocus();
        network_node_->selectAll();
        break;
    case CHdwConnectionInfo::kRtos:
        rtos_node_->setText(QString::fromStdString(c.rtos_node));
        rtos_node_->setFocus();
        rtos_node_->selectAll();
        break;
    // A spin box has no empty state, so unlike the text boxes it isn't cleared above and keeps its
    // former number for the other kinds.
    case CHdwConnectionInfo::kPciDevice: device_->setValue(c.device_number); break;
    default: break;
    }
}

// Gathers the widgets into the plain struct that the hdw_options functions take. All fields are
// read whatever kind is checked, and port_index is -1 when no port is chosen. With no button
// checked, c.checked keeps its default.
CConnectionControls CHdwConnectionsPage::Controls() const
{
    CConnectionControls c;
    for (int kind = 0; kind <= CHdwConnectionInfo::kPciDevice; ++kind)
        if (Radio(kind)->isChecked())
            c.checked = kind;
    c.rtos_node = rtos_node_->text().toStdString();
    c.network_node = network_node_->text().toStdString();
    c.port_index = ports_->currentIndex();
    c.device_number = device_->value();
    return c;
}

// Derives all enabled states from the current widget contents, so it must run after each change of
// the checked button. debugging_ is fixed when the page is made. Each node label follows its text
// box.
void CHdwConnectionsPage::UpdateControls()
{
    const CConnectionEnables e = hdw_options::ConnectionEnables(Controls(), debugging_);
    for (QRadioButton* r : {none_, pci_, serial_, rtos_, network_})
        r->setEnabled(e.radios);
    ports_->setEnabled(e.port_list);
    rtos_label_->setEnabled(e.rtos_node);
    rtos_node_->setEnabled(e.rtos_node);
    network_label_->setEnabled(e.network_node);
    network_node_->setEnabled(e.network_node);
    device_->setEnabled(e.pci);
}

// With no chip shown there is nothing to save, which counts as success. Otherwise SaveConnection()
// checks the controls and gets the chip's entry by reference. A refusal returns false, and
// OnChipSelected() then stays with the same chip.
bool CHdwConnectionsPage::SaveShown()
{
    if (shown_ < 0)
        return true;
    const hdw_options::CSaveResult r = hdw_options::SaveConnection(
        Controls(), edit_.PortNames(), edit_.Connections()[static_cast<size_t>(shown_)]);
    if (r.ok)
        return true;
    AskUser(r.message, Buttons::Ok, BoxIcon::Warning);
    // The focus moves after the message, to the field the result names.
    switch (r.focus) {
    case hdw_options::ConnectionField::kRtosNode: rtos_node_->setFocus(); break;
    case hdw_options::ConnectionField::kNetworkNode: network_node_->setFocus(); break;
    case hdw_options::ConnectionField::kPortList: ports_->setFocus(); break;
    default: break;
    }
    return false;
}

// Saves the old chip before loading the new one. With chip 0 shown and row 2 picked, chip 0 is
// saved first; if that is refused, the list goes back to row 0 and chip 2 is never loaded. A row
// of -1 means no selection and is ignored.
void CHdwConnectionsPage::OnChipSelected(int row)
{
    if (row < 0 || row == shown_)
        return;
    if (!SaveShown()) {
        // Blocked so that putting the row back doesn't call this method again from within itself.
        QSignalBlocker quiet(chips_);
        chips_->setCurrentRow(shown_);
        return;
    }
    ShowChip(row);
    UpdateControls();
}

bool CHdwConnectionsPage::OnKillActive()
{
    return SaveShown();
}

// Saving the shown chip is enough, since each other chip was saved when the selection left it.
bool CHdwConnectionsPage::OnApply()
{
    return SaveShown();
}

// ---- Startup -------------------------------------------------------------------------------

CHdwStartupPage::CHdwStartupPage(CHdwOptionsEdit& edit, QWidget* parent)
    : CPropertyPage("Startup", parent), edit_(edit)
{
    setObjectName("164");
    auto* column = new QVBoxLayout(this);
    load_ = new QCheckBox("Load microcode when debugging is started", this);
    load_->setObjectName("1305");
    assume_ = new QCheckBox("Assume microcode is already loaded", this);
    assume_->setObjectName("2065");
    column->addWidget(load_);
    column->addWidget(assume_);
    column->addStretch(1);
    load_->setChecked(edit.load_microcode);
    assume_->setChecked(edit.assume_loaded);
    // With loading on, the second choice is ignored: it is disabled, not cleared.
    assume_->setEnabled(!load_->isChecked());
    // Connected after the boxes got their first values, which is why the enabled state is also set
    // by hand above. toggled reports changes made by code as well as by clicks.
    connect(load_, &QCheckBox::toggled, this, [this](bool on) { assume_->setEnabled(!on); });
}

void CHdwStartupPage::OnSetActive()
{
    CHdwOptionsEdit::RememberedPage() = 1;
}

bool CHdwStartupPage::OnApply()
{
    // Both ticks are stored as they stand, even when the second box is disabled. With both ticked,
    // load_microcode and assume_loaded are both true, and the reader has to let loading win.
    edit_.load_microcode = load_->isChecked();
    edit_.assume_loaded = assume_->isChecked();
    return true;
}

// ---- Ports ----------------------------------------------------------------------------------

CHdwMacPortsPage::CHdwMacPortsPage(CHdwOptionsEdit& edit, QWidget* parent)
    : CPropertyPage("Ports", parent), edit_(edit)
{
    setObjectName("165");
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Select a chip:", this), 0, 0);
    chips_ = chip_list(1354, edit.Chips(), this);
    grid->addWidget(chips_, 1, 0, 2, 1);
    auto* text = new QLabel(
        "Specify the ports to be started and stopped when you start and stop the MicroEngines.", this);
    text->setWordWrap(true);
    grid->addWidget(text, 0, 1);
    // The boxes are placed by hand: ports 8 to 15 in a second column.
    area_ = new QWidget(this);
    area_->setMinimumSize(220, 200);
    grid->addWidget(area_, 1, 1);
    // This box lives as long as the page and serves as the pattern for the others: ShowPorts()
    // takes their font, size and starting point from it.
    port0_ = new QCheckBox("Port 0", area_);
    port0_->setObjectName("1306");
    port0_->move(10, 10);
    port0_->adjustSize();
    // Every box takes port 0's size, which must hold the widest label, and
    // the area the place of the last box.
    QCheckBox widest(Format(console_text::kPortFormat, hdw_options::kPorts - 1).c_str());
    // The measuring box has no parent to inherit from, and its size hint depends on the font, so
    // it is given port 0's font.
    widest.setFont(port0_->font());
    port0_->resize(std::max(port0_->width(), widest.sizeHint().width()), port0_->height());
    const hdw_options::CBoxPlace last = hdw_options::PortBoxPlace(
        hdw_options::kPorts - 1, port0_->x(), port0_->y(), port0_->width(), port0_->height());
    // A margin of 10 is left beyond the last box. If that box is at x 150 and is 80 wide, the area
    // needs 240 and gets it; if it is at x 100, the sum is 190 and the minimum of 220 holds.
    area_->setMinimumSize(std::max(220, last.x + port0_->width() + 10),
                          std::max(200, last.y + port0_->height() + 10));
    connect(chips_, &QListWidget::currentRowChanged, this, [this](int row) { OnChipSelected(row); });
    const int remembered = CHdwOptionsEdit::RememberedPortsChip();
    if (!edit.Chips().empty()) {
        // Unblocked, setCurrentRow() would run ShowPorts() through OnChipSelected(), and the
        // direct call below would then add a second set of boxes.
        QSignalBlocker quiet(chips_);
        chips_->setCurrentRow(remembered);
        ShowPorts(remembered);
    }
}

// Port 0 is kept apart, so port n is at created_[n - 1]: port 3 is created_[2]. Numbers out of
// range give null, as do ports from 1 up while no chip is shown.
QCheckBox* CHdwMacPortsPage::PortBox(int port) const
{
    if (port == 0)
        return port0_;
    return port >= 1 && port <= static_cast<int>(created_.size()) ? created_[static_cast<size_t>(port - 1)]
                                                                  : nullptr;
}

void CHdwMacPortsPage::OnSetActive()
{
    CHdwOptionsEdit::RememberedPage() = 2;
}

// Reuses port 0's box and creates the others anew. The boxes are appended, so created_ must be
// empty on entry or the positions no longer match the port numbers.
void CHdwMacPortsPage::ShowPorts(int index)
{
    shown_ = index;
    const int mask = edit_.MacPorts()[static_cast<size_t>(index)].port_mask;
    port0_->setChecked(hdw_options::PortChecked(mask, 0));
    const QSize size = port0_->size();
    for (int n = 1; n < hdw_options::kPorts; ++n) {
        auto* box = new QCheckBox(Format(console_text::kPortFormat, n).c_str(), area_);
        box->setObjectName(QString::number(1306 + n));
        box->setFont(port0_->font());
        box->resize(size);
        const hdw_options::CBoxPlace at =
            hdw_options::PortBoxPlace(n, port0_->x(), port0_->y(), size.width(), size.height());
        box->move(at.x, at.y);
        box->setChecked(hdw_options::PortChecked(mask, n));
        // A child made after its parent is already on screen stays hidden until it is shown
        // explicitly, which is the case after each change of chip.
        box->show();
        created_.push_back(box);
    }
}

void CHdwMacPortsPage::SavePorts()
{
    if (shown_ < 0)
        return;
    // The position in this vector is the port number: port 0 goes first, then the created boxes in
    // order.
    std::vector<bool> checked{port0_->isChecked()};
    for (QCheckBox* box : created_)
        checked.push_back(box->isChecked());
    edit_.MacPorts()[static_cast<size_t>(shown_)].port_mask = hdw_options::PortMask(checked);
}

void CHdwMacPortsPage::OnChipSelected(int row)
{
    if (row < 0 || row == shown_)
        return;
    // The ticks exist only in the boxes, so they are saved before the boxes are deleted.
    SavePorts();
    for (QCheckBox* box : created_)
        delete box;
    // Drops the dead pointers before ShowPorts() appends the new boxes.
    created_.clear();
    // Remembered at the moment of picking, so the choice also survives a Cancel.
    CHdwOptionsEdit::RememberedPortsChip() = row;
    ShowPorts(row);
}

bool CHdwMacPortsPage::OnApply()
{
    SavePorts();
    return true;
}

// ---- the sheet ------------------------------------------------------------------------------

CHdwOptionsSheet::CHdwOptionsSheet(CHdwOptionsEdit& edit, bool debugging, QWidget* parent)
    : CPropertySheet(console_text::kHardwareOptions, parent)
{
    setObjectName("7376");
    connections_ = new CHdwConnectionsPage(edit, debugging, this);
    startup_ = new CHdwStartupPage(edit, this);
    ports_ = new CHdwMacPortsPage(edit, this);
    // The order of these calls gives the pages the indexes 0, 1 and 2 that their OnSetActive()
    // methods store.
    AddPage(connections_);
    AddPage(startup_);
    AddPage(ports_);
    // OK and Cancel only, where Cancel and Apply stood.
    ApplyButton()->hide();
    // Comes after the AddPage() calls, since the index refers to pages already added.
    SetActivePage(CHdwOptionsEdit::RememberedPage());
}

// The active index is read before the base class closes the sheet. A negative index means no
// active page, and the remembered one is then kept.
void CHdwOptionsSheet::done(int result)
{
    // The page shown now is remembered for the next showing.
    CHdwOptionsEdit::RememberedPage() =
        GetActiveIndex() >= 0 ? GetActiveIndex() : CHdwOptionsEdit::RememberedPage();
    CPropertySheet::done(result);
}

/*
 * Builds the three pages of a tabbed sheet over one shared options object and moves values between
 * that object and the controls. A page fills its controls when built and writes them back when it
 * is left; the three logging switches wait for the apply step. The two port pages keep pointers to
 * the bus and port on show, and a change of selection must take the old port's controls before it
 * shows the new one's. List entries and tree rows hold raw pointers into the options object, so
 * its buses, devices and ports must stay in place while the sheet is open.
 */
#include "gui/board/devsim/windows/sim_options_sheet.h"

#include "gui/board/devsim/windows/widgets.h"
#include "gui/shell/controls/browse_file_edit.h"
#include "gui/shell/controls/number_edit.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

QCheckBox* Check(QWidget* parent, int id, const char* text)
{
    return Named(new QCheckBox(text, parent), id);
}
QRadioButton* Radio(QWidget* parent, int id, const char* text)
{
    return Named(new QRadioButton(text, parent), id);
}

// Item data role under which a port row holds the address of its options; device rows leave it
// unset.
constexpr int kPortRole = Qt::UserRole + 1;

// The bus list of both port pages: the buses' display names, sorted, each
// carrying its options; the bus chosen last is chosen, else the first.
int FillBusList(QComboBox* list, CQzBusSheetOptions& o, const CQzBus* last)
{
    list->clear();
    // The entry carries the address of the options, which moves with the name when the list is
    // sorted. An index into o.buses would no longer fit the order shown.
    for (auto& b : o.buses)
        list->addItem(b->bus ? Q(b->bus->display_name) : QString(), QVariant::fromValue<void*>(b.get()));
    // Sorted before the search, since the index returned must be the one after sorting: with buses
    // B and A and B chosen last, B ends up second and 1 is returned.
    list->model()->sort(0);
    // The extra test of last keeps an entry without a bus from matching when nothing was chosen
    // before.
    for (int i = 0; i < list->count(); ++i)
        if (static_cast<CQzBusSimOptions*>(list->itemData(i).value<void*>())->bus == last && last)
            return i;
    // An empty list gives -1, which BusAt turns into null.
    return list->count() > 0 ? 0 : -1;
}

// Null for -1 or an index past the end, so the pages need one test only for having no bus.
CQzBusSimOptions* BusAt(QComboBox* list, int index)
{
    return index >= 0 && index < list->count()
               ? static_cast<CQzBusSimOptions*>(list->itemData(index).value<void*>())
               : nullptr;
}

// A count edit that takes digits only (and may be left empty).
QLineEdit* DigitsEdit(QWidget* parent, int id)
{
    auto* edit = Named(new QLineEdit(parent), id);
    // An edit does not own its validator, so the edit is also made the parent, which deletes it.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    return edit;
}

}  // namespace

// ---- port tree ----------------------------------------------------------------------

CQzBusPortTree::CQzBusPortTree(int id, QWidget* parent) : QTreeWidget(parent)
{
    setObjectName(QString::number(id));
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

QTreeWidgetItem* CQzBusPortTree::Fill(CQzBusSimOptions* bus)
{
    // clear() can change the current row. With the signals held back, the owning page's handler
    // does not run while the rows it knows are being deleted; the page sets the current row and
    // its own pointers after the return.
    QSignalBlocker quiet(this);
    // Cleared before the null test, so a null bus leaves an empty tree and not the rows of the
    // former bus.
    clear();
    QTreeWidgetItem* first = nullptr;
    if (!bus)
        return nullptr;
    // By reference, because the rows keep the addresses of the ports inside; those of a copied
    // device would be dead after each turn of the loop.
    for (CQzBusDeviceSimOptions& d : bus->devices) {
        auto* row = new QTreeWidgetItem(
            this, QStringList{Q(FormatId(IDS_QZBUS_DEVICE_N, d.device ? d.device->device_number : 0))});
        // Ports are numbered from 0 by their place in the device's vector.
        for (size_t p = 0; p < d.ports.size(); ++p) {
            auto* port =
                new QTreeWidgetItem(row, QStringList{Q(FormatId(IDS_QZBUS_PORT_N, static_cast<int>(p)))});
            port->setData(0, kPortRole, QVariant::fromValue<void*>(&d.ports[p]));
            // The first port over all devices: if the first device has no ports and the second has
            // two, this is port 0 of the second.
            if (!first)
                first = port;
        }
        row->setExpanded(true);
    }
    return first;
}

// A device row has nothing stored under the role and an empty QVariant reads as a null pointer, so
// a device row and a null row both give null.
CQzBusPortSimOptions* CQzBusPortTree::PortOf(QTreeWidgetItem* row)
{
    return row ? static_cast<CQzBusPortSimOptions*>(row->data(0, kPortRole).value<void*>()) : nullptr;
}

// ---- Options page -------------------------------------------------------------

CQzBusSimOptionsPage::CQzBusSimOptionsPage(CQzBusSheetOptions& options, bool debugging)
    : CPropertyPage("Options"), o_(options)
{
    setObjectName("10011");
    auto* layout = new QVBoxLayout(this);
    autostart_ = Check(this, 14131, "Automatically start receiving packets at first clock cycle");
    unbounded_ = Check(this, 14130, "Run unbounded (infinite wire speed)");
    rx_overflow_ = Check(this, 14233, "Stop simulation if a receive overflow occurs");
    tx_underflow_ = Check(this, 14234, "Stop simulation if a transmit underflow occurs");
    for (QWidget* w : {static_cast<QWidget*>(autostart_), static_cast<QWidget*>(unbounded_),
                       static_cast<QWidget*>(rx_overflow_), static_cast<QWidget*>(tx_underflow_)})
        layout->addWidget(w);
    auto* group = new QGroupBox("Select units for transmit/receive rates", this);
    auto* radios = new QVBoxLayout(group);
    // The place in this array is the index that RadioOfRateUnits and RateUnitsOfRadio work with,
    // so a new order here needs the same change there.
    rates_ = {Radio(group, 14173, "Megabits per second (Mbps)"), Radio(group, 14174, "Frames per second"),
              Radio(group, 14232, "Microengine cycles per frame")};
    for (QRadioButton* r : rates_)
        radios->addWidget(r);
    layout->addWidget(group);
    auto* poll_row = new QHBoxLayout;
    poll_ = Check(this, 14240, "Update status window every");
    interval_ = Named(new CNumberEdit(this), 14241);
    interval_->SetRange(1, 1000000, true);
    poll_row->addWidget(poll_);
    poll_row->addWidget(interval_);
    poll_row->addWidget(new QLabel("ZE rav cycles", this));
    poll_row->addStretch(1);
    layout->addLayout(poll_row);
    layout->addStretch(1);

    autostart_->setChecked(o_.autostart);
    unbounded_->setChecked(o_.run_unbounded);
    rx_overflow_->setChecked(o_.stop_on_rx_overflow);
    tx_underflow_->setChecked(o_.stop_on_tx_underflow);
    // A unit no radio offers leaves every radio clear.
    auto* exclusive = new QButtonGroup(this);
    for (QRadioButton* r : rates_)
        exclusive->addButton(r);
    const int radio = RadioOfRateUnits(o_.rate_units);
    if (radio >= 0)
        rates_[static_cast<size_t>(radio)]->setChecked(true);
    poll_->setChecked(o_.poll_status);
    // A negative stored interval becomes 0 before the cast, which would otherwise turn -1 into
    // 4294967295.
    interval_->SetValue(static_cast<unsigned>(std::max(o_.poll_interval, 0)));
    // While debugging the two boxes are greyed but keep their ticks, so Take writes back the
    // values they were filled with.
    autostart_->setEnabled(!debugging);
    unbounded_->setEnabled(!debugging);
    interval_->setEnabled(poll_->isChecked());
    // clicked comes from the user and not from setChecked, which is why the state at opening is
    // set separately just before.
    connect(poll_, &QCheckBox::clicked, this, [this] { interval_->setEnabled(poll_->isChecked()); });
}

void CQzBusSimOptionsPage::OnSetActive()
{
    // The number is the page's place in the order the sheet adds its pages, as it later goes to
    // SetActivePage.
    CQzBusSimOptionsSheet::LastPage() = 0;
}

// All or nothing: the interval is the one value that can be refused and is read first, so a
// refusal leaves the options as they were.
bool CQzBusSimOptionsPage::Take()
{
    // The interval is checked whenever the page is read, polling or not.
    unsigned interval = 0;
    if (!interval_->Exchange(interval))
        return false;
    o_.autostart = autostart_->isChecked();
    o_.run_unbounded = unbounded_->isChecked();
    o_.stop_on_rx_overflow = rx_overflow_->isChecked();
    o_.stop_on_tx_underflow = tx_underflow_->isChecked();
    // Stays -1 when no radio is ticked, as happens for a unit none of them offers; the old unit is
    // passed along with it.
    int radio = -1;
    for (size_t i = 0; i < rates_.size(); ++i)
        if (rates_[i]->isChecked())
            radio = static_cast<int>(i);
    o_.rate_units = RateUnitsOfRadio(radio, o_.rate_units);
    o_.poll_status = poll_->isChecked();
    o_.poll_interval = static_cast<int>(interval);
    return true;
}

bool CQzBusSimOptionsPage::OnKillActive()
{
    return Take();
}

// ---- Logging page ------------------------------------------------------------------

CQzBusSimLoggingPage::CQzBusSimLoggingPage(CQzBusSheetOptions& options)
    : CPropertyPage("Logging"), o_(options)
{
    setObjectName("10030");
    auto* layout = new QVBoxLayout(this);
    enable_ = Check(this, 14175, "Enable logging");
    frame_numbers_ = Check(this, 14180, "Log frame numbers");
    cycle_times_ = Check(this, 14181, "Log ZE rav cycle times for SOP and EOP");
    clear_ = Named(new QPushButton("Clear all log files", this), 14171);
    // Enter can press an auto-default button in a dialog, and it should not ask for the logs to be
    // cleared.
    clear_->setAutoDefault(false);
    auto* top = new QGridLayout;
    top->addWidget(enable_, 0, 0);
    top->addWidget(clear_, 0, 1);
    top->addWidget(frame_numbers_, 1, 0);
    top->addWidget(cycle_times_, 2, 0);
    layout->addLayout(top);
    auto* bus_row = new QHBoxLayout;
    bus_row->addWidget(new QLabel("Select an ZE rav:", this));
    buses_ = Named(new QComboBox(this), 14168);
    buses_->setEditable(true);
    // Text typed by the user does not become an entry, so each entry has the options pointer that
    // BusAt reads.
    buses_->setInsertPolicy(QComboBox::NoInsert);
    bus_row->addWidget(buses_, 1);
    layout->addLayout(bus_row);
    auto* ports = new QHBoxLayout;
    ports->addWidget(new QLabel("Select port:", this), 0, Qt::AlignTop);
    tree_ = new CQzBusPortTree(14170, this);
    tree_->setMinimumHeight(110);
    ports->addWidget(tree_, 1);
    layout->addLayout(ports, 1);
    const std::string filter = LoadString(IDS_QZBUS_LOG_FILTER);
    rx_box_ = Check(this, 14142, "Log packets received by QNV from this port to file:");
    rx_file_ = Named(new CBrowseFileEdit("", filter, ".LOG", false, this), 14143);
    tx_box_ = Check(this, 14140, "Log packets transmitted by QNV to this port to file:");
    tx_file_ = Named(new CBrowseFileEdit("", filter, ".LOG", false, this), 14141);
    for (QWidget* w : {static_cast<QWidget*>(rx_box_), static_cast<QWidget*>(rx_file_),
                       static_cast<QWidget*>(tx_box_), static_cast<QWidget*>(tx_file_)})
        layout->addWidget(w);

    enable_->setChecked(o_.logging.enable_logging);
    frame_numbers_->setChecked(o_.logging.log_frame_numbers);
    cycle_times_->setChecked(o_.logging.log_cycle_times);
    // Sets a request in the working copy; no file is touched here.
    connect(clear_, &QPushButton::clicked, this, [this] { o_.clear_log_files = true; });
    connect(rx_box_, &QCheckBox::clicked, this, [this] { EnablePort(); });
    connect(tx_box_, &QCheckBox::clicked, this, [this] { EnablePort(); });
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* row) { OnRowChanged(row); });
    // activated also comes when the user picks the entry already chosen, hence the test against
    // bus_index_.
    connect(buses_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        if (index == bus_index_)
            return;
        // The port on show is taken while current_ still belongs to the old bus. After a refusal
        // only the list has to go back, because the tree and the controls have not changed yet.
        if (!TakePort()) {
            QSignalBlocker quiet(buses_);
            buses_->setCurrentIndex(bus_index_);
            return;
        }
        SelectBus(index);
    });
    const int first = FillBusList(buses_, o_, CQzBusSimOptionsSheet::LastLoggingBus());
    buses_->setCurrentIndex(first);
    SelectBus(first);
}

// Moves the page to the first port of another bus without taking the controls on show, so a caller
// must run TakePort first.
void CQzBusSimLoggingPage::SelectBus(int index)
{
    bus_index_ = index;
    CQzBusSimOptions* bus = BusAt(buses_, index);
    // With no bus the earlier choice stays remembered.
    if (bus)
        CQzBusSimOptionsSheet::LastLoggingBus() = bus->bus;
    QTreeWidgetItem* first = tree_->Fill(bus);
    // After a change of bus, current_row_ still points at a row that Fill has deleted and current_
    // at a port of the old bus. The flag makes OnRowChanged return before it uses either; both are
    // then set by hand.
    reverting_ = true;
    tree_->setCurrentItem(first);
    reverting_ = false;
    current_row_ = first;
    current_ = CQzBusPortTree::PortOf(first);
    ShowPort();
    EnablePort();
}

// Without a port both ticks and both file names are cleared, so nothing of the former port stays
// on show.
void CQzBusSimLoggingPage::ShowPort()
{
    rx_box_->setChecked(current_ && current_->write_rx_log);
    tx_box_->setChecked(current_ && current_->write_tx_log);
    rx_file_->SetText(current_ ? current_->rx_log_file : "");
    tx_file_->SetText(current_ ? current_->tx_log_file : "");
}

// A file edit needs a port and a ticked box. Unticking only greys the edit: its text is not
// touched here, and TakePort still passes it on.
void CQzBusSimLoggingPage::EnablePort()
{
    rx_box_->setEnabled(current_);
    tx_box_->setEnabled(current_);
    rx_file_->setEnabled(current_ && rx_box_->isChecked());
    tx_file_->setEnabled(current_ && tx_box_->isChecked());
}

bool CQzBusSimLoggingPage::TakePort()
{
    // A device row or an empty tree has nothing to take and counts as success, so it does not hold
    // the user back.
    if (!current_)
        return true;
    // The transmit pair goes before the receive pair. Both have the same types, so a swap would
    // still compile. The answer is 0 or the string id of the message to show.
    const int refusal = TakeLogPort(tx_box_->isChecked(), tx_file_->Text(), rx_box_->isChecked(),
                                    rx_file_->Text(), *current_);
    if (refusal == 0)
        return true;
    AskUser(LoadString(refusal), Buttons::Ok, BoxIcon::Warning);
    return false;
}

void CQzBusSimLoggingPage::OnRowChanged(QTreeWidgetItem* row)
{
    // Putting the tree back after a refusal calls this method again, and the flag ends that inner
    // call at once.
    if (reverting_ || row == current_row_)
        return;
    // From port 0 to port 1 with a choice on port 0 that is refused: the message appears, the tree
    // returns to port 0, and current_ and the controls have stayed with port 0 throughout.
    if (!TakePort()) {
        reverting_ = true;
        tree_->setCurrentItem(current_row_);
        reverting_ = false;
        return;
    }
    current_row_ = row;
    // Null for a device row; ShowPort then empties the controls and EnablePort greys them.
    current_ = CQzBusPortTree::PortOf(row);
    ShowPort();
    EnablePort();
}

void CQzBusSimLoggingPage::OnSetActive()
{
    CQzBusSimOptionsSheet::LastPage() = 1;
}

// Leaving the page takes the port on show only; the three switches at the top are taken in
// OnApply.
bool CQzBusSimLoggingPage::OnKillActive()
{
    return TakePort();
}

bool CQzBusSimLoggingPage::OnApply()
{
    // Comes first, so a refusal returns before any of the switches is written.
    if (!TakePort())
        return false;
    o_.logging.enable_logging = enable_->isChecked();
    o_.logging.log_frame_numbers = frame_numbers_->isChecked();
    o_.logging.log_cycle_times = cycle_times_->isChecked();
    return true;
}

// ---- Stop Control page ------------------------------------------------------------------

CQzBusSimStopCtrlPage::CQzBusSimStopCtrlPage(CQzBusSheetOptions& options)
    : CPropertyPage("Stop Control"), o_(options)
{
    setObjectName("10029");
    auto* layout = new QVBoxLayout(this);
    auto* bus_row = new QHBoxLayout;
    bus_row->addWidget(new QLabel("Select an ZE rav:", this));
    buses_ = Named(new QComboBox(this), 14070);
    buses_->setEditable(true);
    buses_->setInsertPolicy(QComboBox::NoInsert);
    bus_row->addWidget(buses_, 1);
    layout->addLayout(bus_row);
    auto* bus_grid = new QGridLayout;
    bus_rx_ = Check(this, 14073, "Stop the simulation after the next");
    bus_rx_count_ = DigitsEdit(this, 14095);
    bus_tx_ = Check(this, 14127, "Stop the simulation after the next");
    bus_tx_count_ = Named(new QLineEdit(this), 14129);
    bus_grid->addWidget(bus_rx_, 0, 0);
    bus_grid->addWidget(bus_rx_count_, 0, 1);
    bus_grid->addWidget(new QLabel("packets are received by the QNV from this bus", this), 0, 2);
    bus_grid->addWidget(bus_tx_, 1, 0);
    bus_grid->addWidget(bus_tx_count_, 1, 1);
    bus_grid->addWidget(new QLabel("packets are transmitted by the QNV to this bus", this), 1, 2);
    layout->addLayout(bus_grid);
    auto* group = new QGroupBox("Port options", this);
    auto* g = new QGridLayout(group);
    g->addWidget(new QLabel("Select port:", group), 0, 0, Qt::AlignTop);
    tree_ = new CQzBusPortTree(14077, group);
    tree_->setMinimumHeight(90);
    g->addWidget(tree_, 0, 1, 1, 3);
    rx_enabled_ = Check(group, 14072, "Send packets to the QNV from this port");
    g->addWidget(rx_enabled_, 1, 0, 1, 4);
    rx_limit_ = Check(group, 14074, "After the QNV receives the next");
    rx_count_ = DigitsEdit(group, 14094);
    g->addWidget(rx_limit_, 2, 0);
    g->addWidget(rx_count_, 2, 1);
    g->addWidget(new QLabel("packets from this port:", group), 2, 2);
    rx_disable_ = Radio(group, 14075, "Stop sending packets from this port to the QNV");
    rx_stop_ = Radio(group, 14076, "Stop the simulation");
    g->addWidget(rx_disable_, 3, 1, 1, 3);
    g->addWidget(rx_stop_, 4, 1, 1, 3);
    tx_limit_ = Check(group, 14124, "After the QNV transmits the next");
    tx_count_ = Named(new QLineEdit(group), 14128);
    g->addWidget(tx_limit_, 5, 0);
    g->addWidget(tx_count_, 5, 1);
    g->addWidget(new QLabel("packets to this port:", group), 5, 2);
    tx_disable_ = Radio(group, 14125, "Stop receiving packets from the QNV on this port");
    tx_stop_ = Radio(group, 14126, "Stop the simulation");
    g->addWidget(tx_disable_, 6, 1, 1, 3);
    g->addWidget(tx_stop_, 7, 1, 1, 3);
    // Radio buttons with the same parent exclude one another by default. The two groups split the
    // four in this box into a receive pair and a transmit pair, so one of each can be on.
    auto* rx_group = new QButtonGroup(this);
    rx_group->addButton(rx_disable_);
    rx_group->addButton(rx_stop_);
    auto* tx_group = new QButtonGroup(this);
    tx_group->addButton(tx_disable_);
    tx_group->addButton(tx_stop_);
    layout->addWidget(group, 1);

    // One handler serves all four boxes, as Enable works out every state afresh from the current
    // ticks.
    for (QCheckBox* box : {bus_rx_, bus_tx_, rx_limit_, tx_limit_})
        connect(box, &QCheckBox::clicked, this, [this] { Enable(); });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* row) {
        if (filling_)
            return;
        // TakePort writes through current_, so it must run before current_ moves to the new row,
        // and before ShowPort overwrites the controls.
        TakePort();
        current_ = CQzBusPortTree::PortOf(row);
        ShowPort();
        Enable();
    });
    connect(buses_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        // Both write through pointers that SelectBus is about to replace. Neither can refuse, so
        // unlike on the logging page the list never has to go back.
        TakeBus();
        TakePort();
        SelectBus(index);
    });
    const int first = FillBusList(buses_, o_, CQzBusSimOptionsSheet::LastStopBus());
    buses_->setCurrentIndex(first);
    SelectBus(first);
}

void CQzBusSimStopCtrlPage::SelectBus(int index)
{
    bus_ = BusAt(buses_, index);
    if (bus_)
        CQzBusSimOptionsSheet::LastStopBus() = bus_->bus;
    // Keeps the row handler quiet while the tree is rebuilt; it would otherwise store the controls
    // in a port of the former bus. ShowPort and Enable are called at the end instead.
    filling_ = true;
    QTreeWidgetItem* first = tree_->Fill(bus_);
    tree_->setCurrentItem(first);
    filling_ = false;
    current_ = CQzBusPortTree::PortOf(first);
    // Without a bus these controls keep what they showed, and TakeBus then writes nothing.
    if (bus_) {
        bus_rx_->setChecked(bus_->stop_after_rx);
        bus_rx_count_->setText(QString::number(bus_->rx_stop_count));
        bus_tx_->setChecked(bus_->stop_after_tx);
        bus_tx_count_->setText(QString::number(bus_->tx_stop_count));
    }
    ShowPort();
    Enable();
}

void CQzBusSimStopCtrlPage::ShowPort()
{
    // Without a port the controls keep their texts and are disabled.
    if (!current_)
        return;
    // Turns the port's options into the states of the controls; TakePort goes the other way
    // through TakeStopPort. One radio of each pair is set in either case: the stop radio is ticked
    // when the disable choice is false.
    const CStopPortChoice c = ShowStopPort(*current_);
    rx_enabled_->setChecked(c.rx_enabled);
    rx_limit_->setChecked(c.rx_limit);
    rx_count_->setText(Q(c.rx_count));
    (c.rx_disable ? rx_disable_ : rx_stop_)->setChecked(true);
    tx_limit_->setChecked(c.tx_limit);
    tx_count_->setText(Q(c.tx_count));
    (c.tx_disable ? tx_disable_ : tx_stop_)->setChecked(true);
}

void CQzBusSimStopCtrlPage::Enable()
{
    const bool port = current_ != nullptr;
    // The bus counts depend on their own boxes alone, whether or not a port is chosen.
    bus_rx_count_->setEnabled(bus_rx_->isChecked());
    bus_tx_count_->setEnabled(bus_tx_->isChecked());
    for (QWidget* w : {static_cast<QWidget*>(rx_enabled_), static_cast<QWidget*>(rx_limit_),
                       static_cast<QWidget*>(tx_limit_)})
        w->setEnabled(port);
    // With a port chosen, the receive limit ticked and the transmit limit clear, the receive count
    // and its two radios are live and the transmit ones greyed.
    for (QWidget* w : {static_cast<QWidget*>(rx_count_), static_cast<QWidget*>(rx_disable_),
                       static_cast<QWidget*>(rx_stop_)})
        w->setEnabled(port && rx_limit_->isChecked());
    for (QWidget* w : {static_cast<QWidget*>(tx_count_), static_cast<QWidget*>(tx_disable_),
                       static_cast<QWidget*>(tx_stop_)})
        w->setEnabled(port && tx_limit_->isChecked());
}

void CQzBusSimStopCtrlPage::TakeBus()
{
    if (!bus_)
        return;
    // The counts go over as typed, an empty text included; turning them into numbers is left to
    // TakeBusStops.
    TakeBusStops(bus_rx_->isChecked(), bus_rx_count_->text().toStdString(), bus_tx_->isChecked(),
                 bus_tx_count_->text().toStdString(), *bus_);
}

void CQzBusSimStopCtrlPage::TakePort()
{
    if (!current_)
        return;
    CStopPortChoice c;
    c.rx_enabled = rx_enabled_->isChecked();
    c.rx_limit = rx_limit_->isChecked();
    c.rx_count = rx_count_->text().toStdString();
    // The stop radio is not read: within the pair, disable being off means stop.
    c.rx_disable = rx_disable_->isChecked();
    c.tx_limit = tx_limit_->isChecked();
    c.tx_count = tx_count_->text().toStdString();
    c.tx_disable = tx_disable_->isChecked();
    TakeStopPort(c, *current_);
}

void CQzBusSimStopCtrlPage::OnSetActive()
{
    CQzBusSimOptionsSheet::LastPage() = 2;
}

bool CQzBusSimStopCtrlPage::OnKillActive()
{
    // Buses and ports seen earlier were taken as the selection moved on, so only the ones on show
    // are left to take.
    TakeBus();
    TakePort();
    return true;
}

// ---- the sheet ---------------------------------------------------------------------------

int& CQzBusSimOptionsSheet::LastPage()
{
    static int page = 0;
    return page;
}

const CQzBus*& CQzBusSimOptionsSheet::LastLoggingBus()
{
    // A bare address kept from one sheet to the next. FillBusList compares it without reading
    // through it, and chooses the first bus when none matches.
    static const CQzBus* bus = nullptr;
    return bus;
}

const CQzBus*& CQzBusSimOptionsSheet::LastStopBus()
{
    // Apart from the logging page's bus, so each page comes back to its own choice.
    static const CQzBus* bus = nullptr;
    return bus;
}

CQzBusSimOptionsSheet::CQzBusSimOptionsSheet(CQzBusSheetOptions& options, bool debugging, QWidget* parent)
    : CPropertySheet(LoadString(IDS_QZBUS_SIM_OPTIONS_TITLE), parent)
{
    setObjectName("qzbus_sim_options");
    // Copied before any page is added, because the OnSetActive of each page overwrites the static.
    const int last = LastPage();
    options_ = new CQzBusSimOptionsPage(options, debugging);
    logging_ = new CQzBusSimLoggingPage(options);
    stop_ = new CQzBusSimStopCtrlPage(options);
    // The order of these calls must agree with the 0, 1 and 2 that the pages store in LastPage.
    AddPage(options_);
    AddPage(logging_);
    AddPage(stop_);
    // OK takes Cancel's place and Cancel Apply's: Apply is not offered.
    ApplyButton()->hide();
    SetActivePage(last >= 0 && last < GetPageCount() ? last : 0);
}

CQzBusSimOptionsSheet::~CQzBusSimOptionsSheet() = default;
